#pragma once
// The base of every registration window: one data set shown in a grid, the
// boxes a subclass puts in camposLayout(), and the frame of record buttons
// "F2 - &Incluir", "F3 - &Excluir", "F4 - &Confirmar", "F5 - C&ancelar"
// (also on the keys F2..F5, which do nothing while their button is
// disabled). The rules are shell::TCadPadrao's; this window only moves the
// boxes to the data set and back, and shows refusals and failures once.
//
// A subclass fills mostraCampos() (current row -> boxes) and leCampos()
// (boxes -> row being edited) and calls campoAlterado() when the operator
// types over a box, which puts the current row in edit. While a row is
// being edited the grid is locked on it; closing the window (the title
// bar's X, Esc) is refused until it is confirmed or cancelled.

#include "common/db/DataSet.h"
#include "shell/CadPadrao.h"

#include <QDialog>
#include <QVBoxLayout>

class QFrame;
class QPushButton;
class QTableView;

namespace pdv::db {
class DataSetModel;
}

namespace pdv::ui {

class TFrmCadPadrao : public QDialog {
    Q_OBJECT
public:
    // The data set is the subclass's; it must outlive the window. It is
    // opened by the subclass (or before the window shows).
    explicit TFrmCadPadrao(db::DataSet& dataSet, QWidget* parent = nullptr);
    ~TFrmCadPadrao() override;

    shell::TCadPadrao logica;

    QTableView* grade() const { return m_grade; }
    db::DataSetModel* modelo() const { return m_modelo; }
    QFrame* frameBotoes() const { return m_frame; }

    // Grid, buttons and boxes again from the data set (after the subclass
    // changed it by itself, e.g. opened it).
    void atualizaTela();

public Q_SLOTS:
    void incluir();
    void excluir();
    void confirmar();
    void cancelar();
    // The operator typed over a box of the current row.
    void campoAlterado();

protected:
    // Where the subclass puts its boxes (above the grid).
    QVBoxLayout* camposLayout() const { return m_campos; }
    // Current row -> boxes (also with no row: empty them).
    virtual void mostraCampos() {}
    // Boxes -> the row being edited, before it is saved.
    virtual void leCampos() {}
    // The first box, focused when a row is appended.
    virtual QWidget* primeiroCampo() const { return nullptr; }

    // Every way of closing (Esc, the title bar, accept) passes here.
    void done(int resultado) override;

private:
    void linhaEscolhida();

    db::DataSet& m_ds;
    db::DataSetModel* m_modelo = nullptr;
    QTableView* m_grade = nullptr;
    QFrame* m_frame = nullptr;
    QVBoxLayout* m_campos = nullptr;
    QPushButton* m_incluir = nullptr;
    QPushButton* m_excluir = nullptr;
    QPushButton* m_confirmar = nullptr;
    QPushButton* m_cancelar = nullptr;
    // While the window itself moves the grid's selection.
    bool m_sincronizando = false;
};

} // namespace pdv::ui
