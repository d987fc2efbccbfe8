// The instalments of a payment on credit add up to the amount, to the cent.

#include "sales/Parcelas.h"

#include <gtest/gtest.h>

using namespace pdv;

namespace {

TEST(ValoresParcelas, CutToTheTerminalsDecimalsWithTheRemainderOnTheLast)
{
    struct Caso {
        qint64 total;
        int parcelas;
        int decimais;
        std::vector<qint64> valores; // ten-thousandths
    };
    const Caso casos[] = {
        {307000, 3, 2, {102300, 102300, 102400}},      // 30,70: never 10,2333 x 3 = 30,6999
        {1000000, 3, 2, {333300, 333300, 333400}},     // 100,00
        {1000000, 3, 3, {333330, 333330, 333340}},     // three decimals keep the third
        {900000, 3, 2, {300000, 300000, 300000}},      // exact
        {100, 3, 2, {0, 0, 100}},                       // one cent in three
        {249000, 1, 2, {249000}},                       // one instalment is the amount
        {249000, 0, 2, {249000}},                       // none is taken as one
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(testing::Message() << k.total << " / " << k.parcelas);
        const QList<Money> v = ValoresParcelas(Money::fromUnits(k.total), k.parcelas, k.decimais);
        ASSERT_EQ(std::size_t(v.size()), k.valores.size());
        Money soma;
        for (qsizetype i = 0; i < v.size(); ++i) {
            EXPECT_EQ(v[i], Money::fromUnits(k.valores[std::size_t(i)]));
            soma += v[i];
        }
        EXPECT_EQ(soma, Money::fromUnits(k.total));
    }
}

} // namespace
