/*
 * Loads and maintains the company, settings, terminal and accountant records of the sales store,
 * and copies the open company's settings row into the process-wide gConfigEmpresa and into this
 * module's own fields. The column-to-member mapping is a set of constant Campo tables grouped by
 * member type. copia walks one table with a reader lambda built over LinhaConfig, which answers
 * empty or 0 when CdsConfig has no row. instalaRegrasEmpresa has to run before rows are appended
 * or the company scrolls, since it installs the new-row defaults and the scroll hook that reopens
 * CdsConfig. CarregaDadosEmpresa resets every value and then refills it, so CdsEmpresa and
 * CdsConfig must already be on the wanted company.
 */
#include "sales/DmTramixEmpresa.h"

#include "common/Globals.h"
#include "common/Rotinas.h"
#include "sales/ConfigEmpresa.h"

#include <array>

namespace pdv {

namespace {

// One settings column copied into one value. The tables below are the whole
// mapping, in the order the values are loaded.
template <typename Dono, typename T>
struct Campo {
    // Column name, read through QLatin1String, so it must be plain ASCII text.
    const char* coluna;
    // Member of Dono that receives the value; each table's element type T must match the member's
    // type, or the table does not compile.
    T Dono::*campo;
};

using M = TDadosConfigModulo;
using G = TConfigEmpresa;

// ---- process-wide values read by the sale rules (RAZAO_SOCIAL comes from
// the company row, the COMISSAO flags are derived: both handled apart)
constexpr auto kInteirosGlobais = std::to_array<Campo<G, int>>({
    {"TIPO_EMPRESA", &G::TIPO_EMPRESA},
    {"GRUPO_PADRAO", &G::GRUPO_PADRAO},
    {"TIPO_COMISSAO", &G::TIPO_COMISSAO},
    {"TIPO_CALC_PERC", &G::TIPO_CALC_PERC},
    {"DIAS_AGENDA", &G::DIAS_AGENDA},
    {"MODELO_PEDIDO", &G::MODELO_PEDIDO},
    {"CLIENTE_PADRAO", &G::CLIENTE_PADRAO},
    {"VENDEDOR_PADRAO", &G::VENDEDOR_PADRAO},
    {"CLASSIFICA_PADRAO", &G::CLASSIFICA_PADRAO},
    {"FORMAPAG_PADRAO", &G::FORMAPAG_PADRAO},
    {"CLASSIFICA_NFCE", &G::CLASSIFICA_NFCE},
    {"TIPODOC_PADRAO", &G::TIPODOC_PADRAO},
});

// Read through LinhaConfig::real, so with no settings row each index is 0.0.
constexpr auto kReaisGlobais = std::to_array<Campo<G, double>>({
    {"INDICE_TIJOLO", &G::INDICE_TIJOLO},
    {"INDICE_ISOPOR", &G::INDICE_ISOPOR},
    {"INDICE_OUTROS", &G::INDICE_OUTROS},
});

// The column is read as a double and converted by the percentual reader in CarregaDadosEmpresa
// through Percentual::fromDouble.
constexpr auto kPercentuaisGlobais = std::to_array<Campo<G, Percentual>>({
    {"MARGEM_LUCRO", &G::MARGEM_LUCRO},
});

// Copied as the column's text with no check of its value; the readers of gConfigEmpresa decide
// what each flag means.
constexpr auto kTextosGlobais = std::to_array<Campo<G, QString>>({
    {"PED_EDITAR_CLI", &G::PED_EDITAR_CLI},
    {"ESTOQUE_NEGATICO", &G::ESTOQUE_NEGATICO},
    {"CONF_LANC_CAIXA", &G::CONF_LANC_CAIXA},
    {"PERMITIRVALORNEGATIVO", &G::PERMITIRVALORNEGATIVO},
    {"NUMPED_SEQ", &G::NUMPED_SEQ},
    {"ATUALIZAR_PRECO", &G::ATUALIZAR_PRECO},
    {"CONTROLAR_ESTCOMP", &G::CONTROLAR_ESTCOMP},
    {"COD_RECEITA", &G::COD_RECEITA},
    {"VERIFICA_GTIN", &G::VERIFICA_GTIN},
    {"GERAR_GTIN", &G::GERAR_GTIN},
});

// novaConfig also uses this table and writes "F" into each column of a new settings row.
// CarregaDadosEmpresa turns each column into true unless it is exactly "F", so an empty column, or
// no row at all, reads as true.
constexpr auto kComissaoIntegral = std::to_array<Campo<G, bool>>({
    {"COMISSAO_INTEGRAL_SEG", &G::COMISSAO_INTEGRAL_SEG},
    {"COMISSAO_INTEGRAL_TER", &G::COMISSAO_INTEGRAL_TER},
    {"COMISSAO_INTEGRAL_QUA", &G::COMISSAO_INTEGRAL_QUA},
    {"COMISSAO_INTEGRAL_QUI", &G::COMISSAO_INTEGRAL_QUI},
    {"COMISSAO_INTEGRAL_SEX", &G::COMISSAO_INTEGRAL_SEX},
    {"COMISSAO_INTEGRAL_SAB", &G::COMISSAO_INTEGRAL_SAB},
    {"COMISSAO_INTEGRAL_DOM", &G::COMISSAO_INTEGRAL_DOM},
});

// ---- fields of the module
constexpr auto kTextosModulo = std::to_array<Campo<M, QString>>({
    {"GERENCIAL_NFCE", &M::sGerencal_NFCe},
    {"ABRE_POSTO_AUTO", &M::sPostoAutomatico},
    {"NFSE_SENHA", &M::sNFSeSenha},
    {"NFSE_FRASE", &M::sNFSeFrase},
    {"NFE_PATH_LOGOMARCA", &M::sLogoMarca},
    {"NFE_PATH_ARQUIVO", &M::sPathArq},
    {"NFE_PATH_CERTF", &M::sCertificado},
    {"NFE_SENHA_CERTF", &M::sSenha},
    {"NFE_SERIE_CERTF", &M::sSerial},
    {"NFE_WS_UF", &M::sUFWS},
    {"NFE_WS_UF_AUX", &M::sUFWSAux},
    {"NFE_WS_HOST", &M::sHost},
    {"NFE_WS_PORTA", &M::sPorta},
    {"NFE_WS_USUARIO", &M::sUsuario},
    {"NFE_WS_SENHA", &M::sSenhaWS},
    {"NFE_EMAIL_HOST", &M::sSMPTHost},
    {"NFE_EMAIL_PORTA", &M::sSMTPPort},
    {"NFE_EMAIL_USUARIO", &M::sSMTPUsu},
    {"NFE_EMAIL_SENHA", &M::sSMTPPass},
    {"NFE_TOKEN", &M::sToken},
    {"NFE_IDTOKEN", &M::sIDToken},
    {"NFE_USAR_AUX_NFCE", &M::sUsarWSAux},
    {"NFE_DANFE_PREVIEW", &M::sVisualizaDanfe},
    {"PREVIEW_NFE", &M::sPreviewNFe},
    {"EXIBIR_MSG_WS", &M::sExibeMsgWS},
    {"GRADE_PRODUTOS", &M::sGradeProdutos},
    {"CLONAR_PRODUTO", &M::sClonarProdutos},
    // SAT and IPFIX
    {"PATH_ARQ_LOG_SAT", &M::sPATH_ARQ_LOG_SAT},
    {"NOME_DLL_SAT", &M::sNOME_DLL_SAT},
    {"COD_ATV_SAT", &M::sCOD_ATV_SAT},
    {"COD_UF_SAT", &M::sCOD_UF_SAT},
    {"SALVAR_CFES", &M::sSALVAR_CFES},
    {"SALVAR_CEF_CANC", &M::sSALVAR_CEF_CANC},
    {"SALVAR_ENVIO_SAT", &M::sSALVAR_ENVIO_SAT},
    {"SAT_UTF8", &M::sSAT_UTF8},
    {"SAT_FORMAT_XML", &M::sSAT_FORMAT_XML},
    {"SAT_VERSAO", &M::sSAT_VERSAO},
    {"SAT_SEPARAR_CNPJ", &M::sSAT_SEPARAR_CNPJ},
    {"SAT_SEPARAR_MES", &M::sSAT_SEPARAR_MES},
    {"SAT_WIFI_SSID", &M::sSAT_WIFI_SSID},
    {"SAT_WIFI_SENHA", &M::sSAT_WIFI_SENHA},
    {"SAT_PPPOE_USER", &M::sSAT_PPPoE_USER},
    {"SAT_PPPOE_LOGIN", &M::sSAT_PPPoE_LOGIN},
    {"SAT_REDE_IP", &M::sSAT_REDE_IP},
    {"SAT_REDE_USER", &M::sSAT_REDE_USER},
    {"SAT_REDE_LOGIN", &M::sSAT_REDE_LOGIN},
    {"SAT_IMP_PREVIEW", &M::sSAT_IMP_PREVIEW},
    {"SAT_IMP_NOME", &M::sSAT_IMP_NOME},
    {"IPFIX_IP", &M::sIPFIX_IP},
    {"IPFIX_MASK", &M::sIPFIX_MASK},
    {"IPFIX_GATEWAY", &M::sIPFIX_GATEWAY},
    {"IPFIX_DNS1", &M::sIPFIX_DNS1},
    {"IPFIX_DNS2", &M::sIPFIX_DNS2},
    {"SAT_POS_PORTA", &M::sSAT_POS_PORTA},
    {"SAT_QRCODE", &M::sSAT_QRCODE},
    {"SAT_IMPUMALINHA", &M::sSAT_IMPUMALINHA},
    {"SAT_EXT_RESUMIDO", &M::sSAT_EXT_RESUMIDO},
    // external report server
    {"SCPATH_DB", &M::spath_db},
    {"SCUSUARIO", &M::susuario},
    {"SCPASSWORD", &M::spassword},
    {"SCIP_SRV", &M::sip_srv},
    {"SCPATH_REL", &M::spath_rel},
    {"SCPORTA", &M::sporta},
    {"SCVERSAO_FB", &M::sversao_fb},
    {"SCPATH_SRV", &M::spath_srv},
    // bank payment forms
    {"PATH_REMESSA", &M::sPATH_REMESSA},
    {"PATH_RETORNO", &M::sPATH_RETORNO},
    {"PATH_LOGOTIPO", &M::sPATH_LOGOTIPO},
    {"PATH_GERARPDF", &M::sPATH_GERARPDF},
    {"MENSAGEM", &M::sMENSAGEM},
    {"ESPECIE", &M::sESPECIE},
    {"MOEDA", &M::sMOEDA},
    {"ACEITE", &M::sACEITE},
    {"CARTEIRA", &M::sCARTEIRA},
    {"LOCAL_PAGTO", &M::sLOCAL_PAGTO},
    {"INSTRUCAO_1", &M::sINSTRUCAO_1},
    {"INSTRUCAO_2", &M::sINSTRUCAO_2},
});

// Integer columns of the module; with no settings row every one is 0.
constexpr auto kInteirosModulo = std::to_array<Campo<M, int>>({
    {"ID_CLASS_COMPRA", &M::sIDClassCompra},
    {"ID_FP_COMPRA", &M::sIDFPCompra},
    {"NFE_FORMA_EMISS", &M::sFormas},
    {"NFE_VERSAODF", &M::sVersaoDF},
    {"NFE_WS_AMBIENTE", &M::sAmbiente},
    {"AMBIENTE_SAT", &M::sAMBIENTE_SAT},
    {"SAT_PAG_CODIGO", &M::sSAT_PAG_CODIGO},
    {"SAT_TIPO_REDE", &M::sSAT_TIPO_REDE},
    {"SAT_PROTOCOLO_REDE", &M::sSAT_PROTOCOLO_REDE},
    {"SAT_WIFI_SEG", &M::sSAT_WIFI_SEG},
    {"SAT_REDE_PROXY", &M::sSAT_REDE_PROXY},
    {"SAT_REDE_PORTA", &M::sSAT_REDE_PORTA},
    {"SAT_IMP_LARGURA", &M::sSAT_IMP_LARGURA},
    {"SAT_IMP_TOPO", &M::sSAT_IMP_TOPO},
    {"SAT_IMP_FUNDO", &M::sSAT_IMP_FUNDO},
    {"SAT_IMP_ESQUERDA", &M::sSAT_IMP_ESQUERDA},
    {"SAT_IMP_DIREITA", &M::sSAT_IMP_DIREITA},
    {"SAT_MODELO", &M::sSAT_MODELO},
    {"SAT_IMPRESSORA", &M::sSAT_IMPRESSORA},
    {"SAT_POS_MODELO", &M::sSAT_POS_MODELO},
    {"SAT_POS_PAGCODIGO", &M::sSAT_POS_PAGCODIGO},
    {"SAT_POS_COLUNAS", &M::sSAT_POS_COLUNAS},
    {"SAT_POS_LINHAS", &M::sSAT_POS_LINHAS},
    {"SAT_POS_ESPACO", &M::sSAT_POS_ESPACO},
    {"DIAS_PROTESTO", &M::sDIAS_PROTESTO},
    {"CONT_REMESSA", &M::sCONT_REMESSA},
});

// Converted from the column's double, as kPercentuaisGlobais is.
constexpr auto kPercentuaisModulo = std::to_array<Campo<M, Percentual>>({
    {"DESC_MAXIMO", &M::sDescMaximo},
    {"ALIQ_ISS", &M::sAliqISS},
});

// The settings row being copied; with no row every read is empty or 0.
class LinhaConfig {
public:
    // m_tem is decided once, at construction, so a data set opened or emptied later is not seen by
    // this reader.
    explicit LinhaConfig(const db::DataSet& ds) : m_ds(ds), m_tem(ds.isOpen() && !ds.isEmpty()) {}
    bool existe() const { return m_tem; }
    QString texto(const char* coluna) const { return m_tem ? m_ds.text(QLatin1String(coluna)) : QString(); }
    int inteiro(const char* coluna) const { return m_tem ? m_ds.integer(QLatin1String(coluna)) : 0; }
    double real(const char* coluna) const { return m_tem ? m_ds.real(QLatin1String(coluna)) : 0.0; }

private:
    // A reference, not a copy: the reader must not outlive the data set it reads.
    const db::DataSet& m_ds;
    bool m_tem;
};

// Dono is deduced from both destino and the table. When destino is a derived object, as this
// module is, the caller names Dono explicitly, e.g. copia<TDadosConfigModulo>.
template <typename Dono, typename T, size_t N, typename Ler>
void copia(Dono& destino, const std::array<Campo<Dono, T>, N>& campos, Ler ler)
{
    for (const auto& c : campos) {
        // Overwrites the value left by the reset in CarregaDadosEmpresa, following the table's
        // order.
        destino.*(c.campo) = ler(c.coluna);
    }
}

} // namespace

TDmTramixEmpresa::TDmTramixEmpresa() = default;
TDmTramixEmpresa::~TDmTramixEmpresa() = default;

// The handlers capture this, which is why the module cannot be copied; rows appended before this
// call receive none of these defaults.
void TDmTramixEmpresa::instalaRegrasEmpresa()
{
    CdsEmpresa.onNewRecord = [this](db::DataSet& ds) { novaEmpresa(ds); };
    CdsConfig.onNewRecord = [this](db::DataSet& ds) { novaConfig(ds); };
    // Both terminal data sets share one default, active and synchronised, so a terminal added
    // through either one starts the same way.
    const auto novoPDV = [](db::DataSet& ds) {
        ds.setField(QStringLiteral("ATIVO"), QStringLiteral("T"));
        ds.setField(QStringLiteral("SINCRONIZADO"), QStringLiteral("S"));
    };
    CdsPDV.onNewRecord = novoPDV;
    CdsPDVaux.onNewRecord = novoPDV;
    // The accountant's ID is taken from ProximoID when the row is appended, before any save.
    CdsContador.onNewRecord = [](db::DataSet& ds) { ds.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("CONTADOR"))); };

    // The settings row follows the open company.
    CdsEmpresa.afterScroll = [this](db::DataSet& ds) {
        // With no company left, the settings set is closed so that the previous company's row does
        // not stay open.
        if (ds.isEmpty()) {
            CdsConfig.close();
            return;
        }
        // The loader's answer is ignored, so a company without a settings row still scrolls
        // normally.
        Dados_Config(ds.integer(QStringLiteral("ID")));
    };
}

