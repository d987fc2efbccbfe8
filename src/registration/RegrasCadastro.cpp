/*
 * Carries out the registration rules declared in the header: format checks on document, CEP and
 * city code, the confirm and delete commands for contacts and products, price calculation, the
 * unit file, the tax defaults file, the manual stock fix, the list searches and setting fields by
 * column name. Every refusal is thrown as an exception through recusa or Recusa, so a caller stops
 * at the first rule that fails. Deletes first count what refers to the row, with one query per
 * referencing table, and only then delete inside a transaction. Confirms run the field checks
 * again, then save through the data set and mark the terminals as not synchronised.
 */
#include "registration/RegrasCadastro.h"

#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/Library.h"
#include "common/Operator.h"
#include "common/Quantidade.h"
#include "common/Rotinas.h"
#include "common/ValorDigitado.h"
#include "registration/DmClientes.h"
#include "registration/DmProdutos.h"
#include "sales/DmTramix.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QSet>

#include <cmath>

namespace pdv {

namespace {

// Message constants are written in UTF-8, so they become QString with fromUtf8 rather than
// Latin-1.
QString tr8(const char* s) { return QString::fromUtf8(s); }

// Every refusal of this file is a db::Abort carrying the operator's text; it is marked noreturn,
// so callers need no return after it.
[[noreturn]] void recusa(const QString& texto) { throw db::Abort(texto); }

// Keeps only the digit characters: "123.456.789-09" gives "12345678909".
QString digitos(const QString& texto)
{
    QString d;
    for (const QChar c : texto) {
        if (c.isDigit()) {
            d += c;
        }
    }
    return d;
}

// How many rows of `sql` (one bound :pID) there are.
int conta(db::Connection& conn, const char* sql, int id)
{
    // The single named parameter pID is bound to id, and the scalar count is read as int.
    return conn.scalar(QString::fromLatin1(sql), {{QStringLiteral("pID"), id}}).toInt();
}

// One reference check: a count query using :pID, plus the words for one row and for several.
struct Referencia {
    const char* sql;
    const char* singular;
    const char* plural;
};

// Runs each count query in list order and names only those that found rows. For "venda"/"vendas",
// 2 rows give "2 vendas" and 1 gives "1 venda"; a table with no rows adds nothing.
QStringList referencias(db::Connection& conn, int id, std::initializer_list<Referencia> lista)
{
    QStringList r;
    for (const Referencia& ref : lista) {
        const int n = conta(conn, ref.sql, id);
        if (n > 0) {
            r << QStringLiteral("%1 %2").arg(n).arg(tr8(n == 1 ? ref.singular : ref.plural));
        }
    }
    return r;
}

} // namespace

// ------------------------------------------------------------------- checks

void ValidaDocumento(const QString& documento)
{
    // Blank input passes here; ConfirmaCliente refuses an empty document separately.
    if (documento.trimmed().isEmpty()) {
        return;
    }
    for (const QChar c : documento.trimmed()) {
        // Only digits and the separators dot, dash, slash and space are accepted; a letter refuses
        // at once, before the digits are counted.
        if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('/') && c != QLatin1Char(' ')) {
            recusa(tr8(kMsgDocumentoInvalido));
        }
    }
    const QString d = digitos(documento);
    // The digit count picks the check: 11 goes to ValidaCPF, 14 to ValidaCNPJ, and any other count
    // refuses.
    const bool valido = (d.size() == 11 && ValidaCPF(d)) || (d.size() == 14 && ValidaCNPJ(d));
    if (!valido) {
        recusa(tr8(kMsgDocumentoInvalido));
    }
}

QString NormalizaCEP(const QString& cep)
{
    QString t = cep.trimmed();
    if (t.isEmpty()) {
        return t;
    }
    // Dashes and dots are removed, spaces are not: "01001-000" gives "01001000", while "01001 000"
    // keeps nine characters and is refused.
    t.remove(QLatin1Char('-'));
    t.remove(QLatin1Char('.'));
    // Both tests are needed: the size alone would pass eight characters that include letters, and
    // the digit count alone would pass eight digits mixed with other characters.
    if (t.size() != 8 || digitos(t).size() != 8) {
        recusa(tr8(kMsgCEPInvalido));
    }
    return t;
}

