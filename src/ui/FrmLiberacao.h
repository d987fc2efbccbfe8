#pragma once
// The supervisor release window: an administrator or supervisor types a
// name and password to authorise a sensitive action. The checks live in
// shell::TLiberacao; the caller reads sOk and sIDUsuario afterwards.

#include "shell/Login.h"

#include <QDialog>

class QLineEdit;

namespace pdv::ui {

class TFrmLiberacao : public QDialog {
    Q_OBJECT
public:
    explicit TFrmLiberacao(TDmClientes& dm, QWidget* parent = nullptr);

    shell::TLiberacao& logica() { return m_logica; }
    bool sOk() const { return m_logica.sOk; }
    int sIDUsuario() const { return m_logica.sIDUsuario; }

public Q_SLOTS:
    // Enter in the password.
    void confirmar();
    // Esc.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    shell::TLiberacao m_logica;
    QLineEdit* m_usuario = nullptr;
    QLineEdit* m_senha = nullptr;
};

} // namespace pdv::ui
