// The SAT component's configuration from the settings' plain values: regime
// codes, layout version, environment, flags, folders and the network record.

#include "common/Recusa.h"
#include "common/Terminal.h"
#include "fiscal/ConfiguraSat.h"

#include "Recusas.h"
#include "ScratchDatabase.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace pdv {
namespace {

class ConfiguraSat : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pasta.isValid());
        m_anterior = pastaTerminal();
        setPastaTerminal(m_pasta.path());
        p.caixa = QStringLiteral("001");
    }
    void TearDown() override { setPastaTerminal(m_anterior); }

    QTemporaryDir m_pasta{test::testTempRoot() + QStringLiteral("/configura-sat-XXXXXX")};
    QString m_anterior;
    TParametrosSat p;
    TACBrSAT sat;
};

TEST_F(ConfiguraSat, RegimeCodesFromTheCompanysCrt)
{
    const std::vector<std::pair<int, int>> casos = {{0, 1}, {1, 3}, {2, 3}};
    for (const auto& [crt, codigo] : casos) {
        SCOPED_TRACE(crt);
        EXPECT_EQ(RegimeTributarioSat(crt), codigo);
        sat.Config.emit_cRegTrib = 0;
        p.CRT = crt;
        AjustaConfigSat(sat, p);
        EXPECT_EQ(sat.Config.emit_cRegTrib, codigo);
    }
    // A value outside the list leaves the component's regime as it was.
    sat.Config.emit_cRegTrib = 3;
    p.CRT = 7;
    AjustaConfigSat(sat, p);
    EXPECT_EQ(sat.Config.emit_cRegTrib, 3);
}

TEST(LeVersaoLayoutSat, DotOrCommaTwoDecimals)
{
    const std::vector<std::pair<const char*, const char*>> casos = {
        {"0.07", "0.07"}, {"0,07", "0.07"}, {" 0.08 ", "0.08"}, {"0,8", "0.80"}, {"0.06", "0.06"},
        {"", ""},         {"007", ""},      {"0.0.7", ""},      {"a,07", ""},   {"0.", ""},
    };
    for (const auto& [texto, versao] : casos) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(LeVersaoLayoutSat(QString::fromUtf8(texto)), QString::fromUtf8(versao));
    }
}

TEST_F(ConfiguraSat, EveryRowOfTheSettingsTable)
{
    p.SAT_MODELO = 1;
    p.PATH_ARQ_LOG_SAT = QStringLiteral("SAT\\sat.log");
    p.NOME_DLL_SAT = QStringLiteral("libsat.so");
    p.caixa = QStringLiteral("012");
    p.AMBIENTE_SAT = 0;
    p.cnpjSoftwareHouse = QStringLiteral("16.716.114/0001-72");
    p.CNPJ_CPF = QStringLiteral("08.723.218/0001-86");
    p.INSCRICAO_RG = QStringLiteral("149.626.224.113");
    p.INSC_MUNIC = QStringLiteral("123123");
    p.CRT = 2;
    p.CRT_ISSQN = 2;
    p.RATEIO_ISSQN = QStringLiteral("S");
    p.SAT_PAG_CODIGO = 1252;
    p.SAT_UTF8 = QStringLiteral("N");
    p.SAT_VERSAO = QStringLiteral("0,07");
    p.SALVAR_CFES = QStringLiteral("S");
    p.SALVAR_CEF_CANC = QStringLiteral("N");
    p.SALVAR_ENVIO_SAT = QStringLiteral("S");
    p.SAT_SEPARAR_CNPJ = QStringLiteral("S");
    p.SAT_SEPARAR_MES = QString();
    AjustaConfigSat(sat, p);

    EXPECT_EQ(sat.Modelo, TSATModelo::satDinamico_cdecl);
    EXPECT_EQ(sat.ArqLOG, QStringLiteral("SAT\\sat.log"));
    EXPECT_EQ(sat.NomeDLL, QStringLiteral("libsat.so"));
    const TConfigSat& c = sat.Config;
    EXPECT_EQ(c.ide_numeroCaixa, 12);
    EXPECT_EQ(c.ide_tpAmb, TAmbienteSat::Producao);
    EXPECT_EQ(c.ide_CNPJ, QStringLiteral("16716114000172"));
    EXPECT_EQ(c.emit_CNPJ, QStringLiteral("08723218000186"));
    EXPECT_EQ(c.emit_IE, QStringLiteral("149626224113"));
    EXPECT_EQ(c.emit_IM, QStringLiteral("123123"));
    EXPECT_EQ(c.emit_cRegTrib, 3);
    EXPECT_EQ(c.emit_cRegTribISSQN, 3);
    EXPECT_EQ(c.emit_indRatISSQN, QStringLiteral("N"));
    EXPECT_EQ(c.PaginaDeCodigo, 1252);
    EXPECT_FALSE(c.EhUTF8);
    EXPECT_EQ(c.infCFe_versaoDadosEnt, QStringLiteral("0.07"));
    const TConfigArquivosSat& a = sat.ConfigArquivos;
    EXPECT_EQ(a.PastaCFeVenda, m_pasta.path() + QStringLiteral("/SAT/CFeVenda"));
    EXPECT_EQ(a.PastaCFeCancelamento, m_pasta.path() + QStringLiteral("/SAT/CFeCanc"));
    EXPECT_EQ(a.PastaEnvio, m_pasta.path() + QStringLiteral("/SAT/Envio"));
    for (const QString& d : {a.PastaCFeVenda, a.PastaCFeCancelamento, a.PastaEnvio}) {
        EXPECT_TRUE(QDir(d).exists()) << d.toStdString();
    }
    EXPECT_TRUE(a.SalvarCFe);
    EXPECT_FALSE(a.SalvarCFeCanc);
    EXPECT_TRUE(a.SalvarEnvio);
    EXPECT_TRUE(a.SepararPorCNPJ);
    EXPECT_FALSE(a.SepararPorMes);
    EXPECT_EQ(a.PrefixoArqCFe, QStringLiteral("AD"));
    EXPECT_EQ(a.PrefixoArqCFeCanc, QStringLiteral("ADC"));
}

