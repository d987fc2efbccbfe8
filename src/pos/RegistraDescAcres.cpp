/*
 * Reads the discount window's value box into a checked amount and builds the confirmed discount or
 * surcharge from it.
 */
#include "pos/RegistraDescAcres.h"

#include "common/Recusa.h"
#include "common/ValorDigitado.h"

#include <optional>

namespace pdv::pos {

Money ValidaValorDescAcres(const QString& texto)
{
    const std::optional<Money> v = LeValorDigitado(texto);
    if (!v) {
        throw Recusa(QString::fromUtf8(kMsgValorInvalido));
    }
    if (*v < Money()) {
        throw Recusa(QString::fromUtf8(kMsgValorNegativo));
    }
    return *v;
}

TDescAcres ConfirmaDescAcres(bool acrescimo, bool percentual, Money valor)
{
    TDescAcres r;
    r.percentual = percentual;
    (acrescimo ? r.acrescimo : r.desconto) = valor;
    return r;
}

} // namespace pdv::pos
