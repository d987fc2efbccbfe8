#include "payments/Tef.h"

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
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTime>

#include <algorithm>

namespace pdv {

namespace {

const QString kSts = QStringLiteral("INTPOS.STS");
const QString kResposta = QStringLiteral("INTPOS.001");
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
    QString s = valor.toString(2);
    s.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return s;
}

qint64 inteiro(const QString& s) { return s.trimmed().toLongLong(); }

// A SiTef amount: with "," or "." a decimal number, otherwise cents.
Money valorSiTef(const QString& texto)
{
    const QString s = texto.trimmed();
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('.'))) {
        QString d = s;
        d.remove(QLatin1Char('.'), Qt::CaseSensitive);
        if (!s.contains(QLatin1Char(','))) {
            d = s; // only a point: it is the decimal point
        }
        d.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = d.toDouble(&ok);
        return ok ? Money::fromDouble(v) : Money();
    }
    return Money::fromUnits(inteiro(s) * 100);
}

QString semAspas(QString s)
{
    s.remove(QLatin1Char('"'));
    return s;
}

ArquivoTef leArquivo(const QString& caminho)
{
    QFile f(caminho);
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

// ---- ArquivoTef

ArquivoTef ArquivoTef::le(const QByteArray& bytes)
{
    ArquivoTef a;
    a.bruto = bytes;
    const QString texto = IniFile::decodeText(bytes);
    for (QString l : texto.split(QLatin1Char('\n'))) {
        while (l.endsWith(QLatin1Char('\r'))) {
            l.chop(1);
        }
        if (l.size() < 7) {
            continue;
        }
        a.linhas.append({l.left(7), l.mid(10)});
    }
    return a;
}

bool ArquivoTef::tem(const QString& campo) const
{
    return std::any_of(linhas.begin(), linhas.end(), [&](const auto& p) { return p.first == campo; });
}

QString ArquivoTef::valor(const QString& campo) const
{
    for (auto it = linhas.rbegin(); it != linhas.rend(); ++it) {
        if (it->first == campo) {
            return it->second;
        }
    }
    return {};
}

QString ArquivoTef::linha(const QString& campo) const
{
    return tem(campo) ? pdv::linha(campo, valor(campo)) : QString();
}

// ---- TTef

TTef::TTef(TFuncoesPAF& paf, TTransacaoCartao& transacao, IEsperaTef& espera,
           std::function<void(const QString&)> exibeMensagem)
    : m_paf(paf), m_t(transacao), m_espera(espera), m_exibe(std::move(exibeMensagem))
{
    iniciaPrograma = [](const QString& programa) {
        return QProcess::startDetached(programa, QStringList(), QFileInfo(programa).absolutePath());
    };
    CarregarDadosPathTEF();
}

void TTef::CarregarDadosPathTEF()
{
    m_paf.CarregarDadosPathTEF();
    m_paf.gPathReqTEF = caminhoLocalTef(m_paf.gPathReqTEF);
    m_paf.gPathRespTEF = caminhoLocalTef(m_paf.gPathRespTEF);
    QString gp = caminhoLocalTef(m_paf.gPathGT);
    gp.chop(1);
    m_paf.gPathGT = gp;
}

QString TTef::arquivoCopia(int n)
{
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
    if (tempo > 0) {
        m_espera.espera(tempo * 1000);
    }
}

QString TTef::novaIdentificacao()
{
    // The time as hhmmss, as managers expect it; a second already used in
    // this run takes the next free one, so a late answer to an earlier
    // request can never pass for the answer to this one.
    const int agora = pdv::clock().now().time().msecsSinceStartOfDay() / 1000;
    QString id;
    for (int k = 0; k < 86400; ++k) {
        id = QTime(0, 0).addSecs((agora + k) % 86400).toString(QStringLiteral("hhmmss"));
        if (!m_identificacoes.contains(id)) {
            break;
        }
    }
    m_identificacoes.insert(id);
    m_t.gIdentifica = id;
    return id;
}

QString TTef::arquivoResposta(const QString& nome) const
{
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
    QFile::remove(tmp);
    {
        QFile f(tmp);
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
    return confere > 0;
}

int TTef::statusConfere(const QString& caminho) const
{
    const ArquivoTef s = leArquivo(caminho);
    if (!s.completo()) {
        return 0; // still being written: looked at again on the next try
    }
    return (!s.tem(QStringLiteral("001-000")) || s.valor(QStringLiteral("001-000")).trimmed() == m_t.gIdentifica)
        ? 1
        : -1;
}

bool TTef::VerificaArquivoSTS()
{
    constexpr int kTentativas = 7;
    for (int i = 0; i < kTentativas; ++i) {
        if (statusDaRequisicao()) {
            return true;
        }
        if (i + 1 < kTentativas) {
            m_espera.espera(1000);
        }
    }
    return false;
}

bool TTef::VerificaGerenciadorPadrao(const QString& identifica)
{
    ExibeMensagem(0, QStringLiteral("verifica GP ativo"));
    // A status left from an earlier exchange goes before the request, so the
    // one that arrives can only be the answer to it.
    apagaSemCaixa(m_paf.gPathRespTEF, kSts);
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
    for (const QString& f : QDir(gp.absolutePath()).entryList(QDir::Files)) {
        if (f.compare(gp.fileName(), Qt::CaseInsensitive) == 0) {
            programa = QDir(gp.absolutePath()).filePath(f);
        }
    }
    if (programa.isEmpty() || !iniciaPrograma || !iniciaPrograma(programa)) {
        operador().warn(QStringLiteral("Applicativo GP não encontrado!"));
        return false;
    }
    m_espera.espera(2000);
    CarregarDadosPathTEF();
    return true;
}

bool TTef::garanteGerenciador(bool repete, const QString& identifica)
{
    if (VerificaGerenciadorPadrao(identifica)) {
        return true;
    }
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

void TTef::FuncaoVendaTEF(int pTipo, Money valor, int coo)
{
    ExibeMensagem(0, QStringLiteral("Realizando TEF venda."));
    m_espera.espera(1000);
    const QString id = novaIdentificacao();
    const QString documento = QStringLiteral("%1").arg(coo, 6, 10, QLatin1Char('0'));
    QStringList l{linha(QStringLiteral("000-000"), pTipo == 1 ? QStringLiteral("CHQ") : QStringLiteral("CRT")),
                  linha(QStringLiteral("001-000"), id), linha(QStringLiteral("002-000"), documento),
                  linha(QStringLiteral("003-000"), valorCentavos(valor))};
    l << linha(QStringLiteral("004-000"), ehSiTef() ? QStringLiteral("R$") : QStringLiteral("0"))
      << linhasAutomacao(m_paf.gNOME_APLICACAO) << kFimArquivo;
    escreveRequisicao(l);
    m_espera.espera(2000);
}

QStringList TTef::linhasAutomacao(const QString& nome) const
{
    if (ehSiTef()) {
        QString digitos = m_paf.gVERSAO;
        digitos.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        return {linha(QStringLiteral("210-084"), nome.left(6) + digitos.left(2) + QStringLiteral("10")),
                linha(QStringLiteral("701-034"), QStringLiteral("4"))};
    }
    return {linha(QStringLiteral("701-000"), nome + QStringLiteral(" v") + m_paf.gVERSAO),
            linha(QStringLiteral("706-000"), QStringLiteral("3")), linha(QStringLiteral("716-000"), m_paf.gRazao_social)};
}

void TTef::FuncaoAdministrativaTEF()
{
    ExibeMensagem(0, QStringLiteral("Realizando TEF administrativo."));
    const QString id = novaIdentificacao();
    QStringList l{linha(QStringLiteral("000-000"), QStringLiteral("ADM")), linha(QStringLiteral("001-000"), id)};
    if (ehSiTef()) {
        l << linha(QStringLiteral("210-084"), QString::fromLatin1(kCodigoRegistroSiTef));
    }
    l << linhasAutomacao(m_paf.gNOME_EXECUTAVEL) << kFimArquivo;
    escreveRequisicao(l);
    m_espera.espera(2000);
}

void TTef::TefAdministrativo()
{
    if (m_paf.sControleECFAtivo >= 1) {
        throw Recusa(QStringLiteral("Sistema bloqueado. Tenter entrar novamente!"));
    }
    // The fiscal printer is asked first; this program has none, so it is
    // always off and no ADM is sent.
    throw Recusa(QStringLiteral("ECF Desligada! Ligue-a e tente novamente!"), TipoMensagem::Informacao);
}

void TTef::avisoSemResposta()
{
    m_pendente = true;
    operador().warn(kSemRespostaConfirmacao);
}

RetornoTef TTef::AnalizaArquivoRetorno(const QString& arqOrigCancelamento, int pControle, bool statusJaRecebido)
{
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
    if (!statusJaRecebido && !VerificaArquivoSTS()) {
        operador().warn(QStringLiteral("Erro ao comunicar com o Gerenciador Padão!"));
        return r;
    }

    // The response: polled with a pause, up to the bound of the settings.
    const int limiteMs = std::max(1, m_paf.gTempoRespostaTEF) * 1000;
    int esperadoMs = 0;
    QString caminho;
    ArquivoTef arq;
    for (;;) {
        caminho = arquivoResposta(kResposta);
        if (!caminho.isEmpty()) {
            arq = leArquivo(caminho);
            // Without its last line the manager is still writing it.
            if (arq.completo()) {
                if (arq.valor(QStringLiteral("001-000")).trimmed() != m_t.gIdentifica) {
                    // The answer to another request: discarded, the wait goes
                    // on. Removed before the pause, so the right answer
                    // written meanwhile is not removed with it.
                    QFile::remove(caminho);
                    m_espera.espera(1000);
                    esperadoMs += 1000;
                    continue;
                }
                break;
            }
        }
        if (esperadoMs >= limiteMs) {
            operador().warn(kSemRespostaVenda);
            return r;
        }
        m_espera.espera(kPausaSondagemMs);
        esperadoMs += kPausaSondagemMs;
    }
    m_espera.espera(2000);
    {
        const ArquivoTef final = leArquivo(caminho);
        if (final.completo() && final.valor(QStringLiteral("001-000")).trimmed() == m_t.gIdentifica) {
            arq = final;
        }
    }
    m_ultimaResposta = arq;

    const bool siTef = ehSiTef();
    bool aprovado = true;
    for (const auto& [campo, valor] : arq.linhas) {
        const QString numero = campo.left(3);
        if (campo == QStringLiteral("000-000")) {
            m_t.gOperacao = valor;
            if (valor == QStringLiteral("CHQ")) {
                r.ehCheque = true;
            }
        } else if (campo == QStringLiteral("003-000")) {
            if (siTef) {
                m_t.gVrOriginalTEF = valorSiTef(valor);
            }
        } else if (campo == QStringLiteral("009-000")) {
            if (valor.trimmed() != QStringLiteral("0")) {
                aprovado = false;
            }
        } else if (numero == QStringLiteral("030")) {
            r.mensagem = valor;
        } else if (campo == QStringLiteral("200-000")) {
            if (siTef) {
                m_t.gVrSaqueTEF = valorSiTef(valor);
            }
        } else if (campo == QStringLiteral("210-081")) {
            if (siTef) {
                m_t.gVrDescontoTEF = m_t.gVrOriginalTEF - valorSiTef(valor);
            }
        } else if (campo == QStringLiteral("707-000") || campo == QStringLiteral("708-000")
                   || campo == QStringLiteral("709-000")) {
            const qint64 centavos = inteiro(valor);
            if (!siTef && centavos >= 1) {
                const Money v = Money::fromUnits(centavos * 100);
                (campo == QStringLiteral("707-000")   ? m_t.gVrOriginalTEF
                 : campo == QStringLiteral("708-000") ? m_t.gVrSaqueTEF
                                                      : m_t.gVrDescontoTEF) = v;
            }
        } else if (campo == QStringLiteral("028-000")) {
            m_t.gQuantLinhas = int(inteiro(valor));
            if (m_t.gQuantLinhas >= 1 && aprovado) {
                m_t.gPossuiCampo29 = true;
            }
        } else if (!aprovado) {
            continue;
        } else if (campo == QStringLiteral("010-000")) {
            m_t.gNomeRede = valor;
        } else if (campo == QStringLiteral("011-000")) {
            m_t.gCodTrans = valor;
        } else if (campo == QStringLiteral("012-000")) {
            m_t.gNSU = valor;
        } else if (campo == QStringLiteral("018-000")) {
            if (!valor.trimmed().isEmpty()) {
                m_t.gParcelas = int(inteiro(valor));
            }
        } else if (campo == QStringLiteral("022-000")) {
            m_t.gData = valor;
        } else if (campo == QStringLiteral("023-000")) {
            m_t.gHora = valor;
        } else if (campo == QStringLiteral("025-000")) {
            m_t.gTransacao = valor;
        } else if (campo == QStringLiteral("027-000")) {
            m_t.gFinalizacao = valor;
        } else if (campo == QStringLiteral("028-001")) {
            if (inteiro(valor) >= 1) {
                m_t.gLinhaCorte = int(inteiro(valor));
            }
        } else if (campo == QStringLiteral("710-000") || campo == QStringLiteral("712-000")
                   || campo == QStringLiteral("714-000")) {
            if (inteiro(valor) >= 1) {
                (campo == QStringLiteral("710-000")   ? m_t.gPossuiCampo711
                 : campo == QStringLiteral("712-000") ? m_t.gPossuiCampo713
                                                      : m_t.gPossuiCampo715) = true;
            }
        }
    }

    if (m_t.gPossuiCampo29) {
        // The saved copy: what confirms, refuses or cancels the transaction
        // later, also after a crash.
        if (m_t.gOperacao == QStringLiteral("CNC") && !arqOrigCancelamento.isEmpty()) {
            QFile::remove(arqOrigCancelamento);
        }
        const QString copia = arquivoCopia(pControle);
        QFile::remove(copia);
        QFile f(copia);
        if (!f.open(QIODevice::WriteOnly) || f.write(arq.bruto) != arq.bruto.size() || !f.flush()) {
            qWarning("TEF: não foi possível gravar %s: %s", qPrintable(copia), qPrintable(f.errorString()));
        }
    }

    r.aprovado = aprovado;
    r.respondeu = true;
    m_t.gAprovado = aprovado;
    ApagaArquivosTEF(-1);
    return r;
}

bool TTef::esperaStatusConfirmacao()
{
    m_espera.espera(2000);
    const int limiteMs = std::max(1, m_paf.gTempoStatusTEF) * 1000;
    int esperadoMs = 2000;
    for (;;) {
        if (statusDaRequisicao()) {
            return true;
        }
        if (esperadoMs >= limiteMs) {
            return false;
        }
        m_espera.espera(kPausaSondagemMs);
        esperadoMs += kPausaSondagemMs;
    }
}

bool TTef::ConfirmaTransacao(int pControle, const QString& pArquivo)
{
    const QString arquivo = pArquivo.isEmpty() ? arquivoCopia(pControle) : pArquivo;
    if (!QFile::exists(arquivo)) {
        return false;
    }
    ExibeMensagem(0, QStringLiteral("Confirma a Transação"));
    const ArquivoTef copia = leArquivo(arquivo);
    m_t.gTransacao = copia.valor(QStringLiteral("000-000"));
    m_t.gNSU = copia.valor(QStringLiteral("012-000"));
    m_espera.espera(1000);
    // A SiTef transaction without NSU is not confirmed.
    if (ehSiTef() && m_t.gNSU.isEmpty()) {
        return false;
    }
    if (!garanteGerenciador(true)) {
        avisoSemResposta();
        return false;
    }
    return enviaComCopia(QStringLiteral("CNF"), copia, {"002-000", "010-000", "012-000", "027-000"});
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
    m_espera.espera(1000);
    if (!garanteGerenciador(true)) {
        avisoSemResposta();
        return false;
    }
    if (!enviaComCopia(QStringLiteral("NCN"), copia, {"010-000", "012-000", "027-000"})) {
        return false;
    }
    if (!ehSiTef()) {
        QString valorMostrado = valor.trimmed();
        if (!valorMostrado.isEmpty() && !valorMostrado.contains(QLatin1Char(','))) {
            valorMostrado = Money::fromUnits(inteiro(valorMostrado) * 100).toString(2);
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
    ExibeMensagem(0, QStringLiteral("Cancelamento de transação."));
    m_t.gNSU.clear();
    m_t.gValor.clear();
    m_t.gNomeRede.clear();
    const ArquivoTef copia = leArquivo(arquivo);
    m_t.gValor = copia.valor(QStringLiteral("003-000"));
    m_t.gNomeRede = copia.valor(QStringLiteral("010-000"));
    m_t.gNSU = copia.valor(QStringLiteral("012-000"));
    m_espera.espera(2000);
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
    m_espera.espera(2000);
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
        // The cancellation itself is confirmed, from its own response.
        QFile::remove(arquivo);
        const QString copiaCnc = arquivoCopia(pControle);
        QFile f(copiaCnc);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(m_ultimaResposta.bruto);
            f.close();
        }
        ConfirmaTransacao(pControle, copiaCnc);
        QFile::remove(copiaCnc);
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
            ConfirmaTransacao(pControle);
            if (!m_pendente) {
                ApagaArquivosTEF(pControle);
            }
            return true;
        }
        if (!operador().confirm(QStringLiteral("Impressora não responde. Tentar novamente? "))) {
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
    m_espera.espera(2000);
    CarregarDadosPathTEF();
    apagaSemCaixa(m_paf.gPathRespTEF, kSts);
    apagaSemCaixa(m_paf.gPathRespTEF, kResposta);
    apagaSemCaixa(m_paf.gPathReqTEF, kRequisicao);
    QFile::remove(arquivoImpressao());
    QFile::remove(arquivoCopia(pControle));
}

void TTef::ApagaArquivosTemporariosTEF()
{
    for (int n = 1; n <= m_paf.gCartoes; ++n) {
        QFile::remove(arquivoCopia(n));
    }
}

bool TTef::ImprimeTransacaoTEFNFCe(bool /*reimpressao*/, int vias, Money /*valor*/, const QString& /*documento*/,
                                   const QString& /*descricao*/, int pControle)
{
    m_espera.espera(1000);
    const QString copia = arquivoCopia(pControle);
    if (!QFile::exists(copia)) {
        return true;
    }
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
            if (comCorte && i + 1 == linhaCorte) {
                corte();
            }
        }
    };
    if (m_paf.sTipoTef == 2) {
        const bool t711 = inteiro(a.valor(QStringLiteral("710-000"))) >= 1;
        const bool t713 = inteiro(a.valor(QStringLiteral("712-000"))) >= 1;
        const bool t715 = inteiro(a.valor(QStringLiteral("714-000"))) >= 1;
        envia(t711 ? linhasDoCampo(a, QStringLiteral("711")) : t713 ? linhasDoCampo(a, QStringLiteral("713")) : l029,
              false);
        corte();
        envia(t715 ? linhasDoCampo(a, QStringLiteral("715")) : l029, false);
    } else {
        const bool cortaNaLinha = m_paf.sTipoTef == 1 && !m_paf.sTEFViaUnica && linhaCorte > 0;
        for (int via = 1; via <= vias; ++via) {
            if (via == 2 && m_paf.sTEFViaUnica && possui29) {
                corte();
            }
            envia(l029, cortaNaLinha);
        }
    }
    p.SendData(QStringLiteral("\x0C"));
    p.CloseDoc();
    return p.erro().isEmpty();
}

} // namespace pdv
