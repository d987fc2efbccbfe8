// The main window over a real start-up state: buttons, menu, status panels,
// background picture, the one-shot start-up timer and closing.

#include "UiTestApp.h"

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/Terminal.h"
#include "shell/DmConexao.h"
#include "common/Clock.h"
#include "shell/Login.h"
#include "shell/Principal.h"
#include "shell/Sistema.h"
#include "ui/FrmImforma.h"
#include "ui/FrmPrincipalBalcano.h"
#include "ui/PainelStatus.h"

#include <QAction>
#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

using pdv::shell::Principal;
using pdv::test::RespondeModal;
using pdv::test::semMnemonico;
using pdv::ui::TFrmImforma;
using pdv::ui::PainelStatus;
using pdv::ui::TFrmPrincipalBalcano;

namespace {

// A button's caption as one line, without the "&" and the line break that
// fits it in a narrow button.
QString legenda(const QAbstractButton* b)
{
    // semMnemonico removes the "&" and simplified() turns the break into one space, so a caption
    // split over two lines as "Abrir o" and "Caixa" compares as "Abrir o Caixa".
    return semMnemonico(b->text()).simplified();
}


class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The terminal folder is a fresh temporary one, and the previous one is restored in
        // TearDown.
        ASSERT_TRUE(pasta.isValid());
        m_pastaAnterior = pdv::pastaTerminal();
        pdv::setPastaTerminal(pasta.path());
        const auto& p = db.params();
        // Writes the scratch database's connection parameters into config.ini in the terminal
        // folder.
        pdv::ConfigIni{p.database, QString(), p.user, p.password}.write(pasta.filePath(QStringLiteral("config.ini")));
        // The technical-data row supplies the version the deferred start-up adds to the caption.
        db.conn().execute(QStringLiteral("insert into dados_tecnicos (id, empresa, denominacao, pafecf, versao) "
                                         "values (1, :empresa, :denominacao, :pafecf, :versao)"),
                          {{QStringLiteral("empresa"), QStringLiteral("Mercado Teste")},
                           {QStringLiteral("denominacao"), QStringLiteral("Emissor")},
                           {QStringLiteral("pafecf"), QStringLiteral("pdv")},
                           {QStringLiteral("versao"), QStringLiteral("2.5.1")}});
    }

    void TearDown() override
    {
        // The window is built over principal and principal over sistema, so they are reset in that
        // order.
        janela.reset();
        principal.reset();
        sistema.reset();
        pdv::setPastaTerminal(m_pastaAnterior);
    }

    // Creates the modules and the window, as the program's entry does.
    TFrmPrincipalBalcano& cria()
    {
        sistema = std::make_unique<pdv::Sistema>();
        sistema->criaModulos();
        principal = std::make_unique<Principal>(*sistema);
        // The login is the login window's business; here it is refused, so
        // the deferred start-up ends by asking the program to stop.
        principal->mostraLogin = [this](pdv::shell::TLoginUsuario& login, const QList<QPair<int, QString>>&) {
            ++logins;
            login.sOK = false;
        };
        // Counts instead of stopping the program, so the test process keeps running.
        principal->encerraAplicacao = [this] { ++encerramentos; };
        janela = std::make_unique<TFrmPrincipalBalcano>(*principal);
        return *janela;
    }

    TFrmPrincipalBalcano& criaEMostra()
    {
        TFrmPrincipalBalcano& w = cria();
        w.show();
        QApplication::setActiveWindow(&w);
        w.activateWindow();
        // EXPECT and not ASSERT, since the function returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }

    // Only the tool buttons placed directly in Panel1's layout, in layout order.
    QList<QToolButton*> botoes() const
    {
        QList<QToolButton*> lista;
        // Panel1 and its layout must exist; neither is checked for null.
        QLayout* layout = janela->findChild<QWidget*>(QStringLiteral("Panel1"))->layout();
        for (int i = 0; i < layout->count(); ++i) {
            if (auto* b = qobject_cast<QToolButton*>(layout->itemAt(i)->widget())) {
                lista << b;
            }
        }
        return lista;
    }

    // Finds a button by its one-line caption. When none matches, it records a failure and returns
    // null.
    QToolButton* botao(const QString& legenda) const
    {
        for (QToolButton* b : botoes()) {
            if (::legenda(b) == legenda) {
                return b;
            }
        }
        ADD_FAILURE() << "no button " << qPrintable(legenda);
        return nullptr;
    }

    // Finds an action by its objectName.
    QAction* acao(const char* nome) const { return janela->findChild<QAction*>(QLatin1String(nome)); }

    QTemporaryDir pasta{pdv::test::testTempRoot() + QStringLiteral("/terminal-XXXXXX")};
    pdv::test::ScratchDatabase db;
    pdv::test::ScriptedOperator op;
    std::unique_ptr<pdv::Sistema> sistema;
    std::unique_ptr<Principal> principal;
    std::unique_ptr<TFrmPrincipalBalcano> janela;
    int logins = 0;
    int encerramentos = 0;

private:
    QString m_pastaAnterior;
};

} // namespace

