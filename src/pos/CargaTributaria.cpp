/*
 * Works out a sale line's approximate federal, state and municipal tax burden and adds it to, or
 * takes it from, the running sums in the sale header. CargaDaLinha does only the arithmetic.
 * AplicaCargaTributaria reads the line, the product's NCM rates and the decimals, then edits and
 * saves the header.
 */
#include "pos/CargaTributaria.h"

#include "common/FuncoesPAF.h"
#include "common/Rotinas.h"
#include "common/db/DataSet.h"
#include "registration/DmProdutos.h"
#include "sales/DmTramix.h"

namespace pdv::pos {

namespace {

// A null column counts as zero, so a missing discount or rate adds nothing.
Money moneyDe(const QVariant& v) { return v.isNull() ? Money() : Money::fromDouble(v.toDouble()); }
Percentual taxaDe(const QVariant& v) { return v.isNull() ? Percentual() : Percentual::fromDouble(v.toDouble()); }

} // namespace

CargaTributaria CargaDaLinha(Money valor, Quantidade quantidade, Money desconto, Money acrescimo, int decimais,
                             Percentual nacional, Percentual estadual, Percentual municipal)
{
    // Example: valor 10.00, quantity 2, discount 1.00, no surcharge gives 19.00, and a 13.45
    // national rate gives a federal share of 2.5555.
    const Money total = (MultiplicaTruncando(quantidade, valor) - desconto + acrescimo).truncated(decimais);
    return {AplicaArredondando(total, nacional), AplicaArredondando(total, estadual),
            AplicaArredondando(total, municipal)};
}

void AplicaCargaTributaria(TDmTramix& dm, TDmProdutos& produtos, int sinal)
{
    db::DataSet& produto = produtos.CdsProdutos;
    // With no current product, or no NCM row for it, the header is left untouched.
    if (produto.isEmpty()) {
        return;
    }
    if (!produtos.Dados_NCM(produto.text(QStringLiteral("CODIGO_NCM")), produto.integer(QStringLiteral("EXCECAO_NCM")))) {
        return;
    }
    const db::DataSet& ncm = produtos.CdsNCM;
    const db::DataSet& linha = dm.CdsPedidoItens;
    // Without a PAFECF record the line total is cut to 2 decimals.
    const int decimais = dm.PAFECF ? dm.PAFECF->gDecimais : 2;
    const CargaTributaria c =
        CargaDaLinha(moneyDe(linha.field(QStringLiteral("VALOR"))),
                     Quantidade::fromDouble(linha.field(QStringLiteral("QUANTIDADE")).toDouble()),
                     moneyDe(linha.field(QStringLiteral("DESCONTO"))), moneyDe(linha.field(QStringLiteral("ACRESCIMO"))),
                     decimais, taxaDe(ncm.field(QStringLiteral("ALIQ_NACIONAL"))),
                     taxaDe(ncm.field(QStringLiteral("ALIQ_ESTADUAL"))), taxaDe(ncm.field(QStringLiteral("ALIQ_MUNICIPAL"))));

    db::DataSet& pedido = dm.CdsPedidos;
    auto soma = [&](const QString& coluna, Money parcela) {
        const Money atual = moneyDe(pedido.field(coluna));
        // Only a negative sinal subtracts; zero or any positive value adds.
        pedido.setField(coluna, (sinal < 0 ? atual - parcela : atual + parcela).toDouble());
    };
    // A header already in edit stays so, keeping its pending changes.
    if (!pedido.editing()) {
        pedido.edit();
    }
    // The federal share goes into both VALOR_CARGA_TRIB and VAL_CARGA_FED.
    soma(QStringLiteral("VALOR_CARGA_TRIB"), c.federal);
    soma(QStringLiteral("VAL_CARGA_FED"), c.federal);
    soma(QStringLiteral("VAL_CARGA_EST"), c.estadual);
    soma(QStringLiteral("VAL_CARGA_MUN"), c.municipal);
    GravaDadosOuDesfaz(pedido);
}

} // namespace pdv::pos
