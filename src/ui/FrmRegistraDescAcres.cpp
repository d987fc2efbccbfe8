/*
 * Builds the discount/surcharge window and checks its value box whenever focus leaves it. A
 * pos::TDescAcres comes only from confirmar; registra runs the window modally and hands back
 * resultado, which is empty when the window is cancelled. Validation is left to
 * pos::ValidaValorDescAcres run through naBorda, and a false result sends the focus back to the
 * value with its text selected.
 */
#include "ui/FrmRegistraDescAcres.h"

#include "common/Recusa.h"
#include "pos/RegistraDescAcres.h"
#include "ui/FormHelpers.h"

#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace pdv::ui {

namespace {

QRadioButton* opcao(QWidget* dono, const char* nome, const QString& texto)
{
    auto* r = new QRadioButton(texto, dono);
    r->setObjectName(QString::fromLatin1(nome));
    return r;
}

} // namespace

TFrmRegistraDescAcres::TFrmRegistraDescAcres(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FrmRegistraDescAcres"));
    setWindowTitle(QString::fromUtf8(pos::kTituloDescAcres));

    auto* aplicar = new QGroupBox(QStringLiteral(" Aplicar "), this);
    aplicar->setObjectName(QStringLiteral("RgAplicar"));
    m_acrescimo = opcao(aplicar, "RbAcrescimo", QStringLiteral("Acrescimo"));
    m_desconto = opcao(aplicar, "RbDesconto", QStringLiteral("Desconto"));
    m_desconto->setChecked(true);
    auto* la = new QVBoxLayout(aplicar);
    la->addWidget(m_acrescimo);
    la->addWidget(m_desconto);

    auto* tipo = new QGroupBox(QStringLiteral(" Tipo "), this);
    tipo->setObjectName(QStringLiteral("RgTipo"));
    m_real = opcao(tipo, "RbReal", QStringLiteral("Real"));
    m_percentual = opcao(tipo, "RbPercentual", QStringLiteral("Percentual"));
    m_real->setChecked(true);
    auto* lt = new QVBoxLayout(tipo);
    lt->addWidget(m_real);
    lt->addWidget(m_percentual);

    m_grupoValor = new QGroupBox(QStringLiteral(" Valor "), this);
    m_grupoValor->setObjectName(QStringLiteral("GbValor"));
    m_valor = new QLineEdit(QStringLiteral("0,00"), m_grupoValor);
    m_valor->setObjectName(QStringLiteral("EdtValor"));
    m_valor->setAlignment(Qt::AlignRight);
    new AjustaSeparadorDecimal(m_valor);
    m_valor->installEventFilter(this);
    auto* lv = new QVBoxLayout(m_grupoValor);
    lv->addWidget(m_valor);
    // toggled fires on both check and uncheck, so choosing Real turns the title back to Valor.
    connect(m_percentual, &QRadioButton::toggled, this, [this](bool percentual) {
        m_grupoValor->setTitle(percentual ? QStringLiteral(" Percentual ") : QStringLiteral(" Valor "));
    });

    auto* confirmarBtn = new QPushButton(QStringLiteral("Confirmar"), this);
    confirmarBtn->setObjectName(QStringLiteral("BtnConfirmar"));
    auto* cancelarBtn = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelarBtn->setObjectName(QStringLiteral("BtnCancelar"));
    connect(confirmarBtn, &QPushButton::clicked, this, &TFrmRegistraDescAcres::confirmar);
    connect(cancelarBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* opcoes = new QHBoxLayout;
    opcoes->addWidget(aplicar);
    opcoes->addWidget(tipo);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    botoes->addWidget(confirmarBtn);
    botoes->addWidget(cancelarBtn);
    auto* l = new QVBoxLayout(this);
    l->addLayout(opcoes);
    l->addWidget(m_grupoValor);
    l->addLayout(botoes);
    new EnterComoTab(this);

    // The value opens selected, so the first key typed replaces 0,00.
    m_valor->setFocus(Qt::OtherFocusReason);
    m_valor->selectAll();
}

std::optional<pos::TDescAcres> TFrmRegistraDescAcres::registra(QWidget* parent)
{
    TFrmRegistraDescAcres janela(parent);
    janela.exec();
    // resultado is copied out before the stack window is destroyed; after Cancelar it was never
    // set, so the answer is empty.
    return janela.resultado;
}

void TFrmRegistraDescAcres::selecionaValor()
{
    // After the focus change that is under way.
    QTimer::singleShot(0, this, [this] {
        m_valor->setFocus(Qt::OtherFocusReason);
        m_valor->selectAll();
    });
}

bool TFrmRegistraDescAcres::eventFilter(QObject* watched, QEvent* event)
{
    // m_fechando and isVisible skip the focus loss caused by closing or hiding the window, where
    // pulling the focus back would act on a window that is going away.
    if (watched == m_valor && event->type() == QEvent::FocusOut && !m_fechando && isVisible()) {
        // A message box taking the focus is not the operator leaving.
        const Qt::FocusReason motivo = static_cast<QFocusEvent*>(event)->reason();
        if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason
            && !naBorda([this] { pos::ValidaValorDescAcres(m_valor->text()); })) {
            // Focus is pulled back only when the value is refused.
            selecionaValor();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmRegistraDescAcres::confirmar()
{
    Money valor;
    // The value is checked again here rather than trusted from the focus check; a refusal keeps
    // the window open on the value.
    if (!naBorda([&] { valor = pos::ValidaValorDescAcres(m_valor->text()); })) {
        selecionaValor();
        return;
    }
    // Acrescimo unchecked means a discount and Percentual unchecked means an amount in money,
    // since each radio pair is exclusive.
    resultado = pos::ConfirmaDescAcres(m_acrescimo->isChecked(), m_percentual->isChecked(), valor);
    // Set before accept() so the focus loss that closing causes is not checked.
    m_fechando = true;
    accept();
}

} // namespace pdv::ui
