/*
 * Builds the main counter window around a shell::Principal: actions, a menu, a row of tool
 * buttons, an optional background picture and a status bar of panels. Every action and button only
 * calls into Principal, and the window's show, close and status-tip events are forwarded there
 * too. The constructor gives Principal the callbacks it uses to change panel texts and the title
 * and to open the login, till, release and coupon dialogs. It then calls formCreate, and a
 * single-shot timer runs Principal's timer1Timer once the event loop is running. The destructor
 * clears every callback this window installed, so Principal is not left holding calls into a
 * destroyed window.
 */
#include "ui/FrmPrincipalBalcano.h"

#include "shell/Sistema.h"
#include "ui/FrmLoginUsuario.h"

#include "shell/Principal.h"
#include "ui/FormHelpers.h"
#include "ui/FrmCaixa.h"
#include "ui/FrmEmiCupom.h"
#include "ui/FrmImforma.h"
#include "ui/FrmLiberacao.h"
#include "ui/PainelStatus.h"

#include <QAction>
#include <algorithm>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pdv::ui {

namespace {

// Adding the action to the owner widget lets its shortcut (F10 for Encerrar) work while the window
// is active. The status tip set here reaches event() below when the pointer rests on the action.
QAction* novaAcao(QWidget* dono, const char* nome, const QString& texto, const QString& dica)
{
    auto* acao = new QAction(texto, dono);
    acao->setObjectName(QLatin1String(nome));
    acao->setStatusTip(dica);
    acao->setToolTip(dica);
    dono->addAction(acao);
    return acao;
}

// A caption of several words on the two lines that make its widest line
// narrowest ("Emitir &Documento\nFiscal"); one word stays one line, with an
// empty second line so every icon sits at the same height. Seven buttons
// with one-line captions need more than the 800 pixels of a small
// checkout screen.
QString legendaEmDuasLinhas(const QString& texto, const QFontMetrics& fm)
{
    // The lambda takes its line by value, so remove strips the & markers from a copy only. The
    // mnemonic character is not drawn, so it is not measured.
    auto largura = [&fm](QString linha) { return fm.horizontalAdvance(linha.remove(QLatin1Char('&'))); };
    // The unsplit caption is the starting candidate. Example: "&Encerrar" has no space, the loop
    // never runs, and the result is "&Encerrar\n". "Registrar &suprimento" has one space; its
    // wider half, "suprimento", is narrower than the whole caption, so the split wins.
    QString melhor = texto + QLatin1Char('\n');
    int menorLargura = largura(texto);
    // Each space is tried as the break in turn, left to right. The comparison is strict, so when
    // two splits tie, the earlier one is kept.
    for (qsizetype i = texto.indexOf(QLatin1Char(' ')); i >= 0; i = texto.indexOf(QLatin1Char(' '), i + 1)) {
        const QString antes = texto.left(i);
        const QString depois = texto.mid(i + 1);
        const int maior = std::max(largura(antes), largura(depois));
        if (maior < menorLargura) {
            menorLargura = maior;
            melhor = antes + QLatin1Char('\n') + depois;
        }
    }
    return melhor;
}

} // namespace

