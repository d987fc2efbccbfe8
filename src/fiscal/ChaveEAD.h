#pragma once
// The application's RSA private key that signs the fiscal-menu files (EAD).
//
// The key is installation data and never lives in the program: the terminal
// settings name a PEM file,
//
//   [EAD]
//   CHAVEPRIVADA=chaves\ead.pem
//
// a path relative to the terminal folder ("\" or "/" separators) or an
// absolute path. The file must hold an RSA private key in PEM form without a
// passphrase ("BEGIN RSA PRIVATE KEY" or "BEGIN PRIVATE KEY"). Protect it
// with the file's permissions. Neither the key nor any part of it appears
// in an error text.

#include "common/Recusa.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace pdv {

// A key that cannot be used; shown as an error.
class EChaveEADError : public Recusa {
public:
    explicit EChaveEADError(const QString& message) : Recusa(message, TipoMensagem::Erro) {}
    QString message() const { return texto(); }
};

// The PEM text of the key named by [EAD] CHAVEPRIVADA of the settings file
// `arquivoConfiguracao`, exactly as the key file holds it. Throws
// EChaveEADError when the settings file cannot be read, the setting is
// missing or empty, the key file is missing or unreadable, or it holds no
// usable RSA private key (not PEM, protected by a passphrase, another key
// type).
QByteArray LeChavePrivadaEAD(const QString& arquivoConfiguracao);

} // namespace pdv
