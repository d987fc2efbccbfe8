// The order receipt of the order-list mode, byte for byte, from a sale stored
// in a real database, on the printer cupom.ini names (a spool folder here).
// The whole receipt expected is tests/data/comprovante_balcao/*.prn.

#include "DadosTeste.h"
#include "ImpressaoTeste.h"
#include "ScratchDatabase.h"
#include "Recusas.h"
#include "ScriptedOperator.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "orders/ComprovanteBalcao.h"
#include "sales/DmTramix.h"

#include <QTemporaryDir>

using namespace pdv;
using test::mesmosBytes;

namespace {

// Forty-two dashes and CR LF, printed under the title line and again under the column headings;
// with no items the second is followed directly by the item count.
const QByteArray kTracos = QByteArray(42, '-') + "\r\n";

// Each test gets a fresh terminal folder whose cupom.ini names the printer balcao\, a scratch
// database with company 1, and a TDmTramix built on it; op's log is expected empty whether the
// receipt prints or is refused.
class ComprovanteBalcaoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before any print, so that the FILA_INEXISTENTE case can never resolve to a real
        // queue.
        test::semServidorCups();
        // The printer name ends in a separator, so jobs become .prn files in the folder balcao()
        // returns, inside this terminal folder.
        setPastaTerminal(pasta.path());
        test::gravaArquivo(pasta.path() + "/cupom.ini", "[IMPRESSORA]\r\nNOME=balcao\\\r\n");
        // The receipt code reads through the default connection; TearDown clears it so no later
        // test keeps a pointer to this fixture's database.
        db::setConexaoPadrao(&banco.conn());
        // Saved so TearDown can restore the global; company 1 matches the row inserted below and
        // every order's idempresa.
        idEmpresaAntes = IDEmpresaAtual;
        IDEmpresaAtual = 1;
        // Padded and accented values exercise the header's clean-up: cabecalho expects the spaces
        // around the CNPJ and after street and city gone, and Ç and Ã each as one byte.
        c().execute("insert into empresa (id, razao_social, cnpj_cpf, inscricao_rg, endereco, numero, bairro, cidade, "
                    "uf, crt, cod_assin, perfil_pafecf) values (1, :razao, :cnpj, :ie, :end, :num, :bairro, :cidade, "
                    ":uf, 0, 0, 'N')",
                    {{"razao", "MERCADO BOM PREÇO LTDA"},
                     {"cnpj", " 12.345.678/0001-95 "},
                     {"ie", "123.456.789.110"},
                     {"end", "RUA DAS FLORES "},
                     {"num", "100"},
                     {"bairro", "CENTRO"},
                     {"cidade", "SÃO PAULO "},
                     {"uf", "SP"}});
        // Built last, on the connection that already holds the company row; every test then hands
        // dm to ImprimirComprovanteBalcano.
        dm.DataModuleCreate(banco.conn());
    }
    void TearDown() override
    {
        IDEmpresaAtual = idEmpresaAntes;
        db::setConexaoPadrao(nullptr);
    }

    db::Connection& c() { return banco.conn(); }

    // Every order has the same amounts (28.73 less 0.73 gives 28) and the delivery moment
    // cabecalho prints; pedido_num is the id padded to ten digits, so 42 becomes 0000000042.
    void inserePedido(int id, const QVariant& cnpjcpf, const QString& cliente)
    {
        c().execute("insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa, "
                    "data_entrega, hora_entrega, valor, desconto, acrescimo, valor_total, cnpjcpf, cliente) values "
                    "(:id, :num, 1, 1, 1, 1, :data, :hora, 28.73, 0.73, 0, 28, :doc, :cliente)",
                    {{"id", id},
                     {"num", QString::number(id).rightJustified(10, '0')},
                     {"data", QDateTime(QDate(2026, 3, 15), QTime(0, 0))},
                     {"hora", QDateTime(QDate(2026, 3, 15), QTime(14, 5, 9))},
                     {"doc", cnpjcpf},
                     {"cliente", cliente}});
    }

    // cancelado takes S or N; the whole-receipt test marks one item S to show it is left off.
    void insereItem(int id, int pedido, const QString& ean, const QString& descricao, double qtd, const QString& un,
                    double valor, double total, const QString& cancelado)
    {
        c().execute("insert into pedido_itens (id, idpedido, idproduto, ean13, descricao, quantidade, unidade, valor, "
                    "valor_total, cancelado) values (:id, :ped, 1, :ean, :desc, :qtd, :un, :valor, :total, :canc)",
                    {{"id", id},
                     {"ped", pedido},
                     {"ean", ean},
                     {"desc", descricao},
                     {"qtd", qtd},
                     {"un", un},
                     {"valor", valor},
                     {"total", total},
                     {"canc", cancelado}});
    }

    // The whole-receipt test relies on tipo, which decides the payment that is named, and on
    // troco, which is summed over all rows.
    void inserePagamento(int id, int pedido, int tipo, const QString& descricao, double valor, double troco)
    {
        c().execute("insert into pedido_formapag (id, idpedido, id_formapag_cupom, tipo_documento, descricao, valor, "
                    "troco, vincular) values (:id, :ped, 1, :tipo, :desc, :valor, :troco, 'N')",
                    {{"id", id}, {"ped", pedido}, {"tipo", tipo}, {"desc", descricao}, {"valor", valor}, {"troco", troco}});
    }

    // The receipt's spool folder; it does not exist until something prints there.
    QString balcao() const { return pasta.path() + "/balcao"; }

    // The receipt's header, identical for every sale of the fixture.
    static QByteArray cabecalho(const QByteArray& pedidoNum)
    {
        // Only pedidoNum varies; the escape sequences around the company name and the single-byte
        // letters are expected literally.
        return "\x1B" "E MERCADO BOM PRE\xC7O LTDA\x1B" "F\x1B" "5\r\n"
               "CNPJ: 12.345.678/0001-95 - IE: 123.456.789.110\r\n"
               "RUA DAS FLORES, 100 - CENTRO\r\n"
               "S\xC3O PAULO - SP 15/03/2026 14:05:09\r\n"
               "          PEDIDO NUM.: " + pedidoNum + "\r\n"
               "RELATORIO GERENCIAL - NAO POSSUI VALOR FISCAL  \r\n"
               + kTracos
               + "Codigo       Descricao\r\n"
                 "         Qtde       Un Val.Unit Val.Total\r\n";
    }

    // Unique under the tests' temporary root and removed with the fixture, so each test starts
    // with no jobs.
    QTemporaryDir pasta{test::testTempRoot() + "/balcao-XXXXXX"};
    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    TDmTramix dm;
    int idEmpresaAntes = 0;
};

} // namespace

