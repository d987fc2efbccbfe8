// The SAT receipt printers: the ESC/POS driver's bytes on a spool folder
// (code pages, spacing, feed, cut, QR code) and PrepararImpressao choosing and
// configuring the receipt from the company's settings row. The driver's
// expected bytes are tests/data/recibo_sat/.

#include "DadosTeste.h"
#include "ImpressaoTeste.h"
#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/ReciboSat.h"
#include "pos/PrepararImpressao.h"
#include "sales/DmTramix.h"

#include <QFileInfo>
#include <QTemporaryDir>

using namespace pdv;
using test::mesmosBytes;

namespace {

using M = TModeloPosPrinter;
using P = TPaginaCodigo;

// Fixture for the driver tests. The terminal folder is set to a fresh temporary folder, so a
// relative port such as "spool1/" ends up inside it and is deleted with it.
class PosPrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::semServidorCups();
        // Relative ports resolve under the terminal folder. The loop below writes to port
        // "spoolN/" and reads the job back from pasta.path() + "/spoolN", so both paths must
        // agree.
        setPastaTerminal(pasta.path());
    }
    // Each test gets a new folder, so no spool job from an earlier test can reach the byte
    // comparisons.
    QTemporaryDir pasta{test::testTempRoot() + "/posprinter-XXXXXX"};
};

} // namespace

TEST_F(PosPrinterTest, ReceiptBytesFollowModelCodePageAndSpacing)
{
    // One printer configuration, paired with the reference file its whole job must match byte for
    // byte.
    struct Caso {
        M modelo;
        P pagina;
        int espaco;
        int linhasEntre;
        bool corta;
        const char* esperado; // file of tests/data/recibo_sat
    };
    // Two Epson configurations differ in code page, spacing, feed and cut. The Bematech case uses
    // UTF-8. The plain-text case still has spacing, feed and cut set, and its file shows none of
    // them is sent.
    const Caso casos[] = {
        {M::ppEscPosEpson, P::pc850, 0, 0, false, "epson_pc850.prn"},
        {M::ppEscPosEpson, P::pc1252, 30, 3, true, "epson_pc1252_espaco_30_3_linhas_corte.prn"},
        {M::ppEscBematech, P::pcUTF8, 0, 0, false, "bematech_utf8.prn"},
        // Plain text: the code page still applies, no command is sent.
        {M::ppTexto, P::pc860, 30, 2, true, "texto_pc860_2_linhas.prn"},
    };
    // Numbers the spool folders, so each case prints into its own folder and its job cannot mix
    // with another case's.
    int n = 0;
    for (const auto& c : casos) {
        // The pre-increment makes the first port "spool1/", which matches the folder the
        // comparison below builds from the same n.
        const QString porta = QStringLiteral("spool%1/").arg(++n);
        TPosPrinter pos;
        pos.Modelo = c.modelo;
        pos.PaginaDeCodigo = c.pagina;
        pos.Porta = porta;
        pos.EspacoEntreLinhas = c.espaco;
        pos.LinhasEntreCupons = c.linhasEntre;
        pos.CortaPapel = c.corta;
        // The lines hold characters outside ASCII (Ç, Ú, Ê, €), so each case's bytes depend on the
        // code page it selects.
        pos.ImprimirLinhas({QStringLiteral("AÇÚCAR"), QStringLiteral("PÊSSEGO R$ 1,50"), QStringLiteral("€ 5")});
        // A port that opens leaves the printer active. The missing-port test below checks the
        // opposite.
        EXPECT_TRUE(pos.Ativo());
        // The failing case's file name is streamed into the message, so a mismatch names its
        // reference file.
        EXPECT_TRUE(mesmosBytes(test::dadosTeste(QStringLiteral("recibo_sat/") + QLatin1String(c.esperado)),
                                test::unicoTrabalho(pasta.path() + "/spool" + QString::number(n))))
            << c.esperado;
    }
}

