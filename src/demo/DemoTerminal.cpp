#include "demo/DemoTerminal.h"

#include "common/FuncoesPAF.h"
#include "common/IniFile.h"
#include "common/Library.h"
#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "common/Senha.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "common/db/Migrations.h"
#include "registration/DmProdutos.h"
#include "sales/DmTramix.h"
#include "sales/RegistroMD5.h"
#include "shell/DmConexao.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pdv::demo {

namespace {

// Demo logins. They are printed by `pdvctl demo` and written in the README;
// the login itself knows no password.
constexpr const char* kUsuarioAdmin = "ADMIN";
constexpr const char* kSenhaAdmin = "1234";
constexpr const char* kUsuarioOperador = "CAIXA";
constexpr const char* kSenhaOperador = "1111";

// Rows written by this program store the password in the salted hash form;
// the login still accepts the scrambled form the back office writes.
QString senhaGuardada(const char* clara) { return Senha::geraHash(QString::fromLatin1(clara)); }

const QString kCodMunicipioSP = QStringLiteral("3550308");

// State registration of São Paulo: 8 digits, check digit, 2 digits, check digit.
QString inscricaoEstadualSP(const QString& oito, const QString& dois)
{
    auto digito = [](const QString& d, std::initializer_list<int> pesos) {
        int soma = 0;
        int i = 0;
        for (const int peso : pesos) {
            soma += d.at(i++).digitValue() * peso;
        }
        return QString::number(soma % 11 % 10);
    };
    QString r = oito + digito(oito, {1, 3, 4, 5, 6, 7, 8, 10}) + dois;
    return r + digito(r, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2});
}

// ---------------------------------------------------------- process-wide state

// Points the terminal folder and the default connection at the demo while
// it is built, and puts them back afterwards. No operator interface is
// involved: a save rule that refuses raises its text.
class Ambiente {
public:
    explicit Ambiente(const QString& pasta)
        : m_pastaAnterior(pastaTerminal()),
          m_conexaoAnterior(db::temConexaoPadrao() ? &db::conexaoPadrao() : nullptr)
    {
        setPastaTerminal(pasta);
    }
    ~Ambiente()
    {
        db::setConexaoPadrao(m_conexaoAnterior);
        setPastaTerminal(m_pastaAnterior);
    }
    Ambiente(const Ambiente&) = delete;
    Ambiente& operator=(const Ambiente&) = delete;

    void usaConexao(db::Connection& conn) { db::setConexaoPadrao(&conn); }

private:
    QString m_pastaAnterior;
    db::Connection* m_conexaoAnterior;
};

// ----------------------------------------------------------------- rows

using Campos = std::initializer_list<std::pair<const char*, QVariant>>;

// One table's cached data set, opened empty: rows are appended, posted and
// saved together, the way the registration windows save theirs. A table that
// carries the record digest gets the program's digest step as the last rule
// of every save, exactly as the program's own data sets of that table do;
// the program's data sets themselves are used where they have other save
// rules (products), so the demo rows are saved as the program saves them.
class Tabela {
public:
    // A data set of its own over the table.
    Tabela(const Ambiente&, const QString& nome, const QStringList& chaves = {QStringLiteral("ID")})
        : m_proprio(std::make_unique<db::DataSet>(nome, chaves)), m_ds(m_proprio.get())
    {
        abre();
    }
    // One of the program's data sets, with its new-row defaults and save rules.
    Tabela(const Ambiente&, db::DataSet& doPrograma) : m_ds(&doPrograma) { abre(); }

    // Appends a row (the data set's defaults first, then `campos`) and posts
    // it through the save rules. A rule that refuses throws db::Error with
    // the reason it gave the operator.
    void nova(Campos campos)
    {
        m_ds->append();
        for (const auto& [campo, valor] : campos) {
            m_ds->setField(QString::fromLatin1(campo), valor);
        }
        try {
            m_ds->post();
        } catch (const db::Abort& recusa) {
            m_ds->cancel();
            throw db::Error(QStringLiteral("Erro ao gravar %1: %2").arg(m_ds->tableName(), recusa.texto()));
        }
    }

    // The posted row's key.
    int id() const { return m_ds->integer(QStringLiteral("ID")); }

    void grava()
    {
        try {
            GravaDadosOuFalha(*m_ds);
        } catch (const Recusa& recusa) {
            throw db::Error(QStringLiteral("Erro ao gravar %1: %2").arg(m_ds->tableName(), recusa.texto()));
        } catch (const db::Error& e) {
            throw db::Error(QStringLiteral("Erro ao gravar %1: %2").arg(m_ds->tableName(), e.message()));
        }
    }

private:
    void abre()
    {
        // Whole rows, in the table's column order: the digest covers them.
        m_ds->open(QStringLiteral("select * from %1 where 1 = 0").arg(m_ds->tableName()));
        if (m_ds->hasField(QStringLiteral("MD5REGISTRO"))) {
            instalaMD5(*m_ds); // installing it again keeps one step
        }
    }

    std::unique_ptr<db::DataSet> m_proprio;
    db::DataSet* m_ds;
};

QString texto(const char* utf8) { return QString::fromUtf8(utf8); }

// ------------------------------------------------------------- shop content

struct GrupoDemo {
    const char* descricao;
};
const GrupoDemo kGrupos[] = {{"MERCEARIA"}, {"LATICINIOS"}, {"BEBIDAS"}, {"LIMPEZA"},
                             {"HIGIENE"},   {"HORTIFRUTI"}, {"PADARIA"}};

// ICMS situation of a product: taxed at 18 %, tax substitution, exempt.
enum class Icms { Tributado, Substituicao, Isento };

struct ProdutoDemo {
    const char* descricao;
    const char* grupo;
    const char* unidade;
    const char* ncm;
    double precoCompra;
    double precoVenda;
    double estoque;
    Icms icms;
    bool pesavel; // sold from a scale label: its bar code is the label's product code
};

