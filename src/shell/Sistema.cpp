#include "shell/Sistema.h"

#include "common/db/Migrations.h"

namespace pdv {

Sistema::Sistema() = default;

Sistema::~Sistema()
{
    // Reverse order: the connection goes last.
    if (m_tramix) {
        m_tramix->entregaIdentidadeSat = nullptr;
    }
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
    // Bring the schema up to date. A database without this program's version
    // record (the shop's back office made it) is used as it is: never
    // migrated, only checked for what the program reads; recording its
    // version is the technician's call (pdvctl upgrade --adotar).
    if (db::hasVersionRecord(conn) || db::isEmptyDatabase(conn)) {
        db::migrate(conn);
    } else {
        db::checkUnversionedSchema(conn);
    }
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
    // The sales store knows no device: the SAT identity it loads with the
    // company's settings is handed to the device module from here.
    m_tramix->entregaIdentidadeSat = [acbr = m_acbr.get()](const TIdentidadeSat& id) {
        acbr->sCodAtivacao = id.codigoAtivacao;
        acbr->sSwHAssinatura = id.assinaturaSwH;
    };
    m_ordem << QStringLiteral("DmAcBr");
}

} // namespace pdv
