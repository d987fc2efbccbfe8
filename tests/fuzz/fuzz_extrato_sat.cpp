// The signed CF-e / CFeCanc read for the receipt, and its layout.
//
// Properties (fiscal/ExtratoSat.h):
// - the only refusal is TErroImpressora;
// - an accepted document has a 44-digit key with its check digit, a total
//   of two decimals, not negative, and its QR code data begins with that
//   key and carries that total;
// - a sale lays out (full, summary, one-line items) at 40 and 48 columns
//   with every text line within its width, and its key's Code 128 blocks
//   together hold the 44 digits.

#include "FuzzCheck.h"

#include "fiscal/ExtratoSat.h"
#include "fiscal/ReciboSat.h"
#include "fiscal/SatResposta.h"

#include <QRegularExpression>

namespace {

const char* const kAlvo = "extrato_sat";

void layout(const pdv::TDadosCFe& d, int colunas, bool resumido, bool umaLinha, const QByteArray& in)
{
    pdv::TOpcoesExtrato o;
    o.colunas = colunas;
    o.resumido = resumido;
    o.umaLinha = umaLinha;
    o.mensagemQRCode = pdv::kMensagemQRCodeSAT;
    pdv::TDocumentoExtrato doc;
    try {
        doc = pdv::MontaExtratoVenda(d, o);
    } catch (const pdv::TErroImpressora&) {
        return;
    }
    QString barras;
    for (const pdv::TBlocoExtrato& b : doc.blocos) {
        if (b.tipo == pdv::TBlocoExtrato::Tipo::Texto) {
            const int largura = b.condensado ? doc.colunasCondensado : doc.colunas;
            FUZZ_CHECK(kAlvo, b.texto.size() <= largura,
                       QStringLiteral("%1 columns: line of %2 characters: %3").arg(colunas).arg(b.texto.size()).arg(b.texto.left(80)), in);
        } else if (b.tipo == pdv::TBlocoExtrato::Tipo::CodigoBarras) {
            barras += b.texto;
        }
    }
    FUZZ_CHECK(kAlvo, barras == d.chave, QStringLiteral("barcodes %1 for key %2").arg(barras, d.chave), in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    fuzz::semExcecaoInesperada(kAlvo, in, [&] {
        pdv::TDadosCFe d;
        try {
            d = pdv::LeCFe(in);
        } catch (const pdv::TErroImpressora&) {
            return;
        }
        FUZZ_CHECK(kAlvo, pdv::ChaveCFeValida(QStringLiteral("CFe") + d.chave), QStringLiteral("key %1 accepted").arg(d.chave), in);
        static const QRegularExpression duasCasas(QStringLiteral("^[0-9]+\\.[0-9]{2}$"));
        FUZZ_CHECK(kAlvo, duasCasas.match(d.vCFeTexto).hasMatch() && d.vCFe >= pdv::Money(),
                   QStringLiteral("total %1 accepted").arg(d.vCFeTexto), in);
        FUZZ_CHECK(kAlvo, pdv::DadosQRCodeCFe(d).section(QLatin1Char('|'), 2, 2) == d.vCFeTexto, QStringLiteral("QR code total"), in);
        FUZZ_CHECK(kAlvo, pdv::DadosQRCodeCFe(d).startsWith(d.chave + QLatin1Char('|')), QStringLiteral("QR code data"), in);
        if (!d.cancelamento) {
            layout(d, 40, false, false, in);
            layout(d, 48, false, true, in);
            layout(d, 48, true, false, in);
        }
    });
    return 0;
}
