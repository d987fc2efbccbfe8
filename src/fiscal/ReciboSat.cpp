/*
 * Turns receipt text into printer bytes and sends them as one raw job. Text is encoded per code
 * page through fixed tables for bytes 0x80..0xFF and their reverse maps. ESC/POS commands are
 * built as byte strings and left empty for the plain-text model. ImprimirLinhas calls BytesRecibo
 * (initialise, encode each line plus LF, feed, optional cut), then ImprimirBytes, which opens the
 * port when needed and writes the whole job. The m_ativo flag is shared by Ativar, Desativar and
 * ImprimirBytes, so a failed job leaves the driver inactive and the next print reopens it.
 */
#include "fiscal/ReciboSat.h"

#include "common/Impressora.h"

#include <QDebug>

#include <array>
#include <unordered_map>

namespace pdv {

namespace {

using Tabela = std::array<char16_t, 128>; // characters of bytes 0x80..0xFF

constexpr Tabela kCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr Tabela kCp850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

constexpr Tabela kCp852 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7, 0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE,
    0x0179, 0x00C4, 0x0106, 0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A, 0x015B, 0x00D6,
    0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D,
    0x017E, 0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x011A, 0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE, 0x011B, 0x2518, 0x250C,
    0x2588, 0x2584, 0x0162, 0x016E, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4, 0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

constexpr Tabela kCp860 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E3, 0x00E0, 0x00C1, 0x00E7, 0x00EA, 0x00CA, 0x00E8, 0x00CD, 0x00D4,
    0x00EC, 0x00C3, 0x00C2, 0x00C9, 0x00C0, 0x00C8, 0x00F4, 0x00F5, 0x00F2, 0x00DA, 0x00F9, 0x00CC, 0x00D5,
    0x00DC, 0x00A2, 0x00A3, 0x00D9, 0x20A7, 0x00D3, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00D2, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

QByteArray codificaOem(const QString& texto, const Tabela& tabela)
{
    // The reverse of each table, built on first use.
    static std::unordered_map<const Tabela*, std::unordered_map<char16_t, char>> inversas;
    // Reverse maps are keyed by the table's address, so each table gets exactly one map, filled on
    // its first use.
    auto& inversa = inversas[&tabela];
    if (inversa.empty()) {
        for (int i = 0; i < 128; ++i) {
            // If a character appears twice in a table, emplace keeps the first byte, the lowest
            // one.
            inversa.emplace(tabela[size_t(i)], char(0x80 + i));
        }
    }
    QByteArray bytes;
    // One byte per UTF-16 unit is produced, so the text's size is the exact final size.
    bytes.reserve(texto.size());
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            bytes += char(u);
            continue;
        }
        const auto it = inversa.find(u);
        bytes += it == inversa.end() ? '?' : it->second;
    }
    return bytes;
}

// ESC t n of each code page (Epson numbering); -1: no command.
int numeroPaginaEscPos(TPaginaCodigo pagina)
{
    // The result is the n of ESC t n. pcNone and pcUTF8 give -1, so ComandoInicializar sends no
    // code-page command for them.
    switch (pagina) {
    case TPaginaCodigo::pc437:
        return 0;
    case TPaginaCodigo::pc850:
        return 2;
    case TPaginaCodigo::pc860:
        return 3;
    case TPaginaCodigo::pc1252:
        return 16;
    case TPaginaCodigo::pc852:
        return 18;
    case TPaginaCodigo::pcNone:
    case TPaginaCodigo::pcUTF8:
        break;
    }
    return -1;
}

QByteArray bytes(std::initializer_list<int> valores)
{
    // Each value is truncated to a char, so a parameter of up to 255 fits in one byte.
    QByteArray b;
    for (const int v : valores) {
        b += char(v);
    }
    return b;
}

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char LF = 0x0A;

} // namespace

