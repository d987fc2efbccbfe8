#pragma once
// Cancelling the terminal's last SAT sale (the sale screen's cancel command
// when no sale is open, after the supervisor's release).

#include <QByteArray>
#include <QString>

namespace pdv {

class TDmTramix;
class TDmAcBr;
class TTef;

inline constexpr const char* kMsgConfirmaCancUltimaVenda = "Confirma o cancelamento da ultima venda?";
inline constexpr const char* kMsgCancelandoVendaSat = "Cancelando a venda SAT. Aguarde...";
inline constexpr const char* kMsgUltimaVendaJaCancelada = "A última venda já esta cancelada.";
inline constexpr const char* kMsgSemVendaSatParaCancelar = "Não há venda SAT emitida neste caixa para cancelar.";
// The unit's refusal of the cancellation (%1 its message, %2 the tax authority's).
inline constexpr const char* kMsgRetornoCancSat = "Messagem do retorno: %1\r\nMensagem da seFaz: %2";

// A sale whose receivable was already paid cannot be cancelled (%1 the sale).
inline constexpr const char* kMsgContaQuitadaCancelamento =
    "A venda %1 tem parcela a receber já quitada: estorne o recebimento antes de cancelar a venda.";
// HISTORICO of the till movement that reverses a cancelled sale's credit.
inline constexpr const char* kHistoricoCancelamentoCupom = "CANCELAMENTO DE CUPOM FISCAL No: ";

// A receipt whose unit answer is not kept (%1 the key).
inline constexpr const char* kMsgSemXmlGuardado = "Extrato do CF-e-SAT: a resposta do SAT do documento %1 não está guardada.";

// The signed document (CF-e or CFeCanc) of `chave` ("CFe" + 44 digits) from
// the unit's answer kept in nfe_xml. TErroImpressora when there is none.
QByteArray XmlVendaGuardada(const QString& chave);

// The cancellation document of the sale whose key is `chave` ("CFe" + 44
// digits), for consumer document `cnpjcpf` (digits; empty or the anonymous
// consumer send an empty dest).
QByteArray MontaXmlCancelamento(const QString& chave, const QString& cnpjcpf, const QString& cnpjSoftwareHouse,
                                const QByteArray& signAC, int numeroCaixa);

// Asks for confirmation (false when declined), then cancels the last SAT
// sale of this terminal (the highest ID of dm.PAFECF->gCaixa with a key) on
// the unit and marks it cancelled by `idUsuarioLiberou`. A sale with a
// receivable already paid is refused before the unit is called
// (kMsgContaQuitadaCancelamento). The sale is marked only when the unit
// answers 07000: a unit that refused keeps the document valid, and a sale
// marked cancelled then would disagree with the tax authority. Refusals
// (already cancelled, no SAT sale, the unit's refusal, a component or
// database failure) are raised with their text.
// In the transaction that marks it cancelled: its open receivables become
// cancelled (kContaCancelada), each till credit it made is reversed by a
// debit of the same amount (rows are never deleted) in the till open for
// this terminal (the credit's own till when none is), and, when it was
// confirmed, its stock goes back in.
// Then the unit's answer is kept in nfe_xml under the cancellation's key and
// the cancellation receipt is printed on the active receipt (the sale's
// CF-e from its kept answer); a failure of either is shown and the sale
// stays cancelled.
// With `tef`, its confirmed cards are recorded to be cancelled before the
// unit is called (nothing happens to them when the unit refuses), and
// cancelled at the manager once the sale is marked cancelled
// (CancelaCartoesDaVenda): a card the manager did not cancel is named to
// the operator, stays pending for the start-up settling, and the sale stays
// cancelled.
bool CancelaUltimaVendaSAT(TDmTramix& dm, TDmAcBr& acbr, int idUsuarioLiberou, TTef* tef = nullptr);

} // namespace pdv
