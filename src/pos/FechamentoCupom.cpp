#include "pos/FechamentoCupom.h"

#include "common/Library.h"
#include "common/FuncoesPAF.h"
#include "common/Operator.h"
#include "common/PontoFalha.h"
#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "fiscal/Comprovantes.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/Sat.h"
#include "orders/ComprovanteBalcao.h"
#include "payments/EtapasTef.h"
#include "payments/Tef.h"
#include "pos/VendaTerminal.h"
#include "sales/DmTramix.h"
#include "sales/MovimentoEstoque.h"
#include "sales/Parcelas.h"
#include "sales/RegistroMD5.h"

#include <QDate>

namespace pdv::pos {

namespace {

const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");
constexpr int kTentativas = 5;

Money moneyDe(const QVariant& v) { return v.isNull() ? Money() : Money::fromDouble(v.toDouble()); }

QVariantMap P(const QString& nome, const QVariant& valor) { return {{nome, valor}}; }

db::Connection& conn() { return db::conexaoPadrao(); }

QString chaveDaVenda(int idPedido)
{
    return conn().scalar(QStringLiteral("select x.chave_nfe from pedido x where x.id = :pID"), P(QStringLiteral("pID"), idPedido))
        .toString()
        .trimmed();
}

// The card and cheque step, on the sale's payment rows in the order the
// payment data set gives them. A row's TEF transaction number is its place
// among the sale's linked cheque and card rows by ID, the number the
// receipt step finds its saved response under. Confirmed rows are not sent
// again (a closing tried before got that far). False when a TEF
// transaction was given up; the card machine window closed is raised.
bool etapaCartoes(TAmbienteFechamento& amb, int idPedido)
{
    TDmTramix& dm = *amb.dm;
    db::DataSet& fp = dm.CdsPedidoFP;
    dm.Dados_PedidoFP(idPedido, false);
    QList<int> linhasTef;
    for (const db::Row& r : conn().query(QStringLiteral("select f.id from pedido_formapag f where f.idpedido = :pID "
                                                        "and (f.tipo_documento = 1 or f.tipo_documento = 2) "
                                                        "and f.vincular = :pS order by f.id"),
                                         {{QStringLiteral("pID"), idPedido}, {QStringLiteral("pS"), S}})) {
        linhasTef << r.value(QStringLiteral("ID")).toInt();
    }
    const int cartoes = dm.PAFECF ? dm.PAFECF->gCartoes : 0;
    const int coo = dm.CdsPedidos.integer(QStringLiteral("COO"));
    Money descontoTef;
    for (fp.first(); !fp.eof(); fp.next()) {
        const int tipo = fp.integer(QStringLiteral("TIPO_DOCUMENTO"));
        if ((tipo != 1 && tipo != 2) || fp.text(QStringLiteral("CONFIRMADO")) == S) {
            continue;
        }
        const bool vinculado = fp.text(QStringLiteral("VINCULAR")) == S;
        if (tipo == 2 && !vinculado) {
            EtapaCartaoPos(fp, amb.pedeCartaoPos);
            continue;
        }
        if (vinculado && cartoes > 0 && amb.tef) {
            const int n = int(linhasTef.indexOf(fp.integer(QStringLiteral("ID")))) + 1;
            if (!EtapaPagamentoTef(*amb.tef, fp, n, int(linhasTef.size()), coo, descontoTef)) {
                return false;
            }
        }
    }
    // The manager's discount joins the sale's.
    if (descontoTef > Money()) {
        db::DataSet& cab = dm.CdsPedidos;
        if (!cab.editing()) {
            cab.edit();
        }
        const Money desconto = moneyDe(cab.field(QStringLiteral("DESCONTO"))) + descontoTef;
        cab.setField(QStringLiteral("DESCONTO"), desconto.toDouble());
        cab.setField(QStringLiteral("VALOR_TOTAL"),
                     (moneyDe(cab.field(QStringLiteral("VALOR"))) + moneyDe(cab.field(QStringLiteral("ACRESCIMO"))) - desconto)
                         .truncated(dm.decimaisPagamento())
                         .toDouble());
        GravaDadosOuFalha(cab);
    }
    return true;
}

// The credit vouchers of the sale's linked credit payments.
void imprimeVales(TDmTramix& dm, int idPedido)
{
    dm.Dados_Pedido(idPedido, 0);
    const QString cliente = dm.CdsPedidos.text(QStringLiteral("CLIENTE"));
    const Money total = moneyDe(dm.CdsPedidos.field(QStringLiteral("VALOR_TOTAL")));
    const QDate data = dm.CdsPedidos.field(QStringLiteral("DATA_PEDIDO")).toDate();
    const auto linhas = conn().query(QStringLiteral("select f.tipo_documento, f.vincular from pedido_formapag f "
                                                    "where f.idpedido = :pID order by f.id"),
                                     P(QStringLiteral("pID"), idPedido));
    for (const db::Row& r : linhas) {
        const int tipo = r.value(QStringLiteral("TIPO_DOCUMENTO")).toInt();
        if (tipo >= 3 && tipo <= 5 && r.value(QStringLiteral("VINCULAR")).toString() == S) {
            try {
                EmiteGerencialVendaPrazoNFCe(cliente, total, data);
            } catch (const std::exception& e) {
                mostraFalha(operador(), e);
            }
        }
    }
}

} // namespace

bool AbreCaixaDoTerminal(TDmTramix& dm)
{
    dm.CdsCaixa.open(QStringLiteral("select * from caixa where caixa.caixa = :pCaixa "
                                    "and caixa.data_fechamento is null order by caixa.id desc"),
                     P(QStringLiteral("pCaixa"), dm.PAFECF ? dm.PAFECF->gCaixa : QString()));
    if (dm.CdsCaixa.isEmpty()) {
        return false;
    }
    dm.CdsCaixa.first();
    dm.Dados_CaixaMov(dm.CdsCaixa.integer(QStringLiteral("ID")));
    return true;
}

void ConfereFechamento(int idPedido, int codigosNaFila)
{
    if (idPedido <= 0) {
        throw Recusa(QString::fromUtf8(kMsgSemRegistroFechamento), TipoMensagem::AvisoVermelho);
    }
    const int itens = conn().scalar(QStringLiteral("select count(*) from pedido_itens i where i.idpedido = :pID "
                                                   "and i.cancelado = :pN"),
                                    {{QStringLiteral("pID"), idPedido}, {QStringLiteral("pN"), N}})
                          .toInt();
    if (itens == 0) {
        throw Recusa(QString::fromUtf8(kMsgInserirItensAntes), TipoMensagem::AvisoVermelho);
    }
    if (codigosNaFila > 0) {
        throw Recusa(QString::fromUtf8(kMsgAguardeRegistroItens), TipoMensagem::AvisoVermelho);
    }
}

bool ConcluiVenda(TDmTramix& dm, int idPedido, int modo)
{
    for (int tentativa = 1;; ++tentativa) {
        try {
            if (!dm.Dados_Pedido(idPedido, 0) || dm.CdsPedidos.text(QStringLiteral("CONFIRMADA")) == S) {
                return false;
            }
            db::Transaction tx(conn());
            // The header, through its save rule and digest.
            db::DataSet& cab = dm.CdsPedidos;
            cab.edit();
            cab.setField(QStringLiteral("CONFIRMADA"), S);
            cab.setField(QStringLiteral("MODELO"), modo == 3 ? QStringLiteral("XX") : QStringLiteral("59"));
            if (cab.text(QStringLiteral("ABASTECIMENTO")) == S) {
                cab.setField(QStringLiteral("STATUS_ABASTEC"), 4);
            }
            cab.post();
            cab.applyUpdates(tx);

            // Stock, when the sale's classification moves it.
            dm.Dados_PedidoClassificacao(-1, cab.integer(QStringLiteral("ID_CLASSIFICACAO")), false);
            if (!dm.CdsClassificacao.isEmpty() && dm.CdsClassificacao.text(QStringLiteral("BAIXAR_ESTOQUE")) == S) {
                dm.Dados_PedidoItens(idPedido);
                dm.Movimenta_Estoque(tx, 0, dm.CdsPedidoItens);
            }

            // Receivables and till movements of the payments.
            const QDate dataPedido = cab.field(QStringLiteral("DATA_PEDIDO")).toDate();
            const QString cliente = cab.text(QStringLiteral("CLIENTE"));
            const QString documento = cab.text(QStringLiteral("CNPJCPF"));
            const int idCliente = cab.integer(QStringLiteral("IDCLIENTE"));
            dm.Dados_FormaPagto();
            dm.CdsContas.close();
            const auto pagamentos = conn().query(QStringLiteral("select * from pedido_formapag f where f.idpedido = :pID "
                                                                "order by f.tipo_documento, f.id"),
                                                 P(QStringLiteral("pID"), idPedido));
            bool caixaAberto = false;
            // The change handed back, from the sale's total and the payments
            // as they stand: what the cash rows leave in the drawer is cash
            // tendered less this change, whatever order things happened in.
            const int d = dm.decimaisPagamento();
            Money pago;
            for (const db::Row& p : pagamentos) {
                pago += moneyDe(p.value(QStringLiteral("VALOR")));
            }
            Money troco = std::max(Money(), pago.truncated(d) - moneyDe(cab.field(QStringLiteral("VALOR_TOTAL"))).truncated(d));
            for (const db::Row& p : pagamentos) {
                if (!dm.CdsFormaPagto.locate(QStringLiteral("ID"), p.value(QStringLiteral("ID_FORMAPAG_CUPOM")))) {
                    continue;
                }
                const db::DataSet& forma = dm.CdsFormaPagto;
                const Money valor = moneyDe(p.value(QStringLiteral("VALOR")));
                if (forma.text(QStringLiteral("GERAR_CONTA")) == S) {
                    // A method without a number of instalments is one.
                    const int parcelas = std::max(1, forma.integer(QStringLiteral("QUANT_PAGTOS")));
                    const QList<Money> valores = ValoresParcelas(valor, parcelas, d);
                    dm.AnexaContas(0, idPedido, valores.front(), dataPedido, documento, cliente,
                                   forma.text(QStringLiteral("FORMA_PAGTO")), parcelas, idCliente, 0);
                    // The last instalment carries what the cut left over.
                    db::DataSet& contas = dm.CdsContas;
                    if (valores.back() != valores.front() && contas.integer(QStringLiteral("SERIE")) == parcelas) {
                        contas.edit();
                        contas.setField(QStringLiteral("VALOR_CONTA"), valores.back().toDouble());
                        contas.post();
                    }
                }
                if (forma.text(QStringLiteral("MOVIMENO_CAIXA")) == S) {
                    if (!caixaAberto) {
                        // The till open for this terminal now, whatever day
                        // it was opened: the drawer the money goes into.
                        if (!AbreCaixaDoTerminal(dm)) {
                            continue;
                        }
                        caixaAberto = true;
                    }
                    db::DataSet& mov = dm.CdsCaixaMov;
                    mov.append();
                    mov.setField(QStringLiteral("HISTORICO"), QString::fromUtf8(kHistoricoCupom));
                    mov.setField(QStringLiteral("ORIGEM"), QStringLiteral("MOVIMENTO"));
                    mov.setField(QStringLiteral("DC"), QStringLiteral("C"));
                    // What stays in the drawer: cash less the change handed
                    // back (the payment row keeps the amount tendered).
                    Money noCaixa = valor;
                    if (p.value(QStringLiteral("TIPO_DOCUMENTO")).toInt() == 0) {
                        const Money parte = std::min(troco, valor);
                        noCaixa = valor - parte;
                        troco -= parte;
                    }
                    mov.setField(QStringLiteral("VALOR"), noCaixa.toDouble());
                    mov.setField(QStringLiteral("IDPEDIDO"), idPedido);
                    mov.post();
                }
            }
            if (dm.CdsContas.isOpen()) {
                dm.CdsContas.applyUpdates(tx);
            }
            if (caixaAberto) {
                dm.CdsCaixaMov.applyUpdates(tx);
            }
            tx.commit();
            cab.mergeChangeLog();
            if (dm.CdsContas.isOpen()) {
                dm.CdsContas.mergeChangeLog();
            }
            if (caixaAberto) {
                dm.CdsCaixaMov.mergeChangeLog();
            }
            break;
        } catch (const std::exception& e) {
            // Rolled back: nothing of it stays, in the database or pending in
            // a data set for a later save.
            for (db::DataSet* ds : {&dm.CdsPedidos, &dm.CdsContas, &dm.CdsCaixaMov}) {
                if (ds->isOpen()) {
                    if (ds->editing()) {
                        ds->cancel();
                    }
                    ds->cancelUpdates();
                }
            }
            const auto* erro = dynamic_cast<const db::Error*>(&e);
            if (!erro || !db::conflitoDeAtualizacao(*erro) || tentativa >= kTentativas) {
                throw;
            }
        }
    }
    pontoDeFalha("venda-confirmada");
    AjustarMD5Pedido(dm, idPedido);
    return true;
}

QList<int> ConcluiVendasPendentes(TDmTramix& dm, const QString& caixa)
{
    // A closing under way in another process settles its sale itself.
    const std::unique_ptr<db::Transaction> trava = TravaCaixa(caixa, false);
    if (!trava) {
        return {};
    }
    const auto linhas = conn().query(QStringLiteral("select x.id from pedido x where x.caixa = :pCaixa "
                                                    "and x.chave_nfe is not null and x.chave_nfe <> '' "
                                                    "and x.confirmada = :pN and x.cancelado = :pN order by x.id"),
                                     {{QStringLiteral("pCaixa"), caixa}, {QStringLiteral("pN"), N}});
    QList<int> concluidas;
    for (const db::Row& r : linhas) {
        const int id = r.value(QStringLiteral("ID")).toInt();
        if (ConcluiVenda(dm, id, 2)) {
            concluidas << id;
        }
    }
    return concluidas;
}

QList<int> RecuperaVendasSatPendentes(TDmTramix& dm, TDmAcBr& acbr, const QString& caixa, QStringList* falhas)
{
    // A sale whose closing is under way in another process has a session
    // and no key while the unit works on it: asking the unit then could
    // find nothing yet and send it a second time. That closing settles it.
    const std::unique_ptr<db::Transaction> trava = TravaCaixa(caixa, false);
    if (!trava) {
        return {};
    }
    const auto linhas = conn().query(QStringLiteral("select x.id from pedido x where x.caixa = :pCaixa "
                                                    "and x.numerosessao > 0 "
                                                    "and (x.chave_nfe is null or x.chave_nfe = '') "
                                                    "and x.confirmada = :pN and x.cancelado = :pN order by x.id"),
                                     {{QStringLiteral("pCaixa"), caixa}, {QStringLiteral("pN"), N}});
    QList<int> concluidas;
    for (const db::Row& linha : linhas) {
        const int id = linha.value(QStringLiteral("ID")).toInt();
        try {
            const std::optional<TRespostaSat> r = RecuperaVendaSat(acbr.ACBrSAT1, id);
            if (!r) {
                continue;
            }
            if (!Grava_DadosSAT(id, r->chaveConsulta, r->codigoSEFAZ, r->numeroSessao)) {
                continue;
            }
            GravaArquivoXML(dm, r->chaveConsulta, r->RetornoStr);
            ConcluiVenda(dm, id, 2);
            concluidas << id;
        } catch (const std::exception& e) {
            if (falhas) {
                falhas->append(QString::fromUtf8(e.what()));
            }
        }
    }
    return concluidas;
}

TResultadoFechamento FechaVenda(TAmbienteFechamento& amb, int idPedido, int modo, int codigosNaFila)
{
    TDmTramix& dm = *amb.dm;
    ConfereFechamento(idPedido, codigosNaFila);
    // The whole closing runs under the terminal's lock, payment window
    // included: a second closing of the same sale (another process on this
    // terminal) waits for this one and then finds the sale closed, instead
    // of adding its own payments and sending the unit a second document.
    const std::unique_ptr<db::Transaction> trava = TravaCaixa(dm.PAFECF ? dm.PAFECF->gCaixa : QString());
    if (!VendaEmAberto(idPedido)) {
        throw VendaEncerrada();
    }
    dm.Dados_Pedido(idPedido, 0);

    TResultadoFechamento r;
    // A sale handed to the unit (its session kept, or its key recorded) goes
    // straight to its document step and confirmation: the unit may hold a
    // document carrying its payments, which may no longer change. The SAT
    // step asks the unit for a session without a key before sending again.
    const bool entregue = modo == 2 && VendaEntregueAoSat(conn(), idPedido);
    const bool jaEmitida = modo == 2 && !chaveDaVenda(idPedido).isEmpty();
    if (entregue && amb.trazPagamentos) {
        throw Recusa(QString::fromUtf8(kMsgVendaEntregueFechamento).arg(idPedido));
    }
    if (!entregue) {
        TFecharCupom janela(dm, amb.pedeValor);
        if (!amb.mostraPagamentos || !amb.mostraPagamentos(janela)) {
            return r;
        }
        r.troco = janela.sTroco;
        pontoDeFalha("pagamentos");
        if (!etapaCartoes(amb, idPedido)) {
            r.fim = TFimFechamento::Abortado;
            return r;
        }
        // An approval whose payment was replaced or removed is not charged.
        if (amb.tef && dm.PAFECF && dm.PAFECF->gCartoes > 0) {
            DesfazAprovacoesSemLinha(*amb.tef, idPedido);
        }
        pontoDeFalha("cartoes");
    }

    const int tipoTef = dm.PAFECF ? dm.PAFECF->sTipoTef : 0;
    const bool bloqueia = amb.bloqueiaEntrada && (tipoTef == 0 || tipoTef == 2) && modo == 3;
    struct Desbloqueia {
        const std::function<void(bool)>* f;
        ~Desbloqueia()
        {
            if (f) {
                (*f)(false);
            }
        }
    } desbloqueia{bloqueia ? &amb.bloqueiaEntrada : nullptr};
    if (bloqueia) {
        amb.bloqueiaEntrada(true);
    }

    bool falhou = false;
    if (modo == 2) {
        if (!jaEmitida) {
            try {
                falhou = !EmiteSAT(dm, *amb.acbr, idPedido, amb.imprimeExtrato);
            } catch (const Recusa& recusa) {
                mostraRecusa(operador(), recusa);
                falhou = true;
            }
        }
    } else {
        try {
            ImprimirComprovanteBalcano(dm, idPedido);
        } catch (const std::exception& e) {
            mostraFalha(operador(), e);
        }
    }
    if (amb.status) {
        amb.status(QString::fromUtf8(kMsgConcluindoFechamento));
    }

    if (!falhou) {
        ConcluiVenda(dm, idPedido, modo);
        const int cartoes = dm.PAFECF ? dm.PAFECF->gCartoes : 0;
        if (cartoes > 0 && amb.tef && ContaLinhasTef(idPedido) > 0 && !EtapaComprovanteTef(*amb.tef, idPedido)) {
            falhou = true;
        }
        imprimeVales(dm, idPedido);
    }
    if (falhou) {
        r.fim = TFimFechamento::Falhou;
        r.mensagem = QString::fromUtf8(modo == 2 ? kMsgErroEmitirSat : kMsgErroEmitirComprovante);
        return r;
    }
    r.fim = TFimFechamento::Concluido;
    r.chave = chaveDaVenda(idPedido);
    // The change as the confirmation left it on the sale (also for a sale
    // whose payment window was shown by an earlier attempt).
    r.troco = moneyDe(conn().scalar(QStringLiteral("select x.valor_troco from pedido x where x.id = :pID"),
                                    P(QStringLiteral("pID"), idPedido)));
    return r;
}

} // namespace pdv::pos
