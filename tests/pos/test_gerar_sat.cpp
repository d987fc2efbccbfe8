// The sale-data document of a stored sale, read back element by element:
// the consumer, the live items and their numbering, the tax groups the unit
// accepts, the payments with the change taken from cash, the additional
// text and what the layout version changes.

#include "ScratchDatabase.h"
#include "Recusas.h"
#include "ScriptedOperator.h"
#include "common/FuncoesPAF.h"
#include "common/Recusa.h"
#include "common/db/DataSet.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/Sat.h"
#include "pos/GerarSat.h"
#include "sales/DmTramix.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace pdv;

namespace {

// Every element's text by its path ("det/prod/cProd"), in document order;
// a group with children is listed with an empty text.
QMultiMap<QString, QString> leia(const QByteArray& xml, QStringList* ordem = nullptr)
{
    // Maps each element path to its text; a key repeats once per occurrence, such as one
    // "det/prod/xProd" for each item.
    QMultiMap<QString, QString> r;
    QXmlStreamReader x(xml);
    QStringList pilha;
    QString textoAtual;
    // Reads tokens until the end or the first error, so a malformed document still returns what
    // was read before it.
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            pilha << x.name().toString();
            textoAtual.clear();
            // Drops the two outermost elements from the path, so paths start at "ide" or "det".
            // Those two elements get an empty path, which is why callers skip the first two
            // entries of the order list.
            const QString caminho = pilha.mid(2).join(QLatin1Char('/'));
            if (ordem) {
                *ordem << caminho;
            }
        } else if (x.isCharacters()) {
            // Text is accumulated because the reader may hand one element's text over in several
            // pieces. The whitespace between a group's children lands here too.
            textoAtual += x.text().toString();
        } else if (x.isEndElement()) {
            const QString caminho = pilha.mid(2).join(QLatin1Char('/'));
            // QMultiMap::values lists the latest first; insert keeps order reversible.
            r.insert(caminho, textoAtual.trimmed().isEmpty() && !textoAtual.isEmpty() ? QString() : textoAtual);
            // Cleared so that text after this element's end is not credited to its parent as its
            // own text.
            textoAtual.clear();
            pilha.removeLast();
        }
    }
    // A parse error fails the calling test but does not stop it.
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return r;
}

// Gives one path's texts in document order. For example, items "A" then "C" come back from the map
// as {"C","A"} and are reversed to {"A","C"}.
QStringList valores(const QMultiMap<QString, QString>& m, const QString& caminho)
{
    QStringList v = m.values(caminho);
    std::reverse(v.begin(), v.end());
    return v;
}

class GerarSatTest : public ::testing::Test {
protected:
    // Points the default connection at the scratch database before anything is built. The cash
    // register, operator and decimal mask set here are what the additional text shows, such as
    // "OPERADOR: MARIA - Caixa: 003" and "R$7,50".
    void SetUp() override
    {
        db::setConexaoPadrao(&banco.conn());
        dm.PAFECF = std::make_unique<TFuncoesPAF>();
        dm.PAFECF->gCaixa = QStringLiteral("003");
        dm.PAFECF->gNomeOperador = QStringLiteral("MARIA");
        dm.PAFECF->gMascaraDec = QStringLiteral("###,###,###,##0.00");
        // Register 3 is expected as "003", and layout version 0.07 pads the state registration to
        // 12 characters; several tests change cfg for one case.
        cfg.ide_numeroCaixa = 3;
        cfg.ide_CNPJ = QStringLiteral("16716114000172");
        cfg.emit_CNPJ = QStringLiteral("08723218000186");
        cfg.emit_IE = QStringLiteral("149626224");
        cfg.emit_IM = QStringLiteral("123123");
        cfg.emit_cRegTrib = 1;
        cfg.emit_cRegTribISSQN = 3;
        cfg.emit_indRatISSQN = QStringLiteral("N");
        cfg.infCFe_versaoDadosEnt = QStringLiteral("0.07");
        // Product 10 is the only product and every item points at it. The tests expect its unit
        // "KG", not the item's "UN", and its CEST only in layout 0.08.
        c().execute("insert into produtos (id, descricao, ativo, codigo_ncm, edita_desc_ped, bens_consumo, prod_componente, "
                    "unidade, cod_cest) values (10, 'CAFE', 'S', '09012100', 'N', 'N', 'N', 'KG', '1234567')");
    }
    // Clears the default connection before the scratch database member is destroyed with the
    // fixture.
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    db::Connection& c() { return banco.conn(); }