const ProdutoDemo kProdutos[] = {
    {"ARROZ BRANCO TIPO 1 5KG", "MERCEARIA", "UN", "10063021", 18.50, 24.90, 40, Icms::Tributado, false},
    {"FEIJÃO CARIOCA TIPO 1 1KG", "MERCEARIA", "UN", "07133319", 5.80, 7.99, 60, Icms::Tributado, false},
    {"AÇÚCAR REFINADO 1KG", "MERCEARIA", "UN", "17019900", 3.90, 5.49, 50, Icms::Tributado, false},
    {"CAFÉ TORRADO E MOÍDO 500G", "MERCEARIA", "UN", "09012100", 14.20, 19.90, 30, Icms::Tributado, false},
    {"ÓLEO DE SOJA 900ML", "MERCEARIA", "UN", "15079011", 5.10, 6.99, 48, Icms::Tributado, false},
    {"MACARRÃO ESPAGUETE 500G", "MERCEARIA", "UN", "19021900", 3.10, 4.49, 60, Icms::Tributado, false},
    {"FARINHA DE TRIGO 1KG", "MERCEARIA", "UN", "11010010", 4.20, 5.79, 30, Icms::Tributado, false},
    {"SAL REFINADO 1KG", "MERCEARIA", "UN", "25010020", 1.60, 2.49, 40, Icms::Tributado, false},
    {"BISCOITO RECHEADO CHOCOLATE 130G", "MERCEARIA", "UN", "19053100", 1.90, 2.99, 80, Icms::Tributado, false},
    {"MOLHO DE TOMATE TRADICIONAL 340G", "MERCEARIA", "UN", "21032010", 1.80, 2.79, 50, Icms::Tributado, false},
    {"LEITE UHT INTEGRAL 1L", "LATICINIOS", "LT", "04012010", 3.90, 5.29, 120, Icms::Tributado, false},
    {"MANTEIGA COM SAL 200G", "LATICINIOS", "UN", "04051000", 9.80, 13.90, 20, Icms::Tributado, false},
    {"QUEIJO MUSSARELA FATIADO KG", "LATICINIOS", "KG", "04069020", 32.00, 44.90, 15.5, Icms::Tributado, false},
    {"IOGURTE NATURAL 170G", "LATICINIOS", "UN", "04032000", 2.10, 3.19, 36, Icms::Tributado, false},
    {"REFRIGERANTE COLA 2L", "BEBIDAS", "UN", "22021000", 6.50, 9.49, 48, Icms::Substituicao, false},
    {"ÁGUA MINERAL SEM GÁS 500ML", "BEBIDAS", "UN", "22011000", 0.90, 1.99, 96, Icms::Substituicao, false},
    {"CERVEJA PILSEN LATA 350ML", "BEBIDAS", "UN", "22030000", 2.60, 3.99, 120, Icms::Substituicao, false},
    {"SUCO NÉCTAR DE UVA 1L", "BEBIDAS", "LT", "22029900", 4.30, 6.49, 24, Icms::Tributado, false},
    {"DETERGENTE LÍQUIDO NEUTRO 500ML", "LIMPEZA", "UN", "34022000", 1.70, 2.69, 60, Icms::Tributado, false},
    {"SABÃO EM PÓ 800G", "LIMPEZA", "UN", "34022000", 8.90, 12.90, 24, Icms::Tributado, false},
    {"ÁGUA SANITÁRIA 1L", "LIMPEZA", "LT", "28289011", 2.20, 3.49, 36, Icms::Tributado, false},
    {"PAPEL HIGIÊNICO FOLHA DUPLA 4 ROLOS", "LIMPEZA", "UN", "48181000", 4.90, 7.49, 40, Icms::Tributado, false},
    {"CREME DENTAL 90G", "HIGIENE", "UN", "33061000", 2.80, 4.29, 48, Icms::Tributado, false},
    {"SABONETE 85G", "HIGIENE", "UN", "34011190", 1.40, 2.19, 72, Icms::Tributado, false},
    {"SHAMPOO 350ML", "HIGIENE", "UN", "33051000", 9.50, 14.90, 18, Icms::Tributado, false},
    {"BANANA PRATA KG", "HORTIFRUTI", "KG", "08039000", 3.80, 5.99, 50, Icms::Isento, true},
    {"TOMATE KG", "HORTIFRUTI", "KG", "07020000", 4.50, 7.49, 40, Icms::Isento, true},
    {"BATATA KG", "HORTIFRUTI", "KG", "07019000", 3.20, 5.49, 60, Icms::Isento, true},
    {"OVOS BRANCOS DÚZIA", "HORTIFRUTI", "UN", "04072100", 7.90, 10.99, 30, Icms::Isento, false},
    {"PÃO FRANCÊS KG", "PADARIA", "KG", "19059090", 9.00, 14.90, 20, Icms::Tributado, false},
};

