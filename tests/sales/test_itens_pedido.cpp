// A sale's item lines: the save rule's refusals and tax computation, the
// current product put into the sale (with and without a fuel dispensing)
// and the product checks before a sale, on a real database.

#include "Recusas.h"
#include "LojaTeste.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Rotinas.h"
#include "common/Terminal.h"
#include "registration/DmProdutos.h"
#include "sales/Abastecimento.h"
#include "sales/ConfigEmpresa.h"
#include "sales/DmTramix.h"
#include "sales/InsereItem.h"
#include "sales/RegistroMD5.h"
#include "sales/RegraItemPedido.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace pdv;

namespace {

// Builds Money from cents: the units of Money::fromUnits are ten-thousandths, so R(599) is 5,99
// and R(11980) is 119,80, matching the raw fromUnits figures used further down.
Money R(qint64 centavos) { return Money::fromUnits(centavos * 100); }
Quantidade Q(double q) { return Quantidade::fromDouble(q); }

// The product columns the item rule reads.
struct Produto {
    // Each default is a product the item rule accepts as it stands; cases change only the columns
    // they exercise.
    int id = 1;
    QString descricao = QStringLiteral("PRODUTO");
    QString ean = QStringLiteral("7891000100103");
    double compra = 0;
    double venda = 10;
    double estoque = 100;
    // Three decimals on purpose, so a test can show the stored margin cut to 25,55.
    double margem = 25.555;
    // A QVariant so a case can store a null classification, which VerificaDadosProduto reports
    // separately.
    QVariant tributacao = 2;
    double aliquotaIcms = 18;
    double reducao = 0;
    double mva = 0;
    QString cst = QStringLiteral("000");
    QString csosn = QStringLiteral("102");
    QString cfop = QStringLiteral("5102");
    QString cstPis = QStringLiteral("01");
    double pis = 0;
    QString cstCofins = QStringLiteral("01");
    double cofins = 0;
    double ipi = 0;
};

// What a line is posted with.
struct Linha {
    int produto = 1;
    double valor = 10;
    double quantidade = 1;
    double desconto = 0;
    double acrescimo = 0;
};

// Each test runs on the real database from LojaTeste, with the sales data module and the product
// module opened on its connection.
class ItensTest : public test::LojaTeste {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so the connection exists before either data module is created.
        LojaTeste::SetUp();
        dm.DataModuleCreate(banco.conn());
        // Two terminal decimals: InsereItemCupom cuts price, discount and surcharge to this
        // (10,019 is stored as 10,01).
        dm.PAFECF->gDecimais = 2;
        // Created after dm because the product module is built over it.
        produtos.DataModuleCreate(dm);
    }

    // Writes one product row with the fixed flags the rule needs (active, no description editing,
    // not a component); every other column comes from the Produto, and a null tributacao QVariant
    // stores a null.
    void insere(const Produto& p)
    {
        c().execute("insert into produtos (id, descricao, ean13, ativo, codigo_ncm, edita_desc_ped, bens_consumo, "
                    "prod_componente, preco_compra, preco_venda, estoque, margem_lucro, tributacao, aliquota_icms, "
                    "reducao_base, mva, cst_interno, csosn_interno, cfop_interno, cst_pis, aliquota_pis, cst_cofins, "
                    "aliquota_cofins, aliquota_ipi) values (:id, :d, :ean, 'T', '09012100', 'N', 'N', 'N', :compra, "
                    ":venda, :est, :margem, :trib, :icms, :red, :mva, :cst, :csosn, :cfop, :cstpis, :pis, :cstcofins, "
                    ":cofins, :ipi)",
                    {{"id", p.id},         {"d", p.descricao},     {"ean", p.ean},       {"compra", p.compra},
                     {"venda", p.venda},   {"est", p.estoque},     {"margem", p.margem}, {"trib", p.tributacao},
                     {"icms", p.aliquotaIcms}, {"red", p.reducao}, {"mva", p.mva},       {"cst", p.cst},
                     {"csosn", p.csosn},   {"cfop", p.cfop},       {"cstpis", p.cstPis}, {"pis", p.pis},
                     {"cstcofins", p.cstCofins}, {"cofins", p.cofins}, {"ipi", p.ipi}});
    }

    // A saved sale header, left current in CdsPedidos with its items open.
    int novaVenda(const std::function<void(db::DataSet&)>& ajusta = {})
    {
        // The new header's ID is read right after append, so it is assigned on append and can be
        // used to reopen the sale once saved.
        dm.Dados_Pedido(0, 0);
        dm.CdsPedidos.append();
        const int id = dm.CdsPedidos.integer("ID");
        dm.CdsPedidos.setField("TIPO_PEDIDO", 0);
        dm.CdsPedidos.setField("MODELO", "59");
        // Runs before the save, so the model, state and counters it sets are what the item rule
        // later sees on the header.
        if (ajusta) {
            ajusta(dm.CdsPedidos);
        }
        // EXPECT rather than ASSERT because the helper returns a value; on a failed save the
        // reopen below finds no header.
        EXPECT_TRUE(GravaDados(dm.CdsPedidos));
        // Reopening by id makes the saved header current and opens its items, so posta appends
        // lines to this sale.
        dm.Dados_Pedido(id, 0);
        dm.Dados_PedidoItens(id);
        return id;
    }

