// The customer list and form on the offscreen platform over a real
// database: searching by name and by code (a code that is not a number is a
// message), picking a customer, and a form whose pasted document is checked
// again at F4 before anything is saved.

#include "../ui/UiTestApp.h"

#include "LojaTeste.h"
#include "registration/DmClientes.h"
#include "registration/RegrasCadastro.h"
#include "sales/DmTramix.h"
#include "ui/FrmClientes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QtTest/QTest>

namespace pdv {
namespace {

class JanelaClientes : public test::LojaTeste {
protected:
    // Creates the sales module over the test connection and the customer module, then adds the
    // data the tests need. The IBGE row ('35' + '50308') is what makes the form's CODCIDADE
    // 3550308 a known city.
    void SetUp() override
    {
        LojaTeste::SetUp();
        tramix.DataModuleCreate(banco.conn());
        clientes.DataModuleCreate();
        c().execute("insert into cod_mun_ibge (cod_uf, cod_municipio, uf_sigla, municipio) values ('35', '50308', 'SP', 'SAO PAULO')");
        int id = 101; // the generator starts below: new customers get 1, 2...
        // Adds three active contacts: 101 MARIA, 102 MARCOS and 103 ANAMARIA. The code search
        // below expects 102 to be MARCOS. A name search for MAR leaving out ANAMARIA shows the
        // match is on the start of the name.
        for (const char* nome : {"MARIA", "MARCOS", "ANAMARIA"}) {
            c().execute("insert into contato (id, nome, ativo) values (:i, :n, 'T')", {{"i", id++}, {"n", nome}});
        }
    }

    // Reads the grid's NOME column, found by header text (any case) rather than by position. The
    // result is sorted, so the tests do not depend on row order. If no header is NOME, the list is
    // empty.
    QStringList nomes(ui::TFrmClientes& j) const
    {
        QStringList l;
        const QAbstractItemModel* m = j.grade()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            for (int col = 0; col < m->columnCount(); ++col) {
                if (m->headerData(col, Qt::Horizontal).toString().compare("NOME", Qt::CaseInsensitive) == 0) {
                    l << m->index(r, col).data().toString();
                }
            }
        }
        l.sort();
        return l;
    }

    TDmTramix tramix;
    TDmClientes clientes;
};

TEST_F(JanelaClientes, SearchesAndPicksACustomer)
{
    ui::TFrmClientes j(clientes, tramix);
    j.sApenasConsulta = true;
    j.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&j));
    // Before any search, all three contacts are listed.
    EXPECT_EQ(nomes(j), (QStringList{"ANAMARIA", "MARCOS", "MARIA"}));

    j.busca()->setText("MAR");
    QTest::keyClick(j.busca(), Qt::Key_Return);
    EXPECT_EQ(nomes(j), (QStringList{"MARCOS", "MARIA"}));

    j.tipoPesquisa()->setCurrentIndex(0); // Código
    j.busca()->setText("abc");
    QTest::keyClick(j.busca(), Qt::Key_Return);
    // Searching by code for a value that is not a number gives exactly one warning with this text.
    EXPECT_EQ(op.texts("warn"), QStringList{QString::fromUtf8(kMsgCodigoNaoNumerico)});

    j.busca()->setText("102");
    QTest::keyClick(j.busca(), Qt::Key_Return);
    ASSERT_EQ(nomes(j), QStringList{"MARCOS"});
    // With focus on the grid and the first row current, Return picks that row: sCodCli gets its ID
    // and the dialog is accepted.
    j.grade()->setFocus();
    j.grade()->setCurrentIndex(j.grade()->model()->index(0, 0));
    QTest::keyClick(j.grade(), Qt::Key_Return);
    EXPECT_EQ(j.sCodCli, 102);
    EXPECT_EQ(j.result(), QDialog::Accepted);
}

TEST_F(JanelaClientes, PastedDocumentIsCheckedAtConfirm)
{
    ui::TFrmCadastroCliente f(clientes, tramix, 0);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // Fields are reached by their column names and filled with setText, which is not the same as
    // the operator typing and leaving the field.
    f.campo("NOME")->setText("JOAO");
    f.campo("CODCIDADE")->setText("3550308");
    f.campo("ENDERECO")->setText("RUA A");
    f.campo("CEP_END")->setText("01001-000");
    // Pasted, never left: F4 checks it anyway.
    f.campo("CNPJ_CPF")->setText("529.982.247-24");
    // A refused confirm warns once, writes nothing (still the three contacts from SetUp) and
    // leaves the form open for a correction.
    f.confirmar();
    EXPECT_EQ(op.texts("warn"), QStringList{QString::fromUtf8(kMsgDocumentoInvalido)});
    EXPECT_EQ(c().scalar("select count(*) from contato").toInt(), 3);
    EXPECT_TRUE(f.isVisible());

    // The same form, with only the document changed, saves. If it does not, the failure message
    // joins every text the operator was shown.
    f.campo("CNPJ_CPF")->setText("529.982.247-25");
    f.confirmar();
    ASSERT_GT(f.idGravado(), 0) << op.allTexts().join('|').toStdString();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    const int id = f.idGravado();
    // ENDERECO is written to END_ENTREGA, CEP_END is stored without its hyphen ("01001-000"
    // becomes "01001000"), and the contact is saved with tipo_contato "A".
    EXPECT_EQ(c().scalar("select end_entrega from contato where id = :i", {{"i", id}}).toString(), "RUA A");
    EXPECT_EQ(c().scalar("select cep_end from contato where id = :i", {{"i", id}}).toString(), "01001000");
    EXPECT_EQ(c().scalar("select tipo_contato from contato where id = :i", {{"i", id}}).toString(), "A");
}

} // namespace
} // namespace pdv
