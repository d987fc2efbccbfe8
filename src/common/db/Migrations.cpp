#include "common/db/Migrations.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

static void initMigrationResources()
{
    Q_INIT_RESOURCE(migrations);
}

namespace pdv::db {

std::vector<Migration> bundledMigrations()
{
    initMigrationResources();
    static const QRegularExpression nameRx(QStringLiteral("^(\\d+)_(.+)\\.sql$"));
    std::vector<Migration> out;
    const QDir dir(QStringLiteral(":/migrations"));
    for (const QString& file : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        const auto m = nameRx.match(file);
        if (!m.hasMatch()) {
            continue;
        }
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly)) {
            throw Error(QStringLiteral("Não foi possível ler a migração %1").arg(file));
        }
        out.push_back({m.captured(1).toInt(), m.captured(2), QString::fromUtf8(f.readAll())});
    }
    std::sort(out.begin(), out.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
    return out;
}

QStringList splitStatements(const QString& script)
{
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*(\\S+)?\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    QString terminator = QStringLiteral(";");
    QString current;
    auto flush = [&]() {
        const QString s = current.trimmed();
        if (!s.isEmpty()) {
            out << s;
        }
        current.clear();
    };
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        const QString trimmed = line.trimmed();
        if (current.trimmed().isEmpty() && trimmed.startsWith(QStringLiteral("--"))) {
            continue;
        }
        const auto m = setTerm.match(trimmed);
        if (m.hasMatch()) {
            // "SET TERM ^ ;" ends with the old terminator; keep only the new one.
            QString t = m.captured(1);
            if (t.endsWith(terminator) && t.size() > terminator.size()) {
                t.chop(terminator.size());
            }
            terminator = t;
            continue;
        }
        if (trimmed.endsWith(terminator)) {
            QString body = line;
            body.truncate(body.lastIndexOf(terminator));
            current += body;
            flush();
        } else {
            current += line + QLatin1Char('\n');
        }
    }
    flush();
    return out;
}

namespace {

bool hasVersionTable(Connection& conn) { return conn.tableExists(QStringLiteral("PDV_MIGRACAO")); }

} // namespace

int schemaVersion(Connection& conn)
{
    if (!hasVersionTable(conn)) {
        return 0;
    }
    return conn.scalar(QStringLiteral("select coalesce(max(versao), 0) from pdv_migracao where aplicada is not null"))
        .toInt();
}

int migrate(Connection& conn, const std::vector<Migration>& migrations)
{
    if (!hasVersionTable(conn)) {
        // PASSOS counts the statements of a migration already applied, so a
        // migration that failed half-way resumes at the failed statement
        // (Firebird commits DDL statement by statement); APLICADA is set
        // when the whole migration is in.
        Transaction tx(conn);
        conn.executeImmediate(tx, QStringLiteral("create table pdv_migracao (versao integer not null primary key, "
                                                 "nome varchar(100), aplicada timestamp, passos integer)"));
        tx.commit();
    }
    const int current = schemaVersion(conn);
    int applied = 0;
    for (const Migration& m : migrations) {
        if (m.version <= current) {
            continue;
        }
        const QVariantMap chave{{QStringLiteral("v"), m.version}};
        const QVariant feitos = conn.scalar(QStringLiteral("select passos from pdv_migracao where versao = :v"), chave);
        if (!feitos.isValid()) {
            conn.execute(QStringLiteral("insert into pdv_migracao (versao, nome, passos) values (:v, :n, 0)"),
                         {{QStringLiteral("v"), m.version}, {QStringLiteral("n"), m.name}});
        }
        const QStringList statements = splitStatements(m.script);
        for (int i = feitos.toInt(); i < statements.size(); ++i) {
            try {
                // The statement and the progress mark commit together.
                Transaction tx(conn);
                conn.executeImmediate(tx, statements[i]);
                Statement marca(tx, QStringLiteral("update pdv_migracao set passos = :p where versao = :v"));
                marca.bind({{QStringLiteral("p"), i + 1}, {QStringLiteral("v"), m.version}});
                marca.execute();
                tx.commit();
            } catch (const Error& e) {
                throw Error(QStringLiteral("Migração %1 (%2), instrução %3: %4")
                                .arg(m.version)
                                .arg(m.name)
                                .arg(i + 1)
                                .arg(e.message()),
                            e.sqlcode(), e.gdscode());
            }
        }
        conn.execute(QStringLiteral("update pdv_migracao set aplicada = current_timestamp where versao = :v"), chave);
        ++applied;
    }
    return applied;
}

} // namespace pdv::db
