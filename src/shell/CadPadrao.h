#pragma once
// The rules every registration window shares over its one data set: add a
// row, delete the current one, save, discard, and the refusal to close with
// a row half typed. Each command that changes the table saves at once, in
// one transaction of the data set's own connection; a save that fails is
// rolled back and leaves the operator's typing where it was.

#include "common/db/DataSet.h"

namespace pdv::shell {

inline constexpr char kMsgConfirmaExclusao[] = "Confirma a exclusão deste registro?";
inline constexpr char kMsgConfirmaCancelamento[] = "Confirma o cancelamento dos dados informados?";
inline constexpr char kMsgConfirmarOuCancelar[] = "É necessário confirmar ou cancelar os dados da OS!!!";

class TCadPadrao {
public:
    explicit TCadPadrao(db::DataSet& dataSet) : m_ds(dataSet) {}

    db::DataSet& dataSet() const { return m_ds; }
    bool temLinhas() const { return m_ds.isOpen() && !m_ds.isEmpty(); }
    bool editando() const { return m_ds.editing(); }

    // Starts a new row; a row already being typed is left as it is (false).
    // A refusal of the data set's new-row rule leaves nothing appended.
    bool Incluir();
    // Puts the current row in edit (the operator started typing over it);
    // false when there is no row, or one is being edited already.
    bool Editar();
    // Asks "Confirma a exclusão deste registro?"; on Yes deletes the
    // current row and saves. Nothing happens without a row. When the save
    // fails the row is back as it was and the failure goes on.
    bool Excluir();
    // Posts the row being edited and saves. A refusal of the save rule, or
    // a failure of the database, leaves the row in edit with what was typed.
    void Confirmar();
    // Asks "Confirma o cancelamento dos dados informados?"; on Yes the row
    // being edited goes back to what was saved (a new row disappears).
    bool Cancelar();
    // Refuses with "É necessário confirmar ou cancelar os dados da OS!!!"
    // while a row is being edited or inserted.
    void PodeFechar() const;

private:
    // Applies the change log in one transaction and commits; on a failure
    // the transaction is rolled back and the change log stays pending.
    void Grava();
    // Drops every unsaved change, keeping the cursor where it was.
    void Descarta();

    db::DataSet& m_ds;
};

} // namespace pdv::shell
