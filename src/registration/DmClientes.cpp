#include "registration/DmClientes.h"

namespace pdv {

void TDmClientes::DataModuleCreate() {}

bool TDmClientes::Dados_Usuarios(const QString& fUsuario)
{
    return CdsUsuarios.open(QStringLiteral("select * from usuarios where upper(usuarios.usuario) = :pUsuario"),
                            {{QStringLiteral("pUsuario"), fUsuario.toUpper()}});
}

bool TDmClientes::Dados_Funcionario()
{
    return CdsFuncionarios.open(QStringLiteral("select * from funcionario"));
}

} // namespace pdv
