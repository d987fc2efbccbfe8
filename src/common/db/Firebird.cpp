/*
 * Wraps the Firebird C client API. Connection attaches to, creates or drops a database, and its
 * execute, query and scalar helpers each run in their own transaction. Transaction rolls back in
 * its destructor unless it was committed. Statement rewrites :name parameters to "?", prepares and
 * describes the SQL, converts bound QVariants to the described input types, and decodes output
 * columns into Rows that share one column list. Before an attach or create, the client environment
 * is set and, for local-file databases, ownership of the file and of the lock folder is checked.
 * Every failed call throws Error with the status text, SQL code and GDS code.
 */
#include "common/db/Firebird.h"

#include <ibase.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdv::db {

namespace {

// Days between the Firebird date origin (1858-11-17) and the Julian day 0.
constexpr qint64 kFirebirdEpochJulian = 2400001;
// One millisecond is 10 units: 10:00:00.500 is 36000500 ms, which is 360005000 units.
constexpr qint64 kTimeUnitsPerSecond = 10000; // ISC_TIME is 1/10000 s

// fb_interpret advances pv through the status vector and yields one message per error clause until
// it returns 0; the messages are joined one per line.
QString statusText(const ISC_STATUS* status)
{
    QStringList parts;
    const ISC_STATUS* pv = status;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof buffer, &pv) > 0) {
        parts << QString::fromUtf8(buffer);
    }
    return parts.join(QLatin1Char('\n'));
}

[[noreturn]] void raise(const ISC_STATUS* status)
{
    // status[1] is the first error code in the vector. It is kept as the GDS code so that
    // conflitoDeAtualizacao can classify the failure.
    throw Error(statusText(status), isc_sqlcode(status), status[1]);
}

void check(const ISC_STATUS* status)
{
    // A vector reports an error only when its first element is 1 and the code after it is
    // non-zero.
    if (status[0] == 1 && status[1] != 0) {
        raise(status);
    }
}

// Gives the maximum bytes per character for a character set id taken from the low byte of the
// subtype. The constructor uses it to turn a CHAR byte length into a character count.
int bytesPerChar(short charset)
{
    // Only UTF8 (4) and UNICODE_FSS (3) matter here: connections speak UTF8.
    switch (charset & 0xFF) {
    case 3: return 3;
    case 4: return 4;
    default: return 1;
    }
}

QString fromCounted(const char* p, short len) { return QString::fromUtf8(p, len); }

// Qt's Julian day minus the origin offset gives Firebird's day count: 1858-11-17 is Julian day
// 2400001 and encodes as 0.
ISC_DATE encodeDate(const QDate& d) { return ISC_DATE(d.toJulianDay() - kFirebirdEpochJulian); }
QDate decodeDate(ISC_DATE v) { return QDate::fromJulianDay(qint64(v) + kFirebirdEpochJulian); }
ISC_TIME encodeTime(const QTime& t)
{
    // Milliseconds times 10 give the 1/10000 s unit; decodeTime divides by 10 again and drops any
    // sub-millisecond digit.
    return ISC_TIME(qint64(t.msecsSinceStartOfDay()) * (kTimeUnitsPerSecond / 1000));
}
QTime decodeTime(ISC_TIME v) { return QTime::fromMSecsSinceStartOfDay(int(qint64(v) / (kTimeUnitsPerSecond / 1000))); }

// The buffer starts with a version byte, followed for each item by its tag, a one-byte length and
// the value bytes.
QByteArray buildDpb(const ConnectParams& p, bool forCreate, std::optional<bool> forcedWrites)
{
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    auto add = [&dpb](char tag, const QByteArray& value) {
        dpb.append(tag);
        dpb.append(char(value.size()));
        dpb.append(value);
    };
    add(char(isc_dpb_user_name), p.user.toUtf8());
    if (!p.password.isEmpty()) {
        add(char(isc_dpb_password), p.password.toUtf8());
    }
    // The connection character set is always UTF8, which is why text is encoded and decoded as
    // UTF-8 throughout this file.
    add(char(isc_dpb_lc_ctype), QByteArrayLiteral("UTF8"));
    if (!p.role.isEmpty()) {
        add(char(isc_dpb_sql_role_name), p.role.toUtf8());
    }
    // Forced writes are sent only when the caller chose a value; otherwise no such item goes in
    // the buffer.
    if (forcedWrites) {
        add(char(isc_dpb_force_write), QByteArray(1, *forcedWrites ? char(1) : char(0)));
    }
    // Items used only at creation: default character set WIN1252, 8192-byte pages and SQL dialect
    // 3. The two numeric items carry a length of 4 followed by the integer's bytes in host order.
    if (forCreate) {
        add(char(isc_dpb_set_db_charset), QByteArrayLiteral("WIN1252"));
        dpb.append(char(isc_dpb_page_size));
        dpb.append(char(4));
        const quint32 pageSize = 8192;
        dpb.append(reinterpret_cast<const char*>(&pageSize), 4);
        dpb.append(char(isc_dpb_sql_dialect));
        dpb.append(char(4));
        const quint32 dialect = 3;
        dpb.append(reinterpret_cast<const char*>(&dialect), 4);
    }
    return dpb;
}

} // namespace

// True for the deadlock, update-conflict and lock-conflict codes, compared with the GDS code that
// raise() stored from the status vector. This lets callers tell concurrency failures apart from
// other errors.
bool conflitoDeAtualizacao(const Error& e)
{
    constexpr long kIscDeadlock = 335544336L;
    constexpr long kIscUpdateConflict = 335544451L;
    constexpr long kIscLockConflict = 335544345L;
    return e.gdscode() == kIscDeadlock || e.gdscode() == kIscUpdateConflict || e.gdscode() == kIscLockConflict;
}

