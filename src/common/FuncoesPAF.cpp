#include "common/FuncoesPAF.h"

#include "common/IniFile.h"
#include "common/Library.h"
#include "common/Rotinas.h"
#include "common/Terminal.h"

#include <algorithm>
#include <optional>

namespace pdv {

namespace {

const QString kPAFECF = QStringLiteral("PAFECF");
const QString kBALANCA = QStringLiteral("BALANCA");
const QString kFORMAPAGTO = QStringLiteral("FORMAPAGTO");
const QString kTEF = QStringLiteral("TEF");
const QString kRSA = QStringLiteral("RSA");
const QString kGERAL = QStringLiteral("GERAL");
const QString kPOSTO = QStringLiteral("POSTO");

const QString kPathTEFPadrao = QStringLiteral("C:\\Tef_Dial\\");

// The classic Trim: drops leading and trailing characters up to the space,
// control characters included.
QString aparaTexto(const QString& texto)
{
    qsizetype b = 0;
    qsizetype e = texto.size();
    while (b < e && texto[b].unicode() <= 0x20) {
        ++b;
    }
    while (e > b && texto[e - 1].unicode() <= 0x20) {
        --e;
    }
    return texto.mid(b, e - b);
}

QByteArray aparaBytes(const QByteArray& bytes)
{
    qsizetype b = 0;
    qsizetype e = bytes.size();
    while (b < e && quint8(bytes[b]) <= 0x20) {
        ++b;
    }
    while (e > b && quint8(bytes[e - 1]) <= 0x20) {
        --e;
    }
    return bytes.mid(b, e - b);
}

// Scrambled values: descrambled byte for byte; each byte is one character.
QString desembaralha(const QByteArray& bytes)
{
    return QString::fromLatin1(EmbaralhaTexto(bytes));
}

QByteArray embaralha(const QString& texto)
{
    // The scrambling keeps the low 8 bits of each character, so the result
    // is all Latin-1.
    return EmbaralhaTexto(texto).toLatin1();
}

QString lerTexto(const IniFile& ini, const QString& secao, const QString& chave, const QString& padrao = {})
{
    return IniFile::decodeText(ini.readString(secao, chave, IniFile::encodeText(padrao)));
}

// Collects the writes of one operation so that a refused value stops the
// save instead of leaving a half-written file.
class Gravador {
public:
    explicit Gravador(IniFile& ini) : m_ini(ini) {}

    void texto(const QString& secao, const QString& chave, const QString& valor)
    {
        bytes(secao, chave, IniFile::encodeText(valor));
    }
    void bytes(const QString& secao, const QString& chave, const QByteArray& valor)
    {
        confere(m_ini.writeString(secao, chave, valor), secao, chave);
    }
    void inteiro(const QString& secao, const QString& chave, int valor)
    {
        confere(m_ini.writeInteger(secao, chave, valor), secao, chave);
    }
    void real(const QString& secao, const QString& chave, double valor)
    {
        confere(m_ini.writeFloat(secao, chave, valor), secao, chave);
    }
    void logico(const QString& secao, const QString& chave, bool valor)
    {
        confere(m_ini.writeBool(secao, chave, valor), secao, chave);
    }

    void salva()
    {
        if (!m_recusadas.isEmpty()) {
            throw IniFileError(QStringLiteral("Valor que não pode ser gravado em %1: %2")
                                   .arg(m_ini.path(), m_recusadas.join(QStringLiteral(", "))));
        }
        if (!m_ini.save()) {
            throw IniFileError(
                QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(m_ini.path(), m_ini.errorString()));
        }
    }

private:
    void confere(bool ok, const QString& secao, const QString& chave)
    {
        if (!ok) {
            m_recusadas << QStringLiteral("[%1] %2").arg(secao, chave);
        }
    }

