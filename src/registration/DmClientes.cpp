/*
 * Loads and saves the customer records of the registration screens: contacts, their extra rows,
 * the CEP address book, municipality and state codes, users and employees. Each Dados_ or lookup
 * method reopens one dataset with a parameterised query and returns what its open() returns.
 * DataModuleCreate installs the dataset hooks once; after that a new contact, extra row or address
 * gets its ID from ProximoID, and saving a contact fills its empty delivery fields and records its
 * main address through Grava_Endereco.
 */
#include "registration/DmClientes.h"

#include "common/Rotinas.h"

#include <QDate>
#include <QDateTime>

namespace pdv {

namespace {

// Builds the one-parameter map most of the queries bind.
QVariantMap P(const QString& k, const QVariant& v) { return {{k, v}}; }

// The pairs (delivery field, main field) a contact's empty delivery address
// takes from its main address when it is saved.
const char* const kEntregaDoPrincipal[][2] = {
    {"END_ENTREGA", "ENDERECO"},         {"NUM_END_ENTREGA", "NUM_END"},     {"COMPL_ENT", "COMPLEMENTO"},
    {"BAIRRO_END_ENTREGA", "BAIRRO_END"}, {"CID_END_ENTREGA", "CIDADE_END"}, {"UF_END_ENT", "UF_END"},
    {"CEP_END_ENTREGA", "CEP_END"},
};

// Blank after trimming counts as empty, so a delivery field of spaces is overwritten too.
bool vazio(const db::DataSet& d, const char* campo) { return d.text(QString::fromLatin1(campo)).trimmed().isEmpty(); }

} // namespace

void TDmClientes::DataModuleCreate()
{
    // Calls after the first install nothing.
    if (!m_criado) {
        instalaRegras();
        m_criado = true;
    }
}

void TDmClientes::instalaRegras()
{
    CdsContatos.onNewRecord = [](db::DataSet& d) {
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("CONTATO")));
        d.setField(QStringLiteral("ATIVO"), QStringLiteral("T"));
        // The registration date is today at midnight, the time part dropped.
        d.setField(QStringLiteral("DATA_CAD"), QDateTime(QDate::currentDate(), QTime(0, 0)));
        d.setField(QStringLiteral("TIPO_CONTATO"), QStringLiteral("A"));
    };
    // Saving a contact also reopens CdsEndereco through Grava_Endereco and may append and save an
    // address there.
    CdsContatos.beforePost = [this](db::DataSet& d) {
        for (const auto& par : kEntregaDoPrincipal) {
            // Each empty delivery field copies its main counterpart, e.g. a blank CEP_END_ENTREGA
            // takes CEP_END.
            if (vazio(d, par[0])) {
                d.setField(QString::fromLatin1(par[0]), d.field(QString::fromLatin1(par[1])));
            }
        }
        // The address book learns the main address (its own save; a CEP
        // without a street teaches nothing).
        const QString cep = d.text(QStringLiteral("CEP_END")).trimmed();
        const QString rua = d.text(QStringLiteral("ENDERECO")).trimmed();
        if (!cep.isEmpty() && !rua.isEmpty()) {
            Grava_Endereco(cep, rua, d.text(QStringLiteral("UF_END")).trimmed(), d.text(QStringLiteral("CIDADE_END")).trimmed(),
                           d.text(QStringLiteral("BAIRRO_END")).trimmed());
        }
        // Every save marks the contact not synchronised, whatever else changed.
        d.setField(QStringLiteral("SINCRONIZADO"), QStringLiteral("N"));
    };
    CdsContatosADC.onNewRecord = [this](db::DataSet& d) {
        d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("CONTATO_ADC")));
        // A new extra row is tied to the current contact when there is one, even one being edited
        // or inserted and not yet saved; otherwise ID_CONTATO stays null.
        const bool temContato = CdsContatos.isOpen() && (!CdsContatos.isEmpty() || CdsContatos.editing());
        d.setField(QStringLiteral("ID_CONTATO"), temContato ? CdsContatos.field(QStringLiteral("ID")) : QVariant());
    };
    CdsEndereco.onNewRecord = [](db::DataSet& d) { d.setField(QStringLiteral("ID"), ProximoID(QStringLiteral("ENDERECO"))); };
}

bool TDmClientes::Dados_Contato(int fID)
{
    return CdsContatos.open(QStringLiteral("select * from contato where contato.id = :pID"), P(QStringLiteral("pID"), fID));
}

bool TDmClientes::Dados_ContatoADC(int fID)
{
    return CdsContatosADC.open(QStringLiteral("select * from contato_adc where contato_adc.ID_CONTATO = :pID"),
                               P(QStringLiteral("pID"), fID));
}