Error::Error(const QString& message, long sqlcode, long gdscode)
    : std::runtime_error(message.toStdString()), m_sqlcode(sqlcode), m_gdscode(gdscode)
{
}

// ---------------------------------------------------------------- environment

namespace {

// Resolves a uid with the reentrant getpwuid_r; when there is no passwd entry, the number itself
// is returned as the name.
QString userName(uint uid)
{
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid_t(uid), &pw, buffer, sizeof buffer, &found) == 0 && found) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::number(uid);
}

QString userLabel(uint uid) { return QStringLiteral("%1 (uid %2)").arg(userName(uid)).arg(uid); }

// Used in the sudo hints of error messages; falls back to a fixed name when there is no
// application object or the path is empty.
QString programName()
{
    const QString name =
        QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : QString();
    return name.isEmpty() ? QStringLiteral("pdvctl") : name;
}

// Two paths match when they are equal after cleaning or resolve to the same canonical path.
// canonicalFilePath is empty for a missing path, so two missing folders spelled differently do not
// match.
bool sameFolder(const QString& a, const QString& b)
{
    if (QDir::cleanPath(a) == QDir::cleanPath(b)) {
        return true;
    }
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// The folder is made private to its user: its name is predictable, and a
// folder someone else made first (or left open to others) would let that
// account tamper with the lock tables.
void ensureLockFolder(const QString& folder)
{
    // mkdir just fails when the folder already exists. chmod tightens only a folder this user
    // owns. The second lstat, which does not follow a symlink, then refuses a non-folder, another
    // owner or group/other write permission.
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
        ::chmod(path.constData(), 0700);
    }
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        throw Error(QStringLiteral("A pasta de travas do banco de dados %1 não pertence a este usuário").arg(folder));
    }
}

} // namespace

// Used both to set FIREBIRD_LOCK and to check an inherited value, so every process of one
// effective uid shares one folder; uid 1000 gets /tmp/pdv-firebird-lock-1000.
QString embeddedLockFolder(unsigned int uid)
{
    // Fixed under /tmp, not TMPDIR: two sessions of one user with different
    // TMPDIR values must still meet in one folder.
    return QStringLiteral("/tmp/pdv-firebird-lock-%1").arg(uid);
}

// "server:/db" has its colon at index 6 and counts as remote. "/var/db/x.fdb" (no colon, -1) and a
// name starting with a colon (0) count as embedded.
bool isEmbedded(const QString& database)
{
    // The client library reads anything before a colon (other than at the
    // very start) as a host name.
    return database.indexOf(QLatin1Char(':')) <= 0;
}

// Sets FIREBIRD and FIREBIRD_LOCK only when the environment lacks them, so values already present
// win. The root is searched in this order: PDV_FIREBIRD_ROOT, then a firebird folder beside the
// executable, then the build default.
void prepareClientEnvironment()
{
    if (qEnvironmentVariableIsEmpty("FIREBIRD")) {
        QString root = qEnvironmentVariable("PDV_FIREBIRD_ROOT");
        if (root.isEmpty()) {
            // Beside the executable first (a deployed terminal), then the build tree.
            const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
            if (!exeDir.isEmpty() && QFileInfo::exists(exeDir + QStringLiteral("/firebird/firebird.conf"))) {
                root = exeDir + QStringLiteral("/firebird");
            } else {
                root = QStringLiteral(PDV_FIREBIRD_ROOT_DEFAULT);
            }
        }
        qputenv("FIREBIRD", QFile::encodeName(root));
    }
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        // Made here, before the engine could make it with its own (group
        // writable) rights; checked at every embedded open.
        const QString lockDir = embeddedLockFolder(::geteuid());
        ::mkdir(QFile::encodeName(lockDir).constData(), 0700);
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lockDir));
    }
}

// Remote databases skip every check. When creating, the target folder must belong to this user or
// to root; when opening, an existing file must belong to this user. Then any inherited
// FIREBIRD_LOCK must name this user's lock folder, and that folder must pass ensureLockFolder.
void checkEmbeddedAccess(const QString& database, bool creating)
{
    if (!isEmbedded(database)) {
        return;
    }
    const uint me = ::geteuid();
    struct stat st;
    if (creating) {
        const QString folder = QFileInfo(database).absolutePath();
        // A folder owned by root is accepted; only a folder owned by another ordinary user is
        // refused.
        if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && st.st_uid != me && st.st_uid != 0) {
            throw Error(QStringLiteral("A pasta %1 pertence ao usuário %2: um banco de dados criado nela por %3 "
                                       "só poderia ser aberto por %3. Crie o banco como %4 (por exemplo: "
                                       "sudo -u %4 %5 ...) ou use um servidor Firebird (servidor:/caminho no "
                                       "config.ini).")
                            .arg(folder, userLabel(st.st_uid), userLabel(me), userName(st.st_uid), programName()));
        }
    } else if (::stat(QFile::encodeName(database).constData(), &st) != 0) {
        // errno is read right after the failed stat; only ENOENT is let through to the engine.
        if (errno != ENOENT) {
            throw Error(QStringLiteral("Não foi possível verificar o dono do banco de dados %1: %2")
                            .arg(database, QString::fromLocal8Bit(std::strerror(errno))));
        }
        // A missing file: the engine names it in its own message.
    } else if (st.st_uid != me) {
        throw Error(QStringLiteral("O banco de dados %1 pertence ao usuário %2 e só pode ser aberto por programas "
                                   "desse usuário; este programa roda como %3. Dois usuários no mesmo arquivo "
                                   "perdem registros gravados. Execute como %4 (por exemplo: sudo -u %4 %5 ...) "
                                   "ou use um servidor Firebird (servidor:/caminho no PATH do config.ini).")
                        .arg(database, userLabel(st.st_uid), userLabel(me), userName(st.st_uid), programName()));
    }
    const QString folder = embeddedLockFolder(me);
    const QString inherited = qEnvironmentVariable("FIREBIRD_LOCK");
    // An inherited FIREBIRD_LOCK pointing elsewhere is refused rather than overridden, since this
    // process would otherwise use a different lock folder from the others on the same file.
    if (!inherited.isEmpty() && !sameFolder(inherited, folder)) {
        throw Error(QStringLiteral("FIREBIRD_LOCK=%1 separaria este programa dos outros que abrem o banco de dados "
                                   "%2 (pasta de travas %3): remova a variável FIREBIRD_LOCK do ambiente ou "
                                   "defina-a como %3.")
                        .arg(inherited, database, folder));
    }
    ensureLockFolder(folder);
}

