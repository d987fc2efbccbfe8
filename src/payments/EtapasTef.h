#pragma once
// The TEF steps of the sale closing and of the start-up, on the sale's
// payment rows (pedido_formapag):
//
// - EtapaPagamentoTef: one linked cheque or card row sent to the manager;
//   the approved transaction is written to the row (committed).
// - EtapaComprovanteTef: after the fiscal document, the receipts of the
//   sale's TEF rows printed and their transactions confirmed.
// - ResolvePendenciaTefInicio: at start-up, the transactions of the
//   terminal's last sale that a crash left pending are settled.
//
// Rows take part in TEF when TIPO_DOCUMENTO is 1 (cheque) or 2 (card) and
// VINCULAR is "S"; the n-th such row of the sale is TEF transaction n (its
// saved copy "INTPOS" + n + ".001").

#include "common/Money.h"

#include <QList>
#include <QString>

namespace pdv {

class TTef;

namespace db {
class DataSet;
}

// "select count(p.id) from pedido_formapag p ..." of the sale.
int ContaLinhasTef(int idPedido);

// Opens the sale's linked cheque and card rows, the unconfirmed first.
bool AbreLinhasTef(db::DataSet& pedidoFP, int idPedido);

// The TEF payment step for the current row of `pedidoFP` (transaction n of
// `totalTef`, for the sale's COO `coo`). Approved: TIPO_TEF, NOME_REDE,
// NSU_DOC, PARCELAS_TEF, CONFIRMADO, TROCO and DESCONTO are written and
// committed, the manager's discount is added to `descontoTef`, and the
// answer is true. Not approved: the operator is asked "Erro ao realizar TEF.
// Tentar novamente?"; yes repeats with the same n, no answers false (the
// closing stops). Database failures are raised (db::Error).
bool EtapaPagamentoTef(TTef& tef, db::DataSet& pedidoFP, int n, int totalTef, int coo, Money& descontoTef);

// The receipt and confirmation step after the fiscal document, for the sale
// `idPedido`: every TEF row's receipt printed (2 copies when VIAS and the
// response had receipt lines), then its transaction confirmed unless its row
// already is (CONFIRMADO "S"). A receipt the operator gives up on: when the
// sale's document was issued its cards are confirmed all the same (the
// operator asked to reprint) and the answer is true; otherwise the sale's
// pending transactions are undone (VerificaResolvePendenciaTEF from the
// closing) and the answer is false. The saved copies of confirmed transactions are removed
// at the end; one whose confirmation got no answer stays for the next start.
bool EtapaComprovanteTef(TTef& tef, int idPedido);

// The start-up settling: every approval the terminal keeps (its saved
// copies, whatever sale they paid) is settled: confirmed, and its payment
// row marked, when its sale was issued; otherwise undone (NCN), or
// cancelled (CNC) when already confirmed. A copy an older run left without
// its facts is matched to its row by NSU, else to the last sale of
// terminal `caixa` in company `idEmpresa`. `pedidoFP` is not used.
void ResolvePendenciaTefInicio(TTef& tef, db::DataSet& pedidoFP, int idEmpresa, const QString& caixa);

// A sale given up before its document (the open sale cancelled): the
// approvals kept for it are undone now (NCN; CNC when already confirmed),
// not left standing until the next request or start.
void DesfazAprovacoesDaVenda(TTef& tef, int idPedido);

// The payments of the sale `idPedido` settled, before its document: each
// unconfirmed approval kept for it whose own payment row no longer stands
// (removed or changed) is undone (NCN) now, so only the payments the sale
// keeps are charged.
void DesfazAprovacoesSemLinha(TTef& tef, int idPedido);

// The warning for a card of a cancelled sale the manager did not cancel
// (%1 its NSU, %2 its amount).
inline constexpr const char* kMsgCartaoNaoCancelado =
    "A transação de cartão NSU %1, de R$ %2, ainda não foi cancelada no Gerenciador Padrão. Ela ficou pendente "
    "e o cancelamento será enviado de novo ao iniciar o sistema.";

// The same with the SiTef manager, to which this terminal sends no CNC.
inline constexpr const char* kMsgCartaoCancelarNoGerenciador =
    "A transação de cartão NSU %1, de R$ %2, continua confirmada: cancele-a no Gerenciador Padrão.";

// The last issued sale about to be cancelled: each of its confirmed card
// transactions (TEF Discado) gets a saved copy built from its payment row
// (NSU, network, amount, the sale's date and time: the copy of the answer
// went when it was confirmed), marked confirmed, in a slot past the sale's
// cards. Written before the document is cancelled, so a stop at any point
// leaves it to the start-up settling: cancelled (CNC) once the sale is
// cancelled, dropped while it stands. The copies written; a copy that
// cannot be written is raised (Recusa) before anything is cancelled.
QList<int> PreparaCancelamentoCartoes(TTef& tef, int idPedido);

// The document's cancellation refused: the copies written for it go.
void DescartaCancelamentoCartoes(const QList<int>& copias);

// The sale `idPedido` cancelled: each of its confirmed cards is cancelled at
// the manager (CNC) and its row marked CONFIRMADO "C"; each the manager
// refused or did not answer is named to the operator (kMsgCartaoNaoCancelado)
// and stays pending for the start-up settling. With the SiTef manager
// nothing is sent: each confirmed card is named to the operator
// (kMsgCartaoCancelarNoGerenciador).
void CancelaCartoesDaVenda(TTef& tef, int idPedido);

// Whether the sale `idPedido` was issued: confirmed, or a COO or a CF-e key
// stored with it.
bool VendaEmitida(int idPedido);

} // namespace pdv
