/*
 * Shows a fixed-size, frameless start-up picture centred on the screen, loaded from its path when
 * the window is shown.
 */
#include "ui/FrmSplash.h"

#include "ui/FrmMensagem.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace pdv::ui {

TFrmSplash::TFrmSplash(const QString& imagem, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
    , m_caminhoImagem(imagem)
{
    setObjectName(QStringLiteral("FrmSplash"));
    setWindowTitle(QStringLiteral("Controle Comercial"));
    // The splash is never closed; the main window covers it. It must not keep
    // the program alive once the main window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(546, 213);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_imagem = new QLabel(this);
    m_imagem->setObjectName(QStringLiteral("Image1"));
    m_imagem->setScaledContents(true);
    layout->addWidget(m_imagem);

    CentralizaNaTela(this);
}

void TFrmSplash::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Loads only while no picture is in place; a path that fails to load leaves the label blank
    // and is tried again on the next show.
    if (!m_caminhoImagem.isEmpty() && !temImagem()) {
        QPixmap figura;
        if (figura.load(m_caminhoImagem)) {
            m_imagem->setPixmap(figura);
        }
    }
}

void TFrmSplash::mostrar()
{
    show();
    raise();
    // Runs the pending show and paint events but leaves keys and clicks queued, so the splash
    // appears before the busy start-up begins.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

bool TFrmSplash::temImagem() const { return !m_imagem->pixmap().isNull(); }

} // namespace pdv::ui
