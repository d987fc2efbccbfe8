// The products data module on a real database: the product save rules in
// their order (sale price, bar code, synchronisation, digest last), refused
// saves that leave the row pending, new-record defaults, the loaders, the
// loads that follow the current product and group, stock movements and the
// clone procedure.

#include "LojaTeste.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Rotinas.h"
#include "common/Terminal.h"
#include "registration/DmProdutos.h"
#include "sales/ConfigEmpresa.h"
#include "sales/DmTramix.h"
#include "sales/RegistroMD5.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

// Makes gtest print QString values in failure messages as quoted text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace pdv;

namespace {

// Builds on LojaTeste's database, connection c() and operator op, adding the main data module and
// the products module.
class ProdutosTest : public test::LojaTeste {
protected:
    void SetUp() override
    {
        LojaTeste::SetUp();
        // fromUnits(300000) is a 30% margin; the defaults test shows 355000 becoming 35.5.
        gConfigEmpresa.MARGEM_LUCRO = Percentual::fromUnits(300000);
        // Mark-up calculation unless a test sets another mode.
        gConfigEmpresa.TIPO_CALC_PERC = 0;
        // tramix is created on the scratch connection before dm, because the products module is
        // created from it.
        tramix.DataModuleCreate(banco.conn());
        // Two decimals for computed prices by default.
        tramix.PAFECF->gDecimais = 2;
        dm.DataModuleCreate(tramix);
    }

    // A new product with what the table requires, left in insert state.
    int novoProduto(double compra, double margem)
    {
        // Id 0 matches no product, so the data set is open and empty when append adds the new row.
        dm.Dados_Produto(0);
        dm.CdsProdutos.append();
        auto& p = dm.CdsProdutos;
        p.setField("DESCRICAO", "CAFE TORRADO 500G");
        p.setField("CODIGO_NCM", "09012100");
        p.setField("PRECO_COMPRA", compra);
        p.setField("MARGEM_LUCRO", margem);
        // The ID is assigned at append from the generator; the defaults test shows 199 becoming
        // 200.
        return p.integer("ID");
    }

    // A product written directly, as the back office would.
    void insereProduto(int id, const QString& ean = {}, double estoque = 0)
    {
        // Written with sincronizado 'S', no digest, purchase price 10 and sale price 15, so tests
        // can see a save change the flag and the digest, or leave the 15 alone.
        c().execute("insert into produtos (id, descricao, ean13, ativo, codigo_ncm, edita_desc_ped, bens_consumo, "
                    "prod_componente, preco_compra, preco_venda, estoque, sincronizado) values (:id, :d, :ean, 'T', "
                    "'09012100', 'N', 'N', 'N', 10, 15, :est, 'S')",
                    {{"id", id},
                     {"d", QStringLiteral("PRODUTO %1").arg(id)},
                     {"ean", ean.isEmpty() ? QVariant() : QVariant(ean)},
                     {"est", estoque}});
    }

    double precoGravado(int id) { return c().scalar("select preco_venda from produtos where id = :id", {{"id", id}}).toDouble(); }

