#include "common/Impressora.h"

#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/Terminal.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace pdv {

namespace {

FabricaImpressoraRaw& fabricaAtual()
{
    static FabricaImpressoraRaw fabrica;
    return fabrica;
}

// How long a device may go without taking any byte of the job before the
// job is given up. A printer that is off or out of paper must not freeze
// the till.
constexpr int kEsperaDispositivoMs = 5000;

// How long the CUPS server may take to accept a connection. The library's
// own connection waits up to 30 s for a server that does not answer.
constexpr int kEsperaConexaoCupsMs = 3000;

using Relogio = std::chrono::steady_clock;

int restanteMs(Relogio::time_point limite)
{
    const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Relogio::now()).count();
    return falta > 0 ? static_cast<int>(falta) : 0;
}

QString erroSistema(int erro) { return QString::fromLocal8Bit(std::strerror(erro)); }

void avisa(const QString& impressora, const QString& motivo)
{
    qWarning().noquote() << QStringLiteral("Impressora \"%1\": %2").arg(impressora, motivo);
}

// ---------------------------------------------------------------- folder

class ImpressoraPasta final : public IImpressoraRaw {
public:
    explicit ImpressoraPasta(QString pasta) : m_pasta(std::move(pasta)) {}
    ~ImpressoraPasta() override { abandona(); }

    static std::unique_ptr<IImpressoraRaw> abre(const QString& pasta)
    {
        if (!QDir().mkpath(pasta)) {
            avisa(pasta, QStringLiteral("a pasta não pode ser criada"));
            return nullptr;
        }
        const QFileInfo info(pasta);
        if (!info.isDir() || !info.isWritable()) {
            avisa(pasta, QStringLiteral("a pasta não aceita gravação"));
            return nullptr;
        }
        return std::make_unique<ImpressoraPasta>(pasta);
    }

    bool iniciaDocumento(const QString&) override
    {
        abandona();
        m_falhou = false;
        static int sequencia = 0;
        for (int tentativa = 0; tentativa < 100; ++tentativa) {
            m_arquivo.setFileName(QStringLiteral("%1/.trabalho-%2-%3.tmp")
                                      .arg(m_pasta)
                                      .arg(qint64(::getpid()))
                                      .arg(++sequencia));
            if (m_arquivo.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                return true;
            }
            if (!m_arquivo.exists()) {
                break;
            }
        }
        avisa(m_pasta, QStringLiteral("o trabalho não pode ser criado: %1").arg(m_arquivo.errorString()));
        return false;
    }

    qint64 escreve(const char* dados, qint64 tamanho) override
    {
        if (!m_arquivo.isOpen() || m_falhou) {
            return 0;
        }
        const qint64 gravados = m_arquivo.write(dados, tamanho);
        if (gravados != tamanho) {
            avisa(m_pasta, QStringLiteral("falha ao gravar o trabalho: %1").arg(m_arquivo.errorString()));
            m_falhou = true;
            return 0;
        }
        return gravados;
    }

    bool terminaDocumento() override
    {
        if (!m_arquivo.isOpen()) {
            return false;
        }
        if (m_falhou || !m_arquivo.flush() || ::fdatasync(m_arquivo.handle()) != 0) {
            if (!m_falhou) {
                avisa(m_pasta, QStringLiteral("falha ao gravar o trabalho: %1").arg(m_arquivo.errorString()));
            }
            abandona();
            return false;
        }
        m_arquivo.close();
        // The name appears only now, complete; a name already taken (two
        // jobs in the same second) moves on to the next counter.
        const QString momento = clock().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        for (int n = 1; n < 1000000; ++n) {
            const QString destino =
                QStringLiteral("%1/%2-%3.prn").arg(m_pasta, momento, QString::number(n).rightJustified(4, QLatin1Char('0')));
            if (QFile::exists(destino)) {
                continue;
            }
            if (m_arquivo.rename(destino)) {
                return true;
            }
            if (!QFile::exists(destino)) {
                break;
            }
        }
        avisa(m_pasta, QStringLiteral("o trabalho não pode ser entregue: %1").arg(m_arquivo.errorString()));
        QFile::remove(m_arquivo.fileName());
        return false;
    }

private:
    void abandona()
    {
        if (m_arquivo.isOpen()) {
            m_arquivo.close();
            m_arquivo.remove();
        }
    }

    QString m_pasta;
    QFile m_arquivo;
    bool m_falhou = false;
};

