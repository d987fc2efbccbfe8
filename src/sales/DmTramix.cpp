/*
 * A sales data module: it owns the data sets for orders, items, payment lines, tills, till
 * movements, receivables, commission, cheques and payment types. DataModuleCreate must run first.
 * It reads the printer name, builds the PAF helper, installs the new-record and save rules in a
 * fixed order, then points the helper at the document-control and technical-data sets and opens
 * both. Each Dados_ loader reopens one data set with bound parameters and returns the result of
 * open. New child rows copy the key of whatever header or till row is current, so the parent must
 * be positioned before a child is inserted.
 */
#include "sales/DmTramix.h"

#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/Library.h"
#include "common/Operator.h"
#include "common/Rotinas.h"
#include "common/Terminal.h"
#include "sales/Colunas.h"
#include "sales/RegistroMD5.h"
#include "sales/RegraItemPedido.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace pdv {

namespace {

// Flag values shared by the filters and the defaults below, each built once.
const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");

namespace cp = colunas::pedido;
namespace cpi = colunas::pedido_itens;
namespace cfp = colunas::pedido_formapag;
namespace cx = colunas::caixa;
namespace cxm = colunas::caixa_mov;
namespace ct = colunas::contas;

// Builds the one-entry parameter map used by the single-key loaders.
QVariantMap P(const QString& k, const QVariant& v) { return {{k, v}}; }

// The sale's settings come from the open company's settings row; without
// one they read as empty or 0 (no rule waiting for "S" applies).
QVariant configuracao(const db::DataSet& config, const QString& coluna)
{
    // A closed or empty settings set, or a schema without the column, gives an invalid QVariant.
    // That reads as 0 through toInt and as an empty string through toString, so nothing throws.
    if (!config.isOpen() || config.isEmpty() || !config.hasField(coluna)) {
        return {};
    }
    return config.field(coluna);
}

} // namespace

TDmTramix::TDmTramix() = default;

void TDmTramix::DataModuleCreate(db::Connection& conn)
{
    // The printer name is read from IMPRESSORA/NOME with " " as the default and then passed
    // through IniFile::decodeText.
    const IniFile cupom(caminhoTerminal(QStringLiteral("cupom.ini")));
    sNomeImpressora = IniFile::decodeText(cupom.readString(QStringLiteral("IMPRESSORA"), QStringLiteral("NOME"), " "));
    TabelaEncerrantes.clear();

    // Created before the rules are installed. Dados_PedidoFP reads sTipoTef from it, and falls
    // back to 0 while it is null.
    PAFECF = std::make_unique<TFuncoesPAF>();
    PAFECF->LeArquivoINI(conn);

    xAtMD5 = false;
    xSolucaoPendentes = false;

    // Every data set works on the default connection, as the save routine does.
    instalaRegras();
    instalaRegraCabecalho();
    instalaRegrasEmpresa();
    // The digest is always the last step of a save: installed after every rule.
    instalaRegrasMD5(*this);
    // Chained in before the items' digest step.
    instalaRegraItemPedido(*this);

    // PAFECF keeps raw pointers to these two member data sets, so it sees them only while this
    // module lives.
    PAFECF->sCdsControleDoc = &CdsControleDoc;
    PAFECF->sCdsDadosTecnico = &CdsDadosTecnicos;
    // Opens the document-control set for id 0 only.
    Dados_DocECF(0);
    Dados_DadosTecnicos();

    // applicationFilePath needs a running application object; without one the name stays empty.
    // completeBaseName drops only the last suffix, so "pdv.bin.exe" gives "pdv.bin".
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    sNomeExecutavel = QFileInfo(exe).completeBaseName();
}

// ------------------------------------------------------------------ loaders

bool TDmTramix::Dados_Pedido(int id, int porCOO)
{
    // With porCOO nonzero, the same pID parameter is matched against pedido.coo, so id must then
    // hold a COO.
    return CdsPedidos.open(porCOO == 0 ? QStringLiteral("select * from pedido where pedido.id = :pID")
                                       : QStringLiteral("select * from pedido where pedido.coo = :pID"),
                           P(QStringLiteral("pID"), id));
}

