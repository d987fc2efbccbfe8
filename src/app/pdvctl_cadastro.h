#pragma once
// pdvctl cliente|produto add|editar ID|excluir ID|listar [--json]: the
// customer and product register for technicians and tests, through the
// same checks and save rules as the windows.

#include "common/db/Firebird.h"

#include <QStringList>

#include <functional>

namespace pdv::app {

// args[0] is "cliente" or "produto". `conexao` gives the database to open
// (asked only once the command is understood). Returns the exit code:
// 0 done, 1 refused (the reason on stderr, nothing written), 2 usage.
int pdvctlCadastro(const QStringList& args, const std::function<db::ConnectParams()>& conexao);

} // namespace pdv::app
