// The closing on a demo terminal with a card through the TEF manager
// simulator and cash, and with store credit: the card step, the CF-e on the
// SAT emulator, the TEF receipt and confirmation, the receivables.

#include "Recusas.h"
#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "SimuladorTEF.h"
#include "../payments/TefTeste.h"
#include "common/FuncoesPAF.h"
#include "common/Globals.h"
#include "common/Impressora.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "demo/DemoTerminal.h"
#include "fiscal/DmAcBr.h"
#include "payments/Tef.h"
#include "payments/TransacaoCartao.h"
#include "pos/AjustaSat.h"
#include "pos/FechamentoComando.h"
#include "pos/FechamentoCupom.h"
#include "fiscal/Sat.h"
#include "pos/VendaTerminal.h"
#include "registration/DmProdutos.h"
#include "payments/EtapasTef.h"
#include "pos/CancelamentoSat.h"
#include "sales/DmTramix.h"
#include "sales/RegistroMD5.h"
#include "shell/DmConexao.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace pdv;

namespace {

QStringList enviadosDesde(const tefsim::SimuladorTEF& sim, int desde);

class FechamentoTef : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        setenv("PDV_SATEMU_DIR", QFile::encodeName(tmp.path() + "/satemu").constData(), 1);
        unsetenv("PDV_SATEMU_CENARIO");
        ModoDocumento = 2;
        anterior = pastaTerminal();
        const QString pasta = tmp.path() + "/terminal";
        demo::criaTerminalDemo(pasta);
        setPastaTerminal(pasta);
        const ConfigIni cfg = ConfigIni::read(pasta + "/config.ini");
        conn.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()});
        db::setConexaoPadrao(&conn);
        dm.DataModuleCreate(conn);
        dm.entregaIdentidadeSat = [this](const TIdentidadeSat& id) {
            acbr.sCodAtivacao = id.codigoAtivacao;
            acbr.sSwHAssinatura = id.assinaturaSwH;
        };
        IDEmpresaAtual = 1;
        dm.Dados_Empresa(1);
        dm.CarregaDadosEmpresa();
        produtos.DataModuleCreate(dm);
        pos::DefineOperador(dm, {});
        // The demo's manager folder, with the simulator answering at each
        // pause of the exchange instead of a program of its own.
        sim = std::make_unique<tefsim::SimuladorTEF>(test::configuracaoSimulador(pasta + "/tef"));
        espera.aCada = [this] { sim->passo(); };
        // The application's identity the manager is told, as the programs load it.
        CarregaIdentidadeAplicacao(*dm.PAFECF);
        tef = std::make_unique<TTef>(*dm.PAFECF, transacao, espera);
        tef->iniciaPrograma = [](const QString&) { return false; };
        impressoraAnterior = setFabricaImpressoraRaw(
            [this](const QString&) { return std::make_unique<test::ImpressoraCaptura>(captura); });
        const QString arroz = conn.scalar("select min(ean13) from produtos where preco_venda = 24.90").toString();
        venda = pos::RegistraItem(dm, produtos, arroz, Quantidade::fromUnits(30000)).idPedido; // 74,70
    }
    void TearDown() override
    {
        paraGerenciador();
        setFabricaImpressoraRaw(impressoraAnterior);
        db::setConexaoPadrao(nullptr);
        setPastaTerminal(anterior);
        unsetenv("PDV_SATEMU_DIR");
    }

    // Every stored digest of the sale's rows (header, items, payments) is
    // the one its values give.
    void confereDigestos(int id, const char* fluxo)
    {
        SCOPED_TRACE(fluxo);
        EXPECT_TRUE(VerificaMD5Registro(dm, 0, id, 0)) << "header";
        for (const auto& r : conn.query("select id from pedido_itens where idpedido = :p", {{"p", id}})) {
            EXPECT_TRUE(VerificaMD5Registro(dm, 1, id, r.value("ID").toInt())) << "item " << r.value("ID").toInt();
        }
        const auto pagamentos = conn.query("select id from pedido_formapag where idpedido = :p", {{"p", id}});
        EXPECT_FALSE(pagamentos.empty());
        for (const auto& r : pagamentos) {
            EXPECT_TRUE(VerificaMD5Registro(dm, 8, id, r.value("ID").toInt())) << "payment " << r.value("ID").toInt();
        }
    }

    QString pasta() const { return tmp.path() + "/terminal"; }

    struct Execucao {
        int codigo = -1;
        bool morto = false;
        QString saida, erro;
    };
    // pdvctl venda ARGS on the test's terminal, killed at `falha` when given.
    Execucao pdvctl(QStringList args, const QString& falha = {})
    {
        args << "--terminal" << pasta();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PDV_SATEMU_DIR", tmp.path() + "/satemu");
        env.remove("PDV_SATEMU_CENARIO");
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

    // The manager simulator as a program of its own in the demo's manager
    // folder, for pdvctl; its output is the ledger of what it was sent.
    void iniciaGerenciador()
    {
        gerenciador.setProcessChannelMode(QProcess::SeparateChannels);
        gerenciador.start(QStringLiteral(PDV_BUILD_DIR "/tools/tefsim/pdv_tefsim"),
                          {"--pasta", pasta() + "/tef", "--intervalo-ms", "20"});
        ASSERT_TRUE(gerenciador.waitForStarted(10000)) << gerenciador.errorString().toStdString();
    }
    // Operations and NSUs the manager was sent, ATV aside.
    QStringList livroDoGerenciador()
    {
        if (gerenciador.isOpen()) {
            livro += QString::fromUtf8(gerenciador.readAllStandardOutput());
        }
        QStringList r;
        static const QRegularExpression linha(QStringLiteral("^([A-Z]{3}) [0-9]+( NSU ([0-9]+))? -> "));
        for (const QString& l : livro.split('\n')) {
            const auto m = linha.match(l);
            if (m.hasMatch() && m.captured(1) != "ATV") {
                r << (m.captured(3).isEmpty() ? m.captured(1) : m.captured(1) + " " + m.captured(3));
            }
        }
        return r;
    }
    void paraGerenciador()
    {
        if (gerenciador.state() != QProcess::NotRunning) {
            gerenciador.terminate();
            gerenciador.waitForFinished(10000);
        }
        livroDoGerenciador();
    }

    QProcess gerenciador;
    QString livro;
    QTemporaryDir tmp{test::testTempRoot() + "/fechamento-tef-XXXXXX"};
    QString anterior;
    db::Connection conn;
    test::ScriptedOperator op;
    TDmTramix dm;
    TDmAcBr acbr;
    TDmProdutos produtos;
    std::unique_ptr<tefsim::SimuladorTEF> sim;
    test::EsperaTeste espera;
    TTransacaoCartao transacao;
    std::unique_ptr<TTef> tef;
    test::Captura captura;
    FabricaImpressoraRaw impressoraAnterior;
    int venda = 0;
};

