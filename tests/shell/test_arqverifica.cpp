/*
 * Tests how TFuncoesPAF writes its settings to an INI file and reads them back. GravaArqINI writes
 * the holder's fields, and LeArquivoINI reads them with a connection to a scratch database, which
 * supplies the config_pdv row and the registered nozzles. IniFile inspects the raw file that
 * results. Each test gets a fresh temporary folder and database from the fixture. The helpers set
 * every setting away from its default and then compare field by field, so a key that is skipped,
 * swapped or misformatted fails by name.
 */
#include "common/FuncoesPAF.h"
#include "common/IniFile.h"
#include "common/Library.h"

#include "DadosTeste.h"
#include "ScratchDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <variant>

namespace pdv {
namespace {

// Shorthand for the scrambling that the tests expect on the serial, the grand total and the POSTO
// entries, so expected file bytes can be built inline.
QByteArray emb(const QByteArray& texto)
{
    return EmbaralhaTexto(texto);
}

// Each test runs with its own temporary folder and scratch database. The settings file sits at a
// fixed name inside that folder, and it does not exist until escreve or GravaArqINI creates it.
class ArqVerifica : public ::testing::Test {
protected:
    // If the temporary folder failed to be created, arquivo() would point into a folder that isn't
    // there, and every later write would fail for an unrelated reason.
    void SetUp() override { ASSERT_TRUE(pasta.isValid()); }

    // Only builds the path; it neither creates nor checks the file, so tests can also check that
    // an operation left no file behind.
    QString arquivo() const { return pasta.filePath(QStringLiteral("ArqVerifica.ini")); }

