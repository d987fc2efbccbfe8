#pragma once
// The card and cheque payments through the TEF manager ("gerenciador
// padrão"), by file exchange: the terminal writes a request into the
// manager's request folder, waits for the manager's status file and its
// response in the response folder, prints the receipt lines of the response
// and confirms (CNF), refuses (NCN) or cancels (CNC) the transaction with a
// second request.
//
// Files (names written exactly so; the manager's files are found without
// regard to case, since managers differ):
//   request folder   "IntPos.tmp" while written, then renamed "IntPos.001"
//   response folder  "INTPOS.STS" (status), "INTPOS.001" (response)
//   terminal folder  "INTPOS" + n + ".001": saved copy of an approved
//                    response (n: the transaction's number in the sale, 0
//                    for a recharge; past the sale's cards for an approval
//                    nobody asked for any more); while it exists the
//                    approval is unsettled, and it is confirmed, refused or
//                    cancelled from it, also after a crash. Beside it
//                    "INTPOS" + n + ".ctx": what it pays (sale, payment row,
//                    amount), its request, whether CNF went through.
//                    "INTPOS.DES": requests given up on that the manager had
//                    taken (their late answer is settled). "IMPRIME.000":
//                    the copy being printed.
//
// Waits. Every pause goes through IEsperaTef, so tests never sleep, and
// every wait polls every `prazos.pausaMs` (250 ms) from the first moment:
// the manager's status after a request up to `prazos.statusAtivoMs` (7 s),
// the response and the status after CNF/NCN/CNC up to the settings' bounds
// (gTempoRespostaTEF, gTempoStatusTEF, in seconds); there is no fixed
// pause. The manager is started at most gTentativasGP times for a
// confirmation. A bound reached tells the operator and keeps the saved
// copy, so the transaction stays resolvable; a sale request given up on is
// taken back first.

#include "common/FuncoesPAF.h"
#include "common/Money.h"
#include "payments/RespostaTef.h"
#include "payments/TransacaoCartao.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <initializer_list>
#include <QStringList>

#include <functional>

namespace pdv {

namespace db {
class DataSet;
}

// A pause of the TEF exchange.
class IEsperaTef {
public:
    virtual ~IEsperaTef() = default;
    virtual void espera(int ms) = 0;
};

// The real pause: sleeps in small slices and lets Qt events run in between,
// so the windows keep painting while the terminal waits for the manager.
class EsperaTefReal final : public IEsperaTef {
public:
    void espera(int ms) override;
};

// The manager's folder of the settings (PathTEFDial, e.g. "C:\Tef_Dial\")
// as a folder of this machine, with a trailing "/": backslashes are
// separators; a drive letter ("C:") is dropped and the rest is taken inside
// the terminal folder, as is any other relative path; an absolute path
// ("/opt/tef/") stays as it is.
QString caminhoLocalTef(const QString& caminhoConfigurado);

// The application's identity the manager is told in every sale and
// administrative request (701-000, 716-000, 210-084): DENOMINACAO, PAFECF,
// VERSAO and EMPRESA of the technical-data record, read on the default
// connection. Both programs load it so; false when there is no record.
bool CarregaIdentidadeAplicacao(TFuncoesPAF& paf);

// The result of reading a response.
struct RetornoTef {
    bool aprovado = false;
    bool respondeu = false; // a response was read (false: no status, a bound reached, or unreadable)
    bool ehCheque = false;
    QString mensagem;       // 030: the text for the operator
    int controle = 0;       // the saved copy the approval went to (0: none)
};

// Which payment an approval pays: the sale, its payment row and the amount
// asked. Kept beside the saved copy, so whoever settles it later (the next
// request, the next start) knows what it was for.
struct ContextoTef {
    int idPedido = 0;
    int idLinha = 0;
    Money valor;
};

// What is kept beside the saved copy "INTPOS" + n + ".001", in
// "INTPOS" + n + ".ctx".
struct DadosCopiaTef {
    bool conhecida = false;  // the file exists (a copy of an older run may have none)
    ContextoTef contexto;
    QString identificacao;   // of the request it answers
    bool confirmada = false; // CNF went through
    bool desistida = false;  // it answered a request the terminal gave up on
    bool ilegivel = false;   // the answer could not be read: it is only undone
};

// The timings of the exchange. Polls go every `pausaMs` from the first
// moment; every bound is a parameter (tests shorten them). The bounds of
// the manager's response and of the status after CNF/NCN/CNC come from the
// settings (TEMPORESPOSTA, TEMPOSTATUS).
struct PrazosTef {
    int pausaMs = 250;           // between two looks at the manager's folder
    int statusAtivoMs = 7000;    // the manager's status after a request (ATV, sale)
    int segundoMensagemMs = 1000; // one second of a message shown on screen (0: not shown, headless)
};

class TTef {
public:
    TTef(TFuncoesPAF& paf, TTransacaoCartao& transacao, IEsperaTef& espera,
         std::function<void(const QString&)> exibeMensagem = {});

