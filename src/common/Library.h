#pragma once
// Common routines shared by every module: text filling and filtering, number
// formatting and truncation, document-number validation, date helpers, text
// and file digests and the settings scrambling.
//
// All of them are pure (no database, no window). Texts shown to the operator
// use Brazilian formats whatever the machine's locale: decimal comma, "." for
// thousands where a mask asks for them.

#include "Money.h"
#include "Quantidade.h"

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QtGlobal>

namespace pdv {

// ---------------------------------------------------------------------------
// Text

// Trims, then prepends "0" up to `tamanho` characters; a longer text comes
// back trimmed and otherwise unchanged. (" 12 ", 6) -> "000012".
QString ZerosEsquerda(const QString& texto, int tamanho);

// Pads with spaces up to `tamanho`: lado 0 pads on the left (right-aligns),
// any other side pads on the right. A longer text is returned unchanged.
QString CompletaEspacos(const QString& texto, int lado, int tamanho);

// Exactly `tamanho` characters: the text cut to that length, or completed
// with "?" for every position past its end. ("ABC", 5) -> "ABC??".
QString CompletaInterrogacao(const QString& texto, int tamanho);

// Keeps only the characters "0" to "9".
QString SomenteNumeros(const QString& texto);

// Drops every "&".
QString RemoveEComercial(const QString& texto);

// Replaces every `caractere` by the text `substituto`.
QString SubstituiCaractere(const QString& texto, QChar caractere, const QString& substituto);

// The n-th (from 1) part of a text split at "/", as an integer. Surrounding
// spaces of the part are ignored. A missing part or one that is not an
// integer gives 0 with *ok = false.
int CampoSeparado(const QString& texto, int n, bool* ok = nullptr);

// Accent removal of the printed slips: á à ã â ä -> a, é è -> e, í ì -> i,
// ó ò ö õ ô -> o, ú ù ü -> u, ç -> c, ñ -> n and the same in upper case;
// every other character (ê, Ê, î, û ...) passes unchanged, so the length
// never changes. With removeEspeciais the characters
// < > ! @ # $ % ¨ & * ( ) _ + = { } [ ] ? ; : , | " ~ ^ ´ ` æ Æ ø £ Ø ƒ ª º ¿
// ® ½ ¼ ß µ þ ý Ý are deleted as well.
QString RemoveAcentos(const QString& texto, bool removeEspeciais = false);

// ---------------------------------------------------------------------------
// Numbers

// The general decimal text of a double as the classic FloatToStr prints it:
// rounded to 15 significant digits, trailing zeros and a bare separator
// removed, no thousands separator, "-" only for a non-zero negative value.
// Fixed notation unless the decimal exponent of the rounded value is >= 15
// (16 or more integer digits) or < -4 (below 0.0001); then scientific with
// a mantissa of up to 15 digits, "E", a "-" for negative exponents, no "+"
// and no leading zeros: 1E20, 1.5E-6, 1E-5, -1.23456789012346E15.
// 0.0001 itself is "0.0001". Non-finite values give "NAN", "INF", "-INF".
// The 15 digits are cut from the exact binary value and rounded half away
// from zero (1 + 2^-15 = 1.000030517578125 prints 1.00003051757813).
QString FloatToStrGeneral(double v, QChar decimalSeparator);

// Cuts (never rounds) a value read from the data set to `decimais` decimal
// places, working on its 15 significant digits (the digits its
// FloatToStrGeneral text shows, found in integer arithmetic) so binary noise
// never costs a cent:
// (2, 1.15*3) -> 3.45; (2, 0.1+0.2) -> 0.30; (2, -1.239) -> -1.23.
// The result has four decimals, so `decimais` above 4 acts as 4 and below
// 0 as 0. A value below 0.0001 in magnitude (printed in scientific form) is
// 0 at any allowed decimals. Throws std::out_of_range for NaN, infinities
// and values outside Money's range.
Money TruncaValor(int decimais, double valor);
// The same cut for a quantity (stock, weight, litres) read as a double.
Quantidade TruncaQuantidade(int decimais, double valor);

// The factor of an increase or decrease, as a rate in percent: "P":
// 100 + percentual; "N": 100 - percentual; any other sign (also lower
// case): 0. AplicaTruncando(valor, FatorPercentual("P", 10)) is valor x 1,10.
Percentual FatorPercentual(const QString& sinal, Percentual percentual);

// The value with `decimais` decimals (pattern "0." plus that many zeros;
// 0 decimals prints no comma), decimal comma, left-padded with spaces to
// `largura`. The double is rounded half away from zero from its
// 15-significant-digit text (as the operator would see it).
QString FormataValorColuna(int largura, int decimais, double valor);
QString FormataValorColuna(int largura, int decimais, Money valor);

// Litres as a fixed-width text "00.000,000": the value with three decimals
// (rounded half away from zero), left-padded with zeros to 9 characters,
// "." inserted after the first two characters. 12345.678 -> "12.345,678"; 5.5 -> "00.005,500".
// The layout assumes 0 <= valor < 100000: a sixth integer digit shifts the
// point (123456.789 -> "12.3456,789") and a sign ends up after the padding.
QString FormataLitros(Quantidade valor);

// ---------------------------------------------------------------------------
// Validation

// CNPJ check digits. "/", "-" and "." are ignored; what remains must be
// exactly 14 digits, otherwise (also for any other character) false.
bool ValidaCNPJ(const QString& texto);

// CPF check digits. "-" and "." are ignored ("/" too, as for CNPJ); what
// remains must be exactly 11 digits, otherwise false. Repeated digits such
// as 11111111111 pass: the arithmetic is all that is checked.
bool ValidaCPF(const QString& texto);

// 13 digits whose last is the GS1 EAN-13 check digit of the first 12.
bool ValidaEAN13(const QString& texto);

// The number completed with its check digits, computed as the validators
// above check them: 12 CNPJ digits give 14, 9 CPF digits give 11, 12 EAN
// digits give 13. Empty when the input is not exactly that many digits.
QString CompletaDigitosCNPJ(const QString& base12);
QString CompletaDigitosCPF(const QString& base9);
QString CompletaDigitoEAN13(const QString& base12);

// A postal code: 8 digits once "-" and "." are removed, not all zeros.
bool ValidaCEP(const QString& texto);

// ---------------------------------------------------------------------------
// Dates (time taken from pdv::clock())

// Today's date (a QDate has no time part; QDateTime(DataAtual(), {0, 0}) is
// the same day at 00:00).
QDate DataAtual();

// The current time of day, as the clock gives it (milliseconds included).
QTime HoraAtual();
// Today and now as the TIMESTAMP columns of the date and time fields hold
// them: the date at 00:00, and the time of day on 30/12/1899.
QDateTime DataAtualRegistro();
QDateTime HoraAtualRegistro();

// The same time of day on the first / last day of the date's month
// (February has 29 days in leap years).
QDateTime PrimeiroDiaMes(const QDateTime& data);
QDateTime UltimoDiaMes(const QDateTime& data);
QDate PrimeiroDiaMes(const QDate& data);
QDate UltimoDiaMes(const QDate& data);

// ---------------------------------------------------------------------------
// Digests and files

// MD5 of the text with each UTF-16 character as one byte (characters above
// 127 become "?"), as 32 upper-case hexadecimal digits.
QString MD5Texto(const QString& texto);

// MD5 of a file's bytes as 32 upper-case hexadecimal digits; empty when the
// file cannot be read.
QString MD5Arquivo(const QString& caminho);

// Rewrites a text file without the lines that begin with "EAD"; every other
// byte, line ends included, is kept as it was. The file is replaced
// atomically. False when it cannot be read or written.
bool RemoveLinhasEAD(const QString& caminho);

// ---------------------------------------------------------------------------
// Scrambling

// The key byte used for user passwords and the scrambled settings values.
// 0x80 moves every printable ASCII character to 0xA0..0xFE: never a line
// break, blank or NUL, so scrambled values survive profile files and
// WIN1252 text columns.
constexpr quint8 kChaveEmbaralhaPadrao = 0x80;

// The key in use: PDV_CHAVE_EMBARALHA (decimal or 0x hexadecimal, for shops
// whose back office scrambles with another byte), else the default above.
quint8 chaveEmbaralha();

// Each byte combined by exclusive-or with `chave`. Applying it twice with
// the same key restores the input.
QByteArray EmbaralhaTexto(const QByteArray& texto, quint8 chave = chaveEmbaralha());

// The same on the low 8 bits of each character (Latin-1 text round-trips;
// a character above 255 loses its high byte).
QString EmbaralhaTexto(const QString& texto, quint8 chave = chaveEmbaralha());

// ---------------------------------------------------------------------------
// Environment

// The program's version as four numbers joined by ".", taken from
// QCoreApplication::applicationVersion(); missing parts are 0 ("1.2" gives
// "1.2.0.0", an unset version "0.0.0.0").
QString VersaoExecutavel();

// The first IPv4 address of an interface that is up and not loopback;
// "127.0.0.1" when there is none.
QString IPLocal();

} // namespace pdv
