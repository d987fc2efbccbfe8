#pragma once
// The payment window of the sale closing ("Fechamento do Cupom"), without
// its widgets: the payments of the open sale, the change, the discount or
// surcharge of the whole sale and the confirmation. The window shows the
// fields below and forwards its keys; every refusal is raised here as a
// Recusa with the operator's text, for the window to show once.
//
// The amounts the customer pays (the sale's total, the payments, the change)
// are cents, whatever the terminal's decimals: the total asked for, the
// payment rows and the document are one figure (TDmTramix::decimaisPagamento).

#include "common/Money.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace pdv {

class TDmTramix;

namespace pos {

// The payment kinds (pedido_formapag.TIPO_DOCUMENTO) and their keys F1..F7.
struct TTipoPagamento {
    int tipo;
    const char* botao;     // button caption
    const char* descricao; // DESCRICAO stored on the payment row
    const char* tituloValor; // caption of the value prompt
};
inline constexpr std::array<TTipoPagamento, 7> kTiposPagamento{{
    {0, "F1 - Dinheiro", "Dinheiro", "Dinheiro"},
    {1, "F2 - Cheque  ", "Cheque", "Cheque"},
    {2, "F3 - Cartao   ", "Cartão", "Cartão"},
    {3, "F4 - Promissória", "A Prazo", "A Prazo"},
    {4, "F5 - Carnê         ", "Carnet", "A Prazo"},
    {5, "F6 - Boleto        ", "Boleto", "A Prazo"},
    {6, "F7 - Outras       ", "Duplicata", "A Prazo"},
}};

inline constexpr const char* kMsgDescontoNegativo = "Não é permitido desconto negativo!!!";
inline constexpr const char* kMsgAcrescimoNegativo = "Não é permitido acrescimo negativo!!!";
inline constexpr const char* kMsgConsultaCheque = "Deseja realizar consulta do cheque?";
inline constexpr const char* kMsgLimiteTransacoes = "Numero de transações permitidas já atingido!";
inline constexpr const char* kMsgFormaNaoCartao = "É necessário selecionar uma forma da pagamento vinculada a Cartão!";
inline constexpr const char* kMsgVinculadoCartao = "Deseja emitir documento vinculado para o pagamento?";
inline constexpr const char* kMsgPrazoConsumidor =
    "Não é permitido venda a prazo para cupom identificado para consumidor final!";
inline constexpr const char* kMsgVinculadoPrazo = "Deseja emitir documento vinculado para o documento?";
inline constexpr const char* kMsgRestanteMaiorTotal = "O valor do restante não pode ser igual ou maior que o total da venda!";
inline constexpr const char* kMsgTrocoSoDinheiro = "Apenas é permitido troco em dinheiro!";
inline constexpr const char* kMsgPagamentoMenor = "O total de pagamento informado não pode ser menor que o total a pagar";
inline constexpr const char* kMsgInformeValorPago = "É necessário informar o valor pago!";
inline constexpr const char* kMsgConfirmaExclusao = "Confirma a exclusão desta forma de pagamento?";
inline constexpr const char* kMsgFormaConfirmada = "Forma de pagamento confirmada não pode ser excluída!";
inline constexpr const char* kMsgInformeValor = "É necessário informar um valor!";
// A payment method whose kind (TIPO_DOCUMENTO) is none of 0..6 (%1 its
// description, %2 the kind).
inline constexpr const char* kMsgFormaTipoDesconhecido =
    "A forma de pagamento %1 tem o tipo de documento %2, que o fechamento não conhece. Verifique o cadastro!";

// Asks for the amount of one payment (the value prompt "Valor da Forma de
// Pagamento" with the kind's caption), prefilled with `sugerido`; nothing
// when the operator cancels. The prompt itself refuses 0 or less
// (kMsgInformeValor); ValidaValorFormaPag is that rule.
using PedeValorFormaPag = std::function<std::optional<Money>(const QString& titulo, Money sugerido)>;
// Raises kMsgInformeValor for 0 or less.
void ValidaValorFormaPag(Money valor);

class TFecharCupom {
public:
    // The sale must be the current row of dm.CdsPedidos (the sale screen's
    // open sale).
    TFecharCupom(TDmTramix& dm, PedeValorFormaPag pedeValor);

    // ---- the window's fields
    bool sOK = false;
    Money sTroco;          // the change handed back to the closing
    int sFormaPag = 0;     // kind being added
    QString sVincular;     // "S" or "N"
    Money sValorPago;
    Money TATALPAGO;       // "Valor Pago"
    Money RESTANTE;        // "Valor Restante"

    // Loads the payments and methods, works out paid and remaining, and
    // writes VALOR, VALOR_TOTAL and VALOR_TROCO on the header (saved).
    void FormShow();

    // Discount and surcharge of the whole sale: only while it has no
    // payment row.
    bool podeAlterarDescontoAcrescimo() const;
    // Leaving the discount or surcharge field with `valor`: a negative value,
    // a discount not below the items' total and a surcharge past the amount
    // limit are put back to 0 and refused; one excludes the other; the total
    // and the remaining amount follow. The header stays in edit until F10 or
    // a cash change saves it.
    void SaiDesconto(Money valor);
    void SaiAcrescimo(Money valor);

    // "Prazo de Pagamento": the method (forma_pagto.ID) the next payments use.
    void SelecionaForma(int idFormaPagto);
    int formaSelecionada() const;

    // F1..F7: `tipo` 0..6. Decides whether the payment is linked (asking
    // where the kind asks), asks for the value and adds it. True when the
    // payments cover the items and the window confirmed itself (then sOK).
    bool TeclaForma(int tipo);
    // Adds a payment of `tipo` as the keys do once linked or not is known.
    // Every rule of the kind keys that does not ask the operator is checked
    // here too (a card needs a card method, the linked-transaction limit,
    // credit needs a customer), so a caller without the keys (pdvctl) is
    // held to them.
    bool AdicionaPagamento(int tipo, bool vinculado);
    // A payment with method `idFormaPagto` (selected first) of the method's
    // own kind; a kind outside 0..6 is refused naming the method.
    bool AdicionaPagamentoForma(int idFormaPagto, bool vinculado);

    // F10. True when confirmed (sOK, sTroco); refusals raised. The change is
    // worked out here from the sale's total and the payments as they stand
    // (whatever happened before: a payment saved by an earlier attempt, an
    // item cancelled since) and written on the cash row (TROCO) and the
    // header (VALOR_TROCO); change that is more than the cash paid is
    // refused (kMsgTrocoSoDinheiro).
    bool Confirmar();
    // F11: the header's unsaved edits are dropped; saved payments stay.
    void Cancelar();
    // Del on the current payment row (dm.CdsPedidoFP). False when the
    // operator declines.
    bool ExcluiPagamento();

private:
    TDmTramix& m_dm;
    PedeValorFormaPag m_pedeValor;
    int m_idPedido = 0;

    int decimais() const;
    Money pago();
    Money campo(const char* nome) const;
    void atualizaRestante();
    // Leaving the discount (or surcharge) field: `nome` gets the value,
    // `outro` goes to 0 when it is above 0, the totals follow.
    void saiValor(const QString& nome, const QString& outro, Money valor, const char* msgNegativo);
    void cabecalhoEmEdicao();
    bool temPagamento() const;
    bool limiteTransacoesAtingido() const;
    // The refusals of kind `tipo` that ask nothing: a card key with a method
    // that is not a card's, credit to the anonymous consumer.
    void confereTipo(int tipo);
};

} // namespace pos
} // namespace pdv