    static constexpr int kPausaSondagemMs = 250;
    PrazosTef prazos;

    // The payment the next sale request pays (its approval's copy keeps it).
    void setContexto(const ContextoTef& c) { m_contexto = c; }
    const ContextoTef& contexto() const { return m_contexto; }

    // ---- Saved copies
    static QString arquivoDados(int n);       // terminal folder + "INTPOS" + n + ".ctx"
    static DadosCopiaTef leDadosCopia(int n);
    static void gravaDadosCopia(int n, const DadosCopiaTef& d);
    // The transaction numbers that have a saved copy, ascending.
    static QList<int> copiasGuardadas();
    // Removes the saved copy n and what is kept beside it (it was settled).
    static void removeCopia(int n);
    // The file of the requests the terminal gave up on ("INTPOS.DES").
    static QString arquivoDesistencias();

    // A response to a request the terminal gave up on, found in the
    // response folder, is kept as a saved copy (marked so), to be undone
    // before anything else; true when one was found.
    bool recolheRespostasAtrasadas();

    TFuncoesPAF& settings() { return m_paf; }
    TTransacaoCartao& transacao() { return m_t; }
    IEsperaTef& espera() { return m_espera; }
    // Registration code of the automation in the SiTef administrative request.
    static constexpr const char* kCodigoRegistroSiTef = "PDVTEF0001";

    // ---- Paths and files
    // The holder's three paths from gPathTEF and sTipoTef, as folders and
    // the executable of this machine (caminhoLocalTef).
    void CarregarDadosPathTEF();
    bool ehSiTef() const { return m_paf.sTipoTef != 0 && m_paf.sTipoTef != 2; }
    // Saved copy of transaction n: terminal folder + "INTPOS" + n + ".001".
    static QString arquivoCopia(int n);
    static QString arquivoImpressao(); // terminal folder + "IMPRIME.000"

    // ---- The routines of the exchange
    // A new identification ("hhmmss" of the clock), never one given before
    // in this run; it becomes gIdentifica.
    QString novaIdentificacao();
    bool VerificaGerenciadorPadrao(const QString& identifica = {});
    // Makes sure the manager answers, starting it once when it does not
    // (the sale request's check); false after the operator was told.
    bool GaranteGerenciador();
    bool VerificaArquivoSTS();
    bool AbreGerenciadorPadrao();
    // pTipo 1: cheque (CHQ), 2: card (CRT); the amount and the sale's COO.
    // False, with the operator told and nothing sent, when the
    // application's identity (technical data) is not loaded.
    bool FuncaoVendaTEF(int pTipo, Money valor, int coo);
    bool FuncaoAdministrativaTEF();
    // The response of the last request. pControle: the transaction's number
    // in the sale (its saved copy); arqOrigCancelamento: the saved copy of
    // the transaction a CNC cancels. statusJaRecebido: the status of the
    // request was already taken (CNC), so it is not waited for again.
    RetornoTef AnalizaArquivoRetorno(const QString& arqOrigCancelamento, int pControle,
                                     bool statusJaRecebido = false);
    // The approval kept as saved copy n taken up again (a retry of the same
    // payment): the transaction's values as when it was answered.
    RetornoTef RetomaCopia(int n);
    bool ConfirmaTransacao(int pControle, const QString& pArquivo = {});
    bool NaoConfirmaTransacao(int pControle, const QString& pArquivo, bool pExibeMensagemTef);
    bool CancelaTransacaoTEF(int pControle, const QString& pArquivo = {});
    void ApagaArquivosTEF(int pControle);
    void ApagaArquivosTemporariosTEF();
    bool ImprimeTransacaoTEFNFCe(bool reimpressao, int vias, Money valor, const QString& documento,
                                 const QString& descricao, int pControle);
    // Settles the pending transactions of the payment rows (linked cheque
    // and card rows of one sale, ordered by CONFIRMADO).
    void VerificaResolvePendenciaTEF(db::DataSet& pedidoFP, bool fechamentoCupom, bool aberturaSistema);
    // The sale screen's "F9 - TEF Administrativo": raises its refusal.
    void TefAdministrativo();