// ----------------------------------------------------------------------- Row

std::vector<QString> uniqueFieldNames(const Columns& cols)
{
    // Each name is the alias, or the name when the alias is empty, upper-cased; clashes get _1, _2
    // and so on. Aliases A, A, A give A, A_1, A_2. Aliases ID, ID, ID_1 give ID, ID_1, ID_1_1,
    // because the third base already clashes with the second name.
    std::vector<QString> names;
    names.reserve(cols.size());
    for (const Column& c : cols) {
        const QString base = (c.alias.isEmpty() ? c.name : c.alias).toUpper();
        QString name = base;
        int n = 0;
        for (size_t j = 0; j < names.size(); ++j) {
            if (names[j] == name) {
                name = base + QStringLiteral("_%1").arg(++n);
                // Setting j to the maximum makes the loop's ++j wrap it to 0, so the scan restarts
                // over all names.
                j = size_t(-1); // the new name may clash too
            }
        }
        names.push_back(name);
    }
    return names;
}

Row::Row(std::shared_ptr<const Columns> cols, std::vector<QVariant> values)
    : m_cols(std::move(cols)), m_values(std::move(values))
{
}

// The alias is matched case-insensitively and the first match wins, so duplicate aliases resolve
// to the earliest column; no match gives -1.
int Row::indexOf(const QString& name) const
{
    for (size_t i = 0; i < m_cols->size(); ++i) {
        if ((*m_cols)[i].alias.compare(name, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    return -1;
}

QVariant Row::value(const QString& name) const
{
    const int i = indexOf(name);
    if (i < 0) {
        // An unknown name throws here instead of returning an invalid QVariant.
        throw Error(QStringLiteral("Campo não encontrado: %1").arg(name));
    }
    return m_values[size_t(i)];
}

// ---------------------------------------------------------------- Connection

Connection::~Connection()
{
    // close() can throw through check(); the destructor swallows that error so it never
    // propagates.
    try {
        close();
    } catch (...) {
    }
}

void Connection::open(const ConnectParams& params, std::optional<bool> forcedWrites)
{
    // The environment and ownership checks run before close(), so a refused open leaves the
    // current attachment in place.
    prepareClientEnvironment();
    checkEmbeddedAccess(params.database, false);
    close();
    ISC_STATUS_ARRAY status;
    const QByteArray dpb = buildDpb(params, false, forcedWrites);
    const QByteArray name = params.database.toUtf8();
    isc_db_handle handle = 0;
    // The attach goes into a local handle, and m_handle and m_params change only after check()
    // passes, so a failed open leaves the connection closed.
    isc_attach_database(status, short(name.size()), name.constData(), &handle, short(dpb.size()), dpb.constData());
    check(status);
    m_handle = handle;
    m_params = params;
}

void Connection::create(const ConnectParams& params, std::optional<bool> forcedWrites)
{
    prepareClientEnvironment();
    checkEmbeddedAccess(params.database, true);
    close();
    ISC_STATUS_ARRAY status;
    const QByteArray dpb = buildDpb(params, true, forcedWrites);
    const QByteArray name = params.database.toUtf8();
    isc_db_handle handle = 0;
    isc_create_database(status, short(name.size()), name.constData(), &handle, short(dpb.size()), dpb.constData(), 0);
    check(status);
    m_handle = handle;
    m_params = params;
}

void Connection::close()
{
    // m_handle is cleared before detaching, so a failed detach still leaves the object closed and
    // a second close does nothing.
    if (m_handle != 0) {
        ISC_STATUS_ARRAY status;
        isc_db_handle handle = m_handle;
        m_handle = 0;
        isc_detach_database(status, &handle);
        check(status);
    }
}

void Connection::drop()
{
    if (m_handle != 0) {
        ISC_STATUS_ARRAY status;
        isc_db_handle handle = m_handle;
        m_handle = 0;
        // Deletes the attached database, using the same clear-first order as close().
        isc_drop_database(status, &handle);
        check(status);
    }
}

void Connection::execute(const QString& sql, const QVariantMap& params)
{
    // If bind or execute throws, the Transaction's destructor rolls back; only a run that
    // completes is committed.
    Transaction tx(*this);
    Statement st(tx, sql);
    st.bind(params);
    st.execute();
    tx.commit();
}

std::vector<Row> Connection::query(const QString& sql, const QVariantMap& params)
{
    Transaction tx(*this);
    Statement st(tx, sql);
    st.bind(params);
    st.execute();
    // All rows are fetched before the commit, so they are read inside this transaction.
    auto rows = st.fetchAll();
    tx.commit();
    return rows;
}

QVariant Connection::scalar(const QString& sql, const QVariantMap& params)
{
    const auto rows = query(sql, params);
    // An empty result or a row with no columns gives an invalid QVariant; otherwise the first
    // column of the first row is returned.
    if (rows.empty() || rows.front().size() == 0) {
        return {};
    }
    return rows.front().at(0);
}

int Connection::nextId(const QString& prefix)
{
    // The generator name cannot be a parameter; accept only identifier
    // characters so a caller can never smuggle SQL in through it.
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (!ident.match(prefix).hasMatch()) {
        throw Error(QStringLiteral("Nome de gerador inválido: %1").arg(prefix));
    }
    // The generator is the prefix plus "_ID": prefix VENDA increments VENDA_ID by 1 in its own
    // transaction and returns the new value as an int.
    return scalar(QStringLiteral("SELECT GEN_ID(") + prefix + QStringLiteral("_ID,1) FROM RDB$DATABASE")).toInt();
}

void Connection::executeImmediate(Transaction& tx, const QString& sql)
{
    ISC_STATUS_ARRAY status;
    const QByteArray text = sql.toUtf8();
    // Runs the text without keeping a prepared statement, in the caller's transaction and dialect
    // 3; the caller commits.
    isc_dsql_execute_immediate(status, &m_handle, tx.handlePtr(), 0, text.constData(), 3, nullptr);
    check(status);
}

bool Connection::tableExists(const QString& table)
{
    // The table name is bound as a parameter and compared as given; a count above 0 means the
    // relation exists.
    return scalar(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = :pNome"),
                  {{QStringLiteral("pNome"), table}})
               .toInt()
        > 0;
}

// --------------------------------------------------------------- Transaction

Transaction::Transaction(Connection& conn, bool espera) : m_conn(conn)
{
    if (!conn.isOpen()) {
        throw Error(QStringLiteral("Conexão com o banco de dados não está aberta"));
    }
    // Writable read-committed transaction with record versions. espera chooses whether a lock
    // conflict waits or fails at once.
    const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                        espera ? char(isc_tpb_wait) : char(isc_tpb_nowait)};
    ISC_STATUS_ARRAY status;
    isc_tr_handle handle = 0;
    isc_start_transaction(status, &handle, 1, conn.handlePtr(), short(sizeof tpb), tpb);
    check(status);
    m_handle = handle;
}

Transaction::~Transaction()
{
    // Rolls back a transaction that was never committed; the status is ignored because this can
    // run during unwinding.
    if (m_handle != 0) {
        ISC_STATUS_ARRAY status;
        isc_rollback_transaction(status, &m_handle);
        m_handle = 0;
    }
}

void Transaction::commit()
{
    if (m_handle == 0) {
        throw Error(QStringLiteral("Transação não está ativa"));
    }
    ISC_STATUS_ARRAY status;
    // m_handle is cleared only after a successful commit, so after a failed commit the destructor
    // still rolls back.
    isc_commit_transaction(status, &m_handle);
    check(status);
    m_handle = 0;
}

void Transaction::rollback()
{
    if (m_handle != 0) {
        ISC_STATUS_ARRAY status;
        // The handle is cleared before check(), so the destructor does not try a failed rollback
        // again.
        isc_rollback_transaction(status, &m_handle);
        m_handle = 0;
        check(status);
    }
}

// ----------------------------------------------------------- parameter names

ParsedSql parseNamedParameters(const QString& sql)
{
    ParsedSql out;
    out.sql.reserve(sql.size());
    const int n = int(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text or identifier: copy through the closing quote
            // (a doubled quote is an escaped quote and stays inside).
            const QChar q = c;
            out.sql += c;
            ++i;
            while (i < n) {
                out.sql += sql[i];
                if (sql[i] == q) {
                    // A doubled quote, as in 'it''s', copies both quote characters and stays
                    // inside the literal.
                    if (i + 1 < n && sql[i + 1] == q) {
                        out.sql += sql[i + 1];
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            // The line comment is copied up to the newline, which the main loop then copies.
            while (i < n && sql[i] != QLatin1Char('\n')) {
                out.sql += sql[i++];
            }
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const int end = sql.indexOf(QStringLiteral("*/"), i + 2);
            // A block comment with no closing mark runs to the end of the text.
            const int stop = end < 0 ? n : end + 2;
            out.sql += sql.mid(i, stop - i);
            i = stop;
            continue;
        }
        // A parameter needs a letter or underscore after the colon, so a colon before a digit or a
        // space is copied as text; the name then runs through letters, digits and underscores.
        if (c == QLatin1Char(':') && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
            int j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_'))) {
                ++j;
            }
            out.names << sql.mid(i + 1, j - i - 1);
            out.sql += QLatin1Char('?');
            i = j;
            continue;
        }
        out.sql += c;
        ++i;
    }
    return out;
}

// ----------------------------------------------------------------- Statement

namespace {

// Owns a calloc'd XSQLDA with room for n variables (at least 1), plus the buffers and null
// indicators its variables point into. count() is sqld, the number the server described, which can
// exceed sqln until resize and a new describe. resize frees the old descriptor, so pointers into
// it must not be kept.
struct SqlDa {
    XSQLDA* da = nullptr;
    std::vector<std::vector<char>> buffers;
    std::vector<short> indicators;

    explicit SqlDa(int n = 1) { resize(n); }
    ~SqlDa() { std::free(da); }
    SqlDa(const SqlDa&) = delete;
    SqlDa& operator=(const SqlDa&) = delete;

    void resize(int n)
    {
        std::free(da);
        n = std::max(n, 1);
        da = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
        da->version = SQLDA_VERSION1;
        da->sqln = short(n);
    }
    int count() const { return da->sqld; }
    XSQLVAR& var(int i) { return da->sqlvar[i]; }

    // Points every variable at a buffer of its described size.
    void allocate()
    {
        buffers.assign(size_t(count()), {});
        indicators.assign(size_t(count()), 0);
        for (int i = 0; i < count(); ++i) {
            XSQLVAR& v = var(i);
            size_t size = size_t(v.sqllen);
            // VARYING data carries a 2-byte length before the text, so the buffer grows by
            // sizeof(short); every buffer has at least 8 bytes.
            if ((v.sqltype & ~1) == SQL_VARYING) {
                size += sizeof(short);
            }
            buffers[size_t(i)].assign(std::max<size_t>(size, 8), 0);
            v.sqldata = buffers[size_t(i)].data();
            v.sqlind = &indicators[size_t(i)];
        }
    }
};

} // namespace

// Holds the statement handle and its input and output descriptors. Bound values are kept by
// upper-case name and copied into the input descriptor at each execute, so one statement can be
// rebound and run again. cursorOpen and pendingProcRow tell fetch where the next row comes from.
struct Statement::Impl {
    Transaction& tx;
    isc_stmt_handle handle = 0;
    SqlDa in;
    SqlDa out;
    QStringList names;               // parameter name of each "?"
    QHash<QString, QVariant> values; // bound values by upper-case name
    int stmtType = 0;
    bool cursorOpen = false;
    bool pendingProcRow = false;
    std::vector<ISC_QUAD> blobIds;

    explicit Impl(Transaction& t) : tx(t) {}

    ~Impl()
    {
        // DSQL_drop releases the statement handle; errors are ignored here.
        if (handle != 0) {
            ISC_STATUS_ARRAY status;
            isc_dsql_free_statement(status, &handle, DSQL_drop);
        }
    }

    // Creates a blob in the statement's transaction and writes it in segments of 32000 bytes,
    // since a segment length is an unsigned short. A failed write cancels the blob before
    // throwing. An empty array creates an empty blob. The returned id becomes the parameter value.
    ISC_QUAD writeBlob(const QByteArray& bytes)
    {
        ISC_STATUS_ARRAY status;
        isc_blob_handle blob = 0;
        ISC_QUAD id{};
        isc_create_blob2(status, tx.connection().handlePtr(), tx.handlePtr(), &blob, &id, 0, nullptr);
        check(status);
        const int chunk = 32000;
        for (int pos = 0; pos < bytes.size(); pos += chunk) {
            const int len = std::min(chunk, int(bytes.size()) - pos);
            isc_put_segment(status, &blob, static_cast<unsigned short>(len), bytes.constData() + pos);
            if (status[0] == 1 && status[1] != 0) {
                ISC_STATUS_ARRAY ignore;
                isc_cancel_blob(ignore, &blob);
                raise(status);
            }
        }
        isc_close_blob(status, &blob);
        check(status);
        return id;
    }

    QByteArray readBlob(ISC_QUAD id)
    {
        ISC_STATUS_ARRAY status;
        isc_blob_handle blob = 0;
        isc_open_blob2(status, tx.connection().handlePtr(), tx.handlePtr(), &blob, &id, 0, nullptr);
        check(status);
        QByteArray data;
        char buffer[32768];
        for (;;) {
            unsigned short got = 0;
            // isc_segment means the buffer filled before the segment ended; both it and 0 append
            // what was read. isc_segstr_eof ends the loop; any other code closes the blob and
            // throws.
            const ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof buffer, buffer);
            if (rc == 0 || rc == isc_segment) {
                data.append(buffer, got);
                continue;
            }
            if (rc == isc_segstr_eof) {
                break;
            }
            ISC_STATUS_ARRAY ignore;
            isc_close_blob(ignore, &blob);
            raise(status);
        }
        isc_close_blob(status, &blob);
        check(status);
        return data;
    }

    void setInput(int i, const QVariant& value)
    {
        XSQLVAR& v = in.var(i);
        std::vector<char>& buf = in.buffers[size_t(i)];
        short& ind = in.indicators[size_t(i)];
        v.sqlind = &ind;
        // NULL sets the indicator to -1 and the nullable bit. The buffer is sized for the
        // described length plus a VARYING prefix, so any described type fits.
        if (!value.isValid() || value.isNull()) {
            ind = -1;
            // Keep the described type; the server ignores the data.
            v.sqltype = short((v.sqltype & ~1) | 1);
            buf.assign(std::max<size_t>(size_t(v.sqllen) + sizeof(short), 8), 0);
            v.sqldata = buf.data();
            return;
        }
        ind = 0;
        const int described = v.sqltype & ~1;
        // Sends the bytes as CHAR with their exact length and subtype 0, leaving the conversion to
        // the described type to the server; the buffer keeps at least one byte.
        auto putText = [&](const QByteArray& bytes) {
            v.sqltype = SQL_TEXT | 1;
            v.sqlsubtype = 0;
            v.sqllen = short(bytes.size());
            buf.assign(std::max<size_t>(size_t(bytes.size()), 1), 0);
            std::memcpy(buf.data(), bytes.constData(), size_t(bytes.size()));
            v.sqldata = buf.data();
        };
        // The low bit marks the variable nullable, so the indicator set above is read.
        auto putRaw = [&](short type, const void* data, size_t size) {
            v.sqltype = short(type | 1);
            v.sqllen = short(size);
            buf.assign(size, 0);
            std::memcpy(buf.data(), data, size);
            v.sqldata = buf.data();
        };
        const auto typeId = value.typeId();
        switch (described) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            // Text bound to a numeric parameter goes as CHAR for the server to parse.
            if (typeId == QMetaType::QString) {
                putText(value.toString().toUtf8());
                return;
            }
            ISC_INT64 raw;
            // A scaled integer is multiplied by 10^-scale and rounded: 19.99 at scale -2 gives
            // 1998.9999…, which llround turns into 1999.
            if (v.sqlscale < 0) {
                raw = ISC_INT64(std::llround(value.toDouble() * std::pow(10.0, -v.sqlscale)));
            } else {
                raw = value.toLongLong();
            }
            // Any integer width is sent as INT64 with the column's own scale kept, so 1999 at
            // scale -2 means 19.99.
            const short scale = v.sqlscale;
            putRaw(SQL_INT64, &raw, sizeof raw);
            v.sqlscale = scale;
            return;
        }
        case SQL_FLOAT:
        case SQL_DOUBLE: {
            if (typeId == QMetaType::QString) {
                putText(value.toString().toUtf8());
                return;
            }
            const double d = value.toDouble();
            // Scale 0, since a double carries its own fraction.
            v.sqlscale = 0;
            putRaw(SQL_DOUBLE, &d, sizeof d);
            return;
        }
        case SQL_BOOLEAN: {
            const char b = value.toBool() ? 1 : 0;
            putRaw(SQL_BOOLEAN, &b, 1);
            return;
        }
        case SQL_BLOB: {
            const QByteArray bytes =
                typeId == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
            blobIds.push_back(writeBlob(bytes));
            putRaw(SQL_BLOB, &blobIds.back(), sizeof(ISC_QUAD));
            return;
        }
        default:
            break;
        }
        // Dates, times and text: decide by the value so a QDate reaches a
        // TIMESTAMP column as midnight and text reaches anything convertible.
        if (typeId == QMetaType::QDateTime) {
            const QDateTime dt = value.toDateTime();
            ISC_TIMESTAMP ts{encodeDate(dt.date()), encodeTime(dt.time())};
            putRaw(SQL_TIMESTAMP, &ts, sizeof ts);
            return;
        }
        if (typeId == QMetaType::QDate) {
            const QDate d = value.toDate();
            if (described == SQL_TIMESTAMP) {
                // A QDate sent to a TIMESTAMP becomes midnight, with time part 0.
                ISC_TIMESTAMP ts{encodeDate(d), 0};
                putRaw(SQL_TIMESTAMP, &ts, sizeof ts);
            } else {
                ISC_DATE raw = encodeDate(d);
                putRaw(SQL_TYPE_DATE, &raw, sizeof raw);
            }
            return;
        }
        if (typeId == QMetaType::QTime) {
            const QTime t = value.toTime();
            if (described == SQL_TIMESTAMP) {
                // A time of day kept in a timestamp column sits on the zero date
                // (1899-12-30), the way the terminal's time fields are stored.
                ISC_TIMESTAMP ts{encodeDate(QDate(1899, 12, 30)), encodeTime(t)};
                putRaw(SQL_TIMESTAMP, &ts, sizeof ts);
            } else {
                ISC_TIME raw = encodeTime(t);
                putRaw(SQL_TYPE_TIME, &raw, sizeof raw);
            }
            return;
        }
        // A number bound where the described type is not numeric, such as a text column, is sent
        // as a native DOUBLE or INT64 for the server to convert.
        if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
            const double d = value.toDouble();
            v.sqlscale = 0;
            putRaw(SQL_DOUBLE, &d, sizeof d);
            return;
        }
        if (typeId == QMetaType::Int || typeId == QMetaType::LongLong || typeId == QMetaType::UInt
            || typeId == QMetaType::ULongLong) {
            const ISC_INT64 raw = value.toLongLong();
            v.sqlscale = 0;
            putRaw(SQL_INT64, &raw, sizeof raw);
            return;
        }
        // A bool bound to a non-boolean parameter is sent as the text "1" or "0".
        if (typeId == QMetaType::Bool) {
            putText(value.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
            return;
        }
        if (typeId == QMetaType::QByteArray) {
            putText(value.toByteArray());
            return;
        }
        putText(value.toString().toUtf8());
    }

    QVariant readOutput(int i)
    {
        XSQLVAR& v = out.var(i);
        // Only nullable columns have a meaningful indicator; a negative value means NULL.
        if ((v.sqltype & 1) && *v.sqlind < 0) {
            return {};
        }
        const Column& col = (*columns)[size_t(i)];
        const char* p = v.sqldata;
        switch (v.sqltype & ~1) {
        case SQL_TEXT: {
            // Binary text columns are returned as raw bytes, with no trimming.
            if ((v.sqlsubtype & 0xFF) == 1) { // OCTETS
                return QByteArray(p, v.sqllen);
            }
            QString s = QString::fromUtf8(p, v.sqllen);
            // The message pads CHAR(n) to n * bytes-per-char; keep n characters.
            if (col.charLength > 0 && s.size() > col.charLength) {
                // UTF8 CHAR(3) arrives as 12 bytes: "ção" takes 5 bytes and 7 pad spaces follow,
                // so 10 characters decode and are cut to 3.
                s.truncate(col.charLength);
            }
            return s;
        }
        case SQL_VARYING: {
            // The first 2 bytes give the length of the data that follows them.
            short len;
            std::memcpy(&len, p, sizeof len);
            if ((v.sqlsubtype & 0xFF) == 1) {
                return QByteArray(p + sizeof(short), len);
            }
            return QString::fromUtf8(p + sizeof(short), len);
        }
        case SQL_SHORT: {
            short x;
            std::memcpy(&x, p, sizeof x);
            // A scaled value is divided by 10^-scale, so 1999 at scale -2 reads as the double
            // 19.99; unscaled values come back as integers.
            if (v.sqlscale < 0) {
                return double(x) / std::pow(10.0, -v.sqlscale);
            }
            return int(x);
        }
        case SQL_LONG: {
            ISC_LONG x;
            std::memcpy(&x, p, sizeof x);
            if (v.sqlscale < 0) {
                return double(x) / std::pow(10.0, -v.sqlscale);
            }
            return int(x);
        }
        case SQL_INT64: {
            ISC_INT64 x;
            std::memcpy(&x, p, sizeof x);
            if (v.sqlscale < 0) {
                return double(x) / std::pow(10.0, -v.sqlscale);
            }
            return qlonglong(x);
        }
        case SQL_FLOAT: {
            float x;
            std::memcpy(&x, p, sizeof x);
            return double(x);
        }
        case SQL_DOUBLE: {
            double x;
            std::memcpy(&x, p, sizeof x);
            return x;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, p, sizeof ts);
            return QDateTime(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time));
        }
        case SQL_TYPE_DATE: {
            ISC_DATE d;
            std::memcpy(&d, p, sizeof d);
            return decodeDate(d);
        }
        case SQL_TYPE_TIME: {
            ISC_TIME t;
            std::memcpy(&t, p, sizeof t);
            return decodeTime(t);
        }
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, p, sizeof id);
            // The blob is read now, inside the statement's transaction. Subtype 1 is decoded as
            // UTF-8 text; any other subtype returns the bytes.
            const QByteArray bytes = readBlob(id);
            if (v.sqlsubtype == 1) {
                return QString::fromUtf8(bytes);
            }
            return bytes;
        }
        case SQL_BOOLEAN:
            // Any non-zero byte reads as true.
            return bool(*p);
        default:
            return {};
        }
    }

    // The same list as Statement::m_cols and every Row, set at the end of the constructor;
    // readOutput uses its charLength.
    std::shared_ptr<Columns> columns;
};

