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
// job is given up (5 s unless changed). A printer that is off or out of
// paper must not freeze the till.
int& esperaDispositivo()
{
    static int ms = 5000;
    return ms;
}

using Relogio = std::chrono::steady_clock;

int restanteMs(Relogio::time_point limite)
{
    const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Relogio::now()).count();
    return falta > 0 ? static_cast<int>(falta) : 0;
}

// What a system error means for a printer, in the operator's words; the
// system's own text for the rarer ones.
QString erroSistema(int erro)
{
    switch (erro) {
    case ENOENT:
        return QStringLiteral("o dispositivo não existe");
    case EACCES:
    case EPERM:
        return QStringLiteral("sem permissão para usar o dispositivo");
    case EBUSY:
        return QStringLiteral("o dispositivo está ocupado");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("o dispositivo não está conectado ou está desligado");
    case EIO:
        return QStringLiteral("falha de comunicação com o dispositivo");
    default:
        return QString::fromLocal8Bit(std::strerror(erro));
    }
}

// One line to the warning output; returns it, as the reason the caller
// passes on (IImpressoraRaw::motivoFalha, abreImpressoraRaw's motivo).
QString avisa(const QString& impressora, const QString& motivo)
{
    const QString texto = QStringLiteral("Impressora \"%1\": %2").arg(impressora, motivo);
    qWarning().noquote() << texto;
    return texto;
}

void anota(QString* destino, const QString& motivo)
{
    if (destino) {
        *destino = motivo;
    }
}

// ---------------------------------------------------------------- folder

class ImpressoraPasta final : public IImpressoraRaw {
public:
    explicit ImpressoraPasta(QString pasta) : m_pasta(std::move(pasta)) {}
    ~ImpressoraPasta() override { abandona(); }

    QString motivoFalha() const override { return m_motivo; }

