/*
 * Each passo() first serves a response held back by an earlier call, then, if Req/ holds a
 * request, parses it into a PedidoTef, records it in pedidos, deletes the file and answers in
 * Resp/. The public fields are read at the moment a request is answered, so a test sets them
 * before the step that handles its request. A held-back response waits in m_pendente, counted down
 * by m_atraso (Lenta), or in m_antiga (RespostaAntiga). The PrintTo overloads make assertions
 * print strings, bytes and amounts legibly.
 */
#pragma once
// A TEF manager for the tests of the file exchange: it takes the request
// from Req/, writes its status and, by the scenario, its response in Resp/,
// one look per passo(). The tests call passo() from the terminal's waits (or
// at once when a request appears), so nothing sleeps.

#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "common/Money.h"

#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// CR and LF print by name and other bytes below 0x20 as \x plus two hex digits, so bytes "A", 0x01
// print as "A\x01"; bytes from 0x80 go out raw.
inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << '"';
    for (const char c : b) {
        if (c == '\r') {
            *os << "\\r";
        } else if (c == '\n') {
            *os << "\\n";
        } else if (quint8(c) < 0x20) {
            *os << "\\x" << QByteArray(1, c).toHex().toStdString();
        } else {
            *os << c;
        }
    }
    *os << '"';
}
namespace pdv {
// Four decimals, so a difference below one cent still shows in a failure.
inline void PrintTo(const Money& m, std::ostream* os) { *os << m.toString(4).toStdString(); }
} // namespace pdv

namespace pdv::test {

// One request as read: campos maps each seven-character code to the text from column 10 on, and
// operacao and identificacao copy 000-000 and 001-000.
struct PedidoTef {
    QString operacao;
    QString identificacao;
    QMap<QString, QString> campos;
};

class GerenciadorTeste {
public:
    enum class Cenario { Aprova, Recusa, SemStatus, RespostaAntiga, Lenta };

    explicit GerenciadorTeste(QString pasta) : m_pasta(std::move(pasta))
    {
        QDir().mkpath(m_pasta + "/Req");
        QDir().mkpath(m_pasta + "/Resp");
    }

    Cenario cenario = Cenario::Aprova;
    int linhasComprovante = 4; // 028-000 of an approved CRT/CHQ/CNC
    int linhaCorte = 0;        // 028-001 when > 0
    QString rede = "REDECARD";
    QString codTrans = "10";
    QString parcelas = "1";
    bool semNsu = false;
    int passosAtraso = 0;      // Lenta: steps between status and response
    bool cncAprova = true;     // the answer to a cancellation
    QMap<QString, QString> extras; // more response fields ("707-000" ...)
    QList<PedidoTef> pedidos;
    int proximoNsu = 1001;

    QString pastaReq() const { return m_pasta + "/Req"; }
    QString pastaResp() const { return m_pasta + "/Resp"; }

    QStringList operacoes() const
    {
        QStringList r;
        for (const auto& p : pedidos) {
            r << p.operacao;
        }
        return r;
    }

