#pragma once
// `pdvctl usuario ...`: registering a terminal user and setting a password
// from the technician's console.
//
//   pdvctl usuario add LOGIN NOME TIPO PERFIL [--formato-retaguarda] [--terminal DIR | --db DATABASE]
//   pdvctl usuario senha LOGIN [--formato-retaguarda] [--terminal DIR | --db DATABASE]
//
// The password is never taken from the command line (it would show in the
// process list and the shell history): it comes from PDV_NOVA_SENHA or, when
// that is not set, from one line of standard input (not echoed when it is a
// terminal). It is stored in the salted hash form of pdv::Senha, which the
// back office cannot read: a user whose password is set that way can no
// longer log in there. --formato-retaguarda stores the back office's
// scrambled form instead (Senha::formaRetaguarda), with a warning on `err`
// that anyone who reads the database can reverse it.

#include <QStringList>
#include <QTextStream>

namespace pdv::shell {

// `args`: the arguments after the program name, starting with "usuario".
// `entrada`: where the password line is read when PDV_NOVA_SENHA is unset;
// nullptr reads the process's standard input.
// Returns 0 on success, 1 on a failure (told on `err` after "Erro: "), 2 on
// a usage error (usage on `err`).
int pdvctlUsuario(const QStringList& args, QTextStream& out, QTextStream& err, QTextStream* entrada = nullptr);

} // namespace pdv::shell