// IDEmpresaAtual takes the new ID when the row is appended, before it is saved; novaConfig falls
// back on it when CdsEmpresa has no row.
void TDmTramixEmpresa::novaEmpresa(db::DataSet& ds)
{
    const int id = ProximoID(QStringLiteral("EMPRESA"));
    ds.setField(QStringLiteral("ID"), id);
    ds.setField(QStringLiteral("COD_ASSIN"), 0);
    ds.setField(QStringLiteral("CRT"), 0);
    ds.setField(QStringLiteral("PERFIL_PAFECF"), QStringLiteral("N"));
    IDEmpresaAtual = id;
}

void TDmTramixEmpresa::novaConfig(db::DataSet& ds)
{
    // With the company set closed or empty, the settings row is linked to IDEmpresaAtual instead
    // of the current company row.
    const bool temEmpresa = CdsEmpresa.isOpen() && !CdsEmpresa.isEmpty();
    ds.setField(QStringLiteral("ID_EMPRESA"), temEmpresa ? CdsEmpresa.integer(QStringLiteral("ID")) : IDEmpresaAtual);
    // These numeric columns start at 0; TIPO_CALC_PERC, set just below, is the one numeric default
    // of 1.
    for (const char* coluna : {"TIPO_EMPRESA", "TIPO_BUSCA_CLIENTE", "TIPODOC_PADRAO", "EXIBIR", "TELAVENDAPADRAO",
                               "TIPO_COMISSAO", "BLQ_ATV", "NFE_VERSAODF"}) {
        ds.setField(QLatin1String(coluna), 0);
    }
    ds.setField(QStringLiteral("TIPO_CALC_PERC"), 1);
    ds.setField(QStringLiteral("CADASTRAR_CHEQUES"), QStringLiteral("N"));
    // Reusing the weekday table keeps the defaulted columns the same as the ones
    // CarregaDadosEmpresa reads.
    for (const auto& c : kComissaoIntegral) {
        ds.setField(QLatin1String(c.coluna), QStringLiteral("F"));
    }
    ds.setField(QStringLiteral("ATUALIZAR_PRECO"), QStringLiteral("S"));
    ds.setField(QStringLiteral("CONTROLAR_ESTCOMP"), QStringLiteral("N"));
    ds.setField(QStringLiteral("PED_EDITAR_CLI"), QStringLiteral("S"));
    // Required and without a default of its own: starts empty, as the other
    // columns do, so that a new row can be saved.
    ds.setField(QStringLiteral("ECFNUMSERIE"), QStringLiteral(""));
}

