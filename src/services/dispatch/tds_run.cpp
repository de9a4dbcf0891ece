// The time-domain simulation drivers.
//
// The bus violation records, the one-machine-equivalent records and the
// post-run assessment are not in this build; the drivers allocate, run,
// report and release what exists.

#include "services/dispatch/tds_run.h"

#include "core/clock.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "files/file_kinds.h"
#include "network/branch.h"
#include "network/bus.h"

namespace kelvora {

namespace {

constexpr int kInstanceCapacity = 4644;

// Steps 1 to 3 of a case: the trend store and the storage of the case. False
// when an allocation failed (status says which).
bool allocate_case(int& status) {
  TREND_ALLOC(1, status);
  if (MSG_IS_ERROR(status)) return false;
  status = 0;
  const int nb = BUS_COUNT();
  const int n = DIN_COUNT_STATES();
  TDS_ALLOC_ALL(n, nb, nb + 4, kInstanceCapacity, status);
  if (status != 0) return false;
  TDS_NET_ALLOC(nb, BRANCH_COUNT, status);
  if (status != 0) return false;
  // The bus loads of this case, built from the power flow at initialisation.
  LOADM_ALLOC(status);
  return status == 0;
}

void refresh_network() {
  TDS_MONITOR_ENABLE_FLAG = true;
  DYN_REFRESH_NETWORK();
  RUN_HOLD_FLAG.store(L_FALSE);
}

// One case from the refreshed network on: events, loop, elapsed time, report.
// False when the loop returned an error status.
bool run_case(int k, int mode, bool timed, int& status) {
  const double start = CLOCK_SECONDS();
  if (k > 0) TDS_LOAD_CTG_EVENTS(k);
  TDS_RUN_TIME_LOOP(true, mode, status);
  if (MSG_IS_ERROR(status)) return false;
  if (timed) TDS_RUN_SUMMARY.elapsed = CLOCK_ELAPSED(start, CLOCK_SECONDS());
  if (IS_TRUE(MSG_DETAIL_FLAG.load())) TDS_INTEGRATION_REPORT();
  return true;
}

}  // namespace

bool TDS_DYN_DATA_LOADED() { return FILE_KIND_LOADED("DYN"); }
bool TDS_LAST_RUN_OK() { return TDS_TERM_CODE == 0; }

void TDS_FREE_RUN_ARRAYS(int& status) {
  status = 0;
  LOADM_FREE(status);
  if (status == 0) TDS_NET_FREE(status);
  if (status == 0) TDS_FREE_ALL(status);
}

void TDS_RUN_SELECTED(int& status) {
  status = 0;
  if (!TDS_DYN_DATA_LOADED()) {
    status = status::DATA_ERROR;
    return;
  }
  MSG_BLANK_LINE();
  MSG_LINE("Starting Simulation...");
  if (!allocate_case(status)) return;
  refresh_network();
  // Without dynamic contingencies the case runs as it stands, without events.
  const int k = TDSCTG_CURRENT_INDEX();
  if (k == 0 && TDSCTG_COUNT() > 0) {
    MSG_LINE("Error(TDS): Unable to run TDS. No contingency selected");
    TDS_FREE_RUN_ARRAYS(status);
    status = 0;
    return;
  }
  if (!run_case(k, TDS_OUTPUT_TREND, true, status)) return;
  int released = 0;
  if (status == 0) TDS_FREE_RUN_ARRAYS(released);
}

void TDS_RUN_CONTINGENCIES(int& status) {
  status = 0;
  MSG_BLANK_LINE();
  MSG_LINE("Starting Simulation...");
  const int n = TDSCTG_COUNT();
  if (!TDS_DYN_DATA_LOADED()) {
    status = status::DATA_ERROR;
    return;
  }
  double total = 0.0;
  for (int k = 1; k <= n; ++k) {
    if (!allocate_case(status)) return;
    refresh_network();
    if (!run_case(k, TDS_OUTPUT_NONE, true, status)) return;
    total += TDS_RUN_SUMMARY.elapsed;
    int released = 0;
    if (status == 0) TDS_FREE_RUN_ARRAYS(released);
  }
  MSG_FORMAT_LINE("('Total contingency analysis processing time = ',F10.2)", {total});
}

void TDS_RUN_FOR_SEARCH(int& result, int k, int& status) {
  status = 0;
  result = 1;
  if (!TDS_DYN_DATA_LOADED()) {
    status = status::DATA_ERROR;
    return;
  }
  if (!allocate_case(status)) return;
  if (k > 0) TDS_LOAD_CTG_EVENTS(k);
  refresh_network();
  TDS_RUN_TIME_LOOP(true, TDS_OUTPUT_TREND, status);
  if (MSG_IS_ERROR(status)) return;
  if (IS_TRUE(MSG_DETAIL_FLAG.load())) TDS_INTEGRATION_REPORT();
  // Only a run that reached its end time passes: a stopped run proved nothing.
  result = TDS_TERM_CODE == TDS_END_TIME || TDS_TERM_CODE == TDS_END_ASYMPTOTIC ? 0 : 1;
  int released = 0;
  TDS_FREE_RUN_ARRAYS(released);
}

}  // namespace kelvora
