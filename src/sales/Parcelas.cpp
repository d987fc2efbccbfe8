/*
 * Splits a credit total into instalment amounts with fixed-point integer division.
 */
#include "sales/Parcelas.h"

namespace pdv {

QList<Money> ValoresParcelas(Money total, int parcelas, int decimais)
{
    const int n = parcelas < 1 ? 1 : parcelas;
    const Money cada = Money::fromUnits(total.units() / n).truncated(decimais);
    QList<Money> valores(n, cada);
    // 30,70 - 2 x 10,23 = 10,24.
    valores.back() = total - cada * qint64(n - 1);
    return valores;
}

} // namespace pdv
