#include "fiscal/DmAcBr.h"

namespace pdv {

TDmAcBr::TDmAcBr() = default;
TDmAcBr::~TDmAcBr() = default;

} // namespace pdv
