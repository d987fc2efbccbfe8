#include "pos/GerarSat.h"

#include "common/FuncoesPAF.h"
#include "common/Money.h"
#include "common/Quantidade.h"
#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/Sat.h"
#include "sales/DmTramix.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <optional>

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

// Dot decimal, no thousands, exactly `casas` decimals (rounded half away).
QString num(double valor, int casas)
{
    return Money::fromDouble(valor).toString(casas).replace(QLatin1Char(','), QLatin1Char('.'));
}

// The decimals of the terminal's display mask ("###,##0.00" -> 2).
int casasDaMascara(const QString& mascara)
{
    const int ponto = mascara.lastIndexOf(QLatin1Char('.'));
    return ponto < 0 ? 0 : int(mascara.size() - ponto - 1);
}

struct GrupoIcms {
    QString grupo;  // ICMS00, ICMS40, ICMSSN102, ICMSSN900
    QString codigo; // CST or CSOSN
    bool aliquota;  // carries pICMS
};

// The CSOSN codes of the Simples regime and the CF-e group each goes in.
// ICMSSN102 takes 102, 300 and 500 only: 101 and 103 (no tax on this sale
// in CF-e terms) and 400 go as 102 — the devices refuse 400 in ICMSSN102
// (1476) although one reading of the layout lists it. The 20x codes (with
// tax substitution) have no group and go as 900, which keeps the rate.
std::optional<GrupoIcms> grupoCsosn(const QString& csosn)
{
    static const QMap<QString, QString> sn{{"101", "102"}, {"102", "102"}, {"103", "102"}, {"300", "300"},
                                           {"400", "102"}, {"500", "500"}, {"201", "900"}, {"202", "900"},
                                           {"203", "900"}, {"900", "900"}};
    if (!sn.contains(csosn)) {
        return std::nullopt;
    }
    const QString c = sn.value(csosn);
    return c == QLatin1String("900") ? GrupoIcms{"ICMSSN900", c, true} : GrupoIcms{"ICMSSN102", c, false};
}

// The CF-e accepts four ICMS groups: ICMS00 (CST 00, 20, 90 with the rate),
// ICMS40 (CST 40, 41, 50, 60), ICMSSN102 (CSOSN 102, 300, 500) and
// ICMSSN900 (CSOSN 900 with the rate). A code of the sale that has no group
// of its own is sent as the nearest one the unit takes, so the unit never
// refuses the sale for it:
//  normal regime  10 -> 90 (taxed here, substitution collected apart: keeps
//                 the rate), 30 -> 40 (exempt, substitution apart),
//                 45 -> 40 (old exempt/not-taxed code), 51 -> 50 (deferral:
//                 no tax at this stage, as a suspension), 70 -> 20 (reduced
//                 base, substitution apart), 80, 81 -> 90 (others);
//  Simples        the item's CSOSN when it has one (grupoCsosn); else
//                 derived from the CST: 10 -> 900 (a 20x "with
//                 substitution" CSOSN has no CF-e group; 900 keeps the
//                 rate), 40, 41 -> 102 (103 and 400 have no CF-e group; the
//                 exemption is an item without a rate).
std::optional<GrupoIcms> grupoIcms(const QString& cst, const QString& csosn, bool simples)
{
    static const QMap<QString, QString> normal{
        {"00", "00"}, {"10", "90"}, {"20", "20"}, {"30", "40"}, {"40", "40"}, {"41", "41"}, {"45", "40"},
        {"50", "50"}, {"51", "50"}, {"60", "60"}, {"70", "20"}, {"80", "90"}, {"81", "90"}, {"90", "90"}};
    static const QMap<QString, QString> sn{
        {"00", "102"}, {"10", "900"}, {"20", "900"}, {"30", "900"}, {"40", "102"}, {"41", "102"}, {"45", "900"},
        {"50", "900"}, {"51", "900"}, {"60", "500"}, {"70", "900"}, {"80", "900"}, {"81", "900"}, {"90", "900"}};
    const QString situacao = cst.mid(1, 2);
    if (simples) {
        if (!csosn.isEmpty()) {
            return grupoCsosn(csosn);
        }
        const bool origem = !cst.isEmpty() && cst.at(0) >= QLatin1Char('0') && cst.at(0) <= QLatin1Char('8');
        if (origem && sn.contains(situacao)) {
            return grupoCsosn(sn.value(situacao));
        }
        // A product registered the Simples way keeps its CSOSN in the CST
        // column ("102", "900"): not a CST (an origin 0-8 and a two-digit
        // code), read as the CSOSN it is.
        return grupoCsosn(cst);
    }
    if (!normal.contains(situacao)) {
        return std::nullopt;
    }
    const QString c = normal.value(situacao);
    const bool tributado = c == QLatin1String("00") || c == QLatin1String("20") || c == QLatin1String("90");
    return tributado ? GrupoIcms{"ICMS00", c, true} : GrupoIcms{"ICMS40", c, false};
}

