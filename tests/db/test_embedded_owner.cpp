// One embedded database file, several processes and OS users: the file's
// owner's processes share one lock folder and lose nothing; anybody else is
// refused before the engine opens the file. The cases with a second OS user
// need root (to run the helper as that user).

#include "ScratchDatabase.h"
#include "common/db/Firebird.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace pdv;

namespace {

const QString kWriter = QStringLiteral(PDV_TEST_HELPER_DIR "/pdv_test_dbwriter");

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

TEST(EmbeddedOwner, ConnectionStringsWithAHostGoToTheServer)
{
    const struct {
        const char* database;
        bool embedded;
    } cases[] = {
        {"/srv/loja/DADOS.GDB", true},
        {"Dados/DADOS.GDB", true},
        {"localhost:/srv/loja/DADOS.GDB", false},
        {"servidor/3051:/srv/loja/DADOS.GDB", false},
        {"inet://servidor/srv/loja/DADOS.GDB", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db::isEmbedded(c.database), c.embedded) << c.database;
    }
}

// An inherited FIREBIRD_LOCK naming another folder would put this process in
// other lock tables than the file's other openers: refused for an embedded
// file, irrelevant for a server.
TEST(EmbeddedOwner, AForeignLockFolderInTheEnvironmentIsRefusedForEmbeddedFiles)
{
    test::ScratchDatabase banco(false);
    banco.conn().execute("create table pdv_teste_concorrencia (id integer not null primary key, origem varchar(10))");
    banco.conn().execute("create generator pdv_teste_concorrencia_id");
    banco.conn().close();
    const QByteArray antes = banco.viaServer() ? QByteArray() : hashOf(banco.filePath());

    QTemporaryDir outra(test::testTempRoot() + "/outra-trava-XXXXXX");
    ASSERT_TRUE(outra.isValid());
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD_LOCK", outra.path());
    p.setProcessEnvironment(env);
    p.start(kWriter, {banco.connectionString(), "X", "1"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (banco.viaServer()) {
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        return;
    }
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains("FIREBIRD_LOCK=" + outra.path())) << err.toStdString();
    EXPECT_TRUE(err.contains(db::embeddedLockFolder(::geteuid()))) << err.toStdString();
    EXPECT_EQ(hashOf(banco.filePath()), antes);
    EXPECT_TRUE(QDir(outra.path()).isEmpty()) << "the engine must not have run with the foreign folder";

    // The same folder as this user's is accepted (children of a program
    // inherit it).
    env.insert("FIREBIRD_LOCK", db::embeddedLockFolder(::geteuid()) + "/");
    p.setProcessEnvironment(env);
    p.start(kWriter, {banco.connectionString(), "X", "1"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// ---- a second OS user

bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to)) {
        return false;
    }
    QDirIterator it(from, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        const QString dest = to + "/" + fi.fileName();
        bool ok;
        if (fi.isSymLink()) {
            ok = QFile::link(fi.symLinkTarget(), dest);
        } else if (fi.isDir()) {
            ok = copyTree(fi.filePath(), dest);
        } else {
            ok = QFile::copy(fi.filePath(), dest);
            QFile::setPermissions(dest, fi.permissions() | QFileDevice::ReadOther | QFileDevice::ReadGroup);
        }
        if (!ok) {
            return false;
        }
    }
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                  | QFileDevice::ExeOther);
    return true;
}

class SecondUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to run the helper as a second OS user";
        }
        setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty()) {
            GTEST_SKIP() << "setpriv (util-linux) not found";
        }
        const struct passwd* pw = ::getpwnam("nobody");
        if (!pw || pw->pw_uid == 0) {
            GTEST_SKIP() << "no unprivileged 'nobody' account to act as the second user";
        }
        outroUid = pw->pw_uid;
        outroGid = pw->pw_gid;

        // Everything the second user runs or reads lives under /tmp, in
        // folders it can traverse, wherever the build tree is: the helper,
        // a copy of the private Firebird root, and one folder per owner.
        db::prepareClientEnvironment();
        base = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/pdv-dois-usuarios-XXXXXX"));
        ASSERT_TRUE(base->isValid());
        ASSERT_TRUE(QFile::setPermissions(base->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                            | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                            | QFileDevice::ExeOther));
        firebirdRoot = base->path() + "/firebird";
        ASSERT_TRUE(copyTree(qEnvironmentVariable("FIREBIRD"), firebirdRoot));
        writer = base->path() + "/dbwriter";
        ASSERT_TRUE(QFile::copy(kWriter, writer));
        QFile::setPermissions(writer, QFile::permissions(kWriter) | QFileDevice::ExeOther | QFileDevice::ReadOther);
        pastaOutro = base->path() + "/nobody";
        pastaRoot = base->path() + "/root";
        ASSERT_TRUE(QDir().mkpath(pastaOutro));
        ASSERT_TRUE(QDir().mkpath(pastaRoot));
        ASSERT_EQ(::chown(QFile::encodeName(pastaOutro).constData(), outroUid, outroGid), 0);
        QFile::setPermissions(pastaRoot, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }

    // The helper as the second user, with the environment a fresh login
    // gives it (no inherited lock folder).
    QProcess* comoOutro(const QStringList& args)
    {
        auto* p = new QProcess;
        processos.emplace_back(p);
        QProcessEnvironment env;
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("HOME", pastaOutro);
        env.insert("FIREBIRD", firebirdRoot);
        // The sanitizer build's settings travel with the helper.
        for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(v)) {
                env.insert(QString::fromLatin1(v), qEnvironmentVariable(v));
            }
        }
        p->setProcessEnvironment(env);
        p->start(setpriv, QStringList{QStringLiteral("--reuid=%1").arg(outroUid), QStringLiteral("--regid=%1").arg(outroGid),
                                      "--clear-groups", "--", writer}
                              + args);
        return p;
    }

    static void terminou(QProcess* p, int codigo)
    {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), codigo) << p->readAllStandardError().toStdString();
    }

    QString setpriv, firebirdRoot, writer, pastaOutro, pastaRoot;
    uid_t outroUid = 0;
    gid_t outroGid = 0;
    std::unique_ptr<QTemporaryDir> base;
    std::vector<std::unique_ptr<QProcess>> processos;
};