    // Replaces the whole file with the given bytes, with no text conversion, so tests control line
    // ends and bytes above 127 exactly.
    void escreve(const QByteArray& bytes)
    {
        QFile f(arquivo());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Returns the raw bytes. A missing file records a failure and yields an empty array, so the
    // caller's comparison also fails instead of crashing.
    QByteArray conteudo() const
    {
        QFile f(arquivo());
        if (!f.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "no settings file";
            return {};
        }
        return f.readAll();
    }

    // Registers nozzles with ids 1 to quantidade, all on tank 1, each with a pump equal to its id
    // and a two-digit code (id 3 gives "03"). The nozzle map tests rely on the reader reading only
    // as many POSTO entries as there are registered nozzles. Zero inserts nothing.
    void cadastraBicos(int quantidade)
    {
        for (int id = 1; id <= quantidade; ++id) {
            db.conn().execute(QStringLiteral("insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador) "
                                             "values (:id, :tanque, :bomba, :bico)"),
                              {{QStringLiteral("id"), id},
                               {QStringLiteral("tanque"), 1},
                               {QStringLiteral("bomba"), id},
                               {QStringLiteral("bico"), QString::number(id).rightJustified(2, QLatin1Char('0'))}});
        }
    }

    // A holder that reads the file as it stands now.
    TFuncoesPAF le()
    {
        // A new holder for each read, so values from an earlier read or write cannot carry over
        // into what the test checks.
        TFuncoesPAF paf(arquivo());
        paf.LeArquivoINI(db.conn());
        return paf;
    }

    // Supplies the connection that LeArquivoINI needs for the config_pdv and bicos_abastec tables.
    test::ScratchDatabase db;
    // QTemporaryDir replaces the XXXXXX with random characters and removes the folder when the
    // fixture is destroyed.
    QTemporaryDir pasta{test::testTempRoot() + QStringLiteral("/arqverifica-XXXXXX")};
};

// Every setting that goes to the file, set away from its default.
void preencheConfiguracoes(TFuncoesPAF& p)
{
    // Every value differs from the defaults listed in
    // AFileWithoutKeysPutsEverySettingAtItsDefault. So if the writer or reader skips a field, that
    // field falls back to its default and the comparison fails.
    p.gModeloECF = 11;
    p.gPortaECF = QStringLiteral("COM4");
    p.gBaudRateECF = 115200;
    p.gDataBitsECF = 7;
    p.gParityECF = 2;
    p.gStopBitsECF = 1;
    p.gHandShakingECF = 3;
    p.gHardFlowECF = false;
    p.gSoftFlowECF = true;
    p.gCaixa = QStringLiteral("007");
    p.gPathArqMenu = QStringLiteral("C:\\PDV\\Menu Fiscal\\");
    p.gDINHEIRO = QStringLiteral("Dinheiro");
    // Accented texts check that the file is converted to and from Windows-1252 rather than UTF-8.
    p.gCARTAO = QStringLiteral("Cartão");
    p.gCHEQUE = QStringLiteral("Cheque");
    p.gNP = QStringLiteral("Nota Promissória");
    p.gCARNE = QStringLiteral("Carnê");
    p.gBOLETO = QStringLiteral("Boleto");
    p.gOUTROS = QStringLiteral("Outros");
    p.gCONVENIO = QStringLiteral("Convênio");
    p.gModeloBal = 3;
    p.gHandShake = 1;
    p.gParity = 2;
    p.gStopBits = 2;
    p.gDataBits = 7;
    p.gBaudRate = 4800;
    p.gPortaBal = QStringLiteral("COM2");
    p.gDigito = QStringLiteral("S");
    p.gNumDigito = 6;
    p.gBalAtiva = true;
    p.gTEF = true;
    p.gPathTEF = QStringLiteral("D:\\TEF\\");
    p.gCartoes = 3;
    p.sContaCER = 17;
    p.sTEFViaUnica = false;
    p.sTipoTef = 1;
    p.gVerEstadoECF = false;
    p.gTempoRespostaTEF = 240;
    p.gTempoStatusTEF = 45;
    p.gTentativasGP = 5;
    p.gTempoRespostaSAT = 12;
    p.gTempoLongoSAT = 600;
    p.gChavePub = QStringLiteral("30819F300D06092A864886F70D");
    p.gChavePriv = QStringLiteral("3082025C02010002818100");
    p.gDAVPV = true;
    p.gPosto = true;
    p.gRestaurante = true;
    p.gDecimais = 3;
    p.gCodNacional = QStringLiteral("061101");
    // Written as "1500,75" (checked on the VALOR_SANGRIA line), so 15007500 units are 1500.75.
    p.gValorSangria = pdv::Money::fromUnits(15007500);
    // The sixteen index fields get 1 to 16 in list order. Because each value is distinct, two keys
    // read into the wrong fields show up as a mismatch.
    int indice = 1;
    for (int* campo : {&p.gIndiceGerencial, &p.gIndiceIdentifica, &p.gIndiceParametro, &p.gIndiceAbastec,
                       &p.gIndiceEncerrante, &p.gIndiceNFCe, &p.gIndiceMesaAbr, &p.gIndiceConfMesa,
                       &p.gIndiceTransfMesa, &p.gIndiceAfericao, &p.gIndiceEstFisico, &p.gIndicePerdaCom,
                       &p.gIndiceRetCom, &p.gIndiceSemCom, &p.gIndicePerdaEst, &p.gIndiceDescontinua}) {
        *campo = indice++;
    }
    p.gGerFechaCaixa = true;
    p.gLXFechaCaixa = true;
    p.gAbastCupom = 1;
    p.gVLEnvio = QStringLiteral("C:\\Vidalink\\Envio\\");
    p.gVLResposta = QStringLiteral("C:\\Vidalink\\Resposta\\");
    p.gUFAlternada = QStringLiteral("MG");
    p.gArqTXTDav = true;
    p.gTXTAutomatico = true;
}

// Compares the same fields that preencheConfiguracoes sets. gSerial and gGT come from
// GravaArqINI's arguments, and gFormatoDec and gMascaraDec are derived on reading, so callers
// check those four separately.
void confereConfiguracoes(const TFuncoesPAF& esperado, const TFuncoesPAF& lido)
{
// Streams the field name into the failure message, since the two values alone would not say which
// setting differs.
#define CONFERE(campo) EXPECT_EQ(lido.campo, esperado.campo) << #campo
    CONFERE(gModeloECF);
    CONFERE(gPortaECF);
    CONFERE(gBaudRateECF);
    CONFERE(gDataBitsECF);
    CONFERE(gParityECF);
    CONFERE(gStopBitsECF);
    CONFERE(gHandShakingECF);
    CONFERE(gHardFlowECF);
    CONFERE(gSoftFlowECF);
    CONFERE(gCaixa);
    CONFERE(gPathArqMenu);
    CONFERE(gDINHEIRO);
    CONFERE(gCARTAO);
    CONFERE(gCHEQUE);
    CONFERE(gNP);
    CONFERE(gCARNE);
    CONFERE(gBOLETO);
    CONFERE(gOUTROS);
    CONFERE(gCONVENIO);
    CONFERE(gModeloBal);
    CONFERE(gHandShake);
    CONFERE(gParity);
    CONFERE(gStopBits);
    CONFERE(gDataBits);
    CONFERE(gBaudRate);
    CONFERE(gPortaBal);
    CONFERE(gDigito);
    CONFERE(gNumDigito);
    CONFERE(gBalAtiva);
    CONFERE(gTEF);
    CONFERE(gPathTEF);
    CONFERE(gCartoes);
    CONFERE(sContaCER);
    CONFERE(sTEFViaUnica);
    CONFERE(sTipoTef);
    CONFERE(gVerEstadoECF);
    CONFERE(gTempoRespostaTEF);
    CONFERE(gTempoStatusTEF);
    CONFERE(gTentativasGP);
    CONFERE(gTempoRespostaSAT);
    CONFERE(gTempoLongoSAT);
    CONFERE(gChavePub);
    CONFERE(gChavePriv);
    CONFERE(gDAVPV);
    CONFERE(gPosto);
    CONFERE(gRestaurante);
    CONFERE(gDecimais);
    CONFERE(gCodNacional);
    CONFERE(gValorSangria);
    CONFERE(gIndiceGerencial);
    CONFERE(gIndiceIdentifica);
    CONFERE(gIndiceParametro);
    CONFERE(gIndiceAbastec);
    CONFERE(gIndiceEncerrante);
    CONFERE(gIndiceNFCe);
    CONFERE(gIndiceMesaAbr);
    CONFERE(gIndiceConfMesa);
    CONFERE(gIndiceTransfMesa);
    CONFERE(gIndiceAfericao);
    CONFERE(gIndiceEstFisico);
    CONFERE(gIndicePerdaCom);
    CONFERE(gIndiceRetCom);
    CONFERE(gIndiceSemCom);
    CONFERE(gIndicePerdaEst);
    CONFERE(gIndiceDescontinua);
    CONFERE(gGerFechaCaixa);
    CONFERE(gLXFechaCaixa);
    CONFERE(gAbastCupom);
    CONFERE(gVLEnvio);
    CONFERE(gVLResposta);
    CONFERE(gUFAlternada);
    CONFERE(gArqTXTDav);
    CONFERE(gTXTAutomatico);
#undef CONFERE
}

// ---------------------------------------------------------------------------
// Writing and reading back

TEST_F(ArqVerifica, WrittenSettingsReadBackWithTheSerialScrambled)
{
    // Built with the file path; the file does not exist yet, so GravaArqINI creates it.
    TFuncoesPAF origem(arquivo());
    preencheConfiguracoes(origem);
    // Serial with characters above 127: its scrambled bytes are above 127 too.
    const QString serial = QStringLiteral("ÇÃ0910BE01");
    // The third argument, 99, does not become Modelo, which is written as 11 from gModeloECF. The
    // digest is not written at all.
    origem.GravaArqINI(serial, QStringLiteral("12345,67"), 99, QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));

    const TFuncoesPAF lido = le();
    confereConfiguracoes(origem, lido);
    EXPECT_EQ(lido.gSerial, serial);
    EXPECT_EQ(lido.gGT, QStringLiteral("12345,67"));
    // Neither is set by preencheConfiguracoes; reading derives both from DECIMAIS=3.
    EXPECT_EQ(lido.gFormatoDec, QStringLiteral("0.000"));
    EXPECT_EQ(lido.gMascaraDec, QStringLiteral("###,###,###,###0.000"));

