// Operator login and supervisor release against a real migrated database,
// the stored password forms (salted hash written here, scrambled form
// written by the back office, byte for byte in the WIN1252 column, for
// several key bytes) and the pdvctl user commands.

#include "common/Globals.h"
#include "common/Library.h"
#include "common/Senha.h"
#include "common/db/DataSet.h"
#include "registration/DmClientes.h"
#include "shell/AdminUsuarios.h"
#include "shell/DmConexao.h"
#include "shell/Login.h"

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <openssl/crypto.h>

#include <vector>

namespace pdv {
namespace {

using shell::Resultado;

// The tests compare these exact texts with op.texts("warn"). Login shows kInvalido both for an
// unknown name and for a wrong password, and kDesativado for an inactive user. kNaoEncontrado,
// kSenhaInvalida and kSoSupervisor come only from the supervisor release.
const QString kDesativado = QStringLiteral("Usuário Desativado. verifique!!!");
const QString kInvalido = QStringLiteral("Usuário ou senha inválidos. Verifique!!!");
const QString kNaoEncontrado = QStringLiteral("Usuário não encontrado. Tente novamente!");
const QString kSenhaInvalida = QStringLiteral("Senha Inválida. Tente novamente!");
const QString kSoSupervisor = QStringLiteral("A liberação deve ser realizada por um administrador ou supervisor!");

// The process-wide identity the login sets, with values no login produces.
void marcaGlobais()
{
    // These are negative sentinels, so a test can tell "untouched" apart from any company, profile
    // or type a login writes. SetUp calls this, and each case of a table test calls it again
    // before its own attempt.
    IDEmpresaAtual = -11;
    IDPerfilUsuario = -22;
    TipoUsuarioAtual = -33;
}

// What the back office keeps for a password: each Windows-1252 byte of it
// combined with the key byte (the passwords here are ASCII or Latin-1, whose
// Windows-1252 bytes are their Latin-1 bytes).
QByteArray comoARetaguardaGuarda(const QString& senha, quint8 chave)
{
    // QString::toLatin1 turns characters above U+00FF into '?', so only Latin-1 passwords survive
    // this step. Each byte is then XORed with the key. For example, 's' (0x73) with key 0x80
    // becomes 0xF3.
    QByteArray bytes = senha.toLatin1();
    for (char& c : bytes) {
        c = char(quint8(c) ^ chave);
    }
    return bytes;
}

// Each test gets a scratch database as the default connection and a data module over it. It also
// gets five users: MARIA and ANA in hash form, JOAO in the back office's scrambled form, PEDRO
// inactive with a valid hash, and VAZIO with an empty stored password.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // pdvctlUsuario takes the new password from PDV_NOVA_SENHA before stdin. A value left in
        // the process would change what the user commands store.
        qunsetenv("PDV_NOVA_SENHA");
        // The connection is installed before dm.DataModuleCreate(). TearDown resets it to nullptr,
        // so the default connection no longer points at banco once the fixture is destroyed.
        db::setConexaoPadrao(&banco.conn());
        dm.DataModuleCreate();
        // Written by this program: the hash form.
        idMaria = usuario("MARIA", Senha::geraHash(QStringLiteral("Abc123")), "T", 2, 7, "MARIA DA SILVA");
        // ANA is type 0 and JOAO is type 1; the release accepts these two types. MARIA, as type 2,
        // is refused.
        idAna = usuario("ANA", Senha::geraHash(QStringLiteral("chefe")), "T", 0, 1, "ANA ADMIN");
        // Written by the back office: scrambled with the key byte.
        idJoao = usuario("JOAO", comoARetaguardaGuarda(QStringLiteral("senha9"), chaveEmbaralha()), "T", 1, 3,
                         "JOAO SUPERVISOR");
        // PEDRO has ativo 'F' but a correct hash, so tests can show that the deactivation check
        // wins over a right password.
        idPedro = usuario("PEDRO", Senha::geraHash(QStringLiteral("pedro1")), "F", 0, 2, "PEDRO DESLIGADO");
        // An empty stored password matches only empty typed text; a single space is refused.
        idVazio = usuario("VAZIO", QString(""), "T", 1, 5, "SEM SENHA");
        marcaGlobais();
    }
    void TearDown() override { db::setConexaoPadrao(nullptr); }

    // `senha` goes byte for byte into the WIN1252 column, as the back office
    // writes it (text arguments as their UTF-8 bytes).
    int usuario(const char* login, const QVariant& senha, const char* ativo, int tipo, int perfil, const char* nome)
    {
        // The returned id is what tests compare with dm.CdsUsuarios "ID" and with lib.sIDUsuario.
        const int id = banco.conn().nextId(QStringLiteral("USUARIOS"));
        banco.conn().execute(
            QStringLiteral("insert into usuarios (id, usuario, senha, ativo, tipo_usuario, nome_usuaio, id_perfil) "
                           "values (:id, :u, cast(:s as varchar(200) character set octets), :a, :t, :n, :p)"),
            {{"id", id}, {"u", login}, {"s", senha}, {"a", ativo}, {"t", tipo}, {"n", nome}, {"p", perfil}});
        return id;
    }

