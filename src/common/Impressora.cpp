#include "common/Impressora.h"

#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/Terminal.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace pdv {

namespace {

FabricaImpressoraRaw& fabricaAtual()
{
    static FabricaImpressoraRaw fabrica;
    return fabrica;
}

// How long a device may refuse more bytes before the job is given up. A
// printer that is off or out of paper must not freeze the till.
constexpr int kEsperaDispositivoMs = 5000;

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
    ImpressoraDispositivo(QString caminho, int fd) : m_caminho(std::move(caminho)), m_fd(fd) {}
    ~ImpressoraDispositivo() override { ::close(m_fd); }

    static std::unique_ptr<IImpressoraRaw> abre(const QString& caminho)
    {
        const QByteArray nativo = QFile::encodeName(caminho);
        const int fd = ::open(nativo.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            avisa(caminho, erroSistema(errno));
            return nullptr;
        }
        if (::isatty(fd)) {
            // The bytes of the job are final: no LF -> CR LF translation.
            termios modo{};
            if (::tcgetattr(fd, &modo) == 0) {
                modo.c_oflag &= ~tcflag_t(OPOST);
                ::tcsetattr(fd, TCSANOW, &modo);
            }
        }
        return std::make_unique<ImpressoraDispositivo>(caminho, fd);
    }

    bool iniciaDocumento(const QString&) override
    {
        m_emDocumento = true;
        m_falhou = false;
        return true;
    }

    qint64 escreve(const char* dados, qint64 tamanho) override
    {
        if (!m_emDocumento || m_falhou) {
            return 0;
        }
        qint64 feitos = 0;
        while (feitos < tamanho) {
            const ssize_t n = ::write(m_fd, dados + feitos, size_t(tamanho - feitos));
            if (n > 0) {
                feitos += n;
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd espera{m_fd, POLLOUT, 0};
                const int pronto = ::poll(&espera, 1, kEsperaDispositivoMs);
                if (pronto > 0 || (pronto < 0 && errno == EINTR)) {
                    continue;
                }
                avisa(m_caminho, pronto == 0 ? QStringLiteral("o dispositivo não aceita dados") : erroSistema(errno));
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
        const bool ok = m_emDocumento && !m_falhou;
        m_emDocumento = false;
        return ok;
    }

private:
    QString m_caminho;
    int m_fd;
    bool m_emDocumento = false;
    bool m_falhou = false;
};

// ---------------------------------------------------------------- CUPS

class ImpressoraCups final : public IImpressoraRaw {
public:
    explicit ImpressoraCups(QString fila) : m_fila(std::move(fila)), m_nome(m_fila.toUtf8()) {}
    ~ImpressoraCups() override
    {
        if (m_job > 0) {
            cupsFinishDocument(CUPS_HTTP_DEFAULT, m_nome.constData());
            cupsCancelJob2(CUPS_HTTP_DEFAULT, m_nome.constData(), m_job, 0);
        }
    }

    static std::unique_ptr<IImpressoraRaw> abre(const QString& fila)
    {
        cups_dest_t* destino = cupsGetNamedDest(CUPS_HTTP_DEFAULT, fila.toUtf8().constData(), nullptr);
        if (!destino) {
            avisa(fila, QString::fromUtf8(cupsLastErrorString()));
            return nullptr;
        }
        cupsFreeDests(1, destino);
        return std::make_unique<ImpressoraCups>(fila);
    }

    bool iniciaDocumento(const QString& titulo) override
    {
        if (m_job > 0) {
            return false;
        }
        const QByteArray t = titulo.toUtf8();
        m_job = cupsCreateJob(CUPS_HTTP_DEFAULT, m_nome.constData(), t.constData(), 0, nullptr);
        if (m_job <= 0) {
            m_job = 0;
            avisa(m_fila, QString::fromUtf8(cupsLastErrorString()));
            return false;
        }
        if (cupsStartDocument(CUPS_HTTP_DEFAULT, m_nome.constData(), m_job, t.constData(), CUPS_FORMAT_RAW, 1)
            != HTTP_STATUS_CONTINUE) {
            avisa(m_fila, QString::fromUtf8(cupsLastErrorString()));
            cupsCancelJob2(CUPS_HTTP_DEFAULT, m_nome.constData(), m_job, 0);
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
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, dados, size_t(tamanho)) != HTTP_STATUS_CONTINUE) {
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
        const bool entregue = cupsFinishDocument(CUPS_HTTP_DEFAULT, m_nome.constData()) == IPP_STATUS_OK;
        if (m_falhou || !entregue) {
            if (!m_falhou) {
                avisa(m_fila, QString::fromUtf8(cupsLastErrorString()));
            }
            cupsCancelJob2(CUPS_HTTP_DEFAULT, m_nome.constData(), job, 0);
            return false;
        }
        return true;
    }

private:
    QString m_fila;
    QByteArray m_nome;
    int m_job = 0;
    bool m_falhou = false;
};

QString padraoCups()
{
    cups_dest_t* destino = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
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
