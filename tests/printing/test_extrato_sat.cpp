// The CF-e-SAT receipt: reading the signed documents, the layout (sections,
// widths, summary, one-line items, test marker, key, QR data), the ESC/POS
// bytes compared with golden files of tests/data/extrato_sat/, and what a
// document that cannot be read or a printer that fails does.
//
// PDV_REGRAVAR_EXTRATO=1 rewrites the golden files from what the code prints
// and shows their text, for review.

#include "DadosTeste.h"
#include "ImpressaoTeste.h"
#include "Recusas.h"
#include "ScratchDatabase.h"
#include "common/Impressora.h"
#include "common/Terminal.h"
#include "fiscal/CodigoBarras.h"
#include "fiscal/ExtratoEscPos.h"
#include "fiscal/ExtratoPagina.h"
#include "fiscal/ExtratoSat.h"
#include "fiscal/ImprimeExtratoSat.h"
#include "fiscal/ReciboSat.h"
#include "fiscal/SatResposta.h"

#include <QLocale>
#include <QTemporaryDir>

#include <cstdlib>
#include <numeric>
#include <iostream>

using namespace pdv;
using test::mesmosBytes;

namespace {

using M = TModeloPosPrinter;
using P = TPaginaCodigo;
using Tipo = TBlocoExtrato::Tipo;

// Keys of the test sale, its cancellation and the production sale; tests compare parsed, grouped,
// barcode and QR values against them.
const QString kChaveVenda = QStringLiteral("35150708723218000186599000040190000215133408");
const QString kChaveCanc = QStringLiteral("35150708723218000186599000040190000226123450");
const QString kChaveProducao = QStringLiteral("35150908723218000186599000040190000378585470");

// Reads a sample of tests/data/extrato_sat through dadosTeste.
QByteArray amostra(const char* nome) { return test::dadosTeste(QStringLiteral("extrato_sat/") + QLatin1String(nome)); }

// Each call parses the sample again, so a test may change its copy freely, as the signAC case
// does.
TDadosCFe venda() { return LeCFe(amostra("venda_teste_cpf.xml")); }
TDadosCFe producao() { return LeCFe(amostra("venda_producao.xml")); }
TDadosCFe cancelamento() { return LeCFe(amostra("cancelamento_teste_cpf.xml")); }

// Options shared by the layout tests: width 48 unless given, the SAT QR message and a site line;
// other fields keep their defaults, under which the QR code is printed.
TOpcoesExtrato opcoes(int colunas = 48)
{
    TOpcoesExtrato o;
    o.colunas = colunas;
    o.mensagemQRCode = kMensagemQRCodeSAT;
    o.site = QStringLiteral("Fone:(11) 3333-4444 - www.bompreco.com.br");
    return o;
}

// Texts of the blocks of one kind, in document order; barcode and QR data are read this way.
QStringList blocosDe(const TDocumentoExtrato& d, Tipo tipo)
{
    QStringList r;
    for (const TBlocoExtrato& b : d.blocos) {
        if (b.tipo == tipo) {
            r << b.texto;
        }
    }
    return r;
}

// Substring search, so a fragment matches any line containing it.
bool temLinha(const TDocumentoExtrato& d, const QString& trecho)
{
    const QStringList t = d.textos();
    return std::any_of(t.begin(), t.end(), [&](const QString& l) { return l.contains(trecho); });
}

// Index of the first line containing the fragment, or -1; the order tests compare these indices.
qsizetype posicao(const TDocumentoExtrato& d, const QString& trecho)
{
    const QStringList t = d.textos();
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i].contains(trecho)) {
            return i;
        }
    }
    return -1;
}

// Points the global terminal folder at a temporary one so relative ports such as spool1/ and
// cupom.ini resolve inside it, and puts the previous folder back in TearDown.
class ExtratoSatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::semServidorCups();
        pastaAnterior = pastaTerminal();
        setPastaTerminal(pasta.path());
    }
    void TearDown() override { setPastaTerminal(pastaAnterior); }
    QTemporaryDir pasta{test::testTempRoot() + "/extrato-XXXXXX"};
    QString pastaAnterior;
};

} // namespace

// Checks that LeCFe fills identity, issuer, consumer, delivery, items, totals, payments and notes
// of the signed sale.
TEST(LeCFe, ReadsTheSaleTheUnitSigned)
{
    const TDadosCFe d = venda();
    EXPECT_FALSE(d.cancelamento);
    EXPECT_EQ(d.chave, kChaveVenda);
    EXPECT_EQ(d.nCFe, "000021");
    EXPECT_EQ(d.nserieSAT, "900004019");
    // Date and time are kept apart; joined they give the fourteen-digit emission stamp.
    EXPECT_EQ(d.dEmi + d.hEmi, "20150718103015");
    EXPECT_EQ(d.uf(), "SP");
    EXPECT_TRUE(d.teste());
    EXPECT_EQ(d.emitXFant, "MERCADO BOM PRECO");
    EXPECT_EQ(d.CEP, "01310100");
    EXPECT_EQ(d.destDocumento, "11122233396");
    EXPECT_TRUE(d.temEntrega);
    EXPECT_EQ(d.entXMun, "SAO PAULO");
    ASSERT_EQ(d.itens.size(), 2);
    EXPECT_EQ(d.itens[0].nItem, 1);
    // Amounts are in ten-thousandths: 20000 is a quantity of 2.0000 and 45990 a unit price of
    // 4.599.
    EXPECT_EQ(d.itens[0].qCom, Money::fromUnits(20000));
    EXPECT_EQ(d.itens[0].vDesc, Money::fromUnits(10000));
    EXPECT_EQ(d.itens[0].vRatDesc, Money::fromUnits(4000));
    EXPECT_EQ(d.itens[1].xProd, QStringLiteral("AÇÚCAR CRISTAL"));
    EXPECT_EQ(d.itens[1].vUnCom, Money::fromUnits(45990));
    EXPECT_EQ(d.itens[1].vOutro, Money::fromUnits(5000));
    EXPECT_EQ(d.itens[1].vItem12741, Money::fromUnits(8000));
    // vProd 278900 is 27.89 and vCFe 268900 is 26.89, the total the layout and QR tests find.
    EXPECT_EQ(d.vProd, Money::fromUnits(278900));
    EXPECT_EQ(d.vCFe, Money::fromUnits(268900));
    EXPECT_EQ(d.vDescSubtot, Money::fromUnits(5000));
    EXPECT_EQ(d.vCFeLei12741, Money::fromUnits(29000));
    ASSERT_EQ(d.pagamentos.size(), 2);
    EXPECT_EQ(d.pagamentos[1].cMP, "03");
    // vTroco 31100 is 3.11, printed on the change line as 3,11.
    EXPECT_EQ(d.vTroco, Money::fromUnits(31100));
    ASSERT_EQ(d.obsFisco.size(), 1);
    EXPECT_EQ(d.obsFisco[0].xCampo, "xCampo1");
    EXPECT_TRUE(d.infCpl.contains("OPERADOR: MARIA"));

    // The cancellation: its own key, number and time in ide; the sale's
    // time in infCFe is not taken for it.
    const TDadosCFe c = cancelamento();
    EXPECT_TRUE(c.cancelamento);
    EXPECT_EQ(c.chave, kChaveCanc);
    EXPECT_EQ(c.chaveCancelada, kChaveVenda);
    EXPECT_EQ(c.nCFe, "000022");
    EXPECT_EQ(c.dEmi + c.hEmi, "20150718104500");
    EXPECT_TRUE(c.teste()); // no tpAmb: the test signAC alone marks it
    EXPECT_FALSE(producao().teste());
}

