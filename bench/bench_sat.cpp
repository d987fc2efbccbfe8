// Cost of issuing a sale's CF-e on the demo terminal, against the SAT unit
// emulator its settings name: building the document from the stored
// 20-item sale (GerarSAT), and the whole issue step (build, send to the
// library, record the key and keep the answer in nfe_xml: EmiteSAT, as the
// closing calls it, without the receipt). Each reports the median in the
// counter mediana_ms.
//
// Run: build/bench/bench_sat   (the demo terminal and the emulator's state
// are created in the system's temporary folder and removed at the end)

#include "common/ConsoleOperator.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "demo/DemoTerminal.h"
#include "fiscal/DmAcBr.h"
#include "pos/AjustaSat.h"
#include "pos/EmissaoSat.h"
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

constexpr int kItensVenda = 20;
constexpr int kEmissoes = 200;

struct Terminal {
    QTemporaryDir pasta;
    QTemporaryDir estadoSat;
    db::Connection conn;
    ConsoleOperator op;
    TDmTramix dm;
    TDmAcBr acbr;
    TDmProdutos produtos;
    int idPedido = 0;

    Terminal()
    {
        setenv("PDV_SATEMU_DIR", QFile::encodeName(estadoSat.path()).constData(), 1);
        const QString dir = pasta.path() + QStringLiteral("/terminal");
        demo::criaTerminalDemo(dir);
        setPastaTerminal(dir);
        const ConfigIni cfg = ConfigIni::read(dir + QStringLiteral("/config.ini"));
        conn.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()});
        db::setConexaoPadrao(&conn);
        setOperador(&op);
        dm.DataModuleCreate(conn);
        dm.entregaIdentidadeSat = [this](const TIdentidadeSat& id) {
            acbr.sCodAtivacao = id.codigoAtivacao;
            acbr.sSwHAssinatura = id.assinaturaSwH;
        };
        IDEmpresaAtual = 1;
        dm.Dados_Empresa(IDEmpresaAtual);
        dm.CarregaDadosEmpresa();
        produtos.DataModuleCreate(dm);
        pos::DefineOperador(dm, {});
        const QString ean = conn.scalar(QStringLiteral("select min(ean13) from produtos where fracionado = 'N'")).toString();
        for (int i = 0; i < kItensVenda; ++i) {
            idPedido = pos::RegistraItem(dm, produtos, ean, Quantidade::fromUnits(10000)).idPedido;
        }
        // Cash covering the total, with change.
        conn.execute(QStringLiteral("insert into pedido_formapag (id, idpedido, id_formapag_cupom, vincular, valor, troco, "
                                    "tipo_documento) values (gen_id(pedido_formapag_id, 1), :id, 1, 'N', "
                                    "(select sum(valor * quantidade) from pedido_itens where idpedido = :id and cancelado = 'N') + 10, 10, 0)"),
                     {{QStringLiteral("id"), idPedido}});
        AjustaACBrSAT(dm, acbr);
        acbr.ACBrSAT1.Inicializar();
    }

    ~Terminal()
    {
        db::setConexaoPadrao(nullptr);
        setOperador(nullptr);
        unsetenv("PDV_SATEMU_DIR");
    }
};

template <class Passo>
void mide(benchmark::State& state, Passo passo)
{
    Terminal t;
    std::vector<double> ms;
    ms.reserve(kEmissoes);
    for (auto _ : state) {
        const auto inicio = std::chrono::steady_clock::now();
        if (!passo(t)) {
            state.SkipWithError("the step failed");
            break;
        }
        const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - inicio;
        state.SetIterationTime(d.count() / 1000.0);
        ms.push_back(d.count());
    }
    if (!ms.empty()) {
        std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
        state.counters["mediana_ms"] = ms[ms.size() / 2];
    }
}

void BM_GerarSAT20Itens(benchmark::State& state)
{
    mide(state, [](Terminal& t) {
        QByteArray xml;
        return GerarSAT(t.dm, t.acbr, t.idPedido, xml);
    });
}

void BM_EmiteSAT20Itens(benchmark::State& state)
{
    mide(state, [](Terminal& t) { return EmiteSAT(t.dm, t.acbr, t.idPedido); });
}

} // namespace

BENCHMARK(BM_GerarSAT20Itens)->Iterations(kEmissoes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmiteSAT20Itens)->Iterations(kEmissoes)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
