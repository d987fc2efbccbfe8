/*
 * Keeps one pointer to the current module. The constructor sets it and routes the SAT component's
 * activation-code and signAC requests to this module. The destructor clears the pointer only if it
 * still points here, so destroying an older module leaves a newer one current.
 */
#include "fiscal/DmAcBr.h"

#include "common/Terminal.h"
#include "fiscal/ChaveEAD.h"

#include <stdexcept>

namespace pdv {

namespace {
TDmAcBr* g_atual = nullptr;
}

TDmAcBr::TDmAcBr()
{
    g_atual = this;
    // The lambdas capture this, so they read the texts at call time and later changes reach the
    // unit.
    ACBrSAT1.OnGetcodigoDeAtivacao = [this] { return ACBrSAT1GetcodigoDeAtivacao(); };
    ACBrSAT1.OnGetsignAC = [this] { return ACBrSAT1GetsignAC(); };
}

TDmAcBr::~TDmAcBr()
{
    if (g_atual == this) {
        g_atual = nullptr;
    }
}

TDmAcBr& TDmAcBr::atual()
{
    if (!g_atual) {
        throw std::logic_error("TDmAcBr: no device module exists (it is created at start-up)");
    }
    return *g_atual;
}

QByteArray TDmAcBr::ACBrSAT1GetcodigoDeAtivacao() const { return sCodAtivacao.toLatin1(); }

QByteArray TDmAcBr::ACBrSAT1GetsignAC() const { return sSwHAssinatura.toLatin1(); }

QByteArray TDmAcBr::ACBrEAD1GetChavePrivada() const
{
    return LeChavePrivadaEAD(caminhoTerminal(QStringLiteral("ArqVerifica.ini")));
}

} // namespace pdv
