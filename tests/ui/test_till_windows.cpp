// The counting window of the till closing, driven by the keyboard: the
// focus, Enter as Tab, the decimal comma, a refused amount and the fiscal
// menu shortcut.

#include "ScriptedOperator.h"
#include "UiTestApp.h"
#include "ui/FrmCaixa.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace pdv;

namespace {

bool mostra(QWidget* janela)
{
    janela->show();
    QApplication::setActiveWindow(janela);
    return QTest::qWaitForWindowActive(janela);
}

TEST(FrmFechaCaixa, TypedAmountsReachTheLogicFromTheKeyboard)
{
    test::ScriptedOperator op;
    till::TFechaCaixa logica;
    int menus = 0;
    ui::TFrmFechaCaixa frm(logica, [&] { ++menus; });
    ASSERT_TRUE(mostra(&frm));
    EXPECT_EQ(frm.windowTitle(), "Fechamento de Caixa");
    // The cash amount has the focus with its text selected: typing replaces it.
    ASSERT_EQ(QApplication::focusWidget(), frm.campo(0));
    EXPECT_EQ(frm.campo(0)->selectedText(), "0,00");

    QTest::keyClicks(frm.campo(0), "120.5"); // the keypad point becomes a comma
    EXPECT_EQ(frm.campo(0)->text(), "120,5");
    QTest::keyClick(frm.campo(0), Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), frm.campo(1));
    frm.campo(1)->selectAll();
    QTest::keyClicks(frm.campo(1), "abc");

    QTest::keyClick(&frm, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(menus, 1);

    auto* confirmar = frm.findChild<QPushButton*>("BtnConfirmar");
    ASSERT_NE(confirmar, nullptr);
    QTest::mouseClick(confirmar, Qt::LeftButton);
    EXPECT_TRUE(frm.isVisible());
    EXPECT_EQ(op.texts("warn"), QStringList{"O Valor informado é inválido!"});
    EXPECT_EQ(QApplication::focusWidget(), frm.campo(1));

    QTest::keyClicks(frm.campo(1), "30");
    QTest::mouseClick(confirmar, Qt::LeftButton);
    EXPECT_FALSE(frm.isVisible());
    EXPECT_EQ(frm.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(logica.sDinheiro, 120.5);
    EXPECT_DOUBLE_EQ(logica.sCartao, 30.0);
    EXPECT_DOUBLE_EQ(logica.sCheque, 0.0);
}

TEST(FrmFechaCaixa, EscapeReturnsZeros)
{
    test::ScriptedOperator op;
    till::TFechaCaixa logica;
    logica.sDinheiro = 5; // left from an earlier answer
    ui::TFrmFechaCaixa frm(logica, {});
    ASSERT_TRUE(mostra(&frm));
    QTest::keyClicks(frm.campo(0), "99");
    QTest::keyClick(&frm, Qt::Key_Escape);
    EXPECT_FALSE(frm.isVisible());
    EXPECT_DOUBLE_EQ(logica.sDinheiro, 0.0);
}

} // namespace
