// The SAT unit: the answer parser on the sample answers of tests/data/sat,
// the access key's check digit, session numbers, and the component against
// the emulated unit (tools/satemu): loading, the calls, the copies it keeps,
// a unit that is busy, answers garbage or never answers.

#include "common/Clock.h"
#include "common/Recusa.h"
#include "common/Terminal.h"
#include "fiscal/Sat.h"
#include "fiscal/SatResposta.h"

#include "DadosTeste.h"
#include "Recusas.h"
#include "ScratchDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <map>
#include <vector>

namespace pdv {
namespace {

// Maps a function name from indice.txt to its FuncaoSat by comparing it with nomeFuncaoSat of each
// of the eight listed values. An unknown name records a non-fatal failure and returns
// ConsultarSAT, so the caller can carry on and the test still fails.
FuncaoSat funcaoPorNome(const QString& nome)
{
    for (FuncaoSat f : {FuncaoSat::AtivarSAT, FuncaoSat::EnviarDadosVenda, FuncaoSat::CancelarUltimaVenda, FuncaoSat::ConsultarSAT,
                        FuncaoSat::ConsultarStatusOperacional, FuncaoSat::ConsultarNumeroSessao, FuncaoSat::ConfigurarInterfaceDeRede,
                        FuncaoSat::AssociarAssinatura}) {
        if (nome == QLatin1String(nomeFuncaoSat(f))) {
            return f;
        }
    }
    ADD_FAILURE() << "unknown function " << nome.toStdString();
    return FuncaoSat::ConsultarSAT;
}

// The text of the first element named `nome` in an XML document.
QString elemento(const QByteArray& xml, const QString& nome)
{
    // The reader is walked token by token until the first start element with that name. An empty
    // QString comes back both when the element is missing and when it is present but empty.
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == nome) {
            return r.readElementText();
        }
    }
    return QString();
}

// The value of attribute `nome` on the first element named `elementoNome`. Only that first element
// is looked at, so a later element with the same name is never read. An empty QString means the
// element or the attribute is missing.
QString atributo(const QByteArray& xml, const QString& elementoNome, const QString& nome)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == elementoNome) {
            return r.attributes().value(nome).toString();
        }
    }
    return QString();
}

// ---------------------------------------------------------------------------
// Answer parser

TEST(InterpretaRespostaSat, SampleAnswersOfTheDataFolder)
{
    const QString pasta = QStringLiteral("sat/respostas/");
    // Each line of indice.txt reads "file function session queried outcome [code alert]". A "-" in
    // the queried column means none, and a "-" in the alert column means no alert. Blank lines and
    // lines starting with '#' are skipped.
    const QStringList linhas = QString::fromUtf8(test::dadosTeste(pasta + QStringLiteral("indice.txt"))).split(QLatin1Char('\n'));
    QSet<QString> lidos;
    for (qsizetype n = 0; n < linhas.size(); ++n) {
        const QString linha = linhas[n].trimmed();
        if (linha.isEmpty() || linha.startsWith(QLatin1Char('#'))) {
            continue;
        }
        // n is zero-based, so n + 1 is the line number as an editor shows it, which a failure
        // message can then point to.
        SCOPED_TRACE(QStringLiteral("indice.txt:%1: %2").arg(n + 1).arg(linha).toStdString());
        const QStringList c = linha.split(QRegularExpression(QStringLiteral("\\s+")));
        ASSERT_GE(c.size(), 5);
        const bool ok = c[4] == QLatin1String("ok");
        ASSERT_TRUE(ok || c[4] == QLatin1String("ilegivel")) << "unknown outcome";
        // Only an "ok" line carries its expected return code and alert, which makes seven columns.
        // An "ilegivel" line must stop at the five columns before them.
        ASSERT_EQ(c.size(), ok ? 7 : 5);
        const QString texto = QString::fromUtf8(test::dadosTeste(pasta + c[0]));
        // Each file named in the index is recorded here. The directory scan after the loop then
        // fails for any sample answer the index forgets.
        lidos.insert(c[0]);
        // The queried session is -1 when the column holds "-". It is passed on as the fourth
        // argument of InterpretaRespostaSat.
        const int consultada = c[3] == QLatin1String("-") ? -1 : c[3].toInt();
        const auto ler = [&] { return InterpretaRespostaSat(funcaoPorNome(c[1]), texto, c[2].toInt(), consultada); };
        if (!ok) {
            // recusaDe runs `ler` and returns the refusal only when it is of type
            // RespostaIlegivel. An unreadable answer must refuse in that way and never return a
            // TRespostaSat.
            const auto ilegivel = test::recusaDe<RespostaIlegivel>(ler);
            ASSERT_TRUE(ilegivel.has_value());
            EXPECT_TRUE(ilegivel->texto().startsWith(QStringLiteral("Resposta do SAT ilegível"))) << ilegivel->texto().toStdString();
            continue;
        }
        const TRespostaSat r = ler();
        // The code is zero-padded to five digits so it matches the index column. For example, 6000
        // becomes "06000".
        EXPECT_EQ(QStringLiteral("%1").arg(r.codigoDeRetorno, 5, 10, QLatin1Char('0')), c[5]);
        EXPECT_EQ(r.codigoAlerta, c[6] == QLatin1String("-") ? QString() : c[6]);
        // The parsed answer keeps the raw text it was read from, unchanged.
        EXPECT_EQ(r.RetornoStr, texto);
    }
    // QDir::Hidden is included so that dot-files left in the folder are also required to have an
    // index entry.
    const QStringList arquivos = QDir(test::pastaDados(pasta)).entryList(QDir::Files | QDir::Hidden);
    for (const QString& arquivo : arquivos) {
        if (arquivo != QLatin1String("indice.txt")) {
            EXPECT_TRUE(lidos.contains(arquivo)) << arquivo.toStdString() << " has no expected outcome in indice.txt";
        }
    }
    // This guards against an empty or unreadable index, which would otherwise let every check
    // above pass without running.
    EXPECT_FALSE(lidos.isEmpty());
}

// Reads the sample answer `nome` from tests/data/sat/respostas as UTF-8.
QString amostra(const char* nome) { return QString::fromUtf8(test::dadosTeste(QStringLiteral("sat/respostas/") + QLatin1String(nome))); }

