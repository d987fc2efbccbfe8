// The common routines that read and write the product tables: per-company
// stock, stock sufficiency, composite cost, price updates that keep the
// product's digest, stock rows created for a company, rates per state,
// supplier purchases, size numbers and the closed month.

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/Globals.h"
#include "common/Rotinas.h"
#include "registration/DmProdutos.h"
#include "sales/DmTramix.h"
#include "sales/RegistroMD5.h"

#include <gtest/gtest.h>

#include <ostream>

// Exercises the shared product routines against a scratch database: each test inserts rows through
// the fixture helpers, calls one routine and reads the tables back with plain SQL. The routines
// take no connection argument, so the fixture points the default connection at the scratch
// database and sets the current company to 1 around every test; a test that changes IDEmpresaAtual
// affects only itself. Quantities, money and rates are fixed point with four decimals, so
// fromUnits(100000) is 10 and fromUnits(35000) is 3.5. PrintTo lets gtest print QString values as
// quoted text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace pdv;

namespace {

class RotinasProdutosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before any helper runs, since every insert and routine goes through the
        // default connection.
        db::setConexaoPadrao(&banco.conn());
        IDEmpresaAtual = 1;
    }
    void TearDown() override
    {
        // Cleared so the default connection never points at a database that goes away with the
        // fixture.
        db::setConexaoPadrao(nullptr);
        IDEmpresaAtual = 1;
    }

    db::Connection& c() { return banco.conn(); }

    // The sale price is always 20; passing a null QVariant as estoque leaves the product-wide
    // stock empty rather than 0.
    void produto(int id, double precoCompra = 0, const QVariant& estoque = 0.0, int tipo = 0)
    {
        c().execute("insert into produtos (id, descricao, ativo, codigo_ncm, edita_desc_ped, bens_consumo, "
                    "prod_componente, preco_compra, preco_venda, estoque, tipoprod) values (:id, :d, 'T', '09012100', "
                    "'N', 'N', 'N', :pc, 20, :e, :t)",
                    {{"id", id}, {"d", QStringLiteral("PRODUTO %1").arg(id)}, {"pc", precoCompra}, {"e", estoque}, {"t", tipo}});
    }
    // Each row starts with a day's snapshot of 0.
    void estoque(int id, int empresa, int produto, double quantidade)
    {
        c().execute("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) values (:i, :e, :p, :q, 0)",
                    {{"i", id}, {"e", empresa}, {"p", produto}, {"q", quantidade}});
    }
    double quantidade(int empresa, int produto)
    {
        return c()
            .scalar("select quantidade from estoque where idempresa = :e and idproduto = :p", {{"e", empresa}, {"p", produto}})
            .toDouble();
    }

    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    TDmTramix tramix; // only to check digests
};

TEST_F(RotinasProdutosTest, StockIsReadAndWrittenForTheCurrentCompany)
{
    produto(5);
    estoque(101, 1, 5, 10);
    estoque(102, 2, 5, 4);
    // Company 1's row holds 10, read back as 100000 units.
    EXPECT_EQ(EstoqueEmpresa(5), Quantidade::fromUnits(100000));
    IDEmpresaAtual = 2;
    EXPECT_EQ(EstoqueEmpresa(5), Quantidade::fromUnits(40000));
    // Writing while company 2 is current changes only company 2's row; company 1 still holds 10.
    GravaEstoqueEmpresa(5, Quantidade::fromUnits(35000));
    EXPECT_DOUBLE_EQ(quantidade(2, 5), 3.5);
    EXPECT_DOUBLE_EQ(quantidade(1, 5), 10.0);
    IDEmpresaAtual = 3;
    EXPECT_EQ(EstoqueEmpresa(5), Quantidade()) << "no row in that company";
    // Writing for a company with no row creates none: the count stays at the two rows inserted
    // above.
    GravaEstoqueEmpresa(5, Quantidade::fromUnits(80000));
    EXPECT_EQ(c().scalar("select count(*) from estoque").toInt(), 2);
}

TEST_F(RotinasProdutosTest, SufficientStockIsComparedWithoutBinaryNoise)
{
    // 0.1 + 0.2 is not exactly 0.3 as a double, so sufficiency must be judged in fixed point for
    // 0.3 to pass and 0.3001 to fail.
    produto(1, 0, 0.1 + 0.2);
    produto(2, 0, QVariant()); // never counted
    // A null stock counts as 0, so only a request of 0 is sufficient for product 2; an unknown id
    // is never sufficient.
    const std::tuple<int, double, bool> casos[] = {
        {1, 0.3, true}, {1, 0.2999, true}, {1, 0.3001, false}, {2, 0.0, true}, {2, 0.001, false}, {99, 1, false},
    };
    for (const auto& [id, q, esperado] : casos) {
        EXPECT_EQ(EstoqueSuficiente(id, Quantidade::fromDouble(q)), esperado) << id << " / " << q;
    }
}

