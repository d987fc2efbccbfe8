#include "sales/ConfigEmpresa.h"

namespace pdv {

TConfigEmpresa gConfigEmpresa;

} // namespace pdv
