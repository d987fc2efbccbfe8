// The checkout scale: answer parsing per protocol, port names, serial
// settings, and whole readings against the simulated scale of
// tools/balanca-sim on a pseudo-terminal.

#include "common/FuncoesPAF.h"
#include "fiscal/Balanca.h"
#include "fiscal/DmAcBr.h"

#include "DadosTeste.h"
#include "ScratchDatabase.h"
#include "Recusas.h"
#include "ScriptedOperator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#ifndef PDV_BALANCA_SIM
// Path of the simulated scale program, taken from the build directory unless the build defines
// PDV_BALANCA_SIM itself; every Simulador below starts this binary.
#define PDV_BALANCA_SIM PDV_BUILD_DIR "/tools/balanca-sim/pdv_balanca_sim"
#endif

namespace pdv {
namespace {

// Builds the byte array from a C string, so it stops at the first NUL byte. Answers that must
// carry a NUL in the middle are therefore built as QByteArray(pointer, length) with an explicit
// length.
QByteArray B(const char* s) { return QByteArray(s); }

// ---------------------------------------------------------------------------
// Answers

struct CasoResposta {
    // Case name, passed to SCOPED_TRACE so a failing row can be found in the output.
    const char* nome;
    // Model ordinal (balToledo, balFilizola, balGenerica, balUrano) whose protocol reads the
    // bytes.
    int modelo;
    // Raw bytes as they would come off the serial line, noise and control bytes included.
    QByteArray recebido;
    // State the parser must report for these bytes.
    TEstadoPeso estado;
    // Expected weight in kg; only compared when the state is Valido, and left at 0 in the other
    // rows.
    double peso;
};

// One table covers every protocol, so the rules for framing, digit count, status letters and stray
// bytes can be compared side by side.
TEST(InterpretaRespostaBalanca, FramesOfEachProtocol)
{
    // Control bytes are written as separate adjacent literals ("\x02" "01234") because a hex
    // escape keeps consuming hex digits, so "\x0201234" would not be STX followed by 01234. Worked
    // numbers: Toledo "01234" is 1234 g, which is 1.234 kg. Filizola allows 5 digits, or 5+6+6 =
    // 17 digits with price and total, so a 16-digit body is invalid. A generic line accepts ',' as
    // the decimal mark, and a weight only counts once its line ends with CR or LF.
    const std::vector<CasoResposta> casos = {
        // Toledo: STX, 5 or 6 digits in grams, ETX.
        {"toledo 5 digits", balToledo, B("\x02" "01234" "\x03"), TEstadoPeso::Valido, 1.234},
        {"toledo 6 digits", balToledo, B("\x02" "123456" "\x03"), TEstadoPeso::Valido, 123.456},
        {"toledo zero", balToledo, B("\x02" "00000" "\x03"), TEstadoPeso::Valido, 0.0},
        {"toledo noise before STX", balToledo, B("\xFF\x11\x02" "00500" "\x03"), TEstadoPeso::Valido, 0.5},
        {"toledo bytes after ETX", balToledo, B("\x02" "00500" "\x03\r\n"), TEstadoPeso::Valido, 0.5},
        {"toledo unstable", balToledo, B("\x02IIIII\x03"), TEstadoPeso::Instavel, 0},
        {"toledo negative", balToledo, B("\x02NNNNN\x03"), TEstadoPeso::Negativo, 0},
        {"toledo overload 6", balToledo, B("\x02SSSSSS\x03"), TEstadoPeso::Sobrecarga, 0},
        {"toledo mixed letters", balToledo, B("\x02IINII\x03"), TEstadoPeso::Invalido, 0},
        {"toledo 4 digits", balToledo, B("\x02" "0123" "\x03"), TEstadoPeso::Invalido, 0},
        {"toledo 7 digits", balToledo, B("\x02" "0012345" "\x03"), TEstadoPeso::Invalido, 0},
        {"toledo letter in digits", balToledo, B("\x02" "01A34" "\x03"), TEstadoPeso::Invalido, 0},
        {"toledo half a frame", balToledo, B("\x02" "012"), TEstadoPeso::Incompleto, 0},
        {"toledo nothing yet", balToledo, B(""), TEstadoPeso::Incompleto, 0},
        {"toledo endless noise", balToledo, QByteArray(300, 'A'), TEstadoPeso::Invalido, 0},
        // A parity or framing error arrives as <NUL> (or <FF>): one byte out
        // of the format spoils the frame.
        {"toledo NUL in the digits", balToledo, QByteArray("\x02" "01\0" "34" "\x03", 7), TEstadoPeso::Invalido, 0},
        {"toledo FF in the digits", balToledo, B("\x02" "01\xFF" "34" "\x03"), TEstadoPeso::Invalido, 0},
        {"toledo space in the digits", balToledo, B("\x02" "01 34" "\x03"), TEstadoPeso::Invalido, 0},
        {"toledo STX in the digits", balToledo, B("\x02" "01\x02" "345" "\x03"), TEstadoPeso::Invalido, 0},
        {"toledo sign in the digits", balToledo, B("\x02" "-1234" "\x03"), TEstadoPeso::Invalido, 0},
        // Filizola: STX, 5 digits in grams [+ price and total], ETX.
        {"filizola weight", balFilizola, B("\x02" "02500" "\x03"), TEstadoPeso::Valido, 2.5},
        {"filizola with price and total", balFilizola, B("\x02" "02500" "001000" "002500" "\x03"),
         TEstadoPeso::Valido, 2.5},
        {"filizola 6 digits", balFilizola, B("\x02" "025000" "\x03"), TEstadoPeso::Invalido, 0},
        {"filizola unstable", balFilizola, B("\x02IIIII\x03"), TEstadoPeso::Instavel, 0},
        {"filizola overload", balFilizola, B("\x02SSSSS\x03"), TEstadoPeso::Sobrecarga, 0},
        {"filizola NUL in the weight", balFilizola, QByteArray("\x02" "02\0" "00" "\x03", 7), TEstadoPeso::Invalido, 0},
        {"filizola FF in the price", balFilizola, B("\x02" "02500" "0010\xFF" "0" "002500" "\x03"),
         TEstadoPeso::Invalido, 0},
        {"filizola 16 digits", balFilizola, B("\x02" "02500" "001000" "00250" "\x03"), TEstadoPeso::Invalido, 0},
        // Generic: the first number of a line, in kg.
        {"generic indicator line", balGenerica, B("ST,GS,+0001.2345kg\r\n"), TEstadoPeso::Valido, 1.2345},
        {"generic comma, CR only", balGenerica, B("1,5\r"), TEstadoPeso::Valido, 1.5},
        {"generic empty lines first", balGenerica, B("\r\n  0.500 KG\r\n"), TEstadoPeso::Valido, 0.5},
        {"generic STX ETX framing", balGenerica, B("\x02" "2.250" "\x03"), TEstadoPeso::Valido, 2.25},
        {"generic label with digit", balGenerica, B("P1 1.250kg\n"), TEstadoPeso::Valido, 1.25},
        {"generic zero", balGenerica, B("0.000 kg\r\n"), TEstadoPeso::Valido, 0.0},
        {"generic unstable", balGenerica, B("US,GS,+0001.0000kg\r\n"), TEstadoPeso::Instavel, 0},
        {"generic unstable after noise", balGenerica, B("\xFF\x11US,GS,+0001.0000kg\r\n"), TEstadoPeso::Instavel, 0},
        {"generic overload", balGenerica, B("OL,GS,+---------kg\r\n"), TEstadoPeso::Sobrecarga, 0},
        {"generic negative", balGenerica, B("-0.300 kg\n"), TEstadoPeso::Negativo, 0},
        // The sign after a field separator is the number's own.
        {"generic indicator line, minus", balGenerica, B("ST,GS,-001.2345kg\r\n"), TEstadoPeso::Negativo, 0},
        {"generic indicator line, plus", balGenerica, B("ST,GS,+001.2345kg\r\n"), TEstadoPeso::Valido, 1.2345},
        {"generic minus after a space", balGenerica, B("PESO - 0,750\r\n"), TEstadoPeso::Negativo, 0},
        // Digits after a sign glued to a letter are not a weight of their own.
        {"generic dashed label then weight", balGenerica, B("MOD-150 2.5kg\r\n"), TEstadoPeso::Valido, 2.5},
        {"generic other unit", balGenerica, B("1.5 lb\r\n"), TEstadoPeso::Invalido, 0},
        {"generic no number", balGenerica, B("ERRO DE LEITURA\r\n"), TEstadoPeso::Invalido, 0},
        {"generic absurd number", balGenerica, B("12345678901.5\r\n"), TEstadoPeso::Invalido, 0},
        {"generic line not ended", balGenerica, B("1.2345"), TEstadoPeso::Incompleto, 0},
        {"generic below one gram", balGenerica, B("0.0005 kg\r\n"), TEstadoPeso::Valido, 0.0005},
        // A byte that does not belong to the format makes the line garbage,
        // never a weight cut at that byte.
        {"generic NUL in the number", balGenerica, QByteArray("12\0" "345 kg\r\n", 10), TEstadoPeso::Invalido, 0},
        {"generic FF in the number", balGenerica, B("12\xFF" "345 kg\r\n"), TEstadoPeso::Invalido, 0},
        {"generic STX in the number", balGenerica, B("12\x02" "345 kg\r"), TEstadoPeso::Invalido, 0},
        {"generic NUL after the unit", balGenerica, QByteArray("1.234 kg\0\r\n", 11), TEstadoPeso::Invalido, 0},
        {"generic NUL in the prefix", balGenerica, QByteArray("ST,G\0,+001.2345kg\r\n", 20), TEstadoPeso::Invalido, 0},
        {"generic 8-bit byte in the unit", balGenerica, B("1.234 k\xE7\r\n"), TEstadoPeso::Invalido, 0},
        {"generic space in the number", balGenerica, B("12 345 kg\r\n"), TEstadoPeso::Invalido, 0},
        {"generic text after the unit", balGenerica, B("1.5 kg extra\r\n"), TEstadoPeso::Invalido, 0},
        {"generic second number", balGenerica, B("1.5 2.5\r\n"), TEstadoPeso::Invalido, 0},
        {"generic glued sign before the number", balGenerica, B(".1- 2\n"), TEstadoPeso::Invalido, 0},
        {"generic label sign before the number", balGenerica, B("A- 2 kg\n"), TEstadoPeso::Invalido, 0},
        // Noise where it may have replaced a digit or a sign is garbage;
        // before a field name or an opening STX it cannot have.
        {"generic noise glued to the number", balGenerica, B("\xFF" "2.345\r\n"), TEstadoPeso::Invalido, 0},
        {"generic noise before a sign", balGenerica, B("\xFF" "-1.5\r\n"), TEstadoPeso::Invalido, 0},
        {"generic noise before a space", balGenerica, B("\xFF 1.5\r\n"), TEstadoPeso::Invalido, 0},
        {"generic noise before the field names", balGenerica, B("\xFF\x11ST,GS,+0001.2345kg\r\n"), TEstadoPeso::Valido,
         1.2345},
        {"generic noise before STX", balGenerica, B("\xFF\x11\x02" "2.250" "\x03"), TEstadoPeso::Valido, 2.25},
        {"generic noise-only line first", balGenerica, QByteArray("\0\xFF\r\n1.5\r\n", 9), TEstadoPeso::Valido, 1.5},
        // A model whose protocol is not spoken here understands nothing.
        {"urano", balUrano, B("\x02" "01234" "\x03"), TEstadoPeso::Invalido, 0},
    };
    // Each row is interpreted on its own, with no state carried from one row to the next.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const TRespostaBalanca r = InterpretaRespostaBalanca(c.modelo, c.recebido);
        EXPECT_EQ(r.estado, c.estado);
        // Only a valid answer carries a weight. The DOUBLE_EQ comparison still demands an exact
        // decimal result, for example 123456 grams giving 123.456.
        if (c.estado == TEstadoPeso::Valido) {
            EXPECT_DOUBLE_EQ(r.peso, c.peso);
        }
    }
}

// The sample answers of tests/data/balanca/respostas/, each read by the model
// its index (indice.txt there) names, with the outcome the index gives; and
// judged by ConfereRespostaBalanca: a weight, nothing yet, the scale's
// refusal carrying the parsed answer, or garbage, each its own type.
TEST(InterpretaRespostaBalanca, SampleAnswersOfTheDataFolder)
{
    // Maps an index name such as "Toledo" to its ordinal by matching "bal" + name against
    // NomeModeloBalanca. It gives -1 for an unknown name.
    const auto modeloPorNome = [](const QString& nome) {
        // Walks ordinals from balNenhum until the first empty name, which OrdinalsKeepTheirNames
        // pins at 18. A model listed after an empty name in the middle would never be found.
        for (int m = balNenhum; !NomeModeloBalanca(m).isEmpty(); ++m) {
            if (NomeModeloBalanca(m) == QLatin1String("bal") + nome) {
                return m;
            }
        }
        return -1;
    };
    // Outcome words of the index, each mapped to the state the parser must give.
    const std::vector<std::pair<QString, TEstadoPeso>> estados = {
        {QStringLiteral("valido"), TEstadoPeso::Valido},         {QStringLiteral("instavel"), TEstadoPeso::Instavel},
        {QStringLiteral("negativo"), TEstadoPeso::Negativo},     {QStringLiteral("sobrecarga"), TEstadoPeso::Sobrecarga},
        {QStringLiteral("invalido"), TEstadoPeso::Invalido},     {QStringLiteral("incompleto"), TEstadoPeso::Incompleto},
    };

    // Sample files are looked up relative to the test data folder. indice.txt there lists one
    // sample per line.
    const QString pasta = QStringLiteral("balanca/respostas/");
    const QStringList linhas = QString::fromUtf8(test::dadosTeste(pasta + QStringLiteral("indice.txt"))).split(QLatin1Char('\n'));
    QSet<QString> lidos;
    // n is kept as an index, rather than using a range loop, so the trace can report the 1-based
    // line of indice.txt.
    for (qsizetype n = 0; n < linhas.size(); ++n) {
        const QString linha = linhas[n].trimmed();
        // Blank lines and lines starting with '#' are not samples.
        if (linha.isEmpty() || linha.startsWith(QLatin1Char('#'))) {
            continue;
        }
        SCOPED_TRACE(QStringLiteral("indice.txt:%1: %2").arg(n + 1).arg(linha).toStdString());
        // Fields are whitespace-separated: file name, model name, outcome word, and for a valid
        // outcome the weight in kg.
        const QStringList campos = linha.split(QRegularExpression(QStringLiteral("\\s+")));
        ASSERT_GE(campos.size(), 3);
        const int modelo = modeloPorNome(campos[1]);
        ASSERT_GE(modelo, 0) << "unknown model";
        const auto estado = std::find_if(estados.begin(), estados.end(), [&](const auto& e) { return e.first == campos[2]; });
        ASSERT_NE(estado, estados.end()) << "unknown outcome";
        // A weight is given for a valid answer, and only for one.
        ASSERT_EQ(campos.size(), estado->second == TEstadoPeso::Valido ? 4 : 3);

        // Each sample is recorded as read, so files the index never names can be reported after
        // the loop.
        const QByteArray resposta = test::dadosTeste(pasta + campos[0]);
        const TRespostaBalanca r = InterpretaRespostaBalanca(modelo, resposta);
        lidos.insert(campos[0]);
        EXPECT_EQ(r.estado, estado->second);
        bool numero = false;
        const double peso = campos.size() == 4 ? campos[3].toDouble(&numero) : 0.0;
        ASSERT_TRUE(campos.size() == 3 || numero) << "weight is not a number";
        EXPECT_DOUBLE_EQ(r.peso, peso); // a refusal or garbage carries no weight

        // Wrapped in a lambda so the refusal helpers can run the call and catch what it raises.
        const auto confere = [&] { return ConfereRespostaBalanca(modelo, resposta); };
        // ConfereRespostaBalanca has four distinct results: a weight, nullopt while the answer is
        // still incomplete, a RespostaIlegivel for garbage, or a RecusaBalanca for a status the
        // scale sent.
        switch (estado->second) {
        case TEstadoPeso::Valido:
            EXPECT_EQ(confere(), std::optional<double>(peso));
            break;
        case TEstadoPeso::Incompleto:
            EXPECT_EQ(confere(), std::nullopt);
            break;
        case TEstadoPeso::Invalido: {
            // Garbage must come out as RespostaIlegivel, with text starting with the fixed prefix
            // and marked as an error.
            const auto ilegivel = test::recusaDe<RespostaIlegivel>(confere);
            ASSERT_TRUE(ilegivel.has_value());
            EXPECT_TRUE(ilegivel->texto().startsWith(QStringLiteral("Resposta inválida da balança: ")));
            EXPECT_EQ(ilegivel->tipo(), TipoMensagem::Erro);
            // Garbage is no refusal of the device: a caller may ask again.
            EXPECT_EQ(dynamic_cast<const RecusaDispositivo*>(&*ilegivel), nullptr);
            break;
        }
        default: {
            // A status is the scale saying no (garbage would pass through
            // this catch and fail the test).
            const auto recusa = test::recusaDe<RecusaBalanca>(confere);
            ASSERT_TRUE(recusa.has_value());
            EXPECT_EQ(recusa->resposta().estado, estado->second);
            EXPECT_EQ(recusa->texto(), estado->second == TEstadoPeso::Instavel   ? QStringLiteral("Peso instável")
                                       : estado->second == TEstadoPeso::Negativo ? QStringLiteral("Peso negativo")
                                                                                 : QStringLiteral("Sobrecarga na balança"));
            break;
        }
        }
    }
    // Hidden files are listed too, so no sample in the folder can escape being checked.
    const QStringList arquivos = QDir(test::pastaDados(pasta)).entryList(QDir::Files | QDir::Hidden);
    for (const QString& arquivo : arquivos) {
        if (arquivo != QLatin1String("indice.txt")) {
            EXPECT_TRUE(lidos.contains(arquivo)) << arquivo.toStdString() << " has no expected outcome in indice.txt";
        }
    }
    // Guards against an index with no sample lines, which would otherwise pass every check above.
    EXPECT_FALSE(lidos.isEmpty());
}

TEST(PortaSerialDispositivo, WindowsNamesPathsAndBareNames)
{
    const std::vector<std::pair<QString, QString>> casos = {
        {QStringLiteral("COM1"), QStringLiteral("/dev/ttyS0")},
        {QStringLiteral("com3"), QStringLiteral("/dev/ttyS2")},
        {QStringLiteral(" COM10: "), QStringLiteral("/dev/ttyS9")},
        {QStringLiteral("\\\\.\\COM2"), QStringLiteral("/dev/ttyS1")},
        {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0")},
        {QStringLiteral("/dev/pts/7"), QStringLiteral("/dev/pts/7")},
        {QStringLiteral("ttyACM1"), QStringLiteral("/dev/ttyACM1")},
        {QStringLiteral("COM0"), QString()},
        {QStringLiteral(""), QString()},
    };
    // Each input's text is streamed with its failure, because the loop has no SCOPED_TRACE.
    for (const auto& [porta, dispositivo] : casos) {
        EXPECT_EQ(PortaSerialDispositivo(porta), dispositivo) << porta.toStdString();
    }
}

// Models are stored and shown by ordinal, so these numbers must keep their names. 17 is the last
// one; 18 and -1 have no name, which also bounds the search in modeloPorNome.
TEST(ModelosBalanca, OrdinalsKeepTheirNames)
{
    EXPECT_EQ(NomeModeloBalanca(0), QStringLiteral("balNenhum"));
    EXPECT_EQ(NomeModeloBalanca(2), QStringLiteral("balToledo"));
    EXPECT_EQ(NomeModeloBalanca(9), QStringLiteral("balMagellan"));
    EXPECT_EQ(NomeModeloBalanca(16), QStringLiteral("balGenerica"));
    EXPECT_EQ(NomeModeloBalanca(17), QStringLiteral("balLibratek"));
    EXPECT_EQ(NomeModeloBalanca(18), QString());
    EXPECT_EQ(NomeModeloBalanca(-1), QString());
}

// ---------------------------------------------------------------------------
// The simulated scale

class Simulador {
public:
    // Starts the simulator and reads its first stdout line, the path of the pseudo-terminal it
    // serves. Failures are recorded with ADD_FAILURE and the constructor returns normally, so the
    // test goes on with an unusable porta and fails at its own checks.
    explicit Simulador(const QStringList& args)
    {
        m_processo.start(QStringLiteral(PDV_BALANCA_SIM), args);
        if (!m_processo.waitForStarted(5000)) {
            ADD_FAILURE() << "simulator did not start: " << m_processo.errorString().toStdString();
            return;
        }
        // Waits until a whole line is buffered, or until 5 s pass with no new output.
        while (!m_processo.canReadLine() && m_processo.waitForReadyRead(5000)) {
        }
        porta = QString::fromLocal8Bit(m_processo.readLine()).trimmed();
        if (!porta.startsWith(QLatin1String("/dev/"))) {
            ADD_FAILURE() << "simulator gave no port: " << m_processo.readAllStandardError().toStdString();
        }
    }
    // Closing stdin asks the simulator to end. If it has not exited within 3 s it is killed, so a
    // stuck simulator cannot hang the test binary.
    ~Simulador()
    {
        m_processo.closeWriteChannel(); // the simulator ends when its stdin closes
        if (!m_processo.waitForFinished(3000)) {
            m_processo.kill();
            m_processo.waitForFinished(3000);
        }
    }
    // Copying is removed: each Simulador owns one process and the port it reported.
    Simulador(const Simulador&) = delete;
    Simulador& operator=(const Simulador&) = delete;

    // Every byte the simulator reported receiving since the last call. It
    // reports a byte before it answers it, so what a finished reading sent is
    // in the pipe already; the short wait catches a straggler.
    QStringList recebidos()
    {
        // Keeps reading until 100 ms pass with no new output, then takes everything collected so
        // far.
        while (m_processo.waitForReadyRead(100)) {
        }
        // Text gathered in m_saida is consumed by each call. Later calls only see bytes reported
        // afterwards, which is why a test can check the requests of one weighing at a time.
        m_saida += QString::fromLocal8Bit(m_processo.readAllStandardOutput());
        QStringList linhas = m_saida.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        m_saida.clear();
        return linhas;
    }

    // Device path of the pseudo-terminal end the scale under test must open.
    QString porta;

private:
    QProcess m_processo;
    // Simulator output gathered but not yet returned by recebidos.
    QString m_saida;
};

// What recebidos yields after exactly one request. The request is the single byte 0x05, as the
// hand-written answerer further down also expects.
QStringList umPedido() { return {QStringLiteral("pedido 05")}; }

// The simulator sends only when asked: its line is quiet at once, and the
// real 100 ms of silence before each request (kSilencioBalancaMs) would only
// make the readings slow. The tests about the silence set their own.
constexpr int kSilencioCurtoMs = 20;

struct CasoLeitura {
    // Name used in the trace of each case.
    const char* nome;
    int modelo;
    // Command line for the simulator: protocol, weight, and how it misbehaves.
    QStringList args;
    // Weight LePeso must return, after the protocol's own precision has been applied.
    double peso;
};

// A full round trip through a real pseudo-terminal: open, wait for silence, send the request,
// collect the answer even when it comes in pieces, after noise or late, then parse it.
TEST(TBalancaLePeso, ReadsEachProtocolFromTheSimulatedScale)
{
    // Worked numbers: Toledo sends 1.2345 kg as 01234 g, read back as 1.234. With 6 digits,
    // 123.4567 becomes 123456 g, read back as 123.456. The generic line keeps 1.2345.
    const std::vector<CasoLeitura> casos = {
        // Toledo carries grams: the fourth decimal is lost.
        {"toledo", balToledo, {"--protocolo", "toledo", "--peso", "1.2345"}, 1.234},
        {"toledo 6 digits", balToledo, {"--protocolo", "toledo", "--digitos", "6", "--peso", "123.4567"}, 123.456},
        {"filizola", balFilizola, {"--protocolo", "filizola", "--peso", "2.5"}, 2.5},
        {"filizola with price", balFilizola, {"--protocolo", "filizola", "--peso", "0.75", "--preco", "12.90"}, 0.75},
        // The generic line carries four decimals.
        {"generic", balGenerica, {"--protocolo", "generico", "--peso", "1.2345"}, 1.2345},
        {"answer in pieces after noise", balToledo,
         {"--protocolo", "toledo", "--peso", "3.21", "--fragmentado", "--ruido"}, 3.21},
        {"late answer", balGenerica, {"--protocolo", "generico", "--peso", "0.5", "--atraso", "600"}, 0.5},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // A fresh simulator per case, so its received bytes come from this reading only.
        Simulador sim(c.args);
        TBalanca bal;
        bal.Modelo = c.modelo;
        bal.Porta = sim.porta;
        bal.SilencioMs = kSilencioCurtoMs;
        ASSERT_NO_THROW(bal.Ativar());
        // A successful reading returns the weight, stores it for UltimoPesoLido, and clears
        // UltimoErro.
        EXPECT_DOUBLE_EQ(bal.LePeso(kEsperaPesoBalancaMs), c.peso);
        EXPECT_DOUBLE_EQ(bal.UltimoPesoLido(), c.peso);
        EXPECT_EQ(bal.UltimoErro(), QString());
        // Exactly one request per reading, even when the answer is fragmented or delayed by 600
        // ms.
        EXPECT_EQ(sim.recebidos(), umPedido());
    }
}

// A status or garbage does not throw from LePeso. The reading returns 0 and puts the reason in
// UltimoErro.
TEST(TBalancaLePeso, StatusAndGarbageReadAsNoWeightWithTheReason)
{
    // Garbage text is shown with control bytes written as <hex>, for example <02> and <03> around
    // a Toledo frame. The generic garbage line appears as sent.
    const std::vector<std::tuple<const char*, int, QStringList, const char*>> casos = {
        {"toledo unstable", balToledo, {"--protocolo", "toledo", "--peso", "1", "--instavel"}, "Peso instável"},
        {"toledo negative", balToledo, {"--protocolo", "toledo", "--peso", "-0.2"}, "Peso negativo"},
        {"filizola overload", balFilizola, {"--protocolo", "filizola", "--peso", "150"}, "Sobrecarga na balança"},
        {"toledo garbage", balToledo, {"--protocolo", "toledo", "--lixo"}, "Resposta inválida da balança: <02>A1?Z#<03>"},
        {"generic garbage", balGenerica, {"--protocolo", "generico", "--lixo"}, "Resposta inválida da balança: ERRO DE LEITURA"},
    };
    // Only a prefix of the reason is compared, so extra detail after it does not matter.
    for (const auto& [nome, modelo, args, motivo] : casos) {
        SCOPED_TRACE(nome);
        Simulador sim(args);
        TBalanca bal;
        bal.Modelo = modelo;
        bal.Porta = sim.porta;
        bal.SilencioMs = kSilencioCurtoMs;
        ASSERT_NO_THROW(bal.Ativar());
        EXPECT_EQ(bal.LePeso(kEsperaPesoBalancaMs), 0.0);
        EXPECT_TRUE(bal.UltimoErro().startsWith(QString::fromUtf8(motivo))) << bal.UltimoErro().toStdString();
    }
}

// A scale that was never activated makes LePeso throw EBalancaError instead of returning 0.
TEST(TBalancaLePeso, ReadingAClosedScaleIsRefused)
{
    TBalanca bal;
    EXPECT_THROW(bal.LePeso(100), EBalancaError);
}

// ---------------------------------------------------------------------------
// Opening the port

TEST(TBalancaAtivar, RefusesBadSettingsAndPortsWithAClearReason)
{
    // A plain file under the test temp root stands in for a port path that exists but is not a
    // terminal.
    QTemporaryDir dir(test::testTempRoot() + QStringLiteral("/bal-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString arquivoComum = dir.filePath(QStringLiteral("nao-e-porta"));
    {
        QFile f(arquivoComum);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A live simulator port makes every case valid apart from the one setting it changes, so the
    // reason given can only come from that setting.
    Simulador sim({"--protocolo", "toledo"});

    // One bad setting, applied by ajusta, with the prefix of the message Ativar must give for it.
    struct Caso {
        const char* nome;
        std::function<void(TBalanca&)> ajusta;
        // Prefix only: open failures end with the system's error text, which varies.
        QString motivo;
    };
    // The unsupported-model message names the model and its ordinal, such as balUrano (5). 18 is
    // past the last model. COM250 is translated to /dev/ttyS249 and both names are shown. 1.5 stop
    // bits are only accepted with 5 data bits, and the default here is 8.
    const std::vector<Caso> casos = {
        {"no model", [](TBalanca& b) { b.Modelo = balNenhum; }, QStringLiteral("Modelo de balança não definido")},
        {"unsupported model", [](TBalanca& b) { b.Modelo = balUrano; },
         QStringLiteral("Modelo de balança não suportado: balUrano (5)")},
        {"model past the list", [](TBalanca& b) { b.Modelo = 18; }, QStringLiteral("Modelo de balança inválido: 18")},
        {"speed", [](TBalanca& b) { b.BaudRate = 9601; },
         QStringLiteral("Velocidade da porta serial da balança não suportada: 9601")},
        {"data bits", [](TBalanca& b) { b.DataBits = 9; }, QStringLiteral("Bits de dados da balança inválidos: 9")},
        {"parity", [](TBalanca& b) { b.Parity = 5; }, QStringLiteral("Paridade da balança inválida: 5")},
        {"stop bits", [](TBalanca& b) { b.StopBits = 3; }, QStringLiteral("Bits de parada da balança inválidos: 3")},
        {"1.5 stop bits with 8 data bits", [](TBalanca& b) { b.StopBits = sbUmEMeio; },
         QStringLiteral("1,5 bit de parada só é possível com 5 bits de dados")},
        {"handshake", [](TBalanca& b) { b.HandShake = 4; },
         QStringLiteral("Controle de fluxo da balança inválido: 4")},
        {"empty port", [](TBalanca& b) { b.Porta.clear(); }, QStringLiteral("Porta serial da balança inválida: \"\"")},
        {"missing device", [](TBalanca& b) { b.Porta = QStringLiteral("/dev/pdv-nao-existe"); },
         QStringLiteral("Não foi possível abrir a porta da balança /dev/pdv-nao-existe: ")},
        {"COM port without device", [](TBalanca& b) { b.Porta = QStringLiteral("COM250"); },
         QStringLiteral("Não foi possível abrir a porta da balança /dev/ttyS249 (COM250): ")},
        {"not a terminal", [&](TBalanca& b) { b.Porta = arquivoComum; },
         arquivoComum + QStringLiteral(" não é uma porta serial")},
    };
    // Each case starts from a fresh Toledo scale on the working port, so one case's failure cannot
    // carry into the next.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TBalanca bal;
        bal.Modelo = balToledo;
        bal.Porta = sim.porta;
        c.ajusta(bal);
        try {
            bal.Ativar();
            ADD_FAILURE() << "activated";
        } catch (const EBalancaError& e) {
            // Ativar must refuse with EBalancaError, and must leave the scale inactive with the
            // same reason kept in UltimoErro.
            EXPECT_TRUE(e.message().startsWith(c.motivo)) << e.message().toStdString();
        }
        EXPECT_FALSE(bal.Ativo());
        EXPECT_TRUE(bal.UltimoErro().startsWith(c.motivo));
    }
}

// While one TBalanca holds the port, a second one is refused with a message naming the port. Once
// the first is deactivated, the second opens the same port and reads 1 kg.
TEST(TBalancaAtivar, APortInUseIsRefusedUntilItIsClosed)
{
    Simulador sim({"--protocolo", "toledo", "--peso", "1"});
    TBalanca primeira, segunda;
    for (TBalanca* b : {&primeira, &segunda}) {
        b->Modelo = balToledo;
        b->Porta = sim.porta;
    }
    primeira.Ativar();
    try {
        segunda.Ativar();
        ADD_FAILURE() << "two programs on one port";
    } catch (const EBalancaError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("A porta da balança %1 está em uso por outro programa").arg(sim.porta));
    }
    primeira.Desativar();
    EXPECT_NO_THROW(segunda.Ativar());
    EXPECT_DOUBLE_EQ(segunda.LePeso(kEsperaPesoBalancaMs), 1.0);
}

// On a pseudo-terminal in packet mode, each read from the master starts with a status byte. A
// nonzero byte carries TIOCPKT_ flags such as TIOCPKT_FLUSHWRITE.
TEST(TBalancaDesativar, ClosingDiscardsWhatTheLineStillHolds)
{
    // A request the scale never took (RTS/CTS held off) would keep close()
    // waiting up to ~30 s on a serial port. A pseudo-terminal in packet mode
    // tells its other end of every flush of the line, so the discarding
    // shows there.
    int mestre = -1;
    int escravo = -1;
    // Only the slave's name is kept. The test closes its own slave descriptor so the scale's
    // descriptor is the one whose flushes are reported.
    ASSERT_EQ(::openpty(&mestre, &escravo, nullptr, nullptr, nullptr), 0);
    const QString porta = QString::fromLocal8Bit(::ttyname(escravo));
    ::close(escravo);
    int pacotes = 1;
    // Turns packet mode on for the master. Without it the first byte would be plain data.
    ASSERT_EQ(::ioctl(mestre, TIOCPKT, &pacotes), 0);
    // The status bits of the packets read until the line is quiet (a data
    // packet opens with 0).
    const auto estados = [mestre] {
        int bits = 0;
        unsigned char buf[256];
        for (;;) {
            pollfd p{mestre, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) {
                return bits;
            }
            const ssize_t n = ::read(mestre, buf, sizeof buf);
            if (n <= 0) {
                return bits;
            }
            bits |= buf[0];
        }
    };

    TBalanca bal;
    bal.Modelo = balToledo;
    bal.Porta = porta;
    ASSERT_NO_THROW(bal.Ativar());
    // Nobody answers on the master, so the 50 ms allowance runs out and the reading gives 0.
    EXPECT_EQ(bal.LePeso(50), 0.0); // the request goes out, nobody answers
    // Takes away the flushes caused by opening and reading, so the next call only sees what
    // Desativar does.
    estados();                      // the flushes of opening and reading
    bal.Desativar();
    // Closing must flush the output queue. The unsent request is then discarded instead of keeping
    // the close waiting.
    EXPECT_NE(estados() & TIOCPKT_FLUSHWRITE, 0);
    ::close(mestre);
}

// One set of serial settings, the speed the line must show for them, and termios bits that must be
// on or off.
struct CasoSerial {
    const char* nome;
    // TBalanca settings in its own units: baud rate, data bits, and the parity, stop-bit and
    // handshake constants.
    int baud, dados, paridade, parada, fluxo;
    speed_t velocidade;
    // c_cflag bits each required set, and c_cflag bits each required clear.
    tcflag_t cflagLigados, cflagDesligados;
    // The same split for c_iflag, where parity checking (INPCK) and XON/XOFF flow control live.
    tcflag_t iflagLigados, iflagDesligados;
};

// Zero settings give 9600 8N1. Parity shows as PARODD for odd, CMSPAR for space, and PARODD with
// CMSPAR for mark. 2 stop bits and 1.5 stop bits are both expected as CSTOPB. DTR/DSR sets neither
// CRTSCTS nor IXON.
TEST(TBalancaAtivar, AppliesTheSerialSettingsToTheLine)
{
    // A pseudo-terminal keeps what it is given except the character size and
    // the parity enable bit (it always says 8 bits, no parity): the parity
    // shows in INPCK and in the odd / mark-space bits.
    const std::vector<CasoSerial> casos = {
        {"not configured: 9600 8N1", 0, 0, parNenhuma, sbUm, hsNenhum, B9600, CLOCAL | CREAD,
         PARODD | CMSPAR | CSTOPB | CRTSCTS, 0, IXON | IXOFF | INPCK},
        {"2400 7E2 RTS/CTS", 2400, 7, parPar, sbDois, hsRTS_CTS, B2400, CSTOPB | CRTSCTS, PARODD | CMSPAR, INPCK, IXON},
        {"19200 8O1 XON/XOFF", 19200, 8, parImpar, sbUm, hsXON_XOFF, B19200, PARODD, CSTOPB | CMSPAR | CRTSCTS,
         IXON | IXOFF | INPCK, 0},
        {"4800 5 bits mark 1.5", 4800, 5, parMarca, sbUmEMeio, hsDTR_DSR, B4800, PARODD | CMSPAR | CSTOPB, CRTSCTS, INPCK,
         IXON},
        {"115200 6 bits space", 115200, 6, parEspaco, sbUm, hsNenhum, B115200, CMSPAR, PARODD | CSTOPB, INPCK, 0},
    };
    // One simulator serves every case. Each TBalanca is destroyed at the end of its iteration,
    // before the next one opens the port.
    Simulador sim({"--protocolo", "toledo"});
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TBalanca bal;
        bal.Modelo = balToledo;
        bal.Porta = sim.porta;
        bal.BaudRate = c.baud;
        bal.DataBits = c.dados;
        bal.Parity = c.paridade;
        bal.StopBits = c.parada;
        bal.HandShake = c.fluxo;
        ASSERT_NO_THROW(bal.Ativar());

        // A second descriptor reads the attributes TBalanca applied while it still holds the port.
        // O_NOCTTY keeps the test from taking the terminal as its controlling tty, and O_NONBLOCK
        // keeps open from blocking.
        const int fd = ::open(QFile::encodeName(sim.porta).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        ::close(fd);
        // Input and output speed must both be set.
        EXPECT_EQ(cfgetospeed(&t), c.velocidade);
        EXPECT_EQ(cfgetispeed(&t), c.velocidade);
        EXPECT_EQ(t.c_cflag & c.cflagLigados, c.cflagLigados);
        EXPECT_EQ(t.c_cflag & c.cflagDesligados, 0u);
        EXPECT_EQ(t.c_iflag & c.iflagLigados, c.iflagLigados);
        EXPECT_EQ(t.c_iflag & c.iflagDesligados, 0u);
        // Raw line: no echo, no line editing, no translation of CR / LF.
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
    }
}

// ---------------------------------------------------------------------------
// The sale screen's weighing

class Pesagem : public ::testing::Test {
protected:
    // Short silence for the checkout scale in dm, which LePesoBalanca opens. The checks on
    // dm.ACBrBAL1 after each weighing rely on that.
    Pesagem() { dm.ACBrBAL1.SilencioMs = kSilencioCurtoMs; }

    // Fills the settings the weighing reads from paf: model, port, 9600 baud, 8 data bits. Other
    // serial settings keep their defaults.
    void configura(int modelo, const QString& porta)
    {
        paf.gModeloBal = modelo;
        paf.gPortaBal = porta;
        paf.gBaudRate = 9600;
        paf.gDataBits = 8;
    }
    // The weighing as the sale screen's key runs it: a refusal is shown
    // once by the key's edge, and the weight is then 0.
    Quantidade pesa()
    {
        // Starts as an empty Quantidade, which the tests compare against when no weight was taken.
        Quantidade peso;
        // Status lines passed to the callback are collected in status, and the operator's messages
        // end up in op.log.
        naBorda(op, [&] { peso = LePesoBalanca(paf, [this](const QString& s) { status << s; }); });
        return peso;
    }

    // Its ACBrBAL1 is the scale each weighing opens and closes.
    TDmAcBr dm;
    // Built from an ini path that does not exist, so only what configura sets drives the weighing.
    TFuncoesPAF paf{QStringLiteral("/nonexistent/ArqVerifica.ini")};
    // Scripted operator: records each message shown, which texts() filters by kind ("warn",
    // "error").
    test::ScriptedOperator op;
    // Status lines in the order the weighing reported them.
    QStringList status;
};

// Generic 1.2349 kg is kept as 12349 units, so one unit is 0.0001 kg. The status line cuts the
// weight to 1,234 instead of rounding it, and uses a decimal comma.
TEST_F(Pesagem, AWeightIsReturnedAndShownCutToThreeDecimals)
{
    Simulador sim({"--protocolo", "generico", "--peso", "1.2349"});
    configura(balGenerica, sim.porta);
    EXPECT_EQ(pesa(), Quantidade::fromUnits(12349));
    EXPECT_EQ(status, QStringList{QStringLiteral("O peso capturado da balança é: 1,234")});
    EXPECT_TRUE(op.log.empty());
    EXPECT_FALSE(dm.ACBrBAL1.Ativo()); // closed after the reading
}

// Toledo sends 1234 g, which becomes 12340 units and is shown as 1,234.
TEST_F(Pesagem, ToledoReadingOfOnePointTwoThreeFourFive)
{
    Simulador sim({"--protocolo", "toledo", "--peso", "1.2345"});
    configura(balToledo, sim.porta);
    EXPECT_EQ(pesa(), Quantidade::fromUnits(12340));
    EXPECT_EQ(status, QStringList{QStringLiteral("O peso capturado da balança é: 1,234")});
    EXPECT_TRUE(op.log.empty());
}

// Models 0 and -1 both mean no scale. Each gives a single warning, no status line, and the weight
// stays empty without the port being touched.
TEST_F(Pesagem, NoScaleConfiguredOnlyWarns)
{
    for (const int modelo : {0, -1}) {
        // The operator log is cleared per model, so the size check counts this model's messages
        // only.
        op.clear();
        configura(modelo, QStringLiteral("/dev/pdv-nao-existe"));
        EXPECT_EQ(pesa(), Quantidade());
        EXPECT_EQ(op.texts(QStringLiteral("warn")),
                  QStringList{QStringLiteral("Não há balança configurada no sistema. Verifique1")});
        EXPECT_EQ(op.log.size(), 1u);
    }
    EXPECT_TRUE(status.isEmpty());
}

// A port that does not open and models the code does not speak end the same way: one error, no
// weight, scale left closed.
TEST_F(Pesagem, AScaleThatDoesNotOpenStopsTheCommand)
{
    Simulador sim({"--protocolo", "toledo", "--peso", "1"});
    const std::vector<std::pair<int, QString>> casos = {
        {balToledo, QStringLiteral("/dev/pdv-nao-existe")},
        {balUrano, sim.porta},
        {balToledo2090, sim.porta},
    };
    for (const auto& [modelo, porta] : casos) {
        op.clear();
        configura(modelo, porta);
        EXPECT_EQ(pesa(), Quantidade());
        EXPECT_EQ(op.texts(QStringLiteral("error")),
                  QStringList{QStringLiteral("Erro ao inicializar a balança. Verifique a configuração!!!")});
        EXPECT_EQ(op.log.size(), 1u);
        EXPECT_FALSE(dm.ACBrBAL1.Ativo());
    }
    // UltimoErro holds the last case's reason, showing that balToledo2090 is refused at
    // activation.
    EXPECT_TRUE(dm.ACBrBAL1.UltimoErro().startsWith(QStringLiteral("Modelo de balança não suportado: balToledo2090")));
    // No case got as far as sending a request to the simulator.
    EXPECT_TRUE(sim.recebidos().isEmpty()); // never asked
    EXPECT_TRUE(status.isEmpty());
}

// Zero, garbage, unstable and sub-gram weights all count as a failed weighing. Each shows one
// error, the scale is closed again, and exactly one request was sent.
TEST_F(Pesagem, NoUsableWeightIsAFailedWeighing)
{
    const std::vector<std::pair<const char*, QStringList>> casos = {
        {"zero kg", {"--protocolo", "toledo", "--zero"}},
        {"zero kg generic", {"--protocolo", "generico", "--peso", "0"}},
        {"garbage", {"--protocolo", "toledo", "--lixo"}},
        {"unstable", {"--protocolo", "filizola", "--peso", "2", "--instavel"}},
        // Read as 0.0009 kg, cut to 0,000: no weighing.
        {"below one gram", {"--protocolo", "generico", "--peso", "0.0009"}},
    };
    for (const auto& [nome, args] : casos) {
        SCOPED_TRACE(nome);
        op.clear();
        Simulador sim(args);
        // Picks the model from the protocol word, args[1], that follows --protocolo.
        configura(args[1] == QLatin1String("generico") ? balGenerica
                  : args[1] == QLatin1String("filizola") ? balFilizola
                                                          : balToledo,
                  sim.porta);
        EXPECT_EQ(pesa(), Quantidade());
        EXPECT_EQ(op.texts(QStringLiteral("error")),
                  QStringList{QStringLiteral("Erro ao capturar peso da balança. Verifique!")});
        EXPECT_EQ(op.log.size(), 1u);
        EXPECT_FALSE(dm.ACBrBAL1.Ativo());
        EXPECT_EQ(sim.recebidos(), umPedido());
    }
    EXPECT_TRUE(status.isEmpty());
}

// --mudo makes the simulator never answer. The weighing must give up once EsperaPesoMs has passed.
TEST_F(Pesagem, AScaleThatNeverAnswersFailsAfterItsAllowance)
{
    // The checkout waits 2 s; a shorter allowance shows the same.
    EXPECT_EQ(dm.ACBrBAL1.EsperaPesoMs, 2000);
    const int espera = 300;
    dm.ACBrBAL1.EsperaPesoMs = espera;
    Simulador sim({"--protocolo", "toledo", "--peso", "1", "--mudo"});
    configura(balToledo, sim.porta);
    QElapsedTimer relogio;
    relogio.start();
    EXPECT_EQ(pesa(), Quantidade());
    const qint64 decorrido = relogio.elapsed();
    // It waited for the whole allowance, and gave up instead of hanging.
    EXPECT_GE(decorrido, espera - 50);
    EXPECT_LT(decorrido, espera + 5000);
    EXPECT_EQ(op.texts(QStringLiteral("error")), QStringList{QStringLiteral("Erro ao capturar peso da balança. Verifique!")});
    // The reason names the allowance that was used, here 300 ms.
    EXPECT_EQ(dm.ACBrBAL1.UltimoErro(), QStringLiteral("A balança não respondeu em %1 ms").arg(espera));
    EXPECT_FALSE(dm.ACBrBAL1.Ativo());
    EXPECT_TRUE(status.isEmpty());
}

// Nothing is cached between weighings. The second weighing on a reopens the port, and after
// configura changes the model and port the next one reads b instead.
TEST_F(Pesagem, EveryWeighingReopensTheScaleWithTheCurrentSettings)
{
    Simulador a({"--protocolo", "toledo", "--peso", "1.5"});
    Simulador b({"--protocolo", "generico", "--peso", "0.25"});

    configura(balToledo, a.porta);
    // 1.5 kg through Toledo is 1500 g, giving 15000 units.
    EXPECT_EQ(pesa(), Quantidade::fromUnits(15000));
    EXPECT_FALSE(dm.ACBrBAL1.Ativo());
    EXPECT_EQ(pesa(), Quantidade::fromUnits(15000));

    configura(balGenerica, b.porta);
    EXPECT_EQ(pesa(), Quantidade::fromUnits(2500));

    // Two weighings gave two requests at a, and one at b.
    EXPECT_EQ(a.recebidos(), (QStringList{QStringLiteral("pedido 05"), QStringLiteral("pedido 05")}));
    EXPECT_EQ(b.recebidos(), umPedido());
    EXPECT_EQ(status, (QStringList{QStringLiteral("O peso capturado da balança é: 1,500"),
                                   QStringLiteral("O peso capturado da balança é: 1,500"),
                                   QStringLiteral("O peso capturado da balança é: 0,250")}));
    EXPECT_TRUE(op.log.empty());
}

// EsperaRespostaAtrasadaMs is set to 600 here. The late 1 kg must not be taken as the second
// reading's answer, whether the port stays open or is reopened.
TEST(TBalancaLePeso, AnAnswerThatComesAfterItsReadingGaveUpIsNotTheNextOnesAnswer)
{
    // The scale answers each request 300 ms late, 1 kg the first time and
    // 2 kg the second. The first reading gives up after 100 ms; the next one
    // starts at once, and the late 1 kg arrives while it would be waiting for
    // its own answer (the real waits are longer: 2 s each). The checkout closes the port between weighings, so
    // that is tried too.
    for (const bool reabre : {false, true}) {
        SCOPED_TRACE(reabre ? "port closed and opened again" : "port kept open");
        Simulador sim({"--protocolo", "toledo", "--peso", "1", "--peso", "2", "--atraso", "300"});
        TBalanca bal;
        bal.Modelo = balToledo;
        bal.Porta = sim.porta;
        bal.SilencioMs = 50;
        bal.EsperaRespostaAtrasadaMs = 600;
        ASSERT_NO_THROW(bal.Ativar());
        // The 100 ms allowance runs out before the 300 ms answer, so the first reading gives 0
        // with a timeout reason.
        EXPECT_EQ(bal.LePeso(100), 0.0);
        EXPECT_EQ(bal.UltimoErro(), QStringLiteral("A balança não respondeu em 100 ms"));
        if (reabre) {
            bal.Desativar();
            ASSERT_NO_THROW(bal.Ativar());
        }
        // 2.0 rather than 1.0 shows the stale 1 kg frame was not taken as this reading's answer.
        EXPECT_DOUBLE_EQ(bal.LePeso(2000), 2.0);
        EXPECT_EQ(bal.UltimoErro(), QString());
        // Both requests reached the simulator, so the second reading really asked again.
        EXPECT_EQ(sim.recebidos(), (QStringList{QStringLiteral("pedido 05"), QStringLiteral("pedido 05")}));
    }
}

// The scale opens the slave end. The test writes and reads the master end as the scale would.
TEST(TBalancaLePeso, AnAnswerAlreadyWaitingOnTheLineIsThrownAway)
{
    // Bytes left on the line (an answer to nobody) before a request: a
    // reading that was never given up on still lets the line go quiet.
    int mestre = -1;
    int escravo = -1;
    ASSERT_EQ(::openpty(&mestre, &escravo, nullptr, nullptr, nullptr), 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(escravo, &t), 0);
    // Raw mode keeps the pty from translating or buffering the frame bytes the thread writes.
    cfmakeraw(&t);
    ASSERT_EQ(::tcsetattr(escravo, TCSANOW, &t), 0);
    TBalanca bal;
    bal.Modelo = balToledo;
    bal.Porta = QString::fromLocal8Bit(::ttyname(escravo));
    // 150 ms of required silence. The stale frame written at 50 ms falls inside that wait.
    bal.SilencioMs = 150;
    ASSERT_NO_THROW(bal.Ativar());
    // Arrives after the port was opened (and flushed), before the request.
    std::thread escreve([mestre] {
        // Waits until the port has been opened before writing the stale 1 kg frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (void)!::write(mestre, "\x02" "01000" "\x03", 7);
        // Answer the request that follows, and only that one.
        char c = 0;
        // Answers with 2 kg only once the request byte 0x05 arrives within 3 s. Without that byte,
        // no answer is sent.
        pollfd p{mestre, POLLIN, 0};
        if (::poll(&p, 1, 3000) == 1 && ::read(mestre, &c, 1) == 1 && c == 0x05) {
            (void)!::write(mestre, "\x02" "02000" "\x03", 7);
        }
    });
    // 2.0 kg means the 1 kg already on the line was dropped before the request went out.
    EXPECT_DOUBLE_EQ(bal.LePeso(2000), 2.0);
    // The thread is joined before the descriptors it writes to are closed.
    escreve.join();
    bal.Desativar();
    ::close(escravo);
    ::close(mestre);
}

TEST(TBalancaLePeso, ALineThatNeverGoesQuietIsRefusedWithoutAsking)
{
    // With --continuo the simulator transmits on its own, so the line is never quiet for the 100
    // ms SilencioMs asks for.
    Simulador sim({"--protocolo", "generico", "--peso", "1.5", "--continuo", "20"});
    TBalanca bal;
    bal.Modelo = balGenerica;
    bal.Porta = sim.porta;
    bal.SilencioMs = 100;
    ASSERT_NO_THROW(bal.Ativar());
    QElapsedTimer relogio;
    relogio.start();
    // The reading gives up with 0 within 3 s instead of waiting for a silence that never comes.
    EXPECT_EQ(bal.LePeso(300), 0.0);
    EXPECT_LT(relogio.elapsed(), 3000);
    EXPECT_TRUE(bal.UltimoErro().startsWith(QStringLiteral("A balança não para de transmitir: ")))
        << bal.UltimoErro().toStdString();
    // The request is never sent, because the line never went quiet first.
    EXPECT_TRUE(sim.recebidos().isEmpty()) << "no request was sent";
}

} // namespace
} // namespace pdv
