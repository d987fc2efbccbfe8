// Start-up time with a year of a shop's data.
//
//   bench_inicio [--pasta DIR] [--vezes N] [--vendas N] [--produtos N] [--ncm N]
//                [--abastecimentos N] [--indices sim|nao] [--usuario LOGIN --senha SENHA]
//
// The first run builds a demo terminal in DIR (default build/bench-inicio,
// outside git) and fills its database with a year of history: --vendas
// sales (default 1,000,000, at most 1,000,000) over 365 days on terminals
// 001 and 002, three items and a cash payment each (every fifth also a card
// line), one till a day per terminal with one movement per sale, --produtos
// products and --ncm NCM rows (default 100,000 each) and --abastecimentos
// fuel dispensings (default 50,000). The rows are written set-based (INSERT
// ... SELECT over a 1,000-row counter), one transaction per batch, with the
// database's synchronous writes off while it fills. Later runs reuse it.
//
// Before measuring it opens today's till of terminal 001 for the operator
// (the till gate lets the sale screen open) and, with --indices nao, drops
// the indexes the sales history needs (the indexes of the migration that
// adds them; --indices sim creates them again), to compare both.
//
// Then it runs `pdv --terminal DIR/terminal --medir-inicio` N times (default
// 5) on the offscreen platform, logging in as the demo operator, and prints
// the median and the worst of each figure:
//   inicio_ate_janela_ms      start to the main window on the screen
//   inicio_ate_login_ms       start to the login window on the screen
//   login_ate_caixa_livre_ms  login confirmed to the sale screen "Caixa Livre"

#include "common/ConsoleOperator.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "common/db/Migrations.h"
#include "shell/DmConexao.h"
#include "demo/DemoTerminal.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

using namespace pdv;

