#pragma once
// The sale closing (F4 of the sale screen, and `pdvctl venda fechar`):
// payments, card and cheque transactions, the document of the current mode,
// confirmation with stock, receivables and till movements, the linked
// receipts.
//
// What a stop of the program in the middle leaves, and how it is settled:
// - payments are saved as they are entered and stay with the sale;
// - a card or cheque transaction is settled as the TEF steps say (a
//   confirmed row is never sent again);
// - the SAT session is kept with the sale before the unit is called, so
//   the next attempt asks the unit for it instead of issuing a second
//   document (EmissaoSat.h);
// - a sale the unit accepted is never shown the payment window again: its
//   document carries those payments;
// - confirmation, stock, receivables and till movements are written in one
//   transaction (ConcluiVenda): all of them or none; a sale with a key but
//   not confirmed is concluded at the next start (ConcluiVendasPendentes)
//   or at its next closing.

#include "common/Money.h"
#include "payments/CartaoPos.h"
#include "pos/EmissaoSat.h"
#include "pos/FecharCupom.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace pdv {

class TDmTramix;
class TDmAcBr;
class TTef;

namespace pos {

inline constexpr const char* kMsgSemRegistroFechamento = "Não há registro para o fechamento!";
inline constexpr const char* kMsgInserirItensAntes = "É necessário inserir itens antes do fechamento!";
inline constexpr const char* kMsgAguardeRegistroItens = "Aguarde o registro de todos os itens!";
inline constexpr const char* kMsgConcluindoFechamento = "Concluindo o fechamento. Aguarde...";
inline constexpr const char* kMsgErroEmitirSat = "Erro ao emitir o SAT. Use a opção de pendentes!";
inline constexpr const char* kMsgErroEmitirComprovante = "Erro ao emitir o comprovante!";
inline constexpr const char* kTextoTroco = "Valor do troco: R$";
inline constexpr const char* kHistoricoCupom = "EMISSAO DE CUPOM FISCAL No: ";
// A sale handed to the SAT unit closes with what it carries (%1 the sale).
inline constexpr const char* kMsgVendaEntregueFechamento =
    "A venda %1 já foi entregue ao SAT com os seus pagamentos: feche-a sem --pagamento, --desconto ou --acrescimo "
    "para concluí-la.";
inline constexpr const char* kMsgVendaRecuperada =
    "A venda %1, aceita pelo SAT antes de o programa ser interrompido, foi concluída.";

// What the closing needs around it; the sale screen fills it, and pdvctl.
struct TAmbienteFechamento {
    TDmTramix* dm = nullptr;
    TDmAcBr* acbr = nullptr;
    // The TEF manager; null when the terminal has none (linked rows are then
    // left to the stand-alone card machine rules).
    TTef* tef = nullptr;
    // The payment window, modal: shows `janela` (it runs FormShow) and
    // answers whether it was confirmed (janela.sOK).
    std::function<bool(TFecharCupom& janela)> mostraPagamentos;
    PedeValorFormaPag pedeValor;
    PedeCartaoPos pedeCartaoPos;
    ImprimeExtratoSat imprimeExtrato;
    // Keyboard and mouse blocked (true) and unblocked, with the TEF Discado
    // manager.
    std::function<void(bool)> bloqueiaEntrada;
    // The status text of the screen.
    std::function<void(const QString&)> status;
    // The caller brings payments, a discount or a surcharge of its own
    // (pdvctl): a sale handed to the unit refuses them
    // (kMsgVendaEntregueFechamento) instead of closing without them.
    bool trazPagamentos = false;
};

enum class TFimFechamento {
    NaoConfirmado, // the payment window was closed: nothing more happened
    Abortado,      // a card transaction was given up: the sale stays open
    Falhou,        // the document failed: the sale stays unconfirmed
    Concluido,
};

struct TResultadoFechamento {
    TFimFechamento fim = TFimFechamento::NaoConfirmado;
    Money troco;      // the change the payment window worked out
    QString chave;    // the CF-e key (mode 2)
    QString mensagem; // for Falhou: the red notice
};

// The closing's preconditions, each raised in the red notice: no open
// sale (idPedido 0), no live item, codes still queued.
void ConfereFechamento(int idPedido, int codigosNaFila);

// The closing of sale idPedido in document mode `modo` (2 SAT, 3 order
// list). Refusals are raised (the preconditions, the card machine window
// closed), as are database failures; what was saved before stays.
TResultadoFechamento FechaVenda(TAmbienteFechamento& amb, int idPedido, int modo, int codigosNaFila = 0);

// Confirms the sale (CONFIRMADA "S", MODELO "59" or "XX", STATUS_ABASTEC 4
// for a fuel sale) and writes its stock movement (when its classification
// moves stock), its receivables and its till movements, all in one
// transaction, then refreshes the sale's digests. A sale already
// confirmed is left alone (false); true when it was concluded now.
bool ConcluiVenda(TDmTramix& dm, int idPedido, int modo);

// Positions dm.CdsCaixa on the till open for this terminal (dm.PAFECF's
// gCaixa; the latest without a closing date, whatever day it was opened)
// and loads its movements into dm.CdsCaixaMov; false when none is open.
// A sale's till movements, and their reversal, go there.
bool AbreCaixaDoTerminal(TDmTramix& dm);

// At start-up: every sale of terminal `caixa` the SAT unit accepted (a key
// is stored) that is neither confirmed nor cancelled is concluded. Returns
// their IDs.
QList<int> ConcluiVendasPendentes(TDmTramix& dm, const QString& caixa);

// When the sale screen has set the SAT up: every sale of terminal `caixa`
// that was handed to the unit (its session kept) without a key recorded,
// neither confirmed nor cancelled, is asked for (RecuperaVendaSat); one the
// unit accepted gets its key and answer recorded and is concluded. Returns
// the IDs of the sales concluded. A sale the unit cannot tell about is left
// for the next time (its failure goes to `falhas` when given).
QList<int> RecuperaVendasSatPendentes(TDmTramix& dm, TDmAcBr& acbr, const QString& caixa, QStringList* falhas = nullptr);

} // namespace pos
} // namespace pdv