    const QByteArray bytes = conteudo();
    const IniFile ini(arquivo());
    // Stored scrambled, not as text.
    const QByteArray serialGravado = ini.readString(QStringLiteral("PAFECF"), QStringLiteral("Serial"));
    EXPECT_EQ(serialGravado, EmbaralhaTexto(serial.toLatin1()));
    // At least one scrambled byte is above 127, so the file must keep raw bytes rather than
    // re-encode them.
    EXPECT_TRUE(std::any_of(serialGravado.begin(), serialGravado.end(), [](char c) { return quint8(c) > 127; }));
    // The plain tail of the serial is nowhere in the file, which would not hold if the serial were
    // also written as text.
    EXPECT_FALSE(bytes.contains("0910BE01"));
    EXPECT_EQ(ini.readString(QStringLiteral("PAFECF"), QStringLiteral("GTECF")), emb("12345,67"));
    // Modelo comes from the holder; the digest goes nowhere.
    EXPECT_EQ(ini.readString(QStringLiteral("PAFECF"), QStringLiteral("Modelo")), "11");
    EXPECT_FALSE(bytes.contains("D41D8CD98F00B204E9800998ECF8427E"));
    // Windows-1252 text, booleans as 1/0, money with a decimal comma.
    EXPECT_EQ(ini.readString(QStringLiteral("FORMAPAGTO"), QStringLiteral("CARTAO")), "Cart\xE3o");
    EXPECT_EQ(ini.readString(QStringLiteral("PAFECF"), QStringLiteral("SoftFlowECF")), "1");
    EXPECT_EQ(ini.readString(QStringLiteral("PAFECF"), QStringLiteral("HardFlowECF")), "0");
    EXPECT_EQ(ini.readString(QStringLiteral("GERAL"), QStringLiteral("VALOR_SANGRIA")), "1500,75");
    // Every LF belongs to a CRLF pair, so no line ends with a bare LF.
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
}

// Writing from a default holder to a missing file creates it. The section and key order is fixed
// and does not follow the order in which fields were set.
TEST_F(ArqVerifica, NewFileListsSectionsAndKeysInTheirFixedOrder)
{
    TFuncoesPAF paf(arquivo());
    // A serial of "0", a grand total of "0,00", 0 and no digest, the same arguments the rewrite
    // test uses for a minimal write.
    paf.GravaArqINI(QStringLiteral("0"), QStringLiteral("0,00"), 0, QString());

    const IniFile ini(arquivo());
    EXPECT_EQ(ini.sections(), QStringList({"PAFECF", "FORMAPAGTO", "BALANCA", "TEF", "SAT", "RSA", "GERAL"}));
    EXPECT_EQ(ini.keys(QStringLiteral("PAFECF")),
              QStringList({"Serial", "GTECF", "Modelo", "Porta", "BaudRate", "DataBitsECF", "ParityECF", "StopBitsECF",
                           "HandShakingECF", "HardFlowECF", "SoftFlowECF", "CAIXA", "PATHMENUFISCAL"}));
    EXPECT_EQ(ini.keys(QStringLiteral("FORMAPAGTO")),
              QStringList({"DINHEIRO", "CARTAO", "CHEQUE", "NP", "CARNE", "BOLETO", "OUTROS", "CONVENIO"}));
    EXPECT_EQ(ini.keys(QStringLiteral("BALANCA")),
              QStringList({"MODELO", "HANDSHAKE", "PARITY", "STOPBITS", "DATABITIS", "BAUDRATE", "PORTASERIAL",
                           "DIGITOVERIFICADOR", "NUMDIGITOSCODIGO", "ATIVA"}));
    EXPECT_EQ(ini.keys(QStringLiteral("TEF")),
              QStringList({"TEF", "PathTEFDial", "NumCartoes", "CER", "VIAS", "TIPOTEF", "VERESTADOECF",
                           "TEMPORESPOSTA", "TEMPOSTATUS", "TENTATIVASGP"}));
    EXPECT_EQ(ini.keys(QStringLiteral("SAT")), QStringList({"TEMPORESPOSTA", "TEMPOLONGO"}));
    EXPECT_EQ(ini.keys(QStringLiteral("RSA")), QStringList({"CHAVEPUB", "CHAVEPRIV"}));
    EXPECT_EQ(ini.keys(QStringLiteral("GERAL")),
              QStringList({"DAVPV",
                           "POSTO",
                           "RESTAURANTE",
                           "DECIMAIS",
                           "CNIEE",
                           "VALOR_SANGRIA",
                           "INDICE_GERENCIAL",
                           "INDICE_IDENTIFICACAO",
                           "INDICE_PARAMETRO",
                           "INDICE_ABASTEC",
                           "INDICE_ENCERRANTE",
                           "INDICE_NFCE",
                           "INDICE_MESA_ABR",
                           "INDICE_CONF_MESA",
                           "INDICE_TRANSF_MESA",
                           "INDICE_AFERICAO",
                           "INDICE_ESTFISICO",
                           "INDICE_PERCACOM",
                           "INDICE_RETCOM",
                           "INDICE_SEMCOM",
                           "INDICE_PERDAEST",
                           "INDICE_DESCONTINUA",
                           "GER_FECHAR_CAIXA",
                           "LX_FECHAR_CAIXA",
                           "ABAST_CUPOM",
                           "VIDALINK_ENVIO",
                           "VIDALINK_RESPOSTA",
                           "UF_ALTERNADA",
                           "ARQ_TXT_DAV",
                           "TXT_AUTOMATICO"}));
}

// A file with every setting away from its default, as a terminal's file is
// written: writing the same settings gives it byte for byte, and reading it
// gives them back.
const QString kAmostraTodasAsChaves = QStringLiteral("arqverifica/todas_as_chaves.ini");
// The same serial as the first test, so this file also holds scrambled bytes above 127.
const QString kSerialAmostra = QStringLiteral("ÇÃ0910BE01");
const QString kGTAmostra = QStringLiteral("12345,67");

// Compares the whole file byte for byte, so order, spacing, encoding and line ends must all match
// the sample.
TEST_F(ArqVerifica, EverySettingIsWrittenAsTheSampleFile)
{
    TFuncoesPAF origem(arquivo());
    preencheConfiguracoes(origem);
    origem.GravaArqINI(kSerialAmostra, kGTAmostra, 0, QString());
    // As text, so that a difference shows line by line.
    EXPECT_EQ(conteudo().toStdString(), test::dadosTeste(kAmostraTodasAsChaves).toStdString());
}

// The reverse of the previous test: the sample's bytes must read back to the same settings that
// preencheConfiguracoes sets.
TEST_F(ArqVerifica, TheSampleFileReadsToEverySetting)
{
    escreve(test::dadosTeste(kAmostraTodasAsChaves));
    // Constructed without a path; it is only a source of expected values and never touches a file.
    TFuncoesPAF esperado;
    preencheConfiguracoes(esperado);
    const TFuncoesPAF lido = le();
    confereConfiguracoes(esperado, lido);
    EXPECT_EQ(lido.gSerial, kSerialAmostra);
    EXPECT_EQ(lido.gGT, kGTAmostra);
}

TEST_F(ArqVerifica, AFileWithoutKeysPutsEverySettingAtItsDefault)
{
    // Only these fields have defaults that differ from a default-constructed holder. Every other
    // field is expected at the holder's own initial value.
    TFuncoesPAF padrao;
    padrao.gBaudRateECF = 9600;
    padrao.gDataBitsECF = 8;
    padrao.gHandShakingECF = 2;
    padrao.gHardFlowECF = true;
    padrao.gNumDigito = 5;
    padrao.gPathTEF = QStringLiteral("C:\\Tef_Dial\\");
    padrao.sTEFViaUnica = true;
    padrao.gVerEstadoECF = true;
    padrao.gTempoRespostaTEF = 180;
    padrao.gTempoStatusTEF = 30;
    padrao.gTentativasGP = 3;
    padrao.gTempoRespostaSAT = 30;
    padrao.gTempoLongoSAT = 300;
    padrao.gDecimais = 2;
    padrao.gCodNacional = QStringLiteral("0");
    padrao.gAbastCupom = 2;

    // The file exists but holds no keys. This is different from a missing file, which takes the
    // config_pdv path and turns the modes on.
    escreve("[PAFECF]\r\n");
    TFuncoesPAF paf(arquivo());
    // Every setting away from its default first, so that a key left unread shows.
    preencheConfiguracoes(paf);
    // Set to "x" so that clearing them to an empty string on reading is visible.
    paf.gSerial = QStringLiteral("x");
    paf.gGT = QStringLiteral("x");
    paf.LeArquivoINI(db.conn());
    confereConfiguracoes(padrao, paf);
    EXPECT_EQ(paf.gSerial, QString());
    EXPECT_EQ(paf.gGT, QString());
}

// Every key of the table, each with a value of its own away from its
// default: written under its name in the format of its type, read back into
// its field. A key missing from the table, or two keys on one field, shows.
TEST_F(ArqVerifica, EveryKeyOfTheTableIsWrittenAndReadBackThroughItsField)
{
    // The table drives both writing and reading. Each entry is a variant whose alternative carries
    // a member pointer, a section, a key and a default.
    const std::vector<TChaveINI>& chaves = ChavesArqINI();
    TFuncoesPAF origem(arquivo());
    // Indexed in the same order as chaves, so the second loop can pair each entry with its
    // expected line by position.
    std::vector<QByteArray> esperados; // the value each key must have in the file
    int n = 0;
    for (const TChaveINI& entrada : chaves) {
        // A distinct n for each entry gives every key its own value. So two keys writing to or
        // reading from one field cannot both pass.
        ++n;
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c.padrao)>;
                if constexpr (std::is_same_v<T, QString>) {
                    origem.*c.campo = QStringLiteral("Opção %1").arg(n);
                    // The same text as Windows-1252 bytes: 0xE7 and 0xE3 for the two accented
                    // letters.
                    esperados.push_back("Op\xE7\xE3o " + QByteArray::number(n));
                } else if constexpr (std::is_same_v<T, int>) {
                    origem.*c.campo = 1000 + n;
                    esperados.push_back(QByteArray::number(1000 + n));
                } else if constexpr (std::is_same_v<T, bool>) {
                    // The negated default always differs from the default. The file holds 1 for
                    // true and 0 for false.
                    origem.*c.campo = !c.padrao;
                    esperados.push_back(c.padrao ? "0" : "1");
                } else {
                    // If a new type is added to the variant without a branch here, compilation
                    // fails instead of the type being silently skipped.
                    static_assert(std::is_same_v<T, Money>);
                    // n units plus a quarter. For n = 4, the file holds "4,25".
                    origem.*c.campo = Money::fromUnits(n * Money::kUnitsPerOne + 2500);
                    esperados.push_back(QByteArray::number(n) + ",25");
                }
            },
            entrada);
    }
    origem.GravaArqINI(kSerialAmostra, kGTAmostra, 0, QString());

    const IniFile ini(arquivo());
    const TFuncoesPAF lido = le();
    // Serial and GTECF come from GravaArqINI's arguments, not from the table, and they lead the
    // PAFECF section.
    QStringList gravadas{QStringLiteral("PAFECF/Serial"), QStringLiteral("PAFECF/GTECF")};
    for (std::size_t i = 0; i < chaves.size(); ++i) {
        std::visit(
            [&](const auto& c) {
                SCOPED_TRACE((c.secao + QLatin1Char('/') + c.chave).toStdString());
                EXPECT_EQ(ini.readString(c.secao, c.chave), esperados[i]);
                // The field read back through the same member pointer must equal what was written,
                // which checks the reader's parsing for each type.
                EXPECT_EQ(lido.*c.campo, origem.*c.campo);
                gravadas << c.secao + QLatin1Char('/') + c.chave;
            },
            chaves[i]);
    }
    EXPECT_EQ(lido.gSerial, kSerialAmostra);
    EXPECT_EQ(lido.gGT, kGTAmostra);

    // The table and the sample file hold the same keys.
    IniFile amostra;
    amostra.loadData(test::dadosTeste(kAmostraTodasAsChaves));
    QStringList daAmostra;
    for (const QString& secao : amostra.sections()) {
        for (const QString& chave : amostra.keys(secao)) {
            daAmostra << secao + QLatin1Char('/') + chave;
        }
    }
    EXPECT_EQ(gravadas, daAmostra);
}

