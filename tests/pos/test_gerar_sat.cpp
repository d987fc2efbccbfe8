// The sale-data document of a stored sale, read back element by element:
// the consumer, the live items and their numbering, the tax groups the unit
// accepts, the payments with the change taken from cash, the additional
// text and what the layout version changes.

#include "ScratchDatabase.h"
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
    QMultiMap<QString, QString> r;
    QXmlStreamReader x(xml);
    QStringList pilha;
    QString textoAtual;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            pilha << x.name().toString();
            textoAtual.clear();
            const QString caminho = pilha.mid(2).join(QLatin1Char('/'));
            if (ordem) {
                *ordem << caminho;
            }
        } else if (x.isCharacters()) {
            textoAtual += x.text().toString();
        } else if (x.isEndElement()) {
            const QString caminho = pilha.mid(2).join(QLatin1Char('/'));
            // QMultiMap::values lists the latest first; insert keeps order reversible.
            r.insert(caminho, textoAtual.trimmed().isEmpty() && !textoAtual.isEmpty() ? QString() : textoAtual);
            textoAtual.clear();
            pilha.removeLast();
        }
    }
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return r;
}

QStringList valores(const QMultiMap<QString, QString>& m, const QString& caminho)
{
    QStringList v = m.values(caminho);
    std::reverse(v.begin(), v.end());
    return v;
}

class GerarSatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db::setConexaoPadrao(&banco.conn());
        dm.PAFECF = std::make_unique<TFuncoesPAF>();
        dm.PAFECF->gCaixa = QStringLiteral("003");
        dm.PAFECF->gNomeOperador = QStringLiteral("MARIA");
        dm.PAFECF->gMascaraDec = QStringLiteral("###,###,###,##0.00");
        cfg.ide_numeroCaixa = 3;
        cfg.ide_CNPJ = QStringLiteral("16716114000172");
        cfg.emit_CNPJ = QStringLiteral("08723218000186");
        cfg.emit_IE = QStringLiteral("149626224");
        cfg.emit_IM = QStringLiteral("123123");
        cfg.emit_cRegTrib = 1;
        cfg.emit_cRegTribISSQN = 3;
        cfg.emit_indRatISSQN = QStringLiteral("N");
        cfg.infCFe_versaoDadosEnt = QStringLiteral("0.07");
        c().execute("insert into produtos (id, descricao, ativo, codigo_ncm, edita_desc_ped, bens_consumo, prod_componente, "
                    "unidade, cod_cest) values (10, 'CAFE', 'S', '09012100', 'N', 'N', 'N', 'KG', '1234567')");
    }
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    db::Connection& c() { return banco.conn(); }

    void venda(const QString& cnpjcpf, double cargaTrib = 1.23)
    {
        c().execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, cnpjcpf, cliente, "
                    "end_entrega, num_end_entrega, bairro_end_entrega, cid_end_entrega, uf_end_entrega, valor_carga_trib) "
                    "values (1, 1, 1, 1, 1, :doc, 'JOAO DA SILVA', 'RUA A', '10', 'CENTRO', 'SAO PAULO', 'SP', :carga)",
                    {{"doc", cnpjcpf}, {"carga", cargaTrib}});
    }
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
        QStringList nomes = col.keys(), params;
        for (const QString& n : nomes) {
            params << ':' + n;
        }
        // Column names are the test's own constants; every value is bound.
        c().execute(QStringLiteral("insert into pedido_itens (%1) values (%2)").arg(nomes.join(','), params.join(',')), col);
    }
    void pagamento(int id, int tipo, double valor, double troco = 0, const QString& tipoTef = {})
    {
        c().execute("insert into pedido_formapag (id, idpedido, id_formapag_cupom, vincular, valor, troco, tipo_documento, tipo_tef) "
                    "values (:id, 1, 1, 'N', :v, :t, :tipo, :tef)",
                    {{"id", id}, {"v", valor}, {"t", troco}, {"tipo", tipo}, {"tef", tipoTef.isNull() ? QVariant() : tipoTef}});
    }
    QByteArray xml() { return MontaXmlCFe(dm, cfg, "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT", 1, false); }

    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    TDmTramix dm;
    TConfigSat cfg;
};

