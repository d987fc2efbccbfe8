// Engine cost of registering one item on the open sale of a demo terminal
// (embedded database, forced writes as the demo hands it over): the line's
// insert through the item save rule (taxes, digest) and its commit, the
// same call the sale screen makes; and the whole headless step pdvctl runs
// (product lookup, open-sale lookup, reloading the sale, then the insert).
// Each reports the median of 1,000 items in the counter mediana_ms.
//
// Run: build/bench/bench_venda   (the demo terminal is created in the
// system's temporary folder and removed at the end)

#include "common/ConsoleOperator.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "demo/DemoTerminal.h"
#include "pos/CargaTributaria.h"
#include "pos/VendaTerminal.h"
#include "registration/DmProdutos.h"
#include "sales/DmTramix.h"
#include "sales/InsereItem.h"
#include "shell/DmConexao.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

using namespace pdv;

namespace {

constexpr int kItens = 1000;

struct Terminal {
    QTemporaryDir pasta;
    db::Connection conn;
    ConsoleOperator op;
    TDmTramix dm;
    TDmProdutos produtos;
    QString ean;

    Terminal()
    {
        const QString dir = pasta.path() + QStringLiteral("/terminal");
        demo::criaTerminalDemo(dir);
        setPastaTerminal(dir);
        const ConfigIni cfg = ConfigIni::read(dir + QStringLiteral("/config.ini"));
        conn.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()});
        db::setConexaoPadrao(&conn);
        setOperador(&op);
        dm.DataModuleCreate(conn);
        IDEmpresaAtual = 1;
        if (dm.Dados_Empresa(IDEmpresaAtual)) {
            dm.CarregaDadosEmpresa();
        }
        produtos.DataModuleCreate(dm);
        ean = conn.scalar(QStringLiteral("select min(ean13) from produtos where fracionado = 'N'")).toString();
    }

    ~Terminal()
    {
        db::setConexaoPadrao(nullptr);
        setOperador(nullptr);
    }
};

void reportaMediana(benchmark::State& state, std::vector<double>& ms)
{
    if (ms.empty()) {
        return;
    }
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    state.counters["mediana_ms"] = ms[ms.size() / 2];
}

// Times `passo` once per iteration on a sale already open.
template <class Passo>
void mideNaVendaAberta(benchmark::State& state, Passo passo)
{
    Terminal t;
    pos::RegistraItem(t.dm, t.produtos, t.ean, Quantidade::fromUnits(10000)); // opens the sale
    std::vector<double> ms;
    ms.reserve(kItens);
    for (auto _ : state) {
        const auto inicio = std::chrono::steady_clock::now();
        std::optional<Recusa> motivo;
        if (!InsereItemCupom(t.dm, t.produtos, false, Money(), Money(), Quantidade::fromUnits(10000), &motivo)) {
            state.SkipWithError("InsereItemCupom failed");
            break;
        }
        passo(t);
        const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - inicio;
        state.SetIterationTime(d.count() / 1000.0);
        ms.push_back(d.count());
    }
    reportaMediana(state, ms);
}

void BM_InsereItemCupom(benchmark::State& state)
{
    mideNaVendaAberta(state, [](Terminal&) {});
}

// What the sale screen pays per item once the product is found: the line's
// insert (taxes, digest, commit) and the header's re-save with the line's
// share of the tax burden.
void BM_ItemComCargaNoCabecalho(benchmark::State& state)
{
    mideNaVendaAberta(state, [](Terminal& t) { pos::AplicaCargaTributaria(t.dm, t.produtos, +1); });
}

void BM_RegistraItemHeadless(benchmark::State& state)
{
    Terminal t;
    std::vector<double> ms;
    ms.reserve(kItens);
    for (auto _ : state) {
        const auto inicio = std::chrono::steady_clock::now();
        pos::RegistraItem(t.dm, t.produtos, t.ean, Quantidade::fromUnits(10000));
        const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - inicio;
        state.SetIterationTime(d.count() / 1000.0);
        ms.push_back(d.count());
    }
    reportaMediana(state, ms);
}

} // namespace

BENCHMARK(BM_InsereItemCupom)->Iterations(kItens)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemComCargaNoCabecalho)->Iterations(kItens)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistraItemHeadless)->Iterations(kItens)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
