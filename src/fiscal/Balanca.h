#pragma once
// The checkout scale on a serial line (POSIX termios, no extra library).
//
// The scale is opened, asked for one weight and closed on every weighing:
// the sale screen's F11 runs LePesoBalanca below, which goes through the
// device operations AtivarBalancaCaixa / CapturarPesoBalanca / FinalizaLeitura
// (fiscal/Dispositivos.h).
//
// Settings ([BALANCA] of ArqVerifica.ini, held by TFuncoesPAF):
//   MODELO       model ordinal, TBALModelo below (0 = no scale)
//   PORTASERIAL  "COM1".."COMn" (mapped to /dev/ttyS0..; see
//                PortaSerialDispositivo), a device path used as it is
//                (/dev/ttyUSB0, /dev/pts/3) or a bare device name ("ttyUSB0")
//   BAUDRATE     the real line speed (2400, 4800, 9600 ...); 0 or missing =
//                9600. Anything that is not a standard speed is refused.
//   DATABITIS    5 to 8; 0 or missing = 8
//   PARITY       ordinal: 0 none, 1 odd, 2 even, 3 mark, 4 space
//   STOPBITS     ordinal: 0 one, 1 one and a half (only with 5 data bits,
//                the only size a UART sends it with), 2 two
//   HANDSHAKE    ordinal: 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 DTR/DSR (the
//                kernel has no DSR flow control: DTR is raised, DSR is not
//                watched)
// Out-of-range values are refused by Ativar with the setting named. DTR
// (and RTS unless RTS/CTS drives it) is raised on opening.
//
// Protocols (every one is request/answer: the scale stays silent until it is
// asked; a scale that streams weights continuously is not supported):
//
//   Toledo (balToledo): request ENQ (05h). Answer
//       STX ddddd ETX  or  STX dddddd ETX
//     5 or 6 digits, the weight in grams (three implied decimals in kg):
//     "01234" = 1.234 kg. A run of the same letter in place of the digits
//     (5 or 6 of them) is the scale's status: "IIIII" unstable, "NNNNN"
//     negative, "SSSSS" overload; none of them is a weight.
//   Filizola (balFilizola): request ENQ (05h). Answer
//       STX ddddd ETX  or  STX ddddd pppppp tttttt ETX
//     5 digits of weight in grams, optionally followed by the price per kg
//     and the total (6 digits each, sent by the price-computing models;
//     ignored here). Status runs "IIIII", "NNNNN", "SSSSS" as for Toledo.
//   Generic (balGenerica): request ENQ (05h). Answer one text line ended by
//     CR, LF or ETX, optionally opened by STX. The weight in kg is the first
//     decimal number of the line that is not glued to a letter or digit
//     before it, its sign included ("1.2345", "+001,2345", "  0.500 kg",
//     "ST,GS,+001.2345kg"; "ST,GS,-001.2345kg" is a negative weight):
//     up to 9 digits with an optional "." or "," and up to 6 decimals (a
//     longer number is garbage, not a weight), an optional sign before it,
//     optionally followed by the unit "kg" (any case). Any other
//     unit right after the number is refused. A line that begins with "US"
//     (unstable) or "OL" (overload) is a status, not a weight; a negative
//     number is a negative weight. Only the number's unit and blanks may
//     follow it ("12 345 kg" is garbage, not 12 kg). Empty lines, and lines
//     of control or 8-bit bytes alone, before it are skipped. Such bytes at
//     the start of the line are skipped only before an opening STX or
//     before a letter ("<FF>ST,GS,..."): "<FF>2.345" may have been "12.345"
//     and is garbage. Anywhere else in the line a byte outside printable
//     ASCII is garbage: a parity or framing error arrives as <NUL> or <FF>
//     and "12<NUL>345 kg" must not read as 12 kg.
//
// In every protocol bytes before the opening STX are line noise and are
// skipped; an answer that does not fit the format, down to one byte, is
// garbage. Garbage, a status, a negative weight or silence until the
// timeout all read as 0 kg, with the reason kept in UltimoErro().
//
// Before every request the line must be quiet for SilencioMs (what arrives
// meanwhile is thrown away), and after a request that got no answer the
// next one also waits until EsperaRespostaAtrasadaMs have passed since that
// reading gave up: an answer that comes late belongs to its own request,
// never to the next. A line that does not go quiet is refused.

