// Closing a sale on a demo terminal with `pdvctl venda fechar` (the same
// closing as F4): the document on the SAT emulator, confirmation, stock,
// till movements and receivables; the refusals; and the program killed at
// each step of a closing, then run again.

#include "ScratchDatabase.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "demo/DemoTerminal.h"
#include "pos/FechamentoComando.h"
#include "pos/FechamentoCupom.h"
#include "pos/FecharCupom.h"
#include "pos/VendaTerminal.h"
#include "ScriptedOperator.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/ValorDigitado.h"
#include "Recusas.h"
#include "pos/CancelamentoSat.h"
#include "pos/ComandosVenda.h"
#include "sales/InsereItem.h"
#include "sales/Parcelas.h"
#include "sales/RegraItemPedido.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/Sat.h"
#include "pos/AjustaSat.h"
#include "sales/DmTramix.h"
#include "shell/DmConexao.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QDeadlineTimer>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

using namespace pdv;

namespace {

struct Execucao {
    int codigo = -1;
    bool caiu = false; // ended by a signal
    QString saida;
    QString erro;
};

class FechamentoPdvctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        demo::criaTerminalDemo(pasta());
        const ConfigIni cfg = ConfigIni::read(pasta() + "/config.ini");
        conn.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()});
        unidade = conn.scalar("select min(ean13) from produtos where fracionado = 'N' and preco_venda = 24.90").toString();
        quilo = conn.scalar("select min(ean13) from produtos where fracionado = 'S' and preco_venda = 44.90").toString();
        ASSERT_FALSE(unidade.isEmpty());
        ASSERT_FALSE(quilo.isEmpty());
    }

    QString pasta() const { return tmp.path() + "/terminal"; }

    Execucao pdvctl(QStringList args, const QString& falha = {}, const QString& cenario = {})
    {
        args << "--terminal" << pasta();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PDV_SATEMU_DIR", tmp.path() + "/satemu");
        env.insert("PDV_SATEMU_CENARIO", cenario.isEmpty() ? QStringLiteral("normal") : cenario);
        env.remove("PDV_FALHA_APOS");
        if (!falha.isEmpty()) {
            env.insert("PDV_FALHA_APOS", falha);
        }
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PDV_BUILD_DIR "/pdvctl"), QStringList{"venda"} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), p.exitStatus() == QProcess::CrashExit, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Two units at 24,90 and 2,5 kg at 44,90: 162,05.
    void registraItens()
    {
        ASSERT_EQ(pdvctl({"item", unidade, "2"}).codigo, 0);
        ASSERT_EQ(pdvctl({"item", quilo, "2,5"}).codigo, 0);
    }

    int inteiro(const QString& sql, const QVariantMap& params = {}) { return conn.scalar(sql, params).toInt(); }
    QString texto(const QString& sql) { return conn.scalar(sql).toString(); }
    Money valor(const QString& sql, const QVariantMap& params = {})
    {
        return Money::fromDouble(conn.scalar(sql, params).toDouble());
    }
    // The EAN13 of a demo product sold by the unit at `preco`.
    QString produto(double preco)
    {
        return conn.scalar("select min(ean13) from produtos where fracionado = 'N' and preco_venda = :p", {{"p", preco}})
            .toString();
    }
    // A fresh sale of one 24,90 and one 5,29 (30,19); its ID. Sales left open
    // by an earlier case are cancelled first.
    int vendaDe3019()
    {
        conn.execute("update pedido set cancelado = 'S' where confirmada = 'N'");
        EXPECT_EQ(pdvctl({"item", unidade}).codigo, 0);
        EXPECT_EQ(pdvctl({"item", produto(5.29)}).codigo, 0);
        return inteiro("select max(id) from pedido");
    }
    // Terminal 001's till, open since `dias` days ago; its ID.
    int abreCaixa(int dias = 0, const QString& caixa = "001")
    {
        const int id = conn.nextId("CAIXA");
        conn.execute("insert into caixa (id, idempresa, data_abertura, hora_abertura, valor_abertura, valor_fechamento, "
                     "fechado, caixa, idfunc, idoperador) values (:id, 1, :d, current_timestamp, 0, 0, 'N', :c, 1, 1)",
                     {{"id", id}, {"d", QDateTime(QDate::currentDate().addDays(-dias), QTime(0, 0))}, {"c", caixa}});
        return id;
    }
    Money noCaixa(int idCaixa)
    {
        return valor("select coalesce(sum(iif(dc = 'C', valor, -valor)), 0) from caixa_mov where id_caixa = :c",
                     {{"c", idCaixa}});
    }

    QTemporaryDir tmp{test::testTempRoot() + "/fechamento-XXXXXX"};
    db::Connection conn;
    QString unidade;
    QString quilo;
};

