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

// "FORMA:VALOR", the value with a decimal comma or dot ("Dinheiro:50,00",
// "1:12.5"); nothing for anything else (no colon, no method, a value that
// is not a positive amount).
std::optional<PagamentoComando> LePagamentoComando(const QString& texto);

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
FechamentoComando FechaVendaTerminal(TDmTramix& dm, TDmAcBr& acbr, TTef* tef, const QList<PagamentoComando>& pagamentos,
                                     const QString& cpf, const ImprimeExtratoSat& imprime = {});

} // namespace pos
} // namespace pdv
