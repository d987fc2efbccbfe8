#pragma once
// The data modules of one run, created in their fixed order: the database
// first (every later module queries it), then the sales store (it reads the
// terminal settings whose display mask later modules use).

#include "fiscal/DmAcBr.h"
#include "payments/TransacaoCartao.h"
#include "registration/DmClientes.h"
#include "registration/DmProdutos.h"
#include "sales/DmTramix.h"
#include "shell/DmConexao.h"

#include <QString>
#include <memory>

namespace pdv {

// Modules whose tables and work arrive with their own subsystems; created
// here so the order of creation is the one the program keeps.
struct TDmAuxiliar {};
struct TDmSPED {};
struct TDmPosto {};

class Sistema {
public:
    Sistema();
    ~Sistema();

    // Creates the modules in order and brings the schema up to date (a
    // database without version record is only checked, never migrated).
    // Throws the first failure (database unreachable, not a database,
    // migration, tables or columns missing from a back-office database).
    void criaModulos();

    TDmConexao& DmConexao() { return *m_conexao; }
    TDmTramix& DmTramix() { return *m_tramix; }
    TDmClientes& DmClientes() { return *m_clientes; }
    TDmProdutos& DmProdutos() { return *m_produtos; }
    TDmAcBr& DmAcBr() { return *m_acbr; }
    TFuncoesPAF& PAFECF() { return *m_tramix->PAFECF; }
    // The card transaction in progress, for the payment steps.
    TTransacaoCartao& TransacaoCartao() { return m_transacaoCartao; }
    bool criado() const { return m_tramix && m_tramix->PAFECF; }
    // The device module exists (it is created last).
    bool dispositivosCriados() const { return m_acbr != nullptr; }
    // Order in which the modules were created (for the start-up check).
    QStringList ordemCriacao() const { return m_ordem; }

private:
    std::unique_ptr<TDmConexao> m_conexao;
    std::unique_ptr<TDmAuxiliar> m_auxiliar;
    std::unique_ptr<TDmTramix> m_tramix;
    std::unique_ptr<TDmClientes> m_clientes;
    std::unique_ptr<TDmProdutos> m_produtos;
    std::unique_ptr<TDmSPED> m_sped;
    std::unique_ptr<TDmPosto> m_posto;
    std::unique_ptr<TDmAcBr> m_acbr;
    TTransacaoCartao m_transacaoCartao;
    QStringList m_ordem;
};

} // namespace pdv
