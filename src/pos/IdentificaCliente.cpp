#include "pos/IdentificaCliente.h"

#include <QRegularExpression>

#include "common/Library.h"
#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "sales/ConfigEmpresa.h"

#include <optional>

namespace pdv::pos {

namespace {

// The columns of a contact the identification copies, bound by ID.
std::optional<db::Row> contato(int id)
{
    const auto linhas = db::conexaoPadrao().query(
        QStringLiteral("select c.id, c.nome, c.endereco, c.num_end, c.complemento, c.bairro_end, c.cidade_end, "
                       "c.uf_end, c.cep_end, c.cnpj_cpf, c.insc_rg from contato c where c.id = :pID"),
        {{QStringLiteral("pID"), id}});
    if (linhas.empty()) {
        return std::nullopt;
    }
    return linhas.front();
}

// Name, address and documents of a contact; plate and odometer are not the
// contact's and stay as they are.
void copiaContato(const db::Row& c, TClienteCupom& r)
{
    r.Cliente = c.text(QStringLiteral("NOME"));
    r.Endereco = c.text(QStringLiteral("ENDERECO"));
    r.Numero = c.text(QStringLiteral("NUM_END"));
    r.Complemento = c.text(QStringLiteral("COMPLEMENTO"));
    r.Bairro = c.text(QStringLiteral("BAIRRO_END"));
    r.Cidade = c.text(QStringLiteral("CIDADE_END"));
    r.UF = c.text(QStringLiteral("UF_END")).trimmed();
    r.Cep = c.text(QStringLiteral("CEP_END"));
    r.CPF = c.text(QStringLiteral("CNPJ_CPF"));
    r.Identidade = c.text(QStringLiteral("INSC_RG"));
}

bool documentoValido(const QString& digitos)
{
    return (digitos.size() == 11 && ValidaCPF(digitos)) || (digitos.size() == 14 && ValidaCNPJ(digitos));
}

} // namespace

QString ValidaDocumentoCliente(const QString& texto)
{
    const QString digitos = SomenteNumeros(texto);
    if (!documentoValido(digitos)) {
        throw Recusa(QString::fromUtf8(kMsgDocumentoInvalido));
    }
    return digitos;
}

std::vector<TContatoLista> ListaContatos()
{
    const auto linhas = db::conexaoPadrao().query(
        QStringLiteral("select c.id, c.nome, c.cnpj_cpf, c.cidade_end, c.uf_end from contato c "
                       "where coalesce(c.ativo, 'T') not in ('F', 'N') order by c.nome, c.id"));
    std::vector<TContatoLista> r;
    r.reserve(linhas.size());
    for (const db::Row& l : linhas) {
        r.push_back({l.integer(QStringLiteral("ID")), l.text(QStringLiteral("NOME")),
                     l.text(QStringLiteral("CNPJ_CPF")), l.text(QStringLiteral("CIDADE_END")),
                     l.text(QStringLiteral("UF_END")).trimmed()});
    }
    return r;
}

void TIdentificaCliente::carregaConsumidor()
{
    const int consumidor = gConfigEmpresa.CLIENTE_PADRAO;
    TClienteCupom r;
    r.ID = consumidor;
    r.Placa = gClienteCupom.Placa;
    r.Odometro = gClienteCupom.Odometro;
    if (const std::optional<db::Row> c = contato(consumidor)) {
        copiaContato(*c, r);
    }
    gClienteCupom = r;
    IDCLiente = consumidor;
    campos = r;
    if (r.CPF.trimmed() == QLatin1String(kDocumentoConsumidor)) {
        campos.Cliente.clear();
        campos.CPF.clear();
    }
}

void TIdentificaCliente::FormShow()
{
    sOK = false;
    carregaConsumidor();
}

bool TIdentificaCliente::SelecionaContato(int id)
{
    const std::optional<db::Row> c = contato(id);
    if (!c) {
        return false;
    }
    IDCLiente = id;
    copiaContato(*c, campos);
    return true;
}

bool TIdentificaCliente::Confirmar()
{
    if (IDCLiente == 0) {
        operador().warn(QString::fromUtf8(kMsgSelecioneClientePadrao));
        return false;
    }
    // The box is titled CPF, but a company's CNPJ is as good a document for
    // the sale and its CF-e as a person's CPF (the CPF box already accepts
    // it when left): only a document that is neither is refused.
    if (!campos.CPF.trimmed().isEmpty() && !documentoValido(SomenteNumeros(campos.CPF))) {
        throw Recusa(QString::fromUtf8(kMsgCPFInvalido));
    }
    TClienteCupom r = campos;
    r.ID = IDCLiente;
    // A plate is its letters and digits: "ABC-1234" is kept as "ABC1234",
    // which is what the sale's plate column holds (7 characters); with the
    // dash the sale could not be opened.
    r.Placa.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
    r.Placa = r.Placa.toUpper();
    gClienteCupom = r;
    sOK = true;
    return true;
}

void TIdentificaCliente::Cancelar()
{
    sOK = false;
    carregaConsumidor();
}

} // namespace pdv::pos
