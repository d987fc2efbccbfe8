// The TEF file exchange without a database: the folders, the requests as the
// manager reads them, the reading of responses, the waits and their bounds,
// the manager's start, the confirmation requests and the receipt printing.

#include "SaidaLegivel.h"
#include "TefTeste.h"
#include "SimuladorTEF.h"
#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/Clock.h"
#include "common/FuncoesPAF.h"
#include "common/Impressora.h"
#include "common/Recusa.h"
#include "common/Terminal.h"
#include "payments/Tef.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

using namespace pdv;
using tefsim::Cenario;
using test::Captura;
using test::EsperaTeste;
using test::ImpressoraCaptura;
using test::configuracaoSimulador;

namespace {

// Reads a whole file. A file that is missing or cannot be opened gives an empty array, so
// asserting equality with an expected file also fails when nothing was written.
QByteArray le(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates on open, so rewriting a file replaces all of its earlier content. Tests rely on this
// to turn an unfinished status or response into a finished one. ASSERT_TRUE here ends only this
// helper, not the test that called it.
void grava(const QString& caminho, const QByteArray& bytes)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << caminho.toStdString();
    f.write(bytes);
}

// Joins the given lines in the exchange format, with every line ending in CRLF, the last one
// included, encoded as Latin-1. For example, {"a","b"} becomes "a\r\nb\r\n".
QByteArray arquivoTef(const QStringList& linhas) { return (linhas.join("\r\n") + "\r\n").toLatin1(); }

// Each test gets its own temporary folder, a clock fixed at 10:15:30, a simulated manager on the
// folder's gp subfolder, and a fresh TTef. Members are initialised in declaration order, so dir
// must stay first: paf and sim build their paths from dir.path().
class TefProtocolo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        test::preparaTerminalTef(paf, dir.path());
        // The simulated manager acts only when the code under test pauses. With this hook removed,
        // requests are written but never answered.
        espera.aCada = [this] { sim.passo(); };
        // Print jobs go to the capture instead of a printer. TearDown restores the previous
        // factory so later tests are not affected.
        anterior = setFabricaImpressoraRaw([this](const QString&) { return std::make_unique<ImpressoraCaptura>(captura); });
        novoTef();
    }
    void TearDown() override { setFabricaImpressoraRaw(anterior); }

    // Sets the manager kind before building TTef, because the constructor derives the request,
    // response and program paths into paf. Tests that change paf fields call this again. Panel
    // messages are collected in painel.
    void novoTef(int tipoTef = 0)
    {
        paf.sTipoTef = tipoTef;
        tef = std::make_unique<TTef>(paf, t, espera, [this](const QString& m) { painel << m; });
        // Stands in for launching the manager's program. It records the path and switches the
        // simulator to Aprova, so a "started" manager answers from then on.
        tef->iniciaPrograma = [this](const QString& p) {
            iniciados << p;
            sim.setCenario(Cenario::Aprova);
            return true;
        };
    }

    QString resp() const { return dir.path() + "/gp/Resp"; }
    QString req() const { return dir.path() + "/gp/Req"; }
    // The operations the manager took, from the i-th on.
    QStringList operacoes(int i = 0) const
    {
        QStringList r;
        for (int k = i; k < sim.pedidos().size(); ++k) {
            r << sim.pedidos()[k].operacao;
        }
        return r;
    }
    QStringList campos(int k) const { return sim.pedidos()[k].campos.keys(); }

    // The saved copy of transaction n. For example, copia(2) is <dir>/terminal/INTPOS2.001.
    QString copia(int n) const { return dir.path() + "/terminal/INTPOS" + QString::number(n) + ".001"; }

    QTemporaryDir dir{test::testTempRoot() + "/tef-XXXXXX"};
    test::ScriptedOperator op;
    // At 10:15:30 the first identification is "101530", the hours, minutes and seconds of the
    // clock.
    FixedClock relogio{QDateTime(QDate(2026, 12, 14), QTime(10, 15, 30))};
    ScopedClock usaRelogio{relogio};
    TFuncoesPAF paf{dir.path() + "/terminal/ArqVerifica.ini"};
    TTransacaoCartao t;
    EsperaTeste espera;
    tefsim::SimuladorTEF sim{configuracaoSimulador(dir.path() + "/gp")};
    std::unique_ptr<TTef> tef;
    QStringList painel;
    QStringList iniciados;
    Captura captura;
    FabricaImpressoraRaw anterior;
};

// ---------------------------------------------------------------------------
// Folders

TEST(TefCaminhos, TheConfiguredFolderMapsToAFolderOfThisMachine)
{
    // The terminal folder is pointed at a fresh temporary folder, so the expected paths are built
    // under it.
    QTemporaryDir d;
    setPastaTerminal(d.path());
    const QString term = QDir(d.path()).absolutePath();
    const struct {
        const char* configurado;
        QString esperado;
    } casos[] = {
        {"C:\\Tef_Dial\\", term + "/Tef_Dial/"},
        {"C:\\Tef_Dial\\Req\\", term + "/Tef_Dial/Req/"},
        {"d:\\CLIENTE\\", term + "/CLIENTE/"},
        {"C:\\Tef_Dial\\Tef_dial.exe", term + "/Tef_Dial/Tef_dial.exe/"},
        {"tef\\gp\\", term + "/tef/gp/"},
        {"/opt/tef/", "/opt/tef/"},
        {"/opt/tef", "/opt/tef/"},
        {"/opt//tef\\resp\\", "/opt/tef/resp/"},
    };
    // A drive letter is dropped and the rest is placed under the terminal folder. Backslashes
    // become slashes, doubled slashes collapse, and a trailing slash is always added, even after a
    // program name. Absolute Unix paths are kept as they are, while relative ones go under the
    // terminal folder. For example, "d:\\CLIENTE\\" maps to term + "/CLIENTE/".
    for (const auto& c : casos) {
        EXPECT_EQ(caminhoLocalTef(c.configurado), c.esperado) << c.configurado;
    }
}

