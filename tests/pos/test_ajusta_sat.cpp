// The sale screen's SAT set-up on a real database: the company, settings and
// technical-data rows reach the device module's SAT component, the network
// record is filled from the settings row, and the SAT identity the store
// hands over is what the component is given when a call needs it.

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/FuncoesPAF.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "fiscal/DmAcBr.h"
#include "pos/AjustaSat.h"
#include "sales/DmTramix.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pdv;

namespace {

// Checks that AjustaACBrSAT and ConfiguraRedeSAT copy the company, settings and technical-data
// rows of a scratch database into the SAT component of a TDmAcBr. The fixture writes one row of
// each kind for company 1 and wires the sale module's identity hand-over into the acbr fields.
// Each test then changes settings columns through config() and calls AjustaACBrSAT, plus
// ConfiguraRedeSAT for the network test. It reads back what the component holds, the folders made
// under the terminal folder, and the identity its getters return. SetUp swaps in the terminal
// folder, the default connection and the current company, and TearDown puts the saved ones back.
class AjustaSatTest : public ::testing::Test {
protected:
    // Order matters: the terminal folder and default connection are set before any row is written,
    // and the saved values let TearDown restore them.
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        anterior = pastaTerminal();
        setPastaTerminal(pasta.path());
        db::setConexaoPadrao(&banco.conn());
        idEmpresaAntes = IDEmpresaAtual;
        IDEmpresaAtual = 1;
        dm.PAFECF = std::make_unique<TFuncoesPAF>();
        // The cash register "003" is what the first test expects to become ide_numeroCaixa 3.
        dm.PAFECF->gCaixa = QStringLiteral("003");
        // crt is bound as 0 here; the tests expect emit_cRegTrib 1 from it, and a later test sets
        // crt 2 to get 3.
        c().execute("insert into empresa (id, razao_social, cnpj_cpf, inscricao_rg, insc_munic, crt, crt_issqn, rateio_issqn, "
                    "cod_assin, perfil_pafecf) values (1, 'LOJA', '08.723.218/0001-86', '149626224113', '123123', :crt, 1, 'S', 0, 'N')",
                    {{"crt", 0}});
        c().execute("insert into config (id_empresa, cadastrar_cheques, comissao_integral_seg, comissao_integral_ter, "
                    "comissao_integral_qua, comissao_integral_qui, comissao_integral_sex, comissao_integral_sab, "
                    "comissao_integral_dom, controlar_estcomp, ped_editar_cli, blq_atv, nfe_versaodf, ecfnumserie) "
                    "values (1, 'N', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'N', 'S', 0, 0, '')");
        c().execute("insert into dados_tecnicos (id, cnpj, swh_assinatura) values (1, '16716114000172', :a)",
                    {{"a", QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT")}});
        dm.instalaRegrasEmpresa();
        // Whatever identity the module hands over lands in the acbr fields the component's getters
        // read, so OnGetcodigoDeAtivacao returns the COD_ATV_SAT value set in the settings row.
        dm.entregaIdentidadeSat = [this](const TIdentidadeSat& id) {
            acbr.sCodAtivacao = id.codigoAtivacao;
            acbr.sSwHAssinatura = id.assinaturaSwH;
        };
    }
    void TearDown() override
    {
        // Restored in reverse order of SetUp, so later tests see the company, connection and
        // folder they had before.
        IDEmpresaAtual = idEmpresaAntes;
        db::setConexaoPadrao(nullptr);
        setPastaTerminal(anterior);
    }

    db::Connection& c() { return banco.conn(); }

    // Each column is its own update on company 1's settings row, so a column is changed only when
    // a test names it and the others keep SetUp's values.
    void config(const QVariantMap& colunas)
    {
        for (auto it = colunas.cbegin(); it != colunas.cend(); ++it) {
            // Column names are the test's own constants; the value is bound.
            c().execute(QStringLiteral("update config set %1 = :v where id_empresa = 1").arg(it.key()), {{"v", it.value()}});
        }
    }

    // Made under the test root from a template; SetUp asserts it was created before using its path
    // as the terminal folder.
    QTemporaryDir pasta{test::testTempRoot() + "/ajusta-sat-XXXXXX"};
    QString anterior;
    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    TDmTramix dm;
    TDmAcBr acbr;
    // Holds IDEmpresaAtual from before SetUp so TearDown can put it back.
    int idEmpresaAntes = 0;
};

TEST_F(AjustaSatTest, TheRowsReachTheComponent)
{
    // SAT_VERSAO is given with a comma on purpose; the expectation below shows "0,07" comes back
    // as "0.07".
    config({{"SAT_MODELO", 1},
            {"NOME_DLL_SAT", PDV_SATEMU},
            {"AMBIENTE_SAT", 1},
            {"SAT_PAG_CODIGO", 65001},
            {"SAT_UTF8", "S"},
            {"SAT_VERSAO", "0,07"},
            {"SALVAR_CFES", "S"},
            {"SAT_SEPARAR_MES", "S"},
            {"COD_ATV_SAT", "12345678"}});
    AjustaACBrSAT(dm, acbr);
    const TACBrSAT& sat = acbr.ACBrSAT1;
    EXPECT_EQ(sat.Modelo, TSATModelo::satDinamico_cdecl);
    EXPECT_EQ(sat.NomeDLL, QStringLiteral(PDV_SATEMU));
    // Read from the gCaixa text "003" set in SetUp, not from any settings column.
    EXPECT_EQ(sat.Config.ide_numeroCaixa, 3);
    EXPECT_EQ(sat.Config.ide_tpAmb, TAmbienteSat::Homologacao);
    EXPECT_EQ(sat.Config.ide_CNPJ, QStringLiteral("16716114000172"));
    // The company row stores the CNPJ punctuated; the component gets digits only,
    // "08.723.218/0001-86" giving "08723218000186".
    EXPECT_EQ(sat.Config.emit_CNPJ, QStringLiteral("08723218000186"));
    EXPECT_EQ(sat.Config.emit_IE, QStringLiteral("149626224113"));
    EXPECT_EQ(sat.Config.emit_cRegTrib, 1);
    EXPECT_EQ(sat.Config.emit_cRegTribISSQN, 2);
    EXPECT_EQ(sat.Config.emit_indRatISSQN, QStringLiteral("N"));
    EXPECT_TRUE(sat.Config.EhUTF8);
    EXPECT_EQ(sat.Config.infCFe_versaoDadosEnt, QStringLiteral("0.07"));
    EXPECT_TRUE(sat.ConfigArquivos.SalvarCFe);
    // SalvarEnvio stays false because no settings column turns it on, yet the Envio folder is
    // still created below.
    EXPECT_FALSE(sat.ConfigArquivos.SalvarEnvio);
    EXPECT_TRUE(sat.ConfigArquivos.SepararPorMes);
    // The folders are made under the temporary terminal folder set in SetUp.
    EXPECT_TRUE(QDir(pasta.path() + "/SAT/CFeVenda").exists());
    EXPECT_TRUE(QDir(pasta.path() + "/SAT/CFeCanc").exists());
    EXPECT_TRUE(QDir(pasta.path() + "/SAT/Envio").exists());
    // The identity loaded with the company is what the component asks for.
    EXPECT_EQ(acbr.ACBrSAT1.OnGetcodigoDeAtivacao(), QByteArray("12345678"));
    EXPECT_EQ(acbr.ACBrSAT1.OnGetsignAC(), QByteArray("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT"));
}

// The waits for the library come from the terminal settings, in seconds;
// none set (or nonsense) keeps the component's bounds.
TEST_F(AjustaSatTest, WaitBoundsComeFromTheTerminalSettings)
{
    config({{"SAT_MODELO", 1}});
    struct Caso {
        int resposta, longo, esperaMs, longaMs;
    };
    // Settings are in seconds and bounds in milliseconds: 5 and 60 give 5000 and 60000. Because
    // acbr is reused across cases, the zero case also shows the defaults of 30000 and 300000 are
    // set again rather than case one's values being kept. The last case mixes a negative wait with
    // a valid long one of 1 s.
    for (const Caso& k : {Caso{5, 60, 5000, 60000}, Caso{0, 0, 30000, 300000}, Caso{-3, 1, 30000, 1000}}) {
        dm.PAFECF->gTempoRespostaSAT = k.resposta;
        dm.PAFECF->gTempoLongoSAT = k.longo;
        AjustaACBrSAT(dm, acbr);
        // The streamed setting tells which case failed.
        EXPECT_EQ(acbr.ACBrSAT1.EsperaRespostaMs, k.esperaMs) << k.resposta;
        EXPECT_EQ(acbr.ACBrSAT1.EsperaLongaMs, k.longaMs) << k.longo;
    }
}

TEST_F(AjustaSatTest, ChangedRowsAreReadAgainAtTheNextSetUp)
{
    // A version given with a dot passes through unchanged.
    config({{"SAT_VERSAO", "0.06"}});
    AjustaACBrSAT(dm, acbr);
    EXPECT_EQ(acbr.ACBrSAT1.Config.emit_cRegTrib, 1);
    EXPECT_EQ(acbr.ACBrSAT1.Config.infCFe_versaoDadosEnt, QStringLiteral("0.06"));
    // Rows changed after one set-up must be read again by the next call: crt 2 is expected as
    // emit_cRegTrib 3.
    c().execute("update empresa set crt = 2 where id = 1");
    config({{"SAT_VERSAO", "0.08"}});
    AjustaACBrSAT(dm, acbr);
    EXPECT_EQ(acbr.ACBrSAT1.Config.emit_cRegTrib, 3);
    EXPECT_EQ(acbr.ACBrSAT1.Config.infCFe_versaoDadosEnt, QStringLiteral("0.08"));
}

TEST_F(AjustaSatTest, NetworkRecordFromTheSettingsRow)
{
    config({{"SAT_TIPO_REDE", 0},
            {"SAT_PROTOCOLO_REDE", 2},
            {"IPFIX_IP", "192.168.0.50"},
            {"IPFIX_MASK", "255.255.255.0"},
            {"IPFIX_GATEWAY", "192.168.0.1"},
            {"IPFIX_DNS1", "192.168.0.1"},
            {"SAT_REDE_PROXY", 2}});
    AjustaACBrSAT(dm, acbr);
    // Called after AjustaACBrSAT on the same component, the order the sale screen uses in these
    // tests.
    ConfiguraRedeSAT(dm, acbr);
    const TRedeSat& r = acbr.ACBrSAT1.Rede;
    EXPECT_EQ(r.tipoInter, 0);
    EXPECT_EQ(r.tipoLan, 2);
    EXPECT_EQ(r.lanIP, QStringLiteral("192.168.0.50"));
    EXPECT_EQ(r.lanMask, QStringLiteral("255.255.255.0"));
    EXPECT_EQ(r.lanGW, QStringLiteral("192.168.0.1"));
    EXPECT_EQ(r.lanDNS1, QStringLiteral("192.168.0.1"));
    EXPECT_EQ(r.proxy, 2);
}

} // namespace