// The rate the unit applies to the item's value: the nominal rate over the
// reduced base is, on the whole value, nominal x (1 - reduction); the layout
// asks for this effective rate (pICMS), two decimals, rounded.
QString aliquotaEfetiva(double nominal, double reducao)
{
    const qint64 n = qRound64(nominal * 100);
    const qint64 r = reducao > 0 && reducao < 100 ? qRound64(reducao * 100) : 0;
    const qint64 e = (n * (10000 - r) + 5000) / 10000;
    return QStringLiteral("%1.%2").arg(e / 100).arg(e % 100, 2, 10, QLatin1Char('0'));
}

// PIS or COFINS of one item. The unit computes the value itself (vPIS and
// vCOFINS are its elements) and its rate is a fraction (0.0165), where the
// sale keeps the percent (1.65). The group follows the CST:
//   01, 02, 05 Aliq (vBC, rate); 03 Qtde (quantity base, value per unit);
//   04, 06-09 NT (no value, whatever the value column holds); 49 SN;
//   99 Outr (vBC, rate).
// The codes 50-75 and 98 (credit-related) have no group in the CF-e: they
// go as 99 in Outr with the same base and rate. The base is the item's value
// (the ICMS base may be reduced; these taxes are not). Without a code, or
// without a value in a group that has one, the group the unit takes by
// default: Aliq, CST 01, base and rate 0.
void escreveContribuicao(QXmlStreamWriter& w, const QString& nome, const db::Row& item, Money valorItem)
{
    const QString pref = nome; // "PIS" or "COFINS"
    const double valor = item.real(QStringLiteral("VALOR_") + nome);
    QString cst = digitos(item.text(QStringLiteral("CST_") + nome));
    double aliq = item.real(QStringLiteral("ALIQ_") + nome);
    Money base = valorItem;
    const QString tagAliq = nome == QLatin1String("PIS") ? QStringLiteral("pPIS") : QStringLiteral("pCOFINS");
    const int codigo = cst.toInt();
    const bool semValor = codigo == 4 || (codigo >= 6 && codigo <= 9) || codigo == 49;
    if (cst.isEmpty() || (!semValor && !(valor > 0))) {
        cst = QStringLiteral("01");
        base = Money();
        aliq = 0;
    }
    cst = cst.rightJustified(2, QLatin1Char('0'));
    const int c = cst.toInt();
    w.writeStartElement(nome);
    auto aliquota = [&](const QString& grupo) {
        w.writeStartElement(pref + grupo);
        w.writeTextElement(QStringLiteral("CST"), cst);
        w.writeTextElement(QStringLiteral("vBC"), num(base.toDouble(), 2));
        w.writeTextElement(tagAliq, num(aliq / 100.0, 4));
        w.writeEndElement();
    };
    if (c == 1 || c == 2 || c == 5) {
        aliquota(QStringLiteral("Aliq"));
    } else if (c == 3) {
        // Per-unit rate: the quantity is the base, the value per unit the rate.
        const double q = item.real(QStringLiteral("QUANTIDADE"));
        w.writeStartElement(pref + QStringLiteral("Qtde"));
        w.writeTextElement(QStringLiteral("CST"), cst);
        w.writeTextElement(QStringLiteral("qBCProd"), num(q, 4));
        w.writeTextElement(QStringLiteral("vAliqProd"), num(q > 0 ? valor / q : 0, 4));
        w.writeEndElement();
    } else if (c == 4 || (c >= 6 && c <= 9)) {
        w.writeStartElement(pref + QStringLiteral("NT"));
        w.writeTextElement(QStringLiteral("CST"), cst);
        w.writeEndElement();
    } else if (c == 49) {
        w.writeStartElement(pref + QStringLiteral("SN"));
        w.writeTextElement(QStringLiteral("CST"), cst);
        w.writeEndElement();
    } else {
        cst = QStringLiteral("99");
        aliquota(QStringLiteral("Outr"));
    }
    w.writeEndElement();
}

