// The rules of the registration windows without a window: what each
// command does when there is nothing to do, a deletion the database
// refuses, a save rule that refuses, the connection the save runs on, and
// when closing is refused.

#include "LojaTeste.h"
#include "Recusas.h"
#include "shell/CadPadrao.h"

#include <gtest/gtest.h>

namespace pdv {
namespace {

// Each test starts with cad_teste holding rows 1 and 2, a second table whose id_cad points at it,
// and a data set opened on those rows that the TCadPadrao under test works through.
class CadPadraoRegras : public test::LojaTeste {
protected:
    void SetUp() override
    {
        LojaTeste::SetUp();
        c().execute("create table cad_teste (id integer not null primary key, nome varchar(30) not null)");
        // The reference from cad_teste_uso lets a test make the database refuse the deletion of a
        // row that is still pointed at.
        c().execute("create table cad_teste_uso (id integer not null primary key, "
                    "id_cad integer references cad_teste (id))");
        c().execute("insert into cad_teste (id, nome) values (1, 'BANANA')");
        c().execute("insert into cad_teste (id, nome) values (2, 'ABACATE')");
        ds.open(kSelect);
    }

    // Reads straight from the connection rather than from the data set, so it shows only what was
    // really written; each row becomes "ID=NOME" in id order, e.g. "1=BANANA".
    static QStringList linhas(db::Connection& conn)
    {
        QStringList l;
        for (const auto& r : conn.query(kSelect)) {
            l << r.text("ID") + '=' + r.text("NOME");
        }
        return l;
    }

