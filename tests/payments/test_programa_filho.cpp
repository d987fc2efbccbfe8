// The TEF manager program the terminal starts gets nothing of the terminal:
// only stdin, stdout and stderr open, no signal blocked or ignored, so it
// can be stopped with SIGTERM; a program that cannot be run is reported.

#include "ScratchDatabase.h"
#include "payments/ProgramaFilho.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace pdv;

namespace {

QString linhaStatus(qint64 pid, const QByteArray& campo)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray& l : f.readAll().split('\n')) {
        if (l.startsWith(campo + ':')) {
            return QString::fromLatin1(l.mid(campo.size() + 1).trimmed());
        }
    }
    return {};
}

// Whether the process is gone (or only its exit is left to be collected).
bool terminou(qint64 pid)
{
    const QString estado = linhaStatus(pid, "State");
    return estado.isEmpty() || estado.startsWith('Z') || estado.startsWith('X');
}

TEST(ProgramaFilho, TheChildHasOnlyTheStandardFilesAndDefaultSignalsAndStopsOnSigterm)
{
    // What a terminal holds: a file open without close-on-exec (as the
    // database engine's), SIGTERM blocked and SIGUSR1 ignored in this thread.
    QTemporaryDir dir(test::testTempRoot() + "/filho-XXXXXX");
    const QByteArray arquivo = QFile::encodeName(dir.path() + "/banco.fdb");
    const int aberto = ::open(arquivo.constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(aberto, 3);
    sigset_t bloqueio, anterior;
    sigemptyset(&bloqueio);
    sigaddset(&bloqueio, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &bloqueio, &anterior), 0);
    const auto usr1 = std::signal(SIGUSR1, SIG_IGN);

    qint64 pid = 0;
    const bool iniciado = IniciaProgramaIsolado("/bin/sleep", {"30"}, dir.path(), &pid);

    pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
    std::signal(SIGUSR1, usr1);
    ::close(aberto);
    ASSERT_TRUE(iniciado);
    ASSERT_GT(pid, 0);

    QStringList abertos = QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System |
                                                                                    QDir::NoDotAndDotDot);
    abertos.sort();
    EXPECT_EQ(abertos, QStringList({"0", "1", "2"}));
    for (const QString& fd : abertos) {
        EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/").arg(pid) + fd), "/dev/null") << fd.toStdString();
    }
    EXPECT_EQ(linhaStatus(pid, "SigBlk"), "0000000000000000");
    EXPECT_EQ(linhaStatus(pid, "SigIgn"), "0000000000000000");
    // A session of its own: the terminal's Ctrl+C does not reach it.
    EXPECT_NE(::getsid(pid_t(pid)), ::getsid(0));

    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    // The process is another program: its end is waited for, with a bound.
    QDeadlineTimer prazo(10000);
    while (!terminou(pid) && !prazo.hasExpired()) {
        QThread::msleep(10);
    }
    EXPECT_TRUE(terminou(pid)) << "SIGTERM did not stop it";
    if (!terminou(pid)) {
        ::kill(pid_t(pid), SIGKILL);
    }
}

TEST(ProgramaFilho, AProgramThatCannotBeRunIsReported)
{
    QTemporaryDir dir(test::testTempRoot() + "/filho-XXXXXX");
    EXPECT_FALSE(IniciaProgramaIsolado(dir.path() + "/nao-existe"));
    QFile semPermissao(dir.path() + "/Tef_dial.exe");
    ASSERT_TRUE(semPermissao.open(QIODevice::WriteOnly));
    semPermissao.write("#!/bin/sh\n");
    semPermissao.close();
    EXPECT_FALSE(IniciaProgramaIsolado(semPermissao.fileName()));
}

} // namespace