// Rewriting an existing file updates known keys in place and keeps comments, unknown keys and
// unknown sections where they were.
TEST_F(ArqVerifica, RewritingKeepsThePostoSectionAndForeignLines)
{
    // Scrambled nozzle entries as a terminal would hold them. Their bytes must survive the rewrite
    // unchanged.
    const QByteArray posto = "[POSTO]\r\n"
                             "TANQUE_1=" + emb("00001") + "\r\n"
                             "BOMBA_1=" + emb("00001") + "\r\n"
                             "BICO_1=" + emb("01") + "\r\n";
    escreve("; preparado na instalação\r\n"
            "[PAFECF]\r\n"
            "CAIXA=001\r\n"
            "OBS=mantida\r\n"
            "\r\n" + posto + "\r\n[EXTRA]\r\nX=1\r\n");

    TFuncoesPAF paf(arquivo());
    paf.gCaixa = QStringLiteral("002");
    paf.GravaArqINI(QStringLiteral("0"), QStringLiteral("0,00"), 0, QString());

    const QByteArray bytes = conteudo();
    // CAIXA changes in its own line, and OBS stays right after it. The leading comment is kept
    // too, accented characters and all.
    EXPECT_TRUE(bytes.startsWith("; preparado na instalação\r\n[PAFECF]\r\nCAIXA=002\r\nOBS=mantida\r\n"));
    EXPECT_TRUE(bytes.contains("\r\n" + posto + "\r\n[EXTRA]\r\nX=1\r\n"));
    // A key that was missing from the file, such as Serial, is added with its scrambled value.
    EXPECT_EQ(IniFile(arquivo()).readString(QStringLiteral("PAFECF"), QStringLiteral("Serial")), emb("0"));
}