TEST_F(ComprovanteBalcaoTest, WholeReceiptWithTwoPaymentsChangeAndCustomer)
{
    inserePedido(42, "123.456.789-09", "MARIA DA CONCEICAO DOS SANTOS OLIVEIRA 4");
    insereItem(1, 42, "7891000100103", "AÇÚCAR CRISTAL DOCE MEL PACOTE 5KG", 2, "UN", 4.99, 9.98, "N");
    insereItem(2, 42, "7891000100200", "CAFÉ TORRADO", 1, "UN", 15, 15, "S");
    insereItem(3, 42, "7896000000019", "PÊSSEGO EM CALDA", 1.5, "KG", 12.5, 18.75, "N");
    // Entered second, with a lower document kind: still the row that is named.
    inserePagamento(1, 42, 2, "DINHEIRO", 10, 0.5);
    inserePagamento(2, 42, 0, "CARTAO DE CREDITO", 18, 1.25);

    ImprimirComprovanteBalcano(dm, 42);

    // The cancelled item is left out; the change of both payments is summed.
    EXPECT_TRUE(mesmosBytes(test::dadosTeste("comprovante_balcao/pedido_completo.prn"),
                            test::unicoTrabalho(balcao())));
    EXPECT_TRUE(op.log.empty());
}

TEST_F(ComprovanteBalcaoTest, CustomerLineOnlyWhenTheDocumentHasDigits)
{
    // Only the document varies: null, empty and a mask without digits all leave the CLIENTE line
    // out, while fourteen digits add it, document and name joined without a space.
    struct Caso {
        QVariant cnpjcpf;
        QByteArray fim; // what follows the payment line
    };
    const Caso casos[] = {
        {QVariant(), "LISTA DE PEDIDOS SEM VALOR FISCAL.\r\n"},
        {QString(""), "LISTA DE PEDIDOS SEM VALOR FISCAL.\r\n"},
        {QString("   .   .   -  "), "LISTA DE PEDIDOS SEM VALOR FISCAL.\r\n"},
        {QString("12345678000195"), "LISTA DE PEDIDOS SEM VALOR FISCAL.\r\nCLIENTE:12345678000195JOSE\r\n"},
    };
    // Ids from 101 on give each case a new order, since earlier cases' rows stay in the database.
    int id = 100;
    for (const auto& c : casos) {
        ++id;
        // Emptying the folder first lets unicoTrabalho demand exactly one job per case.
        QDir(balcao()).removeRecursively();
        inserePedido(id, c.cnpjcpf, "JOSE");
        inserePagamento(id, id, 0, "DINHEIRO", 10, 0); // no change: no change line
        ImprimirComprovanteBalcano(dm, id);
        const QByteArray recibo = test::unicoTrabalho(balcao());
        // No item: the list is empty and counts 0.
        EXPECT_TRUE(recibo.startsWith(cabecalho(QString::number(id).rightJustified(10, '0').toLatin1()) + kTracos
                                      + "QTD. Total de itens:  0\r\n"))
            << c.cnpjcpf.toString().toStdString() << "\n" << test::dumpHex(recibo);
        // Compared from the payment line to the end, so nothing but c.fim may follow the amount.
        EXPECT_TRUE(mesmosBytes("FORMA DE PAGAMENTO :DINHEIRO        10,00\r\n" + c.fim,
                                recibo.mid(recibo.indexOf("FORMA DE PAGAMENTO"))))
            << c.cnpjcpf.toString().toStdString();
    }
}

