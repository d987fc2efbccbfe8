// The TEF manager simulator, driven as the terminal drives a manager: the
// request is written to IntPos.tmp and renamed, then the simulator takes one
// step and the status and response files are read back.

#include "ScratchDatabase.h"
#include "SimuladorTEF.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#ifndef PDV_TEFSIM
// Fallback path to the simulator program when the build does not define PDV_TEFSIM; it is joined
// to PDV_BUILD_DIR by string-literal concatenation, so PDV_BUILD_DIR must itself be a string
// literal.
#define PDV_TEFSIM PDV_BUILD_DIR "/tools/tefsim/pdv_tefsim"
#endif

using namespace pdv;
using tefsim::Cenario;
using tefsim::Configuracao;
using tefsim::SimuladorTEF;

namespace {

// One exchange file as the terminal reads it, with its format checked on
// the way: every line "NNN-NNN = value" ended by CR LF, fields in ascending
// order, no empty value, the trailer last.
struct Arquivo {
    // False when the file could not be opened; bytes, campos and defeito then stay empty, so a
    // missing file never reports a format defect.
    bool existe = false;
    QByteArray bytes;
    // Key "NNN-NNN" maps to the text after " = "; a repeated key overwrites the earlier value, but
    // it is also flagged because the order check uses <=.
    QMap<QString, QString> campos;
    // Only the last defect found is kept, since each later check overwrites the message.
    QString defeito; // empty when the format is right

    // A missing key gives an empty QString, so tests that must tell absent from empty use tem
    // instead.
    QString operator[](const char* chave) const { return campos.value(QString::fromLatin1(chave)); }
    bool tem(const char* chave) const { return campos.contains(QString::fromLatin1(chave)); }
};

// Splits the raw bytes on LF: every piece but the last must end in CR and match the line pattern.
// For "000-000 = ATV\r\n999-999 = 0\r\n" the pieces are "000-000 = ATV\r", "999-999 = 0\r" and "",
// and the empty last piece shows the file ended with a line break.
Arquivo le(const QString& caminho)
{
    Arquivo a;
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        return a;
    a.existe = true;
    a.bytes = f.readAll();
    // Exactly three digits, a dash, three digits, " = ", then at least one character, so an empty
    // value is reported as malformed; static so it is compiled once.
    static const QRegularExpression forma(QStringLiteral("^(\\d{3}-\\d{3}) = (.+)$"));
    // Checked on the raw bytes, so the trailer must be the very last line with its CR LF; anything
    // after it fails.
    if (!a.bytes.endsWith("999-999 = 0\r\n"))
        a.defeito = QStringLiteral("no trailer at the end");
    // Starts empty, which sorts below any key, so the first line always passes; the keys are fixed
    // width, so string order is numeric order ("029-009" < "029-010").
    QString anterior;
    const QList<QByteArray> linhas = a.bytes.split('\n');
    // The last piece is what follows the final LF; it is checked on its own below, not parsed as a
    // line.
    for (int i = 0; i + 1 < linhas.size(); ++i) {
        QByteArray l = linhas.at(i);
        // A line without CR is flagged and left out of campos.
        if (!l.endsWith('\r')) {
            a.defeito = QStringLiteral("line without CR LF: ") + QString::fromLatin1(l);
            continue;
        }
        // Drops the CR so it does not end up in the captured value.
        l.chop(1);
        const auto m = forma.match(QString::fromLatin1(l));
        if (!m.hasMatch()) {
            a.defeito = QStringLiteral("malformed line: ") + QString::fromLatin1(l);
            continue;
        }
        // <= catches both descending and repeated keys.
        if (m.captured(1) <= anterior)
            a.defeito = QStringLiteral("out of order: ") + m.captured(1);
        anterior = m.captured(1);
        a.campos.insert(m.captured(1), m.captured(2));
    }
    // A non-empty last piece means the file's last line had no LF after it.
    if (!linhas.isEmpty() && !linhas.last().isEmpty())
        a.defeito = QStringLiteral("last line not ended");
    return a;
}

// Each test gets its own temporary folder with Req and Resp under it; tests set m_config before
// the first sim() call, because the simulator is built from it on first use.
class Gerenciador : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test when the folder could not be made, since every path below is derived from
        // it.
        ASSERT_TRUE(m_pasta.isValid());
        m_config.pasta = m_pasta.path();
    }

    SimuladorTEF& sim()
    {
        // Built lazily so a test body can adjust m_config first; later changes go through setters
        // such as setCenario.
        if (!m_sim)
            m_sim = std::make_unique<SimuladorTEF>(m_config);
        return *m_sim;
    }

    QString req(const QString& nome) const { return m_pasta.filePath(QStringLiteral("Req/") + nome); }
    QString resp(const QString& nome) const { return m_pasta.filePath(QStringLiteral("Resp/") + nome); }

    // As the terminal does: the whole text under IntPos.tmp, then renamed.
    void envia(const QStringList& linhas, const QString& nomeFinal = QStringLiteral("IntPos.001"))
    {
        // Req is made here so the write succeeds whether or not the simulator has created the
        // folder yet.
        QDir().mkpath(m_pasta.filePath(QStringLiteral("Req")));
        // Writing under IntPos.tmp and then renaming means the simulator only ever sees a finished
        // IntPos.001.
        QFile tmp(req(QStringLiteral("IntPos.tmp")));
        ASSERT_TRUE(tmp.open(QIODevice::WriteOnly));
        for (const QString& l : linhas)
            tmp.write(l.toLatin1() + "\r\n");
        tmp.close();
        // QFile::rename does not overwrite, so this fails if an earlier IntPos.001 was never
        // taken.
        ASSERT_TRUE(QFile::rename(tmp.fileName(), req(nomeFinal)));
    }

    // The standard sale request: the id goes in 001-000, the amount in cents in 003-000, and a
    // fixed 004512 in 002-000 that the tests expect to see echoed; CHQ and other operations reuse
    // the same layout.
    void enviaCrt(const QString& id, const QString& valor, const QString& operacao = QStringLiteral("CRT"))
    {
        envia({QStringLiteral("000-000 = ") + operacao, QStringLiteral("001-000 = ") + id,
               QStringLiteral("002-000 = 004512"), QStringLiteral("003-000 = ") + valor, QStringLiteral("004-000 = 0"),
               QStringLiteral("701-000 = PDV v1.0"), QStringLiteral("999-999 = 0")});
    }

    // The answers are read under fixed upper-case names in Resp.
    Arquivo status() const { return le(resp(QStringLiteral("INTPOS.STS"))); }
    Arquivo resposta() const { return le(resp(QStringLiteral("INTPOS.001"))); }

    // What the terminal does with the files once it has read them.
    void apagaResposta() const
    {
        // Both files are removed; in the stale-answer case the simulator holds its real answer
        // until INTPOS.001 is gone.
        QFile::remove(resp(QStringLiteral("INTPOS.STS")));
        QFile::remove(resp(QStringLiteral("INTPOS.001")));
    }

    // QTemporaryDir replaces XXXXXX with random characters and removes the folder and its contents
    // when the fixture is destroyed.
    QTemporaryDir m_pasta{test::testTempRoot() + QStringLiteral("/tefsim-XXXXXX")};
    Configuracao m_config;
    // Null until the first sim() call.
    std::unique_ptr<SimuladorTEF> m_sim;
};