TEST_F(TefProtocolo, PathsOfBothManagerKindsSitInsideTheMappedFolder)
{
    paf.gPathTEF = "C:\\Tef_Dial\\";
    // Rebuilding after setting gPathTEF is what fills the derived paths. The two kinds differ in
    // the program name checked below.
    novoTef(0);
    const QString term = pastaTerminal();
    EXPECT_EQ(paf.gPathReqTEF, term + "/Tef_Dial/Req/");
    EXPECT_EQ(paf.gPathRespTEF, term + "/Tef_Dial/Resp/");
    EXPECT_EQ(paf.gPathGT, term + "/Tef_Dial/Tef_dial.exe");
    novoTef(1);
    EXPECT_EQ(paf.gPathGT, term + "/Tef_Dial/ClientSitef.exe");
}

// ---------------------------------------------------------------------------
// Requests

TEST_F(TefProtocolo, SaleRequestOfTheTefDiscadoManager)
{
    // Nobody answers, so only the written request is checked. 125.90 is sent as "12590" cents, and
    // 4512 is padded to six digits as "004512".
    espera.aCada = nullptr;
    tef->FuncaoVendaTEF(2, Money::fromDouble(125.90), 4512);
    EXPECT_EQ(le(dir.path() + "/gp/Req/IntPos.001"),
              arquivoTef({"000-000 = CRT", "001-000 = 101530", "002-000 = 004512", "003-000 = 12590", "004-000 = 0",
                          "701-000 = EMISSOR PDV v1.0.0.0", "706-000 = 3", "716-000 = SOFTWARE HOUSE LTDA",
                          "999-999 = 0"}));
    // Written whole under another name first: nothing is left of it.
    EXPECT_FALSE(QFile::exists(dir.path() + "/gp/Req/IntPos.tmp"));
    EXPECT_EQ(painel, QStringList{"Realizando TEF venda."});
    // No fixed pause around it: the answer is polled for right away.
    EXPECT_TRUE(espera.esperas.empty());
}

TEST_F(TefProtocolo, SaleRequestOfTheSiTefManagerAndCheque)
{
    // Kind 1 with the first argument 1 gives a CHQ request, with "R$" in 004-000 and its own
    // 210/701 fields. 100 is sent as "10000".
    novoTef(1);
    tef->FuncaoVendaTEF(1, Money::fromDouble(100), 7);
    EXPECT_EQ(tef->ultimaRequisicao(),
              arquivoTef({"000-000 = CHQ", "001-000 = 101530", "002-000 = 000007", "003-000 = 10000", "004-000 = R$",
                          "210-084 = EMISSO1010", "701-034 = 4", "999-999 = 0"}));
}

TEST_F(TefProtocolo, AmountsAreSentInCents)
{
    // The cents field always keeps at least three digits: 0.50 becomes "050" and 0.07 becomes
    // "007", while 12.50 becomes "1250".
    const struct {
        double valor;
        const char* campo;
    } casos[] = {{100.00, "003-000 = 10000"}, {12.50, "003-000 = 1250"}, {0.50, "003-000 = 050"},
                 {1000.00, "003-000 = 100000"}, {0.07, "003-000 = 007"}};
    for (const auto& c : casos) {
        relogio.advanceMSecs(1000);
        tef->FuncaoVendaTEF(2, Money::fromDouble(c.valor), 1);
        EXPECT_TRUE(tef->ultimaRequisicao().contains(QByteArray(c.campo) + "\r\n")) << c.valor;
    }
}

// The first request is identified as 101530. After building the kind 1 manager and moving the
// clock one second, the next one is 101531.
TEST_F(TefProtocolo, AdministrativeRequestOfBothManagerKinds)
{
    tef->FuncaoAdministrativaTEF();
    EXPECT_EQ(tef->ultimaRequisicao(),
              arquivoTef({"000-000 = ADM", "001-000 = 101530", "701-000 = PDVLINUX v1.0.0.0", "706-000 = 3",
                          "716-000 = SOFTWARE HOUSE LTDA", "999-999 = 0"}));
    novoTef(1);
    relogio.advanceMSecs(1000);
    tef->FuncaoAdministrativaTEF();
    EXPECT_EQ(tef->ultimaRequisicao(),
              arquivoTef({"000-000 = ADM", "001-000 = 101531", "210-084 = PDVTEF0001", "210-084 = PDVLIN1010",
                          "701-034 = 4", "999-999 = 0"}));
}

// The identification is the clock's time unless that was already used, in which case it is one
// more than the last. So 10:15:31 gives 101533, after 101530 to 101532. After 235959 the next one
// wraps to 000000. The latest value is also stored in t.gIdentifica.
TEST_F(TefProtocolo, IdentificationIsNeverReusedWithinARun)
{
    // Three requests in the same second, and the day's last second.
    EXPECT_EQ(tef->novaIdentificacao(), "101530");
    EXPECT_EQ(tef->novaIdentificacao(), "101531");
    EXPECT_EQ(tef->novaIdentificacao(), "101532");
    relogio.advanceMSecs(1000);
    EXPECT_EQ(tef->novaIdentificacao(), "101533");
    relogio.setNow(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59)));
    EXPECT_EQ(tef->novaIdentificacao(), "235959");
    EXPECT_EQ(tef->novaIdentificacao(), "000000");
    EXPECT_EQ(t.gIdentifica, "000000");
}

