#pragma once
// Helpers every dialog of the program shares: showing a form modally, Enter
// as Tab, the keypad's decimal comma, sorting a grid by a clicked title and
// enabling the buttons of a record-editing frame.

#include <QColor>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <memory>
#include <utility>

class QTableView;
class QWidget;

namespace pdv::ui {

// Creates the form, shows it modally and frees it when it closes, also when
// an exception leaves the dialog. Returns the dialog's result code.
template <class T, class... Args>
int MostraFormModal(Args&&... args)
{
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    // The form is freed here; a self-deleting form would be freed twice.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    return form->exec();
}

// Around a message box or a dialog: when it ends, the widget that had the
// keyboard focus when it began gets it back, its window raised and active
// again, so the keys go on where the command came from (a window manager
// may otherwise leave no window active after a modal one closes). Nothing
// when that widget is gone or hidden meanwhile.
class DevolveFoco {
public:
    DevolveFoco();
    ~DevolveFoco();
    DevolveFoco(const DevolveFoco&) = delete;
    DevolveFoco& operator=(const DevolveFoco&) = delete;

private:
    QPointer<QWidget> m_foco;
};

// Gives `campo` the keyboard focus, its window raised and made active first.
void FocaCampo(QWidget* campo);

// Watches every dialog of the application: when one closes and leaves no
// window active (no window manager hands the keys on, or it hands them to
// nobody), the window it was opened over gets them back, at the field that
// had them, or else the open modal window or the main window. The GUI
// operator installs it once for the program.
class DevolveFocoAoFecharDialogo : public QObject {
    Q_OBJECT
public:
    explicit DevolveFocoAoFecharDialogo(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Enter moves the focus to the next control of `form`, as Tab would, unless
// the focus is in a grid (a QAbstractItemView, also its cell editor), which
// keeps Enter for itself, or on a button, which Enter presses.
// Watches every key typed anywhere in the form, before the control gets it;
// it lives as long as the form (its parent).
class EnterComoTab : public QObject {
    Q_OBJECT
public:
    explicit EnterComoTab(QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_form;
};

// The keypad's decimal key pressed in `alvo` (one edit, or a whole form and
// every control in it) reaches the control as ",", the decimal comma of
// amounts, whatever the keyboard layout puts on that key. Every other key,
// the main keyboard's "." included, reaches it as typed: the amount reader
// (LeValorDigitado) tells a decimal point from a thousands point, or refuses
// a text that could be either. Lives as long as `alvo` (its parent).
class AjustaSeparadorDecimal : public QObject {
    Q_OBJECT
public:
    explicit AjustaSeparadorDecimal(QWidget* alvo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_alvo;
};

// The model a sortable grid shows: the source rows sorted by one column, with
// that column's title painted in the sorted colour.
class ProxyOrdenacao : public QSortFilterProxyModel {
    Q_OBJECT
public:
    static inline const QColor kCorOrdenada{0x77, 0xBB, 0xFF};

    explicit ProxyOrdenacao(QObject* parent = nullptr);
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Column the rows are sorted by, -1 while unsorted.
    int colunaOrdenada() const { return sortColumn(); }
};

// Clicking a title of `grade` sorts its rows by that column (ascending) and
// colours that title #77BBFF; the other titles keep the default colour.
// The grid's model is put behind a ProxyOrdenacao (unless it already is
// one): read selections through proxy()->mapToSource. Columns marked with
// naoOrdenar (pictures, long texts, computed columns) ignore the click.
class OrdenaGridPorColuna : public QObject {
    Q_OBJECT
public:
    explicit OrdenaGridPorColuna(QTableView* grade);

    ProxyOrdenacao* proxy() const { return m_proxy; }
    void naoOrdenar(int coluna) { m_semOrdem.insert(coluna); }
    // What a click on the title of `coluna` does.
    void ordena(int coluna);

private:
    QTableView* m_grade;
    ProxyOrdenacao* m_proxy;
    QSet<int> m_semOrdem;
};

// In a frame of record buttons: "BtnExcluir" is enabled when there are rows,
// "BtnCancelar" and "BtnConfirmar" while a record is being edited or
// inserted, "BtnIncluir" while none is. A button whose "tag" property is not
// zero is left alone.
void AtualizaBotoesFrame(QWidget* frame, bool temLinhas, bool editando);

} // namespace pdv::ui
