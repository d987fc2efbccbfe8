/*
 * Builds the sale screen and binds it to a pos::TEmissorCupom that the window owns. Each key,
 * F-key caption, pop-up menu entry and the code entry calls one of the logic's actions. The logic
 * answers through the hook functions set in the constructor; telaAlterada makes atualiza copy the
 * logic's tela() snapshot into every widget, including which commands are enabled. The dialogs the
 * logic needs (customer, discount, product list, payments, values, card, release, price, top-up)
 * are opened here and return their result to it. The flag m_saindo decides whether reject and
 * closeEvent really close, and the destructor detaches the logic before the widgets go.
 */
#include "ui/FrmEmiCupom.h"

#include "ui/FormHelpers.h"

#include "fiscal/ImprimeExtratoSat.h"
#include "payments/CartaoPos.h"
#include "payments/Tef.h"
#include "ui/FrmCartaoPos.h"
#include "ui/FrmFecharCupom.h"
#include "ui/FrmPrecoProduto.h"
#include "ui/FrmLiberacao.h"

#include "common/ClienteCupom.h"
#include "common/Operator.h"
#include "common/ValorDigitado.h"
#include "common/db/Firebird.h"
#include "payments/RecargaPrePago.h"
#include "payments/Tef.h"
#include "shell/Sistema.h"
#include "ui/FrmIdenticaCliente.h"
#include "ui/FrmRecargaPre.h"
#include "ui/FrmRegistraDescAcres.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pdv::ui {

namespace {

// Builds a font with a fixed pixel size, bold or not; every size passed in this file (22 to 36) is
// in pixels, not points.
QFont fonte(int pixels, bool negrito)
{
    QFont f;
    f.setPixelSize(pixels);
    f.setBold(negrito);
    return f;
}

// A value label under its title.
// The F-key captions per row: the longest caption whole at 800 pixels.
constexpr int kColunasTeclas = 4;

// Each entry takes two rows of the one-column grid, with the title at 2 × linha and the value
// right under it, so linha 3 ("Total do Cupom Fiscal") lands on rows 6 and 7. The title label is
// kept only by its parent; the value label is returned so the caller can write into it.
QLabel* valor(QWidget* dono, QGridLayout* grade, int linha, const QString& titulo, const char* nome)
{
    auto* t = new QLabel(titulo, dono);
    auto* v = new QLabel(dono);
    v->setObjectName(QString::fromLatin1(nome));
    v->setFont(fonte(22, true));
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setFrameShape(QFrame::Panel);
    v->setFrameShadow(QFrame::Sunken);
    grade->addWidget(t, linha * 2, 0);
    grade->addWidget(v, linha * 2 + 1, 0);
    return v;
}

// Runs `foco` when `alvo` gets the focus and `tecla` on every key pressed
// in it (shortcut keys included).
class AoReceberFoco : public QObject {
public:
    // The filter is a child of the watched object, so it is deleted along with it unless something
    // deletes it first, as the window's destructor does.
    AoReceberFoco(QObject* alvo, std::function<void()> foco, std::function<void()> tecla)
        : QObject(alvo), m_foco(std::move(foco)), m_tecla(std::move(tecla))
    {
        alvo->installEventFilter(this);
    }

protected:
    // Always returns false, so the code entry still gets every event seen here.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::FocusIn) {
            // Entering the control, not its window coming back: the keys a
            // scanner typed while a box was closing are already in it.
            if (static_cast<QFocusEvent*>(e)->reason() != Qt::ActiveWindowFocusReason) {
                m_foco();
            }
        } else if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
            // ShortcutOverride reaches the focused entry before a window shortcut fires, so the F
            // keys and other shortcuts also run m_tecla even though the entry never gets them as
            // KeyPress.
            m_tecla();
        }
        return false;
    }

private:
    std::function<void()> m_foco;
    std::function<void()> m_tecla;
};

} // namespace

