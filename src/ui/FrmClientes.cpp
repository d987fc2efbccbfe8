/*
 * Two windows over TDmClientes. TFrmClientes lists CdsListaClientes through TFrmConsPadrao and
 * runs PesquisaClientes with the search text. It opens TFrmCadastroCliente for a new or the
 * current ID, and searches again after the form closes or after a delete. The form builds one line
 * edit per column into m_campos, keyed by column name. It loads CdsContatos into the edits on its
 * first non-spontaneous show and copies them back only at confirm, where ConfirmaCliente saves the
 * row. m_carregado keeps the checks on leaving a field from running before that load.
 */
#include "ui/FrmClientes.h"

#include "common/Operator.h"
#include "common/Recusa.h"
#include "registration/DmClientes.h"
#include "registration/RegrasCadastro.h"
#include "shell/CadPadrao.h"
#include "ui/FormHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pdv::ui {

namespace {

// Each button is added to the given layout and returned so the caller can connect it.
QPushButton* botao(QWidget* pai, QLayout* layout, const QString& nome, const QString& texto)
{
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    // Enter belongs to the search box, the grid and the fields, never to a
    // default button.
    b->setAutoDefault(false);
    layout->addWidget(b);
    return b;
}

// The labels contain accented letters and are converted as UTF-8. Column names are plain ASCII and
// use fromLatin1.
QString u8(const char* s) { return QString::fromUtf8(s); }

} // namespace

// ------------------------------------------------------------------ the list

TFrmClientes::TFrmClientes(TDmClientes& clientes, TDmTramix& tramix, QWidget* parent)
    : TFrmConsPadrao(clientes.CdsListaClientes, parent)
    , m_clientes(clientes)
    , m_tramix(tramix)
{
    setObjectName(QStringLiteral("FrmClientes"));
    setWindowTitle(QStringLiteral("Consulta de Clientes"));
    m_tipo = new QComboBox(this);
    m_tipo->setObjectName(QStringLiteral("CbxTipoPesquisa"));
    m_tipo->addItems({u8("Código"), u8("Descrição")});
    // Index 1 ("Descrição") is the default. executaPesquisa() passes index 0 as "search by code".
    m_tipo->setCurrentIndex(1);
    botoesLayout()->addWidget(m_tipo);
    connect(botao(this, botoesLayout(), QStringLiteral("BtnNovo"), QStringLiteral("Novo")), &QPushButton::clicked, this,
            &TFrmClientes::novo);
    connect(botao(this, botoesLayout(), QStringLiteral("BtnAlterar"), QStringLiteral("Alterar")), &QPushButton::clicked, this,
            &TFrmClientes::alterar);
    connect(botao(this, botoesLayout(), QStringLiteral("BtnExcluir"), QStringLiteral("Excluir")), &QPushButton::clicked, this,
            &TFrmClientes::excluir);
    connect(botao(this, botoesLayout(), QStringLiteral("BtnLocalizar"), QStringLiteral("Localizar")), &QPushButton::clicked,
            this, &TFrmClientes::pesquisar);
    connect(botao(this, botoesLayout(), QStringLiteral("BtnFechar"), QStringLiteral("Fechar")), &QPushButton::clicked, this,
            &QDialog::reject);
    // Leaving the search text runs the search.
    connect(busca(), &QLineEdit::editingFinished, this, [this] {
        if (!busca()->hasFocus()) {
            pesquisar();
        }
    });
}

void TFrmClientes::executaPesquisa()
{
    PesquisaClientes(consulta(), m_tipo->currentIndex() == 0, busca()->text().trimmed());
}

int TFrmClientes::idAtual() const
{
    const db::DataSet& d = consulta();
    // A closed or empty data set yields 0, which alterar() and excluir() treat as "no row".
    return d.isOpen() && !d.isEmpty() ? d.integer(QStringLiteral("ID")) : 0;
}

void TFrmClientes::escolher()
{
    // In picking mode, choosing a row returns its ID and closes the list instead of opening the
    // form.
    if (sApenasConsulta) {
        sCodCli = idAtual();
        accept();
        return;
    }
    alterar();
}

void TFrmClientes::abreCadastro(int id)
{
    // The form is modal. The search reruns whatever the form's result, so the list shows any saved
    // change.
    TFrmCadastroCliente frm(m_clientes, m_tramix, id, this);
    frm.exec();
    pesquisar();
}

void TFrmClientes::novo() { abreCadastro(0); }

void TFrmClientes::alterar()
{
    if (const int id = idAtual()) {
        abreCadastro(id);
    }
}

void TFrmClientes::excluir()
{
    const int id = idAtual();
    // A delete needs a current row and the operator's confirmation. The window title is used as
    // the dialog's caption.
    if (id == 0 || !operador().confirm(u8(shell::kMsgConfirmaExclusao), windowTitle())) {
        return;
    }
    // The list is searched again even when naBorda reports a failure.
    naBorda([&] { ExcluiContato(consulta().connection(), id); });
    pesquisar();
}

// ------------------------------------------------------------------ the form

