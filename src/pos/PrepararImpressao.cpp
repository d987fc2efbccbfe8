/*
 * Copies the SAT receipt print settings held in dm, plus the company's phone and website, into one
 * receipt configuration and applies it to acbr's receipt components.
 */
#include "pos/PrepararImpressao.h"

#include "common/Globals.h"
#include "common/db/DataSet.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/ReciboSat.h"
#include "sales/DmTramix.h"

#include <utility>

namespace pdv {

namespace {

// TELEFONE and SITE of the open company; read from the table when the
// company data set is not open.
std::pair<QString, QString> foneESite(const db::DataSet& empresa)
{
    // The open data set is used only when it has a current row; otherwise the values come from a
    // query on IDEmpresaAtual.
    if (empresa.isOpen() && !empresa.isEmpty()) {
        return {empresa.text(QStringLiteral("TELEFONE")), empresa.text(QStringLiteral("SITE"))};
    }
    const auto linhas = db::conexaoPadrao().query(QStringLiteral("select telefone, site from empresa where id = :pID"),
                                                  {{QStringLiteral("pID"), IDEmpresaAtual}});
    // With no company row for IDEmpresaAtual, phone and site both come back empty and printing
    // setup goes on.
    if (linhas.empty()) {
        return {};
    }
    return {linhas.front().text(QStringLiteral("TELEFONE")), linhas.front().text(QStringLiteral("SITE"))};
}

} // namespace

void PrepararImpressao(TDmTramix& dm, TDmAcBr& acbr)
{
    TConfigReciboSat cfg;
    cfg.SAT_IMPRESSORA = dm.sSAT_IMPRESSORA;
    cfg.SAT_POS_MODELO = dm.sSAT_POS_MODELO;
    cfg.SAT_POS_PAGCODIGO = dm.sSAT_POS_PAGCODIGO;
    cfg.SAT_POS_PORTA = dm.sSAT_POS_PORTA;
    cfg.SAT_POS_COLUNAS = dm.sSAT_POS_COLUNAS;
    cfg.SAT_POS_LINHAS = dm.sSAT_POS_LINHAS;
    cfg.SAT_POS_ESPACO = dm.sSAT_POS_ESPACO;
    cfg.SAT_QRCODE = dm.sSAT_QRCODE;
    cfg.SAT_IMPUMALINHA = dm.sSAT_IMPUMALINHA;
    cfg.SAT_IMP_LARGURA = dm.sSAT_IMP_LARGURA;
    cfg.SAT_IMP_TOPO = dm.sSAT_IMP_TOPO;
    cfg.SAT_IMP_FUNDO = dm.sSAT_IMP_FUNDO;
    cfg.SAT_IMP_ESQUERDA = dm.sSAT_IMP_ESQUERDA;
    cfg.SAT_IMP_DIREITA = dm.sSAT_IMP_DIREITA;
    cfg.SAT_IMP_PREVIEW = dm.sSAT_IMP_PREVIEW;
    cfg.SAT_IMP_NOME = dm.sSAT_IMP_NOME;
    // foneESite returns phone first and site second, so std::tie fills TELEFONE, then SITE.
    std::tie(cfg.TELEFONE, cfg.SITE) = foneESite(dm.CdsEmpresa);
    // Called only after every field, phone and site included, is set.
    ConfiguraRecibo(acbr.ComponentesRecibo, cfg);
}

} // namespace pdv
