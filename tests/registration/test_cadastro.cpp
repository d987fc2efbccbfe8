// Customer and product registration on a real database: the document, CEP
// and IBGE checks, the municipality finder, the contact's save rule, the
// confirm commands, deletions refused while something refers to the row,
// the unit list and tax defaults files, the manual stock fix, one rate row
// per state, compositions that would contain themselves and the fields
// given by column name.

#include "LojaTeste.h"
#include "Recusas.h"
#include "common/Globals.h"
#include "common/Rotinas.h"
#include "registration/DmClientes.h"
#include "registration/DmProdutos.h"
#include "registration/RegrasCadastro.h"
#include "sales/ConfigEmpresa.h"
#include "sales/DmTramix.h"
#include "sales/RegistroMD5.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <ostream>

// Google Test looks for a PrintTo overload when it prints a value in a failure message, so a
// QString that fails EXPECT_EQ shows up as quoted text and not as raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace pdv;
using test::recusaDe;

namespace {

// The literals and message constants in this file are UTF-8 char strings, some with accented
// letters such as "PÃO DE QUEIJO" or "cliente padrão", so each one is read through fromUtf8 before
// it is compared with a QString.
QString u8(const char* s) { return QString::fromUtf8(s); }

// ------------------------------------------------------- checks without a table

struct CasoDocumento {
    const char* documento;
    bool aceito;
};

// ValidaDocumento returns nothing and shows a refusal only by raising it, so each case is judged
// by whether recusaDe caught one; the empty string passes.
TEST(ValidaDocumento, CpfOrCnpjByTheirDigits)
{
    const CasoDocumento casos[] = {
        {"529.982.247-25", true},      // CPF with dots and dash
        {"52998224725", true},         // the same digits alone
        {"529.982.247-24", false},     // wrong check digit
        {"5299822472500", false},      // 13 digits
        {"529982247250", false},       // 12 digits
        {"11.222.333/0001-81", true},  // masked CNPJ
        {"11222333000181", true},
        {"11.222.333/0001-80", false}, // wrong check digit
        {"5299822472X", false},        // a letter
        {"", true},                    // nothing typed yet
    };
    for (const auto& c : casos) {
        // recusaDe runs the call and returns the refusal it raised, if there was one, so an empty
        // optional means the document was accepted.
        const auto r = recusaDe([&] { ValidaDocumento(u8(c.documento)); });
        EXPECT_EQ(!r.has_value(), c.aceito) << c.documento;
        if (r) {
            // Every refusal, whatever the defect (length, check digit or letter), must carry the
            // same message.
            EXPECT_EQ(r->texto(), u8(kMsgDocumentoInvalido));
        }
    }
}

// NormalizaCEP both checks and rewrites: "01001-000" comes back as "01001000", any count other
// than eight digits or any letter is refused, and an empty CEP comes back empty.
TEST(NormalizaCEP, EightDigitsOrTheCepMessage)
{
    const struct {
        const char* cep;
        const char* gravado; // nullptr: refused
    } casos[] = {
        {"01001000", "01001000"}, {"01001-000", "01001000"}, {"0100100", nullptr},
        {"ABCDEFGH", nullptr},    {"010010000", nullptr},    {"", ""},
    };
    for (const auto& c : casos) {
        // Stays empty when the call is refused, so the second check is only meaningful in the
        // accepted branch.
        QString gravado;
        const auto r = recusaDe([&] { gravado = NormalizaCEP(u8(c.cep)); });
        if (c.gravado) {
            EXPECT_FALSE(r.has_value()) << c.cep;
            EXPECT_EQ(gravado, u8(c.gravado));
        } else {
            // ASSERT ends the whole test here, because texto() on an empty optional would be
            // invalid.
            ASSERT_TRUE(r.has_value()) << c.cep;
            EXPECT_EQ(r->texto(), u8(kMsgCEPInvalido));
        }
    }
}

// ------------------------------------------------------------------ customers

class CadastroTest : public test::LojaTeste {
protected:
    // The order matters: tramix opens on the test connection before produtos is built from it. The
    // global company settings are reset each time so no earlier test changes the price results.
    void SetUp() override
    {
        LojaTeste::SetUp();
        gConfigEmpresa.MARGEM_LUCRO = Percentual();
        gConfigEmpresa.TIPO_CALC_PERC = 0;
        tramix.DataModuleCreate(banco.conn());
        tramix.PAFECF->gDecimais = 2;
        produtos.DataModuleCreate(tramix);
        clientes.DataModuleCreate();
        // The full IBGE code is cod_uf followed by cod_municipio, so "35" plus "50308" gives
        // "3550308". Three rows are in SP and one is in AL, and two names contain an apostrophe
        // for the finder test.
        for (const auto& m : {std::array<const char*, 4>{"35", "50308", "SP", "SAO PAULO"},
                              std::array<const char*, 4>{"35", "45803", "SP", "SANTA BARBARA D'OESTE"},
                              std::array<const char*, 4>{"35", "48500", "SP", "SANTOS"},
                              std::array<const char*, 4>{"27", "05804", "AL", "OLHO D'AGUA DAS FLORES"}}) {
            // Values are bound as parameters, so the apostrophes in the names are stored as they
            // are.
            c().execute("insert into cod_mun_ibge (cod_uf, cod_municipio, uf_sigla, municipio) values (:u, :m, :s, :n)",
                        {{"u", m[0]}, {"m", m[1]}, {"s", m[2]}, {"n", m[3]}});
        }
    }