TFrmCadastroCliente::TFrmCadastroCliente(TDmClientes& clientes, TDmTramix& tramix, int sIDCliente, QWidget* parent)
    : QDialog(parent)
    , m_clientes(clientes)
    , m_tramix(tramix)
    , m_id(sIDCliente)
{
    setObjectName(QStringLiteral("FrmCadastroCliente"));
    setWindowTitle(QStringLiteral("Cadastro de Clientes"));
    m_paginas = new QTabWidget(this);

    auto* pessoais = new QWidget(m_paginas);
    auto* fp = new QFormLayout(pessoais);
    auto* tipos = new QHBoxLayout;
    m_cliente = new QRadioButton(QStringLiteral("CLIENTE"), pessoais);
    m_fornecedor = new QRadioButton(QStringLiteral("FORNECEDOR"), pessoais);
    m_ambos = new QRadioButton(QStringLiteral("AMBOS"), pessoais);
    m_ativo = new QCheckBox(QStringLiteral("Ativo"), pessoais);
    m_ativo->setObjectName(QStringLiteral("ChkAtivo"));
    tipos->addWidget(m_cliente);
    tipos->addWidget(m_fornecedor);
    tipos->addWidget(m_ambos);
    tipos->addWidget(m_ativo);
    fp->addRow(tipos);
    // Three tables of (column, label, maximum length). Each entry becomes an edit named "Edt" +
    // column on its tab, in table order.
    const struct {
        const char* coluna;
        const char* rotulo;
        int tamanho;
    } dados[] = {{"NOME", "Nome", 50},           {"CNPJ_CPF", "CNPJ/CPF", 20},    {"INSC_RG", "Insc./RG", 20},
                 {"ENDERECO", "Endereço", 30},   {"NUM_END", "Número", 10},       {"COMPLEMENTO", "Complemento", 20},
                 {"BAIRRO_END", "Bairro", 20},   {"CIDADE_END", "Cidade", 20},    {"UF_END", "UF", 2},
                 {"CEP_END", "CEP", 10},         {"CODCIDADE", "Cód. IBGE", 7},   {"TELEFONE", "Telefone", 12},
                 {"CELULAR", "Celular", 12},     {"EMAIL", "E-mail", 200}},
      entrega[] = {{"END_ENTREGA", "Endereço", 30},      {"NUM_END_ENTREGA", "Número", 10},
                   {"COMPL_ENT", "Complemento", 20},     {"BAIRRO_END_ENTREGA", "Bairro", 20},
                   {"CID_END_ENTREGA", "Cidade", 20},    {"UF_END_ENT", "UF", 2},
                   {"CEP_END_ENTREGA", "CEP", 10}},
      outros[] = {{"CONTATO", "Contato", 50},           {"LOCAL_TRAB", "Local de trabalho", 50},
                  {"END_LOCAL_TRAB", "Endereço do trabalho", 50}, {"TELEFONE_TRAB", "Telefone do trabalho", 12},
                  {"FILIACAO_PAI", "Pai", 50},          {"FILIACAO_MAE", "Mãe", 50},
                  {"SITE", "Site", 200}};
    for (const auto& c : dados) {
        fp->addRow(u8(c.rotulo), novoCampo(QString::fromLatin1(c.coluna), c.tamanho));
    }
    m_paginas->addTab(pessoais, QStringLiteral("Dados Pessoais"));

    auto* pEntrega = new QWidget(m_paginas);
    auto* fe = new QFormLayout(pEntrega);
    for (const auto& c : entrega) {
        fe->addRow(u8(c.rotulo), novoCampo(QString::fromLatin1(c.coluna), c.tamanho));
    }
    m_paginas->addTab(pEntrega, u8("Endereço de Entrega"));

    auto* pOutros = new QWidget(m_paginas);
    auto* fo = new QFormLayout(pOutros);
    for (const auto& c : outros) {
        fo->addRow(u8(c.rotulo), novoCampo(QString::fromLatin1(c.coluna), c.tamanho));
    }
    m_paginas->addTab(pOutros, QStringLiteral("Outros Dados"));

    auto* botoes = new QHBoxLayout;
    auto* confirma = botao(this, botoes, QStringLiteral("BtnConfirmar"), QStringLiteral("F4 - &Confirmar"));
    auto* cancela = botao(this, botoes, QStringLiteral("BtnCancelar"), QStringLiteral("F5 - C&ancelar"));
    connect(confirma, &QPushButton::clicked, this, &TFrmCadastroCliente::confirmar);
    connect(cancela, &QPushButton::clicked, this, &TFrmCadastroCliente::cancelar);
    // F4 and F5 call the same slots as the buttons, so the keys and the clicks behave alike.
    connect(new QShortcut(QKeySequence(Qt::Key_F4), this), &QShortcut::activated, this, &TFrmCadastroCliente::confirmar);
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, &TFrmCadastroCliente::cancelar);

    auto* l = new QVBoxLayout(this);
    l->addWidget(m_paginas, 1);
    l->addLayout(botoes);
    new EnterComoTab(this);
}

