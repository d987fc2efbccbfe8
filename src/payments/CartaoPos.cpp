/*
 * Handles card payments typed in from a stand-alone machine. BandeirasTef fills the brand choice,
 * ConfereCartaoPos checks the window's data, and EtapaCartaoPos asks for the data, checks it
 * again, looks up the brand's name and writes the current payment row.
 */
#include "payments/CartaoPos.h"

#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"

namespace pdv {

namespace {

// Column sizes of pedido_formapag.
constexpr int kTamanhoNomeRede = 20;
// Both values are column widths: longer texts are cut with left() so the save does not overflow
// the column.
constexpr int kTamanhoNsu = 10;

} // namespace

QList<QPair<int, QString>> BandeirasTef(db::Connection& conn)
{
    QList<QPair<int, QString>> r;
    for (const db::Row& l :
         conn.query(QStringLiteral("select b.codigo, b.descricao from bandeiras_tef b order by b.descricao"))) {
        // The description is trimmed, so names padded by the database show without trailing
        // spaces.
        r.append({l.value(QStringLiteral("CODIGO")).toInt(), l.value(QStringLiteral("DESCRICAO")).toString().trimmed()});
    }
    return r;
}

void ConfereCartaoPos(const DadosCartaoPos& dados)
{
    // A transaction made only of spaces counts as missing.
    if (dados.bandeira == 0 || dados.transacao.trimmed().isEmpty()) {
        throw Recusa(QString::fromUtf8(kMsgInformeBandeiraETransacao), TipoMensagem::Aviso);
    }
}

void EtapaCartaoPos(db::DataSet& pedidoFP, const PedeCartaoPos& pede)
{
    // With no callback, the step acts as if the window had been closed with Esc.
    const std::optional<DadosCartaoPos> dados = pede ? pede() : std::nullopt;
    if (!dados) {
        throw Recusa(QString::fromUtf8(kMsgAbortadoPeloUsuario), TipoMensagem::Aviso);
    }
    ConfereCartaoPos(*dados);
    const QVariant descricao = pedidoFP.connection().scalar(
        QStringLiteral("select b.descricao from bandeiras_tef b where b.codigo = :pCodigo"),
        {{QStringLiteral("pCodigo"), dados->bandeira}});
    // A code missing from bandeiras_tef gives an invalid value, and is refused before the row is
    // touched.
    if (!descricao.isValid()) {
        throw Recusa(QString::fromUtf8(kMsgInformeBandeiraETransacao), TipoMensagem::Aviso);
    }
    // Calls edit only when the data set is not already in edit mode, so pending changes to the row
    // are kept.
    if (!pedidoFP.editing()) {
        pedidoFP.edit();
    }
    pedidoFP.setField(QStringLiteral("TIPO_TEF"), dados->credito ? QStringLiteral("CREDITO") : QStringLiteral("DEBITO"));
    pedidoFP.setField(QStringLiteral("NOME_REDE"), descricao.toString().trimmed().left(kTamanhoNomeRede));
    pedidoFP.setField(QStringLiteral("NSU_DOC"), dados->transacao.trimmed().left(kTamanhoNsu));
    pedidoFP.setField(QStringLiteral("CONFIRMADO"), QStringLiteral("S"));
    pedidoFP.setField(QStringLiteral("TROCO"), 0.0);
    pedidoFP.setField(QStringLiteral("DESCONTO"), 0.0);
    // Saves and commits the row, or undoes the edit when saving fails.
    GravaDadosOuDesfaz(pedidoFP);
}

} // namespace pdv
