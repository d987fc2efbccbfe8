// The record digest: what each column type contributes, the digest stored
// on save against the one recomputed from a plain `select *`, tamper
// detection, the refresh of a sale's digests after direct updates and the
// payment row's copy of the sale's counters. All on a real database.

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/Library.h"
#include "common/Rotinas.h"
#include "common/db/DataSet.h"
#include "sales/DmTramix.h"
#include "sales/RegistroMD5.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace pdv;

namespace {

// One column of every kind the digest tells apart, in this order.
const char* kTabelaTipos = "create table tipos ("
                           "id integer not null primary key, "
                           "texto varchar(40), "
                           "fixo char(5), "
                           "inteiro integer, "
                           "pequeno smallint, "
                           "grande bigint, "
                           "decimal3 numeric(15,3), "
                           "preco numeric(9,2), "
                           "qtd numeric(4,1), "
                           "duplo double precision, "
                           "simples float, "
                           "dia date, "
                           "hora time, "
                           "momento timestamp, "
                           "nota blob sub_type text, "
                           "ativo boolean, "
                           "md5registro varchar(32))";

// What each column adds when it is null, in the table's order (ID aside).
const std::vector<std::pair<QString, QString>> kPartesNulas = {
    {"TEXTO", ""},      {"FIXO", ""},       {"INTEIRO", "0"},    {"PEQUENO", ""},
    {"GRANDE", ""},     {"DECIMAL3", "0"},  {"PRECO", "0"},      {"QTD", "0"},
    {"DUPLO", "0"},     {"SIMPLES", "0"},   {"DIA", "30/12/1899"}, {"HORA", "30/12/1899"},
    {"MOMENTO", "30/12/1899"}, {"NOTA", ""}, {"ATIVO", ""},
};

// Each test gets its own scratch database as the default connection. The digest rules are
// installed on the data module before any save goes through its data sets.
class RegistroMD5Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        db::setConexaoPadrao(&banco.conn());
        instalaRegrasMD5(dm);
    }
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    db::Connection& c() { return banco.conn(); }

    // Returns an empty Row when the id is missing, so a test goes on past the recorded failure
    // instead of indexing an empty vector.
    db::Row linha(const QString& tabela, int id)
    {
        auto rows = c().query("select * from " + tabela + " where id = :id", {{"id", id}});
        EXPECT_EQ(rows.size(), 1u) << tabela.toStdString() << " " << id;
        return rows.empty() ? db::Row() : rows.front();
    }

    // A sale header with values of every kind, saved through the data set.
    int novaVenda()
    {
        // The sale set is opened before append, so the new row is saved through the data set's
        // rules, which store its digest.
        dm.Dados_Pedido(0, 0);
        auto& p = dm.CdsPedidos;
        p.append();
        const int id = ProximoID("PEDIDO");
        p.setField("ID", id);
        // The key padded with zeros to ten digits, e.g. 42 becomes "0000000042".
        p.setField("PEDIDO_NUM", QString("%1").arg(id, 10, 10, QChar('0')));
        p.setField("IDCLIENTE", 11);
        p.setField("ID_VENDEDOR", 22);
        p.setField("ID_CLASSIFICACAO", 44);
        p.setField("IDEMPRESA", 1);
        p.setField("DATA_PEDIDO", QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
        // A time of day held as a date-time on 1899-12-30, with 456 ms that the digest drops.
        p.setField("HORA_PEDIDO", QDateTime(QDate(1899, 12, 30), QTime(10, 20, 30, 456)));
        p.setField("DATA_ENTREGA", QDate(2026, 3, 15));
        p.setField("HORA_ENTREGA", QTime(10, 25, 1));
        // Surrounding spaces and an accented letter. The digest trims the text and counts É as
        // '?', so "JOSE DA SILVA" later gives a different digest.
        p.setField("CLIENTE", "  JOSÉ DA SILVA  ");
        p.setField("CONFIRMADA", "N");
        // The double is 0.30000000000000004, which the digest writes as "0,3".
        p.setField("VALOR", 0.1 + 0.2);
        p.setField("VALOR_TOTAL", 12.34);
        p.setField("DESCONTO", 0);
        // COO 123, CCF 45, GNF 6 and this serial are the values
        // PaymentCopiesTheSaleCountersBeforeItsDigest expects to find copied onto a payment.
        p.setField("COO", 123);
        p.setField("CCF", 45);
        p.setField("GNF", 6);
        p.setField("NUMSERIEECF", "900012345");
        p.setField("CAIXA", "001");
        EXPECT_TRUE(GravaDados(p));
        return id;
    }

    int novoItem(int idPedido, int numItem, const QString& descricao, double quantidade, double valor)
    {
        auto& i = dm.CdsPedidoItens;
        // The set is loaded only when closed, so later items append to the set already loaded for
        // the first one.
        if (!i.isOpen()) {
            dm.Dados_PedidoItens(idPedido);
        }
        i.append();
        const int id = ProximoID("PEDIDO_ITENS");
        i.setField("ID", id);
        i.setField("IDPEDIDO", idPedido);
        i.setField("IDPRODUTO", 500 + numItem);
        i.setField("NUM_ITEM", numItem);
        i.setField("DESCRICAO", descricao);
        i.setField("QUANTIDADE", quantidade);
        i.setField("VALOR", valor);
        // VALOR_TOTAL is computed here, because the direct updates in later tests change it to
        // break the digest.
        i.setField("VALOR_TOTAL", quantidade * valor);
        i.setField("CANCELADO", "N");
        i.setField("UNIDADE", "UN");
        EXPECT_TRUE(GravaDados(i));
        return id;
    }

    int novoPagamento(int idPedido, int forma, double valor, const QString& descricao)
    {
        auto& f = dm.CdsPedidoFP;
        if (!f.isOpen()) {
            // Loaded only when closed, like the items. With an open header, the save copies that
            // header's counters, as PaymentCopiesTheSaleCountersBeforeItsDigest shows.
            dm.Dados_PedidoFP(idPedido, false);
        }
        f.append();
        const int id = ProximoID("PEDIDO_FORMAPAG");
        f.setField("ID", id);
        f.setField("IDPEDIDO", idPedido);
        f.setField("ID_FORMAPAG_CUPOM", forma);
        f.setField("VINCULAR", "N");
        f.setField("VALOR", valor);
        f.setField("TIPO_DOCUMENTO", 0);
        f.setField("DESCRICAO", descricao);
        EXPECT_TRUE(GravaDados(f));
        return id;
    }

    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    // Declared after the database, so the data module is destroyed first.
    TDmTramix dm;
};

