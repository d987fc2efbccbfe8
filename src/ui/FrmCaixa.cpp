/*
 * Builds the two till dialogs, opening and closing, which only collect text and hand it to
 * till::TAbreCaixa or till::TFechaCaixa. Each dialog closes with accept() only when that logic
 * answers Resultado::Fecha; otherwise the focus goes back to a field so the operator can retype.
 * Cancelar and Esc both go through reject(), which calls the logic's cancelar() before the dialog
 * closes. The helpers in the anonymous namespace build the amount boxes, the button row and the
 * Ctrl+Alt+M shortcut, so both windows behave alike.
 */
#include "ui/FrmCaixa.h"

#include "ui/FormHelpers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace pdv::ui {

namespace {

// Ctrl+Alt+M anywhere in the window, whichever field has the focus.
void atalhoMenuFiscal(QDialog* dlg, const std::function<void()>& menuFiscal)
{
    // The dialog owns the shortcut, and it keeps Qt's default window context, so it fires
    // whichever child has the focus.
    auto* atalho = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+M")), dlg);
    atalho->setObjectName(QStringLiteral("AtalhoMenuFiscal"));
    // The lambda holds its own copy of the callback, with the dialog as the connection's context.
    // An empty std::function makes the key do nothing.
    QObject::connect(atalho, &QShortcut::activated, dlg, [menuFiscal] {
        if (menuFiscal) {
            menuFiscal();
        }
    });
}

// Every amount box starts as "0,00", right-aligned, and has the given object name, such as
// "DbValor" or "DINHEIRO".
QLineEdit* campoValor(QWidget* dono, const char* nome)
{
    auto* edit = new QLineEdit(QStringLiteral("0,00"), dono);
    edit->setObjectName(QString::fromLatin1(nome));
    edit->setAlignment(Qt::AlignRight);
    new AjustaSeparadorDecimal(edit);
    return edit;
}

// The buttons come back through the reference parameters so the caller can connect them. The
// stretch pushes them to the right.
QHBoxLayout* botoes(QDialog* dlg, QPushButton*& confirmar, QPushButton*& cancelar)
{
    confirmar = new QPushButton(QStringLiteral("&Confirmar"), dlg);
    confirmar->setObjectName(QStringLiteral("BtnConfirmar"));
    cancelar = new QPushButton(QStringLiteral("C&ancelar"), dlg);
    cancelar->setObjectName(QStringLiteral("BtnCancelar"));
    auto* linha = new QHBoxLayout;
    linha->addStretch(1);
    linha->addWidget(confirmar);
    linha->addWidget(cancelar);
    return linha;
}

} // namespace

// ------------------------------------------------------------ Abre caixa

TFrmAbreCaixa::TFrmAbreCaixa(till::TAbreCaixa& logica, std::function<void()> menuFiscal, QWidget* parent)
    : QDialog(parent)
    , m_logica(logica)
    , m_menuFiscal(std::move(menuFiscal))
{
    setObjectName(QStringLiteral("FrmAbreCaixa"));
    setWindowTitle(QStringLiteral("Abre caixa"));

    m_funcionario = new QComboBox(this);
    m_funcionario->setObjectName(QStringLiteral("ComboFuncionario"));
    // The blank first entry carries id 0, so a combo left untouched yields 0, which confirmar()
    // reads as "no employee".
    m_funcionario->addItem(QString(), 0); // nobody chosen yet
    // Each pair's first element (the id) is stored as the item data, and its second element is the
    // text shown.
    for (const auto& f : m_logica.funcionarios) {
        m_funcionario->addItem(f.second, f.first);
    }
    m_valor = campoValor(this, "DbValor");

    auto* campos = new QFormLayout;
    campos->addRow(QStringLiteral("Funcionário:"), m_funcionario);
    campos->addRow(QStringLiteral("Valor de abertura:"), m_valor);

    QPushButton* ok = nullptr;
    QPushButton* cancela = nullptr;
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(campos);
    layout->addLayout(botoes(this, ok, cancela));
    connect(ok, &QPushButton::clicked, this, &TFrmAbreCaixa::confirmar);
    connect(cancela, &QPushButton::clicked, this, &TFrmAbreCaixa::reject);

    new EnterComoTab(this);
    atalhoMenuFiscal(this, m_menuFiscal);
    m_funcionario->setFocus(Qt::OtherFocusReason);
}

