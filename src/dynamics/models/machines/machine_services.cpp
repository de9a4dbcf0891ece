#include "dynamics/models/machines/machine_services.h"

namespace kelvora {

// No dynamic data reader exists yet, so the machine table and the dynamic-load
// input table are always empty: there is never a model to copy or delete.
void MACH_COPY_TO_BUS(const EXTNUM&, int, const EXTNUM&, const EXTNUM&) {}
void MACH_DELETE(const EXTNUM&, int) {}
void LOADIN_COPY_TO_BUS(const EXTNUM&, const EXTNUM&) {}

}  // namespace kelvora