QLineEdit* TFrmCadastroCliente::novoCampo(const QString& coluna, int tamanho)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("Edt") + coluna);
    e->setMaxLength(tamanho);
    m_campos.insert(coluna, e);
    // Only these columns get a check on leaving. The "CEP_" prefix covers both CEP_END and
    // CEP_END_ENTREGA.
    if (coluna == QStringLiteral("CNPJ_CPF") || coluna == QStringLiteral("CODCIDADE") || coluna.startsWith(QStringLiteral("CEP_"))) {
        connect(e, &QLineEdit::editingFinished, this, [this, coluna] { campoDeixado(coluna); });
    }
    return e;
}

void TFrmCadastroCliente::campoDeixado(const QString& coluna)
{
    QLineEdit* e = m_campos.value(coluna);
    // The box of a refusal takes the focus: that second leaving is not a
    // new one.
    if (!m_carregado || e->property("verificando").toBool()) {
        return;
    }
    e->setProperty("verificando", true);
    const bool ok = naBorda([&] {
        if (coluna == QStringLiteral("CNPJ_CPF")) {
            ValidaDocumento(e->text());
        } else if (coluna == QStringLiteral("CODCIDADE")) {
            ValidaCodCidade(m_clientes, e->text());
        } else {
            // The CEP box's text is replaced by NormalizaCEP's result, so the normalized form is
            // what gets saved.
            e->setText(NormalizaCEP(e->text()));
        }
    });
    if (!ok) {
        e->selectAll();
        e->setFocus(Qt::OtherFocusReason);
    }
    e->setProperty("verificando", false);
}

void TFrmCadastroCliente::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events, which come from the window system, are skipped, and m_carregado
    // limits the load to once. The row is loaded only when the window is shown.
    if (event->spontaneous() || m_carregado) {
        return;
    }
    naBorda([this] { carrega(); });
    m_paginas->setCurrentIndex(0);
    m_campos.value(QStringLiteral("NOME"))->setFocus(Qt::OtherFocusReason);
}

void TFrmCadastroCliente::carrega()
{
    db::DataSet& d = m_clientes.CdsContatos;
    // An existing ID that Dados_Contato finds is put in edit. Otherwise (ID 0, or not found) an
    // empty query is run and a new row is appended. Example: ID 57 that is not found becomes a new
    // customer.
    if (m_id > 0 && m_clientes.Dados_Contato(m_id)) {
        d.edit();
    } else {
        m_clientes.Dados_Contato(0);
        d.append();
    }
    m_clientes.Dados_UF();
    for (auto it = m_campos.cbegin(); it != m_campos.cend(); ++it) {
        it.value()->setText(d.text(it.key()).trimmed());
    }
    const QString tipo = d.text(QStringLiteral("TIPO_CONTATO"));
    (tipo == QStringLiteral("C") ? m_cliente : tipo == QStringLiteral("F") ? m_fornecedor : m_ambos)->setChecked(true);
    m_ativo->setChecked(d.text(QStringLiteral("ATIVO")) != QStringLiteral("F"));
    m_carregado = true;
}

void TFrmCadastroCliente::copiaParaRegistro()
{
    db::DataSet& d = m_clientes.CdsContatos;
    for (auto it = m_campos.cbegin(); it != m_campos.cend(); ++it) {
        const QString t = it.value()->text().trimmed();
        // A blank (trimmed) box is written as a null QVariant, not as an empty string.
        d.setField(it.key(), t.isEmpty() ? QVariant() : QVariant(t));
    }
    d.setField(QStringLiteral("TIPO_CONTATO"), m_cliente->isChecked()      ? QStringLiteral("C")
                                               : m_fornecedor->isChecked() ? QStringLiteral("F")
                                                                           : QStringLiteral("A"));
    d.setField(QStringLiteral("ATIVO"), m_ativo->isChecked() ? QStringLiteral("T") : QStringLiteral("F"));
}

void TFrmCadastroCliente::confirmar()
{
    // Nothing happens unless the row is in edit or insert, for instance when carrega() failed
    // before reaching edit() or append().
    if (!m_clientes.CdsContatos.editing()) {
        return;
    }
    int id = 0;
    const bool ok = naBorda([&] {
        copiaParaRegistro();
        id = ConfirmaCliente(m_clientes, m_tramix);
    });
    if (ok) {
        // The ID is kept only when both the copy and ConfirmaCliente succeed.
        m_idGravado = id;
        accept();
    }
}

void TFrmCadastroCliente::cancelar()
{
    // If the operator declines, the form stays open with the row still in edit.
    if (!operador().confirm(u8(shell::kMsgConfirmaCancelamento), windowTitle())) {
        return;
    }
    if (m_clientes.CdsContatos.editing()) {
        m_clientes.CdsContatos.cancel();
    }
    QDialog::reject();
}

// Esc and the title bar's close both reach reject(), so every way of closing asks first.
void TFrmCadastroCliente::reject() { cancelar(); }

} // namespace pdv::ui
