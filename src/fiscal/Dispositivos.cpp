/*
 * Drives the fiscal printer and the checkout scale held by the current device module. Each
 * component exception becomes a false or zero return, an operator message, or a RecusaDispositivo,
 * depending on how much the caller can go on without the device.
 */
#include "fiscal/Dispositivos.h"

#include "common/Operator.h"
#include "common/Recusa.h"
#include "fiscal/DmAcBr.h"

namespace pdv {

namespace {

const QString kErroImpressora = QStringLiteral("Erro ao comunicar com a impressora!!!");

} // namespace

bool VerificaImpressoraLigada()
{
    TECF& ecf = TDmAcBr::atual().ACBrECF1;
    // Deactivating first means each check opens the port again instead of trusting an earlier
    // session.
    ecf.Desativar();
    try {
        ecf.Ativar();
    } catch (const std::runtime_error&) {
        return false;
    }
    return ecf.Ativo();
}

void FechaPortaSerial() { TDmAcBr::atual().ACBrECF1.Desativar(); }

void Abre_RelatorioGerencial(int Indice)
{
    TECF& ecf = TDmAcBr::atual().ACBrECF1;
    try {
        // Any negative index is sent as 0, the printer's default report.
        ecf.AbreRelatorioGerencial(Indice > 0 ? Indice : 0);
    } catch (const std::runtime_error&) {
        throw RecusaDispositivo(kErroImpressora);
    }
}

// A line or the closing that fails is told and the report goes on: the
// printer may still take the next line, and the closing is always tried.
void ImprimeRelatorioGerencial(const QString& pTexto)
{
    TECF& ecf = TDmAcBr::atual().ACBrECF1;
    try {
        ecf.LinhaRelatorioGerencial(pTexto + QStringLiteral("\r\n"));
    } catch (const std::runtime_error&) {
        operador().error(kErroImpressora);
    }
}

void FechaRelatorioGerencial(int /*pTipoDoc*/)
{
    TECF& ecf = TDmAcBr::atual().ACBrECF1;
    try {
        ecf.FechaRelatorio();
    } catch (const std::runtime_error&) {
        operador().error(kErroImpressora);
    }
}

bool AtivarBalancaCaixa(const TFuncoesPAF& paf)
{
    TBalanca& bal = TDmAcBr::atual().ACBrBAL1;
    // The scale is deactivated before its model and line settings change, and is then activated
    // again with the new values.
    bal.Desativar();
    bal.Modelo = paf.gModeloBal;
    bal.HandShake = paf.gHandShake;
    bal.Parity = paf.gParity;
    bal.StopBits = paf.gStopBits;
    bal.DataBits = paf.gDataBits;
    bal.BaudRate = paf.gBaudRate;
    bal.Porta = paf.gPortaBal;
    try {
        bal.Ativar();
    } catch (const std::runtime_error&) {
        // The reason is kept in ACBrBAL1.UltimoErro().
        return false;
    }
    return bal.Ativo();
}

double CapturarPesoBalanca()
{
    TBalanca& bal = TDmAcBr::atual().ACBrBAL1;
    try {
        bal.LePeso(bal.EsperaPesoMs);
    } catch (const std::runtime_error&) {
        // A failed or timed-out read gives 0.0, the same value as no weight. The caller cannot
        // tell these two cases apart from the return value.
        return 0.0;
    }
    return bal.UltimoPesoLido();
}

void FinalizaLeitura() { TDmAcBr::atual().ACBrBAL1.Desativar(); }

} // namespace pdv
