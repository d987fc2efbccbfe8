/*
 * Reads and writes the [DADOS] section of the terminal's config.ini and opens the main database
 * connection from it. Every value passes through IniFile's encodeText/decodeText, and a missing
 * key reads as its default. DataModuleCreate writes a default file when none exists, copies the
 * four values into the module's fields, then opens ConexaoDBX and publishes it as the default
 * connection. The destructor withdraws it only while it is still the published one.
 */
#include "shell/DmConexao.h"

#include "common/IniFile.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"

#include <QFile>

namespace pdv {

namespace {
const QString kSecao = QStringLiteral("DADOS");

QString texto(const IniFile& ini, const char* key, const QString& def)
{
    // The default is encoded before it is passed, so a missing key decodes back to `def`
    // unchanged.
    return IniFile::decodeText(ini.readString(kSecao, QString::fromLatin1(key), IniFile::encodeText(def)));
}
} // namespace

QString ConfigIni::defaultPath() { return caminhoTerminal(QStringLiteral("Dados\\DADOS.GDB")); }
QString ConfigIni::defaultPathV15() { return caminhoTerminal(QStringLiteral("Dados\\BASE.GDB")); }
QString ConfigIni::defaultUser() { return QStringLiteral("SYSDBA"); }
QString ConfigIni::defaultPassword()
{
    // The shop's database password: PDV_DB_SENHA for installations that set
    // their own, else the value terminals have always been configured with.
    const QString env = qEnvironmentVariable("PDV_DB_SENHA");
    return env.isEmpty() ? QStringLiteral("pondfrost") : env;
}

ConfigIni ConfigIni::defaults() { return {defaultPath(), defaultPathV15(), defaultUser(), defaultPassword()}; }

ConfigIni ConfigIni::read(const QString& file, bool* found)
{
    const IniFile ini(file);
    if (found) {
        *found = ini.found();
    }
    return {texto(ini, "PATH", defaultPath()), texto(ini, "PATHV15", defaultPathV15()),
            texto(ini, "USUARIO", defaultUser()), texto(ini, "SENHA", defaultPassword())};
}

void ConfigIni::write(const QString& file) const
{
    IniFile ini(file);
    // The && stops at the first key that cannot be encoded; the throw then comes before save(), so
    // nothing is written.
    const bool gravou = ini.writeString(kSecao, QStringLiteral("PATH"), IniFile::encodeText(sPath))
        && ini.writeString(kSecao, QStringLiteral("PATHV15"), IniFile::encodeText(sPathV15))
        && ini.writeString(kSecao, QStringLiteral("USUARIO"), IniFile::encodeText(sUser))
        && ini.writeString(kSecao, QStringLiteral("SENHA"), IniFile::encodeText(sPass));
    if (!gravou) {
        throw db::Error(QStringLiteral("Valor que não pode ser gravado em %1").arg(file));
    }
    if (!ini.save()) {
        throw db::Error(QStringLiteral("Não foi possível gravar %1: %2").arg(file, ini.errorString()));
    }
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

db::ConnectParams ConfigIni::connectParams() const
{
    QString path = sPath;
    // A path with ':' is a server path and keeps its separators, e.g. "srv:C:\Dados\DADOS.GDB".
    // "Dados\DADOS.GDB" becomes "Dados/DADOS.GDB".
    if (!path.contains(QLatin1Char(':'))) {
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    return {path, sUser, sPass, QStringLiteral("RoleName")};
}

QString TDmConexao::configPath() const { return caminhoTerminal(QStringLiteral("config.ini")); }

void TDmConexao::DataModuleCreate()
{
    const QString file = configPath();
    bool existe = false;
    ConfigIni cfg = ConfigIni::read(file, &existe);
    // Only a missing file is rewritten; an existing file lacking some keys is read with defaults
    // and left as it is.
    if (!existe) {
        cfg = ConfigIni::defaults();
        cfg.write(file);
    }
    sPath = cfg.sPath;
    sPathV15 = cfg.sPathV15;
    sUser = cfg.sUser;
    sPass = cfg.sPass;

    // Closing first lets a second call reopen with the settings just read.
    ConexaoDBX.close();
    ConexaoDBX.open(cfg.connectParams());
    db::setConexaoPadrao(&ConexaoDBX);
}

TDmConexao::~TDmConexao()
{
    // The identity check keeps this destructor from clearing a default connection published by
    // another module.
    if (db::temConexaoPadrao() && &db::conexaoPadrao() == &ConexaoDBX) {
        db::setConexaoPadrao(nullptr);
    }
}

} // namespace pdv
