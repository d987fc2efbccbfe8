/*
 * Runs the file exchange with the TEF manager. A request is written to a temp file and renamed
 * into the request folder. The status and response files are then polled in the response folder,
 * with names matched regardless of case, and each is accepted only when its 001-000 matches the
 * identification TTef issued. Every approved response is saved as a numbered copy with a .ctx file
 * of facts, and confirmation, refusal and cancellation are later sent from that copy. Requests
 * given up on after the manager took them are listed in INTPOS.DES, and a late answer to one is
 * collected into a slot past the sale's cards before the response folder is cleared.
 */
#include "payments/Tef.h"

#include "payments/ProgramaFilho.h"

#include "common/Clock.h"
#include "common/Impressora.h"
#include "common/IniFile.h"
#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QTime>

#include <algorithm>

namespace pdv {

namespace {

const QString kSts = QStringLiteral("INTPOS.STS");
const QString kResposta = QStringLiteral("INTPOS.001");
// The request and response names differ only in case and live in their own folders; lookups and
// deletions ignore case.
const QString kRequisicao = QStringLiteral("IntPos.001");
const QString kRequisicaoTmp = QStringLiteral("IntPos.tmp");
const QString kFimArquivo = QStringLiteral("999-999 = 0");

const QString kSemRespostaVenda =
    QStringLiteral("O Gerenciador Padrão não respondeu no tempo previsto. A transação não foi realizada.");
const QString kSemRespostaConfirmacao = QStringLiteral(
    "O Gerenciador Padrão não respondeu no tempo previsto. A transação ficou pendente e será resolvida ao "
    "iniciar o sistema novamente.");

QString linha(const QString& campo, const QString& valor) { return campo + QStringLiteral(" = ") + valor; }

// "0.00" with every non-digit removed: 12,50 -> "1250", 0,50 -> "050".
QString valorCentavos(Money valor)
{
    // toString(2) always carries two decimals, so the cents digits are always present in 003-000.
    QString s = valor.toString(2);
    s.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return s;
}

// A count as written, 0 when it is not one.
qint64 inteiro(const QString& s)
{
    // Blank or non-numeric text such as "abc" yields 0, which callers treat as no lines.
    bool ok = false;
    const qint64 v = s.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

const QString kSemIdentidade = QStringLiteral(
    "A identificação do aplicativo (dados técnicos) não foi carregada. Nada foi enviado ao Gerenciador Padrão.");
const QString kRespostaIlegivel =
    QStringLiteral("A resposta do Gerenciador Padrão não pôde ser lida (%1). A transação não foi realizada.");

QString semAspas(QString s)
{
    // Double quotes are dropped from each receipt line before it is sent to the printer.
    s.remove(QLatin1Char('"'));
    return s;
}

ArquivoTef leArquivo(const QString& caminho)
{
    QFile f(caminho);
    // A missing or unreadable file gives an empty ArquivoTef, which is never completo.
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return ArquivoTef::le(f.readAll());
}

// The lines of repeated field `numero` ("029"), ordered by their index.
QStringList linhasDoCampo(const ArquivoTef& a, const QString& numero)
{
    QList<QPair<int, QString>> l;
    for (const auto& [campo, valor] : a.linhas) {
        // The -000 line holds the count, not a receipt line, so it is skipped. Lines sort by their
        // numeric index (029-010 after 029-002), and stable_sort keeps same-index lines in file
        // order.
        if (campo.startsWith(numero + QLatin1Char('-')) && campo.mid(4) != QStringLiteral("000")) {
            l.append({campo.mid(4).toInt(), valor});
        }
    }
    std::stable_sort(l.begin(), l.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    QStringList r;
    for (const auto& p : l) {
        r << p.second;
    }
    return r;
}

} // namespace

void EsperaTefReal::espera(int ms)
{
    // The wait proceeds in steps of at most 20 ms, processing events in between when an
    // application exists, so the window keeps responding during long polls; 0 ms returns at once.
    QDeadlineTimer prazo(ms);
    while (!prazo.hasExpired()) {
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(prazo.remainingTime(), 0, 20)));
    }
}

QString caminhoLocalTef(const QString& caminhoConfigurado)
{
    // Windows-style settings are made local: backslashes become slashes and a drive letter is
    // removed, so "C:\TEF\Req" becomes "/TEF/Req" and is passed to caminhoTerminal. Only a path
    // that was absolute without a drive is kept as is, and a trailing slash is always added.
    QString c = caminhoConfigurado.trimmed();
    c.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    const bool temDrive = drive.match(c).hasMatch();
    if (temDrive) {
        c.remove(0, 2);
    }
    QString r = (!temDrive && c.startsWith(QLatin1Char('/'))) ? c : caminhoTerminal(c);
    r = QDir::cleanPath(r);
    return r + QLatin1Char('/');
}

bool CarregaIdentidadeAplicacao(TFuncoesPAF& paf)
{
    // Only the first row of dados_tecnicos is used; an empty table leaves the PAF identity
    // unchanged and returns false.
    const auto linhas = db::conexaoPadrao().query(QStringLiteral("select * from dados_tecnicos"));
    if (linhas.empty()) {
        return false;
    }
    const db::Row& r = linhas.front();
    paf.gNOME_EXECUTAVEL = r.text(QStringLiteral("PAFECF"));
    paf.gNOME_APLICACAO = r.text(QStringLiteral("DENOMINACAO"));
    paf.gVERSAO = r.text(QStringLiteral("VERSAO"));
    paf.gRazao_social = r.text(QStringLiteral("EMPRESA"));
    return true;
}

// ---- TTef

TTef::TTef(TFuncoesPAF& paf, TTransacaoCartao& transacao, IEsperaTef& espera,
           std::function<void(const QString&)> exibeMensagem)
    : m_paf(paf), m_t(transacao), m_espera(espera), m_exibe(std::move(exibeMensagem))
{
    iniciaPrograma = [](const QString& programa) {
        // Detached, with nothing of the terminal (open files, blocked or
        // ignored signals) passed on to it.
        return IniciaProgramaIsolado(programa, QStringList(), QFileInfo(programa).absolutePath());
    };
    // Paths are normalised at construction, so the first exchange already uses local folders.
    CarregarDadosPathTEF();
}

void TTef::CarregarDadosPathTEF()
{
    // The configured paths are reloaded and then rewritten in place. The manager path loses its
    // trailing slash because it names the program file that AbreGerenciadorPadrao looks up.
    m_paf.CarregarDadosPathTEF();
    m_paf.gPathReqTEF = caminhoLocalTef(m_paf.gPathReqTEF);
    m_paf.gPathRespTEF = caminhoLocalTef(m_paf.gPathRespTEF);
    QString gp = caminhoLocalTef(m_paf.gPathGT);
    gp.chop(1);
    m_paf.gPathGT = gp;
}

QString TTef::arquivoCopia(int n)
{
    // Slot n's copy, e.g. n = 2 gives INTPOS2.001 in the terminal folder.
    return caminhoTerminal(QStringLiteral("INTPOS") + QString::number(n) + QStringLiteral(".001"));
}

QString TTef::arquivoImpressao() { return caminhoTerminal(QStringLiteral("IMPRIME.000")); }

void TTef::ExibeMensagem(int tempo, const QString& mensagem)
{
    if (m_exibe) {
        m_exibe(mensagem);
    } else if (m_paf.Painel) {
        m_paf.Painel(mensagem);
    }
    // A pause happens only for a positive tempo, counted in units of prazos.segundoMensagemMs; a
    // zero setting turns off all message pauses.
    if (tempo > 0 && prazos.segundoMensagemMs > 0) {
        m_espera.espera(tempo * prazos.segundoMensagemMs);
    }
}

QString TTef::novaIdentificacao()
{
    // The time as hhmmss, as managers expect it; a second already used in
    // this run takes the next free one, so a late answer to an earlier
    // request can never pass for the answer to this one.
    const int agora = pdv::clock().now().time().msecsSinceStartOfDay() / 1000;
    // Nor one of a request given up on (of any run): its late answer must
    // never pass for the answer to a new one.
    QSet<QString> desistidas;
    {
        QFile des(arquivoDesistencias());
        if (des.open(QIODevice::ReadOnly)) {
            // Only the first ';' column of each line, the identification, is used here.
            for (const QByteArray& l : des.readAll().split('\n')) {
                desistidas.insert(QString::fromUtf8(l).section(QLatin1Char(';'), 0, 0));
            }
        }
    }
    QString id;
    // Each second of the day is tried at most once, wrapping at midnight: at 23:59:59 with that id
    // taken, 000000 comes next. If all 86400 are taken, the last one tried is used anyway.
    for (int k = 0; k < 86400; ++k) {
        id = QTime(0, 0).addSecs((agora + k) % 86400).toString(QStringLiteral("hhmmss"));
        if (!m_identificacoes.contains(id) && !desistidas.contains(id)) {
            break;
        }
    }
    // The id is stored so later requests in this run skip it, and it becomes gIdentifica, which
    // statusConfere and AnalizaArquivoRetorno compare against.
    m_identificacoes.insert(id);
    m_t.gIdentifica = id;
    return id;
}

QString TTef::arquivoResposta(const QString& nome) const
{
    // The first file whose name matches regardless of case is returned as a full path, so
    // INTPOS.STS and intpos.sts are both found; otherwise the result is empty.
    const QDir pasta(m_paf.gPathRespTEF);
    for (const QString& f : pasta.entryList(QDir::Files)) {
        if (f.compare(nome, Qt::CaseInsensitive) == 0) {
            return pasta.filePath(f);
        }
    }
    return {};
}

void TTef::apagaSemCaixa(const QString& pasta, const QString& nome)
{
    const QDir d(pasta);
    for (const QString& f : d.entryList(QDir::Files)) {
        // Every case variant of the name is removed, not only the first.
        if (f.compare(nome, Qt::CaseInsensitive) == 0) {
            QFile::remove(d.filePath(f));
        }
    }
}

void TTef::escreveRequisicao(const QStringList& linhas)
{
    QString texto;
    for (const QString& l : linhas) {
        texto += l + QStringLiteral("\r\n");
    }
    m_ultimaRequisicao = IniFile::encodeText(texto);
    QDir().mkpath(m_paf.gPathReqTEF);
    const QDir req(m_paf.gPathReqTEF);
    const QString tmp = req.filePath(kRequisicaoTmp);
    // A temp file left by an earlier failed write is removed first.
    QFile::remove(tmp);
    {
        QFile f(tmp);
        // On failure nothing is renamed and requisicaoEnviada is not called; a request file
        // already in the folder stays as it was.
        if (!f.open(QIODevice::WriteOnly) || f.write(m_ultimaRequisicao) != m_ultimaRequisicao.size() || !f.flush()) {
            qWarning("TEF: não foi possível gravar %s: %s", qPrintable(tmp), qPrintable(f.errorString()));
            return;
        }
    }
    // The manager must never see half a request: it appears whole, by rename.
    apagaSemCaixa(m_paf.gPathReqTEF, kRequisicao);
    if (!QFile::rename(tmp, req.filePath(kRequisicao))) {
        qWarning("TEF: não foi possível renomear %s", qPrintable(tmp));
        return;
    }
    // The hook runs only once the request is in its final name.
    if (requisicaoEnviada) {
        requisicaoEnviada();
    }
}

bool TTef::statusDaRequisicao()
{
    const QString sts = arquivoResposta(kSts);
    if (sts.isEmpty()) {
        return false;
    }
    // A status of another request is removed; an unfinished one waits.
    const int confere = statusConfere(sts);
    if (confere != 0) {
        QFile::remove(sts);
    }
    // A 0 (still being written) keeps the file and returns false, so the next poll reads it again.
    return confere > 0;
}

int TTef::statusConfere(const QString& caminho) const
{
    const ArquivoTef s = leArquivo(caminho);
    if (!s.completo()) {
        return 0; // still being written: looked at again on the next try
    }
    // A complete status without 001-000 is taken as this request's; one with another id gives -1
    // and is removed by the caller.
    return (!s.tem(QStringLiteral("001-000")) || s.valor(QStringLiteral("001-000")).trimmed() == m_t.gIdentifica)
        ? 1
        : -1;
}

bool TTef::VerificaArquivoSTS()
{
    // Looked for from the first moment, every pause, up to the bound.
    const int pausa = std::max(1, prazos.pausaMs);
    // The check comes before the bound test, so it runs at least once. With statusAtivoMs = 1000
    // and a 100 ms pause, it checks at 0, 100, …, 1000 ms: eleven times.
    for (int esperado = 0;; esperado += pausa) {
        if (statusDaRequisicao()) {
            return true;
        }
        if (esperado >= prazos.statusAtivoMs) {
            return false;
        }
        m_espera.espera(pausa);
    }
}

bool TTef::VerificaGerenciadorPadrao(const QString& identifica)
{
    ExibeMensagem(0, QStringLiteral("verifica GP ativo"));
    // A status left from an earlier exchange goes before the request, so the
    // one that arrives can only be the answer to it.
    apagaSemCaixa(m_paf.gPathRespTEF, kSts);
    // The ATV check takes a new identification and makes it gIdentifica; afterwards gIdentifica is
    // set to identifica when one is given, and otherwise keeps the ATV id.
    const QString id = novaIdentificacao();
    escreveRequisicao({linha(QStringLiteral("000-000"), QStringLiteral("ATV")), linha(QStringLiteral("001-000"), id),
                       kFimArquivo});
    const bool ativo = VerificaArquivoSTS();
    if (!identifica.isEmpty()) {
        m_t.gIdentifica = identifica;
    }
    return ativo;
}

bool TTef::AbreGerenciadorPadrao()
{
    // Only the exchange files: the saved copies of pending transactions stay,
    // whatever made the manager stop.
    ApagaArquivosTEF(-1);
    const QFileInfo gp(m_paf.gPathGT);
    QString programa;
    // The program name is matched regardless of case in its folder; the last match found wins.
    for (const QString& f : QDir(gp.absolutePath()).entryList(QDir::Files)) {
        if (f.compare(gp.fileName(), Qt::CaseInsensitive) == 0) {
            programa = QDir(gp.absolutePath()).filePath(f);
        }
    }
    // With no match or no launcher, it warns and returns false without reloading the paths.
    if (programa.isEmpty() || !iniciaPrograma || !iniciaPrograma(programa)) {
        operador().warn(QStringLiteral("Applicativo GP não encontrado!"));
        return false;
    }
    // No fixed pause: the check that follows polls until it answers.
    CarregarDadosPathTEF();
    return true;
}

bool TTef::garanteGerenciador(bool repete, const QString& identifica)
{
    if (VerificaGerenciadorPadrao(identifica)) {
        return true;
    }
    // repete allows gTentativasGP restarts (at least one); otherwise there is one. Each failed
    // restart informs and then warns, so 3 attempts can show 3 of each.
    const int tentativas = repete ? std::max(1, m_paf.gTentativasGP) : 1;
    for (int i = 0; i < tentativas; ++i) {
        operador().inform(QStringLiteral("Gerenciador padrão desativado e será ativado automaticamente!"));
        AbreGerenciadorPadrao();
        if (VerificaGerenciadorPadrao(identifica)) {
            return true;
        }
        operador().warn(QStringLiteral("Erro ao ativar o GP automaticamente. Proceda a ativação manual!"));
    }
    return false;
}

bool TTef::GaranteGerenciador() { return garanteGerenciador(false); }

bool TTef::identidadeCarregada(const QString& nome) const
{
    // A blank name or version fails for either kind; only the non-SiTef kind also needs the
    // company name, which linhasAutomacao sends in 716-000.
    if (nome.trimmed().isEmpty() || m_paf.gVERSAO.trimmed().isEmpty()) {
        return false;
    }
    return ehSiTef() || !m_paf.gRazao_social.trimmed().isEmpty();
}

bool TTef::FuncaoVendaTEF(int pTipo, Money valor, int coo)
{
    ExibeMensagem(0, QStringLiteral("Realizando TEF venda."));
    if (!identidadeCarregada(m_paf.gNOME_APLICACAO)) {
        operador().warn(kSemIdentidade);
        return false;
    }
    const QString id = novaIdentificacao();
    // The COO is padded to six digits: 123 becomes "000123".
    const QString documento = QStringLiteral("%1").arg(coo, 6, 10, QLatin1Char('0'));
    // pTipo 1 sends CHQ; any other value sends CRT.
    QStringList l{linha(QStringLiteral("000-000"), pTipo == 1 ? QStringLiteral("CHQ") : QStringLiteral("CRT")),
                  linha(QStringLiteral("001-000"), id), linha(QStringLiteral("002-000"), documento),
                  linha(QStringLiteral("003-000"), valorCentavos(valor))};
    l << linha(QStringLiteral("004-000"), ehSiTef() ? QStringLiteral("R$") : QStringLiteral("0"))
      << linhasAutomacao(m_paf.gNOME_APLICACAO) << kFimArquivo;
    escreveRequisicao(l);
    return true;
}

QStringList TTef::linhasAutomacao(const QString& nome) const
{
    if (ehSiTef()) {
        QString digitos = m_paf.gVERSAO;
        digitos.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        // The field is the first 6 characters of the name, the first 2 version digits, then "10".
        // Name "PDVABCDEF" with version "3.1.0" gives "PDVABC3110".
        return {linha(QStringLiteral("210-084"), nome.left(6) + digitos.left(2) + QStringLiteral("10")),
                linha(QStringLiteral("701-034"), QStringLiteral("4"))};
    }
    return {linha(QStringLiteral("701-000"), nome + QStringLiteral(" v") + m_paf.gVERSAO),
            linha(QStringLiteral("706-000"), QStringLiteral("3")), linha(QStringLiteral("716-000"), m_paf.gRazao_social)};
}

bool TTef::FuncaoAdministrativaTEF()
{
    ExibeMensagem(0, QStringLiteral("Realizando TEF administrativo."));
    if (!identidadeCarregada(m_paf.gNOME_EXECUTAVEL)) {
        operador().warn(kSemIdentidade);
        return false;
    }
    const QString id = novaIdentificacao();
    QStringList l{linha(QStringLiteral("000-000"), QStringLiteral("ADM")), linha(QStringLiteral("001-000"), id)};
    if (ehSiTef()) {
        // For SiTef, ADM carries kCodigoRegistroSiTef in 210-084, and linhasAutomacao then adds a
        // second 210-084 line after it.
        l << linha(QStringLiteral("210-084"), QString::fromLatin1(kCodigoRegistroSiTef));
    }
    l << linhasAutomacao(m_paf.gNOME_EXECUTAVEL) << kFimArquivo;
    escreveRequisicao(l);
    return true;
}

void TTef::TefAdministrativo()
{
    // This method always throws: a blocked ECF control refuses first, otherwise the fiscal printer
    // refusal follows.
    if (m_paf.sControleECFAtivo >= 1) {
        throw Recusa(QStringLiteral("Sistema bloqueado. Tenter entrar novamente!"));
    }
    // The fiscal printer is asked first; this program has none, so it is
    // always off and no ADM is sent.
    throw Recusa(QStringLiteral("ECF Desligada! Ligue-a e tente novamente!"), TipoMensagem::Informacao);
}

void TTef::avisoSemResposta()
{
    // m_pendente stays set after this; CancelaTransacaoTEF reads it to decide whether to keep the
    // exchange files.
    m_pendente = true;
    operador().warn(kSemRespostaConfirmacao);
}

RetornoTef TTef::AnalizaArquivoRetorno(const QString& arqOrigCancelamento, int pControle, bool statusJaRecebido)
{
    // Every per-response field is reset first, so a failed or refused read leaves nothing from an
    // earlier card.
    m_t.gQuantLinhas = 0;
    m_t.gLinhaCorte = 0;
    m_t.gVrOriginalTEF = Money();
    m_t.gVrSaqueTEF = Money();
    m_t.gVrDescontoTEF = Money();
    m_t.gCodTrans.clear();
    m_t.gNomeRede.clear();
    m_t.gNSU.clear();
    m_t.gParcelas = 1;
    m_t.gPossuiCampo29 = m_t.gPossuiCampo711 = m_t.gPossuiCampo713 = m_t.gPossuiCampo715 = false;
    m_t.gAprovado = false;
    m_ultimaResposta = ArquivoTef();

    RetornoTef r;
    // When the caller already waited for the status, as CancelaTransacaoTEF does, this step is
    // skipped.
    if (!statusJaRecebido && !VerificaArquivoSTS()) {
        // Taken back before the operator hears of it: a manager that comes
        // up later must not charge what the terminal gave up on.
        retiraRequisicao();
        operador().warn(QStringLiteral("Erro ao comunicar com o Gerenciador Padão!"));
        return r;
    }

    // The response: polled from the first moment, up to the settings' bound.
    const int limiteMs = std::max(1, m_paf.gTempoRespostaTEF) * 1000;
    const int pausa = std::max(1, prazos.pausaMs);
    int esperadoMs = 0;
    QString caminho;
    QByteArray bytes;
    for (;;) {
        caminho = arquivoResposta(kResposta);
        if (!caminho.isEmpty()) {
            QFile f(caminho);
            bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            const ArquivoTef arq = ArquivoTef::le(bytes);
            // Without its last line the manager is still writing it.
            if (arq.completo()) {
                // A complete response for another id is handed to recolheRespostasAtrasadas and
                // removed, and its pause counts against the same bound as the wait.
                if (arq.valor(QStringLiteral("001-000")).trimmed() != m_t.gIdentifica) {
                    // The answer to another request: a late answer to one
                    // the terminal gave up on is kept to be undone; any
                    // other is discarded. The wait goes on.
                    recolheRespostasAtrasadas();
                    QFile::remove(caminho);
                    m_espera.espera(pausa);
                    esperadoMs += pausa;
                    continue;
                }
                break;
            }
        }
        if (esperadoMs >= limiteMs) {
            // On timeout the request is withdrawn before the operator is warned, as in the status
            // step.
            retiraRequisicao();
            operador().warn(kSemRespostaVenda);
            return r;
        }
        m_espera.espera(pausa);
        esperadoMs += pausa;
    }
    const ArquivoTef arq = ArquivoTef::le(bytes);
    m_ultimaResposta = arq;
    // Reading 009-000 below uses the lenient ArquivoTef, because the strict reader returns nothing
    // from an unreadable file.
    const RespostaTef lida = InterpretaRespostaTef(bytes, ehSiTef());
    if (!respostaDe(lida, m_t.gIdentifica)) {
        // Nothing is taken from it; when it may be an approval it is kept,
        // to be undone before the next request.
        const QString status = arq.valor(QStringLiteral("009-000")).trimmed();
        // An absent 009-000 or "0" may be an approval, so a copy flagged ilegivel is saved; a
        // clear refusal is just dropped.
        if (!arq.tem(QStringLiteral("009-000")) || status == QStringLiteral("0")) {
            DadosCopiaTef d;
            d.contexto = m_contexto;
            d.identificacao = m_t.gIdentifica;
            d.ilegivel = true;
            guardaCopia(pControle, bytes, d);
        }
        m_pendente = true;
        // -1 clears only the exchange files and keeps every copy.
        ApagaArquivosTEF(-1);
        operador().warn(kRespostaIlegivel.arg(lida.motivo));
        return r;
    }

    aplica(lida, r);
    if (lida.aprovado) {
        // Every approval is kept until it is confirmed or undone: the saved
        // copy is what confirms, refuses or cancels it, also after a crash.
        if (m_t.gOperacao == QStringLiteral("CNC") && !arqOrigCancelamento.isEmpty()) {
            // The cancellation's answer takes the place of what it cancels.
            QFile::remove(arqOrigCancelamento);
        }
        // For a cancellation, the cancelled copy's facts (order, line, amount) carry over to the
        // CNC's copy. Any other approval starts fresh with the current context.
        DadosCopiaTef d = leDadosCopia(pControle);
        if (m_t.gOperacao != QStringLiteral("CNC")) {
            d = DadosCopiaTef();
            d.contexto = m_contexto;
        }
        d.identificacao = m_t.gIdentifica;
        d.confirmada = false;
        // r.controle is the slot actually used, which differs from pControle when that slot was
        // already taken.
        r.controle = guardaCopia(pControle, bytes, d);
    }

    r.aprovado = lida.aprovado;
    r.respondeu = true;
    m_t.gAprovado = lida.aprovado;
    ApagaArquivosTEF(-1);
    return r;
}

void TTef::aplica(const RespostaTef& lida, RetornoTef& r)
{
    m_t.gOperacao = lida.operacao;
    r.ehCheque = lida.ehCheque;
    r.mensagem = lida.mensagem;
    m_t.gVrOriginalTEF = lida.valorOriginal;
    m_t.gVrSaqueTEF = lida.saque;
    m_t.gVrDescontoTEF = lida.desconto;
    m_t.gQuantLinhas = lida.quantLinhas;
    m_t.gPossuiCampo29 = lida.possui29;
    // Network, NSU, dates and receipt flags are copied only for an approval, so a refusal keeps
    // the cleared values.
    if (lida.aprovado) {
        m_t.gNomeRede = lida.nomeRede;
        m_t.gCodTrans = lida.codTrans;
        m_t.gNSU = lida.nsu;
        m_t.gParcelas = lida.parcelas;
        m_t.gData = lida.data;
        m_t.gHora = lida.hora;
        m_t.gTransacao = lida.transacao;
        m_t.gFinalizacao = lida.finalizacao;
        m_t.gLinhaCorte = lida.linhaCorte;
        m_t.gPossuiCampo711 = lida.possui711;
        m_t.gPossuiCampo713 = lida.possui713;
        m_t.gPossuiCampo715 = lida.possui715;
    }
}

RetornoTef TTef::RetomaCopia(int n)
{
    RetornoTef r;
    QFile f(arquivoCopia(n));
    if (!f.open(QIODevice::ReadOnly)) {
        return r;
    }
    // Only a readable, approved copy is resumed; m_t is rebuilt from it alone, and whatever it
    // held before is discarded.
    const RespostaTef lida = InterpretaRespostaTef(f.readAll(), ehSiTef());
    if (!lida.legivel || !lida.aprovado) {
        return r;
    }
    m_t = TTransacaoCartao{};
    m_t.gParcelas = 1;
    aplica(lida, r);
    m_t.gAprovado = true;
    r.aprovado = true;
    r.respondeu = true;
    r.controle = n;
    return r;
}

QString TTef::arquivoDados(int n)
{
    return caminhoTerminal(QStringLiteral("INTPOS") + QString::number(n) + QStringLiteral(".ctx"));
}

QString TTef::arquivoDesistencias() { return caminhoTerminal(QStringLiteral("INTPOS.DES")); }

DadosCopiaTef TTef::leDadosCopia(int n)
{
    DadosCopiaTef d;
    QFile f(arquivoDados(n));
    if (!f.open(QIODevice::ReadOnly)) {
        return d;
    }
    d.conhecida = true;
    // Lines without '=' and unknown keys are skipped, and missing keys keep their defaults; any
    // file that opens sets conhecida.
    for (const QByteArray& l : f.readAll().split('\n')) {
        const qsizetype i = l.indexOf('=');
        if (i < 0) {
            continue;
        }
        const QByteArray k = l.left(i).trimmed();
        const QString v = QString::fromUtf8(l.mid(i + 1).trimmed());
        if (k == "IDPEDIDO") {
            d.contexto.idPedido = v.toInt();
        } else if (k == "IDLINHA") {
            d.contexto.idLinha = v.toInt();
        } else if (k == "VALOR") {
            // VALOR is kept in cents (units / 100 when written, times 100 when read), so 12,50 is
            // written 1250.
            d.contexto.valor = Money::fromUnits(v.toLongLong() * 100);
        } else if (k == "IDENTIFICACAO") {
            d.identificacao = v;
        } else if (k == "CONFIRMADA") {
            d.confirmada = v == QStringLiteral("1");
        } else if (k == "DESISTIDA") {
            d.desistida = v == QStringLiteral("1");
        } else if (k == "ILEGIVEL") {
            d.ilegivel = v == QStringLiteral("1");
        }
    }
    return d;
}

void TTef::gravaDadosCopia(int n, const DadosCopiaTef& d)
{
    QByteArray b;
    b += "IDPEDIDO=" + QByteArray::number(d.contexto.idPedido) + "\n";
    b += "IDLINHA=" + QByteArray::number(d.contexto.idLinha) + "\n";
    b += "VALOR=" + QByteArray::number(d.contexto.valor.units() / 100) + "\n";
    b += "IDENTIFICACAO=" + d.identificacao.toUtf8() + "\n";
    b += QByteArray("CONFIRMADA=") + (d.confirmada ? "1" : "0") + "\n";
    b += QByteArray("DESISTIDA=") + (d.desistida ? "1" : "0") + "\n";
    b += QByteArray("ILEGIVEL=") + (d.ilegivel ? "1" : "0") + "\n";
    QSaveFile f(arquivoDados(n));
    if (!f.open(QIODevice::WriteOnly) || f.write(b) != b.size() || !f.commit()) {
        qWarning("TEF: não foi possível gravar %s", qPrintable(arquivoDados(n)));
    }
}

QList<int> TTef::copiasGuardadas()
{
    // Only INTPOS<n>.001 with 1 to 6 digits and n above 0 is listed, so slot 0 and INTPOS.001
    // itself are left out.
    static const QRegularExpression nome(QStringLiteral("^INTPOS([0-9]{1,6})\\.001$"),
                                         QRegularExpression::CaseInsensitiveOption);
    QList<int> r;
    for (const QString& f : QDir(pastaTerminal()).entryList(QDir::Files)) {
        const auto m = nome.match(f);
        if (m.hasMatch() && m.captured(1).toInt() > 0) {
            r << m.captured(1).toInt();
        }
    }
    std::sort(r.begin(), r.end());
    return r;
}

void TTef::removeCopia(int n)
{
    QFile::remove(arquivoCopia(n));
    QFile::remove(arquivoDados(n));
}

int TTef::guardaCopia(int n, const QByteArray& bytes, DadosCopiaTef dados)
{
    // Never over another approval's copy: a slot taken sends this one to
    // the next free one (it is then undone before the next request).
    int slot = n >= 0 ? n : 1;
    if (QFile::exists(arquivoCopia(slot))) {
        slot = std::max(m_paf.gCartoes, 1) + 1;
        while (QFile::exists(arquivoCopia(slot))) {
            ++slot;
        }
        dados.desistida = true;
    }
    // What it pays first, then the copy: a copy always has its facts.
    gravaDadosCopia(slot, dados);
    QSaveFile f(arquivoCopia(slot));
    // A failed write is only logged; the slot is still returned.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        qWarning("TEF: não foi possível gravar %s", qPrintable(arquivoCopia(slot)));
    }
    return slot;
}

