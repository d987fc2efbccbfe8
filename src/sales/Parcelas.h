#pragma once
// The instalments a payment on credit is split into.

#include "common/Money.h"

#include <QList>

namespace pdv {

// `total` in `parcelas` instalments: each cut toward zero to `decimais`
// decimals, and the last one carrying what the cut left over, so that they
// add up to the total exactly (30,70 in 3: 10,23, 10,23 and 10,24).
// Fewer than one instalment is taken as one.
QList<Money> ValoresParcelas(Money total, int parcelas, int decimais);

// contas.STATUS of a receivable: open, settled, and cancelled with its sale
// (kept, never deleted, so the back office sees what was billed and undone).
inline constexpr int kContaAberta = 0;
inline constexpr int kContaQuitada = 1;
inline constexpr int kContaCancelada = 2;

} // namespace pdv
