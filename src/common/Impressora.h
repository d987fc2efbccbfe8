#pragma once
// Raw printing: plain 8-bit jobs handed to a receipt printer exactly as they
// are built (the printer-reset and form-feed bytes included), with no driver
// or report engine in between. The management slips, the order receipt, the
// TEF receipt and the ESC/POS receipt printer all print this way.
//
// Printer names
// A printer is named by one text, as the settings hold it ("cupom.ini",
// the company's receipt settings). The name decides the kind of destination:
//
//   ""  or blanks only   the terminal's default receipt printer (below).
//   "/dev/..."           a device written directly: a USB printer
//                        (/dev/usb/lp0), a parallel port (/dev/lp0) or a
//                        serial port (/dev/ttyS0, /dev/ttyUSB0). A serial
//                        port keeps the speed and framing it was given
//                        (stty or a udev rule); only the output translation
//                        of the line driver is switched off, so CR LF goes
//                        out as CR LF. A path that is not a character
//                        device (a disk, a file) is refused unwritten. A
//                        device that takes no byte for 5 s fails the job;
//                        on a serial port the job counts as delivered only
//                        once the line has sent it all.
//   a folder             a name that contains "/" or "\", or the name of an
//                        existing folder of the terminal folder. Relative
//                        folders are taken inside the terminal folder
//                        ("impressos\" is DIR/impressos/); the folder is
//                        created when missing. Every job becomes one new file
//                        "AAAAMMDD-HHMMSS-NNNN.prn" (the moment the job ends
//                        and a counter that makes the name unique). The file
//                        is written under a hidden temporary name and renamed
//                        when the job is complete, so whoever watches the
//                        folder never sees half a job.
//   anything else        a CUPS queue ("lpstat -p" lists them). The job goes
//                        out as a raw job (application/vnd.cups-raw), as a
//                        Windows RAW job does; the queue must lead to the
//                        printer without a filter that reformats text.
//                        Every exchange with the CUPS server is bounded:
//                        the connection, and each request and its answer,
//                        are given up after esperaCupsMs() (3 s) without an
//                        answer; a server that does not answer is a printer
//                        that cannot be opened (and no CUPS default
//                        destination).
//
// The terminal's default receipt printer (where the slips go) is named by
// cupom.ini [IMPRESSORA] PADRAO in the terminal folder; when that is empty,
// CUPS's default destination (LPDEST, PRINTER, lpoptions, else the
// server's, looked up once per run); when there is none, the folder
// "impressos" of the terminal folder. cupom.ini [IMPRESSORA] NOME names the
// order-receipt printer, read by the sales store.
//
// A printer that cannot be opened, or a job that cannot be started, written
// or delivered, produces no output: one line goes to the program's warning
// output (qWarning), and the reason, in the operator's words ("Impressora
// "/dev/usb/lp0": o dispositivo não existe"), is kept for the caller:
// abreImpressoraRaw's `motivo`, IImpressoraRaw::motivoFalha,
// TPrinterStream::erro, TCharPrinter::erro. Callers that must tell the
// operator (the slips, the order receipt) read it there.

#include "common/Recusa.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace pdv {

// A slip that did not print; texto() is the reason, for the operator
// (shown as a warning).
class ErroImpressao : public Recusa {
public:
    explicit ErroImpressao(const QString& motivo) : Recusa(motivo, TipoMensagem::Aviso) {}
};

// The text of a slip as the printer receives it: Windows-1252, one byte per
// character (characters the code page lacks become "?").
QByteArray textoImpressora(const QString& texto);

enum class TipoDestinoImpressao { Pasta, Dispositivo, FilaCups };

struct DestinoImpressao {
    TipoDestinoImpressao tipo = TipoDestinoImpressao::FilaCups;
    QString endereco; // folder or device path ("/" separators), or queue name
};

// Where a printer name leads (see the header comment). An empty name is
// resolved to the terminal's default printer first.
DestinoImpressao resolveDestinoImpressao(const QString& nome);

// The name of the terminal's default receipt printer: cupom.ini [IMPRESSORA]
// PADRAO, else CUPS's default destination, else "impressos/". cupom.ini is
// read afresh at each call, so a change counts from the next job on; CUPS's
// default is asked once per run (per server): a server that does not answer
// costs its wait once, not at every slip.
QString impressoraPadraoTerminal();