TEST(InterpretaRespostaSat, SaleSuccessCarriesTheDocumentAndItsIdentity)
{
    // 123456 is the session number the call was made with. The answer must echo it back in
    // numeroSessao.
    const TRespostaSat r = InterpretaRespostaSat(FuncaoSat::EnviarDadosVenda, amostra("venda_sucesso.txt"), 123456);
    EXPECT_EQ(r.numeroSessao, 123456);
    EXPECT_EQ(r.codigoDeRetorno, 6000);
    EXPECT_EQ(r.mensagemRetorno, QStringLiteral("Emitido com sucesso + conteúdo notas"));
    EXPECT_EQ(r.codigoSEFAZ, 0);
    EXPECT_EQ(r.mensagemSEFAZ, QString());
    EXPECT_EQ(r.timeStamp, QStringLiteral("20150718154423"));
    EXPECT_EQ(r.chaveConsulta, QStringLiteral("CFe35150708723218000186599000040190000215133408"));
    EXPECT_EQ(r.chave44(), QStringLiteral("35150708723218000186599000040190000215133408"));
    // Money::fromUnits works in ten-thousandths here: 20000 units is the "2.00" the document's
    // vCFe holds.
    EXPECT_EQ(r.valorTotalCFe, Money::fromUnits(20000));
    EXPECT_EQ(r.CPFCNPJValue, QStringLiteral("11122233396"));
    // This checks only the size of the QR code signature the answer carries. Its content is not
    // checked.
    EXPECT_EQ(r.assinaturaQRCODE.size(), 344);
    // The document's Id and total are those of the answer's fields.
    const QByteArray xml = r.xmlCFe();
    EXPECT_EQ(atributo(xml, QStringLiteral("infCFe"), QStringLiteral("Id")), r.chaveConsulta);
    EXPECT_EQ(elemento(xml, QStringLiteral("vCFe")), QStringLiteral("2.00"));
    // The QR code data is the 44-digit key, the timestamp, the total, the consumer's CPF and the
    // signature, each joined by '|'.
    EXPECT_EQ(r.dadosQRCode(), QStringLiteral("35150708723218000186599000040190000215133408|20150718154423|2.00|11122233396|") + r.assinaturaQRCODE);
}

// A kept answer is read by its fields whatever its shape: the document, not
// the field that happens to be seventh.
TEST(LeRespostaGuardadaSat, TheDocumentWithOrWithoutTheAlertField)
{
    // This is the reference document, produced by the live parser from the same sample. Reading
    // the kept answers must give byte-identical XML.
    const QByteArray cfe = InterpretaRespostaSat(FuncaoSat::EnviarDadosVenda, amostra("venda_sucesso.txt"), 123456).xmlCFe();
    ASSERT_TRUE(cfe.startsWith("<?xml"));
    for (const char* nome : {"venda_sucesso.txt", "venda_sucesso_sem_cccc.txt"}) {
        SCOPED_TRACE(nome);
        const TRespostaSat r = LeRespostaGuardadaSat(amostra(nome));
        EXPECT_EQ(r.codigoDeRetorno, 6000);
        EXPECT_EQ(r.chaveConsulta, QStringLiteral("CFe35150708723218000186599000040190000215133408"));
        EXPECT_EQ(r.timeStamp, QStringLiteral("20150718154423"));
        EXPECT_EQ(r.xmlCFe(), cfe);
    }
    // A kept cancellation answer is read the same way, with its own return code and document root.
    const TRespostaSat canc = LeRespostaGuardadaSat(amostra("cancelamento_sucesso.txt"));
    EXPECT_EQ(canc.codigoDeRetorno, 7000);
    EXPECT_TRUE(canc.xmlCFe().contains("<CFeCanc>"));
    // Each of these kept answers must be refused as unreadable: a key that differs, a total that
    // differs, and an empty file.
    for (const char* nome : {"venda_chave_difere.txt", "venda_total_difere.txt", "vazio.txt"}) {
        SCOPED_TRACE(nome);
        EXPECT_TRUE(test::recusaDe<RespostaIlegivel>([&] { LeRespostaGuardadaSat(amostra(nome)); }).has_value());
    }
}

TEST(InterpretaRespostaSat, FailureShapesKeepEmptyFieldsInPlace)
{
    // 6 fields: CCCC present, message empty, SEFAZ code and message filled.
    TRespostaSat r = InterpretaRespostaSat(FuncaoSat::EnviarDadosVenda, amostra("venda_06010_sefaz.txt"), 123456);
    EXPECT_EQ(r.codigoAlerta, QStringLiteral("1235"));
    EXPECT_EQ(r.mensagemRetorno, QString());
    EXPECT_EQ(r.codigoSEFAZ, 412);
    EXPECT_EQ(r.mensagemSEFAZ, QStringLiteral("Rejeição: CNPJ do destinatário inválido"));
    EXPECT_TRUE(r.chaveConsulta.isEmpty());
    // With no access key there is no QR code data. dadosQRCode gives an empty string rather than a
    // string of separators.
    EXPECT_TRUE(r.dadosQRCode().isEmpty());
    // 5 fields: the third is the message, not a code.
    r = InterpretaRespostaSat(FuncaoSat::EnviarDadosVenda, amostra("venda_06001_sem_cccc.txt"), 123456);
    EXPECT_EQ(r.mensagemRetorno, QStringLiteral("Código de ativação inválido"));
    EXPECT_FALSE(r.sucesso());
    // funcao() gives 6 for this sale answer, whether or not the answer is a success.
    EXPECT_EQ(r.funcao(), 6);
}

TEST(InterpretaRespostaSat, OperationalStatusIsReadLeniently)
{
    // campoStatus(i) gives the i-th field of the status answer. The indices used here (6, 7, 20,
    // 21, 28) are the ones the samples carry.
    TRespostaSat r = InterpretaRespostaSat(FuncaoSat::ConsultarStatusOperacional, amostra("status_sucesso.txt"), 61407);
    EXPECT_EQ(r.campoStatus(6), QStringLiteral("900004019"));
    EXPECT_EQ(r.campoStatus(7), QStringLiteral("static")); // a device's stray line end is trimmed
    EXPECT_EQ(r.campoStatus(20), QStringLiteral("00.06"));
    EXPECT_EQ(r.campoStatus(21), QStringLiteral("35150908723218000186599000040190000378585470"));
    EXPECT_EQ(r.campoStatus(28), QStringLiteral("0"));
    r = InterpretaRespostaSat(FuncaoSat::ConsultarStatusOperacional, amostra("status_sucesso_curto.txt"), 61407);
    EXPECT_EQ(r.campoStatus(7), QStringLiteral("DHCP"));
    // A shorter status answer gives an empty string for a field it lacks, and does not refuse.
    EXPECT_EQ(r.campoStatus(28), QString());
    r = InterpretaRespostaSat(FuncaoSat::ConsultarStatusOperacional, amostra("status_sem_ativacao.txt"), 61407);
    // This sample leaves the status field list empty altogether.
    EXPECT_TRUE(r.status.isEmpty());
}

TEST(InterpretaRespostaSat, SessionQueryGivesTheStoredAnswerInItsOwnShape)
{
    // The call is made under session 123456 while querying session 111111. The answer takes the
    // queried number and the stored cancellation's own code 7000 and key, not those of a session
    // query.
    const TRespostaSat r = InterpretaRespostaSat(FuncaoSat::ConsultarNumeroSessao, amostra("numero_sessao_venda_anterior.txt"), 123456, 111111);
    EXPECT_EQ(r.numeroSessao, 111111);
    EXPECT_EQ(r.codigoDeRetorno, 7000);
    EXPECT_EQ(r.chaveConsulta, QStringLiteral("CFe35150908723218000186599000040190000378585470"));
    EXPECT_TRUE(r.xmlCFe().contains("chCanc=\"CFe35150708723218000186599000040190000215133408\""));
}

// ---------------------------------------------------------------------------
// Access key