TEST_F(PosPrinterTest, QRCodeCommandCarriesTheStoredLength)
{
    // Only the model is set. The expected bytes rely on the driver's defaults for QR model, module
    // and error level.
    TPosPrinter pos;
    pos.Modelo = M::ppEscPosEpson; // design settings: model 2, module 4, level 0
    // Model, module size, error level, the data, print.
    EXPECT_TRUE(mesmosBytes(test::dadosTeste("recibo_sat/qrcode_abc.bin"), pos.ComandoQRCode("ABC")));
    // 300 bytes of data: the length 303 is split low byte first.
    const QByteArray longo = pos.ComandoQRCode(QString(300, QLatin1Char('9')));
    // Finds the command by its four-byte prefix and compares eight bytes: the prefix, the length
    // 303 = 0x012F written as 0x2F then 0x01, and "1P0".
    EXPECT_TRUE(mesmosBytes(QByteArray("\x1D(k\x2F\x01" "1P0", 8), longo.mid(longo.indexOf("\x1D(k\x2F"), 8)));
    // All 300 data characters reach the command; none are dropped or added.
    EXPECT_EQ(longo.count('9'), 300);

    pos.Modelo = M::ppTexto;
    // The plain-text model has no QR command, so it gets an empty array and the caller sends
    // nothing.
    EXPECT_TRUE(pos.ComandoQRCode("ABC").isEmpty());
}

TEST_F(PosPrinterTest, UnopenablePortRefusesToPrint)
{
    TPosPrinter pos;
    // An absolute path that does not exist, so opening the port must fail.
    pos.Porta = "/dev/pdv-sem-impressora";
    try {
        pos.ImprimirLinhas({"X"});
        // Reached only if ImprimirLinhas returned without throwing TErroImpressora.
        ADD_FAILURE() << "printed on a missing port";
    } catch (const TErroImpressora& e) {
        // The message quotes the port as configured. The receipt set-up test below expects the
        // same text.
        EXPECT_EQ(e.mensagem(), "Impressora \"/dev/pdv-sem-impressora\" não encontrada.");
    }
    // A failed open leaves the printer inactive, not half-opened.
    EXPECT_FALSE(pos.Ativo());
}

// Stored ordinals map onto the enums. 5 is the last valid model. 6 and -1 both fall back to
// ppTexto. A page code outside the list (7) falls back to pcNone, not to a text page.
TEST(PosPrinterOrdinais, StoredOrdinalsOutsideTheListFallBackToPlainText)
{
    EXPECT_EQ(modeloPosPrinter(1), M::ppEscPosEpson);
    EXPECT_EQ(modeloPosPrinter(5), M::ppEscDiebold);
    EXPECT_EQ(modeloPosPrinter(6), M::ppTexto);
    EXPECT_EQ(modeloPosPrinter(-1), M::ppTexto);
    EXPECT_EQ(paginaCodigo(2), P::pc850);
    EXPECT_EQ(paginaCodigo(6), P::pc1252);
    EXPECT_EQ(paginaCodigo(7), P::pcNone);
}

// ---------------------------------------------------------------- PrepararImpressao

