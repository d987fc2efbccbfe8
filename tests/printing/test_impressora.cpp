// Raw print destinations: how a printer name is read, the terminal's default
// printer, the spool folder's one-file-per-job delivery, a device written
// through a pseudo-terminal, long texts, printers that cannot be opened, and
// devices or a CUPS server that do not answer.

#include "ImpressaoTeste.h"
#include "ScratchDatabase.h"
#include "common/Clock.h"
#include "common/Impressora.h"
#include "common/Terminal.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cups/cups.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace pdv;
using test::mesmosBytes;

namespace {

class ImpressoraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::semServidorCups();
        setPastaTerminal(pasta.path());
    }

    QString dir(const QString& relativo) const { return pasta.path() + QLatin1Char('/') + relativo; }

    QTemporaryDir pasta{test::testTempRoot() + "/impressora-XXXXXX"};
    FixedClock relogio{QDateTime(QDate(2026, 3, 15), QTime(10, 20, 30))};
    ScopedClock usaRelogio{relogio};
};

// Captures every write of every job instead of printing.
struct Trabalho {
    QString impressora;
    QString titulo;
    std::vector<QByteArray> escritas;
    bool terminado = false;
};

class ImpressoraCaptura final : public IImpressoraRaw {
public:
    ImpressoraCaptura(std::vector<Trabalho>& trabalhos, QString nome) : m_trabalhos(trabalhos), m_nome(std::move(nome)) {}
    bool iniciaDocumento(const QString& titulo) override
    {
        m_trabalhos.push_back({m_nome, titulo, {}, false});
        m_atual = int(m_trabalhos.size()) - 1;
        return true;
    }
    qint64 escreve(const char* dados, qint64 tamanho) override
    {
        m_trabalhos.at(size_t(m_atual)).escritas.emplace_back(dados, tamanho);
        return tamanho;
    }
    bool terminaDocumento() override
    {
        m_trabalhos.at(size_t(m_atual)).terminado = true;
        return true;
    }

private:
    std::vector<Trabalho>& m_trabalhos;
    QString m_nome;
    int m_atual = -1;
};

// Installs the capture for one test.
class CapturaGuard {
public:
    explicit CapturaGuard(std::vector<Trabalho>& trabalhos)
        : m_anterior(setFabricaImpressoraRaw(
              [&trabalhos](const QString& nome) { return std::make_unique<ImpressoraCaptura>(trabalhos, nome); }))
    {
    }
    ~CapturaGuard() { setFabricaImpressoraRaw(m_anterior); }

private:
    FabricaImpressoraRaw m_anterior;
};

QString tipo(TipoDestinoImpressao t)
{
    switch (t) {
    case TipoDestinoImpressao::Pasta:
        return "pasta";
    case TipoDestinoImpressao::Dispositivo:
        return "dispositivo";
    case TipoDestinoImpressao::FilaCups:
        return "cups";
    }
    return "?";
}

} // namespace

TEST_F(ImpressoraTest, NamesLeadToTheirKindOfDestination)
{
    ASSERT_TRUE(QDir().mkpath(dir("caixa1")));
    struct Caso {
        QString nome;
        QString tipo;
        QString endereco;
    };
    const Caso casos[] = {
        {"/dev/usb/lp0", "dispositivo", "/dev/usb/lp0"},
        {" /dev/ttyS0 ", "dispositivo", "/dev/ttyS0"},
        {"impressos/", "pasta", dir("impressos")},
        {"spool\\caixa 1\\", "pasta", dir("spool/caixa 1")},
        {"/var/spool/pdv/", "pasta", "/var/spool/pdv"},
        {"caixa1", "pasta", dir("caixa1")}, // an existing folder of the terminal folder
        {"EPSON_TM_T20", "cups", "EPSON_TM_T20"},
        {"  Bematech  ", "cups", "Bematech"},
    };
    for (const auto& c : casos) {
        const DestinoImpressao d = resolveDestinoImpressao(c.nome);
        EXPECT_EQ(tipo(d.tipo), c.tipo) << c.nome.toStdString();
        EXPECT_EQ(d.endereco, c.endereco) << c.nome.toStdString();
    }
}