TEST_F(TefProtocolo, AStaleAnswerOfTheSameSecondIsNotTakenForTheNewRequest)
{
    // The manager answers a first request after the terminal gave up on it;
    // a second request in the same second must not take that answer.
    espera.aCada = nullptr;
    // The first request (value 10) is answered by hand through one simulator step, after the
    // terminal has already moved on.
    tef->FuncaoVendaTEF(2, Money::fromDouble(10), 1);
    sim.passo();
    tef->FuncaoVendaTEF(2, Money::fromDouble(20), 1);
    espera.aCada = [this] { sim.passo(); };
    // The true flag reads the response as if its status had already been taken. Of the two answers
    // the simulator wrote, only the one matching the second request's identification is accepted,
    // which is why the NSU is "1002".
    const RetornoTef r = tef->AnalizaArquivoRetorno({}, 1, true);
    ASSERT_TRUE(r.respondeu);
    EXPECT_EQ(t.gNSU, "1002");
    ASSERT_EQ(sim.pedidos().size(), 2);
    EXPECT_NE(sim.pedidos()[0].identificacao, sim.pedidos()[1].identificacao);
}

TEST_F(TefProtocolo, AdministrativeCommandAnswersWithoutSendingAnything)
{
    // With the control flag at 1 the command refuses as blocked. At 0 it refuses because the ECF
    // is off, as information. Neither case writes a request.
    paf.sControleECFAtivo = 1;
    try {
        tef->TefAdministrativo();
        ADD_FAILURE() << "no refusal";
    } catch (const Recusa& r) {
        EXPECT_EQ(r.texto(), "Sistema bloqueado. Tenter entrar novamente!");
    }
    paf.sControleECFAtivo = 0;
    try {
        tef->TefAdministrativo();
        ADD_FAILURE() << "no refusal";
    } catch (const Recusa& r) {
        EXPECT_EQ(r.texto(), "ECF Desligada! Ligue-a e tente novamente!");
        EXPECT_EQ(r.tipo(), TipoMensagem::Informacao);
    }
    EXPECT_TRUE(QDir(dir.path() + "/gp/Req").isEmpty());
}

// ---------------------------------------------------------------------------
// Is the manager there?

TEST_F(TefProtocolo, ActiveManagerAnswersTheCheckWithItsStatus)
{
    // The check sends an ATV under the current identification, waits for the matching status, and
    // removes the status file once read.
    EXPECT_TRUE(tef->VerificaGerenciadorPadrao());
    ASSERT_EQ(operacoes(), QStringList{"ATV"});
    EXPECT_EQ(sim.pedidos()[0].identificacao, "101530");
    EXPECT_TRUE(QDir(resp()).isEmpty()); // the status was taken
    EXPECT_EQ(painel.first(), "verifica GP ativo");
}

TEST_F(TefProtocolo, ManagerOffIsLookedForEveryStepUpTo7Seconds)
{
    // The simulated manager never writes a status. The default bound allows 28 pauses of 250 ms,
    // which is 7000 ms. With statusAtivoMs at 1000, it allows 1000 / 250 = 4 pauses.
    sim.setCenario(Cenario::SemStatus);
    EXPECT_FALSE(tef->VerificaArquivoSTS());
    EXPECT_EQ(espera.esperas, std::vector<int>(28, 250));
    // The bound is a parameter.
    espera.esperas.clear();
    tef->prazos.statusAtivoMs = 1000;
    EXPECT_FALSE(tef->VerificaArquivoSTS());
    EXPECT_EQ(espera.esperas, std::vector<int>(4, 250));
}

TEST_F(TefProtocolo, AnImmediateStatusIsNotMistakenForALeftover)
{
    // A status left from before, and a manager fast enough to answer the
    // check the moment the request appears.
    grava(resp() + "/IntPos.Sts", arquivoTef({"000-000 = ATV", "001-000 = 090000", "999-999 = 0"}));
    espera.aCada = nullptr;
    tef->requisicaoEnviada = [this] { sim.passo(); };
    EXPECT_TRUE(tef->VerificaGerenciadorPadrao());
    EXPECT_TRUE(espera.esperas.empty());
}

TEST_F(TefProtocolo, AnUnfinishedStatusIsReadAgainNotThrownAway)
{
    // The status file has no 999-999 line and a cut identification. After one pause the hook
    // rewrites it whole, with the current identification. The check must leave the partial file in
    // place, or the hook finds nothing to rewrite. Once read, the file is removed.
    tef->novaIdentificacao();
    espera.aCada = nullptr;
    grava(resp() + "/INTPOS.STS", arquivoTef({"000-000 = ATV", "001-000 = 1015"}));
    // The manager finishes writing the file it started (a file removed
    // meanwhile is lost with what it would have said).
    espera.aCada = [this] {
        if (QFile::exists(resp() + "/INTPOS.STS")) {
            grava(resp() + "/INTPOS.STS",
                  arquivoTef({"000-000 = ATV", "001-000 = " + t.gIdentifica, "999-999 = 0"}));
        }
    };
    EXPECT_TRUE(tef->VerificaArquivoSTS());
    EXPECT_EQ(espera.esperas.size(), 1u);
    EXPECT_FALSE(QFile::exists(resp() + "/INTPOS.STS"));
}

TEST_F(TefProtocolo, ALeftoverStatusDoesNotMakeAnOffManagerActive)
{
    // An old status with a foreign identification, plus a manager that never answers, gives false.
    grava(resp() + "/INTPOS.STS", arquivoTef({"000-000 = ATV", "001-000 = 090000", "999-999 = 0"}));
    sim.setCenario(Cenario::SemStatus);
    EXPECT_FALSE(tef->VerificaGerenciadorPadrao());
}