namespace {

// Fixture with a scratch database holding company 1 and its config row, the same data modules the
// program uses, and a scripted operator that records every message shown.
class PrepararImpressaoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::semServidorCups();
        setPastaTerminal(pasta.path());
        // Becomes the default connection for code that reaches the database without being handed
        // one. TearDown clears it before banco is destroyed.
        db::setConexaoPadrao(&banco.conn());
        // IDEmpresaAtual is a global. It is saved here and restored in TearDown, so other tests
        // keep their company.
        idEmpresaAntes = IDEmpresaAtual;
        IDEmpresaAtual = 1;
        c().execute("insert into empresa (id, razao_social, telefone, site, crt, cod_assin, perfil_pafecf) "
                    "values (1, 'LOJA', '1133334444', 'www.loja.com.br', 0, 0, 'N')");
        // Only the columns the table needs are filled. The receipt columns stay at their defaults
        // until prepara writes them.
        c().execute("insert into config (id_empresa, cadastrar_cheques, comissao_integral_seg, comissao_integral_ter, "
                    "comissao_integral_qua, comissao_integral_qui, comissao_integral_sex, comissao_integral_sab, "
                    "comissao_integral_dom, controlar_estcomp, ped_editar_cli, blq_atv, nfe_versaodf, ecfnumserie) "
                    "values (1, 'N', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'N', 'S', 0, 0, '')");
        dm.instalaRegrasEmpresa();
    }
    void TearDown() override
    {
        IDEmpresaAtual = idEmpresaAntes;
        db::setConexaoPadrao(nullptr);
    }

    db::Connection& c() { return banco.conn(); }

    // Stores the receipt settings, loads the company as the program does and prepares.
    void prepara(const QVariantMap& colunas)
    {
        // Each key updates one column and the others keep their value. A later call with a partial
        // map, or with an empty one, therefore builds on earlier calls.
        for (auto it = colunas.cbegin(); it != colunas.cend(); ++it) {
            // Column names are the test's own constants; the value is bound.
            c().execute(QStringLiteral("update config set %1 = :v where id_empresa = 1").arg(it.key()), {{"v", it.value()}});
        }
        // The company is reloaded before PrepararImpressao, so it reads the settings just written
        // rather than a cached row.
        ASSERT_TRUE(dm.Dados_Empresa(1));
        dm.CarregaDadosEmpresa();
        PrepararImpressao(dm, acbr);
    }

    // Full receipt settings, with only SAT_IMPRESSORA varying. The ESC/POS and system-printer
    // values are both stored, and they differ from each other (1, 2, 3, 4, 80), so a test can tell
    // which set was applied to which field.
    QVariantMap comImpressora(const QVariant& satImpressora) const
    {
        return {{"SAT_IMPRESSORA", satImpressora},
                {"SAT_POS_MODELO", 1},
                {"SAT_POS_PAGCODIGO", 2},
                {"SAT_POS_PORTA", "/dev/usb/lp0"},
                {"SAT_POS_COLUNAS", 42},
                {"SAT_POS_LINHAS", 3},
                {"SAT_POS_ESPACO", 30},
                {"SAT_IMP_LARGURA", 80},
                {"SAT_IMP_TOPO", 1},
                {"SAT_IMP_FUNDO", 2},
                {"SAT_IMP_ESQUERDA", 3},
                {"SAT_IMP_DIREITA", 4},
                {"SAT_IMP_PREVIEW", "S"},
                {"SAT_IMP_NOME", "extrato/"},
                {"SAT_QRCODE", "S"},
                {"SAT_IMPUMALINHA", "S"}};
    }

    QTemporaryDir pasta{test::testTempRoot() + "/preparar-XXXXXX"};
    test::ScratchDatabase banco;
    // Records the operator messages. The tests assert op.log is empty or read op.texts("error").
    test::ScriptedOperator op;
    TDmTramix dm;
    TDmAcBr acbr;
    int idEmpresaAntes = 0;
};

} // namespace