    TDmTramix tramix;
    TDmProdutos dm;
};

// ------------------------------------------------------------ save rules

struct CasoPreco {
    int tipoCalculo;
    int decimais;
    double compra;
    double margem;
    double esperado;
};

TEST_F(ProdutosTest, SalePriceFromPurchasePriceAndMarginByTheCalculationSetting)
{
    // Mark-up: 10 × 1.30 = 13.00. Margin: 10 / (1 − 0.30) = 14.2857…, cut to 14.28, or to 14.285
    // with three decimals. 3.33 × 1.10 = 3.663, cut to 3.66. A zero purchase price gives 0, and a
    // zero margin gives the purchase price.
    const CasoPreco casos[] = {
        {0, 2, 10, 30, 13.00},   // mark-up
        {1, 2, 10, 30, 14.28},   // margin on the price: 14.2857... cut, not rounded
        {2, 2, 10, 30, 0.0},     // any other setting: no price
        {-1, 2, 10, 30, 0.0},
        {1, 3, 10, 30, 14.285},  // the terminal's decimals, not a fixed 2
        {0, 2, 3.33, 10, 3.66},  // 3.663 cut
        {0, 2, 0, 30, 0.0},      // no purchase price yet
        {1, 2, 10, 0, 10.0},
    };
    for (const CasoPreco& k : casos) {
        SCOPED_TRACE(testing::Message() << "TIPO_CALC_PERC " << k.tipoCalculo << ", " << k.decimais << " decimals, "
                                        << k.compra << " + " << k.margem << "%");
        gConfigEmpresa.TIPO_CALC_PERC = k.tipoCalculo;
        tramix.PAFECF->gDecimais = k.decimais;
        // A new product per case, so earlier cases' rows do not affect this one.
        const int id = novoProduto(k.compra, k.margem);
        ASSERT_TRUE(GravaDados(dm.CdsProdutos));
        EXPECT_DOUBLE_EQ(precoGravado(id), k.esperado);
        // A zero price is stored as 0, not as null.
        EXPECT_FALSE(c().scalar("select preco_venda from produtos where id = :id", {{"id", id}}).isNull());
        // The digest was computed after the price: the stored row checks.
        EXPECT_TRUE(VerificaMD5Registro(tramix, 2, id, 0));
    }
    // Valid inputs show no warning to the operator.
    EXPECT_TRUE(op.texts("warn").isEmpty());
}

TEST_F(ProdutosTest, ATypedSalePriceIsKept)
{
    const int id = novoProduto(10, 30);
    // A non-zero typed price is not recalculated; 10 + 30% would have given 13.
    dm.CdsProdutos.setField("PRECO_VENDA", 19.99);
    ASSERT_TRUE(GravaDados(dm.CdsProdutos));
    EXPECT_DOUBLE_EQ(precoGravado(id), 19.99);
}

TEST_F(ProdutosTest, AProductWithoutBarCodeIsFoundByItsCode)
{
    // The next generated id is 57. A product saved without a bar code gets its id zero-filled to
    // 13 digits.
    c().execute("set generator produtos_id to 56");
    const int id = novoProduto(10, 30);
    ASSERT_EQ(id, 57);
    ASSERT_TRUE(GravaDados(dm.CdsProdutos));
    EXPECT_EQ(c().scalar("select ean13 from produtos where id = 57").toString(), "0000000000057");
    // The string overload searches by bar code, so the generated code finds the product.
    EXPECT_TRUE(dm.Dados_Produto(QStringLiteral("0000000000057")));
    EXPECT_EQ(dm.CdsProdutos.integer("ID"), 57);

    // Blanks count as no bar code; a real one is kept.
    const std::pair<QString, QString> casos[] = {{"   ", "0000000000058"}, {"7891234567895", "7891234567895"}};
    // Blanks count as no bar code and get the id-based code (58). A real code is stored as typed.
    for (const auto& [dado, gravado] : casos) {
        const int outro = novoProduto(10, 30);
        dm.CdsProdutos.setField("EAN13", dado);
        ASSERT_TRUE(GravaDados(dm.CdsProdutos));
        EXPECT_EQ(c().scalar("select ean13 from produtos where id = :id", {{"id", outro}}).toString(), gravado);
    }
}

TEST_F(ProdutosTest, EverySaveMarksTheProductForSynchronisationAndRefreshesItsDigest)
{
    insereProduto(5, "7891234567895");
    // insereProduto writes no digest, so the check fails until the module saves.
    EXPECT_FALSE(VerificaMD5Registro(tramix, 2, 5, 0)) << "written without a digest";
    ASSERT_TRUE(dm.Dados_Produto(5));
    dm.CdsProdutos.edit();
    dm.CdsProdutos.setField("DESCRICAO", "CAFE ESPECIAL");
    ASSERT_TRUE(GravaDados(dm.CdsProdutos));
    // The row was inserted with 'S'; any save through the module sets 'N'.
    EXPECT_EQ(c().scalar("select sincronizado from produtos where id = 5").toString(), "N");
    // 32 characters, the length of an MD5 digest in hex.
    EXPECT_EQ(c().scalar("select char_length(md5registro) from produtos where id = 5").toInt(), 32);
    EXPECT_TRUE(VerificaMD5Registro(tramix, 2, 5, 0));
    // The stored digest passes the check with both second arguments, 2 and 3.
    EXPECT_TRUE(VerificaMD5Registro(tramix, 3, 5, 0));

    // Changing the description outside the module makes both checks fail, so the digest covers
    // that column.
    c().execute("update produtos set descricao = 'CAFE COMUM' where id = 5");
    EXPECT_FALSE(VerificaMD5Registro(tramix, 2, 5, 0));
    EXPECT_FALSE(VerificaMD5Registro(tramix, 3, 5, 0));
}

struct CasoRecusa {
    const char* caso;
    int tipoCalculo;
    double compra;
    double margem;
    const char* mensagem;
};

TEST_F(ProdutosTest, AnImpossiblePriceIsRefusedAndTheRowStaysPendingUntouched)
{
    // In margin mode the price is purchase / (1 − margin), so 100% divides by zero and 120% gives
    // a negative price. The overflow cases exceed the price limit the rules enforce; 1e300 × 1.3
    // is still a finite double.
    const CasoRecusa casos[] = {
        {"negative mark-up", 0, 10, -5, TDmProdutos::kMsgMargemNegativa},
        {"negative margin", 1, 10, -5, TDmProdutos::kMsgMargemNegativa},
        {"margin of 100%", 1, 10, 100, TDmProdutos::kMsgMargemCem},
        {"margin above 100%", 1, 10, 120, TDmProdutos::kMsgMargemCem},
        {"mark-up overflow", 0, 1e300, 30, TDmProdutos::kMsgPrecoForaDoLimite},
        {"margin overflow", 1, 1e15, 50, TDmProdutos::kMsgPrecoForaDoLimite},
    };
    insereProduto(5, "7891234567895");
    ASSERT_TRUE(dm.Dados_Produto(5));
    dm.CdsProdutos.edit();
    // A first save stores a valid digest. Later checks show that refused saves did not touch it.
    ASSERT_TRUE(GravaDados(dm.CdsProdutos)); // a valid digest to keep
    for (const CasoRecusa& k : casos) {
        SCOPED_TRACE(k.caso);
        // Cleared per case, so each case sees only its own warning.
        op.clear();
        gConfigEmpresa.TIPO_CALC_PERC = k.tipoCalculo;
        ASSERT_TRUE(dm.Dados_Produto(5));
        auto& p = dm.CdsProdutos;
        p.edit();
        // A zero price makes the rules compute it from the purchase price and margin.
        p.setField("PRECO_VENDA", 0.0);
        p.setField("PRECO_COMPRA", k.compra);
        p.setField("MARGEM_LUCRO", k.margem);
        // A refused save returns false, shows exactly one warning and shows no error.
        EXPECT_FALSE(GravaDados(p));
        EXPECT_EQ(op.texts("warn"), QStringList{QString::fromUtf8(k.mensagem)});
        EXPECT_TRUE(op.texts("error").isEmpty());
        // Still being edited, with what the operator typed.
        EXPECT_EQ(p.state(), db::DataSet::State::Edit);
        EXPECT_DOUBLE_EQ(p.real("PRECO_VENDA"), 0.0);
        EXPECT_DOUBLE_EQ(p.real("MARGEM_LUCRO"), k.margem);
        // Nothing reached the database.
        EXPECT_DOUBLE_EQ(precoGravado(5), 15.0);
        EXPECT_TRUE(VerificaMD5Registro(tramix, 2, 5, 0));
        // Cancelled before the next case reloads the product.
        p.cancel();
    }

    // Corrected, the pending row saves.
    gConfigEmpresa.TIPO_CALC_PERC = 1;
    ASSERT_TRUE(dm.Dados_Produto(5));
    dm.CdsProdutos.edit();
    dm.CdsProdutos.setField("PRECO_VENDA", 0.0);
    dm.CdsProdutos.setField("MARGEM_LUCRO", 100.0);
    // The 100% margin is refused again. The same pending row then saves once the margin is 30: 10
    // / 0.7 = 14.2857…, cut to 14.28.
    EXPECT_FALSE(GravaDados(dm.CdsProdutos));
    dm.CdsProdutos.setField("MARGEM_LUCRO", 30.0);
    EXPECT_TRUE(GravaDados(dm.CdsProdutos));
    EXPECT_DOUBLE_EQ(precoGravado(5), 14.28);
}

// ------------------------------------------------------- new-record defaults

TEST_F(ProdutosTest, ANewProductStartsFromTheDefaults)
{
    gConfigEmpresa.MARGEM_LUCRO = Percentual::fromUnits(355000);
    // The next generated id is 200.
    c().execute("set generator produtos_id to 199");
    dm.Dados_Produto(0);
    dm.CdsProdutos.append();
    const auto& p = dm.CdsProdutos;
    EXPECT_EQ(p.integer("ID"), 200);
    EXPECT_DOUBLE_EQ(p.real("MARGEM_LUCRO"), 35.5);
    const std::pair<const char*, QVariant> esperados[] = {
        {"ATIVO", "T"},          {"CONTROLAR_ESTOQUE", "S"}, {"PERC_DESC", 0.0},  {"PERC_COM", 0.0},
        {"PRECO_COMPRA", 0.0},   {"PRECO_VENDA", 0.0},       {"ESTOQUE", 0.0},    {"ALIQUOTA_ICMS", 0.0},
        {"ALIQUOTA_IPI", 0.0},   {"QUANT_CAIXA", 1.0},       {"TIPOPROD", 0},     {"TIPO_PRODUTO", 0},
        {"IPPT", "T"},           {"IAT", "T"},               {"EDITA_DESC_PED", "N"}, {"EXCECAO_NCM", 0},
        {"BENS_CONSUMO", "N"},   {"PROD_COMPONENTE", "N"},   {"FRACIONADO", "N"}, {"PESAVEL", "N"},
        {"COMBUSTIVEL", "N"},
    };
    // Each default is set (not null) and equals the expected value when both are compared as text.
    for (const auto& [campo, valor] : esperados) {
        EXPECT_FALSE(p.isNull(campo)) << campo;
        EXPECT_EQ(p.field(campo).toString(), valor.toString()) << campo;
    }
}

TEST_F(ProdutosTest, RowsHungOnAProductOrGroupStartFromIt)
{
    insereProduto(5);
    ASSERT_TRUE(dm.Dados_Produto(5));

    // A composite row appended for product 5 takes 5 as its ID.
    dm.Dados_ProdComposto(5);
    dm.CdsProdutoComposto.append();
    EXPECT_EQ(dm.CdsProdutoComposto.integer("ID"), 5);
    dm.CdsProdutoComposto.cancel();

    // With no state filter, append fills IDPRODUTO, a new ID, ALIQUOTA and REDUCAO_BASE, so only
    // UF is needed to save.
    dm.Dados_Produto_Aliquota(5, {});
    dm.CdsProduto_Aliquota.append();
    EXPECT_EQ(dm.CdsProduto_Aliquota.integer("IDPRODUTO"), 5);
    EXPECT_GT(dm.CdsProduto_Aliquota.integer("ID"), 0);
    EXPECT_FALSE(dm.CdsProduto_Aliquota.isNull("ALIQUOTA"));
    EXPECT_FALSE(dm.CdsProduto_Aliquota.isNull("REDUCAO_BASE"));
    dm.CdsProduto_Aliquota.setField("UF", "SP");
    ASSERT_TRUE(GravaDados(dm.CdsProduto_Aliquota));

    // A stock row needs only its product to be saved.
    IDEmpresaAtual = 3;
    dm.Dados_Estoque(5, 3);
    dm.CdsEstoque.append();
    dm.CdsEstoque.setField("IDPRODUTO", 5);
    ASSERT_TRUE(GravaDados(dm.CdsEstoque));
    EXPECT_EQ(c().scalar("select idempresa from estoque where idproduto = 5").toInt(), 3);

    // Sizes are numbered one above the highest.
    c().execute("insert into produto_tamanho (id, numero) values (100, 38)");
    dm.Dados_ProdTamanho();
    dm.CdsProdTamanho.append();
    EXPECT_EQ(dm.CdsProdTamanho.integer("NUMERO"), 39);
    ASSERT_TRUE(GravaDados(dm.CdsProdTamanho));
    dm.CdsProdTamanho.append();
    EXPECT_EQ(dm.CdsProdTamanho.integer("NUMERO"), 40);
    dm.CdsProdTamanho.cancel();

    dm.Dados_NCM();
    dm.CdsNCM.append();
    EXPECT_EQ(dm.CdsNCM.field("EXCECAO"), QVariant(0));
    dm.CdsNCM.cancel();

    // The only group is 7, so it stays current after the group append is cancelled, and the
    // subgroup append takes its id.
    c().execute("insert into grupo (id, descricao, ativo, ativo_venda) values (7, 'BEBIDAS', 'T', 'T')");
    dm.Dados_Grupo();
    dm.CdsGrupo.append();
    EXPECT_EQ(dm.CdsGrupo.text("ATIVO"), "T");
    EXPECT_EQ(dm.CdsGrupo.text("ATIVO_VENDA"), "T");
    dm.CdsGrupo.cancel();
    dm.CdsSubGrupo.append();
    EXPECT_EQ(dm.CdsSubGrupo.integer("IDGRUPO"), 7);
    EXPECT_EQ(dm.CdsSubGrupo.text("ATIVO"), "T");
    dm.CdsSubGrupo.setField("DESCRICAO", "REFRIGERANTES");
    EXPECT_TRUE(GravaDados(dm.CdsSubGrupo));
}

TEST_F(ProdutosTest, ASupplierRowTakesTheNameOfItsSupplier)
{
    // One 'F' contact, one 'A' contact and one 'C' contact. The list holds the first two and
    // leaves out the 'C' contact.
    c().execute("insert into contato (id, nome, tipo_contato, ativo) values (10, 'DISTRIBUIDORA A', 'F', 'T')");
    c().execute("insert into contato (id, nome, tipo_contato, ativo) values (11, 'ATACADO B', 'A', 'T')");
    c().execute("insert into contato (id, nome, tipo_contato, ativo) values (12, 'CLIENTE C', 'C', 'T')");
    insereProduto(5);
    ASSERT_TRUE(dm.Dados_Produto(5));
    ASSERT_TRUE(dm.Dados_ListaFornecedores());
    EXPECT_EQ(dm.CdsListaFornecedores.recordCount(), 2) << "suppliers and contacts that are both";
    // Leaves the supplier list on 11, the supplier the first row is saved with.
    ASSERT_TRUE(dm.CdsListaFornecedores.locate("ID", 11));

    dm.Dados_ProdFornecedor(5);
    dm.CdsProdutoFornecedor.append();
    EXPECT_EQ(dm.CdsProdutoFornecedor.integer("IDPRODUTO"), 5);
    dm.CdsProdutoFornecedor.setField("IDFORNECEDOR", 11);
    ASSERT_TRUE(GravaDados(dm.CdsProdutoFornecedor));

    // The list left on another supplier: the row's own supplier names it.
    dm.CdsProdutoFornecedor.append();
    // The list is still on 11, yet this row is saved with supplier 10, so its name must come from
    // the row's own IDFORNECEDOR.
    dm.CdsProdutoFornecedor.setField("IDFORNECEDOR", 10);
    ASSERT_TRUE(GravaDados(dm.CdsProdutoFornecedor));

    const auto nomes = c().query("select idfornecedor, nome_fornecedor from produto_fornecedor where idproduto = 5 "
                                 "order by idfornecedor");
    ASSERT_EQ(nomes.size(), 2u);
    EXPECT_EQ(nomes[0].text("NOME_FORNECEDOR"), "DISTRIBUIDORA A");
    // Ordered by supplier id: 10, then 11.
    EXPECT_EQ(nomes[1].text("NOME_FORNECEDOR"), "ATACADO B");
}

// ------------------------------------------------------------------ loaders

TEST_F(ProdutosTest, LoadersFindWhatTheyAreAskedFor)
{
    insereProduto(5, "7891234567895");
    EXPECT_TRUE(dm.Dados_Produto(QStringLiteral("7891234567895")));
    EXPECT_EQ(dm.CdsProdutos.integer("ID"), 5);
    EXPECT_FALSE(dm.Dados_Produto(QStringLiteral("7891234567896")));
    EXPECT_TRUE(dm.Dados_Produto(5));
    EXPECT_FALSE(dm.Dados_Produto(6));
    // A typed code longer than any bar code finds nothing (no database error).
    EXPECT_FALSE(dm.Dados_Produto(QStringLiteral("78912345678950001")));
    EXPECT_TRUE(dm.CdsProdutos.isOpen());

    c().execute("insert into produto_aliquota (id, idproduto, uf, aliquota) values (1, 5, 'SP', 18)");
    c().execute("insert into produto_aliquota (id, idproduto, uf, aliquota) values (2, 5, 'RJ', 20)");
    c().execute("insert into produto_aliquota (id, idproduto, uf, aliquota) values (3, 6, 'SP', 12)");
    // The state filter keeps one of product 5's two rates; an empty state returns both. The row of
    // product 6 never appears.
    EXPECT_TRUE(dm.Dados_Produto_Aliquota(5, "RJ"));
    EXPECT_EQ(dm.CdsProduto_Aliquota.recordCount(), 1);
    EXPECT_DOUBLE_EQ(dm.CdsProduto_Aliquota.real("ALIQUOTA"), 20.0);
    EXPECT_TRUE(dm.Dados_Produto_Aliquota(5, ""));
    EXPECT_EQ(dm.CdsProduto_Aliquota.recordCount(), 2);
    // A state is a value, never SQL text.
    EXPECT_FALSE(dm.Dados_Produto_Aliquota(5, "S'"));

    c().execute("insert into tab_cest (cest, ncm, descricao) values ('0300100', '22021000', 'Agua')");
    c().execute("insert into tab_cest (cest, ncm, descricao) values ('0300200', '22029000', 'Outras bebidas')");
    c().execute("insert into tab_cest (cest, ncm, descricao) values ('1700100', '17049010', 'Chocolate')");
    // Matches by the leading digits of the NCM: "2202" finds two codes, the full code finds one,
    // nine digits find none, and an empty filter finds all three.
    EXPECT_TRUE(dm.Dados_Cest("2202"));
    EXPECT_EQ(dm.CdsCest.recordCount(), 2);
    EXPECT_TRUE(dm.Dados_Cest("22021000"));
    EXPECT_EQ(dm.CdsCest.recordCount(), 1);
    EXPECT_FALSE(dm.Dados_Cest("220210001"));
    EXPECT_TRUE(dm.Dados_Cest(""));
    EXPECT_EQ(dm.CdsCest.recordCount(), 3);

    // The ncm table is still empty here.
    EXPECT_FALSE(dm.TabelaNCMPreenchida());
    EXPECT_FALSE(dm.Dados_NCM());
    c().execute("insert into ncm (codigo, excecao, descricao) values ('22021000', 0, 'Aguas')");
    c().execute("insert into ncm (codigo, excecao, descricao) values ('22021000', 1, 'Aguas ex 01')");
    // The start-up's check asks the database and leaves the data set alone
    // (still the empty result loaded above).
    EXPECT_TRUE(dm.TabelaNCMPreenchida());
    EXPECT_EQ(dm.CdsNCM.recordCount(), 0);
    EXPECT_TRUE(dm.Dados_NCM());
    // Code plus exception selects one row; exception 2 does not exist.
    EXPECT_TRUE(dm.Dados_NCM("22021000", 1));
    EXPECT_EQ(dm.CdsNCM.text("DESCRICAO"), "Aguas ex 01");
    EXPECT_FALSE(dm.Dados_NCM("22021000", 2));
}

TEST_F(ProdutosTest, TheCurrentProductBringsItsStockInTheCurrentCompany)
{
    insereProduto(1);
    insereProduto(2);
    // Product 1 has 5 in company 1 and 9 in company 2; product 2 has 7 in company 1.
    c().execute("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) values (1, 1, 1, 5, 0)");
    c().execute("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) values (2, 2, 1, 9, 0)");
    c().execute("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) values (3, 1, 2, 7, 0)");

    ASSERT_TRUE(dm.Dados_Produto(1));
    // The current company is 1, so product 1 brings only its row with 5.
    ASSERT_EQ(dm.CdsEstoque.recordCount(), 1);
    EXPECT_DOUBLE_EQ(dm.CdsEstoque.real("QUANTIDADE"), 5.0);
    IDEmpresaAtual = 2;
    ASSERT_TRUE(dm.Dados_Produto(1));
    EXPECT_DOUBLE_EQ(dm.CdsEstoque.real("QUANTIDADE"), 9.0);

    // Moving along a list of products moves the stock row with it.
    IDEmpresaAtual = 1;
    // The data set is opened directly, not through Dados_Produto. The stock row still follows the
    // cursor through next and prior.
    dm.CdsProdutos.open("select * from produtos order by id");
    EXPECT_DOUBLE_EQ(dm.CdsEstoque.real("QUANTIDADE"), 5.0);
    dm.CdsProdutos.next();
    EXPECT_DOUBLE_EQ(dm.CdsEstoque.real("QUANTIDADE"), 7.0);
    dm.CdsProdutos.prior();
    EXPECT_DOUBLE_EQ(dm.CdsEstoque.real("QUANTIDADE"), 5.0);
    // For a missing product the stock set stays open and empty, rather than keeping product 1's
    // row.
    ASSERT_FALSE(dm.Dados_Produto(99));
    EXPECT_TRUE(dm.CdsEstoque.isOpen());
    EXPECT_EQ(dm.CdsEstoque.recordCount(), 0);
}

TEST_F(ProdutosTest, TheCurrentGroupBringsItsSubgroups)
{
    c().execute("insert into grupo (id, descricao, ativo, ativo_venda) values (1, 'MERCEARIA', 'T', 'T')");
    c().execute("insert into grupo (id, descricao, ativo, ativo_venda) values (2, 'BEBIDAS', 'T', 'T')");
    c().execute("insert into subgrupo (id, idgrupo, descricao, ativo) values (10, 1, 'GRAOS', 'T')");
    c().execute("insert into subgrupo (id, idgrupo, descricao, ativo) values (11, 1, 'MASSAS', 'T')");
    c().execute("insert into subgrupo (id, idgrupo, descricao, ativo) values (20, 2, 'SUCOS', 'T')");
    // Groups are ordered by description, so BEBIDAS (group 2, one subgroup) comes before MERCEARIA
    // (group 1, two subgroups).
    ASSERT_TRUE(dm.Dados_Grupo());
    EXPECT_EQ(dm.CdsGrupo.text("DESCRICAO"), "BEBIDAS") << "by description";
    ASSERT_EQ(dm.CdsSubGrupo.recordCount(), 1);
    EXPECT_EQ(dm.CdsSubGrupo.text("DESCRICAO"), "SUCOS");
    dm.CdsGrupo.next();
    EXPECT_EQ(dm.CdsSubGrupo.recordCount(), 2);
    // Appending takes IDGRUPO from the current group, 1, after next.
    dm.CdsSubGrupo.append();
    EXPECT_EQ(dm.CdsSubGrupo.integer("IDGRUPO"), 1);
}

TEST_F(ProdutosTest, SecondProductListWithOnlyTheProductsSoldInThePeriod)
{
    for (int id : {1, 2, 3, 4}) {
        insereProduto(id);
    }
    struct Venda {
        int id;
        int empresa;
        const char* confirmada;
        QDateTime entrega;
        std::vector<int> produtos;
    };
    // Only confirmed sales of company 1 with delivery from 1 to 31 March count. Sales 3, 4 and 5
    // each fail one of those conditions.
    const Venda vendas[] = {
        {1, 1, "S", QDateTime(QDate(2026, 3, 10), QTime(0, 0)), {1, 1, 2}},
        {2, 1, "S", QDateTime(QDate(2026, 3, 31), QTime(0, 0)), {4}}, // the last day counts
        {3, 1, "N", QDateTime(QDate(2026, 3, 10), QTime(0, 0)), {3}}, // not confirmed
        {4, 2, "S", QDateTime(QDate(2026, 3, 10), QTime(0, 0)), {3}}, // another company
        {5, 1, "S", QDateTime(QDate(2026, 4, 1), QTime(0, 0)), {3}},  // after the period
    };
    int item = 0;
    for (const Venda& v : vendas) {
        c().execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, confirmada, "
                    "data_entrega) values (:id, 1, 1, 1, :e, :c, :d)",
                    {{"id", v.id}, {"e", v.empresa}, {"c", v.confirmada}, {"d", v.entrega}});
        for (int p : v.produtos) {
            c().execute("insert into pedido_itens (id, idpedido, idproduto) values (:i, :p, :prod)",
                        {{"i", ++item}, {"p", v.id}, {"prod", p}});
        }
    }
    // Product 1 appears twice because sale 1 has two item lines for it; product 3 never qualifies.
    ASSERT_TRUE(dm.Dados_Produto2(true, QDate(2026, 3, 1), QDate(2026, 3, 31)));
    QList<int> ids;
    for (dm.CdsProdutos2.first(); !dm.CdsProdutos2.eof(); dm.CdsProdutos2.next()) {
        ids << dm.CdsProdutos2.integer("ID");
    }
    // Sorted, because the row order is not what is checked.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{1, 1, 2, 4})) << "one row per item line";
    // The rows are whole product rows: their digest can be checked.
    EXPECT_EQ(int(dm.CdsProdutos2.columns().size()), c().query("select * from produtos").front().size());

