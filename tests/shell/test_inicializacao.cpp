// The deferred start-up on the demo shop: company of the terminal,
// technical data, caption, login, status panels and the two ways out.

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "sales/ConfigEmpresa.h"
#include "common/IniFile.h"
#include "demo/DemoTerminal.h"
#include "shell/DmConexao.h"
#include "shell/InstanciaUnica.h"
#include "shell/Login.h"
#include "shell/Principal.h"
#include "shell/Sistema.h"
#include "till/Caixa.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using namespace pdv;

namespace {

class InicializacaoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo = demo::criaTerminalDemo(pasta.path() + "/terminal");
        setPastaTerminal(demo.pasta);
        sistema.criaModulos();
        principal.formCreate();
        principal.encerraAplicacao = [this] { ++encerramentos; };
    }
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    // The login window, answered by script: each attempt is (user, password).
    void responderLogin(QList<QPair<QString, QString>> tentativas, int empresa = -1)
    {
        principal.mostraLogin = [this, tentativas, empresa](shell::TLoginUsuario& login,
                                                            const QList<QPair<int, QString>>& empresas) {
            empresasOferecidas = empresas;
            login.aoMostrar();
            const int escolhida = empresa >= 0 ? empresa : empresas.value(0).first;
            for (const auto& [usuario, senha] : tentativas) {
                if (login.confirmar(usuario, senha, escolhida) == shell::Resultado::Fecha) {
                    return;
                }
            }
            login.cancelar();
        };
    }

    // The program started again on the same terminal, answering the login
    // as the first start did.
    struct OutroInicio {
        Sistema sistema;
        shell::Principal principal{sistema};
    };
    std::unique_ptr<OutroInicio> outroInicio()
    {
        auto o = std::make_unique<OutroInicio>();
        o->sistema.criaModulos();
        o->principal.formCreate();
        o->principal.mostraLogin = principal.mostraLogin;
        o->principal.encerraAplicacao = [this] { ++encerramentos; };
        return o;
    }

    QTemporaryDir pasta{test::testTempRoot() + "/inicio-XXXXXX"};
    test::ScriptedOperator op;
    demo::DemoResultado demo;
    Sistema sistema;
    shell::Principal principal{sistema};
    int encerramentos = 0;
    QList<QPair<int, QString>> empresasOferecidas;
};

TEST_F(InicializacaoTest, LoginFillsTheOperatorAndTheCompany)
{
    responderLogin({{"caixa", "errada"}, {demo.usuarioOperador.toLower(), demo.senhaOperador}});
    IDEmpresaAtual = 99;
    principal.timer1Timer();

    EXPECT_EQ(encerramentos, 0);
    ASSERT_FALSE(empresasOferecidas.isEmpty());
    EXPECT_EQ(empresasOferecidas.front().second, "MERCADINHO DEMONSTRACAO LTDA");
    // The wait window was shown first and closed before the login.
    ASSERT_FALSE(op.log.empty());
    EXPECT_EQ(op.log.front().kind, "wait");
    EXPECT_EQ(op.log.front().text, "Aguarde... enquanto o sistema é inicializado!");
    EXPECT_EQ(op.openWaits(), 0);
    EXPECT_EQ(op.texts("warn"), QStringList{"Usuário ou senha inválidos. Verifique!!!"});

    TFuncoesPAF& paf = sistema.PAFECF();
    EXPECT_EQ(paf.gOperador, demo.usuarioOperador);
    EXPECT_EQ(paf.gNomeOperador, "OPERADOR DE CAIXA");
    EXPECT_GT(paf.gIDOperador, 0);
    EXPECT_EQ(paf.sControleECFAtivo, 0);
    EXPECT_EQ(paf.gVERSAO, "1.0.0.0");
    EXPECT_EQ(principal.titulo(), "Emissor de Documento Fiscal - versão 1.0.0.0");
    EXPECT_EQ(principal.painel(2), "OPERADOR DE CAIXA");
    EXPECT_EQ(principal.painel(3), "MERCADINHO DEMONSTRACAO LTDA");
    EXPECT_EQ(IDEmpresaAtual, empresasOferecidas.front().first);
    EXPECT_EQ(TipoUsuarioAtual, 2);
    // The company's settings were loaded for the sale rules.
    EXPECT_EQ(gConfigEmpresa.RAZAO_SOCIAL, "MERCADINHO DEMONSTRACAO LTDA");
    EXPECT_GT(gConfigEmpresa.CLIENTE_PADRAO, 0);
}

