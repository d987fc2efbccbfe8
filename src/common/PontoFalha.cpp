/*
 * Kills the process with SIGKILL when PDV_FALHA_APOS equals the point's name.
 */
#include "common/PontoFalha.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace pdv {

void pontoDeFalha(const char* nome)
{
    const char* alvo = std::getenv("PDV_FALHA_APOS");
    if (alvo && nome && std::strcmp(alvo, nome) == 0) {
        std::raise(SIGKILL);
    }
}

} // namespace pdv
