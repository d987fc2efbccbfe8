/*
 * Implements Money's conversions, cut, checked arithmetic and text on the signed count of
 * ten-thousandths. Addition, subtraction, multiplication and negation detect overflow with
 * compiler builtins and throw std::overflow_error through overflow(), while fromDouble throws
 * std::out_of_range. format serves both toString and toStringBR: it rounds the magnitude with the
 * kPow10 table, then adds the sign, the comma and any zero padding.
 */
#include "Money.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace pdv {

namespace {

// Powers 10^0 to 10^18, all within quint64; the code here only indexes 0 to 4.
constexpr quint64 kPow10[] = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL,
    10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL,
    100000000000ULL, 1000000000000ULL, 10000000000000ULL,
    100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL,
    100000000000000000ULL, 1000000000000000000ULL,
};

// |units| without the overflow of -INT64_MIN.
quint64 magnitude(qint64 units)
{
    return units < 0 ? quint64(0) - quint64(units) : quint64(units);
}

[[noreturn]] void overflow(const char* what)
{
    throw std::overflow_error(std::string("Money overflow in ") + what);
}

} // namespace

Money Money::fromDouble(double value)
{
    // 2^63 is exactly representable; every double below it converts safely.
    constexpr double kLimit = 9223372036854775808.0;
    // std::round rounds halves away from zero; a product too large for a double becomes infinity
    // and is rejected below.
    const double scaled = std::round(value * double(kUnitsPerOne));
    // The lower bound admits exactly -2^63, the smallest qint64.
    if (!std::isfinite(scaled) || scaled >= kLimit || scaled < -kLimit)
        throw std::out_of_range("Money::fromDouble: value out of range");
    return Money(static_cast<qint64>(scaled));
}

double Money::toDouble() const
{
    return double(m_units) / double(kUnitsPerOne);
}

Money Money::truncated(int decimals) const
{
    const int d = qBound(0, decimals, kDecimals);
    // With 2 decimals step is 100: 26789 units become 26700 (2.67), and -12390 keeps -12300,
    // because -12390 % 100 is -90.
    const qint64 step = qint64(kPow10[kDecimals - d]);
    // C++ remainder has the sign of the dividend, so this cuts toward zero.
    return Money(m_units - m_units % step);
}

Money Money::operator-() const
{
    if (m_units == std::numeric_limits<qint64>::min())
        overflow("negation");
    return Money(-m_units);
}

Money& Money::operator+=(Money other)
{
    if (__builtin_add_overflow(m_units, other.m_units, &m_units))
        overflow("addition");
    return *this;
}

Money& Money::operator-=(Money other)
{
    if (__builtin_sub_overflow(m_units, other.m_units, &m_units))
        overflow("subtraction");
    return *this;
}

Money& Money::operator*=(qint64 factor)
{
    if (__builtin_mul_overflow(m_units, factor, &m_units))
        overflow("multiplication");
    return *this;
}

QString Money::toString(int decimals) const
{
    return format(decimals, false);
}

QString Money::toStringBR(int decimals) const
{
    return format(decimals, true);
}

QString Money::format(int decimals, bool groupThousands) const
{
    const int shown = qBound(0, decimals, 18);
    const int kept = qMin(shown, kDecimals);   // decimals that come from the units

    // Round the magnitude to `kept` decimals, halves away from zero.
    const quint64 step = kPow10[kDecimals - kept];
    quint64 scaled = magnitude(m_units) / step;
    // With 2 decimals, 12345 units give 123 with remainder 45 (90 < 100, stays 1,23); 12350
    // becomes 124.
    if ((magnitude(m_units) % step) * 2 >= step)
        ++scaled;

    const quint64 intPart = scaled / kPow10[kept];
    const quint64 fracPart = scaled % kPow10[kept];

    QString digits = QString::number(intPart);
    if (groupThousands) {
        // "1234567" gets a point at 4, then at 1: "1.234.567".
        for (qsizetype pos = digits.size() - 3; pos > 0; pos -= 3)
            digits.insert(pos, QLatin1Char('.'));
    }

    QString result;
    // A value that rounds to zero prints without "-": -0.00004 with 2 decimals is "0,00".
    if (m_units < 0 && scaled != 0)
        result += QLatin1Char('-');
    result += digits;
    if (shown > 0) {
        result += QLatin1Char(',');
        result += QString::number(fracPart).rightJustified(kept, QLatin1Char('0'));
        // Places beyond the four stored decimals are always zeros.
        result += QString(shown - kept, QLatin1Char('0'));
    }
    return result;
}

} // namespace pdv
