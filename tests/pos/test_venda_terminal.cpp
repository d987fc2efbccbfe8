// Selling without the sale screen: the terminal's open sale, typed
// quantities, and pdvctl venda run as a separate program on a demo terminal.

#include "ScratchDatabase.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "demo/DemoTerminal.h"
#include "pos/CargaTributaria.h"
#include "pos/VendaTerminal.h"
#include "shell/DmConexao.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace pdv;

namespace {

// Covers selling without the sale screen. LeQuantidade parses a typed quantity, VendaAbertaDoCaixa
// finds a till's open sale, and CargaDaLinha splits a line's approximate tax burden. The
// VendaPdvctl fixture runs the pdvctl venda command as a separate process on a freshly created
// demo terminal. Its tests read results back through "venda mostrar --json" and by counting rows
// over their own database connection, checking that items join one open sale, that refusals write
// nothing and that concurrent callers share one sale header.
TEST(LeQuantidade, CommaOrDotCutToThreeDecimals)
{
    struct Caso {
        const char* texto;
        std::optional<qint64> unidades; // four-decimal units
    };
    // Comma or dot marks the decimals, and digits past the third are cut, not rounded, so "0,3339"
    // gives 0,333, which is 3330 units. Surrounding spaces, a trailing separator and a negative
    // value are accepted; a second separator, a leading one, a thousands group or trailing letters
    // are refused.
    const Caso casos[] = {
        {"2,5", 25000},     {"2.5", 25000},   {"3", 30000},     {" 1,250 ", 12500},
        {"0,3339", 3330},   {"10,", 100000},  {"0", 0},         {"-1", -10000},
        {"", std::nullopt}, {"abc", std::nullopt}, {"1,2,3", std::nullopt}, {"1.000,5", std::nullopt},
        {",5", std::nullopt}, {"2x", std::nullopt},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.texto);
        const auto q = pos::LeQuantidade(QString::fromUtf8(k.texto));
        ASSERT_EQ(q.has_value(), k.unidades.has_value());
        if (q) {
            // units() counts ten-thousandths, so 2,5 is 25000.
            EXPECT_EQ(q->units(), *k.unidades);
        }
    }
}

TEST(VendaAberta, LatestUnclosedUncancelledUnprintedSaleOfThisTill)
{
    test::ScratchDatabase banco;
    auto& c = banco.conn();
    // Before any row is inserted the answer is 0, the same value returned when no sale matches.
    EXPECT_EQ(pos::VendaAbertaDoCaixa(c, "001"), 0);

    struct Linha {
        int id;
        const char* caixa;
        const char* confirmada;
        QVariant cancelado;
        QVariant coo;
        QVariant dav;
    };
    auto insere = [&](const Linha& l) {
        c.execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada, "
                  "cancelado, coo, dav) values (:id, 0, 0, 0, 1, :caixa, :conf, :canc, :coo, :dav)",
                  {{"id", l.id}, {"caixa", l.caixa}, {"conf", l.confirmada}, {"canc", l.cancelado}, {"coo", l.coo},
                   {"dav", l.dav}});
    };
    const QVariant nulo;
    // Fields in order: id, till, confirmed, cancelled, coo, dav; this row is a plain open sale.
    insere({1, "001", "N", "N", 0, "N"});
    EXPECT_EQ(pos::VendaAbertaDoCaixa(c, "001"), 1);
    insere({2, "001", "N", nulo, nulo, nulo}); // nulls count as not set
    // With two qualifying rows, the higher id wins.
    EXPECT_EQ(pos::VendaAbertaDoCaixa(c, "001"), 2);
    // None of these is the open sale of till 001, however recent.
    insere({3, "002", "N", "N", 0, "N"});
    insere({4, "001", "S", "N", 0, "N"});
    insere({5, "001", "N", "S", 0, "N"});
    insere({6, "001", "N", "N", 57, "N"});
    insere({7, "001", "N", "N", 0, "S"});
    EXPECT_EQ(pos::VendaAbertaDoCaixa(c, "001"), 2);
    // Till 002's only row, id 3, is open, while till 003 has no rows at all.
    EXPECT_EQ(pos::VendaAbertaDoCaixa(c, "002"), 3);
    EXPECT_EQ(pos::VendaAbertaDoCaixa(c, "003"), 0);
}