TEST_F(ArqVerifica, WritingAScrambledLineBreakFailsAndLeavesTheFile)
{
    escreve("[PAFECF]\r\nCAIXA=001\r\n");
    // The character whose scrambled byte is LF cannot be kept on one line.
    const QString serial = QStringLiteral("BE") + QChar(char16_t('\n' ^ kChaveEmbaralhaPadrao)) + QStringLiteral("01");
    TFuncoesPAF paf(arquivo());
    paf.gCaixa = QStringLiteral("002");
    // The write is refused with IniFileError rather than splitting the value across lines.
    EXPECT_THROW(paf.GravaArqINI(serial, QStringLiteral("0,00"), 0, QString()), IniFileError);
    // The failed write leaves the earlier file exactly as it was; nothing is written in part.
    EXPECT_EQ(conteudo(), "[PAFECF]\r\nCAIXA=001\r\n");
}

// ---------------------------------------------------------------------------
// Reading

TEST_F(ArqVerifica, WithoutTheFileTheFiscalPrinterComesFromConfigPdv)
{
    // softflow 5 checks that any non-zero value reads as true, and hardflow 0 that zero reads as
    // false.
    db.conn().execute(QStringLiteral("insert into config_pdv (id, porta, modelo, baudrate, databits, parity, stopbits, "
                                     "handshaking, hardflow, softflow) values (1, :porta, 7, 38400, 7, 2, 1, 3, 0, 5)"),
                      {{QStringLiteral("porta"), QStringLiteral("COM3")}});

    TFuncoesPAF paf(arquivo());
    // These are pre-set so that the test can tell which fields a read without a file overwrites
    // and which it leaves alone.
    paf.gSerial = QStringLiteral("ANTIGO");
    paf.gGT = QStringLiteral("99");
    paf.gDecimais = 3;
    paf.gFormatoDec = QStringLiteral("0.000");
    paf.gMascaraDec = QStringLiteral("anterior");
    paf.gCaixa = QStringLiteral("005");
    paf.gHardFlowECF = true;
    paf.TabelaBicos.push_back({1, 1, QStringLiteral("01")});

    paf.LeArquivoINI(db.conn());

    EXPECT_EQ(paf.gPortaECF, QStringLiteral("COM3"));
    EXPECT_EQ(paf.gModeloECF, 7);
    EXPECT_EQ(paf.gBaudRateECF, 38400);
    EXPECT_EQ(paf.gDataBitsECF, 7);
    EXPECT_EQ(paf.gParityECF, 2);
    EXPECT_EQ(paf.gStopBitsECF, 1);
    EXPECT_EQ(paf.gHandShakingECF, 3);
    EXPECT_FALSE(paf.gHardFlowECF);
    EXPECT_TRUE(paf.gSoftFlowECF);
    // Without a file the serial is emptied and the grand total becomes "0". The modes below are
    // switched on.
    EXPECT_EQ(paf.gSerial, QString());
    EXPECT_EQ(paf.gGT, QStringLiteral("0"));
    EXPECT_TRUE(paf.gDAVPV);
    EXPECT_TRUE(paf.gPosto);
    EXPECT_TRUE(paf.gRestaurante);
    // Nothing else is read.
    EXPECT_EQ(paf.gDecimais, 3);
    EXPECT_EQ(paf.gFormatoDec, QStringLiteral("0.000"));
    EXPECT_EQ(paf.gMascaraDec, QStringLiteral("anterior"));
    EXPECT_EQ(paf.gCaixa, QStringLiteral("005"));
    // The nozzle map from before is kept, not cleared.
    EXPECT_EQ(paf.TabelaBicos.size(), 1u);
    // Reading never creates the file.
    EXPECT_FALSE(QFile::exists(arquivo()));
}

