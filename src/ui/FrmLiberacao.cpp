/*
 * Shows the release dialog over shell::TLiberacao. Each showing resets the logic and focuses the
 * user name; Enter there moves to the password, and Enter in the password asks the logic to
 * confirm. The logic decides whether the window closes and whether sOk is set. An exception is
 * shown to the operator and leaves the window open, and Esc resets the logic before rejecting.
 */
#include "ui/FrmLiberacao.h"

#include "common/Operator.h"
#include "common/Recusa.h"

#include <QFormLayout>
#include <QLineEdit>

#include <exception>

namespace pdv::ui {

TFrmLiberacao::TFrmLiberacao(TDmClientes& dm, QWidget* parent)
    : QDialog(parent)
    , m_logica(dm)
{
    setObjectName(QStringLiteral("FrmLiberacao"));
    setWindowTitle(QStringLiteral("Liberação"));

    m_usuario = new QLineEdit(this);
    m_usuario->setObjectName(QStringLiteral("EdtUsuario"));
    m_senha = new QLineEdit(this);
    m_senha->setObjectName(QStringLiteral("EdtSenha"));
    // The mask character is the platform style's, not a "#" per character.
    m_senha->setEchoMode(QLineEdit::Password);

    auto* campos = new QFormLayout(this);
    campos->addRow(QStringLiteral("Usuário:"), m_usuario);
    campos->addRow(QStringLiteral("Senha:"), m_senha);

    connect(m_usuario, &QLineEdit::returnPressed, this, [this] { m_senha->setFocus(Qt::TabFocusReason); });
    connect(m_senha, &QLineEdit::returnPressed, this, &TFrmLiberacao::confirmar);
}

void TFrmLiberacao::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_logica.esc(); // opens with nobody authorising
    m_usuario->setFocus(Qt::OtherFocusReason);
}

void TFrmLiberacao::confirmar()
{
    shell::Resultado r = shell::Resultado::Fica;
    try {
        r = m_logica.confirmar(m_usuario->text(), m_senha->text());
    } catch (const std::exception& e) {
        mostraFalha(operador(), e);
        return;
    }
    if (r == shell::Resultado::Fecha) {
        // A close without sOk ends the dialog as Rejected.
        done(m_logica.sOk ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    // Stay: back to what was wrong, selected for retyping.
    QLineEdit* errado = m_logica.usuarioEncontrado() ? m_senha : m_usuario;
    errado->setFocus(Qt::OtherFocusReason);
    errado->selectAll();
}

void TFrmLiberacao::reject()
{
    m_logica.esc();
    QDialog::reject();
}

} // namespace pdv::ui
