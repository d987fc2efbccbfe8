/*
 * Holds two dialogs used while closing a sale: a prompt for one payment value, and the payment
 * window over a pos::TFecharCupom. The payment window is the view of that logic and of three
 * TDmTramix data sets (CdsPedidos for the totals, CdsFormaPagto for the payment terms, CdsPedidoFP
 * for the payments made). Each command it runs goes through naBorda and is followed by
 * mostraValores, which re-reads everything from the data sets and the logic. mostra is the entry
 * point: it runs FormShow, builds and fills the window, runs it modally and returns the logic's
 * sOK.
 */
#include "ui/FrmFecharCupom.h"

#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/ValorDigitado.h"
#include "common/db/DataSet.h"
#include "sales/DmTramix.h"
#include "ui/FormHelpers.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pdv::ui {

namespace {

QString br(Money m) { return m.toStringBR(2); }
// A null field reads as a default Money; any other value is converted from its double.
Money campo(const db::DataSet& ds, const char* nome)
{
    const QVariant v = ds.field(QString::fromLatin1(nome));
    return v.isNull() ? Money() : Money::fromDouble(v.toDouble());
}

QLabel* valorSoLeitura(QWidget* dono, const char* nome)
{
    auto* l = new QLabel(dono);
    l->setObjectName(QString::fromLatin1(nome));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setFrameShape(QFrame::StyledPanel);
    l->setMinimumWidth(120);
    return l;
}

// A right-aligned editable value field with an AjustaSeparadorDecimal attached to it.
QLineEdit* valorEditavel(QWidget* dono, const char* nome)
{
    auto* e = new QLineEdit(dono);
    e->setObjectName(QString::fromLatin1(nome));
    e->setAlignment(Qt::AlignRight);
    new AjustaSeparadorDecimal(e);
    return e;
}

} // namespace

// ------------------------------------------------------------ value prompt

TFrmValorFormaPag::TFrmValorFormaPag(const QString& titulo, Money sugerido, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmValorFormaPag"));
    // An empty title falls back to the standard caption.
    setWindowTitle(titulo.isEmpty() ? QStringLiteral("Valor da Forma de Pagamento") : titulo);
    m_valor = valorEditavel(this, "Valor");
    m_valor->setText(br(sugerido));
    // The suggested value starts selected, so typing replaces it.
    m_valor->selectAll();
    auto* confirmar = new QPushButton(QStringLiteral("&Confirmar"), this);
    confirmar->setObjectName(QStringLiteral("BtnConfirmar"));
    // As the default button, Confirm also takes Enter in the value field.
    confirmar->setDefault(true);
    auto* cancelar = new QPushButton(QStringLiteral("C&ancelar"), this);
    cancelar->setObjectName(QStringLiteral("BtnCancelar"));
    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    botoes->addWidget(confirmar);
    botoes->addWidget(cancelar);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Valor:"), m_valor);
    form->addRow(botoes);
    connect(confirmar, &QPushButton::clicked, this, &TFrmValorFormaPag::confirmar);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    m_valor->setFocus(Qt::OtherFocusReason);
}

// Stores the value only when naBorda reports no failure. Text that cannot be read reaches
// ValidaValorFormaPag as a default Money. On failure, the focus and the selection go back to the
// field so the value can be typed again.
void TFrmValorFormaPag::confirmar()
{
    const bool ok = naBorda([this] {
        const std::optional<Money> v = LeValorDigitado(m_valor->text());
        pos::ValidaValorFormaPag(v.value_or(Money()));
        sValor = *v;
    });
    if (!ok) {
        m_valor->setFocus(Qt::OtherFocusReason);
        m_valor->selectAll();
        return;
    }
    accept();
}

