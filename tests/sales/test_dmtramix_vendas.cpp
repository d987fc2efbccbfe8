// The sales data sets: new-row defaults, typed order numbers, the closed
// month, item numbering and the loaders' filters, on a real database.

#include "LojaTeste.h"
#include "Recusas.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Rotinas.h"
#include "common/Terminal.h"
#include "sales/Colunas.h"
#include "sales/DmTramix.h"
#include "sales/RegistroMD5.h"

#include <gtest/gtest.h>

using namespace pdv;

namespace {

// Each test gets a new fixture: a company row holding the sale defaults, a data module on the test
// connection, and the config set opened for company 1.
class VendasTest : public test::LojaTeste {
protected:
    void SetUp() override
    {
        LojaTeste::SetUp();
        // The ids 11, 22, 33 and 44 and document type 2 are the values
        // NewSaleHeaderTakesTheDefaults expects a new header to copy. numped_seq comes from the
        // virtual hook. SetUp runs after construction, so a subclass override is the one called.
        insereEmpresa({{"cliente_padrao", 11},
                       {"vendedor_padrao", 22},
                       {"formapag_padrao", 33},
                       {"classifica_nfce", 44},
                       {"tipodoc_padrao", 2},
                       {"numped_seq", numpedSeq()}});
        // The config set is given the test connection before it is opened. The :pID parameter
        // limits it to company 1.
        dm.DataModuleCreate(banco.conn());
        dm.CdsConfig.setConnection(&banco.conn());
        dm.CdsConfig.open("select * from config where config.id_empresa = :pID", {{"pID", 1}});
    }
    // With "N", a new header takes its number from its key. NumeroDigitadoTest returns "S", and
    // then append asks the operator for the number.
    virtual QString numpedSeq() const { return "N"; }

    // Saves a header with the fields the schema requires.
    int novoPedido()
    {
        // Loading with (0, 0) gives an empty header set to append into. The ID is read right after
        // append, because append already assigns the key.
        dm.Dados_Pedido(0, 0);
        dm.CdsPedidos.append();
        const int id = dm.CdsPedidos.integer("ID");
        // This uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in
        // functions that return void.
        EXPECT_TRUE(GravaDados(dm.CdsPedidos));
        return id;
    }