TEST_F(InicializacaoTest, RefusedLoginEndsTheProgram)
{
    responderLogin({{"CAIXA", "1"}, {"CAIXA", "2"}, {"CAIXA", "3"}, {"CAIXA", demo.senhaOperador}});
    principal.timer1Timer();
    EXPECT_EQ(encerramentos, 1);
    EXPECT_TRUE(principal.encerrado());
    EXPECT_EQ(op.texts("warn").size(), 3);
    EXPECT_TRUE(principal.painel(2).isEmpty());
    EXPECT_TRUE(sistema.PAFECF().gOperador.isEmpty());
}

TEST_F(InicializacaoTest, ACompanyThatDoesNotExistEndsTheProgram)
{
    responderLogin({{demo.usuarioAdmin, demo.senhaAdmin}}, 4711);
    principal.timer1Timer();
    EXPECT_EQ(encerramentos, 1);
    EXPECT_EQ(op.texts("warn"), QStringList{"Não foi encontrado dados da configuração da empresa!"});
    EXPECT_TRUE(principal.painel(3).isEmpty());
}

TEST_F(InicializacaoTest, AfterLoginAnEmptyNcmTableIsImportedThenTheGateRuns)
{
    db::conexaoPadrao().execute("delete from ncm");
    // The IBPT layout: Windows-1252, ";" separated, CR LF.
    const QString arquivo = demo.pasta + "/tabela/TabelaIBPTaxSP.csv";
    QFile csv(arquivo);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;"
              "vigenciafim;chave;versao;fonte\r\n"
              "01012100;;0;\"Cavalos reprodutores\";4.20;6.40;18.00;0.00;01/01/2026;30/06/2026;A1B2C3;26.1.A;IBPT\r\n");
    csv.close();

    // Cancelled the first time: the table stays empty and nothing else stops.
    responderLogin({{demo.usuarioOperador, demo.senhaOperador}});
    op.files.push_back(std::nullopt);
    principal.timer1Timer();
    EXPECT_EQ(encerramentos, 0);
    EXPECT_EQ(db::conexaoPadrao().scalar("select count(*) from ncm").toInt(), 0);
    EXPECT_FALSE(op.sharedWaitShown());
    ASSERT_EQ(op.texts("file").size(), 1);
    EXPECT_EQ(op.texts("file").front(), "Tabela IBPTax|*.csv@" + caminhoTerminal("tabela"));
    // The gate ran last: no till is open yet.
    EXPECT_EQ(op.texts("inform").last(), "Não há caixa aberto para realização do procedimento!");

    // The next start offers it again and fills the table.
    const auto outro = outroInicio();
    shell::Principal& segundo = outro->principal;
    op.clear();
    op.files.push_back(arquivo);
    segundo.timer1Timer();
    EXPECT_EQ(db::conexaoPadrao().scalar("select count(*) from ncm").toInt(), 1);
    EXPECT_EQ(op.texts("shared-wait"), QStringList{"Aguarde... Importando registro da tabela NCM!"});
    EXPECT_FALSE(op.sharedWaitShown());

    // A filled table is not offered again (an unexpected dialog fails the test).
    op.clear();
    segundo.timer1Timer();
    EXPECT_TRUE(op.texts("file").isEmpty());
}

