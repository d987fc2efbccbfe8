#pragma once
// A small RAII layer over the Firebird client library (fbclient's ISC API).
//
// Why not a generic SQL layer: the record digest of the fiscal rows has to
// tell VARCHAR from CHAR and INTEGER from SMALLINT, which only the raw
// descriptor of each column (sqltype, scale, subtype, length) carries.
//
// Conventions
// - Statements use `:name` parameters; values are always bound, never pasted.
// - Every connection speaks UTF8; databases are created with WIN1252.
// - Transactions are read committed, wait on locks (the terminal's convention).
// - Errors surface as pdv::db::Error whose what() is the driver's own text.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace pdv::db {

class Error;
// Whether the failure is Firebird's answer to a row this transaction waited
// for being changed and committed by another one (isc_deadlock followed by
// isc_update_conflict): the work can be run again from the start, after
// reading the row afresh.
bool conflitoDeAtualizacao(const Error& e);

class Error : public std::runtime_error {
public:
    Error(const QString& message, long sqlcode = 0, long gdscode = 0);
    QString message() const { return QString::fromUtf8(what()); }
    long sqlcode() const { return m_sqlcode; }
    long gdscode() const { return m_gdscode; }

private:
    long m_sqlcode;
    long m_gdscode;
};

// Raw SQL types of the ISC API (ibase.h), without the nullable bit.
enum class SqlType : short {
    Text = 452,       // CHAR(n)
    Varying = 448,    // VARCHAR(n)
    Short = 500,      // SMALLINT (scale < 0: NUMERIC/DECIMAL)
    Long = 496,       // INTEGER  (scale < 0: NUMERIC/DECIMAL)
    Int64 = 580,      // BIGINT   (scale < 0: NUMERIC/DECIMAL)
    Float = 482,
    Double = 480,
    Timestamp = 510,
    Date = 570,
    Time = 560,
    Blob = 520,
    Boolean = 32764,
    Null = 32766,
};

struct Column {
    QString name;      // field name in the table (upper case)
    QString alias;     // name in the select list (what `select *` calls it)
    QString relation;  // table the value comes from, empty for expressions
    SqlType type = SqlType::Null;
    short scale = 0;    // 0 or negative: digits after the decimal point
    short subtype = 0;  // blob subtype (1 = text) or character set of text
    short length = 0;   // bytes in the message buffer
    int charLength = 0; // declared characters of CHAR/VARCHAR (0 otherwise)
    bool nullable = true;

    bool isText() const { return type == SqlType::Text || type == SqlType::Varying; }
    bool isInteger() const
    {
        return scale == 0 && (type == SqlType::Short || type == SqlType::Long || type == SqlType::Int64);
    }
};

using Columns = std::vector<Column>;

// The names fields get in a data set: the select-list name in upper case,
// and a repeated name followed by "_1", "_2"... (the sale's COO joined into
// its items reads as COO_1).
std::vector<QString> uniqueFieldNames(const Columns& cols);

// One fetched row. Text comes back as QString (CHAR keeps its padding to the
// declared length), integers as int/qlonglong, NUMERIC with scale as double,
// DOUBLE PRECISION as double, TIMESTAMP as QDateTime, DATE as QDate, TIME as
// QTime, text blobs as QString, binary blobs as QByteArray, NULL as an
// invalid QVariant.
class Row {
public:
    Row() = default;
    Row(std::shared_ptr<const Columns> cols, std::vector<QVariant> values);

    int size() const { return int(m_values.size()); }
    const Columns& columns() const { return *m_cols; }
    const Column& column(int i) const { return (*m_cols)[size_t(i)]; }
    int indexOf(const QString& name) const; // by alias, case-insensitive; -1 when absent

    const QVariant& at(int i) const { return m_values[size_t(i)]; }
    QVariant value(const QString& name) const; // throws when the column is unknown
    bool isNull(const QString& name) const { return !value(name).isValid() || value(name).isNull(); }
    QString text(const QString& name) const { return value(name).toString(); }
    int integer(const QString& name) const { return value(name).toInt(); }
    double real(const QString& name) const { return value(name).toDouble(); }
    const std::vector<QVariant>& values() const { return m_values; }

private:
    std::shared_ptr<const Columns> m_cols = std::make_shared<Columns>();
    std::vector<QVariant> m_values;
};

struct ConnectParams {
    QString database; // "path" (embedded) or "host:path" / "host/port:path" (server)
    QString user = QStringLiteral("SYSDBA");
    QString password;
    QString role;
};

// Sets FIREBIRD and FIREBIRD_LOCK for the embedded engine before the first
// client call (values already in the environment are kept; see
// checkEmbeddedAccess for what an embedded open accepts). Never throws. Safe
// to call twice.
void prepareClientEnvironment();

