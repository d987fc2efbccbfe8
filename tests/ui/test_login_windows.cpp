// The login and release windows on the offscreen platform: their controls,
// the keyboard flow, and that they stay or close as the login logic says.

#include "UiTestApp.h"

#include "common/Globals.h"
#include "common/Senha.h"
#include "common/db/DataSet.h"
#include "registration/DmClientes.h"
#include "ui/FrmLiberacao.h"
#include "ui/FrmLoginUsuario.h"

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

namespace pdv {
namespace {

using pdv::test::RespondeModal;

// The message each failed login shows, three times before the window closes.
const QString kInvalido = QStringLiteral("Usuário ou senha inválidos. Verifique!!!");

// Shows and activates the window and waits until it is active, so typed keys reach it. False when
// it does not become active, which the tests assert.
bool ativa(QWidget* janela)
{
    janela->show();
    QApplication::setActiveWindow(janela);
    janela->activateWindow();
    return QTest::qWaitForWindowActive(janela);
}

class JanelasLogin : public ::testing::Test {
protected:
    // Each test gets two users on the scratch database, stored as the login reads them.
    void SetUp() override
    {
        db::setConexaoPadrao(&banco.conn());
        // Each user takes the next USUARIOS id, a password hashed at the least iteration count,
        // active flag 'T' and profile 6.
        auto usuario = [&](const char* login, const char* senha, int tipo) {
            const int id = banco.conn().nextId(QStringLiteral("USUARIOS"));
            banco.conn().execute(
                QStringLiteral("insert into usuarios (id, usuario, senha, ativo, tipo_usuario, id_perfil) "
                               "values (:id, :u, :s, 'T', :t, 6)"),
                {{"id", id}, {"u", login}, {"s", Senha::geraHash(QString::fromUtf8(senha), Senha::kIteracoesMinimas)},
                 {"t", tipo}});
            return id;
        };
        // The tipo values decide the release: the GERENTE (0) may authorise, the CAIXA (2) is
        // refused.
        idCaixa = usuario("CAIXA", "1111", 2);
        idGerente = usuario("GERENTE", "9999", 0);
        // -1 lets the tests see whether a login set the company: it stays -1 after a failure or a
        // cancel.
        IDEmpresaAtual = -1;
    }
    // Clears the default connection before banco is destroyed.
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    template <class T>
    static T* filho(QWidget& janela, const char* nome)
    {
        // A missing child records a failure naming it, and null is still returned.
        T* w = janela.findChild<T*>(QLatin1String(nome));
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }

    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    TDmClientes dm;
    // The login sets IDEmpresaAtual to the chosen entry's id: 3 by default and 8 when the second
    // is picked.
    const QList<QPair<int, QString>> empresas{{3, QStringLiteral("MERCADO BOM PRECO LTDA")},
                                              {8, QStringLiteral("POSTO DA ESQUINA LTDA")}};
    int idCaixa = 0, idGerente = 0;
};

TEST_F(JanelasLogin, LoginWindowHasItsControlsAndNoCloseIcon)
{
    ui::TFrmLoginUsuario janela(dm, empresas);
    ASSERT_TRUE(ativa(&janela));
    auto* usuario = filho<QLineEdit>(janela, "EdtUsuario");
    auto* senha = filho<QLineEdit>(janela, "EdtSenha");
    auto* combo = filho<QComboBox>(janela, "ComboEmpresa");
    auto* confirmar = filho<QPushButton>(janela, "BtnConfirmar");
    auto* cancelar = filho<QPushButton>(janela, "BtnCancelar");
    ASSERT_TRUE(usuario && senha && combo && confirmar && cancelar);

    EXPECT_EQ(confirmar->text(), "Confirmar");
    EXPECT_EQ(cancelar->text(), "Cancelar");
    EXPECT_EQ(senha->echoMode(), QLineEdit::Password);
    // The combo is 450 wide.
    EXPECT_EQ(combo->width(), 450);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), "POSTO DA ESQUINA LTDA");
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(combo->isVisible());
    EXPECT_FALSE(janela.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(QApplication::focusWidget(), usuario);
    EXPECT_FALSE(janela.sOK());
    // The counter starts at zero.
    EXPECT_EQ(janela.logica().sContador, 0);
}

TEST_F(JanelasLogin, TypingIsUpperCaseAndEnterMovesOn)
{
    ui::TFrmLoginUsuario janela(dm, empresas);
    ASSERT_TRUE(ativa(&janela));
    auto* usuario = filho<QLineEdit>(janela, "EdtUsuario");
    auto* senha = filho<QLineEdit>(janela, "EdtSenha");
    auto* combo = filho<QComboBox>(janela, "ComboEmpresa");

    QTest::keyClicks(usuario, "caixa");
    // Lower-case keys are upper-cased in the user box.
    EXPECT_EQ(usuario->text(), "CAIXA");
    QTest::keyClick(usuario, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), senha);
    QTest::keyClicks(senha, "1111");
    EXPECT_EQ(senha->text(), "1111"); // the password keeps its case
    QTest::keyClick(senha, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), combo);
    // Enter on the password only moves the focus: no login is tried yet.
    EXPECT_TRUE(janela.isVisible());
    EXPECT_TRUE(op.log.empty());
}