    // Always writes sale id 1, which every helper and xml() use. The burden goes into both the
    // total and the federal share with the other two shares at 0, so the default gives
    // vCFeLei12741 "1.23".
    void venda(const QString& cnpjcpf, double cargaTrib = 1.23)
    {
        c().execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, cnpjcpf, cliente, "
                    "end_entrega, num_end_entrega, bairro_end_entrega, cid_end_entrega, uf_end_entrega, valor_carga_trib, "
                    "val_carga_fed, val_carga_est, val_carga_mun, desconto, acrescimo) "
                    "values (1, 1, 1, 1, 1, :doc, 'JOAO DA SILVA', 'RUA A', '10', 'CENTRO', 'SAO PAULO', 'SP', :carga, "
                    ":carga, 0, 0, 0, 0)",
                    {{"doc", cnpjcpf}, {"carga", cargaTrib}});
    }
    // Lets a loop start each case from an empty sale, since every case reuses sale id 1 and the
    // same item ids.
    void limpa()
    {
        c().execute("delete from pedido");
        c().execute("delete from pedido_itens");
        c().execute("delete from pedido_formapag");
    }
    // The defaults are 2 units at 10.50, an item value of 21.00, which matches the PIS base
    // "21.00" and a 21.0 cash payment. Extra entries override a default or add a column such as
    // csosn, reducao_base or cst_pis.
    void item(int id, const QString& cancelado, const QString& cst = QStringLiteral("000"), const QVariantMap& extra = {})
    {
        QVariantMap col{{"id", id},          {"idpedido", 1},         {"idproduto", 10},     {"descricao", "CAFE 500G"},
                        {"quantidade", 2.0}, {"valor", 10.5},         {"desconto", 0.0},     {"acrescimo", 0.0},
                        {"cancelado", cancelado}, {"num_item", id},   {"ean13", "7891234567895"}, {"cst", cst},
                        {"cfop", "5102"},    {"aliq_icms", 18.0},     {"unidade", "UN"},     {"valor_pis", 0.0},
                        {"valor_cofins", 0.0}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
            col[it.key()] = it.value();
        }
        // QVariantMap keys come back sorted, and names and placeholders are built from that one
        // list, so they stay paired.
        QStringList nomes = col.keys(), params;
        for (const QString& n : nomes) {
            params << ':' + n;
        }
        // Column names are the test's own constants; every value is bound.
        c().execute(QStringLiteral("insert into pedido_itens (%1) values (%2)").arg(nomes.join(','), params.join(',')), col);
    }
    // tipo is the document type that picks the payment code. A null tipoTef is bound as an empty
    // QVariant, giving SQL NULL rather than an empty string.
    void pagamento(int id, int tipo, double valor, double troco = 0, const QString& tipoTef = {})
    {
        c().execute("insert into pedido_formapag (id, idpedido, id_formapag_cupom, vincular, valor, troco, tipo_documento, tipo_tef) "
                    "values (:id, 1, 1, 'N', :v, :t, :tipo, :tef)",
                    {{"id", id}, {"v", valor}, {"t", troco}, {"tipo", tipo}, {"tef", tipoTef.isNull() ? QVariant() : tipoTef}});
    }
    // Builds sale 1 without indentation; tests that need warnings or indentation call MontaXmlCFe
    // directly.
    QByteArray xml() { return MontaXmlCFe(dm, cfg, "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT", 1, false); }

    test::ScratchDatabase banco;
    // Collects the texts shown to the operator, which the delivery and missing-sale tests search
    // with allTexts().
    test::ScriptedOperator op;
    TDmTramix dm;
    TConfigSat cfg;
};

