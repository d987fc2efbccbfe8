// The TEF steps of the sale closing and of the start-up, on a real database
// and against the manager simulator: the payment step writing the payment
// row, the receipt and confirmation step, and the settling of transactions a
// crash left pending, for each manager kind, with the sale issued or not.

#include "SaidaLegivel.h"
#include "TefTeste.h"
#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "SimuladorTEF.h"
#include "common/Clock.h"
#include "common/FuncoesPAF.h"
#include "common/Impressora.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "payments/EtapasTef.h"
#include "payments/Tef.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace pdv;
using tefsim::Cenario;
using test::Captura;
using test::EsperaTeste;
using test::ImpressoraCaptura;
using test::configuracaoSimulador;

namespace {

const QString kReimprimir = "Transação TEF efetuada. Favor re-imprimir último cupom.\r\nNSU(s): ";
const QString kCielo = "\r\nPara Rede Cielo utilizar últimos 6 digitos";

class TefEtapas : public ::testing::Test {
protected:
    void SetUp() override
    {
        db::setConexaoPadrao(&banco.conn());
        test::preparaTerminalTef(paf, dir.path());
        espera.aCada = [this] { sim.passo(); };
        anterior = setFabricaImpressoraRaw([this](const QString&) { return std::make_unique<ImpressoraCaptura>(captura); });
        novoTef(0);
    }
    void TearDown() override
    {
        setFabricaImpressoraRaw(anterior);
        db::setConexaoPadrao(nullptr);
    }

    // A new run of the program (after a crash: nothing of the last one in
    // memory).
    void novoTef(int tipoTef)
    {
        paf.sTipoTef = tipoTef;
        sim.configuracao().tipoTef = tipoTef;
        t = TTransacaoCartao();
        tef = std::make_unique<TTef>(paf, t, espera);
        tef->iniciaPrograma = [](const QString&) { return false; };
    }

    // A case of a table starts afresh: no sales, no saved copies, a new
    // manager and a new run of the program.
    void recomeca()
    {
        banco.conn().execute("delete from pedido_formapag");
        banco.conn().execute("delete from pedido");
        for (const int k : TTef::copiasGuardadas()) {
            TTef::removeCopia(k);
        }
        QFile::remove(TTef::arquivoDesistencias());
        sim = tefsim::SimuladorTEF(configuracaoSimulador(dir.path() + "/gp"));
        novoTef(0);
        op.clear();
    }

    void criaVenda(int id, const QString& confirmada = "N", int coo = 0, const QString& chave = {})
    {
        banco.conn().execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, caixa, "
                             "confirmada, coo, chave_nfe) values (:id, 1, 1, 1, 1, '001', :c, :coo, :chave)",
                             {{"id", id}, {"c", confirmada}, {"coo", coo}, {"chave", chave.isEmpty() ? QVariant() : chave}});
    }
    void criaPagamento(int id, int pedido, int tipo, double valor, const QString& vincular = "S")
    {
        banco.conn().execute("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, tipo_documento, "
                             "confirmado, vincular, troco, desconto) values (:id, :p, 1, :v, :t, 'N', :vinc, 0, 0)",
                             {{"id", id}, {"p", pedido}, {"v", valor}, {"t", tipo}, {"vinc", vincular}});
    }
    db::Row pagamento(int id)
    {
        return banco.conn().query("select * from pedido_formapag where id = :id", {{"id", id}}).front();
    }

    // The payment step for every TEF row of the sale, in order.
    bool pagaTudo(int pedido, int coo = 123)
    {
        db::DataSet fp("PEDIDO_FORMAPAG");
        fp.open("select * from pedido_formapag where idpedido = :p order by id", {{"p", pedido}});
        const int total = ContaLinhasTef(pedido);
        int n = 0;
        Money desconto;
        for (fp.first(); !fp.eof(); fp.next()) {
            const int tipo = fp.integer("TIPO_DOCUMENTO");
            if ((tipo == 1 || tipo == 2) && fp.text("VINCULAR") == "S") {
                if (!EtapaPagamentoTef(*tef, fp, ++n, total, coo, desconto)) {
                    return false;
                }
            }
        }
        return true;
    }

    QStringList operacoes(int i = 0) const
    {
        QStringList r;
        for (int k = i; k < sim.pedidos().size(); ++k) {
            r << sim.pedidos()[k].operacao;
        }
        return r;
    }
    QString copia(int n) const { return dir.path() + "/terminal/INTPOS" + QString::number(n) + ".001"; }

