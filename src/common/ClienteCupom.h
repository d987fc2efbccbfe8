#pragma once
// The customer identified for the next receipt. One process-wide record,
// overwritten at every identification and read when a sale is opened: the
// sale copies it when its ID is one of the contacts (an ID of 0, or one
// that is not a contact, leaves the sale with the anonymous consumer).

#include <QString>

namespace pdv {

struct TClienteCupom {
    qint32 ID = 0;
    QString Cliente;
    QString Endereco;
    QString Numero;
    QString Complemento;
    QString Bairro;
    QString Cidade;
    QString UF;
    QString Cep;
    QString CPF;
    QString Identidade;
    QString Placa;
    QString Odometro;
};

// The identified customer; lives for the whole run.
extern TClienteCupom gClienteCupom;

} // namespace pdv