    // This is shared by the test body and novoPedido. Loaders called on it replace what its sets
    // held before.
    TDmTramix dm;
};

// The column names the sale, till and receivables code uses are columns of their tables
// as the schema has them.
TEST_F(VendasTest, NamedColumnsAreColumnsOfTheirTables)
{
    // For each name, the lambda counts matching rows in Firebird's field catalogue. trim is needed
    // because catalogue names are blank-padded CHAR values. A count of exactly 1 means the column
    // exists in that table.
    const auto confere = [this](const QString& tabela, const auto& colunas) {
        for (const QLatin1String coluna : colunas) {
            SCOPED_TRACE((tabela + "." + coluna).toStdString());
            const auto linhas = c().query("select count(*) from rdb$relation_fields "
                                          "where rdb$relation_name = :pTabela and trim(rdb$field_name) = :pColuna",
                                          {{"pTabela", tabela}, {"pColuna", QString(coluna)}});
            // count(*) always yields one row. The ASSERT stops the lambda before front() could be
            // read on an empty result.
            ASSERT_EQ(linhas.size(), 1u);
            EXPECT_EQ(linhas.front().at(0).toInt(), 1);
        }
    };
    confere("PEDIDO", colunas::pedido::todas);
    confere("PEDIDO_ITENS", colunas::pedido_itens::todas);
    confere("PEDIDO_FORMAPAG", colunas::pedido_formapag::todas);
    confere("CAIXA", colunas::caixa::todas);
    confere("CAIXA_MOV", colunas::caixa_mov::todas);
    confere("CONTAS", colunas::contas::todas);
}

TEST_F(VendasTest, NewSaleHeaderTakesTheDefaults)
{
    // Setting the generator to 122 makes the next key 123. The number is that key zero-padded to
    // ten digits, "0000000123". DATA_PEDIDO holds midnight of the day, and HORA_PEDIDO keeps the
    // time of day.
    c().execute("set generator pedido_id to 122");
    dm.Dados_Pedido(0, 0);
    dm.CdsPedidos.append();
    auto& p = dm.CdsPedidos;
    EXPECT_EQ(p.integer("ID"), 123);
    EXPECT_EQ(p.text("PEDIDO_NUM"), "0000000123");
    EXPECT_EQ(p.field("DATA_PEDIDO").toDateTime(), QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
    EXPECT_EQ(p.field("HORA_PEDIDO").toDateTime().time(), QTime(10, 20, 30));
    EXPECT_EQ(p.integer("IDEMPRESA"), 1);
    EXPECT_EQ(p.integer("IDCLIENTE"), 11);
    EXPECT_EQ(p.integer("ID_VENDEDOR"), 22);
    EXPECT_EQ(p.integer("ID_FORMAPAG"), 33);
    EXPECT_EQ(p.integer("ID_CLASSIFICACAO"), 44);
    EXPECT_EQ(p.integer("TIPODOC"), 2);
    for (const char* f : {"CONFIRMADA", "ENTREGUE", "CANCELADO", "DAV", "ABASTECIMENTO", "DEVOLUCAO", "NOTAMANUAL"}) {
        EXPECT_EQ(p.text(f), "N") << f;
    }
    // Each numeric field must read 0 and also not be null. The isNull check tells an explicit zero
    // apart from a null that happens to read as 0.
    for (const char* f : {"VALOR", "DESCONTO", "VALOR_TOTAL", "COO", "CCF", "GNF", "CER", "ID_MESA"}) {
        EXPECT_EQ(p.real(f), 0.0) << f;
        EXPECT_FALSE(p.isNull(f)) << f;
    }
    ASSERT_TRUE(GravaDados(p));
    EXPECT_EQ(c().scalar("select pedido_num from pedido where id = 123").toString(), "0000000123");
    // Saved through the module, the header carries a digest that a plain
    // read of the row reproduces.
    EXPECT_EQ(c().scalar("select char_length(md5registro) from pedido where id = 123").toInt(), 32);
    // The digest is 32 characters, the length of an MD5 hex string. It matches after the save.
    // Once valor_total is changed behind the module, the check fails.
    EXPECT_TRUE(VerificaMD5Registro(dm, 0, 123, 0));
    c().execute("update pedido set valor_total = 1 where id = 123");
    EXPECT_FALSE(VerificaMD5Registro(dm, 0, 123, 0));
}

TEST_F(VendasTest, ClosedMonthRefusesANewSale)
{
    // The closing row covers month '03' of 2026 for company 1, which is the month of the header
    // dates seen above. That is enough to refuse append.
    c().execute("insert into fechamento_est (id, mes, ano, idempresa) values (1, '03', '2026', 1)");
    dm.Dados_Pedido(0, 0);
    const auto recusa = test::recusaDe<db::Abort>([&] { dm.CdsPedidos.append(); });
    ASSERT_TRUE(recusa.has_value());
    EXPECT_EQ(recusa->texto(), "Não é permitido movimentação de pedidos para o mes fechado!!!");
    EXPECT_EQ(recusa->tipo(), TipoMensagem::Aviso);
    // The refusal comes back as a db::Abort with warning type. The data set itself shows nothing,
    // leaves no row in insert, and stays in Browse with no records.
    EXPECT_TRUE(op.log.empty()) << "raised for the command's edge, not shown here";
    EXPECT_EQ(dm.CdsPedidos.state(), db::DataSet::State::Browse);
    EXPECT_EQ(dm.CdsPedidos.recordCount(), 0);
    EXPECT_EQ(c().scalar("select gen_id(pedido_id, 0) from rdb$database").toInt(), 0) << "no key is spent";

    // Another company's closing does not matter.
    IDEmpresaAtual = 2;
    EXPECT_NO_THROW(dm.CdsPedidos.append());
    IDEmpresaAtual = 1;
}

TEST_F(VendasTest, ItemsAreNumberedInOrderAndKeepTheirNumbers)
{
    const int pedido = novoPedido();
    dm.Dados_Pedido(pedido, 0);
    dm.Dados_PedidoItens(pedido);
    // Three lines are saved. The second is reopened and cancelled after its first post. This
    // checks that cancelling keeps its number 2 and does not shift the third line's number.
    for (int i = 0; i < 3; ++i) {
        dm.CdsPedidoItens.append();
        dm.CdsPedidoItens.setField("IDPRODUTO", 7);
        // A line the item rule accepts: a price and a quantity.
        dm.CdsPedidoItens.setField("VALOR", 2.5);
        dm.CdsPedidoItens.setField("QUANTIDADE", 1);
        // VALOR and QUANTIDADE are set before post so each line satisfies the item rule.
        dm.CdsPedidoItens.post();
        if (i == 1) {
            dm.CdsPedidoItens.edit();
            dm.CdsPedidoItens.setField("CANCELADO", "S");
            dm.CdsPedidoItens.post();
        }
    }
    // IDPEDIDO comes from the loaded header, and VALOR_REENBOLSO is stored as 0 rather than null.
    ASSERT_TRUE(GravaDados(dm.CdsPedidoItens));
    const auto rows = c().query("select num_item, cancelado, idpedido, valor_reenbolso from pedido_itens order by id");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].integer("NUM_ITEM"), 1);
    EXPECT_EQ(rows[1].integer("NUM_ITEM"), 2);
    EXPECT_EQ(rows[1].text("CANCELADO"), "S");
    EXPECT_EQ(rows[2].integer("NUM_ITEM"), 3);
    EXPECT_EQ(rows[2].integer("IDPEDIDO"), pedido);
    EXPECT_EQ(rows[2].real("VALOR_REENBOLSO"), 0.0);

