#pragma once
// The sale-data document a SAT unit is handed for a stored sale: built from
// the sale header, its live items and its payment rows, in the layout version
// of the SAT settings. Only what the program writes is sent; the unit fills
// the rest (key, totals, item values, taxes it computes).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pdv {

class TDmTramix;
class TDmAcBr;
struct TConfigSat;

// Raised text when the sale does not exist.
inline constexpr const char* kMsgVendaSatNaoEncontrada = "Venda %1 não encontrada.";
// Raised text when an item's tax situation has no ICMS group in the CF-e
// (%1: item number, %2: the item's CST).
inline constexpr const char* kMsgCstSemGrupoSat = "Item %1: situação tributária \"%2\" sem grupo de ICMS no CF-e.";

// The delivery address lacks its street, district, town or state: the
// document goes without it.
inline constexpr const char* kMsgEntregaIncompletaSat =
    "Endereço de entrega incompleto (logradouro, bairro, município e UF): o CF-e segue sem os dados de entrega.";
// The line of the additional text with the three shares of the approximate
// tax burden (%1 federal, %2 state, %3 municipal).
inline constexpr const char* kMsgCargaTributariaSat =
    "Tributos aprox. (Lei Fed. 12.741/2012): Federal R$ %1, Estadual R$ %2, Municipal R$ %3";

// The document of sale pID. `cfg` is the SAT component's configuration
// (AjustaACBrSAT fills it), `signAC` the software house's signature and
// `indentado` the SAT_FORMAT_XML setting (3 spaces). The terminal number and
// the operator's name come from dm.PAFECF. A missing sale, or an item the
// layout has no group for, is refused (Recusa) before anything is sent.
// What the operator should know but does not stop the sale (a delivery
// address left out) goes to `avisos`.
QByteArray MontaXmlCFe(TDmTramix& dm, const TConfigSat& cfg, const QByteArray& signAC, int pID, bool indentado,
                       QStringList* avisos = nullptr);

// The step of the closing: the document of sale pID for acbr.ACBrSAT1, into
// `xml`. False when it cannot be built; the reason has then been shown.
bool GerarSAT(TDmTramix& dm, TDmAcBr& acbr, int pID, QByteArray& xml);

} // namespace pdv
