#include "payments/ProgramaFilho.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pdv {

namespace {

// Closes every descriptor from `de` to `ate` (inclusive). Only system calls:
// it runs between fork and exec.
void fechaFaixa(unsigned de, unsigned ate)
{
    if (de > ate) {
        return;
    }
#ifdef SYS_close_range
    if (syscall(SYS_close_range, de, ate, 0) == 0) {
        return;
    }
#endif
    struct rlimit lim {};
    unsigned max = 4096;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < 1048576) {
        max = unsigned(lim.rlim_cur);
    }
    for (unsigned fd = de; fd <= ate && fd < max; ++fd) {
        close(int(fd));
    }
}

bool escreveTudo(int fd, const void* dados, size_t n)
{
    const char* p = static_cast<const char*>(dados);
    while (n > 0) {
        const ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            return false;
        }
        p += k;
        n -= size_t(k);
    }
    return true;
}

} // namespace

bool IniciaProgramaIsolado(const QString& programa, const QStringList& argumentos, const QString& pasta, qint64* pid)
{
    // Everything the child needs is made before fork: after it, only system
    // calls (the terminal has threads).
    const std::string caminho = QFile::encodeName(programa).toStdString();
    const std::string dir =
        QFile::encodeName(pasta.isEmpty() ? QFileInfo(programa).absolutePath() : pasta).toStdString();
    std::vector<std::string> args{caminho};
    for (const QString& a : argumentos) {
        args.push_back(a.toLocal8Bit().toStdString());
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // The child reports through this pipe: the grandchild's pid, then, only
    // when exec fails, its errno. Closed on exec: end of file means started.
    int canal[2];
    if (pipe2(canal, O_CLOEXEC) != 0) {
        return false;
    }
    // Its standard files go to /dev/null: a caller waiting for the end of
    // the terminal's output (a pipe, a script's $(...)) must not wait for
    // the manager too.
    const int nulo = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nulo < 0) {
        close(canal[0]);
        close(canal[1]);
        return false;
    }
    const pid_t filho = fork();
    if (filho < 0) {
        close(canal[0]);
        close(canal[1]);
        close(nulo);
        return false;
    }
    if (filho == 0) {
        close(canal[0]);
        setsid();
        const pid_t neto = fork();
        if (neto != 0) {
            const qint64 n = neto;
            escreveTudo(canal[1], &n, sizeof n);
            _exit(neto < 0 ? 1 : 0);
        }
        // Default handling of every signal, none blocked.
        struct sigaction padrao {};
        padrao.sa_handler = SIG_DFL;
        sigemptyset(&padrao.sa_mask);
        for (int s = 1; s < NSIG; ++s) {
            sigaction(s, &padrao, nullptr); // SIGKILL/SIGSTOP and the reserved ones refuse: fine
        }
        sigset_t nenhum;
        sigemptyset(&nenhum);
        sigprocmask(SIG_SETMASK, &nenhum, nullptr);
        dup2(nulo, 0);
        dup2(nulo, 1);
        dup2(nulo, 2);
        // Only stdin, stdout and stderr (and the report pipe, closed by exec).
        const unsigned relato = unsigned(canal[1]);
        fechaFaixa(3, relato - 1);
        fechaFaixa(relato + 1, ~0U);
        if (chdir(dir.c_str()) != 0) {
            // The program's folder is gone: exec reports what follows.
        }
        execv(caminho.c_str(), argv.data());
        const int erro = errno;
        escreveTudo(canal[1], &erro, sizeof erro);
        _exit(127);
    }
    close(canal[1]);
    close(nulo);
    int estado = 0;
    while (waitpid(filho, &estado, 0) < 0 && errno == EINTR) {
    }
    char buf[sizeof(qint64) + sizeof(int)];
    size_t lido = 0;
    for (;;) {
        const ssize_t k = read(canal[0], buf + lido, sizeof buf - lido);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            break;
        }
        lido += size_t(k);
        if (lido == sizeof buf) {
            break;
        }
    }
    close(canal[0]);
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0 || lido != sizeof(qint64)) {
        return false; // fork failed, or exec did (its errno came after the pid)
    }
    if (pid) {
        qint64 n = 0;
        std::memcpy(&n, buf, sizeof n);
        *pid = n;
    }
    return true;
}

} // namespace pdv
