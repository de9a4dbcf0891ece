#include "services/dispatch/sdpf_run.h"

#include "core/messages.h"
#include "dynamics/sdpf/sdpf.h"
#include "network/case_globals.h"
#include "plots/plot_list.h"
#include "reports/udt.h"

namespace kelvora {

void SDPF_RUN_AND_RECORD(int& status) {
  status = 0;
  SDPF_RUN(status);
  if (MSG_IS_SEVERE(status)) return;
  // A set-up that stopped on the network (it may have put the start
  // estimate in already) leaves no solved case either; the run never got
  // to its table row.
  if (status != 0) {
    PF_CONVERGED = L_FALSE;
    return;
  }
  if (!SDPF_TITLES.empty()) {
    // The step counter is the x axis of every page.
    int defined = 0;
    TREND2_DEFINE(1, SDPF_TITLES, "Trajectories", false, defined);
    if (MSG_IS_SEVERE(defined)) {
      status = defined;
      return;
    }
  }
  UDT_RECORD_CASE(UDT_KIND_BASE, UDT_RUN_ROW, IS_TRUE(PF_CONVERGED), UDT_RUN_CASENAME);
}

}  // namespace kelvora
