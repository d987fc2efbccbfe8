// The helpers every dialog shares: modal showing, Enter as Tab, the decimal
// comma, grid sorting by title and the record-button frame.

#include "UiTestApp.h"
#include "ui/FormHelpers.h"

#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <stdexcept>

using pdv::test::RespondeModal;
using namespace pdv::ui;

namespace {

// Key events from QTest need an active window, so this shows the window and waits for activation.
// It returns false if the window never becomes active, and SetUp asserts on that.
bool ativa(QWidget* janela)
{
    janela->show();
    QApplication::setActiveWindow(janela);
    janela->activateWindow();
    return QTest::qWaitForWindowActive(janela);
}

} // namespace

// ---------------------------------------------------------------------------
// MostraFormModal

namespace {

// Counts its own destructions in an int owned by the caller, so a test can tell whether the form
// was freed, and how many times.
class FormContado : public QDialog {
public:
    FormContado(int& destruidos, QWidget* parent = nullptr)
        : QDialog(parent)
        , m_destruidos(destruidos)
    {
        // A form that frees itself on close must still be freed only once.
        setAttribute(Qt::WA_DeleteOnClose);
    }
    ~FormContado() override { ++m_destruidos; }

private:
    int& m_destruidos;
};

// Throws from exec so the test can check that the form is still freed when the modal loop fails.
class FormQueFalha : public FormContado {
public:
    using FormContado::FormContado;
    int exec() override { throw std::runtime_error("falha na janela"); }
};

} // namespace

TEST(MostraFormModal, ReturnsTheResultAndFreesTheForm)
{
    struct Caso {
        bool aceita;
        int esperado;
    };
    // Both outcomes are checked. While the form is showing, no destruction may have happened yet;
    // after MostraFormModal returns, exactly one.
    for (const Caso caso : {Caso{true, QDialog::Accepted}, Caso{false, QDialog::Rejected}}) {
        int destruidos = 0;
        RespondeModal resposta([&](QWidget* modal) {
            EXPECT_EQ(destruidos, 0);
            auto* dlg = static_cast<QDialog*>(modal);
            caso.aceita ? dlg->accept() : dlg->reject();
        });
        EXPECT_EQ(MostraFormModal<FormContado>(destruidos), caso.esperado);
        EXPECT_TRUE(resposta.vista);
        EXPECT_EQ(destruidos, 1);
    }
}

TEST(MostraFormModal, FreesTheFormWhenAnExceptionLeavesIt)
{
    int destruidos = 0;
    // The exception leaves MostraFormModal, and the form is still destroyed once.
    EXPECT_THROW(MostraFormModal<FormQueFalha>(destruidos), std::runtime_error);
    EXPECT_EQ(destruidos, 1);
}

// ---------------------------------------------------------------------------
// EnterComoTab

class EnterComoTabTest : public ::testing::Test {
protected:
    // The focus order follows creation: four edits, with one disabled and one hidden, then a spin
    // box, a grid and the default button.
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&dialogo);
        for (const char* nome : {"EdtCodigo", "EdtDesabilitado", "EdtOculto", "EdtNome"}) {
            auto* edit = new QLineEdit(&dialogo);
            edit->setObjectName(QLatin1String(nome));
            layout->addWidget(edit);
        }
        spin = new QSpinBox(&dialogo);
        spin->setObjectName(QStringLiteral("EdtQuantidade"));
        layout->addWidget(spin);
        grade = new QTableView(&dialogo);
        modelo.setRowCount(2);
        modelo.setColumnCount(2);
        grade->setModel(&modelo);
        layout->addWidget(grade);
        botao = new QPushButton(QStringLiteral("Confirmar"), &dialogo);
        botao->setObjectName(QStringLiteral("BtnConfirmar"));
        botao->setDefault(true);
        layout->addWidget(botao);
        campo("EdtDesabilitado")->setEnabled(false);
        campo("EdtOculto")->setVisible(false);

        // These counters reveal Enter reaching the dialog's default button, either as an accept or
        // as a click.
        QObject::connect(&dialogo, &QDialog::accepted, [this] { ++aceites; });
        QObject::connect(botao, &QPushButton::clicked, [this] { ++cliques; });
        // The helper is parented to this dialog alone, which is why the other-window test sees no
        // effect.
        new EnterComoTab(&dialogo);
        ASSERT_TRUE(ativa(&dialogo));
    }

    QLineEdit* campo(const char* nome) { return dialogo.findChild<QLineEdit*>(QLatin1String(nome)); }

    // Focuses the widget, sends the key, and returns wherever the application focus ended up.
    QWidget* enterEm(QWidget* w, Qt::Key tecla = Qt::Key_Return)
    {
        w->setFocus();
        QTest::keyClick(w, tecla);
        return QApplication::focusWidget();
    }

    QDialog dialogo;
    QStandardItemModel modelo;
    QSpinBox* spin = nullptr;
    QTableView* grade = nullptr;
    QPushButton* botao = nullptr;
    int aceites = 0;
    int cliques = 0;
};

