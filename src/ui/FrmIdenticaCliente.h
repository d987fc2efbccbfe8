#pragma once
// "Identificação do Cliente", shown by F2 before a sale is opened: a thin
// view of pos::TIdentificaCliente. F2 confirms, F3 and Esc cancel, F4 picks
// a contact from the list; Enter moves to the next box. Leaving the CPF box
// checks the document and keeps the operator there until it is valid.

#include "pos/IdentificaCliente.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLineEdit;

namespace pdv::ui {

// The contact list in picking mode: type to filter by name or document,
// Enter picks. The contact's ID, nothing when none was picked.
class TFrmListaContatos : public QDialog {
    Q_OBJECT
public:
    explicit TFrmListaContatos(QWidget* parent = nullptr);
    static std::optional<int> escolhe(QWidget* parent = nullptr);
    std::optional<int> escolhido;
};

class TFrmIdenticaCliente : public QDialog {
    Q_OBJECT
public:
    explicit TFrmIdenticaCliente(QWidget* parent = nullptr);

    // Shows the window modally (the anonymous consumer first); true when it
    // was confirmed, gClienteCupom then holding what was confirmed.
    static bool mostra(QWidget* parent = nullptr);

    pos::TIdentificaCliente logica;

public Q_SLOTS:
    void confirmar();
    void cancelar();
    void selecionar();

protected:
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_nome = nullptr;
    QLineEdit* m_endereco = nullptr;
    QLineEdit* m_numero = nullptr;
    QLineEdit* m_complemento = nullptr;
    QLineEdit* m_bairro = nullptr;
    QLineEdit* m_cidade = nullptr;
    QComboBox* m_uf = nullptr;
    QLineEdit* m_cep = nullptr;
    QLineEdit* m_cpf = nullptr;
    QLineEdit* m_identidade = nullptr;
    QLineEdit* m_placa = nullptr;
    QLineEdit* m_odometro = nullptr;
    bool m_fechando = false;

    void mostraCampos();
    void leCampos();
    void saiCpf();
    void voltaAoCpf();
};

} // namespace pdv::ui