TEST_F(GerarSatTest, IdentificationGroupsAndOrder)
{
    // The punctuated CPF is expected to arrive as digits only in dest/CPF.
    venda(QStringLiteral("111.222.333-96"));
    item(1, "N");
    pagamento(1, 0, 21.0);
    QStringList ordem;
    const auto m = leia(xml(), &ordem);
    EXPECT_EQ(valores(m, "ide/CNPJ"), QStringList{"16716114000172"});
    EXPECT_EQ(valores(m, "ide/numeroCaixa"), QStringList{"003"});
    EXPECT_EQ(valores(m, "emit/IE"), QStringList{"149626224   "}); // padded to 12 from 0.07
    EXPECT_EQ(valores(m, "emit/cRegTribISSQN"), QStringList{"3"});
    EXPECT_EQ(valores(m, "dest/CPF"), QStringList{"11122233396"});
    EXPECT_EQ(valores(m, "dest/xNome"), QStringList{"JOAO DA SILVA"});
    EXPECT_EQ(valores(m, "entrega/xLgr"), QStringList{"RUA A"});
    // Nothing the unit writes itself.
    for (const char* sat : {"ide/tpAmb", "emit/xNome", "emit/cRegTrib", "det/prod/vProd", "det/prod/vItem",
                            "det/imposto/PIS/PISAliq/vPIS", "total/vCFe", "pgto/vTroco"}) {
        EXPECT_FALSE(m.contains(sat)) << sat;
    }
    // The sequence of the layout.
    const QStringList esperado{"ide", "ide/CNPJ", "ide/signAC", "ide/numeroCaixa", "emit", "emit/CNPJ", "emit/IE",
                               "emit/IM", "emit/cRegTribISSQN", "emit/indRatISSQN", "dest", "dest/CPF", "dest/xNome",
                               "entrega", "entrega/xLgr", "entrega/nro", "entrega/xBairro", "entrega/xMun", "entrega/UF",
                               "det", "det/prod", "det/prod/cProd", "det/prod/cEAN", "det/prod/xProd", "det/prod/NCM",
                               "det/prod/CFOP", "det/prod/uCom", "det/prod/qCom", "det/prod/vUnCom", "det/prod/indRegra",
                               "det/imposto", "det/imposto/ICMS", "det/imposto/ICMS/ICMSSN102",
                               "det/imposto/ICMS/ICMSSN102/Orig", "det/imposto/ICMS/ICMSSN102/CSOSN", "det/imposto/PIS",
                               "det/imposto/PIS/PISAliq", "det/imposto/PIS/PISAliq/CST", "det/imposto/PIS/PISAliq/vBC",
                               "det/imposto/PIS/PISAliq/pPIS", "det/imposto/COFINS", "det/imposto/COFINS/COFINSAliq",
                               "det/imposto/COFINS/COFINSAliq/CST", "det/imposto/COFINS/COFINSAliq/vBC",
                               "det/imposto/COFINS/COFINSAliq/pCOFINS", "total", "total/vCFeLei12741", "pgto", "pgto/MP", "pgto/MP/cMP",
                               "pgto/MP/vMP", "infAdic", "infAdic/infCpl"};
    // Skips the two empty paths of the outer elements. The list has no DescAcrEntr, since discount
    // and surcharge are 0, and no CEST, since the version is 0.07.
    EXPECT_EQ(ordem.mid(2), esperado);
    // The quantity carries four decimals and the unit price two; uCom comes from the product and
    // indRegra is "T".
    EXPECT_EQ(valores(m, "det/prod/qCom"), QStringList{"2.0000"});
    EXPECT_EQ(valores(m, "det/prod/vUnCom"), QStringList{"10.50"});
    EXPECT_EQ(valores(m, "det/prod/uCom"), QStringList{"KG"});
    EXPECT_EQ(valores(m, "det/prod/indRegra"), QStringList{"T"});
    EXPECT_EQ(valores(m, "total/vCFeLei12741"), QStringList{"1.23"});
    EXPECT_FALSE(m.contains("total/DescAcrEntr"));
}

// The sale's own discount and surcharge reach the document as their net, in
// one of the two elements, so that the unit's total is the sale's.
TEST_F(GerarSatTest, SaleDiscountAndSurchargeGoAsTheirNet)
{
    struct Caso {
        double desconto;
        double acrescimo;
        const char* elemento; // "" when DescAcrEntr is left out
        const char* valor;
    };
    // The net is discount minus surcharge: positive goes to vDescSubtot, negative to vAcresSubtot,
    // and zero leaves the group out. For 0.50 and 1.75 the net is -1.25, giving vAcresSubtot
    // "1.25". For 0.999 the expected "0.99" is truncated, where rounding would give "1.00".
    const Caso casos[] = {
        {1.00, 0, "vDescSubtot", "1.00"},   {0, 2.00, "vAcresSubtot", "2.00"}, {0, 0, "", ""},
        {3.00, 1.00, "vDescSubtot", "2.00"}, {0.50, 1.75, "vAcresSubtot", "1.25"}, {1.00, 1.00, "", ""},
        {0.999, 0, "vDescSubtot", "0.99"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::to_string(k.desconto) + " " + std::to_string(k.acrescimo));
        limpa();
        // A null document makes an anonymous sale, so no dest or delivery data interferes.
        venda({});
        item(1, "N");
        // Updated after the insert because venda always writes 0 for both columns.
        c().execute("update pedido set desconto = :d, acrescimo = :a", {{"d", k.desconto}, {"a", k.acrescimo}});
        const auto m = leia(xml());
        if (!*k.elemento) {
            EXPECT_FALSE(m.contains("total/DescAcrEntr"));
            continue;
        }
        QStringList ordem;
        // Builds again only to get the order, which proves exactly one child under DescAcrEntr and
        // never both.
        leia(xml(), &ordem);
        // The trailing slash keeps the group itself out of the filter and matches only its
        // children.
        EXPECT_EQ(ordem.filter("total/DescAcrEntr/"), QStringList{QStringLiteral("total/DescAcrEntr/") + k.elemento});
        EXPECT_EQ(valores(m, QStringLiteral("total/DescAcrEntr/") + k.elemento), QStringList{k.valor});
    }
}

