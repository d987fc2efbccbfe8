// The Qt answer to the operator interface: message boxes, the question box,
// the prompt, the red notice and the wait windows.

#include "UiTestApp.h"
#include "ui/FrmMensagem.h"
#include "ui/QtOperator.h"

#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <string>

using pdv::WaitSpec;
using pdv::test::RespondeModal;
using pdv::ui::QtOperator;
using pdv::ui::TFrmMensageemProd;
using pdv::ui::TFrmMensagem;

namespace {

// Collects every top-level widget that casts to TFrmMensagem; the shared-wait tests count these to
// prove that a second show reuses one window and that a close leaves none. An empty list means no
// such window exists.
QList<TFrmMensagem*> janelasAguarde()
{
    QList<TFrmMensagem*> achadas;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<TFrmMensagem*>(w)) {
            achadas << m;
        }
    }
    return achadas;
}

// Gathers the box's button captions and sorts them, so comparisons do not depend on the order the
// style lays the buttons out. For example, a Yes/No box yields {"Não", "Sim"} whichever side each
// button sits on.
QStringList textosBotoes(QMessageBox* box)
{
    QStringList textos;
    for (QAbstractButton* b : box->buttons()) {
        textos << b->text();
    }
    textos.sort();
    return textos;
}

} // namespace

// ---------------------------------------------------------------------------
// Message boxes

struct CasoCaixa {
    const char* nome;
    // Member pointer to the QtOperator call under test. Every case calls it with the same text and
    // title, so only the icon can differ between cases.
    void (QtOperator::*chamada)(const QString&, const QString&);
    QMessageBox::Icon icone;
};

class CaixaMensagem : public ::testing::TestWithParam<CasoCaixa> {};

TEST_P(CaixaMensagem, ShowsTextTitleIconAndOneOkButton)
{
    const CasoCaixa caso = GetParam();
    QtOperator op;
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    QString texto, titulo;
    QStringList botoes;
    // The handler runs while the box is modal. It copies what it reads into locals, and the checks
    // run after the call returns. An ASSERT inside the lambda only leaves the lambda.
    RespondeModal resposta([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        icone = box->icon();
        texto = box->text();
        titulo = box->windowTitle();
        botoes = textosBotoes(box);
        // Clicking OK is what ends the modal call; without it, the operator's call would not
        // return.
        box->button(QMessageBox::Ok)->click();
    });
    (op.*caso.chamada)(QStringLiteral("Caixa fechado!"), QStringLiteral("Atenção"));
    // vista is asserted first, because if the handler never ran, the empty locals would only give
    // misleading field failures.
    ASSERT_TRUE(resposta.vista);
    EXPECT_EQ(icone, caso.icone);
    EXPECT_EQ(texto, QStringLiteral("Caixa fechado!"));
    EXPECT_EQ(titulo, QStringLiteral("Atenção"));
    // Exactly one button is expected, captioned "OK".
    EXPECT_EQ(botoes, QStringList{QStringLiteral("OK")});
}

// The name generator turns each case's nome into the test suffix, e.g.
// Tipos/CaixaMensagem.ShowsTextTitleIconAndOneOkButton/warn.
INSTANTIATE_TEST_SUITE_P(Tipos, CaixaMensagem,
                         ::testing::Values(CasoCaixa{"inform", &QtOperator::inform, QMessageBox::Information},
                                           CasoCaixa{"warn", &QtOperator::warn, QMessageBox::Warning},
                                           CasoCaixa{"error", &QtOperator::error, QMessageBox::Critical}),
                         [](const auto& info) { return std::string(info.param.nome); });

