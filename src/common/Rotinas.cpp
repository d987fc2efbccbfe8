/*
 * Database routines on the default connection. Single values are read through one(); stock, price,
 * rate and supplier writes each open and commit their own transaction. Data sets are saved along
 * one path: GravaDadosOuFalha does the work, GravaDadosOuDesfaz also drops the pending change when
 * it fails, and GravaDados shows the failure at the edge. Till totals are written into the shared
 * gTotaisCaixaDia, which each TotaisCaixaDia call resets, so callers read it right after that
 * call. A price update recomputes the product's row digest in the same transaction before it
 * commits.
 */
#include "common/Rotinas.h"

#include "common/Globals.h"
#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/db/MD5Registro.h"

#include <QSet>

#include <cmath>

namespace pdv {

namespace {
// Looked up on every call, so each routine uses whatever connection is the default at that moment.
db::Connection& conn() { return db::conexaoPadrao(); }
QVariant one(const QString& sql, const QVariantMap& params) { return conn().scalar(sql, params); }
} // namespace

// Shared across the program and overwritten by each TotaisCaixaDia call, never accumulated across
// calls.
TotaisCaixa gTotaisCaixaDia;

// The unique_ptr gives the caller ownership; GravaDadosOuFalha commits it explicitly once the
// updates are applied.
std::unique_ptr<db::Transaction> IniciaTransacao() { return std::make_unique<db::Transaction>(conn()); }

void GravaDadosOuDesfaz(db::DataSet& dataSet)
{
    try {
        GravaDadosOuFalha(dataSet);
    } catch (...) {
        // A pending edit is cancelled first; cancelUpdates then empties the change log, so no
        // later save can write the refused change.
        if (dataSet.editing()) {
            dataSet.cancel();
        }
        dataSet.cancelUpdates();
        throw;
    }
}

void GravaDadosOuFalha(db::DataSet& dataSet)
{
    // The transaction is opened even for a closed data set; in that case nothing is applied, and
    // the empty transaction is still committed.
    auto tx = IniciaTransacao();
    if (dataSet.isOpen()) {
        if (dataSet.editing()) {
            // Posting first puts the pending edit into the change log, which is what applyUpdates
            // writes.
            dataSet.post();
        }
        if (dataSet.hasChanges()) {
            dataSet.applyUpdates(*tx);
        }
    }
    tx->commit();
    // Merged only after the commit succeeds. If commit throws, the change log stays intact and the
    // change is still pending, as the declaration promises.
    dataSet.mergeChangeLog();
}

bool GravaDados(db::DataSet& dataSet)
{
    // naBorda shows the failure through the process-wide operator and turns it into false.
    return naBorda([&dataSet] { GravaDadosOuFalha(dataSet); });
}

int ProximoID(const QString& prefixo) { return conn().nextId(prefixo); }

bool PedidoNumExiste(const QString& numero)
{
    // Any matching row counts, so duplicate order numbers still give true.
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
    // The month is compared as a two-digit string and the year as plain digits. For example,
    // 2024-03-05 binds pMes "03" and pAno "2024".
    return !conn()
                .query(QStringLiteral("select * from fechamento_est where fechamento_est.mes = :pMes "
                                      "and fechamento_est.ano = :pAno and fechamento_est.idempresa = :pEmpresa"),
                       {{QStringLiteral("pMes"), QStringLiteral("%1").arg(data.month(), 2, 10, QLatin1Char('0'))},
                        {QStringLiteral("pAno"), QString::number(data.year())},
                        {QStringLiteral("pEmpresa"), IDEmpresaAtual}})
                .empty();
}

Quantidade EstoqueEmpresa(int produto)
{
    const QVariant v = one(QStringLiteral("select estoque.quantidade from estoque where estoque.idproduto = :pProduto "
                                          "and estoque.idempresa = :pEmpresa"),
                           {{QStringLiteral("pProduto"), produto}, {QStringLiteral("pEmpresa"), IDEmpresaAtual}});
    // fromDouble rounds the stored double to the nearest ten-thousandth, halves away from zero, so
    // 2.00005 becomes 2.0001.
    return Quantidade::fromDouble(v.toDouble());
}

void GravaEstoqueEmpresa(int produto, Quantidade quantidade)
{
    // With no stock row for the product in the company, the update matches nothing and nothing
    // reports it.
    conn().execute(QStringLiteral("update estoque set estoque.quantidade = :pQuant where estoque.idproduto = :pProduto "
                                  "and estoque.idempresa = :pEmpresa"),
                   {{QStringLiteral("pQuant"), quantidade.toDouble()},
                    {QStringLiteral("pProduto"), produto},
                    {QStringLiteral("pEmpresa"), IDEmpresaAtual}});
}

bool EstoqueSuficiente(int produto, Quantidade quantidade)
{
    const QVariant v = one(QStringLiteral("select produtos.estoque from produtos where produtos.id = :pProduto"),
                           {{QStringLiteral("pProduto"), produto}});
    // In fixed point, so that binary noise (0.1 + 0.2) never refuses a sale.
    return Quantidade::fromDouble(v.toDouble()) >= quantidade;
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

void AtualizaPrecoProduto(int produto, int qual, Money valor)
{
    // Any qual other than 0 or 1 returns before a transaction is opened, so nothing is written.
    if (qual != 0 && qual != 1) {
        return;
    }
    const QVariantMap chave{{QStringLiteral("pProduto"), produto}};
    db::Transaction tx(conn());
    {
        // The inner block ends the update statement before the digest is read in the same
        // transaction. That read sees the new price and SINCRONIZADO.
        db::Statement preco(tx, qual == 0 ? QStringLiteral("update produtos set produtos.preco_compra = :pValor, "
                                                           "produtos.sincronizado = :pSinc where produtos.id = :pProduto")
                                          : QStringLiteral("update produtos set produtos.preco_venda = :pValor, "
                                                           "produtos.sincronizado = :pSinc where produtos.id = :pProduto"));
        preco.bind(chave)
            .bind(QStringLiteral("pValor"), valor.toDouble())
            .bind(QStringLiteral("pSinc"), QStringLiteral("N"));
        preco.execute();
    }
    // A direct update would leave the product failing the legal files'
    // integrity check: its digest follows the new price.
    AtualizaMD5Produto(tx, produto);
    tx.commit();
}

void AtualizaMD5Produto(db::Transaction& tx, int produto)
{
    // A short-lived set of prepared statements bound to tx, used for this one product.
    db::InstrucoesPreparadas instrucoes(tx);
    AtualizaMD5Produto(instrucoes, produto);
}

void AtualizaMD5Produto(db::InstrucoesPreparadas& instrucoes, int produto)
{
    const QVariantMap chave{{QStringLiteral("pProduto"), produto}};
    // da() hands back the statement for this SQL, kept for later calls on the same instrucoes. A
    // walk over many products therefore prepares each query once.
    db::Statement& linha = instrucoes.da(QStringLiteral("select * from produtos where produtos.id = :pProduto"));
    linha.bind(chave);
    linha.execute();
    // A product id with no row writes no digest and raises nothing.
    if (linha.fetch()) {
        const QString md5 = CalculaMD5Registro(linha.row());
        db::Statement& grava = instrucoes.da(QStringLiteral("update produtos set produtos.md5registro = :pMD5 "
                                                            "where produtos.id = :pProduto"));
        grava.bind(chave).bind(QStringLiteral("pMD5"), md5);
        grava.execute();
    }
}

Money CustoProdutoComposto(int id)
{
    const auto linhas = conn().query(QStringLiteral("select produto_composto.quantidade, produtos.preco_compra "
                                                    "from produto_composto inner join produtos "
                                                    "on produtos.id = produto_composto.id_produto "
                                                    "where produto_composto.id = :pID"),
                                     {{QStringLiteral("pID"), id}});
    // A default-constructed Money is zero, so a composition with no rows costs 0.
    Money custo;
    for (const db::Row& r : linhas) {
        // The two stored doubles are multiplied as they are and the product
        // rounded once: rounding the quantity to four decimals first would
        // move the cost of a quantity with more decimals.
        custo += Money::fromDouble(r.at(0).toDouble() * r.at(1).toDouble());
    }
    return custo;
}

int GeraEstoqueEmpresa(int produto, int empresa, Quantidade quantidade)
{
    QString sql = QStringLiteral("select produtos.id,produtos.estoque from produtos");
    // produto <= 0 leaves the query unfiltered, so every product is walked.
    if (produto > 0) {
        sql += QStringLiteral(" where produtos.id = :pIDProd");
    }
    db::Transaction tx(conn());
    // The company's existing stock rows are read first, so the loop can skip products that already
    // have one without a query per product.
    QSet<int> comEstoque;
    {
        db::Statement existentes(tx, QStringLiteral("select estoque.idproduto from estoque "
                                                    "where estoque.idempresa = :pIDEmpresa"));
        existentes.bind(QStringLiteral("pIDEmpresa"), empresa);
        existentes.execute();
        while (existentes.fetch()) {
            comEstoque.insert(existentes.row().at(0).toInt());
        }
    }
    db::Statement produtos(tx, sql);
    if (produto > 0) {
        produtos.bind(QStringLiteral("pIDProd"), produto);
    }
    produtos.execute();
    // All product rows are fetched before the first insert runs on the same transaction.
    const std::vector<db::Row> linhas = produtos.fetchAll();

    db::Statement insere(tx, QStringLiteral("insert into estoque(id,idempresa,idproduto,quantidade) "
                                            "values(gen_id(estoque_id,1),:pIDEmpresa,:pidProd,:pQuant)"));
    int criados = 0;
    for (const db::Row& p : linhas) {
        const int id = p.at(0).toInt();
        if (comEstoque.contains(id)) {
            continue;
        }
        // Without a quantity of its own the row starts from the product-wide
        // stock, with its three decimals (12.5 kg stays 12.5).
        const double q = quantidade > Quantidade() ? quantidade.toDouble() : std::round(p.at(1).toDouble() * 1000.0) / 1000.0;
        insere.bind(QStringLiteral("pIDEmpresa"), empresa)
            .bind(QStringLiteral("pidProd"), id)
            .bind(QStringLiteral("pQuant"), q);
        insere.execute();
        ++criados;
    }
    // One commit covers every insert, so a failure partway leaves none of them committed by this
    // call.
    tx.commit();
    return criados;
}

bool InsereAliquotaProduto(int produto, const QString& uf, const QString& cst, const QString& cfop,
                           Percentual aliquota, Percentual reducaoBase, const QString& csosn)
{
    db::Transaction tx(conn());
    // The existence check and the insert are a single statement, selected from rdb$database. The
    // casts give the parameters in the select list their column types. When a row for the product
    // and uf exists, no row is selected and affectedRows is 0.
    db::Statement st(tx, QStringLiteral("insert into produto_aliquota "
                                        "(id, idproduto, uf, cst, cfop, aliquota, reducao_base, csosn) "
                                        "select gen_id(produto_aliquota_id,1), cast(:pIDProd as integer), "
                                        "cast(:pUF as char(2)), cast(:pCST as varchar(3)), cast(:pCFOP as varchar(4)), "
                                        "cast(:pAliquota as double precision), cast(:pReducao as double precision), "
                                        "cast(:pCSOSN as char(3)) from rdb$database "
                                        "where not exists (select 1 from produto_aliquota a "
                                        "where a.idproduto = :pIDProd and a.uf = :pUF)"));
    st.bind({{QStringLiteral("pIDProd"), produto},
             {QStringLiteral("pUF"), uf},
             {QStringLiteral("pCST"), cst},
             {QStringLiteral("pCFOP"), cfop},
             {QStringLiteral("pAliquota"), aliquota.toDouble()},
             {QStringLiteral("pReducao"), reducaoBase.toDouble()},
             {QStringLiteral("pCSOSN"), csosn}});
    st.execute();
    const bool inseriu = st.affectedRows() > 0;
    tx.commit();
    return inseriu;
}

void AtualizaCompraFornecedor(int produto, int fornecedor, Money valorCompra, const QDateTime& data)
{
    // One map serves both the update and the insert, so they write the same price and date.
    const QVariantMap valores{{QStringLiteral("pIDProd"), produto},
                              {QStringLiteral("pIDForn"), fornecedor},
                              {QStringLiteral("pValor"), valorCompra.toDouble()},
                              {QStringLiteral("pData"), data}};
    db::Transaction tx(conn());
    db::Statement atualiza(tx, QStringLiteral("update produto_fornecedor set produto_fornecedor.valor_compra = :pValor, "
                                              "produto_fornecedor.data_ultcompra = :pData "
                                              "where produto_fornecedor.idproduto = :pIDProd "
                                              "and produto_fornecedor.idfornecedor = :pIDForn"));
    atualiza.bind(valores);
    atualiza.execute();
    // The update is tried first; only when no row matched is the supplier's name read and a row
    // inserted.
    if (atualiza.affectedRows() == 0) {
        db::Statement nome(tx, QStringLiteral("select contato.nome from contato where contato.id = :pIDForn"));
        nome.bind(QStringLiteral("pIDForn"), fornecedor);
        nome.execute();
        // An unknown contato.id leaves the name a null QVariant, which is inserted as
        // nome_fornecedor.
        const QVariant nomeFornecedor = nome.fetch() ? nome.row().at(0) : QVariant();
        db::Statement insere(tx, QStringLiteral("insert into produto_fornecedor (id, idproduto, idfornecedor, "
                                                "nome_fornecedor, valor_compra, data_ultcompra) values "
                                                "(gen_id(produto_fornecedor_id,1), :pIDProd, :pIDForn, :pNome, "
                                                ":pValor, :pData)"));
        insere.bind(valores).bind(QStringLiteral("pNome"), nomeFornecedor);
        insere.execute();
    }
    tx.commit();
}

int ProximoNumeroTamanho()
{
    // coalesce turns the null max of an empty table into 0, so the first size gets 1.
    return one(QStringLiteral("select coalesce(max(p.numero),0)+1 as numero from produto_tamanho p"), {}).toInt();
}

int ContaPagamentosVinculados(int pedido)
{
    // Counts only payments with tipo_documento 1 or 2 and vincular 'S'.
    return one(QStringLiteral("select count(p.id) from pedido_formapag p where p.idpedido = :pID "
                              "and (p.tipo_documento = 1 or p.tipo_documento = 2) and p.vincular = :pVincular"),
               {{QStringLiteral("pID"), pedido}, {QStringLiteral("pVincular"), QStringLiteral("S")}})
        .toInt();
}

namespace {

// Rows of (dc, sum of valor) into the day's credit and debit totals.
void acumulaTotaisCaixa(const std::vector<db::Row>& rows)
{
    // The reset keeps a direction with no movements on the day at zero instead of carrying an
    // earlier call's total.
    gTotaisCaixaDia = {};
    for (const auto& r : rows) {
        // Each direction's SQL sum is rounded once to four decimals, halves away from zero.
        const Money soma = Money::fromDouble(r.at(1).toDouble());
        if (r.at(0).toString() == QStringLiteral("D")) {
            gTotaisCaixaDia.debito += soma;
        } else if (r.at(0).toString() == QStringLiteral("C")) {
            gTotaisCaixaDia.credito += soma;
        }
    }
}

} // namespace

void TotaisCaixaDia(const QDate& data)
{
    // The cast drops the time of day, so every movement dated on that day matches.
    acumulaTotaisCaixa(conn().query(QStringLiteral("select caixa_mov.dc,sum(caixa_mov.valor) from caixa_mov "
                                                   "where cast(caixa_mov.data_mov as date) = :pData "
                                                   "group by caixa_mov.dc"),
                                    {{QStringLiteral("pData"), data}}));
}

void TotaisCaixaDia(const QDate& data, int idCaixa, db::Transaction& tx)
{
    // Read inside tx rather than through the default connection, so movements written but not yet
    // committed in tx are counted.
    db::Statement q(tx, QStringLiteral("select caixa_mov.dc,sum(caixa_mov.valor) from caixa_mov "
                                       "where cast(caixa_mov.data_mov as date) = :pData "
                                       "and caixa_mov.id_caixa = :pIDCaixa "
                                       "group by caixa_mov.dc"));
    q.bind(QStringLiteral("pData"), data).bind(QStringLiteral("pIDCaixa"), idCaixa);
    q.execute();
    acumulaTotaisCaixa(q.fetchAll());
}

int ContaRegistros(db::DataSet& dataSet)
{
    int n = 0;
    dataSet.first();
    // The isEmpty test stops the walk on an empty data set whatever eof reports.
    while (!dataSet.eof() && !dataSet.isEmpty()) {
        ++n;
        dataSet.next();
    }
    // The cursor is rewound to the first record, so callers find the data set positioned as after
    // a fresh first().
    dataSet.first();
    return n;
}

int QuantidadeBicos() { return QuantidadeBicos(conn()); }

int QuantidadeBicos(db::Connection& c)
{
    // The count is taken on the given connection, not necessarily the default one.
    return c.scalar(QStringLiteral("select count(x.id) from bicos_abastec x")).toInt();
}

} // namespace pdv