void ValidaCodCidade(TDmClientes& dm, const QString& codigo)
{
    if (codigo.trimmed().isEmpty()) {
        return;
    }
    // The trimmed code is what gets looked up; an empty one has already returned above without a
    // query.
    if (!dm.Dados_CodCidade(codigo.trimmed(), true)) {
        recusa(tr8(kMsgCodCidadeInvalido));
    }
}

// ---------------------------------------------------------------- customers

int ConfirmaCliente(TDmClientes& dm, TDmTramix& tramix)
{
    db::DataSet& d = dm.CdsContatos;
    // Puts a row that was only browsed into edit, so the setField calls below are allowed.
    if (!d.editing()) {
        d.edit();
    }
    // The checks of leaving each field run again: a value pasted and
    // confirmed without leaving the field is never stored unchecked.
    ValidaDocumento(d.text(QStringLiteral("CNPJ_CPF")));
    for (const QString& campo : {QStringLiteral("CEP_END"), QStringLiteral("CEP_END_ENTREGA")}) {
        const QString cep = NormalizaCEP(d.text(campo));
        // The field is written back only when normalising changed it, and an empty CEP is stored
        // as null instead of an empty string.
        if (cep != d.text(campo)) {
            d.setField(campo, cep.isEmpty() ? QVariant() : QVariant(cep));
        }
    }
    ValidaCodCidade(dm, d.text(QStringLiteral("CODCIDADE")));
    // Required checks come after the format checks, because ValidaDocumento and ValidaCodCidade
    // let empty text through.
    if (d.text(QStringLiteral("CNPJ_CPF")).trimmed().isEmpty()) {
        recusa(tr8(kMsgValidarDocumento));
    }
    if (d.text(QStringLiteral("CODCIDADE")).trimmed().isEmpty()) {
        recusa(tr8(kMsgValidarMunicipio));
    }
    // The ID is read before the save, from the row as edited.
    const int id = d.integer(QStringLiteral("ID"));
    GravaDadosOuFalha(d);
    // Runs only after GravaDadosOuFalha has returned; if that throws, no terminal is marked.
    tramix.GravaPDVNaoSincronizado();
    return id;
}

QStringList ReferenciasContato(db::Connection& conn, int id)
{
    // Each entry counts the rows of one table that point at the contact; the config entry catches
    // a contact set as the default customer.
    return referencias(
        conn, id,
        {
            {"select count(*) from pedido where idcliente = :pID", "venda", "vendas"},
            {"select count(*) from contas where idcontato = :pID", "conta a receber", "contas a receber"},
            {"select count(*) from cheques where id_cliente = :pID", "cheque", "cheques"},
            {"select count(*) from produto_fornecedor where idfornecedor = :pID", "compra de produto", "compras de produtos"},
            {"select count(*) from config where cliente_padrao = :pID", "configuração (cliente padrão)",
             "configurações (cliente padrão)"},
        });
}

void ExcluiContato(db::Connection& conn, int id)
{
    // Counting comes first, outside the transaction. With any reference, the message lists them
    // joined by commas, such as "2 vendas, 1 cheque".
    const QStringList refs = ReferenciasContato(conn, id);
    if (!refs.isEmpty()) {
        recusa(tr8(kMsgContatoReferenciado).arg(refs.join(QStringLiteral(", "))));
    }
    db::Transaction tx(conn);
    // Extra contacts are deleted before the contact row in the same transaction; if either
    // statement throws, commit is never reached.
    db::Statement(tx, QStringLiteral("delete from contato_adc where id_contato = :pID")).bind(QStringLiteral("pID"), id).execute();
    db::Statement(tx, QStringLiteral("delete from contato where id = :pID")).bind(QStringLiteral("pID"), id).execute();
    tx.commit();
}

// ----------------------------------------------------------------- products

