#include "dynamics/models/machines/machine_services.h"

namespace kelvora {

// The machine copy and deletion live with the machine table (maq.cpp). The
// dynamic-load input table does not exist yet: there is no record to copy.
void LOADIN_COPY_TO_BUS(const EXTNUM&, const EXTNUM&) {}

}  // namespace kelvora