TEST_F(ImpressoraTest, DefaultPrinterIsCupomIniPadraoElseTheImpressosFolder)
{
    struct Caso {
        const char* cupomIni; // nullptr: no file
        QString padrao;
        QString tipo;
        QString endereco;
    };
    const Caso casos[] = {
        {nullptr, "impressos/", "pasta", dir("impressos")},
        {"[IMPRESSORA]\r\nNOME=balcao\\\r\n", "impressos/", "pasta", dir("impressos")}, // NOME is the order receipt's
        {"[IMPRESSORA]\r\nPADRAO=   \r\n", "impressos/", "pasta", dir("impressos")},
        {"[IMPRESSORA]\r\nPADRAO=/dev/usb/lp0\r\n", "/dev/usb/lp0", "dispositivo", "/dev/usb/lp0"},
        {"[Impressora]\r\nPadrao = EPSON\r\n", "EPSON", "cups", "EPSON"},
        {"[IMPRESSORA]\r\nPADRAO=saída\\\r\n", "saída\\", "pasta", dir("saída")}, // Windows-1252 bytes
    };
    for (const auto& c : casos) {
        QFile::remove(dir("cupom.ini"));
        if (c.cupomIni) {
            test::gravaArquivo(dir("cupom.ini"), QString::fromUtf8(c.cupomIni).toLatin1());
        }
        const std::string ctx = c.cupomIni ? c.cupomIni : "(no cupom.ini)";
        EXPECT_EQ(impressoraPadraoTerminal(), c.padrao) << ctx;
        for (const QString& vazio : {QString(), QStringLiteral(" ")}) {
            const DestinoImpressao d = resolveDestinoImpressao(vazio);
            EXPECT_EQ(tipo(d.tipo), c.tipo) << ctx;
            EXPECT_EQ(d.endereco, c.endereco) << ctx;
        }
    }
}

TEST_F(ImpressoraTest, SpoolFolderDeliversEachJobAsOneCompleteFile)
{
    const QString saida = dir("saida");
    {
        auto impressora = abreImpressoraRaw("saida/");
        ASSERT_TRUE(impressora);
        ASSERT_TRUE(impressora->iniciaDocumento(QString()));
        EXPECT_EQ(impressora->escreve("ABC", 3), 3);
        EXPECT_EQ(impressora->escreve("\r\n\x0C", 3), 3);
        EXPECT_TRUE(test::trabalhosNaPasta(saida).isEmpty()) << "half a job must not show as a job";
        EXPECT_TRUE(impressora->terminaDocumento());
    }
    EXPECT_EQ(test::tudoNaPasta(saida), QStringList{"20260315-102030-0001.prn"}) << "nothing else is left behind";
    EXPECT_TRUE(mesmosBytes("ABC\r\n\x0C", test::leArquivo(saida + "/20260315-102030-0001.prn")));

    // A second job in the same second takes the next counter; a later second starts again.
    const auto imprime = [](const QByteArray& bytes) {
        auto impressora = abreImpressoraRaw("saida/");
        ASSERT_TRUE(impressora);
        ASSERT_TRUE(impressora->iniciaDocumento(QString()));
        impressora->escreve(bytes.constData(), bytes.size());
        ASSERT_TRUE(impressora->terminaDocumento());
    };
    imprime("segundo");
    relogio.advanceMSecs(1000);
    imprime("terceiro");
    EXPECT_EQ(test::trabalhosNaPasta(saida),
              (QStringList{"20260315-102030-0001.prn", "20260315-102030-0002.prn", "20260315-102031-0001.prn"}));
    EXPECT_EQ(test::leArquivo(saida + "/20260315-102030-0002.prn"), "segundo");

    // A job dropped before its end leaves nothing at all.
    {
        auto impressora = abreImpressoraRaw("saida/");
        ASSERT_TRUE(impressora);
        ASSERT_TRUE(impressora->iniciaDocumento(QString()));
        impressora->escreve("perdido", 7);
    }
    EXPECT_EQ(test::tudoNaPasta(saida).size(), 3);
}

