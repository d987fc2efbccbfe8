#pragma once
// The terminal's database connection and config.ini, the first module created.

#include "common/db/Firebird.h"

#include <QString>

namespace pdv {

// config.ini: where the terminal's database is and how to log in to it.
struct ConfigIni {
    QString sPath;    // [DADOS] PATH: embedded path, or "host:path" on a server
    QString sPathV15; // [DADOS] PATHV15: back-office database, never opened here
    QString sUser;    // [DADOS] USUARIO
    QString sPass;    // [DADOS] SENHA (kept in clear: other tools of the shop read this file)

    static QString defaultPath();
    static QString defaultPathV15();
    static QString defaultUser();
    static QString defaultPassword();
    // The four defaults together: what a new config.ini holds.
    static ConfigIni defaults();

    // Reads the file; missing keys, and a missing file, read as their
    // defaults (`found`, when given, tells whether the file was there). A
    // file that exists but cannot be read throws IniFileError naming the file
    // and the reason: its defaults would open another database.
    static ConfigIni read(const QString& file, bool* found = nullptr);
    // Writes the four keys (file readable by its owner only: it holds a password).
    void write(const QString& file) const;
    // How to connect: PATH as the client library wants it (Windows "\"
    // separators of a local path read as "/"), the user and password.
    db::ConnectParams connectParams() const;
};

class TDmConexao {
public:
    // Creation: config.ini created with defaults when missing, read, the main
    // connection opened and published as the default connection. Throws
    // IniFileError when config.ini exists but cannot be read (nothing is
    // opened or written then) and the driver's error when the database does
    // not open; the caller shows "Erro: " + message and ends the program.
    void DataModuleCreate();
    ~TDmConexao();

    QString configPath() const;

    db::Connection ConexaoDBX;
    db::Connection ConexaoKOLDRA; // back-office database: no operation opens it
    QString sPath;
    QString sPathV15;
    QString sUser;
    QString sPass;
};

} // namespace pdv
