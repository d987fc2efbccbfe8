/*
 * Sends a SAT receipt to the printer path chosen by PrepararImpressao in extratoAtivo. EscPos goes
 * to the ESC/POS receipt, and the other value goes to the system-printer receipt. For a sale
 * answer, the signed CF-e is taken out of the answer first, and an empty one stops the job before
 * the printer is touched. The XML and cancellation variants pass their bytes straight to the
 * chosen receipt, and each receipt does its own reading.
 */
#include "fiscal/ImprimeExtratoSat.h"

#include "fiscal/ReciboSat.h"
#include "fiscal/SatResposta.h"

namespace pdv {

void ImprimeExtratoVendaXml(TComponentesRecibo& recibo, const QByteArray& xmlVenda, bool resumido)
{
    if (recibo.extratoAtivo == TComponentesRecibo::TExtrato::EscPos) {
        TSATExtratoESCPOS& e = recibo.ACBrSATExtratoESCPOS1;
        // The conditional operator only picks which of the two calls runs, since both return
        // nothing.
        resumido ? e.ImprimirExtratoResumido(xmlVenda) : e.ImprimirExtrato(xmlVenda);
    } else {
        TSATExtratoFortes& e = recibo.ACBrSATExtratoFortes1;
        resumido ? e.ImprimirExtratoResumido(xmlVenda) : e.ImprimirExtrato(xmlVenda);
    }
}

void ImprimeExtratoVendaSat(TComponentesRecibo& recibo, const TRespostaSat& resposta, bool resumido)
{
    const QByteArray xml = resposta.xmlCFe();
    // An answer without a CF-e, such as a refused sale, ends here with a message for the operator
    // instead of an empty print job.
    if (xml.isEmpty()) {
        throw TErroImpressora(QStringLiteral("Extrato do CF-e-SAT: a resposta do SAT não traz o CF-e."));
    }
    ImprimeExtratoVendaXml(recibo, xml, resumido);
}

void ImprimeExtratoCancelamentoSat(TComponentesRecibo& recibo, const QByteArray& xmlVenda,
                                   const QByteArray& xmlCancelamento)
{
    if (recibo.extratoAtivo == TComponentesRecibo::TExtrato::EscPos) {
        recibo.ACBrSATExtratoESCPOS1.ImprimirExtratoCancelamento(xmlVenda, xmlCancelamento);
    } else {
        recibo.ACBrSATExtratoFortes1.ImprimirExtratoCancelamento(xmlVenda, xmlCancelamento);
    }
}

} // namespace pdv
