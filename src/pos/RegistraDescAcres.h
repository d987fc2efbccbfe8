#pragma once
// The item discount window's rules without the window: the value box read
// when it is left, and the answer "Confirmar" gives the sale screen.

#include "common/Money.h"
#include "pos/EmissorCupom.h"

#include <QString>

namespace pdv::pos {

inline constexpr const char* kTituloDescAcres = "Desconto/Acrescimo";
inline constexpr const char* kMsgValorNegativo = "O valor não pode ser negativo!";
inline constexpr const char* kMsgValorInvalido = "Valor inválido!";

// The value box as it is left (LeValorDigitado's reading): kMsgValorInvalido
// for a text that is not an amount, kMsgValorNegativo below zero.
Money ValidaValorDescAcres(const QString& texto);

// "Confirmar": the value goes to the surcharge or to the discount, as an
// amount or (percentual) a percentage of the item's unit price.
TDescAcres ConfirmaDescAcres(bool acrescimo, bool percentual, Money valor);

} // namespace pdv::pos