// ---------------------------------------------------------------------------
// What each column type contributes

class TextoPorTipoTest : public RegistroMD5Test {
protected:
    void SetUp() override
    {
        RegistroMD5Test::SetUp();
        // A fresh table for each test. Its columns follow the order of kPartesNulas, which the
        // expected texts depend on.
        c().execute(kTabelaTipos);
    }

    // The text of a row whose only non-null column (besides ID) is `coluna`,
    // with that column's part replaced by `parte`.
    static QString esperado(int id, const QString& coluna, const QString& parte)
    {
        // Worked example: esperado(3, "INTEIRO", "-42") gives "3-4200000" followed by "30/12/1899"
        // three times. That is the ID, then -42, then the five zeros of the null DECIMAL3, PRECO,
        // QTD, DUPLO and SIMPLES, then the null DIA, HORA and MOMENTO.
        QString s = QString::number(id);
        for (const auto& [nome, nula] : kPartesNulas) {
            s += nome == coluna ? parte : nula;
        }
        return s;
    }
};

TEST_F(TextoPorTipoTest, EachColumnTypeAddsItsOwnForm)
{
    struct Caso {
        const char* coluna;
        QVariant valor;
        QString parte;
    };
    const std::vector<Caso> casos = {
        {"TEXTO", QString("  Arroz  tipo 1 \t"), "Arroz  tipo 1"},
        {"TEXTO", QString("   "), ""},
        {"TEXTO", QString("AÇÚCAR"), "AÇÚCAR"},
        {"FIXO", QString("AB"), ""},
        {"INTEIRO", -42, "-42"},
        {"INTEIRO", 0, "0"},
        {"PEQUENO", 7, ""},
        {"GRANDE", qlonglong(123456789012LL), ""},
        {"DECIMAL3", 1.5, "1,5"},
        {"DECIMAL3", 0.1, "0,1"},
        {"DECIMAL3", 1234567.891, "1234567,891"},
        {"DECIMAL3", -2.005, "-2,005"},
        {"PRECO", 19.99, "19,99"},
        {"QTD", 2.5, "2,5"},
        {"DUPLO", 1.5, "1,5"},
        {"DUPLO", 0.1, "0,1"},
        {"DUPLO", 1234567.891, "1234567,891"},
        {"DUPLO", 1e20, "1E20"},
        {"DUPLO", 123456789012345678.0, "1,23456789012346E17"},
        {"DUPLO", 0.1 + 0.2, "0,3"},
        // scientific below 0.0001, as the back office prints it
        {"DUPLO", 0.0000442615029219009, "4,42615029219009E-5"},
        {"DUPLO", 0.00001, "1E-5"},
        {"DUPLO", 0.0000999, "9,99E-5"},
        {"DUPLO", -0.00005, "-5E-5"},
        {"DUPLO", 0.0001, "0,0001"},
        {"DUPLO", -0.0001, "-0,0001"},
        {"DUPLO", 0.00009999999999999999, "0,0001"}, // rounds up to the fixed form
        {"DUPLO", 0.000123, "0,000123"},
        // and from 16 integer digits up
        {"DUPLO", 999999999999999.0, "999999999999999"},
        {"DUPLO", 1e15, "1E15"},
        {"DUPLO", -1e15, "-1E15"},
        {"DUPLO", 1234567890123456.0, "1,23456789012346E15"},
        {"SIMPLES", 1.5, "1,5"},
        {"SIMPLES", 0.1, "0,100000001490116"}, // single precision read back as double
        {"DIA", QDate(2024, 3, 5), "05/03/2024"},
        {"HORA", QTime(14, 30, 15), "30/12/1899 14:30:15"},
        {"HORA", QTime(0, 0), "30/12/1899"},
        {"MOMENTO", QDateTime(QDate(2024, 3, 5), QTime(0, 0)), "05/03/2024"},
        {"MOMENTO", QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)), "05/03/2024 09:07:03"},
        {"MOMENTO", QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), "31/12/2024 23:59:59"},
        {"MOMENTO", QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0, 500)), "31/12/2024 00:00:00"},
        {"NOTA", QString("uma nota qualquer"), ""},
        {"ATIVO", true, ""},
    };
    int id = 0;
    for (const Caso& caso : casos) {
        ++id;
        const QString coluna = QString::fromLatin1(caso.coluna);
        // Each case gets its own ID, so the leading ID part differs from row to row and esperado
        // must be given it.
        c().execute("insert into tipos (id, " + coluna + ") values (:id, :v)", {{"id", id}, {"v", caso.valor}});
        const db::Row row = linha("tipos", id);
        // The text is built from the row as read back, so it sees the stored value. For example,
        // 0.1 in a FLOAT comes back as 0,100000001490116.
        EXPECT_EQ(TextoMD5Registro(row.columns(), row.values()), esperado(id, coluna, caso.parte))
            << caso.coluna << " = " << caso.valor.toString().toStdString();
    }
}