TEST_F(PrepararImpressaoTest, SatImpressora1ConfiguresTheEscPosReceipt)
{
    // The printer is activated on another port first, to show that preparing deactivates it before
    // changing its settings.
    TComponentesRecibo& r = acbr.ComponentesRecibo;
    r.ACBrPosPrinter1.Porta = "antes/";
    r.ACBrPosPrinter1.Ativar();
    ASSERT_TRUE(r.ACBrPosPrinter1.Ativo());

    prepara(comImpressora(1));

    // SAT_IMPRESSORA 1 selects the ESC/POS receipt.
    EXPECT_EQ(r.extratoAtivo, TComponentesRecibo::TExtrato::EscPos);
    const TPosPrinter& pos = r.ACBrPosPrinter1;
    EXPECT_FALSE(pos.Ativo()) << "the printer is deactivated before its settings change";
    EXPECT_EQ(pos.Modelo, M::ppEscPosEpson);
    EXPECT_EQ(pos.PaginaDeCodigo, P::pc850);
    EXPECT_EQ(pos.Porta, "/dev/usb/lp0");
    EXPECT_EQ(pos.ColunasFonteNormal, 42);
    EXPECT_EQ(pos.LinhasEntreCupons, 3);
    EXPECT_EQ(pos.EspacoEntreLinhas, 30);
    // The ESC/POS receipt is wired to this module's own printer.
    EXPECT_EQ(r.ACBrSATExtratoESCPOS1.PosPrinter, &r.ACBrPosPrinter1);
    EXPECT_TRUE(r.ACBrSATExtratoESCPOS1.ImprimeQRCode);
    EXPECT_TRUE(r.ACBrSATExtratoESCPOS1.ImprimeEmUmaLinha);
    // Built as "Fone:" + telefone + " - " + site from the company row.
    EXPECT_EQ(r.ACBrSATExtratoESCPOS1.Site, "Fone:1133334444 - www.loja.com.br");
    // The system-printer receipt is left alone.
    EXPECT_EQ(r.ACBrSATExtratoFortes1.LarguraBobina, 302);
    EXPECT_EQ(r.ACBrSATExtratoFortes1.Impressora(), "");
    EXPECT_TRUE(op.log.empty());

    // "N" and a null both read as false. This call changes only these two columns.
    prepara({{"SAT_QRCODE", "N"}, {"SAT_IMPUMALINHA", QVariant()}});
    EXPECT_FALSE(r.ACBrSATExtratoESCPOS1.ImprimeQRCode);
    EXPECT_FALSE(r.ACBrSATExtratoESCPOS1.ImprimeEmUmaLinha);
}

TEST_F(PrepararImpressaoTest, AnyOtherValueConfiguresTheSystemPrinterReceipt)
{
    // 0, 2 and null: any value other than 1 selects the system-printer receipt.
    for (const QVariant& valor : {QVariant(0), QVariant(2), QVariant()}) {
        // Resets the components, so one value's result cannot carry into the next. The ESC/POS
        // checks at the end of the loop need the defaults.
        acbr.ComponentesRecibo.reinicia();
        prepara(comImpressora(valor));
        const TComponentesRecibo& r = acbr.ComponentesRecibo;
        const std::string ctx = valor.isNull() ? "null" : valor.toString().toStdString();
        EXPECT_EQ(r.extratoAtivo, TComponentesRecibo::TExtrato::Fortes) << ctx;
        const TSATExtratoFortes& f = r.ACBrSATExtratoFortes1;
        EXPECT_EQ(f.LarguraBobina, 80) << ctx;
        EXPECT_EQ(f.MargemSuperior, 1) << ctx;
        EXPECT_EQ(f.MargemInferior, 2) << ctx;
        EXPECT_EQ(f.MargemEsquerda, 3) << ctx;
        EXPECT_EQ(f.MargemDireita, 4) << ctx;
        EXPECT_TRUE(f.MostrarPreview) << ctx;
        EXPECT_TRUE(f.ImprimeQRCode) << ctx;
        EXPECT_EQ(f.Impressora(), "extrato/") << ctx;
        EXPECT_EQ(f.Site, "Fone:1133334444 - www.loja.com.br") << ctx;
        // The ESC/POS printer keeps the settings of a new module.
        EXPECT_EQ(r.ACBrPosPrinter1.Porta, "") << ctx;
        EXPECT_EQ(r.ACBrSATExtratoESCPOS1.Site, "") << ctx;
    }
    EXPECT_TRUE(op.log.empty());
}

