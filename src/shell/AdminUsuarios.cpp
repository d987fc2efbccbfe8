/*
 * Handles "pdvctl usuario add" and "pdvctl usuario senha", which create a row in usuarios or
 * replace a user's password. pdvctlUsuario splits the arguments with separa and checks that they
 * match one of the two shapes. adiciona or trocaSenha then opens a connection from parametros,
 * checks the login, and reads the password from the environment variable or from one line of
 * input. valorSenha turns the password into the stored bytes, the column width is checked, and the
 * row is written. Any std::exception raised while a command runs is printed after "Erro: " and
 * gives exit code 1; wrong usage gives 2.
 */
#include "shell/AdminUsuarios.h"

#include "common/Senha.h"
#include "common/Terminal.h"
#include "common/db/Firebird.h"
#include "shell/DmConexao.h"

#include <QFileInfo>

#include <cstdio>
#include <optional>
#include <stdexcept>

#include <termios.h>
#include <unistd.h>

namespace pdv::shell {

namespace {

// Both widths are checked before anything is written: the login after trimming and uppercasing,
// the name after trimming.
constexpr int kTamanhoUsuario = 20;     // usuarios.USUARIO
constexpr int kTamanhoNome = 30;        // usuarios.NOME_USUAIO
// When this variable is set it wins over the input, even if it is empty, and an empty value then
// fails in novaSenha.
const char* const kVariavelSenha = "PDV_NOVA_SENHA";

// Prints the usage text and returns 2, the exit code for any argument that does not parse or match
// a command shape.
int uso(QTextStream& err)
{
    err << "uso:\n"
           "  pdvctl usuario add LOGIN NOME TIPO PERFIL [--formato-retaguarda] [--terminal DIR | --db DATABASE]\n"
           "  pdvctl usuario senha LOGIN [--formato-retaguarda] [--terminal DIR | --db DATABASE]\n"
           "A senha vem de "
        << kVariavelSenha
        << " ou de uma linha da entrada padrão; nunca da linha de comando.\n"
           "Ela é gravada como hash, que a retaguarda não lê; --formato-retaguarda grava a forma\n"
           "embaralhada da retaguarda (reversível) para o usuário continuar entrando nela.\n";
    err.flush();
    return 2;
}

// A failure to report after "Erro: ".
struct Falha : std::runtime_error {
    explicit Falha(const QString& texto) : std::runtime_error(texto.toStdString()) {}
};

// terminalDado is kept apart from terminal because "--terminal=" with an empty value still counts
// as given, and still conflicts with --db.
struct Argumentos {
    QStringList posicionais;
    QString db;
    QString terminal;
    bool terminalDado = false;
    bool formatoRetaguarda = false;
};

// Takes both "--db X" and "--db=X". A trailing --db or --terminal with no value, an unknown "--"
// option, or both a database and a terminal give nullopt. For example, "usuario senha ANA --db
// /x.fdb" gives the positionals usuario, senha, ANA and db "/x.fdb".
std::optional<Argumentos> separa(const QStringList& args)
{
    Argumentos a;
    for (int i = 0; i < args.size(); ++i) {
        const QString& s = args[i];
        if (s == QStringLiteral("--db") || s == QStringLiteral("--terminal")) {
            if (i + 1 >= args.size()) {
                return std::nullopt;
            }
            (s == QStringLiteral("--db") ? a.db : a.terminal) = args[++i];
            // The ++i above has already consumed the value, so it is never taken as a positional
            // argument.
            a.terminalDado = a.terminalDado || s == QStringLiteral("--terminal");
        } else if (s.startsWith(QStringLiteral("--db="))) {
            // mid(5) drops the five characters of "--db="; mid(11) below drops "--terminal=".
            a.db = s.mid(5);
        } else if (s.startsWith(QStringLiteral("--terminal="))) {
            a.terminal = s.mid(11);
            a.terminalDado = true;
        } else if (s == QStringLiteral("--formato-retaguarda")) {
            a.formatoRetaguarda = true;
        } else if (s.startsWith(QStringLiteral("--"))) {
            return std::nullopt;
        } else {
            a.posicionais << s;
        }
    }
    // A "--db=" with an empty value leaves db empty, so it does not count as a conflict with
    // --terminal.
    if (!a.db.isEmpty() && a.terminalDado) {
        return std::nullopt;
    }
    return a;
}

// The database: named directly, or the one of the terminal folder's
// config.ini (--terminal, else PDV_TERMINAL_DIR, else the default folder).
db::ConnectParams parametros(const Argumentos& a)
{
    if (!a.db.isEmpty()) {
        // With a direct database, the user comes from PDV_DB_USUARIO when that is set; the
        // password is always ConfigIni's default.
        return {a.db, qEnvironmentVariable("PDV_DB_USUARIO", ConfigIni::defaultUser()), ConfigIni::defaultPassword(), {}};
    }
    // ConfigIni's defaults are relative to the terminal folder: point it at
    // the one asked for while reading, then put the process's back (also
    // when a config.ini that cannot be read throws).
    struct RestauraPasta {
        QString anterior = pastaTerminal();
        ~RestauraPasta() { setPastaTerminal(anterior); }
    } restaura;
    const QStringList opcao = a.terminalDado ? QStringList{QStringLiteral("--terminal"), a.terminal} : QStringList{};
    setPastaTerminal(resolvePastaTerminal(opcao));
    const QString arquivo = caminhoTerminal(QStringLiteral("config.ini"));
    // The folder is read while the requested one is still set, so the error message names the
    // folder that was searched.
    const QString pasta = pastaTerminal();
    bool existe = false;
    const ConfigIni cfg = ConfigIni::read(arquivo, &existe);
    if (!existe) {
        throw Falha(QStringLiteral("config.ini não encontrado em %1").arg(pasta));
    }
    return cfg.connectParams();
}

// One line of the standard input; echo is switched off while a terminal types it.
QString leLinhaStdin(QTextStream& err)
{
    // The prompt and echo suppression happen only when stdin is a terminal and its attributes can
    // be read; piped input is read silently.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios antes{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &antes) == 0) {
        termios semEco = antes;
        semEco.c_lflag &= ~tcflag_t(ECHO);
        err << "Nova senha: ";
        err.flush();
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &semEco);
    }
    QTextStream in(stdin);
    const QString linha = in.readLine();
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
        err << "\n";
        err.flush();
    }
    return linha;
}