TEST_F(ImpressoraTest, CharPrinterSendsOnlyBetweenOpenDocAndCloseDoc)
{
    TCharPrinter impressora("saida\\");
    impressora.SendData("antes");
    impressora.OpenDoc(QString());
    impressora.OpenDoc(QStringLiteral("outro")); // the open job goes on
    impressora.SendData("A");
    impressora.SendData("Ç");
    impressora.CloseDoc();
    impressora.SendData("entre");
    impressora.OpenDoc(QString());
    impressora.SendData("B");
    impressora.CloseDoc();

    const QStringList jobs = test::trabalhosNaPasta(dir("saida"));
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_TRUE(mesmosBytes("A\xC7", test::leArquivo(dir("saida/") + jobs[0])));
    EXPECT_TRUE(mesmosBytes("B", test::leArquivo(dir("saida/") + jobs[1])));
}

TEST_F(ImpressoraTest, LongTextsAreSplitAndArriveWhole)
{
    // Digits with a two-byte-in-UTF-8 letter on the 512 boundary: every
    // character must stay one byte and none may be lost or doubled.
    const auto texto = [](int tamanho) {
        QString t;
        for (int i = 0; i < tamanho; ++i) {
            t += (i == 511 || i == 512) ? QChar(u'É') : QChar(u'0' + i % 10);
        }
        return t;
    };
    struct Caso {
        int tamanho;
        std::vector<qsizetype> escritas;
    };
    const Caso casos[] = {{1, {1}}, {512, {512}}, {513, {512, 1}}, {1300, {512, 512, 276}}};
    for (const auto& c : casos) {
        std::vector<Trabalho> trabalhos;
        {
            CapturaGuard captura(trabalhos);
            TCharPrinter impressora("qualquer");
            impressora.OpenDoc(QString());
            impressora.SendData(texto(c.tamanho));
            impressora.CloseDoc();
        }
        ASSERT_EQ(trabalhos.size(), 1u);
        std::vector<qsizetype> tamanhos;
        QByteArray junto;
        for (const QByteArray& e : trabalhos[0].escritas) {
            tamanhos.push_back(e.size());
            junto += e;
        }
        EXPECT_EQ(tamanhos, c.escritas) << c.tamanho;
        EXPECT_TRUE(mesmosBytes(textoImpressora(texto(c.tamanho)), junto)) << c.tamanho;
        EXPECT_EQ(junto.size(), c.tamanho);
        EXPECT_TRUE(trabalhos[0].terminado);
        EXPECT_EQ(trabalhos[0].impressora, "qualquer");
    }

    // Through a real spool folder the whole text is one file.
    TCharPrinter impressora("longo/");
    impressora.OpenDoc(QString());
    impressora.SendData(texto(1300));
    impressora.CloseDoc();
    EXPECT_TRUE(mesmosBytes(textoImpressora(texto(1300)), test::unicoTrabalho(dir("longo"))));
}