// Builds the widgets and layout, registers the keys and the menu, and then wires the logic's
// hooks. It ends with atualiza, so the first frame already shows the logic's state. The logic is
// built from three of Sistema's data modules.
TFrmEmiCupom::TFrmEmiCupom(Sistema& sistema, QWidget* parent)
    : QDialog(parent)
    , m_sistema(sistema)
    , m_logica(std::make_unique<pos::TEmissorCupom>(sistema.DmTramix(), sistema.DmProdutos(), sistema.DmAcBr()))
{
    setObjectName(QStringLiteral("FrmEmiCupom"));
    // The size set below is capped to the screen's available area one dimension at a time: an
    // available 1366 x 728 gives 1059 x 688, and 800 x 560 gives 800 x 560.
    setWindowTitle(QString::fromUtf8(pos::kTituloEmissor));
    // Designed at 1059 x 688; on a smaller screen (800 x 600) the layouts
    // shrink it to what it needs, every caption and panel still readable.
    resize(QSize(1059, 688).boundedTo(screen()->availableGeometry().size()));

    m_informa = new QLabel(this);
    m_informa->setObjectName(QStringLiteral("PnInforma"));
    m_informa->setFont(fonte(35, true));
    m_informa->setAlignment(Qt::AlignCenter);
    m_informa->setFrameShape(QFrame::Panel);
    m_produto = new QLabel(QStringLiteral("Descrição do Produto"), this);
    m_produto->setObjectName(QStringLiteral("PnProduto"));
    m_produto->setFont(fonte(22, true));
    m_produto->setFrameShape(QFrame::Panel);
    m_imagem = new QLabel(this);
    m_imagem->setObjectName(QStringLiteral("ImgProduto"));
    // The picture takes what room is left, none on a small screen.
    m_imagem->setMinimumSize(0, 0);
    // With the Ignored policy, the pixmap's own size never enlarges the layout; atualiza scales
    // each picture to the label's current size instead.
    m_imagem->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_imagem->setAlignment(Qt::AlignCenter);

    auto* valores = new QGridLayout;
    m_preco = valor(this, valores, 0, QStringLiteral("Valor Unitário"), "EdtPreco");
    m_quantidade = valor(this, valores, 1, QStringLiteral("Quantidade"), "EdtQuant");
    m_totalItem = valor(this, valores, 2, QStringLiteral("Total do Item"), "EdtTotalItem");
    m_totalCupom = valor(this, valores, 3, QStringLiteral("Total do Cupom Fiscal"), "EdtTotalCupom");

    m_codigo = new QLineEdit(this);
    m_codigo->setObjectName(QStringLiteral("EdtProduto"));
    // A code longer than 20 characters is cut by the entry before the logic sees it.
    m_codigo->setMaxLength(20);
    m_codigo->setFont(fonte(27, true));

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo"));
    m_memo->setReadOnly(true);
    m_memo->setFocusPolicy(Qt::NoFocus);
    m_memo->setFont(QFont(QStringLiteral("Monospace")));
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A line of the receipt ("001  <EAN13>  <29 characters>") fits whole.
    m_memo->setMinimumWidth(m_memo->fontMetrics().horizontalAdvance(QString(46, QLatin1Char('M'))) + 24);

    m_troco = new QLabel(this);
    m_troco->setObjectName(QStringLiteral("LbTroco"));
    // The change due: the cashier reads it across the counter.
    m_troco->setFont(fonte(36, true));
    m_troco->setAlignment(Qt::AlignCenter);
    m_troco->setStyleSheet(QStringLiteral("QLabel { color: white; background: #1f5fbf; padding: 6px; }"));
    // Stays hidden until atualiza receives a non-empty change text.
    m_troco->setVisible(false);

    // The F-key captions.
    auto* teclas = new QGridLayout;
    // For each caption: the object name, the text, the slot, and whether it joins the common set
    // that comandosHabilitados switches. The F8 caption is left out of that set because atualiza
    // enables it on its own, from davHabilitado.
    const struct {
        const char* nome;
        const char* texto;
        void (TFrmEmiCupom::*acao)();
        bool comando; // switched by HabilitaComandos
    } rotulos[] = {
        {"LbF2", "F2 - Abrir Doc. Fiscal", &TFrmEmiCupom::f2, true},
        {"LbF3", "F3 - Consulta Produtos", &TFrmEmiCupom::f3, true},
        {"LbF4", "F4 - Fechar Doc.Fiscal", &TFrmEmiCupom::f4, true},
        {"LbF5", "F5 - Cancelar Doc. Fiscal", &TFrmEmiCupom::f5, true},
        {"LbF6", "F6 - Cancela Item", &TFrmEmiCupom::f6, true},
        {"LbF7", "F7 - Acionar Gaveta", &TFrmEmiCupom::f7, true},
        {"LbDav", "F8 - Imprimir Pedido DAV", &TFrmEmiCupom::naoDisponivel, false},
        {"LbF9", "F9 - TEF Administrativo", &TFrmEmiCupom::naoDisponivel, true},
        {"LbF10", "F10 - Fechar tela de emissão", &TFrmEmiCupom::f10, true},
        {"LbF11", "F11 - Lê Peso Balanca", &TFrmEmiCupom::f11, true},
    };
    int n = 0;
    for (const auto& r : rotulos) {
        QPushButton* b = rotulo(r.nome, QString::fromUtf8(r.texto), r.acao);
        // Four captions per row from the left: the tenth (index 9, F11) goes to row 2, column 1,
        // so the ten captions fill rows 0 and 1 and half of row 2.
        teclas->addWidget(b, n / kColunasTeclas, n % kColunasTeclas);
        ++n;
        if (r.comando) {
            m_rotulosComando << b;
        }
        // The DAV caption is kept by name so that atualiza can show and enable it apart from the
        // others.
        if (QLatin1String(r.nome) == QLatin1String("LbDav")) {
            m_lbDav = b;
        }
    }

    // The keys.
    atalho(QKeySequence(Qt::Key_F1), "ActListaPedidos", &TFrmEmiCupom::f1, false);
    // Keys passed true join m_atalhosComando and follow comandosHabilitados. F1, Ctrl+P and the
    // Ctrl+Alt keys are passed false and stay enabled, except F8, Ctrl+Alt+R and Ctrl+Alt+P, which
    // atualiza switches one by one.
    atalho(QKeySequence(Qt::Key_F2), "ActIncluirCupom", &TFrmEmiCupom::f2, true);
    atalho(QKeySequence(Qt::Key_F3), "ActConsultaProduto", &TFrmEmiCupom::f3, true);
    atalho(QKeySequence(Qt::Key_F4), "ActFechamentoCupom", &TFrmEmiCupom::f4, true);
    atalho(QKeySequence(Qt::Key_F5), "ActCancelarCupom", &TFrmEmiCupom::f5, true);
    atalho(QKeySequence(Qt::Key_F6), "ActCancelarItem", &TFrmEmiCupom::f6, true);
    atalho(QKeySequence(Qt::Key_F7), "ActGaveta", &TFrmEmiCupom::f7, true);
    atalho(QKeySequence(Qt::Key_F8), "ActImprimirDav", &TFrmEmiCupom::naoDisponivel, false);
    // findChild looks the shortcut up by the object name that atalho has just given it, so the two
    // names must stay equal.
    m_atalhoDav = findChild<QShortcut*>(QStringLiteral("ActImprimirDav"));
    // F9 is a command key, so it follows comandosHabilitados, but it only runs the logic's
    // ActIndisponivelExecute.
    atalho(QKeySequence(Qt::Key_F9), "ActTefAdministrativo", &TFrmEmiCupom::naoDisponivel, true);
    atalho(QKeySequence(Qt::Key_F10), "ActEncerrar", &TFrmEmiCupom::f10, true);
    atalho(QKeySequence(Qt::Key_F11), "ActLePeso", &TFrmEmiCupom::f11, true);
    atalho(QKeySequence(Qt::CTRL | Qt::Key_P), "ActConsultaPreco", &TFrmEmiCupom::ctrlP, false);
    atalho(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D), "ActDescontoItem", &TFrmEmiCupom::ctrlAltD, false);
    atalho(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E), "ActNotaManual", &TFrmEmiCupom::ctrlAltE, false);
    atalho(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M), "ActMenuFiscal", &TFrmEmiCupom::ctrlAltM, false);
    atalho(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R), "ActFechamentoMesas", &TFrmEmiCupom::naoDisponivel, false);
    m_atalhoMesas = findChild<QShortcut*>(QStringLiteral("ActFechamentoMesas"));
    atalho(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P), "ActAbastecimentos", &TFrmEmiCupom::naoDisponivel, false);
    m_atalhoAbastecimentos = findChild<QShortcut*>(QStringLiteral("ActAbastecimentos"));
    atalho(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V), "ActVidaLink", &TFrmEmiCupom::ctrlAltV, false);

    // The pop-up menu (right click or the menu key).
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu"));
    // atualiza shows or hides each entry from the tela() flags; the DAV entry is also enabled or
    // disabled there.
    m_acaoNotaManual = m_popup->addAction(QStringLiteral("Emitir cupom fiscal de nota manual"), this,
                                          &TFrmEmiCupom::ctrlAltE);
    m_acaoDav = m_popup->addAction(QStringLiteral("Imprimir Pedido DAV"), this, &TFrmEmiCupom::naoDisponivel);
    m_acaoMesas =
        m_popup->addAction(QStringLiteral("Realizar Fechamento de mesas"), this, &TFrmEmiCupom::naoDisponivel);
    m_acaoAbastecimentos =
        m_popup->addAction(QStringLiteral("Emitir Abastecimentos"), this, &TFrmEmiCupom::naoDisponivel);
    m_acaoRecarga = m_popup->addAction(QStringLiteral("Realiza recarga de pré pago"), this, &TFrmEmiCupom::recarga);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_popup->exec(mapToGlobal(p)); });
    // Giving the code entry a custom menu policy replaces its standard edit menu with the same
    // pop-up; each lambda maps the click position from the widget that asked for the menu.
    m_codigo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_codigo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_popup->exec(m_codigo->mapToGlobal(p)); });

    // The six status panels in two rows of three: each text whole (the
    // operator's name, the weight read, the SAT state) at 800 pixels too.
    m_status = new QStatusBar(this);
    m_status->setObjectName(QStringLiteral("StatusBar1"));
    m_status->setSizeGripEnabled(false);
    auto* paineis = new QWidget(m_status);
    auto* linhasPaineis = new QVBoxLayout(paineis);
    linhasPaineis->setContentsMargins(0, 0, 0, 0);
    linhasPaineis->setSpacing(0);
    // Each row is laid out on its own (no common columns): the document,
    // the operator and the mode; the weight read (or the terminal), the
    // fiscal-menu hint and the SAT state.
    const int linhaDoPainel[6] = {0, 0, 1, 1, 1, 0};
    QHBoxLayout* linhas[2] = {new QHBoxLayout, new QHBoxLayout};
    for (int i = 0; i < 6; ++i) {
        QLabel* painel = new QLabel(paineis);
        painel->setObjectName(QStringLiteral("Painel%1").arg(i));
        painel->setFrameShape(QFrame::StyledPanel);
        // The index into m_paineis is the panel's number in tela().paineis, not its place on
        // screen.
        m_paineis[size_t(i)] = painel;
    }
    // Adding in the order 0, 1, 5, 2, 3, 4 through linhaDoPainel puts panels 0, 1 and 5 from left
    // to right on the top row and 2, 3 and 4 on the bottom row, each with stretch 1.
    for (int i : {0, 1, 5, 2, 3, 4}) {
        linhas[linhaDoPainel[i]]->addWidget(m_paineis[size_t(i)], 1);
    }
    linhasPaineis->addLayout(linhas[0]);
    linhasPaineis->addLayout(linhas[1]);
    m_status->addWidget(paineis, 1);

    auto* esquerda = new QVBoxLayout;
    esquerda->addWidget(new QLabel(QStringLiteral("Código do Produto"), this));
    esquerda->addWidget(m_codigo);
    esquerda->addLayout(valores);
    esquerda->addWidget(m_imagem, 1);
    auto* direita = new QVBoxLayout;
    direita->addWidget(m_memo, 1);
    direita->addWidget(m_troco);
    auto* meio = new QHBoxLayout;
    // The middle splits its width 2:3, with the code, values and picture on the left and the
    // receipt and change on the right.
    meio->addLayout(esquerda, 2);
    meio->addLayout(direita, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_informa);
    layout->addWidget(m_produto);
    layout->addLayout(meio, 1);
    layout->addLayout(teclas);
    layout->addWidget(m_status);

    // The code entry.
    connect(m_codigo, &QLineEdit::returnPressed, this, [this] { m_logica->EdtProdutoExit(m_codigo->text()); });
    // The watcher tells the logic when the entry is entered (EdtProdutoEnter) and when any key
    // arrives in it (dispensaTroco). The pointer is kept so that the destructor can delete it
    // first.
    m_filtroFoco = new AoReceberFoco(
        m_codigo, [this] { m_logica->EdtProdutoEnter(); }, [this] { m_logica->dispensaTroco(); });

    // The logic's hooks.
    pos::TEmissorCupom& l = *m_logica;
    // This hook is the only path by which the logic's changes reach the widgets.
    l.telaAlterada = [this] { atualiza(); };
    // Clears read-only before giving the entry the focus, so the next keys can be typed into it.
    l.focoCodigo = [this] {
        m_codigo->setReadOnly(false);
        // After a modal window the sale screen is made active again: the
        // keys must reach the code entry without a click or Alt+Tab.
        FocaCampo(m_codigo);
    };
    l.limpaCodigo = [this] { m_codigo->clear(); };
    l.identificaCliente = [this] { return identificaCliente(); };
    l.registraDescAcres = [this] { return registraDescAcres(); };
    l.consultaProduto = [this](bool combustivel) { return consultaProduto(combustivel); };
    // A top-up runs its own TEF object with its own EsperaTefReal, both local to this call and
    // apart from the window's m_tef.
    l.recargaPrePago = [this] {
        EsperaTefReal espera;
        TTefRecarga tef(m_sistema.PAFECF(), m_sistema.TransacaoCartao(), espera);
        TRecargaPre recarga(m_sistema.DmTramix(), tef);
        TFrmRecargaPre frm(recarga, this);
        frm.exec();
    };
    // Marks the window as leaving before done, so a later reject or close passes straight through
    // without asking again.
    l.fechaJanela = [this] {
        m_saindo = true;
        done(QDialog::Accepted);
    };
    // The closing's windows and devices.
    m_tef = std::make_unique<TTef>(m_sistema.PAFECF(), m_sistema.TransacaoCartao(), m_esperaTef,
                                   [this](const QString& t) { m_paineis[4]->setText(t); });
    // While TEF holds the input, the whole window is disabled and no key reaches the sale; m_tef's
    // status text goes to panel 4.
    m_tef->bloqueiaEntrada = [this](bool bloqueia) { setEnabled(!bloqueia); };
    l.tef = m_tef.get();
    // The logic gets a copy of the same function, so it can lock the input on its own.
    l.bloqueiaEntrada = m_tef->bloqueiaEntrada;
    l.mostraPagamentos = [this](pos::TFecharCupom& janela) {
        return TFrmFecharCupom::mostra(janela, m_sistema.DmTramix(), this);
    };
    l.pedeValor = [this](const QString& titulo, Money sugerido) { return TFrmValorFormaPag::pede(titulo, sugerido, this); };
    l.pedeCartaoPos = [this] { return TFrmCartaoPos::pede(BandeirasTef(m_sistema.DmConexao().ConexaoDBX), this); };
    l.imprimeExtrato = [this](const TRespostaSat& resposta, bool resumido) {
        ImprimeExtratoVendaSat(m_sistema.DmAcBr().ComponentesRecibo, resposta, resumido);
    };
    l.consultaPreco = [this] { TFrmPrecoProduto::mostra(this); };
    // Returns the releasing user's ID only when the release window reports success through sOk; in
    // any other case it returns an empty result.
    l.liberacao = [this]() -> std::optional<int> {
        TFrmLiberacao frm(m_sistema.DmClientes(), this);
        frm.exec();
        return frm.sOk() ? std::optional<int>(frm.sIDUsuario()) : std::nullopt;
    };
    // Focus given to the window goes on to the code entry.
    setFocusProxy(m_codigo);
    atualiza();
}