// The steps run in order: allocate the handle, parse the names, prepare while describing the
// output, enlarge and describe again if needed, describe the input the same way, check the marker
// count against the names, read the statement type, then build the column list.
Statement::Statement(Transaction& tx, const QString& sql) : d(std::make_unique<Impl>(tx))
{
    if (!tx.isActive()) {
        throw Error(QStringLiteral("Transação não está ativa"));
    }
    ISC_STATUS_ARRAY status;
    isc_dsql_allocate_statement(status, tx.connection().handlePtr(), &d->handle);
    check(status);

    const ParsedSql parsed = parseNamedParameters(sql);
    d->names = parsed.names;
    const QByteArray text = parsed.sql.toUtf8();
    isc_dsql_prepare(status, tx.handlePtr(), &d->handle, 0, text.constData(), 3, d->out.da);
    check(status);
    // The first describe reports the real column count in sqld even when sqln was too small, so
    // the descriptor is enlarged and described again.
    if (d->out.da->sqld > d->out.da->sqln) {
        d->out.resize(d->out.da->sqld);
        isc_dsql_describe(status, &d->handle, 1, d->out.da);
        check(status);
    }
    d->out.allocate();

    isc_dsql_describe_bind(status, &d->handle, 1, d->in.da);
    check(status);
    if (d->in.da->sqld > d->in.da->sqln) {
        d->in.resize(d->in.da->sqld);
        isc_dsql_describe_bind(status, &d->handle, 1, d->in.da);
        check(status);
    }
    d->in.allocate();
    // A bare '?' in the SQL adds a marker with no name, so the counts differ and the statement is
    // refused.
    if (d->in.count() != d->names.size()) {
        throw Error(QStringLiteral("Parâmetros da instrução não conferem: %1").arg(sql));
    }

    static const char items[] = {isc_info_sql_stmt_type};
    char info[16] = {};
    isc_dsql_sql_info(status, &d->handle, sizeof items, items, sizeof info, info);
    check(status);
    // The reply is an item byte, a 2-byte little-endian length, then the value; isc_vax_integer
    // reads that byte order.
    if (info[0] == isc_info_sql_stmt_type) {
        const short len = short(isc_vax_integer(info + 1, 2));
        d->stmtType = int(isc_vax_integer(info + 3, len));
    }

    m_cols = std::make_shared<Columns>();
    for (int i = 0; i < d->out.count(); ++i) {
        const XSQLVAR& v = d->out.var(i);
        Column c;
        c.name = fromCounted(v.sqlname, v.sqlname_length);
        c.alias = fromCounted(v.aliasname, v.aliasname_length);
        c.relation = fromCounted(v.relname, v.relname_length);
        c.type = SqlType(v.sqltype & ~1);
        c.scale = v.sqlscale;
        c.subtype = v.sqlsubtype;
        c.length = v.sqllen;
        c.nullable = (v.sqltype & 1) != 0;
        if (c.isText()) {
            // A UTF8 CHAR(10) is described as 40 bytes, which gives a charLength of 10.
            c.charLength = v.sqllen / bytesPerChar(v.sqlsubtype);
        }
        m_cols->push_back(c);
    }
    d->columns = m_cols;
}

