/*
 * Simulates the manager side of a file-based TEF exchange: each call to passo looks for a request
 * in the Req folder, records it, and answers in the Resp folder with a status file and, for most
 * operations, a response file. A request is read from "NNN-NNN = value" lines and accepted only
 * once its 999-999 trailer is present and the file could be removed. Montagem turns a request into
 * a Resposta, whose sorted fields are written under a temporary name and then renamed. The
 * configured Cenario decides whether the answer is approved, declined, delayed by some steps,
 * preceded by a stale answer, or whether the status is delayed or never given. Between calls the
 * held request lives in m_pendente, with the counters m_atrasoRestante and m_statusRestante and
 * the flag m_antigaEnviada, while m_proximoNsu supplies NSUs.
 */
#include "SimuladorTEF.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <utility>

namespace pdv::tefsim {

namespace {

// The request and response names differ only in case; they are kept apart by folder (Req against
// Resp), and achaArquivo ignores case anyway.
const QString kPedido = QStringLiteral("IntPos.001");
const QString kStatus = QStringLiteral("INTPOS.STS");
const QString kResposta = QStringLiteral("INTPOS.001");

// What a recharge costs when the request names no amount: the customer
// picks the value in the manager's own dialogue, which the simulator skips.
constexpr int kValorRecargaCentavos = 1500;

// Receipt lines are padded to the receipt printer's 40 columns: the terminal
// sends them one after the other without line ends.
constexpr int kColunasComprovante = 40;

// Both folders hang off the configured root; the constructor and every passo create them if
// absent.
QString pastaReq(const Configuracao& c) { return QDir(c.pasta).filePath(QStringLiteral("Req")); }
QString pastaResp(const Configuracao& c) { return QDir(c.pasta).filePath(QStringLiteral("Resp")); }

// The file of `pasta` called `nome` regardless of case, as on Windows.
QString achaArquivo(const QString& pasta, const QString& nome)
{
    // Hidden files are listed too, and the first name that matches in the listing is returned.
    const QStringList nomes = QDir(pasta).entryList(QDir::Files | QDir::Hidden);
    for (const QString& n : nomes) {
        if (n.compare(nome, Qt::CaseInsensitive) == 0)
            return QDir(pasta).filePath(n);
    }
    // An empty path means no such file; every caller tests isEmpty.
    return {};
}

// Lines "NNN-NNN = value"; a line that does not have the shape is skipped.
// Returns false when the trailer 999-999 is missing (a file still being
// written by someone who does not use the temporary name).
bool leCampos(const QByteArray& bytes, Pedido& pedido)
{
    // Key is exactly three digits, a hyphen and three digits, with at most one space on each side
    // of '='; the value is the rest of the line, untrimmed, so "003-000=1500" and "003-000 = 1500"
    // both give key "003-000" and value "1500".
    static const QRegularExpression linha(QStringLiteral("^(\\d{3}-\\d{3}) ?= ?(.*)$"));
    bool trailer = false;
    // Latin-1 maps each byte to one character, so no input fails to decode.
    const QString texto = QString::fromLatin1(bytes);
    for (QString l : texto.split(QLatin1Char('\n'))) {
        // Lines ending in CRLF lose the carriage return so it does not end up in the value.
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        const auto m = linha.match(l);
        if (!m.hasMatch())
            continue;
        const QString chave = m.captured(1);
        pedido.campos.insert(chave, m.captured(2));
        if (chave == QLatin1String("999-999"))
            trailer = true;
    }
    // Operation is trimmed and upper-cased, so "crt " becomes "CRT"; the identification is kept
    // exactly as sent because it is echoed back.
    pedido.operacao = pedido.campos.value(QStringLiteral("000-000")).trimmed().toUpper();
    pedido.identificacao = pedido.campos.value(QStringLiteral("001-000"));
    // Fields are filled even without the trailer; the caller discards such a request.
    return trailer;
}

// A response under construction: fields in ascending order, as managers
// write them.
class Resposta {
public:
    // Keys are zero-padded three-digit pairs, so the map's string order is also numeric order.
    void campo(const QString& chave, const QString& valor)
    {
        if (!valor.isEmpty()) // an empty field is not written at all
            m_campos.insert(chave, valor);
    }
    // For example campo(29, 3, x) stores under "029-003".
    void campo(int numero, int indice, const QString& valor)
    {
        campo(QStringLiteral("%1-%2").arg(numero, 3, 10, QLatin1Char('0')).arg(indice, 3, 10, QLatin1Char('0')),
              valor);
    }
    QByteArray bytes() const
    {
        QByteArray saida;
        // The map iterates in ascending key order; a stored 999-999 is skipped so the trailer
        // appears once, last, always with value 0.
        for (auto it = m_campos.cbegin(); it != m_campos.cend(); ++it) {
            if (it.key() == QLatin1String("999-999"))
                continue;
            // Characters outside Latin-1 are replaced by toLatin1, so each line stays one byte per
            // character.
            saida += (it.key() + QStringLiteral(" = ") + it.value()).toLatin1() + "\r\n";
        }
        saida += "999-999 = 0\r\n";
        return saida;
    }

private:
    QMap<QString, QString> m_campos;
};

// Whole file under a temporary name, then renamed: the terminal never sees
// half of it.
bool gravaInteiro(const QString& caminho, const QByteArray& bytes)
{
    QSaveFile arquivo(caminho);
    // Without the fallback, a folder where no temporary file can be created makes open fail
    // instead of writing straight into the target.
    arquivo.setDirectWriteFallback(false);
    if (!arquivo.open(QIODevice::WriteOnly))
        return false;
    arquivo.write(bytes);
    // The unchecked write is still reported: commit returns false if writing failed, and then the
    // target is left untouched.
    return arquivo.commit();
}

// Examples: 1500 gives "15,00", 7 gives "0,07", -5 gives "-0,05".
QString centavosComVirgula(qint64 centavos)
{
    const QString sinal = centavos < 0 ? QStringLiteral("-") : QString();
    centavos = centavos < 0 ? -centavos : centavos;
    return sinal + QStringLiteral("%1,%2").arg(centavos / 100).arg(centavos % 100, 2, 10, QLatin1Char('0'));
}

// A non-numeric code counts as not debit, so the receipt title falls back to credit.
bool ehDebito(const QString& codTrans)
{
    bool ok = false;
    const int c = codTrans.toInt(&ok);
    return ok && ((c >= 20 && c <= 25) || c == 32 || c == 33 || c == 34 || c == 36 || c == 38 || c == 42);
}

// An identification the terminal did not send: the previous request's.
QString outraIdentificacao(const QString& id)
{
    // Example: "000123" gives 122 padded back to the same width, "000122". A zero, negative or
    // non-numeric id gets "999999", so the result never equals the id it came from.
    bool ok = false;
    const qint64 n = id.toLongLong(&ok);
    if (ok && n > 0)
        return QStringLiteral("%1").arg(n - 1, id.size(), 10, QLatin1Char('0'));
    return id == QLatin1String("999999") ? QStringLiteral("999998") : QStringLiteral("999999");
}

} // namespace

// The results of mkpath are ignored here; passo recreates the folders on each step.
SimuladorTEF::SimuladorTEF(Configuracao configuracao)
    : m_config(std::move(configuracao))
{
    QDir().mkpath(pastaReq(m_config));
    QDir().mkpath(pastaResp(m_config));
}

// Only the scenario changes; a countdown or held response already in progress keeps running.
void SimuladorTEF::setCenario(Cenario cenario) { m_config.cenario = cenario; }

// Mutable reference: callers can change any setting between steps and the next passo uses it.
Configuracao& SimuladorTEF::configuracao() { return m_config; }

const QList<Pedido>& SimuladorTEF::pedidos() const { return m_pedidos; }

// The NSU that the next approved, non-administrative answer will carry.
QString SimuladorTEF::proximoNsu() const { return QString::number(m_proximoNsu); }

namespace {

// Operations a manager answers only with the status file.
bool soStatus(const QString& operacao)
{
    // These three operations get the status file and nothing else.
    return operacao == QLatin1String("ATV") || operacao == QLatin1String("CNF")
        || operacao == QLatin1String("NCN");
}

// Holds references to the configuration and request, so it is only built as a temporary inside the
// call that owns both.
struct Montagem {
    const Configuracao& c;
    const Pedido& p;
    bool aprovada;
    QString nsu;