TModeloPosPrinter modeloPosPrinter(int ordinal)
{
    // The range runs up to the last enumerator. For example, a stored 7 falls outside, is logged
    // and becomes plain text.
    if (ordinal < 0 || ordinal > int(TModeloPosPrinter::ppEscDiebold)) {
        qWarning().noquote() << QStringLiteral("Modelo de impressora ESC/POS desconhecido (%1): usado texto puro").arg(ordinal);
        return TModeloPosPrinter::ppTexto;
    }
    return TModeloPosPrinter(ordinal);
}

TPaginaCodigo paginaCodigo(int ordinal)
{
    // pc1252 is the last enumerator, so any ordinal above 6 or below 0 gives pcNone.
    if (ordinal < 0 || ordinal > int(TPaginaCodigo::pc1252)) {
        qWarning().noquote() << QStringLiteral("Página de código desconhecida (%1): usada a padrão").arg(ordinal);
        return TPaginaCodigo::pcNone;
    }
    return TPaginaCodigo(ordinal);
}

// ---------------------------------------------------------------- TPosPrinter

void TPosPrinter::Ativar()
{
    // On failure, the driver is marked inactive before the throw, so Ativo() never reports a port
    // that could not be opened.
    if (!abreImpressoraRaw(Porta)) {
        m_ativo = false;
        throw TErroImpressora(QStringLiteral("Impressora \"%1\" não encontrada.").arg(Porta));
    }
    m_ativo = true;
}

QByteArray TPosPrinter::Codificar(const QString& texto) const
{
    // pcNone and pc1252 both fall through to textoImpressora. The difference between them is only
    // whether ComandoInicializar sends ESC t.
    switch (PaginaDeCodigo) {
    case TPaginaCodigo::pc437:
        return codificaOem(texto, kCp437);
    case TPaginaCodigo::pc850:
        return codificaOem(texto, kCp850);
    case TPaginaCodigo::pc852:
        return codificaOem(texto, kCp852);
    case TPaginaCodigo::pc860:
        return codificaOem(texto, kCp860);
    case TPaginaCodigo::pcUTF8:
        return texto.toUtf8();
    case TPaginaCodigo::pcNone:
    case TPaginaCodigo::pc1252:
        break;
    }
    return textoImpressora(texto);
}

QByteArray TPosPrinter::ComandoInicializar() const
{
    // The plain-text model gets no reset, code page or spacing bytes, only the text itself.
    if (!escapes()) {
        return {};
    }
    // ESC @ comes first because it resets the printer, which would undo any code page or spacing
    // sent before it.
    QByteArray b = bytes({ESC, '@'});
    const int pagina = numeroPaginaEscPos(PaginaDeCodigo);
    if (pagina >= 0) {
        b += bytes({ESC, 't', pagina});
    }
    if (EspacoEntreLinhas > 0) {
        // Spacing above 255 dots is clamped to the one-byte maximum, and zero or negative spacing
        // restores the default with ESC 2.
        b += bytes({ESC, '3', qMin(EspacoEntreLinhas, 255)});
    } else {
        b += bytes({ESC, '2'});
    }
    return b;
}

QByteArray TPosPrinter::ComandoNegrito(bool ligado) const
{
    return escapes() ? bytes({ESC, 'E', ligado ? 1 : 0}) : QByteArray();
}

QByteArray TPosPrinter::ComandoAvancarLinhas(int linhas) const
{
    if (linhas <= 0) {
        return {};
    }
    if (!escapes()) {
        // Without escapes, the feed is plain LFs. For example, 3 gives three 0x0A bytes.
        return QByteArray(linhas, LF);
    }
    // ESC d takes one byte, so a request of 300 lines feeds 255.
    return bytes({ESC, 'd', qMin(linhas, 255)});
}

QByteArray TPosPrinter::ComandoCorte() const { return escapes() ? bytes({GS, 'V', 1}) : QByteArray(); }