TEST_F(GerarSatTest, AnonymousOrBlankConsumerIsConsumidorWithoutDelivery)
{
    // All three are expected to count as no consumer: the repeated-digit number, blanks, and null.
    for (const QString& doc : {QStringLiteral("11111111111"), QStringLiteral("   "), QString()}) {
        // No payments are inserted in this test, so only the sale and items are cleared.
        c().execute("delete from pedido");
        c().execute("delete from pedido_itens");
        venda(doc);
        item(1, "N");
        const auto m = leia(xml());
        // The sale still names JOAO DA SILVA with a full address, yet the name becomes CONSUMIDOR
        // and the delivery group is dropped.
        EXPECT_EQ(valores(m, "dest/xNome"), QStringList{"CONSUMIDOR"}) << doc.toStdString();
        EXPECT_FALSE(m.contains("dest/CPF"));
        EXPECT_FALSE(m.contains("dest/CNPJ"));
        EXPECT_FALSE(m.contains("entrega")) << doc.toStdString();
    }
}

TEST_F(GerarSatTest, CancelledItemsLeftOutAndTheRestRenumbered)
{
    venda({});
    item(1, "N", "000", {{"descricao", "A"}});
    // Item 2 is cancelled, so "D" with num_item 4 is expected as nItem 3.
    item(2, "S", "000", {{"descricao", "B"}});
    item(3, "N", "000", {{"descricao", "C"}});
    item(4, "N", "000", {{"descricao", "D"}});
    QByteArray x = xml();
    // Checked on the raw bytes because the reader keeps only element text, not attributes.
    EXPECT_TRUE(x.contains("<det nItem=\"1\">"));
    EXPECT_TRUE(x.contains("<det nItem=\"2\">"));
    EXPECT_TRUE(x.contains("<det nItem=\"3\">"));
    EXPECT_FALSE(x.contains("<det nItem=\"4\">"));
    EXPECT_EQ(valores(leia(x), "det/prod/xProd"), (QStringList{"A", "C", "D"}));
}

TEST_F(GerarSatTest, PaymentsByDocumentTypeWithChangeTakenFromCash)
{
    venda({});
    item(1, "N");
    // Cash 50.00 with 7.50 change is expected as vMP "42.50". The change is taken only from this
    // cash payment and also appears as "R$7,50" in the additional text.
    pagamento(1, 0, 50.0, 7.5);
    pagamento(2, 1, 3.0);
    // Type 2 is split by the TEF kind: CREDITO gives "03", while DEBITO and a null kind both give
    // "04".
    pagamento(3, 2, 4.0, 0, QStringLiteral("CREDITO"));
    pagamento(4, 2, 5.0, 0, QStringLiteral("DEBITO"));
    pagamento(5, 2, 6.0, 0, QString());
    pagamento(6, 3, 7.0);
    pagamento(7, 5, 8.0);
    pagamento(8, 6, 9.0);
    pagamento(9, 9, 10.0); // unknown type: nothing
    const auto m = leia(xml());
    // The expected mapping is type 0 to "01", 1 to "02", 3 and 5 to "05", and 6 to "99"; type 9
    // adds no MP group. The payment order is kept.
    EXPECT_EQ(valores(m, "pgto/MP/cMP"), (QStringList{"01", "02", "03", "04", "04", "05", "05", "99"}));
    EXPECT_EQ(valores(m, "pgto/MP/vMP"), (QStringList{"42.50", "3.00", "4.00", "5.00", "6.00", "7.00", "8.00", "9.00"}));
    // Lines end in CR LF; a reader of the document sees them as LF.
    EXPECT_EQ(valores(m, "infAdic/infCpl"), QStringList{"Valor do troco: R$7,50\nOPERADOR: MARIA - Caixa: 003\n" +
                                                        QString::fromUtf8(kMsgCargaTributariaSat).arg("1,23", "0,00", "0,00") +
                                                        "\n"});
}

TEST_F(GerarSatTest, NoChangeNoChangeLine)
{
    venda({});
    item(1, "N");
    pagamento(1, 0, 21.0);
    // Zeroes both columns venda filled, so no burden line is written and, with no change, only the
    // operator line remains.
    c().execute("update pedido set valor_carga_trib = 0, val_carga_fed = 0");
    EXPECT_EQ(valores(leia(xml()), "infAdic/infCpl"), QStringList{"OPERADOR: MARIA - Caixa: 003\n"});
}

