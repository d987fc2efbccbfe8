// The splash shown at start-up and the about window.

#include "UiTestApp.h"
#include "ui/FormHelpers.h"
#include "ui/FrmImforma.h"
#include "ui/FrmSplash.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

using pdv::test::RespondeModal;
using namespace pdv::ui;

// With WA_QuitOnClose off, Qt does not count the splash when it decides whether the last window
// has closed.
TEST(FrmSplash, IsABorderlessWindowThatNeverKeepsTheProgramAlive)
{
    TFrmSplash splash;
    splash.mostrar();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.size(), QSize(546, 213));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(splash.windowTitle(), QStringLiteral("Controle Comercial"));
    EXPECT_FALSE(splash.testAttribute(Qt::WA_QuitOnClose));
}

TEST(FrmSplash, ShowsThePictureOnlyWhenItsFileLoads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString jpg = dir.filePath(QStringLiteral("TesmoJPG.jpg"));
    // A real 40×20 JPEG is written to disk, next to an empty path and a missing file, so only one
    // case can load.
    QImage figura(40, 20, QImage::Format_RGB32);
    figura.fill(Qt::darkBlue);
    ASSERT_TRUE(figura.save(jpg));

    struct Caso {
        QString caminho;
        bool comImagem;
    };
    for (const Caso& c : {Caso{QString(), false}, Caso{dir.filePath(QStringLiteral("falta.jpg")), false},
                          Caso{jpg, true}}) {
        SCOPED_TRACE(qPrintable(c.caminho));
        TFrmSplash splash(c.caminho);
        // The picture is read when the splash is shown, so before mostrar every case reports no
        // image.
        EXPECT_FALSE(splash.temImagem()); // loaded when shown, not before
        splash.mostrar();
        EXPECT_EQ(splash.temImagem(), c.comImagem);
        auto* imagem = splash.findChild<QLabel*>(QStringLiteral("Image1"));
        ASSERT_NE(imagem, nullptr);
        // In every case, even without a picture, the label stretches its content over the whole
        // splash.
        EXPECT_TRUE(imagem->hasScaledContents());
        EXPECT_EQ(imagem->size(), splash.size());
    }
}

TEST(FrmImforma, ShowsTheProductAndVersionAndClosesWithFechar)
{
    struct Caso {
        const char* nome;
        std::function<void(QWidget*)> fecha;
    };
    // Closing by a click and closing by Enter each run as a separate case with their own captured
    // texts.
    const Caso casos[] = {
        {"clique", [](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("BtnFechar"))->click(); }},
        {"Enter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        QStringList textos;
        QString botao;
        // The callback runs once the modal is open: it collects the label texts and the button
        // caption, then closes the window the case's way.
        RespondeModal resposta([&](QWidget* modal) {
            ASSERT_NE(qobject_cast<TFrmImforma*>(modal), nullptr);
            for (QLabel* l : modal->findChildren<QLabel*>()) {
                textos << l->text();
            }
            if (auto* b = modal->findChild<QPushButton*>(QStringLiteral("BtnFechar"))) {
                botao = b->text();
            }
            caso.fecha(modal);
        });
        EXPECT_EQ(MostraFormModal<TFrmImforma>(), QDialog::Accepted);
        ASSERT_TRUE(resposta.vista);
        EXPECT_TRUE(textos.contains(QStringLiteral("Emissor de Documento Fiscal")));
        // The expected version text is built from the same PDV_VERSION macro the build defines.
        EXPECT_TRUE(textos.contains(QStringLiteral("Versão: %1").arg(QStringLiteral(PDV_VERSION))));
        EXPECT_EQ(botao, QStringLiteral("&Fechar"));
    }
}
