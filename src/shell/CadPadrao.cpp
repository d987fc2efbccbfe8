#include "shell/CadPadrao.h"

#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/db/Firebird.h"

#include <algorithm>

namespace pdv::shell {

namespace {

const QString kTituloConfirmacao = QStringLiteral("Confirmação");

} // namespace

bool TCadPadrao::Incluir()
{
    if (m_ds.editing()) {
        return false;
    }
    m_ds.append();
    return true;
}

bool TCadPadrao::Editar()
{
    if (m_ds.editing() || !temLinhas()) {
        return false;
    }
    m_ds.edit();
    return true;
}

bool TCadPadrao::Excluir()
{
    if (!temLinhas()) {
        return false;
    }
    // No is preselected: a Yes typed by habit would lose the row.
    if (!operador().confirmNao(QString::fromUtf8(kMsgConfirmaExclusao), kTituloConfirmacao)) {
        return false;
    }
    const int linha = m_ds.recNo();
    m_ds.remove();
    try {
        Grava();
    } catch (...) {
        // The row is still in the table: show it again rather than keep a
        // deletion pending that a later save would carry out unasked.
        Descarta();
        if (!m_ds.isEmpty()) {
            m_ds.moveTo(std::min(linha, m_ds.recordCount() - 1));
        }
        throw;
    }
    return true;
}

void TCadPadrao::Confirmar()
{
    const bool postou = m_ds.editing();
    // A refusal of the save rule leaves the row in edit: nothing to undo.
    m_ds.post();
    if (!m_ds.hasChanges()) {
        return;
    }
    try {
        Grava();
    } catch (...) {
        // The operator fixes what the database refused and confirms again:
        // the row goes back to edit with everything that was typed.
        if (postou && temLinhas()) {
            m_ds.edit();
        }
        throw;
    }
}

bool TCadPadrao::Cancelar()
{
    if (!m_ds.editing() && !m_ds.hasChanges()) {
        return false;
    }
    if (!operador().confirmNao(QString::fromUtf8(kMsgConfirmaCancelamento), kTituloConfirmacao)) {
        return false;
    }
    Descarta();
    return true;
}

void TCadPadrao::PodeFechar() const
{
    if (m_ds.editing()) {
        throw Recusa(QString::fromUtf8(kMsgConfirmarOuCancelar));
    }
}

void TCadPadrao::Grava()
{
    db::Transaction tx(m_ds.connection());
    m_ds.applyUpdates(tx);
    tx.commit();
    m_ds.mergeChangeLog();
}

void TCadPadrao::Descarta()
{
    const int linha = m_ds.recNo();
    m_ds.cancelUpdates();
    if (!m_ds.isEmpty() && linha >= 0) {
        m_ds.moveTo(std::min(linha, m_ds.recordCount() - 1));
    }
}

} // namespace pdv::shell
