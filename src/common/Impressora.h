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
//                        printer without a filter that reformats text. A
//                        CUPS server that does not accept the connection
//                        within 3 s counts as a printer that cannot be
//                        opened (and as no CUPS default destination).
//
// The terminal's default receipt printer (where the slips go) is named by
// cupom.ini [IMPRESSORA] PADRAO in the terminal folder; when that is empty,
// CUPS's default destination; when there is none, the folder "impressos" of
// the terminal folder. cupom.ini [IMPRESSORA] NOME names the order-receipt
// printer, read by the sales store.
//
// A printer that cannot be opened, or a job that cannot be started or
// written, produces no output: one line goes to the program's warning output
// (qWarning) and the caller carries on. Callers that must tell the operator
// (the order receipt) ask abreImpressoraRaw() first.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace pdv {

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
// PADRAO, else CUPS's default destination, else "impressos/". Read afresh
// at each call, so a change of cupom.ini counts from the next job on.
QString impressoraPadraoTerminal();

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
};

// Opens the named printer (an empty name: the terminal's default). Null when
// it cannot be opened: a missing device or queue, a folder that cannot be
// created or written.
std::unique_ptr<IImpressoraRaw> abreImpressoraRaw(const QString& nome);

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

private:
    QString fPrinter;
    QString fTitle;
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

    static constexpr int kMaxCaracteresEscrita = 512;

private:
    QString fImpressora;
    std::unique_ptr<TPrinterStream> fStream;
};

} // namespace pdv
