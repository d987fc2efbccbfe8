#pragma once
// Versioned schema migrations. Each file "NNNN_name.sql" under db/migrations
// is compiled into the binaries; a database records what it has applied in
// PDV_MIGRACAO, and start-up or `pdvctl upgrade` applies the rest in order.

#include "common/db/Firebird.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace pdv::db {

struct Migration {
    int version = 0;
    QString name;
    QString script;
};

// Migrations compiled into the program, ordered by version.
std::vector<Migration> bundledMigrations();

// Splits a script into statements: ";" ends a statement unless "SET TERM"
// changed the terminator (for procedure bodies); the terminator inside a
// string literal, a quoted name or a comment does not. Comments before a
// statement and blank statements are dropped.
QStringList splitStatements(const QString& script);

// Highest version applied (0 for a database without the version table).
int schemaVersion(Connection& conn);

// Whether the database carries this program's version record (PDV_MIGRACAO).
bool hasVersionRecord(Connection& conn);
// Whether the database has no tables of its own (a new, empty file).
bool isEmptyDatabase(Connection& conn);

// Applies every migration above the database's version, each statement in
// its own transaction (Firebird needs DDL committed before use), and records
// each finished migration. Returns how many were applied. Refuses a database
// that has tables but no version record: the shop's back office creates such
// databases, and its schema is adopted explicitly (adoptDatabase), never
// migrated over.
int migrate(Connection& conn, const std::vector<Migration>& migrations = bundledMigrations());

// ---- Databases made by the back office (no version record)
//
// What the program reads is what the migrations build: the tables, their
// columns and the key generators that CREATE TABLE / ALTER TABLE / CREATE
// GENERATOR statements of the migrations leave behind. The same statements,
// migration by migration, tell which version a database's schema matches.

// Tables, columns ("TABLE.COLUMN") and generators a database lacks.
struct MissingSchema {
    QStringList tables;
    QStringList columns;
    QStringList generators;
    bool isEmpty() const { return tables.isEmpty() && columns.isEmpty() && generators.isEmpty(); }
    // One line per kind, every missing name on it.
    QString describe() const;
};

// What the program uses (the end state of the migrations) that the database
// lacks. A missing table's columns are not listed again.
MissingSchema missingSchema(Connection& conn, const std::vector<Migration>& migrations = bundledMigrations());

// Start-up of a database without version record: nothing is migrated; when
// something the program uses is missing, throws Error naming all of it.
void checkUnversionedSchema(Connection& conn, const std::vector<Migration>& migrations = bundledMigrations());

struct AdoptionPlan {
    QString database;
    int version = 0;         // highest migration whose schema the database already has (0: none)
    QString name;            // that migration's name
    MissingSchema missing;   // tables, columns, generators of the first version the database lacks
                             // (adoption refused: no migration creates them later)
    QStringList pending;     // later migrations ("0004 nome"), applied at the next start or upgrade
    QStringList differences; // why the first pending migration is not the database's version
    // The plan for the technician, in Portuguese.
    QString describe() const;
};

// Compares the database with the state after each migration. Throws when the
// database already has a version record.
AdoptionPlan planAdoption(Connection& conn, const std::vector<Migration>& migrations = bundledMigrations());

// Records migrations 1..version as applied (creating PDV_MIGRACAO).
void recordAdoption(Connection& conn, int version, const std::vector<Migration>& migrations = bundledMigrations());

// The backup file used when none is given: beside an embedded file,
// "<file>.antes-da-adocao-AAAAMMDD-HHMMSS.fbk"; for a server database the
// same name in the current folder.
QString defaultBackupFile(const QString& database, const QDateTime& now);

// Backs the database up with gbak (firebird3.0-utils; PDV_GBAK names another
// program) into `file`: run as a program with its arguments (no shell), with
// this process's FIREBIRD and FIREBIRD_LOCK so an embedded file is reached
// through the same lock tables. Throws with gbak's output on failure.
void backupDatabase(const ConnectParams& params, const QString& file);

// `pdvctl upgrade --adotar`: plans; refuses (Error) when tables, columns or
// generators of the first version are missing (naming all of them), when the
// database already has a version record or when no version matches; asks
// `confirm` with the plan; backs the database up into `backupFile`; then
// records the versions. What later migrations add need not be there: they
// apply at the next start or upgrade. Returns the plan recorded, or
// std::nullopt when the technician declined (nothing written).
std::optional<AdoptionPlan> adoptDatabase(Connection& conn, const std::function<bool(const AdoptionPlan&)>& confirm,
                                          const QString& backupFile,
                                          const std::vector<Migration>& migrations = bundledMigrations());

} // namespace pdv::db
