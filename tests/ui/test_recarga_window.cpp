// The recharge window on the offscreen platform: its captions and masks, the
// postal code it opens with, and the keyboard flow up to a refused check,
// which selects the field to retype. The recharge itself is covered by
// tests/payments/test_recarga_prepago.cpp.

#include "UiTestApp.h"

#include "common/Globals.h"
#include "common/Terminal.h"
#include "payments/RecargaPrePago.h"
#include "sales/DmTramix.h"
#include "ui/FrmRecargaPre.h"

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace pdv {
namespace {

// The window stops at its checks here: a TEF routine called is a fault.
class TefNaoUsado final : public ITefRecarga {
public:
    // Each TEF routine reports a failure instead of acting, so any path past the window's checks
    // shows up in the test. Routines with a result run falha first through the comma operator and
    // then return false or an empty Retorno.
    void ApagaArquivosTEF(int) override { falha(); }
    void ApagaArquivosTemporariosTEF() override { falha(); }
    void CarregarDadosPathTEF() override { falha(); }
    bool VerificaGerenciadorPadrao() override { return falha(), false; }
    bool AbreGerenciadorPadrao() override { return falha(), false; }
    void FuncaoVendaRecarga(const QString&, const QString&, const QString&) override { falha(); }
    Retorno AnalizaArquivoRetorno(int) override { return falha(), Retorno{}; }
    bool ImprimeTransacaoTEFNFCe(int, int) override { return falha(), false; }
    bool ConfirmaTransacao(int) override { return falha(), false; }
    void ExibeMensagem(int, const QString&) override { falha(); }
    // These two do not report a failure, so the window may query the copies setting or hand over
    // its panel callback while it is built.
    bool duasVias() const override { return false; }
    void setPainel(std::function<void(const QString&)>) override {}

private:
    // ADD_FAILURE is non-fatal: the test goes on and still reports the checks that follow the
    // stray call.
    static void falha() { ADD_FAILURE() << "the TEF exchange must not start"; }
};

// Each test gets a fresh temporary terminal folder, a scratch database with one company row, and a
// data module built on that database.
class JanelaRecarga : public ::testing::Test {
protected:
    // The terminal folder and default connection are set before the company row is inserted and
    // before DataModuleCreate receives the connection. The row's postal code '22041-001' is the
    // one the window is expected to open with.
    void SetUp() override
    {
        setPastaTerminal(pasta.path());
        db::setConexaoPadrao(&banco.conn());
        IDEmpresaAtual = 1;
        banco.conn().execute(QStringLiteral("insert into empresa (id, razao_social, cep, crt, cod_assin, perfil_pafecf) "
                                            "values (1, 'LOJA', '22041-001', 0, 0, 'N')"));
        dm.DataModuleCreate(banco.conn());
    }
    // The default connection is cleared because the scratch database it points to is destroyed
    // along with the fixture.
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    // Looks up a child by object name. A missing child is a non-fatal failure naming the object
    // and returns nullptr, so callers test the pointer before using it.
    template <class T>
    static T* filho(QWidget& janela, const char* nome)
    {
        T* w = janela.findChild<T*>(QLatin1String(nome));
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }

    // QTemporaryDir replaces the XXXXXX with a unique suffix, so each test gets its own folder.
    // Members are destroyed in reverse order, so dm and tef go before the database and folder.
    QTemporaryDir pasta{test::testTempRoot() + QStringLiteral("/recarga-ui-XXXXXX")};
    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    TDmTramix dm;
    TefNaoUsado tef;
};

TEST_F(JanelaRecarga, CaptionsMasksAndThePostalCodeItOpensWith)
{
    TRecargaPre logica(dm, tef);
    ui::TFrmRecargaPre frm(logica);
    frm.show();
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Recarga de Pré pago"));

    QStringList grupos;
    for (auto* g : frm.findChildren<QGroupBox*>())
        grupos << g->title();
    // The list is compared in the order findChildren returns the group boxes, so the order matters
    // as well as the titles.
    EXPECT_EQ(grupos, (QStringList{QStringLiteral(" DDD + Nº do celular "), QStringLiteral("Conformação do dados "),
                                   QStringLiteral(" CEP ")}));
    const struct {
        const char* nome;
        const char* mascara;
    } campos[] = {{"EdtDDD1", "00;_"}, {"EdtDDD2", "00;_"}, {"EdtCelular1", "99999-9999;_"},
                  {"EdtCelular2", "99999-9999;_"}, {"EdtCEP", "99999999;_"}};
    for (const auto& c : campos) {
        if (auto* e = filho<QLineEdit>(frm, c.nome)) {
            EXPECT_EQ(e->inputMask(), QString::fromLatin1(c.mascara)) << c.nome;
        }
    }
    if (auto* b = filho<QPushButton>(frm, "ActConfirmar")) {
        EXPECT_EQ(b->text(), QStringLiteral("Confirmar"));
    }
    if (auto* b = filho<QPushButton>(frm, "ActCancelar")) {
        EXPECT_EQ(b->text(), QStringLiteral("Cancelar"));
    }
    if (auto* l = filho<QLabel>(frm, "PnInforma")) {
        EXPECT_EQ(l->text(), QStringLiteral("Aguardando os dados para recarga"));
    }
    // The company's '22041-001' shows without the hyphen because the "99999999" mask allows digits
    // only.
    if (auto* cep = filho<QLineEdit>(frm, "EdtCEP")) {
        EXPECT_EQ(cep->text(), QStringLiteral("22041001"));
    }
    EXPECT_EQ(frm.focusWidget(), filho<QLineEdit>(frm, "EdtDDD1"));
}

TEST_F(JanelaRecarga, EnterWalksTheFieldsAndARefusedCheckSelectsTheFieldToRetype)
{
    TRecargaPre logica(dm, tef);
    ui::TFrmRecargaPre frm(logica);
    frm.show();
    // Key clicks only reach the focused field in an active window, so the test stops if activation
    // times out.
    QApplication::setActiveWindow(&frm);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frm));

    auto* ddd1 = filho<QLineEdit>(frm, "EdtDDD1");
    auto* ddd2 = filho<QLineEdit>(frm, "EdtDDD2");
    ASSERT_TRUE(ddd1 && ddd2);
    // Typed from the first field on, Enter moving along: the confirmation
    // area code lacks a digit.
    QTest::keyClicks(ddd1, QStringLiteral("11"));
    // Each keystroke goes to whatever widget has the focus, so the test follows the window's own
    // Enter-as-Tab order instead of naming the fields.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("987654321"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), ddd2);
    // A single digit leaves the two-digit "00" mask incomplete, which is the mismatch the check
    // must refuse.
    QTest::keyClicks(ddd2, QStringLiteral("1"));
    QTest::keyClick(ddd2, Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("987654321"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), filho<QLineEdit>(frm, "EdtCEP"));
    // The mask inserts the hyphen: the nine typed digits show as "98765-4321".
    EXPECT_EQ(filho<QLineEdit>(frm, "EdtCelular1")->text(), QStringLiteral("98765-4321"));
    EXPECT_EQ(ddd2->text(), QStringLiteral("1"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // Enter in the postal code confirms
    // The refusal gives exactly one warning and never reaches the confirmation question.
    EXPECT_EQ(op.texts(QStringLiteral("warn")), QStringList{QStringLiteral("DDD diferente. Verifique!")});
    EXPECT_TRUE(op.texts(QStringLiteral("confirm")).isEmpty());
    // The focus returns to the first area code with its whole text selected, so typing replaces
    // it.
    EXPECT_EQ(QApplication::focusWidget(), ddd1);
    EXPECT_EQ(ddd1->selectedText(), QStringLiteral("11"));
    EXPECT_EQ(ddd2->text(), QStringLiteral("1")) << "nothing is cleared by a refused check";

    // Escape closes the window without any confirmation.
    QTest::keyClick(&frm, Qt::Key_Escape);
    EXPECT_FALSE(frm.isVisible());
}

} // namespace
} // namespace pdv
