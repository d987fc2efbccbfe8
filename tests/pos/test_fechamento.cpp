// Closing a sale on a demo terminal with `pdvctl venda fechar` (the same
// closing as F4): the document on the SAT emulator, confirmation, stock,
// till movements and receivables; the refusals; and the program killed at
// each step of a closing, then run again.

#include "ScratchDatabase.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "demo/DemoTerminal.h"
#include "pos/FechamentoComando.h"
#include "pos/FechamentoCupom.h"
#include "pos/FecharCupom.h"
#include "pos/VendaTerminal.h"
#include "ScriptedOperator.h"
#include "common/Globals.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/Sat.h"
#include "pos/AjustaSat.h"
#include "sales/DmTramix.h"
#include "shell/DmConexao.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QDeadlineTimer>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace pdv;

namespace {

struct Execucao {
    int codigo = -1;
    bool caiu = false; // ended by a signal
    QString saida;
    QString erro;
};

class FechamentoPdvctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        demo::criaTerminalDemo(pasta());
        const ConfigIni cfg = ConfigIni::read(pasta() + "/config.ini");
        conn.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()});
        unidade = conn.scalar("select min(ean13) from produtos where fracionado = 'N' and preco_venda = 24.90").toString();
        quilo = conn.scalar("select min(ean13) from produtos where fracionado = 'S' and preco_venda = 44.90").toString();
        ASSERT_FALSE(unidade.isEmpty());
        ASSERT_FALSE(quilo.isEmpty());
    }

    QString pasta() const { return tmp.path() + "/terminal"; }

    Execucao pdvctl(QStringList args, const QString& falha = {}, const QString& cenario = {})
    {
        args << "--terminal" << pasta();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PDV_SATEMU_DIR", tmp.path() + "/satemu");
        env.insert("PDV_SATEMU_CENARIO", cenario.isEmpty() ? QStringLiteral("normal") : cenario);
        env.remove("PDV_FALHA_APOS");
        if (!falha.isEmpty()) {
            env.insert("PDV_FALHA_APOS", falha);
        }
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PDV_BUILD_DIR "/pdvctl"), QStringList{"venda"} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), p.exitStatus() == QProcess::CrashExit, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Two units at 24,90 and 2,5 kg at 44,90: 162,05.
    void registraItens()
    {
        ASSERT_EQ(pdvctl({"item", unidade, "2"}).codigo, 0);
        ASSERT_EQ(pdvctl({"item", quilo, "2,5"}).codigo, 0);
    }

    int inteiro(const QString& sql, const QVariantMap& params = {}) { return conn.scalar(sql, params).toInt(); }
    QString texto(const QString& sql) { return conn.scalar(sql).toString(); }

    QTemporaryDir tmp{test::testTempRoot() + "/fechamento-XXXXXX"};
    db::Connection conn;
    QString unidade;
    QString quilo;
};

