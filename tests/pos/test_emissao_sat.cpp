// The SAT step of the closing against the emulated unit, on a real
// database: an accepted sale gets its key, tax-authority code and session
// and its answer in nfe_xml; a refused one and a failed call leave the sale
// without key.

#include "ScratchDatabase.h"
#include "Recusas.h"
#include "ScriptedOperator.h"
#include "common/Clock.h"
#include "common/FuncoesPAF.h"
#include "common/Recusa.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/ExtratoEscPos.h"
#include "fiscal/ExtratoSat.h"
#include "fiscal/ImprimeExtratoSat.h"
#include "pos/ReimpressaoExtratoSat.h"
#include "../printing/ImpressaoTeste.h"
#include "pos/CancelamentoSat.h"
#include "pos/EmissaoSat.h"
#include "pos/GerarSat.h"
#include "common/Globals.h"
#include "demo/DemoTerminal.h"
#include "pos/AjustaSat.h"
#include "pos/VendaTerminal.h"
#include "registration/DmProdutos.h"
#include "shell/DmConexao.h"
#include "sales/DmTramix.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pdv;

namespace {

// Runs the SAT step of closing a sale against the emulator library, with its state kept in a
// temporary folder and a fixed clock. Scenario names written to that folder make the unit accept,
// refuse, answer rubbish or stay silent. SetUp configures the component by hand and writes one
// sale of 2 × 10.50 paid with 50. EmiteSAT sends the sale, records key, tax-authority code and
// session through Grava_DadosSAT, and keeps the answer in nfe_xml through GravaArquivoXML. It then
// calls an optional print callback. Further tests cover session recovery, CancelaUltimaVendaSAT,
// receipts printed to a spool folder and reprints from the kept answers.
class EmissaoSatTest : public ::testing::Test {
protected:
    // The component is configured directly rather than through AjustaACBrSAT, so these tests need
    // no company or settings rows.
    void SetUp() override
    {
        ASSERT_TRUE(estado.isValid());
        ASSERT_TRUE(terminal.isValid());
        // Points the emulator at this test's state folder and fixes its clock; PDV_SATEMU_CENARIO
        // is cleared so no scenario carries over from the environment.
        setenv("PDV_SATEMU_DIR", QFile::encodeName(estado.path()).constData(), 1);
        setenv("PDV_SATEMU_AGORA", "20260105103000", 1);
        unsetenv("PDV_SATEMU_CENARIO");
        pastaAnterior = pastaTerminal();
        setPastaTerminal(terminal.path());
        db::setConexaoPadrao(&banco.conn());
        dm.PAFECF = std::make_unique<TFuncoesPAF>();
        dm.PAFECF->gCaixa = QStringLiteral("001");
        dm.PAFECF->gNomeOperador = QStringLiteral("MARIA");
        // The mask the closing uses to format amounts.
        dm.PAFECF->gMascaraDec = QStringLiteral("###,###,###,##0.00");
        TACBrSAT& sat = acbr.ACBrSAT1;
        sat.Modelo = TSATModelo::satDinamico_cdecl;
        sat.NomeDLL = QStringLiteral(PDV_SATEMU);
        acbr.sCodAtivacao = QStringLiteral("12345678");
        acbr.sSwHAssinatura = QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");
        // The getters go through acbr's handlers, which return the code and signature stored just
        // above.
        sat.OnGetcodigoDeAtivacao = [this] { return acbr.ACBrSAT1GetcodigoDeAtivacao(); };
        sat.OnGetsignAC = [this] { return acbr.ACBrSAT1GetsignAC(); };
        sat.Config.ide_numeroCaixa = 1;
        sat.Config.ide_CNPJ = QStringLiteral("16716114000172");
        sat.Config.emit_CNPJ = QStringLiteral("08723218000186");
        sat.Config.emit_IE = QStringLiteral("149626224113");
        sat.Config.emit_IM = QStringLiteral("123123");
        sat.Config.emit_cRegTrib = 1;
        sat.Config.emit_cRegTribISSQN = 3;
        sat.Config.emit_indRatISSQN = QStringLiteral("N");
        sat.Config.infCFe_versaoDadosEnt = QStringLiteral("0.07");
        // Called only after every setting above is in place.
        sat.Inicializar();

        c().execute("insert into produtos (id, descricao, ativo, codigo_ncm, edita_desc_ped, bens_consumo, prod_componente, "
                    "unidade) values (10, 'CAFE', 'S', '09012100', 'N', 'N', 'N', 'UN')");
        // One open sale on cash register "001" with a consumer document and a burden of 2.5, the
        // row every test issues.
        c().execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, cnpjcpf, valor_carga_trib, caixa, "
                    "cancelado, confirmada) values (1, 1, 1, 1, 1, '11111111111', 2.5, '001', 'N', 'N')");
        // Two units at 10.50 make the sale's total 21.00.
        c().execute("insert into pedido_itens (id, idpedido, idproduto, descricao, quantidade, valor, desconto, acrescimo, "
                    "cancelado, num_item, ean13, cst, cfop, aliq_icms, unidade, valor_pis, valor_cofins) "
                    "values (1, 1, 10, 'CAFE 500G', 2, 10.5, 0, 0, 'N', 1, '7891234567895', '060', '5405', 0, 'UN', 0, 0)");
        // 50 paid with 29 change, matching 50 − 21.00.
        c().execute("insert into pedido_formapag (id, idpedido, id_formapag_cupom, vincular, valor, troco, tipo_documento) "
                    "values (1, 1, 1, 'N', 50, 29, 0)");
    }
    void TearDown() override
    {
        db::setConexaoPadrao(nullptr);
        setPastaTerminal(pastaAnterior);
        unsetenv("PDV_SATEMU_DIR");
        unsetenv("PDV_SATEMU_AGORA");
    }