int ConfirmaProduto(TDmProdutos& dm, TDmTramix& tramix)
{
    db::DataSet& d = dm.CdsProdutos;
    if (!d.editing()) {
        d.edit();
    }
    // Checked after the row is put in edit but before the save.
    if (d.isNull(QStringLiteral("PRECO_COMPRA"))) {
        recusa(tr8(kMsgPrecoCompra));
    }
    const int id = d.integer(QStringLiteral("ID"));
    GravaDadosOuFalha(d);
    tramix.GravaPDVNaoSincronizado();
    // Looks for this product's stock row in the current company. When there is none, one is
    // generated with an empty Quantidade and the product is loaded again by its ID.
    if (!dm.Dados_Estoque(id, IDEmpresaAtual)) {
        GeraEstoqueEmpresa(id, IDEmpresaAtual, Quantidade());
        dm.Dados_Produto(id);
    }
    return id;
}

QStringList ReferenciasProduto(db::Connection& conn, int id)
{
    // Stock rows at quantity 0 or null are not references, and the produto_composto and produtos
    // checks skip the row whose id is the product itself.
    return referencias(
        conn, id,
        {
            {"select count(*) from pedido_itens where idproduto = :pID", "item de venda", "itens de venda"},
            {"select count(*) from produto_fornecedor where idproduto = :pID", "compra", "compras"},
            {"select count(*) from estoque where idproduto = :pID and coalesce(quantidade, 0) <> 0", "estoque",
             "estoques"},
            {"select count(*) from movimento_est where idproduto = :pID", "movimento de estoque", "movimentos de estoque"},
            {"select count(*) from fechamento_est where id_produto = :pID", "fechamento de estoque",
             "fechamentos de estoque"},
            {"select count(*) from produto_composto where id_produto = :pID and id <> :pID", "composição",
             "composições"},
            {"select count(*) from abastecimentos where idproduto = :pID", "abastecimento", "abastecimentos"},
            {"select count(*) from produtos where idprodprincipal = :pID and id <> :pID", "produto do ativo permanente",
             "produtos do ativo permanente"},
        });
}

void ExcluiProduto(db::Connection& conn, int id)
{
    const QStringList refs = ReferenciasProduto(conn, id);
    if (!refs.isEmpty()) {
        recusa(tr8(kMsgProdutoReferenciado).arg(refs.join(QStringLiteral(", "))));
    }
    db::Transaction tx(conn);
    // Dependent rows go first and the produtos row last. The stock rows still present are only
    // those ReferenciasProduto let through, at zero or null quantity.
    for (const char* sql : {"delete from produto_aliquota where idproduto = :pID", "delete from tabela_comissao where idproduto = :pID",
                            "delete from produto_composto where id = :pID", "delete from estoque where idproduto = :pID",
                            "delete from produtos where id = :pID"}) {
        db::Statement(tx, QString::fromLatin1(sql)).bind(QStringLiteral("pID"), id).execute();
    }
    tx.commit();
}

Money CalcularValores(db::DataSet& d)
{
    // The purchase price is checked before the row goes into edit, so a refusal leaves the row as
    // it was.
    if (d.isNull(QStringLiteral("PRECO_COMPRA"))) {
        recusa(tr8(kMsgPrecoCompra));
    }
    if (!d.editing()) {
        d.edit();
    }
    // A null percentage is written back as 0 before it is read, so after the call each of these
    // fields holds a number.
    auto percentual = [&d](const char* campo) {
        const QString nome = QString::fromLatin1(campo);
        if (d.isNull(nome)) {
            d.setField(nome, 0.0);
        }
        return Percentual::fromDouble(d.real(nome));
    };
    const Percentual margem = percentual("MARGEM_LUCRO");
    // The three cost percentages are summed first and applied once, to the price that already
    // includes the margin.
    const Percentual custos = percentual("OUTRAS_DESP") + percentual("FRETE") + percentual("CUSTO_OPER");
    const Percentual simples = percentual("ALIQ_SSIMPLES");
    const Money compra = Money::fromDouble(d.real(QStringLiteral("PRECO_COMPRA")));
    // Each step adds its percentage of the previous value: C=10 with margin 30 gives 13; costs of
    // 5 give 13.65; simples of 4 gives 14.196.
    const Money base = compra + AplicaArredondando(compra, margem);
    const Money comCustos = base + AplicaArredondando(base, custos);
    const Money preco = comCustos + AplicaArredondando(comCustos, simples);
    // Three decimals, halves away from zero.
    const qint64 u = preco.units();
    // Integer division truncates toward zero, so adding or subtracting 5 first rounds the last
    // unit digit half away from zero: units 125 give 130, 124 give 120, and -125 give -130.
    const Money tres = Money::fromUnits((u >= 0 ? u + 5 : u - 5) / 10 * 10);
    d.setField(QStringLiteral("PRECO_VENDA"), tres.toDouble());
    return tres;
}