void TTef::retiraRequisicao()
{
    const QDir req(m_paf.gPathReqTEF);
    bool retirada = false;
    for (const QString& f : req.entryList(QDir::Files)) {
        // If the request file could still be removed, the manager never read it and nothing is
        // recorded.
        if (f.compare(kRequisicao, Qt::CaseInsensitive) == 0 && QFile::remove(req.filePath(f))) {
            retirada = true;
        }
    }
    QFile::remove(req.filePath(kRequisicaoTmp));
    if (retirada) {
        return; // never reached the manager
    }
    // The manager took it: its answer may still come, and is then settled.
    QFile f(arquivoDesistencias());
    if (f.open(QIODevice::Append)) {
        // The layout is id;order;line;cents, the four columns recolheRespostasAtrasadas expects.
        f.write(QStringLiteral("%1;%2;%3;%4\n")
                    .arg(m_t.gIdentifica)
                    .arg(m_contexto.idPedido)
                    .arg(m_contexto.idLinha)
                    .arg(m_contexto.valor.units() / 100)
                    .toUtf8());
    }
}

bool TTef::recolheRespostasAtrasadas()
{
    QFile des(arquivoDesistencias());
    if (!des.exists()) {
        return false;
    }
    const QString caminho = arquivoResposta(kResposta);
    if (caminho.isEmpty() || !des.open(QIODevice::ReadOnly)) {
        return false;
    }
    QList<QStringList> desistencias;
    for (const QByteArray& l : des.readAll().split('\n')) {
        const QStringList c = QString::fromUtf8(l).split(QLatin1Char(';'));
        // Lines without exactly four columns, including the empty last line, are skipped.
        if (c.size() == 4 && !c[0].isEmpty()) {
            desistencias << c;
        }
    }
    des.close();
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    const ArquivoTef arq = ArquivoTef::le(bytes);
    // An incomplete response is left in place to be collected by a later call.
    if (!arq.completo()) {
        return false;
    }
    const QString id = arq.valor(QStringLiteral("001-000")).trimmed();
    const auto it = std::find_if(desistencias.begin(), desistencias.end(), [&](const QStringList& c) { return c[0] == id; });
    if (it == desistencias.end()) {
        return false;
    }
    const RespostaTef lida = InterpretaRespostaTef(bytes, ehSiTef());
    const QString status = arq.valor(QStringLiteral("009-000")).trimmed();
    // An unreadable response is judged by 009-000 alone, as AnalizaArquivoRetorno does: absent or
    // "0" may be an approval.
    const bool talvezAprovada = lida.legivel ? lida.aprovado : (!arq.tem(QStringLiteral("009-000")) || status == QStringLiteral("0"));
    if (talvezAprovada) {
        DadosCopiaTef d;
        d.contexto.idPedido = (*it)[1].toInt();
        d.contexto.idLinha = (*it)[2].toInt();
        d.contexto.valor = Money::fromUnits((*it)[3].toLongLong() * 100);
        d.identificacao = id;
        d.desistida = true;
        d.ilegivel = !lida.legivel;
        // Always in a slot of its own, past the sale's cards.
        int slot = std::max(m_paf.gCartoes, 1) + 1;
        while (QFile::exists(arquivoCopia(slot))) {
            ++slot;
        }
        guardaCopia(slot, bytes, d);
    }
    // The matched response and its entry are removed whether or not a copy was kept. The remaining
    // entries are rewritten, and an empty list removes the file.
    QFile::remove(caminho);
    desistencias.erase(it);
    if (desistencias.isEmpty()) {
        QFile::remove(arquivoDesistencias());
    } else if (des.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const QStringList& c : desistencias) {
            des.write(c.join(QLatin1Char(';')).toUtf8() + "\n");
        }
    }
    return talvezAprovada;
}

