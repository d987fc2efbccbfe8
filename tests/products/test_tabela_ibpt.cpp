// The IBPT tax-burden file: reading the published layout (Windows-1252,
// ";", quoted description, point decimals, CR LF) and what a spreadsheet
// makes of it (UTF-8, comma decimals, CR alone, a trailing ";" or Ctrl-Z),
// refusing with the line number what it cannot read or what could never
// match a product, and the all-or-nothing import into the NCM table, from
// the data module (file dialog) and on its own.

#include "ScratchDatabase.h"
#include "Recusas.h"
#include "ScriptedOperator.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "registration/DmProdutos.h"
#include "registration/TabelaIBPT.h"
#include "sales/DmTramix.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Exercises the IBPT table reader and its import: TLeitorTabelaIBPT is built from bytes with
// doConteudo or from a path with abre, both of which check the header at once, and proxima then
// fills one TEntradaIBPT per data line until it returns false. Each refusal is an ErroTabelaIBPT
// holding the file's line number, a message beginning "Linha N da tabela IBPTax" and a reason, and
// the encoding is decided for the whole file before the first entry comes out. ImportaTabelaIBPT
// writes all entries to the ncm table or none, and TDmProdutos::ImportaDadosTabelaNCM wraps it
// behind a file dialog answered by ScriptedOperator. The helpers build files in the published
// form, so each case alters only what it is about.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace pdv;