TEST_F(ArqVerifica, WithoutTheFileAndWithoutConfigPdvTheFiscalPrinterIsBlank)
{
    TFuncoesPAF paf(arquivo());
    paf.gPortaECF = QStringLiteral("COM9");
    paf.gBaudRateECF = 9600;
    paf.gHardFlowECF = true;
    paf.LeArquivoINI(db.conn());
    // With no config_pdv row, the printer fields are emptied or zeroed instead of keeping their
    // earlier values. The modes are still switched on.
    EXPECT_EQ(paf.gPortaECF, QString());
    EXPECT_EQ(paf.gBaudRateECF, 0);
    EXPECT_FALSE(paf.gHardFlowECF);
    EXPECT_TRUE(paf.gPosto);
}

TEST_F(ArqVerifica, FirstStartWritesDecimaisZeroSoTheMaskStaysEmpty)
{
    // The start-up sequence: read without a file, fill the defaults, write, read again.
    TFuncoesPAF paf(arquivo());
    paf.LeArquivoINI(db.conn());
    paf.gPortaECF = QStringLiteral("003");
    paf.gCaixa = QStringLiteral("001");
    // gModeloECF, whatever the file-less read left in it, is passed as the model argument.
    paf.GravaArqINI(QStringLiteral("0"), QStringLiteral("0,00"), paf.gModeloECF, QString());
    paf.LeArquivoINI(db.conn());

    // The holder's gDecimais at write time becomes DECIMAIS=0. Reading that back gives the format
    // "0." and an empty mask.
    EXPECT_EQ(IniFile(arquivo()).readString(QStringLiteral("GERAL"), QStringLiteral("DECIMAIS")), "0");
    EXPECT_EQ(paf.gDecimais, 0);
    EXPECT_EQ(paf.gFormatoDec, QStringLiteral("0."));
    EXPECT_EQ(paf.gMascaraDec, QString());
    EXPECT_EQ(paf.gSerial, QStringLiteral("0"));
    EXPECT_EQ(paf.gGT, QStringLiteral("0,00"));
    EXPECT_EQ(paf.gCaixa, QStringLiteral("001"));
    EXPECT_EQ(paf.gPortaECF, QStringLiteral("003"));
    EXPECT_TRUE(paf.gDAVPV && paf.gPosto && paf.gRestaurante);
}

TEST_F(ArqVerifica, DecimaisSetTheNumberFormatAndMask)
{
    // Each case writes one DECIMAIS line and checks the count, format and mask that reading
    // derives from it.
    const struct {
        QByteArray linha; // the DECIMAIS line, empty for none
        int decimais;
        const char* formato;
        const char* mascara;
    } casos[] = {
        {"DECIMAIS=0", 0, "0.", "anterior"},
        {"DECIMAIS=2", 2, "0.00", "###,###,###,##0.00"},
        {"DECIMAIS=3", 3, "0.000", "###,###,###,###0.000"},
        {"DECIMAIS=4", 4, "0.0000", "###,###,###,####0.0000"},
        {"DECIMAIS=5", 5, "0.00000", "###,###,###,#####0.00000"},
        {"DECIMAIS=6", 6, "0.000000", "anterior"},
        {"DECIMAIS=-1", -1, "0.", "anterior"},
        {"", 2, "0.00", "###,###,###,##0.00"},
        {"DECIMAIS=dois", 2, "0.00", "###,###,###,##0.00"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linha.toStdString());
        escreve("[GERAL]\r\n" + c.linha + "\r\n");
        TFuncoesPAF paf(arquivo());
        // An earlier mask, so that the cases where reading does not set one leave this text
        // behind.
        paf.gMascaraDec = QStringLiteral("anterior");
        paf.LeArquivoINI(db.conn());
        EXPECT_EQ(paf.gDecimais, c.decimais);
        EXPECT_EQ(paf.gFormatoDec, QString::fromLatin1(c.formato));
        EXPECT_EQ(paf.gMascaraDec, QString::fromLatin1(c.mascara));
    }
}

TEST_F(ArqVerifica, MissingAndUnreadableValuesTakeTheirDefaults)
{
    // Each value cannot be parsed as the key's type: a decimal comma in an int, words in place of
    // 0 or 1, a thousands point in money. Each must fall back to the same default as a missing
    // key.
    const QByteArray ilegiveis = "[PAFECF]\r\nModelo=x\r\nBaudRate=rapido\r\nDataBitsECF=\r\nHandShakingECF=3,5\r\n"
                                 "HardFlowECF=sim\r\nSoftFlowECF=?\r\n"
                                 "[BALANCA]\r\nATIVA=nao\r\nNUMDIGITOSCODIGO=cinco\r\n"
                                 "[TEF]\r\nVIAS=x\r\nVERESTADOECF=x\r\nTIPOTEF=1.5\r\nCER=x\r\n"
                                 "[GERAL]\r\nDECIMAIS=x\r\nABAST_CUPOM=x\r\nVALOR_SANGRIA=1.234,50\r\nDAVPV=x\r\n";
    // A header-only file and the unreadable one must give identical results.
    for (const QByteArray& texto : {QByteArray("[PAFECF]\r\n"), ilegiveis}) {
        SCOPED_TRACE(texto.toStdString());
        escreve(texto);
        TFuncoesPAF paf(arquivo());
        paf.gSerial = QStringLiteral("x");
        paf.gGT = QStringLiteral("x");
        paf.LeArquivoINI(db.conn());

        EXPECT_EQ(paf.gSerial, QString());
        EXPECT_EQ(paf.gGT, QString());
        EXPECT_EQ(paf.gModeloECF, 0);
        EXPECT_EQ(paf.gBaudRateECF, 9600);
        EXPECT_EQ(paf.gDataBitsECF, 8);
        EXPECT_EQ(paf.gHandShakingECF, 2);
        EXPECT_TRUE(paf.gHardFlowECF);
        EXPECT_FALSE(paf.gSoftFlowECF);
        EXPECT_FALSE(paf.gBalAtiva);
        EXPECT_EQ(paf.gNumDigito, 5);
        EXPECT_EQ(paf.gPathTEF, QStringLiteral("C:\\Tef_Dial\\"));
        EXPECT_TRUE(paf.sTEFViaUnica);
        EXPECT_TRUE(paf.gVerEstadoECF);
        EXPECT_EQ(paf.sTipoTef, 0);
        EXPECT_EQ(paf.sContaCER, 0);
        EXPECT_EQ(paf.gDecimais, 2);
        EXPECT_EQ(paf.gCodNacional, QStringLiteral("0"));
        EXPECT_EQ(paf.gAbastCupom, 2);
        // An unreadable amount falls back to a default-constructed Money.
        EXPECT_EQ(paf.gValorSangria, pdv::Money());
        // When the file exists, a missing or unreadable mode key leaves the mode off, unlike a
        // missing file, where the modes are switched on.
        EXPECT_FALSE(paf.gDAVPV);
        EXPECT_FALSE(paf.gPosto);
        EXPECT_FALSE(paf.gRestaurante);
    }
}