// ---------------------------------------------------------------- device

class ImpressoraDispositivo final : public IImpressoraRaw {
public:
    ImpressoraDispositivo(QString caminho, int fd, bool terminal)
        : m_caminho(std::move(caminho)), m_fd(fd), m_terminal(terminal)
    {
    }
    ~ImpressoraDispositivo() override
    {
        // A terminal line closes only once its output queue has drained (up
        // to ~30 s on a serial port): what is still queued is dropped first.
        // An empty queue is left alone: on a pseudo-terminal the flush would
        // also discard bytes already on their way to the other end.
        if (m_terminal && bytesNaFila() != 0) {
            ::tcflush(m_fd, TCOFLUSH);
        }
        ::close(m_fd);
    }

    static std::unique_ptr<IImpressoraRaw> abre(const QString& caminho)
    {
        const QByteArray nativo = QFile::encodeName(caminho);
        const int fd = ::open(nativo.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            avisa(caminho, erroSistema(errno));
            return nullptr;
        }
        // Only a character device can be a printer; a wrong setting naming
        // a disk partition or a file must never be written to.
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            const int erro = errno;
            ::close(fd);
            avisa(caminho, erroSistema(erro));
            return nullptr;
        }
        if (!S_ISCHR(info.st_mode)) {
            ::close(fd);
            avisa(caminho, QStringLiteral("não é um dispositivo de caracteres"));
            return nullptr;
        }
        const bool terminal = ::isatty(fd);
        if (terminal) {
            // The bytes of the job are final: no LF -> CR LF translation.
            termios modo{};
            if (::tcgetattr(fd, &modo) == 0) {
                modo.c_oflag &= ~tcflag_t(OPOST);
                ::tcsetattr(fd, TCSANOW, &modo);
            }
        }
        return std::make_unique<ImpressoraDispositivo>(caminho, fd, terminal);
    }

    bool iniciaDocumento(const QString&) override
    {
        m_emDocumento = true;
        m_falhou = false;
        adiaLimite();
        return true;
    }

    qint64 escreve(const char* dados, qint64 tamanho) override
    {
        if (!m_emDocumento || m_falhou) {
            return 0;
        }
        qint64 feitos = 0;
        bool prontoSemEfeito = false;
        while (feitos < tamanho) {
            const ssize_t n = ::write(m_fd, dados + feitos, size_t(tamanho - feitos));
            if (n > 0) {
                feitos += n;
                adiaLimite();
                prontoSemEfeito = false;
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The limit is kept here, not by poll(): a driver without
                // poll support says "ready" at once, every time.
                const int espera = restanteMs(m_limite);
                if (espera == 0) {
                    avisa(m_caminho, QStringLiteral("o dispositivo não aceita dados"));
                    m_falhou = true;
                    return 0;
                }
                if (prontoSemEfeito) {
                    // "Ready" and still refused: look again in a while
                    // instead of spinning.
                    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(espera, kPausaMs)));
                }
                pollfd pronto{m_fd, POLLOUT, 0};
                const int r = ::poll(&pronto, 1, restanteMs(m_limite));
                if (r >= 0 || errno == EINTR) {
                    prontoSemEfeito = r > 0;
                    continue;
                }
                avisa(m_caminho, erroSistema(errno));
            } else {
                avisa(m_caminho, erroSistema(n < 0 ? errno : EIO));
            }
            m_falhou = true;
            return 0;
        }
        return feitos;
    }

    bool terminaDocumento() override
    {
        bool ok = m_emDocumento && !m_falhou;
        m_emDocumento = false;
        if (m_terminal) {
            // The job is delivered when the line has sent it all; what a
            // printer that stopped taking bytes leaves queued must not come
            // out later in front of the next job.
            if (ok && !esvaziaFila()) {
                avisa(m_caminho, QStringLiteral("o dispositivo não recebeu todo o trabalho"));
                ok = false;
            }
            if (!ok) {
                ::tcflush(m_fd, TCOFLUSH);
            }
        }
        return ok;
    }

