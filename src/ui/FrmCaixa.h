#pragma once
// The till windows: "Abre caixa" (employee and opening float) and
// "Fechamento de Caixa" (the four counted amounts). What they check and
// write is in till::TAbreCaixa / till::TFechaCaixa; these only collect the
// typed values, as typed (only the keypad's decimal key becomes a comma;
// the till logic reads every amount with LeValorDigitado). Enter moves to
// the next field; Ctrl+Alt+M opens the fiscal menu through the callback the
// caller gives.

#include "till/Caixa.h"

#include <QDialog>
#include <array>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace pdv::ui {

class TFrmAbreCaixa : public QDialog {
    Q_OBJECT
public:
    // `logica` has already run aoMostrar (the new till row exists).
    TFrmAbreCaixa(till::TAbreCaixa& logica, std::function<void()> menuFiscal, QWidget* parent = nullptr);

    QComboBox* comboFuncionario() const { return m_funcionario; }
    QLineEdit* dbValor() const { return m_valor; }

public Q_SLOTS:
    void confirmar();
    void reject() override; // "Cancelar" and Esc

private:
    till::TAbreCaixa& m_logica;
    std::function<void()> m_menuFiscal;
    QComboBox* m_funcionario = nullptr;
    QLineEdit* m_valor = nullptr;
};

class TFrmFechaCaixa : public QDialog {
    Q_OBJECT
public:
    TFrmFechaCaixa(till::TFechaCaixa& logica, std::function<void()> menuFiscal, QWidget* parent = nullptr);

    // DINHEIRO, CARTAO, CHEQUE, OUTROS.
    QLineEdit* campo(int i) const { return m_campos.at(size_t(i)); }

public Q_SLOTS:
    void confirmar();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    till::TFechaCaixa& m_logica;
    std::function<void()> m_menuFiscal;
    std::array<QLineEdit*, 4> m_campos{};
};

} // namespace pdv::ui