TEST_F(GerarSatTest, IdentificationGroupsAndOrder)
{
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
                               "det/imposto/COFINS/COFINSAliq/pCOFINS", "total", "total/DescAcrEntr",
                               "total/DescAcrEntr/vDescSubtot", "total/vCFeLei12741", "pgto", "pgto/MP", "pgto/MP/cMP",
                               "pgto/MP/vMP", "infAdic", "infAdic/infCpl"};
    EXPECT_EQ(ordem.mid(2), esperado);
    EXPECT_EQ(valores(m, "det/prod/qCom"), QStringList{"2.0000"});
    EXPECT_EQ(valores(m, "det/prod/vUnCom"), QStringList{"10.50"});
    EXPECT_EQ(valores(m, "det/prod/uCom"), QStringList{"KG"});
    EXPECT_EQ(valores(m, "det/prod/indRegra"), QStringList{"T"});
    EXPECT_EQ(valores(m, "total/vCFeLei12741"), QStringList{"1.23"});
    EXPECT_EQ(valores(m, "total/DescAcrEntr/vDescSubtot"), QStringList{"0.00"});
}

TEST_F(GerarSatTest, AnonymousOrBlankConsumerIsConsumidorWithoutDelivery)
{
    for (const QString& doc : {QStringLiteral("11111111111"), QStringLiteral("   "), QString()}) {
        c().execute("delete from pedido");
        c().execute("delete from pedido_itens");
        venda(doc);
        item(1, "N");
        const auto m = leia(xml());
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
    item(2, "S", "000", {{"descricao", "B"}});
    item(3, "N", "000", {{"descricao", "C"}});
    item(4, "N", "000", {{"descricao", "D"}});
    QByteArray x = xml();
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
    pagamento(1, 0, 50.0, 7.5);
    pagamento(2, 1, 3.0);
    pagamento(3, 2, 4.0, 0, QStringLiteral("CREDITO"));
    pagamento(4, 2, 5.0, 0, QStringLiteral("DEBITO"));
    pagamento(5, 2, 6.0, 0, QString());
    pagamento(6, 3, 7.0);
    pagamento(7, 5, 8.0);
    pagamento(8, 6, 9.0);
    pagamento(9, 9, 10.0); // unknown type: nothing
    const auto m = leia(xml());
    EXPECT_EQ(valores(m, "pgto/MP/cMP"), (QStringList{"01", "02", "03", "04", "04", "05", "05", "99"}));
    EXPECT_EQ(valores(m, "pgto/MP/vMP"), (QStringList{"42.50", "3.00", "4.00", "5.00", "6.00", "7.00", "8.00", "9.00"}));
    // Lines end in CR LF; a reader of the document sees them as LF.
    EXPECT_EQ(valores(m, "infAdic/infCpl"), QStringList{"Valor do troco: R$7,50\nOPERADOR: MARIA - Caixa: 003\n"});
}

TEST_F(GerarSatTest, NoChangeNoChangeLine)
{
    venda({});
    item(1, "N");
    pagamento(1, 0, 21.0);
    EXPECT_EQ(valores(leia(xml()), "infAdic/infCpl"), QStringList{"OPERADOR: MARIA - Caixa: 003\n"});
}

// The ICMS group and code by the item's situation and the regime, including
// the codes the CF-e has no group for (sent as the nearest accepted one).
TEST_F(GerarSatTest, IcmsGroupBySituationAndRegime)
{
    struct Caso {
        const char* cst;
        int regime;
        const char* grupo;
        const char* tag;
        const char* codigo;
        bool aliquota;
    };
    const Caso casos[] = {
        {"060", 1, "ICMSSN102", "CSOSN", "500", false}, {"060", 3, "ICMS40", "CST", "60", false},
        {"000", 1, "ICMSSN102", "CSOSN", "102", false}, {"000", 3, "ICMS00", "CST", "00", true},
        {"010", 1, "ICMSSN900", "CSOSN", "900", true},  {"040", 1, "ICMSSN102", "CSOSN", "102", false},
        {"041", 1, "ICMSSN102", "CSOSN", "400", false}, {"020", 1, "ICMSSN900", "CSOSN", "900", true},
        {"010", 3, "ICMS00", "CST", "90", true},        {"030", 3, "ICMS40", "CST", "40", false},
        {"051", 3, "ICMS40", "CST", "50", false},       {"070", 3, "ICMS00", "CST", "20", true},
        {"020", 3, "ICMS00", "CST", "20", true},        {"041", 3, "ICMS40", "CST", "41", false},
        {"090", 3, "ICMS00", "CST", "90", true},        {"190", 3, "ICMS00", "CST", "90", true},
    };
    for (const Caso& k : casos) {
        c().execute("delete from pedido");
        c().execute("delete from pedido_itens");
        venda({});
        item(1, "N", QString::fromLatin1(k.cst));
        cfg.emit_cRegTrib = k.regime;
        const auto m = leia(xml());
        const QString base = QStringLiteral("det/imposto/ICMS/") + k.grupo;
        SCOPED_TRACE(std::string(k.cst) + " regime " + std::to_string(k.regime));
        EXPECT_TRUE(m.contains(base));
        EXPECT_EQ(valores(m, base + "/" + k.tag), QStringList{k.codigo});
        EXPECT_EQ(valores(m, base + "/Orig"), QStringList{"0"});
        EXPECT_EQ(m.contains(base + "/pICMS"), k.aliquota);
        if (k.aliquota) {
            EXPECT_EQ(valores(m, base + "/pICMS"), QStringList{"18.00"});
        }
    }
}

TEST_F(GerarSatTest, SituationWithoutAnyGroupIsRefusedBeforeSending)
{
    venda({});
    item(1, "N", QStringLiteral("099"));
    try {
        xml();
        FAIL() << "expected a refusal";
    } catch (const Recusa& r) {
        EXPECT_EQ(r.texto(), QString::fromUtf8(kMsgCstSemGrupoSat).arg(1).arg("099"));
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
    const Caso casos[] = {
        // No value: the default group even with a code.
        {{{"valor_pis", 0.0}, {"cst_pis", "01"}, {"base_pis", 21.0}, {"aliq_pis", 1.65}}, "PISAliq", "01", "0.00", "0.0000"},
        // A value without a code: default too.
        {{{"valor_pis", 0.35}, {"cst_pis", ""}, {"base_pis", 21.0}, {"aliq_pis", 1.65}}, "PISAliq", "01", "0.00", "0.0000"},
        {{{"valor_pis", 0.35}, {"cst_pis", "01"}, {"base_pis", 21.0}, {"aliq_pis", 1.65}}, "PISAliq", "01", "21.00", "0.0165"},
        {{{"valor_pis", 0.35}, {"cst_pis", "4"}, {"base_pis", 21.0}, {"aliq_pis", 1.65}}, "PISNT", "04", "", ""},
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
        EXPECT_FALSE(m.contains(g + "/vPIS"));
    }
    // COFINS reads its own columns.
    c().execute("delete from pedido");
    c().execute("delete from pedido_itens");
    venda({});
    item(1, "N", "000", {{"valor_cofins", 1.60}, {"cst_cofins", "02"}, {"base_cofins", 21.0}, {"aliq_cofins", 7.6}});
    const auto m = leia(xml());
    EXPECT_EQ(valores(m, "det/imposto/COFINS/COFINSAliq/CST"), QStringList{"02"});
    EXPECT_EQ(valores(m, "det/imposto/COFINS/COFINSAliq/pCOFINS"), QStringList{"0.0760"});
    EXPECT_EQ(valores(m, "det/imposto/PIS/PISAliq/vBC"), QStringList{"0.00"});
}

TEST_F(GerarSatTest, LayoutVersionDifferences)
{
    struct Caso {
        const char* config;
        const char* versao;
        const char* ie;
        bool cest;
    };
    const Caso casos[] = {{"0.06", "0.06", "149626224", false}, {"0,07", "0.07", "149626224   ", false},
                          {"0.08", "0.08", "149626224   ", true}};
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
    item(1, "N", "000", {{"quantidade", 3.333}, {"valor", 4.599}, {"desconto", 0.5}, {"acrescimo", 0.0}});
    item(2, "N", "000", {{"quantidade", 1.0}, {"valor", 2.0}, {"acrescimo", 0.25}});
    const auto m = leia(xml());
    EXPECT_EQ(valores(m, "det/prod/qCom"), (QStringList{"3.3330", "1.0000"}));
    EXPECT_EQ(valores(m, "det/prod/vUnCom"), (QStringList{"4.599", "2.00"}));
    EXPECT_EQ(valores(m, "det/prod/vDesc"), QStringList{"0.50"});
    EXPECT_EQ(valores(m, "det/prod/vOutro"), QStringList{"0.25"});
}

TEST_F(GerarSatTest, IndentedWhenTheSettingSaysSo)
{
    venda({});
    item(1, "N");
    const QByteArray x = MontaXmlCFe(dm, cfg, "X", 1, true);
    EXPECT_TRUE(x.contains("\n   <infCFe")) << x.constData();
    EXPECT_FALSE(xml().contains("\n   <infCFe"));
}

TEST_F(GerarSatTest, MissingSaleShownAndFalse)
{
    TDmAcBr acbr;
    acbr.ACBrSAT1.Config = cfg;
    QByteArray x;
    EXPECT_FALSE(GerarSAT(dm, acbr, 99, x));
    EXPECT_TRUE(op.allTexts().join('|').contains(QString::fromUtf8(kMsgVendaSatNaoEncontrada).arg(99)))
        << op.allTexts().join('|').toStdString();
}

} // namespace
