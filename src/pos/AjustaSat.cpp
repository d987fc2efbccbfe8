/*
 * Prepares the SAT component for the sale screen. AjustaACBrSAT first reloads the company, its
 * settings and the technical-data record into dm, because every value it hands on is read from
 * those loaded fields. It copies them into a TParametrosSat for AjustaConfigSat, then sets the two
 * wait times itself. ConfiguraRedeSAT copies the already loaded network fields into a
 * TParametrosRedeSat for ConfiguraRedeSat, so it relies on a prior load such as AjustaACBrSAT's.
 */
#include "pos/AjustaSat.h"

#include "common/FuncoesPAF.h"
#include "common/Globals.h"
#include "fiscal/ConfiguraSat.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/Sat.h"
#include "sales/DmTramix.h"

namespace pdv {

void AjustaACBrSAT(TDmTramix& dm, TDmAcBr& acbr)
{
    dm.Dados_Empresa(IDEmpresaAtual);
    dm.Dados_Config(IDEmpresaAtual);
    dm.CarregaDadosEmpresa();
    dm.Dados_DadosTecnicos();

    TParametrosSat p;
    p.SAT_MODELO = dm.sSAT_MODELO;
    p.PATH_ARQ_LOG_SAT = dm.sPATH_ARQ_LOG_SAT;
    p.NOME_DLL_SAT = dm.sNOME_DLL_SAT;
    // Without a PAFECF record the till number goes out empty.
    p.caixa = dm.PAFECF ? dm.PAFECF->gCaixa : QString();
    p.AMBIENTE_SAT = dm.sAMBIENTE_SAT;
    // A closed or empty record leaves the matching fields of p at their defaults instead of
    // reading from no row.
    if (dm.CdsDadosTecnicos.isOpen() && !dm.CdsDadosTecnicos.isEmpty()) {
        p.cnpjSoftwareHouse = dm.CdsDadosTecnicos.text(QStringLiteral("CNPJ"));
    }
    if (dm.CdsEmpresa.isOpen() && !dm.CdsEmpresa.isEmpty()) {
        const db::DataSet& e = dm.CdsEmpresa;
        p.CNPJ_CPF = e.text(QStringLiteral("CNPJ_CPF"));
        p.INSCRICAO_RG = e.text(QStringLiteral("INSCRICAO_RG"));
        p.INSC_MUNIC = e.text(QStringLiteral("INSC_MUNIC"));
        p.CRT = e.integer(QStringLiteral("CRT"));
        p.CRT_ISSQN = e.integer(QStringLiteral("CRT_ISSQN"));
        p.RATEIO_ISSQN = e.text(QStringLiteral("RATEIO_ISSQN"));
    }
    p.SAT_PAG_CODIGO = dm.sSAT_PAG_CODIGO;
    p.SAT_UTF8 = dm.sSAT_UTF8;
    p.SAT_VERSAO = dm.sSAT_VERSAO;
    p.SALVAR_CFES = dm.sSALVAR_CFES;
    p.SALVAR_CEF_CANC = dm.sSALVAR_CEF_CANC;
    p.SALVAR_ENVIO_SAT = dm.sSALVAR_ENVIO_SAT;
    p.SAT_SEPARAR_CNPJ = dm.sSAT_SEPARAR_CNPJ;
    p.SAT_SEPARAR_MES = dm.sSAT_SEPARAR_MES;
    AjustaConfigSat(acbr.ACBrSAT1, p);

    // How long the terminal waits for the library (terminal settings).
    const TACBrSAT padrao;
    // Seconds become milliseconds, and zero or less keeps the default: 15 gives 15000, while 0 (or
    // no PAFECF) gives padrao's value.
    const auto segundos = [](int s, int padraoMs) { return s > 0 ? s * 1000 : padraoMs; };
    acbr.ACBrSAT1.EsperaRespostaMs = segundos(dm.PAFECF ? dm.PAFECF->gTempoRespostaSAT : 0, padrao.EsperaRespostaMs);
    acbr.ACBrSAT1.EsperaLongaMs = segundos(dm.PAFECF ? dm.PAFECF->gTempoLongoSAT : 0, padrao.EsperaLongaMs);
}

void ConfiguraRedeSAT(TDmTramix& dm, TDmAcBr& acbr)
{
    TParametrosRedeSat p;
    p.SAT_TIPO_REDE = dm.sSAT_TIPO_REDE;
    p.SAT_WIFI_SSID = dm.sSAT_WIFI_SSID;
    p.SAT_WIFI_SEG = dm.sSAT_WIFI_SEG;
    p.SAT_WIFI_SENHA = dm.sSAT_WIFI_SENHA;
    p.SAT_PROTOCOLO_REDE = dm.sSAT_PROTOCOLO_REDE;
    p.IPFIX_IP = dm.sIPFIX_IP;
    p.IPFIX_MASK = dm.sIPFIX_MASK;
    p.IPFIX_GATEWAY = dm.sIPFIX_GATEWAY;
    p.IPFIX_DNS1 = dm.sIPFIX_DNS1;
    p.IPFIX_DNS2 = dm.sIPFIX_DNS2;
    p.SAT_PPPoE_USER = dm.sSAT_PPPoE_USER;
    p.SAT_PPPoE_LOGIN = dm.sSAT_PPPoE_LOGIN;
    p.SAT_REDE_PROXY = dm.sSAT_REDE_PROXY;
    p.SAT_REDE_IP = dm.sSAT_REDE_IP;
    p.SAT_REDE_PORTA = dm.sSAT_REDE_PORTA;
    p.SAT_REDE_USER = dm.sSAT_REDE_USER;
    p.SAT_REDE_LOGIN = dm.sSAT_REDE_LOGIN;
    ConfiguraRedeSat(acbr.ACBrSAT1, p);
}

} // namespace pdv