TEST_F(FechamentoPdvctl, CashWithChangeIssuesOneDocumentAndConfirmsTheSale)
{
    registraItens();
    const double estoqueAntes = conn.scalar("select estoque from produtos where ean13 = :e", {{"e", unidade}}).toDouble();
    const Execucao e = pdvctl({"fechar", "--pagamento", "Dinheiro:200"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    const QString chave = texto("select chave_nfe from pedido");
    EXPECT_TRUE(chave.startsWith("CFe"));
    EXPECT_TRUE(e.saida.contains("Chave do CF-e: " + chave)) << e.saida.toStdString();
    EXPECT_TRUE(e.saida.contains("Troco: R$ 37,95")) << e.saida.toStdString();
    EXPECT_EQ(texto("select confirmada from pedido"), "S");
    EXPECT_EQ(texto("select modelo from pedido"), "59");
    EXPECT_EQ(inteiro("select count(*) from nfe_xml"), 1);
    // Stock out of both products, once.
    EXPECT_EQ(inteiro("select count(*) from movimento_est"), 2);
    EXPECT_DOUBLE_EQ(conn.scalar("select estoque from produtos where ean13 = :e", {{"e", unidade}}).toDouble(),
                     estoqueAntes - 2);
    const auto pag = conn.query("select valor, troco, tipo_documento from pedido_formapag");
    ASSERT_EQ(pag.size(), 1u);
    EXPECT_DOUBLE_EQ(pag[0].value("VALOR").toDouble(), 200);
    EXPECT_DOUBLE_EQ(pag[0].value("TROCO").toDouble(), 37.95);
    // No sale is open any more.
    EXPECT_EQ(pdvctl({"fechar"}).erro.trimmed(), "Erro: " + QString::fromUtf8(pos::kMsgSemRegistroFechamento));
}

// The till movement goes to a till opened today (any terminal), never to
// yesterday's.
TEST_F(FechamentoPdvctl, TillMovementOnlyOnTodaysTill)
{
    conn.execute("update forma_pagto set movimeno_caixa = 'S' where tipo_documento = 0");
    conn.execute("insert into caixa (id, idempresa, data_abertura, hora_abertura, valor_abertura, valor_fechamento, "
                 "fechado, caixa, idfunc, idoperador) values (gen_id(caixa_id, 1), 1, current_date - 1, "
                 "current_timestamp, 0, 0, 'N', '001', 1, 1)");
    registraItens();
    ASSERT_EQ(pdvctl({"fechar", "--pagamento", "Dinheiro:162,05"}).codigo, 0);
    EXPECT_EQ(inteiro("select count(*) from caixa_mov"), 0);

    conn.execute("insert into caixa (id, idempresa, data_abertura, hora_abertura, valor_abertura, valor_fechamento, "
                 "fechado, caixa, idfunc, idoperador) values (gen_id(caixa_id, 1), 1, current_date, "
                 "current_timestamp, 0, 0, 'N', '002', 1, 1)");
    registraItens();
    // Tendered 200: the drawer keeps the sale's 162,05, not the change.
    ASSERT_EQ(pdvctl({"fechar", "--pagamento", "Dinheiro:200"}).codigo, 0);
    const auto mov = conn.query("select m.valor, m.dc, m.origem, m.historico, m.idpedido, c.caixa from caixa_mov m "
                                "join caixa c on c.id = m.id_caixa");
    ASSERT_EQ(mov.size(), 1u);
    EXPECT_DOUBLE_EQ(mov[0].value("VALOR").toDouble(), 162.05);
    EXPECT_EQ(mov[0].value("DC").toString(), "C");
    EXPECT_EQ(mov[0].value("ORIGEM").toString(), "MOVIMENTO");
    EXPECT_EQ(mov[0].value("HISTORICO").toString(), QString::fromUtf8(pos::kHistoricoCupom));
    EXPECT_EQ(mov[0].value("IDPEDIDO").toInt(), inteiro("select max(id) from pedido"));
    EXPECT_EQ(mov[0].value("CAIXA").toString(), "002");
}

TEST_F(FechamentoPdvctl, RefusalsExitNonZeroAndLeaveTheSaleOpen)
{
    EXPECT_EQ(pdvctl({"fechar", "--pagamento", "Dinheiro:10"}).erro.trimmed(),
              "Erro: " + QString::fromUtf8(pos::kMsgSemRegistroFechamento));
    registraItens();
    struct Caso {
        QStringList args;
        QString mensagem;
    };
    const Caso casos[] = {
        {{"--pagamento", "Dinheiro"}, QString::fromUtf8(pos::kMsgPagamentoComandoInvalido).arg("Dinheiro")},
        {{"--pagamento", "Dinheiro:-5"}, QString::fromUtf8(pos::kMsgPagamentoComandoInvalido).arg("Dinheiro:-5")},
        {{"--pagamento", "Xpto:10"}, QString::fromUtf8(pos::kMsgFormaNaoCadastrada).arg("Xpto")},
        {{"--pagamento", "Dinheiro:10"}, QString::fromUtf8(pos::kMsgPagamentoMenor)},
        {{"--pagamento", "Dinheiro:200", "--cpf", "123.456.789-00"},
         QString::fromUtf8(pos::kMsgDocumentoConsumidorInvalido).arg("123.456.789-00")},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        const Execucao e = pdvctl(QStringList{"fechar"} + k.args);
        EXPECT_EQ(e.codigo, 1);
        EXPECT_TRUE(e.erro.contains(k.mensagem)) << e.erro.toStdString();
        EXPECT_EQ(texto("select confirmada from pedido"), "N");
        EXPECT_EQ(inteiro("select count(*) from nfe_xml"), 0);
    }
    // The short payment stayed with the sale and counts at the next try.
    ASSERT_EQ(pdvctl({"fechar", "--pagamento", "Dinheiro:152,05", "--cpf", "529.982.247-25"}).codigo, 0);
    EXPECT_DOUBLE_EQ(conn.scalar("select valor from pedido_formapag").toDouble(), 162.05);
    EXPECT_EQ(texto("select cnpjcpf from pedido"), "52998224725");
}

TEST_F(FechamentoPdvctl, RefusedDocumentShowsBothMessagesAndKeepsTheSaleUnconfirmed)
{
    registraItens();
    const Execucao e = pdvctl({"fechar", "--pagamento", "Dinheiro:200"}, {}, "recusa");
    EXPECT_EQ(e.codigo, 1);
    EXPECT_TRUE(e.erro.contains("Messagem do retorno:")) << e.erro.toStdString() << e.saida.toStdString();
    EXPECT_TRUE(e.erro.contains(QString::fromUtf8(pos::kMsgErroEmitirSat))) << e.erro.toStdString();
    EXPECT_EQ(texto("select confirmada from pedido"), "N");
    EXPECT_TRUE(conn.scalar("select chave_nfe from pedido").isNull());
    EXPECT_EQ(inteiro("select count(*) from movimento_est"), 0);
    // The unit back to normal: the same sale closes with its saved payment.
    ASSERT_EQ(pdvctl({"fechar"}).codigo, 0);
    EXPECT_EQ(texto("select confirmada from pedido"), "S");
}

// The program killed after each step of a closing; running the closing
// again ends with the sale confirmed once, one document, stock moved once.
TEST_F(FechamentoPdvctl, KilledAtEachStepTheNextRunSettlesTheSaleOnce)
{
    struct Caso {
        const char* ponto;
        bool reabre; // the second run still finds the sale open
    };
    const Caso casos[] = {
        {"pagamentos", true},        // payments saved, nothing sent
        {"sat-aceito", true},        // the unit accepted; no key recorded
        {"sat-gravado", true},       // key recorded; not confirmed
        {"venda-confirmada", false}, // confirmed, stock moved; digests not refreshed
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.ponto);
        conn.execute("update pedido set cancelado = 'S' where confirmada = 'N'");
        const int vendas = inteiro("select count(*) from pedido where confirmada = 'S'");
        const int documentos = inteiro("select count(*) from nfe_xml");
        const int movimentos = inteiro("select count(*) from movimento_est");
        registraItens();
        const int id = inteiro("select max(id) from pedido");

        const Execucao morto = pdvctl({"fechar", "--pagamento", "Dinheiro:200"}, QString::fromLatin1(k.ponto));
        EXPECT_TRUE(morto.caiu) << morto.codigo << morto.erro.toStdString();

        const Execucao de_novo = pdvctl({"fechar"});
        if (k.reabre) {
            EXPECT_EQ(de_novo.codigo, 0) << de_novo.erro.toStdString();
        } else {
            EXPECT_EQ(de_novo.erro.trimmed(), "Erro: " + QString::fromUtf8(pos::kMsgSemRegistroFechamento));
        }
        const QVariantMap venda{{"id", id}};
        EXPECT_EQ(inteiro("select count(*) from pedido where id = :id and confirmada = 'S'", venda), 1);
        EXPECT_EQ(inteiro("select count(*) from pedido where confirmada = 'S'"), vendas + 1);
        EXPECT_EQ(inteiro("select count(*) from nfe_xml"), documentos + 1);
        EXPECT_EQ(inteiro("select count(*) from movimento_est"), movimentos + 2);
        const auto pag = conn.query("select valor from pedido_formapag where idpedido = :id", venda);
        ASSERT_EQ(pag.size(), 1u);
        EXPECT_DOUBLE_EQ(pag[0].value("VALOR").toDouble(), 200);
        // The unit issued exactly as many documents as the shop keeps.
        const QString chave = conn.scalar("select chave_nfe from pedido where id = :id", venda).toString();
        EXPECT_EQ(chave.mid(34, 6).toInt(), documentos + 1) << chave.toStdString();
    }
}

// Two closings of one sale at once (two copies on one terminal), and an
// item registered meanwhile: the first closing holds the terminal while the
// unit works on its document; the second then finds the sale closed and
// adds nothing, and the item goes into a new sale, not into the closed one.
TEST_F(FechamentoPdvctl, ASecondClosingOfTheSameSaleWaitsAndFindsItClosed)
{
    registraItens();
    const int id = inteiro("select max(id) from pedido");
    const QString estado = tmp.path() + "/satemu";
    auto inicia = [&](QProcess& p, QStringList args, const QString& cenario) {
        args << "--terminal" << pasta();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PDV_SATEMU_DIR", estado);
        env.insert("PDV_SATEMU_CENARIO", cenario);
        env.remove("PDV_FALHA_APOS");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PDV_BUILD_DIR "/pdvctl"), QStringList{"venda"} + args);
    };
    // Polls the database until `sql` counts at least `n` (or a minute).
    auto espera = [&](const QString& sql, int n) {
        QDeadlineTimer prazo(60000);
        while (inteiro(sql) < n && !prazo.hasExpired()) {
            QThread::msleep(20);
        }
        return inteiro(sql) >= n;
    };

    // The first closing stops inside the unit, its session kept with the sale.
    QProcess primeiro;
    inicia(primeiro, {"fechar", "--pagamento", "Dinheiro:200"}, "sem-resposta");
    ASSERT_TRUE(espera(QString("select count(*) from pedido where numerosessao > 0 and id = %1").arg(id), 1))
        << primeiro.readAllStandardError().toStdString();

    QProcess segundo;
    QProcess item;
    inicia(segundo, {"fechar", "--pagamento", "Dinheiro:170"}, "normal");
    inicia(item, {"item", unidade}, "normal");
    // Both queue for the terminal's row before the unit answers the first.
    // (Statements of other connections only: this query's own text
    // contains the words too.)
    ASSERT_TRUE(espera("select count(*) from mon$statements s where s.mon$state = 1 "
                       "and s.mon$attachment_id <> current_connection "
                       "and s.mon$sql_text containing 'with lock'",
                       2));
    QFile liberar(estado + "/liberar");
    ASSERT_TRUE(liberar.open(QIODevice::WriteOnly));
    liberar.close();

    for (QProcess* p : {&primeiro, &segundo, &item}) {
        ASSERT_TRUE(p->waitForFinished(120000));
    }
    EXPECT_EQ(primeiro.exitCode(), 0) << primeiro.readAllStandardError().toStdString();
    EXPECT_EQ(segundo.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(segundo.readAllStandardError()).trimmed(),
              "Erro: " + QString::fromUtf8(pos::kMsgVendaEncerrada));
    EXPECT_EQ(item.exitCode(), 0) << item.readAllStandardError().toStdString();

    const QVariantMap venda{{"id", id}};
    EXPECT_EQ(inteiro("select count(*) from nfe_xml"), 1);
    EXPECT_EQ(inteiro("select count(*) from pedido where id = :id and confirmada = 'S'", venda), 1);
    const auto pag = conn.query("select valor from pedido_formapag where idpedido = :id", venda);
    ASSERT_EQ(pag.size(), 1u);
    EXPECT_DOUBLE_EQ(pag[0].value("VALOR").toDouble(), 200);
    EXPECT_EQ(inteiro("select count(*) from movimento_est"), 2);
    EXPECT_EQ(inteiro("select count(*) from pedido_itens where idpedido = :id", venda), 2);
    EXPECT_EQ(inteiro("select count(*) from pedido where confirmada = 'N' and id > :id", venda), 1);
}

} // namespace

