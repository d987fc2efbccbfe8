#pragma once
// The fiscal and device module. Every device and file generator is reached
// only through it: the fiscal printer `ACBrECF1`, the checkout scale
// `ACBrBAL1`, the identity the SAT unit asks for and the private key of the
// EAD signature. One module lives for the whole run; TDmAcBr::atual() finds
// it from code that has no reference to it (the terminal's device
// operations).

#include "fiscal/Balanca.h"
#include "fiscal/Ecf.h"
#include "fiscal/ReciboSat.h"
#include "fiscal/Sat.h"

#include <QByteArray>
#include <QString>

namespace pdv {

class TDmAcBr {
public:
    // The new module becomes the current one.
    TDmAcBr();
    // The current module stops being current (no module is then current).
    virtual ~TDmAcBr();
    TDmAcBr(const TDmAcBr&) = delete;
    TDmAcBr& operator=(const TDmAcBr&) = delete;

    // The module created last and not yet destroyed. Throws std::logic_error
    // when there is none (the module is created at start-up, before any
    // device operation can run).
    static TDmAcBr& atual();

    TECF ACBrECF1;     // fiscal printer: no model, refuses every request
    TBalanca ACBrBAL1; // checkout scale
    // SAT receipt: the ESC/POS printer driver, the thermal and the
    // system-printer receipts, and which one the SAT step prints with.
    TComponentesRecibo ComponentesRecibo;

    // Activation code of the SAT unit (config.COD_ATV_SAT). A secret: never
    // logged or shown.
    QString sCodAtivacao;
    // Signature of the software house that links this program to the
    // taxpayer's SAT unit (dados_tecnicos.SWH_ASSINATURA).
    QString sSwHAssinatura;

    // What the SAT unit is given when it asks for the activation code and
    // the signAC: the texts above as 8-bit (Latin-1) bytes.
    QByteArray ACBrSAT1GetcodigoDeAtivacao() const;
    QByteArray ACBrSAT1GetsignAC() const;

    // The EAD signer's RSA private key: the PEM file named by [EAD]
    // CHAVEPRIVADA of the terminal's ArqVerifica.ini (see fiscal/ChaveEAD.h).
    // Throws EChaveEADError when it is not configured or not usable.
    QByteArray ACBrEAD1GetChavePrivada() const;

    // ---- SAT unit: the manufacturer's library (fiscal/Sat.h). Asks this
    // module for the activation code and the signAC when a call needs them.
    TACBrSAT ACBrSAT1;
};

} // namespace pdv
