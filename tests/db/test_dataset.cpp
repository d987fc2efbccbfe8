// The cached data set and the save routine against a real database: new-row
// defaults, the before-post refusal, key-only updates and deletes, and a
// failed save that keeps the change pending.

#include "Recusas.h"
#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/Rotinas.h"
#include "common/db/DataSet.h"
#include "common/db/DataSetModel.h"

#include <gtest/gtest.h>

using namespace pdv;

namespace {

// Fixture shared by every test: each test gets a fresh `itens` table and generator, and `op`
// collects what the code shows the operator (its `log`, and `texts` by kind), which the tests read
// to check messages.
class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made the default connection before any table is created, so helpers such as `ProximoID`
        // and `GravaDados`, which take no connection argument, work on this scratch database.
        db::setConexaoPadrao(&banco.conn());
        banco.conn().execute("create table itens (id integer not null primary key, nome varchar(20) not null, "
                             "qtd double precision, flag char(1))");
        // The first test expects `ProximoID("ITENS")` to give 1, 2 and 3 on a new table, so each
        // test needs this generator created fresh.
        banco.conn().execute("create generator itens_id");
    }
    // `banco` is destroyed after `TearDown`, so clearing the default connection here stops it from
    // pointing at a connection that no longer exists.
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    // `where` is pasted into the SQL as it is; the default `1=1` counts every row, e.g. `contar()`
    // after two inserts gives 2.
    int contar(const QString& where = "1=1") { return banco.conn().scalar("select count(*) from itens where " + where).toInt(); }

    test::ScratchDatabase banco{false};
    // Installed as the operator: test three restores it with `setOperador(&op)`, and `op.log`
    // fills only while it is in place.
    test::ScriptedOperator op;
};

TEST_F(DataSetTest, NewRecordDefaultsAndSaveWithGeneratorKeys)
{
    db::DataSet ds("ITENS");
    // Runs on each `append`, before the caller sets `NOME`, so every new row already has a key and
    // the non-null defaults.
    ds.onNewRecord = [](db::DataSet& d) {
        d.setField("ID", ProximoID("ITENS"));
        d.setField("QTD", 0.0);
        d.setField("FLAG", "N");
    };
    // `open` reports whether the query brought back rows: false on this empty table, true at the
    // later opens that find one row.
    EXPECT_FALSE(ds.open("select * from itens"));
    for (const char* nome : {"arroz", "feijão", "óleo"}) {
        ds.append();
        ds.setField("NOME", nome);
        ds.post();
    }
    // The three appended and posted rows stay in the change log until the save; none of them is in
    // the table yet.
    EXPECT_EQ(ds.changeCount(), 3);
    ASSERT_TRUE(GravaDados(ds));
    EXPECT_FALSE(ds.hasChanges());
    // A save that succeeds shows the operator nothing.
    EXPECT_TRUE(op.log.empty());

    const auto rows = banco.conn().query("select id, nome, qtd, flag from itens order by id");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].integer("ID"), 1);
    EXPECT_EQ(rows[2].integer("ID"), 3);
    EXPECT_EQ(rows[1].text("NOME"), "feijão");
    EXPECT_EQ(rows[1].text("FLAG"), "N");
}

TEST_F(DataSetTest, BeforePostRefusalKeepsTheRowInEdit)
{
    banco.conn().execute("insert into itens values (1, 'arroz', 5, 'S')");
    db::DataSet ds("ITENS");
    // Refuses the post by warning and then throwing `db::Abort`; the save must stop there with no
    // error message of its own.
    ds.beforePost = [](db::DataSet& d) {
        if (d.real("QTD") < 0) {
            operador().warn("Quantidade negativa não é permitida!");
            throw db::Abort();
        }
    };
    ASSERT_TRUE(ds.open("select * from itens where id = :pID", {{"pID", 1}}));
    ds.edit();
    ds.setField("QTD", -1.0);
    // GravaDados posts first: the refusal is the rule's own message only.
    EXPECT_FALSE(GravaDados(ds));
    EXPECT_EQ(op.texts("warn"), QStringList{"Quantidade negativa não é permitida!"});
    EXPECT_TRUE(op.texts("error").isEmpty());
    // The refused row stays in `Edit` with its value of -1, so the caller can correct it and save
    // again.
    EXPECT_EQ(ds.state(), db::DataSet::State::Edit);
    EXPECT_EQ(contar("qtd = 5"), 1);

    ds.setField("QTD", 7.5);
    ASSERT_TRUE(GravaDados(ds));
    EXPECT_EQ(ds.state(), db::DataSet::State::Browse);
    EXPECT_EQ(contar("qtd = 7.5"), 1);
}

