// The optimal power flow run wrapper.

#include "services/dispatch/opf_run.h"

#include "network/case_globals.h"
#include "steady/opf.h"

namespace kelvora {

void OPF_RUN_AND_RECORD(int& status) {
  const LOGICAL before = PF_CONVERGED;
  OPF_RUN(status);
  PF_CONVERGED = status == 0 ? L_TRUE : before;
  if (status == 0) PF_READ_POINT_RESTORED = false;
}

}  // namespace kelvora