// The ICMS group and code by the item's situation and the regime, including
// the codes the CF-e has no group for (sent as the nearest accepted one).
TEST_F(GerarSatTest, IcmsGroupBySituationAndRegime)
{
    // csosn and reducao have defaults, so most cases list six values. Regime 1 cases land in the
    // Simples groups and regime 3 cases in the CST groups.
    struct Caso {
        const char* cst;
        int regime;
        const char* grupo;
        const char* tag;
        const char* codigo;
        const char* aliquota; // pICMS, "" when the group has none
        const char* csosn = "";
        double reducao = 0;
    };
    // The worked reductions: 18 x (1 - 0.3333) = 12.0006, written "12.00", and 18 x (1 - 0.60) =
    // 7.20.
    const Caso casos[] = {
        {"060", 1, "ICMSSN102", "CSOSN", "500", ""}, {"060", 3, "ICMS40", "CST", "60", ""},
        {"000", 1, "ICMSSN102", "CSOSN", "102", ""}, {"000", 3, "ICMS00", "CST", "00", "18.00"},
        {"010", 1, "ICMSSN900", "CSOSN", "900", "18.00"}, {"040", 1, "ICMSSN102", "CSOSN", "102", ""},
        // 400 is refused by the units in ICMSSN102 (1476).
        {"041", 1, "ICMSSN102", "CSOSN", "102", ""},  {"020", 1, "ICMSSN900", "CSOSN", "900", "18.00"},
        {"010", 3, "ICMS00", "CST", "90", "18.00"},   {"030", 3, "ICMS40", "CST", "40", ""},
        {"051", 3, "ICMS40", "CST", "50", ""},        {"070", 3, "ICMS00", "CST", "20", "18.00"},
        {"020", 3, "ICMS00", "CST", "20", "18.00"},   {"041", 3, "ICMS40", "CST", "41", ""},
        {"090", 3, "ICMS00", "CST", "90", "18.00"},   {"190", 3, "ICMS00", "CST", "90", "18.00"},
        // A reduced base: the effective rate, nominal x (1 - reduction).
        {"020", 3, "ICMS00", "CST", "20", "12.00", "", 33.33},
        {"070", 3, "ICMS00", "CST", "20", "7.20", "", 60.0},
        {"000", 3, "ICMS00", "CST", "00", "18.00", "", 0},
        {"020", 1, "ICMSSN900", "CSOSN", "900", "12.00", "", 33.33},
        // Products registered the Simples way: the CSOSN column, or the
        // CSOSN typed in the CST column.
        {"", 1, "ICMSSN102", "CSOSN", "102", "", "102"},      {"000", 1, "ICMSSN102", "CSOSN", "500", "", "500"},
        {"000", 1, "ICMSSN102", "CSOSN", "300", "", "300"},   {"000", 1, "ICMSSN900", "CSOSN", "900", "18.00", "900"},
        {"", 1, "ICMSSN102", "CSOSN", "102", "", "400"},      {"", 1, "ICMSSN102", "CSOSN", "102", "", "101"},
        {"", 1, "ICMSSN102", "CSOSN", "102", "", "103"},      {"", 1, "ICMSSN900", "CSOSN", "900", "18.00", "201"},
        {"102", 1, "ICMSSN102", "CSOSN", "102", ""},          {"900", 1, "ICMSSN900", "CSOSN", "900", "18.00"},
        // The normal regime reads the CST only.
        {"000", 3, "ICMS00", "CST", "00", "18.00", "102"},
    };
    for (const Caso& k : casos) {
        limpa();
        venda({});
        // Both columns are always written, as "" and 0 when a case does not use them.
        item(1, "N", QString::fromLatin1(k.cst), {{"csosn", k.csosn}, {"reducao_base", k.reducao}});
        // The regime is set on cfg before building and stays there for the next case, which sets
        // its own.
        cfg.emit_cRegTrib = k.regime;
        const auto m = leia(xml());
        const QString base = QStringLiteral("det/imposto/ICMS/") + k.grupo;
        SCOPED_TRACE(std::string(k.cst) + "/" + k.csosn + " regime " + std::to_string(k.regime));
        EXPECT_TRUE(m.contains(base));
        EXPECT_EQ(valores(m, base + "/" + k.tag), QStringList{k.codigo});
        EXPECT_EQ(valores(m, base + "/Orig"), QStringList{"0"});
        // Groups without a rate must have no pICMS element at all, not an empty one.
        EXPECT_EQ(valores(m, base + "/pICMS"), *k.aliquota ? QStringList{k.aliquota} : QStringList{});
    }
}

TEST_F(GerarSatTest, SituationWithoutAnyGroupIsRefusedBeforeSending)
{
    struct Caso {
        const char* cst;
        const char* csosn;
        int regime;
        const char* mostrado;
    };
    // The cases are CST 099 in regime 3, CSOSN 999 in regime 1, and nothing at all in regime 1.
    // The message shows the CSOSN when one is given, else the CST, else nothing.
    for (const Caso& k : {Caso{"099", "", 3, "099"}, Caso{"000", "999", 1, "999"}, Caso{"", "", 1, ""}}) {
        SCOPED_TRACE(std::string(k.cst) + "/" + k.csosn);
        limpa();
        venda({});
        item(1, "N", QString::fromLatin1(k.cst), {{"csosn", k.csosn}});
        cfg.emit_cRegTrib = k.regime;
        // The built document is discarded; only the refusal thrown while building matters, and it
        // must name item 1.
        const auto r = test::recusaDe<Recusa>([&] { xml(); });
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgCstSemGrupoSat).arg(1).arg(k.mostrado));
    }
}