// With no title argument, inform must fall back to the application's display name. The isEmpty
// check guards against an unset name matching an empty title.
TEST(CaixaMensagemSemTitulo, UsesTheApplicationName)
{
    QtOperator op;
    QString titulo;
    RespondeModal resposta([&](QWidget* modal) {
        titulo = modal->windowTitle();
        static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    op.inform(QStringLiteral("x"));
    ASSERT_TRUE(resposta.vista);
    EXPECT_EQ(titulo, QGuiApplication::applicationDisplayName());
    EXPECT_FALSE(titulo.isEmpty());
}

// ---------------------------------------------------------------------------
// The Yes/No question

struct CasoConfirma {
    const char* nome;
    // How the case answers the box: a button click or a key press sent through QTest.
    std::function<void(QMessageBox*)> responde;
    // The value confirm must return for that answer.
    bool esperado;
};

class Confirma : public ::testing::TestWithParam<CasoConfirma> {};

// Title, text and buttons are read before responde runs, because the box is gone once the answer
// closes it.
TEST_P(Confirma, AnswersTrueOnlyForSim)
{
    QtOperator op;
    QString titulo, pergunta;
    QStringList botoes;
    RespondeModal resposta([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        titulo = box->windowTitle();
        pergunta = box->text();
        botoes = textosBotoes(box);
        GetParam().responde(box);
    });
    // No title is passed, so confirm is expected to supply "Confirmação" itself.
    const bool sim = op.confirm(QStringLiteral("Deseja fechar o caixa?"));
    ASSERT_TRUE(resposta.vista);
    EXPECT_EQ(sim, GetParam().esperado);
    EXPECT_EQ(titulo, QStringLiteral("Confirmação"));
    EXPECT_EQ(pergunta, QStringLiteral("Deseja fechar o caixa?"));
    EXPECT_EQ(botoes, (QStringList{QStringLiteral("Não"), QStringLiteral("Sim")}));
}

// Four cases: clicking either button; Esc, which must count as No; and Return, which must press
// the default button and so count as Sim. Together they show that Yes is the default in confirm.
INSTANTIATE_TEST_SUITE_P(
    Respostas, Confirma,
    ::testing::Values(
        CasoConfirma{"Sim", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, true},
        CasoConfirma{"Nao", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, false},
        CasoConfirma{"Esc", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
        CasoConfirma{"EnterOnTheDefault", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, true}),
    [](const auto& info) { return std::string(info.param.nome); });

// A question whose Yes loses work: Enter answers No, only Sim answers yes.
TEST(ConfirmaNao, EnterAnswersNo)
{
    // A local case table run in a loop with SCOPED_TRACE. Each iteration builds a fresh QtOperator
    // and handler, so a failure names its case.
    struct Caso {
        const char* nome;
        std::function<void(QMessageBox*)> responde;
        bool esperado;
    };
    // The Return case is the opposite of the Confirma EnterOnTheDefault case: here it must give
    // false, so the two calls differ only in their default button.
    const Caso casos[] = {
        {"Enter", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, false},
        {"Sim", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, true},
        {"Esc", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        QtOperator op;
        QString titulo;
        RespondeModal resposta([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            titulo = box->windowTitle();
            k.responde(box);
        });
        // The second argument becomes the window title, which is checked after the call.
        EXPECT_EQ(op.confirmNao(QStringLiteral("Deseja realmente sair da Tela de Venda ?"), QStringLiteral("Atenção")),
                  k.esperado);
        ASSERT_TRUE(resposta.vista);
        EXPECT_EQ(titulo, QStringLiteral("Atenção"));
    }
}

// Answering No is enough here; only the given title is checked, so confirm's return value is
// ignored.
TEST(ConfirmaTitulo, KeepsAGivenTitle)
{
    QtOperator op;
    QString titulo;
    RespondeModal resposta([&](QWidget* modal) {
        titulo = modal->windowTitle();
        static_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
    });
    op.confirm(QStringLiteral("?"), QStringLiteral("Sangria"));
    EXPECT_EQ(titulo, QStringLiteral("Sangria"));
}

// ---------------------------------------------------------------------------
// Asking for a value

TEST(AskValue, ReturnsTheTypedTextOnOkAndNothingOnCancel)
{
    // Two prompts are shown in sequence, each with its own RespondeModal: the first accepts, the
    // second cancels.
    QtOperator op;
    QString inicial, rotulo;
    RespondeModal ok([&](QWidget* modal) {
        auto* dlg = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dlg, nullptr);
        // The third askValue argument must appear as the initial text. It is read before the
        // handler overwrites it.
        inicial = dlg->textValue();
        rotulo = dlg->labelText();
        dlg->setTextValue(QStringLiteral("12,50"));
        // accept() ends the dialog with the typed text, which askValue returns inside an optional.
        dlg->accept();
    });
    const auto valor = op.askValue(QStringLiteral("Valor do suprimento:"), QStringLiteral("Suprimento"),
                                   QStringLiteral("0,00"));
    ASSERT_TRUE(ok.vista);
    EXPECT_EQ(inicial, QStringLiteral("0,00"));
    EXPECT_EQ(rotulo, QStringLiteral("Valor do suprimento:"));
    ASSERT_TRUE(valor.has_value());
    EXPECT_EQ(*valor, QStringLiteral("12,50"));

    // Text is typed before Esc, so the test proves that cancelling discards it rather than
    // returning what was typed.
    RespondeModal cancela([](QWidget* modal) {
        static_cast<QInputDialog*>(modal)->setTextValue(QStringLiteral("99"));
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    // Without a third argument, askValue still opens the prompt; after Esc the result is an empty
    // optional.
    EXPECT_FALSE(op.askValue(QStringLiteral("Valor:"), QStringLiteral("Sangria")).has_value());
    EXPECT_TRUE(cancela.vista);
}

// The supply and withdrawal amounts are asked here: the keypad's decimal key
// types the comma, as in every amount field of the program.
TEST(AskValue, TheKeypadsDecimalKeyTypesAComma)
{
    QtOperator op;
    RespondeModal resposta([](QWidget* modal) {
        // The handler finds the first QLineEdit in the prompt and types into it as the operator
        // would.
        auto* edit = modal->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // Selecting all first lets the typed keys replace the "0" initial text instead of
        // appending to it.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("12"));
        // Traced: "12", then keypad point gives "12,", then "5" gives "12,5", then the main point
        // gives "12,5.". That is the value expected below.
        QTest::keyClick(edit, Qt::Key_Period, Qt::KeypadModifier);
        QTest::keyClicks(edit, QStringLiteral("5"));
        QTest::keyClick(edit, Qt::Key_Period); // the main keyboard's point stays a point
        QTest::keyClick(edit, Qt::Key_Return);
    });
    const auto valor = op.askValue(QStringLiteral("Valor"), QStringLiteral("Suprimento no ECF"), QStringLiteral("0"));
    ASSERT_TRUE(resposta.vista);
    // value_or turns a cancelled prompt into an empty string, so a cancel fails this comparison
    // instead of throwing.
    EXPECT_EQ(valor.value_or(QString()), QStringLiteral("12,5."));
}

// ---------------------------------------------------------------------------
// The keyboard after a box

// Whatever box a command shows, the field it came from has the keys again
// when the box closes, its window active: nothing typed next is lost.
TEST(FocoAposCaixa, TheFieldTheCommandCameFromGetsTheKeysBack)
{
    QtOperator op;
    // Each entry pairs a name for SCOPED_TRACE with a call that opens one kind of box. All of them
    // capture op by reference.
    const std::pair<const char*, std::function<void()>> caixas[] = {
        {"inform", [&] { op.inform(QStringLiteral("A liberação deve ser realizada por um administrador ou supervisor!")); }},
        {"warn", [&] { op.warn(QStringLiteral("Aviso")); }},
        {"confirmNao", [&] { op.confirmNao(QStringLiteral("Prosseguir?"), QStringLiteral("Atenção")); }},
        {"askValue", [&] { op.askValue(QStringLiteral("Valor"), QStringLiteral("Sangria no ECF")); }},
        {"redNotice", [&] { op.redNotice(QStringLiteral("Produto não cadastrado!")); }},
    };
    for (const auto& [nome, mostra] : caixas) {
        SCOPED_TRACE(nome);
        // Each box gets a fresh window with two line edits, with focus on the second. A restore
        // that fell back to the first child would then be caught.
        QDialog janela;
        auto* primeiro = new QLineEdit(&janela);
        auto* campo = new QLineEdit(&janela);
        auto* layout = new QVBoxLayout(&janela);
        layout->addWidget(primeiro);
        layout->addWidget(campo);
        janela.show();
        QApplication::setActiveWindow(&janela);
        // The focus checks depend on the window system actually reporting the window active, so
        // the test waits for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
        campo->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), campo);
        {
            // The inner scope destroys fecha before the checks, so that handler cannot catch any
            // later modal.
            RespondeModal fecha([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
            mostra();
            EXPECT_TRUE(fecha.vista);
        }
        // Lets pending activation and focus events arrive before checking where focus landed.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &janela);
        ASSERT_EQ(QApplication::focusWidget(), campo);
        // Typing through focusWidget rather than campo proves that keys really reach whichever
        // widget holds the focus.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        EXPECT_EQ(campo->text(), QStringLiteral("7"));
    }
}

// Any dialog of the program (the till windows, the release, the customer
// window) leaves the keys where they were when it closes, once the program's
// operator is in place.
TEST(FocoAposCaixa, AClosedDialogGivesTheKeysBackToTheWindowItWasOpenedOver)
{
    // op is only constructed, never called. The check is that a plain QDialog closed while a
    // QtOperator exists still returns focus to the field.
    QtOperator op;
    QDialog janela;
    auto* campo = new QLineEdit(&janela);
    auto* layout = new QVBoxLayout(&janela);
    layout->addWidget(new QLineEdit(&janela));
    layout->addWidget(campo);
    janela.show();
    QApplication::setActiveWindow(&janela);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    campo->setFocus();
    {
        // The dialog is parented to janela and holds its own QLineEdit, so focus moves into the
        // dialog while it is open.
        QDialog dialogo(&janela);
        dialogo.setLayout(new QVBoxLayout);
        dialogo.layout()->addWidget(new QLineEdit(&dialogo));
        RespondeModal fecha([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
        dialogo.exec();
        EXPECT_TRUE(fecha.vista);
    }
    // Activation returning to janela is polled for up to 2000 ms rather than relying on a single
    // event pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &janela; }, 2000));
    ASSERT_EQ(QApplication::focusWidget(), campo);
    QTest::keyClicks(campo, QStringLiteral("9"));
    EXPECT_EQ(campo->text(), QStringLiteral("9"));
}

// ---------------------------------------------------------------------------
// The red notice

TEST(RedNotice, IsABorderlessRedBarThatEscClosesAndCommandKeysDoNot)
{
    // These values are read inside the handler and checked only after redNotice returns.
    QtOperator op;
    QSize tamanho;
    bool semBorda = false;
    QString texto;
    QColor fundo, fonte;
    bool abertaAposF10 = false;
    RespondeModal resposta([&](QWidget* modal) {
        // The notice must be a TFrmMensageemProd. mensagem() gives the shown text, and the first
        // QLabel child is the painted bar whose palette holds the colours.
        auto* aviso = qobject_cast<TFrmMensageemProd*>(modal);
        ASSERT_NE(aviso, nullptr);
        tamanho = aviso->size();
        semBorda = aviso->windowFlags().testFlag(Qt::FramelessWindowHint);
        texto = aviso->mensagem();
        auto* painel = aviso->findChild<QLabel*>();
        ASSERT_NE(painel, nullptr);
        fundo = painel->palette().color(QPalette::Window);
        fonte = painel->palette().color(QPalette::WindowText);
        // A command key is not typing: the notice stays; Esc closes it.
        QTest::keyClick(aviso, Qt::Key_F10);
        // Visibility right after F10 is recorded before Esc, so the check shows that the key left
        // the notice open.
        abertaAposF10 = aviso->isVisible();
        QTest::keyClick(aviso, Qt::Key_Escape);
    });
    op.redNotice(QStringLiteral("É necessário a realização de sangria no caixa!"));
    // The expected size is 852 wide, clamped to the primary screen's available width, by a fixed
    // 60 high. On a screen with 800 available pixels, the expected size would be 800 by 60.
    ASSERT_TRUE(resposta.vista);
    // The full width of the sale screen, or of a smaller screen.
    EXPECT_EQ(tamanho, QSize(std::min(852, QGuiApplication::primaryScreen()->availableGeometry().width()), 60));
    EXPECT_TRUE(semBorda);
    EXPECT_EQ(texto, QStringLiteral("É necessário a realização de sangria no caixa!"));
    EXPECT_EQ(fundo, QColor(Qt::red));
    EXPECT_EQ(fonte, QColor(Qt::white));
    EXPECT_TRUE(abertaAposF10);
    // No modal widget remains once redNotice returns, so Esc closed the notice fully.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ---------------------------------------------------------------------------
// Wait windows built at run time

struct CasoAguarde {
    // The height and width requested in the WaitSpec, and the size the window must end up with.
    int altura, largura;
    QSize esperado;
};

class OpenWait : public ::testing::TestWithParam<CasoAguarde> {};

TEST_P(OpenWait, BuildsABorderlessBoxOfTheGivenSizeUntilClosed)
{
    QtOperator op;
    WaitSpec aguarde;
    aguarde.text = QStringLiteral("Aguarde... enquanto o sistema é inicializado!");
    // Colours are given as 0xRRGGBB integers: 0xC0C0C0 must come back as QColor(0xC0, 0xC0, 0xC0)
    // in the label palette, and 0x000000 as black.
    aguarde.corPainel = 0xC0C0C0;
    aguarde.corFonte = 0x000000;
    aguarde.altura = GetParam().altura;
    aguarde.largura = GetParam().largura;

    // openWait returns an int handle without running a modal loop, so the test continues while the
    // window is open. waitWindow maps the handle to the live window.
    const int h = op.openWait(aguarde);
    // A QPointer tracks the window, so its deletion by closeWait shows up as isNull.
    QPointer<QWidget> janela = op.waitWindow(h);
    ASSERT_NE(janela, nullptr);
    EXPECT_TRUE(janela->isVisible());
    EXPECT_TRUE(janela->isWindow());
    EXPECT_TRUE(janela->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(janela->size(), GetParam().esperado);

    // Children are found by objectName: "display" for the text label and "borda" for the frame.
    auto* display = janela->findChild<QLabel*>(QStringLiteral("display"));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->text(), aguarde.text);
    EXPECT_TRUE(display->font().bold());
    EXPECT_EQ(display->font().pointSize(), 14);
    // Alignment is masked to the horizontal-centre bit, so vertical alignment flags do not affect
    // the check.
    EXPECT_EQ(display->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(display->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(display->palette().color(QPalette::WindowText), QColor(Qt::black));
    auto* borda = janela->findChild<QFrame*>(QStringLiteral("borda"));
    ASSERT_NE(borda, nullptr);
    EXPECT_EQ(borda->frameShape(), QFrame::Box);

    // closeWait must delete the window, not just hide it, and forget the handle, after which
    // waitWindow returns nullptr.
    op.closeWait(h);
    EXPECT_TRUE(janela.isNull());
    EXPECT_EQ(op.waitWindow(h), nullptr);
}

// A zero height and width must give a default 350 by 35 window; other sizes are used as given.
// QSize takes width first, so altura 150 and largura 550 give QSize(550, 150).
INSTANTIATE_TEST_SUITE_P(Tamanhos, OpenWait,
                         ::testing::Values(CasoAguarde{0, 0, QSize(350, 35)},
                                           CasoAguarde{150, 550, QSize(550, 150)},
                                           CasoAguarde{100, 550, QSize(550, 100)}),
                         [](const auto& info) {
                             // Test names join the inputs, e.g. altura150largura550.
                             return "altura" + std::to_string(info.param.altura) + "largura"
                                    + std::to_string(info.param.largura);
                         });

TEST(OpenWaitHandles, CloseOnlyTheirOwnWindow)
{
    QtOperator op;
    // Each WaitSpec is built from the text alone, with the other fields left at their defaults.
    const int a = op.openWait(WaitSpec{QStringLiteral("A")});
    const int b = op.openWait(WaitSpec{QStringLiteral("B")});
    // Handles must differ so that each closeWait targets exactly one window.
    ASSERT_NE(a, b);
    QPointer<QWidget> ja = op.waitWindow(a);
    QPointer<QWidget> jb = op.waitWindow(b);

    op.closeWait(a);
    EXPECT_TRUE(ja.isNull());
    ASSERT_FALSE(jb.isNull());
    EXPECT_TRUE(jb->isVisible());

    // closeWait on a handle already closed, or never issued like 12345, must leave the other
    // window alive.
    op.closeWait(a); // closing twice, or an unknown handle, does nothing
    op.closeWait(12345);
    EXPECT_FALSE(jb.isNull());

    op.closeWait(b);
    EXPECT_TRUE(jb.isNull());
}

TEST(OpenWaitHandles, DestroyingTheOperatorFreesWindowsLeftOpen)
{
    // The QPointer outlives op, so the window's deletion by the operator's destructor can be
    // observed.
    QPointer<QWidget> janela;
    {
        QtOperator op;
        janela = op.waitWindow(op.openWait(WaitSpec{QStringLiteral("A")}));
        ASSERT_FALSE(janela.isNull());
    }
    EXPECT_TRUE(janela.isNull());
}

// ---------------------------------------------------------------------------
// The shared "Aguarde..." window

class SharedWait : public ::testing::Test {
protected:
    // Closes the shared window through the static fechaMensAguarde and pops every override cursor.
    // A failing test then leaves no window or wait cursor behind for the next one.
    void TearDown() override
    {
        TFrmMensagem::fechaMensAguarde();
        while (QGuiApplication::overrideCursor()) {
            QGuiApplication::restoreOverrideCursor();
        }
    }
    // Each test gets a fresh operator as a fixture member.
    QtOperator op;
};

TEST_F(SharedWait, ASecondCallOnlyChangesTheTextAndOneCloseLeavesNoWindow)
{
    // The test starts with no override cursor, so the cursor state after the close can be compared
    // against that.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    op.showSharedWait(QStringLiteral("Aguarde... lendo bicos"));
    // The second call must reuse the existing window and replace its text rather than open
    // another.
    op.showSharedWait(QStringLiteral("Aguarde... gravando abastecimento"));

    const auto janelas = janelasAguarde();
    ASSERT_EQ(janelas.size(), 1);
    TFrmMensagem* janela = janelas.first();
    EXPECT_TRUE(op.sharedWaitShown());
    EXPECT_TRUE(janela->isVisible());
    EXPECT_EQ(janela->texto(), QStringLiteral("Aguarde... gravando abastecimento"));
    // The shared window has a fixed 488 by 55 size, stays on top, is frameless, and has an F3F3F3
    // background. Its label named Image1 is 51 pixels wide.
    EXPECT_EQ(janela->size(), QSize(488, 55));
    EXPECT_TRUE(janela->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(janela->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(janela->palette().color(QPalette::Window), QColor(0xF3, 0xF3, 0xF3));
    auto* imagem = janela->findChild<QLabel*>(QStringLiteral("Image1"));
    ASSERT_NE(imagem, nullptr);
    EXPECT_EQ(imagem->width(), 51);
    // Showing the window pushes a WaitCursor override; after the close, none may remain even
    // though two shows happened.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    op.closeSharedWait();
    EXPECT_TRUE(janelasAguarde().isEmpty());
    EXPECT_FALSE(op.sharedWaitShown());
    // Two calls pushed the wait cursor once: one close takes it away.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(SharedWait, CloseWithoutAWindowDoesNothing)
{
    // A cursor pushed by someone else; closeSharedWait with no window open must leave it as the
    // top override.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    op.closeSharedWait();
    EXPECT_FALSE(op.sharedWaitShown());
    EXPECT_TRUE(janelasAguarde().isEmpty());
    // Somebody else's cursor is left in place.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
}

// ---------------------------------------------------------------------------
// Boxes over wait windows

// Every window the operator must answer, opened while a wait window shows:
// it is the active window, on its own parent, and no wait window covers it;
// the wait window comes back when it closes.
TEST(BoxesOverWaitWindows, NoWaitWindowCoversAWindowThatNeedsAnAnswer)
{
    // Each entry opens one kind of window that the operator must answer.
    struct Janela {
        const char* nome;
        std::function<void(QtOperator&)> abre;
    };
    const Janela janelas[] = {
        {"error", [](QtOperator& op) { op.error(QStringLiteral("Erro: arquivo da tabela NCM inválido")); }},
        {"warn", [](QtOperator& op) { op.warn(QStringLiteral("Atenção")); }},
        {"inform", [](QtOperator& op) { op.inform(QStringLiteral("Aviso")); }},
        {"confirm", [](QtOperator& op) { op.confirm(QStringLiteral("Continuar?")); }},
        {"askValue", [](QtOperator& op) { op.askValue(QStringLiteral("Valor:"), QStringLiteral("Sangria")); }},
        {"chooseFile",
         [](QtOperator& op) {
             op.chooseFile(QStringLiteral("Abrir tabela IBPTax"), QStringLiteral("Tabela IBPTax|*.csv"), QString(),
                           QStringLiteral("csv"));
         }},
        {"redNotice", [](QtOperator& op) { op.redNotice(QStringLiteral("Caixa fechado!")); }},
    };
    // Each entry shows a wait window and returns it, paired with the matching close.
    struct Espera {
        const char* nome;
        std::function<QWidget*(QtOperator&)> mostra;
        std::function<void(QtOperator&)> fecha;
    };
    // handle is captured by reference in both the show and the close of the run-time entry, so the
    // close receives the handle the show produced.
    int handle = 0;
    const Espera esperas[] = {
        {"shared, stay-on-top",
         [](QtOperator& op) -> QWidget* {
             op.showSharedWait(QStringLiteral("Aguarde... Importando registro da tabela NCM!"));
             // The shared window is reached through the static instancia(), which must be nullptr
             // once closeSharedWait has run.
             return TFrmMensagem::instancia();
         },
         [](QtOperator& op) { op.closeSharedWait(); }},
        {"built at run time",
         [&handle](QtOperator& op) {
             handle = op.openWait(WaitSpec{QStringLiteral("Aguarde... enquanto o sistema é inicializado!")});
             return op.waitWindow(handle);
         },
         [&handle](QtOperator& op) { op.closeWait(handle); }},
    };
    // A plain main window is made active first, so every box opens over an active window.
    QWidget principal;
    principal.show();
    QApplication::setActiveWindow(&principal);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&principal));

    // Each of the two wait kinds is crossed with each of the seven windows, giving fourteen runs,
    // each with its own QtOperator.
    for (const Espera& e : esperas) {
        for (const Janela& j : janelas) {
            SCOPED_TRACE(std::string(e.nome) + " / " + j.nome);
            QtOperator op;
            // A QPointer, so the fecha call deleting the window can be seen as isNull.
            QPointer<QWidget> espera = e.mostra(op);
            ASSERT_FALSE(espera.isNull());
            ASSERT_TRUE(espera->isVisible());
            // It never takes the focus from the window below (the offscreen
            // platform activates every window it shows, so only the request
            // can be checked here).
            EXPECT_TRUE(espera->testAttribute(Qt::WA_ShowWithoutActivating));
            EXPECT_TRUE(espera->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

            bool esperaVisivel = true, ativa = false;
            QWidget* pai = nullptr;
            RespondeModal resposta([&](QWidget* modal) {
                // Active means both that activation arrived within 1000 ms and that activeWindow
                // is the modal itself.
                ativa = QTest::qWaitForWindowActive(modal, 1000) && QApplication::activeWindow() == modal;
                // Records whether the wait window is visible while the box is open; the expected
                // value is false.
                esperaVisivel = espera->isVisible();
                pai = modal->parentWidget();
                // Asked to change its text meanwhile, it stays out of the way.
                if (std::string(e.nome).starts_with("shared")) {
                    // Only for the shared kind, the text is changed while the box is open. The OR
                    // keeps a reappearing window counted as visible, so the check below fails if
                    // it does.
                    op.showSharedWait(QStringLiteral("Aguarde... outra etapa"));
                    esperaVisivel = esperaVisivel || espera->isVisible();
                }
                // QDialog-based windows are rejected; any other modal widget is closed.
                if (auto* dialogo = qobject_cast<QDialog*>(modal)) {
                    dialogo->reject();
                } else {
                    modal->close();
                }
            });
            j.abre(op);
            ASSERT_TRUE(resposta.vista);
            EXPECT_TRUE(ativa);
            EXPECT_FALSE(esperaVisivel);
            // The box must not be parented to the wait window.
            EXPECT_NE(pai, espera.data());
            ASSERT_FALSE(espera.isNull());
            // Once the box closes, the same wait window must be shown again.
            EXPECT_TRUE(espera->isVisible()); // back for the rest of the step
            e.fecha(op);
            // The close call must delete the wait window, not merely hide it.
            EXPECT_TRUE(espera.isNull());
        }
    }
    // Override cursors pushed by the shared waits across the loop are popped so that later tests
    // start clean.
    while (QGuiApplication::overrideCursor()) {
        QGuiApplication::restoreOverrideCursor();
    }
}

// A modal window that was already open when the wait window appeared (the
// sale screen starting up) leaves it shown; a box opened over both still
// puts it aside.
TEST(BoxesOverWaitWindows, AModalWindowOpenedBeforeTheWaitDoesNotHideIt)
{
    // tela is run with exec, so the handler sees it as the modal and plays the whole scenario
    // inside its loop.
    QtOperator op;
    QDialog tela;
    tela.setWindowTitle(QStringLiteral("Tela de vendas"));
    bool visivelSobreATela = false, escondidaPelaCaixa = false, devolvida = false;
    RespondeModal resposta([&](QWidget* modal) {
        ASSERT_EQ(modal, &tela);
        // The shared wait is shown while tela is already modal, and it must stay visible over it.
        op.showSharedWait(QStringLiteral("Aguarde... inicializa a tela de emissão de cupom fiscal!"));
        QPointer<QWidget> espera = TFrmMensagem::instancia();
        ASSERT_FALSE(espera.isNull());
        visivelSobreATela = espera->isVisible();
        // A nested handler answers the warn box opened inside the first handler, recording whether
        // the wait window was hidden meanwhile.
        RespondeModal caixa([&](QWidget* box) {
            escondidaPelaCaixa = !espera->isVisible();
            static_cast<QDialog*>(box)->reject();
        });
        op.warn(QStringLiteral("SAT não respondeu"));
        EXPECT_TRUE(caixa.vista);
        // After the box closes, the wait window must be shown again.
        devolvida = espera->isVisible();
        op.closeSharedWait();
        // Closing the shared wait and then rejecting tela ends the exec call.
        tela.reject();
    });
    tela.exec();
    ASSERT_TRUE(resposta.vista);
    EXPECT_TRUE(visivelSobreATela);
    EXPECT_TRUE(escondidaPelaCaixa);
    EXPECT_TRUE(devolvida);
    // After closeSharedWait, no shared instance remains.
    EXPECT_EQ(TFrmMensagem::instancia(), nullptr);
    while (QGuiApplication::overrideCursor()) {
        QGuiApplication::restoreOverrideCursor();
    }
}