    static std::unique_ptr<IImpressoraRaw> abre(const QString& pasta, QString* motivo)
    {
        if (!QDir().mkpath(pasta)) {
            anota(motivo, avisa(pasta, QStringLiteral("a pasta não pode ser criada")));
            return nullptr;
        }
        const QFileInfo info(pasta);
        if (!info.isDir() || !info.isWritable()) {
            anota(motivo, avisa(pasta, QStringLiteral("a pasta não aceita gravação")));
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
        m_motivo = avisa(m_pasta, QStringLiteral("o trabalho não pode ser criado: %1").arg(m_arquivo.errorString()));
        return false;
    }

    qint64 escreve(const char* dados, qint64 tamanho) override
    {
        if (!m_arquivo.isOpen() || m_falhou) {
            return 0;
        }
        const qint64 gravados = m_arquivo.write(dados, tamanho);
        if (gravados != tamanho) {
            m_motivo = avisa(m_pasta, QStringLiteral("falha ao gravar o trabalho: %1").arg(m_arquivo.errorString()));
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
                m_motivo = avisa(m_pasta, QStringLiteral("falha ao gravar o trabalho: %1").arg(m_arquivo.errorString()));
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
        m_motivo = avisa(m_pasta, QStringLiteral("o trabalho não pode ser entregue: %1").arg(m_arquivo.errorString()));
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
    QString m_motivo;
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

    QString motivoFalha() const override { return m_motivo; }

    static std::unique_ptr<IImpressoraRaw> abre(const QString& caminho, QString* motivo)
    {
        const QByteArray nativo = QFile::encodeName(caminho);
        const int fd = ::open(nativo.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            anota(motivo, avisa(caminho, erroSistema(errno)));
            return nullptr;
        }
        // Only a character device can be a printer; a wrong setting naming
        // a disk partition or a file must never be written to.
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            const int erro = errno;
            ::close(fd);
            anota(motivo, avisa(caminho, erroSistema(erro)));
            return nullptr;
        }
        if (!S_ISCHR(info.st_mode)) {
            ::close(fd);
            anota(motivo, avisa(caminho, QStringLiteral("não é um dispositivo de caracteres")));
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
                    m_motivo = avisa(m_caminho, QStringLiteral("o dispositivo não aceita dados"));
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
                m_motivo = avisa(m_caminho, erroSistema(errno));
            } else {
                m_motivo = avisa(m_caminho, erroSistema(n < 0 ? errno : EIO));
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
                m_motivo = avisa(m_caminho, QStringLiteral("o dispositivo não recebeu todo o trabalho"));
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
    void adiaLimite() { m_limite = Relogio::now() + std::chrono::milliseconds(esperaDispositivo()); }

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
    QString m_motivo;
};

// ---------------------------------------------------------------- CUPS
//
// Every exchange with the server goes over a connection of our own, with a
// bounded wait: the connection, and then each request and its answer, are
// given up after esperaCupsMs() without a byte from the server (libcups adds
// its own one-second look for an early answer to each request). The
// library's convenience calls (cupsGetNamedDest, cupsCreateJob) are not
// used: they open further connections of their own, with waits of a minute
// and more, that no setting here reaches.

int& esperaCups()
{
    static int ms = 3000;
    return ms;
}

// One connection to the configured server.
class SessaoCups {
public:
    ~SessaoCups()
    {
        if (m_http) {
            httpClose(m_http);
        }
    }

    // Null, with the reason in `motivo`, when the server cannot be reached.
    static std::unique_ptr<SessaoCups> conecta(const QString& impressora, QString* motivo)
    {
        auto sessao = std::unique_ptr<SessaoCups>(new SessaoCups);
        sessao->m_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                      esperaCups(), nullptr);
        if (!sessao->m_http) {
            anota(motivo, avisa(impressora, QStringLiteral("não foi possível conectar ao servidor de impressão %1")
                                                .arg(sessao->m_servidor)));
            return nullptr;
        }
        httpSetTimeout(sessao->m_http, esperaCups() / 1000.0, &SessaoCups::desiste, sessao.get());
        return sessao;
    }

    http_t* http() const { return m_http; }

    // Sends `pedido` (taken over) to `recurso`. The answer when the server
    // accepted the request (the caller frees it); null, with the reason in
    // `motivo`, otherwise.
    ipp_t* envia(ipp_t* pedido, const char* recurso, const QString& impressora, QString* motivo)
    {
        m_esgotou = false;
        ipp_t* resposta = cupsDoRequest(m_http, pedido, recurso);
        if (resposta && cupsLastError() < IPP_STATUS_REDIRECTION_OTHER_SITE) {
            return resposta;
        }
        ippDelete(resposta);
        anota(motivo, avisa(impressora, motivoUltimaFalha()));
        return nullptr;
    }

    // Why the last exchange failed, in the operator's words.
    QString motivoUltimaFalha() const
    {
        if (m_esgotou) {
            return QStringLiteral("o servidor de impressão %1 não respondeu em %2 s")
                .arg(m_servidor, QString::number(esperaCups() / 1000.0, 'g', 3).replace(QLatin1Char('.'), QLatin1Char(',')));
        }
        switch (cupsLastError()) {
        case IPP_STATUS_ERROR_NOT_FOUND:
            return QStringLiteral("a fila não existe no servidor de impressão %1").arg(m_servidor);
        case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
            return QStringLiteral("a fila não está aceitando trabalhos");
        case IPP_STATUS_ERROR_FORBIDDEN:
        case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
        case IPP_STATUS_ERROR_NOT_AUTHORIZED:
            return QStringLiteral("o servidor de impressão %1 recusou o acesso").arg(m_servidor);
        case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
            return QStringLiteral("o servidor de impressão %1 não está disponível").arg(m_servidor);
        default:
            return QStringLiteral("o servidor de impressão %1 recusou o pedido: %2")
                .arg(m_servidor, QString::fromUtf8(cupsLastErrorString()));
        }
    }

    // Whether the last exchange was given up for want of an answer.
    bool esgotou() const { return m_esgotou; }
    void novaTroca() { m_esgotou = false; }

private:
    SessaoCups() : m_servidor(nomeServidor()) {}

    // "host:port", or the path of a local socket, as the operator or the
    // technician would set it.
    static QString nomeServidor()
    {
        const QString servidor = QString::fromUtf8(cupsServer());
        return servidor.startsWith(QLatin1Char('/')) ? servidor
                                                     : QStringLiteral("%1:%2").arg(servidor).arg(ippPort());
    }

    // libcups asks whether to go on waiting each time the wait runs out:
    // never.
    static int desiste(http_t*, void* dados)
    {
        static_cast<SessaoCups*>(dados)->m_esgotou = true;
        return 0;
    }

    http_t* m_http = nullptr;
    QString m_servidor;
    bool m_esgotou = false;
};

// "ipp://localhost:631/printers/NAME" as libcups builds it; `recurso` gets the
// path part.
QByteArray uriFila(const QByteArray& fila, QByteArray* recurso = nullptr)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     fila.constData());
    if (recurso) {
        char esquema[32], usuario[256], host[256], caminho[HTTP_MAX_URI];
        int porta = 0;
        httpSeparateURI(HTTP_URI_CODING_ALL, uri, esquema, sizeof esquema, usuario, sizeof usuario, host,
                        sizeof host, &porta, caminho, sizeof caminho);
        *recurso = caminho;
    }
    return uri;
}

class ImpressoraCups final : public IImpressoraRaw {
public:
    ImpressoraCups(QString fila, std::unique_ptr<SessaoCups> sessao)
        : m_fila(std::move(fila)), m_nome(m_fila.toUtf8()), m_sessao(std::move(sessao))
    {
    }
    ~ImpressoraCups() override
    {
        // A job dropped half-way is taken back, unless the server has
        // already stopped answering.
        if (m_job > 0 && !m_sessao->esgotou()) {
            cupsFinishDocument(m_sessao->http(), m_nome.constData());
            cupsCancelJob2(m_sessao->http(), m_nome.constData(), m_job, 0);
        }
    }

