#include "Quantidade.h"

#include <limits>
#include <stdexcept>

namespace pdv {

namespace {

// The exact product of two four-decimal counts has eight decimals; `divisor`
// brings it back to four. 128 bits hold any product of two 64-bit counts.
enum class Corte { Truncando, Arredondando };

Money produto(qint64 a, qint64 b, qint64 divisor, Corte corte)
{
    const __int128 exato = __int128(a) * __int128(b);
    __int128 q = exato / divisor;   // toward zero
    if (corte == Corte::Arredondando) {
        const __int128 resto = exato % divisor;   // sign of the dividend
        const __int128 dobro = resto < 0 ? -2 * resto : 2 * resto;
        if (dobro >= divisor)
            q += exato < 0 ? -1 : 1;
    }
    if (q > std::numeric_limits<qint64>::max() || q < std::numeric_limits<qint64>::min())
        throw std::overflow_error("Money overflow in multiplication");
    return Money::fromUnits(qint64(q));
}

constexpr qint64 kUmaUnidade = Money::kUnitsPerOne;
constexpr qint64 kCemPorCento = 100 * Money::kUnitsPerOne;

} // namespace

Money MultiplicaTruncando(Quantidade quantidade, Money precoUnitario)
{
    return produto(quantidade.units(), precoUnitario.units(), kUmaUnidade, Corte::Truncando);
}

Money MultiplicaArredondando(Quantidade quantidade, Money precoUnitario)
{
    return produto(quantidade.units(), precoUnitario.units(), kUmaUnidade, Corte::Arredondando);
}

Money AplicaTruncando(Money valor, Percentual taxa)
{
    return produto(valor.units(), taxa.units(), kCemPorCento, Corte::Truncando);
}

Money AplicaArredondando(Money valor, Percentual taxa)
{
    return produto(valor.units(), taxa.units(), kCemPorCento, Corte::Arredondando);
}

} // namespace pdv
