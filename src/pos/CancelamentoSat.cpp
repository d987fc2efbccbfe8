#include "pos/CancelamentoSat.h"

#include "common/FuncoesPAF.h"
#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/ImprimeExtratoSat.h"
#include "fiscal/ReciboSat.h"
#include "fiscal/Sat.h"
#include "pos/EmissaoSat.h"
#include "sales/DmTramix.h"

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

} // namespace

QByteArray XmlVendaGuardada(const QString& chave)
{
    const QVariant arquivo = db::conexaoPadrao().scalar(QStringLiteral("select x.arquivo from nfe_xml x where x.chave = :chave"),
                                                        {{QStringLiteral("chave"), chave}});
    const QStringList campos = arquivo.toString().split(QLatin1Char('|'));
    // Field 7 of an accepted sale's answer: the signed CF-e, base64.
    const QByteArray xml = campos.size() > 6 ? QByteArray::fromBase64(campos.at(6).trimmed().toLatin1()) : QByteArray();
    if (xml.isEmpty()) {
        throw TErroImpressora(QString::fromUtf8(kMsgSemXmlGuardado).arg(chave));
    }
    return xml;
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

bool CancelaUltimaVendaSAT(TDmTramix& dm, TDmAcBr& acbr, int idUsuarioLiberou)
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
    const QString chave = venda.text(QStringLiteral("CHAVE_NFE"));
    TACBrSAT& sat = acbr.ACBrSAT1;
    const QByteArray xml = MontaXmlCancelamento(chave, venda.text(QStringLiteral("CNPJCPF")), sat.Config.ide_CNPJ,
                                                acbr.ACBrSAT1GetsignAC(), sat.Config.ide_numeroCaixa);
    const TRespostaSat& r = sat.CancelarUltimaVenda(chave, QString::fromUtf8(xml));
    if (r.codigoDeRetorno != 7000) {
        throw Recusa(QString::fromUtf8(kMsgRetornoCancSat).arg(r.mensagemRetorno, r.mensagemSEFAZ), TipoMensagem::Erro);
    }
    venda.edit();
    venda.setField(QStringLiteral("IDUSUARIOCANC"), idUsuarioLiberou);
    venda.setField(QStringLiteral("STATUS_ABASTEC"), 0);
    venda.setField(QStringLiteral("CANCELADO"), QStringLiteral("S"));
    try {
        GravaDadosOuFalha(venda);
    } catch (...) {
        venda.cancel();
        throw;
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
    if (venda.text(QStringLiteral("CONFIRMADA")) == QLatin1String("S")) {
        dm.Dados_PedidoItens(id);
        QString erro;
        if (!dm.Movimenta_Estoque(1, dm.CdsPedidoItens, &erro)) {
            throw Recusa(erro, TipoMensagem::Erro);
        }
    }
    return true;
}

} // namespace pdv