    // Shows a text in the sale screen's information panel and waits
    // `tempo` seconds.
    void ExibeMensagem(int tempo, const QString& mensagem);

    // A confirmation, refusal or cancellation of this run that did not get
    // the manager's answer (bound reached, manager not started): its saved
    // copy was kept.
    bool ficouPendente() const { return m_pendente; }
    // The last CancelaTransacaoTEF was approved by the manager and that
    // approval confirmed (the transaction is cancelled for good).
    bool cancelamentoConfirmado() const { return m_cancelamentoConfirmado; }
    void limpaPendente() { m_pendente = false; }

    // The last request written (tests and the technician read it).
    const QByteArray& ultimaRequisicao() const { return m_ultimaRequisicao; }

    // Blocks (true) and unblocks (false) keyboard and mouse input; the
    // receipt step blocks it while a receipt prints with the TEF Discado
    // manager. Set by the window layer; empty: nothing is blocked.
    std::function<void(bool)> bloqueiaEntrada;

    // Called each time a request has appeared whole in the request folder
    // (tests answer there as a manager that answers at once).
    std::function<void()> requisicaoEnviada;

    // Starts the manager program (tests replace it); true when started.
    std::function<bool(const QString& programa)> iniciaPrograma;

    // Writes a request (lines without their CR LF, the 999-999 line
    // included) to the request folder: whole under "IntPos.tmp", then
    // renamed to "IntPos.001", so the manager never reads half of it. Every
    // request of the terminal goes out this way (the recharge's CEL too).
    void escreveRequisicao(const QStringList& linhas);

private:
    TFuncoesPAF& m_paf;
    TTransacaoCartao& m_t;
    IEsperaTef& m_espera;
    std::function<void(const QString&)> m_exibe;
    QSet<QString> m_identificacoes;
    bool m_pendente = false;
    bool m_cancelamentoConfirmado = false;
    QByteArray m_ultimaRequisicao;
    ArquivoTef m_ultimaResposta;
    ContextoTef m_contexto;

    // The terminal gave up on the last request: it is taken back from the
    // request folder; when the manager had already taken it, it is noted
    // among the requests given up on, whose late answer is settled.
    void retiraRequisicao();
    // Writes `bytes` as a saved copy, in slot n when free (else in the next
    // free one), with what is kept beside it; the slot used.
    int guardaCopia(int n, const QByteArray& bytes, DadosCopiaTef dados);
    bool identidadeCarregada(const QString& nome) const;
    // The values a readable answer gives the transaction in progress.
    void aplica(const RespostaTef& lida, RetornoTef& r);

    QString arquivoResposta(const QString& nome) const; // found without regard to case, or empty
    void apagaSemCaixa(const QString& pasta, const QString& nome);
    // After CNF, NCN, CNC: the status file, bounded by gTempoStatusTEF.
    bool esperaStatusConfirmacao();
    // The lines that name this program to the manager (`nome`: the
    // application's name for a sale, the executable's for the menu): SiTef
    // takes a code of the name and the version, TEF Discado the name with
    // its version, the capabilities and the developer's company.
    QStringList linhasAutomacao(const QString& nome) const;
    // CNF, NCN or CNC: `operacao` with a new identification, the lines
    // `campos` of the saved response `copia` that it has, the trailer; then
    // the manager's status (no status: the operator is told, false).
    bool enviaComCopia(const QString& operacao, const ArquivoTef& copia, std::initializer_list<const char*> campos);
    // One look at the status file: true when it is the last request's
    // (then removed); one of another request is removed, an unfinished one
    // left for the next look.
    bool statusDaRequisicao();
    // 1: the status of the last request; -1: of another; 0: unfinished.
    int statusConfere(const QString& caminho) const;
    // Makes sure the manager answers; `repete`: up to gTentativasGP starts
    // (confirmations), else one.
    bool garanteGerenciador(bool repete, const QString& identifica = {});
    void avisoSemResposta();
    bool enviaConfirmacao(int pControle, const QString& arquivo, const QByteArray& copiaMemoria);
};

} // namespace pdv
