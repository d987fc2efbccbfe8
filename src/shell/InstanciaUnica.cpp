#include "shell/InstanciaUnica.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pdv {

InstanciaUnica::InstanciaUnica(const QString& pastaTerminal)
    : m_arquivo(QDir(pastaTerminal).filePath(QStringLiteral(".pdv.lock")))
{
}

InstanciaUnica::~InstanciaUnica()
{
    if (m_fd >= 0) {
        ::close(m_fd); // releases the lock; the file stays for the next run
    }
}

void InstanciaUnica::adquirir()
{
    if (m_fd >= 0) {
        return;
    }
    auto falha = [this](int erro) {
        return Recusa(QStringLiteral("Não foi possível usar o arquivo de trava do terminal %1: %2")
                          .arg(m_arquivo, QString::fromLocal8Bit(std::strerror(erro))),
                      TipoMensagem::Erro);
    };
    const QByteArray nome = QFile::encodeName(m_arquivo);
    // Not inherited by the programs the terminal starts: a child left
    // running must not keep the terminal locked after the program ends.
    int fd = ::open(nome.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EACCES) {
        // A lock file another user left behind: a read-only descriptor
        // takes the lock as well.
        fd = ::open(nome.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            errno = EACCES;
        }
    }
    if (fd < 0) {
        throw falha(errno);
    }
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int erro = errno;
        ::close(fd);
        if (erro == EWOULDBLOCK) {
            throw TerminalEmUso(QString::fromLatin1(kMensagem), TipoMensagem::Informacao);
        }
        throw falha(erro);
    }
    m_fd = fd;
    // Who holds it, for whoever looks at the file.
    const QByteArray dono = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(m_fd, 0) == 0) {
        [[maybe_unused]] const auto n = ::pwrite(m_fd, dono.constData(), size_t(dono.size()), 0);
    }
}

} // namespace pdv
