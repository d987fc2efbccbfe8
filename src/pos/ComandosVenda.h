#pragma once
// The sale screen's secondary commands without the screen: cancelling an
// item (F6) or the sale (F5) after a supervisor's release, and the price
// lookup (Ctrl+P). Refusals are raised with the operator's text; the
// screen shows them and updates itself from what these return.

#include <QString>

#include <functional>
#include <optional>

namespace pdv {

class TDmTramix;
class TDmProdutos;
class TDmAcBr;
class TTef;

namespace pos {

inline constexpr const char* kMsgSemDocumentoAberto = "Não há documento em aberto no ECF!";
inline constexpr const char* kTituloCancelarItem = "Cancelar Item";
inline constexpr const char* kPromptNumeroItem = "Numero do Item";
inline constexpr const char* kMsgNumeroItemInvalido = "Numero do Item inválido!";
inline constexpr const char* kLinhaItemCancelado = "Item cancelado: ";
inline constexpr const char* kMsgProdutoNaoEncontradoCadastro = "Produto não encontrado no cadastro. Verifique!!!";

// The supervisor's release: the releasing user's ID, nothing when refused.
using Liberacao = std::function<std::optional<int>()>;

// F6 on the open sale `idVenda` (0: none) with `codigosNaFila` codes still
// queued: the release, the item number asked ("Numero do Item"), the
// fuel sale's dispensings released, the item cancelled with its share of
// the tax burden taken off the header. The line for the on-screen receipt
// ("Item cancelado: 003") when an item was cancelled; nothing when the
// operator stopped, or the item is not a live item of the sale (no
// message: an item already cancelled is not cancelled twice). The item is
// cancelled under the terminal's lock on sale `idVenda` only: a sale closed
// meanwhile is refused with VendaEncerrada.
std::optional<QString> CancelaItemTela(TDmTramix& dm, TDmProdutos& produtos, int idVenda, int codigosNaFila,
                                       const Liberacao& liberacao);

enum class TCancelamentoVenda { Nenhum, VendaAberta, UltimaVenda };

// F5: the release, then in document mode 2 the open sale `idVendaAberta`
// cancelled (its dispensings released), or without one the terminal's last
// SAT sale (CancelamentoSat.h; with `tef` its cards are cancelled at the
// manager). Mode 3 does nothing after the release.
TCancelamentoVenda CancelaVendaTela(TDmTramix& dm, TDmAcBr& acbr, int idVendaAberta, int modo,
                                    const Liberacao& liberacao, TTef* tef = nullptr);

// Cancels the terminal's open sale `idVenda` (CANCELADO "S", IDUSUARIOCANC
// the releasing user when there is one) and sends the dispensings billed in
// it back to be billed, as one transaction under the terminal's lock. A
// sale no longer open (closed or cancelled by another process on this
// terminal) is left as it is: VendaEncerrada.
void CancelaVendaAberta(TDmTramix& dm, int idVenda, std::optional<int> usuario);

struct TPrecoProduto {
    QString codigo;    // the code as looked up (zeros to 13 on the left)
    QString descricao;
    QString preco;     // "R$" + the price with two decimals and a comma
};

// Ctrl+P: the product whose EAN13 is `codigo` (shorter codes padded with
// zeros to 13); kMsgProdutoNaoEncontradoCadastro when there is none.
TPrecoProduto ConsultaPrecoProduto(const QString& codigo);

} // namespace pos
} // namespace pdv