namespace {

// Defaults of the command line; main caps the four row counts at 1,000,000 because the generated
// numbers k come from a 1,000 by 1,000 cross join, 0 to 999,999.
struct Opcoes {
    QString pasta = QStringLiteral(PDV_BUILD_DIR "/bench-inicio");
    int vezes = 5;
    int vendas = 1'000'000;
    int produtos = 100'000;
    int ncm = 100'000;
    int abastecimentos = 50'000;
    QString indices; // "sim", "nao" or empty (as they are)
    QString usuario = QStringLiteral("CAIXA");
    QString senha = QStringLiteral("1111");
};

// Length of the generated history; the till table gets two rows per day, 730 in all.
constexpr int kDias = 365;

// Prints the time since t started, so each figure is cumulative over the whole generation, not the
// length of that step; the flush shows progress while long inserts run.
void passo(const char* texto, const QElapsedTimer& t)
{
    std::printf("  %-44s %8.1f s\n", texto, double(t.elapsed()) / 1000.0);
    std::fflush(stdout);
}

// Takes n values of a generator at once; returns the first.
qint64 reserva(db::Connection& c, const QString& gerador, qint64 n)
{
    // gen_id advances the generator by n and returns its new value, so the reserved block is
    // ultimo - n + 1 to ultimo; e.g. a generator at 10 with n = 5 returns 15, and ids 11 to 15 are
    // ours.
    const qint64 ultimo = c.scalar(QStringLiteral("select gen_id(") + gerador + QStringLiteral(", cast(:n as bigint)) from rdb$database"),
                                   {{QStringLiteral("n"), n}})
                              .toLongLong();
    return ultimo - n + 1;
}

// A year of history on the demo terminal's database.
void geraAno(db::Connection& c, const Opcoes& o)
{
    // One timer for the whole generation, read by every passo call.
    QElapsedTimer t;
    t.start();
    // The counter 0..999; the cross join of two copies numbers a million rows.
    c.execute(QStringLiteral("create table bench_seq (n integer not null)"));
    // The recursive query yields 0 to 999, one row each, without needing any existing table.
    c.execute(QStringLiteral("insert into bench_seq (n) with recursive r (n) as "
                             "(select 0 from rdb$database union all select n + 1 from r where n < 999) "
                             "select n from r"));
    // The first day of history is 365 days before today, at midnight.
    const QDate inicio = QDate::currentDate().addDays(-kDias);
    const QVariant primeiroDia = QDateTime(inicio, QTime(0, 0));

    // Products and NCM rows.
    const qint64 prod0 = reserva(c, QStringLiteral("PRODUTOS_ID"), o.produtos);
    // Product k gets id prod0 + k, NCM code 10000000 + k mod ncm padded to 8 digits (k = 5 gives
    // 10000005), which is one of the NCM codes inserted next, and EAN 7000000000000 + k;
    // max(o.ncm, 1) keeps the mod from dividing by zero.
    c.execute(QStringLiteral(
                  "insert into produtos (id, descricao, ativo, codigo_ncm, edita_desc_ped, bens_consumo, "
                  "prod_componente, ean13, unidade, preco_compra, preco_venda, fracionado) "
                  "select cast(:p0 as integer) + k, 'PRODUTO GERADO ' || k, 'T', lpad(10000000 + mod(k, cast(:ncm as integer)), 8, '0'), 'N', 'N', 'N', "
                  "lpad(7000000000000 + k, 13, '0'), 'UN', 1.5, 2.5 + mod(k, 90), 'N' "
                  "from (select a.n * 1000 + b.n as k from bench_seq a cross join bench_seq b) where k < :n"),
              {{QStringLiteral("p0"), prod0}, {QStringLiteral("ncm"), std::max(o.ncm, 1)}, {QStringLiteral("n"), o.produtos}});
    passo("produtos", t);
    c.execute(QStringLiteral(
                  "insert into ncm (codigo, excecao, tabela, aliq_nacional, aliq_importacao, aliq_estadual, "
                  "aliq_municipal, descricao) "
                  "select lpad(10000000 + k, 8, '0'), 99, 0, 13.45, 15.0, 18.0, 0, 'NCM GERADO ' || k "
                  "from (select a.n * 1000 + b.n as k from bench_seq a cross join bench_seq b) where k < :n"),
              {{QStringLiteral("n"), o.ncm}});
    passo("ncm", t);

    // One closed till a day per terminal: id = till0 + day * 2 + terminal.
    const int operador = c.scalar(QStringLiteral("select id from usuarios where usuario = :u"),
                                  {{QStringLiteral("u"), o.usuario}})
                             .toInt();
    const int funcionario = c.scalar(QStringLiteral("select coalesce(id_func, 0) from usuarios where id = :id"),
                                     {{QStringLiteral("id"), operador}})
                                .toInt();
    // Row k is day k / 2 on terminal 001 for even k and 002 for odd k, so k = 7 is day 3 on 002;
    // each till opens at 07:00 and closes at 22:00 that day.
    const qint64 caixa0 = reserva(c, QStringLiteral("CAIXA_ID"), 2 * kDias);
    c.execute(QStringLiteral(
                  "insert into caixa (id, data_abertura, hora_abertura, valor_abertura, idfunc, data_fechamento, "
                  "hora_fechamento, valor_fechamento, fechado, idempresa, caixa, idoperador) "
                  "select cast(:c0 as integer) + k, dateadd(day, k / 2, cast(:d0 as timestamp)), "
                  "dateadd(hour, 7, dateadd(day, k / 2, cast(:d0 as timestamp))), 100, cast(:func as integer), "
                  "dateadd(day, k / 2, cast(:d0 as timestamp)), dateadd(hour, 22, dateadd(day, k / 2, cast(:d0 as timestamp))), "
                  "0, 'S', 1, iif(mod(k, 2) = 0, '001', '002'), cast(:op as integer) "
                  "from (select a.n * 1000 + b.n as k from bench_seq a cross join bench_seq b) where k < :n"),
              {{QStringLiteral("c0"), caixa0},
               {QStringLiteral("d0"), primeiroDia},
               {QStringLiteral("func"), funcionario},
               {QStringLiteral("op"), operador},
               {QStringLiteral("n"), 2 * kDias}});

    // Sales in batches of 100,000: sale k is of day k * 365 / V, terminal
    // 001 three times in five, every sale issued on the SAT; one in a
    // hundred cancelled after issue, one in two hundred cancelled open.
    const qint64 ped0 = reserva(c, QStringLiteral("PEDIDO_ID"), o.vendas);
    // Whole id blocks are reserved up front: three items per sale, two payment slots per sale and
    // one movement per sale, so every batch computes its ids as offsets from the block starts.
    const qint64 item0 = reserva(c, QStringLiteral("PEDIDO_ITENS_ID"), qint64(o.vendas) * 3);
    const qint64 fp0 = reserva(c, QStringLiteral("PEDIDO_FORMAPAG_ID"), qint64(o.vendas) * 2);
    const qint64 mov0 = reserva(c, QStringLiteral("CAIXA_MOV_ID"), o.vendas);
    // The default customer from config, or 0 when none is set.
    const int cliente = c.scalar(QStringLiteral("select coalesce(max(cliente_padrao), 0) from config")).toInt();
    const QVariantMap comuns{{QStringLiteral("p0"), ped0},
                             {QStringLiteral("v"), o.vendas},
                             {QStringLiteral("d0"), primeiroDia},
                             {QStringLiteral("dias"), kDias},
                             {QStringLiteral("cli"), cliente},
                             {QStringLiteral("op"), operador}};
    // Batch rows: a.n in [de, ate) times every b.n gives 100,000 consecutive k, capped below v;
    // e.g. batch 2 covers k 200,000 to 299,999.
    const QString vendas = QStringLiteral(
        "(select a.n * 1000 + b.n as k from bench_seq a cross join bench_seq b "
        "where a.n >= cast(:de as integer) and a.n < cast(:ate as integer) and a.n * 1000 + b.n < cast(:v as integer))");
    // Runs while the batch's first k is below the sale count, so 250,000 sales give batches 0, 1
    // and 2, the last one partial.
    for (int lote = 0; lote * 100'000 < o.vendas; ++lote) {
        QVariantMap p = comuns;
        p.insert(QStringLiteral("de"), lote * 100);
        p.insert(QStringLiteral("ate"), lote * 100 + 100);
        // One transaction per batch, committed at its end, so a failure leaves earlier batches in
        // place.
        db::Transaction tx(c);
        // Binds only the parameters the statement declares, so one map with extra keys can feed
        // every statement of the batch.
        auto executa = [&tx](const QString& sql, const QVariantMap& params) {
            db::Statement s(tx, sql);
            for (const QString& nome : s.parameterNames()) {
                s.bind(nome, params.value(nome));
            }
            s.execute();
        };
        // Day is k * dias / v in integer arithmetic; the hour is 08:00 plus k mod 50000 seconds.
        // Sales with k mod 200 = 13 stay unconfirmed, with COO and CCF 0 and no key or status
        // code; those and k mod 100 = 7 are marked cancelled. The key is built from k, so each
        // issued sale's key is distinct.
        executa(QStringLiteral(
                    "insert into pedido (id, pedido_num, idcliente, id_vendedor, data_pedido, hora_pedido, data_entrega, "
                    "hora_entrega, id_classificacao, confirmada, entregue, valor, desconto, acrescimo, valor_total, "
                    "cancelado, id_formapag, tipodoc, tipo_pedido, total_geral, coo, ccf, dav, valor_troco, caixa, "
                    "idempresa, abastecimento, chave_nfe, modelo, codigosefaz, numerosessao, notamanual) "
                    "select cast(:p0 as integer) + k, null, cast(:cli as integer), cast(:op as integer), dateadd(day, k * cast(:dias as integer) / cast(:v as integer), cast(:d0 as timestamp)), "
                    "dateadd(second, 28800 + mod(k, 50000), dateadd(day, k * cast(:dias as integer) / cast(:v as integer), cast(:d0 as timestamp))), "
                    "dateadd(day, k * cast(:dias as integer) / cast(:v as integer), cast(:d0 as timestamp)), "
                    "dateadd(second, 28800 + mod(k, 50000), dateadd(day, k * cast(:dias as integer) / cast(:v as integer), cast(:d0 as timestamp))), "
                    "1, iif(mod(k, 200) = 13, 'N', 'S'), 'S', 30 + mod(k, 50), 0, 0, 30 + mod(k, 50), "
                    "iif(mod(k, 100) = 7 or mod(k, 200) = 13, 'S', 'N'), 1, 0, 0, 30 + mod(k, 50), "
                    "iif(mod(k, 200) = 13, 0, k + 1), iif(mod(k, 200) = 13, 0, k + 1), 'N', 0, "
                    "iif(mod(k, 5) < 3, '001', '002'), 1, 'N', "
                    "iif(mod(k, 200) = 13, null, '3525' || lpad(k, 40, '0')), '59', "
                    "iif(mod(k, 200) = 13, null, 6000), mod(k, 999999) + 1, 'N' "
                    "from ") + vendas,
                p);
        QVariantMap pi = p;
        pi.insert(QStringLiteral("i0"), item0);
        pi.insert(QStringLiteral("prod0"), prod0);
        pi.insert(QStringLiteral("np"), std::max(o.produtos, 1));
        // Three items per sale from s.n 0 to 2, with id i0 + 3k + s.n; the product offset (7k +
        // s.n) mod np is also used in the EAN, so each item carries its product's code, e.g. k = 1
        // takes products 7, 8 and 9.
        executa(QStringLiteral(
                    "insert into pedido_itens (id, idpedido, idproduto, descricao, quantidade, valor, desconto, "
                    "acrescimo, valor_total, cancelado, num_item, ean13, cst, cfop, unidade, coo, ccf) "
                    "select cast(:i0 as integer) + v.k * 3 + s.n, cast(:p0 as integer) + v.k, cast(:prod0 as integer) + mod(v.k * 7 + s.n, cast(:np as integer)), 'PRODUTO GERADO', 1, "
                    "10, 0, 0, 10, 'N', s.n + 1, lpad(7000000000000 + mod(v.k * 7 + s.n, cast(:np as integer)), 13, '0'), '000', "
                    "'5102', 'UN', v.k + 1, v.k + 1 "
                    "from ") + vendas + QStringLiteral(" v cross join bench_seq s where s.n < 3"),
                pi);
        QVariantMap pf = p;
        pf.insert(QStringLiteral("f0"), fp0);
        // Slot 0 is always a cash line of 20; slot 1, a card line of 10 + k mod 50, only when k
        // mod 5 = 0, so ids i0 + 2k + 1 of the other sales stay unused.
        executa(QStringLiteral(
                    "insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, troco, tipo_documento, "
                    "descricao, confirmado, vincular, coo, ccf) "
                    "select cast(:f0 as integer) + v.k * 2 + s.n, cast(:p0 as integer) + v.k, iif(s.n = 0, 1, 3), iif(s.n = 0, 20, 10 + mod(v.k, 50)), 0, "
                    "s.n, iif(s.n = 0, 'DINHEIRO', 'CARTAO'), 'S', iif(s.n = 0, 'N', 'S'), v.k + 1, v.k + 1 "
                    "from ") + vendas + QStringLiteral(" v cross join bench_seq s where s.n = 0 or (s.n = 1 and mod(v.k, 5) = 0)"),
                pf);
        QVariantMap pm = p;
        pm.insert(QStringLiteral("m0"), mov0);
        pm.insert(QStringLiteral("c0"), caixa0);
        // The till is caixa0 + day * 2, plus 1 for terminal 002 under the same k mod 5 rule as the
        // sale's caixa column, matching the till ids above; e.g. a day-10 sale on 002 goes to
        // caixa0 + 21.
        executa(QStringLiteral(
                    "insert into caixa_mov (id, id_caixa, data_mov, historico, origem, dc, valor, idfunc, idpedido) "
                    "select cast(:m0 as integer) + k, cast(:c0 as integer) + (k * cast(:dias as integer) / cast(:v as integer)) * 2 + iif(mod(k, 5) < 3, 0, 1), "
                    "dateadd(day, k * cast(:dias as integer) / cast(:v as integer), cast(:d0 as timestamp)), 'VENDA', 'VENDA', 'C', 30 + mod(k, 50), "
                    "cast(:op as integer), cast(:p0 as integer) + k from ") + vendas,
                pm);
        tx.commit();
        // Reports the sales written so far, capped at the requested count.
        passo(qPrintable(QStringLiteral("vendas %1").arg(std::min((lote + 1) * 100'000, o.vendas))), t);
    }

    // At least one id is reserved even when no dispensings are asked for; every dispensing points
    // at the first generated product and spreads over the year by k * dias / n.
    const qint64 ab0 = reserva(c, QStringLiteral("ABASTECIMENTOS_ID"), std::max(o.abastecimentos, 1));
    c.execute(QStringLiteral(
                  "insert into abastecimentos (id, num_bico, data, hora, encerrante, litros, preco_unit, valor_total, "
                  "status_abastec, coo_cupom, descricao, idproduto, data_abast, hora_abastec, remanecente, automatico) "
                  "select cast(:a0 as integer) + k, lpad(mod(k, 8) + 1, 2, '0'), dateadd(day, k * cast(:dias as integer) / cast(:n as integer), cast(:d0 as timestamp)), "
                  "dateadd(day, k * cast(:dias as integer) / cast(:n as integer), cast(:d0 as timestamp)), k * 20, 20, 5.99, 119.8, 4, k + 1, "
                  "'GASOLINA COMUM', cast(:prod0 as integer), dateadd(day, k * cast(:dias as integer) / cast(:n as integer), cast(:d0 as timestamp)), "
                  "dateadd(day, k * cast(:dias as integer) / cast(:n as integer), cast(:d0 as timestamp)), 'N', 'S' "
                  "from (select a.n * 1000 + b.n as k from bench_seq a cross join bench_seq b) where k < :n"),
              {{QStringLiteral("a0"), ab0},
               {QStringLiteral("dias"), kDias},
               {QStringLiteral("n"), o.abastecimentos},
               {QStringLiteral("d0"), primeiroDia},
               {QStringLiteral("prod0"), prod0}});
    passo("abastecimentos", t);
    // The counter table is dropped so the schema is left as the demo terminal created it.
    c.execute(QStringLiteral("drop table bench_seq"));
}

// The CREATE INDEX statements of the migration that indexes the sales
// history, with each index's name.
QList<QPair<QString, QString>> indicesDoHistorico()
{
    // Captures the index name after CREATE, an optional UNIQUE and an optional sort direction.
    static const QRegularExpression criaIndice(
        QStringLiteral("^\\s*CREATE\\s+(?:UNIQUE\\s+)?(?:(?:ASC|ASCENDING|DESC|DESCENDING)\\s+)?INDEX\\s+(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    QList<QPair<QString, QString>> r;
    for (const db::Migration& m : db::bundledMigrations()) {
        // Only migrations whose name contains "indices" count; names are upper-cased because
        // Firebird stores unquoted names in upper case in rdb$indices.
        if (!m.name.contains(QStringLiteral("indices"))) {
            continue;
        }
        for (const QString& st : db::splitStatements(m.script)) {
            const auto mt = criaIndice.match(st);
            if (mt.hasMatch()) {
                r.append({mt.captured(1).toUpper(), st});
            }
        }
    }
    return r;
}

void ajustaIndices(db::Connection& c, const QString& indices)
{
    const auto lista = indicesDoHistorico();
    if (lista.isEmpty()) {
        std::printf("  (nenhuma migração de índices neste programa)\n");
        return;
    }
    // For each index: "nao" drops it if present, "sim" runs its migration statement if absent, and
    // in every other case it is left as it is.
    for (const auto& [nome, criacao] : lista) {
        const bool existe = c.scalar(QStringLiteral("select count(*) from rdb$indices where rdb$index_name = :n"),
                                     {{QStringLiteral("n"), nome}})
                                .toInt()
            > 0;
        if (indices == QLatin1String("nao") && existe) {
            c.execute(QStringLiteral("drop index ") + nome);
        } else if (indices == QLatin1String("sim") && !existe) {
            c.execute(criacao);
        }
    }
    std::printf("  índices do histórico: %s\n", indices == QLatin1String("nao") ? "removidos" : "presentes");
}

// Today's till of terminal 001 open for the operator; older open tills closed.
void abreCaixaHoje(db::Connection& c, const Opcoes& o)
{
    const QVariant hoje = QDateTime(QDate::currentDate(), QTime(0, 0));
    db::Transaction tx(c);
    // Open tills of other days are closed with the opening date as closing date, so only today's
    // can stay open.
    db::Statement fecha(tx, QStringLiteral("update caixa set data_fechamento = data_abertura, fechado = 'S' "
                                           "where data_fechamento is null and data_abertura <> :hoje"));
    fecha.bind(QStringLiteral("hoje"), hoje).execute();
    // Counts open tills of terminal 001; after the update above any such till is today's.
    db::Statement aberto(tx, QStringLiteral("select count(*) from caixa where data_fechamento is null and caixa = '001'"));
    aberto.execute();
    aberto.fetch();
    if (aberto.row().at(0).toInt() == 0) {
        // Opens today's till for the given login; if that user does not exist the select returns
        // no row and nothing is inserted.
        db::Statement abre(tx, QStringLiteral(
                                   "insert into caixa (id, data_abertura, hora_abertura, valor_abertura, idfunc, fechado, "
                                   "idempresa, caixa, idoperador) "
                                   "select gen_id(caixa_id, 1), :hoje, current_timestamp, 100, coalesce(u.id_func, 0), 'N', 1, "
                                   "'001', u.id from usuarios u where u.usuario = :u"));
        abre.bind(QStringLiteral("hoje"), hoje).bind(QStringLiteral("u"), o.usuario).execute();
    }
    tx.commit();
}

// Sorted copy; for an even count the upper middle value is taken, and -1 stands for no
// measurement.
int mediana(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Opcoes o;
    const QStringList a = app.arguments();
    // Every option takes the following argument as its value and skips it; a missing value becomes
    // an empty string, which toInt turns into 0.
    for (int i = 1; i < a.size(); ++i) {
        const QString v = i + 1 < a.size() ? a[i + 1] : QString();
        if (a[i] == QLatin1String("--pasta")) o.pasta = v, ++i;
        else if (a[i] == QLatin1String("--vezes")) o.vezes = v.toInt(), ++i;
        else if (a[i] == QLatin1String("--vendas")) o.vendas = std::min(v.toInt(), 1'000'000), ++i;
        else if (a[i] == QLatin1String("--produtos")) o.produtos = std::min(v.toInt(), 1'000'000), ++i;
        else if (a[i] == QLatin1String("--ncm")) o.ncm = std::min(v.toInt(), 1'000'000), ++i;
        else if (a[i] == QLatin1String("--abastecimentos")) o.abastecimentos = std::min(v.toInt(), 1'000'000), ++i;
        else if (a[i] == QLatin1String("--indices")) o.indices = v, ++i;
        else if (a[i] == QLatin1String("--usuario")) o.usuario = v, ++i;
        else if (a[i] == QLatin1String("--senha")) o.senha = v, ++i;
        else {
            std::fprintf(stderr, "opção desconhecida: %s\n", qPrintable(a[i]));
            // Exit code 2 marks a bad command line, 1 a failed preparation or run.
            return 2;
        }
    }
    ConsoleOperator op;
    setOperador(&op);
    const QString terminal = QDir(o.pasta).absoluteFilePath(QStringLiteral("terminal"));
    try {
        // Client environment prepared before the first connection is opened.
        db::prepareClientEnvironment();
        // The marker file is written only after a generation finishes, so a missing marker means
        // the terminal folder is rebuilt from scratch.
        const QString pronto = QDir(o.pasta).absoluteFilePath(QStringLiteral("gerado"));
        if (!QFileInfo::exists(pronto)) {
            // A generation that did not finish is started over.
            QDir(terminal).removeRecursively();
            std::printf("gerando um ano de dados em %s\n", qPrintable(terminal));
            demo::criaTerminalDemo(terminal);
            const ConfigIni cfg = ConfigIni::read(terminal + QStringLiteral("/config.ini"));
            db::Connection c;
            // The fill uses the connection opened with false, per the header with synchronous
            // writes off; the database is reopened with true and closed before the marker is
            // written.
            c.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()}, false);
            geraAno(c, o);
            c.close();
            c.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()}, true);
            c.close();
            QFile marca(pronto);
            // The marker is an empty file; failing to create it aborts the run so the next run
            // regenerates.
            if (!marca.open(QIODevice::WriteOnly)) {
                throw std::runtime_error("não foi possível gravar " + pronto.toStdString());
            }
        }
        const ConfigIni cfg = ConfigIni::read(terminal + QStringLiteral("/config.ini"));
        db::Connection c;
        // Opened with the default mode for the checks and adjustments before measuring.
        c.open({cfg.sPath, cfg.sUser, cfg.sPass, QString()});
        // What a start would apply first (creating indexes on a year of
        // sales takes a while) is not part of the start-up measured.
        db::migrate(c);
        std::printf("vendas: %d, itens: %d, produtos: %d, ncm: %d\n",
                    c.scalar(QStringLiteral("select count(*) from pedido")).toInt(),
                    c.scalar(QStringLiteral("select count(*) from pedido_itens")).toInt(),
                    c.scalar(QStringLiteral("select count(*) from produtos")).toInt(),
                    c.scalar(QStringLiteral("select count(*) from ncm")).toInt());
        // Without --indices the history indexes are left as they are.
        if (!o.indices.isEmpty()) {
            ajustaIndices(c, o.indices);
        }
        abreCaixaHoje(c, o);
        c.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Erro: %s\n", e.what());
        return 1;
    }

    // Settings for the child: offscreen platform, messages on the console, the login given through
    // the environment, and any inherited terminal folder variable removed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PDV_MENSAGENS_CONSOLE"), QStringLiteral("1"));
    env.insert(QStringLiteral("PDV_MEDIR_USUARIO"), o.usuario);
    env.insert(QStringLiteral("PDV_MEDIR_SENHA"), o.senha);
    env.remove(QStringLiteral("PDV_TERMINAL_DIR"));
    QMap<QString, std::vector<int>> medidas;
    // Each measurement is a line of a name ending in _ms, a space and an integer.
    static const QRegularExpression linha(QStringLiteral("^(\\w+_ms) (\\d+)$"), QRegularExpression::MultilineOption);
    for (int i = 0; i < o.vezes; ++i) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PDV_PROGRAMA), {QStringLiteral("--terminal"), terminal, QStringLiteral("--medir-inicio")});
        // Waits up to 300 s per run; a timeout or non-zero exit aborts the whole benchmark and
        // prints the child's error output.
        if (!p.waitForFinished(300'000) || p.exitCode() != 0) {
            std::fprintf(stderr, "pdv terminou com %d:\n%s\n", p.exitCode(), p.readAllStandardError().constData());
            return 1;
        }
        const QString saida = QString::fromUtf8(p.readAllStandardOutput());
        // Every matching line of the run's output is collected, so a figure missing from some runs
        // simply has fewer entries, shown in the count.
        for (auto it = linha.globalMatch(saida); it.hasNext();) {
            const auto m = it.next();
            medidas[m.captured(1)].push_back(m.captured(2).toInt());
        }
    }
    // Median and worst of each figure, -1 for a figure no run printed.
    for (const char* nome : {"inicio_ate_janela_ms", "inicio_ate_login_ms", "login_ate_caixa_livre_ms"}) {
        const auto& v = medidas.value(QString::fromLatin1(nome));
        std::printf("%-26s mediana %5d  pior %5d  (%zu vezes)\n", nome, mediana(v),
                    v.empty() ? -1 : *std::max_element(v.begin(), v.end()), v.size());
    }
    setOperador(nullptr);
    return 0;
}