TEST_F(FechamentoPdvctl, CashWithChangeIssuesOneDocumentAndConfirmsTheSale)
{
    registraItens();
    const double estoqueAntes = conn.scalar("select estoque from produtos where ean13 = :e", {{"e", unidade}}).toDouble();
    const Execucao e = pdvctl({"fechar", "--pagamento", "Dinheiro:200"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    const QString chave = texto("select chave_nfe from pedido");
    EXPECT_TRUE(chave.startsWith("CFe"));
    EXPECT_TRUE(e.saida.contains("Chave do CF-e: " + chave)) << e.saida.toStdString();
    EXPECT_TRUE(e.saida.contains("Troco: R$ 37,95")) << e.saida.toStdString();
    EXPECT_EQ(texto("select confirmada from pedido"), "S");
    EXPECT_EQ(texto("select modelo from pedido"), "59");
    EXPECT_EQ(inteiro("select count(*) from nfe_xml"), 1);
    // Stock out of both products, once.
    EXPECT_EQ(inteiro("select count(*) from movimento_est"), 2);
    EXPECT_DOUBLE_EQ(conn.scalar("select estoque from produtos where ean13 = :e", {{"e", unidade}}).toDouble(),
                     estoqueAntes - 2);
    const auto pag = conn.query("select valor, troco, tipo_documento from pedido_formapag");
    ASSERT_EQ(pag.size(), 1u);
    EXPECT_DOUBLE_EQ(pag[0].value("VALOR").toDouble(), 200);
    EXPECT_DOUBLE_EQ(pag[0].value("TROCO").toDouble(), 37.95);
    // No sale is open any more.
    EXPECT_EQ(pdvctl({"fechar"}).erro.trimmed(), "Erro: " + QString::fromUtf8(pos::kMsgSemRegistroFechamento));
}

// A sale's till movement goes to the till open for this terminal when the
// sale is confirmed, whatever day it was opened; never to a closed till, nor
// to another terminal's.
TEST_F(FechamentoPdvctl, TillMovementGoesToThisTerminalsOpenTill)
{
    struct Caso {
        const char* nome;
        std::function<int()> prepara; // the till that must be credited (0: none)
    };
    const Caso casos[] = {
        {"till 1 closed, till 2 opened the same day",
         [&] {
             const int primeiro = abreCaixa();
             conn.execute("update caixa set fechado = 'S', data_fechamento = current_date where id = :id",
                          {{"id", primeiro}});
             return abreCaixa();
         }},
        {"opened yesterday, still open", [&] { return abreCaixa(1); }},
        {"only another terminal's till open today",
         [&] {
             abreCaixa(0, "002");
             return 0;
         }},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        conn.execute("delete from caixa_mov");
        conn.execute("delete from caixa");
        const int esperado = k.prepara();
        const int venda = vendaDe3019();
        // Tendered 50: the drawer keeps the sale's 30,19, not the change.
        ASSERT_EQ(pdvctl({"fechar", "--pagamento", "Dinheiro:50"}).codigo, 0);
        const auto mov = conn.query("select * from caixa_mov");
        if (esperado == 0) {
            EXPECT_TRUE(mov.empty());
            continue;
        }
        ASSERT_EQ(mov.size(), 1u);
        EXPECT_EQ(mov[0].value("ID_CAIXA").toInt(), esperado);
        EXPECT_EQ(Money::fromDouble(mov[0].value("VALOR").toDouble()), Money::fromUnits(301900));
        EXPECT_EQ(mov[0].value("DC").toString(), "C");
        EXPECT_EQ(mov[0].value("ORIGEM").toString(), "MOVIMENTO");
        EXPECT_EQ(mov[0].value("HISTORICO").toString(), QString::fromUtf8(pos::kHistoricoCupom));
        EXPECT_EQ(mov[0].value("IDPEDIDO").toInt(), venda);
    }
}

// The change is worked out when the sale is confirmed, from its final total
// and the payments as they stand: a payment saved when the sale was larger,
// and a terminal pricing with three decimals, both end with the drawer
// credited with the sale's total and the change the customer got.
TEST_F(FechamentoPdvctl, ChangeIsWorkedOutAtConfirmationFromTheFinalTotal)
{
    struct Passo {
        QStringList args;
        int codigo;
    };
    struct Caso {
        const char* nome;
        int decimais;
        std::vector<Passo> passos;
        qint64 total, troco; // ten-thousandths
    };
    const QString leite = produto(5.29);
    const Caso casos[] = {
        {"cash saved on 50,19, then the 44,90 line cancelled",
         2,
         {{{"item", quilo, "1"}, 0},
          {{"item", leite}, 0},
          {{"fechar", "--pagamento", "Dinheiro:50"}, 1}, // short: the payment stays
          {{"cancelar-item", "1"}, 0},
          {{"fechar"}, 0}},
         52900,
         447100},
        {"0,275 kg at 44,90 on a three-decimal terminal",
         3,
         {{{"item", quilo, "0,275"}, 0}, {{"fechar", "--pagamento", "Dinheiro:20"}, 0}},
         123400,
         76600},
    };
    const int caixa = abreCaixa();
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        IniFile ini(pasta() + "/ArqVerifica.ini");
        ini.writeInteger("GERAL", "DECIMAIS", k.decimais);
        ASSERT_TRUE(ini.save());
        conn.execute("delete from caixa_mov");
        Execucao ultima;
        for (const Passo& p : k.passos) {
            ultima = pdvctl(p.args);
            ASSERT_EQ(ultima.codigo, p.codigo) << p.args.join(' ').toStdString() << ultima.erro.toStdString();
        }
        const int id = inteiro("select max(id) from pedido");
        const QVariantMap venda{{"id", id}};
        const Money total = Money::fromUnits(k.total);
        const Money troco = Money::fromUnits(k.troco);
        EXPECT_TRUE(ultima.saida.contains("Troco: R$ " + troco.toStringBR(2))) << ultima.saida.toStdString();
        EXPECT_EQ(valor("select valor_total from pedido where id = :id", venda), total);
        EXPECT_EQ(valor("select valor_troco from pedido where id = :id", venda), troco);
        EXPECT_EQ(valor("select troco from pedido_formapag where idpedido = :id", venda), troco);
        EXPECT_EQ(noCaixa(caixa), total);
        // The document says the same total.
        const QString resposta = texto(QString("select arquivo from nfe_xml where chave = (select chave_nfe from pedido "
                                               "where id = %1)").arg(id));
        const QString xml = QString::fromUtf8(QByteArray::fromBase64(resposta.split('|').value(6).toLatin1()));
        EXPECT_TRUE(xml.contains("<vCFe>" + total.toString(2).replace(',', '.') + "</vCFe>")) << xml.toStdString();
    }
}

// The sales module and the SAT unit of the demo terminal, in this process,
// as the sale screen has them.
struct NaTela {
    explicit NaTela(FechamentoPdvctl& f, const QString& pasta, const QString& estadoSat, db::Connection& conn)
    {
        anterior = pastaTerminal();
        setPastaTerminal(pasta);
        db::setConexaoPadrao(&conn);
        setenv("PDV_SATEMU_DIR", QFile::encodeName(estadoSat).constData(), 1);
        setenv("PDV_SATEMU_CENARIO", "normal", 1);
        dm.DataModuleCreate(conn);
        dm.entregaIdentidadeSat = [this](const TIdentidadeSat& id) {
            acbr.sCodAtivacao = id.codigoAtivacao;
            acbr.sSwHAssinatura = id.assinaturaSwH;
        };
        IDEmpresaAtual = 1;
        if (dm.Dados_Empresa(IDEmpresaAtual)) {
            dm.CarregaDadosEmpresa();
        }
        (void)f;
    }
    void ligaSat()
    {
        AjustaACBrSAT(dm, acbr);
        acbr.ACBrSAT1.Inicializar();
    }
    ~NaTela()
    {
        unsetenv("PDV_SATEMU_DIR");
        unsetenv("PDV_SATEMU_CENARIO");
        db::setConexaoPadrao(nullptr);
        setPastaTerminal(anterior);
    }
    QString anterior;
    test::ScriptedOperator op;
    TDmTramix dm;
    TDmAcBr acbr;
};

// A retried closing after one was interrupted with its payment saved: new
// payments are refused, naming the saved ones, unless told to add them
// (--somar) or to replace them (--substituir); without --pagamento the saved
// ones close the sale.
TEST_F(FechamentoPdvctl, SavedPaymentsAreAddedToOrReplacedOnlyWhenToldSo)
{
    struct Caso {
        QStringList args;
        int codigo;
        qint64 pago, troco; // ten-thousandths, after the command
    };
    const Caso casos[] = {
        {{"--pagamento", "Dinheiro:50"}, 1, 500000, 0},
        {{"--pagamento", "Dinheiro:50", "--substituir"}, 0, 500000, 198100},
        {{"--pagamento", "Dinheiro:20", "--somar"}, 0, 700000, 398100},
        {{}, 0, 500000, 198100},
    };
    const int caixa = abreCaixa();
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        conn.execute("delete from caixa_mov");
        const int id = vendaDe3019();
        ASSERT_TRUE(pdvctl({"fechar", "--pagamento", "Dinheiro:50"}, "pagamentos").caiu);
        const Execucao e = pdvctl(QStringList{"fechar"} + k.args);
        ASSERT_EQ(e.codigo, k.codigo) << e.erro.toStdString();
        const QVariantMap venda{{"id", id}};
        EXPECT_EQ(inteiro("select count(*) from pedido_formapag where idpedido = :id", venda), 1);
        EXPECT_EQ(valor("select valor from pedido_formapag where idpedido = :id", venda), Money::fromUnits(k.pago));
        if (k.codigo != 0) {
            EXPECT_EQ(e.erro.trimmed(), "Erro: " + QString::fromUtf8(pos::kMsgPagamentosGravados)
                                                       .arg(id)
                                                       .arg("Dinheiro R$ 50,00"));
            EXPECT_EQ(texto(QString("select confirmada from pedido where id = %1").arg(id)), "N");
            continue;
        }
        EXPECT_TRUE(e.saida.contains("Troco: R$ " + Money::fromUnits(k.troco).toStringBR(2))) << e.saida.toStdString();
        EXPECT_EQ(valor("select valor_troco from pedido where id = :id", venda), Money::fromUnits(k.troco));
        // Whatever was tendered, the drawer keeps the sale.
        EXPECT_EQ(noCaixa(caixa), Money::fromUnits(301900));
    }
}

