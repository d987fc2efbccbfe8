/*
 * Free helpers shared across the program: padding and filtering of text, number formatting, check
 * digits for CNPJ, CPF and EAN-13, current date and time from clock(), MD5 digests, removal of
 * lines from a file, single-byte XOR scrambling and facts about the host. toDecimal15 rounds a
 * double to 15 significant digits and feeds both FloatToStrGeneral and formatFixed; TruncaValor
 * repeats that rounding in exact integer arithmetic before cutting to Money units, so printed and
 * truncated values agree. The functions stand alone; the only stored state is the scrambling key,
 * read once from the environment.
 */
#include "Library.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace pdv {

namespace {

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit would also take digits of other scripts; only '0' to '9' count here.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A finite double rounded to 15 significant digits:
// value = (negative ? -1 : 1) * d1.d2d3...dn * 10^exponent.
struct Decimal15 {
    bool negative = false;
    QByteArray digits;   // no trailing zeros; "0" for zero
    int exponent = 0;
};

// Adds one unit in the last place of a string of decimal digits.
void incrementDigits(QByteArray& digits)
{
    // Carries from the right: "129" becomes "130", and "99" becomes "100", one digit longer, which
    // callers check.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.prepend('1');
}

Decimal15 toDecimal15(double v)
{
    // The exact decimal expansion of the double (no double has more than
    // 767 significant digits), so the cut below sees the true 16th digit.
    constexpr int kExactPrecision = 770;
    char buf[kExactPrecision + 16];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v),
                                   std::chars_format::scientific, kExactPrecision);
    // The text is "d." followed by 770 digits and the exponent, so index 0 holds the first
    // significant digit, 2 to 15 the next fourteen and 16 the sixteenth. For 0.1 the fifteen
    // digits are "100000000000000" followed by "0", giving digits "1" and exponent -1.
    const QByteArray text(buf, int(res.ptr - buf));   // "d.ddd...de-XX"
    const qsizetype ePos = text.indexOf('e');

    Decimal15 d;
    // -0.0 has its sign bit set but is kept non-negative, so it never prints as "-0".
    d.negative = std::signbit(v) && v != 0.0;
    d.exponent = text.mid(ePos + 1).toInt();

    // Fifteen significant digits, halves rounded away from zero.
    d.digits = text.left(1) + text.mid(2, 14);
    if (text.at(16) >= '5') {
        incrementDigits(d.digits);
        if (d.digits.size() > 15) {   // 9.99...9 became 10.00...0
            d.digits.chop(1);
            ++d.exponent;
        }
    }

    while (d.digits.size() > 1 && d.digits.endsWith('0'))
        d.digits.chop(1);
    if (d.digits == "0")
        d.exponent = 0;
    return d;
}

// The value with exactly `decimais` decimals, rounded half away from zero
// from its 15-significant-digit form, no thousands separator.
QString formatFixed(double valor, int decimais, QChar separator)
{
    if (!std::isfinite(valor))
        return FloatToStrGeneral(valor, separator);
    const int k = qMax(0, decimais);
    // Rounding happens twice, first to 15 digits, then to decimais: 1.005 is stored as
    // 1.00499999999999989..., whose 15 digits round up to "1005" with exponent 0; with k = 2
    // integerLength is 3, scaled is "100" and the next digit "5" makes it "101", printed "1,01"
    // with a comma.
    const Decimal15 d = toDecimal15(valor);

    // The digits of round(|valor| * 10^k).
    const qsizetype integerLength = qsizetype(d.exponent) + 1 + k;
    QByteArray scaled;
    if (integerLength <= 0) {
        // integerLength 0 leaves only the rounding digit: 0.005 with k = 2 has exponent -3, so its
        // first digit 5 gives "1" and the text 0,01; anything smaller gives zero.
        scaled = (integerLength == 0 && d.digits.at(0) >= '5') ? "1" : "0";
    } else if (integerLength >= d.digits.size()) {
        scaled = d.digits + QByteArray(integerLength - d.digits.size(), '0');
    } else {
        scaled = d.digits.left(integerLength);
        if (d.digits.at(integerLength) >= '5')
            incrementDigits(scaled);
    }
    // Pads so there is at least one integer digit: "1" with k = 2 becomes "001", printed 0,01.
    if (scaled.size() < k + 1)
        scaled.prepend(QByteArray(k + 1 - scaled.size(), '0'));

    QByteArray integerPart = scaled.left(scaled.size() - k);
    while (integerPart.size() > 1 && integerPart.startsWith('0'))
        integerPart.remove(0, 1);

    QString result;
    // The minus sign is dropped when every digit is zero, so -0.001 with two decimals prints 0,00.
    if (d.negative && scaled.count('0') != scaled.size())
        result += QLatin1Char('-');
    result += QString::fromLatin1(integerPart);
    if (k > 0) {
        result += separator;
        result += QString::fromLatin1(scaled.right(k));
    }
    return result;
}