TEST_F(TextoPorTipoTest, NullsAndAFullRowWithAKnownDigest)
{
    c().execute("insert into tipos (id) values (1)");
    const db::Row nula = linha("tipos", 1);
    // A row with only an ID: "1", then six zeros for INTEIRO, DECIMAL3, PRECO, QTD, DUPLO and
    // SIMPLES, then the null date, time and timestamp, each written as 30/12/1899.
    EXPECT_EQ(TextoMD5Registro(nula.columns(), nula.values()), "1000000" "30/12/1899" "30/12/1899" "30/12/1899");

    c().execute("insert into tipos values (7, ' Óleo de soja ', 'XYZ', 12, 3, 99999999999, 2.5, 10.9, 1.5, 0.75, 2, "
                "'2025-01-31', '08:00:01', '2025-02-28 13:45:00', 'nota', true, 'qualquer')");
    const db::Row cheia = linha("tipos", 7);
    // FIXO, PEQUENO, GRANDE, NOTA, ATIVO and the MD5REGISTRO column add nothing. 10.9 in
    // NUMERIC(9,2) reads back as "10,9" and the FLOAT 2 as "2".
    const QString texto = "7" "Óleo de soja" "12" "2,5" "10,9" "1,5" "0,75" "2" "31/01/2025" "30/12/1899 08:00:01"
                          "28/02/2025 13:45:00";
    EXPECT_EQ(TextoMD5Registro(cheia.columns(), cheia.values()), texto);
    // md5 of the bytes "7?leo de soja122,510,91,50,75231/01/202530/12/1899 08:00:0128/02/2025 13:45:00"
    EXPECT_EQ(CalculaMD5Registro(cheia), "3129F6B143FAF2F48B9C9967A6EF7532");
}

TEST_F(TextoPorTipoTest, AccentedTextHasTheDigestOfItsQuestionMarkForm)
{
    auto digestoCom = [this](const QString& texto) {
        c().execute("delete from tipos");
        c().execute("insert into tipos (id, texto, dia) values (1, :t, '2024-01-02')", {{"t", texto}});
        return CalculaMD5Registro(linha("tipos", 1));
    };
    // Each accented letter counts as exactly one '?'. Replacing it with another letter changes the
    // digest, and so does dropping one of the '?'.
    const QString acentuado = digestoCom("AÇÚCAR CRISTAL É BOM");
    EXPECT_EQ(acentuado, digestoCom("A??CAR CRISTAL ? BOM"));
    EXPECT_NE(acentuado, digestoCom("AXXCAR CRISTAL X BOM"));
    EXPECT_NE(acentuado, digestoCom("A?CAR CRISTAL ? BOM"));
}