TEST_F(MainWindowTest, HasTheSevenButtonsInOrderAndOpensMaximised)
{
    TFrmPrincipalBalcano& w = criaEMostra();
    EXPECT_EQ(w.objectName(), QStringLiteral("FrmPrincipalBalcano"));
    EXPECT_TRUE(w.windowState().testFlag(Qt::WindowMaximized));
    // The button bar is 92 high.
    EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("Panel1"))->height(), 92);

    QStringList legendas;
    int anteriorX = -1;
    for (QToolButton* b : botoes()) {
        legendas << legenda(b);
        // Layout order is left-to-right order: each button lies right of the one before.
        EXPECT_GT(b->x(), anteriorX) << qPrintable(b->text());
        anteriorX = b->x();
        EXPECT_TRUE(b->isVisible());
        // Each button takes Tab focus, so the keyboard reaches it.
        EXPECT_EQ(b->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << qPrintable(b->text());
    }
    EXPECT_EQ(legendas, (QStringList{"Abrir o Caixa", "Fechar o Caixa", "Registrar suprimento", "Registrar Sangria",
                                     "Emitir Documento Fiscal", "Sobre o Sistema", "Encerrar"}));
}

TEST_F(MainWindowTest, EveryAltLetterOfTheWindowIsUniqueAndWorks)
{
    TFrmPrincipalBalcano& w = criaEMostra();
    QList<QKeySequence> teclas;
    for (QToolButton* b : botoes()) {
        // Each button's and each top menu item's Alt letter must exist and appear only once among
        // them.
        teclas << QKeySequence::mnemonic(b->text());
    }
    for (QAction* a : w.menuBar()->actions()) {
        teclas << QKeySequence::mnemonic(a->text());
    }
    for (const QKeySequence& t : teclas) {
        EXPECT_FALSE(t.isEmpty());
        EXPECT_EQ(teclas.count(t), 1) << qPrintable(t.toString());
    }

    QSignalSpy sangria(acao("ActSangria"), &QAction::triggered);
    // Alt+N reaches the sangria button, which triggers ActSangria.
    QTest::keyClick(&w, Qt::Key_N, Qt::AltModifier); // Registrar Sa&ngria
    // A mnemonic presses the button visibly first, then clicks it.
    EXPECT_TRUE(sangria.count() == 1 || sangria.wait(1000));
    EXPECT_EQ(sangria.count(), 1);
}