QString novaSenha(QTextStream& err, QTextStream* entrada)
{
    QString senha;
    if (qEnvironmentVariableIsSet(kVariavelSenha)) {
        senha = qEnvironmentVariable(kVariavelSenha);
    } else {
        // entrada lets a caller supply the line instead of stdin. A trailing carriage return from
        // a CRLF line is dropped, but only on this path, not from the environment value.
        senha = entrada ? entrada->readLine() : leLinhaStdin(err);
        if (senha.endsWith(QLatin1Char('\r'))) {
            senha.chop(1);
        }
    }
    if (senha.isEmpty()) {
        throw Falha(QStringLiteral("A senha não pode ser vazia."));
    }
    return senha;
}

// Accepts only non-negative integers: "12" gives 12, while "-1" or "abc" gives a Falha naming the
// field.
int inteiro(const QString& texto, const char* nome)
{
    bool ok = false;
    const int v = texto.toInt(&ok);
    if (!ok || v < 0) {
        throw Falha(QStringLiteral("%1 deve ser um número inteiro não negativo: %2").arg(QString::fromLatin1(nome), texto));
    }
    return v;
}

// The value as it goes to usuarios.SENHA: the salted hash, or the back
// office's scrambled form. Both are bound as bytes and cast to OCTETS in the
// statement, so the WIN1252 column keeps each byte as it is (a text
// parameter goes through the connection's UTF-8, which has no character for
// some of the scrambled bytes).
QByteArray valorSenha(const QString& senha, const Argumentos& a)
{
    if (!a.formatoRetaguarda) {
        // The hash text is turned into bytes with toLatin1 so it is bound the same way as the
        // scrambled form.
        return Senha::geraHash(senha).toLatin1();
    }
    QByteArray embaralhada;
    try {
        embaralhada = Senha::formaRetaguarda(senha);
    } catch (const std::invalid_argument&) {
        throw Falha(QStringLiteral("A senha tem caracteres que a retaguarda não grava (fora do Windows-1252)."));
    }
    return embaralhada;
}

void avisaSeReversivel(const Argumentos& a, QTextStream& err)
{
    if (a.formatoRetaguarda) {
        err << "Aviso: a senha foi gravada no formato da retaguarda, que é reversível: quem ler o banco "
               "pode recuperá-la. Sem --formato-retaguarda ela é gravada como hash.\n";
        err.flush();
    }
}

