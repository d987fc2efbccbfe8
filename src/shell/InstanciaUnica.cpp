#include "shell/InstanciaUnica.h"

#include <QDir>

namespace pdv {

InstanciaUnica::InstanciaUnica(const QString& pastaTerminal)
    : m_lock(std::make_unique<QLockFile>(QDir(pastaTerminal).filePath(QStringLiteral(".pdv.lock"))))
{
    m_lock->setStaleLockTime(0); // only a dead owner makes the lock stale
}

bool InstanciaUnica::adquirir() { return m_lock->tryLock(0); }

} // namespace pdv
