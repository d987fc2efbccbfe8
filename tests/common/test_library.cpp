/*
 * GoogleTest cases for the common library's routines: the general float text, truncation and
 * formatting of values, text padding and filtering, the CPF, CNPJ, EAN-13 and CEP check rules,
 * clock-driven dates, MD5 digests, removal of EAD lines, the byte scrambler, and the version and
 * address helpers. Helpers in the anonymous namespace build expected texts from integers only and
 * read and write files in temporary folders. They also re-derive the visible decimal cut, so
 * thousands of generated values can be checked against it. Tests that swap the clock or the
 * application version put the previous one back before they end.
 */
#include "common/Clock.h"
#include "common/Library.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

using pdv::Money;

namespace {

// L1 reads a literal as Latin-1 and U8 as UTF-8. Cases with accents or characters beyond Latin-1
// use U8 so those characters survive.
QString L1(const char* text) { return QString::fromLatin1(text); }
QString U8(const char* text) { return QString::fromUtf8(text); }

// The plain text of n / 10^decimals built from integers only: the
// expected shortest text of such a value, trailing zeros removed.
QString decimalText(qint64 n, int decimals)
{
    // Works on the magnitude so the remainder and quotient below are never negative. For example,
    // n = -1239 with 2 decimals gives magnitude 1239 and scale 100, so the fraction is "39", the
    // integer is "12" and the text is "-12.39".
    const bool negative = n < 0;
    const qint64 magnitude = std::llabs(n);
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // rightJustified restores the fraction's leading zeros, and the loop drops its trailing ones.
    // For example, 105 cents has remainder 5, padded to "05", giving 1.05. 150 cents has remainder
    // 50, chopped to "5", giving 1.5. 100 cents chops to an empty fraction, so the text is "1"
    // with no point.
    QString fraction = QString::number(magnitude % scale).rightJustified(decimals, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    QString text = QString::number(magnitude / scale);
    if (!fraction.isEmpty())
        text += QLatin1Char('.') + fraction;
    if (negative)
        text.prepend(QLatin1Char('-'));
    return text;
}

// A failed read returns a marker text instead of an empty array. A missing file then shows up as a
// mismatch rather than passing the cases that expect an empty result.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// Returns true only when the file opens and every byte is written. The callers assert the result,
// so a short write stops the test before the routine under test runs.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// ---------------------------------------------------------------------------
// FloatToStrGeneral

TEST(FloatToStrGeneral, ShortestTextOfFifteenSignificantDigits)
{
    // Each value must print with '.' as separator and trailing zeros removed. The trailing
    // comments show the binary value whose longer text would differ from the decimal written.
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {1.15 * 3, "3.45"},                     // 3.4499999999999997
        {0.1 + 0.2, "0.3"},                     // 0.30000000000000004
        {4.35 * 100, "435"},                    // 434.99999999999994
        {0.07 * 3, "0.21"},
        {100.0, "100"},
        {0.5, "0.5"},
        {-1.239, "-1.239"},
        {0.0, "0"},
        {-0.0, "0"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {-2.0 / 3.0, "-0.666666666666667"},
        {123456789.125, "123456789.125"},
        {1.000030517578125, "1.00003051757813"},   // exact tie: away from zero
        {-1.000030517578125, "-1.00003051757813"},
        {123456789012345.0, "123456789012345"},     // 15 integer digits: still fixed
        {999999999999999.0, "999999999999999"},
        {0.0001, "0.0001"},
        {-0.0001, "-0.0001"},
        {0.00012, "0.00012"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::FloatToStrGeneral(c.value, QLatin1Char('.')), L1(c.text)) << c.text;
}

// Fixed notation covers magnitudes from 1E-4 up to fifteen integer digits. Outside that range the
// text becomes a mantissa and an E exponent, with no plus sign and no padding in the exponent.
// Rounding that carries into a sixteenth digit, as with 999999999999999.9, also switches to the
// exponent form.
TEST(FloatToStrGeneral, ScientificOnlyBeyondFifteenIntegerDigitsOrBelowOneTenThousandth)
{
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {0.0000999, "9.99E-5"},
        {0.00001, "1E-5"},
        {0.000015, "1.5E-5"},
        {-0.0000123, "-1.23E-5"},
        {0.0000442615029219009, "4.42615029219009E-5"},
        {1e15, "1E15"},
        {-1e15, "-1E15"},
        {999999999999999.9, "1E15"},            // rounding carries into a 16th digit
        {1234567890123456.0, "1.23456789012346E15"},
        {1e20, "1E20"},
        {2.5e300, "2.5E300"},
        {0.0000099, "9.9E-6"},
        {0.000001, "1E-6"},
        {-2.5e-7, "-2.5E-7"},
        {1e-300, "1E-300"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::FloatToStrGeneral(c.value, QLatin1Char('.')), L1(c.text)) << c.text;
}

// The separator replaces only the decimal point, with no thousands grouping, so 1000000 stays
// unbroken. NaN and the two infinities come back as the fixed words shown.
TEST(FloatToStrGeneral, UsesTheGivenSeparatorAndNamesNonFiniteValues)
{
    EXPECT_EQ(pdv::FloatToStrGeneral(12345.678, QLatin1Char(',')), L1("12345,678"));
    EXPECT_EQ(pdv::FloatToStrGeneral(-0.5, QLatin1Char(',')), L1("-0,5"));
    EXPECT_EQ(pdv::FloatToStrGeneral(1.5e-6, QLatin1Char(',')), L1("1,5E-6"));
    EXPECT_EQ(pdv::FloatToStrGeneral(1000000.0, QLatin1Char(',')), L1("1000000"));
    EXPECT_EQ(pdv::FloatToStrGeneral(std::numeric_limits<double>::quiet_NaN(), QLatin1Char('.')), L1("NAN"));
    EXPECT_EQ(pdv::FloatToStrGeneral(std::numeric_limits<double>::infinity(), QLatin1Char('.')), L1("INF"));
    EXPECT_EQ(pdv::FloatToStrGeneral(-std::numeric_limits<double>::infinity(), QLatin1Char('.')), L1("-INF"));
}

TEST(FloatToStrGeneral, EveryAmountWithFewDecimalsPrintsAsWritten)
{
    // Money-like values, including the results of a multiplication, must come
    // back as their decimal text however the binary value drifted.
    for (qint64 cents = -200000; cents <= 200000; cents += 7)
        ASSERT_EQ(pdv::FloatToStrGeneral(double(cents) / 100.0, QLatin1Char('.')), decimalText(cents, 2));
    // Checks ten-thousandths from 0.0001 up to about 300 in steps of 997 units. These are
    // four-decimal values such as quantities.
    for (qint64 units = 1; units <= 3000000; units += 997)
        ASSERT_EQ(pdv::FloatToStrGeneral(double(units) / 10000.0, QLatin1Char('.')), decimalText(units, 4));
    // Each price in cents is multiplied by a small quantity in double, as a sale line would do it.
    // The text must be the exact integer product priceCents * quantity over 100. For example, 1.15
    // * 3 must read 3.45.
    for (qint64 priceCents = 1; priceCents <= 3000; ++priceCents) {
        for (int quantity = 1; quantity <= 12; ++quantity) {
            const double total = (double(priceCents) / 100.0) * quantity;
            ASSERT_EQ(pdv::FloatToStrGeneral(total, QLatin1Char('.')), decimalText(priceCents * quantity, 2))
                << priceCents << " x " << quantity;
        }
    }
}

// ---------------------------------------------------------------------------
// TruncaValor

TEST(TruncaValor, CutsTheDecimalTextNeverRounds)
{
    // Units are Money's fixed-point units at four decimals per unit, so 3.45 is 34500. Values are
    // cut toward zero, and a result below the cut is 0 with no sign. A negative decimais counts as
    // 0, and more than four counts as four.
    struct Case { int decimais; double valor; qint64 units; };
    const Case cases[] = {
        {2, 1.15 * 3, 34500},
        {2, 0.1 + 0.2, 3000},
        {2, 4.35 * 100, 4350000},
        {2, 10.999, 109900},
        {2, -1.239, -12300},
        {3, 1.5, 15000},
        {2, 2.6789, 26700},
        {2, -2.6789, -26700},
        {3, 2.6789, 26780},
        {4, 2.6789, 26789},
        {0, 2.9, 20000},
        {0, -2.9, -20000},
        {2, 0.009, 0},
        {2, -0.001, 0},
        {2, 123456789.999, 1234567899900},
        {4, 1.23456789, 12345},
        {2, 2.99999, 29900},          // cut, not rounded to four decimals first
        {2, 1.99995, 19900},
        {4, 0.99999, 9999},
        {4, -0.99999, -9999},
        {6, 1.23456789, 12345},       // more than four decimals cut at the fourth
        {-1, 2.5, 20000},             // fewer than none: whole units
        {2, 0.000015, 0},
        {4, 0.000015, 0},
        {4, 1.5e-6, 0},               // printed as 1.5E-6: below any cut
        {2, -1.5e-6, 0},
        {2, 0.0, 0},
        {2, 922337203685477.0, 9223372036854770000},
        {2, -922337203685477.0, -9223372036854770000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::TruncaValor(c.decimais, c.valor), Money::fromUnits(c.units))
            << c.valor << " to " << c.decimais;
}

// For the same price-times-quantity products, truncating to two decimals must land exactly on
// priceCents * quantity cents. That is priceCents * quantity * 100 units, even when the double
// lies just below it.
TEST(TruncaValor, BinaryNoiseNeverCostsACent)
{
    for (qint64 priceCents = 1; priceCents <= 3000; ++priceCents) {
        for (int quantity = 1; quantity <= 12; ++quantity) {
            const double total = (double(priceCents) / 100.0) * quantity;
            ASSERT_EQ(pdv::TruncaValor(2, total), Money::fromUnits(priceCents * quantity * 100))
                << priceCents << " x " << quantity;
        }
    }
    // Quantities with three decimals times a price with two.
    for (qint64 grams = 1; grams <= 5000; grams += 3) {
        // grams / 1000 has three decimals, so a cut at three keeps it whole. For example, 1 gram
        // is 0.001, which is 10 units.
        const double litres = double(grams) / 1000.0;
        ASSERT_EQ(pdv::TruncaValor(3, litres), Money::fromUnits(grams * 10)) << litres;
        const double amount = litres * 5.49;
        // litres * 5.49 is exactly grams * 549 hundred-thousandths. The integer division by 10
        // drops the fifth decimal, as the text cut at four does. The /100*100 below then drops the
        // third and fourth decimals. For example, 7 grams gives 3843 / 10 = 384, and 384 / 100 *
        // 100 = 300 units, that is 0.03.
        const qint64 exactTenThousandths = grams * 549 / 10;   // cut to four decimals
        ASSERT_EQ(pdv::TruncaValor(2, amount), Money::fromUnits(exactTenThousandths / 100 * 100))
            << litres << " x 5.49";
    }
}

namespace {

// The cut the operator sees: the value's FloatToStrGeneral text, everything
// after the `decimais`-th character past the point dropped. Returns nothing
// where that text does not fit four-decimal fixed point.
std::optional<Money> cutOfTheText(int decimais, double valor)
{
    const QString text = pdv::FloatToStrGeneral(valor, QLatin1Char('.'));
    // A value below 1 prints in scientific form only beneath 1E-4, so any cut of four decimals or
    // fewer gives zero. A large value in that form is beyond the fixed-point range. The nullopt
    // tells the caller to expect out_of_range.
    if (text.contains(QLatin1Char('E')))
        return std::fabs(valor) < 1.0 ? std::optional<Money>(Money()) : std::nullopt;
    // The clamp matches the table above: -1 decimals cut at whole units and 6 decimals cut at the
    // fourth.
    const int kept = qBound(0, decimais, 4);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QString integer = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point + 1, kept);
    const bool negative = integer.startsWith(QLatin1Char('-'));
    // The integer digits followed by the kept fraction, padded to four places, give the value in
    // ten-thousandths. For example, "-12.3" cut to 2 gives integer "-12" and fraction "3", so the
    // digits are "123000" and the result is -123000 units. "-0.001" gives the digits "00000" and a
    // plain 0.
    const QString digits = (negative ? integer.mid(1) : integer) + fraction.leftJustified(4, QLatin1Char('0'));
    bool ok = false;
    // Conversion fails when the digits exceed qlonglong. For example, 999999999999999 gives the 19
    // digits "9999999999999990000", which is past the signed 64-bit maximum, so the helper returns
    // nullopt.
    const qlonglong magnitude = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return Money::fromUnits(negative ? -magnitude : magnitude);
}

} // namespace

TEST(TruncaValor, CutsExactlyWhereTheDecimalTextIsCut)
{
    std::vector<double> values;
    // Prices times quantities, as a sale line computes them in double.
    for (int cents = 1; cents <= 2000; cents += 13)
        for (int grams = 1; grams <= 3000; grams += 97)
            values.push_back(cents / 100.0 * (grams / 1000.0));
    // Values at a 15th-digit half, on both sides of it, and near powers of ten.
    for (const double v : {1.00000000000005, 0.123456789012345, 9.99999999999995, 99999.9999999999,
                           0.0001, 0.00009999999999999995, 0.0000999999999999995, 0.000099999, 0.00009,
                           999999999999999.4, 99999999999999.99, 922337203685477.5, 922337203685478.0,
                           1e14, 1e-4, 1e-3, 0.1 + 0.2, 1.15 * 3, 4.35 * 100, 2.675, 1.005})
        for (const double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)})
            values.push_back(w);
    // Random values over every magnitude the fixed point holds.
    std::mt19937_64 gerador(20260314);
    // Mantissas in [1, 10) times powers of ten from 1E-5 to 1E14 cover every magnitude that fixed
    // notation prints. The seed is fixed, so a failing value repeats on every run.
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    for (int i = 0; i < 20000; ++i)
        values.push_back(mantissa(gerador) * std::pow(10.0, int(gerador() % 20) - 5));

    // Every value is checked with both signs and cuts of 0, 2, 3 and 4. Where the text yields no
    // cut, TruncaValor must throw out_of_range instead of returning a value.
    for (const double magnitude : values) {
        for (const double v : {magnitude, -magnitude}) {
            for (const int decimais : {0, 2, 3, 4}) {
                const std::optional<Money> esperado = cutOfTheText(decimais, v);
                if (esperado) {
                    ASSERT_EQ(pdv::TruncaValor(decimais, v), *esperado)
                        << pdv::FloatToStrGeneral(v, QLatin1Char('.')).toStdString() << " to " << decimais;
                } else {
                    ASSERT_THROW(pdv::TruncaValor(decimais, v), std::out_of_range)
                        << pdv::FloatToStrGeneral(v, QLatin1Char('.')).toStdString();
                }
            }
        }
    }
}

TEST(TruncaValor, RefusesValuesOutsideTheFixedPointRange)
{
    // 999999999999999 still prints in fixed notation, but in ten-thousandths it exceeds the signed
    // 64-bit range. It is refused like 1e15, NaN and infinity.
    const double bad[] = {
        999999999999999.0,
        -999999999999999.0,
        1e15,
        1e20,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
    };
    for (const double v : bad)
        EXPECT_THROW(pdv::TruncaValor(2, v), std::out_of_range) << v;
}

// ---------------------------------------------------------------------------
// Formatting of values

TEST(FormataValorColuna, DecimalCommaRoundedAndRightAligned)
{
    struct Case { int largura; int decimais; double valor; const char* text; };
    // Rounding works on the text the operator sees. So 2.675, whose binary value lies just below,
    // still rounds to 2,68. Halves go away from zero, a rounded zero loses its sign, and a text
    // wider than the column comes back whole, not cut.
    const Case cases[] = {
        {10, 2, 1234.5, "   1234,50"},
        {8, 3, -1.5, "  -1,500"},
        {3, 2, 1234.5, "1234,50"},          // wider than the column: unchanged
        {6, 0, 2.5, "     3"},             // no comma, halves away from zero
        {6, 0, -2.5, "    -3"},
        {8, 2, 2.675, "    2,68"},         // rounded from the text the operator sees
        {8, 2, 1.15 * 3, "    3,45"},
        {6, 2, 0.005, "  0,01"},
        {6, 2, 0.0049, "  0,00"},
        {8, 2, -0.001, "    0,00"},        // no "-0,00"
        {10, 2, 9.999, "     10,00"},
        {10, 4, 0.00005, "    0,0001"},
        {12, 4, 0.00001, "      0,0000"},
        {12, 2, 1e-7, "        0,00"},
        {0, 2, 0.0, "0,00"},
        {20, 2, 123456789012.345, "     123456789012,35"},
        {22, 2, 1e16, "  10000000000000000,00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::FormataValorColuna(c.largura, c.decimais, c.valor), L1(c.text))
            << c.valor << " / " << c.decimais;
}

TEST(FormataValorColuna, MoneyAmounts)
{
    // The Money overloads take fixed-point units. 12345678 units is 1234.5678, rounded to 1234,57.
    // 25000 units is 2.5, rounded away from zero to 3.
    EXPECT_EQ(pdv::FormataValorColuna(10, 2, Money::fromUnits(12345678)), L1("   1234,57"));
    EXPECT_EQ(pdv::FormataValorColuna(10, 3, Money::fromUnits(-15000)), L1("    -1,500"));
    EXPECT_EQ(pdv::FormataValorColuna(4, 0, Money::fromUnits(25000)), L1("   3"));
}

TEST(FormataLitros, FixedWidthWithPointAfterTwoCharacters)
{
    struct Case { double valor; const char* text; };
    // Quantities print as five integer digits with a point after the first two, then a comma and
    // three rounded decimals. For example, 12.3456 gives 00.012,346, 1.0005 gives 00.001,001, and
    // the binary noise of 0.1 * 3 disappears.
    const Case cases[] = {
        {12345.678, "12.345,678"},
        {5.5, "00.005,500"},
        {0.0, "00.000,000"},
        {99999.999, "99.999,999"},
        {12.3456, "00.012,346"},
        {1.0005, "00.001,001"},
        {0.1 * 3, "00.000,300"},
        {40.1 * 3, "00.120,300"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::FormataLitros(pdv::Quantidade::fromDouble(c.valor)), L1(c.text)) << c.valor;
}

TEST(FatorPercentual, SignChoosesIncreaseOrDecrease)
{
    struct Case { const char* sinal; double percentual; double fator; };
    // Only the exact text "P" adds the percentage and only "N" subtracts it, giving 100 + p or 100
    // - p as a Percentual. For example, "N" with 2.5 gives 97.5. Any other sign gives zero,
    // including lower case, empty text and "PN".
    const Case cases[] = {
        {"P", 10.0, 1.1},
        {"N", 10.0, 0.9},
        {"P", 0.0, 1.0},
        {"N", 100.0, 0.0},
        {"P", -5.0, 0.95},
        {"N", 2.5, 0.975},
        {"P", 150.0, 2.5},
        {"X", 10.0, 0.0},
        {"p", 10.0, 0.0},
        {"", 10.0, 0.0},
        {"PN", 10.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::FatorPercentual(L1(c.sinal), pdv::Percentual::fromDouble(c.percentual)),
                  pdv::Percentual::fromDouble(c.fator * 100))
            << c.sinal << " " << c.percentual;
}

// ---------------------------------------------------------------------------
// Text routines

TEST(TextFilling, ZerosEsquerda)
{
    struct Case { const char* texto; int tamanho; const char* result; };
    // The text is trimmed, then filled with zeros on the left up to tamanho. Longer text is kept
    // whole, never cut, and letters are padded like digits.
    const Case cases[] = {
        {" 12 ", 6, "000012"},
        {"12", 2, "12"},
        {" 12", 2, "12"},
        {"1234567", 4, "1234567"},
        {" 1234567 ", 4, "1234567"},
        {"", 3, "000"},
        {"   ", 2, "00"},
        {"A1", 4, "00A1"},
        {"12", 0, "12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::ZerosEsquerda(L1(c.texto), c.tamanho), L1(c.result)) << '"' << c.texto << '"';
}

TEST(TextFilling, CompletaEspacos)
{
    struct Case { const char* texto; int lado; int tamanho; const char* result; };
    // lado 0 pads on the left and 1 on the right. The text is neither trimmed nor cut when it is
    // longer than tamanho.
    const Case cases[] = {
        {"ab", 0, 5, "   ab"},
        {"ab", 1, 5, "ab   "},
        {" a ", 1, 5, " a   "},    // no trimming
        {" a ", 0, 5, "   a "},
        {"abcdef", 0, 3, "abcdef"},
        {"abcdef", 1, 3, "abcdef"},
        {"", 0, 2, "  "},
        {"", 1, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::CompletaEspacos(L1(c.texto), c.lado, c.tamanho), L1(c.result))
            << '"' << c.texto << "\" side " << c.lado;
}

TEST(TextFilling, CompletaInterrogacao)
{
    struct Case { const char* texto; int tamanho; const char* result; };
    // Unlike the other fillers, this one cuts text longer than tamanho and pads with question
    // marks. A size of zero or less gives empty text.
    const Case cases[] = {
        {"ABC", 5, "ABC??"},
        {"ABC", 3, "ABC"},
        {"ABCDEF", 4, "ABCD"},
        {"", 3, "???"},
        {"AB", 0, ""},
        {"AB", -1, ""},
        {" A", 3, " A?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::CompletaInterrogacao(L1(c.texto), c.tamanho), L1(c.result)) << '"' << c.texto << '"';
}

TEST(TextFiltering, SomenteNumerosRemoveEComercialSubstituiCaractere)
{
    EXPECT_EQ(pdv::SomenteNumeros(L1("12.345.678/0001-95")), L1("12345678000195"));
    EXPECT_EQ(pdv::SomenteNumeros(L1("R$ 1,50")), L1("150"));
    EXPECT_EQ(pdv::SomenteNumeros(L1("abc")), QString());
    // Other scripts' digits are not the ASCII digits a document number needs.
    EXPECT_EQ(pdv::SomenteNumeros(U8("1\u0662\uFF13" "4")), L1("14"));

    EXPECT_EQ(pdv::RemoveEComercial(L1("A&B&&C&")), L1("ABC"));
    EXPECT_EQ(pdv::RemoveEComercial(L1("sem")), L1("sem"));

    // Each occurrence is replaced by the whole replacement text, which may be empty or longer.
    // Only the exact character matches, so the accented ã stays.
    EXPECT_EQ(pdv::SubstituiCaractere(L1("a,b,c"), QLatin1Char(','), L1(".")), L1("a.b.c"));
    EXPECT_EQ(pdv::SubstituiCaractere(L1("a,b"), QLatin1Char(','), QString()), L1("ab"));
    EXPECT_EQ(pdv::SubstituiCaractere(L1("a,b"), QLatin1Char(','), L1("<>")), L1("a<>b"));
    EXPECT_EQ(pdv::SubstituiCaractere(U8("ação"), QChar(0x00E7), L1("c")), U8("acão"));
}

TEST(TextFiltering, CampoSeparado)
{
    struct Case { const char* texto; int n; int value; bool ok; };
    // Fields are split on '/', numbered from 1 and read as integers, with surrounding spaces and a
    // minus sign allowed. An index out of range, or an empty or non-numeric field, gives 0 with ok
    // false.
    const Case cases[] = {
        {"12/05/2024", 1, 12, true},
        {"12/05/2024", 2, 5, true},
        {"12/05/2024", 3, 2024, true},
        {"12/05/2024", 4, 0, false},
        {"12/05/2024", 0, 0, false},
        {"1/x/3", 2, 0, false},
        {" 7 / 8", 2, 8, true},
        {"-3/4", 1, -3, true},
        {"", 1, 0, false},
        {"5//6", 2, 0, false},
    };
    for (const Case& c : cases) {
        // ok starts opposite to the expected value, so the test proves the function writes it on
        // every path.
        bool ok = !c.ok;
        EXPECT_EQ(pdv::CampoSeparado(L1(c.texto), c.n, &ok), c.value) << c.texto << " #" << c.n;
        EXPECT_EQ(ok, c.ok) << c.texto << " #" << c.n;
    }
    EXPECT_EQ(pdv::CampoSeparado(L1("3/9"), 2), 9);   // ok is optional
}

// ---------------------------------------------------------------------------
// Document numbers

TEST(ValidaCPF, CheckDigitsWithAndWithoutPunctuation)
{
    struct Case { const char* texto; bool valid; };
    // A CPF needs eleven digits, optionally punctuated with dots and a dash. Spaces, letters,
    // extra length or a trailing space make it fail. Repeated digits pass because only the check
    // arithmetic is applied.
    const Case cases[] = {
        {"529.982.247-25", true},
        {"52998224725", true},
        {"111.444.777-35", true},
        {"123.456.789-09", true},    // first remainder 1: check digit 0
        {"100.000.001-08", true},
        {"11111111111", true},       // repeated digits pass the arithmetic
        {"529.982.247-26", false},   // second digit wrong
        {"529.982.247-15", false},   // first digit wrong
        {"123.456.789-19", false},
        {"5299822472", false},       // 10 digits
        {"529982247250", false},     // 12 digits
        {"", false},
        {"529 982 247 25", false},   // spaces are not separators
        {"529.982.247-2X", false},   // a letter must not crash
        {"52998224725 ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::ValidaCPF(L1(c.texto)), c.valid) << c.texto;
}

TEST(ValidaCNPJ, CheckDigitsWithAndWithoutPunctuation)
{
    struct Case { const char* texto; bool valid; };
    // A CNPJ needs fourteen digits, optionally punctuated with dots, a slash and a dash. Commas
    // fail, and an eleven-digit CPF is refused. The remainder-1 cases check that a check digit
    // falls to 0 in both positions.
    const Case cases[] = {
        {"11.222.333/0001-81", true},
        {"11222333000181", true},
        {"11.444.777/0001-61", true},
        {"19.131.243/0001-97", true},
        {"11.222.333/0014-04", true},   // first remainder 1: check digit 0
        {"11.222.333/0018-20", true},   // second remainder 1: check digit 0
        {"11.222.333/0001-82", false},
        {"11.222.333/0001-91", false},
        {"11.222.333/0014-14", false},
        {"1122233300018", false},       // 13 digits
        {"112223330001810", false},     // 15 digits
        {"52998224725", false},         // a CPF is not a CNPJ
        {"", false},
        {"11.222.333/0001-8A", false},
        {"11,222,333/0001-81", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::ValidaCNPJ(L1(c.texto)), c.valid) << c.texto;
}

TEST(ValidaEAN13, Gs1CheckDigit)
{
    struct Case { const char* texto; bool valid; };
    // An EAN-13 must be exactly thirteen ASCII digits with no dash or space. Its last digit must
    // match the GS1 weighted sum of the other twelve.
    const Case cases[] = {
        {"4006381333931", true},
        {"7891000315507", true},
        {"7896004000015", true},
        {"5901234123457", true},
        {"7891000315508", false},
        {"7891000315500", false},
        {"789100031550", false},     // 12 characters
        {"78910003155070", false},   // 14 characters
        {"789100031550A", false},
        {"7891000-31550", false},
        {" 789100031550", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::ValidaEAN13(L1(c.texto)), c.valid) << c.texto;
}

TEST(ValidaCEP, EightDigitsNotAllZero)
{
    struct Case { const char* texto; bool valid; };
    // A CEP must have eight digits. The dash and the dotted form are accepted. Other separators, a
    // leading space, a wrong digit count and the all-zero code are refused.
    const Case cases[] = {
        {"01310-100", true},
        {"01310100", true},
        {"01.310-100", true},
        {"70040-010", true},
        {"00000-000", false},
        {"00000000", false},
        {"1310-100", false},
        {"013101000", false},
        {"01310-10A", false},
        {" 01310100", false},
        {"01310/100", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdv::ValidaCEP(L1(c.texto)), c.valid) << c.texto;
}

// ---------------------------------------------------------------------------
// Dates

TEST(Dates, DataAtualAndHoraAtualComeFromTheClock)
{
    // A FixedClock installed through ScopedClock becomes the source of DataAtual and HoraAtual.
    // Scopes nest, and each one restores the clock that was active before it.
    pdv::FixedClock fixed(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15, 250)));
    {
        pdv::ScopedClock scope(fixed);
        EXPECT_EQ(pdv::DataAtual(), QDate(2024, 3, 5));
        EXPECT_EQ(pdv::HoraAtual(), QTime(14, 30, 15, 250));

        // Ten hours past 14:30:15.250 lands at 00:30:15.250 on the next day, so date and time
        // advance together.
        fixed.advanceMSecs(10 * 3600 * 1000);   // past midnight
        EXPECT_EQ(pdv::DataAtual(), QDate(2024, 3, 6));
        EXPECT_EQ(pdv::HoraAtual(), QTime(0, 30, 15, 250));

        pdv::FixedClock inner(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)));
        {
            pdv::ScopedClock nested(inner);
            EXPECT_EQ(pdv::DataAtual(), QDate(1999, 12, 31));
        }
        EXPECT_EQ(pdv::DataAtual(), QDate(2024, 3, 6));
    }
    // Back on the system clock.
    const qint64 drift = std::llabs(pdv::clock().now().msecsTo(QDateTime::currentDateTime()));
    // Once every scope has ended, the clock must track the system time again, allowing five
    // seconds for a slow run.
    EXPECT_LT(drift, 5000);
}

TEST(Dates, SetClockNullGoesBackToTheSystemClock)
{
    pdv::FixedClock fixed(QDateTime(QDate(2001, 1, 1), QTime(8, 0)));
    // setClock returns the clock it replaced, and null restores the system clock. The previous
    // clock is put back at the end so later tests start from the same state.
    pdv::IClock* previous = pdv::setClock(&fixed);
    EXPECT_EQ(pdv::DataAtual(), QDate(2001, 1, 1));
    EXPECT_EQ(pdv::setClock(nullptr), &fixed);
    EXPECT_LT(std::llabs(pdv::clock().now().msecsTo(QDateTime::currentDateTime())), 5000);
    pdv::setClock(previous);
}

TEST(Dates, FirstAndLastDayOfMonthAcrossLeapYears)
{
    struct Case { QDate data; QDate primeiro; QDate ultimo; };
    const Case cases[] = {
        {QDate(2024, 2, 15), QDate(2024, 2, 1), QDate(2024, 2, 29)},   // divisible by 4
        {QDate(2023, 2, 10), QDate(2023, 2, 1), QDate(2023, 2, 28)},
        {QDate(1900, 2, 10), QDate(1900, 2, 1), QDate(1900, 2, 28)},   // by 100, not 400
        {QDate(2000, 2, 29), QDate(2000, 2, 1), QDate(2000, 2, 29)},   // by 400
        {QDate(2100, 2, 1), QDate(2100, 2, 1), QDate(2100, 2, 28)},
        {QDate(2024, 12, 31), QDate(2024, 12, 1), QDate(2024, 12, 31)},
        {QDate(2024, 4, 30), QDate(2024, 4, 1), QDate(2024, 4, 30)},
        {QDate(2023, 1, 1), QDate(2023, 1, 1), QDate(2023, 1, 31)},
        {QDate(2023, 11, 15), QDate(2023, 11, 1), QDate(2023, 11, 30)},
    };
    const QTime time(13, 45, 10, 5);
    // Both overloads keep the time of day, and the QDateTime overload also keeps the time spec, as
    // the UTC check shows. An invalid input gives an invalid result.
    for (const Case& c : cases) {
        EXPECT_EQ(pdv::PrimeiroDiaMes(c.data), c.primeiro) << c.data.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(pdv::UltimoDiaMes(c.data), c.ultimo) << c.data.toString(Qt::ISODate).toStdString();

        const QDateTime at(c.data, time);
        EXPECT_EQ(pdv::PrimeiroDiaMes(at), QDateTime(c.primeiro, time));
        EXPECT_EQ(pdv::UltimoDiaMes(at), QDateTime(c.ultimo, time));
    }

    const QDateTime utc(QDate(2024, 2, 10), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(pdv::UltimoDiaMes(utc), QDateTime(QDate(2024, 2, 29), QTime(23, 30), Qt::UTC));
    EXPECT_EQ(pdv::UltimoDiaMes(utc).timeSpec(), Qt::UTC);

    EXPECT_FALSE(pdv::PrimeiroDiaMes(QDate()).isValid());
    EXPECT_FALSE(pdv::UltimoDiaMes(QDateTime()).isValid());
}

// ---------------------------------------------------------------------------
// Digests

TEST(MD5Texto, SevenBitTextUpperCaseHex)
{
    EXPECT_EQ(pdv::MD5Texto(QString()), L1("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_EQ(pdv::MD5Texto(L1("abc")), L1("900150983CD24FB0D6963F7D28E17F72"));
    // Accents and anything above 127 become "?" before hashing.
    EXPECT_EQ(pdv::MD5Texto(U8("ação")), L1("B4A84869C331443BCBBB49FF63DCA3AA"));
    EXPECT_EQ(pdv::MD5Texto(U8("Café com açúcar")), L1("6EDAB660409005B5B946FC2E45152790"));
    EXPECT_EQ(pdv::MD5Texto(U8("€")), L1("D1457B72C3FB323A2671125AEF3EAB5D"));
    EXPECT_EQ(pdv::MD5Texto(U8("ação")), pdv::MD5Texto(L1("a??o")));
}

TEST(MD5Arquivo, DigestOfTheFileBytes)
{
    // The digest covers the raw file bytes, including all 256 byte values. A missing file gives an
    // empty string rather than the digest of no bytes.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString abc = dir.filePath(QStringLiteral("abc.txt"));
    ASSERT_TRUE(writeAll(abc, "abc"));
    EXPECT_EQ(pdv::MD5Arquivo(abc), L1("900150983CD24FB0D6963F7D28E17F72"));

    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    const QString binary = dir.filePath(QStringLiteral("bytes.bin"));
    ASSERT_TRUE(writeAll(binary, everyByte));
    EXPECT_EQ(pdv::MD5Arquivo(binary), L1("E2C865DB4162BED963BFAA9EF6AC18F0"));

    const QString empty = dir.filePath(QStringLiteral("empty.txt"));
    ASSERT_TRUE(writeAll(empty, QByteArray()));
    EXPECT_EQ(pdv::MD5Arquivo(empty), L1("D41D8CD98F00B204E9800998ECF8427E"));

    EXPECT_EQ(pdv::MD5Arquivo(dir.filePath(QStringLiteral("missing.txt"))), QString());
}

TEST(RemoveLinhasEAD, DropsOnlyTheSignatureLinesKeepingEveryOtherByte)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    struct Case { QByteArray before; QByteArray after; };
    // Only lines that begin with upper-case EAD at the first column are removed, together with
    // their terminator. A final EAD line without a terminator goes too. Every other byte is kept,
    // including each line's own ending (CR, LF or CRLF), empty lines, NUL bytes and non-UTF-8
    // bytes. The explicit lengths keep the NUL inside the byte arrays.
    const Case cases[] = {
        {"U1|0001\r\nP2|123\r\nEAD1A2B3C\r\n", "U1|0001\r\nP2|123\r\n"},
        {"A\r\nEAD old\r\nB\r\nEADfinal", "A\r\nB\r\n"},
        {"x\r\nEAD1\r\ny", "x\r\ny"},
        {" EAD indented\r\nead lower\r\nXEAD\r\nEA\r\n", " EAD indented\r\nead lower\r\nXEAD\r\nEA\r\n"},
        {"a\nEADx\nb\n", "a\nb\n"},                       // LF-only file keeps LF
        {"a\rEADx\rb\r", "a\rb\r"},
        {"\r\n\r\nEAD\r\n\r\n", "\r\n\r\n\r\n"},            // empty lines stay
        {QByteArray("Jos\xe9\r\nEAD\xff\r\n\x00z\r\n", 16), QByteArray("Jos\xe9\r\n\x00z\r\n", 10)},
        {"EAD only", ""},
        {"", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("file%1.txt").arg(n++));
        ASSERT_TRUE(writeAll(path, c.before));
        EXPECT_TRUE(pdv::RemoveLinhasEAD(path));
        EXPECT_EQ(readAll(path), c.after) << c.before.toStdString();
    }

    // A file that cannot be opened is reported as false.
    EXPECT_FALSE(pdv::RemoveLinhasEAD(dir.filePath(QStringLiteral("missing.txt"))));
}

// ---------------------------------------------------------------------------
// Scrambling

TEST(EmbaralhaTexto, ExclusiveOrOfEveryByteWithTheKey)
{
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));

    // Every byte is XORed with the key, so applying the same key twice restores the input. Key 0
    // leaves it unchanged, and the one-argument form uses kChaveEmbaralhaPadrao.
    const quint8 keys[] = {pdv::kChaveEmbaralhaPadrao, 0x01, 0x80, 0xFF};
    for (const quint8 key : keys) {
        const QByteArray scrambled = pdv::EmbaralhaTexto(everyByte, key);
        ASSERT_EQ(scrambled.size(), 256);
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(quint8(scrambled[b]), quint8(b ^ key)) << "byte " << b << " key " << int(key);
        EXPECT_EQ(pdv::EmbaralhaTexto(scrambled, key), everyByte) << "key " << int(key);
    }
    EXPECT_EQ(pdv::EmbaralhaTexto(everyByte, 0), everyByte);
    EXPECT_EQ(pdv::EmbaralhaTexto(QByteArray("senha")), pdv::EmbaralhaTexto(QByteArray("senha"), pdv::kChaveEmbaralhaPadrao));
}

TEST(EmbaralhaTexto, TextVersionWorksOnLatin1Characters)
{
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    // The QString form treats each character as a Latin-1 byte. Its result must therefore equal
    // the byte form on the same 256 values, and a second pass must restore the text.
    const QString latin1 = QString::fromLatin1(everyByte);

    const QString scrambled = pdv::EmbaralhaTexto(latin1);
    EXPECT_EQ(scrambled, QString::fromLatin1(pdv::EmbaralhaTexto(everyByte)));
    EXPECT_NE(scrambled, latin1);
    EXPECT_EQ(pdv::EmbaralhaTexto(scrambled), latin1);

    const QString password = U8("Senha@Çé9");
    EXPECT_EQ(pdv::EmbaralhaTexto(pdv::EmbaralhaTexto(password, 0x33), 0x33), password);

    // A character above 255 keeps only its low byte: U+20AC -> 0xAC.
    EXPECT_EQ(pdv::EmbaralhaTexto(pdv::EmbaralhaTexto(U8("€"))), QString(QChar(0xAC)));
}

// ---------------------------------------------------------------------------
// Environment

TEST(VersaoExecutavel, FourNumbersFromTheApplicationVersion)
{
    // The version becomes its first four numeric parts, with missing parts as 0, leading zeros
    // dropped and a non-numeric tail on a part ignored. The saved version is restored because the
    // setting is process-wide.
    const QString saved = QCoreApplication::applicationVersion();
    struct Case { const char* version; const char* expected; };
    const Case cases[] = {
        {"2.3.4.5", "2.3.4.5"},
        {"1.2", "1.2.0.0"},
        {"1.0.0-beta", "1.0.0.0"},
        {"1.2.3.4.5", "1.2.3.4"},
        {"", "0.0.0.0"},
        {"07.1", "7.1.0.0"},
    };
    for (const Case& c : cases) {
        QCoreApplication::setApplicationVersion(L1(c.version));
        EXPECT_EQ(pdv::VersaoExecutavel(), L1(c.expected)) << c.version;
    }
    QCoreApplication::setApplicationVersion(saved);
}

TEST(IPLocal, AnIPv4Address)
{
    // The returned text must parse as an address, and that address must be IPv4.
    QHostAddress address;
    ASSERT_TRUE(address.setAddress(pdv::IPLocal()));
    EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol);
}

TEST(CheckDigits, CompletedNumbersPassTheirValidators)
{
    // The completers append the check digits to the base number: nine digits for CPF, and twelve
    // for CNPJ and EAN-13. A base of the wrong length, or one with punctuation or a letter, gives
    // empty text.
    EXPECT_EQ(pdv::CompletaDigitosCPF("111444777"), "11144477735");
    EXPECT_EQ(pdv::CompletaDigitosCNPJ("112223330001"), "11222333000181");
    EXPECT_EQ(pdv::CompletaDigitoEAN13("789123400001"), "7891234000019");
    for (int i = 0; i < 200; ++i) {
        // The expression spreads 200 bases over nine-digit numbers, from 100000000 up to just
        // below 999999999. The CNPJ and EAN-13 bases extend the same nine digits to twelve.
        const QString nove = QString::number(100000000 + i * 4567891 % 899999999);
        EXPECT_TRUE(pdv::ValidaCPF(pdv::CompletaDigitosCPF(nove))) << nove.toStdString();
        EXPECT_TRUE(pdv::ValidaCNPJ(pdv::CompletaDigitosCNPJ(nove + "000")));
        EXPECT_TRUE(pdv::ValidaEAN13(pdv::CompletaDigitoEAN13(nove + "123")));
    }
    EXPECT_TRUE(pdv::CompletaDigitosCPF("12345678").isEmpty());
    EXPECT_TRUE(pdv::CompletaDigitosCNPJ("11.222.333/0001").isEmpty());
    EXPECT_TRUE(pdv::CompletaDigitoEAN13("78912340000a").isEmpty());
}
