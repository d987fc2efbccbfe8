#include "fiscal/ChaveEAD.h"

#include "common/IniFile.h"
#include "common/Terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace pdv {

namespace {

// Refuses to ask for a passphrase: an encrypted key cannot be used unattended.
int semSenha(char* /*buf*/, int /*size*/, int /*rwflag*/, void* /*u*/) { return -1; }

struct LiberaBio {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct LiberaChave {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

} // namespace

QByteArray LeChavePrivadaEAD(const QString& arquivoConfiguracao)
{
    IniFile ini;
    if (!ini.load(arquivoConfiguracao)) {
        throw EChaveEADError(QStringLiteral("Não foi possível ler o arquivo de configuração %1: %2")
                                 .arg(arquivoConfiguracao, ini.errorString()));
    }
    const QString nome =
        IniFile::decodeText(ini.readString(QStringLiteral("EAD"), QStringLiteral("CHAVEPRIVADA"))).trimmed();
    if (nome.isEmpty()) {
        throw EChaveEADError(QStringLiteral("Chave privada do EAD não configurada ([EAD] CHAVEPRIVADA em %1)")
                                 .arg(QFileInfo(arquivoConfiguracao).fileName()));
    }
    const QString caminho = QDir::isAbsolutePath(nome) ? nome : caminhoTerminal(nome);

    QFile arquivo(caminho);
    if (!arquivo.exists()) {
        throw EChaveEADError(QStringLiteral("Arquivo da chave privada do EAD não encontrado: %1").arg(caminho));
    }
    if (!arquivo.open(QIODevice::ReadOnly)) {
        throw EChaveEADError(QStringLiteral("Não foi possível ler o arquivo da chave privada do EAD %1: %2")
                                 .arg(caminho, arquivo.errorString()));
    }
    const QByteArray pem = arquivo.readAll();
    arquivo.close();

    if (pem.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") || pem.contains("Proc-Type: 4,ENCRYPTED")) {
        throw EChaveEADError(QStringLiteral("A chave privada do EAD em %1 está protegida por senha").arg(caminho));
    }
    std::unique_ptr<BIO, LiberaBio> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    std::unique_ptr<EVP_PKEY, LiberaChave> chave(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, semSenha, nullptr) : nullptr);
    ERR_clear_error();
    if (!chave) {
        throw EChaveEADError(
            QStringLiteral("O arquivo %1 não contém uma chave privada em formato PEM").arg(caminho));
    }
    if (EVP_PKEY_get_base_id(chave.get()) != EVP_PKEY_RSA) {
        throw EChaveEADError(QStringLiteral("A chave privada do EAD em %1 não é uma chave RSA").arg(caminho));
    }
    return pem;
}

} // namespace pdv
