#pragma once
// The SAT step of the sale closing: the sale's document to the unit, and on
// acceptance the key, the tax-authority code and the session recorded on
// the sale, the unit's answer kept in nfe_xml, then the receipt.

#include <QByteArray>
#include <QString>

#include <functional>

namespace pdv {

class TDmTramix;
class TDmAcBr;
struct TRespostaSat;

// Records the accepted document on sale pIDPedido. A database error is shown
// and answered false (nothing is retried).
bool Grava_DadosSAT(int pIDPedido, const QString& pChaveSat, int pCodigoSefaz, int pNumeroSessao);

// Keeps the unit's answer of document `chave` with the logged operator's
// name (dm.PAFECF->gNomeOperador), inserting or replacing it. Database
// errors are raised (db::Error).
void GravaArquivoXML(TDmTramix& dm, const QString& chave, const QString& arquivo);

// The receipt of an accepted sale (full or summary as SAT_EXT_RESUMIDO says).
// The receipt layouts are not part of this step: the caller hands the
// printing in. A failure it raises is shown; the sale stays accepted.
using ImprimeExtratoSat = std::function<void(const TRespostaSat& resposta, bool resumido)>;

// The unit's refusal (%1 its message, %2 the tax authority's).
inline constexpr const char* kMsgRetornoSat = "Messagem do retorno: %1\r\nMensagem da seFaz: %2";

// Issues sale pID on acbr.ACBrSAT1. True when the unit accepted it (06000)
// and the acceptance was recorded as far as the database let it. False when
// the document could not be built (already shown) or the component failed
// while sending (nothing shown: the closing tells). A refusal of the unit is
// raised as a Recusa with kMsgRetornoSat; the sale then keeps no key.
bool EmiteSAT(TDmTramix& dm, TDmAcBr& acbr, int pID, const ImprimeExtratoSat& imprime = {});

} // namespace pdv
