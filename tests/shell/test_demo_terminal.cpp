/*
 * Checks the demo terminal that demo::criaTerminalDemo builds in a temporary folder by reading it
 * back the way the program does: config.ini, the ArqVerifica.ini settings holder, and SQL on the
 * database. Each test gets a fresh folder, and the fixture clears the default connection after
 * each test, because two tests install a local connection for ProximoID and VerificaMD5Registro.
 * The first test walks start-up, login, sale settings, products and generators. The second
 * recomputes every stored record digest. The last two require that a second build leaves an
 * existing terminal untouched, and that a build failing midway leaves no database, so a retry
 * succeeds.
 */
#include "demo/DemoTerminal.h"

#include "common/FuncoesPAF.h"
#include "common/Library.h"
#include "common/Rotinas.h"
#include "common/Senha.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "sales/DmTramix.h"
#include "sales/RegistroMD5.h"
#include "shell/DmConexao.h"

#include "ScratchDatabase.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <stdexcept>

namespace pdv {
namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file compares
// equal to an empty one; callers only compare bytes before and after.
QByteArray conteudo(const QString& arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DemoTerminal : public ::testing::Test {
protected:
    // Without a valid temporary folder every path below would point nowhere, so the test stops
    // here.
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    // conn is a local of the test body and is already destroyed by now, so the default connection
    // must not keep pointing at it into the next test.
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    // The fixture never creates this subfolder; criaTerminalDemo receives it as is.
    QString pasta() const { return tmp.path() + QStringLiteral("/terminal"); }
    QString arquivo(const QString& rel) const { return pasta() + QLatin1Char('/') + rel; }

    // Opens the database the way the terminal does: through config.ini.
    void abreComoOTerminal(db::Connection& conn) const
    {
        const ConfigIni cfg = ConfigIni::read(arquivo(QStringLiteral("config.ini")));
        // Canonical paths make a relative or symlinked sPath count as the terminal's own database;
        // on failure the raw sPath is printed.
        ASSERT_EQ(QFileInfo(cfg.sPath).canonicalFilePath(),
                  QFileInfo(arquivo(QStringLiteral("Dados/DADOS.GDB"))).canonicalFilePath())
            << cfg.sPath.toStdString();
        // Opens with the user and password stored in config.ini, so the database must accept
        // exactly those credentials.
        conn.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()});
    }

    // QTemporaryDir replaces XXXXXX with a unique name and removes the folder when the fixture is
    // destroyed.
    QTemporaryDir tmp{test::testTempRoot() + QStringLiteral("/demo-XXXXXX")};
};