Statement::~Statement() = default;

Statement& Statement::bind(const QString& name, const QVariant& value)
{
    // Names match case-insensitively against the parsed list, and an unknown name throws here.
    // Execute looks each '?' up by its name, so one bind sets every occurrence of that name, and
    // the value stays for later executes.
    bool known = false;
    for (const QString& n : d->names) {
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            known = true;
            break;
        }
    }
    if (!known) {
        throw Error(QStringLiteral("Parâmetro desconhecido: %1").arg(name));
    }
    d->values.insert(name.toUpper(), value);
    return *this;
}

Statement& Statement::bind(const QVariantMap& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        bind(it.key(), it.value());
    }
    return *this;
}

QStringList Statement::parameterNames() const { return d->names; }

Statement& InstrucoesPreparadas::da(const QString& sql)
{
    // Caches one prepared Statement per exact SQL text in m_tx; later calls return the same object
    // with its earlier bindings still set. operator[] inserts an empty slot first, so a
    // constructor that throws leaves it empty and the next call tries again.
    std::unique_ptr<Statement>& s = m_instrucoes[sql];
    if (!s) {
        s = std::make_unique<Statement>(m_tx, sql);
    }
    return *s;
}

void Statement::execute()
{
    ISC_STATUS_ARRAY status;
    // Running again closes the previous cursor first.
    if (d->cursorOpen) {
        isc_dsql_free_statement(status, &d->handle, DSQL_close);
        check(status);
        d->cursorOpen = false;
    }
    d->blobIds.clear();
    // Reserved so push_back never reallocates: each parameter adds at most one id, and the input
    // variables point into this vector.
    d->blobIds.reserve(size_t(d->names.size()));
    for (int i = 0; i < d->names.size(); ++i) {
        const QString key = d->names[i].toUpper();
        // Every name must have a value before execute runs.
        if (!d->values.contains(key)) {
            throw Error(QStringLiteral("Parâmetro sem valor: %1").arg(d->names[i]));
        }
        d->setInput(i, d->values.value(key));
    }
    // With no parameters, no input descriptor is passed.
    XSQLDA* inDa = d->names.isEmpty() ? nullptr : d->in.da;
    // A procedure with outputs returns its single row from execute2 itself; fetch then hands that
    // row out once.
    if (d->stmtType == isc_info_sql_stmt_exec_procedure && d->out.count() > 0) {
        isc_dsql_execute2(status, d->tx.handlePtr(), &d->handle, 1, inDa, d->out.da);
        check(status);
        d->pendingProcRow = true;
        return;
    }
    isc_dsql_execute(status, d->tx.handlePtr(), &d->handle, 1, inDa);
    check(status);
    // Only select statements leave a cursor open; for any other type fetch returns false at once.
    d->cursorOpen = d->stmtType == isc_info_sql_stmt_select || d->stmtType == isc_info_sql_stmt_select_for_upd;
}