TEST_F(ComprovanteBalcaoTest, MissingSalePrintsNothing)
{
    ImprimirComprovanteBalcano(dm, 999);
    EXPECT_TRUE(test::trabalhosNaPasta(balcao()).isEmpty());
    // No file at all, hidden ones included, is left in the spool folder.
    EXPECT_TRUE(test::tudoNaPasta(balcao()).isEmpty());
    EXPECT_TRUE(op.log.empty());
}

TEST_F(ComprovanteBalcaoTest, PrinterNotFoundIsToldAndNothingPrints)
{
    inserePedido(7, QVariant(), "");
    // A missing device and a queue name that cannot resolve must be refused alike.
    for (const QString& nome : {QStringLiteral("/dev/pdv-sem-impressora"), QStringLiteral("FILA_INEXISTENTE")}) {
        op.clear();
        // Set on dm, this name replaces the cupom.ini printer for the call.
        dm.sNomeImpressora = nome;
        const auto recusa = test::recusaDe([&] { ImprimirComprovanteBalcano(dm, 7); });
        ASSERT_TRUE(recusa.has_value()) << nome.toStdString();
        EXPECT_EQ(recusa->texto(), "Impressora não encontrada. Defina em Configuraçòes de cupom");
        EXPECT_EQ(recusa->tipo(), TipoMensagem::Aviso);
        // The refusal is the only report: nothing goes through op.
        EXPECT_TRUE(op.log.empty()) << nome.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(balcao()));
}
