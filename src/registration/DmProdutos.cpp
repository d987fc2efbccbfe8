/*
 * Loads and saves the product register and the rows hung on it. Each loader reopens one data set
 * with a bound query and reports whether rows came back. DataModuleCreate must run before use: it
 * keeps the settings holder, then installs each data set's handlers (new-row defaults, save rules,
 * row-move loads) and builds the field presentation masks. Moving through products reloads the
 * current company's stock, and moving through groups reloads the subgroups, so those data sets
 * follow the selected row. Save rules refuse a post by throwing db::Abort through recusa, and the
 * digest handlers are installed after the product's other rules. ClonarProduto and
 * ImportaDadosTabelaNCM combine direct database work with these loaders and rules.
 */
#include "registration/DmProdutos.h"

#include "common/Globals.h"
#include "common/Library.h"
#include "common/Operator.h"
#include "common/Rotinas.h"
#include "common/Terminal.h"
#include "registration/TabelaIBPT.h"
#include "sales/ConfigEmpresa.h"
#include "sales/DmTramix.h"
#include "sales/RegistroMD5.h"
#include "registration/RegrasCadastro.h"

#include <QSet>

#include <optional>

namespace pdv {

namespace {

// Flag values written into the single-letter columns: T for ATIVO, IPPT and IAT, and S/N for the
// yes/no columns and for SINCRONIZADO.
const QString T = QStringLiteral("T");
const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");

// One-entry parameter map for the queries that bind a single value.
QVariantMap P(const QString& k, const QVariant& v) { return {{k, v}}; }

// Whether the data set has a current row to copy a key from. An open, empty set that is in edit
// still counts, since the row being appended is its current row.
bool temLinha(const db::DataSet& ds) { return ds.isOpen() && (!ds.isEmpty() || ds.editing()); }

// A product rule that refuses the post: shown as a warning where the save
// started.
[[noreturn]] void recusa(const char* texto) { throw db::Abort(QString::fromUtf8(texto)); }

} // namespace

TDmProdutos::TDmProdutos() = default;

void TDmProdutos::DataModuleCreate(TDmTramix& tramix)
{
    // Stored before instalaFormatos, which reads the money mask through it. It is also read again
    // by decimais at every product save.
    m_tramix = &tramix;
    instalaRegras();
    instalaFormatos();
}

int TDmProdutos::decimais() const
{
    // Falls back to 2 decimals when DataModuleCreate has not run or the holder has no PAFECF
    // settings. With gDecimais 3, a computed price of 12.34567 is cut to 12.345.
    return m_tramix && m_tramix->PAFECF ? m_tramix->PAFECF->gDecimais : 2;
}

// ------------------------------------------------------------------ loaders

bool TDmProdutos::Dados_Produto(const QString& fEAN13)
{
    // A typed code longer than the column (14) is no product's bar code;
    // bound as it is, the database would refuse it instead of finding none.
    if (fEAN13.size() > 14) {
        // "first 0" opens the data set with its columns and no rows, so the loader reports false
        // and the set can still be appended to.
        return CdsProdutos.open(QStringLiteral("select first 0 * from produtos"));
    }
    return CdsProdutos.open(QStringLiteral("select * from produtos where produtos.EAN13 = :pEAN13"),
                            P(QStringLiteral("pEAN13"), fEAN13));
}

bool TDmProdutos::Dados_Produto(int fID)
{
    return CdsProdutos.open(QStringLiteral("select * from produtos where produtos.id = :pID"), P(QStringLiteral("pID"), fID));
}

bool TDmProdutos::Dados_Estoque(int pIDProduto, int pIDEmpresa)
{
    return CdsEstoque.open(QStringLiteral("select * from estoque where estoque.idproduto = :pIDProd "
                                          "and estoque.idempresa = :pIDEmpresa"),
                           {{QStringLiteral("pIDProd"), pIDProduto}, {QStringLiteral("pIDEmpresa"), pIDEmpresa}});
}

bool TDmProdutos::Dados_MovimentoEst(int fID)
{
    return CdsMovimentoEst.open(QStringLiteral("select * from movimento_est where movimento_est.idproduto = :pID"),
                                P(QStringLiteral("pID"), fID));
}

bool TDmProdutos::Dados_ProdComposto(int fID)
{
    return CdsProdutoComposto.open(QStringLiteral("select * from produto_composto where produto_composto.id = :pID"),
                                   P(QStringLiteral("pID"), fID));
}

bool TDmProdutos::Dados_ProdFornecedor(int fIDProduto)
{
    return CdsProdutoFornecedor.open(
        QStringLiteral("Select * from produto_fornecedor where produto_fornecedor.idProduto = :pIDProd"),
        P(QStringLiteral("pIDProd"), fIDProduto));
}

bool TDmProdutos::Dados_Produto_Aliquota(int pIDProd, const QString& pUF)
{
    QString sql = QStringLiteral("select * from produto_aliquota where produto_aliquota.idproduto = :pID");
    QVariantMap params = P(QStringLiteral("pID"), pIDProd);
    // The state filter and its parameter are added together, so the SQL text and the bound names
    // always match.
    if (!pUF.isEmpty()) {
        sql += QStringLiteral(" and produto_aliquota.uf = :pUF");
        params.insert(QStringLiteral("pUF"), pUF);
    }
    return CdsProduto_Aliquota.open(sql, params);
}

bool TDmProdutos::Dados_Grupo()
{
    return CdsGrupo.open(QStringLiteral("select * from grupo order by grupo.descricao"));
}

bool TDmProdutos::Dados_SubGrupo(int fIDGrupo)
{
    return CdsSubGrupo.open(QStringLiteral("select * from subgrupo where idgrupo = :pID"), P(QStringLiteral("pID"), fIDGrupo));
}

bool TDmProdutos::Dados_NCM() { return CdsNCM.open(QStringLiteral("select * from NCM")); }

bool TDmProdutos::TabelaNCMPreenchida()
{
    // One row at most comes back: with a state's table of 100,000 rows,
    // loading it all only to see it is not empty took seconds at every login.
    return CdsNCM.connection().scalar(QStringLiteral("select first 1 1 from NCM")).isValid();
}

bool TDmProdutos::Dados_NCM(const QString& pCodigo, int pExcecao)
{
    return CdsNCM.open(QStringLiteral("select * from NCM where NCM.codigo = :pCodigo and NCM.excecao = :pExcecao"),
                       {{QStringLiteral("pCodigo"), pCodigo}, {QStringLiteral("pExcecao"), pExcecao}});
}

bool TDmProdutos::Dados_Cest(const QString& pNCM)
{
    // The "%" is added in SQL so the bound prefix is compared within the
    // column's size (8); a longer prefix is no NCM's. An empty prefix lists
    // every row.
    if (pNCM.size() > 8) {
        // Same empty, open result as the long code in Dados_Produto: false comes back and no row
        // is shown.
        return CdsCest.open(QStringLiteral("select first 0 * from tab_cest c"));
    }
    // For example, pNCM "2202" matches NCMs 22021000 and 22029900, because the bound prefix is
    // followed by the "%" wildcard.
    return CdsCest.open(QStringLiteral("select * from tab_cest c where c.ncm like :pNCM || '%'"),
                        P(QStringLiteral("pNCM"), pNCM));
}

bool TDmProdutos::Dados_CST_Pis_Cofins() { return CdsCST_Pis_Cofins.open(QStringLiteral("select * from cst_pis_cofins")); }

bool TDmProdutos::Dados_ProdCor() { return CdsProdCor.open(QStringLiteral("select * from produto_cores p order by p.nome")); }

bool TDmProdutos::Dados_ProdTamanho()
{
    return CdsProdTamanho.open(QStringLiteral("select * from produto_tamanho p order by p.numero"));
}

bool TDmProdutos::Dados_Produto2(bool ApenasProdMovto, const QDate& pDatai, const QDate& pDataf)
{
    if (!ApenasProdMovto) {
        return CdsProdutos2.open(QStringLiteral("select * from produtos"));
    }
    // The company and the confirmed flag "S" are bound at call time from IDEmpresaAtual. BETWEEN
    // includes both pDatai and pDataf.
    return CdsProdutos2.open(QStringLiteral("select p.* from pedido n "
                                            "inner join pedido_itens i on n.id = i.idpedido "
                                            "inner join produtos p on i.idproduto = p.id "
                                            "where n.data_entrega between :pDatai and :pDataf "
                                            "and n.idempresa = :pIDEmpresa "
                                            "and n.confirmada = :pConfirmada"),
                             {{QStringLiteral("pDatai"), pDatai},
                              {QStringLiteral("pDataf"), pDataf},
                              {QStringLiteral("pIDEmpresa"), IDEmpresaAtual},
                              {QStringLiteral("pConfirmada"), S}});
}

bool TDmProdutos::Dados_ListaFornecedores()
{
    // Only ID and NOME are selected, the two columns the supplier-row save rule reads from this
    // list.
    return CdsListaFornecedores.open(QStringLiteral("select contato.id,contato.nome from contato "
                                                    "where (contato.tipo_contato = :pFornecedor "
                                                    "or contato.tipo_contato = :pAmbos)"),
                                     {{QStringLiteral("pFornecedor"), QStringLiteral("F")},
                                      {QStringLiteral("pAmbos"), QStringLiteral("A")}});
}

// -------------------------------------------------------------------- stock

void TDmProdutos::Grava_EstoqueDia(int pIDProd)
{
    // Runs on the connection, not through CdsEstoque's buffer. An open CdsEstoque keeps showing
    // the previous ESTOQUE_DIA until it is reloaded.
    CdsEstoque.connection().execute(QStringLiteral("update estoque x set "
                                                   "x.estoque_dia = x.quantidade, "
                                                   "x.data_estoque = current_date, "
                                                   "x.hora_estoque = current_time "
                                                   "where x.idproduto = :pIDProd "
                                                   "and x.idempresa = :pIDEmpresa"),
                                    {{QStringLiteral("pIDProd"), pIDProd}, {QStringLiteral("pIDEmpresa"), IDEmpresaAtual}});
}

bool TDmProdutos::Grava_TabMovEst(int fTipoMov, int fIdProduto, Quantidade fQuant)
{
    if (!CdsMovimentoEst.isOpen()) {
        // An open set is used as it is, even when loaded for another product. IDPRODUTO is set
        // explicitly on the new row, so the loaded product does not matter, and the load's result
        // is ignored because an empty set can still be appended to.
        Dados_MovimentoEst(fIdProduto);
    }
    // A refusal raised while filling the row returns false before any save is tried.
    try {
        CdsMovimentoEst.append();
        CdsMovimentoEst.setField(QStringLiteral("IDPRODUTO"), fIdProduto);
        CdsMovimentoEst.setField(QStringLiteral("IDEMPRESA"), IDEmpresaAtual);
        // Type 0 is an exit: the quantity leaves the stock.
        CdsMovimentoEst.setField(QStringLiteral("QUANTIDADE"), (fTipoMov == 0 ? -fQuant : fQuant).toDouble());
    } catch (const db::Abort&) {
        return false;
    }
    return GravaDados(CdsMovimentoEst);
}

// ---------------------------------------------------------------- NCM table

int TDmProdutos::ImportaDadosTabelaNCM()
{
    // Imports only into an empty table, in line with the SomenteTabelaVazia mode passed to the
    // import below.
    if (TabelaNCMPreenchida()) {
        return 0;
    }
    const std::optional<QString> escolhido =
        operador().chooseFile(QStringLiteral("Abrir tabela IBPTax"), QStringLiteral("Tabela IBPTax|*.csv"),
                              caminhoTerminal(QStringLiteral("tabela")), QStringLiteral(".csv"));
    const bool temArquivo = escolhido.has_value();
    const QString arquivo = temArquivo ? escolhido.value() : QString();
    // A cancelled dialog gives no value, and an accepted empty name is treated the same way:
    // nothing is imported and 0 comes back.
    if (!temArquivo || arquivo.isEmpty()) {
        return 0;
    }
    const int total = ImportaTabelaIBPT(CdsNCM.connection(), arquivo, ModoImportacaoIBPT::SomenteTabelaVazia);
    // Reloaded so CdsNCM shows the new rows. This is not reached when the import throws, so the
    // data set keeps what it held.
    Dados_NCM();
    return total;
}

// -------------------------------------------------------------------- clone

int TDmProdutos::ClonarProduto(int pID, int pIDCor, int pIDTamanho)
{
    const QVariant resposta = CdsProdutos.connection().scalar(
        QStringLiteral("select * from proc_clonar_produto (:pID,:pIDCor,:pIDTamanho)"),
        {{QStringLiteral("pID"), pID}, {QStringLiteral("pIDCor"), pIDCor}, {QStringLiteral("pIDTamanho"), pIDTamanho}});
    // The procedure's single result is read as the new ID. A null or non-numeric answer converts
    // to 0 and takes the failure path below.
    const int novo = resposta.toInt();
    if (novo <= 0) {
        // Zero or a negative answer is passed back unchanged, so the caller sees the procedure's
        // own result.
        return novo;
    }
    // The procedure cannot compute the digest: the clone goes through the
    // product rules once so that it leaves here as a saved product would.
    bool gravado = false;
    if (Dados_Produto(novo)) {
        // Putting the loaded row in edit and saving it runs the product beforePost. As for a typed
        // product, that fills a blank EAN13, recomputes a sale price still at 0, marks
        // SINCRONIZADO as N and adds the digest.
        CdsProdutos.edit();
        gravado = GravaDados(CdsProdutos);
        if (!gravado) {
            // Drops the refused changes so CdsProdutos is not left in edit over a row that is
            // about to be deleted.
            CdsProdutos.cancelUpdates();
        }
    }
    if (!gravado) {
        // A product without its digest would read as tampered in the legal
        // files: the clone is taken back whole (the operator has seen why).
        db::Connection& conn = CdsProdutos.connection();
        // Also reached when Dados_Produto finds no row for the new ID. The rates are deleted
        // before the product so that no produto_aliquota row is left pointing at a removed ID, and
        // both deletes commit together.
        db::Transaction tx(conn);
        db::Statement(tx, QStringLiteral("delete from produto_aliquota where idproduto = :pID")).bind(QStringLiteral("pID"), novo).execute();
        db::Statement(tx, QStringLiteral("delete from produtos where id = :pID")).bind(QStringLiteral("pID"), novo).execute();
        tx.commit();
        return 0;
    }
    return novo;
}

// ------------------------------------------------------------- presentation

TFormatoCampo TDmProdutos::FormatoCampo(const db::DataSet& ds, const QString& campo) const
{
    // Both parts are upper-cased, so table "produtos" with field "preco_venda" finds
    // "PRODUTOS.PRECO_VENDA". An unknown key returns a default TFormatoCampo with both masks
    // empty.
    return m_formatos.value(ds.tableName().toUpper() + QLatin1Char('.') + campo.toUpper());
}

void TDmProdutos::instalaFormatos()
{
    // Cleared so that a second DataModuleCreate rebuilds the table with the current money mask.
    m_formatos.clear();
    // Without a settings holder the money fields get empty masks, the same as a field with no
    // format.
    const QString dinheiro = m_tramix ? m_tramix->mascaraValor() : QString();
    // Inserting an existing key replaces its format. PRODUTOS is defined twice here, with
    // different fields each time.
    auto define = [this](const char* tabela, std::initializer_list<const char*> campos, const TFormatoCampo& f) {
        for (const char* c : campos) {
            m_formatos.insert(QString::fromLatin1(tabela) + QLatin1Char('.') + QString::fromLatin1(c), f);
        }
    };
    define("PRODUTOS", {"PRECO_COMPRA", "PRECO_VENDA"}, {dinheiro, dinheiro});
    define("PRODUTO_COMPOSTO", {"VALOR"}, {dinheiro, dinheiro});
    // The supplier's purchase value is shown with the money mask but typed with no edit mask.
    define("PRODUTO_FORNECEDOR", {"VALOR_COMPRA"}, {dinheiro, QString()});
    const TFormatoCampo percentual{QStringLiteral("##,##0.00"), QStringLiteral("##,##0.00")};
    define("PRODUTOS",
           {"ALIQUOTA_ICMS", "ALIQUOTA_IPI", "MARGEM_LUCRO", "REDUCAO_BASE", "FRETE", "OUTRAS_DESP", "CUSTO_OPER",
            "ALIQ_SSIMPLES"},
           percentual);
    define("PRODUTO_TAMANHO", {"METRAGEM"}, percentual);
    define("PRODUTO_COMPOSTO", {"QUANTIDADE"},
           {QStringLiteral("###,###,###0.000"), QStringLiteral("###,###,###0,000")});
    define("PRODUTO_FORNECEDOR", {"DATA_ULTCOMPRA"}, {QStringLiteral("dd/mm/yyyy"), QStringLiteral("!99/99/0000;1; ")});
}

// --------------------------------------------------- defaults and save rules

void TDmProdutos::instalaRegras()
{
    // Helpers for the defaults: zera writes 0.0 into numeric columns, and marca writes one text
    // value into several flag columns.
    auto zera = [](db::DataSet& d, std::initializer_list<const char*> campos) {
        for (const char* c : campos) {
            d.setField(QString::fromLatin1(c), 0.0);
        }
    };
    auto marca = [](db::DataSet& d, std::initializer_list<const char*> campos, const QString& valor) {
        for (const char* c : campos) {
            d.setField(QString::fromLatin1(c), valor);
        }
    };

    // ---- products
    CdsProdutos.onNewRecord = [zera, marca](db::DataSet& d) {
        // The ID comes from the generator when the row is created, so beforePost can build a bar
        // code from it before the row reaches the database.
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("PRODUTOS")));
        d.setField(QStringLiteral("ATIVO"), T);
        d.setField(QStringLiteral("CONTROLAR_ESTOQUE"), S);
        zera(d, {"PERC_DESC", "PERC_COM", "PRECO_COMPRA", "PRECO_VENDA", "ESTOQUE", "ALIQUOTA_ICMS", "ALIQUOTA_IPI"});
        d.setField(QStringLiteral("QUANT_CAIXA"), 1.0);
        d.setField(QStringLiteral("TIPOPROD"), 0);
        d.setField(QStringLiteral("TIPO_PRODUTO"), 0);
        // The company's default margin, so that the sale-price rule has a margin to apply when the
        // price is left at 0.
        d.setField(QStringLiteral("MARGEM_LUCRO"), gConfigEmpresa.MARGEM_LUCRO.toDouble());
        d.setField(QStringLiteral("IPPT"), T);
        d.setField(QStringLiteral("IAT"), T);
        d.setField(QStringLiteral("EDITA_DESC_PED"), N);
        d.setField(QStringLiteral("EXCECAO_NCM"), 0);
        marca(d, {"BENS_CONSUMO", "PROD_COMPONENTE", "FRACIONADO", "PESAVEL", "COMBUSTIVEL"}, N);
    };

    CdsProdutos.beforePost = [this](db::DataSet& d) {
        // 1. A sale price still at 0 comes from the purchase price and the
        // margin. Everything is checked before the field is touched, so a
        // refused save leaves the row as the operator left it.
        if (d.real(QStringLiteral("PRECO_VENDA")) == 0.0) {
            const int tipo = gConfigEmpresa.TIPO_CALC_PERC;
            double preco = 0.0;
            if (tipo == 0 || tipo == 1) {
                const double compra = d.real(QStringLiteral("PRECO_COMPRA"));
                const double margem = d.real(QStringLiteral("MARGEM_LUCRO"));
                if (margem < 0.0) {
                    recusa(kMsgMargemNegativa);
                }
                if (tipo == 1 && margem >= 100.0) {
                    // The divisor 1 - margin/100 would be 0 or negative.
                    recusa(kMsgMargemCem);
                }
                // Binary floating point on purpose: the price comes from the
                // stored doubles themselves (any number of decimals) and is
                // cut once, from its 15 digits, as the back office does.
                const double bruto = tipo == 0 ? compra * (1.0 + margem / 100.0) : compra / (1.0 - margem / 100.0);
                try {
                    preco = TruncaValor(decimais(), bruto).toDouble();
                } catch (const std::exception&) {
                    // Not finite, or beyond the four-decimal fixed point.
                    recusa(kMsgPrecoForaDoLimite);
                }
            }
            d.setField(QStringLiteral("PRECO_VENDA"), preco);
        }
        // 2. A product without a bar code is found by its code.
        if (d.text(QStringLiteral("EAN13")).trimmed().isEmpty()) {
            // For example, ID 57 becomes "57" padded by ZerosEsquerda to 13 characters. Only an
            // empty or blank code is replaced.
            d.setField(QStringLiteral("EAN13"), ZerosEsquerda(QString::number(d.integer(QStringLiteral("ID"))), 13));
        }
        // 3.
        d.setField(QStringLiteral("SINCRONIZADO"), N);
    };
    // 4. The digest, after every other rule.
    instalaMD5(CdsProdutos);

    CdsProdutos.afterScroll = [this](db::DataSet& d) {
        // An empty product set loads product ID 0 rather than leaving the previous product's stock
        // in CdsEstoque.
        Dados_Estoque(d.isEmpty() ? 0 : d.integer(QStringLiteral("ID")), IDEmpresaAtual);
    };

    // ---- stock
    CdsEstoque.onNewRecord = [](db::DataSet& d) {
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("ESTOQUE")));
        d.setField(QStringLiteral("IDEMPRESA"), IDEmpresaAtual);
        // The snapshot column is required; a row starts without one.
        d.setField(QStringLiteral("ESTOQUE_DIA"), 0.0);
    };

    CdsMovimentoEst.onNewRecord = [](db::DataSet& d) {
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("MOVIMENTO_EST")));
        d.setField(QStringLiteral("IDEMPRESA"), IDEmpresaAtual);
        // The date and time are taken when the movement row is created, not when it is saved.
        d.setField(QStringLiteral("DATA"), DataAtualRegistro());
        d.setField(QStringLiteral("HORA"), HoraAtualRegistro());
    };

    // ---- groups
    CdsGrupo.onNewRecord = [](db::DataSet& d) {
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("GRUPO")));
        d.setField(QStringLiteral("ATIVO"), T);
        d.setField(QStringLiteral("ATIVO_VENDA"), T);
    };
    CdsGrupo.afterScroll = [this](db::DataSet& d) {
        // As with products, an empty group set loads group 0 so that the previous group's
        // subgroups do not stay shown.
        Dados_SubGrupo(d.isEmpty() ? 0 : d.integer(QStringLiteral("ID")));
    };
    CdsSubGrupo.onNewRecord = [this](db::DataSet& d) {
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("SUBGRUPO")));
        // A new subgroup belongs to the selected group; with no current group, IDGRUPO starts
        // null.
        d.setField(QStringLiteral("IDGRUPO"), temLinha(CdsGrupo) ? CdsGrupo.field(QStringLiteral("ID")) : QVariant());
        d.setField(QStringLiteral("ATIVO"), T);
    };

    // ---- rows of the current product
    CdsProdutoComposto.onNewRecord = [this](db::DataSet& d) {
        // A composition row takes the parent product's ID as its own ID, because the key is ID
        // plus ID_PRODUTO; no generator is used.
        d.setField(QStringLiteral("ID"), temLinha(CdsProdutos) ? CdsProdutos.field(QStringLiteral("ID")) : QVariant());
    };
    CdsProdutoFornecedor.onNewRecord = [this](db::DataSet& d) {
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("PRODUTO_FORNECEDOR")));
        d.setField(QStringLiteral("IDPRODUTO"), temLinha(CdsProdutos) ? CdsProdutos.field(QStringLiteral("ID")) : QVariant());
    };
    CdsProdutoFornecedor.beforePost = [this](db::DataSet& d) {
        // The name comes from the supplier picked in the list; when the list
        // is not on the row's supplier, from that supplier's contact.
        const QVariant idFornecedor = d.field(QStringLiteral("IDFORNECEDOR"));
        // A missing value and a null value both count as no supplier.
        const bool semFornecedor = !idFornecedor.isValid() || idFornecedor.isNull();
        const db::DataSet& lista = CdsListaFornecedores;
        // For example, with the list on supplier 12, a row whose supplier is 12 or empty takes the
        // list's name. A row with supplier 15 reads contact 15's name instead. An ID with no
        // contact leaves NOME_FORNECEDOR as it was.
        if (lista.isOpen() && !lista.isEmpty()
            && (semFornecedor || lista.integer(QStringLiteral("ID")) == idFornecedor.toInt())) {
            d.setField(QStringLiteral("NOME_FORNECEDOR"), lista.text(QStringLiteral("NOME")));
        } else if (!semFornecedor) {
            const QVariant nome = d.connection().scalar(QStringLiteral("select contato.nome from contato where contato.id = :pID"),
                                                        P(QStringLiteral("pID"), idFornecedor.toInt()));
            if (nome.isValid()) {
                d.setField(QStringLiteral("NOME_FORNECEDOR"), nome);
            }
        }
    };
    CdsProduto_Aliquota.onNewRecord = [this](db::DataSet& d) {
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("PRODUTO_ALIQUOTA")));
        d.setField(QStringLiteral("IDPRODUTO"), temLinha(CdsProdutos) ? CdsProdutos.field(QStringLiteral("ID")) : QVariant());
        d.setField(QStringLiteral("ALIQUOTA"), 0.0);
        d.setField(QStringLiteral("REDUCAO_BASE"), 0.0);
    };

    // The item tax rule reads one row per state: a second row for a state,
    // or a row without one, is refused.
    CdsProduto_Aliquota.beforePost = [](db::DataSet& d) {
        // Normalised so that "sp " and "SP" count as the same state. The normalised value is what
        // gets stored at the end of this rule.
        const QString uf = d.text(QStringLiteral("UF")).trimmed().toUpper();
        if (uf.isEmpty()) {
            recusa(kMsgAliquotaSemUF);
        }
        const QVariant id = d.field(QStringLiteral("ID"));
        const QVariant produto = d.field(QStringLiteral("IDPRODUTO"));
        const int col = d.fieldIndex(QStringLiteral("UF"));
        const int colId = d.fieldIndex(QStringLiteral("ID"));
        // The IDs of every row this data set holds, for the check against the saved rows below.
        QSet<int> noConjunto;
        for (int i = 0; i < d.recordCount(); ++i) {
            noConjunto.insert(d.valueAt(i, colId).toInt());
            // Rows are compared by ID, so the row being saved never clashes with itself.
            if (d.valueAt(i, colId) != id && d.valueAt(i, col).toString().trimmed().toUpper() == uf) {
                throw db::Abort(QString::fromUtf8(kMsgAliquotaRepetida).arg(uf));
            }
        }
        // Rows saved earlier that this data set does not hold.
        const std::vector<db::Row> salvas = d.connection().query(
            QStringLiteral("select id from produto_aliquota where idproduto = :pID and upper(uf) = :pUF and id <> :pIDLinha"),
            {{QStringLiteral("pID"), produto}, {QStringLiteral("pUF"), uf}, {QStringLiteral("pIDLinha"), id}});
        for (const db::Row& r : salvas) {
            if (!noConjunto.contains(r.at(0).toInt())) {
                throw db::Abort(QString::fromUtf8(kMsgAliquotaRepetida).arg(uf));
            }
        }
        d.setField(QStringLiteral("UF"), uf);
    };
    // A composite cannot contain itself, neither directly nor through a
    // component that contains it.
    CdsProdutoComposto.beforePost = [](db::DataSet& d) {
        // Walks the saved compositions breadth-first, starting from the chosen component. If A
        // takes B, B contains C and C contains A, the queue runs B, C, A and the save is refused.
        // The vistos set keeps a cycle among other products from looping forever.
        const int composto = d.integer(QStringLiteral("ID"));
        QList<int> pendentes{d.integer(QStringLiteral("ID_PRODUTO"))};
        QSet<int> vistos;
        while (!pendentes.isEmpty()) {
            const int atual = pendentes.takeFirst();
            if (atual == composto) {
                recusa(kMsgCompostoContemSi);
            }
            if (vistos.contains(atual)) {
                continue;
            }
            vistos.insert(atual);
            for (const db::Row& r : d.connection().query(
                     QStringLiteral("select id_produto from produto_composto where id = :pID"), P(QStringLiteral("pID"), atual))) {
                pendentes << r.at(0).toInt();
            }
        }
    };
    // The stock row carries its digest too.
    instalaMD5(CdsEstoque);

    // ---- colours, sizes, NCM
    CdsProdCor.onNewRecord = [](db::DataSet& d) { d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("PRODUTO_CORES"))); };
    CdsProdTamanho.onNewRecord = [](db::DataSet& d) {
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("PRODUTO_TAMANHO")));
        // NUMERO is taken from ProximoNumeroTamanho when the row is created; the size list is
        // ordered by this column.
        d.setField(QStringLiteral("NUMERO"), ProximoNumeroTamanho());
    };
    // NCM rows get no generated ID: their key is CODIGO plus EXCECAO, and a new row starts with
    // exception 0.
    CdsNCM.onNewRecord = [](db::DataSet& d) { d.setField(QStringLiteral("EXCECAO"), 0); };
}

} // namespace pdv