// Approximate tax burden per NCM (federal national, federal imported, state,
// municipal), so the start-up finds the table filled.
struct NcmDemo {
    const char* codigo;
    const char* descricao;
    double nacional;
    double importacao;
    double estadual;
};
const NcmDemo kNcms[] = {
    {"10063021", "Arroz semibranqueado ou branqueado, parboilizado, polido ou brunido", 4.20, 4.20, 7.00},
    {"07133319", "Feijão comum (Phaseolus vulgaris), exceto para semeadura", 4.20, 4.20, 7.00},
    {"17019900", "Outros açúcares de cana ou de beterraba, no estado sólido", 9.25, 13.45, 7.00},
    {"09012100", "Café torrado, não descafeinado", 9.25, 13.45, 7.00},
    {"15079011", "Óleo de soja refinado, em recipientes com capacidade inferior ou igual a 5 l", 9.25, 13.45, 7.00},
    {"19021900", "Outras massas alimentícias não cozidas, nem recheadas", 9.25, 13.45, 18.00},
    {"11010010", "Farinha de trigo", 4.20, 4.20, 7.00},
    {"25010020", "Sal de mesa", 9.25, 13.45, 7.00},
    {"19053100", "Bolachas e biscoitos, adicionados de edulcorante", 9.25, 13.45, 18.00},
    {"21032010", "Ketchup e outros molhos de tomate, em embalagens imediatas de conteúdo inferior ou igual a 1 kg",
     9.25, 13.45, 18.00},
    {"04012010", "Leite UHT (Ultra High Temperature)", 4.20, 4.20, 7.00},
    {"04051000", "Manteiga", 9.25, 13.45, 18.00},
    {"04069020", "Queijo com teor de umidade inferior a 52 % (queijo de massa semidura)", 9.25, 13.45, 7.00},
    {"04032000", "Iogurte", 9.25, 13.45, 18.00},
    {"22021000", "Águas, incluindo as águas minerais e as gaseificadas, adicionadas de açúcar", 13.45, 16.65, 18.00},
    {"22011000", "Águas minerais e águas gaseificadas", 9.25, 13.45, 18.00},
    {"22030000", "Cervejas de malte", 13.45, 16.65, 18.00},
    {"22029900", "Outras bebidas não alcoólicas", 13.45, 16.65, 18.00},
    {"34022000", "Preparações acondicionadas para venda a retalho (detergentes)", 13.45, 16.65, 18.00},
    {"28289011", "Hipoclorito de sódio (água sanitária)", 13.45, 16.65, 18.00},
    {"48181000", "Papel higiênico", 13.45, 16.65, 18.00},
    {"33061000", "Dentifrícios", 13.45, 16.65, 18.00},
    {"34011190", "Outros sabões e produtos orgânicos tensoativos, de toucador", 13.45, 16.65, 18.00},
    {"33051000", "Xampus", 13.45, 16.65, 18.00},
    {"08039000", "Bananas, frescas ou secas", 4.20, 4.20, 0.00},
    {"07020000", "Tomates, frescos ou refrigerados", 4.20, 4.20, 0.00},
    {"07019000", "Outras batatas, frescas ou refrigeradas", 4.20, 4.20, 0.00},
    {"04072100", "Ovos frescos de aves da espécie Gallus domesticus", 4.20, 4.20, 0.00},
    {"19059090", "Outros produtos de padaria, pastelaria ou da indústria de bolachas e biscoitos", 9.25, 13.45,
     7.00},
};

struct UfDemo {
    const char* codigo;
    const char* uf;
    const char* descricao;
};
const UfDemo kUfs[] = {
    {"11", "RO", "Rondônia"},   {"12", "AC", "Acre"},
    {"13", "AM", "Amazonas"},   {"14", "RR", "Roraima"},
    {"15", "PA", "Pará"},       {"16", "AP", "Amapá"},
    {"17", "TO", "Tocantins"},  {"21", "MA", "Maranhão"},
    {"22", "PI", "Piauí"},      {"23", "CE", "Ceará"},
    {"24", "RN", "Rio Grande do Norte"}, {"25", "PB", "Paraíba"},
    {"26", "PE", "Pernambuco"}, {"27", "AL", "Alagoas"},
    {"28", "SE", "Sergipe"},    {"29", "BA", "Bahia"},
    {"31", "MG", "Minas Gerais"}, {"32", "ES", "Espírito Santo"},
    {"33", "RJ", "Rio de Janeiro"}, {"35", "SP", "São Paulo"},
    {"41", "PR", "Paraná"},     {"42", "SC", "Santa Catarina"},
    {"43", "RS", "Rio Grande do Sul"}, {"50", "MS", "Mato Grosso do Sul"},
    {"51", "MT", "Mato Grosso"}, {"52", "GO", "Goiás"},
    {"53", "DF", "Distrito Federal"},
};

struct MunicipioDemo {
    const char* codUf;
    const char* codMunicipio;
    const char* municipio;
};
const MunicipioDemo kMunicipios[] = {
    {"35", "50308", "São Paulo"},   {"35", "09502", "Campinas"},   {"35", "18800", "Guarulhos"},
    {"35", "34401", "Osasco"},      {"35", "47809", "Santo André"}, {"35", "48708", "São Bernardo do Campo"},
};

struct CodigoDemo {
    int codigo;
    const char* descricao;
};
const CodigoDemo kBancos[] = {{1, "BANCO DO BRASIL"}, {104, "CAIXA ECONOMICA FEDERAL"}, {237, "BRADESCO"}, {341, "ITAU"}};
const CodigoDemo kBandeiras[] = {{1, "VISA"}, {2, "MASTERCARD"}, {3, "ELO"}};

struct ClienteDemo {
    const char* nome;
    const char* cpfBase;
    const char* endereco;
    const char* numero;
    const char* bairro;
    const char* cep;
    const char* telefone;
    double limite;
};
const ClienteDemo kClientes[] = {
    {"ANA PAULA FERREIRA", "529982247", "RUA DOMINGOS DE MORAIS", "1200", "VILA MARIANA", "04010100", "1155551234", 500},
    {"CARLOS EDUARDO SOUZA", "123456789", "AVENIDA JABAQUARA", "845", "SAUDE", "04046000", "1155554321", 800},
    {"MARIANA COSTA LIMA", "987654321", "RUA VERGUEIRO", "3100", "VILA MARIANA", "04102000", "1155559876", 300},
};

// ------------------------------------------------------------------ the load

class CargaDemo {
public:
    explicit CargaDemo(const Ambiente& ambiente) : m_amb(ambiente) {}

    int executa()
    {
        empresa();
        tabelasDeCodigos();
        contatos();
        funcionarios();
        usuarios();
        classificacoes();
        formasDePagamento();
        configuracao();
        terminal();
        dadosTecnicos();
        return produtos();
    }

private:
    Tabela tabela(const char* nome, const QStringList& chaves = {QStringLiteral("ID")})
    {
        return Tabela(m_amb, QString::fromLatin1(nome), chaves);
    }

