#include "common/db/MD5Registro.h"

#include "common/Library.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <stdexcept>

namespace pdv {

const QString kCampoMD5Registro = QStringLiteral("MD5REGISTRO");

namespace {

using db::SqlType;

// The zero date: a time column and a missing date are written on it.
const QDate kDataZero(1899, 12, 30);

bool nulo(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Leading and trailing characters up to the blank go; everything else,
// non-breaking spaces included, stays.
QString apara(const QString& s)
{
    qsizetype ini = 0;
    qsizetype fim = s.size();
    while (ini < fim && s.at(ini).unicode() <= 0x20) {
        ++ini;
    }
    while (fim > ini && s.at(fim - 1).unicode() <= 0x20) {
        --fim;
    }
    return s.mid(ini, fim - ini);
}

// Numbers as the database will hold them: a value set on a scaled column
// is stored rounded to its decimals and a FLOAT column keeps single
// precision, so the digest computed while saving must see the same value
// the check will read back.
QString textoDecimal(const db::Column& c, const QVariant& v)
{
    if (nulo(v)) {
        return QStringLiteral("0");
    }
    double x = v.toDouble();
    if (std::isfinite(x)) {
        if (c.type == SqlType::Float) {
            x = double(float(x));
        } else if (c.scale < 0) {
            const double fator = std::pow(10.0, -c.scale);
            x = double(std::llround(x * fator)) / fator;
        }
    }
    return FloatToStrGeneral(x, QLatin1Char(','));
}

// Date and time of a value, the way the column stores it: a DATE keeps the
// day only, a TIME the time of day only (on the zero date), a time of day
// set on a TIMESTAMP sits on the zero date, a date set on it at midnight.
QString textoDataHora(const db::Column& c, const QVariant& v)
{
    QDate data = kDataZero;
    QTime hora(0, 0);
    if (!nulo(v)) {
        switch (v.typeId()) {
        case QMetaType::QDate:
            data = v.toDate();
            break;
        case QMetaType::QTime:
            hora = v.toTime();
            break;
        default: {
            const QDateTime dt = v.toDateTime();
            data = dt.date();
            hora = dt.time();
            break;
        }
        }
    }
    if (c.type == SqlType::Date) {
        hora = QTime(0, 0);
    } else if (c.type == SqlType::Time) {
        data = kDataZero;
    }
    if (!data.isValid()) {
        data = kDataZero;
    }
    QString s = data.toString(QStringLiteral("dd/MM/yyyy"));
    if (hora.isValid() && hora.msecsSinceStartOfDay() != 0) {
        s += QLatin1Char(' ') + hora.toString(QStringLiteral("HH:mm:ss"));
    }
    return s;
}

// What one column adds to the text (see the table in the header).
QString parte(const db::Column& c, const QVariant& v)
{
    switch (c.type) {
    case SqlType::Varying:
        return nulo(v) ? QString() : apara(v.toString());
    case SqlType::Long:
        if (c.scale == 0) {
            return nulo(v) ? QStringLiteral("0") : QString::number(v.toLongLong());
        }
        return textoDecimal(c, v);
    case SqlType::Short:
    case SqlType::Int64:
        return c.scale < 0 ? textoDecimal(c, v) : QString();
    case SqlType::Float:
    case SqlType::Double:
        return textoDecimal(c, v);
    case SqlType::Timestamp:
    case SqlType::Date:
    case SqlType::Time:
        return textoDataHora(c, v);
    default:
        return {};
    }
}

// Names are those the data sets give their fields (db::uniqueFieldNames), so
// a row read with the items' join skips the same columns.
bool campoIgnorado(const QString& nome)
{
    return nome == kCampoMD5Registro || nome == QLatin1String("COO_1") || nome == QLatin1String("CCF_1");
}

} // namespace

QString TextoMD5Registro(const db::Columns& cols, const std::vector<QVariant>& values)
{
    if (cols.size() != values.size()) {
        throw std::invalid_argument("TextoMD5Registro: number of values differs from the number of columns");
    }
    const std::vector<QString> nomes = db::uniqueFieldNames(cols);
    QString texto;
    for (size_t i = 0; i < cols.size(); ++i) {
        if (!campoIgnorado(nomes[i])) {
            texto += parte(cols[i], values[i]);
        }
    }
    return texto;
}

QString CalculaMD5Registro(const db::Columns& cols, const std::vector<QVariant>& values)
{
    return MD5Texto(TextoMD5Registro(cols, values));
}

QString CalculaMD5Registro(const db::DataSet& ds) { return CalculaMD5Registro(ds.columns(), ds.currentValues()); }

QString CalculaMD5Registro(const db::Row& row) { return CalculaMD5Registro(row.columns(), row.values()); }

} // namespace pdv