namespace {

const QByteArray kCabecalho = "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;"
                              "vigenciainicio;vigenciafim;chave;versao;fonte";

// One data line in the published form; `descricao` is raw Windows-1252.
QByteArray linha(const QByteArray& codigo, const QByteArray& ex, const QByteArray& descricao,
                 const QByteArray& nacional = "13.45", const QByteArray& tipo = "0")
{
    // Everything after the national rate is fixed: 15.45 imported, 18.00 state and 0.00 municipal.
    // The description is always quoted, but a quote inside it is not doubled here, so callers pass
    // an already escaped one.
    return codigo + ";" + ex + ";" + tipo + ";\"" + descricao + "\";" + nacional
        + ";15.45;18.00;0.00;01/07/2025;31/08/2025;A1B2C3;25.2.A;IBPT/empresometro.com.br";
}

// Header and lines, each ended by CR LF as the IBPT writes them.
QByteArray arquivo(const QList<QByteArray>& linhas)
{
    QByteArray s = kCabecalho + "\r\n";
    for (const QByteArray& l : linhas) {
        s += l + "\r\n";
    }
    return s;
}

// Reads every entry into a vector; any ErroTabelaIBPT from doConteudo or proxima reaches the
// caller unchanged.
std::vector<TEntradaIBPT> leTudo(const QByteArray& conteudo)
{
    TLeitorTabelaIBPT leitor = TLeitorTabelaIBPT::doConteudo(conteudo);
    std::vector<TEntradaIBPT> out;
    // The one entry is reused for each line and copied into the vector on every push_back.
    TEntradaIBPT e;
    while (leitor.proxima(e)) {
        out.push_back(e);
    }
    return out;
}

// ---------------------------------------------------------------- reading

TEST(LeitorTabelaIBPT, ReadsThePublishedLayout)
{
    const auto entradas = leTudo(
        arquivo({"22021000;;0;\"Aguas minerais,gaseificadas; com acucar\";15.20;17.40;18.00;0.00;01/07/2025;"
                 "31/08/2025;A1B2C3;25.2.A;IBPT/empresometro.com.br",
                 "22021000;01;0;\"Com \"\"ex\"\"\";15.21;17.41;18.01;0.01;01/07/2025;31/08/2025;A1B2C3;25.2.A;IBPT",
                 "1401;;2;\"Lubrificacao\";13.45;15.45;0.00;5.00;01/07/2025;31/08/2025;A1B2C3;25.2.A;IBPT"}));
    ASSERT_EQ(entradas.size(), 3u);
    const TEntradaIBPT& a = entradas[0];
    EXPECT_EQ(a.linha, 2);
    EXPECT_EQ(a.codigo, "22021000");
    EXPECT_EQ(a.excecao, "");
    EXPECT_EQ(a.tipo, 0);
    // A ";" and a "," inside the quotes belong to the description.
    EXPECT_EQ(a.descricao, "Aguas minerais,gaseificadas; com acucar");
    // 15.20 is 152000 units: rates keep four decimals.
    EXPECT_EQ(a.nacionalFederal, Percentual::fromUnits(152000));
    EXPECT_EQ(a.importadosFederal, Percentual::fromUnits(174000));
    EXPECT_EQ(a.estadual, Percentual::fromUnits(180000));
    EXPECT_EQ(a.municipal, Percentual::fromUnits(0));
    EXPECT_EQ(a.vigenciaFim, "31/08/2025");
    EXPECT_EQ(a.chave, "A1B2C3");
    EXPECT_EQ(a.versao, "25.2.A");
    EXPECT_EQ(a.fonte, "IBPT/empresometro.com.br");

    // The exception is kept as the text read, leading zero included.
    EXPECT_EQ(entradas[1].excecao, "01");
    // A doubled quote inside the quoted description reads as one quote.
    EXPECT_EQ(entradas[1].descricao, "Com \"ex\"");
    // 0.01 is 100 units, the smallest step of a rate.
    EXPECT_EQ(entradas[1].municipal, Percentual::fromUnits(100));
    // A four-digit code with type 2 is valid as it stands; codes are never padded.
    EXPECT_EQ(entradas[2].codigo, "1401");
    EXPECT_EQ(entradas[2].tipo, 2);
    EXPECT_EQ(entradas[2].municipal, Percentual::fromUnits(50000));
}

TEST(LeitorTabelaIBPT, DecodesWindows1252IncludingTheRange80To9F)
{
    // "Açúcar" with Latin-1 letters, then "…" (0x85) and curly quotes (0x93 0x94).
    const auto entradas = leTudo(arquivo({linha("17019900", "", "A\xE7\xFA" "car \x93refinado\x94\x85")}));
    ASSERT_EQ(entradas.size(), 1u);
    EXPECT_EQ(entradas[0].descricao, QString::fromUtf8("Açúcar “refinado”…"));
    // Each byte from 0x80 to 0x9F used here decodes to a real character, not to the replacement
    // character.
    EXPECT_FALSE(entradas[0].descricao.contains(QChar(QChar::ReplacementCharacter)));
}

TEST(LeitorTabelaIBPT, RatesUseThePointWhateverTheLocale)
{
    const QLocale antes;
    // The Brazilian locale writes decimals with a comma, so reading with the default locale would
    // break 13.45.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const auto entradas = leTudo(arquivo({linha("01012100", "", "Cavalos", "13.45")}));
    // Restored before the assertions so a failing ASSERT cannot leave the locale changed for later
    // tests.
    QLocale::setDefault(antes);
    ASSERT_EQ(entradas.size(), 1u);
    EXPECT_EQ(entradas[0].nacionalFederal, Percentual::fromUnits(134500));
}

// The same table as a spreadsheet may save it again: every form reads as
// the published file does.
TEST(LeitorTabelaIBPT, ReadsWhatASpreadsheetSavesWhenUnambiguous)
{
    // Three lines: accented Windows-1252 text, an exception with a 0.5 rate, and a type 2 line
    // with an accented byte of its own.
    const QByteArray publicado = arquivo({linha("17019900", "", "A\xE7\xFA" "car \x93refinado\x94", "13.45"),
                                          linha("01012100", "01", "Cavalos", "0.5"),
                                          "1401;;2;\"Servi\xE7o\";13.45;15.45;0.00;5.00;01/07/2025;31/08/2025;A1B2C3;25.2.A;IBPT"});
    // The same table re-encoded as UTF-8 through the reader's own decoder, so both forms hold the
    // same characters.
    const QByteArray utf8 = decodificaWindows1252(publicado).toUtf8();
    auto troca = [](QByteArray b, const QByteArray& de, const QByteArray& para) { return b.replace(de, para); };
    auto virgulas = [](QByteArray b) {
        // Every rate with a comma: the fields after the description.
        QList<QByteArray> linhas = b.split('\n');
        for (int i = 1; i < linhas.size(); ++i) {
            QList<QByteArray> campos = linhas[i].split(';');
            for (int k = 4; k <= 7 && k < campos.size(); ++k) {
                campos[k].replace('.', ',');
            }
            linhas[i] = campos.join(';');
        }
        return linhas.join('\n');
    };
    struct Caso {
        const char* nome;
        QByteArray conteudo;
        // What the reader's utf8() must report for that content.
        bool utf8;
    };
    const Caso casos[] = {
        {"as published", publicado, false},
        {"UTF-8 without mark", utf8, true},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + utf8, true},
        {"CR alone", troca(publicado, "\r\n", "\r"), false},
        {"LF alone", troca(publicado, "\r\n", "\n"), false},
        {"trailing ;", troca(publicado, "\r\n", ";\r\n"), false},
        {"trailing ;;", troca(publicado, "\r\n", ";;\r\n"), false},
        {"Ctrl-Z at the end", publicado + "\x1A", false},
        {"comma decimals", virgulas(publicado), false},
        {"all of it", "\xEF\xBB\xBF" + troca(virgulas(troca(utf8, "\r\n", ";\n")), "\n", "\r") + "\x1A", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::vector<TEntradaIBPT> e;
        try {
            e = leTudo(c.conteudo);
        } catch (const ErroTabelaIBPT& erro) {
            ADD_FAILURE() << erro.mensagem().toStdString();
            continue;
        }
        // A fresh reader already knows the encoding right after doConteudo, before any line is
        // read.
        EXPECT_EQ(TLeitorTabelaIBPT::doConteudo(c.conteudo).utf8(), c.utf8);
        ASSERT_EQ(e.size(), 3u);
        EXPECT_EQ(e[0].codigo, "17019900");
        EXPECT_EQ(e[0].descricao, QString::fromUtf8("Açúcar “refinado”"));
        EXPECT_EQ(e[0].nacionalFederal, Percentual::fromUnits(134500));
        EXPECT_EQ(e[0].importadosFederal, Percentual::fromUnits(154500));
        EXPECT_EQ(e[1].nacionalFederal, Percentual::fromUnits(5000));
        EXPECT_EQ(e[1].excecao, "01");
        EXPECT_EQ(e[1].linha, 3);
        EXPECT_EQ(e[2].codigo, "1401");
        EXPECT_EQ(e[2].descricao, QString::fromUtf8("Serviço"));
        EXPECT_EQ(e[2].municipal, Percentual::fromUnits(50000));
        // A trailing ";" or Ctrl-Z never leaks into the last field.
        EXPECT_EQ(e[2].fonte, "IBPT");
    }
}

TEST(LeitorTabelaIBPT, LineEndsAndBlankLinesDoNotChangeTheEntries)
{
    const QByteArray crlf = arquivo({linha("01012100", "", "Cavalos"), linha("01012900", "", "Outros")});
    QByteArray lf = crlf;
    lf.replace("\r\n", "\n");
    QByteArray semFinal = crlf;
    // chop(2) removes the final CR LF, so the last line has no ending at all.
    semFinal.chop(2);
    // Blank lines after the data yield no entries and no refusal.
    const QByteArray comVazias = crlf + "\r\n\r\n";
    for (const QByteArray& conteudo : {crlf, lf, semFinal, comVazias}) {
        const auto e = leTudo(conteudo);
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0].codigo, "01012100");
        EXPECT_EQ(e[1].codigo, "01012900");
        EXPECT_EQ(e[1].descricao, "Outros"); // no CR left behind
        EXPECT_EQ(e[1].fonte, "IBPT/empresometro.com.br");
    }
}

