#pragma once
// The sale screen without its window: the state the screen shows, the queue
// of codes waiting to be registered and every command its keys run. The Qt
// window (ui/FrmEmiCupom) shows TTelaEmissor, forwards keys and input here
// and answers the hooks that need a window of their own (customer, item
// discount, product list).
//
// Every command is the edge of what it runs: a refusal is shown once, in its
// box (item messages in the red notice), and the screen goes on; the focus
// hook is called after every command so the code entry gets it back.
//
// Codes typed or scanned are queued in input order and registered one at a
// time by the queue tick (TimerItensTimer). The cadence (timer interval and
// the pause after each item) is the terminal setting [GERAL]
// CADENCIA_ITENS_MS of ArqVerifica.ini, default 500 ms; 0 registers the
// queued codes one after another as fast as the event loop allows. No code
// is lost or reordered at any cadence: a code leaves the queue when its
// registration starts and is registered once, the tick never runs inside
// another tick (a modal window of an item runs the event loop) and input
// during a registration is appended behind it. After an item the next one
// waits for the pause; a code reaching an idle queue waits only for what is
// left of it.

#include "common/Money.h"
#include "common/Quantidade.h"
#include "pos/ComandosVenda.h"
#include "pos/FechamentoCupom.h"
#include "pos/VendaTerminal.h"

#include <QString>
#include <QStringList>
#include <QElapsedTimer>
#include <QTimer>

#include <array>
#include <deque>
#include <functional>
#include <optional>

namespace pdv {

class TDmTramix;
class TDmProdutos;
class TDmAcBr;

namespace pos {

inline constexpr const char* kTituloEmissor = "Emissor de Cupom Fiscal";
inline constexpr const char* kCaixaLivre = "Caixa Livre";
inline constexpr const char* kCaixaOcupado = "Caixa Ocupado!";
inline constexpr const char* kMsgAguardeEmissor = "Aguarde... inicializa a tela de emissão de cupom fiscal!";
inline constexpr const char* kMsgInformeCodigo = "É necessário informar o código do produto!!!";
inline constexpr const char* kMsgErroAbrirCupom = "Erro ao abrir o cupom fiscal. Verifique!";
inline constexpr const char* kMsgCodigoIncorreto = "Código informado de forma incorreta. Verifique!";
inline constexpr const char* kMsgQuantidadeInformadaInvalida = "Q quantidade informada para o produto é inválida!";
inline constexpr const char* kMsgCombustivel = "Não é permitido vender combustível desta forma!";
inline constexpr const char* kMsgSistemaBloqueado = "Sistema bloqueado. Tenter entrar novamente!";
inline constexpr const char* kMsgInformeNumero = "É necessário informar um numero!";
inline constexpr const char* kMsgNumeroInvalido = "O número informado não é valido. Verifique!";
inline constexpr const char* kMsgNotaJaEmitida = "O nota informada já esta emitida. Verifique!";
inline constexpr const char* kMsgAbraCupomDesconto = "É necessário abrir o cupom para ativar o desconto no item!";
inline constexpr const char* kMsgErroImpressora = "Erro de cominucação com a impressora!!!";
inline constexpr const char* kMsgFecheCupomAberto =
    "É necessário fechar ou cancelar o cupom em aberto\nantes de prosseguiur com esta operação!";
inline constexpr const char* kMsgLancamentoSeraCancelado = "O lançamento em aberto será cancelado. Prosseguir?";
inline constexpr const char* kMsgProcedaFechamento = "Proceda o fechamento do lançamento!";
inline constexpr const char* kMsgSairTelaVenda = "Deseja realmente sair da Tela de Venda ?";
inline constexpr const char* kMsgVendaRetomada =
    "A venda %1 ficou em aberto neste caixa e foi retomada: feche-a (F4) ou cancele-a (F5).";
// The closing with the SAT down (%1: why it is down).
inline constexpr const char* kMsgSatNaoInicializado =
    "O SAT não está inicializado: %1\nA venda não pode ser emitida sem ele. Inicializar o SAT agora?";
inline constexpr const char* kMotivoSatDesligado = "o SAT foi desligado.";
inline constexpr const char* kMsgFechamentoSemSat =
    "A venda continua em aberto: inicialize o SAT para fechá-la.";
inline constexpr const char* kMsgSatNaoInicializou = "Não foi possível inicializar o SAT: %1";
inline constexpr const char* kMsgIndisponivel = "Função ainda não disponível nesta versão do aplicativo.";

// The terminal setting of the queue's cadence (ArqVerifica.ini).
inline constexpr const char* kSecaoCadencia = "GERAL";
inline constexpr const char* kChaveCadencia = "CADENCIA_ITENS_MS";
inline constexpr int kCadenciaPadraoMs = 500;

// What the window shows. Panel indexes are those of the status bar (0..5).
struct TTelaEmissor {
    QString informa = QString::fromUtf8(kCaixaLivre); // PnInforma
    QString produto;                                  // PnProduto
    QString preco, quantidade, totalItem, totalCupom; // EdtPreco, EdtQuant, EdtTotalItem, EdtTotalCupom
    QStringList memo;                                 // the on-screen receipt
    QString troco; // LbTroco: the change of the last closing, until the next code or key
    std::array<QString, 6> paineis;
    QString imagem; // picture of the last product (a file), empty for none
    bool comandosHabilitados = true;
    // Entries the show step switches on or off.
    bool davVisivel = false;          // F8 label and the DAV print entry
    bool davHabilitado = false;       // the DAV print command
    bool notaManualVisivel = true;    // "Emitir cupom fiscal de nota manual"
    bool fechamentoMesasVisivel = false;
    bool abastecimentosVisivel = false;
    bool recargaVisivel = false;      // "Realiza recarga de pré pago"
};

// The item discount window's answer.
struct TDescAcres {
    Money desconto;
    Money acrescimo;
    bool percentual = false;
};

class TEmissorCupom {
public:
    TEmissorCupom(TDmTramix& dm, TDmProdutos& produtos, TDmAcBr& acbr);
    ~TEmissorCupom();
    TEmissorCupom(const TEmissorCupom&) = delete;
    TEmissorCupom& operator=(const TEmissorCupom&) = delete;

