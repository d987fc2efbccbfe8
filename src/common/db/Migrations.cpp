/*
 * Brings a Firebird database up to the schema of the bundled SQL migrations, and registers
 * databases built without the version table. Migrations are read from the :/migrations resource
 * and split into statements. Each statement is applied in its own transaction together with a
 * progress count in PDV_MIGRACAO, so migrate can resume after a failure. For adoption, each
 * migration's statements are replayed into a SchemaState by a small tokenizer and compared with
 * the live catalogue from readSchema. The highest version whose end state the database shows is
 * recorded as applied, after a gbak backup; adoptDatabase runs planAdoption, backupDatabase and
 * recordAdoption in that order.
 */
#include "common/db/Migrations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

// Q_INIT_RESOURCE has to be used outside any namespace, so the resource set is registered from
// this file-scope helper before the resource folder is listed.
static void initMigrationResources()
{
    Q_INIT_RESOURCE(migrations);
}

namespace pdv::db {

// Lists the bundled .sql files and keeps only those named <digits>_<name>.sql; other files are
// skipped silently, and one that cannot be read throws Error.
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
        // The version is the leading digits read as an int, and the name is the part between the
        // first underscore and .sql: 0003_vendas.sql gives version 3 and name vendas.
        out.push_back({m.captured(1).toInt(), m.captured(2), QString::fromUtf8(f.readAll())});
    }
    // Sorting by number rather than by file name puts 10_x after 9_y even when the digits are not
    // padded to one width; std::sort leaves equal versions in no defined order.
    std::sort(out.begin(), out.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
    return out;
}

// Splits a script into statements the way isql does: the terminator starts as ';' and a SET TERM
// line changes it, so procedure bodies full of ';' can end with another mark. Pieces holding only
// blanks and comments are dropped, and statements come back trimmed and without their terminator.
QStringList splitStatements(const QString& script)
{
    // A "SET TERM" line, read only where a statement may start.
    static const QRegularExpression setTerm(QStringLiteral("\\s*SET\\s+TERM\\s+(\\S+)[ \\t]*(\\S+)?[ \\t]*\\r?(?:\\n|$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    QString terminator = QStringLiteral(";");
    QString current;
    bool content = false; // current holds more than blanks and comments
    // Ends the current statement: it is kept only when something beyond blanks and comments was
    // seen, and then the buffer and the flag reset.
    auto flush = [&]() {
        const QString st = current.trimmed();
        if (content && !st.isEmpty()) {
            out << st;
        }
        current.clear();
        content = false;
    };
    // The terminator ends a statement only outside string literals, quoted
    // names and comments: a ';' inside '...', "...", -- ... or /* ... */
    // belongs to the statement.
    const qsizetype n = script.size();
    qsizetype i = 0;
    while (i < n) {
        // SET TERM is looked for only before the statement has content, so those words inside a
        // statement never change the terminator.
        if (!content) {
            const auto m = setTerm.match(script, i, QRegularExpression::NormalMatch,
                                         QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                // "SET TERM ^ ;" ends with the old terminator; keep only the new one.
                QString t = m.captured(1);
                // With terminator ';', the line "SET TERM ^ ;" captures '^' alone, but "SET TERM
                // ^;" captures '^;', which is chopped to '^'. The size check keeps a new
                // terminator equal to the old one from becoming empty.
                if (t.endsWith(terminator) && t.size() > terminator.size()) {
                    t.chop(terminator.size());
                }
                terminator = t;
                // Only blanks can be in the buffer here, because comments are not copied before a
                // statement has content.
                current.clear();
                i = m.capturedEnd(0);
                continue;
            }
        }
        const QChar c = script.at(i);
        const QChar next = i + 1 < n ? script.at(i + 1) : QChar();
        // A line comment runs up to the newline, which is then read as an ordinary blank. It is
        // copied only into a statement that already has content, so a leading comment never starts
        // a statement.
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            qsizetype fim = script.indexOf(QLatin1Char('\n'), i);
            fim = fim < 0 ? n : fim;
            if (content) {
                current += script.mid(i, fim - i);
            }
            i = fim;
            continue;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            qsizetype fim = script.indexOf(QStringLiteral("*/"), i + 2);
            fim = fim < 0 ? n : fim + 2;
            if (content) {
                current += script.mid(i, fim - i);
            }
            i = fim;
            continue;
        }
        // Quoted text always counts as content. A quote with no closing partner runs to the end of
        // the script, so everything after it becomes one statement.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A doubled quote inside is the quote itself: the literal goes on.
            qsizetype fim = i + 1;
            for (;;) {
                fim = script.indexOf(c, fim);
                if (fim < 0) {
                    fim = n;
                    break;
                }
                // In 'it''s' the quote after "it" is followed by a second one, so the scan skips
                // both and stops only at the last quote.
                if (fim + 1 < n && script.at(fim + 1) == c) {
                    fim += 2;
                    continue;
                }
                ++fim;
                break;
            }
            current += script.mid(i, fim - i);
            content = true;
            i = fim;
            continue;
        }
        // The terminator is compared as a whole string at this position, so a terminator of
        // several characters such as '!!' works; the terminator itself is not kept.
        if (QStringView(script).mid(i).startsWith(terminator)) {
            flush();
            i += terminator.size();
            continue;
        }
        current += c;
        if (!c.isSpace()) {
            content = true;
        }
        ++i;
    }
    // The last statement needs no terminator.
    flush();
    return out;
}

// A database counts as versioned as soon as the table exists, even when no migration in it is
// marked applied yet.
bool hasVersionRecord(Connection& conn) { return conn.tableExists(QStringLiteral("PDV_MIGRACAO")); }

// Empty means there are no non-system relations; views are rows of RDB$RELATIONS too, so a
// database with only views is not empty.
bool isEmptyDatabase(Connection& conn)
{
    return conn.scalar(QStringLiteral("select count(*) from rdb$relations where coalesce(rdb$system_flag, 0) = 0"))
               .toInt()
        == 0;
}

namespace {

// The table is created by DDL in its own transaction, which is committed before any row is
// inserted into it.
void createVersionTable(Connection& conn)
{
    // PASSOS counts the statements of a migration already applied, so a
    // migration that failed half-way resumes at the failed statement
    // (Firebird commits DDL statement by statement); APLICADA is set
    // when the whole migration is in.
    Transaction tx(conn);
    conn.executeImmediate(tx, QStringLiteral("create table pdv_migracao (versao integer not null primary key, "
                                             "nome varchar(100), aplicada timestamp, passos integer)"));
    tx.commit();
}

} // namespace