    static inline const QString kSelect = QStringLiteral("select id, nome from cad_teste order by id");
    // Members are built in declaration order, so ds must stay above cad, which is built from it.
    db::DataSet ds{QStringLiteral("CAD_TESTE")};
    shell::TCadPadrao cad{ds};
};

TEST_F(CadPadraoRegras, CommandsWithNothingToDoAskNothing)
{
    // Cancel and confirm with nothing typed.
    EXPECT_FALSE(cad.Cancelar());
    cad.Confirmar();
    // No row to delete.
    c().execute("delete from cad_teste");
    // Reopened so the data set sees the now empty table.
    ds.open();
    EXPECT_FALSE(cad.Excluir());
    EXPECT_FALSE(cad.Editar());
    // A second new row while one is being typed.
    EXPECT_TRUE(cad.Incluir());
    ds.setField("ID", 9);
    // The second Incluir is refused; the single record with ID 9 shows the row being typed was
    // kept.
    EXPECT_FALSE(cad.Incluir());
    EXPECT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.integer("ID"), 9);
    EXPECT_TRUE(op.log.empty()) << op.allTexts().join('|').toStdString();
}

TEST_F(CadPadraoRegras, ADeletionTheDatabaseRefusesShowsTheRowAgain)
{
    // Row 2 is now referenced by cad_teste_uso, so deleting it breaks the foreign key.
    c().execute("insert into cad_teste_uso (id, id_cad) values (1, 2)");
    ds.locate("ID", 2);
    op.confirmations.push_back(true);
    EXPECT_THROW(cad.Excluir(), db::Error);
    EXPECT_EQ(op.texts("confirm"), QStringList{"Confirma a exclusão deste registro?"});
    EXPECT_EQ(linhas(c()), (QStringList{"1=BANANA", "2=ABACATE"}));
    // Nothing pending that a later save would carry out; still on that row.
    EXPECT_FALSE(ds.hasChanges());
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(ds.integer("ID"), 2);
    // A later save writes only row 3; if the refused deletion were still pending, this save would
    // try it again and row 2 would vanish from the listing below.
    cad.Incluir();
    ds.setField("ID", 3);
    ds.setField("NOME", "CAQUI");
    cad.Confirmar();
    EXPECT_EQ(linhas(c()), (QStringList{"1=BANANA", "2=ABACATE", "3=CAQUI"}));
}

TEST_F(CadPadraoRegras, ASaveRuleThatRefusesKeepsTheRowBeingTyped)
{
    // The rule refuses while NOME is null, and the row typed below sets only ID, so Confirmar runs
    // into it.
    ds.beforePost = [](db::DataSet& d) {
        if (d.isNull("NOME")) {
            throw db::Abort(QStringLiteral("Informe o nome!"));
        }
    };
    cad.Incluir();
    ds.setField("ID", 3);
    // recusa holds the Abort only if Confirmar raised one.
    const auto recusa = test::recusaDe<db::Abort>([&] { cad.Confirmar(); });
    ASSERT_TRUE(recusa);
    EXPECT_EQ(recusa->texto(), "Informe o nome!");
    // The row stays in Insert with its typed ID, and the table still has only rows 1 and 2.
    EXPECT_EQ(ds.state(), db::DataSet::State::Insert);
    EXPECT_EQ(ds.integer("ID"), 3);
    EXPECT_EQ(linhas(c()), (QStringList{"1=BANANA", "2=ABACATE"}));
}

TEST_F(CadPadraoRegras, CancellingARowTheDatabaseRefusedLeavesNothingForTheNextSave)
{
    struct Caso {
        const char* nome;
        std::function<void()> prepara; // a change the database refuses
    };
    // Key 2 already exists, so the first case breaks the primary key; the second breaks the not
    // null rule on nome.
    const Caso casos[] = {
        {"new row with a used key",
         [&] {
             cad.Incluir();
             ds.setField("ID", 2);
             ds.setField("NOME", "CAQUI");
         }},
        {"name emptied",
         [&] {
             ds.locate("ID", 1);
             cad.Editar();
             ds.setField("NOME", QVariant());
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Reopened so each case starts from the table's current rows.
        ds.open();
        caso.prepara();
        EXPECT_THROW(cad.Confirmar(), db::Error);
        ASSERT_TRUE(ds.editing());
        op.confirmations.push_back(true);
        // With a row being typed, Cancelar asks before discarding it; the yes queued above lets it
        // go ahead and return true.
        EXPECT_TRUE(cad.Cancelar());
        EXPECT_FALSE(ds.editing());
        EXPECT_FALSE(ds.hasChanges());
        // The next row saved is the only change written.
        cad.Incluir();
        ds.setField("ID", 3);
        ds.setField("NOME", "CAQUI");
        cad.Confirmar();
        EXPECT_EQ(linhas(c()), (QStringList{"1=BANANA", "2=ABACATE", "3=CAQUI"}));
        // Puts the table back to rows 1 and 2 so the next case checks the same listing.
        c().execute("delete from cad_teste where id = 3");
    }
}

TEST_F(CadPadraoRegras, SavesOnTheDataSetsOwnConnection)
{
    test::ScratchDatabase outro(false);
    outro.conn().execute("create table cad_teste (id integer not null primary key, nome varchar(30) not null)");
    // After the data set is pointed at the other connection and reopened, the saved row must land
    // only there while c() keeps its two rows.
    ds.setConnection(&outro.conn());
    ds.open();
    cad.Incluir();
    ds.setField("ID", 5);
    ds.setField("NOME", "UVA");
    cad.Confirmar();
    EXPECT_EQ(linhas(outro.conn()), QStringList{"5=UVA"});
    EXPECT_EQ(linhas(c()), (QStringList{"1=BANANA", "2=ABACATE"}));
}

TEST_F(CadPadraoRegras, ClosingIsRefusedOnlyWhileARowIsBeingTyped)
{
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        bool recusa;
    };
    const Caso casos[] = {
        {"browsing", [] {}, false},
        {"new row", [&] { cad.Incluir(); }, true},
        {"row typed over", [&] { cad.Editar(); }, true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ds.open();
        caso.prepara();
        // Only the two cases that leave a row being typed expect PodeFechar to refuse.
        const auto recusa = test::recusaDe([&] { cad.PodeFechar(); });
        EXPECT_EQ(recusa.has_value(), caso.recusa);
        if (recusa) {
            EXPECT_EQ(recusa->texto(), "É necessário confirmar ou cancelar os dados da OS!!!");
        }
        // Any row still being typed is dropped so no case carries it into the next.
        if (ds.editing()) {
            ds.cancel();
        }
    }
}

} // namespace
} // namespace pdv
