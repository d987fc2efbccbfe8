#include "shell/Sistema.h"

#include "common/db/Migrations.h"

namespace pdv {

Sistema::Sistema() = default;

Sistema::~Sistema()
{
    // Reverse order: the connection goes last.
    m_acbr.reset();
    m_posto.reset();
    m_sped.reset();
    m_produtos.reset();
    m_clientes.reset();
    m_tramix.reset();
    m_auxiliar.reset();
    m_conexao.reset();
}

void Sistema::criaModulos()
{
    m_ordem.clear();
    m_conexao = std::make_unique<TDmConexao>();
    m_conexao->DataModuleCreate();
    auto& conn = m_conexao->ConexaoDBX;
    // Bring the schema up to date, but never write into a database this
    // program did not create: a foreign schema is the technician's call.
    if (db::schemaVersion(conn) == 0
        && conn.scalar(QStringLiteral("select count(*) from rdb$relations where rdb$system_flag = 0")).toInt() > 0) {
        throw db::Error(QStringLiteral("O banco de dados %1 não foi criado por este aplicativo "
                                       "(sem controle de versão do esquema).")
                            .arg(m_conexao->sPath));
    }
    db::migrate(conn);
    m_ordem << QStringLiteral("DmConexao");

    m_auxiliar = std::make_unique<TDmAuxiliar>();
    m_ordem << QStringLiteral("DmAuxiliar");

    m_tramix = std::make_unique<TDmTramix>();
    m_tramix->DataModuleCreate(m_conexao->ConexaoDBX);
    m_ordem << QStringLiteral("DmTramix");

    m_clientes = std::make_unique<TDmClientes>();
    m_clientes->DataModuleCreate();
    m_ordem << QStringLiteral("DmClientes");
    m_produtos = std::make_unique<TDmProdutos>();
    m_produtos->DataModuleCreate(*m_tramix);
    m_ordem << QStringLiteral("DmProdutos");
    m_sped = std::make_unique<TDmSPED>();
    m_ordem << QStringLiteral("DmSPED");
    m_posto = std::make_unique<TDmPosto>();
    m_ordem << QStringLiteral("DmPosto");
    m_acbr = std::make_unique<TDmAcBr>();
    m_tramix->DmAcBr = m_acbr.get();
    m_ordem << QStringLiteral("DmAcBr");
}

} // namespace pdv
