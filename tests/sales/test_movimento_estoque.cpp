// A closed sale's stock movement (which items move, composites, products
// without a stock row, all or nothing, two terminals at once) and its
// receivables (due dates from the schedule, instalment values, failures that
// leave nothing behind), on a real database.

#include "LojaTeste.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Rotinas.h"
#include "common/Terminal.h"
#include "sales/ConfigEmpresa.h"
#include "sales/DmTramix.h"
#include "sales/MovimentoEstoque.h"
#include "sales/RegistroMD5.h"
#include "common/db/MD5Registro.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <ostream>
#include <stdexcept>
#include <thread>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace pdv;

namespace {

const QDateTime kAgora(QDate(2026, 3, 1), QTime(14, 5, 9));

class MovimentoTest : public test::LojaTeste {
protected:
    void SetUp() override
    {
        LojaTeste::SetUp();
        relogio.setNow(kAgora);
        gConfigEmpresa.CONTROLAR_ESTCOMP = "N";
        insereEmpresa();
        dm.DataModuleCreate(banco.conn());
    }

    struct Produto {
        int id;
        QString controlar = "S";
        QString combustivel = "N";
        int tipoprod = 0;
        double estoque = 0; // product-wide
    };
    void produto(const Produto& p)
    {
        c().execute("insert into produtos (id, descricao, ativo, codigo_ncm, edita_desc_ped, bens_consumo, "
                    "prod_componente, estoque, tipoprod, controlar_estoque, combustivel, sincronizado) "
                    "values (:id, :d, 'T', '09012100', 'N', 'N', 'N', :e, :t, :ce, :comb, 'S')",
                    {{"id", p.id},
                     {"d", QStringLiteral("PRODUTO %1").arg(p.id)},
                     {"e", p.estoque},
                     {"t", p.tipoprod},
                     {"ce", p.controlar},
                     {"comb", p.combustivel}});
    }
    void estoque(int produto, double quantidade, int empresa = 1)
    {
        c().execute("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) "
                    "values (gen_id(estoque_id, 1), :e, :p, :q, 0)",
                    {{"e", empresa}, {"p", produto}, {"q", quantidade}});
    }
    void composicao(int composto, int componente, double quantidade)
    {
        c().execute("insert into produto_composto (id, id_produto, quantidade) values (:c, :p, :q)",
                    {{"c", composto}, {"p", componente}, {"q", quantidade}});
    }
    QVariant quantidadeEmpresa(int produto, int empresa = 1)
    {
        return c().scalar("select quantidade from estoque where idempresa = :e and idproduto = :p",
                          {{"e", empresa}, {"p", produto}});
    }
    double estoqueProduto(int produto)
    {
        return c().scalar("select estoque from produtos where id = :p", {{"p", produto}}).toDouble();
    }
    // The movement rows of a product, in the order they were written.
    std::vector<double> movimentos(int produto)
    {
        std::vector<double> q;
        for (const auto& r : c().query("select quantidade from movimento_est where idproduto = :p order by id",
                                       {{"p", produto}})) {
            q.push_back(r.at(0).toDouble());
        }
        return q;
    }
    int totalMovimentos() { return c().scalar("select count(*) from movimento_est").toInt(); }

    struct Item {
        int produto;
        double quantidade;
        QString cancelado = "N";
    };
    // A sale with these items, loaded into CdsPedidoItens.
    db::DataSet& venda(const std::vector<Item>& itens)
    {
        const int pedido = ++ultimoPedido;
        c().execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa) "
                    "values (:id, 1, 1, 1, 1)",
                    {{"id", pedido}});
        for (const Item& i : itens) {
            c().execute("insert into pedido_itens (id, idpedido, idproduto, quantidade, cancelado) "
                        "values (gen_id(pedido_itens_id, 1), :ped, :p, :q, :c)",
                        {{"ped", pedido}, {"p", i.produto}, {"q", i.quantidade}, {"c", i.cancelado}});
        }
        dm.Dados_PedidoItens(pedido);
        return dm.CdsPedidoItens;
    }

    TDmTramix dm;
    int ultimoPedido = 0;
};

