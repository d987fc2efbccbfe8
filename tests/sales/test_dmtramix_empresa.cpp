// Company, terminal and settings records on a real database: the settings
// row following the open company, the copy of every settings column into the
// values other modules read, the reset when a company has no settings, the
// derived flags, the device identity, the accountant's document, the terminal
// synchronisation mark, the last sale and the defaults of new rows.

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/Globals.h"
#include "common/Rotinas.h"
#include "sales/ConfigEmpresa.h"
#include "sales/DmTramixEmpresa.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace pdv;

namespace {

// The columns of config that may not be null, with neutral values.
QVariantMap configMinima(int empresa)
{
    return {{"ID_EMPRESA", empresa},         {"CADASTRAR_CHEQUES", "N"},     {"COMISSAO_INTEGRAL_SEG", "F"},
            {"COMISSAO_INTEGRAL_TER", "F"},  {"COMISSAO_INTEGRAL_QUA", "F"}, {"COMISSAO_INTEGRAL_QUI", "F"},
            {"COMISSAO_INTEGRAL_SEX", "F"},  {"COMISSAO_INTEGRAL_SAB", "F"}, {"COMISSAO_INTEGRAL_DOM", "F"},
            {"CONTROLAR_ESTCOMP", "N"},      {"PED_EDITAR_CLI", "S"},        {"BLQ_ATV", 0},
            {"NFE_VERSAODF", 0},             {"ECFNUMSERIE", ""}};
}

class EmpresaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the default connection at this test's scratch database, so that every data set
        // the module opens reads and writes there and not on another connection.
        db::setConexaoPadrao(&banco.conn());
        // IDEmpresaAtual and gConfigEmpresa are process-wide globals. The id is saved here and put
        // back in TearDown, and the settings are reset on both sides, so no value set by one test
        // reaches the next.
        idEmpresaAntes = IDEmpresaAtual;
        gConfigEmpresa = TConfigEmpresa{};
        // Runs on each new module before any test drives it. Every expectation about loaders,
        // derived values and new-row defaults below is made after this call.
        dm.instalaRegrasEmpresa();
    }
    void TearDown() override
    {
        // Restores the globals before the members are destroyed. The default connection is then
        // cleared, because the scratch database it points to is destroyed right after this
        // fixture.
        gConfigEmpresa = TConfigEmpresa{};
        IDEmpresaAtual = idEmpresaAntes;
        db::setConexaoPadrao(nullptr);
    }

    // A shorthand for running raw SQL on the same connection the module uses. Rows written through
    // it are visible to the module's next open.
    db::Connection& c() { return banco.conn(); }

    void insereEmpresa(int id, const QString& razao)
    {
        // Fills crt, cod_assin and perfil_pafecf with the same values
        // NewCompanyTakesTheNextKeyAndBecomesTheCurrentOne expects on a row the module creates.
        c().execute("insert into empresa (id, razao_social, crt, cod_assin, perfil_pafecf) values (:id, :razao, 0, 0, 'N')",
                    {{"id", id}, {"razao", razao}});
    }

    // Inserts the settings row of `empresa`: the required columns plus `extra`
    // (a column of `extra` wins). Column names are the test's own constants.
    void insereConfig(int empresa, const QVariantMap& extra = {})
    {
        // Starts from the required columns. The loop below copies `extra` over them, so a key
        // present in both ends up with the value from `extra`.
        QVariantMap v = configMinima(empresa);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
            v.insert(it.key(), it.value());
        }
        // Column names cannot be bound as parameters, so they are spliced into the SQL text. Each
        // value gets its own placeholder :p0, :p1 and so on, numbered in the order of the map.
        QStringList nomes, marcas;
        QVariantMap params;
        int i = 0;
        // QVariantMap iterates in key order. For {ID_EMPRESA: 1, BLQ_ATV: 0} this builds "insert
        // into config (BLQ_ATV,ID_EMPRESA) values (:p0,:p1)" with p0 = 0 and p1 = 1.
        for (auto it = v.cbegin(); it != v.cend(); ++it, ++i) {
            nomes << it.key();
            marcas << QStringLiteral(":p%1").arg(i);
            params.insert(QStringLiteral("p%1").arg(i), it.value());
        }
        c().execute(QStringLiteral("insert into config (%1) values (%2)").arg(nomes.join(','), marcas.join(',')), params);
    }

    void atualizaConfig(int empresa, const QString& coluna, const QVariant& valor)
    {
        // The column is spliced into the SQL text and the value is bound. A null QVariant
        // therefore stores SQL null, which FilesAreSavedOnlyForAnExplicitT relies on.
        c().execute(QStringLiteral("update config set %1 = :v where id_empresa = :id").arg(coluna),
                    {{"v", valor}, {"id", empresa}});
    }

    // Opens `empresa` the way start-up does and copies its settings.
    void carrega(int empresa)
    {
        // The order matters. Dados_Empresa positions the company and moves the settings data set
        // to its row, and only then does CarregaDadosEmpresa copy that row into gConfigEmpresa and
        // the module's fields.
        dm.Dados_Empresa(empresa);
        dm.CarregaDadosEmpresa();
    }

    // Members are built in declaration order and destroyed in reverse. The database is therefore
    // created before the module and outlives it, and the module never holds a connection whose
    // database is gone.
    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    TDmTramixEmpresa dm;
    // The value of IDEmpresaAtual at SetUp, written back in TearDown.
    int idEmpresaAntes = 0;
};

// ---------------------------------------------------------------------------
// The settings row follows the open company