// Only rows with APLICADA set count. A migration that stopped half-way leaves a row with PASSOS
// but no APLICADA, so the version stays at the one before it. Returns 0 when the table is missing
// or has no applied row.
int schemaVersion(Connection& conn)
{
    if (!hasVersionRecord(conn)) {
        return 0;
    }
    return conn.scalar(QStringLiteral("select coalesce(max(versao), 0) from pdv_migracao where aplicada is not null"))
        .toInt();
}

// Applies every migration above the current version, in the given order, and returns how many were
// completed. A database without PDV_MIGRACAO is migrated only when it has no user tables;
// otherwise it must be adopted first. Each statement commits together with its PASSOS update, so
// the next call resumes at the statement that failed.
int migrate(Connection& conn, const std::vector<Migration>& migrations)
{
    if (!hasVersionRecord(conn)) {
        if (!isEmptyDatabase(conn)) {
            throw Error(QStringLiteral("O banco de dados %1 não tem o registro de versão deste aplicativo "
                                       "(PDV_MIGRACAO) e não será alterado. Confira o esquema e registre a versão "
                                       "com: pdvctl upgrade --adotar")
                            .arg(conn.params().database));
        }
        createVersionTable(conn);
    }
    const int current = schemaVersion(conn);
    int applied = 0;
    for (const Migration& m : migrations) {
        // Versions up to the highest applied one are skipped.
        if (m.version <= current) {
            continue;
        }
        const QVariantMap chave{{QStringLiteral("v"), m.version}};
        // An invalid result means there is no row for this version yet. A row left by an earlier
        // failed run gives the number of statements already committed, which becomes the starting
        // index below.
        const QVariant feitos = conn.scalar(QStringLiteral("select passos from pdv_migracao where versao = :v"), chave);
        if (!feitos.isValid()) {
            conn.execute(QStringLiteral("insert into pdv_migracao (versao, nome, passos) values (:v, :n, 0)"),
                         {{QStringLiteral("v"), m.version}, {QStringLiteral("n"), m.name}});
        }
        const QStringList statements = splitStatements(m.script);
        // A script of five statements whose earlier run committed two resumes at index 2, which is
        // the third statement.
        for (int i = feitos.toInt(); i < statements.size(); ++i) {
            try {
                // The statement and the progress mark commit together.
                Transaction tx(conn);
                conn.executeImmediate(tx, statements[i]);
                // Runs in the same transaction as the statement, so committing tx stores the
                // statement's effect and PASSOS = i + 1 together.
                Statement marca(tx, QStringLiteral("update pdv_migracao set passos = :p where versao = :v"));
                marca.bind({{QStringLiteral("p"), i + 1}, {QStringLiteral("v"), m.version}});
                marca.execute();
                tx.commit();
            } catch (const Error& e) {
                // Leaving the try block through an exception destroys tx before commit, which
                // rolls it back. The new message names the version, the name and the 1-based
                // statement number, and keeps the driver's sqlcode and gdscode.
                throw Error(QStringLiteral("Migração %1 (%2), instrução %3: %4")
                                .arg(m.version)
                                .arg(m.name)
                                .arg(i + 1)
                                .arg(e.message()),
                            e.sqlcode(), e.gdscode());
            }
        }
        // The migration is marked applied only after all its statements ran; this mark is what
        // makes schemaVersion count it.
        conn.execute(QStringLiteral("update pdv_migracao set aplicada = current_timestamp where versao = :v"), chave);
        ++applied;
    }
    return applied;
}

// ------------------------------------------------ schema the migrations build

namespace {

// One lexical unit of DDL, fine enough to follow the statements the migrations use.
struct Token {
    enum Kind { Word, Quoted, String, Number, Symbol } kind;
    QString text; // words upper case; quoted names and strings without quotes
    // Words are stored in upper case, so callers pass keywords in upper case.
    bool is(const char* word) const { return kind == Word && text == QLatin1String(word); }
    bool isSymbol(char c) const { return kind == Symbol && text == QLatin1Char(c); }
};
using Tokens = QList<Token>;

// Blanks and both kinds of comment are dropped, and words are upper-cased. Quoted names and string
// literals lose their quotes, with doubled quotes collapsed to one. Numbers are runs of digits and
// dots, and anything else is a one-character symbol, so '<=' becomes two tokens.
Tokens tokenize(const QString& sql)
{
    Tokens out;
    const int n = int(sql.size());
    int i = 0;
    auto isWordStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    // A '$' may appear inside a word but not at its start, which keeps names like RDB$FIELD_NAME
    // whole.
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); };
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n')) {
                ++i;
            }
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const int end = int(sql.indexOf(QStringLiteral("*/"), i + 2));
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            QString text;
            ++i;
            while (i < n) {
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) { // doubled quote
                        text += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += sql[i++];
            }
            // Quoted names keep their case while words are upper-cased, so "Venda" and VENDA stay
            // different names, as they are in Firebird.
            out.push_back({c == QLatin1Char('"') ? Token::Quoted : Token::String, text});
        } else if (isWordStart(c)) {
            const int start = i;
            while (i < n && isWordChar(sql[i])) {
                ++i;
            }
            out.push_back({Token::Word, sql.mid(start, i - start).toUpper()});
        } else if (c.isDigit()) {
            const int start = i;
            while (i < n && (sql[i].isDigit() || sql[i] == QLatin1Char('.'))) {
                ++i;
            }
            // A sign is not part of the number: -1 gives a '-' symbol followed by '1'.
            out.push_back({Token::Number, sql.mid(start, i - start)});
        } else {
            out.push_back({Token::Symbol, QString(c)});
            ++i;
        }
    }
    return out;
}

// Text of tokens joined by single blanks: two spellings of one expression
// compare equal.
QString joined(const Tokens& t)
{
    QStringList parts;
    for (const Token& k : t) {
        switch (k.kind) {
        case Token::String: parts << QLatin1Char('\'') + k.text + QLatin1Char('\''); break;
        case Token::Quoted: parts << QLatin1Char('"') + k.text + QLatin1Char('"'); break;
        default: parts << k.text;
        }
    }
    // "default   'A'" and "DEFAULT 'A'" both give "DEFAULT 'A'". Doubled quotes are not restored,
    // which is harmless because both sides of each comparison pass through here.
    return parts.join(QLatin1Char(' '));
}