    // The items carry the sale's counters as COO_1 / CCF_1.
    c().execute("update pedido set coo = 99 where id = :id", {{"id", pedido}});
    // COO_1 shows the header's current coo only after a reload. That is why the items are loaded
    // again after the update.
    ASSERT_TRUE(dm.Dados_PedidoItens(pedido));
    EXPECT_EQ(dm.CdsPedidoItens.integer("COO_1"), 99);
}

TEST_F(VendasTest, PaymentLinesAndTheLinkedOnlyFilter)
{
    const int pedido = novoPedido();
    dm.Dados_Pedido(pedido, 0);
    dm.Dados_PedidoFP(pedido, false);
    struct Linha {
        int tipo;
        const char* vincular;
        const char* confirmado;
    };
    // Each append starts the line with VINCULAR 'N' and the loaded sale's id. Three of the five
    // lines then set VINCULAR to 'S', which matches the count of 3 below.
    for (const Linha l : {Linha{0, "N", "N"}, Linha{2, "S", "S"}, Linha{1, "S", "N"}, Linha{2, "N", "N"}, Linha{2, "S", "N"}}) {
        dm.CdsPedidoFP.append();
        EXPECT_EQ(dm.CdsPedidoFP.text("VINCULAR"), "N");
        EXPECT_EQ(dm.CdsPedidoFP.integer("IDPEDIDO"), pedido);
        dm.CdsPedidoFP.setField("ID_FORMAPAG_CUPOM", 1);
        dm.CdsPedidoFP.setField("TIPO_DOCUMENTO", l.tipo);
        dm.CdsPedidoFP.setField("VINCULAR", l.vincular);
        dm.CdsPedidoFP.setField("CONFIRMADO", l.confirmado);
        dm.CdsPedidoFP.post();
    }
    ASSERT_TRUE(GravaDados(dm.CdsPedidoFP));
    EXPECT_EQ(ContaPagamentosVinculados(pedido), 3);

    // Loading with true returns just those three linked lines. The two unconfirmed lines come
    // first, in no asserted order, and the confirmed type-2 line comes last.
    ASSERT_TRUE(dm.Dados_PedidoFP(pedido, true));
    QStringList vistos;
    for (dm.CdsPedidoFP.first(); !dm.CdsPedidoFP.eof(); dm.CdsPedidoFP.next()) {
        vistos << QString("%1%2").arg(dm.CdsPedidoFP.integer("TIPO_DOCUMENTO")).arg(dm.CdsPedidoFP.text("CONFIRMADO"));
    }
    ASSERT_EQ(vistos.size(), 3);
    EXPECT_TRUE(vistos[0].endsWith('N'));
    EXPECT_TRUE(vistos[1].endsWith('N'));
    EXPECT_EQ(vistos[2], "2S");
}

