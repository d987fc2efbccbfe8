// The sale screen's logic on the demo shop: codes queued and registered one
// at a time, each bad code dropped with its message while the next one
// registers, the screen's lines and totals, opening, stamping and cancelling
// the sale, and the keys that refuse.

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/ClienteCupom.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/Terminal.h"
#include "demo/DemoTerminal.h"
#include "registration/DmProdutos.h"
#include "sales/Abastecimento.h"
#include "sales/DmTramix.h"
#include "pos/EmissorCupom.h"
#include "shell/Sistema.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace pdv;

namespace {

struct Linha {
    QString ean;
    QString quantidade; // four decimals, dot
    bool operator==(const Linha&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Linha& l)
{
    return os << l.ean.toStdString() << " x " << l.quantidade.toStdString();
}

// The scripted operator, also noting which questions were asked with "Não"
// preselected (a Yes that loses work).
class OperadorTeste : public test::ScriptedOperator {
public:
    bool confirmNao(const QString& question, const QString& title) override
    {
        naoPreselecionado << question;
        return confirm(question, title);
    }
    QStringList naoPreselecionado;
};

class EmissorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The demo terminal's SAT is the unit emulator of this build.
        setenv("PDV_SATEMU_DIR", QFile::encodeName(pasta.path() + "/satemu").constData(), 1);
        unsetenv("PDV_SATEMU_CENARIO");
        demo::criaTerminalDemo(pasta.path() + "/terminal");
        setPastaTerminal(pasta.path() + "/terminal");
        sistema.criaModulos();
        IDEmpresaAtual = 1;
        ModoDocumento = 2;
        gClienteCupom = {};
        TFuncoesPAF& paf = sistema.PAFECF();
        paf.gNomeOperador = "OPERADOR DE CAIXA";
        paf.gNumDigito = 5;
        paf.gDigito = "2";
        paf.sControleECFAtivo = 0;

        unidade = ean("ARROZ BRANCO TIPO 1 5KG");   // 24,90 a unit, whole quantities only
        quilo = ean("QUEIJO MUSSARELA FATIADO KG"); // fractions allowed
        combustivel = ean("FEIJÃO CARIOCA TIPO 1 1KG");
        semPreco = ean("AÇÚCAR REFINADO 1KG");
        semClassificacao = ean("SAL REFINADO 1KG");
        // The cheese is weighed: its scale labels carry product code 12345
        // and the price, at 9,95 a kilo.
        c().execute("update produtos set ean13 = '0000000012345', preco_venda = 9.95 where ean13 = :e",
                    {{"e", quilo}});
        quilo = "0000000012345";
        c().execute("update produtos set combustivel = 'S' where ean13 = :e", {{"e", combustivel}});
        c().execute("update produtos set preco_venda = 0 where ean13 = :e", {{"e", semPreco}});
        c().execute("update produtos set tributacao = null where ean13 = :e", {{"e", semClassificacao}});

        criaEmissor();
    }
    void TearDown() override
    {
        emissor.reset();
        gClienteCupom = {};
        LimpaAbastecimento(gAbastecimento);
        db::setConexaoPadrao(nullptr);
        ModoDocumento = 2;
        unsetenv("PDV_SATEMU_DIR");
    }

    void criaEmissor()
    {
        emissor = std::make_unique<pos::TEmissorCupom>(sistema.DmTramix(), sistema.DmProdutos(), sistema.DmAcBr());
        emissor->identificaCliente = [this] {
            ++clientesPedidos;
            return clienteConfirma;
        };
        emissor->focoCodigo = [this] { ++focos; };
        emissor->FormShow();
        op.clear();
    }

    db::Connection& c() { return db::conexaoPadrao(); }

    QString ean(const char* descricao)
    {
        const QString e = c().scalar("select ean13 from produtos where descricao = :d", {{"d", descricao}}).toString();
        EXPECT_FALSE(e.isEmpty()) << descricao;
        return e;
    }

    // Types each code and Enter, then lets the queue run dry, tick by tick.
    void digita(const QStringList& codigos)
    {
        for (const QString& codigo : codigos) {
            emissor->EdtProdutoExit(codigo);
        }
        esvazia();
    }
    void esvazia()
    {
        for (int i = 0; i < 10000 && !emissor->CdsListaProd().empty(); ++i) {
            emissor->TimerItensTimer();
        }
        ASSERT_TRUE(emissor->CdsListaProd().empty());
    }

    int idVenda() { return sistema.DmTramix().CdsPedidos.integer("ID"); }

    // The lines of the sale on the screen, as stored.
    QList<Linha> linhas()
    {
        QList<Linha> r;
        if (!emissor->vendaAberta()) {
            return r;
        }
        for (const db::Row& l : c().query("select ean13, quantidade from pedido_itens where idpedido = :p "
                                          "order by num_item",
                                          {{"p", idVenda()}})) {
            r.append({l.text("EAN13"), Money::fromDouble(l.real("QUANTIDADE")).toString(4).replace(',', '.')});
        }
        return r;
    }

    int pedidos() { return c().scalar("select count(*) from pedido").toInt(); }

    QTemporaryDir pasta{test::testTempRoot() + "/emissor-XXXXXX"};
    OperadorTeste op;
    FixedClock relogio{QDateTime(QDate(2026, 3, 15), QTime(9, 0))};
    ScopedClock usaRelogio{relogio};
    Sistema sistema;
    std::unique_ptr<pos::TEmissorCupom> emissor;
    bool clienteConfirma = true;
    int clientesPedidos = 0;
    int focos = 0;
    QString unidade, quilo, combustivel, semPreco, semClassificacao;
};

