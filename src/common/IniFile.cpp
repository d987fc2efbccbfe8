/*
 * Keeps a profile file in memory as a list of sections, each holding its lines with the bytes they
 * were read with, so that writing changes only the lines it touches. load() checks for the file
 * with stat, reads it whole and hands the bytes to loadData(), which splits them into a headerless
 * first section and one section per header line, with trimmed names and values on key lines.
 * Lookups go through findSection and findKey, which return the first name equal to the wanted one
 * ignoring case. Write calls edit these lines in memory; data() joins every line back with CR LF
 * and save() writes that.
 */
#include "common/IniFile.h"

#include "common/Library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <optional>

#include <sys/stat.h>

namespace pdv {

namespace {

// What the profile API trims around names and values. CR is included for
// files whose lines end in CR CR LF. The same blanks, no more, come off a
// name asked for: with QString::trimmed() a stored "\vk" or "NOVA<NBSP>"
// could be listed and written but never found again.
template <typename Text>
Text trimBlanks(const Text& s)
{
    // The auto parameter lets one test serve both char and QChar; vertical tab, no-break space and
    // other whitespace stay part of the text.
    const auto blank = [](auto c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && blank(s[b])) {
        ++b;
    }
    while (e > b && blank(s[e - 1])) {
        --e;
    }
    return s.mid(b, e - b);
}

bool hasLineBreak(const QByteArray& s)
{
    return s.contains('\r') || s.contains('\n');
}

bool sameName(const QByteArray& stored, const QString& wanted)
{
    // Stored names are bytes and are decoded before comparing; the wanted name gets the same
    // trimming, so " caixa " finds a stored "CAIXA".
    return QString::compare(IniFile::decodeText(stored), trimBlanks(wanted), Qt::CaseInsensitive) == 0;
}

bool allDigits(const QByteArray& s, int base)
{
    // Each character must be a digit of the base, so a sign or blank after a prefix fails; an
    // empty remainder also fails, so "$" or "-" alone is no number.
    if (s.isEmpty()) {
        return false;
    }
    for (const char c : s) {
        const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Hexadecimal forms take no sign, and "0x" alone fails on its x in the decimal branch.
// "-2147483648" reads as INT_MIN because a negative magnitude may reach INT_MAX + 1, while
// "2147483648" and "$FFFFFFFF" exceed the limit and give nothing rather than wrapping.
std::optional<int> parseInteger(const QByteArray& s)
{
    QByteArray digits;
    int base = 10;
    bool negative = false;
    if (s.startsWith('$')) {
        digits = s.mid(1);
        base = 16;
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        digits = s.mid(2);
        base = 16;
    } else if (s.startsWith('-') || s.startsWith('+')) {
        negative = s[0] == '-';
        digits = s.mid(1);
    } else {
        digits = s;
    }
    if (!allDigits(digits, base)) {
        return std::nullopt;
    }
    bool ok = false;
    const qulonglong magnitude = digits.toULongLong(&ok, base);
    if (!ok) {
        return std::nullopt;
    }
    const qulonglong limit = negative ? qulonglong(INT_MAX) + 1 : qulonglong(INT_MAX);
    if (magnitude > limit) {
        return std::nullopt;
    }
    return negative ? int(-qlonglong(magnitude)) : int(magnitude);
}

std::optional<double> parseFloat(QByteArray s)
{
    // Commas become points before the pattern check, so "150,5" reads as 150.5; the pattern
    // refuses a second separator as in "1,000.5", inner blanks and words such as "inf", and the ok
    // flag with the finiteness test refuses overflowing values such as "1E999".
    static const QRegularExpression rx(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    s.replace(',', '.');
    if (!rx.match(QString::fromLatin1(s)).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// Windows-1252 characters of the codes 0x80-0x9F (0 where the code page
// leaves the code undefined; those map to the C1 character of the same code).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

} // namespace

IniFile::IniFile(const QString& path)
{
    // A missing file still constructs an empty profile; only a file that exists and cannot be read
    // throws.
    if (!load(path)) {
        throw IniFileError(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(path, m_error));
    }
}

bool IniFile::load(const QString& path)
{
    // State is reset first, so every failure leaves an empty profile while the new path stays for
    // save().
    m_path = path;
    m_error.clear();
    m_found = false;
    m_sections.clear();
    // Only a file that is not there may read as empty. QFileInfo::exists
    // answers false also when the folder cannot be searched, which would
    // hide a file that is there.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        const int erro = errno;
        // ENOTDIR arises when a part of the path is a file rather than a folder, which is treated
        // as the file being missing.
        if (erro == ENOENT || erro == ENOTDIR) {
            return true;
        }
        m_error = qt_error_string(erro);
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    // readAll returns whatever it got before an error, so the device error is checked instead of
    // trusting the bytes.
    if (f.error() != QFileDevice::NoError) {
        m_error = f.errorString();
        return false;
    }
    loadData(bytes);
    m_found = true;
    return true;
}

void IniFile::loadData(const QByteArray& input)
{
    m_found = false;
    m_sections.clear();
    m_sections.push_back(Section{}); // lines before the first section

    // UTF-8 marks left by editors; a file saved twice by one that adds its
    // mark without looking may carry several, and a mark left in front of
    // the first section would hide that section.
    qsizetype inicio = 0;
    // Near the end of short input mid returns fewer than three bytes, which ends the loop.
    while (input.mid(inicio, 3) == "\xEF\xBB\xBF") {
        inicio += 3;
    }
    const QByteArray bytes = input.mid(inicio);
    if (bytes.isEmpty()) {
        return;
    }
    // Only LF splits lines; a CR before it is chopped per line. "a\r\nb\n" splits into "a\r", "b"
    // and "", and the empty last piece is dropped.
    QList<QByteArray> lines = bytes.split('\n');
    if (bytes.endsWith('\n')) {
        lines.removeLast(); // the last line end does not start another line
    }
    for (QByteArray raw : lines) {
        if (raw.endsWith('\r')) {
            raw.chop(1);
        }
        const QByteArray t = trimBlanks(raw);
        // A header needs a "]" after the "["; anything after the "]" is kept only in headerRaw and
        // written back, and "[]" gives a section with an empty name.
        if (t.startsWith('[')) {
            const qsizetype close = t.indexOf(']');
            if (close > 0) {
                Section s;
                s.hasHeader = true;
                s.headerRaw = raw;
                s.name = trimBlanks(t.mid(1, close - 1));
                m_sections.push_back(std::move(s));
                continue;
            }
        }
        Line line;
        line.raw = raw;
        const qsizetype eq = t.indexOf('=');
        // Comment lines and "[" lines without "]" are never keys; since t starts with a non-blank,
        // a key needs at least one non-blank before the "=".
        if (!t.startsWith(';') && !t.startsWith('[') && eq > 0) {
            line.name = trimBlanks(t.left(eq));
            if (!line.name.isEmpty()) {
                line.isKey = true;
                line.value = trimBlanks(t.mid(eq + 1));
            }
        }
        m_sections.back().lines.push_back(std::move(line));
    }
}

QByteArray IniFile::data() const
{
    // Every line gets CR LF, the last included, so a file read with LF alone is written back with
    // CR LF and a file without a final line end gains one.
    QByteArray out;
    for (const Section& s : m_sections) {
        if (s.hasHeader) {
            out += s.headerRaw;
            out += "\r\n";
        }
        for (const Line& l : s.lines) {
            out += l.raw;
            out += "\r\n";
        }
    }
    return out;
}

bool IniFile::save()
{
    m_error.clear();
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("Arquivo de configuração sem caminho");
        return false;
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("Não foi possível criar a pasta %1").arg(folder);
        return false;
    }
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = f.errorString();
        return false;
    }
    const QByteArray bytes = data();
    // When the write falls short commit is not reached, and the QSaveFile discards its temporary
    // file when it goes out of scope, so the old file stays as it was.
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        m_error = f.errorString();
        return false;
    }
    return true;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Section& s : m_sections) {
        if (s.hasHeader) {
            out << decodeText(s.name);
        }
    }
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    if (const Section* s = findSection(section)) {
        for (const Line& l : s->lines) {
            if (l.isKey) {
                out << decodeText(l.name);
            }
        }
    }
    return out;
}

bool IniFile::sectionExists(const QString& section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::keyExists(const QString& section, const QString& key) const
{
    return findLine(section, key) != nullptr;
}

QByteArray IniFile::readString(const QString& section, const QString& key, const QByteArray& def) const
{
    const Line* l = findLine(section, key);
    return l ? l->value : def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    const Line* l = findLine(section, key);
    if (!l) {
        return def;
    }
    return parseInteger(l->value).value_or(def);
}

double IniFile::readFloat(const QString& section, const QString& key, double def) const
{
    const Line* l = findLine(section, key);
    if (!l) {
        return def;
    }
    return parseFloat(l->value).value_or(def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    // "2" reads as true, while "true" or "yes" is no integer and gives def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString& section, const QString& key, const QByteArray& value)
{
    // Names are checked as the bytes that will be stored: characters outside Windows-1252 become
    // "?" and surrounding blanks go.
    const QByteArray sectionName = trimBlanks(encodeText(section));
    const QByteArray keyName = trimBlanks(encodeText(key));
    if (sectionName.isEmpty() || hasLineBreak(sectionName) || sectionName.contains(']')) {
        return false;
    }
    if (keyName.isEmpty() || hasLineBreak(keyName) || keyName.contains('=') || keyName.startsWith(';')
        || keyName.startsWith('[')) {
        return false;
    }
    if (!canStoreValue(value)) {
        return false;
    }

    Section* s = findSection(section);
    if (!s) {
        // A blank separator line is added only when the profile already holds something, so a new
        // section in an empty profile starts the file.
        bool fileHasLines = false;
        for (const Section& each : m_sections) {
            fileHasLines = fileHasLines || each.hasHeader || !each.lines.empty();
        }
        if (fileHasLines) {
            Section& last = m_sections.back();
            const bool endsBlank = !last.lines.empty() && trimBlanks(last.lines.back().raw).isEmpty();
            if (!endsBlank) {
                last.lines.push_back(Line{});
            }
        }
        Section fresh;
        fresh.hasHeader = true;
        fresh.name = sectionName;
        fresh.headerRaw = '[' + sectionName + ']';
        m_sections.push_back(std::move(fresh));
        s = &m_sections.back();
    }

    for (Line& l : s->lines) {
        if (l.isKey && sameName(l.name, key)) {
            l.value = trimBlanks(value);
            // The first matching key is rewritten from its stored name and the value as given, so
            // its spelling stays but indentation and spaces around "=" are not kept; later keys of
            // the same name are left unchanged.
            l.raw = l.name + '=' + value;
            return true;
        }
    }

    Line line;
    line.isKey = true;
    line.name = keyName;
    line.value = trimBlanks(value);
    line.raw = keyName + '=' + value;
    auto pos = s->lines.end();
    // Trailing blank lines are stepped over backwards, so lines "a=1", "", "" get the new key
    // right after "a=1" and keep both blanks before the next section.
    while (pos != s->lines.begin() && trimBlanks((pos - 1)->raw).isEmpty()) {
        --pos;
    }
    s->lines.insert(pos, std::move(line));
    return true;
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QByteArray::number(value));
}

bool IniFile::writeFloat(const QString& section, const QString& key, double value)
{
    // readFloat accepts the comma back, so 150.5 is stored as "150,5" and reads back as 150.5.
    return writeString(section, key, FloatToStrGeneral(value, QLatin1Char(',')).toLatin1());
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QByteArray("1") : QByteArray("0"));
}

bool IniFile::canStoreValue(const QByteArray& value)
{
    return !hasLineBreak(value);
}

QString IniFile::decodeText(const QByteArray& bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        char16_t c = b;
        if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0) {
            c = kCp1252High[b - 0x80];
        }
        out[i] = QChar(c);
    }
    return out;
}

QByteArray IniFile::encodeText(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        char b = '?';
        // Codes U+0080 to U+009F that the table defines give "?", since their byte decodes to
        // another character; above U+00FF the table is searched and a character it lacks gives
        // "?". Each UTF-16 unit gives exactly one byte.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = char(c);
        } else if (c <= 0x9F) {
            if (kCp1252High[c - 0x80] == 0) {
                b = char(c); // an undefined code keeps its byte
            }
        } else {
            for (int k = 0; k < 32; ++k) {
                if (kCp1252High[k] == c) {
                    b = char(0x80 + k);
                    break;
                }
            }
        }
        out[i] = b;
    }
    return out;
}

const IniFile::Section* IniFile::findSection(const QString& section) const
{
    for (const Section& s : m_sections) {
        // The headerless first section is skipped, which is why lines before the first header
        // cannot be read.
        if (s.hasHeader && sameName(s.name, section)) {
            return &s;
        }
    }
    return nullptr;
}

IniFile::Section* IniFile::findSection(const QString& section)
{
    return const_cast<Section*>(std::as_const(*this).findSection(section));
}

const IniFile::Line* IniFile::findKey(const Section& s, const QString& key)
{
    for (const Line& l : s.lines) {
        if (l.isKey && sameName(l.name, key)) {
            return &l;
        }
    }
    return nullptr;
}

const IniFile::Line* IniFile::findLine(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    return s ? findKey(*s, key) : nullptr;
}

} // namespace pdv