bool isName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }

// Splits at the commas outside parentheses.
QList<Tokens> splitTopLevel(const Tokens& t)
{
    // Starts with one empty part, so empty input gives one empty list and a trailing comma gives
    // an empty last part; every caller skips empty parts.
    QList<Tokens> parts(1);
    int depth = 0;
    for (const Token& k : t) {
        if (k.isSymbol('(')) {
            ++depth;
        } else if (k.isSymbol(')')) {
            --depth;
        } else if (depth == 0 && k.isSymbol(',')) {
            parts.push_back({});
            continue;
        }
        parts.back().push_back(k);
    }
    return parts;
}

// The tokens inside the parentheses that open at `open`; `end` gets the
// index after the closing one.
Tokens insideParens(const Tokens& t, int open, int* end = nullptr)
{
    // Callers pass the index of a '(' token. The outer pair is left out and nested parentheses are
    // kept; with no matching ')' the rest of the list is returned and end is set to its size.
    Tokens inner;
    int depth = 0;
    for (int i = open; i < t.size(); ++i) {
        if (t[i].isSymbol('(')) {
            if (depth++ == 0) {
                continue;
            }
        } else if (t[i].isSymbol(')')) {
            if (--depth == 0) {
                if (end) {
                    *end = i + 1;
                }
                return inner;
            }
        }
        inner.push_back(t[i]);
    }
    if (end) {
        *end = int(t.size());
    }
    return inner;
}

// The words that begin a table constraint rather than a column definition in CREATE TABLE or ALTER
// TABLE.
bool isConstraintStart(const Token& t)
{
    return t.is("CONSTRAINT") || t.is("PRIMARY") || t.is("UNIQUE") || t.is("FOREIGN") || t.is("CHECK");
}

// A column type as written in DDL.
struct DeclaredType {
    QString base;      // VARCHAR, CHAR, SMALLINT, INTEGER, BIGINT, NUMERIC, FLOAT, DOUBLE PRECISION, DATE, TIME,
                       // TIMESTAMP, BOOLEAN, BLOB, or a domain's name
    int length = 0;    // characters of CHAR/VARCHAR, precision of NUMERIC
    int scale = 0;     // NUMERIC's digits after the point
    int subtype = -1;  // BLOB SUB_TYPE (-1: not given)
    QString text;      // as written
};

// Reads a DDL type such as VARCHAR(40), NUMERIC(15,2) or BLOB SUB_TYPE TEXT and folds the synonyms
// INT, DECIMAL, CHARACTER and CHARACTER VARYING to one base name. A first token that is a quoted
// name is kept as a domain name.
DeclaredType parseType(const Tokens& t)
{
    DeclaredType declared;
    int i = 0;
    auto word = [&](int k) { return k < t.size() && t[k].kind == Token::Word ? t[k].text : QString(); };
    QString base = word(i++);
    if (base == QLatin1String("DOUBLE") && word(i) == QLatin1String("PRECISION")) {
        base = QStringLiteral("DOUBLE PRECISION");
        ++i;
    } else if ((base == QLatin1String("CHARACTER") || base == QLatin1String("CHAR")) && word(i) == QLatin1String("VARYING")) {
        base = QStringLiteral("VARCHAR");
        ++i;
    } else if (base == QLatin1String("CHARACTER")) {
        base = QStringLiteral("CHAR");
    } else if (base == QLatin1String("INT")) {
        base = QStringLiteral("INTEGER");
    } else if (base == QLatin1String("DECIMAL")) {
        base = QStringLiteral("NUMERIC");
    } else if (base.isEmpty() && !t.isEmpty() && t[0].kind == Token::Quoted) {
        base = t[0].text;
    }
    declared.base = base;
    if (i < t.size() && t[i].isSymbol('(')) {
        // i moves past the closing parenthesis, so the SUB_TYPE scan starts after it.
        // NUMERIC(15,2) gives length 15 and scale 2; CHAR(3) gives length 3 and scale 0.
        const Tokens args = insideParens(t, i, &i);
        const auto parts = splitTopLevel(args);
        if (!parts.isEmpty() && !parts[0].isEmpty()) {
            declared.length = parts[0][0].text.toInt();
        }
        if (parts.size() > 1 && !parts[1].isEmpty()) {
            declared.scale = parts[1][0].text.toInt();
        }
    }
    if (base == QLatin1String("BLOB")) {
        for (int k = i; k + 1 < t.size(); ++k) {
            if (t[k].is("SUB_TYPE")) {
                const Token& v = t[k + 1];
                // TEXT counts as 1 and BINARY as 0, the values RDB$FIELD_SUB_TYPE holds; a number
                // is taken as written. When SUB_TYPE appears twice, the last one wins.
                declared.subtype = v.is("TEXT") ? 1 : v.is("BINARY") ? 0 : v.text.toInt();
            }
        }
    }
    if (base == QLatin1String("NUMERIC") && declared.length == 0) {
        // NUMERIC written without a precision gets 9, so typeMatches always has a precision to
        // compare.
        declared.length = 9;
    }
    // The text keeps the whole declaration, including any words after the type such as NOT NULL,
    // for use in messages.
    declared.text = joined(t);
    return declared;
}

// An index as a migration declares it or as the catalogue holds it; differencesFrom compares the
// two field by field.
struct IndexSpec {
    QString table;
    QStringList columns; // empty for an expression index
    bool descending = false;
    bool unique = false;
};

// The schema the migrations leave behind, up to some version.
struct SchemaState {
    QStringList tables;                       // in creation order
    QHash<QString, QStringList> columns;      // table -> columns
    QSet<QString> droppedTables;
    QSet<QString> droppedColumns;             // "TABLE.COLUMN"
    QHash<QString, DeclaredType> types;           // "TABLE.COLUMN" -> type set by ALTER ... TYPE
    QHash<QString, QString> defaults;         // "TABLE.COLUMN" -> default ("" = none)
    QStringList generators;
    QSet<QString> droppedGenerators;
    QStringList procedures;
    QSet<QString> droppedProcedures;
    QHash<QString, IndexSpec> indexes;
    QSet<QString> droppedIndexes;
    QStringList unverifiable;                 // statements whose effect cannot be read back

    static QString key(const QString& table, const QString& column) { return table + QLatin1Char('.') + column; }

