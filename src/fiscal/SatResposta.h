#pragma once
// The SAT unit's answers. Every function of the SAT library answers one text
// of fields separated by "|" (empty fields kept): the caller's session
// number, a five-digit return code whose first two digits name the function,
// the unit's message, and the code and message the tax authority asked the
// unit to relay. The sale and the cancellation add, on success, the signed
// CF-e and what identifies it; the operational status adds its 23 fields.
//
// InterpretaRespostaSat reads one answer into a TRespostaSat. An answer that
// does not fit (too few fields, a code that is not five digits or belongs to
// another function, a session that is not the caller's, a success without its
// document or with a malformed access key, a key or total other than those
// of the document it carries) is RespostaIlegivel: it is never taken for a
// success nor for a refusal.

#include "common/Money.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace pdv {

// The functions of the SAT library this program calls; the value is the
// two-digit prefix of their return codes.
enum class FuncaoSat {
    AtivarSAT = 4,
    EnviarDadosVenda = 6,
    CancelarUltimaVenda = 7,
    ConsultarSAT = 8,
    ConsultarStatusOperacional = 10,
    ConsultarNumeroSessao = 11,
    ConfigurarInterfaceDeRede = 12,
    AssociarAssinatura = 13,
};

// The library's name of the function ("EnviarDadosVenda").
const char* nomeFuncaoSat(FuncaoSat f);

struct TRespostaSat {
    int numeroSessao = 0;
    int codigoDeRetorno = 0;    // 6000 for "06000"
    QString codigoAlerta;       // CCCC of a sale or cancellation, "" when absent
    QString mensagemRetorno;
    int codigoSEFAZ = 0;        // 0 when the field is empty
    QString mensagemSEFAZ;
    QString RetornoStr;         // the whole answer, as the unit sent it
    QStringList campos;         // every field, in order

    // Sale / cancellation success (06000, 07000).
    QByteArray arquivoCFeBase64; // the signed CF-e, base64
    QString timeStamp;           // AAAAMMDDHHMMSS
    QString chaveConsulta;       // "CFe" + 44 digits
    Money valorTotalCFe;
    QString CPFCNPJValue;
    QString assinaturaQRCODE;

    // Operational status success (10000): the fields after the fifth,
    // trimmed (NSERIE first, ESTADO_OPERACAO last).
    QStringList status;

    // The function the code belongs to (its first two digits).
    int funcao() const { return codigoDeRetorno / 1000; }
    bool sucesso() const { return codigoDeRetorno % 1000 == 0; }
    // The decoded CF-e (empty when there is none).
    QByteArray xmlCFe() const;
    // The 44 digits of the access key (without "CFe").
    QString chave44() const { return chaveConsulta.mid(3); }
    // The QR code data: key|timestamp|total|consumer|signature.
    QString dadosQRCode() const;
    // The n-th status field by its 1-based position in the whole answer
    // (6 = NSERIE ... 28 = ESTADO_OPERACAO); "" when the unit left it out.
    QString campoStatus(int posicao) const;
};

// Reads an answer of `funcao` to the call made with session `sessao`.
// ConsultarNumeroSessao answers with the stored answer of the queried
// session (`sessaoConsultada`), in that session's own shape, or with an 11xxx
// code for our session.
TRespostaSat InterpretaRespostaSat(FuncaoSat funcao, const QString& texto, int sessao, int sessaoConsultada = -1);

// Reads an answer kept after the call (nfe_xml): a sale's or a
// cancellation's, in whichever shape the unit gave it (with or without the
// CCCC field), its fields by name. RespostaIlegivel as above.
TRespostaSat LeRespostaGuardadaSat(const QString& texto);

// Access key check digit (modulus 11 over the first 43 digits, weights 2..9
// from the right, 0 when 11 - r is 10 or 11). -1 when `base` is not 43 digits.
int DigitoChaveCFe(const QString& base);
// "CFe" + 44 digits whose last digit is the check digit of the others.
bool ChaveCFeValida(const QString& chaveConsulta);

} // namespace pdv
