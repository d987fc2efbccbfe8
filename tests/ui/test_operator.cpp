// The Qt answer to the operator interface: message boxes, the question box,
// the prompt, the red notice and the wait windows.

#include "UiTestApp.h"
#include "ui/FrmMensagem.h"
#include "ui/QtOperator.h"

#include <QFrame>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QtTest/QTest>

using pdv::WaitSpec;
using pdv::test::RespondeModal;
using pdv::ui::QtOperator;
using pdv::ui::TFrmMensageemProd;
using pdv::ui::TFrmMensagem;

namespace {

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
    RespondeModal resposta([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        icone = box->icon();
        texto = box->text();
        titulo = box->windowTitle();
        botoes = textosBotoes(box);
        box->button(QMessageBox::Ok)->click();
    });
    (op.*caso.chamada)(QStringLiteral("Caixa fechado!"), QStringLiteral("Atenção"));
    ASSERT_TRUE(resposta.vista);
    EXPECT_EQ(icone, caso.icone);
    EXPECT_EQ(texto, QStringLiteral("Caixa fechado!"));
    EXPECT_EQ(titulo, QStringLiteral("Atenção"));
    EXPECT_EQ(botoes, QStringList{QStringLiteral("OK")});
}

INSTANTIATE_TEST_SUITE_P(Tipos, CaixaMensagem,
                         ::testing::Values(CasoCaixa{"inform", &QtOperator::inform, QMessageBox::Information},
                                           CasoCaixa{"warn", &QtOperator::warn, QMessageBox::Warning},
                                           CasoCaixa{"error", &QtOperator::error, QMessageBox::Critical}),
                         [](const auto& info) { return std::string(info.param.nome); });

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
    std::function<void(QMessageBox*)> responde;
    bool esperado;
};

class Confirma : public ::testing::TestWithParam<CasoConfirma> {};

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
    const bool sim = op.confirm(QStringLiteral("Deseja fechar o caixa?"));
    ASSERT_TRUE(resposta.vista);
    EXPECT_EQ(sim, GetParam().esperado);
    EXPECT_EQ(titulo, QStringLiteral("Confirmação"));
    EXPECT_EQ(pergunta, QStringLiteral("Deseja fechar o caixa?"));
    EXPECT_EQ(botoes, (QStringList{QStringLiteral("Não"), QStringLiteral("Sim")}));
}

