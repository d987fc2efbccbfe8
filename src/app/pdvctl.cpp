// Administration tool for technicians.
//
//   pdvctl create DATABASE            create a terminal database (WIN1252) with the current schema
//   pdvctl upgrade [--terminal DIR]   apply pending schema migrations to the terminal's database
//   pdvctl upgrade --db DATABASE      the same for a database named directly
//   pdvctl upgrade --adotar [--sim] [--copia FILE] [--terminal DIR | --db DATABASE]
//                                     a database the back office made (no version record): records the
//                                     highest version whose schema it already has, after the technician
//                                     confirms (stdin; --sim for scripts) and after a gbak backup (FILE, by
//                                     default beside the database), so later migrations apply
//   pdvctl version [--terminal DIR | --db DATABASE]   schema version of a database
//   pdvctl demo DIR                   create a demo terminal folder with a small working shop
//   pdvctl usuario add LOGIN NOME TIPO PERFIL [--formato-retaguarda] [--terminal DIR | --db DATABASE]
//   pdvctl usuario senha LOGIN [--formato-retaguarda] [--terminal DIR | --db DATABASE]
//                                     add a user / set a password (read from PDV_NOVA_SENHA or stdin,
//                                     never from the command line); stored as a salted PBKDF2 hash, or
//                                     with --formato-retaguarda in the back office's reversible scrambled
//                                     form (with a warning) so the user can still log in there
//   pdvctl venda item CODIGO [QUANTIDADE] [--operador LOGIN] [--terminal DIR]
//                                     register one item (EAN13 CODIGO, quantity with comma or dot, default 1)
//                                     on the terminal's open sale, opening one when there is none
//   pdvctl venda cancelar-item N [--operador LOGIN] [--terminal DIR]   cancel item N of the open sale
//   pdvctl venda mostrar [--json] [--terminal DIR]  print the open sale (header, items, totals)
//   pdvctl venda fechar [--pagamento FORMA:VALOR ...] [--somar | --substituir] [--desconto VALOR | --acrescimo VALOR]
//                       [--cpf DOC] [--operador LOGIN] [--terminal DIR]
//                                                 close the open sale as F4 does (CF-e on the SAT)
//   pdvctl venda cancelar-ultima --supervisor LOGIN [--operador LOGIN] [--terminal DIR]
//                                     cancel the terminal's last issued sale as F5 does (the CF-e at the
//                                     SAT, then its cards at the TEF manager); the supervisor's password
//                                     from PDV_SENHA_SUPERVISOR or stdin
//   pdvctl cliente|produto add|editar ID|excluir ID|listar [--json] [--COLUNA VALOR ...] [--terminal DIR]
//                                     the customer and product register (pdvctl_cadastro.cpp)
//   pdvctl sat extrato CHAVE [--resumido] [--terminal DIR]   reprint a kept CF-e-SAT receipt
//   pdvctl import-ibpt FILE [--terminal DIR | --db DATABASE] [--substituir] [--medir]
//                                     fill the NCM table from an IBPTax CSV (Windows-1252 or UTF-8, ";"), all or
//                                     nothing in one transaction; refused while the table has rows unless
//                                     --substituir (the file's rows replace the old ones in that same
//                                     transaction, so a bad file leaves the old table); --medir prints the
//                                     time the import took
//
// DATABASE is a local path (embedded) or "host:path" on a Firebird server;
// the user and password come from PDV_DB_USUARIO / PDV_DB_SENHA, else the
// config.ini defaults.

#include "app/pdvctl_cadastro.h"
#include "common/Recusa.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "common/db/Migrations.h"
#include "registration/TabelaIBPT.h"
#include "demo/DemoTerminal.h"
#include "common/Globals.h"
#include "common/ValorDigitado.h"
#include "sales/RegraItemPedido.h"
#include "common/ConsoleOperator.h"
#include "fiscal/DmAcBr.h"
#include "pos/PrepararImpressao.h"
#include "pos/ReimpressaoExtratoSat.h"
#include "pos/VendaTerminal.h"
#include "pos/ComandosVenda.h"
#include "pos/FechamentoComando.h"
#include "pos/AjustaSat.h"
#include "pos/CancelamentoSat.h"
#include "registration/DmClientes.h"
#include "shell/Login.h"
#include "fiscal/ImprimeExtratoSat.h"
#include "payments/Tef.h"
#include "payments/TransacaoCartao.h"
#include "registration/DmProdutos.h"
#include "sales/DmTramix.h"
#include "shell/AdminUsuarios.h"
#include "shell/DmConexao.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

