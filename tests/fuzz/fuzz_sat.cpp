// SAT answers. Each input is read as the answer of every SAT function this
// program calls, for the session its first field names (so the samples of
// tests/data/sat, answers of one function, seed them all).
//
// Properties (fiscal/SatResposta.h):
// - the only refusal is RespostaIlegivel;
// - an accepted answer belongs to the session asked for and, but for the
//   session query, to the function called; its code is the five digits of
//   the second field;
// - an accepted sale or cancellation with code xx000 carries a document
//   that decodes, a 14-digit time stamp and an access key whose check digit
//   is right, and its QR code data begins with that key; that document reads
//   and has the answer's key and total.

#include "FuzzCheck.h"

#include "common/Recusa.h"
#include "fiscal/ExtratoSat.h"
#include "fiscal/SatResposta.h"

namespace {

const char* const kAlvo = "sat";

using pdv::FuncaoSat;

void le(FuncaoSat f, const QString& texto, int sessao, const QByteArray& in)
{
    pdv::TRespostaSat r;
    try {
        r = pdv::InterpretaRespostaSat(f, texto, sessao, sessao);
    } catch (const pdv::RespostaIlegivel&) {
        return;
    }
    const QString nome = QLatin1String(pdv::nomeFuncaoSat(f));
    FUZZ_CHECK(kAlvo, r.numeroSessao == sessao, QStringLiteral("%1: session %2 accepted for %3").arg(nome).arg(r.numeroSessao).arg(sessao), in);
    FUZZ_CHECK(kAlvo, r.RetornoStr == texto, QStringLiteral("%1: RetornoStr is not the answer").arg(nome), in);
    const QString codigo = QStringLiteral("%1").arg(r.codigoDeRetorno, 5, 10, QLatin1Char('0'));
    FUZZ_CHECK(kAlvo, r.campos.size() >= 2 && r.campos.at(1).trimmed() == codigo,
               QStringLiteral("%1: code %2 is not the second field").arg(nome, codigo), in);
    if (f != FuncaoSat::ConsultarNumeroSessao) {
        FUZZ_CHECK(kAlvo, r.funcao() == int(f), QStringLiteral("%1: code %2 of another function accepted").arg(nome, codigo), in);
    }
    if ((r.funcao() == 6 || r.funcao() == 7) && r.sucesso()) {
        FUZZ_CHECK(kAlvo, pdv::ChaveCFeValida(r.chaveConsulta), QStringLiteral("%1: key %2 accepted").arg(nome, r.chaveConsulta), in);
        FUZZ_CHECK(kAlvo, r.timeStamp.size() == 14, QStringLiteral("%1: time stamp %2 accepted").arg(nome, r.timeStamp), in);
        FUZZ_CHECK(kAlvo, !r.xmlCFe().isEmpty(), QStringLiteral("%1: success without a document").arg(nome), in);
        FUZZ_CHECK(kAlvo, r.dadosQRCode().startsWith(r.chave44() + QLatin1Char('|')),
                   QStringLiteral("%1: QR code data %2").arg(nome, r.dadosQRCode().left(60)), in);
        // The answer's key and total are those of the document it carries.
        try {
            const pdv::TDadosCFe d = pdv::LeCFe(r.xmlCFe());
            FUZZ_CHECK(kAlvo, d.chave == r.chave44() && d.vCFe == r.valorTotalCFe,
                       QStringLiteral("%1: answer %2 / %3 for document %4 / %5")
                           .arg(nome, r.chave44(), r.valorTotalCFe.toString(2), d.chave, d.vCFeTexto),
                       in);
        } catch (const pdv::Recusa&) {
            FUZZ_CHECK(kAlvo, false, QStringLiteral("%1: accepted with a document the receipt cannot read").arg(nome), in);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    fuzz::semExcecaoInesperada(kAlvo, in, [&] {
        const QString texto = QString::fromUtf8(in);
        bool ok = false;
        int sessao = texto.section(QLatin1Char('|'), 0, 0).trimmed().toInt(&ok);
        if (!ok) {
            sessao = 123456;
        }
        for (FuncaoSat f : {FuncaoSat::AtivarSAT, FuncaoSat::EnviarDadosVenda, FuncaoSat::CancelarUltimaVenda, FuncaoSat::ConsultarSAT,
                            FuncaoSat::ConsultarStatusOperacional, FuncaoSat::ConsultarNumeroSessao,
                            FuncaoSat::ConfigurarInterfaceDeRede, FuncaoSat::AssociarAssinatura}) {
            le(f, texto, sessao, in);
        }
    });
    return 0;
}