    test::ScratchDatabase banco;
    QTemporaryDir dir{test::testTempRoot() + "/tefetapas-XXXXXX"};
    test::ScriptedOperator op;
    FixedClock relogio{QDateTime(QDate(2026, 12, 14), QTime(10, 15, 30))};
    ScopedClock usaRelogio{relogio};
    TFuncoesPAF paf{dir.path() + "/terminal/ArqVerifica.ini"};
    TTransacaoCartao t;
    EsperaTeste espera;
    tefsim::SimuladorTEF sim{configuracaoSimulador(dir.path() + "/gp")};
    std::unique_ptr<TTef> tef;
    Captura captura;
    QList<QByteArray>& impressos = captura.trabalhos;
    FabricaImpressoraRaw anterior;
};

// ---------------------------------------------------------------------------
// The sale closing

TEST_F(TefEtapas, OneCardIsApprovedPrintedAndThenConfirmed)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    criaPagamento(101, 10, 0, 5.00); // cash: not sent
    sim.configuracao().codTrans = "20";
    sim.configuracao().parcelas = 3;
    ASSERT_TRUE(pagaTudo(10));
    EXPECT_EQ(operacoes(), QStringList({"ATV", "CRT"}));
    EXPECT_EQ(sim.pedidos()[1].campos.value("003-000"), "5000");
    EXPECT_EQ(sim.pedidos()[1].campos.value("002-000"), "000123");
    db::Row r = pagamento(100);
    EXPECT_EQ(r.text("TIPO_TEF"), "DEBITO");
    EXPECT_EQ(r.text("NOME_REDE"), "REDECARD");
    EXPECT_EQ(r.text("NSU_DOC"), "1001");
    EXPECT_EQ(r.integer("PARCELAS_TEF"), 3);
    EXPECT_EQ(r.text("CONFIRMADO"), "N"); // not before its receipt prints
    EXPECT_TRUE(QFile::exists(copia(1)));
    EXPECT_TRUE(pagamento(101).isNull("TIPO_TEF"));

    banco.conn().execute("update pedido set confirmada = 'S' where id = 10");
    // Input is blocked while the receipt prints, and only then.
    QStringList entrada;
    tef->bloqueiaEntrada = [&](bool b) {
        entrada << QString("%1 %2").arg(b ? "bloqueada" : "livre").arg(impressos.size());
    };
    ASSERT_TRUE(EtapaComprovanteTef(*tef, 10));
    EXPECT_EQ(entrada, QStringList({"bloqueada 0", "livre 1"}));
    EXPECT_EQ(operacoes(2), QStringList({"ATV", "CNF"}));
    EXPECT_EQ(sim.pedidos()[3].campos.value("012-000"), "1001");
    ASSERT_EQ(impressos.size(), 1);
    // Two copies, the cut feed between them.
    EXPECT_EQ(impressos[0].count("COMPROVANTE DE DEBITO"), 2);
    EXPECT_TRUE(impressos[0].contains(QByteArray("\r\n").repeated(8)));
    EXPECT_EQ(pagamento(100).text("CONFIRMADO"), "S");
    EXPECT_FALSE(QFile::exists(copia(1)));
    EXPECT_TRUE(op.texts("warn").isEmpty());
}

TEST_F(TefEtapas, CashBackAndDiscountOfTheManagerGoToTheRow)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    // A manager that answers with the original amount, cash-back and
    // discount (707-709, in cents).
    espera.aCada = [this] {
        QFile req(dir.path() + "/gp/Req/IntPos.001");
        if (!req.open(QIODevice::ReadOnly)) {
            return;
        }
        const ArquivoTef pedido = ArquivoTef::le(req.readAll());
        req.close();
        req.remove();
        const QByteArray id = pedido.valor("001-000").toLatin1();
        QFile sts(dir.path() + "/gp/Resp/INTPOS.STS");
        ASSERT_TRUE(sts.open(QIODevice::WriteOnly));
        sts.write("000-000 = " + pedido.valor("000-000").toLatin1() + "\r\n001-000 = " + id + "\r\n999-999 = 0\r\n");
        sts.close();
        if (pedido.valor("000-000") == "CRT") {
            QFile resp(dir.path() + "/gp/Resp/INTPOS.001");
            ASSERT_TRUE(resp.open(QIODevice::WriteOnly));
            resp.write("000-000 = CRT\r\n001-000 = " + id +
                       "\r\n009-000 = 0\r\n010-000 = GETNET\r\n011-000 = 11\r\n012-000 = 4242\r\n"
                       "018-000 = 2\r\n028-000 = 0\r\n707-000 = 5000\r\n708-000 = 1000\r\n709-000 = 250\r\n"
                       "999-999 = 0\r\n");
        }
    };
    db::DataSet fp("PEDIDO_FORMAPAG");
    fp.open("select * from pedido_formapag where id = 100");
    Money desconto = Money::fromDouble(1);
    ASSERT_TRUE(EtapaPagamentoTef(*tef, fp, 1, 1, 7, desconto));
    EXPECT_EQ(desconto, Money::fromDouble(3.50));
    const db::Row r = pagamento(100);
    EXPECT_EQ(r.text("TIPO_TEF"), "CREDITO");
    EXPECT_EQ(r.text("NOME_REDE"), "GETNET");
    EXPECT_EQ(r.text("NSU_DOC"), "4242");
    EXPECT_EQ(r.integer("PARCELAS_TEF"), 2);
    EXPECT_DOUBLE_EQ(r.real("TROCO"), 10.00);
    EXPECT_DOUBLE_EQ(r.real("DESCONTO"), 2.50);
}

