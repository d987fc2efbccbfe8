#pragma once
// The laid-out CF-e-SAT receipt (fiscal/ExtratoSat.h) as the bytes of an
// ESC/POS printer: the driver's initialisation and code page, ESC a for
// alignment, ESC E for bold, ESC M 1 (font B) for condensed lines, GS k with
// code set C for the Code 128 of the key, GS ( k for the QR code (its GS v 0
// image when TPosPrinter::QRCodeImagem), then the feed and cut of
// TPosPrinter. ppTexto gets the text only, aligned with
// spaces, without any barcode or QR code.

#include "fiscal/ExtratoSat.h"
#include "fiscal/ReciboSat.h"

#include <QByteArray>

namespace pdv {

// The layout options of the ESC/POS receipt from its settings.
TOpcoesExtrato OpcoesExtratoEscPos(const TSATExtratoESCPOS& extrato, bool resumido);

QByteArray BytesExtratoEscPos(const TDocumentoExtrato& doc, const TPosPrinter& impressora);

// GS k (code set C) of a barcode of an even number of digits, with its
// height, module width and no human-readable line; empty for ppTexto.
QByteArray ComandoCode128(const TPosPrinter& impressora, const QString& digitos);

} // namespace pdv