TEST_F(EmissorTest, ShowLeavesAFreeScreenWithZeroesAndItsStatusPanels)
{
    const pos::TTelaEmissor& t = emissor->tela();
    EXPECT_EQ(t.informa, "Caixa Livre");
    EXPECT_EQ(t.preco, "0,00");
    EXPECT_EQ(t.quantidade, "0,000");
    EXPECT_EQ(t.totalItem, "0,00");
    EXPECT_EQ(t.totalCupom, "0,00");
    EXPECT_TRUE(t.memo.isEmpty());
    EXPECT_EQ(t.paineis[0], "Ultimo Documento: ");
    EXPECT_EQ(t.paineis[1], "Operador: OPERADOR DE CAIXA");
    EXPECT_EQ(t.paineis[2], "PDV: 001");
    EXPECT_EQ(t.paineis[3], "Pressione Ctrl+Alt+M para o menu fiscal");
    EXPECT_TRUE(t.paineis[4] == "SAT Inicializado" || t.paineis[4] == "SAT não Inicializado") << t.paineis[4].toStdString();
    EXPECT_EQ(t.paineis[5], "MODO: Normal");
    EXPECT_TRUE(t.comandosHabilitados);
    EXPECT_FALSE(emissor->vendaAberta());
    EXPECT_EQ(emissor->cadenciaMs(), 500);
}

TEST_F(EmissorTest, CadenceIsATerminalSetting)
{
    for (int ms : {0, 120}) {
        IniFile ini(sistema.PAFECF().caminhoArquivoINI());
        ini.writeInteger("GERAL", "CADENCIA_ITENS_MS", ms);
        ASSERT_TRUE(ini.save());
        criaEmissor();
        EXPECT_EQ(emissor->cadenciaMs(), ms);
    }
}

// Every edge case of the code entry: the code alone, then the same code
// followed by a good one, which must register whatever happened to the first.
TEST_F(EmissorTest, EachCodeRegistersOrIsDroppedWithItsMessageAndTheNextOneRegisters)
{
    const QString naoPode = "Produto não pode ser vendido. verifique!";
    struct Caso {
        const char* nome;
        QString codigo;
        bool automatico;
        QStringList vermelhas; // red notices, in order
        QStringList avisos;    // warning boxes
        QList<Linha> registra;
    };
    const Caso casos[] = {
        {"plain code", unidade, false, {}, {}, {{unidade, "1.0000"}}},
        {"3X", "3X" + unidade, false, {}, {}, {{unidade, "3.0000"}}},
        {"2,5x lower case", "2,5x" + quilo, false, {}, {}, {{quilo, "2.5000"}}},
        {"2X of a whole-unit product", "2X" + unidade, false, {}, {}, {{unidade, "2.0000"}}},
        {"priced label, N 5, prefix 2: 19,90 at 9,95", "2123450019907", false, {}, {}, {{quilo, "2.0000"}}},
        {"0X", "0X" + unidade, false, {"A quantidade não pode ser zero ou negativa!"}, {}, {}},
        {"-1X", "-1X" + unidade, false, {"A quantidade não pode ser zero ou negativa!"}, {}, {}},
        {"X first", "X" + unidade, false, {"Código informado de forma incorreta. Verifique!"}, {}, {}},
        {"letters before X", "ABX" + unidade, false, {"Q quantidade informada para o produto é inválida!"}, {}, {}},
        {"nothing after X", "3X", false, {}, {}, {}},
        {"letters", "ABC123", false, {"Produto não cadastrado!"}, {}, {}},
        {"label with an X is a plain code", "2X12345001990", false, {"Produto não cadastrado!"}, {}, {}},
        {"label of 12", "212345001990", false, {"Produto não cadastrado!"}, {}, {}},
        {"label of 14", "21234500199070", false, {"Produto não cadastrado!"}, {}, {}},
        {"fractional of a whole-unit product", "1,5X" + unidade, false,
         {"Este produto não pode ser vendido com quantidade fracionada!"}, {}, {}},
        {"fuel typed", combustivel, false, {"Não é permitido vender combustível desta forma!"}, {}, {}},
        {"fuel from its dispensing", combustivel, true, {}, {}, {{combustivel, "1.0000"}}},
        {"no price", semPreco, false, {"Produto sem preço de venda. Verifique!!!", naoPode}, {}, {}},
        {"no classification", semClassificacao, false, {"Produto sem classificação. Verifique!!!", naoPode}, {}, {}},
        {"empty code", "", false, {}, {"É necessário informar o código do produto!!!"}, {}},
    };
    for (bool seguido : {false, true}) {
        for (const Caso& k : casos) {
            SCOPED_TRACE(std::string(k.nome) + (seguido ? ", then a good code" : ""));
            const QList<Linha> antes = linhas();
            op.clear();
            emissor->enfileira(k.codigo, k.automatico);
            if (seguido) {
                emissor->EdtProdutoExit(unidade);
            }
            esvazia();
            EXPECT_EQ(op.texts("red"), k.vermelhas);
            EXPECT_EQ(op.texts("warn"), k.avisos);
            EXPECT_TRUE(op.texts("error").isEmpty()) << op.texts("error").join('|').toStdString();
            QList<Linha> esperadas = antes + k.registra;
            if (seguido) {
                esperadas.append({unidade, "1.0000"});
            }
            EXPECT_EQ(linhas(), esperadas);
            EXPECT_TRUE(emissor->tela().comandosHabilitados);
        }
    }
    EXPECT_EQ(clientesPedidos, 1); // the first code opened the sale, once
    EXPECT_EQ(pedidos(), c().scalar("select count(*) from pedido").toInt());
}