QStringList LeUnidades(const QString& arquivo)
{
    // A missing file is created with the default units through QSaveFile, so it only appears once
    // it has been fully written.
    if (!QFileInfo::exists(arquivo)) {
        QSaveFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly)) {
            throw Recusa(QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(arquivo, f.errorString()), TipoMensagem::Erro);
        }
        f.write("UN\r\nCX\r\nDZ\r\nPR\r\nFD\r\nPC\r\nLT\r\nVD\r\nM2\r\nM3\r\nCM\r\nMM\r\nPA\r\nMT\r\nGG\r\n");
        if (!f.commit()) {
            throw Recusa(QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(arquivo, f.errorString()), TipoMensagem::Erro);
        }
    }
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        throw Recusa(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(arquivo, f.errorString()), TipoMensagem::Erro);
    }
    QStringList unidades;
    // Lines are split at LF and trimmed, which drops the CR of CRLF endings such as those written
    // above; bytes are read as Latin-1.
    for (const QByteArray& linha : f.readAll().split('\n')) {
        const QString u = QString::fromLatin1(linha).trimmed();
        // The unit column holds 3 characters: a longer line would be refused
        // by the database at the first save of a product.
        if (!u.isEmpty() && u.size() <= 3) {
            unidades << u;
        }
    }
    return unidades;
}