TEST_F(RotinasProdutosTest, TypeAndDescriptionOfAProduct)
{
    produto(7, 0, 0.0, 1);
    EXPECT_EQ(TipoProduto(7), 1);
    EXPECT_EQ(DescricaoProduto(7), "PRODUTO 7");
    // An unknown id yields an empty description rather than an error.
    EXPECT_EQ(DescricaoProduto(8), "");
}

TEST_F(RotinasProdutosTest, CompositeCostSumsQuantityTimesPurchasePrice)
{
    produto(10); // the composite
    produto(11, 0.1);
    produto(12, 0.2);
    produto(13, 1.1);
    produto(14, 3.333);
    // Only rows whose id is the composite's own are summed: the row for 20 below, with 100 of
    // product 11, must not add to 10's cost.
    c().execute("insert into produto_composto (id, id_produto, quantidade) values (10, 11, 1)");
    c().execute("insert into produto_composto (id, id_produto, quantidade) values (10, 12, 1)");
    c().execute("insert into produto_composto (id, id_produto, quantidade) values (10, 13, 3)");
    c().execute("insert into produto_composto (id, id_produto, quantidade) values (10, 14, 0.5)");
    c().execute("insert into produto_composto (id, id_produto, quantidade) values (20, 11, 100)");
    // 0.1 + 0.2 + 3.3 + 1.6665 in fixed point: exactly 5.2665, never
    // 5.266500000000001 whatever order the rows come in.
    EXPECT_EQ(CustoProdutoComposto(10), Money::fromUnits(52665));
    EXPECT_EQ(CustoProdutoComposto(11), Money()) << "not composite";
}

TEST_F(RotinasProdutosTest, PriceUpdatesKeepTheProductsDigestValid)
{
    TDmProdutos dm;
    dm.DataModuleCreate(tramix);
    produto(5, 10);
    ASSERT_TRUE(dm.Dados_Produto(5));
    dm.CdsProdutos.edit();
    // Saving through the data set writes the product's digest, which every later check compares
    // against.
    ASSERT_TRUE(GravaDados(dm.CdsProdutos));
    // Marked as synchronised so the next step can show that a price update puts the flag back to
    // N.
    c().execute("update produtos set sincronizado = 'S' where id = 5");
    ASSERT_TRUE(VerificaMD5Registro(tramix, 2, 5, 0));

    // Kind 1 sets the sale price: 215000 units is 21.5, and the digest is rewritten to match.
    AtualizaPrecoProduto(5, 1, Money::fromUnits(215000));
    EXPECT_DOUBLE_EQ(c().scalar("select preco_venda from produtos where id = 5").toDouble(), 21.5);
    EXPECT_EQ(c().scalar("select sincronizado from produtos where id = 5").toString(), "N");
    EXPECT_TRUE(VerificaMD5Registro(tramix, 2, 5, 0));

    // Kind 0 sets the purchase price and leaves the sale price alone.
    AtualizaPrecoProduto(5, 0, Money::fromUnits(112500));
    EXPECT_DOUBLE_EQ(c().scalar("select preco_compra from produtos where id = 5").toDouble(), 11.25);
    EXPECT_DOUBLE_EQ(c().scalar("select preco_venda from produtos where id = 5").toDouble(), 21.5);
    EXPECT_TRUE(VerificaMD5Registro(tramix, 2, 5, 0));

    // Kind 2 changes neither price.
    AtualizaPrecoProduto(5, 2, Money::fromUnits(990000));
    EXPECT_DOUBLE_EQ(c().scalar("select preco_venda from produtos where id = 5").toDouble(), 21.5);
    EXPECT_DOUBLE_EQ(c().scalar("select preco_compra from produtos where id = 5").toDouble(), 11.25);
}

TEST_F(RotinasProdutosTest, StockRowsAreCreatedWhereAProductHasNone)
{
    produto(1, 0, 7.9);
    produto(2, 0, -2.5);
    produto(4, 0, 12.5004);
    produto(3, 0, QVariant());
    // Company 1 already holds product 1, so generating rows there must skip it.
    estoque(100, 1, 1, 50);

    // One product, with a quantity of its own.
    EXPECT_EQ(GeraEstoqueEmpresa(2, 2, Quantidade::fromUnits(50000)), 1);
    EXPECT_DOUBLE_EQ(quantidade(2, 2), 5.0);
    EXPECT_EQ(GeraEstoqueEmpresa(2, 2, Quantidade::fromUnits(50000)), 0) << "the row exists";

    // Every product: quantity 0 takes the product-wide stock with its three
    // decimals (12.5 kg is not 12).
    EXPECT_EQ(GeraEstoqueEmpresa(0, 1, Quantidade()), 3);
    EXPECT_DOUBLE_EQ(quantidade(1, 1), 50.0) << "existing rows are left alone";
    EXPECT_DOUBLE_EQ(quantidade(1, 2), -2.5);
    EXPECT_DOUBLE_EQ(quantidade(1, 3), 0.0);
    // A negative quantity falls back to the product-wide stock as 0 does, and all four products
    // get rows for company 3.
    EXPECT_EQ(GeraEstoqueEmpresa(0, 3, Quantidade::fromUnits(-10000)), 4);
    EXPECT_DOUBLE_EQ(quantidade(3, 1), 7.9);
    EXPECT_DOUBLE_EQ(quantidade(3, 4), 12.5) << "three decimals";

    // The day's snapshot starts at 0, and one row per product and company.
    EXPECT_EQ(c().scalar("select count(*) from estoque where estoque_dia is null").toInt(), 0);
    // Company 1 has 4 rows, company 2 has 1 and company 3 has 4: 9 in all.
    EXPECT_EQ(c().scalar("select count(*) from estoque").toInt(), 9);
    // Generated ids never collide with each other or with the inserted 100.
    EXPECT_EQ(c().scalar("select count(distinct id) from estoque").toInt(), 9);
}