void out(const QString& s)
{
    std::printf("%s\n", s.toUtf8().constData());
    std::fflush(stdout);
}

int usage()
{
    std::fprintf(stderr,
                 "uso:\n"
                 "  pdvctl create DATABASE\n"
                 "  pdvctl upgrade [--terminal DIR | --db DATABASE]\n"
                 "  pdvctl upgrade --adotar [--sim] [--copia ARQUIVO.fbk] [--terminal DIR | --db DATABASE]\n"
                 "      banco criado pela retaguarda (sem registro de versão): registra a versão cujo esquema\n"
                 "      ele já tem, após confirmação (--sim dispensa) e uma cópia de segurança com gbak\n"
                 "  pdvctl version [--terminal DIR | --db DATABASE]\n"
                 "  pdvctl demo DIR\n"
                 "  pdvctl usuario add LOGIN NOME TIPO PERFIL [--formato-retaguarda] [--terminal DIR | --db DATABASE]\n"
                 "  pdvctl usuario senha LOGIN [--formato-retaguarda] [--terminal DIR | --db DATABASE]\n"
                 "  pdvctl venda item CODIGO [QUANTIDADE] [--operador LOGIN] [--terminal DIR]\n"
                 "      registra um item na venda aberta do terminal (abre uma quando não há);\n"
                 "      o operador é LOGIN, ou o primeiro administrador ativo\n"
                 "  pdvctl venda cancelar-item N [--operador LOGIN] [--terminal DIR]\n"
                 "  pdvctl venda mostrar [--json] [--terminal DIR]\n"
                 "  pdvctl venda fechar [--pagamento FORMA:VALOR ...] [--somar | --substituir]\n"
                 "                      [--desconto VALOR | --acrescimo VALOR] [--cpf DOC]\n"
                 "                      [--operador LOGIN] [--terminal DIR]\n"
                 "      fecha a venda aberta como o F4 da tela: FORMA é o ID ou a descrição da forma de\n"
                 "      pagamento (cartão e cheque pelo gerenciador TEF), VALOR com vírgula ou ponto;\n"
                 "      emite o CF-e no SAT e mostra a venda, a chave e o troco; sem --pagamento, como o F10:\n"
                 "      o restante em dinheiro (ou os pagamentos já gravados, de uma tentativa anterior);\n"
                 "      com pagamentos já gravados, --somar soma os informados a eles e --substituir os troca;\n"
                 "      --desconto e --acrescimo são os campos da tela de fechamento, antes dos pagamentos\n"
                 "  pdvctl venda cancelar-ultima --supervisor LOGIN [--operador LOGIN] [--terminal DIR]\n"
                 "      cancela a última venda emitida do terminal como o F5 (o CF-e no SAT, depois os\n"
                 "      cartões no gerenciador TEF); a senha de quem libera vem de PDV_SENHA_SUPERVISOR ou da\n"
                 "      entrada padrão\n"
                 "  pdvctl cliente|produto add|editar ID|excluir ID|listar [--json] [--COLUNA VALOR ...]\n"
                 "      cadastro de clientes e produtos; COLUNA é uma coluna da tabela (contato, produtos)\n"
                 "  pdvctl sat extrato CHAVE [--resumido] [--terminal DIR]\n"
                 "      reimprime o extrato do CF-e-SAT (venda ou cancelamento) guardado em nfe_xml,\n"
                 "      na impressora de extrato configurada para a empresa do terminal\n"
                 "  pdvctl import-ibpt ARQUIVO.csv [--terminal DIR | --db DATABASE] [--substituir] [--medir]\n"
                 "      importa a tabela IBPTax (Windows-1252 ou UTF-8, \";\") para a tabela NCM, tudo ou nada;\n"
                 "      recusada quando a tabela NCM já tem registros, a menos que --substituir seja dado\n"
                 "      (o arquivo substitui os registros na mesma transação: um arquivo com erro mantém\n"
                 "      a tabela antiga); --medir mostra o tempo da importação\n");
    return 2;
}

QString option(const QStringList& args, const QString& name)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

