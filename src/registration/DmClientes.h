#pragma once
// The registration data module: contacts, addresses, employees and users.
// For now it holds the users (read by the operator login and the supervisor
// release) and the employees (read by the till opening).

#include "common/db/DataSet.h"

#include <QString>

namespace pdv {

class TDmClientes {
public:
    // Nothing to prepare yet: the data sets run on the default connection.
    void DataModuleCreate();

    db::DataSet CdsUsuarios{QStringLiteral("USUARIOS")};
    db::DataSet CdsFuncionarios{QStringLiteral("FUNCIONARIO")};

    // The user whose login name matches `fUsuario` in any letter case
    // (the name is compared upper-cased); true when a row came back.
    bool Dados_Usuarios(const QString& fUsuario);
    // Every employee; true when there is one.
    bool Dados_Funcionario();
};

} // namespace pdv