void esperaStatusDe(const Arquivo& sts, const QString& operacao, const QString& id)
{
    ASSERT_TRUE(sts.existe);
    // Compares exact bytes, so the status must have just three lines: the operation, the id and
    // the trailer, e.g. "000-000 = ATV\r\n001-000 = 180000\r\n999-999 = 0\r\n".
    EXPECT_EQ(sts.bytes, (QStringLiteral("000-000 = %1\r\n001-000 = %2\r\n999-999 = 0\r\n").arg(operacao, id)).toLatin1());
}

// Receipt lines NNN-001 ... NNN-count, each wrapped in double quotes, and
// nothing past the count.
void esperaLinhas(const Arquivo& r, int campoLinhas, int contagem)
{
    for (int i = 1; i <= contagem; ++i) {
        // Zero-padded key, e.g. campoLinhas 29 and i 3 give "029-003".
        const QString chave = QStringLiteral("%1-%2").arg(campoLinhas, 3, 10, QLatin1Char('0')).arg(i, 3, 10, QLatin1Char('0'));
        const QString v = r.campos.value(chave);
        // size() > 2 rejects a value that is only a pair of quotes.
        EXPECT_TRUE(v.size() > 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
            << chave.toStdString() << " = " << v.toStdString();
    }
    // With contagem 0 this checks that NNN-001 is absent, i.e. that there are no lines at all.
    const QString depois = QStringLiteral("%1-%2").arg(campoLinhas, 3, 10, QLatin1Char('0')).arg(contagem + 1, 3, 10, QLatin1Char('0'));
    EXPECT_FALSE(r.campos.contains(depois)) << depois.toStdString();
}

// ---------------------------------------------------------------------------
// Scenarios × manager kinds

struct CasoVenda {
    // Used as the test-name suffix and by PrintTo.
    const char* nome;
    Cenario cenario;
    // The manager kind under test; the table uses 0, 1 and 2, and 1 and 2 change which receipt
    // fields are expected.
    int tipoTef;
    const char* operacao;
    // Expected in 028-000, and the number of quoted lines under 029 and under each via block.
    int linhas;
    // Expected in 028-001 only for kind 1 with at least one line.
    int corte;
    // Selects the comma form of the amount in 003-000, which only kinds 1 and 2 are expected to
    // show.
    bool virgula;
    // Sent in 003-000; empty for CEL, whose request carries no amount.
    const char* valorEnviado;
    const char* valorRespondido; // 003-000 of an approved response
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const CasoVenda& c, std::ostream* os) { *os << c.nome; }

// Combines the folder fixture with one table row per instance.
class CenariosDeVenda : public Gerenciador, public ::testing::WithParamInterface<CasoVenda> {};

TEST_P(CenariosDeVenda, StatusThenResponseWithTheFieldsOfTheScenario)
{
    // Every field is set before sim() is first called at 180, so the simulator starts with this
    // row's settings.
    const CasoVenda c = GetParam();
    m_config.cenario = c.cenario;
    m_config.tipoTef = c.tipoTef;
    m_config.linhasComprovante = c.linhas;
    m_config.linhaCorte = c.corte;
    m_config.valorComVirgula = c.virgula;
    // Expected back in 011-000.
    m_config.codTrans = QStringLiteral("20");
    // Expected back in 018-000 for sales, though not for CEL.
    m_config.parcelas = 3;
    // The NSU an approval should take; calling sim() here also builds the simulator.
    const QString nsu = sim().proximoNsu();
    const QString op = QString::fromLatin1(c.operacao);

    // A recharge request carries phone fields instead of 002-000 and 003-000, yet an approval is
    // still expected to answer with an amount in 003-000.
    if (op == QLatin1String("CEL")) {
        envia({QStringLiteral("000-000 = CEL"), QStringLiteral("001-000 = 101530"), QStringLiteral("150-001 = 11"),
               QStringLiteral("150-002 = 987654321"), QStringLiteral("210-036 = 01310100"),
               QStringLiteral("999-999 = 0")});
    } else {
        enviaCrt(QStringLiteral("101530"), QString::fromLatin1(c.valorEnviado), op);
    }
    // Brackets the step so the answer's date and time can be checked against the local clock.
    const QDateTime antes = QDateTime::currentDateTime();
    ASSERT_TRUE(sim().passo());
    const QDateTime depois = QDateTime::currentDateTime();

    EXPECT_FALSE(QFile::exists(req(QStringLiteral("IntPos.001")))) << "the manager deletes the request it took";
    esperaStatusDe(status(), op, QStringLiteral("101530"));

    const Arquivo r = resposta();
    ASSERT_TRUE(r.existe);
    EXPECT_EQ(r.defeito, QString()) << r.bytes.toStdString();
    EXPECT_EQ(r["000-000"], op);
    EXPECT_EQ(r["001-000"], QStringLiteral("101530"));

    // A decline carries a non-zero 009-000, a message, 028-000 = 0, and no NSU, receipt or via
    // block, and it leaves the NSU counter alone.
    if (c.cenario == Cenario::Recusa) {
        EXPECT_NE(r["009-000"], QStringLiteral("0"));
        EXPECT_FALSE(r["009-000"].isEmpty());
        EXPECT_FALSE(r["030-000"].isEmpty());
        EXPECT_EQ(r["028-000"], QStringLiteral("0"));
        EXPECT_FALSE(r.tem("012-000"));
        EXPECT_FALSE(r.tem("029-001"));
        EXPECT_FALSE(r.tem("710-000"));
        EXPECT_EQ(sim().proximoNsu(), nsu) << "a declined transaction takes no NSU";
        return;
    }

    EXPECT_EQ(r["009-000"], QStringLiteral("0"));
    EXPECT_EQ(r["003-000"], QString::fromLatin1(c.valorRespondido));
    EXPECT_EQ(r["010-000"], QStringLiteral("REDECARD"));
    EXPECT_EQ(r["012-000"], nsu);
    EXPECT_EQ(r["011-000"], QStringLiteral("20"));
    EXPECT_FALSE(r["027-000"].isEmpty()) << "the finalização is echoed in CNF/NCN";
    EXPECT_FALSE(r["030-000"].isEmpty());
    // CEL sent no 002-000, so none comes back; a sale echoes 004512 and gives the configured three
    // installments.
    if (op == QLatin1String("CEL")) {
        EXPECT_FALSE(r.tem("002-000"));
    } else {
        EXPECT_EQ(r["002-000"], QStringLiteral("004512"));
        EXPECT_EQ(r["018-000"], QStringLiteral("3"));
    }

    // The manager's clock: the date and time it answered.
    const QDateTime quando = QDateTime::fromString(r["022-000"] + r["023-000"], QStringLiteral("ddMMyyyyHHmmss"));
    // 022-000 holds 8 digits and 023-000 holds 6, so their concatenation parses as ddMMyyyyHHmmss.
    ASSERT_TRUE(quando.isValid()) << (r["022-000"] + r["023-000"]).toStdString();
    // The answer has whole seconds while antes has milliseconds, so one second of slack keeps an
    // answer in the same second from looking earlier.
    EXPECT_TRUE(quando >= antes.addSecs(-1) && quando <= depois)
        << quando.toString(Qt::ISODate).toStdString() << " not within " << antes.toString(Qt::ISODate).toStdString();

    // Present on every approval, "0" included.
    EXPECT_EQ(r["028-000"], QString::number(c.linhas));
    esperaLinhas(r, 29, c.linhas);
    // SitefCorteSemLinhas and DiscadoViasCorteIgnorado both expect no 028-001 even though a cut
    // line is configured.
    if (c.tipoTef == 1 && c.corte > 0 && c.linhas > 0)
        EXPECT_EQ(r["028-001"], QString::number(c.corte));
    else
        EXPECT_FALSE(r.tem("028-001"));

    // Kind 2 carries three via blocks: each count sits at 710, 712 or 714, and its lines sit in
    // the next field, e.g. 713-001 onward for 712.
    for (int campo : {710, 712, 714}) {
        const QString chave = QStringLiteral("%1-000").arg(campo);
        if (c.tipoTef == 2 && c.linhas > 0) {
            EXPECT_EQ(r.campos.value(chave), QString::number(c.linhas)) << campo;
            esperaLinhas(r, campo + 1, c.linhas);
        } else {
            EXPECT_FALSE(r.campos.contains(chave)) << campo;
        }
    }
    // An approval advances the counter by one, e.g. from 1001 to 1002.
    EXPECT_EQ(sim().proximoNsu(), QString::number(nsu.toInt() + 1));
}

// The lambda names each instance after nome; SitefAprovaVirgulaCentavos shows the comma form of 5
// cents as "0,05".
INSTANTIATE_TEST_SUITE_P(
    Tabela, CenariosDeVenda,
    ::testing::Values(
        CasoVenda{"DiscadoAprova", Cenario::Aprova, 0, "CRT", 4, 0, false, "1250", "1250"},
        CasoVenda{"DiscadoAprovaVirgulaIgnorada", Cenario::Aprova, 0, "CRT", 4, 0, true, "1500", "1500"},
        CasoVenda{"DiscadoCheque", Cenario::Aprova, 0, "CHQ", 3, 0, false, "10000", "10000"},
        CasoVenda{"DiscadoSemComprovante", Cenario::Aprova, 0, "CRT", 0, 0, false, "1250", "1250"},
        CasoVenda{"DiscadoRecusa", Cenario::Recusa, 0, "CRT", 4, 0, false, "1250", ""},
        CasoVenda{"SitefAprovaCentavos", Cenario::Aprova, 1, "CRT", 4, 0, false, "1500", "1500"},
        CasoVenda{"SitefAprovaVirgula", Cenario::Aprova, 1, "CRT", 4, 0, true, "1500", "15,00"},
        CasoVenda{"SitefAprovaVirgulaCentavos", Cenario::Aprova, 1, "CRT", 2, 0, true, "5", "0,05"},
        CasoVenda{"SitefLinhaDeCorte", Cenario::Aprova, 1, "CRT", 25, 20, false, "1500", "1500"},
        CasoVenda{"SitefCorteSemLinhas", Cenario::Aprova, 1, "CRT", 0, 20, false, "1500", "1500"},
        CasoVenda{"SitefRecusa", Cenario::Recusa, 1, "CRT", 4, 0, false, "1500", ""},
        CasoVenda{"SitefRecarga", Cenario::Aprova, 1, "CEL", 5, 0, false, "", "1500"},
        CasoVenda{"SitefRecargaVirgula", Cenario::Aprova, 1, "CEL", 5, 0, true, "", "15,00"},
        CasoVenda{"SitefRecargaRecusada", Cenario::Recusa, 1, "CEL", 5, 0, false, "", ""},
        CasoVenda{"DiscadoViasAprova", Cenario::Aprova, 2, "CRT", 6, 0, false, "9990", "9990"},
        CasoVenda{"DiscadoViasSemComprovante", Cenario::Aprova, 2, "CRT", 0, 0, false, "9990", "9990"},
        CasoVenda{"DiscadoViasCorteIgnorado", Cenario::Aprova, 2, "CRT", 6, 3, false, "9990", "9990"},
        CasoVenda{"DiscadoViasRecusa", Cenario::Recusa, 2, "CRT", 6, 0, false, "9990", ""}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(Gerenciador, ReceiptLinesCarryTheTransactionAndFillThePrinterWidth)
{
    // Nine lines, so the last one should carry the filler text "LINHA 009".
    m_config.linhasComprovante = 9;
    enviaCrt(QStringLiteral("000001"), QStringLiteral("1250"));
    ASSERT_TRUE(sim().passo());
    const Arquivo r = resposta();
    QString texto;
    for (int i = 1; i <= 9; ++i) {
        const QString v = r.campos.value(QStringLiteral("029-%1").arg(i, 3, 10, QLatin1Char('0')));
        // 42 characters are 40 printer columns plus the two quotes.
        EXPECT_EQ(v.size(), 42) << "40 columns inside the quotes: " << v.toStdString();
        texto += v;
    }
    // 1250 cents is shown as "R$ 12,50".
    EXPECT_TRUE(texto.contains(QStringLiteral("VALOR: R$ 12,50"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("NSU: ") + r["012-000"])) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("LINHA 009"))) << texto.toStdString();
}

// ---------------------------------------------------------------------------
// Operations other than a sale

TEST_F(Gerenciador, AtvCnfNcnGetOnlyTheStatusAndAreRecordedInOrder)
{
    // Order matters, because pedidos() is checked by index below.
    const struct {
        QStringList linhas;
        const char* operacao;
        const char* id;
    } pedidos[] = {
        {{"000-000 = ATV", "001-000 = 090001", "999-999 = 0"}, "ATV", "090001"},
        {{"000-000 = CNF", "001-000 = 090002", "002-000 = 004512", "010-000 = REDECARD", "012-000 = 1001",
          "027-000 = FIN1001", "999-999 = 0"},
         "CNF", "090002"},
        {{"000-000 = NCN", "001-000 = 090003", "010-000 = REDECARD", "012-000 = 1002", "027-000 = FIN1002",
          "999-999 = 0"},
         "NCN", "090003"},
    };
    // Each round ends like the terminal, by deleting the answers, so resposta().existe being false
    // shows that this round wrote no response.
    for (const auto& p : pedidos) {
        envia(p.linhas);
        ASSERT_TRUE(sim().passo()) << p.operacao;
        esperaStatusDe(status(), QString::fromLatin1(p.operacao), QString::fromLatin1(p.id));
        EXPECT_FALSE(resposta().existe) << p.operacao << " has no response";
        EXPECT_FALSE(QFile::exists(req(QStringLiteral("IntPos.001"))));
        apagaResposta();
    }
    // Every request taken is recorded, ATV included, with its fields kept as sent.
    ASSERT_EQ(sim().pedidos().size(), 3);
    EXPECT_EQ(sim().pedidos()[0].operacao, QStringLiteral("ATV"));
    EXPECT_EQ(sim().pedidos()[1].operacao, QStringLiteral("CNF"));
    EXPECT_EQ(sim().pedidos()[1].identificacao, QStringLiteral("090002"));
    EXPECT_EQ(sim().pedidos()[1].campos.value(QStringLiteral("012-000")), QStringLiteral("1001"));
    EXPECT_EQ(sim().pedidos()[1].campos.value(QStringLiteral("027-000")), QStringLiteral("FIN1001"));
    EXPECT_EQ(sim().pedidos()[2].operacao, QStringLiteral("NCN"));
    EXPECT_EQ(sim().pedidos()[2].campos.value(QStringLiteral("012-000")), QStringLiteral("1002"));
    // 1001 is the first NSU with the default settings, as the consecutive-approvals test also
    // shows.
    EXPECT_EQ(sim().proximoNsu(), QStringLiteral("1001")) << "no transaction was approved";
}

TEST_F(Gerenciador, CancellationIsApprovedWithItsOwnReceiptAndNamesTheCancelledNsu)
{
    // A sale is made first, to give the cancellation a real network, NSU, date, time and
    // finalização to refer to.
    enviaCrt(QStringLiteral("100000"), QStringLiteral("1250"));
    ASSERT_TRUE(sim().passo());
    const Arquivo venda = resposta();
    apagaResposta();

    envia({QStringLiteral("000-000 = CNC"), QStringLiteral("001-000 = 100005"), QStringLiteral("003-000 = 1250"),
           QStringLiteral("004-000 = 0"), QStringLiteral("010-000 = ") + venda["010-000"],
           QStringLiteral("012-000 = ") + venda["012-000"], QStringLiteral("022-000 = ") + venda["022-000"],
           QStringLiteral("023-000 = ") + venda["023-000"], QStringLiteral("027-000 = ") + venda["027-000"],
           QStringLiteral("999-999 = 0")});
    ASSERT_TRUE(sim().passo());
    esperaStatusDe(status(), QStringLiteral("CNC"), QStringLiteral("100005"));
    const Arquivo r = resposta();
    EXPECT_EQ(r.defeito, QString());
    EXPECT_EQ(r["000-000"], QStringLiteral("CNC"));
    EXPECT_EQ(r["009-000"], QStringLiteral("0"));
    EXPECT_EQ(r["003-000"], QStringLiteral("1250"));
    // 025-000 names the cancelled NSU, while 012-000 is a new one.
    EXPECT_EQ(r["025-000"], venda["012-000"]);
    EXPECT_FALSE(r["012-000"].isEmpty());
    EXPECT_NE(r["012-000"], venda["012-000"]) << "the cancellation is a transaction of its own";
    // The test expects four receipt lines, with the second one naming the cancellation.
    EXPECT_EQ(r["028-000"], QStringLiteral("4"));
    EXPECT_TRUE(r["029-002"].contains(QStringLiteral("CANCELAMENTO")));
    // The sale and then the CNC, in that order.
    ASSERT_EQ(sim().pedidos().size(), 2);
    EXPECT_EQ(sim().pedidos()[1].operacao, QStringLiteral("CNC"));
    EXPECT_EQ(sim().pedidos()[1].campos.value(QStringLiteral("012-000")), venda["012-000"]);
}

TEST_F(Gerenciador, AdministrativeSessionIsApprovedWithoutSaleFields)
{
    envia({QStringLiteral("000-000 = ADM"), QStringLiteral("001-000 = 120000"), QStringLiteral("701-000 = PDV v1.0"),
           QStringLiteral("706-000 = 3"), QStringLiteral("999-999 = 0")});
    ASSERT_TRUE(sim().passo());
    const Arquivo r = resposta();
    EXPECT_EQ(r.defeito, QString());
    EXPECT_EQ(r["000-000"], QStringLiteral("ADM"));
    EXPECT_EQ(r["009-000"], QStringLiteral("0"));
    EXPECT_FALSE(r["030-000"].isEmpty());
    // None of the sale fields, receipt lines included, may appear in an administrative answer.
    for (const char* campo : {"003-000", "010-000", "012-000", "027-000", "029-001"})
        EXPECT_FALSE(r.tem(campo)) << campo;
    // An approved ADM takes no NSU.
    EXPECT_EQ(sim().proximoNsu(), QStringLiteral("1001"));
}

TEST_F(Gerenciador, UnknownOperationIsDeclinedAndConfiguredMessageWins)
{
    // The configured message replaces the simulator's own decline text in 030-000.
    m_config.mensagem = QStringLiteral("CARTAO INVALIDO");
    envia({QStringLiteral("000-000 = XYZ"), QStringLiteral("001-000 = 120001"), QStringLiteral("999-999 = 0")});
    ASSERT_TRUE(sim().passo());
    const Arquivo r = resposta();
    EXPECT_NE(r["009-000"], QStringLiteral("0"));
    EXPECT_EQ(r["030-000"], QStringLiteral("CARTAO INVALIDO"));
}

TEST_F(Gerenciador, ConsecutiveApprovalsTakeConsecutiveNsus)
{
    QStringList nsus;
    // Three approvals in a row, each answer deleted before the next request so the rename in envia
    // succeeds.
    for (const char* id : {"130000", "130001", "130002"}) {
        enviaCrt(QString::fromLatin1(id), QStringLiteral("100"));
        ASSERT_TRUE(sim().passo());
        EXPECT_EQ(resposta()["001-000"], QString::fromLatin1(id));
        nsus << resposta()["012-000"];
        apagaResposta();
    }
    EXPECT_EQ(nsus, (QStringList{QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003")}));
}

// ---------------------------------------------------------------------------
// Timing scenarios

TEST_F(Gerenciador, StaleAnswerComesFirstAndTheRightOneAfterItIsDeleted)
{
    // The first step answers with an older transaction's response, under another id and NSU, while
    // the real answer is held back.
    m_config.cenario = Cenario::RespostaAntiga;
    const QString nsu = sim().proximoNsu();
    enviaCrt(QStringLiteral("140000"), QStringLiteral("2500"));
    ASSERT_TRUE(sim().passo());
    esperaStatusDe(status(), QStringLiteral("CRT"), QStringLiteral("140000"));
    const Arquivo antiga = resposta();
    ASSERT_TRUE(antiga.existe);
    EXPECT_EQ(antiga.defeito, QString());
    EXPECT_NE(antiga["001-000"], QStringLiteral("140000"));
    EXPECT_FALSE(antiga["001-000"].isEmpty());
    EXPECT_NE(antiga["012-000"], nsu);

    // While the terminal has not thrown the stale file away it stays as it is.
    QFile::remove(resp(QStringLiteral("INTPOS.STS")));
    // With the stale INTPOS.001 still in place the step does nothing, even though the status is
    // gone.
    EXPECT_FALSE(sim().passo());
    EXPECT_EQ(resposta().bytes, antiga.bytes);

    // Deleting the stale response is what releases the real one, which takes the NSU read before
    // the first step.
    QFile::remove(resp(QStringLiteral("INTPOS.001")));
    ASSERT_TRUE(sim().passo());
    const Arquivo certa = resposta();
    EXPECT_EQ(certa.defeito, QString());
    EXPECT_EQ(certa["001-000"], QStringLiteral("140000"));
    EXPECT_EQ(certa["009-000"], QStringLiteral("0"));
    EXPECT_EQ(certa["003-000"], QStringLiteral("2500"));
    EXPECT_EQ(certa["012-000"], nsu);
    // The status is not written again for the held answer.
    EXPECT_FALSE(status().existe) << "the status was written once";
    ASSERT_EQ(sim().pedidos().size(), 1);
}

TEST_F(Gerenciador, SlowManagerAnswersOnTheNthStepAfterTheStatus)
{
    // Each delay uses its own folder and simulator; with delay 1 the inner loop never runs, so the
    // answer comes on the very next step.
    for (int atraso : {1, 3}) {
        SCOPED_TRACE(atraso);
        QTemporaryDir pasta(test::testTempRoot() + QStringLiteral("/tefsim-lenta-XXXXXX"));
        Configuracao config;
        config.pasta = pasta.path();
        config.cenario = Cenario::Lenta;
        config.passosAtraso = atraso;
        SimuladorTEF lenta(config);
        const auto arquivo = [&](const char* nome) { return pasta.filePath(QString::fromLatin1(nome)); };

        QFile f(arquivo("Req/IntPos.001"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written straight under the final name, already complete with its trailer, so no rename
        // is needed.
        f.write("000-000 = CRT\r\n001-000 = 150000\r\n003-000 = 700\r\n999-999 = 0\r\n");
        f.close();

        ASSERT_TRUE(lenta.passo());
        EXPECT_TRUE(QFile::exists(arquivo("Resp/INTPOS.STS")));
        EXPECT_FALSE(QFile::exists(arquivo("Resp/INTPOS.001")));
        for (int i = 1; i < atraso; ++i) {
            EXPECT_FALSE(lenta.passo()) << "step " << i;
            EXPECT_FALSE(QFile::exists(arquivo("Resp/INTPOS.001"))) << "step " << i;
        }
        EXPECT_TRUE(lenta.passo());
        const Arquivo r = le(arquivo("Resp/INTPOS.001"));
        EXPECT_EQ(r["001-000"], QStringLiteral("150000"));
        EXPECT_EQ(r["009-000"], QStringLiteral("0"));
        EXPECT_EQ(r["003-000"], QStringLiteral("700"));
        // Once it has answered, further steps find nothing to do.
        EXPECT_FALSE(lenta.passo()) << "answered once";
    }
}

TEST_F(Gerenciador, ManagerOffLeavesTheRequestAndWritesNothingUntilItComesBack)
{
    // The manager is off: requests are neither taken nor answered.
    m_config.cenario = Cenario::SemStatus;
    enviaCrt(QStringLiteral("160000"), QStringLiteral("100"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(sim().passo());
    // The request stays in Req, Resp stays empty and nothing is recorded after three steps.
    EXPECT_TRUE(QFile::exists(req(QStringLiteral("IntPos.001"))));
    EXPECT_TRUE(QDir(m_pasta.filePath(QStringLiteral("Resp"))).isEmpty());
    EXPECT_TRUE(sim().pedidos().isEmpty());

    // Switching the scenario on the live simulator lets the waiting request be taken on the next
    // step.
    sim().setCenario(Cenario::Aprova);
    ASSERT_TRUE(sim().passo());
    EXPECT_EQ(resposta()["001-000"], QStringLiteral("160000"));
}

// ---------------------------------------------------------------------------
// What counts as a request

TEST_F(Gerenciador, OnlyACompleteIntPos001IsTakenWhateverItsCase)
{
    QDir().mkpath(m_pasta.filePath(QStringLiteral("Req")));
    const auto escreve = [&](const QString& nome, const QByteArray& bytes) {
        QFile f(req(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };

    // Being written under its temporary name.
    escreve(QStringLiteral("IntPos.tmp"), "000-000 = CRT\r\n001-000 = 170000\r\n003-000 = 1");
    // A file still under its temporary name is ignored.
    EXPECT_FALSE(sim().passo());
    EXPECT_TRUE(QFile::exists(req(QStringLiteral("IntPos.tmp"))));
    EXPECT_TRUE(QDir(m_pasta.filePath(QStringLiteral("Resp"))).isEmpty());

    // Written straight under the final name and not finished: no trailer yet.
    escreve(QStringLiteral("IntPos.001"), "000-000 = CRT\r\n001-000 = 170001\r\n003-000 = 1");
    // IntPos.001 without the trailer is left in place and not recorded, as it may still be being
    // written.
    EXPECT_FALSE(sim().passo());
    EXPECT_TRUE(QFile::exists(req(QStringLiteral("IntPos.001"))));
    EXPECT_TRUE(sim().pedidos().isEmpty());
    QFile::remove(req(QStringLiteral("IntPos.001")));

    // Another case of the name, as Windows would accept.
    escreve(QStringLiteral("INTPOS.001"), "000-000 = crt\r\n001-000 = 170002\r\n003-000 = 100\r\n999-999 = 0\r\n");
    ASSERT_TRUE(sim().passo());
    EXPECT_FALSE(QFile::exists(req(QStringLiteral("INTPOS.001"))));
    EXPECT_EQ(resposta()["001-000"], QStringLiteral("170002"));
    EXPECT_EQ(resposta()["000-000"], QStringLiteral("CRT"));
    EXPECT_TRUE(QFile::exists(req(QStringLiteral("IntPos.tmp")))) << "the half-written one is not touched";

    // Nothing left in the response folder but the two answers.
    EXPECT_EQ(QDir(m_pasta.filePath(QStringLiteral("Resp"))).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("INTPOS.001"), QStringLiteral("INTPOS.STS")}));
}

// ---------------------------------------------------------------------------
// The program

TEST(ProgramaTefsim, AnswersAnAtvInItsFolderAndStopsOnSigterm)
{
    QTemporaryDir pasta(test::testTempRoot() + QStringLiteral("/tefsim-prog-XXXXXX"));
    ASSERT_TRUE(pasta.isValid());
    QProcess programa;
    // The program polls its folder every 10 ms.
    programa.start(QStringLiteral(PDV_TEFSIM),
                   {QStringLiteral("--pasta"), pasta.path(), QStringLiteral("--intervalo-ms"), QStringLiteral("10")});
    ASSERT_TRUE(programa.waitForStarted(5000)) << programa.errorString().toStdString();

    QElapsedTimer relogio;
    relogio.start();
    // The program runs on its own, so the test polls for up to ten seconds until Req appears; the
    // open below fails if it never does.
    while (!QDir(pasta.filePath(QStringLiteral("Req"))).exists() && relogio.elapsed() < 10000)
        QThread::msleep(10);
    QFile tmp(pasta.filePath(QStringLiteral("Req/IntPos.tmp")));
    ASSERT_TRUE(tmp.open(QIODevice::WriteOnly));
    tmp.write("000-000 = ATV\r\n001-000 = 180000\r\n999-999 = 0\r\n");
    tmp.close();
    // The same write-then-rename sequence the fixture's envia uses.
    ASSERT_TRUE(QFile::rename(tmp.fileName(), pasta.filePath(QStringLiteral("Req/IntPos.001"))));

    const QString sts = pasta.filePath(QStringLiteral("Resp/INTPOS.STS"));
    relogio.restart();
    // Polls up to ten seconds for the status; a timeout shows up as a failed byte comparison.
    while (!QFile::exists(sts) && relogio.elapsed() < 10000)
        QThread::msleep(10);
    const Arquivo a = le(sts);
    EXPECT_EQ(a.bytes, QByteArray("000-000 = ATV\r\n001-000 = 180000\r\n999-999 = 0\r\n"));
    // ATV gets only a status, as in the in-process test.
    EXPECT_FALSE(QFile::exists(pasta.filePath(QStringLiteral("Resp/INTPOS.001"))));

    // On Unix, terminate sends SIGTERM; the program is expected to stop normally with exit code 0.
    programa.terminate();
    ASSERT_TRUE(programa.waitForFinished(5000));
    EXPECT_EQ(programa.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(programa.exitCode(), 0);
    // The program is expected to log each request it takes on standard output, as operation and
    // id.
    EXPECT_TRUE(programa.readAllStandardOutput().contains("ATV 180000"));
}

} // namespace
