// The optimal power flow on synthetic networks of 1,000 and 10,000 buses,
// the planar lattice and the transmission-like network of pf_grid.h: every
// generator's active output priced (coefficients spread a little), voltages
// held within 0.9 .. 1.1, starting from the power-flow solution.
// Counters: interior-point iterations, time per iteration and its share in
// ordering and factorisation, and the status (0 converged). Time per
// iteration divided by the bus count (wall clock of the whole run and of its
// iterations alone, processor time of the run thread; mean and least of the
// runs, the least being the steadier on a loaded machine) shows how close to
// linear it grows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "numerics/block4_lu.h"
#include "numerics/order.h"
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

// The network of a run: 0 the planar lattice, 1 the transmission-like one.
void build_network(int n, int topology) {
  if (topology == 0)
    bench::build_grid(n);
  else
    bench::build_transmission(n);
}

// Branches per bus and the share of buses with at most two neighbours.
void degree_counters(benchmark::State& state, int n) {
  std::vector<int> degree(static_cast<std::size_t>(n) + 1, 0);
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    ++degree[static_cast<std::size_t>(BUS_FIND_INDEX(BRANCH[b].FROMBUS))];
    ++degree[static_cast<std::size_t>(BUS_FIND_INDEX(BRANCH[b].TOBUS))];
  }
  int low = 0;
  for (int i = 1; i <= n; ++i) low += degree[static_cast<std::size_t>(i)] <= 2 ? 1 : 0;
  state.counters["branches_per_bus"] = 2.0 * BRANCH_COUNT / n;
  state.counters["share_degree_le_2"] = static_cast<double>(low) / n;
}

