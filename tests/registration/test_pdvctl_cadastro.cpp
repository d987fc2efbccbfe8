// pdvctl cliente|produto run as a separate program on a demo terminal:
// fields by column name through the register's checks and save rules, the
// new ID printed, refusals on stderr with exit 1 and nothing written.

#include "ScratchDatabase.h"
#include "demo/DemoTerminal.h"
#include "shell/DmConexao.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pdv;

namespace {

// Result of one pdvctl run. The exit code stays -1 unless a run sets it, and both output streams
// are decoded as UTF-8.
struct Execucao {
    int codigo = -1;
    QString saida;
    QString erro;
};

class CadastroPdvctl : public ::testing::Test {
protected:
    // Creates a demo terminal in the temp folder and reads its config.ini to open a separate
    // connection. That connection checks what the child process wrote. The update-or-insert makes
    // sure city 3550308 exists whether or not the demo already has it.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        demo::criaTerminalDemo(pasta());
        const ConfigIni cfg = ConfigIni::read(pasta() + "/config.ini");
        conn.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()});
        conn.execute("update or insert into cod_mun_ibge (cod_uf, cod_municipio, uf_sigla, municipio) "
                     "values ('35', '50308', 'SP', 'SAO PAULO') matching (cod_uf, cod_municipio)");
    }

    // The terminal folder, passed to every run as --terminal.
    QString pasta() const { return tmp.path() + "/terminal"; }

    // Takes the arguments by value so --terminal can be appended. Runs the built binary and waits
    // at most 120000 ms, which is two minutes. On a timeout it records a failure but still returns
    // whatever the process gave.
    Execucao pdvctl(QStringList args)
    {
        args << "--terminal" << pasta();
        QProcess p;
        p.start(QStringLiteral(PDV_BUILD_DIR "/pdvctl"), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // Runs a count query on the test's own connection and returns its first column as an int.
    int conta(const char* sql) { return conn.scalar(QString::fromLatin1(sql)).toInt(); }

    // A unique folder under the test temp root; QTemporaryDir removes it when the fixture is
    // destroyed.
    QTemporaryDir tmp{test::testTempRoot() + "/cadastro-XXXXXX"};
    db::Connection conn;
};

TEST_F(CadastroPdvctl, ProductAddEditListDelete)
{
    // The description with accented characters checks that the text survives the UTF-8 round trip.
    // The comma-decimal price "12,90" must be read as 12.9. On success, stdout carries only the
    // new ID.
    Execucao e = pdvctl({"produto", "add", "--DESCRICAO", QStringLiteral("PÃO DE QUEIJO"), "--EAN13", "7890000000017",
                         "--PRECO_VENDA", "12,90", "--CODIGO_NCM", "19012000", "--UNIDADE", "KG"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    bool ok = false;
    const int id = e.saida.trimmed().toInt(&ok);
    ASSERT_TRUE(ok) << e.saida.toStdString();
    EXPECT_EQ(conn.scalar("select descricao from produtos where id = :i", {{"i", id}}).toString(), QStringLiteral("PÃO DE QUEIJO"));
    EXPECT_DOUBLE_EQ(conn.scalar("select preco_venda from produtos where id = :i", {{"i", id}}).toDouble(), 12.9);
    // A product added this way is marked not synchronised, gets a digest and gets exactly one
    // stock row.
    EXPECT_EQ(conn.scalar("select sincronizado from produtos where id = :i", {{"i", id}}).toString(), "N");
    EXPECT_FALSE(conn.scalar("select md5registro from produtos where id = :i", {{"i", id}}).toString().isEmpty());
    EXPECT_EQ(conn.scalar("select count(*) from estoque where idproduto = :i", {{"i", id}}).toInt(), 1);

    // editar takes the ID as a positional argument, and a dot-decimal "13.5" is accepted too.
    e = pdvctl({"produto", "editar", QString::number(id), "--PRECO_VENDA", "13.5"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    EXPECT_DOUBLE_EQ(conn.scalar("select preco_venda from produtos where id = :i", {{"i", id}}).toDouble(), 13.5);

    // With --json, listar prints an array of objects keyed by column name; the test only looks for
    // the new ID.
    e = pdvctl({"produto", "listar", "--json"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    bool achou = false;
    for (const auto& v : QJsonDocument::fromJson(e.saida.toUtf8()).array()) {
        achou = achou || v.toObject().value("ID").toInt() == id;
    }
    EXPECT_TRUE(achou) << e.saida.toStdString();

    // Refused: nothing written, the reason on stderr.
    const int produtos = conta("select count(*) from produtos");
    // Four refusals, each expected to exit 1 with stderr naming its cause: an unknown column, a
    // price that is not a number, an empty purchase price, and an edit of an ID that does not
    // exist. After all four, the product count is unchanged.
    const struct {
        QStringList args;
        const char* motivo;
    } recusas[] = {
        {{"produto", "add", "--DESCRICAO", "X", "--CODIGO_NCM", "19012000", "--NAO_EXISTE", "1"}, "NAO_EXISTE"},
        {{"produto", "add", "--DESCRICAO", "X", "--CODIGO_NCM", "19012000", "--PRECO_VENDA", "doze"}, "PRECO_VENDA"},
        {{"produto", "add", "--DESCRICAO", "X", "--CODIGO_NCM", "19012000", "--PRECO_COMPRA", ""}, "preço de compra"},
        {{"produto", "editar", "999999", "--DESCRICAO", "X"}, "999999"},
    };
    for (const auto& k : recusas) {
        e = pdvctl(k.args);
        EXPECT_EQ(e.codigo, 1) << k.args.join(' ').toStdString();
        EXPECT_TRUE(e.erro.contains(QString::fromUtf8(k.motivo))) << e.erro.toStdString();
    }
    EXPECT_EQ(conta("select count(*) from produtos"), produtos);

    // excluir removes the product row itself.
    e = pdvctl({"produto", "excluir", QString::number(id)});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    EXPECT_EQ(conn.scalar("select count(*) from produtos where id = :i", {{"i", id}}).toInt(), 0);
}

TEST_F(CadastroPdvctl, CustomerAddAndRefusals)
{
    // Counted before, so the demo's own contacts do not matter; at the end exactly one contact has
    // been added.
    const int antes = conta("select count(*) from contato");
    // As in the form, ENDERECO goes to END_ENTREGA and the CEP is stored without its hyphen.
    Execucao e = pdvctl({"cliente", "add", "--NOME", "MARIA DA SILVA", "--CNPJ_CPF", "529.982.247-25", "--CODCIDADE",
                         "3550308", "--ENDERECO", "PRACA DA SE", "--CEP_END", "01001-000", "--UF_END", "SP"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    const int id = e.saida.trimmed().toInt();
    ASSERT_GT(id, 0) << e.saida.toStdString();
    EXPECT_EQ(conn.scalar("select end_entrega from contato where id = :i", {{"i", id}}).toString(), "PRACA DA SE");
    EXPECT_EQ(conn.scalar("select cep_end from contato where id = :i", {{"i", id}}).toString(), "01001000");

    // Refused customers: a document with twelve digits, a city code other than the one inserted,
    // no city at all, and a CEP made of letters. Each must exit 1 with stderr containing the word
    // listed.
    const struct {
        QStringList args;
        const char* motivo;
    } recusas[] = {
        {{"cliente", "add", "--NOME", "A", "--CNPJ_CPF", "529982247250", "--CODCIDADE", "3550308"}, "Documento"},
        {{"cliente", "add", "--NOME", "A", "--CNPJ_CPF", "52998224725", "--CODCIDADE", "9950308"}, "cidade"},
        {{"cliente", "add", "--NOME", "A", "--CNPJ_CPF", "52998224725"}, "município"},
        {{"cliente", "add", "--NOME", "A", "--CNPJ_CPF", "52998224725", "--CODCIDADE", "3550308", "--CEP_END", "ABCDEFGH"},
         "CEP"},
    };
    for (const auto& k : recusas) {
        e = pdvctl(k.args);
        EXPECT_EQ(e.codigo, 1) << k.args.join(' ').toStdString();
        EXPECT_TRUE(e.erro.contains(QString::fromUtf8(k.motivo))) << e.erro.toStdString();
    }
    EXPECT_EQ(conta("select count(*) from contato"), antes + 1);

    // The demo's default customer stays.
    const int padrao = conta("select first 1 cliente_padrao from config where cliente_padrao is not null");
    ASSERT_GT(padrao, 0);
    e = pdvctl({"cliente", "excluir", QString::number(padrao)});
    EXPECT_EQ(e.codigo, 1);
    EXPECT_TRUE(e.erro.contains(QStringLiteral("cliente padrão"))) << e.erro.toStdString();
    EXPECT_EQ(conn.scalar("select count(*) from contato where id = :i", {{"i", padrao}}).toInt(), 1);

    // Without --json, listar prints plain text that includes the new customer's name.
    e = pdvctl({"cliente", "listar"});
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    EXPECT_TRUE(e.saida.contains("MARIA DA SILVA"));
}

} // namespace
