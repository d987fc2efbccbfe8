// The gate before the sale screen and the till commands of the main window,
// on the demo shop.

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "demo/DemoTerminal.h"
#include "shell/Principal.h"
#include "shell/Sistema.h"
#include "till/Caixa.h"

#include <gtest/gtest.h>

using namespace pdv;

namespace {

// Tests the gate before the sale screen and the till commands of the main window Principal, on a
// demo terminal created in a temporary folder. GateTest builds the modules and the form, logs in
// the demo operator, and replaces the window callbacks. Opening always confirms the first employee
// with a zero float, release is always granted, and showing the sale screen only counts in telas.
// Each command is called as the window calls it, so any refusal is logged once in the
// ScriptedOperator. movimento adds rows to the open till directly.
const QString kIndisponivel = QStringLiteral("Função ainda não disponível nesta versão do aplicativo.");

class GateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo = demo::criaTerminalDemo(pasta.path() + "/terminal");
        setPastaTerminal(demo.pasta);
        // Modules must exist before the form is created and before PAFECF() is read below.
        sistema.criaModulos();
        principal.formCreate();
        TFuncoesPAF& paf = sistema.PAFECF();
        paf.gOperador = demo.usuarioOperador;
        paf.gIDOperador = idUsuario(demo.usuarioOperador);
        principal.mostraAbreCaixa = [](till::TAbreCaixa& j) {
            ASSERT_FALSE(j.funcionarios.isEmpty());
            // A float of "0" opens the till without a float movement, so balances start at zero.
            j.confirmar(j.funcionarios.front().first, "0");
        };
        principal.mostraLiberacao = [] { return true; };
        principal.mostraEmissorCupom = [this] { ++telas; };
    }
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    int idUsuario(const QString& login)
    {
        return db::conexaoPadrao()
            .scalar("select id from usuarios where usuario = :u", {{"u", login}})
            .toInt();
    }
    void movimento(const char* dc, double valor)
    {
        // Adds the movement to every till with no closing date, dated on its opening day and
        // credited to its employee.
        db::conexaoPadrao().execute(
            "insert into caixa_mov (id, id_caixa, data_mov, historico, origem, dc, valor, idfunc) "
            "select gen_id(caixa_mov_id, 1), c.id, c.data_abertura, 'X', 'MOVIMENTO', :dc, :v, c.idfunc "
            "from caixa c where c.data_fechamento is null",
            {{"dc", dc}, {"v", valor}});
    }

    QTemporaryDir pasta{test::testTempRoot() + "/gate-XXXXXX"};
    test::ScriptedOperator op;
    FixedClock relogio{QDateTime(QDate(2026, 3, 15), QTime(9, 0))};
    ScopedClock usaRelogio{relogio};
    demo::DemoResultado demo;
    Sistema sistema;
    shell::Principal principal{sistema};
    int telas = 0; // times the sale screen was shown
};

TEST_F(GateTest, SaleScreenNeedsTheOperatorsTillOfToday)
{
    principal.actCupomFiscalExecute();
    EXPECT_EQ(op.texts("inform"), QStringList{"Não há caixa aberto para realização do procedimento!"});

    principal.actAbreCaixaExecute();
    op.clear();
    EXPECT_EQ(telas, 0);
    // An open till of today for this operator passes the gate with no message at all.
    principal.actCupomFiscalExecute(); // balance 0, limit 0: no notice
    EXPECT_TRUE(op.texts("red").isEmpty());
    EXPECT_TRUE(op.log.empty()) << op.allTexts().join('|').toStdString();
    EXPECT_EQ(telas, 1); // the sale screen opened

    // Without a window layer to show it, the gate says so.
    op.clear();
    // With no sale-screen callback the gate reports the function as unavailable instead.
    principal.mostraEmissorCupom = nullptr;
    principal.actCupomFiscalExecute();
    EXPECT_EQ(op.texts("inform"), QStringList{kIndisponivel});
    principal.mostraEmissorCupom = [this] { ++telas; };

    // Another operator logged in.
    op.clear();
    // Changing only the login name, not the operator id, is enough for the gate to see another
    // operator.
    sistema.PAFECF().gOperador = "ADMIN";
    principal.actCupomFiscalExecute();
    EXPECT_EQ(op.texts("warn"), QStringList{"Operador atual difere do operador do caixa aberto!"});
    sistema.PAFECF().gOperador = demo.usuarioOperador;

    // The next day, the till of yesterday blocks the screen.
    op.clear();
    // The till opened on the 15th is still open on the 16th, so the gate refuses on the date.
    relogio.setNow(QDateTime(QDate(2026, 3, 16), QTime(8, 0)));
    principal.actCupomFiscalExecute();
    EXPECT_EQ(op.texts("warn"),
              QStringList{"A Data do caixa aberto não conhecide com a data atual do sistema. Verfique!"});
}