    QString motivoFalha() const override { return m_motivo; }

    static std::unique_ptr<IImpressoraRaw> abre(const QString& fila, QString* motivo)
    {
        std::unique_ptr<SessaoCups> sessao = SessaoCups::conecta(fila, motivo);
        if (!sessao) {
            return nullptr;
        }
        // The queue must exist on the server.
        const QByteArray nome = fila.toUtf8();
        ipp_t* pedido = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uriFila(nome).constData());
        ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
        ipp_t* resposta = sessao->envia(pedido, "/", fila, motivo);
        if (!resposta) {
            return nullptr;
        }
        ippDelete(resposta);
        return std::make_unique<ImpressoraCups>(fila, std::move(sessao));
    }

    bool iniciaDocumento(const QString& titulo) override
    {
        if (m_job > 0) {
            return false;
        }
        const QByteArray t = titulo.toUtf8();
        QByteArray recurso;
        const QByteArray uri = uriFila(m_nome, &recurso);
        ipp_t* pedido = ippNewRequest(IPP_OP_CREATE_JOB);
        ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
        ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        if (!t.isEmpty()) {
            ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, t.constData());
        }
        ipp_t* resposta = m_sessao->envia(pedido, recurso.constData(), m_fila, &m_motivo);
        if (!resposta) {
            return false;
        }
        ipp_attribute_t* id = ippFindAttribute(resposta, "job-id", IPP_TAG_INTEGER);
        m_job = id ? ippGetInteger(id, 0) : 0;
        ippDelete(resposta);
        if (m_job <= 0) {
            m_job = 0;
            m_motivo = avisa(m_fila, QStringLiteral("o servidor de impressão não criou o trabalho"));
            return false;
        }
        m_sessao->novaTroca();
        if (cupsStartDocument(m_sessao->http(), m_nome.constData(), m_job, t.constData(), CUPS_FORMAT_RAW, 1)
            != HTTP_STATUS_CONTINUE) {
            m_motivo = avisa(m_fila, m_sessao->motivoUltimaFalha());
            cancela(m_job);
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
        m_sessao->novaTroca();
        if (cupsWriteRequestData(m_sessao->http(), dados, size_t(tamanho)) != HTTP_STATUS_CONTINUE) {
            m_motivo = avisa(m_fila, m_sessao->motivoUltimaFalha());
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
        if (m_falhou) {
            cancela(job);
            return false;
        }
        m_sessao->novaTroca();
        if (cupsFinishDocument(m_sessao->http(), m_nome.constData()) != IPP_STATUS_OK) {
            m_motivo = avisa(m_fila, m_sessao->motivoUltimaFalha());
            cancela(job);
            return false;
        }
        return true;
    }

private:
    // Gives the job up; a server that did not answer the job is not asked
    // again (the cancel would only wait once more).
    void cancela(int job)
    {
        if (!m_sessao->esgotou()) {
            cupsCancelJob2(m_sessao->http(), m_nome.constData(), job, 0);
        }
    }

    QString m_fila;
    QByteArray m_nome;
    std::unique_ptr<SessaoCups> m_sessao;
    int m_job = 0;
    bool m_falhou = false;
    QString m_motivo;
};

// The default destination the user or the machine chose locally, as libcups
// reads it: LPDEST, PRINTER (other than "lp"), then the "Default" line of
// lpoptions (the user's file over the machine's). An instance ("/x") is
// dropped: a raw job goes to the queue.
QString padraoLocalCups()
{
    const QString lpdest = qEnvironmentVariable("LPDEST").trimmed();
    if (!lpdest.isEmpty()) {
        return lpdest.section(QLatin1Char('/'), 0, 0);
    }
    const QString printer = qEnvironmentVariable("PRINTER").trimmed();
    if (!printer.isEmpty() && printer != QLatin1String("lp")) {
        return printer.section(QLatin1Char('/'), 0, 0);
    }
    const QString raiz = qEnvironmentVariable("CUPS_SERVERROOT", QStringLiteral("/etc/cups"));
    QString padrao;
    for (const QString& arquivo : {raiz + QStringLiteral("/lpoptions"),
                                   QDir::homePath() + QStringLiteral("/.cups/lpoptions")}) {
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            continue;
        }
        while (!f.atEnd()) {
            const QString linha = QString::fromUtf8(f.readLine()).trimmed();
            if (linha.startsWith(QLatin1String("Default "), Qt::CaseInsensitive)) {
                padrao = linha.mid(8).trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char('/'), 0, 0);
            }
        }
    }
    return padrao;
}

