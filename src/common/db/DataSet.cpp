/*
 * Implements the cached data set. open runs the query in its own transaction and copies every row
 * into m_rows, with an original copy and per-column changed flags. Navigation moves a cursor over
 * the indexes of rows not Deleted, a list that is cached and marked stale by rowsChanged whenever
 * rows are added, erased, reordered or marked Deleted. Editing works on m_rows[m_editRow], and
 * post folds the edits into the row's status. The caller runs applyUpdates inside its own
 * transaction and calls mergeChangeLog only after that commits.
 */
#include "common/db/DataSet.h"

#include <algorithm>

namespace pdv::db {

namespace {
// Not owned here; the Connection must outlive every use through conexaoPadrao.
Connection* g_conexaoPadrao = nullptr;

// An invalid and a null QVariant count as the same. Two nulls are equal, and a null never equals a
// value, so QVariant() differs from QVariant(0).
bool sameValue(const QVariant& a, const QVariant& b)
{
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn) {
        return an == bn;
    }
    return a == b;
}
} // namespace

Connection& conexaoPadrao()
{
    if (!g_conexaoPadrao) {
        throw Error(QStringLiteral("Conexão padrão com o banco de dados não foi definida"));
    }
    return *g_conexaoPadrao;
}

void setConexaoPadrao(Connection* conn) { g_conexaoPadrao = conn; }
bool temConexaoPadrao() { return g_conexaoPadrao != nullptr; }

DataSet::DataSet(QString table, QStringList keys) : m_table(std::move(table)), m_keys(std::move(keys)) {}

// A connection given through setConnection wins; otherwise the process default is used, which
// throws when none was set.
Connection& DataSet::connection() const { return m_conn ? *m_conn : conexaoPadrao(); }

bool DataSet::open(const QString& sql, const QVariantMap& params)
{
    close();
    m_sql = sql;
    m_params = params;
    return open();
}

bool DataSet::open()
{
    // Any pending change log is thrown away here without being written.
    m_rows.clear();
    rowsChanged();
    m_editRow = -1;
    m_state = State::Inactive;
    // This transaction covers only the read and is committed after the last fetch. If execute or
    // fetch throws, the set stays Inactive with no rows.
    Transaction tx(connection());
    Statement st(tx, m_sql);
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it) {
        // Only parameters the statement names are bound, matched case-insensitively, so one map
        // may carry extra entries.
        if (st.parameterNames().contains(it.key(), Qt::CaseInsensitive)) {
            st.bind(it.key(), it.value());
        }
    }
    st.execute();
    m_cols = st.columns();
    // Field lookups match these aliases, not the raw column names.
    const std::vector<QString> nomes = uniqueFieldNames(m_cols);
    for (size_t i = 0; i < m_cols.size(); ++i) {
        m_cols[i].alias = nomes[i];
    }
    while (st.fetch()) {
        CachedRow r;
        r.values = st.row().values();
        r.original = r.values;
        r.changed.assign(m_cols.size(), false);
        m_rows.push_back(std::move(r));
    }
    rowsChanged();
    tx.commit();
    m_state = State::Browse;
    // The cursor starts at the first row, and afterScroll fires once because the state is already
    // Browse.
    m_cursor = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
    scrolled();
    return !m_rows.empty();
}

void DataSet::close()
{
    m_rows.clear();
    rowsChanged();
    m_cols.clear();
    m_cursor = -1;
    m_eof = true;
    m_editRow = -1;
    m_state = State::Inactive;
}

// Case-insensitive over aliases; the first match wins.
int DataSet::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < m_cols.size(); ++i) {
        if (m_cols[i].alias.compare(name, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    return -1;
}

// Rebuilt only when rowsChanged has cleared m_visibleValid. Callers that may trigger a rebuild
// while iterating take a copy.
const std::vector<int>& DataSet::visibleRows() const
{
    if (!m_visibleValid) {
        m_visible.clear();
        m_visible.reserve(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].status != RowStatus::Deleted) {
                m_visible.push_back(int(i));
            }
        }
        m_visibleValid = true;
    }
    return m_visible;
}

DataSet::CachedRow& DataSet::current()
{
    // While editing, the edited row is current whatever the cursor says; this includes a new row
    // the cursor has not reached.
    if (m_editRow >= 0) {
        return m_rows[size_t(m_editRow)];
    }
    const auto& rows = visibleRows();
    if (m_cursor < 0 || m_cursor >= int(rows.size())) {
        throw Error(QStringLiteral("%1: nenhum registro selecionado").arg(m_table));
    }
    return m_rows[size_t(rows[size_t(m_cursor)])];
}

const DataSet::CachedRow& DataSet::current() const { return const_cast<DataSet*>(this)->current(); }