TEST_F(DemoTerminal, CriaUmTerminalQueOProgramaConsegueUsar)
{
    const demo::DemoResultado r = demo::criaTerminalDemo(pasta());
    EXPECT_EQ(r.pasta, QDir(pasta()).absolutePath());
    // Only a lower bound here; later checks compare product and stock row counts to r.produtos
    // exactly.
    EXPECT_GE(r.produtos, 25);

    for (const char* sub : {"Dados", "imagens", "SAT", "Menu Fiscal", "txt", "tabela", "Relatorios"}) {
        EXPECT_TRUE(QFileInfo(arquivo(QString::fromLatin1(sub))).isDir()) << sub;
    }

    db::Connection conn;
    ASSERT_NO_FATAL_FAILURE(abreComoOTerminal(conn));
    ASSERT_TRUE(conn.isOpen());
    // Built quickly, handed over safe: every commit reaches the disk.
    EXPECT_EQ(conn.scalar(QStringLiteral("select mon$forced_writes from mon$database")).toInt(), 1);

    // Terminal settings file, as the settings holder reads it.
    TFuncoesPAF paf(arquivo(QStringLiteral("ArqVerifica.ini")));
    paf.LeArquivoINI(conn);
    // Till 001, two decimals and the matching mask, as read back from ArqVerifica.ini.
    EXPECT_EQ(paf.gCaixa, QStringLiteral("001"));
    EXPECT_EQ(paf.gDecimais, 2);
    EXPECT_EQ(paf.gMascaraDec, QStringLiteral("###,###,###,##0.00"));
    EXPECT_TRUE(paf.gPathArqMenu.endsWith(QStringLiteral("Menu Fiscal/"))) << paf.gPathArqMenu.toStdString();

    // Start-up: the terminal's company, which must have its settings row.
    const QVariant empresa = conn.scalar(QStringLiteral("select d.idempresa from dados_pdv d where d.caixa = :pCaixa"),
                                         {{QStringLiteral("pCaixa"), paf.gCaixa}});
    // An invalid QVariant means no dados_pdv row for this till, and the queries below would then
    // bind a null id.
    ASSERT_TRUE(empresa.isValid());
    const auto empresas = conn.query(QStringLiteral("select * from empresa where empresa.id = :pID"),
                                     {{QStringLiteral("pID"), empresa}});
    ASSERT_EQ(empresas.size(), 1u);
    EXPECT_TRUE(ValidaCNPJ(empresas[0].text(QStringLiteral("CNPJ_CPF"))));
    const auto configs = conn.query(QStringLiteral("select * from config where config.id_empresa = :pID"),
                                    {{QStringLiteral("pID"), empresa}});
    ASSERT_EQ(configs.size(), 1u);
    const db::Row& cfg = configs[0];

    // Login: name in any case, password stored as a salted hash.
    struct Login {
        QString usuario, senha;
        int tipo;
    };
    // The operator's name is lowercased to exercise the upper() lookup while its password stays
    // exact; the admin must have TIPO_USUARIO 0 and the operator 2.
    for (const Login& l : {Login{r.usuarioAdmin, r.senhaAdmin, 0}, Login{r.usuarioOperador.toLower(), r.senhaOperador, 2}}) {
        SCOPED_TRACE(l.usuario.toStdString());
        const auto rows = conn.query(QStringLiteral("select * from usuarios where upper(usuarios.usuario) = :pUsuario"),
                                     {{QStringLiteral("pUsuario"), l.usuario.toUpper()}});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].integer(QStringLiteral("TIPO_USUARIO")), l.tipo);
        EXPECT_EQ(rows[0].text(QStringLiteral("ATIVO")), QStringLiteral("T"));
        const QString guardada = rows[0].text(QStringLiteral("SENHA"));
        // The stored value must differ from the plaintext and be recognised as a hash, and it must
        // verify only the exact password: appending a 0 must fail.
        EXPECT_FALSE(l.senha.isEmpty());
        EXPECT_NE(guardada, l.senha);
        EXPECT_TRUE(Senha::ehHash(guardada)) << guardada.toStdString();
        EXPECT_TRUE(Senha::confere(l.senha, guardada));
        EXPECT_FALSE(Senha::confere(l.senha + QStringLiteral("0"), guardada));
        // Each user's profile row must exist exactly once.
        EXPECT_EQ(conn.scalar(QStringLiteral("select count(*) from usuarios_perfil where id = :pID"),
                              {{QStringLiteral("pID"), rows[0].value(QStringLiteral("ID_PERFIL"))}})
                      .toInt(),
                  1);
    }
    // Matched without upper(), so the name must be stored exactly as r.usuarioOperador, and it
    // must be tied to an employee.
    EXPECT_EQ(conn.scalar(QStringLiteral("select count(*) from usuarios u join funcionario f on f.id = u.id_func "
                                         "where u.usuario = :pUsuario"),
                          {{QStringLiteral("pUsuario"), r.usuarioOperador}})
                  .toInt(),
              1);

    // Settings that a sale reads at once.
    EXPECT_EQ(conn.scalar(QStringLiteral("select c.cnpj_cpf from contato c where c.id = :pID"),
                          {{QStringLiteral("pID"), cfg.value(QStringLiteral("CLIENTE_PADRAO"))}})
                  .toString(),
              QStringLiteral("11111111111"));
    EXPECT_EQ(conn.scalar(QStringLiteral("select count(*) from funcionario f where f.id = :pID"),
                          {{QStringLiteral("pID"), cfg.value(QStringLiteral("VENDEDOR_PADRAO"))}})
                  .toInt(),
              1);
    EXPECT_EQ(conn.scalar(QStringLiteral("select c.tipo from classificacao c where c.id = :pID"),
                          {{QStringLiteral("pID"), cfg.value(QStringLiteral("CLASSIFICA_NFCE"))}})
                  .toInt(),
              1);
    // Compared as QVariant(0), so a null tipo_documento or a missing row also fails, since neither
    // equals it.
    EXPECT_EQ(conn.scalar(QStringLiteral("select f.tipo_documento from forma_pagto f where f.id = :pID"),
                          {{QStringLiteral("pID"), cfg.value(QStringLiteral("FORMAPAG_PADRAO"))}}),
              QVariant(0));
    EXPECT_FALSE(cfg.isNull(QStringLiteral("ECFNUMSERIE")));

    // Store credit: receivables are spread over the schedule in the method's name.
    const auto credito = conn.query(QStringLiteral("select * from forma_pagto f where f.gerar_conta = :pS"),
                                    {{QStringLiteral("pS"), QStringLiteral("S")}});
    ASSERT_EQ(credito.size(), 1u);
    // The schedule lives in FORMA_PAGTO as separated fields. With three installments, field i must
    // read 30*i, giving 30, 60 and 90.
    const int parcelas = credito[0].integer(QStringLiteral("QUANT_PAGTOS"));
    ASSERT_EQ(parcelas, 3);
    for (int i = 1; i <= parcelas; ++i) {
        bool ok = false;
        EXPECT_EQ(CampoSeparado(credito[0].text(QStringLiteral("FORMA_PAGTO")), i, &ok), 30 * i);
        EXPECT_TRUE(ok);
    }

    // Customers are registered with valid documents.
    for (const db::Row& c : conn.query(QStringLiteral("select nome, cnpj_cpf from contato"))) {
        // Every contact, the default customer included, must carry a valid CPF, so a company CNPJ
        // stored in contato fails here.
        EXPECT_TRUE(ValidaCPF(c.text(QStringLiteral("CNPJ_CPF")))) << c.text(QStringLiteral("NOME")).toStdString();
    }

    // Products: a valid, unique bar code, stock in the terminal's company, a known NCM.
    const auto produtos = conn.query(
        QStringLiteral("select p.id, p.ean13, p.pesavel, p.codigo_ncm, e.quantidade, "
                       "(select count(*) from ncm n where n.codigo = p.codigo_ncm and n.excecao = 0) as ncm "
                       "from produtos p left join estoque e on e.idproduto = p.id and e.idempresa = :pEmpresa"),
        {{QStringLiteral("pEmpresa"), empresa}});
    ASSERT_EQ(int(produtos.size()), r.produtos);
    QSet<QString> codigos;
    int pesaveis = 0;
    for (const db::Row& p : produtos) {
        const QString ean = p.text(QStringLiteral("EAN13"));
        SCOPED_TRACE(ean.toStdString());
        EXPECT_TRUE(ValidaEAN13(ean));
        // codigos collects every EAN13 seen, so a duplicate among products fails.
        EXPECT_FALSE(codigos.contains(ean));
        codigos.insert(ean);
        EXPECT_FALSE(p.isNull(QStringLiteral("QUANTIDADE")));
        EXPECT_GT(p.real(QStringLiteral("QUANTIDADE")), 0.0);
        EXPECT_EQ(p.integer(QStringLiteral("NCM")), 1) << p.text(QStringLiteral("CODIGO_NCM")).toStdString();
        if (p.text(QStringLiteral("PESAVEL")) == QStringLiteral("S")) {
            ++pesaveis;
            // A scale label "2" + 5-digit code + ... finds the product by that
            // code zero-padded to 13 digits.
            const QString etiqueta = paf.gDigito + ean.right(paf.gNumDigito) + QStringLiteral("0012345");
            ASSERT_EQ(etiqueta.size(), 13);
            EXPECT_EQ(ZerosEsquerda(etiqueta.mid(1, paf.gNumDigito), 13), ean);
        } else {
            // Other products carry 789-prefixed codes, which cannot be mistaken for a zero-padded
            // scale code.
            EXPECT_TRUE(ean.startsWith(QStringLiteral("789")));
        }
    }
    // At least two weighable products, so the scale-label path above ran more than once.
    EXPECT_GE(pesaveis, 2);

    // Generators moved past every key written, so the program's next rows do not collide.
    db::setConexaoPadrao(&conn);
    for (const char* tabela : {"EMPRESA", "CONTATO", "ENDERECO", "FUNCIONARIO", "USUARIOS", "USUARIOS_PERFIL",
                               "CLASSIFICACAO", "FORMA_PAGTO", "DADOS_TECNICOS", "BANCOS", "GRUPO", "PRODUTOS",
                               "ESTOQUE"}) {
        const QString t = QString::fromLatin1(tabela);
        // max(id) on an empty table is null and converts to 0, which the next line rejects.
        const int maior = conn.scalar(QStringLiteral("select max(id) from ") + t).toInt();
        EXPECT_GT(maior, 0) << tabela;
        // The next id must exceed the largest stored one, so the program's next insert into any of
        // these thirteen tables cannot reuse a key.
        EXPECT_GT(ProximoID(t), maior) << tabela;
    }
}