// Once the unit was handed the sale (its session kept, or its key recorded)
// the sale is frozen: no line added or cancelled, no payment, discount or
// surcharge; the next closing settles it with what the unit holds, and the
// next item opens a new sale.
TEST_F(FechamentoPdvctl, ASaleHandedToTheSatIsFrozenUntilSettled)
{
    for (const char* ponto : {"sat-gravado", "sat-aceito"}) {
        SCOPED_TRACE(ponto);
        const int id = vendaDe3019();
        const int documentos = inteiro("select count(*) from nfe_xml");
        const int movimentos = inteiro("select count(*) from movimento_est");
        ASSERT_TRUE(pdvctl({"fechar", "--pagamento", "Dinheiro:50"}, ponto).caiu);

        const QString congelada = QString::fromUtf8(pos::kMsgVendaEntregueSat).arg(id);
        const QString entregue = QString::fromUtf8(pos::kMsgVendaEntregueFechamento).arg(id);
        const struct {
            QStringList args;
            QString mensagem;
        } recusas[] = {
            {{"item", produto(5.49), "3"}, congelada},
            {{"cancelar-item", "1"}, congelada},
            {{"fechar", "--pagamento", "Dinheiro:50"}, entregue},
            {{"fechar", "--pagamento", "Dinheiro:10", "--somar"}, entregue},
            {{"fechar", "--acrescimo", "1"}, entregue},
        };
        for (const auto& r : recusas) {
            SCOPED_TRACE(r.args.join(' ').toStdString());
            const Execucao e = pdvctl(r.args);
            EXPECT_EQ(e.codigo, 1);
            EXPECT_EQ(e.erro.trimmed(), "Erro: " + r.mensagem);
        }
        // Nor is it cancelled as an open sale (F5) while the unit may hold
        // its document.
        {
            NaTela tela(*this, pasta(), tmp.path() + "/satemu", conn);
            const auto r = test::recusaDe<Recusa>(
                [&] { pos::CancelaVendaTela(tela.dm, tela.acbr, id, 2, [] { return std::optional<int>(1); }); });
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->texto(), congelada);
        }
        const QVariantMap venda{{"id", id}};
        EXPECT_EQ(texto(QString("select cancelado from pedido where id = %1").arg(id)), "N");
        EXPECT_EQ(inteiro("select count(*) from pedido_itens where idpedido = :id and cancelado = 'N'", venda), 2);
        EXPECT_EQ(inteiro("select count(*) from pedido_itens where idpedido = :id", venda), 2);

        const Execucao fecha = pdvctl({"fechar"});
        ASSERT_EQ(fecha.codigo, 0) << fecha.erro.toStdString();
        EXPECT_TRUE(fecha.saida.contains("Troco: R$ 19,81")) << fecha.saida.toStdString();
        EXPECT_EQ(texto(QString("select confirmada from pedido where id = %1").arg(id)), "S");
        EXPECT_EQ(valor("select valor_total from pedido where id = :id", venda), Money::fromUnits(301900));
        EXPECT_EQ(inteiro("select count(*) from nfe_xml"), documentos + 1);
        EXPECT_EQ(inteiro("select count(*) from movimento_est"), movimentos + 2);
        const Execucao item = pdvctl({"item", produto(5.49)});
        ASSERT_EQ(item.codigo, 0) << item.erro.toStdString();
        EXPECT_GT(inteiro("select max(id) from pedido"), id);
    }
}