TEST(LeCFe, ADocumentThatCannotBeReadIsRefusedClearly)
{
    const QByteArray boa = amostra("venda_producao.xml");
    // Each bad document is the production sample with one replace, and only a fragment of the
    // refusal text is checked.
    const struct {
        const char* caso;
        QByteArray xml;
        const char* trecho;
    } casos[] = {
        {"empty", QByteArray(), "XML inválido"},
        {"not XML", "06000|garbage", "XML inválido"},
        {"cut in the middle", boa.left(boa.size() / 2), "XML inválido"},
        {"another root", "<NFe><infNFe Id=\"NFe1\"/></NFe>", "não é um CF-e"},
        {"no key", QByteArray(boa).replace("Id=\"CFe35150908723218000186599000040190000378585470\"", ""), "chave de acesso"},
        {"key with letters", QByteArray(boa).replace("CFe3515090872321800018659900004019000037858547", "CFe351509087232180001865990000401900003785854X"),
         "chave de acesso"},
        {"total not a number", QByteArray(boa).replace("<vCFe>1234.30</vCFe>", "<vCFe>1.234,30</vCFe>"), "valor inválido"},
        {"no total", QByteArray(boa).replace("<vCFe>1234.30</vCFe>", ""), "valor total"},
        {"negative total", QByteArray(boa).replace("<vCFe>1234.30</vCFe>", "<vCFe>-2.00</vCFe>"), "valor inválido"},
        {"total with four decimals", QByteArray(boa).replace("<vCFe>1234.30</vCFe>", "<vCFe>2.0050</vCFe>"), "valor inválido"},
        {"payment with one decimal", QByteArray(boa).replace("<vMP>1234.30</vMP>", "<vMP>1234.3</vMP>"), "valor inválido"},
        {"key with an Arabic-Indic digit",
         QByteArray(boa).replace("CFe35150908723218000186599000040190000378585470", "CFe3515090872321800018659900004019000037858547\xD9\xA8"),
         "chave de acesso"},
        {"key without its prefix", QByteArray(boa).replace("Id=\"CFe3515", "Id=\"NFe3515"), "chave de acesso"},
        {"key with a wrong check digit",
         QByteArray(boa).replace("CFe35150908723218000186599000040190000378585470", "CFe35150908723218000186599000040190000378585471"),
         "chave de acesso"},
        {"two infCFe", QByteArray(boa).replace("</infCFe></CFe>", "</infCFe><infCFe Id=\"CFe35150708723218000186599000040190000215133408\"/></CFe>"),
         "um infCFe"},
        {"two totals", QByteArray(boa).replace("<vCFe>1234.30</vCFe>", "<vCFe>1234.30</vCFe><vCFe>1.00</vCFe>"), "mais de um"},
    };
    for (const auto& c : casos) {
        // The refusal must be a TErroImpressora; a normal return leaves r empty and fails the
        // case.
        const auto r = test::recusaDe<TErroImpressora>([&] { LeCFe(c.xml); });
        ASSERT_TRUE(r.has_value()) << c.caso;
        EXPECT_TRUE(r->texto().contains(QString::fromUtf8(c.trecho))) << c.caso << ": " << r->texto().toStdString();
    }
}

// A value is the whole text of its element (a comment does not cut it), and
// only the document's own items count.
TEST(LeCFe, ValuesAreTheElementsTextAndItemsAreTheDocumentsOwn)
{
    const QByteArray boa = amostra("venda_producao.xml");
    // The comment splits the text into 1234.3 and 0; reading the element's whole text still gives
    // 1234.30, that is 12343000 units.
    const TDadosCFe comentado = LeCFe(QByteArray(boa).replace("<vCFe>1234.30</vCFe>", "<vCFe>1234.3<!---->0</vCFe>"));
    EXPECT_EQ(comentado.vCFe, Money::fromUnits(12343000));
    // The third '|' field of the QR data is the total, kept with two decimals.
    EXPECT_EQ(DadosQRCodeCFe(comentado).section('|', 2, 2), QStringLiteral("1234.30"));
    // A det nested in infAdic must not be counted, so the single item stays the document's own.
    const TDadosCFe aninhado = LeCFe(QByteArray(boa).replace(
        "<infAdic/>", "<infAdic><det nItem=\"2\"><prod><cProd>X</cProd><qCom>1.0000</qCom><vUnCom>1.00</vUnCom>"
                      "<vProd>1.00</vProd></prod></det></infAdic>"));
    ASSERT_EQ(aninhado.itens.size(), 1);
    EXPECT_EQ(aninhado.itens.first().xProd, QStringLiteral("PAO FRANCES"));
}