TEST_F(TefEtapas, DeclinedCardIsAskedAgainWithTheSameNumber)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    sim.setCenario(Cenario::Recusa);
    // After the first CRT is declined, the manager approves.
    espera.aCada = [this] {
        sim.passo();
        if (operacoes().contains("CRT")) {
            sim.setCenario(Cenario::Aprova);
        }
    };
    op.confirmations = {true};
    ASSERT_TRUE(pagaTudo(10));
    EXPECT_EQ(op.texts("warn"), QStringList{"TRANSACAO NEGADA"});
    EXPECT_EQ(op.texts("confirm"), QStringList{"Erro ao realizar TEF. Tentar novamente?"});
    EXPECT_EQ(operacoes().count("CRT"), 2);
    EXPECT_EQ(pagamento(100).text("NSU_DOC"), "1001");
    EXPECT_TRUE(QFile::exists(copia(1)));
}

TEST_F(TefEtapas, DeclinedCardGivenUpStopsTheClosingAndWritesNothing)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    sim.setCenario(Cenario::Recusa);
    op.confirmations = {false};
    EXPECT_FALSE(pagaTudo(10));
    EXPECT_TRUE(pagamento(100).isNull("NSU_DOC"));
    EXPECT_EQ(pagamento(100).text("CONFIRMADO"), "N");
    EXPECT_FALSE(QFile::exists(copia(1)));
}

TEST_F(TefEtapas, ManagerOffTriesToStartItAndFailsThePayment)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    sim.setCenario(Cenario::SemStatus);
    op.confirmations = {false};
    EXPECT_FALSE(pagaTudo(10));
    EXPECT_EQ(op.texts("inform"), QStringList{"Gerenciador padrão desativado e será ativado automaticamente!"});
    EXPECT_EQ(op.texts("warn"), QStringList({"Applicativo GP não encontrado!",
                                             "Erro ao ativar o GP automaticamente. Proceda a ativação manual!"}));
    EXPECT_EQ(op.texts("confirm"), QStringList{"Erro ao realizar TEF. Tentar novamente?"});
    EXPECT_TRUE(sim.pedidos().isEmpty());
}

TEST_F(TefEtapas, TwoCardsOnTefDiscadoConfirmTheFirstBeforeRequestingTheSecond)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 30.00);
    criaPagamento(101, 10, 2, 20.00);
    ASSERT_TRUE(pagaTudo(10));
    EXPECT_EQ(operacoes(), QStringList({"ATV", "CRT", "ATV", "CNF", "ATV", "CRT"}));
    EXPECT_EQ(sim.pedidos()[3].campos.value("012-000"), "1001");
    EXPECT_EQ(pagamento(100).text("CONFIRMADO"), "S");
    EXPECT_EQ(pagamento(101).text("CONFIRMADO"), "N");

    banco.conn().execute("update pedido set confirmada = 'S' where id = 10");
    ASSERT_TRUE(EtapaComprovanteTef(*tef, 10));
    // Only the last one is confirmed after its receipt.
    EXPECT_EQ(operacoes(6), QStringList({"ATV", "CNF"}));
    EXPECT_EQ(sim.pedidos()[7].campos.value("012-000"), "1002");
    EXPECT_EQ(impressos.size(), 2);
    EXPECT_EQ(pagamento(101).text("CONFIRMADO"), "S");
    EXPECT_FALSE(QFile::exists(copia(1)));
    EXPECT_FALSE(QFile::exists(copia(2)));
}

