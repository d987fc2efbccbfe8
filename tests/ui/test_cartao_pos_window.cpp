// "Informar Dados Cartão POS" on the offscreen platform, by keyboard only:
// OK without a brand warns and stays; a brand, a number and Enter give the
// data; Esc gives none.

#include "UiTestApp.h"

#include "ScriptedOperator.h"
#include "common/Operator.h"
#include "ui/FrmCartaoPos.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest/QTest>

namespace pdv {
namespace {

const QList<QPair<int, QString>> kBandeiras{{2, "MASTERCARD"}, {1, "VISA"}};

class JanelaCartaoPos : public ::testing::Test {
protected:
    void SetUp() override { setOperador(&op); }
    void TearDown() override { setOperador(nullptr); }
    test::ScriptedOperator op;
};

TEST_F(JanelaCartaoPos, TypedDataComeBackOnEnterAndAMissingBrandIsAskedFor)
{
    std::optional<DadosCartaoPos> dados;
    test::RespondeModal resposta([&](QWidget* janela) {
        EXPECT_EQ(janela->windowTitle(), "Informar Dados Cartão POS");
        auto* transacao = janela->findChild<QLineEdit*>("EdtTransacao");
        QTest::keyClicks(transacao, "445566");
        QTest::keyClick(transacao, Qt::Key_Return); // no brand yet
        EXPECT_TRUE(janela->isVisible());
        EXPECT_EQ(op.texts("warn"), QStringList{"É necessário informar a bandeira e o Número da transação!"});
        auto* bandeira = janela->findChild<QComboBox*>("CbBandeira");
        EXPECT_EQ(janela->focusWidget(), bandeira); // back to what is missing
        QTest::keyClick(bandeira, Qt::Key_Down);          // MASTERCARD
        QTest::keyClick(janela->findChild<QRadioButton*>("RbDebito"), Qt::Key_Space);
        QTest::keyClick(transacao, Qt::Key_Return);
    });
    dados = ui::TFrmCartaoPos::pede(kBandeiras);
    ASSERT_TRUE(resposta.vista);
    ASSERT_TRUE(dados.has_value());
    EXPECT_EQ(dados->bandeira, 2);
    EXPECT_EQ(dados->transacao, "445566");
    EXPECT_FALSE(dados->credito);
}

TEST_F(JanelaCartaoPos, EscGivesNoData)
{
    test::RespondeModal resposta([](QWidget* janela) { QTest::keyClick(janela, Qt::Key_Escape); });
    EXPECT_FALSE(ui::TFrmCartaoPos::pede(kBandeiras).has_value());
    EXPECT_TRUE(resposta.vista);
}

} // namespace
} // namespace pdv