TEST_F(VendasTest, PeriodFiltersCompareDatesAsDates)
{
    struct Doc {
        int id;
        QDate entrega;
        const char* caixa;
        const char* confirmada;
        int coo;
        const char* modelo;
    };
    // Each document isolates one condition of the filters. Document 8 differs from a March date
    // only if dates are compared as text, so only a date comparison keeps it out.
    const Doc docs[] = {
        {1, {2026, 2, 28}, "001", "S", 1, "59"}, // before the period
        {2, {2026, 3, 1}, "001", "S", 2, "59"},  // first day
        {3, {2026, 3, 31}, "001", "S", 3, "59"}, // last day
        {4, {2026, 3, 10}, "002", "S", 4, "59"}, // other till
        {5, {2026, 3, 10}, "001", "N", 5, "59"}, // not confirmed
        {6, {2026, 3, 10}, "001", "S", 0, "59"}, // never issued
        {7, {2026, 3, 10}, "001", "S", 7, "65"}, // NFC-e model
        {8, {2026, 12, 3}, "001", "S", 8, "59"}, // 03/12 vs 12/03: text comparison would mix them up
    };
    for (const auto& d : docs) {
        c().execute("insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa, "
                    "data_entrega, caixa, confirmada, coo, modelo) values (:id, :num, 1, 1, 1, 1, :dt, :cx, :cf, :coo, :mod)",
                    {{"id", d.id}, {"num", QString::number(d.id)}, {"dt", d.entrega}, {"cx", d.caixa},
                     {"cf", d.confirmada}, {"coo", d.coo}, {"mod", d.modelo}});
        // Each document gets one item with the same id, so the item loader's result can be checked
        // through IDPEDIDO.
        c().execute("insert into pedido_itens (id, idpedido, idproduto) values (:id, :id, 1)", {{"id", d.id}});
    }
    // The isEmpty guard makes an empty set give an empty list. The sort makes the checks
    // independent of the loader's row order.
    auto ids = [](db::DataSet& ds, const char* campo) {
        QList<int> out;
        for (ds.first(); !ds.eof() && !ds.isEmpty(); ds.next()) {
            out << ds.integer(campo);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const QDate ini(2026, 3, 1), fim(2026, 3, 31);
    // The end date is passed before the start date. Till "001" with the flag true keeps 2 and 3.
    // That drops the other till (4), the unconfirmed document (5), coo 0 (6) and model 65 (7),
    // along with 1 and 8, which fall outside the period.
    ASSERT_TRUE(dm.Dados_Pedido("001", "", true, fim, ini));
    EXPECT_EQ(ids(dm.CdsPedidos, "ID"), (QList<int>{2, 3}));
    // An empty till takes in till "002". With the flag false, unconfirmed document 5 is kept, but
    // 6 and 7 are still excluded.
    ASSERT_TRUE(dm.Dados_Pedido("", "", false, fim, ini));
    EXPECT_EQ(ids(dm.CdsPedidos, "ID"), (QList<int>{2, 3, 4, 5}));
    // Once a kind is given, only the till and the period filter, so 5, 6 and 7 all return.
    ASSERT_TRUE(dm.Dados_Pedido("001", "X", false, fim, ini)); // a kind given: every document of the till
    EXPECT_EQ(ids(dm.CdsPedidos, "ID"), (QList<int>{2, 3, 5, 6, 7}));
    ASSERT_TRUE(dm.Dados_PedidoItens("001", "", true, fim, ini));
    EXPECT_EQ(ids(dm.CdsPedidoItens, "IDPEDIDO"), (QList<int>{2, 3}));
    // No document falls in January, so the loader returns false.
    EXPECT_FALSE(dm.Dados_Pedido("001", "", true, QDate(2026, 1, 31), QDate(2026, 1, 1)));
}

TEST_F(VendasTest, TillAndMovementDefaultsAndLoaders)
{
    // The loader for the 15th opens the set to append into. FECHADO is not set here, yet it reads
    // 'N' after the save. Another day returns false.
    dm.Dados_Caixa(true, QDate(2026, 3, 15));
    dm.CdsCaixa.append();
    dm.CdsCaixa.setField("IDFUNC", 5);
    dm.CdsCaixa.setField("IDOPERADOR", 9);
    dm.CdsCaixa.setField("CAIXA", "001");
    dm.CdsCaixa.post();
    ASSERT_TRUE(GravaDados(dm.CdsCaixa));
    ASSERT_TRUE(dm.Dados_Caixa(true, QDate(2026, 3, 15)));
    EXPECT_EQ(dm.CdsCaixa.text("FECHADO"), "N");
    EXPECT_FALSE(dm.Dados_Caixa(true, QDate(2026, 3, 16)));
    // The 15th is reloaded so CdsCaixa sits on the saved till again before the movement loader
    // uses its ID.
    ASSERT_TRUE(dm.Dados_Caixa(true, QDate(2026, 3, 15)));

    dm.Dados_CaixaMov(dm.CdsCaixa.integer("ID"));
    dm.CdsCaixaMov.append();
    // A new movement takes its ID_CAIXA and IDFUNC from the till row that is current.
    EXPECT_EQ(dm.CdsCaixaMov.integer("ID_CAIXA"), dm.CdsCaixa.integer("ID"));
    EXPECT_EQ(dm.CdsCaixaMov.integer("IDFUNC"), 5);
    dm.CdsCaixaMov.setField("DC", "C");
    dm.CdsCaixaMov.setField("VALOR", 10.5);
    ASSERT_TRUE(GravaDados(dm.CdsCaixaMov));
    // A movement stamped with a time of day still belongs to its day.
    c().execute("insert into caixa_mov (id, id_caixa, data_mov, dc, valor, idfunc) "
                "values (900, :cx, '2026-03-15 18:30:00', 'D', 2.25, 5)",
                {{"cx", dm.CdsCaixa.integer("ID")}});
    TotaisCaixaDia(QDate(2026, 3, 15));
    // Money::fromUnits counts ten-thousandths. The 10.5 credit gives 105000 units, and the 2.25
    // debit stamped 18:30 gives 22500 units. The 16th has no movements, so its credit is zero.
    EXPECT_EQ(gTotaisCaixaDia.credito, Money::fromUnits(105000));
    EXPECT_EQ(gTotaisCaixaDia.debito, Money::fromUnits(22500));
    TotaisCaixaDia(QDate(2026, 3, 16));
    EXPECT_EQ(gTotaisCaixaDia.credito, Money());
}

class NumeroDigitadoTest : public VendasTest {
protected:
    // The company row is written with numped_seq 'S', so append asks for the number.
    QString numpedSeq() const override { return "S"; }
};

TEST_F(NumeroDigitadoTest, TypedOrderNumbersArePaddedAndMustBeNew)
{
    dm.Dados_Pedido(0, 0);
    // The queued answer "45" is consumed by the question. It is padded to six digits, "000045",
    // unlike the ten digits used for key numbers.
    op.values.push_back(QString("45"));
    dm.CdsPedidos.append();
    EXPECT_EQ(dm.CdsPedidos.text("PEDIDO_NUM"), "000045");
    EXPECT_EQ(op.log.front().text, "Informe o Numero do Pedido");
    EXPECT_EQ(op.log.front().title, "Número do Pedido");
    ASSERT_TRUE(GravaDados(dm.CdsPedidos));

    // Refused rows: the question was asked, the refusal is raised with its
    // text (shown once by the edge, here a warning) and the row is gone.
    const struct {
        std::optional<QString> resposta;
        const char* texto;
    } recusas[] = {
        {QString("000045"), "Pedido já cadastrado no aplicativo. verifique!!!"},
        {std::nullopt, "Será necessário informar o número do pedido para inserir dados!!!"},
    };
    for (const auto& caso : recusas) {
        SCOPED_TRACE(caso.texto);
        // The log is cleared before each run, so only that run's question and warnings are
        // counted.
        op.clear();
        op.values.push_back(caso.resposta);
        // Called directly, append throws the warning as db::Abort. The question has been asked
        // once, nothing is shown, and the set has left insert.
        const auto recusa = test::recusaDe<db::Abort>([&] { dm.CdsPedidos.append(); });
        ASSERT_TRUE(recusa.has_value());
        EXPECT_EQ(recusa->texto(), QString::fromUtf8(caso.texto));
        EXPECT_EQ(recusa->tipo(), TipoMensagem::Aviso);
        EXPECT_EQ(op.texts("ask"), QStringList{"Informe o Numero do Pedido"});
        EXPECT_TRUE(op.texts("warn").isEmpty());
        EXPECT_NE(dm.CdsPedidos.state(), db::DataSet::State::Insert);

        op.clear();
        op.values.push_back(caso.resposta);
        // Run through naBorda, the same refusal gives false and shows its text as exactly one
        // warning.
        EXPECT_FALSE(naBorda(op, [&] { dm.CdsPedidos.append(); }));
        EXPECT_EQ(op.texts("warn"), QStringList{QString::fromUtf8(caso.texto)});
    }
    // Only the first, accepted header was ever saved.
    EXPECT_EQ(c().scalar("select count(*) from pedido").toInt(), 1);
}

TEST_F(VendasTest, ClassificationLoaderAndOtherDefaults)
{
    struct Cls {
        int id;
        const char* descricao;
        int tipoMov;
        const char* lista;
    };
    // The three rows differ in tipo_movimento (1, 1, 2) and exibe_lista (S, N, S), so each loader
    // call below keeps a different subset.
    for (const Cls& k : {Cls{1, "VENDA", 1, "S"}, Cls{2, "DEVOLUCAO", 1, "N"}, Cls{3, "COMPRA", 2, "S"}}) {
        c().execute("insert into classificacao (id, descricao, tipo_movimento, exibe_lista, apropriar_icms_ap) "
                    "values (:id, :d, :t, :l, 'N')",
                    {{"id", k.id}, {"d", k.descricao}, {"t", k.tipoMov}, {"l", k.lista}});
    }
    auto descricoes = [this] {
        QStringList out;
        for (dm.CdsClassificacao.first(); !dm.CdsClassificacao.eof() && !dm.CdsClassificacao.isEmpty();
             dm.CdsClassificacao.next()) {
            out << dm.CdsClassificacao.text("DESCRICAO");
        }
        return out;
    };
    ASSERT_TRUE(dm.Dados_PedidoClassificacao(-1, 3, true));
    EXPECT_EQ(descricoes(), QStringList{"COMPRA"});
    // Movement type 1 with the flag false returns DEVOLUCAO and VENDA. With the flag true,
    // DEVOLUCAO is dropped, the one row with exibe_lista 'N'. -1 with 0 returns all three rows.
    ASSERT_TRUE(dm.Dados_PedidoClassificacao(1, 0, false));
    EXPECT_EQ(descricoes(), (QStringList{"DEVOLUCAO", "VENDA"})); // by description
    ASSERT_TRUE(dm.Dados_PedidoClassificacao(1, 0, true));
    EXPECT_EQ(descricoes(), QStringList{"VENDA"});
    ASSERT_TRUE(dm.Dados_PedidoClassificacao(-1, 0, false));
    EXPECT_EQ(descricoes().size(), 3);

    dm.Dados_Contas(0);
    dm.CdsContas.append();
    EXPECT_EQ(dm.CdsContas.integer("IDEMPRESA"), 1);
    EXPECT_EQ(dm.CdsContas.integer("TIPO"), 0);
    EXPECT_EQ(dm.CdsContas.integer("STATUS"), 0);
    // A new account takes company 1, zero TIPO and STATUS, and midnight of the day as its launch
    // date. Reloading by its saved ID must find it.
    EXPECT_EQ(dm.CdsContas.field("DATA_LANC").toDateTime(), QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
    dm.CdsContas.setField("IDCONTATO", 1);
    ASSERT_TRUE(GravaDados(dm.CdsContas));
    EXPECT_TRUE(dm.Dados_Contas(dm.CdsContas.integer("ID")));

    // A cheque takes the open sale; without one it has none.
    dm.Dados_Cheque(0);
    // With the sale set closed, a new cheque has a null ID_PEDIDO. cancel discards that trial row
    // before a sale is loaded.
    dm.CdsPedidos.close();
    dm.CdsCheque.append();
    EXPECT_TRUE(dm.CdsCheque.isNull("ID_PEDIDO"));
    dm.CdsCheque.cancel();
    const int pedido = novoPedido();
    dm.Dados_Pedido(pedido, 0);
    dm.CdsCheque.append();
    EXPECT_EQ(dm.CdsCheque.integer("ID_PEDIDO"), pedido);
    EXPECT_EQ(dm.CdsCheque.integer("STATUS"), 0);
    ASSERT_TRUE(GravaDados(dm.CdsCheque));

    // Payment methods in description order, new ones active.
    dm.Dados_FormaPagto();
    // Each new method starts with ATIVO 'T'. After the reload the first row is CHEQUE, the
    // earliest description of the three.
    for (const char* d : {"PIX", "CHEQUE", "DINHEIRO"}) {
        dm.CdsFormaPagto.append();
        EXPECT_EQ(dm.CdsFormaPagto.text("ATIVO"), "T");
        dm.CdsFormaPagto.setField("DESCRICAO", d);
        dm.CdsFormaPagto.setField("FORMA_PAGTO", d);
        dm.CdsFormaPagto.post();
    }
    ASSERT_TRUE(GravaDados(dm.CdsFormaPagto));
    ASSERT_TRUE(dm.Dados_FormaPagto());
    EXPECT_EQ(dm.CdsFormaPagto.text("DESCRICAO"), "CHEQUE");

    // A sale found by its document counter.
    c().execute("update pedido set coo = 777 where id = :id", {{"id", pedido}});
    // With 1 as the second argument, 777 finds the sale whose coo was just set. 778 matches
    // nothing, so the loader returns false.
    ASSERT_TRUE(dm.Dados_Pedido(777, 1));
    EXPECT_EQ(dm.CdsPedidos.integer("ID"), pedido);
    EXPECT_FALSE(dm.Dados_Pedido(778, 1));
}

} // namespace

TEST_F(VendasTest, CommissionRangesBelongToTheProductTheyWereLoadedFor)
{
    // Product 8's range has the same bounds. Loading product 7 returns only row 1, with commission
    // 2.
    c().execute("insert into tabela_comissao (id, faixa_ini, faixa_fim, comissao, idproduto) values (1, 0, 100, 2, 7)");
    c().execute("insert into tabela_comissao (id, faixa_ini, faixa_fim, comissao, idproduto) values (2, 0, 100, 3, 8)");
    c().execute("set generator tabela_comissao_id to 2");
    ASSERT_TRUE(dm.Dados_TabelaComissao(7));
    EXPECT_EQ(dm.CdsTabelaComissao.recordCount(), 1);
    EXPECT_DOUBLE_EQ(dm.CdsTabelaComissao.real("COMISSAO"), 2.0);
    // The generator was set to 2, so the appended range gets ID 3. It takes the product 7 it was
    // loaded for.
    dm.CdsTabelaComissao.append();
    EXPECT_EQ(dm.CdsTabelaComissao.integer("ID"), 3);
    EXPECT_EQ(dm.CdsTabelaComissao.integer("IDPRODUTO"), 7);
    dm.CdsTabelaComissao.setField("FAIXA_INI", 100.01);
    dm.CdsTabelaComissao.setField("FAIXA_FIM", 500.0);
    dm.CdsTabelaComissao.setField("COMISSAO", 4.5);
    ASSERT_TRUE(GravaDados(dm.CdsTabelaComissao));
    EXPECT_EQ(c().scalar("select count(*) from tabela_comissao where idproduto = 7").toInt(), 2);
    // No range exists for product 9, so the loader returns false.
    EXPECT_FALSE(dm.Dados_TabelaComissao(9));
}
