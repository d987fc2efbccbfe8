#pragma once
// What every fuzz target shares: how a broken property is reported. A
// failure prints what was expected and what came, then aborts, so libFuzzer
// keeps the input that caused it (see scripts/fuzz.sh).

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Bytes as C escapes, so a report can be pasted into a test.
inline QByteArray escaped(const QByteArray& b, qsizetype max = 400)
{
    QByteArray out;
    for (qsizetype i = 0; i < b.size() && i < max; ++i) {
        const auto u = static_cast<unsigned char>(b[i]);
        if (u == '\\' || u == '"') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else {
            out += QByteArray("\\x") + QByteArray::number(u, 16).rightJustified(2, '0');
        }
    }
    if (b.size() > max) {
        out += "...";
    }
    return out;
}

[[noreturn]] inline void falha(const char* alvo, const QString& motivo, const QByteArray& entrada)
{
    std::fprintf(stderr, "\n*** %s: property broken: %s\n*** input (%lld bytes): \"%s\"\n", alvo,
                 motivo.toUtf8().constData(), static_cast<long long>(entrada.size()),
                 escaped(entrada).constData());
    std::fflush(stderr);
    std::abort();
}

// A parser may refuse only with its documented refusal; anything else that
// escapes it is a fault of its own.
template <typename F>
void semExcecaoInesperada(const char* alvo, const QByteArray& entrada, F&& corpo)
{
    try {
        corpo();
    } catch (const std::exception& e) {
        falha(alvo, QStringLiteral("unexpected exception: %1").arg(QString::fromUtf8(e.what())), entrada);
    } catch (...) {
        falha(alvo, QStringLiteral("unexpected exception of an unknown type"), entrada);
    }
}

} // namespace fuzz

#define FUZZ_CHECK(alvo, cond, motivo, entrada)                                                                      \
    do {                                                                                                             \
        if (!(cond)) {                                                                                               \
            ::fuzz::falha(alvo, motivo, entrada);                                                                    \
        }                                                                                                            \
    } while (0)
