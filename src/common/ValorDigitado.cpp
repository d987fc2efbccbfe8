#include "common/ValorDigitado.h"

#include <algorithm>
#include <vector>

namespace pdv {

namespace {

// Thousands groups: a first group of one to three digits, then groups of
// exactly three.
bool agrupamentoValido(const std::vector<QStringView>& grupos)
{
    if (grupos.empty() || grupos.front().isEmpty() || grupos.front().size() > 3) {
        return false;
    }
    for (size_t i = 1; i < grupos.size(); ++i) {
        if (grupos[i].size() != 3) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<Money> LeValorDigitado(const QString& texto)
{
    QStringView t = QStringView(texto).trimmed();
    bool negativo = false;
    if (!t.isEmpty() && (t.front() == QLatin1Char('-') || t.front() == QLatin1Char('+'))) {
        negativo = t.front() == QLatin1Char('-');
        t = t.mid(1);
    }

    // Digit runs and the separators between them.
    std::vector<QStringView> grupos;
    std::vector<QChar> separadores;
    qsizetype inicio = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
            grupos.push_back(t.mid(inicio, i - inicio));
            separadores.push_back(c);
            inicio = i + 1;
        } else if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    grupos.push_back(t.mid(inicio));

    const auto virgulas = std::count(separadores.begin(), separadores.end(), QLatin1Char(','));
    QStringView decimais;
    std::vector<QStringView> inteiros; // the integer part, one entry per thousands group
    if (virgulas > 1) {
        return std::nullopt;
    }
    if (virgulas == 1) {
        if (separadores.back() != QLatin1Char(',')) {
            return std::nullopt; // a point after the decimal comma
        }
        decimais = grupos.back();
        inteiros.assign(grupos.begin(), grupos.end() - 1);
        if (decimais.isEmpty()) {
            return std::nullopt;
        }
        if (inteiros.size() > 1 && !agrupamentoValido(inteiros)) {
            return std::nullopt;
        }
    } else if (separadores.size() == 1) {
        const QStringView antes = grupos[0];
        const QStringView depois = grupos[1];
        if (depois.isEmpty()) {
            return std::nullopt;
        }
        if (!antes.isEmpty() && antes.size() <= 3 && depois.size() == 3) {
            return std::nullopt; // "1.500": thousands or a decimal point, no telling which
        }
        inteiros = {antes};
        decimais = depois;
    } else {
        inteiros = grupos; // no separator, or points that all group thousands
        if (separadores.size() > 1 && !agrupamentoValido(inteiros)) {
            return std::nullopt;
        }
        if (inteiros.front().isEmpty()) {
            return std::nullopt;
        }
    }

    // Whole reais, with the leading zeros dropped; more than nine digits is
    // past the limit whatever follows.
    QString reais;
    for (const QStringView g : inteiros) {
        reais += g;
    }
    while (reais.size() > 1 && reais.front() == QLatin1Char('0')) {
        reais.remove(0, 1);
    }
    if (reais.size() > 9) {
        return std::nullopt;
    }

    qint64 centavos = reais.isEmpty() ? 0 : reais.toLongLong();
    for (int i = 0; i < 2; ++i) {
        centavos = centavos * 10 + (i < decimais.size() ? decimais[i].unicode() - '0' : 0);
    }
    // Rounded once, from the typed digits: the third decimal decides.
    if (decimais.size() > 2 && decimais[2] >= QLatin1Char('5')) {
        ++centavos;
    }
    const Money valor = Money::fromUnits(centavos * (Money::kUnitsPerOne / 100));
    if (valor > kLimiteValor) {
        return std::nullopt;
    }
    return negativo ? -valor : valor;
}

} // namespace pdv
