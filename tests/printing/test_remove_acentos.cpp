// Accent removal of the printed texts, in its two modes.

#include "common/Library.h"

#include <gtest/gtest.h>

using pdv::RemoveAcentos;

namespace {

struct Caso {
    const char* entrada; // UTF-8
    const char* saida;
};

QString U8(const char* s) { return QString::fromUtf8(s); }

} // namespace

TEST(RemoveAcentos, LettersOfTheTableLoseTheirAccentOthersPass)
{
    const Caso casos[] = {
        {"AÇÚCAR CRISTAL", "ACUCAR CRISTAL"},
        {"CAFÉ", "CAFE"},
        {"PÊSSEGO", "PÊSSEGO"},
        {"áàãâä ÁÀÃÂÄ", "aaaaa AAAAA"},
        {"éè ÉÈ êë ÊË", "ee EE êë ÊË"},
        {"íì ÍÌ îï ÎÏ", "ii II îï ÎÏ"},
        {"óòöõô ÓÒÖÕÔ", "ooooo OOOOO"},
        {"úùü ÚÙÜ û Û", "uuu UUU û Û"},
        {"çÇ ñÑ", "cC nN"},
        {"åÅ ýÿ Ý", "åÅ ýÿ Ý"},
        // Without the second mode the special characters stay.
        {"<R$ 1,50!> @#% (¨&*_+={}[]?;:|\"~^´`)", "<R$ 1,50!> @#% (¨&*_+={}[]?;:|\"~^´`)"},
        {"ªº ß µ æ", "ªº ß µ æ"},
        {"", ""},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(RemoveAcentos(U8(c.entrada)), U8(c.saida)) << c.entrada;
        EXPECT_EQ(RemoveAcentos(U8(c.entrada), false), U8(c.saida)) << c.entrada;
    }
}

TEST(RemoveAcentos, SecondModeAlsoDeletesTheSpecialCharacters)
{
    const Caso casos[] = {
        {"AÇÚCAR (1KG) - Nº 5", "ACUCAR 1KG - N 5"},
        {"<R$ 1,50!> @#%", "R 150 "},
        {"a¨b&c*d_e+f=g{h}i[j]k?l;m:n|o\"p~q^r´s`t", "abcdefghijklmnopqrst"},
        {"æÆø£Øƒªº¿®½¼ßµþýÝ", ""},
        // Kept: the letters the first mode turns plain, the other accented
        // letters, and the punctuation outside the list.
        {"ÃO ÊÎÛ ÿ ./-'", "AO ÊÎÛ ÿ ./-'"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(RemoveAcentos(U8(c.entrada), true), U8(c.saida)) << c.entrada;
    }
}
