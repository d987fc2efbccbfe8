#include "common/FuncoesPAF.h"

#include "common/IniFile.h"
#include "common/Library.h"
#include "common/Rotinas.h"
#include "common/Terminal.h"

#include <algorithm>
#include <optional>
#include <variant>

namespace pdv {

namespace {

const QString kPAFECF = QStringLiteral("PAFECF");
const QString kBALANCA = QStringLiteral("BALANCA");
const QString kFORMAPAGTO = QStringLiteral("FORMAPAGTO");
const QString kTEF = QStringLiteral("TEF");
const QString kRSA = QStringLiteral("RSA");
const QString kSAT = QStringLiteral("SAT");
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

// One key of the table, read in the format of its type; a missing or
// unreadable value gives the key's default.
QString le(const IniFile& ini, const TChaveArqINI<QString>& c) { return lerTexto(ini, c.secao, c.chave, c.padrao); }
int le(const IniFile& ini, const TChaveArqINI<int>& c) { return ini.readInteger(c.secao, c.chave, c.padrao); }
bool le(const IniFile& ini, const TChaveArqINI<bool>& c) { return ini.readBool(c.secao, c.chave, c.padrao); }
// Amounts are kept as the decimal text of a double in the file.
Money le(const IniFile& ini, const TChaveArqINI<Money>& c)
{
    return Money::fromDouble(ini.readFloat(c.secao, c.chave, c.padrao.toDouble()));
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
    // One key of the table, written in the format of its type.
    void valor(const QString& secao, const QString& chave, const QString& v) { texto(secao, chave, v); }
    void valor(const QString& secao, const QString& chave, int v) { inteiro(secao, chave, v); }
    void valor(const QString& secao, const QString& chave, bool v)
    {
        confere(m_ini.writeBool(secao, chave, v), secao, chave);
    }
    void valor(const QString& secao, const QString& chave, Money v)
    {
        confere(m_ini.writeFloat(secao, chave, v.toDouble()), secao, chave);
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

const std::vector<TChaveINI>& ChavesArqINI()
{
    using F = TFuncoesPAF;
    const auto texto = [](const QString& secao, const char* chave, QString F::*campo, const QString& padrao = {}) {
        return TChaveINI(TChaveArqINI<QString>{secao, QLatin1String(chave), campo, padrao});
    };
    const auto inteiro = [](const QString& secao, const char* chave, int F::*campo, int padrao = 0) {
        return TChaveINI(TChaveArqINI<int>{secao, QLatin1String(chave), campo, padrao});
    };
    const auto logico = [](const QString& secao, const char* chave, bool F::*campo, bool padrao = false) {
        return TChaveINI(TChaveArqINI<bool>{secao, QLatin1String(chave), campo, padrao});
    };
    const auto valor = [](const QString& secao, const char* chave, Money F::*campo, Money padrao = {}) {
        return TChaveINI(TChaveArqINI<Money>{secao, QLatin1String(chave), campo, padrao});
    };

    // In the order of writing: a new file lists sections and keys in it.
    static const std::vector<TChaveINI> chaves{
        // [PAFECF] Serial and GTECF come first (GravaArqINI, LeArquivoINI).
        inteiro(kPAFECF, "Modelo", &F::gModeloECF),
        texto(kPAFECF, "Porta", &F::gPortaECF),
        inteiro(kPAFECF, "BaudRate", &F::gBaudRateECF, 9600),
        inteiro(kPAFECF, "DataBitsECF", &F::gDataBitsECF, 8),
        inteiro(kPAFECF, "ParityECF", &F::gParityECF),
        inteiro(kPAFECF, "StopBitsECF", &F::gStopBitsECF),
        inteiro(kPAFECF, "HandShakingECF", &F::gHandShakingECF, 2),
        logico(kPAFECF, "HardFlowECF", &F::gHardFlowECF, true),
        logico(kPAFECF, "SoftFlowECF", &F::gSoftFlowECF),
        texto(kPAFECF, "CAIXA", &F::gCaixa),
        texto(kPAFECF, "PATHMENUFISCAL", &F::gPathArqMenu),

        texto(kFORMAPAGTO, "DINHEIRO", &F::gDINHEIRO),
        texto(kFORMAPAGTO, "CARTAO", &F::gCARTAO),
        texto(kFORMAPAGTO, "CHEQUE", &F::gCHEQUE),
        texto(kFORMAPAGTO, "NP", &F::gNP),
        texto(kFORMAPAGTO, "CARNE", &F::gCARNE),
        texto(kFORMAPAGTO, "BOLETO", &F::gBOLETO),
        texto(kFORMAPAGTO, "OUTROS", &F::gOUTROS),
        texto(kFORMAPAGTO, "CONVENIO", &F::gCONVENIO),

        inteiro(kBALANCA, "MODELO", &F::gModeloBal),
        inteiro(kBALANCA, "HANDSHAKE", &F::gHandShake),
        inteiro(kBALANCA, "PARITY", &F::gParity),
        inteiro(kBALANCA, "STOPBITS", &F::gStopBits),
        inteiro(kBALANCA, "DATABITIS", &F::gDataBits),
        inteiro(kBALANCA, "BAUDRATE", &F::gBaudRate),
        texto(kBALANCA, "PORTASERIAL", &F::gPortaBal),
        texto(kBALANCA, "DIGITOVERIFICADOR", &F::gDigito),
        inteiro(kBALANCA, "NUMDIGITOSCODIGO", &F::gNumDigito, 5),
        logico(kBALANCA, "ATIVA", &F::gBalAtiva),

        logico(kTEF, "TEF", &F::gTEF),
        texto(kTEF, "PathTEFDial", &F::gPathTEF, kPathTEFPadrao),
        inteiro(kTEF, "NumCartoes", &F::gCartoes),
        inteiro(kTEF, "CER", &F::sContaCER),
        logico(kTEF, "VIAS", &F::sTEFViaUnica, true),
        inteiro(kTEF, "TIPOTEF", &F::sTipoTef),
        logico(kTEF, "VERESTADOECF", &F::gVerEstadoECF, true),
        inteiro(kTEF, "TEMPORESPOSTA", &F::gTempoRespostaTEF, 180),
        inteiro(kTEF, "TEMPOSTATUS", &F::gTempoStatusTEF, 30),
        inteiro(kTEF, "TENTATIVASGP", &F::gTentativasGP, 3),

        inteiro(kSAT, "TEMPORESPOSTA", &F::gTempoRespostaSAT, 30),
        inteiro(kSAT, "TEMPOLONGO", &F::gTempoLongoSAT, 300),

        texto(kRSA, "CHAVEPUB", &F::gChavePub),
        texto(kRSA, "CHAVEPRIV", &F::gChavePriv),

        logico(kGERAL, "DAVPV", &F::gDAVPV),
        logico(kGERAL, "POSTO", &F::gPosto),
        logico(kGERAL, "RESTAURANTE", &F::gRestaurante),
        inteiro(kGERAL, "DECIMAIS", &F::gDecimais, 2),
        texto(kGERAL, "CNIEE", &F::gCodNacional, QStringLiteral("0")),
        valor(kGERAL, "VALOR_SANGRIA", &F::gValorSangria),
        inteiro(kGERAL, "INDICE_GERENCIAL", &F::gIndiceGerencial),
        inteiro(kGERAL, "INDICE_IDENTIFICACAO", &F::gIndiceIdentifica),
        inteiro(kGERAL, "INDICE_PARAMETRO", &F::gIndiceParametro),
        inteiro(kGERAL, "INDICE_ABASTEC", &F::gIndiceAbastec),
        inteiro(kGERAL, "INDICE_ENCERRANTE", &F::gIndiceEncerrante),
        inteiro(kGERAL, "INDICE_NFCE", &F::gIndiceNFCe),
        inteiro(kGERAL, "INDICE_MESA_ABR", &F::gIndiceMesaAbr),
        inteiro(kGERAL, "INDICE_CONF_MESA", &F::gIndiceConfMesa),
        inteiro(kGERAL, "INDICE_TRANSF_MESA", &F::gIndiceTransfMesa),
        inteiro(kGERAL, "INDICE_AFERICAO", &F::gIndiceAfericao),
        inteiro(kGERAL, "INDICE_ESTFISICO", &F::gIndiceEstFisico),
        inteiro(kGERAL, "INDICE_PERCACOM", &F::gIndicePerdaCom),
        inteiro(kGERAL, "INDICE_RETCOM", &F::gIndiceRetCom),
        inteiro(kGERAL, "INDICE_SEMCOM", &F::gIndiceSemCom),
        inteiro(kGERAL, "INDICE_PERDAEST", &F::gIndicePerdaEst),
        inteiro(kGERAL, "INDICE_DESCONTINUA", &F::gIndiceDescontinua),
        logico(kGERAL, "GER_FECHAR_CAIXA", &F::gGerFechaCaixa),
        logico(kGERAL, "LX_FECHAR_CAIXA", &F::gLXFechaCaixa),
        inteiro(kGERAL, "ABAST_CUPOM", &F::gAbastCupom, 2),
        texto(kGERAL, "VIDALINK_ENVIO", &F::gVLEnvio),
        texto(kGERAL, "VIDALINK_RESPOSTA", &F::gVLResposta),
        texto(kGERAL, "UF_ALTERNADA", &F::gUFAlternada),
        logico(kGERAL, "ARQ_TXT_DAV", &F::gArqTXTDav),
        logico(kGERAL, "TXT_AUTOMATICO", &F::gTXTAutomatico),
    };
    return chaves;
}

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

    // Serial and GTECF are scrambled, and trimmed on opposite sides of the
    // descrambling: blanks inside the scrambled serial become blanks of the
    // serial, blanks around the scrambled grand total are the file's.
    gSerial = aparaTexto(desembaralha(ini.readString(kPAFECF, QStringLiteral("Serial"))));
    gGT = desembaralha(aparaBytes(ini.readString(kPAFECF, QStringLiteral("GTECF"))));
    for (const TChaveINI& entrada : ChavesArqINI()) {
        std::visit([&](const auto& c) { this->*c.campo = le(ini, c); }, entrada);
    }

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

    // Serial and GTECF are written scrambled, from the arguments rather than
    // from the holder.
    g.bytes(kPAFECF, QStringLiteral("Serial"), embaralha(pSerial));
    g.bytes(kPAFECF, QStringLiteral("GTECF"), embaralha(pTotalizador));
    for (const TChaveINI& entrada : ChavesArqINI()) {
        std::visit([&](const auto& c) { g.valor(c.secao, c.chave, this->*c.campo); }, entrada);
    }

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