bool TTef::esperaStatusConfirmacao()
{
    // This is the same polling as VerificaArquivoSTS, bounded by gTempoStatusTEF seconds (at least
    // one).
    const int limiteMs = std::max(1, m_paf.gTempoStatusTEF) * 1000;
    const int pausa = std::max(1, prazos.pausaMs);
    for (int esperadoMs = 0;; esperadoMs += pausa) {
        if (statusDaRequisicao()) {
            return true;
        }
        if (esperadoMs >= limiteMs) {
            return false;
        }
        m_espera.espera(pausa);
    }
}

bool TTef::ConfirmaTransacao(int pControle, const QString& pArquivo)
{
    // pArquivo names a copy outside the slots; otherwise slot pControle's copy is used, and no
    // file means nothing to confirm.
    const QString arquivo = pArquivo.isEmpty() ? arquivoCopia(pControle) : pArquivo;
    if (!QFile::exists(arquivo)) {
        return false;
    }
    ExibeMensagem(0, QStringLiteral("Confirma a Transação"));
    const ArquivoTef copia = leArquivo(arquivo);
    m_t.gTransacao = copia.valor(QStringLiteral("000-000"));
    m_t.gNSU = copia.valor(QStringLiteral("012-000"));
    // A SiTef transaction without NSU is not confirmed.
    if (ehSiTef() && m_t.gNSU.isEmpty()) {
        return false;
    }
    if (!garanteGerenciador(true)) {
        avisoSemResposta();
        return false;
    }
    // Only the fields the copy has are echoed, under a new identification; a copy without 027-000
    // sends CNF with 002, 010 and 012 only.
    if (!enviaComCopia(QStringLiteral("CNF"), copia, {"002-000", "010-000", "012-000", "027-000"})) {
        return false;
    }
    DadosCopiaTef d = leDadosCopia(pControle);
    if (pArquivo.isEmpty() && d.conhecida) {
        // Confirmed: whoever settles it later must not undo it. (An older
        // copy without its facts is matched to its row by NSU instead.)
        d.confirmada = true;
        gravaDadosCopia(pControle, d);
    }
    return true;
}

