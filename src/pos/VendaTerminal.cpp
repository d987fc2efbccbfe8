/*
 * Carries out the terminal's sale steps outside the sale screen: finding the open sale and whether
 * it is frozen, reading quantities, choosing the operator, registering and cancelling lines, and
 * describing the sale. RegistraLinha and CancelaItem take TravaCaixa's lock first, re-check the
 * sale, refuse a frozen one through ConfereVendaAlteravel, and commit only after the line and the
 * header's tax burden are saved. Refusals leave as Recusa exceptions; tax-burden failures become
 * warnings in avisos.
 */
#include "pos/VendaTerminal.h"

#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "pos/CargaTributaria.h"
#include "registration/DmProdutos.h"
#include "sales/DmTramix.h"
#include "sales/InsereItem.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTime>

namespace pdv::pos {

int VendaAbertaDoCaixa(db::Connection& conn, const QString& caixa)
{
    // With no matching sale the empty max reads as 0, the value callers test with id < 1 or > 0.
    return conn
        .scalar(QStringLiteral("select max(p.id) from pedido p where p.caixa = :pCaixa and p.confirmada = 'N' "
                               "and coalesce(p.cancelado, 'N') <> 'S' and coalesce(p.coo, 0) = 0 "
                               "and coalesce(p.dav, 'N') <> 'S'"),
                {{QStringLiteral("pCaixa"), caixa}})
        .toInt();
}

bool VendaEntregueAoSat(db::Connection& conn, int idPedido)
{
    // Either mark counts: a session number above 0 or a non-blank chave_nfe. An ID with no row
    // counts 0 and reads as not handed over.
    return conn
               .scalar(QStringLiteral("select count(*) from pedido p where p.id = :pID "
                                      "and (coalesce(p.numerosessao, 0) > 0 "
                                      "or coalesce(trim(p.chave_nfe), '') <> '')"),
                       {{QStringLiteral("pID"), idPedido}})
               .toInt()
           > 0;
}

VendaAberta LocalizaVendaAberta(db::Connection& conn, const QString& caixa)
{
    VendaAberta v;
    v.id = VendaAbertaDoCaixa(conn, caixa);
    // The second query runs only for a found sale; with id 0 entregueAoSat stays false.
    v.entregueAoSat = v.id > 0 && VendaEntregueAoSat(conn, v.id);
    return v;
}

void ConfereVendaAlteravel(db::Connection& conn, int idPedido)
{
    if (idPedido > 0 && VendaEntregueAoSat(conn, idPedido)) {
        throw Recusa(QString::fromUtf8(kMsgVendaEntregueSat).arg(idPedido), TipoMensagem::Aviso);
    }
}

std::optional<Quantidade> LeQuantidade(const QString& texto)
{
    // An optional minus, digits, then optionally a comma or dot with any number of decimals, so
    // "5," reads as 5.
    static const QRegularExpression formato(QStringLiteral("^-?(\\d+)(?:[.,](\\d*))?$"));
    const auto m = formato.match(texto.trimmed());
    // More than twelve integer digits is refused, which keeps the thousandths well inside qint64.
    if (!m.hasMatch() || m.captured(1).size() > 12) {
        return std::nullopt;
    }
    // Built from the digits, never through a double: "2,5" is exactly 2,5.
    const QString fracao = (m.captured(2) + QStringLiteral("000")).left(3);
    // Decimals are padded to three then cut: "2,5" gives "500" and 2500 thousandths; "1,2345"
    // gives "234".
    const qint64 milesimos = m.captured(1).toLongLong() * 1000 + fracao.toLongLong();
    // Quantidade counts ten-thousandths: 2500 thousandths become 25000 units, the scale
    // ConfereProduto tests with % 10000.
    const qint64 unidades = milesimos * 10;
    // The sign comes from the text, not the digits, so "-0,5" gives -5000 units.
    return Quantidade::fromUnits(texto.trimmed().startsWith(QLatin1Char('-')) ? -unidades : unidades);
}

std::unique_ptr<db::Transaction> TravaCaixa(const QString& caixa, bool espera)
{
    // Each attempt is a fresh transaction; only update conflicts are retried, at most twenty
    // times, the last conflict then being rethrown.
    constexpr int kTentativas = 20;
    for (int tentativa = 1;; ++tentativa) {
        auto tx = std::make_unique<db::Transaction>(db::conexaoPadrao(), espera);
        try {
            // "with lock" takes the row lock inside tx; with no row for caixa nothing is locked
            // and tx is still returned.
            db::Statement s(*tx, QStringLiteral("select d.caixa from dados_pdv d where d.caixa = :pCaixa with lock"));
            s.bind(QStringLiteral("pCaixa"), caixa);
            s.execute();
            s.fetchAll();
            return tx;
        } catch (const db::Error& e) {
            if (!db::conflitoDeAtualizacao(e)) {
                throw;
            }
            if (!espera) {
                // Without espera a taken lock gives null; RegistraLinha and CancelaItem use the
                // default and dereference the result.
                return nullptr;
            }
            if (tentativa >= kTentativas) {
                throw;
            }
        }
    }
}

bool VendaEmAberto(int idPedido)
{
    // Unlike VendaAbertaDoCaixa this ignores COO and DAV, and reads through the default connection
    // rather than the lock's transaction.
    return db::conexaoPadrao()
               .scalar(QStringLiteral("select count(*) from pedido p where p.id = :pID and p.confirmada = 'N' "
                                      "and coalesce(p.cancelado, 'N') <> 'S'"),
                       {{QStringLiteral("pID"), idPedido}})
               .toInt()
           > 0;
}

void DefineOperador(TDmTramix& dm, const QString& login)
{
    db::Connection& conn = dm.CdsPedidos.connection();
    const QString campos = QStringLiteral("select first 1 u.id, u.usuario, u.nome_usuaio, u.ativo from usuarios u ");
    // Empty login: the lowest-ID administrator not marked "F" (a null ATIVO counts as active);
    // otherwise the exact login whatever its ATIVO, checked below.
    const auto linhas = login.trimmed().isEmpty()
        ? conn.query(campos + QStringLiteral("where u.tipo_usuario = 0 and coalesce(u.ativo, 'T') <> 'F' order by u.id"))
        : conn.query(campos + QStringLiteral("where u.usuario = :pUsuario"),
                     {{QStringLiteral("pUsuario"), login.trimmed()}});
    if (linhas.empty()) {
        throw Recusa(login.trimmed().isEmpty() ? QString::fromUtf8(kMsgSemAdministrador)
                                               : QString::fromUtf8(kMsgOperadorNaoCadastrado).arg(login.trimmed()));
    }
    const db::Row& u = linhas.front();
    // Only exactly "F" is refused; an empty or null ATIVO passes.
    if (u.value(QStringLiteral("ATIVO")).toString() == QStringLiteral("F")) {
        throw Recusa(QString::fromUtf8(kMsgUsuarioDesativado), TipoMensagem::Aviso);
    }
    // The three PAFECF fields are set only after both checks pass, so a refusal leaves the
    // previous operator in place.
    dm.PAFECF->gIDOperador = u.value(QStringLiteral("ID")).toInt();
    dm.PAFECF->gOperador = u.value(QStringLiteral("USUARIO")).toString();
    dm.PAFECF->gNomeOperador = u.value(QStringLiteral("NOME_USUAIO")).toString();
}

void ConfereProduto(const TDmProdutos& produtos, Quantidade quantidade, QStringList* avisos)
{
    // A false from VerificaDadosProduto becomes this generic refusal; its own reasons reach the
    // caller only through avisos.
    if (!VerificaDadosProduto(produtos, avisos)) {
        throw Recusa(QString::fromUtf8(kMsgProdutoNaoPodeSerVendido));
    }
    // With FRACIONADO "N", 2,000 (20000 units) passes and 2,5 (25000 units) is refused.
    if (produtos.CdsProdutos.text(QStringLiteral("FRACIONADO")) == QStringLiteral("N")
        && quantidade.units() % 10000 != 0) {
        throw Recusa(QString::fromUtf8(kMsgQuantidadeFracionada));
    }
}

bool RegistraLinha(TDmTramix& dm, TDmProdutos& produtos, int idPedido, Quantidade quantidade,
                   const DescontoItem& desconto, ItemRegistrado& r, std::optional<Recusa>* motivo,
                   QStringList* avisos)
{
    db::Connection& conn = dm.CdsPedidos.connection();
    // The whole registration runs under the lock of the terminal's row
    // (dados_pdv), held until the line and the header's tax sums are
    // committed: two callers selling on one terminal at once (pdvctl beside
    // the sale screen, a script run twice) meet in one sale, each line gets
    // its own number and each share reaches the header.
    std::unique_ptr<db::Transaction> trava = TravaCaixa(dm.PAFECF->gCaixa);
    if (idPedido > 0 && !VendaEmAberto(idPedido)) {
        // The sale the caller holds was closed while it waited for the
        // lock: a line added now would not be in its document.
        throw VendaEncerrada();
    }
    // A caller-given id is used as is; 0 takes the terminal's open sale, still 0 when there is
    // none.
    r.idPedido = idPedido > 0 ? idPedido : VendaAbertaDoCaixa(conn, dm.PAFECF->gCaixa);
    // A sale the unit may hold a document of takes no more lines.
    ConfereVendaAlteravel(conn, r.idPedido);
    if (r.idPedido > 0) {
        dm.Dados_Pedido(r.idPedido, 0);
    } else {
        // No open sale: an empty header load, then IncluirCupomExecute creates one and its new ID
        // is read back from CdsPedidos.
        dm.Dados_Pedido(0, 0);
        QString mensagem;
        dm.IncluirCupomExecute(mensagem, false, false);
        r.idPedido = dm.CdsPedidos.integer(QStringLiteral("ID"));
        // Marks the header as created here, so a refused item can remove it below.
        r.vendaAberta = true;
    }
    dm.Dados_PedidoItens(r.idPedido);
    // sNumItem is set to the sale's highest num_item; a sale without lines reads as 0.
    dm.sNumItem = conn.scalar(QStringLiteral("select max(i.num_item) from pedido_itens i where i.idpedido = :pID"),
                              {{QStringLiteral("pID"), r.idPedido}})
                      .toInt();

    if (!InsereItemCupom(dm, produtos, desconto.percentual, desconto.desconto, desconto.acrescimo, quantidade,
                         motivo)) {
        if (r.vendaAberta) {
            // The header was opened only for this item: a refused item
            // leaves no empty sale behind.
            conn.execute(QStringLiteral("delete from pedido where id = :pID"), {{QStringLiteral("pID"), r.idPedido}});
        }
        // Returns without committing trava.
        return false;
    }
    r.numItem = dm.CdsPedidoItens.integer(QStringLiteral("NUM_ITEM"));
    // The line is saved; its share of the tax burden goes to the header in
    // a save of its own. Should that save fail, the item stays registered
    // and the caller is told, not asked to register it again.
    try {
        // +1 adds the line's share; CancelaItem uses -1 to take it off.
        AplicaCargaTributaria(dm, produtos, +1);
    } catch (const std::exception& e) {
        if (avisos) {
            avisos->append(QString::fromUtf8(kMsgCargaNaoAtualizada).arg(QString::fromUtf8(e.what())));
        }
    }
    trava->commit();
    return true;
}

ItemRegistrado RegistraItem(TDmTramix& dm, TDmProdutos& produtos, const QString& codigo, Quantidade quantidade,
                            QStringList* avisos)
{
    // LeQuantidade can yield zero or negative quantities; they are refused before any lookup.
    if (quantidade.units() <= 0) {
        throw Recusa(QString::fromUtf8(kMsgQuantidadeInvalida));
    }
    // Dados_Produto makes the product current in produtos.CdsProdutos, which ConfereProduto and
    // RegistraLinha then read.
    if (codigo.trimmed().isEmpty() || !produtos.Dados_Produto(codigo.trimmed())) {
        throw Recusa(QString::fromUtf8(kMsgProdutoNaoCadastrado));
    }
    ConfereProduto(produtos, quantidade, avisos);

    ItemRegistrado r;
    std::optional<Recusa> motivo;
    // 0 lets RegistraLinha use or open the terminal's sale; the line gets no discount.
    if (!RegistraLinha(dm, produtos, 0, quantidade, DescontoItem{}, r, &motivo, avisos)) {
        // A reason with text is raised as it came; an empty or missing one becomes the generic
        // database error.
        if (motivo && !motivo->texto().isEmpty()) {
            throw *motivo;
        }
        throw Recusa(QString::fromUtf8(kMsgErroIncluirItem), TipoMensagem::Erro);
    }
    return r;
}

void CancelaItem(TDmTramix& dm, TDmProdutos& produtos, int numItem, QStringList* avisos, int idPedido)
{
    db::Connection& conn = dm.CdsPedidos.connection();
    // Lock first, then the sale checks, as in RegistraLinha, so the checks see the state the
    // change is made on.
    std::unique_ptr<db::Transaction> trava = TravaCaixa(dm.PAFECF->gCaixa);
    if (idPedido > 0 && !VendaEmAberto(idPedido)) {
        throw VendaEncerrada();
    }
    const int id = idPedido > 0 ? idPedido : VendaAbertaDoCaixa(conn, dm.PAFECF->gCaixa);
    // No id given and no open sale leaves id 0, which is refused.
    if (id < 1) {
        throw Recusa(QString::fromUtf8(kMsgSemVendaAberta));
    }
    ConfereVendaAlteravel(conn, id);
    dm.Dados_Pedido(id, 0);
    dm.Dados_PedidoItens(id);
    db::DataSet& itens = dm.CdsPedidoItens;
    bool achou = false;
    // Stops on the matching row, leaving the dataset there for the edit below.
    for (itens.first(); !itens.eof(); itens.next()) {
        if (itens.integer(QStringLiteral("NUM_ITEM")) == numItem) {
            achou = true;
            break;
        }
    }
    if (!achou) {
        throw Recusa(QString::fromUtf8(kMsgItemNaoEncontrado).arg(numItem));
    }
    // A second cancel would take the line's tax share off again.
    if (itens.text(QStringLiteral("CANCELADO")) == QStringLiteral("S")) {
        throw Recusa(QString::fromUtf8(kMsgItemJaCancelado).arg(numItem));
    }
    itens.edit();
    itens.setField(QStringLiteral("CANCELADO"), QStringLiteral("S"));
    try {
        GravaDadosOuFalha(itens);
    } catch (...) {
        itens.cancel();
        throw;
    }
    // Without its product the line's share cannot be worked out: the burden
    // then stays as it is.
    try {
        // The product is loaded by the line's IDPRODUTO so the share taken off is that line's.
        if (produtos.Dados_Produto(itens.integer(QStringLiteral("IDPRODUTO")))) {
            AplicaCargaTributaria(dm, produtos, -1);
        }
    } catch (const std::exception& e) {
        if (avisos) {
            avisos->append(QString::fromUtf8(kMsgCargaNaoAtualizada).arg(QString::fromUtf8(e.what())));
        }
    }
    trava->commit();
}

namespace {

// Money formats with the Brazilian comma; JSON readers expect a dot.
QString decimalComPonto(Money valor, int decimais)
{
    return valor.toString(decimais).replace(QLatin1Char(','), QLatin1Char('.'));
}

// A stored value as text: numbers with a dot and no binary noise.
QJsonValue valorJson(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return QJsonValue::Null;
    }
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Floating values go through Money at Money::kDecimals places, giving a fixed-decimal
        // string, not the double's own digits.
        return decimalComPonto(Money::fromDouble(v.toDouble()), Money::kDecimals);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Integers also become strings, so readers parse every number from text.
        return QString::number(v.toLongLong());
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    default:
        return v.toString();
    }
}

