#pragma once
// The registration data module: contacts (customers and suppliers), their
// extra contacts, the address book filled from typed addresses, the state
// and municipality code tables, the employees and the users.
//
// Every data set runs on the default connection over whole rows, keys from
// the generator named after the table with "_ID".

#include "common/db/DataSet.h"

#include <QString>

namespace pdv {

class TDmClientes {
public:
    TDmClientes() = default;
    // The data sets' handlers refer to this module.
    TDmClientes(const TDmClientes&) = delete;
    TDmClientes& operator=(const TDmClientes&) = delete;

    // Installs the new-row defaults and the contact's save rule.
    void DataModuleCreate();

    db::DataSet CdsContatos{QStringLiteral("CONTATO")};
    db::DataSet CdsContatosADC{QStringLiteral("CONTATO_ADC")};
    db::DataSet CdsEndereco{QStringLiteral("ENDERECO")};
    db::DataSet CdsUF{QStringLiteral("COD_UF_IBGE"), {QStringLiteral("CODIGO")}};
    db::DataSet CdsCodCidade{QStringLiteral("COD_MUN_IBGE"), {QStringLiteral("COD_UF"), QStringLiteral("COD_MUNICIPIO")}};
    // The customer list's search result (PesquisaClientes).
    db::DataSet CdsListaClientes{QStringLiteral("CONTATO")};
    db::DataSet CdsUsuarios{QStringLiteral("USUARIOS")};
    db::DataSet CdsFuncionarios{QStringLiteral("FUNCIONARIO")};

    // ---- loaders: each reopens its data set; true when rows came back
    bool Dados_Contato(int fID);
    bool Dados_ContatoADC(int fID);
    bool Dados_Endereco(const QString& fCep);
    bool Dados_Endereco(const QString& fCep, const QString& fRua);
    // With ValidarCidade, pNome is a 7-digit IBGE code and the row must match
    // both its state code (first two digits) and its municipality code (last
    // five): a municipality code alone exists in several states. Without it,
    // pNome is a state abbreviation and every municipality of it is listed.
    bool Dados_CodCidade(const QString& pNome, bool ValidarCidade);
    bool Dados_UF();
    // The user whose login name matches `fUsuario` in any letter case
    // (the name is compared upper-cased); true when a row came back.
    bool Dados_Usuarios(const QString& fUsuario);
    // Every employee; true when there is one.
    bool Dados_Funcionario();

    // The municipalities of state `uf` whose name contains `nome` (both
    // compared upper-cased), into CdsCodCidade. The name is a bound value
    // with its LIKE wildcards ("%", "_") escaped, so an apostrophe or a
    // percent sign is just a character of the name.
    bool LocalizaMunicipio(const QString& uf, const QString& nome);

    // Appends an address-book row with the five values and saves it, unless
    // a row with that CEP and street is there already (false then).
    bool Grava_Endereco(const QString& fCep, const QString& fEnd, const QString& fUF, const QString& fCidade,
                        const QString& fBairro);

private:
    void instalaRegras();
    bool m_criado = false;
};

} // namespace pdv