    // RECREATE or a repeated CREATE replaces the column list but keeps the table at its first
    // place in the order. Columns listed again stop counting as dropped.
    void createTable(const QString& t, const QStringList& cols)
    {
        if (!tables.contains(t)) {
            tables << t;
        }
        columns[t] = cols;
        droppedTables.remove(t);
        for (const QString& c : cols) {
            droppedColumns.remove(key(t, c));
        }
    }
    void forgetColumn(const QString& t, const QString& c)
    {
        types.remove(key(t, c));
        defaults.remove(key(t, c));
    }
    // Dropping a table forgets its column types, defaults and indexes, so none of them is checked
    // later. Its columns are not added to droppedColumns, because the table itself is checked as
    // dropped.
    void dropTable(const QString& t)
    {
        for (const QString& c : columns.value(t)) {
            forgetColumn(t, c);
        }
        tables.removeAll(t);
        columns.remove(t);
        droppedTables.insert(t);
        for (auto it = indexes.begin(); it != indexes.end();) {
            it = it->table == t ? indexes.erase(it) : std::next(it);
        }
    }
    void addColumn(const QString& t, const QString& c)
    {
        // columns[t] creates an entry even for a table that no CREATE recorded. Such a table is
        // not in tables, so missingFrom never looks at its columns.
        if (!columns[t].contains(c)) {
            columns[t] << c;
        }
        droppedColumns.remove(key(t, c));
    }
    void dropColumn(const QString& t, const QString& c)
    {
        columns[t].removeAll(c);
        forgetColumn(t, c);
        droppedColumns.insert(key(t, c));
    }
    // The renamed column keeps its place, and a recorded type or default moves with it. The old
    // name is then expected to be absent from the database. An unknown old name appends the new
    // one.
    void renameColumn(const QString& t, const QString& from, const QString& to)
    {
        QStringList& cols = columns[t];
        const int i = int(cols.indexOf(from));
        if (i >= 0) {
            cols[i] = to;
        } else {
            cols << to;
        }
        if (types.contains(key(t, from))) {
            types.insert(key(t, to), types.take(key(t, from)));
        }
        if (defaults.contains(key(t, from))) {
            defaults.insert(key(t, to), defaults.take(key(t, from)));
        }
        droppedColumns.insert(key(t, from));
        droppedColumns.remove(key(t, to));
    }
    // Creating a name clears an earlier drop of it, and dropping adds it to dropped, so only the
    // last statement on a name counts.
    void addName(QStringList& list, QSet<QString>& dropped, const QString& name)
    {
        if (!list.contains(name)) {
            list << name;
        }
        dropped.remove(name);
    }
    void dropName(QStringList& list, QSet<QString>& dropped, const QString& name)
    {
        list.removeAll(name);
        dropped.insert(name);
    }

    // Follows each comma-separated clause: ADD or DROP of a column, and ALTER with TO (rename),
    // TYPE, SET DEFAULT or DROP DEFAULT. Constraint clauses are ignored. The first clause it
    // cannot read marks the whole statement unverifiable and stops, keeping whatever the earlier
    // clauses recorded.
    void alterTable(const QString& t, const Tokens& clauses, const QString& statement)
    {
        for (const Tokens& c : splitTopLevel(clauses)) {
            if (c.isEmpty()) {
                continue;
            }
            // i indexes the token that follows the clause's verb.
            int i = 1;
            if (c[0].is("ADD")) {
                if (i < c.size() && c[i].is("COLUMN")) {
                    ++i;
                }
                if (i < c.size() && isConstraintStart(c[i])) {
                    continue; // constraints: nothing the program reads
                }
                if (i < c.size() && isName(c[i])) {
                    addColumn(t, c[i].text);
                    continue;
                }
            } else if (c[0].is("DROP")) {
                if (i < c.size() && c[i].is("CONSTRAINT")) {
                    continue;
                }
                if (i < c.size() && c[i].is("COLUMN")) {
                    ++i;
                }
                if (i < c.size() && isName(c[i])) {
                    dropColumn(t, c[i].text);
                    continue;
                }
            } else if (c[0].is("ALTER")) {
                if (i < c.size() && c[i].is("COLUMN")) {
                    ++i;
                }
                // ALTER COLUMN PRECO TYPE NUMERIC(15,3) records base NUMERIC, length 15 and scale
                // 3 under the key TABLE.PRECO.
                if (i + 1 < c.size() && isName(c[i])) {
                    const QString col = c[i].text;
                    const Token& what = c[i + 1];
                    if (what.is("TO") && i + 2 < c.size() && isName(c[i + 2])) {
                        renameColumn(t, col, c[i + 2].text);
                        continue;
                    }
                    if (what.is("TYPE")) {
                        types.insert(key(t, col), parseType(c.mid(i + 2)));
                        continue;
                    }
                    if (what.is("SET") && i + 2 < c.size() && c[i + 2].is("DEFAULT")) {
                        // The default is stored as normalised tokens without the word DEFAULT, the
                        // same form normalisedDefault gives the catalogue's text.
                        defaults.insert(key(t, col), joined(c.mid(i + 3)));
                        continue;
                    }
                    if (what.is("DROP") && i + 2 < c.size() && c[i + 2].is("DEFAULT")) {
                        // An empty string records that the column must have no default.
                        defaults.insert(key(t, col), QString());
                        continue;
                    }
                }
            }
            unverifiable << statement;
            return;
        }
    }

