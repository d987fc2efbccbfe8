#pragma once
// The printers of the CF-e-SAT receipt ("extrato") and their settings:
//
// - TPosPrinter: a small ESC/POS driver for thermal receipt printers. It
//   writes the receipt's bytes, in the chosen code page, to a raw printer
//   destination (common/Impressora.h: a CUPS queue, a device such as
//   /dev/usb/lp0 or a spool folder).
// - TSATExtratoESCPOS: the receipt printed through TPosPrinter.
// - TSATExtratoFortes: the receipt printed on a system printer (a page
//   printer behind CUPS), with paper width, margins and preview.
//
// ConfiguraRecibo chooses one of the two receipts and applies the company's
// receipt settings to it (the sale screen's PrepararImpressao hands them
// over); the receipt layout itself is the SAT step's business and uses these
// settings.

#include "common/Recusa.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace pdv {

// Thrown by the receipt printers with a message for the operator.
// Shown as an error.
class TErroImpressora : public Recusa {
public:
    explicit TErroImpressora(const QString& mensagem) : Recusa(mensagem, TipoMensagem::Erro) {}
    QString mensagem() const { return texto(); }
};

// Ordinals as the company settings store them (SAT_POS_MODELO).
enum class TModeloPosPrinter { ppTexto, ppEscPosEpson, ppEscBematech, ppEscDaruma, ppEscElgin, ppEscDiebold };
// Ordinals as the company settings store them (SAT_POS_PAGCODIGO).
enum class TPaginaCodigo { pcNone, pc437, pc850, pc852, pc860, pcUTF8, pc1252 };

// A stored ordinal as a model or code page; an ordinal outside the list
// gives ppTexto / pcNone (plain text, nothing the printer could misread).
TModeloPosPrinter modeloPosPrinter(int ordinal);
TPaginaCodigo paginaCodigo(int ordinal);

// ESC/POS receipt printer.
//
// Every ESC model speaks the common ESC/POS set (Epson's numbering of the
// code pages: 437 = 0, 850 = 2, 860 = 3, 1252 = 16, 852 = 18). ppTexto sends
// only the text and line feeds, no command at all. pcNone and pc1252 write
// Windows-1252 bytes (pcNone selects no code page on the printer), pcUTF8
// writes UTF-8; a character the code page lacks becomes "?".
class TPosPrinter {
public:
    // Settings; they take effect from the next receipt.
    TModeloPosPrinter Modelo = TModeloPosPrinter::ppTexto;
    TPaginaCodigo PaginaDeCodigo = TPaginaCodigo::pc850;
    QString Porta;              // raw printer name (common/Impressora.h)
    int ColunasFonteNormal = 48;
    int LinhasEntreCupons = 0;  // lines fed after each receipt
    int EspacoEntreLinhas = 0;  // line spacing in dots; 0 = the printer's default
    bool CortaPapel = false;    // cut after each receipt
    int QRCodeTipo = 2;         // QR model
    int QRCodeLarguraModulo = 4;
    int QRCodeErrorLevel = 0;   // 0 L, 1 M, 2 Q, 3 H
    // The receipt's QR code as a raster image (GS v 0) drawn by the program,
    // for printers without the native QR code command (GS ( k); terminal
    // setting cupom.ini [IMPRESSORA] QRCODE_IMAGEM=S.
    bool QRCodeImagem = false;

    // Active means the port was found; printing activates when needed.
    bool Ativo() const { return m_ativo; }
    // Throws TErroImpressora when the port cannot be opened.
    void Ativar();
    void Desativar() { m_ativo = false; }

    // The bytes of the pieces of a receipt (nothing is sent).
    QByteArray Codificar(const QString& texto) const;
    QByteArray ComandoInicializar() const; // reset, code page, line spacing
    QByteArray ComandoNegrito(bool ligado) const;
    QByteArray ComandoAvancarLinhas(int linhas) const;
    QByteArray ComandoCorte() const;
    QByteArray ComandoQRCode(const QString& conteudo) const;
    // A whole receipt: initialisation, each line followed by LF, the lines
    // between receipts and the cut when asked.
    QByteArray BytesRecibo(const QStringList& linhas) const;

    // Prints the lines as one job on the port (activating first). Throws
    // TErroImpressora when the port cannot be opened.
    void ImprimirLinhas(const QStringList& linhas);
    // Sends bytes already built as one job.
    void ImprimirBytes(const QByteArray& bytes);

private:
    bool escapes() const { return Modelo != TModeloPosPrinter::ppTexto; }
    bool m_ativo = false;
};

// Shown under the QR code, as the receipt components are set up at design.
inline const QString kMensagemQRCodeSAT = QStringLiteral(
    "Consulte o QR Code pelo aplicativo  \"De olho na nota\", disponível na AppStore (Apple) e PlayStore (Android)");

