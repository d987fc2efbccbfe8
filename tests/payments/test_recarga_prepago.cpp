// Prepaid phone recharge: the window's checks, and the recharge itself with
// the TEF manager simulator answering in its folder (every wait of the
// exchange is one step of the simulator), the row recorded in a real
// database and the receipt printed into the terminal's spool folder.

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "SimuladorTEF.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Impressora.h"
#include "common/Terminal.h"
#include "payments/RecargaPrePago.h"
#include "sales/DmTramix.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pdv;
using tefsim::Cenario;

namespace {

// Every pause of the exchange lets the manager take one look at its folder.
class EsperaSimulador final : public IEsperaTef {
public:
    explicit EsperaSimulador(tefsim::SimuladorTEF& sim) : m_sim(sim) {}
    // Nothing sleeps: the requested milliseconds are only added up, and each pause runs exactly
    // one simulator step, so the number of pauses, not time, drives the exchange.
    void espera(int ms) override
    {
        totalMs += ms;
        m_sim.passo();
    }
    // Stays 0 when no pause happened; the declined-confirmation test relies on that.
    qint64 totalMs = 0;

private:
    tefsim::SimuladorTEF& m_sim;
};

// tipoTef 1 matches the sTipoTef = 1 that SetUp gives the terminal; with linhasComprovante 5 every
// approval carries receipt lines, and ApprovedWithoutReceiptIsRecordedAndConfirmed sets it to 0 to
// get none.
tefsim::Configuracao configuracaoSiTef(const QString& pasta)
{
    tefsim::Configuracao c;
    c.pasta = pasta;
    c.tipoTef = 1;
    c.linhasComprovante = 5;
    return c;
}

class RecargaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        setPastaTerminal(pasta.path());
        QFile ini(pasta.filePath(QStringLiteral("cupom.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Sends printing to the "impressos" subfolder of the terminal folder, which impressos()
        // and impresso() read back.
        ini.write("[IMPRESSORA]\r\nPADRAO=impressos\\\r\n");
        ini.close();
        // The scratch database becomes the default connection; TearDown resets it to null so
        // nothing keeps pointing at banco once the fixture is destroyed.
        db::setConexaoPadrao(&banco.conn());
        IDEmpresaAtual = 1;
        banco.conn().execute(QStringLiteral("insert into empresa (id, razao_social, cep, crt, cod_assin, perfil_pafecf) "
                                            "values (1, 'LOJA', '01310-100', 0, 0, 'N')"));
        // Must come before any paf() call, because paf() dereferences dm.PAFECF.
        dm.DataModuleCreate(banco.conn());
        paf().gCaixa = QStringLiteral("001");
        paf().sTipoTef = 1;
        paf().sTEFViaUnica = true;
        paf().gCartoes = 1;
        // The trailing slash matters because the path is used as a folder prefix; the manager
        // folder is the same one the simulator was built on, and it is kept apart from the
        // terminal folder.
        paf().gPathTEF = gerenciador.path() + QStringLiteral("/");
        paf().gTempoRespostaTEF = 600;
        paf().gTempoStatusTEF = 600;
        // A single try at the manager, so ManagerOffIsStartedOnceAndTheRechargeGoesOn can count
        // exactly one program start.
        paf().gTentativasGP = 1;
        // The settings holder exists once the store is created.
        tefRecarga = std::make_unique<TTefRecarga>(paf(), transacao, espera);
        // Built on *tefRecarga, so it must follow it.
        recarga = std::make_unique<TRecargaPre>(dm, *tefRecarga);
        // No real program is launched: the name is recorded, and the result comes from iniciar,
        // which is empty (a failed start) unless a test sets it.
        tefRecarga->tef().iniciaPrograma = [this](const QString& programa) {
            programasIniciados << programa;
            return iniciar && iniciar();
        };
        // Every text the window would put in its label is collected in order, so tests can check
        // which texts appeared and in what order.
        recarga->aoInformar = [this](const QString& texto) { rotulos << texto; };
    }
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    // Valid only after DataModuleCreate in SetUp.
    TFuncoesPAF& paf() { return *dm.PAFECF; }

    static CamposRecarga campos(const char* ddd1, const char* ddd2, const char* cel1, const char* cel2,
                                const char* cep)
    {
        return {QString::fromUtf8(ddd1), QString::fromUtf8(ddd2), QString::fromUtf8(cel1), QString::fromUtf8(cel2),
                QString::fromUtf8(cep)};
    }

    // The recharge as the window's Confirmar runs it, the operator saying yes.
    CamposRecarga recarrega(const char* ddd, const char* celular)
    {
        // Each field is typed the same twice, with the postal code that passes the checks; one yes
        // is queued for the single "Confirma a recarga?" question.
        CamposRecarga c = campos(ddd, ddd, celular, celular, "01310100");
        op.confirmations.push_back(true);
        recarga->Confirmar(c);
        return c;
    }

    // The operations in the order the simulator received them, for example ATV, CEL, ATV, CNF.
    QStringList operacoes() const
    {
        QStringList ops;
        for (const auto& p : sim.pedidos())
            ops << p.operacao;
        return ops;
    }
    QList<tefsim::Pedido> pedidosDe(const char* operacao) const
    {
        QList<tefsim::Pedido> r;
        for (const auto& p : sim.pedidos()) {
            if (p.operacao == QLatin1String(operacao))
                r << p;
        }
        return r;
    }
    // Ordered by id so that r[0] is the first recharge; the column indices 0 to 6 used in the
    // tests follow this select list.
    std::vector<db::Row> recargas()
    {
        return banco.conn().query(
            QStringLiteral("select ddd, celular, valor, nsu, nome_rede, caixa, tipo_documento from recargas order by id"));
    }
    QStringList impressos() const
    {
        return QDir(pasta.filePath(QStringLiteral("impressos"))).entryList(QDir::Files, QDir::Name);
    }
    // Files are taken in name order, as impressos() lists them; a file that cannot be read gives
    // an empty array and fails the tests' contains checks.
    QByteArray impresso(int i) const
    {
        QFile f(QDir(pasta.filePath(QStringLiteral("impressos"))).filePath(impressos().at(i)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Nothing of the exchange is left for the next recharge to stumble on.
    void esperaPastasLimpas()
    {
        // The manager's request and response folders must hold no files after an exchange.
        for (const char* sub : {"Req", "Resp"}) {
            EXPECT_TRUE(QDir(gerenciador.filePath(QString::fromLatin1(sub))).isEmpty(QDir::Files)) << sub;
        }
        // The terminal's copies of the exchange files must be gone too.
        for (const char* copia : {"INTPOS0.001", "INTPOS0.ctx", "INTPOS1.001"}) {
            EXPECT_FALSE(QFile::exists(pasta.filePath(QString::fromLatin1(copia)))) << copia;
        }
    }
    void esperaProntoParaOutra(const CamposRecarga& c)
    {
        // After a completed or declined recharge, the phone fields are cleared for the next
        // customer, the postal code stays and the label is back to waiting.
        EXPECT_TRUE(c.ddd1.isEmpty() && c.ddd2.isEmpty() && c.celular1.isEmpty() && c.celular2.isEmpty());
        EXPECT_EQ(c.cep, QStringLiteral("01310100")) << "the postal code stays";
        EXPECT_EQ(recarga->informa(), TRecargaPre::kAguardando);
    }

    // The members are built in declaration order: sim needs gerenciador's path, espera needs sim,
    // and usaRelogio needs relogio, so this order must be kept.
    QTemporaryDir pasta{test::testTempRoot() + QStringLiteral("/recarga-XXXXXX")};
    QTemporaryDir gerenciador{test::testTempRoot() + QStringLiteral("/recarga-gp-XXXXXX")};
    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    // A fixed time; TwoRechargesInARow moves it forward one second between its two recharges.
    FixedClock relogio{QDateTime(QDate(2026, 6, 1), QTime(9, 15, 0))};
    ScopedClock usaRelogio{relogio};
    TDmTramix dm;
    TTransacaoCartao transacao;
    tefsim::SimuladorTEF sim{configuracaoSiTef(gerenciador.path())};
    EsperaSimulador espera{sim};
    std::unique_ptr<TTefRecarga> tefRecarga;
    std::unique_ptr<TRecargaPre> recarga;
    QStringList rotulos;
    QStringList programasIniciados;
    // Empty by default, so a start attempt fails unless a test sets it.
    std::function<bool()> iniciar;
};

// ---------------------------------------------------------------------------
// The checks stop before anything is sent

TEST_F(RecargaTest, ChecksRefuseInOrderAndSendNothing)
{
    // The cases follow the order of the checks: DDD first, then phone, then postal code; the third
    // case also has a bad phone and the postal code "0", yet gets the DDD message.
    const struct {
        const char* nome;
        CamposRecarga c;
        const char* mensagem;
        CampoRecarga campo;
    } casos[] = {
        {"ddd one digit missing in the confirmation", campos("11", "1", "98765-4321", "98765-4321", "01310100"),
         "DDD diferente. Verifique!", CampoRecarga::DDD1},
        {"ddd differs", campos("11", "21", "98765-4321", "98765-4321", "01310100"), "DDD diferente. Verifique!",
         CampoRecarga::DDD1},
        {"ddd checked before the phone", campos("11", "21", "98765-4321", "98765-0000", "0"),
         "DDD diferente. Verifique!", CampoRecarga::DDD1},
        {"phone differs", campos("11", "11", "98765-4321", "98765-4312", "01310100"),
         "Nº do celular diferente. Verifique!", CampoRecarga::Celular1},
        {"phone one digit missing", campos("11", "11", "98765-4321", "98765-432", "01310100"),
         "Nº do celular diferente. Verifique!", CampoRecarga::Celular1},
        {"phone checked before the postal code", campos("11", "11", "98765-4321", "", ""),
         "Nº do celular diferente. Verifique!", CampoRecarga::Celular1},
        {"postal code short", campos("11", "11", "98765-4321", "98765-4321", "0131010"), "CEP inválido. Verifique!",
         CampoRecarga::CEP},
        {"postal code zeros", campos("11", "11", "98765-4321", "98765-4321", "00000000"), "CEP inválido. Verifique!",
         CampoRecarga::CEP},
        {"postal code empty", campos("11", "11", "98765-4321", "98765-4321", ""), "CEP inválido. Verifique!",
         CampoRecarga::CEP},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Cleared for each case, so the confirm check sees only this case's questions.
        op.clear();
        // A copy, so the case's own fields stay as they were for the comparisons below.
        CamposRecarga c = caso.c;
        try {
            recarga->Confirmar(c);
            ADD_FAILURE() << "not refused";
        } catch (const RecusaCampoRecarga& r) {
            EXPECT_EQ(r.texto(), QString::fromUtf8(caso.mensagem));
            EXPECT_EQ(r.tipo(), TipoMensagem::Aviso);
            EXPECT_EQ(r.campo(), caso.campo);
        }
        EXPECT_TRUE(op.texts(QStringLiteral("confirm")).isEmpty()) << "no question before the checks pass";
        EXPECT_EQ(c.ddd1, caso.c.ddd1) << "the typed fields stay for correction";
        EXPECT_EQ(c.celular2, caso.c.celular2);
    }
    // Checked once after all cases: no case sent a request, wrote a request file or recorded a
    // row.
    EXPECT_TRUE(sim.pedidos().isEmpty());
    EXPECT_TRUE(QDir(gerenciador.filePath(QStringLiteral("Req"))).isEmpty(QDir::Files));
    EXPECT_TRUE(recargas().empty());
}

TEST_F(RecargaTest, DeclinedConfirmationSendsNothingAndKeepsTheFields)
{
    CamposRecarga c = campos("11", "11", "98765-4321", "98765-4321", "01310100");
    op.confirmations.push_back(false);
    recarga->Confirmar(c);
    EXPECT_EQ(op.texts(QStringLiteral("confirm")), QStringList{QStringLiteral("Confirma a recarga?")});
    EXPECT_TRUE(sim.pedidos().isEmpty());
    EXPECT_TRUE(recargas().empty());
    EXPECT_EQ(c.celular1, QStringLiteral("98765-4321"));
    // No pause at all: the exchange never started.
    EXPECT_EQ(espera.totalMs, 0);
}

TEST_F(RecargaTest, ShowingPrefillsTheCompanysPostalCodeAndClearsThePhone)
{
    const CamposRecarga c = recarga->Mostrar();
    // Taken from the empresa row inserted in SetUp, "01310-100", and shown without the hyphen.
    EXPECT_EQ(c.cep, QStringLiteral("01310100"));
    EXPECT_TRUE(c.ddd1.isEmpty() && c.ddd2.isEmpty() && c.celular1.isEmpty() && c.celular2.isEmpty());
    EXPECT_EQ(rotulos, QStringList{TRecargaPre::kAguardando});
}

// ---------------------------------------------------------------------------
// The recharge with the manager

TEST_F(RecargaTest, ApprovedWithReceiptIsRecordedPrintedTwiceAndConfirmed)
{
    const CamposRecarga c = recarrega("11", "98765-4321");

    // The request: digits only.
    const auto cel = pedidosDe("CEL");
    ASSERT_EQ(cel.size(), 1);
    EXPECT_EQ(cel[0].campos.value(QStringLiteral("150-001")), QStringLiteral("11"));
    // The hyphen is dropped for the manager: "98765-4321" becomes "987654321".
    EXPECT_EQ(cel[0].campos.value(QStringLiteral("150-002")), QStringLiteral("987654321"));
    EXPECT_EQ(cel[0].campos.value(QStringLiteral("210-036")), QStringLiteral("01310100"));
    // The request's identification is six digits and differs from the ATV request's before it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{6}$")).match(cel[0].identificacao).hasMatch())
        << cel[0].identificacao.toStdString();
    EXPECT_NE(cel[0].identificacao, pedidosDe("ATV").value(0).identificacao);

    // The row: the number as typed, with its hyphen.
    const auto r = recargas();
    ASSERT_EQ(r.size(), 1u);
    // The stored phone keeps its hyphen, unlike the request; 1001 is the simulator's NSU, and
    // column 6 is tipo_documento.
    EXPECT_EQ(r[0].at(0).toString(), QStringLiteral("11"));
    EXPECT_EQ(r[0].at(1).toString(), QStringLiteral("98765-4321"));
    EXPECT_DOUBLE_EQ(r[0].at(2).toDouble(), 15.0);
    EXPECT_EQ(r[0].at(3).toString(), QStringLiteral("1001"));
    EXPECT_EQ(r[0].at(4).toString(), QStringLiteral("REDECARD"));
    EXPECT_EQ(r[0].at(5).toString(), QStringLiteral("001"));
    EXPECT_EQ(r[0].at(6).toInt(), 0);

    // Printed (two copies: VIAS and receipt lines), then confirmed with the
    // response's NSU.
    ASSERT_EQ(impressos().size(), 1);
    const QByteArray recibo = impresso(0);
    // Two copies because SetUp sets sTEFViaUnica, with eight line breaks between them.
    EXPECT_EQ(recibo.count("RECARGA DE CELULAR"), 2) << recibo.toStdString();
    EXPECT_TRUE(recibo.contains("CELULAR: (11) 987654321"));
    EXPECT_TRUE(recibo.contains(QByteArray("\r\n").repeated(8)));
    const auto cnf = pedidosDe("CNF");
    ASSERT_EQ(cnf.size(), 1);
    // The confirmation carries the NSU that was stored in the row.
    EXPECT_EQ(cnf[0].campos.value(QStringLiteral("012-000")), QStringLiteral("1001"));
    EXPECT_EQ(cnf[0].campos.value(QStringLiteral("027-000")), QStringLiteral("FIN1001"));
    EXPECT_EQ(operacoes().last(), QStringLiteral("CNF"));

    // The exchange's progress texts, then the response's message, in the
    // window's label.
    EXPECT_TRUE(rotulos.contains(QStringLiteral("Realizando Recarga de Pré pago.")));
    EXPECT_TRUE(rotulos.contains(QStringLiteral("Imprimindo Cupom TEF")));
    EXPECT_GE(rotulos.indexOf(QStringLiteral("RECARGA APROVADA")), 0);
    // indexOf gives -1 when a text is missing, so the line before checks that the message is
    // present before this order check.
    EXPECT_LT(rotulos.indexOf(QStringLiteral("RECARGA APROVADA")), rotulos.indexOf(QStringLiteral("Imprimindo Cupom TEF")))
        << "the message in the label before printing";
    EXPECT_TRUE(op.texts(QStringLiteral("warn")).isEmpty()) << op.allTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(op.texts(QStringLiteral("error")).isEmpty());
    esperaPastasLimpas();
    esperaProntoParaOutra(c);
}

TEST_F(RecargaTest, OneCopyWithoutVias)
{
    // With one copy, the eight-line-break gap between copies must be missing too.
    paf().sTEFViaUnica = false;
    recarrega("11", "98765-4321");
    ASSERT_EQ(impressos().size(), 1);
    EXPECT_EQ(impresso(0).count("RECARGA DE CELULAR"), 1);
    EXPECT_FALSE(impresso(0).contains(QByteArray("\r\n").repeated(8)));
    EXPECT_EQ(pedidosDe("CNF").size(), 1);
}

TEST_F(RecargaTest, DeclinedRecordsNothingAndShowsTheReason)
{
    // The manager declines, so no row, print or confirmation should follow the CEL request.
    sim.setCenario(Cenario::Recusa);
    const CamposRecarga c = recarrega("11", "98765-4321");
    EXPECT_EQ(pedidosDe("CEL").size(), 1);
    EXPECT_TRUE(recargas().empty());
    EXPECT_TRUE(pedidosDe("CNF").isEmpty());
    EXPECT_TRUE(impressos().isEmpty());
    EXPECT_EQ(op.texts(QStringLiteral("warn")), QStringList{QStringLiteral("TRANSACAO NEGADA")});
    esperaPastasLimpas();
    esperaProntoParaOutra(c);
}

// Every approval is kept until it is confirmed or undone: without receipt
// lines nothing prints, and the recharge is still confirmed.
TEST_F(RecargaTest, ApprovedWithoutReceiptIsRecordedAndConfirmed)
{
    // With no receipt lines the sequence is still ATV, CEL, ATV, CNF: the approval is confirmed
    // without printing.
    sim.configuracao().linhasComprovante = 0;
    const CamposRecarga c = recarrega("21", "91234-5678");
    const auto r = recargas();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].at(1).toString(), QStringLiteral("91234-5678"));
    EXPECT_EQ(r[0].at(3).toString(), QStringLiteral("1001"));
    EXPECT_EQ(operacoes(), (QStringList{QStringLiteral("ATV"), QStringLiteral("CEL"), QStringLiteral("ATV"),
                                        QStringLiteral("CNF")}));
    EXPECT_TRUE(impressos().isEmpty());
    EXPECT_EQ(op.texts(QStringLiteral("inform")), QStringList{QStringLiteral("RECARGA APROVADA")});
    esperaPastasLimpas();
    esperaProntoParaOutra(c);
}

TEST_F(RecargaTest, TwoRechargesInARow)
{
    recarrega("11", "98765-4321");
    // One second passes between the recharges; the second gets NSU 1002 and an identification of
    // its own.
    relogio.advanceMSecs(1000);
    recarrega("21", "91234-5678");

    const auto r = recargas();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].at(1).toString(), QStringLiteral("98765-4321"));
    EXPECT_EQ(r[1].at(0).toString(), QStringLiteral("21"));
    EXPECT_EQ(r[1].at(1).toString(), QStringLiteral("91234-5678"));
    EXPECT_EQ(r[0].at(3).toString(), QStringLiteral("1001"));
    EXPECT_EQ(r[1].at(3).toString(), QStringLiteral("1002"));

    const auto cel = pedidosDe("CEL");
    ASSERT_EQ(cel.size(), 2);
    EXPECT_NE(cel[0].identificacao, cel[1].identificacao);
    EXPECT_EQ(cel[1].campos.value(QStringLiteral("150-002")), QStringLiteral("912345678"));
    const auto cnf = pedidosDe("CNF");
    ASSERT_EQ(cnf.size(), 2);
    EXPECT_EQ(cnf[1].campos.value(QStringLiteral("012-000")), QStringLiteral("1002"));
    EXPECT_EQ(impressos().size(), 2);
    esperaPastasLimpas();
}

TEST_F(RecargaTest, ManagerOffIsStartedOnceAndTheRechargeGoesOn)
{
    // The manager gives no status; an empty ClientSitef.exe is created in its folder, and the
    // start hook switches the simulator to approving, so the recharge can go on once the program
    // is started.
    sim.setCenario(Cenario::SemStatus);
    QFile exe(gerenciador.filePath(QStringLiteral("ClientSitef.exe")));
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    iniciar = [this] {
        sim.setCenario(Cenario::Aprova);
        return true;
    };
    recarrega("11", "98765-4321");
    EXPECT_EQ(programasIniciados.size(), 1);
    EXPECT_EQ(op.texts(QStringLiteral("inform")).first(),
              QStringLiteral("Gerenciador padrão desativado e será ativado automaticamente!"));
    EXPECT_EQ(recargas().size(), 1u);
    EXPECT_EQ(pedidosDe("CNF").size(), 1);
}

TEST_F(RecargaTest, ReceiptThatDoesNotPrintIsConfirmedWhenTheOperatorGivesUp)
{
    int tentativas = 0;
    // Every printer request returns null, so the receipt cannot print; tentativas counts the
    // attempts, and the previous factory is restored right after Confirmar.
    const auto anterior = setFabricaImpressoraRaw([&](const QString&) -> std::unique_ptr<IImpressoraRaw> {
        ++tentativas;
        return nullptr;
    });
    // Confirmations are used in order: yes to the recharge, yes to the first retry question, no to
    // the second.
    op.confirmations = {true, true, false}; // the recharge; retry once; give up
    CamposRecarga c = campos("11", "11", "98765-4321", "98765-4321", "01310100");
    recarga->Confirmar(c);
    setFabricaImpressoraRaw(anterior);

    // Two attempts: the first print plus one retry before the operator gives up.
    EXPECT_EQ(tentativas, 2);
    EXPECT_EQ(op.texts(QStringLiteral("confirm")),
              (QStringList{QStringLiteral("Confirma a recarga?"), QStringLiteral("Impressora não responde. Tentar novamente? "),
                           QStringLiteral("Impressora não responde. Tentar novamente? ")}));
    EXPECT_EQ(pedidosDe("CNF").size(), 1) << "the customer has been charged";
    EXPECT_TRUE(op.texts(QStringLiteral("inform"))
                    .contains(QStringLiteral("Transação TEF confirmada. Favor reimprimir a ultima transação!")));
    EXPECT_EQ(recargas().size(), 1u);
    esperaPastasLimpas();
    esperaProntoParaOutra(c);
}

TEST_F(RecargaTest, RowThatCannotBeRecordedIsShownAndTheRechargeStillConfirmed)
{
    // The five-character terminal code cannot be stored, so the row insert fails with one error,
    // yet the receipt prints and the recharge is confirmed.
    paf().gCaixa = QStringLiteral("00001"); // longer than the column
    recarrega("11", "98765-4321");
    EXPECT_TRUE(recargas().empty());
    EXPECT_EQ(op.texts(QStringLiteral("error")).size(), 1);
    EXPECT_EQ(impressos().size(), 1);
    EXPECT_EQ(pedidosDe("CNF").size(), 1);
}

} // namespace