TEST_F(FechamentoPdvctl, RefusalsExitNonZeroAndLeaveTheSaleOpen)
{
    EXPECT_EQ(pdvctl({"fechar", "--pagamento", "Dinheiro:10"}).erro.trimmed(),
              "Erro: " + QString::fromUtf8(pos::kMsgSemRegistroFechamento));
    registraItens();
    struct Caso {
        QStringList args;
        QString mensagem;
    };
    const Caso casos[] = {
        {{"--pagamento", "Dinheiro"}, QString::fromUtf8(pos::kMsgPagamentoComandoInvalido).arg("Dinheiro")},
        {{"--pagamento", "Dinheiro:-5"}, QString::fromUtf8(pos::kMsgPagamentoComandoInvalido).arg("Dinheiro:-5")},
        {{"--pagamento", "Xpto:10"}, QString::fromUtf8(pos::kMsgFormaNaoCadastrada).arg("Xpto")},
        {{"--pagamento", "Dinheiro:10"}, QString::fromUtf8(pos::kMsgPagamentoMenor)},
        {{"--pagamento", "Dinheiro:200", "--cpf", "123.456.789-00"},
         QString::fromUtf8(pos::kMsgDocumentoConsumidorInvalido).arg("123.456.789-00")},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        const Execucao e = pdvctl(QStringList{"fechar"} + k.args);
        EXPECT_EQ(e.codigo, 1);
        EXPECT_TRUE(e.erro.contains(k.mensagem)) << e.erro.toStdString();
        EXPECT_EQ(texto("select confirmada from pedido"), "N");
        EXPECT_EQ(inteiro("select count(*) from nfe_xml"), 0);
    }
    // The short payment stayed with the sale and counts at the next try,
    // when told to add to it.
    ASSERT_EQ(pdvctl({"fechar", "--pagamento", "Dinheiro:152,05", "--somar", "--cpf", "529.982.247-25"}).codigo, 0);
    EXPECT_DOUBLE_EQ(conn.scalar("select valor from pedido_formapag").toDouble(), 162.05);
    EXPECT_EQ(texto("select cnpjcpf from pedido"), "52998224725");
}

TEST_F(FechamentoPdvctl, RefusedDocumentShowsBothMessagesAndKeepsTheSaleUnconfirmed)
{
    registraItens();
    const Execucao e = pdvctl({"fechar", "--pagamento", "Dinheiro:200"}, {}, "recusa");
    EXPECT_EQ(e.codigo, 1);
    EXPECT_TRUE(e.erro.contains("Messagem do retorno:")) << e.erro.toStdString() << e.saida.toStdString();
    EXPECT_TRUE(e.erro.contains(QString::fromUtf8(pos::kMsgErroEmitirSat))) << e.erro.toStdString();
    EXPECT_EQ(texto("select confirmada from pedido"), "N");
    EXPECT_TRUE(conn.scalar("select chave_nfe from pedido").isNull());
    EXPECT_EQ(inteiro("select count(*) from movimento_est"), 0);
    // The unit back to normal: the same sale closes with its saved payment.
    ASSERT_EQ(pdvctl({"fechar"}).codigo, 0);
    EXPECT_EQ(texto("select confirmada from pedido"), "S");
}

// The program killed after each step of a closing; running the closing
// again ends with the sale confirmed once, one document, stock moved once.
TEST_F(FechamentoPdvctl, KilledAtEachStepTheNextRunSettlesTheSaleOnce)
{
    struct Caso {
        const char* ponto;
        bool reabre; // the second run still finds the sale open
    };
    const Caso casos[] = {
        {"pagamentos", true},        // payments saved, nothing sent
        {"sat-aceito", true},        // the unit accepted; no key recorded
        {"sat-gravado", true},       // key recorded; not confirmed
        {"venda-confirmada", false}, // confirmed, stock moved; digests not refreshed
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.ponto);
        conn.execute("update pedido set cancelado = 'S' where confirmada = 'N'");
        const int vendas = inteiro("select count(*) from pedido where confirmada = 'S'");
        const int documentos = inteiro("select count(*) from nfe_xml");
        const int movimentos = inteiro("select count(*) from movimento_est");
        registraItens();
        const int id = inteiro("select max(id) from pedido");

        const Execucao morto = pdvctl({"fechar", "--pagamento", "Dinheiro:200"}, QString::fromLatin1(k.ponto));
        EXPECT_TRUE(morto.caiu) << morto.codigo << morto.erro.toStdString();

        const Execucao de_novo = pdvctl({"fechar"});
        if (k.reabre) {
            EXPECT_EQ(de_novo.codigo, 0) << de_novo.erro.toStdString();
        } else {
            EXPECT_EQ(de_novo.erro.trimmed(), "Erro: " + QString::fromUtf8(pos::kMsgSemRegistroFechamento));
        }
        const QVariantMap venda{{"id", id}};
        EXPECT_EQ(inteiro("select count(*) from pedido where id = :id and confirmada = 'S'", venda), 1);
        EXPECT_EQ(inteiro("select count(*) from pedido where confirmada = 'S'"), vendas + 1);
        EXPECT_EQ(inteiro("select count(*) from nfe_xml"), documentos + 1);
        EXPECT_EQ(inteiro("select count(*) from movimento_est"), movimentos + 2);
        const auto pag = conn.query("select valor from pedido_formapag where idpedido = :id", venda);
        ASSERT_EQ(pag.size(), 1u);
        EXPECT_DOUBLE_EQ(pag[0].value("VALOR").toDouble(), 200);
        // The unit issued exactly as many documents as the shop keeps.
        const QString chave = conn.scalar("select chave_nfe from pedido where id = :id", venda).toString();
        EXPECT_EQ(chave.mid(34, 6).toInt(), documentos + 1) << chave.toStdString();
    }
}

