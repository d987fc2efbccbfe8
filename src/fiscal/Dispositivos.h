#pragma once
// The terminal's device operations: the fiscal-printer presence check and
// management report, and the checkout scale. They reach the devices through
// the current device module (TDmAcBr::atual(); std::logic_error while there
// is none) and take from the terminal's settings only what a device needs.

#include "common/FuncoesPAF.h"

#include <QString>

namespace pdv {

// ---- fiscal printer
// Re-activates the fiscal printer; false when it does not answer.
bool VerificaImpressoraLigada();
void FechaPortaSerial();
// Management report on the fiscal printer. A report that cannot be opened
// is refused (RecusaDispositivo "Erro ao comunicar com a impressora!!!",
// an error); a line or the closing that fails shows that text each time.
void Abre_RelatorioGerencial(int Indice);
void ImprimeRelatorioGerencial(const QString& pTexto);
void FechaRelatorioGerencial(int pTipoDoc);

// ---- checkout scale: open with the terminal's scale settings (gModeloBal,
// gPortaBal and the line settings), read one weight (kg, waiting up to
// the scale's EsperaPesoMs, 2000 ms unless a test shortened it; 0 when
// nothing valid came), close.
bool AtivarBalancaCaixa(const TFuncoesPAF& paf);
double CapturarPesoBalanca();
void FinalizaLeitura();

} // namespace pdv
