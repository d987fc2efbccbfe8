#pragma once
// The sale screen's receipt set-up: the company's receipt settings, read
// from the sales store, handed to the device module's SAT receipt. Run each
// time the sale screen is shown.

namespace pdv {

class TDmTramix;
class TDmAcBr;

// Applies the receipt settings of the company loaded in `dm`
// (CarregaDadosEmpresa) to the receipt of `acbr` (fiscal/ReciboSat.h,
// ConfiguraRecibo). The phone and site come from the open company row of
// CdsEmpresa, else from the empresa row of IDEmpresaAtual, else are empty.
void PrepararImpressao(TDmTramix& dm, TDmAcBr& acbr);

} // namespace pdv
