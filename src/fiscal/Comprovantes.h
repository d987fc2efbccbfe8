#pragma once
// The management slips of the till and of store-credit sales: raw text on
// the terminal's default receipt printer (common/Impressora.h), one job per
// slip. They know nothing of the till or the sale: the caller hands over
// what is printed. A slip that does not print throws ErroImpressao with the
// reason; the caller decides what the operator hears.

#include "common/Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace pdv {

void EmiteGerencialSangriaNFCe(const QString& pCaixa, const QString& pOperador, Money pValor, const QDateTime& pData);
void EmiteGerencialSSuprimentoNFCe(const QString& pCaixa, const QString& pOperador, Money pValor,
                                   const QDateTime& pData);
void EmiteGerencialVendaPrazoNFCe(const QString& pCliente, Money pValor, const QDate& pData);

} // namespace pdv