    // A new contact in edit with a valid document and municipality.
    void novoContato(const QString& nome)
    {
        // Id 0 is used by no row in these tests, so this opens the contact data set for a new
        // record before append.
        clientes.Dados_Contato(0);
        clientes.CdsContatos.append();
        auto& d = clientes.CdsContatos;
        d.setField("NOME", nome);
        // Filled with the same valid document and São Paulo code for every contact, so a case that
        // wants a refusal changes only the one field it tests.
        d.setField("CNPJ_CPF", "529.982.247-25");
        d.setField("CODCIDADE", "3550308");
        d.setField("ENDERECO", "PRACA DA SE");
        d.setField("NUM_END", "100");
        d.setField("BAIRRO_END", "SE");
        d.setField("CIDADE_END", "SAO PAULO");
        d.setField("UF_END", "SP");
        d.setField("CEP_END", "01001-000");
    }

    // Runs a scalar query and reads it as an integer; it is used mostly for count(*) checks on
    // what a call wrote.
    int conta(const QString& sql, const QVariantMap& p = {}) { return c().scalar(sql, p).toInt(); }

    // A product written directly, as the back office would.
    void insereProduto(int id, double estoque = 0)
    {
        // Writes the row straight to the table, active, with purchase price 10 and sale price 15,
        // so tests can start from an existing product without going through ConfirmaProduto.
        c().execute("insert into produtos (id, descricao, ativo, codigo_ncm, edita_desc_ped, bens_consumo, "
                    "prod_componente, preco_compra, preco_venda, estoque) values (:id, :d, 'T', '09012100', 'N', 'N', "
                    "'N', 10, 15, :e)",
                    {{"id", id}, {"d", QStringLiteral("PRODUTO %1").arg(id)}, {"e", estoque}});
    }