// m_logica is a member, so it is destroyed right after this body and before the QWidget base
// deletes the child widgets. The focus watcher is deleted here explicitly; otherwise it would live
// until the children go, and a FocusIn on the way out could call into a logic that no longer
// exists.
TFrmEmiCupom::~TFrmEmiCupom()
{
    // The logic goes before the widgets: nothing they do on their way out
    // may reach it.
    delete m_filtroFoco;
    // The hooks cleared here capture this; emptying them means the logic, while it is being
    // destroyed, cannot call back into the dying window.
    pos::TEmissorCupom& l = *m_logica;
    l.telaAlterada = nullptr;
    l.focoCodigo = nullptr;
    l.limpaCodigo = nullptr;
    l.fechaJanela = nullptr;
    l.mostraPagamentos = nullptr;
    l.pedeValor = nullptr;
    l.pedeCartaoPos = nullptr;
    l.imprimeExtrato = nullptr;
    l.liberacao = nullptr;
    l.consultaPreco = nullptr;
    l.bloqueiaEntrada = nullptr;
    l.tef = nullptr;
}

// Flat, never focused, and not an auto-default button. In a QDialog an auto-default button would
// take Enter, and Enter must reach the code entry.
QPushButton* TFrmEmiCupom::rotulo(const char* nome, const QString& texto, void (TFrmEmiCupom::*acao)())
{
    auto* b = new QPushButton(texto, this);
    b->setObjectName(QString::fromLatin1(nome));
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, acao);
    return b;
}

