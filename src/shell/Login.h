#pragma once
// The logic of the two password windows: the operator login at start-up
// (which also picks the company the terminal works for) and the supervisor
// release of a sensitive action. The windows only forward the typed values
// and close when told; messages go through pdv::operador().

#include "common/Library.h"
#include "registration/DmClientes.h"

#include <QString>

namespace pdv::shell {

// What the window does after a confirmation: stay open or close.
enum class Resultado { Fica, Fecha };

class TLoginUsuario {
public:
    using Resultado = shell::Resultado;
    static constexpr int kTentativas = 3;

    explicit TLoginUsuario(TDmClientes& dm) : m_dm(dm) {}

    bool sOK = false;        // the login succeeded
    bool sSelEmpresa = true; // the company choice is shown
    int sContador = 0;       // attempts so far
    // The key byte the back office scrambles passwords with.
    quint8 chaveSenha = chaveEmbaralha();

    // When the window is shown.
    void aoMostrar();
    // "Confirmar". On success the user's row is left current in
    // DmClientes.CdsUsuarios and IDEmpresaAtual, IDPerfilUsuario and
    // TipoUsuarioAtual are set. Database errors propagate.
    Resultado confirmar(const QString& usuario, const QString& senha, int idEmpresaSelecionada);
    // "Cancelar" (or Esc).
    void cancelar();

private:
    TDmClientes& m_dm;
};

class TLiberacao {
public:
    using Resultado = shell::Resultado;
    explicit TLiberacao(TDmClientes& dm) : m_dm(dm) {}

    bool sOk = false;
    int sIDUsuario = 0; // usuarios.ID of who authorised, 0 when nobody did
    // The key byte the back office scrambles passwords with.
    quint8 chaveSenha = chaveEmbaralha();

    // Enter in the password. Only users of type 0 and 1 may authorise.
    Resultado confirmar(const QString& usuario, const QString& senha);
    // Esc.
    void esc();
    // After a confirmation that stayed: false when the name was not found
    // (the name is to be retyped), true when the password was wrong.
    bool usuarioEncontrado() const { return m_encontrado; }

private:
    TDmClientes& m_dm;
    bool m_encontrado = false;
};

} // namespace pdv::shell