TEST_F(PrepararImpressaoTest, PrinterNameOnlyChangesWhenGivenAndFound)
{
    TSATExtratoFortes& f = acbr.ComponentesRecibo.ACBrSATExtratoFortes1;
    // An earlier printer choice, which the cases below must keep.
    f.setImpressora("anterior/");

    QVariantMap cfg = comImpressora(0);
    // A null name skips the printer choice and shows no message.
    cfg["SAT_IMP_NOME"] = QVariant();
    prepara(cfg);
    EXPECT_EQ(f.Impressora(), "anterior/") << "an empty name keeps the choice";
    EXPECT_TRUE(op.log.empty());

    // A printer that is not there: its own message, the choice kept, the rest applied.
    cfg["SAT_IMP_NOME"] = "/dev/pdv-sem-impressora";
    // Preview changes in the same call, to show the other settings are still applied after the
    // name fails.
    cfg["SAT_IMP_PREVIEW"] = "N";
    prepara(cfg);
    // Exactly one error, with the driver's missing-printer text.
    EXPECT_EQ(op.texts("error"), QStringList{"Impressora \"/dev/pdv-sem-impressora\" não encontrada."});
    EXPECT_EQ(f.Impressora(), "anterior/");
    EXPECT_FALSE(f.MostrarPreview);
    EXPECT_EQ(f.Site, "Fone:1133334444 - www.loja.com.br");
}

TEST_F(PrepararImpressaoTest, LogoOnlyWhenTheTerminalHasOne)
{
    // The logo is looked for in the "imagens" folder under the terminal folder.
    const QString logo = pasta.path() + "/imagens/Logo_Sat.jpg";
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 not really a picture \xFF\xD9", 28);
    // The same steps run for the ESC/POS receipt (1) and the Fortes receipt (0).
    for (const int impressora : {1, 0}) {
        acbr.ComponentesRecibo.reinicia();
        // Both receipts share TSATExtrato, which holds the logo's path and bytes.
        TSATExtrato& extrato = impressora == 1 ? static_cast<TSATExtrato&>(acbr.ComponentesRecibo.ACBrSATExtratoESCPOS1)
                                               : acbr.ComponentesRecibo.ACBrSATExtratoFortes1;
        // The folder is shared across iterations, so the previous pass's logo is removed first.
        QFile::remove(logo);
        prepara(comImpressora(impressora));
        EXPECT_EQ(extrato.LogoArquivo, "") << impressora;
        EXPECT_TRUE(extrato.Logo.isEmpty()) << impressora;

        ASSERT_TRUE(QDir().mkpath(pasta.path() + "/imagens"));
        test::gravaArquivo(logo, jpeg);
        // The empty map changes no column; it only reruns the preparation, so the new file is the
        // only change.
        prepara({});
        EXPECT_EQ(extrato.LogoArquivo, logo) << impressora;
        // The file's bytes are loaded into Logo, not just its path.
        EXPECT_TRUE(mesmosBytes(jpeg, extrato.Logo)) << impressora;

        // Removed later: the next set-up prints without it.
        QFile::remove(logo);
        // Each preparation checks for the file again, so a logo set earlier is cleared.
        prepara({});
        EXPECT_EQ(extrato.LogoArquivo, "") << impressora;
        EXPECT_TRUE(extrato.Logo.isEmpty()) << impressora;
    }
}

TEST_F(PrepararImpressaoTest, PhoneAndSiteComeFromTheCompanyTableWhenItsDataSetIsClosed)
{
    prepara(comImpressora(1));
    TSATExtrato& extrato = acbr.ComponentesRecibo.ACBrSATExtratoESCPOS1;
    c().execute("update empresa set telefone = '2122223333', site = 'outro.com.br' where id = 1");

    // With the company data set closed, PrepararImpressao reads the phone and site from the table,
    // so the update above is seen without reloading.
    dm.CdsEmpresa.close();
    PrepararImpressao(dm, acbr);
    EXPECT_EQ(extrato.Site, "Fone:2122223333 - outro.com.br");

    // With no company row, phone and site are empty but the format is kept: "Fone: - ".
    IDEmpresaAtual = 99; // a company that does not exist
    PrepararImpressao(dm, acbr);
    EXPECT_EQ(extrato.Site, "Fone: - ");
}
