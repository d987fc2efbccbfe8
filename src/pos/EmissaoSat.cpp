#include "pos/EmissaoSat.h"

#include "common/FuncoesPAF.h"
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

bool EmiteSAT(TDmTramix& dm, TDmAcBr& acbr, int pID, const ImprimeExtratoSat& imprime)
{
    QByteArray xml;
    if (!GerarSAT(dm, acbr, pID, xml)) {
        return false;
    }
    TRespostaSat resposta;
    try {
        resposta = acbr.ACBrSAT1.EnviarDadosVenda(QString::fromUtf8(xml));
    } catch (const std::exception&) {
        // The closing tells the operator the sale was not confirmed.
        return false;
    }
    if (resposta.codigoDeRetorno != 6000) {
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
