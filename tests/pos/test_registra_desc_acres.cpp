// The item discount window's rules: the value box as it is left and the
// answer "Confirmar" hands the sale screen.

#include "Recusas.h"
#include "pos/RegistraDescAcres.h"

#include <gtest/gtest.h>

namespace pdv {
namespace {

// Checks the two rules of the item discount window. ValidaValorDescAcres turns the value box's
// text into Money or raises a refusal, and ConfirmaDescAcres places an accepted value on the
// discount or the surcharge side.
TEST(RegistraDescAcres, ValueBoxWhenLeft)
{
    struct Caso {
        const char* texto;
        qint64 unidades; // ten-thousandths when accepted
        const char* recusa;
    };
    // Comma is the decimal mark and dot the thousands separator. Amounts round to two decimals, so
    // "12,345" becomes 12,35, which is 123500 ten-thousandths. Negatives get their own message,
    // and anything unparsable gets the invalid-value one.
    const Caso casos[] = {
        {"0,00", 0, nullptr},
        {"10", 100000, nullptr},
        {"1,5", 15000, nullptr},
        {"12,345", 123500, nullptr},
        {"1.234,50", 12345000, nullptr},
        {"-0,01", 0, pos::kMsgValorNegativo},
        {"-10", 0, pos::kMsgValorNegativo},
        {"abc", 0, pos::kMsgValorInvalido},
        {"", 0, pos::kMsgValorInvalido},
        {"10,,5", 0, pos::kMsgValorInvalido},
        {"R$ 5", 0, pos::kMsgValorInvalido},
    };
    for (const Caso& c : casos) {
        Money v;
        const auto recusa = test::recusaDe([&] { v = pos::ValidaValorDescAcres(QString::fromUtf8(c.texto)); });
        if (c.recusa) {
            ASSERT_TRUE(recusa) << c.texto;
            EXPECT_EQ(recusa->texto(), QString::fromUtf8(c.recusa)) << c.texto;
        } else {
            EXPECT_FALSE(recusa) << c.texto;
            EXPECT_EQ(v, Money::fromUnits(c.unidades)) << c.texto;
        }
    }
}

TEST(RegistraDescAcres, ConfirmPutsTheValueOnTheChosenSide)
{
    struct Caso {
        bool acrescimo, percentual;
        qint64 desconto, acrescimoEsperado;
    };
    // 10,00 expressed in ten-thousandths.
    const Money dez = Money::fromUnits(100000);
    const Caso casos[] = {
        {false, false, 100000, 0},
        {false, true, 100000, 0},
        {true, false, 0, 100000},
        {true, true, 0, 100000},
    };
    for (const Caso& c : casos) {
        // The value lands unchanged on one side while the other side is zero; the percent flag is
        // only passed through and never scales the value.
        const pos::TDescAcres r = pos::ConfirmaDescAcres(c.acrescimo, c.percentual, dez);
        EXPECT_EQ(r.desconto, Money::fromUnits(c.desconto)) << c.acrescimo << c.percentual;
        EXPECT_EQ(r.acrescimo, Money::fromUnits(c.acrescimoEsperado)) << c.acrescimo << c.percentual;
        EXPECT_EQ(r.percentual, c.percentual);
    }
}

} // namespace
} // namespace pdv