TEST(LeitorTabelaIBPT, RefusesAFileThatIsNotTheTable)
{
    // Another header, a missing column in the header, nothing at all.
    for (const QByteArray& conteudo :
         {QByteArray("codigo;ex;tipo;descricao;aliquota\r\n"), QByteArray(kCabecalho).replace(";fonte", "") + "\r\n",
          QByteArray()}) {
        try {
            TLeitorTabelaIBPT::doConteudo(conteudo);
            ADD_FAILURE() << "accepted: " << conteudo.toStdString();
        } catch (const ErroTabelaIBPT& e) {
            EXPECT_EQ(e.linha(), 1);
            EXPECT_TRUE(e.mensagem().startsWith("Linha 1 da tabela IBPTax")) << e.mensagem().toStdString();
        }
    }
    // A path that cannot be opened raises the same error type instead of giving an empty reader.
    EXPECT_THROW(TLeitorTabelaIBPT::abre("/nao/existe/TabelaIBPTaxSP.csv"), ErroTabelaIBPT);
}

// Broken lines, each placed as the third data line (file line 4) after two
// good ones: the reader stops there and names that line.
struct LinhaRuim {
    const char* caso;
    QByteArray linha;
    const char* noMotivo; // a word the reason must contain
};

// Each LinhaRuim becomes one test, named by its caso through the lambda at the end of the
// instantiation.
class LinhaRuimTest : public ::testing::TestWithParam<LinhaRuim> {};

TEST_P(LinhaRuimTest, StopsAtTheLineAndSaysWhy)
{
    const LinhaRuim& c = GetParam();
    // A good line follows the bad one, so an accepted result would show the reader skipping it
    // rather than stopping.
    const QByteArray conteudo = arquivo({linha("01012100", "", "Cavalos"), linha("01012900", "", "Outros"), c.linha,
                                         linha("01013000", "", "Asininos")});
    try {
        leTudo(conteudo);
        ADD_FAILURE() << "accepted";
    } catch (const ErroTabelaIBPT& e) {
        EXPECT_EQ(e.linha(), 4);
        EXPECT_TRUE(e.mensagem().startsWith("Linha 4 da tabela IBPTax: ")) << e.mensagem().toStdString();
        // The reason is matched on one word, so its wording may change around that word.
        EXPECT_TRUE(e.motivo().contains(QString::fromUtf8(c.noMotivo))) << e.motivo().toStdString();
    }
}

