#pragma once
// The main window: the till and sale buttons, the menu, the background
// picture and the five status panels. What each control does is in
// shell::Principal; this window shows its state and forwards the clicks.

#include <QMainWindow>
#include <array>

class QAction;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace pdv::shell {
class Principal;
}

namespace pdv::ui {

class PainelStatus;

class TFrmPrincipalBalcano : public QMainWindow {
    Q_OBJECT
public:
    // Runs Principal::formCreate and starts Timer1. `principal` must outlive
    // the window.
    explicit TFrmPrincipalBalcano(shell::Principal& principal, QWidget* parent = nullptr);
    ~TFrmPrincipalBalcano() override;

    shell::Principal& principal() { return m_principal; }

    // Shows the about window modally.
    void sobre();
    // "Encerrar": closes the main window, which ends the program.
    void encerrar();

    // Status panel i (0..4).
    QLabel* painel(int i) const;

    // Panel 4 (the hints) gives way below this width when the window is too
    // narrow for all five panels at their widths; the others never do.
    static constexpr int kLarguraMinimaDicas = 120;
    // Narrowest button of the top panel.
    static constexpr int kLarguraMinimaBotao = 96;

Q_SIGNALS:
    // Timer1 fired and the deferred start-up ran.
    void timer1Executado();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void criaAcoes();
    void criaMenu();
    void criaPainelBotoes(QWidget* cliente);
    void criaBarraStatus();
    void mostraImagemFundo();
    void timer1Timer();

    shell::Principal& m_principal;

    QAction* m_actCupomFiscal = nullptr;
    QAction* m_actEncerrar = nullptr;
    QAction* m_actSangria = nullptr;
    QAction* m_actSuprimento = nullptr;
    QAction* m_actAbreCaixa = nullptr;
    QAction* m_actFechaCaixa = nullptr;
    QAction* m_actSobre = nullptr;

    QLabel* m_imgLogoMarca = nullptr;
    std::array<PainelStatus*, 5> m_paineis{};
    QTimer* m_timer1 = nullptr;
    bool m_loginProprio = false;
    bool m_encerraProprio = false;
    bool m_caixaProprio = false;
    bool m_emissorProprio = false;
};

} // namespace pdv::ui