// The legal files recompute every stored record digest: a demo row without
// its digest, or with one the program's save would not give, would show as
// changed outside the program.
TEST_F(DemoTerminal, CadaLinhaComDigestoTemODigestoQueOProgramaCalcula)
{
    const demo::DemoResultado r = demo::criaTerminalDemo(pasta());
    db::Connection conn;
    ASSERT_NO_FATAL_FAILURE(abreComoOTerminal(conn));

    QStringList tabelas;
    // Every user table with an MD5REGISTRO column, with views and system relations excluded; trim
    // is needed because relation names come back blank-padded.
    for (const db::Row& t : conn.query(QStringLiteral(
             "select trim(f.rdb$relation_name) as tabela from rdb$relation_fields f "
             "join rdb$relations r on r.rdb$relation_name = f.rdb$relation_name "
             "where f.rdb$field_name = 'MD5REGISTRO' and coalesce(r.rdb$system_flag, 0) = 0 "
             "and r.rdb$view_blr is null order by 1"))) {
        tabelas << t.text(QStringLiteral("TABELA"));
    }
    // Without PRODUTOS the per-table counts below would check nothing, so the test stops here.
    ASSERT_TRUE(tabelas.contains(QStringLiteral("PRODUTOS"))) << tabelas.join(u' ').toStdString();

    QHash<QString, int> linhas;
    for (const QString& tabela : tabelas) {
        for (const db::Row& row : conn.query(QStringLiteral("select * from ") + tabela)) {
            SCOPED_TRACE((tabela + QStringLiteral(" ID ") + row.text(QStringLiteral("ID"))).toStdString());
            const QString gravado = row.text(QStringLiteral("MD5REGISTRO"));
            // 32 characters is the length of a hex MD5 digest, so a row saved without its digest
            // fails here.
            EXPECT_EQ(gravado.size(), 32);
            // On a mismatch, the text the digest is computed from is printed, to show which column
            // differs.
            EXPECT_EQ(gravado, CalculaMD5Registro(row)) << TextoMD5Registro(row.columns(), row.values()).toStdString();
            ++linhas[tabela];
        }
    }
    // The demo writes these rows; the check above must have seen them all.
    EXPECT_EQ(linhas.value(QStringLiteral("PRODUTOS")), r.produtos);
    // One stock row per product, and exactly one DADOS_TECNICOS row.
    EXPECT_EQ(linhas.value(QStringLiteral("ESTOQUE")), r.produtos);
    EXPECT_EQ(linhas.value(QStringLiteral("DADOS_TECNICOS")), 1);

    // And the check the legal files run agrees, product by product.
    TDmTramix dm;
    // Installed as the default connection before the legal-file check; TearDown clears it.
    db::setConexaoPadrao(&conn);
    for (const db::Row& p : conn.query(QStringLiteral("select id from produtos"))) {
        // Each product id is checked on its own and printed on failure.
        EXPECT_TRUE(VerificaMD5Registro(dm, 3, p.integer(QStringLiteral("ID")), 0)) << p.integer(QStringLiteral("ID"));
    }
}

