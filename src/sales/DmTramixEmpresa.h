#pragma once
// Company, terminal and settings records of the sales store: the open
// company (empresa) with its settings row (config), the terminals
// (dados_pdv), the accountant (contador), and the settings copied into
// values the other modules read.
//
// The settings the sale rules read are process-wide (gConfigEmpresa,
// sales/ConfigEmpresa.h); the electronic-invoice, SAT, report-server and
// bank-payment-form settings are fields of the module (TDadosConfigModulo),
// reached as DmTramix.sFormas, DmTramix.sNOME_DLL_SAT, ...
//
// Several of these fields are secrets (certificate, web-service, e-mail,
// NFS-e, Wi-Fi, PPPoE, proxy and report-server passwords, the SAT
// activation code): they are kept only to hand them to the components that
// need them, and are never logged or shown.

#include "common/Quantidade.h"
#include "common/db/DataSet.h"

#include <QString>

#include <functional>

namespace pdv {

// What the SAT unit asks the program for: the open company's activation code
// (config.COD_ATV_SAT) and the signature that links this program to the
// taxpayer's unit (dados_tecnicos.SWH_ASSINATURA). Secrets: never logged.
struct TIdentidadeSat {
    QString codigoAtivacao;
    QString assinaturaSwH;
};

// Values of the module copied from the open company's settings row. Kept in
// one aggregate so that a reload starts from empty/0 in one assignment.
struct TDadosConfigModulo {
    // ---- general
    QString sGerencal_NFCe;   // GERENCIAL_NFCE
    QString sPostoAutomatico; // ABRE_POSTO_AUTO
    Percentual sDescMaximo;   // DESC_MAXIMO
    int sIDClassCompra = 0;   // ID_CLASS_COMPRA
    int sIDFPCompra = 0;      // ID_FP_COMPRA
    Percentual sAliqISS;      // ALIQ_ISS
    QString sGradeProdutos;   // GRADE_PRODUTOS
    QString sClonarProdutos;  // CLONAR_PRODUTO

    // ---- electronic invoice (loaded, read by no operation of this program)
    QString sNFSeSenha;      // NFSE_SENHA (secret)
    QString sNFSeFrase;      // NFSE_FRASE (secret)
    int sFormas = 0;         // NFE_FORMA_EMISS
    int sVersaoDF = 0;       // NFE_VERSAODF
    bool sSalvaArq = false;  // NFE_SALVAR_ARQ = "T"
    QString sLogoMarca;      // NFE_PATH_LOGOMARCA
    QString sPathArq;        // NFE_PATH_ARQUIVO
    QString sCertificado;    // NFE_PATH_CERTF
    QString sSenha;          // NFE_SENHA_CERTF (secret)
    QString sSerial;         // NFE_SERIE_CERTF
    QString sUFWS;           // NFE_WS_UF
    QString sUFWSAux;        // NFE_WS_UF_AUX
    int sAmbiente = 0;       // NFE_WS_AMBIENTE
    QString sHost;           // NFE_WS_HOST
    QString sPorta;          // NFE_WS_PORTA
    QString sUsuario;        // NFE_WS_USUARIO
    QString sSenhaWS;        // NFE_WS_SENHA (secret)
    QString sSMPTHost;       // NFE_EMAIL_HOST
    QString sSMTPPort;       // NFE_EMAIL_PORTA
    QString sSMTPUsu;        // NFE_EMAIL_USUARIO
    QString sSMTPPass;       // NFE_EMAIL_SENHA (secret)
    QString sToken;          // NFE_TOKEN (secret)
    QString sIDToken;        // NFE_IDTOKEN
    QString sUsarWSAux;      // NFE_USAR_AUX_NFCE
    QString sVisualizaDanfe; // NFE_DANFE_PREVIEW
    QString sPreviewNFe;     // PREVIEW_NFE
    QString sExibeMsgWS;     // EXIBIR_MSG_WS