TEST(DigitoChaveCFe, ModulusElevenOfTheFirst43Digits)
{
    // Each pair is 43 digits and the expected check digit. The digit is 11 minus the remainder r
    // of the weighted sum modulo 11, and 10 or 11 becomes 0. So r = 3 gives 8, r = 1 gives 0, r =
    // 10 gives 1 and r = 0 gives 0.
    const std::vector<std::pair<const char*, int>> casos = {
        {"3515070872321800018659900004019000021513340", 8}, // r = 3
        {"3515090872321800018659900004019000037858547", 0}, // r = 1: 11 - 1 = 10 -> 0
        {"3520091111111111111159123456789000106865351", 1}, // r = 10
        {"3515070872321800018659900004019000021513313", 0}, // r = 0: 11 -> 0
    };
    for (const auto& [base, dv] : casos) {
        SCOPED_TRACE(base);
        EXPECT_EQ(DigitoChaveCFe(QLatin1String(base)), dv);
        EXPECT_TRUE(ChaveCFeValida(QStringLiteral("CFe") + QLatin1String(base) + QString::number(dv)));
        // Any other final digit must fail. (dv + 1) % 10 always differs from dv, and wraps 9 to 0.
        EXPECT_FALSE(ChaveCFeValida(QStringLiteral("CFe") + QLatin1String(base) + QString::number((dv + 1) % 10)));
    }
    // One digit changed changes the check digit.
    EXPECT_NE(DigitoChaveCFe(QStringLiteral("3515070872321800018659900004019000021513341")), 8);
    EXPECT_NE(DigitoChaveCFe(QStringLiteral("4515070872321800018659900004019000021513340")), 8);
    // Not 43 digits, no "CFe", wrong length.
    EXPECT_EQ(DigitoChaveCFe(QStringLiteral("351507087232180001865990000401900002151334")), -1);
    EXPECT_EQ(DigitoChaveCFe(QStringLiteral("351507087232180001865990000401900002151334X")), -1);
    EXPECT_FALSE(ChaveCFeValida(QStringLiteral("35150708723218000186599000040190000215133408")));
    EXPECT_FALSE(ChaveCFeValida(QStringLiteral("CFe3515070872321800018659900004019000021513340")));
}

// ---------------------------------------------------------------------------
// Session numbers

TEST(TSessoesSat, SixDigitsAndNoneRepeatedAmongTheLast100)
{
    TSessoesSat sessoes;
    std::vector<int> tiradas;
    // 500 draws from the default random source, enough to cycle well past the 100-long window
    // several times.
    for (int i = 0; i < 500; ++i) {
        tiradas.push_back(sessoes.proxima());
    }
    for (size_t i = 0; i < tiradas.size(); ++i) {
        ASSERT_GE(tiradas[i], 100000);
        ASSERT_LE(tiradas[i], 999999);
        // The j loop compares each draw with the next 99. Every window of 100 consecutive draws
        // must therefore hold distinct numbers.
        for (size_t j = i + 1; j < tiradas.size() && j < i + 100; ++j) {
            ASSERT_NE(tiradas[i], tiradas[j]) << "draws " << i << " and " << j;
        }
    }
}

TEST(TSessoesSat, RepeatedOrOutOfRangeCandidatesAreDrawnAgain)
{
    // A draw that repeats whatever comes: 100000..100099, then 100000 again
    // and again, then 100100, then 100000.
    std::vector<int> fila = {99999, 1000000};
    for (int i = 0; i < 100; ++i) {
        fila.push_back(100000 + i);
    }
    fila.insert(fila.end(), {100000, 100050, 100099, 100100, 100000});
    size_t pos = 0;
    // The injected source returns the queue in order. fila.at throws if TSessoesSat asks for more
    // candidates than the queue holds.
    TSessoesSat sessoes([&] { return fila.at(pos++); });
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(sessoes.proxima(), 100000 + i);
    }
    // 100000, 100050, 100099 are among the last 100: skipped.
    EXPECT_EQ(sessoes.proxima(), 100100);
    // 100000 is now the 101st from the end: usable again.
    EXPECT_EQ(sessoes.proxima(), 100000);
    // All 107 candidates (2 + 100 + 5) were consumed, so none was skipped without being asked for,
    // and none was left over.
    EXPECT_EQ(pos, fila.size());
}

// ---------------------------------------------------------------------------
// The component against the emulated unit

const char* const kVenda = R"(<?xml version="1.0" encoding="UTF-8"?>
<CFe>
  <infCFe versaoDadosEnt="0.07">
    <ide>
      <CNPJ>16716114000172</CNPJ>
      <signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC>
      <numeroCaixa>001</numeroCaixa>
    </ide>
    <emit>
      <CNPJ>08723218000186</CNPJ>
      <IE>149626224113</IE>
      <IM>123123</IM>
      <cRegTribISSQN>3</cRegTribISSQN>
      <indRatISSQN>N</indRatISSQN>
    </emit>
    <dest><CPF>11122233396</CPF></dest>
    <det nItem="1">
      <prod>
        <cProd>0001</cProd><cEAN>7891234567895</cEAN><xProd>CAFÉ 500G</xProd>
        <NCM>09012100</NCM><CFOP>5102</CFOP><uCom>UN</uCom>
        <qCom>2.0000</qCom><vUnCom>10.50</vUnCom><indRegra>A</indRegra>
        <vDesc>1.00</vDesc>
      </prod>
      <imposto>
        <vItem12741>4.10</vItem12741>
        <ICMS><ICMS00><Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS></ICMS00></ICMS>
        <PIS><PISAliq><CST>01</CST><vBC>19.50</vBC><pPIS>0.0165</pPIS></PISAliq></PIS>
        <COFINS><COFINSAliq><CST>01</CST><vBC>19.50</vBC><pCOFINS>0.0760</pCOFINS></COFINSAliq></COFINS>
      </imposto>
    </det>
    <total>
      <DescAcrEntr><vDescSubtot>0.50</vDescSubtot></DescAcrEntr>
      <vCFeLei12741>4.10</vCFeLei12741>
    </total>
    <pgto>
      <MP><cMP>01</cMP><vMP>50.00</vMP></MP>
    </pgto>
    <infAdic><infCpl>Caixa 001 - operador 07</infCpl></infAdic>
  </infCFe>
</CFe>
)";

// Builds a cancellation request for the sale key `chave`. The consumer CPF defaults to the one in
// kVenda, so a cancellation matches its sale unless another CPF is passed.
QString cancelamento(const QString& chave, const QString& cpf = QStringLiteral("11122233396"))
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<CFeCanc><infCFe chCanc="%1"><ide><CNPJ>16716114000172</CNPJ><signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><numeroCaixa>001</numeroCaixa></ide><emit/><dest><CPF>%2</CPF></dest><total/><infAdic/></infCFe></CFeCanc>)")
        .arg(chave, cpf);
}

