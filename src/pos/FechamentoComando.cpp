/*
 * Closes the terminal's open sale from payments given as text rather than typed at the payment
 * window. LePagamentoComando turns each "FORMA:VALOR" into a method and an amount.
 * FechaVendaTerminal checks the sale, saves the consumer document and readies the SAT, then passes
 * FechaVenda a set of callbacks that drive the window: mostraPagamentos settles payments saved by
 * an earlier attempt, enters the discount or surcharge, and adds each payment. While a payment is
 * being added, `atual` points at it, so pedeValor can hand the window that payment's amount. The
 * closing's outcome becomes a FechamentoComando or a Recusa.
 */
#include "pos/FechamentoComando.h"

#include "common/FuncoesPAF.h"
#include "common/Globals.h"
#include "common/Library.h"
#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/Sat.h"
#include "pos/AjustaSat.h"
#include "pos/FechamentoCupom.h"
#include "pos/VendaTerminal.h"
#include "sales/DmTramix.h"

#include <QRegularExpression>

namespace pdv::pos {

std::optional<PagamentoComando> LePagamentoComando(const QString& texto)
{
    // The last colon splits the text, so a description that contains a colon stays whole; a result
    // of -1 (no colon) or 0 (nothing before it) is rejected.
    const qsizetype i = texto.lastIndexOf(QLatin1Char(':'));
    if (i <= 0) {
        return std::nullopt;
    }
    PagamentoComando p;
    p.forma = texto.left(i).trimmed();
    // The amount as a quantity with three decimals would cut cents: read
    // the digits and one separator, two decimals at most.
    const QString valor = texto.mid(i + 1).trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    // Up to nine integer digits and an optional one or two decimals: "12.5" and "50" match, while
    // "12.505", "-1" and "1.000,00" do not.
    static const QRegularExpression formato(QStringLiteral("^\\d{1,9}(\\.\\d{1,2})?$"));
    if (p.forma.isEmpty() || !formato.match(valor).hasMatch()) {
        return std::nullopt;
    }
    const qsizetype ponto = valor.indexOf(QLatin1Char('.'));
    // With no separator the whole string is the integer part and there are no decimals.
    const qint64 inteiros = valor.left(ponto < 0 ? valor.size() : ponto).toLongLong();
    // Padding before cutting to two digits makes "5" into "50", so "12.5" is read as 12 and 50
    // cents.
    const QString dec = ponto < 0 ? QString() : (valor.mid(ponto + 1) + QStringLiteral("00")).left(2);
    // Each whole unit counts as 10000 and each cent as 100 in Money's units: "12.5" gives 12*10000
    // + 50*100 = 125000.
    p.valor = Money::fromUnits(inteiros * 10000 + dec.toLongLong() * 100);
    return p;
}

namespace {

// The method named by its ID or description; its row current in
// dm.CdsFormaPagto.
int localizaForma(TDmTramix& dm, const QString& forma)
{
    db::DataSet& formas = dm.CdsFormaPagto;
    bool numero = false;
    // A numeric text is first tried as an ID; if no row has that ID, it is still compared against
    // the descriptions.
    const int id = forma.toInt(&numero);
    if (numero && formas.locate(QStringLiteral("ID"), id)) {
        return id;
    }
    // The first description that matches, ignoring case, wins. The row stays current, so the
    // caller reads its TIPO_DOCUMENTO.
    for (formas.first(); !formas.eof(); formas.next()) {
        if (formas.text(QStringLiteral("DESCRICAO")).trimmed().compare(forma, Qt::CaseInsensitive) == 0) {
            return formas.integer(QStringLiteral("ID"));
        }
    }
    throw Recusa(QString::fromUtf8(kMsgFormaNaoCadastrada).arg(forma));
}

} // namespace

// The payments an earlier attempt saved on the sale (dm.CdsPedidoFP, as the
// window loaded them) and the new ones: refused without a word on what to
// do, the unconfirmed ones removed for --substituir, kept for --somar.
void trataPagamentosGravados(TDmTramix& dm, TFecharCupom& janela, int idPedido, PagamentosGravados modo)
{
    db::DataSet& fp = dm.CdsPedidoFP;
    // Nothing to decide when no payment is saved, or when the new payments are simply added to the
    // saved ones.
    if (!fp.isOpen() || fp.isEmpty() || modo == PagamentosGravados::Somar) {
        return;
    }
    if (modo == PagamentosGravados::Recusar) {
        QStringList gravados;
        for (fp.first(); !fp.eof(); fp.next()) {
            gravados << QStringLiteral("%1 R$ %2")
                            .arg(fp.text(QStringLiteral("DESCRICAO")).trimmed(),
                                 Money::fromDouble(fp.real(QStringLiteral("VALOR"))).truncated(2).toStringBR(2));
        }
        throw Recusa(QString::fromUtf8(kMsgPagamentosGravados).arg(idPedido).arg(gravados.join(QStringLiteral(", "))));
    }
    // Every row is checked before any is removed, so one confirmed payment refuses the whole
    // replacement and the sale keeps all of its payments.
    for (fp.first(); !fp.eof(); fp.next()) {
        if (fp.text(QStringLiteral("CONFIRMADO")) != QLatin1String("N")) {
            throw Recusa(QString::fromUtf8(kMsgPagamentoConfirmadoSubstituir)
                             .arg(QStringLiteral("%1 R$ %2")
                                      .arg(fp.text(QStringLiteral("DESCRICAO")).trimmed(),
                                           Money::fromDouble(fp.real(QStringLiteral("VALOR"))).truncated(2).toStringBR(2))));
        }
    }
    // Removes rows until none is left, then saves the removals in one go.
    while (!fp.isEmpty()) {
        fp.first();
        fp.remove();
    }
    GravaDadosOuDesfaz(fp);
    // The window starts again from no payment: change and remainder anew.
    janela.FormShow();
}

FechamentoComando FechaVendaTerminal(TDmTramix& dm, TDmAcBr& acbr, TTef* tef, const QList<PagamentoComando>& pagamentos,
                                     const QString& cpf, const ImprimeExtratoSat& imprime)
{
    OpcoesFechamento o;
    o.pagamentos = pagamentos;
    o.cpf = cpf;
    return FechaVendaTerminal(dm, acbr, tef, o, imprime);
}

FechamentoComando FechaVendaTerminal(TDmTramix& dm, TDmAcBr& acbr, TTef* tef, const OpcoesFechamento& opcoes,
                                     const ImprimeExtratoSat& imprime)
{
    const QList<PagamentoComando>& pagamentos = opcoes.pagamentos;
    const QString& cpf = opcoes.cpf;
    const int id = VendaAbertaDoCaixa(db::conexaoPadrao(), dm.PAFECF->gCaixa);
    // A zero count of queued codes means only a missing sale or a sale with no active items is
    // refused.
    ConfereFechamento(id, 0);
    dm.Dados_Pedido(id, 0);

    if (!cpf.trimmed().isEmpty()) {
        const QString digitos = SomenteNumeros(cpf);
        // The document must have 11 digits and pass the CPF check, or 14 digits and pass the CNPJ
        // check.
        const bool valido = (digitos.size() == 11 && ValidaCPF(digitos)) || (digitos.size() == 14 && ValidaCNPJ(digitos));
        if (!valido) {
            throw Recusa(QString::fromUtf8(kMsgDocumentoConsumidorInvalido).arg(cpf));
        }
        // Saved before the closing starts, so the document stays on the sale even if the closing
        // is later refused.
        dm.CdsPedidos.edit();
        dm.CdsPedidos.setField(QStringLiteral("CNPJCPF"), digitos);
        GravaDadosOuDesfaz(dm.CdsPedidos);
    }

    // The SAT as the sale screen sets it up when it shows.
    if (ModoDocumento != 3) {
        AjustaACBrSAT(dm, acbr);
        ConfiguraRedeSAT(dm, acbr);
        if (!acbr.ACBrSAT1.Inicializado()) {
            acbr.ACBrSAT1.Inicializar();
        }
    }

    // TEF is used only when a manager is passed, TEF is enabled and at least one card is
    // configured.
    const bool comTef = tef && dm.PAFECF->gTEF && dm.PAFECF->gCartoes > 0;
    const PagamentoComando* atual = nullptr;
    TAmbienteFechamento amb;
    amb.dm = &dm;
    amb.acbr = &acbr;
    amb.tef = comTef ? tef : nullptr;
    amb.imprimeExtrato = imprime;
    // When this is true, FechaVenda refuses a sale that has already been handed to the SAT.
    amb.trazPagamentos = !pagamentos.isEmpty() || opcoes.desconto || opcoes.acrescimo;
    amb.pedeValor = [&atual](const QString&, Money) { return atual ? std::optional<Money>(atual->valor) : std::nullopt; };
    amb.pedeCartaoPos = [] { return std::optional<DadosCartaoPos>(); };
    amb.mostraPagamentos = [&](TFecharCupom& janela) {
        janela.FormShow();
        if (!pagamentos.isEmpty()) {
            // Only called when new payments are given; without them, the saved payments stand as
            // they are.
            trataPagamentosGravados(dm, janela, id, opcoes.gravados);
        }
        // The two fields of the window, before any payment (they are
        // closed once one is saved), saved at once as a typed field would
        // be kept by the window.
        if (opcoes.desconto || opcoes.acrescimo) {
            if (!janela.podeAlterarDescontoAcrescimo()) {
                throw Recusa(QString::fromUtf8(kMsgDescontoComPagamento));
            }
            // Both values are refused only when both are positive: a zero discount with a positive
            // surcharge passes.
            if (opcoes.desconto && opcoes.acrescimo && *opcoes.desconto > Money() && *opcoes.acrescimo > Money()) {
                throw Recusa(QString::fromUtf8(kMsgDescontoEAcrescimo));
            }
            if (opcoes.desconto) {
                janela.SaiDesconto(*opcoes.desconto);
            }
            if (opcoes.acrescimo) {
                janela.SaiAcrescimo(*opcoes.acrescimo);
            }
            if (dm.CdsPedidos.editing()) {
                GravaDadosOuFalha(dm.CdsPedidos);
            }
        }
        for (const PagamentoComando& p : pagamentos) {
            // Once the window reports the total covered, the remaining payments are not added.
            if (janela.sOK) {
                break;
            }
            const int idForma = localizaForma(dm, p.forma);
            const int tipo = dm.CdsFormaPagto.integer(QStringLiteral("TIPO_DOCUMENTO"));
            const bool cartaoOuCheque = tipo == 1 || tipo == 2;
            // Card (type 2) needs TEF here; cheque (type 1) is added without TEF when there is
            // none.
            if (tipo == 2 && !comTef) {
                throw Recusa(QString::fromUtf8(kMsgCartaoSemTef));
            }
            atual = &p;
            janela.AdicionaPagamentoForma(idForma, cartaoOuCheque && comTef);
            // Cleared so that an amount question outside this payment gets no answer.
            atual = nullptr;
        }
        if (!janela.sOK) {
            // Confirmar is used only when the payments did not close the window themselves; its
            // sOK result decides whether FechaVenda goes on.
            janela.Confirmar();
        }
        return janela.sOK;
    };

    const TResultadoFechamento r = FechaVenda(amb, id, ModoDocumento == 3 ? 3 : 2);
    // A window that never confirmed returns the default result, which ends up with the same
    // NaoConfirmado refusal as below.
    switch (r.fim) {
    case TFimFechamento::Concluido:
        return {id, r.chave, r.troco};
    case TFimFechamento::Falhou:
        throw Recusa(r.mensagem, TipoMensagem::AvisoVermelho);
    case TFimFechamento::Abortado:
        throw Recusa(QString::fromUtf8(kMsgTefNaoRealizado));
    case TFimFechamento::NaoConfirmado:
        break;
    }
    throw Recusa(QString::fromUtf8(kMsgFechamentoNaoConfirmado));
}

} // namespace pdv::pos