QVariant DataSet::field(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0) {
        throw Error(QStringLiteral("%1: campo '%2' não encontrado").arg(m_table, name));
    }
    // With no current row outside editing, this gives an invalid QVariant, but an unknown field
    // name still throws.
    if (m_editRow < 0 && (m_cursor < 0 || isEmpty())) {
        return {};
    }
    return current().values[size_t(i)];
}

bool DataSet::isNull(const QString& name) const
{
    const QVariant v = field(name);
    return !v.isValid() || v.isNull();
}

std::vector<QVariant> DataSet::currentValues() const { return current().values; }

// An out-of-range row or column gives an invalid QVariant.
QVariant DataSet::valueAt(int row, int column) const
{
    const auto& rows = visibleRows();
    if (row < 0 || row >= int(rows.size()) || column < 0 || column >= int(m_cols.size())) {
        return {};
    }
    return m_rows[size_t(rows[size_t(row)])].values[size_t(column)];
}

void DataSet::requireEditing(const char* op) const
{
    if (!editing()) {
        throw Error(QStringLiteral("%1: o registro não está em edição (%2)").arg(m_table, QString::fromLatin1(op)));
    }
}

// The changed flag alone does not make the row Modified; post compares the value against the
// original.
void DataSet::setField(const QString& name, const QVariant& value)
{
    requireEditing("setField");
    const int i = fieldIndex(name);
    if (i < 0) {
        throw Error(QStringLiteral("%1: campo '%2' não encontrado").arg(m_table, name));
    }
    CachedRow& r = current();
    r.values[size_t(i)] = value;
    r.changed[size_t(i)] = true;
}

int DataSet::recordCount() const { return int(visibleRows().size()); }

void DataSet::scrolled()
{
    if (afterScroll && m_state == State::Browse) {
        afterScroll(*this);
    }
}

void DataSet::first() { moveTo(0); }
void DataSet::last() { moveTo(recordCount() - 1); }

// At the last row, next only sets eof and leaves the cursor, so a loop that runs while !eof() and
// calls next() visits each row once.
void DataSet::next()
{
    if (m_cursor + 1 >= recordCount()) {
        m_eof = true;
        return;
    }
    moveTo(m_cursor + 1);
}

void DataSet::prior()
{
    if (m_cursor > 0) {
        moveTo(m_cursor - 1);
    }
}

// Moving away posts a pending edit first; an Abort from beforePost propagates and the cursor
// stays. The index is clamped, so moveTo(10) over 3 rows lands on 2. An empty set gives -1 and
// eof.
void DataSet::moveTo(int index)
{
    if (editing()) {
        post();
    }
    const int n = recordCount();
    if (n == 0) {
        m_cursor = -1;
        m_eof = true;
        return;
    }
    m_cursor = std::clamp(index, 0, n - 1);
    m_eof = false;
    scrolled();
}

bool DataSet::locate(const QString& name, const QVariant& value)
{
    const int col = fieldIndex(name);
    if (col < 0) {
        return false;
    }
    // This is a copy because moveTo may rebuild the cached list; i is a visible index, which is
    // what moveTo expects.
    const auto rows = visibleRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        // A match is either an equal value or an equal string form, so "5" finds the integer 5.
        if (sameValue(m_rows[size_t(rows[i])].values[size_t(col)], value)
            || m_rows[size_t(rows[i])].values[size_t(col)].toString() == value.toString()) {
            moveTo(int(i));
            return true;
        }
    }
    return false;
}

// The new row goes at the end of m_rows with every value null; the cursor stays put until post.
void DataSet::append()
{
    if (m_state == State::Inactive) {
        throw Error(QStringLiteral("%1: o conjunto de dados não está aberto").arg(m_table));
    }
    if (editing()) {
        post();
    }
    CachedRow r;
    r.values.assign(m_cols.size(), QVariant());
    r.original = r.values;
    r.changed.assign(m_cols.size(), false);
    r.status = RowStatus::Inserted;
    m_rows.push_back(std::move(r));
    rowsChanged();
    m_editRow = int(m_rows.size()) - 1;
    m_state = State::Insert;
    if (onNewRecord) {
        try {
            onNewRecord(*this);
        } catch (...) {
            m_rows.pop_back();
            rowsChanged();
            m_editRow = -1;
            m_state = State::Browse;
            throw;
        }
    }
}

void DataSet::edit()
{
    if (editing()) {
        return;
    }
    if (m_state == State::Inactive || isEmpty()) {
        throw Error(QStringLiteral("%1: não há registro para editar").arg(m_table));
    }
    const auto rows = visibleRows();
    m_editRow = rows[size_t(m_cursor)];
    // This snapshot holds the values, changed flags and status, so cancel restores all three.
    m_backup = m_rows[size_t(m_editRow)];
    m_state = State::Edit;
}