// Values set on the data set in forms the database converts on the way in
// (more decimals than the column keeps, a double on a FLOAT, a date-time on
// a DATE or a TIME, a date or a time of day on a TIMESTAMP): the digest
// stored on save is the one the check reproduces from the stored row.
TEST_F(TextoPorTipoTest, DigestStoredOnSaveIsTheOneReadBack)
{
    // Opened on ID 0, which no row has, so append starts from an empty set that has the table's
    // columns.
    db::DataSet ds("TIPOS");
    instalaMD5(ds);
    ds.open("select * from tipos where id = :pID", {{"pID", 0}});

    struct Linha {
        QVariant decimal3, preco, duplo, simples, dia, hora, momento;
    };
    // The values are chosen so the database converts them on the way in: decimals beyond the
    // column's scale, a double into a FLOAT, date-times into DATE and TIME, a date or time into a
    // TIMESTAMP, and milliseconds. The third row is mostly null.
    const std::vector<Linha> linhas = {
        {1.23456, 19.999, 0.1 + 0.2, 0.1, QDateTime(QDate(2024, 3, 5), QTime(15, 0)),
         QDateTime(QDate(2024, 1, 1), QTime(8, 15, 30, 250)), QDate(2024, 3, 5)},
        {-0.0004, 7, 1e20, 1.0 / 3.0, QDate(2000, 2, 29), QTime(0, 0, 0, 999), QTime(10, 20, 30)},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
         QDateTime(QDate(2026, 3, 15), QTime(23, 59, 59, 999))},
    };
    int id = 0;
    for (const Linha& l : linhas) {
        ds.append();
        ds.setField("ID", ++id);
        ds.setField("TEXTO", " Feijão  ");
        ds.setField("FIXO", "F");
        ds.setField("INTEIRO", qlonglong(id * 1000));
        ds.setField("DECIMAL3", l.decimal3);
        ds.setField("PRECO", l.preco);
        ds.setField("DUPLO", l.duplo);
        ds.setField("SIMPLES", l.simples);
        ds.setField("DIA", l.dia);
        ds.setField("HORA", l.hora);
        ds.setField("MOMENTO", l.momento);
        ds.setField("NOTA", "texto");
        ASSERT_TRUE(GravaDados(ds)) << op.allTexts().join('\n').toStdString();
        const QString salvo = ds.text("MD5REGISTRO");
        ASSERT_EQ(salvo.size(), 32);

        const db::Row row = linha("tipos", id);
        // The stored digest must match the one the data set holds and the one recomputed from
        // select *. If it were computed from the values as typed, the converted rows would fail
        // here.
        EXPECT_EQ(row.text("MD5REGISTRO"), salvo) << "row " << id;
        EXPECT_EQ(CalculaMD5Registro(row), salvo)
            << "row " << id << ": read back " << TextoMD5Registro(row.columns(), row.values()).toStdString();
    }
}

// ---------------------------------------------------------------------------
// Save-rule order

TEST_F(TextoPorTipoTest, RulesRunBeforeTheDigestWhicheverWayTheyWereInstalled)
{
    db::DataSet ds("TIPOS");
    int antes = 0, depois = 0;
    // A rule set on beforePost before the digest is installed must still run, and run before the
    // digest.
    ds.beforePost = [&](db::DataSet& d) {
        ++antes;
        d.setField("TEXTO", "da regra antiga");
    };
    instalaMD5(ds);
    // Installing twice must leave a single digest step. The final check still matches the stored
    // row.
    instalaMD5(ds); // a second installation keeps one digest step
    encadeiaAntesDoMD5(ds, [&](db::DataSet& d) {
        ++depois;
        // Throwing db::Abort refuses the save. The rule has already run, but the digest step has
        // not.
        if (d.integer("INTEIRO") < 0) {
            throw db::Abort();
        }
        d.setField("DUPLO", 2.5);
    });

    ds.open("select * from tipos where id = :pID", {{"pID", 0}});
    ds.append();
    ds.setField("ID", 1);
    ds.setField("INTEIRO", 5);
    // Both rules run once. Their changes to TEXTO and DUPLO are in the stored row and covered by
    // its digest.
    ASSERT_TRUE(GravaDados(ds));
    EXPECT_EQ(antes, 1);
    EXPECT_EQ(depois, 1);
    const db::Row row = linha("tipos", 1);
    EXPECT_EQ(row.text("TEXTO"), "da regra antiga");
    EXPECT_EQ(row.real("DUPLO"), 2.5);
    EXPECT_EQ(row.text("MD5REGISTRO"), CalculaMD5Registro(row));

    // A refusal stops the save before the digest: the row stays in edit.
    ds.edit();
    ds.setField("INTEIRO", -1);
    const QString anterior = ds.text("MD5REGISTRO");
    // The refusal leaves the set in Edit with the old digest, and the database still holds INTEIRO
    // 5.
    EXPECT_FALSE(GravaDados(ds));
    EXPECT_EQ(ds.state(), db::DataSet::State::Edit);
    EXPECT_EQ(ds.text("MD5REGISTRO"), anterior);
    EXPECT_EQ(linha("tipos", 1).integer("INTEIRO"), 5);
}

// ---------------------------------------------------------------------------
// Sales rows