void texto(QXmlStreamWriter& w, const char* nome, const QString& valor)
{
    if (!valor.trimmed().isEmpty()) {
        w.writeTextElement(QLatin1String(nome), valor.trimmed());
    }
}

} // namespace

QByteArray MontaXmlCFe(TDmTramix& dm, const TConfigSat& cfg, const QByteArray& signAC, int pID, bool indentado,
                       QStringList* avisos)
{
    db::Connection& conn = db::conexaoPadrao();
    const auto cab = conn.query(QStringLiteral("select * from pedido where id = :id"), {{QStringLiteral("id"), pID}});
    if (cab.empty()) {
        throw Recusa(QString::fromUtf8(kMsgVendaSatNaoEncontrada).arg(pID), TipoMensagem::Erro);
    }
    const db::Row& p = cab.front();
    const auto itens = conn.query(QStringLiteral("select i.*, pr.codigo_ncm as ncm_produto, pr.unidade as unidade_produto, "
                                                 "pr.cod_cest as cest_produto from pedido_itens i "
                                                 "left join produtos pr on pr.id = i.idproduto "
                                                 "where i.idpedido = :id order by i.id"),
                                  {{QStringLiteral("id"), pID}});
    const auto pagtos = conn.query(QStringLiteral("select * from pedido_formapag where idpedido = :id order by id"),
                                   {{QStringLiteral("id"), pID}});

    QString versao = cfg.infCFe_versaoDadosEnt;
    versao.replace(QLatin1Char(','), QLatin1Char('.'));
    const bool v008 = versao == QLatin1String("0.08");
    const bool simples = cfg.emit_cRegTrib != 3;
    const QString caixa = dm.PAFECF ? dm.PAFECF->gCaixa : QString();

    QByteArray saida;
    QXmlStreamWriter w(&saida);
    w.setAutoFormatting(indentado);
    w.setAutoFormattingIndent(3);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("CFe"));
    w.writeStartElement(QStringLiteral("infCFe"));
    w.writeAttribute(QStringLiteral("versaoDadosEnt"), versao);

    w.writeStartElement(QStringLiteral("ide"));
    w.writeTextElement(QStringLiteral("CNPJ"), digitos(cfg.ide_CNPJ));
    w.writeTextElement(QStringLiteral("signAC"), QString::fromLatin1(signAC));
    w.writeTextElement(QStringLiteral("numeroCaixa"), QString::number(cfg.ide_numeroCaixa).rightJustified(3, QLatin1Char('0')));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("emit"));
    w.writeTextElement(QStringLiteral("CNPJ"), digitos(cfg.emit_CNPJ));
    // From layout 0.07 on the IE is right-padded with spaces to 12; 0.06
    // takes the digits only.
    const QString ie = digitos(cfg.emit_IE);
    w.writeTextElement(QStringLiteral("IE"), versao == QLatin1String("0.06") ? ie : ie.leftJustified(12, QLatin1Char(' ')));
    // The municipal registration and its ISS regime go together or not at
    // all: checkers warn of one without the other, and the regime has only
    // the codes 1 to 5 (the set-up refuses a shop's regime without a code).
    const QString im = digitos(cfg.emit_IM);
    if (!im.isEmpty() && cfg.emit_cRegTribISSQN >= 1 && cfg.emit_cRegTribISSQN <= 5) {
        w.writeTextElement(QStringLiteral("IM"), im);
        w.writeTextElement(QStringLiteral("cRegTribISSQN"), QString::number(cfg.emit_cRegTribISSQN));
    }
    w.writeTextElement(QStringLiteral("indRatISSQN"), cfg.emit_indRatISSQN);
    w.writeEndElement();

    // The anonymous consumer ("11111111111") and a blank document are a
    // sale without consumer: only the name.
    const QString doc = p.text(QStringLiteral("CNPJCPF")).trimmed();
    const bool identificado = !doc.isEmpty() && doc != QLatin1String("11111111111");
    w.writeStartElement(QStringLiteral("dest"));
    if (identificado) {
        const QString d = digitos(doc);
        w.writeTextElement(d.size() == 14 ? QStringLiteral("CNPJ") : QStringLiteral("CPF"), d);
        texto(w, "xNome", p.text(QStringLiteral("CLIENTE")));
    } else {
        w.writeTextElement(QStringLiteral("xNome"), QStringLiteral("CONSUMIDOR"));
    }
    w.writeEndElement();
    // The delivery group's street, district, town and state are required: a
    // sale missing one of them goes without the group (the operator is told);
    // a missing number is "S/N", as addresses without one are written.
    if (identificado && !p.text(QStringLiteral("END_ENTREGA")).trimmed().isEmpty()) {
        const QString xLgr = p.text(QStringLiteral("END_ENTREGA")).trimmed();
        QString nro = p.text(QStringLiteral("NUM_END_ENTREGA")).trimmed();
        const QString xBairro = p.text(QStringLiteral("BAIRRO_END_ENTREGA")).trimmed();
        const QString xMun = p.text(QStringLiteral("CID_END_ENTREGA")).trimmed();
        const QString uf = p.text(QStringLiteral("UF_END_ENTREGA")).trimmed().toUpper();
        static const QRegularExpression siglaUf(QStringLiteral("^[A-Z]{2}$"));
        if (xLgr.size() < 2 || xBairro.isEmpty() || xMun.size() < 2 || !siglaUf.match(uf).hasMatch()) {
            if (avisos) {
                *avisos << QString::fromUtf8(kMsgEntregaIncompletaSat);
            }
        } else {
            if (nro.isEmpty()) {
                nro = QStringLiteral("S/N");
            }
            w.writeStartElement(QStringLiteral("entrega"));
            w.writeTextElement(QStringLiteral("xLgr"), xLgr);
            w.writeTextElement(QStringLiteral("nro"), nro);
            texto(w, "xCpl", p.text(QStringLiteral("COMPL_END_ENTREGA")));
            w.writeTextElement(QStringLiteral("xBairro"), xBairro);
            w.writeTextElement(QStringLiteral("xMun"), xMun);
            w.writeTextElement(QStringLiteral("UF"), uf);
            w.writeEndElement();
        }
    }

    int nItem = 0;
    for (const db::Row& it : itens) {
        if (it.text(QStringLiteral("CANCELADO")) != QLatin1String("N")) {
            continue;
        }
        ++nItem;
        const QString cst = it.text(QStringLiteral("CST")).trimmed();
        const QString csosn = digitos(it.text(QStringLiteral("CSOSN")));
        const auto icms = grupoIcms(cst, csosn, simples);
        if (!icms) {
            // The code that was read: the CSOSN of a Simples item that has one.
            throw Recusa(QString::fromUtf8(kMsgCstSemGrupoSat).arg(nItem).arg(simples && !csosn.isEmpty() ? csosn : cst),
                         TipoMensagem::Erro);
        }
        w.writeStartElement(QStringLiteral("det"));
        w.writeAttribute(QStringLiteral("nItem"), QString::number(nItem));
        w.writeStartElement(QStringLiteral("prod"));
        w.writeTextElement(QStringLiteral("cProd"), it.text(QStringLiteral("IDPRODUTO")));
        texto(w, "cEAN", it.text(QStringLiteral("EAN13")));
        w.writeTextElement(QStringLiteral("xProd"), it.text(QStringLiteral("DESCRICAO")).trimmed());
        texto(w, "NCM", it.text(QStringLiteral("NCM_PRODUTO")));
        if (v008) {
            texto(w, "CEST", digitos(it.text(QStringLiteral("CEST_PRODUTO"))));
        }
        w.writeTextElement(QStringLiteral("CFOP"), it.text(QStringLiteral("CFOP")));
        QString un = it.text(QStringLiteral("UNIDADE_PRODUTO")).trimmed();
        if (un.isEmpty()) {
            un = it.text(QStringLiteral("UNIDADE")).trimmed();
        }
        w.writeTextElement(QStringLiteral("uCom"), un);
        w.writeTextElement(QStringLiteral("qCom"), num(it.real(QStringLiteral("QUANTIDADE")), 4));
        // Two decimals, three when the price has a third (fuel).
        const Money preco = Money::fromDouble(it.real(QStringLiteral("VALOR")));
        w.writeTextElement(QStringLiteral("vUnCom"), num(preco.toDouble(), preco.units() % 100 ? 3 : 2));
        w.writeTextElement(QStringLiteral("indRegra"), QStringLiteral("T"));
        if (it.real(QStringLiteral("DESCONTO")) > 0) {
            w.writeTextElement(QStringLiteral("vDesc"), num(it.real(QStringLiteral("DESCONTO")), 2));
        }
        if (it.real(QStringLiteral("ACRESCIMO")) > 0) {
            w.writeTextElement(QStringLiteral("vOutro"), num(it.real(QStringLiteral("ACRESCIMO")), 2));
        }
        w.writeEndElement(); // prod

        w.writeStartElement(QStringLiteral("imposto"));
        w.writeStartElement(QStringLiteral("ICMS"));
        w.writeStartElement(icms->grupo);
        w.writeTextElement(QStringLiteral("Orig"), QStringLiteral("0"));
        w.writeTextElement(simples ? QStringLiteral("CSOSN") : QStringLiteral("CST"), icms->codigo);
        if (icms->aliquota) {
            w.writeTextElement(QStringLiteral("pICMS"),
                               aliquotaEfetiva(it.real(QStringLiteral("ALIQ_ICMS")), it.real(QStringLiteral("REDUCAO_BASE"))));
        }
        w.writeEndElement();
        w.writeEndElement(); // ICMS
        // The item's value as the unit works it out: quantity x price cut
        // to cents, less its discount, plus its surcharge.
        const Money valorItem =
            (MultiplicaTruncando(Quantidade::fromDouble(it.real(QStringLiteral("QUANTIDADE"))), preco).truncated(2) -
             Money::fromDouble(it.real(QStringLiteral("DESCONTO"))).truncated(2) +
             Money::fromDouble(it.real(QStringLiteral("ACRESCIMO"))).truncated(2));
        escreveContribuicao(w, QStringLiteral("PIS"), it, valorItem);
        escreveContribuicao(w, QStringLiteral("COFINS"), it, valorItem);
        w.writeEndElement(); // imposto
        w.writeEndElement(); // det
    }

    // The sale's own discount and surcharge (the payment window's) as the
    // one figure the layout takes: their net, as a discount or a surcharge
    // on the subtotal, so that the document's total is the sale's. None
    // when they cancel out.
    const Money ajuste = Money::fromDouble(p.real(QStringLiteral("ACRESCIMO"))).truncated(2) -
                         Money::fromDouble(p.real(QStringLiteral("DESCONTO"))).truncated(2);
    // The approximate burden the law asks for is the whole of it: federal,
    // state and municipal shares.
    const Money cargaFed = Money::fromDouble(p.real(QStringLiteral("VAL_CARGA_FED")));
    const Money cargaEst = Money::fromDouble(p.real(QStringLiteral("VAL_CARGA_EST")));
    const Money cargaMun = Money::fromDouble(p.real(QStringLiteral("VAL_CARGA_MUN")));
    const Money carga = cargaFed + cargaEst + cargaMun;
    w.writeStartElement(QStringLiteral("total"));
    if (!ajuste.isZero()) {
        w.writeStartElement(QStringLiteral("DescAcrEntr"));
        w.writeTextElement(ajuste < Money() ? QStringLiteral("vDescSubtot") : QStringLiteral("vAcresSubtot"),
                           num((ajuste < Money() ? Money() - ajuste : ajuste).toDouble(), 2));
        w.writeEndElement();
    }
    w.writeTextElement(QStringLiteral("vCFeLei12741"), num(carga.toDouble(), 2));
    w.writeEndElement();

    Money troco;
    w.writeStartElement(QStringLiteral("pgto"));
    for (const db::Row& fp : pagtos) {
        const Money valor = Money::fromDouble(fp.real(QStringLiteral("VALOR")));
        QString cMP;
        Money vMP = valor;
        switch (fp.integer(QStringLiteral("TIPO_DOCUMENTO"))) {
        case 0: {
            const Money t = Money::fromDouble(fp.real(QStringLiteral("TROCO")));
            cMP = QStringLiteral("01");
            vMP = valor - t;
            troco += t;
            break;
        }
        case 1:
            cMP = QStringLiteral("02");
            break;
        case 2:
            cMP = fp.text(QStringLiteral("TIPO_TEF")) == QLatin1String("CREDITO") ? QStringLiteral("03") : QStringLiteral("04");
            break;
        case 3:
        case 4:
        case 5:
            cMP = QStringLiteral("05");
            break;
        case 6:
            cMP = QStringLiteral("99");
            break;
        default:
            continue;
        }
        w.writeStartElement(QStringLiteral("MP"));
        w.writeTextElement(QStringLiteral("cMP"), cMP);
        w.writeTextElement(QStringLiteral("vMP"), num(vMP.toDouble(), 2));
        w.writeEndElement();
    }
    w.writeEndElement(); // pgto

    QString cpl;
    if (troco > Money()) {
        cpl += QStringLiteral("Valor do troco: R$") + troco.toStringBR(casasDaMascara(dm.mascaraValor())) + QStringLiteral("\r\n");
    }
    const QString operador = dm.PAFECF ? dm.PAFECF->gNomeOperador : QString();
    cpl += QStringLiteral("OPERADOR: ") + operador + QStringLiteral(" - Caixa: ") + caixa + QStringLiteral("\r\n");
    if (!carga.isZero()) {
        cpl += QString::fromUtf8(kMsgCargaTributariaSat)
                   .arg(cargaFed.toStringBR(2), cargaEst.toStringBR(2), cargaMun.toStringBR(2)) +
               QStringLiteral("\r\n");
    }
    w.writeStartElement(QStringLiteral("infAdic"));
    w.writeTextElement(QStringLiteral("infCpl"), cpl);
    w.writeEndElement();

    w.writeEndElement(); // infCFe
    w.writeEndElement(); // CFe
    w.writeEndDocument();
    return saida;
}

bool GerarSAT(TDmTramix& dm, TDmAcBr& acbr, int pID, QByteArray& xml)
{
    try {
        QStringList avisos;
        xml = MontaXmlCFe(dm, acbr.ACBrSAT1.Config, acbr.ACBrSAT1GetsignAC(), pID, dm.sSAT_FORMAT_XML == QLatin1String("S"),
                          &avisos);
        for (const QString& aviso : avisos) {
            mostraRecusa(operador(), Recusa(aviso, TipoMensagem::Aviso));
        }
        return true;
    } catch (const std::exception& e) {
        mostraFalha(operador(), e);
        return false;
    }
}

} // namespace pdv