TEST_F(ImpressoraTest, PrintersThatCannotBeOpenedProduceNothingAndSayWhy)
{
    test::gravaArquivo(dir("arquivo"), "not a folder");
    struct Caso {
        QString nome;
        QString motivo;
    };
    const Caso casos[] = {
        {"/dev/pdv-sem-impressora", "Impressora \"/dev/pdv-sem-impressora\": o dispositivo não existe"},
        {"/dev/pdv/usb/lp9", "Impressora \"/dev/pdv/usb/lp9\": o dispositivo não existe"},
        // no CUPS server answers
        {"FILA_QUE_NAO_EXISTE",
         "Impressora \"FILA_QUE_NAO_EXISTE\": não foi possível conectar ao servidor de impressão localhost:1"},
        // a folder under a plain file cannot be created
        {"arquivo/sub/", "Impressora \"" + dir("arquivo/sub") + "\": a pasta não pode ser criada"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome.toStdString());
        QString motivo;
        EXPECT_FALSE(abreImpressoraRaw(c.nome, &motivo));
        EXPECT_EQ(motivo, c.motivo);
        TCharPrinter impressora(c.nome);
        impressora.OpenDoc(QString());
        EXPECT_EQ(impressora.erro(), c.motivo);
        impressora.SendData("\x1B@TEXTO\r\n");
        impressora.CloseDoc();
        EXPECT_EQ(impressora.erro(), c.motivo) << "kept after the job";
        TPrinterStream stream(c.nome, QString());
        EXPECT_FALSE(stream.aberto());
        EXPECT_EQ(stream.Write("X", 1), 0);
        EXPECT_EQ(stream.erro(), c.motivo);
    }
    EXPECT_EQ(test::tudoNaPasta(pasta.path()), QStringList{"arquivo"});

    // A job that printed leaves no reason behind, also after one that failed.
    TCharPrinter impressora("saida/");
    impressora.OpenDoc(QString());
    impressora.SendData("ok");
    impressora.CloseDoc();
    EXPECT_EQ(impressora.erro(), QString());
    EXPECT_EQ(test::trabalhosNaPasta(dir("saida")).size(), 1);
}

