// The registration base window on the offscreen platform, driven by its
// keys over a small table of its own in a real database: F2 starts one new
// row, F4 saves it (and a row typed over), F3 and F5 ask first, a save the
// database refuses keeps everything typed, and the window cannot be closed
// with a row half typed.

#include "UiTestApp.h"

#include "LojaTeste.h"
#include "common/db/DataSetModel.h"
#include "shell/CadPadrao.h"
#include "ui/FrmCadPadrao.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>

#include <memory>

namespace pdv {
namespace {

// A registration window of two boxes over cad_teste (ID, NOME). An empty box
// is a null column, so the database's NOT NULL can refuse it.
class CadTeste : public ui::TFrmCadPadrao {
public:
    // Connects textEdited rather than textChanged: Qt emits textEdited only for typing, so the
    // setText calls in mostraCampos that fill the boxes from a row never count as a change.
    explicit CadTeste(db::DataSet& ds)
        : TFrmCadPadrao(ds)
        , m_ds(ds)
    {
        setWindowTitle(QStringLiteral("Cadastro de Teste"));
        id = new QLineEdit(this);
        id->setObjectName(QStringLiteral("EdtId"));
        nome = new QLineEdit(this);
        nome->setObjectName(QStringLiteral("EdtNome"));
        camposLayout()->addWidget(id);
        camposLayout()->addWidget(nome);
        for (QLineEdit* e : {id, nome}) {
            connect(e, &QLineEdit::textEdited, this, &TFrmCadPadrao::campoAlterado);
        }
        // Left until both boxes exist and are connected, because mostraCampos dereferences id and
        // nome without a null check.
        atualizaTela();
    }

    QLineEdit* id = nullptr;
    QLineEdit* nome = nullptr;

protected:
    // A row is shown only while the set is open and either editing or on a record (recNo >= 0);
    // otherwise both boxes are emptied. During F2's insert, editing is true, so the blank new row
    // shows as two empty boxes.
    void mostraCampos() override
    {
        const bool temLinha = m_ds.isOpen() && (m_ds.editing() || m_ds.recNo() >= 0);
        id->setText(temLinha ? m_ds.text(QStringLiteral("ID")) : QString());
        nome->setText(temLinha ? m_ds.text(QStringLiteral("NOME")) : QString());
    }
    // An empty box is written as a null QVariant rather than an empty string or zero, so the NOT
    // NULL columns make the database refuse the save. The ID text goes through toInt, so "7" is
    // stored as 7.
    void leCampos() override
    {
        m_ds.setField(QStringLiteral("ID"), id->text().isEmpty() ? QVariant() : QVariant(id->text().toInt()));
        m_ds.setField(QStringLiteral("NOME"), nome->text().isEmpty() ? QVariant() : QVariant(nome->text()));
    }
    // The test expects this box to hold the focus right after F2.
    QWidget* primeiroCampo() const override { return id; }

private:
    // This is a reference to the fixture's dataset, not a copy: the window reads from and writes
    // to the same set the tests inspect.
    db::DataSet& m_ds;
};

class JanelaCadPadrao : public test::LojaTeste {
protected:
    // The table is created and seeded before ds.open, so the query sees rows 1 and 2. The window
    // is built only after the set is open. The test waits for the window to become active so that
    // later key clicks reach it.
    void SetUp() override
    {
        LojaTeste::SetUp();
        c().execute("create table cad_teste (id integer not null primary key, nome varchar(30) not null)");
        c().execute("insert into cad_teste (id, nome) values (1, 'BANANA')");
        c().execute("insert into cad_teste (id, nome) values (2, 'ABACATE')");
        ds.open(QStringLiteral("select id, nome from cad_teste order by id"));
        janela = std::make_unique<CadTeste>(ds);
        janela->show();
        janela->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(janela.get()));
    }
    void TearDown() override
    {
        // A test that left a row in edit must not hang on the refusal.
        if (ds.editing()) {
            ds.cancel();
        }
        // Destroys the window before the base fixture's own teardown runs.
        janela.reset();
        LojaTeste::TearDown();
    }