TEST(LayoutExtrato, SaleSectionsComeInTheirOrder)
{
    const TDocumentoExtrato d = MontaExtratoVenda(venda(), opcoes());
    // Fragments in the order they must appear; a fragment may sit inside a longer line.
    const QStringList ordem = {
        QStringLiteral("MERCADO BOM PRECO"),
        QStringLiteral("CNPJ: 08.723.218/0001-86 IE: 149626224113 IM: 123123"),
        QStringLiteral("Extrato No. 000021"),
        QStringLiteral("CUPOM FISCAL ELETRÔNICO - SAT"),
        QStringLiteral("= T E S T E ="),
        QStringLiteral("CPF/CNPJ do Consumidor: 111.222.333-96"),
        QStringLiteral("# COD DESC QTD UN VL UN R$ (VL TR R$)* VL ITEM R$"),
        QStringLiteral("001 10 CAFE TORRADO"),
        QStringLiteral("2,0000 UN X 10,500 (2,10) 21,00"),
        QStringLiteral("desconto sobre item"),
        QStringLiteral("002 20 AÇÚCAR CRISTAL"),
        QStringLiteral("acréscimo sobre item"),
        QStringLiteral("Total bruto de itens"),
        QStringLiteral("Desconto sobre subtotal"),
        QStringLiteral("TOTAL R$"),
        QStringLiteral("Dinheiro"),
        QStringLiteral("Cartão de Crédito"),
        QStringLiteral("Troco R$"),
        QStringLiteral("xCampo1: Texto livre do fisco"),
        QStringLiteral("Endereço: RUA DAS FLORES, 100 APTO 12"),
        QStringLiteral("Destinatário: JOSE DA SILVA"),
        QStringLiteral("OPERADOR: MARIA - Caixa: 001"),
        QStringLiteral("Valor aproximado dos tributos deste cupom"),
        QStringLiteral("(Lei Fed. 12.741/2012)"),
        QStringLiteral("SAT No. 900004019"),
        QStringLiteral("18/07/2015 - 10:30:15"),
        QStringLiteral("3515 0708 7232 1800 0186 5990 0004 0190 0002 1513 3408"),
        QStringLiteral("[Code 128: ") + kChaveVenda,
        QStringLiteral("[QR Code: ") + kChaveVenda,
        QStringLiteral("De olho na nota"),
        QStringLiteral("www.bompreco.com.br"),
    };
    // Taking the maximum keeps a missing fragment (-1) from lowering the bound for the rest, so it
    // fails only once.
    qsizetype anterior = -1;
    for (const QString& trecho : ordem) {
        const qsizetype p = posicao(d, trecho);
        EXPECT_GT(p, anterior) << trecho.toStdString() << "\n" << d.textos().join('\n').toStdString();
        anterior = qMax(anterior, p);
    }
    // Amounts of the lines, right-aligned on the 48 columns.
    EXPECT_TRUE(temLinha(d, QStringLiteral("TOTAL R$") + QString(35, ' ') + QStringLiteral("26,89")));
    EXPECT_TRUE(temLinha(d, QStringLiteral("Troco R$") + QString(36, ' ') + QStringLiteral("3,11")));
}

TEST(LayoutExtrato, SummaryLeavesLegendAndItemsOutOnly)
{
    TOpcoesExtrato o = opcoes();
    const TDocumentoExtrato completo = MontaExtratoVenda(venda(), o);
    o.resumido = true;
    const TDocumentoExtrato resumido = MontaExtratoVenda(venda(), o);
    // Each of these is present in the full receipt and absent from the summary.
    for (const char* fora : {"# COD DESC", "CAFE TORRADO", "AÇÚCAR CRISTAL", "desconto sobre item", "*Valor aproximado dos tributos do item"}) {
        EXPECT_TRUE(temLinha(completo, QString::fromUtf8(fora))) << fora;
        EXPECT_FALSE(temLinha(resumido, QString::fromUtf8(fora))) << fora;
    }
    for (const char* dentro : {"Extrato No. 000021", "CPF/CNPJ do Consumidor", "TOTAL R$", "Troco R$", "(Lei Fed. 12.741/2012)",
                               "SAT No. 900004019"}) {
        EXPECT_TRUE(temLinha(resumido, QString::fromUtf8(dentro))) << dentro;
    }
    // Both receipts carry the same QR data.
    EXPECT_EQ(blocosDe(resumido, Tipo::QRCode), blocosDe(completo, Tipo::QRCode));
}

TEST(LayoutExtrato, EveryLineFitsThePaperAndNarrowPaperSplitsTheBarcode)
{
    // At 48 columns the key is one barcode; at 42 and 40 it is split into two halves of 22 digits,
    // with or without one-line items.
    const struct {
        int colunas;
        bool umaLinha;
        QStringList barras;
    } casos[] = {
        {48, false, {kChaveVenda}},
        {48, true, {kChaveVenda}},
        {42, false, {kChaveVenda.left(22), kChaveVenda.mid(22)}},
        {40, true, {kChaveVenda.left(22), kChaveVenda.mid(22)}},
    };
    for (const auto& c : casos) {
        TOpcoesExtrato o = opcoes(c.colunas);
        o.umaLinha = c.umaLinha;
        const TDocumentoExtrato d = MontaExtratoVenda(venda(), o);
        // Condensed width is four thirds of the normal one in integer arithmetic: 48 gives 64, 42
        // gives 56 and 40 gives 53.
        EXPECT_EQ(d.colunasCondensado, c.colunas * 4 / 3);
        for (const TBlocoExtrato& b : d.blocos) {
            if (b.tipo == Tipo::Texto) {
                // Condensed blocks are measured against the condensed width, others against the
                // normal one.
                EXPECT_LE(b.texto.size(), b.condensado ? d.colunasCondensado : d.colunas)
                    << c.colunas << " columns: \"" << b.texto.toStdString() << '"';
            }
        }
        // A full-width row of '>' is present because the sample is a test document.
        EXPECT_TRUE(temLinha(d, QString(c.colunas, '>'))) << c.colunas;
        EXPECT_EQ(blocosDe(d, Tipo::CodigoBarras), c.barras) << c.colunas;
    }
}

