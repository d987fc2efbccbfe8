#pragma once
// User passwords as stored in usuarios.SENHA.
//
// Every password this program (or pdvctl) writes is a salted, slow hash:
//
//     pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>
//
// PBKDF2-HMAC-SHA256 through libcrypto over the password's UTF-8 bytes, a
// random 16-byte salt per password, a 32-byte result. The back-office system
// that shares the database still writes the old reversible form (the
// password's Windows-1252 bytes scrambled with EmbaralhaTexto and the fixed
// key byte, kept byte for byte in the WIN1252 column), so any stored value
// that is not in the hash form is read as that legacy form and still
// accepted. That form is compared as bytes: read through the UTF-8
// connection, the scrambled bytes are already mapped to characters (and the
// five bytes Windows-1252 leaves undefined come back as NUL), which no longer
// says which bytes the back office wrote.

#include "common/Library.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace pdv {

class Senha {
public:
    // Marks the hash form: the text starts with this and a "$".
    static constexpr const char* kPrefixo = "pbkdf2-sha256";
    // Work factor of new hashes.
    static constexpr int kIteracoes = 120000;
    // Accepted range when reading a stored hash: a row edited to demand an
    // absurd count must not freeze the login.
    static constexpr int kIteracoesMinimas = 1000;
    static constexpr int kIteracoesMaximas = 10000000;
    static constexpr int kBytesSal = 16;
    static constexpr int kBytesHash = 32;

    // A new hash of the password with a fresh random salt. Throws
    // std::runtime_error when libcrypto cannot give random bytes or derive
    // the key, and std::invalid_argument for a count outside the range above.
    static QString geraHash(const QString& senha, int iteracoes = kIteracoes);

    // Whether the typed password matches the stored value. A stored hash is
    // recomputed with its own salt and count and compared in constant time;
    // a malformed hash never matches (it is not retried as the legacy form).
    // Anything else is the legacy form, here as text read through the
    // connection: it is turned back into Windows-1252 bytes and compared as
    // confereBytes does (an empty stored password therefore matches an empty
    // typed one).
    static bool confere(const QString& digitada, const QString& armazenada);

    // The same against the stored value's bytes as the WIN1252 column keeps
    // them (what the login reads): a hash is read from its ASCII bytes; the
    // legacy form matches when the typed text's Windows-1252 bytes, scrambled
    // with `chave`, equal them. A typed character Windows-1252 lacks never
    // matches the legacy form.
    static bool confereBytes(const QString& digitada, const QByteArray& armazenada,
                             quint8 chave = chaveEmbaralha());

    // The legacy form the back office stores for `senha`: its Windows-1252
    // bytes scrambled with `chave`. Reversible by anyone who knows the key.
    // Throws std::invalid_argument when the password has a character
    // Windows-1252 lacks (the back office could not type it either).
    static QByteArray formaRetaguarda(const QString& senha, quint8 chave = chaveEmbaralha());

    // True when the stored value is in the hash form (by its prefix; the
    // rest may still be malformed).
    static bool ehHash(const QString& armazenada);

    // The comparison of the derived and the stored hash bytes: libcrypto's
    // constant-time CRYPTO_memcmp (0 when equal). Replaceable so a test can
    // watch that verification goes through it.
    using Comparador = int (*)(const void* a, const void* b, std::size_t tamanho);
    static Comparador comparador;
};

} // namespace pdv
