#include "ui/FrmCadPadrao.h"

#include "common/Recusa.h"
#include "common/db/DataSetModel.h"
#include "ui/FormHelpers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

namespace pdv::ui {

namespace {

QPushButton* botao(QFrame* frame, const char* nome, const QString& texto, Qt::Key tecla, QWidget* janela)
{
    auto* b = new QPushButton(texto, frame);
    b->setObjectName(QString::fromLatin1(nome));
    // The keys work from any box; the focus stays where the operator types,
    // and Enter in a box never presses a button behind the operator's back.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    // A disabled button ignores its key too (click() does nothing then).
    auto* atalho = new QShortcut(tecla, janela);
    QObject::connect(atalho, &QShortcut::activated, b, &QPushButton::click);
    return b;
}

} // namespace

TFrmCadPadrao::TFrmCadPadrao(db::DataSet& dataSet, QWidget* parent)
    : QDialog(parent)
    , logica(dataSet)
    , m_ds(dataSet)
{
    setObjectName(QStringLiteral("FrmCadPadrao"));

    m_modelo = new db::DataSetModel(m_ds, this);
    m_grade = new QTableView(this);
    m_grade->setObjectName(QStringLiteral("Grade"));
    m_grade->setModel(m_modelo);
    m_grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grade->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grade->horizontalHeader()->setStretchLastSection(true);
    connect(m_grade->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TFrmCadPadrao::linhaEscolhida);

    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("FrameBotoes"));
    m_frame->setFrameShape(QFrame::StyledPanel);
    m_incluir = botao(m_frame, "BtnIncluir", QStringLiteral("F2 - &Incluir"), Qt::Key_F2, this);
    m_excluir = botao(m_frame, "BtnExcluir", QStringLiteral("F3 - &Excluir"), Qt::Key_F3, this);
    m_confirmar = botao(m_frame, "BtnConfirmar", QStringLiteral("F4 - &Confirmar"), Qt::Key_F4, this);
    m_cancelar = botao(m_frame, "BtnCancelar", QStringLiteral("F5 - C&ancelar"), Qt::Key_F5, this);
    auto* linhaBotoes = new QHBoxLayout(m_frame);
    for (QPushButton* b : {m_incluir, m_excluir, m_confirmar, m_cancelar}) {
        linhaBotoes->addWidget(b);
    }
    linhaBotoes->addStretch(1);
    connect(m_incluir, &QPushButton::clicked, this, &TFrmCadPadrao::incluir);
    connect(m_excluir, &QPushButton::clicked, this, &TFrmCadPadrao::excluir);
    connect(m_confirmar, &QPushButton::clicked, this, &TFrmCadPadrao::confirmar);
    connect(m_cancelar, &QPushButton::clicked, this, &TFrmCadPadrao::cancelar);

    m_campos = new QVBoxLayout;
    auto* l = new QVBoxLayout(this);
    l->addLayout(m_campos);
    l->addWidget(m_grade, 1);
    l->addWidget(m_frame);
    resize(640, 480);
    new EnterComoTab(this);
    atualizaTela();
}

TFrmCadPadrao::~TFrmCadPadrao() = default;

void TFrmCadPadrao::atualizaTela()
{
    m_sincronizando = true;
    m_modelo->recarregar();
    if (m_ds.isOpen() && m_ds.recNo() >= 0) {
        m_grade->setCurrentIndex(m_modelo->index(m_ds.recNo(), 0));
    }
    m_sincronizando = false;
    // The row being typed stays the current one until it is confirmed or
    // cancelled (moving away would post it unsaved).
    const bool editando = logica.editando();
    m_grade->setEnabled(!editando);
    AtualizaBotoesFrame(m_frame, logica.temLinhas(), editando);
    mostraCampos();
}

void TFrmCadPadrao::linhaEscolhida()
{
    if (m_sincronizando || logica.editando() || !m_ds.isOpen()) {
        return;
    }
    const int linha = m_grade->currentIndex().row();
    if (linha >= 0 && linha != m_ds.recNo()) {
        m_ds.moveTo(linha);
        mostraCampos();
    }
}

void TFrmCadPadrao::incluir()
{
    bool incluiu = false;
    naBorda([&] { incluiu = logica.Incluir(); });
    if (!incluiu) {
        return; // the boxes keep what the operator is typing
    }
    atualizaTela();
    if (QWidget* campo = primeiroCampo()) {
        campo->setFocus(Qt::OtherFocusReason);
    }
}

void TFrmCadPadrao::excluir()
{
    bool excluiu = false;
    // A No leaves the boxes as the operator left them; a failure has put
    // the row back, and the screen shows it.
    if (!naBorda([&] { excluiu = logica.Excluir(); }) || excluiu) {
        atualizaTela();
    }
}

void TFrmCadPadrao::confirmar()
{
    naBorda([&] {
        if (logica.editando()) {
            leCampos();
        }
        logica.Confirmar();
    });
    atualizaTela();
}

void TFrmCadPadrao::cancelar()
{
    bool cancelou = false;
    // On No the operator goes on typing where the boxes are.
    if (!naBorda([&] { cancelou = logica.Cancelar(); }) || cancelou) {
        atualizaTela();
    }
}

void TFrmCadPadrao::campoAlterado()
{
    if (logica.editando()) {
        return;
    }
    bool editou = false;
    naBorda([&] { editou = logica.Editar(); });
    if (editou) {
        // Only the state: the boxes keep what the operator is typing.
        m_grade->setEnabled(false);
        AtualizaBotoesFrame(m_frame, logica.temLinhas(), true);
    }
}

void TFrmCadPadrao::done(int resultado)
{
    if (!naBorda([this] { logica.PodeFechar(); })) {
        return;
    }
    QDialog::done(resultado);
}

} // namespace pdv::ui