    db::Connection& c() { return banco.conn(); }
    // Overwrites the scenario file in the emulator's state folder, so the unit's next behaviour
    // follows that name.
    void cenario(const char* nome)
    {
        QFile f(estado.path() + QStringLiteral("/cenario"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(nome);
    }
    // Read fresh on each call, so it reflects what the last command wrote.
    db::Row venda() { return c().query("select chave_nfe, codigosefaz, numerosessao from pedido where id = 1").front(); }
    int linhasXml() { return c().scalar("select count(*) from nfe_xml").toInt(); }

    QTemporaryDir estado{test::testTempRoot() + QStringLiteral("/satemu-XXXXXX")};
    QTemporaryDir terminal{test::testTempRoot() + QStringLiteral("/terminal-XXXXXX")};
    QString pastaAnterior;
    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    TDmTramix dm;
    TDmAcBr acbr;
};

TEST_F(EmissaoSatTest, AcceptedSaleRecordsKeySessionAndAnswerThenPrints)
{
    int impressoes = 0;
    bool resumido = true;
    QString chaveImpressa;
    // Counts calls to the print callback and keeps the arguments it was given.
    const bool ok = EmiteSAT(dm, acbr, 1, [&](const TRespostaSat& r, bool res) {
        ++impressoes;
        resumido = res;
        chaveImpressa = r.chaveConsulta;
    });
    ASSERT_TRUE(ok) << op.allTexts().join('|').toStdString();
    const TRespostaSat& r = acbr.ACBrSAT1.Resposta();
    EXPECT_EQ(r.codigoDeRetorno, 6000);
    const db::Row v = venda();
    EXPECT_TRUE(v.text("CHAVE_NFE").startsWith("CFe"));
    // "CFe" plus 44 digits gives 47 characters.
    EXPECT_EQ(v.text("CHAVE_NFE").size(), 47);
    EXPECT_EQ(v.text("CHAVE_NFE"), r.chaveConsulta);
    // The key is the Id of the document the unit signed.
    EXPECT_TRUE(r.xmlCFe().contains(QByteArray("Id=\"") + r.chaveConsulta.toLatin1() + '"'));
    EXPECT_EQ(v.integer("NUMEROSESSAO"), r.numeroSessao);
    EXPECT_NE(r.numeroSessao, 0);
    EXPECT_EQ(v.integer("CODIGOSEFAZ"), r.codigoSEFAZ);
    const auto linha = c().query("select chave, usuario, arquivo from nfe_xml");
    ASSERT_EQ(linha.size(), 1u);
    EXPECT_EQ(linha.front().text("CHAVE"), r.chaveConsulta);
    EXPECT_EQ(linha.front().text("USUARIO"), QStringLiteral("MARIA"));
    // The whole raw answer is kept, not only the document.
    EXPECT_EQ(linha.front().text("ARQUIVO"), r.RetornoStr);
    EXPECT_EQ(impressoes, 1);
    // Full receipt, since sSAT_EXT_RESUMIDO is not "S" here.
    EXPECT_FALSE(resumido);
    EXPECT_EQ(chaveImpressa, r.chaveConsulta);
    // An accepted sale shows the operator nothing.
    EXPECT_TRUE(op.allTexts().isEmpty()) << op.allTexts().join('|').toStdString();
}

// Sales as shops make them, each accepted by the emulated unit, whose checks
// follow the layout: the document's total is the sale's and the change the
// one given.
TEST_F(EmissaoSatTest, SalesAsShopsMakeThemAreAccepted)
{
    struct Caso {
        const char* nome;
        double desconto, acrescimo, troco;
        const char* descricao;
        bool utf8;
        const char* cst;
        const char* csosn;
        const char* vCFe;
        const char* xProd;
    };
    // Change is chosen so payment minus change equals the total: 50 − 30 = 20.00 after a 1.00
    // discount, 50 − 27 = 23.00 after a 2.00 surcharge, and 50 − 29 = 21.00 otherwise. That is why
    // vTroco is expected zero in every case.
    const Caso casos[] = {
        {"discount", 1.00, 0, 30, "CAFE 500G", true, "060", "", "20.00", "CAFE 500G"},
        {"surcharge", 0, 2.00, 27, "CAFE 500G", true, "060", "", "23.00", "CAFE 500G"},
        {"accented, UTF-8 library", 0, 0, 29, "AÇÚCAR REFINADO", true, "060", "", "21.00", "AÇÚCAR REFINADO"},
        {"accented, code page library", 0, 0, 29, "PÃO FRANCÊS", false, "060", "", "21.00", "PAO FRANCES"},
        {"Simples, CSOSN column", 0, 0, 29, "CAFE 500G", true, "", "102", "21.00", "CAFE 500G"},
        {"Simples, CSOSN in the CST column", 0, 0, 29, "CAFE 500G", true, "102", "", "21.00", "CAFE 500G"},
        {"Simples, not taxed", 0, 0, 29, "CAFE 500G", true, "041", "", "21.00", "CAFE 500G"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // Clearing key and session first lets each case issue anew instead of recovering the
        // previous case's session.
        c().execute("update pedido set chave_nfe = null, numerosessao = null, desconto = :d, acrescimo = :a",
                    {{"d", k.desconto}, {"a", k.acrescimo}});
        c().execute("update pedido_itens set descricao = :x, cst = :cst, csosn = :csosn",
                    {{"x", QString::fromUtf8(k.descricao)}, {"cst", k.cst}, {"csosn", k.csosn}});
        c().execute("update pedido_formapag set troco = :t", {{"t", k.troco}});
        acbr.ACBrSAT1.Config.EhUTF8 = k.utf8;
        // With EhUTF8 false the code page applies, and accents are removed: "PÃO FRANCÊS" reaches
        // the document as "PAO FRANCES".
        acbr.ACBrSAT1.Config.PaginaDeCodigo = 1252;
        ASSERT_TRUE(EmiteSAT(dm, acbr, 1)) << op.allTexts().join('|').toStdString();
        const TDadosCFe cfe = LeCFe(acbr.ACBrSAT1.Resposta().xmlCFe());
        EXPECT_EQ(cfe.vCFeTexto, QLatin1String(k.vCFe));
        EXPECT_TRUE(cfe.vTroco.isZero()) << cfe.vTroco.toString(2).toStdString();
        ASSERT_EQ(cfe.itens.size(), 1);
        EXPECT_EQ(cfe.itens.first().xProd, QString::fromUtf8(k.xProd));
    }
}

// The kept answer is read by its fields: without the alert field it still
// gives its document, and an answer kept under another key is refused.
TEST_F(EmissaoSatTest, KeptAnswerIsReadByItsFields)
{
    ASSERT_TRUE(EmiteSAT(dm, acbr, 1));
    const TRespostaSat r = acbr.ACBrSAT1.Resposta();
    QStringList campos = r.RetornoStr.split('|');
    // The answer has twelve fields separated by '|'; index 2 is the one dropped.
    ASSERT_EQ(campos.size(), 12);
    campos.removeAt(2);
    GravaArquivoXML(dm, r.chaveConsulta, campos.join('|'));
    // Stored under the same key, the shortened answer still yields the signed document.
    EXPECT_EQ(XmlVendaGuardada(r.chaveConsulta), r.xmlCFe());
    const QString outra = QStringLiteral("CFe35150908723218000186599000040190000378585470");
    // The real answer kept under another key must not be handed out as that key's document.
    GravaArquivoXML(dm, outra, r.RetornoStr);
    EXPECT_TRUE(test::recusaDe<TErroImpressora>([&] { XmlVendaGuardada(outra); }).has_value());
}

TEST_F(EmissaoSatTest, SummaryReceiptAndAPrintingFailureKeepsTheSaleAccepted)
{
    // "S" asks for the summary receipt; the callback then throws as a printer would.
    dm.sSAT_EXT_RESUMIDO = QStringLiteral("S");
    bool resumido = false;
    EXPECT_TRUE(EmiteSAT(dm, acbr, 1, [&](const TRespostaSat&, bool res) {
        resumido = res;
        throw Recusa(QStringLiteral("Impressora sem papel"));
    }));
    EXPECT_TRUE(resumido);
    EXPECT_FALSE(venda().text("CHAVE_NFE").isEmpty());
    EXPECT_EQ(linhasXml(), 1);
    // The printer's message reaches the operator instead.
    EXPECT_TRUE(op.allTexts().join('|').contains("Impressora sem papel"));
}

TEST_F(EmissaoSatTest, RefusalRaisesTheUnitsMessagesAndLeavesNoKey)
{
    cenario("recusa");
    bool impresso = false;
    try {
        EmiteSAT(dm, acbr, 1, [&](const TRespostaSat&, bool) { impresso = true; });
        FAIL() << "expected the unit's refusal";
    } catch (const Recusa& e) {
        const TRespostaSat& r = acbr.ACBrSAT1.Resposta();
        // The refusing scenario answers 6010; the accepted one gives 6000.
        EXPECT_EQ(r.codigoDeRetorno, 6010);
        EXPECT_EQ(e.texto(), QStringLiteral("Messagem do retorno: ") + r.mensagemRetorno + QStringLiteral("\r\nMensagem da seFaz: ") +
                                 r.mensagemSEFAZ);
    }
    EXPECT_FALSE(impresso);
    // No key or session is left, so a later try sends the sale again.
    EXPECT_TRUE(venda().isNull("CHAVE_NFE"));
    EXPECT_TRUE(venda().isNull("NUMEROSESSAO"));
    EXPECT_EQ(linhasXml(), 0);
}

// Whatever became of the call, the operator is told why the sale was not
// issued: the closing shows this ahead of its own instruction.
TEST_F(EmissaoSatTest, ComponentFailureSaysWhy)
{
    struct Caso {
        const char* cenario;
        QString motivo;
    };
    const Caso casos[] = {
        {"lixo", QStringLiteral("Resposta do SAT ilegível (EnviarDadosVenda)")},
        {"vazio", QStringLiteral("o SAT não devolveu resposta")},
        {"sem-resposta", QStringLiteral("O SAT não respondeu em 1 segundo(s) (EnviarDadosVenda)")},
    };
    // 100 ms keeps the silent case quick; the expected message gives whole seconds, reporting it
    // as 1.
    acbr.ACBrSAT1.EsperaRespostaMs = 100;
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.cenario);
        // The emulator holds a call until this file exists; removing it first makes each case
        // start held.
        QFile::remove(estado.path() + QStringLiteral("/liberar"));
        cenario(k.cenario);
        const auto r = test::recusaDe<Recusa>([&] { EmiteSAT(dm, acbr, 1); });
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(r->texto().contains(k.motivo)) << r->texto().toStdString();
        // Released, so that the next case finds the unit free.
        QFile liberar(estado.path() + QStringLiteral("/liberar"));
        ASSERT_TRUE(liberar.open(QIODevice::WriteOnly));
        liberar.close();
        // Waits up to 10 seconds for the released call to end before the next case uses the unit.
        ASSERT_TRUE(acbr.ACBrSAT1.aguardaChamadaPendente(10000));
        EXPECT_TRUE(venda().isNull("CHAVE_NFE"));
        EXPECT_EQ(linhasXml(), 0);
        // The kept session is asked for first on the next try; answered as
        // a session the unit never saw, it is cleared.
        GravaSessaoSat(1, 0);
    }
}

// The program stopped after the unit accepted the sale and before the key
// was recorded: the next attempt takes the unit's answer for the session
// kept with the sale instead of issuing a second document.
TEST_F(EmissaoSatTest, AnAcceptedSaleWhoseKeyWasLostIsRecoveredNotIssuedAgain)
{
    QByteArray xml;
    // Builds the sale document and sends it directly with the same hook the closing uses, so the
    // session is kept with the sale but no key is recorded.
    ASSERT_TRUE(GerarSAT(dm, acbr, 1, xml));
    acbr.ACBrSAT1.AntesDaChamada = [](FuncaoSat, int sessao) { GravaSessaoSat(1, sessao); };
    const TRespostaSat primeira = acbr.ACBrSAT1.EnviarDadosVenda(QString::fromUtf8(xml));
    acbr.ACBrSAT1.AntesDaChamada = nullptr;
    ASSERT_EQ(primeira.codigoDeRetorno, 6000);
    ASSERT_EQ(venda().integer("NUMEROSESSAO"), primeira.numeroSessao);
    ASSERT_TRUE(venda().isNull("CHAVE_NFE"));

    int impressoes = 0;
    // This run finds the kept session and asks the unit for that session's answer, taking the
    // first document.
    ASSERT_TRUE(EmiteSAT(dm, acbr, 1, [&](const TRespostaSat&, bool) { ++impressoes; }))
        << op.allTexts().join('|').toStdString();
    EXPECT_EQ(venda().text("CHAVE_NFE"), primeira.chaveConsulta);
    EXPECT_EQ(venda().integer("NUMEROSESSAO"), primeira.numeroSessao);
    EXPECT_EQ(c().scalar("select arquivo from nfe_xml where chave = :c", {{"c", primeira.chaveConsulta}}).toString(),
              primeira.RetornoStr);
    EXPECT_EQ(linhasXml(), 1);
    // The recovered answer is still printed once.
    EXPECT_EQ(impressoes, 1);
    // The unit was asked, not sent the sale again.
    EXPECT_EQ(acbr.ACBrSAT1.Resposta().chaveConsulta, primeira.chaveConsulta);
}

// What a session kept with a keyless sale leads to, by the unit's answer.
TEST_F(EmissaoSatTest, AKeptSessionIsAskedForBeforeSendingAgain)
{
    struct Caso {
        const char* nome;
        const char* cenarioConsulta; // the unit while being asked
        bool emitida;                // the sale ends with a key
        bool sessaoMantida;          // the kept session is still there after a refusal
    };
    const Caso casos[] = {
        // A session the unit never saw: the sale never reached it.
        {"unknown session", "normal", true, false},
        // A busy or unreadable unit cannot say: nothing is sent.
        {"busy unit", "ocupado", false, true},
        {"unreadable answer", "lixo", false, true},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // Every case starts from a kept session with no key and no kept answer.
        c().execute("update pedido set numerosessao = 424242, chave_nfe = null where id = 1");
        c().execute("delete from nfe_xml");
        cenario(k.cenarioConsulta);
        if (k.emitida) {
            ASSERT_TRUE(EmiteSAT(dm, acbr, 1)) << op.allTexts().join('|').toStdString();
            EXPECT_TRUE(venda().text("CHAVE_NFE").startsWith("CFe"));
            // The unknown session is dropped and the sale sent under a new one.
            EXPECT_NE(venda().integer("NUMEROSESSAO"), 424242);
            EXPECT_EQ(linhasXml(), 1);
        } else {
            const auto r = test::recusaDe<Recusa>([&] { EmiteSAT(dm, acbr, 1); });
            ASSERT_TRUE(r.has_value());
            EXPECT_TRUE(r->texto().startsWith(QStringLiteral("Não foi possível saber do SAT o resultado da venda enviada antes")))
                << r->texto().toStdString();
            EXPECT_TRUE(venda().isNull("CHAVE_NFE"));
            EXPECT_EQ(linhasXml(), 0);
        }
        // The kept session stays only when the unit could not say what became of it.
        EXPECT_EQ(!venda().isNull("NUMEROSESSAO") && venda().integer("NUMEROSESSAO") == 424242, k.sessaoMantida);
    }
}

// A refusal of the unit is known: the session is dropped and the next try
// sends the sale again.
TEST_F(EmissaoSatTest, ARefusedSaleIsSentAgainOnTheNextTry)
{
    cenario("recusa");
    EXPECT_TRUE(test::recusaDe<Recusa>([&] { EmiteSAT(dm, acbr, 1); }).has_value());
    // After a known refusal the session is cleared, so the next try sends.
    EXPECT_TRUE(venda().isNull("NUMEROSESSAO"));
    cenario("normal");
    ASSERT_TRUE(EmiteSAT(dm, acbr, 1)) << op.allTexts().join('|').toStdString();
    EXPECT_TRUE(venda().text("CHAVE_NFE").startsWith("CFe"));
}

TEST_F(EmissaoSatTest, MissingSaleIsShownAndNothingIsSent)
{
    // Sale 42 does not exist: false, a message, and nothing stored.
    EXPECT_FALSE(EmiteSAT(dm, acbr, 42));
    EXPECT_FALSE(op.allTexts().isEmpty());
    EXPECT_EQ(linhasXml(), 0);
}

TEST_F(EmissaoSatTest, AnswerOfAKeyIsInsertedThenReplaced)
{
    GravaArquivoXML(dm, QStringLiteral("CFe1"), QStringLiteral("primeira"));
    dm.PAFECF->gNomeOperador = QStringLiteral("JOSE");
    // Same key again replaces the row, user included; a new key adds a second row.
    GravaArquivoXML(dm, QStringLiteral("CFe1"), QStringLiteral("segunda"));
    GravaArquivoXML(dm, QStringLiteral("CFe2"), QStringLiteral("outra"));
    const auto linhas = c().query("select chave, usuario, arquivo from nfe_xml order by chave");
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].text("USUARIO"), QStringLiteral("JOSE"));
    EXPECT_EQ(linhas[0].text("ARQUIVO"), QStringLiteral("segunda"));
    EXPECT_EQ(linhas[1].text("ARQUIVO"), QStringLiteral("outra"));
}