TEST(LayoutExtrato, OneLineItemsKeepNumberDescriptionAndValueOnOneLine)
{
    // At 40 columns the condensed width is 53, which the item line must fill exactly.
    TOpcoesExtrato o = opcoes(40);
    o.umaLinha = true;
    const TDocumentoExtrato d = MontaExtratoVenda(venda(), o);
    const QStringList t = d.textos();
    const qsizetype i = posicao(d, QStringLiteral("001 10 CAFE"));
    ASSERT_GE(i, 0);
    // The description gives way to quantity, price, tax and value.
    EXPECT_TRUE(t[i].endsWith(QStringLiteral("2,0000 UN X 10,500 (2,10) 21,00"))) << t[i].toStdString();
    EXPECT_EQ(t[i].size(), d.colunasCondensado);
    // The item's discount stays on the following line.
    EXPECT_TRUE(t[i + 1].contains(QStringLiteral("desconto sobre item"))) << t[i + 1].toStdString();
    const qsizetype j = posicao(d, QStringLiteral("002 20 AÇÚCAR CRISTAL"));
    ASSERT_GE(j, 0);
    EXPECT_TRUE(t[j].endsWith(QStringLiteral("1,5000 KG X 4,599 (0,80) 6,89"))) << t[j].toStdString();
}

TEST(LayoutExtrato, TestMarkerOnlyOnTestDocuments)
{
    // tpAmb 2 and a test signAC each mark a document as test; the production sample has neither.
    const struct {
        const char* caso;
        TDadosCFe d;
        bool marca;
    } casos[] = {
        {"tpAmb 2", venda(), true},
        {"production", producao(), false},
        {"test signAC in production", [] {
             TDadosCFe d = producao();
             // Replacing only signAC on a production document is enough to mark it.
             d.signAC = kSignACTeste;
             return d;
         }(),
         true},
    };
    for (const auto& c : casos) {
        const TDocumentoExtrato doc = MontaExtratoVenda(c.d, opcoes());
        EXPECT_EQ(temLinha(doc, QStringLiteral("= T E S T E =")), c.marca) << c.caso;
        // A test document prints exactly three full-width rows of '>' at 48 columns; a production
        // one prints none.
        EXPECT_EQ(doc.textos().count(QString(48, '>')), c.marca ? 3 : 0) << c.caso;
    }
}

TEST(LayoutExtrato, QRCodeDataKeyAndNumbersWhateverTheLocale)
{
    // Remembered so the default locale can be restored after the checks.
    const QLocale anterior;
    // US English uses a decimal point and comma grouping, so the expectations show the QR data and
    // the printed amounts do not follow the default locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString assinaturaVenda = venda().assinaturaQRCODE;
    // The signature read is 344 characters long; the sale's QR data ends with it.
    ASSERT_EQ(assinaturaVenda.size(), 344);
    // QR data is key, emission stamp, total with a point, consumer document and signature joined
    // by '|'; with no consumer that field stays empty.
    const struct {
        const char* caso;
        TDadosCFe d;
        QString qr;
    } casos[] = {
        {"sale with CPF", venda(), kChaveVenda + "|20150718103015|26.89|11122233396|" + assinaturaVenda},
        {"sale without consumer", producao(), kChaveProducao + "|20150903090807|1234.30||UHJvZHVjYW9RUkNvZGU="},
        {"cancellation", cancelamento(), kChaveCanc + "|20150718104500|26.89|11122233396|Q2FuY2VsYW1lbnRvUVI="},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(DadosQRCodeCFe(c.d), c.qr) << c.caso;
    }
    // Eleven groups of four digits separated by spaces.
    EXPECT_EQ(ChaveEmGrupos(kChaveProducao), QStringLiteral("3515 0908 7232 1800 0186 5990 0004 0190 0003 7858 5470"));
    const TDocumentoExtrato d = MontaExtratoVenda(producao(), opcoes());
    EXPECT_EQ(blocosDe(d, Tipo::QRCode), QStringList{casos[1].qr});
    EXPECT_TRUE(temLinha(d, QStringLiteral("3515 0908 7232 1800 0186 5990 0004 0190 0003 7858 5470")));
    // Printed amounts use a decimal comma and a point for thousands whatever the default locale.
    EXPECT_TRUE(temLinha(d, QStringLiteral("100,0000 KG X 12,343 1.234,30")));
    EXPECT_TRUE(temLinha(d, QStringLiteral("Cartão de Débito")));
    EXPECT_TRUE(temLinha(d, QStringLiteral("1.234,30")));
    // The production sample has no consumer, no change and no approximate-tax line, so those lines
    // are absent.
    EXPECT_FALSE(temLinha(d, QStringLiteral("CPF/CNPJ do Consumidor")));
    EXPECT_FALSE(temLinha(d, QStringLiteral("Troco")));
    EXPECT_FALSE(temLinha(d, QStringLiteral("Lei Fed.")));
    QLocale::setDefault(anterior);

    // Without ImprimeQRCode: no QR code and no hint, the barcode stays.
    TOpcoesExtrato semQr = opcoes();
    semQr.imprimeQRCode = false;
    const TDocumentoExtrato s = MontaExtratoVenda(producao(), semQr);
    EXPECT_TRUE(blocosDe(s, Tipo::QRCode).isEmpty());
    EXPECT_FALSE(temLinha(s, QStringLiteral("De olho na nota")));
    EXPECT_EQ(blocosDe(s, Tipo::CodigoBarras), QStringList{kChaveProducao});
}