TEST(CargaDaLinha, LineTotalCutThenEachShareOfIt)
{
    // Short decimals: exact once read to four decimals.
    const auto m = [](double v) { return Money::fromDouble(v); };
    const auto p = [](double v) { return Percentual::fromDouble(v); };
    struct Caso {
        double valor;
        const char* quantidade;
        double desconto;
        double acrescimo;
        int decimais;
        double nacional, estadual, municipal;
        double federal, doEstado, doMunicipio;
    };
    // Tracing the third case: 44,90 x 2,5 = 112,25, less 2,25 plus 0,10, gives 110,10. 9,25 % of
    // that is 10,18425, rounded to 10,1843, while 7 % and 2 % give 7,707 and 2,202 exactly.
    const Caso casos[] = {
        // 10,00 at 13,45 % / 18 % / 0 %: 1,345 and 1,80, kept uncut.
        {10, "1", 0, 0, 2, 13.45, 18, 0, 1.345, 1.8, 0},
        // 3,333 x 3 = 9,999, cut to 9,99 before the rates apply.
        {3.333, "3", 0, 0, 2, 10, 0, 0, 0.999, 0, 0},
        // Discount and surcharge count; a share is rounded at the fourth decimal.
        {44.90, "2,5", 2.25, 0.10, 2, 9.25, 7, 2, 10.1843, 7.707, 2.202},
        // Three decimals on the terminal keep the third.
        {3.333, "3", 0, 0, 3, 10, 0, 0, 0.9999, 0, 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.valor);
        const pos::CargaTributaria c =
            pos::CargaDaLinha(m(k.valor), *pos::LeQuantidade(QString::fromLatin1(k.quantidade)), m(k.desconto),
                              m(k.acrescimo), k.decimais, p(k.nacional), p(k.estadual), p(k.municipal));
        EXPECT_EQ(c.federal, m(k.federal));
        EXPECT_EQ(c.estadual, m(k.doEstado));
        EXPECT_EQ(c.municipal, m(k.doMunicipio));
    }
}

// ------------------------------------------------- pdvctl venda, end to end

struct Execucao {
    int codigo = -1;
    QString saida;
    QString erro;
};

class VendaPdvctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Builds a demo terminal in the temporary folder. Its config.ini supplies the database
        // path and credentials that this connection opens, the same database pdvctl reaches
        // through --terminal.
        demo::criaTerminalDemo(pasta());
        const ConfigIni cfg = ConfigIni::read(pasta() + "/config.ini");
        conn.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()});
        // Picks the lowest EAN13 among non-fractional products at 24,90 and among fractional ones
        // at 44,90, so the tests need no fixed codes; both must exist for the fixture to go on.
        unidade = conn.scalar("select min(ean13) from produtos where fracionado = 'N' and preco_venda = 24.90").toString();
        quilo = conn.scalar("select min(ean13) from produtos where fracionado = 'S' and preco_venda = 44.90").toString();
        ASSERT_FALSE(unidade.isEmpty());
        ASSERT_FALSE(quilo.isEmpty());
    }

    QString pasta() const { return tmp.path() + "/terminal"; }

    Execucao pdvctl(QStringList args)
    {
        // Every call targets this fixture's terminal, and the argument list is prefixed with the
        // venda subcommand.
        args << "--terminal" << pasta();
        QProcess p;
        p.start(QStringLiteral(PDV_BUILD_DIR "/pdvctl"), QStringList{"venda"} + args);
        // Waits up to two minutes; the exit code and both output streams are read only after the
        // process ends.
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    QJsonObject mostraJson()
    {
        const Execucao e = pdvctl({"mostrar", "--json"});
        EXPECT_EQ(e.codigo, 0) << e.erro.toStdString();
        QJsonParseError erro;
        // A parse failure is reported, but the empty object is still returned, so later lookups
        // fail on their own.
        const auto doc = QJsonDocument::fromJson(e.saida.toUtf8(), &erro);
        EXPECT_EQ(erro.error, QJsonParseError::NoError) << e.saida.toStdString();
        return doc.object();
    }

    int linhas(const char* tabela)
    {
        return conn.scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(tabela))).toInt();
    }

    // Created under the test temp root with a random suffix.
    QTemporaryDir tmp{test::testTempRoot() + "/venda-XXXXXX"};
    db::Connection conn;
    QString unidade; // 24,90 a unit
    QString quilo;   // 44,90 a kilo
};