TEST_F(EnterComoTabTest, EnterMovesToTheNextEnabledVisibleControl)
{
    // Enter skips the disabled and hidden edits, going straight from EdtCodigo to EdtNome.
    EXPECT_EQ(enterEm(campo("EdtCodigo")), campo("EdtNome"));
    EXPECT_EQ(enterEm(campo("EdtNome")), spin);
    EXPECT_EQ(enterEm(spin), grade);
    // The keypad's Enter too.
    EXPECT_EQ(enterEm(campo("EdtCodigo"), Qt::Key_Enter), campo("EdtNome"));
    // Enter never reached the dialog's default button.
    EXPECT_EQ(aceites, 0);
    EXPECT_EQ(cliques, 0);
    EXPECT_TRUE(dialogo.isVisible());
}

TEST_F(EnterComoTabTest, AGridAndAButtonGetEnterAsUsual)
{
    // The helper stays out of a grid: the focus stays and Enter goes on as in
    // any dialog (here the grid leaves it to the default button).
    EXPECT_EQ(enterEm(grade), grade);
    // Each test builds a fresh fixture, so the counts here are 1 and then 2. The first click comes
    // from the default button; the second from the focused button.
    EXPECT_EQ(cliques, 1);
    // A focused button is pressed by Enter.
    EXPECT_EQ(enterEm(botao), botao);
    EXPECT_EQ(cliques, 2);
}

TEST_F(EnterComoTabTest, OtherWindowsAreNotAffected)
{
    // This dialog has no EnterComoTab, so Enter leaves the focus on a.
    QDialog outro;
    auto* layout = new QVBoxLayout(&outro);
    auto* a = new QLineEdit(&outro);
    auto* b = new QLineEdit(&outro);
    layout->addWidget(a);
    layout->addWidget(b);
    ASSERT_TRUE(ativa(&outro));
    EXPECT_EQ(enterEm(a), a);
}

// ---------------------------------------------------------------------------
// AjustaSeparadorDecimal