// A caller with nobody at the terminal (pdvctl, a timer) installs no
// operator: a rule's refusal and a database failure reach it as exceptions
// with their text. Through GravaDados, the refusal is shown once, in its box.
TEST_F(DataSetTest, RefusalsReachAnUnattendedCallerWithTheirText)
{
    banco.conn().execute("insert into itens values (1, 'arroz', 5, 'S')");
    db::DataSet ds("ITENS");
    ds.beforePost = [](db::DataSet& d) {
        if (d.real("QTD") < 0) {
            throw db::Abort(QStringLiteral("Quantidade negativa não é permitida!"));
        }
    };
    ASSERT_TRUE(ds.open("select * from itens where id = :pID", {{"pID", 1}}));
    ds.edit();
    ds.setField("QTD", -1.0);
    {
        setOperador(nullptr); // operador() would now throw std::logic_error
        // Uses a destructor to reinstall `op` even when an `ASSERT_` below returns early from the
        // test, so the rest of the run never sees a missing operator.
        struct Devolve {
            test::ScriptedOperator& op;
            ~Devolve() { setOperador(&op); }
        } devolve{op};
        // `recusa` has a value only if `GravaDadosOuFalha` threw a `db::Abort`; its text and type
        // are checked next.
        const auto recusa = test::recusaDe<db::Abort>([&] { GravaDadosOuFalha(ds); });
        ASSERT_TRUE(recusa.has_value());
        EXPECT_EQ(recusa->texto(), "Quantidade negativa não é permitida!");
        // An `Abort` thrown with only a text is classified as `Aviso`.
        EXPECT_EQ(recusa->tipo(), TipoMensagem::Aviso);
        EXPECT_EQ(ds.state(), db::DataSet::State::Edit);

        ds.setField("QTD", 2.0);
        // Puts key 2 in the table first, so that moving the edited row to key 2 makes the update
        // collide.
        banco.conn().execute("insert into itens values (2, 'outro', 1, 'S')");
        ds.setField("ID", 2); // duplicate key: the driver refuses
        EXPECT_THROW(GravaDadosOuFalha(ds), db::Error);
        // A driver failure leaves the change pending, like a refusal does.
        EXPECT_TRUE(ds.hasChanges());
    }
    EXPECT_EQ(contar("id = 1 and qtd = 5"), 1);

    // Drops the failed change, so the row's key is back to 1 before it is edited again.
    ds.cancelUpdates();
    ds.edit();
    ds.setField("QTD", -3.0);
    EXPECT_FALSE(GravaDados(ds));
    // This rule never calls `warn`, so the single warning shows that `GravaDados` displays the
    // `Abort`'s own text, and only once.
    ASSERT_EQ(op.log.size(), 1u);
    EXPECT_EQ(op.log[0].kind, "warn");
    EXPECT_EQ(op.log[0].text, "Quantidade negativa não é permitida!");
}

TEST_F(DataSetTest, UpdatesTouchOnlyChangedColumnsLocatedByKey)
{
    banco.conn().execute("insert into itens values (1, 'arroz', 5, 'S')");
    banco.conn().execute("insert into itens values (2, 'arroz', 9, 'S')");
    db::DataSet ds("ITENS");
    ASSERT_TRUE(ds.open("select * from itens where id = 1"));
    // Someone else changes another column meanwhile: our save must not undo it.
    banco.conn().execute("update itens set qtd = 6 where id = 1");
    ds.edit();
    ds.setField("FLAG", "N");
    ASSERT_TRUE(GravaDados(ds));
    const auto r = banco.conn().query("select qtd, flag from itens where id = 1").front();
    EXPECT_EQ(r.real("QTD"), 6.0);
    EXPECT_EQ(r.text("FLAG"), "N");
    // Row 2 has the same values apart from its key, so the update is located by `ID` and not by
    // the old column values.
    EXPECT_EQ(contar("id = 2 and flag = 'S'"), 1); // same name, other key: untouched

    ASSERT_TRUE(ds.open("select * from itens order by id"));
    // With `order by id` the last row is key 2.
    ds.last();
    // The removed row leaves the cached set at once; the delete reaches the table only at the
    // save.
    ds.remove();
    EXPECT_EQ(ds.recordCount(), 1);
    ASSERT_TRUE(GravaDados(ds));
    EXPECT_EQ(contar(), 1);
    EXPECT_EQ(contar("id = 1"), 1);
}

