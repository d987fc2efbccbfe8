/*
 * Keeps the terminal folder in one file-local string. It is set by setPastaTerminal, or filled
 * with the default on the first pastaTerminal call. resolvePastaTerminal only computes a folder;
 * its result must go to setPastaTerminal before any lookup, or earlier lookups get the default.
 */
#include "common/Terminal.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>

namespace pdv {

namespace {
QString g_pasta;
}

QString pastaTerminal()
{
    if (g_pasta.isEmpty()) {
        g_pasta = pastaTerminalPadrao();
    }
    return g_pasta;
}

void setPastaTerminal(const QString& dir) { g_pasta = QDir(dir).absolutePath(); }

QString caminhoTerminal(const QString& relative)
{
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes become "/" first, then leading separators are dropped, so "\Dados\x" becomes
    // <folder>/Dados/x with no doubled slash.
    while (rel.startsWith(QLatin1Char('/'))) {
        rel.remove(0, 1);
    }
    return pastaTerminal() + QLatin1Char('/') + rel;
}

QString pastaTerminalPadrao()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return base + QStringLiteral("/pdv/terminal");
}

QString resolvePastaTerminal(const QStringList& args)
{
    for (int i = 0; i < args.size(); ++i) {
        // A final "--terminal" with no value is skipped and the scan goes on to the variable.
        if (args[i] == QStringLiteral("--terminal") && i + 1 < args.size()) {
            return QDir(args[i + 1]).absolutePath();
        }
        if (args[i].startsWith(QStringLiteral("--terminal="))) {
            // 11 is the length of "--terminal=".
            return QDir(args[i].mid(11)).absolutePath();
        }
    }
    const QString env = qEnvironmentVariable("PDV_TERMINAL_DIR");
    if (!env.isEmpty()) {
        return QDir(env).absolutePath();
    }
    return pastaTerminalPadrao();
}

} // namespace pdv
