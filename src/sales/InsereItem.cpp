/*
 * Appends the current product as a line of the open sale, and checks a product's registration
 * data. InsereItemCupom checks the discount and surcharge figures against price x quantity in
 * exact 128-bit arithmetic. It fills the new line from the product, and from gAbastecimento when a
 * dispensing is chosen. It then saves the line, the dispensing's status and the sale flag in one
 * transaction, and on a caught exception its local undo step takes the unsaved changes back out of
 * the data sets.
 */
#include "sales/InsereItem.h"

#include "common/Rotinas.h"
#include "registration/DmProdutos.h"
#include "sales/Abastecimento.h"
#include "sales/DmTramix.h"

namespace pdv {

namespace {

const QString S = QStringLiteral("S");

// A line's description is shorter than the product's: cut to fit, or the
// save would fail in the database.
constexpr int kTamanhoDescricaoItem = 50;

// price x quantity compared, exactly, with an amount given in the same four-decimal fixed point.
int comparaComTotal(Money figura, Money preco, Quantidade quantidade)
{
    // Both sides are brought to one scale. Price 2,5000 (25000 units) x quantity 4,0000 (40000) is
    // 1000000000, and a figure of 10,0000 (100000) x 10000 is also 1000000000, so the result is 0.
    // The 128-bit products cannot overflow where 64 bits could.
    const __int128 total = __int128(preco.units()) * quantidade.units();
    const __int128 f = __int128(figura.units()) * Money::kUnitsPerOne;
    return f < total ? -1 : (f > total ? 1 : 0);
}

} // namespace

bool InsereItemCupom(TDmTramix& dm, TDmProdutos& produtos, bool pPercentual, Money pDesconto, Money pAcrescimo,
                     Quantidade pQuantidade, std::optional<Recusa>* motivo)
{
    if (motivo) {
        motivo->reset();
    }
    db::DataSet& itens = dm.CdsPedidoItens;
    db::DataSet& pedido = dm.CdsPedidos;
    const db::DataSet& produto = produtos.CdsProdutos;
    bool anexada = false;
    QVariant idLinha;
    int numItem = 0;
    // Records whether the sale had unsaved changes before this call; if it did, the undo must not
    // call cancelUpdates, which would discard the caller's changes too.
    const bool pedidoPendente = pedido.editing() || pedido.hasChanges();
    bool pedidoAlterado = false;

    // Takes a line that was not saved out of the data sets.
    auto desfaz = [&] {
        // Nothing is taken out unless append ran. A line still in edit is cancelled, and one
        // already posted is found again by the ID captured after append.
        if (anexada) {
            if (itens.editing()) {
                itens.cancel();
            } else if (itens.locate(QStringLiteral("ID"), idLinha)) {
                itens.remove(); // never reached the database: dropped from the change log
            }
            // The item number is given back only while dm.sNumItem still equals it, so a later
            // line's number is never reused.
            if (dm.sNumItem == numItem) {
                --dm.sNumItem;
            }
        }
        if (pedidoAlterado) {
            if (pedido.editing()) {
                pedido.cancel();
            }
            if (!pedidoPendente) {
                pedido.cancelUpdates();
            }
        }
    };

    try {
        const Money preco = Money::fromDouble(produto.real(QStringLiteral("PRECO_VENDA")));
        const Money desconto =
            pPercentual ? AplicaTruncando(preco, Percentual::fromUnits(pDesconto.units())) : pDesconto;
        const Money acrescimo =
            pPercentual ? AplicaTruncando(preco, Percentual::fromUnits(pAcrescimo.units())) : pAcrescimo;
        // The discount must stay below price x quantity, while the surcharge may equal it. With
        // price 5,00 and quantity 2, a discount of 10,00 is refused and a surcharge of 10,00
        // passes.
        if (comparaComTotal(pDesconto, preco, pQuantidade) >= 0) {
            throw db::Abort(QString::fromUtf8(kMsgDescontoMaiorQueTotal));
        }
        if (comparaComTotal(pAcrescimo, preco, pQuantidade) > 0) {
            throw db::Abort(QString::fromUtf8(kMsgAcrescimoMaiorQueTotal));
        }

        // Stored amounts are cut to the terminal's decimals, or to 2 when PAFECF is absent.
        const int decimais = dm.PAFECF ? dm.PAFECF->gDecimais : 2;
        itens.append();
        anexada = true;
        // Read right after append so the undo can find this row and compare its item number.
        idLinha = itens.field(QStringLiteral("ID"));
        numItem = itens.integer(QStringLiteral("NUM_ITEM"));
        itens.setField(QStringLiteral("IDPRODUTO"), produto.field(QStringLiteral("ID")));
        itens.setField(QStringLiteral("QUANTIDADE"), pQuantidade.toDouble());
        itens.setField(QStringLiteral("VALOR"), preco.truncated(decimais).toDouble());
        itens.setField(QStringLiteral("DESCONTO"), desconto.truncated(decimais).toDouble());
        itens.setField(QStringLiteral("ACRESCIMO"), acrescimo.truncated(decimais).toDouble());
        itens.setField(QStringLiteral("EAN13"), produto.field(QStringLiteral("EAN13")));
        itens.setField(QStringLiteral("DESCRICAO"),
                       produto.text(QStringLiteral("DESCRICAO")).left(kTamanhoDescricaoItem));

        // A copy: the global is cleared only after the commit, so a failed save leaves the
        // dispensing chosen.
        const TAbastecimento abastecimento = gAbastecimento;
        const bool faturaAbastecimento = abastecimento.ID > 0;
        if (faturaAbastecimento) {
            itens.setField(QStringLiteral("ID_ABASTECIMENTO"), abastecimento.ID);
            itens.setField(QStringLiteral("VALOR"), abastecimento.Preco_Unit.toDouble());
            itens.setField(QStringLiteral("VALOR_TOTAL"), abastecimento.Valor_Total.toDouble());
            itens.setField(QStringLiteral("ID_BICO"), abastecimento.ID_Bico);
            itens.setField(QStringLiteral("ID_BOMBA"), abastecimento.ID_Bomba);
            itens.setField(QStringLiteral("ID_TANQUE"), abastecimento.ID_Tanque);
            // The initial totaliser reading is the final one less the litres: 1500 - 40 gives
            // 1460.
            itens.setField(QStringLiteral("EI"), (abastecimento.Encerrante - abastecimento.Litros).toDouble());
            itens.setField(QStringLiteral("EF"), abastecimento.Encerrante.toDouble());
        }

        // The line, the dispensing it bills and the sale's flag are saved
        // together: a dispensing is never marked as sold without its line,
        // nor sold twice because the mark was lost.
        auto tx = IniciaTransacao();
        itens.post();
        itens.applyUpdates(*tx);
        if (faturaAbastecimento) {
            AlteraStatusAbastecimento(*tx, abastecimento.ID, kAbastecimentoVendido,
                                      pedido.integer(QStringLiteral("COO")), QString(),
                                      pedido.field(QStringLiteral("DATA_ENTREGA")).toDateTime(),
                                      pedido.field(QStringLiteral("HORA_ENTREGA")).toDateTime());
            pedidoAlterado = true;
            if (!pedido.editing()) {
                pedido.edit();
            }
            pedido.setField(QStringLiteral("ABASTECIMENTO"), S);
            pedido.post();
            pedido.applyUpdates(*tx);
        }
        // Change logs are merged only after the commit, so a failed commit leaves the line and the
        // sale change in the logs for the undo to remove.
        tx->commit();
        itens.mergeChangeLog();
        if (faturaAbastecimento) {
            pedido.mergeChangeLog();
            LimpaAbastecimento(gAbastecimento);
        }
        return true;
    } catch (const Recusa& r) {
        desfaz();
        if (motivo) {
            motivo->emplace(r);
        }
    } catch (const std::exception& e) {
        desfaz();
        if (motivo) {
            motivo->emplace(QString::fromUtf8(e.what()), TipoMensagem::Erro);
        }
    }
    return false;
}

bool VerificaDadosProduto(const TDmProdutos& produtos, QStringList* avisos)
{
    const db::DataSet& p = produtos.CdsProdutos;
    // A closed data set, or an empty one that is not inserting a row, has no current product to
    // check.
    if (!p.isOpen() || (p.isEmpty() && !p.editing())) {
        return true;
    }
    bool ok = true;
    auto falha = [&](const char* texto) {
        ok = false;
        if (avisos) {
            avisos->append(QString::fromUtf8(texto));
        }
    };
    const QVariant tributacao = p.field(QStringLiteral("TRIBUTACAO"));
    if (p.isNull(QStringLiteral("TRIBUTACAO"))) {
        falha(kMsgProdutoSemClassificacao);
    } else if ((tributacao.toInt() == 2 || tributacao.toInt() == 4)
               && Percentual::fromDouble(p.real(QStringLiteral("ALIQUOTA_ICMS"))) <= Percentual()) {
        falha(kMsgProdutoSemAliquota);
    }
    if (Money::fromDouble(p.real(QStringLiteral("PRECO_VENDA"))) <= Money()) {
        falha(kMsgProdutoSemPreco);
    }
    return ok;
}

} // namespace pdv
