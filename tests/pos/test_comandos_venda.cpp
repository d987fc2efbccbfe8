// The sale screen's cancel and price commands on a demo terminal's open
// sale: refusals, the release, the item number, the tax burden given back
// once, the whole sale cancelled, dispensings freed, codes padded to 13.

#include "Recusas.h"
#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/FuncoesPAF.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "demo/DemoTerminal.h"
#include "fiscal/DmAcBr.h"
#include "pos/ComandosVenda.h"
#include "pos/FechamentoCupom.h"
#include "pos/VendaTerminal.h"
#include "registration/DmProdutos.h"
#include "sales/Abastecimento.h"
#include "sales/DmTramix.h"
#include "shell/DmConexao.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pdv;

namespace {

// Exercises the sale screen's item-cancel, sale-cancel and price-lookup commands against a demo
// terminal's database, with a sale of two items opened in SetUp. A scripted operator answers the
// prompts through op.values and op.confirmations and records the messages shown. The
// pos::Liberacao values kLibera and kNega decide whether a release is given and which user id it
// carries. Refusals come back as thrown Recusa values caught by test::recusaDe, and each test
// checks the sale rows directly through cab() and item().
class ComandosVendaTest : public ::testing::Test {
protected:
    // Builds a demo terminal in the temporary folder, opens its database with the credentials from
    // its config.ini, and loads company 1 before registering items, since RegistraItem needs the
    // company data and an operator.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        anterior = pastaTerminal();
        demo::criaTerminalDemo(tmp.path() + "/terminal");
        setPastaTerminal(tmp.path() + "/terminal");
        const ConfigIni cfg = ConfigIni::read(tmp.path() + "/terminal/config.ini");
        conn.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()});
        db::setConexaoPadrao(&conn);
        dm.DataModuleCreate(conn);
        IDEmpresaAtual = 1;
        dm.Dados_Empresa(1);
        dm.CarregaDadosEmpresa();
        produtos.DataModuleCreate(dm);
        pos::DefineOperador(dm, {});
        // The lowest EAN of a whole-unit product priced 24.90; the price test later rewrites this
        // product's code.
        unidade = conn.scalar("select min(ean13) from produtos where fracionado = 'N' and preco_venda = 24.90").toString();
        // Quantities are in units of 10000: item 1 is one unit and item 2 two, which is why the
        // burden test expects a third left after item 2 goes.
        venda = pos::RegistraItem(dm, produtos, unidade, Quantidade::fromUnits(10000)).idPedido;
        pos::RegistraItem(dm, produtos, unidade, Quantidade::fromUnits(20000));
    }
    void TearDown() override
    {
        db::setConexaoPadrao(nullptr);
        setPastaTerminal(anterior);
    }

    // Reads one header column of the fixture's sale; the column name is spliced into the SQL, so
    // callers pass fixed names only.
    double cab(const char* campo)
    {
        return conn.scalar(QStringLiteral("select %1 from pedido where id = :id").arg(QLatin1String(campo)), {{"id", venda}})
            .toDouble();
    }
    // Returns the item's cancelled flag, "N" or "S".
    QString item(int n)
    {
        return conn.scalar("select cancelado from pedido_itens where idpedido = :id and num_item = :n", {{"id", venda}, {"n", n}})
            .toString();
    }

    QTemporaryDir tmp{test::testTempRoot() + "/comandos-XXXXXX"};
    QString anterior;
    db::Connection conn;
    test::ScriptedOperator op;
    TDmTramix dm;
    TDmAcBr acbr;
    TDmProdutos produtos;
    QString unidade;
    int venda = 0;
};

// A release by user 5; the sale-cancel test expects this id in idusuariocanc.
const pos::Liberacao kLibera = [] { return std::optional<int>(5); };
// An empty optional means the release was refused.
const pos::Liberacao kNega = [] { return std::optional<int>(); };

TEST_F(ComandosVendaTest, CancelItemRefusalsAndStopsChangeNothing)
{
    // idVenda -1 means the fixture's sale; numero is the operator's answer to the item prompt, and
    // nullopt means the prompt was cancelled.
    struct Caso {
        const char* nome;
        int nivel;
        int fila;
        bool libera;
        int idVenda;
        std::optional<QString> numero;
        const char* mensagem; // nullptr: stops without a message
    };
    const Caso casos[] = {
        {"restricted level", 1, 0, true, -1, "1", "Sistema bloqueado. Tenter entrar novamente!"},
        {"codes queued", 0, 2, true, -1, "1", pos::kMsgAguardeRegistroItens},
        {"release refused", 0, 0, false, -1, "1", nullptr},
        {"no open sale", 0, 0, true, 0, "1", pos::kMsgSemDocumentoAberto},
        {"prompt cancelled", 0, 0, true, -1, std::nullopt, nullptr},
        {"not a number", 0, 0, true, -1, "dois", pos::kMsgNumeroItemInvalido},
        {"item 3 of 2", 0, 0, true, -1, "3", nullptr},
    };
    // The burden is taken once, before any case, so every case is checked against the untouched
    // sale.
    const double carga = cab("valor_carga_trib");
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // Level 1 leads to the "Sistema bloqueado" refusal; each later case sets it back to 0.
        dm.PAFECF->sControleECFAtivo = k.nivel;
        op.values = {k.numero};
        // Clears the messages kept from the previous case so the silent-stop check sees only this
        // one.
        op.clear();
        std::optional<QString> linha;
        const auto r = test::recusaDe<Recusa>([&] {
            // fila is the count of codes still queued; 2 gives the wait-for-registration refusal
            // before any prompt.
            linha = pos::CancelaItemTela(dm, produtos, k.idVenda < 0 ? venda : k.idVenda, k.fila, k.libera ? kLibera : kNega);
        });
        if (k.mensagem) {
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->texto(), QString::fromUtf8(k.mensagem));
        } else {
            EXPECT_FALSE(r.has_value());
            EXPECT_FALSE(linha.has_value());
            EXPECT_TRUE(op.texts("warn").isEmpty() && op.texts("error").isEmpty() && op.texts("inform").isEmpty())
                << op.allTexts().join(QLatin1Char('|')).toStdString();
        }
        // Whatever the outcome, neither item nor the burden may change.
        EXPECT_EQ(item(1), "N");
        EXPECT_EQ(item(2), "N");
        EXPECT_DOUBLE_EQ(cab("valor_carga_trib"), carga);
    }
}

