// The deferred start-up on the demo shop: company of the terminal,
// technical data, caption, login, status panels and the two ways out.

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "sales/ConfigEmpresa.h"
#include "shell/DemoTerminal.h"
#include "shell/Login.h"
#include "shell/Principal.h"
#include "shell/Sistema.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pdv;

namespace {

class InicializacaoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo = shell::criaTerminalDemo(pasta.path() + "/terminal");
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

    QTemporaryDir pasta{test::testTempRoot() + "/inicio-XXXXXX"};
    test::ScriptedOperator op;
    shell::DemoResultado demo;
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
    Sistema outro;
    outro.criaModulos();
    shell::Principal segundo{outro};
    segundo.formCreate();
    segundo.mostraLogin = principal.mostraLogin;
    segundo.encerraAplicacao = [this] { ++encerramentos; };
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

} // namespace