pdv::db::ConnectParams paramsFor(const QStringList& args)
{
    const QString db = option(args, QStringLiteral("--db"));
    if (!db.isEmpty()) {
        const QString user = qEnvironmentVariable("PDV_DB_USUARIO", pdv::ConfigIni::defaultUser());
        return {db, user, pdv::ConfigIni::defaultPassword(), {}};
    }
    pdv::setPastaTerminal(pdv::resolvePastaTerminal(args));
    const QString file = pdv::caminhoTerminal(QStringLiteral("config.ini"));
    // A config.ini that is there but cannot be read throws, naming it: its
    // defaults would point at another database.
    bool existe = false;
    const pdv::ConfigIni cfg = pdv::ConfigIni::read(file, &existe);
    if (!existe) {
        throw pdv::db::Error(QStringLiteral("config.ini não encontrado em %1").arg(pdv::pastaTerminal()));
    }
    return cfg.connectParams();
}

// The sales store and product register of the terminal, opened the way the
// program opens them, for the venda commands.
struct ModulosVenda {
    explicit ModulosVenda(const QStringList& args)
    {
        conn.open(paramsFor(args));
        pdv::db::setConexaoPadrao(&conn);
        dm.DataModuleCreate(conn);
        pdv::IDEmpresaAtual =
            conn.scalar(QStringLiteral("select d.idempresa from dados_pdv d where d.caixa = :pCaixa"),
                        {{QStringLiteral("pCaixa"), dm.PAFECF->gCaixa}})
                .toInt();
        if (pdv::IDEmpresaAtual < 1) {
            pdv::IDEmpresaAtual = 1;
        }
        if (dm.Dados_Empresa(pdv::IDEmpresaAtual)) {
            dm.CarregaDadosEmpresa();
        }
        produtos.DataModuleCreate(dm);
        // "--operador" followed by nothing, or by another option, names no
        // login: taking the next word would look for a user "--terminal".
        const QString login = option(args, QStringLiteral("--operador"));
        if (args.contains(QStringLiteral("--operador")) && (login.isEmpty() || login.startsWith(QStringLiteral("--")))) {
            throw pdv::Recusa(QStringLiteral("Informe o login do operador depois de --operador."));
        }
        pdv::pos::DefineOperador(dm, login);
    }
    ~ModulosVenda() { pdv::db::setConexaoPadrao(nullptr); }

    pdv::db::Connection conn;
    pdv::TDmTramix dm;
    pdv::TDmProdutos produtos;
};

// The devices a headless closing or cancellation drives, set up as pdv sets
// them up: the SAT component gets its identity when the company loads, the
// card manager is told the application's identity, receipts print as the
// sale screen prints them.
struct DispositivosVenda {
    explicit DispositivosVenda(ModulosVenda& m)
    {
        m.dm.entregaIdentidadeSat = [this](const pdv::TIdentidadeSat& id) {
            acbr.sCodAtivacao = id.codigoAtivacao;
            acbr.sSwHAssinatura = id.assinaturaSwH;
        };
        if (m.dm.Dados_Empresa(pdv::IDEmpresaAtual)) {
            m.dm.CarregaDadosEmpresa();
        }
        pdv::CarregaIdentidadeAplicacao(*m.dm.PAFECF);
        tef.emplace(*m.dm.PAFECF, transacao, espera,
                    [](const QString& texto) { std::fprintf(stderr, "%s\n", texto.toUtf8().constData()); });
        // Headless: a message is written, not kept on a screen for seconds.
        tef->prazos.segundoMensagemMs = 0;
        pdv::PrepararImpressao(m.dm, acbr);
    }
    DispositivosVenda(const DispositivosVenda&) = delete;
    DispositivosVenda& operator=(const DispositivosVenda&) = delete;

    pdv::TDmAcBr acbr;
    pdv::TTransacaoCartao transacao;
    pdv::EsperaTefReal espera;
    std::optional<pdv::TTef> tef;
};

// Warnings of a command go to stderr, one per line.
void avisa(const QStringList& avisos)
{
    for (const QString& aviso : avisos) {
        std::fprintf(stderr, "%s\n", aviso.toUtf8().constData());
    }
}

