// Time of one save of a sale header on the embedded database: post, record
// digest, update and commit (GravaDados), against the same save without the
// digest step and the digest computation alone.
//
// Run: build/bench/bench_gravacao   (a scratch database is created in the
// system's temporary folder and removed at the end)

#include "common/ConsoleOperator.h"
#include "common/Rotinas.h"
#include "common/db/DataSet.h"
#include "common/db/Migrations.h"
#include "sales/DmTramix.h"
#include "sales/RegistroMD5.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

using namespace pdv;

namespace {

// Iterations per repetition of each save benchmark.
constexpr int kGravacoes = 50;

// Two data modules on the same scratch database: comMD5 gets the digest rules, semMD5 does not,
// and both end up open on the same sale header row, so the two save benchmarks write the same row.
struct Banco {
    QTemporaryDir pasta;
    db::Connection conn;
    ConsoleOperator op;
    TDmTramix comMD5;
    TDmTramix semMD5;
    int idPedido = 0;

    Banco()
    {
        conn.create({pasta.path() + QStringLiteral("/bench.fdb"), QStringLiteral("SYSDBA"), QString(), QString()});
        db::migrate(conn);
        db::setConexaoPadrao(&conn);
        setOperador(&op);
        // Only comMD5 is given the digest step; the header is created through it, so even its
        // first save runs the rules.
        instalaRegrasMD5(comMD5);

        comMD5.Dados_Pedido(0, 0);
        auto& p = comMD5.CdsPedidos;
        p.append();
        idPedido = ProximoID(QStringLiteral("PEDIDO"));
        p.setField(QStringLiteral("ID"), idPedido);
        p.setField(QStringLiteral("PEDIDO_NUM"), QStringLiteral("%1").arg(idPedido, 10, 10, QLatin1Char('0')));
        p.setField(QStringLiteral("IDCLIENTE"), 1);
        p.setField(QStringLiteral("ID_VENDEDOR"), 1);
        p.setField(QStringLiteral("ID_CLASSIFICACAO"), 1);
        p.setField(QStringLiteral("IDEMPRESA"), 1);
        p.setField(QStringLiteral("DATA_PEDIDO"), QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
        p.setField(QStringLiteral("HORA_PEDIDO"), QDateTime(QDate(1899, 12, 30), QTime(10, 20, 30)));
        p.setField(QStringLiteral("CLIENTE"), QStringLiteral("CONSUMIDOR FINAL"));
        p.setField(QStringLiteral("NATOP"), QStringLiteral("VENDA DE MERCADORIA"));
        p.setField(QStringLiteral("CONFIRMADA"), QStringLiteral("N"));
        p.setField(QStringLiteral("VALOR"), 0.0);
        p.setField(QStringLiteral("VALOR_TOTAL"), 0.0);
        p.setField(QStringLiteral("COO"), 0);
        p.setField(QStringLiteral("CAIXA"), QStringLiteral("001"));
        // A throw here happens inside the function-local static in banco(), so the benchmark that
        // first calls it fails.
        if (!GravaDados(p)) {
            throw std::runtime_error("could not save the benchmark's sale header");
        }
        // semMD5 opens the header by the id just saved; it must come after the save, or the row
        // would not exist yet.
        semMD5.Dados_Pedido(idPedido, 0);
    }

    ~Banco()
    {
        // The datasets are closed before the database is dropped; a failure to drop is swallowed
        // so the destructor never throws.
        comMD5.CdsPedidos.close();
        semMD5.CdsPedidos.close();
        db::setConexaoPadrao(nullptr);
        setOperador(nullptr);
        try {
            conn.drop();
        } catch (...) {
        }
    }
};

Banco& banco()
{
    // Built on the first call from any of the three benchmarks and kept until exit, so all of them
    // share one database and one header row.
    static Banco b;
    return b;
}

// Each iteration edits the current row, changes VALOR_TOTAL and saves it with GravaDados; the
// first failure marks the run as an error and stops it.
void gravaPedido(benchmark::State& state, db::DataSet& pedido)
{
    double valor = 1.0;
    for (auto _ : state) {
        pedido.edit();
        valor += 0.01; // every save changes the row
        pedido.setField(QStringLiteral("VALOR_TOTAL"), valor);
        if (!GravaDados(pedido)) {
            state.SkipWithError("GravaDados failed");
            break;
        }
    }
}

void BM_GravaPedidoComMD5(benchmark::State& state) { gravaPedido(state, banco().comMD5.CdsPedidos); }
void BM_GravaPedidoSemMD5(benchmark::State& state) { gravaPedido(state, banco().semMD5.CdsPedidos); }

void BM_CalculaMD5Pedido(benchmark::State& state)
{
    // Computes the digest over the row already loaded in comMD5, with no database access in the
    // loop.
    const db::DataSet& pedido = banco().comMD5.CdsPedidos;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CalculaMD5Registro(pedido));
    }
}

} // namespace

// Fixed iteration counts make both save variants perform the same number of writes on the same
// row.
BENCHMARK(BM_GravaPedidoComMD5)->Iterations(kGravacoes)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GravaPedidoSemMD5)->Iterations(kGravacoes)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculaMD5Pedido)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