    // This reads the column through the connection's text conversion. That is enough for hash
    // strings and for before/after equality, but not for scrambled bytes, which is why
    // bytesGuardados exists.
    QString senhaGuardada(int id)
    {
        return banco.conn().scalar(QStringLiteral("select senha from usuarios where id = :id"), {{"id", id}}).toString();
    }

    // usuarios.SENHA byte for byte as the WIN1252 column keeps it.
    QByteArray bytesGuardados(int id)
    {
        // Casting to octets on the way out mirrors the cast in usuario(), so the test sees exactly
        // the bytes that were written.
        return banco.conn()
            .scalar(QStringLiteral("select cast(senha as varchar(200) character set octets) from usuarios where id = :id"),
                    {{"id", id}})
            .toByteArray();
    }

    // Members are destroyed in reverse order, so dm and op go before the scratch database they
    // depend on.
    test::ScratchDatabase banco;
    test::ScriptedOperator op;
    TDmClientes dm;
    // The ids are filled in SetUp. Zero is also the sIDUsuario a release reports when nobody is
    // authorised.
    int idMaria = 0, idAna = 0, idJoao = 0, idPedro = 0, idVazio = 0;
};

// ---------------------------------------------------------------------------
// Login

TEST_F(LoginTest, NameMatchesInAnyCaseAndThePasswordOnlyExactly)
{
    // id, tipo and perfil are checked only when entra is true; failing cases carry zeros.
    struct Caso {
        const char* usuario;
        const char* senha;
        bool entra;
        int id, tipo, perfil;
    };
    // "maria" and "Maria" both enter, which shows the name is matched in any case. Any change to
    // the password's case or length fails. An unknown name and an empty pair fail with the same
    // message as a wrong password.
    const Caso casos[] = {
        {"maria", "Abc123", true, idMaria, 2, 7},    // hash form
        {"Maria", "Abc123", true, idMaria, 2, 7},
        {"MARIA", "abc123", false, 0, 0, 0},
        {"MARIA", "ABC123", false, 0, 0, 0},
        {"MARIA", "Abc1234", false, 0, 0, 0},
        {"joao", "senha9", true, idJoao, 1, 3},      // scrambled form of the back office
        {"JOAO", "SENHA9", false, 0, 0, 0},
        {"JOAO", "senha", false, 0, 0, 0},
        {"ninguem", "Abc123", false, 0, 0, 0},
        {"", "", false, 0, 0, 0},
    };
    // Each case builds a fresh dialog and calls aoMostrar, so its attempt counter starts over and
    // reads 1 after one confirmar. op.clear and marcaGlobais keep each case from seeing the
    // previous case's messages or identity.
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.usuario) + " / " + c.senha);
        op.clear();
        marcaGlobais();
        shell::TLoginUsuario login(dm);
        login.aoMostrar();
        // The third argument is the company id; on success it becomes IDEmpresaAtual, which is why
        // 4 is expected there.
        const Resultado r = login.confirmar(QString::fromUtf8(c.usuario), QString::fromUtf8(c.senha), 4);
        EXPECT_EQ(login.sContador, 1);
        if (c.entra) {
            EXPECT_EQ(r, Resultado::Fecha);
            EXPECT_TRUE(login.sOK);
            // A successful login shows no message at all; the stream prints any that appeared.
            EXPECT_TRUE(op.log.empty()) << op.allTexts().join('\n').toStdString();
            EXPECT_EQ(IDEmpresaAtual, 4);
            EXPECT_EQ(IDPerfilUsuario, c.perfil);
            EXPECT_EQ(TipoUsuarioAtual, c.tipo);
            // The caller reads the operator from the current user row.
            EXPECT_EQ(dm.CdsUsuarios.integer("ID"), c.id);
            // USUARIO is stored in upper case, so the upper-cased typed name must equal the
            // current row's login.
            EXPECT_EQ(dm.CdsUsuarios.text("USUARIO"), QString::fromUtf8(c.usuario).toUpper());
        } else {
            EXPECT_EQ(r, Resultado::Fica);
            EXPECT_FALSE(login.sOK);
            EXPECT_EQ(op.texts("warn"), QStringList{kInvalido});
            // On failure all three globals keep their sentinel values.
            EXPECT_EQ(IDEmpresaAtual, -11);
            EXPECT_EQ(IDPerfilUsuario, -22);
            EXPECT_EQ(TipoUsuarioAtual, -33);
        }
    }
}

