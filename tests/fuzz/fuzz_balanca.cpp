// Scale answers. Each input is read as an answer of every protocol this
// program speaks (Filizola, Toledo, generic), so the sample answers of any
// protocol seed all three.
//
// Properties (from the formats documented in fiscal/Balanca.h):
// - a weight is the number written in the answer, exactly, or the answer is
//   refused: Toledo/Filizola take the digits of one STX..ETX frame; the
//   generic line takes one whole number (not glued to a letter, digit, "."
//   or "," and not cut short by one), not negated, followed by nothing but
//   blanks and an optional "kg", on a line that holds no control or 8-bit
//   byte after its leading noise (and that noise only before an opening STX
//   or a letter, where it cannot have been a digit);
// - a weight is finite and never negative; a status or garbage carries 0;
// - the reader decides exactly when the answer is complete: the bytes up to
//   the end of the frame or line give the same answer as the whole input,
//   and the bytes before that end leave it waiting (or refuse an answer
//   already too long to be one).

#include "FuzzCheck.h"

#include "fiscal/Balanca.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

using pdv::TEstadoPeso;
using pdv::TRespostaBalanca;

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr qsizetype kMaxResposta = 256; // longest answer the reader waits for

const char* nomeEstado(TEstadoPeso e)
{
    switch (e) {
    case TEstadoPeso::Incompleto:
        return "Incompleto";
    case TEstadoPeso::Valido:
        return "Valido";
    case TEstadoPeso::Instavel:
        return "Instavel";
    case TEstadoPeso::Negativo:
        return "Negativo";
    case TEstadoPeso::Sobrecarga:
        return "Sobrecarga";
    case TEstadoPeso::Invalido:
        return "Invalido";
    }
    return "?";
}

QString descreve(const TRespostaBalanca& r)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(nomeEstado(r.estado))).arg(r.peso, 0, 'g', 17);
}

bool digito(char c) { return c >= '0' && c <= '9'; }
bool letra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool branco(char c) { return c == ' ' || c == '\t'; }

// Where the answer ends (one past its last byte), when it is complete.
std::optional<qsizetype> fimDoQuadro(const QByteArray& in)
{
    const qsizetype stx = in.indexOf(STX);
    if (stx < 0) {
        return std::nullopt;
    }
    const qsizetype etx = in.indexOf(ETX, stx + 1);
    if (etx < 0) {
        return std::nullopt;
    }
    return etx + 1;
}

void confereQuadro(const char* alvo, int modelo, const QByteArray& in, const TRespostaBalanca& r)
{
    const auto fim = fimDoQuadro(in);
    if (r.estado == TEstadoPeso::Incompleto) {
        FUZZ_CHECK(alvo, !fim, QStringLiteral("complete frame left waiting"), in);
        return;
    }
    if (r.estado != TEstadoPeso::Valido) {
        FUZZ_CHECK(alvo, r.peso == 0.0, QStringLiteral("refusal with a weight: %1").arg(descreve(r)), in);
        return;
    }
    FUZZ_CHECK(alvo, fim.has_value(), QStringLiteral("weight without a complete STX..ETX frame: %1").arg(descreve(r)),
               in);
    const qsizetype stx = in.indexOf(STX);
    const QByteArray corpo = in.mid(stx + 1, *fim - stx - 2);
    bool soDigitos = true;
    for (const char c : corpo) {
        soDigitos = soDigitos && digito(c);
    }
    const bool tamanhoOk = modelo == pdv::balToledo ? (corpo.size() == 5 || corpo.size() == 6)
                                                     : (corpo.size() == 5 || corpo.size() == 17);
    FUZZ_CHECK(alvo, soDigitos && tamanhoOk,
               QStringLiteral("weight from a frame that is not the documented digits: %1").arg(descreve(r)), in);
    // Filizola's price-computing frame: weight, price per kg, total.
    const QByteArray gramas = modelo == pdv::balFilizola ? corpo.left(5) : corpo;
    const double esperado = double(gramas.toLongLong()) / 1000.0;
    FUZZ_CHECK(alvo, r.peso == esperado,
               QStringLiteral("weight %1, the frame says %2").arg(r.peso, 0, 'g', 17).arg(esperado, 0, 'g', 17), in);
}

bool imprimivel(char c) { return c >= 0x20 && c < 0x7F; }

// The generic answer's line: the first one ended by CR, LF or ETX that has a
// printable character other than a blank (lines of blanks or of noise alone
// come before it).
struct LinhaGenerica {
    QByteArray bruta;  // as received, STX and noise included
    QByteArray texto;  // after the leading noise
    bool ruidoAntes = false;
    bool abertaPorSTX = false;
    qsizetype fim = 0; // one past its terminator
};

std::optional<LinhaGenerica> primeiraLinha(const QByteArray& in)
{
    QByteArray linha;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\r' || c == '\n' || c == ETX) {
            const bool temTexto = std::any_of(linha.begin(), linha.end(), [](char b) { return imprimivel(b) && b != ' '; });
            if (temTexto) {
                LinhaGenerica l;
                l.bruta = linha;
                qsizetype inicio = 0;
                while (inicio < linha.size() && !imprimivel(linha[inicio])) {
                    ++inicio;
                }
                l.ruidoAntes = inicio > 0;
                l.abertaPorSTX = inicio > 0 && linha[inicio - 1] == STX;
                l.texto = linha.mid(inicio);
                l.fim = i + 1;
                return l;
            }
            linha.clear();
        } else {
            linha += c;
        }
    }
    return std::nullopt;
}

