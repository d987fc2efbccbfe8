#pragma once
// "Desconto/Acrescimo": the discount or surcharge of the next item, as an
// amount ("Real") or a percentage of its unit price ("Percentual"). The value
// box is read when it is left and again by "Confirmar"; the rules are
// pos/RegistraDescAcres.

#include "pos/EmissorCupom.h"

#include <QDialog>

#include <optional>

class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace pdv::ui {

class TFrmRegistraDescAcres : public QDialog {
    Q_OBJECT
public:
    explicit TFrmRegistraDescAcres(QWidget* parent = nullptr);

    // Shows the window modally; what was confirmed, nothing when cancelled.
    static std::optional<pos::TDescAcres> registra(QWidget* parent = nullptr);

    std::optional<pos::TDescAcres> resultado;

public Q_SLOTS:
    void confirmar();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRadioButton* m_acrescimo = nullptr;
    QRadioButton* m_desconto = nullptr;
    QRadioButton* m_real = nullptr;
    QRadioButton* m_percentual = nullptr;
    QGroupBox* m_grupoValor = nullptr;
    QLineEdit* m_valor = nullptr;
    bool m_fechando = false;

    void selecionaValor();
};

} // namespace pdv::ui