TEST_F(EmpresaTest, SwitchingTheOpenCompanySwitchesItsSettingsAtOnce)
{
    // Company 3 gets no config row, so the last part of the test can show the settings data set
    // following to an empty result.
    insereEmpresa(1, "LOJA NORTE");
    insereEmpresa(2, "LOJA SUL");
    insereEmpresa(3, "LOJA SEM CONFIG");
    insereConfig(1, {{"ESTOQUE_NEGATICO", "N"}, {"CLIENTE_PADRAO", 10}});
    insereConfig(2, {{"ESTOQUE_NEGATICO", "S"}, {"CLIENTE_PADRAO", 20}});

    ASSERT_TRUE(dm.Dados_Empresa());
    EXPECT_EQ(dm.CdsEmpresa.recordCount(), 3);

    // Moving the cursor on CdsEmpresa alone is enough for CdsConfig to show the row of the located
    // company. No explicit reload of the settings is made between the locate and the check.
    ASSERT_TRUE(dm.CdsEmpresa.locate("ID", 2));
    ASSERT_TRUE(dm.CdsConfig.isOpen());
    EXPECT_EQ(dm.CdsConfig.integer("ID_EMPRESA"), 2);
    // The globals are checked only after an explicit CarregaDadosEmpresa. The copy into
    // gConfigEmpresa is the step that makes the located company's values visible to other modules.
    dm.CarregaDadosEmpresa();
    EXPECT_EQ(gConfigEmpresa.ESTOQUE_NEGATICO, "S");
    EXPECT_EQ(gConfigEmpresa.CLIENTE_PADRAO, 20);
    EXPECT_EQ(gConfigEmpresa.RAZAO_SOCIAL, "LOJA SUL");

    // Moving back to company 1 must bring back its own row, so the settings row does not stick at
    // the first company located.
    ASSERT_TRUE(dm.CdsEmpresa.locate("ID", 1));
    EXPECT_EQ(dm.CdsConfig.integer("ID_EMPRESA"), 1);
    EXPECT_EQ(dm.CdsConfig.text("ESTOQUE_NEGATICO"), "N");
    dm.CarregaDadosEmpresa();
    EXPECT_EQ(gConfigEmpresa.ESTOQUE_NEGATICO, "N");
    EXPECT_EQ(gConfigEmpresa.CLIENTE_PADRAO, 10);
    EXPECT_EQ(gConfigEmpresa.RAZAO_SOCIAL, "LOJA NORTE");

    // A company without settings: the settings data set follows to nothing.
    ASSERT_TRUE(dm.CdsEmpresa.locate("ID", 3));
    // The data set is still usable but holds no row for company 3, instead of keeping company 1's
    // row.
    EXPECT_TRUE(dm.CdsConfig.isEmpty());

    // Opening one company opens its settings too; an unknown one closes them.
    EXPECT_TRUE(dm.Dados_Empresa(2));
    EXPECT_EQ(dm.CdsConfig.integer("ID_EMPRESA"), 2);
    // An unknown id returns false, and the settings data set is left empty rather than still
    // showing company 2.
    EXPECT_FALSE(dm.Dados_Empresa(99));
    EXPECT_TRUE(dm.CdsConfig.isEmpty());

    EXPECT_TRUE(dm.Dados_Config(1));
    EXPECT_FALSE(dm.Dados_Config(3));
}

// ---------------------------------------------------------------------------
// Every settings column reaches the value named after it

