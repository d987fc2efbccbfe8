#pragma once
// The one fuel dispensing chosen for sale, carried from the dispensing
// screen to item registration, and the status change that marks a
// dispensing as sold.
//
// The dispensing screen clears gAbastecimento when it opens and fills it
// when the operator picks a dispensing; the sale screen completes the nozzle,
// pump and tank keys; registering the item (InsereItemCupom) reads it and
// clears it again. ID 0 means no dispensing is being billed.

#include "common/Money.h"
#include "common/Quantidade.h"
#include "common/db/Firebird.h"

#include <QDateTime>
#include <QString>

namespace pdv {

struct TAbastecimento {
    int ID = 0;              // abastecimentos.ID; 0 = none chosen
    QString Num_Bico;        // the nozzle's code on the concentrator
    QDateTime Data;
    QDateTime Hora;
    Quantidade Encerrante;   // nozzle totaliser after the dispensing (litres)
    Quantidade Litros;
    Money Preco_Unit;
    Money Valor_Total;
    int ID_Bico = 0;
    int ID_Bomba = 0;
    int ID_Tanque = 0;
    QString Automatico;
    QString NumeroDoc;       // invoice number
};

// The process-wide dispensing being billed.
extern TAbastecimento gAbastecimento;

// ID 0, texts empty, numbers 0.
void LimpaAbastecimento(TAbastecimento& abastecimento);

// Statuses of a dispensing.
inline constexpr int kAbastecimentoPendente = 1;
inline constexpr int kAbastecimentoAfericao = 2;
inline constexpr int kAbastecimentoNotaFiscal = 3;
inline constexpr int kAbastecimentoVendido = 4;

// Sets the dispensing's NOTAFISCAL_NUM, COO_CUPOM and STATUS_ABASTEC,
// empties NUMSERIEECF (no fiscal printer is active on this terminal) and,
// when `dataEmissao` is valid, DATA_EMISSAO and HORA_EMISSAO; then stores
// the row's digest. Runs inside `tx`, so a caller can make the change part
// of a larger save. A dispensing that does not exist is left alone (false).
bool AlteraStatusAbastecimento(db::Transaction& tx, int id, int status, int coo, const QString& notaFiscal,
                               const QDateTime& dataEmissao, const QDateTime& horaEmissao);

// The dispensings billed on sale `idPedido` become pending again (status 1,
// no COO, no invoice number): the sale was cancelled. One transaction;
// database errors are raised. Returns how many were released.
int RetornaStatusAbastecCupom(int idPedido);

} // namespace pdv
