/*
 * Finds Qt's Brazilian Portuguese translation file in the translations folder that QLibraryInfo
 * reports and installs it on the application. When the file is missing, cannot be loaded or cannot
 * be installed, it reports the reason through the optional error string.
 */
#include "ui/TraducoesQt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace pdv::ui {

QString ArquivoTraducoesQt()
{
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_pt_BR.qm"));
}

bool CarregaTraducoesQt(QCoreApplication& app, QString* erro)
{
    const QString arquivo = ArquivoTraducoesQt();
    if (!QFileInfo::exists(arquivo)) {
        if (erro) {
            *erro = QStringLiteral("%1 não encontrado (pacote qt6-translations-l10n)").arg(arquivo);
        }
        return false;
    }
    // The translator is parented to app so it lives as long as the application. On either failure
    // it is deleted at once, so no unusable translator is left among app's children.
    auto* tradutor = new QTranslator(&app);
    if (!tradutor->load(arquivo) || !QCoreApplication::installTranslator(tradutor)) {
        delete tradutor;
        if (erro) {
            *erro = QStringLiteral("%1 não pôde ser carregado").arg(arquivo);
        }
        return false;
    }
    return true;
}

} // namespace pdv::ui