    // Sends the key where an operator's key would land, which is the focused box. When nothing has
    // the focus, it falls back to the window itself.
    void tecla(Qt::Key k)
    {
        QWidget* alvo = janela->focusWidget() ? janela->focusWidget() : janela.get();
        QTest::keyClick(alvo, k);
    }
    // selectAll makes the typed text replace the box's contents instead of appending to them. For
    // example, "BANANA" becomes "BANANA PRATA", not "BANANABANANA PRATA".
    void digita(QLineEdit* e, const QString& texto)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, texto);
    }

    // "ID=NOME" of each row, in key order.
    QStringList noBanco()
    {
        QStringList linhas;
        for (const auto& r : c().query("select id, nome from cad_teste order by id")) {
            linhas << r.text("ID") + '=' + r.text("NOME");
        }
        return linhas;
    }
    // Reads the grid's model rather than the database, so a row that is still being typed shows up
    // here. A blank new row appears as "=", from its two empty cells.
    QStringList naGrade() const
    {
        QStringList linhas;
        const QAbstractItemModel* m = janela->grade()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            linhas << m->index(r, 0).data().toString() + '=' + m->index(r, 1).data().toString();
        }
        return linhas;
    }
    // Finds the button by its object name.
    bool habilitado(const char* nome) const { return janela->findChild<QPushButton*>(nome)->isEnabled(); }

    // Declared before janela, so it is destroyed after the window that holds a reference to it.
    db::DataSet ds{QStringLiteral("CAD_TESTE")};
    std::unique_ptr<CadTeste> janela;
};

TEST_F(JanelaCadPadrao, ButtonsCarryTheirCaptionsAndFollowTheEditState)
{
    EXPECT_EQ(janela->findChild<QPushButton*>("BtnIncluir")->text(), "F2 - &Incluir");
    EXPECT_EQ(janela->findChild<QPushButton*>("BtnExcluir")->text(), "F3 - &Excluir");
    EXPECT_EQ(janela->findChild<QPushButton*>("BtnConfirmar")->text(), "F4 - &Confirmar");
    EXPECT_EQ(janela->findChild<QPushButton*>("BtnCancelar")->text(), "F5 - C&ancelar");

    EXPECT_TRUE(habilitado("BtnIncluir"));
    EXPECT_TRUE(habilitado("BtnExcluir"));
    EXPECT_FALSE(habilitado("BtnConfirmar"));
    EXPECT_FALSE(habilitado("BtnCancelar"));
    // F4 and F5 do nothing while their buttons are off (no question asked).
    tecla(Qt::Key_F4);
    tecla(Qt::Key_F5);
    EXPECT_EQ(ds.state(), db::DataSet::State::Browse);

    tecla(Qt::Key_F2);
    EXPECT_FALSE(habilitado("BtnIncluir"));
    EXPECT_TRUE(habilitado("BtnConfirmar"));
    EXPECT_TRUE(habilitado("BtnCancelar"));
    // The grid stays on the row being typed.
    EXPECT_FALSE(janela->grade()->isEnabled());
    EXPECT_EQ(janela->focusWidget(), janela->id);
    // No operator message was raised anywhere along the way.
    EXPECT_TRUE(op.log.empty()) << op.allTexts().join('|').toStdString();
}

TEST_F(JanelaCadPadrao, F2AppendsOneRowAndASecondF2WhileTypingAddsNothing)
{
    tecla(Qt::Key_F2);
    ASSERT_EQ(ds.state(), db::DataSet::State::Insert);
    // F2 appends exactly one blank row, at the end of the grid.
    EXPECT_EQ(naGrade(), (QStringList{"1=BANANA", "2=ABACATE", "="}));
    digita(janela->id, "7");
    // A second F2 while inserting neither adds a row nor wipes the "7" already typed.
    tecla(Qt::Key_F2);
    EXPECT_EQ(ds.state(), db::DataSet::State::Insert);
    EXPECT_EQ(naGrade(), (QStringList{"1=BANANA", "2=ABACATE", "="}));
    EXPECT_EQ(janela->id->text(), "7");
    EXPECT_EQ(noBanco(), (QStringList{"1=BANANA", "2=ABACATE"}));
}

