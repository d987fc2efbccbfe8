#include "ui/FrmMensagem.h"

#include <QApplication>
#include <QEvent>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace pdv::ui {

namespace {

// Paints a window that was just shown before the caller goes on with a long
// step. Only the window system's pending events are handled (expose, paint);
// keys the operator types meanwhile stay queued for the next window.
void pintaAgora(QWidget* janela)
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    janela->repaint();
}

void pintaFundo(QWidget* w, const QColor& fundo, const QColor& texto)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, fundo);
    pal.setColor(QPalette::WindowText, texto);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

QPointer<TFrmMensagem> g_frmMensagem;

const char* const kPropriedadeEspera = "pdvJanelaEspera";

// What every wait window shares: it never takes the focus or becomes the
// active window (the box that follows must be the one the operator types in).
void preparaJanelaEspera(QWidget* janela)
{
    janela->setProperty(kPropriedadeEspera, true);
    janela->setAttribute(Qt::WA_ShowWithoutActivating);
    janela->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
}

} // namespace

// Watches the application for modal windows opened while the wait window is
// shown; see the header.
class AfastaDeModais : public QObject {
public:
    explicit AfastaDeModais(QWidget* espera)
        : QObject(espera)
        , m_espera(espera)
    {
        qApp->installEventFilter(this);
    }

    // A modal window is on the screen: the wait window stays hidden.
    bool segurando() const { return !m_modais.isEmpty(); }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override
    {
        const QEvent::Type tipo = evento->type();
        if (tipo != QEvent::Show && tipo != QEvent::Hide) {
            return false;
        }
        auto* janela = qobject_cast<QWidget*>(objeto);
        if (!janela || !janela->isWindow() || janela == m_espera || EhJanelaEspera(janela)) {
            return false;
        }
        if (tipo == QEvent::Show && janela->isModal() && m_espera->isVisible() && !m_modais.contains(janela)) {
            m_modais << janela;
            connect(janela, &QObject::destroyed, this, [this] { solta(); });
            m_espera->hide();
        } else if (tipo == QEvent::Hide && m_modais.contains(janela)) {
            m_modais.removeAll(janela);
            solta();
        }
        return false;
    }

private:
    // Forgets the modal windows that are gone; with none left, shows the
    // wait window again for the rest of the step.
    void solta()
    {
        m_modais.removeAll(QPointer<QWidget>());
        if (m_modais.isEmpty() && !m_espera->isVisible()) {
            m_espera->show();
            m_espera->raise();
            pintaAgora(m_espera);
        }
    }

    QWidget* m_espera;
    QList<QPointer<QWidget>> m_modais;
};

bool EhJanelaEspera(const QWidget* janela) { return janela && janela->property(kPropriedadeEspera).toBool(); }

void CentralizaNaTela(QWidget* janela)
{
    QScreen* tela = janela->screen();
    if (!tela) {
        tela = QGuiApplication::primaryScreen();
    }
    if (!tela) {
        return;
    }
    const QRect area = tela->availableGeometry();
    janela->move(area.x() + (area.width() - janela->width()) / 2,
                 area.y() + (area.height() - janela->height()) / 2);
}

// ---------------------------------------------------------------------------
// TFormMensagem

TFormMensagem::TFormMensagem(const QString& mensagem, quint32 corPainel, quint32 corFonte, int altura,
                             int largura)
    : m_mensagem(mensagem)
    , m_largura(largura == 0 ? 350 : largura)
    , m_altura(altura == 0 ? 35 : altura)
    , m_corPainel(corPainel)
    , m_corFonte(corFonte)
{
    m_formMensagem = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    m_formMensagem->setObjectName(QStringLiteral("formMensagem"));
    m_formMensagem->setAttribute(Qt::WA_QuitOnClose, false);
    m_formMensagem->setFixedSize(m_largura, m_altura);
    preparaJanelaEspera(m_formMensagem);
    m_afasta = new AfastaDeModais(m_formMensagem);

    auto* fora = new QVBoxLayout(m_formMensagem);
    fora->setContentsMargins(0, 0, 0, 0);

    m_borda = new QFrame(m_formMensagem);
    m_borda->setObjectName(QStringLiteral("borda"));
    m_borda->setFrameShape(QFrame::Box);
    m_borda->setLineWidth(1);
    fora->addWidget(m_borda);

    auto* dentro = new QVBoxLayout(m_borda);
    dentro->setContentsMargins(1, 1, 1, 1);

    m_display = new QLabel(m_mensagem, m_borda);
    m_display->setObjectName(QStringLiteral("display"));
    m_display->setAlignment(Qt::AlignCenter);
    m_display->setWordWrap(true);
    QFont fonte = m_display->font();
    fonte.setBold(true);
    fonte.setPointSize(14);
    m_display->setFont(fonte);
    pintaFundo(m_display, QColor::fromRgb(m_corPainel), QColor::fromRgb(m_corFonte));
    dentro->addWidget(m_display);

    CentralizaNaTela(m_formMensagem);
}

TFormMensagem::~TFormMensagem() { destruir(); }

void TFormMensagem::mostrar()
{
    if (!m_formMensagem || m_afasta->segurando()) {
        return;
    }
    m_formMensagem->show();
    m_formMensagem->raise();
    pintaAgora(m_formMensagem);
}

void TFormMensagem::destruir()
{
    if (!m_formMensagem) {
        return;
    }
    m_formMensagem->hide();
    delete m_formMensagem;
    m_formMensagem = nullptr;
    m_borda = nullptr;
    m_display = nullptr;
    m_afasta = nullptr;
}

