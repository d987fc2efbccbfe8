/*
 * Presents a DataSet as a Qt table whose columns map one-to-one onto the data set's columns or,
 * after setColunas, onto named fields looked up with fieldIndex. The model keeps no copy of the
 * data: counts and values are read live from the data set on each call. data() reads the raw value
 * by row and mapped column, and formata turns it into display text with a format keyed by the
 * upper-case column alias. setColunas and recarregar reset the model so views query it again.
 */
#include "common/db/DataSetModel.h"

#include "common/Library.h"
#include "common/Money.h"

#include <QDateTime>

#include <cmath>

namespace pdv::db {

DataSetModel::DataSetModel(DataSet& dataSet, QObject* parent) : QAbstractTableModel(parent), m_ds(dataSet) {}

void DataSetModel::setColunas(const QStringList& campos, const QStringList& titulos)
{
    // The reset around the change makes attached views drop their cached column counts and
    // headers.
    beginResetModel();
    m_campos = campos;
    m_titulos = titulos;
    endResetModel();
}

// Keys are upper-cased here and data() upper-cases the alias before lookup, so the field name's
// case does not matter.
void DataSetModel::setFormato(const QString& campo, const QString& formato) { m_formatos.insert(campo.toUpper(), formato); }

void DataSetModel::recarregar()
{
    beginResetModel();
    endResetModel();
}

// With no field list the view column passes through unchanged; a column past the end of the list
// gives -1, which data() and headerData() turn into an empty result.
int DataSetModel::colunaDoDataSet(int coluna) const
{
    if (m_campos.isEmpty()) {
        return coluna;
    }
    return coluna < m_campos.size() ? m_ds.fieldIndex(m_campos[coluna]) : -1;
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    // A closed data set shows zero rows; a valid parent would be a child of a cell, which a flat
    // table never has.
    return parent.isValid() || !m_ds.isOpen() ? 0 : m_ds.recordCount();
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    return m_campos.isEmpty() ? int(m_ds.columns().size()) : int(m_campos.size());
}

QString DataSetModel::formata(const QVariant& valor, const QString& formato)
{
    if (!valor.isValid() || valor.isNull()) {
        return {};
    }
    if (formato.isEmpty()) {
        if (valor.typeId() == QMetaType::QDateTime) {
            return valor.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        }
        if (valor.typeId() == QMetaType::QDate) {
            return valor.toDate().toString(QStringLiteral("dd/MM/yyyy"));
        }
        if (valor.typeId() == QMetaType::Double) {
            return FloatToStrGeneral(valor.toDouble(), QLatin1Char(','));
        }
        return valor.toString();
    }
    // Numeric mask: decimals are counted after the last '.', so "###,##0.00" gives 2 and "#,##0"
    // gives 0. A ',' anywhere in the mask selects toStringBR with grouping; otherwise toString is
    // used.
    if (formato.contains(QLatin1Char('#')) || formato.startsWith(QLatin1Char('0'))) {
        const int ponto = formato.lastIndexOf(QLatin1Char('.'));
        const int decimais = ponto < 0 ? 0 : int(formato.size()) - ponto - 1;
        const bool milhares = formato.contains(QLatin1Char(','));
        const Money m = Money::fromDouble(valor.toDouble());
        return milhares ? m.toStringBR(decimais) : m.toString(decimais);
    }
    // Any other format is a date/time pattern: QTime values use it directly, and everything else
    // is converted to QDateTime first.
    if (valor.typeId() == QMetaType::QTime) {
        return valor.toTime().toString(formato);
    }
    return valor.toDateTime().toString(formato);
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    const int col = colunaDoDataSet(index.column());
    if (col < 0) {
        return {};
    }
    const QVariant valor = m_ds.valueAt(index.row(), col);
    if (role == Qt::DisplayRole) {
        // The format is found by the column's alias, not by the field name given to setColunas.
        return formata(valor, m_formatos.value(m_ds.columns()[size_t(col)].alias.toUpper()));
    }
    if (role == Qt::EditRole) {
        return valor;
    }
    if (role == Qt::TextAlignmentRole) {
        const auto t = valor.typeId();
        // Numbers are right-aligned; other types fall through to the view's default alignment.
        if (t == QMetaType::Double || t == QMetaType::Int || t == QMetaType::LongLong) {
            return int(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    return {};
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        // Row headers are 1-based row numbers.
        return section + 1;
    }
    // Titles apply by position; columns past the end of the titles list fall back to the data set
    // alias.
    if (section < m_titulos.size()) {
        return m_titulos[section];
    }
    const int col = colunaDoDataSet(section);
    return col < 0 ? QVariant() : QVariant(m_ds.columns()[size_t(col)].alias);
}

} // namespace pdv::db