TEST_F(EmissaoSatTest, DatabaseErrorRecordingTheKeyIsShownAndFalse)
{
    // A key longer than CHAVE_NFE's 100 characters makes the update fail.
    EXPECT_FALSE(Grava_DadosSAT(1, QString(150, QLatin1Char('9')), 0, 1));
    EXPECT_FALSE(op.allTexts().isEmpty());
    EXPECT_TRUE(venda().isNull("CHAVE_NFE"));
    // Arguments are sale, key, tax-authority code and session, as the checks below show.
    EXPECT_TRUE(Grava_DadosSAT(1, QStringLiteral("CFe123"), 7, 654321));
    EXPECT_EQ(venda().text("CHAVE_NFE"), QStringLiteral("CFe123"));
    EXPECT_EQ(venda().integer("CODIGOSEFAZ"), 7);
    EXPECT_EQ(venda().integer("NUMEROSESSAO"), 654321);
}

TEST_F(EmissaoSatTest, LastSaleCancelledOnTheUnitThenMarked)
{
    ASSERT_TRUE(EmiteSAT(dm, acbr, 1));
    // Declined: nothing happens.
    op.confirmations.push_back(false);
    // A declined confirmation returns false and leaves the sale untouched.
    EXPECT_FALSE(CancelaUltimaVendaSAT(dm, acbr, 5));
    EXPECT_EQ(c().scalar("select cancelado from pedido where id = 1").toString(), QStringLiteral("N"));

    op.confirmations.push_back(true);
    EXPECT_TRUE(CancelaUltimaVendaSAT(dm, acbr, 5));
    // 7000 is the unit's accepted-cancellation code.
    EXPECT_EQ(acbr.ACBrSAT1.Resposta().codigoDeRetorno, 7000);
    const db::Row v = c().query("select cancelado, idusuariocanc, status_abastec from pedido where id = 1").front();
    EXPECT_EQ(v.text("CANCELADO"), QStringLiteral("S"));
    EXPECT_EQ(v.integer("IDUSUARIOCANC"), 5);
    EXPECT_EQ(v.integer("STATUS_ABASTEC"), 0);
    // Every wait the operator saw was closed.
    EXPECT_EQ(op.openWaits(), 0);

    // Again: already cancelled, the unit is not called.
    op.confirmations.push_back(true);
    auto r = test::recusaDe<Recusa>([&] { CancelaUltimaVendaSAT(dm, acbr, 6); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgUltimaVendaJaCancelada));
    // The second attempt is refused before anything is written: user 6 never replaces 5.
    EXPECT_EQ(c().scalar("select idusuariocanc from pedido where id = 1").toInt(), 5);
}