// WindowShortcut: the key works whichever child of this window has the focus, but not while
// another window, such as a modal dialog, is active.
void TFrmEmiCupom::atalho(const QKeySequence& tecla, const char* nome, void (TFrmEmiCupom::*acao)(), bool comando)
{
    auto* s = new QShortcut(tecla, this);
    s->setObjectName(QString::fromLatin1(nome));
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, acao);
    if (comando) {
        m_atalhosComando << s;
    }
}

// Only a real show (not a restore from the task bar) covers the parent's area and runs FormShow.
void TFrmEmiCupom::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        if (parentWidget()) {
            setGeometry(parentWidget()->geometry());
        }
        m_logica->FormShow();
        // The notice of a sale taken up goes over the screen showing its
        // lines, once it is drawn and active.
        QTimer::singleShot(0, this, [this] {
            // singleShot(0) runs after the show event returns, once the window is painted and
            // active; if the window was hidden meanwhile, nothing runs.
            if (isVisible()) {
                FocaCampo(m_codigo);
                m_logica->avisaRetomada();
            }
        });
    }
}

// Copies the whole snapshot on each call; only the receipt is updated by difference.
void TFrmEmiCupom::atualiza()
{
    const pos::TTelaEmissor& t = m_logica->tela();
    m_informa->setText(t.informa);
    m_produto->setText(t.produto);
    m_preco->setText(t.preco);
    m_quantidade->setText(t.quantidade);
    m_totalItem->setText(t.totalItem);
    m_totalCupom->setText(t.totalCupom);
    m_troco->setText(t.troco);
    m_troco->setVisible(!t.troco.isEmpty());
    // Lines are only ever appended during a sale: add the new ones instead
    // of rewriting a receipt that grows with every item.
    if (t.memo.size() != m_linhasMemo) {
        if (t.memo.size() > m_linhasMemo && m_linhasMemo > 0) {
            m_memo->appendPlainText(t.memo.mid(m_linhasMemo).join(QLatin1Char('\n')));
        } else {
            m_memo->setPlainText(t.memo.join(QLatin1Char('\n')));
        }
        m_linhasMemo = int(t.memo.size());
        m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
    }
    for (size_t i = 0; i < m_paineis.size(); ++i) {
        m_paineis[i]->setText(t.paineis[i]);
    }
    // An empty image path clears the picture; otherwise the file is loaded and scaled to the
    // label's current size, keeping its aspect ratio.
    m_imagem->setPixmap(t.imagem.isEmpty() ? QPixmap()
                                           : QPixmap(t.imagem).scaled(m_imagem->size(), Qt::KeepAspectRatio));

    // DAV, tables and fuelings combine this switch with their own flags: with commands on and
    // davHabilitado false, the DAV caption can be visible and still disabled.
    const bool on = t.comandosHabilitados;
    for (QWidget* w : std::as_const(m_rotulosComando)) {
        w->setEnabled(on);
    }
    for (QShortcut* s : std::as_const(m_atalhosComando)) {
        s->setEnabled(on);
    }
    m_lbDav->setVisible(t.davVisivel);
    m_lbDav->setEnabled(on && t.davHabilitado);
    m_atalhoDav->setEnabled(on && t.davHabilitado);
    m_acaoDav->setVisible(t.davVisivel);
    m_acaoDav->setEnabled(on && t.davHabilitado);
    m_atalhoMesas->setEnabled(on && t.fechamentoMesasVisivel);
    m_acaoMesas->setVisible(t.fechamentoMesasVisivel);
    m_atalhoAbastecimentos->setEnabled(on && t.abastecimentosVisivel);
    m_acaoAbastecimentos->setVisible(t.abastecimentosVisivel);
    m_acaoNotaManual->setVisible(t.notaManualVisivel);
    m_acaoRecarga->setVisible(t.recargaVisivel);
}