TEST_F(SecondUser, TheOwnersProcessesLoseNothingAndRootIsRefusedBeforeOpening)
{
    const QString arquivo = pastaOutro + "/DADOS.GDB";
    terminou(comoOutro({arquivo, "--criar"}), 0);
    ASSERT_EQ(QFileInfo(arquivo).ownerId(), outroUid);

    // Two processes of the owner write at once (the till and a technician's
    // command under the shop's account)...
    QProcess* a = comoOutro({arquivo, "A", "200"});
    QProcess* b = comoOutro({arquivo, "B", "200"});
    // ...while root tries to join, as `sudo pdvctl ...` would.
    db::Connection intruso;
    try {
        intruso.open({arquivo, "SYSDBA", "", ""});
        FAIL() << "root opened a file of another user";
    } catch (const db::Error& e) {
        const QString m = e.message();
        EXPECT_TRUE(m.contains(arquivo)) << m.toStdString();
        EXPECT_TRUE(m.contains("pertence ao usuário nobody")) << m.toStdString();
        EXPECT_TRUE(m.contains("sudo -u nobody")) << m.toStdString();
        EXPECT_TRUE(m.contains("servidor Firebird")) << m.toStdString();
    }
    EXPECT_FALSE(intruso.isOpen());
    terminou(a, 0);
    terminou(b, 0);

    QProcess* conta = comoOutro({arquivo, "--contar"});
    terminou(conta, 0);
    EXPECT_EQ(QString::fromUtf8(conta->readAllStandardOutput()), "A 200\nB 200\nIDS 400\n");

    // Root's refused attempt leaves the file exactly as it was.
    const QByteArray antes = hashOf(arquivo);
    EXPECT_THROW(intruso.open({arquivo, "SYSDBA", "", ""}), db::Error);
    EXPECT_EQ(hashOf(arquivo), antes);

    // Nor may root put a database into the other user's folder: the shop's
    // account could never open it.
    try {
        intruso.create({pastaOutro + "/NOVO.GDB", "SYSDBA", "", ""});
        FAIL() << "root created a database in another user's folder";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains("sudo -u nobody")) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(pastaOutro + "/NOVO.GDB"));
}

TEST_F(SecondUser, AnotherUserIsRefusedOnRootsFileWithOrWithoutAccess)
{
    const QString arquivo = pastaRoot + "/DADOS.GDB";
    {
        db::Connection c;
        c.create({arquivo, "SYSDBA", "", ""});
        c.execute("create table pdv_teste_concorrencia (id integer not null primary key, origem varchar(10))");
        c.execute("create generator pdv_teste_concorrencia_id");
    }
    const struct {
        const char* nome;
        QFile::Permissions modo;
    } casos[] = {
        {"owner only (0600)", QFileDevice::ReadOwner | QFileDevice::WriteOwner},
        {"everyone may write (0666)", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                          | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ASSERT_TRUE(QFile::setPermissions(arquivo, caso.modo));
        const QByteArray antes = hashOf(arquivo);
        QProcess* p = comoOutro({arquivo, "N", "5"});
        terminou(p, 1);
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_TRUE(err.contains(arquivo + " pertence ao usuário root")) << err.toStdString();
        EXPECT_TRUE(err.contains("sudo -u root")) << err.toStdString();
        EXPECT_EQ(hashOf(arquivo), antes) << "the file must be left as it was";
    }
    db::Connection c;
    c.open({arquivo, "SYSDBA", "", ""});
    EXPECT_EQ(c.scalar("select count(*) from pdv_teste_concorrencia").toInt(), 0);
}

} // namespace