    // Built in SetUp before produtos, which takes it as an argument.
    TDmTramix tramix;
    TDmProdutos produtos;
    TDmClientes clientes;
};

// A valid code has seven digits and must name an existing pair of state and municipality. The same
// five municipality digits under another state are refused, and an empty code is let through.
TEST_F(CadastroTest, IbgeCodeMatchesStateAndMunicipality)
{
    const struct {
        const char* codigo;
        bool aceito;
    } casos[] = {
        {"3550308", true},  // Sao Paulo
        {"9950308", false}, // its municipality code under a state that has none
        {"2750308", false}, // under another existing state
        {"3599999", false}, // unknown municipality
        {"35503", false},   // short
        {"ABCDEFG", false},
        {"", true}, // empty: the finder opens instead
    };
    for (const auto& k : casos) {
        // Takes clientes because the check looks the code up in cod_mun_ibge.
        const auto r = recusaDe([&] { ValidaCodCidade(clientes, k.codigo); });
        EXPECT_EQ(!r.has_value(), k.aceito) << k.codigo;
        if (r) {
            EXPECT_EQ(r->texto(), u8(kMsgCodCidadeInvalido));
        }
    }
}

// The typed name is matched as plain text and without regard to case: "%" and "_" act as ordinary
// characters, the state is accepted in lower case, an accented letter does not match the
// unaccented row, and an empty name lists every municipality of the state.
TEST_F(CadastroTest, MunicipalityFinderTakesNamesAsText)
{
    const struct {
        const char* uf;
        const char* nome;
        QStringList esperados;
    } casos[] = {
        {"SP", "bárbara d'oeste", {}}, // accented letter typed: no row has it
        {"SP", "barbara d'oeste", {"3545803"}},
        {"sp", "SANTA", {"3545803"}},
        {"AL", "olho d'agua", {"2705804"}},
        {"SP", "%", {}},
        {"SP", "SANT_S", {}},
        {"SP", "'; delete from cod_mun_ibge; --", {}},
        {"SP", "", {"3545803", "3548500", "3550308"}},
    };
    for (const auto& k : casos) {
        // The results are left in CdsCodCidade, which is then read row by row.
        clientes.LocalizaMunicipio(k.uf, u8(k.nome));
        QStringList achados;
        for (int i = 0; i < clientes.CdsCodCidade.recordCount(); ++i) {
            clientes.CdsCodCidade.moveTo(i);
            achados << clientes.CdsCodCidade.text("COD_UF") + clientes.CdsCodCidade.text("COD_MUNICIPIO");
        }
        // Sorted so the test does not depend on the order the finder returns.
        achados.sort();
        EXPECT_EQ(achados, k.esperados) << k.nome;
    }
    // The table still has its four rows after the name that looks like SQL, which shows it was
    // taken as text.
    EXPECT_EQ(conta("select count(*) from cod_mun_ibge"), 4);
}

// Confirming a contact copies the main address into the delivery fields that were left empty,
// keeps the one delivery field that was typed, and stores both CEPs as digits only. It also sets
// the default flags and records the address once in the address book.
TEST_F(CadastroTest, ConfirmedCustomerGetsDeliveryAddressAndAddressBook)
{
    novoContato("MARIA");
    clientes.CdsContatos.setField("END_ENTREGA", "RUA DE ENTREGA"); // one delivery field typed
    // Returns the id of the saved contact, which is then used to reload it.
    const int id = ConfirmaCliente(clientes, tramix);

    ASSERT_TRUE(clientes.Dados_Contato(id));
    const auto& d = clientes.CdsContatos;
    EXPECT_EQ(d.text("END_ENTREGA"), "RUA DE ENTREGA");
    EXPECT_EQ(d.text("NUM_END_ENTREGA"), "100");
    EXPECT_EQ(d.text("BAIRRO_END_ENTREGA"), "SE");
    EXPECT_EQ(d.text("CID_END_ENTREGA"), "SAO PAULO");
    EXPECT_EQ(d.text("UF_END_ENT"), "SP");
    EXPECT_EQ(d.text("CEP_END"), "01001000");
    EXPECT_EQ(d.text("CEP_END_ENTREGA"), "01001000");
    EXPECT_EQ(d.text("SINCRONIZADO"), "N");
    EXPECT_EQ(d.text("ATIVO"), "T");
    EXPECT_EQ(d.text("TIPO_CONTATO"), "A");
    EXPECT_EQ(conta("select count(*) from endereco where cep = '01001000' and endereco = 'PRACA DA SE'"), 1);

    // The same address again is not added twice.
    novoContato("MARIO");
    ConfirmaCliente(clientes, tramix);
    EXPECT_EQ(conta("select count(*) from endereco"), 1);
    EXPECT_EQ(conta("select count(*) from contato"), 2);
}

// Confirm checks again every field the form checks while typing. A null document or a null
// municipality code gets its own message, which is different from the one for an invalid value.
// Each refusal leaves the record in edit, so the user does not lose what was typed.
TEST_F(CadastroTest, ConfirmRunsTheFieldChecksAgainAndRequiresDocumentAndCity)
{
    const struct {
        const char* campo;
        QVariant valor;
        const char* mensagem;
    } casos[] = {
        {"CNPJ_CPF", "529.982.247-2", kMsgDocumentoInvalido},
        {"CEP_END", "0100100", kMsgCEPInvalido},
        {"CEP_END_ENTREGA", "ABCDEFGH", kMsgCEPInvalido},
        {"CODCIDADE", "9950308", kMsgCodCidadeInvalido},
        {"CNPJ_CPF", QVariant(), kMsgValidarDocumento},
        {"CODCIDADE", QVariant(), kMsgValidarMunicipio},
    };
    for (const auto& k : casos) {
        novoContato("JOSE");
        // QVariant() writes a null, which is treated as missing; ValidaDocumento itself accepts an
        // empty string.
        clientes.CdsContatos.setField(k.campo, k.valor);
        const auto r = recusaDe([&] { ConfirmaCliente(clientes, tramix); });
        ASSERT_TRUE(r.has_value()) << k.campo;
        EXPECT_EQ(r->texto(), u8(k.mensagem));
        EXPECT_TRUE(clientes.CdsContatos.editing()) << "the typing stays";
        // Cancel is needed before novoContato appends again on the next pass.
        clientes.CdsContatos.cancel();
    }
    EXPECT_EQ(conta("select count(*) from contato"), 0);
    EXPECT_EQ(conta("select count(*) from endereco"), 0);
}

// A contact is not deleted while a receivable, a cheque, a supplier link or the config's default
// customer points to it. The refusal message names the kind of reference that blocks it.
TEST_F(CadastroTest, ReferencedCustomerIsNotDeleted)
{
    const struct {
        const char* sql; // a row that refers to contact 7
        const char* citado;
    } casos[] = {
        {"insert into contas (id, idcontato, idempresa) values (1, 7, 1)", "conta a receber"},
        {"insert into cheques (id, id_cliente) values (1, 7)", "cheque"},
        {"insert into produto_fornecedor (id, idproduto, idfornecedor) values (1, 1, 7)", "compra de produto"},
        {"update config set cliente_padrao = 7", "cliente padrão"},
    };
    // The receivables case inserts a row for company 1.
    insereEmpresa();
    for (const auto& k : casos) {
        c().execute("insert into contato (id, nome, ativo) values (7, 'FULANO', 'T')");
        c().execute(k.sql);
        const auto r = recusaDe([&] { ExcluiContato(c(), 7); });
        ASSERT_TRUE(r.has_value()) << k.sql;
        EXPECT_TRUE(r->texto().contains(u8(k.citado))) << r->texto().toStdString();
        EXPECT_EQ(conta("select count(*) from contato where id = 7"), 1);
        // Removes the referring rows and clears the config before deleting the contact, so each
        // case starts with exactly one reference.
        for (const char* limpa : {"delete from contas", "delete from cheques", "delete from produto_fornecedor",
                                  "update config set cliente_padrao = null", "delete from contato"}) {
            c().execute(limpa);
        }
    }

    // Nothing refers to it: it goes, with its extra contacts.
    c().execute("insert into contato (id, nome, ativo) values (7, 'FULANO', 'T')");
    // Extra contacts belong to the contact and are not a blocking reference: the delete removes
    // them too.
    c().execute("insert into contato_adc (id, id_contato, nome) values (1, 7, 'SECRETARIA')");
    ExcluiContato(c(), 7);
    EXPECT_EQ(conta("select count(*) from contato"), 0);
    EXPECT_EQ(conta("select count(*) from contato_adc"), 0);
}

// ------------------------------------------------------------------- products

TEST_F(CadastroTest, ReferencedProductIsNotDeleted)
{
    // Stock with a quantity, stock movements, use as a component of another product, or a supplier
    // link each block the delete. In produto_composto, id is the composite product and id_produto
    // is its component.
    const struct {
        const char* sql; // a row that refers to product 5
        const char* citado;
    } casos[] = {
        {"insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) values (1, 1, 5, 2.5, 0)", "estoque"},
        {"insert into movimento_est (id, idproduto, quantidade, idempresa) values (1, 5, -1, 1)", "movimento de estoque"},
        {"insert into produto_composto (id, id_produto, quantidade) values (6, 5, 1)", "composição"},
        {"insert into produto_fornecedor (id, idproduto, idfornecedor) values (1, 5, 1)", "compra"},
    };
    // Product 6 is the composite in the composição case and the component at the end.
    insereProduto(6);
    for (const auto& k : casos) {
        insereProduto(5);
        c().execute(k.sql);
        const auto r = recusaDe([&] { ExcluiProduto(c(), 5); });
        ASSERT_TRUE(r.has_value()) << k.sql;
        EXPECT_TRUE(r->texto().contains(u8(k.citado))) << r->texto().toStdString();
        EXPECT_EQ(conta("select count(*) from produtos where id = 5"), 1);
        for (const char* limpa : {"delete from estoque", "delete from movimento_est", "delete from produto_composto",
                                  "delete from produto_fornecedor", "delete from produtos where id = 5"}) {
            c().execute(limpa);
        }
    }

    // Its own rows (an empty stock row, rates, its composition) go with it.
    insereProduto(5);
    // A stock row with quantity 0 does not block the delete, unlike the 2.5 row above, and it is
    // removed with the product.
    c().execute("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) values (1, 1, 5, 0, 0)");
    c().execute("insert into produto_aliquota (id, idproduto, uf, aliquota, reducao_base) values (1, 5, 'SP', 18, 0)");
    // Product 5's own composition, with 6 as a component, is removed with it, while product 6
    // stays.
    c().execute("insert into produto_composto (id, id_produto, quantidade) values (5, 6, 2)");
    ExcluiProduto(c(), 5);
    EXPECT_EQ(conta("select count(*) from produtos"), 1);
    EXPECT_EQ(conta("select count(*) from estoque"), 0);
    EXPECT_EQ(conta("select count(*) from produto_aliquota"), 0);
    EXPECT_EQ(conta("select count(*) from produto_composto"), 0);
}

TEST_F(CadastroTest, ConfirmedProductCarriesItsDigestAndAStockRow)
{
    // The stock row that ConfirmaProduto creates is for this company, which is the one queried
    // below.
    IDEmpresaAtual = 1;
    produtos.Dados_Produto(0);
    produtos.CdsProdutos.append();
    // Values are given as text: "12,90" with a decimal comma is stored as 12.9, and "12.5" with a
    // dot is also taken as a number.
    AplicaCampos(produtos.CdsProdutos, {{"DESCRICAO", u8("PÃO DE QUEIJO")},
                                        {"CODIGO_NCM", "19012000"},
                                        {"PRECO_VENDA", "12,90"},
                                        {"UNIDADE", "KG"},
                                        {"ESTOQUE", "12.5"}});
    const int id = ConfirmaProduto(produtos, tramix);
    // The saved product row must carry a valid digest, checked through tramix.
    EXPECT_TRUE(VerificaMD5Registro(tramix, 2, id, 0));
    EXPECT_DOUBLE_EQ(c().scalar("select preco_venda from produtos where id = :i", {{"i", id}}).toDouble(), 12.9);
    EXPECT_DOUBLE_EQ(c().scalar("select quantidade from estoque where idproduto = :i and idempresa = 1", {{"i", id}}).toDouble(), 12.5);

    produtos.Dados_Produto(id);
    produtos.CdsProdutos.edit();
    // A product cannot be confirmed without a purchase price, even when it is being edited and not
    // created.
    produtos.CdsProdutos.setField("PRECO_COMPRA", QVariant());
    const auto r = recusaDe([&] { ConfirmaProduto(produtos, tramix); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), u8(kMsgPrecoCompra));
}

// AplicaCampos checks every name and value pair before setting any of them. It refuses unknown or
// protected columns, text that is not a number, a fraction for an integer field, a unit it does
// not accept, an impossible date, and a column name with a quote in it. Column names match without
// regard to case, and "1.234,56" reads as 1234.56.
TEST_F(CadastroTest, FieldsByColumnNameAreCheckedBeforeAnyIsSet)
{
    produtos.Dados_Produto(0);
    produtos.CdsProdutos.append();
    const struct {
        const char* coluna;
        const char* valor;
    } recusados[] = {
        {"NAO_EXISTE", "1"},          {"ID", "99"},          {"MD5REGISTRO", "X"}, {"PRECO_VENDA", "doze"},
        {"GRUPO", "1,5"},             {"UNIDADE", "CAIXA"},  {"DT_INI_PROMO", "31/02/2026"},
        {"DESCRICAO\" = 'X' --", "Y"},
    };
    for (const auto& k : recusados) {
        const auto r = recusaDe([&] {
            AplicaCampos(produtos.CdsProdutos, {{"DESCRICAO", "NAO DEVE FICAR"}, {k.coluna, k.valor}});
        });
        EXPECT_TRUE(r.has_value()) << k.coluna;
        // DESCRICAO comes first in each list and is still null afterwards, which proves nothing
        // was set before the bad pair was found.
        EXPECT_TRUE(produtos.CdsProdutos.isNull("DESCRICAO")) << "nothing set before the refusal";
    }
    AplicaCampos(produtos.CdsProdutos, {{"preco_venda", "1.234,56"}, {"GRUPO", "3"}, {"DT_INI_PROMO", "01/03/2026"}});
    EXPECT_DOUBLE_EQ(produtos.CdsProdutos.real("PRECO_VENDA"), 1234.56);
    EXPECT_EQ(produtos.CdsProdutos.integer("GRUPO"), 3);
}

TEST_F(CadastroTest, ManualStockFix)
{
    IDEmpresaAtual = 1;
    insereProduto(5);
    c().execute("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) values (1000, 1, 5, 3, 0)");
    // No product has been loaded into produtos yet, so the fix is refused before it looks at the
    // value.
    const auto r0 = recusaDe([&] { AcertaEstoqueManual(produtos, "5"); });
    ASSERT_TRUE(r0.has_value()) << "no product shown";
    EXPECT_EQ(r0->texto(), u8(kMsgSelecionarProduto));

    ASSERT_TRUE(produtos.Dados_Produto(5));
    const struct {
        const char* valor;
        bool muda;
        double quantidade;
    } casos[] = {{"0", false, 3}, {"-2", false, 3}, {"12,5", true, 12.5}, {"7.25", true, 7.25}};
    for (const auto& k : casos) {
        EXPECT_EQ(AcertaEstoqueManual(produtos, k.valor), k.muda) << k.valor;
        EXPECT_DOUBLE_EQ(c().scalar("select quantidade from estoque where id = 1000").toDouble(), k.quantidade) << k.valor;
    }
    const auto r = recusaDe([&] { AcertaEstoqueManual(produtos, "doze"); });
    ASSERT_TRUE(r.has_value());
    // A value that is not a number fails with the generic command error and not with a field
    // message.
    EXPECT_EQ(r->texto(), u8(kMsgErroComando));
    // The stock row carries its digest.
    EXPECT_EQ(c().scalar("select md5registro from estoque where id = 1000").toString(),
              CalculaMD5Registro(c().query("select * from estoque where id = 1000").front()));

    // Without a stock row in the company the operator is asked.
    insereProduto(8);
    ASSERT_TRUE(produtos.Dados_Produto(8));
    // The answer given to the next confirmation prompt; op.texts("confirm") returns the prompts
    // that were shown.
    op.confirmations = {false};
    EXPECT_FALSE(AcertaEstoqueManual(produtos, "4"));
    EXPECT_EQ(op.texts("confirm"), QStringList{u8(kMsgSemEstoqueFilial)});
    EXPECT_EQ(conta("select count(*) from estoque where idproduto = 8"), 0);
    op.confirmations = {true};
    EXPECT_TRUE(AcertaEstoqueManual(produtos, "4"));
    EXPECT_DOUBLE_EQ(c().scalar("select quantidade from estoque where idproduto = 8 and idempresa = 1").toDouble(), 4.0);
}

// A product has at most one rate row per state. The check compares states without regard to case,
// reaches rows that are not in the data set, fills %1 in the message with the state in upper case,
// and refuses an empty state.
TEST_F(CadastroTest, OneRateRowPerState)
{
    insereProduto(5);
    ASSERT_TRUE(produtos.Dados_Produto(5));
    c().execute("insert into produto_aliquota (id, idproduto, uf, aliquota, reducao_base) values (100, 5, 'SP', 18, 0)");
    auto& a = produtos.CdsProduto_Aliquota;
    // Only the RJ rows are loaded, so refusing SP shows that the check reads the table.
    produtos.Dados_Produto_Aliquota(5, "RJ"); // the SP row is not in the data set
    const struct {
        const char* uf;
        const char* mensagem; // nullptr: saved
    } casos[] = {{"RJ", nullptr}, {"rj", kMsgAliquotaRepetida}, {"SP", kMsgAliquotaRepetida}, {"", kMsgAliquotaSemUF}};
    for (const auto& k : casos) {
        a.append();
        a.setField("UF", k.uf);
        const auto r = recusaDe([&] { a.post(); });
        if (!k.mensagem) {
            EXPECT_FALSE(r.has_value()) << k.uf;
            // Writes the RJ row to the table, so the later "rj" case finds it there.
            GravaDadosOuFalha(a);
        } else {
            ASSERT_TRUE(r.has_value()) << k.uf;
            const QString esperado = u8(k.mensagem);
            // For "rj" a message with %1 is expected to read "RJ".
            EXPECT_EQ(r->texto(), esperado.contains("%1") ? esperado.arg(QString::fromLatin1(k.uf).toUpper()) : esperado);
            a.cancel();
        }
    }
    // The SP row inserted directly and the RJ row saved here; none of the refused rows was
    // written.
    EXPECT_EQ(conta("select count(*) from produto_aliquota where idproduto = 5"), 2);
    // Editing the one row of a state keeps it.
    a.first();
    a.edit();
    a.setField("ALIQUOTA", 12.0);
    EXPECT_NO_THROW(a.post());
}

// The table already holds 2 → 3 and 3 → 1. Adding 1 or 2 as a component of product 1 would make it
// contain itself, so both are refused. Adding 1 as a component of product 2 is accepted, because
// after the cancels product 1 contains nothing.
TEST_F(CadastroTest, CompositeCannotContainItself)
{
    for (int id : {1, 2, 3}) {
        insereProduto(id);
    }
    c().execute("insert into produto_composto (id, id_produto, quantidade) values (2, 3, 1)");
    c().execute("insert into produto_composto (id, id_produto, quantidade) values (3, 1, 1)");
    ASSERT_TRUE(produtos.Dados_Produto(1));
    produtos.Dados_ProdComposto(1);
    auto& k = produtos.CdsProdutoComposto;
    for (int componente : {1, 2}) { // itself; through 2 -> 3 -> 1
        k.append();
        k.setField("ID_PRODUTO", componente);
        k.setField("QUANTIDADE", 1.0);
        const auto r = recusaDe([&] { k.post(); });
        ASSERT_TRUE(r.has_value()) << componente;
        EXPECT_EQ(r->texto(), u8(kMsgCompostoContemSi));
        // Cancel drops the refused row so the next append starts clean.
        k.cancel();
    }
    ASSERT_TRUE(produtos.Dados_Produto(2));
    produtos.Dados_ProdComposto(2);
    k.append();
    k.setField("ID_PRODUTO", 1);
    k.setField("QUANTIDADE", 2.0);
    EXPECT_NO_THROW(k.post());
}

// The sale price is the purchase price times the margin, then times one factor for freight, other
// and operating costs together, then times the Simples rate, rounded to three decimals. For
// example, 7.77 with 10 % gives 8.547, times 1.06 gives 9.05982, which is stored as 9.060.
TEST_F(CadastroTest, CalculateValuesWithThreeDecimals)
{
    const struct {
        QVariant compra, margem, frete, outras, custo, simples;
        double esperado;
    } casos[] = {
        {10.0, 30.0, 5.0, 0.0, 0.0, 4.0, 14.196}, // 13 x 1.05 = 13.65, plus 4 %
        {10.0, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), 10.0},
        {7.77, 10.0, 1.0, 2.0, 3.0, 0.0, 9.06}, // 8.547 x 1.06 = 9.05982
    };
    insereProduto(5);
    for (const auto& k : casos) {
        ASSERT_TRUE(produtos.Dados_Produto(5));
        auto& p = produtos.CdsProdutos;
        p.edit();
        p.setField("PRECO_COMPRA", k.compra);
        p.setField("MARGEM_LUCRO", k.margem);
        p.setField("FRETE", k.frete);
        p.setField("OUTRAS_DESP", k.outras);
        p.setField("CUSTO_OPER", k.custo);
        p.setField("ALIQ_SSIMPLES", k.simples);
        // CalcularValores both returns the price and writes it into PRECO_VENDA.
        EXPECT_DOUBLE_EQ(CalcularValores(p).toDouble(), k.esperado);
        EXPECT_DOUBLE_EQ(p.real("PRECO_VENDA"), k.esperado);
        EXPECT_FALSE(p.isNull("FRETE")) << "empty percentages become 0";
        p.cancel();
    }
    ASSERT_TRUE(produtos.Dados_Produto(5));
    produtos.CdsProdutos.edit();
    produtos.CdsProdutos.setField("PRECO_COMPRA", QVariant());
    // Without a purchase price there is nothing to base the price on, so it refuses with the same
    // message as ConfirmaProduto.
    const auto r = recusaDe([&] { CalcularValores(produtos.CdsProdutos); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), u8(kMsgPrecoCompra));
}