// Reasons in these cases: a wrong column count names the count found (12, 14, 15); a rate with
// letters, with both point and comma, with no leading digit, empty or negative names
// nacionalfederal, while one above 100, or too large to be finite, is outside 0 to 100. A code
// whose digit count does not fit its type is refused, and empty dates, key or version are refused,
// also when the key holds only a non-breaking space, as are unclosed quotes, an undefined byte and
// a NUL byte.
INSTANTIATE_TEST_SUITE_P(
    Casos, LinhaRuimTest,
    ::testing::Values(
        LinhaRuim{"ColunaFaltando", "01011000;;0;\"Sem fonte\";13.45;15.45;18.00;0.00;01/07/2025;31/08/2025;A1B2C3;25.2.A",
                  "12"},
        LinhaRuim{"ColunaSobrando", linha("01011000", "", "Demais") + ";extra", "14"},
        LinhaRuim{"AliquotaComLetras", linha("01011000", "", "Texto", "13,4x"), "nacionalfederal"},
        LinhaRuim{"AliquotaComPontoEVirgula", linha("01011000", "", "Milhar", "1.234,5"), "nacionalfederal"},
        LinhaRuim{"AliquotaSemDigitoAntes", linha("01011000", "", "Metade", ",5"), "nacionalfederal"},
        LinhaRuim{"AliquotaVazia", linha("01011000", "", "Vazia", ""), "nacionalfederal"},
        LinhaRuim{"AliquotaNegativa", linha("01011000", "", "Negativa", "-1.00"), "nacionalfederal"},
        LinhaRuim{"AliquotaAcimaDeCem", linha("01011000", "", "Demais", "100.01"), "fora de 0 a 100"},
        // 400 nines: a number, but no finite rate.
        LinhaRuim{"AliquotaInfinita", linha("01011000", "", "Noves", QByteArray(400, '9')), "fora de 0 a 100"},
        LinhaRuim{"AliquotaEnorme", linha("01011000", "", "Noves", QByteArray(40, '9') + ".5"), "fora de 0 a 100"},
        LinhaRuim{"CodigoComLetras", linha("0101A000", "", "Codigo"), "código"},
        // A spreadsheet that read the code as a number dropped its zero.
        LinhaRuim{"NcmSemZeroAEsquerda", linha("1012100", "", "Cavalos"), "o código de NCM (tipo 0) tem 8"},
        LinhaRuim{"NcmComNoveDigitos", linha("010121000", "", "Cavalos"), "tem 9 dígitos"},
        LinhaRuim{"NbsComOitoDigitos", linha("10011000", "", "Servico", "13.45", "1"), "o código de NBS (tipo 1) tem 9"},
        LinhaRuim{"ServicoComTresDigitos", linha("101", "", "Servico", "13.45", "2"), "(tipo 2) tem 4"},
        LinhaRuim{"ExcecaoComLetras", linha("01011000", "x1", "Excecao"), "ex"},
        LinhaRuim{"TipoVazio", linha("01011000", "", "Tipo", "13.45", ""), "tipo"},
        LinhaRuim{"TipoTres", linha("01011000", "", "Tipo", "13.45", "3"), "tipo"},
        LinhaRuim{"VigenciaInicioVazia",
                  "01011000;;0;\"Sem inicio\";13.45;15.45;18.00;0.00;;31/08/2025;A1B2C3;25.2.A;IBPT", "vigenciainicio"},
        LinhaRuim{"VigenciaFimVazia",
                  "01011000;;0;\"Sem fim\";13.45;15.45;18.00;0.00;01/07/2025; ;A1B2C3;25.2.A;IBPT", "vigenciafim"},
        LinhaRuim{"ChaveVazia", "01011000;;0;\"Sem chave\";13.45;15.45;18.00;0.00;01/07/2025;31/08/2025;;25.2.A;IBPT",
                  "chave"},
        // A cell holding only a non-breaking space (0xA0 in Windows-1252).
        LinhaRuim{"ChaveSoComEspacoDuro",
                  "01011000;;0;\"Sem chave\";13.45;15.45;18.00;0.00;01/07/2025;31/08/2025;\xa0;25.2.A;IBPT", "chave"},
        LinhaRuim{"VersaoVazia", "01011000;;0;\"Sem versao\";13.45;15.45;18.00;0.00;01/07/2025;31/08/2025;A1B2C3;;IBPT",
                  "versao"},
        LinhaRuim{"AspasAbertas", "01011000;;0;\"Sem fim;13.45;15.45;18.00;0.00;01/07/2025;31/08/2025;A;25.2.A;IBPT",
                  "aspas"},
        // A ";" after the last field is read, text there is a 14th column.
        LinhaRuim{"ColunaSobrandoDepoisDeVazia", linha("01011000", "", "Demais") + ";;x", "15"},
        // 0x81 has no character in Windows-1252.
        LinhaRuim{"ByteIndefinido", linha("17019900", "", "Caf\x81"), "0x81"},
        LinhaRuim{"ByteNulo", linha("17019900", "", QByteArray("C\0a", 3)), "nulo"}),
    [](const ::testing::TestParamInfo<LinhaRuim>& i) { return std::string(i.param.caso); });