    // Appends and posts a line; the refusal of the rule, if any (the line is
    // then still in insert state).
    std::optional<db::Abort> posta(const Linha& l, const std::function<void(db::DataSet&)>& ajusta = {})
    {
        // Linha{} posts product 1 at 10,00 times 1, so posta({}) is an ordinary accepted line.
        auto& i = dm.CdsPedidoItens;
        i.append();
        i.setField("IDPRODUTO", l.produto);
        i.setField("VALOR", l.valor);
        i.setField("QUANTIDADE", l.quantidade);
        i.setField("DESCONTO", l.desconto);
        i.setField("ACRESCIMO", l.acrescimo);
        // Runs after the standard fields are set and before post, so it can override them or set
        // VALOR_REAL, CST, CFOP.
        if (ajusta) {
            ajusta(i);
        }
        // Only a db::Abort from post is caught as a refusal; an empty optional means the post went
        // through, though nothing is written to the table until GravaDados.
        return test::recusaDe<db::Abort>([&] { i.post(); });
    }

    db::Row itemGravado(int id)
    {
        // Reads the table rather than the dataset, so the assertions see what the save actually
        // stored.
        const auto rows = c().query("select * from pedido_itens where id = :id", {{"id", id}});
        EXPECT_EQ(rows.size(), 1u);
        // An empty Row instead of front() on an empty result, so a missing row fails the
        // expectation without crashing the loop.
        return rows.empty() ? db::Row() : rows.front();
    }

    TDmTramix dm;
    TDmProdutos produtos;
};

// ------------------------------------------------------------------ taxes