// Only controlled, live, non-fuel items move; the product-wide stock becomes
// the company's quantity; an entry puts back what an exit took.
TEST_F(MovimentoTest, ExitAndEntryMoveOnlyControlledLiveNonFuelItems)
{
    produto({.id = 1, .estoque = 99});                          // controlled, stock row of 10
    produto({.id = 2, .controlar = "N", .estoque = 7});         // not controlled
    produto({.id = 3, .combustivel = "S", .estoque = 500});     // fuel: stock per tank
    produto({.id = 4, .estoque = 30});                          // no stock row in this company
    estoque(1, 10);
    estoque(1, 50, 2); // another company's row
    estoque(2, 7);
    estoque(3, 500);
    auto& itens = venda({{1, 2}, {2, 1}, {3, 5}, {1, 3, "S"}, {4, 2}});
    itens.moveTo(2);

    QString erro;
    ASSERT_TRUE(dm.Movimenta_Estoque(0, itens, &erro)) << erro.toStdString();
    EXPECT_EQ(itens.recNo(), 2) << "the caller's cursor stays";

    EXPECT_EQ(quantidadeEmpresa(1).toDouble(), 8.0);
    EXPECT_EQ(estoqueProduto(1), 8.0) << "the product-wide stock takes the company's quantity";
    EXPECT_EQ(quantidadeEmpresa(1, 2).toDouble(), 50.0);
    EXPECT_EQ(movimentos(1), std::vector<double>{-2.0}) << "the cancelled item of 3 does not move";

    for (const auto& [id, qtd] : {std::pair{2, 7.0}, std::pair{3, 500.0}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(quantidadeEmpresa(id).toDouble(), qtd);
        EXPECT_EQ(estoqueProduto(id), qtd);
        EXPECT_TRUE(movimentos(id).empty());
        EXPECT_FALSE(c().scalar("select data_estoque from produtos where id = :p", {{"p", id}}).isValid());
    }

    // Without a stock row the product starts from 0, and no row is created.
    EXPECT_EQ(estoqueProduto(4), -2.0);
    EXPECT_FALSE(quantidadeEmpresa(4).isValid());
    EXPECT_EQ(movimentos(4), std::vector<double>{-2.0});

    // When and where it moved, from the clock; the row still passes the check.
    const auto p = c().query("select data_estoque, hora_estoque, sincronizado from produtos where id = 1").front();
    EXPECT_EQ(p.at(0).toDateTime(), QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    EXPECT_EQ(p.at(1).toDateTime().time(), QTime(14, 5, 9));
    EXPECT_EQ(p.at(2).toString(), "N");
    EXPECT_TRUE(VerificaMD5Registro(dm, 2, 1, 0));
    EXPECT_TRUE(VerificaMD5Registro(dm, 2, 4, 0));
    const auto m = c().query("select data, hora, idempresa from movimento_est where idproduto = 1").front();
    EXPECT_EQ(m.at(0).toDateTime(), QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    EXPECT_EQ(m.at(1).toDateTime().time(), QTime(14, 5, 9));
    EXPECT_EQ(m.at(2).toInt(), 1);

    // The entry (a cancelled sale) puts the stock back.
    relogio.setNow(kAgora.addSecs(60));
    ASSERT_TRUE(dm.Movimenta_Estoque(1, itens));
    EXPECT_EQ(quantidadeEmpresa(1).toDouble(), 10.0);
    EXPECT_EQ(estoqueProduto(1), 10.0);
    // Still without a row, the entry starts from 0 again: the product-wide
    // stock is the entry itself, not the exit undone.
    EXPECT_EQ(estoqueProduto(4), 2.0);
    EXPECT_EQ(movimentos(1), (std::vector<double>{-2.0, 2.0}));
    EXPECT_EQ(movimentos(4), (std::vector<double>{-2.0, 2.0}));
    EXPECT_EQ(totalMovimentos(), 4);
    EXPECT_TRUE(VerificaMD5Registro(dm, 2, 1, 0));
}

// Every stock row a movement touches (the product's and a composite's
// components) keeps a digest of its new values: exit and entry alike.
TEST_F(MovimentoTest, StockRowsDigestFollowsEachMovement)
{
    gConfigEmpresa.CONTROLAR_ESTCOMP = "S";
    produto({.id = 1});
    produto({.id = 2});
    produto({.id = 3, .tipoprod = 1});
    estoque(1, 10);
    estoque(2, 20);
    estoque(3, 5);
    composicao(3, 2, 2);
    // Created with their digests, as the registration leaves them.
    for (const auto& r : c().query("select * from estoque")) {
        c().execute("update estoque set md5registro = :m where id = :id",
                    {{"m", CalculaMD5Registro(r)}, {"id", r.integer("ID")}});
    }
    auto confere = [&] {
        const auto linhas = c().query("select * from estoque order by id");
        ASSERT_EQ(linhas.size(), 3u);
        for (const auto& r : linhas) {
            SCOPED_TRACE(r.integer("IDPRODUTO"));
            EXPECT_EQ(r.text("MD5REGISTRO"), CalculaMD5Registro(r));
        }
    };
    auto& itens = venda({{1, 2}, {3, 1}});
    ASSERT_TRUE(dm.Movimenta_Estoque(0, itens));
    EXPECT_EQ(quantidadeEmpresa(2).toDouble(), 18.0);
    confere();
    ASSERT_TRUE(dm.Movimenta_Estoque(1, itens));
    EXPECT_EQ(quantidadeEmpresa(1).toDouble(), 10.0);
    confere();
}

// A composite lowers its components by composition quantity x quantity sold;
// its own stock moves unless CONTROLAR_ESTCOMP is "N".
TEST_F(MovimentoTest, CompositeMovesItsComponents)
{
    struct Caso {
        QString controlarEstComp;
        double compostoDepois;
        std::vector<double> movimentosComposto;
    };
    for (const Caso& caso : {Caso{"N", 5, {}}, Caso{"S", 2, {-3}}}) {
        SCOPED_TRACE(caso.controlarEstComp.toStdString());
        c().execute("delete from movimento_est");
        c().execute("delete from estoque");
        c().execute("delete from produto_composto");
        c().execute("delete from produtos");
        gConfigEmpresa.CONTROLAR_ESTCOMP = caso.controlarEstComp;
        produto({.id = 10, .tipoprod = 1, .estoque = 5});
        produto({.id = 11, .estoque = 10});
        produto({.id = 12, .estoque = 20});
        estoque(10, 5);
        estoque(11, 10);
        estoque(12, 20);
        composicao(10, 11, 0.5);
        composicao(10, 12, 2);

        ASSERT_TRUE(dm.Movimenta_Estoque(0, venda({{10, 3}})));

        EXPECT_EQ(quantidadeEmpresa(10).toDouble(), caso.compostoDepois);
        EXPECT_EQ(estoqueProduto(10), caso.compostoDepois);
        EXPECT_EQ(movimentos(10), caso.movimentosComposto);
        EXPECT_EQ(quantidadeEmpresa(11).toDouble(), 8.5);
        EXPECT_EQ(estoqueProduto(11), 8.5);
        EXPECT_EQ(quantidadeEmpresa(12).toDouble(), 14.0);
        EXPECT_EQ(estoqueProduto(12), 14.0);
        // Each component's movement carries the component, so a product's
        // movements add up to its stock.
        EXPECT_EQ(movimentos(11), std::vector<double>{-1.5});
        EXPECT_EQ(movimentos(12), std::vector<double>{-6.0});
        EXPECT_TRUE(VerificaMD5Registro(dm, 2, 11, 0));
    }
}

// A row that cannot be written in the middle of a sale leaves nothing moved;
// once it can, the same call moves every item exactly once.
TEST_F(MovimentoTest, AFailureMidwayMovesNothingAndARetryMovesEverythingOnce)
{
    produto({.id = 1, .estoque = 10});
    produto({.id = 2, .estoque = 0});
    produto({.id = 3, .estoque = 4});
    estoque(1, 10);
    estoque(2, 0);
    estoque(3, 4);
    const QString md5Antes = c().scalar("select md5registro from produtos where id = 1").toString();
    // The second product's row refuses a negative stock.
    c().execute("alter table produtos add constraint ck_teste_estoque check (id <> 2 or estoque >= 0)");
    auto& itens = venda({{1, 2}, {2, 1}, {3, 1}});

    QString erro;
    EXPECT_FALSE(dm.Movimenta_Estoque(0, itens, &erro));
    EXPECT_TRUE(erro.contains("CK_TESTE_ESTOQUE", Qt::CaseInsensitive)) << erro.toStdString();
    EXPECT_EQ(quantidadeEmpresa(1).toDouble(), 10.0) << "the first item's movement was undone";
    EXPECT_EQ(estoqueProduto(1), 10.0);
    EXPECT_EQ(c().scalar("select md5registro from produtos where id = 1").toString(), md5Antes);
    EXPECT_FALSE(c().scalar("select data_estoque from produtos where id = 1").isValid());
    EXPECT_EQ(quantidadeEmpresa(2).toDouble(), 0.0);
    EXPECT_EQ(totalMovimentos(), 0);

    c().execute("alter table produtos drop constraint ck_teste_estoque");
    ASSERT_TRUE(dm.Movimenta_Estoque(0, itens, &erro)) << erro.toStdString();
    EXPECT_EQ(quantidadeEmpresa(1).toDouble(), 8.0);
    EXPECT_EQ(quantidadeEmpresa(2).toDouble(), -1.0);
    EXPECT_EQ(quantidadeEmpresa(3).toDouble(), 3.0);
    EXPECT_EQ(movimentos(1), std::vector<double>{-2.0});
    EXPECT_EQ(movimentos(2), std::vector<double>{-1.0});
    EXPECT_EQ(movimentos(3), std::vector<double>{-1.0});
}

// Two terminals selling the same product at once: the second waits for the
// first's row and moves from the quantity the first left, and both
// movements count.
TEST_F(MovimentoTest, TwoTerminalsSellingTheSameProductBothCount)
{
    produto({.id = 1, .estoque = 10});
    estoque(1, 10);
    auto& itens = venda({{1, 2}});

    db::Connection outroTerminal;
    outroTerminal.open(banco.params());
    db::Connection observador;
    observador.open(banco.params());
    db::Transaction txOutro(outroTerminal);
    EXPECT_EQ(MovimentaEstoqueProduto(txOutro, 1, Quantidade::fromUnits(-30000)), Quantidade::fromUnits(70000));

    std::atomic<bool> moveu{false};
    QString erro;
    std::thread terminal([&] { moveu = dm.Movimenta_Estoque(0, itens, &erro); });

    // Wait (without sleeping) until this terminal's update is held by the
    // other terminal's uncommitted one; then the other commits.
    QDeadlineTimer prazo(30000);
    bool esperando = false;
    while (!esperando && !prazo.hasExpired()) {
        esperando = observador
                        .scalar("select count(*) from mon$statements s where s.mon$state = 1 "
                                "and s.mon$attachment_id <> current_connection "
                                "and s.mon$sql_text containing 'update estoque'")
                        .toInt()
            > 0;
        QThread::yieldCurrentThread();
    }
    EXPECT_TRUE(esperando) << "the sale never waited for the other terminal's row";
    txOutro.commit();
    terminal.join();

    ASSERT_TRUE(moveu) << erro.toStdString();
    EXPECT_EQ(quantidadeEmpresa(1).toDouble(), 5.0);
    EXPECT_EQ(estoqueProduto(1), 5.0);
    EXPECT_EQ(movimentos(1), (std::vector<double>{-3.0, -2.0}));
    EXPECT_TRUE(VerificaMD5Registro(dm, 2, 1, 0));
}

TEST(MovimentoEstoqueCalculo, QuantityTimesQuantityIsCutToFourDecimals)
{
    struct Caso {
        qint64 a, b, esperado; // ten-thousandths
    };
    for (const Caso& k : {Caso{5000, 30000, 15000},      // 0,5 x 3 = 1,5
                          Caso{3333, -30000, -9999},     // 0,3333 x -3
                          Caso{1234, 1234, 152},         // 0,1234 x 0,1234 = 0,01522756
                          Caso{-1234, 1234, -152}}) {    // toward zero, not away
        EXPECT_EQ(MultiplicaQuantidades(Quantidade::fromUnits(k.a), Quantidade::fromUnits(k.b)).units(), k.esperado)
            << k.a << " x " << k.b;
    }
}

TEST(MovimentoEstoqueCalculo, InstalmentValueIsTheQuotientCutToFourDecimals)
{
    struct Caso {
        qint64 total;
        int parcelas;
        qint64 esperado;
    };
    for (const Caso& k : {Caso{1000000, 3, 333333},  // 100,00 / 3 = 33,3333
                          Caso{2000000, 3, 666666},  // 66,6666, not 66,6667
                          Caso{1000000, 1, 1000000},
                          Caso{100, 3, 33}}) {        // 0,01 / 3 = 0,0033
        EXPECT_EQ(ValorParcela(Money::fromUnits(k.total), k.parcelas).units(), k.esperado) << k.total << " / " << k.parcelas;
    }
    EXPECT_THROW(ValorParcela(Money::fromUnits(100), 0), std::invalid_argument);
}

TEST(MovimentoEstoqueCalculo, DueDateTakesThePartOfTheScheduleAndTheLastBeyondIt)
{
    const QDate base(2026, 3, 1);
    struct Caso {
        QString prazo;
        int parcela;
        QDate vencimento;
    };
    for (const Caso& k : {Caso{"30/60/90", 1, QDate(2026, 3, 31)}, Caso{"30/60/90", 2, QDate(2026, 4, 30)},
                          Caso{"30/60/90", 3, QDate(2026, 5, 30)}, Caso{"30/60/90", 5, QDate(2026, 5, 30)},
                          Caso{"28", 3, QDate(2026, 3, 29)}, Caso{" 30 / 45 ", 2, QDate(2026, 4, 15)},
                          Caso{"0", 1, base}}) {
        EXPECT_EQ(VencimentoParcela(base, k.prazo, k.parcela), k.vencimento)
            << k.prazo.toStdString() << " #" << k.parcela;
    }
    for (const Caso& k : {Caso{"", 1, {}}, Caso{"30/x", 2, {}}, Caso{"30/60/", 4, {}}, Caso{"A VISTA", 1, {}}}) {
        EXPECT_THROW(VencimentoParcela(base, k.prazo, k.parcela), std::invalid_argument)
            << k.prazo.toStdString() << " #" << k.parcela;
    }
}

TEST_F(MovimentoTest, ReceivablesOfAPaymentInThreeFollowTheSchedule)
{
    const Money parcela = ValorParcela(Money::fromUnits(1000000), 3); // 100,00 in 3
    QString erro;
    ASSERT_TRUE(dm.Gerar_Contas(0, 42, parcela, QDate(2026, 3, 1), "123", "FULANO", "30/60/90", 3, 7, 0, &erro))
        << erro.toStdString();

    const auto linhas = c().query("select serie, data_venc, valor_conta, idpedido, numconta, idcontato, tipo, idos, "
                                  "contato, doc_contato, idempresa, data_lanc, status from contas order by serie");
    ASSERT_EQ(linhas.size(), 3u);
    const QDate vencimentos[] = {QDate(2026, 3, 31), QDate(2026, 4, 30), QDate(2026, 5, 30)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        const auto& r = linhas[size_t(i)];
        EXPECT_EQ(r.at(0).toInt(), i + 1);
        EXPECT_EQ(r.at(1).toDateTime(), QDateTime(vencimentos[i], QTime(0, 0)));
        // The stored double keeps the four decimals of the fixed point,
        // 33,3333 (the double nearest to it), not cut to the terminal's two:
        // the fifth and later decimals of 100/3 never existed in the amount.
        EXPECT_EQ(r.at(2).toDouble(), 33.3333);
        EXPECT_EQ(Money::fromDouble(r.at(2).toDouble()), Money::fromUnits(333333));
        EXPECT_EQ(r.at(3).toInt(), 42);
        EXPECT_EQ(r.at(4).toString(), "0000000042");
        EXPECT_EQ(r.at(5).toInt(), 7);
        EXPECT_EQ(r.at(6).toInt(), 0);
        EXPECT_EQ(r.at(7).toInt(), 0);
        EXPECT_EQ(r.at(8).toString(), "FULANO");
        EXPECT_EQ(r.at(9).toString(), "123");
        EXPECT_EQ(r.at(10).toInt(), 1);
        EXPECT_EQ(r.at(11).toDateTime(), QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
        EXPECT_EQ(r.at(12).toInt(), 0);
    }
    EXPECT_FALSE(dm.CdsContas.isOpen() && dm.CdsContas.hasChanges());

    // More instalments than the schedule has parts: the last part repeats.
    ASSERT_TRUE(dm.Gerar_Contas(0, 43, Money::fromUnits(250000), QDate(2026, 3, 1), "", "", "30/60", 4, 7, 0));
    std::vector<QDate> datas;
    for (const auto& r : c().query("select data_venc from contas where idpedido = 43 order by serie")) {
        datas.push_back(r.at(0).toDate());
    }
    EXPECT_EQ(datas, (std::vector<QDate>{QDate(2026, 3, 31), QDate(2026, 4, 30), QDate(2026, 4, 30),
                                         QDate(2026, 4, 30)}));
}

// A failure at any instalment saves none, and leaves nothing pending that a
// later save of the receivables would carry to the database.
TEST_F(MovimentoTest, FailedReceivablesLeaveNothingBehind)
{
    struct Caso {
        const char* porque;
        QString prazo;
        QString nome;
    };
    for (const Caso& k : {Caso{"third part is not a number", "30/60/x", "FULANO"},
                          Caso{"name longer than the column", "30/60/90", QString(60, 'N')}}) {
        SCOPED_TRACE(k.porque);
        QString erro;
        EXPECT_FALSE(dm.Gerar_Contas(0, 42, Money::fromUnits(100000), QDate(2026, 3, 1), "", k.nome, k.prazo, 3, 7, 0,
                                     &erro));
        EXPECT_FALSE(erro.isEmpty());
        EXPECT_EQ(c().scalar("select count(*) from contas").toInt(), 0);
        EXPECT_FALSE(dm.CdsContas.editing());
        EXPECT_FALSE(dm.CdsContas.isOpen() && dm.CdsContas.hasChanges());
        GravaDadosOuFalha(dm.CdsContas);
        EXPECT_EQ(c().scalar("select count(*) from contas").toInt(), 0);
    }
    EXPECT_TRUE(op.log.empty()) << "nothing is shown from here";
}

} // namespace
