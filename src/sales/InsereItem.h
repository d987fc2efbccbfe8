#pragma once
// Putting the current product into the open sale (InsereItemCupom) and the
// checks a product must pass before the sale screen registers it
// (VerificaDadosProduto).
//
// Neither shows anything. InsereItemCupom answers false for every failure
// and hands the reason to the caller, who shows it once at the command's
// edge (mostraRecusa): its own two limit refusals, a refusal of the item
// save rule, or a database failure (an error box with the driver's text).
// A line that was not saved leaves nothing behind: it is taken out of the
// data set's change log (so a later save of the items cannot write it), its
// item number is given back, and a dispensing being billed stays chosen.

#include "common/Money.h"
#include "common/Quantidade.h"
#include "common/Recusa.h"

#include <QStringList>

#include <optional>

namespace pdv {

class TDmTramix;
class TDmProdutos;

inline constexpr const char* kMsgDescontoMaiorQueTotal = "O desconto deve ser menor que o preço total!";
inline constexpr const char* kMsgAcrescimoMaiorQueTotal = "O acrescimo não pode exceder à 100% do total!";

// Appends a line of the product current in produtos.CdsProdutos to the open
// sale (dm.CdsPedidos, items in dm.CdsPedidoItens) and saves it through the
// item save rule.
//
// pDesconto and pAcrescimo are amounts, or with pPercentual percentages of
// the unit price carried in the same four-decimal fixed point (10,5 means
// 10,5 %). The line stores the amounts, cut to the terminal's decimals. The
// two limits compare the figures as passed with price x quantity, also when
// they are percentages: that is how the sale has always been checked, and
// whether a percentage should be turned into its amount first is not
// settled.
//
// While gAbastecimento carries a dispensing (ID > 0) the line bills it: it
// takes the dispensing's key, unit price, total, nozzle, pump, tank and
// totaliser readings; the dispensing is marked as sold with the sale's COO
// and issue date and time, and the sale's ABASTECIMENTO becomes "S", all in
// the transaction that saves the line; gAbastecimento is cleared after the
// commit.
//
// True when the line was saved. False otherwise, with the reason in *motivo
// when it is given.
bool InsereItemCupom(TDmTramix& dm, TDmProdutos& produtos, bool pPercentual, Money pDesconto, Money pAcrescimo,
                     Quantidade pQuantidade, std::optional<Recusa>* motivo = nullptr);

// Checks the product current in produtos.CdsProdutos. True without a current
// product. Every failed check adds its warning text to *avisos (shown by the
// caller in that order) and makes the result false: no tax classification,
// a taxed classification (2 or 4) without an ICMS rate, and no sale price.
bool VerificaDadosProduto(const TDmProdutos& produtos, QStringList* avisos = nullptr);

inline constexpr const char* kMsgProdutoSemClassificacao = "Produto sem classificação. Verifique!!!";
inline constexpr const char* kMsgProdutoSemAliquota = "É necessário cadastrar a aliquota do produto!!!";
inline constexpr const char* kMsgProdutoSemPreco = "Produto sem preço de venda. Verifique!!!";

} // namespace pdv
