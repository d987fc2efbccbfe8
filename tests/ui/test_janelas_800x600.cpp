// Every window of the program fits a screen of 800 x 600: what its layouts
// need (the size hint, the minimum they allow) is within it, so every caption,
// the item list and the status panels are on screen; and the sale screen
// itself, shown on such a screen, keeps every F-key caption and status panel
// whole, also with the longest texts they get (the weight read, the SAT
// state).

#include "UiTestApp.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "demo/DemoTerminal.h"
#include "payments/RecargaPrePago.h"
#include "pos/FecharCupom.h"
#include "sales/ConfigEmpresa.h"
#include "shell/Principal.h"
#include "shell/Sistema.h"
#include "till/Caixa.h"
#include "ui/FrmCaixa.h"
#include "ui/FrmCartaoPos.h"
#include "ui/FrmEmiCupom.h"
#include "ui/FrmFecharCupom.h"
#include "ui/FrmIdenticaCliente.h"
#include "ui/FrmImforma.h"
#include "ui/FrmLiberacao.h"
#include "ui/FrmLoginUsuario.h"
#include "ui/FrmMensagem.h"
#include "ui/FrmPrecoProduto.h"
#include "ui/FrmPrincipalBalcano.h"
#include "ui/FrmRecargaPre.h"
#include "ui/FrmRegistraDescAcres.h"
#include "ui/FrmSplash.h"

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"

#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <functional>
#include <memory>

namespace pdv {
namespace {

// The checked screen. Framed windows get 30 lines less for the title bar.
const QSize kTela(800, 600);
// A framed window also needs its title bar.
constexpr int kBarraTitulo = 30;

// A recharge TEF that does nothing: its void methods are empty and the others give false or an
// empty result, so TRecargaPre can be built without a terminal.
class TefNaoUsado final : public ITefRecarga {
public:
    void ApagaArquivosTEF(int) override {}
    void ApagaArquivosTemporariosTEF() override {}
    void CarregarDadosPathTEF() override {}
    bool VerificaGerenciadorPadrao() override { return false; }
    bool AbreGerenciadorPadrao() override { return false; }
    void FuncaoVendaRecarga(const QString&, const QString&, const QString&) override {}
    Retorno AnalizaArquivoRetorno(int) override { return {}; }
    bool ImprimeTransacaoTEFNFCe(int, int) override { return false; }
    bool ConfirmaTransacao(int) override { return false; }
    void ExibeMensagem(int, const QString&) override {}
    bool duasVias() const override { return false; }
    void setPainel(std::function<void(const QString&)>) override {}
};

class Janelas800x600 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ModoDocumento = 2;
        // The variable points at a folder inside the test's temporary folder, which is removed
        // with the fixture.
        setenv("PDV_SATEMU_DIR", QFile::encodeName(pasta.path() + "/satemu").constData(), 1);
        // The demo terminal is created and made the terminal folder before criaModulos runs.
        demo::criaTerminalDemo(pasta.path() + "/terminal");
        setPastaTerminal(pasta.path() + "/terminal");
        sistema.criaModulos();
        IDEmpresaAtual = 1;
        sistema.PAFECF().sControleECFAtivo = 0;
        // A long operator name, so the panels are sized against long text.
        sistema.PAFECF().gNomeOperador = "OPERADOR DE CAIXA COM NOME COMPRIDO";
        // Read through the default connection, which TearDown clears.
        gConfigEmpresa.CLIENTE_PADRAO =
            db::conexaoPadrao().scalar("select cliente_padrao from config where id_empresa = 1").toInt();
    }
    void TearDown() override
    {
        // Resets the global configuration, so later tests do not inherit this test's default
        // customer.
        gConfigEmpresa = TConfigEmpresa{};
        db::setConexaoPadrao(nullptr);
        unsetenv("PDV_SATEMU_DIR");
    }

    // What the window's layouts ask for, and the least they allow, within
    // the screen (a framed window with its title bar).
    static void cabe(QWidget& janela)
    {
        SCOPED_TRACE(janela.objectName().toStdString());
        // A frameless window has the whole screen: 800 x 600. A framed one has 800 x 570.
        const bool moldura = !(janela.windowFlags() & Qt::FramelessWindowHint);
        const QSize limite(kTela.width(), kTela.height() - (moldura ? kBarraTitulo : 0));
        if (janela.layout()) {
            // Activating the layout first lets the three sizes reflect the current children.
            janela.layout()->activate();
        }
        // The size hint, the layout's minimum and any minimum set on the window must each fit on
        // both axes.
        for (const QSize& s : {janela.sizeHint(), janela.minimumSizeHint(), janela.minimumSize()}) {
            EXPECT_LE(s.width(), limite.width()) << s.width() << "x" << s.height();
            EXPECT_LE(s.height(), limite.height()) << s.width() << "x" << s.height();
        }
    }

    // Declared first, so it is destroyed last, after sistema, which works in it.
    QTemporaryDir pasta{test::testTempRoot() + "/janelas-800-XXXXXX"};
    test::ScriptedOperator op;
    FixedClock relogio{QDateTime(QDate(2026, 3, 15), QTime(9, 0))};
    // Declared after relogio, so the installed clock is removed before relogio is destroyed.
    ScopedClock usaRelogio{relogio};
    Sistema sistema;
};

