#pragma once
// The window "Recarga de Pré pago": the area code and number typed twice and
// the postal code, forwarded to payments::TRecargaPre. Keyboard only: Enter
// moves to the next field and, in the postal code, confirms; Esc cancels.

#include "payments/RecargaPrePago.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pdv::ui {

class TFrmRecargaPre : public QDialog {
    Q_OBJECT
public:
    explicit TFrmRecargaPre(TRecargaPre& logica, QWidget* parent = nullptr);
    ~TFrmRecargaPre() override;

public Q_SLOTS:
    // ActConfirmar.
    void confirmar();

protected:
    void showEvent(QShowEvent* event) override;

private:
    CamposRecarga campos() const;
    void mostra(const CamposRecarga& campos);
    QLineEdit* campo(CampoRecarga c) const;

    TRecargaPre& m_logica;
    QLineEdit* m_ddd1 = nullptr;
    QLineEdit* m_celular1 = nullptr;
    QLineEdit* m_ddd2 = nullptr;
    QLineEdit* m_celular2 = nullptr;
    QLineEdit* m_cep = nullptr;
    QLabel* m_informa = nullptr;
    QPushButton* m_confirmar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

} // namespace pdv::ui
