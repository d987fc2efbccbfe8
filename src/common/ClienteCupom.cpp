#include "common/ClienteCupom.h"

namespace pdv {

TClienteCupom gClienteCupom;

} // namespace pdv
