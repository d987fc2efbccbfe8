// Databases the back office made (no version record): which version their
// schema matches, what the program misses in them, and `upgrade --adotar`
// (confirmation, gbak backup, version record) against real databases.

#include "ScratchDatabase.h"
#include "common/db/Firebird.h"
#include "common/db/Migrations.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pdv;

namespace {

// Drops the version table in its own committed transaction. This turns a migrated scratch database
// into one that looks like a database built outside the program.
void semRegistroDeVersao(db::Connection& c)
{
    db::Transaction tx(c);
    c.executeImmediate(tx, "drop table pdv_migracao");
    tx.commit();
}

// Runs one DDL statement and commits it at once, so the next statement sees its effect.
void executa(db::Connection& c, const QString& ddl)
{
    db::Transaction tx(c);
    c.executeImmediate(tx, ddl);
    tx.commit();
}

// Returns the first n bundled migrations. n must not exceed their count, or resize would append
// default-constructed entries.
std::vector<db::Migration> primeiras(size_t n)
{
    auto todas = db::bundledMigrations();
    todas.resize(n);
    return todas;
}

// Each kind of schema change the migrations use, one step at a time, and a
// last one whose effect cannot be read back from the database.
const std::vector<db::Migration> kPassos = {
    {1, "tabela",
     "create table t1 (id integer not null, nome varchar(10), -- comentário, com vírgula\n"
     "  constraint pk_t1 primary key (id));\ncreate generator t1_id;"},
    {2, "colunas", "alter table t1 add preco numeric(15,2), add obs varchar(5);"},
    {3, "tipo", "alter table t1 alter column nome type varchar(60);"},
    {4, "padrao_indice", "alter table t1 alter obs set default 'x';\ncreate index ix_t1_nome on t1 (nome);"},
    {5, "procedimento_renomeia",
     "SET TERM ^ ;\ncreate or alter procedure p1 returns (r integer) as\nbegin\n  r = 1;\n  suspend;\nend^\n"
     "SET TERM ; ^\nalter table t1 drop obs;\nalter table t1 alter preco to valor;"},
    {6, "dados", "insert into t1 (id, nome) values (1, 'um');"},
};

// For each k, builds a database through step k, removes its version record, and checks which
// version planAdoption infers from the schema alone.
TEST(SchemaAdoption, TheMatchingVersionIsTheLastStepTheDatabaseShows)
{
    for (size_t k = 1; k <= kPassos.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "database built through step " << k);
        test::ScratchDatabase banco(false);
        auto& c = banco.conn();
        // The long cast makes k usable in iterator arithmetic. migrate must report k applied
        // versions.
        ASSERT_EQ(db::migrate(c, std::vector<db::Migration>(kPassos.begin(), kPassos.begin() + long(k))), int(k));
        semRegistroDeVersao(c);

        const auto plano = db::planAdoption(c, kPassos);
        // A data step can never be confirmed from the schema: the version
        // stops before it and the step applies again later.
        const int esperado = k == 6 ? 5 : int(k);
        EXPECT_EQ(plano.version, esperado);
        // Pending counts the steps after the matched version; for k = 3 that is 6 - 3 = 3.
        EXPECT_EQ(plano.pending.size(), qsizetype(kPassos.size()) - esperado);
        if (esperado < 6) {
            EXPECT_FALSE(plano.differences.isEmpty());
        }
        // The first version is there; what later steps add may be missing.
        EXPECT_TRUE(plano.missing.isEmpty()) << plano.missing.describe().toStdString();
        // What the program reads is the end state: T1 with VALOR, the generator.
        const auto falta = db::missingSchema(c, kPassos);
        if (k < 5) {
            EXPECT_EQ(falta.columns, QStringList{"T1.VALOR"});
            EXPECT_TRUE(falta.tables.isEmpty() && falta.generators.isEmpty());
        } else {
            EXPECT_TRUE(falta.isEmpty()) << falta.describe().toStdString();
        }
        // Neither planning nor the missing-schema check may create the version table.
        EXPECT_FALSE(db::hasVersionRecord(c)) << "planning writes nothing";
    }
}