QByteArray TPosPrinter::ComandoQRCode(const QString& conteudo) const
{
    if (!escapes()) {
        return {};
    }
    const QByteArray dados = conteudo.toUtf8();
    // The stored length counts the data plus the three bytes '1', 'P', '0'. For example, 100 bytes
    // of data give 103, sent as pL 103 and pH 0, and 300 bytes give 303, sent as pL 47 and pH 1.
    const int tamanho = int(dados.size()) + 3;
    QByteArray b;
    // Each setting is clamped to its command's range before being written: model 1..2 as an ASCII
    // digit, module size 1..16 as a raw byte, error level 0..3 as a digit.
    b += bytes({GS, '(', 'k', 4, 0, '1', 'A', '0' + qBound(1, QRCodeTipo, 2), 0});    // model
    b += bytes({GS, '(', 'k', 3, 0, '1', 'C', qBound(1, QRCodeLarguraModulo, 16)}); // module size
    b += bytes({GS, '(', 'k', 3, 0, '1', 'E', '0' + qBound(0, QRCodeErrorLevel, 3)}); // error level
    b += bytes({GS, '(', 'k', tamanho % 256, tamanho / 256, '1', 'P', '0'});         // store
    b += dados;
    b += bytes({GS, '(', 'k', 3, 0, '1', 'Q', '0'}); // print
    return b;
}

QByteArray TPosPrinter::BytesRecibo(const QStringList& linhas) const
{
    // The order is initialise, then each line encoded and ended by LF, then the feed between
    // receipts, then the cut when asked.
    QByteArray b = ComandoInicializar();
    for (const QString& linha : linhas) {
        b += Codificar(linha);
        b += LF;
    }
    b += ComandoAvancarLinhas(LinhasEntreCupons);
    if (CortaPapel) {
        b += ComandoCorte();
    }
    return b;
}

void TPosPrinter::ImprimirLinhas(const QStringList& linhas) { ImprimirBytes(BytesRecibo(linhas)); }

void TPosPrinter::ImprimirBytes(const QByteArray& dados)
{
    if (!m_ativo) {
        // Activation is lazy. A driver closed by Desativar or by an earlier failure reopens here,
        // and a port that cannot be opened throws before any job is created.
        Ativar();
    }
    TPrinterStream trabalho(Porta, QStringLiteral("Extrato CF-e-SAT"));
    // A job that did not go out whole is a receipt that did not print: the
    // caller must hear of it, not take it as printed.
    const bool escrito = trabalho.Write(dados.constData(), dados.size()) == dados.size();
    // Termina is evaluated before the write result, so the job is always finished even when the
    // write came up short. Either failure marks the driver inactive and throws, using the job's
    // own error text when it has one.
    if (!trabalho.Termina() || !escrito) {
        m_ativo = false;
        const QString motivo = trabalho.erro();
        throw TErroImpressora(motivo.isEmpty() ? QStringLiteral("Impressora \"%1\": o extrato não foi impresso.").arg(Porta)
                                               : motivo);
    }
}

// ---------------------------------------------------------------- receipts

void TSATExtratoFortes::setImpressora(const QString& nome)
{
    // The stored name changes only after the printer opens, so a throw leaves the earlier choice
    // in place.
    if (!abreImpressoraRaw(nome)) {
        throw TErroImpressora(QStringLiteral("Impressora \"%1\" não encontrada.").arg(nome));
    }
    m_impressora = nome;
}

void TComponentesRecibo::reinicia()
{
    // Each component is reassigned in place, so its address stays valid for the pointer set below.
    ACBrPosPrinter1 = TPosPrinter{};
    ACBrSATExtratoESCPOS1 = TSATExtratoESCPOS{};
    // Assigning a default ESC/POS receipt resets its PosPrinter to nullptr, so it must be pointed
    // at the driver again after the assignment, never before.
    ACBrSATExtratoESCPOS1.PosPrinter = &ACBrPosPrinter1;
    ACBrSATExtratoFortes1 = TSATExtratoFortes{};
    extratoAtivo = TExtrato::Fortes;
}

} // namespace pdv