TEST_F(TefEtapas, TwoCardsOnSiTefAreConfirmedOnlyAfterTheirReceipts)
{
    novoTef(1);
    criaVenda(10);
    criaPagamento(100, 10, 2, 30.00);
    criaPagamento(101, 10, 1, 20.00);
    ASSERT_TRUE(pagaTudo(10));
    EXPECT_EQ(operacoes(), QStringList({"ATV", "CRT", "ATV", "CHQ"}));
    EXPECT_EQ(op.texts("inform"), QStringList{"Operação concluida com sucesso!"});
    ASSERT_TRUE(EtapaComprovanteTef(*tef, 10));
    EXPECT_EQ(operacoes(4), QStringList({"ATV", "CNF", "ATV", "CNF"}));
}

TEST_F(TefEtapas, ReceiptGivenUpUndoesTheSalesTransactions)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    ASSERT_TRUE(pagaTudo(10));
    setFabricaImpressoraRaw([](const QString&) { return std::unique_ptr<IImpressoraRaw>(); });
    op.confirmations = {false};
    EXPECT_FALSE(EtapaComprovanteTef(*tef, 10));
    EXPECT_EQ(op.texts("confirm"), QStringList{"Impressora não responde. Tentar novamente?"});
    EXPECT_EQ(operacoes(2), QStringList({"ATV", "NCN"}));
    EXPECT_FALSE(QFile::exists(copia(1)));
}

// The document was issued: a receipt that does not print never undoes its
// card; it is confirmed and the operator asked to reprint.
TEST_F(TefEtapas, ReceiptGivenUpOnAnIssuedSaleStillConfirmsItsCard)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    ASSERT_TRUE(pagaTudo(10));
    banco.conn().execute("update pedido set confirmada = 'S' where id = 10");
    setFabricaImpressoraRaw([](const QString&) { return std::unique_ptr<IImpressoraRaw>(); });
    op.confirmations = {false};
    EXPECT_TRUE(EtapaComprovanteTef(*tef, 10));
    EXPECT_EQ(operacoes(2), QStringList({"ATV", "CNF"}));
    EXPECT_EQ(pagamento(100).text("CONFIRMADO"), "S");
    EXPECT_FALSE(QFile::exists(copia(1)));
    EXPECT_EQ(op.texts("inform"), QStringList{kReimprimir + "1001" + kCielo});
}

TEST_F(TefEtapas, ConfirmationWithoutAnswerKeepsItsCopyForTheNextStart)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    ASSERT_TRUE(pagaTudo(10));
    paf.gTempoStatusTEF = 3;
    espera.aCada = [this] {
        if (!tef->ultimaRequisicao().startsWith("000-000 = CNF")) {
            sim.passo();
        }
    };
    ASSERT_TRUE(EtapaComprovanteTef(*tef, 10));
    EXPECT_EQ(pagamento(100).text("CONFIRMADO"), "N");
    EXPECT_TRUE(QFile::exists(copia(1)));
    EXPECT_EQ(op.texts("warn").size(), 1);
}

// ---------------------------------------------------------------------------
// Every approval is kept until it is confirmed or undone, and no new request
// goes out while an earlier one of the terminal is unsettled.

// What the manager has seen, operation and NSU ("CRT" has none yet).
QStringList livro(const tefsim::SimuladorTEF& sim, int desde = 0)
{
    QStringList r;
    for (int k = desde; k < sim.pedidos().size(); ++k) {
        const auto& p = sim.pedidos()[k];
        if (p.operacao != "ATV") {
            r << (p.campos.value("012-000").isEmpty() ? p.operacao : p.operacao + " " + p.campos.value("012-000"));
        }
    }
    return r;
}