    // Amount in cents from 003-000, or the fixed recharge value for CEL. With valorComVirgula and
    // tipoTef 1 it becomes "15,00" from "1500"; otherwise, or if not numeric, it is returned as
    // sent.
    QString valor() const
    {
        QString cents = p.campos.value(QStringLiteral("003-000")).trimmed();
        if (cents.isEmpty() && p.operacao == QLatin1String("CEL"))
            cents = QString::number(kValorRecargaCentavos);
        if (cents.isEmpty())
            return {};
        if (c.valorComVirgula && c.tipoTef == 1) {
            bool ok = false;
            const qint64 v = cents.toLongLong(&ok);
            if (ok)
                return centavosComVirgula(v);
        }
        return cents;
    }

    // Always the comma form for the receipt: "1500" gives "15,00", while text already holding a
    // comma, empty text or non-numeric text passes through.
    QString valorLegivel() const
    {
        const QString v = valor();
        if (v.contains(QLatin1Char(',')) || v.isEmpty())
            return v;
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        return ok ? centavosComVirgula(n) : v;
    }

    QString titulo() const
    {
        if (p.operacao == QLatin1String("CNC"))
            return QStringLiteral("CANCELAMENTO DE VENDA");
        if (p.operacao == QLatin1String("CHQ"))
            return QStringLiteral("CONSULTA DE CHEQUE");
        if (p.operacao == QLatin1String("CEL"))
            return QStringLiteral("RECARGA DE CELULAR");
        return ehDebito(c.codTrans) ? QStringLiteral("COMPROVANTE DE DEBITO")
                                    : QStringLiteral("COMPROVANTE DE CREDITO");
    }