TEST_F(InicializacaoTest, ATillWhoseMovementsCannotBeAddedUpIsReportedAndTheProgramGoesOn)
{
    responderLogin({{demo.usuarioOperador, demo.senhaOperador}});
    principal.timer1Timer();
    principal.mostraAbreCaixa = [](till::TAbreCaixa& j) {
        ASSERT_FALSE(j.funcionarios.isEmpty());
        j.confirmar(j.funcionarios.front().first, "0");
    };
    principal.actAbreCaixaExecute();
    ASSERT_TRUE(till::VerificaCaixaAberto(sistema.PAFECF().gCaixa).encontrado);
    // Rows written by something else that no fixed-point sum can hold.
    for (int i = 0; i < 2; ++i) {
        db::conexaoPadrao().execute(
            "insert into caixa_mov (id, id_caixa, data_mov, historico, origem, dc, valor, idfunc) "
            "select gen_id(caixa_mov_id, 1), c.id, c.data_abertura, 'X', 'MOVIMENTO', 'C', :v, c.idfunc "
            "from caixa c where c.data_fechamento is null",
            {{"v", 9e14}});
    }

    const auto outro = outroInicio();
    shell::Principal& segundo = outro->principal;
    op.clear();
    segundo.timer1Timer();
    EXPECT_EQ(encerramentos, 0);
    EXPECT_FALSE(segundo.encerrado());
    ASSERT_EQ(op.texts("error").size(), 1);
    EXPECT_TRUE(op.texts("error").front().startsWith("O saldo do caixa não pode ser calculado"));
    EXPECT_FALSE(op.texts("error").front().contains("Erro:"));
}

// ---- settings files that are there but cannot be read

// A demo terminal whose database lives where the shop keeps it, outside the
// terminal folder: read as defaults, its config.ini would open (or create)
// Dados/DADOS.GDB instead.
class ArquivoIlegivelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        demo = demo::criaTerminalDemo(pasta.path() + "/terminal");
        ASSERT_TRUE(QDir().mkpath(pasta.path() + "/loja"));
        ASSERT_TRUE(QFile::rename(padrao(), loja()));
        ConfigIni cfg = ConfigIni::read(arquivo("config.ini"));
        cfg.sPath = loja();
        cfg.write(arquivo("config.ini"));
        setPastaTerminal(demo.pasta);
    }
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    QString arquivo(const QString& nome) const { return demo.pasta + "/" + nome; }
    QString loja() const { return pasta.path() + "/loja/LOJA.GDB"; }
    QString padrao() const { return arquivo("Dados/DADOS.GDB"); }

    static QByteArray conteudo(const QString& caminho)
    {
        QFile f(caminho);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Reachable by the user the programs run as, wherever the checkout is.
    test::PastaOutroUsuario pasta{"pdv-ilegivel-XXXXXX"};
    test::ScriptedOperator op;
    demo::DemoResultado demo;
};

TEST_F(ArquivoIlegivelTest, EverySettingsFileThatCannotBeReadStopsTheStartNamingIt)
{
    // A folder in the file's place cannot be read, not even by root.
    for (const char* nome : {"config.ini", "ArqVerifica.ini", "cupom.ini"}) {
        SCOPED_TRACE(nome);
        const QString caminho = arquivo(nome);
        const QByteArray antes = conteudo(caminho);
        ASSERT_TRUE(QFile::rename(caminho, caminho + ".bak"));
        ASSERT_TRUE(QDir().mkpath(caminho));

        Sistema sistema;
        try {
            sistema.criaModulos();
            ADD_FAILURE() << "started without its settings";
        } catch (const IniFileError& e) {
            const QString inicio = "Não foi possível ler o arquivo " + caminho + ": ";
            EXPECT_TRUE(e.message().startsWith(inicio)) << e.message().toStdString();
            EXPECT_GT(e.message().size(), inicio.size()) << "the reason is missing";
        }
        EXPECT_FALSE(QFile::exists(padrao())) << "the default database was created";

        ASSERT_TRUE(QDir(caminho).removeRecursively());
        ASSERT_TRUE(QFile::rename(caminho + ".bak", caminho));
        EXPECT_EQ(conteudo(caminho), antes);
    }

    // With its files readable again the terminal starts on the shop's database.
    Sistema sistema;
    sistema.criaModulos();
    EXPECT_EQ(QFileInfo(db::conexaoPadrao().params().database).canonicalFilePath(),
              QFileInfo(loja()).canonicalFilePath());
}

