// Newton power flow on synthetic meshed grids of 1,000, 10,000 and 50,000
// buses: time per iteration split into branch flows, mismatch, Jacobian
// assembly, ordering, numeric factorisation and solve. Each run starts from
// a flat voltage profile; the counters are milliseconds per iteration.

#include <benchmark/benchmark.h>

#include <cmath>

#include "pf_grid.h"

namespace {

using namespace kelvora;
using bench::build_grid;
using bench::flat;

void BM_NewtonPerIteration(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  build_grid(n);
  PF_PHASE_TIMES = PfPhaseTimes{};
  PF_PHASE_TIMING = true;
  long iterations = 0;
  int converged = 0, runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    flat();
    state.ResumeTiming();
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    iterations += PF_RESULT_ITERATIONS;
    converged += PF_RESULT_CODE == 0 ? 1 : 0;
    ++runs;
  }
  PF_PHASE_TIMING = false;
  const double per = iterations > 0 ? 1000.0 / static_cast<double>(iterations) : 0.0;
  state.counters["buses"] = n;
  state.counters["iters_per_run"] = runs > 0 ? static_cast<double>(iterations) / runs : 0.0;
  state.counters["converged_runs"] = converged;
  state.counters["flows_ms"] = PF_PHASE_TIMES.flows * per;
  state.counters["mismatch_ms"] = PF_PHASE_TIMES.mismatch * per;
  state.counters["assembly_ms"] = PF_PHASE_TIMES.assembly * per;
  state.counters["ordering_ms"] = PF_PHASE_TIMES.ordering * per;
  state.counters["factor_ms"] = PF_PHASE_TIMES.factor * per;
  state.counters["solve_ms"] = PF_PHASE_TIMES.solve * per;
  state.counters["orderings_reused"] = static_cast<double>(PFJ_ORDERINGS_REUSED);
  state.counters["branches"] = BRANCH_COUNT;
  state.counters["factor_blocks_per_bus"] = static_cast<double>(PFJ_FACTOR_ENTRIES()) / n;
  state.SetComplexityN(n);
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}
BENCHMARK(BM_NewtonPerIteration)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