// F3 passes whatever is in the code entry to the product search.
void TFrmEmiCupom::f3() { m_logica->ActConsultaProdutoExecute(m_codigo->text()); }

// Closes only when the logic's FecharTela agrees; otherwise nothing changes.
void TFrmEmiCupom::f10()
{
    if (m_logica->FecharTela()) {
        m_saindo = true;
        done(QDialog::Accepted);
    }
}

// If the window is already leaving, the dialog rejects as usual. Otherwise the logic's SairExecute
// decides, and the window stays open unless the logic calls fechaJanela.
void TFrmEmiCupom::reject()
{
    // Esc asks first; the logic closes through fechaJanela.
    if (m_saindo) {
        QDialog::reject();
        return;
    }
    m_logica->SairExecute();
}

void TFrmEmiCupom::closeEvent(QCloseEvent* event)
{
    // The checks run in order: FecharTela is asked only when the window is not already leaving and
    // the logic is not fechada, so those two cases close without a prompt. A refusal ignores the
    // event and the window stays.
    if (m_saindo || m_logica->fechada() || m_logica->FecharTela()) {
        m_saindo = true;
        event->accept();
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

// F2's customer identification; the sale opens only when it was confirmed.
bool TFrmEmiCupom::identificaCliente()
{
    return TFrmIdenticaCliente::mostra(this);
}

// The discount or surcharge of the next item.
std::optional<pos::TDescAcres> TFrmEmiCupom::registraDescAcres()
{
    return TFrmRegistraDescAcres::registra(this);
}

// The plain product list, query only: type to filter, Enter picks.
std::optional<QString> TFrmEmiCupom::consultaProduto(bool combustivel)
{
    // Builds a new, read-only product list on each call: code, description and price with two
    // decimals.
    QDialog d(this);
    d.setObjectName(QStringLiteral("FrmProdutos"));
    d.setWindowTitle(QStringLiteral("Consulta Produtos"));
    d.resize(700, 450);
    auto* filtro = new QLineEdit(&d);
    filtro->setObjectName(QStringLiteral("EdtFiltro"));
    auto* grade = new QTableWidget(&d);
    grade->setObjectName(QStringLiteral("Grade"));
    grade->setColumnCount(3);
    grade->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Descrição"), QStringLiteral("Preço")});
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Reads every active product at once, ordered by description. A null ativo counts as active
    // and a null combustivel as not fuel; fuel is left out unless combustivel is true.
    const auto linhas = db::conexaoPadrao().query(
        QStringLiteral("select p.ean13, p.descricao, p.preco_venda from produtos p where coalesce(p.ativo, 'T') = 'T' ")
        + (combustivel ? QString() : QStringLiteral("and coalesce(p.combustivel, 'N') <> 'S' "))
        + QStringLiteral("order by p.descricao"));
    grade->setRowCount(int(linhas.size()));
    for (int i = 0; i < int(linhas.size()); ++i) {
        const db::Row& p = linhas[size_t(i)];
        grade->setItem(i, 0, new QTableWidgetItem(p.text(QStringLiteral("EAN13"))));
        grade->setItem(i, 1, new QTableWidgetItem(p.text(QStringLiteral("DESCRICAO"))));
        grade->setItem(i, 2, new QTableWidgetItem(Money::fromDouble(p.real(QStringLiteral("PRECO_VENDA"))).toString(2)));
    }
    std::optional<QString> escolhido;
    // Only a visible current row counts, so Enter with every row filtered out does nothing and
    // escolhido stays empty. The captures by reference hold because d.exec() runs inside this
    // call.
    auto escolhe = [&] {
        const int linha = grade->currentRow();
        if (linha >= 0 && !grade->isRowHidden(linha)) {
            escolhido = grade->item(linha, 0)->text();
            d.accept();
        }
    };
    // A row stays when its description contains the text (ignoring case) or its code starts with
    // it (case counts): "789" keeps codes starting with 789 and descriptions containing 789, and
    // an empty text shows every row. The first shown row becomes current; when none is shown,
    // setCurrentCell(-1, 0) leaves no current row.
    connect(filtro, &QLineEdit::textChanged, &d, [&](const QString& t) {
        int primeira = -1;
        for (int i = 0; i < grade->rowCount(); ++i) {
            const bool mostra = grade->item(i, 1)->text().contains(t, Qt::CaseInsensitive)
                || grade->item(i, 0)->text().startsWith(t);
            grade->setRowHidden(i, !mostra);
            if (mostra && primeira < 0) {
                primeira = i;
            }
        }
        grade->setCurrentCell(primeira, 0);
    });
    connect(filtro, &QLineEdit::returnPressed, &d, escolhe);
    connect(grade, &QTableWidget::cellActivated, &d, [&](int, int) { escolhe(); });
    auto* l = new QVBoxLayout(&d);
    l->addWidget(filtro);
    l->addWidget(grade);
    if (grade->rowCount() > 0) {
        grade->setCurrentCell(0, 0);
    }
    filtro->setFocus();
    d.exec();
    // Empty when the list was closed without a choice.
    return escolhido;
}

} // namespace pdv::ui
