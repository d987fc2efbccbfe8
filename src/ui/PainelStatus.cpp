/*
 * Paints each panel's text cut with an ellipsis at the panel's own width and keeps the tooltip in
 * step with that cut; FaixaPaineis places a row of them by hand. When a panel's text changes it
 * calls updateGeometry, which reaches the row as a LayoutRequest. The row then recomputes every
 * panel's width in distribui, as it also does on each resize.
 */
#include "ui/PainelStatus.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <vector>

namespace pdv::ui {

namespace {

constexpr int kRecuo = 4; // text distance from the panel's frame

} // namespace

PainelStatus::PainelStatus(const QString& texto, int larguraMinima, QWidget* parent)
    : QLabel(texto, parent)
    , m_larguraMinima(larguraMinima)
{
    setIndent(kRecuo);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    atualizaDica();
}

void PainelStatus::setTexto(const QString& texto)
{
    // Same text: no relayout and no tooltip change.
    if (texto == text()) {
        return;
    }
    setText(texto);
    updateGeometry();
    atualizaDica();
}

QRect PainelStatus::areaTexto() const { return contentsRect().adjusted(kRecuo, 0, -kRecuo, 0); }

QString PainelStatus::textoVisivel() const
{
    // Elided against the same rect that paintEvent draws in, so the tooltip decision matches what
    // is painted; a negative width is clamped to 0.
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, areaTexto().width()));
}

void PainelStatus::setCresceComTexto(bool cresce)
{
    m_cresceComTexto = cresce;
    updateGeometry();
}

QSize PainelStatus::sizeHint() const
{
    int largura = m_larguraMinima;
    if (m_cresceComTexto) {
        // One pixel more than the text: elidedText cuts at the exact width.
        largura = std::max(largura, fontMetrics().horizontalAdvance(text()) + 2 * kRecuo + 2 * frameWidth() + 1);
    }
    return {largura, QLabel::sizeHint().height()};
}

QSize PainelStatus::minimumSizeHint() const { return {m_larguraMinima, QLabel::minimumSizeHint().height()}; }

void PainelStatus::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawFrame(&p);
    // QLabel's own painting is replaced so that the text drawn is the elided one, on a single
    // line.
    style()->drawItemText(&p, areaTexto(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          textoVisivel(), foregroundRole());
}

void PainelStatus::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    atualizaDica();
}

void PainelStatus::atualizaDica() { setToolTip(cortado() ? text() : QString()); }

// ---------------------------------------------------------------------------
// FaixaPaineis

FaixaPaineis::FaixaPaineis(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void FaixaPaineis::adiciona(PainelStatus* painel)
{
    painel->setParent(this);
    m_paineis << painel;
    updateGeometry();
    distribui();
}

QSize FaixaPaineis::sizeHint() const
{
    int largura = 0;
    int altura = 0;
    for (qsizetype i = 0; i < m_paineis.size(); ++i) {
        const PainelStatus* p = m_paineis[i];
        // The last panel counts at its minimum, since it only takes what the others leave: hints
        // of 200 and 130 with a last minimum of 120 give 450 + 2 × 2 = 454.
        largura += (i + 1 == m_paineis.size() ? p->minimumSizeHint() : p->sizeHint()).width();
        altura = std::max(altura, p->sizeHint().height());
    }
    return {largura + kEspaco * int(std::max<qsizetype>(0, m_paineis.size() - 1)), altura};
}

QSize FaixaPaineis::minimumSizeHint() const
{
    int largura = 0;
    int altura = 0;
    for (const PainelStatus* p : m_paineis) {
        largura += p->minimumSizeHint().width();
        altura = std::max(altura, p->minimumSizeHint().height());
    }
    return {largura + kEspaco * int(std::max<qsizetype>(0, m_paineis.size() - 1)), altura};
}

bool FaixaPaineis::event(QEvent* event)
{
    // A panel whose text changed asks for another width.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        distribui();
        // Handled here by placing the panels again, then consumed.
        return true;
    }
    return QWidget::event(event);
}

void FaixaPaineis::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    distribui();
}

void FaixaPaineis::distribui()
{
    const int n = int(m_paineis.size());
    if (n == 0) {
        return;
    }
    std::vector<int> larguras(static_cast<size_t>(n));
    std::vector<int> desejadas(static_cast<size_t>(n));
    // This is the width left after the gaps and every panel's minimum. It may be negative, and
    // then no panel grows and every panel keeps its minimum.
    int livre = width() - kEspaco * (n - 1);
    for (int i = 0; i < n; ++i) {
        larguras[size_t(i)] = m_paineis[i]->minimumSizeHint().width();
        desejadas[size_t(i)] = i + 1 == n ? larguras[size_t(i)] : m_paineis[i]->sizeHint().width();
        livre -= larguras[size_t(i)];
    }
    // Equal shares to every panel still short of its text, until each has
    // it or the width runs out; every round gives at least one pixel.
    while (livre > 0) {
        std::vector<int> curtos;
        for (int i = 0; i + 1 < n; ++i) {
            if (larguras[size_t(i)] < desejadas[size_t(i)]) {
                curtos.push_back(i);
            }
        }
        if (curtos.empty()) {
            break;
        }
        // Example: a width of 500 leaves 496 after the gaps, and with minimums 100, 100 and 120
        // that leaves 176, with 200 and 130 wanted. Shares of 88 give 188 and 130, leaving 58. The
        // next round gives 12 to the first panel, leaving 46, and then no panel is short.
        const int parte = std::max(1, livre / int(curtos.size()));
        for (const int i : curtos) {
            const int d = std::min({parte, desejadas[size_t(i)] - larguras[size_t(i)], livre});
            larguras[size_t(i)] += d;
            livre -= d;
        }
    }
    // The last panel takes the rest: 120 + 46 = 166, so 200 + 130 + 166 + 4 fills the 500 pixels.
    larguras[size_t(n - 1)] += std::max(0, livre);
    int x = 0;
    for (int i = 0; i < n; ++i) {
        m_paineis[i]->setGeometry(x, 0, larguras[size_t(i)], height());
        x += larguras[size_t(i)] + kEspaco;
    }
}

} // namespace pdv::ui
