#pragma once
// The one reading rule for an amount typed by the operator: every amount
// field of the windows and every amount prompt reads its text here, so one
// text never means one amount in one place and another elsewhere.
//
// Grammar (blanks before and after the text are ignored; ASCII digits only):
//
//   valor    = [sinal] numero
//   sinal    = "-" | "+"
//   numero   = inteiro                          "1500", "1.500.000"
//            | [inteiro] "," digitos            "1500,25", "1.500,25", ",50"
//            | [simples] "." digitos            "10.5", "1234.567", ".50"
//   inteiro  = simples | agrupado
//   simples  = digitos                          "1500", "007"
//   agrupado = 1*3DIGIT 1*("." 3DIGIT)          "1.500", "12.345.678"
//   digitos  = 1*DIGIT
//
// - A comma is always the decimal separator, and there is at most one; a
//   point before it groups thousands, a point after it is malformed.
// - Without a comma, two or more points all group thousands ("1.234.567").
//   A single point is a decimal point when it cannot group thousands: more
//   or fewer than three digits follow it, or more than three (or none)
//   precede it ("10.5", "1234.567", ".5").
// - A single point with one to three digits before it and exactly three
//   after it ("1.500", "0.250", "-12.345") is refused: it is one thousand
//   five hundred to a Brazilian and one and a half to a keypad, and one of
//   the two readings is a thousand times the other.
// - Every other text is refused: an empty group ("10..50", "1.,5"), a group
//   that is not three digits ("1.000.00", "25.00.00", "1.2,5", "312.4.567"),
//   two commas, a point after the comma ("1,234.50"), letters, currency
//   signs, inner blanks, a lone sign or separator, an empty text.
//
// The amount is rounded once, to two decimals, half away from zero, from the
// digits as typed ("10,555" -> 10,56; "10,5549" -> 10,55; "-0,005" -> -0,01);
// an amount whose size then exceeds kLimiteValor is refused.
//
// Every accepted amount has at most two decimals and reads back to itself
// from Money::toString(2) and Money::toStringBR(2).
//
// A pure function: no settings, no locale, no state.

#include "common/Money.h"

#include <QString>

#include <optional>

namespace pdv {

// The largest amount, and the largest till balance, the program accepts:
// R$ 999.999.999,99. No shop's drawer or movement comes near it; amounts
// beyond it are typing accidents (a key held down, a pasted number), and
// refusing them keeps every sum of a till far inside Money's range.
inline constexpr Money kLimiteValor = Money::fromUnits(99'999'999'999 * 100);

// The amount `texto` stands for under the grammar above, rounded to two
// decimals; nullopt when the text is refused.
std::optional<Money> LeValorDigitado(const QString& texto);

} // namespace pdv