    void empresa()
    {
        Tabela t = tabela("EMPRESA");
        m_empresa = ProximoID(QStringLiteral("EMPRESA"));
        t.nova({{"ID", m_empresa},
                {"RAZAO_SOCIAL", "MERCADINHO DEMONSTRACAO LTDA"},
                {"FANTASIA", "MERCADINHO DEMONSTRACAO"},
                {"ENDERECO", "RUA DAS FLORES"},
                {"NUMERO", "123"},
                {"BAIRRO", "VILA MARIANA"},
                {"CIDADE", "SAO PAULO"},
                {"UF", "SP"},
                {"CEP", "04101000"},
                {"CNPJ_CPF", CompletaDigitosCNPJ(QStringLiteral("283746510001"))},
                {"INSCRICAO_RG", inscricaoEstadualSP(QStringLiteral("11022233"), QStringLiteral("45"))},
                {"INSC_MUNIC", "45678901"},
                {"TELEFONE", "1133334444"},
                {"CONTATO", "JOSE DEMONSTRACAO"},
                {"EMAIL", "contato@mercadinho.demo"},
                {"COD_MUNICIPIO", kCodMunicipioSP},
                {"CNAE", "4712100"},
                // Ordinal of the tax regime as the fiscal document reads it:
                // 0 Simples Nacional, 1 and 2 normal regime.
                {"CRT", 1},
                {"COD_ASSIN", 0},
                {"NOME_RESP", "JOSE DEMONSTRACAO"},
                {"CPF_RESP", CompletaDigitosCPF(QStringLiteral("390533447"))},
                {"PERFIL_PAFECF", "N"},
                // Last ordinal of the ISSQN regimes: none (the shop sells no services).
                {"CRT_ISSQN", 6},
                {"RATEIO_ISSQN", "N"}});
        t.grava();
    }

    void tabelasDeCodigos()
    {
        Tabela uf = tabela("COD_UF_IBGE", {QStringLiteral("CODIGO")});
        for (const UfDemo& u : kUfs) {
            uf.nova({{"CODIGO", u.codigo}, {"UF", u.uf}, {"DESCRICAO", texto(u.descricao)}});
        }
        uf.grava();

        Tabela mun = tabela("COD_MUN_IBGE", {QStringLiteral("COD_UF"), QStringLiteral("COD_MUNICIPIO")});
        for (const MunicipioDemo& m : kMunicipios) {
            mun.nova({{"COD_UF", m.codUf},
                      {"COD_MUNICIPIO", m.codMunicipio},
                      {"UF", texto("São Paulo")},
                      {"MUNICIPIO", texto(m.municipio)},
                      {"UF_SIGLA", "SP"}});
        }
        mun.grava();

        Tabela bancos = tabela("BANCOS");
        for (const CodigoDemo& b : kBancos) {
            bancos.nova({{"ID", ProximoID(QStringLiteral("BANCOS"))}, {"CODIGO", b.codigo}, {"DESCRICAO", b.descricao}});
        }
        bancos.grava();

        Tabela bandeiras = tabela("BANDEIRAS_TEF", {QStringLiteral("CODIGO")});
        for (const CodigoDemo& b : kBandeiras) {
            bandeiras.nova({{"CODIGO", b.codigo}, {"DESCRICAO", b.descricao}});
        }
        bandeiras.grava();

        Tabela ncm = tabela("NCM", {QStringLiteral("CODIGO"), QStringLiteral("EXCECAO")});
        for (const NcmDemo& n : kNcms) {
            ncm.nova({{"CODIGO", n.codigo},
                      {"EXCECAO", 0},
                      {"TABELA", 0},
                      {"ALIQ_NACIONAL", n.nacional},
                      {"ALIQ_IMPORTACAO", n.importacao},
                      {"ALIQ_ESTADUAL", n.estadual},
                      {"ALIQ_MUNICIPAL", 0.0},
                      {"DESCRICAO", texto(n.descricao)}});
        }
        ncm.grava();
    }

    void contatos()
    {
        const QDate hoje = DataAtual();
        Tabela t = tabela("CONTATO");
        Tabela enderecos = tabela("ENDERECO");

        m_consumidor = ProximoID(QStringLiteral("CONTATO"));
        t.nova({{"ID", m_consumidor},
                {"NOME", "CONSUMIDOR FINAL"},
                {"CIDADE_END", "SAO PAULO"},
                {"UF_END", "SP"},
                {"CID_END_ENTREGA", "SAO PAULO"},
                {"UF_END_ENT", "SP"},
                {"CNPJ_CPF", "11111111111"},
                {"DATA_CAD", hoje},
                {"LIMITE_CRED", 0.0},
                {"TIPO_CONTATO", "C"},
                {"ATIVO", "T"},
                {"CODCIDADE", kCodMunicipioSP},
                {"SINCRONIZADO", "N"}});

        for (const ClienteDemo& c : kClientes) {
            // A contact's delivery address starts as its main address, and the
            // main address goes to the address book.
            t.nova({{"ID", ProximoID(QStringLiteral("CONTATO"))},
                    {"NOME", c.nome},
                    {"ENDERECO", c.endereco},
                    {"NUM_END", c.numero},
                    {"BAIRRO_END", c.bairro},
                    {"CIDADE_END", "SAO PAULO"},
                    {"CEP_END", c.cep},
                    {"CELULAR", c.telefone},
                    {"CNPJ_CPF", CompletaDigitosCPF(QString::fromLatin1(c.cpfBase))},
                    {"END_ENTREGA", c.endereco},
                    {"NUM_END_ENTREGA", c.numero},
                    {"BAIRRO_END_ENTREGA", c.bairro},
                    {"CID_END_ENTREGA", "SAO PAULO"},
                    {"CEP_END_ENTREGA", c.cep},
                    {"DATA_CAD", hoje},
                    {"LIMITE_CRED", c.limite},
                    {"TIPO_CONTATO", "C"},
                    {"ATIVO", "T"},
                    {"UF_END", "SP"},
                    {"UF_END_ENT", "SP"},
                    {"CODCIDADE", kCodMunicipioSP},
                    {"SINCRONIZADO", "N"}});
            enderecos.nova({{"ID", ProximoID(QStringLiteral("ENDERECO"))},
                            {"ENDERECO", c.endereco},
                            {"BAIRRO", c.bairro},
                            {"CIDADE", "SAO PAULO"},
                            {"UF", "SP"},
                            {"CEP", c.cep}});
        }
        t.grava();
        enderecos.grava();
    }

