#pragma once
// The reader of the TEF manager's files (status and response): the lines
// "NNN-NNN = value" and what the terminal takes from a response. Pure: no
// file, no database, no settings beyond the manager kind, so the fuzzer
// runs it alone.
//
// A response is either read whole or not at all. It is unreadable when:
// - its trailer "999-999 = 0" is missing (still being written);
// - a line is not "NNN-NNN = value" (blank lines aside), or one field comes
//   twice with different values (two 001-000: whose answer is it?); the
//   operator's message (030) may come more than once, the last one counts;
// - an amount (003-000, 200-000, 210-081, 707-000, 708-000, 709-000) is not
//   digits (cents) or one decimal number with "," or "." and at most two
//   decimals, or is past R$ 999.999.999,99;
// - the SiTef amount after discount (210-081) is above the amount
//   (003-000) or comes without it; a TEF Discado discount or cash-back
//   above the original amount (707-000);
// - a count (018-000, 028-000, 028-001, 710/712/714-000) is not digits
//   or is past 999 (a blank count is taken as absent).
// An unreadable answer never yields an amount, an approval or a count: the
// caller handles it as no answer.

#include "common/Money.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace pdv {

// The lines of a TEF file: each "NNN-NNN = value" line keyed by its first 7
// characters ("003-000"), the value from column 11 to the end of the line
// (Windows-1252).
struct ArquivoTef {
    QList<QPair<QString, QString>> linhas; // in file order, every line
    QByteArray bruto;                      // the bytes as read

    bool tem(const QString& campo) const;
    QString valor(const QString& campo) const; // the last line of that key
    // The whole line of a key as read ("010-000 = REDECARD"), empty when absent.
    QString linha(const QString& campo) const;
    bool completo() const { return tem(QStringLiteral("999-999")); }
    static ArquivoTef le(const QByteArray& bytes);
};

// The largest amount a TEF field may carry, in cents (R$ 999.999.999,99).
constexpr qint64 kMaxCentavosTef = 99999999999LL;

// An amount field: digits are cents ("1250" = 12,50); one decimal number
// with "," or "." and one or two decimals is read as written ("12,5" =
// 12,50). Blanks around it are allowed. Anything else, or past the limit:
// nothing.
std::optional<Money> LeValorTef(const QString& texto);

// What the terminal takes from a response.
struct RespostaTef {
    bool legivel = false;
    QString motivo;          // why it is not readable
    QString operacao;        // 000-000
    QString identificacao;   // 001-000, trimmed
    bool aprovado = false;   // 009-000 "0" (or absent)
    bool ehCheque = false;
    QString mensagem;        // the last 030 line
    // Only while approved:
    QString nomeRede, codTrans, nsu, data, hora, transacao, finalizacao;
    int parcelas = 1;
    int linhaCorte = 0;
    bool possui711 = false, possui713 = false, possui715 = false;
    // Whatever the approval:
    int quantLinhas = 0;
    bool possui29 = false;   // approved with receipt lines
    // The original amount, the cash-back and the manager's discount (0 when
    // absent); SiTef: 003-000, 200-000 and 003-000 minus 210-081; TEF
    // Discado: 707-000, 708-000, 709-000.
    Money valorOriginal, saque, desconto;
};

RespostaTef InterpretaRespostaTef(const QByteArray& bytes, bool siTef);

// Whether `r` is the readable answer to the request `identificacao`.
inline bool respostaDe(const RespostaTef& r, const QString& identificacao)
{
    return r.legivel && !identificacao.isEmpty() && r.identificacao == identificacao;
}

} // namespace pdv