// Failures of any kind count toward the limit: a wrong password, an unknown name, or a wrong case.
// The third failure returns Fecha with sOK still false.
TEST_F(LoginTest, ThirdFailureClosesWithoutLogin)
{
    shell::TLoginUsuario login(dm);
    login.aoMostrar();
    EXPECT_EQ(login.confirmar("MARIA", "errada", 1), Resultado::Fica);
    EXPECT_EQ(login.confirmar("quem", "Abc123", 1), Resultado::Fica);
    EXPECT_EQ(login.confirmar("JOAO", "SENHA9", 1), Resultado::Fecha);
    EXPECT_FALSE(login.sOK);
    EXPECT_EQ(login.sContador, 3);
    EXPECT_EQ(op.texts("warn"), QStringList({kInvalido, kInvalido, kInvalido}));
    EXPECT_EQ(IDEmpresaAtual, -11);
    EXPECT_EQ(TipoUsuarioAtual, -33);

    // Shown again, the window starts counting afresh.
    login.aoMostrar();
    EXPECT_EQ(login.confirmar("MARIA", "errada", 1), Resultado::Fica);
    EXPECT_EQ(login.sContador, 1);
}

// The third attempt is judged before the limit applies: a right password there returns Fecha with
// sOK true.
TEST_F(LoginTest, TwoFailuresThenTheRightPasswordLogsIn)
{
    shell::TLoginUsuario login(dm);
    login.aoMostrar();
    EXPECT_EQ(login.confirmar("maria", "x", 2), Resultado::Fica);
    EXPECT_EQ(login.confirmar("maria", "ABC123", 2), Resultado::Fica);
    EXPECT_EQ(login.confirmar("maria", "Abc123", 2), Resultado::Fecha);
    EXPECT_TRUE(login.sOK);
    EXPECT_EQ(IDEmpresaAtual, 2);
    EXPECT_EQ(TipoUsuarioAtual, 2);
    EXPECT_EQ(op.texts("warn"), QStringList({kInvalido, kInvalido}));
}

// The deactivated attempt counts as one failure, so two more wrong passwords reach the limit of
// three and close the window.
TEST_F(LoginTest, DeactivatedUserHasItsOwnMessageAndTheAttemptCounts)
{
    shell::TLoginUsuario login(dm);
    login.aoMostrar();
    // Even with the right password.
    EXPECT_EQ(login.confirmar("pedro", "pedro1", 3), Resultado::Fica);
    EXPECT_FALSE(login.sOK);
    EXPECT_EQ(op.texts("warn"), QStringList{kDesativado});
    // The profile stays at its sentinel even though PEDRO's password was right.
    EXPECT_EQ(IDPerfilUsuario, -22);

    EXPECT_EQ(login.confirmar("maria", "errada", 3), Resultado::Fica);
    EXPECT_EQ(login.confirmar("maria", "errada", 3), Resultado::Fecha);
    EXPECT_FALSE(login.sOK);
    EXPECT_EQ(op.texts("warn"), QStringList({kDesativado, kInvalido, kInvalido}));
}

// cancelar clears sOK, shows nothing and touches no global.
TEST_F(LoginTest, CancelLeavesNobodyLoggedIn)
{
    shell::TLoginUsuario login(dm);
    login.aoMostrar();
    login.sOK = true; // whatever a caller left there
    login.cancelar();
    EXPECT_FALSE(login.sOK);
    EXPECT_TRUE(op.log.empty());
    EXPECT_EQ(IDEmpresaAtual, -11);
}

// aoMostrar is called again between the two logins so the second one starts from a fresh count.
TEST_F(LoginTest, SuccessfulLoginKeepsTheStoredPasswordAsItWas)
{
    // The back office owns the scrambled form: a login must not rewrite it.
    const QString antesJoao = senhaGuardada(idJoao);
    const QString antesMaria = senhaGuardada(idMaria);
    shell::TLoginUsuario login(dm);
    login.aoMostrar();
    ASSERT_EQ(login.confirmar("joao", "senha9", 1), Resultado::Fecha);
    ASSERT_TRUE(login.sOK);
    login.aoMostrar();
    ASSERT_EQ(login.confirmar("maria", "Abc123", 1), Resultado::Fecha);
    EXPECT_EQ(senhaGuardada(idJoao), antesJoao);
    EXPECT_EQ(senhaGuardada(idMaria), antesMaria);
}