    void funcionarios()
    {
        const QDate admissao = DataAtual().addYears(-1);
        Tabela t = tabela("FUNCIONARIO");
        m_funcOperador = ProximoID(QStringLiteral("FUNCIONARIO"));
        t.nova({{"ID", m_funcOperador},
                {"NOME", "MARIA APARECIDA DOS SANTOS"},
                {"CIDADE", "SAO PAULO"},
                {"UF", "SP"},
                {"CNPJ_CPF", CompletaDigitosCPF(QStringLiteral("111444777"))},
                {"DATA_ADMISSAO", admissao},
                {"SALARIO", 1900.0},
                {"COMISSAO", "N"},
                {"PERC_COMISSAO", 0.0},
                {"ATIVO", "T"},
                {"SINCRONIZADO", "N"}});
        m_funcVendedor = ProximoID(QStringLiteral("FUNCIONARIO"));
        t.nova({{"ID", m_funcVendedor},
                {"NOME", "JOAO PEDRO ALVES"},
                {"CIDADE", "SAO PAULO"},
                {"UF", "SP"},
                {"CNPJ_CPF", CompletaDigitosCPF(QStringLiteral("248135790"))},
                {"DATA_ADMISSAO", admissao},
                {"SALARIO", 2100.0},
                {"COMISSAO", "S"},
                {"PERC_COMISSAO", 2.0},
                {"ATIVO", "T"},
                {"SINCRONIZADO", "N"}});
        t.grava();
    }

    void usuarios()
    {
        Tabela perfis = tabela("USUARIOS_PERFIL");
        const int perfilAdmin = ProximoID(QStringLiteral("USUARIOS_PERFIL"));
        perfis.nova({{"ID", perfilAdmin}, {"DESCRICAO", "ADMINISTRADOR"}, {"ATIVO", "T"}});
        const int perfilOperador = ProximoID(QStringLiteral("USUARIOS_PERFIL"));
        perfis.nova({{"ID", perfilOperador}, {"DESCRICAO", "OPERADOR DE CAIXA"}, {"ATIVO", "T"}});
        perfis.grava();

        const auto senha = senhaGuardada;
        Tabela t = tabela("USUARIOS");
        t.nova({{"ID", ProximoID(QStringLiteral("USUARIOS"))},
                {"USUARIO", kUsuarioAdmin},
                {"SENHA", senha(kSenhaAdmin)},
                {"ATIVO", "T"},
                {"TIPO_USUARIO", 0},
                {"NOME_USUAIO", "ADMINISTRADOR"},
                {"ID_PERFIL", perfilAdmin},
                {"FUNCAO", "GERENTE"}});
        t.nova({{"ID", ProximoID(QStringLiteral("USUARIOS"))},
                {"USUARIO", kUsuarioOperador},
                {"SENHA", senha(kSenhaOperador)},
                {"ATIVO", "T"},
                {"TIPO_USUARIO", 2},
                {"NOME_USUAIO", "OPERADOR DE CAIXA"},
                {"ID_PERFIL", perfilOperador},
                {"ID_FUNC", m_funcOperador},
                {"FUNCAO", "OPERADOR DE CAIXA"}});
        t.grava();
    }

    void classificacoes()
    {
        Tabela t = tabela("CLASSIFICACAO");
        auto nova = [&](const char* descricao, int tipo) {
            const int id = ProximoID(QStringLiteral("CLASSIFICACAO"));
            t.nova({{"ID", id},
                    {"DESCRICAO", descricao},
                    {"TIPO", tipo},
                    {"TIPO_MOVIMENTO", 1},
                    {"BAIXAR_ESTOQUE", "S"},
                    {"GERAR_MOVIMENTO", "S"},
                    {"MODELO", "59"},
                    {"SERIE", "1"},
                    {"DEVOLUCAO", "N"},
                    {"APROPRIAR_ICMS_AP", "N"},
                    {"NATOP", "VENDA"},
                    {"CFOP", "5102"},
                    {"EXIBE_LISTA", "S"}});
            return id;
        };
        m_classificacaoVenda = nova("VENDA A CONSUMIDOR", 1);
        nova("PRE-VENDA", 2);
        nova("DAV - ORCAMENTO", 3);
        t.grava();
    }

    void formasDePagamento()
    {
        Tabela t = tabela("FORMA_PAGTO");
        auto nova = [&](const char* descricao, int tipoDocumento, const char* gerarConta, const char* movimentaCaixa,
                        const char* formaPagto, int parcelas) {
            const int id = ProximoID(QStringLiteral("FORMA_PAGTO"));
            t.nova({{"ID", id},
                    {"DESCRICAO", descricao},
                    {"TIPO_DOCUMENTO", tipoDocumento},
                    {"GERAR_CONTA", gerarConta},
                    {"MOVIMENO_CAIXA", movimentaCaixa},
                    {"ATIVO", "T"},
                    {"FORMA_PAGTO", formaPagto},
                    {"QUANT_PAGTOS", parcelas}});
            return id;
        };
        m_dinheiro = nova("DINHEIRO", 0, "N", "S", "Dinheiro", 1);
        nova("CHEQUE", 1, "N", "S", "Cheque", 1);
        nova("CARTAO", 2, "N", "N", "Cartao", 1);
        // Store credit (payment book): the receivables take their due days from
        // the method's name, one part per instalment.
        nova("CREDIARIO", 4, "S", "N", "30/60/90", 3);
        t.grava();
    }