TEST_F(RegistroMD5Test, SaleRowsPassTheCheckUntilAColumnIsChangedDirectly)
{
    const int venda = novaVenda();
    const int item1 = novoItem(venda, 1, "AÇÚCAR CRISTAL 1KG", 2, 4.99);
    const int item2 = novoItem(venda, 2, "  CAFÉ 500G ", 1.5, 17.9);
    const int pag1 = novoPagamento(venda, 1, 20, "DINHEIRO");
    const int pag2 = novoPagamento(venda, 2, 0.13, "CARTAO");

    // The item data set carries the sale's COO and CCF as COO_1 and CCF_1:
    // they are left out, so its text is that of the plain row.
    dm.CdsPedidoItens.locate("ID", item1);
    const db::Row plano = linha("pedido_itens", item1);
    EXPECT_EQ(TextoMD5Registro(dm.CdsPedidoItens.columns(), dm.CdsPedidoItens.currentValues()),
              TextoMD5Registro(plano.columns(), plano.values()));

    // tipo is the check's kind: 0 is the sale header, 1 an item, 8 a payment. irmao is another row
    // of the same kind that must keep passing, or -1 when there is none.
    struct Caso {
        int tipo;
        const char* tabela;
        int id;  // row changed
        int id2; // second id of the check
        int irmao;
        const char* coluna;
        QVariant valor;
    };
    const std::vector<Caso> casos = {
        {0, "pedido", venda, 0, -1, "CLIENTE", QString("JOSE DA SILVA")},
        {0, "pedido", venda, 0, -1, "VALOR_TOTAL", 12.35},
        {0, "pedido", venda, 0, -1, "COO", 124},
        {0, "pedido", venda, 0, -1, "DATA_ENTREGA", QDateTime(QDate(2026, 3, 16), QTime(0, 0))},
        {0, "pedido", venda, 0, -1, "HORA_PEDIDO", QDateTime(QDate(1899, 12, 30), QTime(10, 20, 31))},
        {0, "pedido", venda, 0, -1, "ID_FORMAPAG", 3},
        {1, "pedido_itens", item1, item1, item2, "DESCRICAO", QString("ACUCAR CRISTAL 1KG")},
        {1, "pedido_itens", item1, item1, item2, "QUANTIDADE", 3.0},
        {1, "pedido_itens", item1, item1, item2, "NUM_ITEM", 9},
        {8, "pedido_formapag", pag2, pag2, pag1, "VALOR", 0.14},
        {8, "pedido_formapag", pag2, pag2, pag1, "DESCRICAO", QString("CARTAO DEBITO")},
        {8, "pedido_formapag", pag2, pag2, pag1, "TIPO_DOCUMENTO", 2},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.tabela) + "." + caso.coluna);
        // The row must pass before each change, so each failure below comes from that change
        // alone.
        ASSERT_TRUE(VerificaMD5Registro(dm, caso.tipo, venda, caso.id2));
        const QString tabela = QString::fromLatin1(caso.tabela);
        const QString coluna = QString::fromLatin1(caso.coluna);
        const QVariant original = linha(tabela, caso.id).value(coluna);

        // A direct update skips the data set's rules, so the stored digest no longer matches the
        // row.
        c().execute("update " + tabela + " set " + coluna + " = :v where id = :id", {{"v", caso.valor}, {"id", caso.id}});
        EXPECT_FALSE(VerificaMD5Registro(dm, caso.tipo, venda, caso.id2));
        // Each row has its own digest, so changing one item or payment leaves its sibling passing.
        if (caso.irmao >= 0) {
            EXPECT_TRUE(VerificaMD5Registro(dm, caso.tipo, venda, caso.irmao));
        }

        // Putting the original value back makes the check pass again: the digest depends only on
        // the values. HORA_PEDIDO gets its 456 ms back as well.
        c().execute("update " + tabela + " set " + coluna + " = :v where id = :id", {{"v", original}, {"id", caso.id}});
        EXPECT_TRUE(VerificaMD5Registro(dm, caso.tipo, venda, caso.id2));
    }

    // The header's counters are not part of the items' digest.
    c().execute("update pedido set coo = 999, ccf = 998 where id = :id", {{"id", venda}});
    // The items' digest leaves the header's counters out, so they still pass.
    EXPECT_TRUE(VerificaMD5Registro(dm, 1, venda, item1));
    EXPECT_TRUE(VerificaMD5Registro(dm, 1, venda, item2));

    // Same values, letter case of the stored digest changed: a mismatch.
    c().execute("update pedido_itens set md5registro = lower(md5registro) where id = :id", {{"id", item2}});
    // The stored digest is compared letter for letter, and the values are stored in upper case. A
    // lower-case copy of the right digest fails.
    EXPECT_FALSE(VerificaMD5Registro(dm, 1, venda, item2));
    c().execute("update pedido_itens set md5registro = upper(md5registro) where id = :id", {{"id", item2}});
    EXPECT_TRUE(VerificaMD5Registro(dm, 1, venda, item2));
}