    // Records what one statement of a migration does.
    void apply(const QString& statement)
    {
        // Statements are recognised by their leading tokens. at() returns an empty symbol past the
        // end, so the lookahead below needs no bounds checks.
        const Tokens t = tokenize(statement);
        auto at = [&](int i) -> const Token& {
            static const Token none{Token::Symbol, QString()};
            return i < t.size() ? t[i] : none;
        };
        int i = 0;
        // CREATE, RECREATE and CREATE OR ALTER are handled alike, and GLOBAL TEMPORARY TABLE is
        // read as a plain table.
        const bool create = at(0).is("CREATE") || at(0).is("RECREATE");
        if (create) {
            i = 1;
            if (at(i).is("OR") && at(i + 1).is("ALTER")) {
                i += 2;
            }
        }
        if (create && at(i).is("GLOBAL") && at(i + 1).is("TEMPORARY")) {
            i += 2;
        }
        if (create && at(i).is("TABLE") && isName(at(i + 1)) && at(i + 2).isSymbol('(')) {
            QStringList cols;
            // Each top-level element whose first token is a name other than a constraint keyword
            // counts as a column.
            for (const Tokens& e : splitTopLevel(insideParens(t, i + 2))) {
                if (!e.isEmpty() && isName(e[0]) && !isConstraintStart(e[0])) {
                    cols << e[0].text;
                }
            }
            createTable(at(i + 1).text, cols);
            return;
        }
        if (create && (at(i).is("GENERATOR") || at(i).is("SEQUENCE")) && isName(at(i + 1))) {
            addName(generators, droppedGenerators, at(i + 1).text);
            return;
        }
        // ALTER PROCEDURE records the name just as CREATE does. Without CREATE, the keyword sits
        // at index 1.
        if ((create || at(0).is("ALTER")) && at(create ? i : 1).is("PROCEDURE") && isName(at((create ? i : 1) + 1))) {
            addName(procedures, droppedProcedures, at((create ? i : 1) + 1).text);
            return;
        }
        // Reads CREATE [UNIQUE] [ASC|DESC] INDEX name ON table (columns), keeping only the first
        // token of each element. An index with COMPUTED BY has no column list, gets no columns,
        // and so can match only by name.
        if (create) {
            int k = i;
            const bool unique = at(k).is("UNIQUE");
            if (unique) {
                ++k;
            }
            const bool descending = at(k).is("DESC") || at(k).is("DESCENDING");
            if (at(k).is("ASC") || at(k).is("ASCENDING") || descending) {
                ++k;
            }
            if (at(k).is("INDEX") && isName(at(k + 1)) && at(k + 2).is("ON") && isName(at(k + 3))) {
                IndexSpec idx{at(k + 3).text, {}, descending, unique};
                if (at(k + 4).isSymbol('(')) {
                    for (const Tokens& c : splitTopLevel(insideParens(t, k + 4))) {
                        if (!c.isEmpty()) {
                            idx.columns << c[0].text;
                        }
                    }
                }
                // A later CREATE under the same name replaces the earlier spec.
                indexes.insert(at(k + 1).text, idx);
                droppedIndexes.remove(at(k + 1).text);
                return;
            }
        }
        if (at(0).is("ALTER") && at(1).is("TABLE") && isName(at(2))) {
            alterTable(at(2).text, t.mid(3), statement);
            return;
        }
        // DROP is read as DROP <kind> <name>; any other kind falls through to unverifiable.
        if (at(0).is("DROP") && isName(at(2))) {
            const QString name = at(2).text;
            if (at(1).is("TABLE")) {
                dropTable(name);
                return;
            }
            if (at(1).is("GENERATOR") || at(1).is("SEQUENCE")) {
                dropName(generators, droppedGenerators, name);
                return;
            }
            if (at(1).is("PROCEDURE")) {
                dropName(procedures, droppedProcedures, name);
                return;
            }
            if (at(1).is("INDEX")) {
                indexes.remove(name);
                droppedIndexes.insert(name);
                return;
            }
        }
        if (at(0).is("COMMENT") && at(1).is("ON")) {
            return; // descriptions change nothing the program reads
        }
        // Any other statement, such as grants, triggers, inserts, views or domains, is listed.
        // differencesFrom reports every listed statement, so no version at or after one of them
        // can ever show an empty difference list.
        unverifiable << statement;
    }
};

// Replays every migration up to and including version. The loop stops at the first higher version,
// so it relies on the list being sorted as bundledMigrations returns it. Version 0 gives an empty
// state.
SchemaState stateAfter(const std::vector<Migration>& migrations, int version)
{
    SchemaState state;
    for (const Migration& m : migrations) {
        if (m.version > version) {
            break;
        }
        for (const QString& st : splitStatements(m.script)) {
            state.apply(st);
        }
    }
    return state;
}

// ---------------------------------------------------- the database's schema

struct DbColumn {
    int fieldType = 0;
    int subType = 0;
    // RDB$CHARACTER_LENGTH, or RDB$FIELD_LENGTH in bytes when the first is null.
    int charLength = 0;
    // Negative for NUMERIC/DECIMAL, as the catalogue stores it.
    int scale = 0;
    int precision = 0;
    QString source;       // domain (RDB$FIELD_SOURCE)
    QString defaultValue; // normalised, without the word DEFAULT
};

struct DbSchema {
    QHash<QString, QHash<QString, DbColumn>> tables;
    QSet<QString> generators;
    QSet<QString> procedures;
    QHash<QString, IndexSpec> indexes;
};

// The catalogue text "DEFAULT 0" and a migration's "default  0" both give "0". A null source gives
// an empty string, the same as no default.
QString normalisedDefault(const QString& source)
{
    Tokens t = tokenize(source);
    if (!t.isEmpty() && t[0].is("DEFAULT")) {
        t.removeFirst();
    }
    return joined(t);
}

// Reads the user tables with their columns, and the user generators, procedures and indexes, from
// the system tables. Because of the left joins, a table with no columns comes back as one row with
// a null field name.
DbSchema readSchema(Connection& conn)
{
    DbSchema db;
    // A column's own default wins over its domain's default through coalesce.
    const auto fields = conn.query(QStringLiteral(
        "select trim(r.rdb$relation_name), trim(rf.rdb$field_name), f.rdb$field_type, f.rdb$field_sub_type, "
        "coalesce(f.rdb$character_length, f.rdb$field_length), f.rdb$field_scale, f.rdb$field_precision, "
        "trim(rf.rdb$field_source), coalesce(rf.rdb$default_source, f.rdb$default_source) "
        "from rdb$relations r "
        "left join rdb$relation_fields rf on rf.rdb$relation_name = r.rdb$relation_name "
        "left join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
        "where coalesce(r.rdb$system_flag, 0) = 0"));
    for (const Row& r : fields) {
        // The entry is created before the null check, which is how a table with no columns is
        // still recorded.
        auto& cols = db.tables[r.at(0).toString()];
        if (r.at(1).isNull() || !r.at(1).isValid()) {
            continue;
        }
        DbColumn c;
        c.fieldType = r.at(2).toInt();
        c.subType = r.at(3).toInt();
        c.charLength = r.at(4).toInt();
        c.scale = r.at(5).toInt();
        c.precision = r.at(6).toInt();
        c.source = r.at(7).toString();
        c.defaultValue = normalisedDefault(r.at(8).toString());
        cols.insert(r.at(1).toString(), c);
    }
    for (const Row& r : conn.query(QStringLiteral(
             "select trim(rdb$generator_name) from rdb$generators where coalesce(rdb$system_flag, 0) = 0"))) {
        db.generators.insert(r.at(0).toString());
    }
    for (const Row& r : conn.query(QStringLiteral(
             "select trim(rdb$procedure_name) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0"))) {
        db.procedures.insert(r.at(0).toString());
    }
    // Ordering by index and then by segment position builds each column list in key order, so it
    // compares with a migration's list position by position. RDB$INDEX_TYPE 1 means descending.
    for (const Row& r : conn.query(QStringLiteral(
             "select trim(i.rdb$index_name), trim(i.rdb$relation_name), trim(s.rdb$field_name), "
             "coalesce(i.rdb$index_type, 0), coalesce(i.rdb$unique_flag, 0) "
             "from rdb$indices i left join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name "
             "where coalesce(i.rdb$system_flag, 0) = 0 order by i.rdb$index_name, s.rdb$field_position"))) {
        IndexSpec& idx = db.indexes[r.at(0).toString()];
        idx.table = r.at(1).toString();
        idx.descending = r.at(3).toInt() == 1;
        idx.unique = r.at(4).toInt() == 1;
        if (r.at(2).isValid() && !r.at(2).isNull()) {
            idx.columns << r.at(2).toString();
        }
    }
    return db;
}

