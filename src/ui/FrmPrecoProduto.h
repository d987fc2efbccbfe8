#pragma once
// The price lookup (Ctrl+P): a code typed in "Código do produto" is looked
// up when the box is left (pos::ConsultaPrecoProduto) and its description
// and price shown; nothing is sold. Enter moves on, Esc closes.

#include <QDialog>

class QLineEdit;

namespace pdv::ui {

class TFrmPrecoProduto : public QDialog {
    Q_OBJECT
public:
    explicit TFrmPrecoProduto(QWidget* parent = nullptr);

    // Shows the window modally until Esc.
    static void mostra(QWidget* parent = nullptr);

public Q_SLOTS:
    void consulta();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_codigo = nullptr;
    QLineEdit* m_descricao = nullptr;
    QLineEdit* m_preco = nullptr;
};

} // namespace pdv::ui