TEST_F(TefProtocolo, ManagerIsStartedWhenItsProgramExistsWhateverTheCaseOfItsName)
{
    // The program exists only in upper case while the configured name is Tef_dial.exe. The lookup
    // still finds it, and the launch uses the name as it is on disk.
    QDir().mkpath(dir.path() + "/gp");
    grava(dir.path() + "/gp/TEF_DIAL.EXE", "#!/bin/sh\n");
    grava(copia(1), arquivoTef({"000-000 = CRT", "999-999 = 0"}));
    EXPECT_TRUE(tef->AbreGerenciadorPadrao());
    EXPECT_EQ(iniciados, QStringList{dir.path() + "/gp/TEF_DIAL.EXE"});
    // No fixed pause: the check that follows polls for the manager.
    EXPECT_TRUE(espera.esperas.empty());
    // The saved copy of a pending transaction is not the manager's to lose.
    EXPECT_TRUE(QFile::exists(copia(1)));
    EXPECT_TRUE(op.texts("warn").isEmpty());
}

TEST_F(TefProtocolo, MissingManagerProgramIsReported)
{
    // No program file exists in the gp folder, so nothing is launched and the operator is warned.
    EXPECT_FALSE(tef->AbreGerenciadorPadrao());
    EXPECT_TRUE(iniciados.isEmpty());
    EXPECT_EQ(op.texts("warn"), QStringList{"Applicativo GP não encontrado!"});
}

TEST_F(TefProtocolo, ManagerOffIsStartedOnceForASaleAndThenGivenUp)
{
    // This launcher leaves the simulator in SemStatus, so the manager never answers.
    // GaranteGerenciador launches it once, informs the operator before, and warns when it still
    // does not answer.
    sim.setCenario(Cenario::SemStatus);
    tef->iniciaPrograma = [this](const QString& p) {
        iniciados << p;
        return true; // started, but it never answers
    };
    grava(dir.path() + "/gp/Tef_dial.exe", "x");
    EXPECT_FALSE(tef->GaranteGerenciador());
    EXPECT_EQ(iniciados.size(), 1);
    EXPECT_EQ(op.texts("inform"), QStringList{"Gerenciador padrão desativado e será ativado automaticamente!"});
    EXPECT_EQ(op.texts("warn"), QStringList{"Erro ao ativar o GP automaticamente. Proceda a ativação manual!"});
}

TEST_F(TefProtocolo, ManagerOffIsStartedAndThenAnswers)
{
    // The fixture's launcher switches the simulator to Aprova, so the check after the launch
    // succeeds. The simulator records a single ATV.
    sim.setCenario(Cenario::SemStatus);
    grava(dir.path() + "/gp/Tef_dial.exe", "x");
    EXPECT_TRUE(tef->GaranteGerenciador());
    EXPECT_EQ(iniciados.size(), 1);
    EXPECT_EQ(operacoes(), QStringList{"ATV"});
    EXPECT_TRUE(op.texts("warn").isEmpty());
}

// ---------------------------------------------------------------------------
// Responses

// A response the test writes for the last request; its status counted as taken.
RetornoTef lerResposta(TTef& tef, TTransacaoCartao& t, const QString& resp, QStringList linhas, int n = 1)
{
    // The response is matched to the last request through 001-000, so the current identification
    // is put first. The file is written straight into the response folder, bypassing the
    // simulator. n is the transaction number of the saved copy.
    linhas.prepend("001-000 = " + t.gIdentifica);
    grava(resp + "/INTPOS.001", arquivoTef(linhas));
    return tef.AnalizaArquivoRetorno({}, n, true);
}

TEST_F(TefProtocolo, ApprovedResponseIsReadAndSaved)
{
    // A new identification must exist before lerResposta, which copies it into the response.
    tef->novaIdentificacao();
    const RetornoTef r = lerResposta(*tef, t, resp(),
                                     {"000-000 = CRT", "003-000 = 1500", "009-000 = 0", "010-000 = CIELO",
                                      "011-000 = 20", "012-000 = 123456", "018-000 = 3", "022-000 = 14122026",
                                      "023-000 = 101500", "027-000 = FIN1", "028-000 = 2", "029-001 = \"A\"",
                                      "029-002 = \"B\"", "030-000 = PRIMEIRA", "030-000 = APROVADA",
                                      "707-000 = 1500", "708-000 = 200", "709-000 = 0", "999-999 = 0"},
                                     2);
    // Of the two 030-000 lines, the later one is the message.
    EXPECT_TRUE(r.respondeu);
    EXPECT_TRUE(r.aprovado);
    EXPECT_FALSE(r.ehCheque);
    EXPECT_EQ(r.mensagem, "APROVADA");
    EXPECT_EQ(t.gNomeRede, "CIELO");
    EXPECT_EQ(t.gCodTrans, "20");
    EXPECT_EQ(t.gNSU, "123456");
    EXPECT_EQ(t.gParcelas, 3);
    EXPECT_EQ(t.gFinalizacao, "FIN1");
    EXPECT_EQ(t.gQuantLinhas, 2);
    EXPECT_TRUE(t.gPossuiCampo29);
    // TEF Discado: 707-709 in cents, 0 left alone; 003 is not read.
    EXPECT_EQ(t.gVrOriginalTEF, Money::fromDouble(15));
    EXPECT_EQ(t.gVrSaqueTEF, Money::fromDouble(2));
    EXPECT_EQ(t.gVrDescontoTEF, Money());
    // Saved as transaction 2's copy, the exchange files cleared.
    EXPECT_TRUE(le(copia(2)).contains("029-002 = \"B\""));
    EXPECT_TRUE(QDir(resp()).isEmpty());
}

