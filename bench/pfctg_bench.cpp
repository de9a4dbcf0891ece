// Static contingency analysis on the synthetic meshed grid: contingencies
// solved per second (single-branch outages, each from the restored base
// case) and the share of their time spent outside the Newton solutions
// (restore, events, topology rebuild, ranking).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench/pfctg_case.h"
#include "core/messages.h"
#include "core/params.h"
#include "network/case_globals.h"
#include "services/dispatch/pfctg_run.h"
#include "steady/pfctg_solve.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/pfest.h"

namespace {

using namespace kelvora;

// Opens the grid, solves the base case and lists single-branch outages
// spread over the grid. False when the case could not be set up.
bool set_up(int n, int outages) {
  if (!bench::contingency_grid(n)) return false;
  int status = 0;
  PFCTG_RESET_COUNT();
  const int step = std::max(1, BRANCH_COUNT / outages);
  for (int b = 1; b <= BRANCH_COUNT && PFCTG_COUNT() < outages; b += step) {
    const int k = PFCTG_APPEND("OUT" + std::to_string(b), status);
    PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT, 0.0, 0.0, status);
  }
  PFCTG_RESTORE_FLAG = L_TRUE;
  return true;
}

void BM_ContingencyRun(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int outages = static_cast<int>(state.range(1));
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  if (!set_up(n, outages)) {
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    state.SkipWithError("the synthetic case could not be set up");
    return;
  }
  PFCTG_TIMES = PfctgTimes{};
  PFCTG_TIMING = true;
  int converged = 0;
  for (auto _ : state) {
    int status = 0;
    PFCTG_RUN_SELECTED(false, 2, status);
    converged = 0;
    for (int k = 1; k <= PFCTG_COUNT(); ++k) converged += PFCTG[k].SOLSTATE == PFCTG_CONVERGED ? 1 : 0;
  }
  PFCTG_TIMING = false;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  const PfctgTimes& t = PFCTG_TIMES;
  state.counters["buses"] = BUS_COUNT();
  state.counters["contingencies"] = PFCTG_COUNT();
  state.counters["converged"] = converged;
  // Rates by processor time of the run thread (steady on a busy machine) and
  // by the clock.
  state.counters["ctg_per_cpu_second"] = t.total > 0.0 ? static_cast<double>(t.contingencies) / t.total : 0.0;
  state.counters["ctg_per_second"] = t.wall > 0.0 ? static_cast<double>(t.contingencies) / t.wall : 0.0;
  state.counters["cpu_ms_per_ctg"] = t.contingencies > 0 ? 1000.0 * t.total / static_cast<double>(t.contingencies) : 0.0;
  state.counters["outside_newton_share"] = t.total > 0.0 ? (t.total - t.newton) / t.total : 0.0;
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}
BENCHMARK(BM_ContingencyRun)->Args({2000, 200})->Unit(benchmark::kMillisecond);

}  // namespace
