#include "payments/EtapasTef.h"

#include "common/Library.h"
#include "common/Operator.h"
#include "common/Rotinas.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "payments/Tef.h"

#include <QFile>
#include <QList>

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

QString nsuDaCopia(int n)
{
    QFile f(TTef::arquivoCopia(n));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return ArquivoTef::le(f.readAll()).valor(QStringLiteral("012-000"));
}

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
    if (!m_pendente) {
        ApagaArquivosTemporariosTEF();
    }
    // The copies of what was settled go; an unanswered one stays.
    for (const int r : resolvidas) {
        QFile::remove(arquivoCopia(r));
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
    for (;;) {
        tef.ApagaArquivosTEF(n);
        tef.CarregarDadosPathTEF();
        RetornoTef r;
        if (tef.GaranteGerenciador()) {
            const Money valor = Money::fromDouble(fp.field(QStringLiteral("VALOR")).toDouble());
            tef.FuncaoVendaTEF(fp.integer(QStringLiteral("TIPO_DOCUMENTO")), valor, coo);
            tef.espera().espera(2000);
            r = tef.AnalizaArquivoRetorno(QString(), n);
        }
        if (r.aprovado) {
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
            fp.setField(QStringLiteral("CONFIRMADO"), N);
            // TEF Discado authorises the next card only after this one is
            // confirmed.
            if (!siTef && n < totalTef && tef.ConfirmaTransacao(n)) {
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
            tef.ApagaArquivosTEF(n);
            if (!r.mensagem.isEmpty()) {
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
        const bool comLinhas = QFile::exists(TTef::arquivoCopia(n));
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
                tef.espera().espera(2000);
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
                tef.espera().espera(2000);
                db::DataSet linhas(QStringLiteral("PEDIDO_FORMAPAG"));
                AbreLinhasTef(linhas, idPedido);
                tef.VerificaResolvePendenciaTEF(linhas, true, false);
                return false;
            }
        }
    }
    tef.espera().espera(1000);
    for (int i = 1; i <= n; ++i) {
        if (semConfirmacao.contains(i)) {
            continue;
        }
        tef.ApagaArquivosTEF(i);
        tef.espera().espera(1000);
        QFile::remove(caminhoTerminal(QStringLiteral("INTPOS.001")));
    }
    return true;
}

void ResolvePendenciaTefInicio(TTef& tef, db::DataSet& pedidoFP, int idEmpresa, const QString& caixa)
{
    const QVariant id = db::conexaoPadrao().scalar(QStringLiteral("select max(pedido.id) as id from pedido "
                                                                  "where pedido.idempresa = :pEmpresa "
                                                                  "and pedido.caixa = :pCaixa"),
                                                   {{QStringLiteral("pEmpresa"), idEmpresa},
                                                    {QStringLiteral("pCaixa"), caixa}});
    if (!id.isValid() || id.isNull()) {
        return;
    }
    if (AbreLinhasTef(pedidoFP, id.toInt())) {
        tef.VerificaResolvePendenciaTEF(pedidoFP, false, true);
    }
}

} // namespace pdv
