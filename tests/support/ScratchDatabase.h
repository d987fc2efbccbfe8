#pragma once
// A real, migrated Firebird database for one test. Embedded by default; with
// PDV_TEST_FB_HOST set (the CI run does that for a second pass) the database
// is created through that Firebird server instead.

#include "common/db/Firebird.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace pdv::test {

class ScratchDatabase {
public:
    // migrated = false gives an empty database (no schema at all).
    explicit ScratchDatabase(bool migrated = true);
    ~ScratchDatabase();

    db::Connection& conn() { return m_conn; }
    // Connection string (what config.ini's PATH would hold).
    QString connectionString() const { return m_params.database; }
    const db::ConnectParams& params() const { return m_params; }
    QString filePath() const { return m_file; }
    // True when the database lives on a server rather than embedded.
    bool viaServer() const { return !m_host.isEmpty(); }

private:
    QString m_host;
    QString m_file;
    db::ConnectParams m_params;
    db::Connection m_conn;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Folder for test scratch files (PDV_TEST_TMP from ctest, else the system's).
QString testTempRoot();

// A scratch folder for files a test hands to programs it runs as another OS
// user. PDV_TEST_TMP may lie inside a checkout that only its owner can pass
// through (a checkout under /root), so this one is made under the system's
// temporary folder, private to the test (mode 0711: others pass through it
// and cannot list it) and removed with its contents at the end.
class PastaOutroUsuario {
public:
    // `modelo` is the folder's name with XXXXXX to be made unique.
    explicit PastaOutroUsuario(const QString& modelo);
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& nome) const { return m_dir.filePath(nome); }
    // Empty when any user can pass through every folder down to `caminho`
    // (by default path()); else which folder stops them.
    QString inalcancavel(const QString& caminho = {}) const;

private:
    QTemporaryDir m_dir;
};

} // namespace pdv::test