TEST(LayoutExtrato, CancellationShowsBothDocuments)
{
    // The sale's section comes first, then the cancellation's; each has its own stamp, key,
    // barcode and QR code.
    const TDocumentoExtrato d = MontaExtratoCancelamento(venda(), cancelamento(), opcoes());
    const QStringList ordem = {
        QStringLiteral("MERCADO BOM PRECO"),
        QStringLiteral("Extrato No. 000022"),
        QStringLiteral("CUPOM FISCAL ELETRÔNICO - SAT"),
        QStringLiteral("CANCELAMENTO"),
        QStringLiteral("= T E S T E ="),
        QStringLiteral("DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO"),
        QStringLiteral("CPF/CNPJ do Consumidor: 111.222.333-96"),
        QStringLiteral("TOTAL R$"),
        QStringLiteral("18/07/2015 - 10:30:15"),
        ChaveEmGrupos(kChaveVenda),
        QStringLiteral("[QR Code: ") + kChaveVenda,
        QStringLiteral("DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO"),
        QStringLiteral("18/07/2015 - 10:45:00"),
        ChaveEmGrupos(kChaveCanc),
        QStringLiteral("[QR Code: ") + kChaveCanc,
        QStringLiteral("De olho na nota"),
    };
    qsizetype anterior = -1;
    for (const QString& trecho : ordem) {
        const qsizetype p = posicao(d, trecho);
        EXPECT_GT(p, anterior) << trecho.toStdString() << "\n" << d.textos().join('\n').toStdString();
        anterior = qMax(anterior, p);
    }
    // Two QR blocks and two barcodes, sale before cancellation.
    EXPECT_EQ(blocosDe(d, Tipo::QRCode), (QStringList{DadosQRCodeCFe(venda()), DadosQRCodeCFe(cancelamento())}));
    EXPECT_EQ(blocosDe(d, Tipo::CodigoBarras), (QStringList{kChaveVenda, kChaveCanc}));
    // Items are not repeated on the cancellation receipt.
    EXPECT_FALSE(temLinha(d, QStringLiteral("CAFE TORRADO")));

    // The two documents must belong together and come in their roles.
    EXPECT_TRUE(test::recusaDe<TErroImpressora>([] { MontaExtratoCancelamento(producao(), cancelamento(), opcoes()); }));
    // Roles swapped.
    EXPECT_TRUE(test::recusaDe<TErroImpressora>([] { MontaExtratoCancelamento(cancelamento(), venda(), opcoes()); }));
    // A cancellation cannot be printed as a sale.
    EXPECT_TRUE(test::recusaDe<TErroImpressora>([] { MontaExtratoVenda(cancelamento(), opcoes()); }));
}

TEST(EscPosExtrato, Code128CommandCarriesTheDigitPairs)
{
    TPosPrinter p;
    p.Modelo = M::ppEscPosEpson;
    // Three fixed commands, then the barcode command with length 5, then the two-byte code-set
    // marker and the pairs 01, 12 and 34 as the bytes 01, 0c and 22.
    const QByteArray esperado = QByteArray::fromHex("1d6832" "1d7702" "1d4800" "1d6b4905" "7b43" "010c22");
    EXPECT_TRUE(mesmosBytes(esperado, ComandoCode128(p, QStringLiteral("011234"))));
    const QByteArray chave = ComandoCode128(p, kChaveVenda);
    // Nine setup bytes, four of command and length, two for the marker and 22 pairs from the 44
    // digits.
    ASSERT_EQ(chave.size(), 9 + 4 + 2 + 22);
    EXPECT_EQ(int(chave[12]), 24); // "{C" and 22 pairs
    // Bytes 15 and 36 are the first and last digit pairs of the key, each sent as its numeric
    // value.
    EXPECT_EQ(int(chave[15]), 35);
    EXPECT_EQ(int(chave[36]), 8);
    p.Modelo = M::ppTexto;
    // A text-only printer gets no barcode command.
    EXPECT_TRUE(ComandoCode128(p, kChaveVenda).isEmpty());
}

TEST_F(ExtratoSatTest, ReceiptBytesMatchTheGoldenFiles)
{
    // When set, each golden file is rewritten from what is printed and the layout text is written
    // to standard output.
    const bool regravar = qEnvironmentVariableIsSet("PDV_REGRAVAR_EXTRATO");
    const struct {
        const char* golden;
        const char* venda;
        const char* canc; // cancellation receipt when set
        M modelo;
        P pagina;
        int colunas;
        bool umaLinha;
        bool resumido;
    } casos[] = {
        {"venda_teste_cpf_48.prn", "venda_teste_cpf.xml", nullptr, M::ppEscPosEpson, P::pc850, 48, false, false},
        {"venda_teste_cpf_40.prn", "venda_teste_cpf.xml", nullptr, M::ppEscPosEpson, P::pc850, 40, false, false},
        {"venda_teste_cpf_resumido_48.prn", "venda_teste_cpf.xml", nullptr, M::ppEscPosEpson, P::pc850, 48, false, true},
        {"venda_producao_42_uma_linha.prn", "venda_producao.xml", nullptr, M::ppEscBematech, P::pc860, 42, true, false},
        {"venda_teste_cpf_texto_48.prn", "venda_teste_cpf.xml", nullptr, M::ppTexto, P::pc850, 48, false, false},
        {"cancelamento_48.prn", "venda_teste_cpf.xml", "cancelamento_teste_cpf.xml", M::ppEscPosEpson, P::pc850, 48, false,
         false},
    };
    int n = 0;
    for (const auto& c : casos) {
        // Each case prints to its own relative folder spoolN/ under the terminal folder, so
        // unicoTrabalho sees only that case's job.
        const QString porta = QStringLiteral("spool%1/").arg(++n);
        TComponentesRecibo r;
        // Only the ESC/POS extract is active, so the receipt goes through the POS printer settings
        // and its port.
        r.extratoAtivo = TComponentesRecibo::TExtrato::EscPos;
        TPosPrinter& p = r.ACBrPosPrinter1;
        p.Modelo = c.modelo;
        p.PaginaDeCodigo = c.pagina;
        p.Porta = porta;
        p.ColunasFonteNormal = c.colunas;
        // Lines between receipts and the paper cut are part of the golden bytes, so changing them
        // changes every file.
        p.LinhasEntreCupons = 3;
        p.CortaPapel = true;
        TSATExtratoESCPOS& e = r.ACBrSATExtratoESCPOS1;
        e.ImprimeQRCode = true;
        e.ImprimeEmUmaLinha = c.umaLinha;
        e.Site = QStringLiteral("Fone:(11) 3333-4444 - www.bompreco.com.br");
        // canc selects the cancellation receipt, which also needs the sale.
        if (c.canc) {
            ImprimeExtratoCancelamentoSat(r, amostra(c.venda), amostra(c.canc));
        } else {
            ImprimeExtratoVendaXml(r, amostra(c.venda), c.resumido);
        }
        const QByteArray obtido = test::unicoTrabalho(pasta.path() + "/spool" + QString::number(n));
        const QString arquivo = test::pastaDados(QStringLiteral("extrato_sat/") + QLatin1String(c.golden));
        // The golden file is written before the comparison below, and the text dump rebuilds the
        // document with the options the printer settings give.
        if (regravar) {
            test::gravaArquivo(arquivo, obtido);
            const TDadosCFe v = LeCFe(amostra(c.venda));
            const TOpcoesExtrato o = OpcoesExtratoEscPos(e, c.resumido);
            const TDocumentoExtrato d = c.canc ? MontaExtratoCancelamento(v, LeCFe(amostra(c.canc)), o) : MontaExtratoVenda(v, o);
            std::cout << "==== " << c.golden << "\n" << d.textos().join('\n').toStdString() << "\n";
        }
        EXPECT_TRUE(mesmosBytes(test::dadosTeste(QStringLiteral("extrato_sat/") + QLatin1String(c.golden)), obtido)) << c.golden;
    }
}

