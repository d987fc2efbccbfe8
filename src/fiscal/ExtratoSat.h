#pragma once
// The CF-e-SAT receipt ("extrato"): the signed document the unit returned,
// read into plain values, and laid out as a device-independent list of
// blocks (text lines, separators, a Code 128 barcode, a QR code) that the
// ESC/POS printer turns into bytes and the page printer paints.
//
// Numbers are printed the Brazilian way (decimal comma, "." between
// thousands) whatever the machine's locale.

#include "common/Money.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace pdv {

struct TItemCFe {
    int nItem = 0;
    QString cProd;
    QString xProd;
    QString uCom;
    Money qCom;
    Money vUnCom;
    Money vProd;
    Money vDesc;
    Money vOutro;
    Money vItem;
    Money vRatDesc;
    Money vRatAcr;
    Money vItem12741;
    bool temVItem12741 = false;
    // ISSQN items: the deduction and the ISSQN base.
    bool issqn = false;
    Money vDeducISSQN;
    Money vBCISSQN;
};

struct TPagamentoCFe {
    QString cMP;
    Money vMP;
};

struct TObsFiscoCFe {
    QString xCampo;
    QString xTexto;
};

// A signed CF-e (sale) or CFeCanc (cancellation), as far as the receipt needs it.
struct TDadosCFe {
    bool cancelamento = false;
    QString chave;       // 44 digits of infCFe@Id
    QString chaveCancelada; // cancellation: 44 digits of infCFe@chCanc
    // ide
    QString cUF;
    QString nserieSAT;
    QString nCFe;
    QString dEmi;        // AAAAMMDD
    QString hEmi;        // HHMMSS
    QString tpAmb;
    QString signAC;
    QString assinaturaQRCODE;
    // emit
    QString emitCNPJ;
    QString emitXNome;
    QString emitXFant;
    QString xLgr, nro, xCpl, xBairro, xMun, CEP;
    QString emitIE;
    QString emitIM;
    // dest
    QString destDocumento; // CPF or CNPJ digits, empty when none
    QString destXNome;
    // entrega
    bool temEntrega = false;
    QString entXLgr, entNro, entXCpl, entXBairro, entXMun, entUF;
    QList<TItemCFe> itens;
    // total
    Money vProd;
    Money vDesc;
    Money vOutro;
    Money vCFe;
    QString vCFeTexto; // as the document writes it (the QR code carries it so)
    Money vDescSubtot;
    Money vAcresSubtot;
    Money vCFeLei12741;
    bool temVCFeLei12741 = false;
    // pgto
    QList<TPagamentoCFe> pagamentos;
    Money vTroco;
    QList<TObsFiscoCFe> obsFisco;
    QString infCpl;

    // The test unit's document: tpAmb 2 or the homologation signAC.
    bool teste() const;
    // The state's initials from cUF ("SP" for 35), empty when unknown.
    QString uf() const;
};

// Reads a signed CF-e or CFeCanc. A text that is not such a document (not
// XML, another root, no 44-digit Id) raises TErroImpressora.
TDadosCFe LeCFe(const QByteArray& xml);

// The homologation signAC that marks a test document.
inline const QString kSignACTeste = QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");

// The QR code data: key|dEmi hEmi|vCFe|consumer document|assinaturaQRCODE.
QString DadosQRCodeCFe(const TDadosCFe& d);
// The 44 digits in 11 groups of 4, separated by a space.
QString ChaveEmGrupos(const QString& chave);
// The Portuguese description of a means of payment (cMP).
QString DescricaoMeioPagamento(const QString& cMP);
// A CPF or CNPJ with its punctuation (other lengths as they are).
QString FormataDocumento(const QString& digitos);
// A number with the decimals of a mask such as "0.0000" ("0,##" counts too),
// decimal comma, "." between thousands.
QString FormataComMascara(Money valor, const QString& mascara);

// One block of the laid-out receipt.
struct TBlocoExtrato {
    enum class Tipo { Texto, Separador, CodigoBarras, QRCode };
    enum class Alinhamento { Esquerda, Centro, Direita };
    Tipo tipo = Tipo::Texto;
    QString texto; // the line, the barcode's digits or the QR data
    Alinhamento alinhamento = Alinhamento::Esquerda;
    bool negrito = false;
    bool condensado = false;
};

struct TDocumentoExtrato {
    int colunas = 48;          // characters of a normal line
    int colunasCondensado = 64; // characters of a condensed line
    QList<TBlocoExtrato> blocos;
    // The text lines only, as they read (barcodes and QR codes as a
    // bracketed note): what a reviewer checks and what ppTexto prints.
    QStringList textos() const;
};

struct TOpcoesExtrato {
    int colunas = 48;
    // Condensed lines at the width of normal ones (a printer that takes
    // text only).
    bool semFonteCondensada = false;
    bool resumido = false;
    bool umaLinha = false;      // each item on one line
    bool imprimeQRCode = true;
    QString mascaraQCom = QStringLiteral("0.0000");
    QString mascaraVUnCom = QStringLiteral("0.000");
    QString site;
    QString mensagemQRCode;
};

// Condensed characters on a line of `colunas` normal ones (font B on the
// same paper).
int colunasCondensadas(int colunas);

// The sale receipt (full, or summary without legend and items).
TDocumentoExtrato MontaExtratoVenda(const TDadosCFe& venda, const TOpcoesExtrato& opcoes);
// The cancellation receipt: both documents.
TDocumentoExtrato MontaExtratoCancelamento(const TDadosCFe& venda, const TDadosCFe& cancelamento,
                                           const TOpcoesExtrato& opcoes);

} // namespace pdv