TFrmPrincipalBalcano::TFrmPrincipalBalcano(shell::Principal& principal, QWidget* parent)
    : QMainWindow(parent)
    , m_principal(principal)
{
    setObjectName(QStringLiteral("FrmPrincipalBalcano"));
    setWindowTitle(m_principal.titulo());

    // The actions must exist before the menu and the button panel, because both take the m_act
    // pointers.
    criaAcoes();
    criaMenu();

    auto* cliente = new QWidget(this);
    cliente->setObjectName(QStringLiteral("Cliente"));
    auto* layout = new QVBoxLayout(cliente);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The button panel goes into the layout first, so it sits above the logo area.
    criaPainelBotoes(cliente);

    auto* area = new QWidget(cliente);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_imgLogoMarca = new QLabel(area);
    m_imgLogoMarca->setObjectName(QStringLiteral("ImgLogoMarca"));
    m_imgLogoMarca->setScaledContents(true);
    // The Ignored size policy, together with scaled contents, makes the picture stretch to the
    // area instead of forcing the window to the image's size.
    m_imgLogoMarca->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_imgLogoMarca->hide();
    areaLayout->addWidget(m_imgLogoMarca);
    layout->addWidget(area, 1);
    setCentralWidget(cliente);

    criaBarraStatus();

    // Principal names a panel by index. An index outside m_paineis is dropped instead of being
    // used.
    m_principal.painelAlterado = [this](int i, const QString& texto) {
        if (i >= 0 && i < int(m_paineis.size())) {
            m_paineis[size_t(i)]->setTexto(texto);
        }
    };
    m_principal.tituloAlterado = [this](const QString& titulo) { setWindowTitle(titulo); };
    // The login and the way out; whoever set them first (a test) keeps them.
    if (!m_principal.mostraLogin) {
        // Each *Proprio flag records that this window installed that callback. The destructor then
        // clears only its own callbacks and leaves one set elsewhere in place.
        m_loginProprio = true;
        // Only sOK and sContador are copied back into Principal's login. The dialog and its own
        // TLoginUsuario are destroyed when the lambda returns.
        m_principal.mostraLogin = [this](shell::TLoginUsuario& login, const QList<QPair<int, QString>>& empresas) {
            TFrmLoginUsuario frm(m_principal.sistema().DmClientes(), empresas, this);
            frm.exec();
            login.sOK = frm.sOK();
            login.sContador = frm.logica().sContador;
        };
    }
    if (!m_principal.mostraAbreCaixa) {
        m_caixaProprio = true;
        // Both till dialogs share one lambda, which lets them open Principal's fiscal menu without
        // holding Principal.
        auto menuFiscal = [this] { m_principal.menuFiscal(); };
        m_principal.mostraAbreCaixa = [this, menuFiscal](till::TAbreCaixa& logica) {
            TFrmAbreCaixa frm(logica, menuFiscal, this);
            frm.exec();
        };
        m_principal.mostraFechaCaixa = [this, menuFiscal](till::TFechaCaixa& logica) {
            TFrmFechaCaixa frm(logica, menuFiscal, this);
            frm.exec();
        };
        // The release dialog's sOk result is returned to Principal as the answer.
        m_principal.mostraLiberacao = [this] {
            TFrmLiberacao frm(m_principal.sistema().DmClientes(), this);
            frm.exec();
            return frm.sOk();
        };
    }
    if (!m_principal.mostraEmissorCupom) {
        m_emissorProprio = true;
        m_principal.mostraEmissorCupom = [this] {
            TFrmEmiCupom frm(m_principal.sistema(), this);
            frm.exec();
        };
    }
    if (!m_principal.encerraAplicacao) {
        m_encerraProprio = true;
        m_principal.encerraAplicacao = [this] {
            // close runs closeEvent, and so formClose, first. exit(0) then ends the event loop
            // even if other windows are still open.
            close();
            QCoreApplication::exit(0);
        };
    }

    // Client area 724 x 506 below the menu; the window opens maximised anyway.
    resize(724, 506 + menuBar()->sizeHint().height());

    // formCreate runs after every callback and panel is in place, so any panel text or title it
    // sets reaches the widgets.
    m_principal.formCreate();
    mostraImagemFundo();
    setWindowState(windowState() | Qt::WindowMaximized);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    // Being single-shot, the timer runs Principal's timer1Timer once, 100 ms after the event loop
    // starts, when the window is already up.
    m_timer1->setSingleShot(true);
    m_timer1->setInterval(100);
    connect(m_timer1, &QTimer::timeout, this, &TFrmPrincipalBalcano::timer1Timer);
    m_timer1->start();
}

TFrmPrincipalBalcano::~TFrmPrincipalBalcano()
{
    // The panel and title callbacks are always this window's own, so they are cleared
    // unconditionally.
    m_principal.painelAlterado = nullptr;
    m_principal.tituloAlterado = nullptr;
    if (m_loginProprio) {
        m_principal.mostraLogin = nullptr;
    }
    if (m_caixaProprio) {
        m_principal.mostraAbreCaixa = nullptr;
        m_principal.mostraFechaCaixa = nullptr;
        m_principal.mostraLiberacao = nullptr;
    }
    if (m_encerraProprio) {
        m_principal.encerraAplicacao = nullptr;
    }
    if (m_emissorProprio) {
        m_principal.mostraEmissorCupom = nullptr;
    }
}

