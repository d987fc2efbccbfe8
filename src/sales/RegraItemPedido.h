#pragma once
// The save rule of a sale's item line (CdsPedidoItens): the refusals of a
// line that breaks the sale rules and the line's total, margin and taxes
// (PIS, COFINS, IPI, ICMS and ICMS substitution), computed from the product
// registration or, for a model 55 sale, from the product's rate row for the
// delivery state.
//
// Money, quantities and rates are read from the row once, as fixed point;
// the line total and the tax bases that are not cut keep every decimal of
// the exact product (3,99 x 0,333 stores 1,32867), the tax values are cut
// toward zero to two decimals, never rounded.

#include "common/Money.h"
#include "common/Quantidade.h"

#include <QString>

namespace pdv {

class TDmTramix;

// Installs the item rule in dm.CdsPedidoItens, before the record digest.
// While dm.xAtMD5 is set only the digest is stored. A refusal raises
// db::Abort with the operator's text (a warning); the line stays in edit and
// none of its fields was changed. Called once by the module's creation.
void instalaRegraItemPedido(TDmTramix& dm);

// Operator texts of the refusals.
inline constexpr const char* kMsgItemValoresNegativos = "Não é permitido valores negativos!!!";
inline constexpr const char* kMsgItemEstoqueNegativo = "O produto não pode fica com estoque negativo. Verifique!!!";
inline constexpr const char* kMsgItemSemProduto = "É necessário selecionar o produto!!!";
inline constexpr const char* kMsgItemSemAliquotaUF =
    "É necessário cadastrar a aliquota do produto para o estado do cliente!!!";
inline constexpr const char* kMsgItemAbaixoDoCusto = "O Preco de Venda não pode ser menor que preço de compra!!!";
// A line, or the sale with it, past kLimiteValor (common/ValorDigitado.h).
inline constexpr const char* kMsgItemValorInvalido = "O Valor informado é inválido!";

// What the taxes of a line are computed from.
struct EntradaImpostosItem {
    Money valor;             // unit price
    Quantidade quantidade;
    Money desconto;
    Money acrescimo;
    Percentual reducaoBase;  // of the state row or the product
    Percentual mva;
    Percentual aliquotaIcms; // of the state row or the product
    QString cstReferencia;   // the state row's or the product's CST ("060")
    Percentual aliquotaPis;
    Percentual aliquotaCofins;
    Percentual aliquotaIpi;
};

// The computed values as they are stored (doubles for the data set's fields:
// the bases that are not cut keep their exact decimals).
struct ImpostosItem {
    double valorTotal = 0; // valor x quantidade - desconto + acrescimo, not cut
    double base = 0;       // the same, reduced and cut to 2 decimals when there is a reduction
    Money valorPis;
    Money valorCofins;
    Money valorIpi;
    double baseIcms = 0;
    Percentual aliquotaIcms;
    Money valorIcms;
    double baseIcmsSt = 0; // base + base x MVA / 100, not cut
    Percentual aliquotaIcmsSt;
    Money valorIcmsSt;
};

ImpostosItem CalculaImpostosItem(const EntradaImpostosItem& e);

// (valor - custo) / valor x 100, cut to 2 decimals; valor must not be zero.
Percentual MargemItem(Money valor, Money custo);

} // namespace pdv
