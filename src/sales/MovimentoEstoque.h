#pragma once
// The steps behind a closed sale's stock movement and receivables
// (TDmTramix::Movimenta_Estoque and Gerar_Contas), exposed for the callers
// that move stock inside a transaction of their own and for the tests.

#include "common/Money.h"
#include "common/Quantidade.h"
#include "common/db/Firebird.h"

#include <QDate>
#include <QString>

namespace pdv {

// Moves the stock of one product of the current company by `variacao`
// (negative for an exit) inside `tx`:
// - the per-company quantity is changed in the UPDATE itself, so two
//   terminals moving the same product serialise on the row and neither
//   movement is lost; the stock row's digest is refreshed with it; a
//   product without a stock row in the company starts from 0 and gets no
//   row;
// - produtos.ESTOQUE := the per-company quantity after the move, with
//   DATA_ESTOQUE and HORA_ESTOQUE of the clock, SINCRONIZADO "N" and the
//   row's digest refreshed, so the product still passes the legal files'
//   check;
// - a movimento_est row of `variacao` for `produto`.
// Returns the new quantity. Database failures propagate.
Quantidade MovimentaEstoqueProduto(db::Transaction& tx, int produto, Quantidade variacao);
// The same with statements kept prepared across the products of a walk.
Quantidade MovimentaEstoqueProduto(db::InstrucoesPreparadas& instrucoes, int produto, Quantidade variacao);

// a x b cut toward zero to four decimals (a composition quantity times the
// quantity sold).
Quantidade MultiplicaQuantidades(Quantidade a, Quantidade b);

// One instalment of `total` in `parcelas` parts: the exact quotient cut
// toward zero to the four decimals of the fixed point (100,00 / 3 =
// 33,3333). Not cut to the terminal's decimals. Throws
// std::invalid_argument for fewer than one instalment.
Money ValorParcela(Money total, int parcelas);

// Due date of instalment `parcela` (from 1): `base` plus the days of that
// part of the schedule ("30/60/90"); a parcela beyond the schedule takes its
// last part. Throws std::invalid_argument when that part is not a whole
// number (an empty schedule included): a receivable must not fall due on a
// guessed date.
QDate VencimentoParcela(const QDate& base, const QString& prazo, int parcela);

} // namespace pdv
