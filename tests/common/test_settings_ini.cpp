#include "common/IniFile.h"
#include "common/Library.h"

#include "ScratchDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <climits>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pdv {
namespace {

QByteArray leArquivo(const QString& caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << caminho.toStdString();
        return {};
    }
    return f.readAll();
}

void gravaArquivo(const QString& caminho, const QByteArray& bytes)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

IniFile deDados(const QByteArray& bytes)
{
    IniFile ini;
    ini.loadData(bytes);
    return ini;
}

// ---------------------------------------------------------------------------
// Names

TEST(IniFileNames, SectionAndKeyNamesMatchRegardlessOfCase)
{
    IniFile ini = deDados("[PafEcf]\r\nCaixa=001\r\n[Balan\xE7" "a]\r\nA\xC7\xC3O=7\r\n");

    const struct {
        const char* secao;
        const char* chave;
    } grafias[] = {{"PAFECF", "CAIXA"}, {"pafecf", "caixa"}, {"PafEcf", "cAiXa"}, {" PAFECF ", "  CAIXA"}};
    for (const auto& g : grafias) {
        SCOPED_TRACE(std::string(g.secao) + "/" + g.chave);
        EXPECT_TRUE(ini.sectionExists(QString::fromLatin1(g.secao)));
        EXPECT_TRUE(ini.keyExists(QString::fromLatin1(g.secao), QString::fromLatin1(g.chave)));
        EXPECT_EQ(ini.readString(QString::fromLatin1(g.secao), QString::fromLatin1(g.chave), "def"), "001");
    }
    // Accented names fold too, as the Windows comparison does.
    EXPECT_EQ(ini.readInteger(QStringLiteral("BALANÇA"), QStringLiteral("ação"), -1), 7);

    EXPECT_FALSE(ini.sectionExists(QStringLiteral("GERAL")));
    EXPECT_FALSE(ini.keyExists(QStringLiteral("PAFECF"), QStringLiteral("PORTA")));
    EXPECT_FALSE(ini.keyExists(QStringLiteral("BALANCA"), QStringLiteral("CAIXA")));
    EXPECT_EQ(ini.readString(QStringLiteral("PAFECF"), QStringLiteral("PORTA"), "def"), "def");

    // Writing under another spelling changes the existing key in place.
    ASSERT_TRUE(ini.writeString(QStringLiteral("pafecf"), QStringLiteral("CAIXA"), "002"));
    EXPECT_EQ(ini.data(), QByteArray("[PafEcf]\r\nCaixa=002\r\n[Balan\xE7" "a]\r\nA\xC7\xC3O=7\r\n"));
}

TEST(IniFileNames, EveryListedOrWrittenNameIsFoundByThatName)
{
    // Only space, tab and CR are trimmed from names; other blanks (a vertical
    // tab, a non-breaking space) are part of the name on both sides.
    IniFile ini = deDados("[S]\r\n\x0bk=1\r\n[\xa0" "DADOS]\r\nPATH=x\r\n");
    for (const QString& secao : ini.sections()) {
        SCOPED_TRACE(secao.toStdString());
        EXPECT_TRUE(ini.sectionExists(secao));
        for (const QString& chave : ini.keys(secao)) {
            EXPECT_TRUE(ini.keyExists(secao, chave)) << chave.toStdString();
        }
    }
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("\vk"), "def"), "1");
    EXPECT_FALSE(ini.keyExists(QStringLiteral("S"), QStringLiteral("k")));

    const QString nova = QStringLiteral("NOVA") + QChar(0x00A0);
    ASSERT_TRUE(ini.writeString(QStringLiteral("S"), nova, "y"));
    EXPECT_TRUE(ini.keyExists(QStringLiteral("S"), nova));
    EXPECT_EQ(ini.readString(QStringLiteral("S"), nova, "def"), "y");
    EXPECT_FALSE(ini.keyExists(QStringLiteral("S"), QStringLiteral("NOVA")));
}

