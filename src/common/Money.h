#pragma once
// Exact money and quantity amounts.
//
// The database keeps amounts as DOUBLE PRECISION, but the sale rules cut them
// to the terminal's decimals and add them in fixed point with four decimals.
// Money is that fixed point: a signed 64-bit count of ten-thousandths. All
// arithmetic is integer arithmetic; double appears only at the database
// boundary (fromDouble / toDouble).
//
// Range: +-922,337,203,685,477.5807. Leaving it (in fromDouble, +, -, *)
// throws std::overflow_error / std::out_of_range instead of wrapping.
//
// Truncation is never implicit: an amount is cut to the terminal's decimals
// with truncated(), by name, where the rule says so. toString() is a display
// format and rounds half away from zero like a numeric mask does.

#include <QString>
#include <QtGlobal>

#include <compare>

namespace pdv {

class Money {
public:
    static constexpr qint64 kUnitsPerOne = 10000;   // four decimals
    static constexpr int kDecimals = 4;

    constexpr Money() = default;

    static constexpr Money fromUnits(qint64 units) { return Money(units); }

    // value * 10000 rounded to the nearest integer (halves away from zero).
    // Throws std::out_of_range for NaN, infinities and values outside the range.
    static Money fromDouble(double value);

    double toDouble() const;
    constexpr qint64 units() const { return m_units; }
    constexpr bool isZero() const { return m_units == 0; }

    // Cuts toward zero to `decimals` decimal places (clamped to 0..4):
    // 2.6789 -> 2.67, -1.239 -> -1.23 with 2 decimals.
    Money truncated(int decimals) const;

    // "1234,50": decimal comma, no thousands separator. Rounds half away from
    // zero to `decimals` places; beyond 4 places zeros are appended; a negative
    // count is taken as 0 (no comma). A result that rounds to zero has no sign.
    QString toString(int decimals = 2) const;
    // "1.234,50": as toString() with "." between thousands.
    QString toStringBR(int decimals = 2) const;

    Money operator-() const;
    Money& operator+=(Money other);
    Money& operator-=(Money other);
    Money& operator*=(qint64 factor);

    friend Money operator+(Money a, Money b) { return a += b; }
    friend Money operator-(Money a, Money b) { return a -= b; }
    friend Money operator*(Money a, qint64 factor) { return a *= factor; }
    friend Money operator*(qint64 factor, Money a) { return a *= factor; }

    friend constexpr bool operator==(const Money&, const Money&) = default;
    friend constexpr std::strong_ordering operator<=>(const Money&, const Money&) = default;

private:
    constexpr explicit Money(qint64 units) : m_units(units) {}

    QString format(int decimals, bool groupThousands) const;

    qint64 m_units = 0;
};

// The one way a total is summed: every term is cut toward zero (never
// rounded) to the terminal's decimals before it is added, and the sum is kept
// in four-decimal fixed point. With 2 decimals 10,005 + 3,336 totals 13,33
// (10,00 + 3,33), not the 13,34 of cutting the sum. Overflow throws as in +.
class SomaTruncada {
public:
    explicit SomaTruncada(int decimais) : m_decimais(decimais) {}

    SomaTruncada& operator+=(Money termo)
    {
        m_total += termo.truncated(m_decimais);
        return *this;
    }
    Money total() const { return m_total; }

private:
    int m_decimais;
    Money m_total;
};

} // namespace pdv
