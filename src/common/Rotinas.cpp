#include "common/Rotinas.h"

#include "common/Globals.h"
#include "common/Operator.h"

namespace pdv {

namespace {
db::Connection& conn() { return db::conexaoPadrao(); }
QVariant one(const QString& sql, const QVariantMap& params) { return conn().scalar(sql, params); }
} // namespace

TotaisCaixa gTotaisCaixaDia;

std::unique_ptr<db::Transaction> IniciaTransacao() { return std::make_unique<db::Transaction>(conn()); }

bool GravaDados(db::DataSet& dataSet)
{
    try {
        auto tx = IniciaTransacao();
        if (dataSet.isOpen()) {
            if (dataSet.editing()) {
                dataSet.post();
            }
            if (dataSet.hasChanges()) {
                dataSet.applyUpdates(*tx);
            }
        }
        tx->commit();
        dataSet.mergeChangeLog();
        return true;
    } catch (const db::Abort&) {
        return false;
    } catch (const std::exception& e) {
        operador().error(QString::fromUtf8(e.what()));
        return false;
    }
}

int ProximoID(const QString& prefixo) { return conn().nextId(prefixo); }

bool PedidoNumExiste(const QString& numero)
{
    return !conn()
                .query(QStringLiteral("select pedido.pedido_num from pedido where pedido.pedido_num = :pNumPed"),
                       {{QStringLiteral("pNumPed"), numero}})
                .empty();
}

int UltimoPedidoCaixa(const QString& caixa)
{
    return one(QStringLiteral("select max(pedido.id) as id from pedido where pedido.idempresa = :pEmpresa "
                              "and pedido.caixa = :pCaixa"),
               {{QStringLiteral("pEmpresa"), IDEmpresaAtual}, {QStringLiteral("pCaixa"), caixa}})
        .toInt();
}

int UltimoCOO(const QString& caixa)
{
    return one(QStringLiteral("select max(pedido.coo) as coo from pedido where pedido.idempresa = :pEmpresa "
                              "and pedido.caixa = :pCaixa"),
               {{QStringLiteral("pEmpresa"), IDEmpresaAtual}, {QStringLiteral("pCaixa"), caixa}})
        .toInt();
}

bool MesFechado(const QDate& data)
{
    return !conn()
                .query(QStringLiteral("select * from fechamento_est where fechamento_est.mes = :pMes "
                                      "and fechamento_est.ano = :pAno and fechamento_est.idempresa = :pEmpresa"),
                       {{QStringLiteral("pMes"), QStringLiteral("%1").arg(data.month(), 2, 10, QLatin1Char('0'))},
                        {QStringLiteral("pAno"), QString::number(data.year())},
                        {QStringLiteral("pEmpresa"), IDEmpresaAtual}})
                .empty();
}

double EstoqueEmpresa(int produto)
{
    return one(QStringLiteral("select estoque.quantidade from estoque where estoque.idproduto = :pProduto "
                              "and estoque.idempresa = :pEmpresa"),
               {{QStringLiteral("pProduto"), produto}, {QStringLiteral("pEmpresa"), IDEmpresaAtual}})
        .toDouble();
}

void GravaEstoqueEmpresa(int produto, double quantidade)
{
    conn().execute(QStringLiteral("update estoque set estoque.quantidade = :pQuant where estoque.idproduto = :pProduto "
                                  "and estoque.idempresa = :pEmpresa"),
                   {{QStringLiteral("pQuant"), quantidade},
                    {QStringLiteral("pProduto"), produto},
                    {QStringLiteral("pEmpresa"), IDEmpresaAtual}});
}

bool EstoqueSuficiente(int produto, double quantidade)
{
    const QVariant v = one(QStringLiteral("select produtos.estoque from produtos where produtos.id = :pProduto"),
                           {{QStringLiteral("pProduto"), produto}});
    return v.toDouble() >= quantidade;
}

int TipoProduto(int produto)
{
    return one(QStringLiteral("select produtos.tipoprod from produtos where produtos.id = :pProduto"),
               {{QStringLiteral("pProduto"), produto}})
        .toInt();
}

QString DescricaoProduto(int produto)
{
    return one(QStringLiteral("select produtos.descricao from produtos where produtos.id = :pProduto"),
               {{QStringLiteral("pProduto"), produto}})
        .toString();
}

void AtualizaPrecoProduto(int produto, int qual, double valor)
{
    const QString sql = qual == 0
        ? QStringLiteral("update produtos set produtos.preco_compra = :pValor where produtos.id = :pProduto")
        : QStringLiteral("update produtos set produtos.preco_venda = :pValor where produtos.id = :pProduto");
    conn().execute(sql, {{QStringLiteral("pValor"), valor}, {QStringLiteral("pProduto"), produto}});
}

double CustoProdutoComposto(int id)
{
    return one(QStringLiteral("select sum(c.quantidade * p.preco_compra) from produto_composto c "
                              "inner join produtos p on p.id = c.id_produto where c.id = :pID"),
               {{QStringLiteral("pID"), id}})
        .toDouble();
}

int ContaPagamentosVinculados(int pedido)
{
    return one(QStringLiteral("select count(p.id) from pedido_formapag p where p.idpedido = :pID "
                              "and (p.tipo_documento = 1 or p.tipo_documento = 2) and p.vincular = :pVincular"),
               {{QStringLiteral("pID"), pedido}, {QStringLiteral("pVincular"), QStringLiteral("S")}})
        .toInt();
}

void TotaisCaixaDia(const QDate& data)
{
    gTotaisCaixaDia = {};
    const auto rows = conn().query(QStringLiteral("select caixa_mov.dc,sum(caixa_mov.valor) from caixa_mov "
                                                  "where cast(caixa_mov.data_mov as date) = :pData group by caixa_mov.dc"),
                                   {{QStringLiteral("pData"), data}});
    for (const auto& r : rows) {
        const Money soma = Money::fromDouble(r.at(1).toDouble());
        if (r.at(0).toString() == QStringLiteral("D")) {
            gTotaisCaixaDia.debito += soma;
        } else if (r.at(0).toString() == QStringLiteral("C")) {
            gTotaisCaixaDia.credito += soma;
        }
    }
}

int ContaRegistros(db::DataSet& dataSet)
{
    int n = 0;
    dataSet.first();
    while (!dataSet.eof() && !dataSet.isEmpty()) {
        ++n;
        dataSet.next();
    }
    dataSet.first();
    return n;
}

int QuantidadeBicos() { return QuantidadeBicos(conn()); }

int QuantidadeBicos(db::Connection& c)
{
    return c.scalar(QStringLiteral("select count(x.id) from bicos_abastec x")).toInt();
}

} // namespace pdv