TEST_F(ItensTest, LineTotalsMarginAndTaxesAsStored)
{
    // basePis is checked against the PIS, COFINS and IPI bases alike, since all three cases expect
    // the same base.
    struct Caso {
        const char* nome;
        Produto produto;
        Linha linha;
        double valorTotal, margem, basePis, valorPis, valorCofins, valorIpi;
        double baseIcms, aliqIcms, valorIcms, baseSt, aliqSt, valorSt;
    };
    // Starts from the default Produto and applies one case's changes, keeping every other column
    // at its default.
    auto produto = [](auto ajusta) {
        Produto p;
        ajusta(p);
        return p;
    };
    // CST 060 with MVA 40: ST base 100 x 1,40 = 140 and 140 x 18 % = 25,20, with no own ICMS;
    // margin (100 - 70) / 100 = 30. CST 010 expects the same ST value plus own ICMS 18 on 100.
    // Discount and surcharge: 10 x 2 - 1,50 + 0,25 = 18,75, and 7 % is 1,3125, cut to 1,31.
    const Caso casos[] = {
        {"substitution only: CST 060",
         produto([](Produto& p) { p.cst = "060"; p.mva = 40; p.aliquotaIcms = 18; p.compra = 70; }),
         {1, 100, 1}, 100, 30, 100, 0, 0, 0, 0, 0, 0, 140, 18, 25.20},
        {"own ICMS and substitution: CST 010",
         produto([](Produto& p) { p.cst = "010"; p.mva = 40; p.aliquotaIcms = 18; }),
         {1, 100, 1}, 100, 100, 100, 0, 0, 0, 100, 18, 18, 140, 18, 25.20},
        // 10,00 x 66,67 % = 6,667, cut; 6,66 x 18 % = 1,1988, cut (not 1,20).
        {"reduced base, cut", produto([](Produto& p) { p.reducao = 33.33; p.pis = 1.65; }),
         {1, 10, 1}, 10, 100, 6.66, 0.10, 0, 0, 6.66, 18, 1.19, 0, 0, 0},
        // 3,99 x 0,333 = 1,32867 stored as it is; PIS 0,02192 -> 0,02,
        // COFINS 0,10097892 -> 0,10, IPI 0,132867 -> 0,13.
        {"unrounded total, cut taxes",
         produto([](Produto& p) { p.cst = "040"; p.pis = 1.65; p.cofins = 7.6; p.ipi = 10; p.compra = 2; }),
         {1, 3.99, 0.333}, 1.32867, 49.87, 1.32867, 0.02, 0.10, 0.13, 0, 0, 0, 0, 0, 0},
        {"discount and surcharge", produto([](Produto& p) { p.cst = "020"; p.aliquotaIcms = 7; }),
         {1, 10, 2, 1.5, 0.25}, 18.75, 100, 18.75, 0, 0, 0, 18.75, 7, 1.31, 0, 0, 0},
        // (3 - 2) / 3 = 33,333 % cut to 33,33.
        {"margin cut", produto([](Produto& p) { p.cst = "041"; p.compra = 2; }),
         {1, 3, 1}, 3, 33.33, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    // Products are deleted each round so id 1 is inserted again with this case's columns, and each
    // case gets a sale of its own.
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        c().execute("delete from produtos");
        insere(k.produto);
        const int venda = novaVenda();
        ASSERT_FALSE(posta(k.linha).has_value());
        // The ID is taken from the dataset before the save, while the posted line is still
        // current.
        const int id = dm.CdsPedidoItens.integer("ID");
        ASSERT_TRUE(GravaDados(dm.CdsPedidoItens));
        const db::Row r = itemGravado(id);
        EXPECT_EQ(r.real("VALOR_TOTAL"), k.valorTotal);
        EXPECT_EQ(r.real("MARGEM"), k.margem);
        EXPECT_EQ(r.real("BASE_PIS"), k.basePis);
        EXPECT_EQ(r.real("BASE_COFINS"), k.basePis);
        EXPECT_EQ(r.real("BASE_IPI"), k.basePis);
        EXPECT_EQ(r.real("VALOR_PIS"), k.valorPis);
        EXPECT_EQ(r.real("VALOR_COFINS"), k.valorCofins);
        EXPECT_EQ(r.real("VALOR_IPI"), k.valorIpi);
        EXPECT_EQ(r.real("BASE_ICMS"), k.baseIcms);
        EXPECT_EQ(r.real("ALIQ_ICMS"), k.aliqIcms);
        EXPECT_EQ(r.real("VALOR_ICMS"), k.valorIcms);
        EXPECT_EQ(r.real("BASE_ICMS_ST"), k.baseSt);
        EXPECT_EQ(r.real("ALIQ_ICMS_ST"), k.aliqSt);
        EXPECT_EQ(r.real("VALOR_ICMS_ST"), k.valorSt);
        // The line must carry the product's reduction, MVA, PIS rate and CST as stored, not only
        // the computed values.
        EXPECT_EQ(r.real("REDUCAO_BASE"), k.produto.reducao);
        EXPECT_EQ(r.real("MVA"), k.produto.mva);
        EXPECT_EQ(r.real("ALIQ_PIS"), k.produto.pis);
        EXPECT_EQ(r.text("CST"), k.produto.cst);
        EXPECT_EQ(r.text("CSOSN"), "102");
        EXPECT_EQ(r.text("CFOP"), "5102");
        EXPECT_EQ(r.text("CST_PIS"), "01");
        EXPECT_EQ(r.text("CST_COFINS"), "01");
        // The digest kept on the saved row must match its stored contents, so it is computed after
        // the tax values are set.
        EXPECT_TRUE(VerificaMD5Registro(dm, 1, venda, id));
    }
}

TEST_F(ItensTest, MarginFromTheProductWhenTheRealValueIsThePrice)
{
    insere(Produto{});
    novaVenda();
    // With VALOR_REAL equal to the price the margin comes from the product column, not from cost:
    // cost 0 would otherwise give 100.
    ASSERT_FALSE(posta({1, 10, 1}, [](db::DataSet& i) { i.setField("VALOR_REAL", 10); }).has_value());
    EXPECT_EQ(dm.CdsPedidoItens.real("MARGEM"), 25.55) << "25,555 cut";
}

TEST_F(ItensTest, CodesTypedOnTheLineAreKept)
{
    insere(Produto{});
    novaVenda();
    // CST and CFOP typed on the line before post must survive the rule, which fills only the empty
    // CSOSN from the product.
    ASSERT_FALSE(posta({}, [](db::DataSet& i) {
                     i.setField("CST", "090");
                     i.setField("CFOP", "5405");
                 }).has_value());
    EXPECT_EQ(dm.CdsPedidoItens.text("CST"), "090");
    EXPECT_EQ(dm.CdsPedidoItens.text("CFOP"), "5405");
    EXPECT_EQ(dm.CdsPedidoItens.text("CSOSN"), "102") << "the empty one from the product";
    // The ICMS follows the product's code, not the one typed on the line.
    EXPECT_EQ(dm.CdsPedidoItens.real("VALOR_ICMS"), 1.80);
}

// The model "55 " has a trailing space and still goes down the per-state path, as the refusal
// below shows.
TEST_F(ItensTest, ModelFiftyFiveTakesTheDeliveryStatesRow)
{
    Produto p;
    p.cst = "060";
    p.mva = 50;
    insere(p);
    const int venda = novaVenda([](db::DataSet& v) {
        v.setField("MODELO", "55 ");
        v.setField("UF_END_ENTREGA", "SP");
    });

    // No row for the state (another state's row does not count).
    InsereAliquotaProduto(1, "RJ", "000", "6102", Percentual::fromUnits(120000), Percentual(), "101");
    auto recusa = posta({1, 100, 1});
    ASSERT_TRUE(recusa.has_value());
    EXPECT_EQ(recusa->texto(), "É necessário cadastrar a aliquota do produto para o estado do cliente!!!");
    // A null PIS base shows the refusal happens before any tax is computed.
    EXPECT_TRUE(dm.CdsPedidoItens.isNull("BASE_PIS")) << "nothing computed";
    // The refused line is still in insert state and must be cancelled before the next append.
    dm.CdsPedidoItens.cancel();

    // Reduction 10 %: base 100 x 0,90 = 90 and 90 x 12 % = 10,80; the state's CST 020 replaces the
    // product's 060, so the MVA of 50 yields no substitution.
    InsereAliquotaProduto(1, "SP", "020", "6108", Percentual::fromUnits(120000), Percentual::fromUnits(100000), "500");
    ASSERT_FALSE(posta({1, 100, 1}).has_value());
    const int id = dm.CdsPedidoItens.integer("ID");
    ASSERT_TRUE(GravaDados(dm.CdsPedidoItens));
    const db::Row r = itemGravado(id);
    EXPECT_EQ(r.text("CST"), "020");
    EXPECT_EQ(r.text("CFOP"), "6108");
    EXPECT_EQ(r.text("CSOSN"), "500");
    EXPECT_EQ(r.real("REDUCAO_BASE"), 10);
    EXPECT_EQ(r.real("BASE_ICMS"), 90);
    EXPECT_EQ(r.real("ALIQ_ICMS"), 12);
    EXPECT_EQ(r.real("VALOR_ICMS"), 10.80);
    EXPECT_EQ(r.real("BASE_ICMS_ST"), 0) << "the state's situation 20 has no substitution";

    // The state is a value, never SQL: a quote in it is only a state without a row.
    c().execute("update pedido set uf_end_entrega = :uf where id = :id", {{"uf", "S'"}, {"id", venda}});
    dm.Dados_Pedido(venda, 0);
    recusa = posta({1, 100, 1});
    ASSERT_TRUE(recusa.has_value());
    EXPECT_EQ(recusa->texto(), "É necessário cadastrar a aliquota do produto para o estado do cliente!!!");
}

TEST_F(ItensTest, OutsideModelFiftyFiveOrWithAnotherKindTheProductDecides)
{
    insere(Produto{});
    // Type 0 with model 65, and type 2 with model 55, both skip the per-state lookup even with a
    // delivery state and no row for it.
    for (const auto& [tipo, modelo] : {std::pair{0, "65"}, std::pair{2, "55"}}) {
        SCOPED_TRACE(modelo);
        novaVenda([&](db::DataSet& v) {
            v.setField("TIPO_PEDIDO", tipo);
            v.setField("MODELO", modelo);
            v.setField("UF_END_ENTREGA", "SP");
        });
        ASSERT_FALSE(posta({}).has_value());
        // The product's own 18 % on 10,00.
        EXPECT_EQ(dm.CdsPedidoItens.real("VALOR_ICMS"), 1.80);
    }
}

// Calls the computation functions directly, with no fixture or database.
TEST(ImpostosItem, ValuesOutsideTheRangeFailInsteadOfWrapping)
{
    EntradaImpostosItem e;
    // 900 trillion times 900 trillion is beyond what the fixed-point types hold, so the product
    // must throw, not wrap.
    e.valor = Money::fromDouble(900'000'000'000'000.0);
    e.quantidade = Quantidade::fromDouble(900'000'000'000'000.0);
    EXPECT_THROW(CalculaImpostosItem(e), std::overflow_error);
    // The first argument is the sale price and the second the cost, as the cases below show, so a
    // zero price would be a division by zero and is refused.
    EXPECT_THROW(MargemItem(Money(), R(100)), std::invalid_argument);
    // A loss is a negative margin, cut toward zero: (2 - 3) / 2 = -50 %; (3 - 3,001) / 3 = -0,0333 %.
    EXPECT_EQ(MargemItem(R(200), R(300)), Percentual::fromUnits(-500000));
    // 30010 units is 3,001; the -0,0333 % is cut to -0,03 %, which is -300 units.
    EXPECT_EQ(MargemItem(R(300), Money::fromUnits(30010)), Percentual::fromUnits(-300));
}

// --------------------------------------------------------------- refusals

TEST_F(ItensTest, RefusedLinesStayInEditUntouched)
{
    struct Caso {
        const char* nome;
        Linha linha;
        std::function<void()> prepara;
        const char* texto;
    };
    // Quantity 0 and price 0 get the same text as the negative amounts. The stock case is 5,001
    // against 5 in stock, and the below-cost case is 7,99 against a cost of 8.
    const Caso casos[] = {
        {"quantity 0", {1, 10, 0}, {}, "Não é permitido valores negativos!!!"},
        {"price 0", {1, 0, 1}, {}, "Não é permitido valores negativos!!!"},
        {"negative discount", {1, 10, 1, -0.01}, {}, "Não é permitido valores negativos!!!"},
        {"negative surcharge", {1, 10, 1, 0, -0.01}, {}, "Não é permitido valores negativos!!!"},
        {"stock below this line", {1, 10, 5.001}, [] { gConfigEmpresa.ESTOQUE_NEGATICO = "N"; },
         "O produto não pode fica com estoque negativo. Verifique!!!"},
        {"no product", {0, 10, 1}, {}, "É necessário selecionar o produto!!!"},
        {"below cost", {1, 7.99, 1}, [] { gConfigEmpresa.PERMITIRVALORNEGATIVO = "N"; },
         "O Preco de Venda não pode ser menor que preço de compra!!!"},
    };
    Produto p;
    p.estoque = 5;
    p.compra = 8;
    insere(p);
    const int venda = novaVenda();
    // One sale serves all cases, since no refused line reaches the table.
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // The company settings are reset every round so only this case's flag is active.
        gConfigEmpresa = {};
        if (k.prepara) {
            k.prepara();
        }
        const auto recusa = posta(k.linha);
        ASSERT_TRUE(recusa.has_value());
        EXPECT_EQ(recusa->texto(), QString::fromUtf8(k.texto));
        EXPECT_EQ(recusa->tipo(), TipoMensagem::Aviso);
        auto& i = dm.CdsPedidoItens;
        // A refusal leaves the line in insert state with nothing computed: no total, margin,
        // counters or digest.
        EXPECT_EQ(i.state(), db::DataSet::State::Insert);
        EXPECT_EQ(i.real("VALOR_TOTAL"), 0.0);
        EXPECT_TRUE(i.isNull("MARGEM"));
        EXPECT_TRUE(i.isNull("COO"));
        EXPECT_TRUE(i.isNull("MD5REGISTRO"));
        // Cancelled so the next case appends a fresh line.
        i.cancel();
    }
    EXPECT_TRUE(op.log.empty()) << "refusals travel to the caller";
    // None of the refused lines reached the table.
    EXPECT_EQ(c().scalar("select count(*) from pedido_itens where idpedido = :id", {{"id", venda}}).toInt(), 0);
}