TEST_F(DemoTerminal, NaoSobrescreveUmTerminalExistente)
{
    const demo::DemoResultado primeiro = demo::criaTerminalDemo(pasta());
    const QString banco = arquivo(QStringLiteral("Dados/DADOS.GDB"));
    const QByteArray config = conteudo(arquivo(QStringLiteral("config.ini")));
    const QByteArray arqVerifica = conteudo(arquivo(QStringLiteral("ArqVerifica.ini")));
    // The database's modification time and size are recorded, along with both ini files' bytes,
    // before the second attempt.
    const QFileInfo antes(banco);
    const QDateTime alterado = antes.lastModified();
    const qint64 tamanho = antes.size();

    // A second build on the same folder must throw std::runtime_error instead of rebuilding.
    EXPECT_THROW(demo::criaTerminalDemo(pasta()), std::runtime_error);

    const QFileInfo depois(banco);
    // Unchanged time and size show the database was neither rewritten nor extended.
    EXPECT_EQ(depois.lastModified(), alterado);
    EXPECT_EQ(depois.size(), tamanho);
    EXPECT_EQ(conteudo(arquivo(QStringLiteral("config.ini"))), config);
    EXPECT_EQ(conteudo(arquivo(QStringLiteral("ArqVerifica.ini"))), arqVerifica);

    db::Connection conn;
    ASSERT_NO_FATAL_FAILURE(abreComoOTerminal(conn));
    // The database still opens through config.ini and still holds the first build's products.
    EXPECT_EQ(conn.scalar(QStringLiteral("select count(*) from produtos")).toInt(), primeiro.produtos);
}

TEST_F(DemoTerminal, FalhaNoMeioNaoDeixaBancoQueImpecaNovaTentativa)
{
    // config.ini is written last; a folder in its place makes that step fail.
    ASSERT_TRUE(QDir().mkpath(arquivo(QStringLiteral("config.ini"))));
    // Any exception type is accepted for the failed step.
    EXPECT_ANY_THROW(demo::criaTerminalDemo(pasta()));
    // The database written before config.ini must be gone, otherwise the retry would hit the
    // existing-terminal refusal from the previous test.
    EXPECT_FALSE(QFileInfo::exists(arquivo(QStringLiteral("Dados/DADOS.GDB"))));

    // Removing the blocking folder lets the retry finish in the same place.
    ASSERT_TRUE(QDir(arquivo(QStringLiteral("config.ini"))).removeRecursively());
    const demo::DemoResultado r = demo::criaTerminalDemo(pasta());
    db::Connection conn;
    ASSERT_NO_FATAL_FAILURE(abreComoOTerminal(conn));
    EXPECT_EQ(conn.scalar(QStringLiteral("select count(*) from produtos")).toInt(), r.produtos);
}

} // namespace
} // namespace pdv
