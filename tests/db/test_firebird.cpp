// The Firebird layer against a real database: column descriptors, value
// round trips, parameters, errors, generators, procedures, migrations and
// two processes on one embedded file.

#include "ScratchDatabase.h"
#include "common/db/Firebird.h"
#include "common/db/Migrations.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace pdv;
using pdv::db::SqlType;

namespace {

// Builds the named-parameter map the tests pass to execute, query, scalar and bind. Names are
// converted with fromLatin1, and a repeated name keeps only its last value because
// QVariantMap::insert replaces the earlier entry.
QVariantMap P(std::initializer_list<std::pair<const char*, QVariant>> items)
{
    QVariantMap m;
    for (const auto& [k, v] : items) {
        m.insert(QString::fromLatin1(k), v);
    }
    return m;
}

// Each test gets its own scratch database and a connection to it, so tables created in one test
// never collide with another test's tables. Tests here build every table themselves, so they use
// the false variant instead of the default ScratchDatabase, which the bundled-schema test below
// uses as the migrated database.
class FirebirdTest : public ::testing::Test {
protected:
    test::ScratchDatabase db{false};
    // This reference is taken from db, so db must stay declared first. Members initialise in
    // declaration order, and swapping the two lines would call conn() on an object not yet
    // constructed.
    db::Connection& c = db.conn();
};

// Checks the raw Firebird column descriptors. A NUMERIC(15,3) comes back as a 64-bit integer with
// scale -3, so 1234.567 travels as 1234567 and the caller divides by 10^3.
TEST_F(FirebirdTest, DescribesRawColumnTypes)
{
    c.execute("create table tipos (c char(3), v varchar(5), s smallint, i integer, b bigint, n numeric(15,3), "
              "d double precision, ts timestamp, dt date, tm time, m blob sub_type text)");
    db::Transaction tx(c);
    db::Statement st(tx, "select * from tipos");
    const auto& cols = st.columns();
    // ASSERT stops the test on a count mismatch, so the loop below never indexes expected[] past
    // its eleven entries.
    ASSERT_EQ(cols.size(), 11u);
    struct Expect {
        const char* name;
        SqlType type;
        short scale;
        int chars;
    };
    // The names are upper case because Firebird folds unquoted identifiers to upper case.
    // charLength is the declared length for CHAR and VARCHAR and 0 for every other type, blobs
    // included.
    const Expect expected[] = {
        {"C", SqlType::Text, 0, 3},      {"V", SqlType::Varying, 0, 5}, {"S", SqlType::Short, 0, 0},
        {"I", SqlType::Long, 0, 0},      {"B", SqlType::Int64, 0, 0},   {"N", SqlType::Int64, -3, 0},
        {"D", SqlType::Double, 0, 0},    {"TS", SqlType::Timestamp, 0, 0}, {"DT", SqlType::Date, 0, 0},
        {"TM", SqlType::Time, 0, 0},     {"M", SqlType::Blob, 0, 0},
    };
    for (size_t i = 0; i < cols.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(cols[i].name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(cols[i].relation, QStringLiteral("TIPOS"));
        EXPECT_EQ(cols[i].type, expected[i].type);
        if (expected[i].type != SqlType::Blob) { // a blob's scale slot holds its character set
            EXPECT_EQ(cols[i].scale, expected[i].scale);
        }
        EXPECT_EQ(cols[i].charLength, expected[i].chars);
    }
    // Subtype 1 is what marks a blob as text rather than binary. Column 10 is M, the last in the
    // create statement.
    EXPECT_EQ(cols[10].subtype, 1); // text blob
}

// Writes every column kind through named parameters into WIN1252 columns and reads each value back
// unchanged. A second row with only the key checks that the other columns come back as NULL.
TEST_F(FirebirdTest, ValuesRoundTripThroughWin1252Columns)
{
    c.execute("create table valores (id integer not null primary key, c char(4), v varchar(30), s smallint, "
              "n numeric(15,3), d double precision, ts timestamp, dt date, tm time, m blob sub_type text)");
    // The time carries 123 milliseconds, and the equality check below requires the timestamp
    // conversion to keep them.
    const QDateTime ts(QDate(2026, 2, 28), QTime(23, 59, 58, 123));
    const QString accented = QStringLiteral("Açúcar União ção");
    // The memo is 40005 characters with accented text at the very end, so truncation or a
    // character-set slip in a long text blob shows up in the last characters.
    const QString memo = QString(40000, QLatin1Char('x')) + QStringLiteral("fim é");
    c.execute("insert into valores values (:id, :c, :v, :s, :n, :d, :ts, :dt, :tm, :m)",
              P({{"id", 1}, {"c", "ab"}, {"v", accented}, {"s", -7}, {"n", 1234.567}, {"d", 0.1 + 0.2}, {"ts", ts},
                 {"dt", QDate(2024, 2, 29)}, {"tm", QTime(7, 5, 3)}, {"m", memo}}));
    // Only the key is given, so every other column of row 2 must come back NULL, which the loop
    // below checks.
    c.execute("insert into valores (id) values (2)");

    const auto rows = c.query("select * from valores order by id");
    ASSERT_EQ(rows.size(), 2u);
    const auto& r = rows[0];
    // The CHAR(4) column holds 'ab' and returns exactly two trailing spaces: padded to the
    // declared width and no further.
    EXPECT_EQ(r.text("C"), QStringLiteral("ab  ")); // CHAR keeps its padding, no more
    EXPECT_EQ(r.text("V"), accented);
    EXPECT_EQ(r.value("S").toInt(), -7);
    // The numeric is rebuilt from a scaled integer, so it is compared with a tolerance. The double
    // column below uses exact equality instead.
    EXPECT_DOUBLE_EQ(r.real("N"), 1234.567);
    EXPECT_EQ(r.real("D"), 0.1 + 0.2); // doubles travel bit for bit
    EXPECT_EQ(r.value("TS").toDateTime(), ts);
    EXPECT_EQ(r.value("DT").toDate(), QDate(2024, 2, 29));
    EXPECT_EQ(r.value("TM").toTime(), QTime(7, 5, 3));
    EXPECT_EQ(r.text("M"), memo);
    // The loop starts at 1 to skip ID, the only column row 2 set.
    for (int i = 1; i < rows[1].size(); ++i) {
        EXPECT_FALSE(rows[1].at(i).isValid()) << "column " << i << " should be NULL";
    }
    // A character outside WIN1252 cannot be stored: the driver says so.
    EXPECT_THROW(c.execute("insert into valores (id, v) values (3, :v)", P({{"v", QStringLiteral("日本")}})), db::Error);
}

// The parser must see a colon as a parameter only in plain SQL text. A colon inside a string
// literal, inside a quoted identifier or inside either kind of comment stays as it is.
TEST_F(FirebirdTest, NamedParametersSkipQuotesAndComments)
{
    const auto parsed = db::parseNamedParameters(
        "select ':naoParam', \"A:B\" from t -- :comentario\n where a = :pA and b = :pB /* :x */ and c = :pA");
    // Names come in order of appearance, one per placeholder, so pA appears twice and the three
    // names match the three question marks.
    EXPECT_EQ(parsed.names, (QStringList{"pA", "pB", "pA"}));
    EXPECT_TRUE(parsed.sql.contains("':naoParam'"));
    EXPECT_EQ(parsed.sql.count('?'), 3);

    c.execute("create table p (a integer, b varchar(20))");
    // The apostrophe in "it's" travels as a bound value, so it needs no doubling in the SQL text.
    c.execute("insert into p values (:a, :b)", P({{"a", 5}, {"b", "it's"}}));
    // One name used twice binds both places; quotes in values are just data.
    EXPECT_EQ(c.scalar("select count(*) from p where a = :x and a + 0 = :x and b = :b",
                       P({{"x", 5}, {"b", "it's"}})).toInt(), 1);
    // A value that looks like SQL syntax is compared as a plain string, so it matches no row and
    // the count is 0.
    EXPECT_EQ(c.scalar("select count(*) from p where b = :b", P({{"b", "' or '1'='1"}})).toInt(), 0);
}

// A driver failure surfaces as db::Error carrying the server's message, which names the missing
// table in upper case, and a nonzero sqlcode.
TEST_F(FirebirdTest, ErrorsCarryTheDriverMessage)
{
    try {
        c.execute("select * from tabela_que_nao_existe");
        FAIL() << "no error raised";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains("TABELA_QUE_NAO_EXISTE")) << e.message().toStdString();
        EXPECT_NE(e.sqlcode(), 0);
    }
    db::Transaction tx(c);
    // Executing with a placeholder left unbound throws, and so does binding a name the statement
    // does not have. Both statements are temporaries destroyed at the end of their expression.
    EXPECT_THROW(db::Statement(tx, "select :a from rdb$database").execute(), db::Error); // unbound
    EXPECT_THROW(db::Statement(tx, "select 1 from rdb$database").bind("nada", 1), db::Error);
}

// Opening a file that is not a Firebird database, or a path that does not exist, throws db::Error.
// After both failures the connection reports itself as not open.
TEST_F(FirebirdTest, OpeningSomethingThatIsNotADatabaseFails)
{
    QTemporaryDir dir;
    const QString bogus = dir.path() + "/DADOS.GDB";
    QFile f(bogus);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("isto nao e um banco firebird");
    f.close();
    db::Connection other;
    try {
        // The params are the file path, the user SYSDBA and an empty password. The text written
        // above stands where a database header should be, so the open must fail.
        other.open({bogus, "SYSDBA", "", ""});
        FAIL() << "opened a text file as a database";
    } catch (const db::Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_THROW(other.open({dir.path() + "/nao-existe.gdb", "SYSDBA", "", ""}), db::Error);
    EXPECT_FALSE(other.isOpen());
}

// Covers generators, both kinds of stored procedure, and rollback when a transaction is dropped
// uncommitted.
TEST_F(FirebirdTest, GeneratorsAndProceduresAndTransactions)
{
    c.execute("create generator pedido_id");
    // nextId("PEDIDO") reads generator PEDIDO_ID, as the create statement above shows. A new
    // generator stands at 0, so the calls return 1 and then 2.
    EXPECT_EQ(c.nextId("PEDIDO"), 1);
    EXPECT_EQ(c.nextId("PEDIDO"), 2);
    // A name holding SQL punctuation makes nextId throw db::Error instead of returning a number.
    EXPECT_THROW(c.nextId("PEDIDO_ID,1) FROM RDB$DATABASE; --"), db::Error);

    // DOBRO uses suspend, so it is selectable and is read with select ... from dobro(:x): 21 * 2 =
    // 42.
    c.execute("create procedure dobro (x integer) returns (o_id integer) as begin o_id = x * 2; suspend; end");
    EXPECT_EQ(c.scalar("select o_id from dobro(:x)", P({{"x", 21}})).toInt(), 42);
    // SOMA has no suspend. Through execute procedure it yields exactly one output row (2 + 3 = 5),
    // so the second fetch returns false.
    c.execute("create procedure soma (a integer, b integer) returns (r integer) as begin r = a + b; end");
    {
        db::Transaction tx(c);
        db::Statement st(tx, "execute procedure soma :a, :b");
        st.bind(P({{"a", 2}, {"b", 3}})).execute();
        ASSERT_TRUE(st.fetch());
        EXPECT_EQ(st.row().integer("R"), 5);
        EXPECT_FALSE(st.fetch());
    }

    c.execute("create table t (id integer)");
    {
        db::Transaction tx(c);
        db::Statement st(tx, "insert into t values (1)");
        st.execute();
        // affectedRows counts the single inserted row even though the transaction is about to be
        // rolled back.
        EXPECT_EQ(st.affectedRows(), 1);
        // leaving the scope without commit rolls back
    }
    EXPECT_EQ(c.scalar("select count(*) from t").toInt(), 0);
}

// Statements kept prepared for a walk: the same text is the same statement,
// run again with new values, whether or not its last rows were all read.
TEST_F(FirebirdTest, PreparedStatementsRunAgainWithNewValues)
{
    c.execute("create table t (id integer, v integer)");
    db::Transaction tx(c);
    // The cache belongs to tx and hands out one Statement per SQL text. Statements it returns are
    // used by reference and must not outlive it.
    db::InstrucoesPreparadas instrucoes(tx);
    const QString insere = "insert into t values (:id, :v)";
    for (int i = 1; i <= 3; ++i) {
        db::Statement& st = instrucoes.da(insere);
        EXPECT_EQ(&st, &instrucoes.da(insere));
        st.bind(P({{"id", i}, {"v", i * 10}})).execute();
    }
    // With id >= 1 the query matches rows 10, 20 and 30. Only the first is fetched, leaving the
    // cursor open with rows unread when the same statement runs again.
    db::Statement& le = instrucoes.da("select t.v from t where t.id >= :id order by t.id");
    le.bind("id", 1).execute();
    ASSERT_TRUE(le.fetch()); // two rows left unread
    EXPECT_EQ(le.row().integer("V"), 10);
    instrucoes.da("update t set v = v + 1 where id = :id").bind("id", 3).execute();
    // Between the two runs the update made row 3 equal to 31, and the new run sees only that row,
    // so a single fetch returns 31.
    le.bind("id", 3).execute();
    ASSERT_TRUE(le.fetch());
    EXPECT_EQ(le.row().integer("V"), 31);
    EXPECT_FALSE(le.fetch());
    // The rows and the update exist only inside tx until the commit. After it the sum is 10 + 20 +
    // 31 = 61.
    tx.commit();
    EXPECT_EQ(c.scalar("select sum(v) from t").toInt(), 61);
}

// A row locked by one transaction: another that waits gets it once the first
// ends; one that does not wait fails at once with a lock conflict.
TEST_F(FirebirdTest, ATransactionThatDoesNotWaitFailsAtOnceOnALockedRow)
{
    c.execute("create table t (id integer)");
    c.execute("insert into t values (1)");
    db::Connection outra;
    // A second connection opened with the same params competes with c for the row.
    outra.open(c.params());
    // Takes the row lock with select ... with lock and returns the transaction, so the lock lasts
    // as long as the returned pointer. The bool chooses whether the transaction waits on a
    // conflict.
    auto trava = [](db::Connection& conn, bool espera) {
        auto tx = std::make_unique<db::Transaction>(conn, espera);
        db::Statement st(*tx, "select t.id from t where t.id = 1 with lock");
        st.execute();
        st.fetchAll();
        return tx;
    };
    auto primeira = trava(c, true);
    try {
        // The no-wait attempt must throw at once. If it did not, its returned transaction would be
        // discarded on this line and rolled back.
        trava(outra, false);
        ADD_FAILURE() << "the locked row was taken";
    } catch (const db::Error& e) {
        EXPECT_TRUE(db::conflitoDeAtualizacao(e)) << e.gdscode() << " " << e.what();
    }
    // Committing the first transaction releases the lock, so the same no-wait attempt now
    // succeeds.
    primeira->commit();
    EXPECT_NO_THROW(trava(outra, false));
}

// SET TERM lines are consumed, not emitted. The comment header produces nothing, and each
// statement comes out without its terminator, so the script gives four statements.
TEST(Migrations, SplitterHonoursSetTermAndComments)
{
    const QString script = "-- cabeçalho\ncreate table a (x integer);\n\ncreate generator a_id;\n"
                           "SET TERM ^ ;\ncreate procedure p returns (r integer) as\nbegin\n r = 1;\n suspend;\nend^\n"
                           "SET TERM ; ^\ncreate table b (y varchar(5));\n";
    const auto st = db::splitStatements(script);
    ASSERT_EQ(st.size(), 4);
    EXPECT_EQ(st[0], "create table a (x integer)");
    EXPECT_TRUE(st[2].startsWith("create procedure p"));
    // Inside the procedure the terminator is ^, so the semicolons in its body stay part of the
    // text.
    EXPECT_TRUE(st[2].contains("r = 1;"));
    EXPECT_EQ(st[3], "create table b (y varchar(5))");
}

// The terminator ends a statement only outside literals, quoted names and
// comments, wherever on the line it falls.
TEST(Migrations, SplitterIgnoresTheTerminatorInsideLiteralsAndComments)
{
    struct Caso {
        const char* script;
        QStringList esperado;
    };
    // Each case pairs a script with the exact statements expected. The case with only comments
    // yields an empty list, and a block comment before the terminator stays in its statement's
    // text.
    const Caso casos[] = {
        {"insert into t (a) values (';\n');\ncreate table u (x integer);",
         {"insert into t (a) values (';\n')", "create table u (x integer)"}},
        {"create table a (x integer) /* a;\n b */;\ncreate table b (y integer);",
         {"create table a (x integer) /* a;\n b */", "create table b (y integer)"}},
        {"insert into t (a) values ('it''s; here');", {"insert into t (a) values ('it''s; here')"}},
        {"create table \"a;b\" (x integer);", {"create table \"a;b\" (x integer)"}},
        {"update t set a = 1 -- not here;\n where b = 2;", {"update t set a = 1 -- not here;\n where b = 2"}},
        {"create table a (x integer); create table b (y integer);", {"create table a (x integer)", "create table b (y integer)"}},
        {"/* only a comment; */\n-- and another;\n", {}},
        {"SET TERM ^ ;\ncreate procedure p as begin x = ';^'; end^\nSET TERM ; ^\ncreate table c (z integer);",
         {"create procedure p as begin x = ';^'; end", "create table c (z integer)"}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.script);
        EXPECT_EQ(db::splitStatements(QString::fromUtf8(k.script)), k.esperado);
    }
}

// Migrations are applied in version order and a version is recorded only once all of its
// statements succeed. migrate returns how many versions it applied.
TEST(Migrations, ApplyOnceInOrderAndStopAtAFailure)
{
    test::ScratchDatabase db(false);
    auto& c = db.conn();
    // Each entry is a version number, a name and a script in the splitter's format.
    const std::vector<db::Migration> ms = {
        {1, "um", "create table m1 (id integer);\ncreate generator m1_id;"},
        {2, "dois", "alter table m1 add nome varchar(10);"},
    };
    // A database that has never been migrated reports version 0.
    EXPECT_EQ(db::schemaVersion(c), 0);
    EXPECT_EQ(db::migrate(c, ms), 2);
    EXPECT_EQ(db::schemaVersion(c), 2);
    EXPECT_EQ(db::migrate(c, ms), 0); // nothing left to do

    auto broken = ms;
    // The first statement of version 3 succeeds and creates M3, and then the misspelled second
    // statement fails.
    broken.push_back({3, "quebrada", "create table m3 (id integer);\ncreate tabel errada;"});
    EXPECT_THROW(db::migrate(c, broken), db::Error);
    EXPECT_EQ(db::schemaVersion(c), 2); // a failed migration is not recorded

    // The mended script resumes at the statement that failed: the table the
    // first attempt created is not created twice.
    auto mended = ms;
    mended.push_back({3, "quebrada", "create table m3 (id integer);\ncreate generator m3_id;"});
    // Only version 3 is counted. Creating M3 again would have raised an error, so this clean pass
    // shows the statement that had already succeeded was not run again.
    EXPECT_EQ(db::migrate(c, mended), 1);
    EXPECT_EQ(db::schemaVersion(c), 3);
    EXPECT_TRUE(c.tableExists("M3"));
}

// The colons in :a and :x belong to the procedure body. migrate must pass them to the server
// untouched, not treat them as named parameters.
TEST(Migrations, ProcedureBodiesKeepTheirOwnVariables)
{
    test::ScratchDatabase db(false);
    auto& c = db.conn();
    const std::vector<db::Migration> ms = {
        {1, "procedimento",
         "SET TERM ^ ;\ncreate procedure soma_um (a integer) returns (x integer) as\nbegin\n"
         "  select :a + 1 from rdb$database into :x;\n  suspend;\nend^\nSET TERM ; ^\n"},
    };
    ASSERT_EQ(db::migrate(c, ms), 1);
    // The procedure returns 41 + 1 = 42.
    EXPECT_EQ(c.scalar("select x from soma_um(41)").toInt(), 42);
}

TEST(Migrations, BundledSchemaHasTheSalesTablesInOrder)
{
    test::ScratchDatabase db; // migrated
    auto& c = db.conn();
    // A fully migrated database stands at the version of the last bundled migration.
    EXPECT_EQ(db::schemaVersion(c), int(db::bundledMigrations().back().version));
    // rdb$field_name is a padded CHAR column, hence the trim.
    const auto cols = c.query("select trim(rdb$field_name) from rdb$relation_fields where rdb$relation_name = 'PEDIDO' "
                              "order by rdb$field_position");
    // PEDIDO has at least 100 columns, in a fixed position order: ID first, PEDIDO_NUM second,
    // NUMEROSESSAO last.
    ASSERT_GE(cols.size(), 100u);
    EXPECT_EQ(cols.front().at(0).toString(), "ID");
    EXPECT_EQ(cols[1].at(0).toString(), "PEDIDO_NUM");
    EXPECT_EQ(cols.back().at(0).toString(), "NUMEROSESSAO");
    // Every integer-keyed sales table has its generator.
    for (const char* gen : {"PEDIDO_ID", "PEDIDO_ITENS_ID", "PEDIDO_FORMAPAG_ID", "CAIXA_ID", "CAIXA_MOV_ID",
                            "CONTAS_ID", "CHEQUES_ID", "EMPRESA_ID", "USUARIOS_ID", "PRODUTOS_ID", "CONTATO_ID"}) {
        // Exactly one row per name. The system table stores generator names in upper case.
        EXPECT_EQ(c.scalar("select count(*) from rdb$generators where rdb$generator_name = :g", P({{"g", gen}})).toInt(), 1)
            << gen;
    }
    // The record digest depends on CHAR vs VARCHAR: check both survive.
    db::Transaction tx(c);
    // In DADOS_PDV, ATIVO must stay VARCHAR, while in CONTATO it must stay CHAR.
    db::Statement st(tx, "select ativo, caixa from dados_pdv");
    EXPECT_EQ(st.columns()[0].type, SqlType::Varying);
    db::Statement st2(tx, "select ativo from contato");
    EXPECT_EQ(st2.columns()[0].type, SqlType::Text);
}

// Two helper processes and this process write to one embedded database at the same time, and every
// insert must land with a unique key.
TEST(Concurrency, TwoProcessesWriteOneEmbeddedDatabase)
{
    test::ScratchDatabase db(false);
    auto& c = db.conn();
    c.execute("create table pdv_teste_concorrencia (id integer not null primary key, origem varchar(10))");
    c.execute("create generator pdv_teste_concorrencia_id");

    // Each helper takes the connection string, a tag stored in ORIGEM and a row count.
    const QString writer = QStringLiteral(PDV_TEST_HELPER_DIR "/pdv_test_dbwriter");
    QProcess a, b;
    a.start(writer, {db.connectionString(), "A", "150"});
    b.start(writer, {db.connectionString(), "B", "150"});
    // This process keeps its own connection open and writes too.
    for (int i = 0; i < 50; ++i) {
        // Keys come from the shared generator, so rows from different processes cannot collide on
        // the primary key.
        c.execute("insert into pdv_teste_concorrencia values (gen_id(pdv_teste_concorrencia_id, 1), 'C')");
    }
    // Each helper gets up to 120 seconds. Its stderr is printed if it exits nonzero.
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    // Groups come in the order A, B, C, giving counts 150, 150 and 50.
    const auto rows = c.query("select origem, count(*) from pdv_teste_concorrencia group by origem order by origem");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at(1).toInt(), 150);
    EXPECT_EQ(rows[1].at(1).toInt(), 150);
    EXPECT_EQ(rows[2].at(1).toInt(), 50);
    // 150 + 150 + 50 = 350 distinct keys: no key was handed out twice.
    EXPECT_EQ(c.scalar("select count(distinct id) from pdv_teste_concorrencia").toInt(), 350);
}

} // namespace