TEST_F(EmissaoSatTest, CancellationTheUnitRefusesLeavesTheSaleValid)
{
    ASSERT_TRUE(EmiteSAT(dm, acbr, 1));
    // Past the unit's 30 minutes.
    setenv("PDV_SATEMU_AGORA", "20260105110500", 1);
    op.confirmations.push_back(true);
    auto r = test::recusaDe<Recusa>([&] { CancelaUltimaVendaSAT(dm, acbr, 5); });
    ASSERT_TRUE(r.has_value());
    const TRespostaSat& resp = acbr.ACBrSAT1.Resposta();
    EXPECT_NE(resp.codigoDeRetorno, 7000);
    // The refusal text is built from the unit's two messages.
    EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgRetornoCancSat).arg(resp.mensagemRetorno, resp.mensagemSEFAZ));
    EXPECT_EQ(c().scalar("select cancelado from pedido where id = 1").toString(), QStringLiteral("N"));
}

TEST_F(EmissaoSatTest, SaleAndCancellationReceiptsPrintAndTheCancellationIsKept)
{
    // Receipts go to files under the terminal folder: the relative port "impressos/" resolves to
    // the spool path below.
    test::semServidorCups();
    TComponentesRecibo& recibo = acbr.ComponentesRecibo;
    recibo.extratoAtivo = TComponentesRecibo::TExtrato::EscPos;
    recibo.ACBrPosPrinter1.Modelo = TModeloPosPrinter::ppEscPosEpson;
    recibo.ACBrPosPrinter1.Porta = QStringLiteral("impressos/");
    recibo.ACBrSATExtratoESCPOS1.ImprimeQRCode = true;
    const QString spool = terminal.path() + QStringLiteral("/impressos");

    ASSERT_TRUE(EmiteSAT(dm, acbr, 1, [&](const TRespostaSat& r, bool resumido) { ImprimeExtratoVendaSat(recibo, r, resumido); }));
    const TRespostaSat venda = acbr.ACBrSAT1.Resposta();
    const TDadosCFe cfeVenda = LeCFe(venda.xmlCFe());
    // The QR code of the receipt carries what the unit answered.
    EXPECT_EQ(DadosQRCodeCFe(cfeVenda), venda.dadosQRCode());
    ASSERT_EQ(test::trabalhosNaPasta(spool).size(), 1);
    const QByteArray reciboVenda = test::leArquivo(spool + '/' + test::trabalhosNaPasta(spool).front());
    // The receipt shows the key in groups and the QR code built from the unit's answer.
    EXPECT_TRUE(reciboVenda.contains(ChaveEmGrupos(venda.chave44()).toLatin1()));
    EXPECT_TRUE(reciboVenda.contains(recibo.ACBrPosPrinter1.ComandoQRCode(venda.dadosQRCode())));

    op.confirmations.push_back(true);
    ASSERT_TRUE(CancelaUltimaVendaSAT(dm, acbr, 5));
    const TRespostaSat canc = acbr.ACBrSAT1.Resposta();
    ASSERT_EQ(canc.codigoDeRetorno, 7000);
    EXPECT_TRUE(op.texts("error").isEmpty() && op.texts("warn").isEmpty()) << op.allTexts().join('|').toStdString();
    // The unit's answer of the cancellation is kept beside the sale's.
    const auto linhas = c().query("select chave, usuario, arquivo from nfe_xml order by chave");
    // Two rows, the sale's answer and the cancellation's.
    ASSERT_EQ(linhas.size(), 2u);
    const auto guardada = c().query("select usuario, arquivo from nfe_xml where chave = :c", {{"c", canc.chaveConsulta}});
    ASSERT_EQ(guardada.size(), 1u);
    EXPECT_EQ(guardada.front().text("USUARIO"), QStringLiteral("MARIA"));
    EXPECT_EQ(guardada.front().text("ARQUIVO"), canc.RetornoStr);
    EXPECT_EQ(XmlVendaGuardada(venda.chaveConsulta), venda.xmlCFe());

    const QStringList jobs = test::trabalhosNaPasta(spool);
    ASSERT_EQ(jobs.size(), 2);
    // The newest job is the cancellation receipt, which carries both documents' keys, bar codes
    // and QR codes.
    const QByteArray reciboCanc = test::leArquivo(spool + '/' + jobs.back());
    const TPosPrinter& p = recibo.ACBrPosPrinter1;
    EXPECT_TRUE(reciboCanc.contains("CANCELAMENTO"));
    for (const TRespostaSat* r : {&venda, &canc}) {
        EXPECT_TRUE(reciboCanc.contains(ChaveEmGrupos(r->chave44()).toLatin1())) << r->chave44().toStdString();
        EXPECT_TRUE(reciboCanc.contains(ComandoCode128(p, r->chave44()))) << r->chave44().toStdString();
        EXPECT_TRUE(reciboCanc.contains(p.ComandoQRCode(r->dadosQRCode()))) << r->dadosQRCode().toStdString();
    }

    // Reprints from the kept answers: the cancellation's key gives the same
    // cancellation receipt; the sale's, with or without "CFe", its receipt.
    ReimprimeExtratoSat(recibo, canc.chave44(), false);
    ReimprimeExtratoSat(recibo, venda.chaveConsulta, false);
    ReimprimeExtratoSat(recibo, venda.chave44(), true);
    const QStringList todos = test::trabalhosNaPasta(spool);
    // Jobs 0 and 1 are the originals; 2, 3 and 4 are the reprints in call order.
    ASSERT_EQ(todos.size(), 5);
    EXPECT_TRUE(test::mesmosBytes(reciboCanc, test::leArquivo(spool + '/' + todos[2])));
    EXPECT_TRUE(test::mesmosBytes(reciboVenda, test::leArquivo(spool + '/' + todos[3])));
    const QByteArray resumido = test::leArquivo(spool + '/' + todos[4]);
    EXPECT_TRUE(reciboVenda.contains("CAFE 500G"));
    // The summary omits items but keeps the key.
    EXPECT_FALSE(resumido.contains("CAFE 500G"));
    EXPECT_TRUE(resumido.contains(ChaveEmGrupos(venda.chave44()).toLatin1()));
    const auto semResposta = test::recusaDe<TErroImpressora>([&] { ReimprimeExtratoSat(recibo, QString(44, '1'), false); });
    ASSERT_TRUE(semResposta.has_value());
    // A key with no kept answer is refused, named with its "CFe" prefix, and prints nothing.
    EXPECT_EQ(semResposta->texto(), QString::fromUtf8(kMsgSemXmlGuardado).arg("CFe" + QString(44, '1')));
    EXPECT_EQ(test::trabalhosNaPasta(spool).size(), 5);
}