// Empty when the prompt ends any other way than Confirm (Cancel, Esc or closing the window).
std::optional<Money> TFrmValorFormaPag::pede(const QString& titulo, Money sugerido, QWidget* parent)
{
    TFrmValorFormaPag janela(titulo, sugerido, parent);
    if (janela.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return janela.sValor;
}

// ---------------------------------------------------------- payment window

TFrmFecharCupom::TFrmFecharCupom(pos::TFecharCupom& logica, TDmTramix& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_logica(logica)
    , m_dm(dm)
{
    // These flags give a title bar with no close button, so the window ends through F10, F11, Esc
    // or the two buttons.
    setObjectName(QStringLiteral("FrmFecharCupom"));
    setWindowTitle(QStringLiteral("Fechamento do Cupom"));
    resize(636, 490);

    m_produtos = valorSoLeitura(this, "DbValorProdutos");
    m_desconto = valorEditavel(this, "DbDesconto");
    m_acrescimo = valorEditavel(this, "DbAcrescimo");
    m_total = valorSoLeitura(this, "DbValorTotal");
    m_troco = valorSoLeitura(this, "DbValorTroco");
    m_forma = new QComboBox(this);
    m_forma->setObjectName(QStringLiteral("CbPrazo"));
    m_pago = valorSoLeitura(this, "DbValorPago");
    m_restante = valorSoLeitura(this, "DbValorRestante");

    auto* valores = new QFormLayout;
    valores->addRow(QStringLiteral("Valor Produtos"), m_produtos);
    valores->addRow(QStringLiteral("Valor Desconto"), m_desconto);
    valores->addRow(QStringLiteral("Valor Acrescimo"), m_acrescimo);
    valores->addRow(QStringLiteral("Valor Total"), m_total);
    valores->addRow(QStringLiteral("Valor Troco"), m_troco);
    valores->addRow(QStringLiteral("Prazo de Pagamento"), m_forma);

    m_grade = new QTableWidget(0, 3, this);
    m_grade->setObjectName(QStringLiteral("GradePagamentos"));
    m_grade->setHorizontalHeaderLabels({QStringLiteral("Descrição"), QStringLiteral("Valor"), QStringLiteral("Confirmado")});
    m_grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grade->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grade->horizontalHeader()->setStretchLastSection(true);
    // eventFilter takes the grid's Delete key to remove a payment.
    m_grade->installEventFilter(this);

    auto* pagos = new QFormLayout;
    pagos->addRow(QStringLiteral("Valor Pago"), m_pago);
    pagos->addRow(QStringLiteral("Valor Restante"), m_restante);

    auto* teclas = new QGridLayout;
    for (const pos::TTipoPagamento& k : pos::kTiposPagamento) {
        auto* b = new QPushButton(QString::fromUtf8(k.botao), this);
        b->setObjectName(QStringLiteral("BtnForma%1").arg(k.tipo));
        b->setFocusPolicy(Qt::NoFocus);
        // Payment buttons sit four per row by type: type 5 goes to row 1, column 1. Confirm (row
        // 1, column 3) and Cancel (row 2, column 0) share the same grid.
        teclas->addWidget(b, k.tipo / 4, k.tipo % 4);
        const int tipo = k.tipo;
        connect(b, &QPushButton::clicked, this, [this, tipo] { teclaForma(tipo); });
        // The type-0 button is kept so that a failed confirmation can put the focus on it.
        if (tipo == 0) {
            m_dinheiro = b;
        }
    }
    auto* confirmarBtn = new QPushButton(QStringLiteral("F10 - Confirmar"), this);
    confirmarBtn->setObjectName(QStringLiteral("BtnConfirmar"));
    confirmarBtn->setFocusPolicy(Qt::NoFocus);
    auto* cancelarBtn = new QPushButton(QStringLiteral("F11 - Cancelar"), this);
    cancelarBtn->setObjectName(QStringLiteral("BtnCancelar"));
    cancelarBtn->setFocusPolicy(Qt::NoFocus);
    teclas->addWidget(confirmarBtn, 1, 3);
    teclas->addWidget(cancelarBtn, 2, 0);
    connect(confirmarBtn, &QPushButton::clicked, this, &TFrmFecharCupom::confirmar);
    connect(cancelarBtn, &QPushButton::clicked, this, &TFrmFecharCupom::cancelar);

    auto* corpo = new QVBoxLayout(this);
    corpo->addLayout(valores);
    corpo->addWidget(m_grade, 1);
    corpo->addLayout(pagos);
    corpo->addLayout(teclas);

    // Discount and surcharge are read when the cursor leaves them (Enter
    // moves on, as everywhere).
    new EnterComoTab(this);
    connect(m_desconto, &QLineEdit::editingFinished, this, &TFrmFecharCupom::saiDesconto);
    connect(m_acrescimo, &QLineEdit::editingFinished, this, &TFrmFecharCupom::saiAcrescimo);
    // currentIndexChanged also fires while mostraValores clears and refills the combo;
    // m_atualizando keeps those changes away from SelecionaForma.
    connect(m_forma, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!m_atualizando) {
            naBorda([this] { m_logica.SelecionaForma(m_forma->currentData().toInt()); });
        }
    });
}

