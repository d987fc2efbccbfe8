#include "sales/RegistroMD5.h"

#include "common/Rotinas.h"
#include "sales/DmTramix.h"

#include <memory>

namespace pdv {

namespace {

bool nulo(const QVariant& v) { return !v.isValid() || v.isNull(); }

// ---- the digest step of a data set's save handler

using Regra = std::function<void(db::DataSet&)>;

// A named type so that a rule added later can find the step in the
// handler and go before the digest.
struct PassoMD5 {
    std::shared_ptr<std::vector<Regra>> regras = std::make_shared<std::vector<Regra>>();
    std::function<bool()> pularRegras;

    void operator()(db::DataSet& d) const
    {
        if (!(pularRegras && pularRegras())) {
            // By index: a rule may add another one.
            for (size_t i = 0; i < regras->size(); ++i) {
                const Regra regra = (*regras)[i];
                regra(d);
            }
        }
        d.setField(kCampoMD5Registro, CalculaMD5Registro(d));
    }
};

// True when the step was installed now (false when it was already there).
bool instalaPasso(db::DataSet& ds, std::function<bool()> pularRegras)
{
    if (auto* passo = ds.beforePost.target<PassoMD5>()) {
        if (pularRegras) {
            passo->pularRegras = std::move(pularRegras);
        }
        return false;
    }
    PassoMD5 passo;
    if (ds.beforePost) {
        passo.regras->push_back(std::move(ds.beforePost));
    }
    passo.pularRegras = std::move(pularRegras);
    ds.beforePost = std::move(passo);
    return true;
}

// ---- the check

struct ConsultaMD5 {
    QString tabela;  // to tell a missing table from other failures
    QString sql;
    bool porId2;     // the compared row is the one whose ID is the second id
};

bool consultaDoTipo(int tipo, ConsultaMD5& q)
{
    switch (tipo) {
    case 0:
        q = {QStringLiteral("PEDIDO"), QStringLiteral("select * from pedido where pedido.id = :pID"), false};
        return true;
    case 1:
        q = {QStringLiteral("PEDIDO_ITENS"),
             QStringLiteral("select * from pedido_itens where pedido_itens.idpedido = :pID"), true};
        return true;
    case 2:
    case 3:
        q = {QStringLiteral("PRODUTOS"), QStringLiteral("select * from produtos where produtos.id = :pID"), false};
        return true;
    case 5:
        q = {QStringLiteral("REGISTRO60M"), QStringLiteral("select * from registro60m where registro60m.id = :pID"),
             false};
        return true;
    case 6:
        q = {QStringLiteral("REGISTRO60A"),
             QStringLiteral("select * from registro60a where registro60a.id_reg60m = :pID"), true};
        return true;
    case 7:
        q = {QStringLiteral("CONTROLEDOCECF"),
             QStringLiteral("select * from controledocecf where controledocecf.id = :pID"), false};
        return true;
    case 8:
        q = {QStringLiteral("PEDIDO_FORMAPAG"),
             QStringLiteral("select * from pedido_formapag where pedido_formapag.idpedido = :pID"), true};
        return true;
    case 9:
        q = {QStringLiteral("ABASTECIMENTOS"),
             QStringLiteral("select * from abastecimentos where abastecimentos.id = :pID"), false};
        return true;
    case 10:
        q = {QStringLiteral("PAF_REGISTRO_A2"), QStringLiteral("select * from paf_registro_a2 a where a.id = :pid"),
             false};
        return true;
    default:
        return false;
    }
}

bool confere(const QString& gravado, const QString& calculado) { return gravado.trimmed() == calculado.trimmed(); }

} // namespace

bool VerificaMD5Registro(TDmTramix& dm, int tipo, int id, int id2)
{
    if (tipo == 4) {
        const db::DataSet& dt = dm.CdsDadosTecnicos;
        if (!dt.isOpen() || dt.isEmpty() || !dt.hasField(kCampoMD5Registro)) {
            return false;
        }
        return confere(dt.text(kCampoMD5Registro), CalculaMD5Registro(dt));
    }

    ConsultaMD5 q;
    if (!consultaDoTipo(tipo, q)) {
        return false;
    }
    db::Connection& conn = dm.CdsPedidos.connection();
    std::vector<db::Row> linhas;
    try {
        linhas = conn.query(q.sql, {{QStringLiteral("pID"), id}});
    } catch (const db::Error&) {
        // Tables of modules this database does not have yet hold no rows to
        // vouch for; any other failure is not a verdict on the row.
        if (conn.tableExists(q.tabela)) {
            throw;
        }
        return false;
    }

    for (const db::Row& linha : linhas) {
        if (q.porId2 && linha.value(QStringLiteral("ID")).toInt() != id2) {
            continue;
        }
        const int i = linha.indexOf(kCampoMD5Registro);
        const QString gravado = i < 0 || nulo(linha.at(i)) ? QString() : linha.at(i).toString();
        return confere(gravado, CalculaMD5Registro(linha));
    }
    return false; // not found: an empty stored digest never matches
}

bool AjustarMD5Pedido(TDmTramix& dm, int idPedido)
{
    struct Restaura {
        bool& flag;
        ~Restaura() { flag = false; }
    } restaura{dm.xAtMD5};
    dm.xAtMD5 = true;

    // A row whose stored digest already matches it is left alone: saving it
    // again would write the same digest, one commit per line of the sale.
    const auto emDia = [](const db::DataSet& ds) {
        return ds.hasField(kCampoMD5Registro) && confere(ds.text(kCampoMD5Registro), CalculaMD5Registro(ds));
    };
    if (!dm.Dados_Pedido(idPedido, 0)) {
        return true;
    }
    if (!emDia(dm.CdsPedidos)) {
        dm.CdsPedidos.edit();
        if (!GravaDados(dm.CdsPedidos)) {
            dm.CdsPedidos.cancelUpdates();
            return false;
        }
    }

    // Stop at the first save that fails: its change would otherwise ride
    // along with every later save and fail each of them again.
    db::DataSet& itens = dm.CdsPedidoItens;
    dm.Dados_PedidoItens(idPedido);
    itens.first();
    while (!itens.eof()) {
        if (!emDia(itens)) {
            itens.edit();
            if (!GravaDados(itens)) {
                itens.cancelUpdates();
                return false;
            }
        }
        itens.next();
    }
    return true;
}

void instalaMD5(db::DataSet& ds, std::function<bool()> pularRegras) { instalaPasso(ds, std::move(pularRegras)); }

void encadeiaAntesDoMD5(db::DataSet& ds, std::function<void(db::DataSet&)> regra)
{
    if (!regra) {
        return;
    }
    if (auto* passo = ds.beforePost.target<PassoMD5>()) {
        passo->regras->push_back(std::move(regra));
        return;
    }
    if (!ds.beforePost) {
        ds.beforePost = std::move(regra);
        return;
    }
    ds.beforePost = [anterior = std::move(ds.beforePost), regra = std::move(regra)](db::DataSet& d) {
        anterior(d);
        regra(d);
    };
}

void instalaRegrasMD5(TDmTramix& dm)
{
    auto emAjuste = [&dm] { return dm.xAtMD5; };
    instalaMD5(dm.CdsPedidos, emAjuste);
    instalaMD5(dm.CdsPedidoItens, emAjuste);

    if (instalaPasso(dm.CdsPedidoFP, {})) {
        // The payment carries the counters of the document it paid.
        encadeiaAntesDoMD5(dm.CdsPedidoFP, [&dm](db::DataSet& fp) {
            const db::DataSet& pedido = dm.CdsPedidos;
            if (!pedido.isOpen() || pedido.isEmpty()) {
                return;
            }
            for (const char* campo : {"COO", "CCF", "GNF", "NUMSERIEECF"}) {
                const QString nome = QString::fromLatin1(campo);
                fp.setField(nome, pedido.field(nome));
            }
        });
    }

    instalaMD5(dm.CdsControleDoc);
    instalaMD5(dm.CdsDadosTecnicos);
}

} // namespace pdv