    void configuracao()
    {
        Tabela t = tabela("CONFIG", {QStringLiteral("ID_EMPRESA")});
        t.nova({{"ID_EMPRESA", m_empresa},
                {"TIPO_EMPRESA", 0},
                {"TIPO_BUSCA_CLIENTE", 0},
                {"TIPODOC_PADRAO", 0},
                {"EXIBIR", 0},
                {"CADASTRAR_CHEQUES", "N"},
                {"TELAVENDAPADRAO", 0},
                {"CLIENTE_PADRAO", m_consumidor},
                {"VENDEDOR_PADRAO", m_funcVendedor},
                {"CLASSIFICA_PADRAO", m_classificacaoVenda},
                {"FORMAPAG_PADRAO", m_dinheiro},
                {"CLASSIFICA_NFCE", m_classificacaoVenda},
                {"TIPO_COMISSAO", 0},
                {"MARGEM_LUCRO", kMargemLucro},
                {"TIPO_CALC_PERC", 1},
                {"ESTOQUE_NEGATICO", "S"},
                {"PERMITIRVALORNEGATIVO", "S"},
                {"NUMPED_SEQ", "N"},
                {"COMISSAO_INTEGRAL_SEG", "F"},
                {"COMISSAO_INTEGRAL_TER", "F"},
                {"COMISSAO_INTEGRAL_QUA", "F"},
                {"COMISSAO_INTEGRAL_QUI", "F"},
                {"COMISSAO_INTEGRAL_SEX", "F"},
                {"COMISSAO_INTEGRAL_SAB", "F"},
                {"COMISSAO_INTEGRAL_DOM", "F"},
                {"ATUALIZAR_PRECO", "S"},
                {"CONTROLAR_ESTCOMP", "N"},
                {"PED_EDITAR_CLI", "S"},
                {"BLQ_ATV", 0},
                {"NFE_VERSAODF", 0},
                // SAT: the unit emulator of this build, linked into the
                // terminal's SAT folder (criaEmuladorSat), homologation
                // environment, cdecl library, layout 0.08; the activation code
                // is the one the emulator accepts; keep copies of what was
                // sent and answered under SAT\.
                {"NOME_DLL_SAT", "SAT/libsatsim.so"},
                {"COD_ATV_SAT", "12345678"},
                {"COD_UF_SAT", "35"},
                {"AMBIENTE_SAT", 1},
                {"SAT_MODELO", 1},
                {"SAT_VERSAO", "0.08"},
                // The document goes as the UTF-8 it declares: product and
                // customer names carry accents.
                {"SAT_UTF8", "S"},
                {"SAT_PAG_CODIGO", 65001},
                {"SALVAR_CFES", "S"},
                {"SALVAR_CEF_CANC", "S"},
                {"SALVAR_ENVIO_SAT", "S"},
                // The CF-e receipt on an ESC/POS printer (Epson set, code
                // page 850, 48 columns, QR code) whose port is the
                // terminal's "impressos" folder: each receipt is a file there.
                {"SAT_IMPRESSORA", 1},
                {"SAT_POS_MODELO", 1},
                {"SAT_POS_PAGCODIGO", 2},
                {"SAT_POS_PORTA", "impressos\\"},
                {"SAT_POS_COLUNAS", 48},
                {"SAT_QRCODE", "S"},
                // No fiscal printer: the serial is required but empty.
                {"ECFNUMSERIE", ""}});
        t.grava();
    }

    void terminal()
    {
        Tabela t = tabela("DADOS_PDV", {QStringLiteral("CAIXA")});
        t.nova({{"CAIXA", "001"}, {"DESCRICAO", "CAIXA 001"}, {"ATIVO", "T"}, {"SINCRONIZADO", "S"}, {"IDEMPRESA", m_empresa}});
        t.grava();
    }

    void dadosTecnicos()
    {
        TDmTramix vendas;
        instalaRegrasMD5(vendas);
        Tabela t(m_amb, vendas.CdsDadosTecnicos);
        t.nova({{"ID", ProximoID(QStringLiteral("DADOS_TECNICOS"))},
                {"EMPRESA", "Software Demonstracao Ltda"},
                {"NR_LAUDO_TECNICO", "DEMO-0001"},
                {"CNPJ", CompletaDigitosCNPJ(QStringLiteral("192837460001"))},
                {"INSCEST", inscricaoEstadualSP(QStringLiteral("14785236"), QStringLiteral("90"))},
                {"INSCMUN", "12345678"},
                {"DENOMINACAO", "Emissor de Documento Fiscal"},
                {"PAFECF", "pdv"},
                {"VERSAO", "1.0.0.0"},
                {"VERSAO_ERPAFECF", "02.06"},
                {"CONTATO", "SUPORTE DEMONSTRACAO"},
                {"ENDERECO", "AVENIDA PAULISTA, 1000"},
                {"TELEFONE", "1130001000"},
                {"CIDADE", "SAO PAULO"},
                {"UF", "SP"},
                {"CEP", "01310100"},
                {"EMAIL", "suporte@software.demo"},
                // The signature development SAT units accept.
                {"SWH_ASSINATURA", "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT"}});
        t.grava();
    }

