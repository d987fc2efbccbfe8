/*
 * Prints the CF-e-SAT receipt through a painter function registered at run time. Each
 * TSATExtratoFortes print method parses the XML with LeCFe and lays it out with MontaExtratoVenda
 * or MontaExtratoCancelamento, using options derived from the paper width and margins. It then
 * hands the document to imprime, which calls the registered painter or raises TErroImpressora when
 * none is set. The painter lives in a function-local static, so it must be registered before any
 * print call.
 */
#include "fiscal/ExtratoPagina.h"

#include "fiscal/ReciboSat.h"

#include <cmath>

namespace pdv {

namespace {

ImpressaoPaginaExtrato& impressaoRegistrada()
{
    static ImpressaoPaginaExtrato impressao;
    return impressao;
}

void imprime(const TSATExtratoFortes& extrato, const TDocumentoExtrato& doc)
{
    const ImpressaoPaginaExtrato& impressao = impressaoRegistrada();
    if (!impressao) {
        throw TErroImpressora(kMsgSemImpressaoPagina);
    }
    impressao(doc, extrato);
}

} // namespace

ImpressaoPaginaExtrato setImpressaoPaginaExtrato(ImpressaoPaginaExtrato impressao)
{
    // The old painter is moved out before the new one is moved in, so the caller gets back exactly
    // what was registered.
    ImpressaoPaginaExtrato anterior = std::move(impressaoRegistrada());
    impressaoRegistrada() = std::move(impressao);
    return anterior;
}

double LarguraPapelMm(const TSATExtratoFortes& extrato)
{
    const int v = extrato.LarguraBobina;
    if (v <= 0) {
        return 80.0;
    }
    // Values above 120 are read as pixels at 96 per inch, e.g. 302 × 25.4 / 96 ≈ 79.9 mm.
    return v <= 120 ? double(v) : v * 25.4 / 96.0;
}

TOpcoesExtrato OpcoesExtratoPagina(const TSATExtratoFortes& extrato, bool resumido)
{
    TOpcoesExtrato o;
    const double util = LarguraPapelMm(extrato) - qMax(0, extrato.MargemEsquerda) - qMax(0, extrato.MargemDireita);
    // Negative margins count as zero. For example, 80 mm with 4 mm margins leaves 72 mm, which
    // gives 72 × 48 / 72 = 48 columns; the result is clamped to 32..64.
    o.colunas = qBound(32, int(std::lround(util * 48.0 / 72.0)), 64);
    o.resumido = resumido;
    o.imprimeQRCode = extrato.ImprimeQRCode;
    o.mascaraQCom = extrato.MascaraQCom;
    o.mascaraVUnCom = extrato.MascaraVUnCom;
    o.site = extrato.Site;
    o.mensagemQRCode = extrato.MensagemQRCode;
    return o;
}

void TSATExtratoFortes::ImprimirExtrato(const QByteArray& xml)
{
    imprime(*this, MontaExtratoVenda(LeCFe(xml), OpcoesExtratoPagina(*this, false)));
}

void TSATExtratoFortes::ImprimirExtratoResumido(const QByteArray& xml)
{
    imprime(*this, MontaExtratoVenda(LeCFe(xml), OpcoesExtratoPagina(*this, true)));
}

void TSATExtratoFortes::ImprimirExtratoCancelamento(const QByteArray& xmlVenda, const QByteArray& xmlCancelamento)
{
    imprime(*this, MontaExtratoCancelamento(LeCFe(xmlVenda), LeCFe(xmlCancelamento), OpcoesExtratoPagina(*this, false)));
}

} // namespace pdv
