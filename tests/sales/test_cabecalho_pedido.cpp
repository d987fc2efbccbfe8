// The sale header on a real database: opening it, the rule every save of it
// runs (classification, refusals, tax totals, DAV and pre-sale numbers) and
// the totals of the items and payments.

#include "LojaTeste.h"
#include "Recusas.h"
#include "common/ClienteCupom.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Rotinas.h"
#include "common/Terminal.h"
#include "sales/Colunas.h"
#include "sales/DmTramix.h"
#include "sales/RegistroMD5.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
namespace pdv {
// Money prints with four decimals, so a failed comparison shows differences below a cent.
inline void PrintTo(const Money& m, std::ostream* os) { *os << m.toString(4).toStdString(); }
} // namespace pdv

using namespace pdv;

namespace {

// IDs the fixture inserts. The TIPO beside each classification is the value SetUp writes for it,
// and only the return classification has DEVOLUCAO "S".
constexpr int kConsumidor = 11; // CLIENTE_PADRAO
constexpr int kMaria = 12;      // a registered customer
constexpr int kVenda = 50;      // TIPO 1
constexpr int kDAV = 60;        // TIPO 3
constexpr int kDAVOS = 61;      // TIPO 4
constexpr int kPreVenda = 70;   // TIPO 2
constexpr int kDevolucao = 80;  // TIPO 1, DEVOLUCAO "S"

class CabecalhoTest : public test::LojaTeste {
protected:
    // Company config with the defaults (customer 11, seller 22, payment 33, default and NFC-e
    // classification 50), five classifications and two contacts. Then the module is created, the
    // config is loaded, and the terminal is set to "007" with two decimals.
    void SetUp() override
    {
        LojaTeste::SetUp();
        insereEmpresa({{"cliente_padrao", kConsumidor},
                       {"vendedor_padrao", 22},
                       {"formapag_padrao", 33},
                       {"classifica_nfce", kVenda},
                       {"classifica_padrao", kVenda},
                       {"tipodoc_padrao", 2},
                       {"numped_seq", "N"}});
        struct Classe {
            int id;
            const char* descricao;
            int tipo;
            const char* modelo;
            const char* devolucao;
            const char* natop;
        };
        for (const Classe k : {Classe{kVenda, "VENDA", 1, "59", "N", "VENDA AO CONSUMIDOR"},
                               Classe{kDAV, "DAV", 3, "99", "N", "ORCAMENTO"},
                               Classe{kDAVOS, "DAV OS", 4, "98", "N", "ORDEM DE SERVICO"},
                               Classe{kPreVenda, "PRE-VENDA", 2, "97", "N", "PRE VENDA"},
                               Classe{kDevolucao, "DEVOLUCAO", 1, "55", "S", "DEVOLUCAO DE VENDA"}}) {
            // All five rows share tipo_movimento 1, apropriar_icms_ap 'N' and exibe_lista 'S'.
            // They differ only in kind, model, return flag and nature of operation.
            c().execute("insert into classificacao (id, descricao, tipo, tipo_movimento, modelo, devolucao, "
                        "apropriar_icms_ap, natop, exibe_lista) values (:id, :d, :t, 1, :m, :dev, 'N', :n, 'S')",
                        {{"id", k.id}, {"d", k.descricao}, {"t", k.tipo}, {"m", k.modelo}, {"dev", k.devolucao},
                         {"n", k.natop}});
        }
        for (const auto& [id, nome] : {std::pair{kConsumidor, "CONSUMIDOR"}, std::pair{kMaria, "MARIA"}}) {
            c().execute("insert into contato (id, nome, ativo) values (:id, :n, 'T')", {{"id", id}, {"n", nome}});
        }
        dm.DataModuleCreate(banco.conn());
        abreConfig();
        dm.PAFECF->gCaixa = "007";
        dm.PAFECF->gDecimais = 2;
    }

    // CdsConfig is a snapshot: the module sees a change to the config table only after this
    // reopens it.
    void abreConfig() { dm.CdsConfig.open("select * from config where config.id_empresa = :pID", {{"pID", 1}}); }
    // The classification new headers get and the open routine loads.
    void usaClassificacao(int id)
    {
        // Sets both classification columns of config and reopens it so the module reads the new
        // value.
        c().execute("update config set classifica_padrao = :id, classifica_nfce = :id", {{"id", id}});
        abreConfig();
    }