private:
    static constexpr int kPausaMs = 5;

    // The job may go on until this moment; moved on whenever the device
    // takes bytes.
    void adiaLimite() { m_limite = Relogio::now() + std::chrono::milliseconds(kEsperaDispositivoMs); }

    // Bytes still in the terminal's output queue; -1 when it cannot tell.
    int bytesNaFila() const
    {
        int n = 0;
        return ::ioctl(m_fd, TIOCOUTQ, &n) == 0 ? n : -1;
    }

    // Waits until the terminal's output queue is empty; false when it stops
    // shrinking for the device's allowance.
    bool esvaziaFila()
    {
        int anterior = bytesNaFila();
        for (;;) {
            const int n = bytesNaFila();
            if (n <= 0) {
                return true; // empty, or a line that cannot tell
            }
            if (n < anterior) {
                adiaLimite();
            }
            anterior = n;
            const int espera = restanteMs(m_limite);
            if (espera == 0) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(espera, kPausaMs)));
        }
    }

    QString m_caminho;
    int m_fd;
    bool m_terminal;
    bool m_emDocumento = false;
    bool m_falhou = false;
    Relogio::time_point m_limite{};
};

// ---------------------------------------------------------------- CUPS

struct FechaConexaoCups {
    void operator()(http_t* http) const { httpClose(http); }
};
using ConexaoCups = std::unique_ptr<http_t, FechaConexaoCups>;

// A connection of our own to the configured CUPS server, given up after
// kEsperaConexaoCupsMs. Null when the server cannot be reached.
ConexaoCups conectaCups()
{
    return ConexaoCups(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                    kEsperaConexaoCupsMs, nullptr));
}

class ImpressoraCups final : public IImpressoraRaw {
public:
    ImpressoraCups(QString fila, ConexaoCups http)
        : m_fila(std::move(fila)), m_nome(m_fila.toUtf8()), m_http(std::move(http))
    {
    }
    ~ImpressoraCups() override
    {
        if (m_job > 0) {
            cupsFinishDocument(m_http.get(), m_nome.constData());
            cupsCancelJob2(m_http.get(), m_nome.constData(), m_job, 0);
        }
    }

    static std::unique_ptr<IImpressoraRaw> abre(const QString& fila)
    {
        ConexaoCups http = conectaCups();
        if (!http) {
            avisa(fila, QStringLiteral("não foi possível conectar ao servidor de impressão %1")
                            .arg(QString::fromUtf8(cupsServer())));
            return nullptr;
        }
        cups_dest_t* destino = cupsGetNamedDest(http.get(), fila.toUtf8().constData(), nullptr);
        if (!destino) {
            avisa(fila, QString::fromUtf8(cupsLastErrorString()));
            return nullptr;
        }
        cupsFreeDests(1, destino);
        return std::make_unique<ImpressoraCups>(fila, std::move(http));
    }

    bool iniciaDocumento(const QString& titulo) override
    {
        if (m_job > 0) {
            return false;
        }
        const QByteArray t = titulo.toUtf8();
        m_job = cupsCreateJob(m_http.get(), m_nome.constData(), t.constData(), 0, nullptr);
        if (m_job <= 0) {
            m_job = 0;
            avisa(m_fila, QString::fromUtf8(cupsLastErrorString()));
            return false;
        }
        if (cupsStartDocument(m_http.get(), m_nome.constData(), m_job, t.constData(), CUPS_FORMAT_RAW, 1)
            != HTTP_STATUS_CONTINUE) {
            avisa(m_fila, QString::fromUtf8(cupsLastErrorString()));
            cupsCancelJob2(m_http.get(), m_nome.constData(), m_job, 0);
            m_job = 0;
            return false;
        }
        m_falhou = false;
        return true;
    }

    qint64 escreve(const char* dados, qint64 tamanho) override
    {
        if (m_job <= 0 || m_falhou) {
            return 0;
        }
        if (cupsWriteRequestData(m_http.get(), dados, size_t(tamanho)) != HTTP_STATUS_CONTINUE) {
            avisa(m_fila, QString::fromUtf8(cupsLastErrorString()));
            m_falhou = true;
            return 0;
        }
        return tamanho;
    }

    bool terminaDocumento() override
    {
        if (m_job <= 0) {
            return false;
        }
        const int job = m_job;
        m_job = 0;
        const bool entregue = cupsFinishDocument(m_http.get(), m_nome.constData()) == IPP_STATUS_OK;
        if (m_falhou || !entregue) {
            if (!m_falhou) {
                avisa(m_fila, QString::fromUtf8(cupsLastErrorString()));
            }
            cupsCancelJob2(m_http.get(), m_nome.constData(), job, 0);
            return false;
        }
        return true;
    }

private:
    QString m_fila;
    QByteArray m_nome;
    ConexaoCups m_http;
    int m_job = 0;
    bool m_falhou = false;
};

