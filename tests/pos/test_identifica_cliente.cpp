// The customer identification of F2 against a real contacts table: the
// anonymous consumer on show (and its placeholder document hidden), the
// plate kept from the previous identification, the document check of the
// CPF box, the confirmation's refusals and what it leaves in the
// process-wide record, F4's pick and F3 bringing the consumer back.

#include "LojaTeste.h"
#include "Recusas.h"
#include "pos/IdentificaCliente.h"
#include "sales/ConfigEmpresa.h"

namespace pdv {
namespace {

// Checks the customer identification window against a scratch contacts table. FormShow loads the
// configured default contact into the process-wide gClienteCupom and into the window's boxes.
// SelecionaContato swaps the boxes for another contact, Confirmar validates the boxes and copies
// them into gClienteCupom, and Cancelar restores the default contact. Every test starts from the
// fixture's two contacts, with id 5 as the default, and uses the fixture's own window member.
// ValidaDocumentoCliente and ListaContatos are exercised on their own, without the window.
class IdentificaCliente : public test::LojaTeste {
protected:
    void SetUp() override
    {
        LojaTeste::SetUp();
        // Contact 5 carries an all-ones placeholder document, and contact 8 a document whose check
        // digits are valid; the tests rely on that difference.
        insereContato(5, "CONSUMIDOR", "11111111111", "SP");
        insereContato(8, "MARIA DA SILVA", "529.982.247-25", "MG");
        // Default contact id read by FormShow and Cancelar; the tests that set it to 0 or 8
        // override this.
        gConfigEmpresa.CLIENTE_PADRAO = 5;
    }

    void insereContato(int id, const char* nome, const char* documento, const char* uf)
    {
        // Every column but name, document and state is derived from the id, so contact 5 gets "RUA
        // 5", number "50" and identity "RG5", the values the assertions look for; ativo 'T' keeps
        // the contact in ListaContatos.
        c().execute("insert into contato (id, nome, endereco, num_end, complemento, bairro_end, cidade_end, uf_end, "
                    "cep_end, cnpj_cpf, insc_rg, ativo) values (:id, :nome, :end, :num, :compl, :bairro, :cidade, "
                    ":uf, :cep, :doc, :rg, 'T')",
                    {{"id", id},
                     {"nome", nome},
                     {"end", QStringLiteral("RUA %1").arg(id)},
                     {"num", QString::number(id * 10)},
                     {"compl", "FUNDOS"},
                     {"bairro", "CENTRO"},
                     {"cidade", "CAMPINAS"},
                     {"uf", uf},
                     {"cep", "13000-000"},
                     {"doc", documento},
                     {"rg", QStringLiteral("RG%1").arg(id)}});
    }

