#pragma once
// The sale screen "Emissor de Cupom Fiscal": shows pos::TEmissorCupom's
// state and forwards every key to it. Keyboard first: the code entry keeps
// the focus (every message and command gives it back), Enter queues the
// code, every command has its key (F1 to F11, Ctrl+P, Ctrl+Alt+D/E/M/R/P/V)
// and Esc asks to leave. The F-key captions run their command when clicked
// but never take the focus. Numbers are shown with the decimal comma
// whatever the machine's locale (the logic formats them).

#include "payments/Tef.h"
#include "pos/EmissorCupom.h"

#include <QDialog>

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QShortcut;
class QStatusBar;
class QMenu;

namespace pdv {
class Sistema;
}

namespace pdv::ui {

class TFrmEmiCupom : public QDialog {
    Q_OBJECT
public:
    explicit TFrmEmiCupom(Sistema& sistema, QWidget* parent = nullptr);
    ~TFrmEmiCupom() override;

    pos::TEmissorCupom& logica() { return *m_logica; }

public Q_SLOTS:
    // Esc: asks, then closes.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void atualiza();
    QPushButton* rotulo(const char* nome, const QString& texto, void (TFrmEmiCupom::*acao)());
    void atalho(const QKeySequence& tecla, const char* nome, void (TFrmEmiCupom::*acao)(), bool comando);
    void naoDisponivel() { m_logica->ActIndisponivelExecute(); }
    void f2() { m_logica->ActIncluirCupomExecute(); }
    void f3();
    void f1() { m_logica->ActListaPedidosExecute(); }
    void f4() { m_logica->ActFechamentoCupomExecute(); }
    void f5() { m_logica->ActCancelarCupomExecute(); }
    void f6() { m_logica->ActCancelarItemExecute(); }
    void f11() { m_logica->ActLePesoExecute(); }
    void ctrlP() { m_logica->ActConsultaPrecoExecute(); }
    void f7() { m_logica->ActGavetaExecute(); }
    void f10();
    void ctrlAltD() { m_logica->ActDescontoItemExecute(); }
    void ctrlAltE() { m_logica->ActNotaManualExecute(); }
    void ctrlAltM() { m_logica->ActMenuFiscalExecute(); }
    void ctrlAltV() { m_logica->ActVidaLinkExecute(); }
    void recarga() { m_logica->ActRecargaExecute(); }
    bool identificaCliente();
    std::optional<pos::TDescAcres> registraDescAcres();
    std::optional<QString> consultaProduto(bool combustivel);

    Sistema& m_sistema;
    std::unique_ptr<pos::TEmissorCupom> m_logica;
    EsperaTefReal m_esperaTef;
    std::unique_ptr<TTef> m_tef;
    bool m_saindo = false;
    QLabel* m_informa = nullptr;
    QLabel* m_produto = nullptr;
    QLabel* m_imagem = nullptr;
    QLabel* m_preco = nullptr;
    QLabel* m_quantidade = nullptr;
    QLabel* m_totalItem = nullptr;
    QLabel* m_totalCupom = nullptr;
    QLineEdit* m_codigo = nullptr;
    QPlainTextEdit* m_memo = nullptr;
    int m_linhasMemo = 0; // lines shown in m_memo
    QObject* m_filtroFoco = nullptr; // the code entry's focus-in watcher
    QLabel* m_troco = nullptr;
    QPushButton* m_lbDav = nullptr;
    QStatusBar* m_status = nullptr;
    std::array<QLabel*, 6> m_paineis{};
    QMenu* m_popup = nullptr;
    QAction* m_acaoNotaManual = nullptr;
    QAction* m_acaoRecarga = nullptr;
    QAction* m_acaoMesas = nullptr;
    QAction* m_acaoAbastecimentos = nullptr;
    QAction* m_acaoDav = nullptr;
    // What HabilitaComandos switches: the captions and keys of those commands.
    QList<QWidget*> m_rotulosComando;
    QList<QShortcut*> m_atalhosComando;
    QShortcut* m_atalhoDav = nullptr;
    QShortcut* m_atalhoMesas = nullptr;
    QShortcut* m_atalhoAbastecimentos = nullptr;
};

} // namespace pdv::ui
