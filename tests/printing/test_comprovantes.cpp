// The three raw slips (withdrawal, supply, store-credit sale), byte for byte,
// as they reach the terminal's default printer (a spool folder here), and the
// reason a slip that did not print gives its caller. The expected bytes are
// tests/data/comprovantes/*.prn.

#include "DadosTeste.h"
#include "ImpressaoTeste.h"
#include "ScratchDatabase.h"
#include "common/Impressora.h"
#include "common/Terminal.h"
#include "fiscal/Comprovantes.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

using namespace pdv;
using test::mesmosBytes;

namespace {

// Each test gets a temporary terminal folder whose cupom.ini sets both NOME and PADRAO, so a slip
// sent to the order-receipt printer would create a balcao folder.
class ComprovantesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::semServidorCups();
        setPastaTerminal(pasta.path());
        // The slips go to PADRAO; NOME belongs to the order receipt.
        test::gravaArquivo(pasta.path() + "/cupom.ini", "[IMPRESSORA]\r\nNOME=balcao\\\r\nPADRAO=slips\\\r\n");
    }

    // Fails the test when the balcao folder exists, then returns the one job of the slips folder.
    QByteArray impresso()
    {
        EXPECT_FALSE(QFileInfo::exists(pasta.path() + "/balcao")) << "a slip went to the order-receipt printer";
        return test::unicoTrabalho(pasta.path() + "/slips");
    }

    QTemporaryDir pasta{test::testTempRoot() + "/slips-XXXXXX"};
};

} // namespace

TEST_F(ComprovantesTest, CashWithdrawal)
{
    // fromUnits counts ten-thousandths, as the SAT tests read 1234.30 as 12343000, so this
    // withdrawal is 1234,50.
    EmiteGerencialSangriaNFCe("001", "MARIA", Money::fromUnits(12345000), QDateTime(QDate(2026, 3, 5), QTime(23, 59, 58)));
    EXPECT_TRUE(mesmosBytes(test::dadosTeste("comprovantes/sangria.prn"), impresso()));
}

TEST_F(ComprovantesTest, CashSupply)
{
    // The amount as typed, rounded only for printing.
    EmiteGerencialSSuprimentoNFCe("012", "JOÃO", Money::fromUnits(105590), QDateTime(QDate(2026, 12, 31), QTime(8, 0)));
    // 105590 is 10.559, which the golden file holds with two decimals.
    EXPECT_TRUE(mesmosBytes(test::dadosTeste("comprovantes/suprimento.prn"), impresso()));
}

TEST_F(ComprovantesTest, StoreCreditSaleKeepsTheFirst33CharactersOfTheCustomer)
{
    const QString cliente = "MARIA DA CONCEICAO DOS SANTOS OLIVEIRA 4";
    // Guards the premise: the name must be longer than the 33 characters the slip keeps.
    ASSERT_EQ(cliente.size(), 40);
    EmiteGerencialVendaPrazoNFCe(cliente, Money::fromUnits(5000), QDate(2026, 1, 2));
    // Customer cut to "MARIA DA CONCEICAO DOS SANTOS OLI".
    EXPECT_TRUE(mesmosBytes(test::dadosTeste("comprovantes/venda_prazo.prn"), impresso()));
}

// Three slips in a row make three jobs, each opening with the same two-byte prefix and closing
// with CR LF and a single form feed.
TEST_F(ComprovantesTest, EachSlipIsOneJob)
{
    EmiteGerencialSangriaNFCe("001", "A", Money::fromUnits(10000), QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    EmiteGerencialVendaPrazoNFCe("B", Money::fromUnits(20000), QDate(2026, 3, 5));
    EmiteGerencialSSuprimentoNFCe("001", "C", Money::fromUnits(30000), QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    const QStringList jobs = test::trabalhosNaPasta(pasta.path() + "/slips");
    ASSERT_EQ(jobs.size(), 3);
    for (const QString& job : jobs) {
        const QByteArray b = test::leArquivo(pasta.path() + "/slips/" + job);
        EXPECT_TRUE(b.startsWith("\x1B\x40")) << job.toStdString();
        EXPECT_TRUE(b.endsWith("\r\n\x0C")) << job.toStdString();
        EXPECT_EQ(b.count('\x0C'), 1) << job.toStdString();
    }
}

TEST_F(ComprovantesTest, ASlipThatDoesNotPrintReachesTheCallerWithTheReason)
{
    // A plain file in the terminal folder, so a printer folder under it cannot be created.
    test::gravaArquivo(pasta.path() + "/arquivo", "not a folder");
    struct Caso {
        QByteArray padrao;
        QString motivo;
    };
    const Caso casos[] = {
        {"/dev/pdv-sem-impressora", "Impressora \"/dev/pdv-sem-impressora\": o dispositivo não existe"},
        {"arquivo/sub/", "Impressora \"" + pasta.path() + "/arquivo/sub\": a pasta não pode ser criada"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.padrao.toStdString());
        // cupom.ini is rewritten per case with PADRAO only, so every slip uses the failing
        // printer.
        test::gravaArquivo(pasta.path() + "/cupom.ini", "[IMPRESSORA]\r\nPADRAO=" + c.padrao + "\r\n");
        // All three slips must raise ErroImpressao carrying the same reason.
        const std::function<void()> slips[] = {
            [] { EmiteGerencialSangriaNFCe("001", "A", Money::fromUnits(10000), QDateTime(QDate(2026, 3, 5), QTime(9, 0))); },
            [] { EmiteGerencialSSuprimentoNFCe("001", "A", Money::fromUnits(10000), QDateTime(QDate(2026, 3, 5), QTime(9, 0))); },
            [] { EmiteGerencialVendaPrazoNFCe("B", Money::fromUnits(20000), QDate(2026, 3, 5)); },
        };
        for (const auto& emite : slips) {
            try {
                emite();
                // Reached only when the slip returned as if it had printed.
                ADD_FAILURE() << "a slip that did not print was taken as printed";
            } catch (const ErroImpressao& e) {
                EXPECT_EQ(QString::fromUtf8(e.what()), c.motivo);
            }
        }
    }
}
