#pragma once
// The customer list ("Consulta de Clientes") and the customer form
// ("Cadastro de Clientes"). The list searches by code or by the beginning
// of the name; in picking mode (sApenasConsulta) Enter or a double click
// returns the row's ID in sCodCli, otherwise it opens the row in the form.
// The form checks the document, the CEPs and the IBGE code when each field
// is left and again at F4, where the register's rules save it.

#include "common/db/DataSet.h"
#include "ui/FrmConsPadrao.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTabWidget;

namespace pdv {
class TDmClientes;
class TDmTramix;
} // namespace pdv

namespace pdv::ui {

class TFrmClientes : public TFrmConsPadrao {
    Q_OBJECT
public:
    TFrmClientes(TDmClientes& clientes, TDmTramix& tramix, QWidget* parent = nullptr);

    bool sApenasConsulta = false;
    int sCodCli = 0;

    QComboBox* tipoPesquisa() const { return m_tipo; }

public Q_SLOTS:
    void novo();
    void alterar();
    void excluir();

protected:
    void executaPesquisa() override;
    void escolher() override;

private:
    // The form for `id` (0: a new customer), then the search again.
    void abreCadastro(int id);
    int idAtual() const;

    TDmClientes& m_clientes;
    TDmTramix& m_tramix;
    QComboBox* m_tipo = nullptr;
};

class TFrmCadastroCliente : public QDialog {
    Q_OBJECT
public:
    // sIDCliente 0: a new customer.
    TFrmCadastroCliente(TDmClientes& clientes, TDmTramix& tramix, int sIDCliente, QWidget* parent = nullptr);

    // The customer saved by the last confirm (0 while none was).
    int idGravado() const { return m_idGravado; }
    // The edit of a column (objectName "Edt" + column), for tests.
    QLineEdit* campo(const QString& coluna) const { return m_campos.value(coluna); }

public Q_SLOTS:
    void confirmar();
    void cancelar();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    QLineEdit* novoCampo(const QString& coluna, int tamanho);
    // A field left: its check; a refusal keeps the focus there.
    void campoDeixado(const QString& coluna);
    void carrega();
    void copiaParaRegistro();

    TDmClientes& m_clientes;
    TDmTramix& m_tramix;
    int m_id = 0;
    int m_idGravado = 0;
    bool m_carregado = false;
    QHash<QString, QLineEdit*> m_campos;
    QTabWidget* m_paginas = nullptr;
    QRadioButton* m_cliente = nullptr;
    QRadioButton* m_fornecedor = nullptr;
    QRadioButton* m_ambos = nullptr;
    QCheckBox* m_ativo = nullptr;
};

} // namespace pdv::ui
