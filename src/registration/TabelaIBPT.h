#pragma once
// The IBPT tax-burden table ("De Olho no Imposto", the IBPTax CSV) and its
// import into the NCM table.
//
// File layout, as the IBPT publishes it: Windows-1252 text, CR LF line ends,
// ";" between fields, 13 fields on every line, the description in double
// quotes (a quoted field may hold ";" and "" for one quote), rates with a
// decimal point. The first line is the header
//   codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;
//   municipal;vigenciainicio;vigenciafim;chave;versao;fonte
// Blank lines are skipped.
//
// What a shop owner's spreadsheet makes of the file when it is opened and
// saved again is read as well, where it cannot mean anything else: UTF-8
// with or without its mark (the encoding is decided from the whole file:
// UTF-8 when every line is valid UTF-8 and one at least has a character
// beyond ASCII; a file that mixes the two encodings is refused), LF or CR
// alone as line ends, a ";" after the last field, a Ctrl-Z at the end, a
// comma as the decimal separator of the rates.
//
// The reader is strict about the rest: a line it cannot read stops it with
// the line number, because the import is all or nothing and a half-imported
// table would never be offered for import again. An entry that could never
// match a product is such a line too: a code whose length is not the one of
// its type (a spreadsheet drops the leading zero of "01012100"), a type
// other than 0, 1 or 2, a rate that is not a number from 0 to 100, an empty
// validity, key or version.

#include "common/Recusa.h"
#include "common/Quantidade.h"
#include "common/db/Firebird.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <stdexcept>

namespace pdv {

// One entry of the table.
struct TEntradaIBPT {
    int linha = 0;          // line of the file it came from (the header is line 1)
    QString codigo;         // NCM (8 digits), NBS (9) or LC 116 item (4)
    QString excecao;        // TIPI exception ("ex"), often empty
    int tipo = 0;           // 0 NCM, 1 NBS, 2 LC 116
    QString descricao;      // unquoted, as written
    Percentual nacionalFederal; // rates in percent, 0 to 100
    Percentual importadosFederal;
    Percentual estadual;
    Percentual municipal;
    QString vigenciaInicio; // dd/mm/yyyy, not interpreted
    QString vigenciaFim;
    QString chave;
    QString versao;
    QString fonte;
};

// A refused file. linha() is the line that failed (0 when the failure is
// not tied to a line: the file cannot be read, has no entries, the commit
// failed).
// Shown as an error.
class ErroTabelaIBPT : public Recusa {
public:
    ErroTabelaIBPT(int linha, const QString& motivo);
    int linha() const { return m_linha; }
    QString motivo() const { return m_motivo; }
    // "Linha 57 da tabela IBPTax: <motivo>" or just the reason.
    QString mensagem() const { return texto(); }

private:
    int m_linha;
    QString m_motivo;
};

// Windows-1252 to text. Bytes that code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become U+FFFD; the reader refuses them before decoding.
QString decodificaWindows1252(QByteArrayView bytes);

class TLeitorTabelaIBPT {
public:
    // The whole file is read at once (a state's table is about 2 MB) and
    // its encoding decided. Throws ErroTabelaIBPT when the file cannot be
    // read, is UTF-16 or holds a null byte, mixes UTF-8 with another
    // encoding, starts with the UTF-8 mark and is not UTF-8, or its header
    // is not the IBPTax header; the error names the line.
    static TLeitorTabelaIBPT abre(const QString& arquivo);
    static TLeitorTabelaIBPT doConteudo(QByteArray conteudo);

    // The next entry in file order; false at the end. Throws ErroTabelaIBPT
    // with the line number for a line that is not a valid entry: a field
    // count other than 13, a type other than 0, 1 or 2, a code that is not
    // 8 (NCM, type 0), 9 (NBS, type 1) or 4 (service list, type 2) digits,
    // an exception that is not digits, a rate that is not a decimal number
    // from 0 to 100, an empty validity, key or version, a quote left open,
    // a byte Windows-1252 leaves undefined (in a file that is not UTF-8).
    bool proxima(TEntradaIBPT& entrada);

    // Whether the file was read as UTF-8 (else Windows-1252).
    bool utf8() const { return m_utf8; }

private:
    explicit TLeitorTabelaIBPT(QByteArray conteudo);
    void decideCodificacao();
    bool proximaLinha(QByteArrayView& linha);
    QString texto(QByteArrayView bytes) const;

    QByteArray m_dados;
    qsizetype m_pos = 0;
    int m_linha = 0;
    bool m_utf8 = false;
};

// The description as the NCM table keeps it: its first 512 characters.
constexpr int kTamanhoDescricaoNCM = 512;

enum class ModoImportacaoIBPT {
    SomenteTabelaVazia, // refuse (ErroTabelaIBPT) when the NCM table has rows
    Substituir,         // the file's entries replace every row of the table
};

// Imports every entry of the file into the NCM table, in file order:
// CODIGO = code, EXCECAO = exception as an integer (0 when empty), TABELA =
// type, ALIQ_NACIONAL / ALIQ_IMPORTACAO / ALIQ_ESTADUAL / ALIQ_MUNICIPAL =
// the four rates, DESCRICAO = the description's first 512 characters.
//
// All or nothing, in one transaction with one prepared insert: a line the
// reader refuses or the database rejects (a repeated code and exception,
// say) rolls everything back, the table keeps what it had, and the
// ErroTabelaIBPT names that line. A file with no entries is refused too.
// Returns the number of rows imported.
int ImportaTabelaIBPT(db::Connection& conn, const QString& arquivo,
                      ModoImportacaoIBPT modo = ModoImportacaoIBPT::SomenteTabelaVazia);

} // namespace pdv