// A login by keyboard alone: Enter moves from field to field up to
// "Confirmar" and Enter on it logs in, keys sent where the focus is.
TEST_F(JanelasLogin, AKeyboardOnlyLoginEndsWithEnter)
{
    ui::TFrmLoginUsuario janela(dm, empresas);
    ASSERT_TRUE(ativa(&janela));
    // Sends the key to whatever has the focus, as an operator's keyboard would.
    auto tecla = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
    QTest::keyClicks(QApplication::focusWidget(), "caixa");
    // Tab also moves from the user box to the password.
    tecla(Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "1111");
    tecla(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), filho<QComboBox>(janela, "ComboEmpresa"));
    // Enter on the combo moves to Confirmar, and Enter there logs in.
    tecla(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), filho<QPushButton>(janela, "BtnConfirmar"));
    EXPECT_TRUE(janela.isVisible());
    tecla(Qt::Key_Return);
    EXPECT_FALSE(janela.isVisible());
    EXPECT_EQ(janela.result(), QDialog::Accepted);
    EXPECT_TRUE(janela.sOK());
    // The first company, which is current when the window opens.
    EXPECT_EQ(IDEmpresaAtual, 3);
    EXPECT_TRUE(op.log.empty());
}

TEST_F(JanelasLogin, WrongPasswordStaysAndTheThirdFailureCloses)
{
    ui::TFrmLoginUsuario janela(dm, empresas);
    ASSERT_TRUE(ativa(&janela));
    auto* usuario = filho<QLineEdit>(janela, "EdtUsuario");
    auto* senha = filho<QLineEdit>(janela, "EdtSenha");
    auto* confirmar = filho<QPushButton>(janela, "BtnConfirmar");
    QTest::keyClicks(usuario, "caixa");
    // A wrong password for CAIXA, whose password is 1111.
    QTest::keyClicks(senha, "2222");

    // Each of the first two failures keeps the window open, adds one warning and sends the focus
    // back to the user box.
    for (int tentativa = 1; tentativa <= 2; ++tentativa) {
        QTest::mouseClick(confirmar, Qt::LeftButton);
        EXPECT_TRUE(janela.isVisible()) << tentativa;
        EXPECT_EQ(op.texts("warn").size(), tentativa);
        EXPECT_EQ(QApplication::focusWidget(), usuario);
    }
    EXPECT_EQ(op.texts("warn").back(), kInvalido);
    // The third failure closes the window, rejected.
    QTest::mouseClick(confirmar, Qt::LeftButton);
    EXPECT_FALSE(janela.isVisible());
    EXPECT_EQ(janela.result(), QDialog::Rejected);
    EXPECT_FALSE(janela.sOK());
    EXPECT_EQ(op.texts("warn"), QStringList({kInvalido, kInvalido, kInvalido}));
    EXPECT_EQ(IDEmpresaAtual, -1);
}

TEST_F(JanelasLogin, ModalLoginWithTheSecondCompany)
{
    ui::TFrmLoginUsuario janela(dm, empresas);
    RespondeModal resposta([](QWidget* modal) {
        QTest::keyClicks(modal->findChild<QLineEdit*>("EdtUsuario"), "gerente");
        QTest::keyClicks(modal->findChild<QLineEdit*>("EdtSenha"), "9999");
        modal->findChild<QComboBox*>("ComboEmpresa")->setCurrentIndex(1);
        QTest::mouseClick(modal->findChild<QPushButton*>("BtnConfirmar"), Qt::LeftButton);
    });
    // exec() blocks while the lambda fills and confirms the modal window.
    EXPECT_EQ(janela.exec(), QDialog::Accepted);
    EXPECT_TRUE(resposta.vista);
    EXPECT_TRUE(janela.sOK());
    EXPECT_EQ(IDEmpresaAtual, 8);
    // 0 is the tipo the GERENTE was stored with.
    EXPECT_EQ(TipoUsuarioAtual, 0);
    // The user dataset is left on the GERENTE's row.
    EXPECT_EQ(dm.CdsUsuarios.integer("ID"), idGerente);
    EXPECT_TRUE(op.log.empty());
}