TEST_F(TefProtocolo, SiTefAmountsWithASeparatorOrInCents)
{
    // SiTef amounts may be in cents or have a comma or dot separator: "1500", "15,00" and "15.00"
    // all give 15.00. The discount is 003 minus 210-081, so 15.00 − 14.00 = 1.00, 15.00 − 14.50 =
    // 0.50 and 15.00 − 15.00 = 0. 200-000 = 250 gives a withdrawal of 2.50.
    novoTef(1);
    const struct {
        const char* v003;
        const char* v210081;
        double original;
        double desconto;
    } casos[] = {{"1500", "1400", 15.00, 1.00}, {"15,00", "14,50", 15.00, 0.50}, {"15.00", "15.00", 15.00, 0}};
    for (const auto& c : casos) {
        // Each case moves the clock and takes a new identification, so every response matches its
        // own request.
        relogio.advanceMSecs(1000);
        tef->novaIdentificacao();
        lerResposta(*tef, t, resp(),
                    {"000-000 = CRT", QString("003-000 = ") + c.v003, "009-000 = 0", "012-000 = 1",
                     "028-000 = 0", "200-000 = 250", QString("210-081 = ") + c.v210081, "999-999 = 0"});
        EXPECT_EQ(t.gVrOriginalTEF, Money::fromDouble(c.original)) << c.v003;
        EXPECT_EQ(t.gVrDescontoTEF, Money::fromDouble(c.desconto)) << c.v210081;
        EXPECT_EQ(t.gVrSaqueTEF, Money::fromDouble(2.50));
    }
}

TEST_F(TefProtocolo, DeclinedResponseKeepsNothingOfTheTransaction)
{
    // 009-000 = 05 is a decline. The network, NSU and copy flags then stay empty, and no copy is
    // saved even though the response has receipt lines.
    tef->novaIdentificacao();
    const RetornoTef r = lerResposta(*tef, t, resp(),
                                     {"000-000 = CRT", "009-000 = 05", "010-000 = CIELO", "012-000 = 99",
                                      "028-000 = 2", "029-001 = x", "710-000 = 1", "030-000 = NEGADA",
                                      "999-999 = 0"});
    EXPECT_TRUE(r.respondeu);
    EXPECT_FALSE(r.aprovado);
    EXPECT_EQ(r.mensagem, "NEGADA");
    EXPECT_TRUE(t.gNomeRede.isEmpty());
    EXPECT_TRUE(t.gNSU.isEmpty());
    EXPECT_FALSE(t.gPossuiCampo29);
    EXPECT_FALSE(t.gPossuiCampo711);
    EXPECT_FALSE(QFile::exists(copia(1)));
}

// Every approval is kept until it is confirmed or undone, receipt lines or
// not: without them nothing is printed, and CNF still goes.
TEST_F(TefProtocolo, ApprovedWithoutReceiptLinesIsKeptAndConfirmed)
{
    // An empty 018-000 still counts as one instalment. With 028-000 = 0 there are no receipt
    // lines, yet the copy is saved.
    tef->novaIdentificacao();
    const RetornoTef r = lerResposta(*tef, t, resp(),
                                     {"000-000 = CHQ", "009-000 = 0", "012-000 = 7", "018-000 = ", "028-000 = 0",
                                      "999-999 = 0"});
    EXPECT_TRUE(r.aprovado);
    EXPECT_TRUE(r.ehCheque);
    EXPECT_EQ(t.gParcelas, 1);
    EXPECT_FALSE(t.gPossuiCampo29);
    EXPECT_TRUE(QFile::exists(copia(1)));
    const int impressosAntes = int(captura.trabalhos.size());
    EXPECT_TRUE(tef->ImprimeTransacaoTEFNFCe(false, 2, Money(), {}, {}, 1));
    EXPECT_EQ(int(captura.trabalhos.size()), impressosAntes); // nothing to print
    // The confirmation is preceded by an ATV check and carries the saved NSU, 7.
    EXPECT_TRUE(tef->ConfirmaTransacao(1));
    EXPECT_EQ(operacoes(), QStringList({"ATV", "CNF"}));
    EXPECT_EQ(sim.pedidos().last().campos.value("012-000"), "7");
}

TEST_F(TefProtocolo, CopyFlagsAndCutLineOfTheResponse)
{
    // 028-001 gives the cut line, 2. A copy flag is set when its count field (710, 712, 714) is
    // not 0: here 1 and 2 set it, and 0 does not.
    tef->novaIdentificacao();
    lerResposta(*tef, t, resp(),
                {"000-000 = CRT", "009-000 = 0", "028-000 = 3", "028-001 = 2", "710-000 = 1", "712-000 = 0",
                 "714-000 = 2", "999-999 = 0"});
    EXPECT_EQ(t.gLinhaCorte, 2);
    EXPECT_TRUE(t.gPossuiCampo711);
    EXPECT_FALSE(t.gPossuiCampo713);
    EXPECT_TRUE(t.gPossuiCampo715);
}

TEST_F(TefProtocolo, StaleAndUnfinishedResponsesAreNotRead)
{
    // In this scenario an old answer is left before the real one. The real answer gets NSU 1001,
    // and only copy 1 is stored.
    sim.setCenario(Cenario::RespostaAntiga);
    tef->FuncaoVendaTEF(2, Money::fromDouble(30), 5);
    const RetornoTef r = tef->AnalizaArquivoRetorno({}, 1);
    ASSERT_TRUE(r.respondeu);
    EXPECT_TRUE(r.aprovado);
    EXPECT_EQ(t.gNSU, "1001");
    // The stale one was dropped, nothing of it kept.
    EXPECT_EQ(TTef::copiasGuardadas(), QList<int>{1});

    // A response without its last line is still being written: waited for.
    relogio.advanceMSecs(1000);
    tef->novaIdentificacao();
    espera.aCada = nullptr;
    grava(resp() + "/INTPOS.001", arquivoTef({"000-000 = CRT", "001-000 = " + t.gIdentifica, "009-000 = 0"}));
    int passos = 0;
    // The response has no 999-999 line until the third pause rewrites it. Until then it is not
    // read, and when it is, 009-000 = 05 makes it a decline.
    espera.aCada = [&] {
        if (++passos == 3) {
            grava(resp() + "/INTPOS.001",
                  arquivoTef({"000-000 = CRT", "001-000 = " + t.gIdentifica, "009-000 = 05", "999-999 = 0"}));
        }
    };
    const RetornoTef r2 = tef->AnalizaArquivoRetorno({}, 1, true);
    EXPECT_TRUE(r2.respondeu);
    EXPECT_FALSE(r2.aprovado);
}

