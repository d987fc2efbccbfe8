#pragma once
// The symbols of the receipt drawn by this program rather than by the
// printer: the Code 128 (code set C) of the access key, for the page
// printer, and the QR code matrix (libqrencode), for the page printer and
// for ESC/POS printers without a native QR code command (GS v 0 raster).

#include <QByteArray>
#include <QList>
#include <QString>

namespace pdv {

// The widths, in modules, of the bars and spaces of a Code 128 in code set
// C (start C, a symbol per pair of digits, the check symbol, stop), bar
// first. An odd count or a non-digit raises std::invalid_argument.
QList<int> LargurasCode128C(const QString& digitos);

struct TMatrizQR {
    int tamanho = 0;   // modules per side
    QByteArray modulos; // tamanho * tamanho, row by row: 1 dark, 0 light
    bool escuro(int x, int y) const { return modulos.at(y * tamanho + x) != 0; }
};

// The QR code of the data in byte mode, error level 0 L, 1 M, 2 Q, 3 H, the
// smallest version that holds it. std::runtime_error when it cannot be
// encoded (too long).
TMatrizQR MatrizQRCode(const QByteArray& dados, int nivelErro);

// GS v 0 of the matrix, each module `larguraModulo` dots square, with a
// quiet zone of 4 modules.
QByteArray RasterQRCodeEscPos(const TMatrizQR& matriz, int larguraModulo);

} // namespace pdv
