// The counting window of the till closing, driven by the keyboard: the
// focus, Enter as Tab, the keypad's decimal comma, refused amounts and the
// fiscal menu shortcut.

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

    QTest::keyClicks(frm.campo(0), "120");
    QTest::keyClick(frm.campo(0), Qt::Key_Period, Qt::KeypadModifier); // the keypad's decimal key
    QTest::keyClicks(frm.campo(0), "5");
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
    EXPECT_EQ(logica.sDinheiro, Money::fromUnits(1205000));
    EXPECT_EQ(logica.sCartao, Money::fromUnits(300000));
    EXPECT_EQ(logica.sCheque, Money());
}

TEST(FrmFechaCaixa, APointFromTheMainKeyboardIsReadNotTurnedIntoAComma)
{
    test::ScriptedOperator op;
    till::TFechaCaixa logica;
    ui::TFrmFechaCaixa frm(logica, {});
    ASSERT_TRUE(mostra(&frm));
    auto* confirmar = frm.findChild<QPushButton*>("BtnConfirmar");
    ASSERT_NE(confirmar, nullptr);

    // "1.500" could be 1,50 or 1500: it reaches the logic as typed and is
    // refused, instead of being stored as 1,50.
    QTest::keyClicks(frm.campo(0), "1.500");
    EXPECT_EQ(frm.campo(0)->text(), "1.500");
    QTest::mouseClick(confirmar, Qt::LeftButton);
    EXPECT_TRUE(frm.isVisible());
    EXPECT_EQ(op.texts("warn"), QStringList{"O Valor informado é inválido!"});
    EXPECT_EQ(QApplication::focusWidget(), frm.campo(0));
    EXPECT_EQ(frm.campo(0)->selectedText(), "1.500");

    // A double-pressed point is refused too, not read as a hundred times more.
    op.clear();
    QTest::keyClicks(frm.campo(0), "10..50");
    QTest::mouseClick(confirmar, Qt::LeftButton);
    EXPECT_EQ(op.texts("warn"), QStringList{"O Valor informado é inválido!"});

    // Typed with the thousands point and the keypad's decimal key, it is read.
    QTest::keyClicks(frm.campo(0), "1.500");
    QTest::keyClick(frm.campo(0), Qt::Key_Period, Qt::KeypadModifier);
    QTest::keyClicks(frm.campo(0), "25");
    EXPECT_EQ(frm.campo(0)->text(), "1.500,25");
    QTest::mouseClick(confirmar, Qt::LeftButton);
    EXPECT_FALSE(frm.isVisible());
    EXPECT_EQ(logica.sDinheiro, Money::fromUnits(15002500));
}

TEST(FrmFechaCaixa, EscapeReturnsZeros)
{
    test::ScriptedOperator op;
    till::TFechaCaixa logica;
    logica.sDinheiro = Money::fromUnits(50000); // left from an earlier answer
    ui::TFrmFechaCaixa frm(logica, {});
    ASSERT_TRUE(mostra(&frm));
    QTest::keyClicks(frm.campo(0), "99");
    QTest::keyClick(&frm, Qt::Key_Escape);
    EXPECT_FALSE(frm.isVisible());
    EXPECT_EQ(logica.sDinheiro, Money());
}

} // namespace