TEST_F(TefProtocolo, SlowResponseIsAwaitedWithShortPauses)
{
    // The answer comes only after 40 simulator steps. The wait keeps pausing
    // kTef::kPausaSondagemMs at a time rather than giving up or pausing longer, with at least 38
    // such pauses.
    sim.setCenario(Cenario::Lenta);
    sim.configuracao().passosAtraso = 40;
    tef->FuncaoVendaTEF(2, Money::fromDouble(30), 5);
    espera.esperas.clear();
    const RetornoTef r = tef->AnalizaArquivoRetorno({}, 1);
    EXPECT_TRUE(r.aprovado);
    const auto pausas = std::count(espera.esperas.begin(), espera.esperas.end(), TTef::kPausaSondagemMs);
    EXPECT_GE(pausas, 38);
    EXPECT_TRUE(op.texts("warn").isEmpty());
}

TEST_F(TefProtocolo, ResponseWaitEndsAtItsBound)
{
    // gTempoRespostaTEF is in seconds. One 250 ms pause finds the status, then the response wait
    // stops at 5 × 1000 ms, so the total is 5250 ms, and the operator is warned of the timeout.
    paf.gTempoRespostaTEF = 5;
    sim.setCenario(Cenario::Lenta);
    sim.configuracao().passosAtraso = 1000;
    tef->FuncaoVendaTEF(2, Money::fromDouble(30), 5);
    espera.esperas.clear();
    const RetornoTef r = tef->AnalizaArquivoRetorno({}, 1);
    EXPECT_FALSE(r.respondeu);
    EXPECT_FALSE(r.aprovado);
    // The status one pause in, then 5 s of short pauses, not more.
    EXPECT_EQ(espera.total(), 250 + 5000);
    EXPECT_EQ(op.texts("warn"),
              QStringList{"O Gerenciador Padrão não respondeu no tempo previsto. A transação não foi realizada."});
}

TEST_F(TefProtocolo, NoStatusIsACommunicationError)
{
    // Without a status the operator gets the communication error, not the timeout message.
    sim.setCenario(Cenario::SemStatus);
    tef->FuncaoVendaTEF(2, Money::fromDouble(30), 5);
    const RetornoTef r = tef->AnalizaArquivoRetorno({}, 1);
    EXPECT_FALSE(r.respondeu);
    EXPECT_EQ(op.texts("warn"), QStringList{"Erro ao comunicar com o Gerenciador Padão!"});
}

// ---------------------------------------------------------------------------
// Confirmation, refusal, cancellation

// An approved CRT through the manager, saved as transaction n.
void aprova(TTef& tef, int n)
{
    // A sale of 12.50 with document 33, answered by the simulator. ASSERT_TRUE here ends only this
    // helper.
    tef.FuncaoVendaTEF(2, Money::fromDouble(12.50), 33);
    ASSERT_TRUE(tef.AnalizaArquivoRetorno({}, n).aprovado);
}

TEST_F(TefProtocolo, ConfirmationCarriesTheSavedResponsesFields)
{
    aprova(*tef, 1);
    // The requests from antes on belong to this confirmation: the ATV at antes, then the CNF at
    // antes + 1.
    const int antes = sim.pedidos().size();
    EXPECT_TRUE(tef->ConfirmaTransacao(1));
    ASSERT_EQ(operacoes(antes), QStringList({"ATV", "CNF"}));
    const auto& cnf = sim.pedidos()[antes + 1];
    // The CNF carries the saved copy's fields plus the document, padded to six digits as "000033".
    // The NSU 1001 and the finalisation FIN1001 come from the simulator's approval.
    EXPECT_EQ(cnf.campos.keys(), QStringList({"000-000", "001-000", "002-000", "010-000", "012-000", "027-000", "999-999"}));
    EXPECT_EQ(cnf.campos.value("002-000"), "000033");
    EXPECT_EQ(cnf.campos.value("012-000"), "1001");
    EXPECT_EQ(cnf.campos.value("027-000"), "FIN1001");
    EXPECT_NE(cnf.identificacao, sim.pedidos()[antes].identificacao);
    // Confirming leaves the copy for the caller to clear.
    EXPECT_TRUE(QFile::exists(copia(1)));
}

TEST_F(TefProtocolo, SiTefTransactionWithoutNsuIsNeverConfirmed)
{
    novoTef(1);
    // Without 012-000 the copy is not confirmed, and nothing is sent at all, not even the ATV.
    grava(copia(1), arquivoTef({"000-000 = CRT", "001-000 = 101000", "009-000 = 0", "010-000 = REDE",
                                "027-000 = FIN", "028-000 = 1", "029-001 = \"A\"", "999-999 = 0"}));
    EXPECT_FALSE(tef->ConfirmaTransacao(1));
    EXPECT_TRUE(sim.pedidos().isEmpty());
    // With an NSU it is.
    grava(copia(1), arquivoTef({"000-000 = CRT", "001-000 = 101000", "009-000 = 0", "012-000 = 77",
                                "028-000 = 1", "999-999 = 0"}));
    EXPECT_TRUE(tef->ConfirmaTransacao(1));
    EXPECT_EQ(operacoes(), QStringList({"ATV", "CNF"}));
}

