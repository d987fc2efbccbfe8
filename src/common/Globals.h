#pragma once
// Process-wide identity of the running terminal.

namespace pdv {

// Company (empresa.id) the terminal works for; 1 until start-up and login replace it.
extern int IDEmpresaAtual;
// Document mode: 2 SAT CF-e (set when the main window is created), 3 order list.
extern int ModoDocumento;
// usuarios.ID_PERFIL and usuarios.TIPO_USUARIO of the logged-in operator.
extern int IDPerfilUsuario;
extern int TipoUsuarioAtual;

} // namespace pdv
