/*
 * Builds the price lookup dialog and runs a lookup each time the code box loses the focus while
 * the dialog is visible. A lookup clears the description and price, rewrites the code through
 * ZerosEsquerda with 13, and fills both read-only boxes from pos::ConsultaPrecoProduto inside
 * naBorda.
 */
#include "ui/FrmPrecoProduto.h"

#include "common/Library.h"
#include "common/Recusa.h"
#include "pos/ComandosVenda.h"
#include "ui/FormHelpers.h"

#include <QFocusEvent>
#include <QFormLayout>
#include <QLineEdit>

namespace pdv::ui {

TFrmPrecoProduto::TFrmPrecoProduto(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmPrecoProduto"));
    setWindowTitle(QStringLiteral("Preço do Produto"));
    m_codigo = new QLineEdit(this);
    m_codigo->setObjectName(QStringLiteral("EdtCodigo"));
    m_descricao = new QLineEdit(this);
    m_descricao->setObjectName(QStringLiteral("EdtDescricao"));
    m_descricao->setReadOnly(true);
    m_preco = new QLineEdit(this);
    m_preco->setObjectName(QStringLiteral("EdtPreco"));
    m_preco->setReadOnly(true);
    m_preco->setAlignment(Qt::AlignRight);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Código do produto"), m_codigo);
    form->addRow(QStringLiteral("Descrição"), m_descricao);
    form->addRow(QStringLiteral("Preço"), m_preco);
    resize(520, height());
    // The dialog filters the code box's own events; this is how leaving the box starts consulta
    // (see eventFilter).
    m_codigo->installEventFilter(this);
    new EnterComoTab(this);
    m_codigo->setFocus(Qt::OtherFocusReason);
}

// The dialog lives on the stack, so exec blocks until it closes and the dialog is destroyed when
// this returns.
void TFrmPrecoProduto::mostra(QWidget* parent)
{
    TFrmPrecoProduto janela(parent);
    janela.exec();
}

void TFrmPrecoProduto::consulta()
{
    // A blank or spaces-only code runs no lookup and leaves the previous description and price on
    // screen.
    if (m_codigo->text().trimmed().isEmpty()) {
        return;
    }
    m_descricao->clear();
    m_preco->clear();
    // The box shows the code as it is looked up, found or not.
    m_codigo->setText(ZerosEsquerda(m_codigo->text(), 13));
    naBorda([this] {
        const pos::TPrecoProduto p = pos::ConsultaPrecoProduto(m_codigo->text());
        m_descricao->setText(p.descricao);
        m_preco->setText(p.preco);
    });
}

bool TFrmPrecoProduto::eventFilter(QObject* watched, QEvent* event)
{
    // isVisible stops focus changes from running a lookup while the dialog is not shown. Switching
    // to another window, or opening a popup such as the box's context menu, does not count as
    // leaving the box.
    if (watched == m_codigo && event->type() == QEvent::FocusOut && isVisible()) {
        const Qt::FocusReason motivo = static_cast<QFocusEvent*>(event)->reason();
        if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason) {
            consulta();
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace pdv::ui