    // A header being created, with every classification of sales loaded, as
    // the sale screen has them; saved by the caller.
    db::DataSet& novoCabecalho(int classificacao, int cliente)
    {
        // Loads the sales classifications and an empty header set (ID 0) before appending, so the
        // save rule finds the classification already loaded. The header is left in insert and is
        // neither posted nor saved here.
        dm.Dados_PedidoClassificacao(1, 0, false);
        dm.Dados_Pedido(0, 0);
        dm.CdsPedidos.append();
        dm.CdsPedidos.setField("ID_CLASSIFICACAO", classificacao);
        dm.CdsPedidos.setField("IDCLIENTE", cliente);
        return dm.CdsPedidos;
    }

    db::Row linha(int id)
    {
        // Expects exactly one row. With none, it records a failure and returns an empty Row, so
        // later checks fail instead of crashing.
        const auto rows = c().query("select * from pedido where id = :id", {{"id", id}});
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? db::Row() : rows.front();
    }
    // gen_id with a step of 0 reads a Firebird generator without advancing it.
    int geradorEm(const char* gerador) { return c().scalar(QString("select gen_id(%1, 0) from rdb$database").arg(gerador)).toInt(); }

    // One item line for insereItens. cancelado is "S" or "N", and the ICMS value and PIS base
    // default to 0.
    struct Item {
        double valorTotal;
        const char* cancelado;
        double valorIcms = 0;
        double basePis = 0;
    };
    void insereItens(int pedido, std::initializer_list<Item> itens)
    {
        for (const Item& i : itens) {
            // Each line takes its ID from pedido_itens_id; every line uses product 1.
            c().execute("insert into pedido_itens (id, idpedido, idproduto, valor_total, cancelado, valor_icms, "
                        "base_pis) values (gen_id(pedido_itens_id, 1), :p, 1, :v, :c, :icms, :bpis)",
                        {{"p", pedido}, {"v", i.valorTotal}, {"c", i.cancelado}, {"icms", i.valorIcms},
                         {"bpis", i.basePis}});
        }
    }

