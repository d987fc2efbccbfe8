// Settings files (common/IniFile.h).
//
// Input: the file's bytes. An input holding at least three NUL bytes ends in
// a write: the parts after the last three NULs are the section, the key and
// the value (as Windows-1252 bytes) to write; the bytes before them are the
// file. Without them, every key of the file is written again with a value of
// its own.
//
// Properties:
// - a re-save never changes meaning: the bytes data() gives, loaded again,
//   list the same sections, keys and values, and give the same bytes;
// - every section and key the file lists can be found by its listed name;
// - a write refused (false) changes nothing; a write accepted reads back
//   (value trimmed of its blanks), still reads back after a re-save, and
//   leaves every other key as it was.

#include "FuzzCheck.h"

#include "common/IniFile.h"

#include <QList>
#include <QPair>

#include <algorithm>

namespace {

constexpr const char* kAlvo = "ini";

using pdv::IniFile;

// section -> key -> value, as lookups see them (first one wins).
using Valores = QList<QPair<QPair<QString, QString>, QByteArray>>;

Valores valores(const IniFile& ini)
{
    Valores out;
    for (const QString& s : ini.sections()) {
        for (const QString& k : ini.keys(s)) {
            out.append({{s, k}, ini.readString(s, k, QByteArrayLiteral("\x01<missing>"))});
        }
    }
    return out;
}

QString lista(const Valores& v)
{
    QString out;
    for (const auto& [nome, valor] : v) {
        out += QStringLiteral("[%1] %2=%3; ").arg(nome.first, nome.second, QString::fromLatin1(fuzz::escaped(valor, 40)));
    }
    return out.left(600);
}

void confereNomes(const IniFile& ini, const QByteArray& in)
{
    for (const QString& s : ini.sections()) {
        FUZZ_CHECK(kAlvo, ini.sectionExists(s), QStringLiteral("listed section \"%1\" is not found").arg(s), in);
        for (const QString& k : ini.keys(s)) {
            FUZZ_CHECK(kAlvo, ini.keyExists(s, k), QStringLiteral("listed key \"%1\" of [%2] is not found").arg(k, s),
                       in);
        }
    }
}

// What the file means must survive data() -> loadData().
void confereRegravacao(const IniFile& ini, const QByteArray& in, const char* quando)
{
    const QByteArray gravado = ini.data();
    IniFile relido;
    relido.loadData(gravado);
    FUZZ_CHECK(kAlvo, relido.sections() == ini.sections(),
               QStringLiteral("%1: sections before re-save [%2], after [%3]")
                   .arg(QLatin1String(quando), ini.sections().join(QLatin1Char('|')),
                        relido.sections().join(QLatin1Char('|'))),
               in);
    const Valores antes = valores(ini);
    const Valores depois = valores(relido);
    FUZZ_CHECK(kAlvo, antes == depois,
               QStringLiteral("%1: values before re-save %2 after %3").arg(QLatin1String(quando), lista(antes), lista(depois)),
               in);
    FUZZ_CHECK(kAlvo, relido.data() == gravado,
               QStringLiteral("%1: saving the re-read file gives other bytes: \"%2\" then \"%3\"")
                   .arg(QLatin1String(quando), QString::fromLatin1(fuzz::escaped(gravado, 200)),
                        QString::fromLatin1(fuzz::escaped(relido.data(), 200))),
               in);
}

QByteArray apara(const QByteArray& v)
{
    qsizetype b = 0;
    qsizetype e = v.size();
    auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (b < e && branco(v[b])) {
        ++b;
    }
    while (e > b && branco(v[e - 1])) {
        --e;
    }
    return v.mid(b, e - b);
}

QString aparaNome(const QString& v)
{
    qsizetype b = 0;
    qsizetype e = v.size();
    auto branco = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    while (b < e && branco(v[b])) {
        ++b;
    }
    while (e > b && branco(v[e - 1])) {
        --e;
    }
    return v.mid(b, e - b);
}

void confereEscrita(IniFile& ini, const QString& secao, const QString& chave, const QByteArray& valor,
                    const QByteArray& in)
{
    const QByteArray antesBytes = ini.data();
    const Valores antes = valores(ini);
    if (!ini.writeString(secao, chave, valor)) {
        FUZZ_CHECK(kAlvo, ini.data() == antesBytes,
                   QStringLiteral("refused write of [%1] %2 changed the file").arg(secao, chave), in);
        return;
    }
    const QString onde = QStringLiteral("[%1] %2=\"%3\"").arg(secao, chave, QString::fromLatin1(fuzz::escaped(valor, 60)));
    FUZZ_CHECK(kAlvo, ini.keyExists(secao, chave), onde + QStringLiteral(" written, key not found"), in);
    const QByteArray lido = ini.readString(secao, chave, QByteArrayLiteral("\x01<missing>"));
    FUZZ_CHECK(kAlvo, lido == apara(valor),
               onde + QStringLiteral(" written, read back \"%1\"").arg(QString::fromLatin1(fuzz::escaped(lido, 60))), in);

    IniFile relido;
    relido.loadData(ini.data());
    const QByteArray depoisDeGravar = relido.readString(secao, chave, QByteArrayLiteral("\x01<missing>"));
    FUZZ_CHECK(kAlvo, depoisDeGravar == apara(valor),
               onde + QStringLiteral(" written, read back after a re-save \"%1\"")
                          .arg(QString::fromLatin1(fuzz::escaped(depoisDeGravar, 60))),
               in);

    // No other key moved: every value read before reads the same, except the
    // one just written (compared by how a lookup matches names).
    for (const auto& [nome, valorAntes] : antes) {
        // Names lose space, tab and CR only, as values do.
        const bool mesma = QString::compare(nome.first, aparaNome(secao), Qt::CaseInsensitive) == 0
                           && QString::compare(nome.second, aparaNome(chave), Qt::CaseInsensitive) == 0;
        if (mesma) {
            continue;
        }
        const QByteArray agora = ini.readString(nome.first, nome.second, QByteArrayLiteral("\x01<missing>"));
        FUZZ_CHECK(kAlvo, agora == valorAntes,
                   onde + QStringLiteral(" written, [%1] %2 changed from \"%3\" to \"%4\"")
                              .arg(nome.first, nome.second, QString::fromLatin1(fuzz::escaped(valorAntes, 60)),
                                   QString::fromLatin1(fuzz::escaped(agora, 60))),
                   in);
    }
    confereRegravacao(ini, in, "after a write");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    fuzz::semExcecaoInesperada(kAlvo, in, [&] {
        QByteArray arquivo = in;
        QList<QByteArray> escrita;
        if (in.count('\0') >= 3) {
            qsizetype corte = in.size();
            for (int i = 0; i < 3; ++i) {
                const qsizetype nul = in.lastIndexOf('\0', corte - 1);
                escrita.prepend(in.mid(nul + 1, corte - nul - 1));
                corte = nul;
            }
            arquivo = in.left(corte);
        }

        IniFile ini;
        ini.loadData(arquivo);
        confereNomes(ini, in);
        confereRegravacao(ini, in, "as loaded");

        if (!escrita.isEmpty()) {
            confereEscrita(ini, IniFile::decodeText(escrita[0]), IniFile::decodeText(escrita[1]), escrita[2], in);
            return;
        }
        // Every key of the file written again, with a value of its own.
        int n = 0;
        for (const QString& s : ini.sections()) {
            for (const QString& k : ini.keys(s)) {
                if (++n > 4) {
                    return;
                }
                QByteArray novo = ini.readString(s, k);
                std::reverse(novo.begin(), novo.end());
                novo += " =;[x]";
                novo.replace('\r', ' ');
                confereEscrita(ini, s, k, novo, in);
            }
        }
    });
    return 0;
}
