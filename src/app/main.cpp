// The checkout program: one instance per terminal folder.
//
//   pdv [--terminal DIR] [--medir-inicio]
//
// --terminal (or PDV_TERMINAL_DIR) chooses the terminal folder; see README.
// --medir-inicio is a timing mode for benchmarks: it prints the milliseconds
// from start to the main window and to the login window on the screen; with
// PDV_MEDIR_USUARIO and PDV_MEDIR_SENHA it logs in with them, passes the
// till gate and prints the milliseconds from the login's confirmation to
// the sale screen showing "Caixa Livre". Then it quits.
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
#include "ui/FrmEmiCupom.h"
#include "ui/FrmLoginUsuario.h"
#include "ui/FrmSplash.h"
#include "ui/QtOperator.h"
#include "ui/TraducoesQt.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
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

// The timing mode: each step prints "<name> <ms>" on stdout as soon as its
// window has been shown and the events already queued have run.
class MedidaInicio {
public:
    MedidaInicio(const QElapsedTimer& desdeInicio, pdv::shell::Principal& principal)
        : m_desdeInicio(desdeInicio)
        , m_principal(principal)
        , m_usuario(qEnvironmentVariable("PDV_MEDIR_USUARIO"))
        , m_senha(qEnvironmentVariable("PDV_MEDIR_SENHA"))
    {
        // Set before the main window exists, so the window keeps them.
        principal.mostraLogin = [this](pdv::shell::TLoginUsuario& login, const QList<QPair<int, QString>>& empresas) {
            mostraLogin(login, empresas);
        };
        principal.mostraEmissorCupom = [this] { mostraEmissor(); };
    }

    void janelaPrincipal(QWidget* janela)
    {
        m_janela = janela;
        QTimer::singleShot(0, janela, [this] { imprime("inicio_ate_janela_ms", m_desdeInicio.elapsed()); });
        // Runs after the window's own start-up step: a start that stopped
        // before the last figure (an error, the gate's refusal) ends here.
        if (auto* timer = janela->findChild<QTimer*>(QStringLiteral("Timer1"))) {
            QObject::connect(timer, &QTimer::timeout, janela, [this] {
                if (!m_concluida) {
                    std::fprintf(stderr, "medir-inicio: o início parou antes da medida\n");
                    termina(1);
                }
            });
        }
    }
    int codigo() const { return m_codigo; }

private:
    void mostraLogin(pdv::shell::TLoginUsuario& login, const QList<QPair<int, QString>>& empresas)
    {
        pdv::ui::TFrmLoginUsuario frm(m_principal.sistema().DmClientes(), empresas, m_janela);
        QTimer::singleShot(0, &frm, [this, &frm] {
            imprime("inicio_ate_login_ms", m_desdeInicio.elapsed());
            if (m_usuario.isEmpty()) {
                m_concluida = true;
                frm.reject();
                return;
            }
            frm.findChild<QLineEdit*>(QStringLiteral("EdtUsuario"))->setText(m_usuario);
            frm.findChild<QLineEdit*>(QStringLiteral("EdtSenha"))->setText(m_senha);
            m_desdeLogin.start();
            frm.confirmar();
            if (frm.isVisible()) {
                std::fprintf(stderr, "medir-inicio: login recusado\n");
                frm.reject();
            }
        });
        frm.exec();
        login.sOK = frm.sOK();
        login.sContador = frm.logica().sContador;
    }

    void mostraEmissor()
    {
        pdv::ui::TFrmEmiCupom frm(m_principal.sistema(), m_janela);
        QTimer::singleShot(0, &frm, [this, &frm] {
            imprime("login_ate_caixa_livre_ms", m_desdeLogin.elapsed());
            const QString informa = frm.logica().tela().informa;
            if (informa != QString::fromUtf8(pdv::pos::kCaixaLivre)) {
                std::fprintf(stderr, "medir-inicio: a tela de venda mostra \"%s\"\n", informa.toUtf8().constData());
                termina(2);
                return;
            }
            termina(0);
        });
        frm.exec();
    }

    void imprime(const char* nome, qint64 ms)
    {
        std::printf("%s %lld\n", nome, static_cast<long long>(ms));
        std::fflush(stdout);
    }
    void termina(int codigo)
    {
        m_concluida = true;
        m_codigo = codigo;
        QCoreApplication::exit(codigo); // every open window's loop too
    }

    const QElapsedTimer& m_desdeInicio;
    pdv::shell::Principal& m_principal;
    QString m_usuario, m_senha;
    QWidget* m_janela = nullptr;
    QElapsedTimer m_desdeLogin;
    bool m_concluida = false;
    int m_codigo = 0;
};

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

    std::unique_ptr<MedidaInicio> medida;
    if (medirInicio) {
        medida = std::make_unique<MedidaInicio>(desdeInicio, principal);
    }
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
    if (medida) {
        medida->janelaPrincipal(janela.get());
    }
    const int rc = app.exec();
    pdv::setOperador(nullptr);
    return medida && medida->codigo() != 0 ? medida->codigo() : rc;
}
