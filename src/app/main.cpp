// The checkout program: one instance per terminal folder.
//
//   pdv [--terminal DIR] [--medir-inicio]
//
// --terminal (or PDV_TERMINAL_DIR) chooses the terminal folder; see README.
// --medir-inicio prints the milliseconds from start to the main window on
// the screen and quits (a timing mode for benchmarks).
// PDV_MENSAGENS_CONSOLE=1 sends the operator's messages to stderr instead
// of dialogs (for scripted starts).

#include "common/ConsoleOperator.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "shell/InstanciaUnica.h"
#include "shell/Principal.h"
#include "shell/Sistema.h"
#include "ui/ExtratoPagina.h"
#include "ui/FrmPrincipalBalcano.h"
#include "ui/FrmSplash.h"
#include "ui/QtOperator.h"
#include "ui/TraducoesQt.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QElapsedTimer>
#include <QTimer>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM (shutdown, a technician's kill) and SIGINT end the program the
// normal way, closing the windows and detaching from the database. The two
// signals are blocked in every thread (the database engine's threads must
// not be interrupted by them) and one small thread waits for them and tells
// the event loop through a socket.
int g_sinal[2] = {-1, -1};
sigset_t g_sinaisFim;

void bloqueiaSinaisDeFim()
{
    sigemptyset(&g_sinaisFim);
    sigaddset(&g_sinaisFim, SIGTERM);
    sigaddset(&g_sinaisFim, SIGINT);
    pthread_sigmask(SIG_BLOCK, &g_sinaisFim, nullptr);
}

void encerraComSinais(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_sinal) != 0) {
        return;
    }
    auto* notificador = new QSocketNotifier(g_sinal[1], QSocketNotifier::Read, &app);
    QObject::connect(notificador, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_sinal[1], &c, 1);
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    });
    std::thread([] {
        for (;;) {
            int sinal = 0;
            if (sigwait(&g_sinaisFim, &sinal) == 0) {
                const char c = 1;
                [[maybe_unused]] const auto n = ::write(g_sinal[0], &c, 1);
            }
        }
    }).detach();
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer desdeInicio;
    desdeInicio.start();
    bloqueiaSinaisDeFim(); // before any thread exists, so every thread inherits it
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Emissor de Documento Fiscal"));
    QApplication::setApplicationVersion(QStringLiteral(PDV_VERSION));
    QString semTraducao;
    if (!pdv::ui::CarregaTraducoesQt(app, &semTraducao)) {
        std::fprintf(stderr, "Aviso: %s; as janelas do Qt ficam em inglês.\n", semTraducao.toUtf8().constData());
    }

    const QStringList args = QCoreApplication::arguments();
    const bool medirInicio = args.contains(QStringLiteral("--medir-inicio"));
    pdv::setPastaTerminal(pdv::resolvePastaTerminal(args));
    QDir().mkpath(pdv::pastaTerminal());
    pdv::db::prepareClientEnvironment();

    std::unique_ptr<pdv::IOperator> operador;
    if (qEnvironmentVariableIntValue("PDV_MENSAGENS_CONSOLE") == 1) {
        operador = std::make_unique<pdv::ConsoleOperator>();
    } else {
        operador = std::make_unique<pdv::ui::QtOperator>();
    }
    pdv::setOperador(operador.get());
    // The SAT receipt on a system printer is painted by the window layer.
    pdv::ui::RegistraImpressaoPaginaExtrato();

    pdv::InstanciaUnica instancia(pdv::pastaTerminal());
    try {
        instancia.adquirir();
    } catch (const pdv::TerminalEmUso& r) {
        pdv::mostraRecusa(pdv::operador(), r);
        return 3;
    } catch (const pdv::Recusa& r) {
        pdv::mostraRecusa(pdv::operador(), r);
        return 1;
    }

    pdv::Sistema sistema;
    pdv::shell::Principal principal(sistema);
    auto splash = std::make_unique<pdv::ui::TFrmSplash>(principal.imagemSplash());
    splash->mostrar();

    try {
        sistema.criaModulos();
    } catch (const std::exception& e) {
        splash.reset();
        pdv::operador().warn(QStringLiteral("Erro: ") + QString::fromUtf8(e.what()));
        return 1;
    }

    encerraComSinais(app);

    std::unique_ptr<pdv::ui::TFrmPrincipalBalcano> janela;
    try {
        janela = std::make_unique<pdv::ui::TFrmPrincipalBalcano>(principal);
    } catch (const std::exception& e) {
        splash.reset();
        pdv::operador().warn(QStringLiteral("Erro: ") + QString::fromUtf8(e.what()));
        return 1;
    }
    janela->showMaximized();
    splash->close();
    if (medirInicio) {
        QTimer::singleShot(0, &app, [&] {
            std::printf("inicio_ate_janela_ms %lld\n", static_cast<long long>(desdeInicio.elapsed()));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    const int rc = app.exec();
    pdv::setOperador(nullptr);
    return rc;
}
