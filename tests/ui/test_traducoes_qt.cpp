// Qt's own windows in Portuguese: after the start-up loader runs, the texts
// Qt draws itself (the file dialog, the standard buttons) come from its
// Brazilian Portuguese translation. A binary of its own: the translator it
// installs would change what the other window tests read.

#include "UiTestApp.h"
#include "common/Operator.h"
#include "ui/QtOperator.h"
#include "ui/TraducoesQt.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

using pdv::test::RespondeModal;
using pdv::ui::ArquivoTraducoesQt;
using pdv::ui::CarregaTraducoesQt;
using pdv::ui::QtOperator;

TEST(TraducoesQt, FileDialogAndStandardButtonsSpeakPortuguese)
{
    if (!QFileInfo::exists(ArquivoTraducoesQt())) {
        GTEST_SKIP() << qPrintable(ArquivoTraducoesQt())
                     << " is missing: install qt6-translations-l10n (scripts/install-deps.sh)";
    }
    struct Texto {
        const char* contexto;
        const char* ingles;
        const char* portugues;
    };
    const Texto textos[] = {
        {"QFileDialog", "Look in:", "Procurar em:"},
        {"QFileDialog", "&Open", "&Abrir"},
        {"QFileDialog", "File &name:", "&Nome do arquivo:"},
        {"QPlatformTheme", "Cancel", "Cancelar"},
        {"QPlatformTheme", "Open", "Abrir"},
    };
    // Qt speaks English until the loader runs.
    for (const Texto& t : textos) {
        EXPECT_EQ(QCoreApplication::translate(t.contexto, t.ingles), QString::fromUtf8(t.ingles));
    }

    QString erro;
    ASSERT_TRUE(CarregaTraducoesQt(*QCoreApplication::instance(), &erro)) << qPrintable(erro);
    for (const Texto& t : textos) {
        SCOPED_TRACE(t.ingles);
        EXPECT_EQ(QCoreApplication::translate(t.contexto, t.ingles), QString::fromUtf8(t.portugues));
    }

    // The dialog the operator gets when asked for a file.
    QtOperator op;
    QStringList legendas;
    RespondeModal resposta([&](QWidget* modal) {
        auto* dialogo = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialogo, nullptr);
        for (QPushButton* b : dialogo->findChildren<QPushButton*>()) {
            legendas << b->text();
        }
        for (QLabel* l : dialogo->findChildren<QLabel*>()) {
            legendas << l->text();
        }
        dialogo->reject();
    });
    EXPECT_FALSE(op.chooseFile(QStringLiteral("Tabela IBPT"), QStringLiteral("Tabela IBPTax|*.csv"), QString(),
                               QStringLiteral("csv")));
    ASSERT_TRUE(resposta.vista);
    for (const char* esperado : {"&Abrir", "Cancelar", "Procurar em:", "&Nome do arquivo:"}) {
        EXPECT_TRUE(legendas.contains(QString::fromUtf8(esperado))) << esperado << " in " << qPrintable(legendas.join(" | "));
    }
    for (const char* ingles : {"&Open", "Cancel", "Look in:"}) {
        EXPECT_FALSE(legendas.contains(QString::fromUtf8(ingles))) << ingles;
    }
}
