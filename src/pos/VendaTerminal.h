#pragma once
// Selling without the sale screen: the steps a command-line caller (pdvctl)
// needs, on the same engine the sale screen uses. Nothing here shows
// anything; every refusal is raised as a Recusa carrying the operator's text.
//
// The open sale of a terminal is its latest header (highest ID) with
// CAIXA = the terminal's till number, CONFIRMADA "N", CANCELADO other than
// "S", no COO (null or 0) and DAV other than "S": a sale registered but
// neither closed, cancelled nor printed as a document, and not a
// pre-sale/DAV being prepared for another desk.

#include "common/Money.h"
#include "common/Quantidade.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pdv {

class TDmTramix;
class TDmProdutos;
namespace db {
class Connection;
}

namespace pos {

inline constexpr const char* kMsgProdutoNaoCadastrado = "Produto não cadastrado!";
inline constexpr const char* kMsgQuantidadeInvalida = "A quantidade não pode ser zero ou negativa!";
inline constexpr const char* kMsgProdutoNaoPodeSerVendido = "Produto não pode ser vendido. verifique!";
inline constexpr const char* kMsgQuantidadeFracionada = "Este produto não pode ser vendido com quantidade fracionada!";
inline constexpr const char* kMsgErroIncluirItem = "Erro ao incluir item no banco de dados. Verifique!";

// The ID of the terminal's open sale (definition above); 0 when none.
int VendaAbertaDoCaixa(db::Connection& conn, const QString& caixa);

// A typed quantity: digits with a decimal comma ("2,5") or dot ("2.5"),
// cut to three decimals. Nothing for text that is not such a number.
std::optional<Quantidade> LeQuantidade(const QString& texto);

struct ItemRegistrado {
    int idPedido = 0;
    int numItem = 0;
    bool vendaAberta = false; // the header was opened for this item
};

// Registers one item of the product whose EAN13 is `codigo` on the
// terminal's open sale, opening a sale first when there is none. The
// product checks' warnings go to *avisos. A refusal is raised as a Recusa
// with the operator's text; a refused item leaves nothing written (a header
// opened for it is removed again).
ItemRegistrado RegistraItem(TDmTramix& dm, TDmProdutos& produtos, const QString& codigo, Quantidade quantidade,
                            QStringList* avisos = nullptr);

inline constexpr const char* kMsgSemVendaAberta = "Não há venda aberta neste terminal.";
inline constexpr const char* kMsgItemNaoEncontrado = "Item %1 não encontrado na venda aberta.";
inline constexpr const char* kMsgItemJaCancelado = "O item %1 já está cancelado.";

// Cancels item `numItem` of the terminal's open sale: its CANCELADO becomes
// "S", saved through the item save rule (the line stays, as a cancelled
// line of a document does). A missing sale or item, or an item already
// cancelled, is refused.
void CancelaItem(TDmTramix& dm, int numItem);

// The terminal's open sale, as pdvctl prints it. Empty without one.
// Json: {"venda": {every header column}, "itens": [{every item column}],
// "totais": {"itens": count of live items, "total": RetornaTotalCupom}}.
// Keys are the lower-case column names; every number is a string with a
// dot and four decimals (integers without), dates
// "yyyy-MM-dd", times "hh:mm:ss", a null is JSON null.
QString DescreveVendaAberta(TDmTramix& dm, bool json);

} // namespace pos
} // namespace pdv