TEST(SchemaAdoption, DifferencesNameWhatTheNextVersionChanges)
{
    test::ScratchDatabase banco(false);
    auto& c = banco.conn();
    // The database stops at step 4, so the differences listed are exactly what step 5 would
    // change.
    db::migrate(c, std::vector<db::Migration>(kPassos.begin(), kPassos.begin() + 4));
    semRegistroDeVersao(c);
    const auto plano = db::planAdoption(c, kPassos);
    ASSERT_EQ(plano.version, 4);
    // Each pending entry is the version, zero-padded to four digits, followed by the migration's
    // name.
    EXPECT_EQ(plano.pending, (QStringList{"0005 procedimento_renomeia", "0006 dados"}));
    const QString diferencas = plano.differences.join("\n");
    for (const char* esperado : {"falta a coluna T1.VALOR", "a coluna T1.OBS ainda existe", "a coluna T1.PRECO ainda existe",
                                 "falta o procedimento P1"}) {
        EXPECT_TRUE(diferencas.contains(esperado)) << esperado << "\n" << diferencas.toStdString();
    }
    // describe names the matched version together with its migration name.
    EXPECT_TRUE(plano.describe().contains("corresponde à versão 4 (padrao_indice)")) << plano.describe().toStdString();
}

// Under another name, an index of the back office counts only when it serves
// the same lookups: the same columns in the same direction (the primary key
// does not find the highest key fast), unique when the migration's is.
TEST(SchemaAdoption, AnIndexUnderAnotherNameCountsOnlyInTheSameDirectionAndUniqueness)
{
    const std::vector<db::Migration> passos = {
        {1, "tabela", "create table t1 (id integer not null, nome varchar(10), constraint pk_t1 primary key (id));"},
        {2, "indices", "create descending index ix_t1_id_desc on t1 (id);\ncreate unique index ix_t1_nome on t1 (nome);"},
    };
    // In each case, doBanco holds the back office's own indexes, created after step 1. versao is
    // the version the plan must infer.
    const struct {
        const char* nome;
        QStringList doBanco;
        int versao;
    } casos[] = {
        {"only the ascending primary key", {}, 1},
        {"ascending copies", {"create index bo_id on t1 (id)", "create unique index bo_nome on t1 (nome)"}, 1},
        {"not unique", {"create descending index bo_id on t1 (id)", "create index bo_nome on t1 (nome)"}, 1},
        {"the same, other names", {"create descending index bo_id on t1 (id)", "create unique index bo_nome on t1 (nome)"}, 2},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        test::ScratchDatabase banco(false);
        auto& c = banco.conn();
        // Only step 1 runs, so the indexes of step 2 never exist under their own names.
        ASSERT_EQ(db::migrate(c, std::vector<db::Migration>(passos.begin(), passos.begin() + 1)), 1);
        semRegistroDeVersao(c);
        for (const QString& ddl : caso.doBanco) {
            executa(c, ddl);
        }
        const auto plano = db::planAdoption(c, passos);
        EXPECT_EQ(plano.version, caso.versao) << plano.describe().toStdString();
        if (caso.versao == 1) {
            // Whenever the plan stops at 1, its differences must report the missing index.
            EXPECT_TRUE(plano.differences.join("\n").contains("falta o índice")) << plano.describe().toStdString();
        }
    }
}

// A back-office database has the tables of the sales history but none of
// the program's indexes on them: adoption stops before the migration that
// creates them, which then applies like any later one.
TEST(SchemaAdoption, TheHistoryIndexesApplyToAnAdoptedDatabase)
{
    const auto todas = db::bundledMigrations();
    const auto indices = std::find_if(todas.begin(), todas.end(),
                                      [](const db::Migration& m) { return m.name == "indices_historico"; });
    ASSERT_NE(indices, todas.end());
    test::ScratchDatabase banco(false);
    auto& c = banco.conn();
    // Applies every bundled migration that comes before indices_historico, leaving that one and
    // all later ones out.
    db::migrate(c, std::vector<db::Migration>(todas.begin(), indices));
    semRegistroDeVersao(c);

    const auto plano = db::planAdoption(c, todas);
    // This relies on bundled versions being consecutive: the plan stops one version below the
    // index migration.
    EXPECT_EQ(plano.version, indices->version - 1);
    ASSERT_FALSE(plano.pending.isEmpty());
    // For example, a version of 7 would appear as "0007 indices_historico".
    EXPECT_EQ(plano.pending.front(), QStringLiteral("%1 indices_historico").arg(indices->version, 4, 10, QLatin1Char('0')));
    EXPECT_TRUE(plano.differences.contains("falta o índice IX_PEDIDO_ID_DESC em PEDIDO (ID, descendente)"))
        << plano.describe().toStdString();

    // Once the inferred version is recorded, migrate applies indices_historico and everything
    // after it like any ordinary upgrade.
    db::recordAdoption(c, plano.version, todas);
    db::migrate(c, todas);
    // In rdb$indices an index_type of 1 marks a descending index.
    EXPECT_EQ(c.scalar("select count(*) from rdb$indices where rdb$index_name = 'IX_PEDIDO_ID_DESC' "
                       "and rdb$index_type = 1")
                  .toInt(),
              1);
    EXPECT_EQ(db::schemaVersion(c), todas.back().version);
}