    int produtos()
    {
        QHash<QString, int> grupos;
        Tabela g = tabela("GRUPO");
        for (const GrupoDemo& d : kGrupos) {
            const int id = ProximoID(QStringLiteral("GRUPO"));
            grupos.insert(QString::fromLatin1(d.descricao), id);
            g.nova({{"ID", id}, {"DESCRICAO", d.descricao}, {"ATIVO", "T"}, {"ATIVO_VENDA", "T"}});
        }
        g.grava();

        const QDateTime hoje = DataAtualRegistro();
        const QDateTime agora = HoraAtualRegistro();
        // The product register's own data sets: a new product and its stock
        // row take their keys and defaults there, and a product is saved
        // through the product rules (its digest last).
        TDmTramix vendas;
        TDmProdutos cadastro;
        cadastro.DataModuleCreate(vendas);
        cadastro.CdsProdutos.afterScroll = nullptr; // loads the stock of the row shown; no window here
        Tabela p(m_amb, cadastro.CdsProdutos);
        Tabela e(m_amb, cadastro.CdsEstoque);
        int sequencia = 0;   // item part of the 789 bar codes
        int codigoBalanca = 0; // product code printed on scale labels
        int total = 0;
        for (const ProdutoDemo& d : kProdutos) {
            // A scale label carries a 5-digit product code that the sale screen
            // looks up zero-padded to 13 digits; that code ends in the check
            // digit of the padded number, so it is a valid EAN-13 too.
            const QString ean = d.pesavel
                ? CompletaDigitoEAN13(ZerosEsquerda(QString::number(++codigoBalanca), 12))
                : CompletaDigitoEAN13(QStringLiteral("7891234") + ZerosEsquerda(QString::number(++sequencia), 5));
            const bool kg = QLatin1String(d.unidade) == QLatin1String("KG");
            const char* cst = d.icms == Icms::Substituicao ? "060" : d.icms == Icms::Isento ? "040" : "000";
            const char* csosn = d.icms == Icms::Substituicao ? "500" : d.icms == Icms::Isento ? "103" : "102";
            const int tributacao = d.icms == Icms::Substituicao ? 1 : d.icms == Icms::Isento ? 0 : 2;
            const double aliquota = d.icms == Icms::Tributado ? 18.0 : 0.0;

            // Defaults of a new product first, then this product's values.
            p.nova({{"DESCRICAO", texto(d.descricao)},
                    {"EAN13", ean},
                    {"GRUPO", grupos.value(QString::fromLatin1(d.grupo))},
                    {"UNIDADE", d.unidade},
                    {"QUANT_CAIXA", 1.0},
                    {"ALIQUOTA_ICMS", aliquota},
                    {"ALIQUOTA_IPI", 0.0},
                    {"ALIQUOTA_PIS", 1.65},
                    {"ALIQUOTA_COFINS", 7.6},
                    {"MVA", 0.0},
                    {"REDUCAO_BASE", 0.0},
                    {"ESTOQUE", d.estoque},
                    {"PRECO_COMPRA", d.precoCompra},
                    {"PRECO_VENDA", d.precoVenda},
                    {"TIPOPROD", 0},
                    {"PERC_DESC", 0.0},
                    {"PERC_COM", 0.0},
                    {"ATIVO", "T"},
                    {"TIPO_PRODUTO", 0},
                    {"MARGEM_LUCRO", kMargemLucro},
                    {"CONTROLAR_ESTOQUE", "S"},
                    {"TRIBUTACAO", tributacao},
                    {"FRACIONADO", kg ? "S" : "N"},
                    {"CODIGO_NCM", d.ncm},
                    {"EXCECAO_NCM", 0},
                    {"EDITA_DESC_PED", "N"},
                    {"DATA_ESTOQUE", hoje},
                    {"HORA_ESTOQUE", agora},
                    {"COMBUSTIVEL", "N"},
                    {"IPPT", "T"},
                    {"IAT", "T"},
                    {"SINCRONIZADO", "N"},
                    {"CST_INTERNO", cst},
                    {"CFOP_INTERNO", "5102"},
                    {"CSOSN_INTERNO", csosn},
                    {"BENS_CONSUMO", "N"},
                    {"PROD_COMPONENTE", "N"},
                    {"PESAVEL", d.pesavel ? "S" : "N"},
                    {"CST_PIS", "01"},
                    {"CST_COFINS", "01"}});
            e.nova({{"IDEMPRESA", m_empresa},
                    {"IDPRODUTO", p.id()},
                    {"QUANTIDADE", d.estoque},
                    {"ESTOQUE_DIA", d.estoque},
                    {"DATA_ESTOQUE", hoje},
                    {"HORA_ESTOQUE", agora}});
            ++total;
        }
        p.grava();
        e.grava();
        return total;
    }

    static constexpr double kMargemLucro = 30.0;

    const Ambiente& m_amb;
    int m_empresa = 0;
    int m_consumidor = 0;
    int m_funcOperador = 0;
    int m_funcVendedor = 0;
    int m_classificacaoVenda = 0;
    int m_dinheiro = 0;
};

// ArqVerifica.ini: every key at the value a terminal reads when it is absent,
// then this terminal's identity.
void gravaArqVerifica(db::Connection& conn)
{
    const QString arquivo = caminhoTerminal(QStringLiteral("ArqVerifica.ini"));
    if (!QFileInfo::exists(arquivo)) {
        QFile vazio(arquivo);
        if (!vazio.open(QIODevice::WriteOnly)) {
            throw std::runtime_error(
                QStringLiteral("Não foi possível criar %1: %2").arg(arquivo, vazio.errorString()).toStdString());
        }
    }
    TFuncoesPAF paf(arquivo);
    paf.LeArquivoINI(conn);
    paf.gCaixa = QStringLiteral("001");
    paf.gDecimais = 2;
    paf.gPortaECF = QStringLiteral("003");
    paf.gPathArqMenu = caminhoTerminal(QStringLiteral("Menu Fiscal\\"));
    // Scale labels: "2", the 5-digit product code, the price in cents.
    paf.gDigito = QStringLiteral("2");
    paf.gNumDigito = 5;
    paf.gDINHEIRO = QStringLiteral("Dinheiro");
    paf.gCHEQUE = QStringLiteral("Cheque");
    paf.gCARTAO = QStringLiteral("Cartao");
    // Cards go through a TEF Discado manager in the terminal's "tef"
    // folder: the manager simulator (criaGerenciadorTef).
    paf.gTEF = true;
    paf.gCartoes = 2;
    paf.sTipoTef = 0;
    paf.gPathTEF = QStringLiteral("tef\\");
    paf.GravaArqINI(paf.gSerial, QStringLiteral("0"), paf.gModeloECF, QString());
}