// Powers of ten up to 10^19, the largest that fits 64 unsigned bits.
constexpr quint64 kPow10[] = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL,
    10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL,
    100000000000ULL, 1000000000000ULL, 10000000000000ULL,
    100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL,
    100000000000000000ULL, 1000000000000000000ULL, 10000000000000000000ULL,
};

// The digit values of a document number, with the given separators dropped;
// nothing when any other non-digit character stands in it.
std::optional<QList<int>> documentDigits(const QString& texto, QLatin1String separators)
{
    QList<int> digits;
    digits.reserve(texto.size());
    for (const QChar c : texto) {
        if (separators.contains(c))
            continue;
        if (!isAsciiDigit(c))
            return std::nullopt;
        digits.append(c.unicode() - '0');
    }
    return digits;
}

// Modulo-11 check digit of the first `weights.size()` digits.
int modulo11CheckDigit(const QList<int>& digits, std::initializer_list<int> weights)
{
    // Remainders 0 and 1 give check digit 0: a sum of 100 leaves 1 and gives 0, a sum of 105
    // leaves 6 and gives 5. digits must hold at least as many entries as there are weights.
    int sum = 0;
    qsizetype i = 0;
    for (const int w : weights)
        sum += digits.at(i++) * w;
    const int remainder = sum % 11;
    return remainder < 2 ? 0 : 11 - remainder;
}

} // namespace

// ---------------------------------------------------------------------------
// Text

QString ZerosEsquerda(const QString& texto, int tamanho)
{
    // Trimmed before padding; longer text is not cut, so "  42" with 5 gives "00042" and "123456"
    // with 5 stays whole.
    return texto.trimmed().rightJustified(tamanho, QLatin1Char('0'));
}

QString CompletaEspacos(const QString& texto, int lado, int tamanho)
{
    // lado 0 pads on the left, aligning right; any other value pads on the right. Neither cuts
    // longer text.
    return lado == 0 ? texto.rightJustified(tamanho, QLatin1Char(' '))
                     : texto.leftJustified(tamanho, QLatin1Char(' '));
}

QString CompletaInterrogacao(const QString& texto, int tamanho)
{
    return texto.leftJustified(qMax(0, tamanho), QLatin1Char('?'), true);
}

QString SomenteNumeros(const QString& texto)
{
    QString result;
    result.reserve(texto.size());
    for (const QChar c : texto) {
        if (isAsciiDigit(c))
            result += c;
    }
    return result;
}

QString RemoveEComercial(const QString& texto)
{
    QString result = texto;
    return result.remove(QLatin1Char('&'));
}

QString SubstituiCaractere(const QString& texto, QChar caractere, const QString& substituto)
{
    QString result = texto;
    return result.replace(caractere, substituto);
}

int CampoSeparado(const QString& texto, int n, bool* ok)
{
    // Fields count from 1: "10/20/30" with n = 2 gives 20. An n out of range or a field that is
    // not an integer gives 0 with *ok false; ok may be null.
    const QStringList parts = texto.split(QLatin1Char('/'));
    bool converted = false;
    int value = 0;
    if (n >= 1 && n <= parts.size())
        value = parts.at(n - 1).trimmed().toInt(&converted);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}