INSTANTIATE_TEST_SUITE_P(
    Respostas, Confirma,
    ::testing::Values(
        CasoConfirma{"Sim", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, true},
        CasoConfirma{"Nao", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, false},
        CasoConfirma{"Esc", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
        CasoConfirma{"EnterOnTheDefault", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, true}),
    [](const auto& info) { return std::string(info.param.nome); });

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
    QtOperator op;
    QString inicial, rotulo;
    RespondeModal ok([&](QWidget* modal) {
        auto* dlg = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dlg, nullptr);
        inicial = dlg->textValue();
        rotulo = dlg->labelText();
        dlg->setTextValue(QStringLiteral("12,50"));
        dlg->accept();
    });
    const auto valor = op.askValue(QStringLiteral("Valor do suprimento:"), QStringLiteral("Suprimento"),
                                   QStringLiteral("0,00"));
    ASSERT_TRUE(ok.vista);
    EXPECT_EQ(inicial, QStringLiteral("0,00"));
    EXPECT_EQ(rotulo, QStringLiteral("Valor do suprimento:"));
    ASSERT_TRUE(valor.has_value());
    EXPECT_EQ(*valor, QStringLiteral("12,50"));

    RespondeModal cancela([](QWidget* modal) {
        static_cast<QInputDialog*>(modal)->setTextValue(QStringLiteral("99"));
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    EXPECT_FALSE(op.askValue(QStringLiteral("Valor:"), QStringLiteral("Sangria")).has_value());
    EXPECT_TRUE(cancela.vista);
}

// ---------------------------------------------------------------------------
// The red notice

TEST(RedNotice, IsABorderlessRedBarThatOnlyEscCloses)
{
    QtOperator op;
    QSize tamanho;
    bool semBorda = false;
    QString texto;
    QColor fundo, fonte;
    bool abertaAposEnter = false;
    RespondeModal resposta([&](QWidget* modal) {
        auto* aviso = qobject_cast<TFrmMensageemProd*>(modal);
        ASSERT_NE(aviso, nullptr);
        tamanho = aviso->size();
        semBorda = aviso->windowFlags().testFlag(Qt::FramelessWindowHint);
        texto = aviso->mensagem();
        auto* painel = aviso->findChild<QLabel*>();
        ASSERT_NE(painel, nullptr);
        fundo = painel->palette().color(QPalette::Window);
        fonte = painel->palette().color(QPalette::WindowText);
        QTest::keyClick(aviso, Qt::Key_Return);
        abertaAposEnter = aviso->isVisible();
        QTest::keyClick(aviso, Qt::Key_Escape);
    });
    op.redNotice(QStringLiteral("É necessário a realização de sangria no caixa!"));
    ASSERT_TRUE(resposta.vista);
    EXPECT_EQ(tamanho, QSize(852, 60));
    EXPECT_TRUE(semBorda);
    EXPECT_EQ(texto, QStringLiteral("É necessário a realização de sangria no caixa!"));
    EXPECT_EQ(fundo, QColor(Qt::red));
    EXPECT_EQ(fonte, QColor(Qt::white));
    EXPECT_TRUE(abertaAposEnter);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ---------------------------------------------------------------------------
// Wait windows built at run time

struct CasoAguarde {
    int altura, largura;
    QSize esperado;
};

class OpenWait : public ::testing::TestWithParam<CasoAguarde> {};

TEST_P(OpenWait, BuildsABorderlessBoxOfTheGivenSizeUntilClosed)
{
    QtOperator op;
    WaitSpec aguarde;
    aguarde.text = QStringLiteral("Aguarde... enquanto o sistema é inicializado!");
    aguarde.corPainel = 0xC0C0C0;
    aguarde.corFonte = 0x000000;
    aguarde.altura = GetParam().altura;
    aguarde.largura = GetParam().largura;

    const int h = op.openWait(aguarde);
    QPointer<QWidget> janela = op.waitWindow(h);
    ASSERT_NE(janela, nullptr);
    EXPECT_TRUE(janela->isVisible());
    EXPECT_TRUE(janela->isWindow());
    EXPECT_TRUE(janela->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(janela->size(), GetParam().esperado);

    auto* display = janela->findChild<QLabel*>(QStringLiteral("display"));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->text(), aguarde.text);
    EXPECT_TRUE(display->font().bold());
    EXPECT_EQ(display->font().pointSize(), 14);
    EXPECT_EQ(display->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(display->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(display->palette().color(QPalette::WindowText), QColor(Qt::black));
    auto* borda = janela->findChild<QFrame*>(QStringLiteral("borda"));
    ASSERT_NE(borda, nullptr);
    EXPECT_EQ(borda->frameShape(), QFrame::Box);

    op.closeWait(h);
    EXPECT_TRUE(janela.isNull());
    EXPECT_EQ(op.waitWindow(h), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Tamanhos, OpenWait,
                         ::testing::Values(CasoAguarde{0, 0, QSize(350, 35)},
                                           CasoAguarde{150, 550, QSize(550, 150)},
                                           CasoAguarde{100, 550, QSize(550, 100)}),
                         [](const auto& info) {
                             return "altura" + std::to_string(info.param.altura) + "largura"
                                    + std::to_string(info.param.largura);
                         });

TEST(OpenWaitHandles, CloseOnlyTheirOwnWindow)
{
    QtOperator op;
    const int a = op.openWait(WaitSpec{QStringLiteral("A")});
    const int b = op.openWait(WaitSpec{QStringLiteral("B")});
    ASSERT_NE(a, b);
    QPointer<QWidget> ja = op.waitWindow(a);
    QPointer<QWidget> jb = op.waitWindow(b);

    op.closeWait(a);
    EXPECT_TRUE(ja.isNull());
    ASSERT_FALSE(jb.isNull());
    EXPECT_TRUE(jb->isVisible());

    op.closeWait(a); // closing twice, or an unknown handle, does nothing
    op.closeWait(12345);
    EXPECT_FALSE(jb.isNull());

    op.closeWait(b);
    EXPECT_TRUE(jb.isNull());
}

TEST(OpenWaitHandles, DestroyingTheOperatorFreesWindowsLeftOpen)
{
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
    void TearDown() override
    {
        TFrmMensagem::fechaMensAguarde();
        while (QGuiApplication::overrideCursor()) {
            QGuiApplication::restoreOverrideCursor();
        }
    }
    QtOperator op;
};

TEST_F(SharedWait, ASecondCallOnlyChangesTheTextAndOneCloseLeavesNoWindow)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    op.showSharedWait(QStringLiteral("Aguarde... lendo bicos"));
    op.showSharedWait(QStringLiteral("Aguarde... gravando abastecimento"));

    const auto janelas = janelasAguarde();
    ASSERT_EQ(janelas.size(), 1);
    TFrmMensagem* janela = janelas.first();
    EXPECT_TRUE(op.sharedWaitShown());
    EXPECT_TRUE(janela->isVisible());
    EXPECT_EQ(janela->texto(), QStringLiteral("Aguarde... gravando abastecimento"));
    EXPECT_EQ(janela->size(), QSize(488, 55));
    EXPECT_TRUE(janela->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(janela->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(janela->palette().color(QPalette::Window), QColor(0xF3, 0xF3, 0xF3));
    auto* imagem = janela->findChild<QLabel*>(QStringLiteral("Image1"));
    ASSERT_NE(imagem, nullptr);
    EXPECT_EQ(imagem->width(), 51);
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
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    op.closeSharedWait();
    EXPECT_FALSE(op.sharedWaitShown());
    EXPECT_TRUE(janelasAguarde().isEmpty());
    // Somebody else's cursor is left in place.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
}