// Fills every column of one settings row with a value of its own (text:
// distinct codes within the column's size; integers 1000 + position; floats
// position + 0.25) and checks each value against the column it must come from.
TEST_F(EmpresaTest, EverySettingsColumnReachesItsValue)
{
    insereEmpresa(1, "LOJA");
    // Opens the whole table only to read its column list in table order. Both the value generator
    // and the range check at the end use that order.
    db::DataSet meta("CONFIG", {"ID_EMPRESA"});
    meta.open("select * from config");
    const db::Columns colunas = meta.columns();

    const QString letras = "0123456789ABCDEGHIJKLMNOPQRSUVWXYZabcdefghijklmnopqrstuvwxyz"; // no "F", no "T"
    // Counts the one-character columns already filled, so that each one gets a different letter
    // from `letras`.
    int umaLetra = 0;
    QVariantMap valores;
    for (size_t i = 0; i < colunas.size(); ++i) {
        const db::Column& col = colunas[i];
        if (col.name == "ID_EMPRESA") {
            continue;
        }
        if (col.isText()) {
            ASSERT_GE(col.charLength, 1);
            if (col.charLength == 1) {
                // Stops the test as soon as there are more one-character columns than letters
                // available, so no letter is reused and no read past the end occurs.
                ASSERT_LT(umaLetra, letras.size());
                valores.insert(col.name, QString(letras[umaLetra++]));
            } else {
                // A two-character base-36 code of the column's position that is unique per
                // position. Position 5 gives "05" and position 40 gives "14", since 40 = 1·36 + 4.
                valores.insert(col.name, QString::number(int(i), 36).rightJustified(2, '0'));
            }
        } else if (col.isInteger()) {
            // For example, the integer column at position 12 gets 1012, so a value read from a
            // neighbouring integer column shows a different number.
            valores.insert(col.name, 1000 + int(i));
        } else {
            // Only text, integer and double columns are expected. A column of any other type stops
            // the test and names the column.
            ASSERT_EQ(col.type, db::SqlType::Double) << col.name.toStdString();
            // The float column at position 12 gets 12.25. The fraction keeps the value from
            // matching any integer column's value when compared as text.
            valores.insert(col.name, double(i) + 0.25);
        }
    }
    insereConfig(1, valores);

    TIdentidadeSat sat;
    dm.entregaIdentidadeSat = [&sat](const TIdentidadeSat& id) { sat = id; };
    carrega(1);

    using Ler = std::function<QVariant(const TDmTramixEmpresa&)>;
    const auto& g = gConfigEmpresa;
    const std::vector<std::pair<QString, Ler>> mapa = {
        // values the sale rules read
        {"TIPO_EMPRESA", [&](auto&) { return QVariant(g.TIPO_EMPRESA); }},
        {"INDICE_TIJOLO", [&](auto&) { return QVariant(g.INDICE_TIJOLO); }},
        {"INDICE_ISOPOR", [&](auto&) { return QVariant(g.INDICE_ISOPOR); }},
        {"INDICE_OUTROS", [&](auto&) { return QVariant(g.INDICE_OUTROS); }},
        {"GRUPO_PADRAO", [&](auto&) { return QVariant(g.GRUPO_PADRAO); }},
        {"TIPO_COMISSAO", [&](auto&) { return QVariant(g.TIPO_COMISSAO); }},
        {"MARGEM_LUCRO", [&](auto&) { return QVariant(g.MARGEM_LUCRO.toDouble()); }},
        {"TIPO_CALC_PERC", [&](auto&) { return QVariant(g.TIPO_CALC_PERC); }},
        {"PED_EDITAR_CLI", [&](auto&) { return QVariant(g.PED_EDITAR_CLI); }},
        {"ESTOQUE_NEGATICO", [&](auto&) { return QVariant(g.ESTOQUE_NEGATICO); }},
        {"CONF_LANC_CAIXA", [&](auto&) { return QVariant(g.CONF_LANC_CAIXA); }},
        {"PERMITIRVALORNEGATIVO", [&](auto&) { return QVariant(g.PERMITIRVALORNEGATIVO); }},
        {"NUMPED_SEQ", [&](auto&) { return QVariant(g.NUMPED_SEQ); }},
        {"ATUALIZAR_PRECO", [&](auto&) { return QVariant(g.ATUALIZAR_PRECO); }},
        {"CONTROLAR_ESTCOMP", [&](auto&) { return QVariant(g.CONTROLAR_ESTCOMP); }},
        {"DIAS_AGENDA", [&](auto&) { return QVariant(g.DIAS_AGENDA); }},
        {"MODELO_PEDIDO", [&](auto&) { return QVariant(g.MODELO_PEDIDO); }},
        {"COD_RECEITA", [&](auto&) { return QVariant(g.COD_RECEITA); }},
        {"VERIFICA_GTIN", [&](auto&) { return QVariant(g.VERIFICA_GTIN); }},
        {"GERAR_GTIN", [&](auto&) { return QVariant(g.GERAR_GTIN); }},
        {"CLIENTE_PADRAO", [&](auto&) { return QVariant(g.CLIENTE_PADRAO); }},
        {"VENDEDOR_PADRAO", [&](auto&) { return QVariant(g.VENDEDOR_PADRAO); }},
        {"CLASSIFICA_PADRAO", [&](auto&) { return QVariant(g.CLASSIFICA_PADRAO); }},
        {"FORMAPAG_PADRAO", [&](auto&) { return QVariant(g.FORMAPAG_PADRAO); }},
        {"CLASSIFICA_NFCE", [&](auto&) { return QVariant(g.CLASSIFICA_NFCE); }},
        {"TIPODOC_PADRAO", [&](auto&) { return QVariant(g.TIPODOC_PADRAO); }},
        // fields of the module
        {"GERENCIAL_NFCE", [](auto& d) { return QVariant(d.sGerencal_NFCe); }},
        {"ABRE_POSTO_AUTO", [](auto& d) { return QVariant(d.sPostoAutomatico); }},
        {"DESC_MAXIMO", [](auto& d) { return QVariant(d.sDescMaximo.toDouble()); }},
        {"ID_CLASS_COMPRA", [](auto& d) { return QVariant(d.sIDClassCompra); }},
        {"ID_FP_COMPRA", [](auto& d) { return QVariant(d.sIDFPCompra); }},
        {"ALIQ_ISS", [](auto& d) { return QVariant(d.sAliqISS.toDouble()); }},
        {"NFSE_SENHA", [](auto& d) { return QVariant(d.sNFSeSenha); }},
        {"NFSE_FRASE", [](auto& d) { return QVariant(d.sNFSeFrase); }},
        {"NFE_FORMA_EMISS", [](auto& d) { return QVariant(d.sFormas); }},
        {"NFE_VERSAODF", [](auto& d) { return QVariant(d.sVersaoDF); }},
        {"NFE_PATH_LOGOMARCA", [](auto& d) { return QVariant(d.sLogoMarca); }},
        {"NFE_PATH_ARQUIVO", [](auto& d) { return QVariant(d.sPathArq); }},
        {"NFE_PATH_CERTF", [](auto& d) { return QVariant(d.sCertificado); }},
        {"NFE_SENHA_CERTF", [](auto& d) { return QVariant(d.sSenha); }},
        {"NFE_SERIE_CERTF", [](auto& d) { return QVariant(d.sSerial); }},
        {"NFE_WS_UF", [](auto& d) { return QVariant(d.sUFWS); }},
        {"NFE_WS_UF_AUX", [](auto& d) { return QVariant(d.sUFWSAux); }},
        {"NFE_WS_AMBIENTE", [](auto& d) { return QVariant(d.sAmbiente); }},
        {"NFE_WS_HOST", [](auto& d) { return QVariant(d.sHost); }},
        {"NFE_WS_PORTA", [](auto& d) { return QVariant(d.sPorta); }},
        {"NFE_WS_USUARIO", [](auto& d) { return QVariant(d.sUsuario); }},
        {"NFE_WS_SENHA", [](auto& d) { return QVariant(d.sSenhaWS); }},
        {"NFE_EMAIL_HOST", [](auto& d) { return QVariant(d.sSMPTHost); }},
        {"NFE_EMAIL_PORTA", [](auto& d) { return QVariant(d.sSMTPPort); }},
        {"NFE_EMAIL_USUARIO", [](auto& d) { return QVariant(d.sSMTPUsu); }},
        {"NFE_EMAIL_SENHA", [](auto& d) { return QVariant(d.sSMTPPass); }},
        {"NFE_TOKEN", [](auto& d) { return QVariant(d.sToken); }},
        {"NFE_IDTOKEN", [](auto& d) { return QVariant(d.sIDToken); }},
        {"NFE_USAR_AUX_NFCE", [](auto& d) { return QVariant(d.sUsarWSAux); }},
        {"NFE_DANFE_PREVIEW", [](auto& d) { return QVariant(d.sVisualizaDanfe); }},
        {"PREVIEW_NFE", [](auto& d) { return QVariant(d.sPreviewNFe); }},
        {"EXIBIR_MSG_WS", [](auto& d) { return QVariant(d.sExibeMsgWS); }},
        {"GRADE_PRODUTOS", [](auto& d) { return QVariant(d.sGradeProdutos); }},
        {"CLONAR_PRODUTO", [](auto& d) { return QVariant(d.sClonarProdutos); }},
        // SAT and IPFIX
        {"PATH_ARQ_LOG_SAT", [](auto& d) { return QVariant(d.sPATH_ARQ_LOG_SAT); }},
        {"NOME_DLL_SAT", [](auto& d) { return QVariant(d.sNOME_DLL_SAT); }},
        {"COD_ATV_SAT", [](auto& d) { return QVariant(d.sCOD_ATV_SAT); }},
        {"COD_UF_SAT", [](auto& d) { return QVariant(d.sCOD_UF_SAT); }},
        {"AMBIENTE_SAT", [](auto& d) { return QVariant(d.sAMBIENTE_SAT); }},
        {"SALVAR_CFES", [](auto& d) { return QVariant(d.sSALVAR_CFES); }},
        {"SALVAR_CEF_CANC", [](auto& d) { return QVariant(d.sSALVAR_CEF_CANC); }},
        {"SALVAR_ENVIO_SAT", [](auto& d) { return QVariant(d.sSALVAR_ENVIO_SAT); }},
        {"SAT_UTF8", [](auto& d) { return QVariant(d.sSAT_UTF8); }},
        {"SAT_FORMAT_XML", [](auto& d) { return QVariant(d.sSAT_FORMAT_XML); }},
        {"SAT_PAG_CODIGO", [](auto& d) { return QVariant(d.sSAT_PAG_CODIGO); }},
        {"SAT_VERSAO", [](auto& d) { return QVariant(d.sSAT_VERSAO); }},
        {"SAT_SEPARAR_CNPJ", [](auto& d) { return QVariant(d.sSAT_SEPARAR_CNPJ); }},
        {"SAT_SEPARAR_MES", [](auto& d) { return QVariant(d.sSAT_SEPARAR_MES); }},
        {"SAT_TIPO_REDE", [](auto& d) { return QVariant(d.sSAT_TIPO_REDE); }},
        {"SAT_PROTOCOLO_REDE", [](auto& d) { return QVariant(d.sSAT_PROTOCOLO_REDE); }},
        {"SAT_WIFI_SSID", [](auto& d) { return QVariant(d.sSAT_WIFI_SSID); }},
        {"SAT_WIFI_SEG", [](auto& d) { return QVariant(d.sSAT_WIFI_SEG); }},
        {"SAT_WIFI_SENHA", [](auto& d) { return QVariant(d.sSAT_WIFI_SENHA); }},
        {"SAT_PPPOE_USER", [](auto& d) { return QVariant(d.sSAT_PPPoE_USER); }},
        {"SAT_PPPOE_LOGIN", [](auto& d) { return QVariant(d.sSAT_PPPoE_LOGIN); }},
        {"SAT_REDE_PROXY", [](auto& d) { return QVariant(d.sSAT_REDE_PROXY); }},
        {"SAT_REDE_IP", [](auto& d) { return QVariant(d.sSAT_REDE_IP); }},
        {"SAT_REDE_PORTA", [](auto& d) { return QVariant(d.sSAT_REDE_PORTA); }},
        {"SAT_REDE_USER", [](auto& d) { return QVariant(d.sSAT_REDE_USER); }},
        {"SAT_REDE_LOGIN", [](auto& d) { return QVariant(d.sSAT_REDE_LOGIN); }},
        {"SAT_IMP_LARGURA", [](auto& d) { return QVariant(d.sSAT_IMP_LARGURA); }},
        {"SAT_IMP_TOPO", [](auto& d) { return QVariant(d.sSAT_IMP_TOPO); }},
        {"SAT_IMP_FUNDO", [](auto& d) { return QVariant(d.sSAT_IMP_FUNDO); }},
        {"SAT_IMP_ESQUERDA", [](auto& d) { return QVariant(d.sSAT_IMP_ESQUERDA); }},
        {"SAT_IMP_DIREITA", [](auto& d) { return QVariant(d.sSAT_IMP_DIREITA); }},
        {"SAT_IMP_PREVIEW", [](auto& d) { return QVariant(d.sSAT_IMP_PREVIEW); }},
        {"SAT_IMP_NOME", [](auto& d) { return QVariant(d.sSAT_IMP_NOME); }},
        {"IPFIX_IP", [](auto& d) { return QVariant(d.sIPFIX_IP); }},
        {"IPFIX_MASK", [](auto& d) { return QVariant(d.sIPFIX_MASK); }},
        {"IPFIX_GATEWAY", [](auto& d) { return QVariant(d.sIPFIX_GATEWAY); }},
        {"IPFIX_DNS1", [](auto& d) { return QVariant(d.sIPFIX_DNS1); }},
        {"IPFIX_DNS2", [](auto& d) { return QVariant(d.sIPFIX_DNS2); }},
        {"SAT_MODELO", [](auto& d) { return QVariant(d.sSAT_MODELO); }},
        {"SAT_IMPRESSORA", [](auto& d) { return QVariant(d.sSAT_IMPRESSORA); }},
        {"SAT_POS_MODELO", [](auto& d) { return QVariant(d.sSAT_POS_MODELO); }},
        {"SAT_POS_PAGCODIGO", [](auto& d) { return QVariant(d.sSAT_POS_PAGCODIGO); }},
        {"SAT_POS_PORTA", [](auto& d) { return QVariant(d.sSAT_POS_PORTA); }},
        {"SAT_POS_COLUNAS", [](auto& d) { return QVariant(d.sSAT_POS_COLUNAS); }},
        {"SAT_POS_LINHAS", [](auto& d) { return QVariant(d.sSAT_POS_LINHAS); }},
        {"SAT_POS_ESPACO", [](auto& d) { return QVariant(d.sSAT_POS_ESPACO); }},
        {"SAT_QRCODE", [](auto& d) { return QVariant(d.sSAT_QRCODE); }},
        {"SAT_IMPUMALINHA", [](auto& d) { return QVariant(d.sSAT_IMPUMALINHA); }},
        {"SAT_EXT_RESUMIDO", [](auto& d) { return QVariant(d.sSAT_EXT_RESUMIDO); }},
        // external report server
        {"SCPATH_DB", [](auto& d) { return QVariant(d.spath_db); }},
        {"SCUSUARIO", [](auto& d) { return QVariant(d.susuario); }},
        {"SCPASSWORD", [](auto& d) { return QVariant(d.spassword); }},
        {"SCIP_SRV", [](auto& d) { return QVariant(d.sip_srv); }},
        {"SCPATH_REL", [](auto& d) { return QVariant(d.spath_rel); }},
        {"SCPORTA", [](auto& d) { return QVariant(d.sporta); }},
        {"SCVERSAO_FB", [](auto& d) { return QVariant(d.sversao_fb); }},
        {"SCPATH_SRV", [](auto& d) { return QVariant(d.spath_srv); }},
        // bank payment forms
        {"PATH_REMESSA", [](auto& d) { return QVariant(d.sPATH_REMESSA); }},
        {"PATH_RETORNO", [](auto& d) { return QVariant(d.sPATH_RETORNO); }},
        {"PATH_LOGOTIPO", [](auto& d) { return QVariant(d.sPATH_LOGOTIPO); }},
        {"PATH_GERARPDF", [](auto& d) { return QVariant(d.sPATH_GERARPDF); }},
        {"MENSAGEM", [](auto& d) { return QVariant(d.sMENSAGEM); }},
        {"DIAS_PROTESTO", [](auto& d) { return QVariant(d.sDIAS_PROTESTO); }},
        {"ESPECIE", [](auto& d) { return QVariant(d.sESPECIE); }},
        {"MOEDA", [](auto& d) { return QVariant(d.sMOEDA); }},
        {"ACEITE", [](auto& d) { return QVariant(d.sACEITE); }},
        {"CARTEIRA", [](auto& d) { return QVariant(d.sCARTEIRA); }},
        {"LOCAL_PAGTO", [](auto& d) { return QVariant(d.sLOCAL_PAGTO); }},
        {"INSTRUCAO_1", [](auto& d) { return QVariant(d.sINSTRUCAO_1); }},
        {"INSTRUCAO_2", [](auto& d) { return QVariant(d.sINSTRUCAO_2); }},
        {"CONT_REMESSA", [](auto& d) { return QVariant(d.sCONT_REMESSA); }},
    };

    // Collects every column checked through the map. The range check below uses it to find columns
    // that the map leaves out.
    QStringList conferidas;
    for (const auto& [coluna, ler] : mapa) {
        // Guards the map itself: a column name missing from the table is reported as such and is
        // not passed off as a wrong value.
        ASSERT_TRUE(valores.contains(coluna)) << "no such settings column " << coluna.toStdString();
        // Both sides are compared as text, so an int field against an int value, or a double
        // against a double, compares by its printed form. For example 1012 matches 1012 and 30.25
        // matches 30.25.
        EXPECT_EQ(ler(dm).toString(), valores.value(coluna).toString()) << coluna.toStdString();
        conferidas << coluna;
    }
    EXPECT_EQ(gConfigEmpresa.RAZAO_SOCIAL, "LOJA");
    // Besides the field copy, the activation code also reaches the device module through
    // entregaIdentidadeSat.
    EXPECT_EQ(sat.codigoAtivacao, valores.value("COD_ATV_SAT").toString());

    // Every column from the SAT unit to the bank payment forms is copied.
    int inicio = -1, fim = -1;
    // Finds the positions of the first SAT column and of the last bank column in table order.
    // Every column between them must appear in the map, even one added to the table later.
    for (size_t i = 0; i < colunas.size(); ++i) {
        if (colunas[i].name == "PATH_ARQ_LOG_SAT") inicio = int(i);
        if (colunas[i].name == "CONT_REMESSA") fim = int(i);
    }
    ASSERT_GE(inicio, 0);
    ASSERT_GT(fim, inicio);
    // The range is inclusive of both ends. Columns outside it are checked only if they appear in
    // the map.
    for (int i = inicio; i <= fim; ++i) {
        EXPECT_TRUE(conferidas.contains(colunas[size_t(i)].name)) << colunas[size_t(i)].name.toStdString();
    }

    // The secrets travel only into the fields: nothing is shown.
    EXPECT_TRUE(op.log.empty());
}

