// The product search by a description prefix on 50,000 products: the query
// of the product search window run and its rows cached (what the grid then
// shows), on the embedded database.
//
// Run: build/bench/bench_cadastro --benchmark_repetitions=9
//      (a scratch database is created in the system's temporary folder and
//      removed at the end)

#include "common/ConsoleOperator.h"
#include "common/db/DataSet.h"
#include "common/db/Migrations.h"
#include "registration/RegrasCadastro.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace pdv;

namespace {

constexpr int kProdutos = 50000;

// Descriptions spread over 26 first words, so a prefix of one word finds
// about 1/26 of the register, and a longer prefix a few rows.
struct Banco {
    QTemporaryDir pasta;
    db::Connection conn;
    ConsoleOperator op;

    Banco()
    {
        conn.create({pasta.path() + QStringLiteral("/bench.fdb"), QStringLiteral("SYSDBA"), QString(), QString()});
        db::migrate(conn);
        db::setConexaoPadrao(&conn);
        setOperador(&op);
        db::Transaction tx(conn);
        db::Statement insere(tx, QStringLiteral("insert into produtos (id, descricao, ean13, ativo, codigo_ncm, edita_desc_ped, "
                                                "bens_consumo, prod_componente, preco_venda, combustivel, unidade) "
                                                "values (:id, :d, :e, 'T', '09012100', 'N', 'N', 'N', 9.9, 'N', 'UN')"));
        db::Statement estoque(tx, QStringLiteral("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) "
                                                 "values (:id, 1, :id, 5, 0)"));
        for (int i = 1; i <= kProdutos; ++i) {
            const QString palavra = QString(QChar(u'A' + i % 26)).repeated(3);
            insere.bind(QStringLiteral("id"), i)
                .bind(QStringLiteral("d"), QStringLiteral("%1 PRODUTO %2").arg(palavra).arg(i, 6, 10, QLatin1Char('0')))
                .bind(QStringLiteral("e"), QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0')));
            insere.execute();
            estoque.bind(QStringLiteral("id"), i);
            estoque.execute();
        }
        tx.commit();
    }
    ~Banco() { db::setConexaoPadrao(nullptr); }
};

Banco& banco()
{
    static Banco b;
    return b;
}

void BM_PesquisaProdutosPrefixo(benchmark::State& state, const char* prefixo)
{
    banco();
    db::DataSet lista(QStringLiteral("PRODUTOS"));
    for (auto _ : state) {
        PesquisaProdutos(lista, false, QString::fromLatin1(prefixo), false, 1);
        benchmark::DoNotOptimize(lista.recordCount());
    }
    state.counters["linhas"] = lista.recordCount();
}

BENCHMARK_CAPTURE(BM_PesquisaProdutosPrefixo, poucas_linhas, "CCC PRODUTO 0001")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PesquisaProdutosPrefixo, uma_palavra, "CCC")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
