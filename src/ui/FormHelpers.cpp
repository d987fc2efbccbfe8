#include "ui/FormHelpers.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QTimer>
#include <QWidget>

namespace pdv::ui {

namespace {

bool ehEnter(const QKeyEvent* tecla)
{
    return tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter;
}

// A grid keeps Enter for itself: it may be editing a cell, in which case the
// focus is in the cell editor, a child of the grid.
bool dentroDeGrade(QWidget* w, const QWidget* form)
{
    for (; w && w != form; w = w->parentWidget()) {
        if (qobject_cast<QAbstractItemView*>(w)) {
            return true;
        }
    }
    return false;
}

// The control Tab would reach from `atual` inside `form`.
QWidget* proximoControle(QWidget* form, QWidget* atual)
{
    for (QWidget* w = atual->nextInFocusChain(); w && w != atual; w = w->nextInFocusChain()) {
        if (w->window() != form || w == form) {
            continue;
        }
        if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) {
            continue;
        }
        if (!w->isEnabled() || !w->isVisibleTo(form) || w->focusProxy()) {
            continue;
        }
        return w;
    }
    return nullptr;
}

} // namespace

void FocaCampo(QWidget* campo)
{
    if (!campo || !campo->isVisible()) {
        return;
    }
    QWidget* janela = campo->window();
    if (QApplication::activeModalWidget() && QApplication::activeModalWidget() != janela
        && !janela->isAncestorOf(QApplication::activeModalWidget())) {
        // Another modal window is still open above it: it keeps the keys.
        campo->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!janela->isActiveWindow()) {
        janela->raise();
        janela->activateWindow();
    }
    campo->setFocus(Qt::OtherFocusReason);
}

namespace {

// The window the operator works in when nothing has the keys: the open
// modal window, or else the main window.
QWidget* janelaDeTrabalho()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->inherits("QMainWindow")) {
            return w;
        }
    }
    return nullptr;
}

QWidget* campoDe(QWidget* janela)
{
    return janela && janela->focusWidget() ? janela->focusWidget() : janela;
}

} // namespace

DevolveFocoAoFecharDialogo::DevolveFocoAoFecharDialogo(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool DevolveFocoAoFecharDialogo::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Hide || !qobject_cast<QDialog*>(watched)) {
        return false;
    }
    auto* dialogo = static_cast<QDialog*>(watched);
    QPointer<QWidget> dono = dialogo->parentWidget() ? dialogo->parentWidget()->window() : nullptr;
    QTimer::singleShot(0, this, [dono] {
        const QWidget* ativa = QApplication::activeWindow();
        if (ativa && ativa->isVisible()) {
            return; // the keys went somewhere already
        }
        QWidget* alvo = dono && dono->isVisible() ? dono.data() : janelaDeTrabalho();
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != alvo) {
            alvo = modal;
        }
        FocaCampo(campoDe(alvo));
    });
    return false;
}

DevolveFoco::DevolveFoco() : m_foco(QApplication::focusWidget())
{
    if (!m_foco) {
        m_foco = QApplication::activeWindow();
    }
}

DevolveFoco::~DevolveFoco()
{
    QWidget* alvo = m_foco && m_foco->isVisible() ? m_foco.data() : nullptr;
    if (!alvo) {
        // Nobody had the keys (a window just closed, no window manager to
        // hand them on): the window the operator works in gets them.
        alvo = campoDe(janelaDeTrabalho());
    }
    FocaCampo(alvo);
}

// ---------------------------------------------------------------------------
// EnterComoTab

EnterComoTab::EnterComoTab(QWidget* form)
    : QObject(form)
    , m_form(form)
{
    // Keys go to the focused control, not to the form: only an application
    // filter sees them all first, as a form that previews its keys does.
    qApp->installEventFilter(this);
}

