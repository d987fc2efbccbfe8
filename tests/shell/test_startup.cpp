// Start-up: config.ini, the data modules in order, the main window's
// creation steps, and the program as a process (bad database, second copy).

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "common/db/Migrations.h"
#include "shell/Principal.h"
#include "shell/Sistema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace pdv;

namespace {

// A missing or unreadable file gives an empty array, so a comparison against expected bytes fails
// instead of throwing.
QByteArray lerArquivo(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parent folders are created first, so tests can write into Dados/ or imagens/ before the program
// has made them. A failed open ends only this helper, and the calling test goes on.
void gravarArquivo(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Each test gets its own temporary terminal folder, installed before the test body, and a scripted
// operator for its whole lifetime.
class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        setPastaTerminal(pasta.path());
    }
    // The default connection is cleared, so a later test never finds one pointing into a module
    // that ended with the previous test.
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    QString arquivo(const QString& nome) const { return pasta.path() + "/" + nome; }

    // XXXXXX makes the folder name unique under the test root. The folder and its contents are
    // removed when the fixture ends.
    QTemporaryDir pasta{test::testTempRoot() + "/terminal-XXXXXX"};
    test::ScriptedOperator op;
};

TEST_F(TerminalTest, MissingConfigIniIsRecreatedWithTheFourDefaults)
{
    TDmConexao dm;
    // Creation fails on the missing database, but only after config.ini was written, which is what
    // the rest of the test reads.
    EXPECT_THROW(dm.DataModuleCreate(), db::Error); // no database in Dados/ yet
    const QByteArray ini = lerArquivo(arquivo("config.ini"));
    // The expected bytes use CRLF line ends, both paths under the terminal's Dados/ folder, the
    // SYSDBA user and the default password.
    const QByteArray esperado = "[DADOS]\r\nPATH=" + QFile::encodeName(pasta.path()) + "/Dados/DADOS.GDB\r\nPATHV15="
        + QFile::encodeName(pasta.path()) + "/Dados/BASE.GDB\r\nUSUARIO=SYSDBA\r\nSENHA=" + ConfigIni::defaultPassword().toLatin1()
        + "\r\n";
    EXPECT_EQ(ini, esperado);
    // Both the group and other read bits must be clear on the written file.
    EXPECT_EQ(QFile::permissions(arquivo("config.ini")) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0)
        << "the database password must not be readable by others";
}

TEST_F(TerminalTest, ConfigIniKeysMissingOrGarbageReadAsDefaults)
{
    struct Caso {
        const char* nome;
        QByteArray conteudo;
        QString path, user, pass;
    };
    // The garbage case is built with an explicit length of 10 because it starts with a null byte,
    // which would otherwise end the literal.
    const Caso casos[] = {
        {"only PATH", "[DADOS]\r\nPATH=/srv/x.gdb\r\n", "/srv/x.gdb", "SYSDBA", ConfigIni::defaultPassword()},
        {"lower-case names, LF ends", "[dados]\nusuario=CAIXA\nsenha=abc\n", ConfigIni::defaultPath(), "CAIXA", "abc"},
        {"binary garbage", QByteArray("\x00\xff[[[=\n\x01\x02", 10), ConfigIni::defaultPath(), "SYSDBA",
         ConfigIni::defaultPassword()},
        {"empty file", "", ConfigIni::defaultPath(), "SYSDBA", ConfigIni::defaultPassword()},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The same file is overwritten for each case, so nothing carries over between cases.
        gravarArquivo(arquivo("config.ini"), c.conteudo);
        const auto cfg = ConfigIni::read(arquivo("config.ini"));
        EXPECT_EQ(cfg.sPath, c.path);
        EXPECT_EQ(cfg.sUser, c.user);
        EXPECT_EQ(cfg.sPass, c.pass);
    }
}

TEST_F(TerminalTest, ModulesComeUpInOrderOnAMigratedDatabase)
{
    test::ScratchDatabase banco;
    const QString caminho = banco.connectionString();
    banco.conn().close(); // the program opens it itself
    // PATHV15 names a file that does not exist, and start-up is still expected to bring up every
    // module.
    ConfigIni{caminho, arquivo("Dados/BASE-que-nao-existe.GDB"), "SYSDBA", banco.params().password}.write(arquivo("config.ini"));

    Sistema sistema;
    // criaModulos records each module as it is created, and the order is compared as a whole list
    // of eight.
    sistema.criaModulos();
    EXPECT_EQ(sistema.ordemCriacao(), (QStringList{"DmConexao", "DmAuxiliar", "DmTramix", "DmClientes", "DmProdutos",
                                                    "DmSPED", "DmPosto", "DmAcBr"}));
    // The connection module's connection becomes the process default, compared by address.
    EXPECT_EQ(&db::conexaoPadrao(), &sistema.DmConexao().ConexaoDBX);
    EXPECT_EQ(sistema.DmTramix().sNomeImpressora, " "); // no cupom.ini
    // The ECF state points at the datasets owned by DmTramix rather than holding copies.
    EXPECT_EQ(sistema.PAFECF().sCdsControleDoc, &sistema.DmTramix().CdsControleDoc);
    EXPECT_EQ(sistema.PAFECF().sCdsDadosTecnico, &sistema.DmTramix().CdsDadosTecnicos);
    // Without ArqVerifica.ini the first read switches the three modes on.
    EXPECT_TRUE(sistema.PAFECF().gDAVPV);
    EXPECT_TRUE(sistema.PAFECF().gPosto);
    EXPECT_TRUE(sistema.PAFECF().gRestaurante);
    // With no ArqVerifica.ini, the grand total also starts as the text "0".
    EXPECT_EQ(sistema.PAFECF().gGT, "0");

    // The main window's creation writes the settings file with the terminal
    // defaults and reads it back.
    shell::Principal principal(sistema);
    // The globals are given values that form creation must overwrite, so the checks below show
    // writes rather than leftovers: 0 becomes 2 and 7 becomes 1.
    ModoDocumento = 0;
    IDEmpresaAtual = 7;
    principal.formCreate();
    EXPECT_EQ(IDEmpresaAtual, 1);
    EXPECT_EQ(ModoDocumento, 2);
    EXPECT_EQ(sistema.PAFECF().gCaixa, "001");
    EXPECT_EQ(sistema.PAFECF().gPortaECF, "003");
    EXPECT_EQ(sistema.PAFECF().gPathArqMenu, arquivo("Menu Fiscal/"));
    // The file is read back from disk to prove formCreate wrote it, not only that it set the
    // in-memory values.
    const IniFile arq(arquivo("ArqVerifica.ini"));
    EXPECT_EQ(arq.readString("PAFECF", "CAIXA"), "001");
    EXPECT_EQ(arq.readString("PAFECF", "Porta"), "003");
    // DECIMAIS is read with -1 as fallback, so 0 shows the key was written.
    EXPECT_EQ(arq.readInteger("GERAL", "DECIMAIS", -1), 0); // the holder's value at that moment
    EXPECT_EQ(sistema.PAFECF().gFormatoDec, "0.");

    // The clock is stopped one second before midnight, and the first panel must still show
    // 05/03/2026. ScopedClock keeps it installed until the test ends.
    FixedClock relogio(QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59)));
    ScopedClock usaRelogio(relogio);
    principal.formShow();
    EXPECT_EQ(principal.painel(0), "05/03/2026");
    EXPECT_TRUE(principal.painel(1).startsWith("IP: "));
    EXPECT_EQ(principal.painel(4), "Aplicativo para Emissão de Documento Fiscal - Versão: 1.0.0.0");
    EXPECT_EQ(sistema.PAFECF().ArqTemp, arquivo("INTPOS.001"));
    // There is no background image until imagens/fundosys.jpg exists. A one-byte file there is
    // enough for imagemFundo to return its path.
    EXPECT_TRUE(principal.imagemFundo().isEmpty());
    gravarArquivo(arquivo("imagens/fundosys.jpg"), "x");
    EXPECT_EQ(principal.imagemFundo(), arquivo("imagens/fundosys.jpg"));
}

