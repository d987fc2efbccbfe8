#pragma once
// Crash points for testing what a stopped program leaves behind.
//
// pontoDeFalha("nome") does nothing unless the environment variable
// PDV_FALHA_APOS names that point: then the process kills itself at once
// with SIGKILL (no destructor, no flush, no rollback: as a power cut or
// kill -9 would), so a test can check that the next start settles what
// was left. The points are named where the steps that must survive such a
// stop end.

namespace pdv {

void pontoDeFalha(const char* nome);

} // namespace pdv