// RDB$FIELDS.RDB$FIELD_TYPE codes.
enum : int {
    kSmallint = 7, kInteger = 8, kFloat = 10, kDate = 12, kTime = 13, kChar = 14, kBigint = 16, kBoolean = 23,
    kDouble = 27, kTimestamp = 35, kVarchar = 37, kBlob = 261
};

// Whether a column already has (at least) the type a migration gives it:
// text at least as long, numbers of the same kind and scale.
bool typeMatches(const DbColumn& c, const DeclaredType& t)
{
    // Text passes when it is at least as long, so a column widened by hand is accepted:
    // VARCHAR(60) in the database matches a migration's VARCHAR(40), but CHAR(60) does not.
    const QString& b = t.base;
    if (b == QLatin1String("VARCHAR")) return c.fieldType == kVarchar && c.charLength >= t.length;
    if (b == QLatin1String("CHAR")) return c.fieldType == kChar && c.charLength >= t.length;
    if (b == QLatin1String("SMALLINT")) return c.fieldType == kSmallint && c.scale == 0;
    if (b == QLatin1String("INTEGER")) return c.fieldType == kInteger && c.scale == 0;
    if (b == QLatin1String("BIGINT")) return c.fieldType == kBigint && c.scale == 0;
    // NUMERIC may be stored as SMALLINT, INTEGER or BIGINT. The scale must match exactly (negative
    // in the catalogue, positive as declared), and a catalogue precision of 0 is accepted.
    // NUMERIC(15,2) matches a BIGINT with scale -2 and precision 18.
    if (b == QLatin1String("NUMERIC")) {
        return (c.fieldType == kSmallint || c.fieldType == kInteger || c.fieldType == kBigint) && -c.scale == t.scale
            && (c.precision == 0 || c.precision >= t.length);
    }
    if (b == QLatin1String("FLOAT")) return c.fieldType == kFloat;
    if (b == QLatin1String("DOUBLE PRECISION")) return c.fieldType == kDouble;
    if (b == QLatin1String("DATE")) return c.fieldType == kDate;
    if (b == QLatin1String("TIME")) return c.fieldType == kTime;
    if (b == QLatin1String("TIMESTAMP")) return c.fieldType == kTimestamp;
    if (b == QLatin1String("BOOLEAN")) return c.fieldType == kBoolean;
    // A BLOB declared without SUB_TYPE matches any subtype.
    if (b == QLatin1String("BLOB")) return c.fieldType == kBlob && (t.subtype < 0 || c.subType == t.subtype);
    // Any other base is taken as a domain name and compared with RDB$FIELD_SOURCE.
    return c.source == b; // a domain
}

// Lists only tables, their columns and generators that the state has and the database lacks; the
// columns of a missing table are not listed separately.
MissingSchema missingFrom(const DbSchema& db, const SchemaState& s)
{
    MissingSchema m;
    for (const QString& t : s.tables) {
        if (!db.tables.contains(t)) {
            m.tables << t;
            continue;
        }
        for (const QString& c : s.columns.value(t)) {
            if (!db.tables[t].contains(c)) {
                m.columns << SchemaState::key(t, c);
            }
        }
    }
    for (const QString& g : s.generators) {
        if (!db.generators.contains(g)) {
            m.generators << g;
        }
    }
    return m;
}