// The sales store knows no device: the SAT identity it loads with the
// company's settings reaches the device module through the modules' owner,
// and a company loaded again replaces it.
TEST_F(TerminalTest, TheCompanysSatIdentityReachesTheDeviceModule)
{
    test::ScratchDatabase banco;
    const QString caminho = banco.connectionString();
    banco.conn().close();
    // PATHV15 is left empty in this config.ini.
    ConfigIni{caminho, {}, "SYSDBA", banco.params().password}.write(arquivo("config.ini"));

    Sistema sistema;
    sistema.criaModulos();
    db::Connection& c = sistema.DmConexao().ConexaoDBX;
    // Two companies are created, but only company 1 gets a settings row. The second half of the
    // test relies on company 2 having none.
    for (const int id : {1, 2}) {
        c.execute("insert into empresa (id, razao_social, crt, cod_assin, perfil_pafecf) values (:id, 'LOJA', 0, 0, 'N')",
                  {{"id", id}});
    }
    c.execute("insert into config (id_empresa, cadastrar_cheques, comissao_integral_seg, comissao_integral_ter, "
              "comissao_integral_qua, comissao_integral_qui, comissao_integral_sex, comissao_integral_sab, "
              "comissao_integral_dom, controlar_estcomp, ped_editar_cli, blq_atv, nfe_versaodf, ecfnumserie, "
              "cod_atv_sat) values (1, 'N', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'N', 'S', 0, 0, '', 'ativa-1')");
    c.execute("insert into dados_tecnicos (id, swh_assinatura) values (1, 'assinatura-swh')");

    TDmTramix& dm = sistema.DmTramix();
    // Dados_Empresa selects the company, and CarregaDadosEmpresa loads its settings. The device
    // module is never touched by the test directly.
    ASSERT_TRUE(dm.Dados_Empresa(1));
    dm.CarregaDadosEmpresa();
    EXPECT_EQ(sistema.DmAcBr().sCodAtivacao, "ativa-1");
    EXPECT_EQ(sistema.DmAcBr().sSwHAssinatura, "assinatura-swh");
    // The device's getter hands the activation code back as bytes.
    EXPECT_EQ(sistema.DmAcBr().ACBrSAT1GetcodigoDeAtivacao(), QByteArray("ativa-1"));

    // A company without a settings row has no activation code.
    ASSERT_TRUE(dm.Dados_Empresa(2));
    dm.CarregaDadosEmpresa();
    EXPECT_EQ(sistema.DmAcBr().sCodAtivacao, "");
    // Loading company 2 clears the activation code, while the signature read from dados_tecnicos
    // stays the same.
    EXPECT_EQ(sistema.DmAcBr().sSwHAssinatura, "assinatura-swh");
}

