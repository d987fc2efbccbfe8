// "Identificação do Cliente" on the offscreen platform, by keyboard only,
// over a real contacts table: Enter through the boxes to a typed CPF and F2,
// the CPF box holding the operator on an invalid document, F4 picking a
// contact from the list, Esc bringing the anonymous consumer back.

#include "UiTestApp.h"

#include "LojaTeste.h"
#include "pos/IdentificaCliente.h"
#include "sales/ConfigEmpresa.h"
#include "ui/FrmIdenticaCliente.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest/QTest>

namespace pdv {
namespace {

// Each test starts with two contacts over the base store: contact 5 with a document made of one
// repeated digit, which the first test expects the window not to show, and contact 8, whose
// document keeps its dots and dash.
class JanelaIdentificaCliente : public test::LojaTeste {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the inserts below go through c().
        LojaTeste::SetUp();
        c().execute("insert into contato (id, nome, cidade_end, uf_end, cnpj_cpf, ativo) "
                    "values (5, 'CONSUMIDOR', 'CAMPINAS', 'SP', '11111111111', 'T')");
        // Contact 8 is the one the F4 test reaches by typing "maria" in the list, and its
        // formatted document is what that test expects in EdtCPF.
        c().execute("insert into contato (id, nome, endereco, cidade_end, uf_end, cnpj_cpf, insc_rg, ativo) "
                    "values (8, 'MARIA DA SILVA', 'RUA B', 'UBERLANDIA', 'MG', '529.982.247-25', 'MG-12', 'T')");
        // Contact 5 as default customer: the window opens on its city and UF, and a cancel or Esc
        // leaves gClienteCupom on ID 5 and the name CONSUMIDOR.
        gConfigEmpresa.CLIENTE_PADRAO = 5;
    }

    // Returns the named line edit, or null when no child has that name.
    static QLineEdit* caixa(QWidget* w, const char* nome) { return w->findChild<QLineEdit*>(nome); }

    // The focus change the window posts after a refused box.
    static void processaPendentes() { QCoreApplication::processEvents(); }

    // The offscreen platform activates a window when its events are
    // processed: keys go where an operator's would only then.
    static void ativa(QWidget* w)
    {
        w->activateWindow();
        QCoreApplication::processEvents();
    }
};

TEST_F(JanelaIdentificaCliente, EnterThroughTheBoxesToATypedCpfAndF2)
{
    // Set before the window opens, so the plate box starts with it and the final check shows F2
    // keeps it.
    gClienteCupom.Placa = "ABC1234";
    // The lambda gets the modal window while mostra() runs; vista tells afterwards that it did.
    test::RespondeModal janela([&](QWidget* w) {
        ativa(w);
        EXPECT_EQ(w->windowTitle(), "Identificação do Cliente");
        // The consumer's placeholder name and document are not shown; the
        // previous plate is.
        EXPECT_EQ(caixa(w, "EdtNome")->text(), "");
        EXPECT_EQ(caixa(w, "EdtCPF")->text(), "");
        EXPECT_EQ(caixa(w, "EdtCidade")->text(), "CAMPINAS");
        EXPECT_EQ(w->findChild<QComboBox*>("CbUF")->currentText(), "SP");
        EXPECT_EQ(caixa(w, "EdtPlaca")->text(), "ABC1234");
        EXPECT_EQ(w->focusWidget(), caixa(w, "EdtNome"));
        // The focus check above puts these keys into EdtNome.
        QTest::keyClicks(w->focusWidget(), "JOAO");
        // Name, address, number, complement, district, city, UF, CEP: the
        // eighth Enter lands on the CPF.
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        }
        ASSERT_EQ(w->focusWidget(), caixa(w, "EdtCPF"));
        // Typed with its punctuation. After Enter the box holds only the 11 digits, so the window
        // strips the formatting when it accepts a valid document.
        QTest::keyClicks(w->focusWidget(), "529.982.247-25");
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        // Lets the posted focus change land before the focus is checked.
        processaPendentes();
        EXPECT_EQ(w->focusWidget(), caixa(w, "EdtIdentidade"));
        EXPECT_EQ(caixa(w, "EdtCPF")->text(), "52998224725");
        QTest::keyClick(w->focusWidget(), Qt::Key_F2);
    });
    // mostra() gives true on F2 and false on a cancel, as the other tests show.
    EXPECT_TRUE(ui::TFrmIdenticaCliente::mostra());
    EXPECT_TRUE(janela.vista);
    // No message was shown on the way; if one was, the streamed texts name it.
    EXPECT_TRUE(op.log.empty()) << op.allTexts().join('|').toStdString();
    // Typing a name does not pick a contact: the ID stays the default 5. Only the F4 pick changes
    // it.
    EXPECT_EQ(gClienteCupom.ID, 5);
    EXPECT_EQ(gClienteCupom.Cliente, "JOAO");
    EXPECT_EQ(gClienteCupom.CPF, "52998224725");
    EXPECT_EQ(gClienteCupom.Cidade, "CAMPINAS");
    EXPECT_EQ(gClienteCupom.UF, "SP");
    EXPECT_EQ(gClienteCupom.Placa, "ABC1234");
}