TEST_F(ExtratoSatTest, BytesFollowTheCodePageAndTextOnlyHasNoCommand)
{
    TPosPrinter p;
    p.Modelo = M::ppEscPosEpson;
    p.PaginaDeCodigo = P::pc850;
    TSATExtratoESCPOS e;
    // The extract reads the printer through this pointer, so the layout follows its model, as
    // colunasCondensado shows further down.
    e.PosPrinter = &p;
    e.ImprimeQRCode = true;
    const TDocumentoExtrato d = MontaExtratoVenda(venda(), OpcoesExtratoEscPos(e, false));
    const QByteArray escpos = BytesExtratoEscPos(d, p);
    // Ô is 0xE2 in code page 850, selected by ESC t 2.
    EXPECT_TRUE(escpos.contains(QByteArray("CUPOM FISCAL ELETR\xE2NICO - SAT"))) << test::dumpHex(escpos.left(400));
    EXPECT_TRUE(escpos.startsWith(QByteArray::fromHex("1b40" "1b7402")));
    EXPECT_TRUE(escpos.contains(ComandoCode128(p, kChaveVenda)));
    EXPECT_TRUE(escpos.contains(p.ComandoQRCode(DadosQRCodeCFe(venda()))));
    EXPECT_TRUE(escpos.contains(QByteArray::fromHex("1b4d01"))); // condensed items
    // Code page 1252 encodes Ô as 0xD4 instead.
    p.PaginaDeCodigo = P::pc1252;
    EXPECT_TRUE(BytesExtratoEscPos(d, p).contains(QByteArray("CUPOM FISCAL ELETR\xD4NICO - SAT")));

    p.Modelo = M::ppTexto;
    p.PaginaDeCodigo = P::pc850;
    const TDocumentoExtrato dt = MontaExtratoVenda(venda(), OpcoesExtratoEscPos(e, false));
    // With a text-only model the condensed width equals the normal 48, so no line may exceed 48.
    EXPECT_EQ(dt.colunasCondensado, 48);
    const QByteArray texto = BytesExtratoEscPos(dt, p);
    EXPECT_FALSE(texto.contains('\x1b'));
    EXPECT_FALSE(texto.contains('\x1d'));
    EXPECT_FALSE(texto.contains(kChaveVenda.toLatin1())); // neither barcode nor QR data
    for (const QByteArray& linha : texto.split('\n')) {
        EXPECT_LE(linha.size(), 48) << linha.toStdString();
    }
    // Centred with spaces: "Extrato No. 000021" (18) on 48 columns.
    EXPECT_TRUE(texto.contains(QByteArray(15, ' ') + "Extrato No. 000021\n"));
    // The key in groups fits no 48-column line: 6 groups, then 5.
    EXPECT_TRUE(texto.contains("         3515 0708 7232 1800 0186 5990\n            0004 0190 0002 1513 3408\n"))
        << texto.toStdString();
}

TEST_F(ExtratoSatTest, UnreadableDocumentPrintsNothing)
{
    TComponentesRecibo r;
    r.extratoAtivo = TComponentesRecibo::TExtrato::EscPos;
    r.ACBrPosPrinter1.Modelo = M::ppEscPosEpson;
    r.ACBrPosPrinter1.Porta = QStringLiteral("spool/");
    // The refusal text starts with the receipt's own prefix before the reader's message.
    const auto a = test::recusaDe<TErroImpressora>([&] { ImprimeExtratoVendaXml(r, "<CFe><infCFe", false); });
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(a->texto().startsWith(QStringLiteral("Extrato do CF-e-SAT: XML inválido"))) << a->texto().toStdString();
    // A cancellation document that is not XML is refused even with a good sale.
    const auto b = test::recusaDe<TErroImpressora>(
        [&] { ImprimeExtratoCancelamentoSat(r, amostra("venda_teste_cpf.xml"), "lixo"); });
    ASSERT_TRUE(b.has_value());
    // An answer without its document.
    TRespostaSat semDoc;
    // An answer carrying a return code but no document is refused too.
    semDoc.codigoDeRetorno = 6000;
    EXPECT_TRUE(test::recusaDe<TErroImpressora>([&] { ImprimeExtratoVendaSat(r, semDoc, false); }).has_value());
    // None of the three attempts left a job.
    EXPECT_TRUE(test::trabalhosNaPasta(pasta.path() + "/spool").isEmpty());
}

