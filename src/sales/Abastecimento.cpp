/*
 * Marks a fuel dispensing's sale status and keeps its row digest matching the stored values, and
 * releases every dispensing of a cancelled sale back to pending. AlteraStatusAbastecimento reads
 * the whole row, puts the new values into a copy, computes the digest over all columns, then
 * updates only the changed columns plus the digest in the caller's transaction.
 * RetornaStatusAbastecCupom collects the sale's dispensing IDs and runs that change on each in one
 * transaction before committing.
 */
#include "sales/Abastecimento.h"

#include "common/db/MD5Registro.h"

namespace pdv {

TAbastecimento gAbastecimento;

void LimpaAbastecimento(TAbastecimento& abastecimento) { abastecimento = TAbastecimento{}; }

bool AlteraStatusAbastecimento(db::Transaction& tx, int id, int status, int coo, const QString& notaFiscal,
                               const QDateTime& dataEmissao, const QDateTime& horaEmissao)
{
    db::Statement leitura(tx, QStringLiteral("select * from abastecimentos where abastecimentos.id = :pID"));
    leitura.bind(QStringLiteral("pID"), id);
    leitura.execute();
    if (!leitura.fetch()) {
        return false;
    }
    const db::Row atual = leitura.row();
    // The copy holds the row exactly as it will be after the update, so the digest taken from it
    // matches what is stored.
    std::vector<QVariant> valores = atual.values();
    auto poe = [&atual, &valores](const char* coluna, const QVariant& valor) {
        valores[size_t(atual.indexOf(QLatin1String(coluna)))] = valor;
    };
    poe("NOTAFISCAL_NUM", notaFiscal);
    poe("COO_CUPOM", coo);
    poe("STATUS_ABASTEC", status);
    poe("NUMSERIEECF", QString());
    // With an invalid date the emission columns keep their stored values, both in the digest and
    // in the update.
    const bool comEmissao = dataEmissao.isValid();
    if (comEmissao) {
        poe("DATA_EMISSAO", dataEmissao);
        poe("HORA_EMISSAO", horaEmissao);
    }
    const QString digesto = CalculaMD5Registro(atual.columns(), valores);

    QString sql = QStringLiteral("update abastecimentos set notafiscal_num = :pNota, coo_cupom = :pCOO, "
                                 "status_abastec = :pStatus, numserieecf = :pSerie, md5registro = :pMD5");
    if (comEmissao) {
        sql += QStringLiteral(", data_emissao = :pData, hora_emissao = :pHora");
    }
    sql += QStringLiteral(" where abastecimentos.id = :pID");
    db::Statement grava(tx, sql);
    grava.bind(QStringLiteral("pNota"), notaFiscal)
        .bind(QStringLiteral("pCOO"), coo)
        .bind(QStringLiteral("pStatus"), status)
        .bind(QStringLiteral("pSerie"), QString())
        .bind(QStringLiteral("pMD5"), digesto)
        .bind(QStringLiteral("pID"), id);
    if (comEmissao) {
        grava.bind(QStringLiteral("pData"), dataEmissao).bind(QStringLiteral("pHora"), horaEmissao);
    }
    grava.execute();
    return true;
}

int RetornaStatusAbastecCupom(int idPedido)
{
    db::Transaction tx(db::conexaoPadrao());
    // The inner join with bicos_abastec drops any sale item whose nozzle has no row there, so its
    // dispensing is not released.
    db::Statement itens(tx, QStringLiteral("select i.coo, i.id_abastecimento,b.bico_concentrador "
                                           "from pedido_itens i, bicos_abastec b "
                                           "where b.id = i.id_bico "
                                           "and i.idpedido = :pid"));
    itens.bind(QStringLiteral("pid"), idPedido);
    itens.execute();
    QList<int> abastecimentos;
    while (itens.fetch()) {
        abastecimentos << itens.row().value(QStringLiteral("ID_ABASTECIMENTO")).toInt();
    }
    // Only dispensings that still exist are counted; a missing ID is skipped without error.
    int liberados = 0;
    for (const int id : abastecimentos) {
        if (AlteraStatusAbastecimento(tx, id, kAbastecimentoPendente, 0, QString(), QDateTime(), QDateTime())) {
            ++liberados;
        }
    }
    tx.commit();
    return liberados;
}

} // namespace pdv