TEST_F(DataSetTest, ASavedChangeLogKeepsTheRowsInOrderAndTheNextSaveSeesOnlyNewChanges)
{
    for (int i = 1; i <= 5; ++i) {
        banco.conn().execute("insert into itens values (:id, :nome, :id, 'S')", {{"id", i}, {"nome", QString("n%1").arg(i)}});
    }
    db::DataSet ds("ITENS");
    ASSERT_TRUE(ds.open("select * from itens order by id"));
    ds.first();
    // Second row (n2); the `next` at 170 moves to n3, and `last` moves to n5.
    ds.next();
    ds.edit();
    ds.setField("NOME", "dois");
    ds.post();
    ds.next();
    ds.remove(); // n3
    ds.last();
    ds.remove(); // n5
    ASSERT_TRUE(GravaDados(ds));
    EXPECT_FALSE(ds.hasChanges());
    // Five rows minus the two removals gives three, in their original order, with the edited name
    // in place.
    ASSERT_EQ(ds.recordCount(), 3);
    QStringList nomes;
    for (ds.first(); !ds.eof(); ds.next()) {
        nomes << ds.text("NOME");
    }
    EXPECT_EQ(nomes, (QStringList{"n1", "dois", "n4"}));

    // The saved row is now what the database has: a new change to it is the
    // only thing the next save writes.
    ds.first();
    ds.next();
    ds.edit();
    ds.setField("QTD", 20.0);
    ds.post();
    // Only this edit is pending, because the earlier edit and deletes were cleared by the
    // successful save.
    EXPECT_EQ(ds.changeCount(), 1);
    ASSERT_TRUE(GravaDados(ds));
    EXPECT_EQ(contar(), 3);
    EXPECT_EQ(contar("id = 2 and nome = 'dois' and qtd = 20"), 1);
    EXPECT_EQ(contar("id = 1 and nome = 'n1' and qtd = 1"), 1);
}

TEST_F(DataSetTest, FailedSaveShowsTheDriverMessageAndKeepsTheChangePending)
{
    banco.conn().execute("insert into itens values (1, 'arroz', 5, 'S')");
    db::DataSet ds("ITENS");
    ds.open("select * from itens");
    ds.append();
    ds.setField("ID", 1); // duplicate key
    ds.setField("NOME", "duplicado");
    ds.post();
    ds.append();
    ds.setField("ID", 2);
    ds.setField("NOME", "bom");
    ds.post();

    EXPECT_FALSE(GravaDados(ds));
    ASSERT_EQ(op.texts("error").size(), 1);
    EXPECT_TRUE(op.texts("error").front().contains("PRIMARY", Qt::CaseInsensitive)) << op.texts("error").front().toStdString();
    // Both logged changes are kept, including the valid row with key 2.
    EXPECT_EQ(ds.changeCount(), 2);
    // The row with key 2 was not inserted either, so the whole log either goes through or none of
    // it does.
    EXPECT_EQ(contar(), 1); // nothing of the log reached the table

    // Fix the offending row and save again: the whole log goes through.
    ds.first();
    // Appended rows follow the existing "arroz" row, so the second row is the duplicate.
    ds.next();
    ASSERT_EQ(ds.text("NOME"), "duplicado");
    ds.edit();
    ds.setField("ID", 3);
    ds.post();
    ASSERT_TRUE(GravaDados(ds));
    EXPECT_EQ(contar(), 3);
}

TEST_F(DataSetTest, UpdateOfARowDeletedElsewhereIsReportedNotLost)
{
    banco.conn().execute("insert into itens values (1, 'arroz', 5, 'S')");
    db::DataSet ds("ITENS");
    ds.open("select * from itens");
    banco.conn().execute("delete from itens");
    ds.edit();
    ds.setField("QTD", 1.0);
    // The update matches no row, and that counts as a failure: one error is shown and the edit is
    // kept.
    EXPECT_FALSE(GravaDados(ds));
    EXPECT_EQ(op.texts("error").size(), 1);
    EXPECT_TRUE(ds.hasChanges());
}