bool TTef::enviaComCopia(const QString& operacao, const ArquivoTef& copia, std::initializer_list<const char*> campos)
{
    QStringList l{linha(QStringLiteral("000-000"), operacao), linha(QStringLiteral("001-000"), novaIdentificacao())};
    for (const char* c : campos) {
        if (copia.tem(QLatin1String(c))) {
            l << copia.linha(QLatin1String(c));
        }
    }
    l << kFimArquivo;
    escreveRequisicao(l);
    // Only the status is awaited, not a response; a timeout marks the exchange pending.
    if (!esperaStatusConfirmacao()) {
        avisoSemResposta();
        return false;
    }
    return true;
}

bool TTef::NaoConfirmaTransacao(int pControle, const QString& pArquivo, bool pExibeMensagemTef)
{
    const QString arquivo = pArquivo.isEmpty() ? arquivoCopia(pControle) : pArquivo;
    if (!QFile::exists(arquivo)) {
        return false;
    }
    const ArquivoTef copia = leArquivo(arquivo);
    m_t.gTransacao = copia.valor(QStringLiteral("000-000"));
    const QString valor = copia.valor(QStringLiteral("003-000"));
    m_t.gNomeRede = copia.valor(QStringLiteral("010-000"));
    m_t.gNSU = copia.valor(QStringLiteral("012-000"));
    if (!garanteGerenciador(true)) {
        avisoSemResposta();
        return false;
    }
    if (!enviaComCopia(QStringLiteral("NCN"), copia, {"010-000", "012-000", "027-000"})) {
        return false;
    }
    // Only the non-SiTef kind shows the cancelled network, NSU and amount; SiTef shows a fixed
    // notice only when asked.
    if (!ehSiTef()) {
        QString valorMostrado = valor.trimmed();
        if (!valorMostrado.isEmpty()) {
            // Shown as the amount it reads as; an amount that does not read
            // is not shown.
            const std::optional<Money> v = LeValorTef(valorMostrado);
            valorMostrado = v ? v->toString(2) : QString();
        }
        QString texto = QStringLiteral("Cancelada a Transação\r\rRede:   ") + m_t.gNomeRede + QStringLiteral("\r");
        if (!m_t.gNSU.isEmpty()) {
            texto += QStringLiteral("NSU:    ") + m_t.gNSU + QStringLiteral("\r");
        }
        if (!valorMostrado.isEmpty()) {
            texto += QStringLiteral("Valor:  ") + valorMostrado;
        }
        operador().warn(texto);
    } else if (pExibeMensagemTef) {
        operador().warn(QStringLiteral("Transação nao efetuada. Favor reter o cupom!!!"));
    }
    // After the refusal, the slot's copy, the exchange files, a given outside copy and INTPOS.001
    // in the terminal folder are all removed.
    m_t.gNSU.clear();
    ApagaArquivosTEF(pControle);
    if (!pArquivo.isEmpty()) {
        QFile::remove(pArquivo);
    }
    QFile::remove(caminhoTerminal(QStringLiteral("INTPOS.001")));
    return true;
}