// A card of sale 10 approved (NSU 1001) and left unsettled (the document
// failed, or the program stopped); then, in the same run or after a
// restart, a card payment again.
TEST_F(TefEtapas, AnEarlierApprovalIsSettledOrTakenUpBeforeANewRequest)
{
    struct Caso {
        const char* nome;
        bool reinicia;
        int vendaNova;       // 10: the same sale again; else another sale
        double valorNovo;
        const char* vendaAntiga; // what became of sale 10: "N" open, "S" issued
        QStringList esperado;    // what the manager sees after the first approval
        QString nsuNaLinha;      // NSU of the new payment row
    };
    const Caso casos[] = {
        {"same sale and amount, same run", false, 10, 50.00, "N", {}, "1001"},
        {"same sale and amount, after a restart", true, 10, 50.00, "N", {}, "1001"},
        {"same sale, another amount", false, 10, 40.00, "N", {"NCN 1001", "CRT"}, "1002"},
        {"another sale, the first not issued", true, 11, 50.00, "N", {"NCN 1001", "CRT"}, "1002"},
        {"another sale, the first issued", false, 11, 50.00, "S", {"CNF 1001", "CRT"}, "1002"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        recomeca();
        criaVenda(10);
        criaPagamento(100, 10, 2, 50.00);
        ASSERT_TRUE(pagaTudo(10));
        ASSERT_EQ(livro(sim), QStringList{"CRT"});
        banco.conn().execute("update pedido set confirmada = :c where id = 10", {{"c", c.vendaAntiga}});
        if (c.reinicia) {
            novoTef(0);
        }
        int linha = 100;
        if (c.vendaNova != 10) {
            criaVenda(c.vendaNova);
            linha = 110;
            criaPagamento(linha, c.vendaNova, 2, c.valorNovo);
        } else {
            banco.conn().execute("update pedido_formapag set valor = :v where id = 100", {{"v", c.valorNovo}});
        }
        const int antes = sim.pedidos().size();
        ASSERT_TRUE(pagaTudo(c.vendaNova)) << op.allTexts().join('|').toStdString();
        EXPECT_EQ(livro(sim, antes), c.esperado);
        EXPECT_EQ(pagamento(linha).text("NSU_DOC"), c.nsuNaLinha);
        // One saved copy: the approval that pays the new row.
        EXPECT_EQ(TTef::copiasGuardadas(), QList<int>{1});
        EXPECT_EQ(TTef::leDadosCopia(1).contexto.idLinha, linha);
        if (QString(c.vendaAntiga) == "S") {
            // The issued sale's card is confirmed, and its row says so.
            EXPECT_EQ(pagamento(100).text("CONFIRMADO"), "S");
        }
    }
}

// The open sale cancelled: its approvals are undone at once, not left
// standing until the next request or start.
TEST_F(TefEtapas, ACancelledSaleHasNoApprovalLeftStanding)
{
    criaVenda(11);
    criaPagamento(110, 11, 2, 30.00);
    criaPagamento(111, 11, 2, 20.00);
    ASSERT_TRUE(pagaTudo(11));
    const int antes = sim.pedidos().size();
    DesfazAprovacoesDaVenda(*tef, 11);
    // The second card undone; the first, confirmed before the second was
    // asked for, cancelled and the cancellation confirmed.
    EXPECT_EQ(livro(sim, antes), QStringList({"NCN 1002", "CNC 1001", "CNF 1003"}));
    EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
}

// When the earlier approval cannot be settled (the manager takes no
// refusal), nothing new is sent and its copy stays.
TEST_F(TefEtapas, NoNewRequestWhileAnEarlierApprovalCannotBeSettled)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    ASSERT_TRUE(pagaTudo(10));
    criaVenda(11);
    criaPagamento(110, 11, 2, 30.00);
    paf.gTempoStatusTEF = 1;
    espera.aCada = [this] {
        if (!tef->ultimaRequisicao().startsWith("000-000 = NCN")) {
            sim.passo();
        }
    };
    op.confirmations = {false};
    EXPECT_FALSE(pagaTudo(11));
    EXPECT_EQ(livro(sim), QStringList{"CRT"});
    EXPECT_TRUE(QFile::exists(copia(1)));
    EXPECT_EQ(TTef::leDadosCopia(1).contexto.idPedido, 10);
    EXPECT_TRUE(op.texts("warn").contains(
        "Uma transação TEF anterior deste caixa ainda não foi confirmada nem desfeita e o Gerenciador Padrão não "
        "respondeu. Nenhuma nova transação foi enviada."))
        << op.allTexts().join('|').toStdString();
    EXPECT_TRUE(pagamento(110).isNull("NSU_DOC"));
}