// Each window lives in its own block and is destroyed before the next is built.
TEST_F(Janelas800x600, EveryWindowsSizeHintFitsTheScreen)
{
    {
        ui::TFrmEmiCupom w(sistema);
        cabe(w);
    }
    {
        // The close logic is given a callback that always returns an empty optional.
        pos::TFecharCupom logica(sistema.DmTramix(), [](const QString&, Money) { return std::optional<Money>(); });
        ui::TFrmFecharCupom w(logica, sistema.DmTramix());
        cabe(w);
    }
    {
        ui::TFrmValorFormaPag w("Dinheiro", Money());
        cabe(w);
    }
    {
        till::TAbreCaixa logica(sistema.DmTramix(), sistema.DmClientes());
        ui::TFrmAbreCaixa w(logica, [] {});
        cabe(w);
    }
    {
        till::TFechaCaixa logica;
        ui::TFrmFechaCaixa w(logica, [] {});
        cabe(w);
    }
    {
        ui::TFrmLiberacao w(sistema.DmClientes());
        cabe(w);
    }
    {
        // A long company name, so the combo is sized against long text.
        ui::TFrmLoginUsuario w(sistema.DmClientes(), {{1, "EMPRESA DE DEMONSTRAÇÃO DO EMISSOR LTDA"}});
        cabe(w);
    }
    {
        ui::TFrmIdenticaCliente w;
        cabe(w);
    }
    {
        ui::TFrmRegistraDescAcres w;
        cabe(w);
    }
    {
        ui::TFrmCartaoPos w({{1, "VISA"}, {2, "MASTERCARD"}});
        cabe(w);
    }
    {
        ui::TFrmPrecoProduto w;
        cabe(w);
    }
    {
        ui::TFrmImforma w;
        cabe(w);
    }
    {
        ui::TFrmSplash w;
        cabe(w);
    }
    // The wait message is a single instance: created here, checked through instancia() and closed
    // before the next window.
    ui::TFrmMensagem::criaMensAguarde(QString::fromUtf8("Aguarde... inicializa a tela de emissão de cupom fiscal!"));
    cabe(*ui::TFrmMensagem::instancia());
    ui::TFrmMensagem::fechaMensAguarde();
    {
        ui::TFrmMensageemProd w(QString::fromUtf8("Esta venda já foi fechada ou cancelada em outra janela deste caixa!"));
        cabe(w);
    }
    {
        // Declared before the logic, which is built over it.
        TefNaoUsado tef;
        TRecargaPre logica(sistema.DmTramix(), tef);
        ui::TFrmRecargaPre w(logica);
        cabe(w);
    }
    {
        // The main window is built over a Principal, which is built over the modules.
        shell::Principal principal(sistema);
        ui::TFrmPrincipalBalcano w(principal);
        cabe(w);
    }
}

// The sale screen shown on an 800 x 600 screen: every F-key caption and
// every status panel whole inside the window, with the longest texts the
// panels get.
TEST_F(Janelas800x600, TheSaleScreenShowsEveryCaptionAndPanelWhole)
{
    ui::TFrmEmiCupom janela(sistema);
    // The largest area a framed window gets on the screen: 800 x 570.
    janela.resize(kTela.width(), kTela.height() - kBarraTitulo);
    janela.show();
    // Waits until the window is on screen, so children have their real geometry.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    auto* pesos = janela.findChild<QLabel*>("Painel2");
    ASSERT_NE(pesos, nullptr);
    // The longest weight and SAT texts are set before the layout is measured.
    pesos->setText(QString::fromUtf8("O peso capturado da balança é: 12,345"));
    janela.findChild<QLabel*>("Painel4")->setText(QString::fromUtf8("SAT não Inicializado"));
    // Activates the layout and processes events, so the new texts are laid out before anything is
    // measured.
    janela.layout()->activate();
    QCoreApplication::processEvents();
    EXPECT_LE(janela.width(), kTela.width());
    EXPECT_LE(janela.height(), kTela.height() - kBarraTitulo);
    const QRect area = janela.rect();
    // A widget is whole when its rectangle, mapped into the window, lies inside the window and its
    // width is at least the text's advance in its own font.
    auto inteiro = [&](QWidget* w, const QString& texto) {
        SCOPED_TRACE(texto.toStdString());
        const QRect r(w->mapTo(&janela, QPoint(0, 0)), w->size());
        EXPECT_TRUE(area.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(texto)) << w->width();
    };
    // Only the visible buttons are checked; hidden ones take no room.
    for (auto* b : janela.findChildren<QPushButton*>()) {
        if (b->isVisible()) {
            inteiro(b, b->text());
        }
    }
    // Panels Painel0 to Painel5.
    for (int i = 0; i < 6; ++i) {
        auto* painel = janela.findChild<QLabel*>(QStringLiteral("Painel%1").arg(i));
        inteiro(painel, painel->text());
    }
    // The item list only has to lie inside the window; it has no caption.
    auto* memo = janela.findChild<QWidget*>("Memo");
    const QRect r(memo->mapTo(&janela, QPoint(0, 0)), memo->size());
    EXPECT_TRUE(area.contains(r));
}

} // namespace
} // namespace pdv
