// The deferred start-up settles a card transaction that a crash left pending
// on the terminal's last sale, through the TEF manager in the folder the
// settings name (the demo terminal's "tef\", inside the terminal folder).

#include "../payments/SaidaLegivel.h"
#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "SimuladorTEF.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "demo/DemoTerminal.h"
#include "payments/Tef.h"
#include "shell/DmConexao.h"
#include "shell/Login.h"
#include "shell/Principal.h"
#include "shell/Sistema.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace pdv;

namespace {

struct EsperaTeste final : IEsperaTef {
    std::function<void()> aCada;
    int vezes = 0;
    void espera(int) override
    {
        ++vezes;
        if (aCada) {
            aCada();
        }
    }
};

tefsim::Configuracao configuracaoSimulador(const QString& pasta)
{
    tefsim::Configuracao c;
    c.pasta = pasta;
    return c;
}

class InicializacaoTef : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo = demo::criaTerminalDemo(pasta.path() + "/terminal");
        setPastaTerminal(demo.pasta);
        sistema.criaModulos();
        principal.formCreate();
        principal.encerraAplicacao = [] {};
        // The login is cancelled: the start-up ends right after it.
        principal.mostraLogin = [](shell::TLoginUsuario& login, const QList<QPair<int, QString>>&) { login.cancelar(); };
        principal.esperaTef = &espera;
    }
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    // The terminal's last sale, with one linked card row whose approved
    // response was saved as transaction 1 before the crash.
    void vendaPendente(const QString& confirmada)
    {
        db::Connection& c = sistema.DmConexao().ConexaoDBX;
        const QString caixa = sistema.PAFECF().gCaixa;
        const int empresa = c.scalar("select d.idempresa from dados_pdv d where d.caixa = :c", {{"c", caixa}}).toInt();
        const int id = c.scalar("select coalesce(max(id), 0) + 1000 from pedido").toInt();
        c.execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada) "
                  "values (:id, 1, 1, 1, :e, :cx, :cf)",
                  {{"id", id}, {"e", empresa}, {"cx", caixa}, {"cf", confirmada}});
        c.execute("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, tipo_documento, confirmado, "
                  "vincular) values (:id, :p, 1, 25, 2, 'N', 'S')",
                  {{"id", id}, {"p", id}});
        QFile f(demo.pasta + "/INTPOS1.001");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("000-000 = CRT\r\n001-000 = 101500\r\n003-000 = 2500\r\n009-000 = 0\r\n010-000 = CIELO\r\n"
                "012-000 = 556677\r\n027-000 = FIN9\r\n028-000 = 1\r\n029-001 = \"X\"\r\n999-999 = 0\r\n");
    }

    QStringList operacoes() const
    {
        QStringList r;
        for (const auto& p : sim.pedidos()) {
            r << p.operacao + " " + p.campos.value("012-000");
        }
        return r;
    }

    QTemporaryDir pasta{test::testTempRoot() + "/iniciotef-XXXXXX"};
    test::ScriptedOperator op;
    demo::DemoResultado demo;
    Sistema sistema;
    shell::Principal principal{sistema};
    EsperaTeste espera;
    tefsim::SimuladorTEF sim{configuracaoSimulador(pasta.path() + "/terminal/tef")};
};

TEST_F(InicializacaoTef, APendingCardOfAnUnissuedSaleIsUndoneAtStart)
{
    vendaPendente("N");
    espera.aCada = [this] { sim.passo(); };
    principal.timer1Timer();
    EXPECT_EQ(operacoes(), QStringList({"ATV ", "NCN 556677"}));
    EXPECT_FALSE(QFile::exists(demo.pasta + "/INTPOS1.001"));
    EXPECT_EQ(op.texts("warn"), QStringList{"Cancelada a Transação\r\rRede:   CIELO\rNSU:    556677\rValor:  25,00"});
}

