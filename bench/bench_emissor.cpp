// The sale screen's item queue on a demo terminal (embedded database, the
// offscreen platform), the window and its receipt lines included:
// - BM_FilaCadenciaZero: 1,000 scanned codes queued at once, drained at
//   cadence 0; counter itens_por_s.
// - BM_EnterAteLinha: one code typed and Enter, timed until its line is in
//   the receipt on screen; counter mediana_ms, the median of 1,000 items.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_emissor

#include "common/ConsoleOperator.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "demo/DemoTerminal.h"
#include "shell/Sistema.h"
#include "ui/FrmEmiCupom.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <vector>

using namespace pdv;

namespace {

// Count of codes queued in one iteration of BM_FilaCadenciaZero and the iteration count of
// BM_EnterAteLinha, so its timing vector ends with 1,000 entries; the first-100 and last-100
// averages need at least 100 of them.
constexpr int kItens = 1000;

// One sale window on a scratch demo terminal, shared by the steps of one benchmark; pasta is
// declared first, so the temporary folder holding the terminal is removed last, after the window
// and the modules are gone.
struct Tela {
    QTemporaryDir pasta;
    ConsoleOperator op;
    Sistema sistema;
    std::unique_ptr<ui::TFrmEmiCupom> janela;
    QLineEdit* codigo = nullptr;
    QPlainTextEdit* memo = nullptr;
    QString ean;

    Tela()
    {
        // The order matters: the terminal folder and the operator are set before the modules are
        // created, and the default connection is only queried after criaModulos.
        const QString dir = pasta.path() + QStringLiteral("/terminal");
        demo::criaTerminalDemo(dir);
        setPastaTerminal(dir);
        setOperador(&op);
        sistema.criaModulos();
        IDEmpresaAtual = 1;
        // min over the non-fractional products picks the same product on every run.
        ean = db::conexaoPadrao()
                  .scalar(QStringLiteral("select min(ean13) from produtos where fracionado = 'N'"))
                  .toString();
        janela = std::make_unique<ui::TFrmEmiCupom>(sistema);
        // The customer identification callback answers true at once, so no step of the sale waits
        // on a prompt.
        janela->logica().identificaCliente = [] { return true; };
        janela->logica().setCadenciaMs(0);
        janela->show();
        // Widgets are looked up by object name; if either is missing the pointer stays null and
        // enter or blockCount would dereference it.
        codigo = janela->findChild<QLineEdit*>(QStringLiteral("EdtProduto"));
        memo = janela->findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
        // The sale is open before anything is timed.
        enter(ean);
        esvazia();
    }
    ~Tela()
    {
        janela.reset();
        db::setConexaoPadrao(nullptr);
        setOperador(nullptr);
    }

    // The code typed into the entry and Enter pressed.
    void enter(const QString& c)
    {
        // sendEvent delivers the key press synchronously to the entry; the item itself is taken
        // from the queue later by the event loop, which esvazia or the caller's loop keeps
        // running.
        codigo->setText(c);
        QKeyEvent aperta(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(codigo, &aperta);
    }
    void esvazia()
    {
        // Busy-waits on the event loop until the pending list is empty; it never returns if the
        // queue does not drain.
        while (!janela->logica().CdsListaProd().empty()) {
            QApplication::processEvents();
        }
    }
};

void BM_FilaCadenciaZero(benchmark::State& state)
{
    Tela t;
    for (auto _ : state) {
        // One iteration only: the timed span covers queueing all 1,000 codes and draining them,
        // e.g. 0.5 s gives itens_por_s = 1000 / 0.5 = 2000.
        const auto inicio = std::chrono::steady_clock::now();
        for (int i = 0; i < kItens; ++i) {
            t.janela->logica().EdtProdutoExit(t.ean);
        }
        t.esvazia();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - inicio;
        state.SetIterationTime(d.count());
        state.counters["itens_por_s"] = kItens / d.count();
    }
}

void BM_EnterAteLinha(benchmark::State& state)
{
    Tela t;
    std::vector<double> ms;
    ms.reserve(kItens);
    for (auto _ : state) {
        // The line count before the press; the loop below spins the event loop until the receipt
        // has any new block.
        const int linhas = t.memo->blockCount();
        const auto inicio = std::chrono::steady_clock::now();
        t.enter(t.ean);
        while (t.memo->blockCount() == linhas) {
            QApplication::processEvents();
        }
        const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - inicio;
        // d is in milliseconds and SetIterationTime takes seconds, hence the division by 1000.
        state.SetIterationTime(d.count() / 1000.0);
        ms.push_back(d.count());
    }
    // Averages of the first and last 100 items show whether the time grows as the receipt gets
    // longer.
    state.counters["primeiros_100_ms"] = std::accumulate(ms.begin(), ms.begin() + 100, 0.0) / 100;
    state.counters["ultimos_100_ms"] = std::accumulate(ms.end() - 100, ms.end(), 0.0) / 100;
    // nth_element puts the middle value at index 500 of 1,000, so the reported median is the upper
    // of the two middle values.
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    state.counters["mediana_ms"] = ms[ms.size() / 2];
}

} // namespace

BENCHMARK(BM_FilaCadenciaZero)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnterAteLinha)->Iterations(kItens)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The platform is chosen when QApplication is built, so the offscreen default must be set
    // before it; an explicit value is left as given.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
