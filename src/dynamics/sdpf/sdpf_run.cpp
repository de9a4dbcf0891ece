// The synthetic dynamic power flow run: option set, start of a power flow,
// load models, the device table and the simulation core, registration, the
// integration, the write-back, the result line, the trajectories and the
// release of everything.

#include <algorithm>
#include <string>

#include "core/clock.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/sdpf/sdpf.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_globals.h"
#include "network/topology/island.h"
#include "network/load/load.h"
#include "platform/threads/threads.h"
#include "steady/pfest.h"

namespace kelvora {

double SDPF_ELAPSED_TIME = 0.0;
std::vector<std::string> SDPF_TITLES;

namespace {

std::string trimmed(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return std::string(t);
}

// Curve titles: the step counter, then each phase shifter's angle by its
// buses and circuit.
void make_titles() {
  SDPF_TITLES.assign(1, "Num Steps");
  for (int d = 1; d <= SDPF_DEVICE_COUNT; ++d) {
    const SDPF_DEVICE& r = DIN2[static_cast<std::size_t>(d)];
    if (r.kind != SDPF_KIND_PHST) continue;
    std::string t = "Ang " + trimmed(EXTNUM_TO_TEXT(r.bus).view()) + "-" + trimmed(EXTNUM_TO_TEXT(r.bus2).view()) +
                    " " + trimmed(BRANCH[r.element].CKT.view());
    if (t.size() > 20) t.resize(20);
    SDPF_TITLES.push_back(t);
  }
}

void result_line() {
  switch (SDPF_END_CODE) {
    case SDPF_END_SETTLED:
    case SDPF_END_NONE: MSG_LINE("Info(SDPF): Converged."); break;
    case SDPF_END_USER: MSG_LINE("Info(SDPF): User requested termination."); break;
    case SDPF_END_CPU_TIME: MSG_LINE("Info(SDPF): Case exceeded maximum CPU time."); break;
    case SDPF_END_TIME: MSG_LINE("Info(SDPF): Not converged."); break;
    case SDPF_END_DIVERGED:
    case -5: MSG_LINE("Info(SDPF): Numeric problems."); break;
    default: return;
  }
  MSG_BLANK_LINE();
}

}  // namespace

void SDPF_RUN_RELEASE(int& status) {
  status = 0;
  // Also for an integration started by parts rather than through SDPF_INTEGRATE.
  LOADM_VLIMITS_RESTORE();
  LOAD_BACKUP_RESTORE();
  TDS_NET_FREE(status);
  if (status == 0) TDS_FREE_ALL(status);
  if (status == 0) LOADM_FREE(status);
  if (status != 0) return;
  SDPF_FREE(status);
}

void SDPF_RUN_SETUP(int& curves, int& status) {
  status = 0;
  curves = 0;
  SDPF_TITLES.clear();
  SDPF_END_CODE = SDPF_END_NONE;
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  const PF_SETTINGS_SET& w = PF_SETTINGS[PF_SET_WORKING];
  MSG_LINE("Executing Controlled Power Flow...");
  BUS_INIT_EQ_CODES(status, w.INTERCHANGE, w.ITER_GEN_QLIM);
  if (MSG_IS_SEVERE(status)) return;
  status = 0;
  if (IS_TRUE(w.FLAT_START)) {
    PF_START_ESTIMATE(status, static_cast<int>(w.START_SWITCH));
    if (MSG_IS_SEVERE(status)) return;
    status = 0;
  }
  LOAD_BACKUP_SAVE_AND_APPLY();
  // A run that stops early gives the case its own load model back and
  // releases what it took.
  auto fail = [&status](int code) {
    int ignored = 0;
    SDPF_RUN_RELEASE(ignored);
    status = code;
  };
  LOADM_ALLOC(status);
  if (status != 0) return fail(status);
  const int nb = BUS_COUNT();
  SDPF_ALLOC(nb, status);
  if (status != 0) return fail(status);
  int pv = 0, oltc = 0, phst = 0;
  SDPF_COUNT_DEVICES(pv, oltc, phst);
  SDPF_CURVE_KIND = SDPF_CURVES_PHASE_SHIFTERS;
  if (phst > 0) {
    // One more curve than phase shifters: the step counter comes first.
    TRENDDEF2_ALLOC(phst + 1, status);
    if (status == 0) TREND_ALLOC(2, status);
    if (MSG_IS_SEVERE(status)) return fail(status);
    status = 0;
  }
  TDS_ALLOC_ALL(std::max(SDPF_STATE_COUNT, 1), nb, nb + 4, std::max(2 * nb, SDPF_DEVICE_COUNT + 2), status);
  if (status != 0) return fail(status);
  TDS_NET_ALLOC(nb, std::max(BRANCH_COUNT, 1), status);
  if (status != 0) return fail(status);
  NETWORK_ISLAND_CHECK(status);
  if (status != 0) return fail(status);
  DYN_REFRESH_NETWORK();
  curves = phst;
}

void SDPF_RUN(int& status) {
  const double start = CLOCK_SECONDS();
  int curves = 0;
  SDPF_RUN_SETUP(curves, status);
  if (status != 0) return;
  // The integration starts unheld.
  RUN_HOLD_FLAG.store(L_FALSE);
  // The case counts as solved again only once the controls have settled: a
  // run that fails on the way never leaves an earlier "converged" behind.
  PF_CONVERGED = L_FALSE;
  SDPF_INTEGRATE(true, curves, status);
  if (MSG_IS_SEVERE(status)) {
    int ignored = 0;
    SDPF_RUN_RELEASE(ignored);
    return;
  }
  // An integration that could not start computed nothing to write back.
  const bool started = status == 0;
  status = 0;
  if (started) {
    SDPF_WRITE_BACK();
    PF_READ_POINT_RESTORED = false;
    int islands = 0;
    NETWORK_ISLAND_CHECK(islands);
  }
  SDPF_ELAPSED_TIME = CLOCK_ELAPSED(start, CLOCK_SECONDS());
  MSG_FORMAT_LINE("('Simulation time = ',F10.4)", {SDPF_ELAPSED_TIME});
  MSG_BLANK_LINE();
  if (started) {
    result_line();
    // Only a run whose controls settled leaves the case solved.
    if (SDPF_END_CODE == SDPF_END_SETTLED) PF_CONVERGED = L_TRUE;
  } else {
    MSG_LINE("Info(SDPF): Not converged.");
    MSG_BLANK_LINE();
  }
  if (SDPF_CURVE_KIND != 0 && curves > 0) make_titles();
  SDPF_RUN_RELEASE(status);
}

}  // namespace kelvora
