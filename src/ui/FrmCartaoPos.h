#pragma once
// "Informar Dados Cartão POS": the data of a card paid on a stand-alone card
// machine — credit or debit, the brand, the transaction number. OK checks
// them (payments/CartaoPos.h) and closes with the data; Esc closes without.
// Keyboard only: Tab between the fields, Enter is OK.

#include "payments/CartaoPos.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace pdv::ui {

class TFrmCartaoPos : public QDialog {
    Q_OBJECT
public:
    // `bandeiras`: (CODIGO, DESCRICAO) of the brands to choose from.
    explicit TFrmCartaoPos(const QList<QPair<int, QString>>& bandeiras, QWidget* parent = nullptr);

    // Shows the window modally: the data typed, or nullopt after Esc.
    static std::optional<DadosCartaoPos> pede(const QList<QPair<int, QString>>& bandeiras, QWidget* parent = nullptr);

    DadosCartaoPos dados() const;

public Q_SLOTS:
    void confirmar();

private:
    QRadioButton* m_credito = nullptr;
    QRadioButton* m_debito = nullptr;
    QComboBox* m_bandeira = nullptr;
    QLineEdit* m_transacao = nullptr;
};

} // namespace pdv::ui