// Five keys times five passwords gives 25 temporary users. All share the login LEGADO, and each is
// deleted at the end of its iteration so the name lookup finds exactly one row.
TEST_F(LoginTest, ScrambledPasswordsMatchWhateverByteTheKeyMakes)
{
    // From 0xA0 on, letters and digits scramble into bytes the UTF-8
    // connection turns into other characters (0x99 -> U+2122) or into NUL
    // (0x90, 0x81, 0x8D, 0x8F, 0x9D, which Windows-1252 leaves undefined).
    const quint8 chaves[] = {0x80, 0xA0, 0xB1, 0xC3, 0xFF};
    const QString senhas[] = {
        QStringLiteral("senha9"),
        QStringLiteral("0123456789"),
        QStringLiteral("AbcXyz"),
        QStringLiteral("Mq1Pz0"),
        QString::fromUtf8("Ação2024"),
    };
    for (const quint8 chave : chaves) {
        for (const QString& senha : senhas) {
            // The key is printed as two zero-padded hex digits, for example "chave 0x0a".
            SCOPED_TRACE(QStringLiteral("chave 0x%1, senha %2").arg(chave, 2, 16, QLatin1Char('0')).arg(senha).toStdString());
            const QByteArray guardada = comoARetaguardaGuarda(senha, chave);
            const int id = usuario("LEGADO", guardada, "T", 1, 6, "USUARIO DA RETAGUARDA");
            // This is checked before any login, so a failure here points at storage rather than at
            // the comparison.
            ASSERT_EQ(bytesGuardados(id), guardada); // the column keeps the bytes as they came

            op.clear();
            shell::TLoginUsuario login(dm);
            // chaveSenha sets the key this dialog uses to read the stored bytes, instead of
            // chaveEmbaralha().
            login.chaveSenha = chave;
            login.aoMostrar();
            // The upper-cased password with an extra "x" never matches. It costs one attempt and
            // one kInvalido, and the right password then enters on the second attempt.
            EXPECT_EQ(login.confirmar(QStringLiteral("legado"), senha.toUpper() + QStringLiteral("x"), 1),
                      Resultado::Fica);
            EXPECT_EQ(login.confirmar(QStringLiteral("legado"), senha, 1), Resultado::Fecha);
            EXPECT_TRUE(login.sOK);
            EXPECT_EQ(op.texts("warn"), QStringList{kInvalido});

            shell::TLiberacao lib(dm);
            lib.chaveSenha = chave;
            // Dropping the last character must fail. The release's own warning is not checked here
            // because op.texts was read before.
            EXPECT_EQ(lib.confirmar(QStringLiteral("legado"), senha.left(senha.size() - 1)), Resultado::Fica);
            EXPECT_EQ(lib.confirmar(QStringLiteral("legado"), senha), Resultado::Fecha);
            EXPECT_TRUE(lib.sOk);
            EXPECT_EQ(lib.sIDUsuario, id);

            // Another key reads the same bytes as another password.
            shell::TLoginUsuario outraChave(dm);
            // Flipping the key's lowest bit changes every decoded byte. For example, stored 0xF3
            // read with 0x81 instead of 0x80 gives 'r' rather than 's', so the same typed password
            // fails.
            outraChave.chaveSenha = quint8(chave ^ 0x01);
            outraChave.aoMostrar();
            EXPECT_EQ(outraChave.confirmar(QStringLiteral("legado"), senha, 1), Resultado::Fica);

            banco.conn().execute(QStringLiteral("delete from usuarios where id = :id"), {{"id", id}});
        }
    }
}

// ---------------------------------------------------------------------------
// Release

TEST_F(LoginTest, ReleaseOnlyByAdministratorOrSupervisor)
{
    // For a Fica result, mensagem also decides whether the release reports the user as found.
    struct Caso {
        const char* nome;
        const char* usuario;
        const char* senha;
        Resultado resultado;
        bool ok;
        int id;
        QString mensagem; // empty: none
    };
    // Types 0 and 1 authorise. Type 2 and the deactivated administrator both close the release
    // (Fecha) with sOk false and a message. An unknown name and a wrong password keep it open
    // (Fica).
    const Caso casos[] = {
        {"type 0, hash form", "ana", "chefe", Resultado::Fecha, true, idAna, {}},
        {"type 1, scrambled form", "Joao", "senha9", Resultado::Fecha, true, idJoao, {}},
        {"type 2 refused", "maria", "Abc123", Resultado::Fecha, false, 0, kSoSupervisor},
        {"unknown user", "fulano", "chefe", Resultado::Fica, false, 0, kNaoEncontrado},
        {"wrong password", "ana", "Chefe", Resultado::Fica, false, 0, kSenhaInvalida},
        {"empty stored, empty typed", "vazio", "", Resultado::Fecha, true, idVazio, {}},
        {"empty stored, typed", "vazio", " ", Resultado::Fica, false, 0, kSenhaInvalida},
        {"deactivated administrator", "pedro", "pedro1", Resultado::Fecha, false, 0,
         QStringLiteral("Usuário Desativado. verifique!!!")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        op.clear();
        shell::TLiberacao lib(dm);
        // esc() first puts sOk and sIDUsuario in their cleared state, so each case starts from the
        // same state.
        lib.esc();
        const Resultado r = lib.confirmar(QString::fromUtf8(c.usuario), QString::fromUtf8(c.senha));
        EXPECT_EQ(r, c.resultado);
        EXPECT_EQ(lib.sOk, c.ok);
        EXPECT_EQ(lib.sIDUsuario, c.id);
        EXPECT_EQ(op.texts("warn"), c.mensagem.isEmpty() ? QStringList{} : QStringList{c.mensagem});
        if (r == Resultado::Fica) {
            // usuarioEncontrado is true only after a wrong password; for an unknown name it is
            // false.
            EXPECT_EQ(lib.usuarioEncontrado(), c.mensagem == kSenhaInvalida);
        }
    }
}

// A refusal after an earlier success on the same object resets sOk and sIDUsuario. The earlier
// authoriser does not remain.
TEST_F(LoginTest, ReleaseRefusedToType2ClearsAnEarlierAuthoriser)
{
    shell::TLiberacao lib(dm);
    ASSERT_EQ(lib.confirmar("ana", "chefe"), Resultado::Fecha);
    ASSERT_TRUE(lib.sOk);
    EXPECT_EQ(lib.confirmar("maria", "Abc123"), Resultado::Fecha);
    EXPECT_FALSE(lib.sOk);
    EXPECT_EQ(lib.sIDUsuario, 0);
    EXPECT_EQ(op.texts("warn"), QStringList{kSoSupervisor});
}

// The release has no attempt counter: five failures still return Fica, each adds one warning, and
// the sixth try succeeds.
TEST_F(LoginTest, ReleaseHasNoAttemptLimitAndEscClears)
{
    shell::TLiberacao lib(dm);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lib.confirmar("joao", "errada"), Resultado::Fica);
    }
    EXPECT_EQ(lib.confirmar("joao", "senha9"), Resultado::Fecha);
    EXPECT_TRUE(lib.sOk);
    EXPECT_EQ(lib.sIDUsuario, idJoao);
    EXPECT_EQ(op.texts("warn").size(), 5);

    lib.esc();
    EXPECT_FALSE(lib.sOk);
    EXPECT_EQ(lib.sIDUsuario, 0);
}