namespace {

// A printer that takes the bytes and then cannot deliver the job.
class ImpressoraQueFalha : public IImpressoraRaw {
public:
    // Opening succeeds and every byte is accepted, so the failure only appears when the job is
    // closed.
    bool iniciaDocumento(const QString&) override { return true; }
    qint64 escreve(const char*, qint64 tamanho) override { return tamanho; }
    bool terminaDocumento() override { return false; }
    // This reason must reach the refusal text.
    QString motivoFalha() const override { return QStringLiteral("sem papel"); }
};

} // namespace

TEST_F(ExtratoSatTest, APrinterThatFailsIsReportedNotTakenAsPrinted)
{
    // The factory builds every raw printer until replaced; the previous one is kept to put it
    // back.
    const FabricaImpressoraRaw anterior =
        setFabricaImpressoraRaw([](const QString&) { return std::make_unique<ImpressoraQueFalha>(); });
    TComponentesRecibo r;
    r.extratoAtivo = TComponentesRecibo::TExtrato::EscPos;
    r.ACBrPosPrinter1.Modelo = M::ppEscPosEpson;
    r.ACBrPosPrinter1.Porta = QStringLiteral("fila");
    const auto e = test::recusaDe<TErroImpressora>([&] { ImprimeExtratoVendaXml(r, amostra("venda_producao.xml"), false); });
    // Restored before the assertions, so a failing ASSERT cannot leave the failing printer
    // installed for later tests.
    setFabricaImpressoraRaw(anterior);
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->texto().contains(QStringLiteral("sem papel"))) << e->texto().toStdString();
}

// A page receipt is handed to a registered painter with the layout built for the paper width, or
// refused when none is registered.
TEST_F(ExtratoSatTest, PageReceiptGoesToTheRegisteredPainterOrIsRefused)
{
    TComponentesRecibo r; // the system-printer receipt is the default
    TSATExtratoFortes& f = r.ACBrSATExtratoFortes1;
    f.ImprimeQRCode = true;
    // An empty callable leaves no painter, and the page receipt is refused with
    // kMsgSemImpressaoPagina.
    const ImpressaoPaginaExtrato anterior = setImpressaoPaginaExtrato({});
    const auto semPintor = test::recusaDe<TErroImpressora>([&] { ImprimeExtratoVendaXml(r, amostra("venda_producao.xml"), true); });
    ASSERT_TRUE(semPintor.has_value());
    EXPECT_EQ(semPintor->texto(), kMsgSemImpressaoPagina);

    // In every case the columns are two thirds of the printable millimetres, rounded down: 80
    // gives 53, 72 gives 48, 54 gives 36; 302 counts as 80 mm and 0 falls back to it.
    const struct {
        int largura;
        int esquerda;
        int direita;
        int colunas;
    } casos[] = {
        {302, 0, 0, 53},  // 80 mm of the report engine, no margin
        {80, 4, 4, 48},   // millimetres: 72 mm printable
        {58, 2, 2, 36},
        {0, 0, 0, 53},    // unset: 80 mm
    };
    for (const auto& c : casos) {
        QList<TDocumentoExtrato> recebidos;
        // The painter only collects the documents, so the test can inspect their width and lines.
        setImpressaoPaginaExtrato([&](const TDocumentoExtrato& d, const TSATExtratoFortes&) { recebidos << d; });
        f.LarguraBobina = c.largura;
        f.MargemEsquerda = c.esquerda;
        f.MargemDireita = c.direita;
        ImprimeExtratoVendaXml(r, amostra("venda_teste_cpf.xml"), false);
        ImprimeExtratoCancelamentoSat(r, amostra("venda_teste_cpf.xml"), amostra("cancelamento_teste_cpf.xml"));
        // One document from the sale and one from the cancellation.
        ASSERT_EQ(recebidos.size(), 2);
        EXPECT_EQ(recebidos[0].colunas, c.colunas) << c.largura;
        EXPECT_TRUE(temLinha(recebidos[0], QStringLiteral("CAFE TORRADO")));
        EXPECT_TRUE(temLinha(recebidos[1], QStringLiteral("DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO")));
    }
    setImpressaoPaginaExtrato(anterior);
}

TEST(CodigoBarras, Code128CodeSetCWidths)
{
    // Start C, 12, 34, check (105 + 1*12 + 2*34) mod 103 = 82, stop.
    const QList<int> esperado = {2, 1, 1, 2, 3, 2, /**/ 1, 1, 2, 2, 3, 2, /**/ 1, 3, 1, 1, 2, 3,
                                 /**/ 1, 2, 1, 2, 4, 1, /**/ 2, 3, 3, 1, 1, 1, 2};
    EXPECT_EQ(LargurasCode128C(QStringLiteral("1234")), esperado);
    const QList<int> chave = LargurasCode128C(kChaveVenda);
    // Every Code 128 symbol is six bars and spaces over 11 modules and the stop seven over 13; the
    // key makes 24 symbols: start, 22 pairs and check.
    EXPECT_EQ(std::accumulate(chave.begin(), chave.end(), 0), 11 * 24 + 13);
    EXPECT_EQ(chave.size(), 6 * 24 + 7);
    // An odd digit count or a non-digit is rejected.
    EXPECT_THROW(LargurasCode128C(QStringLiteral("123")), std::invalid_argument);
    EXPECT_THROW(LargurasCode128C(QStringLiteral("12a4")), std::invalid_argument);
}