bool EnterComoTab::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_form || !watched->isWidgetType()) {
        return false;
    }
    auto* tecla = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = tecla->modifiers() & ~Qt::KeypadModifier;
    if (!ehEnter(tecla) || mods != Qt::NoModifier) {
        return false;
    }
    if (static_cast<QWidget*>(watched)->window() != m_form) {
        return false;
    }
    QWidget* atual = QApplication::focusWidget();
    if (!atual || atual->window() != m_form) {
        return false;
    }
    if (dentroDeGrade(atual, m_form) || qobject_cast<QAbstractButton*>(atual)) {
        return false;
    }
    if (QWidget* proximo = proximoControle(m_form, atual)) {
        proximo->setFocus(Qt::TabFocusReason);
    }
    return true;
}

// ---------------------------------------------------------------------------
// AjustaSeparadorDecimal

AjustaSeparadorDecimal::AjustaSeparadorDecimal(QWidget* alvo)
    : QObject(alvo)
    , m_alvo(alvo)
{
    qApp->installEventFilter(this);
}

bool AjustaSeparadorDecimal::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_alvo || !watched->isWidgetType()) {
        return false;
    }
    auto* tecla = static_cast<QKeyEvent*>(event);
    // Only the keypad's decimal key: a "." typed on the main keyboard
    // reaches the field as typed, and the amount reader decides what it
    // means ("1.500" is refused as ambiguous, never read as 1,50).
    if (!(tecla->modifiers() & Qt::KeypadModifier) || tecla->text() != QLatin1String(".")) {
        return false;
    }
    auto* w = static_cast<QWidget*>(watched);
    if (w != m_alvo && !m_alvo->isAncestorOf(w)) {
        return false;
    }
    QKeyEvent virgula(QEvent::KeyPress, Qt::Key_Comma, tecla->modifiers(), QStringLiteral(","),
                      tecla->isAutoRepeat(), ushort(tecla->count()));
    QCoreApplication::sendEvent(w, &virgula);
    return true;
}

// ---------------------------------------------------------------------------
// OrdenaGridPorColuna

ProxyOrdenacao::ProxyOrdenacao(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    connect(this, &QAbstractItemModel::layoutChanged, this, [this] {
        if (columnCount() > 0) {
            Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        }
    });
}

QVariant ProxyOrdenacao::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::BackgroundRole && orientation == Qt::Horizontal && section == sortColumn()) {
        return QBrush(kCorOrdenada);
    }
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

OrdenaGridPorColuna::OrdenaGridPorColuna(QTableView* grade)
    : QObject(grade)
    , m_grade(grade)
{
    m_proxy = qobject_cast<ProxyOrdenacao*>(grade->model());
    if (!m_proxy) {
        m_proxy = new ProxyOrdenacao(grade);
        m_proxy->setSourceModel(grade->model());
        grade->setModel(m_proxy);
    }
    grade->setSortingEnabled(false);
    QHeaderView* titulos = grade->horizontalHeader();
    titulos->setSectionsClickable(true);
    connect(titulos, &QHeaderView::sectionClicked, this, &OrdenaGridPorColuna::ordena);
}

void OrdenaGridPorColuna::ordena(int coluna)
{
    if (coluna < 0 || m_semOrdem.contains(coluna)) {
        return;
    }
    m_proxy->sort(coluna, Qt::AscendingOrder);
    m_grade->horizontalHeader()->viewport()->update();
}

// ---------------------------------------------------------------------------
// AtualizaBotoesFrame

void AtualizaBotoesFrame(QWidget* frame, bool temLinhas, bool editando)
{
    const auto ajusta = [frame](const char* nome, bool habilitado) {
        auto* botao = frame->findChild<QAbstractButton*>(QLatin1String(nome));
        if (botao && botao->property("tag").toInt() == 0) {
            botao->setEnabled(habilitado);
        }
    };
    ajusta("BtnExcluir", temLinhas);
    ajusta("BtnCancelar", editando);
    ajusta("BtnConfirmar", editando);
    ajusta("BtnIncluir", !editando);
}

} // namespace pdv::ui