    TDmTramix dm;
};

TEST_F(CabecalhoTest, NamedColumnsAreColumnsOfTheirTables)
{
    const auto confere = [this](const QString& tabela, const auto& colunas) {
        for (const QLatin1String coluna : colunas) {
            SCOPED_TRACE((tabela + "." + coluna).toStdString());
            EXPECT_EQ(c().scalar("select count(*) from rdb$relation_fields "
                                 "where rdb$relation_name = :pTabela and trim(rdb$field_name) = :pColuna",
                                 {{"pTabela", tabela}, {"pColuna", QString(coluna)}})
                          .toInt(),
                      1);
        }
    };
    confere("PEDIDO", colunas::pedido::cabecalho);
    confere("PEDIDO", colunas::pedido::totaisImpostos);
    confere("PEDIDO_ITENS", colunas::pedido::totaisImpostos);
    confere("CLASSIFICACAO", colunas::classificacao::todas);
}

TEST_F(CabecalhoTest, OpeningCreatesStampsAndSavesANewHeader)
{
    auto& paf = *dm.PAFECF;
    // Every counter starts at 9 so the test can see that opening resets each of them to 0.
    paf.gCDC = paf.gCOO = paf.gGNF = paf.gGRG = paf.gCCF = paf.gCRZ = paf.gCRO = 9;
    // Starts non-empty to show that a successful open clears the message.
    QString mensagem = "antiga";
    ASSERT_TRUE(dm.IncluirCupomExecute(mensagem, false, false));
    EXPECT_TRUE(mensagem.isEmpty());
    for (const int contador : {paf.gCDC, paf.gCOO, paf.gGNF, paf.gGRG, paf.gCCF, paf.gCRZ, paf.gCRO}) {
        EXPECT_EQ(contador, 0);
    }
    // The open saves the new header and leaves it browsing, with NATOP from the default
    // classification kVenda.
    EXPECT_EQ(dm.CdsPedidos.state(), db::DataSet::State::Browse);
    EXPECT_EQ(dm.CdsPedidos.text("NATOP"), "VENDA AO CONSUMIDOR") << "the loaded default classification";

    ASSERT_EQ(c().scalar("select count(*) from pedido").toInt(), 1);
    const int id = dm.CdsPedidos.integer("ID");
    const db::Row r = linha(id);
    EXPECT_EQ(r.text("CAIXA"), "007");
    EXPECT_EQ(r.integer("COO"), 0);
    EXPECT_EQ(r.integer("CCF"), 0);
    EXPECT_EQ(r.integer("GNF"), 0);
    // The date is stored at midnight and the time goes into HORA_ENTREGA, both from the clock the
    // fixture holds.
    EXPECT_EQ(r.value("DATA_ENTREGA").toDateTime(), QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
    EXPECT_EQ(r.value("HORA_ENTREGA").toDateTime().time(), QTime(10, 20, 30));
    EXPECT_EQ(r.text("DAV"), "N");
    EXPECT_EQ(r.integer("IDCLIENTE"), kConsumidor);
    EXPECT_TRUE(r.isNull("CLIENTE")) << "no identified customer: the anonymous consumer's defaults stay";
    EXPECT_EQ(r.text("NATOP"), "VENDA AO CONSUMIDOR");
    EXPECT_EQ(r.text("MODELO"), "59");
    EXPECT_EQ(r.integer("TIPO_PEDIDO"), 1);
    EXPECT_EQ(r.text("DEVOLUCAO"), "N");
    EXPECT_EQ(r.text("SINCRONIZADO"), "N");
    EXPECT_TRUE(r.text("NUMDAV").isEmpty());
    // The stored digest must match the row as the rule left it.
    EXPECT_TRUE(VerificaMD5Registro(dm, 0, id, 0)) << "the digest is taken over the values the rule set";
}

TEST_F(CabecalhoTest, OpeningAgainReStampsTheLoadedHeader)
{
    QString mensagem;
    ASSERT_TRUE(dm.IncluirCupomExecute(mensagem, false, false));
    const int id = dm.CdsPedidos.integer("ID");
    // A confirmed DAV brought in from outside: the numbering rules leave it.
    dm.CdsPedidos.edit();
    dm.CdsPedidos.setField("CONFIRMADA", "S");
    dm.CdsPedidos.setField("DAV", "S");
    dm.CdsPedidos.setField("NUMDAV", "0000000005");
    // Saved directly with GravaDados, so the open routine has not run on these values yet.
    ASSERT_TRUE(GravaDados(dm.CdsPedidos));

    struct Caso {
        bool dav;
        const char* davDepois;
    };
    int minuto = 0;
    // Three opens of the same header alternate the DAV flag. Each one moves the clock a minute
    // (11:01, 11:02, 11:03), resets COO from 5 to 0 and sets DAV to match the flag. The confirmed
    // NUMDAV 0000000005 is kept every time.
    for (const Caso k : {Caso{true, "S"}, Caso{false, "N"}, Caso{true, "S"}}) {
        SCOPED_TRACE(k.dav);
        relogio.setNow(QDateTime(QDate(2026, 3, 15), QTime(11, ++minuto, 0)));
        dm.PAFECF->gCOO = 5;
        ASSERT_TRUE(dm.IncluirCupomExecute(mensagem, k.dav, false));
        EXPECT_EQ(c().scalar("select count(*) from pedido").toInt(), 1) << "no second header";
        EXPECT_EQ(dm.PAFECF->gCOO, 0);
        const db::Row r = linha(id);
        EXPECT_EQ(r.value("HORA_ENTREGA").toDateTime().time(), QTime(11, minuto, 0));
        EXPECT_EQ(r.text("DAV"), k.davDepois);
        EXPECT_EQ(r.text("NUMDAV"), "0000000005");
        EXPECT_TRUE(VerificaMD5Registro(dm, 0, id, 0));
    }
}

// A fuel sale opened by the dispensing screen is not re-stamped by a plain
// open; a table's fuel sale, or an open with either flag, is.
TEST_F(CabecalhoTest, LoadedFuelSaleIsLeftAsItIsByAPlainOpen)
{
    struct Caso {
        const char* abastecimento;
        int mesa;
        bool dav;
        bool preVenda;
        bool restampado;
    };
    // Only the first case is left alone: a fuel sale with no table and neither flag. A table of 1,
    // either flag, or a header that is not a fuel sale gets re-stamped.
    for (const Caso k : {Caso{"S", 0, false, false, false}, Caso{"S", 1, false, false, true},
                         Caso{"S", 0, true, false, true}, Caso{"S", 0, false, true, true},
                         Caso{"N", 0, false, false, true}}) {
        SCOPED_TRACE(testing::Message() << k.abastecimento << " mesa " << k.mesa << " dav " << k.dav << " pv "
                                        << k.preVenda);
        // The header is created at 10:00 and saved directly, so HORA_ENTREGA stays null until an
        // open stamps it at 12:00.
        relogio.setNow(QDateTime(QDate(2026, 3, 15), QTime(10, 0, 0)));
        auto& p = novoCabecalho(kVenda, kConsumidor);
        p.setField("ABASTECIMENTO", k.abastecimento);
        p.setField("ID_MESA", k.mesa);
        ASSERT_TRUE(GravaDados(p));
        const int id = p.integer("ID");

        relogio.setNow(QDateTime(QDate(2026, 3, 15), QTime(12, 0, 0)));
        dm.PAFECF->gCOO = 4;
        QString mensagem;
        EXPECT_TRUE(dm.IncluirCupomExecute(mensagem, k.dav, k.preVenda));
        EXPECT_EQ(dm.CdsPedidos.integer("ID"), id);
        const db::Row r = linha(id);
        if (k.restampado) {
            EXPECT_EQ(r.value("HORA_ENTREGA").toDateTime().time(), QTime(12, 0, 0));
            EXPECT_EQ(dm.PAFECF->gCOO, 0);
        } else {
            EXPECT_TRUE(r.isNull("HORA_ENTREGA"));
            EXPECT_EQ(dm.PAFECF->gCOO, 4) << "nothing is touched, not even the counters";
            EXPECT_EQ(dm.CdsPedidos.state(), db::DataSet::State::Browse);
        }
    }
}

TEST_F(CabecalhoTest, IdentifiedCustomerIsCopiedWhenItIsAContact)
{
    // One identified customer with every field the open copies.
    TClienteCupom maria;
    maria.ID = kMaria;
    maria.Cliente = "MARIA DA SILVA";
    maria.Endereco = "RUA DAS FLORES";
    maria.Numero = "12";
    maria.Complemento = "FUNDOS";
    maria.Bairro = "CENTRO";
    maria.Cidade = "BELO HORIZONTE";
    maria.UF = "MG";
    maria.Cep = "30100-000";
    maria.CPF = "529.982.247-25";
    maria.Identidade = "MG1234567";
    maria.Placa = "ABC1D23";
    maria.Odometro = "12345";

    struct Caso {
        int id;
        bool copiado;
    };
    // Only contact 12 is copied. ID 0 and ID 999, which is not in contato, fall back to the
    // default consumer with no name and no document.
    for (const Caso k : {Caso{kMaria, true}, Caso{0, false}, Caso{999, false}}) {
        SCOPED_TRACE(k.id);
        // With the header set closed, the open creates a new header instead of re-stamping the one
        // loaded before.
        dm.CdsPedidos.close(); // no header loaded: a new one
        gClienteCupom = maria;
        gClienteCupom.ID = k.id;
        QString mensagem;
        ASSERT_TRUE(dm.IncluirCupomExecute(mensagem, false, false));
        const db::Row r = linha(dm.CdsPedidos.integer("ID"));
        if (!k.copiado) {
            EXPECT_EQ(r.integer("IDCLIENTE"), kConsumidor);
            EXPECT_TRUE(r.isNull("CLIENTE"));
            EXPECT_TRUE(r.isNull("CNPJCPF"));
            continue;
        }
        EXPECT_EQ(r.integer("IDCLIENTE"), kMaria);
        // Where each customer field lands in the header; for example, Identidade goes to INSCEST
        // and CPF to CNPJCPF.
        const std::pair<const char*, QString> esperados[] = {
            {"CLIENTE", maria.Cliente},           {"END_ENTREGA", maria.Endereco},
            {"NUM_END_ENTREGA", maria.Numero},    {"COMPL_END_ENTREGA", maria.Complemento},
            {"BAIRRO_END_ENTREGA", maria.Bairro}, {"CID_END_ENTREGA", maria.Cidade},
            {"UF_END_ENTREGA", maria.UF},         {"CEP_END_ENTREGA", maria.Cep},
            {"CNPJCPF", maria.CPF},               {"INSCEST", maria.Identidade},
            {"PLACA_VEIC", maria.Placa},          {"ODOMETRO", maria.Odometro}};
        for (const auto& [coluna, valor] : esperados) {
            EXPECT_EQ(r.text(coluna), valor) << coluna;
        }
    }
}

// Each refusal of the save rule: its exact text in a warning, raised for the
// command's edge (nothing shown here), the header left in edit with its
// values and nothing written.
TEST_F(CabecalhoTest, SaveRuleRefusals)
{
    struct Caso {
        const char* nome;
        int classificacao;
        QVariant cliente;
        const char* campo;
        double valor;
        std::optional<QString> recusa;
    };
    const QString negativo = "Não é permitido valores negativos!!!";
    const QString davPadrao = "Não é permitido DAV com cliente padrão!!!";
    const QString semCliente = "É necessário informar o cliente!!!";
    // Negative total, discount or surcharge are refused, while zero is not. A kind-3 DAV with the
    // default customer is refused, but a kind-4 one is not. A customer of -1 or null counts as no
    // customer.
    const Caso casos[] = {
        {"negative total", kVenda, kConsumidor, "VALOR", -0.01, negativo},
        {"negative discount", kVenda, kConsumidor, "DESCONTO", -1, negativo},
        {"negative surcharge", kVenda, kConsumidor, "ACRESCIMO", -1, negativo},
        {"zero is allowed", kVenda, kConsumidor, "DESCONTO", 0, std::nullopt},
        {"DAV with the default customer", kDAV, kConsumidor, "VALOR", 1, davPadrao},
        {"DAV with a customer", kDAV, kMaria, "VALOR", 1, std::nullopt},
        {"service DAV is not checked for the default customer", kDAVOS, kConsumidor, "VALOR", 1, std::nullopt},
        {"negative customer", kVenda, -1, "VALOR", 1, semCliente},
        {"no customer", kVenda, QVariant(), "VALOR", 1, semCliente},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        const int antes = c().scalar("select count(*) from pedido").toInt();
        // Created with customer 0, then overwritten with the case's value before the save.
        auto& p = novoCabecalho(k.classificacao, 0);
        p.setField("IDCLIENTE", k.cliente);
        p.setField(k.campo, k.valor);
        // recusaDe catches the db::Abort that GravaDadosOuFalha throws and returns its text and
        // type, or nothing when the save goes through.
        const auto recusa = test::recusaDe<db::Abort>([&] { GravaDadosOuFalha(p); });
        if (!k.recusa) {
            EXPECT_FALSE(recusa.has_value());
            EXPECT_EQ(c().scalar("select count(*) from pedido").toInt(), antes + 1);
            continue;
        }
        ASSERT_TRUE(recusa.has_value());
        EXPECT_EQ(recusa->texto(), *k.recusa);
        EXPECT_EQ(recusa->tipo(), TipoMensagem::Aviso);
        // No message reaches the operator log: the refusal is only raised.
        EXPECT_TRUE(op.log.empty());
        EXPECT_EQ(p.state(), db::DataSet::State::Insert);
        // The refused values stay in the data set, and no digest has been computed for them.
        EXPECT_EQ(p.real(k.campo), k.valor);
        EXPECT_TRUE(p.isNull("MD5REGISTRO"));
        EXPECT_EQ(c().scalar("select count(*) from pedido").toInt(), antes);
        // Cancelled so the next case appends onto a clean set.
        p.cancel();
    }
}

// Opened as a DAV classification with the anonymous consumer, the save is
// refused: the caller gets the refusal raised and its text, once.
TEST_F(CabecalhoTest, OpeningADAVForTheDefaultCustomerIsRefused)
{
    // With DAV as the default classification and no identified customer, the open's save hits the
    // DAV-with-default-customer refusal.
    usaClassificacao(kDAV);
    QString mensagem;
    const auto recusa = test::recusaDe<db::Abort>([&] { dm.IncluirCupomExecute(mensagem, false, false); });
    ASSERT_TRUE(recusa.has_value());
    EXPECT_EQ(recusa->texto(), "Não é permitido DAV com cliente padrão!!!");
    EXPECT_EQ(mensagem, recusa->texto());
    EXPECT_TRUE(op.log.empty()) << "shown by the edge, not here";
    EXPECT_TRUE(dm.CdsPedidos.editing()) << "the caller may cancel or correct it";
    EXPECT_EQ(c().scalar("select count(*) from pedido").toInt(), 0);
    // The refusal comes before any DAV number is drawn, so the generator is still at 0.
    EXPECT_EQ(geradorEm("numdav_id"), 0) << "no DAV number spent on a refused save";

    // Corrected with a registered customer, the same header saves.
    dm.CdsPedidos.setField("IDCLIENTE", kMaria);
    EXPECT_NO_THROW(GravaDadosOuFalha(dm.CdsPedidos));
    EXPECT_EQ(c().scalar("select count(*) from pedido").toInt(), 1);
}

// A DAV classification numbers the DAV once: the number stays through later
// saves and through opening the header again.
TEST_F(CabecalhoTest, DAVGetsItsNumberOnce)
{
    usaClassificacao(kDAV);
    // The generator is set to 41, so the first number drawn is 42, stored zero-padded to ten
    // digits.
    c().execute("set generator numdav_id to 41");
    gClienteCupom.ID = kMaria;
    QString mensagem;
    ASSERT_TRUE(dm.IncluirCupomExecute(mensagem, false, false));
    const int id = dm.CdsPedidos.integer("ID");
    EXPECT_EQ(linha(id).text("DAV"), "S");
    EXPECT_EQ(linha(id).text("NUMDAV"), "0000000042");

    dm.CdsPedidos.edit();
    dm.CdsPedidos.setField("VALOR", 10.0);
    ASSERT_TRUE(GravaDados(dm.CdsPedidos));
    ASSERT_TRUE(dm.IncluirCupomExecute(mensagem, false, false)); // stamps DAV "N" again
    const db::Row r = linha(id);
    EXPECT_EQ(r.text("DAV"), "S");
    EXPECT_EQ(r.text("NUMDAV"), "0000000042");
    // The edit, the save and the second open drew nothing more: the generator is still at 42.
    EXPECT_EQ(geradorEm("numdav_id"), 42) << "one number drawn in all";
    EXPECT_TRUE(VerificaMD5Registro(dm, 0, id, 0));
}

// DAV and pre-sale numbers by classification, only on a document still
// open (not confirmed, no COO).
TEST_F(CabecalhoTest, DAVAndPreSaleNumbering)
{
    struct Caso {
        const char* nome;
        int classificacao;
        const char* dav;
        QVariant numdav;
        QVariant numpv;
        const char* confirmada;
        int coo;
        const char* davDepois;
        QString numdavDepois;
        QString numpvDepois;
    };
    // The numbers expected when a fresh one is drawn: numdav_id 41 becomes 42 and numpv_id 6
    // becomes 7, both padded to ten digits.
    const QString proxDAV = "0000000042";
    const QString proxPV = "0000000007";
    // Numbers are drawn only while the document is open: not confirmed and COO 0. A header already
    // marked DAV without a number is left without one. An open sale clears the DAV mark and number
    // and the pre-sale number. An issued sale keeps the DAV mark, and a confirmed sale keeps the
    // pre-sale number.
    const Caso casos[] = {
        {"DAV numbered", kDAV, "N", {}, {}, "N", 0, "S", proxDAV, ""},
        {"service DAV numbered", kDAVOS, "N", {}, {}, "N", 0, "S", proxDAV, ""},
        {"DAV keeps its number", kDAV, "N", "0000000007", {}, "N", 0, "S", "0000000007", ""},
        {"confirmed DAV not numbered", kDAV, "N", {}, {}, "S", 0, "N", "", ""},
        {"issued DAV not numbered", kDAV, "N", {}, {}, "N", 5, "N", "", ""},
        {"DAV already marked is left", kDAV, "S", {}, {}, "N", 0, "S", "", ""},
        {"sale drops the DAV mark", kVenda, "S", "0000000009", {}, "N", 0, "N", "", ""},
        {"issued sale keeps the DAV mark", kVenda, "S", "0000000009", {}, "N", 5, "S", "0000000009", ""},
        {"pre-sale numbered", kPreVenda, "N", {}, {}, "N", 0, "N", "", proxPV},
        {"pre-sale keeps its number", kPreVenda, "N", {}, "0000000003", "N", 0, "N", "", "0000000003"},
        {"sale drops the pre-sale number", kVenda, "N", {}, "0000000003", "N", 0, "N", "", ""},
        {"confirmed sale keeps the pre-sale number", kVenda, "N", {}, "0000000003", "S", 0, "N", "", "0000000003"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // The generators are reset in every case, so each case compares against 41 and 6 again.
        c().execute("set generator numdav_id to 41");
        c().execute("set generator numpv_id to 6");
        auto& p = novoCabecalho(k.classificacao, kMaria);
        p.setField("DAV", k.dav);
        p.setField("NUMDAV", k.numdav);
        p.setField("NUMPV", k.numpv);
        p.setField("CONFIRMADA", k.confirmada);
        p.setField("COO", k.coo);
        ASSERT_NO_THROW(GravaDadosOuFalha(p));
        const int id = p.integer("ID");
        const db::Row r = linha(id);
        EXPECT_EQ(r.text("DAV"), k.davDepois);
        EXPECT_EQ(r.text("NUMDAV"), k.numdavDepois);
        EXPECT_EQ(r.text("NUMPV"), k.numpvDepois);
        // A generator advances only in the cases that expect a fresh number; in every other case
        // nothing is drawn.
        EXPECT_EQ(geradorEm("numdav_id"), k.numdavDepois == proxDAV ? 42 : 41);
        EXPECT_EQ(geradorEm("numpv_id"), k.numpvDepois == proxPV ? 7 : 6);
        EXPECT_TRUE(VerificaMD5Registro(dm, 0, id, 0));
    }
}

TEST_F(CabecalhoTest, ClassificationDecidesNatureModelAndReturnFlag)
{
    // Found among the loaded classifications.
    auto& p = novoCabecalho(kDevolucao, kMaria);
    ASSERT_NO_THROW(GravaDadosOuFalha(p));
    db::Row r = linha(p.integer("ID"));
    EXPECT_EQ(r.text("NATOP"), "DEVOLUCAO DE VENDA");
    EXPECT_EQ(r.text("MODELO"), "55");
    EXPECT_EQ(r.integer("TIPO_PEDIDO"), 1);
    EXPECT_EQ(r.text("DEVOLUCAO"), "S");

    // Not loaded yet: the rule loads the sales classifications itself.
    dm.CdsClassificacao.close();
    p.edit();
    p.setField("ID_CLASSIFICACAO", kDAVOS);
    ASSERT_NO_THROW(GravaDadosOuFalha(p));
    r = linha(p.integer("ID"));
    EXPECT_EQ(r.text("NATOP"), "ORDEM DE SERVICO");
    EXPECT_EQ(r.integer("TIPO_PEDIDO"), 4);

    // Not found: the fallback nature; model and kind stay, and the
    // classification the data set is on still decides the rules.
    auto& q = novoCabecalho(kVenda, kConsumidor);
    // Only the DAV classification is loaded, and 999 matches none. The nature falls back to "VENDA
    // DE MERCADORIAS", while MODELO and TIPO_PEDIDO keep the values set here. The DAV row the set
    // is on still brings the default-customer refusal and the DAV mark.
    dm.CdsClassificacao.open("select * from classificacao where classificacao.id = :pID", {{"pID", kDAV}});
    q.setField("ID_CLASSIFICACAO", 999);
    q.setField("MODELO", "XX");
    q.setField("TIPO_PEDIDO", 8);
    const auto recusa = test::recusaDe<db::Abort>([&] { GravaDadosOuFalha(q); });
    ASSERT_TRUE(recusa.has_value());
    EXPECT_EQ(recusa->texto(), "Não é permitido DAV com cliente padrão!!!");
    q.setField("IDCLIENTE", kMaria);
    ASSERT_NO_THROW(GravaDadosOuFalha(q));
    r = linha(q.integer("ID"));
    EXPECT_EQ(r.text("NATOP"), "VENDA DE MERCADORIAS");
    EXPECT_EQ(r.text("MODELO"), "XX");
    EXPECT_EQ(r.integer("TIPO_PEDIDO"), 8);
    EXPECT_EQ(r.text("DAV"), "S");
}

// Items 10,005 and 3,336 total 13,33 with two decimals (each cut, then
// added), and with three or four too: what a customer pays is cents, the
// figure the document carries. Cancelled items are in neither the sale total
// nor the header's tax totals.
TEST_F(CabecalhoTest, ItemTotalAndTaxTotals)
{
    auto& p = novoCabecalho(kVenda, kConsumidor);
    ASSERT_NO_THROW(GravaDadosOuFalha(p));
    const int id = p.integer("ID");
    // Live lines of 10.005 and 3.336 plus a cancelled 5.00 line; the two live lines have the same
    // PIS base.
    insereItens(id, {{10.005, "N", 1.80, 1.32867}, {3.336, "N", 0.60, 1.32867}, {5.00, "S", 0.90, 0.5}});
    // Another sale's items count in neither.
    auto& outro = novoCabecalho(kVenda, kConsumidor);
    ASSERT_NO_THROW(GravaDadosOuFalha(outro));
    insereItens(outro.integer("ID"), {{100.0, "N", 18.0, 100.0}});

    struct Caso {
        int decimais;
        qint64 total;
    };
    // Money units are ten-thousandths, so 133300 is 13.33. With 2, 3 or 4 decimals each line is
    // cut to cents: 10.00 + 3.33 = 13.33. With 0 decimals it is 10 + 3 = 13.
    for (const Caso k : {Caso{2, 133300}, Caso{3, 133300}, Caso{4, 133300}, Caso{0, 130000}}) {
        SCOPED_TRACE(k.decimais);
        dm.PAFECF->gDecimais = k.decimais;
        EXPECT_EQ(dm.RetornaTotalCupom(id), Money::fromUnits(k.total));
    }
    dm.PAFECF->gDecimais = 2;
    // A sale ID with no items totals zero.
    EXPECT_EQ(dm.RetornaTotalCupom(9999), Money());

    // Reloads the header and saves it unchanged, so the rule rebuilds its tax totals from the
    // lines.
    ASSERT_TRUE(dm.Dados_Pedido(id, 0));
    dm.CdsPedidos.edit();
    ASSERT_NO_THROW(GravaDadosOuFalha(dm.CdsPedidos));
    const db::Row r = linha(id);
    EXPECT_EQ(Money::fromDouble(r.real("VALOR_ICMS")), Money::fromUnits(24000)) << "1,80 + 0,60, not the cancelled 0,90";
    // The plain sum of the live lines: the header equals what they add up to.
    EXPECT_NEAR(r.real("BASE_PIS"), 1.32867 + 1.32867, 1e-9);
    // Lines without an ISS value add up to none.
    EXPECT_TRUE(r.isNull("VALOR_ISS"));
    EXPECT_TRUE(VerificaMD5Registro(dm, 0, id, 0));
}

// Noise of binary doubles never costs a cent: 1,15 x 3 stored as
// 3,4499999... counts as 3,45.
TEST_F(CabecalhoTest, ItemTotalIsNotCutBelowItsDecimalValue)
{
    auto& p = novoCabecalho(kVenda, kConsumidor);
    ASSERT_NO_THROW(GravaDadosOuFalha(p));
    const int id = p.integer("ID");
    // 1.15 * 3 counts as 3.45 and 0.1 + 0.2 as 0.30, so the total is 3.75, or 37500 units.
    insereItens(id, {{1.15 * 3, "N"}, {0.1 + 0.2, "N"}});
    EXPECT_EQ(dm.RetornaTotalCupom(id), Money::fromUnits(37500));
}

// The payments' total is the database sum of every row of the sale, cut to
// cents (the terminal's decimals when fewer).
TEST_F(CabecalhoTest, PaymentTotal)
{
    auto& p = novoCabecalho(kVenda, kConsumidor);
    ASSERT_NO_THROW(GravaDadosOuFalha(p));
    const int id = p.integer("ID");
    // With no payment rows, the total is zero.
    EXPECT_EQ(dm.RetornaTotalFormaPafCupom(id), Money()) << "no payment yet";

    // 10.009 + 0.005 + 0.005 = 10.019, counted whether or not a row is confirmed.
    for (const auto& [valor, confirmado] : {std::pair{10.009, "N"}, std::pair{0.005, "S"}, std::pair{0.005, "N"}}) {
        c().execute("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, vincular, confirmado) "
                    "values (gen_id(pedido_formapag_id, 1), :p, 1, :v, 'N', :c)",
                    {{"p", id}, {"v", valor}, {"c", confirmado}});
    }
    EXPECT_EQ(dm.RetornaTotalFormaPafCupom(id), Money::fromUnits(100100)) << "10,019 cut, every row counted";
    dm.PAFECF->gDecimais = 3;
    // Three terminal decimals still give cents: 10.01.
    EXPECT_EQ(dm.RetornaTotalFormaPafCupom(id), Money::fromUnits(100100));
}

// While only the digests are refreshed the rule does not run: a header whose
// values it would refuse still gets a matching digest, unchanged otherwise.
TEST_F(CabecalhoTest, DigestRefreshSkipsTheRule)
{
    auto& p = novoCabecalho(kVenda, kConsumidor);
    ASSERT_NO_THROW(GravaDadosOuFalha(p));
    const int id = p.integer("ID");
    // Writing straight to the table skips the rule; AjustarMD5Pedido must then refresh only the
    // digest.
    c().execute("update pedido set valor = -5, natop = 'OUTRA', sincronizado = 'S' where id = :id", {{"id", id}});
    ASSERT_TRUE(AjustarMD5Pedido(dm, id));
    const db::Row r = linha(id);
    EXPECT_EQ(r.real("VALOR"), -5.0);
    EXPECT_EQ(r.text("NATOP"), "OUTRA");
    EXPECT_EQ(r.text("SINCRONIZADO"), "S");
    EXPECT_TRUE(VerificaMD5Registro(dm, 0, id, 0));
}

// Two terminals saving DAVs at the same time, each on its own connection,
// never get the same number.
TEST_F(CabecalhoTest, TwoTerminalsNeverShareADAVNumber)
{
    // A second terminal on its own connection to the same database.
    db::Connection segunda;
    segunda.open(banco.params());
    TDmTramix outroTerminal;
    outroTerminal.DataModuleCreate(segunda);
    // Each of the three data sets is also pointed at the second connection explicitly.
    for (db::DataSet* ds : {&outroTerminal.CdsPedidos, &outroTerminal.CdsClassificacao, &outroTerminal.CdsConfig}) {
        ds->setConnection(&segunda);
    }
    outroTerminal.CdsConfig.open("select * from config where config.id_empresa = :pID", {{"pID", 1}});

    auto& a = novoCabecalho(kDAV, kMaria);
    outroTerminal.Dados_PedidoClassificacao(1, 0, false);
    outroTerminal.Dados_Pedido(0, 0);
    auto& b = outroTerminal.CdsPedidos;
    b.append();
    b.setField("ID_CLASSIFICACAO", kDAV);
    b.setField("IDCLIENTE", kMaria);

    // Both rules run before either save is committed.
    a.post();
    b.post();
    // Firebird generators are outside transactions, so the two posts draw different numbers even
    // before either save commits.
    EXPECT_NE(a.text("NUMDAV"), b.text("NUMDAV"));
    // Saved in the reverse order of the posts; both commit with their own numbers.
    ASSERT_NO_THROW(GravaDadosOuFalha(b));
    ASSERT_NO_THROW(GravaDadosOuFalha(a));
    EXPECT_EQ(c().scalar("select count(distinct numdav) from pedido where dav = 'S'").toInt(), 2);
}

} // namespace
