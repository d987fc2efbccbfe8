#pragma once
// What the TEF tests share: a wait that lets the manager simulator take a
// step at every pause (no real sleeping), a printer that keeps the raw jobs,
// and a terminal whose TEF settings point at a manager folder of the test.

#include "common/FuncoesPAF.h"
#include "common/Impressora.h"
#include "common/Terminal.h"
#include "payments/Tef.h"
#include "SimuladorTEF.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>

#include <functional>
#include <numeric>
#include <vector>

namespace pdv::test {

// Records every pause; on each one the manager (aCada) may take a step.
struct EsperaTeste final : IEsperaTef {
    std::vector<int> esperas;
    std::function<void()> aCada;
    void espera(int ms) override
    {
        esperas.push_back(ms);
        if (aCada) {
            aCada();
        }
    }
    long total() const { return std::accumulate(esperas.begin(), esperas.end(), 0L); }
};

// The raw print jobs, one QByteArray each; with `falha` the printer takes
// nothing and the job fails.
struct Captura {
    QList<QByteArray> trabalhos;
    bool falha = false;
};

class ImpressoraCaptura final : public IImpressoraRaw {
public:
    explicit ImpressoraCaptura(Captura& c) : m_c(c) {}
    bool iniciaDocumento(const QString&) override
    {
        m_c.trabalhos.append(QByteArray());
        return true;
    }
    qint64 escreve(const char* dados, qint64 tamanho) override
    {
        if (m_c.falha) {
            return 0;
        }
        m_c.trabalhos.last().append(dados, tamanho);
        return tamanho;
    }
    bool terminaDocumento() override { return !m_c.falha; }
    QString motivoFalha() const override { return m_c.falha ? "sem papel" : QString(); }

private:
    Captura& m_c;
};

inline tefsim::Configuracao configuracaoSimulador(const QString& pasta)
{
    tefsim::Configuracao c;
    c.pasta = pasta;
    return c;
}

// The terminal folder raiz/terminal and the TEF settings of the tests: the
// manager in raiz/gp, the bounds at their defaults, three cards, two copies.
inline void preparaTerminalTef(TFuncoesPAF& paf, const QString& raiz)
{
    QDir().mkpath(raiz + "/terminal");
    setPastaTerminal(raiz + "/terminal");
    paf.gPathTEF = raiz + "/gp/";
    paf.gTempoRespostaTEF = 180;
    paf.gTempoStatusTEF = 30;
    paf.gTentativasGP = 3;
    paf.gCartoes = 3;
    paf.sTEFViaUnica = true;
    paf.gNOME_APLICACAO = "EMISSOR PDV";
    paf.gNOME_EXECUTAVEL = "PDVLINUX";
    paf.gVERSAO = "1.0.0.0";
    paf.gRazao_social = "SOFTWARE HOUSE LTDA";
}

} // namespace pdv::test