TEST(IniFileNames, FirstOfRepeatedSectionsAndKeysWins)
{
    IniFile ini = deDados("[A]\nk=1\nk=2\n[a]\nk=3\nz=4\n");
    EXPECT_EQ(ini.readString(QStringLiteral("A"), QStringLiteral("K")), "1");
    // A key only in the repeated section is not found: lookups stop at the first.
    EXPECT_FALSE(ini.keyExists(QStringLiteral("a"), QStringLiteral("z")));

    ASSERT_TRUE(ini.writeString(QStringLiteral("a"), QStringLiteral("k"), "9"));
    EXPECT_EQ(ini.data(), QByteArray("[A]\r\nk=9\r\nk=2\r\n[a]\r\nk=3\r\nz=4\r\n"));
}

// ---------------------------------------------------------------------------
// Layout

TEST(IniFileLayout, ReadsLfFilesWithCommentsAndWritesEveryLineWithCrLf)
{
    IniFile ini = deDados("; terminal settings\n"
                          "\n"
                          "[PAFECF]\n"
                          "  CAIXA  =  001  \n"
                          "Porta=COM1\n"
                          "; Porta=COM9\n"
                          "\n"
                          "[GERAL]\n"
                          "DECIMAIS\t=\t2\n"
                          "; fim\n");

    EXPECT_EQ(ini.readString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA")), "001");
    EXPECT_EQ(ini.readString(QStringLiteral("PAFECF"), QStringLiteral("Porta")), "COM1");
    EXPECT_EQ(ini.readInteger(QStringLiteral("GERAL"), QStringLiteral("DECIMAIS"), -1), 2);
    EXPECT_EQ(ini.keys(QStringLiteral("PAFECF")), (QStringList{QStringLiteral("CAIXA"), QStringLiteral("Porta")}));
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("PAFECF"), QStringLiteral("GERAL")}));

    ASSERT_TRUE(ini.writeString(QStringLiteral("PAFECF"), QStringLiteral("PATHMENUFISCAL"), "Menu Fiscal\\"));
    ASSERT_TRUE(ini.writeInteger(QStringLiteral("GERAL"), QStringLiteral("DECIMAIS"), 3));
    ASSERT_TRUE(ini.writeBool(QStringLiteral("TEF"), QStringLiteral("TEF"), true));
    ASSERT_TRUE(ini.writeInteger(QStringLiteral("TEF"), QStringLiteral("CER"), 4));

    // Untouched lines come back byte for byte, the new key sits inside its
    // section (before the blank separator) and the new section at the end.
    EXPECT_EQ(ini.data(), QByteArray("; terminal settings\r\n"
                                     "\r\n"
                                     "[PAFECF]\r\n"
                                     "  CAIXA  =  001  \r\n"
                                     "Porta=COM1\r\n"
                                     "; Porta=COM9\r\n"
                                     "PATHMENUFISCAL=Menu Fiscal\\\r\n"
                                     "\r\n"
                                     "[GERAL]\r\n"
                                     "DECIMAIS=3\r\n"
                                     "; fim\r\n"
                                     "\r\n"
                                     "[TEF]\r\n"
                                     "TEF=1\r\n"
                                     "CER=4\r\n"));
}

TEST(IniFileLayout, NewFileStartsWithItsFirstSection)
{
    IniFile ini;
    ASSERT_TRUE(ini.writeString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA"), "001"));
    ASSERT_TRUE(ini.writeString(QStringLiteral("GERAL"), QStringLiteral("DAVPV"), "1"));
    EXPECT_EQ(ini.data(), QByteArray("[PAFECF]\r\nCAIXA=001\r\n\r\n[GERAL]\r\nDAVPV=1\r\n"));
}

TEST(IniFileLayout, MalformedLinesAreKeptButNeverFound)
{
    const QByteArray texto = "CAIXA=000\n"   // before any section
                             ";[PAFECF]\n"   // a comment
                             "[PAFECF\n"     // no closing bracket
                             "CAIXA=001\n"
                             "=semnome\n"
                             "solto\n"
                             "[GERAL]\n"
                             "[X=1\n"
                             "DECIMAIS=2\n";
    IniFile ini = deDados(texto);
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("PAFECF")));
    EXPECT_EQ(ini.readString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA"), "def"), "def");
    EXPECT_EQ(ini.keys(QStringLiteral("GERAL")), QStringList{QStringLiteral("DECIMAIS")});

    QByteArray crlf = texto;
    crlf.replace("\n", "\r\n");
    EXPECT_EQ(ini.data(), crlf);
}