namespace {

// The 15 format bits next to the top-left finder, most significant first.
QString bitsFormato(const TMatrizQR& m)
{
    QString bits;
    // Row 8 skips column 6, the timing pattern.
    for (int x : {0, 1, 2, 3, 4, 5, 7, 8}) {
        bits += m.escuro(x, 8) ? '1' : '0';
    }
    // Column 8 is read upward, again skipping row 6.
    for (int y : {7, 5, 4, 3, 2, 1, 0}) {
        bits += m.escuro(8, y) ? '1' : '0';
    }
    return bits;
}

bool temLocalizador(const TMatrizQR& m, int x0, int y0)
{
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            // The finder is a dark 7x7 square with a light ring one module inside it around a dark
            // 3x3 centre.
            const bool anel = x == 1 || x == 5 || y == 1 || y == 5;
            const bool claro = anel && x >= 1 && x <= 5 && y >= 1 && y <= 5;
            // Any module whose darkness equals claro has the wrong colour.
            if (m.escuro(x0 + x, y0 + y) == claro) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

TEST(CodigoBarras, QRCodeMatrixHasTheStandardStructure)
{
    // The format information of each error level, masks 0 to 7 (ISO/IEC
    // 18004 table of format information bit sequences).
    const QStringList formatoL = {"111011111000100", "111001011110011", "111110110101010", "111100010011101",
                                  "110011000101111", "110001100011000", "110110001000001", "110100101110110"};
    const QStringList formatoM = {"101010000010010", "101000100100101", "101111001111100", "101101101001011",
                                  "100010111111001", "100000011001110", "100111110010111", "100101010100000"};
    const struct {
        QByteArray dados;
        // In these cases nivel 0 pairs with level L and 1 with level M.
        int nivel;
        int tamanho; // 17 + 4 * version
        const QStringList& formatos;
    } casos[] = {
        {"01234567", 1, 21, formatoM},
        // A receipt's QR data: 422 bytes, version 13 holds up to 425 at level L.
        {DadosQRCodeCFe(venda()).toUtf8(), 0, 69, formatoL},
    };
    for (const auto& c : casos) {
        const TMatrizQR m = MatrizQRCode(c.dados, c.nivel);
        ASSERT_EQ(m.tamanho, c.tamanho) << c.dados.size();
        EXPECT_TRUE(temLocalizador(m, 0, 0));
        EXPECT_TRUE(temLocalizador(m, m.tamanho - 7, 0));
        EXPECT_TRUE(temLocalizador(m, 0, m.tamanho - 7));
        // Between the finders, row 6 and column 6 alternate, dark at even positions.
        for (int i = 8; i < m.tamanho - 8; ++i) {
            EXPECT_EQ(m.escuro(i, 6), i % 2 == 0) << "timing " << i;
            EXPECT_EQ(m.escuro(6, i), i % 2 == 0) << "timing " << i;
        }
        // Any of the eight masks of the level is accepted, so the test does not depend on mask
        // choice.
        EXPECT_TRUE(c.formatos.contains(bitsFormato(m))) << bitsFormato(m).toStdString();
    }
    EXPECT_EQ(DadosQRCodeCFe(venda()).size(), 422);
    // 3000 bytes exceed what the largest symbol holds at level 3.
    EXPECT_THROW(MatrizQRCode(QByteArray(3000, 'x'), 3), std::runtime_error);
}

TEST_F(ExtratoSatTest, PrinterWithoutQRCommandGetsTheImage)
{
    // The terminal setting picks the image.
    test::gravaArquivo(pasta.path() + "/cupom.ini", "[IMPRESSORA]\r\nQRCODE_IMAGEM=S\r\n");
    TComponentesRecibo r;
    TConfigReciboSat cfg;
    cfg.SAT_IMPRESSORA = 1;
    cfg.SAT_POS_MODELO = int(M::ppEscDaruma);
    cfg.SAT_POS_PAGCODIGO = int(P::pc850);
    cfg.SAT_POS_COLUNAS = 48;
    cfg.SAT_QRCODE = QStringLiteral("S");
    // ConfiguraRecibo reads cupom.ini from the terminal folder, so QRCODE_IMAGEM=S turns on the
    // image.
    ConfiguraRecibo(r, cfg);
    ASSERT_TRUE(r.ACBrPosPrinter1.QRCodeImagem);
    const TPosPrinter& p = r.ACBrPosPrinter1;
    const TDocumentoExtrato d = MontaExtratoVenda(venda(), OpcoesExtratoEscPos(r.ACBrSATExtratoESCPOS1, false));
    const QByteArray bytes = BytesExtratoEscPos(d, p);
    // The expected raster is built from the same data, error level and module width the printer
    // uses.
    const TMatrizQR m = MatrizQRCode(DadosQRCodeCFe(venda()).toUtf8(), p.QRCodeErrorLevel);
    const QByteArray raster = RasterQRCodeEscPos(m, p.QRCodeLarguraModulo);
    // (69 + 8) modules of 4 dots: 308 dots, 39 bytes a row.
    EXPECT_TRUE(raster.startsWith(QByteArray::fromHex("1d763000" "2700" "3401")));
    // 308 dots need 38.5 bytes a row, rounded up to 39; 8 header bytes precede the 308 rows.
    EXPECT_EQ(raster.size(), 8 + 39 * 308);
    // Row 16 is the finder's dark top edge, from dot 16 (after the quiet
    // zone of 4 modules) for 7 modules = 28 dots; row 15 is still quiet.
    const QByteArray linha16 = raster.mid(8 + 39 * 16, 39);
    // Two zero bytes for the 16 quiet dots, then 28 dark dots as three 0xff bytes and the high
    // half of 0xf0.
    EXPECT_EQ(linha16.left(6).toHex(), QByteArray("0000fffffff0"));
    EXPECT_EQ(raster.mid(8 + 39 * 15, 39), QByteArray(39, 0));
    EXPECT_TRUE(bytes.contains(raster));
    // And no native QR command appears.
    EXPECT_FALSE(bytes.contains(QByteArray::fromHex("1d286b")));

    // Without the setting: the native command.
    test::gravaArquivo(pasta.path() + "/cupom.ini", "[IMPRESSORA]\r\n");
    // The same r is reconfigured, so the setting is read again on each call.
    ConfiguraRecibo(r, cfg);
    EXPECT_FALSE(r.ACBrPosPrinter1.QRCodeImagem);
    EXPECT_TRUE(BytesExtratoEscPos(d, r.ACBrPosPrinter1).contains(r.ACBrPosPrinter1.ComandoQRCode(DadosQRCodeCFe(venda()))));
}
