#pragma once
// Quantities and rates in fixed point, and the products that turn them into
// money.
//
// Quantidade is a quantity of goods: stock, a weight in kg, litres of fuel.
// Percentual is a rate in percent: an ICMS rate of 18,00, a margin of 30,5,
// a tax share of the IBPT table. Both are, like Money, a signed 64-bit count
// of ten-thousandths, so a value read from the data set compares and cuts
// exactly as the amounts do; a rule that wants the three decimals of a
// quantity cuts it by name with truncated(3). They are distinct types, so a
// rate cannot be passed where a quantity or an amount is expected.
//
// double appears only at the data-set boundary (fromDouble / toDouble, which
// round to the nearest ten-thousandth, halves away from zero, as Money does).
// Leaving the range throws std::overflow_error / std::out_of_range.
//
// The products (quantity x unit price, amount x rate / 100) are computed
// exactly and then brought back to four decimals; each comes in two named
// forms, one cutting toward zero, one rounding halves away from zero, so the
// caller says which the rule wants.

#include "common/Money.h"

#include <QString>
#include <QtGlobal>

#include <compare>

namespace pdv {

template <class Tag>
class FixedPoint4 {
public:
    static constexpr qint64 kUnitsPerOne = Money::kUnitsPerOne;
    static constexpr int kDecimals = Money::kDecimals;

    constexpr FixedPoint4() = default;

    static constexpr FixedPoint4 fromUnits(qint64 units) { return FixedPoint4(units); }
    static FixedPoint4 fromDouble(double value) { return FixedPoint4(Money::fromDouble(value).units()); }

    double toDouble() const { return asMoney().toDouble(); }
    constexpr qint64 units() const { return m_units; }
    constexpr bool isZero() const { return m_units == 0; }

    // Cuts toward zero to `decimals` decimal places (clamped to 0..4).
    FixedPoint4 truncated(int decimals) const { return FixedPoint4(asMoney().truncated(decimals).units()); }

    // Decimal comma, rounded half away from zero for display (as Money).
    QString toString(int decimals) const { return asMoney().toString(decimals); }

    FixedPoint4 operator-() const { return FixedPoint4((-asMoney()).units()); }
    FixedPoint4& operator+=(FixedPoint4 other)
    {
        m_units = (asMoney() + other.asMoney()).units();
        return *this;
    }
    FixedPoint4& operator-=(FixedPoint4 other)
    {
        m_units = (asMoney() - other.asMoney()).units();
        return *this;
    }
    friend FixedPoint4 operator+(FixedPoint4 a, FixedPoint4 b) { return a += b; }
    friend FixedPoint4 operator-(FixedPoint4 a, FixedPoint4 b) { return a -= b; }

    friend constexpr bool operator==(const FixedPoint4&, const FixedPoint4&) = default;
    friend constexpr std::strong_ordering operator<=>(const FixedPoint4&, const FixedPoint4&) = default;

private:
    constexpr explicit FixedPoint4(qint64 units) : m_units(units) {}
    Money asMoney() const { return Money::fromUnits(m_units); }

    qint64 m_units = 0;
};

struct QuantidadeTag;
struct PercentualTag;

// Stock, weight (kg) or litres.
using Quantidade = FixedPoint4<QuantidadeTag>;
// A rate in percent: 18,00 means 18 %.
using Percentual = FixedPoint4<PercentualTag>;

// quantidade x precoUnitario, the exact product cut toward zero to four
// decimals: 0,333 x 10,01 = 3,33333 -> 3,3333; -1,5 x 0,0001 -> -0,0001.
Money MultiplicaTruncando(Quantidade quantidade, Money precoUnitario);
// The same product rounded to four decimals, halves away from zero:
// 0,3335 x 0,0003 = 0,00010005 -> 0,0001; 0,5 x 0,0001 -> 0,0001.
Money MultiplicaArredondando(Quantidade quantidade, Money precoUnitario);

// valor x taxa / 100, the exact product cut toward zero to four decimals:
// 10,00 at 18 % -> 1,80; 0,0999 at 10 % -> 0,0099.
Money AplicaTruncando(Money valor, Percentual taxa);
// The same rounded to four decimals, halves away from zero:
// 0,0999 at 10 % -> 0,0100; -0,0005 at 10 % -> -0,0001.
Money AplicaArredondando(Money valor, Percentual taxa);

} // namespace pdv
