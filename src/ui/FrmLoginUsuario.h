#pragma once
// The operator login window: user name, password and the company the
// terminal works for. The checks live in shell::TLoginUsuario; this window
// forwards what was typed and closes when told.

#include "shell/Login.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pdv::ui {

class TFrmLoginUsuario : public QDialog {
    Q_OBJECT
public:
    // `empresas`: (empresa.ID, RAZAO_SOCIAL) of every company, in the order
    // they are listed; the first is preselected.
    TFrmLoginUsuario(TDmClientes& dm, const QList<QPair<int, QString>>& empresas, QWidget* parent = nullptr);

    // sOK, sSelEmpresa and sContador.
    shell::TLoginUsuario& logica() { return m_logica; }
    bool sOK() const { return m_logica.sOK; }

public Q_SLOTS:
    void confirmar();
    // Cancelar and Esc.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    shell::TLoginUsuario m_logica;
    QLineEdit* m_usuario = nullptr;
    QLineEdit* m_senha = nullptr;
    QLabel* m_lblEmpresa = nullptr;
    QComboBox* m_empresa = nullptr;
    QPushButton* m_confirmar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

} // namespace pdv::ui