TEST_F(ItensTest, StockChecksOnlyThisLineAndPendingSolutionsBypassIt)
{
    Produto p;
    p.estoque = 1.5;
    insere(p);
    novaVenda();
    gConfigEmpresa.ESTOQUE_NEGATICO = "N";
    // Two lines of 1 against a stock of 1,5: each passes on its own.
    ASSERT_FALSE(posta({1, 10, 1}).has_value());
    ASSERT_FALSE(posta({1, 10, 1}).has_value());
    // A single line of 2 exceeds 1,5 and is refused; it is cancelled before the bypass cases.
    ASSERT_TRUE(posta({1, 10, 2}).has_value());
    dm.CdsPedidoItens.cancel();

    // With pending solutions flagged, the same line of 2 passes even though negative stock is
    // forbidden.
    dm.xSolucaoPendentes = true;
    EXPECT_FALSE(posta({1, 10, 2}).has_value());
    dm.xSolucaoPendentes = false;
    gConfigEmpresa.ESTOQUE_NEGATICO = "S";
    EXPECT_FALSE(posta({1, 10, 2}).has_value());
}

TEST_F(ItensTest, WhileDigestsAreAdjustedNoRuleRuns)
{
    insere(Produto{});
    novaVenda();
    // While the flag is set, a line with price and quantity 0 is accepted and nothing is computed;
    // the flag is reset at once so later posts run the rule.
    dm.xAtMD5 = true;
    const auto recusa = posta({1, 0, 0});
    dm.xAtMD5 = false;
    EXPECT_FALSE(recusa.has_value());
    EXPECT_EQ(dm.CdsPedidoItens.real("VALOR_TOTAL"), 0.0);
    // The digest is still written: 32 characters, the hexadecimal length of an MD5.
    EXPECT_EQ(dm.CdsPedidoItens.text("MD5REGISTRO").size(), 32);
}