// ---------------------------------------------------------------------------
// Values are bytes

TEST(IniFileBytes, EveryByteButLineBreaksSurvivesTheFile)
{
    // Starts and ends with a letter so that trimming has nothing to take.
    QByteArray valor = "A";
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n') {
            valor += char(b);
        }
    }
    valor += "Z";
    // A realistic scrambled text as well.
    const QByteArray embaralhado = EmbaralhaTexto(QByteArray("Concei\xE7\xE3o 0001"));

    QTemporaryDir dir(test::testTempRoot() + QStringLiteral("/ini-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString caminho = dir.filePath(QStringLiteral("terminal/ArqVerifica.ini"));

    IniFile ini(caminho);
    ASSERT_TRUE(ini.writeString(QStringLiteral("PAFECF"), QStringLiteral("Serial"), valor));
    ASSERT_TRUE(ini.writeString(QStringLiteral("PAFECF"), QStringLiteral("GTECF"), embaralhado));
    ASSERT_TRUE(ini.writeString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA"), "001"));
    ASSERT_TRUE(ini.save()) << ini.errorString().toStdString(); // creates the folder

    IniFile relido(caminho);
    EXPECT_TRUE(relido.errorString().isEmpty());
    EXPECT_EQ(relido.readString(QStringLiteral("PAFECF"), QStringLiteral("Serial")), valor);
    EXPECT_EQ(relido.readString(QStringLiteral("PAFECF"), QStringLiteral("GTECF")), embaralhado);
    EXPECT_EQ(relido.readString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA")), "001");
    EXPECT_EQ(relido.keys(QStringLiteral("PAFECF")).size(), 3);
    EXPECT_EQ(leArquivo(caminho), ini.data());
}

TEST(IniFileBytes, WhatCannotBeStoredIsRefusedAndChangesNothing)
{
    const QByteArray original = "[PAFECF]\r\nSerial=abc\r\n";
    const struct {
        const char* caso;
        QString secao;
        QString chave;
        QByteArray valor;
    } casos[] = {
        {"CR in the value", QStringLiteral("PAFECF"), QStringLiteral("Serial"), QByteArray("ab\rc")},
        {"LF in the value", QStringLiteral("PAFECF"), QStringLiteral("Serial"), QByteArray("ab\nc")},
        {"LF in a new key's value", QStringLiteral("PAFECF"), QStringLiteral("GTECF"), QByteArray("\n")},
        {"= in the key", QStringLiteral("PAFECF"), QStringLiteral("A=B"), QByteArray("1")},
        {"key read back as a comment", QStringLiteral("PAFECF"), QStringLiteral(";A"), QByteArray("1")},
        {"key read back as a section", QStringLiteral("PAFECF"), QStringLiteral("[A"), QByteArray("1")},
        {"empty key", QStringLiteral("PAFECF"), QStringLiteral("  "), QByteArray("1")},
        {"] in the section", QStringLiteral("A]B"), QStringLiteral("K"), QByteArray("1")},
        {"empty section", QString(), QStringLiteral("K"), QByteArray("1")},
        {"LF in the section", QStringLiteral("A\nB"), QStringLiteral("K"), QByteArray("1")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        IniFile ini = deDados(original);
        EXPECT_FALSE(ini.writeString(c.secao, c.chave, c.valor));
        EXPECT_EQ(ini.data(), original);
    }
    EXPECT_FALSE(IniFile::canStoreValue("a\rb"));
    EXPECT_TRUE(IniFile::canStoreValue("a=b;[c]\x80\xff"));
}

TEST(IniFileBytes, TextIsWindows1252BothWays)
{
    const QByteArray bytes = "Cart\xE3o \x80 \x93x\x94 \x81";
    const QString texto = IniFile::decodeText(bytes);
    EXPECT_EQ(texto, QStringLiteral("Cartão € “x” \u0081"));
    EXPECT_EQ(IniFile::encodeText(texto), bytes);
    // Every byte maps to a character and back.
    QByteArray todos;
    for (int b = 0; b < 256; ++b) {
        todos += char(b);
    }
    EXPECT_EQ(IniFile::encodeText(IniFile::decodeText(todos)), todos);
    // What the code page lacks becomes "?".
    EXPECT_EQ(IniFile::encodeText(QStringLiteral("a\u4E2Db\u0080")), QByteArray("a?b?"));
}

// ---------------------------------------------------------------------------
// Numbers

TEST(IniFileNumbers, IntegersReadAsNumbersOrFallBackToTheDefault)
{
    const struct {
        QByteArray texto;
        int esperado;
    } casos[] = {
        {"42", 42}, {" -7 ", -7}, {"+3", 3}, {"0x1F", 31}, {"$1f", 31}, {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN}, {"007", 7},
        // unreadable: the default
        {"", -99}, {"abc", -99}, {"12abc", -99}, {"3.5", -99}, {"3,5", -99}, {"2147483648", -99},
        {"- 5", -99}, {"0x", -99}, {"$", -99}, {"1e3", -99}, {"0xG1", -99}, {"--1", -99},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        IniFile ini = deDados("[GERAL]\nDECIMAIS=" + c.texto + "\n");
        EXPECT_EQ(ini.readInteger(QStringLiteral("GERAL"), QStringLiteral("DECIMAIS"), -99), c.esperado);
    }
    EXPECT_EQ(IniFile().readInteger(QStringLiteral("GERAL"), QStringLiteral("DECIMAIS"), 2), 2);
}

TEST(IniFileNumbers, FloatsTakeCommaOrPoint)
{
    const struct {
        QByteArray texto;
        double esperado;
    } casos[] = {
        {"150,5", 150.5}, {"150.5", 150.5}, {"-0,25", -0.25}, {"1E3", 1000.0}, {"1,5e-2", 0.015}, {"7", 7.0},
        {",5", 0.5},
        // unreadable: the default
        {"", -1.0}, {"abc", -1.0}, {"1.234,56", -1.0}, {"1,2,3", -1.0}, {"12 3", -1.0}, {"nan", -1.0},
        {"inf", -1.0}, {"1e999", -1.0}, {"R$ 10", -1.0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        IniFile ini = deDados("[GERAL]\r\nVALOR_SANGRIA=" + c.texto + "\r\n");
        EXPECT_DOUBLE_EQ(ini.readFloat(QStringLiteral("GERAL"), QStringLiteral("VALOR_SANGRIA"), -1.0), c.esperado);
    }
}

TEST(IniFileNumbers, BooleansAreIntegersWithZeroFalse)
{
    const struct {
        QByteArray texto;
        bool comPadraoFalso;
        bool comPadraoVerdadeiro;
    } casos[] = {
        {"1", true, true},  {"0", false, false},  {"2", true, true},    {"-1", true, true},
        {"0x0", false, false}, {"abc", false, true}, {"", false, true}, {"true", false, true},
        {"False", false, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        IniFile ini = deDados("[TEF]\r\nVIAS=" + c.texto + "\r\n");
        EXPECT_EQ(ini.readBool(QStringLiteral("TEF"), QStringLiteral("VIAS"), false), c.comPadraoFalso);
        EXPECT_EQ(ini.readBool(QStringLiteral("TEF"), QStringLiteral("VIAS"), true), c.comPadraoVerdadeiro);
    }
}

TEST(IniFileNumbers, WrittenNumbersFollowTheProfileConventions)
{
    IniFile ini;
    ASSERT_TRUE(ini.writeBool(QStringLiteral("G"), QStringLiteral("SIM"), true));
    ASSERT_TRUE(ini.writeBool(QStringLiteral("G"), QStringLiteral("NAO"), false));
    ASSERT_TRUE(ini.writeInteger(QStringLiteral("G"), QStringLiteral("NEG"), -12));
    ASSERT_TRUE(ini.writeFloat(QStringLiteral("G"), QStringLiteral("SANGRIA"), 150.75));
    ASSERT_TRUE(ini.writeFloat(QStringLiteral("G"), QStringLiteral("ZERO"), 0.0));
    ASSERT_TRUE(ini.writeFloat(QStringLiteral("G"), QStringLiteral("DIZIMA"), 0.1 + 0.2));

    EXPECT_EQ(ini.data(), QByteArray("[G]\r\nSIM=1\r\nNAO=0\r\nNEG=-12\r\nSANGRIA=150,75\r\nZERO=0\r\nDIZIMA=0,3\r\n"));
    EXPECT_TRUE(ini.readBool(QStringLiteral("G"), QStringLiteral("SIM"), false));
    EXPECT_FALSE(ini.readBool(QStringLiteral("G"), QStringLiteral("NAO"), true));
    EXPECT_EQ(ini.readInteger(QStringLiteral("G"), QStringLiteral("NEG"), 0), -12);
    EXPECT_DOUBLE_EQ(ini.readFloat(QStringLiteral("G"), QStringLiteral("SANGRIA"), 0), 150.75);
}

// ---------------------------------------------------------------------------
// Files and robustness

TEST(IniFileFiles, MissingFileIsEmptyAndUnusablePathsReportErrors)
{
    QTemporaryDir dir(test::testTempRoot() + QStringLiteral("/ini-XXXXXX"));
    ASSERT_TRUE(dir.isValid());

    IniFile ausente;
    EXPECT_TRUE(ausente.load(dir.filePath(QStringLiteral("ArqVerifica.ini"))));
    EXPECT_TRUE(ausente.sections().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("ArqVerifica.ini")))); // reading creates nothing

    IniFile pasta;
    EXPECT_FALSE(pasta.load(dir.path())); // a folder is no file
    EXPECT_FALSE(pasta.errorString().isEmpty());
    EXPECT_TRUE(pasta.sections().isEmpty());

    // A save whose folder cannot exist (a file stands in the way) fails and
    // leaves that file alone.
    const QString bloqueio = dir.filePath(QStringLiteral("bloqueio"));
    gravaArquivo(bloqueio, "x");
    IniFile ini;
    ini.setPath(bloqueio + QStringLiteral("/ArqVerifica.ini"));
    ASSERT_TRUE(ini.writeString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA"), "001"));
    EXPECT_FALSE(ini.save());
    EXPECT_FALSE(ini.errorString().isEmpty());
    EXPECT_EQ(leArquivo(bloqueio), "x");

    // Saving over an existing file replaces it as a whole.
    const QString caminho = dir.filePath(QStringLiteral("ArqVerifica.ini"));
    gravaArquivo(caminho, "[PAFECF]\nCAIXA=001\n");
    IniFile existente(caminho);
    ASSERT_TRUE(existente.writeString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA"), "002"));
    ASSERT_TRUE(existente.save());
    EXPECT_EQ(leArquivo(caminho), "[PAFECF]\r\nCAIXA=002\r\n");
}

// An unreadable settings file must never pass for a missing one: its
// defaults would, for config.ini, open another database.
class IniFileUnreadable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Another user must reach the files of the cases below.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    }
    void TearDown() override
    {
        // Let the temporary folder go.
        for (const QString& p : restaurar) {
            QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

    // Only the owner may use it: another user's file (or folder) as root
    // makes it; as anyone else, not even the owner may.
    void soDoDono(const QString& caminho)
    {
        const auto dono = ::geteuid() == 0
            ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            : QFileDevice::Permissions();
        ASSERT_TRUE(QFile::setPermissions(caminho, dono));
        restaurar << caminho;
    }

    // What loading `caminho` does, as a user who is not the files' owner:
    // this process when it is not root (root reads anything), else a child
    // that drops to nobody. Empty when the load behaved; else what went wrong.
    static std::string verificaComoOutroUsuario(const QString& caminho)
    {
        const auto verifica = [&caminho]() -> std::string {
            IniFile ini;
            if (ini.load(caminho)) {
                return "read as " + std::string(ini.found() ? "a file" : "a missing file");
            }
            if (ini.errorString().isEmpty() || ini.found() || !ini.sections().isEmpty()) {
                return "no reason given";
            }
            try {
                IniFile lancado(caminho);
                return "constructor did not throw";
            } catch (const IniFileError& e) {
                const QString esperado = QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(caminho, ini.errorString());
                if (e.message() != esperado) {
                    return "message: " + e.message().toStdString();
                }
            }
            return {};
        };
        if (::geteuid() != 0) {
            return verifica();
        }
        int canal[2];
        if (::pipe(canal) != 0) {
            return "pipe";
        }
        const pid_t filho = ::fork();
        if (filho == 0) {
            ::close(canal[0]);
            std::string r = (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)
                ? verifica()
                : std::string("cannot become nobody");
            [[maybe_unused]] const auto n = ::write(canal[1], r.data(), r.size());
            ::_exit(0);
        }
        ::close(canal[1]);
        std::string r;
        char buf[256];
        ssize_t n;
        while ((n = ::read(canal[0], buf, sizeof buf)) > 0) {
            r.append(buf, size_t(n));
        }
        ::close(canal[0]);
        int estado = 0;
        ::waitpid(filho, &estado, 0);
        if (!WIFEXITED(estado)) {
            return "child crashed";
        }
        return r;
    }

    // Reachable by nobody, whom the checks run as under root.
    test::PastaOutroUsuario dir{QStringLiteral("pdv-ini-XXXXXX")};
    QStringList restaurar;
};

TEST_F(IniFileUnreadable, ExistingFileThatCannotBeReadIsAnErrorNamingItAndTheReason)
{
    // A folder in the file's place: unreadable for root as well.
    const QString pasta = dir.filePath(QStringLiteral("config.ini"));
    ASSERT_TRUE(QDir().mkpath(pasta));
    EXPECT_EQ(verificaComoOutroUsuario(pasta), "");

    // Another user's file: no permission to read.
    const QString alheio = dir.filePath(QStringLiteral("cupom.ini"));
    gravaArquivo(alheio, "[IMPRESSORA]\r\nNOME=impressos\\\r\n");
    soDoDono(alheio);
    EXPECT_EQ(verificaComoOutroUsuario(alheio), "");

    // A folder that cannot be searched: whether the file is there cannot be
    // told, so it must not count as missing.
    const QString fechada = dir.filePath(QStringLiteral("fechada"));
    ASSERT_TRUE(QDir().mkpath(fechada));
    gravaArquivo(fechada + QStringLiteral("/ArqVerifica.ini"), "[PAFECF]\r\nCAIXA=001\r\n");
    soDoDono(fechada);
    EXPECT_EQ(verificaComoOutroUsuario(fechada + QStringLiteral("/ArqVerifica.ini")), "");
}

TEST_F(IniFileUnreadable, OnlyAMissingFileReadsAsEmpty)
{
    const QString caminho = dir.filePath(QStringLiteral("ArqVerifica.ini"));
    IniFile ausente(caminho); // does not throw
    EXPECT_FALSE(ausente.found());
    EXPECT_TRUE(ausente.errorString().isEmpty());
    // Under a file, as well: nothing can be there.
    gravaArquivo(dir.filePath(QStringLiteral("arquivo")), "x");
    EXPECT_FALSE(IniFile(dir.filePath(QStringLiteral("arquivo/ArqVerifica.ini"))).found());

    gravaArquivo(caminho, "");
    IniFile vazio(caminho);
    EXPECT_TRUE(vazio.found());
    // Bytes alone come from no file.
    vazio.loadData("[PAFECF]\r\n");
    EXPECT_FALSE(vazio.found());
}

TEST(IniFileFiles, EveryLeadingByteOrderMarkIsIgnoredAndSavingKeepsTheMeaning)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    const struct {
        const char* caso;
        QByteArray dados;
        QByteArray caixa; // the value [PAFECF] CAIXA must read
    } casos[] = {
        {"one mark", bom + "[PAFECF]\r\nCAIXA=001\r\n", "001"},
        {"two marks", bom + bom + "[PAFECF]\r\nCAIXA=001\r\n", "001"},
        {"three marks, LF lines", bom + bom + bom + "[PAFECF]\nCAIXA=001\n", "001"},
        {"two marks before a comment", bom + bom + "; terminal\r\n[PAFECF]\r\nCAIXA=001\r\n", "001"},
        {"two marks before blanks", bom + bom + "  [PAFECF]\r\nCAIXA=001\r\n", "001"},
        {"mark inside a value stays", bom + "[PAFECF]\r\nCAIXA=" + bom + "001\r\n", bom + "001"},
    };
    QTemporaryDir dir(test::testTempRoot() + QStringLiteral("/ini-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString caminho = dir.filePath(QStringLiteral("ArqVerifica.ini"));
    const QString secao = QStringLiteral("PAFECF");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        IniFile ini = deDados(c.dados);
        EXPECT_EQ(ini.sections(), QStringList{secao});
        EXPECT_EQ(ini.readString(secao, QStringLiteral("CAIXA")), c.caixa);
        EXPECT_FALSE(ini.data().startsWith(bom));

        // Saved untouched, the file reads the same.
        gravaArquivo(caminho, c.dados);
        IniFile doArquivo(caminho);
        ASSERT_TRUE(doArquivo.save());
        IniFile salvo(caminho);
        EXPECT_EQ(salvo.sections(), QStringList{secao});
        EXPECT_EQ(salvo.readString(secao, QStringLiteral("CAIXA")), c.caixa);

        // A write changes that key, in its section, and nothing else.
        ASSERT_TRUE(salvo.writeString(secao, QStringLiteral("CAIXA"), "002"));
        ASSERT_TRUE(salvo.writeString(secao, QStringLiteral("Porta"), "COM1"));
        ASSERT_TRUE(salvo.save());
        const IniFile relido(caminho);
        EXPECT_EQ(relido.sections(), QStringList{secao});
        EXPECT_EQ(relido.readString(secao, QStringLiteral("CAIXA")), "002");
        EXPECT_EQ(relido.readString(secao, QStringLiteral("Porta")), "COM1");
        EXPECT_FALSE(leArquivo(caminho).startsWith(bom));
    }

    // Nothing but marks is an empty file.
    EXPECT_TRUE(deDados(bom + bom).data().isEmpty());
}

TEST(IniFileRobustness, GarbageNeitherCrashesNorStopsLaterWrites)
{
    // Random bytes rich in the characters the reader cares about.
    static const char kEspeciais[] = {'[', ']', '=', ';', '\r', '\n', ' ', '\t', '\0', char(0xEF), char(0xFF)};
    QRandomGenerator rng(20240611);
    for (int rodada = 0; rodada < 300; ++rodada) {
        QByteArray lixo;
        const int tamanho = int(rng.bounded(600));
        for (int i = 0; i < tamanho; ++i) {
            lixo += rng.bounded(3) == 0 ? kEspeciais[rng.bounded(int(sizeof kEspeciais))] : char(rng.bounded(256));
        }
        SCOPED_TRACE(rodada);

        IniFile ini = deDados(lixo);
        for (const QString& s : ini.sections()) {
            for (const QString& k : ini.keys(s)) {
                (void)ini.readFloat(s, k, 0.0);
                (void)ini.readBool(s, k, false);
            }
        }
        // Once written, the file reads back the same and is stable.
        const QByteArray normalizado = ini.data();
        IniFile relido = deDados(normalizado);
        EXPECT_EQ(relido.data(), normalizado);

        ASSERT_TRUE(ini.writeString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA"), "001"));
        ASSERT_TRUE(ini.writeInteger(QStringLiteral("GERAL"), QStringLiteral("DECIMAIS"), 3));
        IniFile depois = deDados(ini.data());
        if (depois.readString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA")) != "001"
            || depois.readInteger(QStringLiteral("GERAL"), QStringLiteral("DECIMAIS"), -1) != 3) {
            ADD_FAILURE() << "written keys lost in garbage: " << lixo.toHex().toStdString();
        }
    }
}

} // namespace
} // namespace pdv
