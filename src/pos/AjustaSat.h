#pragma once
// The sale screen's SAT set-up: the company's settings, read from the sales
// store, handed to the device module's SAT component (fiscal/ConfiguraSat).
// Run, with the receipt set-up, each time the sale screen is shown.

namespace pdv {

class TDmTramix;
class TDmAcBr;

// Reloads the company IDEmpresaAtual (and its settings row) and the
// technical-data record, then applies every SAT setting but the network's
// to acbr.ACBrSAT1 and creates the SAT folders of the terminal folder.
void AjustaACBrSAT(TDmTramix& dm, TDmAcBr& acbr);

// Fills the SAT component's network record from the loaded settings; sends
// nothing to the unit.
void ConfiguraRedeSAT(TDmTramix& dm, TDmAcBr& acbr);

} // namespace pdv