    // The receipt's text: the first `linhasComprovante` of these, then
    // numbered filler lines.
    QStringList comprovante(const QString& via, const QDateTime& agora) const
    {
        // Base lines without via for a sale are network, title, value, NSU, timestamp and result:
        // six. With linhasComprovante 8 the last two become "LINHA 007" and "LINHA 008"; with 4
        // the timestamp and result are dropped; with 0 or less the list is empty.
        QStringList base{c.rede, titulo()};
        if (!via.isEmpty())
            base << via;
        if (p.operacao == QLatin1String("CEL")) {
            base << QStringLiteral("CELULAR: (%1) %2").arg(p.campos.value(QStringLiteral("150-001")),
                                                          p.campos.value(QStringLiteral("150-002")));
        }
        base << QStringLiteral("VALOR: R$ %1").arg(valorLegivel()) << QStringLiteral("NSU: %1").arg(nsu)
             << agora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
             << (p.operacao == QLatin1String("CNC") ? QStringLiteral("NSU CANCELADO: %1")
                                                          .arg(p.campos.value(QStringLiteral("012-000")))
                                                    : QStringLiteral("TRANSACAO AUTORIZADA"));
        QStringList linhas;
        for (int i = 0; i < c.linhasComprovante; ++i) {
            QString t = i < base.size() ? base.at(i) : QStringLiteral("LINHA %1").arg(i + 1, 3, 10, QLatin1Char('0'));
            // Each line is cut or space-padded to exactly 40 characters, then quoted, so every
            // value is 42 characters long.
            linhas << QLatin1Char('"') + t.leftJustified(kColunasComprovante, QLatin1Char(' '), true) + QLatin1Char('"');
        }
        return linhas;
    }

    QString mensagem() const
    {
        // A configured message overrides every case, declines included.
        if (!c.mensagem.isEmpty())
            return c.mensagem;
        if (!aprovada)
            return QStringLiteral("TRANSACAO NEGADA");
        if (p.operacao == QLatin1String("CNC"))
            return QStringLiteral("CANCELAMENTO APROVADO");
        if (p.operacao == QLatin1String("ADM"))
            return QStringLiteral("OPERACAO CONCLUIDA");
        if (p.operacao == QLatin1String("CEL"))
            return QStringLiteral("RECARGA APROVADA");
        return QStringLiteral("TRANSACAO APROVADA");
    }