TEST_F(RotinasProdutosTest, ARateRowPerState)
{
    produto(5);
    // 180000 units is 18%; an empty reduction stays 0.
    EXPECT_TRUE(InsereAliquotaProduto(5, "SP", "000", "5102", Percentual::fromUnits(180000), Percentual(), "102"));
    EXPECT_TRUE(InsereAliquotaProduto(5, "RJ", "020", "5102", Percentual::fromUnits(200000), Percentual::fromUnits(333300), "102"));
    // A second row for a product and state already present is refused with false, and the first
    // row keeps its values.
    EXPECT_FALSE(InsereAliquotaProduto(5, "SP", "060", "5405", Percentual::fromUnits(120000), Percentual(), "500")) << "SP already has its row";
    const auto r = c().query("select * from produto_aliquota where idproduto = 5 order by uf");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].text("UF"), "RJ");
    EXPECT_DOUBLE_EQ(r[0].real("REDUCAO_BASE"), 33.33);
    EXPECT_EQ(r[1].text("CST"), "000");
    EXPECT_DOUBLE_EQ(r[1].real("ALIQUOTA"), 18.0);
    EXPECT_EQ(r[1].text("CSOSN"), "102");
    // Each state's row gets an id of its own.
    EXPECT_NE(r[0].integer("ID"), r[1].integer("ID"));
}

TEST_F(RotinasProdutosTest, APurchaseUpdatesTheSuppliersRowOfTheProduct)
{
    produto(5);
    c().execute("insert into contato (id, nome, tipo_contato, ativo) values (10, 'DISTRIBUIDORA A', 'F', 'T')");
    const QDateTime primeira(QDate(2026, 2, 1), QTime(0, 0));
    const QDateTime segunda(QDate(2026, 3, 1), QTime(0, 0));
    // The supplier's name is copied from contato into the product's supplier row.
    AtualizaCompraFornecedor(5, 10, Money::fromUnits(95000), primeira);
    // A later purchase from the same supplier updates the one row, taking the new value 9.9 and
    // the later date.
    AtualizaCompraFornecedor(5, 10, Money::fromUnits(99000), segunda);
    const auto r = c().query("select * from produto_fornecedor where idproduto = 5");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text("NOME_FORNECEDOR"), "DISTRIBUIDORA A");
    EXPECT_DOUBLE_EQ(r[0].real("VALOR_COMPRA"), 9.9);
    EXPECT_EQ(r[0].value("DATA_ULTCOMPRA").toDateTime(), segunda);
}

TEST_F(RotinasProdutosTest, SizesAreNumberedFromOne)
{
    // With no sizes at all the first number is 1.
    EXPECT_EQ(ProximoNumeroTamanho(), 1);
    c().execute("insert into produto_tamanho (id, numero) values (1, 38)");
    c().execute("insert into produto_tamanho (id, numero) values (2, 36)");
    // The next number is the highest number plus one, 38 + 1 = 39, not the row count or the last
    // id.
    EXPECT_EQ(ProximoNumeroTamanho(), 39);
}

TEST_F(RotinasProdutosTest, AMonthIsClosedForTheCompanyThatClosedIt)
{
    // Month and year are stored as text, the month with two digits.
    c().execute("insert into fechamento_est (id, mes, ano, id_produto, quantidade, idempresa) "
                "values (1, '03', '2026', 5, 10, 1)");
    EXPECT_TRUE(MesFechado(QDate(2026, 3, 31)));
    // Only the exact month and year closed match: the next month and the same month a year earlier
    // are open.
    EXPECT_FALSE(MesFechado(QDate(2026, 4, 1)));
    EXPECT_FALSE(MesFechado(QDate(2025, 3, 15)));
    IDEmpresaAtual = 2;
    // The closing row belongs to company 1, so company 2 sees the month as open.
    EXPECT_FALSE(MesFechado(QDate(2026, 3, 31)));
}

} // namespace
