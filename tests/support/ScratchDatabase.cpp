/*
 * Gives each test a real Firebird database and a temporary folder for it. testTempRoot picks the
 * folder every scratch file goes under. Without PDV_TEST_FB_HOST, a ScratchDatabase is a file in
 * its own temporary folder, copied from one template that is built and migrated once per process.
 * With PDV_TEST_FB_HOST, the database is created through that server and migrated there. The
 * destructor drops a server database before closing and discards any error. PastaOutroUsuario
 * makes a folder that others can pass through, and inalcancavel walks up from a path to find the
 * folder where that stops.
 */
#include "ScratchDatabase.h"

#include "common/db/Migrations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>

namespace pdv::test {

// PDV_TEST_TMP takes precedence when set. The folder is created on every call, so callers can
// write into it at once.
QString testTempRoot()
{
    QString root = qEnvironmentVariable("PDV_TEST_TMP");
    if (root.isEmpty()) {
        root = QDir::tempPath() + QStringLiteral("/pdv-tests");
    }
    QDir().mkpath(root);
    return root;
}

PastaOutroUsuario::PastaOutroUsuario(const QString& modelo) : m_dir(QDir::tempPath() + QLatin1Char('/') + modelo)
{
    // The mode is changed only when QTemporaryDir made the folder. 0711 keeps full rights for the
    // owner and gives everyone else search only, with no listing.
    if (m_dir.isValid()) {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0711);
    }
}

QString PastaOutroUsuario::inalcancavel(const QString& caminho) const
{
    // An empty argument means the folder itself. The path is made absolute so the walk upward ends
    // at the root.
    QString atual = QFileInfo(caminho.isEmpty() ? path() : caminho).absoluteFilePath();
    for (;;) {
        struct stat st {};
        // A path that cannot be stat'ed is reported as missing rather than as passable.
        if (::stat(QFile::encodeName(atual).constData(), &st) != 0) {
            return atual + QStringLiteral(" (não existe)");
        }
        // The walk goes from the path upward, so the deepest folder lacking execute for others is
        // the one reported.
        if (S_ISDIR(st.st_mode) && !(st.st_mode & S_IXOTH)) {
            return atual;
        }
        const QString acima = QFileInfo(atual).path();
        // The parent of the root is the root itself, which ends the walk with an empty result:
        // every folder can be passed.
        if (acima == atual) {
            return {};
        }
        atual = acima;
    }
}

namespace {

// Creating and migrating a database takes a moment; embedded tests copy one
// migrated template per process instead.
QString embeddedTemplate()
{
    // Static, so the template is built on the first call and only copied afterwards. It is removed
    // by the atexit handler when the process ends.
    static QString path;
    if (path.isEmpty()) {
        // A unique name keeps parallel test processes that share the root from building into the
        // same file.
        const QString candidate = testTempRoot() + QStringLiteral("/template-%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128));
        db::Connection c;
        // Scratch data need not survive a power cut: no flush per commit.
        c.create({candidate, QStringLiteral("SYSDBA"), QString(), QString()}, false);
        db::migrate(c);
        c.close();
        // path is set only after migration succeeded. An exception leaves it empty, so the next
        // call builds again.
        path = candidate;
        std::atexit([] { QFile::remove(path); });
    }
    return path;
}

} // namespace

ScratchDatabase::ScratchDatabase(bool migrated)
{
    m_host = qEnvironmentVariable("PDV_TEST_FB_HOST");
    const QString name = QStringLiteral("scratch-%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128));
    if (m_host.isEmpty()) {
        m_dir = std::make_unique<QTemporaryDir>(testTempRoot() + QStringLiteral("/db-XXXXXX"));
        m_file = m_dir->path() + QLatin1Char('/') + name;
        m_params = {m_file, QStringLiteral("SYSDBA"), QString(), QString()};
        if (migrated) {
            if (!QFile::copy(embeddedTemplate(), m_file)) {
                throw std::runtime_error("could not copy the template database to " + m_file.toStdString());
            }
            // The copy is restricted to owner read and write.
            QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            m_conn.open(m_params);
        } else {
            m_conn.create(m_params, false);
        }
    } else {
        // The server process writes the file, so it goes to a folder it can use.
        const QString dir = qEnvironmentVariable("PDV_TEST_FB_DIR", QStringLiteral("/tmp/pdv-server-tests"));
        m_file = dir + QLatin1Char('/') + name;
        m_params = {m_host + QLatin1Char(':') + m_file, QStringLiteral("SYSDBA"),
                    qEnvironmentVariable("PDV_TEST_FB_PASSWORD", QStringLiteral("masterkey")), QString()};
        m_conn.create(m_params, false);
        if (migrated) {
            db::migrate(m_conn);
        }
    }
}

ScratchDatabase::~ScratchDatabase()
{
    try {
        // An embedded file goes away with m_dir. A server file has to be dropped through a
        // connection, reopened if the test closed it.
        if (viaServer()) {
            // Only the server can remove the file it owns.
            if (!m_conn.isOpen()) {
                m_conn.open(m_params);
            }
            m_conn.drop();
        }
        m_conn.close();
    } catch (...) {
    }
}

} // namespace pdv::test