TEST_F(ComandosVendaTest, CancelledItemGivesItsTaxBurdenBackOnce)
{
    const double antes = cab("valor_carga_trib");
    ASSERT_GT(antes, 0);
    op.values = {QStringLiteral("2")};
    // The item number is shown padded to three digits.
    EXPECT_EQ(pos::CancelaItemTela(dm, produtos, venda, 0, kLibera), QStringLiteral("Item cancelado: 002"));
    EXPECT_EQ(item(2), "S");
    // Item 2 was two of the three units: a third of the burden is left.
    EXPECT_NEAR(cab("valor_carga_trib"), antes / 3, 0.0001);
    const double depois = cab("valor_carga_trib");
    // Again: an item already cancelled is not cancelled twice.
    op.values = {QStringLiteral("2")};
    // With item 2 already cancelled, the command stops without a result and the burden stays put.
    EXPECT_FALSE(pos::CancelaItemTela(dm, produtos, venda, 0, kLibera).has_value());
    EXPECT_DOUBLE_EQ(cab("valor_carga_trib"), depois);
}

TEST_F(ComandosVendaTest, CancelSaleOpenOnScreenOrNothingInOrderListMode)
{
    // Mode 3 gives Nenhum even with a release, and mode 2 with a refused release does too; neither
    // touches the sale.
    EXPECT_EQ(pos::CancelaVendaTela(dm, acbr, venda, 3, kLibera), pos::TCancelamentoVenda::Nenhum);
    EXPECT_EQ(pos::CancelaVendaTela(dm, acbr, venda, 2, kNega), pos::TCancelamentoVenda::Nenhum);
    EXPECT_EQ(conn.scalar("select cancelado from pedido where id = :id", {{"id", venda}}).toString(), "N");
    dm.PAFECF->sControleECFAtivo = 1;
    // A restricted level refuses before any cancelling.
    EXPECT_TRUE(test::recusaDe<Recusa>([&] { pos::CancelaVendaTela(dm, acbr, venda, 2, kLibera); }).has_value());
    dm.PAFECF->sControleECFAtivo = 0;
    EXPECT_EQ(pos::CancelaVendaTela(dm, acbr, venda, 2, kLibera), pos::TCancelamentoVenda::VendaAberta);
    EXPECT_EQ(conn.scalar("select cancelado from pedido where id = :id", {{"id", venda}}).toString(), "S");
    EXPECT_EQ(conn.scalar("select idusuariocanc from pedido where id = :id", {{"id", venda}}).toInt(), 5);
    // Once cancelled, the cash register "001"-style lookup finds no open sale and returns 0.
    EXPECT_EQ(pos::VendaAbertaDoCaixa(conn, dm.PAFECF->gCaixa), 0);
}

TEST_F(ComandosVendaTest, CancellingAFuelSaleFreesItsDispensings)
{
    // Links nozzle 31 and dispensing 9 to item 1 and marks the sale as a fuel sale, so cancelling
    // must reach the dispensing row.
    conn.execute("insert into bicos_abastec (id, bico_concentrador) values (31, '03')");
    conn.execute("insert into abastecimentos (id, num_bico, data, hora, litros, preco_unit, valor_total, status_abastec, "
                 "coo_cupom, idproduto, remanecente, automatico) values (9, '03', current_date, current_timestamp, 20, 5.99, "
                 "119.8, 4, 0, 1, 'N', 'S')");
    conn.execute("update pedido_itens set id_bico = 31, id_abastecimento = 9 where idpedido = :id and num_item = 1",
                 {{"id", venda}});
    conn.execute("update pedido set abastecimento = 'S' where id = :id", {{"id", venda}});
    EXPECT_EQ(pos::CancelaVendaTela(dm, acbr, venda, 2, kLibera), pos::TCancelamentoVenda::VendaAberta);
    // The dispensing starts at status 4 and must end pending, free to be sold again.
    EXPECT_EQ(conn.scalar("select status_abastec from abastecimentos where id = 9").toInt(), kAbastecimentoPendente);
}

TEST_F(ComandosVendaTest, PriceLookupPadsTheCodeTo13)
{
    // Gives the product a code whose significant digits are "789", so the lookup only matches if
    // "789" is padded with leading zeros to 13.
    conn.execute("update produtos set ean13 = '0000000000789' where ean13 = :e", {{"e", unidade}});
    const pos::TPrecoProduto p = pos::ConsultaPrecoProduto("789");
    EXPECT_EQ(p.codigo, "0000000000789");
    // The price is formatted as currency text, 24.90 as "R$24,90".
    EXPECT_EQ(p.preco, "R$24,90");
    EXPECT_FALSE(p.descricao.isEmpty());
    // "5" pads to a code no product has, so the lookup refuses with the not-found message.
    const auto r = test::recusaDe<Recusa>([] { pos::ConsultaPrecoProduto("5"); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), QString::fromUtf8(pos::kMsgProdutoNaoEncontradoCadastro));
}

} // namespace