// Rewrites every field, the term list and the payment grid from scratch. m_atualizando is set for
// the whole run, so the change signals it fires are ignored.
void TFrmFecharCupom::mostraValores()
{
    m_atualizando = true;
    const db::DataSet& cab = m_dm.CdsPedidos;
    m_produtos->setText(br(campo(cab, "VALOR")));
    m_desconto->setText(br(campo(cab, "DESCONTO")));
    m_acrescimo->setText(br(campo(cab, "ACRESCIMO")));
    m_total->setText(br(campo(cab, "VALOR_TOTAL")));
    m_troco->setText(br(campo(cab, "VALOR_TROCO")));
    const bool livre = m_logica.podeAlterarDescontoAcrescimo();
    m_desconto->setEnabled(livre);
    m_acrescimo->setEnabled(livre);

    m_forma->clear();
    db::DataSet& formas = m_dm.CdsFormaPagto;
    for (formas.first(); !formas.eof(); formas.next()) {
        m_forma->addItem(formas.text(QStringLiteral("DESCRICAO")), formas.integer(QStringLiteral("ID")));
    }
    // If the selected term is not in the list, findData gives -1 and nothing is selected.
    m_forma->setCurrentIndex(m_forma->findData(m_logica.formaSelecionada()));

    db::DataSet& fp = m_dm.CdsPedidoFP;
    // The previous current row is kept within bounds: with row 3 current and three rows left after
    // a deletion, row 2 becomes current.
    const int atual = m_grade->currentRow();
    m_grade->setRowCount(0);
    for (fp.first(); !fp.eof(); fp.next()) {
        const int r = m_grade->rowCount();
        m_grade->insertRow(r);
        auto* desc = new QTableWidgetItem(fp.text(QStringLiteral("DESCRICAO")));
        // The payment's ID is kept in the row so that excluiPagamento can find the record again.
        desc->setData(Qt::UserRole, fp.integer(QStringLiteral("ID")));
        m_grade->setItem(r, 0, desc);
        auto* valor = new QTableWidgetItem(br(campo(fp, "VALOR")));
        valor->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_grade->setItem(r, 1, valor);
        m_grade->setItem(r, 2, new QTableWidgetItem(fp.text(QStringLiteral("CONFIRMADO"))));
    }
    if (m_grade->rowCount() > 0) {
        m_grade->setCurrentCell(qBound(0, atual, m_grade->rowCount() - 1), 0);
    }
    m_pago->setText(br(m_logica.TATALPAGO));
    m_restante->setText(br(m_logica.RESTANTE));
    m_atualizando = false;
}