TEST_F(JanelaCadPadrao, F4SavesANewRowAndARowTypedOver)
{
    tecla(Qt::Key_F2);
    digita(janela->id, "3");
    digita(janela->nome, "CAQUI");
    tecla(Qt::Key_F4);
    EXPECT_EQ(ds.state(), db::DataSet::State::Browse);
    EXPECT_FALSE(ds.hasChanges());
    EXPECT_EQ(noBanco(), (QStringList{"1=BANANA", "2=ABACATE", "3=CAQUI"}));

    // Choosing the first row in the grid and typing over its name edits it.
    janela->grade()->setCurrentIndex(janela->modelo()->index(0, 0));
    EXPECT_EQ(janela->nome->text(), "BANANA");
    digita(janela->nome, "BANANA PRATA");
    EXPECT_EQ(ds.state(), db::DataSet::State::Edit);
    EXPECT_TRUE(habilitado("BtnConfirmar"));
    tecla(Qt::Key_F4);
    EXPECT_EQ(ds.state(), db::DataSet::State::Browse);
    EXPECT_EQ(noBanco(), (QStringList{"1=BANANA PRATA", "2=ABACATE", "3=CAQUI"}));

    // What was saved is there when the table is read again.
    ds.open();
    janela->atualizaTela();
    EXPECT_EQ(naGrade(), (QStringList{"1=BANANA PRATA", "2=ABACATE", "3=CAQUI"}));
    EXPECT_TRUE(op.log.empty()) << op.allTexts().join('|').toStdString();
}