TEST_F(EmissorTest, ItemLinesAndTotalsFollowEveryItem)
{
    c().execute("update produtos set aliquota_icms = 7 where ean13 = :e", {{"e", unidade}});
    // The commands are off while the line is saved, and back after it.
    QList<bool> habilitados;
    emissor->telaAlterada = [&] { habilitados << emissor->tela().comandosHabilitados; };
    digita({"3X" + unidade});
    EXPECT_TRUE(habilitados.contains(false));
    EXPECT_TRUE(habilitados.last());
    const pos::TTelaEmissor& t = emissor->tela();
    EXPECT_EQ(t.informa, "Caixa Ocupado!");
    EXPECT_EQ(t.produto, "ARROZ BRANCO TIPO 1 5KG");
    EXPECT_EQ(t.memo, (QStringList{"001  " + unidade + "  ARROZ BRANCO TIPO 1 5KG", "3,000  UN  24,90  74,70   T 07,00"}));
    EXPECT_EQ(t.preco, "24,90");
    EXPECT_EQ(t.quantidade, "3,000");
    EXPECT_EQ(t.totalItem, "74,70");
    EXPECT_EQ(t.totalCupom, "74,70");

    // A weighed item after it: 2,5 kg at 9,95 = 24,875, cut to 24,87.
    digita({"2,5X" + quilo});
    EXPECT_EQ(t.memo.mid(2), (QStringList{"002  " + quilo + "  QUEIJO MUSSARELA FATIADO KG", "2,500  KG  9,95  24,87   T 18,00"}));
    EXPECT_EQ(t.totalItem, "24,87");
    EXPECT_EQ(t.totalCupom, "99,57");

    // Ctrl+Alt+D: the next item asks for its discount, once.
    int janelas = 0;
    emissor->registraDescAcres = [&]() -> std::optional<pos::TDescAcres> {
        ++janelas;
        return pos::TDescAcres{Money::fromUnits(15000), Money(), false};
    };
    emissor->ActDescontoItemExecute();
    digita({unidade, unidade});
    EXPECT_EQ(janelas, 1);
    EXPECT_EQ(t.memo.mid(4), (QStringList{"003  " + unidade + "  ARROZ BRANCO TIPO 1 5KG", "1,000  UN  24,90  23,40   T 07,00",
                                          "Desconto no item 003         -1,50", "004  " + unidade + "  ARROZ BRANCO TIPO 1 5KG",
                                          "1,000  UN  24,90  24,90   T 07,00"}));
    EXPECT_EQ(t.totalCupom, "147,87");
    EXPECT_FALSE(emissor->xAtivaDesconto);
    // The header carries the lines' tax burden, as pdvctl's lines do.
    EXPECT_GT(c().scalar("select valor_carga_trib from pedido where id = :p", {{"p", idVenda()}}).toDouble(), 0.0);
}

TEST_F(EmissorTest, AScaleWeightIsTheQuantityOfOneItemOnly)
{
    emissor->pPesoBalanca = Quantidade::fromUnits(12345); // 1,2345 kg
    digita({quilo, quilo});
    EXPECT_EQ(linhas(), (QList<Linha>{{quilo, "1.2340"}, {quilo, "1.0000"}}));
}

TEST_F(EmissorTest, OpeningStampingAndTheCustomerWindow)
{
    // No sale and the customer window cancelled: nothing at all.
    clienteConfirma = false;
    const int antes = pedidos();
    digita({unidade, "2X" + unidade});
    EXPECT_EQ(pedidos(), antes);
    EXPECT_TRUE(op.log.empty()) << op.allTexts().join('|').toStdString();
    EXPECT_FALSE(emissor->vendaAberta());
    EXPECT_EQ(emissor->tela().informa, "Caixa Livre");

    // F2 opens one.
    clienteConfirma = true;
    emissor->ActIncluirCupomExecute();
    ASSERT_TRUE(emissor->vendaAberta());
    EXPECT_EQ(pedidos(), antes + 1);
    EXPECT_EQ(emissor->tela().informa, "Caixa Ocupado!");
    EXPECT_EQ(emissor->tela().paineis[0], "Ultimo Cupom: 000000");
    const int id = idVenda();
    digita({unidade});

    // F2 again, customer cancelled: the header is left alone.
    relogio.setNow(QDateTime(QDate(2026, 3, 15), QTime(9, 30)));
    clienteConfirma = false;
    emissor->ActIncluirCupomExecute();
    auto hora = [&] {
        return c().scalar("select hora_entrega from pedido where id = :p", {{"p", id}}).toDateTime().time();
    };
    EXPECT_EQ(hora(), QTime(9, 0));
    // Confirmed: no second sale, the open one stamped again, its line kept.
    clienteConfirma = true;
    emissor->ActIncluirCupomExecute();
    EXPECT_EQ(pedidos(), antes + 1);
    EXPECT_EQ(idVenda(), id);
    EXPECT_EQ(hora(), QTime(9, 30));
    EXPECT_EQ(emissor->tela().memo.size(), 2);
    EXPECT_EQ(emissor->tela().totalCupom, "24,90");
    EXPECT_TRUE(op.log.empty()) << op.allTexts().join('|').toStdString();
}

