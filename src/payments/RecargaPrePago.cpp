/*
 * Bridges the recharge window to the terminal's TEF routines. TTefRecarga adapts a TTef to
 * ITefRecarga and routes its panel messages to the window whenever one is attached. TRecargaPre
 * drives the recharge: Confirmar checks the fields and asks the operator, then realiza clears slot
 * 0, makes sure the manager answers and sends the CEL request. It then reads the response and, on
 * approval, records the row, prints the receipt and confirms from the saved copy. A guard in
 * Confirmar clears the phone fields and resets the label on every exit after the operator agrees,
 * including when realiza throws.
 */
#include "payments/RecargaPrePago.h"

#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/Library.h"
#include "common/Operator.h"
#include "sales/DmTramix.h"

#include <QDir>
#include <QFile>

namespace pdv {

// Unlike FuncaoVendaTEF, no identity check and no automation lines are added. The id from
// novaIdentificacao also becomes gIdentifica, which the status and response readers compare
// against. The DDD goes in 150-001, the number in 150-002 and the CEP in 210-036, with both pauses
// running through IEsperaTef.
void FuncaoVendaRecarga(TTef& tef, const QString& pDDD, const QString& pNumTel, const QString& pCEP)
{
    tef.ExibeMensagem(0, QStringLiteral("Realizando Recarga de Pré pago."));
    tef.espera().espera(500);
    const QString id = tef.novaIdentificacao();
    tef.escreveRequisicao({QStringLiteral("000-000 = CEL"), QStringLiteral("001-000 = ") + id,
                           QStringLiteral("150-001 = ") + pDDD, QStringLiteral("150-002 = ") + pNumTel,
                           QStringLiteral("210-036 = ") + pCEP, QStringLiteral("999-999 = 0")});
    tef.espera().espera(1000);
}

TTefRecarga::TTefRecarga(TFuncoesPAF& paf, TTransacaoCartao& transacao, IEsperaTef& espera)
    : m_paf(paf)
    , m_tef(paf, transacao, espera, [this](const QString& texto) {
        if (m_painel)
            m_painel(texto);
        else if (m_paf.Painel)
            m_paf.Painel(texto);
    })
{
}

ITefRecarga::Retorno TTefRecarga::AnalizaArquivoRetorno(int pControle)
{
    // An empty cancellation path removes nothing. The fields come from the TTransacaoCartao that
    // AnalizaArquivoRetorno has just reset and filled, so nsu and nomeRede are only set for an
    // approval.
    const RetornoTef r = m_tef.AnalizaArquivoRetorno(QString(), pControle);
    const TTransacaoCartao& t = m_tef.transacao();
    Retorno retorno;
    retorno.aprovado = r.aprovado;
    retorno.mensagem = r.mensagem;
    retorno.possuiLinhas = t.gPossuiCampo29;
    retorno.valor = t.gVrOriginalTEF;
    retorno.nsu = t.gNSU;
    retorno.nomeRede = t.gNomeRede;
    return retorno;
}

bool TTefRecarga::ImprimeTransacaoTEFNFCe(int vias, int pControle)
{
    // Only vias and the slot matter here; the reprint flag, amount, document and description are
    // not used by TTef's printing.
    return m_tef.ImprimeTransacaoTEFNFCe(false, vias, Money(), QString(), QString(), pControle);
}

const QString TRecargaPre::kAguardando = QStringLiteral("Aguardando os dados para recarga");

TRecargaPre::TRecargaPre(TDmTramix& dm, ITefRecarga& tef) : m_dm(dm), m_tef(tef)
{
    // The lambda captures this, which is why the destructor unregisters it before the object goes
    // away.
    m_tef.setPainel([this](const QString& texto) { setInforma(texto); });
}

TRecargaPre::~TRecargaPre() { m_tef.setPainel(nullptr); }

void TRecargaPre::setInforma(const QString& texto)
{
    m_informa = texto;
    if (aoInformar)
        aoInformar(texto);
}

void TRecargaPre::frente()
{
    if (trazParaFrente)
        trazParaFrente();
}

CamposRecarga TRecargaPre::Mostrar()
{
    CamposRecarga campos;
    // When the company can't be loaded, the CEP stays empty for the operator to type.
    if (m_dm.Dados_Empresa(IDEmpresaAtual))
        campos.cep = SomenteNumeros(m_dm.CdsEmpresa.text(QStringLiteral("CEP")));
    setInforma(kAguardando);
    return campos;
}

void TRecargaPre::verifica(const CamposRecarga& c) const
{
    // Only the digits are compared, so mask punctuation doesn't count: "11-98765" and "1198765"
    // match. The first failing check throws with the field to select, in the order DDD, number,
    // CEP.
    if (SomenteNumeros(c.ddd1) != SomenteNumeros(c.ddd2))
        throw RecusaCampoRecarga(QStringLiteral("DDD diferente. Verifique!"), CampoRecarga::DDD1);
    if (SomenteNumeros(c.celular1) != SomenteNumeros(c.celular2))
        throw RecusaCampoRecarga(QStringLiteral("Nº do celular diferente. Verifique!"), CampoRecarga::Celular1);
    if (!ValidaCEP(c.cep))
        throw RecusaCampoRecarga(QStringLiteral("CEP inválido. Verifique!"), CampoRecarga::CEP);
}

void TRecargaPre::Confirmar(CamposRecarga& campos)
{
    verifica(campos);
    if (!operador().confirm(QStringLiteral("Confirma a recarga?")))
        return;

    // Whatever happens from here on, the window is left ready for the next
    // recharge.
    struct Pronto {
        TRecargaPre& r;
        CamposRecarga& c;
        ~Pronto()
        {
            c.ddd1.clear();
            c.ddd2.clear();
            c.celular1.clear();
            c.celular2.clear();
            // The CEP is kept, so the company's prefilled code stays for the next recharge.
            r.setInforma(kAguardando);
        }
    } pronto{*this, campos};

    // An exception from realiza still runs Pronto's destructor before it reaches the caller.
    realiza(campos);
}

void TRecargaPre::realiza(const CamposRecarga& campos)
{
    // A slot of its own: the sale's cards are 1, 2, ... and a card's
    // unsettled approval must never be cleared or confirmed for a recharge.
    constexpr int kTransacao = 0;

    // Leftover exchange files and slot 0's copy are cleared before anything is sent, so no earlier
    // status or response can answer this request.
    m_tef.ApagaArquivosTEF(kTransacao);
    m_tef.CarregarDadosPathTEF();
    // Only one start attempt is made here, with no second check. If the manager still doesn't
    // answer, the request is sent anyway, and AnalizaArquivoRetorno warns and withdraws it after
    // the status wait.
    if (!m_tef.VerificaGerenciadorPadrao()) {
        frente();
        operador().inform(QStringLiteral("Gerenciador padrão desativado e será ativado automaticamente!"));
        m_tef.AbreGerenciadorPadrao();
    }

    m_tef.FuncaoVendaRecarga(SomenteNumeros(campos.ddd1), SomenteNumeros(campos.celular1),
                             SomenteNumeros(campos.cep));
    const ITefRecarga::Retorno r = m_tef.AnalizaArquivoRetorno(kTransacao);
    frente();
    // Two copies are printed only when the settings ask for them and the response had receipt
    // lines; VIAS on without lines gives 1.
    const int vias = m_tef.duasVias() && r.possuiLinhas ? 2 : 1;

    if (!r.aprovado) {
        m_tef.ApagaArquivosTEF(kTransacao);
        frente();
        if (!r.mensagem.isEmpty()) // no answer at all was told already
            operador().warn(r.mensagem);
        return;
    }

    // The customer has been charged: a row that cannot be recorded is told
    // to the operator (by the store) and the recharge goes on to be
    // confirmed.
    m_dm.GravaDadosRecarga(campos.ddd1, campos.celular1, r.valor, r.nsu, r.nomeRede);

    if (!r.possuiLinhas) {
        // Nothing to print: the approval is confirmed from its saved copy.
        m_tef.ConfirmaTransacao(kTransacao);
        m_tef.ApagaArquivosTEF(kTransacao);
        if (!r.mensagem.isEmpty())
            operador().inform(r.mensagem);
        return;
    }

    // The operator message stays for 2 units of prazos.segundoMensagemMs before printing starts.
    m_tef.ExibeMensagem(2, r.mensagem);
    for (;;) {
        if (m_tef.ImprimeTransacaoTEFNFCe(vias, kTransacao)) {
            m_tef.ConfirmaTransacao(kTransacao);
            m_tef.ApagaArquivosTEF(kTransacao);
            m_tef.ApagaArquivosTemporariosTEF();
            return;
        }
        // Declining a retry still confirms the approval below, since the customer was charged; the
        // operator is then asked to reprint.
        if (!operador().confirm(QStringLiteral("Impressora não responde. Tentar novamente? ")))
            break;
    }
    m_tef.ConfirmaTransacao(kTransacao);
    operador().inform(QStringLiteral("Transação TEF confirmada. Favor reimprimir a ultima transação!"));
    m_tef.ApagaArquivosTEF(kTransacao);
    m_tef.ApagaArquivosTemporariosTEF();
}

} // namespace pdv