// How the encoding is told: from the whole file, and never by guessing on a
// file that mixes two.
TEST(LeitorTabelaIBPT, DecidesTheEncodingFromTheWholeFile)
{
    // A plain ASCII line, the same word in UTF-8 and a Windows-1252 accent, mixed differently by
    // each case below.
    const QByteArray cavalos = linha("01012100", "", "Cavalos");
    const QByteArray acucarUtf8 = linha("17019900", "", "A\xC3\xA7\xC3\xBA" "car");
    const QByteArray cafe1252 = linha("09011110", "", "Caf\xE9");

    // UTF-8 seen only on the last line still decides the whole file.
    const auto tardio = leTudo(arquivo({cavalos, linha("01012900", "", "Outros"), acucarUtf8}));
    ASSERT_EQ(tardio.size(), 3u);
    EXPECT_EQ(tardio[2].descricao, QString::fromUtf8("Açúcar"));

    struct Caso {
        const char* nome;
        QByteArray conteudo;
        int linha;
        const char* noMotivo;
    };
    // UTF-16 little endian is built by following each byte with a zero, which holds only because
    // this content is ASCII.
    QByteArray utf16;
    for (const char ch : arquivo({cavalos})) {
        utf16 += ch;
        utf16 += '\0';
    }
    const Caso casos[] = {
        // A stray Windows-1252 byte before a UTF-8 line: no mojibake, a refusal.
        {"stray byte, then UTF-8", arquivo({cafe1252, acucarUtf8}), 3, "mistura"},
        {"UTF-8, then a stray byte", arquivo({acucarUtf8, cavalos, cafe1252}), 4, "mistura"},
        // The mark says UTF-8: a line that is not is refused.
        {"mark, then Windows-1252", "\xEF\xBB\xBF" + arquivo({cavalos, cafe1252}), 3, "UTF-8"},
        // A cut sequence, an overlong form and a surrogate are no UTF-8.
        {"mark, cut sequence", "\xEF\xBB\xBF" + arquivo({linha("17019900", "", "A\xC3")}), 2, "UTF-8"},
        {"mark, overlong", "\xEF\xBB\xBF" + arquivo({linha("17019900", "", "A\xC0\xAF")}), 2, "UTF-8"},
        {"mark, surrogate", "\xEF\xBB\xBF" + arquivo({linha("17019900", "", "A\xED\xA0\x80")}), 2, "UTF-8"},
        {"UTF-16 with mark", "\xFF\xFE" + utf16, 1, "UTF-16"},
        {"UTF-16 without mark", utf16, 1, "nulo"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        try {
            leTudo(c.conteudo);
            ADD_FAILURE() << "accepted";
        } catch (const ErroTabelaIBPT& e) {
            // The full message is printed on a mismatch to show which line the reader blamed.
            EXPECT_EQ(e.linha(), c.linha) << e.mensagem().toStdString();
            EXPECT_TRUE(e.motivo().contains(QString::fromUtf8(c.noMotivo))) << e.motivo().toStdString();
        }
    }
}

// ----------------------------------------------------------------- import

class ImportacaoIBPTTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps caminhoTerminal paths, such as the dialog's starting folder, inside the temporary
        // directory.
        setPastaTerminal(pasta.path());
        db::setConexaoPadrao(&banco.conn());
        // tramix is created on the scratch connection before dm, which is created from it.
        tramix.DataModuleCreate(banco.conn());
        dm.DataModuleCreate(tramix);
    }
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    // The QFile closes when it goes out of scope, so the content is on disk before the path is
    // returned; a failed open is reported but the path is still returned.
    QString grava(const QString& nome, const QByteArray& conteudo)
    {
        const QString caminho = pasta.path() + "/" + nome;
        QFile f(caminho);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
        return caminho;
    }
    int linhasNCM() { return banco.conn().scalar("select count(*) from ncm").toInt(); }

    // Members are destroyed in reverse order, so dm goes before the tramix it was created from and
    // both before the database and the folder.
    QTemporaryDir pasta{test::testTempRoot() + "/ibpt-XXXXXX"};
    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    TDmTramix tramix;
    TDmProdutos dm;
};