#include "common/Recusa.h"
#include "common/Quantidade.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace pdv {

class TFuncoesPAF;

// Scale models by their stored ordinal. The numbering is fixed: settings
// files carry these numbers.
enum TBALModelo : int {
    balNenhum = 0,
    balFilizola = 1,
    balToledo = 2,
    balToledo2090 = 3,
    balToledo2180 = 4,
    balUrano = 5,
    balLucasTec = 6,
    balMagna = 7,
    balDigitron = 8,
    balMagellan = 9,
    balUranoPOP = 10,
    balLider = 11,
    balRinnert = 12,
    balMuller = 13,
    balSaturno = 14,
    balAFTS = 15,
    balGenerica = 16,
    balLibratek = 17,
};

// Serial-line ordinals as stored in the settings.
enum TSerialParidade : int { parNenhuma = 0, parImpar = 1, parPar = 2, parMarca = 3, parEspaco = 4 };
enum TSerialBitsParada : int { sbUm = 0, sbUmEMeio = 1, sbDois = 2 };
enum TSerialHandShake : int { hsNenhum = 0, hsXON_XOFF = 1, hsRTS_CTS = 2, hsDTR_DSR = 3 };

// The model's name ("balToledo") or "" for an ordinal outside the list.
QString NomeModeloBalanca(int modelo);
// Whether this program speaks the model's protocol.
bool ModeloBalancaSuportado(int modelo);

// The device path of a configured port: "COMn" (any case, an optional
// trailing ":" and a "\\.\" prefix allowed) -> "/dev/ttyS<n-1>"; a text
// with "/" is a path and is used as it is; any other non-empty name is
// looked up under /dev ("ttyUSB0" -> "/dev/ttyUSB0"). Empty for an empty
// port or "COM0".
QString PortaSerialDispositivo(const QString& porta);

// The scale cannot be used as configured (model, line settings, port);
// shown as an error. Its answers have their own types below.
class EBalancaError : public Recusa {
public:
    explicit EBalancaError(const QString& message) : Recusa(message, TipoMensagem::Erro) {}
    QString message() const { return texto(); }
};

// What one answer of the scale says.
enum class TEstadoPeso {
    Incompleto, // no complete answer yet: keep reading
    Valido,     // a weight (0 included)
    Instavel,
    Negativo,
    Sobrecarga,
    Invalido,   // garbage
};

// The weight is the double its frame's text reads as: the device's answer,
// like a data-set field. The sale screen's reading (LePesoBalanca) cuts it
// from its exact digits and hands a Quantidade on, so an absurd frame is
// refused there with the operator's message instead of failing to convert.
struct TRespostaBalanca {
    TEstadoPeso estado = TEstadoPeso::Incompleto;
    double peso = 0.0; // kg, when Valido
};

// Interprets the bytes received so far after a request, for the model's
// protocol (see the top of this file). Invalido also for an unsupported model.
TRespostaBalanca InterpretaRespostaBalanca(int modelo, const QByteArray& recebido);

// A complete answer in the scale's format that is no weight (unstable,
// negative, overload): resposta() is the parsed answer.
using RecusaBalanca = RecusaResposta<TRespostaBalanca>;

// The weight (kg) of the bytes received so far, nullopt while the answer is
// not complete. A status answer raises RecusaBalanca ("Peso instável",
// "Peso negativo", "Sobrecarga na balança"); garbage raises RespostaIlegivel
// ("Resposta inválida da balança: " + the bytes, control bytes shown as
// <hex>). The one place an answer is judged: LePeso reads through it.
std::optional<double> ConfereRespostaBalanca(int modelo, const QByteArray& recebido);

