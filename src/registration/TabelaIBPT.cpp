/*
 * Reads an IBPTax rate table, a text of thirteen ";"-separated columns under a header line, and
 * loads it into the ncm table. TLeitorTabelaIBPT keeps the whole file in memory: doConteudo trims
 * its end, decideCodificacao scans every line to choose UTF-8 or Windows-1252 for the whole file,
 * the header is matched, and then each proxima call turns the next non-blank line into a checked
 * TEntradaIBPT. Position and line number advance together in proximaLinha, so the line numbers in
 * ErroTabelaIBPT count the header and blank lines too. ImportaTabelaIBPT opens the file first,
 * inserts each entry inside one transaction, and commits only after the last line has been read
 * without error.
 */
#include "registration/TabelaIBPT.h"

#include <QFile>

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace pdv {

namespace {

// The header and every data line must have exactly this many fields.
constexpr int kColunas = 13;

// Header names in file order; the index of a name is the column number proxima uses for that
// field.
constexpr std::array<const char*, kColunas> kCabecalho{
    "codigo",   "ex",          "tipo",        "descricao", "nacionalfederal", "importadosfederal", "estadual",
    "municipal", "vigenciainicio", "vigenciafim", "chave",     "versao",          "fonte",
};

// Ctrl-Z, stripped from the end of the file by doConteudo.
constexpr char kCtrlZ = 0x1A;

QString nomeColuna(int i) { return QString::fromLatin1(kCabecalho[size_t(i)]); }

// The header as text for the error message, with the names joined by ";".
QString cabecalhoEsperado()
{
    QString s;
    for (int i = 0; i < kColunas; ++i) {
        s += (i ? QStringLiteral(";") : QString()) + nomeColuna(i);
    }
    return s;
}

// Characters of 0x80..0x9F in Windows-1252; 0 where the code page has none.
constexpr std::array<char16_t, 32> kFaixa80{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// True only for the bytes of 0x80..0x9F that the table marks with 0.
bool indefinidoEm1252(uchar b) { return b >= 0x80 && b <= 0x9F && kFaixa80[b - 0x80] == 0; }

// The length of the well-formed UTF-8 sequence that starts at s[i] (a byte
// of 0x80 or above), or 0 when there is none: no overlong forms, no
// surrogates, nothing above U+10FFFF.
int sequenciaUtf8(const char* s, qsizetype n, qsizetype i)
{
    const uchar b = uchar(s[i]);
    int seguintes = 0;
    uchar min = 0x80;
    uchar max = 0xBF;
    // Lead bytes C0, C1 and F5 and above are never accepted, nor is a continuation byte in lead
    // position. For example, E0 must be followed by A0..BF, so an overlong three-byte form is
    // refused.
    if (b >= 0xC2 && b <= 0xDF) {
        seguintes = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        seguintes = 2;
        if (b == 0xE0) {
            min = 0xA0;
        } else if (b == 0xED) {
            max = 0x9F;
        }
    } else if (b >= 0xF0 && b <= 0xF4) {
        seguintes = 3;
        if (b == 0xF0) {
            min = 0x90;
        } else if (b == 0xF4) {
            max = 0x8F;
        }
    } else {
        return 0;
    }
    // A sequence cut off by the end of the line counts as no sequence.
    if (i + seguintes >= n) {
        return 0;
    }
    for (int k = 1; k <= seguintes; ++k) {
        const uchar c = uchar(s[i + k]);
        // Only the first continuation byte uses the narrowed range; the later ones must be 80..BF.
        if (c < (k == 1 ? min : 0x80) || c > (k == 1 ? max : 0xBF)) {
            return 0;
        }
    }
    return seguintes + 1;
}

// What the bytes above 127 of one line say about its encoding.
enum class TextoLinha { Ascii, Utf8, OutraCodificacao };

TextoLinha classificaLinha(QByteArrayView linha)
{
    const char* s = linha.data();
    const qsizetype n = linha.size();
    bool multibyte = false;
    // One invalid sequence is enough to call the whole line not UTF-8; a line with only bytes
    // below 0x80 is Ascii.
    for (qsizetype i = 0; i < n;) {
        if (uchar(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const int k = sequenciaUtf8(s, n, i);
        if (k == 0) {
            return TextoLinha::OutraCodificacao;
        }
        multibyte = true;
        i += k;
    }
    return multibyte ? TextoLinha::Utf8 : TextoLinha::Ascii;
}

// The end of the line that starts at `pos` (CR LF, LF or CR alone) and where
// the next one starts.
void fimDaLinha(const QByteArray& d, qsizetype pos, qsizetype& fim, qsizetype& proxima)
{
    const char* s = d.constData();
    const qsizetype n = d.size();
    fim = pos;
    // Example: in "ab\r\ncd" from pos 0, fim is 2 and proxima is 4; a lone CR or LF moves proxima
    // past it by one.
    while (fim < n && s[fim] != '\n' && s[fim] != '\r') {
        ++fim;
    }
    proxima = fim;
    if (proxima < n) {
        proxima += (s[proxima] == '\r' && proxima + 1 < n && s[proxima + 1] == '\n') ? 2 : 1;
    }
}

bool emBranco(QByteArrayView v)
{
    for (const char c : v) {
        if (c != ' ' && c != '\t') {
            return false;
        }
    }
    return true;
}

// Only spaces and tabs are trimmed; every other byte stays.
QByteArrayView apara(QByteArrayView v)
{
    qsizetype a = 0;
    qsizetype b = v.size();
    while (a < b && (v[a] == ' ' || v[a] == '\t')) {
        ++a;
    }
    while (b > a && (v[b - 1] == ' ' || v[b - 1] == '\t')) {
        --b;
    }
    return v.sliced(a, b - a);
}

// One field of a line: the raw bytes between the separators, or, for a
// quoted field, its text without the quotes and with "" made one quote.
struct Campo {
    QByteArrayView bruto;
    QByteArray semAspas; // only for a quoted field with "" inside
    bool aspas = false;
    // The unquoted copy is used only when one was made; otherwise the raw slice is used, which for
    // a quoted field already lacks the quotes.
    QByteArrayView texto() const { return aspas && !semAspas.isNull() ? QByteArrayView(semAspas) : bruto; }
};

// Splits a line at ";" honouring double quotes. Empty `erro` on success.
// Fields beyond the thirteenth are kept so the count can be told.
void divideCampos(QByteArrayView s, std::vector<Campo>& campos, QString& erro)
{
    campos.clear();
    qsizetype i = 0;
    const qsizetype n = s.size();
    for (;;) {
        Campo campo;
        qsizetype j = i;
        // Blanks before an opening quote are skipped; for an unquoted field they stay in its bytes
        // and are trimmed later by apara.
        while (j < n && (s[j] == ' ' || s[j] == '\t')) {
            ++j;
        }
        if (j < n && s[j] == '"') {
            campo.aspas = true;
            qsizetype k = j + 1;
            const qsizetype inicio = k;
            bool fechou = false;
            bool duplas = false;
            while (k < n) {
                if (s[k] == '"') {
                    // A doubled quote inside quotes is text and does not close the field.
                    if (k + 1 < n && s[k + 1] == '"') {
                        duplas = true;
                        k += 2;
                        continue;
                    }
                    fechou = true;
                    break;
                }
                ++k;
            }
            if (!fechou) {
                // Field numbers in messages count from 1.
                erro = QStringLiteral("aspas abertas no campo %1 não foram fechadas").arg(campos.size() + 1);
                return;
            }
            campo.bruto = s.sliced(inicio, k - inicio);
            if (duplas) {
                // Example: "a""b" gives the raw bytes a""b and the text a"b.
                campo.semAspas = campo.bruto.toByteArray().replace("\"\"", "\"");
            }
            ++k; // the closing quote
            while (k < n && (s[k] == ' ' || s[k] == '\t')) {
                ++k;
            }
            // Only blanks may follow the closing quote before the next ";" or the end of the line.
            if (k < n && s[k] != ';') {
                erro = QStringLiteral("texto depois das aspas de fechamento no campo %1").arg(campos.size() + 1);
                return;
            }
            i = k;
        } else {
            qsizetype k = i;
            while (k < n && s[k] != ';') {
                ++k;
            }
            campo.bruto = s.sliced(i, k - i);
            i = k;
        }
        campos.push_back(std::move(campo));
        // A line ending in ";" still gets one more, empty field, and an empty line gives a single
        // empty field.
        if (i >= n) {
            break;
        }
        ++i; // the ";"
    }
    // A spreadsheet that saves the table may end every line with ";": empty
    // fields after the last column carry nothing.
    while (qsizetype(campos.size()) > kColunas && !campos.back().aspas && emBranco(campos.back().bruto)) {
        campos.pop_back();
    }
}

bool soDigitos(QByteArrayView v)
{
    // Empty text is not digits, so empty codes and ex values with other bytes are refused by the
    // callers.
    if (v.isEmpty()) {
        return false;
    }
    for (const char c : v) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// A rate: digits with an optional decimal point or comma and more digits.
// nullopt when the text is not such a number.
std::optional<double> leAliquota(QByteArrayView v)
{
    char buf[64];
    // A 64-byte buffer holds the rate for from_chars; longer text is never copied into it.
    if (v.isEmpty() || v.size() >= qsizetype(sizeof buf)) {
        // Longer than any rate can be written; still a number only if all
        // digits, and then far above 100.
        if (soDigitos(v)) {
            // HUGE_VAL fails the range check in proxima, so a very long string of digits is
            // reported as out of 0 to 100 rather than as non-numeric.
            return HUGE_VAL;
        }
        return std::nullopt;
    }
    bool separador = false;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c >= '0' && c <= '9') {
            buf[i] = c;
        } else if ((c == '.' || c == ',') && !separador && i > 0 && i + 1 < v.size()) {
            separador = true;
            buf[i] = '.';
        } else {
            return std::nullopt;
        }
    }
    double x = 0;
    const auto r = std::from_chars(buf, buf + v.size(), x);
    // An out-of-range result is also reported as a huge value, for the range check to refuse.
    if (r.ec == std::errc::result_out_of_range) {
        return HUGE_VAL;
    }
    if (r.ec != std::errc() || r.ptr != buf + v.size()) {
        return std::nullopt;
    }
    return x;
}

// The code's length for each type of entry.
int digitosDoTipo(int tipo)
{
    // Only types 0..2 reach here, because proxima checks the type before the code.
    switch (tipo) {
    case 0:
        return 8; // NCM
    case 1:
        return 9; // NBS
    case 2:
        return 4; // item of the service list (LC 116)
    default:
        return 0;
    }
}

const char* nomeDoTipo(int tipo)
{
    switch (tipo) {
    case 0:
        return "NCM (tipo 0)";
    case 1:
        return "NBS (tipo 1)";
    default:
        return "item da lista de serviços (tipo 2)";
    }
}

} // namespace

ErroTabelaIBPT::ErroTabelaIBPT(int linha, const QString& motivo)
    : Recusa(linha > 0 ? QStringLiteral("Linha %1 da tabela IBPTax: %2").arg(linha).arg(motivo) : motivo,
             TipoMensagem::Erro)
    , m_linha(linha)
    , m_motivo(motivo)
{
}

QString decodificaWindows1252(QByteArrayView bytes)
{
    // The output has one UTF-16 unit per byte, so it is sized up front and filled in place.
    QString s(bytes.size(), Qt::Uninitialized);
    QChar* out = s.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        if (b >= 0x80 && b <= 0x9F) {
            const char16_t c = kFaixa80[b - 0x80];
            // Bytes that the table marks with 0 become U+FFFD.
            out[i] = c ? QChar(c) : QChar(QChar::ReplacementCharacter);
        } else {
            out[i] = QChar(b); // the rest of the code page is Latin-1
        }
    }
    return s;
}

TLeitorTabelaIBPT::TLeitorTabelaIBPT(QByteArray conteudo) : m_dados(std::move(conteudo)) {}

TLeitorTabelaIBPT TLeitorTabelaIBPT::abre(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        throw ErroTabelaIBPT(0, QStringLiteral("Não foi possível abrir a tabela IBPTax %1: %2").arg(arquivo, f.errorString()));
    }
    return doConteudo(f.readAll());
}

void TLeitorTabelaIBPT::decideCodificacao()
{
    const QByteArray& d = m_dados;
    if (d.startsWith("\xFF\xFE") || d.startsWith("\xFE\xFF")) {
        throw ErroTabelaIBPT(1, QStringLiteral("o arquivo está em UTF-16; salve a tabela IBPTax em UTF-8 ou Windows-1252"));
    }
    // The UTF-8 mark is skipped by starting after its 3 bytes, and it requires every line to be
    // valid UTF-8.
    const bool bom = d.startsWith("\xEF\xBB\xBF");
    if (bom) {
        m_pos = 3;
    }

    // Every line is looked at before any is read: one accented word early
    // in the file must not decide how the rest is read.
    int linhaUtf8 = 0;
    int linhaOutra = 0;
    qsizetype pos = m_pos;
    for (int linha = 1; pos < d.size(); ++linha) {
        qsizetype fim = 0;
        qsizetype proxima = 0;
        fimDaLinha(d, pos, fim, proxima);
        const QByteArrayView v(d.constData() + pos, fim - pos);
        // A NUL byte anywhere in a line refuses the file.
        if (v.contains('\0')) {
            throw ErroTabelaIBPT(linha, QStringLiteral("byte nulo no texto: o arquivo não é texto de uma tabela IBPTax "
                                                       "(está em UTF-16?)"));
        }
        switch (classificaLinha(v)) {
        case TextoLinha::Ascii:
            break;
        case TextoLinha::Utf8:
            if (linhaUtf8 == 0) {
                linhaUtf8 = linha;
            }
            break;
        case TextoLinha::OutraCodificacao:
            if (bom) {
                throw ErroTabelaIBPT(linha, QStringLiteral("o arquivo começa com a marca de UTF-8, mas esta linha não é "
                                                           "UTF-8 válido"));
            }
            if (linhaOutra == 0) {
                linhaOutra = linha;
            }
            break;
        }
        if (linhaUtf8 && linhaOutra) {
            throw ErroTabelaIBPT(qMax(linhaUtf8, linhaOutra),
                                 QStringLiteral("o arquivo mistura texto em UTF-8 (linha %1) com texto que não é UTF-8 "
                                                "(linha %2); salve a tabela inteira em uma só codificação")
                                     .arg(linhaUtf8)
                                     .arg(linhaOutra));
        }
        pos = proxima;
    }
    // A file whose lines are all ASCII is read as Windows-1252, which gives the same text for
    // ASCII.
    m_utf8 = linhaUtf8 > 0;
}

TLeitorTabelaIBPT TLeitorTabelaIBPT::doConteudo(QByteArray conteudo)
{
    // A Ctrl-Z some editors leave at the end of a text file is not a line.
    qsizetype fim = conteudo.size();
    // Trailing CR and LF are removed too, so a final line break leaves no empty last line; blank
    // lines in the middle are skipped later by proxima.
    while (fim > 0 && (conteudo[fim - 1] == kCtrlZ || conteudo[fim - 1] == '\r' || conteudo[fim - 1] == '\n')) {
        --fim;
    }
    conteudo.truncate(fim);

    TLeitorTabelaIBPT leitor(std::move(conteudo));
    leitor.decideCodificacao();

    QByteArrayView linha;
    // The header must be the first line and must not be blank.
    if (!leitor.proximaLinha(linha) || emBranco(linha)) {
        throw ErroTabelaIBPT(1, QStringLiteral("arquivo vazio ou sem o cabeçalho da tabela IBPTax"));
    }
    QString erro;
    std::vector<Campo> campos;
    divideCampos(linha, campos, erro);
    bool igual = erro.isEmpty() && campos.size() == size_t(kColunas);
    for (int i = 0; igual && i < kColunas; ++i) {
        igual = QByteArrayView(kCabecalho[size_t(i)]).compare(apara(campos[size_t(i)].texto()), Qt::CaseInsensitive) == 0;
    }
    if (!igual) {
        throw ErroTabelaIBPT(1, QStringLiteral("o cabeçalho não é o da tabela IBPTax (esperado \"%1\")").arg(cabecalhoEsperado()));
    }
    return leitor;
}

bool TLeitorTabelaIBPT::proximaLinha(QByteArrayView& linha)
{
    // Reaching the end of the data stops reading; m_pos and m_linha always advance together.
    if (m_pos >= m_dados.size()) {
        return false;
    }
    qsizetype fim = 0;
    qsizetype proxima = 0;
    fimDaLinha(m_dados, m_pos, fim, proxima);
    linha = QByteArrayView(m_dados.constData() + m_pos, fim - m_pos);
    m_pos = proxima;
    ++m_linha;
    return true;
}

QString TLeitorTabelaIBPT::texto(QByteArrayView bytes) const
{
    // The same choice, made once by decideCodificacao, applies to every line.
    return m_utf8 ? QString::fromUtf8(bytes) : decodificaWindows1252(bytes);
}

bool TLeitorTabelaIBPT::proxima(TEntradaIBPT& e)
{
    QByteArrayView bruta;
    // Blank lines are skipped but still counted in m_linha, so reported line numbers match the
    // file.
    do {
        if (!proximaLinha(bruta)) {
            return false;
        }
    } while (emBranco(bruta));

    const int linha = m_linha;
    if (!m_utf8) {
        // In a Windows-1252 file, a byte the code page does not define refuses the line instead of
        // becoming a replacement character.
        for (const char c : bruta) {
            if (indefinidoEm1252(uchar(c))) {
                throw ErroTabelaIBPT(linha, QStringLiteral("o byte 0x%1 não existe em Windows-1252")
                                                .arg(QString::number(uint(uchar(c)), 16).toUpper()));
            }
        }
    }
    QString erro;
    std::vector<Campo> c;
    c.reserve(kColunas + 1);
    divideCampos(bruta, c, erro);
    if (!erro.isEmpty()) {
        throw ErroTabelaIBPT(linha, erro);
    }
    // Fewer or more than thirteen fields, counted after trailing blank ones are dropped, refuse
    // the line, and the message gives both counts.
    if (c.size() != size_t(kColunas)) {
        throw ErroTabelaIBPT(linha, QStringLiteral("esperadas %1 colunas separadas por \";\", encontradas %2")
                                        .arg(kColunas)
                                        .arg(c.size()));
    }
    // campo gives the trimmed raw bytes for checks; original gives decoded text for messages and
    // for stored text.
    auto campo = [&](int i) { return apara(c[size_t(i)].texto()); };
    auto original = [&](int i) { return texto(c[size_t(i)].texto()); };

    TEntradaIBPT r;
    r.linha = linha;

    // 1. Type first: it says how long the code must be.
    const QByteArrayView tipo = campo(2);
    // The type must be a single digit 0, 1 or 2 after trimming.
    if (tipo.size() != 1 || tipo[0] < '0' || tipo[0] > '2') {
        throw ErroTabelaIBPT(linha, QStringLiteral("tipo deve ser 0 (NCM), 1 (NBS) ou 2 (lista de serviços): \"%1\"")
                                        .arg(original(2)));
    }
    r.tipo = tipo[0] - '0';

    // 2. The code, with its leading zeros: a spreadsheet that turned
    //    "01012100" into 1012100 made a code no product carries.
    const QByteArrayView codigo = campo(0);
    const int digitos = digitosDoTipo(r.tipo);
    if (!soDigitos(codigo)) {
        throw ErroTabelaIBPT(linha, QStringLiteral("código inválido: \"%1\" (só dígitos)").arg(original(0)));
    }
    // Example: type 0 needs 8 digits, so "1012100" (7 digits) is refused, while "01012100" passes
    // and is stored as it is.
    if (codigo.size() != digitos) {
        throw ErroTabelaIBPT(linha, QStringLiteral("código \"%1\" tem %2 dígitos; o código de %3 tem %4 (zeros à "
                                                   "esquerda perdidos ao salvar a tabela numa planilha?)")
                                        .arg(original(0))
                                        .arg(codigo.size())
                                        .arg(QString::fromUtf8(nomeDoTipo(r.tipo)))
                                        .arg(digitos));
    }
    r.codigo = QString::fromLatin1(codigo);

    const QByteArrayView ex = campo(1);
    // ex may be empty or up to 9 digits, which always fits in an int when the import converts it.
    if (!ex.isEmpty() && (!soDigitos(ex) || ex.size() > 9)) {
        throw ErroTabelaIBPT(linha, QStringLiteral("ex não é um número inteiro: \"%1\"").arg(original(1)));
    }
    r.excecao = QString::fromLatin1(ex);

    r.descricao = original(3);

    // 3. Rates: percentages, with a decimal point or comma.
    Percentual* const aliquotas[] = {&r.nacionalFederal, &r.importadosFederal, &r.estadual, &r.municipal};
    for (int i = 0; i < 4; ++i) {
        const int col = 4 + i;
        const std::optional<double> v = leAliquota(campo(col));
        if (!v) {
            throw ErroTabelaIBPT(linha, QStringLiteral("alíquota %1 não é numérica: \"%2\"").arg(nomeColuna(col), original(col)));
        }
        // Only values from 0 to 100 inclusive are kept; the HUGE_VAL from leAliquota fails here.
        if (!std::isfinite(*v) || *v < 0.0 || *v > 100.0) {
            throw ErroTabelaIBPT(linha, QStringLiteral("alíquota %1 fora de 0 a 100: \"%2\"")
                                            .arg(nomeColuna(col), original(col).left(40)));
        }
        *aliquotas[i] = Percentual::fromDouble(*v);
    }

    // 4. Validity, key and version identify the table the rates come from.
    //    Blank is judged on the text as it is stored (a spreadsheet cell
    //    holding only a non-breaking space is empty too).
    for (const int col : {8, 9, 10, 11}) {
        // vigenciainicio, vigenciafim, chave and versao are required; fonte may be empty.
        if (original(col).trimmed().isEmpty()) {
            throw ErroTabelaIBPT(linha, QStringLiteral("%1 vazio").arg(nomeColuna(col)));
        }
    }
    r.vigenciaInicio = original(8).trimmed();
    r.vigenciaFim = original(9).trimmed();
    r.chave = original(10).trimmed();
    r.versao = original(11).trimmed();
    r.fonte = original(12).trimmed();
    // The entry is written to e only after every check has passed, so a refused line leaves e
    // unchanged.
    e = std::move(r);
    return true;
}

int ImportaTabelaIBPT(db::Connection& conn, const QString& arquivo, ModoImportacaoIBPT modo)
{
    // The file is opened, its encoding decided and its header checked before the transaction
    // starts, so those errors never touch the database.
    TLeitorTabelaIBPT leitor = TLeitorTabelaIBPT::abre(arquivo);

    // One transaction: whatever fails, the table keeps the rows it had.
    db::Transaction tx(conn);
    {
        db::Statement tem(tx, QStringLiteral("select first 1 ncm.codigo from ncm"));
        tem.execute();
        const bool temLinhas = tem.fetch();
        // Checks whether ncm has any row; under SomenteTabelaVazia, any row refuses the import.
        if (temLinhas && modo == ModoImportacaoIBPT::SomenteTabelaVazia) {
            throw ErroTabelaIBPT(0, QStringLiteral("A tabela NCM já possui registros; nada foi importado."));
        }
    }
    // Substituir deletes every row inside the same transaction; in any other mode the existing
    // rows stay and the entries are added to them.
    if (modo == ModoImportacaoIBPT::Substituir) {
        db::Statement apaga(tx, QStringLiteral("delete from ncm"));
        apaga.execute();
    }

    // Prepared once; each entry rebinds every parameter and executes the statement.
    db::Statement insere(tx, QStringLiteral("insert into ncm (codigo, excecao, tabela, aliq_nacional, aliq_importacao, "
                                            "aliq_estadual, aliq_municipal, descricao) values (:pCodigo, :pExcecao, "
                                            ":pTabela, :pNacional, :pImportacao, :pEstadual, :pMunicipal, :pDescricao)"));
    int total = 0;
    TEntradaIBPT e;
    while (leitor.proxima(e)) {
        insere.bind(QStringLiteral("pCodigo"), e.codigo);
        // An empty ex is stored as 0.
        insere.bind(QStringLiteral("pExcecao"), e.excecao.isEmpty() ? 0 : e.excecao.toInt());
        insere.bind(QStringLiteral("pTabela"), e.tipo);
        insere.bind(QStringLiteral("pNacional"), e.nacionalFederal.toDouble());
        insere.bind(QStringLiteral("pImportacao"), e.importadosFederal.toDouble());
        insere.bind(QStringLiteral("pEstadual"), e.estadual.toDouble());
        insere.bind(QStringLiteral("pMunicipal"), e.municipal.toDouble());
        // A description longer than kTamanhoDescricaoNCM is cut to that length instead of being
        // refused.
        insere.bind(QStringLiteral("pDescricao"), e.descricao.left(kTamanhoDescricaoNCM));
        try {
            insere.execute();
        } catch (const db::Error& erro) {
            // A database refusal is reported with the entry's file line, its code and its ex.
            throw ErroTabelaIBPT(e.linha, QStringLiteral("o banco de dados recusou o registro (código %1, exceção \"%2\"): %3")
                                              .arg(e.codigo, e.excecao, erro.message()));
        }
        ++total;
    }
    // A table with a valid header but no data lines is refused, and commit is never reached.
    if (total == 0) {
        throw ErroTabelaIBPT(0, QStringLiteral("A tabela IBPTax %1 não contém registros; nada foi importado.").arg(arquivo));
    }
    try {
        tx.commit();
    } catch (const db::Error& erro) {
        throw ErroTabelaIBPT(0, QStringLiteral("Erro ao gravar a tabela NCM: %1").arg(erro.message()));
    }
    return total;
}

} // namespace pdv