// A name search matches from the start of the name and reads "%" as a plain character: "MAR" does
// not find ANAMARIA, and "MAR%" finds only MAR%TA. An empty name lists everyone. A code search
// trims spaces and refuses any text that is not a whole number, including an empty one.
TEST_F(CadastroTest, CustomerListSearch)
{
    int id = 1;
    for (const char* nome : {"MARIA", "MARCOS", "ANAMARIA", "MAR%TA", "JOSE"}) {
        c().execute("insert into contato (id, nome, ativo) values (:i, :n, 'T')", {{"i", id++}, {"n", nome}});
    }
    db::DataSet lista(QStringLiteral("CONTATO"));
    const struct {
        bool porCodigo;
        const char* texto;
        QStringList nomes;
    } casos[] = {
        {false, "MAR", {"MAR%TA", "MARCOS", "MARIA"}},
        {false, "MAR%", {"MAR%TA"}},
        {false, "", {"ANAMARIA", "JOSE", "MAR%TA", "MARCOS", "MARIA"}},
        {true, "2", {"MARCOS"}},
        {true, " 5 ", {"JOSE"}},
        {true, "99", {}},
    };
    for (const auto& k : casos) {
        PesquisaClientes(lista, k.porCodigo, k.texto);
        QStringList nomes;
        for (int i = 0; i < lista.recordCount(); ++i) {
            nomes << lista.valueAt(i, lista.fieldIndex("NOME")).toString();
        }
        nomes.sort();
        EXPECT_EQ(nomes, k.nomes) << k.texto;
    }
    for (const char* texto : {"MARIA", "1,5", ""}) {
        const auto r = recusaDe([&] { PesquisaClientes(lista, true, texto); });
        ASSERT_TRUE(r.has_value()) << texto;
        EXPECT_EQ(r->texto(), u8(kMsgCodigoNaoNumerico));
    }
}