TEST_F(FechamentoTef, CardThroughTheManagerAndCashCloseWithOneDocument)
{
    const auto r = pos::FechaVendaTerminal(dm, acbr, tef.get(),
                                           {{"CARTAO", Money::fromDouble(50)}, {"DINHEIRO", Money::fromDouble(24.70)}}, {});
    EXPECT_EQ(r.idPedido, venda);
    EXPECT_TRUE(r.chave.startsWith("CFe")) << op.allTexts().join('|').toStdString();
    const auto cartao = conn.query("select * from pedido_formapag where idpedido = :p and tipo_documento = 2", {{"p", venda}});
    ASSERT_EQ(cartao.size(), 1u);
    EXPECT_EQ(cartao[0].value("VINCULAR").toString(), "S");
    EXPECT_EQ(cartao[0].value("CONFIRMADO").toString(), "S");
    EXPECT_EQ(cartao[0].value("NOME_REDE").toString(), "REDECARD");
    EXPECT_FALSE(cartao[0].value("NSU_DOC").toString().isEmpty());
    // The card went to the manager, then its receipt was printed and the
    // transaction confirmed.
    QStringList operacoes;
    for (const auto& req : sim->pedidos()) {
        operacoes << req.operacao;
    }
    EXPECT_EQ(operacoes, QStringList({"ATV", "CRT", "ATV", "CNF"}));
    EXPECT_FALSE(captura.trabalhos.isEmpty());
    EXPECT_EQ(conn.scalar("select confirmada from pedido where id = :p", {{"p", venda}}).toString(), "S");
    // The CF-e carries the card (03, credit) and the cash.
    const QString resposta = conn.scalar("select arquivo from nfe_xml").toString();
    const QByteArray cfe = QByteArray::fromBase64(resposta.split('|').value(6).toLatin1());
    EXPECT_TRUE(cfe.contains("<cMP>03</cMP><vMP>50.00</vMP>")) << cfe.constData();
    EXPECT_TRUE(cfe.contains("<cMP>01</cMP><vMP>24.70</vMP>")) << cfe.constData();
}