// An answer that comes after the terminal gave up (the response bound, or
// the status bound of the sale request) is the manager's word: it is undone
// before anything else, never charged again.
TEST_F(TefEtapas, ALateApprovalIsUndoneBeforeTheNextRequest)
{
    for (const Cenario cenario : {Cenario::Lenta, Cenario::StatusAtrasado}) {
        SCOPED_TRACE(int(cenario));
        recomeca();
        paf.gTempoRespostaTEF = 1;
        tef->prazos.statusAtivoMs = 1000;
        sim.configuracao().passosAtraso = 20;
        sim.setCenario(cenario);
        criaVenda(10);
        criaPagamento(100, 10, 2, 50.00);
        op.confirmations = {false};
        EXPECT_FALSE(pagaTudo(10));
        EXPECT_TRUE(pagamento(100).isNull("NSU_DOC"));
        // The manager answers late (approved, NSU 1001).
        for (int i = 0; i < 25; ++i) {
            sim.passo();
        }
        sim.setCenario(Cenario::Aprova);
        const int antes = sim.pedidos().size();
        ASSERT_TRUE(pagaTudo(10)) << op.allTexts().join('|').toStdString();
        EXPECT_EQ(livro(sim, antes), QStringList({"NCN 1001", "CRT"}));
        EXPECT_EQ(pagamento(100).text("NSU_DOC"), "1002");
        EXPECT_EQ(TTef::copiasGuardadas(), QList<int>{1});
    }
}

// A late answer that comes while the terminal is down is undone at the
// next start.
TEST_F(TefEtapas, ALateApprovalIsUndoneAtTheNextStart)
{
    paf.gTempoRespostaTEF = 1;
    sim.configuracao().passosAtraso = 20;
    sim.setCenario(Cenario::Lenta);
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    op.confirmations = {false};
    EXPECT_FALSE(pagaTudo(10));
    for (int i = 0; i < 25; ++i) {
        sim.passo();
    }
    novoTef(0);
    const int antes = sim.pedidos().size();
    db::DataSet fp("PEDIDO_FORMAPAG");
    ResolvePendenciaTefInicio(*tef, fp, 1, "001");
    EXPECT_EQ(livro(sim, antes), QStringList{"NCN 1001"});
    EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
    EXPECT_FALSE(QFile::exists(TTef::arquivoDesistencias()));
}

// A sale request the manager never took is taken back before the operator
// is told: a manager that comes up afterwards finds nothing to charge.
TEST_F(TefEtapas, ARequestGivenUpOnIsTakenBackBeforeTheOperatorIsTold)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    tef->prazos.statusAtivoMs = 1000;
    // Whether the request is still in the manager's folder when the
    // operator is told.
    struct OlhaAviso : test::ScriptedOperator {
        QString pedido;
        bool pedidoNaPasta = true;
        void warn(const QString& text, const QString& title) override
        {
            if (text == "Erro ao comunicar com o Gerenciador Padão!") {
                pedidoNaPasta = QFile::exists(pedido);
            }
            ScriptedOperator::warn(text, title);
        }
    } olha;
    olha.pedido = dir.path() + "/gp/Req/IntPos.001";
    // The manager answers the check but never takes the sale request.
    espera.aCada = [this] {
        if (!tef->ultimaRequisicao().startsWith("000-000 = CRT")) {
            sim.passo();
        }
    };
    olha.confirmations = {false};
    EXPECT_FALSE(pagaTudo(10));
    EXPECT_EQ(olha.texts("warn"), QStringList{"Erro ao comunicar com o Gerenciador Padão!"});
    EXPECT_FALSE(olha.pedidoNaPasta);
    for (int i = 0; i < 5; ++i) {
        sim.passo();
    }
    EXPECT_EQ(livro(sim), QStringList{});
    EXPECT_FALSE(QFile::exists(dir.path() + "/terminal/INTPOS.DES"));
}

// No card request goes out without the application's identity.
TEST_F(TefEtapas, ARequestWithoutTheApplicationsIdentityIsNeverSent)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    paf.gNOME_APLICACAO.clear();
    op.confirmations = {false};
    EXPECT_FALSE(pagaTudo(10));
    EXPECT_EQ(livro(sim), QStringList{});
    EXPECT_TRUE(op.texts("warn").contains("A identificação do aplicativo (dados técnicos) não foi carregada. Nada foi "
                                          "enviado ao Gerenciador Padrão."));
    // Loaded from the technical data, it goes with the request.
    banco.conn().execute("delete from dados_tecnicos");
    banco.conn().execute("insert into dados_tecnicos (id, denominacao, pafecf, versao, empresa) "
                         "values (1, 'PDV LOJA', 'PDV', '2.1', 'CASA DO SOFTWARE LTDA')");
    ASSERT_TRUE(CarregaIdentidadeAplicacao(paf));
    ASSERT_TRUE(pagaTudo(10));
    ASSERT_EQ(livro(sim), QStringList{"CRT"});
    EXPECT_EQ(sim.pedidos().last().campos.value("701-000"), "PDV LOJA v2.1");
    EXPECT_EQ(sim.pedidos().last().campos.value("716-000"), "CASA DO SOFTWARE LTDA");
}