TEST_F(ArqVerifica, SerialIsTrimmedAfterDescramblingAndTheGrandTotalBefore)
{
    // Blanks inside the scrambled serial become blanks after descrambling;
    // blanks around the scrambled grand total are dropped before.
    escreve("[PAFECF]\r\nSerial=" + emb("  BE0910  ") + "\r\nGTECF=  " + emb("150,00") + "  \r\n");
    const TFuncoesPAF paf = le();
    EXPECT_EQ(paf.gSerial, QStringLiteral("BE0910"));
    EXPECT_EQ(paf.gGT, QStringLiteral("150,00"));
}

TEST_F(ArqVerifica, TextsAreReadAsWindows1252)
{
    // The literal is split after \xE9 so that the hex escape does not also swallow the following
    // 'd'.
    escreve("[FORMAPAGTO]\r\nCARTAO=Cart\xE3o de cr\xE9" "dito\r\nCONVENIO=  Conv\xEAnio  \r\n");
    const TFuncoesPAF paf = le();
    EXPECT_EQ(paf.gCARTAO, QStringLiteral("Cartão de crédito"));
    // The blanks around CONVENIO are trimmed after conversion.
    EXPECT_EQ(paf.gCONVENIO, QStringLiteral("Convênio"));
}

// ---------------------------------------------------------------------------
// Nozzle map

TEST_F(ArqVerifica, NozzleMapTakesOneEntryPerRegisteredNozzleAndSkipsEntriesWithoutNumbers)
{
    // Five registered nozzles, so entries 1 to 5 are read and entry 6 is ignored, even though it
    // is valid.
    cadastraBicos(5);
    escreve("[GERAL]\r\nPOSTO=1\r\n"
            "[POSTO]\r\n"
            "TANQUE_1=" + emb("00001") + "\r\nBOMBA_1=" + emb("00002") + "\r\nBICO_1=" + emb("01") + "\r\n"
            // no digit in the tank: skipped, the rest still load
            "TANQUE_2=" + emb("T-A") + "\r\nBOMBA_2=" + emb("00002") + "\r\nBICO_2=" + emb("02") + "\r\n"
            // no pump at all: skipped
            "TANQUE_3=" + emb("00001") + "\r\nBICO_3=" + emb("03") + "\r\n"
            // digits are picked out of whatever surrounds them
            "TANQUE_4=" + emb("T 00002") + "\r\nBOMBA_4=" + emb("B-0003") + "\r\nBICO_4=" + emb("04") + "\r\n"
            // a tank number no integer holds: skipped
            "TANQUE_5=" + emb("99999999999") + "\r\nBOMBA_5=" + emb("00001") + "\r\nBICO_5=" + emb("05") + "\r\n"
            // beyond the registered nozzles: not read
            "TANQUE_6=" + emb("00009") + "\r\nBOMBA_6=" + emb("00009") + "\r\nBICO_6=" + emb("06") + "\r\n");

    TFuncoesPAF paf(arquivo());
    // This entry must be gone after reading: a read with a file rebuilds the map rather than
    // appending to it.
    paf.TabelaBicos.push_back({7, 7, QStringLiteral("77")}); // a map from an earlier read
    paf.LeArquivoINI(db.conn());

    // Of the five entries read, only 1 and 4 have numbers for both tank and pump that fit an int.
    ASSERT_EQ(paf.TabelaBicos.size(), 2u);
    EXPECT_EQ(paf.TabelaBicos[0].TANQUE, 1);
    EXPECT_EQ(paf.TabelaBicos[0].BOMBA, 2);
    EXPECT_EQ(paf.TabelaBicos[0].BICO, QStringLiteral("01"));
    // From entry 4: the digits "00002" give tank 2, and "0003" gives pump 3. The code is kept as
    // text, with its leading zero.
    EXPECT_EQ(paf.TabelaBicos[1].TANQUE, 2);
    EXPECT_EQ(paf.TabelaBicos[1].BOMBA, 3);
    EXPECT_EQ(paf.TabelaBicos[1].BICO, QStringLiteral("04"));
}

TEST_F(ArqVerifica, NozzleMapHasOnlyTheEntriesTheFileHolds)
{
    escreve("[POSTO]\r\n"
            "TANQUE_1=" + emb("00001") + "\r\nBOMBA_1=" + emb("00001") + "\r\nBICO_1=" + emb("01") + "\r\n"
            "TANQUE_2=" + emb("00001") + "\r\nBOMBA_2=" + emb("00002") + "\r\nBICO_2=" + emb("02") + "\r\n");

    // No nozzle registered: nothing is read.
    EXPECT_TRUE(le().TabelaBicos.empty());

    // Three registered, two entries.
    cadastraBicos(3);
    const TFuncoesPAF paf = le();
    ASSERT_EQ(paf.TabelaBicos.size(), 2u);
    EXPECT_EQ(paf.TabelaBicos[1].BOMBA, 2);
    EXPECT_EQ(paf.TabelaBicos[1].BICO, QStringLiteral("02"));
}