void TFrmPrincipalBalcano::criaAcoes()
{
    m_actAbreCaixa = novaAcao(this, "ActAbreCaixa", QStringLiteral("&Abrir Caixa"), QStringLiteral("Abrir Caixa"));
    m_actFechaCaixa =
        novaAcao(this, "ActFechaCaixa", QStringLiteral("&Fechar Caixa"), QStringLiteral("Fechar Caixa"));
    m_actSuprimento = novaAcao(this, "ActSuprimento", QStringLiteral("Lançar &Suprimento"),
                               QStringLiteral("Lançar Suprimento"));
    m_actSangria =
        novaAcao(this, "ActSangria", QStringLiteral("Efetuar Sa&ngria"), QStringLiteral("Efetuar Sangria"));
    m_actCupomFiscal = novaAcao(this, "ActCupomFiscal", QStringLiteral("&Emitir Pedidos"),
                                QStringLiteral("Emissão de Cupons Fiscais"));
    m_actEncerrar =
        novaAcao(this, "ActEncerrar", QStringLiteral("Encerra&r"), QStringLiteral("Encerrar o Aplicativo"));
    // F10 works through the action added to the window, not through the menu entry.
    m_actEncerrar->setShortcut(QKeySequence(Qt::Key_F10));
    m_actSobre = novaAcao(this, "ActSobre", QStringLiteral("Sobre o Ap&licativo"), QString());

    connect(m_actAbreCaixa, &QAction::triggered, this, [this] { m_principal.actAbreCaixaExecute(); });
    connect(m_actFechaCaixa, &QAction::triggered, this, [this] { m_principal.actFechaCaixaExecute(); });
    connect(m_actSuprimento, &QAction::triggered, this, [this] { m_principal.actSuprimentoExecute(); });
    connect(m_actSangria, &QAction::triggered, this, [this] { m_principal.actSangriaExecute(); });
    connect(m_actCupomFiscal, &QAction::triggered, this, [this] { m_principal.actCupomFiscalExecute(); });
    connect(m_actEncerrar, &QAction::triggered, this, &TFrmPrincipalBalcano::encerrar);
    connect(m_actSobre, &QAction::triggered, this, &TFrmPrincipalBalcano::sobre);
}

void TFrmPrincipalBalcano::criaMenu()
{
    QMenuBar* barra = menuBar();
    barra->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* menu = barra->addMenu(QStringLiteral("&Menu NFC-e"));
    menu->setObjectName(QStringLiteral("MenuNFCe"));
    menu->addAction(m_actAbreCaixa);
    menu->addAction(m_actFechaCaixa);
    menu->addAction(m_actSuprimento);
    menu->addAction(m_actSangria);
    menu->addAction(m_actCupomFiscal);
    // Sobre and Encerrar sit directly on the menu bar, outside Menu NFC-e.
    barra->addAction(m_actSobre);
    barra->addAction(m_actEncerrar);
}

void TFrmPrincipalBalcano::criaPainelBotoes(QWidget* cliente)
{
    auto* painel = new QFrame(cliente);
    painel->setObjectName(QStringLiteral("Panel1"));
    painel->setFrameShape(QFrame::StyledPanel);
    // The 92 px height holds the buttons' 80 px minimum plus the 4 px top and bottom margins.
    painel->setFixedHeight(92);
    auto* linha = new QHBoxLayout(painel);
    linha->setContentsMargins(4, 4, 4, 4);
    linha->setSpacing(4);

    struct Botao {
        const char* nome;
        QString texto; // "&" marks the Alt+letter; the caption shows without it
        QStyle::StandardPixmap icone;
        QAction* acao;
    };
    // The buttons carry their own captions and Alt letters ("&Encerrar" here, "Encerra&r" on the
    // action). Only the tips are taken from the action.
    const Botao botoes[] = {
        {"btAbreCaixa", QStringLiteral("&Abrir o Caixa"), QStyle::SP_DialogOpenButton, m_actAbreCaixa},
        {"btFechaCaixa", QStringLiteral("&Fechar o Caixa"), QStyle::SP_DialogCloseButton, m_actFechaCaixa},
        {"btSuprimento", QStringLiteral("Registrar &suprimento"), QStyle::SP_ArrowDown, m_actSuprimento},
        {"btSangria", QStringLiteral("Registrar Sa&ngria"), QStyle::SP_ArrowUp, m_actSangria},
        {"btVendas", QStringLiteral("Emitir &Documento Fiscal"), QStyle::SP_FileIcon, m_actCupomFiscal},
        {"btSobre", QStringLiteral("Sobre o S&istema"), QStyle::SP_MessageBoxInformation, m_actSobre},
        {"btEncerrar", QStringLiteral("&Encerrar"), QStyle::SP_DialogCancelButton, m_actEncerrar},
    };
    for (const Botao& b : botoes) {
        auto* botao = new QToolButton(painel);
        botao->setObjectName(QLatin1String(b.nome));
        // The caption is split with the button's own font metrics, the font it will be drawn in.
        botao->setText(legendaEmDuasLinhas(b.texto, botao->fontMetrics()));
        botao->setIcon(style()->standardIcon(b.icone));
        botao->setIconSize(QSize(32, 32));
        botao->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // Wide enough for the whole caption: an elided "Registr...rimento"
        // helps nobody at the till.
        botao->setMinimumSize(std::max(kLarguraMinimaBotao, botao->sizeHint().width() + 8),
                              std::max(80, botao->sizeHint().height()));
        botao->setFocusPolicy(Qt::StrongFocus);
        botao->setStatusTip(b.acao->statusTip());
        botao->setToolTip(b.acao->toolTip());
        QAction* acao = b.acao;
        // A click triggers the action, so the button, the menu item and the shortcut all run the
        // same Principal call. Using the action as the context ends the connection if the action
        // is destroyed.
        connect(botao, &QToolButton::clicked, acao, [acao] { acao->trigger(); });
        linha->addWidget(botao);
    }
    // The stretch keeps the buttons packed to the left instead of spread across a wide screen.
    linha->addStretch(1);
    cliente->layout()->addWidget(painel);
}