namespace {

// The period filter shared by the two period loaders; dates are compared as
// dates (bound), never as quoted text.
QString filtroPeriodo(const QString& caixa, const QString& tipo, bool soConfirmados, QVariantMap& params,
                      const QDate& dataFim, const QDate& dataIni)
{
    // Both ends are inclusive. The signature takes the end date before the start date, so callers
    // must pass dataFim first.
    QString sql = QStringLiteral(" and pedido.data_entrega >= :pDataIni and pedido.data_entrega <= :pDataFim");
    params.insert(QStringLiteral("pDataIni"), dataIni);
    params.insert(QStringLiteral("pDataFim"), dataFim);
    // tipo is only tested for emptiness. When it is empty, the optional confirmed filter, coo > 0
    // and model other than "65" are added; any non-empty tipo adds none of them.
    if (tipo.isEmpty()) {
        if (soConfirmados) {
            sql += QStringLiteral(" and pedido.confirmada = :pConfirmada");
            params.insert(QStringLiteral("pConfirmada"), S);
        }
        sql += QStringLiteral(" and pedido.coo > 0 and pedido.modelo <> :pModelo");
        params.insert(QStringLiteral("pModelo"), QStringLiteral("65"));
    }
    // An empty till text keeps the orders of every till.
    if (!caixa.isEmpty()) {
        sql += QStringLiteral(" and pedido.caixa = :pCaixa");
        params.insert(QStringLiteral("pCaixa"), caixa);
    }
    return sql;
}

} // namespace

bool TDmTramix::Dados_Pedido(const QString& caixa, const QString& tipo, bool soConfirmados, const QDate& dataFim,
                             const QDate& dataIni)
{
    QVariantMap params;
    const QString filtro = filtroPeriodo(caixa, tipo, soConfirmados, params, dataFim, dataIni);
    // "where 1 = 1" lets the shared filter always begin with " and".
    return CdsPedidos.open(QStringLiteral("select * from pedido where 1 = 1") + filtro
                               + QStringLiteral(" order by pedido.pedido_num"),
                           params);
}

bool TDmTramix::Dados_PedidoItens(int idPedido)
{
    // Each item row also carries the coo and ccf of its header through the inner join.
    return CdsPedidoItens.open(QStringLiteral("select pedido_itens.*,pedido.coo,pedido.ccf from pedido_itens "
                                              "inner join pedido on pedido.id = pedido_itens.idpedido "
                                              "where pedido_itens.idpedido = :pID"),
                               P(QStringLiteral("pID"), idPedido));
}

bool TDmTramix::Dados_PedidoItens(const QString& caixa, const QString& tipo, bool soConfirmados,
                                  const QDate& dataFim, const QDate& dataIni)
{
    QVariantMap params;
    const QString filtro = filtroPeriodo(caixa, tipo, soConfirmados, params, dataFim, dataIni);
    // Sorting by the header's order number keeps each order's items together.
    return CdsPedidoItens.open(QStringLiteral("select pedido_itens.*,pedido.coo,pedido.ccf from pedido, pedido_itens "
                                              "where pedido.id = pedido_itens.idpedido")
                                   + filtro + QStringLiteral(" order by pedido.pedido_num"),
                               params);
}

bool TDmTramix::Dados_PedidoFP(int idPedido, bool soVinculados)
{
    QString sql = QStringLiteral("select * from pedido_formapag f where f.idpedido = :pIDPedido");
    QVariantMap params = P(QStringLiteral("pIDPedido"), idPedido);
    if (soVinculados) {
        // Linked cheque and card lines, the unconfirmed ones first.
        sql += QStringLiteral(" and (f.tipo_documento = 1 or f.tipo_documento = 2) and f.VINCULAR = :pVincular "
                              "order by f.confirmado");
        params.insert(QStringLiteral("pVincular"), S);
    } else {
        // TEF types 0 and 2, and a missing helper, sort by document type ascending; any other type
        // sorts descending.
        const int tipoTef = PAFECF ? PAFECF->sTipoTef : 0;
        sql += (tipoTef != 0 && tipoTef != 2) ? QStringLiteral(" order by f.tipo_documento desc")
                                              : QStringLiteral(" order by f.tipo_documento");
    }
    return CdsPedidoFP.open(sql, params);
}

bool TDmTramix::Dados_FormaPagto()
{
    return CdsFormaPagto.open(QStringLiteral("select * from forma_pagto order by forma_pagto.descricao"));
}