// Two closings of one sale at once (two copies on one terminal), and an
// item registered meanwhile: the first closing holds the terminal while the
// unit works on its document; the second then finds the sale closed and
// adds nothing, and the item goes into a new sale, not into the closed one.
TEST_F(FechamentoPdvctl, ASecondClosingOfTheSameSaleWaitsAndFindsItClosed)
{
    registraItens();
    const int id = inteiro("select max(id) from pedido");
    const QString estado = tmp.path() + "/satemu";
    auto inicia = [&](QProcess& p, QStringList args, const QString& cenario) {
        args << "--terminal" << pasta();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PDV_SATEMU_DIR", estado);
        env.insert("PDV_SATEMU_CENARIO", cenario);
        env.remove("PDV_FALHA_APOS");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PDV_BUILD_DIR "/pdvctl"), QStringList{"venda"} + args);
    };
    // Polls the database until `sql` counts at least `n` (or a minute).
    auto espera = [&](const QString& sql, int n) {
        QDeadlineTimer prazo(60000);
        while (inteiro(sql) < n && !prazo.hasExpired()) {
            QThread::msleep(20);
        }
        return inteiro(sql) >= n;
    };

    // The first closing stops inside the unit, its session kept with the sale.
    QProcess primeiro;
    inicia(primeiro, {"fechar", "--pagamento", "Dinheiro:200"}, "sem-resposta");
    ASSERT_TRUE(espera(QString("select count(*) from pedido where numerosessao > 0 and id = %1").arg(id), 1))
        << primeiro.readAllStandardError().toStdString();

    QProcess segundo;
    QProcess item;
    inicia(segundo, {"fechar", "--pagamento", "Dinheiro:170"}, "normal");
    inicia(item, {"item", unidade}, "normal");
    // Both queue for the terminal's row before the unit answers the first.
    // (Statements of other connections only: this query's own text
    // contains the words too.)
    ASSERT_TRUE(espera("select count(*) from mon$statements s where s.mon$state = 1 "
                       "and s.mon$attachment_id <> current_connection "
                       "and s.mon$sql_text containing 'with lock'",
                       2));
    QFile liberar(estado + "/liberar");
    ASSERT_TRUE(liberar.open(QIODevice::WriteOnly));
    liberar.close();

    for (QProcess* p : {&primeiro, &segundo, &item}) {
        ASSERT_TRUE(p->waitForFinished(120000));
    }
    EXPECT_EQ(primeiro.exitCode(), 0) << primeiro.readAllStandardError().toStdString();
    EXPECT_EQ(segundo.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(segundo.readAllStandardError()).trimmed(),
              "Erro: " + QString::fromUtf8(pos::kMsgVendaEncerrada));
    EXPECT_EQ(item.exitCode(), 0) << item.readAllStandardError().toStdString();

    const QVariantMap venda{{"id", id}};
    EXPECT_EQ(inteiro("select count(*) from nfe_xml"), 1);
    EXPECT_EQ(inteiro("select count(*) from pedido where id = :id and confirmada = 'S'", venda), 1);
    const auto pag = conn.query("select valor from pedido_formapag where idpedido = :id", venda);
    ASSERT_EQ(pag.size(), 1u);
    EXPECT_DOUBLE_EQ(pag[0].value("VALOR").toDouble(), 200);
    EXPECT_EQ(inteiro("select count(*) from movimento_est"), 2);
    EXPECT_EQ(inteiro("select count(*) from pedido_itens where idpedido = :id", venda), 2);
    EXPECT_EQ(inteiro("select count(*) from pedido where confirmada = 'N' and id > :id", venda), 1);
}

} // namespace

namespace {

// The start-up concludes a sale whose key was recorded when the program
// stopped, without waiting for its next closing.
TEST_F(FechamentoPdvctl, StartUpConcludesASaleTheUnitAcceptedOnce)
{
    registraItens();
    EXPECT_TRUE(pdvctl({"fechar", "--pagamento", "Dinheiro:200"}, "sat-gravado").caiu);
    ASSERT_EQ(texto("select confirmada from pedido"), "N");
    const QString anterior = pastaTerminal();
    setPastaTerminal(pasta());
    db::setConexaoPadrao(&conn);
    {
        TDmTramix dm;
        dm.DataModuleCreate(conn);
        EXPECT_EQ(pos::ConcluiVendasPendentes(dm, "001").size(), 1);
        EXPECT_TRUE(pos::ConcluiVendasPendentes(dm, "001").isEmpty());
    }
    db::setConexaoPadrao(nullptr);
    setPastaTerminal(anterior);
    EXPECT_EQ(texto("select confirmada from pedido"), "S");
    EXPECT_EQ(inteiro("select count(*) from movimento_est"), 2);
    EXPECT_EQ(pdvctl({"fechar"}).erro.trimmed(), "Erro: " + QString::fromUtf8(pos::kMsgSemRegistroFechamento));
}

} // namespace