TEST_F(GerarSatTest, PisAndCofinsGroupsByCode)
{
    struct Caso {
        QVariantMap item;
        const char* pis;      // expected PIS group path (under det/imposto/PIS)
        const char* cst;
        const char* vbc;      // "" when the group has none
        const char* aliq;
    };
    // Worked case: value 0.35, code "01", rate 1.65 gives vBC "21.00", which is 2 x 10.50, and
    // pPIS "0.0165", the percentage over 100 with four decimals. Code "4" is expected padded to
    // "04".
    const Caso casos[] = {
        // No value: the default group even with a code.
        {{{"valor_pis", 0.0}, {"cst_pis", "01"}, {"base_pis", 21.0}, {"aliq_pis", 1.65}}, "PISAliq", "01", "0.00", "0.0000"},
        // A value without a code: default too.
        {{{"valor_pis", 0.35}, {"cst_pis", ""}, {"base_pis", 21.0}, {"aliq_pis", 1.65}}, "PISAliq", "01", "0.00", "0.0000"},
        {{{"valor_pis", 0.35}, {"cst_pis", "01"}, {"base_pis", 21.0}, {"aliq_pis", 1.65}}, "PISAliq", "01", "21.00", "0.0165"},
        // The base is the item's value (2 x 10.50), not a reduced ICMS base.
        {{{"valor_pis", 0.23}, {"cst_pis", "01"}, {"base_pis", 14.0}, {"aliq_pis", 1.65}}, "PISAliq", "01", "21.00", "0.0165"},
        {{{"valor_pis", 0.35}, {"cst_pis", "4"}, {"base_pis", 21.0}, {"aliq_pis", 1.65}}, "PISNT", "04", "", ""},
        // The not-taxed codes carry no value: the group by the code all the same.
        {{{"valor_pis", 0.0}, {"cst_pis", "04"}, {"base_pis", 0.0}, {"aliq_pis", 0.0}}, "PISNT", "04", "", ""},
        {{{"valor_pis", 0.0}, {"cst_pis", "06"}, {"base_pis", 0.0}, {"aliq_pis", 0.0}}, "PISNT", "06", "", ""},
        {{{"valor_pis", 0.0}, {"cst_pis", "07"}, {"base_pis", 0.0}, {"aliq_pis", 0.0}}, "PISNT", "07", "", ""},
        {{{"valor_pis", 0.0}, {"cst_pis", "08"}, {"base_pis", 0.0}, {"aliq_pis", 0.0}}, "PISNT", "08", "", ""},
        {{{"valor_pis", 0.0}, {"cst_pis", "09"}, {"base_pis", 0.0}, {"aliq_pis", 0.0}}, "PISNT", "09", "", ""},
        {{{"valor_pis", 0.0}, {"cst_pis", "49"}, {"base_pis", 0.0}, {"aliq_pis", 0.0}}, "PISSN", "49", "", ""},
        {{{"valor_pis", 0.35}, {"cst_pis", "49"}, {"base_pis", 21.0}, {"aliq_pis", 1.65}}, "PISSN", "49", "", ""},
        {{{"valor_pis", 0.35}, {"cst_pis", "99"}, {"base_pis", 21.0}, {"aliq_pis", 1.65}}, "PISOutr", "99", "21.00", "0.0165"},
        // Credit codes have no CF-e group: others, same base and rate.
        {{{"valor_pis", 0.35}, {"cst_pis", "50"}, {"base_pis", 21.0}, {"aliq_pis", 1.65}}, "PISOutr", "99", "21.00", "0.0165"},
        {{{"valor_pis", 0.35}, {"cst_pis", "98"}, {"base_pis", 21.0}, {"aliq_pis", 1.65}}, "PISOutr", "99", "21.00", "0.0165"},
    };
    for (const Caso& k : casos) {
        c().execute("delete from pedido");
        c().execute("delete from pedido_itens");
        venda({});
        item(1, "N", "000", k.item);
        const auto m = leia(xml());
        const QString g = QStringLiteral("det/imposto/PIS/") + k.pis;
        SCOPED_TRACE(k.item.value("cst_pis").toString().toStdString() + " " + k.pis);
        EXPECT_EQ(valores(m, g + "/CST"), QStringList{k.cst});
        EXPECT_EQ(valores(m, g + "/vBC"), *k.vbc ? QStringList{k.vbc} : QStringList{});
        EXPECT_EQ(valores(m, g + "/pPIS"), *k.aliq ? QStringList{k.aliq} : QStringList{});
        // vPIS is never written, whatever the group.
        EXPECT_FALSE(m.contains(g + "/vPIS"));
    }
    // COFINS reads its own columns.
    c().execute("delete from pedido");
    c().execute("delete from pedido_itens");
    venda({});
    // Only COFINS columns are set. 7.6 % becomes "0.0760", while PIS, with valor_pis 0 by default,
    // falls to the default group with a base of "0.00".
    item(1, "N", "000", {{"valor_cofins", 1.60}, {"cst_cofins", "02"}, {"base_cofins", 21.0}, {"aliq_cofins", 7.6}});
    const auto m = leia(xml());
    EXPECT_EQ(valores(m, "det/imposto/COFINS/COFINSAliq/CST"), QStringList{"02"});
    EXPECT_EQ(valores(m, "det/imposto/COFINS/COFINSAliq/pCOFINS"), QStringList{"0.0760"});
    EXPECT_EQ(valores(m, "det/imposto/PIS/PISAliq/vBC"), QStringList{"0.00"});
    limpa();
    venda({});
    // A not-taxed COFINS code with no value still picks COFINSNT.
    item(1, "N", "000", {{"valor_cofins", 0.0}, {"cst_cofins", "06"}});
    EXPECT_EQ(valores(leia(xml()), "det/imposto/COFINS/COFINSNT/CST"), QStringList{"06"});
}