bool TDmTramix::Dados_PedidoClassificacao(int tipoMovimento, int id, bool lista)
{
    QString sql = QStringLiteral("select * from classificacao");
    QVariantMap params;
    // A positive id wins, and the type and list filters are then ignored. For example, (-1, 0,
    // true) loads every classification, and lista has no effect.
    if (id > 0) {
        sql += QStringLiteral(" where classificacao.id = :pID");
        params.insert(QStringLiteral("pID"), id);
    } else if (tipoMovimento >= 0) {
        sql += QStringLiteral(" where classificacao.tipo_movimento = :pTipo");
        params.insert(QStringLiteral("pTipo"), tipoMovimento);
        if (lista) {
            sql += QStringLiteral(" and classificacao.exibe_lista = :pLista");
            params.insert(QStringLiteral("pLista"), S);
        }
    }
    sql += QStringLiteral(" order by classificacao.descricao");
    return CdsClassificacao.open(sql, params);
}

bool TDmTramix::Dados_Caixa(bool soAbertos, const QDate& data)
{
    // Matches only tills opened on exactly this date; soAbertos adds fechado = "N".
    QString sql = QStringLiteral("select * from caixa where caixa.data_abertura = :pData");
    QVariantMap params = P(QStringLiteral("pData"), data);
    if (soAbertos) {
        sql += QStringLiteral(" and caixa.fechado = :pFechado");
        params.insert(QStringLiteral("pFechado"), N);
    }
    return CdsCaixa.open(sql, params);
}

bool TDmTramix::Dados_CaixaMov(int idCaixa)
{
    return CdsCaixaMov.open(QStringLiteral("select * from caixa_mov where caixa_mov.id_caixa = :pID"),
                            P(QStringLiteral("pID"), idCaixa));
}

bool TDmTramix::Dados_DocECF(int id)
{
    return CdsControleDoc.open(QStringLiteral("select * from controledocecf where controledocecf.id = :pID"),
                               P(QStringLiteral("pID"), id));
}

bool TDmTramix::Dados_DadosTecnicos() { return CdsDadosTecnicos.open(QStringLiteral("select * from dados_tecnicos")); }

bool TDmTramix::Dados_Contas(int id)
{
    return CdsContas.open(QStringLiteral("select * from contas where contas.id = :pID"), P(QStringLiteral("pID"), id));
}

bool TDmTramix::Dados_TabelaComissao(int pIDProd)
{
    // The product id is kept so that the commission new-record rule stamps it on new rows. This
    // loader must therefore run before rows are inserted.
    m_produtoComissao = pIDProd;
    return CdsTabelaComissao.open(QStringLiteral("select * from tabela_comissao "
                                                 "where tabela_comissao.idproduto = :pIDProd"),
                                  P(QStringLiteral("pIDProd"), pIDProd));
}

bool TDmTramix::Dados_Cheque(int id)
{
    return CdsCheque.open(QStringLiteral("select * from cheques where cheques.id = :pID"), P(QStringLiteral("pID"), id));
}

// ------------------------------------------------------- typed order number

bool TDmTramix::InformaNumped()
{
    try {
        // There is no number yet when the set is closed, empty and not editing, or when PEDIDO_NUM
        // is blank.
        const bool semNumero = !CdsPedidos.isOpen() || (CdsPedidos.isEmpty() && !CdsPedidos.editing())
            || CdsPedidos.text(cp::PEDIDO_NUM).trimmed().isEmpty();
        const auto resposta =
            operador().askValue(QStringLiteral("Informe o Numero do Pedido"), QStringLiteral("Número do Pedido"));
        // An empty answer means the question was cancelled. That refuses the insert only when
        // there is no number to keep.
        if (!resposta) {
            if (semNumero) {
                throw db::Abort(QStringLiteral("Será necessário informar o número do pedido para inserir dados!!!"));
            }
            return true; // the document keeps the number it has
        }
        // The answer goes through ZerosEsquerda with 6 before the duplicate check, so the check
        // sees the same text that is stored.
        const QString numero = ZerosEsquerda(*resposta, 6);
        if (PedidoNumExiste(numero)) {
            throw db::Abort(QStringLiteral("Pedido já cadastrado no aplicativo. verifique!!!"));
        }
        if (CdsPedidos.state() == db::DataSet::State::Insert) {
            // A header being created is saved by whoever created it.
            CdsPedidos.setField(cp::PEDIDO_NUM, numero);
            return true;
        }
        // On an existing header, the number is written and saved at once, and the result of
        // GravaDados is returned.
        CdsPedidos.edit();
        CdsPedidos.setField(cp::PEDIDO_NUM, numero);
        return GravaDados(CdsPedidos);
    } catch (const Recusa&) {
        throw;
    } catch (const std::exception&) {
        throw db::Abort(QStringLiteral("Erro ao informar o número do pedido"), TipoMensagem::Erro);
    }
}