// What keeps the database from being at the state `s`, in words.
QStringList differencesFrom(const DbSchema& db, const SchemaState& s)
{
    // The list is empty exactly when none of these shows: what missingFrom lists, drops that still
    // exist, type and default mismatches, missing or leftover procedures and indexes, and
    // unverifiable statements.
    QStringList out;
    const MissingSchema m = missingFrom(db, s);
    for (const QString& t : m.tables) out << QStringLiteral("falta a tabela %1").arg(t);
    for (const QString& c : m.columns) out << QStringLiteral("falta a coluna %1").arg(c);
    for (const QString& g : m.generators) out << QStringLiteral("falta o gerador %1").arg(g);
    for (const QString& t : s.droppedTables) {
        if (db.tables.contains(t)) out << QStringLiteral("a tabela %1 ainda existe").arg(t);
    }
    for (const QString& k : s.droppedColumns) {
        const QString t = k.section(QLatin1Char('.'), 0, 0);
        if (db.tables.value(t).contains(k.section(QLatin1Char('.'), 1))) {
            out << QStringLiteral("a coluna %1 ainda existe").arg(k);
        }
    }
    // Only columns present in the database are type-checked; a missing column was already reported
    // above.
    for (auto it = s.types.cbegin(); it != s.types.cend(); ++it) {
        const QString t = it.key().section(QLatin1Char('.'), 0, 0);
        const QString c = it.key().section(QLatin1Char('.'), 1);
        if (db.tables.value(t).contains(c) && !typeMatches(db.tables[t][c], it.value())) {
            out << QStringLiteral("a coluna %1 não é %2").arg(it.key(), it.value().text);
        }
    }
    for (auto it = s.defaults.cbegin(); it != s.defaults.cend(); ++it) {
        const QString t = it.key().section(QLatin1Char('.'), 0, 0);
        const QString c = it.key().section(QLatin1Char('.'), 1);
        // Defaults compare as normalised token text on both sides, so spacing and keyword case do
        // not matter.
        if (db.tables.value(t).contains(c) && db.tables[t][c].defaultValue != it.value()) {
            out << (it.value().isEmpty() ? QStringLiteral("a coluna %1 tem valor padrão").arg(it.key())
                                         : QStringLiteral("a coluna %1 não tem o valor padrão %2").arg(it.key(), it.value()));
        }
    }
    for (const QString& g : s.droppedGenerators) {
        if (db.generators.contains(g)) out << QStringLiteral("o gerador %1 ainda existe").arg(g);
    }
    for (const QString& p : s.procedures) {
        if (!db.procedures.contains(p)) out << QStringLiteral("falta o procedimento %1").arg(p);
    }
    for (const QString& p : s.droppedProcedures) {
        if (db.procedures.contains(p)) out << QStringLiteral("o procedimento %1 ainda existe").arg(p);
    }
    for (auto it = s.indexes.cbegin(); it != s.indexes.cend(); ++it) {
        // A same-named index matches only when it is on the same table.
        bool found = db.indexes.contains(it.key()) && db.indexes[it.key()].table == it->table;
        // The back office may have the same index under another name: the
        // same columns in the same direction (a descending index is what
        // finds the highest key, an ascending one the lowest), unique when
        // the migration's is.
        for (auto d = db.indexes.cbegin(); !found && !it->columns.isEmpty() && d != db.indexes.cend(); ++d) {
            // A unique index also satisfies a non-unique one, but not the reverse. An expression
            // index (no columns) skips this loop and can match only by name.
            found = d->table == it->table && d->columns == it->columns && d->descending == it->descending
                && (d->unique || !it->unique);
        }
        if (!found) {
            out << QStringLiteral("falta o índice %1 em %2 (%3%4)")
                       .arg(it.key(), it->table, it->columns.join(QStringLiteral(", ")),
                            it->descending ? QStringLiteral(", descendente") : QString());
        }
    }
    for (const QString& i : s.droppedIndexes) {
        if (db.indexes.contains(i)) out << QStringLiteral("o índice %1 ainda existe").arg(i);
    }
    for (const QString& st : s.unverifiable) {
        // The statement's whitespace is collapsed and it is cut to 120 characters.
        out << QStringLiteral("instrução que não pode ser conferida no banco: %1").arg(st.simplified().left(120));
    }
    return out;
}

// Version 7 with name vendas gives "0007 vendas".
QString migrationLabel(const Migration& m) { return QStringLiteral("%1 %2").arg(m.version, 4, 10, QLatin1Char('0')).arg(m.name); }

} // namespace

// One line for each non-empty kind; the result is empty when nothing is missing.
QString MissingSchema::describe() const
{
    QStringList lines;
    if (!tables.isEmpty()) lines << QStringLiteral("tabelas: %1").arg(tables.join(QStringLiteral(", ")));
    if (!columns.isEmpty()) lines << QStringLiteral("colunas: %1").arg(columns.join(QStringLiteral(", ")));
    if (!generators.isEmpty()) lines << QStringLiteral("geradores: %1").arg(generators.join(QStringLiteral(", ")));
    return lines.join(QLatin1Char('\n'));
}

// Compares with the end state of the last migration in the list; an empty list gives an empty
// state, so nothing is missing.
MissingSchema missingSchema(Connection& conn, const std::vector<Migration>& migrations)
{
    const int last = migrations.empty() ? 0 : migrations.back().version;
    return missingFrom(readSchema(conn), stateAfter(migrations, last));
}

// For a database without the version table, throws when the end state of all migrations needs
// tables, columns or generators the database lacks. Differences in types, defaults or indexes do
// not stop it.
void checkUnversionedSchema(Connection& conn, const std::vector<Migration>& migrations)
{
    const MissingSchema missing = missingSchema(conn, migrations);
    if (!missing.isEmpty()) {
        throw Error(QStringLiteral("O banco de dados %1 não tem o registro de versão deste aplicativo e faltam nele "
                                   "itens que o aplicativo usa:\n%2\nConfira se o config.ini aponta para o banco "
                                   "de dados da loja; para que este aplicativo complete o esquema, registre a "
                                   "versão do banco com: pdvctl upgrade --adotar")
                        .arg(conn.params().database, missing.describe()));
    }
}

