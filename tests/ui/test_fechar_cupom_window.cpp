// "Fechamento do Cupom" on the offscreen platform, by keyboard only, on a
// real sale: F1 with the value prompt, the automatic confirmation with
// change, the discount read on leaving its field, F10 and F11.

#include "UiTestApp.h"

#include "LojaTeste.h"
#include "common/Rotinas.h"
#include "pos/FecharCupom.h"
#include "sales/DmTramix.h"
#include "ui/FrmFecharCupom.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>

namespace pdv {
namespace {

// Builds a real sale: a cash payment form with id 1, and an order for client 7 with one item at
// 100 × 1 = 100. The order is reloaded so the window opens with 100,00 remaining.
class JanelaFecharCupom : public test::LojaTeste {
protected:
    void SetUp() override
    {
        LojaTeste::SetUp();
        insereEmpresa();
        dm.DataModuleCreate(banco.conn());
        // Two decimals, matching the "100,00" style texts the tests expect.
        dm.PAFECF->gDecimais = 2;
        c().execute("insert into forma_pagto (id, descricao, tipo_documento, ativo, forma_pagto) values "
                    "(1, 'DINHEIRO', 0, 'T', 'A VISTA')");
        // Opens the order dataset with no order so that append can add a new one; its generated ID
        // becomes venda.
        dm.Dados_Pedido(0, 0);
        dm.CdsPedidos.append();
        venda = dm.CdsPedidos.integer("ID");
        dm.CdsPedidos.setField("TIPO_PEDIDO", 0);
        dm.CdsPedidos.setField("IDCLIENTE", 7);
        dm.CdsPedidos.setField("ID_FORMAPAG", 1);
        // The order must be saved before items can reference it through :p.
        ASSERT_TRUE(GravaDados(dm.CdsPedidos));
        c().execute("insert into pedido_itens (id, idpedido, idproduto, num_item, valor, quantidade, valor_total, "
                    "cancelado) values (1, :p, 1, 1, 100, 1, 100, 'N')",
                    {{"p", venda}});
        dm.Dados_Pedido(venda, 0);
    }

    QString texto(QWidget* janela, const char* nome) { return janela->findChild<QLabel*>(nome)->text(); }

    // Answers the value prompt the next key opens with `valor` and Enter.
    static void respondeValor(QWidget* janela, Qt::Key tecla, const QString& valor, QString* titulo = nullptr)
    {
        // The responder has to be armed before the key is sent: the prompt is modal, so keyClick
        // returns only after the callback has typed the value and pressed Enter.
        test::RespondeModal prompt([&](QWidget* p) {
            if (titulo) {
                *titulo = p->windowTitle();
            }
            auto* edit = p->findChild<QLineEdit*>("Valor");
            edit->selectAll();
            QTest::keyClicks(edit, valor);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        // Typed where the focus is, as the operator would.
        QTest::keyClick(janela->focusWidget() ? janela->focusWidget() : janela, tecla);
        // vista shows that a modal actually appeared; without it a key that opened nothing would
        // pass silently.
        EXPECT_TRUE(prompt.vista);
    }

    TDmTramix dm;
    int venda = 0;
    // The payment logic asks for each amount through TFrmValorFormaPag::pede; respondeValor
    // answers that prompt.
    pos::TFecharCupom logica{dm, [](const QString& t, Money s) { return ui::TFrmValorFormaPag::pede(t, s); }};
};

// Pays 60, then 50, on a total of 100. The second payment overpays, so the window closes itself
// with 10 in change and no confirm key is pressed. The recorded cash value is the 110 handed over.
TEST_F(JanelaFecharCupom, TwoCashPaymentsConfirmThemselvesWithChange)
{
    QString titulo;
    test::RespondeModal janela([&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Fechamento do Cupom");
        EXPECT_EQ(texto(w, "DbValorRestante"), "100,00");
        respondeValor(w, Qt::Key_F1, "60", &titulo);
        EXPECT_EQ(texto(w, "DbValorPago"), "60,00");
        EXPECT_EQ(texto(w, "DbValorRestante"), "40,00");
        EXPECT_TRUE(w->isVisible());
        respondeValor(w, Qt::Key_F1, "50");
    });
    EXPECT_TRUE(ui::TFrmFecharCupom::mostra(logica, dm));
    EXPECT_TRUE(janela.vista);
    EXPECT_EQ(titulo, "Dinheiro");
    EXPECT_EQ(logica.sTroco, Money::fromDouble(10));
    EXPECT_DOUBLE_EQ(c().scalar("select valor from pedido_formapag").toDouble(), 110);
}

// A discount of -1 is refused with a warning, reset to 0,00, and keeps the focus. A discount of 10
// then brings the total and the remaining amount to 90, and F10 pays those 90 in cash.
TEST_F(JanelaFecharCupom, DiscountIsReadOnLeavingItsFieldAndF10PaysTheRestInCash)
{
    test::RespondeModal janela([&](QWidget* w) {
        auto* desconto = w->findChild<QLineEdit*>("DbDesconto");
        desconto->setFocus();
        desconto->selectAll();
        QTest::keyClicks(desconto, "-1");
        QTest::keyClick(desconto, Qt::Key_Return);
        EXPECT_EQ(op.texts("warn"), QStringList{QString::fromUtf8(pos::kMsgDescontoNegativo)});
        EXPECT_EQ(desconto->text(), "0,00");
        EXPECT_EQ(w->focusWidget(), desconto);
        desconto->selectAll();
        QTest::keyClicks(desconto, "10");
        QTest::keyClick(desconto, Qt::Key_Return);
        EXPECT_EQ(texto(w, "DbValorTotal"), "90,00");
        EXPECT_EQ(texto(w, "DbValorRestante"), "90,00");
        QTest::keyClick(desconto, Qt::Key_F10);
    });
    EXPECT_TRUE(ui::TFrmFecharCupom::mostra(logica, dm));
    EXPECT_DOUBLE_EQ(c().scalar("select valor from pedido_formapag").toDouble(), 90);
    EXPECT_DOUBLE_EQ(c().scalar("select desconto from pedido").toDouble(), 10);
}

TEST_F(JanelaFecharCupom, F11AndEscCancelKeepingSavedPayments)
{
    // Both keys run on the same logica, so the Esc round starts from the 30 paid in the F11 round.
    // After both, 30 is paid and 100 − 30 = 70 remains.
    for (const Qt::Key tecla : {Qt::Key_F11, Qt::Key_Escape}) {
        test::RespondeModal janela([&](QWidget* w) {
            if (tecla == Qt::Key_F11) {
                respondeValor(w, Qt::Key_F1, "30");
            }
            QTest::keyClick(w, tecla);
        });
        EXPECT_FALSE(ui::TFrmFecharCupom::mostra(logica, dm));
        EXPECT_TRUE(janela.vista);
    }
    EXPECT_EQ(logica.TATALPAGO, Money::fromDouble(30));
    EXPECT_EQ(logica.RESTANTE, Money::fromDouble(70));
}

} // namespace
} // namespace pdv
