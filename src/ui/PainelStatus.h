#pragma once
// A status-bar panel that never hides part of a name without saying so: it
// keeps a minimum width, asks for the width of its whole text so the layout
// can grow it into free space, and when it still gets less it ends the text
// with "…" and shows the whole text as its tooltip.
//
// text() stays the whole text; only the painting is cut.

#include <QLabel>
#include <QList>

namespace pdv::ui {

class PainelStatus : public QLabel {
    Q_OBJECT
public:
    PainelStatus(const QString& texto, int larguraMinima, QWidget* parent = nullptr);

    // Use instead of setText(), so the tooltip follows the text.
    void setTexto(const QString& texto);
    // What the panel paints at its present width.
    QString textoVisivel() const;
    // Whether the text is cut at the present width.
    bool cortado() const { return textoVisivel() != text(); }

    int larguraMinima() const { return m_larguraMinima; }
    // Whether the panel asks the layout for its whole text's width (the
    // default) or only for its minimum: a panel whose text changes all the
    // time (the hints) takes what the others leave, so a long hint never
    // squeezes a name.
    void setCresceComTexto(bool cresce);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect areaTexto() const;
    void atualizaDica();

    int m_larguraMinima;
    bool m_cresceComTexto = true;
};

// A row of panels. The free width goes first to the panels whose text needs
// it, in equal shares (so a short name is shown whole before a long one
// gets more), and what is left to the last panel; when there is not enough,
// the last one gives way down to its minimum and then the longest texts
// are cut.
class FaixaPaineis : public QWidget {
public:
    explicit FaixaPaineis(QWidget* parent = nullptr);

    // Adds a panel on the right; the last one added takes the free width.
    void adiciona(PainelStatus* painel);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kEspaco = 2; // between two panels

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void distribui();

    QList<PainelStatus*> m_paineis;
};

} // namespace pdv::ui
