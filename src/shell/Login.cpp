#include "shell/Login.h"

#include "common/Globals.h"
#include "common/Operator.h"
#include "common/Senha.h"

namespace pdv::shell {

namespace {

// usuarios.SENHA of the current row, byte for byte as the WIN1252 column
// keeps it: the back office's scrambled form is only comparable as bytes.
QByteArray senhaGuardada(const db::DataSet& usuarios)
{
    return usuarios.connection()
        .scalar(QStringLiteral("select cast(usuarios.senha as varchar(32765) character set octets) "
                               "from usuarios where usuarios.id = :pID"),
                {{QStringLiteral("pID"), usuarios.integer(QStringLiteral("ID"))}})
        .toByteArray();
}

} // namespace

// A successful login never rewrites usuarios.SENHA, not even to turn a
// scrambled password into the hash form: the back-office system reads and
// writes that column too and only knows its own scrambled form.

void TLoginUsuario::aoMostrar()
{
    sOK = false;
    sContador = 0;
}

Resultado TLoginUsuario::confirmar(const QString& usuario, const QString& senha, int idEmpresaSelecionada)
{
    ++sContador;
    db::DataSet& usuarios = m_dm.CdsUsuarios;
    const bool achou = m_dm.Dados_Usuarios(usuario);
    if (achou && usuarios.text(QStringLiteral("ATIVO")) == QStringLiteral("F")) {
        // Counted as an attempt, but the window stays whatever the count:
        // only a wrong name or password closes it.
        operador().warn(QStringLiteral("Usuário Desativado. verifique!!!"));
        sOK = false;
        return Resultado::Fica;
    }
    if (achou && Senha::confereBytes(senha, senhaGuardada(usuarios), chaveSenha)) {
        sOK = true;
        IDEmpresaAtual = idEmpresaSelecionada;
        IDPerfilUsuario = usuarios.integer(QStringLiteral("ID_PERFIL"));
        TipoUsuarioAtual = usuarios.integer(QStringLiteral("TIPO_USUARIO"));
        return Resultado::Fecha;
    }
    operador().warn(QStringLiteral("Usuário ou senha inválidos. Verifique!!!"));
    if (sContador < kTentativas) {
        return Resultado::Fica;
    }
    sOK = false;
    return Resultado::Fecha;
}

void TLoginUsuario::cancelar() { sOK = false; }

Resultado TLiberacao::confirmar(const QString& usuario, const QString& senha)
{
    db::DataSet& usuarios = m_dm.CdsUsuarios;
    m_encontrado = m_dm.Dados_Usuarios(usuario);
    if (!m_encontrado) {
        operador().warn(QStringLiteral("Usuário não encontrado. Tente novamente!"));
        return Resultado::Fica;
    }
    if (!Senha::confereBytes(senha, senhaGuardada(usuarios), chaveSenha)) {
        operador().warn(QStringLiteral("Senha Inválida. Tente novamente!"));
        return Resultado::Fica;
    }
    if (usuarios.text(QStringLiteral("ATIVO")) == QStringLiteral("F")) {
        // A deactivated administrator or supervisor no longer authorises
        // anything, whatever password it still has.
        operador().warn(QStringLiteral("Usuário Desativado. verifique!!!"));
        sOk = false;
        sIDUsuario = 0;
        return Resultado::Fecha;
    }
    if (usuarios.integer(QStringLiteral("TIPO_USUARIO")) < 2) {
        sOk = true;
        sIDUsuario = usuarios.integer(QStringLiteral("ID"));
    } else {
        operador().warn(QStringLiteral("A liberação deve ser realizada por um administrador ou supervisor!"));
        sOk = false;
        sIDUsuario = 0;
    }
    return Resultado::Fecha;
}

void TLiberacao::esc()
{
    sOk = false;
    sIDUsuario = 0;
}

} // namespace pdv::shell
