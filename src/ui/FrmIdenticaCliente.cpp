/*
 * Builds the two windows of customer identification on top of pos::TIdentificaCliente. The form
 * copies logica.campos into its boxes with mostraCampos and back with leCampos, and each call into
 * the logic runs inside naBorda, whose true result lets the window go on. Confirmar reads the
 * boxes first; on failure it sends the operator to the CPF box, and when the logic does not
 * confirm it opens the contact list. F4 opens the list too, reloading the boxes on a pick. Leaving
 * the CPF box validates the document through an event filter, and m_fechando turns that check off
 * once the window is closing.
 */
#include "ui/FrmIdenticaCliente.h"

#include "common/Recusa.h"
#include "ui/FormHelpers.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace pdv::ui {

namespace {

// The states of the federation, as the contacts store them.
const char* const kEstados[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                                "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

// Creates a line edit owned by `dono`, so Qt deletes it with the window; typing stops at `tamanho`
// characters.
QLineEdit* caixa(QWidget* dono, const char* nome, int tamanho)
{
    auto* e = new QLineEdit(dono);
    e->setObjectName(QString::fromLatin1(nome));
    e->setMaxLength(tamanho);
    return e;
}

// Creates a button owned by `dono`; the constructor wires each button and its matching function
// key to the same slot.
QPushButton* tecla(QWidget* dono, const char* nome, const QString& texto)
{
    auto* b = new QPushButton(texto, dono);
    b->setObjectName(QString::fromLatin1(nome));
    // The keys work from any box; the focus stays where the operator is.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

// ------------------------------------------------------------ contact list

TFrmListaContatos::TFrmListaContatos(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmClientes"));
    setWindowTitle(QStringLiteral("Clientes"));
    resize(700, 450);
    auto* filtro = new QLineEdit(this);
    filtro->setObjectName(QStringLiteral("EdtFiltro"));
    auto* grade = new QTableWidget(this);
    grade->setObjectName(QStringLiteral("Grade"));
    grade->setColumnCount(4);
    grade->setHorizontalHeaderLabels(
        {QStringLiteral("Nome"), QStringLiteral("CPF/CNPJ"), QStringLiteral("Cidade"), QStringLiteral("UF")});
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The contacts are read once here; filtering only hides rows and never reloads them.
    const std::vector<pos::TContatoLista> contatos = pos::ListaContatos();
    grade->setRowCount(int(contatos.size()));
    for (int i = 0; i < int(contatos.size()); ++i) {
        const pos::TContatoLista& c = contatos[size_t(i)];
        auto* nome = new QTableWidgetItem(c.nome);
        // The contact's ID rides on the name cell, and escolhe reads it back from column 0.
        nome->setData(Qt::UserRole, c.id);
        grade->setItem(i, 0, nome);
        grade->setItem(i, 1, new QTableWidgetItem(c.documento));
        grade->setItem(i, 2, new QTableWidgetItem(c.cidade));
        grade->setItem(i, 3, new QTableWidgetItem(c.uf));
    }
    // Picks only a current row that is visible; with none (empty list, or everything filtered out)
    // Enter does nothing and the window stays open.
    auto escolhe = [this, grade] {
        const int linha = grade->currentRow();
        if (linha >= 0 && !grade->isRowHidden(linha)) {
            escolhido = grade->item(linha, 0)->data(Qt::UserRole).toInt();
            accept();
        }
    };
    // Names match case-insensitively against the text as typed, and the document column against
    // the trimmed text, only when that is not blank. Example: typing " 123" matches a row whose
    // document contains "123". An empty filter matches every name, so clearing it shows all rows
    // again.
    connect(filtro, &QLineEdit::textChanged, this, [grade](const QString& t) {
        const QString digitos = t.trimmed();
        int primeira = -1;
        for (int i = 0; i < grade->rowCount(); ++i) {
            const bool mostra = grade->item(i, 0)->text().contains(t, Qt::CaseInsensitive)
                || (!digitos.isEmpty() && grade->item(i, 1)->text().contains(digitos));
            grade->setRowHidden(i, !mostra);
            if (mostra && primeira < 0) {
                primeira = i;
            }
        }
        // Moves the cursor to the first visible row, or to row -1 when nothing matches, so escolhe
        // then picks nothing.
        grade->setCurrentCell(primeira, 0);
    });
    connect(filtro, &QLineEdit::returnPressed, this, escolhe);
    connect(grade, &QTableWidget::cellActivated, this, [escolhe](int, int) { escolhe(); });
    auto* l = new QVBoxLayout(this);
    l->addWidget(filtro);
    l->addWidget(grade);
    // Starts on the first row, so Enter in the filter picks it straight away.
    if (grade->rowCount() > 0) {
        grade->setCurrentCell(0, 0);
    }
    filtro->setFocus();
}

// Runs the list modally; escolhido is set only by a pick just before accept, so closing any other
// way returns nothing.
std::optional<int> TFrmListaContatos::escolhe(QWidget* parent)
{
    TFrmListaContatos janela(parent);
    janela.exec();
    return janela.escolhido;
}

// ------------------------------------------------------ identification

TFrmIdenticaCliente::TFrmIdenticaCliente(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FrmIdenticaCliente"));
    setWindowTitle(QString::fromUtf8(pos::kTituloIdentificaCliente));

    // The lengths the sale header stores.
    m_nome = caixa(this, "EdtNome", 50);
    m_endereco = caixa(this, "EdtEndereco", 30);
    m_numero = caixa(this, "EdtNumero", 10);
    m_complemento = caixa(this, "EdtComplemento", 20);
    m_bairro = caixa(this, "EdtBairro", 20);
    m_cidade = caixa(this, "EdtCidade", 20);
    // An empty first entry stands for no state, followed by the states in kEstados order.
    m_uf = new QComboBox(this);
    m_uf->setObjectName(QStringLiteral("CbUF"));
    m_uf->addItem(QString());
    for (const char* uf : kEstados) {
        m_uf->addItem(QString::fromLatin1(uf));
    }
    m_cep = caixa(this, "EdtCep", 10);
    m_cpf = caixa(this, "EdtCPF", 18);
    m_identidade = caixa(this, "EdtIdentidade", 18);
    m_placa = caixa(this, "EdtPlaca", 10);
    m_odometro = caixa(this, "EdtOdometro", 10);
    // Only the CPF box is watched; eventFilter runs the document check when it loses focus.
    m_cpf->installEventFilter(this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Nome do Cliente"), m_nome);
    form->addRow(QStringLiteral("Endereço"), m_endereco);
    form->addRow(QStringLiteral("Numero"), m_numero);
    form->addRow(QStringLiteral("Complemento"), m_complemento);
    form->addRow(QStringLiteral("Bairro"), m_bairro);
    form->addRow(QStringLiteral("Cidade"), m_cidade);
    form->addRow(QStringLiteral("UF"), m_uf);
    form->addRow(QStringLiteral("CEP"), m_cep);
    form->addRow(QStringLiteral("CPF"), m_cpf);
    form->addRow(QStringLiteral("Identidade"), m_identidade);
    form->addRow(QStringLiteral("Placa"), m_placa);
    form->addRow(QStringLiteral("Odômetro"), m_odometro);

    // Each button and its function key below reach the same slot.
    auto* confirmarBtn = tecla(this, "BtnConfirmar", QStringLiteral("F2 - Confirmar"));
    auto* cancelarBtn = tecla(this, "BtnCancelar", QStringLiteral("F3 - Cancelar"));
    auto* selecionarBtn = tecla(this, "BtnSelecionar", QStringLiteral("F4 - Selecionar no Cadastro"));
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(confirmarBtn);
    botoes->addWidget(cancelarBtn);
    botoes->addStretch(1);
    botoes->addWidget(selecionarBtn);
    auto* l = new QVBoxLayout(this);
    l->addLayout(form);
    l->addLayout(botoes);

    connect(confirmarBtn, &QPushButton::clicked, this, &TFrmIdenticaCliente::confirmar);
    connect(cancelarBtn, &QPushButton::clicked, this, &TFrmIdenticaCliente::cancelar);
    connect(selecionarBtn, &QPushButton::clicked, this, &TFrmIdenticaCliente::selecionar);
    connect(new QShortcut(Qt::Key_F2, this), &QShortcut::activated, this, &TFrmIdenticaCliente::confirmar);
    connect(new QShortcut(Qt::Key_F3, this), &QShortcut::activated, this, &TFrmIdenticaCliente::cancelar);
    connect(new QShortcut(Qt::Key_F4, this), &QShortcut::activated, this, &TFrmIdenticaCliente::selecionar);
    new EnterComoTab(this);
}

// FormShow fills logica.campos before mostraCampos copies them into the boxes. The result is the
// logic's sOK rather than what exec returns.
bool TFrmIdenticaCliente::mostra(QWidget* parent)
{
    TFrmIdenticaCliente janela(parent);
    janela.logica.FormShow();
    janela.mostraCampos();
    janela.m_nome->setFocus(Qt::OtherFocusReason);
    janela.exec();
    return janela.logica.sOK;
}

void TFrmIdenticaCliente::mostraCampos()
{
    const TClienteCupom& c = logica.campos;
    m_nome->setText(c.Cliente);
    m_endereco->setText(c.Endereco);
    m_numero->setText(c.Numero);
    m_complemento->setText(c.Complemento);
    m_bairro->setText(c.Bairro);
    m_cidade->setText(c.Cidade);
    // The stored UF is matched after trimming and upper-casing; one not in the list, such as "xx",
    // selects the empty first entry, and leCampos later writes an empty UF back.
    const int uf = m_uf->findText(c.UF.trimmed().toUpper());
    m_uf->setCurrentIndex(uf < 0 ? 0 : uf);
    m_cep->setText(c.Cep);
    m_cpf->setText(c.CPF);
    m_identidade->setText(c.Identidade);
    m_placa->setText(c.Placa);
    m_odometro->setText(c.Odometro);
}

void TFrmIdenticaCliente::leCampos()
{
    // Copies every box into logica.campos; confirmar and selecionar call it first so the logic
    // sees what is on screen, unconfirmed edits included.
    TClienteCupom& c = logica.campos;
    c.Cliente = m_nome->text();
    c.Endereco = m_endereco->text();
    c.Numero = m_numero->text();
    c.Complemento = m_complemento->text();
    c.Bairro = m_bairro->text();
    c.Cidade = m_cidade->text();
    c.UF = m_uf->currentText();
    c.Cep = m_cep->text();
    c.CPF = m_cpf->text();
    c.Identidade = m_identidade->text();
    c.Placa = m_placa->text();
    c.Odometro = m_odometro->text();
}

void TFrmIdenticaCliente::voltaAoCpf()
{
    // After the focus change that is under way.
    QTimer::singleShot(0, this, [this] {
        m_cpf->setFocus(Qt::OtherFocusReason);
        // Selecting the text lets the operator retype the document at once.
        m_cpf->selectAll();
    });
}

// When the check passes, the box shows what ValidaDocumentoCliente returns instead of what was
// typed; when naBorda returns false the operator is sent back to the box.
void TFrmIdenticaCliente::saiCpf()
{
    QString digitos;
    if (naBorda([&] { digitos = pos::ValidaDocumentoCliente(m_cpf->text()); })) {
        m_cpf->setText(digitos);
    } else {
        voltaAoCpf();
    }
}

bool TFrmIdenticaCliente::eventFilter(QObject* watched, QEvent* event)
{
    // m_fechando skips the check while the window is closing after confirm or cancel; isVisible
    // skips focus changes of a hidden window.
    if (watched == m_cpf && event->type() == QEvent::FocusOut && !m_fechando && isVisible()) {
        // A message box or a menu taking the focus is not the operator
        // leaving the box.
        const Qt::FocusReason motivo = static_cast<QFocusEvent*>(event)->reason();
        if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason) {
            saiCpf();
        }
    }
    // The event always goes on to the base handler, so the box still gets its focus-out.
    return QDialog::eventFilter(watched, event);
}

void TFrmIdenticaCliente::confirmar()
{
    leCampos();
    bool confirmado = false;
    const bool ok = naBorda([&] { confirmado = logica.Confirmar(); });
    // A failure inside Confirmar sends the operator back to the CPF box and leaves the window
    // open.
    if (!ok) {
        voltaAoCpf();
        return;
    }
    // Confirmar declining without failing opens the contact list instead of closing.
    if (!confirmado) {
        selecionar();
        return;
    }
    // Set before accept so the CPF focus-out caused by closing is not checked.
    m_fechando = true;
    accept();
}

void TFrmIdenticaCliente::selecionar()
{
    // The typed values are saved into the logic before the list opens. If nothing is picked or
    // SelecionaContato fails, the boxes keep what was typed; on success they show the logic's
    // values.
    leCampos();
    const std::optional<int> id = TFrmListaContatos::escolhe(this);
    if (id && naBorda([&] { logica.SelecionaContato(*id); })) {
        mostraCampos();
    }
}

void TFrmIdenticaCliente::cancelar()
{
    // The logic is told first; QDialog::reject is called directly because this class's own reject
    // calls cancelar.
    logica.Cancelar();
    m_fechando = true;
    QDialog::reject();
}

void TFrmIdenticaCliente::reject()
{
    // Esc arrives here, so it cancels through the same path as F3.
    cancelar();
}

} // namespace pdv::ui
