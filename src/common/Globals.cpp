/*
 * Storage for the terminal's identity globals: company 1, every other value 0 at start.
 */
#include "common/Globals.h"

namespace pdv {

int IDEmpresaAtual = 1;
int ModoDocumento = 0;
int IDPerfilUsuario = 0;
int TipoUsuarioAtual = 0;

} // namespace pdv
