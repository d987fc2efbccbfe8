#pragma once
// Starting another program (the TEF manager) on its own: detached (it
// outlives the terminal and is never its zombie), in a session of its own,
// with only stdin, stdout and stderr open (on /dev/null: a caller reading
// the terminal's output to its end must not wait for the manager) and
// every signal at its default,
// unblocked. Nothing of the terminal leaks into it: not the database file
// and the engine's lock files it holds open, not the signals its threads
// block or ignore (a manager that inherited a blocked SIGTERM could not be
// stopped).

#include <QString>
#include <QStringList>

namespace pdv {

// Starts `programa` with `argumentos` in the folder `pasta` (empty: the
// program's own folder). True when it was started (exec succeeded); *pid,
// when given, receives its process id.
bool IniciaProgramaIsolado(const QString& programa, const QStringList& argumentos = {}, const QString& pasta = {},
                           qint64* pid = nullptr);

} // namespace pdv
