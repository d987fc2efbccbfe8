// The sale screen on the offscreen platform, on the demo shop: a code typed
// and Enter reaches the receipt lines and the total, the keys reach their
// commands, the focus stays in the code entry and Esc asks before leaving.
// The rules themselves are covered by tests/pos/test_emissor_cupom.cpp.

#include "UiTestApp.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "demo/DemoTerminal.h"
#include "sales/ConfigEmpresa.h"
#include "shell/Sistema.h"
#include "ui/FrmEmiCupom.h"
#include "ui/FrmMensagem.h"
#include "ui/QtOperator.h"

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"

#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace pdv {
namespace {

class JanelaEmissor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ModoDocumento = 2; // as the main window sets it (F1 leaves 3)
        setenv("PDV_SATEMU_DIR", QFile::encodeName(pasta.path() + "/satemu").constData(), 1);
        unsetenv("PDV_SATEMU_CENARIO");
        demo::criaTerminalDemo(pasta.path() + "/terminal");
        setPastaTerminal(pasta.path() + "/terminal");
        sistema.criaModulos();
        IDEmpresaAtual = 1;
        sistema.PAFECF().sControleECFAtivo = 0;
        // The anonymous consumer the customer window starts from, as the
        // company's settings give it at login.
        gConfigEmpresa.CLIENTE_PADRAO =
            db::conexaoPadrao().scalar("select cliente_padrao from config where id_empresa = 1").toInt();
        arroz = db::conexaoPadrao()
                    .scalar("select ean13 from produtos where descricao = 'ARROZ BRANCO TIPO 1 5KG'")
                    .toString();
        janela = std::make_unique<ui::TFrmEmiCupom>(sistema);
        janela->logica().setCadenciaMs(0);
        janela->show();
        janela->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(janela.get()));
        codigo = janela->findChild<QLineEdit*>("EdtProduto");
        ASSERT_NE(codigo, nullptr);
        op.clear();
    }
    void TearDown() override
    {
        janela.reset();
        gConfigEmpresa = TConfigEmpresa{};
        db::setConexaoPadrao(nullptr);
        ModoDocumento = 2;
        unsetenv("PDV_SATEMU_DIR");
    }

    QString texto(const char* nome) { return janela->findChild<QLabel*>(nome)->text(); }

    // Types the code and Enter; the customer window of a new sale is
    // confirmed with F2 (once active, as the operator finds it).
    void vende(const QString& c)
    {
        test::RespondeModal cliente([](QWidget* w) {
            w->activateWindow();
            QCoreApplication::processEvents();
            QTest::keyClick(w, Qt::Key_F2);
        });
        QTest::keyClicks(codigo, c);
        QTest::keyClick(codigo, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return janela->logica().CdsListaProd().empty(); }, 5000));
    }

    QTemporaryDir pasta{test::testTempRoot() + "/janela-emissor-XXXXXX"};
    test::ScriptedOperator op;
    FixedClock relogio{QDateTime(QDate(2026, 3, 15), QTime(9, 0))};
    ScopedClock usaRelogio{relogio};
    Sistema sistema;
    std::unique_ptr<ui::TFrmEmiCupom> janela;
    QLineEdit* codigo = nullptr;
    QString arroz;
};

TEST_F(JanelaEmissor, CaptionsPanelsAndAFreeScreen)
{
    EXPECT_EQ(janela->windowTitle(), "Emissor de Cupom Fiscal");
    EXPECT_EQ(texto("PnInforma"), "Caixa Livre");
    EXPECT_EQ(texto("EdtTotalCupom"), "0,00");
    EXPECT_EQ(codigo->maxLength(), 20);
    EXPECT_EQ(QApplication::focusWidget(), codigo);
    for (const char* rotulo : {"F2 - Abrir Doc. Fiscal", "F3 - Consulta Produtos", "F4 - Fechar Doc.Fiscal",
                               "F5 - Cancelar Doc. Fiscal", "F6 - Cancela Item", "F7 - Acionar Gaveta",
                               "F9 - TEF Administrativo", "F10 - Fechar tela de emissão", "F11 - Lê Peso Balanca"}) {
        bool achou = false;
        for (auto* b : janela->findChildren<QPushButton*>()) {
            achou = achou || b->text() == QString::fromUtf8(rotulo);
        }
        EXPECT_TRUE(achou) << rotulo;
    }
    auto* status = janela->findChild<QStatusBar*>("StatusBar1");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->findChildren<QLabel*>().size(), 6);
    EXPECT_EQ(janela->findChild<QLabel*>("Painel2")->text(), "PDV: 001");
}