// ---------------------------------------------------------------------------
// TEF helpers

TEST_F(ArqVerifica, TefPathsFollowTheManagerKind)
{
    const struct {
        QByteArray arquivo;
        const char* req;
        const char* resp;
        const char* gerenciador;
    } casos[] = {
        {"[TEF]\r\nTIPOTEF=0\r\n", "C:\\Tef_Dial\\Req\\", "C:\\Tef_Dial\\Resp\\", "C:\\Tef_Dial\\Tef_dial.exe"},
        {"[TEF]\r\nTIPOTEF=1\r\n", "C:\\Tef_Dial\\Req\\", "C:\\Tef_Dial\\Resp\\", "C:\\Tef_Dial\\ClientSitef.exe"},
        {"[TEF]\r\nTIPOTEF=2\r\n", "C:\\Tef_Dial\\Req\\", "C:\\Tef_Dial\\Resp\\", "C:\\Tef_Dial\\Tef_dial.exe"},
        {"[TEF]\r\nTIPOTEF=3\r\nPathTEFDial=D:\\SiTef\\\r\n", "D:\\SiTef\\Req\\", "D:\\SiTef\\Resp\\",
         "D:\\SiTef\\ClientSitef.exe"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo.toStdString());
        escreve(c.arquivo);
        TFuncoesPAF paf = le();
        // It builds the paths from gPathTEF and sTipoTef, so it must be called after reading.
        paf.CarregarDadosPathTEF();
        EXPECT_EQ(paf.gPathReqTEF, QString::fromLatin1(c.req));
        EXPECT_EQ(paf.gPathRespTEF, QString::fromLatin1(c.resp));
        EXPECT_EQ(paf.gPathGT, QString::fromLatin1(c.gerenciador));
    }
}

TEST_F(ArqVerifica, CerCounterGoesUpInTheHolderAndTheFile)
{
    // CER is the last line. The comment line and the other keys show that the counter rewrites
    // only its own line.
    const QByteArray resto = "[PAFECF]\r\nCAIXA=001\r\n; nota\r\n[TEF]\r\nTEF=1\r\n";
    escreve(resto + "CER=41\r\n");
    TFuncoesPAF paf = le();
    ASSERT_EQ(paf.sContaCER, 41);

    paf.IncrementaContadorCER();
    EXPECT_EQ(paf.sContaCER, 42);
    // Both the holder and the file change, and every byte except the CER line stays the same.
    EXPECT_EQ(conteudo(), resto + "CER=42\r\n");

    paf.IncrementaContadorCER();
    // A new read sees 43, so each increment writes the file rather than only changing the holder.
    EXPECT_EQ(le().sContaCER, 43);
}

TEST_F(ArqVerifica, CerCounterWithoutTheFileDoesNothing)
{
    // Without a file, the counter does not change and no file is created.
    TFuncoesPAF paf(arquivo());
    paf.sContaCER = 5;
    paf.IncrementaContadorCER();
    EXPECT_EQ(paf.sContaCER, 5);
    EXPECT_FALSE(QFile::exists(arquivo()));
}

// A settings file that is there but cannot be read (here a folder in its
// place, which not even root can read) stops every operation with the file's
// name and the reason; it never reads as missing (config_pdv and every mode
// on) nor as empty (every key at its default), and nothing is written.
TEST_F(ArqVerifica, AFileThatCannotBeReadStopsEveryOperationNamingIt)
{
    // If the unreadable file were treated as missing, this row would overwrite gPortaECF with
    // COM3. The check below would catch that.
    db.conn().execute(QStringLiteral("insert into config_pdv (id, porta, modelo) values (1, :porta, 7)"),
                      {{QStringLiteral("porta"), QStringLiteral("COM3")}});
    // A folder at the file's path: it exists, but it cannot be opened as a file.
    ASSERT_TRUE(QDir().mkpath(arquivo()));

    const struct {
        const char* operacao;
        // std::function lets the three operations, which take different arguments, share one
        // table.
        std::function<void(TFuncoesPAF&)> faz;
    } casos[] = {
        {"read", [this](TFuncoesPAF& p) { p.LeArquivoINI(db.conn()); }},
        {"write", [](TFuncoesPAF& p) { p.GravaArqINI(QStringLiteral("BE01"), QStringLiteral("0,00"), 0, QString()); }},
        {"CER counter", [](TFuncoesPAF& p) { p.IncrementaContadorCER(); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.operacao);
        TFuncoesPAF paf(arquivo());
        paf.gCaixa = QStringLiteral("007");
        paf.gPortaECF = QStringLiteral("COM9");
        paf.sContaCER = 5;
        paf.gDAVPV = false;
        try {
            c.faz(paf);
            ADD_FAILURE() << "no error";
        } catch (const IniFileError& e) {
            // The message starts with the file's name. The length check below requires a non-empty
            // reason after the colon.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Não foi possível ler o arquivo %1: ").arg(arquivo())))
                << e.message().toStdString();
            EXPECT_GT(e.message().size(), QStringLiteral("Não foi possível ler o arquivo %1: ").arg(arquivo()).size());
        }
        // Every pre-set field is unchanged: no default, config_pdv value or increment is applied
        // before the failure.
        EXPECT_EQ(paf.gCaixa, QStringLiteral("007"));
        EXPECT_EQ(paf.gPortaECF, QStringLiteral("COM9"));
        EXPECT_EQ(paf.sContaCER, 5);
        EXPECT_FALSE(paf.gDAVPV);
        // Still a folder, so no operation replaced it with a file.
        EXPECT_TRUE(QFileInfo(arquivo()).isDir());
    }
}

} // namespace
} // namespace pdv
