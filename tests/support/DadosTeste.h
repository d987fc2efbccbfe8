#pragma once
// Sample data of the tests. Each routine keeps its files in
// tests/data/<routine>/ of the source tree (expected printer bytes, device
// answers, settings files...); the test binaries find that folder through
// PDV_TEST_DATA_DIR, set by tests/CMakeLists.txt, wherever they run from.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace pdv::test {

// tests/data, or a path inside it ("comprovantes/sangria.prn").
inline QString pastaDados(const QString& relativo = QString())
{
    const QString raiz = QStringLiteral(PDV_TEST_DATA_DIR);
    return relativo.isEmpty() ? raiz : raiz + QLatin1Char('/') + relativo;
}

// The bytes of a file of tests/data; a test failure, and no bytes, when it
// cannot be read.
inline QByteArray dadosTeste(const QString& relativo)
{
    QFile f(pastaDados(relativo));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "sample data " << f.fileName().toStdString() << ": " << f.errorString().toStdString();
        return QByteArray();
    }
    return f.readAll();
}

} // namespace pdv::test
