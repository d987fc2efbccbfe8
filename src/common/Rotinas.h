#pragma once
// Common routines that touch the database. Each runs on the default
// connection and binds every value as a parameter.

#include "common/Money.h"
#include "common/db/DataSet.h"

#include <QDate>
#include <QString>
#include <memory>

namespace pdv {

// Starts a read-committed transaction on the default connection.
std::unique_ptr<db::Transaction> IniciaTransacao();

// Posts a pending edit, applies the change log and commits, in one
// transaction. A failure is shown to the operator with the driver's message
// and the change stays pending in the data set; returns whether it saved.
// A rule that refused the post (db::Abort) has already spoken: nothing more
// is shown.
bool GravaDados(db::DataSet& dataSet);

// "SELECT GEN_ID(<prefixo>_ID,1) FROM RDB$DATABASE".
int ProximoID(const QString& prefixo);

bool PedidoNumExiste(const QString& numero);
int UltimoPedidoCaixa(const QString& caixa);
int UltimoCOO(const QString& caixa);
// True when the month of `data` is closed for stock in the current company.
bool MesFechado(const QDate& data);
double EstoqueEmpresa(int produto);
void GravaEstoqueEmpresa(int produto, double quantidade);
bool EstoqueSuficiente(int produto, double quantidade);
int TipoProduto(int produto);
QString DescricaoProduto(int produto);
// qual 0: purchase price, 1: sale price.
void AtualizaPrecoProduto(int produto, int qual, double valor);
double CustoProdutoComposto(int id);
int ContaPagamentosVinculados(int pedido);

// The day's till movements summed per direction (set by TotaisCaixaDia).
struct TotaisCaixa {
    Money credito;
    Money debito;
};
extern TotaisCaixa gTotaisCaixaDia;
void TotaisCaixaDia(const QDate& data);

int ContaRegistros(db::DataSet& dataSet);
int QuantidadeBicos();
int QuantidadeBicos(db::Connection& conn);

} // namespace pdv
