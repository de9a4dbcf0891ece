// Sensitivity of 100 monitored branch flows to the injection at every bus of
// a 10,000-bus synthetic grid (kind DPF/DPG, every bus given a small
// generation so that each is a control): one Jacobian factorisation, one
// solve per control. Counters: the factorisations done per run (must be 1),
// the factorisation in milliseconds, the solve per right-hand side and the
// responses per right-hand side in microseconds, and the report's share.

#include <benchmark/benchmark.h>

#include "pf_grid.h"
#include "core/clock.h"
#include "steady/sens.h"

namespace {

using namespace kelvora;

void study(int monitored) {
  SENS_DATA_INIT();
  SENS_TYPE = 1;
  int s = 0;
  SENS_DATA_ALLOC(1, s);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (GEN[i].PG <= 0.0) GEN[i].PG = 1e-4;
    CONTROLSETDATA_REC c;
    c.VALUE = 1.0;
    c.CTRLKIND = SENS_CTRL_GEN;
    c.ELEMKIND = SENS_ELEM_BUS;
    c.ELEM1 = BUS[i].NUM;
    SENS_CONTROL_APPEND(c);
  }
  // Monitored branches spread over the grid.
  const int step = BRANCH_COUNT / monitored;
  for (int k = 0; k < monitored; ++k) {
    const int b = 1 + k * step;
    SENSFUNCDATA_REC f;
    f.FUNKIND = SENS_FUN_FLOW;
    f.ELEMKIND = SENS_ELEM_BRANCH;
    f.ELEM1 = BRANCH[b].FROMBUS;
    f.ELEM2 = BRANCH[b].TOBUS;
    f.CKT = BRANCH[b].CKT;
    SENS_FUNCTION_APPEND(f);
  }
}

void BM_SensitivityFlowsToEveryInjection(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int monitored = 100;
  bench::build_grid(n);
  bench::flat();
  int status = 0;
  PRM_MISMATCH_TOL = 1e-8;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  state.counters["pf_converged"] = PF_RESULT_CODE == 0 ? 1 : 0;
  study(monitored);
  PF_PHASE_TIMES = PfPhaseTimes{};
  PF_PHASE_TIMING = true;
  const auto symbolic_before = PFJ_ORDERINGS_COMPUTED + PFJ_ORDERINGS_REUSED;
  double total = 0.0;
  int runs = 0;
  for (auto _ : state) {
    const double t0 = CLOCK_MONOTONIC_SECONDS();
    SENS_RUN(status);
    total += CLOCK_MONOTONIC_SECONDS() - t0;
    ++runs;
  }
  PF_PHASE_TIMING = false;
  const double rhs = static_cast<double>(SENS_CNTRL_COUNT) * runs;
  state.counters["buses"] = n;
  state.counters["controls"] = SENS_CNTRL_COUNT;
  state.counters["functions"] = SENS_FUN_COUNT;
  state.counters["status"] = status;
  state.counters["factorisations_per_run"] =
      static_cast<double>(PFJ_ORDERINGS_COMPUTED + PFJ_ORDERINGS_REUSED - symbolic_before) / runs;
  state.counters["factor_ms"] = 1000.0 * PF_PHASE_TIMES.factor / runs;
  state.counters["solve_us_per_rhs"] = rhs > 0 ? 1e6 * PF_PHASE_TIMES.solve / rhs : 0.0;
  state.counters["run_us_per_rhs"] = rhs > 0 ? 1e6 * total / rhs : 0.0;
  // The table of 10,000 rows written alone, from the responses kept.
  SENS_RUN_KEEPING_TABLES(status);
  if (status == 0) {
    const double r0 = CLOCK_MONOTONIC_SECONDS();
    SENS_DPF_DPG(status);
    state.counters["report_ms"] = 1000.0 * (CLOCK_MONOTONIC_SECONDS() - r0);
  }
  SENS_DATA_CLEAR();
}
BENCHMARK(BM_SensitivityFlowsToEveryInjection)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
