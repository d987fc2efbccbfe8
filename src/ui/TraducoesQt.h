#pragma once
// Qt's own texts (the file dialog's "Look in", "Open", "Cancel", the
// standard buttons, the context menus of the entry fields) in Brazilian
// Portuguese, from the translation files Qt ships (Debian's
// qt6-translations-l10n package) in QLibraryInfo's translations folder.

#include <QString>

class QCoreApplication;

namespace pdv::ui {

// The file the loader reads.
QString ArquivoTraducoesQt();

// Installs qtbase_pt_BR on `app` (the translator is a child of it). False,
// with the reason in `erro` when given, when the file is missing or cannot
// be read: the windows of Qt then speak English, the program's own texts
// are unaffected.
bool CarregaTraducoesQt(QCoreApplication& app, QString* erro = nullptr);

} // namespace pdv::ui