namespace {

// The start-up concludes a sale whose key was recorded when the program
// stopped, without waiting for its next closing.
TEST_F(FechamentoPdvctl, StartUpConcludesASaleTheUnitAcceptedOnce)
{
    registraItens();
    EXPECT_TRUE(pdvctl({"fechar", "--pagamento", "Dinheiro:200"}, "sat-gravado").caiu);
    ASSERT_EQ(texto("select confirmada from pedido"), "N");
    const QString anterior = pastaTerminal();
    setPastaTerminal(pasta());
    db::setConexaoPadrao(&conn);
    {
        TDmTramix dm;
        dm.DataModuleCreate(conn);
        EXPECT_EQ(pos::ConcluiVendasPendentes(dm, "001").size(), 1);
        EXPECT_TRUE(pos::ConcluiVendasPendentes(dm, "001").isEmpty());
    }
    db::setConexaoPadrao(nullptr);
    setPastaTerminal(anterior);
    EXPECT_EQ(texto("select confirmada from pedido"), "S");
    EXPECT_EQ(inteiro("select count(*) from movimento_est"), 2);
    EXPECT_EQ(pdvctl({"fechar"}).erro.trimmed(), "Erro: " + QString::fromUtf8(pos::kMsgSemRegistroFechamento));
}

} // namespace

