#pragma once
// Common routines that touch the database. Each runs on the default
// connection and binds every value as a parameter.

#include "common/Money.h"
#include "common/Quantidade.h"
#include "common/db/DataSet.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <memory>

namespace pdv {

// Starts a read-committed transaction on the default connection.
std::unique_ptr<db::Transaction> IniciaTransacao();

// Posts a pending edit, applies the change log and commits, in one
// transaction. A rule that refuses the post raises its db::Abort, a
// failure of the database its db::Error; either way the change stays
// pending in the data set.
void GravaDadosOuFalha(db::DataSet& dataSet);
// The same, but a save that fails also drops the change from the data set
// (the edit cancelled, the change log emptied) before the failure goes on:
// for steps whose change must not linger for a later save to write.
void GravaDadosOuDesfaz(db::DataSet& dataSet);
// The same for callers that only need to know whether it saved: the
// refusal is shown in its box (nothing for a rule that has already told the
// operator), a database failure with the driver's message; returns whether
// it saved.
bool GravaDados(db::DataSet& dataSet);

// "SELECT GEN_ID(<prefixo>_ID,1) FROM RDB$DATABASE".
int ProximoID(const QString& prefixo);

bool PedidoNumExiste(const QString& numero);
int UltimoPedidoCaixa(const QString& caixa);
int UltimoCOO(const QString& caixa);
// True when the month of `data` is closed for stock in the current company
// (a fechamento_est row of that month and year exists).
bool MesFechado(const QDate& data);

// ---- products and stock (the current company is IDEmpresaAtual)

// estoque.quantidade of the product in the current company (0 without a row).
Quantidade EstoqueEmpresa(int produto);
// Overwrites it; a product without a stock row in the company is left alone
// (GeraEstoqueEmpresa creates the row).
void GravaEstoqueEmpresa(int produto, Quantidade quantidade);
// produtos.estoque of the product is at least `quantidade` (compared in
// four-decimal fixed point; a missing or null stock counts as 0).
bool EstoqueSuficiente(int produto, Quantidade quantidade);
int TipoProduto(int produto);
QString DescricaoProduto(int produto);
// qual 0 sets the purchase price, 1 the sale price; any other value does
// nothing. The product's digest and SINCRONIZADO ("N") are refreshed in the
// same transaction, so the row still passes the legal files' check.
void AtualizaPrecoProduto(int produto, int qual, Money valor);
// Recomputes the product's row digest in `tx`, after a direct update of its
// columns, so the row still passes the legal files' check.
void AtualizaMD5Produto(db::Transaction& tx, int produto);
// The same with statements kept prepared across a walk of many products.
void AtualizaMD5Produto(db::InstrucoesPreparadas& instrucoes, int produto);
// Sum over the composition rows of quantity x the component's purchase
// price, each product in four-decimal fixed point.
Money CustoProdutoComposto(int id);
// Creates the stock row of the product (produto > 0) or of every product
// (produto <= 0) in `empresa` where it has none, with `quantidade`, or with
// the product-wide stock (three decimals) when `quantidade` is 0 or less.
// Rows that exist are left alone. Returns how many were created.
int GeraEstoqueEmpresa(int produto, int empresa, Quantidade quantidade);
// Gives the product a rate row for the state `uf` unless it already has one;
// true when the row was created.
bool InsereAliquotaProduto(int produto, const QString& uf, const QString& cst, const QString& cfop,
                           Percentual aliquota, Percentual reducaoBase, const QString& csosn);
// Records a purchase of the product from the supplier (contato.ID): the
// supplier row of the product gets the price and date of the last purchase;
// it is created, with the supplier's name, when the product has none for
// that supplier.
void AtualizaCompraFornecedor(int produto, int fornecedor, Money valorCompra, const QDateTime& data);
// The number a new size gets: one above the highest, 1 for the first.
int ProximoNumeroTamanho();
int ContaPagamentosVinculados(int pedido);

// The day's till movements summed per direction (set by TotaisCaixaDia).
struct TotaisCaixa {
    Money credito;
    Money debito;
};
extern TotaisCaixa gTotaisCaixaDia;
void TotaisCaixaDia(const QDate& data);
// The same for one till's movements of the date, read in `tx` (so that a
// movement not yet committed there counts).
void TotaisCaixaDia(const QDate& data, int idCaixa, db::Transaction& tx);

int ContaRegistros(db::DataSet& dataSet);
int QuantidadeBicos();
int QuantidadeBicos(db::Connection& conn);

} // namespace pdv