TEST_F(MainWindowTest, MenuHoldsTheTillItemsThenAboutAndEncerrar)
{
    // Built but not shown: the menu is checked without a window on screen.
    TFrmPrincipalBalcano& w = cria();
    const QList<QAction*> topo = w.menuBar()->actions();
    ASSERT_EQ(topo.size(), 3);
    EXPECT_EQ(semMnemonico(topo[0]->text()), QStringLiteral("Menu NFC-e"));
    EXPECT_EQ(semMnemonico(topo[1]->text()), QStringLiteral("Sobre o Aplicativo"));
    EXPECT_EQ(semMnemonico(topo[2]->text()), QStringLiteral("Encerrar"));
    ASSERT_NE(topo[0]->menu(), nullptr);

    // Menu item -> action it runs -> the action's hint.
    struct Item {
        const char* legenda;
        const char* acao;
        const char* dica;
    };
    // Each item: caption, the objectName of the action it runs, and its status tip.
    const Item itens[] = {
        {"Abrir Caixa", "ActAbreCaixa", "Abrir Caixa"},
        {"Fechar Caixa", "ActFechaCaixa", "Fechar Caixa"},
        {"Lançar Suprimento", "ActSuprimento", "Lançar Suprimento"},
        {"Efetuar Sangria", "ActSangria", "Efetuar Sangria"},
        {"Emitir Pedidos", "ActCupomFiscal", "Emissão de Cupons Fiscais"},
    };
    const QList<QAction*> menu = topo[0]->menu()->actions();
    ASSERT_EQ(menu.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(semMnemonico(menu[i]->text()), QString::fromUtf8(itens[i].legenda));
        EXPECT_EQ(menu[i]->objectName(), QLatin1String(itens[i].acao));
        EXPECT_EQ(menu[i]->statusTip(), QString::fromUtf8(itens[i].dica));
    }
    EXPECT_EQ(topo[2]->objectName(), QStringLiteral("ActEncerrar"));
    EXPECT_EQ(topo[2]->statusTip(), QStringLiteral("Encerrar o Aplicativo"));
    // F10 is the Encerrar item's shortcut, the key the closing test presses.
    EXPECT_EQ(topo[2]->shortcut(), QKeySequence(Qt::Key_F10));
}

TEST_F(MainWindowTest, TillAndSaleButtonsRunTheirActions)
{
    criaEMostra();
    const QString semCaixa = QStringLiteral("Não há caixa aberto para realização do procedimento!");
    // With no till open, each command but the opening stops with its message.
    const QList<QPair<QString, QPair<const char*, QString>>> ligacoes{
        {QStringLiteral("Fechar o Caixa"), {"ActFechaCaixa", QStringLiteral("Não há caixa aberto para o fechamento!")}},
        {QStringLiteral("Registrar suprimento"), {"ActSuprimento", semCaixa}},
        {QStringLiteral("Registrar Sangria"), {"ActSangria", semCaixa}},
        {QStringLiteral("Emitir Documento Fiscal"), {"ActCupomFiscal", semCaixa}},
    };
    // Each button click triggers its action once and, with no till open, shows exactly its
    // message.
    for (const auto& [legenda, esperado] : ligacoes) {
        SCOPED_TRACE(qPrintable(legenda));
        QSignalSpy disparos(acao(esperado.first), &QAction::triggered);
        op.clear();
        botao(legenda)->click();
        EXPECT_EQ(disparos.count(), 1);
        EXPECT_EQ(op.texts(QStringLiteral("inform")), QStringList{esperado.second});
    }

    // The opening shows its window over the main window; cancelled, it
    // leaves no till behind.
    QSignalSpy disparos(acao("ActAbreCaixa"), &QAction::triggered);
    QString titulo;
    RespondeModal resposta([&](QWidget* modal) {
        titulo = modal->windowTitle();
        // Rejects the opening window as a cancelling operator would.
        static_cast<QDialog*>(modal)->reject();
    });
    op.clear();
    botao(QStringLiteral("Abrir o Caixa"))->click();
    EXPECT_EQ(disparos.count(), 1);
    EXPECT_TRUE(resposta.vista);
    EXPECT_EQ(titulo, QStringLiteral("Abre caixa"));
    // A cancelled opening shows no message at all.
    EXPECT_TRUE(op.allTexts().isEmpty());
    // The caixa table is still empty.
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from caixa")).toInt(), 0);
}