QJsonObject objetoJson(const db::Row& r)
{
    QJsonObject o;
    for (int i = 0; i < r.size(); ++i) {
        // Keys are the column names lower-cased.
        o.insert(r.column(i).name.toLower(), valorJson(r.at(i)));
    }
    return o;
}

} // namespace

QString DescreveVendaAberta(TDmTramix& dm, bool json)
{
    db::Connection& conn = dm.CdsPedidos.connection();
    // Only the terminal's open sale is described; with none the result is an empty string.
    const int id = VendaAbertaDoCaixa(conn, dm.PAFECF->gCaixa);
    if (id < 1) {
        return {};
    }
    const QVariantMap pID{{QStringLiteral("pID"), id}};
    const auto cabecalho = conn.query(QStringLiteral("select * from pedido where id = :pID"), pID);
    const auto itens =
        conn.query(QStringLiteral("select * from pedido_itens where idpedido = :pID order by num_item"), pID);
    int vivos = 0;
    for (const db::Row& i : itens) {
        // Each line not marked "S" adds 1; a null CANCELADO counts as live.
        vivos += i.text(QStringLiteral("CANCELADO")) != QStringLiteral("S");
    }
    // The total comes from RetornaTotalCupom, not from the lines listed.
    const Money total = dm.RetornaTotalCupom(id);
    const int decimais = dm.PAFECF->gDecimais;

    if (json) {
        QJsonArray lista;
        for (const db::Row& i : itens) {
            lista.append(objetoJson(i));
        }
        QJsonObject totais;
        totais.insert(QStringLiteral("itens"), QString::number(vivos));
        totais.insert(QStringLiteral("total"), decimalComPonto(total, decimais));
        QJsonObject raiz;
        raiz.insert(QStringLiteral("venda"), cabecalho.empty() ? QJsonObject() : objetoJson(cabecalho.front()));
        raiz.insert(QStringLiteral("itens"), lista);
        raiz.insert(QStringLiteral("totais"), totais);
        return QString::fromUtf8(QJsonDocument(raiz).toJson(QJsonDocument::Indented));
    }

    // Amounts are cut, never rounded, as the totals are: a line shows what
    // it adds to the total (0,335 x 7,49 = 2,50915 shows 2,50).
    const auto cortado = [](const db::Row& r, const char* coluna, int casas) {
        // The column is read as a double and turned into Money before cutting.
        return Money::fromDouble(r.real(QString::fromLatin1(coluna))).truncated(casas).toString(casas);
    };
    // Quantity is cut to three places, unit price to gDecimais, line total to decimaisPagamento's
    // places.
    const int centavos = dm.decimaisPagamento();
    QStringList linhas;
    linhas << QStringLiteral("Venda %1  caixa %2").arg(id).arg(dm.PAFECF->gCaixa);
    for (const db::Row& i : itens) {
        const bool cancelado = i.text(QStringLiteral("CANCELADO")) == QStringLiteral("S");
        // Item number padded to three digits (7 gives "007"); cancelled lines stay listed with a
        // CANCELADO mark.
        linhas << QStringLiteral("%1  %2  %3  %4 x %5 = %6%7")
                      .arg(i.integer(QStringLiteral("NUM_ITEM")), 3, 10, QLatin1Char('0'))
                      .arg(i.text(QStringLiteral("EAN13")), i.text(QStringLiteral("DESCRICAO")))
                      .arg(cortado(i, "QUANTIDADE", 3))
                      .arg(cortado(i, "VALOR", decimais))
                      .arg(cortado(i, "VALOR_TOTAL", centavos))
                      .arg(cancelado ? QStringLiteral("  CANCELADO") : QString());
    }
    // The footer total is shown at gDecimais without being cut here.
    linhas << QStringLiteral("Itens: %1  Total: %2").arg(vivos).arg(total.toString(decimais));
    return linhas.join(QLatin1Char('\n'));
}

} // namespace pdv::pos