void IsentarTributos(TDmProdutos& dm, const QString& arquivo)
{
    // A missing file refuses before anything is read or edited.
    if (!QFileInfo::exists(arquivo)) {
        recusa(tr8(kMsgTributosSemArquivo).arg(arquivo));
    }
    const IniFile ini(arquivo);
    const QString secao = QStringLiteral("TRIBUTOS");
    // Each key is read from section TRIBUTOS as Latin-1 and trimmed; an absent key gives empty
    // text.
    auto le = [&](const char* chave) { return QString::fromLatin1(ini.readString(secao, QString::fromLatin1(chave))).trimmed(); };
    const QString uf = le("AliquotaUF").toUpper();
    if (uf.isEmpty()) {
        recusa(tr8(kMsgTributosSemUF).arg(arquivo));
    }
    db::DataSet& p = dm.CdsProdutos;
    // An open product set that is empty passes only while it is in edit.
    if (!p.isOpen() || (p.isEmpty() && !p.editing())) {
        recusa(tr8(kMsgSelecionarProduto));
    }
    // Numbers are read before anything is set: an unreadable one refuses
    // the whole command.
    auto numero = [&](const char* chave) -> QVariant {
        const QString t = le(chave);
        if (t.isEmpty()) {
            return {};
        }
        QString n = t;
        // A comma is taken as the decimal point, so "12,5" reads as 12.5. A text with both dot and
        // comma, such as "1.234,5", becomes "1.234.5" and is refused.
        n.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = QLocale::c().toDouble(n, &ok);
        if (!ok || !std::isfinite(v)) {
            recusa(QStringLiteral("O valor \"%1\" da chave %2 do arquivo %3 não é um número. Nada foi alterado.")
                       .arg(t, QString::fromLatin1(chave), arquivo));
        }
        return v;
    };
    // All seven numbers are parsed here, before p.edit(), so an unreadable value refuses with no
    // field changed; a blank key gives a null QVariant.
    const QVariant icms = numero("ALIQUOTA_ICMS"), ipi = numero("ALIQUOTA_IPI"), pis = numero("ALIQUOTA_PIS"),
                   cofins = numero("ALIQUOTA_COFINS"), trib = numero("TRIBUTACAO"), aliq = numero("AliquotaALIQUOTA"),
                   reducao = numero("REDUCAO_BASE");
    auto texto = [&](const char* chave) -> QVariant {
        const QString t = le(chave);
        return t.isEmpty() ? QVariant() : QVariant(t);
    };

    if (!p.editing()) {
        p.edit();
    }
    p.setField(QStringLiteral("ALIQUOTA_ICMS"), icms);
    p.setField(QStringLiteral("ALIQUOTA_IPI"), ipi);
    // TRIBUTACAO is stored as a whole number, truncated from the value read: "40,9" gives 40.
    p.setField(QStringLiteral("TRIBUTACAO"), trib.isValid() ? QVariant(int(trib.toDouble())) : QVariant());
    p.setField(QStringLiteral("ALIQUOTA_PIS"), pis);
    p.setField(QStringLiteral("ALIQUOTA_COFINS"), cofins);
    for (const char* c : {"CST_INTERNO", "CFOP_INTERNO", "CST_PIS", "CST_COFINS", "CSOSN_INTERNO"}) {
        p.setField(QString::fromLatin1(c), texto(c));
    }

    db::DataSet& a = dm.CdsProduto_Aliquota;
    // Loads the product's rate rows by its ID before they are searched by state.
    dm.Dados_Produto_Aliquota(p.integer(QStringLiteral("ID")), QString());
    auto preenche = [&] {
        a.setField(QStringLiteral("CST"), texto("AliquotaCST"));
        a.setField(QStringLiteral("CFOP"), texto("AliquotaCFOP"));
        a.setField(QStringLiteral("ALIQUOTA"), aliq);
        a.setField(QStringLiteral("REDUCAO_BASE"), reducao);
        a.setField(QStringLiteral("CSOSN"), texto("AliquotaCSOSN"));
    };
    bool achou = false;
    // Every row whose UF matches, compared trimmed and upper-cased, is overwritten; the loop does
    // not stop at the first match.
    for (int i = 0; i < a.recordCount(); ++i) {
        a.moveTo(i);
        if (a.text(QStringLiteral("UF")).trimmed().toUpper() == uf) {
            a.edit();
            preenche();
            a.post();
            achou = true;
        }
    }
    // A new row for the state is appended only when no existing row matched.
    if (!achou) {
        a.append();
        a.setField(QStringLiteral("UF"), uf);
        preenche();
        a.post();
    }
    // Only the rate rows are saved here; the product row stays in edit for the form to confirm.
    GravaDadosOuDesfaz(a);
}

bool AcertaEstoqueManual(TDmProdutos& dm, const QString& valor)
{
    db::DataSet& p = dm.CdsProdutos;
    // A product still being inserted is refused in the same way as a missing one.
    if (!p.isOpen() || p.isEmpty() || p.state() == db::DataSet::State::Insert) {
        recusa(tr8(kMsgSelecionarProduto));
    }
    // An unreadable value is an error, not a refusal; zero or a negative value returns false with
    // nothing changed.
    const std::optional<Money> lido = LeValorDigitado(valor);
    if (!lido) {
        throw Recusa(tr8(kMsgErroComando), TipoMensagem::Erro);
    }
    if (*lido <= Money()) {
        return false;
    }
    const int id = p.integer(QStringLiteral("ID"));
    // With no stock row in the current company the operator decides, and answering no returns
    // false. After generating, the row is looked up again, and its absence is an error.
    if (!dm.Dados_Estoque(id, IDEmpresaAtual)) {
        if (!operador().confirm(tr8(kMsgSemEstoqueFilial), QStringLiteral("Acerto Manual de Estoque"))) {
            return false;
        }
        GeraEstoqueEmpresa(id, IDEmpresaAtual, Quantidade());
        if (!dm.Dados_Estoque(id, IDEmpresaAtual)) {
            throw Recusa(tr8(kMsgErroComando), TipoMensagem::Erro);
        }
    }
    db::DataSet& e = dm.CdsEstoque;
    e.edit();
    // The typed value replaces the quantity; it is not added to it.
    e.setField(QStringLiteral("QUANTIDADE"), lido->toDouble());
    GravaDadosOuDesfaz(e);
    // The product is loaded again after the stock save.
    dm.Dados_Produto(id);
    return true;
}