// ------------------------------------------------- price and counters

TEST_F(ItensTest, ADifferentPriceBecomesTheProductsPriceWhenAsked)
{
    struct Caso {
        const char* atualizar;
        double valor;
        double precoDepois;
    };
    // With "S" the table expects differences of up to one cent to leave the price alone (10,005
    // and 9,99 keep 10,00) while 10,50 and 9,98 replace it; "N" never changes it.
    const Caso casos[] = {{"S", 10.50, 10.50}, {"S", 10.005, 10.00}, {"S", 9.99, 10.00}, {"S", 9.98, 9.98},
                          {"N", 10.50, 10.00}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(testing::Message() << k.atualizar << " " << k.valor);
        c().execute("delete from produtos");
        insere(Produto{});
        gConfigEmpresa.ATUALIZAR_PRECO = k.atualizar;
        novaVenda();
        ASSERT_FALSE(posta({1, k.valor, 1}).has_value());
        // Read from the table because the price change is written to the product row itself.
        EXPECT_EQ(c().scalar("select preco_venda from produtos where id = 1").toDouble(), k.precoDepois);
        if (k.precoDepois != 10.00) {
            // Only checked when the price changed; the product row's digest must have been
            // rewritten with it.
            EXPECT_TRUE(VerificaMD5Registro(dm, 2, 1, 0)) << "the changed product keeps a valid digest";
        }
    }
}

TEST_F(ItensTest, CountersComeFromTheLinesOwnSale)
{
    insere(Produto{});
    // A second sale with other counters, used below to show the line does not take counters from
    // whatever header is current.
    const int outra = novaVenda([](db::DataSet& v) {
        v.setField("COO", 77);
        v.setField("CCF", 78);
        v.setField("GNF", 79);
        v.setField("NUMSERIEECF", "OUTRA");
    });
    const int venda = novaVenda([](db::DataSet& v) {
        v.setField("COO", 15);
        v.setField("CCF", 7);
        v.setField("GNF", 3);
        v.setField("NUMSERIEECF", "900012345");
    });
    ASSERT_FALSE(posta({}).has_value());
    EXPECT_EQ(dm.CdsPedidoItens.integer("COO"), 15);
    EXPECT_EQ(dm.CdsPedidoItens.integer("CCF"), 7);
    EXPECT_EQ(dm.CdsPedidoItens.integer("GNF"), 3);
    EXPECT_EQ(dm.CdsPedidoItens.text("NUMSERIEECF"), "900012345");
    ASSERT_TRUE(GravaDados(dm.CdsPedidoItens));

    // Edited while another sale is current, the line keeps its own sale's counters.
    dm.Dados_Pedido(outra, 0);
    dm.CdsPedidoItens.edit();
    dm.CdsPedidoItens.setField("QUANTIDADE", 2);
    ASSERT_TRUE(GravaDados(dm.CdsPedidoItens));
    const db::Row r = itemGravado(dm.CdsPedidoItens.integer("ID"));
    EXPECT_EQ(r.integer("COO"), 15);
    EXPECT_EQ(r.text("NUMSERIEECF"), "900012345");
    // The total is recomputed on the edit: 10,00 x 2.
    EXPECT_EQ(r.real("VALOR_TOTAL"), 20);
    EXPECT_TRUE(VerificaMD5Registro(dm, 1, venda, r.integer("ID")));
}

// ------------------------------------------------------ InsereItemCupom