QString RemoveAcentos(const QString& texto, bool removeEspeciais)
{
    static constexpr std::u16string_view kComAcento = u"áàãâäÁÀÃÂÄéèÉÈíìÍÌóòöõôÓÒÖÕÔúùüÚÙÜçÇñÑ";
    static constexpr std::u16string_view kSemAcento = u"aaaaaAAAAAeeEEiiIIoooooOOOOOuuuUUUcCnN";
    static_assert(kComAcento.size() == kSemAcento.size());
    static constexpr std::u16string_view kEspeciais = u"<>!@#$%¨&*()_+={}[]?;:,|\"~^´`æÆø£Øƒªº¿®½¼ßµþýÝ";

    QString resultado;
    resultado.reserve(texto.size());
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        // Special characters are dropped before the accent map; the two accent lists pair by
        // position, which the static_assert on their lengths keeps aligned, and other characters
        // pass unchanged.
        if (removeEspeciais && kEspeciais.find(u) != std::u16string_view::npos)
            continue;
        const auto i = kComAcento.find(u);
        resultado += i == std::u16string_view::npos ? c : QChar(kSemAcento[i]);
    }
    return resultado;
}

// ---------------------------------------------------------------------------
// Numbers

QString FloatToStrGeneral(double v, QChar decimalSeparator)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");

    // Fifteen significant digits without trailing zeros; with a comma 1234.5 prints "1234,5",
    // 123000 prints "123000", 0.0001 prints "0,0001", 0.00001 prints "1E-5" and 1E15 prints
    // "1E15".
    const Decimal15 d = toDecimal15(v);
    const QString digits = QString::fromLatin1(d.digits);

    QString result;
    if (d.negative)
        result += QLatin1Char('-');

    // Scientific below 0.0001 (exponent -5), not below 0.00001 as the
    // classic routine's own documentation says: the back office prints
    // 0.00001 as "1E-5", and a digest must be computed from the same text.
    if (d.exponent >= 15 || d.exponent < -4) {
        result += digits.at(0);
        if (digits.size() > 1) {
            result += decimalSeparator;
            result += digits.mid(1);
        }
        result += QLatin1Char('E');
        result += QString::number(d.exponent);
    } else if (d.exponent < 0) {
        result += QLatin1Char('0');
        result += decimalSeparator;
        result += QString(-d.exponent - 1, QLatin1Char('0'));
        result += digits;
    } else {
        const qsizetype integerDigits = d.exponent + 1;
        if (digits.size() <= integerDigits) {
            result += digits;
            result += QString(integerDigits - digits.size(), QLatin1Char('0'));
        } else {
            result += digits.left(integerDigits);
            result += decimalSeparator;
            result += digits.mid(integerDigits);
        }
    }
    return result;
}