bool TDmClientes::Dados_Endereco(const QString& fCep)
{
    return CdsEndereco.open(QStringLiteral("select * from endereco where endereco.cep = :pCep"), P(QStringLiteral("pCep"), fCep));
}

bool TDmClientes::Dados_Endereco(const QString& fCep, const QString& fRua)
{
    return CdsEndereco.open(QStringLiteral("select * from endereco where endereco.cep = :pCep and endereco.endereco = :pRua"),
                            {{QStringLiteral("pCep"), fCep}, {QStringLiteral("pRua"), fRua}});
}

bool TDmClientes::Dados_CodCidade(const QString& pNome, bool ValidarCidade)
{
    if (ValidarCidade) {
        const QString codigo = pNome.trimmed();
        bool numero = false;
        codigo.toLongLong(&numero);
        // A validated code has seven digits: "1234567" splits into UF "12" and municipality
        // "34567". A sign would pass toLongLong, so it is refused separately.
        if (codigo.size() != 7 || !numero || codigo.startsWith(QLatin1Char('-')) || codigo.startsWith(QLatin1Char('+'))) {
            // An unusable code opens an empty result with "first 0" instead of raising, so the
            // dataset is open with no rows.
            return CdsCodCidade.open(QStringLiteral("select first 0 * from cod_mun_ibge c"));
        }
        return CdsCodCidade.open(QStringLiteral("select * from cod_mun_ibge c where c.cod_uf = :pCodUF "
                                                "and c.cod_municipio = :pCodMun"),
                                 {{QStringLiteral("pCodUF"), codigo.left(2)}, {QStringLiteral("pCodMun"), codigo.mid(2)}});
    }
    // Without validation pNome is a state abbreviation; anything longer than two characters gets
    // the empty result.
    if (pNome.size() > 2) {
        return CdsCodCidade.open(QStringLiteral("select first 0 * from cod_mun_ibge c"));
    }
    return CdsCodCidade.open(QStringLiteral("select * from cod_mun_ibge c where c.uf_sigla = :pUF"), P(QStringLiteral("pUF"), pNome));
}

bool TDmClientes::LocalizaMunicipio(const QString& uf, const QString& nome)
{
    QString padrao = nome.trimmed().toUpper();
    // The backslash is escaped first so the escapes added for % and _ are not doubled.
    padrao.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    padrao.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    padrao.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    const QString sigla = uf.trimmed().toUpper();
    // Longer than the columns: no municipality can match (bound as it is,
    // the database would refuse the value instead of finding none).
    if (sigla.size() > 2 || padrao.size() > 200) {
        return CdsCodCidade.open(QStringLiteral("select first 0 * from cod_mun_ibge c"));
    }
    // Matches anywhere in the name, case-insensitively; a % or _ typed by the user matches only
    // itself.
    return CdsCodCidade.open(QStringLiteral("select * from cod_mun_ibge c where upper(c.uf_sigla) = :pUF "
                                            "and upper(c.municipio) like '%' || cast(:pNome as varchar(200)) || '%' escape '\\' "
                                            "order by c.municipio"),
                             {{QStringLiteral("pUF"), sigla}, {QStringLiteral("pNome"), padrao}});
}

bool TDmClientes::Dados_UF() { return CdsUF.open(QStringLiteral("select * from cod_uf_ibge U order by u.uf")); }

bool TDmClientes::Grava_Endereco(const QString& fCep, const QString& fEnd, const QString& fUF, const QString& fCidade,
                                 const QString& fBairro)
{
    // An address already stored for this CEP and street is not added again; false tells the caller
    // nothing was written.
    if (Dados_Endereco(fCep, fEnd)) {
        return false;
    }
    CdsEndereco.append();
    CdsEndereco.setField(QStringLiteral("CEP"), fCep);
    CdsEndereco.setField(QStringLiteral("ENDERECO"), fEnd);
    CdsEndereco.setField(QStringLiteral("UF"), fUF);
    CdsEndereco.setField(QStringLiteral("CIDADE"), fCidade);
    CdsEndereco.setField(QStringLiteral("BAIRRO"), fBairro);
    GravaDadosOuDesfaz(CdsEndereco);
    return true;
}

bool TDmClientes::Dados_Usuarios(const QString& fUsuario)
{
    // The login is compared upper-cased on both sides, so its case does not matter.
    return CdsUsuarios.open(QStringLiteral("select * from usuarios where upper(usuarios.usuario) = :pUsuario"),
                            {{QStringLiteral("pUsuario"), fUsuario.toUpper()}});
}

bool TDmClientes::Dados_Funcionario()
{
    return CdsFuncionarios.open(QStringLiteral("select * from funcionario"));
}

} // namespace pdv
