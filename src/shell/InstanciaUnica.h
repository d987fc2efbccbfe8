#pragma once
// One running program per terminal folder. A lock file in the folder is
// held for the whole run; a second copy that cannot take it gives up. A lock
// left by a crashed copy is stale and taken over.

#include <QLockFile>
#include <QString>
#include <memory>

namespace pdv {

class InstanciaUnica {
public:
    explicit InstanciaUnica(const QString& pastaTerminal);
    // True when this process now owns the terminal folder.
    bool adquirir();
    static constexpr const char* kMensagem = "Aplicativo ja esta em uso. Verifique!";

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace pdv
