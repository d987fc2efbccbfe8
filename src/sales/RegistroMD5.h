#pragma once
// The record digest (MD5REGISTRO) in the sales store: the save steps that
// store it in the fiscal rows (sale headers, items, payments, non-fiscal
// document control, technical data, products, daily summaries, dispensings
// and the card-payment register) and the check the legal register files run.
// What the digest of a row is, column by column, is in common/db/MD5Registro.h.
//
// Every save of such a row stores in MD5REGISTRO a digest of the row's own
// values; the legal register files read the row back with a plain
// `select *`, recompute the digest and compare. Both sides walk the columns
// in the table's own order, so the data sets must be opened over the whole
// row ("select * from t" or "select t.*, <joined columns>"): a data set over
// a subset of the columns would store a digest the check never reproduces.

#include "common/db/DataSet.h"
#include "common/db/MD5Registro.h"

#include <functional>

namespace pdv {

class TDmTramix;

// True when the stored digest of the addressed row equals a freshly computed
// one (both trimmed; letter case matters). Kinds:
//   0 sale `id`                      1 item `id2` of sale `id`
//   2, 3 product `id`                4 the current row of CdsDadosTecnicos
//   5 registro60m `id`               6 registro60a `id2` of summary `id`
//   7 controledocecf `id`            8 payment `id2` of sale `id`
//   9 dispensing `id`                10 paf_registro_a2 `id`
// A row that is not found, a table that does not exist in this database and
// an unknown kind give false. Any other database error propagates: a lost
// connection must not mark the legal files as tampered.
bool VerificaMD5Registro(TDmTramix& dm, int tipo, int id, int id2);

// Recomputes and stores the digests of a sale header and of all its items
// without running their other save rules (xAtMD5 is true meanwhile and false
// again on return, also when an exception leaves). For rows changed by
// direct updates. Needs the rules of instalaRegrasMD5; a sale that does not
// exist is left alone. Stops at the first save that fails (the operator saw
// its message) and answers false; true when every digest was stored.
bool AjustarMD5Pedido(TDmTramix& dm, int idPedido);

// ---- the digest as the last step of a save

// Makes the digest the last step of the data set's before-post handler. The
// handler present at that moment is kept and runs first; so do rules added
// later through encadeiaAntesDoMD5. While `pularRegras` answers true only
// the digest is computed (the sale header and items skip their rules while
// xAtMD5 is set). Installing twice keeps one digest step.
void instalaMD5(db::DataSet& ds, std::function<bool()> pularRegras = {});

// Adds a save rule that runs after the rules already there and before the
// digest, whether the digest step was installed before or after this call.
// A rule refuses the save by throwing db::Abort; the digest is then not
// computed and the row stays in edit.
void encadeiaAntesDoMD5(db::DataSet& ds, std::function<void(db::DataSet&)> regra);

// The digest steps of the sales store: CdsPedidos and CdsPedidoItens (their
// rules skipped while xAtMD5), CdsPedidoFP (copies COO, CCF, GNF and
// NUMSERIEECF from the current sale header when CdsPedidos is open and not
// empty, then the digest), CdsControleDoc and CdsDadosTecnicos. Called by
// the module's creation after the other rules were installed.
void instalaRegrasMD5(TDmTramix& dm);

} // namespace pdv