// A card payment, receipt and confirmation take as long as the manager
// takes to answer: pauses of one polling step, no fixed waits.
TEST_F(TefEtapas, ACardPaymentPollsAndNeverWaitsLongerThanItsStep)
{
    tef->prazos.segundoMensagemMs = 0;
    criaVenda(10);
    criaPagamento(100, 10, 2, 30.00);
    criaPagamento(101, 10, 2, 20.00);
    ASSERT_TRUE(pagaTudo(10));
    banco.conn().execute("update pedido set confirmada = 'S' where id = 10");
    ASSERT_TRUE(EtapaComprovanteTef(*tef, 10));
    EXPECT_EQ(livro(sim), QStringList({"CRT", "CNF 1001", "CRT", "CNF 1002"}));
    for (const int ms : espera.esperas) {
        EXPECT_EQ(ms, 250);
    }
    // The manager answers at each pause: one or two pauses an exchange.
    EXPECT_LE(espera.total(), 8 * 250) << espera.esperas.size() << " pauses";
}

// ---------------------------------------------------------------------------
// Start-up after a crash

// A sale with one approved card, left pending by a crash after the payment
// step; CONFIRMADA, COO and CHAVE_NFE say what became of the sale. "{NSU}"
// stands for the card's NSU.
struct CasoPendencia {
    const char* nome;
    int tipoTef;
    QString confirmada;
    int coo;
    QString chave;
    QStringList esperado; // what the manager receives at the start
    QStringList avisos;
    QStringList informacoes;
    // Run on the card's payment row (":id") after its approval: the row
    // removed or changed, so the approval pays nothing the sale keeps.
    const char* linhaMudou = nullptr;
};

TEST_F(TefEtapas, StartUpSettlesAPendingCardByWhatBecameOfTheSale)
{
    const QString reimprimir = kReimprimir + "{NSU}" + kCielo;
    const CasoPendencia casos[] = {
        {"discado, not issued", 0, "N", 0, {}, {"ATV", "NCN"},
         {"Cancelada a Transação\r\rRede:   REDECARD\rNSU:    {NSU}\rValor:  50,00"}, {}},
        {"discado, confirmed", 0, "S", 0, {}, {"ATV", "CNF"}, {}, {reimprimir}},
        {"discado, CF-e key stored", 0, "N", 0, "35261212345678000199590000000000011234567890", {"ATV", "CNF"}, {},
         {reimprimir}},
        {"discado, COO stored", 0, "N", 45, {}, {"ATV", "CNF"}, {}, {reimprimir}},
        {"sitef, not issued", 1, "N", 0, {}, {"ATV", "NCN"}, {"Transação nao efetuada. Favor reter o cupom!!!"}, {}},
        {"sitef, confirmed", 1, "S", 0, {}, {"ATV", "CNF"}, {}, {reimprimir}},
        {"discado, confirmed, its row removed", 0, "S", 0, {}, {"ATV", "NCN"},
         {"Cancelada a Transação\r\rRede:   REDECARD\rNSU:    {NSU}\rValor:  50,00"}, {},
         "delete from pedido_formapag where id = :id"},
        {"discado, COO stored, its row's amount changed", 0, "N", 45, {}, {"ATV", "NCN"},
         {"Cancelada a Transação\r\rRede:   REDECARD\rNSU:    {NSU}\rValor:  50,00"}, {},
         "update pedido_formapag set valor = 40 where id = :id"},
        {"sitef, confirmed, its row removed", 1, "S", 0, {}, {"ATV", "NCN"},
         {"Transação nao efetuada. Favor reter o cupom!!!"}, {}, "delete from pedido_formapag where id = :id"},
    };
    int id = 10;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ++id;
        novoTef(c.tipoTef);
        criaVenda(id);
        criaPagamento(id * 10, id, 2, 50.00);
        ASSERT_TRUE(pagaTudo(id));
        const QString nsu = pagamento(id * 10).text("NSU_DOC");
        ASSERT_FALSE(nsu.isEmpty());
        const auto comNsu = [&nsu](QStringList l) {
            l.replaceInStrings("{NSU}", nsu);
            return l;
        };
        banco.conn().execute("update pedido set confirmada = :c, coo = :coo, chave_nfe = :k where id = :id",
                             {{"c", c.confirmada}, {"coo", c.coo}, {"k", c.chave.isEmpty() ? QVariant() : c.chave},
                              {"id", id}});
        if (c.linhaMudou) {
            banco.conn().execute(c.linhaMudou, {{"id", id * 10}});
        }
        // The program starts again.
        novoTef(c.tipoTef);
        op.clear();
        const int antes = sim.pedidos().size();
        db::DataSet fp("PEDIDO_FORMAPAG");
        ResolvePendenciaTefInicio(*tef, fp, 1, "001");
        EXPECT_EQ(operacoes(antes), c.esperado);
        EXPECT_EQ(op.texts("warn"), comNsu(c.avisos));
        EXPECT_EQ(op.texts("inform"), comNsu(c.informacoes));
        EXPECT_FALSE(QFile::exists(copia(1)));
    }
}

