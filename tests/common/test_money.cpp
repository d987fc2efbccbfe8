#include "common/Money.h"
#include "common/ValorDigitado.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using pdv::Money;
using pdv::LeValorDigitado;

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

Money units(qint64 u) { return Money::fromUnits(u); }

} // namespace

TEST(MoneyFromDouble, RoundsToNearestTenThousandth)
{
    struct Case { double value; qint64 units; };
    const Case cases[] = {
        {0.0, 0},
        {1.15, 11500},
        {1.15 * 3, 34500},          // 3.4499999999999997 in binary
        {0.1 + 0.2, 3000},          // 0.30000000000000004
        {-1.5, -15000},
        {-1.239, -12390},
        {2.67894, 26789},
        {2.67896, 26790},
        {-2.67896, -26790},
        {0.00004, 0},
        {1e14, 1000000000000000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Money::fromDouble(c.value).units(), c.units) << c.value;
    EXPECT_NO_THROW(Money::fromDouble(922337203685477.0));
    EXPECT_NO_THROW(Money::fromDouble(-922337203685477.0));
}

TEST(MoneyFromDouble, RefusesWhatDoesNotFit)
{
    const double bad[] = {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        1e15,
        -1e15,
        1e300,
    };
    for (const double v : bad)
        EXPECT_THROW(Money::fromDouble(v), std::out_of_range) << v;
}

TEST(MoneyToDouble, GivesTheNearestDouble)
{
    EXPECT_EQ(units(34500).toDouble(), 3.45);
    EXPECT_EQ(units(-12300).toDouble(), -1.23);
    EXPECT_EQ(units(1).toDouble(), 0.0001);
    EXPECT_EQ(units(0).toDouble(), 0.0);
}

TEST(MoneyArithmetic, SumsStayExactWhereDoublesDrift)
{
    Money total;
    double drifting = 0.0;
    for (int i = 0; i < 10; ++i) {
        total += Money::fromDouble(0.1);
        drifting += 0.1;
    }
    EXPECT_NE(drifting, 1.0);   // the reason this type exists
    EXPECT_EQ(total, units(10000));

    Money cents;
    for (int i = 0; i < 100000; ++i)
        cents += units(100);   // 0.01
    EXPECT_EQ(cents, units(10000000));
}

TEST(MoneyArithmetic, OperatorsOnPositiveAndNegativeAmounts)
{
    const Money a = units(123450);   // 12.3450
    const Money b = units(-5001);    // -0.5001

    EXPECT_EQ(a + b, units(118449));
    EXPECT_EQ(a - b, units(128451));
    EXPECT_EQ(b - a, units(-128451));
    EXPECT_EQ(-a, units(-123450));
    EXPECT_EQ(-b, units(5001));
    EXPECT_EQ(a * 3, units(370350));
    EXPECT_EQ(3 * b, units(-15003));
    EXPECT_EQ(b * -2, units(10002));
    EXPECT_EQ(a * 0, Money());

    Money c = a;
    c += b;
    EXPECT_EQ(c, units(118449));
    c -= a;
    EXPECT_EQ(c, b);
    c *= -4;
    EXPECT_EQ(c, units(20004));
}

TEST(MoneyArithmetic, OverflowThrowsInsteadOfWrapping)
{
    EXPECT_THROW(units(kMax) + units(1), std::overflow_error);
    EXPECT_THROW(units(kMin) - units(1), std::overflow_error);
    EXPECT_THROW(-units(kMin), std::overflow_error);
    EXPECT_THROW(units(kMax / 2 + 1) * 2, std::overflow_error);
    EXPECT_THROW(units(kMin) * -1, std::overflow_error);

    Money m = units(kMax);
    EXPECT_THROW(m += units(1), std::overflow_error);

    EXPECT_EQ(units(kMax) + units(kMin), units(-1));
    EXPECT_EQ(-units(kMax), units(kMin + 1));
}

TEST(MoneyComparison, OrdersBySignedValue)
{
    EXPECT_LT(units(-20000), units(-10000));
    EXPECT_LT(units(-1), units(0));
    EXPECT_LT(units(0), units(1));
    EXPECT_GT(units(10000), units(9999));
    EXPECT_LE(units(5), units(5));
    EXPECT_GE(units(5), units(5));
    EXPECT_EQ(units(5), units(5));
    EXPECT_NE(units(5), units(-5));
    EXPECT_TRUE((units(-3) <=> units(2)) == std::strong_ordering::less);
    EXPECT_TRUE((units(kMax) <=> units(kMin)) == std::strong_ordering::greater);
}

TEST(MoneyTruncated, CutsTowardZero)
{
    struct Case { qint64 units; int decimals; qint64 expected; };
    const Case cases[] = {
        {26789, 2, 26700},     //  2.6789 ->  2.67
        {-12390, 2, -12300},   // -1.239  -> -1.23
        {109990, 2, 109900},   // 10.999  -> 10.99
        {15000, 3, 15000},     //  1.5    ->  1.5
        {19999, 0, 10000},     //  1.9999 ->  1
        {-19999, 0, -10000},   // -1.9999 -> -1
        {-9999, 0, 0},         // -0.9999 ->  0
        {-9999, 3, -9990},
        {12345, 4, 12345},
        {12345, 7, 12345},     // more than four decimals: nothing to cut
        {12345, -1, 10000},    // fewer than none: whole units
        {kMin, 2, kMin + 8},
        {kMin, 0, kMin + 5808},
        {kMax, 0, kMax - 5807},
    };
    for (const Case& c : cases)
        EXPECT_EQ(units(c.units).truncated(c.decimals), units(c.expected))
            << c.units << " to " << c.decimals;
}

TEST(MoneyToString, BrazilianFormatRoundedForDisplay)
{
    struct Case { qint64 units; int decimals; const char* plain; const char* grouped; };
    const Case cases[] = {
        {12345000, 2, "1234,50", "1.234,50"},
        {-12345000, 2, "-1234,50", "-1.234,50"},
        {123456789123400, 2, "12345678912,34", "12.345.678.912,34"},
        {9990000, 2, "999,00", "999,00"},
        {10000000, 2, "1000,00", "1.000,00"},
        {1000000000, 0, "100000", "100.000"},
        {0, 2, "0,00", "0,00"},
        {0, 0, "0", "0"},
        {5, 2, "0,00", "0,00"},
        {49, 2, "0,00", "0,00"},
        {50, 2, "0,01", "0,01"},          // halves away from zero
        {-50, 2, "-0,01", "-0,01"},
        {-49, 2, "0,00", "0,00"},         // no "-0,00"
        {15000, 0, "2", "2"},
        {-15000, 0, "-2", "-2"},
        {99995, 2, "10,00", "10,00"},     // rounding carries into the integer part
        {12345, 4, "1,2345", "1,2345"},
        {12345, 6, "1,234500", "1,234500"},
        {12345, -3, "1", "1"},
        {kMax, 4, "922337203685477,5807", "922.337.203.685.477,5807"},
        {kMin, 4, "-922337203685477,5808", "-922.337.203.685.477,5808"},
        {kMin, 0, "-922337203685478", "-922.337.203.685.478"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(units(c.units).toString(c.decimals), QString::fromLatin1(c.plain))
            << c.units << " / " << c.decimals;
        EXPECT_EQ(units(c.units).toStringBR(c.decimals), QString::fromLatin1(c.grouped))
            << c.units << " / " << c.decimals;
    }
}

// ---------------------------------------------------------------------------
// Typed amounts

TEST(ValorDigitado, AcceptedTextsAndTheirAmount)
{
    struct Case { const char* texto; qint64 centavos; };
    const Case cases[] = {
        // Brazilian: points group thousands, the comma is decimal.
        {"1.234,50", 123450},
        {"1.500,00", 150000},
        {"12.345.678,9", 1234567890},
        {"1500,25", 150025},
        {"10,5", 1050},
        {",50", 50},
        {"-3,25", -325},
        {"+3,25", 325},
        {" 7 ", 700},
        {"0", 0},
        {"-0,00", 0},
        {"007", 700},
        {"1.234.567", 123456700},      // two or more points: thousands only
        // A point that cannot group thousands is decimal.
        {"10.5", 1050},
        {"120.50", 12050},
        {"1.5000", 150},
        {"1234.567", 123457},
        {".5", 50},
        // More than two decimals: rounded once, from the typed digits.
        {"10,559", 1056},
        {"10,555", 1056},
        {"10,5549", 1055},             // not 10,555 first and then 10,56
        {"1.000,005", 100001},
        {"0,004", 0},
        {"-0,005", -1},
        {"0,995", 100},
        // The limit itself.
        {"999.999.999,99", 99999999999},
        {"999999999,994", 99999999999},
        {"-999.999.999,99", -99999999999},
        {"0000000000001,00", 100},
    };
    for (const Case& c : cases) {
        const auto lido = LeValorDigitado(QString::fromLatin1(c.texto));
        ASSERT_TRUE(lido.has_value()) << c.texto;
        EXPECT_EQ(*lido, Money::fromUnits(c.centavos * 100)) << c.texto;
        // It reads back to itself from both display forms.
        EXPECT_EQ(LeValorDigitado(lido->toString(2)), lido) << c.texto;
        EXPECT_EQ(LeValorDigitado(lido->toStringBR(2)), lido) << c.texto;
    }
}

TEST(ValorDigitado, RefusedTexts)
{
    const char* const cases[] = {
        // Ambiguous: one thousand five hundred, or one and a half.
        "1.500", "10.559", "0.250", "-12.345", "999.999",
        // A double-pressed or misplaced point.
        "10..50", "1.000.00", "25.00.00", "1.2,5", "312.4.567", "1..5", "1.,5", "1.000.", ".1.000",
        "1.0000.000", "1234.567.890",
        // Separators that are not where a Brazilian or a keypad puts them.
        "1,2,3", "12,5.0", "1,234.50", "1,", "1.", ",", ".", "1,,5",
        // Not a number.
        "", "   ", "-", "+", "+-1", "--1", "abc", "R$ 5", "5 reais", "1 500", "1e3", "1e400", "0x10", "١٢",
        // Past the limit.
        "1.000.000.000,00", "999.999.999,995", "-1000000000", "99999999999999999999999", "1000000000,00",
    };
    for (const char* texto : cases)
        EXPECT_EQ(LeValorDigitado(QString::fromUtf8(texto)), std::nullopt) << texto;
}