namespace {

// The screen's SAT set-up settles a sale the unit accepted while the
// program stopped before recording its key (the screen never reloads that
// sale), without a second document.
TEST_F(FechamentoPdvctl, SatSetUpSettlesASaleTheUnitAcceptedWithoutItsKey)
{
    registraItens();
    EXPECT_TRUE(pdvctl({"fechar", "--pagamento", "Dinheiro:200"}, "sat-aceito").caiu);
    ASSERT_TRUE(conn.scalar("select chave_nfe from pedido").isNull());
    ASSERT_GT(inteiro("select numerosessao from pedido"), 0);
    const QString anterior = pastaTerminal();
    setPastaTerminal(pasta());
    db::setConexaoPadrao(&conn);
    setenv("PDV_SATEMU_DIR", QFile::encodeName(tmp.path() + "/satemu").constData(), 1);
    unsetenv("PDV_SATEMU_CENARIO");
    {
        test::ScriptedOperator op;
        TDmTramix dm;
        TDmAcBr acbr;
        dm.DataModuleCreate(conn);
        dm.entregaIdentidadeSat = [&acbr](const TIdentidadeSat& id) {
            acbr.sCodAtivacao = id.codigoAtivacao;
            acbr.sSwHAssinatura = id.assinaturaSwH;
        };
        IDEmpresaAtual = 1;
        AjustaACBrSAT(dm, acbr);
        acbr.ACBrSAT1.Inicializar();
        QStringList falhas;
        EXPECT_EQ(pos::RecuperaVendasSatPendentes(dm, acbr, "001", &falhas), QList<int>{1}) << falhas.join('|').toStdString();
        EXPECT_TRUE(pos::RecuperaVendasSatPendentes(dm, acbr, "001").isEmpty());
    }
    unsetenv("PDV_SATEMU_DIR");
    db::setConexaoPadrao(nullptr);
    setPastaTerminal(anterior);
    EXPECT_EQ(texto("select confirmada from pedido"), "S");
    const QString chave = texto("select chave_nfe from pedido");
    EXPECT_EQ(chave.mid(34, 6).toInt(), 1) << chave.toStdString();
    EXPECT_EQ(inteiro("select count(*) from nfe_xml"), 1);
    EXPECT_EQ(inteiro("select count(*) from movimento_est"), 2);
}

} // namespace

namespace {

// Cancelling the last sale undoes its money too, in the transaction that
// marks it cancelled: its store-credit instalments (which add up to the
// amount to the cent) are cancelled and its cash is taken back out of the
// till by a debit, the credit staying. A receivable already paid blocks the
// cancellation before the unit is asked.
TEST_F(FechamentoPdvctl, CancellingTheLastSaleUndoesItsReceivablesAndTill)
{
    const int caixa = abreCaixa();
    const int cliente = inteiro("select min(id) from contato where nome = 'ANA PAULA FERREIRA'");
    ASSERT_GT(cliente, 0);
    for (const bool quitada : {false, true}) {
        SCOPED_TRACE(quitada ? "one instalment paid" : "nothing paid");
        const int id = vendaDe3019();
        ASSERT_EQ(pdvctl({"item", produto(5.29)}).codigo, 0); // 35,48
        conn.execute("update pedido set idcliente = :c, cliente = 'ANA PAULA FERREIRA' where id = :id",
                     {{"c", cliente}, {"id", id}});
        // 4,78 in cash, 30,70 in three instalments.
        const Execucao e = pdvctl({"fechar", "--pagamento", "Dinheiro:4,78", "--pagamento", "CREDIARIO:30,70"});
        ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
        const QVariantMap venda{{"id", id}};
        std::vector<Money> parcelas;
        for (const db::Row& r : conn.query("select valor_conta from contas where idpedido = :id order by serie", venda)) {
            parcelas.push_back(Money::fromDouble(r.value("VALOR_CONTA").toDouble()));
        }
        EXPECT_EQ(parcelas, (std::vector<Money>{Money::fromUnits(102300), Money::fromUnits(102300),
                                                Money::fromUnits(102400)}));
        EXPECT_EQ(noCaixa(caixa), Money::fromUnits(47800));
        const double estoque = conn.scalar("select estoque from produtos where ean13 = :e", {{"e", unidade}}).toDouble();
        if (quitada) {
            conn.execute("update contas set status = 1, valor_quitato = valor_conta where idpedido = :id and serie = 1",
                         venda);
        }
        const int documentos = inteiro("select count(*) from nfe_xml");
        {
            NaTela tela(*this, pasta(), tmp.path() + "/satemu", conn);
            tela.ligaSat();
            tela.op.confirmations.push_back(true);
            const auto r = test::recusaDe<Recusa>([&] { CancelaUltimaVendaSAT(tela.dm, tela.acbr, 1); });
            if (quitada) {
                ASSERT_TRUE(r.has_value());
                EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgContaQuitadaCancelamento).arg(id));
            } else {
                EXPECT_FALSE(r.has_value()) << r->texto().toStdString();
            }
        }
        if (quitada) {
            // Nothing was undone, and the unit was not asked.
            EXPECT_EQ(texto(QString("select cancelado from pedido where id = %1").arg(id)), "N");
            EXPECT_EQ(inteiro("select count(*) from nfe_xml"), documentos);
            EXPECT_EQ(inteiro("select count(*) from contas where idpedido = :id and status = 0", venda), 2);
            EXPECT_EQ(noCaixa(caixa), Money::fromUnits(47800));
            // Out of the way of the next case.
            conn.execute("delete from caixa_mov");
            continue;
        }
        EXPECT_EQ(texto(QString("select cancelado from pedido where id = %1").arg(id)), "S");
        EXPECT_EQ(inteiro("select count(*) from contas where idpedido = :id and status = :s",
                          {{"id", id}, {"s", kContaCancelada}}),
                  3);
        const auto mov = conn.query("select dc, valor, id_caixa from caixa_mov where idpedido = :id order by id", venda);
        ASSERT_EQ(mov.size(), 2u);
        EXPECT_EQ(mov[1].value("DC").toString(), "D");
        EXPECT_EQ(Money::fromDouble(mov[1].value("VALOR").toDouble()), Money::fromUnits(47800));
        EXPECT_EQ(mov[1].value("ID_CAIXA").toInt(), caixa);
        EXPECT_EQ(noCaixa(caixa), Money());
        EXPECT_DOUBLE_EQ(conn.scalar("select estoque from produtos where ean13 = :e", {{"e", unidade}}).toDouble(),
                         estoque + 1);
    }
}