QString padraoCups()
{
    const ConexaoCups http = conectaCups();
    if (!http) {
        return {};
    }
    cups_dest_t* destino = cupsGetNamedDest(http.get(), nullptr, nullptr);
    if (!destino) {
        return {};
    }
    const QString nome = QString::fromUtf8(destino->name);
    cupsFreeDests(1, destino);
    return nome;
}

QString caminhoPasta(const QString& nome)
{
    QString caminho = nome;
    caminho.replace(QLatin1Char('\\'), QLatin1Char('/'));
    caminho = caminho.startsWith(QLatin1Char('/')) ? caminho : caminhoTerminal(caminho);
    while (caminho.size() > 1 && caminho.endsWith(QLatin1Char('/'))) {
        caminho.chop(1);
    }
    return QDir::cleanPath(caminho);
}

} // namespace

QByteArray textoImpressora(const QString& texto) { return IniFile::encodeText(texto); }

QString impressoraPadraoTerminal()
{
    const IniFile cupom(caminhoTerminal(QStringLiteral("cupom.ini")));
    const QString configurada =
        IniFile::decodeText(cupom.readString(QStringLiteral("IMPRESSORA"), QStringLiteral("PADRAO"))).trimmed();
    if (!configurada.isEmpty()) {
        return configurada;
    }
    const QString cups = padraoCups();
    return cups.isEmpty() ? QStringLiteral("impressos/") : cups;
}

DestinoImpressao resolveDestinoImpressao(const QString& nome)
{
    const QString n = nome.trimmed().isEmpty() ? impressoraPadraoTerminal() : nome.trimmed();
    if (n.startsWith(QLatin1String("/dev/"))) {
        return {TipoDestinoImpressao::Dispositivo, n};
    }
    if (n.contains(QLatin1Char('/')) || n.contains(QLatin1Char('\\')) || QFileInfo(caminhoTerminal(n)).isDir()) {
        return {TipoDestinoImpressao::Pasta, caminhoPasta(n)};
    }
    return {TipoDestinoImpressao::FilaCups, n};
}

std::unique_ptr<IImpressoraRaw> abreImpressoraRaw(const QString& nome)
{
    if (fabricaAtual()) {
        return fabricaAtual()(nome);
    }
    const DestinoImpressao destino = resolveDestinoImpressao(nome);
    switch (destino.tipo) {
    case TipoDestinoImpressao::Pasta:
        return ImpressoraPasta::abre(destino.endereco);
    case TipoDestinoImpressao::Dispositivo:
        return ImpressoraDispositivo::abre(destino.endereco);
    case TipoDestinoImpressao::FilaCups:
        return ImpressoraCups::abre(destino.endereco);
    }
    return nullptr;
}

FabricaImpressoraRaw setFabricaImpressoraRaw(FabricaImpressoraRaw fabrica)
{
    FabricaImpressoraRaw anterior = std::move(fabricaAtual());
    fabricaAtual() = std::move(fabrica);
    return anterior;
}

// ---------------------------------------------------------------- streams

TPrinterStream::TPrinterStream(const QString& impressora, const QString& titulo)
    : fPrinter(impressora), fTitle(titulo), fHandle(abreImpressoraRaw(impressora))
{
    if (fHandle && !fHandle->iniciaDocumento(fTitle)) {
        fHandle.reset();
    }
}

TPrinterStream::~TPrinterStream()
{
    if (fHandle) {
        fHandle->terminaDocumento();
    }
}

qint64 TPrinterStream::Write(const char* Buffer, qint64 Count)
{
    return fHandle ? fHandle->escreve(Buffer, Count) : 0;
}

TCharPrinter::~TCharPrinter() = default;

void TCharPrinter::OpenDoc(const QString& aTitle)
{
    if (!fStream) {
        fStream = std::make_unique<TPrinterStream>(fImpressora, aTitle);
    }
}

void TCharPrinter::SendData(const QString& aData)
{
    if (!fStream) {
        return;
    }
    for (qsizetype inicio = 0; inicio < aData.size(); inicio += kMaxCaracteresEscrita) {
        const QByteArray bytes = textoImpressora(aData.mid(inicio, kMaxCaracteresEscrita));
        fStream->Write(bytes.constData(), bytes.size());
    }
}

void TCharPrinter::CloseDoc() { fStream.reset(); }

} // namespace pdv
