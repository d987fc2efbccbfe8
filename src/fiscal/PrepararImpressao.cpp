// Chooses the printer of the CF-e-SAT receipt and applies the company's
// receipt settings to it; run each time the sale screen is shown.

#include "common/Globals.h"
#include "common/Operator.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/ReciboSat.h"
#include "sales/DmTramix.h"

#include <QDebug>
#include <QFile>

#include <stdexcept>
#include <QFileInfo>

namespace pdv {

namespace {

// TELEFONE and SITE of the open company; read from the table when the
// company data set is not open.
std::pair<QString, QString> foneESite(const db::DataSet& empresa)
{
    // The open data set is used when it has a row. Otherwise the row is read with a query on the
    // current company id.
    if (empresa.isOpen() && !empresa.isEmpty()) {
        return {empresa.text(QStringLiteral("TELEFONE")), empresa.text(QStringLiteral("SITE"))};
    }
    const auto linhas = db::conexaoPadrao().query(QStringLiteral("select telefone, site from empresa where id = :pID"),
                                                  {{QStringLiteral("pID"), IDEmpresaAtual}});
    if (linhas.empty()) {
        // With no company row, both values are empty, and the site line becomes "Fone: - ".
        return {};
    }
    return {linhas.front().text(QStringLiteral("TELEFONE")), linhas.front().text(QStringLiteral("SITE"))};
}

// The logo of the receipt, when the terminal has one.
void carregaLogo(TSATExtrato& extrato)
{
    // Both fields are cleared first. If the file was removed or cannot be read, the receipt then
    // prints no logo instead of the one loaded on an earlier run.
    extrato.LogoArquivo.clear();
    extrato.Logo.clear();
    const QString caminho = caminhoTerminal(QStringLiteral("imagens\\Logo_Sat.jpg"));
    if (!QFileInfo::exists(caminho)) {
        return;
    }
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        // An unreadable logo is only logged, and the receipt is still set up without it.
        qWarning().noquote() << QStringLiteral("Logotipo do extrato ilegível: %1").arg(arquivo.errorString());
        return;
    }
    // Bytes and path are set together, and only after a successful read.
    extrato.Logo = arquivo.readAll();
    extrato.LogoArquivo = caminho;
}

} // namespace

void TDmTramix::PrepararImpressao()
{
    if (!DmAcBr) {
        // This is a programming-order error, not an operator error: the device module must exist
        // before the sale screen prepares printing.
        throw std::logic_error("PrepararImpressao: o módulo de dispositivos não foi criado");
    }
    TComponentesRecibo& c = DmAcBr->ComponentesRecibo;
    TSATExtrato* extrato = nullptr;

    // Only the value 1 selects ESC/POS. Any other value, including 0 from unset settings, selects
    // the system printer.
    if (sSAT_IMPRESSORA == 1) {
        c.extratoAtivo = TComponentesRecibo::TExtrato::EscPos;
        TPosPrinter& pos = c.ACBrPosPrinter1;
        // The driver is closed before its settings change. Printing reactivates it on demand, so
        // the next receipt opens the new port with the new model and code page.
        pos.Desativar();
        pos.Modelo = modeloPosPrinter(sSAT_POS_MODELO);
        pos.PaginaDeCodigo = paginaCodigo(sSAT_POS_PAGCODIGO);
        pos.Porta = sSAT_POS_PORTA;
        pos.ColunasFonteNormal = sSAT_POS_COLUNAS;
        pos.LinhasEntreCupons = sSAT_POS_LINHAS;
        pos.EspacoEntreLinhas = sSAT_POS_ESPACO;
        // The text flags count as yes only for an exact "S", so "s" or "Sim" mean no.
        c.ACBrSATExtratoESCPOS1.ImprimeQRCode = sSAT_QRCODE == QLatin1String("S");
        c.ACBrSATExtratoESCPOS1.ImprimeEmUmaLinha = sSAT_IMPUMALINHA == QLatin1String("S");
        extrato = &c.ACBrSATExtratoESCPOS1;
    } else {
        c.extratoAtivo = TComponentesRecibo::TExtrato::Fortes;
        TSATExtratoFortes& fortes = c.ACBrSATExtratoFortes1;
        fortes.LarguraBobina = sSAT_IMP_LARGURA;
        fortes.MargemSuperior = sSAT_IMP_TOPO;
        fortes.MargemInferior = sSAT_IMP_FUNDO;
        fortes.MargemEsquerda = sSAT_IMP_ESQUERDA;
        fortes.MargemDireita = sSAT_IMP_DIREITA;
        fortes.MostrarPreview = sSAT_IMP_PREVIEW == QLatin1String("S");
        fortes.ImprimeQRCode = sSAT_QRCODE == QLatin1String("S");
        if (!sSAT_IMP_NOME.isEmpty()) {
            try {
                // A printer name that cannot be opened is shown to the operator, and the receipt
                // keeps its previous printer. The rest of the setup still runs.
                fortes.setImpressora(sSAT_IMP_NOME);
            } catch (const TErroImpressora& e) {
                operador().error(e.mensagem());
            }
        }
        extrato = &fortes;
    }

    const auto [fone, site] = foneESite(CdsEmpresa);
    // The site line and the logo are applied to whichever receipt was chosen above, through the
    // shared base part.
    extrato->Site = QStringLiteral("Fone:") + fone + QStringLiteral(" - ") + site;
    carregaLogo(*extrato);
}

} // namespace pdv