TEST_F(ItensTest, InsertsTheCurrentProductCutToTheTerminalsDecimals)
{
    Produto p;
    p.venda = 10.019;
    // 60 characters, so the stored description shows the cut to 50.
    p.descricao = QString(60, QChar('A'));
    insere(p);
    const int venda = novaVenda();
    ASSERT_TRUE(produtos.Dados_Produto(1));

    std::optional<Recusa> motivo;
    // Not percentages: 15550 units is 1,555 and 2999 is 0,2999, cut to 1,55 and 0,29. Total 10,01
    // x 2 - 1,55 + 0,29 = 18,76.
    ASSERT_TRUE(InsereItemCupom(dm, produtos, false, Money::fromUnits(15550), Money::fromUnits(2999), Q(2), &motivo));
    EXPECT_FALSE(motivo.has_value());
    // With the percent flag: percentages of the unit price, not of the line.
    ASSERT_TRUE(InsereItemCupom(dm, produtos, true, R(1000), R(250), Q(3), &motivo));

    // No GravaDados here: InsereItemCupom saves each line itself, so both rows are already in the
    // table.
    const auto rows = c().query("select * from pedido_itens where idpedido = :id order by num_item", {{"id", venda}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].integer("NUM_ITEM"), 1);
    EXPECT_EQ(rows[0].integer("IDPRODUTO"), 1);
    EXPECT_EQ(rows[0].real("QUANTIDADE"), 2);
    EXPECT_EQ(rows[0].real("VALOR"), 10.01);
    EXPECT_EQ(rows[0].real("DESCONTO"), 1.55);
    EXPECT_EQ(rows[0].real("ACRESCIMO"), 0.29);
    EXPECT_EQ(rows[0].real("VALOR_TOTAL"), 18.76);
    EXPECT_EQ(rows[0].text("EAN13"), "7891000100103");
    EXPECT_EQ(rows[0].text("DESCRICAO"), QString(50, QChar('A')));
    // 10 % and 2,5 % of 10,019.
    EXPECT_EQ(rows[1].real("DESCONTO"), 1.00);
    EXPECT_EQ(rows[1].real("ACRESCIMO"), 0.25);
    EXPECT_TRUE(VerificaMD5Registro(dm, 1, venda, rows[1].integer("ID")));
    // Nothing is left pending in the dataset after a successful insert.
    EXPECT_FALSE(dm.CdsPedidoItens.hasChanges());
}

TEST_F(ItensTest, InsertLimitsCompareTheFiguresAsPassed)
{
    insere(Produto{}); // 10,00
    const int venda = novaVenda();
    ASSERT_TRUE(produtos.Dados_Produto(1));
    struct Caso {
        bool percentual;
        Money desconto, acrescimo;
        double quantidade;
        const char* texto; // nullptr: accepted
    };
    // Price 10,00 x 2 = 20,00: a discount must be below 20,00 (19,99 passes), and a surcharge may
    // equal 20,00 but not exceed it.
    const Caso casos[] = {
        {false, R(2000), R(0), 2, "O desconto deve ser menor que o preço total!"},
        {false, R(1999), R(0), 2, nullptr},
        {false, R(0), R(2001), 2, "O acrescimo não pode exceder à 100% do total!"},
        {false, R(0), R(2000), 2, nullptr},
        // A percentage is compared with the amount as it is typed: 50 is
        // more than 10,00 x 1 although 50 % of the price would not be.
        {true, R(5000), R(0), 1, "O desconto deve ser menor que o preço total!"},
        {true, R(0), R(1001), 1, "O acrescimo não pode exceder à 100% do total!"},
    };
    // Accepted lines are counted so the row count and the highest item number can be checked at
    // the end.
    int salvos = 0;
    for (const Caso& k : casos) {
        SCOPED_TRACE(testing::Message() << k.desconto.toString().toStdString() << " " << k.acrescimo.toString().toStdString());
        std::optional<Recusa> motivo;
        // A fresh optional each round, so a reason left from a previous case cannot satisfy the
        // check.
        const bool ok = InsereItemCupom(dm, produtos, k.percentual, k.desconto, k.acrescimo, Q(k.quantidade), &motivo);
        if (k.texto) {
            EXPECT_FALSE(ok);
            ASSERT_TRUE(motivo.has_value());
            EXPECT_EQ(motivo->texto(), QString::fromUtf8(k.texto));
        } else {
            EXPECT_TRUE(ok) << (motivo ? motivo->texto().toStdString() : "");
            ++salvos;
        }
        // Refused or not, the dataset holds no unsaved change afterwards.
        EXPECT_FALSE(dm.CdsPedidoItens.hasChanges());
    }
    EXPECT_EQ(c().scalar("select count(*) from pedido_itens where idpedido = :id", {{"id", venda}}).toInt(), salvos);
    // Item numbers run 1 to salvos with no gaps, so a refused attempt consumes no number.
    EXPECT_EQ(c().scalar("select max(num_item) from pedido_itens where idpedido = :id", {{"id", venda}}).toInt(),
              salvos)
        << "refused lines take no number";
}