// Store credit to an identified customer through the payment window's F5
// (kind 4, its voucher asked for): three receivables and the voucher.
TEST_F(FechamentoTef, StoreCreditToACustomerCreatesItsInstalmentsAndItsVoucher)
{
    const int cliente = conn.scalar("select min(id) from contato where id <> (select cliente_padrao from config)").toInt();
    ASSERT_GT(cliente, 0);
    conn.execute("update pedido set idcliente = :c, cliente = 'MARIA' where id = :p", {{"c", cliente}, {"p", venda}});
    const int crediario = conn.scalar("select id from forma_pagto where descricao = 'CREDIARIO'").toInt();
    pos::TAmbienteFechamento amb;
    amb.dm = &dm;
    amb.acbr = &acbr;
    amb.pedeValor = [](const QString&, Money sugerido) { return std::optional<Money>(sugerido); };
    amb.mostraPagamentos = [&](pos::TFecharCupom& janela) {
        janela.FormShow();
        janela.SelecionaForma(crediario);
        op.confirmations.push_back(true); // print the voucher
        return janela.TeclaForma(4);
    };
    AjustaACBrSAT(dm, acbr);
    acbr.ACBrSAT1.Inicializar();
    const int antes = int(captura.trabalhos.size());
    const pos::TResultadoFechamento r = pos::FechaVenda(amb, venda, 2);
    ASSERT_EQ(r.fim, pos::TFimFechamento::Concluido) << op.allTexts().join('|').toStdString();
    EXPECT_TRUE(r.chave.startsWith("CFe"));
    const auto contas = conn.query("select valor_conta, serie, idcontato from contas where idpedido = :p order by serie",
                                   {{"p", venda}});
    ASSERT_EQ(contas.size(), 3u);
    EXPECT_DOUBLE_EQ(contas[0].value("VALOR_CONTA").toDouble(), 24.90);
    EXPECT_EQ(contas[2].value("SERIE").toInt(), 3);
    EXPECT_EQ(contas[0].value("IDCONTATO").toInt(), cliente);
    // The credit voucher, with the customer's name.
    ASSERT_EQ(int(captura.trabalhos.size()), antes + 1);
    EXPECT_TRUE(captura.trabalhos.last().contains("MARIA")) << captura.trabalhos.last().constData();
}

// A card on the stand-alone machine: the window closed aborts the closing
// with the sale open; typed, the row keeps the machine's data.
TEST_F(FechamentoTef, CardOnTheStandAloneMachine)
{
    const int cartao = conn.scalar("select id from forma_pagto where descricao = 'CARTAO'").toInt();
    const int bandeira = conn.scalar("select min(codigo) from bandeiras_tef").toInt();
    std::optional<DadosCartaoPos> dados;
    pos::TAmbienteFechamento amb;
    amb.dm = &dm;
    amb.acbr = &acbr;
    amb.tef = tef.get();
    amb.pedeValor = [](const QString&, Money sugerido) { return std::optional<Money>(sugerido); };
    amb.pedeCartaoPos = [&] { return dados; };
    amb.mostraPagamentos = [&](pos::TFecharCupom& janela) {
        janela.FormShow();
        if (janela.podeAlterarDescontoAcrescimo()) {
            janela.SelecionaForma(cartao);
            op.confirmations.push_back(false); // not through the manager
            return janela.TeclaForma(2);
        }
        return janela.Confirmar(); // the payment saved by the first try
    };
    AjustaACBrSAT(dm, acbr);
    acbr.ACBrSAT1.Inicializar();
    const auto r = test::recusaDe<Recusa>([&] { pos::FechaVenda(amb, venda, 2); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgAbortadoPeloUsuario));
    EXPECT_EQ(conn.scalar("select confirmada from pedido where id = :p", {{"p", venda}}).toString(), "N");
    EXPECT_TRUE(sim->pedidos().isEmpty());

    dados = DadosCartaoPos{false, bandeira, "778899"};
    ASSERT_EQ(pos::FechaVenda(amb, venda, 2).fim, pos::TFimFechamento::Concluido) << op.allTexts().join('|').toStdString();
    const auto linha = conn.query("select * from pedido_formapag where idpedido = :p", {{"p", venda}});
    ASSERT_EQ(linha.size(), 1u);
    EXPECT_EQ(linha[0].value("TIPO_TEF").toString(), "DEBITO");
    EXPECT_EQ(linha[0].value("NSU_DOC").toString(), "778899");
    EXPECT_EQ(linha[0].value("CONFIRMADO").toString(), "S");
    EXPECT_TRUE(sim->pedidos().isEmpty()); // nothing went to the manager
}