    // ---- screen state (cleared at creation)
    QString sNotaManual;
    QString sNotaEletronica;
    bool sDAV = false;
    bool sMesa = false;
    bool xAtivaDesconto = false;
    bool xFechamento = false;
    Quantidade pPesoBalanca;
    Money xValDesc;
    Money xValAcres;
    bool xPercentual = false;

    // One queued code.
    struct ItemFila {
        QString codigo;
        bool automatico = false;
    };
    const std::deque<ItemFila>& CdsListaProd() const { return m_fila; }
    // Appends a code (the fuel billing queues its codes as automatic).
    void enfileira(const QString& codigo, bool automatico);

    const TTelaEmissor& tela() const { return m_tela; }

    // ---- hooks the window sets (tests answer them directly)
    // Called whenever tela() changed.
    std::function<void()> telaAlterada;
    // Gives the code entry the focus (after every message and command).
    std::function<void()> focoCodigo;
    // Clears the code entry's text.
    std::function<void()> limpaCodigo;
    // The customer identification window, modal; true when confirmed. Unset:
    // confirmed without a customer.
    std::function<bool()> identificaCliente;
    // The item discount window, modal; nothing when cancelled.
    std::function<std::optional<TDescAcres>()> registraDescAcres;
    // The product list in query-only mode (fuel products listed only when
    // the argument is true): the EAN13 of the product picked, nothing when
    // none was. Unset: the function is not available.
    std::function<std::optional<QString>(bool)> consultaProduto;
    // The prepaid recharge window. Unset: the function is not available.
    std::function<void()> recargaPrePago;
    // Closes the window (after FecharTela answered true).
    std::function<void()> fechaJanela;
    // The closing's windows and devices (FechamentoCupom.h): the payment
    // window, its value prompt, the card machine window, the CF-e receipt,
    // the TEF manager (null: none) and the input block of the TEF Discado
    // manager.
    std::function<bool(TFecharCupom&)> mostraPagamentos;
    PedeValorFormaPag pedeValor;
    PedeCartaoPos pedeCartaoPos;
    ImprimeExtratoSat imprimeExtrato;
    TTef* tef = nullptr;
    std::function<void(bool)> bloqueiaEntrada;
    // The supervisor's release (F5, F6): the releasing user, nothing when
    // refused. Unset: refused.
    Liberacao liberacao;
    // The price window (Ctrl+P). Unset: the function is not available.
    std::function<void()> consultaPreco;
    // Prints the DAV text (F8, and after every closing when the terminal's
    // TXT_AUTOMATICO is set); null until DAV printing exists.
    std::function<void()> imprimeDav;