int venda(const QStringList& args)
{
    const QString sub = args.size() >= 2 ? args[1] : QString();
    if (sub == QStringLiteral("item") && args.size() >= 3 && !args[2].startsWith(QStringLiteral("--"))) {
        pdv::Quantidade quantidade = pdv::Quantidade::fromUnits(10000);
        if (args.size() >= 4 && !args[3].startsWith(QStringLiteral("--"))) {
            const auto lida = pdv::pos::LeQuantidade(args[3]);
            if (!lida) {
                std::fprintf(stderr, "Erro: Q quantidade informada para o produto é inválida!\n");
                return 1;
            }
            quantidade = *lida;
        }
        ModulosVenda m(args);
        QStringList avisos;
        try {
            const auto r = pdv::pos::RegistraItem(m.dm, m.produtos, args[2], quantidade, &avisos);
            avisa(avisos);
            out(QStringLiteral("Venda %1: item %2 registrado").arg(r.idPedido).arg(r.numItem));
            return 0;
        } catch (...) {
            avisa(avisos);
            throw;
        }
    }
    if (sub == QStringLiteral("cancelar-item") && args.size() >= 3) {
        bool ok = false;
        const int n = args[2].toInt(&ok);
        if (!ok || n < 1) {
            // The sale screen's refusal of an item number that is none.
            throw pdv::Recusa(QString::fromUtf8(pdv::pos::kMsgNumeroItemInvalido));
        }
        ModulosVenda m(args);
        QStringList avisos;
        pdv::pos::CancelaItem(m.dm, m.produtos, n, &avisos);
        avisa(avisos);
        out(QStringLiteral("Item %1 cancelado").arg(n));
        return 0;
    }
    if (sub == QStringLiteral("fechar")) {
        pdv::pos::OpcoesFechamento opcoes;
        // An option followed by nothing, or by another option, has no value:
        // taking the next word would read "--terminal" as its value.
        auto valorDe = [&args](int i) {
            const QString v = i + 1 < args.size() ? args[i + 1] : QString();
            if (v.isEmpty() || v.startsWith(QStringLiteral("--"))) {
                throw pdv::Recusa(QStringLiteral("Informe o valor depois de %1.").arg(args[i]));
            }
            return v;
        };
        for (int i = 2; i < args.size(); ++i) {
            if (args[i] == QStringLiteral("--pagamento")) {
                const QString texto = valorDe(i);
                const auto p = pdv::pos::LePagamentoComando(texto);
                if (!p) {
                    throw pdv::Recusa(QString::fromUtf8(pdv::pos::kMsgPagamentoComandoInvalido).arg(texto));
                }
                opcoes.pagamentos << *p;
                ++i;
            } else if (args[i] == QStringLiteral("--desconto") || args[i] == QStringLiteral("--acrescimo")) {
                const QString texto = valorDe(i);
                const auto v = pdv::LeValorDigitado(texto);
                if (!v) {
                    throw pdv::Recusa(QString::fromUtf8(pdv::kMsgItemValorInvalido));
                }
                (args[i] == QStringLiteral("--desconto") ? opcoes.desconto : opcoes.acrescimo) = *v;
                ++i;
            }
        }
        const bool somar = args.contains(QStringLiteral("--somar"));
        const bool substituir = args.contains(QStringLiteral("--substituir"));
        if (somar && substituir) {
            throw pdv::Recusa(QStringLiteral("Use --somar ou --substituir, não os dois."));
        }
        opcoes.gravados = somar        ? pdv::pos::PagamentosGravados::Somar
                          : substituir ? pdv::pos::PagamentosGravados::Substituir
                                       : pdv::pos::PagamentosGravados::Recusar;
        opcoes.cpf = option(args, QStringLiteral("--cpf"));
        ModulosVenda m(args);
        DispositivosVenda d(m);
        pdv::TDmAcBr& acbr = d.acbr;
        pdv::TTef& tef = *d.tef;
        const auto r = pdv::pos::FechaVendaTerminal(
            m.dm, acbr, &tef, opcoes,
            [&acbr](const pdv::TRespostaSat& resposta, bool resumido) {
                pdv::ImprimeExtratoVendaSat(acbr.ComponentesRecibo, resposta, resumido);
            });
        out(QStringLiteral("Venda %1 fechada").arg(r.idPedido));
        if (!r.chave.isEmpty()) {
            out(QStringLiteral("Chave do CF-e: %1").arg(r.chave));
        }
        out(QStringLiteral("Troco: R$ %1").arg(r.troco.toStringBR(2)));
        return 0;
    }
    if (sub == QStringLiteral("cancelar-ultima")) {
        // The supervisor's release, as F5 asks it: the password from
        // PDV_SENHA_SUPERVISOR or stdin, never from the command line.
        const QString supervisor = option(args, QStringLiteral("--supervisor"));
        if (supervisor.isEmpty() || supervisor.startsWith(QStringLiteral("--"))) {
            throw pdv::Recusa(QStringLiteral("Informe o login de quem libera o cancelamento depois de --supervisor."));
        }
        ModulosVenda m(args);
        QString senha = qEnvironmentVariable("PDV_SENHA_SUPERVISOR");
        if (senha.isEmpty()) {
            senha = QTextStream(stdin).readLine();
        }
        pdv::TDmClientes clientes;
        clientes.DataModuleCreate();
        pdv::shell::TLiberacao liberacao(clientes);
        liberacao.confirmar(supervisor, senha);
        if (!liberacao.sOk) {
            throw pdv::Recusa(QStringLiteral("Cancelamento não liberado."));
        }
        DispositivosVenda d(m);
        pdv::TDmAcBr& acbr = d.acbr;
        pdv::TTef& tef = *d.tef;
        // The SAT as the sale screen sets it up when it shows.
        pdv::AjustaACBrSAT(m.dm, acbr);
        pdv::ConfiguraRedeSAT(m.dm, acbr);
        if (!acbr.ACBrSAT1.Inicializado()) {
            acbr.ACBrSAT1.Inicializar();
        }
        // The command itself is the operator's yes to "Confirma o
        // cancelamento da ultima venda?"; every other question stays "no".
        struct Confirma final : pdv::ConsoleOperator {
            bool confirmNao(const QString& pergunta, const QString&) override
            {
                return pergunta == QString::fromUtf8(pdv::kMsgConfirmaCancUltimaVenda);
            }
        } confirma;
        pdv::IOperator* anterior = &pdv::operador();
        pdv::setOperador(&confirma);
        struct Volta {
            pdv::IOperator* o;
            ~Volta() { pdv::setOperador(o); }
        } volta{anterior};
        pdv::CancelaUltimaVendaSAT(m.dm, acbr, liberacao.sIDUsuario, &tef);
        out(QStringLiteral("Última venda cancelada"));
        return 0;
    }
    if (sub == QStringLiteral("mostrar")) {
        ModulosVenda m(args);
        const QString texto = pdv::pos::DescreveVendaAberta(m.dm, args.contains(QStringLiteral("--json")));
        if (texto.isEmpty()) {
            std::fprintf(stderr, "%s\n", pdv::pos::kMsgSemVendaAberta);
            return 1;
        }
        std::printf("%s", texto.toUtf8().constData());
        if (!texto.endsWith(QLatin1Char('\n'))) {
            std::printf("\n");
        }
        return 0;
    }
    return usage();
}

