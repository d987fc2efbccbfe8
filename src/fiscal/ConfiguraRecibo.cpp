// Chooses the printer of the CF-e-SAT receipt and applies the company's
// receipt settings to it.

#include "common/IniFile.h"
#include "common/Operator.h"
#include "common/Terminal.h"
#include "fiscal/ReciboSat.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace pdv {

namespace {

// The logo of the receipt, when the terminal has one.
void carregaLogo(TSATExtrato& extrato)
{
    // Both fields are cleared first, so a terminal whose logo file was removed or became
    // unreadable prints with no logo instead of a previous one.
    extrato.LogoArquivo.clear();
    extrato.Logo.clear();
    const QString caminho = caminhoTerminal(QStringLiteral("imagens\\Logo_Sat.jpg"));
    // A missing file is not an error: the receipt simply has no logo.
    if (!QFileInfo::exists(caminho)) {
        return;
    }
    QFile arquivo(caminho);
    // An unreadable file is only logged, and the receipt goes out without a logo.
    if (!arquivo.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("Logotipo do extrato ilegível: %1").arg(arquivo.errorString());
        return;
    }
    extrato.Logo = arquivo.readAll();
    // The path is set only after the bytes were read, so LogoArquivo is never filled without a
    // matching Logo.
    extrato.LogoArquivo = caminho;
}

} // namespace

// Points c.extratoAtivo at one of the two receipts, fills that receipt's settings, and then sets
// Site and the logo on whichever was chosen. The other receipt's settings are left as they were.
void ConfiguraRecibo(TComponentesRecibo& c, const TConfigReciboSat& cfg)
{
    TSATExtrato* extrato = nullptr;

    // Only the value 1 selects the ESC/POS receipt; any other value selects the system-printer
    // (Fortes) receipt.
    if (cfg.SAT_IMPRESSORA == 1) {
        c.extratoAtivo = TComponentesRecibo::TExtrato::EscPos;
        TPosPrinter& pos = c.ACBrPosPrinter1;
        pos.Desativar();
        pos.Modelo = modeloPosPrinter(cfg.SAT_POS_MODELO);
        pos.PaginaDeCodigo = paginaCodigo(cfg.SAT_POS_PAGCODIGO);
        pos.Porta = cfg.SAT_POS_PORTA;
        pos.ColunasFonteNormal = cfg.SAT_POS_COLUNAS;
        pos.LinhasEntreCupons = cfg.SAT_POS_LINHAS;
        pos.EspacoEntreLinhas = cfg.SAT_POS_ESPACO;
        // Printers without the QR code command get it as an image: a
        // setting of the terminal, since the company settings have none.
        const IniFile cupom(caminhoTerminal(QStringLiteral("cupom.ini")));
        // A missing key, or any value other than "S" (in any case, ignoring spaces), leaves the
        // printer using its native QR code command.
        pos.QRCodeImagem = IniFile::decodeText(cupom.readString(QStringLiteral("IMPRESSORA"), QStringLiteral("QRCODE_IMAGEM")))
                               .trimmed()
                               .compare(QLatin1String("S"), Qt::CaseInsensitive)
                           == 0;
        // Unlike the terminal's ini flag, these company flags must be exactly "S": "s" or " S"
        // turn them off.
        c.ACBrSATExtratoESCPOS1.ImprimeQRCode = cfg.SAT_QRCODE == QLatin1String("S");
        c.ACBrSATExtratoESCPOS1.ImprimeEmUmaLinha = cfg.SAT_IMPUMALINHA == QLatin1String("S");
        extrato = &c.ACBrSATExtratoESCPOS1;
    } else {
        c.extratoAtivo = TComponentesRecibo::TExtrato::Fortes;
        TSATExtratoFortes& fortes = c.ACBrSATExtratoFortes1;
        fortes.LarguraBobina = cfg.SAT_IMP_LARGURA;
        fortes.MargemSuperior = cfg.SAT_IMP_TOPO;
        fortes.MargemInferior = cfg.SAT_IMP_FUNDO;
        fortes.MargemEsquerda = cfg.SAT_IMP_ESQUERDA;
        fortes.MargemDireita = cfg.SAT_IMP_DIREITA;
        fortes.MostrarPreview = cfg.SAT_IMP_PREVIEW == QLatin1String("S");
        fortes.ImprimeQRCode = cfg.SAT_QRCODE == QLatin1String("S");
        // An empty name keeps the receipt's current printer.
        if (!cfg.SAT_IMP_NOME.isEmpty()) {
            try {
                fortes.setImpressora(cfg.SAT_IMP_NOME);
            } catch (const TErroImpressora& e) {
                operador().error(e.mensagem());
            }
        }
        extrato = &fortes;
    }

    // The phone and site are joined as given; empty settings still leave the "Fone:" and " - "
    // text.
    extrato->Site = QStringLiteral("Fone:") + cfg.TELEFONE + QStringLiteral(" - ") + cfg.SITE;
    carregaLogo(*extrato);
}

} // namespace pdv