TEST_F(ItensTest, AFailedInsertLeavesNothingForALaterSave)
{
    Produto p;
    p.estoque = 1;
    insere(p);
    const int venda = novaVenda();
    ASSERT_TRUE(produtos.Dados_Produto(1));

    // Refused by the save rule: the reason comes back, the line goes away.
    gConfigEmpresa.ESTOQUE_NEGATICO = "N";
    std::optional<Recusa> motivo;
    // Two units against a stock of 1 with negative stock forbidden.
    EXPECT_FALSE(InsereItemCupom(dm, produtos, false, Money(), Money(), Q(2), &motivo));
    ASSERT_TRUE(motivo.has_value());
    EXPECT_EQ(motivo->texto(), "O produto não pode fica com estoque negativo. Verifique!!!");
    EXPECT_EQ(motivo->tipo(), TipoMensagem::Aviso);
    // Unlike a post through posta, a refused InsereItemCupom drops the line: browse state with no
    // records.
    EXPECT_EQ(dm.CdsPedidoItens.state(), db::DataSet::State::Browse);
    EXPECT_EQ(dm.CdsPedidoItens.recordCount(), 0);
    EXPECT_FALSE(dm.CdsPedidoItens.hasChanges());
    gConfigEmpresa = {};

    // The database refuses the row: a failure with the driver's text, and
    // the line is not left in the change log either.
    c().execute("create exception sem_itens 'itens bloqueados'");
    // The trigger makes the row's insert fail in the database, after the rule has accepted the
    // line.
    c().execute("create trigger bloqueia_itens for pedido_itens before insert as begin exception sem_itens; end");
    EXPECT_FALSE(InsereItemCupom(dm, produtos, false, Money(), Money(), Q(1), &motivo));
    ASSERT_TRUE(motivo.has_value());
    // A database failure is reported as an error, not as a warning like the rule's refusals.
    EXPECT_EQ(motivo->tipo(), TipoMensagem::Erro);
    EXPECT_TRUE(motivo->texto().contains("itens bloqueados")) << motivo->texto().toStdString();
    EXPECT_FALSE(dm.CdsPedidoItens.hasChanges());
    c().execute("drop trigger bloqueia_itens");

    // With the trigger gone the insert works; the GravaDados after it shows nothing from the
    // failed attempts is still pending.
    ASSERT_TRUE(InsereItemCupom(dm, produtos, false, Money(), Money(), Q(1), &motivo));
    ASSERT_TRUE(GravaDados(dm.CdsPedidoItens));
    const auto rows = c().query("select num_item from pedido_itens where idpedido = :id", {{"id", venda}});
    ASSERT_EQ(rows.size(), 1u);
    // Numbered 1: neither failed attempt took an item number.
    EXPECT_EQ(rows[0].integer("NUM_ITEM"), 1);
}

