#pragma once
// The central sales store: owns the settings holder PAFECF and the cached
// data sets of the sales, till, payment and company tables, their loaders
// (Dados_...) and the defaults a new row receives.
//
// The company and settings part (empresa, config, dados_pdv and the values
// copied from them) lives in TDmTramixEmpresa; the record digest in
// sales/RegistroMD5.h. Both are part of this module.

#include "common/FuncoesPAF.h"
#include "common/Money.h"
#include "common/Quantidade.h"
#include "common/db/DataSet.h"
#include "sales/DmTramixEmpresa.h"

#include <QDate>
#include <QString>
#include <memory>
#include <vector>

namespace pdv {

// One row of the totaliser table: the nozzle readings of a sale's fuel items.
struct TEncerrante {
    int TANQUE = 0;
    int BOMBA = 0;
    QString BICO; // 2 characters
    Quantidade EI; // litres
    Quantidade EF;
    QString AUTO; // 1 character
};

class TDmTramix : public TDmTramixEmpresa {
public:
    TDmTramix();
    // Reads cupom.ini, creates PAFECF and reads the terminal settings, opens
    // the fiscal control and technical-data sets, installs the new-record
    // defaults and save rules of every data set.
    void DataModuleCreate(db::Connection& conn);

    std::unique_ptr<TFuncoesPAF> PAFECF;
    QString sNomeImpressora;                    // cupom.ini [IMPRESSORA] NOME
    std::vector<TEncerrante> TabelaEncerrantes; // in-memory, starts empty
    bool xAtMD5 = false;            // saving a header or item only refreshes its digest
    bool xSolucaoPendentes = false;
    QString sNomeExecutavel;        // the program's file name without extension
    int sNumItem = 0;               // item counter of the open document

    // ---- sales data sets (provider table names in brackets)
    db::DataSet CdsPedidos{QStringLiteral("PEDIDO")};
    db::DataSet CdsPedidoItens{QStringLiteral("PEDIDO_ITENS")};
    db::DataSet CdsPedidoFP{QStringLiteral("PEDIDO_FORMAPAG")};
    db::DataSet CdsCaixa{QStringLiteral("CAIXA")};
    db::DataSet CdsCaixaMov{QStringLiteral("CAIXA_MOV")};
    db::DataSet CdsContas{QStringLiteral("CONTAS")};
    db::DataSet CdsCheque{QStringLiteral("CHEQUES")};
    db::DataSet CdsFormaPagto{QStringLiteral("FORMA_PAGTO")};
    db::DataSet CdsClassificacao{QStringLiteral("CLASSIFICACAO")};
    db::DataSet CdsControleDoc{QStringLiteral("CONTROLEDOCECF")};
    db::DataSet CdsDadosTecnicos{QStringLiteral("DADOS_TECNICOS")};
    db::DataSet CdsBancos{QStringLiteral("BANCOS")};
    db::DataSet CdsBandeiras{QStringLiteral("BANDEIRAS_TEF"), {QStringLiteral("CODIGO")}};
    db::DataSet CdsCST{QStringLiteral("CST")};
    db::DataSet CdsCSOSN{QStringLiteral("CSOSN")};
    db::DataSet CdsCFOP{QStringLiteral("CFOP")};
    // Commission ranges of one product (the product registration edits them).
    db::DataSet CdsTabelaComissao{QStringLiteral("TABELA_COMISSAO")};

    // ---- loaders: each reopens its data set; true when rows came back
    bool Dados_Pedido(int id, int porCOO);
    // Period form: the documents of [dataIni, dataFim] by DATA_ENTREGA. With
    // an empty `tipo` only issued documents (COO > 0, model other than 65),
    // confirmed ones when `soConfirmados`; `caixa` filters one terminal.
    bool Dados_Pedido(const QString& caixa, const QString& tipo, bool soConfirmados, const QDate& dataFim,
                      const QDate& dataIni);
    bool Dados_PedidoItens(int idPedido);
    bool Dados_PedidoItens(const QString& caixa, const QString& tipo, bool soConfirmados, const QDate& dataFim,
                           const QDate& dataIni);
    bool Dados_PedidoFP(int idPedido, bool soVinculados);
    bool Dados_FormaPagto();
    // id > 0: that classification; else tipoMovimento >= 0: those of the kind
    // (only the listed ones with `lista`); else all.
    bool Dados_PedidoClassificacao(int tipoMovimento, int id, bool lista);
    bool Dados_Caixa(bool soAbertos, const QDate& data);
    bool Dados_CaixaMov(int idCaixa);
    bool Dados_DocECF(int id);
    bool Dados_DadosTecnicos();
    bool Dados_Contas(int id);
    bool Dados_Cheque(int id);
    // The commission ranges of product pIDProd; new rows belong to it.
    bool Dados_TabelaComissao(int pIDProd);

