#include "pos/EmissaoSat.h"

#include "common/FuncoesPAF.h"
#include "common/PontoFalha.h"
#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/Sat.h"
#include "pos/GerarSat.h"
#include "sales/DmTramix.h"

namespace pdv {

bool Grava_DadosSAT(int pIDPedido, const QString& pChaveSat, int pCodigoSefaz, int pNumeroSessao)
{
    try {
        db::conexaoPadrao().execute(QStringLiteral("update pedido x set x.chave_nfe = :pChaveSat, x.codigosefaz = :pCodigoSefaz, "
                                                   "x.numerosessao = :pNumeroSessao where x.id = :pID"),
                                    {{QStringLiteral("pChaveSat"), pChaveSat},
                                     {QStringLiteral("pCodigoSefaz"), pCodigoSefaz},
                                     {QStringLiteral("pNumeroSessao"), pNumeroSessao},
                                     {QStringLiteral("pID"), pIDPedido}});
        return true;
    } catch (const std::exception& e) {
        mostraFalha(operador(), e);
        return false;
    }
}

void GravaArquivoXML(TDmTramix& dm, const QString& chave, const QString& arquivo)
{
    db::conexaoPadrao().execute(QStringLiteral("execute procedure nfe_xml_iu(:Chave, :Usuario, :Arquivo)"),
                                {{QStringLiteral("Chave"), chave},
                                 {QStringLiteral("Usuario"), dm.PAFECF ? dm.PAFECF->gNomeOperador : QString()},
                                 {QStringLiteral("Arquivo"), arquivo}});
}

void GravaSessaoSat(int pIDPedido, int sessao)
{
    db::conexaoPadrao().execute(QStringLiteral("update pedido x set x.numerosessao = :pNumeroSessao where x.id = :pID"),
                                {{QStringLiteral("pNumeroSessao"), sessao > 0 ? QVariant(sessao) : QVariant()},
                                 {QStringLiteral("pID"), pIDPedido}});
}

std::optional<TRespostaSat> RecuperaVendaSat(TACBrSAT& sat, int pIDPedido)
{
    const auto linhas = db::conexaoPadrao().query(
        QStringLiteral("select x.numerosessao, x.chave_nfe from pedido x where x.id = :pID"), {{QStringLiteral("pID"), pIDPedido}});
    if (linhas.empty()) {
        return std::nullopt;
    }
    const int sessao = linhas.front().value(QStringLiteral("NUMEROSESSAO")).toInt();
    if (sessao <= 0 || !linhas.front().value(QStringLiteral("CHAVE_NFE")).toString().trimmed().isEmpty()) {
        return std::nullopt;
    }
    const TRespostaSat& r = sat.ConsultarNumeroSessao(sessao);
    if (r.codigoDeRetorno == 6000 && !r.chaveConsulta.isEmpty()) {
        return r;
    }
    // Refused then, or never reached the unit: the sale is sent again.
    if (r.funcao() == int(FuncaoSat::EnviarDadosVenda) || r.codigoDeRetorno == kSessaoSatInexistente) {
        GravaSessaoSat(pIDPedido, 0);
        return std::nullopt;
    }
    throw Recusa(QString::fromUtf8(kMsgSessaoSatIndefinida).arg(sessao).arg(r.mensagemRetorno), TipoMensagem::Erro);
}

bool EmiteSAT(TDmTramix& dm, TDmAcBr& acbr, int pID, const ImprimeExtratoSat& imprime)
{
    TRespostaSat resposta;
    // A sale handed to the unit whose answer was never recorded (the program
    // stopped in between) is asked for first: issuing it again would give
    // the shop two documents for one sale.
    std::optional<TRespostaSat> anterior;
    try {
        anterior = RecuperaVendaSat(acbr.ACBrSAT1, pID);
    } catch (const RecusaDispositivo& e) {
        throw Recusa(QString::fromUtf8(kMsgSessaoSatIndefinida).arg(QStringLiteral("?"), e.texto()), TipoMensagem::Erro);
    } catch (const RespostaIlegivel& e) {
        throw Recusa(QString::fromUtf8(kMsgSessaoSatIndefinida).arg(QStringLiteral("?"), e.texto()), TipoMensagem::Erro);
    }
    if (anterior) {
        resposta = *anterior;
    } else {
        QByteArray xml;
        if (!GerarSAT(dm, acbr, pID, xml)) {
            return false;
        }
        // The session goes with the sale before the unit sees it.
        acbr.ACBrSAT1.AntesDaChamada = [pID](FuncaoSat funcao, int sessao) {
            if (funcao == FuncaoSat::EnviarDadosVenda) {
                GravaSessaoSat(pID, sessao);
            }
        };
        struct Solta {
            TACBrSAT& sat;
            ~Solta() { sat.AntesDaChamada = nullptr; }
        } solta{acbr.ACBrSAT1};
        // A unit silent past its bound, an empty or unreadable answer: the
        // component's refusal says which, and goes to the operator ahead of
        // the closing's instruction.
        try {
            resposta = acbr.ACBrSAT1.EnviarDadosVenda(QString::fromUtf8(xml));
        } catch (const Recusa&) {
            throw;
        } catch (const std::exception& e) {
            throw Recusa(QString::fromUtf8(kMsgFalhaSat).arg(QString::fromLocal8Bit(e.what())), TipoMensagem::Erro);
        }
        pontoDeFalha("sat-aceito");
    }
    if (resposta.codigoDeRetorno != 6000) {
        // The unit answered no: nothing of this sale is left with it.
        try {
            GravaSessaoSat(pID, 0);
        } catch (const std::exception&) {
            // Kept: the next attempt asks the unit, which tells the same.
        }
        throw Recusa(QString::fromUtf8(kMsgRetornoSat).arg(resposta.mensagemRetorno, resposta.mensagemSEFAZ),
                     TipoMensagem::Erro);
    }
    // The unit accepted it: record what we can, each failure shown, and the
    // receipt is printed whatever the database said.
    Grava_DadosSAT(pID, resposta.chaveConsulta, resposta.codigoSEFAZ, resposta.numeroSessao);
    try {
        GravaArquivoXML(dm, resposta.chaveConsulta, resposta.RetornoStr);
    } catch (const std::exception& e) {
        mostraFalha(operador(), e);
    }
    pontoDeFalha("sat-gravado");
    if (imprime) {
        try {
            imprime(resposta, dm.sSAT_EXT_RESUMIDO == QLatin1String("S"));
        } catch (const std::exception& e) {
            mostraFalha(operador(), e);
        }
    }
    return true;
}

} // namespace pdv