TEST_F(RegistroMD5Test, RowsNotFoundMissingTablesAndUnknownKindsFail)
{
    const int venda = novaVenda();
    const int item = novoItem(venda, 1, "PAO", 1, 1);
    const int pag = novoPagamento(venda, 1, 1, "DINHEIRO");
    ASSERT_TRUE(VerificaMD5Registro(dm, 0, venda, 0));
    ASSERT_TRUE(VerificaMD5Registro(dm, 1, venda, item));
    ASSERT_TRUE(VerificaMD5Registro(dm, 8, venda, pag));

    // A missing sale, item or payment fails the check. So does a mismatched pair of sale and item
    // ids.
    EXPECT_FALSE(VerificaMD5Registro(dm, 0, venda + 100, 0));
    EXPECT_FALSE(VerificaMD5Registro(dm, 1, venda, item + 100));
    EXPECT_FALSE(VerificaMD5Registro(dm, 1, venda + 100, item));
    EXPECT_FALSE(VerificaMD5Registro(dm, 8, venda, pag + 100));
    EXPECT_FALSE(VerificaMD5Registro(dm, 7, 12345, 0));

    // A row saved without a digest never passes.
    c().execute("update pedido set md5registro = null where id = :id", {{"id", venda}});
    // A null MD5REGISTRO fails even though every other column is unchanged.
    EXPECT_FALSE(VerificaMD5Registro(dm, 0, venda, 0));

    // Summaries, dispensings and the card register live in tables of other
    // modules; where they are missing the rows cannot be vouched for.
    for (int tipo : {5, 6, 9, 10}) {
        // Starts as true, so a false result must come from the call itself.
        bool ok = true;
        EXPECT_NO_THROW(ok = VerificaMD5Registro(dm, tipo, 1, 1)) << tipo;
        EXPECT_FALSE(ok) << tipo;
    }
    EXPECT_FALSE(VerificaMD5Registro(dm, 11, venda, 0));
    EXPECT_FALSE(VerificaMD5Registro(dm, -1, venda, 0));

    // A database failure is not a verdict on the row.
    c().close();
    // With the connection closed, the check throws db::Error instead of returning false.
    EXPECT_THROW(VerificaMD5Registro(dm, 0, venda, 0), db::Error);
}

TEST_F(RegistroMD5Test, ProductsControlDocumentsAndTechnicalData)
{
    // Product rows come from the registration module; here one is inserted
    // directly and given the digest of its stored row.
    c().execute("insert into produtos (id, descricao, ativo, codigo_ncm, edita_desc_ped, bens_consumo, "
                "prod_componente, preco_venda, estoque, data_estoque) values (5, 'CAFÉ TORRADO', 'T', '09012100', "
                "'N', 'N', 'N', 17.9, 3, '2026-03-01 08:00:00')");
    // The digest is computed from the stored row, including its converted price and timestamp.
    c().execute("update produtos set md5registro = :m where id = 5", {{"m", CalculaMD5Registro(linha("produtos", 5))}});
    EXPECT_TRUE(VerificaMD5Registro(dm, 2, 5, 0));
    // Kinds 2 and 3 both check the product row with this id.
    EXPECT_TRUE(VerificaMD5Registro(dm, 3, 5, 0));
    // CHAR flags contribute nothing; a price does.
    c().execute("update produtos set ativo = 'F' where id = 5");
    // ATIVO is a CHAR flag, so changing it leaves the digest valid. A price change breaks it.
    EXPECT_TRUE(VerificaMD5Registro(dm, 2, 5, 0));
    c().execute("update produtos set preco_venda = 17.89 where id = 5");
    EXPECT_FALSE(VerificaMD5Registro(dm, 2, 5, 0));

    auto& doc = dm.CdsControleDoc;
    // Opened on ID 0 so that append starts from an empty set.
    doc.open("select * from controledocecf where controledocecf.id = :pID", {{"pID", 0}});
    doc.append();
    doc.setField("ID", 3);
    doc.setField("COO", 100);
    doc.setField("GNF", 7);
    doc.setField("SIGLA", "RG");
    doc.setField("DATA", QDate(2026, 3, 15));
    doc.setField("HORA", QTime(9, 0, 5));
    doc.setField("CAIXA", "001");
    doc.setField("IDEMPRESA", 1);
    ASSERT_TRUE(GravaDados(doc));
    // Kind 7 checks the controledocecf row by id. Saving through the data set stored its digest,
    // and a later direct change to GNF breaks it.
    EXPECT_TRUE(VerificaMD5Registro(dm, 7, 3, 0));
    c().execute("update controledocecf set gnf = 8 where id = 3");
    EXPECT_FALSE(VerificaMD5Registro(dm, 7, 3, 0));

    // Kind 4 checks the technical-data set's current row as loaded.
    auto& dt = dm.CdsDadosTecnicos;
    // Kind 4 reads the technical-data set's current row, so it fails while the set is closed.
    EXPECT_FALSE(VerificaMD5Registro(dm, 4, 0, 0)); // not open
    dt.open("select * from dados_tecnicos");
    dt.append();
    dt.setField("ID", 1);
    dt.setField("EMPRESA", "SOFTWARE HOUSE LTDA");
    dt.setField("VERSAO", "1.0.0.0");
    dt.setField("DATA_ESTOQUE", QDate(2026, 1, 1));
    ASSERT_TRUE(GravaDados(dt));
    EXPECT_TRUE(VerificaMD5Registro(dm, 4, 0, 0));
    c().execute("update dados_tecnicos set versao = '1.0.0.1'");
    // Reloading puts the directly changed row into the set. Without the reload, kind 4 would still
    // see the row as it was saved.
    dt.open("select * from dados_tecnicos");
    EXPECT_FALSE(VerificaMD5Registro(dm, 4, 0, 0));
}

