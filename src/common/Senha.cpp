/*
 * Checks passwords against two stored forms and produces both. The first is a PBKDF2-HMAC-SHA256
 * string of four '$'-separated fields: prefix, iteration count, base64 salt and base64 digest. The
 * second is the back office's byte form, built by EmbaralhaTexto over the password's Windows-1252
 * bytes. confere and confereBytes pick the form by the hash prefix; geraHash writes the first form
 * and formaRetaguarda the second. Digest comparisons run through the comparador pointer.
 */
#include "common/Senha.h"

#include "common/IniFile.h"
#include "common/Library.h"

#include <QByteArray>
#include <QList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>
#include <stdexcept>

namespace pdv {

// A static function pointer used for every PBKDF2 digest comparison; replacing it changes how all
// of them compare.
Senha::Comparador Senha::comparador = &CRYPTO_memcmp;

namespace {

const QLatin1Char kSeparador('$');

QString prefixoComSeparador() { return QString::fromLatin1(Senha::kPrefixo) + kSeparador; }

// PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes; empty on a libcrypto failure.
QByteArray deriva(const QString& senha, const QByteArray& sal, int iteracoes, int bytes)
{
    const QByteArray texto = senha.toUtf8();
    // Left uninitialised because PBKDF2 overwrites every byte on success; on failure the buffer is
    // discarded.
    QByteArray saida(bytes, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(texto.constData(), int(texto.size()),
                                     reinterpret_cast<const unsigned char*>(sal.constData()), int(sal.size()),
                                     iteracoes, EVP_sha256(), bytes, reinterpret_cast<unsigned char*>(saida.data()));
    return ok == 1 ? saida : QByteArray();
}

// Strict base64: anything that does not decode cleanly is a malformed hash.
bool decodifica(const QString& texto, QByteArray& saida)
{
    const auto r = QByteArray::fromBase64Encoding(texto.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text is rejected as well, since it decodes without error to an empty salt or digest.
    if (!r || texto.isEmpty()) {
        return false;
    }
    saida = *r;
    return true;
}

// The text's Windows-1252 bytes, the way the back office keeps its text;
// nothing when a character has no byte in that code page.
std::optional<QByteArray> bytesWindows1252(const QString& texto)
{
    QByteArray bytes = IniFile::encodeText(texto);
    // The round trip catches characters that encodeText could only replace. Their bytes decode to
    // different text, so the password has no exact Windows-1252 form.
    if (IniFile::decodeText(bytes) != texto) {
        return std::nullopt;
    }
    return bytes;
}

bool confereHash(const QString& digitada, const QString& armazenada)
{
    const QList<QStringView> partes = QStringView(armazenada).split(kSeparador);
    // The base64 alphabet has no '$', so a well-formed string splits into exactly four parts.
    if (partes.size() != 4) {
        return false;
    }
    bool ok = false;
    const int iteracoes = partes[1].toInt(&ok);
    // The count is taken from the stored string and must lie in the allowed range before any
    // derivation runs on it.
    if (!ok || iteracoes < Senha::kIteracoesMinimas || iteracoes > Senha::kIteracoesMaximas) {
        return false;
    }
    QByteArray sal;
    QByteArray guardado;
    if (!decodifica(partes[2].toString(), sal) || !decodifica(partes[3].toString(), guardado)) {
        return false;
    }
    // The length check guarantees the comparator reads exactly kBytesHash bytes from both buffers.
    if (guardado.size() != Senha::kBytesHash) {
        return false;
    }
    const QByteArray calculado = deriva(digitada, sal, iteracoes, Senha::kBytesHash);
    // A derivation failure returns an empty array and fails the check rather than comparing.
    if (calculado.size() != Senha::kBytesHash) {
        return false;
    }
    return Senha::comparador(calculado.constData(), guardado.constData(), size_t(Senha::kBytesHash)) == 0;
}

} // namespace

QString Senha::geraHash(const QString& senha, int iteracoes)
{
    if (iteracoes < kIteracoesMinimas || iteracoes > kIteracoesMaximas) {
        throw std::invalid_argument("pbkdf2 iteration count out of range");
    }
    // A fresh random salt of kBytesSal bytes for each call, so hashing the same password twice
    // gives different strings.
    QByteArray sal(kBytesSal, Qt::Uninitialized);
    // RAND_bytes returns 1 only on success; any other value throws rather than using a salt that
    // was never filled.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(sal.data()), kBytesSal) != 1) {
        throw std::runtime_error("RAND_bytes failed: no random salt for the password");
    }
    const QByteArray hash = deriva(senha, sal, iteracoes, kBytesHash);
    if (hash.isEmpty()) {
        throw std::runtime_error("PKCS5_PBKDF2_HMAC failed");
    }
    // Builds prefix, count, salt and digest joined by '$', the four fields confereHash splits
    // apart.
    return prefixoComSeparador() + QString::number(iteracoes) + kSeparador + QString::fromLatin1(sal.toBase64())
        + kSeparador + QString::fromLatin1(hash.toBase64());
}

bool Senha::ehHash(const QString& armazenada) { return armazenada.startsWith(prefixoComSeparador()); }

bool Senha::confere(const QString& digitada, const QString& armazenada)
{
    if (ehHash(armazenada)) {
        return confereHash(digitada, armazenada);
    }
    // Stored text without the hash prefix is turned back into bytes with encodeText and checked in
    // the byte form, using confereBytes' default key.
    return confereBytes(digitada, IniFile::encodeText(armazenada));
}

bool Senha::confereBytes(const QString& digitada, const QByteArray& armazenada, quint8 chave)
{
    // fromLatin1 maps each byte to one character, so the prefix test works on bytes read straight
    // from storage.
    const QString comoTexto = QString::fromLatin1(armazenada);
    if (ehHash(comoTexto)) {
        return confereHash(digitada, comoTexto);
    }
    // Legacy form. It is reversible anyway; the constant-time compare only
    // avoids telling how many leading bytes were right.
    const std::optional<QByteArray> bytes = bytesWindows1252(digitada);
    if (!bytes) {
        return false;
    }
    const QByteArray esperada = EmbaralhaTexto(*bytes, chave);
    // The lengths are compared first, because CRYPTO_memcmp compares a fixed count of bytes from
    // both buffers.
    return esperada.size() == armazenada.size()
        && CRYPTO_memcmp(esperada.constData(), armazenada.constData(), size_t(esperada.size())) == 0;
}

QByteArray Senha::formaRetaguarda(const QString& senha, quint8 chave)
{
    const std::optional<QByteArray> bytes = bytesWindows1252(senha);
    // A password that cannot be written in Windows-1252 throws instead of being stored in a form
    // no later check could match.
    if (!bytes) {
        throw std::invalid_argument("password has a character Windows-1252 lacks");
    }
    return EmbaralhaTexto(*bytes, chave);
}

} // namespace pdv