// The programs as a shop runs them: config.ini of another user, mode 0600.
// As root the programs run as nobody on a folder that nobody owns, the file
// staying root's; as anyone else the file loses every permission.
TEST_F(ArquivoIlegivelTest, ProgramsRefuseAConfigIniOfAnotherUser)
{
    const QString config = arquivo("config.ini");
    const QByteArray antes = conteudo(config);
    QStringList prefixo;
    if (::geteuid() == 0) {
        if (const QString parada = pasta.inalcancavel(); !parada.isEmpty()) {
            GTEST_SKIP() << "the user nobody cannot pass through " << parada.toStdString()
                         << " (TMPDIR private to its owner)";
        }
        ASSERT_TRUE(QFile::setPermissions(pasta.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                            | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                            | QFileDevice::ExeOther));
        ASSERT_EQ(::chown(QFile::encodeName(demo.pasta).constData(), 65534, 65534), 0);
        ASSERT_TRUE(QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        prefixo = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    } else {
        ASSERT_TRUE(QFile::setPermissions(config, QFileDevice::Permissions()));
    }

    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("PDV_MENSAGENS_CONSOLE", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("PDV_TERMINAL_DIR");
    const struct {
        const char* programa;
        QStringList argumentos;
    } casos[] = {
        {"pdv", {"--terminal", demo.pasta, "--medir-inicio"}},
        {"pdvctl", {"version", "--terminal", demo.pasta}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.programa);
        const QString programa = QStringLiteral(PDV_BUILD_DIR "/") + c.programa;
        ASSERT_TRUE(QFileInfo::exists(programa)) << "build the pdv and pdvctl targets first";
        QProcess p;
        p.setProcessEnvironment(env);
        if (prefixo.isEmpty()) {
            p.start(programa, c.argumentos);
        } else {
            p.start("setpriv", prefixo + QStringList{programa} + c.argumentos);
        }
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_NE(p.exitCode(), 0);
        // The file and, after it, the reason the system gave.
        const QString mensagem = "Erro: Não foi possível ler o arquivo " + config + ": ";
        const qsizetype onde = err.indexOf(mensagem);
        EXPECT_GE(onde, 0) << err.toStdString();
        EXPECT_TRUE(onde >= 0 && !err.mid(onde + mensagem.size()).trimmed().isEmpty()) << err.toStdString();
        EXPECT_FALSE(QString::fromUtf8(p.readAllStandardOutput()).contains("inicio_ate_janela_ms"));
    }
    EXPECT_FALSE(QFile::exists(padrao()));
    QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(conteudo(config), antes);
}

// ---- one program per terminal folder

// Only a live owner of the lock keeps a second copy out; a lock that cannot
// be taken at all names its file and the reason.
TEST(InstanciaUnicaTest, OnlyALiveOwnerIsInUseAnyOtherFailureNamesTheFileAndTheReason)
{
    QTemporaryDir pasta(test::testTempRoot() + "/trava-XXXXXX");
    ASSERT_TRUE(pasta.isValid());
    const QString terminal = pasta.path() + "/terminal";
    ASSERT_TRUE(QDir().mkpath(terminal));

    {
        InstanciaUnica primeiro(terminal);
        ASSERT_NO_THROW(primeiro.adquirir());
        InstanciaUnica segundo(terminal);
        try {
            segundo.adquirir();
            ADD_FAILURE() << "two owners of one terminal folder";
        } catch (const TerminalEmUso& r) {
            EXPECT_EQ(r.texto(), QString::fromLatin1(InstanciaUnica::kMensagem));
        }
    }
    // The owner gone, its file stays behind (a crash leaves it the same way,
    // with the dead owner's number in it) and does not keep anyone out.
    ASSERT_TRUE(QFile::exists(terminal + "/.pdv.lock"));
    {
        QFile f(terminal + "/.pdv.lock");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("999999999\n");
    }
    {
        InstanciaUnica depois(terminal);
        EXPECT_NO_THROW(depois.adquirir());
    }

    // Folders where no lock can be taken, not even by root.
    QFile arquivoComum(pasta.path() + "/arquivo");
    ASSERT_TRUE(arquivoComum.open(QIODevice::WriteOnly));
    arquivoComum.close();
    const QString naoPasta = pasta.path() + "/arquivo";
    const QString inexistente = pasta.path() + "/nao/existe";
    for (const QString& dir : {naoPasta, inexistente}) {
        SCOPED_TRACE(dir.toStdString());
        InstanciaUnica instancia(dir);
        try {
            instancia.adquirir();
            ADD_FAILURE() << "took a lock it cannot have";
        } catch (const TerminalEmUso&) {
            ADD_FAILURE() << "reported in use";
        } catch (const Recusa& r) {
            const QString inicio = "Não foi possível usar o arquivo de trava do terminal " + dir + "/.pdv.lock: ";
            EXPECT_TRUE(r.texto().startsWith(inicio)) << r.texto().toStdString();
            EXPECT_GT(r.texto().trimmed().size(), inicio.size()) << "the reason is missing";
        }
    }
}

// The program on a terminal folder it cannot write: the lock file and the
// reason, never "in use". Root passes every permission, so as root the
// program runs as nobody.
TEST(InstanciaUnicaTest, TheProgramOnAFolderItCannotWriteNamesTheLockFile)
{
    test::PastaOutroUsuario pasta("pdv-trava-XXXXXX");
    ASSERT_TRUE(pasta.isValid());
    const QString terminal = pasta.path() + "/terminal";
    ASSERT_TRUE(QDir().mkpath(terminal));
    ASSERT_TRUE(QFile::setPermissions(terminal, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadOther | QFileDevice::ExeOther));
    QStringList prefixo;
    if (::geteuid() == 0) {
        if (const QString parada = pasta.inalcancavel(); !parada.isEmpty()) {
            GTEST_SKIP() << "the user nobody cannot pass through " << parada.toStdString();
        }
        prefixo = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    const QString programa = QStringLiteral(PDV_BUILD_DIR "/pdv");
    ASSERT_TRUE(QFileInfo::exists(programa)) << "build the pdv target first";
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("PDV_MENSAGENS_CONSOLE", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("PDV_TERMINAL_DIR");
    QProcess p;
    p.setProcessEnvironment(env);
    const QStringList argumentos{"--terminal", terminal, "--medir-inicio"};
    if (prefixo.isEmpty()) {
        p.start(programa, argumentos);
    } else {
        p.start("setpriv", prefixo + QStringList{programa} + argumentos);
    }
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_FALSE(err.contains(QString::fromLatin1(InstanciaUnica::kMensagem))) << err.toStdString();
    const QString mensagem = "Não foi possível usar o arquivo de trava do terminal " + terminal + "/.pdv.lock: ";
    const qsizetype onde = err.indexOf(mensagem);
    EXPECT_GE(onde, 0) << err.toStdString();
    EXPECT_TRUE(onde >= 0 && !err.mid(onde + mensagem.size()).trimmed().isEmpty()) << err.toStdString();
    EXPECT_FALSE(QFile::exists(terminal + "/.pdv.lock"));
    QFile::setPermissions(terminal, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