TEST_F(JanelaEmissor, ACodeAndEnterShowTheItemLineAndTheTotal)
{
    // The customer window cancelled with Esc: no sale, no line.
    {
        test::RespondeModal cliente([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        QTest::keyClicks(codigo, arroz);
        QTest::keyClick(codigo, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return janela->logica().CdsListaProd().empty(); }, 5000));
        EXPECT_TRUE(cliente.vista);
    }
    EXPECT_TRUE(janela->findChild<QPlainTextEdit*>("Memo")->toPlainText().isEmpty());
    EXPECT_EQ(texto("PnInforma"), "Caixa Livre");
    EXPECT_FALSE(janela->logica().vendaAberta());

    vende("2X" + arroz);
    const QString memo = janela->findChild<QPlainTextEdit*>("Memo")->toPlainText();
    EXPECT_EQ(memo, "001  " + arroz + "  ARROZ BRANCO TIPO 1 5KG\n2,000  UN  24,90  49,80   T 18,00");
    EXPECT_EQ(texto("EdtTotalCupom"), "49,80");
    EXPECT_EQ(texto("EdtQuant"), "2,000");
    EXPECT_EQ(texto("PnInforma"), "Caixa Ocupado!");
    EXPECT_EQ(texto("PnProduto"), "ARROZ BRANCO TIPO 1 5KG");
    EXPECT_TRUE(codigo->text().isEmpty());
    // The code entry is the window's focus once the customer window has gone.
    EXPECT_EQ(janela->focusWidget(), codigo);

    vende(arroz);
    EXPECT_EQ(texto("EdtTotalCupom"), "74,70");
}

