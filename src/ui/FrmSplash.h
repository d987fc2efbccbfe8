#pragma once
// The splash shown while the program starts: borderless 546 x 213 with one
// stretched picture.

#include <QString>
#include <QWidget>

class QLabel;

namespace pdv::ui {

class TFrmSplash : public QWidget {
    Q_OBJECT
public:
    // `imagem`: the picture to load when the window is shown; empty for none.
    explicit TFrmSplash(const QString& imagem = {}, QWidget* parent = nullptr);

    // Shows the window and paints it before returning: the start-up that
    // follows keeps the event loop busy.
    void mostrar();

    // True once a picture was loaded into Image1.
    bool temImagem() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_caminhoImagem;
    QLabel* m_imagem = nullptr;
};

} // namespace pdv::ui