// Every loader closes its set before opening it, so the previous rows and cursor are dropped even
// when the new query returns nothing.
bool TDmTramixEmpresa::Dados_Empresa()
{
    CdsEmpresa.close();
    return CdsEmpresa.open(QStringLiteral("select * from empresa"));
}

bool TDmTramixEmpresa::Dados_Empresa(int id)
{
    CdsEmpresa.close();
    return CdsEmpresa.open(QStringLiteral("select * from empresa where empresa.id = :pID"), {{QStringLiteral("pID"), id}});
}

bool TDmTramixEmpresa::Dados_Config(int id)
{
    CdsConfig.close();
    return CdsConfig.open(QStringLiteral("select * from config where config.id_empresa = :pID"),
                          {{QStringLiteral("pID"), id}});
}

bool TDmTramixEmpresa::Dados_PDV()
{
    CdsPDV.close();
    return CdsPDV.open(QStringLiteral("select * from dados_pdv"));
}

bool TDmTramixEmpresa::Dados_PDV(const QString& caixa)
{
    CdsPDV.close();
    return CdsPDV.open(QStringLiteral("select * from dados_pdv where dados_pdv.caixa = :pCaixa"),
                       {{QStringLiteral("pCaixa"), caixa}});
}

bool TDmTramixEmpresa::Dados_PDVaux()
{
    CdsPDVaux.close();
    return CdsPDVaux.open(QStringLiteral("select * from dados_pdv"));
}

