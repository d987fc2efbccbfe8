#pragma once
// One QApplication for a whole test binary (offscreen unless the caller chose
// a platform), and a helper that answers the modal window a call is about to
// open.

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pdv::test {

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_nome[8] = "pdvtest";
    char* m_argv[2] = {m_nome, nullptr};
    std::unique_ptr<QApplication> m_app;
};

inline ::testing::Environment* const kQtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

// Runs `acao` on the first modal window that opens after this call (polled
// every 10 ms from the modal's own event loop). `vista` is set when it ran.
// Gives up after two seconds; a window `acao` leaves open fails the test and
// is closed, so nothing hangs.
class RespondeModal : public QObject {
public:
    explicit RespondeModal(std::function<void(QWidget*)> acao)
        : m_acao(std::move(acao))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                m_timer.stop();
                vista = true;
                QPointer<QWidget> janela = modal;
                m_acao(modal);
                // A window the answer left open would hang the test.
                if (janela && janela->isVisible()) {
                    ADD_FAILURE() << "modal window left open: " << qPrintable(janela->objectName());
                    janela->close();
                }
            } else if (++m_tentativas > 200) {
                m_timer.stop();
            }
        });
        m_timer.start();
    }

    bool vista = false;

private:
    std::function<void(QWidget*)> m_acao;
    QTimer m_timer;
    int m_tentativas = 0;
};

// The visible caption of a text with "&" mnemonics.
inline QString semMnemonico(QString texto)
{
    return texto.remove(QLatin1Char('&'));
}

} // namespace pdv::test