TEST_F(EmissaoSatTest, CancellationReceiptThatCannotPrintLeavesTheSaleCancelled)
{
    test::semServidorCups();
    const struct {
        const char* caso;
        const char* porta;
        bool apagaRespostaVenda;
        const char* trecho;
    } casos[] = {
        {"printer missing", "/dev/pdv-nao-existe", false, "pdv-nao-existe"},
        {"sale's answer not kept", "impressos/", true, "não está guardada"},
    };
    for (const auto& caso : casos) {
        // Each case starts from an uncancelled sale with no kept answers.
        c().execute("delete from nfe_xml");
        c().execute("update pedido set cancelado = 'N', chave_nfe = null where id = 1");
        TComponentesRecibo& recibo = acbr.ComponentesRecibo;
        recibo.extratoAtivo = TComponentesRecibo::TExtrato::EscPos;
        recibo.ACBrPosPrinter1.Modelo = TModeloPosPrinter::ppEscPosEpson;
        recibo.ACBrPosPrinter1.Porta = QString::fromUtf8(caso.porta);
        // The port is set before the sale, but the sale here has no print callback, so only the
        // cancellation receipt tries the port.
        ASSERT_TRUE(EmiteSAT(dm, acbr, 1)) << caso.caso;
        if (caso.apagaRespostaVenda) {
            c().execute("delete from nfe_xml");
        }
        op.clear();
        op.confirmations.push_back(true);
        // The cancellation stands even when its receipt fails: the sale is marked, the unit's
        // answer is kept and the failure is shown.
        EXPECT_TRUE(CancelaUltimaVendaSAT(dm, acbr, 5)) << caso.caso;
        EXPECT_EQ(c().scalar("select cancelado from pedido where id = 1").toString(), QStringLiteral("S")) << caso.caso;
        const QString chaveCanc = acbr.ACBrSAT1.Resposta().chaveConsulta;
        EXPECT_EQ(c().scalar("select count(*) from nfe_xml where chave = :c", {{"c", chaveCanc}}).toInt(), 1) << caso.caso;
        EXPECT_TRUE(op.allTexts().join('|').contains(QString::fromUtf8(caso.trecho)))
            << caso.caso << ": " << op.allTexts().join('|').toStdString();
        EXPECT_TRUE(test::trabalhosNaPasta(terminal.path() + "/impressos").isEmpty()) << caso.caso;
    }
}

