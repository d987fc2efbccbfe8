#pragma once
// Read-only table model over a cached data set, for the grids of the
// windows. The data set has no signals: whoever changes it calls
// recarregar() so the grid shows the new rows.

#include "common/db/DataSet.h"

#include <QAbstractTableModel>
#include <QHash>

namespace pdv::db {

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(DataSet& dataSet, QObject* parent = nullptr);

    // Shows only these fields, in this order, with these titles (empty: all).
    void setColunas(const QStringList& campos, const QStringList& titulos = {});
    // Display format of a field: "dd/MM/yyyy", "hh:mm" or a numeric mask such
    // as "###,###,###,##0.00" (decimal comma, "." between thousands).
    void setFormato(const QString& campo, const QString& formato);
    void recarregar();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Text of a value as the grid shows it.
    static QString formata(const QVariant& valor, const QString& formato);

private:
    int colunaDoDataSet(int coluna) const;

    DataSet& m_ds;
    QStringList m_campos;
    QStringList m_titulos;
    QHash<QString, QString> m_formatos;
};

} // namespace pdv::db
