// The lookup base window on the offscreen platform over a small table in a
// real database: on show its query runs on the main connection and the
// search box has the focus; title clicks sort; Enter and a double click
// choose the row under them also when the grid is sorted; Enter in the
// search box searches; Esc closes.

#include "UiTestApp.h"

#include "LojaTeste.h"
#include "ui/FormHelpers.h"
#include "ui/FrmConsPadrao.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QtTest/QTest>

#include <memory>

namespace pdv {
namespace {

const char* const kCriaTabela = "create table cad_teste (id integer not null primary key, nome varchar(30) not null)";

// A lookup over cad_teste: the search box filters by the start of the name.
class ConsTeste : public ui::TFrmConsPadrao {
public:
    explicit ConsTeste(db::DataSet& ds)
        : TFrmConsPadrao(ds)
    {
        setWindowTitle(QStringLiteral("Consulta de Teste"));
    }

    int escolhido = 0;

protected:
    void executaPesquisa() override
    {
        consulta().open(QStringLiteral("select id, nome from cad_teste where nome starting with :pNome order by id"),
                        {{QStringLiteral("pNome"), busca()->text()}});
    }
    void escolher() override
    {
        escolhido = consulta().integer(QStringLiteral("ID"));
        TFrmConsPadrao::escolher();
    }
};

class JanelaConsPadrao : public test::LojaTeste {
protected:
    void SetUp() override
    {
        LojaTeste::SetUp();
        c().execute(kCriaTabela);
        c().execute("insert into cad_teste (id, nome) values (1, 'BANANA')");
        c().execute("insert into cad_teste (id, nome) values (2, 'ABACATE')");
        c().execute("insert into cad_teste (id, nome) values (3, 'CAQUI')");
        janela = std::make_unique<ConsTeste>(ds);
    }

    void mostra()
    {
        janela->show();
        janela->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(janela.get()));
    }

    void clicaTitulo(int coluna)
    {
        QHeaderView* h = janela->grade()->horizontalHeader();
        const QPoint meio(h->sectionViewportPosition(coluna) + h->sectionSize(coluna) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, meio);
    }

    // The names as the grid shows them, top to bottom.
    QStringList nomes() const
    {
        QStringList l;
        const QAbstractItemModel* m = janela->grade()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            l << m->index(r, 1).data().toString();
        }
        return l;
    }

    db::DataSet ds{QStringLiteral("CAD_TESTE")};
    std::unique_ptr<ConsTeste> janela;
};

TEST_F(JanelaConsPadrao, OnShowTheQueryRunsOnTheMainConnectionAndTheSearchBoxHasTheFocus)
{
    // The query was left on another database: the window puts it back on
    // the main one.
    test::ScratchDatabase outro(false);
    outro.conn().execute(kCriaTabela);
    outro.conn().execute("insert into cad_teste (id, nome) values (9, 'OUTRO')");
    ds.setConnection(&outro.conn());

    mostra();
    EXPECT_EQ(janela->focusWidget(), janela->busca());
    EXPECT_TRUE(ds.isOpen());
    EXPECT_EQ(&ds.connection(), &c());
    EXPECT_EQ(nomes(), (QStringList{"BANANA", "ABACATE", "CAQUI"}));
    EXPECT_TRUE(op.log.empty()) << op.allTexts().join('|').toStdString();
}

TEST_F(JanelaConsPadrao, ClickingATitleSortsByThatColumn)
{
    mostra();
    struct Passo {
        int coluna;
        QStringList ordem;
    };
    // Every click sorts ascending: a second click on the same title keeps
    // the order.
    const Passo passos[] = {
        {1, {"ABACATE", "BANANA", "CAQUI"}},
        {1, {"ABACATE", "BANANA", "CAQUI"}},
        {0, {"BANANA", "ABACATE", "CAQUI"}},
    };
    for (const Passo& p : passos) {
        clicaTitulo(p.coluna);
        EXPECT_EQ(nomes(), p.ordem) << "after a click on column " << p.coluna;
        EXPECT_EQ(janela->ordenacao()->proxy()->colunaOrdenada(), p.coluna);
    }
}

TEST_F(JanelaConsPadrao, EnterOrADoubleClickChoosesTheRowUnderItInASortedGrid)
{
    const std::vector<std::pair<const char*, std::function<void(QTableView*, const QModelIndex&)>>> modos{
        {"Enter",
         [](QTableView* g, const QModelIndex& i) {
             g->setFocus();
             g->setCurrentIndex(i);
             QTest::keyClick(g, Qt::Key_Return);
         }},
        {"double click",
         [](QTableView* g, const QModelIndex& i) {
             const QPoint p = g->visualRect(i).center();
             // The first click of a double click selects the row.
             QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, p);
             QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, p);
         }},
    };
    for (const auto& [nome, escolhe] : modos) {
        SCOPED_TRACE(nome);
        janela = std::make_unique<ConsTeste>(ds);
        mostra();
        clicaTitulo(1);
        // Second row of the sorted grid: BANANA, the query's first row.
        QTableView* g = janela->grade();
        const QModelIndex banana = g->model()->index(1, 0);
        ASSERT_EQ(g->model()->index(1, 1).data().toString(), "BANANA");
        escolhe(g, banana);
        EXPECT_EQ(janela->escolhido, 1);
        EXPECT_EQ(ds.text("NOME"), "BANANA");
        EXPECT_FALSE(janela->isVisible());
        EXPECT_EQ(janela->result(), QDialog::Accepted);
    }
}

TEST_F(JanelaConsPadrao, EnterInTheSearchBoxSearchesAndEscCloses)
{
    mostra();
    QTest::keyClicks(janela->busca(), "CA");
    QTest::keyClick(janela->busca(), Qt::Key_Return);
    EXPECT_EQ(nomes(), QStringList{"CAQUI"});
    EXPECT_TRUE(janela->isVisible());
    EXPECT_EQ(janela->escolhido, 0);
    QTest::keyClick(janela->busca(), Qt::Key_Escape);
    EXPECT_FALSE(janela->isVisible());
    EXPECT_EQ(janela->result(), QDialog::Rejected);
    EXPECT_EQ(janela->escolhido, 0);
}

} // namespace
} // namespace pdv
