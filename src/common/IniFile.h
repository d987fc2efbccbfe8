#pragma once
// Settings files in the Windows profile ("INI") format, read and written the
// way the Windows profile API treats them, so that files prepared on or for a
// Windows terminal keep working.
//
// Reading
// - A file that does not exist reads as empty. A file that exists but cannot
//   be read (no permission, a folder in its place, an I/O error) is an error:
//   reading it as empty would silently put every setting at its default.
// - Every UTF-8 byte-order mark at the start of the file is dropped (editors
//   add one, and one saving over another's file may add a second).
// - Section and key names match regardless of case ("[PafEcf] caixa" is
//   [PAFECF] CAIXA). With repeated sections or keys the first one wins.
// - Lines may end in CR LF or LF alone. Blank lines and lines whose first
//   non-blank character is ";" are comments. A "[" line without "]", a line
//   without "=" and a line with nothing before "=" are not keys; they are
//   kept as they are but never found. Lines before the first section belong
//   to no section and cannot be read.
// - Names and values lose surrounding blanks (space, tab, CR), as Windows
//   trims them. A value keeps everything else,
//   including "=", ";", "[" and quotes (Windows would strip one pair of
//   surrounding quotes; scrambled values may begin and end with a quote
//   byte, so here they are kept).
// - Values are raw bytes: every byte 0x00-0xFF other than LF survives. Text
//   values are Windows-1252; see decodeText/encodeText.
//
// Writing
// - Nothing reaches the disk until save(), which replaces the file
//   atomically (QSaveFile). Callers batch their writes and save once.
// - An existing key is changed in place (its spelling is kept); a new key goes
//   after the last line of its section that is not blank; a new section goes
//   at the end of the file after a blank line. Every other line (comments,
//   blank lines, unknown lines) is written back byte for byte.
// - Every line is written with CR LF.
// - A value containing CR or LF cannot be stored (it would split the line)
//   and is refused: the write returns false and nothing changes. Values with
//   leading or trailing blanks are written as given but read back trimmed.
//   Scrambled values are arbitrary bytes, so the scrambling key must keep
//   the characters that are scrambled in practice (digits, letters) away
//   from CR, LF and the blanks; the caller decides what to do with a refusal.
// - Names are refused when empty after trimming or when they contain CR or
//   LF; a section name also when it contains "]", a key name when it contains
//   "=" or begins with ";" or "[" (either would read back as something else).

#include "common/Recusa.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace pdv {

// Thrown by users of IniFile when a settings file cannot be read or written;
// shown as an error.
class IniFileError : public Recusa {
public:
    explicit IniFileError(const QString& message) : Recusa(message, TipoMensagem::Erro) {}
    QString message() const { return texto(); }
};

class IniFile {
public:
    IniFile() = default;
    // load(path), throwing IniFileError ("Não foi possível ler o arquivo
    // <path>: <reason>") when the file exists but cannot be read.
    explicit IniFile(const QString& path);

    // Reads the file. A missing file gives an empty profile and true. A file
    // that exists but cannot be read (or whose presence cannot be checked)
    // gives an empty profile, false and the reason in errorString().
    bool load(const QString& path);
    // Whether the last load() found the file (false for a missing file, for
    // one that could not be read and after loadData()).
    bool found() const { return m_found; }
    // Replaces the contents with the given file bytes (the path is kept).
    // Touches no file: the whole reader on bytes alone.
    void loadData(const QByteArray& data);
    // The file bytes that save() writes.
    QByteArray data() const;

    // Writes data() to path() atomically, creating the folder when needed.
    bool save();

    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    QString errorString() const { return m_error; }

    QStringList sections() const;
    QStringList keys(const QString& section) const;
    bool sectionExists(const QString& section) const;
    bool keyExists(const QString& section, const QString& key) const;

    // The trimmed raw value; `def` when the key is missing. An existing key
    // with an empty value gives an empty value.
    QByteArray readString(const QString& section, const QString& key, const QByteArray& def = {}) const;
    // Decimal with optional sign, or hexadecimal with "0x"/"$". Anything
    // else, an empty value and values outside int give `def`.
    int readInteger(const QString& section, const QString& key, int def) const;
    // Decimal comma or point, optional exponent ("150,5", "150.5", "1E3").
    // Unreadable or non-finite values give `def`.
    double readFloat(const QString& section, const QString& key, double def) const;
    // An integer value: 0 is false, any other is true; unreadable gives `def`.
    bool readBool(const QString& section, const QString& key, bool def) const;

    // False (and nothing changed) when a name or the value cannot be stored.
    bool writeString(const QString& section, const QString& key, const QByteArray& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    // Written with a decimal comma, as a Brazilian Windows writes it ("150,5").
    bool writeFloat(const QString& section, const QString& key, double value);
    // "1" or "0".
    bool writeBool(const QString& section, const QString& key, bool value);

    // Whether a value can be written as it is (no CR, no LF).
    static bool canStoreValue(const QByteArray& value);

    // Windows-1252 bytes to text and back. Every byte maps to a character
    // and back to the same byte (the five codes Windows-1252 leaves undefined
    // become U+0081, U+008D, U+008F, U+0090, U+009D); characters the code
    // page lacks are written as "?".
    static QString decodeText(const QByteArray& bytes);
    static QByteArray encodeText(const QString& text);

private:
    struct Line {
        bool isKey = false;
        QByteArray raw;   // the line as read or written, without its line end
        QByteArray name;  // keys: the trimmed name
        QByteArray value; // keys: the trimmed value
    };
    struct Section {
        bool hasHeader = false; // false only for the lines before the first section
        QByteArray headerRaw;
        QByteArray name;
        std::vector<Line> lines;
    };

    const Section* findSection(const QString& section) const;
    Section* findSection(const QString& section);
    static const Line* findKey(const Section& s, const QString& key);
    const Line* findLine(const QString& section, const QString& key) const;

    QString m_path;
    QString m_error;
    bool m_found = false;
    std::vector<Section> m_sections;
};

} // namespace pdv