// ---------------------------------------------------------------------------
// Derived values

TEST_F(EmpresaTest, FilesAreSavedOnlyForAnExplicitT)
{
    insereEmpresa(1, "LOJA");
    insereConfig(1);
    // Only the uppercase "T" counts. "S", the empty string, SQL null, "F" and the lowercase "t"
    // must all give false.
    const std::vector<std::pair<QVariant, bool>> casos = {
        {"T", true}, {"S", false}, {"", false}, {QVariant(), false}, {"F", false}, {"t", false},
    };
    for (const auto& [valor, esperado] : casos) {
        // Each case rewrites the column and reloads the company, so each result depends only on
        // that case's value and not on the one before.
        atualizaConfig(1, "NFE_SALVAR_ARQ", valor);
        carrega(1);
        EXPECT_EQ(dm.sSalvaArq, esperado) << "NFE_SALVAR_ARQ = '" << valor.toString().toStdString()
                                          << (valor.isValid() ? "'" : "' (null)");
    }
}

// Three rows whose "F" days follow the bits of the weekday's position: each
// day gets a pattern of its own, so a flag read from another day's column
// shows up.
TEST_F(EmpresaTest, FullCommissionIsOffOnlyOnDaysMarkedF)
{
    insereEmpresa(1, "LOJA");
    insereConfig(1);
    // The order of the days matches the order of the `lidos` array built below. The check relies
    // on the two lists staying in step.
    const QStringList dias = {"SEG", "TER", "QUA", "QUI", "SEX", "SAB", "DOM"};
    // The non-"F" letter changes from row to row: "T", then "S", then "N". A flag that were true
    // for only one particular letter would fail on another row.
    const QStringList outrasLetras = {"T", "S", "N"};
    for (int bit = 0; bit < 3; ++bit) {
        for (int d = 0; d < dias.size(); ++d) {
            // The day's 3-bit code is d + 1, which runs from 1 to 7, so each day has its own
            // non-zero pattern. For example, with bit 0 SEG (1), QUA (3), SEX (5) and DOM (7) get
            // "F", and with bit 2 QUI, SEX, SAB and DOM do. Any two days differ in at least one
            // row.
            const bool marcaF = (((d + 1) >> bit) & 1) != 0;
            atualizaConfig(1, "COMISSAO_INTEGRAL_" + dias[d], marcaF ? "F" : outrasLetras[bit]);
        }
        carrega(1);
        const auto& g = gConfigEmpresa;
        const bool lidos[] = {g.COMISSAO_INTEGRAL_SEG, g.COMISSAO_INTEGRAL_TER, g.COMISSAO_INTEGRAL_QUA,
                              g.COMISSAO_INTEGRAL_QUI, g.COMISSAO_INTEGRAL_SEX, g.COMISSAO_INTEGRAL_SAB,
                              g.COMISSAO_INTEGRAL_DOM};
        for (int d = 0; d < dias.size(); ++d) {
            const bool marcaF = (((d + 1) >> bit) & 1) != 0;
            // A day's flag is false exactly when its own column holds "F". Every other letter
            // gives true.
            EXPECT_EQ(lidos[d], !marcaF) << dias[d].toStdString() << " pattern " << bit;
        }
    }
}

