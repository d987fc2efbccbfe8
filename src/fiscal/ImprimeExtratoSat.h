#pragma once
// The receipt of a SAT answer on the receipt the company chose
// (TComponentesRecibo::extratoAtivo): the sale's, after the unit accepted
// it (the SAT step's printing hook), and the cancellation's.

#include <QByteArray>

namespace pdv {

struct TComponentesRecibo;
struct TRespostaSat;

// The receipt of an accepted sale (summary when `resumido`), from the signed
// CF-e of the answer. TErroImpressora when the answer has no readable CF-e
// or the printer fails.
void ImprimeExtratoVendaSat(TComponentesRecibo& recibo, const TRespostaSat& resposta, bool resumido);
// The same from a signed CF-e already decoded (a reprint).
void ImprimeExtratoVendaXml(TComponentesRecibo& recibo, const QByteArray& xmlVenda, bool resumido);
// The cancellation receipt: the sale's signed CF-e and the signed CFeCanc.
void ImprimeExtratoCancelamentoSat(TComponentesRecibo& recibo, const QByteArray& xmlVenda,
                                   const QByteArray& xmlCancelamento);

} // namespace pdv
