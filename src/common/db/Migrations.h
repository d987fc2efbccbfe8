#pragma once
// Versioned schema migrations. Each file "NNNN_name.sql" under db/migrations
// is compiled into the binaries; a database records what it has applied in
// PDV_MIGRACAO, and start-up or `pdvctl upgrade` applies the rest in order.

#include "common/db/Firebird.h"

#include <QString>
#include <QStringList>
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
// changed the terminator (for procedure bodies). Comments and blank
// statements are dropped.
QStringList splitStatements(const QString& script);

// Highest version applied (0 for a database without the version table).
int schemaVersion(Connection& conn);

// Applies every migration above the database's version, each statement in
// its own transaction (Firebird needs DDL committed before use), and records
// each finished migration. Returns how many were applied.
int migrate(Connection& conn, const std::vector<Migration>& migrations = bundledMigrations());

} // namespace pdv::db
