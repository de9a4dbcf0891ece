#include "steady/pf_services.h"

#include <limits>

#include "core/messages.h"

namespace kelvora {

// The branch-flow computation is not built yet: no value is invented. The
// result is NaN (every comparison with it fails) and the line says why.
void BUS_INJECTION_SUM(int, double& q) {
  q = std::numeric_limits<double>::quiet_NaN();
  MSG_LINE("Error(Flow): Bus injection sum is not available in this build");
}

}  // namespace kelvora