// After every way a sale closes (and a cancellation), each stored digest of
// its rows is the one its values give: the card and cheque rows the receipt
// step marks confirmed too.
TEST_F(FechamentoTef, EveryClosingLeavesTheDigestsOfTheSalesRowsRight)
{
    const QString arroz = conn.scalar("select min(ean13) from produtos where preco_venda = 24.90").toString();
    const int cliente = conn.scalar("select min(id) from contato where id <> (select cliente_padrao from config)").toInt();
    struct Fluxo {
        const char* nome;
        QList<pos::PagamentoComando> pagamentos;
        bool cliente = false;
    };
    const QList<Fluxo> fluxos = {
        {"cash", {{"DINHEIRO", Money::fromDouble(80)}}},
        {"cheque", {{"CHEQUE", Money::fromDouble(74.70)}}},
        {"one card", {{"CARTAO", Money::fromDouble(74.70)}}},
        {"two cards", {{"CARTAO", Money::fromDouble(50)}, {"CARTAO", Money::fromDouble(24.70)}}},
        {"store credit", {{"CREDIARIO", Money::fromDouble(74.70)}}, true},
    };
    bool primeira = true;
    for (const Fluxo& f : fluxos) {
        if (!primeira) {
            venda = pos::RegistraItem(dm, produtos, arroz, Quantidade::fromUnits(30000)).idPedido;
        }
        primeira = false;
        if (f.cliente) {
            conn.execute("update pedido set idcliente = :c, cliente = 'MARIA' where id = :p", {{"c", cliente}, {"p", venda}});
            AjustarMD5Pedido(dm, venda);
        }
        const auto r = pos::FechaVendaTerminal(dm, acbr, tef.get(), f.pagamentos, {});
        ASSERT_TRUE(r.chave.startsWith("CFe")) << f.nome << ": " << op.allTexts().join('|').toStdString();
        confereDigestos(venda, f.nome);
        EXPECT_EQ(conn.scalar("select count(*) from pedido_formapag where idpedido = :p and confirmado = 'N' "
                              "and (tipo_documento = 1 or tipo_documento = 2)",
                              {{"p", venda}})
                      .toInt(),
                  0)
            << f.nome;
    }
    // The last sale cancelled at the unit.
    op.confirmations.push_back(true);
    ASSERT_TRUE(CancelaUltimaVendaSAT(dm, acbr, 1)) << op.allTexts().join('|').toStdString();
    confereDigestos(venda, "cancellation");
}