TEST_F(VendaPdvctl, RegistersShowsAndCancelsItemsOfOneOpenSale)
{
    const int pedidosAntes = linhas("pedido");
    Execucao e = pdvctl({"item", unidade});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    e = pdvctl({"item", quilo, "2,5"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    // A row count rather than ids: the second call found the sale the first one opened instead of
    // starting another.
    EXPECT_EQ(linhas("pedido"), pedidosAntes + 1); // the second item joined the sale the first opened

    QJsonObject venda = mostraJson();
    const QJsonArray itens = venda["itens"].toArray();
    ASSERT_EQ(itens.size(), 2);
    EXPECT_EQ(itens[0].toObject()["num_item"].toString(), "1");
    EXPECT_EQ(itens[0].toObject()["ean13"].toString(), unidade);
    // Quantities and totals come back as four-decimal strings: 2,5 kg at 44,90 is 112,25.
    EXPECT_EQ(itens[1].toObject()["quantidade"].toString(), "2.5000");
    EXPECT_EQ(itens[1].toObject()["valor_total"].toString(), "112.2500");
    // Taxes of the line, as the item rule computed them (18 % ICMS).
    EXPECT_EQ(itens[0].toObject()["aliq_icms"].toString(), "18.0000");
    // 18 % of 24,90 is 4,482, stored as 4,4800.
    EXPECT_EQ(itens[0].toObject()["valor_icms"].toString(), "4.4800");
    EXPECT_EQ(venda["venda"].toObject()["caixa"].toString(), "001");
    EXPECT_EQ(venda["totais"].toObject()["itens"].toString(), "2");
    // The totals' sum is shown with two decimals: 24,90 + 112,25 = 137,15.
    EXPECT_EQ(venda["totais"].toObject()["total"].toString(), "137.15");
    // Each line's share of the approximate tax burden reached the header:
    // 24,90 at 4,20 % federal / 7 % state, 112,25 at 9,25 % / 7 %.
    const QJsonObject cabecalho = venda["venda"].toObject();
    // Federal: 24,90 x 4,20 % = 1,0458, plus 112,25 x 9,25 % = 10,383125 rounded to 10,3831, gives
    // 11,4289. State: 1,743 + 7,8575 = 9,6005.
    EXPECT_EQ(cabecalho["valor_carga_trib"].toString(), "11.4289");
    EXPECT_EQ(cabecalho["val_carga_fed"].toString(), "11.4289");
    EXPECT_EQ(cabecalho["val_carga_est"].toString(), "9.6005");
    EXPECT_EQ(cabecalho["val_carga_mun"].toString(), "0.0000");

    e = pdvctl({"cancelar-item", "1", "--operador", "CAIXA"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    venda = mostraJson();
    EXPECT_EQ(venda["itens"].toArray()[0].toObject()["cancelado"].toString(), "S");
    EXPECT_EQ(venda["totais"].toObject()["itens"].toString(), "1");
    EXPECT_EQ(venda["totais"].toObject()["total"].toString(), "112.25");
    // The cancelled line took its share back.
    EXPECT_EQ(venda["venda"].toObject()["valor_carga_trib"].toString(), "10.3831");
    EXPECT_EQ(venda["venda"].toObject()["val_carga_est"].toString(), "7.8575");

    e = pdvctl({"cancelar-item", "1"});
    // Cancelling the same line again, or a line number the sale lacks, exits with code 1 and a
    // message on standard error.
    EXPECT_EQ(e.codigo, 1);
    EXPECT_TRUE(e.erro.contains("O item 1 já está cancelado.")) << e.erro.toStdString();
    e = pdvctl({"cancelar-item", "9"});
    EXPECT_EQ(e.codigo, 1);
    EXPECT_TRUE(e.erro.contains("Item 9 não encontrado na venda aberta.")) << e.erro.toStdString();

    e = pdvctl({"mostrar"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    // Without --json the summary is plain text with a decimal comma.
    EXPECT_TRUE(e.saida.contains("Itens: 1  Total: 112,25")) << e.saida.toStdString();
}

// Several callers selling on one terminal at once (pdvctl beside the sale
// screen, a script run twice) meet in one sale: one header, every line
// numbered once, every line's tax share in the header.
TEST_F(VendaPdvctl, ConcurrentCallersMeetInOneSaleAndLoseNoShare)
{
    const int pedidosAntes = linhas("pedido");
    constexpr int kCopias = 4;
    std::vector<std::unique_ptr<QProcess>> copias;
    // All four processes are started before any is waited on, so their item registrations overlap.
    for (int i = 0; i < kCopias; ++i) {
        copias.push_back(std::make_unique<QProcess>());
        copias.back()->start(QStringLiteral(PDV_BUILD_DIR "/pdvctl"),
                             {"venda", "item", unidade, "--terminal", pasta()});
    }
    for (auto& p : copias) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        EXPECT_TRUE(p->readAllStandardError().isEmpty());
    }
    // Despite the overlap, exactly one new sale header exists.
    EXPECT_EQ(linhas("pedido"), pedidosAntes + 1);
    const QJsonObject venda = mostraJson();
    QStringList numeros;
    for (const auto& item : venda["itens"].toArray()) {
        numeros << item.toObject()["num_item"].toString();
    }
    // Sorted as strings, which still orders the single-digit numbers 1 to 4 correctly.
    std::sort(numeros.begin(), numeros.end());
    EXPECT_EQ(numeros, (QStringList{"1", "2", "3", "4"}));
    // 4 x 24,90 at 4,20 % federal and 7 % state.
    EXPECT_EQ(venda["venda"].toObject()["valor_carga_trib"].toString(), "4.1832");
    EXPECT_EQ(venda["venda"].toObject()["val_carga_est"].toString(), "6.9720");
}

TEST_F(VendaPdvctl, RefusedItemsExitNonZeroWithTheRuleTextAndWriteNothing)
{
    // A zero price makes the kilo product refused; its case expects two texts on standard error.
    conn.execute("update produtos set preco_venda = 0 where ean13 = :e", {{"e", quilo}});
    // The item save rule itself refuses this one, after the sale is opened.
    conn.execute("update config set estoque_negatico = 'N'");
    // Deactivating CAIXA makes the case with an explicit --operador CAIXA refused.
    conn.execute("update usuarios set ativo = 'F' where usuario = 'CAIXA'");
    struct Caso {
        QStringList args;
        QStringList textos;
    };
    const Caso casos[] = {
        {{"item", "0000000000000"}, {"Produto não cadastrado!"}},
        {{"item", quilo}, {"Produto sem preço de venda. Verifique!!!", "Produto não pode ser vendido. verifique!"}},
        {{"item", unidade, "1,5"}, {"Este produto não pode ser vendido com quantidade fracionada!"}},
        {{"item", unidade, "0"}, {"A quantidade não pode ser zero ou negativa!"}},
        {{"item", unidade, "1000"}, {"O produto não pode fica com estoque negativo. Verifique!!!"}},
        {{"item", unidade, "dois"}, {"Q quantidade informada para o produto é inválida!"}},
        {{"item", unidade, "--operador", "NINGUEM"}, {"Operador NINGUEM não cadastrado."}},
        {{"item", unidade, "--operador", "CAIXA"}, {"Usuário Desativado. verifique!!!"}},
        {{"cancelar-item", "1", "--operador", "NINGUEM"}, {"Operador NINGUEM não cadastrado."}},
        {{"item", unidade, "--operador"}, {"Informe o login do operador depois de --operador."}},
    };
    // Without a sale and with one open: a refusal opens none and adds nothing.
    for (bool comVenda : {false, true}) {
        if (comVenda) {
            // The second pass first opens a sale with one accepted unit item, so the refusals are
            // also tried against an existing open sale.
            ASSERT_EQ(pdvctl({"item", unidade}).codigo, 0);
        }
        const int pedidos = linhas("pedido");
        const int itens = linhas("pedido_itens");
        for (const Caso& k : casos) {
            SCOPED_TRACE(k.args.join(' ').toStdString());
            const Execucao e = pdvctl(k.args);
            EXPECT_EQ(e.codigo, 1);
            for (const QString& texto : k.textos) {
                EXPECT_TRUE(e.erro.contains(texto)) << e.erro.toStdString();
            }
            // The counts taken before the cases must still hold after each refusal: no header and
            // no item line added.
            EXPECT_EQ(linhas("pedido"), pedidos);
            EXPECT_EQ(linhas("pedido_itens"), itens);
        }
    }
    const Execucao e = pdvctl({"mostrar", "--json"});
    // Only the item added on the second pass remains, so the open sale totals 24,90.
    EXPECT_EQ(QJsonDocument::fromJson(e.saida.toUtf8()).object()["totais"].toObject()["total"].toString(), "24.90");
}

} // namespace
