/*
 * Implements the pdvctl "cliente" and "produto" commands. pdvctlCadastro picks the handler from
 * the first argument. Each handler checks the subcommand, the optional ID and the --COLUNA VALOR
 * pairs before it calls `conexao`, so a bad command line never opens the database. It then lists
 * rows as text or JSON, deletes a record, or loads or appends one, applies the column values and
 * saves it through the registration rules. Modulos holds the connection and data modules for one
 * command, and it is the default connection while it lives.
 */
#include "app/pdvctl_cadastro.h"

#include "common/Globals.h"
#include "common/Recusa.h"
#include "common/db/DataSet.h"
#include "registration/DmClientes.h"
#include "registration/DmProdutos.h"
#include "registration/RegrasCadastro.h"
#include "sales/DmTramix.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace pdv::app {

namespace {

// Flushes after each line so that output a script reads arrives before any later stderr message or
// thrown refusal.
void out(const QString& s)
{
    std::printf("%s\n", s.toUtf8().constData());
    std::fflush(stdout);
}

// Every invalid command line ends here, and each caller returns 2 as the usage exit code.
int uso()
{
    std::fprintf(stderr,
                 "uso:\n"
                 "  pdvctl cliente add --COLUNA VALOR ... [--terminal DIR]\n"
                 "  pdvctl cliente editar ID --COLUNA VALOR ... [--terminal DIR]\n"
                 "  pdvctl cliente excluir ID [--terminal DIR]\n"
                 "  pdvctl cliente listar [--json] [--terminal DIR]\n"
                 "  pdvctl produto add|editar ID|excluir ID|listar [--json] (o mesmo, para produtos)\n"
                 "      COLUNA é o nome de uma coluna da tabela (contato, produtos), p.ex. --NOME, --CNPJ_CPF,\n"
                 "      --CODCIDADE, --DESCRICAO, --PRECO_VENDA 12,90; add mostra o ID criado\n");
    return 2;
}

// Options of the tool itself, never a column.
bool opcaoDaFerramenta(const QString& a)
{
    return a == QStringLiteral("--terminal") || a == QStringLiteral("--db") || a == QStringLiteral("--json");
}

// The "--COLUNA VALOR" pairs from `inicio` on; false when an option lacks
// its value.
bool leCampos(const QStringList& args, int inicio, QList<QPair<QString, QString>>& campos)
{
    // Each option takes the next argument as its value, even when that value starts with "--".
    // "--json" takes no value and is skipped. Example: from index 2 of "cliente add --NOME Ana
    // --terminal X" this yields only ("NOME", "Ana").
    for (int i = inicio; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QStringLiteral("--json")) {
            continue;
        }
        // A bare "--", a positional word where an option is expected, or an option at the very end
        // with no value all fail.
        if (!a.startsWith(QStringLiteral("--")) || a.size() <= 2 || i + 1 >= args.size()) {
            return false;
        }
        // Tool options still take their value but are not stored as columns.
        if (!opcaoDaFerramenta(a)) {
            campos << qMakePair(a.mid(2), args[i + 1]);
        }
        ++i;
    }
    return true;
}

// The terminal's store opened as the program opens it.
struct Modulos {
    // The order matters: the connection and the default connection come first, then the main
    // module, then the company, and produtos last because it is built from dm.
    explicit Modulos(const db::ConnectParams& params)
    {
        conn.open(params);
        db::setConexaoPadrao(&conn);
        dm.DataModuleCreate(conn);
        // The company comes from this register's dados_pdv row. A missing row or an ID below 1
        // falls back to company 1.
        IDEmpresaAtual = conn.scalar(QStringLiteral("select d.idempresa from dados_pdv d where d.caixa = :pCaixa"),
                                     {{QStringLiteral("pCaixa"), dm.PAFECF->gCaixa}})
                             .toInt();
        if (IDEmpresaAtual < 1) {
            IDEmpresaAtual = 1;
        }
        if (dm.Dados_Empresa(IDEmpresaAtual)) {
            dm.CarregaDadosEmpresa();
        }
        produtos.DataModuleCreate(dm);
        clientes.DataModuleCreate();
    }
    // Runs before the members are destroyed, so the default connection is cleared before conn
    // closes. conn is declared first and so is destroyed last.
    ~Modulos() { db::setConexaoPadrao(nullptr); }

    db::Connection conn;
    TDmTramix dm;
    TDmProdutos produtos;
    TDmClientes clientes;
};

// Columns are keyed by alias. A null value becomes JSON null, or an empty tab-separated field in
// text mode. Text mode prints each row as it is read. JSON mode prints one indented array at the
// end, which is empty when there are no rows.
void lista(db::Connection& conn, const QString& sql, const QVariantMap& params, bool json)
{
    db::DataSet ds(QStringLiteral("LISTA"));
    ds.setConnection(&conn);
    ds.open(sql, params);
    QJsonArray linhas;
    for (int r = 0; r < ds.recordCount(); ++r) {
        QJsonObject o;
        QStringList texto;
        for (int c = 0; c < int(ds.columns().size()); ++c) {
            const QVariant v = ds.valueAt(r, c);
            const QString nome = ds.columns()[size_t(c)].alias;
            o.insert(nome, v.isNull() ? QJsonValue() : QJsonValue::fromVariant(v));
            texto << (v.isNull() ? QString() : v.toString().trimmed());
        }
        linhas.append(o);
        if (!json) {
            out(texto.join(QLatin1Char('\t')));
        }
    }
    if (json) {
        std::printf("%s", QJsonDocument(linhas).toJson(QJsonDocument::Indented).constData());
    }
}

