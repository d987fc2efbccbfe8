#pragma once
// The sale closing without the screen (pdvctl venda fechar): the payments
// come from the command line instead of the payment window, and the same
// closing as F4 runs (FechamentoCupom.h). Card and cheque methods go
// through the terminal's TEF manager; a card on a stand-alone card machine
// needs the operator at the window and is refused here.

#include "common/Money.h"
#include "pos/EmissaoSat.h"

#include <QList>
#include <QString>

#include <optional>

namespace pdv {

class TDmTramix;
class TDmAcBr;
class TTef;

namespace pos {

struct PagamentoComando {
    QString forma; // forma_pagto.ID, or its DESCRICAO (any case)
    Money valor;
};

inline constexpr const char* kMsgPagamentoComandoInvalido = "Pagamento \"%1\" inválido: use FORMA:VALOR (ex.: Dinheiro:50,00).";
inline constexpr const char* kMsgFormaNaoCadastrada = "Forma de pagamento %1 não cadastrada.";
inline constexpr const char* kMsgCartaoSemTef =
    "Cartão sem gerenciador TEF configurado: informe-o na tela de fechamento (maquininha POS).";
inline constexpr const char* kMsgDocumentoConsumidorInvalido = "CPF/CNPJ do consumidor inválido: %1";
inline constexpr const char* kMsgFechamentoNaoConfirmado =
    "O pagamento informado não cobre o total; a venda continua aberta.";
inline constexpr const char* kMsgTefNaoRealizado = "Transação TEF não realizada; a venda continua aberta.";
// The sale has payments saved by an earlier attempt and new ones were given
// without saying what to do with them (%1 the sale, %2 the saved payments).
inline constexpr const char* kMsgPagamentosGravados =
    "A venda %1 já tem pagamentos gravados (%2): use --somar para somar os informados a eles "
    "ou --substituir para trocá-los pelos informados.";
// --substituir on a payment the card manager already confirmed (%1 it).
inline constexpr const char* kMsgPagamentoConfirmadoSubstituir =
    "O pagamento %1 já foi confirmado e não pode ser substituído.";
// --desconto or --acrescimo once a payment is saved (the window's fields are
// closed then).
inline constexpr const char* kMsgDescontoComPagamento =
    "Desconto e acréscimo só podem ser informados antes do primeiro pagamento da venda.";
// Both fields given (the window keeps one: each clears the other).
inline constexpr const char* kMsgDescontoEAcrescimo = "Informe desconto ou acréscimo, não os dois.";

// "FORMA:VALOR", the value with a decimal comma or dot ("Dinheiro:50,00",
// "1:12.5"); nothing for anything else (no colon, no method, a value that
// is not an amount). A zero amount is read: the payment rules refuse it
// as the payment window does.
std::optional<PagamentoComando> LePagamentoComando(const QString& texto);

// What to do with payments an earlier attempt saved on the sale when new
// ones are given: refuse (naming them), add the new ones to them as the
// payment window would, or remove them first (only those not confirmed).
enum class PagamentosGravados { Recusar, Somar, Substituir };

struct OpcoesFechamento {
    QList<PagamentoComando> pagamentos;
    QString cpf;
    // The payment window's "Valor Desconto" and "Valor Acrescimo", with its
    // rules, entered before the payments.
    std::optional<Money> desconto;
    std::optional<Money> acrescimo;
    PagamentosGravados gravados = PagamentosGravados::Recusar;
};

struct FechamentoComando {
    int idPedido = 0;
    QString chave;
    Money troco;
};

// Closes the terminal's open sale (VendaTerminal.h) with `pagamentos`, in
// order, for consumer document `cpf` (digits or formatted; empty keeps the
// sale's). The SAT is set up as the sale screen sets it up; `tef` may be
// null when the terminal has no TEF manager. Every refusal is raised with
// the operator's text and leaves the sale open (payments already saved stay
// with it, as at the screen).
// A sale handed to the SAT unit takes no payment, discount or surcharge: it
// is settled with what it carries. Payments saved by an earlier attempt
// are kept as they are without new ones (F10), and with new ones as
// `opcoes.gravados` says.
FechamentoComando FechaVendaTerminal(TDmTramix& dm, TDmAcBr& acbr, TTef* tef, const OpcoesFechamento& opcoes,
                                     const ImprimeExtratoSat& imprime = {});
// The same with payments and a consumer document only.
FechamentoComando FechaVendaTerminal(TDmTramix& dm, TDmAcBr& acbr, TTef* tef, const QList<PagamentoComando>& pagamentos,
                                     const QString& cpf, const ImprimeExtratoSat& imprime = {});

} // namespace pos
} // namespace pdv