    // ---- SAT unit and its extract printer
    QString sPATH_ARQ_LOG_SAT;
    QString sNOME_DLL_SAT;
    QString sCOD_ATV_SAT; // activation code (secret)
    QString sCOD_UF_SAT;
    int sAMBIENTE_SAT = 0;
    QString sSALVAR_CFES;
    QString sSALVAR_CEF_CANC;
    QString sSALVAR_ENVIO_SAT;
    QString sSAT_UTF8;
    QString sSAT_FORMAT_XML;
    int sSAT_PAG_CODIGO = 0;
    QString sSAT_VERSAO;
    QString sSAT_SEPARAR_CNPJ;
    QString sSAT_SEPARAR_MES;
    int sSAT_TIPO_REDE = 0;
    int sSAT_PROTOCOLO_REDE = 0;
    QString sSAT_WIFI_SSID;
    int sSAT_WIFI_SEG = 0;
    QString sSAT_WIFI_SENHA;  // secret
    QString sSAT_PPPoE_USER;  // SAT_PPPOE_USER
    QString sSAT_PPPoE_LOGIN; // SAT_PPPOE_LOGIN (secret)
    int sSAT_REDE_PROXY = 0;
    QString sSAT_REDE_IP;
    int sSAT_REDE_PORTA = 0;
    QString sSAT_REDE_USER;
    QString sSAT_REDE_LOGIN; // secret
    int sSAT_IMP_LARGURA = 0;
    int sSAT_IMP_TOPO = 0;
    int sSAT_IMP_FUNDO = 0;
    int sSAT_IMP_ESQUERDA = 0;
    int sSAT_IMP_DIREITA = 0;
    QString sSAT_IMP_PREVIEW;
    QString sSAT_IMP_NOME;
    QString sIPFIX_IP;
    QString sIPFIX_MASK;
    QString sIPFIX_GATEWAY;
    QString sIPFIX_DNS1;
    QString sIPFIX_DNS2;
    int sSAT_MODELO = 0;
    int sSAT_IMPRESSORA = 0;
    int sSAT_POS_MODELO = 0;
    int sSAT_POS_PAGCODIGO = 0;
    QString sSAT_POS_PORTA;
    int sSAT_POS_COLUNAS = 0;
    int sSAT_POS_LINHAS = 0;
    int sSAT_POS_ESPACO = 0;
    QString sSAT_QRCODE;
    QString sSAT_IMPUMALINHA;
    QString sSAT_EXT_RESUMIDO;

    // ---- external report server (the SC... columns)
    QString spath_db;   // SCPATH_DB
    QString susuario;   // SCUSUARIO
    QString spassword;  // SCPASSWORD (secret)
    QString sip_srv;    // SCIP_SRV
    QString spath_rel;  // SCPATH_REL
    QString sporta;     // SCPORTA
    QString sversao_fb; // SCVERSAO_FB
    QString spath_srv;  // SCPATH_SRV

    // ---- bank payment forms (boleto)
    QString sPATH_REMESSA;
    QString sPATH_RETORNO;
    QString sPATH_LOGOTIPO;
    QString sPATH_GERARPDF;
    QString sMENSAGEM;
    int sDIAS_PROTESTO = 0;
    QString sESPECIE;
    QString sMOEDA;
    QString sACEITE;
    QString sCARTEIRA;
    QString sLOCAL_PAGTO;
    QString sINSTRUCAO_1;
    QString sINSTRUCAO_2;
    int sCONT_REMESSA = 0;

    // ---- accountant: its CNPJ, or its CPF when it has no CNPJ
    QString sCNPJContador;
};

class TDmTramixEmpresa : public TDadosConfigModulo {
public:
    TDmTramixEmpresa();
    virtual ~TDmTramixEmpresa();
    // The data sets' handlers refer to this module.
    TDmTramixEmpresa(const TDmTramixEmpresa&) = delete;
    TDmTramixEmpresa& operator=(const TDmTramixEmpresa&) = delete;

    db::DataSet CdsEmpresa{QStringLiteral("EMPRESA")};
    db::DataSet CdsConfig{QStringLiteral("CONFIG"), {QStringLiteral("ID_EMPRESA")}};
    db::DataSet CdsPDV{QStringLiteral("DADOS_PDV"), {QStringLiteral("CAIXA")}};
    db::DataSet CdsPDVaux{QStringLiteral("DADOS_PDV"), {QStringLiteral("CAIXA")}};
    db::DataSet CdsContador{QStringLiteral("CONTADOR")};

    // Receives the SAT identity each time the company's settings are
    // loaded; set by whoever owns the device module (while it is empty the
    // identity is neither read nor handed over).
    std::function<void(const TIdentidadeSat&)> entregaIdentidadeSat;

    // Installs the new-row defaults of empresa, config, dados_pdv and
    // contador, and the company scroll: whenever CdsEmpresa's current row
    // changes, its settings row is opened in CdsConfig.
    void instalaRegrasEmpresa();

    // ---- loaders: each reopens its data set; true when rows came back
    bool Dados_Empresa();                      // every company
    bool Dados_Empresa(int id);                // one company
    bool Dados_Config(int id);                 // settings row of company `id`
    bool Dados_PDV();                          // every terminal
    bool Dados_PDV(const QString& caixa);      // one terminal
    bool Dados_PDVaux();                       // every terminal, second data set
    bool Dados_Contador();                     // every accountant

    // Marks every terminal row, of every company, as not synchronised, saving
    // row by row. False when a save failed (the operator was told); the rows
    // before it stay saved. CdsPDV is refreshed when it was open.
    bool GravaPDVNaoSincronizado();

    // Highest sale ID of the whole database (0 when there is none).
    int RetornaUltimaVenda();

    // Copies the settings of the open company (CdsEmpresa / CdsConfig) into
    // gConfigEmpresa, the fields of this module, entregaIdentidadeSat and the
    // accountant's document. Everything is reset first, so a company without
    // a settings row leaves the values empty or 0.
    void CarregaDadosEmpresa();

private:
    void novaEmpresa(db::DataSet& ds);
    void novaConfig(db::DataSet& ds);
};

} // namespace pdv
