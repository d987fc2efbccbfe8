/*
 * Holds the process-wide IOperator pointer; operador() throws std::logic_error while setOperador
 * has stored none.
 */
#include "common/Operator.h"

#include <stdexcept>

namespace pdv {

namespace {
IOperator* g_operador = nullptr;
}

IOperator& operador()
{
    if (!g_operador) {
        throw std::logic_error("operator interface not set");
    }
    return *g_operador;
}

void setOperador(IOperator* op) { g_operador = op; }

} // namespace pdv