void BM_OptimalPowerFlow(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  build_network(n, static_cast<int>(state.range(1)));
  degree_counters(state, n);
  bench::flat();
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  GEN_OUTPUT_FROM_SOLUTION();
  state.counters["pf_converged"] = PF_RESULT_CODE == 0 ? 1 : 0;
  state.counters["pf_result"] = PF_RESULT_CODE;
  state.counters["pf_iterations"] = PF_RESULT_ITERATIONS;
  state.counters["pf_mismatch"] = PF_RESULT_MISMATCH;
  objective();
  OperatingPointCopy start;
  start.take();
  double total = 0.0, factor = 0.0, order = 0.0, cpu = 0.0, loop = 0.0;
  double loop_min = 1e300, cpu_min = 1e300, loop_cpu_min = 1e300;  // per iteration, the least of the runs
  int iterations = 0, runs = 0, orderings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    start.give_back();
    state.ResumeTiming();
    const double c0 = cpu_seconds();
    OPF_RUN(status);
    const double run_cpu = cpu_seconds() - c0;
    cpu += run_cpu;
    total += OPF_RUN_TIMES.total;
    loop += OPF_RUN_TIMES.loop;
    if (OPF_RUN_TIMES.iterations > 0) {
      loop_min = std::min(loop_min, OPF_RUN_TIMES.loop / OPF_RUN_TIMES.iterations);
      cpu_min = std::min(cpu_min, run_cpu / OPF_RUN_TIMES.iterations);
      loop_cpu_min = std::min(loop_cpu_min, OPF_RUN_TIMES.loop_cpu / OPF_RUN_TIMES.iterations);
    }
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
  state.counters["min_cpu_us_per_iteration_per_bus"] = iterations > 0 ? 1e6 * cpu_min / n : 0.0;
  // The iterations alone: the run's set-up (the copy of the case it may have
  // to give back, the work arrays) and completion are not an iteration's.
  state.counters["loop_us_per_iteration_per_bus"] = iterations > 0 ? 1e6 * loop / iterations / n : 0.0;
  state.counters["min_loop_us_per_iteration_per_bus"] = iterations > 0 ? 1e6 * loop_min / n : 0.0;
  // Processor time of the iterations: on a loaded machine the wall clock
  // also counts the time the run waited for a processor.
  state.counters["min_loop_cpu_us_per_iteration_per_bus"] = iterations > 0 ? 1e6 * loop_cpu_min / n : 0.0;
  state.counters["factor_share"] = total > 0.0 ? factor / total : 0.0;
  state.counters["order_share"] = total > 0.0 ? order / total : 0.0;
  state.counters["orderings_per_run"] = static_cast<double>(orderings) / runs;
  state.counters["factor_blocks"] = OPF_RUN_TIMES.factor_blocks;
  state.counters["factor_blocks_per_bus"] = static_cast<double>(OPF_RUN_TIMES.factor_blocks) / n;
  state.counters["block_updates_per_bus"] = OPF_RUN_TIMES.factor_updates / n;
}
BENCHMARK(BM_OptimalPowerFlow)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"buses", "transmission"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The factor of the KKT bus system (one 4x4 block per bus and per branch
// coupling, the diagonal included) under the two minimum degree orderings of
// the program: factor blocks and block updates per bus. The factorisation's
// work is the updates; a size series shows how far from linear it grows.
void BM_KktOrderingFill(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int ordering = static_cast<int>(state.range(1));  // 0 QMD, 1 exact MD
  build_network(n, static_cast<int>(state.range(2)));
  std::vector<std::vector<int>> adj(static_cast<std::size_t>(n) + 1);
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const int i = BUS_FIND_INDEX(BRANCH[b].FROMBUS), j = BUS_FIND_INDEX(BRANCH[b].TOBUS);
    if (i == j) continue;
    adj[static_cast<std::size_t>(i)].push_back(j);
    adj[static_cast<std::size_t>(j)].push_back(i);
  }
  for (auto& a : adj) {
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
  }
  // Rows with their diagonal (the factor's input) and without (the orderings').
  Table<int> pointh, colh, perm, invp;
  pointh.allocate(n + 1);
  int m = 0;
  for (int i = 1; i <= n; ++i) m += static_cast<int>(adj[static_cast<std::size_t>(i)].size()) + 1;
  colh.allocate(m);
  perm.allocate(n);
  invp.allocate(n);
  int k = 1;
  for (int i = 1; i <= n; ++i) {
    pointh[i] = k;
    colh[k++] = i;
    for (int j : adj[static_cast<std::size_t>(i)]) colh[k++] = j;
  }
  pointh[n + 1] = k;
  numerics::Block4Lu f;
  double order_seconds = 0.0;
  for (auto _ : state) {
    int status = 0;
    const double t0 = cpu_seconds();
    if (ordering == 1) {
      Table<int> pe, len, iw;
      pe.allocate(n);
      len.allocate(n);
      iw.allocate(std::max(m - n, 1));
      int w = 1;
      for (int i = 1; i <= n; ++i) {
        pe[i] = w;
        len[i] = static_cast<int>(adj[static_cast<std::size_t>(i)].size());
        for (int j : adj[static_cast<std::size_t>(i)]) iw[w++] = j;
      }
      int first_free = w;
      numerics::ORDER_EXACT_MD(n, pe, iw, n + 1, len, m - n, first_free, perm, invp, status);
    } else {
      Table<int> xadj, adjncy;
      xadj.allocate(n + 1);
      adjncy.allocate(m);
      for (int i = 1; i <= n + 1; ++i) xadj[i] = pointh[i];
      for (int q = 1; q < k; ++q) adjncy[q] = colh[q];
      numerics::ORDER_QMD(n, m, xadj, adjncy, perm, invp, status);
    }
    order_seconds += cpu_seconds() - t0;
    if (status == 0) status = numerics::BLOCK4_LU_ANALYSE(f, n, perm, invp, pointh, colh);
    if (status != 0) {
      state.SkipWithError("ordering or analysis failed");
      return;
    }
  }
  state.counters["buses"] = n;
  state.counters["matrix_blocks_per_bus"] = static_cast<double>(m) / n;
  state.counters["factor_blocks_per_bus"] = static_cast<double>(f.POINTL[n + 1] - 1) / n;
  state.counters["block_updates_per_bus"] = static_cast<double>(numerics::BLOCK4_LU_UPDATES(f, n)) / n;
  state.counters["order_cpu_ms"] = 1000.0 * order_seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_KktOrderingFill)
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}, {0, 1}})
    ->ArgNames({"buses", "ordering", "transmission"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
