#pragma once
// The order receipt of the order-list mode (see ComprovanteBalcao.cpp).

namespace pdv {

class TDmTramix;

// The order receipt of sale fID on the cupom.ini printer (dm.sNomeImpressora).
// A printer that cannot be opened is refused (a warning: "Impressora não
// encontrada. Defina em Configuraçòes de cupom") before anything is read or
// printed; a sale that does not exist prints nothing.
void ImprimirComprovanteBalcano(TDmTramix& dm, int fID);

} // namespace pdv