bool TTef::CancelaTransacaoTEF(int pControle, const QString& pArquivo)
{
    const QString arquivo = pArquivo.isEmpty() ? arquivoCopia(pControle) : pArquivo;
    if (!QFile::exists(arquivo)) {
        return false;
    }
    // The flag is reset first, so a cancellation that stops early reports as not confirmed.
    m_cancelamentoConfirmado = false;
    ExibeMensagem(0, QStringLiteral("Cancelamento de transação."));
    m_t.gNSU.clear();
    m_t.gValor.clear();
    m_t.gNomeRede.clear();
    const ArquivoTef copia = leArquivo(arquivo);
    m_t.gValor = copia.valor(QStringLiteral("003-000"));
    m_t.gNomeRede = copia.valor(QStringLiteral("010-000"));
    m_t.gNSU = copia.valor(QStringLiteral("012-000"));
    // The saved copy stays until the manager has approved the cancellation:
    // a cancellation that did not go through can still be made later.
    if (!garanteGerenciador(true)) {
        avisoSemResposta();
        return false;
    }
    // One wait for the status of the cancellation; the response follows.
    if (!enviaComCopia(QStringLiteral("CNC"), copia, {"003-000", "004-000", "010-000", "012-000", "022-000", "023-000", "027-000"})) {
        return false;
    }
    // The cancelled copy's path is passed so an approved CNC removes it; the status was already
    // awaited in enviaComCopia.
    const RetornoTef r = AnalizaArquivoRetorno(arquivo, pControle, true);
    if (!r.respondeu) {
        avisoSemResposta();
        return false;
    }
    if (!r.aprovado) {
        // Still confirmed at the manager: its copy stays for another attempt.
        m_pendente = true;
        ApagaArquivosTEF(-1);
        if (!r.mensagem.isEmpty()) {
            operador().warn(r.mensagem);
        }
        return true;
    }
    if (!m_t.gPossuiCampo29) {
        // The cancellation itself is confirmed, from its own response (now
        // the saved copy of pControle).
        if (ConfirmaTransacao(r.controle)) {
            m_cancelamentoConfirmado = true;
            removeCopia(r.controle);
        }
        ApagaArquivosTEF(-1);
        if (!r.mensagem.isEmpty()) {
            operador().inform(r.mensagem);
        }
        return true;
    }
    // With receipt lines: the response is now the saved copy of pControle;
    // its receipt is printed on the receipt printer, then confirmed.
    ExibeMensagem(5, r.mensagem);
    for (;;) {
        if (ImprimeTransacaoTEFNFCe(false, 1, Money(), QString(), QString(), pControle)) {
            m_cancelamentoConfirmado = ConfirmaTransacao(pControle);
            // The exchange files are kept when m_pendente is set.
            if (!m_pendente) {
                ApagaArquivosTEF(pControle);
            }
            return true;
        }
        if (!operador().confirm(QStringLiteral("Impressora não responde. Tentar novamente? "))) {
            // Giving up on printing refuses the cancellation at the manager instead of confirming
            // it.
            NaoConfirmaTransacao(pControle, QString(), true);
            ApagaArquivosTEF(-1);
            QFile::remove(caminhoTerminal(QStringLiteral("INTPOS.001")));
            return true;
        }
    }
}

