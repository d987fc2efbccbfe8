/*
 * Builds the prepaid top-up window and wires it to a TRecargaPre that outlives it. The logic fills
 * the fields each time the window is shown and reads them on confirm. It talks back through two
 * callbacks that the constructor installs and the destructor clears. Enter walks the four phone
 * fields in order and confirms from the postal code, and a field refusal puts the caret back in
 * the field it names.
 */
#include "ui/FrmRecargaPre.h"

#include "common/Operator.h"
#include "common/Recusa.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace pdv::ui {

namespace {

QLineEdit* novoCampo(QWidget* dono, const char* nome, const QString& mascara)
{
    auto* e = new QLineEdit(dono);
    e->setObjectName(QString::fromLatin1(nome));
    e->setInputMask(mascara);
    return e;
}

// The second edit, when given, gets stretch 1, so the number field takes the extra width and the
// area code keeps its own size.
QGroupBox* grupo(QWidget* dono, const QString& titulo, QLineEdit* a, QLineEdit* b = nullptr)
{
    auto* g = new QGroupBox(titulo, dono);
    auto* l = new QHBoxLayout(g);
    l->addWidget(a);
    if (b)
        l->addWidget(b, 1);
    return g;
}

} // namespace

TFrmRecargaPre::TFrmRecargaPre(TRecargaPre& logica, QWidget* parent)
    : QDialog(parent)
    , m_logica(logica)
{
    setObjectName(QStringLiteral("FrmRecargaPre"));
    setWindowTitle(QStringLiteral("Recarga de Pré pago"));

    // Area code: two optional digits; number: five digits, hyphen, four;
    // postal code: eight digits. Blanks show as "_".
    m_ddd1 = novoCampo(this, "EdtDDD1", QStringLiteral("00;_"));
    m_celular1 = novoCampo(this, "EdtCelular1", QStringLiteral("99999-9999;_"));
    m_ddd2 = novoCampo(this, "EdtDDD2", QStringLiteral("00;_"));
    m_celular2 = novoCampo(this, "EdtCelular2", QStringLiteral("99999-9999;_"));
    m_cep = novoCampo(this, "EdtCEP", QStringLiteral("99999999;_"));
    m_informa = new QLabel(this);
    m_informa->setObjectName(QStringLiteral("PnInforma"));
    m_informa->setAlignment(Qt::AlignCenter);
    m_informa->setFrameShape(QFrame::Panel);
    m_informa->setText(TRecargaPre::kAguardando);
    m_confirmar = new QPushButton(QStringLiteral("Confirmar"), this);
    m_confirmar->setObjectName(QStringLiteral("ActConfirmar"));
    // Neither button may become the default, or Enter in a field would also press it; Enter must
    // only move to the next field.
    m_confirmar->setAutoDefault(false);
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancelar->setObjectName(QStringLiteral("ActCancelar"));
    m_cancelar->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grupo(this, QStringLiteral(" DDD + Nº do celular "), m_ddd1, m_celular1));
    layout->addWidget(grupo(this, QStringLiteral("Conformação do dados "), m_ddd2, m_celular2));
    layout->addWidget(grupo(this, QStringLiteral(" CEP "), m_cep));
    layout->addWidget(m_informa);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    botoes->addWidget(m_confirmar);
    botoes->addWidget(m_cancelar);
    layout->addLayout(botoes);

    const QList<QLineEdit*> ordem{m_ddd1, m_celular1, m_ddd2, m_celular2};
    for (int i = 0; i < ordem.size(); ++i) {
        // The last phone field jumps to the postal code: for i = 3, i + 1 = 4 is not below the
        // size 4, so proximo is m_cep.
        QLineEdit* proximo = i + 1 < ordem.size() ? ordem[i + 1] : m_cep;
        connect(ordem[i], &QLineEdit::returnPressed, this, [proximo] { proximo->setFocus(Qt::TabFocusReason); });
    }
    connect(m_cep, &QLineEdit::returnPressed, this, &TFrmRecargaPre::confirmar);
    connect(m_confirmar, &QPushButton::clicked, this, &TFrmRecargaPre::confirmar);
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);

    m_logica.aoInformar = [this](const QString& texto) {
        m_informa->setText(texto);
        // repaint() paints at once, so a message set while Confirmar is still running is seen
        // before control returns to the event loop.
        m_informa->repaint();
    };
    m_logica.trazParaFrente = [this] {
        raise();
        activateWindow();
    };
}

TFrmRecargaPre::~TFrmRecargaPre()
{
    // The logic may outlive the window.
    m_logica.aoInformar = nullptr;
    // Both callbacks capture this, and clearing them keeps a later call from reaching the
    // destroyed window.
    m_logica.trazParaFrente = nullptr;
}

void TFrmRecargaPre::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    try {
        // Every show reloads the fields from the logic; if that throws, the failure is reported,
        // the fields keep what they had, and focus still goes to the first area code.
        mostra(m_logica.Mostrar());
    } catch (const std::exception& e) {
        mostraFalha(operador(), e);
    }
    m_ddd1->setFocus(Qt::OtherFocusReason);
}

CamposRecarga TFrmRecargaPre::campos() const
{
    return {m_ddd1->text(), m_ddd2->text(), m_celular1->text(), m_celular2->text(), m_cep->text()};
}

void TFrmRecargaPre::mostra(const CamposRecarga& c)
{
    m_ddd1->setText(c.ddd1);
    m_ddd2->setText(c.ddd2);
    m_celular1->setText(c.celular1);
    m_celular2->setText(c.celular2);
    m_cep->setText(c.cep);
}

QLineEdit* TFrmRecargaPre::campo(CampoRecarga c) const
{
    switch (c) {
    case CampoRecarga::DDD1: return m_ddd1;
    case CampoRecarga::Celular1: return m_celular1;
    case CampoRecarga::CEP: return m_cep;
    }
    // Any other field value lands on the first area code.
    return m_ddd1;
}

void TFrmRecargaPre::confirmar()
{
    CamposRecarga c = campos();
    try {
        m_logica.Confirmar(c);
    } catch (const RecusaCampoRecarga& recusa) {
        mostraRecusa(operador(), recusa);
        // Only a RecusaCampoRecarga names a field; the fields stay as typed and the named one is
        // selected for retyping.
        QLineEdit* errado = campo(recusa.campo());
        errado->setFocus(Qt::OtherFocusReason);
        errado->selectAll();
        return;
    } catch (const std::exception& e) {
        mostraFalha(operador(), e);
    }
    // Reached after success and after any other failure: c is written back to the fields and the
    // caret returns to the first area code.
    mostra(c);
    m_ddd1->setFocus(Qt::OtherFocusReason);
}

} // namespace pdv::ui