// Killed between the card's approval and the document, the same command
// again (no restart) takes the approval up: one charge, confirmed once.
TEST_F(FechamentoTef, KilledAfterTheApprovalTheRetryUsesItAndChargesOnce)
{
    iniciaGerenciador();
    const Execucao morto = pdvctl({"fechar", "--pagamento", "CARTAO:74,70"}, "cartoes");
    ASSERT_TRUE(morto.morto) << morto.erro.toStdString();
    const Execucao e = pdvctl({"fechar"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    paraGerenciador();
    EXPECT_EQ(livroDoGerenciador(), QStringList({"CRT", "CNF 1001"}));
    const auto cartao = conn.query("select * from pedido_formapag where idpedido = :p", {{"p", venda}});
    ASSERT_EQ(cartao.size(), 1u);
    EXPECT_EQ(cartao[0].value("NSU_DOC").toString(), "1001");
    EXPECT_EQ(cartao[0].value("CONFIRMADO").toString(), "S");
    EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
    confereDigestos(venda, "retried closing");
}

// Killed after the card's approval, then the card replaced by cash: the
// approval is undone before the document, and neither the next card request
// nor a start confirms it (the customer is charged once, in cash).
TEST_F(FechamentoTef, KilledAfterTheApprovalACardReplacedByCashIsUndone)
{
    iniciaGerenciador();
    const Execucao morto = pdvctl({"fechar", "--pagamento", "CARTAO:74,70"}, "cartoes");
    ASSERT_TRUE(morto.morto) << morto.erro.toStdString();
    const Execucao e = pdvctl({"fechar", "--substituir", "--pagamento", "Dinheiro:80"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    EXPECT_TRUE(e.saida.contains("Troco: R$ 5,30")) << e.saida.toStdString();
    paraGerenciador();
    EXPECT_EQ(livroDoGerenciador(), QStringList({"CRT", "NCN 1001"}));
    EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
    const auto pagos = conn.query("select * from pedido_formapag where idpedido = :p", {{"p", venda}});
    ASSERT_EQ(pagos.size(), 1u);
    EXPECT_EQ(pagos[0].value("TIPO_DOCUMENTO").toInt(), 0);

    // The next start and the next card request find nothing to settle.
    const int desde = sim->pedidos().size();
    ResolvePendenciaTefInicio(*tef, dm.CdsPedidoFP, 1, dm.PAFECF->gCaixa);
    EXPECT_TRUE(enviadosDesde(*sim, desde).isEmpty()) << enviadosDesde(*sim, desde).join(',').toStdString();
    const QString arroz = conn.scalar("select min(ean13) from produtos where preco_venda = 24.90").toString();
    const int outra = pos::RegistraItem(dm, produtos, arroz, Quantidade::fromUnits(10000)).idPedido;
    const auto r = pos::FechaVendaTerminal(dm, acbr, tef.get(), {{"CARTAO", Money::fromDouble(24.90)}}, {});
    ASSERT_TRUE(r.chave.startsWith("CFe")) << op.allTexts().join('|').toStdString();
    const QStringList enviados = enviadosDesde(*sim, desde);
    ASSERT_FALSE(enviados.isEmpty());
    EXPECT_EQ(enviados.front(), "CRT") << enviados.join(',').toStdString();
    EXPECT_FALSE(op.allTexts().join('|').contains("re-imprimir")) << op.allTexts().join('|').toStdString();
    EXPECT_EQ(conn.scalar("select confirmado from pedido_formapag where idpedido = :p", {{"p", outra}}).toString(), "S");
    confereDigestos(venda, "card replaced by cash");
}

// The same with the card removed in the payment window (Del) and cash
// added: its approval is undone before the document.
TEST_F(FechamentoTef, KilledAfterTheApprovalACardDeletedInTheWindowIsUndone)
{
    iniciaGerenciador();
    const Execucao morto = pdvctl({"fechar", "--pagamento", "CARTAO:74,70"}, "cartoes");
    ASSERT_TRUE(morto.morto) << morto.erro.toStdString();
    paraGerenciador();
    const int dinheiro = conn.scalar("select min(id) from forma_pagto where upper(trim(descricao)) = 'DINHEIRO'").toInt();
    pos::TAmbienteFechamento amb;
    amb.dm = &dm;
    amb.acbr = &acbr;
    amb.tef = tef.get();
    amb.pedeValor = [](const QString&, Money) { return std::optional<Money>(Money::fromDouble(80)); };
    amb.mostraPagamentos = [&](pos::TFecharCupom& janela) {
        janela.FormShow();
        op.confirmations.push_back(true); // "delete it?"
        if (!janela.ExcluiPagamento()) {
            return false;
        }
        janela.AdicionaPagamentoForma(dinheiro, false);
        return janela.sOK || janela.Confirmar();
    };
    AjustaACBrSAT(dm, acbr);
    acbr.ACBrSAT1.Inicializar();
    const int desde = sim->pedidos().size();
    ASSERT_EQ(pos::FechaVenda(amb, venda, 2).fim, pos::TFimFechamento::Concluido) << op.allTexts().join('|').toStdString();
    EXPECT_EQ(enviadosDesde(*sim, desde), QStringList{"NCN 1001"});
    EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
    const auto pagos = conn.query("select * from pedido_formapag where idpedido = :p", {{"p", venda}});
    ASSERT_EQ(pagos.size(), 1u);
    EXPECT_EQ(pagos[0].value("TIPO_DOCUMENTO").toInt(), 0);
}

// Killed between the document and the card's confirmation, then a cash
// sale, then a start: the issued sale's card is confirmed (not undone) and
// its row says so.
TEST_F(FechamentoTef, KilledAfterTheDocumentTheNextStartConfirmsTheCard)
{
    iniciaGerenciador();
    const Execucao morto = pdvctl({"fechar", "--pagamento", "CARTAO:74,70"}, "venda-confirmada");
    ASSERT_TRUE(morto.morto) << morto.erro.toStdString();
    const QString arroz = conn.scalar("select min(ean13) from produtos where preco_venda = 24.90").toString();
    ASSERT_EQ(pdvctl({"item", arroz}).codigo, 0);
    const Execucao dinheiro = pdvctl({"fechar", "--pagamento", "Dinheiro:30"});
    ASSERT_EQ(dinheiro.codigo, 0) << dinheiro.erro.toStdString();
    paraGerenciador();
    EXPECT_EQ(livroDoGerenciador(), QStringList({"CRT"}));

    // The start, against the simulator of this process.
    const int antes = sim->pedidos().size();
    ResolvePendenciaTefInicio(*tef, dm.CdsPedidoFP, 1, dm.PAFECF->gCaixa);
    QStringList enviados;
    for (int k = antes; k < sim->pedidos().size(); ++k) {
        if (sim->pedidos()[k].operacao != "ATV") {
            enviados << sim->pedidos()[k].operacao + " " + sim->pedidos()[k].campos.value("012-000");
        }
    }
    EXPECT_EQ(enviados, QStringList{"CNF 1001"});
    const auto cartao = conn.query("select * from pedido_formapag where idpedido = :p", {{"p", venda}});
    ASSERT_EQ(cartao.size(), 1u);
    EXPECT_EQ(cartao[0].value("CONFIRMADO").toString(), "S");
    EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
    confereDigestos(venda, "settled at start");
}

// What the manager was sent since request `desde`, ATV aside, as
// "OPERATION NSU".
QStringList enviadosDesde(const tefsim::SimuladorTEF& sim, int desde)
{
    QStringList r;
    for (int k = desde; k < sim.pedidos().size(); ++k) {
        const auto& p = sim.pedidos()[k];
        if (p.operacao != "ATV") {
            r << (p.operacao + " " + p.campos.value("012-000")).trimmed();
        }
    }
    return r;
}

// Cancelling the last issued sale cancels each of its confirmed cards at the
// manager (CNC, then the cancellation confirmed) and marks their rows; the
// sale's cash is left alone.
TEST_F(FechamentoTef, CancellingTheLastSaleCancelsEachOfItsCards)
{
    const QString arroz = conn.scalar("select min(ean13) from produtos where preco_venda = 24.90").toString();
    const struct {
        const char* caso;
        QList<pos::PagamentoComando> pagamentos;
    } casos[] = {
        {"one card", {{"CARTAO", Money::fromDouble(50)}, {"DINHEIRO", Money::fromDouble(24.70)}}},
        {"two cards", {{"CARTAO", Money::fromDouble(50)}, {"CARTAO", Money::fromDouble(24.70)}}},
    };
    bool primeira = true;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.caso);
        if (!primeira) {
            venda = pos::RegistraItem(dm, produtos, arroz, Quantidade::fromUnits(30000)).idPedido;
        }
        primeira = false;
        const auto r = pos::FechaVendaTerminal(dm, acbr, tef.get(), caso.pagamentos, {});
        ASSERT_TRUE(r.chave.startsWith("CFe")) << op.allTexts().join('|').toStdString();
        QStringList nsus;
        for (const auto& l : conn.query("select nsu_doc from pedido_formapag where idpedido = :p and tipo_documento = 2 "
                                        "order by id",
                                        {{"p", venda}})) {
            nsus << l.value("NSU_DOC").toString().trimmed();
        }
        ASSERT_FALSE(nsus.isEmpty());
        ASSERT_TRUE(TTef::copiasGuardadas().isEmpty()); // the copies went at confirmation

        const int antes = sim->pedidos().size();
        op.confirmations.push_back(true);
        ASSERT_TRUE(CancelaUltimaVendaSAT(dm, acbr, 1, tef.get())) << op.allTexts().join('|').toStdString();
        // Each card cancelled by its NSU, amount and network, once; each
        // cancellation confirmed.
        QList<Money> valores;
        for (const auto& l : conn.query("select valor from pedido_formapag where idpedido = :p and tipo_documento = 2 "
                                        "order by id desc",
                                        {{"p", venda}})) {
            valores << Money::fromDouble(l.value("VALOR").toDouble());
        }
        QStringList cancelados;
        QStringList valoresCnc;
        for (int k = antes; k < sim->pedidos().size(); ++k) {
            const auto& p = sim->pedidos()[k];
            if (p.operacao == "CNC") {
                cancelados << p.campos.value("012-000");
                valoresCnc << p.campos.value("003-000");
                EXPECT_EQ(p.campos.value("010-000"), "REDECARD");
            }
        }
        QStringList nsusDesc = nsus;
        std::reverse(nsusDesc.begin(), nsusDesc.end());
        EXPECT_EQ(cancelados, nsusDesc);
        QStringList centavos;
        for (const Money& v : valores) {
            centavos << QString::number(v.units() / 100);
        }
        EXPECT_EQ(valoresCnc, centavos);
        const QStringList enviados = enviadosDesde(*sim, antes);
        EXPECT_EQ(enviados.filter(QRegularExpression("^CNC ")).size(), nsus.size()) << enviados.join(',').toStdString();
        EXPECT_EQ(enviados.filter(QRegularExpression("^CNF ")).size(), nsus.size()) << enviados.join(',').toStdString();
        EXPECT_EQ(conn.scalar("select cancelado from pedido where id = :p", {{"p", venda}}).toString(), "S");
        EXPECT_EQ(conn.scalar("select count(*) from pedido_formapag where idpedido = :p and tipo_documento = 2 "
                              "and confirmado = 'C'",
                              {{"p", venda}})
                      .toInt(),
                  nsus.size());
        EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
        confereDigestos(venda, caso.caso);
        // A start afterwards has nothing to send.
        const int depois = sim->pedidos().size();
        ResolvePendenciaTefInicio(*tef, dm.CdsPedidoFP, 1, dm.PAFECF->gCaixa);
        EXPECT_TRUE(enviadosDesde(*sim, depois).isEmpty());
    }
}

// With the SiTef manager the terminal sends no CNC: the operator is told
// which card to cancel at the manager, and nothing is left recorded.
TEST_F(FechamentoTef, WithSiTefTheCancelledSalesCardIsNamedToTheOperator)
{
    const auto r = pos::FechaVendaTerminal(dm, acbr, tef.get(), {{"CARTAO", Money::fromDouble(74.70)}}, {});
    ASSERT_TRUE(r.chave.startsWith("CFe")) << op.allTexts().join('|').toStdString();
    const QString nsu = conn.scalar("select nsu_doc from pedido_formapag where idpedido = :p", {{"p", venda}}).toString().trimmed();
    dm.PAFECF->sTipoTef = 1;
    sim->configuracao().tipoTef = 1;
    const int antes = sim->pedidos().size();
    op.confirmations.push_back(true);
    ASSERT_TRUE(CancelaUltimaVendaSAT(dm, acbr, 1, tef.get())) << op.allTexts().join('|').toStdString();
    EXPECT_TRUE(enviadosDesde(*sim, antes).isEmpty());
    EXPECT_TRUE(op.texts("warn").contains(QString::fromUtf8(kMsgCartaoCancelarNoGerenciador).arg(nsu, "74,70")))
        << op.allTexts().join('|').toStdString();
    EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
}

// The unit refuses the cancellation: the sale stands and its card stays
// charged, nothing is sent to the manager and nothing is left to settle.
TEST_F(FechamentoTef, ACancellationTheUnitRefusesLeavesTheCardsAlone)
{
    const auto r = pos::FechaVendaTerminal(dm, acbr, tef.get(), {{"CARTAO", Money::fromDouble(74.70)}}, {});
    ASSERT_TRUE(r.chave.startsWith("CFe")) << op.allTexts().join('|').toStdString();
    // Past the unit's 30 minutes.
    setenv("PDV_SATEMU_AGORA", QDateTime::currentDateTime().addSecs(3600).toString("yyyyMMddHHmmss").toLatin1().constData(), 1);
    const int antes = sim->pedidos().size();
    op.confirmations.push_back(true);
    const auto recusa = test::recusaDe<Recusa>([&] { CancelaUltimaVendaSAT(dm, acbr, 1, tef.get()); });
    unsetenv("PDV_SATEMU_AGORA");
    ASSERT_TRUE(recusa.has_value());
    EXPECT_TRUE(enviadosDesde(*sim, antes).isEmpty());
    EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
    EXPECT_EQ(conn.scalar("select cancelado from pedido where id = :p", {{"p", venda}}).toString(), "N");
    EXPECT_EQ(conn.scalar("select confirmado from pedido_formapag where idpedido = :p", {{"p", venda}}).toString(), "S");
}

// The card's cancellation does not go through (the manager silent; its
// receipt not printed, so the cancellation is undone): the sale stays
// cancelled, the operator is told which card is still charged, and the next
// start cancels it, once.
TEST_F(FechamentoTef, ACardCancellationThatDidNotGoThroughIsToldAndSentAtTheNextStart)
{
    const QString arroz = conn.scalar("select min(ean13) from produtos where preco_venda = 24.90").toString();
    const struct {
        const char* caso;
        bool gerenciadorMudo;
        bool impressoraFalha;
        QStringList enviados; // to the manager by the cancellation, ATV aside (NSU of the card: %1)
    } casos[] = {
        {"manager silent", true, false, {}},
        {"receipt not printed", false, true, {"CNC %1", "NCN"}},
    };
    bool primeira = true;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.caso);
        if (!primeira) {
            venda = pos::RegistraItem(dm, produtos, arroz, Quantidade::fromUnits(30000)).idPedido;
        }
        primeira = false;
        const auto r = pos::FechaVendaTerminal(dm, acbr, tef.get(), {{"CARTAO", Money::fromDouble(74.70)}}, {});
        ASSERT_TRUE(r.chave.startsWith("CFe")) << op.allTexts().join('|').toStdString();
        const QString nsu =
            conn.scalar("select nsu_doc from pedido_formapag where idpedido = :p", {{"p", venda}}).toString().trimmed();
        if (caso.gerenciadorMudo) {
            sim->setCenario(tefsim::Cenario::SemStatus);
        }
        captura.falha = caso.impressoraFalha;
        const int antes = sim->pedidos().size();
        op.log.clear();
        op.confirmations.push_back(true);  // the cancellation
        op.confirmations.push_back(false); // no second try of the receipt
        ASSERT_TRUE(CancelaUltimaVendaSAT(dm, acbr, 1, tef.get())) << op.allTexts().join('|').toStdString();
        op.confirmations.clear();
        QStringList esperados;
        for (const QString& e : caso.enviados) {
            esperados << (e.contains("%1") ? e.arg(nsu) : e);
        }
        QStringList enviados = enviadosDesde(*sim, antes);
        for (QString& e : enviados) {
            if (e.startsWith("NCN")) {
                e = "NCN"; // it names the cancellation's own NSU
            }
        }
        EXPECT_EQ(enviados, esperados);
        EXPECT_EQ(conn.scalar("select cancelado from pedido where id = :p", {{"p", venda}}).toString(), "S");
        EXPECT_EQ(conn.scalar("select confirmado from pedido_formapag where idpedido = :p", {{"p", venda}}).toString(), "S");
        EXPECT_TRUE(op.texts("warn").contains(QString::fromUtf8(kMsgCartaoNaoCancelado).arg(nsu, "74,70")))
            << op.allTexts().join('|').toStdString();
        EXPECT_EQ(TTef::copiasGuardadas().size(), 1);

        // The next start, the manager up and the printer back: one CNC and
        // its confirmation, then nothing more.
        sim->setCenario(tefsim::Cenario::Aprova);
        captura.falha = false;
        for (int inicio = 0; inicio < 2; ++inicio) {
            const int desde = sim->pedidos().size();
            ResolvePendenciaTefInicio(*tef, dm.CdsPedidoFP, 1, dm.PAFECF->gCaixa);
            const QStringList agora = enviadosDesde(*sim, desde);
            if (inicio == 0) {
                ASSERT_EQ(agora.size(), 2) << agora.join(',').toStdString();
                EXPECT_EQ(agora[0], "CNC " + nsu);
                EXPECT_TRUE(agora[1].startsWith("CNF ")) << agora[1].toStdString();
            } else {
                EXPECT_TRUE(agora.isEmpty()) << agora.join(',').toStdString();
            }
        }
        EXPECT_EQ(conn.scalar("select confirmado from pedido_formapag where idpedido = :p", {{"p", venda}}).toString(), "C");
        EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
        confereDigestos(venda, caso.caso);
    }
}

