#pragma once
// Helpers of the printing tests: byte comparison with a hexadecimal dump on
// failure, the jobs a spool folder received, and cupom.ini.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace pdv::test {

// The bytes as hexadecimal pairs, 16 to a line, with the offset first.
inline std::string dumpHex(const QByteArray& b)
{
    std::string s;
    for (qsizetype i = 0; i < b.size(); i += 16) {
        s += QStringLiteral("%1 ").arg(i, 4, 16, QLatin1Char('0')).toStdString();
        const QByteArray linha = b.mid(i, 16);
        s += linha.toHex(' ').toStdString();
        s += "  |";
        for (const char c : linha) {
            s += (c >= 0x20 && c < 0x7F) ? c : '.';
        }
        s += "|\n";
    }
    return s;
}

inline ::testing::AssertionResult mesmosBytes(const QByteArray& esperado, const QByteArray& obtido)
{
    if (esperado == obtido) {
        return ::testing::AssertionSuccess();
    }
    qsizetype i = 0;
    while (i < esperado.size() && i < obtido.size() && esperado[i] == obtido[i]) {
        ++i;
    }
    return ::testing::AssertionFailure() << "first difference at byte " << i << " (expected " << esperado.size()
                                         << " bytes, got " << obtido.size() << ")\nexpected:\n"
                                         << dumpHex(esperado) << "got:\n"
                                         << dumpHex(obtido);
}

// The finished jobs of a spool folder, oldest name first.
inline QStringList trabalhosNaPasta(const QString& pasta)
{
    return QDir(pasta).entryList({QStringLiteral("*.prn")}, QDir::Files, QDir::Name);
}

// Every entry of a folder, hidden ones included.
inline QStringList tudoNaPasta(const QString& pasta)
{
    return QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

inline QByteArray leArquivo(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The bytes of the only job of a folder; a test failure when there is not
// exactly one.
inline QByteArray unicoTrabalho(const QString& pasta)
{
    const QStringList jobs = trabalhosNaPasta(pasta);
    EXPECT_EQ(jobs.size(), 1) << pasta.toStdString() << ": " << jobs.join(QLatin1Char(' ')).toStdString();
    return jobs.size() == 1 ? leArquivo(pasta + QLatin1Char('/') + jobs.front()) : QByteArray();
}

inline void gravaArquivo(const QString& caminho, const QByteArray& bytes)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << caminho.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// No CUPS server answers in the tests: a queue name never resolves and there
// is no CUPS default printer, whatever the machine has configured.
inline void semServidorCups()
{
    ::setenv("CUPS_SERVER", "localhost:1", 1);
    ::unsetenv("PRINTER");
    ::unsetenv("LPDEST");
}

} // namespace pdv::test