// ----------------------------------------------------------------- searches

namespace {

// The typed code as a whole number; anything else is refused.
int codigoPesquisa(const QString& texto)
{
    bool ok = false;
    // Surrounding spaces are allowed; letters, decimals or a number beyond int refuse with
    // kMsgCodigoNaoNumerico.
    const int codigo = texto.trimmed().toInt(&ok);
    if (!ok) {
        recusa(tr8(kMsgCodigoNaoNumerico));
    }
    return codigo;
}

} // namespace

bool PesquisaClientes(db::DataSet& ds, bool porCodigo, const QString& texto)
{
    const QString base = QStringLiteral("select contato.id,contato.nome,contato.cnpj_cpf,"
                                        "contato.cidade_end,contato.uf_end,contato.telefone,"
                                        "contato.ativo, contato.tipo_contato from contato ");
    if (porCodigo) {
        // A code search binds an int, so a non-number is refused before any query runs.
        return ds.open(base + QStringLiteral("where contato.id = :pOpcao"), {{QStringLiteral("pOpcao"), codigoPesquisa(texto)}});
    }
    // Longer than the column: no name begins with it (bound as it is, the
    // database would refuse the value instead of finding none).
    if (texto.size() > 50) {
        // The query still runs and opens an empty list; the size is measured on the text as typed,
        // without trimming.
        return ds.open(base + QStringLiteral("where 1 = 0"));
    }
    return ds.open(base + QStringLiteral("where contato.nome starting with :pOpcao order by contato.nome"),
                   {{QStringLiteral("pOpcao"), texto}});
}

bool PesquisaProdutos(db::DataSet& ds, bool porCodigo, const QString& texto, bool permitirCombustivel, int empresa)
{
    // The same column list is both selected and grouped by, so rows that repeat every column come
    // back once.
    static const QString colunas = QStringLiteral(
        "produtos.id,produtos.EAN13,produtos.descricao,produtos.referencia,produtos.unidade,produtos.cst_interno,"
        "produtos.cfop_interno,estoque.quantidade,produtos.preco_venda,produtos.ippt,produtos.iat,"
        "produtos.ALIQUOTA_ICMS,produtos.id_cor,produtos.id_tamanho,produto_cores.nome,produto_tamanho.metragem");
    QString sql = QStringLiteral("select ") + colunas
                  + QStringLiteral(" from produtos "
                                   "left outer join estoque on (estoque.idproduto = produtos.id and "
                                   "estoque.idempresa = :pIDEmpresa) "
                                   "left outer join grupo on produtos.grupo = grupo.id "
                                   "left outer join produto_cores on produtos.id_cor = produto_cores.id "
                                   "left outer join produto_tamanho on produtos.id_tamanho = produto_tamanho.id "
                                   "where produtos.ativo = 'T' ");
    // Fuels are left out unless permitted.
    if (!permitirCombustivel) {
        sql += QStringLiteral("and produtos.combustivel = 'N' ");
    }
    // The company is bound in every search; through the outer join, products with no stock row
    // there still appear, with a null quantity.
    QVariantMap params{{QStringLiteral("pIDEmpresa"), empresa}};
    if (porCodigo) {
        sql += QStringLiteral("and produtos.id = :pID ");
        params.insert(QStringLiteral("pID"), codigoPesquisa(texto));
    } else {
        // Only the typed text is upper-cased; the description column is compared as stored.
        const QString prefixo = texto.toUpper();
        // Past 90 characters the search returns no rows, as PesquisaClientes does for names.
        if (prefixo.size() > 90) {
            sql += QStringLiteral("and 1 = 0 ");
        } else {
            // A prefix: the description index serves it, and a "%" typed is
            // a character.
            sql += QStringLiteral("and produtos.descricao starting with :pLoc ");
            params.insert(QStringLiteral("pLoc"), prefixo);
        }
    }
    sql += QStringLiteral("group by ") + colunas;
    return ds.open(sql, params);
}

