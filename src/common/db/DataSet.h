#pragma once
// A cached data set over one table: the rows of a query kept in memory with
// their edit state, a new-record handler for defaults, a before-post rule
// that may refuse, and a change log applied in one transaction. Updates and
// deletes locate the row by its key alone.

#include "common/Recusa.h"
#include "common/db/Firebird.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <vector>

namespace pdv::db {

// A rule of a data set that refused (a new row, a post): the operator's text
// travels with it and is shown where the command started. Without a text
// the rule has already told the operator and nothing more is shown.
class Abort : public Recusa {
public:
    Abort() : Recusa(QString()) {}
    explicit Abort(const QString& texto, TipoMensagem tipo = TipoMensagem::Aviso) : Recusa(texto, tipo) {}
    const char* what() const noexcept override
    {
        return texto().isEmpty() ? "Operation aborted" : Recusa::what();
    }
};

// The process-wide default connection every ad-hoc query and data set uses.
Connection& conexaoPadrao();
void setConexaoPadrao(Connection* conn);
bool temConexaoPadrao();

class DataSet {
public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum class RowStatus { Unchanged, Inserted, Modified, Deleted };

    // table: where the change log goes (the provider's table name);
    // keys: the fields that locate a row for update and delete.
    explicit DataSet(QString table, QStringList keys = {QStringLiteral("ID")});
    virtual ~DataSet() = default;

    void setConnection(Connection* conn) { m_conn = conn; }
    Connection& connection() const;

    const QString& tableName() const { return m_table; }
    const QStringList& keyFields() const { return m_keys; }

    // ---- query
    void setSql(const QString& sql) { m_sql = sql; }
    const QString& sql() const { return m_sql; }
    void setParams(const QVariantMap& params) { m_params = params; }
    void setParam(const QString& name, const QVariant& value) { m_params.insert(name, value); }
    // Runs the query and caches every row; true when at least one came back.
    // Pending changes are discarded.
    bool open();
    // Closes, sets the SQL and parameters, opens.
    bool open(const QString& sql, const QVariantMap& params = {});
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool editing() const { return m_state == State::Edit || m_state == State::Insert; }

    // ---- fields
    const Columns& columns() const { return m_cols; }
    int fieldIndex(const QString& name) const; // -1 when absent
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    QVariant field(const QString& name) const;
    QString text(const QString& name) const { return field(name).toString(); }
    int integer(const QString& name) const { return field(name).toInt(); }
    double real(const QString& name) const { return field(name).toDouble(); }
    bool isNull(const QString& name) const;
    // Only while editing or inserting.
    void setField(const QString& name, const QVariant& value);
    // Values of the current row in column order.
    std::vector<QVariant> currentValues() const;
    // A value of any visible row (0-based), without moving the cursor.
    QVariant valueAt(int row, int column) const;

    // ---- navigation (over rows not deleted)
    int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }
    int recNo() const { return m_cursor; } // 0-based, -1 when empty
    bool eof() const { return m_eof; }
    void first();
    void next();
    void prior();
    void last();
    void moveTo(int index);
    bool locate(const QString& field, const QVariant& value);

    // ---- editing
    void append(); // runs onNewRecord; an Abort there cancels the insertion
    void edit();
    void post();   // runs beforePost; an Abort there keeps the row in edit
    void cancel();
    void remove(); // deletes the current row (recorded in the change log)

    // ---- change log
    bool hasChanges() const;
    int changeCount() const;
    // Writes the change log inside the given transaction; throws on the first
    // failure (nothing of the log is merged then).
    void applyUpdates(Transaction& tx);
    // Marks the log as saved after the transaction committed.
    void mergeChangeLog();
    void cancelUpdates();
    // Sorts the cached rows by one column (grid title clicks).
    void sortBy(const QString& field, bool ascending = true);

    // Handlers: defaults of a new row, the save rule, row change.
    std::function<void(DataSet&)> onNewRecord;
    std::function<void(DataSet&)> beforePost;
    std::function<void(DataSet&)> afterScroll;

private:
    struct CachedRow {
        std::vector<QVariant> values;
        std::vector<QVariant> original; // as loaded (for the key of updates)
        RowStatus status = RowStatus::Unchanged;
        std::vector<bool> changed;
    };

    // Indexes of the rows not deleted, rebuilt only after the rows changed.
    const std::vector<int>& visibleRows() const;
    void rowsChanged() { m_visibleValid = false; }
    CachedRow& current();
    const CachedRow& current() const;
    void requireEditing(const char* op) const;
    void scrolled();

    QString m_table;
    QStringList m_keys;
    Connection* m_conn = nullptr;
    QString m_sql;
    QVariantMap m_params;
    Columns m_cols;
    std::vector<CachedRow> m_rows;
    int m_cursor = -1;   // index among visible rows
    bool m_eof = true;
    State m_state = State::Inactive;
    CachedRow m_backup;  // row before edit, for cancel
    int m_editRow = -1;  // index into m_rows while editing/inserting
    mutable std::vector<int> m_visible;
    mutable bool m_visibleValid = false;
};

} // namespace pdv::db
