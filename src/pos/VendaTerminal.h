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
#include "common/Recusa.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pdv {

class TDmTramix;
class TDmProdutos;
namespace db {
class Connection;
class Transaction;
}

namespace pos {

inline constexpr const char* kMsgProdutoNaoCadastrado = "Produto não cadastrado!";
inline constexpr const char* kMsgQuantidadeInvalida = "A quantidade não pode ser zero ou negativa!";
inline constexpr const char* kMsgProdutoNaoPodeSerVendido = "Produto não pode ser vendido. verifique!";
inline constexpr const char* kMsgQuantidadeFracionada = "Este produto não pode ser vendido com quantidade fracionada!";
inline constexpr const char* kMsgErroIncluirItem = "Erro ao incluir item no banco de dados. Verifique!";
inline constexpr const char* kMsgVendaEncerrada = "Esta venda já foi fechada ou cancelada em outra janela deste caixa!";

// The sale a caller holds was closed or cancelled meanwhile by another
// process on this terminal: nothing was done to it, and the caller should
// let it go.
class VendaEncerrada : public Recusa {
public:
    VendaEncerrada() : Recusa(QString::fromUtf8(kMsgVendaEncerrada), TipoMensagem::AvisoVermelho) {}
};

// A transaction holding the lock of terminal `caixa`'s row in dados_pdv
// (nothing is locked when the row is missing) until it ends. Whatever
// changes the terminal's sale (registering or cancelling a line, closing)
// runs under it, so that two processes selling on one terminal queue
// instead of interleaving. With `espera`, a caller that finds it taken waits
// for the holder to finish (the few rounds cover several callers queueing
// for it); without, it gets null at once.
std::unique_ptr<db::Transaction> TravaCaixa(const QString& caixa, bool espera = true);

// Whether sale `idPedido` is still neither confirmed nor cancelled (read
// afresh from the database).
bool VendaEmAberto(int idPedido);

// The ID of the terminal's open sale (definition above); 0 when none.
int VendaAbertaDoCaixa(db::Connection& conn, const QString& caixa);

// A sale handed to the SAT unit (its session number kept, or its key
// recorded) and not yet confirmed is frozen: the unit may hold its document
// already, so no line may be added or cancelled, and neither discount nor
// payments may change. The only ways on are settling it (the unit's answer
// recovered and the sale confirmed: its next closing) or cancelling its
// document.
inline constexpr const char* kMsgVendaEntregueSat =
    "A venda %1 já foi entregue ao SAT e não pode mais ser alterada: conclua o fechamento (F4) "
    "ou cancele o cupom.";

struct VendaAberta {
    int id = 0;                 // 0: the terminal has no open sale
    bool entregueAoSat = false; // frozen (above)
};

// The terminal's open sale and whether it is frozen.
VendaAberta LocalizaVendaAberta(db::Connection& conn, const QString& caixa);

// Whether sale `idPedido` was handed to the SAT unit (read afresh).
bool VendaEntregueAoSat(db::Connection& conn, int idPedido);

// Raises kMsgVendaEntregueSat when sale `idPedido` is frozen.
void ConfereVendaAlteravel(db::Connection& conn, int idPedido);

// A typed quantity: digits with a decimal comma ("2,5") or dot ("2.5"),
// cut to three decimals. Nothing for text that is not such a number.
std::optional<Quantidade> LeQuantidade(const QString& texto);

inline constexpr const char* kMsgOperadorNaoCadastrado = "Operador %1 não cadastrado.";
inline constexpr const char* kMsgUsuarioDesativado = "Usuário Desativado. verifique!!!";
inline constexpr const char* kMsgSemAdministrador = "Nenhum administrador ativo cadastrado.";

// Who is selling, for a caller without a login window: the user whose login
// (usuarios.USUARIO) is `login`, or, when it is empty, the first active
// administrator (TIPO_USUARIO 0, lowest ID). A login not found or a
// deactivated user (ATIVO "F") is refused. The user becomes the terminal's
// operator: dm.PAFECF's gIDOperador, gOperador and gNomeOperador.
void DefineOperador(TDmTramix& dm, const QString& login);

struct ItemRegistrado {
    int idPedido = 0;
    int numItem = 0;
    bool vendaAberta = false; // the header was opened for this item
};

// Registers one item of the product whose EAN13 is `codigo` on the
// terminal's open sale, opening a sale first when there is none. The
// product checks' warnings go to *avisos. A refusal is raised as a Recusa
// with the operator's text; a refused item leaves nothing written (a header
// opened for it is removed again). Once the line is saved its share of the
// tax burden is added to the header (CargaTributaria.h); should that fail,
// the item stays registered and the reason is added to *avisos.
ItemRegistrado RegistraItem(TDmTramix& dm, TDmProdutos& produtos, const QString& codigo, Quantidade quantidade,
                            QStringList* avisos = nullptr);

// A discount or surcharge of one line: amounts, or with `percentual`
// percentages of the unit price (as InsereItemCupom takes them).
struct DescontoItem {
    bool percentual = false;
    Money desconto;
    Money acrescimo;
};

// The steps every seller shares once the product is current in
// produtos.CdsProdutos and has passed its checks: under the terminal's lock,
// loads the sale `idPedido` afresh (0: the terminal's open sale, opened
// first when there is none), numbers the line after the sale's last one,
// saves it (InsereItemCupom) and adds its tax burden to the header. False
// when InsereItemCupom refused the line, with its reason in *motivo (a
// header opened for it is removed again). A failure of the tax-burden save
// is added to *avisos; the line stays.
bool RegistraLinha(TDmTramix& dm, TDmProdutos& produtos, int idPedido, Quantidade quantidade,
                   const DescontoItem& desconto, ItemRegistrado& registrado, std::optional<Recusa>* motivo,
                   QStringList* avisos = nullptr);

// The product checks before a line, in order: VerificaDadosProduto (its
// warnings into *avisos) and a fractional quantity of a product with
// FRACIONADO "N". Raises the refusal's Recusa.
void ConfereProduto(const TDmProdutos& produtos, Quantidade quantidade, QStringList* avisos = nullptr);

// The line was saved but its share of the tax burden did not reach the
// header (%1: why).
inline constexpr const char* kMsgCargaNaoAtualizada = "Carga tributária aproximada não atualizada na venda: %1";

inline constexpr const char* kMsgSemVendaAberta = "Não há venda aberta neste terminal.";
inline constexpr const char* kMsgItemNaoEncontrado = "Item %1 não encontrado na venda aberta.";
inline constexpr const char* kMsgItemJaCancelado = "O item %1 já está cancelado.";

// Cancels item `numItem` of the terminal's open sale: its CANCELADO becomes
// "S", saved through the item save rule (the line stays, as a cancelled
// line of a document does). A missing sale or item, or an item already
// cancelled, is refused.
// The line's share of the tax burden is then taken off the header (nothing
// when its product is gone); a failure there is added to *avisos, the
// cancellation stands.
// With `idPedido`, the item of that sale only, refused with VendaEncerrada
// when it is no longer open.
void CancelaItem(TDmTramix& dm, TDmProdutos& produtos, int numItem, QStringList* avisos = nullptr,
                 int idPedido = 0);

// The terminal's open sale, as pdvctl prints it. Empty without one.
// Json: {"venda": {every header column}, "itens": [{every item column}],
// "totais": {"itens": count of live items, "total": RetornaTotalCupom}}.
// Keys are the lower-case column names; every number is a string with a
// dot and four decimals (integers without), dates
// "yyyy-MM-dd", times "hh:mm:ss", a null is JSON null.
QString DescreveVendaAberta(TDmTramix& dm, bool json);

} // namespace pos
} // namespace pdv
