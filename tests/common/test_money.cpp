#include "common/Money.h"
#include "common/Quantidade.h"
#include "common/ValorDigitado.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

using pdv::Money;
using pdv::Percentual;
using pdv::Quantidade;
using pdv::SomaTruncada;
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
// Totals, quantities and rates

TEST(SomaTruncada, CutsEveryTermBeforeAddingNeverTheSum)
{
    struct Case { int decimais; std::vector<qint64> termos; qint64 total; };
    const Case cases[] = {
        {2, {100050, 33360}, 133300},              // 10.005 + 3.336 -> 13.33 (not 13.34)
        {2, {29999, 29999, 29999}, 89700},         // 3 x 2.9999 -> 8.97
        {3, {100050, 33360}, 133410},              // three decimals keep 10.005 + 3.336
        {2, {-12390, 26789}, 14400},               // -1.23 + 2.67: negatives cut toward zero
        {0, {19999, -19999, 5000}, 0},             // whole units: 1 - 1 + 0
        {4, {1, 2, 3}, 6},
        {2, {}, 0},
    };
    for (const Case& c : cases) {
        SomaTruncada soma(c.decimais);
        for (const qint64 t : c.termos)
            soma += units(t);
        EXPECT_EQ(soma.total(), units(c.total)) << c.decimais << " decimals, " << c.termos.size() << " terms";
    }

    // The same items read from the data set as doubles.
    SomaTruncada lida(2);
    lida += Money::fromDouble(10.005);
    lida += Money::fromDouble(3.336);
    EXPECT_EQ(lida.total(), units(133300));

    SomaTruncada cheia(2);
    cheia += units(kMax - 5807);   // 922337203685477.00
    EXPECT_THROW(cheia += units(10000), std::overflow_error);
}

TEST(Quantidade, DataSetBoundaryRoundsToTheNearestTenThousandth)
{
    struct Case { double value; qint64 units; };
    const Case cases[] = {
        {0.1 + 0.2, 3000},      // 0.30000000000000004
        {0.1 * 3, 3000},
        {1.0005, 10005},
        {-2.67896, -26790},
        {12.3456789, 123457},
        {0.00004, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quantidade::fromDouble(c.value).units(), c.units) << c.value;
        EXPECT_EQ(Percentual::fromDouble(c.value).units(), c.units) << c.value;
    }
    EXPECT_EQ(Quantidade::fromUnits(34500).toDouble(), 3.45);
    EXPECT_EQ(Percentual::fromUnits(180000).toDouble(), 18.0);
    EXPECT_THROW(Quantidade::fromDouble(1e15), std::out_of_range);
    EXPECT_THROW(Percentual::fromDouble(std::nan("")), std::out_of_range);
}

TEST(Quantidade, TruncatesTowardZeroByNameAndAddsExactly)
{
    struct Case { qint64 units; int decimals; qint64 expected; };
    const Case cases[] = {
        {12345, 3, 12340},     //  1.2345 ->  1.234
        {-12345, 3, -12340},   // -1.2345 -> -1.234
        {-9999, 0, 0},
        {19999, 0, 10000},
        {12345, 4, 12345},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Quantidade::fromUnits(c.units).truncated(c.decimals), Quantidade::fromUnits(c.expected))
            << c.units << " to " << c.decimals;

    Quantidade litros;
    for (int i = 0; i < 10; ++i)
        litros += Quantidade::fromDouble(0.1);
    EXPECT_EQ(litros, Quantidade::fromUnits(10000));
    EXPECT_EQ(litros - Quantidade::fromUnits(2500), Quantidade::fromUnits(7500));
    EXPECT_EQ(-Quantidade::fromUnits(2500), Quantidade::fromUnits(-2500));
    EXPECT_LT(Quantidade::fromUnits(-1), Quantidade());
    EXPECT_EQ(Quantidade::fromUnits(-15000).toString(3), QStringLiteral("-1,500"));
    EXPECT_EQ(Percentual::fromUnits(185000).toString(2), QStringLiteral("18,50"));

    EXPECT_THROW(Quantidade::fromUnits(kMax) + Quantidade::fromUnits(1), std::overflow_error);
    EXPECT_THROW(Percentual::fromUnits(kMin) - Percentual::fromUnits(1), std::overflow_error);
    EXPECT_THROW(-Quantidade::fromUnits(kMin), std::overflow_error);
}