// The fuel flag decides whether fuel products are shown. Inactive products never appear, the name
// match ignores case, and QUANTIDADE comes from the stock row of the company passed in as the last
// argument.
TEST_F(CadastroTest, ProductSearchHidesFuelsWhenAsked)
{
    IDEmpresaAtual = 1;
    insereProduto(1);
    insereProduto(2);
    insereProduto(3);
    c().execute("update produtos set descricao = 'GASOLINA COMUM', combustivel = 'S' where id = 1");
    c().execute("update produtos set descricao = 'GALAO 5L', combustivel = 'N' where id = 2");
    c().execute("update produtos set descricao = 'GARRAFA', combustivel = 'N', ativo = 'F' where id = 3");
    c().execute("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) values (1, 1, 2, 12.5, 0)");
    // The stock of company 2 is 99, so reading 12.5 below shows that only company 1's row is
    // joined.
    c().execute("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) values (2, 2, 2, 99, 0)");
    db::DataSet lista(QStringLiteral("PRODUTOS"));
    const struct {
        bool porCodigo;
        const char* texto;
        bool combustivel;
        QList<int> ids;
    } casos[] = {
        {false, "ga", false, {2}},   // the sale screen of a shop that is not a fuel station
        {false, "ga", true, {1, 2}}, // the product form
        {false, "GAR", true, {}},    // inactive
        {true, "1", false, {}},
        {true, "1", true, {1}},
    };
    for (const auto& k : casos) {
        PesquisaProdutos(lista, k.porCodigo, k.texto, k.combustivel, 1);
        QList<int> ids;
        for (int i = 0; i < lista.recordCount(); ++i) {
            ids << lista.valueAt(i, lista.fieldIndex("ID")).toInt();
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, k.ids) << k.texto << " " << k.combustivel;
    }
    PesquisaProdutos(lista, true, "2", false, 1);
    ASSERT_EQ(lista.recordCount(), 1);
    EXPECT_DOUBLE_EQ(lista.real("QUANTIDADE"), 12.5) << "the stock of the company";
    const auto r = recusaDe([&] { PesquisaProdutos(lista, true, "abc", false, 1); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), u8(kMsgCodigoNaoNumerico));
}