TEST_F(EmissorTest, RestrictedLevelBlocksNewSalesAndTheDrawer)
{
    // Without the level the drawer still has no printer to open it.
    emissor->ActGavetaExecute();
    EXPECT_EQ(op.texts("error"), QStringList{"Erro de cominucação com a impressora!!!"});
    op.clear();
    emissor->ActVidaLinkExecute();
    EXPECT_EQ(op.texts("warn"),
              QStringList{"É necessário fechar ou cancelar o cupom em aberto\nantes de prosseguiur com esta operação!"});

    emissor->ActMenuFiscalExecute();
    EXPECT_EQ(sistema.PAFECF().sControleECFAtivo, 1);
    const QString bloqueado = "Sistema bloqueado. Tenter entrar novamente!";
    using Comando = void (pos::TEmissorCupom::*)();
    for (Comando comando : {&pos::TEmissorCupom::ActIncluirCupomExecute, &pos::TEmissorCupom::ActGavetaExecute,
                            &pos::TEmissorCupom::ActVidaLinkExecute}) {
        op.clear();
        (emissor.get()->*comando)();
        EXPECT_EQ(op.texts("warn"), QStringList{bloqueado});
        EXPECT_EQ(op.log.size(), 1u);
    }
    // A scanned code cannot open a sale either, and registers nothing.
    op.clear();
    const int antes = pedidos();
    digita({unidade});
    EXPECT_EQ(op.texts("warn"), QStringList{bloqueado});
    EXPECT_EQ(op.log.size(), 1u);
    EXPECT_EQ(pedidos(), antes);
    EXPECT_EQ(clientesPedidos, 0);
}

TEST_F(EmissorTest, HandWrittenNote)
{
    c().execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada, "
                "cancelado, numero_doc, notamanual) values (gen_id(pedido_id, 1), 0, 0, 0, 1, '001', 'S', 'N', "
                "'123', 'S')");
    struct Caso {
        std::optional<QString> resposta;
        QString aviso; // empty: the sale opens
    };
    const Caso casos[] = {
        {std::nullopt, {}},
        {"   ", "É necessário informar um numero!"},
        {"abc", "O número informado não é valido. Verifique!"},
        {"123", "O nota informada já esta emitida. Verifique!"},
        {"456", {}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.resposta.value_or("(cancelled)").toStdString());
        op.clear();
        op.values.push_back(k.resposta);
        const int antes = pedidos();
        emissor->ActNotaManualExecute();
        EXPECT_EQ(op.texts("warn"), k.aviso.isEmpty() ? QStringList{} : QStringList{k.aviso});
        EXPECT_EQ(pedidos(), antes + (k.resposta == "456" ? 1 : 0));
    }
    ASSERT_TRUE(emissor->vendaAberta());
    const auto venda = c().query("select numero_doc, notamanual from pedido where id = :p", {{"p", idVenda()}});
    ASSERT_EQ(venda.size(), 1u);
    EXPECT_EQ(venda[0].text("NUMERO_DOC"), "456");
    EXPECT_EQ(venda[0].text("NOTAMANUAL"), "S");
}

TEST_F(EmissorTest, ItemDiscountNeedsAnOpenSale)
{
    emissor->ActDescontoItemExecute();
    EXPECT_EQ(op.texts("warn"), QStringList{"É necessário abrir o cupom para ativar o desconto no item!"});
    EXPECT_FALSE(emissor->xAtivaDesconto);
}

TEST_F(EmissorTest, ClosingWithAnOpenSaleCancelsItAndReturnsItsDispensingsOnlyWhenConfirmed)
{
    int fechamentos = 0;
    emissor->fechaJanela = [&] { ++fechamentos; };
    // Esc answered No: nothing else is asked.
    op.confirmations = {false};
    emissor->SairExecute();
    EXPECT_EQ(fechamentos, 0);
    EXPECT_FALSE(emissor->fechada());
    op.clear();

    // A fuel line billed from its dispensing, and a typed one.
    c().execute("insert into abastecimentos (id, num_bico, litros, encerrante, preco_unit, valor_total, "
                "status_abastec, remanecente, idproduto) values (77, '01', 10, 1000, 5, 50, 1, 'N', "
                "(select id from produtos where ean13 = :e))",
                {{"e", combustivel}});
    gAbastecimento.ID = 77;
    gAbastecimento.Litros = Quantidade::fromUnits(100000);
    gAbastecimento.Encerrante = Quantidade::fromUnits(10000000);
    gAbastecimento.Preco_Unit = Money::fromUnits(50000);
    gAbastecimento.Valor_Total = Money::fromUnits(500000);
    emissor->enfileira(combustivel, true);
    digita({unidade});
    ASSERT_TRUE(op.log.empty()) << op.allTexts().join('|').toStdString();
    const int id = idVenda();
    auto status = [&] { return c().scalar("select status_abastec from abastecimentos where id = 77").toInt(); };
    auto cancelado = [&] { return c().scalar("select cancelado from pedido where id = :p", {{"p", id}}).toString(); };
    ASSERT_EQ(status(), 4);

    // Esc, Yes, then No to the cancellation: the window stays, the sale too.
    op.confirmations = {true, false};
    emissor->SairExecute();
    EXPECT_EQ(op.texts("confirm"), (QStringList{"Deseja realmente sair da Tela de Venda ?",
                                                "O lançamento em aberto será cancelado. Prosseguir?"}));
    EXPECT_EQ(op.texts("warn"), QStringList{"Proceda o fechamento do lançamento!"});
    EXPECT_EQ(fechamentos, 0);
    EXPECT_FALSE(emissor->fechada());
    EXPECT_NE(cancelado(), "S");
    EXPECT_EQ(status(), 4);

    // F10 and Yes: cancelled, the dispensing back to be billed, window closed.
    op.clear();
    op.confirmations = {true};
    EXPECT_TRUE(emissor->FecharTela());
    EXPECT_TRUE(emissor->fechada());
    EXPECT_EQ(cancelado(), "S");
    EXPECT_EQ(status(), 1);
    EXPECT_TRUE(op.texts("warn").isEmpty());
    EXPECT_FALSE(emissor->timerAtivo());
}