TEST(QuantidadeVezesPreco, ExactProductCutOrRoundedToFourDecimals)
{
    struct Case { qint64 quantidade; qint64 preco; qint64 truncado; qint64 arredondado; };
    const Case cases[] = {
        {3330, 100100, 33333, 33333},        // 0.333 x 10.01 = 3.33333
        {15000, 54900, 82350, 82350},        // 1.5 x 5.49 = 8.235
        {12345, 12345, 15239, 15240},        // 1.2345 x 1.2345 = 1.52399025
        {-12345, 12345, -15239, -15240},     // negatives: toward zero / away from zero
        {12345, -12345, -15239, -15240},
        {5000, 1, 0, 1},                     // 0.5 x 0.0001 = 0.00005: a half
        {4999, 1, 0, 0},
        {-5000, 1, 0, -1},
        {-15000, 1, -1, -2},                 // -1.5 x 0.0001 = -0.00015
        {0, 99999999, 0, 0},
    };
    for (const Case& c : cases) {
        const Quantidade q = Quantidade::fromUnits(c.quantidade);
        EXPECT_EQ(pdv::MultiplicaTruncando(q, units(c.preco)), units(c.truncado)) << c.quantidade << " x " << c.preco;
        EXPECT_EQ(pdv::MultiplicaArredondando(q, units(c.preco)), units(c.arredondado))
            << c.quantidade << " x " << c.preco;
    }

    // Where the double product drifts the fixed-point one does not.
    for (qint64 gramas = 1; gramas <= 5000; gramas += 7) {
        const Quantidade q = Quantidade::fromUnits(gramas * 10);
        ASSERT_EQ(pdv::MultiplicaTruncando(q, units(54900)), units(gramas * 549 / 10)) << gramas << " g x 5.49";
    }

    // The intermediate product may leave 64 bits; only a result that does not fit throws.
    EXPECT_EQ(pdv::MultiplicaTruncando(Quantidade::fromUnits(kMax), units(10000)), units(kMax));
    EXPECT_THROW(pdv::MultiplicaTruncando(Quantidade::fromUnits(kMax), units(10001)), std::overflow_error);
    EXPECT_THROW(pdv::MultiplicaArredondando(Quantidade::fromUnits(kMin), units(-10000)), std::overflow_error);
}

TEST(ValorVezesTaxa, RateAppliedOverAHundredCutOrRounded)
{
    struct Case { qint64 valor; qint64 taxa; qint64 truncado; qint64 arredondado; };
    const Case cases[] = {
        {100000, 180000, 18000, 18000},      // 10.00 at 18 % = 1.80
        {999, 100000, 99, 100},              // 0.0999 at 10 % = 0.00999
        {-999, 100000, -99, -100},
        {-5, 100000, 0, -1},                 // -0.0005 at 10 % = -0.00005: a half
        {123456, 333300, 41147, 41148},      // 12.3456 at 33.33 % = 4.11478848
        {12349, 125000, 1543, 1544},         // 1.2349 at 12.5 % = 0.1543625
        {100000, 1000000, 100000, 100000},   // 100 %
        {100000, -50000, -5000, -5000},      // a negative rate: 10.00 at -5 %
        {100000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Percentual t = Percentual::fromUnits(c.taxa);
        EXPECT_EQ(pdv::AplicaTruncando(units(c.valor), t), units(c.truncado)) << c.valor << " at " << c.taxa;
        EXPECT_EQ(pdv::AplicaArredondando(units(c.valor), t), units(c.arredondado)) << c.valor << " at " << c.taxa;
    }

    EXPECT_EQ(pdv::AplicaTruncando(units(kMax), Percentual::fromUnits(1000000)), units(kMax));
    EXPECT_THROW(pdv::AplicaTruncando(units(kMax), Percentual::fromUnits(1000100)), std::overflow_error);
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