// The municipal registration goes with its ISS regime (codes 1 to 5) or not
// at all.
TEST_F(GerarSatTest, MunicipalRegistrationOnlyWithItsRegime)
{
    struct Caso {
        const char* im;
        int regime;
        bool envia;
    };
    // Regimes 1, 3 and 5 are sent with the registration, while 0 and 6 drop both elements. An
    // empty registration drops the valid regime 3 as well.
    for (const Caso& k : {Caso{"123123", 3, true}, Caso{"123123", 5, true}, Caso{"123123", 1, true},
                          Caso{"123123", 0, false}, Caso{"123123", 6, false}, Caso{"", 3, false}}) {
        SCOPED_TRACE(std::string(k.im) + " " + std::to_string(k.regime));
        limpa();
        venda({});
        item(1, "N");
        cfg.emit_IM = QString::fromLatin1(k.im);
        cfg.emit_cRegTribISSQN = k.regime;
        const auto m = leia(xml());
        EXPECT_EQ(valores(m, "emit/IM"), k.envia ? QStringList{k.im} : QStringList{});
        // The regime is expected as the plain number, "3" and not "03".
        EXPECT_EQ(valores(m, "emit/cRegTribISSQN"), k.envia ? QStringList{QString::number(k.regime)} : QStringList{});
    }
}

// The delivery group has every element the layout requires, or is left out
// with a word to the operator.
TEST_F(GerarSatTest, DeliveryAddressCompleteOrLeftOut)
{
    struct Caso {
        const char* coluna;
        const char* valor;
        const char* nro; // expected number; nullptr: no group
    };
    // A blank or empty number becomes "S/N". A missing neighbourhood, city or state, a one-letter
    // state or a one-letter street drops the group and adds exactly one warning.
    const Caso casos[] = {
        {"num_end_entrega", "10", "10"},          {"num_end_entrega", "", "S/N"},
        {"num_end_entrega", "  ", "S/N"},         {"bairro_end_entrega", "", nullptr},
        {"cid_end_entrega", "", nullptr},         {"uf_end_entrega", "", nullptr},
        {"uf_end_entrega", "S", nullptr},         {"end_entrega", "R", nullptr},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::string(k.coluna) + "=" + k.valor);
        limpa();
        // A CPF is given because an anonymous consumer never gets a delivery group.
        venda(QStringLiteral("111.222.333-96"));
        item(1, "N");
        // The column name is the test's own constant; the value is bound.
        c().execute(QStringLiteral("update pedido set %1 = :v").arg(QLatin1String(k.coluna)), {{"v", QString::fromUtf8(k.valor)}});
        QStringList avisos;
        // The warnings come back through the list passed as the last argument rather than being
        // shown.
        const auto m = leia(MontaXmlCFe(dm, cfg, "X", 1, false, &avisos));
        if (!k.nro) {
            EXPECT_FALSE(m.contains("entrega"));
            EXPECT_EQ(avisos, QStringList{QString::fromUtf8(kMsgEntregaIncompletaSat)});
            continue;
        }
        EXPECT_TRUE(avisos.isEmpty());
        EXPECT_EQ(valores(m, "entrega/nro"), QStringList{k.nro});
        EXPECT_EQ(valores(m, "entrega/xBairro"), QStringList{"CENTRO"});
        EXPECT_EQ(valores(m, "entrega/UF"), QStringList{"SP"});
    }
    // The step of the closing tells the operator.
    TDmAcBr acbr;
    // GerarSAT reads the settings from the unit component, so the test's cfg is copied there.
    acbr.ACBrSAT1.Config = cfg;
    QByteArray x;
    EXPECT_TRUE(GerarSAT(dm, acbr, 1, x));
    EXPECT_TRUE(op.allTexts().join('|').contains(QString::fromUtf8(kMsgEntregaIncompletaSat)));
}