TEST_F(EmissorTest, ProductListQueuesThePickedProductAfterWhatWasTyped)
{
    const QString indisponivel = "Função ainda não disponível nesta versão do aplicativo.";
    // Without a product list the key says so.
    emissor->ActConsultaProdutoExecute({});
    EXPECT_EQ(op.texts("inform"), QStringList{indisponivel});

    std::optional<QString> escolha = unidade;
    bool combustivelListado = true;
    emissor->consultaProduto = [&](bool combustivel) {
        combustivelListado = combustivel;
        return escolha;
    };
    emissor->ActConsultaProdutoExecute("3X");
    EXPECT_FALSE(combustivelListado); // not a fuel station
    esvazia();
    EXPECT_EQ(linhas(), (QList<Linha>{{unidade, "3.0000"}}));
    // Nothing picked, or the restricted level: nothing queued.
    escolha.reset();
    emissor->ActConsultaProdutoExecute({});
    escolha = unidade;
    sistema.PAFECF().sControleECFAtivo = 1;
    emissor->ActConsultaProdutoExecute({});
    EXPECT_TRUE(emissor->CdsListaProd().empty());

    // The commands of later work say they are not available; the recharge
    // only where the SiTef client is the TEF manager.
    op.clear();
    emissor->ActIndisponivelExecute();
    emissor->ActRecargaExecute();
    EXPECT_EQ(op.texts("inform"), QStringList{indisponivel});
    EXPECT_FALSE(emissor->tela().recargaVisivel);
}

// pdvctl selling on the same terminal meets the screen's sale: lines are
// numbered after each other's, the total and the tax shares hold both, and
// the screen's cancellation keeps the shares the other seller added.
TEST_F(EmissorTest, AnotherSellerOnTheTerminalJoinsTheScreensSale)
{
    digita({unidade});
    TDmTramix outro;
    outro.DataModuleCreate(c());
    TDmProdutos outrosProdutos;
    outrosProdutos.DataModuleCreate(outro);
    const pos::ItemRegistrado r = pos::RegistraItem(outro, outrosProdutos, quilo, Quantidade::fromUnits(20000));
    EXPECT_EQ(r.idPedido, idVenda());
    EXPECT_EQ(r.numItem, 2);

    digita({unidade});
    EXPECT_EQ(linhas(), (QList<Linha>{{unidade, "1.0000"}, {quilo, "2.0000"}, {unidade, "1.0000"}}));
    ASSERT_EQ(emissor->tela().memo.size(), 4); // the screen lists the lines it registered
    EXPECT_EQ(emissor->tela().memo[2], "003  " + unidade + "  ARROZ BRANCO TIPO 1 5KG");
    EXPECT_EQ(emissor->tela().totalCupom, "69,70"); // 24,90 + 19,90 + 24,90

    auto carga = [&] {
        return c().scalar("select valor_carga_trib from pedido where id = :p", {{"p", r.idPedido}}).toDouble();
    };
    pos::RegistraItem(outro, outrosProdutos, quilo, Quantidade::fromUnits(10000));
    const double antes = carga();
    op.confirmations = {true};
    ASSERT_TRUE(emissor->FecharTela());
    EXPECT_EQ(c().scalar("select cancelado from pedido where id = :p", {{"p", r.idPedido}}).toString(), "S");
    EXPECT_DOUBLE_EQ(carga(), antes);
}

