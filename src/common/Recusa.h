#pragma once
// The one road a refusal travels. A rule that refuses raises a Recusa with
// the operator's exact text and the kind of box it is shown in; it is shown
// once, where the command started (the main window's action, a window's
// button, a pdvctl command), by mostraRecusa / naBorda below. The logic
// itself never shows a refusal: it only asks questions mid-rule.
//
// Devices add two kinds: an answer that cannot be read (RespostaIlegivel)
// and an answer that was read and says no (RecusaDispositivo, and
// RecusaResposta<R> carrying the parsed answer R). Neither is the other: a
// caller may retry on garbage and not on a refusal.
//
// Failures that are not refusals (db::Error, the driver's text) keep their
// own types; the edge shows their what() in an error box, as before.

#include "common/Operator.h"

#include <QString>

#include <stdexcept>
#include <utility>

namespace pdv {

// The box a refusal is shown in.
enum class TipoMensagem { Informacao, Aviso, Erro, AvisoVermelho };

class Recusa : public std::runtime_error {
public:
    explicit Recusa(const QString& texto, TipoMensagem tipo = TipoMensagem::Aviso, const QString& titulo = {});

    // The operator's text, exactly as shown. Empty for a refusal the
    // operator has already been told about (nothing more is shown).
    const QString& texto() const { return m_texto; }
    TipoMensagem tipo() const { return m_tipo; }
    const QString& titulo() const { return m_titulo; }

private:
    QString m_texto;
    TipoMensagem m_tipo;
    QString m_titulo;
};

// A device's answer that does not fit its format (garbage, cut short,
// foreign bytes). texto() says so for the operator.
class RespostaIlegivel : public Recusa {
public:
    explicit RespostaIlegivel(const QString& texto, TipoMensagem tipo = TipoMensagem::Erro)
        : Recusa(texto, tipo)
    {
    }
};

// A device that answered, in its format, that it will not do it.
class RecusaDispositivo : public Recusa {
public:
    explicit RecusaDispositivo(const QString& texto, TipoMensagem tipo = TipoMensagem::Erro)
        : Recusa(texto, tipo)
    {
    }
};

// The same, with the device's parsed answer (the scale's status, a SAT
// return code...).
template <typename Resposta>
class RecusaResposta : public RecusaDispositivo {
public:
    RecusaResposta(const QString& texto, Resposta resposta, TipoMensagem tipo = TipoMensagem::Erro)
        : RecusaDispositivo(texto, tipo), m_resposta(std::move(resposta))
    {
    }
    const Resposta& resposta() const { return m_resposta; }

private:
    Resposta m_resposta;
};

// Shows a refusal in its box; nothing for an empty text.
void mostraRecusa(IOperator& op, const Recusa& recusa);
// What the edge shows for any failure: a refusal in its box, anything else
// in an error box with its what() behind `prefixo`.
void mostraFalha(IOperator& op, const std::exception& falha, const QString& prefixo = {});

// Runs one command at its edge: whatever it refuses or fails with is shown
// once through `op`, and the caller carries on. True when it ran through.
template <typename F>
bool naBorda(IOperator& op, F&& comando)
{
    try {
        std::forward<F>(comando)();
        return true;
    } catch (const std::exception& e) {
        mostraFalha(op, e);
        return false;
    }
}

// The same through the process-wide operator, looked up only when there is
// something to show (a run without one gets its std::logic_error then).
template <typename F>
bool naBorda(F&& comando)
{
    try {
        std::forward<F>(comando)();
        return true;
    } catch (const std::exception& e) {
        mostraFalha(operador(), e);
        return false;
    }
}

} // namespace pdv