TEST_F(EmissaoSatTest, CancellationDocumentKeepsTheSalesConsumer)
{
    const QString chave = QStringLiteral("CFe35150708723218000186599000040190000215133408");
    // The consumer's CPF loses its punctuation, and cash register 1 is written as "001".
    const QByteArray comCpf = MontaXmlCancelamento(chave, QStringLiteral("111.222.333-96"), "16716114000172", "X", 1);
    EXPECT_TRUE(comCpf.contains("<infCFe chCanc=\"" + chave.toLatin1() + "\">"));
    EXPECT_TRUE(comCpf.contains("<dest><CPF>11122233396</CPF></dest>"));
    EXPECT_TRUE(comCpf.contains("<numeroCaixa>001</numeroCaixa>"));
    // A document of all ones, as in the fixture's sale, or an empty one, gives an empty dest.
    for (const QString& semDoc : {QStringLiteral("11111111111"), QString()}) {
        EXPECT_TRUE(MontaXmlCancelamento(chave, semDoc, "16716114000172", "X", 1).contains("<dest/>"));
    }
}

// A sale registered on the demonstration terminal, set up the way the sale
// screen sets the SAT up, issued on the emulated unit with the settings the
// demo terminal is created with.
TEST(EmissaoSatDemo, DemoSaleAcceptedByTheUnit)
{
    // Uses its own folders and connection instead of the fixture, and restores the terminal
    // folder, company and environment at the end.
    QTemporaryDir tmp{test::testTempRoot() + "/sat-demo-XXXXXX"};
    QTemporaryDir estado{test::testTempRoot() + "/satemu-XXXXXX"};
    ASSERT_TRUE(tmp.isValid());
    setenv("PDV_SATEMU_DIR", QFile::encodeName(estado.path()).constData(), 1);
    setenv("PDV_SATEMU_AGORA", "20260105103000", 1);
    unsetenv("PDV_SATEMU_CENARIO");
    const QString pasta = tmp.path() + "/terminal";
    demo::criaTerminalDemo(pasta);
    const QString anterior = pastaTerminal();
    const int empresaAntes = IDEmpresaAtual;
    setPastaTerminal(pasta);
    test::ScriptedOperator op;
    db::Connection conn;
    conn.open(ConfigIni::read(pasta + "/config.ini").connectParams());
    db::setConexaoPadrao(&conn);
    {
        // Scoped so the data modules are destroyed before the default connection is cleared and
        // before conn itself.
        TDmTramix dm;
        TDmAcBr acbr;
        TDmProdutos produtos;
        dm.DataModuleCreate(conn);
        IDEmpresaAtual = 1;
        // The demo terminal's own SAT settings: its library is the emulator
        // of this build, linked into its SAT folder.
        EXPECT_EQ(QFileInfo(pasta + "/SAT/libsatsim.so").canonicalFilePath(),
                  QFileInfo(QStringLiteral(PDV_SATEMU)).canonicalFilePath());
        // Installed before Dados_Empresa so the identity handed over while the company loads
        // reaches acbr.
        dm.entregaIdentidadeSat = [&](const TIdentidadeSat& id) {
            acbr.sCodAtivacao = id.codigoAtivacao;
            acbr.sSwHAssinatura = id.assinaturaSwH;
        };
        ASSERT_TRUE(dm.Dados_Empresa(IDEmpresaAtual));
        dm.CarregaDadosEmpresa();
        produtos.DataModuleCreate(dm);
        pos::DefineOperador(dm, {});
        const QString ean = conn.scalar("select min(ean13) from produtos where fracionado = 'N' and preco_venda = 24.90").toString();
        ASSERT_FALSE(ean.isEmpty());
        // Items are 2, 1 and 1 units with the second cancelled, leaving 3 × 24.90 = 74.70.
        const auto r1 = pos::RegistraItem(dm, produtos, ean, *pos::LeQuantidade("2"));
        pos::RegistraItem(dm, produtos, ean, *pos::LeQuantidade("1"));
        pos::CancelaItem(dm, produtos, 2);
        pos::RegistraItem(dm, produtos, ean, *pos::LeQuantidade("1"));
        const int id = r1.idPedido;
        // 100 paid with 25.30 change, giving 74.70 as the payment.
        conn.execute("insert into pedido_formapag (id, idpedido, id_formapag_cupom, vincular, valor, troco, tipo_documento) "
                     "values (gen_id(pedido_formapag_id, 1), :id, 1, 'N', 100, 25.30, 0)",
                     {{"id", id}});
        // Sets the component up from the demo terminal's own rows, as the sale screen does, then
        // starts it.
        AjustaACBrSAT(dm, acbr);
        acbr.ACBrSAT1.Inicializar();
        ASSERT_TRUE(EmiteSAT(dm, acbr, id)) << op.allTexts().join('|').toStdString();
        const TRespostaSat& r = acbr.ACBrSAT1.Resposta();
        EXPECT_EQ(r.codigoDeRetorno, 6000);
        EXPECT_EQ(r.valorTotalCFe, Money::fromDouble(74.70));
        const QByteArray cfe = r.xmlCFe();
        EXPECT_TRUE(cfe.contains("<det nItem=\"2\">"));
        // The cancelled item is left out and the rest are numbered without a gap, so there is an
        // item 2 but no item 3.
        EXPECT_FALSE(cfe.contains("<det nItem=\"3\">"));
        EXPECT_TRUE(cfe.contains("<vMP>74.70</vMP>")) << cfe.constData();
        EXPECT_EQ(conn.scalar("select chave_nfe from pedido where id = :id", {{"id", id}}).toString(), r.chaveConsulta);
        EXPECT_EQ(conn.scalar("select count(*) from nfe_xml where chave = :c", {{"c", r.chaveConsulta}}).toInt(), 1);
    }
    // Restores the shared state in reverse order of setting it.
    db::setConexaoPadrao(nullptr);
    setPastaTerminal(anterior);
    IDEmpresaAtual = empresaAntes;
    unsetenv("PDV_SATEMU_DIR");
    unsetenv("PDV_SATEMU_AGORA");
}

} // namespace
