// Amounts typed by the operator (common/ValorDigitado.h). The input is the
// field's text as UTF-8.
//
// Properties:
// - an accepted amount never reads two ways: the text is read here by two
//   plain readers of its own, the Brazilian one (points group thousands in
//   groups of three, one decimal comma) and the keypad one (one decimal
//   point, no grouping). The amount is accepted exactly when at least one
//   of them reads it, not both read its point (one as thousands, the other
//   as decimals) and the amount (rounded once to two decimals) is within
//   kLimiteValor; and it is then that amount;
// - an accepted amount has at most two decimals and reads back to itself
//   from the forms the program shows it in: Money::toString(2) ("1234,50"),
//   Money::toStringBR(2) ("1.234,50") and the keypad's ("1234.50");
// - nothing is thrown: a refusal is an empty result.

#include "FuzzCheck.h"

#include "common/ValorDigitado.h"

#include <QList>

#include <optional>

namespace {

constexpr const char* kAlvo = "valor";

using pdv::Money;

bool soDigitos(QStringView s)
{
    for (const QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// The amount of whole digits `inteiro` and decimal digits `fracao`, rounded
// half away from zero to two decimals, in cents; nullopt beyond the limit.
std::optional<qint64> centavos(QStringView inteiro, QStringView fracao)
{
    QString reais = inteiro.toString();
    while (reais.size() > 1 && reais.front() == QLatin1Char('0')) {
        reais.remove(0, 1);
    }
    if (reais.size() > 12) {
        return std::nullopt; // far past the limit, and past what qint64 holds in cents below
    }
    qint64 c = reais.isEmpty() ? 0 : reais.toLongLong() * 100;
    if (fracao.size() >= 1) {
        c += (fracao[0].unicode() - '0') * 10;
    }
    if (fracao.size() >= 2) {
        c += fracao[1].unicode() - '0';
    }
    if (fracao.size() >= 3 && fracao[2] >= QLatin1Char('5')) {
        ++c;
    }
    return c;
}

// Brazilian form: [inteiro] "," digits, or inteiro alone, where inteiro is
// plain digits or 1-3 digits followed by groups of "." and three digits.
std::optional<qint64> leituraBrasileira(QStringView corpo)
{
    const qsizetype virgula = corpo.indexOf(QLatin1Char(','));
    QStringView inteiro = corpo;
    QStringView fracao;
    if (virgula >= 0) {
        inteiro = corpo.left(virgula);
        fracao = corpo.mid(virgula + 1);
        if (fracao.isEmpty() || !soDigitos(fracao)) {
            return std::nullopt; // also a second comma or a point after it
        }
    } else if (inteiro.isEmpty()) {
        return std::nullopt;
    }
    QString digitos;
    const QList<QStringView> grupos = inteiro.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < grupos.size(); ++i) {
        const QStringView g = grupos[i];
        if (!soDigitos(g)) {
            return std::nullopt;
        }
        if (grupos.size() > 1 && (i == 0 ? (g.isEmpty() || g.size() > 3) : g.size() != 3)) {
            return std::nullopt;
        }
        digitos += g;
    }
    return centavos(digitos, fracao);
}

// Keypad form: digits, with at most one decimal point followed by digits.
std::optional<qint64> leituraTeclado(QStringView corpo)
{
    if (corpo.isEmpty() || corpo.contains(QLatin1Char(','))) {
        return std::nullopt;
    }
    const qsizetype ponto = corpo.indexOf(QLatin1Char('.'));
    if (ponto < 0) {
        return soDigitos(corpo) ? centavos(corpo, {}) : std::nullopt;
    }
    const QStringView inteiro = corpo.left(ponto);
    const QStringView fracao = corpo.mid(ponto + 1);
    if (fracao.isEmpty() || !soDigitos(inteiro) || !soDigitos(fracao)) {
        return std::nullopt;
    }
    return centavos(inteiro, fracao);
}

// What the two readers make of the text: the amount, or nullopt when no
// reader reads it, when they disagree or when it is past the limit.
std::optional<Money> esperado(const QString& texto)
{
    QStringView t = QStringView(texto).trimmed();
    bool negativo = false;
    if (!t.isEmpty() && (t.front() == QLatin1Char('-') || t.front() == QLatin1Char('+'))) {
        negativo = t.front() == QLatin1Char('-');
        t = t.mid(1);
    }
    const auto br = leituraBrasileira(t);
    const auto teclado = leituraTeclado(t);
    if (br && teclado && t.contains(QLatin1Char('.'))) {
        return std::nullopt; // the point reads two ways ("0.000" too, though both give zero)
    }
    const auto c = br ? br : teclado;
    if (!c || *c > pdv::kLimiteValor.units() / 100) {
        return std::nullopt;
    }
    const Money m = Money::fromUnits(*c * 100);
    return negativo ? -m : m;
}

QString mostra(const std::optional<Money>& m)
{
    return m ? QStringLiteral("%1 (units %2)").arg(m->toString(4)).arg(m->units()) : QStringLiteral("refused");
}

void releitura(const QString& forma, Money valor, const QByteArray& in)
{
    const auto lido = pdv::LeValorDigitado(forma);
    FUZZ_CHECK(kAlvo, lido && *lido == valor,
               QStringLiteral("accepted %1, its form \"%2\" reads %3").arg(mostra(valor), forma, mostra(lido)), in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    fuzz::semExcecaoInesperada(kAlvo, in, [&] {
        const QString texto = QString::fromUtf8(in);
        const auto lido = pdv::LeValorDigitado(texto);
        const auto deveria = esperado(texto);
        FUZZ_CHECK(kAlvo, lido == deveria,
                   QStringLiteral("\"%1\" read as %2, expected %3").arg(texto, mostra(lido), mostra(deveria)), in);
        if (!lido) {
            return;
        }
        const Money v = *lido;
        FUZZ_CHECK(kAlvo, v.units() % (Money::kUnitsPerOne / 100) == 0,
                   QStringLiteral("\"%1\" read with more than two decimals: %2").arg(texto, mostra(v)), in);
        FUZZ_CHECK(kAlvo, v <= pdv::kLimiteValor && -v <= pdv::kLimiteValor,
                   QStringLiteral("\"%1\" read beyond the limit: %2").arg(texto, mostra(v)), in);
        releitura(v.toString(2), v, in);
        releitura(v.toStringBR(2), v, in);
        releitura(v.toString(2).replace(QLatin1Char(','), QLatin1Char('.')), v, in);
    });
    return 0;
}