// pdvctl sat extrato CHAVE: the kept receipt on the company's receipt
// printer, set up as the sale screen sets it up.
int sat(const QStringList& args)
{
    if (args.size() < 3 || args[1] != QStringLiteral("extrato") || args[2].startsWith(QStringLiteral("--"))) {
        return usage();
    }
    ModulosVenda m(args);
    pdv::TDmAcBr acbr;
    pdv::PrepararImpressao(m.dm, acbr);
    pdv::ReimprimeExtratoSat(acbr.ComponentesRecibo, args[2], args.contains(QStringLiteral("--resumido")));
    out(QStringLiteral("Extrato %1 impresso").arg(args[2]));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Messages of the logic go to stderr; questions are answered "no".
    pdv::ConsoleOperator console;
    pdv::setOperador(&console);
    // No operator interface: nothing here asks mid-rule, and every refusal
    // reaches the edge below as an exception with its text.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        return usage();
    }
    const QString cmd = args.front();
    try {
        if (cmd == QStringLiteral("create") && args.size() == 2) {
            const QString path = args[1];
            if (!path.contains(QLatin1Char(':')) && QFileInfo::exists(path)) {
                throw pdv::db::Error(QStringLiteral("O banco de dados %1 já existe").arg(path));
            }
            if (!path.contains(QLatin1Char(':'))) {
                QDir().mkpath(QFileInfo(path).absolutePath());
            }
            pdv::db::Connection c;
            c.create({path, qEnvironmentVariable("PDV_DB_USUARIO", pdv::ConfigIni::defaultUser()),
                      pdv::ConfigIni::defaultPassword(), {}});
            const int n = pdv::db::migrate(c);
            out(QStringLiteral("Banco criado: %1 (%2 migrações, versão %3)").arg(path).arg(n).arg(pdv::db::schemaVersion(c)));
            return 0;
        }
        if (cmd == QStringLiteral("upgrade") && args.contains(QStringLiteral("--adotar"))) {
            pdv::db::Connection c;
            c.open(paramsFor(args));
            QString copia = option(args, QStringLiteral("--copia"));
            if (copia.isEmpty()) {
                copia = pdv::db::defaultBackupFile(c.params().database, QDateTime::currentDateTime());
            }
            const bool sim = args.contains(QStringLiteral("--sim"));
            const auto adotado = pdv::db::adoptDatabase(c, [&](const pdv::db::AdoptionPlan& plano) {
                out(plano.describe());
                out(QStringLiteral("Antes do registro será feita uma cópia de segurança com gbak em %1").arg(copia));
                if (sim) {
                    return true;
                }
                std::printf("Registrar a versão %d neste banco de dados? [s/N] ", plano.version);
                std::fflush(stdout);
                const QString resposta = QTextStream(stdin).readLine().trimmed().toLower();
                if (!::isatty(STDIN_FILENO)) {
                    std::printf("%s\n", resposta.toUtf8().constData()); // what a terminal would have echoed
                }
                return resposta == QStringLiteral("s") || resposta == QStringLiteral("sim");
            }, copia);
            if (!adotado) {
                out(QStringLiteral("Nada foi alterado."));
                return 1;
            }
            out(QStringLiteral("Cópia de segurança: %1").arg(copia));
            out(QStringLiteral("Versão %1 registrada no banco de dados %2").arg(adotado->version).arg(c.params().database));
            return 0;
        }
        if (cmd == QStringLiteral("upgrade")) {
            pdv::db::Connection c;
            c.open(paramsFor(args));
            const int antes = pdv::db::schemaVersion(c);
            const int n = pdv::db::migrate(c);
            out(QStringLiteral("Versão %1 -> %2 (%3 migrações aplicadas)").arg(antes).arg(pdv::db::schemaVersion(c)).arg(n));
            return 0;
        }
        if (cmd == QStringLiteral("version")) {
            pdv::db::Connection c;
            c.open(paramsFor(args));
            out(QString::number(pdv::db::schemaVersion(c)));
            return 0;
        }
        if (cmd == QStringLiteral("demo") && args.size() == 2) {
            const auto r = pdv::demo::criaTerminalDemo(args[1]);
            out(QStringLiteral("Terminal de demonstração criado em %1").arg(r.pasta));
            out(QStringLiteral("  administrador: usuário %1, senha %2").arg(r.usuarioAdmin, r.senhaAdmin));
            out(QStringLiteral("  operador:      usuário %1, senha %2").arg(r.usuarioOperador, r.senhaOperador));
            out(QStringLiteral("  produtos: %1").arg(r.produtos));
            return 0;
        }
        if (cmd == QStringLiteral("import-ibpt") && args.size() >= 2 && !args[1].startsWith(QStringLiteral("--"))) {
            pdv::db::Connection c;
            c.open(paramsFor(args));
            const auto modo = args.contains(QStringLiteral("--substituir")) ? pdv::ModoImportacaoIBPT::Substituir
                                                                          : pdv::ModoImportacaoIBPT::SomenteTabelaVazia;
            QElapsedTimer relogio;
            relogio.start();
            try {
                const int n = pdv::ImportaTabelaIBPT(c, args[1], modo);
                const qint64 ms = relogio.elapsed();
                out(QStringLiteral("%1 registros importados para a tabela NCM").arg(n));
                if (args.contains(QStringLiteral("--medir"))) {
                    out(QStringLiteral("Tempo da importação: %1 ms").arg(ms));
                }
                return 0;
            } catch (const pdv::ErroTabelaIBPT& e) {
                std::fprintf(stderr, "Erro: %s\nNada foi importado; a tabela NCM ficou como estava.\n", e.what());
                return 1;
            }
        }
        if (cmd == QStringLiteral("venda")) {
            return venda(args);
        }
        if (cmd == QStringLiteral("sat")) {
            return sat(args);
        }
        if (cmd == QStringLiteral("cliente") || cmd == QStringLiteral("produto")) {
            return pdv::app::pdvctlCadastro(args, [&args] { return paramsFor(args); });
        }
        if (cmd == QStringLiteral("usuario")) {
            QTextStream sOut(stdout), sErr(stderr);
            return pdv::shell::pdvctlUsuario(args, sOut, sErr);
        }
    } catch (const pdv::Recusa& r) {
        std::fprintf(stderr, "Erro: %s\n", r.texto().isEmpty() ? r.what() : r.texto().toUtf8().constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Erro: %s\n", e.what());
        return 1;
    }
    return usage();
}