TEST_F(ImportacaoIBPTTest, EntriesBecomeNcmRows)
{
    // 16 characters of text plus 584 of padding make 600.
    const QByteArray longa = QByteArray("Descricao longa ").append(QByteArray(584, 'x')); // 600 characters
    ASSERT_EQ(longa.size(), 600);
    const QString arq = grava("TabelaIBPTaxSP.csv",
                              arquivo({linha("22021000", "", "Aguas minerais"),
                                       linha("22021000", "01", "Com excecao", "9.99"),
                                       linha("17019900", "", "A\xE7\xFA" "car de cana \x85"),
                                       linha("84713012", "", longa),
                                       "110011000;;1;\"Servico\";13.45;15.45;0.00;2.90;01/07/2025;31/08/2025;A;25.2.A;IBPT"}));
    // The result is the number of entries written.
    EXPECT_EQ(ImportaTabelaIBPT(banco.conn(), arq), 5);
    ASSERT_EQ(linhasNCM(), 5);

    // Each code and exception pair must give exactly one row; on a miss an empty Row is returned
    // so later checks fail instead of reading past the end.
    auto ncm = [&](const char* codigo, int excecao) {
        const auto r = banco.conn().query("select * from ncm where codigo = :c and excecao = :e",
                                          {{"c", codigo}, {"e", excecao}});
        EXPECT_EQ(r.size(), 1u) << codigo;
        return r.empty() ? db::Row() : r.front();
    };
    // An empty exception is stored as 0, "01" as 1.
    const db::Row agua = ncm("22021000", 0);
    // TABELA holds the line's type field: 0 here and 1 for the service below.
    EXPECT_EQ(agua.integer("TABELA"), 0);
    EXPECT_DOUBLE_EQ(agua.real("ALIQ_NACIONAL"), 13.45);
    EXPECT_DOUBLE_EQ(agua.real("ALIQ_IMPORTACAO"), 15.45);
    EXPECT_DOUBLE_EQ(agua.real("ALIQ_ESTADUAL"), 18.00);
    EXPECT_DOUBLE_EQ(agua.real("ALIQ_MUNICIPAL"), 0.0);
    EXPECT_EQ(agua.text("DESCRICAO"), "Aguas minerais");
    EXPECT_DOUBLE_EQ(ncm("22021000", 1).real("ALIQ_NACIONAL"), 9.99);
    // Accented Windows-1252 text arrives as the same characters.
    EXPECT_EQ(ncm("17019900", 0).text("DESCRICAO"), QString::fromUtf8("Açúcar de cana …"));
    // A 600-character description keeps its first 512.
    EXPECT_EQ(ncm("84713012", 0).text("DESCRICAO"), QString::fromLatin1(longa.left(512)));
    const db::Row servico = ncm("110011000", 0);
    EXPECT_EQ(servico.integer("TABELA"), 1);
    EXPECT_DOUBLE_EQ(servico.real("ALIQ_MUNICIPAL"), 2.90);
}

