#pragma once
// One running program per terminal folder. The lock file DIR/.pdv.lock is
// held locked (flock) for the whole run; the system releases it when the
// owner ends or dies, so only a live owner keeps a second copy out. A
// folder where the lock cannot be taken (no permission, read-only disk, not
// a folder) is a failure of its own, named with the file and the reason.

#include "common/Recusa.h"

#include <QString>

namespace pdv {

// Another live process runs on the terminal folder.
class TerminalEmUso : public Recusa {
public:
    using Recusa::Recusa;
};

class InstanciaUnica {
public:
    explicit InstanciaUnica(const QString& pastaTerminal);
    ~InstanciaUnica();
    InstanciaUnica(const InstanciaUnica&) = delete;
    InstanciaUnica& operator=(const InstanciaUnica&) = delete;

    // Takes the terminal folder for this process. Raises TerminalEmUso
    // (kMensagem) when a live process holds it, and Recusa naming the lock
    // file and the system's reason when the lock cannot be taken at all.
    void adquirir();
    QString arquivo() const { return m_arquivo; }

    static constexpr const char* kMensagem = "Aplicativo ja esta em uso. Verifique!";

private:
    QString m_arquivo;
    int m_fd = -1;
};

} // namespace pdv