TEST_F(ImpressoraTest, DeviceReceivesTheBytesUntranslated)
{
    int mestre = -1;
    int escravo = -1;
    ASSERT_EQ(::openpty(&mestre, &escravo, nullptr, nullptr, nullptr), 0);
    const QString caminho = QString::fromLocal8Bit(::ttyname(escravo));
    ASSERT_TRUE(caminho.startsWith("/dev/")) << caminho.toStdString();

    // A terminal line would turn LF into CR LF; the job's bytes are final.
    const QByteArray esperado = "\x1B@LINHA 1\r\nLINHA 2\nA\xC7\xDA" "CAR\x0C";
    TCharPrinter impressora(caminho);
    impressora.OpenDoc(QString());
    impressora.SendData(QStringLiteral("\x1B@LINHA 1\r\nLINHA 2\nAÇÚCAR\x0C"));
    impressora.CloseDoc();

    QByteArray lido;
    char buffer[256];
    while (lido.size() < esperado.size()) {
        pollfd p{mestre, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) {
            break;
        }
        const ssize_t n = ::read(mestre, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        lido.append(buffer, n);
    }
    ::close(escravo);
    ::close(mestre);
    EXPECT_TRUE(mesmosBytes(esperado, lido));
}

TEST_F(ImpressoraTest, DevicePathsThatAreNotCharacterDevicesAreNeverWritten)
{
    // A wrong setting ("/dev/sda1") must not end up overwritten with a slip.
    // A file and a pipe under /dev stand for it: both open for writing.
    QTemporaryDir shm(QStringLiteral("/dev/shm/pdv-impressora-XXXXXX"));
    if (!shm.isValid()) {
        GTEST_SKIP() << "/dev/shm is not available";
    }
    const QString arquivo = shm.path() + "/particao";
    test::gravaArquivo(arquivo, "DADOS");
    const QString fifo = shm.path() + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int leitor = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(leitor, 0);

    for (const QString& caminho : {arquivo, fifo}) {
        SCOPED_TRACE(caminho.toStdString());
        ASSERT_EQ(resolveDestinoImpressao(caminho).tipo, TipoDestinoImpressao::Dispositivo);
        EXPECT_FALSE(abreImpressoraRaw(caminho));
        TPrinterStream stream(caminho, QString());
        EXPECT_FALSE(stream.aberto());
        EXPECT_EQ(stream.Write("X", 1), 0);
    }
    EXPECT_EQ(test::leArquivo(arquivo), "DADOS");
    char lido[8];
    EXPECT_LE(::read(leitor, lido, sizeof lido), 0) << "bytes went through the pipe";
    ::close(leitor);
}

TEST_F(ImpressoraTest, ADeviceThatStopsTakingBytesFailsTheJobAfterItsAllowance)
{
    // Nobody reads the other end of the line: it fills up and then takes
    // nothing more, as a printer that is off.
    int mestre = -1;
    int escravo = -1;
    ASSERT_EQ(::openpty(&mestre, &escravo, nullptr, nullptr, nullptr), 0);
    const QString caminho = QString::fromLocal8Bit(::ttyname(escravo));
    // Filled beforehand, until it stays full: a pseudo-terminal finds room
    // for one more chunk a moment after it first refuses, without telling
    // poll(), and that late progress would rightly restart the allowance.
    ASSERT_EQ(::fcntl(escravo, F_SETFL, O_NONBLOCK), 0);
    const QByteArray enchimento(4096, 'P');
    for (int rodada = 0;; ++rodada) {
        ASSERT_LT(rodada, 100) << "the line never filled up";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int escritas = 0;
        while (::write(escravo, enchimento.constData(), size_t(enchimento.size())) > 0) {
            ++escritas;
        }
        if (escritas == 0 && errno == EAGAIN) {
            break;
        }
    }
    // The real allowance is 5 s; a shorter one shows the same.
    EXPECT_EQ(esperaDispositivoMs(), 5000);
    const int espera = 500;
    const int esperaAntes = setEsperaDispositivoMs(espera);
    struct VoltaAEspera {
        int ms;
        ~VoltaAEspera() { setEsperaDispositivoMs(ms); }
    } volta{esperaAntes};
    {
        auto impressora = abreImpressoraRaw(caminho);
        ASSERT_TRUE(impressora);
        ASSERT_TRUE(impressora->iniciaDocumento(QString()));
        const QByteArray trabalho(1 << 16, 'A');
        QElapsedTimer relogio;
        relogio.start();
        EXPECT_EQ(impressora->escreve(trabalho.constData(), trabalho.size()), 0);
        const qint64 decorrido = relogio.elapsed();
        EXPECT_FALSE(impressora->terminaDocumento());
        EXPECT_EQ(impressora->escreve("X", 1), 0) << "the failed job takes nothing more";
        // It gave the device its allowance, and then gave up.
        EXPECT_GE(decorrido, espera * 9 / 10);
        EXPECT_LT(decorrido, 20000); // and did not wait on without end
    }
    ::close(escravo);
    ::close(mestre);
}

TEST_F(ImpressoraTest, ACupsServerThatDoesNotAnswerIsGivenUpWithinSeconds)
{
    // A listener whose queue of pending connections is full: the system
    // drops every further attempt to connect, as with a server behind a
    // dead link.
    struct Soquetes {
        int ouvinte = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int ocupante = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ~Soquetes()
        {
            ::close(ocupante);
            ::close(ouvinte);
        }
    } soquetes;
    ASSERT_GE(soquetes.ouvinte, 0);
    ASSERT_GE(soquetes.ocupante, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tamanho = sizeof endereco;
    ASSERT_EQ(::bind(soquetes.ouvinte, reinterpret_cast<const sockaddr*>(&endereco), sizeof endereco), 0);
    ASSERT_EQ(::listen(soquetes.ouvinte, 0), 0);
    ASSERT_EQ(::getsockname(soquetes.ouvinte, reinterpret_cast<sockaddr*>(&endereco), &tamanho), 0);
    ASSERT_EQ(::connect(soquetes.ocupante, reinterpret_cast<const sockaddr*>(&endereco), sizeof endereco), 0);

    EXPECT_EQ(esperaCupsMs(), 3000);
    cupsSetServer(QStringLiteral("127.0.0.1:%1").arg(ntohs(endereco.sin_port)).toUtf8().constData());
    struct VoltaAoServidorDoAmbiente {
        int espera = setEsperaCupsMs(300); // the real 3 s shows nothing more
        ~VoltaAoServidorDoAmbiente()
        {
            setEsperaCupsMs(espera);
            cupsSetServer(nullptr);
        }
    } volta;

    struct Caso {
        const char* nome;
        std::function<bool()> semImpressora;
    };
    const Caso casos[] = {
        {"a queue", [] { return !abreImpressoraRaw(QStringLiteral("FILA_REMOTA")); }},
        {"the default destination", [] { return impressoraPadraoTerminal() == QStringLiteral("impressos/"); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        QElapsedTimer relogio;
        relogio.start();
        EXPECT_TRUE(c.semImpressora());
        EXPECT_LT(relogio.elapsed(), 20000) << "the till froze waiting for the server";
    }
}

// ---------------------------------------------------------------------------
// A CUPS server that takes the connection and then never answers

namespace {

// A local listener CUPS is pointed at (cupsSetServer) for one test, with
// the program's wait shortened. The system completes every connection to it
// on its own; nobody reads what arrives unless `respondePrimeiro` starts a
// server that answers the first request with "successful-ok" and goes
// quiet after it.
class ServidorCupsMudo {
public:
    static constexpr int kEsperaMs = 300;

    ServidorCupsMudo()
    {
        m_ouvinte = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in endereco{};
        endereco.sin_family = AF_INET;
        endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t tamanho = sizeof endereco;
        ok = m_ouvinte >= 0 && ::bind(m_ouvinte, reinterpret_cast<const sockaddr*>(&endereco), sizeof endereco) == 0 &&
             ::listen(m_ouvinte, 64) == 0 &&
             ::getsockname(m_ouvinte, reinterpret_cast<sockaddr*>(&endereco), &tamanho) == 0;
        servidor = QStringLiteral("127.0.0.1:%1").arg(ntohs(endereco.sin_port));
        cupsSetServer(servidor.toUtf8().constData());
        m_esperaAnterior = setEsperaCupsMs(kEsperaMs);
        esqueceImpressoraPadraoCups();
    }
    ~ServidorCupsMudo()
    {
        if (m_atendente.joinable()) {
            m_parar = true;
            m_atendente.join();
        }
        if (m_conexaoAtendida >= 0) {
            ::close(m_conexaoAtendida);
        }
        for (int fd : m_conexoes) {
            ::close(fd);
        }
        ::close(m_ouvinte);
        setEsperaCupsMs(m_esperaAnterior);
        cupsSetServer(nullptr);
        esqueceImpressoraPadraoCups();
    }

    // Takes the connections that arrived since the last call (they stay
    // open, unanswered) and says how many there were.
    int novasConexoes()
    {
        int n = 0;
        for (;;) {
            const int fd = ::accept4(m_ouvinte, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return n;
            }
            m_conexoes.push_back(fd);
            ++n;
        }
    }

    // From now on the first request that arrives gets "successful-ok"; no
    // other ever gets an answer.
    void respondePrimeiro()
    {
        m_atendente = std::thread([this] { atende(); });
    }

    bool ok = false;
    QString servidor;

private:
    void atende()
    {
        QByteArray recebido;
        int fd = -1;
        while (!m_parar && fd < 0) {
            pollfd p{m_ouvinte, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                fd = ::accept4(m_ouvinte, nullptr, nullptr, SOCK_CLOEXEC);
            }
        }
        if (fd < 0) {
            return;
        }
        m_conexaoAtendida = fd;
        // The request: its header, then Content-Length bytes of IPP.
        qsizetype fimCabecalho = -1;
        qsizetype corpo = 0;
        while (!m_parar) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                return;
            }
            recebido.append(buf, n);
            if (fimCabecalho < 0 && (fimCabecalho = recebido.indexOf("\r\n\r\n")) >= 0) {
                fimCabecalho += 4;
                const QByteArray cabecalho = recebido.left(fimCabecalho).toLower();
                const qsizetype i = cabecalho.indexOf("content-length:");
                corpo = i < 0 ? 0 : cabecalho.mid(i + 15, cabecalho.indexOf("\r\n", i) - i - 15).trimmed().toLongLong();
            }
            if (fimCabecalho >= 0 && recebido.size() >= fimCabecalho + corpo) {
                break;
            }
        }
        if (m_parar) {
            return;
        }
        // IPP 2.0, successful-ok, the request's id, the two attributes every
        // answer starts with, end of attributes.
        QByteArray ipp("\x02\x00\x00\x00", 4);
        ipp += recebido.mid(fimCabecalho + 4, 4);
        ipp += '\x01';
        const auto atributo = [&ipp](char tag, const QByteArray& nome, const QByteArray& valor) {
            ipp += tag;
            ipp += char(nome.size() >> 8);
            ipp += char(nome.size() & 0xFF);
            ipp += nome;
            ipp += char(valor.size() >> 8);
            ipp += char(valor.size() & 0xFF);
            ipp += valor;
        };
        atributo('\x47', "attributes-charset", "utf-8");
        atributo('\x48', "attributes-natural-language", "en");
        ipp += '\x03';
        const QByteArray resposta = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: "
                                    + QByteArray::number(ipp.size()) + "\r\n\r\n" + ipp;
        [[maybe_unused]] const ssize_t escritos = ::write(fd, resposta.constData(), size_t(resposta.size()));
        // Quiet from here on; the connection stays open until the end.
    }

    int m_ouvinte = -1;
    int m_esperaAnterior = 0;
    std::vector<int> m_conexoes;
    std::thread m_atendente;
    std::atomic<bool> m_parar{false};
    int m_conexaoAtendida = -1;
};

} // namespace

namespace {

// Sets (or, with nullptr, removes) an environment variable for one scope.
class VariavelAmbiente {
public:
    VariavelAmbiente(const char* nome, const char* valor) : m_nome(nome), m_tinha(qEnvironmentVariableIsSet(nome))
    {
        m_anterior = qgetenv(nome);
        if (valor) {
            qputenv(nome, valor);
        } else {
            qunsetenv(nome);
        }
    }
    ~VariavelAmbiente()
    {
        if (m_tinha) {
            qputenv(m_nome, m_anterior);
        } else {
            qunsetenv(m_nome);
        }
    }

private:
    const char* m_nome;
    bool m_tinha;
    QByteArray m_anterior;
};

} // namespace

TEST_F(ImpressoraTest, EveryCupsExchangeIsGivenUpAfterTheWait)
{
    ServidorCupsMudo servidor;
    ASSERT_TRUE(servidor.ok);
    // libcups looks for an early answer for one second of its own after
    // sending each request; past that, only the program's wait counts.
    const qint64 limite = ServidorCupsMudo::kEsperaMs + 1000 + 1500;
    const QString naoRespondeu =
        QStringLiteral("Impressora \"FILA\": o servidor de impressão %1 não respondeu em 0,3 s").arg(servidor.servidor);

    // The connection is taken, the question about the queue never answered.
    QElapsedTimer relogio;
    relogio.start();
    QString motivo;
    EXPECT_FALSE(abreImpressoraRaw("FILA", &motivo));
    const qint64 decorrido = relogio.elapsed();
    EXPECT_GE(decorrido, ServidorCupsMudo::kEsperaMs) << "it did wait for the server";
    EXPECT_LT(decorrido, limite) << "the till froze waiting for the server";
    EXPECT_EQ(motivo, naoRespondeu);
    EXPECT_GE(servidor.novasConexoes(), 1);

    // A server that answers that question and then goes quiet: the job it
    // is asked to create is given up just the same.
    servidor.respondePrimeiro();
    auto impressora = abreImpressoraRaw("FILA", &motivo);
    ASSERT_TRUE(impressora) << motivo.toStdString();
    relogio.restart();
    EXPECT_FALSE(impressora->iniciaDocumento(QStringLiteral("comprovante")));
    EXPECT_LT(relogio.elapsed(), limite);
    EXPECT_EQ(impressora->motivoFalha(), naoRespondeu);
    relogio.restart();
    impressora.reset(); // nothing more is asked of a server that stopped answering
    EXPECT_LT(relogio.elapsed(), 200);
}

TEST_F(ImpressoraTest, TheCupsDefaultIsLookedUpOncePerRun)
{
    ServidorCupsMudo servidor;
    ASSERT_TRUE(servidor.ok);
    // No local choice of default: the server is asked.
    QTemporaryDir vazia(test::testTempRoot() + "/semlpoptions-XXXXXX");
    VariavelAmbiente home("HOME", vazia.path().toUtf8().constData());
    VariavelAmbiente raiz("CUPS_SERVERROOT", vazia.path().toUtf8().constData());
    VariavelAmbiente lpdest("LPDEST", nullptr);
    VariavelAmbiente printer("PRINTER", nullptr);

    QElapsedTimer relogio;
    relogio.start();
    EXPECT_EQ(impressoraPadraoTerminal(), "impressos/");
    EXPECT_LT(relogio.elapsed(), ServidorCupsMudo::kEsperaMs + 1000 + 1500);
    EXPECT_GE(servidor.novasConexoes(), 1);

    // Every later slip takes the answer it had: the server is not asked again.
    relogio.restart();
    EXPECT_EQ(impressoraPadraoTerminal(), "impressos/");
    TCharPrinter slip;
    slip.OpenDoc(QString());
    slip.SendData("X");
    slip.CloseDoc();
    EXPECT_EQ(slip.erro(), QString());
    EXPECT_EQ(test::trabalhosNaPasta(dir("impressos")).size(), 1);
    EXPECT_EQ(servidor.novasConexoes(), 0);
    EXPECT_LT(relogio.elapsed(), ServidorCupsMudo::kEsperaMs);

    // Forgotten, it is asked again.
    esqueceImpressoraPadraoCups();
    EXPECT_EQ(impressoraPadraoTerminal(), "impressos/");
    EXPECT_GE(servidor.novasConexoes(), 1);
}

TEST_F(ImpressoraTest, ALocalChoiceOfCupsDefaultNeedsNoServer)
{
    ServidorCupsMudo servidor;
    ASSERT_TRUE(servidor.ok);
    QTemporaryDir vazia(test::testTempRoot() + "/lpoptions-XXXXXX");
    ASSERT_TRUE(QDir().mkpath(vazia.path() + "/.cups"));
    test::gravaArquivo(vazia.path() + "/lpoptions", "Default DA_MAQUINA\n");
    VariavelAmbiente home("HOME", vazia.path().toUtf8().constData());
    VariavelAmbiente raiz("CUPS_SERVERROOT", vazia.path().toUtf8().constData());
    struct Caso {
        const char* lpdest;
        const char* printer;
        const char* doUsuario; // ~/.cups/lpoptions, nullptr: none
        QString padrao;
    };
    const Caso casos[] = {
        {"FILA_A", "FILA_B", "Default FILA_C\n", "FILA_A"},
        {nullptr, "FILA_B", "Default FILA_C\n", "FILA_B"},
        {nullptr, "lp", "Dest X opcao=1\nDefault FILA_C/copia opcao=2\n", "FILA_C"},
        {nullptr, nullptr, nullptr, "DA_MAQUINA"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.padrao.toStdString());
        QFile::remove(vazia.path() + "/.cups/lpoptions");
        if (c.doUsuario) {
            test::gravaArquivo(vazia.path() + "/.cups/lpoptions", c.doUsuario);
        }
        VariavelAmbiente lpdest("LPDEST", c.lpdest);
        VariavelAmbiente printer("PRINTER", c.printer);
        esqueceImpressoraPadraoCups();
        EXPECT_EQ(impressoraPadraoTerminal(), c.padrao);
    }
    EXPECT_EQ(servidor.novasConexoes(), 0);
}