    // Without the period filter every product appears once: 4 rows.
    ASSERT_TRUE(dm.Dados_Produto2(false, {}, {}));
    EXPECT_EQ(dm.CdsProdutos2.recordCount(), 4);
}

// -------------------------------------------------------------------- stock

TEST_F(ProdutosTest, StockMovementsTakeTheSignOfTheirKind)
{
    insereProduto(5);
    IDEmpresaAtual = 3;
    // Kind 0 negates the quantity, so 2.5 becomes −2.5 and −1 becomes 1. Kinds 1 and 2 keep it as
    // given.
    const std::tuple<int, double, double> casos[] = {{0, 2.5, -2.5}, {1, 2.5, 2.5}, {2, 0.75, 0.75}, {0, -1, 1}};
    for (const auto& [tipo, quantidade, gravada] : casos) {
        SCOPED_TRACE(testing::Message() << "kind " << tipo << ", " << quantidade);
        ASSERT_TRUE(dm.Grava_TabMovEst(tipo, 5, Quantidade::fromDouble(quantidade)));
        // Reads the movement just written, the one with the highest id.
        const auto r = c().query("select * from movimento_est where id = (select max(id) from movimento_est)");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_DOUBLE_EQ(r[0].real("QUANTIDADE"), gravada);
        EXPECT_EQ(r[0].integer("IDPRODUTO"), 5);
        EXPECT_EQ(r[0].integer("IDEMPRESA"), 3);
        // The date and time come from the fixture's clock, not from the wall clock.
        EXPECT_EQ(r[0].value("DATA").toDateTime(), QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
        EXPECT_EQ(r[0].value("HORA").toDateTime().time(), QTime(10, 20, 30));
    }
    EXPECT_EQ(c().scalar("select count(*) from movimento_est").toInt(), 4);
    // The module's movement set holds all four movements.
    EXPECT_EQ(dm.CdsMovimentoEst.recordCount(), 4);
}

TEST_F(ProdutosTest, TheDaysStockSnapshotIsTakenForTheCurrentCompanyOnly)
{
    insereProduto(5);
    // Only the row of company 1, the current one, gets the snapshot: 12.5 with its date and time.
    // Company 2's row keeps 0 and null.
    c().execute("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) values (1, 1, 5, 12.5, 0)");
    c().execute("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) values (2, 2, 5, 9, 0)");
    dm.Grava_EstoqueDia(5);
    const auto r = c().query("select idempresa, estoque_dia, data_estoque, hora_estoque from estoque order by idempresa");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_DOUBLE_EQ(r[0].real("ESTOQUE_DIA"), 12.5);
    EXPECT_FALSE(r[0].isNull("DATA_ESTOQUE"));
    EXPECT_FALSE(r[0].isNull("HORA_ESTOQUE"));
    EXPECT_DOUBLE_EQ(r[1].real("ESTOQUE_DIA"), 0.0);
    EXPECT_TRUE(r[1].isNull("DATA_ESTOQUE"));
}

// -------------------------------------------------------------------- clone

class ClonarProdutoTest : public ProdutosTest {
protected:
    // Product 5 has a bar code, a DUN, an image, colour 1, size 1, a reference, a CST and two
    // rates. Colours 1 and 3 and sizes 1 and 4 exist. The generators are set so the clone gets id
    // 41.
    void SetUp() override
    {
        ProdutosTest::SetUp();
        insereProduto(5, "7891234567895", 12);
        c().execute("update produtos set dun14 = '17891234567892', path_imagem = 'imagens/cafe.jpg', id_cor = 1, "
                    "id_tamanho = 1, referencia = 'REF-9', cst_interno = '060' where id = 5");
        c().execute("insert into produto_cores (id, nome) values (1, 'PRETO')");
        c().execute("insert into produto_cores (id, nome) values (3, 'AZUL')");
        c().execute("insert into produto_tamanho (id, numero) values (1, 38)");
        c().execute("insert into produto_tamanho (id, numero) values (4, 40)");
        c().execute("insert into produto_aliquota (id, idproduto, uf, cst, aliquota) values (1, 5, 'SP', '000', 18)");
        c().execute("insert into produto_aliquota (id, idproduto, uf, cst, aliquota) values (2, 5, 'RJ', '000', 20)");
        c().execute("set generator produtos_id to 40");
        c().execute("set generator produto_aliquota_id to 2");
    }
    // Calls the procedure directly and returns its single result as an int.
    int clona(int id, int cor, int tamanho)
    {
        return c()
            .scalar("select * from proc_clonar_produto (:pID,:pIDCor,:pIDTamanho)",
                    {{"pID", id}, {"pIDCor", cor}, {"pIDTamanho", tamanho}})
            .toInt();
    }
};

TEST_F(ClonarProdutoTest, TheCloneCarriesTheColourAndSizeUnderANewCode)
{
    ASSERT_EQ(clona(5, 3, 4), 41);
    const db::Row n = c().query("select * from produtos where id = 41").at(0);
    EXPECT_EQ(n.integer("ID_COR"), 3);
    EXPECT_EQ(n.integer("ID_TAMANHO"), 4);
    // The clone gets a bar code built from its new id. DUN14 and the image are cleared, stock
    // starts at zero and it is marked unsynchronised. Description, reference, CST and price are
    // copied.
    EXPECT_EQ(n.text("EAN13"), "0000000000041");
    EXPECT_TRUE(n.isNull("DUN14"));
    EXPECT_TRUE(n.isNull("PATH_IMAGEM"));
    EXPECT_DOUBLE_EQ(n.real("ESTOQUE"), 0.0);
    EXPECT_EQ(n.text("SINCRONIZADO"), "N");
    EXPECT_EQ(n.text("DESCRICAO"), "PRODUTO 5");
    EXPECT_EQ(n.text("REFERENCIA"), "REF-9");
    EXPECT_EQ(n.text("CST_INTERNO"), "060");
    EXPECT_DOUBLE_EQ(n.real("PRECO_VENDA"), 15.0);
    // Both rates are copied; ordered by state, RJ comes before SP with its 18.
    const auto aliquotas = c().query("select uf, aliquota from produto_aliquota where idproduto = 41 order by uf");
    ASSERT_EQ(aliquotas.size(), 2u);
    EXPECT_EQ(aliquotas[0].text("UF"), "RJ");
    EXPECT_DOUBLE_EQ(aliquotas[1].real("ALIQUOTA"), 18.0);
    // The original is untouched.
    const db::Row o = c().query("select * from produtos where id = 5").at(0);
    EXPECT_EQ(o.text("EAN13"), "7891234567895");
    EXPECT_EQ(o.integer("ID_COR"), 1);
    EXPECT_DOUBLE_EQ(o.real("ESTOQUE"), 12.0);
    EXPECT_EQ(c().scalar("select count(*) from produto_aliquota where idproduto = 5").toInt(), 2);
}

TEST_F(ClonarProdutoTest, AnUnknownProductColourOrSizeClonesNothing)
{
    // Each case has exactly one unknown id: product, colour or size.
    const std::tuple<int, int, int> casos[] = {{99, 3, 4}, {5, 99, 4}, {5, 3, 99}};
    for (const auto& [produto, cor, tamanho] : casos) {
        EXPECT_LE(clona(produto, cor, tamanho), 0) << produto << "/" << cor << "/" << tamanho;
    }
    EXPECT_EQ(c().scalar("select count(*) from produtos").toInt(), 1);
    // The generator is still 40, so the checks run before an id is drawn.
    EXPECT_EQ(c().scalar("select gen_id(produtos_id, 0) from rdb$database").toInt(), 40) << "no code spent";
    // The module reports the failure as 0.
    EXPECT_EQ(dm.ClonarProduto(99, 3, 4), 0);
}

TEST_F(ClonarProdutoTest, TheModuleLoadsTheCloneAndStoresItsDigest)
{
    // The module loads the clone into CdsProdutos in Browse state and stores its digest.
    const int novo = dm.ClonarProduto(5, 3, 4);
    ASSERT_EQ(novo, 41);
    EXPECT_EQ(dm.CdsProdutos.integer("ID"), 41);
    EXPECT_EQ(dm.CdsProdutos.state(), db::DataSet::State::Browse);
    EXPECT_TRUE(VerificaMD5Registro(tramix, 2, 41, 0));
}

} // namespace

namespace {

TEST_F(ClonarProdutoTest, ACloneThatCannotBeSavedWithItsDigestIsTakenBack)
{
    // The save rules refuse a price that would come from a negative margin.
    c().execute("update produtos set preco_venda = 0, margem_lucro = -10 where id = 5");
    // Mark-up mode with a zero price and a −10 margin makes the clone's save refused with the
    // negative-margin warning.
    gConfigEmpresa.TIPO_CALC_PERC = 0;
    // The clone and its copied rates are removed again: one product and two rates remain.
    EXPECT_EQ(dm.ClonarProduto(5, 3, 4), 0);
    EXPECT_EQ(c().scalar("select count(*) from produtos").toInt(), 1);
    EXPECT_EQ(c().scalar("select count(*) from produto_aliquota").toInt(), 2);
    // One warning, from the refused save.
    EXPECT_EQ(op.texts("warn").size(), 1);
}

} // namespace