TEST_F(ConfiguraSat, SmallTablesOfTheSettings)
{
    struct Caso {
        int modelo;
        TSATModelo esperado;
    };
    for (const Caso& k : {Caso{0, TSATModelo::satNenhum}, Caso{1, TSATModelo::satDinamico_cdecl},
                          Caso{2, TSATModelo::satDinamico_stdcall}, Caso{5, TSATModelo::satNenhum}}) {
        p.SAT_MODELO = k.modelo;
        AjustaConfigSat(sat, p);
        EXPECT_EQ(sat.Modelo, k.esperado) << k.modelo;
    }
    // ISSQN regime: ordinal of the list, the last one (6) being "none"; the
    // layout has codes 1 to 5 only, so ME/EPP (5) is refused here when a
    // municipal registration would carry it, and is none without one.
    struct Regime {
        int ordinal;
        const char* im;
        int codigo; // -1: refused
    };
    for (const Regime& k : {Regime{0, "123123", 1}, Regime{4, "123123", 5}, Regime{5, "123123", -1}, Regime{5, "", 0},
                            Regime{6, "123123", 0}, Regime{-1, "123123", 0}}) {
        SCOPED_TRACE(k.ordinal);
        p.CRT_ISSQN = k.ordinal;
        p.INSC_MUNIC = QString::fromLatin1(k.im);
        if (k.codigo < 0) {
            const auto r = test::recusaDe<RecusaDispositivo>([&] { AjustaConfigSat(sat, p); });
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgRegimeIssqnSemCodigoSat));
            continue;
        }
        AjustaConfigSat(sat, p);
        EXPECT_EQ(sat.Config.emit_cRegTribISSQN, k.codigo);
    }
    p.INSC_MUNIC = QStringLiteral("123123");
    // The split indicator is the opposite of the company's "S"; anything else gives "S".
    for (const auto& [rateio, ind] : std::vector<std::pair<const char*, const char*>>{{"S", "N"}, {"N", "S"}, {"", "S"}}) {
        p.RATEIO_ISSQN = QString::fromUtf8(rateio);
        AjustaConfigSat(sat, p);
        EXPECT_EQ(sat.Config.emit_indRatISSQN, QLatin1String(ind)) << rateio;
    }
    // Only 0 is production.
    for (const auto& [ambiente, tp] : std::vector<std::pair<int, TAmbienteSat>>{
             {0, TAmbienteSat::Producao}, {1, TAmbienteSat::Homologacao}, {2, TAmbienteSat::Homologacao}}) {
        p.AMBIENTE_SAT = ambiente;
        AjustaConfigSat(sat, p);
        EXPECT_EQ(sat.Config.ide_tpAmb, tp) << ambiente;
    }
    // UTF-8 only with "S".
    for (const auto& [utf8, eh] : std::vector<std::pair<const char*, bool>>{{"S", true}, {"N", false}, {"", false}, {"s", false}}) {
        p.SAT_UTF8 = QString::fromUtf8(utf8);
        AjustaConfigSat(sat, p);
        EXPECT_EQ(sat.Config.EhUTF8, eh) << utf8;
    }
}