// ---------------------------------------------------------------------------
// A company without a settings row

TEST_F(EmpresaTest, MissingSettingsRowResetsEveryValue)
{
    insereEmpresa(1, "LOJA COMPLETA");
    insereEmpresa(2, "LOJA SEM CONFIG");
    insereConfig(1, {{"ESTOQUE_NEGATICO", "N"},
                     {"PERMITIRVALORNEGATIVO", "N"},
                     {"ATUALIZAR_PRECO", "S"},
                     {"TIPO_CALC_PERC", 1},
                     {"CLIENTE_PADRAO", 5},
                     {"MARGEM_LUCRO", 30.5},
                     {"NFE_FORMA_EMISS", 9},
                     {"NFE_SALVAR_ARQ", "T"},
                     {"NFE_SENHA_CERTF", "segredo"},
                     {"DESC_MAXIMO", 12.5},
                     {"NOME_DLL_SAT", "libsat.so"},
                     {"COD_ATV_SAT", "123456789"},
                     {"SCPATH_SRV", "/srv/rel"},
                     {"CONT_REMESSA", 17}});
    TIdentidadeSat sat;
    dm.entregaIdentidadeSat = [&sat](const TIdentidadeSat& id) { sat = id; };

    // Loading the complete company first puts non-empty values in place, so the checks after
    // loading company 2 prove a reset rather than untouched defaults.
    carrega(1);
    ASSERT_EQ(gConfigEmpresa.ESTOQUE_NEGATICO, "N"); // the values were there
    ASSERT_EQ(dm.sFormas, 9);
    ASSERT_EQ(sat.codigoAtivacao, "123456789");

    // Company 2 exists but has no settings row. The company's name is still copied, and each
    // settings value goes back to empty, zero, an empty Percentual or false.
    carrega(2);
    const auto& g = gConfigEmpresa;
    EXPECT_EQ(g.RAZAO_SOCIAL, "LOJA SEM CONFIG"); // from the company row itself
    EXPECT_TRUE(g.ESTOQUE_NEGATICO.isEmpty());
    EXPECT_TRUE(g.PERMITIRVALORNEGATIVO.isEmpty());
    EXPECT_TRUE(g.ATUALIZAR_PRECO.isEmpty());
    EXPECT_EQ(g.TIPO_CALC_PERC, 0);
    EXPECT_EQ(g.CLIENTE_PADRAO, 0);
    EXPECT_EQ(g.MARGEM_LUCRO, Percentual());
    EXPECT_EQ(dm.sFormas, 0);
    EXPECT_FALSE(dm.sSalvaArq);
    EXPECT_TRUE(dm.sSenha.isEmpty());
    EXPECT_EQ(dm.sDescMaximo, Percentual());
    EXPECT_TRUE(dm.sNOME_DLL_SAT.isEmpty());
    EXPECT_TRUE(dm.sCOD_ATV_SAT.isEmpty());
    EXPECT_TRUE(dm.spath_srv.isEmpty());
    EXPECT_EQ(dm.sCONT_REMESSA, 0);
    // The callback is still called for a company without settings and hands over an empty
    // activation code, so the device module does not keep the previous code.
    EXPECT_TRUE(sat.codigoAtivacao.isEmpty());
    // No column says "F", so no day loses its full commission.
    EXPECT_TRUE(g.COMISSAO_INTEGRAL_SEG && g.COMISSAO_INTEGRAL_DOM);

    // No company open at all: nothing survives, not even the name.
    carrega(1);
    // An unknown id leaves no company row either, so even RAZAO_SOCIAL, which company 2 kept,
    // comes back empty. Loading company 1 first gives it a value to lose.
    carrega(99);
    EXPECT_TRUE(g.RAZAO_SOCIAL.isEmpty());
    EXPECT_TRUE(g.ESTOQUE_NEGATICO.isEmpty());
    EXPECT_EQ(dm.sFormas, 0);
}