TEST(AjustaSeparadorDecimalTest, OnlyTheKeypadDecimalKeyBecomesTheComma)
{
    QWidget janela;
    auto* layout = new QVBoxLayout(&janela);
    auto* valor = new QLineEdit(&janela);
    auto* obs = new QLineEdit(&janela);
    layout->addWidget(valor);
    layout->addWidget(obs);
    janela.show();
    // Installed on valor only; obs keeps the normal key behaviour.
    new AjustaSeparadorDecimal(valor);

    // The main keyboard's point stays a point: "1.500" must reach the
    // amount reader as typed, to be refused, never as "1,500".
    QTest::keyClicks(valor, QStringLiteral("1.500"));
    EXPECT_EQ(valor->text(), QStringLiteral("1.500"));

    // The keypad's decimal key is the decimal comma; the comma key is a comma.
    valor->clear();
    // KeypadModifier makes these digits come from the numeric keypad, the only source the helper
    // rewrites.
    QTest::keyClick(valor, Qt::Key_1, Qt::KeypadModifier);
    QTest::keyClick(valor, Qt::Key_2, Qt::KeypadModifier);
    QTest::keyClick(valor, Qt::Key_Period, Qt::KeypadModifier);
    QTest::keyClick(valor, Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(valor->text(), QStringLiteral("12,5"));
    QTest::keyClicks(valor, QStringLiteral(","));
    EXPECT_EQ(valor->text(), QStringLiteral("12,5,"));

    // Only the controls it was installed on.
    QTest::keyClick(obs, Qt::Key_Period, Qt::KeypadModifier);
    EXPECT_EQ(obs->text(), QStringLiteral("."));
}

TEST(AjustaSeparadorDecimalTest, OnAFormCoversEveryControlInIt)
{
    QDialog form;
    auto* layout = new QVBoxLayout(&form);
    auto* a = new QLineEdit(&form);
    layout->addWidget(a);
    new AjustaSeparadorDecimal(&form);
    // It is created after the helper was installed on the form, yet it still gets the comma; the
    // installation therefore covers controls added later.
    auto* b = new QLineEdit(&form); // added after the helper
    layout->addWidget(b);
    form.show();

    for (QLineEdit* campo : {a, b}) {
        QTest::keyClick(campo, Qt::Key_0, Qt::KeypadModifier);
        QTest::keyClick(campo, Qt::Key_Period, Qt::KeypadModifier);
        QTest::keyClick(campo, Qt::Key_9, Qt::KeypadModifier);
    }
    EXPECT_EQ(a->text(), QStringLiteral("0,9"));
    EXPECT_EQ(b->text(), QStringLiteral("0,9"));
}

// ---------------------------------------------------------------------------
// OrdenaGridPorColuna

class OrdenaGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rows start out of order in both columns: Carlos/100, Ana/3, Bruno/20.
        const QList<QPair<QString, int>> linhas{
            {QStringLiteral("Carlos"), 100}, {QStringLiteral("Ana"), 3}, {QStringLiteral("Bruno"), 20}};
        modelo.setColumnCount(3);
        modelo.setHorizontalHeaderLabels({QStringLiteral("Nome"), QStringLiteral("Qtde"), QStringLiteral("Foto")});
        for (const auto& [nome, qtde] : linhas) {
            auto* q = new QStandardItem;
            // The quantity is stored as an int in DisplayRole, so sorting compares numbers: 3 < 20
            // < 100, where text order would give 100, 20, 3.
            q->setData(qtde, Qt::DisplayRole);
            modelo.appendRow({new QStandardItem(nome), q, new QStandardItem(QStringLiteral("(imagem)"))});
        }
        grade.setModel(&modelo);
        // The helper puts a proxy between the grid and modelo, as the first test checks, and
        // column 2 is excluded from sorting.
        ordena = new OrdenaGridPorColuna(&grade);
        ordena->naoOrdenar(2);
        grade.resize(400, 200);
        grade.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grade));
    }

    void clicaTitulo(int coluna)
    {
        QHeaderView* h = grade.horizontalHeader();
        // Clicks the centre of the section, measured in the header's viewport.
        const QPoint meio(h->sectionViewportPosition(coluna) + h->sectionSize(coluna) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, meio);
    }

    QStringList coluna(int c) const
    {
        QStringList valores;
        for (int r = 0; r < grade.model()->rowCount(); ++r) {
            valores << grade.model()->index(r, c).data().toString();
        }
        return valores;
    }

    // Reads the title background through the grid's current model, which is the proxy once the
    // helper is installed.
    QVariant corTitulo(int c) const { return grade.model()->headerData(c, Qt::Horizontal, Qt::BackgroundRole); }

    QStandardItemModel modelo;
    QTableView grade;
    OrdenaGridPorColuna* ordena = nullptr;
};

TEST_F(OrdenaGridTest, ClickingATitleSortsByItAndColoursOnlyThatTitle)
{
    ASSERT_EQ(grade.model(), ordena->proxy());
    EXPECT_EQ(ordena->proxy()->sourceModel(), &modelo);
    EXPECT_FALSE(corTitulo(0).isValid());

    clicaTitulo(0);
    EXPECT_EQ(coluna(0), (QStringList{"Ana", "Bruno", "Carlos"}));
    EXPECT_EQ(corTitulo(0).value<QBrush>().color(), QColor(0x77, 0xBB, 0xFF));
    EXPECT_FALSE(corTitulo(1).isValid());

    // Numbers sort as numbers, not as text.
    clicaTitulo(1);
    EXPECT_EQ(coluna(1), (QStringList{"3", "20", "100"}));
    EXPECT_EQ(corTitulo(1).value<QBrush>().color(), QColor(0x77, 0xBB, 0xFF));
    EXPECT_FALSE(corTitulo(0).isValid());

    // The header really paints the sorted title in that colour (the style
    // shades it, so compare the hue) and the others in the plain grey.
    QHeaderView* h = grade.horizontalHeader();
    const QImage titulos = h->grab().toImage();
    // Samples a pixel 4 px into the section at mid-height, away from the section border.
    const auto cor = [&](int c) { return QColor(titulos.pixel(h->sectionViewportPosition(c) + 4, h->height() / 2)); };
    EXPECT_NEAR(cor(1).hsvHue(), QColor(0x77, 0xBB, 0xFF).hsvHue(), 10);
    EXPECT_GT(cor(1).hsvSaturation(), 60);
    EXPECT_LT(cor(0).hsvSaturation(), 30);

    // A column that cannot be sorted changes nothing.
    clicaTitulo(2);
    EXPECT_EQ(coluna(1), (QStringList{"3", "20", "100"}));
    // A click on the excluded column leaves both the order and the recorded sorted column at 1.
    EXPECT_EQ(ordena->proxy()->colunaOrdenada(), 1);
    EXPECT_FALSE(corTitulo(2).isValid());
}

