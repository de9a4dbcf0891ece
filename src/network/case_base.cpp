#include "network/case_base.h"

namespace kelvora {

double SYSTEM_MVA_BASE = 100.0;

}  // namespace kelvora
