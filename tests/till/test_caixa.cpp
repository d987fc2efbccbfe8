// The till: opening with and without a float, supplies and withdrawals,
// closing with the counted amounts, and what each refusal leaves behind,
// on a real database.

#include "ScratchDatabase.h"
#include "Recusas.h"
#include "ScriptedOperator.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "registration/DmClientes.h"
#include "sales/DmTramix.h"
#include "till/Caixa.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cmath>

using namespace pdv;
using namespace pdv::till;

namespace {

// Tests the till commands of Caixa against a scratch database, seeded with one company, three
// users and employee 10. CaixaTest fixes the clock, points slips at a folder inside the terminal
// folder, logs in user 2 and scripts the release and closing-count callbacks. Tests drive commands
// through comando, which routes refusals into the ScriptedOperator log. They then check the caixa
// and caixa_mov rows, the logged texts by box kind, and the slip files. caixaGravado and
// movimentoGravado write rows directly to build states the commands would not reach, such as
// another operator's till or out-of-range amounts.
const QString kHoje = QStringLiteral("15/03/2026");

class CaixaTest : public ::testing::Test {
protected:
    // Steps run in order: the terminal folder is set before cupom.ini is written into it, and the
    // default connection is pointed at the scratch database before seeding, so TearDown can clear
    // it again.
    void SetUp() override
    {
        setPastaTerminal(pasta.path());
        // Slips go to a folder of the terminal, never to a real printer.
        QFile ini(pasta.filePath("cupom.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Both printer keys name the relative folder impressos, which slips() and slip() list and
        // read inside the terminal folder.
        ini.write("[IMPRESSORA]\r\nNOME=impressos\\\r\nPADRAO=impressos\\\r\n");
        ini.close();
        db::setConexaoPadrao(&banco.conn());
        IDEmpresaAtual = 1;
        c().execute("insert into empresa (id, razao_social, crt, cod_assin, perfil_pafecf) values (1, 'LOJA', 0, 0, 'N')");
        // User 2 is the logged-in operator; user 3 (OUTRO) exists so caixaGravado can leave a till
        // owned by someone else, which drives the other-operator refusals and questions.
        usuario(1, "ADMIN", 0);
        usuario(2, "CAIXA", 2);
        usuario(3, "OUTRO", 2);
        c().execute("insert into funcionario (id, nome) values (10, 'MARIA')");
        // The data module is created only after the rows are seeded; paf() dereferences dm.PAFECF,
        // so the terminal, serial and operator below must be set after this call.
        dm.DataModuleCreate(banco.conn());
        // Terminal "001" is the default of caixaGravado and the terminal every balance query asks
        // for; rows written with "002" belong to another terminal.
        paf().gCaixa = "001";
        paf().gSerial = "SERIE123";
        logado(2, "CAIXA");
        caixa = std::make_unique<Caixa>(dm, clientes, paf());
        // Counts every release request and answers with liberar, so a test can refuse the release
        // or check that none was asked.
        caixa->liberacao = [this] {
            ++liberacoesPedidas;
            return liberar;
        };
        // The four counted fields go in the order of valor_dinheiro, valor_cartao, valor_cheque
        // and valor_outros, as the closing test reads them back; an empty contagem cancels the
        // counting window instead.
        caixa->mostraFechaCaixa = [this](TFechaCaixa& f) {
            if (contagem.empty()) {
                f.cancelar();
            } else {
                ASSERT_EQ(f.confirmar(contagem[0], contagem[1], contagem[2], contagem[3]), TFechaCaixa::Resultado::Fecha);
            }
        };
    }
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    db::Connection& c() { return banco.conn(); }
    // Valid only after DataModuleCreate has run in SetUp.
    TFuncoesPAF& paf() { return *dm.PAFECF; }

    // Runs a till command as the main window does: a refusal is shown once,
    // in its box, by the command's edge.
    void comando(void (Caixa::*acao)())
    {
        // Without naBorda a refusal would be raised to the caller instead of logged, which the
        // direct-call test relies on.
        naBorda(op, [&] { (caixa.get()->*acao)(); });
    }

    void usuario(int id, const char* login, int tipo)
    {
        // Password empty, active 'S', profile 1; the login doubles as the display name that
        // messages and slips print.
        c().execute("insert into usuarios (id, usuario, senha, ativo, tipo_usuario, nome_usuaio, id_perfil) "
                    "values (:id, :u, '', 'S', :t, :u, 1)",
                    {{"id", id}, {"u", login}, {"t", tipo}});
    }
    void logado(int id, const char* login)
    {
        paf().gIDOperador = id;
        paf().gOperador = login;
    }

    // Opens the till through the window logic: employee 10, the given float.
    void abre(const QString& valor)
    {
        // The window must offer only employee 10 (MARIA), and confirming it with the given float
        // must close the window; a refused float would fail the assertion here.
        caixa->mostraAbreCaixa = [valor](TAbreCaixa& j) {
            ASSERT_EQ(j.funcionarios.size(), 1);
            EXPECT_EQ(j.funcionarios.front().second, "MARIA");
            ASSERT_EQ(j.confirmar(j.funcionarios.front().first, valor), TAbreCaixa::Resultado::Fecha);
        };
        comando(&Caixa::AbrirCaixa);
    }

    // A till row written directly (e.g. one left open yesterday).
    int caixaGravado(const QDate& data, int idOperador, const QString& terminal = "001")
    {
        const int id = c().nextId("CAIXA");
        // Opening date and hour both get midnight of the given date, and no closing date is
        // written, so the row counts as an open till of that terminal for idOperador.
        c().execute("insert into caixa (id, data_abertura, hora_abertura, valor_abertura, idfunc, fechado, idempresa, "
                    "caixa, idoperador) values (:id, :d, :d, 0, 10, 'N', 1, :cx, :op)",
                    {{"id", id}, {"d", QDateTime(data, QTime(0, 0))}, {"cx", terminal}, {"op", idOperador}});
        return id;
    }
    void movimentoGravado(int idCaixa, const QDate& data, const char* dc, double valor)
    {
        // Ids come from the caixa_mov_id generator; origem is MOVIMENTO and dc is "C" for credit
        // or "D" for debit, the sign the balance uses.
        c().execute("insert into caixa_mov (id, id_caixa, data_mov, historico, origem, dc, valor, idfunc) "
                    "values (gen_id(caixa_mov_id, 1), :c, :d, 'X', 'MOVIMENTO', :dc, :v, 10)",
                    {{"c", idCaixa}, {"d", QDateTime(data, QTime(0, 0))}, {"dc", dc}, {"v", valor}});
    }

    int conta(const char* tabela)
    {
        return c().scalar(QString("select count(*) from %1").arg(tabela)).toInt();
    }
    std::vector<db::Row> movimentos()
    {
        // Column order is fixed for the tests' indexes: 0 historico, 2 dc, 3 valor, 4 idfunc, 5
        // data_mov, 6 id_caixa; rows come in insertion order.
        return c().query("select historico, origem, dc, valor, idfunc, data_mov, id_caixa from caixa_mov order by id");
    }
    QStringList slips() const
    {
        // Sorted by name; the tests index slips in that order.
        return QDir(pasta.filePath("impressos")).entryList(QDir::Files, QDir::Name);
    }
    QByteArray slip(int i) const
    {
        QFile f(QDir(pasta.filePath("impressos")).filePath(slips().at(i)));
        // An unreadable file gives an empty array, so content checks fail instead of throwing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir pasta{test::testTempRoot() + "/caixa-XXXXXX"};
    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    // Every date and time the till writes comes from this clock: 15/03/2026 10:20:30 unless a test
    // moves it with setNow.
    FixedClock relogio{QDateTime(QDate(2026, 3, 15), QTime(10, 20, 30))};
    // Declared after relogio and before dm, so the fixed clock is installed before the data module
    // and Caixa exist and is removed only after they are destroyed.
    ScopedClock usaRelogio{relogio};
    TDmTramix dm;
    TDmClientes clientes;
    std::unique_ptr<Caixa> caixa;
    bool liberar = true;
    int liberacoesPedidas = 0;
    std::vector<QString> contagem; // empty = the counting window is cancelled
};

TEST_F(CaixaTest, OpeningWritesTheTillAndItsFloatOnlyWhenThereIsOne)
{
    const struct {
        const char* valor;
        double abertura;
        int movimentos;
    } casos[] = {{"0", 0.0, 0}, {"150,00", 150.0, 1}, {"", 0.0, 0}, {"99,999", 100.0, 1}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.valor);
        // Movements are cleared before tills, the rows they point at.
        c().execute("delete from caixa_mov");
        c().execute("delete from caixa");
        abre(QString::fromUtf8(caso.valor));
        const auto rows = c().query("select data_abertura, hora_abertura, valor_abertura, idfunc, fechado, idempresa, "
                                    "caixa, numseriefab, idoperador, data_fechamento, id from caixa");
        ASSERT_EQ(rows.size(), 1u);
        const auto& r = rows.front();
        // data_abertura keeps only the date at midnight; hora_abertura carries the clock time.
        EXPECT_EQ(r.at(0).toDateTime(), QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
        EXPECT_EQ(r.at(1).toDateTime().time(), QTime(10, 20, 30));
        EXPECT_DOUBLE_EQ(r.at(2).toDouble(), caso.abertura);
        EXPECT_EQ(r.at(3).toInt(), 10);
        EXPECT_EQ(r.at(4).toString(), "N");
        EXPECT_EQ(r.at(5).toInt(), 1);
        EXPECT_EQ(r.at(6).toString(), "001");
        EXPECT_EQ(r.at(7).toString(), "SERIE123");
        EXPECT_EQ(r.at(8).toInt(), 2);
        // A null closing date is what marks the till open.
        EXPECT_TRUE(r.at(9).isNull());
        const auto movs = movimentos();
        ASSERT_EQ(int(movs.size()), caso.movimentos);
        if (!movs.empty()) {
            EXPECT_EQ(movs[0].at(0).toString(), "SUPRIMENTO DE CAIXA");
            EXPECT_EQ(movs[0].at(1).toString(), "MOVIMENTO");
            EXPECT_EQ(movs[0].at(2).toString(), "C");
            EXPECT_DOUBLE_EQ(movs[0].at(3).toDouble(), caso.abertura);
            EXPECT_EQ(movs[0].at(4).toInt(), 10);
            EXPECT_EQ(movs[0].at(5).toDateTime().date(), QDate(2026, 3, 15));
            // The float movement points at the till just written.
            EXPECT_EQ(movs[0].at(6).toInt(), r.at(10).toInt());
        }
    }
    // A successful opening shows no box of any kind.
    EXPECT_TRUE(op.allTexts().isEmpty()) << op.allTexts().join('|').toStdString();
}

TEST_F(CaixaTest, OpeningIsRefusedWhileATillOfThisTerminalIsOpen)
{
    // OUTRO's till of the 14th blocks today's opening; the message names its operator and date.
    caixaGravado(QDate(2026, 3, 14), 3);
    caixaGravado(QDate(2026, 3, 15), 3, "002"); // another terminal's: no obstacle
    caixa->mostraAbreCaixa = [](TAbreCaixa&) { ADD_FAILURE() << "the window must not open"; };
    comando(&Caixa::AbrirCaixa);
    EXPECT_EQ(op.texts("inform"), QStringList{"O caixa esta aberto para OUTRO na data 14/03/2026. Proceda o fechamento!"});
    // Only the two rows written above remain.
    EXPECT_EQ(conta("caixa"), 2);
}

TEST_F(CaixaTest, OpeningWindowRefusalsAndCancelWriteNothing)
{
    caixa->mostraAbreCaixa = [](TAbreCaixa& j) {
        // Employee id 0 means none chosen: the window stays open and warns; so does an unreadable
        // float.
        EXPECT_EQ(j.confirmar(0, "10,00"), TAbreCaixa::Resultado::Fica);
        EXPECT_EQ(j.confirmar(10, "dez"), TAbreCaixa::Resultado::Fica);
        j.cancelar();
    };
    comando(&Caixa::AbrirCaixa);
    EXPECT_EQ(op.texts("warn"), (QStringList{"É necessário selefionar o funcinário!!!", "O Valor informado é inválido!"}));
    EXPECT_EQ(conta("caixa"), 0);
    // The window closed without an answer (the title-bar cross) is a cancel.
    caixa->mostraAbreCaixa = [](TAbreCaixa&) {};
    comando(&Caixa::AbrirCaixa);
    EXPECT_EQ(conta("caixa"), 0);
    EXPECT_FALSE(dm.CdsCaixa.hasChanges());
}

TEST_F(CaixaTest, OpeningLeavesNothingWhenTheFloatCannotBeWritten)
{
    c().execute("create exception e_teste 'sem movimento'");
    // The trigger rejects every caixa_mov insert, so the float of 50,00 cannot be written; the
    // till row written with it must disappear too.
    c().execute("create trigger t_teste for caixa_mov before insert as begin exception e_teste; end");
    abre("50,00");
    EXPECT_EQ(conta("caixa"), 0);
    EXPECT_EQ(conta("caixa_mov"), 0);
    ASSERT_EQ(op.texts("error").size(), 1);
    // The shown error carries the database exception text.
    EXPECT_TRUE(op.texts("error").front().contains("sem movimento"));
    EXPECT_FALSE(dm.CdsCaixa.hasChanges());
}

TEST_F(CaixaTest, SuppliesAndWithdrawalsRecordTheRoundedAmount)
{
    abre("0");
    // Amounts round to two places, half up: 10,559 gives 10,56 and 1.000,005 gives 1000,01. A dot
    // is taken as a thousands separator only in full groups before a comma, so "1.500", "10..50"
    // and "1.2,5" are refused. A nullopt answer cancels the question, recording and warning
    // nothing.
    const struct {
        bool suprimento;
        std::optional<QString> resposta;
        const char* dc;    // nullptr: nothing recorded
        double valor;
        const char* aviso; // warning expected, or nullptr
    } casos[] = {
        {true, QString("10,559"), "C", 10.56, nullptr},
        {false, QString("25"), "D", 25.0, nullptr},
        {false, QString("1.000,005"), "D", 1000.01, nullptr},
        {true, QString("dez reais"), nullptr, 0, "O Valor informado é inválido!"},
        {true, QString("1.500"), nullptr, 0, "O Valor informado é inválido!"},  // 1,50 or 1500?
        {true, QString("10..50"), nullptr, 0, "O Valor informado é inválido!"}, // not 1050,00
        {false, QString("1.2,5"), nullptr, 0, "O Valor informado é inválido!"}, // not 12,50
        {false, std::nullopt, nullptr, 0, nullptr}, // cancelled
    };
    // Movements are not cleared between cases, so the expected count grows with each recorded
    // case.
    int esperados = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.resposta.value_or("<cancelado>").toStdString());
        op.clear();
        // One queued answer per case; a nullopt cancels the ask.
        op.values.push_back(caso.resposta);
        if (caso.suprimento) {
            comando(&Caixa::RegistrarSuprimento);
        } else {
            comando(&Caixa::RegistrarSangria);
        }
        ASSERT_EQ(op.texts("ask").size(), 1);
        // The ask is the first logged entry, so its title tells which command ran.
        EXPECT_EQ(op.log.front().title, caso.suprimento ? "Suprimento no ECF" : "Sangria no ECF");
        EXPECT_EQ(op.texts("warn"), caso.aviso ? QStringList{QString::fromUtf8(caso.aviso)} : QStringList{});
        EXPECT_TRUE(op.texts("error").isEmpty()) << op.texts("error").join('|').toStdString();
        const auto movs = movimentos();
        if (caso.dc) {
            ++esperados;
        }
        ASSERT_EQ(int(movs.size()), esperados);
        if (caso.dc) {
            EXPECT_EQ(movs.back().at(0).toString(), caso.suprimento ? "SUPRIMENTO DE CAIXA" : "SANGRIA DE CAIXA");
            EXPECT_EQ(movs.back().at(2).toString(), caso.dc);
            EXPECT_DOUBLE_EQ(movs.back().at(3).toDouble(), caso.valor);
        }
    }
    // One slip per recorded movement, with the amount the till recorded.
    ASSERT_EQ(slips().size(), 3);
    // Three cases recorded a movement, hence three slips; the first shows the rounded 10,56, not
    // the typed 10,559.
    EXPECT_TRUE(slip(0).contains("SUPRIMENTO DE CAIXA"));
    EXPECT_TRUE(slip(0).contains("VALOR: 10,56\r\n"));
    EXPECT_TRUE(slip(0).contains("OPERADOR: CAIXA\r\n"));
    EXPECT_TRUE(slip(1).contains("SANGRIA DE CAIXA"));
    EXPECT_TRUE(slip(1).contains("DATA: 15/03/2026\r\n"));
}

TEST_F(CaixaTest, MovementsAreRefusedWithoutTheOperatorsOpenTill)
{
    // No answer is queued: the missing till refuses before any amount is asked.
    op.values.clear();
    comando(&Caixa::RegistrarSuprimento);
    EXPECT_EQ(op.texts("inform"), QStringList{"Não há caixa aberto para realização do procedimento!"});
    // A till of today owned by OUTRO turns the refusal into a warning about the operator.
    caixaGravado(QDate(2026, 3, 15), 3);
    comando(&Caixa::RegistrarSangria);
    EXPECT_EQ(op.texts("warn"), QStringList{"Operador atual difere do operador do caixa aberto!"});
    EXPECT_EQ(conta("caixa_mov"), 0);
    EXPECT_TRUE(slips().isEmpty());
}

// Called directly, a command shows nothing: its refusal is raised with the
// operator's text and box, for whoever started the command to show.
TEST_F(CaixaTest, CommandsRaiseTheirRefusalsWithTheBoxInsteadOfShowingThem)
{
    // recusaDe runs the command bare, without naBorda, and returns the refusal it raised; op.log
    // must stay empty, proving the command itself shows nothing.
    const QString semCaixa = "Não há caixa aberto para realização do procedimento!";
    const QString outroOperador = "Operador atual difere do operador do caixa aberto!";
    const struct {
        const char* nome;
        bool tillOfAnother; // a till of today opened by OUTRO
        void (Caixa::*acao)();
        std::optional<QString> valor; // the amount typed, when asked
        QString texto;
        TipoMensagem tipo;
    } casos[] = {
        {"supply, no till", false, &Caixa::RegistrarSuprimento, {}, semCaixa, TipoMensagem::Informacao},
        {"withdrawal, no till", false, &Caixa::RegistrarSangria, {}, semCaixa, TipoMensagem::Informacao},
        {"closing, no till", false, &Caixa::FecharCaixa, {}, "Não há caixa aberto para o fechamento!",
         TipoMensagem::Informacao},
        {"opening over an open till", true, &Caixa::AbrirCaixa, {},
         "O caixa esta aberto para OUTRO na data 15/03/2026. Proceda o fechamento!", TipoMensagem::Informacao},
        {"supply on another's till", true, &Caixa::RegistrarSuprimento, {}, outroOperador, TipoMensagem::Aviso},
        {"withdrawal on another's till", true, &Caixa::RegistrarSangria, {}, outroOperador, TipoMensagem::Aviso},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        c().execute("delete from caixa");
        if (caso.tillOfAnother) {
            // Deleting only tills is enough here because no case records a movement.
            caixaGravado(QDate(2026, 3, 15), 3);
        }
        op.clear();
        const auto recusa = test::recusaDe([&] { (caixa.get()->*caso.acao)(); });
        ASSERT_TRUE(recusa.has_value());
        EXPECT_EQ(recusa->texto(), caso.texto);
        EXPECT_EQ(recusa->tipo(), caso.tipo);
        EXPECT_TRUE(op.log.empty()) << op.allTexts().join('|').toStdString();
        EXPECT_EQ(conta("caixa_mov"), 0);
    }

    // A typed amount the rule refuses: asked, then raised as a warning.
    c().execute("delete from caixa");
    // A till of the logged-in operator passes every check up to the amount, so the refusal comes
    // from the typed value.
    caixaGravado(QDate(2026, 3, 15), 2);
    op.clear();
    op.values.push_back(QString("1.500"));
    const auto valor = test::recusaDe([&] { caixa->RegistrarSuprimento(); });
    ASSERT_TRUE(valor.has_value());
    EXPECT_EQ(valor->texto(), "O Valor informado é inválido!");
    EXPECT_EQ(valor->tipo(), TipoMensagem::Aviso);
    // The amount is still asked before the value is refused; the warning is raised, not shown.
    EXPECT_EQ(op.texts("ask"), QStringList{"Valor"});
    EXPECT_TRUE(op.texts("warn").isEmpty());
    EXPECT_EQ(conta("caixa_mov"), 0);
}

TEST_F(CaixaTest, ASupplyOnATillLeftOpenYesterdayIsNotLost)
{
    // Yesterday's till of the current operator blocks a new opening but still takes supplies,
    // recorded against its own id.
    const int id = caixaGravado(QDate(2026, 3, 14), 2);
    op.values.push_back(QString("5"));
    comando(&Caixa::RegistrarSuprimento);
    const auto movs = movimentos();
    ASSERT_EQ(movs.size(), 1u);
    EXPECT_EQ(movs[0].at(6).toInt(), id);
}

TEST_F(CaixaTest, ClosingAtTheExpectedBalanceLeavesZero)
{
    abre("100,00");
    // Answers are consumed in order: 50 for the supply, 30 for the withdrawal.
    op.values = {QString("50"), QString("30")};
    comando(&Caixa::RegistrarSuprimento);
    comando(&Caixa::RegistrarSangria);
    // Float 100 + 50 - 30 = 120; Money units here are ten thousand per real, so 120,00 is 1200000.
    EXPECT_EQ(RetornaSaldoCaixa("001", QDate(2026, 3, 15)), Money::fromUnits(1200000));
    relogio.setNow(QDateTime(QDate(2026, 3, 15), QTime(18, 5, 0)));
    // The counted total 70 + 30 + 15 + 5 = 120 equals the balance, so the closing value left is 0.
    contagem = {"70,00", "30,00", "15,00", "5,00"};
    op.confirmations = {true};
    comando(&Caixa::FecharCaixa);
    EXPECT_EQ(liberacoesPedidas, 1);
    EXPECT_EQ(op.texts("confirm"), QStringList{"Confirma o fechamento do caixa aberto para CAIXA"});
    const auto r = c().query("select data_fechamento, hora_fechamento, valor_fechamento, valor_dinheiro, valor_cartao, "
                             "valor_cheque, valor_outros, fechado from caixa")
                       .front();
    EXPECT_EQ(r.at(0).toDateTime().date(), QDate(2026, 3, 15));
    EXPECT_EQ(r.at(1).toDateTime().time(), QTime(18, 5, 0));
    EXPECT_DOUBLE_EQ(r.at(2).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(r.at(3).toDouble(), 70.0);
    EXPECT_DOUBLE_EQ(r.at(4).toDouble(), 30.0);
    EXPECT_DOUBLE_EQ(r.at(5).toDouble(), 15.0);
    EXPECT_DOUBLE_EQ(r.at(6).toDouble(), 5.0);
    EXPECT_EQ(r.at(7).toString(), "S");
    const auto movs = movimentos();
    // Closing writes the counted total as a final withdrawal: 120 debited as the fourth movement,
    // bringing the balance to zero.
    ASSERT_EQ(movs.size(), 4u);
    EXPECT_EQ(movs.back().at(0).toString(), "SANGRIA DE CAIXA");
    EXPECT_EQ(movs.back().at(2).toString(), "D");
    EXPECT_DOUBLE_EQ(movs.back().at(3).toDouble(), 120.0);
    EXPECT_FALSE(VerificaCaixaAberto("001").encontrado);
    // Once closed, no open till of "001" exists and the balance falls back to 0.
    EXPECT_EQ(RetornaSaldoCaixa("001", QDate(2026, 3, 15)), Money::fromUnits(0)); // closed: no open till
}

TEST_F(CaixaTest, ClosingStopsWithoutWritingAtEachRefusal)
{
    // Each case must leave the till open with only the float movement of 40,00 in caixa_mov.
    abre("40,00");
    const struct {
        const char* nome;
        bool liberar;
        std::vector<QString> contagem;
        std::deque<bool> respostas;
    } casos[] = {
        {"release refused", false, {"40", "0", "0", "0"}, {}},
        {"counting cancelled", true, {}, {}},
        {"all zeros", true, {"0", "0,00", "", "0"}, {}},
        {"negative total", true, {"-5", "0", "0", "0"}, {}},
        {"not confirmed", true, {"40", "0", "0", "0"}, {false}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        liberar = caso.liberar;
        contagem = caso.contagem;
        op.confirmations = caso.respostas;
        comando(&Caixa::FecharCaixa);
        EXPECT_TRUE(VerificaCaixaAberto("001").encontrado);
        EXPECT_EQ(conta("caixa_mov"), 1);
        EXPECT_TRUE(op.texts("error").isEmpty());
        // Each scripted confirmation is consumed; in cases refused before the question none is
        // queued, and none may be left over.
        EXPECT_TRUE(op.confirmations.empty());
    }
}

TEST_F(CaixaTest, AnotherOperatorClosesAfterTheQuestionAndARelease)
{
    // OUTRO's till, with a credit of 20 matching the count below.
    const int id = caixaGravado(QDate(2026, 3, 15), 3);
    movimentoGravado(id, QDate(2026, 3, 15), "C", 20.0);
    contagem = {"20", "0", "0", "0"};

    // The first question is whether to go on with another operator's till; answering no stops
    // before any release is requested.
    op.confirmations = {false}; // "Prosseguir mesmo assim?" No
    comando(&Caixa::FecharCaixa);
    EXPECT_EQ(liberacoesPedidas, 0);
    EXPECT_TRUE(VerificaCaixaAberto("001").encontrado);

    op.clear();
    // Two yeses: one to proceed despite the operator, one for the closing question, which names
    // the till's owner.
    op.confirmations = {true, true};
    comando(&Caixa::FecharCaixa);
    EXPECT_EQ(op.texts("confirm"),
              (QStringList{"Operador atual difere do operador do caixa aberto. Prosseguir mesmo assim?",
                           "Confirma o fechamento do caixa aberto para OUTRO"}));
    EXPECT_EQ(liberacoesPedidas, 1);
    EXPECT_FALSE(VerificaCaixaAberto("001").encontrado);
}

TEST_F(CaixaTest, ATillClosedTheNextDayCountsItsMovementsAfterMidnight)
{
    relogio.setNow(QDateTime(QDate(2026, 3, 14), QTime(20, 0)));
    // Opened at 20:00 on the 14th with a float of 100, then a supply of 50 at 23:30.
    abre("100,00");
    op.values = {QString("50")};
    relogio.setNow(QDateTime(QDate(2026, 3, 14), QTime(23, 30)));
    comando(&Caixa::RegistrarSuprimento);
    // After midnight the same till goes on.
    relogio.setNow(QDateTime(QDate(2026, 3, 15), QTime(0, 20)));
    // After midnight: a supply of 30 and a withdrawal of 10, both dated the 15th but on the same
    // open till.
    op.values = {QString("30"), QString("10")};
    comando(&Caixa::RegistrarSuprimento);
    comando(&Caixa::RegistrarSangria);
    const auto movs = movimentos();
    ASSERT_EQ(movs.size(), 4u);
    EXPECT_EQ(movs[1].at(5).toDateTime().date(), QDate(2026, 3, 14));
    EXPECT_EQ(movs[2].at(5).toDateTime().date(), QDate(2026, 3, 15));
    // Another terminal's till of the same day, in the shared database.
    const int outro = caixaGravado(QDate(2026, 3, 14), 3, "002");
    // The other terminal's credit of 999 on the 15th must not enter this till's balance.
    movimentoGravado(outro, QDate(2026, 3, 15), "C", 999.0);
    // The balance the sale gate sees: every movement of the till.
    EXPECT_EQ(RetornaSaldoCaixa("001", QDate(2026, 3, 14)), Money::fromUnits(1700000));
    const int id = movs[0].at(6).toInt();
    EXPECT_EQ(SaldoCaixa(id), Money::fromUnits(1700000));

    relogio.setNow(QDateTime(QDate(2026, 3, 15), QTime(1, 0)));
    // Counting 150 leaves 170 - 150 = 20 as the closing value.
    contagem = {"150", "0", "0", "0"};
    op.confirmations = {true};
    comando(&Caixa::FecharCaixa);
    const auto r = c().query("select data_fechamento, valor_fechamento, fechado from caixa where id = :id", {{"id", id}})
                       .front();
    EXPECT_EQ(r.at(0).toDateTime().date(), QDate(2026, 3, 15));
    // The same balance, less the closing withdrawal (itself dated after
    // midnight): 170 - 150.
    EXPECT_DOUBLE_EQ(r.at(1).toDouble(), 20.0);
    EXPECT_EQ(r.at(2).toString(), "S");
    EXPECT_EQ(SaldoCaixa(id), Money::fromUnits(200000));
    // Closing touches only this terminal's till; the other stays open.
    EXPECT_EQ(c().query("select fechado from caixa where id = :id", {{"id", outro}}).front().at(0).toString(), "N");
}

TEST_F(CaixaTest, AmountsAndBalancesPastTheLimitAreRefusedAtEntry)
{
    EXPECT_EQ(kLimiteValor.toStringBR(2), "999.999.999,99");
    abre("0");
    // Each case runs on the balance the previous ones left. The amount is checked alone, then the
    // balance it would make: 0,01 more than the limit is refused either way, while a supply from
    // the negative limit is accepted because it moves toward zero.
    const struct {
        bool suprimento;
        const char* valor;
        bool aceito;
        qint64 saldoCentavos; // afterwards
    } casos[] = {
        {true, "900.000.000.000.000", false, 0},  // the amount itself
        {true, "999.999.999,99", true, 99999999999},
        {true, "0,01", false, 99999999999},       // the balance would pass the limit
        {false, "999.999.999,99", true, 0},
        {false, "999.999.999,99", true, -99999999999},
        {false, "0,01", false, -99999999999},     // in the other direction too
        {true, "0,01", true, -99999999998},
    };
    int gravados = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.valor);
        op.clear();
        op.values = {QString(caso.valor)};
        if (caso.suprimento) {
            comando(&Caixa::RegistrarSuprimento);
        } else {
            comando(&Caixa::RegistrarSangria);
        }
        gravados += caso.aceito ? 1 : 0;
        EXPECT_EQ(conta("caixa_mov"), gravados);
        EXPECT_EQ(op.texts("warn"), caso.aceito ? QStringList{} : QStringList{"O Valor informado é inválido!"});
        EXPECT_TRUE(op.texts("error").isEmpty()) << op.texts("error").join('|').toStdString();
        // saldoCentavos times 100 converts to Money units: 99999999999 centavos is the limit of
        // 999.999.999,99.
        EXPECT_EQ(RetornaSaldoCaixa("001", QDate(2026, 3, 15)), Money::fromUnits(caso.saldoCentavos * 100));
    }
}

// TFechaCaixa is used bare: saldoAntes is the balance before closing, and campoInvalido reports
// the field the window flags, -1 when the count is accepted. A case is refused either when the
// counted total passes the limit or when the balance the count leaves does, as in the cases
// starting from -kLimiteValor and kLimiteValor.
TEST(FechaCaixaContagem, ACountThatWouldTakeTheBalancePastTheLimitIsRefused)
{
    test::ScriptedOperator op;
    const Money centavo = Money::fromUnits(100);
    const struct {
        Money saldoAntes;
        const char* contagem[4];
        int campoInvalido; // -1: accepted
    } casos[] = {
        {Money(), {"999.999.999,99", "0", "0", "0"}, -1},
        {Money(), {"999.999.999,99", "0,01", "0", "0"}, 0},         // the total itself
        {Money(), {"1", "2", "999.999.999,99", "999.999.999,99"}, 2},
        {-kLimiteValor, {"0", "0", "0", "0,01"}, 3},                 // the balance it leaves
        {-kLimiteValor + centavo, {"0", "0,01", "0", "0"}, -1},
        {kLimiteValor, {"999.999.999,99", "999.999.999,99", "0", "0"}, 0},
        {Money(), {"0", "1.500", "0", "0"}, 1},                     // a text the reader refuses
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.saldoAntes.toString(2).toStdString() + " " + caso.contagem[0]);
        op.clear();
        TFechaCaixa f;
        f.saldoAntes = caso.saldoAntes;
        const auto r = f.confirmar(caso.contagem[0], caso.contagem[1], caso.contagem[2], caso.contagem[3]);
        EXPECT_EQ(r, caso.campoInvalido < 0 ? TFechaCaixa::Resultado::Fecha : TFechaCaixa::Resultado::Fica);
        EXPECT_EQ(f.campoInvalido, caso.campoInvalido);
        EXPECT_EQ(op.texts("warn"),
                  caso.campoInvalido < 0 ? QStringList{} : QStringList{"O Valor informado é inválido!"});
    }
}

TEST_F(CaixaTest, OldRowsPastTheRangeGiveAClearMessageAndNoOverflowText)
{
    const QString esperado = "O saldo do caixa não pode ser calculado: os movimentos gravados passam do limite de "
                             "R$ 999.999.999,99. Peça ao suporte que verifique os movimentos do caixa.";
    // Each set sums past what the balance can hold: two credits of 9e14, one of 1e300, or two
    // debits of 9e14 stored as "D" with their absolute value.
    const std::vector<std::vector<double>> casos = {{9e14, 9e14}, {1e300}, {-9e14, -9e14}};
    for (const auto& valores : casos) {
        SCOPED_TRACE(valores.size());
        c().execute("delete from caixa_mov");
        c().execute("delete from caixa");
        const int id = caixaGravado(QDate(2026, 3, 15), 2);
        for (double v : valores) {
            movimentoGravado(id, QDate(2026, 3, 15), v < 0 ? "D" : "C", std::abs(v));
        }
        const int antes = conta("caixa_mov");
        EXPECT_THROW(RetornaSaldoCaixa("001", QDate(2026, 3, 15)), ErroSaldoCaixa);

        op.clear();
        // The supply reports the balance error before asking for an amount.
        comando(&Caixa::RegistrarSuprimento);
        EXPECT_EQ(op.texts("error"), QStringList{esperado});
        EXPECT_TRUE(op.texts("ask").isEmpty()) << "said before an amount is typed";

        op.clear();
        liberacoesPedidas = 0;
        contagem = {"10", "0", "0", "0"};
        // The closing also stops with the same error before asking for a release, writing nothing
        // and printing no slip.
        comando(&Caixa::FecharCaixa);
        EXPECT_EQ(op.texts("error"), QStringList{esperado});
        EXPECT_EQ(liberacoesPedidas, 0) << "no supervisor is called for a closing that cannot happen";
        EXPECT_TRUE(VerificaCaixaAberto("001").encontrado);
        EXPECT_EQ(conta("caixa_mov"), antes);
        EXPECT_TRUE(slips().isEmpty());
    }
    // Rows whose running sum passes the range on the way but whose balance
    // does not: the balance, in whatever order the rows come.
    c().execute("delete from caixa_mov");
    // The last loop case left one till; its movements are replaced.
    const int id = c().scalar("select id from caixa").toInt();
    movimentoGravado(id, QDate(2026, 3, 15), "C", 9e14);
    movimentoGravado(id, QDate(2026, 3, 15), "C", 9e14);
    movimentoGravado(id, QDate(2026, 3, 15), "D", 9e14);
    // The running sum reaches 1.8e15 before the debit, yet the final balance of 9e14 is returned.
    EXPECT_EQ(SaldoCaixa(id), Money::fromDouble(9e14));
}

TEST_F(CaixaTest, ATillAlreadyPastTheLimitCanBeBroughtBackAndClosed)
{
    // A row written before the limit existed: within what an amount can
    // hold, far past what a shop has.
    const int id = caixaGravado(QDate(2026, 3, 15), 2);
    // The till starts far beyond kLimiteValor but still within what the balance can hold.
    movimentoGravado(id, QDate(2026, 3, 15), "C", 9e14);

    op.values = {QString("10")};
    // A supply would move the balance further past the limit, so it is refused.
    comando(&Caixa::RegistrarSuprimento);
    EXPECT_EQ(op.texts("warn"), QStringList{"O Valor informado é inválido!"});
    op.clear();
    op.values = {QString("10")};
    comando(&Caixa::RegistrarSangria); // brings it closer to zero
    EXPECT_TRUE(op.texts("warn").isEmpty());
    EXPECT_EQ(conta("caixa_mov"), 2);

    contagem = {"100", "0", "0", "0"};
    op.confirmations = {true};
    // Closing counts 100 against 9e14 - 10, leaving 9e14 - 110.
    comando(&Caixa::FecharCaixa);
    EXPECT_FALSE(VerificaCaixaAberto("001").encontrado);
    EXPECT_DOUBLE_EQ(c().scalar("select valor_fechamento from caixa where id = :id", {{"id", id}}).toDouble(),
                     9e14 - 110);
}

TEST_F(CaixaTest, ASlipThatDoesNotPrintIsReportedOnceAndTheMovementStays)
{
    abre("0");
    QFile ini(pasta.filePath("cupom.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The printer now points at a device that does not exist, so every slip fails.
    ini.write("[IMPRESSORA]\r\nPADRAO=/dev/pdv-sem-impressora\r\n");
    ini.close();
    const struct {
        bool suprimento;
        const char* dc;
        const char* aviso;
    } casos[] = {
        {true, "C",
         "O comprovante não foi impresso (Impressora \"/dev/pdv-sem-impressora\": o dispositivo não existe).\n"
         "O suprimento foi registrado no caixa."},
        {false, "D",
         "O comprovante não foi impresso (Impressora \"/dev/pdv-sem-impressora\": o dispositivo não existe).\n"
         "A sangria foi registrada no caixa."},
    };
    int gravados = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.dc);
        op.clear();
        op.values = {QString("25,00")};
        if (caso.suprimento) {
            comando(&Caixa::RegistrarSuprimento);
        } else {
            comando(&Caixa::RegistrarSangria);
        }
        // One warning joins the print failure with the fact that the movement was recorded.
        EXPECT_EQ(op.texts("warn"), QStringList{QString::fromUtf8(caso.aviso)});
        EXPECT_TRUE(op.texts("error").isEmpty()) << op.texts("error").join('|').toStdString();
        EXPECT_EQ(op.texts("inform"), QStringList{});
        const auto movs = movimentos();
        ASSERT_EQ(int(movs.size()), ++gravados);
        EXPECT_EQ(movs.back().at(2).toString(), caso.dc);
        EXPECT_DOUBLE_EQ(movs.back().at(3).toDouble(), 25.0);
    }
    // The recorded movements leave nothing pending in the dataset.
    EXPECT_FALSE(dm.CdsCaixaMov.hasChanges());
}

TEST_F(CaixaTest, AFailedClosingKeepsTheTillOpenAndTheWithdrawalUnwritten)
{
    abre("10,00");
    c().execute("create exception e_teste 'bloqueado'");
    // The trigger rejects every update of caixa, so the closing cannot mark the till closed.
    c().execute("create trigger t_teste for caixa before update as begin exception e_teste; end");
    contagem = {"10", "0", "0", "0"};
    op.confirmations = {true};
    comando(&Caixa::FecharCaixa);
    EXPECT_EQ(op.texts("warn"), QStringList{"Erro ao efetuar fechamento!!!"});
    EXPECT_TRUE(VerificaCaixaAberto("001").encontrado);
    // Only the float remains: the closing withdrawal is not kept when the update fails, and
    // neither dataset is left with pending changes.
    EXPECT_EQ(conta("caixa_mov"), 1);
    EXPECT_FALSE(dm.CdsCaixaMov.hasChanges());
    EXPECT_FALSE(dm.CdsCaixa.hasChanges());
}

TEST_F(CaixaTest, BalanceIsCreditsMinusDebitsOfTheOpenTill)
{
    EXPECT_EQ(RetornaSaldoCaixa("001", QDate(2026, 3, 15)), Money::fromUnits(0));
    const int id = caixaGravado(QDate(2026, 3, 15), 2);
    // An open till without movements has balance 0, like no till at all.
    EXPECT_EQ(RetornaSaldoCaixa("001", QDate(2026, 3, 15)), Money::fromUnits(0)); // no movements
    movimentoGravado(id, QDate(2026, 3, 15), "D", 7.5);
    EXPECT_EQ(RetornaSaldoCaixa("001", QDate(2026, 3, 15)), Money::fromUnits(-75000));
    movimentoGravado(id, QDate(2026, 3, 15), "C", 10.1);
    movimentoGravado(id, QDate(2026, 3, 15), "C", 0.2);
    // -7,5 + 10,1 + 0,2 = 2,8, exactly 28000 units even though the stored values are doubles.
    EXPECT_EQ(RetornaSaldoCaixa("001", QDate(2026, 3, 15)), Money::fromUnits(28000));
    EXPECT_EQ(RetornaSaldoCaixa("002", QDate(2026, 3, 15)), Money::fromUnits(0));
    // Another terminal, or a date that is not the till's opening day, finds no till and gives 0.
    EXPECT_EQ(RetornaSaldoCaixa("001", QDate(2026, 3, 14)), Money::fromUnits(0));
}

} // namespace