// ------------------------------------------------------------------- fields

void AplicaCampos(db::DataSet& ds, const QList<QPair<QString, QString>>& campos)
{
    // Columns the save rules fill can never be set here.
    static const QSet<QString> protegidos{QStringLiteral("ID"), QStringLiteral("MD5REGISTRO"), QStringLiteral("SINCRONIZADO")};
    QList<QPair<QString, QVariant>> valores;
    // First pass: every pair is checked and converted, and nothing is set until all of them have
    // passed.
    for (const auto& [nomeDado, texto] : campos) {
        const QString nome = nomeDado.toUpper();
        // Names are matched upper-cased, so "nome" finds NOME.
        const int i = ds.fieldIndex(nome);
        if (i < 0) {
            recusa(QStringLiteral("A coluna %1 não existe na tabela %2.").arg(nome, ds.tableName()));
        }
        if (protegidos.contains(nome)) {
            recusa(QStringLiteral("A coluna %1 é preenchida pelo sistema e não pode ser informada.").arg(nome));
        }
        const db::Column& col = ds.columns()[size_t(i)];
        const QString t = texto.trimmed();
        auto invalido = [&] { recusa(QStringLiteral("Valor inválido para a coluna %1: \"%2\".").arg(nome, texto)); };
        QVariant v;
        // Blank text, after trimming, sets the column to null whatever its type.
        if (t.isEmpty()) {
            v = QVariant();
        } else if (col.isInteger()) {
            bool ok = false;
            // Integer columns take only whole numbers: "12" passes and "12.0" refuses.
            const int n = t.toInt(&ok);
            if (!ok) {
                invalido();
            }
            v = n;
        } else if (col.type == db::SqlType::Double || col.type == db::SqlType::Float || col.scale < 0) {
            QString n = t;
            // When a comma is present it is the decimal point and dots are thousands separators,
            // so "1.234,56" gives 1234.56. Without a comma, "1.5" is read as it is.
            if (n.contains(QLatin1Char(','))) {
                n.remove(QLatin1Char('.'));
                n.replace(QLatin1Char(','), QLatin1Char('.'));
            }
            bool ok = false;
            const double d = QLocale::c().toDouble(n, &ok);
            if (!ok || !std::isfinite(d)) {
                invalido();
            }
            v = d;
        } else if (col.type == db::SqlType::Timestamp || col.type == db::SqlType::Date) {
            // Day/month/year is tried first, then ISO; a timestamp column gets midnight of that
            // day.
            QDate d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
            if (!d.isValid()) {
                d = QDate::fromString(t, Qt::ISODate);
            }
            if (!d.isValid()) {
                invalido();
            }
            v = col.type == db::SqlType::Date ? QVariant(d) : QVariant(QDateTime(d, QTime(0, 0)));
        } else if (col.isText()) {
            // The length is checked on the trimmed text, which is also what is stored.
            if (col.charLength > 0 && t.size() > col.charLength) {
                recusa(QStringLiteral("O valor da coluna %1 tem mais de %2 caracteres.").arg(nome).arg(col.charLength));
            }
            v = t;
        } else if (col.type == db::SqlType::Blob) {
            v = t;
        } else {
            invalido();
        }
        valores << qMakePair(nome, v);
    }
    // Second pass: reached only when every pair converted, so a refusal leaves the row untouched.
    for (const auto& [nome, v] : valores) {
        ds.setField(nome, v);
    }
}

} // namespace pdv