// Sends the typed discount or surcharge to the logic (a text that cannot be read goes as a default
// Money) and then redraws. On failure, the field gets the focus back with its text selected.
void TFrmFecharCupom::saiValor(QLineEdit* campo, void (pos::TFecharCupom::*sai)(Money))
{
    if (m_atualizando || !m_logica.podeAlterarDescontoAcrescimo()) {
        return;
    }
    // Everything the command needs is copied in: a member-function pointer
    // caught by reference was read out of a dead frame under the sanitizer.
    const QString texto = campo->text();
    pos::TFecharCupom* logica = &m_logica;
    const bool ok = naBorda([logica, sai, texto] {
        const std::optional<Money> v = LeValorDigitado(texto);
        (logica->*sai)(v.value_or(Money()));
    });
    mostraValores();
    if (!ok) {
        campo->setFocus(Qt::OtherFocusReason);
        campo->selectAll();
    }
}

void TFrmFecharCupom::saiDesconto() { saiValor(m_desconto, &pos::TFecharCupom::SaiDesconto); }

void TFrmFecharCupom::saiAcrescimo() { saiValor(m_acrescimo, &pos::TFecharCupom::SaiAcrescimo); }

// Always redraws, but closes only when TeclaForma reports the sale closed and the logic's sOK is
// set.
void TFrmFecharCupom::teclaForma(int tipo)
{
    bool fechou = false;
    naBorda([&] { fechou = m_logica.TeclaForma(tipo); });
    mostraValores();
    if (fechou && m_logica.sOK) {
        accept();
    }
}

// On failure or an incomplete payment the window stays, and the focus goes to the cash button.
void TFrmFecharCupom::confirmar()
{
    bool ok = false;
    naBorda([&] { ok = m_logica.Confirmar(); });
    mostraValores();
    if (ok && m_logica.sOK) {
        accept();
        return;
    }
    if (m_dinheiro) {
        m_dinheiro->setFocus(Qt::OtherFocusReason);
    }
}

// Calls QDialog::reject directly, because this class's reject calls cancelar and would loop.
void TFrmFecharCupom::cancelar()
{
    m_logica.Cancelar();
    QDialog::reject();
}

void TFrmFecharCupom::reject() { cancelar(); }

// Moves the payments data set to the current row's record before ExcluiPagamento runs; if that ID
// is no longer found, nothing is removed. The window is redrawn in both cases.
void TFrmFecharCupom::excluiPagamento()
{
    const int linha = m_grade->currentRow();
    if (linha < 0) {
        return;
    }
    const int id = m_grade->item(linha, 0)->data(Qt::UserRole).toInt();
    naBorda([&] {
        if (m_dm.CdsPedidoFP.locate(QStringLiteral("ID"), id)) {
            m_logica.ExcluiPagamento();
        }
    });
    mostraValores();
}

void TFrmFecharCupom::keyPressEvent(QKeyEvent* event)
{
    // The keys reach the window from whichever control has the focus (none
    // of them uses F1..F11).
    const int tecla = event->key();
    // F1 to F7 with no modifier map to types 0 to 6, so F3 runs teclaForma(2). F10 and F11 act
    // with any modifiers. Every other key, Esc included, goes to QDialog, whose reject ends in
    // cancelar.
    if (tecla >= Qt::Key_F1 && tecla <= Qt::Key_F7 && event->modifiers() == Qt::NoModifier) {
        teclaForma(tecla - Qt::Key_F1);
    } else if (tecla == Qt::Key_F10) {
        confirmar();
    } else if (tecla == Qt::Key_F11) {
        cancelar();
    } else {
        QDialog::keyPressEvent(event);
    }
}

bool TFrmFecharCupom::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grade && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        excluiPagamento();
        // The Delete key is consumed here, so the grid never handles it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// FormShow runs before the window exists. The return value is the logic's sOK, however exec ended.
bool TFrmFecharCupom::mostra(pos::TFecharCupom& logica, TDmTramix& dm, QWidget* parent)
{
    logica.FormShow();
    TFrmFecharCupom janela(logica, dm, parent);
    janela.mostraValores();
    janela.m_grade->setFocus(Qt::OtherFocusReason);
    janela.exec();
    return logica.sOK;
}

} // namespace pdv::ui
