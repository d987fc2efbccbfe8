/*
 * Builds the login window and hands the typed name, password and chosen company ID to m_logica,
 * which decides whether the window closes and whether sOK is set. The company row is shown only
 * when the logic's sSelEmpresa asks for it. Each showing starts on the first company with the
 * focus in the user box. A refused or failed confirmation keeps the window open and returns to the
 * user name, selected; cancelling tells the logic before rejecting.
 */
#include "ui/FrmLoginUsuario.h"

#include "common/Operator.h"
#include "common/Recusa.h"
#include "ui/FormHelpers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

#include <exception>

namespace pdv::ui {

namespace {

// Whatever is typed or pasted arrives in upper case.
class Maiusculas : public QValidator {
public:
    using QValidator::QValidator;
    // Upper-cases the text in place and accepts anything, so the name reaches the logic in
    // capitals, pasted text included.
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

TFrmLoginUsuario::TFrmLoginUsuario(TDmClientes& dm, const QList<QPair<int, QString>>& empresas, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) // no close icons
    , m_logica(dm)
{
    setObjectName(QStringLiteral("FrmLoginUsuario"));
    setWindowTitle(QStringLiteral("Login"));

    m_usuario = new QLineEdit(this);
    m_usuario->setObjectName(QStringLiteral("EdtUsuario"));
    m_usuario->setValidator(new Maiusculas(m_usuario));

    m_senha = new QLineEdit(this);
    m_senha->setObjectName(QStringLiteral("EdtSenha"));
    // The mask character is the platform style's, not a "#" per character.
    m_senha->setEchoMode(QLineEdit::Password);

    m_lblEmpresa = new QLabel(QStringLiteral("Empresa:"), this);
    m_lblEmpresa->setObjectName(QStringLiteral("LblEmpresa"));
    m_empresa = new QComboBox(this);
    m_empresa->setObjectName(QStringLiteral("ComboEmpresa"));
    m_empresa->setFixedWidth(450);
    // Each company's ID is stored as item data; confirmar sends that ID, not the shown name.
    for (const auto& [id, razao] : empresas) {
        m_empresa->addItem(razao, id);
    }

    m_confirmar = new QPushButton(QStringLiteral("Confirmar"), this);
    m_confirmar->setObjectName(QStringLiteral("BtnConfirmar"));
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancelar->setObjectName(QStringLiteral("BtnCancelar"));

    auto* campos = new QFormLayout;
    campos->addRow(QStringLiteral("Usuário:"), m_usuario);
    campos->addRow(QStringLiteral("Senha:"), m_senha);
    campos->addRow(m_lblEmpresa, m_empresa);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(m_confirmar);
    botoes->addWidget(m_cancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(campos);
    layout->addLayout(botoes);

    // Tab follows the form order: user, password, company, then the two buttons.
    setTabOrder(m_usuario, m_senha);
    setTabOrder(m_senha, m_empresa);
    setTabOrder(m_empresa, m_confirmar);
    setTabOrder(m_confirmar, m_cancelar);

    new EnterComoTab(this);
    connect(m_confirmar, &QPushButton::clicked, this, &TFrmLoginUsuario::confirmar);
    connect(m_cancelar, &QPushButton::clicked, this, &TFrmLoginUsuario::reject);
}

void TFrmLoginUsuario::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Visibility is set on every showing from sSelEmpresa as it stands then, not once in the
    // constructor.
    m_lblEmpresa->setVisible(m_logica.sSelEmpresa);
    m_empresa->setVisible(m_logica.sSelEmpresa);
    if (m_empresa->count() > 0) {
        m_empresa->setCurrentIndex(0);
    }
    m_logica.aoMostrar();
    m_usuario->setFocus(Qt::OtherFocusReason);
}

void TFrmLoginUsuario::confirmar()
{
    // With an empty company list the index is -1 and 0 is sent as the company.
    const int empresa = m_empresa->currentIndex() >= 0 ? m_empresa->currentData().toInt() : 0;
    shell::Resultado r = shell::Resultado::Fica;
    try {
        r = m_logica.confirmar(m_usuario->text(), m_senha->text(), empresa);
    } catch (const std::exception& e) {
        // A database failure of the lookup: its own text, and the window stays.
        mostraFalha(operador(), e);
    }
    // After an exception r is still Fica, so execution falls through to the stay path below.
    if (r == shell::Resultado::Fecha) {
        // The logic may close without sOK, which ends the dialog as Rejected.
        done(m_logica.sOK ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    // Every stay goes back to the user name, selected for retyping, whichever field was wrong.
    m_usuario->setFocus(Qt::OtherFocusReason);
    m_usuario->selectAll();
}

void TFrmLoginUsuario::reject()
{
    // The Cancelar button and Esc both come here, so the logic hears of every cancel before the
    // dialog closes.
    m_logica.cancelar();
    QDialog::reject();
}

} // namespace pdv::ui