// ---------------------------------------------------------------------------
// Device identity and accountant

TEST_F(EmpresaTest, DeviceModuleReceivesTheSatIdentity)
{
    insereEmpresa(1, "LOJA");
    insereConfig(1, {{"COD_ATV_SAT", "sat-ativacao-1"}});
    // A 302-character value is stored so the test can see the signature come back whole and
    // unchanged.
    const QString assinatura = QString("A").repeated(300) + "==";
    c().execute("insert into dados_tecnicos (id, swh_assinatura) values (1, :a)", {{"a", assinatura}});

    // Without a device module the settings are still copied.
    carrega(1);
    EXPECT_EQ(dm.sCOD_ATV_SAT, "sat-ativacao-1");

    TIdentidadeSat sat;
    dm.entregaIdentidadeSat = [&sat](const TIdentidadeSat& id) { sat = id; };
    carrega(1);
    EXPECT_EQ(sat.codigoAtivacao, "sat-ativacao-1");
    EXPECT_EQ(sat.assinaturaSwH, assinatura);

    // Without the technical-data row the signature is empty.
    c().execute("delete from dados_tecnicos");
    carrega(1);
    EXPECT_EQ(sat.codigoAtivacao, "sat-ativacao-1");
    EXPECT_TRUE(sat.assinaturaSwH.isEmpty());
}