class SatEmulado : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both temporary folders must exist, or every path built from them below would be
        // meaningless.
        ASSERT_TRUE(m_estado.isValid());
        ASSERT_TRUE(m_terminal.isValid());
        // The emulator is given its state folder and a fixed "now" through the environment. That
        // now, 2026-01-05 10:30:00, reappears as the sale's timeStamp.
        setenv("PDV_SATEMU_DIR", QFile::encodeName(m_estado.path()).constData(), 1);
        setenv("PDV_SATEMU_AGORA", "20260105103000", 1);
        // This is cleared so that no value from the environment running the tests reaches the
        // emulator. Scenarios are chosen through the file that cenario() writes.
        unsetenv("PDV_SATEMU_CENARIO");
        m_pastaAnterior = pastaTerminal();
        // The previous terminal folder and clock are saved so TearDown can put them back. Relative
        // library names and the copy folders then resolve inside the temporary terminal folder.
        setPastaTerminal(m_terminal.path());
        m_relogioAnterior = setClock(&m_relogio);
        sat.Modelo = TSATModelo::satDinamico_cdecl;
        sat.NomeDLL = QStringLiteral(PDV_SATEMU);
        // The lambda reads `codigo` at each call, so a test that changes `codigo` changes the
        // activation code of every later call.
        sat.OnGetcodigoDeAtivacao = [this] { return codigo; };
        sat.Config.emit_CNPJ = QStringLiteral("08723218000186");
    }
    void TearDown() override
    {
        setPastaTerminal(m_pastaAnterior);
        setClock(m_relogioAnterior);
        unsetenv("PDV_SATEMU_DIR");
        unsetenv("PDV_SATEMU_AGORA");
    }

    void cenario(const char* nome)
    {
        // The scenario is a file in the emulator's state folder, truncated and rewritten on each
        // call. Tests switch it between calls without initialising again.
        QFile f(m_estado.path() + QStringLiteral("/cenario"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(nome);
    }

    QString terminal(const QString& rel) const { return m_terminal.path() + QLatin1Char('/') + rel; }

    // The folders are created under the test temp root with unique suffixes, and are removed when
    // the fixture is destroyed.
    QTemporaryDir m_estado{test::testTempRoot() + QStringLiteral("/satemu-XXXXXX")};
    QTemporaryDir m_terminal{test::testTempRoot() + QStringLiteral("/terminal-XXXXXX")};
    QString m_pastaAnterior;
    // The terminal's clock, a second before the unit's.
    FixedClock m_relogio{QDateTime(QDate(2026, 1, 5), QTime(10, 29, 59))};
    IClock* m_relogioAnterior = nullptr;
    // This is the activation code the emulated unit accepts. Tests assign other values to provoke
    // 10001 and 6001.
    QByteArray codigo = "12345678";
    TACBrSAT sat;
};

TEST_F(SatEmulado, QueriesEchoTheSessionAndReportTheUnit)
{
    sat.Inicializar();
    ASSERT_TRUE(sat.Inicializado());
    const TRespostaSat& c = sat.ConsultarSAT();
    EXPECT_EQ(c.codigoDeRetorno, 8000);
    // Each call draws a new session number. The answer's numeroSessao must be the one the
    // component has just used.
    EXPECT_EQ(c.numeroSessao, sat.numeroSessao());
    const int primeira = sat.numeroSessao();
    const TRespostaSat& s = sat.ConsultarStatusOperacional();
    EXPECT_EQ(s.codigoDeRetorno, 10000);
    EXPECT_NE(sat.numeroSessao(), primeira);
    EXPECT_EQ(s.campoStatus(6), QStringLiteral("900004019"));
    EXPECT_EQ(s.campoStatus(28), QStringLiteral("0"));
    codigo = "87654321";
    // The same query with a wrong activation code gives 10001 instead of 10000.
    EXPECT_EQ(sat.ConsultarStatusOperacional().codigoDeRetorno, 10001);
}

TEST_F(SatEmulado, SaleIsAcceptedWithAValidKeyAndTheUnitsTotals)
{
    sat.Inicializar();
    const TRespostaSat r = sat.EnviarDadosVenda(QString::fromUtf8(kVenda));
    ASSERT_EQ(r.codigoDeRetorno, 6000) << r.RetornoStr.left(200).toStdString();
    const QString k = r.chave44();
    ASSERT_EQ(k.size(), 44);
    // The last digit of the 44-digit key must be the modulus-11 check digit of the first 43.
    EXPECT_EQ(DigitoChaveCFe(k.left(43)), k.at(43).digitValue());
    // The key is split into fixed fields: 2 + 4 + 14 + 2 + 9 + 6 + 6 + 1 = 44. They are "35", the
    // year and month 2601, the issuer CNPJ, "59", the unit serial (22..30), the document number
    // (31..36), a code (37..42) and the check digit.
    EXPECT_EQ(k.left(2), QStringLiteral("35"));
    EXPECT_EQ(k.mid(2, 4), QStringLiteral("2601"));
    EXPECT_EQ(k.mid(6, 14), QStringLiteral("08723218000186"));
    EXPECT_EQ(k.mid(20, 2), QStringLiteral("59"));
    EXPECT_EQ(r.timeStamp, QStringLiteral("20260105103000"));
    // 195000 units is 19.50, the vCFe checked below.
    EXPECT_EQ(r.valorTotalCFe, Money::fromUnits(195000));
    EXPECT_EQ(r.CPFCNPJValue, QStringLiteral("11122233396"));

    const QByteArray xml = r.xmlCFe();
    EXPECT_EQ(atributo(xml, QStringLiteral("infCFe"), QStringLiteral("Id")), r.chaveConsulta);
    EXPECT_EQ(elemento(xml, QStringLiteral("cNF")), k.mid(37, 6));
    EXPECT_EQ(elemento(xml, QStringLiteral("nCFe")), k.mid(31, 6));
    EXPECT_EQ(elemento(xml, QStringLiteral("cDV")), k.right(1));
    EXPECT_EQ(elemento(xml, QStringLiteral("nserieSAT")), k.mid(22, 9));
    EXPECT_EQ(elemento(xml, QStringLiteral("dEmi")), QStringLiteral("20260105"));
    EXPECT_EQ(elemento(xml, QStringLiteral("xProd")), QStringLiteral("CAFÉ 500G"));
    // The arithmetic of the worked example.
    EXPECT_EQ(elemento(xml, QStringLiteral("vProd")), QStringLiteral("21.00"));
    EXPECT_EQ(elemento(xml, QStringLiteral("vRatDesc")), QStringLiteral("0.50"));
    EXPECT_EQ(elemento(xml, QStringLiteral("vItem")), QStringLiteral("19.50"));
    EXPECT_EQ(elemento(xml, QStringLiteral("vICMS")), QStringLiteral("3.51"));
    EXPECT_EQ(elemento(xml, QStringLiteral("vPIS")), QStringLiteral("0.32"));
    EXPECT_EQ(elemento(xml, QStringLiteral("vCFe")), QStringLiteral("19.50"));
    EXPECT_EQ(elemento(xml, QStringLiteral("vTroco")), QStringLiteral("30.50"));
    EXPECT_EQ(elemento(xml, QStringLiteral("assinaturaQRCODE")), r.assinaturaQRCODE);
    EXPECT_TRUE(r.dadosQRCode().startsWith(k + QStringLiteral("|20260105103000|19.50|11122233396|")));

    // The unit keeps the answer of the session just before.
    const int sessaoVenda = r.numeroSessao;
    const TRespostaSat& de = sat.ConsultarNumeroSessao(sessaoVenda);
    EXPECT_EQ(de.codigoDeRetorno, 6000);
    EXPECT_EQ(de.numeroSessao, sessaoVenda);
    EXPECT_EQ(de.chaveConsulta, r.chaveConsulta);
    // Asking for any other session gives 11003. At the lowest number, 100000, the next one is
    // asked for instead, so the queried number always stays in the six-digit range.
    EXPECT_EQ(sat.ConsultarNumeroSessao(sessaoVenda == 100000 ? 100001 : sessaoVenda - 1).codigoDeRetorno, 11003);
}

TEST_F(SatEmulado, TheSecondSaleGetsTheNextNumber)
{
    sat.Inicializar();
    const QString k1 = sat.EnviarDadosVenda(QString::fromUtf8(kVenda)).chave44();
    const QString k2 = sat.EnviarDadosVenda(QString::fromUtf8(kVenda)).chave44();
    ASSERT_EQ(k1.size(), 44);
    ASSERT_EQ(k2.size(), 44);
    // The document number is key positions 31..36. Two sales in a row must differ by exactly one.
    EXPECT_EQ(k2.mid(31, 6).toInt(), k1.mid(31, 6).toInt() + 1);
}

TEST_F(SatEmulado, SalesTheUnitRefusesComeBackWithTheReason)
{
    const QString base = QString::fromUtf8(kVenda);
    // Each case has a name, the text replaced, its replacement (empty to delete it), and the
    // expected alert code. The replacement applies to every occurrence of the text.
    const std::vector<std::tuple<const char*, QString, QString, const char*>> casos = {
        {"layout version", QStringLiteral("versaoDadosEnt=\"0.07\""), QStringLiteral("versaoDadosEnt=\"0.05\""), "1004"},
        {"software house CNPJ check digit", QStringLiteral("<CNPJ>16716114000172</CNPJ>"), QStringLiteral("<CNPJ>16716114000173</CNPJ>"), "1224"},
        {"taxpayer CNPJ check digit", QStringLiteral("<CNPJ>08723218000186</CNPJ>"), QStringLiteral("<CNPJ>08723218000187</CNPJ>"), "1207"},
        {"no signAC", QStringLiteral("<signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC>"), QString(), "1222"},
        {"consumer CPF", QStringLiteral("<CPF>11122233396</CPF>"), QStringLiteral("<CPF>11122233397</CPF>"), "1237"},
        {"qCom with 2 decimals", QStringLiteral("<qCom>2.0000</qCom>"), QStringLiteral("<qCom>2.00</qCom>"), "1464"},
        {"vUnCom with 1 decimal", QStringLiteral("<vUnCom>10.50</vUnCom>"), QStringLiteral("<vUnCom>10.5</vUnCom>"), "1465"},
        {"vUnCom with a comma", QStringLiteral("<vUnCom>10.50</vUnCom>"), QStringLiteral("<vUnCom>10,50</vUnCom>"), "1465"},
        {"vDesc with 3 decimals", QStringLiteral("<vDesc>1.00</vDesc>"), QStringLiteral("<vDesc>1.000</vDesc>"), "1468"},
        {"vCFeLei12741 with 1 decimal", QStringLiteral("<vCFeLei12741>4.10</vCFeLei12741>"), QStringLiteral("<vCFeLei12741>4.1</vCFeLei12741>"), "1533"},
        {"items not numbered from 1", QStringLiteral("nItem=\"1\""), QStringLiteral("nItem=\"2\""), "1019"},
        {"payments below the total", QStringLiteral("<vMP>50.00</vMP>"), QStringLiteral("<vMP>19.49</vMP>"), "1408"},
        {"tpAmb sent by the program", QStringLiteral("<numeroCaixa>"), QStringLiteral("<tpAmb>2</tpAmb><numeroCaixa>"), "1999"},
        {"vProd sent by the program", QStringLiteral("<indRegra>"), QStringLiteral("<vProd>21.00</vProd><indRegra>"), "1999"},
        {"not well-formed", QStringLiteral("</CFe>"), QStringLiteral("</CFE>"), "1999"},
        {"another encoding declared", QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"ISO-8859-1\""), "1999"},
        {"ISS regime 6", QStringLiteral("<cRegTribISSQN>3</cRegTribISSQN>"), QStringLiteral("<cRegTribISSQN>6</cRegTribISSQN>"), "1999"},
        {"ISS regime without IM", QStringLiteral("<IM>123123</IM>"), QString(), "1999"},
        {"delivery without number", QStringLiteral("<det nItem"),
         QStringLiteral("<entrega><xLgr>RUA A</xLgr><xBairro>CENTRO</xBairro><xMun>SAO PAULO</xMun><UF>SP</UF></entrega><det nItem"), "1999"},
        {"delivery without district", QStringLiteral("<det nItem"),
         QStringLiteral("<entrega><xLgr>RUA A</xLgr><nro>1</nro><xMun>SAO PAULO</xMun><UF>SP</UF></entrega><det nItem"), "1999"},
        {"both discount and surcharge", QStringLiteral("<vDescSubtot>0.50</vDescSubtot>"),
         QStringLiteral("<vDescSubtot>0.50</vDescSubtot><vAcresSubtot>0.10</vAcresSubtot>"), "1999"},
        {"empty DescAcrEntr", QStringLiteral("<vDescSubtot>0.50</vDescSubtot>"), QString(), "1999"},
        {"ICMS00 with CST 40", QStringLiteral("<CST>00</CST><pICMS>"), QStringLiteral("<CST>40</CST><pICMS>"), "1472"},
        {"ICMS40 with CST 00", QStringLiteral("<ICMS00><Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS></ICMS00>"),
         QStringLiteral("<ICMS40><Orig>0</Orig><CST>00</CST></ICMS40>"), "1475"},
        {"ICMSSN102 with CSOSN 400", QStringLiteral("<ICMS00><Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS></ICMS00>"),
         QStringLiteral("<ICMSSN102><Orig>0</Orig><CSOSN>400</CSOSN></ICMSSN102>"), "1476"},
        {"ICMSSN900 with CSOSN 102", QStringLiteral("<ICMS00><Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS></ICMS00>"),
         QStringLiteral("<ICMSSN900><Orig>0</Orig><CSOSN>102</CSOSN><pICMS>18.00</pICMS></ICMSSN900>"), "1477"},
        {"no ICMS group", QStringLiteral("<ICMS00><Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS></ICMS00>"), QString(), "1999"},
        {"origin 9", QStringLiteral("<Orig>0</Orig>"), QStringLiteral("<Orig>9</Orig>"), "1471"},
        {"pICMS with 3 decimals", QStringLiteral("<pICMS>18.00</pICMS>"), QStringLiteral("<pICMS>18.000</pICMS>"), "1473"},
        {"PIS CST 04 in PISAliq", QStringLiteral("<PISAliq><CST>01</CST>"), QStringLiteral("<PISAliq><CST>04</CST>"), "1478"},
        {"PISNT with CST 01", QStringLiteral("<PISAliq><CST>01</CST><vBC>19.50</vBC><pPIS>0.0165</pPIS></PISAliq>"),
         QStringLiteral("<PISNT><CST>01</CST></PISNT>"), "1478"},
        {"COFINS CST 06 in COFINSAliq", QStringLiteral("<COFINSAliq><CST>01</CST>"), QStringLiteral("<COFINSAliq><CST>06</CST>"), "1490"},
    };
    sat.Inicializar();
    // The same initialised component serves every case, so each refusal must leave it able to take
    // the next sale.
    for (const auto& [nome, de, para, cccc] : casos) {
        SCOPED_TRACE(nome);
        QString xml = base;
        // This fails loudly if the base document no longer contains the text. Otherwise a case
        // would send the unchanged sale and test nothing.
        ASSERT_TRUE(xml.contains(de));
        xml.replace(de, para);
        const TRespostaSat& r = sat.EnviarDadosVenda(xml);
        EXPECT_EQ(r.codigoDeRetorno, 6010) << r.RetornoStr.toStdString();
        EXPECT_EQ(r.codigoAlerta, QLatin1String(cccc)) << r.RetornoStr.toStdString();
        // The unit's UTF-8 text, read as such.
        EXPECT_TRUE(r.mensagemRetorno.startsWith(QStringLiteral("Rejeição: "))) << r.mensagemRetorno.toStdString();
        EXPECT_TRUE(r.chaveConsulta.isEmpty());
    }
    // After the loop, a wrong activation code on the valid base sale gives 6001 rather than 6010.
    codigo = "00000000";
    EXPECT_EQ(sat.EnviarDadosVenda(base).codigoDeRetorno, 6001);
}

