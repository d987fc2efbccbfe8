#pragma once
// The customer identification of F2 without its window: the boxes the
// window shows, the anonymous consumer they start from, the document check
// when the CPF box is left, the confirmation that fills the process-wide
// record (gClienteCupom) the next sale copies, and the contact list F4
// picks from. The window (ui/FrmIdenticaCliente) only forwards to this.

#include "common/ClienteCupom.h"

#include <QString>

#include <vector>

namespace pdv::pos {

inline constexpr const char* kTituloIdentificaCliente = "Identificação do Cliente";
inline constexpr const char* kMsgDocumentoInvalido = "O Documento informado é inválido. Verifique!!!";
inline constexpr const char* kMsgSelecioneClientePadrao = "É necessário selecionar o cliente padrão!";
inline constexpr const char* kMsgCPFInvalido = "O CPF informado é inválido!";
// The document the anonymous consumer's contact carries.
inline constexpr const char* kDocumentoConsumidor = "11111111111";

// The CPF box as it is left: its digits, which must be a valid CPF (11
// digits) or CNPJ (14 digits). Any other count, an empty box included, is
// refused with kMsgDocumentoInvalido.
QString ValidaDocumentoCliente(const QString& texto);

// One row of the contact list F4 picks from.
struct TContatoLista {
    int id = 0;
    QString nome;
    QString documento;
    QString cidade;
    QString uf;
};

// Every contact not marked inactive, by name.
std::vector<TContatoLista> ListaContatos();

class TIdentificaCliente {
public:
    // What the boxes show and what the operator typed (ID unused: see
    // IDCLiente).
    TClienteCupom campos;
    // The contact chosen; 0 when there is none.
    int IDCLiente = 0;
    bool sOK = false;

    // On show: gClienteCupom becomes the anonymous consumer (CLIENTE_PADRAO
    // of the company settings; plate and odometer kept from the previous
    // identification), IDCLiente that contact, the boxes a copy of the
    // record with name and CPF left empty for the consumer's placeholder
    // document.
    void FormShow();

    // F4: the contact `id` picked from the list fills IDCLiente and the
    // boxes it has (plate and odometer stay as typed). False when there is
    // no such contact (nothing changes).
    bool SelecionaContato(int id);

    // F2. No contact chosen: warns kMsgSelecioneClientePadrao through the
    // operator and answers false (the window then opens the contact list).
    // A document that is neither a valid CPF nor a valid CNPJ refuses with
    // kMsgCPFInvalido; an empty one is accepted. Otherwise gClienteCupom
    // takes IDCLiente and every box, sOK becomes true and the answer is true.
    bool Confirmar();

    // F3: sOK false and the anonymous consumer back in gClienteCupom and the
    // boxes.
    void Cancelar();

private:
    void carregaConsumidor();
};

} // namespace pdv::pos