TEST_F(EmpresaTest, AccountantDocumentIsTheCnpjOrElseTheCpf)
{
    insereEmpresa(1, "LOJA");
    insereConfig(1);
    struct Caso {
        QVariant cnpj;
        QVariant cpf;
        QString esperado;
    };
    // A non-blank CNPJ wins. An empty, null or blanks-only CNPJ falls back to the CPF. When both
    // are null the result is the empty string.
    const std::vector<Caso> casos = {
        {"12.345.678/0001-90", "111.222.333-44", "12.345.678/0001-90"},
        {"", "111.222.333-44", "111.222.333-44"},
        {QVariant(), "111.222.333-44", "111.222.333-44"},
        {"   ", "555.666.777-88", "555.666.777-88"},
        {QVariant(), QVariant(), ""},
    };
    for (const auto& caso : casos) {
        // The rows are cleared each time because every case reuses id 1.
        c().execute("delete from contador");
        c().execute("insert into contador (id, cnpj, cpf_contador) values (1, :cnpj, :cpf)",
                    {{"cnpj", caso.cnpj}, {"cpf", caso.cpf}});
        carrega(1);
        EXPECT_EQ(dm.sCNPJContador, caso.esperado)
            << "CNPJ '" << caso.cnpj.toString().toStdString() << "' CPF '" << caso.cpf.toString().toStdString() << "'";
    }

    // Without an accountant a previous company's document does not linger.
    c().execute("delete from contador");
    c().execute("insert into contador (id, cnpj) values (1, '12.345.678/0001-90')");
    carrega(1);
    ASSERT_FALSE(dm.sCNPJContador.isEmpty());
    c().execute("delete from contador");
    carrega(1);
    EXPECT_TRUE(dm.sCNPJContador.isEmpty());
}

// ---------------------------------------------------------------------------
// Terminals and the last sale

class TerminaisTest : public EmpresaTest {
protected:
    void SetUp() override
    {
        EmpresaTest::SetUp();
        // Three terminals with different marks: 003 is inactive, 002 has a null sync mark, and
        // each belongs to a different company. The tests below cover every row whatever these
        // values are.
        c().execute("insert into dados_pdv (caixa, ativo, sincronizado, idempresa) values ('001', 'T', 'S', 1)");
        c().execute("insert into dados_pdv (caixa, ativo, sincronizado, idempresa) values ('002', 'T', NULL, 2)");
        c().execute("insert into dados_pdv (caixa, ativo, sincronizado, idempresa) values ('003', 'F', 'S', 3)");
    }
    QString sincronizado(const QString& caixa)
    {
        // Reads the mark straight from the table, bypassing the module's data sets. A null mark
        // reads as an empty string.
        return c().scalar("select sincronizado from dados_pdv where caixa = :c", {{"c", caixa}}).toString();
    }
};

TEST_F(TerminaisTest, LoadersOpenEveryTerminalOrOne)
{
    // With no argument every terminal is opened, the inactive 003 included. With a terminal number
    // only that row is opened, and an unknown number returns false.
    EXPECT_TRUE(dm.Dados_PDV());
    EXPECT_EQ(dm.CdsPDV.recordCount(), 3);
    EXPECT_TRUE(dm.Dados_PDV("002"));
    EXPECT_EQ(dm.CdsPDV.recordCount(), 1);
    EXPECT_EQ(dm.CdsPDV.integer("IDEMPRESA"), 2);
    EXPECT_FALSE(dm.Dados_PDV("009"));
    // The auxiliary loader also returns all three terminals.
    EXPECT_TRUE(dm.Dados_PDVaux());
    EXPECT_EQ(dm.CdsPDVaux.recordCount(), 3);
}

TEST_F(TerminaisTest, EveryTerminalOfEveryCompanyIsMarkedNotSynchronised)
{
    ASSERT_TRUE(dm.Dados_PDV("002"));
    // Marks every row, whatever the terminal open in CdsPDV, its company, its active flag or a
    // null mark.
    EXPECT_TRUE(dm.GravaPDVNaoSincronizado());
    for (const char* caixa : {"001", "002", "003"}) {
        EXPECT_EQ(sincronizado(caixa), "N") << caixa;
    }
    EXPECT_TRUE(op.log.empty());
    // The terminal opened before is still the one open, with the new mark.
    ASSERT_EQ(dm.CdsPDV.recordCount(), 1);
    // After saving, the data set still holds 002 and shows the new mark, not a stale 'S' or an
    // empty result.
    EXPECT_EQ(dm.CdsPDV.text("CAIXA"), "002");
    EXPECT_EQ(dm.CdsPDV.text("SINCRONIZADO"), "N");
}

TEST_F(TerminaisTest, AFailedSaveStopsAndIsShown)
{
    // The trigger refuses the update of terminal 003 only, so the save fails partway through the
    // table.
    c().execute("create exception e_pdv_bloqueado 'terminal bloqueado'");
    c().execute("create trigger t_pdv_bloqueado for dados_pdv before update as "
                "begin if (new.caixa = '003') then exception e_pdv_bloqueado; end");
    EXPECT_FALSE(dm.GravaPDVNaoSincronizado());
    // Exactly one error message reaches the operator, and it carries the database's exception
    // text.
    EXPECT_EQ(op.texts("error").size(), 1);
    EXPECT_TRUE(op.texts("error").value(0).contains("terminal bloqueado"));
    // The refused row keeps its old mark.
    EXPECT_EQ(sincronizado("003"), "S");
    // Rows walked before the refused one stay saved.
    EXPECT_EQ(sincronizado("001"), "N");
    EXPECT_EQ(sincronizado("002"), "N");
}

TEST_F(EmpresaTest, LastSaleIsTheHighestIdOfTheWholeDatabase)
{
    // With no orders at all the result is 0.
    EXPECT_EQ(dm.RetornaUltimaVenda(), 0);
    // Ids are inserted out of order, and the highest one, 42, belongs to company 2.
    for (const auto& [id, empresa] : std::vector<std::pair<int, int>>{{7, 1}, {42, 2}, {15, 1}}) {
        c().execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa) "
                    "values (:id, 1, 1, 1, :e)",
                    {{"id", id}, {"e", empresa}});
    }
    // The current company is set to 1, yet the result stays 42: RetornaUltimaVenda does not filter
    // by company.
    IDEmpresaAtual = 1;
    EXPECT_EQ(dm.RetornaUltimaVenda(), 42);
}

// ---------------------------------------------------------------------------
// New rows

