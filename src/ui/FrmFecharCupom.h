#pragma once
// "Fechamento do Cupom": the payment window of the sale closing, a thin
// view of pos::TFecharCupom. F1..F7 add a payment of their kind (the value
// prompt "Valor da Forma de Pagamento" asks the amount), F10 confirms, F11
// and Esc cancel, Del removes the payment row under the cursor. The
// discount and surcharge fields are read when the cursor leaves them. Every
// refusal is shown once and the focus goes back where the operator was.

#include "common/Money.h"
#include "pos/FecharCupom.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace pdv {
class TDmTramix;
}

namespace pdv::ui {

// "Valor da Forma de Pagamento" (captioned with the kind): one amount,
// prefilled and selected; "Confirmar" refuses 0 or less.
class TFrmValorFormaPag : public QDialog {
    Q_OBJECT
public:
    TFrmValorFormaPag(const QString& titulo, Money sugerido, QWidget* parent = nullptr);
    // The amount typed, or nothing when cancelled.
    static std::optional<Money> pede(const QString& titulo, Money sugerido, QWidget* parent = nullptr);
    Money sValor;

public Q_SLOTS:
    void confirmar();

private:
    QLineEdit* m_valor = nullptr;
};

class TFrmFecharCupom : public QDialog {
    Q_OBJECT
public:
    TFrmFecharCupom(pos::TFecharCupom& logica, TDmTramix& dm, QWidget* parent = nullptr);

    // Shows the window modally over `logica` (FormShow runs first); true
    // when the payments were confirmed.
    static bool mostra(pos::TFecharCupom& logica, TDmTramix& dm, QWidget* parent = nullptr);

public Q_SLOTS:
    void teclaForma(int tipo);
    void confirmar();
    void cancelar();
    void excluiPagamento();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    pos::TFecharCupom& m_logica;
    TDmTramix& m_dm;
    QLabel* m_produtos = nullptr;
    QLineEdit* m_desconto = nullptr;
    QLineEdit* m_acrescimo = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_troco = nullptr;
    QComboBox* m_forma = nullptr;
    QTableWidget* m_grade = nullptr;
    QLabel* m_pago = nullptr;
    QLabel* m_restante = nullptr;
    QPushButton* m_dinheiro = nullptr;
    bool m_atualizando = false;

    void mostraValores();
    void saiDesconto();
    void saiAcrescimo();
    void saiValor(QLineEdit* campo, void (pos::TFecharCupom::*sai)(Money));
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace pdv::ui