TEST_F(ImportacaoIBPTTest, AFileFailingPartWayLeavesTheTableAsItWas)
{
    // Unreadable lines, and a line the database refuses (the same code and
    // exception twice), each after good lines that would otherwise stay.
    struct Caso {
        const char* nome;
        QList<QByteArray> linhas;
        int linhaRuim;
    };
    const Caso casos[] = {
        {"coluna", {linha("01012100", "", "Cavalos"), "01012900;;0;\"Outros\";13.45;15.45;18.00"}, 3},
        {"aliquota", {linha("01012100", "", "Cavalos"), linha("01012900", "", "Outros"), linha("01013000", "", "Asininos", "abc")}, 4},
        {"codificacao", {linha("01012100", "", "Caf\xE9"), linha("17019900", "", "A\xC3\xA7\xC3\xBA" "car")}, 3},
        {"zero perdido", {linha("01012100", "", "Cavalos"), linha("1012900", "", "Outros")}, 3},
        {"duplicado", {linha("01012100", "", "Cavalos"), linha("01012900", "", "Outros"), linha("01012100", "", "De novo")}, 4},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString arq = grava(QString::fromLatin1(c.nome) + ".csv", arquivo(c.linhas));
        try {
            ImportaTabelaIBPT(banco.conn(), arq);
            ADD_FAILURE() << "imported";
        } catch (const ErroTabelaIBPT& e) {
            EXPECT_EQ(e.linha(), c.linhaRuim);
            EXPECT_TRUE(e.mensagem().contains(QStringLiteral("Linha %1").arg(c.linhaRuim))) << e.mensagem().toStdString();
        }
        // Still empty after every case, so none of the good lines before the bad one was kept.
        EXPECT_EQ(linhasNCM(), 0);
    }

    // Replacing a filled table: a bad file keeps the old rows, a good one
    // replaces them all.
    ImportaTabelaIBPT(banco.conn(), grava("boa.csv", arquivo({linha("01012100", "", "Cavalos")})));
    ASSERT_EQ(linhasNCM(), 1);
    EXPECT_THROW(ImportaTabelaIBPT(banco.conn(), grava("nova.csv", arquivo({linha("02011000", "", "Carne")}))),
                 ErroTabelaIBPT)
        << "a filled table is refused unless it is to be replaced";
    // Even when replacing, a file with a bad line (a one-letter code here) leaves the old row in
    // place.
    EXPECT_THROW(ImportaTabelaIBPT(banco.conn(),
                                   grava("ruim.csv", arquivo({linha("02011000", "", "Carne"), linha("X", "", "Ruim")})),
                                   ModoImportacaoIBPT::Substituir),
                 ErroTabelaIBPT);
    EXPECT_EQ(banco.conn().scalar("select codigo from ncm").toString(), "01012100");
    // A good file in replace mode removes every old row and writes its own two.
    EXPECT_EQ(ImportaTabelaIBPT(banco.conn(),
                                grava("nova2.csv", arquivo({linha("02011000", "", "Carne"), linha("02012010", "", "Quartos")})),
                                ModoImportacaoIBPT::Substituir),
              2);
    EXPECT_EQ(banco.conn().scalar("select count(*) from ncm where codigo = '01012100'").toInt(), 0);
    EXPECT_EQ(linhasNCM(), 2);
}

TEST_F(ImportacaoIBPTTest, ASpreadsheetSavedTableImportsLikeThePublishedOne)
{
    // UTF-8 with its mark, comma decimals, CR alone, ";" at the end, Ctrl-Z.
    const QByteArray conteudo = "\xEF\xBB\xBF" + QByteArray(kCabecalho) + ";\r"
        "17019900;;0;\"A\xC3\xA7\xC3\xBA" "car \xE2\x80\x9Crefinado\xE2\x80\x9D\";13,45;15,45;18,00;0,50;"
        "01/07/2025;31/08/2025;A1B2C3;25.2.A;IBPT;\r"
        "1401;;2;\"Servi\xC3\xA7o\";13,45;15,45;0;5;01/07/2025;31/08/2025;A1B2C3;25.2.A;IBPT;\r\x1A";
    // Rates with a comma and rates without decimals, "0" and "5" on the service line, are both
    // accepted; 0,50 is stored as 0.5.
    EXPECT_EQ(ImportaTabelaIBPT(banco.conn(), grava("planilha.csv", conteudo)), 2);
    const auto r = banco.conn().query("select * from ncm where codigo = '17019900' and excecao = 0");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.front().text("DESCRICAO"), QString::fromUtf8("Açúcar “refinado”"));
    EXPECT_DOUBLE_EQ(r.front().real("ALIQ_NACIONAL"), 13.45);
    EXPECT_DOUBLE_EQ(r.front().real("ALIQ_MUNICIPAL"), 0.5);
    EXPECT_EQ(banco.conn().scalar("select descricao from ncm where codigo = '1401'").toString(), QString::fromUtf8("Serviço"));
}

TEST_F(ImportacaoIBPTTest, AHeaderWithoutEntriesImportsNothing)
{
    // A header with no entries is refused rather than counted as an import of zero.
    EXPECT_THROW(ImportaTabelaIBPT(banco.conn(), grava("vazia.csv", arquivo({}))), ErroTabelaIBPT);
    EXPECT_EQ(linhasNCM(), 0);
}