void TFrmAbreCaixa::confirmar()
{
    const int id = m_funcionario->currentData().toInt();
    if (m_logica.confirmar(id, m_valor->text()) == till::TAbreCaixa::Resultado::Fecha) {
        accept();
        return;
    }
    // Example: the combo is blank (id 0), so the refusal is pinned on the combo. With an employee
    // chosen, it is pinned on the amount. The amount is selected in both cases, so typing replaces
    // it.
    QWidget* errado = id <= 0 ? static_cast<QWidget*>(m_funcionario) : m_valor;
    errado->setFocus(Qt::OtherFocusReason);
    m_valor->selectAll();
}

void TFrmAbreCaixa::reject()
{
    // The logic is told of the cancel before the base class closes the dialog. Esc arrives here
    // too, because QDialog routes it through reject().
    m_logica.cancelar();
    QDialog::reject();
}


// ----------------------------------------------------- Fechamento de caixa

TFrmFechaCaixa::TFrmFechaCaixa(till::TFechaCaixa& logica, std::function<void()> menuFiscal, QWidget* parent)
    : QDialog(parent)
    , m_logica(logica)
    , m_menuFiscal(std::move(menuFiscal))
{
    setObjectName(QStringLiteral("FrmFechaCaixa"));
    setWindowTitle(QStringLiteral("Fechamento de Caixa"));

    // Parallel arrays. Index i matches m_campos[i], the argument order of TFechaCaixa::confirmar
    // and the numbering of campoInvalido.
    static const char* const nomes[4] = {"DINHEIRO", "CARTAO", "CHEQUE", "OUTROS"};
    static const char* const rotulos[4] = {"VALOR EM DINHEIRO", "VALOR EM CARTAO", "VALOR EM CHEQUE",
                                           "OUTROS VALORES"};
    auto* campos = new QFormLayout;
    for (int i = 0; i < 4; ++i) {
        m_campos[size_t(i)] = campoValor(this, nomes[i]);
        campos->addRow(QString::fromLatin1(rotulos[i]), m_campos[size_t(i)]);
    }
    QPushButton* ok = nullptr;
    QPushButton* cancela = nullptr;
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(campos);
    layout->addLayout(botoes(this, ok, cancela));
    connect(ok, &QPushButton::clicked, this, &TFrmFechaCaixa::confirmar);
    connect(cancela, &QPushButton::clicked, this, &TFrmFechaCaixa::reject);
    new EnterComoTab(this);
    atalhoMenuFiscal(this, m_menuFiscal);
}

void TFrmFechaCaixa::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // This runs each time the window is shown, after the base class, so the focus lands on the
    // cash field with its "0,00" selected, ready to be typed over.
    m_campos[0]->setFocus(Qt::OtherFocusReason);
    m_campos[0]->selectAll();
}

void TFrmFechaCaixa::confirmar()
{
    if (m_logica.confirmar(m_campos[0]->text(), m_campos[1]->text(), m_campos[2]->text(), m_campos[3]->text()) ==
        till::TFechaCaixa::Resultado::Fecha) {
        accept();
        return;
    }
    // A negative index means the logic names no single field, so the focus stays where it is.
    if (m_logica.campoInvalido >= 0) {
        QLineEdit* errado = m_campos[size_t(m_logica.campoInvalido)];
        errado->setFocus(Qt::OtherFocusReason);
        errado->selectAll();
    }
}

void TFrmFechaCaixa::reject()
{
    m_logica.cancelar();
    QDialog::reject();
}


} // namespace pdv::ui