TEST_F(RegistroMD5Test, PaymentCopiesTheSaleCountersBeforeItsDigest)
{
    const int venda = novaVenda(); // COO 123, CCF 45, GNF 6, serial 900012345
    // The header stays open from novaVenda. Its counters are what the payment's save copies.
    dm.Dados_PedidoFP(venda, false);
    dm.CdsPedidoFP.append();
    const int pag = ProximoID("PEDIDO_FORMAPAG");
    dm.CdsPedidoFP.setField("ID", pag);
    dm.CdsPedidoFP.setField("IDPEDIDO", venda);
    dm.CdsPedidoFP.setField("ID_FORMAPAG_CUPOM", 1);
    dm.CdsPedidoFP.setField("VINCULAR", "N");
    // The payment's own COO and serial, which the save overwrites with the header's values.
    dm.CdsPedidoFP.setField("COO", 1);
    dm.CdsPedidoFP.setField("NUMSERIEECF", "OUTRO");
    ASSERT_TRUE(GravaDados(dm.CdsPedidoFP));

    db::Row row = linha("pedido_formapag", pag);
    EXPECT_EQ(row.integer("COO"), 123);
    EXPECT_EQ(row.integer("CCF"), 45);
    EXPECT_EQ(row.integer("GNF"), 6);
    EXPECT_EQ(row.text("NUMSERIEECF"), "900012345");
    EXPECT_TRUE(VerificaMD5Registro(dm, 8, venda, pag));

    // The header's counters change later (the document is issued): the next
    // save of the payment follows them.
    dm.CdsPedidos.edit();
    dm.CdsPedidos.setField("COO", 200);
    // Clearing GNF in the header clears it in the payment on its next save.
    dm.CdsPedidos.setField("GNF", QVariant());
    ASSERT_TRUE(GravaDados(dm.CdsPedidos));
    dm.CdsPedidoFP.edit();
    dm.CdsPedidoFP.setField("VALOR", 5.5);
    ASSERT_TRUE(GravaDados(dm.CdsPedidoFP));
    row = linha("pedido_formapag", pag);
    EXPECT_EQ(row.integer("COO"), 200);
    EXPECT_TRUE(row.isNull("GNF"));
    EXPECT_TRUE(VerificaMD5Registro(dm, 8, venda, pag));

    // Without an open header the payment keeps its own values.
    dm.CdsPedidos.close();
    const int pag2 = novoPagamento(venda, 2, 3, "PIX");
    dm.CdsPedidoFP.edit();
    dm.CdsPedidoFP.setField("COO", 77);
    ASSERT_TRUE(GravaDados(dm.CdsPedidoFP));
    row = linha("pedido_formapag", pag2);
    EXPECT_EQ(row.integer("COO"), 77);
    EXPECT_TRUE(row.isNull("NUMSERIEECF"));
    EXPECT_TRUE(VerificaMD5Registro(dm, 8, venda, pag2));
}