    // Asks the operator for the order number of the open sale header
    // (NUMPED_SEQ = "S"). A refusal (no number for a header without one, a
    // number already used, a failure) raises db::Abort with the operator's
    // text; false when saving the number of a saved header failed (already
    // shown by GravaDados).
    bool InformaNumped();

    // ---- stock movement and receivables of a sale (sales/MovimentoEstoque.cpp)
    // Moves the stock of the sale's items (tipo 0 out, 1 in): controlled,
    // non-cancelled, non-fuel products; a composite moves its components too
    // (and only them when CONTROLAR_ESTCOMP is "N"). One call is all or
    // nothing: on any failure nothing of it is moved and the answer is false,
    // with the failure's text in *erro when given. The cursor of `itens` is
    // left where it was.
    bool Movimenta_Estoque(int tipo, db::DataSet& itens, QString* erro = nullptr);
    // Creates `parcelas` receivables (contas) of `valor` each for the sale,
    // due `dataBase` plus the days of the schedule `prazo` ("30/60/90"), and
    // saves them together. False, with nothing saved and nothing left pending
    // in CdsContas, on any failure (text in *erro when given).
    bool Gerar_Contas(int tipo, int idPedido, Money valor, const QDate& dataBase, const QString& documento,
                      const QString& nome, const QString& prazo, int parcelas, int idContato, int idOS,
                      QString* erro = nullptr);
    // For a step whose parts must reach the database together: the stock
    // movement inside the caller's transaction `tx` (nothing committed, a
    // failure raised), and the receivables appended to CdsContas (opened
    // when closed) without saving them: the caller writes CdsContas in its
    // transaction (applyUpdates), merges the change log after the commit and
    // drops it (cancelUpdates) after a failure.
    void Movimenta_Estoque(db::Transaction& tx, int tipo, db::DataSet& itens);
    void AnexaContas(int tipo, int idPedido, Money valor, const QDate& dataBase, const QString& documento,
                     const QString& nome, const QString& prazo, int parcelas, int idContato, int idOS);

    // ---- the sale header: open, save rule, totals (sales/CabecalhoPedido.cpp)

    // Opens the sale header: re-stamps the loaded one (edit) or appends a
    // new one, stamps the terminal, the issue date and time, the DAV flag
    // and the identified customer (gClienteCupom, when it is a contact), and
    // saves it through the header save rule. A loaded fuel sale that is not
    // a table's is left as it is when neither flag is set. True when the
    // header is open and saved.
    // Failures are raised, never shown here and never answered with false:
    // a refusal (the closed month, the typed order number, the save rule) as
    // the rule's Recusa with its text and box, a database failure as
    // db::Error. `mensagem` is emptied on entry and receives the same text
    // before it is raised, for callers that keep a record of it; the edge
    // shows the raised failure, not this copy. After a refused save the
    // header stays in edit with its values, for the caller to cancel or
    // correct.
    bool IncluirCupomExecute(QString& mensagem, bool dav, bool preVenda);

    // The decimals of what a customer pays: the terminal's (PAFECF->gDecimais)
    // but never more than cents. A terminal with three decimals prices by
    // the tenth of a cent, but a sale's lines, its total, its payments and
    // its document are cents, so the total asked for is the total the
    // document carries.
    int decimaisPagamento() const;

    // Total of the sale's live items: every VALOR_TOTAL cut to
    // decimaisPagamento(), then added in four-decimal fixed point.
    Money RetornaTotalCupom(int idPedido);
    // Total of every payment row of the sale, cut to decimaisPagamento().
    Money RetornaTotalFormaPafCupom(int idPedido);

    // ---- prepaid phone recharges (sales/Recargas.cpp)
    db::DataSet CdsRecargas{QStringLiteral("RECARGAS")};
    // The recharges of terminal `caixa` on `data`.
    bool Dados_Recargas(const QString& caixa, const QDate& data);
    // Records an approved recharge: reopens today's recharges of this
    // terminal and appends the row (date and time of the clock, area code and
    // number as typed, the amount, NSU and network of the manager's response,
    // the terminal, TIPO_DOCUMENTO 0), then saves it. A failure is shown
    // with its text and answered false, leaving nothing saved.
    bool GravaDadosRecarga(const QString& pDDD, const QString& pCelular, Money valor, const QString& nsu,
                           const QString& nomeRede);

    // Display formats of the module's fields.
    static constexpr const char* kFormatoData = "dd/MM/yyyy";
    static constexpr const char* kFormatoHora = "hh:mm";
    QString mascaraValor() const { return PAFECF ? PAFECF->gMascaraDec : QString(); }

private:
    void instalaRegras();
    // The header save rule, chained before the digest of CdsPedidos.
    void instalaRegraCabecalho();
    int m_produtoComissao = 0; // the product CdsTabelaComissao was loaded for
};

} // namespace pdv