TEST_F(JanelaEmissor, KeysReachTheirCommandsAndTheFocusComesBack)
{
    struct Caso {
        QKeySequence tecla;
        const char* tipo;
        QString texto;
    };
    const QString indisponivel = "Função ainda não disponível nesta versão do aplicativo.";
    const Caso casos[] = {
        {QKeySequence(Qt::Key_F4), "red", "Não há registro para o fechamento!"},
        {QKeySequence(Qt::Key_F1), "red", "Não há registro para o fechamento!"},
        {QKeySequence(Qt::Key_F11), "warn", "Não há balança configurada no sistema. Verifique1"},
        {QKeySequence(Qt::Key_F7), "error", "Erro de cominucação com a impressora!!!"},
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D), "warn",
         "É necessário abrir o cupom para ativar o desconto no item!"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.texto.toStdString());
        op.clear();
        QTest::keySequence(janela.get(), k.tecla);
        EXPECT_EQ(op.texts(k.tipo), QStringList{k.texto});
        EXPECT_EQ(QApplication::focusWidget(), codigo);
    }
    // The F-key captions run their command when clicked, and keep no focus.
    op.clear();
    janela->findChild<QPushButton*>("LbF9")->click();
    EXPECT_EQ(op.texts("inform"), QStringList{indisponivel});
    EXPECT_EQ(QApplication::focusWidget(), codigo);
    // Ctrl+Alt+M, then F2: blocked.
    QTest::keySequence(janela.get(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    EXPECT_EQ(sistema.PAFECF().sControleECFAtivo, 1);
    op.clear();
    QTest::keyClick(codigo, Qt::Key_F2);
    EXPECT_EQ(op.texts("warn"), QStringList{"Sistema bloqueado. Tenter entrar novamente!"});
}

TEST_F(JanelaEmissor, EscAsksAndAnOpenSaleIsCancelledOnTheWayOut)
{
    vende(arroz);
    const int id = sistema.DmTramix().CdsPedidos.integer("ID");
    op.clear();
    op.confirmations = {false};
    QTest::keyClick(codigo, Qt::Key_Escape);
    EXPECT_EQ(op.texts("confirm"), QStringList{"Deseja realmente sair da Tela de Venda ?"});
    EXPECT_TRUE(janela->isVisible());
    EXPECT_EQ(janela->focusWidget(), codigo);

    op.confirmations = {true, true};
    QTest::keyClick(codigo, Qt::Key_Escape);
    EXPECT_FALSE(janela->isVisible());
    EXPECT_EQ(db::conexaoPadrao().scalar("select cancelado from pedido where id = :p", {{"p", id}}).toString(), "S");
}


// A whole sale by keyboard: F2, three items, F4, cash with change, the CF-e
// from the emulator, its receipt in the terminal's impressos folder, and the
// screen free again.
TEST_F(JanelaEmissor, AWholeSaleByKeyboardEndsWithTheDocumentAndAFreeScreen)
{
    {
        test::RespondeModal cliente([](QWidget* w) {
            w->activateWindow();
            QCoreApplication::processEvents();
            QTest::keyClick(w, Qt::Key_F2);
        });
        QTest::keyClick(codigo, Qt::Key_F2);
        EXPECT_TRUE(cliente.vista);
    }
    // The offscreen platform does not give the window back its activation
    // after a modal one, as a desktop does; the keys need it.
    janela->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(janela.get()));
    EXPECT_EQ(texto("PnInforma"), "Caixa Ocupado!");
    const QString feijao =
        db::conexaoPadrao().scalar("select min(ean13) from produtos where preco_venda = 7.99").toString();
    for (const QString& c : {arroz, feijao, QStringLiteral("2X") + arroz}) {
        QTest::keyClicks(codigo, c);
        QTest::keyClick(codigo, Qt::Key_Return);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->logica().CdsListaProd().empty(); }, 5000));

    EXPECT_EQ(texto("EdtTotalCupom"), "82,69"); // 24,90 + 7,99 + 2 x 24,90
    const int id = sistema.DmTramix().CdsPedidos.integer("ID");

    const QDir impressos(pasta.path() + "/terminal/impressos");
    const int antes = int(impressos.entryList(QDir::Files).size());
    test::RespondeModal pagamento([](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Fechamento do Cupom");
        test::RespondeModal valor([](QWidget* p) {
            auto* edit = p->findChild<QLineEdit*>("Valor");
            edit->selectAll();
            QTest::keyClicks(edit, "100");
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F1);
        EXPECT_TRUE(valor.vista);
    });
    QTest::keyClick(codigo, Qt::Key_F4);
    EXPECT_TRUE(pagamento.vista) << op.allTexts().join('|').toStdString();
    EXPECT_TRUE(op.texts("red").isEmpty()) << op.allTexts().join('|').toStdString();

    auto& c = db::conexaoPadrao();
    EXPECT_EQ(c.scalar("select confirmada from pedido where id = :p", {{"p", id}}).toString(), "S");
    EXPECT_TRUE(c.scalar("select chave_nfe from pedido where id = :p", {{"p", id}}).toString().startsWith("CFe"));
    EXPECT_DOUBLE_EQ(c.scalar("select troco from pedido_formapag where idpedido = :p", {{"p", id}}).toDouble(), 17.31);
    EXPECT_EQ(int(impressos.entryList(QDir::Files).size()), antes + 1);
    EXPECT_EQ(texto("PnInforma"), "Caixa Livre");
    EXPECT_TRUE(janela->findChild<QPlainTextEdit*>("Memo")->toPlainText().isEmpty());
    EXPECT_EQ(janela->focusWidget(), codigo);
    // The change, on the free screen, big, until the next key.
    QCoreApplication::processEvents();
    auto* troco = janela->findChild<QLabel*>("LbTroco");
    EXPECT_TRUE(troco->isVisible());
    EXPECT_EQ(troco->text(), "Valor do troco: R$ 17,31");
    EXPECT_GE(troco->font().pixelSize(), 30);
    QTest::keyClicks(codigo, "7");
    EXPECT_FALSE(troco->isVisible());
    EXPECT_EQ(codigo->text(), "7");
}

// After a modal window (the customer window, a refused supervisor release)
// the sale screen is the active window again and the code entry has the
// keys: what is typed next is not lost.
TEST_F(JanelaEmissor, AfterEveryModalWindowTheKeysGoBackToTheCodeEntry)
{
    // Activation comes back through the window system: waited for, it
    // never comes unless the screen asks for it.
    auto ativa = [&] { return QTest::qWaitFor([&] { return QApplication::activeWindow() == janela.get(); }, 2000); };
    vende(arroz);
    EXPECT_TRUE(ativa());
    ASSERT_EQ(QApplication::focusWidget(), codigo);
    {
        // A cashier, no supervisor: refused.
        test::RespondeModal liberacao([](QWidget* w) {
            QTest::keyClicks(w->findChild<QLineEdit*>("EdtUsuario"), "CAIXA");
            QTest::keyClick(w->findChild<QLineEdit*>("EdtUsuario"), Qt::Key_Return);
            QTest::keyClicks(w->findChild<QLineEdit*>("EdtSenha"), "1111");
            QTest::keyClick(w->findChild<QLineEdit*>("EdtSenha"), Qt::Key_Return);
        });
        QTest::keyClick(codigo, Qt::Key_F6);
        EXPECT_TRUE(liberacao.vista);
    }
    EXPECT_EQ(op.texts("warn"), QStringList{"A liberação deve ser realizada por um administrador ou supervisor!"});
    EXPECT_TRUE(ativa());
    ASSERT_EQ(QApplication::focusWidget(), codigo);
    QTest::keyClicks(QApplication::focusWidget(), "2X");
    EXPECT_EQ(codigo->text(), "2X");
}