// A missing unit file is created with the default list and then read back unchanged. Line breaks
// may be CRLF or LF, blank and space-only lines are skipped, entries are trimmed, and "CAIXA", the
// same value AplicaCampos refuses, is dropped.
TEST_F(CadastroTest, UnitListFile)
{
    const QString arquivo = pasta.path() + "/Unid.txt";
    const QStringList padrao{"UN", "CX", "DZ", "PR", "FD", "PC", "LT", "VD", "M2", "M3", "CM", "MM", "PA", "MT", "GG"};
    EXPECT_EQ(LeUnidades(arquivo), padrao) << "missing: recreated";
    EXPECT_TRUE(QFile::exists(arquivo));
    EXPECT_EQ(LeUnidades(arquivo), padrao) << "read back";

    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("KG\r\n\r\nCAIXA\n  \n UN \nLT");
    f.close();
    EXPECT_EQ(LeUnidades(arquivo), (QStringList{"KG", "UN", "LT"}));
}

// Reading the tax defaults file refuses a missing file, or a missing or empty AliquotaUF, without
// putting the product in edit or writing a rate row. A complete file fills the tax fields, leaves
// the product in edit, and keeps exactly one rate row for its state.
TEST_F(CadastroTest, TaxDefaultsFile)
{
    insereProduto(5);
    const QString arquivo = pasta.path() + "/tributos.ini";
    // The file closes when f goes out of scope, so its content is on disk before IsentarTributos
    // reads it.
    auto escreve = [&](const QByteArray& conteudo) {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(conteudo);
    };
    const QByteArray completo = "[TRIBUTOS]\r\nALIQUOTA_ICMS=0\r\nALIQUOTA_IPI=0\r\nTRIBUTACAO=0\r\nALIQUOTA_PIS=0\r\n"
                                "ALIQUOTA_COFINS=0\r\nCST_INTERNO=040\r\nCFOP_INTERNO=5102\r\nCST_PIS=07\r\nCST_COFINS=07\r\n"
                                "CSOSN_INTERNO=102\r\nAliquotaUF=SP\r\nAliquotaCST=040\r\nAliquotaCFOP=5102\r\n"
                                "AliquotaALIQUOTA=0\r\nREDUCAO_BASE=0\r\nAliquotaCSOSN=102\r\n";

    const struct {
        const char* nome;
        std::optional<QByteArray> conteudo; // nullopt: no file
        const char* mensagem;
    } recusados[] = {
        {"missing", std::nullopt, kMsgTributosSemArquivo},
        {"without AliquotaUF", QByteArray(completo).replace("AliquotaUF=SP\r\n", ""), kMsgTributosSemUF},
        {"empty AliquotaUF", QByteArray(completo).replace("AliquotaUF=SP", "AliquotaUF="), kMsgTributosSemUF},
    };
    for (const auto& k : recusados) {
        // Deleted before every case, so the "missing" case cannot see a file left by an earlier
        // one.
        QFile::remove(arquivo);
        if (k.conteudo) {
            escreve(*k.conteudo);
        }
        ASSERT_TRUE(produtos.Dados_Produto(5));
        const auto r = recusaDe([&] { IsentarTributos(produtos, arquivo); });
        ASSERT_TRUE(r.has_value()) << k.nome;
        // The message has %1 filled with the path of the file that was read.
        EXPECT_EQ(r->texto(), u8(k.mensagem).arg(arquivo));
        EXPECT_FALSE(produtos.CdsProdutos.editing()) << k.nome;
        EXPECT_EQ(conta("select count(*) from produto_aliquota"), 0) << k.nome;
    }

    escreve(completo);
    // The second run must update the SP row and not add a second one, so the count stays 1.
    for (int vez = 0; vez < 2; ++vez) { // the second time updates the row
        ASSERT_TRUE(produtos.Dados_Produto(5));
        IsentarTributos(produtos, arquivo);
        EXPECT_TRUE(produtos.CdsProdutos.editing());
        EXPECT_EQ(produtos.CdsProdutos.text("CST_INTERNO"), "040");
        EXPECT_EQ(produtos.CdsProdutos.text("CSOSN_INTERNO"), "102");
        EXPECT_EQ(produtos.CdsProdutos.integer("TRIBUTACAO"), 0);
        // Saving the product after the defaults were applied must leave a valid digest, which is
        // checked after the loop.
        GravaDadosOuFalha(produtos.CdsProdutos);
        EXPECT_EQ(conta("select count(*) from produto_aliquota where idproduto = 5 and uf = 'SP' and csosn = '102'"), 1);
    }
    EXPECT_TRUE(VerificaMD5Registro(tramix, 2, 5, 0));
}

} // namespace