// A database the back office made has no version record of this program:
// it is used as it is when it has what the program reads, never migrated,
// and refused naming everything it lacks otherwise.
void semRegistroDeVersao(db::Connection& c)
{
    // The drop is committed, so the program's own connection later sees a database with no version
    // table.
    db::Transaction tx(c);
    c.executeImmediate(tx, "drop table pdv_migracao");
    tx.commit();
}

TEST_F(TerminalTest, ABackOfficeDatabaseWithTheWholeSchemaRunsUnmigrated)
{
    test::ScratchDatabase banco;
    // The schema stays whole, and only the version record is removed.
    semRegistroDeVersao(banco.conn());
    const QString caminho = banco.connectionString();
    banco.conn().close();
    ConfigIni{caminho, {}, "SYSDBA", banco.params().password}.write(arquivo("config.ini"));

    Sistema sistema;
    sistema.criaModulos();
    // All eight modules came up on the unmigrated database.
    EXPECT_EQ(sistema.ordemCriacao().size(), 8);
    // Start-up must not recreate the version record, which is checked through the program's own
    // connection.
    EXPECT_FALSE(db::hasVersionRecord(sistema.DmConexao().ConexaoDBX)) << "nothing is written into its schema";
}

TEST_F(TerminalTest, ABackOfficeDatabaseMissingWhatTheProgramReadsIsRefusedNamingAllOfIt)
{
    // Each case lists DDL applied to the full schema and the fragments the refusal message must
    // contain.
    const struct {
        const char* nome;
        QStringList ddl;
        QStringList nomeados;
    } casos[] = {
        {"one column", {"alter table pedido drop numerosessao"}, {"colunas: PEDIDO.NUMEROSESSAO"}},
        {"tables, columns and a generator",
         {"drop table ncm", "alter table usuarios drop senha", "drop index ix_pedido_coo", "alter table pedido drop coo",
          "drop generator caixa_id"},
         {"tabelas: NCM", "colunas: PEDIDO.COO, USUARIOS.SENHA", "geradores: CAIXA_ID"}},
        {"someone else's database",
         {"drop table pedido", "create table pedido (id integer)"},
         {"colunas: PEDIDO.PEDIDO_NUM, PEDIDO.IDCLIENTE", "PEDIDO.NUMEROSESSAO"}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        test::ScratchDatabase banco;
        auto& c = banco.conn();
        semRegistroDeVersao(c);
        // Each statement runs in its own committed transaction, in list order, so later statements
        // see the effect of earlier ones.
        for (const QString& ddl : caso.ddl) {
            db::Transaction tx(c);
            c.executeImmediate(tx, ddl);
            tx.commit();
        }
        // The number of user tables is taken before start-up and compared after the refusal,
        // showing nothing was created.
        const int tabelas = c.scalar("select count(*) from rdb$relations where rdb$system_flag = 0").toInt();
        const QString caminho = banco.connectionString();
        c.close();
        ConfigIni{caminho, {}, "SYSDBA", banco.params().password}.write(arquivo("config.ini"));

        Sistema sistema;
        // criaModulos must throw db::Error. Any other exception escapes the try and fails the test
        // as well.
        try {
            sistema.criaModulos();
            FAIL() << "started on a database that lacks what the program reads";
        } catch (const db::Error& e) {
            const QString m = e.message();
            // The message must name the database path and every missing object listed for the
            // case.
            EXPECT_TRUE(m.contains(caminho)) << m.toStdString();
            for (const QString& n : caso.nomeados) {
                EXPECT_TRUE(m.contains(n)) << n.toStdString() << "\n" << m.toStdString();
            }
        }
        EXPECT_FALSE(sistema.criado());
        // A fresh connection is opened because the program's own connection belongs to sistema,
        // which refused to start.
        db::Connection depois;
        depois.open(banco.params());
        EXPECT_FALSE(db::hasVersionRecord(depois));
        EXPECT_EQ(depois.scalar("select count(*) from rdb$relations where rdb$system_flag = 0").toInt(), tabelas);
    }
}

// ---- the program as a process

QString programa() { return QStringLiteral(PDV_BUILD_DIR "/pdv"); }

// Qt's offscreen platform lets the program run without a display, and the tests read its messages
// from standard error. PDV_TERMINAL_DIR is removed so only --terminal chooses the folder.
QProcessEnvironment ambiente()
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("PDV_MENSAGENS_CONSOLE", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("PDV_TERMINAL_DIR");
    return env;
}

TEST_F(TerminalTest, ProgramExitsWithTheDriverMessageWhenTheDatabaseIsUnusable)
{
    const struct {
        const char* nome;
        // The "not a Firebird database" case writes a file whose contents are not a database.
        QByteArray dados; // empty: no file at all
    } casos[] = {{"missing file", {}}, {"not a Firebird database", "MZ isto nao e um banco de dados"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The file from the previous case is removed first, so the "missing file" case really has
        // none.
        QFile::remove(arquivo("Dados/DADOS.GDB"));
        if (!c.dados.isEmpty()) {
            gravarArquivo(arquivo("Dados/DADOS.GDB"), c.dados);
        }
        QProcess p;
        p.setProcessEnvironment(ambiente());
        // --medir-inicio makes a successful start print inicio_ate_janela_ms to standard output.
        // Its absence shows the window was never reached.
        p.start(programa(), {"--terminal", pasta.path(), "--medir-inicio"});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(err.contains("[aviso] Erro: ")) << err.toStdString();
        EXPECT_FALSE(QString::fromUtf8(p.readAllStandardOutput()).contains("inicio_ate_janela_ms"));
        if (!c.dados.isEmpty()) {
            // A refused file must be byte-for-byte unchanged.
            EXPECT_EQ(lerArquivo(arquivo("Dados/DADOS.GDB")), c.dados) << "the file must be left as it was";
        }
        EXPECT_FALSE(QFile::exists(arquivo("ArqVerifica.ini"))) << "nothing is written on a failed start";
    }
}

TEST_F(TerminalTest, SecondCopyOnTheSameTerminalIsRefusedAndTheFirstKeepsRunning)
{
    test::ScratchDatabase banco;
    const QString caminho = banco.connectionString();
    banco.conn().close();
    ConfigIni{caminho, {}, "SYSDBA", banco.params().password}.write(arquivo("config.ini"));

    QProcess primeiro;
    primeiro.setProcessEnvironment(ambiente());
    primeiro.start(programa(), {"--terminal", pasta.path()});
    ASSERT_TRUE(primeiro.waitForStarted());
    // Wait for the first copy to own the folder (its settings file appears
    // once its main window was created).
    for (int i = 0; i < 300 && !QFile::exists(arquivo("ArqVerifica.ini")); ++i) {
        QThread::msleep(100);
    }
    // On timeout, the first copy's standard error is shown to explain why it never got that far.
    ASSERT_TRUE(QFile::exists(arquivo("ArqVerifica.ini"))) << primeiro.readAllStandardError().toStdString();

    QProcess segundo;
    segundo.setProcessEnvironment(ambiente());
    segundo.start(programa(), {"--terminal", pasta.path()});
    ASSERT_TRUE(segundo.waitForFinished(60000));
    EXPECT_NE(segundo.exitCode(), 0);
    // The refusal must come from the second copy while the first is still running.
    EXPECT_TRUE(QString::fromUtf8(segundo.readAllStandardError()).contains("Aplicativo ja esta em uso. Verifique!"));
    EXPECT_EQ(primeiro.state(), QProcess::Running);

    // A copy that dies without cleaning up (killed, power cut) must not lock
    // the terminal for good.
    primeiro.kill();
    ASSERT_TRUE(primeiro.waitForFinished(30000));
    QProcess terceiro;
    terceiro.setProcessEnvironment(ambiente());
    // With --medir-inicio the program ends by itself after reaching the window. That is why a zero
    // exit code and the timing line are expected.
    terceiro.start(programa(), {"--terminal", pasta.path(), "--medir-inicio"});
    ASSERT_TRUE(terceiro.waitForFinished(60000));
    EXPECT_EQ(terceiro.exitCode(), 0) << terceiro.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(terceiro.readAllStandardOutput()).contains(QRegularExpression("inicio_ate_janela_ms \\d+")));
}

TEST_F(TerminalTest, TerminationSignalClosesTheProgramCleanly)
{
    test::ScratchDatabase banco;
    const QString caminho = banco.connectionString();
    banco.conn().close();
    ConfigIni{caminho, {}, "SYSDBA", banco.params().password}.write(arquivo("config.ini"));

    QProcess p;
    p.setProcessEnvironment(ambiente());
    p.start(programa(), {"--terminal", pasta.path()});
    ASSERT_TRUE(p.waitForStarted());
    // The test waits for ArqVerifica.ini as a sign that the main window exists, and then for the
    // login before sending the signal.
    for (int i = 0; i < 300 && !QFile::exists(arquivo("ArqVerifica.ini")); ++i) {
        QThread::msleep(100);
    }
    QThread::msleep(500); // the login is up by now
    p.terminate();        // SIGTERM, as a shutdown sends it
    ASSERT_TRUE(p.waitForFinished(20000)) << "the program must end on SIGTERM";
    // NormalExit means the program handled the signal and returned, rather than being ended by it.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

} // namespace