// The lines about pending migrations and differences appear only when migrations remain above the
// version found.
QString AdoptionPlan::describe() const
{
    QStringList lines;
    lines << QStringLiteral("O esquema do banco de dados %1 corresponde à versão %2 (%3).").arg(database).arg(version).arg(name);
    lines << QStringLiteral("Serão registradas como aplicadas as versões 1 a %1.").arg(version);
    if (!pending.isEmpty()) {
        lines << QStringLiteral("Migrações que serão aplicadas no próximo início ou por pdvctl upgrade: %1")
                     .arg(pending.join(QStringLiteral(", ")));
        lines << QStringLiteral("Diferenças para a versão seguinte:");
        for (const QString& d : differences) {
            lines << QStringLiteral("  - ") + d;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Works out, without writing anything, which version an unversioned database can be recorded at.
// missing is measured against the first migration alone. The version is the highest one whose
// whole end state is found in the database, searched from the newest down, or 0 when none is.
// differences explains the gap to the first migration above it.
AdoptionPlan planAdoption(Connection& conn, const std::vector<Migration>& migrations)
{
    AdoptionPlan plan;
    plan.database = conn.params().database;
    if (hasVersionRecord(conn)) {
        throw Error(QStringLiteral("O banco de dados %1 já tem o registro de versão deste aplicativo (versão %2): "
                                   "use pdvctl upgrade")
                        .arg(plan.database)
                        .arg(schemaVersion(conn)));
    }
    const DbSchema db = readSchema(conn);
    if (!migrations.empty()) {
        // With migrations 1 to 5 and a database that shows the end of 3 but not of 4, version is
        // 3, pending lists 4 and 5, and differences are those to the state after 4.
        plan.missing = missingFrom(db, stateAfter(migrations, migrations.front().version));
    }
    // The highest version whose whole end state the database shows.
    for (auto it = migrations.rbegin(); it != migrations.rend(); ++it) {
        if (differencesFrom(db, stateAfter(migrations, it->version)).isEmpty()) {
            plan.version = it->version;
            plan.name = it->name;
            break;
        }
    }
    for (const Migration& m : migrations) {
        if (m.version > plan.version) {
            // differences is filled once, for the first pending migration only.
            if (plan.pending.isEmpty()) {
                plan.differences = differencesFrom(db, stateAfter(migrations, m.version));
            }
            plan.pending << migrationLabel(m);
        }
    }
    return plan;
}

// Inserts one applied row per migration up to version, all in one transaction. PASSOS is set to
// the statement count, so migrate never resumes inside these migrations. A row that already exists
// for one of the versions makes the insert throw, and the transaction rolls back.
void recordAdoption(Connection& conn, int version, const std::vector<Migration>& migrations)
{
    if (!hasVersionRecord(conn)) {
        createVersionTable(conn);
    }
    Transaction tx(conn);
    Statement ins(tx, QStringLiteral("insert into pdv_migracao (versao, nome, aplicada, passos) "
                                     "values (:v, :n, current_timestamp, :p)"));
    for (const Migration& m : migrations) {
        if (m.version > version) {
            break;
        }
        ins.bind({{QStringLiteral("v"), m.version},
                  {QStringLiteral("n"), m.name},
                  {QStringLiteral("p"), int(splitStatements(m.script).size())}});
        ins.execute();
    }
    tx.commit();
}

// For an embedded /dados/loja.fdb, the copy is
// /dados/loja.fdb.antes-da-adocao-<yyyyMMdd-HHmmss>.fbk beside it. For a server string such as
// host:/dados/loja.fdb, only the file name after the first ':' is kept, placed in the current
// folder.
QString defaultBackupFile(const QString& database, const QDateTime& now)
{
    const QString suffix = QStringLiteral(".antes-da-adocao-%1.fbk").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    if (isEmbedded(database)) {
        return QFileInfo(database).absoluteFilePath() + suffix;
    }
    const QString remote = database.mid(database.indexOf(QLatin1Char(':')) + 1);
    return QDir::current().absoluteFilePath(QFileInfo(remote).fileName() + suffix);
}

// Runs gbak -b -g (backup without garbage collection) into file, which must not exist yet. The
// client environment and the embedded access checks are prepared first, and gbak inherits FIREBIRD
// and FIREBIRD_LOCK from this process. On failure the file is removed and Error carries gbak's
// exit code and output.
void backupDatabase(const ConnectParams& params, const QString& file)
{
    prepareClientEnvironment();
    checkEmbeddedAccess(params.database, false);
    // PDV_GBAK, when set, is used instead of searching PATH.
    QString gbak = qEnvironmentVariable("PDV_GBAK");
    if (gbak.isEmpty()) {
        gbak = QStandardPaths::findExecutable(QStringLiteral("gbak"));
    }
    if (gbak.isEmpty()) {
        throw Error(QStringLiteral("gbak não encontrado: instale o pacote firebird3.0-utils"));
    }
    // The copy holds everything the database does (password hashes
    // included): it is made private to this user before gbak fills it.
    {
        QFile f(file);
        // NewOnly refuses an existing file, so an earlier backup is never overwritten; the
        // separate exists check gives the clearer message.
        if (QFileInfo::exists(file) || !f.open(QIODevice::NewOnly | QIODevice::WriteOnly)) {
            throw Error(QStringLiteral("Não foi possível criar a cópia de segurança %1: %2")
                            .arg(file, QFileInfo::exists(file) ? QStringLiteral("o arquivo já existe") : f.errorString()));
        }
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both values are taken from this process's current environment, as prepareClientEnvironment
    // left it.
    env.insert(QStringLiteral("FIREBIRD"), qEnvironmentVariable("FIREBIRD"));
    env.insert(QStringLiteral("FIREBIRD_LOCK"), qEnvironmentVariable("FIREBIRD_LOCK"));
    // The password goes through the environment, not the argument list
    // (which every user of the machine can read).
    env.insert(QStringLiteral("ISC_USER"), params.user);
    env.insert(QStringLiteral("ISC_PASSWORD"), params.password);
    p.setProcessEnvironment(env);
    // The channels are merged, so the error text is whatever gbak printed on either stream.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(gbak, {QStringLiteral("-b"), QStringLiteral("-g"), params.database, file});
    if (!p.waitForStarted()) {
        throw Error(QStringLiteral("Não foi possível executar %1: %2").arg(gbak, p.errorString()));
    }
    p.waitForFinished(-1); // a large database takes as long as it takes
    const QString output = QString::fromLocal8Bit(p.readAll()).trimmed();
    // Besides a crash or a non-zero exit code, an absent or empty backup file also counts as
    // failure.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !QFileInfo(file).isFile()
        || QFileInfo(file).size() == 0) {
        QFile::remove(file);
        throw Error(QStringLiteral("A cópia de segurança com gbak falhou (código %1)%2")
                        .arg(p.exitCode())
                        .arg(output.isEmpty() ? QString() : QStringLiteral(": ") + output));
    }
}

// Plans, asks confirm, backs up and then records, in that order. Nothing is written before confirm
// agrees, and a failed backup throws before any row is recorded. Throws when items of the first
// migration are missing or no version matches; returns nullopt when confirm declines.
std::optional<AdoptionPlan> adoptDatabase(Connection& conn, const std::function<bool(const AdoptionPlan&)>& confirm,
                                          const QString& backupFile, const std::vector<Migration>& migrations)
{
    const AdoptionPlan plan = planAdoption(conn, migrations);
    if (!plan.missing.isEmpty()) {
        throw Error(QStringLiteral("A versão do banco de dados %1 não pode ser registrada: faltam nele itens do "
                                   "esquema que nenhuma migração cria depois:\n%2")
                        .arg(plan.database, plan.missing.describe()));
    }
    // With version 0 every migration is pending, so differences are those to the first migration.
    if (plan.version == 0) {
        QStringList why;
        for (const QString& d : plan.differences) {
            why << QStringLiteral("  - ") + d;
        }
        throw Error(QStringLiteral("O esquema do banco de dados %1 não corresponde a nenhuma versão deste aplicativo:\n%2")
                        .arg(plan.database, why.join(QLatin1Char('\n'))));
    }
    if (!confirm(plan)) {
        return std::nullopt;
    }
    backupDatabase(conn.params(), backupFile);
    recordAdoption(conn, plan.version, migrations);
    return plan;
}

} // namespace pdv::db