bool TDmTramixEmpresa::Dados_Contador()
{
    CdsContador.close();
    return CdsContador.open(QStringLiteral("select * from contador"));
}

bool TDmTramixEmpresa::GravaPDVNaoSincronizado()
{
    // Every terminal is walked in a data set of its own, so that CdsPDV keeps
    // the terminal (or terminals) its user opened.
    db::DataSet pdvs(CdsPDV.tableName(), CdsPDV.keyFields());
    // When the open brings no rows the walk is skipped and the answer is still true.
    if (pdvs.open(QStringLiteral("select * from dados_pdv"))) {
        pdvs.first();
        while (!pdvs.eof()) {
            // Each row is put in edit and saved on its own. The first failed save stops the walk,
            // leaving the rows after it unmarked.
            pdvs.edit();
            pdvs.setField(QStringLiteral("SINCRONIZADO"), QStringLiteral("N"));
            if (!GravaDados(pdvs)) {
                return false;
            }
            pdvs.next();
        }
    }
    // CdsPDV is refreshed only when it is open with no edit and no unsaved change, so the reopen
    // cannot discard the user's pending work.
    if (CdsPDV.isOpen() && !CdsPDV.editing() && !CdsPDV.hasChanges()) {
        // The current terminal's CAIXA is kept before reopening and located again afterwards; an
        // empty set keeps no terminal.
        const QVariant caixa = CdsPDV.isEmpty() ? QVariant() : CdsPDV.field(QStringLiteral("CAIXA"));
        // The terminal is located again only when the reopen returned rows and there was a current
        // terminal.
        if (CdsPDV.open() && caixa.isValid()) {
            CdsPDV.locate(QStringLiteral("CAIXA"), caixa);
        }
    }
    return true;
}