void TTef::ApagaArquivosTEF(int pControle)
{
    ExibeMensagem(0, QStringLiteral("Aguarde processamento..."));
    // The paths are reloaded first, so the files are cleared where the current settings point.
    CarregarDadosPathTEF();
    // A late answer to a request given up on is kept before the response
    // folder is cleared: it is settled, never lost.
    recolheRespostasAtrasadas();
    apagaSemCaixa(m_paf.gPathRespTEF, kSts);
    apagaSemCaixa(m_paf.gPathRespTEF, kResposta);
    apagaSemCaixa(m_paf.gPathReqTEF, kRequisicao);
    QFile::remove(arquivoImpressao());
    // A non-negative pControle also removes that slot's copy and its facts; -1 leaves every copy.
    if (pControle >= 0) {
        removeCopia(pControle);
    }
}

void TTef::ApagaArquivosTemporariosTEF()
{
    // Only copies that belong to no sale (a recharge's): a sale's unsettled
    // approval stays until it is confirmed or undone.
    for (int n = 1; n <= m_paf.gCartoes; ++n) {
        const DadosCopiaTef d = leDadosCopia(n);
        // Copies with unknown facts, with an order, given up on or unreadable are all kept.
        if (d.conhecida && d.contexto.idPedido == 0 && !d.desistida && !d.ilegivel) {
            removeCopia(n);
        }
    }
}