    // ---- cadence of the queue
    int cadenciaMs() const { return m_cadenciaMs; }
    // Replaces the cadence read from the settings (tests, the benchmark).
    void setCadenciaMs(int ms);
    // Whether a tick is due (armed by queued codes; needs an event loop).
    bool timerAtivo() const { return m_timer.isActive(); }

    // ---- the show sequence (FormShow), the code entry, the queue
    void FormShow();
    // The notice of a sale taken up by FormShow ("A venda N ficou em
    // aberto..."), once the screen shows its lines: the window calls it
    // after it is drawn. Nothing when no sale was taken up.
    void avisaRetomada();
    void EdtProdutoEnter();
    // A key in the code entry: the change of the last closing, still on
    // the screen, goes away (every command and code does the same).
    void dispensaTroco();
    // The text left in the code entry.
    void EdtProdutoExit(const QString& texto);
    // One tick: registers the first queued code, if any.
    void TimerItensTimer();

    // ---- commands
    void ActIncluirItemExecute();
    void ActIncluirCupomExecute();    // F2
    void ActConsultaProdutoExecute(const QString& textoCodigo); // F3
    void ActGavetaExecute();          // F7
    void ActNotaManualExecute();      // Ctrl+Alt+E
    void ActDescontoItemExecute();    // Ctrl+Alt+D
    void ActMenuFiscalExecute();      // Ctrl+Alt+M
    void ActVidaLinkExecute();        // Ctrl+Alt+V
    void ActRecargaExecute();         // the pop-up entry
    void ActFechamentoCupomExecute(); // F4: the closing (FechamentoCupom.h)
    void ActListaPedidosExecute();    // F1: order-list mode for the rest of the run, then F4
    void ActCancelarCupomExecute();   // F5 (ComandosVenda.h)
    void ActCancelarItemExecute();    // F6
    void ActLePesoExecute();          // F11: the weight of the next item
    void ActConsultaPrecoExecute();   // Ctrl+P
    // F8, F9, Ctrl+Alt+R, Ctrl+Alt+P: the commands of DAV, card
    // administration, tables and fuel billing, not part of this version
    // yet: they say so.
    void ActIndisponivelExecute();
    // Esc in the code entry: asks, then closes.
    void SairExecute();
    // F10 and the window's close: true when the window may close (the open
    // sale was cancelled, or there was none); the data sets and the queue
    // are then closed.
    bool FecharTela();
    bool fechada() const { return m_fechada; }

    // ---- routines the closing and cancellation use
    void HabilitaComandos(bool on);
    void ExibeItem();
    void ExibeValores(bool limpa);
    QString SimboloTributacao() const;
    // A sale header is loaded (the screen is busy).
    bool vendaAberta() const;

    // Formats the screen uses whatever the machine's locale: decimal comma.
    static QString formataQuantidade(Quantidade q);

private:
    TDmTramix& m_dm;
    TDmProdutos& m_produtos;
    TDmAcBr& m_acbr;
    TTelaEmissor m_tela;
    std::deque<ItemFila> m_fila;
    QTimer m_timer;
    int m_cadenciaMs = kCadenciaPadraoMs;
    QElapsedTimer m_ultimoItem; // since the end of the last registration
    bool m_noTick = false;
    bool m_fechada = false;

    void alterada();
    void foco();
    void setPainel(int i, const QString& texto);
    // Runs a command at its edge: refusals shown once, focus back.
    template <typename F>
    void comando(F&& acao);
    // The steps of ActIncluirItemExecute after the empty-code check, for
    // the code at the head of the queue.
    void incluiItem(const ItemFila& item);
    void abreCupom();
    // The screen back to "Caixa Livre" after a closing or a cancellation.
    void liberaTela();
    void retomaVendaAberta();
    // The SAT set-up of an opening: the settings applied, the unit
    // initialised unless it is up, status panel 4 set. True when it is up;
    // otherwise m_motivoSat says why. `mostraRecusa`: a setting refused is
    // shown here.
    bool preparaSat(bool mostraRecusa);
    // Before a closing in document mode 2: with the unit down, says why and
    // offers to set it up; refuses when it stays down. A sale the unit
    // already accepted goes on without it.
    void confereSat(int idVenda);
    QString m_motivoSat;
    QString m_avisoRetomada;
    void arma(int ms);
    void imagemPadrao();
    int leCadencia() const;
};

} // namespace pos
} // namespace pdv