TEST_F(TefProtocolo, RefusalTellsTheOperatorWhatWasUndone)
{
    aprova(*tef, 1);
    const int antes = sim.pedidos().size();
    // An NCN carries fewer fields than a CNF (it has no 002-000). The warning lists the network,
    // NSU and value, separated by \r, with the value written as 12,50. Unlike confirming, refusing
    // removes the copy.
    EXPECT_TRUE(tef->NaoConfirmaTransacao(1, {}, true));
    ASSERT_EQ(operacoes(antes), QStringList({"ATV", "NCN"}));
    EXPECT_EQ(campos(antes + 1), QStringList({"000-000", "001-000", "010-000", "012-000", "027-000", "999-999"}));
    EXPECT_EQ(op.texts("warn"),
              QStringList{"Cancelada a Transação\r\rRede:   REDECARD\rNSU:    1001\rValor:  12,50"});
    EXPECT_FALSE(QFile::exists(copia(1)));
}

TEST_F(TefProtocolo, SiTefRefusalShowsItsMessageOnlyWhenAsked)
{
    // For kind 1, the message appears only when the third argument is true. The clock moves before
    // the second approval so it gets a new identification.
    novoTef(1);
    aprova(*tef, 1);
    EXPECT_TRUE(tef->NaoConfirmaTransacao(1, {}, false));
    EXPECT_TRUE(op.texts("warn").isEmpty());
    relogio.advanceMSecs(1000);
    aprova(*tef, 2);
    EXPECT_TRUE(tef->NaoConfirmaTransacao(2, {}, true));
    EXPECT_EQ(op.texts("warn"), QStringList{"Transação nao efetuada. Favor reter o cupom!!!"});
}

TEST_F(TefProtocolo, ConfirmationWithoutStatusKeepsTheCopyAndSaysSo)
{
    // gTempoStatusTEF = 4 bounds the confirmation's status wait to 4000 ms.
    paf.gTempoStatusTEF = 4;
    aprova(*tef, 1);
    // The manager answers the check but never takes the confirmation.
    espera.aCada = [this] {
        if (!tef->ultimaRequisicao().startsWith("000-000 = CNF")) {
            sim.passo();
        }
    };
    espera.esperas.clear();
    EXPECT_FALSE(tef->ConfirmaTransacao(1));
    EXPECT_TRUE(tef->ficouPendente());
    EXPECT_TRUE(QFile::exists(copia(1)));
    EXPECT_EQ(op.texts("warn"),
              QStringList{"O Gerenciador Padrão não respondeu no tempo previsto. A transação ficou pendente e será "
                          "resolvida ao iniciar o sistema novamente."});
    // One pause for the check's status, then 4 s for the confirmation's:
    // bounded, and no fixed pause before.
    EXPECT_EQ(espera.total(), 250 + 4000);
}

TEST_F(TefProtocolo, CancellationIsAnsweredAndConfirmedWithoutSecondStatusWait)
{
    // The transaction is already confirmed. With linhasComprovante = 0 the cancellation's answer
    // has no receipt lines, so no printing happens before its CNF.
    aprova(*tef, 1);
    tef->ConfirmaTransacao(1);
    const int antes = sim.pedidos().size();
    sim.configuracao().linhasComprovante = 0;
    EXPECT_TRUE(tef->CancelaTransacaoTEF(1));
    ASSERT_EQ(operacoes(antes), QStringList({"ATV", "CNC", "ATV", "CNF"}));
    // The CNC carries the original value, date and time (003, 022, 023) from the saved copy, along
    // with the network, NSU and finalisation.
    EXPECT_EQ(campos(antes + 1), QStringList({"000-000", "001-000", "003-000", "010-000", "012-000", "022-000",
                                              "023-000", "027-000", "999-999"}));
    EXPECT_EQ(sim.pedidos()[antes + 1].campos.value("012-000"), "1001");
    // The CNF confirms the cancellation's own answer.
    EXPECT_EQ(sim.pedidos()[antes + 3].campos.value("012-000"), "1002");
    EXPECT_EQ(op.texts("warn"), QStringList{});
    EXPECT_EQ(op.texts("inform"), QStringList{"CANCELAMENTO APROVADO"});
    EXPECT_FALSE(QFile::exists(copia(1)));
    EXPECT_FALSE(tef->ficouPendente());
}

TEST_F(TefProtocolo, DeclinedCancellationKeepsTheTransactionResolvable)
{
    // The simulator declines the cancellation. The warning shows its message, and the copy is kept
    // and marked pending so the transaction can still be resolved.
    aprova(*tef, 1);
    sim.setCenario(Cenario::Recusa);
    EXPECT_TRUE(tef->CancelaTransacaoTEF(1));
    EXPECT_EQ(op.texts("warn"), QStringList{"TRANSACAO NEGADA"});
    EXPECT_TRUE(QFile::exists(copia(1)));
    EXPECT_TRUE(tef->ficouPendente());
}

TEST_F(TefProtocolo, CancellationReceiptIsPrintedThenConfirmed)
{
    // The cancellation's receipt is printed as one job before the CNF, which carries the
    // cancellation's NSU, 1002. Afterwards the copy is removed.
    aprova(*tef, 1);
    const int antes = sim.pedidos().size();
    EXPECT_TRUE(tef->CancelaTransacaoTEF(1));
    EXPECT_EQ(operacoes(antes), QStringList({"ATV", "CNC", "ATV", "CNF"}));
    EXPECT_EQ(sim.pedidos()[antes + 3].campos.value("012-000"), "1002");
    ASSERT_EQ(captura.trabalhos.size(), 1);
    EXPECT_TRUE(captura.trabalhos[0].contains("CANCELAMENTO DE VENDA"));
    EXPECT_FALSE(QFile::exists(copia(1)));
}