// ---------------------------------------------------------------------------
// TFrmMensagem

TFrmMensagem::TFrmMensagem(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FrmMensagem"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(488, 55);
    preparaJanelaEspera(this);
    m_afasta = new AfastaDeModais(this);
    pintaFundo(this, QColor(0xF3, 0xF3, 0xF3), palette().color(QPalette::WindowText));

    auto* linha = new QHBoxLayout(this);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(0);

    m_imagem = new QLabel(this);
    m_imagem->setObjectName(QStringLiteral("Image1"));
    m_imagem->setFixedWidth(51);
    m_imagem->setAlignment(Qt::AlignCenter);
    m_imagem->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    linha->addWidget(m_imagem);

    m_panelMens = new QLabel(QStringLiteral("Aguarde..."), this);
    m_panelMens->setObjectName(QStringLiteral("PanelMens"));
    m_panelMens->setAlignment(Qt::AlignCenter);
    m_panelMens->setWordWrap(true);
    QFont fonte = m_panelMens->font();
    fonte.setBold(true);
    m_panelMens->setFont(fonte);
    linha->addWidget(m_panelMens, 1);

    CentralizaNaTela(this);
}

QString TFrmMensagem::texto() const { return m_panelMens->text(); }

void TFrmMensagem::criaMensAguarde(const QString& texto)
{
    if (!g_frmMensagem) {
        g_frmMensagem = new TFrmMensagem;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    g_frmMensagem->m_panelMens->setText(texto);
    if (g_frmMensagem->m_afasta->segurando()) {
        return; // shown again with this text when the modal window closes
    }
    g_frmMensagem->show();
    g_frmMensagem->raise();
    pintaAgora(g_frmMensagem);
}

void TFrmMensagem::fechaMensAguarde()
{
    if (!g_frmMensagem) {
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    TFrmMensagem* janela = g_frmMensagem;
    g_frmMensagem = nullptr;
    janela->hide();
    delete janela;
}

TFrmMensagem* TFrmMensagem::instancia() { return g_frmMensagem; }

// ---------------------------------------------------------------------------
// TFrmMensageemProd

TFrmMensageemProd::TFrmMensageemProd(const QString& mensagem, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FrmMensageemProd"));
    setModal(true);
    // The full width of the sale screen, 852 pixels, or of a smaller screen;
    // a message longer than a line wraps instead of being cut.
    const int largura = std::min(852, screen()->availableGeometry().width());
    setFixedWidth(largura);
    setMinimumHeight(60);
    pintaFundo(this, QColor(Qt::red), QColor(Qt::white));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_panel = new QLabel(mensagem, this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setAlignment(Qt::AlignCenter);
    m_panel->setWordWrap(true);
    QFont fonte = m_panel->font();
    fonte.setBold(true);
    fonte.setPointSize(14);
    m_panel->setFont(fonte);
    pintaFundo(m_panel, QColor(Qt::red), QColor(Qt::white));
    layout->addWidget(m_panel);

    // No control takes the focus, so the window itself must, or Esc would
    // never reach it.
    setFocusPolicy(Qt::StrongFocus);
}

QString TFrmMensageemProd::mensagem() const { return m_panel->text(); }

void TFrmMensageemProd::setMensagem(const QString& mensagem) { m_panel->setText(mensagem); }

namespace {

// A key that types into a code entry: printable text or Enter, no command
// modifier (a function key or Alt+letter is a command and is not passed on).
bool digitaAlgo(const QKeyEvent* tecla)
{
    if (tecla->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
        return true;
    }
    const QString texto = tecla->text();
    return !texto.isEmpty() && texto.at(0).isPrint();
}

} // namespace

void TFrmMensageemProd::keyPressEvent(QKeyEvent* event)
{
    if (isVisible() && event->key() == Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (!digitaAlgo(event)) {
        event->accept(); // the notice keeps the other keys while it is up
        return;
    }
    // Closed first, so the control's own handling (Enter registering the
    // code) runs with the notice gone; keys still addressed to the hidden
    // notice follow the same way, in the order they were typed.
    if (isVisible()) {
        done(QDialog::Accepted);
    }
    QWidget* destino = m_destino;
    if (!destino || destino == this || !destino->isEnabled() || !destino->isVisible()) {
        return;
    }
    if (destino->window()->isVisible() && !destino->hasFocus()) {
        destino->setFocus(Qt::OtherFocusReason);
    }
    QKeyEvent copia(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                    ushort(event->count()));
    QCoreApplication::sendEvent(destino, &copia);
}

void TFrmMensageemProd::keyReleaseEvent(QKeyEvent* event) { event->accept(); }

void TFrmMensageemProd::showEvent(QShowEvent* event)
{
    // The control that had the keys; when a window has just closed and none
    // has them yet, the one the window under the notice will give them to.
    // A control of a window that has just closed (the one that opened the
    // sale) is not it.
    auto serve = [this](QWidget* w) { return w && w->window() != this && w->isVisible(); };
    QWidget* anterior = QApplication::focusWidget();
    if (!serve(anterior) && parentWidget()) {
        anterior = parentWidget()->window()->focusWidget();
    }
    m_destino = serve(anterior) ? anterior : nullptr;
    QDialog::showEvent(event);
    // Centred on the screen, not on the parent: the notice runs the full
    // width of the sale screen.
    CentralizaNaTela(this);
    setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace pdv::ui