// The value must fit usuarios.SENHA: the hash only once the database is
// upgraded, the scrambled form (as long as the password) also the back
// office's narrower column.
void exigeColunaSenhaLarga(db::Connection& c, const QByteArray& valor)
{
    // Reads the declared character length of USUARIOS.SENHA from the system tables and compares it
    // with the byte count of the value. A 64-byte value against a 40-character column is refused.
    const int largura = c.scalar(QStringLiteral("select f.rdb$character_length from rdb$relation_fields rf "
                                                "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                                                "where rf.rdb$relation_name = :pTabela and rf.rdb$field_name = :pCampo"),
                                 {{QStringLiteral("pTabela"), QStringLiteral("USUARIOS")},
                                  {QStringLiteral("pCampo"), QStringLiteral("SENHA")}})
                            .toInt();
    if (largura < valor.size()) {
        throw Falha(QStringLiteral("A coluna USUARIOS.SENHA (%1 caracteres) não comporta a senha protegida; "
                                   "atualize o banco com \"pdvctl upgrade\".")
                        .arg(largura));
    }
}

// Counts instead of testing existence, so that trocaSenha can tell a duplicate login from a single
// one; the comparison ignores letter case on both sides.
int existeUsuario(db::Connection& c, const QString& login)
{
    return c.scalar(QStringLiteral("select count(*) from usuarios where upper(usuarios.usuario) = :pUsuario"),
                    {{QStringLiteral("pUsuario"), login.toUpper()}})
        .toInt();
}

int adiciona(const QStringList& p, const Argumentos& a, QTextStream& out, QTextStream& err, QTextStream* entrada)
{
    // The login is stored uppercased; the name may be empty.
    const QString login = p[2].trimmed().toUpper();
    const QString nome = p[3].trimmed();
    if (login.isEmpty() || login.size() > kTamanhoUsuario) {
        throw Falha(QStringLiteral("O login deve ter de 1 a %1 caracteres.").arg(kTamanhoUsuario));
    }
    if (nome.size() > kTamanhoNome) {
        throw Falha(QStringLiteral("O nome deve ter no máximo %1 caracteres.").arg(kTamanhoNome));
    }
    const int tipo = inteiro(p[4], "TIPO");
    const int perfil = inteiro(p[5], "PERFIL");

    db::Connection c;
    c.open(parametros(a));
    // The duplicate check comes before the password is read, so a taken login fails without asking
    // for a password.
    if (existeUsuario(c, login) > 0) {
        throw Falha(QStringLiteral("O usuário %1 já existe.").arg(login));
    }
    const QByteArray senha = valorSenha(novaSenha(err, entrada), a);
    // The width is checked before nextId, so a refused password writes no row.
    exigeColunaSenhaLarga(c, senha);
    const int id = c.nextId(QStringLiteral("USUARIOS"));
    // ativo is always stored as "T" for a new user.
    c.execute(QStringLiteral("insert into usuarios (id, usuario, senha, ativo, tipo_usuario, nome_usuaio, id_perfil) "
                             "values (:pID, :pUsuario, cast(:pSenha as varchar(200) character set octets), :pAtivo, "
                             ":pTipo, :pNome, :pPerfil)"),
              {{QStringLiteral("pID"), id},
               {QStringLiteral("pUsuario"), login},
               {QStringLiteral("pSenha"), senha},
               {QStringLiteral("pAtivo"), QStringLiteral("T")},
               {QStringLiteral("pTipo"), tipo},
               {QStringLiteral("pNome"), nome},
               {QStringLiteral("pPerfil"), perfil}});
    out << QStringLiteral("Usuário %1 criado (ID %2, tipo %3, perfil %4).\n").arg(login).arg(id).arg(tipo).arg(perfil);
    out.flush();
    avisaSeReversivel(a, err);
    return 0;
}

int trocaSenha(const QStringList& p, const Argumentos& a, QTextStream& out, QTextStream& err, QTextStream* entrada)
{
    // The login is not uppercased here, but the count, the update and the message all use its
    // uppercased form.
    const QString login = p[2].trimmed();
    db::Connection c;
    c.open(parametros(a));
    const int encontrados = existeUsuario(c, login);
    if (encontrados == 0) {
        throw Falha(QStringLiteral("Usuário %1 não encontrado.").arg(login));
    }
    if (encontrados > 1) {
        // The login takes whichever row comes first; a technician must sort that out.
        throw Falha(QStringLiteral("Há %1 usuários com o login %2; corrija o cadastro antes.").arg(encontrados).arg(login));
    }
    const QByteArray senha = valorSenha(novaSenha(err, entrada), a);
    exigeColunaSenhaLarga(c, senha);
    // The same case-insensitive predicate as the count, which has just proved exactly one row, so
    // only that row changes.
    c.execute(QStringLiteral("update usuarios set senha = cast(:pSenha as varchar(200) character set octets) "
                             "where upper(usuarios.usuario) = :pUsuario"),
              {{QStringLiteral("pSenha"), senha}, {QStringLiteral("pUsuario"), login.toUpper()}});
    out << QStringLiteral("Senha do usuário %1 alterada.\n").arg(login.toUpper());
    out.flush();
    avisaSeReversivel(a, err);
    return 0;
}

} // namespace

int pdvctlUsuario(const QStringList& args, QTextStream& out, QTextStream& err, QTextStream* entrada)
{
    const auto a = separa(args);
    if (!a) {
        return uso(err);
    }
    const QStringList& p = a->posicionais;
    // add needs exactly six positionals and senha exactly three; any other count falls through to
    // the usage text.
    const bool add = p.size() == 6 && p[0] == QStringLiteral("usuario") && p[1] == QStringLiteral("add");
    const bool senha = p.size() == 3 && p[0] == QStringLiteral("usuario") && p[1] == QStringLiteral("senha");
    if (!add && !senha) {
        // More than three positionals after "senha" is read as a password typed on the command
        // line, so that gets its own message before the usage text.
        if (p.size() > 3 && p.value(1) == QStringLiteral("senha")) {
            err << "A senha não é aceita na linha de comando.\n";
        }
        return uso(err);
    }
    // Only the command runs inside the try; a parse failure has already returned 2 above.
    try {
        return add ? adiciona(p, *a, out, err, entrada) : trocaSenha(p, *a, out, err, entrada);
    } catch (const std::exception& e) {
        err << "Erro: " << QString::fromUtf8(e.what()) << "\n";
        err.flush();
        return 1;
    }
}

} // namespace pdv::shell