TEST_F(MainWindowTest, AboutOpensModallyFromTheButtonAndTheMenu)
{
    TFrmPrincipalBalcano& w = criaEMostra();
    // The same window opened from the button and from the second top menu item.
    const QList<std::function<void()>> aberturas{
        [&] { botao(QStringLiteral("Sobre o Sistema"))->click(); },
        [&] { w.menuBar()->actions().at(1)->trigger(); },
    };
    for (const auto& abre : aberturas) {
        bool ehSobre = false;
        RespondeModal resposta([&](QWidget* modal) {
            ehSobre = qobject_cast<TFrmImforma*>(modal) != nullptr;
            static_cast<QDialog*>(modal)->accept();
        });
        abre();
        EXPECT_TRUE(resposta.vista);
        EXPECT_TRUE(ehSobre);
        // The main window stays open behind it.
        EXPECT_TRUE(w.isVisible());
    }
}

TEST_F(MainWindowTest, F10TheButtonAndTheMenuCloseTheWindow)
{
    struct Caso {
        const char* nome;
        std::function<void()> encerra;
    };
    // The three ways of closing: F10, the Encerrar button and the third top menu item.
    const Caso casos[] = {
        {"F10", [this] { QTest::keyClick(janela.get(), Qt::Key_F10); }},
        {"botao", [this] { botao(QStringLiteral("Encerrar"))->click(); }},
        {"menu", [this] { janela->menuBar()->actions().at(2)->trigger(); }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each case builds its own window, because closing hides the one before; it is reset at
        // the end of the case.
        TFrmPrincipalBalcano& w = criaEMostra();
        ASSERT_TRUE(w.isVisible());
        caso.encerra();
        EXPECT_FALSE(w.isVisible());
        // Closing shows no message; any message shown is printed.
        EXPECT_TRUE(op.log.empty()) << qPrintable(op.allTexts().join(QLatin1Char('\n')));
        janela.reset();
    }
}

TEST_F(MainWindowTest, FivePanelsShowTheStartStateAndEveryHintGoesToPanel4)
{
    // A fixed clock, so panel 0 has a known date to compare.
    pdv::FixedClock relogio(QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59)));
    pdv::ScopedClock usaRelogio(relogio);
    TFrmPrincipalBalcano& w = criaEMostra();
    // The widths are minimums; the hints give way on a narrow screen.
    const int larguras[] = {80, 80, 100, 200, TFrmPrincipalBalcano::kLarguraMinimaDicas};
    int anteriorX = -1;
    for (int i = 0; i < 5; ++i) {
        QLabel* painel = w.painel(i);
        ASSERT_NE(painel, nullptr);
        EXPECT_EQ(painel->objectName(), QStringLiteral("Painel%1").arg(i));
        EXPECT_GE(painel->width(), larguras[i]);
        EXPECT_TRUE(painel->isVisible());
        // Each panel is a child of the status bar.
        EXPECT_EQ(w.statusBar()->findChild<QLabel*>(painel->objectName()), painel);
        const int x = painel->mapTo(&w, QPoint()).x();
        EXPECT_GT(x, anteriorX);
        anteriorX = x;
    }
    // What the show step put there.
    EXPECT_EQ(w.painel(0)->text(), QStringLiteral("05/03/2026"));
    EXPECT_TRUE(w.painel(1)->text().startsWith(QStringLiteral("IP: ")));
    EXPECT_EQ(w.painel(4)->text(), QString::fromUtf8(Principal::kHintInicial));

    // The pointer over a button raises its hint.
    QEvent entra(QEvent::Enter);
    // A synthetic Enter event stands for the pointer. The hint reaches panel 4 both in the window
    // and in Principal.
    QApplication::sendEvent(botao(QStringLiteral("Fechar o Caixa")), &entra);
    EXPECT_EQ(w.painel(4)->text(), QStringLiteral("Fechar Caixa"));
    EXPECT_EQ(principal->painel(4), QStringLiteral("Fechar Caixa"));

    // A hovered menu item does too.
    QMenu* menu = w.menuBar()->actions().at(0)->menu();
    // The status tip is raised from the menu and from the menu bar, and panel 4 takes it.
    acao("ActCupomFiscal")->showStatusText(menu);
    acao("ActCupomFiscal")->showStatusText(w.menuBar());
    EXPECT_EQ(w.painel(4)->text(), QStringLiteral("Emissão de Cupons Fiscais"));

    // Nothing covers the panels: the bar shows no message of its own.
    EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty());

    // The window follows every later change of the panels.
    principal->setPainel(2, QStringLiteral("Maria da Silva"));
    EXPECT_EQ(w.painel(2)->text(), QStringLiteral("Maria da Silva"));
}

