#pragma once
// The base of every lookup window: a search box, a grid over the window's
// query and a row of commands the subclass adds to botoesLayout(). On show
// the query is put on the main database connection (the published default
// connection) and run, and the search box takes the focus. Clicking a grid
// title sorts the rows by that column (OrdenaGridPorColuna). Enter in the
// search box runs pesquisar(); Enter or a double click on a row makes it the
// query's current row and runs escolher(); Esc closes.

#include "common/db/DataSet.h"

#include <QDialog>
#include <QHBoxLayout>

class QLineEdit;
class QShowEvent;
class QTableView;

namespace pdv::db {
class DataSetModel;
}

namespace pdv::ui {

class OrdenaGridPorColuna;

class TFrmConsPadrao : public QDialog {
    Q_OBJECT
public:
    // The query is the subclass's; it must outlive the window.
    explicit TFrmConsPadrao(db::DataSet& consulta, QWidget* parent = nullptr);
    ~TFrmConsPadrao() override;

    db::DataSet& consulta() const { return m_consulta; }
    QLineEdit* busca() const { return m_busca; }
    QTableView* grade() const { return m_grade; }
    db::DataSetModel* modelo() const { return m_modelo; }
    OrdenaGridPorColuna* ordenacao() const { return m_ordena; }

    // The grid again from the query (after the subclass ran it by itself).
    void atualizaGrade();

public Q_SLOTS:
    // Runs the search; a failure of the query is shown once.
    void pesquisar();

protected:
    // The search itself: by default the query runs again as it is; a
    // lookup window sets its filter from busca()->text() and opens it.
    virtual void executaPesquisa();
    // A row was chosen (the query is on it). By default the window closes
    // as accepted.
    virtual void escolher();
    QHBoxLayout* botoesLayout() const { return m_botoes; }

    void showEvent(QShowEvent* event) override;

private:
    void linhaAtivada(const QModelIndex& indice);

    db::DataSet& m_consulta;
    QLineEdit* m_busca = nullptr;
    QTableView* m_grade = nullptr;
    db::DataSetModel* m_modelo = nullptr;
    OrdenaGridPorColuna* m_ordena = nullptr;
    QHBoxLayout* m_botoes = nullptr;
};

} // namespace pdv::ui