    pos::TIdentificaCliente janela;
};

TEST_F(IdentificaCliente, ShowFillsTheAnonymousConsumerAndHidesItsPlaceholderDocument)
{
    // Seeds the record with a different contact, so the test shows which fields FormShow
    // overwrites and which (plate "ABC1234", odometer "1500") it carries over.
    gClienteCupom = {8, "OUTRO", "X", "1", "", "", "", "RJ", "", "529.982.247-25", "", "ABC1234", "1500"};
    janela.FormShow();

    EXPECT_EQ(janela.IDCLiente, 5);
    // sOK stays false until a Confirmar succeeds.
    EXPECT_FALSE(janela.sOK);
    // The record is the consumer as stored; the plate and odometer are the
    // previous identification's.
    EXPECT_EQ(gClienteCupom.ID, 5);
    EXPECT_EQ(gClienteCupom.Cliente, "CONSUMIDOR");
    EXPECT_EQ(gClienteCupom.CPF, "11111111111");
    EXPECT_EQ(gClienteCupom.Endereco, "RUA 5");
    EXPECT_EQ(gClienteCupom.Numero, "50");
    EXPECT_EQ(gClienteCupom.Complemento, "FUNDOS");
    EXPECT_EQ(gClienteCupom.Bairro, "CENTRO");
    EXPECT_EQ(gClienteCupom.Cidade, "CAMPINAS");
    EXPECT_EQ(gClienteCupom.UF, "SP");
    EXPECT_EQ(gClienteCupom.Cep, "13000-000");
    EXPECT_EQ(gClienteCupom.Identidade, "RG5");
    EXPECT_EQ(gClienteCupom.Placa, "ABC1234");
    EXPECT_EQ(gClienteCupom.Odometro, "1500");
    // The boxes show it without the placeholder's name and document.
    EXPECT_EQ(janela.campos.Cliente, "");
    EXPECT_EQ(janela.campos.CPF, "");
    EXPECT_EQ(janela.campos.Endereco, "RUA 5");
    EXPECT_EQ(janela.campos.Placa, "ABC1234");
}

TEST_F(IdentificaCliente, AConsumerWithARealDocumentIsShownWithIt)
{
    // With contact 8, whose document passes its check, as the default, both name and document are
    // shown.
    gConfigEmpresa.CLIENTE_PADRAO = 8;
    janela.FormShow();
    EXPECT_EQ(janela.IDCLiente, 8);
    EXPECT_EQ(janela.campos.Cliente, "MARIA DA SILVA");
    EXPECT_EQ(janela.campos.CPF, "529.982.247-25");
}

TEST_F(IdentificaCliente, DocumentOfTheCpfBoxWhenLeft)
{
    struct Caso {
        const char* texto;
        const char* digitos; // nullptr: refused
    };
    // Accepted entries come back as bare digits, with dots, slash, dash and surrounding spaces
    // removed; 11 digits are checked as a CPF, 14 as a CNPJ, and any other count is refused with
    // the same message.
    const Caso casos[] = {
        {"529.982.247-25", "52998224725"},
        {"52998224725", "52998224725"},
        {"11.222.333/0001-81", "11222333000181"},
        {" 11222333000181 ", "11222333000181"},
        {"529.982.247-26", nullptr},    // CPF check digit wrong
        {"11.222.333/0001-82", nullptr}, // CNPJ check digit wrong
        {"", nullptr},
        {"   ", nullptr},
        {"5299822472", nullptr},         // 10 digits
        {"529982247250", nullptr},       // 12 digits
        {"1122233300018", nullptr},      // 13 digits
        {"112223330001810", nullptr},    // 15 digits
        {"ABC", nullptr},
    };
    for (const Caso& c : casos) {
        QString lido;
        // recusaDe runs the call and yields the refusal it raised, empty when the call went
        // through; lido keeps its default when the call is refused.
        const auto recusa = test::recusaDe([&] { lido = pos::ValidaDocumentoCliente(c.texto); });
        if (c.digitos) {
            EXPECT_FALSE(recusa) << c.texto;
            EXPECT_EQ(lido, c.digitos) << c.texto;
        } else {
            ASSERT_TRUE(recusa) << c.texto;
            EXPECT_EQ(recusa->texto(), QString::fromUtf8(pos::kMsgDocumentoInvalido)) << c.texto;
        }
    }
}

TEST_F(IdentificaCliente, ConfirmCopiesEveryBoxIntoTheRecord)
{
    janela.FormShow();
    // Overwrites every box after FormShow; the leading 0 in the ID slot does not reach the record,
    // whose ID stays the window's contact 5.
    janela.campos = {0, "JOAO", "AV BRASIL", "12", "AP 3", "JARDIM", "SUMARE", "SP", "13170-000",
                     "529.982.247-25", "MG123", "xyz-9876", "88000"};
    ASSERT_TRUE(janela.Confirmar());
    EXPECT_TRUE(janela.sOK);
    EXPECT_EQ(gClienteCupom.ID, 5);
    EXPECT_EQ(gClienteCupom.Cliente, "JOAO");
    EXPECT_EQ(gClienteCupom.Endereco, "AV BRASIL");
    EXPECT_EQ(gClienteCupom.Numero, "12");
    EXPECT_EQ(gClienteCupom.Complemento, "AP 3");
    EXPECT_EQ(gClienteCupom.Bairro, "JARDIM");
    EXPECT_EQ(gClienteCupom.Cidade, "SUMARE");
    EXPECT_EQ(gClienteCupom.UF, "SP");
    EXPECT_EQ(gClienteCupom.Cep, "13170-000");
    EXPECT_EQ(gClienteCupom.CPF, "529.982.247-25");
    EXPECT_EQ(gClienteCupom.Identidade, "MG123");
    // A plate as the sale's 7-character column keeps it.
    EXPECT_EQ(gClienteCupom.Placa, "XYZ9876");
    EXPECT_EQ(gClienteCupom.Odometro, "88000");
    // A successful confirmation writes no message to the operator log.
    EXPECT_TRUE(op.log.empty());
}

TEST_F(IdentificaCliente, ConfirmChecksANonEmptyDocumentOnly)
{
    struct Caso {
        const char* cpf;
        bool aceito;
    };
    // Unlike ValidaDocumentoCliente, this check accepts an empty box, and the document is kept as
    // typed, punctuation included, instead of being reduced to digits.
    const Caso casos[] = {
        {"", true}, // nothing typed: a sale without a document
        {"529.982.247-25", true},
        {"11.222.333/0001-81", true}, // a company's CNPJ is a document too
        {"529.982.247-26", false},
        {"11.222.333/0001-82", false},
        {"12345", false},
    };
    for (const Caso& c : casos) {
        // Clears the record so each case starts from what FormShow alone puts in it.
        gClienteCupom = {};
        janela.FormShow();
        janela.campos.Cliente = "FULANO";
        janela.campos.CPF = c.cpf;
        bool confirmado = false;
        const auto recusa = test::recusaDe([&] { confirmado = janela.Confirmar(); });
        if (c.aceito) {
            EXPECT_FALSE(recusa) << c.cpf;
            EXPECT_TRUE(confirmado && janela.sOK) << c.cpf;
            EXPECT_EQ(gClienteCupom.CPF, c.cpf);
            EXPECT_EQ(gClienteCupom.Cliente, "FULANO");
        } else {
            ASSERT_TRUE(recusa) << c.cpf;
            // A refused document raises the CPF message, not the document message of
            // ValidaDocumentoCliente.
            EXPECT_EQ(recusa->texto(), QString::fromUtf8(pos::kMsgCPFInvalido));
            EXPECT_FALSE(janela.sOK) << c.cpf;
            // Nothing typed reached the record.
            EXPECT_EQ(gClienteCupom.Cliente, "CONSUMIDOR") << c.cpf;
        }
    }
}

TEST_F(IdentificaCliente, ConfirmWithoutAContactWarnsAndLeavesTheRecord)
{
    // With no default contact, FormShow finds nothing to load and the record's name stays empty.
    gConfigEmpresa.CLIENTE_PADRAO = 0;
    janela.FormShow();
    janela.campos.Cliente = "JOAO";
    EXPECT_FALSE(janela.Confirmar());
    EXPECT_FALSE(janela.sOK);
    // Exactly one warning is raised, asking for a default contact to be selected.
    EXPECT_EQ(op.texts("warn"), QStringList{QString::fromUtf8(pos::kMsgSelecioneClientePadrao)});
    EXPECT_EQ(gClienteCupom.Cliente, "");

    // A contact picked afterwards makes it confirmable.
    ASSERT_TRUE(janela.SelecionaContato(8));
    EXPECT_TRUE(janela.Confirmar());
    EXPECT_EQ(gClienteCupom.ID, 8);
}

TEST_F(IdentificaCliente, PickedContactFillsTheBoxesAndKeepsThePlate)
{
    janela.FormShow();
    janela.campos.Placa = "ABC1234";
    janela.campos.Odometro = "77";
    // An unknown id is refused, and the window keeps its current contact.
    EXPECT_FALSE(janela.SelecionaContato(999));
    EXPECT_EQ(janela.IDCLiente, 5);

    ASSERT_TRUE(janela.SelecionaContato(8));
    EXPECT_EQ(janela.IDCLiente, 8);
    EXPECT_EQ(janela.campos.Cliente, "MARIA DA SILVA");
    EXPECT_EQ(janela.campos.CPF, "529.982.247-25");
    EXPECT_EQ(janela.campos.Identidade, "RG8");
    EXPECT_EQ(janela.campos.UF, "MG");
    EXPECT_EQ(janela.campos.Endereco, "RUA 8");
    // Picking a contact rewrites the contact's boxes but leaves the plate and odometer typed
    // earlier.
    EXPECT_EQ(janela.campos.Placa, "ABC1234");
    EXPECT_EQ(janela.campos.Odometro, "77");
    ASSERT_TRUE(janela.Confirmar());
    EXPECT_EQ(gClienteCupom.ID, 8);
    EXPECT_EQ(gClienteCupom.Cliente, "MARIA DA SILVA");
    EXPECT_EQ(gClienteCupom.Placa, "ABC1234");
}

TEST_F(IdentificaCliente, CancelBringsTheConsumerBack)
{
    // This plate sits in the record before FormShow, so it is the one FormShow carries over.
    gClienteCupom.Placa = "ABC1234";
    janela.FormShow();
    ASSERT_TRUE(janela.SelecionaContato(8));
    janela.campos.Placa = "ZZZ0000";
    // Cancelar discards both the picked contact 8 and the retyped plate "ZZZ0000". It reloads
    // contact 5 with the record's earlier plate and blanks the placeholder's boxes again.
    janela.Cancelar();
    EXPECT_FALSE(janela.sOK);
    EXPECT_EQ(janela.IDCLiente, 5);
    EXPECT_EQ(gClienteCupom.ID, 5);
    EXPECT_EQ(gClienteCupom.Cliente, "CONSUMIDOR");
    EXPECT_EQ(gClienteCupom.Placa, "ABC1234");
    EXPECT_EQ(janela.campos.Cliente, "");
    EXPECT_EQ(janela.campos.CPF, "");
}

TEST_F(IdentificaCliente, ContactListSkipsInactiveContactsAndSortsByName)
{
    // Contact 9 is active and contact 10 inactive; both lack the other columns, which the list
    // does not need.
    c().execute("insert into contato (id, nome, ativo) values (9, 'ANTONIO', 'T')");
    c().execute("insert into contato (id, nome, ativo) values (10, 'BRUNO', 'F')");
    const std::vector<pos::TContatoLista> lista = pos::ListaContatos();
    QStringList nomes;
    for (const pos::TContatoLista& l : lista) {
        nomes << QStringLiteral("%1:%2").arg(l.id).arg(l.nome);
    }
    // Sorted by name, not by id; BRUNO is missing because it is inactive.
    EXPECT_EQ(nomes, (QStringList{"9:ANTONIO", "5:CONSUMIDOR", "8:MARIA DA SILVA"}));
    // The last entry, MARIA DA SILVA, brings its document and state along.
    EXPECT_EQ(lista.back().documento, "529.982.247-25");
    EXPECT_EQ(lista.back().uf, "MG");
}

} // namespace
} // namespace pdv