TEST_F(InicializacaoTef, APendingCardOfAnIssuedSaleIsConfirmedAtStart)
{
    vendaPendente("S");
    espera.aCada = [this] { sim.passo(); };
    principal.timer1Timer();
    EXPECT_EQ(operacoes(), QStringList({"ATV ", "CNF 556677"}));
    EXPECT_FALSE(QFile::exists(demo.pasta + "/INTPOS1.001"));
    EXPECT_EQ(op.texts("inform"), QStringList{"Transação TEF efetuada. Favor re-imprimir último cupom.\r\nNSU(s): "
                                              "556677\r\nPara Rede Cielo utilizar últimos 6 digitos"});
}

// A sale the SAT unit accepted (its key stored) whose confirmation a stop
// of the program interrupted is concluded at start, and the operator is
// told which, since its receipt was not printed.
TEST_F(InicializacaoTef, ASaleWithAKeyButNotConfirmedIsConcludedAtStartAndNamed)
{
    db::Connection& c = sistema.DmConexao().ConexaoDBX;
    const QString caixa = sistema.PAFECF().gCaixa;
    const int empresa = c.scalar("select d.idempresa from dados_pdv d where d.caixa = :c", {{"c", caixa}}).toInt();
    const int id = c.scalar("select coalesce(max(id), 0) + 1000 from pedido").toInt();
    c.execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada, "
              "cancelado, chave_nfe) values (:id, 1, 1, 1, :e, :cx, 'N', 'N', :k)",
              {{"id", id}, {"e", empresa}, {"cx", caixa}, {"k", "CFe35261228374651000160599000040190000014422320"}});
    principal.timer1Timer();
    EXPECT_EQ(c.scalar("select confirmada from pedido where id = :id", {{"id", id}}).toString(), "S");
    EXPECT_EQ(op.texts("inform"),
              QStringList{"A venda " + QString::number(id) + ", aceita pelo SAT antes de o programa ser interrompido, "
                          "foi concluída."});
}

// The demo terminal's manager program (tef/Tef_dial.exe) runs the manager
// simulator on its folder: the terminal starts it when the manager does not
// answer, and from then on it answers.
TEST_F(InicializacaoTef, TheDemoTerminalStartsItsManagerProgramWhichThenAnswers)
{
    const QString pastaTef = demo.pasta + "/tef";
    ASSERT_TRUE(QFileInfo(pastaTef + "/Tef_dial.exe").isExecutable());
    // The simulator is a real process here: each pause is a short real one.
    struct EsperaCurta final : IEsperaTef {
        void espera(int) override { QThread::msleep(50); }
    } curta;
    // The started manager is ended with the test, whatever its outcome.
    struct Encerra {
        QString pasta;
        ~Encerra()
        {
            for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
                QFile f("/proc/" + pid + "/cmdline");
                if (f.open(QIODevice::ReadOnly)) {
                    const QByteArray linha = f.readAll().replace('\0', ' ');
                    if (linha.contains("pdv_tefsim") && linha.contains(pasta.toUtf8())) {
                        ::kill(pid.toInt(), SIGTERM);
                    }
                }
            }
        }
    } encerra{pastaTef};

    TFuncoesPAF& paf = sistema.PAFECF();
    paf.CarregarDadosPathTEF();
    TTransacaoCartao t;
    TTef tef(paf, t, curta);
    EXPECT_FALSE(tef.VerificaGerenciadorPadrao());
    ASSERT_TRUE(tef.AbreGerenciadorPadrao());
    bool ativo = false;
    for (int i = 0; i < 20 && !ativo; ++i) {
        ativo = tef.VerificaGerenciadorPadrao();
    }
    EXPECT_TRUE(ativo);
}

TEST_F(InicializacaoTef, NothingPendingMeansNoExchangeAndNoPause)
{
    principal.timer1Timer();
    EXPECT_TRUE(sim.pedidos().isEmpty());
    EXPECT_EQ(espera.vezes, 0);
}

} // namespace