// How long the checkout waits for the scale's answer.
inline constexpr int kEsperaPesoBalancaMs = 2000;
// How long the line must be quiet before a request.
inline constexpr int kSilencioBalancaMs = 100;

// The scale component. Settings are read by Ativar; changing them while the
// scale is active takes effect at the next activation.
class TBalanca {
public:
    TBalanca() = default;
    ~TBalanca();
    TBalanca(const TBalanca&) = delete;
    TBalanca& operator=(const TBalanca&) = delete;

    int Modelo = balNenhum;
    QString Porta = QStringLiteral("COM1");
    int BaudRate = 9600;
    int DataBits = 8;
    int Parity = parNenhuma;
    int StopBits = sbUm;
    int HandShake = hsNenhum;
    // The waits before a request (top of this file), and how long the sale
    // screen's weighing (CapturarPesoBalanca) waits for the answer; tests
    // shorten them.
    int SilencioMs = kSilencioBalancaMs;
    int EsperaRespostaAtrasadaMs = kEsperaPesoBalancaMs;
    int EsperaPesoMs = kEsperaPesoBalancaMs;

    // Opens and configures the port. Throws EBalancaError with the reason
    // (no model, unsupported model, bad setting, port that cannot be opened
    // or configured, port in use), also kept in UltimoErro(); the scale then
    // stays inactive. Does nothing when already active.
    void Ativar();
    // Closes the port; nothing happens when it is not open.
    void Desativar() noexcept;
    bool Ativo() const { return m_fd >= 0; }

    // Lets the line go quiet (see the top of this file), sends the weight
    // request and waits up to `timeoutMs` for a complete answer. The weight in kg, or 0 when the answer was a status, garbage
    // or did not come (UltimoErro() says which). Throws EBalancaError only
    // when the scale is not active.
    double LePeso(int timeoutMs = 3000);

    // Result of the last LePeso: the weight (0 after a failure), the reason
    // of a failure (empty after a good reading; also the reason of a failed
    // Ativar) and the bytes received.
    double UltimoPesoLido() const { return m_ultimoPeso; }
    QString UltimoErro() const { return m_ultimoErro; }
    QByteArray UltimaResposta() const { return m_ultimaResposta; }

    // The device path the open port came from (empty when inactive).
    QString Dispositivo() const { return m_dispositivo; }

private:
    void abrePorta();
    void falha(const QString& motivo);
    bool esperaSilencio(int timeoutMs);

    int m_fd = -1;
    QString m_dispositivo;
    int m_modeloAtivo = balNenhum;
    double m_ultimoPeso = 0.0;
    QString m_ultimoErro;
    QByteArray m_ultimaResposta;
    // A request the scale has not answered yet, and since when. Kept across
    // Desativar / Ativar: the checkout closes the port between weighings.
    bool m_pedidoSemResposta = false;
    std::chrono::steady_clock::time_point m_semRespostaDesde;
};

// The sale screen's scale reading. Refusals, raised for the sale screen's
// key to show: no model configured -> warning "Não há balança configurada
// no sistema. Verifique1"; the scale does not open -> error "Erro ao
// inicializar a balança. Verifique a configuração!!!"; a weight that is 0
// or less once cut to 3 decimals (below 1 g is no weighing) -> error "Erro
// ao capturar peso da balança. Verifique!". Otherwise `mostraStatus` gets
// "O peso capturado da balança é: " + the weight cut to 3 decimals
// ("1,234") and the weight read is returned (to the nearest ten-thousandth of a kg). The scale is closed after the
// reading in every case. The restricted-level check of the sale screen
// comes before this call.
Quantidade LePesoBalanca(TFuncoesPAF& paf, const std::function<void(const QString&)>& mostraStatus);

} // namespace pdv