// ---------------------------------------------------------------------------
// Stored password forms

TEST(Senha, HashIsSelfDescribingWithAFreshSaltEveryTime)
{
    // The format is four fields joined by '$': the scheme tag, a decimal iteration count, the
    // base64 salt and the base64 derived key.
    static const QRegularExpression forma(
        QStringLiteral("^pbkdf2-sha256\\$(\\d+)\\$([A-Za-z0-9+/=]+)\\$([A-Za-z0-9+/=]+)$"));
    const QString a = Senha::geraHash(QStringLiteral("Abc123"));
    const QString b = Senha::geraHash(QStringLiteral("Abc123"));
    QStringList sais;
    for (const QString& h : {a, b}) {
        SCOPED_TRACE(h.toStdString());
        const auto m = forma.match(h);
        ASSERT_TRUE(m.hasMatch());
        // The default geraHash uses at least 100000 iterations.
        EXPECT_GE(m.captured(1).toInt(), 100000);
        // The salt decodes to 16 bytes and the derived key to 32, the SHA-256 output size.
        EXPECT_EQ(QByteArray::fromBase64(m.captured(2).toLatin1()).size(), 16);
        EXPECT_EQ(QByteArray::fromBase64(m.captured(3).toLatin1()).size(), 32);
        EXPECT_TRUE(Senha::ehHash(h));
        EXPECT_TRUE(Senha::confere(QStringLiteral("Abc123"), h));
        // The whole string fits the 200-character column.
        EXPECT_LE(h.size(), 200); // usuarios.SENHA
        sais << m.captured(2);
    }
    // Two hashes of one password differ in their salts, so the full strings differ too.
    EXPECT_NE(sais[0], sais[1]);
    EXPECT_NE(a, b);
}

TEST(Senha, VerifiesAPublishedPbkdf2Sha256Vector)
{
    // RFC 7914, section 11: P = "Password", S = "NaCl", c = 80000 (first 32 bytes).
    const QByteArray dk = QByteArray::fromHex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
    // The stored string is built from the vector's own count and salt, so confere must read both
    // from the string rather than use its defaults.
    const QString guardada = QStringLiteral("pbkdf2-sha256$80000$") + QString::fromLatin1(QByteArray("NaCl").toBase64())
        + QLatin1Char('$') + QString::fromLatin1(dk.toBase64());
    EXPECT_TRUE(Senha::confere(QStringLiteral("Password"), guardada));
    EXPECT_FALSE(Senha::confere(QStringLiteral("password"), guardada));
}