TEST_F(RegistroMD5Test, AjustarMD5PedidoRestoresDigestsWithoutTouchingOtherColumnsOrRunningRules)
{
    int regrasPedido = 0, regrasItem = 0;
    encadeiaAntesDoMD5(dm.CdsPedidos, [&](db::DataSet& d) {
        ++regrasPedido;
        // If this rule ran during AjustarMD5Pedido, SINCRONIZADO would turn to "N" and the
        // snapshot comparison would catch it.
        d.setField("SINCRONIZADO", "N");
    });
    encadeiaAntesDoMD5(dm.CdsPedidoItens, [&](db::DataSet&) { ++regrasItem; });

    const int venda = novaVenda();
    const int item1 = novoItem(venda, 1, "ARROZ 5KG", 1, 25.9);
    const int item2 = novoItem(venda, 2, "FEIJÃO 1KG", 2, 8.49);
    const int item3 = novoItem(venda, 3, "ÓLEO", 1, 7);
    const int pag = novoPagamento(venda, 1, 50, "DINHEIRO");
    // One header save and three item saves, each running its chained rule once.
    EXPECT_EQ(regrasPedido, 1);
    EXPECT_EQ(regrasItem, 3);

    // What the closing routine does behind the data sets' back.
    c().execute("update pedido set valor_total = 50.78, confirmada = 'S', sincronizado = 'S', "
                "data_entrega = '2026-03-15 10:30:00', modelo = '59' where id = :id",
                {{"id", venda}});
    // item3 is left out, so it keeps a valid digest, and its stored digest must come through
    // unchanged.
    c().execute("update pedido_itens set valor_total = valor_total + 1, coo = 321 where idpedido = :id "
                "and id <> :fora",
                {{"id", venda}, {"fora", item3}});
    EXPECT_FALSE(VerificaMD5Registro(dm, 0, venda, 0));
    EXPECT_FALSE(VerificaMD5Registro(dm, 1, venda, item1));
    EXPECT_FALSE(VerificaMD5Registro(dm, 1, venda, item2));
    EXPECT_TRUE(VerificaMD5Registro(dm, 1, venda, item3));

    // Maps each row's ID to its columns without MD5REGISTRO. This shows that nothing but the
    // digests changed.
    auto semDigesto = [this](const QString& sql, int id) {
        std::map<int, std::map<QString, QVariant>> out;
        for (const db::Row& r : c().query(sql, {{"id", id}})) {
            auto& m = out[r.integer("ID")];
            for (int i = 0; i < r.size(); ++i) {
                if (r.column(i).name != "MD5REGISTRO") {
                    m[r.column(i).name] = r.at(i);
                }
            }
        }
        return out;
    };
    const auto pedidoAntes = semDigesto("select * from pedido where id = :id", venda);
    const auto itensAntes = semDigesto("select * from pedido_itens where idpedido = :id", venda);
    const QString digestoItem3 = linha("pedido_itens", item3).text("MD5REGISTRO");
    const QString digestoPag = linha("pedido_formapag", pag).text("MD5REGISTRO");

    EXPECT_TRUE(AjustarMD5Pedido(dm, venda));

    // xAtMD5 is cleared again once the recompute is done.
    EXPECT_FALSE(dm.xAtMD5);
    EXPECT_TRUE(op.texts("error").isEmpty()) << op.allTexts().join('\n').toStdString();
    EXPECT_TRUE(VerificaMD5Registro(dm, 0, venda, 0));
    for (int item : {item1, item2, item3}) {
        EXPECT_TRUE(VerificaMD5Registro(dm, 1, venda, item)) << item;
    }
    EXPECT_EQ(semDigesto("select * from pedido where id = :id", venda), pedidoAntes);
    EXPECT_EQ(semDigesto("select * from pedido_itens where idpedido = :id", venda), itensAntes);
    EXPECT_EQ(linha("pedido_itens", item3).text("MD5REGISTRO"), digestoItem3);
    EXPECT_EQ(linha("pedido_formapag", pag).text("MD5REGISTRO"), digestoPag);
    // Only the digests were recomputed: no rule ran (SINCRONIZADO stays "S").
    EXPECT_EQ(regrasPedido, 1);
    EXPECT_EQ(regrasItem, 3);

    // Afterwards the rules run again on an ordinary save.
    dm.Dados_Pedido(venda, 0);
    dm.CdsPedidos.edit();
    dm.CdsPedidos.setField("OBSNFE_1", "entregar à tarde");
    ASSERT_TRUE(GravaDados(dm.CdsPedidos));
    // Afterwards an ordinary save runs the rule again and sets SINCRONIZADO to "N".
    EXPECT_EQ(regrasPedido, 2);
    EXPECT_EQ(linha("pedido", venda).text("SINCRONIZADO"), "N");
    EXPECT_TRUE(VerificaMD5Registro(dm, 0, venda, 0));

    // A sale that does not exist is left alone.
    EXPECT_NO_THROW(AjustarMD5Pedido(dm, venda + 100));
    EXPECT_FALSE(dm.xAtMD5);
}

TEST_F(RegistroMD5Test, AjustarMD5PedidoClearsTheFlagWhenItFails)
{
    const int venda = novaVenda();
    // The data sets lose their connection, so the call throws db::Error. The flag must still be
    // cleared.
    db::setConexaoPadrao(nullptr); // the data sets have no connection now
    EXPECT_THROW(AjustarMD5Pedido(dm, venda), db::Error);
    EXPECT_FALSE(dm.xAtMD5);
}

TEST_F(RegistroMD5Test, AjustarMD5PedidoStopsAtTheFirstFailedSave)
{
    const int venda = novaVenda();
    const int item1 = novoItem(venda, 1, "ARROZ 5KG", 1, 25.9);
    const int item2 = novoItem(venda, 2, "FEIJÃO 1KG", 2, 8.49);
    const int item3 = novoItem(venda, 3, "ÓLEO", 1, 7);
    // Every item's digest goes stale, so each one needs a save.
    c().execute("update pedido_itens set valor_total = valor_total + 1 where idpedido = :id", {{"id", venda}});
    c().execute("create exception item_travado 'item travado'");
    // The trigger refuses any update to item2, so its save fails partway through the items.
    c().execute("create trigger trava_item for pedido_itens before update as begin "
                "if (old.id = " + QString::number(item2) + ") then exception item_travado; end");

    EXPECT_FALSE(AjustarMD5Pedido(dm, venda));
    EXPECT_FALSE(dm.xAtMD5);
    EXPECT_EQ(op.texts("error").size(), 1) << op.allTexts().join('\n').toStdString();
    // The header and item1 were saved before the failure and now pass. item3 comes after item2 and
    // was not reached.
    EXPECT_TRUE(VerificaMD5Registro(dm, 0, venda, 0));
    EXPECT_TRUE(VerificaMD5Registro(dm, 1, venda, item1));
    EXPECT_FALSE(VerificaMD5Registro(dm, 1, venda, item2));
    EXPECT_FALSE(VerificaMD5Registro(dm, 1, venda, item3)) << "not reached: the caller knows it failed";
    // The failed save leaves no change pending in the items set that a later save could carry to
    // the database.
    EXPECT_FALSE(dm.CdsPedidoItens.hasChanges());
}

} // namespace
