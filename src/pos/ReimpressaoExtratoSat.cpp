/*
 * Reprints a kept SAT receipt by key, choosing a sale receipt or a cancellation receipt from what
 * the kept document itself says.
 */
#include "pos/ReimpressaoExtratoSat.h"

#include "fiscal/ExtratoSat.h"
#include "fiscal/ImprimeExtratoSat.h"
#include "pos/CancelamentoSat.h"

namespace pdv {

void ReimprimeExtratoSat(TComponentesRecibo& recibo, const QString& chave, bool resumido)
{
    // A bare key gets the "CFe" prefix; an already prefixed one is only trimmed.
    const QString id = chave.trimmed().startsWith(QLatin1String("CFe")) ? chave.trimmed() : QStringLiteral("CFe") + chave.trimmed();
    const QByteArray xml = XmlVendaGuardada(id);
    const TDadosCFe dados = LeCFe(xml);
    if (!dados.cancelamento) {
        ImprimeExtratoVendaXml(recibo, xml, resumido);
        return;
    }
    ImprimeExtratoCancelamentoSat(recibo, XmlVendaGuardada(QStringLiteral("CFe") + dados.chaveCancelada), xml);
}

} // namespace pdv