// at() rejects an index outside the panels instead of reading past them.
QLabel* TFrmPrincipalBalcano::painel(int i) const { return m_paineis.at(size_t(i)); }

void TFrmPrincipalBalcano::criaBarraStatus()
{
    QStatusBar* barra = statusBar();
    barra->setObjectName(QStringLiteral("StatusBar1"));
    // The panels sit on the left, in order, and nothing the bar shows
    // temporarily may cover them: one permanent strip holds them all.
    // Panels 0 to 3 never get narrower than their widths and grow to show
    // the whole date, address, operator and company when there is room;
    // panel 4 (the hints) takes all that is left, and it is the one that
    // gives way (down to kLarguraMinimaDicas) when the names are long or the
    // screen is too narrow for all five widths (800 pixels are). A text that
    // still does not fit ends in "…" and shows whole as the panel's tooltip.
    auto* faixa = new FaixaPaineis(barra);
    // The last panel holds the hints and starts at kLarguraMinimaDicas. The others take their
    // widths from Principal::kLargurasPaineis and grow with their text.
    const size_t dicas = m_paineis.size() - 1;
    for (size_t i = 0; i < m_paineis.size(); ++i) {
        const int largura = i == dicas ? kLarguraMinimaDicas : shell::Principal::kLargurasPaineis[i];
        auto* painel = new PainelStatus(m_principal.painel(int(i)), largura, faixa);
        painel->setObjectName(QStringLiteral("Painel%1").arg(i));
        painel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        painel->setCresceComTexto(i != dicas);
        faixa->adiciona(painel);
        // Kept by index, so painelAlterado and painel() can reach each panel.
        m_paineis[i] = painel;
    }
    // Stretch 1 lets the strip take the whole width of the bar.
    barra->addPermanentWidget(faixa, 1);
}

void TFrmPrincipalBalcano::mostraImagemFundo()
{
    const QString caminho = m_principal.imagemFundo();
    // An empty path, or an image that fails to load, hides the logo and leaves the area empty.
    if (caminho.isEmpty()) {
        m_imgLogoMarca->hide();
        return;
    }
    QPixmap figura;
    if (!figura.load(caminho)) {
        m_imgLogoMarca->hide();
        return;
    }
    m_imgLogoMarca->setPixmap(figura);
    m_imgLogoMarca->show();
}

void TFrmPrincipalBalcano::timer1Timer()
{
    // timer1Executado is emitted only after Principal's step returns, so anything that waits for
    // it sees that step done.
    m_timer1->stop();
    m_principal.timer1Timer();
    Q_EMIT timer1Executado();
}

void TFrmPrincipalBalcano::sobre() { MostraFormModal<TFrmImforma>(this); }

// This only closes the window; Principal is told through closeEvent.
void TFrmPrincipalBalcano::encerrar() { close(); }

bool TFrmPrincipalBalcano::event(QEvent* event)
{
    // Every hint the application raises goes to panel 4, also the empty one
    // when the pointer leaves a control.
    if (event->type() == QEvent::StatusTip) {
        // Returning true keeps QMainWindow from showing the tip as a status bar message, which
        // would cover the panels.
        m_principal.mostraHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TFrmPrincipalBalcano::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system, for example on restore from minimised. Only a
    // show that the program asks for runs formShow.
    if (!event->spontaneous()) {
        m_principal.formShow();
    }
}

void TFrmPrincipalBalcano::closeEvent(QCloseEvent* event)
{
    m_principal.formClose();
    // The close is always accepted; formClose cannot keep the window open.
    event->accept();
}

} // namespace pdv::ui
