#include "payments/EtapasTef.h"

#include "common/Library.h"
#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "payments/Tef.h"
#include "sales/RegistroMD5.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QList>

#include <algorithm>
#include <vector>

namespace pdv {

namespace {

const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");

bool linhaTef(const db::DataSet& fp)
{
    const int tipo = fp.integer(QStringLiteral("TIPO_DOCUMENTO"));
    return (tipo == 1 || tipo == 2) && fp.text(QStringLiteral("VINCULAR")) == S;
}

bool ehDebito(bool siTef, const QString& codTrans)
{
    const int c = codTrans.trimmed().toInt();
    if (siTef) {
        return c == 32 || c == 33 || c == 34 || c == 36 || c == 38 || c == 42;
    }
    return c >= 20 && c <= 25;
}

// The last fiscal receipt counts as closed when the sale of today's highest
// "RV" COO is not unconfirmed.
bool UltimoCupomFechado()
{
    db::Connection& c = db::conexaoPadrao();
    const QVariant coo = c.scalar(QStringLiteral("select max(c.coo) from controledocecf c "
                                                 "where c.sigla = :pSigla "
                                                 "and c.data = :pdata"),
                                  {{QStringLiteral("pSigla"), QStringLiteral("RV")},
                                   {QStringLiteral("pdata"), QDateTime(DataAtual(), QTime(0, 0))}});
    if (!coo.isValid() || coo.isNull()) {
        return false;
    }
    const auto linhas = c.query(QStringLiteral("select p.confirmada from pedido p where p.coo = :pCOO"),
                                {{QStringLiteral("pCOO"), coo.toInt()}});
    return !linhas.empty() && linhas.front().text(QStringLiteral("CONFIRMADA")) != N;
}

bool temLinhasComprovante(int n)
{
    QFile f(TTef::arquivoCopia(n));
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    return ArquivoTef::le(f.readAll()).valor(QStringLiteral("028-000")).trimmed().toInt() >= 1;
}

QString nsuDaCopia(int n)
{
    QFile f(TTef::arquivoCopia(n));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return ArquivoTef::le(f.readAll()).valor(QStringLiteral("012-000"));
}

// The payment row `idLinha` marked confirmed, through the save path that
// stores its digest last.
void marcaConfirmada(int idLinha)
{
    if (idLinha <= 0) {
        return;
    }
    db::DataSet fp(QStringLiteral("PEDIDO_FORMAPAG"));
    instalaMD5(fp);
    fp.open(QStringLiteral("select * from pedido_formapag f where f.id = :pID"), {{QStringLiteral("pID"), idLinha}});
    if (fp.isEmpty() || fp.text(QStringLiteral("CONFIRMADO")) == S) {
        return;
    }
    fp.edit();
    fp.setField(QStringLiteral("CONFIRMADO"), S);
    GravaDadosOuFalha(fp);
}

// The row of the sale's k-th linked cheque or card (by ID), 0 when none.
int linhaTefDaVenda(int idPedido, int k)
{
    const auto linhas = db::conexaoPadrao().query(
        QStringLiteral("select f.id from pedido_formapag f where f.idpedido = :pID "
                       "and (f.tipo_documento = 1 or f.tipo_documento = 2) and f.vincular = :pS order by f.id"),
        {{QStringLiteral("pID"), idPedido}, {QStringLiteral("pS"), S}});
    return k >= 1 && k <= int(linhas.size()) ? linhas[size_t(k - 1)].value(QStringLiteral("ID")).toInt() : 0;
}

// What an old copy without its facts beside it pays: the row holding its
// NSU, else the k-th linked row of `vendaPadrao` (the terminal's last sale,
// as an older run would have settled it).
ContextoTef contextoDeduzido(int k, int vendaPadrao, bool* confirmada)
{
    ContextoTef c;
    const QString nsu = nsuDaCopia(k).trimmed();
    db::Connection& conn = db::conexaoPadrao();
    std::vector<db::Row> linhas;
    if (!nsu.isEmpty()) {
        linhas = conn.query(QStringLiteral("select f.id, f.idpedido, f.valor, f.confirmado from pedido_formapag f "
                                           "where f.nsu_doc = :pNSU and (f.tipo_documento = 1 or f.tipo_documento = 2) "
                                           "and f.vincular = :pS order by f.id desc"),
                            {{QStringLiteral("pNSU"), nsu}, {QStringLiteral("pS"), S}});
    }
    if (linhas.empty() && vendaPadrao > 0) {
        const int id = linhaTefDaVenda(vendaPadrao, k);
        if (id > 0) {
            linhas = conn.query(QStringLiteral("select f.id, f.idpedido, f.valor, f.confirmado from pedido_formapag f "
                                               "where f.id = :pID"),
                                {{QStringLiteral("pID"), id}});
        }
    }
    if (!linhas.empty()) {
        const db::Row& r = linhas.front();
        c.idLinha = r.value(QStringLiteral("ID")).toInt();
        c.idPedido = r.value(QStringLiteral("IDPEDIDO")).toInt();
        c.valor = Money::fromDouble(r.value(QStringLiteral("VALOR")).toDouble());
        *confirmada = r.value(QStringLiteral("CONFIRMADO")).toString() == S;
    }
    return c;
}

// CONFIRMADO of a card row whose transaction the manager cancelled (its
// sale's document was cancelled).
const QString kCanceladoNoGerenciador = QStringLiteral("C");

// The payment row `idLinha` marked cancelled at the manager, through the
// save path that stores its digest last.
void marcaCancelada(int idLinha)
{
    if (idLinha <= 0) {
        return;
    }
    db::DataSet fp(QStringLiteral("PEDIDO_FORMAPAG"));
    instalaMD5(fp);
    fp.open(QStringLiteral("select * from pedido_formapag f where f.id = :pID"), {{QStringLiteral("pID"), idLinha}});
    if (fp.isEmpty() || fp.text(QStringLiteral("CONFIRMADO")) == kCanceladoNoGerenciador) {
        return;
    }
    fp.edit();
    fp.setField(QStringLiteral("CONFIRMADO"), kCanceladoNoGerenciador);
    GravaDadosOuFalha(fp);
}

bool vendaCancelada(int idPedido)
{
    return db::conexaoPadrao()
               .scalar(QStringLiteral("select p.cancelado from pedido p where p.id = :pID"), {{QStringLiteral("pID"), idPedido}})
               .toString()
        == S;
}

// The saved copy n is the manager's approval of a cancellation (CNC), kept
// until that approval is confirmed.
bool copiaDeCancelamento(int n)
{
    QFile f(TTef::arquivoCopia(n));
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    return ArquivoTef::le(f.readAll()).valor(QStringLiteral("000-000")).trimmed() == QStringLiteral("CNC");
}

// The approval's own payment row still stands: the row its facts name, of
// its sale, linked, for its amount, holding its NSU or none yet. A row
// removed (replaced by other payments) or changed leaves the approval with
// nothing to pay: it is undone, never confirmed.
bool linhaDePe(const ContextoTef& c, int k)
{
    if (c.idLinha <= 0) {
        return false;
    }
    const auto linhas = db::conexaoPadrao().query(
        QStringLiteral("select f.idpedido, f.valor, f.nsu_doc from pedido_formapag f where f.id = :pID "
                       "and (f.tipo_documento = 1 or f.tipo_documento = 2) and f.vincular = :pS"),
        {{QStringLiteral("pID"), c.idLinha}, {QStringLiteral("pS"), S}});
    if (linhas.empty()) {
        return false;
    }
    const db::Row& r = linhas.front();
    const QString nsu = r.text(QStringLiteral("NSU_DOC")).trimmed();
    return r.value(QStringLiteral("IDPEDIDO")).toInt() == c.idPedido
        && Money::fromDouble(r.value(QStringLiteral("VALOR")).toDouble()) == c.valor
        && (nsu.isEmpty() || nsu == nsuDaCopia(k).trimmed());
}

struct Acerto {
    bool ok = true;      // nothing is left unsettled
    QStringList nsus;    // confirmed for issued sales
    bool recusou = false;
};

// Settles every approval the terminal keeps (its saved copies, the last
// first): the card of an issued sale is confirmed and its row marked; any
// other is undone (NCN), or cancelled (CNC) when already confirmed. With
// `atual` (a payment about to be requested as transaction n), the copies of
// that closing stay: transaction n for the same amount is taken up again
// (*reutiliza), and the sale's other cards are its own.
// With `soSemLinha`, only the unconfirmed copies whose row no longer
// stands are settled.
Acerto acertaCopias(TTef& tef, const ContextoTef* atual, int n, bool* reutiliza, int vendaPadrao,
                    int soDaVenda = 0, bool soSemLinha = false)
{
    tef.recolheRespostasAtrasadas();
    Acerto a;
    const bool siTef = tef.ehSiTef();
    QList<int> copias = TTef::copiasGuardadas();
    std::reverse(copias.begin(), copias.end());
    for (const int k : copias) {
        DadosCopiaTef d = TTef::leDadosCopia(k);
        if (!d.conhecida) {
            d.contexto = contextoDeduzido(k, vendaPadrao, &d.confirmada);
        }
        if (soDaVenda > 0 && d.contexto.idPedido != soDaVenda) {
            continue;
        }
        const bool valida = !d.desistida && !d.ilegivel;
        const bool dePe = d.confirmada || linhaDePe(d.contexto, k);
        if (soSemLinha && dePe) {
            continue;
        }
        if (atual && atual->idPedido > 0 && valida && d.contexto.idPedido == atual->idPedido) {
            if (k == n && d.contexto.valor == atual->valor) {
                if (reutiliza) {
                    *reutiliza = true;
                }
                continue;
            }
            if (k != n && d.contexto.idLinha > 0 && linhaTefDaVenda(atual->idPedido, k) == d.contexto.idLinha) {
                continue; // another card of this closing
            }
        }
        // A cancelled document keeps no card: its confirmed ones are cancelled.
        const bool cancelada = d.contexto.idPedido > 0 && vendaCancelada(d.contexto.idPedido);
        const bool emitida =
            valida && dePe && !cancelada && d.contexto.idPedido > 0 && VendaEmitida(d.contexto.idPedido);
        tef.limpaPendente();
        if (copiaDeCancelamento(k)) {
            // The manager approved a cancellation that was not confirmed yet
            // (a stop, or CNF unanswered): it is confirmed, never undone.
            if (d.confirmada || tef.ConfirmaTransacao(k)) {
                if (cancelada) {
                    marcaCancelada(d.contexto.idLinha);
                }
                TTef::removeCopia(k);
            }
        } else if (emitida) {
            // The shop keeps the money of an issued document.
            const QString nsu = nsuDaCopia(k);
            if (d.confirmada) {
                a.nsus << nsu;
            } else if (tef.ConfirmaTransacao(k)) {
                a.nsus << tef.transacao().gNSU;
                d.confirmada = true;
            } else if (!tef.ficouPendente()) {
                d.confirmada = true; // nothing to confirm (SiTef without NSU)
            }
            if (d.confirmada) {
                marcaConfirmada(d.contexto.idLinha);
                TTef::removeCopia(k);
            }
        } else if (d.confirmada && !siTef) {
            QByteArray original;
            {
                QFile f(TTef::arquivoCopia(k));
                if (f.open(QIODevice::ReadOnly)) {
                    original = f.readAll();
                }
            }
            tef.CancelaTransacaoTEF(k);
            if (cancelada && tef.cancelamentoConfirmado()) {
                marcaCancelada(d.contexto.idLinha);
            } else if (cancelada && !QFile::exists(TTef::arquivoCopia(k)) && !original.isEmpty()) {
                // The cancellation was undone (its receipt did not print):
                // the card is still charged, so it is recorded again.
                TTef::gravaDadosCopia(k, d);
                QSaveFile f(TTef::arquivoCopia(k));
                if (f.open(QIODevice::WriteOnly) && f.write(original) == original.size()) {
                    f.commit();
                }
            }
        } else {
            tef.NaoConfirmaTransacao(k, QString(), !siTef);
            a.recusou = a.recusou || siTef;
        }
        if (QFile::exists(TTef::arquivoCopia(k))) {
            a.ok = false;
        }
    }
    return a;
}

void avisaAcerto(const Acerto& a, bool siTef)
{
    if (siTef && a.recusou) {
        operador().warn(QStringLiteral("Transação nao efetuada. Favor reter o cupom!!!"));
    }
    if (!a.nsus.isEmpty()) {
        operador().inform(QStringLiteral("Transação TEF efetuada. Favor re-imprimir último cupom.\r\nNSU(s): ")
                          + a.nsus.join(QLatin1Char(',')) + QStringLiteral("\r\n")
                          + QStringLiteral("Para Rede Cielo utilizar últimos 6 digitos"));
    }
}

const QString kAnteriorPendente = QStringLiteral(
    "Uma transação TEF anterior deste caixa ainda não foi confirmada nem desfeita e o Gerenciador Padrão não "
    "respondeu. Nenhuma nova transação foi enviada.");

} // namespace

int ContaLinhasTef(int idPedido)
{
    return db::conexaoPadrao()
        .scalar(QStringLiteral("select count(p.id) from pedido_formapag p "
                               "where p.idpedido = :pID "
                               "and (p.tipo_documento = 1 or p.tipo_documento = 2) "
                               "and p.VINCULAR = :pVincular"),
                {{QStringLiteral("pID"), idPedido}, {QStringLiteral("pVincular"), S}})
        .toInt();
}

bool AbreLinhasTef(db::DataSet& pedidoFP, int idPedido)
{
    return pedidoFP.open(QStringLiteral("select * from pedido_formapag f where f.idpedido = :pIDPedido "
                                        "and (f.tipo_documento = 1 or f.tipo_documento = 2) "
                                        "and f.VINCULAR = :pVincular order by f.confirmado, f.id"),
                         {{QStringLiteral("pIDPedido"), idPedido}, {QStringLiteral("pVincular"), S}});
}

bool VendaEmitida(int idPedido)
{
    const auto linhas =
        db::conexaoPadrao().query(QStringLiteral("select p.confirmada, p.coo, p.chave_nfe from pedido p "
                                                 "where p.id = :pID"),
                                  {{QStringLiteral("pID"), idPedido}});
    if (linhas.empty()) {
        return false;
    }
    const db::Row& r = linhas.front();
    return r.text(QStringLiteral("CONFIRMADA")) == S || r.integer(QStringLiteral("COO")) > 0
        || !r.text(QStringLiteral("CHAVE_NFE")).trimmed().isEmpty();
}

void TTef::VerificaResolvePendenciaTEF(db::DataSet& pedidoFP, bool fechamentoCupom, bool /*aberturaSistema*/)
{
    const int total = pedidoFP.recordCount();
    if (total == 0) {
        return;
    }
    m_pendente = false;
    const int idPedido = [&] {
        pedidoFP.first();
        return pedidoFP.integer(QStringLiteral("IDPEDIDO"));
    }();
    // A sale whose document was issued keeps its cards: they are confirmed
    // and the receipt reprinted, never undone (the shop would lose the money).
    const bool emitida = !fechamentoCupom && VendaEmitida(idPedido);
    const bool siTef = ehSiTef();
    const bool cupomFechado = siTef && !fechamentoCupom && (emitida || UltimoCupomFechado());

    int n = total;
    bool enviou = false;
    bool recusou = false;
    QStringList nsus;
    QList<int> resolvidas;
    for (pedidoFP.first(); !pedidoFP.eof(); pedidoFP.next(), --n) {
        const bool confirmada = pedidoFP.text(QStringLiteral("CONFIRMADO")) != N;
        if (!siTef) {
            if (emitida) {
                if (!confirmada) {
                    enviou = ConfirmaTransacao(n);
                    if (enviou) {
                        nsus << m_t.gNSU;
                    }
                } else {
                    // Confirmed before the second card; nothing to send.
                    enviou = QFile::exists(arquivoCopia(n));
                    if (enviou) {
                        nsus << nsuDaCopia(n);
                    }
                }
                if (enviou) {
                    resolvidas << n;
                }
            } else if (confirmada) {
                enviou = CancelaTransacaoTEF(n);
            } else {
                enviou = NaoConfirmaTransacao(n, QString(), true);
            }
        } else if (cupomFechado) {
            enviou = ConfirmaTransacao(n);
            if (enviou) {
                nsus << m_t.gNSU;
                resolvidas << n;
            }
        } else {
            enviou = NaoConfirmaTransacao(n, QString(), false);
            recusou = true;
        }
    }
    if (!enviou) {
        return;
    }
    // The copies of what was settled go; an unanswered one stays.
    for (const int r : resolvidas) {
        removeCopia(r);
    }
    if (siTef && recusou) {
        operador().warn(QStringLiteral("Transação nao efetuada. Favor reter o cupom!!!"));
    }
    if (!nsus.isEmpty()) {
        operador().inform(QStringLiteral("Transação TEF efetuada. Favor re-imprimir último cupom.\r\nNSU(s): ")
                          + nsus.join(QLatin1Char(',')) + QStringLiteral("\r\n")
                          + QStringLiteral("Para Rede Cielo utilizar últimos 6 digitos"));
    }
}

bool EtapaPagamentoTef(TTef& tef, db::DataSet& fp, int n, int totalTef, int coo, Money& descontoTef)
{
    TTransacaoCartao& t = tef.transacao();
    const bool siTef = tef.ehSiTef();
    const Money valor = Money::fromDouble(fp.field(QStringLiteral("VALOR")).toDouble());
    const ContextoTef contexto{fp.integer(QStringLiteral("IDPEDIDO")), fp.integer(QStringLiteral("ID")), valor};
    for (;;) {
        tef.setContexto(contexto);
        tef.CarregarDadosPathTEF();
        RetornoTef r;
        bool reutiliza = false;
        // No new request while an earlier approval of the terminal is
        // unsettled: each is settled first, or taken up again when it pays
        // this very payment.
        const Acerto acerto = acertaCopias(tef, &contexto, n, &reutiliza, 0);
        avisaAcerto(acerto, siTef);
        bool confirmadaAntes = false;
        if (!acerto.ok) {
            operador().warn(kAnteriorPendente);
        } else if (reutiliza) {
            r = tef.RetomaCopia(n);
            DadosCopiaTef d = TTef::leDadosCopia(n);
            confirmadaAntes = d.confirmada;
            if (r.aprovado && d.contexto.idLinha != contexto.idLinha) {
                // It pays this row now (the one it was asked for was replaced).
                d.contexto = contexto;
                TTef::gravaDadosCopia(n, d);
            }
        } else {
            tef.ApagaArquivosTEF(-1);
            if (tef.GaranteGerenciador() && tef.FuncaoVendaTEF(fp.integer(QStringLiteral("TIPO_DOCUMENTO")), valor, coo)) {
                r = tef.AnalizaArquivoRetorno(QString(), n);
            }
        }
        if (r.aprovado && r.controle == n) {
            if (r.ehCheque && siTef) {
                tef.ExibeMensagem(0, r.mensagem);
                operador().inform(QStringLiteral("Operação concluida com sucesso!"));
            } else {
                tef.ExibeMensagem(5, r.mensagem);
            }
            fp.edit();
            fp.setField(QStringLiteral("TIPO_TEF"),
                        ehDebito(siTef, t.gCodTrans) ? QStringLiteral("DEBITO") : QStringLiteral("CREDITO"));
            fp.setField(QStringLiteral("NOME_REDE"), t.gNomeRede);
            fp.setField(QStringLiteral("NSU_DOC"), t.gNSU);
            fp.setField(QStringLiteral("PARCELAS_TEF"), t.gParcelas);
            fp.setField(QStringLiteral("CONFIRMADO"), confirmadaAntes ? S : N);
            // TEF Discado authorises the next card only after this one is
            // confirmed.
            if (!siTef && !confirmadaAntes && n < totalTef && tef.ConfirmaTransacao(n)) {
                fp.setField(QStringLiteral("CONFIRMADO"), S);
            }
            if (t.gVrOriginalTEF > Money()) {
                fp.setField(QStringLiteral("TROCO"), t.gVrSaqueTEF.toDouble());
                fp.setField(QStringLiteral("DESCONTO"), t.gVrDescontoTEF.toDouble());
                descontoTef += t.gVrDescontoTEF;
            }
            GravaDadosOuFalha(fp);
            return true;
        }
        if (r.respondeu) {
            tef.ApagaArquivosTEF(-1);
            if (!r.aprovado && !r.mensagem.isEmpty()) {
                operador().warn(r.mensagem);
            }
        }
        if (!operador().confirm(QStringLiteral("Erro ao realizar TEF. Tentar novamente?"))) {
            return false;
        }
    }
}

bool EtapaComprovanteTef(TTef& tef, int idPedido)
{
    db::DataSet fp(QStringLiteral("PEDIDO_FORMAPAG"));
    // Its rows are saved with their digest, as every payment row.
    instalaMD5(fp);
    fp.open(QStringLiteral("select * from pedido_formapag f where f.idpedido = :pID order by f.id"),
            {{QStringLiteral("pID"), idPedido}});
    TFuncoesPAF& paf = tef.settings();
    int n = 0;
    QList<int> semConfirmacao;
    for (fp.first(); !fp.eof(); fp.next()) {
        if (!linhaTef(fp)) {
            continue;
        }
        ++n;
        const bool comLinhas = temLinhasComprovante(n);
        const int vias = (paf.sTEFViaUnica && comLinhas) ? 2 : 1;
        for (;;) {
            tef.limpaPendente();
            const bool bloqueia = !tef.ehSiTef() && tef.bloqueiaEntrada;
            if (bloqueia) {
                tef.bloqueiaEntrada(true);
            }
            const bool impresso =
                tef.ImprimeTransacaoTEFNFCe(false, vias, Money::fromDouble(fp.field(QStringLiteral("VALOR")).toDouble()),
                                            fp.text(QStringLiteral("COO")), fp.text(QStringLiteral("DESCRICAO")), n);
            if (bloqueia) {
                tef.bloqueiaEntrada(false);
            }
            if (impresso) {
                if (fp.text(QStringLiteral("CONFIRMADO")) != S) {
                    if (tef.ConfirmaTransacao(n)) {
                        fp.edit();
                        fp.setField(QStringLiteral("CONFIRMADO"), S);
                        GravaDadosOuFalha(fp);
                    } else if (tef.ficouPendente()) {
                        semConfirmacao << n;
                    }
                }
                break;
            }
            if (!operador().confirm(QStringLiteral("Impressora não responde. Tentar novamente?"))) {
                if (VendaEmitida(idPedido)) {
                    // The document stands: its cards are confirmed all the
                    // same (never undone for a receipt), and the operator is
                    // asked to reprint.
                    const Acerto a = acertaCopias(tef, nullptr, 0, nullptr, idPedido);
                    avisaAcerto(a, tef.ehSiTef());
                    return true;
                }
                db::DataSet linhas(QStringLiteral("PEDIDO_FORMAPAG"));
                AbreLinhasTef(linhas, idPedido);
                tef.VerificaResolvePendenciaTEF(linhas, true, false);
                return false;
            }
        }
    }
    for (int i = 1; i <= n; ++i) {
        if (semConfirmacao.contains(i)) {
            continue;
        }
        tef.ApagaArquivosTEF(i);
        QFile::remove(caminhoTerminal(QStringLiteral("INTPOS.001")));
    }
    return true;
}

void DesfazAprovacoesDaVenda(TTef& tef, int idPedido)
{
    if (idPedido <= 0) {
        return;
    }
    tef.CarregarDadosPathTEF();
    const Acerto a = acertaCopias(tef, nullptr, 0, nullptr, 0, idPedido);
    avisaAcerto(a, tef.ehSiTef());
}

void DesfazAprovacoesSemLinha(TTef& tef, int idPedido)
{
    if (idPedido <= 0) {
        return;
    }
    tef.CarregarDadosPathTEF();
    const Acerto a = acertaCopias(tef, nullptr, 0, nullptr, 0, idPedido, true);
    avisaAcerto(a, tef.ehSiTef());
}

void ResolvePendenciaTefInicio(TTef& tef, db::DataSet& /*pedidoFP*/, int idEmpresa, const QString& caixa)
{
    // Every approval the terminal keeps, whatever sale it paid; the last
    // sale only names the rows of copies an older run left without facts.
    const QVariant id = db::conexaoPadrao().scalar(QStringLiteral("select max(pedido.id) as id from pedido "
                                                                  "where pedido.idempresa = :pEmpresa "
                                                                  "and pedido.caixa = :pCaixa"),
                                                   {{QStringLiteral("pEmpresa"), idEmpresa},
                                                    {QStringLiteral("pCaixa"), caixa}});
    const int vendaPadrao = id.isValid() && !id.isNull() ? id.toInt() : 0;
    tef.CarregarDadosPathTEF();
    tef.recolheRespostasAtrasadas();
    if (TTef::copiasGuardadas().isEmpty()) {
        return;
    }
    const Acerto a = acertaCopias(tef, nullptr, 0, nullptr, vendaPadrao);
    avisaAcerto(a, tef.ehSiTef());
}

QList<int> PreparaCancelamentoCartoes(TTef& tef, int idPedido)
{
    QList<int> escritas;
    if (idPedido <= 0 || tef.ehSiTef()) {
        return escritas;
    }
    tef.CarregarDadosPathTEF();
    // Rows whose approval still has its own copy are settled from it.
    QSet<int> comCopia;
    for (const int k : TTef::copiasGuardadas()) {
        comCopia.insert(TTef::leDadosCopia(k).contexto.idLinha);
    }
    const auto linhas = db::conexaoPadrao().query(
        QStringLiteral("select f.id, f.valor, f.nome_rede, f.nsu_doc, p.data_pedido, p.hora_pedido from pedido_formapag f "
                       "join pedido p on p.id = f.idpedido where f.idpedido = :pID "
                       "and (f.tipo_documento = 1 or f.tipo_documento = 2) and f.vincular = :pS "
                       "and f.confirmado = :pS order by f.id"),
        {{QStringLiteral("pID"), idPedido}, {QStringLiteral("pS"), S}});
    for (const db::Row& r : linhas) {
        const int idLinha = r.value(QStringLiteral("ID")).toInt();
        const QString nsu = r.text(QStringLiteral("NSU_DOC")).trimmed();
        if (nsu.isEmpty() || comCopia.contains(idLinha)) {
            continue;
        }
        const Money valor = Money::fromDouble(r.value(QStringLiteral("VALOR")).toDouble());
        QString centavos = valor.toString(2);
        centavos.remove(QLatin1Char('.'));
        centavos.remove(QLatin1Char(','));
        // The approval as the manager gave it, from what its row keeps: the
        // copy of the answer went when it was confirmed. The sale's date
        // and time stand for the transaction's.
        const QDateTime data = r.value(QStringLiteral("DATA_PEDIDO")).toDateTime();
        const QDateTime hora = r.value(QStringLiteral("HORA_PEDIDO")).toDateTime();
        QStringList l{QStringLiteral("000-000 = CRT"), QStringLiteral("003-000 = ") + centavos,
                      QStringLiteral("004-000 = 0"), QStringLiteral("009-000 = 0"),
                      QStringLiteral("010-000 = ") + r.text(QStringLiteral("NOME_REDE")).trimmed(),
                      QStringLiteral("012-000 = ") + nsu};
        if (data.isValid()) {
            l << QStringLiteral("022-000 = ") + data.date().toString(QStringLiteral("ddMMyyyy"));
        }
        if (hora.isValid()) {
            l << QStringLiteral("023-000 = ") + hora.time().toString(QStringLiteral("HHmmss"));
        }
        l << QStringLiteral("999-999 = 0");
        int slot = std::max(tef.settings().gCartoes, 1) + 1;
        while (QFile::exists(TTef::arquivoCopia(slot))) {
            ++slot;
        }
        DadosCopiaTef d;
        d.contexto = ContextoTef{idPedido, idLinha, valor};
        d.confirmada = true;
        // Its facts first, then the copy (a copy always has its facts).
        TTef::gravaDadosCopia(slot, d);
        QSaveFile f(TTef::arquivoCopia(slot));
        const QByteArray bytes = (l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1();
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
            TTef::removeCopia(slot);
            throw Recusa(QStringLiteral("Não foi possível guardar a transação de cartão NSU %1 a cancelar (%2). "
                                        "A venda não foi cancelada.")
                             .arg(nsu, f.errorString()));
        }
        escritas << slot;
    }
    return escritas;
}

void DescartaCancelamentoCartoes(const QList<int>& copias)
{
    for (const int k : copias) {
        TTef::removeCopia(k);
    }
}

void CancelaCartoesDaVenda(TTef& tef, int idPedido)
{
    if (idPedido <= 0) {
        return;
    }
    tef.CarregarDadosPathTEF();
    if (tef.ehSiTef()) {
        // This terminal sends no CNC to the SiTef manager: each confirmed
        // card is named, to be cancelled at the manager.
        const auto linhas = db::conexaoPadrao().query(
            QStringLiteral("select f.nsu_doc, f.valor from pedido_formapag f where f.idpedido = :pID "
                           "and (f.tipo_documento = 1 or f.tipo_documento = 2) and f.vincular = :pS "
                           "and f.confirmado = :pS order by f.id"),
            {{QStringLiteral("pID"), idPedido}, {QStringLiteral("pS"), S}});
        for (const db::Row& r : linhas) {
            operador().warn(QString::fromUtf8(kMsgCartaoCancelarNoGerenciador)
                                .arg(r.text(QStringLiteral("NSU_DOC")).trimmed(),
                                     Money::fromDouble(r.value(QStringLiteral("VALOR")).toDouble()).toStringBR(2)));
        }
        return;
    }
    const Acerto a = acertaCopias(tef, nullptr, 0, nullptr, 0, idPedido);
    avisaAcerto(a, tef.ehSiTef());
    // What is still charged is named, so nobody takes it for cancelled.
    for (const int k : TTef::copiasGuardadas()) {
        const DadosCopiaTef d = TTef::leDadosCopia(k);
        if (d.contexto.idPedido != idPedido) {
            continue;
        }
        // The card's own NSU, from its row (the copy may be the answer to
        // the cancellation, with an NSU of its own).
        QString nsu = db::conexaoPadrao()
                          .scalar(QStringLiteral("select f.nsu_doc from pedido_formapag f where f.id = :pID"),
                                  {{QStringLiteral("pID"), d.contexto.idLinha}})
                          .toString()
                          .trimmed();
        if (nsu.isEmpty()) {
            nsu = nsuDaCopia(k).trimmed();
        }
        operador().warn(QString::fromUtf8(kMsgCartaoNaoCancelado).arg(nsu, d.contexto.valor.toStringBR(2)));
    }
}

} // namespace pdv
