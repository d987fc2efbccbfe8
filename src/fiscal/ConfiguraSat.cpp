/*
 * Turns the terminal's plain setting values into the SAT component's configuration, file folders
 * and network record. AjustaConfigSat does the checking: it refuses a bad terminal number, layout
 * version, ISS regime or folder before the component is used, and leaves the component partly set
 * when it throws. LeVersaoLayoutSat and RegimeTributarioSat are the pure conversions it relies on.
 * ConfiguraRedeSat only copies fields. InverteInicializacaoSat toggles the unit's loaded state on
 * request.
 */
#include "fiscal/ConfiguraSat.h"

#include "common/Recusa.h"
#include "common/Library.h"
#include "common/Terminal.h"

#include <QDir>
#include <QRegularExpression>

namespace pdv {

namespace {

// The match is case-sensitive after trimming, so " S " counts as yes and "s" does not.
bool sim(const QString& s) { return s.trimmed() == QLatin1String("S"); }

} // namespace

QString LeVersaoLayoutSat(const QString& texto)
{
    // One or two digits on each side of a point or a comma. Anything else, such as "1.234" or
    // "v0.07", yields an empty result.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2})[.,](\\d{1,2})$"));
    const auto m = re.match(texto.trimmed());
    if (!m.hasMatch()) {
        return {};
    }
    // The major part passes through int, so "00,7" gives "0" for it. The minor part is padded on
    // the right, so "7" becomes "70", and "00,7" ends as "0.70".
    return QStringLiteral("%1.%2").arg(m.captured(1).toInt()).arg(m.captured(2).leftJustified(2, QLatin1Char('0')));
}

int RegimeTributarioSat(int crt)
{
    switch (crt) {
    case 0: return 1;
    case 1:
    case 2: return 3;
    default: return 0;
    }
}

void AjustaConfigSat(TACBrSAT& sat, const TParametrosSat& p)
{
    // Any model value other than 1 or 2 leaves the component with no library model.
    sat.Modelo = p.SAT_MODELO == 1   ? TSATModelo::satDinamico_cdecl
                 : p.SAT_MODELO == 2 ? TSATModelo::satDinamico_stdcall
                                     : TSATModelo::satNenhum;
    sat.ArqLOG = p.PATH_ARQ_LOG_SAT;
    sat.NomeDLL = p.NOME_DLL_SAT;

    TConfigSat& c = sat.Config;
    bool ok = false;
    // Surrounding spaces are trimmed and leading zeros are dropped, so "001" gives 1. A blank or
    // non-numeric text is refused before anything is sent to the unit.
    const int caixa = p.caixa.trimmed().toInt(&ok);
    if (!ok) {
        throw RecusaDispositivo(QStringLiteral("Número do caixa inválido para o SAT: \"%1\"").arg(p.caixa));
    }
    c.ide_numeroCaixa = caixa;
    // Anything but an explicit production setting issues test documents.
    c.ide_tpAmb = p.AMBIENTE_SAT == 0 ? TAmbienteSat::Producao : TAmbienteSat::Homologacao;
    // The records may keep documents with their punctuation; the CF-e takes
    // digits only.
    c.ide_CNPJ = SomenteNumeros(p.cnpjSoftwareHouse);
    c.emit_CNPJ = SomenteNumeros(p.CNPJ_CPF);
    c.emit_IE = SomenteNumeros(p.INSCRICAO_RG);
    c.emit_IM = SomenteNumeros(p.INSC_MUNIC);
    // When the CRT is unmapped (0 comes back), emit_cRegTrib keeps whatever value the component
    // already had.
    if (const int regime = RegimeTributarioSat(p.CRT)) {
        c.emit_cRegTrib = regime;
    }
    // The settings list six ISS regimes and "none"; the layout has codes for
    // the first five (1 municipal micro-enterprise ... 5 MEI). ME/EPP has no
    // code: with a municipal registration to send it would be refused by
    // the unit at every sale, so it is refused here, once.
    c.emit_cRegTribISSQN = p.CRT_ISSQN >= 0 && p.CRT_ISSQN < 5 ? p.CRT_ISSQN + 1 : 0;
    // The check uses the municipal registration after stripping non-digits. A registration made
    // only of punctuation therefore counts as empty, and the refusal is not raised.
    if (p.CRT_ISSQN == 5 && !c.emit_IM.isEmpty()) {
        throw RecusaDispositivo(QString::fromUtf8(kMsgRegimeIssqnSemCodigoSat));
    }
    c.emit_indRatISSQN = sim(p.RATEIO_ISSQN) ? QStringLiteral("N") : QStringLiteral("S");
    c.PaginaDeCodigo = p.SAT_PAG_CODIGO;
    c.EhUTF8 = sim(p.SAT_UTF8);
    // A blank version keeps the component's own layout version. Only a non-blank text that is not
    // a number is refused.
    if (!p.SAT_VERSAO.trimmed().isEmpty()) {
        const QString v = LeVersaoLayoutSat(p.SAT_VERSAO);
        if (v.isEmpty()) {
            throw RecusaDispositivo(QStringLiteral("Versão do layout do SAT inválida: \"%1\"").arg(p.SAT_VERSAO));
        }
        c.infCFe_versaoDadosEnt = v;
    }

    TConfigArquivosSat& a = sat.ConfigArquivos;
    a.PastaCFeVenda = caminhoTerminal(QStringLiteral("SAT/CFeVenda"));
    a.PastaCFeCancelamento = caminhoTerminal(QStringLiteral("SAT/CFeCanc"));
    a.PastaEnvio = caminhoTerminal(QStringLiteral("SAT/Envio"));
    // mkpath also succeeds when the folder already exists, so repeated calls only refuse a folder
    // that truly cannot be made.
    for (const QString& pasta : {a.PastaCFeVenda, a.PastaCFeCancelamento, a.PastaEnvio}) {
        if (!QDir().mkpath(pasta)) {
            throw RecusaDispositivo(QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(pasta));
        }
    }
    a.SalvarCFe = sim(p.SALVAR_CFES);
    a.SalvarCFeCanc = sim(p.SALVAR_CEF_CANC);
    a.SalvarEnvio = sim(p.SALVAR_ENVIO_SAT);
    a.SepararPorCNPJ = sim(p.SAT_SEPARAR_CNPJ);
    a.SepararPorMes = sim(p.SAT_SEPARAR_MES);
}

void ConfiguraRedeSat(TACBrSAT& sat, const TParametrosRedeSat& p)
{
    TRedeSat& r = sat.Rede;
    r.tipoInter = p.SAT_TIPO_REDE;
    r.SSID = p.SAT_WIFI_SSID;
    r.seg = p.SAT_WIFI_SEG;
    r.codigo = p.SAT_WIFI_SENHA;
    r.tipoLan = p.SAT_PROTOCOLO_REDE;
    r.lanIP = p.IPFIX_IP;
    r.lanMask = p.IPFIX_MASK;
    r.lanGW = p.IPFIX_GATEWAY;
    r.lanDNS1 = p.IPFIX_DNS1;
    r.lanDNS2 = p.IPFIX_DNS2;
    r.usuario = p.SAT_PPPoE_USER;
    r.senha = p.SAT_PPPoE_LOGIN;
    r.proxy = p.SAT_REDE_PROXY;
    r.proxy_ip = p.SAT_REDE_IP;
    r.proxy_porta = p.SAT_REDE_PORTA;
    r.proxy_user = p.SAT_REDE_USER;
    r.proxy_senha = p.SAT_REDE_LOGIN;
}

QString InverteInicializacaoSat(TACBrSAT& sat)
{
    // The state is read back after setting it, so the returned text reflects what the component
    // reports, not what was requested.
    sat.setInicializado(!sat.Inicializado());
    return sat.Inicializado() ? QStringLiteral("SAT Inicializado") : QStringLiteral("SAT não Inicializado");
}

} // namespace pdv
