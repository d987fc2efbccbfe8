#pragma once
// Readable failure messages of the TEF tests: texts and bytes as text, with
// CR, LF and control bytes escaped; amounts with four decimals.

#include "common/Money.h"

#include <QByteArray>
#include <QString>

#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << '"';
    for (const char c : b) {
        if (c == '\r') {
            *os << "\\r";
        } else if (c == '\n') {
            *os << "\\n";
        } else if (quint8(c) < 0x20) {
            *os << "\\x" << QByteArray(1, c).toHex().toStdString();
        } else {
            *os << c;
        }
    }
    *os << '"';
}
namespace pdv {
inline void PrintTo(const Money& m, std::ostream* os) { *os << m.toString(4).toStdString(); }
} // namespace pdv

