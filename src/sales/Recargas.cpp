// Prepaid phone recharges: the day's rows of a terminal and the recording of
// an approved recharge.

#include "common/Clock.h"
#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "sales/DmTramix.h"

namespace pdv {

bool TDmTramix::Dados_Recargas(const QString& caixa, const QDate& data)
{
    // Opens the rows of one terminal on one day, with both parameters bound by name.
    return CdsRecargas.open(QStringLiteral("select * from recargas r where r.caixa = :pCaixa and r.data = :pData"),
                            {{QStringLiteral("pCaixa"), caixa}, {QStringLiteral("pData"), data}});
}

bool TDmTramix::GravaDadosRecarga(const QString& pDDD, const QString& pCelular, Money valor, const QString& nsu,
                                  const QString& nomeRede)
{
    return naBorda([&] {
        // Without PAFECF the terminal name is empty, both for the rows opened and for the row
        // written.
        const QString caixa = PAFECF ? PAFECF->gCaixa : QString();
        const QDateTime agora = clock().now();
        // Loads today's rows of this terminal before the new row is appended.
        Dados_Recargas(caixa, agora.date());
        // Set before append so the new row's ID comes from ProximoID; each call replaces any
        // earlier handler.
        CdsRecargas.onNewRecord = [](db::DataSet& ds) {
            ds.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("RECARGAS")));
        };
        CdsRecargas.append();
        CdsRecargas.setField(QStringLiteral("DATA"), agora.date());
        // Milliseconds are dropped, so the time is kept to the second.
        CdsRecargas.setField(QStringLiteral("HORA"), QTime(agora.time().hour(), agora.time().minute(), agora.time().second()));
        CdsRecargas.setField(QStringLiteral("DDD"), pDDD);
        CdsRecargas.setField(QStringLiteral("CELULAR"), pCelular);
        CdsRecargas.setField(QStringLiteral("VALOR"), valor.toDouble());
        CdsRecargas.setField(QStringLiteral("NSU"), nsu);
        CdsRecargas.setField(QStringLiteral("NOME_REDE"), nomeRede);
        CdsRecargas.setField(QStringLiteral("CAIXA"), caixa);
        CdsRecargas.setField(QStringLiteral("TIPO_DOCUMENTO"), 0);
        // Saves the appended row; the function's result is whatever naBorda returns around this
        // lambda.
        GravaDadosOuFalha(CdsRecargas);
    });
}

} // namespace pdv
