/*
 * Implements the sale screen's item cancellation, sale cancellation and price lookup, reporting
 * each refusal as a Recusa exception. Both cancelling commands first check the terminal's block
 * level (confereNivel) and then ask the release callback. Item cancellation counts the sale's live
 * lines before handing the item to CancelaItem. Sale cancellation goes to CancelaVendaAberta when
 * a sale is open and to the last SAT sale otherwise. CancelaVendaAberta holds the terminal's lock
 * transaction across the header update and the dispensings' reset, and commits them once.
 * ConsultaPrecoProduto only reads the products table.
 */
#include "pos/ComandosVenda.h"

#include "common/FuncoesPAF.h"
#include "common/Library.h"
#include "common/Money.h"
#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "pos/CancelamentoSat.h"
#include "pos/FechamentoCupom.h"
#include "pos/VendaTerminal.h"
#include "sales/Abastecimento.h"
#include "sales/DmTramix.h"

#include <QDateTime>

namespace pdv::pos {

namespace {

const QString kBloqueado = QStringLiteral("Sistema bloqueado. Tenter entrar novamente!");

// Refuses while the terminal's control level is above zero; without PAFECF the terminal counts as
// not blocked.
void confereNivel(const TDmTramix& dm)
{
    if (dm.PAFECF && dm.PAFECF->sControleECFAtivo > 0) {
        throw Recusa(kBloqueado);
    }
}

} // namespace

std::optional<QString> CancelaItemTela(TDmTramix& dm, TDmProdutos& produtos, int idVenda, int codigosNaFila,
                                       const Liberacao& liberacao)
{
    confereNivel(dm);
    // A code still queued could register another line while the number is being asked, so the
    // command waits until the queue is empty.
    if (codigosNaFila > 0) {
        throw Recusa(QString::fromUtf8(kMsgAguardeRegistroItens), TipoMensagem::AvisoVermelho);
    }
    // A missing callback and a refused release both end quietly with nothing.
    if (!liberacao || !liberacao()) {
        return std::nullopt;
    }
    if (idVenda <= 0) {
        throw Recusa(QString::fromUtf8(kMsgSemDocumentoAberto));
    }
    const std::optional<QString> digitado =
        operador().askValue(QString::fromUtf8(kPromptNumeroItem), QString::fromUtf8(kTituloCancelarItem));
    if (!digitado) {
        return std::nullopt;
    }
    bool ok = false;
    // The typed text is trimmed before conversion, so " 3 " gives item 3; letters make ok false.
    const int numItem = digitado->trimmed().toInt(&ok);
    if (!ok) {
        throw Recusa(QString::fromUtf8(kMsgNumeroItemInvalido));
    }
    db::Connection& conn = db::conexaoPadrao();
    const int vivos = conn.scalar(QStringLiteral("select count(*) from pedido_itens i where i.idpedido = :pID "
                                                 "and i.num_item = :pItem and i.cancelado = :pN"),
                                  {{QStringLiteral("pID"), idVenda},
                                   {QStringLiteral("pItem"), numItem},
                                   {QStringLiteral("pN"), QStringLiteral("N")}})
                          .toInt();
    // No live line while the sale is still open means the item is missing or already cancelled.
    // When the sale is no longer open, the count is not trusted and CancelaItem still runs.
    if (vivos == 0 && VendaEmAberto(idVenda)) {
        return std::nullopt;
    }
    // The item of this sale, re-read under the terminal's lock: a sale
    // closed meanwhile is refused (VendaEncerrada), never another sale's
    // item of the same number.
    QStringList avisos;
    CancelaItem(dm, produtos, numItem, &avisos, idVenda);
    // Only a sale marked 'S' as a fuel sale has its dispensings' status returned.
    if (conn.scalar(QStringLiteral("select x.abastecimento from pedido x where x.id = :pID"), {{QStringLiteral("pID"), idVenda}})
            .toString() == QLatin1String("S")) {
        RetornaStatusAbastecCupom(idVenda);
    }
    for (const QString& aviso : avisos) {
        operador().warn(aviso);
    }
    // Item 3 gives "Item cancelado: 003".
    return QString::fromUtf8(kLinhaItemCancelado) + ZerosEsquerda(QString::number(numItem), 3);
}

TCancelamentoVenda CancelaVendaTela(TDmTramix& dm, TDmAcBr& acbr, int idVendaAberta, int modo, const Liberacao& liberacao,
                                    TTef* tef)
{
    confereNivel(dm);
    // The release is asked before the mode is looked at, so mode 3 returns Nenhum even after a
    // supervisor has released.
    const std::optional<int> usuario = liberacao ? liberacao() : std::nullopt;
    if (!usuario || modo == 3) {
        return TCancelamentoVenda::Nenhum;
    }
    if (idVendaAberta > 0) {
        CancelaVendaAberta(dm, idVendaAberta, usuario);
        return TCancelamentoVenda::VendaAberta;
    }
    // Without an open sale, Nenhum is also the answer when the last SAT sale was not cancelled.
    return CancelaUltimaVendaSAT(dm, acbr, *usuario, tef) ? TCancelamentoVenda::UltimaVenda : TCancelamentoVenda::Nenhum;
}

void CancelaVendaAberta(TDmTramix& dm, int idVenda, std::optional<int> usuario)
{
    // Under the terminal's lock, and only while nobody has closed it: the
    // header and the dispensings in the lock's own transaction.
    const std::unique_ptr<db::Transaction> trava = TravaCaixa(dm.PAFECF ? dm.PAFECF->gCaixa : QString());
    // The open state is checked after the lock is taken and before anything is written.
    if (!VendaEmAberto(idVenda)) {
        throw VendaEncerrada();
    }
    // The unit may hold its document: only that document's cancellation undoes it.
    ConfereVendaAlteravel(db::conexaoPadrao(), idVenda);
    // As stored now: another seller on this terminal (pdvctl) may have
    // added lines and their tax shares since the screen loaded it.
    db::DataSet& cab = dm.CdsPedidos;
    // A pending screen edit is dropped so that Dados_Pedido reloads the row as stored.
    if (cab.isOpen() && cab.editing()) {
        cab.cancel();
    }
    dm.Dados_Pedido(idVenda, 0);
    try {
        cab.edit();
        if (usuario) {
            cab.setField(QStringLiteral("IDUSUARIOCANC"), *usuario);
        }
        cab.setField(QStringLiteral("CANCELADO"), QStringLiteral("S"));
        cab.post();
        // The header change goes into the lock's transaction and becomes permanent only with the
        // commit below, together with the dispensings.
        cab.applyUpdates(*trava);
        if (cab.text(QStringLiteral("ABASTECIMENTO")) == QLatin1String("S")) {
            // Every dispensing billed in it goes back to be billed.
            QList<int> abastecimentos;
            // All the IDs are read before any status is changed on the same transaction.
            db::Statement itens(*trava, QStringLiteral("select i.id_abastecimento from pedido_itens i "
                                                       "where i.idpedido = :pID and i.id_abastecimento > 0"));
            itens.bind(QStringLiteral("pID"), idVenda);
            itens.execute();
            while (itens.fetch()) {
                abastecimentos << itens.row().value(QStringLiteral("ID_ABASTECIMENTO")).toInt();
            }
            for (const int id : std::as_const(abastecimentos)) {
                AlteraStatusAbastecimento(*trava, id, kAbastecimentoPendente, 0, QString(), QDateTime(), QDateTime());
            }
        }
        trava->commit();
    } catch (...) {
        // On any failure the dataset's edit and cached updates are discarded and the exception is
        // rethrown, with nothing committed.
        if (cab.editing()) {
            cab.cancel();
        }
        cab.cancelUpdates();
        throw;
    }
    // The change log is merged only after the commit, so the cancelled header becomes the
    // dataset's base.
    cab.mergeChangeLog();
}

TPrecoProduto ConsultaPrecoProduto(const QString& codigo)
{
    TPrecoProduto r;
    // "789" becomes "0000000000789"; codes of 13 characters or more are looked up trimmed as they
    // are.
    r.codigo = codigo.trimmed().size() < 13 ? ZerosEsquerda(codigo.trimmed(), 13) : codigo.trimmed();
    const auto linhas = db::conexaoPadrao().query(QStringLiteral("select p.ean13,p.descricao,p.preco_venda "
                                                                 "from produtos p "
                                                                 "where p.ean13 = :pEAN13"),
                                                  {{QStringLiteral("pEAN13"), r.codigo}});
    if (linhas.empty()) {
        throw Recusa(QString::fromUtf8(kMsgProdutoNaoEncontradoCadastro));
    }
    r.descricao = linhas.front().value(QStringLiteral("DESCRICAO")).toString();
    // A price of 4.5 is shown as "R$4,50".
    r.preco = QStringLiteral("R$") + Money::fromDouble(linhas.front().value(QStringLiteral("PRECO_VENDA")).toDouble()).toStringBR(2);
    return r;
}

} // namespace pdv::pos