// Every refusal of the payment window holds through pdvctl too: each row is
// run on the window's logic and as a command, and neither writes a payment
// or a receivable.
TEST_F(FechamentoPdvctl, PaymentWindowRefusalsHoldThroughPdvctl)
{
    conn.execute("insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, "
                 "forma_pagto, quant_pagtos) values (gen_id(forma_pagto_id, 1), 'OUTRAS', 6, 'N', 'N', 'T', 'Outras', 1)");
    conn.execute("insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, "
                 "forma_pagto, quant_pagtos) values (gen_id(forma_pagto_id, 1), 'PIX', 9, 'N', 'N', 'T', 'Pix', 1)");
    auto forma = [&](const char* d) {
        return inteiro("select id from forma_pagto where descricao = :d", {{"d", QString::fromLatin1(d)}});
    };
    using Janela = std::function<void(pos::TFecharCupom&)>;
    auto tecla = [&](const char* f, int tipo) -> Janela {
        const int id = forma(f);
        return [id, tipo](pos::TFecharCupom& j) {
            j.SelecionaForma(id);
            j.TeclaForma(tipo);
        };
    };
    struct Caso {
        QStringList args;
        std::optional<Money> valor; // what the window's value prompt answers
        Janela janela;
        QString mensagem;
    };
    const Money m3019 = Money::fromUnits(301900);
    const Caso casos[] = {
        {{"--pagamento", "CREDIARIO:30,19"}, m3019, tecla("CREDIARIO", 4), QString::fromUtf8(pos::kMsgPrazoConsumidor)},
        {{"--pagamento", "OUTRAS:40"}, Money::fromUnits(400000), tecla("OUTRAS", 6),
         QString::fromUtf8(pos::kMsgTrocoSoDinheiro)},
        {{"--pagamento", "Dinheiro:0"}, Money(), tecla("DINHEIRO", 0), QString::fromUtf8(pos::kMsgInformeValor)},
        {{"--pagamento", "PIX:30,19"}, m3019,
         [&](pos::TFecharCupom& j) { j.AdicionaPagamentoForma(forma("PIX"), false); },
         QString::fromUtf8(pos::kMsgFormaTipoDesconhecido).arg("PIX").arg(9)},
        {{"--desconto", "-1"}, {}, [](pos::TFecharCupom& j) { j.SaiDesconto(Money::fromUnits(-10000)); },
         QString::fromUtf8(pos::kMsgDescontoNegativo)},
        {{"--acrescimo", "-1"}, {}, [](pos::TFecharCupom& j) { j.SaiAcrescimo(Money::fromUnits(-10000)); },
         QString::fromUtf8(pos::kMsgAcrescimoNegativo)},
        {{"--desconto", "30,19"}, {}, [&](pos::TFecharCupom& j) { j.SaiDesconto(m3019); },
         QString::fromUtf8(kMsgDescontoMaiorQueTotal)},
        {{"--acrescimo", "999999999,99"}, {}, [](pos::TFecharCupom& j) { j.SaiAcrescimo(kLimiteValor); },
         QString::fromUtf8(kMsgItemValorInvalido)},
    };
    const int id = vendaDe3019();
    const QVariantMap venda{{"id", id}};
    auto nadaGravado = [&] {
        EXPECT_EQ(inteiro("select count(*) from pedido_formapag where idpedido = :id", venda), 0);
        EXPECT_EQ(inteiro("select count(*) from contas"), 0);
        EXPECT_EQ(valor("select coalesce(desconto, 0) + coalesce(acrescimo, 0) from pedido where id = :id", venda),
                  Money());
        EXPECT_EQ(texto(QString("select confirmada from pedido where id = %1").arg(id)), "N");
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        {
            NaTela tela(*this, pasta(), tmp.path() + "/satemu", conn);
            tela.dm.Dados_Pedido(id, 0);
            pos::TFecharCupom janela(tela.dm, [&k](const QString&, Money) { return k.valor; });
            janela.FormShow();
            const auto r = test::recusaDe<Recusa>([&] { k.janela(janela); });
            ASSERT_TRUE(r.has_value()) << "the window";
            EXPECT_EQ(r->texto(), k.mensagem);
            janela.Cancelar();
        }
        nadaGravado();
        const Execucao e = pdvctl(QStringList{"fechar"} + k.args);
        EXPECT_EQ(e.codigo, 1);
        EXPECT_EQ(e.erro.trimmed(), "Erro: " + k.mensagem);
        nadaGravado();
    }
}