TEST_F(MainWindowTest, BackgroundPictureOnlyWhenTheFileLoads)
{
    struct Caso {
        const char* nome;
        QByteArray conteudo; // empty: no file
        bool visivel;
    };
    QByteArray jpg;
    {
        // A small picture saved as JPG in memory, so the "com arquivo" case has a file that loads.
        QImage figura(64, 48, QImage::Format_RGB32);
        figura.fill(Qt::darkGreen);
        QBuffer buffer(&jpg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(figura.save(&buffer, "JPG"));
    }
    const Caso casos[] = {
        {"sem arquivo", QByteArray(), false},
        {"com arquivo", jpg, true},
        {"arquivo ruim", QByteArray("nao e uma imagem"), false},
    };
    const QString arquivo = pasta.filePath(QStringLiteral("imagens/fundosys.jpg"));
    ASSERT_TRUE(QDir().mkpath(pasta.filePath(QStringLiteral("imagens"))));
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Removed each time, so no case sees the previous case's file.
        QFile::remove(arquivo);
        if (!caso.conteudo.isEmpty()) {
            QFile f(arquivo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(caso.conteudo);
        }
        // Each case builds its own window and reads whatever file is there.
        TFrmPrincipalBalcano& w = criaEMostra();
        auto* fundo = w.findChild<QLabel*>(QStringLiteral("ImgLogoMarca"));
        ASSERT_NE(fundo, nullptr);
        EXPECT_EQ(fundo->isVisible(), caso.visivel);
        // The picture is set only when it loads: a missing file and a file that is not an image
        // both leave it unset and hidden.
        EXPECT_EQ(!fundo->pixmap().isNull(), caso.visivel);
        if (caso.visivel) {
            EXPECT_TRUE(fundo->hasScaledContents());
            // It fills the window below the buttons.
            EXPECT_GT(fundo->width(), w.width() / 2);
            EXPECT_GT(fundo->height(), w.centralWidget()->height() / 2);
        }
        janela.reset();
    }
}

TEST_F(MainWindowTest, StartUpTimerRunsOnceAfterCreation)
{
    TFrmPrincipalBalcano& w = cria();
    // Counts each run of the deferred start-up.
    QSignalSpy executado(&w, &TFrmPrincipalBalcano::timer1Executado);
    auto* timer1 = w.findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(timer1, nullptr);
    // The timer runs from construction on: the window is never shown here.
    EXPECT_TRUE(timer1->isActive());
    EXPECT_EQ(timer1->interval(), 100);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(Principal::kTitulo));

    // Waits up to 2000 ms for the first 100 ms shot.
    ASSERT_TRUE(executado.wait(2000));
    QTest::qWait(400); // three more intervals: it must not run again
    EXPECT_EQ(executado.count(), 1);
    // The timer stopped after its one run.
    EXPECT_FALSE(timer1->isActive());
    // The deferred start-up ran: it names the version in the caption, asks
    // for the login once and, refused, ends the program.
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(Principal::kTitulo) + QStringLiteral(" - versão 2.5.1"));
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(encerramentos, 1);
}

