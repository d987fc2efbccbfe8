/*
 * Every fiscal-printer request goes through semModelo, which throws EECFError with the same
 * reason.
 */
#include "fiscal/Ecf.h"

namespace pdv {

namespace {

[[noreturn]] void semModelo() { throw EECFError(QStringLiteral("Modelo de impressora fiscal não definido")); }

} // namespace

void TECF::Ativar() { semModelo(); }

void TECF::AbreRelatorioGerencial(int /*indice*/) { semModelo(); }

void TECF::LinhaRelatorioGerencial(const QString& /*linha*/) { semModelo(); }

void TECF::FechaRelatorio() { semModelo(); }

} // namespace pdv