// The screen's sale closed by another process on this terminal (pdvctl, a
// second copy): no command that writes does anything to it (nor to another
// sale of the terminal); the screen lets the sale go, says so, and the code
// after that opens a new sale.
TEST_F(EmissorTest, ASaleClosedElsewhereIsLetGoAndGetsNothingMore)
{
    int pagamentosMostrados = 0;
    emissor->mostraPagamentos = [&](pos::TFecharCupom&) {
        ++pagamentosMostrados;
        return false;
    };
    emissor->liberacao = [] { return std::optional<int>(1); };
    int fechamentos = 0;
    emissor->fechaJanela = [&] { ++fechamentos; };
    TDmTramix outro;
    outro.DataModuleCreate(c());
    TDmProdutos outrosProdutos;
    outrosProdutos.DataModuleCreate(outro);
    struct Caso {
        const char* nome;
        std::function<void()> prepara; // answers the command's questions
        std::function<void()> acao;
    };
    const Caso casos[] = {
        {"code", [] {}, [&] { digita({quilo}); }},
        {"F2", [] {}, [&] { emissor->ActIncluirCupomExecute(); }},
        {"Ctrl+Alt+E", [&] { op.values.push_back(QStringLiteral("789")); }, [&] { emissor->ActNotaManualExecute(); }},
        {"F4", [] {}, [&] { emissor->ActFechamentoCupomExecute(); }},
        {"F1", [] {}, [&] { emissor->ActListaPedidosExecute(); }},
        {"F5", [] {}, [&] { emissor->ActCancelarCupomExecute(); }},
        {"F6", [&] { op.values.push_back(QStringLiteral("1")); }, [&] { emissor->ActCancelarItemExecute(); }},
        {"F10", [&] { op.confirmations = {true}; }, [&] { EXPECT_FALSE(emissor->FecharTela()); }},
        {"Esc", [&] { op.confirmations = {true, true}; }, [&] { emissor->SairExecute(); }},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        ModoDocumento = 2;
        digita({unidade});
        ASSERT_TRUE(emissor->vendaAberta());
        const int fechada = idVenda();
        c().execute("update pedido set confirmada = 'S' where id = :p", {{"p", fechada}});
        // Another sale of the terminal, opened meanwhile by pdvctl: its
        // item 1 is no item of the screen's sale.
        const int outra = pos::RegistraItem(outro, outrosProdutos, unidade, Quantidade::fromUnits(10000)).idPedido;
        ASSERT_NE(outra, fechada);
        const QDateTime hora = c().scalar("select hora_entrega from pedido where id = :p", {{"p", fechada}}).toDateTime();
        relogio.setNow(relogio.now().addSecs(60));
        op.log.clear();
        k.prepara();
        k.acao();
        EXPECT_EQ(op.texts("red"), QStringList{QString::fromUtf8(pos::kMsgVendaEncerrada)});
        EXPECT_EQ(emissor->tela().informa, "Caixa Livre");
        EXPECT_FALSE(emissor->vendaAberta());
        EXPECT_FALSE(emissor->fechada());
        EXPECT_EQ(fechamentos, 0);
        for (const int id : {fechada, outra}) {
            const QVariantMap venda{{"p", id}};
            EXPECT_EQ(c().scalar("select count(*) from pedido_itens where idpedido = :p and cancelado = 'N'", venda).toInt(), 1);
            EXPECT_EQ(c().scalar("select cancelado from pedido where id = :p", venda).toString(), "N");
        }
        EXPECT_EQ(c().scalar("select hora_entrega from pedido where id = :p", {{"p", fechada}}).toDateTime(), hora);
        EXPECT_EQ(pagamentosMostrados, 0);
        c().execute("update pedido set cancelado = 'S' where id = :p", {{"p", outra}});

        ModoDocumento = 2;
        digita({unidade});
        ASSERT_TRUE(emissor->vendaAberta());
        EXPECT_NE(idVenda(), fechada);
        EXPECT_EQ(linhas(), (QList<Linha>{{unidade, "1.0000"}}));
        c().execute("update pedido set cancelado = 'S' where id = :p", {{"p", idVenda()}});
        emissor->ActCancelarCupomExecute(); // lets the cancelled one go too
    }
}

// A sale left open by an earlier run (the program stopped during it or its
// closing) comes back at the next show with its live lines and total, and F4
// closes that sale, not a new one; a header without a live line is left
// alone and the next item opens its own sale.
TEST_F(EmissorTest, ASaleLeftOpenComesBackAtTheNextShow)
{
    digita({unidade, "2X" + unidade, unidade});
    const int aberta = idVenda();
    c().execute("update pedido_itens set cancelado = 'S' where idpedido = :p and num_item = 3", {{"p", aberta}});

    emissor.reset(); // the program stops
    op.clear();
    emissor = std::make_unique<pos::TEmissorCupom>(sistema.DmTramix(), sistema.DmProdutos(), sistema.DmAcBr());
    emissor->FormShow();
    ASSERT_TRUE(emissor->vendaAberta());
    EXPECT_EQ(idVenda(), aberta);
    // Told once the screen shows the lines, not while it is being set up.
    EXPECT_TRUE(op.texts("inform").isEmpty());
    emissor->avisaRetomada();
    EXPECT_EQ(op.texts("inform"), QStringList{QString::fromUtf8(pos::kMsgVendaRetomada).arg(aberta)});
    emissor->avisaRetomada();
    EXPECT_EQ(op.texts("inform").size(), 1);
    const pos::TTelaEmissor& t = emissor->tela();
    EXPECT_EQ(t.informa, "Caixa Ocupado!");
    ASSERT_EQ(t.memo.size(), 4);
    EXPECT_EQ(t.memo[0], "001  " + unidade + "  ARROZ BRANCO TIPO 1 5KG");
    EXPECT_TRUE(t.memo[3].startsWith("2,000  UN  24,90  49,80")) << t.memo[3].toStdString();
    EXPECT_EQ(t.totalCupom, "74,70");

    int venda = 0;
    emissor->mostraPagamentos = [&](pos::TFecharCupom&) {
        venda = sistema.DmTramix().CdsPedidos.integer("ID");
        return false;
    };
    emissor->ActFechamentoCupomExecute();
    EXPECT_EQ(venda, aberta);

    // Nothing live left in it: the next show starts free.
    c().execute("update pedido_itens set cancelado = 'S' where idpedido = :p", {{"p", aberta}});
    emissor.reset();
    op.clear();
    emissor = std::make_unique<pos::TEmissorCupom>(sistema.DmTramix(), sistema.DmProdutos(), sistema.DmAcBr());
    emissor->identificaCliente = [] { return true; };
    emissor->FormShow();
    emissor->avisaRetomada();
    EXPECT_FALSE(emissor->vendaAberta());
    EXPECT_EQ(emissor->tela().informa, "Caixa Livre");
    EXPECT_TRUE(op.texts("inform").isEmpty());
    digita({unidade});
    EXPECT_NE(idVenda(), aberta);
}

