/*
 * Works the payment window of the open sale on two datasets of m_dm: the header (CdsPedidos) and
 * its payment rows (CdsPedidoFP). FormShow must run first, since it sets m_idPedido, which every
 * total and limit below reads, and writes the header totals. Discount and surcharge are taken only
 * while no payment row exists. Each payment is checked for its kind, asked for, saved at once, and
 * may confirm the window by itself. Confirmar then works out the change from the cash rows. Every
 * refusal is thrown as a Recusa for the window to show.
 */
#include "pos/FecharCupom.h"

#include "common/FuncoesPAF.h"
#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "common/db/DataSet.h"
#include "sales/ConfigEmpresa.h"
#include "sales/DmTramix.h"
#include "sales/InsereItem.h"
#include "sales/RegraItemPedido.h"
#include "common/ValorDigitado.h"
#include "pos/VendaTerminal.h"

#include <algorithm>

namespace pdv::pos {

namespace {

const QString kValor = QStringLiteral("VALOR");
const QString kValorTotal = QStringLiteral("VALOR_TOTAL");
const QString kValorTroco = QStringLiteral("VALOR_TROCO");
const QString kDesconto = QStringLiteral("DESCONTO");
const QString kAcrescimo = QStringLiteral("ACRESCIMO");
const QString kTipoDocumento = QStringLiteral("TIPO_DOCUMENTO");
const QString kIdFormaPag = QStringLiteral("ID_FORMAPAG");

// A null field reads as zero, so an unset DESCONTO, ACRESCIMO or TROCO adds nothing to a sum.
Money moneyDe(const QVariant& v) { return v.isNull() ? Money() : Money::fromDouble(v.toDouble()); }
// Clamps at zero for remaining amounts and change: items 50.00 paid 60.00 gives remaining 0, while
// the other way round gives change 0.
Money naoNegativo(Money m) { return std::max(m, Money()); }

inline constexpr const char* kMsgSemFormaSelecionada = "Selecione a forma de pagamento em \"Prazo de Pagamento\".";

} // namespace

void ValidaValorFormaPag(Money valor)
{
    if (valor <= Money()) {
        throw Recusa(QString::fromUtf8(kMsgInformeValor));
    }
}

TFecharCupom::TFecharCupom(TDmTramix& dm, PedeValorFormaPag pedeValor) : m_dm(dm), m_pedeValor(std::move(pedeValor))
{
}

int TFecharCupom::decimais() const { return m_dm.decimaisPagamento(); }

// Asked of m_dm on every call for sale m_idPedido, so it follows rows saved just before; before
// FormShow the sale is 0.
Money TFecharCupom::pago() { return m_dm.RetornaTotalFormaPafCupom(m_idPedido); }

Money TFecharCupom::campo(const char* nome) const { return moneyDe(m_dm.CdsPedidos.field(QString::fromLatin1(nome))); }

bool TFecharCupom::temPagamento() const { return m_dm.CdsPedidoFP.isOpen() && !m_dm.CdsPedidoFP.isEmpty(); }

// Opens the edit only when none is pending, so several field changes build up in one edit until a
// save.
void TFecharCupom::cabecalhoEmEdicao()
{
    if (!m_dm.CdsPedidos.editing()) {
        m_dm.CdsPedidos.edit();
    }
}

// Both sides are cut to the payment decimals before subtracting, so a fraction below a cent never
// leaves a remaining amount.
void TFecharCupom::atualizaRestante()
{
    const int d = decimais();
    TATALPAGO = pago();
    RESTANTE = naoNegativo(campo("VALOR_TOTAL").truncated(d) - TATALPAGO.truncated(d));
}

void TFecharCupom::FormShow()
{
    // Cleared first, so a refusal below leaves the window unconfirmed.
    sOK = false;
    db::DataSet& cab = m_dm.CdsPedidos;
    if (!cab.isOpen() || cab.isEmpty()) {
        throw Recusa(QStringLiteral("Não há registro para o fechamento!"));
    }
    m_idPedido = cab.integer(QStringLiteral("ID"));
    // The unit may hold a document of it: its payments stay as they are.
    ConfereVendaAlteravel(cab.connection(), m_idPedido);
    m_dm.Dados_PedidoFP(m_idPedido, false);
    m_dm.Dados_FormaPagto();

    // RESTANTE here is items less paid, before discount or surcharge: items 100, surcharge 5 gives
    // RESTANTE 100 while VALOR_TOTAL becomes 105; atualizaRestante later uses VALOR_TOTAL.
    const Money itens = m_dm.RetornaTotalCupom(m_idPedido);
    const Money p = pago();
    TATALPAGO = p;
    RESTANTE = naoNegativo(itens - p);

    cabecalhoEmEdicao();
    cab.setField(kValor, itens.toDouble());
    cab.setField(kValorTotal, (itens + campo("ACRESCIMO") - campo("DESCONTO")).truncated(decimais()).toDouble());
    // Payments already past the items' value show as change at once.
    cab.setField(kValorTroco, naoNegativo(p - itens).toDouble());
    GravaDadosOuFalha(cab);
}

bool TFecharCupom::podeAlterarDescontoAcrescimo() const { return !temPagamento(); }

void TFecharCupom::saiValor(const QString& nome, const QString& outro, Money valor, const char* msgNegativo)
{
    // With payments saved, the field is silently left as it was: no refusal is raised.
    if (!podeAlterarDescontoAcrescimo()) {
        return;
    }
    db::DataSet& cab = m_dm.CdsPedidos;
    cabecalhoEmEdicao();
    valor = valor.truncated(decimais());
    // A discount must leave something to pay; a surcharge stays within the
    // amounts the program takes.
    const char* recusa = valor < Money()                                        ? msgNegativo
        : nome == kDesconto && valor > Money() && valor >= campo("VALOR")       ? kMsgDescontoMaiorQueTotal
        : nome == kAcrescimo && valor + campo("VALOR") > kLimiteValor           ? kMsgItemValorInvalido
                                                                                : nullptr;
    // A refused value is written as 0 and the total is recomputed before the throw, so the header
    // never keeps it. For example, VALOR 50 and discount 50 store DESCONTO 0 and VALOR_TOTAL 50
    // plus any surcharge.
    cab.setField(nome, recusa ? 0.0 : valor.toDouble());
    // Discount and surcharge exclude each other.
    if (!recusa && valor > Money()) {
        cab.setField(outro, 0.0);
    }
    cab.setField(kValorTotal,
                 (campo("VALOR") + campo("ACRESCIMO") - campo("DESCONTO")).truncated(decimais()).toDouble());
    atualizaRestante();
    if (recusa) {
        throw Recusa(QString::fromUtf8(recusa));
    }
}

void TFecharCupom::SaiDesconto(Money valor) { saiValor(kDesconto, kAcrescimo, valor, kMsgDescontoNegativo); }

void TFecharCupom::SaiAcrescimo(Money valor) { saiValor(kAcrescimo, kDesconto, valor, kMsgAcrescimoNegativo); }

void TFecharCupom::SelecionaForma(int idFormaPagto)
{
    cabecalhoEmEdicao();
    m_dm.CdsPedidos.setField(kIdFormaPag, idFormaPagto);
}

int TFecharCupom::formaSelecionada() const { return m_dm.CdsPedidos.integer(kIdFormaPag); }

bool TFecharCupom::limiteTransacoesAtingido() const
{
    // No PAFECF or a gCartoes of 0 means no limit; with 2, a third linked cheque or card is
    // refused.
    const int limite = m_dm.PAFECF ? m_dm.PAFECF->gCartoes : 0;
    return limite != 0 && ContaPagamentosVinculados(m_idPedido) >= limite;
}

void TFecharCupom::confereTipo(int tipo)
{
    // Kinds 0, 1 and 6 pass with no check.
    switch (tipo) {
    case 2: {
        db::DataSet& formas = m_dm.CdsFormaPagto;
        if (!formas.locate(QStringLiteral("ID"), formaSelecionada()) || formas.integer(kTipoDocumento) != 2) {
            throw Recusa(QString::fromUtf8(kMsgFormaNaoCartao), TipoMensagem::Informacao);
        }
        break;
    }
    case 3:
    case 4:
    case 5: {
        // A sale on credit needs a customer to owe it: the sale's customer
        // is the anonymous consumer both when the identified one is the
        // consumer and when nobody was identified.
        const int cliente = m_dm.CdsPedidos.integer(QStringLiteral("IDCLIENTE"));
        if (cliente == 0 || cliente == gConfigEmpresa.CLIENTE_PADRAO) {
            throw Recusa(QString::fromUtf8(kMsgPrazoConsumidor));
        }
        break;
    }
    default:
        break;
    }
}

bool TFecharCupom::TeclaForma(int tipo)
{
    // An unknown key returns false before sFormaPag changes.
    if (tipo < 0 || tipo >= int(kTiposPagamento.size())) {
        return false;
    }
    sFormaPag = tipo;
    // The refusals that ask nothing come before the questions.
    confereTipo(tipo);
    bool vinculado = false;
    switch (tipo) {
    case 1:
        // A cheque is linked only when the operator wants the consultation, and only then is the
        // limit checked, so unlinked cheques never count against it.
        if (operador().confirm(QString::fromUtf8(kMsgConsultaCheque))) {
            if (limiteTransacoesAtingido()) {
                throw Recusa(QString::fromUtf8(kMsgLimiteTransacoes), TipoMensagem::Informacao);
            }
            vinculado = true;
        }
        break;
    case 2:
        if (limiteTransacoesAtingido()) {
            throw Recusa(QString::fromUtf8(kMsgLimiteTransacoes), TipoMensagem::Informacao);
        }
        vinculado = operador().confirm(QString::fromUtf8(kMsgVinculadoCartao));
        break;
    case 3:
    case 4:
    case 5:
        vinculado = operador().confirm(QString::fromUtf8(kMsgVinculadoPrazo));
        break;
    default:
        break;
    }
    // Set before adding, so it stays even when the add is refused or cancelled.
    sVincular = vinculado ? QStringLiteral("S") : QStringLiteral("N");
    return AdicionaPagamento(tipo, vinculado);
}

bool TFecharCupom::AdicionaPagamentoForma(int idFormaPagto, bool vinculado)
{
    SelecionaForma(idFormaPagto);
    db::DataSet& formas = m_dm.CdsFormaPagto;
    if (!formas.locate(QStringLiteral("ID"), idFormaPagto)) {
        throw Recusa(QString::fromUtf8(kMsgSemFormaSelecionada));
    }
    const QVariant tipo = formas.field(kTipoDocumento);
    // Checked here because AdicionaPagamento would only return false for such a kind, with no
    // message naming the method.
    if (tipo.isNull() || tipo.toInt() < 0 || tipo.toInt() >= int(kTiposPagamento.size())) {
        throw Recusa(QString::fromUtf8(kMsgFormaTipoDesconhecido)
                         .arg(formas.text(QStringLiteral("DESCRICAO")).trimmed(),
                              tipo.isNull() ? QStringLiteral("vazio") : QString::number(tipo.toInt())));
    }
    return AdicionaPagamento(tipo.toInt(), vinculado);
}

bool TFecharCupom::AdicionaPagamento(int tipo, bool vinculado)
{
    if (tipo < 0 || tipo >= int(kTiposPagamento.size())) {
        return false;
    }
    const TTipoPagamento& k = kTiposPagamento[std::size_t(tipo)];
    db::DataSet& formas = m_dm.CdsFormaPagto;
    if (formaSelecionada() <= 0 || !formas.locate(QStringLiteral("ID"), formaSelecionada())) {
        throw Recusa(QString::fromUtf8(kMsgSemFormaSelecionada));
    }
    const QString cnpjOperadora = formas.text(QStringLiteral("CNPJ_OPERADORA"));
    const int idForma = formaSelecionada();
    // Repeated for callers that skip TeclaForma; a key press runs it twice.
    confereTipo(tipo);
    if (vinculado && (tipo == 1 || tipo == 2) && limiteTransacoesAtingido()) {
        throw Recusa(QString::fromUtf8(kMsgLimiteTransacoes), TipoMensagem::Informacao);
    }

    // 1. The value.
    const std::optional<Money> pedido = m_pedeValor ? m_pedeValor(QString::fromUtf8(k.tituloValor), RESTANTE)
                                                    : std::optional<Money>();
    // A cancelled prompt, or no prompt function at all, adds nothing and returns false.
    if (!pedido) {
        return false;
    }
    ValidaValorFormaPag(*pedido);
    Money valor = *pedido;
    const int d = decimais();
    const Money total = campo("VALOR_TOTAL");

    // 2. With the TEF Discado manager the cash part of a sale paid also by
    // linked cheque or card must leave something to them.
    const int tipoTef = m_dm.PAFECF ? m_dm.PAFECF->sTipoTef : 0;
    // Total 100 with a linked card row saved: cash of 100 is refused, 99.99 is taken.
    if (tipo == 0 && (tipoTef == 0 || tipoTef == 2) && ContaPagamentosVinculados(m_idPedido) > 0 &&
        valor.truncated(d) >= total.truncated(d)) {
        throw Recusa(QString::fromUtf8(kMsgRestanteMaiorTotal));
    }

    // 3. Paid after this payment. A cash, credit or other payment replaces
    // the row of its kind (the new row carries both values). A second cheque
    // or card is a row of its own beside the first, so both count.
    const Money p = pago();
    db::DataSet& fp = m_dm.CdsPedidoFP;
    bool substitui = false;
    Money valorExistente;
    // Cash row of 30 and a new cash payment of 20: valor becomes 50 and pagoDepois is p + 50 - 30.
    if (tipo != 1 && tipo != 2 && fp.locate(kTipoDocumento, tipo)) {
        substitui = true;
        valorExistente = moneyDe(fp.field(kValor));
        valor += valorExistente;
    }
    const Money pagoDepois = substitui ? p + valor - valorExistente : p + valor;
    const Money troco = naoNegativo(pagoDepois.truncated(d) - total.truncated(d));

    // 4. Change only in cash.
    if (troco > Money()) {
        // Change from a cheque, card or credit payment is refused before anything is saved.
        if (tipo != 0) {
            throw Recusa(QString::fromUtf8(kMsgTrocoSoDinheiro));
        }
        cabecalhoEmEdicao();
        m_dm.CdsPedidos.setField(kValorTroco, troco.toDouble());
        GravaDadosOuFalha(m_dm.CdsPedidos);
    }

    // 5. The row (replacing the old one in the same save).
    if (substitui) {
        // Located again so remove() acts on this kind's row, whatever row is current now.
        fp.locate(kTipoDocumento, tipo);
        fp.remove();
    }
    fp.append();
    fp.setField(QStringLiteral("ID_FORMAPAG_CUPOM"), idForma);
    fp.setField(kTipoDocumento, tipo);
    fp.setField(kValor, valor.toDouble());
    fp.setField(QStringLiteral("VINCULAR"), vinculado ? QStringLiteral("S") : QStringLiteral("N"));
    fp.setField(QStringLiteral("CNPJ_OPERADORA"), cnpjOperadora);
    fp.setField(QStringLiteral("DESCRICAO"), QString::fromUtf8(k.descricao));
    if (tipo == 0) {
        // Only cash rows carry change; Confirmar sets it again from the final totals.
        fp.setField(QStringLiteral("TROCO"), troco.toDouble());
    }
    fp.post();
    GravaDadosOuDesfaz(fp);
    sValorPago = valor;

    // 6, 7. Confirms by itself once the items are paid, and never while a
    // surcharge is still unpaid (that confirmation could only be refused).
    atualizaRestante();
    // Both the items' value and the total must be covered: VALOR 100 with surcharge 10 gives
    // VALOR_TOTAL 110, and paid 100 does not confirm.
    if (campo("VALOR").truncated(d) <= TATALPAGO.truncated(d) && total.truncated(d) <= TATALPAGO.truncated(d)) {
        return Confirmar();
    }
    return false;
}

bool TFecharCupom::Confirmar()
{
    const int d = decimais();
    db::DataSet& fp = m_dm.CdsPedidoFP;
    // 1. Nothing entered: the remaining amount in cash.
    if (!temPagamento()) {
        // The default row takes the selected method and is saved, so it remains even if the check
        // below refuses.
        fp.append();
        fp.setField(QStringLiteral("ID_FORMAPAG_CUPOM"), formaSelecionada());
        fp.setField(kTipoDocumento, 0);
        fp.setField(kValor, RESTANTE.toDouble());
        fp.setField(QStringLiteral("DESCRICAO"), QStringLiteral("Dinheiro"));
        fp.setField(QStringLiteral("VINCULAR"), QStringLiteral("N"));
        fp.setField(QStringLiteral("TROCO"), 0.0);
        fp.post();
        GravaDadosOuDesfaz(fp);
        atualizaRestante();
    }
    // 2.
    const Money p = pago();
    const Money total = campo("VALOR_TOTAL").truncated(d);
    if (p.truncated(d) < total) {
        throw Recusa(QString::fromUtf8(kMsgPagamentoMenor));
    }
    // The change, from the total and the payments as they stand now; only
    // cash is handed back, from the cash row.
    const Money troco = naoNegativo(p.truncated(d) - total);
    Money dinheiro;
    // Every cash row's VALOR counts toward the change that may be handed back.
    for (int i = 0; i < fp.recordCount(); ++i) {
        if (fp.valueAt(i, fp.fieldIndex(kTipoDocumento)).toInt() == 0) {
            dinheiro += moneyDe(fp.valueAt(i, fp.fieldIndex(kValor)));
        }
    }
    if (troco > dinheiro.truncated(d)) {
        throw Recusa(QString::fromUtf8(kMsgTrocoSoDinheiro));
    }
    // A cash row keeps the part of the change it hands back (the last one
    // first, should there be several).
    Money resto = troco;
    // Change 15 with cash rows of 10 (first) and 20 (last): the last keeps 15 and the first 0.
    for (int i = fp.recordCount() - 1; i >= 0; --i) {
        fp.moveTo(i);
        if (fp.integer(kTipoDocumento) != 0) {
            continue;
        }
        const Money parte = std::min(resto, moneyDe(fp.field(kValor)));
        if (moneyDe(fp.field(QStringLiteral("TROCO"))) != parte) {
            fp.edit();
            fp.setField(QStringLiteral("TROCO"), parte.toDouble());
            fp.post();
        }
        resto -= parte;
    }
    // Saved only when a TROCO actually changed.
    if (fp.hasChanges()) {
        GravaDadosOuDesfaz(fp);
    }
    // 3.
    cabecalhoEmEdicao();
    m_dm.CdsPedidos.setField(kValorTroco, troco.toDouble());
    GravaDadosOuFalha(m_dm.CdsPedidos);
    sOK = true;
    sTroco = troco;
    return true;
}

void TFecharCupom::Cancelar()
{
    // Only the header's pending edit is dropped; payment rows saved by AdicionaPagamento stay.
    if (m_dm.CdsPedidos.editing()) {
        m_dm.CdsPedidos.cancel();
    }
    sOK = false;
}

bool TFecharCupom::ExcluiPagamento()
{
    db::DataSet& fp = m_dm.CdsPedidoFP;
    if (!temPagamento()) {
        return false;
    }
    if (!operador().confirmNao(QString::fromUtf8(kMsgConfirmaExclusao), QStringLiteral("Confirmação"))) {
        return false;
    }
    // Only a row marked "N" may be deleted.
    if (fp.text(QStringLiteral("CONFIRMADO")) != QLatin1String("N")) {
        throw Recusa(QString::fromUtf8(kMsgFormaConfirmada));
    }
    fp.remove();
    GravaDadosOuDesfaz(fp);
    // Paid and remaining amounts follow the removed row at once.
    atualizaRestante();
    return true;
}

} // namespace pdv::pos