namespace {

// The screen's SAT set-up settles a sale the unit accepted while the
// program stopped before recording its key (the screen never reloads that
// sale), without a second document.
TEST_F(FechamentoPdvctl, SatSetUpSettlesASaleTheUnitAcceptedWithoutItsKey)
{
    registraItens();
    EXPECT_TRUE(pdvctl({"fechar", "--pagamento", "Dinheiro:200"}, "sat-aceito").caiu);
    ASSERT_TRUE(conn.scalar("select chave_nfe from pedido").isNull());
    ASSERT_GT(inteiro("select numerosessao from pedido"), 0);
    const QString anterior = pastaTerminal();
    setPastaTerminal(pasta());
    db::setConexaoPadrao(&conn);
    setenv("PDV_SATEMU_DIR", QFile::encodeName(tmp.path() + "/satemu").constData(), 1);
    unsetenv("PDV_SATEMU_CENARIO");
    {
        test::ScriptedOperator op;
        TDmTramix dm;
        TDmAcBr acbr;
        dm.DataModuleCreate(conn);
        dm.entregaIdentidadeSat = [&acbr](const TIdentidadeSat& id) {
            acbr.sCodAtivacao = id.codigoAtivacao;
            acbr.sSwHAssinatura = id.assinaturaSwH;
        };
        IDEmpresaAtual = 1;
        AjustaACBrSAT(dm, acbr);
        acbr.ACBrSAT1.Inicializar();
        QStringList falhas;
        EXPECT_EQ(pos::RecuperaVendasSatPendentes(dm, acbr, "001", &falhas), QList<int>{1}) << falhas.join('|').toStdString();
        EXPECT_TRUE(pos::RecuperaVendasSatPendentes(dm, acbr, "001").isEmpty());
    }
    unsetenv("PDV_SATEMU_DIR");
    db::setConexaoPadrao(nullptr);
    setPastaTerminal(anterior);
    EXPECT_EQ(texto("select confirmada from pedido"), "S");
    const QString chave = texto("select chave_nfe from pedido");
    EXPECT_EQ(chave.mid(34, 6).toInt(), 1) << chave.toStdString();
    EXPECT_EQ(inteiro("select count(*) from nfe_xml"), 1);
    EXPECT_EQ(inteiro("select count(*) from movimento_est"), 2);
}

} // namespace
