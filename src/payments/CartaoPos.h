#pragma once
// A card paid on a stand-alone card machine (a payment row of kind 2 whose
// VINCULAR is not "S"): nothing goes to the TEF manager; the operator types
// what the machine's slip says in the window "Informar Dados Cartão POS" —
// credit or debit, the brand (table bandeiras_tef) and the transaction
// number — and the row keeps it, confirmed.

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace pdv {

namespace db {
class Connection;
class DataSet;
} // namespace db

inline constexpr const char* kMsgInformeBandeiraETransacao =
    "É necessário informar a bandeira e o Número da transação!";
inline constexpr const char* kMsgAbortadoPeloUsuario = "Abortado pelo usuário. Tente novamente!";

struct DadosCartaoPos {
    bool credito = true;   // "Credito" or "Debito"
    int bandeira = 0;      // bandeiras_tef.CODIGO; 0: none chosen
    QString transacao;     // the machine's transaction number
};

// The brands to choose from: (CODIGO, DESCRICAO) in the order of the
// description.
QList<QPair<int, QString>> BandeirasTef(db::Connection& conn);

// The window's OK: a brand and a transaction number are required; without
// either the refusal carries kMsgInformeBandeiraETransacao (a warning, the
// window stays).
void ConfereCartaoPos(const DadosCartaoPos& dados);

// Asks the operator for the data (the window; nullopt when closed with Esc).
using PedeCartaoPos = std::function<std::optional<DadosCartaoPos>()>;

// The step for the current row of `pedidoFP`: asks for the data and writes
// TIPO_TEF ("CREDITO"/"DEBITO"), NOME_REDE (the brand's DESCRICAO, cut to
// the column), NSU_DOC (cut to the column), CONFIRMADO "S", TROCO 0 and
// DESCONTO 0, saved and committed. Closed with Esc: refused with
// kMsgAbortadoPeloUsuario and nothing written (the closing stops, the sale
// stays open). A brand no longer in the table is refused like a missing one.
void EtapaCartaoPos(db::DataSet& pedidoFP, const PedeCartaoPos& pede);

} // namespace pdv