bool TTef::ImprimeTransacaoTEFNFCe(bool /*reimpressao*/, int vias, Money /*valor*/, const QString& /*documento*/,
                                   const QString& /*descricao*/, int pControle)
{
    const QString copia = arquivoCopia(pControle);
    // No copy, or a copy without receipt lines, counts as printed, so callers go on to confirm.
    if (!QFile::exists(copia)) {
        return true;
    }
    {
        QFile f(copia);
        if (f.open(QIODevice::ReadOnly)
            && inteiro(ArquivoTef::le(f.readAll()).valor(QStringLiteral("028-000"))) < 1) {
            return true; // an approval without receipt lines: nothing to print
        }
    }
    // Printing works on IMPRIME.000, a fresh copy of the slot's file.
    QFile::remove(arquivoImpressao());
    QFile::copy(copia, arquivoImpressao());
    // What the receipt carries comes from the copy printed, not from the last
    // response read (that may be another card's).
    const ArquivoTef a = leArquivo(arquivoImpressao());
    const bool possui29 = inteiro(a.valor(QStringLiteral("028-000"))) >= 1;
    const int linhaCorte = int(inteiro(a.valor(QStringLiteral("028-001"))));
    const QStringList l029 = linhasDoCampo(a, QStringLiteral("029"));

    ExibeMensagem(0, QStringLiteral("Imprimindo Cupom TEF"));
    TCharPrinter p;
    p.OpenDoc(QStringLiteral("Cupom TEF"));
    p.SendData(QStringLiteral("\x1B\x40"));
    p.SendData(QStringLiteral("           CUPOM TEF VINCULADO           "));
    const auto corte = [&] {
        p.SendData(QStringLiteral("\r\n").repeated(8));
        ExibeMensagem(5, QStringLiteral("Por favor, destaque a 1ª Via"));
        ExibeMensagem(0, QStringLiteral("Imprimindo Cupom TEF"));
    };
    const auto envia = [&](const QStringList& linhas, bool comCorte) {
        for (int i = 0; i < linhas.size(); ++i) {
            p.SendData(semAspas(linhas[i]));
            // linhaCorte counts from 1: with 028-001 = 3, the cut comes after the third line.
            if (comCorte && i + 1 == linhaCorte) {
                corte();
            }
        }
    };
    // With sTipoTef 2, the first part is the 711 lines if flagged, else 713, else 029; a cut
    // follows, then the 715 lines or 029. vias is not used on this path.
    if (m_paf.sTipoTef == 2) {
        const bool t711 = inteiro(a.valor(QStringLiteral("710-000"))) >= 1;
        const bool t713 = inteiro(a.valor(QStringLiteral("712-000"))) >= 1;
        const bool t715 = inteiro(a.valor(QStringLiteral("714-000"))) >= 1;
        envia(t711 ? linhasDoCampo(a, QStringLiteral("711")) : t713 ? linhasDoCampo(a, QStringLiteral("713")) : l029,
              false);
        corte();
        envia(t715 ? linhasDoCampo(a, QStringLiteral("715")) : l029, false);
    } else {
        // A cut inside each copy happens only for sTipoTef 1, with two-copy mode and a positive
        // cut line.
        const bool cortaNaLinha = m_paf.sTipoTef == 1 && !m_paf.sTEFViaUnica && linhaCorte > 0;
        for (int via = 1; via <= vias; ++via) {
            // In single-copy mode, a cut separates the second copy when there are receipt lines.
            if (via == 2 && m_paf.sTEFViaUnica && possui29) {
                corte();
            }
            envia(l029, cortaNaLinha);
        }
    }
    p.SendData(QStringLiteral("\x0C"));
    p.CloseDoc();
    // Success means the printer reported no error text.
    return p.erro().isEmpty();
}

} // namespace pdv
