#include "shell/DmConexao.h"

#include "common/IniFile.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"

#include <QFile>
#include <QFileInfo>

namespace pdv {

namespace {
const QString kSecao = QStringLiteral("DADOS");

QString texto(const IniFile& ini, const char* key, const QString& def)
{
    return QString::fromLatin1(ini.readString(kSecao, QString::fromLatin1(key), def.toLatin1()));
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

ConfigIni ConfigIni::read(const QString& file)
{
    IniFile ini(file);
    return {texto(ini, "PATH", defaultPath()), texto(ini, "PATHV15", defaultPathV15()),
            texto(ini, "USUARIO", defaultUser()), texto(ini, "SENHA", defaultPassword())};
}

void ConfigIni::write(const QString& file) const
{
    IniFile ini(file);
    ini.writeString(kSecao, QStringLiteral("PATH"), sPath.toLatin1());
    ini.writeString(kSecao, QStringLiteral("PATHV15"), sPathV15.toLatin1());
    ini.writeString(kSecao, QStringLiteral("USUARIO"), sUser.toLatin1());
    ini.writeString(kSecao, QStringLiteral("SENHA"), sPass.toLatin1());
    if (!ini.save()) {
        throw db::Error(QStringLiteral("Não foi possível gravar %1: %2").arg(file, ini.errorString()));
    }
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString TDmConexao::configPath() const { return caminhoTerminal(QStringLiteral("config.ini")); }

void TDmConexao::DataModuleCreate()
{
    const QString file = configPath();
    if (!QFileInfo::exists(file)) {
        ConfigIni{ConfigIni::defaultPath(), ConfigIni::defaultPathV15(), ConfigIni::defaultUser(),
                  ConfigIni::defaultPassword()}
            .write(file);
    }
    const ConfigIni cfg = ConfigIni::read(file);
    sPath = cfg.sPath;
    sPathV15 = cfg.sPathV15;
    sUser = cfg.sUser;
    sPass = cfg.sPass;

    ConexaoDBX.close();
    // Windows-style relative separators in PATH are read as folders.
    QString path = sPath;
    if (!path.contains(QLatin1Char(':'))) {
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    ConexaoDBX.open({path, sUser, sPass, QStringLiteral("RoleName")});
    db::setConexaoPadrao(&ConexaoDBX);
}

TDmConexao::~TDmConexao()
{
    if (db::temConexaoPadrao() && &db::conexaoPadrao() == &ConexaoDBX) {
        db::setConexaoPadrao(nullptr);
    }
}

} // namespace pdv