// Cuts rather than rounds to decimais, after the same 15-digit rounding as the printed form,
// working on the exact binary value. TruncaValor(2, 1.999) gets digits 199900000000000 with e = 0,
// divides them by 10^12 to 199 and scales back, giving 1.99; -1.999 gives -1.99. Decimals are
// clamped between 0 and Money::kDecimals.
Money TruncaValor(int decimais, double valor)
{
    if (!std::isfinite(valor))
        throw std::out_of_range("TruncaValor: value is not finite");
    const int kept = qBound(0, decimais, Money::kDecimals);
    const double absoluto = std::fabs(valor);
    // Below 0.00009 not even the rounding to 15 digits reaches 0.0001;
    // from 1E15 on the value is beyond the fixed-point range.
    if (absoluto < 9e-5)
        return Money();
    if (absoluto >= 1e15)
        throw std::out_of_range("TruncaValor: value out of range");

    // |valor| = mantissa / 2^shift exactly (53-bit mantissa; shift > 0 here,
    // since every value below 1E15 < 2^50 has bits after the point).
    int exponent2 = 0;
    const double fraction = std::frexp(absoluto, &exponent2);
    // frexp gives a fraction in [0.5, 1), and scaling it by 2^53 yields the 53-bit integer
    // mantissa exactly.
    const auto mantissa = static_cast<unsigned __int128>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent2;

    // The decimal exponent e with 10^e <= |valor| < 10^(e+1), checked exactly
    // after the estimate from log10 (which can miss by one near a power of 10).
    int e = int(std::floor(std::log10(absoluto)));
    const auto atLeastPowerOf10 = [&](int p) {
        // mantissa / 2^shift >= 10^p
        return p >= 0 ? mantissa >= (unsigned __int128)(kPow10[p]) << shift
                      : mantissa * kPow10[-p] >= (unsigned __int128)(1) << shift;
    };
    // Afterwards 10^e <= |valor| < 10^(e+1) holds; with |valor| between 9e-5 and 1E15, e lies
    // between -5 and 14, so 14 - e indexes kPow10 at most at its last entry.
    if (!atLeastPowerOf10(e))
        --e;
    else if (atLeastPowerOf10(e + 1))
        ++e;

    // 1. The 15 significant digits: |valor| * 10^(14-e), halves rounded away
    //    from zero. Every product stays below 2^117.
    const unsigned __int128 scaled = mantissa * kPow10[14 - e];
    const unsigned __int128 one = (unsigned __int128)(1) << shift;
    quint64 digits = quint64(scaled >> shift);
    // Rounds half up: the bits below the point, doubled, reach one exactly when the dropped
    // fraction is at least one half.
    if (((scaled & (one - 1)) << 1) >= one)
        ++digits;
    if (digits == kPow10[15]) {   // 9.99...95 became 10.00...0
        digits = kPow10[14];
        ++e;
    }
    // What prints in scientific form: below 0.0001 it cuts to 0, from 1E15
    // on it does not fit.
    if (e < -4)
        return Money();
    if (e >= 15)
        throw std::out_of_range("TruncaValor: value out of range");

    // 2. Those digits cut to `kept` decimals: value = digits * 10^(e-14).
    const int toKept = e - 14 + kept;
    quint64 cut = 0;
    if (toKept >= 0)
        cut = digits * kPow10[toKept];   // toKept <= 4 and digits < 10^15: below 10^19
    else
        cut = digits / kPow10[-toKept];  // -toKept <= 18 (e >= -4)

    // 3. Back to ten-thousandths.
    const unsigned __int128 magnitude = (unsigned __int128)(cut) * kPow10[Money::kDecimals - kept];
    constexpr quint64 kMaxMagnitude = quint64(std::numeric_limits<qint64>::max());
    // A negative result may reach one more than qint64's maximum, the magnitude of its minimum;
    // negating through unsigned arithmetic reaches it without signed overflow.
    const bool negative = std::signbit(valor);
    if (magnitude > (unsigned __int128)(kMaxMagnitude) + (negative ? 1 : 0))
        throw std::out_of_range("TruncaValor: value out of range");
    return Money::fromUnits(negative ? qint64(quint64(0) - quint64(magnitude)) : qint64(magnitude));
}

Quantidade TruncaQuantidade(int decimais, double valor)
{
    // The Quantidade takes the unit count TruncaValor computes, without further scaling.
    return Quantidade::fromUnits(TruncaValor(decimais, valor).units());
}

Percentual FatorPercentual(const QString& sinal, Percentual percentual)
{
    // "P" adds the percentage to 100 and "N" subtracts it, so "P" with 10 gives 110; any other
    // sign, lowercase included, gives a zero Percentual.
    const Percentual cem = Percentual::fromUnits(100 * Percentual::kUnitsPerOne);
    if (sinal == QLatin1String("P"))
        return cem + percentual;
    if (sinal == QLatin1String("N"))
        return cem - percentual;
    return Percentual();
}

QString FormataValorColuna(int largura, int decimais, double valor)
{
    // rightJustified does not cut, so a number wider than largura comes out whole and widens the
    // column.
    return formatFixed(valor, decimais, QLatin1Char(',')).rightJustified(largura, QLatin1Char(' '));
}

QString FormataValorColuna(int largura, int decimais, Money valor)
{
    return valor.toString(qMax(0, decimais)).rightJustified(largura, QLatin1Char(' '));
}

QString FormataLitros(Quantidade valor)
{
    // Zero-padded to nine characters, then a point goes after the first two characters; longer
    // text is not cut and still gets its point after the second character.
    QString text = valor.toString(3).rightJustified(9, QLatin1Char('0'));
    text.insert(2, QLatin1Char('.'));
    return text;
}

// ---------------------------------------------------------------------------
// Validation