// How long the program waits for the CUPS server: to connect, and for the
// answer to each request. 3000 ms unless changed; tests shorten it.
// setEsperaCupsMs returns the previous value.
int esperaCupsMs();
int setEsperaCupsMs(int ms);
// How long a device printer may take no byte of a job before the job is
// given up: 5000 ms unless changed; tests shorten it. setEsperaDispositivoMs
// returns the previous value.
int esperaDispositivoMs();
int setEsperaDispositivoMs(int ms);
// Forgets CUPS's default destination found so far: the next default
// printer asks again.
void esqueceImpressoraPadraoCups();

// One opened printer. A job is started, written and ended; dropping the
// object in the middle of a job abandons that job (nothing is delivered).
class IImpressoraRaw {
public:
    virtual ~IImpressoraRaw() = default;
    // Starts a raw job with the given title (may be empty); false when the
    // job cannot be started.
    virtual bool iniciaDocumento(const QString& titulo) = 0;
    // Passes bytes to the job; the number accepted (0 without a job or after
    // a failure).
    virtual qint64 escreve(const char* dados, qint64 tamanho) = 0;
    // Ends the job and delivers it; false when it could not be delivered.
    virtual bool terminaDocumento() = 0;
    // Why the last step that failed did, for the operator; empty when none
    // failed or the printer cannot tell.
    virtual QString motivoFalha() const { return {}; }
};

// Opens the named printer (an empty name: the terminal's default). Null when
// it cannot be opened: a missing device or queue, a folder that cannot be
// created or written; `motivo`, when given, then receives the reason.
std::unique_ptr<IImpressoraRaw> abreImpressoraRaw(const QString& nome, QString* motivo = nullptr);

// Replaces how printers are opened (tests capture the jobs this way); an
// empty function brings back the real destinations. Returns the previous one.
using FabricaImpressoraRaw = std::function<std::unique_ptr<IImpressoraRaw>(const QString& nome)>;
FabricaImpressoraRaw setFabricaImpressoraRaw(FabricaImpressoraRaw fabrica);

// A write-only stream on one print job. Creating it opens the printer and
// starts the job at once; when either fails the stream stays closed and
// writes do nothing. Destroying it ends the job.
class TPrinterStream {
public:
    TPrinterStream(const QString& impressora, const QString& titulo);
    ~TPrinterStream();
    TPrinterStream(const TPrinterStream&) = delete;
    TPrinterStream& operator=(const TPrinterStream&) = delete;

    // The bytes passed to the job: Count, or 0 when the stream is closed or
    // the printer refused them.
    qint64 Write(const char* Buffer, qint64 Count);
    bool aberto() const { return fHandle != nullptr; }
    // Ends the job now (the stream is closed afterwards); true when it was
    // delivered whole.
    bool Termina();
    // The first failure of the job (opening, starting, writing, delivering),
    // for the operator; empty while none happened.
    QString erro() const { return fErro; }

private:
    QString motivoDe(const IImpressoraRaw& impressora) const;

    QString fPrinter;
    QString fTitle;
    QString fErro;
    std::unique_ptr<IImpressoraRaw> fHandle;
};

// Raw text printing in three steps: OpenDoc, SendData as often as needed,
// CloseDoc. Texts go out one byte per character (textoImpressora) with
// nothing added.
class TCharPrinter {
public:
    // Prints on the terminal's default receipt printer.
    TCharPrinter() = default;
    // Prints on the named printer.
    explicit TCharPrinter(const QString& impressora) : fImpressora(impressora) {}
    ~TCharPrinter();
    TCharPrinter(const TCharPrinter&) = delete;
    TCharPrinter& operator=(const TCharPrinter&) = delete;

    // Starts the job with the given title, unless one is already open.
    void OpenDoc(const QString& aTitle);
    // Writes the text to the open job (nothing without one). A text longer
    // than kMaxCaracteresEscrita goes out in several writes of at most that
    // many characters, so nothing is lost.
    void SendData(const QString& aData);
    // Ends the job; the next OpenDoc starts a new one.
    void CloseDoc();
    // The first failure of the current job, or of the last one after
    // CloseDoc (TPrinterStream::erro); empty when it printed.
    QString erro() const;

    static constexpr int kMaxCaracteresEscrita = 512;

private:
    QString fImpressora;
    QString fErro;
    std::unique_ptr<TPrinterStream> fStream;
};

} // namespace pdv