// Whether a connection string names a file for the embedded engine ("path")
// rather than a database on a server ("host:path", "host/port:path",
// "inet://...").
bool isEmbedded(const QString& database);

// The lock folder where every process that opens an embedded database file
// of the OS user `uid` meets the others: /tmp/pdv-firebird-lock-<uid>.
QString embeddedLockFolder(unsigned int uid);

// Two processes that open one embedded file under two lock folders do not
// see each other's locks and lose committed rows. So an embedded file is
// opened only by processes of its owner (effective uid = the file's owner),
// who all meet in embeddedLockFolder(owner): anyone else, root included, is
// refused here, before the engine touches the file. A new file belongs to its
// creator; creating one in another user's folder is refused too (that user's
// terminal could never open it). An inherited FIREBIRD_LOCK naming any other
// folder is refused rather than followed. Server connections pass unchecked.
// Connection::open and create call this; throws Error with the reason and
// what to do.
void checkEmbeddedAccess(const QString& database, bool creating);

class Transaction;

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // forcedWrites, when given, switches the database's synchronous writes on
    // or off at attach (the setting stays with the database); left out, the
    // database keeps what it has (on, for a new one).
    void open(const ConnectParams& params, std::optional<bool> forcedWrites = std::nullopt);
    // Creates a WIN1252 database (page size 8192) and leaves it open.
    void create(const ConnectParams& params, std::optional<bool> forcedWrites = std::nullopt);
    void close();
    // Deletes the attached database (used by scratch databases on a server).
    void drop();
    bool isOpen() const { return m_handle != 0; }
    const ConnectParams& params() const { return m_params; }

    // One statement in its own transaction (committed on success).
    void execute(const QString& sql, const QVariantMap& params = {});
    // A statement passed to the server exactly as written, without parameters
    // (DDL, procedure bodies whose ":var" are their own variables), in the
    // given transaction.
    void executeImmediate(Transaction& tx, const QString& sql);
    // All rows of a query, read in its own transaction.
    std::vector<Row> query(const QString& sql, const QVariantMap& params = {});
    // First column of the first row (invalid QVariant when no row).
    QVariant scalar(const QString& sql, const QVariantMap& params = {});
    // Next value of generator <prefix>_ID (the terminal's key convention).
    int nextId(const QString& prefix);
    // Whether a table (name as stored, upper case) exists in this database.
    bool tableExists(const QString& table);

    unsigned int* handlePtr() { return &m_handle; }

private:
    unsigned int m_handle = 0;
    ConnectParams m_params;
};

class Transaction {
public:
    // Read committed. `espera`: a row another transaction holds is waited
    // for (the default); without it the statement fails at once with a
    // lock conflict (`conflitoDeAtualizacao`).
    explicit Transaction(Connection& conn, bool espera = true);
    ~Transaction();                         // rolls back when still active
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();
    bool isActive() const { return m_handle != 0; }
    Connection& connection() { return m_conn; }
    unsigned int* handlePtr() { return &m_handle; }

private:
    Connection& m_conn;
    unsigned int m_handle = 0;
};

class Statement {
public:
    Statement(Transaction& tx, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds a `:name` parameter (every occurrence). Invalid QVariant = NULL.
    Statement& bind(const QString& name, const QVariant& value);
    Statement& bind(const QVariantMap& values);
    QStringList parameterNames() const;

    void execute();
    // After execute(): moves to the next row; false at the end.
    bool fetch();
    const Row& row() const { return m_row; }
    const Columns& columns() const { return *m_cols; }
    std::vector<Row> fetchAll();
    // Rows touched by the last insert/update/delete.
    int affectedRows();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    std::shared_ptr<Columns> m_cols;
    Row m_row;
};

// The statements of one transaction prepared once and run many times (a
// walk over a sale's items): `da(sql)` gives the statement of that text,
// prepared the first time it is asked for. Each run binds all its
// parameters again.
class InstrucoesPreparadas {
public:
    explicit InstrucoesPreparadas(Transaction& tx) : m_tx(tx) {}
    Statement& da(const QString& sql);
    Transaction& transacao() { return m_tx; }

private:
    Transaction& m_tx;
    std::map<QString, std::unique_ptr<Statement>> m_instrucoes;
};

// Splits ":name" parameters out of SQL text, skipping quoted text and
// comments. Returns the SQL with "?" placeholders and the names in order.
struct ParsedSql {
    QString sql;
    QStringList names;
};
ParsedSql parseNamedParameters(const QString& sql);

} // namespace pdv::db