TEST_F(JanelasLogin, CancelarClosesWithoutLogin)
{
    ui::TFrmLoginUsuario janela(dm, empresas);
    ASSERT_TRUE(ativa(&janela));
    QTest::keyClicks(filho<QLineEdit>(janela, "EdtUsuario"), "gerente");
    QTest::keyClicks(filho<QLineEdit>(janela, "EdtSenha"), "9999");
    // Cancelar wins over valid credentials.
    QTest::mouseClick(filho<QPushButton>(janela, "BtnCancelar"), Qt::LeftButton);
    EXPECT_FALSE(janela.isVisible());
    EXPECT_FALSE(janela.sOK());
    EXPECT_EQ(IDEmpresaAtual, -1);
}

TEST_F(JanelasLogin, ReleaseWindowFlowsByEnterAndClosesOnAnAuthoriser)
{
    ui::TFrmLiberacao janela(dm);
    ASSERT_TRUE(ativa(&janela));
    EXPECT_EQ(janela.windowTitle(), QString::fromUtf8("Liberação"));
    auto* usuario = filho<QLineEdit>(janela, "EdtUsuario");
    auto* senha = filho<QLineEdit>(janela, "EdtSenha");
    ASSERT_TRUE(usuario && senha);
    EXPECT_EQ(senha->echoMode(), QLineEdit::Password);
    EXPECT_EQ(QApplication::focusWidget(), usuario);

    QTest::keyClicks(usuario, "gerente");
    QTest::keyClick(usuario, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), senha);
    // A wrong password for GERENTE, whose password is 9999.
    QTest::keyClicks(senha, "0000");
    QTest::keyClick(senha, Qt::Key_Return);
    // Wrong password: stays, with the password selected for retyping.
    EXPECT_TRUE(janela.isVisible());
    EXPECT_EQ(op.texts("warn"), QStringList{QStringLiteral("Senha Inválida. Tente novamente!")});
    EXPECT_EQ(QApplication::focusWidget(), senha);
    EXPECT_EQ(senha->selectedText(), "0000");

    QTest::keyClicks(senha, "9999"); // replaces the selection
    QTest::keyClick(senha, Qt::Key_Return);
    EXPECT_FALSE(janela.isVisible());
    EXPECT_EQ(janela.result(), QDialog::Accepted);
    // The release window has its own accessors, sOk and sIDUsuario.
    EXPECT_TRUE(janela.sOk());
    EXPECT_EQ(janela.sIDUsuario(), idGerente);
}

TEST_F(JanelasLogin, ReleaseUnknownUserThenEscCancels)
{
    ui::TFrmLiberacao janela(dm);
    ASSERT_TRUE(ativa(&janela));
    auto* usuario = filho<QLineEdit>(janela, "EdtUsuario");
    auto* senha = filho<QLineEdit>(janela, "EdtSenha");
    QTest::keyClicks(usuario, "fulano");
    QTest::keyClick(usuario, Qt::Key_Return);
    QTest::keyClicks(senha, "9999");
    // The unknown user is reported only after the password's Enter; the focus then goes back to
    // the user box.
    QTest::keyClick(senha, Qt::Key_Return);
    EXPECT_TRUE(janela.isVisible());
    EXPECT_EQ(op.texts("warn"), QStringList{QStringLiteral("Usuário não encontrado. Tente novamente!")});
    EXPECT_EQ(QApplication::focusWidget(), usuario);
    EXPECT_EQ(usuario->selectedText(), "fulano");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(janela.isVisible());
    EXPECT_FALSE(janela.sOk());
    // A cancel leaves no user id.
    EXPECT_EQ(janela.sIDUsuario(), 0);
}

TEST_F(JanelasLogin, ReleaseByAnOperatorClosesRefused)
{
    ui::TFrmLiberacao janela(dm);
    ASSERT_TRUE(ativa(&janela));
    // Valid credentials, but for a user with tipo 2.
    QTest::keyClicks(filho<QLineEdit>(janela, "EdtUsuario"), "caixa");
    QTest::keyClicks(filho<QLineEdit>(janela, "EdtSenha"), "1111");
    QTest::keyClick(filho<QLineEdit>(janela, "EdtSenha"), Qt::Key_Return);
    // Unlike a wrong password, which keeps the window open, a refused user closes it, rejected.
    EXPECT_FALSE(janela.isVisible());
    EXPECT_EQ(janela.result(), QDialog::Rejected);
    EXPECT_FALSE(janela.sOk());
    EXPECT_EQ(janela.sIDUsuario(), 0);
    EXPECT_EQ(op.texts("warn"),
              QStringList{QStringLiteral("A liberação deve ser realizada por um administrador ou supervisor!")});
}

} // namespace
} // namespace pdv