// The end of every closing that gets past the payment window prints the DAV
// text when the terminal says so (TXT_AUTOMATICO), and only then.
TEST_F(EmissorTest, TheClosingPrintsTheDavTextOnlyWhenTheTerminalSaysSo)
{
    emissor->pedeValor = [](const QString&, Money) { return std::optional<Money>(Money::fromDouble(100)); };
    emissor->mostraPagamentos = [](pos::TFecharCupom& janela) {
        janela.FormShow();
        janela.TeclaForma(0);
        return janela.sOK;
    };
    int impressos = 0;
    emissor->imprimeDav = [&] { ++impressos; };
    for (const bool automatico : {false, true}) {
        SCOPED_TRACE(automatico);
        sistema.PAFECF().gTXTAutomatico = automatico;
        impressos = 0;
        digita({unidade});
        emissor->ActFechamentoCupomExecute();
        EXPECT_EQ(emissor->tela().informa, "Caixa Livre");
        EXPECT_EQ(impressos, automatico ? 1 : 0);
    }
}

// The SAT is set up at every opening of the screen unless it is up already
// (never switched off by the next opening); a closing with it down says why
// and offers to set it up, before any payment is taken.
TEST_F(EmissorTest, TheSatIsUpAtEveryOpeningAndAClosingWithItDownSaysWhy)
{
    TACBrSAT& sat = sistema.DmAcBr().ACBrSAT1;
    for (int abertura = 2; abertura <= 4; ++abertura) {
        SCOPED_TRACE(abertura);
        criaEmissor();
        EXPECT_TRUE(sat.Inicializado());
        EXPECT_EQ(emissor->tela().paineis[4], "SAT Inicializado");
    }

    // The library gone: the opening shows the SAT down.
    sat.DesInicializar();
    c().execute("update config set nome_dll_sat = 'SAT/nenhuma.so'");
    criaEmissor();
    EXPECT_FALSE(sat.Inicializado());
    EXPECT_EQ(emissor->tela().paineis[4], "SAT não Inicializado");
    int pagamentos = 0;
    emissor->mostraPagamentos = [&](pos::TFecharCupom&) {
        ++pagamentos;
        return false;
    };
    digita({unidade});
    ASSERT_TRUE(emissor->vendaAberta());

    // Not set up now: the sale stays open, nothing was asked of the payment.
    op.clear();
    op.confirmations = {false};
    emissor->ActFechamentoCupomExecute();
    ASSERT_EQ(op.texts("confirm").size(), 1);
    EXPECT_TRUE(op.texts("confirm")[0].contains("nenhuma.so")) << op.texts("confirm")[0].toStdString();
    EXPECT_EQ(op.texts("warn"), QStringList{QString::fromUtf8(pos::kMsgFechamentoSemSat)});
    EXPECT_EQ(pagamentos, 0);
    EXPECT_TRUE(emissor->vendaAberta());

    // Set up, and still failing: the reason, and no payment.
    op.clear();
    op.confirmations = {true};
    emissor->ActFechamentoCupomExecute();
    ASSERT_EQ(op.texts("error").size(), 1);
    EXPECT_TRUE(op.texts("error")[0].contains("nenhuma.so")) << op.texts("error")[0].toStdString();
    EXPECT_EQ(pagamentos, 0);

    // The library back: set up on the spot, the closing goes on.
    c().execute("update config set nome_dll_sat = 'SAT/libsatsim.so'");
    op.clear();
    op.confirmations = {true};
    emissor->ActFechamentoCupomExecute();
    EXPECT_TRUE(sat.Inicializado());
    EXPECT_EQ(emissor->tela().paineis[4], "SAT Inicializado");
    EXPECT_EQ(pagamentos, 1);
    EXPECT_TRUE(op.texts("error").isEmpty()) << op.allTexts().join('|').toStdString();
}

// The change of a cash closing stays on the free screen until the next code
// or key; the focus coming back to the code entry does not clear it.
TEST_F(EmissorTest, TheChangeStaysOnScreenUntilTheNextCodeOrKey)
{
    Money pago = Money::fromUnits(50 * Money::kUnitsPerOne);
    emissor->pedeValor = [&](const QString&, Money) { return std::optional<Money>(pago); };
    emissor->mostraPagamentos = [](pos::TFecharCupom& janela) {
        janela.FormShow();
        janela.TeclaForma(0);
        return janela.sOK;
    };
    const pos::TTelaEmissor& t = emissor->tela();
    using Dispensa = std::function<void()>;
    const std::pair<const char*, Dispensa> depois[] = {
        {"a key", [&] { emissor->dispensaTroco(); }},
        {"a code", [&] { digita({unidade}); }},
        {"a command", [&] { emissor->ActDescontoItemExecute(); }},
    };
    for (const auto& [nome, dispensa] : depois) {
        SCOPED_TRACE(nome);
        if (!emissor->vendaAberta()) {
            digita({unidade});
        }
        digita({"2X" + quilo}); // 24,90 + 2 x 9,95
        emissor->ActFechamentoCupomExecute();
        EXPECT_TRUE(op.texts("red").isEmpty()) << op.allTexts().join('|').toStdString();
        EXPECT_EQ(t.informa, "Caixa Livre");
        EXPECT_EQ(t.troco, "Valor do troco: R$ 5,20");
        emissor->EdtProdutoEnter(); // the focus back in the code entry
        emissor->EdtProdutoExit(QString()); // nothing typed yet: Enter alone is a key
        EXPECT_TRUE(t.troco.isEmpty());
        op.clear();
        digita({unidade});
        emissor->ActFechamentoCupomExecute();
        EXPECT_EQ(t.troco, "Valor do troco: R$ 25,10");
        dispensa();
        EXPECT_TRUE(t.troco.isEmpty());
        op.clear();
    }
    // Paid exactly: no change to show.
    if (!emissor->vendaAberta()) {
        digita({unidade});
    }
    pago = Money::fromUnits(2490 * (Money::kUnitsPerOne / 100));
    emissor->ActFechamentoCupomExecute();
    EXPECT_EQ(t.informa, "Caixa Livre");
    EXPECT_TRUE(t.troco.isEmpty());
}