    QByteArray resposta(const QString& identificacao) const
    {
        // One instant feeds the date and time fields and the receipt timestamp, so they always
        // agree.
        const QDateTime agora = QDateTime::currentDateTime(); // the manager's own clock
        Resposta r;
        r.campo(QStringLiteral("000-000"), p.operacao);
        r.campo(QStringLiteral("001-000"), identificacao);
        r.campo(QStringLiteral("002-000"), p.campos.value(QStringLiteral("002-000")));
        // A decline carries code "05", zero receipt lines and the message: no amount, NSU or
        // receipt.
        if (!aprovada) {
            r.campo(QStringLiteral("009-000"), QStringLiteral("05"));
            r.campo(QStringLiteral("028-000"), QStringLiteral("0"));
            r.campo(QStringLiteral("030-000"), mensagem());
            return r.bytes();
        }
        r.campo(QStringLiteral("009-000"), QStringLiteral("0"));
        r.campo(QStringLiteral("030-000"), mensagem());
        // An administrative session answers only with the header and message.
        if (p.operacao == QLatin1String("ADM"))
            return r.bytes();

        const bool cancelamento = p.operacao == QLatin1String("CNC");
        r.campo(QStringLiteral("003-000"), valor());
        if (cancelamento)
            r.campo(QStringLiteral("004-000"), p.campos.value(QStringLiteral("004-000")));
        // A cancellation echoes the network the request named, if any; otherwise the configured
        // network is used.
        r.campo(QStringLiteral("010-000"), cancelamento && !p.campos.value(QStringLiteral("010-000")).isEmpty()
                                               ? p.campos.value(QStringLiteral("010-000"))
                                               : c.rede);
        if (!cancelamento)
            r.campo(QStringLiteral("011-000"), c.codTrans);
        r.campo(QStringLiteral("012-000"), nsu);
        // Derived from the NSU: "1234" gives 1234 * 7 = 8638, written "008638"; a non-numeric NSU
        // gives "000000".
        r.campo(QStringLiteral("013-000"), QStringLiteral("%1").arg(nsu.toInt() * 7 % 1000000, 6, 10, QLatin1Char('0')));
        // Installments are sent only for sales, not for cancellations or recharges.
        if (!cancelamento && p.operacao != QLatin1String("CEL"))
            r.campo(QStringLiteral("018-000"), QString::number(c.parcelas));
        r.campo(QStringLiteral("022-000"), agora.toString(QStringLiteral("ddMMyyyy")));
        r.campo(QStringLiteral("023-000"), agora.toString(QStringLiteral("HHmmss")));
        if (cancelamento) {
            r.campo(QStringLiteral("025-000"), p.campos.value(QStringLiteral("012-000")));
            // The request's 022-000 as ddMMyyyy contributes its first four characters (ddMM),
            // followed by its 023-000 time.
            r.campo(QStringLiteral("026-000"), p.campos.value(QStringLiteral("022-000")).left(4)
                                                   + p.campos.value(QStringLiteral("023-000")));
        }
        r.campo(QStringLiteral("027-000"), QStringLiteral("FIN%1").arg(nsu));

        const QStringList linhas = comprovante(QString(), agora);
        r.campo(QStringLiteral("028-000"), QString::number(linhas.size()));
        if (!linhas.isEmpty() && c.tipoTef == 1 && c.linhaCorte > 0)
            r.campo(QStringLiteral("028-001"), QString::number(c.linhaCorte));
        for (int i = 0; i < linhas.size(); ++i)
            r.campo(29, i + 1, linhas.at(i));

        // Type 2 adds three more copies, each with its label as third line: counts in 710-000,
        // 712-000 and 714-000, lines in 711, 713 and 715 indexed from 001.
        if (c.tipoTef == 2 && !linhas.isEmpty()) {
            const struct {
                int contagem;
                const char* via;
            } copias[] = {{710, "VIA CLIENTE"}, {712, "VIA ESTABELECIMENTO"}, {714, "VIA REDUZIDA"}};
            for (const auto& copia : copias) {
                const QStringList via = comprovante(QString::fromLatin1(copia.via), agora);
                r.campo(copia.contagem, 0, QString::number(via.size()));
                for (int i = 0; i < via.size(); ++i)
                    r.campo(copia.contagem + 1, i + 1, via.at(i));
            }
        }
        return r.bytes();
    }
};

bool conhecida(const QString& operacao)
{
    static const QStringList operacoes{QStringLiteral("CRT"), QStringLiteral("CHQ"), QStringLiteral("CNC"),
                                       QStringLiteral("ADM"), QStringLiteral("CEL"), QStringLiteral("PRE")};
    return operacoes.contains(operacao);
}

// The answer of a manager that goes through with the request: approved,
// with the next NSU (an administrative session has none); an operation it
// does not know is declined.
QByteArray respostaDoGerenciador(const Configuracao& c, const Pedido& p, int& proximoNsu)
{
    // Any operation outside conhecida is declined. An NSU is consumed only for an approved non-ADM
    // answer: with proximoNsu 100, a CRT gets "100" and the counter moves to 101.
    const bool aprovada = conhecida(p.operacao);
    QString nsu;
    if (aprovada && p.operacao != QLatin1String("ADM"))
        nsu = QString::number(proximoNsu++);
    return Montagem{c, p, aprovada, nsu}.resposta(p.identificacao);
}

} // namespace

bool SimuladorTEF::passo()
{
    const QString req = pastaReq(m_config);
    const QString resp = pastaResp(m_config);
    // Recreated in case the folders were removed while running.
    QDir().mkpath(req);
    QDir().mkpath(resp);

    // Whether held-back work wrote a response; returned when no new request is handled this step.
    bool fez = false;

    // A response held back by the scenario of an earlier request.
    if (m_antigaEnviada && achaArquivo(resp, kResposta).isEmpty()) {
        // The real answer, with a fresh NSU, follows only after the terminal has removed the stale
        // response.
        m_antigaEnviada = false;
        fez = gravaInteiro(QDir(resp).filePath(kResposta), respostaDoGerenciador(m_config, m_pendente, m_proximoNsu));
    } else if (m_atrasoRestante > 0) {
        // With passosAtraso 3 the counter goes 3, 2, 1, 0, so the response is written on the third
        // step after the one that read the request; -1 marks the countdown idle.
        if (--m_atrasoRestante == 0) {
            m_atrasoRestante = -1;
            fez = gravaInteiro(QDir(resp).filePath(kResposta), respostaDoGerenciador(m_config, m_pendente, m_proximoNsu));
        }
    }

    // Delayed status fires the same way, writes the status and then the response, and ends the
    // step without reading a new request.
    if (m_statusRestante > 0 && --m_statusRestante == 0) {
        m_statusRestante = -1;
        Resposta status;
        status.campo(QStringLiteral("000-000"), m_pendente.operacao);
        status.campo(QStringLiteral("001-000"), m_pendente.identificacao);
        gravaInteiro(QDir(resp).filePath(kStatus), status.bytes());
        if (!soStatus(m_pendente.operacao))
            gravaInteiro(QDir(resp).filePath(kResposta), respostaDoGerenciador(m_config, m_pendente, m_proximoNsu));
        return true;
    }

    // Held answers above are still delivered, but the request file is never read.
    if (m_config.cenario == Cenario::SemStatus)
        return fez; // the manager is not running: the request stays

    const QString arquivo = achaArquivo(req, kPedido);
    if (arquivo.isEmpty())
        return fez;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return fez; // held by someone else for now: the next step tries again
    Pedido pedido;
    const bool inteiro = leCampos(f.readAll(), pedido);
    f.close();
    // An incomplete or undeletable request stays in place and is retried next step, so each
    // request is recorded once.
    if (!inteiro || !QFile::remove(arquivo))
        return fez;
    // Every accepted request is kept in arrival order for pedidos().
    m_pedidos.append(pedido);

    // Nothing is written now; status and answer come from the countdown at the top of a later
    // step.
    if (m_config.cenario == Cenario::StatusAtrasado && m_config.passosAtraso > 0 && !soStatus(pedido.operacao)) {
        m_pendente = pedido;
        m_statusRestante = m_config.passosAtraso;
        return true;
    }

    // The status file carries only operation, identification and trailer.
    Resposta status;
    status.campo(QStringLiteral("000-000"), pedido.operacao);
    status.campo(QStringLiteral("001-000"), pedido.identificacao);
    gravaInteiro(QDir(resp).filePath(kStatus), status.bytes());

    if (soStatus(pedido.operacao))
        return true;

    // A new request that needs an answer replaces one still held back.
    m_atrasoRestante = -1;
    m_antigaEnviada = false;

    switch (m_config.cenario) {
    // A decline consumes no NSU.
    case Cenario::Recusa: {
        const Montagem m{m_config, pedido, false, QString()};
        gravaInteiro(QDir(resp).filePath(kResposta), m.resposta(pedido.identificacao));
        break;
    }
    case Cenario::RespostaAntiga: {
        // The answer to an earlier request, left behind: another NSU too.
        const Montagem antiga{m_config, pedido, true, QStringLiteral("999999")};
        gravaInteiro(QDir(resp).filePath(kResposta), antiga.resposta(outraIdentificacao(pedido.identificacao)));
        // The real answer is held until the stale file has been taken away.
        m_pendente = pedido;
        m_antigaEnviada = true;
        break;
    }
    case Cenario::Lenta:
        // With no delay set, Lenta falls through to immediate approval.
        if (m_config.passosAtraso > 0) {
            m_pendente = pedido;
            m_atrasoRestante = m_config.passosAtraso;
            break;
        }
        [[fallthrough]];
    // StatusAtrasado reaches this only when no positive delay is set.
    case Cenario::Aprova:
    case Cenario::SemStatus:
    case Cenario::StatusAtrasado:
        gravaInteiro(QDir(resp).filePath(kResposta), respostaDoGerenciador(m_config, pedido, m_proximoNsu));
        break;
    }
    // True: a request was consumed this step.
    return true;
}

} // namespace pdv::tefsim
