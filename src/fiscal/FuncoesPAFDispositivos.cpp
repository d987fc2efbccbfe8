// The terminal's device operations: the fiscal-printer presence check and
// management report, and the checkout scale. They reach the devices through
// the current device module.

#include "common/FuncoesPAF.h"
#include "common/Operator.h"
#include "fiscal/DmAcBr.h"

namespace pdv {

namespace {

const QString kErroImpressora = QStringLiteral("Erro ao comunicar com a impressora!!!");

} // namespace

bool TFuncoesPAF::VerificaImpressoraLigada()
{
    // The ECF is closed first so that Ativar opens the port from scratch. A result of true then
    // means the printer answered just now, not that an earlier session is still marked active.
    TECF& ecf = TDmAcBr::atual().ACBrECF1;
    ecf.Desativar();
    try {
        ecf.Ativar();
    } catch (const std::runtime_error&) {
        return false;
    }
    return ecf.Ativo();
}

void TFuncoesPAF::FechaPortaSerial() { TDmAcBr::atual().ACBrECF1.Desativar(); }

bool TFuncoesPAF::Abre_RelatorioGerencial(int Indice)
{
    TECF& ecf = TDmAcBr::atual().ACBrECF1;
    try {
        // A zero or negative index is sent as 0.
        ecf.AbreRelatorioGerencial(Indice > 0 ? Indice : 0);
    } catch (const std::runtime_error&) {
        operador().error(kErroImpressora);
        return false;
    }
    return true;
}

void TFuncoesPAF::ImprimeRelatorioGerencial(const QString& pTexto)
{
    TECF& ecf = TDmAcBr::atual().ACBrECF1;
    try {
        // Each report line is sent with CRLF added. A failure is only shown to the operator, so
        // the caller goes on with the next line.
        ecf.LinhaRelatorioGerencial(pTexto + QStringLiteral("\r\n"));
    } catch (const std::runtime_error&) {
        operador().error(kErroImpressora);
    }
}

void TFuncoesPAF::FechaRelatorioGerencial(int /*pTipoDoc*/)
{
    TECF& ecf = TDmAcBr::atual().ACBrECF1;
    try {
        ecf.FechaRelatorio();
    } catch (const std::runtime_error&) {
        operador().error(kErroImpressora);
    }
}

bool TFuncoesPAF::AtivarBalancaCaixa()
{
    TBalanca& bal = TDmAcBr::atual().ACBrBAL1;
    // The scale is closed before its settings are changed so that Ativar opens it with the new
    // port and serial settings taken from the globals.
    bal.Desativar();
    bal.Modelo = gModeloBal;
    bal.HandShake = gHandShake;
    bal.Parity = gParity;
    bal.StopBits = gStopBits;
    bal.DataBits = gDataBits;
    bal.BaudRate = gBaudRate;
    bal.Porta = gPortaBal;
    try {
        bal.Ativar();
    } catch (const std::runtime_error&) {
        // The reason is kept in ACBrBAL1.UltimoErro().
        return false;
    }
    return bal.Ativo();
}

double TFuncoesPAF::CapturarPesoBalanca()
{
    TBalanca& bal = TDmAcBr::atual().ACBrBAL1;
    try {
        bal.LePeso(kEsperaPesoBalancaMs);
    } catch (const std::runtime_error&) {
        // A failed reading returns 0.0, which the caller cannot tell apart from an empty pan.
        return 0.0;
    }
    return bal.UltimoPesoLido();
}

void TFuncoesPAF::FinalizaLeitura() { TDmAcBr::atual().ACBrBAL1.Desativar(); }

} // namespace pdv
