#pragma once
// The CF-e-SAT receipt on a system printer: the laid-out receipt
// (fiscal/ExtratoSat.h) painted on one page as wide as the paper
// (TSATExtratoFortes::LarguraBobina, margins in millimetres) and as long as
// the receipt. Where it goes follows the printer name (common/Impressora.h):
// a CUPS queue prints it through Qt's print support, a folder receives it as
// a PDF file "AAAAMMDD-HHMMSS-NNNN.pdf" (written under a temporary name and
// renamed when complete); a device (/dev/...) takes no pages and is refused.
// With MostrarPreview the page is shown first and printed from the preview.

#include "fiscal/ExtratoSat.h"

#include <QSizeF>
#include <QString>

class QPainter;

namespace pdv {
class TSATExtratoFortes;
}

namespace pdv::ui {

// The page, in millimetres, the document needs.
QSizeF TamanhoPaginaExtratoMm(const TDocumentoExtrato& doc, const TSATExtratoFortes& extrato);

// Paints the receipt with the painter's origin at the printable area's
// top-left corner, `dpi` device units per inch (any device: a page, an
// image for a preview).
void PintaExtrato(QPainter& p, double dpi, const TDocumentoExtrato& doc, const TSATExtratoFortes& extrato);

// Writes the receipt as a PDF file.
void GravaExtratoPdf(const QString& arquivo, const TDocumentoExtrato& doc, const TSATExtratoFortes& extrato);

// Prints the receipt where the receipt's printer leads (see above); raises
// TErroImpressora when it cannot.
void ImprimeExtratoPagina(const TDocumentoExtrato& doc, const TSATExtratoFortes& extrato);

// Makes ImprimeExtratoPagina the page printer of the receipts
// (fiscal/ExtratoPagina.h); the program calls it at start-up.
void RegistraImpressaoPaginaExtrato();

} // namespace pdv::ui
