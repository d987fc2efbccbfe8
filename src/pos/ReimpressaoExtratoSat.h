#pragma once
// Reprinting a kept receipt: the unit's answer of a document, kept in
// nfe_xml, printed again on the company's active receipt.

#include <QString>

namespace pdv {

struct TComponentesRecibo;

// Prints the receipt of document `chave` (44 digits, with or without the
// "CFe" prefix) from its kept answer: a sale's receipt (summary when
// `resumido`), or, for a cancellation's key, the cancellation receipt with
// the cancelled sale's kept answer. TErroImpressora when an answer is not
// kept or cannot be read, or the printer fails.
void ReimprimeExtratoSat(TComponentesRecibo& recibo, const QString& chave, bool resumido);

} // namespace pdv
