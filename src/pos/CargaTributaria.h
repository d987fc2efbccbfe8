#pragma once
// The approximate tax burden the receipt shows (the IBPT figures): each sale
// line adds its share to the header when it is registered and takes it back
// when it is cancelled. The shares come from the NCM row of the line's
// product (federal, state and municipal rates); a product without a row
// adds nothing.
//
// The header keeps running sums, exactly as the shares were added: not
// truncated (each share is kept to four decimals, rounded).

#include "common/Money.h"
#include "common/Quantidade.h"

namespace pdv {

class TDmTramix;
class TDmProdutos;

namespace pos {

struct CargaTributaria {
    Money federal;
    Money estadual;
    Money municipal;
};

// The line's burden: T := valor x quantidade - desconto + acrescimo, cut to
// `decimais`; each share T x rate / 100.
CargaTributaria CargaDaLinha(Money valor, Quantidade quantidade, Money desconto, Money acrescimo, int decimais,
                             Percentual nacional, Percentual estadual, Percentual municipal);

// Adds (sinal +1) or takes back (sinal -1) the burden of the line current in
// dm.CdsPedidoItens to the header loaded in dm.CdsPedidos
// (VALOR_CARGA_TRIB and VAL_CARGA_FED take the federal share, VAL_CARGA_EST
// the state's, VAL_CARGA_MUN the municipal one) and saves the header
// through its save rule. The product is the one current in
// produtos.CdsProdutos; its NCM row is looked up by CODIGO_NCM and
// EXCECAO_NCM. A failed save is raised (the header keeps what the database
// has).
//
// The sums are added to the header as loaded: the caller loads it afresh
// under the terminal's lock (VendaTerminal's registration and cancellation
// do), so no other caller's share is overwritten.
void AplicaCargaTributaria(TDmTramix& dm, TDmProdutos& produtos, int sinal);

} // namespace pos
} // namespace pdv