TEST_F(TefEtapas, StartUpWithTwoDiscadoCardsOfAnUnissuedSaleUndoesAndCancels)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 30.00);
    criaPagamento(101, 10, 2, 20.00);
    ASSERT_TRUE(pagaTudo(10));
    novoTef(0);
    const int antes = sim.pedidos().size();
    db::DataSet fp("PEDIDO_FORMAPAG");
    ResolvePendenciaTefInicio(*tef, fp, 1, "001");
    // The unconfirmed second card is undone, the confirmed first cancelled,
    // its cancellation receipt printed and the cancellation confirmed.
    EXPECT_EQ(operacoes(antes), QStringList({"ATV", "NCN", "ATV", "CNC", "ATV", "CNF"}));
    EXPECT_EQ(sim.pedidos()[antes + 1].campos.value("012-000"), "1002");
    EXPECT_EQ(sim.pedidos()[antes + 3].campos.value("012-000"), "1001");
    ASSERT_EQ(impressos.size(), 1);
    EXPECT_TRUE(impressos[0].contains("CANCELAMENTO DE VENDA"));
    EXPECT_FALSE(QFile::exists(copia(1)));
    EXPECT_FALSE(QFile::exists(copia(2)));
}

TEST_F(TefEtapas, StartUpWithTwoDiscadoCardsOfAnIssuedSaleKeepsBoth)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 30.00);
    criaPagamento(101, 10, 2, 20.00);
    ASSERT_TRUE(pagaTudo(10));
    banco.conn().execute("update pedido set confirmada = 'S' where id = 10");
    novoTef(0);
    const int antes = sim.pedidos().size();
    db::DataSet fp("PEDIDO_FORMAPAG");
    ResolvePendenciaTefInicio(*tef, fp, 1, "001");
    EXPECT_EQ(operacoes(antes), QStringList({"ATV", "CNF"}));
    EXPECT_EQ(op.texts("inform"), QStringList{kReimprimir + "1002,1001" + kCielo});
    EXPECT_FALSE(QFile::exists(copia(1)));
    EXPECT_FALSE(QFile::exists(copia(2)));
}

// Killed after the sale was issued, then another sale: the start-up
// settles every approval the terminal keeps, not only the last sale's, and
// the confirmed card's row says so.
TEST_F(TefEtapas, StartUpSettlesEveryApprovalOfTheTerminalAndMarksItsRow)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    ASSERT_TRUE(pagaTudo(10));
    banco.conn().execute("update pedido set confirmada = 'S' where id = 10");
    criaVenda(11); // a cash sale afterwards: the terminal's last sale
    criaPagamento(110, 11, 0, 20.00);
    novoTef(0);
    const int antes = sim.pedidos().size();
    db::DataSet fp("PEDIDO_FORMAPAG");
    ResolvePendenciaTefInicio(*tef, fp, 1, "001");
    EXPECT_EQ(livro(sim, antes), QStringList{"CNF 1001"});
    EXPECT_EQ(pagamento(100).text("CONFIRMADO"), "S");
    EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
    EXPECT_EQ(op.texts("inform"), QStringList{kReimprimir + "1001" + kCielo});
}

TEST_F(TefEtapas, StartUpAfterANormalSaleSendsNothing)
{
    criaVenda(10);
    criaPagamento(100, 10, 2, 50.00);
    ASSERT_TRUE(pagaTudo(10));
    banco.conn().execute("update pedido set confirmada = 'S' where id = 10");
    ASSERT_TRUE(EtapaComprovanteTef(*tef, 10));
    novoTef(0);
    op.clear();
    const int antes = sim.pedidos().size();
    db::DataSet fp("PEDIDO_FORMAPAG");
    ResolvePendenciaTefInicio(*tef, fp, 1, "001");
    EXPECT_EQ(operacoes(antes), QStringList{});
    EXPECT_TRUE(op.log.empty());
}

} // namespace
