#pragma once
// The SAT step of the sale closing: the sale's document to the unit, and on
// acceptance the key, the tax-authority code and the session recorded on
// the sale, the unit's answer kept in nfe_xml, then the receipt.

#include "fiscal/SatResposta.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace pdv {

class TDmTramix;
class TDmAcBr;
struct TRespostaSat;
class TACBrSAT;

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

// Keeps on sale pIDPedido the session number its document is sent under
// (0: none pending, stored as null). Database errors are raised.
void GravaSessaoSat(int pIDPedido, int sessao);

// The unit's code for a session it has no record of.
inline constexpr int kSessaoSatInexistente = 11003;
// The unit could not tell what became of the sale sent before (%1 the
// session, %2 its message).
inline constexpr const char* kMsgSessaoSatIndefinida =
    "Não foi possível saber do SAT o resultado da venda enviada antes (sessão %1): %2\r\nTente novamente.";

// A sale sent before under the session kept with it but with no key
// recorded: the unit is asked for that session. Its acceptance (06000) is
// returned to be recorded as if it had just come; a refusal, or a session
// the unit never saw, clears the kept session (nothing: send it again). Any
// other answer, or none, is raised as a Recusa (kMsgSessaoSatIndefinida)
// by EmiteSAT: the sale must not be sent twice.
std::optional<TRespostaSat> RecuperaVendaSat(TACBrSAT& sat, int pIDPedido);

// A failure of the component that is not one of its refusals (%1 its text).
inline constexpr const char* kMsgFalhaSat = "Falha ao chamar o SAT: %1";

// Issues sale pID on acbr.ACBrSAT1. True when the unit accepted it (06000)
// and the acceptance was recorded as far as the database let it. The
// session number is kept with the sale before the unit is called, and a
// sale with a session but no key is first looked up there
// (RecuperaVendaSat) instead of being sent again. False when the document
// could not be built (already shown). A refusal of the unit is raised as a
// Recusa with kMsgRetornoSat, and a failure of the component while sending
// (no answer within the bound, an empty or unreadable answer) as a Recusa
// that says which; the sale then keeps no key.
bool EmiteSAT(TDmTramix& dm, TDmAcBr& acbr, int pID, const ImprimeExtratoSat& imprime = {});

} // namespace pdv
