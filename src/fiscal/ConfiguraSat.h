#pragma once
// The SAT component's configuration from the terminal's settings, as the
// company and technical-data records hold them (plain values: this floor
// knows no store; pos/AjustaSat reads the records and calls these).

#include "fiscal/Sat.h"

#include <QString>

namespace pdv {

struct TParametrosSat {
    int SAT_MODELO = 0;            // 0 none, 1 cdecl, 2 stdcall
    QString PATH_ARQ_LOG_SAT;
    QString NOME_DLL_SAT;
    QString caixa;                 // the terminal number ("001")
    int AMBIENTE_SAT = 1;          // 0 production, 1 homologation
    QString cnpjSoftwareHouse;     // DADOS_TECNICOS.CNPJ
    QString CNPJ_CPF;              // the company's
    QString INSCRICAO_RG;
    QString INSC_MUNIC;
    int CRT = 0;                   // 0 Simples Nacional, 1 and 2 normal regime
    int CRT_ISSQN = 0;             // ordinal: micro-enterprise ... ME/EPP, 6 none
    QString RATEIO_ISSQN;
    int SAT_PAG_CODIGO = 0;
    QString SAT_UTF8;
    QString SAT_VERSAO;            // "0.07" or "0,07"
    QString SALVAR_CFES;
    QString SALVAR_CEF_CANC;
    QString SALVAR_ENVIO_SAT;
    QString SAT_SEPARAR_CNPJ;
    QString SAT_SEPARAR_MES;
};

struct TParametrosRedeSat {
    int SAT_TIPO_REDE = 0;
    QString SAT_WIFI_SSID;
    int SAT_WIFI_SEG = 0;
    QString SAT_WIFI_SENHA; // secret
    int SAT_PROTOCOLO_REDE = 0;
    QString IPFIX_IP, IPFIX_MASK, IPFIX_GATEWAY, IPFIX_DNS1, IPFIX_DNS2;
    QString SAT_PPPoE_USER;
    QString SAT_PPPoE_LOGIN; // secret
    int SAT_REDE_PROXY = 0;
    QString SAT_REDE_IP;
    int SAT_REDE_PORTA = 0;
    QString SAT_REDE_USER;
    QString SAT_REDE_LOGIN; // secret
};

// The company's ISS regime has no code in the CF-e (ME/EPP).
inline constexpr const char* kMsgRegimeIssqnSemCodigoSat =
    "Regime especial de tributação do ISSQN (ME/EPP) sem código no CF-e-SAT: informe outro regime ou deixe a "
    "inscrição municipal em branco.";

// Applies the settings (all but the network) to `sat`; the folders
// "SAT/CFeVenda", "SAT/CFeCanc", "SAT/Envio" of the terminal folder are
// created. RecusaDispositivo for a layout version or terminal number that is
// not a number, an ISS regime the layout has no code for (with a municipal
// registration), or a folder that cannot be created.
void AjustaConfigSat(TACBrSAT& sat, const TParametrosSat& p);

// Fills the network record. Nothing is sent to the unit: that is
// TACBrSAT::ConfigurarInterfaceDeRede, on request only.
void ConfiguraRedeSat(TACBrSAT& sat, const TParametrosRedeSat& p);

// "0,07", "0.07", " 0.8 " -> "0.07", "0.07", "0.80"; "" when the text is not
// a decimal number.
QString LeVersaoLayoutSat(const QString& texto);

// The company's CRT as the CF-e's regime code: 0 -> 1 (Simples Nacional),
// 1 and 2 -> 3 (normal regime); 0 for any other value (not mapped).
int RegimeTributarioSat(int crt);

// Inverts the component's initialised state (initialising loads the
// library) and answers the status-bar text for the new state.
QString InverteInicializacaoSat(TACBrSAT& sat);

} // namespace pdv
