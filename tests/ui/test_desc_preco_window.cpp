// The item discount window and the price lookup on the offscreen platform,
// by keyboard only: a percentage surcharge confirmed, the value box refusing
// a negative or unreadable value, Esc cancelling; a short code padded to an
// EAN13 and its price shown, an unknown code warned about.

#include "UiTestApp.h"

#include "LojaTeste.h"
#include "pos/RegistraDescAcres.h"
#include "pos/ComandosVenda.h"
#include "ui/FrmPrecoProduto.h"
#include "ui/FrmRegistraDescAcres.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

namespace pdv {
namespace {

// The offscreen platform activates a window when its events are processed:
// keys go where an operator's would only then.
void ativa(QWidget* w)
{
    w->activateWindow();
    QCoreApplication::processEvents();
}

class JanelaDescAcres : public test::LojaTeste {};

TEST_F(JanelaDescAcres, PercentSurchargeByKeyboard)
{
    test::RespondeModal janela([&](QWidget* w) {
        ativa(w);
        EXPECT_EQ(w->windowTitle(), "Desconto/Acrescimo");
        auto* valor = w->findChild<QLineEdit*>("EdtValor");
        auto* grupo = w->findChild<QGroupBox*>("GbValor");
        EXPECT_TRUE(w->findChild<QRadioButton*>("RbDesconto")->isChecked());
        EXPECT_TRUE(w->findChild<QRadioButton*>("RbReal")->isChecked());
        EXPECT_EQ(grupo->title(), " Valor ");
        EXPECT_EQ(w->focusWidget(), valor);
        EXPECT_EQ(valor->selectedText(), "0,00");
        for (const char* nome : {"RbAcrescimo", "RbPercentual"}) {
            auto* r = w->findChild<QRadioButton*>(nome);
            r->setFocus();
            QTest::keyClick(r, Qt::Key_Space);
        }
        EXPECT_EQ(grupo->title(), " Percentual ");
        valor->setFocus();
        valor->selectAll();
        QTest::keyClicks(valor, "10");
        // Enter leaves the value box for "Confirmar", which Enter presses.
        QTest::keyClick(valor, Qt::Key_Return);
        ASSERT_EQ(w->focusWidget(), w->findChild<QPushButton*>("BtnConfirmar"));
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    });
    const std::optional<pos::TDescAcres> r = ui::TFrmRegistraDescAcres::registra();
    EXPECT_TRUE(janela.vista);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->acrescimo, Money::fromUnits(100000));
    EXPECT_EQ(r->desconto, Money());
    EXPECT_TRUE(r->percentual);
    EXPECT_TRUE(op.log.empty());
}

TEST_F(JanelaDescAcres, ValueBoxRefusesAndEscCancels)
{
    struct Caso {
        const char* texto;
        const char* aviso;
    };
    const Caso casos[] = {{"-5", pos::kMsgValorNegativo}, {"5x", pos::kMsgValorInvalido}};
    test::RespondeModal janela([&](QWidget* w) {
        ativa(w);
        auto* valor = w->findChild<QLineEdit*>("EdtValor");
        for (const Caso& c : casos) {
            op.clear();
            valor->selectAll();
            QTest::keyClicks(valor, c.texto);
            QTest::keyClick(valor, Qt::Key_Return);
            QCoreApplication::processEvents();
            EXPECT_EQ(op.texts("warn"), QStringList{QString::fromUtf8(c.aviso)}) << c.texto;
            EXPECT_EQ(w->focusWidget(), valor) << c.texto;
            EXPECT_EQ(valor->selectedText(), c.texto);
        }
        QTest::keyClick(valor, Qt::Key_Escape);
    });
    EXPECT_FALSE(ui::TFrmRegistraDescAcres::registra());
    EXPECT_TRUE(janela.vista);
}

class JanelaPrecoProduto : public test::LojaTeste {
protected:
    void SetUp() override
    {
        LojaTeste::SetUp();
        c().execute("insert into produtos (id, ean13, descricao, preco_venda, ativo, codigo_ncm, edita_desc_ped, "
                    "bens_consumo, prod_componente) values (1, '0000000000789', 'CAFE 500G', 12.5, 'T', '09012100', "
                    "'N', 'N', 'N')");
    }
};

TEST_F(JanelaPrecoProduto, ShortCodeIsPaddedAndLookedUpOnLeavingTheBox)
{
    test::RespondeModal janela([&](QWidget* w) {
        ativa(w);
        auto* codigo = w->findChild<QLineEdit*>("EdtCodigo");
        auto* descricao = w->findChild<QLineEdit*>("EdtDescricao");
        auto* preco = w->findChild<QLineEdit*>("EdtPreco");
        EXPECT_EQ(w->focusWidget(), codigo);
        QTest::keyClicks(codigo, "789");
        QTest::keyClick(codigo, Qt::Key_Return);
        EXPECT_EQ(codigo->text(), "0000000000789");
        EXPECT_EQ(descricao->text(), "CAFE 500G");
        EXPECT_EQ(preco->text(), "R$12,50");
        EXPECT_TRUE(op.log.empty());

        // An unknown code clears what the last one showed and warns.
        codigo->setFocus();
        codigo->selectAll();
        QTest::keyClicks(codigo, "790");
        QTest::keyClick(codigo, Qt::Key_Return);
        EXPECT_EQ(codigo->text(), "0000000000790");
        EXPECT_EQ(descricao->text(), "");
        EXPECT_EQ(preco->text(), "");
        EXPECT_EQ(op.texts("warn"), QStringList{QString::fromUtf8(pos::kMsgProdutoNaoEncontradoCadastro)});
        QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
    });
    ui::TFrmPrecoProduto::mostra();
    EXPECT_TRUE(janela.vista);
}

} // namespace
} // namespace pdv