TEST_F(TefProtocolo, CancellationReceiptGivenUpUndoesTheCancellation)
{
    aprova(*tef, 1);
    const int antes = sim.pedidos().size();
    // Printing always fails. The operator retries once, then gives up, so the prompt is shown
    // twice and the cancellation is undone with an NCN carrying its NSU, 1002.
    captura.falha = true;
    op.confirmations = {true, false};
    EXPECT_TRUE(tef->CancelaTransacaoTEF(1));
    EXPECT_EQ(op.texts("confirm"), QStringList({"Impressora não responde. Tentar novamente? ",
                                                "Impressora não responde. Tentar novamente? "}));
    EXPECT_EQ(operacoes(antes), QStringList({"ATV", "CNC", "ATV", "NCN"}));
    EXPECT_EQ(sim.pedidos()[antes + 3].campos.value("012-000"), "1002");
}

// ---------------------------------------------------------------------------
// Receipt printing

const QByteArray kCabecalho = "\x1B\x40           CUPOM TEF VINCULADO           ";
// Eight line feeds separate one copy from the next.
const QByteArray kCorte = QByteArray("\r\n").repeated(8);

TEST_F(TefProtocolo, ReceiptCopiesAndCutFeed)
{
    // Each 029 line is printed without its quotes and with no separator in between, so "AB" and
    // "CD" give "ABCD". The job starts with kCabecalho and ends with \x0C.
    grava(copia(1), arquivoTef({"000-000 = CRT", "009-000 = 0", "028-000 = 2", "029-001 = \"AB\"",
                                "029-002 = \"CD\"", "999-999 = 0"}));
    const struct {
        int tipo;
        bool vias;
        int copias;
        QByteArray esperado;
    } casos[] = {
        {0, true, 2, kCabecalho + "ABCD" + kCorte + "ABCD\x0C"},
        {0, true, 1, kCabecalho + "ABCD\x0C"},
        {1, false, 1, kCabecalho + "ABCD\x0C"},
    };
    for (const auto& c : casos) {
        captura.trabalhos.clear();
        paf.sTEFViaUnica = c.vias;
        novoTef(c.tipo);
        EXPECT_TRUE(tef->ImprimeTransacaoTEFNFCe(false, c.copias, Money(), {}, {}, 1));
        ASSERT_EQ(captura.trabalhos.size(), 1);
        EXPECT_EQ(captura.trabalhos[0], c.esperado) << c.tipo << " " << c.copias;
    }
    EXPECT_TRUE(painel.contains("Imprimindo Cupom TEF"));
}

TEST_F(TefProtocolo, SiTefSingleCopyIsCutAfterTheLineTheManagerNames)
{
    paf.sTEFViaUnica = false;
    novoTef(1);
    // With one copy, kind 1 cuts after the line named in 028-001 (2). The result is "AB", the
    // feed, then "C", and the operator is asked to detach the first copy.
    grava(copia(1), arquivoTef({"000-000 = CRT", "009-000 = 0", "028-000 = 3", "028-001 = 2", "029-001 = \"A\"",
                                "029-002 = \"B\"", "029-003 = \"C\"", "999-999 = 0"}));
    EXPECT_TRUE(tef->ImprimeTransacaoTEFNFCe(false, 1, Money(), {}, {}, 1));
    ASSERT_EQ(captura.trabalhos.size(), 1);
    EXPECT_EQ(captura.trabalhos[0], kCabecalho + "AB" + kCorte + "C\x0C");
    EXPECT_TRUE(painel.contains("Por favor, destaque a 1ª Via"));
}

TEST_F(TefProtocolo, SeparateCopiesSelectTheirLines)
{
    // Kind 2 prints two sections even with one copy. If 711 and 715 lines exist, those are used
    // (713 is ignored). With only 713 lines, they come first, followed by the 029 lines. With none
    // of these, the 029 lines are printed twice.
    novoTef(2);
    const QStringList base{"000-000 = CRT", "009-000 = 0", "028-000 = 1", "029-001 = \"G\""};
    const struct {
        QStringList extra;
        QByteArray esperado;
    } casos[] = {
        {{"710-000 = 1", "711-001 = \"C1\"", "712-000 = 1", "713-001 = \"E1\"", "714-000 = 1", "715-001 = \"R1\""},
         kCabecalho + "C1" + kCorte + "R1\x0C"},
        {{"712-000 = 1", "713-001 = \"E1\""}, kCabecalho + "E1" + kCorte + "G\x0C"},
        {{}, kCabecalho + "G" + kCorte + "G\x0C"},
    };
    for (const auto& c : casos) {
        captura.trabalhos.clear();
        grava(copia(1), arquivoTef(base + c.extra + QStringList{"999-999 = 0"}));
        EXPECT_TRUE(tef->ImprimeTransacaoTEFNFCe(false, 1, Money(), {}, {}, 1));
        ASSERT_EQ(captura.trabalhos.size(), 1);
        EXPECT_EQ(captura.trabalhos[0], c.esperado) << c.extra.join(",").toStdString();
    }
}

TEST_F(TefProtocolo, NoCopyPrintsNothingAndAPrinterFailureIsReported)
{
    // Without a saved copy there is nothing to print, and the call still succeeds. With a copy and
    // a failing printer, it returns false.
    EXPECT_TRUE(tef->ImprimeTransacaoTEFNFCe(false, 2, Money(), {}, {}, 1));
    EXPECT_TRUE(captura.trabalhos.isEmpty());
    grava(copia(1), arquivoTef({"000-000 = CRT", "028-000 = 1", "029-001 = \"A\"", "999-999 = 0"}));
    captura.falha = true;
    EXPECT_FALSE(tef->ImprimeTransacaoTEFNFCe(false, 1, Money(), {}, {}, 1));
}

} // namespace
