/*
 * Builds the card-machine dialog from (code, description) brand pairs and gathers the credit/debit
 * choice, the brand code and the transaction number into a DadosCartaoPos. OK runs
 * ConfereCartaoPos through naBorda and accepts only when that succeeds; Cancel rejects without any
 * check. pede() wraps construction, exec() and reading, so the caller gets the data or nullopt.
 */
#include "ui/FrmCartaoPos.h"

#include "common/Operator.h"
#include "common/Recusa.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace pdv::ui {

TFrmCartaoPos::TFrmCartaoPos(const QList<QPair<int, QString>>& bandeiras, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmCartaoPos"));
    setWindowTitle(QStringLiteral("Informar Dados Cartão POS"));

    m_credito = new QRadioButton(QStringLiteral("&Credito"), this);
    m_credito->setObjectName(QStringLiteral("RbCredito"));
    m_debito = new QRadioButton(QStringLiteral("&Debito"), this);
    m_debito->setObjectName(QStringLiteral("RbDebito"));
    // Credit is checked from the start, so one of the two buttons is always on. dados() reads only
    // m_credito, so debit is simply "not credit".
    m_credito->setChecked(true);
    auto* tipo = new QHBoxLayout;
    tipo->addWidget(m_credito);
    tipo->addWidget(m_debito);

    m_bandeira = new QComboBox(this);
    m_bandeira->setObjectName(QStringLiteral("CbBandeira"));
    // The blank item carries code 0, meaning no brand. confirmar() uses this to decide where the
    // focus goes.
    m_bandeira->addItem(QString(), 0); // none chosen yet
    for (const auto& [codigo, descricao] : bandeiras) {
        m_bandeira->addItem(descricao, codigo);
    }
    m_transacao = new QLineEdit(this);
    m_transacao->setObjectName(QStringLiteral("EdtTransacao"));
    // The transaction number is capped at 10 characters.
    m_transacao->setMaxLength(10);

    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    botoes->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    botoes->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));

    auto* campos = new QFormLayout(this);
    campos->addRow(QStringLiteral("Operação:"), tipo);
    campos->addRow(QStringLiteral("Bandeira:"), m_bandeira);
    campos->addRow(QStringLiteral("Nº da transação:"), m_transacao);
    campos->addRow(botoes);

    connect(botoes, &QDialogButtonBox::accepted, this, &TFrmCartaoPos::confirmar);
    // Cancel skips confirmar() and its check entirely.
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter anywhere is the default button, OK.
    botoes->button(QDialogButtonBox::Ok)->setDefault(true);
    m_bandeira->setFocus(Qt::OtherFocusReason);
}

DadosCartaoPos TFrmCartaoPos::dados() const
{
    DadosCartaoPos d;
    d.credito = m_credito->isChecked();
    d.bandeira = m_bandeira->currentData().toInt();
    d.transacao = m_transacao->text();
    return d;
}

void TFrmCartaoPos::confirmar()
{
    // naBorda yields false when ConfereCartaoPos refuses the data, and the window then stays open.
    const bool ok = naBorda([this] { ConfereCartaoPos(dados()); });
    if (!ok) {
        // Back to what is missing.
        (m_bandeira->currentData().toInt() == 0 ? static_cast<QWidget*>(m_bandeira) : m_transacao)
            ->setFocus(Qt::OtherFocusReason);
        return;
    }
    accept();
}

std::optional<DadosCartaoPos> TFrmCartaoPos::pede(const QList<QPair<int, QString>>& bandeiras, QWidget* parent)
{
    // The dialog lives on the stack. Its data is copied out by dados() before the dialog is
    // destroyed on return.
    TFrmCartaoPos janela(bandeiras, parent);
    if (janela.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return janela.dados();
}

} // namespace pdv::ui