// ------------------------------------------------------- new-record defaults

void TDmTramix::instalaRegras()
{
    // zera writes the double 0.0 to each field; marca writes the given value to each field.
    auto zera = [](db::DataSet& d, std::initializer_list<QLatin1String> campos) {
        for (const QLatin1String c : campos) {
            d.setField(c, 0.0);
        }
    };
    auto marca = [](db::DataSet& d, std::initializer_list<QLatin1String> campos, const QVariant& valor) {
        for (const QLatin1String c : campos) {
            d.setField(c, valor);
        }
    };

    CdsPedidos.onNewRecord = [this, zera, marca](db::DataSet& d) {
        // The closed-month check runs before any ID is taken, so a refused header gets no ID.
        if (MesFechado(DataAtual())) {
            throw db::Abort(QStringLiteral("Não é permitido movimentação de pedidos para o mes fechado!!!"));
        }
        const int id = ProximoID(QStringLiteral("PEDIDO"));
        d.setField(cp::ID, id);
        d.setField(cp::DATA_PEDIDO, DataAtualRegistro());
        d.setField(cp::HORA_PEDIDO, HoraAtualRegistro());
        d.setField(cp::IDEMPRESA, IDEmpresaAtual);
        zera(d, {cp::VALOR, cp::VALOR_REAL, cp::DESCONTO, cp::ACRESCIMO, cp::OUTRAS_DESPESAS, cp::VALOR_TOTAL,
                 cp::MARGEM_VENDA, cp::VALOR_CARGA_TRIB});
        // CLIENTE_PADRAO, VENDEDOR_PADRAO and the others read as 0 when there is no settings row.
        // The classification default comes from CLASSIFICA_NFCE.
        d.setField(cp::TIPODOC, configuracao(CdsConfig, QStringLiteral("TIPODOC_PADRAO")).toInt());
        d.setField(cp::IDCLIENTE, configuracao(CdsConfig, QStringLiteral("CLIENTE_PADRAO")).toInt());
        d.setField(cp::ID_VENDEDOR, configuracao(CdsConfig, QStringLiteral("VENDEDOR_PADRAO")).toInt());
        d.setField(cp::ID_FORMAPAG, configuracao(CdsConfig, QStringLiteral("FORMAPAG_PADRAO")).toInt());
        d.setField(cp::ID_CLASSIFICACAO,
                   configuracao(CdsConfig, QStringLiteral("CLASSIFICA_NFCE")).toInt());
        marca(d, {cp::CONFIRMADA, cp::ENTREGUE, cp::CANCELADO, cp::DAV, cp::ABASTECIMENTO, cp::DEVOLUCAO,
                  cp::NOTAMANUAL},
              N);
        // These seven take the integer 0, not the text flags set just above.
        marca(d, {cp::DAV_IMPRESSO, cp::ID_MESA, cp::CER, cp::STATUS_ABASTEC, cp::COO, cp::CCF, cp::GNF}, 0);
        // Resetting the counter makes the new order's items number from 1.
        sNumItem = 0;
        // Only the exact text "S" asks for a typed number. Any other value, including empty, uses
        // the ID: for example, id 57 becomes ZerosEsquerda("57", 10).
        if (configuracao(CdsConfig, QStringLiteral("NUMPED_SEQ")).toString() == S) {
            // The typed order number is asked here, mid-rule: the new row
            // takes its number from the answer, and a cancelled question
            // refuses the row.
            if (!InformaNumped()) {
                throw db::Abort();
            }
        } else {
            d.setField(cp::PEDIDO_NUM, ZerosEsquerda(QString::number(id), 10));
        }
    };

    CdsPedidoItens.onNewRecord = [this, zera](db::DataSet& d) {
        d.setField(cpi::ID, ProximoID(QStringLiteral("PEDIDO_ITENS")));
        // Copies the ID of the header row that is current, which may not be the header meant if
        // the set was moved.
        d.setField(cpi::IDPEDIDO, CdsPedidos.field(cp::ID));
        zera(d, {cpi::VALOR, cpi::VALOR_REAL, cpi::DESCONTO, cpi::ACRESCIMO, cpi::VALOR_TOTAL, cpi::VALOR_REENBOLSO,
                 cpi::VALOR_SUBSIDIO});
        d.setField(cpi::CANCELADO, N);
        // Counted last: an item that failed to be created leaves no gap.
        ++sNumItem;
        d.setField(cpi::NUM_ITEM, sNumItem);
    };

    CdsPedidoFP.onNewRecord = [this, zera](db::DataSet& d) {
        d.setField(cfp::ID, ProximoID(QStringLiteral("PEDIDO_FORMAPAG")));
        d.setField(cfp::IDPEDIDO, CdsPedidos.field(cp::ID));
        zera(d, {cfp::VALOR, cfp::TROCO, cfp::DESCONTO});
        d.setField(cfp::CONFIRMADO, N);
        d.setField(cfp::VINCULAR, N);
    };

    CdsCaixa.onNewRecord = [zera](db::DataSet& d) {
        // The payment-type amounts of the till are left unset here. Only the opening and closing
        // values are zeroed.
        d.setField(cx::ID, ProximoID(QStringLiteral("CAIXA")));
        d.setField(cx::IDEMPRESA, IDEmpresaAtual);
        d.setField(cx::DATA_ABERTURA, DataAtualRegistro());
        d.setField(cx::HORA_ABERTURA, HoraAtualRegistro());
        zera(d, {cx::VALOR_ABERTURA, cx::VALOR_FECHAMENTO});
        d.setField(cx::FECHADO, N);
    };

    CdsCaixaMov.onNewRecord = [this](db::DataSet& d) {
        d.setField(cxm::ID, ProximoID(QStringLiteral("CAIXA_MOV")));
        // Takes the till and the employee from the till row that is current when the movement is
        // created.
        d.setField(cxm::ID_CAIXA, CdsCaixa.field(cx::ID));
        d.setField(cxm::DATA_MOV, DataAtualRegistro());
        d.setField(cxm::VALOR, 0.0);
        d.setField(cxm::IDFUNC, CdsCaixa.field(cx::IDFUNC));
    };

    CdsContas.onNewRecord = [zera](db::DataSet& d) {
        d.setField(ct::ID, ProximoID(QStringLiteral("CONTAS")));
        d.setField(ct::IDEMPRESA, IDEmpresaAtual);
        d.setField(ct::DATA_LANC, DataAtualRegistro());
        // STATUS and TIPO start as the integer 0.
        d.setField(ct::STATUS, 0);
        d.setField(ct::TIPO, 0);
        zera(d, {ct::VALOR_CONTA, ct::VALOR_DESCONTO, ct::VALOR_ACRESCIMO, ct::JUROS, ct::MULTA, ct::VALOR_QUITATO});
    };

    CdsTabelaComissao.onNewRecord = [this](db::DataSet& d) {
        // Written through plain strings, since Colunas has no constants for these tables.
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("TABELA_COMISSAO")));
        d.setField(QStringLiteral("IDPRODUTO"), m_produtoComissao);
    };

    CdsCheque.onNewRecord = [this](db::DataSet& d) {
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("CHEQUES")));
        d.setField(QStringLiteral("DATA_CAD"), DataAtualRegistro());
        d.setField(QStringLiteral("VALOR"), 0.0);
        d.setField(QStringLiteral("STATUS"), 0);
        // The order link is set only when the header set has a row or is being edited; otherwise
        // ID_PEDIDO is left unset.
        if (CdsPedidos.isOpen() && (!CdsPedidos.isEmpty() || CdsPedidos.editing())) {
            d.setField(QStringLiteral("ID_PEDIDO"), CdsPedidos.field(cp::ID));
        }
    };

    CdsFormaPagto.onNewRecord = [](db::DataSet& d) {
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("FORMA_PAGTO")));
        // New payment types start active, marked "T".
        d.setField(QStringLiteral("ATIVO"), QStringLiteral("T"));
    };
    // Only the key is filled for a new bank.
    CdsBancos.onNewRecord = [](db::DataSet& d) { d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("BANCOS"))); };
}

} // namespace pdv