TEST_F(MainWindowTest, ClosingTheWindowLeavesNothingBoundToIt)
{
    cria();
    // Creating the window binds Principal's panel and title callbacks to it.
    EXPECT_TRUE(bool(principal->painelAlterado));
    EXPECT_TRUE(bool(principal->tituloAlterado));
    janela.reset();
    // Destroying the window unbinds both, and Principal then keeps its panel text by itself.
    EXPECT_FALSE(bool(principal->painelAlterado));
    EXPECT_FALSE(bool(principal->tituloAlterado));
    principal->mostraHint(QStringLiteral("depois"));
    EXPECT_EQ(principal->painel(4), QStringLiteral("depois"));
}

// Checkout screens of 800 x 600 and 1024 x 768: the window fits, and every
// button, menu item and status panel lies inside it, its caption whole.
TEST_F(MainWindowTest, EverythingIsReachableOnSmallCheckoutScreens)
{
    TFrmPrincipalBalcano& w = criaEMostra();
    // Taskbar and title bar take some of the 600 lines: far less is needed.
    EXPECT_LE(w.minimumSizeHint().width(), 800);
    EXPECT_LE(w.minimumSizeHint().height(), 400);
    // Real names are set before the sizes are tried, so the panels are measured with them.
    principal->setPainel(2, QStringLiteral("OPERADOR DE CAIXA"));
    principal->setPainel(3, QStringLiteral("MERCADINHO DEMONSTRACAO LTDA"));

    for (const QSize tela : {QSize(800, 600), QSize(1024, 768)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(tela.width()).arg(tela.height()).toStdString());
        // Leaves the maximised state, so resize() takes effect.
        w.setWindowState(Qt::WindowNoState);
        w.resize(tela);
        QApplication::processEvents();
        ASSERT_EQ(w.size(), tela); // not held wider by the window's minimum
        const QRect janela = w.rect();

        ASSERT_EQ(botoes().size(), 7);
        for (QToolButton* b : botoes()) {
            SCOPED_TRACE(qPrintable(legenda(b)));
            EXPECT_TRUE(b->isVisible());
            // Each button lies inside the window, in window coordinates.
            EXPECT_TRUE(janela.contains(QRect(b->mapTo(&w, QPoint()), b->size())));
            // The whole caption and icon: nothing cut.
            EXPECT_GE(b->width(), b->sizeHint().width());
            EXPECT_GE(b->height(), b->sizeHint().height());
            // The caption as drawn, with the mnemonic marked, must be narrower than the button.
            const QSize texto = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
            EXPECT_LT(texto.width(), b->width());
            // At most one line break, so a caption takes no more than two lines.
            EXPECT_LE(b->text().count(QLatin1Char('\n')), 1);
        }

        QMenuBar* menu = w.menuBar();
        EXPECT_TRUE(janela.contains(QRect(menu->mapTo(&w, QPoint()), menu->size())));
        for (QAction* a : menu->actions()) {
            SCOPED_TRACE(qPrintable(semMnemonico(a->text())));
            const QRect item = menu->actionGeometry(a);
            EXPECT_FALSE(item.isEmpty()); // not pushed into the overflow button
            EXPECT_TRUE(menu->rect().contains(item));
        }

        for (int i = 0; i < 5; ++i) {
            QLabel* painel = w.painel(i);
            // Each panel lies inside the window.
            EXPECT_TRUE(janela.contains(QRect(painel->mapTo(&w, QPoint()), painel->size()))) << i;
        }
    }
}

