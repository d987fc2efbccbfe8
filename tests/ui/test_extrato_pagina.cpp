// The CF-e-SAT receipt on a system printer: painted offscreen into a PDF
// that lands in a spool folder, one page as wide as the paper; a device
// takes no pages.

#include "DadosTeste.h"
#include "Recusas.h"
#include "ScratchDatabase.h"
#include "UiTestApp.h"
#include "../printing/ImpressaoTeste.h"
#include "common/Terminal.h"
#include "fiscal/ExtratoPagina.h"
#include "fiscal/ImprimeExtratoSat.h"
#include "fiscal/ReciboSat.h"
#include "ui/ExtratoPagina.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace pdv;

namespace {

// Loads a sample by file name from the extrato_sat test data; the tests hand the bytes straight to
// the printing calls.
QByteArray amostra(const char* nome) { return test::dadosTeste(QStringLiteral("extrato_sat/") + QLatin1String(nome)); }

// The page's width and height in points (1/72 inch) from the PDF's MediaBox.
QSizeF tamanhoPdf(const QByteArray& pdf)
{
    // Only a MediaBox with origin 0 0 matches; with no match the function returns a default
    // QSizeF, which is invalid, so the isValid assertion catches a PDF whose size could not be
    // read.
    const QRegularExpression re(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    const auto m = re.match(QString::fromLatin1(pdf));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// 72 points per 25.4 mm is about 2.835, so 58 mm is about 164.4 points.
constexpr double kPontosPorMm = 72.0 / 25.4;

class ExtratoPaginaTest : public ::testing::Test {
protected:
    // Points the terminal folder at the temporary directory, so that the relative spool folder
    // each test names and the cupom.ini of the device test land inside it; the old folder is kept
    // in anterior for TearDown.
    void SetUp() override
    {
        test::semServidorCups();
        anterior = pastaTerminal();
        setPastaTerminal(pasta.path());
        ui::RegistraImpressaoPaginaExtrato();
    }
    void TearDown() override
    {
        // Undoes SetUp: clears the page-printing hook that RegistraImpressaoPaginaExtrato
        // installed, then restores the terminal folder saved in anterior.
        setImpressaoPaginaExtrato({});
        setPastaTerminal(anterior);
    }
    QTemporaryDir pasta{test::testTempRoot() + "/extrato-pagina-XXXXXX"};
    QString anterior;
};

} // namespace

TEST_F(ExtratoPaginaTest, PdfLandsInTheSpoolFolderAtThePaperWidth)
{
    // Each case pairs LarguraBobina with the width the page must have in millimetres: 302 is
    // expected as pixels at 96 per inch (302 × 25.4 / 96 ≈ 79.9 mm, about 226.5 points), and 58 as
    // millimetres (about 164.4 points).
    const struct {
        int largura;
        double larguraMm;
    } casos[] = {
        {302, 302 * 25.4 / 96},
        {58, 58},
    };
    int n = 0;
    for (const auto& c : casos) {
        // Each case gets its own numbered folder, paginas1/ and paginas2/, so the count of three
        // PDFs is never mixed with the previous case's files.
        const QString pastaSpool = QStringLiteral("paginas%1/").arg(++n);
        TComponentesRecibo r;
        TSATExtratoFortes& f = r.ACBrSATExtratoFortes1;
        f.setImpressora(pastaSpool);
        f.LarguraBobina = c.largura;
        f.MargemSuperior = 5;
        f.MargemInferior = 5;
        f.MargemEsquerda = 2;
        f.MargemDireita = 2;
        f.ImprimeQRCode = true;
        // Three prints in this order: the full sale receipt, the summary (last argument true),
        // then the cancellation. Sorting by name is expected to give back this order, which the
        // height comparison below relies on.
        ImprimeExtratoVendaXml(r, amostra("venda_teste_cpf.xml"), false);
        ImprimeExtratoVendaXml(r, amostra("venda_teste_cpf.xml"), true);
        ImprimeExtratoCancelamentoSat(r, amostra("venda_teste_cpf.xml"), amostra("cancelamento_teste_cpf.xml"));

        // The relative spool folder set above is expected under the temporary terminal folder.
        const QString dir = pasta.path() + "/paginas" + QString::number(n);
        const QStringList pdfs = QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
        ASSERT_EQ(pdfs.size(), 3) << c.largura;
        // Nothing half-written is left behind.
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
        QList<QSizeF> tamanhos;
        for (const QString& nome : pdfs) {
            const QByteArray pdf = test::leArquivo(dir + '/' + nome);
            ASSERT_TRUE(pdf.startsWith("%PDF")) << nome.toStdString();
            const QSizeF t = tamanhoPdf(pdf);
            ASSERT_TRUE(t.isValid()) << nome.toStdString();
            // A tolerance of one point absorbs rounding between millimetres and points.
            EXPECT_NEAR(t.width(), c.larguraMm * kPontosPorMm, 1.0) << nome.toStdString();
            EXPECT_GT(t.height(), 2 * t.width()) << nome.toStdString(); // a roll, not a sheet
            tamanhos << t;
        }
        // Full, summary (no items: shorter), cancellation: sorted by name = printing order.
        EXPECT_LT(tamanhos[1].height(), tamanhos[0].height());
    }
}

TEST_F(ExtratoPaginaTest, PageHeightFollowsTheDocumentAndMargins)
{
    // Margins are left unset at first, so the first heights measure the text alone.
    TSATExtratoFortes f;
    f.LarguraBobina = 80;
    TDocumentoExtrato d;
    d.colunas = 48;
    d.colunasCondensado = 64;
    // A document with no blocks has the paper width and zero height.
    const QSizeF vazio = ui::TamanhoPaginaExtratoMm(d, f);
    EXPECT_DOUBLE_EQ(vazio.width(), 80.0);
    EXPECT_DOUBLE_EQ(vazio.height(), 0.0);
    d.blocos << TBlocoExtrato{TBlocoExtrato::Tipo::Texto, "A", {}, false, false};
    const double umaLinha = ui::TamanhoPaginaExtratoMm(d, f).height();
    EXPECT_GT(umaLinha, 2.0);
    EXPECT_LT(umaLinha, 6.0);
    // The second block is condensed. It must add exactly 48/64 of a normal line, the ratio of the
    // normal to the condensed column count.
    d.blocos << TBlocoExtrato{TBlocoExtrato::Tipo::Texto, "B", {}, false, true};
    const double comCondensada = ui::TamanhoPaginaExtratoMm(d, f).height();
    EXPECT_NEAR(comCondensada - umaLinha, umaLinha * 48 / 64, 1e-9);
    f.MargemSuperior = 7;
    f.MargemInferior = 3;
    // Top and bottom margins of 7 + 3 mm add exactly 10 mm to the height.
    EXPECT_NEAR(ui::TamanhoPaginaExtratoMm(d, f).height(), comCondensada + 10, 1e-9);
}

TEST_F(ExtratoPaginaTest, ADeviceTakesNoPages)
{
    TComponentesRecibo r;
    // setImpressora would refuse a missing device: set up a name that
    // resolves to a device through the default printer instead.
    test::gravaArquivo(pasta.path() + "/cupom.ini", "[IMPRESSORA]\r\nPADRAO=/dev/null\r\n");
    const auto e = test::recusaDe<TErroImpressora>([&] { ImprimeExtratoVendaXml(r, amostra("venda_producao.xml"), false); });
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->texto().contains(QStringLiteral("não recebe o extrato em página"))) << e->texto().toStdString();
}