bool Statement::fetch()
{
    if (d->pendingProcRow) {
        d->pendingProcRow = false;
    } else {
        if (!d->cursorOpen) {
            return false;
        }
        ISC_STATUS_ARRAY status;
        const ISC_STATUS rc = isc_dsql_fetch(status, &d->handle, 1, d->out.da);
        // 100 marks the end of the cursor; it is closed, so later fetch calls return false.
        if (rc == 100) {
            isc_dsql_free_statement(status, &d->handle, DSQL_close);
            d->cursorOpen = false;
            return false;
        }
        check(status);
    }
    std::vector<QVariant> values;
    values.reserve(size_t(d->out.count()));
    for (int i = 0; i < d->out.count(); ++i) {
        values.push_back(d->readOutput(i));
    }
    // Each Row shares m_cols; fetchAll copies m_row after each successful fetch.
    m_row = Row(m_cols, std::move(values));
    return true;
}

std::vector<Row> Statement::fetchAll()
{
    std::vector<Row> rows;
    while (fetch()) {
        rows.push_back(m_row);
    }
    return rows;
}

// Call after execute. The reply starts with the item byte and a 2-byte length, so sub-items begin
// at info+3, each as a tag, a 2-byte length and a value. Insert, update and delete counts are
// summed and the select count is skipped, so an UPDATE touching 3 rows gives 3.
int Statement::affectedRows()
{
    static const char items[] = {isc_info_sql_records};
    char info[64] = {};
    ISC_STATUS_ARRAY status;
    isc_dsql_sql_info(status, &d->handle, sizeof items, items, sizeof info, info);
    check(status);
    if (info[0] != isc_info_sql_records) {
        return 0;
    }
    int total = 0;
    const char* p = info + 3;
    while (*p != isc_info_end) {
        const char item = *p++;
        const short len = short(isc_vax_integer(p, 2));
        p += 2;
        const int count = int(isc_vax_integer(p, len));
        p += len;
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count
            || item == isc_info_req_delete_count) {
            total += count;
        }
    }
    return total;
}

} // namespace pdv::db