// The operator's and the company's names: whole when there is room (the
// panel grows past its width), else cut with "…" and whole in the tooltip.
TEST_F(MainWindowTest, StatusPanelsGrowForLongNamesAndEndCutTextWithAnEllipsis)
{
    TFrmPrincipalBalcano& w = criaEMostra();
    const QString operador = QStringLiteral("OPERADOR DE CAIXA");
    const QString operadorLongo = QStringLiteral("OPERADOR DE CAIXA (TURNO DA MANHÃ)");
    const QString empresa = QStringLiteral("MERCADINHO DEMONSTRACAO LTDA");
    const QString longa = QStringLiteral("SUPERMERCADO E ATACADISTA DEMONSTRACAO DO INTERIOR PAULISTA LTDA EPP");
    // The least width of panels 0 to 3.
    const int minimos[] = {80, 80, 100, 200};

    struct Caso {
        const char* nome;
        QSize tela;
        QString operador;
        QString empresa;
        bool empresaCortada;
    };
    // The operator's name is whole in every case: a name that fits is shown
    // whole before a longer one gets more.
    const Caso casos[] = {
        {"names fit on 800", QSize(800, 600), operador, empresa, false},
        {"names fit on 1024", QSize(1024, 768), operadorLongo, empresa, false},
        {"long company on 800", QSize(800, 600), operador, longa, true},
        {"long company on 1024", QSize(1024, 768), operadorLongo, longa, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        principal->setPainel(2, c.operador);
        principal->setPainel(3, c.empresa);
        // Leaves the maximised state, so resize() takes effect.
        w.setWindowState(Qt::WindowNoState);
        w.resize(c.tela);
        QApplication::processEvents();
        ASSERT_EQ(w.size(), c.tela);

        auto* painelOperador = qobject_cast<PainelStatus*>(w.painel(2));
        auto* painelEmpresa = qobject_cast<PainelStatus*>(w.painel(3));
        ASSERT_NE(painelOperador, nullptr);
        ASSERT_NE(painelEmpresa, nullptr);
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(w.painel(i)->width(), minimos[i]) << i;
        }
        EXPECT_GE(w.painel(4)->width(), TFrmPrincipalBalcano::kLarguraMinimaDicas);
        // text() keeps the whole name for whoever reads it.
        EXPECT_EQ(painelOperador->text(), c.operador);
        EXPECT_EQ(painelEmpresa->text(), c.empresa);

        // Wider than its 100 minimum: the panel grew to show the operator's whole name.
        EXPECT_GT(painelOperador->width(), 100);
        EXPECT_EQ(painelOperador->textoVisivel(), c.operador);
        EXPECT_TRUE(painelOperador->toolTip().isEmpty());

        // cortado() reports whether the shown text had to be shortened.
        EXPECT_EQ(painelEmpresa->cortado(), c.empresaCortada);
        if (c.empresaCortada) {
            const QString visivel = painelEmpresa->textoVisivel();
            // A cut text ends with the ellipsis, and what precedes it is a prefix of the full
            // name, longer than 10 characters, so the name is still recognisable.
            EXPECT_TRUE(visivel.endsWith(QChar(0x2026))) << qPrintable(visivel);
            EXPECT_TRUE(c.empresa.startsWith(visivel.chopped(1))) << qPrintable(visivel);
            EXPECT_GT(visivel.size(), 10) << qPrintable(visivel);
            EXPECT_EQ(painelEmpresa->toolTip(), c.empresa);
        } else {
            // Wider than its 200 minimum, since the whole company name fits.
            EXPECT_GT(painelEmpresa->width(), 200);
            EXPECT_EQ(painelEmpresa->textoVisivel(), c.empresa);
            EXPECT_TRUE(painelEmpresa->toolTip().isEmpty());
        }
    }

    // A long hint takes only what the names leave.
    principal->setPainel(3, empresa);
    QApplication::processEvents();
    const int larguraEmpresa = w.painel(3)->width();
    principal->mostraHint(longa + longa);
    QApplication::processEvents();
    EXPECT_EQ(w.painel(3)->width(), larguraEmpresa);
    EXPECT_EQ(qobject_cast<PainelStatus*>(w.painel(3))->textoVisivel(), empresa);
}