// The emulated unit takes UTF-8 bytes only, as the declaration says: bytes
// of another code page under it are refused, whoever sends them.
TEST_F(SatEmulado, BytesThatAreNotUtf8AreRefused)
{
    // The library is called directly, not through TACBrSAT, so the component's encoding cannot
    // touch the bytes that reach the unit.
    void* lib = dlopen(PDV_SATEMU, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Fn = char* (*)(int, char*, char*);
    auto enviar = reinterpret_cast<Fn>(dlsym(lib, "EnviarDadosVenda"));
    ASSERT_NE(enviar, nullptr);
    const QByteArray utf8 = QByteArray(kVenda);
    ASSERT_TRUE(utf8.contains("CAF\xC3\x89"));
    QByteArray cp1252 = utf8;
    // The two-byte UTF-8 letter is replaced by one single byte, so the document declares UTF-8
    // while holding bytes that are not UTF-8.
    cp1252.replace("CAF\xC3\x89", "CAF\xC9");
    QByteArray cod("12345678");
    // QByteArray(utf8).data() is a writable temporary copy. It lives until the end of the full
    // expression, which covers the call and the decoding of its answer.
    const QString aceita = QString::fromUtf8(enviar(123456, cod.data(), QByteArray(utf8).data()));
    EXPECT_TRUE(aceita.startsWith(QStringLiteral("123456|06000|"))) << aceita.left(80).toStdString();
    const QString recusa = QString::fromUtf8(enviar(123457, cod.data(), cp1252.data()));
    // The refusal answer echoes the session 123457, then gives 06010 with alert 1999.
    EXPECT_TRUE(recusa.startsWith(QStringLiteral("123457|06010|1999|Rejeição"))) << recusa.toStdString();
    dlclose(lib);
}

TEST_F(SatEmulado, OnlyTheLastSaleIsCancelledAndOnlyOnce)
{
    sat.Inicializar();
    // Two sales are made, so the first is no longer the last one and can be used as the wrong key.
    const QString primeira = sat.EnviarDadosVenda(QString::fromUtf8(kVenda)).chaveConsulta;
    const QString ultima = sat.EnviarDadosVenda(QString::fromUtf8(kVenda)).chaveConsulta;
    ASSERT_FALSE(primeira.isEmpty());
    ASSERT_FALSE(ultima.isEmpty());

    TRespostaSat r = sat.CancelarUltimaVenda(primeira, cancelamento(primeira));
    // Cancelling a sale that is not the last gives 7007 with alert 1412.
    EXPECT_EQ(r.codigoDeRetorno, 7007);
    EXPECT_EQ(r.codigoAlerta, QStringLiteral("1412"));

    r = sat.CancelarUltimaVenda(ultima, cancelamento(ultima, QStringLiteral("52998224725")));
    EXPECT_EQ(r.codigoDeRetorno, 7007) << "another consumer than the sale's";

    r = sat.CancelarUltimaVenda(ultima, cancelamento(ultima));
    ASSERT_EQ(r.codigoDeRetorno, 7000) << r.RetornoStr.left(200).toStdString();
    EXPECT_TRUE(ChaveCFeValida(r.chaveConsulta));
    // The cancellation gets a new valid key of its own. Its document points back to the sale
    // through chCanc, and it keeps the sale's total of 19.50.
    EXPECT_NE(r.chaveConsulta, ultima);
    EXPECT_EQ(r.valorTotalCFe, Money::fromUnits(195000));
    const QByteArray xml = r.xmlCFe();
    EXPECT_EQ(atributo(xml, QStringLiteral("infCFe"), QStringLiteral("chCanc")), ultima);
    EXPECT_EQ(atributo(xml, QStringLiteral("infCFe"), QStringLiteral("Id")), r.chaveConsulta);

    // The same sale cancelled a second time gives 7007 with alert 1218.
    r = sat.CancelarUltimaVenda(ultima, cancelamento(ultima));
    EXPECT_EQ(r.codigoDeRetorno, 7007);
    EXPECT_EQ(r.codigoAlerta, QStringLiteral("1218"));
}

TEST_F(SatEmulado, CancellingAfter30MinutesIsRefused)
{
    sat.Inicializar();
    const QString chave = sat.EnviarDadosVenda(QString::fromUtf8(kVenda)).chaveConsulta;
    // The unit's clock moves to 11:00:01, thirty minutes and one second after the sale at
    // 10:30:00.
    setenv("PDV_SATEMU_AGORA", "20260105110001", 1);
    const TRespostaSat& r = sat.CancelarUltimaVenda(chave, cancelamento(chave));
    EXPECT_EQ(r.codigoDeRetorno, 7007);
    EXPECT_EQ(r.codigoAlerta, QStringLiteral("1210"));
}

TEST_F(SatEmulado, CopiesGoToTheirFoldersPerCnpjAndMonth)
{
    sat.ConfigArquivos.PastaCFeVenda = terminal(QStringLiteral("SAT/CFeVenda"));
    sat.ConfigArquivos.PastaCFeCancelamento = terminal(QStringLiteral("SAT/CFeCanc"));
    sat.ConfigArquivos.PastaEnvio = terminal(QStringLiteral("SAT/Envio"));
    sat.ConfigArquivos.SalvarCFe = true;
    sat.ConfigArquivos.SalvarCFeCanc = true;
    sat.ConfigArquivos.SalvarEnvio = true;
    sat.ConfigArquivos.SepararPorCNPJ = true;
    sat.ConfigArquivos.SepararPorMes = true;
    sat.Inicializar();
    // Inicializar alone must create all three folders, before any sale.
    for (const char* p : {"SAT/CFeVenda", "SAT/CFeCanc", "SAT/Envio"}) {
        EXPECT_TRUE(QDir(terminal(QLatin1String(p))).exists()) << p;
    }
    const TRespostaSat venda = sat.EnviarDadosVenda(QString::fromUtf8(kVenda));
    ASSERT_EQ(venda.codigoDeRetorno, 6000);
    // The copy's path is the folder, the issuer CNPJ, the month 202601, then "AD" with the
    // 44-digit key and ".xml". Its bytes equal the answer's document.
    QFile cfe(terminal(QStringLiteral("SAT/CFeVenda/08723218000186/202601/AD") + venda.chave44() + QStringLiteral(".xml")));
    ASSERT_TRUE(cfe.open(QIODevice::ReadOnly)) << cfe.fileName().toStdString();
    EXPECT_EQ(cfe.readAll(), venda.xmlCFe());
    // The sent file's name is not fixed, so the only file in the month folder is taken. Its bytes
    // must equal kVenda exactly.
    const QStringList enviados = QDir(terminal(QStringLiteral("SAT/Envio/08723218000186/202601"))).entryList(QDir::Files);
    ASSERT_EQ(enviados.size(), 1);
    QFile env(terminal(QStringLiteral("SAT/Envio/08723218000186/202601/")) + enviados.first());
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    EXPECT_EQ(env.readAll(), QByteArray(kVenda));

    const TRespostaSat canc = sat.CancelarUltimaVenda(venda.chaveConsulta, cancelamento(venda.chaveConsulta));
    ASSERT_EQ(canc.codigoDeRetorno, 7000);
    // Cancellation copies use the "ADC" prefix with the cancellation's own key.
    EXPECT_TRUE(QFile::exists(terminal(QStringLiteral("SAT/CFeCanc/08723218000186/202601/ADC") + canc.chave44() + QStringLiteral(".xml"))));
}

TEST_F(SatEmulado, NothingIsCopiedWhenTheSettingsSayNo)
{
    sat.ConfigArquivos.PastaCFeVenda = terminal(QStringLiteral("SAT/CFeVenda"));
    sat.ConfigArquivos.PastaEnvio = terminal(QStringLiteral("SAT/Envio"));
    sat.Inicializar();
    ASSERT_EQ(sat.EnviarDadosVenda(QString::fromUtf8(kVenda)).codigoDeRetorno, 6000);
    // The folders are set but the Salvar flags are left unset. No file may appear in them.
    EXPECT_TRUE(QDir(terminal(QStringLiteral("SAT/CFeVenda"))).isEmpty());
    EXPECT_TRUE(QDir(terminal(QStringLiteral("SAT/Envio"))).isEmpty());
}

TEST_F(SatEmulado, BusyUnitAnswersXx098)
{
    sat.Inicializar();
    // The scenario changes take effect on the next call without initialising again. Busy gives the
    // family's x098 code, and sucesso() is false.
    cenario("ocupado");
    EXPECT_EQ(sat.ConsultarSAT().codigoDeRetorno, 8098);
    const TRespostaSat& r = sat.EnviarDadosVenda(QString::fromUtf8(kVenda));
    EXPECT_EQ(r.codigoDeRetorno, 6098);
    EXPECT_FALSE(r.sucesso());
    cenario("recusa");
    EXPECT_EQ(sat.EnviarDadosVenda(QString::fromUtf8(kVenda)).codigoDeRetorno, 6010);
    cenario("normal");
    EXPECT_EQ(sat.ConsultarSAT().codigoDeRetorno, 8000);
}

TEST_F(SatEmulado, GarbageAndAnotherSessionAreIllegible)
{
    sat.Inicializar();
    // Each round first makes an accepted sale, so the component holds a good answer that a later
    // unreadable one must not be confused with.
    for (const char* c : {"lixo", "sessao-errada"}) {
        SCOPED_TRACE(c);
        cenario("normal");
        ASSERT_EQ(sat.EnviarDadosVenda(QString::fromUtf8(kVenda)).codigoDeRetorno, 6000);
        cenario(c);
        EXPECT_TRUE(test::recusaDe<RespostaIlegivel>([&] { sat.EnviarDadosVenda(QString::fromUtf8(kVenda)); }).has_value());
        // The accepted sale before is not taken for this one's answer.
        EXPECT_EQ(sat.Resposta().codigoDeRetorno, 0);
        EXPECT_TRUE(sat.Resposta().chaveConsulta.isEmpty());
        EXPECT_FALSE(sat.Resposta().RetornoStr.isEmpty()); // what came, for the record
    }
}

TEST_F(SatEmulado, LibrariesThatCannotServeAreRefusedByName)
{
    // No library file.
    sat.NomeDLL = terminal(QStringLiteral("nao-existe/libsat.so"));
    auto r = test::recusaDe<RecusaDispositivo>([&] { sat.Inicializar(); });
    ASSERT_TRUE(r.has_value());
    // The refusal names the path it tried.
    EXPECT_TRUE(r->texto().contains(QStringLiteral("nao-existe/libsat.so"))) << r->texto().toStdString();
    EXPECT_FALSE(sat.Inicializado());
    // A relative name with a Windows separator is looked up in the terminal folder.
    sat.NomeDLL = QStringLiteral("SAT\\SAT.DLL");
    r = test::recusaDe<RecusaDispositivo>([&] { sat.Inicializar(); });
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->texto().contains(terminal(QStringLiteral("SAT/SAT.DLL")))) << r->texto().toStdString();
    // A library without a required function.
    sat.NomeDLL = QStringLiteral(PDV_SATEMU_INCOMPLETO);
    r = test::recusaDe<RecusaDispositivo>([&] { sat.Inicializar(); });
    ASSERT_TRUE(r.has_value());
    // The refusal names the function the library lacks, and the component stays uninitialised.
    EXPECT_TRUE(r->texto().contains(QStringLiteral("EnviarDadosVenda"))) << r->texto().toStdString();
    EXPECT_FALSE(sat.Inicializado());
    // No SAT model.
    sat.NomeDLL = QStringLiteral(PDV_SATEMU);
    sat.Modelo = TSATModelo::satNenhum;
    EXPECT_TRUE(test::recusaDe<RecusaDispositivo>([&] { sat.Inicializar(); }).has_value());
    EXPECT_FALSE(sat.Inicializado());
    // Calls on an uninitialised component.
    EXPECT_TRUE(test::recusaDe<RecusaDispositivo>([&] { sat.ConsultarSAT(); }).has_value());
    // stdcall is the same as cdecl here.
    sat.Modelo = TSATModelo::satDinamico_stdcall;
    // The component is marked initialised by hand with the stdcall model. The query must still
    // reach the emulator and answer 8000.
    sat.setInicializado(true);
    EXPECT_EQ(sat.ConsultarSAT().codigoDeRetorno, 8000);
    sat.setInicializado(false);
    EXPECT_FALSE(sat.Inicializado());
}