void DataSet::post()
{
    if (!editing()) {
        return;
    }
    if (beforePost) {
        // The handler runs before any state change, so a throw leaves the state at Edit or Insert.
        beforePost(*this); // an Abort leaves the row in edit
    }
    CachedRow& r = m_rows[size_t(m_editRow)];
    // Only an Unchanged row in Edit becomes Modified, and only when a set field differs from what
    // was loaded. Setting a field back to its loaded value leaves the row Unchanged. Inserted and
    // Modified rows keep their status.
    if (m_state == State::Edit && r.status == RowStatus::Unchanged) {
        bool any = false;
        for (size_t i = 0; i < r.values.size(); ++i) {
            if (r.changed[i] && !sameValue(r.values[i], r.original[i])) {
                any = true;
            }
        }
        if (any) {
            r.status = RowStatus::Modified;
        }
    }
    const int posted = m_editRow;
    m_editRow = -1;
    m_state = State::Browse;
    // The cursor follows the posted row; after append, that is the new last visible row.
    const auto rows = visibleRows();
    const auto it = std::find(rows.begin(), rows.end(), posted);
    m_cursor = it == rows.end() ? m_cursor : int(it - rows.begin());
    m_eof = false;
}

void DataSet::cancel()
{
    if (m_state == State::Insert) {
        // The inserted row is the last of m_rows, as append put it there.
        m_rows.erase(m_rows.begin() + m_editRow);
        rowsChanged();
    } else if (m_state == State::Edit) {
        m_rows[size_t(m_editRow)] = m_backup;
    } else {
        return;
    }
    m_editRow = -1;
    m_state = State::Browse;
    // Clamps to the last row, giving -1 when nothing is left.
    m_cursor = std::min(m_cursor, recordCount() - 1);
    m_eof = recordCount() == 0;
}

// During Insert this only discards the new row. During Edit the edits are reverted and then the
// current row is removed.
void DataSet::remove()
{
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit) {
        cancel();
    }
    if (isEmpty()) {
        throw Error(QStringLiteral("%1: não há registro para excluir").arg(m_table));
    }
    const auto rows = visibleRows();
    const int idx = rows[size_t(m_cursor)];
    if (m_rows[size_t(idx)].status == RowStatus::Inserted) {
        m_rows.erase(m_rows.begin() + idx); // never reached the database
    } else {
        m_rows[size_t(idx)].status = RowStatus::Deleted;
    }
    rowsChanged();
    // The cursor keeps its index, so the following row takes the removed one's place.
    m_cursor = std::min(m_cursor, recordCount() - 1);
    m_eof = recordCount() == 0;
    scrolled();
}

bool DataSet::hasChanges() const { return changeCount() > 0; }

// The unposted new row is not counted; a Modified row counts once however many fields changed.
int DataSet::changeCount() const
{
    int n = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (int(i) == m_editRow && m_state == State::Insert) {
            continue; // not posted yet
        }
        if (m_rows[i].status != RowStatus::Unchanged) {
            ++n;
        }
    }
    return n;
}