// Every command of the main window is an edge: what its rules refuse is
// shown there exactly once, in the refusal's box, and the window goes on.
TEST_F(GateTest, EveryCommandShowsItsRefusalOnceInItsBox)
{
    using Comando = void (shell::Principal::*)();
    const QString semCaixa = "Não há caixa aberto para realização do procedimento!";
    const QString outro = "Operador atual difere do operador do caixa aberto!";
    const struct {
        const char* nome;
        bool tillAberto; // the operator's till of today is open
        const char* logado;
        Comando comando;
        const char* caixa;
        QString texto;
    } casos[] = {
        {"supply without a till", false, nullptr, &shell::Principal::actSuprimentoExecute, "inform", semCaixa},
        {"withdrawal without a till", false, nullptr, &shell::Principal::actSangriaExecute, "inform", semCaixa},
        {"closing without a till", false, nullptr, &shell::Principal::actFechaCaixaExecute, "inform",
         "Não há caixa aberto para o fechamento!"},
        {"sale screen without a till", false, nullptr, &shell::Principal::btVendasClick, "inform", semCaixa},
        {"fiscal menu", false, nullptr, &shell::Principal::menuFiscal, "inform", kIndisponivel},
        {"opening over the open till", true, nullptr, &shell::Principal::actAbreCaixaExecute, "inform",
         "O caixa esta aberto para CAIXA na data 15/03/2026. Proceda o fechamento!"},
        {"supply by another operator", true, "ADMIN", &shell::Principal::actSuprimentoExecute, "warn", outro},
        {"sale screen of another operator", true, "ADMIN", &shell::Principal::actCupomFiscalExecute, "warn", outro},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        sistema.PAFECF().gOperador = demo.usuarioOperador;
        // Reset each time because the fiscal menu case sets it to 1, which would restrict every
        // later case.
        sistema.PAFECF().sControleECFAtivo = 0;
        // Opens or deletes the till only when its state differs from the one the case needs.
        if (caso.tillAberto != till::VerificaCaixaAberto(sistema.PAFECF().gCaixa).encontrado) {
            if (caso.tillAberto) {
                principal.actAbreCaixaExecute();
            } else {
                db::conexaoPadrao().execute("delete from caixa_mov");
                db::conexaoPadrao().execute("delete from caixa");
            }
        }
        ASSERT_EQ(till::VerificaCaixaAberto(sistema.PAFECF().gCaixa).encontrado, caso.tillAberto);
        if (caso.logado) {
            sistema.PAFECF().gOperador = caso.logado;
        }
        op.clear();
        (principal.*caso.comando)();
        // Exactly one entry proves the refusal was shown once, by the command itself.
        ASSERT_EQ(op.log.size(), 1u) << op.allTexts().join('|').toStdString();
        EXPECT_EQ(op.log[0].kind, caso.caixa);
        EXPECT_EQ(op.log[0].text, caso.texto);
        EXPECT_EQ(telas, 0); // a refused gate opens no sale screen
    }
}

TEST_F(GateTest, WithdrawalNoticeAndRestrictedLevel)
{
    principal.actAbreCaixaExecute();
    movimento("C", 50.0);
    // A withdrawal level of 49,99 (499900 units) against a balance of 50: the red notice appears,
    // then the screen opens.
    sistema.PAFECF().gValorSangria = pdv::Money::fromUnits(499900);
    principal.actCupomFiscalExecute();
    EXPECT_EQ(op.texts("red"), QStringList{"É necessário a realização de sangria no caixa!"});
    EXPECT_EQ(telas, 1); // the screen still opens afterwards

    op.clear();
    // At exactly 50 the balance is not above the level, so no notice.
    sistema.PAFECF().gValorSangria = pdv::Money::fromUnits(500000); // not above the limit
    principal.actCupomFiscalExecute();
    EXPECT_TRUE(op.texts("red").isEmpty());

    op.clear();
    // The fiscal menu leaves the system in query-only mode.
    principal.menuFiscal();
    EXPECT_EQ(sistema.PAFECF().sControleECFAtivo, 1);
    op.clear();
    principal.actCupomFiscalExecute();
    EXPECT_EQ(op.texts("warn"), QStringList{"Sistema habilitado apenas para consultas!"});
    // Still 2: the restricted mode refuses the screen.
    EXPECT_EQ(telas, 2);
}

TEST_F(GateTest, OldMovementsPastTheRangeGiveAClearMessageNotAnOverflow)
{
    principal.actAbreCaixaExecute();
    // Two credits of 9e14 put the balance past what can be computed.
    movimento("C", 9e14);
    movimento("C", 9e14);
    op.clear();
    principal.actCupomFiscalExecute();
    EXPECT_EQ(op.texts("error"),
              QStringList{"O saldo do caixa não pode ser calculado: os movimentos gravados passam do limite de "
                          "R$ 999.999.999,99. Peça ao suporte que verifique os movimentos do caixa."});
    // The withdrawal notice is not reached once the balance fails.
    EXPECT_TRUE(op.texts("red").isEmpty());

    // The closing from the main window says the same and leaves the till open.
    op.clear();
    principal.actFechaCaixaExecute();
    ASSERT_EQ(op.texts("error").size(), 1);
    EXPECT_TRUE(op.texts("error").front().startsWith("O saldo do caixa não pode ser calculado"));
    EXPECT_TRUE(till::VerificaCaixaAberto(sistema.PAFECF().gCaixa).encontrado);
}

TEST_F(GateTest, ADatabaseFailureInATillCommandIsShownAndTheWindowGoesOn)
{
    db::conexaoPadrao().execute("create exception e_teste 'falhou'");
    // Every insert into caixa fails, so the opening from the window fails with the exception text
    // shown and no till left open.
    db::conexaoPadrao().execute(
        "create trigger t_teste for caixa before insert as begin exception e_teste; end");
    principal.actAbreCaixaExecute();
    ASSERT_EQ(op.texts("error").size(), 1);
    EXPECT_TRUE(op.texts("error").front().contains("falhou"));
    EXPECT_FALSE(till::VerificaCaixaAberto(sistema.PAFECF().gCaixa).encontrado);
}

} // namespace