TEST_F(JanelaCadPadrao, F3AsksAndDeletesFromTheDatabaseOnlyOnYes)
{
    struct Caso {
        bool resposta;
        QStringList depois;
    };
    // The order of the cases matters. "No" runs first, so row 2 still exists when the "yes" case
    // deletes it.
    const Caso casos[] = {
        {false, {"1=BANANA", "2=ABACATE"}},
        {true, {"1=BANANA"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.resposta ? "yes" : "no");
        op.clear();
        // Row 2 (ABACATE) is selected again in each pass before F3 is pressed.
        janela->grade()->setCurrentIndex(janela->modelo()->index(1, 0));
        ASSERT_EQ(ds.integer("ID"), 2);
        // The answer is queued before F3 so that the scripted operator can give it to the confirm
        // question.
        op.confirmations.push_back(caso.resposta);
        tecla(Qt::Key_F3);
        EXPECT_EQ(op.texts("confirm"), QStringList{"Confirma a exclusão deste registro?"});
        EXPECT_EQ(noBanco(), caso.depois);
        EXPECT_EQ(naGrade(), caso.depois);
        EXPECT_FALSE(ds.hasChanges());
    }

    // No while a row is being typed over: the typing stays in the boxes.
    op.clear();
    janela->grade()->setCurrentIndex(janela->modelo()->index(0, 0));
    digita(janela->nome, "BANANA PRATA");
    op.confirmations.push_back(false);
    tecla(Qt::Key_F3);
    EXPECT_EQ(op.texts("confirm"), QStringList{"Confirma a exclusão deste registro?"});
    EXPECT_EQ(ds.state(), db::DataSet::State::Edit);
    EXPECT_EQ(janela->nome->text(), "BANANA PRATA");
    EXPECT_EQ(noBanco(), QStringList{"1=BANANA"});
}

TEST_F(JanelaCadPadrao, F5AsksAndDiscardsOnYesOrKeepsTypingOnNo)
{
    struct Caso {
        const char* nome;
        bool novaLinha;
        bool resposta;
        db::DataSet::State estado;
        QStringList grade;
        QString nomeNaCaixa;
    };
    // Every case starts from the row BANANA. The "yes" cases therefore expect "BANANA" back in the
    // name box, and the "no" cases keep "CAQUI".
    const Caso casos[] = {
        {"new row, no", true, false, db::DataSet::State::Insert, {"1=BANANA", "2=ABACATE", "="}, "CAQUI"},
        {"new row, yes", true, true, db::DataSet::State::Browse, {"1=BANANA", "2=ABACATE"}, "BANANA"},
        {"typed over, no", false, false, db::DataSet::State::Edit, {"1=BANANA", "2=ABACATE"}, "CAQUI"},
        {"typed over, yes", false, true, db::DataSet::State::Browse, {"1=BANANA", "2=ABACATE"}, "BANANA"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        op.clear();
        // Selecting row 1 first makes each case start from the same record, whether or not a new
        // row follows.
        janela->grade()->setCurrentIndex(janela->modelo()->index(0, 0));
        if (caso.novaLinha) {
            tecla(Qt::Key_F2);
        }
        digita(janela->nome, "CAQUI");
        op.confirmations.push_back(caso.resposta);
        tecla(Qt::Key_F5);
        EXPECT_EQ(op.texts("confirm"), QStringList{"Confirma o cancelamento dos dados informados?"});
        EXPECT_EQ(ds.state(), caso.estado);
        EXPECT_EQ(naGrade(), caso.grade);
        EXPECT_EQ(janela->nome->text(), caso.nomeNaCaixa);
        EXPECT_EQ(noBanco(), (QStringList{"1=BANANA", "2=ABACATE"}));
        // Leave the row for the next case.
        if (ds.editing()) {
            op.confirmations.push_back(true);
            tecla(Qt::Key_F5);
        }
        // The next case relies on the set being back in Browse with no pending changes.
        ASSERT_EQ(ds.state(), db::DataSet::State::Browse);
        EXPECT_FALSE(ds.hasChanges());
    }
}

TEST_F(JanelaCadPadrao, ClosingWhileTypingIsRefusedOnceAndAfterConfirmingItCloses)
{
    // Both ways of closing must hit the same refusal: closing from the title bar, and Esc, which
    // is sent to the focused box.
    const std::vector<std::pair<const char*, std::function<void()>>> fechamentos{
        {"title bar", [&] { janela->close(); }},
        {"Esc", [&] { tecla(Qt::Key_Escape); }},
    };
    tecla(Qt::Key_F2);
    digita(janela->id, "3");
    digita(janela->nome, "CAQUI");
    for (const auto& [como, fecha] : fechamentos) {
        SCOPED_TRACE(como);
        op.clear();
        fecha();
        EXPECT_EQ(op.texts("warn"), QStringList{"É necessário confirmar ou cancelar os dados da OS!!!"});
        // Exactly one message: the warning itself, with no confirm question in front of it.
        EXPECT_EQ(op.log.size(), 1u) << op.allTexts().join('|').toStdString();
        EXPECT_TRUE(janela->isVisible());
        EXPECT_EQ(ds.state(), db::DataSet::State::Insert);
        EXPECT_EQ(janela->nome->text(), "CAQUI");
    }
    op.clear();
    // Once the row is saved, nothing is pending, so the next close goes through silently.
    tecla(Qt::Key_F4);
    EXPECT_EQ(noBanco(), (QStringList{"1=BANANA", "2=ABACATE", "3=CAQUI"}));
    janela->close();
    EXPECT_FALSE(janela->isVisible());
    EXPECT_TRUE(op.log.empty()) << op.allTexts().join('|').toStdString();
}

TEST_F(JanelaCadPadrao, ASaveTheDatabaseRefusesKeepsEverythingTypedInEdit)
{
    struct Caso {
        const char* nome;
        const char* id;
        const char* nomeDigitado; // empty: the NOT NULL name left blank
        const char* correcaoId;
        const char* correcaoNome;
    };
    // Blank name: the box becomes a null and violates NOT NULL. Key 2: it collides with the
    // existing primary key ABACATE. Each case is then fixed to a free key and a name and saved.
    const Caso casos[] = {
        {"name left blank", "3", "", "3", "CAQUI"},
        {"key already used", "2", "CAQUI", "4", "CAQUI"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        op.clear();
        tecla(Qt::Key_F2);
        digita(janela->id, caso.id);
        digita(janela->nome, caso.nomeDigitado);
        tecla(Qt::Key_F4);
        // The driver's text, in an error box, once.
        ASSERT_EQ(op.texts("error").size(), 1) << op.allTexts().join('|').toStdString();
        EXPECT_FALSE(op.texts("error").front().isEmpty());
        EXPECT_TRUE(ds.editing());
        EXPECT_TRUE(habilitado("BtnConfirmar"));
        EXPECT_TRUE(habilitado("BtnCancelar"));
        EXPECT_EQ(janela->id->text(), caso.id);
        EXPECT_EQ(janela->nome->text(), caso.nomeDigitado);
        EXPECT_EQ(noBanco(), (QStringList{"1=BANANA", "2=ABACATE"}));

        // Fixed, it saves; nothing of the refused attempt is written twice.
        op.clear();
        digita(janela->id, caso.correcaoId);
        digita(janela->nome, caso.correcaoNome);
        tecla(Qt::Key_F4);
        EXPECT_TRUE(op.log.empty()) << op.allTexts().join('|').toStdString();
        EXPECT_EQ(ds.state(), db::DataSet::State::Browse);
        EXPECT_EQ(noBanco(), (QStringList{"1=BANANA", "2=ABACATE", QString(caso.correcaoId) + "=CAQUI"}));
        // Removes the saved row and reloads both the set and the grid, so the next case starts
        // from just rows 1 and 2.
        c().execute("delete from cad_teste where id > 2");
        ds.open();
        janela->atualizaTela();
    }
}

} // namespace
} // namespace pdv