TEST_F(ConfiguraSat, BadVersionOrTerminalNumberIsRefusedAndEmptyVersionKept)
{
    sat.Config.infCFe_versaoDadosEnt = QStringLiteral("0.07");
    p.SAT_VERSAO = QString();
    AjustaConfigSat(sat, p);
    EXPECT_EQ(sat.Config.infCFe_versaoDadosEnt, QStringLiteral("0.07"));
    p.SAT_VERSAO = QStringLiteral("sete");
    auto r = test::recusaDe<RecusaDispositivo>([&] { AjustaConfigSat(sat, p); });
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->texto().contains(QStringLiteral("sete")));
    p.SAT_VERSAO = QStringLiteral("0.07");
    p.caixa = QString();
    EXPECT_TRUE(test::recusaDe<RecusaDispositivo>([&] { AjustaConfigSat(sat, p); }).has_value());
}

TEST_F(ConfiguraSat, NetworkRecordIsFilledFromTheSettings)
{
    TParametrosRedeSat r;
    r.SAT_TIPO_REDE = 1;
    r.SAT_WIFI_SSID = QStringLiteral("LOJA");
    r.SAT_WIFI_SEG = 4;
    r.SAT_WIFI_SENHA = QStringLiteral("wifi");
    r.SAT_PROTOCOLO_REDE = 1;
    r.IPFIX_IP = QStringLiteral("10.0.0.2");
    r.IPFIX_MASK = QStringLiteral("255.0.0.0");
    r.IPFIX_GATEWAY = QStringLiteral("10.0.0.1");
    r.IPFIX_DNS1 = QStringLiteral("8.8.8.8");
    r.IPFIX_DNS2 = QStringLiteral("8.8.4.4");
    r.SAT_PPPoE_USER = QStringLiteral("usuario");
    r.SAT_PPPoE_LOGIN = QStringLiteral("senha-pppoe");
    r.SAT_REDE_PROXY = 1;
    r.SAT_REDE_IP = QStringLiteral("10.0.0.9");
    r.SAT_REDE_PORTA = 8080;
    r.SAT_REDE_USER = QStringLiteral("proxy");
    r.SAT_REDE_LOGIN = QStringLiteral("senha-proxy");
    ConfiguraRedeSat(sat, r);
    const TRedeSat& n = sat.Rede;
    EXPECT_EQ(n.tipoInter, 1);
    EXPECT_EQ(n.SSID, QStringLiteral("LOJA"));
    EXPECT_EQ(n.seg, 4);
    EXPECT_EQ(n.codigo, QStringLiteral("wifi"));
    EXPECT_EQ(n.tipoLan, 1);
    EXPECT_EQ(n.lanIP, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(n.lanMask, QStringLiteral("255.0.0.0"));
    EXPECT_EQ(n.lanGW, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(n.lanDNS1, QStringLiteral("8.8.8.8"));
    EXPECT_EQ(n.lanDNS2, QStringLiteral("8.8.4.4"));
    EXPECT_EQ(n.usuario, QStringLiteral("usuario"));
    EXPECT_EQ(n.senha, QStringLiteral("senha-pppoe"));
    EXPECT_EQ(n.proxy, 1);
    EXPECT_EQ(n.proxy_ip, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(n.proxy_porta, 8080);
    EXPECT_EQ(n.proxy_user, QStringLiteral("proxy"));
    EXPECT_EQ(n.proxy_senha, QStringLiteral("senha-proxy"));
    // PPPoE: the account goes in the document, the fixed-IP fields do not.
    const QByteArray xml = n.xmlConfiguracao();
    EXPECT_TRUE(xml.contains("<tipoLan>PPPOE</tipoLan>"));
    EXPECT_TRUE(xml.contains("<usuario>usuario</usuario>"));
    EXPECT_FALSE(xml.contains("lanIP"));
    EXPECT_TRUE(xml.contains("<seg>WPA-PERSONAL</seg>"));
}

TEST_F(ConfiguraSat, InvertingTheFlagInitialisesThenDeinitialises)
{
    sat.Modelo = TSATModelo::satDinamico_cdecl;
    sat.NomeDLL = QStringLiteral("libc.so.6"); // a library the loader can open, without the SAT API
    EXPECT_TRUE(test::recusaDe<RecusaDispositivo>([&] { InverteInicializacaoSat(sat); }).has_value());
    EXPECT_FALSE(sat.Inicializado());
    sat.Modelo = TSATModelo::satNenhum;
    EXPECT_TRUE(test::recusaDe<RecusaDispositivo>([&] { InverteInicializacaoSat(sat); }).has_value());
    EXPECT_FALSE(sat.Inicializado());

    sat.Modelo = TSATModelo::satDinamico_stdcall;
    sat.NomeDLL = QStringLiteral(PDV_SATEMU);
    EXPECT_EQ(InverteInicializacaoSat(sat), QStringLiteral("SAT Inicializado"));
    EXPECT_TRUE(sat.Inicializado());
    EXPECT_EQ(InverteInicializacaoSat(sat), QStringLiteral("SAT não Inicializado"));
    EXPECT_FALSE(sat.Inicializado());
}

} // namespace
} // namespace pdv