TEST_F(EmpresaTest, NewCompanyTakesTheNextKeyAndBecomesTheCurrentOne)
{
    // The generator is set to 4, so appending a company draws 5 as its key.
    c().execute("set generator empresa_id to 4");
    IDEmpresaAtual = 1;
    dm.Dados_Empresa();
    // Appending assigns the new key and also makes it IDEmpresaAtual before the row is saved.
    dm.CdsEmpresa.append();
    EXPECT_EQ(dm.CdsEmpresa.integer("ID"), 5);
    EXPECT_EQ(IDEmpresaAtual, 5);
    dm.CdsEmpresa.setField("RAZAO_SOCIAL", "NOVA LOJA");
    // Only RAZAO_SOCIAL is set by the test. The append itself fills COD_ASSIN, CRT and
    // PERFIL_PAFECF, so the save passes without any error shown.
    ASSERT_TRUE(GravaDados(dm.CdsEmpresa));
    const auto linhas = c().query("select * from empresa where id = 5");
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].integer("COD_ASSIN"), 0);
    EXPECT_EQ(linhas[0].integer("CRT"), 0);
    EXPECT_EQ(linhas[0].text("PERFIL_PAFECF"), "N");
    EXPECT_TRUE(op.log.empty());
}

TEST_F(EmpresaTest, NewSettingsRowBelongsToTheOpenCompanyWithItsDefaults)
{
    insereEmpresa(3, "LOJA TRES");
    ASSERT_TRUE(dm.Dados_Empresa(3));
    ASSERT_TRUE(dm.CdsConfig.isOpen()); // followed the company, with no row yet
    ASSERT_TRUE(dm.CdsConfig.isEmpty());
    // The current company is set to an id other than the open one. The new settings row takes the
    // open company's id, 3, and not 8.
    IDEmpresaAtual = 8; // the open company wins
    dm.CdsConfig.append();
    EXPECT_EQ(dm.CdsConfig.integer("ID_EMPRESA"), 3);
    // The save passes without extra fields because the append fills every column configMinima
    // lists as not null.
    ASSERT_TRUE(GravaDados(dm.CdsConfig)); // every required column has a value
    EXPECT_TRUE(op.log.empty());

    const auto linhas = c().query("select * from config where id_empresa = 3");
    ASSERT_EQ(linhas.size(), 1u);
    const db::Row& r = linhas[0];
    // These are the defaults the append gives a new settings row, compared as text.
    const std::map<QString, QVariant> esperados = {
        {"TIPO_EMPRESA", 0},      {"TIPO_BUSCA_CLIENTE", 0},    {"TIPODOC_PADRAO", 0},
        {"EXIBIR", 0},            {"CADASTRAR_CHEQUES", "N"},   {"TELAVENDAPADRAO", 0},
        {"TIPO_COMISSAO", 0},     {"TIPO_CALC_PERC", 1},        {"ATUALIZAR_PRECO", "S"},
        {"CONTROLAR_ESTCOMP", "N"}, {"PED_EDITAR_CLI", "S"},    {"BLQ_ATV", 0},
        {"NFE_VERSAODF", 0},
    };
    for (const auto& [coluna, valor] : esperados) {
        EXPECT_FALSE(r.isNull(coluna)) << coluna.toStdString();
        EXPECT_EQ(r.value(coluna).toString(), valor.toString()) << coluna.toStdString();
    }
    // New rows start with "F" on every day, so a loaded new row grants full commission on no day.
    for (const char* dia : {"SEG", "TER", "QUA", "QUI", "SEX", "SAB", "DOM"}) {
        EXPECT_EQ(r.text(QStringLiteral("COMISSAO_INTEGRAL_") + dia), "F") << dia;
    }
    // Columns without a default start empty.
    EXPECT_TRUE(r.isNull("ESTOQUE_NEGATICO"));
    EXPECT_TRUE(r.isNull("CLIENTE_PADRAO"));

    // Loaded back, the new row gives no full-commission day and the price
    // update on.
    carrega(3);
    EXPECT_FALSE(gConfigEmpresa.COMISSAO_INTEGRAL_SEG);
    EXPECT_EQ(gConfigEmpresa.ATUALIZAR_PRECO, "S");
    EXPECT_EQ(gConfigEmpresa.TIPO_CALC_PERC, 1);
}

TEST_F(EmpresaTest, NewSettingsRowWithoutAnOpenCompanyBelongsToTheCurrentOne)
{
    // No company is open in this test. The current id 8 has no settings row, so Dados_Config(8)
    // returns false, and the append falls back to IDEmpresaAtual.
    IDEmpresaAtual = 8;
    EXPECT_FALSE(dm.Dados_Config(8));
    dm.CdsConfig.append();
    EXPECT_EQ(dm.CdsConfig.integer("ID_EMPRESA"), 8);
    // Cancelling discards the appended row, so nothing is left pending before the next append.
    dm.CdsConfig.cancel();

    // An open but empty company list counts as none.
    EXPECT_FALSE(dm.Dados_Empresa(77));
    dm.Dados_Config(8);
    dm.CdsConfig.append();
    EXPECT_EQ(dm.CdsConfig.integer("ID_EMPRESA"), 8);
}

TEST_F(EmpresaTest, NewTerminalAndAccountantRows)
{
    dm.Dados_PDV();
    dm.CdsPDV.append();
    dm.CdsPDV.setField("CAIXA", "010");
    EXPECT_EQ(dm.CdsPDV.text("ATIVO"), "T");
    EXPECT_EQ(dm.CdsPDV.text("SINCRONIZADO"), "S");
    ASSERT_TRUE(GravaDados(dm.CdsPDV));
    EXPECT_EQ(c().scalar("select ativo || sincronizado from dados_pdv where caixa = '010'").toString(), "TS");

    dm.Dados_PDVaux();
    // The auxiliary data set gives its new rows the same two defaults. The row is then cancelled
    // and never saved.
    dm.CdsPDVaux.append();
    EXPECT_EQ(dm.CdsPDVaux.text("ATIVO"), "T");
    EXPECT_EQ(dm.CdsPDVaux.text("SINCRONIZADO"), "S");
    dm.CdsPDVaux.cancel();

    // The generator is set to 10, so the new accountant row draws key 11 and saves with no error
    // shown.
    c().execute("set generator contador_id to 10");
    dm.Dados_Contador();
    dm.CdsContador.append();
    EXPECT_EQ(dm.CdsContador.integer("ID"), 11);
    ASSERT_TRUE(GravaDados(dm.CdsContador));
    EXPECT_EQ(c().scalar("select count(*) from contador where id = 11").toInt(), 1);
    EXPECT_TRUE(op.log.empty());
}

} // namespace