TEST_F(ImportacaoIBPTTest, ARealSizedTableImportsInOneGo)
{
    // About the size of a state's table: 13,000 entries, codes in ascending
    // order, a third of them with an exception variant of a code before.
    QList<QByteArray> linhas;
    for (int i = 0; i < 13000; ++i) {
        // Each code appears three times in a row: 10000000 + (i / 3) * 7, so i = 4 gives 10000007;
        // rightJustified changes nothing, as every code already has 8 digits.
        const QByteArray codigo = QByteArray::number(10000000 + (i / 3) * 7).rightJustified(8, '0');
        // i % 3 gives no exception, "01" or "02", so each code's three lines never clash.
        const QByteArray ex = i % 3 == 0 ? QByteArray() : QByteArray::number(i % 3).rightJustified(2, '0');
        // The rate is i % 40 plus 0.25: 12999 % 40 = 39 gives 39.25.
        linhas << linha(codigo, ex, "Produto de teste n\xBA " + QByteArray::number(i), QByteArray::number(i % 40) + ".25");
    }
    const QString arq = grava("TabelaIBPTaxSP26.1.E.csv", arquivo(linhas));
    EXPECT_EQ(ImportaTabelaIBPT(banco.conn(), arq), 13000);
    EXPECT_EQ(linhasNCM(), 13000);
    // 12999 / 3 = 4333, times 7 is 30331, so the last entry's code is 10030331, and 12999 % 3 = 0
    // means no exception.
    const auto ultima = banco.conn().query("select * from ncm where codigo = :c and excecao = 0",
                                           {{"c", QByteArray::number(10000000 + (12999 / 3) * 7)}});
    ASSERT_EQ(ultima.size(), 1u);
    EXPECT_EQ(ultima.front().text("DESCRICAO"), QString::fromUtf8("Produto de teste nº 12999"));
    EXPECT_DOUBLE_EQ(ultima.front().real("ALIQ_NACIONAL"), 39.25);
}

// ------------------------------------------- the start-up's import by dialog

TEST_F(ImportacaoIBPTTest, AnEmptyTableAsksForTheFileAndImportsIt)
{
    // The queued path is the answer to the file dialog the call is expected to open.
    op.files.push_back(grava("TabelaIBPTaxSP.csv", arquivo({linha("01012100", "", "Cavalos"), linha("01012900", "", "Outros")})));
    EXPECT_EQ(dm.ImportaDadosTabelaNCM(), 2);
    ASSERT_EQ(op.log.size(), 1u);
    EXPECT_EQ(op.log[0].kind, "file");
    EXPECT_EQ(op.log[0].title, "Abrir tabela IBPTax");
    // The filter, then "@", then the folder the dialog starts in.
    EXPECT_EQ(op.log[0].text, "Tabela IBPTax|*.csv@" + caminhoTerminal("tabela"));
    EXPECT_EQ(linhasNCM(), 2);
    // The module's data set shows the imported table.
    EXPECT_EQ(dm.CdsNCM.recordCount(), 2);

    // With rows in the table nothing is asked (an unexpected dialog fails).
    EXPECT_EQ(dm.ImportaDadosTabelaNCM(), 0);
    // The log still holds only the first dialog.
    EXPECT_EQ(op.log.size(), 1u);
}

TEST_F(ImportacaoIBPTTest, ACancelledDialogOrABadFileLeavesTheTableEmptyAndAsksAgainNextTime)
{
    // A null answer stands for a cancelled dialog.
    op.files.push_back(std::nullopt);
    // A cancelled dialog imports nothing and raises nothing.
    EXPECT_EQ(dm.ImportaDadosTabelaNCM(), 0);
    EXPECT_TRUE(op.texts("error").isEmpty()) << "a cancelled dialog says nothing";

    op.files.push_back(grava("ruim.csv", arquivo({linha("01012100", "", "Cavalos"), linha("01012900", "", "Outros", "1,5,0")})));
    // recusaDe captures the refusal the call raises, leaving it for the start-up to show instead
    // of a dialog opened here.
    const auto recusa = test::recusaDe<ErroTabelaIBPT>([&] { dm.ImportaDadosTabelaNCM(); });
    ASSERT_TRUE(recusa.has_value());
    EXPECT_TRUE(recusa->texto().startsWith("Linha 3 da tabela IBPTax")) << recusa->texto().toStdString();
    EXPECT_EQ(recusa->tipo(), TipoMensagem::Erro);
    EXPECT_TRUE(op.texts("error").isEmpty()) << "raised for the start-up to show";
    EXPECT_EQ(linhasNCM(), 0);

    op.files.push_back(grava("boa.csv", arquivo({linha("01012100", "", "Cavalos")})));
    EXPECT_EQ(dm.ImportaDadosTabelaNCM(), 1);
    // Each of the three calls took exactly one queued answer.
    EXPECT_TRUE(op.files.empty()) << "each call asked for a file";
}

} // namespace