    IniFile& m_ini;
    QStringList m_recusadas;
};

IniFile abreParaGravar(const QString& caminho)
{
    IniFile ini;
    if (!ini.load(caminho)) {
        // Writing over a file that could not be read would lose its other keys.
        throw IniFileError(
            QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(caminho, ini.errorString()));
    }
    return ini;
}

} // namespace

QString TFuncoesPAF::caminhoArquivoINI() const
{
    return m_caminhoArquivo.isEmpty() ? caminhoTerminal(QStringLiteral("ArqVerifica.ini")) : m_caminhoArquivo;
}

void TFuncoesPAF::LeArquivoINI(db::Connection& conn)
{
    // A file that is there but cannot be read stops here (IniFileError):
    // reading it as empty would put the terminal at every default.
    const IniFile ini(caminhoArquivoINI());

    if (!ini.found()) {
        // First start: the fiscal printer settings registered for the
        // terminal, and every business mode on. A table without rows reads as
        // a row of nulls.
        const std::vector<db::Row> rows = conn.query(QStringLiteral("select * from config_pdv"));
        const std::optional<db::Row> cfg = rows.empty() ? std::nullopt : std::optional<db::Row>(rows.front());
        const auto texto = [&](const char* col) { return cfg ? cfg->text(QLatin1String(col)) : QString(); };
        const auto inteiro = [&](const char* col) { return cfg ? cfg->integer(QLatin1String(col)) : 0; };
        gPortaECF = texto("PORTA");
        gModeloECF = inteiro("MODELO");
        gBaudRateECF = inteiro("BAUDRATE");
        gDataBitsECF = inteiro("DATABITS");
        gParityECF = inteiro("PARITY");
        gStopBitsECF = inteiro("STOPBITS");
        gHandShakingECF = inteiro("HANDSHAKING");
        gHardFlowECF = inteiro("HARDFLOW") != 0;
        gSoftFlowECF = inteiro("SOFTFLOW") != 0;
        gSerial.clear();
        gGT = QStringLiteral("0");
        gDAVPV = true;
        gPosto = true;
        gRestaurante = true;
        return;
    }

    gSerial = aparaTexto(desembaralha(ini.readString(kPAFECF, QStringLiteral("Serial"))));
    gGT = desembaralha(aparaBytes(ini.readString(kPAFECF, QStringLiteral("GTECF"))));
    gModeloECF = ini.readInteger(kPAFECF, QStringLiteral("Modelo"), 0);
    gPortaECF = lerTexto(ini, kPAFECF, QStringLiteral("Porta"));
    gBaudRateECF = ini.readInteger(kPAFECF, QStringLiteral("BaudRate"), 9600);
    gDataBitsECF = ini.readInteger(kPAFECF, QStringLiteral("DataBitsECF"), 8);
    gParityECF = ini.readInteger(kPAFECF, QStringLiteral("ParityECF"), 0);
    gStopBitsECF = ini.readInteger(kPAFECF, QStringLiteral("StopBitsECF"), 0);
    gHandShakingECF = ini.readInteger(kPAFECF, QStringLiteral("HandShakingECF"), 2);
    gHardFlowECF = ini.readBool(kPAFECF, QStringLiteral("HardFlowECF"), true);
    gSoftFlowECF = ini.readBool(kPAFECF, QStringLiteral("SoftFlowECF"), false);
    gCaixa = lerTexto(ini, kPAFECF, QStringLiteral("CAIXA"));
    gPathArqMenu = lerTexto(ini, kPAFECF, QStringLiteral("PATHMENUFISCAL"));

    gModeloBal = ini.readInteger(kBALANCA, QStringLiteral("MODELO"), 0);
    gHandShake = ini.readInteger(kBALANCA, QStringLiteral("HANDSHAKE"), 0);
    gParity = ini.readInteger(kBALANCA, QStringLiteral("PARITY"), 0);
    gStopBits = ini.readInteger(kBALANCA, QStringLiteral("STOPBITS"), 0);
    gDataBits = ini.readInteger(kBALANCA, QStringLiteral("DATABITIS"), 0);
    gBaudRate = ini.readInteger(kBALANCA, QStringLiteral("BAUDRATE"), 0);
    gPortaBal = lerTexto(ini, kBALANCA, QStringLiteral("PORTASERIAL"));
    gDigito = lerTexto(ini, kBALANCA, QStringLiteral("DIGITOVERIFICADOR"));
    gBalAtiva = ini.readBool(kBALANCA, QStringLiteral("ATIVA"), false);
    gNumDigito = ini.readInteger(kBALANCA, QStringLiteral("NUMDIGITOSCODIGO"), 5);

    gDINHEIRO = lerTexto(ini, kFORMAPAGTO, QStringLiteral("DINHEIRO"));
    gCARTAO = lerTexto(ini, kFORMAPAGTO, QStringLiteral("CARTAO"));
    gCHEQUE = lerTexto(ini, kFORMAPAGTO, QStringLiteral("CHEQUE"));
    gNP = lerTexto(ini, kFORMAPAGTO, QStringLiteral("NP"));
    gCARNE = lerTexto(ini, kFORMAPAGTO, QStringLiteral("CARNE"));
    gBOLETO = lerTexto(ini, kFORMAPAGTO, QStringLiteral("BOLETO"));
    gOUTROS = lerTexto(ini, kFORMAPAGTO, QStringLiteral("OUTROS"));
    gCONVENIO = lerTexto(ini, kFORMAPAGTO, QStringLiteral("CONVENIO"));

    gTEF = ini.readBool(kTEF, QStringLiteral("TEF"), false);
    gPathTEF = lerTexto(ini, kTEF, QStringLiteral("PathTEFDial"), kPathTEFPadrao);
    gCartoes = ini.readInteger(kTEF, QStringLiteral("NumCartoes"), 0);
    sContaCER = ini.readInteger(kTEF, QStringLiteral("CER"), 0);
    sTEFViaUnica = ini.readBool(kTEF, QStringLiteral("VIAS"), true);
    sTipoTef = ini.readInteger(kTEF, QStringLiteral("TIPOTEF"), 0);
    gVerEstadoECF = ini.readBool(kTEF, QStringLiteral("VERESTADOECF"), true);

    gChavePub = lerTexto(ini, kRSA, QStringLiteral("CHAVEPUB"));
    gChavePriv = lerTexto(ini, kRSA, QStringLiteral("CHAVEPRIV"));

    gDAVPV = ini.readBool(kGERAL, QStringLiteral("DAVPV"), false);
    gPosto = ini.readBool(kGERAL, QStringLiteral("POSTO"), false);
    gRestaurante = ini.readBool(kGERAL, QStringLiteral("RESTAURANTE"), false);
    gDecimais = ini.readInteger(kGERAL, QStringLiteral("DECIMAIS"), 2);
    gCodNacional = lerTexto(ini, kGERAL, QStringLiteral("CNIEE"), QStringLiteral("0"));
    gValorSangria = Money::fromDouble(ini.readFloat(kGERAL, QStringLiteral("VALOR_SANGRIA"), 0.0));
    gIndiceGerencial = ini.readInteger(kGERAL, QStringLiteral("INDICE_GERENCIAL"), 0);
    gIndiceIdentifica = ini.readInteger(kGERAL, QStringLiteral("INDICE_IDENTIFICACAO"), 0);
    gIndiceParametro = ini.readInteger(kGERAL, QStringLiteral("INDICE_PARAMETRO"), 0);
    gIndiceAbastec = ini.readInteger(kGERAL, QStringLiteral("INDICE_ABASTEC"), 0);
    gIndiceEncerrante = ini.readInteger(kGERAL, QStringLiteral("INDICE_ENCERRANTE"), 0);
    gIndiceNFCe = ini.readInteger(kGERAL, QStringLiteral("INDICE_NFCE"), 0);
    gIndiceMesaAbr = ini.readInteger(kGERAL, QStringLiteral("INDICE_MESA_ABR"), 0);
    gIndiceConfMesa = ini.readInteger(kGERAL, QStringLiteral("INDICE_CONF_MESA"), 0);
    gIndiceTransfMesa = ini.readInteger(kGERAL, QStringLiteral("INDICE_TRANSF_MESA"), 0);
    gIndiceAfericao = ini.readInteger(kGERAL, QStringLiteral("INDICE_AFERICAO"), 0);
    gIndiceEstFisico = ini.readInteger(kGERAL, QStringLiteral("INDICE_ESTFISICO"), 0);
    gIndicePerdaCom = ini.readInteger(kGERAL, QStringLiteral("INDICE_PERCACOM"), 0);
    gIndiceRetCom = ini.readInteger(kGERAL, QStringLiteral("INDICE_RETCOM"), 0);
    gIndiceSemCom = ini.readInteger(kGERAL, QStringLiteral("INDICE_SEMCOM"), 0);
    gIndicePerdaEst = ini.readInteger(kGERAL, QStringLiteral("INDICE_PERDAEST"), 0);
    gIndiceDescontinua = ini.readInteger(kGERAL, QStringLiteral("INDICE_DESCONTINUA"), 0);
    gGerFechaCaixa = ini.readBool(kGERAL, QStringLiteral("GER_FECHAR_CAIXA"), false);
    gLXFechaCaixa = ini.readBool(kGERAL, QStringLiteral("LX_FECHAR_CAIXA"), false);
    gAbastCupom = ini.readInteger(kGERAL, QStringLiteral("ABAST_CUPOM"), 2);
    gVLEnvio = lerTexto(ini, kGERAL, QStringLiteral("VIDALINK_ENVIO"));
    gVLResposta = lerTexto(ini, kGERAL, QStringLiteral("VIDALINK_RESPOSTA"));
    gUFAlternada = lerTexto(ini, kGERAL, QStringLiteral("UF_ALTERNADA"));
    gArqTXTDav = ini.readBool(kGERAL, QStringLiteral("ARQ_TXT_DAV"), false);
    gTXTAutomatico = ini.readBool(kGERAL, QStringLiteral("TXT_AUTOMATICO"), false);

    // The nozzle map: one [POSTO] entry per registered nozzle, as prepared
    // outside the program. Entries without a tank or pump number are skipped;
    // so are numbers too long for an integer.
    TabelaBicos.clear();
    const int bicos = QuantidadeBicos(conn);
    for (int n = 1; n <= bicos; ++n) {
        const QString sufixo = QString::number(n);
        const QString tanque =
            SomenteNumeros(desembaralha(ini.readString(kPOSTO, QStringLiteral("TANQUE_") + sufixo)));
        const QString bomba = SomenteNumeros(desembaralha(ini.readString(kPOSTO, QStringLiteral("BOMBA_") + sufixo)));
        const QString bico = desembaralha(ini.readString(kPOSTO, QStringLiteral("BICO_") + sufixo));
        if (tanque.isEmpty() || bomba.isEmpty()) {
            continue;
        }
        bool okTanque = false;
        bool okBomba = false;
        TBicoTanque linha;
        linha.TANQUE = tanque.toInt(&okTanque);
        linha.BOMBA = bomba.toInt(&okBomba);
        linha.BICO = bico;
        if (okTanque && okBomba) {
            TabelaBicos.push_back(linha);
        }
    }

    // A double carries no more than 15 significant decimals; a larger
    // setting would only make the format absurdly long.
    gFormatoDec = QStringLiteral("0.") + QString(std::clamp(gDecimais, 0, 15), QLatin1Char('0'));
    switch (gDecimais) {
    case 2:
        gMascaraDec = QStringLiteral("###,###,###,##0.00");
        break;
    case 3:
        gMascaraDec = QStringLiteral("###,###,###,###0.000");
        break;
    case 4:
        gMascaraDec = QStringLiteral("###,###,###,####0.0000");
        break;
    case 5:
        gMascaraDec = QStringLiteral("###,###,###,#####0.00000");
        break;
    default:
        break; // any other number of decimals keeps the previous mask
    }
}

void TFuncoesPAF::GravaArqINI(const QString& pSerial, const QString& pTotalizador, [[maybe_unused]] int pModeloECF,
                              [[maybe_unused]] const QString& pMD5)
{
    // pSerial here is the parameter, not the fiscal-device field of the same
    // name; Modelo comes from gModeloECF and the digest is kept nowhere.
    IniFile ini = abreParaGravar(caminhoArquivoINI());
    Gravador g(ini);

    g.bytes(kPAFECF, QStringLiteral("Serial"), embaralha(pSerial));
    g.bytes(kPAFECF, QStringLiteral("GTECF"), embaralha(pTotalizador));
    g.inteiro(kPAFECF, QStringLiteral("Modelo"), gModeloECF);
    g.texto(kPAFECF, QStringLiteral("Porta"), gPortaECF);
    g.inteiro(kPAFECF, QStringLiteral("BaudRate"), gBaudRateECF);
    g.inteiro(kPAFECF, QStringLiteral("DataBitsECF"), gDataBitsECF);
    g.inteiro(kPAFECF, QStringLiteral("ParityECF"), gParityECF);
    g.inteiro(kPAFECF, QStringLiteral("StopBitsECF"), gStopBitsECF);
    g.inteiro(kPAFECF, QStringLiteral("HandShakingECF"), gHandShakingECF);
    g.logico(kPAFECF, QStringLiteral("HardFlowECF"), gHardFlowECF);
    g.logico(kPAFECF, QStringLiteral("SoftFlowECF"), gSoftFlowECF);
    g.texto(kPAFECF, QStringLiteral("CAIXA"), gCaixa);
    g.texto(kPAFECF, QStringLiteral("PATHMENUFISCAL"), gPathArqMenu);

    g.texto(kFORMAPAGTO, QStringLiteral("DINHEIRO"), gDINHEIRO);
    g.texto(kFORMAPAGTO, QStringLiteral("CARTAO"), gCARTAO);
    g.texto(kFORMAPAGTO, QStringLiteral("CHEQUE"), gCHEQUE);
    g.texto(kFORMAPAGTO, QStringLiteral("NP"), gNP);
    g.texto(kFORMAPAGTO, QStringLiteral("CARNE"), gCARNE);
    g.texto(kFORMAPAGTO, QStringLiteral("BOLETO"), gBOLETO);
    g.texto(kFORMAPAGTO, QStringLiteral("OUTROS"), gOUTROS);
    g.texto(kFORMAPAGTO, QStringLiteral("CONVENIO"), gCONVENIO);

    g.inteiro(kBALANCA, QStringLiteral("MODELO"), gModeloBal);
    g.inteiro(kBALANCA, QStringLiteral("HANDSHAKE"), gHandShake);
    g.inteiro(kBALANCA, QStringLiteral("PARITY"), gParity);
    g.inteiro(kBALANCA, QStringLiteral("STOPBITS"), gStopBits);
    g.inteiro(kBALANCA, QStringLiteral("DATABITIS"), gDataBits);
    g.inteiro(kBALANCA, QStringLiteral("BAUDRATE"), gBaudRate);
    g.texto(kBALANCA, QStringLiteral("PORTASERIAL"), gPortaBal);
    g.texto(kBALANCA, QStringLiteral("DIGITOVERIFICADOR"), gDigito);
    g.inteiro(kBALANCA, QStringLiteral("NUMDIGITOSCODIGO"), gNumDigito);
    g.logico(kBALANCA, QStringLiteral("ATIVA"), gBalAtiva);

    g.logico(kTEF, QStringLiteral("TEF"), gTEF);
    g.texto(kTEF, QStringLiteral("PathTEFDial"), gPathTEF);
    g.inteiro(kTEF, QStringLiteral("NumCartoes"), gCartoes);
    g.inteiro(kTEF, QStringLiteral("CER"), sContaCER);
    g.logico(kTEF, QStringLiteral("VIAS"), sTEFViaUnica);
    g.inteiro(kTEF, QStringLiteral("TIPOTEF"), sTipoTef);
    g.logico(kTEF, QStringLiteral("VERESTADOECF"), gVerEstadoECF);

    g.texto(kRSA, QStringLiteral("CHAVEPUB"), gChavePub);
    g.texto(kRSA, QStringLiteral("CHAVEPRIV"), gChavePriv);

    g.logico(kGERAL, QStringLiteral("DAVPV"), gDAVPV);
    g.logico(kGERAL, QStringLiteral("POSTO"), gPosto);
    g.logico(kGERAL, QStringLiteral("RESTAURANTE"), gRestaurante);
    g.inteiro(kGERAL, QStringLiteral("DECIMAIS"), gDecimais);
    g.texto(kGERAL, QStringLiteral("CNIEE"), gCodNacional);
    g.real(kGERAL, QStringLiteral("VALOR_SANGRIA"), gValorSangria.toDouble());
    g.inteiro(kGERAL, QStringLiteral("INDICE_GERENCIAL"), gIndiceGerencial);
    g.inteiro(kGERAL, QStringLiteral("INDICE_IDENTIFICACAO"), gIndiceIdentifica);
    g.inteiro(kGERAL, QStringLiteral("INDICE_PARAMETRO"), gIndiceParametro);
    g.inteiro(kGERAL, QStringLiteral("INDICE_ABASTEC"), gIndiceAbastec);
    g.inteiro(kGERAL, QStringLiteral("INDICE_ENCERRANTE"), gIndiceEncerrante);
    g.inteiro(kGERAL, QStringLiteral("INDICE_NFCE"), gIndiceNFCe);
    g.inteiro(kGERAL, QStringLiteral("INDICE_MESA_ABR"), gIndiceMesaAbr);
    g.inteiro(kGERAL, QStringLiteral("INDICE_CONF_MESA"), gIndiceConfMesa);
    g.inteiro(kGERAL, QStringLiteral("INDICE_TRANSF_MESA"), gIndiceTransfMesa);
    g.inteiro(kGERAL, QStringLiteral("INDICE_AFERICAO"), gIndiceAfericao);
    g.inteiro(kGERAL, QStringLiteral("INDICE_ESTFISICO"), gIndiceEstFisico);
    g.inteiro(kGERAL, QStringLiteral("INDICE_PERCACOM"), gIndicePerdaCom);
    g.inteiro(kGERAL, QStringLiteral("INDICE_RETCOM"), gIndiceRetCom);
    g.inteiro(kGERAL, QStringLiteral("INDICE_SEMCOM"), gIndiceSemCom);
    g.inteiro(kGERAL, QStringLiteral("INDICE_PERDAEST"), gIndicePerdaEst);
    g.inteiro(kGERAL, QStringLiteral("INDICE_DESCONTINUA"), gIndiceDescontinua);
    g.logico(kGERAL, QStringLiteral("GER_FECHAR_CAIXA"), gGerFechaCaixa);
    g.logico(kGERAL, QStringLiteral("LX_FECHAR_CAIXA"), gLXFechaCaixa);
    g.inteiro(kGERAL, QStringLiteral("ABAST_CUPOM"), gAbastCupom);
    g.texto(kGERAL, QStringLiteral("VIDALINK_ENVIO"), gVLEnvio);
    g.texto(kGERAL, QStringLiteral("VIDALINK_RESPOSTA"), gVLResposta);
    g.texto(kGERAL, QStringLiteral("UF_ALTERNADA"), gUFAlternada);
    g.logico(kGERAL, QStringLiteral("ARQ_TXT_DAV"), gArqTXTDav);
    g.logico(kGERAL, QStringLiteral("TXT_AUTOMATICO"), gTXTAutomatico);

    g.salva();
}

void TFuncoesPAF::IncrementaContadorCER()
{
    IniFile ini = abreParaGravar(caminhoArquivoINI());
    if (!ini.found()) {
        return;
    }
    ++sContaCER;
    Gravador g(ini);
    g.inteiro(kTEF, QStringLiteral("CER"), sContaCER);
    g.salva();
}

void TFuncoesPAF::CarregarDadosPathTEF()
{
    gPathReqTEF = gPathTEF + QStringLiteral("Req\\");
    gPathRespTEF = gPathTEF + QStringLiteral("Resp\\");
    if (sTipoTef != 0 && sTipoTef != 2) {
        gPathGT = gPathTEF + QStringLiteral("ClientSitef.exe");
    } else {
        gPathGT = gPathTEF + QStringLiteral("Tef_dial.exe");
    }
}

} // namespace pdv
