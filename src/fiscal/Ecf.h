#pragma once
// The fiscal printer (ECF) component.
//
// This program emits its fiscal documents through the SAT unit; no
// fiscal-printer protocol is implemented, so the component never has a
// model. Activating it and every request are refused with EECFError and its
// own reason; deactivating always works. Callers that drive a fiscal printer
// (the presence check, the management reports) catch the refusal and tell
// the operator.

#include "common/Recusa.h"

#include <QString>

#include <stdexcept>

namespace pdv {

// The fiscal printer refused the request; shown as an error.
class EECFError : public RecusaDispositivo {
public:
    explicit EECFError(const QString& message) : RecusaDispositivo(message) {}
    QString message() const { return texto(); }
};

class TECF {
public:
    // Port as left at design time: the component would look for the
    // printer. Kept for whoever inspects the module; no request uses it.
    QString Porta = QStringLiteral("procurar");

    // Refused: no model.
    void Ativar();
    // Nothing is ever open, so there is nothing to close; never fails.
    void Desativar() noexcept {}
    // Never true: activation cannot succeed without a model.
    bool Ativo() const noexcept { return false; }

    // Management report (non-fiscal report on the fiscal printer): open with
    // a report index (0 = the printer's default), one text, close. Refused.
    void AbreRelatorioGerencial(int indice = 0);
    void LinhaRelatorioGerencial(const QString& linha);
    void FechaRelatorio();
};

} // namespace pdv
