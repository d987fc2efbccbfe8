// Cost of closing a sale on the demo terminal, as F4 and `pdvctl venda
// fechar` close it: a 20-item sale paid with two payments (cash and a
// cheque without the TEF manager), the CF-e built and sent to the SAT
// emulator, its answer stored, the confirmation with stock, receivables and
// till movement in one transaction, the digests refreshed. The items are
// registered outside the timed part. Reports the median in mediana_ms, and
// in dispositivo_ms the median of the emulator's own answer to the same
// kind of sale (EnviarDadosVenda alone), so the closing without the device
// is the difference.
//
// Run: build/bench/bench_fechamento

#include "common/ConsoleOperator.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "demo/DemoTerminal.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/Sat.h"
#include "pos/FechamentoComando.h"
#include "pos/GerarSat.h"
#include "pos/VendaTerminal.h"
#include "registration/DmProdutos.h"
#include "sales/DmTramix.h"
#include "shell/DmConexao.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

using namespace pdv;

namespace {

constexpr int kItens = 20;
constexpr int kVendas = 60;

double mediana(std::vector<double> v)
{
    if (v.empty()) {
        return 0;
    }
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void BM_Fechamento20Itens2Pagamentos(benchmark::State& state)
{
    QTemporaryDir pasta;
    setenv("PDV_SATEMU_DIR", QFile::encodeName(pasta.path() + "/satemu").constData(), 1);
    const QString dir = pasta.path() + QStringLiteral("/terminal");
    demo::criaTerminalDemo(dir);
    setPastaTerminal(dir);
    const ConfigIni cfg = ConfigIni::read(dir + QStringLiteral("/config.ini"));
    db::Connection conn;
    conn.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()});
    db::setConexaoPadrao(&conn);
    ConsoleOperator op;
    setOperador(&op);
    ModoDocumento = 2;
    {
        TDmTramix dm;
        TDmAcBr acbr;
        TDmProdutos produtos;
        dm.DataModuleCreate(conn);
        dm.entregaIdentidadeSat = [&acbr](const TIdentidadeSat& id) {
            acbr.sCodAtivacao = id.codigoAtivacao;
            acbr.sSwHAssinatura = id.assinaturaSwH;
        };
        IDEmpresaAtual = 1;
        dm.Dados_Empresa(1);
        dm.CarregaDadosEmpresa();
        produtos.DataModuleCreate(dm);
        pos::DefineOperador(dm, {});
        const QString ean = conn.scalar(QStringLiteral("select min(ean13) from produtos where preco_venda = 7.99")).toString();
        std::vector<double> total, dispositivo;
        for (auto _ : state) {
            int id = 0;
            for (int i = 0; i < kItens; ++i) {
                id = pos::RegistraItem(dm, produtos, ean, Quantidade::fromUnits(10000)).idPedido;
            }
            // The device alone: this sale's document, built beforehand (the
            // SAT is set up by the first closing), sent once more after the
            // closing; the emulator answers it like any sale.
            QByteArray xml;
            if (!total.empty() && !GerarSAT(dm, acbr, id, xml)) {
                xml.clear();
            }
            const auto inicio = std::chrono::steady_clock::now();
            const auto r = pos::FechaVendaTerminal(
                dm, acbr, nullptr,
                {{QStringLiteral("DINHEIRO"), Money::fromDouble(100)}, {QStringLiteral("CHEQUE"), Money::fromDouble(59.80)}}, {});
            const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - inicio;
            state.SetIterationTime(d.count() / 1000.0);
            total.push_back(d.count());
            if (r.chave.isEmpty()) {
                state.SkipWithError("no CF-e key");
                break;
            }
            if (!xml.isEmpty()) {
                const auto t0 = std::chrono::steady_clock::now();
                acbr.ACBrSAT1.EnviarDadosVenda(QString::fromUtf8(xml));
                const std::chrono::duration<double, std::milli> e = std::chrono::steady_clock::now() - t0;
                dispositivo.push_back(e.count());
            }
        }
        state.counters["mediana_ms"] = mediana(total);
        state.counters["dispositivo_ms"] = mediana(dispositivo);
    }
    db::setConexaoPadrao(nullptr);
    setOperador(nullptr);
    unsetenv("PDV_SATEMU_DIR");
}

} // namespace

BENCHMARK(BM_Fechamento20Itens2Pagamentos)->Iterations(kVendas)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