// Stopped after the cards were recorded but before the unit answered: the
// sale stands, so the next start drops the record and sends nothing.
TEST_F(FechamentoTef, StoppedBeforeTheUnitTheNextStartLeavesTheCardCharged)
{
    const auto r = pos::FechaVendaTerminal(dm, acbr, tef.get(), {{"CARTAO", Money::fromDouble(74.70)}}, {});
    ASSERT_TRUE(r.chave.startsWith("CFe")) << op.allTexts().join('|').toStdString();
    ASSERT_EQ(PreparaCancelamentoCartoes(*tef, venda).size(), 1);
    const int desde = sim->pedidos().size();
    ResolvePendenciaTefInicio(*tef, dm.CdsPedidoFP, 1, dm.PAFECF->gCaixa);
    EXPECT_TRUE(enviadosDesde(*sim, desde).isEmpty());
    EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
    EXPECT_EQ(conn.scalar("select confirmado from pedido_formapag where idpedido = :p", {{"p", venda}}).toString(), "S");
    confereDigestos(venda, "sale standing");
}

// Killed between the document's cancellation and its card's (pdvctl, as F5
// does it): the next start cancels the card, once.
TEST_F(FechamentoTef, KilledAfterTheSaleWasCancelledTheNextStartCancelsItsCardOnce)
{
    iniciaGerenciador();
    const Execucao fechada = pdvctl({"fechar", "--pagamento", "CARTAO:74,70"});
    ASSERT_EQ(fechada.codigo, 0) << fechada.erro.toStdString();
    setenv("PDV_SENHA_SUPERVISOR", "1234", 1);
    const Execucao morto = pdvctl({"cancelar-ultima", "--supervisor", "ADMIN"}, "venda-cancelada");
    unsetenv("PDV_SENHA_SUPERVISOR");
    ASSERT_TRUE(morto.morto) << morto.erro.toStdString();
    paraGerenciador();
    EXPECT_EQ(livroDoGerenciador(), QStringList({"CRT", "CNF 1001"}));
    EXPECT_EQ(conn.scalar("select cancelado from pedido where id = :p", {{"p", venda}}).toString(), "S");

    // The start, against the simulator of this process; then another.
    for (int inicio = 0; inicio < 2; ++inicio) {
        const int desde = sim->pedidos().size();
        ResolvePendenciaTefInicio(*tef, dm.CdsPedidoFP, 1, dm.PAFECF->gCaixa);
        const QStringList enviados = enviadosDesde(*sim, desde);
        if (inicio == 0) {
            ASSERT_EQ(enviados.size(), 2) << enviados.join(',').toStdString();
            EXPECT_EQ(enviados[0], "CNC 1001");
            EXPECT_TRUE(enviados[1].startsWith("CNF ")) << enviados[1].toStdString();
        } else {
            EXPECT_TRUE(enviados.isEmpty()) << enviados.join(',').toStdString();
        }
    }
    EXPECT_EQ(conn.scalar("select confirmado from pedido_formapag where idpedido = :p", {{"p", venda}}).toString(), "C");
    EXPECT_TRUE(TTef::copiasGuardadas().isEmpty());
    confereDigestos(venda, "cancelled at start");
}

} // namespace