// A line, or a sale, past R$ 999.999.999,99 is refused when it is
// registered, and nothing is written; the amounts pdvctl shows are cut, as
// the totals are.
TEST_F(FechamentoPdvctl, AbsurdQuantitiesAreRefusedAndShownAmountsAreCut)
{
    conn.execute("update config set estoque_negatico = 'S'");
    const QString invalido = "Erro: " + QString::fromUtf8(kMsgItemValorInvalido);
    struct Caso {
        QStringList antes; // registered first (accepted)
        QString quantidade;
    };
    const Caso casos[] = {
        {{}, "999999999999"},
        {{}, "40200000"},          // 24,90 x 40.200.000 = 1.000.980.000,00
        {{"40000000"}, "200000"}, // 996.000.000,00 then 4.980.000,00 more
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.quantidade.toStdString());
        conn.execute("update pedido set cancelado = 'S' where confirmada = 'N'");
        for (const QString& q : k.antes) {
            ASSERT_EQ(pdvctl({"item", unidade, q}).codigo, 0);
        }
        const int vendas = inteiro("select count(*) from pedido");
        const int linhas = inteiro("select count(*) from pedido_itens");
        const Execucao e = pdvctl({"item", unidade, k.quantidade});
        EXPECT_EQ(e.codigo, 1);
        EXPECT_EQ(e.erro.trimmed(), invalido);
        EXPECT_EQ(inteiro("select count(*) from pedido"), vendas);
        EXPECT_EQ(inteiro("select count(*) from pedido_itens"), linhas);
    }

    // 0,335 kg at 7,49 is 2,50915: shown 2,50 on the line and in the total.
    conn.execute("update pedido set cancelado = 'S' where confirmada = 'N'");
    const QString tomate =
        conn.scalar("select min(ean13) from produtos where fracionado = 'S' and preco_venda = 7.49").toString();
    ASSERT_FALSE(tomate.isEmpty());
    ASSERT_EQ(pdvctl({"item", tomate, "0,335"}).codigo, 0);
    const Execucao m = pdvctl({"mostrar"});
    ASSERT_EQ(m.codigo, 0);
    EXPECT_TRUE(m.saida.contains("0,335 x 7,49 = 2,50")) << m.saida.toStdString();
    EXPECT_TRUE(m.saida.contains("Total: 2,50")) << m.saida.toStdString();
    EXPECT_FALSE(m.saida.contains("2,51")) << m.saida.toStdString();
}

// Arguments without their value, or an item number that is none, are
// refused with a message of their own, not the usage text.
TEST_F(FechamentoPdvctl, MissingOrBadArgumentsAreRefusedWithTheirOwnMessage)
{
    registraItens();
    const struct {
        QStringList args;
        QString erro;
    } casos[] = {
        {{"cancelar-item", "0"}, "Erro: Numero do Item inválido!"},
        {{"cancelar-item", "abc"}, "Erro: Numero do Item inválido!"},
        {{"fechar", "--pagamento"}, "Erro: Informe o valor depois de --pagamento."},
        {{"fechar", "--pagamento", "--cpf", "529.982.247-25"}, "Erro: Informe o valor depois de --pagamento."},
        {{"fechar", "--desconto"}, "Erro: Informe o valor depois de --desconto."},
        {{"fechar", "--acrescimo", "1,2,3"}, "Erro: " + QString::fromUtf8(kMsgItemValorInvalido)},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        const Execucao e = pdvctl(k.args);
        EXPECT_EQ(e.codigo, 1);
        EXPECT_EQ(e.erro.trimmed(), k.erro);
    }
    EXPECT_EQ(texto("select confirmada from pedido"), "N");
    EXPECT_EQ(inteiro("select count(*) from pedido_itens where cancelado = 'S'"), 0);
}

// A surcharge typed for pdvctl is the window's: the total, the change and
// the till follow it.
TEST_F(FechamentoPdvctl, SurchargeFromTheCommandLineReachesTotalChangeAndTill)
{
    const int caixa = abreCaixa();
    const int id = vendaDe3019();
    const Execucao e = pdvctl({"fechar", "--acrescimo", "2", "--pagamento", "Dinheiro:40"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    const QVariantMap venda{{"id", id}};
    EXPECT_EQ(valor("select acrescimo from pedido where id = :id", venda), Money::fromUnits(20000));
    EXPECT_EQ(valor("select valor_total from pedido where id = :id", venda), Money::fromUnits(321900));
    EXPECT_EQ(valor("select valor_troco from pedido where id = :id", venda), Money::fromUnits(78100));
    EXPECT_TRUE(e.saida.contains("Troco: R$ 7,81")) << e.saida.toStdString();
    EXPECT_EQ(noCaixa(caixa), Money::fromUnits(321900));
}

} // namespace

namespace {

// The demo shop's products are named as a shop names them, accents
// included, and are sold, shown and issued so.
TEST_F(FechamentoPdvctl, DemoProductNamesCarryTheirAccents)
{
    const QStringList nomes = {"AÇÚCAR REFINADO 1KG", "FEIJÃO CARIOCA TIPO 1 1KG", "CAFÉ TORRADO E MOÍDO 500G",
                               "PÃO FRANCÊS KG"};
    for (const QString& nome : nomes) {
        EXPECT_EQ(inteiro("select count(*) from produtos where descricao = :d", {{"d", nome}}), 1) << nome.toStdString();
    }
    const QString acucar = conn.scalar("select ean13 from produtos where descricao = :d", {{"d", nomes[0]}}).toString();
    ASSERT_EQ(pdvctl({"item", acucar}).codigo, 0);
    const Execucao m = pdvctl({"mostrar"});
    EXPECT_TRUE(m.saida.contains(nomes[0])) << m.saida.toStdString();
    EXPECT_EQ(conn.scalar("select descricao from pedido_itens").toString(), nomes[0]);
    // The demo's unit is sent the document as the UTF-8 it declares.
    const Execucao f = pdvctl({"fechar", "--pagamento", "Dinheiro:10"});
    EXPECT_EQ(f.codigo, 0) << f.erro.toStdString();
    EXPECT_TRUE(f.saida.contains("Troco: R$ 4,51")) << f.saida.toStdString();
}

} // namespace