void DataSet::applyUpdates(Transaction& tx)
{
    // Only named columns of this table are written, so joined or computed columns are skipped.
    auto ownColumn = [this](const Column& c) {
        return !c.name.isEmpty() && c.relation.compare(m_table, Qt::CaseInsensitive) == 0;
    };
    // The WHERE clause uses the key's loaded values, so a row whose key was edited still finds the
    // stored record. The k<n> names never clash with the v<n> value names.
    auto keyWhere = [this](const CachedRow& r, QVariantMap& params) {
        QStringList parts;
        for (int k = 0; k < m_keys.size(); ++k) {
            const int col = fieldIndex(m_keys[k]);
            if (col < 0) {
                throw Error(QStringLiteral("%1: campo chave '%2' ausente").arg(m_table, m_keys[k]));
            }
            const QString p = QStringLiteral("k%1").arg(k);
            parts << m_cols[size_t(col)].name + QStringLiteral(" = :") + p;
            params.insert(p, r.original[size_t(col)]);
        }
        return parts.join(QStringLiteral(" and "));
    };

    for (size_t i = 0; i < m_rows.size(); ++i) {
        const CachedRow& r = m_rows[i];
        if (int(i) == m_editRow && m_state == State::Insert) {
            continue;
        }
        QVariantMap params;
        QString sql;
        switch (r.status) {
        case RowStatus::Unchanged:
            continue;
        // Every own column is written, nulls included. For columns ID and NOME this gives "insert
        // into T (ID,NOME) values (:v0,:v1)".
        case RowStatus::Inserted: {
            QStringList names, marks;
            for (size_t c = 0; c < m_cols.size(); ++c) {
                if (!ownColumn(m_cols[c])) {
                    continue;
                }
                const QString p = QStringLiteral("v%1").arg(c);
                names << m_cols[c].name;
                marks << QLatin1Char(':') + p;
                params.insert(p, r.values[c]);
            }
            sql = QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(m_table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
            break;
        }
        case RowStatus::Modified: {
            QStringList sets;
            for (size_t c = 0; c < m_cols.size(); ++c) {
                // Only columns that differ from the loaded value go into SET; a Modified row left
                // with no difference is skipped.
                if (!ownColumn(m_cols[c]) || sameValue(r.values[c], r.original[c])) {
                    continue;
                }
                const QString p = QStringLiteral("v%1").arg(c);
                sets << m_cols[c].name + QStringLiteral(" = :") + p;
                params.insert(p, r.values[c]);
            }
            if (sets.isEmpty()) {
                continue;
            }
            sql = QStringLiteral("update %1 set %2 where %3").arg(m_table, sets.join(QLatin1Char(',')), keyWhere(r, params));
            break;
        }
        case RowStatus::Deleted:
            sql = QStringLiteral("delete from %1 where %2").arg(m_table, keyWhere(r, params));
            break;
        }
        Statement st(tx, sql);
        st.bind(params);
        st.execute();
        // Insert counts are not checked; an update or delete must touch exactly one row.
        if (r.status != RowStatus::Inserted && st.affectedRows() != 1) {
            // Key-only location found nothing (or more than one row): the
            // change would be lost silently, so refuse the whole save.
            throw Error(QStringLiteral("%1: registro não encontrado para atualização").arg(m_table));
        }
    }
}

void DataSet::mergeChangeLog()
{
    // In place: a sale of a thousand lines must not copy every line each
    // time one is saved. Rows already unchanged are left as they are.
    size_t destino = 0;
    bool removidas = false;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        CachedRow& r = m_rows[i];
        const bool pendingInsert = int(i) == m_editRow && m_state == State::Insert;
        if (r.status == RowStatus::Deleted) {
            // Each deleted row before the edited one shifts m_editRow down, so it still indexes
            // the pending insert.
            if (int(i) < m_editRow) {
                --m_editRow;
            }
            removidas = true;
            continue;
        }
        // This also clears the flags of rows whose fields were set back to their loaded values.
        const bool alterada = r.status != RowStatus::Unchanged ||
                              std::find(r.changed.begin(), r.changed.end(), true) != r.changed.end();
        // A pending insert keeps its Inserted status so a later applyUpdates still writes it.
        if (!pendingInsert && alterada) {
            r.status = RowStatus::Unchanged;
            r.original = r.values;
            std::fill(r.changed.begin(), r.changed.end(), false);
        }
        if (destino != i) {
            m_rows[destino] = std::move(r);
        }
        ++destino;
    }
    m_rows.resize(destino);
    // Only dropped rows change which rows are visible; resetting a status hides none.
    if (removidas) {
        rowsChanged();
    }
}

// Reverts every row to its loaded values, drops inserted rows whether posted or not, and shows
// Deleted rows again. The cursor goes back to the first row without afterScroll.
void DataSet::cancelUpdates()
{
    if (editing()) {
        cancel();
    }
    std::vector<CachedRow> kept;
    for (auto& r : m_rows) {
        if (r.status == RowStatus::Inserted) {
            continue;
        }
        r.values = r.original;
        r.status = RowStatus::Unchanged;
        std::fill(r.changed.begin(), r.changed.end(), false);
        kept.push_back(r);
    }
    m_rows = std::move(kept);
    rowsChanged();
    m_cursor = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
}

void DataSet::sortBy(const QString& name, bool ascending)
{
    const int col = fieldIndex(name);
    // Ignored while editing, because m_editRow indexes m_rows and sorting would move the row out
    // from under it.
    if (col < 0 || editing()) {
        return;
    }
    // A stable sort, so rows with equal keys keep their previous order. The cursor then resets to
    // 0 without afterScroll.
    std::stable_sort(m_rows.begin(), m_rows.end(), [col, ascending](const CachedRow& a, const CachedRow& b) {
        const QVariant& x = a.values[size_t(col)];
        const QVariant& y = b.values[size_t(col)];
        const auto cmp = QVariant::compare(x, y);
        return ascending ? cmp == QPartialOrdering::Less : cmp == QPartialOrdering::Greater;
    });
    rowsChanged();
    m_cursor = m_rows.empty() ? -1 : 0;
}

} // namespace pdv::db