bool ValidaCNPJ(const QString& texto)
{
    // Only "/", "-" and "." may stand between the digits; a blank or a letter makes the number
    // invalid.
    const auto digits = documentDigits(texto, QLatin1String("/-."));
    if (!digits || digits->size() != 14)
        return false;
    const int first = modulo11CheckDigit(*digits, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
    const int second = modulo11CheckDigit(*digits, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
    return first == digits->at(12) && second == digits->at(13);
}

bool ValidaCPF(const QString& texto)
{
    const auto digits = documentDigits(texto, QLatin1String("/-."));
    if (!digits || digits->size() != 11)
        return false;
    const int first = modulo11CheckDigit(*digits, {10, 9, 8, 7, 6, 5, 4, 3, 2});
    const int second = modulo11CheckDigit(*digits, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2});
    return first == digits->at(9) && second == digits->at(10);
}

namespace {
// GS1 check digit of the first 12 digits (weights 1 and 3 from the left).
int digitoEAN13(const QString& digitos)
{
    // For 400638133393 the weighted sum is 89, so the check digit is (10 - 9) % 10 = 1; the outer
    // modulo turns a sum ending in 0 into 0 instead of 10.
    int sum = 0;
    for (qsizetype i = 0; i < 12; ++i)
        sum += (digitos.at(i).unicode() - '0') * (i % 2 == 0 ? 1 : 3);
    return (10 - sum % 10) % 10;
}

bool somenteDigitos(const QString& texto, qsizetype tamanho)
{
    if (texto.size() != tamanho)
        return false;
    for (const QChar c : texto)
        if (!isAsciiDigit(c))
            return false;
    return true;
}
} // namespace

bool ValidaEAN13(const QString& texto)
{
    return somenteDigitos(texto, 13) && digitoEAN13(texto) == texto.at(12).unicode() - '0';
}

QString CompletaDigitoEAN13(const QString& base12)
{
    return somenteDigitos(base12, 12) ? base12 + QString::number(digitoEAN13(base12)) : QString();
}

QString CompletaDigitosCNPJ(const QString& base12)
{
    if (!somenteDigitos(base12, 12))
        return {};
    QList<int> d;
    for (const QChar c : base12)
        d.append(c.unicode() - '0');
    // The first check digit is appended before the second is computed, since the second weight
    // list covers it at index 12.
    d.append(modulo11CheckDigit(d, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    d.append(modulo11CheckDigit(d, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    return base12 + QString::number(d.at(12)) + QString::number(d.at(13));
}

QString CompletaDigitosCPF(const QString& base9)
{
    if (!somenteDigitos(base9, 9))
        return {};
    QList<int> d;
    for (const QChar c : base9)
        d.append(c.unicode() - '0');
    d.append(modulo11CheckDigit(d, {10, 9, 8, 7, 6, 5, 4, 3, 2}));
    d.append(modulo11CheckDigit(d, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    return base9 + QString::number(d.at(9)) + QString::number(d.at(10));
}

bool ValidaCEP(const QString& texto)
{
    QString cep = texto;
    cep.remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    // SomenteNumeros equal to the text means every character is an ASCII digit; "00000000" is
    // refused although it has eight.
    if (cep.size() != 8 || SomenteNumeros(cep) != cep)
        return false;
    return cep != QLatin1String("00000000");
}

// ---------------------------------------------------------------------------
// Dates

QDate DataAtual()
{
    return clock().now().date();
}

QTime HoraAtual()
{
    return clock().now().time();
}

QDateTime DataAtualRegistro() { return QDateTime(DataAtual(), QTime(0, 0)); }

// The date is the constant 1899-12-30, so two such values differ only by their time of day.
QDateTime HoraAtualRegistro() { return QDateTime(QDate(1899, 12, 30), HoraAtual()); }

QDate PrimeiroDiaMes(const QDate& data)
{
    return data.isValid() ? QDate(data.year(), data.month(), 1) : QDate();
}

QDate UltimoDiaMes(const QDate& data)
{
    return data.isValid() ? QDate(data.year(), data.month(), data.daysInMonth()) : QDate();
}

QDateTime PrimeiroDiaMes(const QDateTime& data)
{
    QDateTime result = data;   // keeps the time of day and the time zone
    if (data.isValid())
        result.setDate(PrimeiroDiaMes(data.date()));
    return result;
}

QDateTime UltimoDiaMes(const QDateTime& data)
{
    QDateTime result = data;
    if (data.isValid())
        result.setDate(UltimoDiaMes(data.date()));
    return result;
}

// ---------------------------------------------------------------------------
// Digests and files

QString MD5Texto(const QString& texto)
{
    QByteArray bytes;
    bytes.reserve(texto.size());
    for (const QChar c : texto)
        bytes += c.unicode() > 127 ? '?' : char(c.unicode());
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

QString MD5Arquivo(const QString& caminho)
{
    QFile file(caminho);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return {};
    // An empty text marks failure to open or read; a digest is always 32 hex characters.
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

bool RemoveLinhasEAD(const QString& caminho)
{
    QFile input(caminho);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = input.readAll();
    input.close();

    QByteArray kept;
    kept.reserve(content.size());
    qsizetype start = 0;
    while (start < content.size()) {
        // A line ends at CR LF, LF or a lone CR; its end bytes stay with it.
        qsizetype end = start;
        while (end < content.size() && content[end] != '\r' && content[end] != '\n')
            ++end;
        qsizetype next = end;
        if (next < content.size() && content[next] == '\r')
            ++next;
        if (next < content.size() && content[next] == '\n' && (next == end || content[end] == '\r'))
            ++next;

        // "a\r\r\nb" splits into "a\r", "\r\n" and "b", each piece with its own end bytes.
        const QByteArray line = content.mid(start, next - start);
        // The test is case-sensitive and needs "EAD" as the very first bytes, so a line starting
        // with a blank is kept.
        if (!line.startsWith("EAD"))
            kept += line;
        start = next;
    }

    QSaveFile output(caminho);
    if (!output.open(QIODevice::WriteOnly))
        return false;
    // On a short write the temporary file is discarded and the original stays untouched.
    if (output.write(kept) != kept.size()) {
        output.cancelWriting();
        return false;
    }
    return output.commit();
}

// ---------------------------------------------------------------------------
// Scrambling

quint8 chaveEmbaralha()
{
    // Read once per process, so a later change to PDV_CHAVE_EMBARALHA is not seen. Base 0 lets
    // prefixes such as 0x choose the base; text that does not parse or exceeds 0xFF leaves the
    // default key.
    static const quint8 chave = [] {
        bool ok = false;
        const uint v = qEnvironmentVariable("PDV_CHAVE_EMBARALHA").toUInt(&ok, 0);
        return ok && v <= 0xFF ? quint8(v) : kChaveEmbaralhaPadrao;
    }();
    return chave;
}

QByteArray EmbaralhaTexto(const QByteArray& texto, quint8 chave)
{
    QByteArray result(texto.size(), Qt::Uninitialized);
    // XOR with the same key twice restores the input; key 0 leaves it unchanged.
    for (qsizetype i = 0; i < texto.size(); ++i)
        result[i] = char(quint8(texto[i]) ^ chave);
    return result;
}

QString EmbaralhaTexto(const QString& texto, quint8 chave)
{
    QString result(texto.size(), Qt::Uninitialized);
    // Only the low byte of each UTF-16 unit takes part, so every result character lies in U+0000
    // to U+00FF and a character above U+00FF does not come back.
    for (qsizetype i = 0; i < texto.size(); ++i)
        result[i] = QChar(char16_t((texto[i].unicode() & 0xFF) ^ chave));
    return result;
}

// ---------------------------------------------------------------------------
// Environment

QString VersaoExecutavel()
{
    const QStringList parts = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    QStringList numbers;
    for (int i = 0; i < 4; ++i) {
        uint value = 0;
        if (i < parts.size()) {
            const QString leading = parts.at(i).trimmed();
            qsizetype len = 0;
            while (len < leading.size() && isAsciiDigit(leading.at(len)))
                ++len;
            value = leading.left(len).toUInt();
        }
        numbers << QString::number(value);
    }
    return numbers.join(QLatin1Char('.'));
}

QString IPLocal()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    // Returns the first IPv4 address of the first interface that is up, running and not loopback,
    // in the order Qt lists interfaces; with none, the loopback text.
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

} // namespace pdv