TEST(Senha, TypedTextMustMatchExactly)
{
    struct Caso {
        QString senha, digitada;
        bool confere;
    };
    const Caso casos[] = {
        {"Abc123", "Abc123", true},
        {"Abc123", "abc123", false},
        {"Abc123", "Abc123 ", false},
        {"", "", true},
        {"", " ", false},
        {QString::fromUtf8("Conceição"), QString::fromUtf8("Conceição"), true},
        {QString::fromUtf8("Conceição"), QString::fromUtf8("Conceicao"), false},
        // The hash works on UTF-8: a character above Latin-1 keeps its identity
        // (the scrambled form would confuse "€" with "¬").
        {QString::fromUtf8("x€"), QString::fromUtf8("x¬"), false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE((c.senha + " / " + c.digitada).toStdString());
        // confere takes the typed text first and the stored form second.
        EXPECT_EQ(Senha::confere(c.digitada, Senha::geraHash(c.senha, Senha::kIteracoesMinimas)), c.confere);
    }
}

TEST(Senha, LegacyScrambledFormIsStillAccepted)
{
    struct Caso {
        QString guardada, digitada;
        bool confere;
    };
    // EmbaralhaTexto output is accepted when the typed text matches it exactly. An empty stored
    // value matches only an empty typed one. A clear-text stored value is never accepted.
    const Caso casos[] = {
        {EmbaralhaTexto(QStringLiteral("senha9")), "senha9", true},
        {EmbaralhaTexto(QStringLiteral("senha9")), "SENHA9", false},
        {EmbaralhaTexto(QStringLiteral("senha9")), "senha", false},
        {EmbaralhaTexto(QString::fromUtf8("Conceição")), QString::fromUtf8("Conceição"), true},
        {"", "", true},
        {"", "a", false},
        // Stored in the clear is not the legacy form.
        {"senha9", "senha9", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.digitada.toStdString());
        // None of these starts with the hash tag, so confere takes the legacy path for every case.
        EXPECT_FALSE(Senha::ehHash(c.guardada));
        EXPECT_EQ(Senha::confere(c.digitada, c.guardada), c.confere);
    }
}

TEST(Senha, TamperedOrMalformedHashNeverMatches)
{
    const QString boa = Senha::geraHash(QStringLiteral("Abc123"), Senha::kIteracoesMinimas);
    ASSERT_TRUE(Senha::confere(QStringLiteral("Abc123"), boa));
    // The four parts are the tag, the count, the salt and the key; com and trocaUm rebuild
    // variants from them.
    QStringList partes = boa.split('$');
    ASSERT_EQ(partes.size(), 4);

    auto com = [&](int i, const QString& valor) {
        QStringList p = partes;
        p[i] = valor;
        return p.join('$');
    };
    // trocaUm swaps the third character between 'A' and 'B', or sets it to 'A'. It stays inside
    // the base64 alphabet, so the field still decodes but to different bytes.
    auto trocaUm = [](QString s) {
        s[2] = s[2] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        return s;
    };
    const QByteArray hash = QByteArray::fromBase64(partes[3].toLatin1());
    QByteArray hashVirado = hash;
    // Only the lowest bit of the last key byte changes, so a match that compared fewer than all 32
    // bytes would be caught.
    hashVirado[31] = char(hashVirado[31] ^ 1);
    // Every variant keeps the "pbkdf2-sha256$" prefix, so ehHash accepts each one, yet confere
    // must reject it.
    const QStringList ruins = {
        com(3, trocaUm(partes[3])),                              // hash changed
        com(3, QString::fromLatin1(hashVirado.toBase64())),      // last bit of the hash
        com(2, trocaUm(partes[2])),                              // salt changed
        com(1, QString::number(Senha::kIteracoesMinimas + 1)),   // count changed
        com(1, QStringLiteral("0")),
        com(1, QStringLiteral("abc")),
        com(1, QStringLiteral("99999999999")),
        com(3, QString::fromLatin1(hash.left(31).toBase64())),   // short hash
        com(3, QStringLiteral("***")),                           // not base64
        com(2, QString()),                                       // no salt
        boa + QStringLiteral("$extra"),
        QStringLiteral("pbkdf2-sha256$") + partes[1],
        QStringLiteral("pbkdf2-sha256$"),
    };
    for (const QString& r : ruins) {
        SCOPED_TRACE(r.toStdString());
        EXPECT_TRUE(Senha::ehHash(r));
        EXPECT_FALSE(Senha::confere(QStringLiteral("Abc123"), r));
        // Not retried as the scrambled form either.
        EXPECT_FALSE(Senha::confere(EmbaralhaTexto(r), r));
    }
    // Another prefix is the legacy form, not a hash.
    EXPECT_FALSE(Senha::ehHash(QStringLiteral("pbkdf2-sha1$1000$AAAA$AAAA")));
    EXPECT_FALSE(Senha::ehHash(QStringLiteral("pbkdf2-sha256")));
}

// Counts the calls of the hash comparison and hands them to libcrypto.
std::vector<std::size_t> g_comparacoes;
// It has the same signature as CRYPTO_memcmp, so it can be installed in Senha::comparador and
// still return libcrypto's result.
int comparaContando(const void* a, const void* b, std::size_t n)
{
    g_comparacoes.push_back(n);
    return CRYPTO_memcmp(a, b, n);
}

TEST(Senha, HashIsComparedInConstantTime)
{
    // By default the comparator is OpenSSL's CRYPTO_memcmp.
    EXPECT_EQ(Senha::comparador, &CRYPTO_memcmp);
    const QString h = Senha::geraHash(QStringLiteral("Abc123"), Senha::kIteracoesMinimas);
    // The original comparator is restored before any expectation runs, so later tests never
    // inherit the counting one.
    const Senha::Comparador original = Senha::comparador;
    Senha::comparador = &comparaContando;
    g_comparacoes.clear();
    const bool certa = Senha::confere(QStringLiteral("Abc123"), h);
    const bool errada = Senha::confere(QStringLiteral("Abc124"), h);
    Senha::comparador = original;
    EXPECT_TRUE(certa);
    EXPECT_FALSE(errada);
    // Right and wrong passwords alike: the whole 32 bytes through the constant-time compare.
    EXPECT_EQ(g_comparacoes, (std::vector<std::size_t>{32, 32}));
}

// ---------------------------------------------------------------------------
// pdvctl usuario

class PdvctlUsuarioTest : public LoginTest {
protected:
    // It writes a config.ini pointing at the scratch database into a temporary folder, which
    // executa names with --terminal.
    void SetUp() override
    {
        LoginTest::SetUp();
        ASSERT_TRUE(pasta.isValid());
        const db::ConnectParams& p = banco.params();
        ConfigIni{p.database, QString(), p.user, p.password}.write(pasta.path() + QStringLiteral("/config.ini"));
    }
    void TearDown() override
    {
        // One test sets PDV_NOVA_SENHA with qputenv, which is process-wide, so it is removed again
        // here.
        qunsetenv("PDV_NOVA_SENHA");
        LoginTest::TearDown();
    }

    // Runs the command with `linha` as standard input; output in `saida`/`erros`.
    int executa(QStringList args, const QString& linha = {})
    {
        // --terminal is appended after the caller's arguments; the back-office test shows options
        // are read wherever they stand.
        args << QStringLiteral("--terminal") << pasta.path();
        QString entradaTexto = linha;
        // Standard input is a read-only stream over linha. The empty default gives no line at all,
        // which the refusals test expects to fail as "vazia".
        QTextStream entrada(&entradaTexto, QIODevice::ReadOnly);
        saida.clear();
        erros.clear();
        QTextStream out(&saida);
        QTextStream err(&erros);
        // It returns the command's exit code: 0 on success, 1 for a refused request, 2 for a usage
        // error, as the refusal table shows.
        return shell::pdvctlUsuario(args, out, err, &entrada);
    }

    int contaUsuarios() { return banco.conn().scalar(QStringLiteral("select count(*) from usuarios")).toInt(); }

    QTemporaryDir pasta{test::testTempRoot() + QStringLiteral("/pdvctl-XXXXXX")};
    QString saida, erros;
};

TEST_F(PdvctlUsuarioTest, AddedUserLogsInWithThePasswordFromStdin)
{
    // The add arguments are login, full name, type and profile. The stdin line, space included,
    // becomes the password.
    ASSERT_EQ(executa({"usuario", "add", "novo", "Nome do Novo", "1", "4"}, QStringLiteral("s3gr3do X\n")), 0)
        << erros.toStdString();
    // The login is stored in upper case, so the query looks for "NOVO".
    const auto rows = banco.conn().query(QStringLiteral("select * from usuarios where usuario = :u"), {{"u", "NOVO"}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("ATIVO"), "T");
    EXPECT_EQ(rows[0].text("NOME_USUAIO"), "Nome do Novo");
    const QString guardada = rows[0].text("SENHA");
    EXPECT_TRUE(Senha::ehHash(guardada)) << guardada.toStdString();
    // The password appears neither in the stored value nor on standard output.
    EXPECT_FALSE(guardada.contains("s3gr3do"));
    EXPECT_FALSE(saida.contains("s3gr3do"));

    shell::TLoginUsuario login(dm);
    login.aoMostrar();
    // The lower-case name logs in, and type 1 and profile 4 from the command become the globals.
    EXPECT_EQ(login.confirmar("novo", "s3gr3do X", 9), Resultado::Fecha);
    EXPECT_TRUE(login.sOK);
    EXPECT_EQ(TipoUsuarioAtual, 1);
    EXPECT_EQ(IDPerfilUsuario, 4);
    EXPECT_EQ(dm.CdsUsuarios.integer("ID"), rows[0].integer("ID"));
}

TEST_F(PdvctlUsuarioTest, PasswordFromTheEnvironmentReplacesTheScrambledOne)
{
    // The environment value wins over the stdin line: "ignorada" is refused afterwards, just like
    // the old scrambled password.
    qputenv("PDV_NOVA_SENHA", "Nova#2024");
    ASSERT_EQ(executa({"usuario", "senha", "joao"}, QStringLiteral("ignorada\n")), 0) << erros.toStdString();
    EXPECT_TRUE(Senha::ehHash(senhaGuardada(idJoao)));

    shell::TLiberacao lib(dm);
    EXPECT_EQ(lib.confirmar("joao", "senha9"), Resultado::Fica);
    EXPECT_EQ(lib.confirmar("joao", "ignorada"), Resultado::Fica);
    EXPECT_EQ(lib.confirmar("joao", "Nova#2024"), Resultado::Fecha);
    EXPECT_EQ(lib.sIDUsuario, idJoao);
    // Only that user changed.
    EXPECT_TRUE(Senha::confere("Abc123", senhaGuardada(idMaria)));
}

TEST_F(PdvctlUsuarioTest, BackOfficeFormIsWhatTheBackOfficeStoresAndLogsIn)
{
    // It is non-ASCII but Latin-1, so comoARetaguardaGuarda gives the exact bytes the command must
    // store with chaveEmbaralha().
    const QString nova = QString::fromUtf8("Açaí2024");
    const QByteArray esperada = comoARetaguardaGuarda(nova, chaveEmbaralha());

    // A new password for a user of the back office.
    ASSERT_EQ(executa({"usuario", "senha", "joao", "--formato-retaguarda"}, nova + QStringLiteral("\n")), 0)
        << erros.toStdString();
    EXPECT_EQ(bytesGuardados(idJoao), esperada);
    // Choosing the back-office form prints a warning containing "reversível" on the error stream;
    // the password itself goes to neither stream.
    EXPECT_TRUE(erros.contains(QStringLiteral("reversível"))) << erros.toStdString();
    EXPECT_FALSE(saida.contains(nova));
    EXPECT_FALSE(erros.contains(nova));
    shell::TLiberacao lib(dm);
    EXPECT_EQ(lib.confirmar("joao", "senha9"), Resultado::Fica);
    EXPECT_EQ(lib.confirmar("joao", nova), Resultado::Fecha);
    EXPECT_EQ(lib.sIDUsuario, idJoao);

    // A new user, the option anywhere on the line.
    ASSERT_EQ(executa({"usuario", "--formato-retaguarda", "add", "bia", "Beatriz", "2", "3"}, nova + QStringLiteral("\n")), 0)
        << erros.toStdString();
    EXPECT_TRUE(erros.contains(QStringLiteral("reversível")));
    const int idBia = banco.conn().scalar(QStringLiteral("select id from usuarios where usuario = 'BIA'")).toInt();
    EXPECT_EQ(bytesGuardados(idBia), esperada);
    shell::TLoginUsuario login(dm);
    login.aoMostrar();
    EXPECT_EQ(login.confirmar("bia", nova, 1), Resultado::Fecha);
    EXPECT_EQ(dm.CdsUsuarios.integer("ID"), idBia);

    // Without the option the hash stays the default, and no warning.
    ASSERT_EQ(executa({"usuario", "senha", "bia"}, nova + QStringLiteral("\n")), 0) << erros.toStdString();
    EXPECT_TRUE(Senha::ehHash(senhaGuardada(idBia)));
    EXPECT_FALSE(erros.contains(QStringLiteral("reversível")));
}

TEST_F(PdvctlUsuarioTest, RefusalsChangeNothing)
{
    struct Caso {
        const char* nome;
        QStringList args;
        QString entrada;
        int codigo;
        const char* mensagem;
    };
    // Exit code 2 marks usage errors: a password given as an argument, an unknown sub-command, or
    // a misspelt option. The rest return 1. The last case has U+0141, which has no Windows-1252
    // byte, so the back-office form refuses it.
    const Caso casos[] = {
        {"password on the command line", {"usuario", "senha", "MARIA", "segredo"}, "x\n", 2, "linha de comando"},
        {"existing login, other case", {"usuario", "add", "maria", "Outra", "1", "1"}, "x\n", 1, "já existe"},
        {"unknown user", {"usuario", "senha", "fulano"}, "x\n", 1, "não encontrado"},
        {"empty password", {"usuario", "senha", "MARIA"}, "\n", 1, "vazia"},
        {"no password at all", {"usuario", "add", "OUTRO", "Outro", "1", "1"}, "", 1, "vazia"},
        {"type not a number", {"usuario", "add", "OUTRO", "Outro", "um", "1"}, "x\n", 1, "TIPO"},
        {"login too long", {"usuario", "add", "LOGINCOMMAISDEVINTELETRAS", "X", "1", "1"}, "x\n", 1, "login"},
        {"unknown sub-command", {"usuario", "del", "MARIA"}, "", 2, "uso:"},
        {"unknown option", {"usuario", "senha", "MARIA", "--formato-retaguardo"}, "x\n", 2, "uso:"},
        {"character the back office lacks", {"usuario", "senha", "MARIA", "--formato-retaguarda"},
         QString::fromUtf8("senha\u0141\n"), 1, "Windows-1252"},
    };
    // After each case, the row count and MARIA's stored password are compared with these values.
    const int antes = contaUsuarios();
    const QString senhaMaria = senhaGuardada(idMaria);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(executa(c.args, c.entrada), c.codigo);
        EXPECT_TRUE(erros.contains(QString::fromUtf8(c.mensagem))) << erros.toStdString();
        EXPECT_EQ(contaUsuarios(), antes);
        EXPECT_EQ(senhaGuardada(idMaria), senhaMaria);
    }
}

TEST_F(PdvctlUsuarioTest, TerminalWithoutConfigIniIsAnError)
{
    // This calls pdvctlUsuario directly because executa would append the fixture's folder, which
    // does have a config.ini.
    QTemporaryDir vazia(test::testTempRoot() + QStringLiteral("/pdvctl-vazio-XXXXXX"));
    QString o, e, linha = QStringLiteral("x\n");
    QTextStream out(&o), err(&e), in(&linha, QIODevice::ReadOnly);
    EXPECT_EQ(shell::pdvctlUsuario({"usuario", "senha", "MARIA", "--terminal", vazia.path()}, out, err, &in), 1);
    EXPECT_TRUE(e.contains("config.ini")) << e.toStdString();
}

} // namespace
} // namespace pdv