// The server's default destination; empty when there is none or the server
// cannot tell in time.
QString padraoServidorCups()
{
    const QString rotulo = QStringLiteral("(padrão do CUPS)");
    std::unique_ptr<SessaoCups> sessao = SessaoCups::conecta(rotulo, nullptr);
    if (!sessao) {
        return {};
    }
    ipp_t* pedido = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    ipp_t* resposta = sessao->envia(pedido, "/", rotulo, nullptr);
    if (!resposta) {
        return {};
    }
    ipp_attribute_t* nome = ippFindAttribute(resposta, "printer-name", IPP_TAG_NAME);
    const QString padrao = nome ? QString::fromUtf8(ippGetString(nome, 0, nullptr)) : QString();
    ippDelete(resposta);
    return padrao;
}

struct PadraoCupsConhecido {
    bool consultado = false;
    QString servidor;
    QString nome;
};

PadraoCupsConhecido& padraoCupsConhecido()
{
    static PadraoCupsConhecido conhecido;
    return conhecido;
}

// CUPS's default destination, looked up once per run (and per server): a
// server that does not answer must not cost every slip its wait.
QString padraoCups()
{
    PadraoCupsConhecido& c = padraoCupsConhecido();
    const QString servidor = QString::fromUtf8(cupsServer());
    if (!c.consultado || c.servidor != servidor) {
        QString nome = padraoLocalCups();
        if (nome.isEmpty()) {
            nome = padraoServidorCups();
        }
        c = {true, servidor, nome};
    }
    return c.nome;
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

std::unique_ptr<IImpressoraRaw> abreImpressoraRaw(const QString& nome, QString* motivo)
{
    if (fabricaAtual()) {
        auto impressora = fabricaAtual()(nome);
        if (!impressora) {
            anota(motivo, QStringLiteral("Impressora \"%1\": não pode ser aberta").arg(nome.trimmed()));
        }
        return impressora;
    }
    const DestinoImpressao destino = resolveDestinoImpressao(nome);
    switch (destino.tipo) {
    case TipoDestinoImpressao::Pasta:
        return ImpressoraPasta::abre(destino.endereco, motivo);
    case TipoDestinoImpressao::Dispositivo:
        return ImpressoraDispositivo::abre(destino.endereco, motivo);
    case TipoDestinoImpressao::FilaCups:
        return ImpressoraCups::abre(destino.endereco, motivo);
    }
    return nullptr;
}

int esperaCupsMs() { return esperaCups(); }

int setEsperaCupsMs(int ms)
{
    const int anterior = esperaCups();
    esperaCups() = qMax(1, ms);
    return anterior;
}

int esperaDispositivoMs() { return esperaDispositivo(); }

int setEsperaDispositivoMs(int ms)
{
    const int anterior = esperaDispositivo();
    esperaDispositivo() = qMax(1, ms);
    return anterior;
}

void esqueceImpressoraPadraoCups() { padraoCupsConhecido() = {}; }

FabricaImpressoraRaw setFabricaImpressoraRaw(FabricaImpressoraRaw fabrica)
{
    FabricaImpressoraRaw anterior = std::move(fabricaAtual());
    fabricaAtual() = std::move(fabrica);
    return anterior;
}

// ---------------------------------------------------------------- streams

TPrinterStream::TPrinterStream(const QString& impressora, const QString& titulo)
    : fPrinter(impressora), fTitle(titulo), fHandle(abreImpressoraRaw(impressora, &fErro))
{
    if (fHandle && !fHandle->iniciaDocumento(fTitle)) {
        fErro = motivoDe(*fHandle);
        fHandle.reset();
    }
}

TPrinterStream::~TPrinterStream() { Termina(); }

QString TPrinterStream::motivoDe(const IImpressoraRaw& impressora) const
{
    const QString motivo = impressora.motivoFalha();
    return motivo.isEmpty() ? QStringLiteral("Impressora \"%1\": falha ao imprimir").arg(fPrinter.trimmed()) : motivo;
}

qint64 TPrinterStream::Write(const char* Buffer, qint64 Count)
{
    if (!fHandle) {
        return 0;
    }
    const qint64 feitos = fHandle->escreve(Buffer, Count);
    if (feitos != Count && fErro.isEmpty()) {
        fErro = motivoDe(*fHandle);
    }
    return feitos;
}

bool TPrinterStream::Termina()
{
    if (fHandle) {
        if (!fHandle->terminaDocumento() && fErro.isEmpty()) {
            fErro = motivoDe(*fHandle);
        }
        fHandle.reset();
    }
    return fErro.isEmpty();
}

TCharPrinter::~TCharPrinter() = default;

void TCharPrinter::OpenDoc(const QString& aTitle)
{
    if (!fStream) {
        fErro.clear();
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

void TCharPrinter::CloseDoc()
{
    if (fStream) {
        fStream->Termina();
        fErro = fStream->erro();
        fStream.reset();
    }
}

QString TCharPrinter::erro() const { return fStream ? fStream->erro() : fErro; }

} // namespace pdv