TEST_F(DataSetTest, JoinedColumnsAreRenamedAndNeverWritten)
{
    banco.conn().execute("create table cab (id integer not null primary key, coo integer)");
    banco.conn().execute("create table det (id integer not null primary key, idcab integer, coo integer)");
    banco.conn().execute("insert into cab values (1, 77)");
    banco.conn().execute("insert into det values (10, 1, 5)");
    db::DataSet ds("DET");
    ASSERT_TRUE(ds.open("select det.*, cab.coo from det inner join cab on cab.id = det.idcab"));
    EXPECT_EQ(ds.integer("COO"), 5);
    // The joined table's `coo` has the same name as `det.coo`, so the copy that comes second in
    // the select list is read as `COO_1`.
    EXPECT_EQ(ds.integer("COO_1"), 77);
    ds.edit();
    ds.setField("COO", 6);
    // Setting the renamed column is accepted, but the save writes only to `DET`, so `cab.coo`
    // stays 77.
    ds.setField("COO_1", 99);
    ASSERT_TRUE(GravaDados(ds));
    EXPECT_EQ(banco.conn().scalar("select coo from det").toInt(), 6);
    EXPECT_EQ(banco.conn().scalar("select coo from cab").toInt(), 77);
}

TEST_F(DataSetTest, NavigationAndCounting)
{
    for (int i = 1; i <= 4; ++i) {
        banco.conn().execute("insert into itens (id, nome) values (:i, :n)", {{"i", i}, {"n", QString("n%1").arg(i)}});
    }
    db::DataSet ds("ITENS");
    int scrolls = 0;
    ds.afterScroll = [&](db::DataSet&) { ++scrolls; };
    // Descending order, so the first row is key 4 and `n2` is the third row.
    ASSERT_TRUE(ds.open("select * from itens order by id desc"));
    // Counts by walking the rows, then goes back to the row it started on, which is what the next
    // check proves.
    EXPECT_EQ(ContaRegistros(ds), 4);
    EXPECT_EQ(ds.integer("ID"), 4); // back on the first row
    EXPECT_TRUE(ds.locate("NOME", "n2"));
    EXPECT_EQ(ds.integer("ID"), 2);
    EXPECT_GT(scrolls, 0);
    ds.append();
    EXPECT_EQ(ds.recordCount(), 5);
    // Cancelling an append removes the unposted row, so nothing is left to save.
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_FALSE(ds.hasChanges());
}

TEST_F(DataSetTest, GridModelShowsChosenColumnsInBrazilianFormats)
{
    banco.conn().execute("insert into itens values (1, 'arroz', 1234.5, 'S')");
    banco.conn().execute("insert into itens values (2, 'feijão', -0.005, 'N')");
    db::DataSet ds("ITENS");
    ds.open("select * from itens order by id");
    db::DataSetModel model(ds);
    model.setColunas({"NOME", "QTD"}, {"Descrição", "Quantidade"});
    // Brazilian separators: 1234.5 shows as "1.234,50" (dot for thousands, comma for decimals),
    // and -0.005 rounds to "-0,01".
    model.setFormato("QTD", "###,###,###,##0.00");
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Quantidade");
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "arroz");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "1.234,50");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "-0,01");
    // `EditRole` gives the value as stored, not rounded, so editing starts from the real number.
    EXPECT_EQ(model.data(model.index(1, 1), Qt::EditRole).toDouble(), -0.005);
    // `formata` is static, so it formats a value without any data set.
    EXPECT_EQ(db::DataSetModel::formata(QDateTime(QDate(2026, 1, 2), QTime(0, 0)), "dd/MM/yyyy"), "02/01/2026");

    ds.append();
    ds.setField("ID", 3);
    ds.setField("NOME", "sal");
    ds.post();
    // The model needs this after rows are added to the data set before it shows them.
    model.recarregar();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), "sal");
}

TEST_F(DataSetTest, ReopeningWhileEditingStartsClean)
{
    banco.conn().execute("insert into itens values (1, 'um', 1, 'S')");
    banco.conn().execute("insert into itens values (2, 'dois', 2, 'S')");
    db::DataSet ds("ITENS");
    ds.open("select * from itens order by id");
    ds.next();
    ds.edit();
    ds.setField("NOME", "alterado");
    // Reopening with no arguments runs the last query again; the pending edit is dropped without a
    // save.
    ASSERT_TRUE(ds.open());
    EXPECT_EQ(ds.state(), db::DataSet::State::Browse);
    EXPECT_FALSE(ds.hasChanges());
    // The reopen goes back to the first row, so `next` reads row 2 as the database has it.
    ds.next();
    EXPECT_EQ(ds.text("NOME"), "dois");
}

} // namespace
