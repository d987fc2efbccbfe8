// Recording prepaid recharges: the row as the store writes it, the day's
// rows of a terminal, and a failure that is shown and saves nothing.

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "sales/DmTramix.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pdv;

namespace {

class RecargasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the terminal folder at the test's temporary directory, which QTemporaryDir
        // removes when the fixture is destroyed.
        setPastaTerminal(pasta.path());
        // The data module reads through the default connection. TearDown clears it because the
        // scratch database is destroyed along with the fixture.
        db::setConexaoPadrao(&banco.conn());
        IDEmpresaAtual = 1;
        dm.DataModuleCreate(banco.conn());
        // The terminal number that GravaDadosRecarga writes into CAIXA.
        // DayOfATerminalHoldsOnlyItsRows changes it between saves to act as a second terminal.
        dm.PAFECF->gCaixa = QStringLiteral("007");
    }
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    // Reads the table directly, in key order. The tests index its columns by position: 0 ID, 1
    // DATA, 2 HORA, 3 DDD, 4 CELULAR, 5 VALOR, 6 NSU, 7 NOME_REDE, 8 CAIXA, 9 TIPO_DOCUMENTO.
    std::vector<db::Row> linhas()
    {
        return banco.conn().query(QStringLiteral(
            "select id, data, hora, ddd, celular, valor, nsu, nome_rede, caixa, tipo_documento from recargas order by id"));
    }

    QTemporaryDir pasta{test::testTempRoot() + QStringLiteral("/recargas-XXXXXX")};
    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    // The clock's 250 ms are not stored: the first test expects HORA to be 14:30:15.
    FixedClock relogio{QDateTime(QDate(2026, 5, 4), QTime(14, 30, 15, 250))};
    // Declared after relogio, so it is built after the clock it installs and destroyed before it.
    ScopedClock usaRelogio{relogio};
    // Declared last, so it is built after the database and the clock, and destroyed before them.
    TDmTramix dm;
};

TEST_F(RecargasTest, RowCarriesTheTypedPhoneTheResponseAndTheTerminal)
{
    ASSERT_TRUE(dm.GravaDadosRecarga(QStringLiteral("11"), QStringLiteral("98765-4321"), Money::fromDouble(15.0),
                                     QStringLiteral("1001"), QStringLiteral("REDECARD")));
    // Advancing by one minute makes the second row's HORA 14:31:15. This shows the time is taken
    // from the clock at each call.
    relogio.advanceMSecs(60 * 1000);
    ASSERT_TRUE(dm.GravaDadosRecarga(QStringLiteral("21"), QStringLiteral("91234-5678"), Money::fromDouble(20.5),
                                     QStringLiteral("1002"), QStringLiteral("CIELO")));

    const auto r = linhas();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_GT(r[0].at(0).toInt(), 0);
    // Increasing keys show that each row takes a new value from the generator rather than a fixed
    // or reused one.
    EXPECT_GT(r[1].at(0).toInt(), r[0].at(0).toInt()) << "keys from the generator";
    EXPECT_EQ(r[0].at(1).toDate(), QDate(2026, 5, 4));
    EXPECT_EQ(r[0].at(2).toTime(), QTime(14, 30, 15));
    EXPECT_EQ(r[1].at(2).toTime(), QTime(14, 31, 15));
    EXPECT_EQ(r[0].at(3).toString(), QStringLiteral("11"));
    EXPECT_EQ(r[0].at(4).toString(), QStringLiteral("98765-4321"));
    EXPECT_DOUBLE_EQ(r[0].at(5).toDouble(), 15.0);
    EXPECT_DOUBLE_EQ(r[1].at(5).toDouble(), 20.5);
    EXPECT_EQ(r[0].at(6).toString(), QStringLiteral("1001"));
    EXPECT_EQ(r[1].at(7).toString(), QStringLiteral("CIELO"));
    EXPECT_EQ(r[0].at(8).toString(), QStringLiteral("007"));
    // TIPO_DOCUMENTO is never passed to GravaDadosRecarga, yet the row carries 0.
    EXPECT_EQ(r[0].at(9).toInt(), 0);
    // A successful save shows the operator nothing at all.
    EXPECT_TRUE(op.allTexts().isEmpty()) << op.allTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(RecargasTest, DayOfATerminalHoldsOnlyItsRows)
{
    ASSERT_TRUE(dm.GravaDadosRecarga(QStringLiteral("11"), QStringLiteral("98765-4321"), Money::fromDouble(10.0),
                                     QStringLiteral("1"), QStringLiteral("R")));
    // The second row is written as terminal 008 on the same day.
    dm.PAFECF->gCaixa = QStringLiteral("008");
    ASSERT_TRUE(dm.GravaDadosRecarga(QStringLiteral("11"), QStringLiteral("98765-4322"), Money::fromDouble(10.0),
                                     QStringLiteral("2"), QStringLiteral("R")));
    // The third row is written as terminal 008 on the next day.
    relogio.setNow(QDateTime(QDate(2026, 5, 5), QTime(8, 0)));
    ASSERT_TRUE(dm.GravaDadosRecarga(QStringLiteral("11"), QStringLiteral("98765-4323"), Money::fromDouble(10.0),
                                     QStringLiteral("3"), QStringLiteral("R")));

    const struct {
        const char* caixa;
        QDate dia;
        QStringList nsus;
    } casos[] = {
        {"007", QDate(2026, 5, 4), {QStringLiteral("1")}},
        {"008", QDate(2026, 5, 4), {QStringLiteral("2")}},
        {"008", QDate(2026, 5, 5), {QStringLiteral("3")}},
        {"007", QDate(2026, 5, 5), {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.caixa) + " " + c.dia.toString(Qt::ISODate).toStdString());
        // Dados_Recargas returns true only when the terminal has rows on that day. For 007 on 5
        // May it returns false and the set is empty.
        EXPECT_EQ(dm.Dados_Recargas(QString::fromLatin1(c.caixa), c.dia), !c.nsus.isEmpty());
        QStringList nsus;
        for (dm.CdsRecargas.first(); !dm.CdsRecargas.eof(); dm.CdsRecargas.next())
            nsus << dm.CdsRecargas.text(QStringLiteral("NSU"));
        EXPECT_EQ(nsus, c.nsus);
    }
}

TEST_F(RecargasTest, FailureIsShownWithItsTextAndSavesNothing)
{
    // An NSU longer than the column: the database refuses the row.
    EXPECT_FALSE(dm.GravaDadosRecarga(QStringLiteral("11"), QStringLiteral("98765-4321"), Money::fromDouble(15.0),
                                      QStringLiteral("12345678901234"), QStringLiteral("REDECARD")));
    // Exactly one error is shown, and its text is the database's own truncation message.
    ASSERT_EQ(op.texts(QStringLiteral("error")).size(), 1);
    EXPECT_TRUE(op.texts(QStringLiteral("error")).first().contains(QStringLiteral("truncation"), Qt::CaseInsensitive))
        << op.texts(QStringLiteral("error")).first().toStdString();
    EXPECT_TRUE(linhas().empty());

    // The next recharge records normally: nothing of the failed one is left pending.
    ASSERT_TRUE(dm.GravaDadosRecarga(QStringLiteral("11"), QStringLiteral("98765-4321"), Money::fromDouble(15.0),
                                     QStringLiteral("1001"), QStringLiteral("REDECARD")));
    const auto r = linhas();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].at(6).toString(), QStringLiteral("1001"));
}

} // namespace