TEST_F(SatEmulado, AUnitThatNeverAnswersFailsWithinTheBoundAndBlocksUntilItReturns)
{
    // Calls that wait longer than 200 ms are refused. The elapsed time must be at least that bound
    // and well under 3 s.
    sat.EsperaRespostaMs = 200;
    sat.Inicializar();
    cenario("sem-resposta");
    QElapsedTimer t;
    t.start();
    const auto r = test::recusaDe<RecusaDispositivo>([&] { sat.ConsultarSAT(); });
    const qint64 ms = t.elapsed();
    ASSERT_TRUE(r.has_value());
    EXPECT_GE(ms, 200);
    EXPECT_LT(ms, 3000);
    EXPECT_TRUE(r->texto().contains(QStringLiteral("não respondeu"))) << r->texto().toStdString();
    // The refused call stays blocked inside the library, and the component records it as pending.
    EXPECT_TRUE(sat.chamadaPendente());

    // While the stuck call is in the library no other is made.
    cenario("normal");
    t.restart();
    // While one call is pending, a new call is refused at once, in under 150 ms, with a distinct
    // message, without entering the library.
    const auto segunda = test::recusaDe<RecusaDispositivo>([&] { sat.ConsultarSAT(); });
    ASSERT_TRUE(segunda.has_value());
    EXPECT_LT(t.elapsed(), 150);
    EXPECT_TRUE(segunda->texto().contains(QStringLiteral("ainda não respondeu"))) << segunda->texto().toStdString();

    // Released, the call returns and the component serves again.
    void* h = dlopen(PDV_SATEMU, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto liberar = reinterpret_cast<void (*)()>(dlsym(h, "pdv_satemu_liberar"));
    ASSERT_NE(liberar, nullptr);
    liberar();
    dlclose(h);
    // This waits up to 10 s for the released call to return. After that, nothing is pending and a
    // normal query works.
    ASSERT_TRUE(sat.aguardaChamadaPendente(10000));
    EXPECT_FALSE(sat.chamadaPendente());
    EXPECT_EQ(sat.ConsultarSAT().codigoDeRetorno, 8000);
}

TEST_F(SatEmulado, TheSaleSentToAUnitThatNeverAnsweredIsKept)
{
    sat.EsperaRespostaMs = 200;
    sat.ConfigArquivos.PastaEnvio = terminal(QStringLiteral("SAT/Envio"));
    sat.ConfigArquivos.SalvarEnvio = true;
    sat.Inicializar();
    cenario("sem-resposta");
    EXPECT_TRUE(test::recusaDe<RecusaDispositivo>([&] { sat.EnviarDadosVenda(QString::fromUtf8(kVenda)); }).has_value());
    const QStringList enviados = QDir(terminal(QStringLiteral("SAT/Envio"))).entryList(QDir::Files);
    ASSERT_EQ(enviados.size(), 1);
    // The sent document is kept before the unit answers. Its file name ends with "-<session>.xml"
    // for the session of the blocked call.
    EXPECT_TRUE(enviados.first().endsWith(QStringLiteral("-%1.xml").arg(sat.numeroSessao()))) << enviados.first().toStdString();
    // A call refused before reaching the library sends nothing, keeps nothing.
    EXPECT_TRUE(test::recusaDe<RecusaDispositivo>([&] { sat.EnviarDadosVenda(QString::fromUtf8(kVenda)); }).has_value());
    EXPECT_EQ(QDir(terminal(QStringLiteral("SAT/Envio"))).entryList(QDir::Files).size(), 1);

    cenario("normal");
    // Creating the "liberar" file in the state folder releases the blocked call. The wait then
    // makes sure it has returned before the fixture's folders are removed.
    QFile liberar(m_estado.path() + QStringLiteral("/liberar"));
    ASSERT_TRUE(liberar.open(QIODevice::WriteOnly));
    liberar.close();
    ASSERT_TRUE(sat.aguardaChamadaPendente(10000));
}

TEST_F(SatEmulado, NetworkSetUpIsSentOnlyWhenAskedForAndKeepsItsSecrets)
{
    sat.Rede.tipoInter = 1;
    sat.Rede.SSID = QStringLiteral("LOJA");
    sat.Rede.seg = 3;
    sat.Rede.codigo = QStringLiteral("segredo-wifi");
    sat.Rede.tipoLan = 2;
    sat.Rede.lanIP = QStringLiteral("192.168.0.50");
    sat.Rede.lanMask = QStringLiteral("255.255.255.0");
    sat.Rede.lanGW = QStringLiteral("192.168.0.1");
    sat.Rede.proxy = 1;
    sat.Rede.proxy_ip = QStringLiteral("10.0.0.1");
    sat.Rede.proxy_porta = 3128;
    sat.Rede.proxy_senha = QStringLiteral("segredo-proxy");
    // The numeric settings come out as names: tipoInter 1 gives WIFI, seg 3 gives WPA2 and tipoLan
    // 2 gives IPFIX. The port is given as digits.
    const QByteArray xml = sat.Rede.xmlConfiguracao();
    EXPECT_EQ(elemento(xml, QStringLiteral("tipoInter")), QStringLiteral("WIFI"));
    EXPECT_EQ(elemento(xml, QStringLiteral("seg")), QStringLiteral("WPA2"));
    EXPECT_EQ(elemento(xml, QStringLiteral("tipoLan")), QStringLiteral("IPFIX"));
    EXPECT_EQ(elemento(xml, QStringLiteral("lanIP")), QStringLiteral("192.168.0.50"));
    EXPECT_EQ(elemento(xml, QStringLiteral("proxy_porta")), QStringLiteral("3128"));
    EXPECT_TRUE(elemento(xml, QStringLiteral("usuario")).isEmpty()); // PPPoE only

    const QString log = terminal(QStringLiteral("sat.log"));
    sat.ArqLOG = log;
    sat.Inicializar();
    QFile estado(m_estado.path() + QStringLiteral("/estado.txt"));
    // Inicializar must leave no estado.txt in the emulator's folder, so it made no call to the
    // unit.
    EXPECT_FALSE(estado.exists()) << "initialising must not talk to the unit";
    EXPECT_EQ(sat.ConfigurarInterfaceDeRede().codigoDeRetorno, 12000);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray registro = f.readAll();
    EXPECT_TRUE(registro.contains("ConfigurarInterfaceDeRede")) << registro.constData();
    // The log names the call but must hold neither the activation code nor either password.
    for (const char* segredo : {"12345678", "segredo-wifi", "segredo-proxy"}) {
        EXPECT_FALSE(registro.contains(segredo)) << segredo;
    }
}

// The documents declare UTF-8: their bytes are UTF-8 whatever the old
// switch says; without it, the accents are taken off. Answers are read as
// UTF-8, or as Windows-1252 when they are not valid UTF-8.
TEST(TACBrSATCodificacao, DocumentsGoAsUtf8AndAnswersAreReadAsUtf8)
{
    // One row per setting pair: the UTF-8 switch, the code page, and the bytes codifica must
    // produce.
    struct Caso {
        bool utf8;
        int pagina;
        QByteArray enviado;
    };
    const QString t = QStringLiteral("CAFÉ PÃO FRANCÊS ç");
    // UTF-8 on, or page 65001, sends UTF-8 bytes. Every other page tried here, including 0 and
    // 99999, sends the text with its accents removed.
    for (const Caso& k : {Caso{true, 0, "CAF\xC3\x89 P\xC3\x83O FRANC\xC3\x8AS \xC3\xA7"},
                          Caso{false, 65001, "CAF\xC3\x89 P\xC3\x83O FRANC\xC3\x8AS \xC3\xA7"},
                          Caso{false, 1252, "CAFE PAO FRANCES c"}, Caso{false, 0, "CAFE PAO FRANCES c"},
                          Caso{false, 28591, "CAFE PAO FRANCES c"}, Caso{false, 99999, "CAFE PAO FRANCES c"}}) {
        SCOPED_TRACE(std::to_string(k.utf8) + " " + std::to_string(k.pagina));
        TACBrSAT sat;
        sat.Config.EhUTF8 = k.utf8;
        sat.Config.PaginaDeCodigo = k.pagina;
        EXPECT_EQ(sat.codifica(t), k.enviado);
        // Decoding does not depend on the settings. Valid UTF-8 is read as UTF-8, and the same
        // word in single-byte Windows-1252 gives the same text.
        EXPECT_EQ(sat.decodifica(QByteArray("Rejei\xC3\xA7\xC3\xA3o")), QStringLiteral("Rejeição"));
        EXPECT_EQ(sat.decodifica(QByteArray("Rejei\xE7\xE3o")), QStringLiteral("Rejeição"));
    }
}

} // namespace
} // namespace pdv
