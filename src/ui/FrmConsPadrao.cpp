#include "ui/FrmConsPadrao.h"

#include "common/Recusa.h"
#include "common/db/DataSetModel.h"
#include "ui/FormHelpers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace pdv::ui {

TFrmConsPadrao::TFrmConsPadrao(db::DataSet& consulta, QWidget* parent)
    : QDialog(parent)
    , m_consulta(consulta)
{
    setObjectName(QStringLiteral("FrmConsPadrao"));

    m_busca = new QLineEdit(this);
    m_busca->setObjectName(QStringLiteral("EdtPesquisa"));
    m_modelo = new db::DataSetModel(m_consulta, this);
    m_grade = new QTableView(this);
    m_grade->setObjectName(QStringLiteral("Grade"));
    m_grade->setModel(m_modelo);
    m_grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grade->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grade->horizontalHeader()->setStretchLastSection(true);
    // The grid now shows the sorting proxy: rows are read through it.
    m_ordena = new OrdenaGridPorColuna(m_grade);

    connect(m_busca, &QLineEdit::returnPressed, this, &TFrmConsPadrao::pesquisar);
    // Enter on a row and a double click both arrive as an activation.
    connect(m_grade, &QAbstractItemView::activated, this, &TFrmConsPadrao::linhaAtivada);

    m_botoes = new QHBoxLayout;
    auto* l = new QVBoxLayout(this);
    l->addWidget(m_busca);
    l->addWidget(m_grade, 1);
    l->addLayout(m_botoes);
    resize(640, 480);
}

TFrmConsPadrao::~TFrmConsPadrao() = default;

void TFrmConsPadrao::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window brought back from the task bar is not shown anew.
    if (event->spontaneous()) {
        return;
    }
    if (naBorda([this] { m_consulta.setConnection(&db::conexaoPadrao()); })) {
        pesquisar();
    }
    m_busca->setFocus(Qt::OtherFocusReason);
}

void TFrmConsPadrao::pesquisar()
{
    naBorda([this] { executaPesquisa(); });
    atualizaGrade();
}

void TFrmConsPadrao::executaPesquisa()
{
    if (!m_consulta.sql().isEmpty()) {
        m_consulta.open();
    }
}

void TFrmConsPadrao::atualizaGrade()
{
    m_modelo->recarregar();
    if (m_grade->model()->rowCount() > 0) {
        m_grade->setCurrentIndex(m_grade->model()->index(0, 0));
    }
}

void TFrmConsPadrao::linhaAtivada(const QModelIndex& indice)
{
    // The grid may be sorted: its row is not the query's.
    const QModelIndex linha = m_ordena->proxy()->mapToSource(indice);
    if (!linha.isValid() || !m_consulta.isOpen()) {
        return;
    }
    m_consulta.moveTo(linha.row());
    escolher();
}

void TFrmConsPadrao::escolher() { accept(); }

} // namespace pdv::ui