TEST_F(JanelaIdentificaCliente, InvalidDocumentHoldsTheCpfBoxAndF2RefusesIt)
{
    test::RespondeModal janela([&](QWidget* w) {
        ativa(w);
        QLineEdit* cpf = caixa(w, "EdtCPF");
        cpf->setFocus();
        // Differs from the accepted document only in its last digit.
        QTest::keyClicks(cpf, "529.982.247-26");
        QTest::keyClick(cpf, Qt::Key_Return);
        processaPendentes();
        // Enter on a refused document warns, keeps the focus on the box and selects its whole
        // text, so the next keys replace it.
        EXPECT_EQ(op.texts("warn"), QStringList{QString::fromUtf8(pos::kMsgDocumentoInvalido)});
        EXPECT_EQ(w->focusWidget(), cpf);
        EXPECT_EQ(cpf->selectedText(), "529.982.247-26");
        // Clears the log so the next check sees only what F2 says.
        op.clear();
        QTest::keyClick(cpf, Qt::Key_F2);
        processaPendentes();
        // F2 gives its own message, not the Enter one, and leaves the window open.
        EXPECT_EQ(op.texts("warn"), QStringList{QString::fromUtf8(pos::kMsgCPFInvalido)});
        EXPECT_TRUE(w->isVisible());
        QTest::keyClick(cpf, Qt::Key_Escape);
    });
    // Esc closes with false and leaves the default contact in place.
    EXPECT_FALSE(ui::TFrmIdenticaCliente::mostra());
    EXPECT_TRUE(janela.vista);
    EXPECT_EQ(gClienteCupom.ID, 5);
    EXPECT_EQ(gClienteCupom.Cliente, "CONSUMIDOR");
}

TEST_F(JanelaIdentificaCliente, F4PicksAContactFromTheListAndF2ConfirmsIt)
{
    test::RespondeModal janela([&](QWidget* w) {
        ativa(w);
        // Typed over first, so the later checks show that the pick overwrites the name box.
        QTest::keyClicks(w->focusWidget(), "TEMPORARIO");
        // Set up before F4 so it answers the list window that F4 opens modally. "maria" and Enter
        // pick contact 8.
        test::RespondeModal lista([&](QWidget* l) {
            EXPECT_EQ(l->objectName(), "FrmClientes");
            ativa(l);
            QTest::keyClicks(l->focusWidget(), "maria");
            QTest::keyClick(l->focusWidget(), Qt::Key_Return);
        });
        QTest::keyClick(w->focusWidget(), Qt::Key_F4);
        EXPECT_TRUE(lista.vista);
        // The list took the activation, so the window is activated again before more keys go to
        // it.
        ativa(w);
        EXPECT_EQ(caixa(w, "EdtNome")->text(), "MARIA DA SILVA");
        EXPECT_EQ(caixa(w, "EdtEndereco")->text(), "RUA B");
        EXPECT_EQ(caixa(w, "EdtCPF")->text(), "529.982.247-25");
        EXPECT_EQ(caixa(w, "EdtIdentidade")->text(), "MG-12");
        EXPECT_EQ(w->findChild<QComboBox*>("CbUF")->currentText(), "MG");
        QTest::keyClick(w->focusWidget(), Qt::Key_F2);
    });
    EXPECT_TRUE(ui::TFrmIdenticaCliente::mostra());
    EXPECT_TRUE(janela.vista);
    EXPECT_EQ(gClienteCupom.ID, 8);
    EXPECT_EQ(gClienteCupom.Cliente, "MARIA DA SILVA");
    EXPECT_EQ(gClienteCupom.Cidade, "UBERLANDIA");
    EXPECT_EQ(gClienteCupom.UF, "MG");
}

TEST_F(JanelaIdentificaCliente, F3AndEscCancelBackToTheConsumer)
{
    for (const Qt::Key tecla : {Qt::Key_F3, Qt::Key_Escape}) {
        // Cleared each pass, so the fallback to contact 5 comes from the window and not from the
        // previous pass.
        gClienteCupom = {};
        test::RespondeModal janela([&](QWidget* w) {
        ativa(w);
            QTest::keyClicks(w->focusWidget(), "JOAO");
            QTest::keyClick(w->focusWidget(), tecla);
        });
        EXPECT_FALSE(ui::TFrmIdenticaCliente::mostra());
        EXPECT_TRUE(janela.vista);
        EXPECT_EQ(gClienteCupom.ID, 5);
        EXPECT_EQ(gClienteCupom.Cliente, "CONSUMIDOR");
    }
    // Neither key showed any message over both passes.
    EXPECT_TRUE(op.log.empty());
}

} // namespace
} // namespace pdv