int TDmTramixEmpresa::RetornaUltimaVenda()
{
    // With no sales, max() yields SQL NULL, which toInt turns into 0.
    return CdsEmpresa.connection().scalar(QStringLiteral("select max(p.id) as id from pedido p")).toInt();
}

void TDmTramixEmpresa::CarregaDadosEmpresa()
{
    // Both the process-wide values and this module's values are reset, so nothing from an earlier
    // company survives a load without a settings row.
    gConfigEmpresa = TConfigEmpresa{};
    // Assigns only the TDadosConfigModulo base, leaving the data sets and handlers untouched.
    static_cast<TDadosConfigModulo&>(*this) = TDadosConfigModulo{};

    // Captures whether CdsConfig has a row now; every reader below depends on that one check.
    const LinhaConfig config(CdsConfig);
    const auto texto = [&config](const char* c) { return config.texto(c); };
    const auto inteiro = [&config](const char* c) { return config.inteiro(c); };
    const auto real = [&config](const char* c) { return config.real(c); };
    const auto percentual = [&config](const char* c) { return Percentual::fromDouble(config.real(c)); };

    // 1. values the sale rules read
    copia(gConfigEmpresa, kInteirosGlobais, inteiro);
    copia(gConfigEmpresa, kReaisGlobais, real);
    copia(gConfigEmpresa, kPercentuaisGlobais, percentual);
    copia(gConfigEmpresa, kTextosGlobais, texto);
    // RAZAO_SOCIAL is read from the company row, so it is filled even without a settings row and
    // stays empty when no company is open.
    if (CdsEmpresa.isOpen() && !CdsEmpresa.isEmpty()) {
        gConfigEmpresa.RAZAO_SOCIAL = CdsEmpresa.text(QStringLiteral("RAZAO_SOCIAL"));
    }

    // 2. fields of the module
    copia<TDadosConfigModulo>(*this, kTextosModulo, texto);
    copia<TDadosConfigModulo>(*this, kInteirosModulo, inteiro);
    copia<TDadosConfigModulo>(*this, kPercentuaisModulo, percentual);
    // Only exactly "T" turns this on; any other text, empty included, gives false.
    sSalvaArq = config.texto("NFE_SALVAR_ARQ") == QLatin1String("T");

    // 3. full commission per weekday: only an explicit "F" turns it off
    copia(gConfigEmpresa, kComissaoIntegral, [&config](const char* c) { return config.texto(c) != QLatin1String("F"); });

    // 4. the SAT identity, for the device module
    if (entregaIdentidadeSat) {
        // Queried only when a receiver is set. With no technical-data row the signature is empty,
        // while the activation code still comes from the settings.
        const auto tecnicos = CdsEmpresa.connection().query(QStringLiteral("select * from dados_tecnicos"));
        entregaIdentidadeSat(TIdentidadeSat{
            sCOD_ATV_SAT, tecnicos.empty() ? QString() : tecnicos.front().text(QStringLiteral("SWH_ASSINATURA"))});
    }

    // 5. the accountant's document
    if (Dados_Contador()) {
        // Read from the contador row the reopen leaves current. A CNPJ of spaces only falls back
        // on CPF_CONTADOR, and when no row comes back the document stays empty from the reset.
        sCNPJContador = CdsContador.text(QStringLiteral("CNPJ"));
        if (sCNPJContador.trimmed().isEmpty()) {
            sCNPJContador = CdsContador.text(QStringLiteral("CPF_CONTADOR"));
        }
    }
}

} // namespace pdv
