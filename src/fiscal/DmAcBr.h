#pragma once
// The fiscal and printing component module. Every device and file generator
// (SAT, receipt printer, scale, EAD signature, Sintegra and SPED writers,
// validators) is reached only through it; the devices arrive with their own
// module. For now it carries the identity the SAT unit needs, filled from
// the company settings and the technical-data record when they are loaded.

#include <QString>

namespace pdv {

class TDmAcBr {
public:
    TDmAcBr();
    virtual ~TDmAcBr();
    TDmAcBr(const TDmAcBr&) = delete;
    TDmAcBr& operator=(const TDmAcBr&) = delete;

    // Activation code of the SAT unit (config.COD_ATV_SAT). A secret: never
    // logged or shown.
    QString sCodAtivacao;
    // Signature of the software house that links this program to the
    // taxpayer's SAT unit (dados_tecnicos.SWH_ASSINATURA).
    QString sSwHAssinatura;
};

} // namespace pdv
