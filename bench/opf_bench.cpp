// The optimal power flow on the synthetic grids of 1,000 and 10,000 buses:
// every generator's active output priced (coefficients spread a little),
// voltages held within 0.9 .. 1.1, starting from the solved power flow.
// Counters: interior-point iterations, time per iteration and its share in
// ordering and factorisation, and the status (0 converged). Time per
// iteration divided by the bus count (wall clock, and processor time of the
// run thread) shows how close to linear it grows.

#include <benchmark/benchmark.h>

#include <ctime>

#include "pf_grid.h"
#include "steady/op_copy.h"
#include "steady/opf.h"

namespace {

using namespace kelvora;

// Processor time of this thread: a loaded machine does not count against the run.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void objective() {
  OPF_DATA_RESET();
  OPF_OBJECTIVE_TYPE = OPF_TYPE_MWDISP;
  int entries = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) entries += BUS[i].TB != 0 ? 1 : 0;
  OBFNC.allocate(entries);
  int k = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (BUS[i].TB == 0) continue;
    OBFNC[++k] = OBFNC_REC{BUS[i].NUM, 1.0 + 0.05 * (i % 7)};
    GEN[i].PMIN = 0.0;
  }
  OPF_OBJECTIVE_COUNT = k;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].VMIN = 0.9;
    BUS[i].VMAX = 1.1;
  }
}

void BM_OptimalPowerFlow(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bench::build_grid(n);
  bench::flat();
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  GEN_OUTPUT_FROM_SOLUTION();
  state.counters["pf_converged"] = PF_RESULT_CODE == 0 ? 1 : 0;
  objective();
  OperatingPointCopy start;
  start.take();
  double total = 0.0, factor = 0.0, order = 0.0, cpu = 0.0;
  int iterations = 0, runs = 0, orderings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    start.give_back();
    state.ResumeTiming();
    const double c0 = cpu_seconds();
    OPF_RUN(status);
    cpu += cpu_seconds() - c0;
    total += OPF_RUN_TIMES.total;
    factor += OPF_RUN_TIMES.factor;
    order += OPF_RUN_TIMES.order;
    orderings += OPF_RUN_TIMES.orderings;
    iterations += OPF_RUN_TIMES.iterations;
    ++runs;
  }
  state.counters["buses"] = n;
  state.counters["controls"] = OPF_CONTROL_COUNT;
  state.counters["status"] = status;
  state.counters["iterations"] = static_cast<double>(iterations) / runs;
  const double per_iter = iterations > 0 ? total / iterations : 0.0;
  state.counters["ms_per_iteration"] = 1000.0 * per_iter;
  state.counters["us_per_iteration_per_bus"] = 1e6 * per_iter / n;
  state.counters["cpu_us_per_iteration_per_bus"] = iterations > 0 ? 1e6 * cpu / iterations / n : 0.0;
  state.counters["factor_share"] = total > 0.0 ? factor / total : 0.0;
  state.counters["order_share"] = total > 0.0 ? order / total : 0.0;
  state.counters["orderings_per_run"] = static_cast<double>(orderings) / runs;
  state.counters["factor_blocks"] = OPF_RUN_TIMES.factor_blocks;
}
BENCHMARK(BM_OptimalPowerFlow)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