// Whether `peso` is the value of a whole number written in the line (not
// glued to a letter, digit, "." or "," before it, nor cut short by a digit,
// "." or "," after it), not negated by a "-" before it, and followed by
// nothing but blanks and an optional "kg".
bool pesoEscritoNaLinha(const QByteArray& t, double peso)
{
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (!digito(t[i])) {
            continue;
        }
        if (i > 0) {
            const char antes = t[i - 1];
            if (digito(antes) || letra(antes) || antes == '.' || antes == ',') {
                continue;
            }
        }
        qsizetype j = i;
        while (j < t.size() && digito(t[j])) {
            ++j;
        }
        QByteArray numero = t.mid(i, j - i);
        if (j + 1 < t.size() && (t[j] == '.' || t[j] == ',') && digito(t[j + 1])) {
            qsizetype k = j + 1;
            while (k < t.size() && digito(t[k])) {
                ++k;
            }
            numero += '.' + t.mid(j + 1, k - j - 1);
            j = k;
        }
        qsizetype u = j;
        while (u < t.size() && branco(t[u])) {
            ++u;
        }
        if (t.mid(u, 2).toLower() == "kg") {
            u += 2;
        }
        while (u < t.size() && branco(t[u])) {
            ++u;
        }
        if (u != t.size()) {
            continue;
        }
        qsizetype s = i - 1;
        while (s >= 0 && branco(t[s])) {
            --s;
        }
        const bool negativo = s >= 0 && t[s] == '-';
        const double valor = std::strtod(numero.constData(), nullptr);
        if (valor == peso && !(negativo && valor != 0.0)) {
            return true;
        }
    }
    return false;
}

void confereGenerica(const char* alvo, const QByteArray& in, const TRespostaBalanca& r)
{
    const auto linha = primeiraLinha(in);
    if (r.estado == TEstadoPeso::Incompleto) {
        FUZZ_CHECK(alvo, !linha, QStringLiteral("complete line left waiting"), in);
        return;
    }
    if (r.estado != TEstadoPeso::Valido) {
        FUZZ_CHECK(alvo, r.peso == 0.0, QStringLiteral("refusal with a weight: %1").arg(descreve(r)), in);
        return;
    }
    FUZZ_CHECK(alvo, linha.has_value(), QStringLiteral("weight without a complete line: %1").arg(descreve(r)), in);
    for (const char c : linha->texto) {
        FUZZ_CHECK(alvo, imprimivel(c),
                   QStringLiteral("weight %1 read from a line holding byte 0x%2")
                       .arg(r.peso, 0, 'g', 17)
                       .arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')),
                   in);
    }
    // Noise may open the line only where it cannot have taken the place of
    // a digit: before an opening STX or a letter.
    FUZZ_CHECK(alvo, !linha->ruidoAntes || linha->abertaPorSTX || letra(linha->texto.front()),
               QStringLiteral("weight %1 read after noise that may have been part of the number").arg(r.peso, 0, 'g', 17),
               in);
    FUZZ_CHECK(alvo, pesoEscritoNaLinha(linha->texto, r.peso),
               QStringLiteral("weight %1 is not a whole number written on the line \"%2\"")
                   .arg(r.peso, 0, 'g', 17)
                   .arg(QString::fromLatin1(fuzz::escaped(linha->texto))),
               in);
}

// The reader stops at the first answer it can decide. The bytes up to the
// answer's end must decide it as the whole input does (what follows belongs
// to no answer), and the bytes before that end must not decide it: the
// reader would stop there and never see the rest of the number.
void confereFim(const char* alvo, int modelo, const QByteArray& in, const TRespostaBalanca& r, qsizetype fim)
{
    if (r.estado != TEstadoPeso::Incompleto) {
        const TRespostaBalanca ate = pdv::InterpretaRespostaBalanca(modelo, in.left(fim));
        FUZZ_CHECK(alvo, ate.estado == r.estado && ate.peso == r.peso,
                   QStringLiteral("the answer alone reads %1, with what follows %2").arg(descreve(ate), descreve(r)),
                   in);
    }
    const QByteArray antes = in.left(fim - 1);
    const TRespostaBalanca cedo = pdv::InterpretaRespostaBalanca(modelo, antes);
    const bool esperando = cedo.estado == TEstadoPeso::Incompleto
                           || (cedo.estado == TEstadoPeso::Invalido && antes.size() > kMaxResposta);
    FUZZ_CHECK(alvo, esperando, QStringLiteral("decided %1 before the answer ended").arg(descreve(cedo)), in);
}

void confere(const char* alvo, int modelo, const QByteArray& in)
{
    const TRespostaBalanca r = pdv::InterpretaRespostaBalanca(modelo, in);
    FUZZ_CHECK(alvo, std::isfinite(r.peso) && r.peso >= 0.0,
               QStringLiteral("weight out of range: %1").arg(descreve(r)), in);
    if (modelo == pdv::balGenerica) {
        confereGenerica(alvo, in, r);
        if (const auto l = primeiraLinha(in)) {
            confereFim(alvo, modelo, in, r, l->fim);
        }
    } else {
        confereQuadro(alvo, modelo, in, r);
        if (const auto fim = fimDoQuadro(in)) {
            confereFim(alvo, modelo, in, r, *fim);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    fuzz::semExcecaoInesperada("balanca", in, [&] {
        confere("balanca/Filizola", pdv::balFilizola, in);
        confere("balanca/Toledo", pdv::balToledo, in);
        confere("balanca/generica", pdv::balGenerica, in);
    });
    return 0;
}