// Settings shared by the two receipts.
struct TSATExtrato {
    bool ImprimeQRCode = false;
    QString Site;          // the site line ("Fone:... - www...")
    QString LogoArquivo;   // the logo's file, empty for none
    QByteArray Logo;       // the logo's bytes (JPEG)
    QString MascaraQCom = QStringLiteral("0.0000");
    QString MascaraVUnCom = QStringLiteral("0.000");
    QString MensagemQRCode = kMensagemQRCodeSAT;
};

// The receipt on the ESC/POS printer.
struct TSATExtratoESCPOS : TSATExtrato {
    TPosPrinter* PosPrinter = nullptr;
    bool ImprimeEmUmaLinha = false; // each item on one line

    // The receipt of a signed CF-e (full or summary) and of a cancellation
    // (the sale's CF-e and the signed CFeCanc), printed as one job on
    // PosPrinter (fiscal/ExtratoEscPos.cpp). A document that cannot be read,
    // or a printer that fails, raises TErroImpressora; a document that cannot
    // be read prints nothing.
    void ImprimirExtrato(const QByteArray& xml);
    void ImprimirExtratoResumido(const QByteArray& xml);
    void ImprimirExtratoCancelamento(const QByteArray& xmlVenda, const QByteArray& xmlCancelamento);
};

// The receipt on a system printer.
class TSATExtratoFortes : public TSATExtrato {
public:
    int LarguraBobina = 302; // paper width
    int MargemSuperior = 0;
    int MargemInferior = 0;
    int MargemEsquerda = 0;
    int MargemDireita = 0;
    bool MostrarPreview = false;

    // The same receipts on the system printer, painted by the window layer
    // (fiscal/ExtratoPagina.h); TErroImpressora as above, and when no window
    // layer is there to paint them.
    void ImprimirExtrato(const QByteArray& xml);
    void ImprimirExtratoResumido(const QByteArray& xml);
    void ImprimirExtratoCancelamento(const QByteArray& xmlVenda, const QByteArray& xmlCancelamento);

    // The printer; empty = the terminal's default receipt printer.
    QString Impressora() const { return m_impressora; }
    // Throws TErroImpressora ("Impressora ... não encontrada.") when the
    // printer cannot be opened; the choice is then left as it was.
    void setImpressora(const QString& nome);

private:
    QString m_impressora;
};

// The receipt components of the device module.
struct TComponentesRecibo {
    enum class TExtrato { Fortes, EscPos };

    TComponentesRecibo() { ACBrSATExtratoESCPOS1.PosPrinter = &ACBrPosPrinter1; }
    TComponentesRecibo(const TComponentesRecibo&) = delete;
    TComponentesRecibo& operator=(const TComponentesRecibo&) = delete;

    // Back to the settings of a new module.
    void reinicia();

    TPosPrinter ACBrPosPrinter1;
    TSATExtratoESCPOS ACBrSATExtratoESCPOS1;
    TSATExtratoFortes ACBrSATExtratoFortes1;
    // The receipt the SAT step prints.
    TExtrato extratoAtivo = TExtrato::Fortes;
};

// The company's receipt settings (its config.SAT_* columns) and the phone and
// site the receipt shows. Text flags are "S" for yes.
struct TConfigReciboSat {
    int SAT_IMPRESSORA = 0; // 1 the ESC/POS printer; anything else a system printer
    int SAT_POS_MODELO = 0;
    int SAT_POS_PAGCODIGO = 0;
    QString SAT_POS_PORTA;
    int SAT_POS_COLUNAS = 0;
    int SAT_POS_LINHAS = 0;
    int SAT_POS_ESPACO = 0;
    QString SAT_QRCODE;
    QString SAT_IMPUMALINHA;
    int SAT_IMP_LARGURA = 0;
    int SAT_IMP_TOPO = 0;
    int SAT_IMP_FUNDO = 0;
    int SAT_IMP_ESQUERDA = 0;
    int SAT_IMP_DIREITA = 0;
    QString SAT_IMP_PREVIEW;
    QString SAT_IMP_NOME; // system printer; empty keeps the one it has
    QString TELEFONE;
    QString SITE;
};

// Chooses the receipt the SAT step prints and applies the settings to it:
// SAT_IMPRESSORA 1 the ESC/POS receipt (the driver is closed and gets model,
// code page, port, columns, lines and spacing), any other value the
// system-printer receipt (a printer name that cannot be used is shown to the
// operator and the receipt keeps its printer). Both get "Fone:<phone> -
// <site>" and the logo imagens/Logo_Sat.jpg of the terminal folder when it
// exists (none otherwise).
void ConfiguraRecibo(TComponentesRecibo& c, const TConfigReciboSat& cfg);

} // namespace pdv
