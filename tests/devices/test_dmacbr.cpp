// The device module: the process-wide accessor, the SAT identity bytes and
// the EAD private key read from the PEM file the terminal settings name.

#include "common/Terminal.h"
#include "fiscal/ChaveEAD.h"
#include "fiscal/DmAcBr.h"

#include "ScratchDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace pdv {
namespace {

TEST(TDmAcBrAtual, IsTheLiveModuleAndNoneBeforeOrAfter)
{
    EXPECT_THROW(TDmAcBr::atual(), std::logic_error);
    {
        TDmAcBr dm;
        EXPECT_EQ(&TDmAcBr::atual(), &dm);
    }
    EXPECT_THROW(TDmAcBr::atual(), std::logic_error);
}

TEST(TDmAcBrAtual, DestroyingAnOlderModuleLeavesTheNewerOneCurrent)
{
    auto velho = std::make_unique<TDmAcBr>();
    TDmAcBr novo;
    EXPECT_EQ(&TDmAcBr::atual(), &novo);
    velho.reset();
    EXPECT_EQ(&TDmAcBr::atual(), &novo);
}

TEST(TDmAcBrSAT, ActivationCodeAndSignACAreHandedOverAs8BitBytes)
{
    TDmAcBr dm;
    dm.sCodAtivacao = QStringLiteral("Ativação123");
    dm.sSwHAssinatura = QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT+/=");
    EXPECT_EQ(dm.ACBrSAT1GetcodigoDeAtivacao(), QByteArray("Ativa\xE7\xE3o123"));
    EXPECT_EQ(dm.ACBrSAT1GetsignAC(), QByteArray("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT+/="));
}

// ---------------------------------------------------------------------------
// EAD private key

using Chave = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Chave rsa() { return Chave(EVP_RSA_gen(1024), &EVP_PKEY_free); }
Chave ec() { return Chave(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

// The PEM text an OpenSSL writer produces.
QByteArray pem(const std::function<int(BIO*)>& escreve)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || escreve(bio.get()) != 1) {
        ADD_FAILURE() << "OpenSSL could not write the test key";
        return {};
    }
    char* dados = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &dados);
    return QByteArray(dados, static_cast<qsizetype>(n));
}

class ChaveEAD : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_pastaAnterior = pastaTerminal();
        setPastaTerminal(m_dir.path());
    }
    void TearDown() override { setPastaTerminal(m_pastaAnterior); }

    void escreve(const QString& relativo, const QByteArray& conteudo)
    {
        const QString caminho = m_dir.filePath(relativo);
        QDir().mkpath(QFileInfo(caminho).path());
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(conteudo);
    }
    void configura(const QByteArray& secaoEAD)
    {
        escreve(QStringLiteral("ArqVerifica.ini"), "[PAFECF]\r\nCAIXA=001\r\n" + secaoEAD);
    }

    // The error text of reading the key; fails the test when none came.
    QString erro()
    {
        try {
            dm.ACBrEAD1GetChavePrivada();
        } catch (const EChaveEADError& e) {
            return e.message();
        }
        ADD_FAILURE() << "the key was accepted";
        return {};
    }

    QTemporaryDir m_dir{test::testTempRoot() + QStringLiteral("/ead-XXXXXX")};
    QString m_pastaAnterior;
    TDmAcBr dm;
};

TEST_F(ChaveEAD, ReturnsTheKeyFileNamedRelativeToTheTerminalFolder)
{
    const Chave k = rsa();
    const QByteArray pkcs1 =
        pem([&](BIO* b) { return PEM_write_bio_PrivateKey_traditional(b, k.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    ASSERT_TRUE(pkcs1.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    escreve(QStringLiteral("chaves/ead.pem"), pkcs1);
    configura("[EAD]\r\nCHAVEPRIVADA=chaves\\ead.pem\r\n");
    EXPECT_EQ(dm.ACBrEAD1GetChavePrivada(), pkcs1);
}

TEST_F(ChaveEAD, AcceptsAPkcs8KeyByAbsolutePath)
{
    const Chave k = rsa();
    const QByteArray pkcs8 =
        pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, k.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    ASSERT_TRUE(pkcs8.startsWith("-----BEGIN PRIVATE KEY-----"));
    escreve(QStringLiteral("fora/chave.pem"), pkcs8);
    configura("[EAD]\r\nCHAVEPRIVADA=" + QFile::encodeName(m_dir.filePath(QStringLiteral("fora/chave.pem"))) + "\r\n");
    EXPECT_EQ(dm.ACBrEAD1GetChavePrivada(), pkcs8);
}

TEST_F(ChaveEAD, RefusesEveryUnusableSettingOrFileWithoutShowingTheKey)
{
    const Chave k = rsa();
    const Chave kEc = ec();
    const QByteArray publica = pem([&](BIO* b) { return PEM_write_bio_PUBKEY(b, k.get()); });
    const QByteArray cifrada = pem([&](BIO* b) {
        static unsigned char senha[] = "segredo";
        return PEM_write_bio_PrivateKey(b, k.get(), EVP_aes_128_cbc(), senha, 7, nullptr, nullptr);
    });
    const QByteArray cifradaPkcs1 = pem([&](BIO* b) {
        static unsigned char senha[] = "segredo";
        return PEM_write_bio_PrivateKey_traditional(b, k.get(), EVP_aes_128_cbc(), senha, 7, nullptr, nullptr);
    });
    const QByteArray curva =
        pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, kEc.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    const QByteArray cortada =
        pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, k.get(), nullptr, nullptr, 0, nullptr, nullptr); })
            .left(300);

    struct Caso {
        const char* nome;
        QByteArray ini;     // ArqVerifica.ini contents; empty = no file
        QByteArray arquivo; // contents of chave.pem; empty = no key file
        const char* trecho; // part of the expected error text
    };
    const QByteArray aponta = "[EAD]\r\nCHAVEPRIVADA=chave.pem\r\n";
    const std::vector<Caso> casos = {
        {"no settings file", {}, {}, "não configurada"},
        {"no [EAD] section", "[PAFECF]\r\nCAIXA=001\r\n", {}, "não configurada"},
        {"empty setting", "[EAD]\r\nCHAVEPRIVADA=  \r\n", {}, "não configurada"},
        {"missing key file", aponta, {}, "não encontrado"},
        {"not PEM", aponta, "isto não é uma chave\n", "não contém uma chave privada"},
        {"public key only", aponta, publica, "não contém uma chave privada"},
        {"truncated PEM", aponta, cortada, "não contém uma chave privada"},
        {"passphrase", aponta, cifrada, "protegida por senha"},
        {"passphrase, traditional form", aponta, cifradaPkcs1, "protegida por senha"},
        {"not RSA", aponta, curva, "não é uma chave RSA"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        QFile::remove(m_dir.filePath(QStringLiteral("ArqVerifica.ini")));
        QFile::remove(m_dir.filePath(QStringLiteral("chave.pem")));
        if (!c.ini.isEmpty()) {
            escreve(QStringLiteral("ArqVerifica.ini"), c.ini);
        }
        if (!c.arquivo.isEmpty()) {
            escreve(QStringLiteral("chave.pem"), c.arquivo);
        }
        const QString msg = erro();
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.trecho))) << msg.toStdString();
        // No line of the key file may leak into the message.
        for (const QByteArray& linha : c.arquivo.split('\n')) {
            if (linha.size() > 8) {
                EXPECT_FALSE(msg.contains(QString::fromLatin1(linha))) << msg.toStdString();
            }
        }
    }
}

} // namespace
} // namespace pdv
