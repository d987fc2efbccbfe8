#pragma once
// The CF-e-SAT receipt on a system printer (TSATExtratoFortes). Painting
// pages needs the GUI library, which this floor does not link: the window
// layer registers the painter at start-up (ui/ExtratoPagina). Without it (a
// program without windows, such as pdvctl) the page receipt raises
// TErroImpressora with kMsgSemImpressaoPagina and prints nothing.

#include "fiscal/ExtratoSat.h"

#include <functional>

namespace pdv {

class TSATExtratoFortes;

inline const QString kMsgSemImpressaoPagina = QStringLiteral(
    "Extrato do CF-e-SAT: a impressão em impressora do sistema só está disponível no programa do caixa. "
    "Configure a impressora ESC/POS (SAT_IMPRESSORA = 1) para imprimir daqui.");

// Paints the document on the receipt's printer (paper width, margins,
// preview); raises TErroImpressora when it cannot.
using ImpressaoPaginaExtrato = std::function<void(const TDocumentoExtrato& doc, const TSATExtratoFortes& extrato)>;

// Registers the painter; an empty function removes it. Returns the previous one.
ImpressaoPaginaExtrato setImpressaoPaginaExtrato(ImpressaoPaginaExtrato impressao);

// The paper width in millimetres. LarguraBobina is kept as the report
// engine of the Windows terminals kept it, in pixels at 96 per inch (302 is
// an 80 mm roll); a value up to 120 is taken as millimetres already. 0 or
// less is an 80 mm roll.
double LarguraPapelMm(const TSATExtratoFortes& extrato);

// The layout options of the page receipt: 48 characters on the printable
// width of an 80 mm roll (72 mm), proportionally fewer or more on other
// widths (32 to 64).
TOpcoesExtrato OpcoesExtratoPagina(const TSATExtratoFortes& extrato, bool resumido);

} // namespace pdv