int cliente(const QStringList& args, const std::function<db::ConnectParams()>& conexao)
{
    const QString sub = args.value(1);
    bool ok = false;
    // args[2] is parsed for every subcommand but checked only for editar and excluir. "cliente
    // editar abc" fails here with the usage message.
    const int id = args.value(2).toInt(&ok);
    const bool comId = sub == QStringLiteral("editar") || sub == QStringLiteral("excluir");
    QList<QPair<QString, QString>> campos;
    // For editar and excluir the field pairs start after the ID. Pairs given to listar or excluir
    // are parsed but never used.
    if ((comId && (!ok || id < 1)) || !leCampos(args, comId ? 3 : 2, campos)) {
        return uso();
    }
    if (sub == QStringLiteral("listar")) {
        Modulos m(conexao());
        lista(m.conn,
              QStringLiteral("select contato.id,contato.nome,contato.cnpj_cpf,contato.cidade_end,contato.uf_end,"
                             "contato.telefone,contato.ativo,contato.tipo_contato from contato order by contato.id"),
              {}, args.contains(QStringLiteral("--json")));
        return 0;
    }
    // An unknown subcommand is rejected only after its arguments parsed, and still before any
    // connection is requested.
    if (sub != QStringLiteral("add") && !comId) {
        return uso();
    }
    Modulos m(conexao());
    TDmClientes& c = m.clientes;
    if (sub == QStringLiteral("add")) {
        // For add, the contact data is opened for ID 0 and a new row is appended to it.
        c.Dados_Contato(0);
        c.CdsContatos.append();
    } else {
        // An unknown ID throws a Recusa carrying the message, before anything is written.
        if (!c.Dados_Contato(id)) {
            throw Recusa(QStringLiteral("Cliente %1 não encontrado.").arg(id));
        }
        // Deletion uses only the ID, after the existence check.
        if (sub == QStringLiteral("excluir")) {
            ExcluiContato(m.conn, id);
            out(QStringLiteral("Cliente %1 excluído").arg(id));
            return 0;
        }
        c.CdsContatos.edit();
    }
    AplicaCampos(c.CdsContatos, campos);
    const int gravado = ConfirmaCliente(c, m.dm);
    // add prints only the new ID so a script can capture it.
    out(sub == QStringLiteral("add") ? QString::number(gravado) : QStringLiteral("Cliente %1 alterado").arg(gravado));
    return 0;
}

// Follows the same steps as cliente, for the product register.
int produto(const QStringList& args, const std::function<db::ConnectParams()>& conexao)
{
    const QString sub = args.value(1);
    bool ok = false;
    const int id = args.value(2).toInt(&ok);
    const bool comId = sub == QStringLiteral("editar") || sub == QStringLiteral("excluir");
    QList<QPair<QString, QString>> campos;
    if ((comId && (!ok || id < 1)) || !leCampos(args, comId ? 3 : 2, campos)) {
        return uso();
    }
    if (sub == QStringLiteral("listar")) {
        // m has to exist before the parameter map is built, because its constructor sets
        // IDEmpresaAtual, which the stock join filters on.
        Modulos m(conexao());
        lista(m.conn,
              QStringLiteral("select produtos.id,produtos.ean13,produtos.descricao,produtos.unidade,produtos.preco_venda,"
                             "estoque.quantidade,produtos.ativo from produtos "
                             "left outer join estoque on (estoque.idproduto = produtos.id and estoque.idempresa = :pIDEmpresa) "
                             "order by produtos.id"),
              {{QStringLiteral("pIDEmpresa"), IDEmpresaAtual}}, args.contains(QStringLiteral("--json")));
        return 0;
    }
    if (sub != QStringLiteral("add") && !comId) {
        return uso();
    }
    Modulos m(conexao());
    TDmProdutos& p = m.produtos;
    if (sub == QStringLiteral("add")) {
        p.Dados_Produto(0);
        p.CdsProdutos.append();
    } else {
        if (!p.Dados_Produto(id)) {
            throw Recusa(QStringLiteral("Produto %1 não encontrado.").arg(id));
        }
        if (sub == QStringLiteral("excluir")) {
            ExcluiProduto(m.conn, id);
            out(QStringLiteral("Produto %1 excluído").arg(id));
            return 0;
        }
        p.CdsProdutos.edit();
    }
    AplicaCampos(p.CdsProdutos, campos);
    const int gravado = ConfirmaProduto(p, m.dm);
    out(sub == QStringLiteral("add") ? QString::number(gravado) : QStringLiteral("Produto %1 alterado").arg(gravado));
    return 0;
}

} // namespace

// Any first argument other than "cliente" or "produto" gets the usage message.
int pdvctlCadastro(const QStringList& args, const std::function<db::ConnectParams()>& conexao)
{
    if (args.value(0) == QStringLiteral("cliente")) {
        return cliente(args, conexao);
    }
    if (args.value(0) == QStringLiteral("produto")) {
        return produto(args, conexao);
    }
    return uso();
}

} // namespace pdv::app