// The approximate burden of the law is the sum of the three shares; the
// additional text gives each.
TEST_F(GerarSatTest, ApproximateTaxesAreTheThreeShares)
{
    venda({});
    item(1, "N");
    // The total of the law is 2.43 + 3.89 + 0.15 = 6.47, and the text gives each share with a
    // decimal comma.
    c().execute("update pedido set valor_carga_trib = 2.43, val_carga_fed = 2.43, val_carga_est = 3.89, val_carga_mun = 0.15");
    const auto m = leia(xml());
    EXPECT_EQ(valores(m, "total/vCFeLei12741"), QStringList{"6.47"});
    const QString cpl = valores(m, "infAdic/infCpl").value(0);
    EXPECT_TRUE(cpl.contains(QString::fromUtf8(kMsgCargaTributariaSat).arg("2,43", "3,89", "0,15"))) << cpl.toStdString();
}

TEST_F(GerarSatTest, LayoutVersionDifferences)
{
    struct Caso {
        const char* config;
        const char* versao;
        const char* ie;
        bool cest;
    };
    // "0,07" written with a comma is expected normalised to "0.07". The registration is padded to
    // 12 characters from 0.07 on, and CEST is added only in 0.08.
    const Caso casos[] = {{"0.06", "0.06", "149626224", false}, {"0,07", "0.07", "149626224   ", false},
                          {"0.08", "0.08", "149626224   ", true}};
    // One sale serves all cases; only the version in cfg changes between builds.
    venda({});
    item(1, "N");
    for (const Caso& k : casos) {
        cfg.infCFe_versaoDadosEnt = QString::fromLatin1(k.config);
        const QByteArray x = xml();
        const auto m = leia(x);
        SCOPED_TRACE(k.config);
        EXPECT_TRUE(x.contains(QByteArray("<infCFe versaoDadosEnt=\"") + k.versao + "\">"));
        EXPECT_EQ(valores(m, "emit/IE"), QStringList{k.ie});
        EXPECT_EQ(valores(m, "det/prod/CEST"), k.cest ? QStringList{"1234567"} : QStringList{});
    }
}

TEST_F(GerarSatTest, ItemValuesAndDecimals)
{
    venda({});
    // 3.333 is expected as "3.3330", and the unit price 4.599 keeps its three decimals while 2.0
    // becomes "2.00".
    item(1, "N", "000", {{"quantidade", 3.333}, {"valor", 4.599}, {"desconto", 0.5}, {"acrescimo", 0.0}});
    item(2, "N", "000", {{"quantidade", 1.0}, {"valor", 2.0}, {"acrescimo", 0.25}});
    const auto m = leia(xml());
    EXPECT_EQ(valores(m, "det/prod/qCom"), (QStringList{"3.3330", "1.0000"}));
    EXPECT_EQ(valores(m, "det/prod/vUnCom"), (QStringList{"4.599", "2.00"}));
    // Zero discounts and surcharges are left out, so each list has a single entry: item 1's
    // discount and item 2's surcharge.
    EXPECT_EQ(valores(m, "det/prod/vDesc"), QStringList{"0.50"});
    EXPECT_EQ(valores(m, "det/prod/vOutro"), QStringList{"0.25"});
}

TEST_F(GerarSatTest, IndentedWhenTheSettingSaysSo)
{
    venda({});
    item(1, "N");
    // The indentation setting is the last argument; indented output puts infCFe on its own line
    // with three spaces.
    const QByteArray x = MontaXmlCFe(dm, cfg, "X", 1, true);
    EXPECT_TRUE(x.contains("\n   <infCFe")) << x.constData();
    EXPECT_FALSE(xml().contains("\n   <infCFe"));
}

TEST_F(GerarSatTest, MissingSaleShownAndFalse)
{
    TDmAcBr acbr;
    acbr.ACBrSAT1.Config = cfg;
    QByteArray x;
    // No sale was inserted, so sale 99 cannot be found: the call returns false and the operator is
    // shown a message with the number 99.
    EXPECT_FALSE(GerarSAT(dm, acbr, 99, x));
    EXPECT_TRUE(op.allTexts().join('|').contains(QString::fromUtf8(kMsgVendaSatNaoEncontrada).arg(99)))
        << op.allTexts().join('|').toStdString();
}

} // namespace