// A product sale against a pending fuel dispensing: the table row and gAbastecimento describe the
// same dispensing.
class AbastecimentoTest : public ItensTest {
protected:
    void SetUp() override
    {
        ItensTest::SetUp();
        // Sale price 6,09 differs from the dispensing's 5,99, so the tests can tell which price
        // the line used.
        Produto gasolina;
        gasolina.venda = 6.09;
        gasolina.estoque = 1000;
        insere(gasolina);
        // Dispensing 9 starts with status 1 and COO 0; the tests below expect these to change only
        // when a line is billed.
        c().execute("insert into abastecimentos (id, num_bico, data, hora, encerrante, litros, preco_unit, "
                    "valor_total, status_abastec, coo_cupom, idproduto, remanecente, automatico) values (9, '03', "
                    "'2026-03-15', '2026-03-15 10:00:00', 1500.5, 20, 5.99, 119.8, 1, 0, 1, 'N', 'S')");
        venda = novaVenda([](db::DataSet& v) {
            v.setField("COO", 321);
            // The header's delivery date and time are what the billed dispensing should get as its
            // emission date and time.
            v.setField("DATA_ENTREGA", QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
            v.setField("HORA_ENTREGA", QDateTime(QDate(2026, 3, 15), QTime(10, 25, 0)));
        });
        EXPECT_TRUE(produtos.Dados_Produto(1));
        gAbastecimento.ID = 9;
        gAbastecimento.Num_Bico = "03";
        gAbastecimento.Encerrante = Q(1500.5);
        gAbastecimento.Litros = Q(20);
        gAbastecimento.Preco_Unit = R(599);
        gAbastecimento.Valor_Total = R(11980);
        // The nozzle, pump and tank ids exist only in the global, so seeing them on the line shows
        // it read from gAbastecimento.
        gAbastecimento.ID_Bico = 31;
        gAbastecimento.ID_Bomba = 32;
        gAbastecimento.ID_Tanque = 33;
    }
    db::Row abastecimento()
    {
        return c().query("select * from abastecimentos where id = 9").front();
    }
    int venda = 0;
};

TEST_F(AbastecimentoTest, TheLineBillsTheDispensing)
{
    std::optional<Recusa> motivo;
    // Quantity 20 matches the dispensing's liters.
    ASSERT_TRUE(InsereItemCupom(dm, produtos, false, Money(), Money(), Q(20), &motivo))
        << (motivo ? motivo->texto().toStdString() : "");

    const auto rows = c().query("select * from pedido_itens where idpedido = :id", {{"id", venda}});
    ASSERT_EQ(rows.size(), 1u);
    const db::Row& item = rows[0];
    EXPECT_EQ(item.integer("ID_ABASTECIMENTO"), 9);
    EXPECT_EQ(item.real("VALOR"), 5.99) << "the dispensing's price, not the product's";
    EXPECT_EQ(item.real("VALOR_TOTAL"), 119.8);
    EXPECT_EQ(item.integer("ID_BICO"), 31);
    EXPECT_EQ(item.integer("ID_BOMBA"), 32);
    EXPECT_EQ(item.integer("ID_TANQUE"), 33);
    // The starting reading is the closing one less the liters: 1500,5 - 20 = 1480,5.
    EXPECT_EQ(item.real("EI"), 1480.5);
    EXPECT_EQ(item.real("EF"), 1500.5);
    EXPECT_TRUE(VerificaMD5Registro(dm, 1, venda, item.integer("ID")));

    const db::Row a = abastecimento();
    // Billing marks the dispensing with status 4 and the sale's COO, and rewrites its digest.
    EXPECT_EQ(a.integer("STATUS_ABASTEC"), 4);
    EXPECT_EQ(a.integer("COO_CUPOM"), 321);
    EXPECT_EQ(a.value("DATA_EMISSAO").toDateTime(), QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
    EXPECT_EQ(a.value("HORA_EMISSAO").toDateTime(), QDateTime(QDate(2026, 3, 15), QTime(10, 25, 0)));
    EXPECT_TRUE(VerificaMD5Registro(dm, 9, 9, 0));

    // The header is flagged as having a dispensing and its digest stays valid, with no unsaved
    // header change left.
    EXPECT_EQ(c().scalar("select abastecimento from pedido where id = :id", {{"id", venda}}).toString(), "S");
    EXPECT_TRUE(VerificaMD5Registro(dm, 0, venda, 0));
    // The global is cleared after billing, which is why the next line uses the product's own
    // price.
    EXPECT_EQ(gAbastecimento.ID, 0);
    EXPECT_TRUE(gAbastecimento.Num_Bico.isEmpty());
    EXPECT_TRUE(gAbastecimento.Encerrante.isZero());
    EXPECT_FALSE(dm.CdsPedidos.hasChanges());

    // The next line is an ordinary one.
    ASSERT_TRUE(InsereItemCupom(dm, produtos, false, Money(), Money(), Q(1), &motivo));
    EXPECT_EQ(c().scalar("select valor from pedido_itens where id = :id", {{"id", dm.CdsPedidoItens.integer("ID")}})
                  .toDouble(),
              6.09);
}

TEST_F(AbastecimentoTest, ARefusedLineLeavesTheDispensingPending)
{
    c().execute("update produtos set estoque = 5 where id = 1");
    gConfigEmpresa.ESTOQUE_NEGATICO = "N";
    std::optional<Recusa> motivo;
    // Stock 5 cannot cover 20 liters with negative stock forbidden.
    EXPECT_FALSE(InsereItemCupom(dm, produtos, false, Money(), Money(), Q(20), &motivo));
    ASSERT_TRUE(motivo.has_value());
    EXPECT_EQ(motivo->texto(), "O produto não pode fica com estoque negativo. Verifique!!!");
    const db::Row a = abastecimento();
    EXPECT_EQ(a.integer("STATUS_ABASTEC"), 1);
    EXPECT_EQ(a.integer("COO_CUPOM"), 0);
    EXPECT_EQ(c().scalar("select abastecimento from pedido where id = :id", {{"id", venda}}).toString(), "N");
    // A refusal leaves the dispensing, the header flag and the global as they were.
    EXPECT_EQ(gAbastecimento.ID, 9) << "still chosen: the operator may try again";
    EXPECT_FALSE(dm.CdsPedidos.hasChanges());
    EXPECT_FALSE(dm.CdsPedidoItens.hasChanges());

    // A header the database refuses undoes the line and the mark with it.
    gConfigEmpresa = {};
    c().execute("create exception sem_pedido 'pedido bloqueado'");
    // This trigger fails the header update, which happens after the line is accepted.
    c().execute("create trigger bloqueia_pedido for pedido before update as begin exception sem_pedido; end");
    EXPECT_FALSE(InsereItemCupom(dm, produtos, false, Money(), Money(), Q(20), &motivo));
    ASSERT_TRUE(motivo.has_value());
    EXPECT_TRUE(motivo->texto().contains("pedido bloqueado")) << motivo->texto().toStdString();
    EXPECT_EQ(abastecimento().integer("STATUS_ABASTEC"), 1);
    // The failed header update leaves no line in the table and the dispensing still pending; the
    // header dataset is back to "N" with no pending change.
    EXPECT_EQ(c().scalar("select count(*) from pedido_itens where idpedido = :id", {{"id", venda}}).toInt(), 0);
    EXPECT_FALSE(dm.CdsPedidos.hasChanges());
    EXPECT_EQ(dm.CdsPedidos.text("ABASTECIMENTO"), "N");
    EXPECT_FALSE(dm.CdsPedidoItens.hasChanges());
    EXPECT_EQ(gAbastecimento.ID, 9);
}

// ------------------------------------------------------ product checks

TEST_F(ItensTest, ProductChecksRunAllAndListTheirMessages)
{
    QStringList avisos;
    // Before any Dados_Produto there is no current product, and the check passes with no message.
    EXPECT_TRUE(VerificaDadosProduto(produtos, &avisos)) << "no current product";
    struct Caso {
        QVariant tributacao;
        double aliquota;
        double venda;
        QStringList esperado;
    };
    const QString semClass = "Produto sem classificação. Verifique!!!";
    const QString semAliq = "É necessário cadastrar a aliquota do produto!!!";
    const QString semPreco = "Produto sem preço de venda. Verifique!!!";
    // Classification 0 with rate 0 passes while 2 with 0 and 4 with -1 are refused, so the rate
    // check depends on the classification. A null classification reports itself but not the rate,
    // and the price message is always listed last.
    const Caso casos[] = {
        {2, 18, 10, {}},
        {0, 0, 10, {}},
        {QVariant(), 18, 10, {semClass}},
        {2, 0, 10, {semAliq}},
        {4, -1, 10, {semAliq}},
        {4, 18, 0, {semPreco}},
        {QVariant(), 0, 0, {semClass, semPreco}},
        {2, 0, -1, {semAliq, semPreco}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(testing::Message() << k.tributacao.toString().toStdString() << " " << k.aliquota << " "
                                        << k.venda);
        c().execute("delete from produtos");
        Produto p;
        p.tributacao = k.tributacao;
        p.aliquotaIcms = k.aliquota;
        p.venda = k.venda;
        insere(p);
        ASSERT_TRUE(produtos.Dados_Produto(1));
        // Cleared each round, since the checks add to the list they are given.
        avisos.clear();
        // The result is true only when no message was added.
        EXPECT_EQ(VerificaDadosProduto(produtos, &avisos), k.esperado.isEmpty());
        EXPECT_EQ(avisos, k.esperado);
    }
}

} // namespace