// A code scanned while the red notice of the last one is up is not lost: its
// first key closes the notice and every key, the first too, reaches the
// code entry, however the window system addressed them (the notice it was
// typed over, or the code entry once the notice is gone).
TEST_F(JanelaEmissor, ACodeScannedOverTheRedNoticeIsRegistered)
{
    vende(arroz);
    // The cashier scans over the sale screen, once it has the keys again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == janela.get(); }, 2000));
    ui::QtOperator qt;
    setOperador(&qt);
    struct Volta {
        IOperator* op;
        ~Volta() { setOperador(op); }
    } volta{&op};
    int linha = 1;
    for (const bool aoAviso : {true, false}) {
        SCOPED_TRACE(aoAviso ? "keys sent to the notice" : "keys sent where the focus is");
        const QString proxima = QStringLiteral("%1  ").arg(++linha, 3, 10, QLatin1Char('0')) + arroz;
        QString mensagem;
        bool fechou = false;
        test::RespondeModal aviso([&](QWidget* w) {
            auto* notice = qobject_cast<ui::TFrmMensageemProd*>(w);
            ASSERT_NE(notice, nullptr);
            mensagem = notice->mensagem();
            // Right after the notice closes nobody may have the keys yet: the
            // window system then still addresses them to the notice.
            auto alvo = [&]() -> QWidget* {
                QWidget* foco = QApplication::focusWidget();
                return aoAviso || !foco ? w : foco;
            };
            if (!aoAviso) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w; }, 2000));
            }
            for (const QChar c : arroz) {
                QTest::keyClick(alvo(), c.toLatin1());
            }
            QTest::keyClick(alvo(), Qt::Key_Return);
            fechou = !notice->isVisible();
        });
        QTest::keyClicks(codigo, "1234567890128");
        QTest::keyClick(codigo, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return aviso.vista; }, 5000));
        EXPECT_EQ(mensagem, QString::fromUtf8(pos::kMsgProdutoNaoCadastrado));
        EXPECT_TRUE(fechou);
        auto* memo = janela->findChild<QPlainTextEdit*>("Memo");
        EXPECT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText().contains(proxima); }, 5000))
            << memo->toPlainText().toStdString();
        EXPECT_EQ(texto("PnProduto"), "ARROZ BRANCO TIPO 1 5KG");
        EXPECT_TRUE(codigo->text().isEmpty()) << codigo->text().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), codigo);
    }
}

// The window getting the keys back (a box closed, no window manager) is
// not the cashier entering the code entry: what a scanner typed meanwhile
// stays in it.
TEST_F(JanelaEmissor, TheWindowComingBackKeepsWhatWasTypedInTheCodeEntry)
{
    QTest::keyClicks(codigo, "789");
    QFocusEvent volta(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(codigo, &volta);
    EXPECT_EQ(codigo->text(), "789");
}

// A sale left open by an earlier run is told over the sale screen, once it
// shows the sale's lines, not over the main window before it is drawn.
TEST_F(JanelaEmissor, TheResumedSaleIsToldOverItsLines)
{
    vende(arroz);
    const int id = sistema.DmTramix().CdsPedidos.integer("ID");
    janela.reset(); // the program stops with the sale open
    op.clear();
    janela = std::make_unique<ui::TFrmEmiCupom>(sistema);
    QString memo;
    bool sobreAVenda = false;
    sistema.DmTramix().CdsPedidos.close();
    janela->show();
    EXPECT_TRUE(op.texts("inform").isEmpty()); // not while the screen is set up
    ASSERT_TRUE(QTest::qWaitFor([&] { return !op.texts("inform").isEmpty(); }, 5000));
    memo = janela->findChild<QPlainTextEdit*>("Memo")->toPlainText();
    sobreAVenda = janela->isVisible() && QApplication::activeWindow() == janela.get();
    EXPECT_EQ(op.texts("inform"), QStringList{QString::fromUtf8(pos::kMsgVendaRetomada).arg(id)});
    EXPECT_TRUE(memo.startsWith("001  " + arroz)) << memo.toStdString();
    EXPECT_TRUE(sobreAVenda);
}

} // namespace
} // namespace pdv
