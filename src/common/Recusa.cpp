/*
 * Shows a Recusa in the box its kind names and shows any other exception in an error box.
 * mostraFalha tries the refusal path first, so a refusal raised anywhere reaches the operator the
 * same way.
 */
#include "common/Recusa.h"

#include "common/Operator.h"

namespace pdv {

Recusa::Recusa(const QString& texto, TipoMensagem tipo, const QString& titulo)
    : std::runtime_error(texto.toStdString()), m_texto(texto), m_tipo(tipo), m_titulo(titulo)
{
}

void mostraRecusa(IOperator& op, const Recusa& recusa)
{
    if (recusa.texto().isEmpty()) {
        return;
    }
    switch (recusa.tipo()) {
    case TipoMensagem::Informacao:
        op.inform(recusa.texto(), recusa.titulo());
        break;
    case TipoMensagem::Aviso:
        op.warn(recusa.texto(), recusa.titulo());
        break;
    case TipoMensagem::Erro:
        op.error(recusa.texto(), recusa.titulo());
        break;
    case TipoMensagem::AvisoVermelho:
        // redNotice takes no title, so titulo is not shown for AvisoVermelho.
        op.redNotice(recusa.texto());
        break;
    }
}

void mostraFalha(IOperator& op, const std::exception& falha, const QString& prefixo)
{
    if (const auto* recusa = dynamic_cast<const Recusa*>(&falha)) {
        mostraRecusa(op, *recusa);
        return;
    }
    // A std::exception that is not a Recusa shows its what() with prefixo in front.
    op.error(prefixo + QString::fromUtf8(falha.what()));
}

} // namespace pdv