TEST(SchemaAdoption, AnUnversionedDatabaseIsNeverMigrated)
{
    test::ScratchDatabase banco;
    auto& c = banco.conn();
    semRegistroDeVersao(c);
    try {
        // Called with no list, migrate uses the bundled migrations. It must refuse, naming the
        // adoption command, and create no version table.
        db::migrate(c);
        FAIL() << "migrated a database without version record";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains("pdvctl upgrade --adotar")) << e.message().toStdString();
    }
    EXPECT_FALSE(db::hasVersionRecord(c));
    // The schema itself is complete. The refusal comes only from the missing record.
    EXPECT_TRUE(db::missingSchema(c).isEmpty()) << db::missingSchema(c).describe().toStdString();
}

TEST(SchemaAdoption, AdoptionBacksUpThenRecordsAndLaterMigrationsApply)
{
    test::ScratchDatabase banco;
    auto& c = banco.conn();
    semRegistroDeVersao(c);
    auto migracoes = db::bundledMigrations();
    const int atual = migracoes.back().version;
    // An extra migration, one past the bundled ones, is something this database lacks, so adoption
    // must leave it pending.
    migracoes.push_back({atual + 1, "posterior", "alter table pedido add pdv_coluna_posterior integer;"});

    QTemporaryDir pasta(test::testTempRoot() + "/adocao-XXXXXX");
    const QString copia = pasta.path() + "/copia.fbk";
    int perguntas = 0;
    // The callback receives the plan and decides. Its answer comes before any backup is made, and
    // the backup goes to copia.
    const auto adotado = db::adoptDatabase(
        c,
        [&](const db::AdoptionPlan& plano) {
            ++perguntas;
            EXPECT_FALSE(QFile::exists(copia)) << "the backup comes after the technician agrees";
            EXPECT_EQ(plano.version, atual);
            EXPECT_EQ(plano.pending, QStringList{QStringLiteral("%1 posterior").arg(atual + 1, 4, 10, QLatin1Char('0'))});
            return true;
        },
        copia, migracoes);
    ASSERT_TRUE(adotado.has_value());
    EXPECT_EQ(perguntas, 1);
    EXPECT_EQ(adotado->version, atual);
    EXPECT_GT(QFileInfo(copia).size(), 0);
    // The backup must not be readable by group or other users.
    EXPECT_EQ(QFile::permissions(copia) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(db::schemaVersion(c), atual);
    // One applied row per bundled version: every migration except the extra one is recorded as
    // already applied.
    EXPECT_EQ(c.scalar("select count(*) from pdv_migracao where aplicada is not null").toInt(), int(migracoes.size()) - 1);

    // From now on the database is migrated as any other.
    EXPECT_EQ(db::migrate(c, migracoes), 1);
    EXPECT_EQ(db::schemaVersion(c), atual + 1);
    EXPECT_EQ(c.scalar("select count(*) from rdb$relation_fields where rdb$relation_name = 'PEDIDO' "
                       "and rdb$field_name = 'PDV_COLUNA_POSTERIOR'")
                  .toInt(),
              1);
}

TEST(SchemaAdoption, RefusedOrDeclinedAdoptionWritesNothing)
{
    struct Caso {
        const char* nome;
        std::function<void(db::Connection&)> prepara;
        bool responde;
        const char* gbak; // PDV_GBAK for this case; nullptr keeps the real one
        QStringList mensagem; // empty: declined, no error
    };
    // The cases are a technician who declines, a schema with gaps, a gbak that fails, and a
    // database that already has its record. None of them may leave a backup, a record or a version
    // change behind.
    const Caso casos[] = {
        {"technician declines", [](db::Connection& c) { semRegistroDeVersao(c); }, false, nullptr, {}},
        {"tables and a column missing",
         [](db::Connection& c) {
             semRegistroDeVersao(c);
             executa(c, "drop table ncm");
             executa(c, "drop table caixa_mov");
             executa(c, "alter table pedido drop numerosessao");
         },
         true, nullptr, {"tabelas: CAIXA_MOV, NCM", "colunas: PEDIDO.NUMEROSESSAO"}},
        {"backup fails", [](db::Connection& c) { semRegistroDeVersao(c); }, true, "/bin/false",
         {"cópia de segurança com gbak falhou"}},
        {"already has a version record", [](db::Connection&) {}, true, nullptr, {"já tem o registro de versão"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        test::ScratchDatabase banco;
        auto& c = banco.conn();
        caso.prepara(c);
        // Snapshots the record and version so each case can be checked for unchanged state.
        const bool tinhaRegistro = db::hasVersionRecord(c);
        const int versaoAntes = db::schemaVersion(c);
        QTemporaryDir pasta(test::testTempRoot() + "/adocao-XXXXXX");
        const QString copia = pasta.path() + "/copia.fbk";
        // Saves the current PDV_GBAK and puts it back after the call, so later cases run the real
        // gbak.
        const QByteArray gbakAntes = qgetenv("PDV_GBAK");
        if (caso.gbak) {
            qputenv("PDV_GBAK", caso.gbak);
        }
        try {
            const auto r = db::adoptDatabase(c, [&](const db::AdoptionPlan&) { return caso.responde; }, copia);
            // Reaching this line means adoptDatabase did not throw. Only the declining case
            // expects that, and it must return no plan.
            EXPECT_TRUE(caso.mensagem.isEmpty()) << "no refusal";
            EXPECT_FALSE(r.has_value());
        } catch (const db::Error& e) {
            for (const QString& m : caso.mensagem) {
                EXPECT_TRUE(e.message().contains(m)) << m.toStdString() << "\n" << e.message().toStdString();
            }
            // An error is acceptable only in a case that expects one.
            EXPECT_FALSE(caso.mensagem.isEmpty()) << e.message().toStdString();
        }
        if (caso.gbak) {
            qputenv("PDV_GBAK", gbakAntes);
        }
        EXPECT_FALSE(QFile::exists(copia));
        EXPECT_EQ(db::hasVersionRecord(c), tinhaRegistro);
        EXPECT_EQ(db::schemaVersion(c), versaoAntes);
    }
}

// ---- pdvctl upgrade --adotar, as a technician runs it

TEST(SchemaAdoption, PdvctlAsksMakesARestorableBackupAndRecords)
{
    const auto todas = db::bundledMigrations();
    // At least two migrations are needed, so one can stay unapplied while the other is adopted.
    ASSERT_GE(todas.size(), 2u);
    test::ScratchDatabase banco(false);
    ASSERT_EQ(db::migrate(banco.conn(), primeiras(todas.size() - 1)), int(todas.size()) - 1);
    semRegistroDeVersao(banco.conn());
    // The test's own connection is closed before pdvctl opens the same database file.
    banco.conn().close();
    // The database matches the second-to-last migration, so that is the version the prompt must
    // offer.
    const int anterior = todas[todas.size() - 2].version;

    QTemporaryDir pasta(test::testTempRoot() + "/adocao-XXXXXX");
    const QString copia = pasta.path() + "/antes.fbk";
    auto env = QProcessEnvironment::systemEnvironment();
    // The password reaches pdvctl through PDV_DB_SENHA, and only when one is set.
    if (!banco.params().password.isEmpty()) {
        env.insert("PDV_DB_SENHA", banco.params().password);
    }
    const QString pdvctl = QStringLiteral(PDV_BUILD_DIR "/pdvctl");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(pdvctl, {"upgrade", "--adotar", "--db", banco.connectionString(), "--copia", copia});
    ASSERT_TRUE(p.waitForStarted());
    // Answers yes to the [s/N] prompt and then closes stdin, so pdvctl reads no further input.
    p.write("s\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString saida = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_EQ(p.exitCode(), 0) << saida.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral("Registrar a versão %1 neste banco de dados? [s/N]").arg(anterior)))
        << saida.toStdString();
    EXPECT_TRUE(saida.contains("Cópia de segurança: " + copia)) << saida.toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral("Versão %1 registrada").arg(anterior))) << saida.toStdString();

    // The backup is a real one: gbak restores it.
    const QString restaurado = pasta.path() + "/restaurado.fdb";
    QProcess gbak;
    gbak.setProcessChannelMode(QProcess::MergedChannels);
    // gbak -c creates a new database from the backup, which proves the file is a complete backup.
    gbak.start(QStandardPaths::findExecutable("gbak"), {"-c", copia, restaurado});
    ASSERT_TRUE(gbak.waitForFinished(120000));
    ASSERT_EQ(gbak.exitCode(), 0) << gbak.readAll().toStdString();
    {
        db::Connection r;
        r.open({restaurado, "SYSDBA", "", ""});
        EXPECT_TRUE(r.tableExists("PEDIDO"));
        EXPECT_FALSE(r.tableExists("PDV_MIGRACAO")) << "the backup is the database before the record";
    }

    // The next upgrade applies the migration the database did not have.
    QProcess up;
    up.setProcessEnvironment(env);
    // A plain upgrade now finds the record and applies only the last migration, reporting the move
    // from the adopted version to the final one.
    up.start(pdvctl, {"upgrade", "--db", banco.connectionString()});
    ASSERT_TRUE(up.waitForFinished(120000));
    EXPECT_EQ(up.exitCode(), 0) << up.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(up.readAllStandardOutput())
                    .contains(QStringLiteral("Versão %1 -> %2 (1 migrações aplicadas)").arg(anterior).arg(todas.back().version)));
}

} // namespace
