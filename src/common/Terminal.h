#pragma once
// The terminal folder: everything that sits "beside the executable" on a
// Windows terminal (config.ini, ArqVerifica.ini, Dados/, imagens/, SAT/ ...)
// lives in one folder chosen at start (--terminal, PDV_TERMINAL_DIR).

#include <QString>

namespace pdv {

QString pastaTerminal();
void setPastaTerminal(const QString& dir);

// Maps a Windows-style relative path ("imagens\fundosys.jpg", "Menu Fiscal\")
// into the terminal folder with "/" separators. A trailing separator is kept.
QString caminhoTerminal(const QString& relative);

// Default folder when neither the option nor the variable is given:
// $XDG_DATA_HOME/pdv/terminal (usually ~/.local/share/pdv/terminal).
QString pastaTerminalPadrao();

// Resolves the folder from the command line (--terminal DIR / --terminal=DIR),
// then PDV_TERMINAL_DIR, then the default.
QString resolvePastaTerminal(const QStringList& args);

} // namespace pdv