// A program or library of this build, by its path in the build tree
// (e.g. "tools/tefsim/pdv_tefsim"), looked up from the running program's
// folder (also without a QCoreApplication): pdv and pdvctl sit at the top
// of the build tree, the test programs one folder below. Empty when absent.
QString daCompilacao(const QString& relativo)
{
    const QString base = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    if (base.isEmpty()) {
        return {};
    }
    for (const QString& candidato : {base + QLatin1Char('/') + relativo, base + QStringLiteral("/../") + relativo}) {
        if (QFileInfo(candidato).isFile()) {
            return QFileInfo(candidato).canonicalFilePath();
        }
    }
    return {};
}

// The manager program the terminal starts when the manager does not answer
// (tef/Tef_dial.exe): a small script that runs the TEF manager simulator of
// this build on the terminal's tef folder. Without the simulator beside the
// program (tools/tefsim/pdv_tefsim) no script is written, and the terminal
// tells that the manager was not found, as it would on a shop's machine.
void criaGerenciadorTef(const QString& pasta)
{
    const QString tef = pasta + QStringLiteral("/tef");
    QDir().mkpath(tef);
    const QString simulador = daCompilacao(QStringLiteral("tools/tefsim/pdv_tefsim"));
    if (simulador.isEmpty() || !QFileInfo(simulador).isExecutable()) {
        return;
    }
    QFile script(tef + QStringLiteral("/Tef_dial.exe"));
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return;
    }
    // The paths are quoted for the shell; a quote inside one is escaped.
    auto citado = [](QString s) { return QLatin1Char('\'') + s.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\''); };
    script.write(QStringLiteral("#!/bin/sh\n# TEF manager of the demo terminal: the simulator on this folder.\n"
                                "exec %1 --pasta %2\n")
                     .arg(citado(simulador), citado(tef))
                     .toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

// The SAT library of the demo terminal (SAT/libsatsim.so, as its settings
// name it): a link to the unit emulator of this build, so a rebuilt
// emulator is the one the terminal loads. Without the emulator nothing is
// linked and issuing a sale tells that the library was not found, as it
// would on a shop's machine without its unit's library.
void criaEmuladorSat(const QString& pasta)
{
    const QString emulador = daCompilacao(QStringLiteral("tools/satemu/libpdv_satemu.so"));
    if (emulador.isEmpty()) {
        return;
    }
    const QString destino = pasta + QStringLiteral("/SAT/libsatsim.so");
    QFile::remove(destino);
    QFile::link(emulador, destino);
}

// cupom.ini: every slip and the order receipt become files in the
// terminal's "impressos" folder, so a newcomer sees each one without a
// printer (and a machine's own default printer gets nothing).
void gravaCupomIni()
{
    IniFile cupom(caminhoTerminal(QStringLiteral("cupom.ini")));
    cupom.writeString(QStringLiteral("IMPRESSORA"), QStringLiteral("NOME"), QByteArrayLiteral("impressos\\"));
    cupom.writeString(QStringLiteral("IMPRESSORA"), QStringLiteral("PADRAO"), QByteArrayLiteral("impressos\\"));
    if (!cupom.save()) {
        throw std::runtime_error(
            QStringLiteral("Não foi possível gravar %1: %2").arg(cupom.path(), cupom.errorString()).toStdString());
    }
}

} // namespace

DemoResultado criaTerminalDemo(const QString& dir)
{
    const QString pasta = QDir(dir).absolutePath();
    const QString banco = pasta + QStringLiteral("/Dados/DADOS.GDB");
    if (QFileInfo::exists(banco)) {
        throw std::runtime_error(
            QStringLiteral("Já existe um banco de dados em %1; o terminal de demonstração não foi criado.")
                .arg(banco)
                .toStdString());
    }

    for (const char* sub : {"Dados", "imagens", "SAT", "Menu Fiscal", "txt", "tabela", "Relatorios", "impressos"}) {
        const QString caminho = pasta + QLatin1Char('/') + QString::fromLatin1(sub);
        if (!QDir().mkpath(caminho)) {
            throw std::runtime_error(QStringLiteral("Não foi possível criar a pasta %1").arg(caminho).toStdString());
        }
    }

    Ambiente ambiente(pasta);
    const ConfigIni config = ConfigIni::defaults();

    DemoResultado r;
    r.pasta = pasta;
    r.usuarioAdmin = QString::fromLatin1(kUsuarioAdmin);
    r.senhaAdmin = QString::fromLatin1(kSenhaAdmin);
    r.usuarioOperador = QString::fromLatin1(kUsuarioOperador);
    r.senhaOperador = QString::fromLatin1(kSenhaOperador);

    db::Connection conn;
    const db::ConnectParams params{config.sPath, config.sUser, config.sPass, QString()};
    // The shop is filled row by row through the program's own saves, one
    // commit each: with synchronous writes that is one disk flush per row.
    // Nothing is at stake until the folder is complete, so the demo is built
    // without them and they are switched back on before it is handed over.
    conn.create(params, false);
    try {
        db::migrate(conn);
        ambiente.usaConexao(conn);
        r.produtos = CargaDemo(ambiente).executa();
        gravaArqVerifica(conn);
        criaGerenciadorTef(pasta);
        criaEmuladorSat(pasta);
        gravaCupomIni();
        conn.close();
        conn.open(params, true);
        conn.close();
        config.write(caminhoTerminal(QStringLiteral("config.ini")));
    } catch (...) {
        // Leave no half-built database behind: it would block the next try.
        try {
            conn.close();
        } catch (...) {
        }
        QFile::remove(config.sPath);
        throw;
    }
    return r;
}

} // namespace pdv::demo
