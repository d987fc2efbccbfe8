#include "sales/MovimentoEstoque.h"

#include "common/Globals.h"
#include "common/Library.h"
#include "common/Rotinas.h"
#include "common/db/MD5Registro.h"
#include "sales/ConfigEmpresa.h"
#include "sales/DmTramix.h"

#include <limits>
#include <stdexcept>
#include <vector>

namespace pdv {

namespace {

const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");

// A call that lost an update race (db::conflitoDeAtualizacao) is run again
// from the start, after the other terminal's movement committed; a few
// rounds are enough for a checkout.
constexpr int kTentativas = 5;

// What the walk needs of one item row, read before the transaction starts so
// that a retried call walks the same rows and the caller's cursor stays put.
struct ItemEstoque {
    int produto = 0;
    Quantidade quantidade;
    bool cancelado = false;
};

std::vector<ItemEstoque> leItens(const db::DataSet& itens)
{
    const int cProduto = itens.fieldIndex(QStringLiteral("IDPRODUTO"));
    const int cQuantidade = itens.fieldIndex(QStringLiteral("QUANTIDADE"));
    const int cCancelado = itens.fieldIndex(QStringLiteral("CANCELADO"));
    if (cProduto < 0 || cQuantidade < 0 || cCancelado < 0) {
        throw std::invalid_argument("os itens não têm IDPRODUTO, QUANTIDADE e CANCELADO");
    }
    std::vector<ItemEstoque> linhas;
    const int n = itens.isOpen() ? itens.recordCount() : 0;
    for (int i = 0; i < n; ++i) {
        linhas.push_back({itens.valueAt(i, cProduto).toInt(),
                          Quantidade::fromDouble(itens.valueAt(i, cQuantidade).toDouble()),
                          itens.valueAt(i, cCancelado).toString().trimmed() != N});
    }
    return linhas;
}

// Step 1 of an item: its product, read in the movement's transaction.
struct ProdutoEstoque {
    bool controlado = false;
    bool combustivel = false;
    bool composto = false;
};

bool carregaProduto(db::InstrucoesPreparadas& instrucoes, int produto, ProdutoEstoque& p)
{
    db::Statement& q = instrucoes.da(QStringLiteral("select * from produtos where produtos.id = :pID"));
    q.bind(QStringLiteral("pID"), produto);
    q.execute();
    if (!q.fetch()) {
        return false;
    }
    const db::Row& r = q.row();
    p.controlado = r.text(QStringLiteral("CONTROLAR_ESTOQUE")).trimmed() == S;
    p.combustivel = r.text(QStringLiteral("COMBUSTIVEL")).trimmed() == S;
    p.composto = r.integer(QStringLiteral("TIPOPROD")) == 1;
    return true;
}

struct Componente {
    int produto = 0;
    Quantidade quantidade; // per unit of the composite
};

std::vector<Componente> composicao(db::InstrucoesPreparadas& instrucoes, int produto)
{
    db::Statement& q = instrucoes.da(QStringLiteral("select * from produto_composto where produto_composto.id = :pID"));
    q.bind(QStringLiteral("pID"), produto);
    q.execute();
    std::vector<Componente> linhas;
    while (q.fetch()) {
        linhas.push_back({q.row().integer(QStringLiteral("ID_PRODUTO")),
                          Quantidade::fromDouble(q.row().real(QStringLiteral("QUANTIDADE")))});
    }
    return linhas;
}

// The items of one call, in order, in one transaction.
void movimentaItens(db::Transaction& tx, int tipo, const std::vector<ItemEstoque>& itens)
{
    const bool soComponentes = gConfigEmpresa.CONTROLAR_ESTCOMP.trimmed() == N;
    // Prepared once for the whole walk: a sale's items run the same few
    // statements over and over.
    db::InstrucoesPreparadas instrucoes(tx);
    for (const ItemEstoque& item : itens) {
        ProdutoEstoque produto;
        if (!carregaProduto(instrucoes, item.produto, produto) || !produto.controlado || item.cancelado
            || produto.combustivel) {
            continue;
        }
        // Kind 0 is an exit: the quantity leaves the stock.
        const Quantidade vendida = tipo == 0 ? -item.quantidade : item.quantidade;
        if (!(soComponentes && produto.composto)) {
            MovimentaEstoqueProduto(instrucoes, item.produto, vendida);
        }
        if (produto.composto) {
            for (const Componente& c : composicao(instrucoes, item.produto)) {
                // The movement row names the component whose stock moved, so
                // that a product's movements add up to its stock.
                MovimentaEstoqueProduto(instrucoes, c.produto, MultiplicaQuantidades(c.quantidade, vendida));
            }
        }
    }
}

} // namespace

Quantidade MultiplicaQuantidades(Quantidade a, Quantidade b)
{
    const __int128 exato = __int128(a.units()) * __int128(b.units());
    const __int128 q = exato / Quantidade::kUnitsPerOne; // toward zero
    if (q > std::numeric_limits<qint64>::max() || q < std::numeric_limits<qint64>::min()) {
        throw std::overflow_error("Quantidade overflow in multiplication");
    }
    return Quantidade::fromUnits(qint64(q));
}

Quantidade MovimentaEstoqueProduto(db::Transaction& tx, int produto, Quantidade variacao)
{
    db::InstrucoesPreparadas instrucoes(tx);
    return MovimentaEstoqueProduto(instrucoes, produto, variacao);
}

Quantidade MovimentaEstoqueProduto(db::InstrucoesPreparadas& instrucoes, int produto, Quantidade variacao)
{
    const QVariantMap chave{{QStringLiteral("pProduto"), produto}, {QStringLiteral("pEmpresa"), IDEmpresaAtual}};

    // The new quantity is computed by the UPDATE itself: a second terminal
    // moving the same product waits for this row instead of writing back a
    // quantity it read before this movement. Rounded to the four decimals of
    // the fixed point, so the double stored carries no binary noise of the sum.
    Quantidade nova = variacao;
    {
        db::Statement& atualiza = instrucoes.da(QStringLiteral("update estoque set estoque.quantidade = "
                                                  "round(coalesce(estoque.quantidade, 0) + :pVariacao, 4) "
                                                  "where estoque.idproduto = :pProduto "
                                                  "and estoque.idempresa = :pEmpresa"));
        atualiza.bind(chave).bind(QStringLiteral("pVariacao"), variacao.toDouble());
        atualiza.execute();
        if (atualiza.affectedRows() > 0) {
            // The whole row: its digest follows the new quantity in this same
            // transaction, or a checker would see the stock changed outside
            // the program.
            db::Statement& le = instrucoes.da(QStringLiteral("select * from estoque "
                                                "where estoque.idproduto = :pProduto "
                                                "and estoque.idempresa = :pEmpresa"));
            le.bind(chave);
            le.execute();
            if (le.fetch()) {
                const db::Row& linha = le.row();
                nova = Quantidade::fromDouble(linha.real(QStringLiteral("QUANTIDADE")));
                db::Statement& md5 = instrucoes.da(QStringLiteral("update estoque set estoque.md5registro = :pMD5 "
                                                     "where estoque.id = :pID"));
                md5.bind(QStringLiteral("pMD5"), CalculaMD5Registro(linha))
                    .bind(QStringLiteral("pID"), linha.integer(QStringLiteral("ID")));
                md5.execute();
            }
        }
        // Without a stock row in the company the product starts from 0, and
        // no row is created here (GeraEstoqueEmpresa does that).
    }

    const QVariantMap chaveProduto{{QStringLiteral("pProduto"), produto}};
    {
        db::Statement& grava = instrucoes.da(QStringLiteral("update produtos set produtos.estoque = :pQuant, "
                                               "produtos.data_estoque = :pData, produtos.hora_estoque = :pHora, "
                                               "produtos.sincronizado = :pSinc where produtos.id = :pProduto"));
        grava.bind(chaveProduto)
            .bind(QStringLiteral("pQuant"), nova.toDouble())
            .bind(QStringLiteral("pData"), DataAtualRegistro())
            .bind(QStringLiteral("pHora"), HoraAtualRegistro())
            .bind(QStringLiteral("pSinc"), N);
        grava.execute();
    }
    // The digest follows the new stock, as a save of the product would leave
    // it.
    AtualizaMD5Produto(instrucoes, produto);
    {
        db::Statement& mov = instrucoes.da(QStringLiteral("insert into movimento_est (id, idproduto, quantidade, data, hora, "
                                             "idempresa) values (gen_id(movimento_est_id, 1), :pProduto, "
                                             ":pQuant, :pData, :pHora, :pEmpresa)"));
        mov.bind(chave)
            .bind(QStringLiteral("pQuant"), variacao.toDouble())
            .bind(QStringLiteral("pData"), DataAtualRegistro())
            .bind(QStringLiteral("pHora"), HoraAtualRegistro());
        mov.execute();
    }
    return nova;
}

Money ValorParcela(Money total, int parcelas)
{
    if (parcelas < 1) {
        throw std::invalid_argument("número de parcelas menor que 1");
    }
    // Integer division of the ten-thousandths: toward zero, never rounded.
    return Money::fromUnits(total.units() / parcelas);
}

QDate VencimentoParcela(const QDate& base, const QString& prazo, int parcela)
{
    const int partes = int(prazo.split(QLatin1Char('/')).size());
    bool ok = false;
    const int dias = CampoSeparado(prazo, parcela < partes ? parcela : partes, &ok);
    if (!ok || parcela < 1) {
        throw std::invalid_argument(QStringLiteral("prazo \"%1\" sem dias para a parcela %2")
                                        .arg(prazo)
                                        .arg(parcela)
                                        .toStdString());
    }
    return base.addDays(dias);
}

bool TDmTramix::Movimenta_Estoque(int tipo, db::DataSet& itens, QString* erro)
{
    try {
        const std::vector<ItemEstoque> linhas = leItens(itens);
        for (int tentativa = 1;; ++tentativa) {
            try {
                db::Transaction tx(db::conexaoPadrao());
                movimentaItens(tx, tipo, linhas);
                tx.commit();
                return true;
            } catch (const db::Error& e) {
                // Rolled back: nothing of this call stays, so running it again
                // moves every item exactly once.
                if (!db::conflitoDeAtualizacao(e) || tentativa >= kTentativas) {
                    throw;
                }
            }
        }
    } catch (const std::exception& e) {
        if (erro) {
            *erro = QString::fromUtf8(e.what());
        }
        return false;
    }
}

void TDmTramix::Movimenta_Estoque(db::Transaction& tx, int tipo, db::DataSet& itens)
{
    movimentaItens(tx, tipo, leItens(itens));
}

void TDmTramix::AnexaContas(int tipo, int idPedido, Money valor, const QDate& dataBase, const QString& documento,
                            const QString& nome, const QString& prazo, int parcelas, int idContato, int idOS)
{
    if (!CdsContas.isOpen()) {
        Dados_Contas(0);
    }
    for (int i = 1; i <= parcelas; ++i) {
        CdsContas.append();
        CdsContas.setField(QStringLiteral("IDPEDIDO"), idPedido);
        CdsContas.setField(QStringLiteral("IDOS"), idOS);
        CdsContas.setField(QStringLiteral("IDCONTATO"), idContato);
        CdsContas.setField(QStringLiteral("TIPO"), tipo);
        CdsContas.setField(QStringLiteral("NUMCONTA"), ZerosEsquerda(QString::number(idPedido), 10));
        CdsContas.setField(QStringLiteral("SERIE"), i);
        CdsContas.setField(QStringLiteral("DATA_VENC"),
                           QDateTime(VencimentoParcela(dataBase, prazo, i), QTime(0, 0)));
        // The amount as the caller gives it, four decimals of the fixed
        // point (33,3333 for 100,00 in 3), not cut to the terminal's.
        CdsContas.setField(QStringLiteral("VALOR_CONTA"), valor.toDouble());
        CdsContas.setField(QStringLiteral("CONTATO"), nome);
        CdsContas.setField(QStringLiteral("DOC_CONTATO"), documento);
        CdsContas.post();
    }
}

bool TDmTramix::Gerar_Contas(int tipo, int idPedido, Money valor, const QDate& dataBase, const QString& documento,
                             const QString& nome, const QString& prazo, int parcelas, int idContato, int idOS,
                             QString* erro)
{
    try {
        // Reopened: only this call's rows are in the change log when it saves.
        Dados_Contas(0);
        AnexaContas(tipo, idPedido, valor, dataBase, documento, nome, prazo, parcelas, idContato, idOS);
        GravaDadosOuFalha(CdsContas);
        CdsContas.close();
        return true;
    } catch (const std::exception& e) {
        // Nothing half-written stays behind for someone else's save to
        // carry to the database.
        if (CdsContas.editing()) {
            CdsContas.cancel();
        }
        if (CdsContas.isOpen()) {
            CdsContas.cancelUpdates();
            CdsContas.close();
        }
        if (erro) {
            *erro = QString::fromUtf8(e.what());
        }
        return false;
    }
}

} // namespace pdv