TEST_F(OrdenaGridTest, NewRowsTakeTheirPlaceInTheOrder)
{
    clicaTitulo(0);
    // The proxy re-sorts rows added to the source, so Aaron appears ahead of Ana without another
    // click.
    modelo.appendRow({new QStandardItem(QStringLiteral("Aaron")), new QStandardItem, new QStandardItem});
    EXPECT_EQ(coluna(0), (QStringList{"Aaron", "Ana", "Bruno", "Carlos"}));
}

// ---------------------------------------------------------------------------
// AtualizaBotoesFrame

struct CasoBotoes {
    // The first two fields are the inputs; the last four are the expected enabled state of each
    // button.
    bool temLinhas, editando;
    bool excluir, cancelar, confirmar, incluir;
};

class AtualizaBotoesFrameTest : public ::testing::TestWithParam<CasoBotoes> {};

TEST_P(AtualizaBotoesFrameTest, EnablesEachButtonByTheEditingState)
{
    const CasoBotoes c = GetParam();
    QWidget frame;
    auto cria = [&](const char* nome, bool habilitado) {
        auto* b = new QPushButton(QLatin1String(nome), &frame);
        b->setObjectName(QLatin1String(nome));
        b->setEnabled(habilitado);
        return b;
    };
    // Start every button in the state opposite to the expected one.
    auto* excluir = cria("BtnExcluir", !c.excluir);
    auto* cancelar = cria("BtnCancelar", !c.cancelar);
    auto* confirmar = cria("BtnConfirmar", !c.confirmar);
    auto* incluir = cria("BtnIncluir", !c.incluir);

    AtualizaBotoesFrame(&frame, c.temLinhas, c.editando);
    EXPECT_EQ(excluir->isEnabled(), c.excluir);
    EXPECT_EQ(cancelar->isEnabled(), c.cancelar);
    EXPECT_EQ(confirmar->isEnabled(), c.confirmar);
    EXPECT_EQ(incluir->isEnabled(), c.incluir);

    // A button with a tag is the caller's business.
    for (QPushButton* b : {excluir, cancelar, confirmar, incluir}) {
        // Setting the tag property to 1 makes the helper leave the button alone, so the toggled
        // states must survive the second call.
        b->setProperty("tag", 1);
        b->setEnabled(!b->isEnabled());
    }
    AtualizaBotoesFrame(&frame, c.temLinhas, c.editando);
    EXPECT_EQ(excluir->isEnabled(), !c.excluir);
    EXPECT_EQ(cancelar->isEnabled(), !c.cancelar);
    EXPECT_EQ(confirmar->isEnabled(), !c.confirmar);
    EXPECT_EQ(incluir->isEnabled(), !c.incluir);
}

// From the table: excluir follows temLinhas, cancelar and confirmar follow editando, and incluir
// is the inverse of editando.
INSTANTIATE_TEST_SUITE_P(Estados, AtualizaBotoesFrameTest,
                         ::testing::Values(
                             // linhas, editando -> excluir, cancelar, confirmar, incluir
                             CasoBotoes{false, false, false, false, false, true},
                             CasoBotoes{true, false, true, false, false, true},
                             CasoBotoes{false, true, false, true, true, false},
                             CasoBotoes{true, true, true, true, true, false}));
