#pragma once
// The record integrity digest (MD5REGISTRO) of one row: the text the row's
// values make and its MD5. Pure: it reads no table and installs nothing; the
// save steps that store it and the check that compares it belong to the
// sales store (sales/RegistroMD5.h), which is where the tables are known.
//
// What each column contributes, decided by its raw Firebird type:
//   VARCHAR                      the text without leading and trailing blanks
//                                (characters up to U+0020); null: nothing
//   INTEGER                      decimal digits; null: "0"
//   DOUBLE PRECISION, FLOAT,     general form with up to 15 significant
//   NUMERIC/DECIMAL (any base    digits (FloatToStrGeneral) with a decimal
//   integer with a scale)        comma and no thousands separator; null: "0"
//   TIMESTAMP, DATE, TIME        "dd/MM/yyyy" and, unless the time of day is
//                                exactly midnight, " HH:mm:ss" (24 hours);
//                                a TIME column and a null are dated 30/12/1899
//   CHAR, SMALLINT, BIGINT, BLOB, BOOLEAN and anything else: nothing.
// The columns MD5REGISTRO, COO_1 and CCF_1 (the sale's counters joined into
// its items) are skipped. The digest is MD5Texto of the concatenation:
// every character above 127 counts as "?", 32 upper-case hex digits.
//
// The regional formats are fixed here (day/month/four-digit year, 24-hour
// time with seconds, decimal comma) rather than read from the machine, so
// that every terminal and every check agree whatever the locale.

#include "common/db/DataSet.h"
#include "common/db/Firebird.h"

#include <QString>
#include <QVariant>

#include <vector>

namespace pdv {

// The column that holds the digest (skipped when the text is made).
extern const QString kCampoMD5Registro;

// The text the digest is computed from (for diagnosis and tests). `values`
// are in the order of `cols`; throws std::invalid_argument when the counts
// differ.
QString TextoMD5Registro(const db::Columns& cols, const std::vector<QVariant>& values);

// The digest of one row: MD5Texto(TextoMD5Registro(...)).
QString CalculaMD5Registro(const db::Columns& cols, const std::vector<QVariant>& values);
// The current row of a data set (the row being saved while in edit).
QString CalculaMD5Registro(const db::DataSet& ds);
// A row read with Connection::query.
QString CalculaMD5Registro(const db::Row& row);

} // namespace pdv
