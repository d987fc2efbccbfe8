#pragma once
// The products data module: the product register and everything hung on it
// (per-company stock, stock movements, groups and subgroups, compositions,
// suppliers of a product, rates per state, colours and sizes) and the NCM,
// CEST and PIS/COFINS situation tables.
//
// Other modules read products only through the loaders here (the sale by
// Dados_Produto, the legal registers by Dados_Produto2) and move stock only
// through Grava_TabMovEst and Grava_EstoqueDia. Every data set runs on the
// default connection and is opened over whole rows ("select *"), so the
// product digest computed on save is the one the legal files recompute.

#include "common/Quantidade.h"
#include "common/db/DataSet.h"

#include <QDate>
#include <QHash>
#include <QString>

namespace pdv {

class TDmTramix;

// How a field is shown and typed in the windows.
struct TFormatoCampo {
    QString exibicao;
    QString edicao;
};

class TDmProdutos {
public:
    TDmProdutos();
    // The data sets' handlers refer to this module.
    TDmProdutos(const TDmProdutos&) = delete;
    TDmProdutos& operator=(const TDmProdutos&) = delete;

    // Installs the new-record defaults, the save rules (the product digest
    // last) and the row-move loads, and sets the field presentation with the
    // terminal's money mask. `tramix` supplies the settings holder (money
    // decimals and mask); it must outlive this module.
    void DataModuleCreate(TDmTramix& tramix);

    // ---- data sets (provider table names in brackets)
    db::DataSet CdsProdutos{QStringLiteral("PRODUTOS")};
    db::DataSet CdsProdutos2{QStringLiteral("PRODUTOS")}; // read by the legal registers
    db::DataSet CdsEstoque{QStringLiteral("ESTOQUE")};
    db::DataSet CdsMovimentoEst{QStringLiteral("MOVIMENTO_EST")};
    db::DataSet CdsGrupo{QStringLiteral("GRUPO")};
    db::DataSet CdsSubGrupo{QStringLiteral("SUBGRUPO")};
    db::DataSet CdsProdutoComposto{QStringLiteral("PRODUTO_COMPOSTO"), {QStringLiteral("ID"), QStringLiteral("ID_PRODUTO")}};
    db::DataSet CdsProdutoFornecedor{QStringLiteral("PRODUTO_FORNECEDOR")};
    db::DataSet CdsProduto_Aliquota{QStringLiteral("PRODUTO_ALIQUOTA")};
    db::DataSet CdsProdCor{QStringLiteral("PRODUTO_CORES")};
    db::DataSet CdsProdTamanho{QStringLiteral("PRODUTO_TAMANHO")};
    db::DataSet CdsNCM{QStringLiteral("NCM"), {QStringLiteral("CODIGO"), QStringLiteral("EXCECAO")}};
    db::DataSet CdsCest{QStringLiteral("TAB_CEST"), {QStringLiteral("CEST"), QStringLiteral("NCM")}};
    db::DataSet CdsCST_Pis_Cofins{QStringLiteral("CST_PIS_COFINS"), {QStringLiteral("COD_CST_PIS_COFINS")}};
    // The supplier pick list of a product's supplier rows (ID, NOME).
    db::DataSet CdsListaFornecedores{QStringLiteral("CONTATO")};

    // ---- loaders: each reopens its data set; true when rows came back
    bool Dados_Produto(const QString& fEAN13);
    bool Dados_Produto(int fID);
    bool Dados_Estoque(int pIDProduto, int pIDEmpresa);
    bool Dados_MovimentoEst(int fID);
    bool Dados_ProdComposto(int fID);
    bool Dados_ProdFornecedor(int fIDProduto);
    // Every state's rates when pUF is empty.
    bool Dados_Produto_Aliquota(int pIDProd, const QString& pUF);
    bool Dados_Grupo();
    bool Dados_SubGrupo(int fIDGrupo);
    // The whole table; true when it is not empty.
    bool Dados_NCM();
    // Whether the NCM table has any row, asked of the database without
    // loading the table (CdsNCM is left as it is): the start-up's check.
    bool TabelaNCMPreenchida();
    bool Dados_NCM(const QString& pCodigo, int pExcecao);
    // The CEST codes whose NCM begins with pNCM; every row when it is empty.
    bool Dados_Cest(const QString& pNCM);
    bool Dados_CST_Pis_Cofins();
    bool Dados_ProdCor();
    bool Dados_ProdTamanho();
    // Every product into CdsProdutos2; with ApenasProdMovto only the products
    // of the confirmed sales of the current company delivered in
    // [pDatai, pDataf], one row per item line (a product sold twice comes
    // twice).
    bool Dados_Produto2(bool ApenasProdMovto, const QDate& pDatai, const QDate& pDataf);
    // Suppliers ("F") and contacts that are both ("A").
    bool Dados_ListaFornecedores();

    // ---- stock
    // Snapshot of the product's stock in the current company: ESTOQUE_DIA :=
    // QUANTIDADE at the current date and time, directly on the connection.
    void Grava_EstoqueDia(int pIDProd);
    // Appends a stock movement of the current company to CdsMovimentoEst
    // (loaded for the product first when it is not open) and saves it:
    // QUANTIDADE is fQuant for an entry (fTipoMov other than 0) and -fQuant
    // for an exit (fTipoMov 0). False when the save failed (the operator was
    // told; the row stays pending).
    bool Grava_TabMovEst(int fTipoMov, int fIdProduto, Quantidade fQuant);

    // ---- NCM table
    // Fills an empty NCM table from the IBPT tax-burden file the operator
    // picks ("Abrir tabela IBPTax", "Tabela IBPTax|*.csv", the terminal's
    // "tabela" folder, ".csv"). Returns at once (0) when the table has rows
    // (TabelaNCMPreenchida).
    // All or nothing: a cancelled dialog imports nothing silently; a file
    // that is refused raises ErroTabelaIBPT (its text names the failing
    // line) and leaves the table empty, so the import is offered again at
    // the next start. Returns the number of rows imported; CdsNCM is
    // reloaded after an import.
    int ImportaDadosTabelaNCM();

    // ---- clone
    // Runs proc_clonar_produto (product, colour, size); on success loads the
    // clone into CdsProdutos and saves it through the product rules, so it
    // carries its digest and is marked for synchronisation. Returns the
    // clone's ID, or the procedure's answer (0 or less) on failure; when the
    // clone cannot be saved with its digest it is removed again and 0 comes
    // back.
    int ClonarProduto(int pID, int pIDCor, int pIDTamanho);

    // ---- presentation
    // Display and edit masks of a field of one of the module's data sets
    // (empty when the field has none).
    TFormatoCampo FormatoCampo(const db::DataSet& ds, const QString& campo) const;

    // Texts of the product save refusals (shown as warnings; the row stays in
    // edit and nothing reaches the database).
    static constexpr const char* kMsgMargemNegativa =
        "A margem de lucro não pode ser negativa para calcular o preço de venda. Verifique!!!";
    static constexpr const char* kMsgMargemCem =
        "Com o cálculo sobre o preço de venda a margem de lucro deve ser menor que 100%. Verifique!!!";
    static constexpr const char* kMsgPrecoForaDoLimite =
        "O preço de venda calculado está fora do limite permitido. Verifique!!!";

private:
    void instalaRegras();
    void instalaFormatos();
    int decimais() const;

    TDmTramix* m_tramix = nullptr;
    QHash<QString, TFormatoCampo> m_formatos; // "TABELA.CAMPO"
};

} // namespace pdv
