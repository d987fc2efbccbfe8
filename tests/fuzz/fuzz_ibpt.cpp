// The IBPT tax-burden CSV (registration/TabelaIBPT.h), read the way the
// import reads it: the header, then every entry until the end.
//
// Properties:
// - the only thing that escapes the reader is ErroTabelaIBPT, naming a line
//   of the file when an entry is refused;
// - every entry it accepts can match a product: a code of digits with the
//   length of its type (8 for NCM, 9 for NBS, 4 for the service list), a
//   type 0, 1 or 2, an exception of digits or empty, four finite rates from
//   0 to 100, and a validity, key and version;
// - entries come in file order, each from a line after the header;
// - an accepted file saved again the ways a spreadsheet saves it reads the
//   same entries: CR LF line ends turned into LF or CR alone, Windows-1252
//   text turned into UTF-8 with or without its mark.

#include "FuzzCheck.h"

#include "registration/TabelaIBPT.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* kAlvo = "ibpt";

bool soDigitos(const QString& s)
{
    if (s.isEmpty()) {
        return false;
    }
    for (const QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// Lines of the file, whatever line end it uses: an upper bound for a line
// number.
int linhasNoArquivo(const QByteArray& in)
{
    return int(in.count('\n') + in.count('\r')) + 1;
}

void confereEntrada(const pdv::TEntradaIBPT& e, int anterior, const QByteArray& arquivo, const QByteArray& in)
{
    const QString onde = QStringLiteral("entry of line %1 (code \"%2\", type %3): ").arg(e.linha).arg(e.codigo).arg(e.tipo);
    FUZZ_CHECK(kAlvo, e.linha > anterior && e.linha <= linhasNoArquivo(arquivo),
               onde + QStringLiteral("line number out of order (previous %1)").arg(anterior), in);
    FUZZ_CHECK(kAlvo, e.tipo >= 0 && e.tipo <= 2, onde + QStringLiteral("type other than 0, 1 or 2"), in);
    static constexpr int kTamanho[3] = {8, 9, 4};
    FUZZ_CHECK(kAlvo, soDigitos(e.codigo) && e.codigo.size() == kTamanho[e.tipo],
               onde + QStringLiteral("code is not %1 digits").arg(kTamanho[e.tipo]), in);
    FUZZ_CHECK(kAlvo, e.excecao.isEmpty() || soDigitos(e.excecao),
               onde + QStringLiteral("exception \"%1\" is not digits").arg(e.excecao), in);
    const double aliquotas[4] = {e.nacionalFederal.toDouble(), e.importadosFederal.toDouble(), e.estadual.toDouble(),
                                 e.municipal.toDouble()};
    for (const double a : aliquotas) {
        FUZZ_CHECK(kAlvo, std::isfinite(a) && a >= 0.0 && a <= 100.0,
                   onde + QStringLiteral("rate %1 is not a number from 0 to 100").arg(a, 0, 'g', 17), in);
    }
    FUZZ_CHECK(kAlvo, !e.vigenciaInicio.isEmpty() && !e.vigenciaFim.isEmpty(), onde + QStringLiteral("empty validity"),
               in);
    FUZZ_CHECK(kAlvo, !e.chave.isEmpty(), onde + QStringLiteral("empty key"), in);
    FUZZ_CHECK(kAlvo, !e.versao.isEmpty(), onde + QStringLiteral("empty version"), in);
}

struct Leitura {
    bool aceito = false;
    bool utf8 = false;
    std::vector<pdv::TEntradaIBPT> entradas;
};

// Reads `arquivo` to the end checking every entry; `in` is the fuzz input
// it came from, for the report.
Leitura le(const QByteArray& arquivo, const QByteArray& in)
{
    Leitura r;
    int anterior = 1; // the header's line
    try {
        pdv::TLeitorTabelaIBPT leitor = pdv::TLeitorTabelaIBPT::doConteudo(arquivo);
        r.utf8 = leitor.utf8();
        pdv::TEntradaIBPT e;
        while (leitor.proxima(e)) {
            confereEntrada(e, anterior, arquivo, in);
            anterior = e.linha;
            r.entradas.push_back(e);
        }
        r.aceito = true;
    } catch (const pdv::ErroTabelaIBPT& erro) {
        // A refusal after an entry names the line it stopped at.
        FUZZ_CHECK(kAlvo, erro.linha() >= 0 && erro.linha() <= linhasNoArquivo(arquivo),
                   QStringLiteral("refusal names line %1 of a file of at most %2 lines: %3")
                       .arg(erro.linha())
                       .arg(linhasNoArquivo(arquivo))
                       .arg(erro.mensagem()),
                   in);
        FUZZ_CHECK(kAlvo, anterior == 1 || erro.linha() > anterior,
                   QStringLiteral("refusal after the entry of line %1 names line %2: %3")
                       .arg(anterior)
                       .arg(erro.linha())
                       .arg(erro.mensagem()),
                   in);
    }
    return r;
}

bool iguais(const pdv::TEntradaIBPT& a, const pdv::TEntradaIBPT& b)
{
    return a.linha == b.linha && a.codigo == b.codigo && a.excecao == b.excecao && a.tipo == b.tipo
           && a.descricao == b.descricao && a.nacionalFederal == b.nacionalFederal
           && a.importadosFederal == b.importadosFederal && a.estadual == b.estadual && a.municipal == b.municipal
           && a.vigenciaInicio == b.vigenciaInicio && a.vigenciaFim == b.vigenciaFim && a.chave == b.chave
           && a.versao == b.versao && a.fonte == b.fonte;
}

// The same file saved another way must read the same entries.
void confereMesmasEntradas(const Leitura& original, const QByteArray& outro, const QString& como,
                           const QByteArray& in)
{
    const Leitura r = le(outro, in);
    FUZZ_CHECK(kAlvo, r.aceito, QStringLiteral("accepted file refused once %1").arg(como), in);
    FUZZ_CHECK(kAlvo, r.entradas.size() == original.entradas.size(),
               QStringLiteral("%1 entries, %2 once %3").arg(original.entradas.size()).arg(r.entradas.size()).arg(como),
               in);
    for (size_t i = 0; i < r.entradas.size(); ++i) {
        const pdv::TEntradaIBPT& a = original.entradas[i];
        const pdv::TEntradaIBPT& b = r.entradas[i];
        FUZZ_CHECK(kAlvo, iguais(a, b),
                   QStringLiteral("entry of line %1 (code \"%2\", description \"%3\") reads as line %4 (code \"%5\", "
                                  "description \"%6\") once %7")
                       .arg(a.linha)
                       .arg(a.codigo, a.descricao)
                       .arg(b.linha)
                       .arg(b.codigo, b.descricao, como),
                   in);
    }
}

bool indefinidoEm1252(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    fuzz::semExcecaoInesperada(kAlvo, in, [&] {
        const Leitura original = le(in, in);
        if (!original.aceito) {
            return;
        }
        // Line ends: a file of CR LF reads the same with LF or CR alone.
        const qsizetype crlf = in.count("\r\n");
        if (crlf > 0 && in.count('\r') == crlf && in.count('\n') == crlf) {
            QByteArray lf = in;
            confereMesmasEntradas(original, lf.replace("\r\n", "\n"), QStringLiteral("saved with LF line ends"), in);
            QByteArray cr = in;
            confereMesmasEntradas(original, cr.replace("\r\n", "\r"), QStringLiteral("saved with CR line ends"), in);
        }
        // Encoding: a Windows-1252 file saved again as UTF-8, with or
        // without the mark, reads the same entries.
        // (A mark on an ASCII file is no Windows-1252 text: it is left out.)
        const QByteArray texto = in.startsWith("\xEF\xBB\xBF") ? in.mid(3) : in;
        const bool temAcentos = std::any_of(texto.begin(), texto.end(), [](char c) { return (c & 0x80) != 0; });
        if (!original.utf8 && temAcentos && std::none_of(texto.begin(), texto.end(), indefinidoEm1252)) {
            const QByteArray utf8 = pdv::decodificaWindows1252(texto).toUtf8();
            confereMesmasEntradas(original, utf8, QStringLiteral("saved as UTF-8"), in);
            confereMesmasEntradas(original, "\xEF\xBB\xBF" + utf8, QStringLiteral("saved as UTF-8 with its mark"), in);
        }
    });
    return 0;
}