    bool passo()
    {
        // The countdown drops on every call, but only the call reaching zero writes and returns;
        // earlier calls still look for a new request.
        if (m_atraso > 0 && --m_atraso == 0) {
            escreve("INTPOS.001", m_pendente);
            return true;
        }
        // The stale response with identification 999999 was written in the same step as the
        // status; this call replaces it with the real one.
        if (!m_antiga.isEmpty()) {
            escreve("INTPOS.001", m_antiga);
            m_antiga.clear();
            return true;
        }
        const QDir req(pastaReq());
        QString nome;
        // Names match case-insensitively; if several match, the last one listed is taken.
        for (const QString& f : req.entryList(QDir::Files)) {
            if (f.compare("IntPos.001", Qt::CaseInsensitive) == 0) {
                nome = req.filePath(f);
            }
        }
        // With SemStatus the request stays in Req/, so every later step also returns false.
        if (nome.isEmpty() || cenario == Cenario::SemStatus) {
            return false;
        }
        QFile f(nome);
        if (!f.open(QIODevice::ReadOnly)) {
            return false;
        }
        PedidoTef p;
        // Lines shorter than seven characters are dropped, and a repeated code keeps its last
        // value.
        for (QString l : QString::fromLatin1(f.readAll()).split('\n')) {
            l.remove('\r');
            if (l.size() >= 7) {
                p.campos.insert(l.left(7), l.mid(10));
            }
        }
        f.close();
        QFile::remove(nome);
        p.operacao = p.campos.value("000-000");
        p.identificacao = p.campos.value("001-000");
        pedidos << p;
        // Every request gets a status, but only these four operations get a response.
        escreve("INTPOS.STS", {"000-000 = " + p.operacao, "001-000 = " + p.identificacao, "999-999 = 0"});
        if (p.operacao == "CRT" || p.operacao == "CHQ" || p.operacao == "ADM" || p.operacao == "CNC") {
            const QStringList resposta = respostaPara(p);
            if (cenario == Cenario::Lenta && passosAtraso > 0) {
                m_pendente = resposta;
                m_atraso = passosAtraso;
            } else if (cenario == Cenario::RespostaAntiga) {
                QStringList antiga = resposta;
                // Index 1 is the 001-000 line, as respostaPara builds it.
                antiga[1] = "001-000 = 999999";
                escreve("INTPOS.001", antiga);
                m_antiga = resposta;
            } else {
                escreve("INTPOS.001", resposta);
            }
        }
        return true;
    }

private:
    QString m_pasta;
    QStringList m_pendente;
    QStringList m_antiga;
    int m_atraso = 0;

    QStringList respostaPara(const PedidoTef& p)
    {
        // A cancellation follows cncAprova whatever the scenario; any other operation is approved
        // unless the scenario is Recusa.
        const bool aprova = p.operacao == "CNC" ? cncAprova : cenario != Cenario::Recusa;
        QStringList r{"000-000 = " + p.operacao, "001-000 = " + p.identificacao};
        if (p.campos.contains("002-000")) {
            r << "002-000 = " + p.campos.value("002-000");
        }
        for (const char* c : {"003-000", "004-000"}) {
            if (p.campos.contains(c)) {
                r << QString(c) + " = " + p.campos.value(c);
            }
        }
        r << (aprova ? QString("009-000 = 0") : QString("009-000 = 05"));
        if (aprova) {
            // proximoNsu advances only on approval: from 1001 the answer has 012-000 = 1001 and
            // 027-000 = F1001, and the next approval uses 1002.
            const QString nsu = QString::number(proximoNsu++);
            r << "010-000 = " + rede << "011-000 = " + codTrans;
            if (!semNsu) {
                r << "012-000 = " + nsu;
            }
            r << "018-000 = " + parcelas << "022-000 = 14122026" << "023-000 = 101500"
              << "027-000 = F" + nsu << "028-000 = " + QString::number(linhasComprovante);
            if (linhaCorte > 0) {
                r << "028-001 = " + QString::number(linhaCorte);
            }
            for (int i = 1; i <= linhasComprovante; ++i) {
                r << QString("029-%1 = \"LINHA %2 NSU %3\"").arg(i, 3, 10, QChar('0')).arg(i).arg(nsu);
            }
            r << "030-000 = TRANSACAO APROVADA";
        } else {
            r << "030-000 = TRANSACAO NEGADA";
        }
        // Extras come in key order after 030-000 and before the trailer; a code already present
        // appears twice.
        for (auto it = extras.begin(); it != extras.end(); ++it) {
            r << it.key() + " = " + it.value();
        }
        r << "999-999 = 0";
        return r;
    }

    // Every line, the last too, ends in CRLF, in Latin-1; if the file cannot be opened nothing is
    // written and nothing is reported.
    void escreve(const QString& nome, const QStringList& linhas)
    {
        QFile f(pastaResp() + "/" + nome);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write((linhas.join("\r\n") + "\r\n").toLatin1());
        }
    }
};

} // namespace pdv::test