// F5 without an open sale works on the terminal's last document; whatever
// it answers, the next scanned code opens a sale of its own and registers.
TEST_F(EmissorTest, AfterTheLastSaleIsRefusedTheNextCodeRegisters)
{
    c().execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada, "
                "cancelado, chave_nfe) values (gen_id(pedido_id, 1), 0, 0, 0, 1, '001', 'S', 'S', "
                "'CFe35260300000000000000590000000000000000000000')");
    emissor->liberacao = [] { return std::optional<int>(1); };
    op.confirmations = {true};
    emissor->ActCancelarCupomExecute();
    EXPECT_EQ(op.texts("warn"), QStringList{"A última venda já esta cancelada."});
    EXPECT_EQ(op.naoPreselecionado, QStringList{"Confirma o cancelamento da ultima venda?"});
    EXPECT_FALSE(emissor->vendaAberta());
    op.clear();
    digita({unidade});
    EXPECT_TRUE(op.texts("red").isEmpty()) << op.allTexts().join('|').toStdString();
    EXPECT_EQ(linhas(), (QList<Linha>{{unidade, "1.0000"}}));
}

// Questions whose Yes loses work are asked with "Não" preselected.
TEST_F(EmissorTest, QuestionsThatLoseWorkPreselectNo)
{
    emissor->fechaJanela = [] {};
    digita({unidade});
    op.confirmations = {true, false};
    emissor->SairExecute();
    EXPECT_EQ(op.naoPreselecionado, (QStringList{"Deseja realmente sair da Tela de Venda ?",
                                                 "O lançamento em aberto será cancelado. Prosseguir?"}));
    op.naoPreselecionado.clear();
    op.confirmations = {false};
    EXPECT_FALSE(emissor->FecharTela());
    EXPECT_EQ(op.naoPreselecionado, QStringList{"O lançamento em aberto será cancelado. Prosseguir?"});
}

TEST_F(EmissorTest, ClosingAFreeScreenAsksNothing)
{
    EXPECT_TRUE(emissor->FecharTela());
    EXPECT_TRUE(op.log.empty());
}

TEST_F(EmissorTest, TaxSymbolOfTheProduct)
{
    struct Caso {
        QVariant tributacao;
        double aliquota;
        const char* simbolo;
    };
    const Caso casos[] = {
        {2, 7, "T 07,00"}, {4, 18, "T 18,00"}, {1, 0, "F 0,00"}, {3, 0, "N 0,00"},
        {0, 0, "I 0,00"},  {9, 0, ""},          {QVariant(), 0, ""},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.simbolo);
        c().execute("update produtos set tributacao = :t, aliquota_icms = :a where ean13 = :e",
                    {{"t", k.tributacao}, {"a", k.aliquota}, {"e", unidade}});
        ASSERT_TRUE(sistema.DmProdutos().Dados_Produto(unidade));
        EXPECT_EQ(emissor->SimboloTributacao(), k.simbolo);
    }
}

// Many codes arriving at once, the queue driven by its own timer at cadence
// 0: every code registered once, in the order typed, bad ones dropped.
TEST_F(EmissorTest, AtCadenceZeroTheQueueDrainsInInputOrder)
{
    int argc = 1;
    char nome[] = "emissor";
    char* argv[] = {nome, nullptr};
    QCoreApplication app(argc, argv);
    emissor->setCadenciaMs(0);
    digita({unidade}); // the sale is open
    QStringList codigos;
    QList<Linha> esperadas = linhas();
    for (int i = 1; i <= 40; ++i) {
        if (i % 10 == 0) {
            codigos << "0X" + unidade; // dropped with its message
        } else if (i % 2) {
            codigos << QString::number(i) + "X" + unidade;
            esperadas.append({unidade, QString::number(i) + ".0000"});
        } else {
            codigos << quilo;
            esperadas.append({quilo, "1.0000"});
        }
    }
    for (const QString& codigo : codigos) {
        emissor->EdtProdutoExit(codigo);
    }
    EXPECT_TRUE(emissor->timerAtivo());
    QDeadlineTimer limite(60000);
    while (!emissor->CdsListaProd().empty() && !limite.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_TRUE(emissor->CdsListaProd().empty());
    EXPECT_EQ(linhas(), esperadas);
    EXPECT_EQ(op.texts("red").size(), 4);
    EXPECT_FALSE(emissor->timerAtivo()); // an empty queue leaves no timer spinning
}

} // namespace
