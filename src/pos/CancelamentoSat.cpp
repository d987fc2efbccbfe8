#include "pos/CancelamentoSat.h"

#include "common/FuncoesPAF.h"
#include "common/Library.h"
#include "common/Operator.h"
#include "common/PontoFalha.h"
#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/ImprimeExtratoSat.h"
#include "fiscal/ReciboSat.h"
#include "fiscal/Sat.h"
#include "payments/EtapasTef.h"
#include "pos/EmissaoSat.h"
#include "pos/FechamentoCupom.h"
#include "sales/DmTramix.h"
#include "sales/Parcelas.h"

#include <QXmlStreamWriter>

namespace pdv {

namespace {

QString digitos(const QString& s)
{
    QString r;
    for (QChar c : s) {
        if (c.isDigit()) {
            r += c;
        }
    }
    return r;
}

// Closes the wait window however the step ends.
struct JanelaEspera {
    explicit JanelaEspera(const QString& texto) : handle(operador().openWait(WaitSpec{texto})) {}
    ~JanelaEspera() { operador().closeWait(handle); }
    int handle;
};

// In `tx`: the sale's open receivables cancelled, and every till credit it
// made reversed by a debit of the same amount (the till open for this
// terminal takes it; with none open, the credit's own till).
void desfazContasECaixa(TDmTramix& dm, db::Transaction& tx, int idPedido)
{
    {
        db::Statement contas(tx, QStringLiteral("update contas c set c.status = :pCancelada where c.idpedido = :pID "
                                                "and coalesce(c.status, 0) = :pAberta"));
        contas.bind(QStringLiteral("pCancelada"), kContaCancelada)
            .bind(QStringLiteral("pAberta"), kContaAberta)
            .bind(QStringLiteral("pID"), idPedido);
        contas.execute();
    }
    const auto creditos = db::conexaoPadrao().query(
        QStringLiteral("select m.id_caixa, m.valor, m.idfunc from caixa_mov m where m.idpedido = :pID and m.dc = 'C' "
                       "order by m.id"),
        {{QStringLiteral("pID"), idPedido}});
    if (creditos.empty()) {
        return;
    }
    const bool aberto = pos::AbreCaixaDoTerminal(dm);
    for (const db::Row& c : creditos) {
        db::Statement mov(tx, QStringLiteral("insert into caixa_mov (id, id_caixa, data_mov, historico, origem, dc, "
                                             "valor, idfunc, idpedido) values (gen_id(caixa_mov_id, 1), :pCaixa, "
                                             ":pData, :pHistorico, :pOrigem, 'D', :pValor, :pFunc, :pID)"));
        mov.bind(QStringLiteral("pCaixa"), aberto ? dm.CdsCaixa.field(QStringLiteral("ID")) : c.value(QStringLiteral("ID_CAIXA")))
            .bind(QStringLiteral("pData"), DataAtualRegistro())
            .bind(QStringLiteral("pHistorico"), QString::fromUtf8(kHistoricoCancelamentoCupom))
            .bind(QStringLiteral("pOrigem"), QStringLiteral("MOVIMENTO"))
            .bind(QStringLiteral("pValor"), c.value(QStringLiteral("VALOR")))
            .bind(QStringLiteral("pFunc"), aberto ? dm.CdsCaixa.field(QStringLiteral("IDFUNC")) : c.value(QStringLiteral("IDFUNC")))
            .bind(QStringLiteral("pID"), idPedido);
        mov.execute();
    }
}

} // namespace

QByteArray XmlVendaGuardada(const QString& chave)
{
    const QVariant arquivo = db::conexaoPadrao().scalar(QStringLiteral("select x.arquivo from nfe_xml x where x.chave = :chave"),
                                                        {{QStringLiteral("chave"), chave}});
    if (arquivo.toString().trimmed().isEmpty()) {
        throw TErroImpressora(QString::fromUtf8(kMsgSemXmlGuardado).arg(chave));
    }
    // The kept answer read by its fields (the unit may have left out the
    // CCCC field), checked against its own document and against the key.
    try {
        const TRespostaSat r = LeRespostaGuardadaSat(arquivo.toString());
        if (r.chaveConsulta != chave) {
            throw RespostaIlegivel(QStringLiteral("a resposta guardada é do documento %1").arg(r.chaveConsulta));
        }
        return r.xmlCFe();
    } catch (const Recusa& e) {
        throw TErroImpressora(QString::fromUtf8(kMsgSemXmlGuardado).arg(chave) + QStringLiteral(" (") + e.texto() + QLatin1Char(')'));
    }
}

QByteArray MontaXmlCancelamento(const QString& chave, const QString& cnpjcpf, const QString& cnpjSoftwareHouse,
                                const QByteArray& signAC, int numeroCaixa)
{
    QByteArray saida;
    QXmlStreamWriter w(&saida);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("CFeCanc"));
    w.writeStartElement(QStringLiteral("infCFe"));
    w.writeAttribute(QStringLiteral("chCanc"), chave);
    w.writeStartElement(QStringLiteral("ide"));
    w.writeTextElement(QStringLiteral("CNPJ"), digitos(cnpjSoftwareHouse));
    w.writeTextElement(QStringLiteral("signAC"), QString::fromLatin1(signAC));
    w.writeTextElement(QStringLiteral("numeroCaixa"), QString::number(numeroCaixa).rightJustified(3, QLatin1Char('0')));
    w.writeEndElement();
    w.writeEmptyElement(QStringLiteral("emit"));
    // The unit refuses a consumer other than the sale's: the same document,
    // or none when the sale had none.
    const QString doc = cnpjcpf.trimmed() == QLatin1String("11111111111") ? QString() : digitos(cnpjcpf);
    if (doc.isEmpty()) {
        w.writeEmptyElement(QStringLiteral("dest"));
    } else {
        w.writeStartElement(QStringLiteral("dest"));
        w.writeTextElement(doc.size() == 14 ? QStringLiteral("CNPJ") : QStringLiteral("CPF"), doc);
        w.writeEndElement();
    }
    w.writeEmptyElement(QStringLiteral("total"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return saida;
}

bool CancelaUltimaVendaSAT(TDmTramix& dm, TDmAcBr& acbr, int idUsuarioLiberou, TTef* tef)
{
    if (!operador().confirmNao(QString::fromUtf8(kMsgConfirmaCancUltimaVenda), QStringLiteral("Confirmação"))) {
        return false;
    }
    JanelaEspera espera(QString::fromUtf8(kMsgCancelandoVendaSat));
    const QString caixa = dm.PAFECF ? dm.PAFECF->gCaixa : QString();
    const int id = db::conexaoPadrao()
                       .scalar(QStringLiteral("select max(p.id) from pedido p where p.caixa = :caixa and p.chave_nfe is not null "
                                              "and p.chave_nfe <> ''"),
                               {{QStringLiteral("caixa"), caixa}})
                       .toInt();
    if (id < 1 || !dm.Dados_Pedido(id, 0)) {
        throw Recusa(QString::fromUtf8(kMsgSemVendaSatParaCancelar));
    }
    db::DataSet& venda = dm.CdsPedidos;
    if (venda.text(QStringLiteral("CANCELADO")) != QLatin1String("N")) {
        throw Recusa(QString::fromUtf8(kMsgUltimaVendaJaCancelada), TipoMensagem::Aviso);
    }
    // Money the customer already paid on credit must be given back first:
    // the cancellation would otherwise leave it on no sale.
    const int quitadas =
        db::conexaoPadrao()
            .scalar(QStringLiteral("select count(*) from contas c where c.idpedido = :pID "
                                   "and (c.status = :pQuitada or coalesce(c.valor_quitato, 0) > 0 "
                                   "or c.data_quit is not null)"),
                    {{QStringLiteral("pID"), id}, {QStringLiteral("pQuitada"), kContaQuitada}})
            .toInt();
    if (quitadas > 0) {
        throw Recusa(QString::fromUtf8(kMsgContaQuitadaCancelamento).arg(id), TipoMensagem::Aviso);
    }
    const QString chave = venda.text(QStringLiteral("CHAVE_NFE"));
    TACBrSAT& sat = acbr.ACBrSAT1;
    const QByteArray xml = MontaXmlCancelamento(chave, venda.text(QStringLiteral("CNPJCPF")), sat.Config.ide_CNPJ,
                                                acbr.ACBrSAT1GetsignAC(), sat.Config.ide_numeroCaixa);
    // The cards to cancel are recorded before the document is: a stop at any
    // point leaves them to the start-up settling, which cancels them only
    // once the sale is marked cancelled.
    const QList<int> cartoes = tef ? PreparaCancelamentoCartoes(*tef, id) : QList<int>();
    struct Descarta {
        const QList<int>& cartoes;
        db::DataSet& venda;
        ~Descarta()
        {
            if (venda.text(QStringLiteral("CANCELADO")) != QLatin1String("S")) {
                DescartaCancelamentoCartoes(cartoes); // the sale stands: its cards stay charged
            }
        }
    } descarta{cartoes, venda};
    const TRespostaSat& r = sat.CancelarUltimaVenda(chave, QString::fromUtf8(xml));
    if (r.codigoDeRetorno != 7000) {
        throw Recusa(QString::fromUtf8(kMsgRetornoCancSat).arg(r.mensagemRetorno, r.mensagemSEFAZ), TipoMensagem::Erro);
    }
    const bool confirmada = venda.text(QStringLiteral("CONFIRMADA")) == QLatin1String("S");
    {
        db::Transaction tx(db::conexaoPadrao());
        try {
            venda.edit();
            venda.setField(QStringLiteral("IDUSUARIOCANC"), idUsuarioLiberou);
            venda.setField(QStringLiteral("STATUS_ABASTEC"), 0);
            venda.setField(QStringLiteral("CANCELADO"), QStringLiteral("S"));
            venda.post();
            venda.applyUpdates(tx);
            desfazContasECaixa(dm, tx, id);
            if (confirmada) {
                dm.Dados_PedidoItens(id);
                dm.Movimenta_Estoque(tx, 1, dm.CdsPedidoItens);
            }
            tx.commit();
            venda.mergeChangeLog();
        } catch (...) {
            if (venda.editing()) {
                venda.cancel();
            }
            venda.cancelUpdates();
            throw;
        }
    }
    pontoDeFalha("venda-cancelada");
    // Then its cards, at the manager: one that is not cancelled there is
    // named to the operator and stays pending; the sale stays cancelled.
    if (tef) {
        try {
            CancelaCartoesDaVenda(*tef, id);
        } catch (const std::exception& e) {
            mostraFalha(operador(), e);
        }
    }
    // The sale is cancelled from here on, whatever happens to the copy of
    // the answer and to the receipt: each failure is shown and the step goes
    // on to the stock.
    const QString chaveCanc = r.chaveConsulta;
    const QByteArray xmlCanc = r.xmlCFe();
    try {
        GravaArquivoXML(dm, chaveCanc, r.RetornoStr);
    } catch (const std::exception& e) {
        mostraFalha(operador(), e);
    }
    try {
        ImprimeExtratoCancelamentoSat(acbr.ComponentesRecibo, XmlVendaGuardada(chave), xmlCanc);
    } catch (const std::exception& e) {
        mostraFalha(operador(), e);
    }
    return true;
}

} // namespace pdv
