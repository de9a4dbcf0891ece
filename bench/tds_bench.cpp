// One Newton corrector iteration of the simulation against the system size:
// Jacobian assembly by the models, iteration-matrix LU with the coupling
// folded into the network, network refactorisation and the block solve. A
// meshed power-network shape with one 10-state machine on every fifth bus
// (2,000 buses carry 400 machines).

#include <benchmark/benchmark.h>

#include "../tests/numerics/order_fill.h"
#include "core/table.h"
#include "numerics/netmatrix.h"
#include "dynamics/engine/tdscore.h"

namespace {

using namespace kelvora;

constexpr int kStates = 10;
constexpr int kBusesPerMachine = 5;

void build_network(int buses) {
  const auto g = ordertest::random_grid_network(buses, 7u, 60);
  int status = 0;
  TDS_NET_ALLOC(g.n, g.nnz() / 2, status);
  int next = 1;
  for (int i = 1; i <= g.n; ++i) {
    for (int p = g.xadj[i]; p < g.xadj[i + 1]; ++p) {
      const int j = g.adjncy[p];
      const double gs = 1.0 + 0.01 * ((i + j) % 5), bs = -10.0 - ((i * j) % 7);
      TDS_NET_ADD_SHUNT(i, gs, bs);
      TDS_NET_ADD_OFFDIAG(i, j, gs, bs, next);
    }
    TDS_NET_ADD_SHUNT(i, 0.3, -0.1);
  }
}

// Mode 2 of one machine at `bus` owning variables first..first+9: rows with
// the diagonal and three neighbours, the two stator currents coupled to the
// bus voltage (B) and injected into the bus (C).
void machine_rows(int first, int bus) {
  for (int r = 0; r < kStates; ++r) {
    const int i = first + r;
    TDS_JAC_PUT(i, -1, -5.0 - r);
    TDS_JAC_PUT(first + (r + 1) % kStates, -1, 0.5);
    TDS_JAC_PUT(first + (r + 3) % kStates, 0, 0.25);
    TDS_JAC_PUT(first + (r + 7) % kStates, -1, -0.125);
    TDS_JAC_END_ROW();
    if (r < 2) {
      TDS_JAC_ADD_B(0.8, i, 2 * bus - 1);
      TDS_JAC_ADD_B(-0.3, i, 2 * bus);
    }
  }
  for (int r = 0; r < 2; ++r) {
    TDS_JAC_ADD_C(1.0, 2 * bus - 1 + r, first);
    TDS_JAC_ADD_C(0.2, 2 * bus - 1 + r, first + 1);
  }
}

struct Sim {
  int machines = 0;
  void jacobian_pass() const {
    TDS_JAC_RESET();
    for (int k = 0; k < machines; ++k) machine_rows(1 + k * kStates, 1 + k * kBusesPerMachine);
  }
};

Sim setup(int buses) {
  build_network(buses);
  Sim sim;
  sim.machines = TDS_NET.n / kBusesPerMachine;
  const int n = sim.machines * kStates;
  int status = 0;
  TDS_ALLOC_ALL(n, TDS_NET.n, TDS_NET.n + 4, sim.machines + 1, status);
  TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
  TDS_SET_ASSEMBLY_MODE(-1);
  TDS_JAC_CLEAR_ALL();
  TDS_SWAP_STEP_BUFFERS();
  for (int k = 0; k < sim.machines; ++k) {
    for (int r = 0; r < kStates; ++r) TDS_SET_TIME_CONSTANT(1 + k * kStates + r, r < 2 ? 0.0 : 1.0 + r);
    TDS_MODEL_LIST_ADD(1 + k * kStates, (k + 1) * kStates);
  }
  TDS_SYNC_YN_BUFFERS();
  TDS_JAC_RESET();
  for (int k = 0; k < sim.machines; ++k) {
    TDS_MODEL_MARK_ENTRIES(k + 1);
    machine_rows(1 + k * kStates, 1 + k * kBusesPerMachine);
  }
  TDS_MODEL_MARK_ENTRIES(sim.machines + 1);
  TDS_SET_ASSEMBLY_MODE(0);
  TDS_NET_ANALYSE(status);
  // The zero-step factorisation at the start of a run builds the structures.
  TDS_SET_STEP(0.0);
  int row = 0, bus = 0;
  TDS_NET_BUILD_BLOCKS();
  TDS_FACTORIZE(1, TDS.SS, 0.0, row, bus, status);
  TDS_SET_STEP(0.01);
  return sim;
}

void BM_TdsCorrectorIteration(benchmark::State& state) {
  const Sim sim = setup(static_cast<int>(state.range(0)));
  const int n = TDS_VAR_COUNT();
  for (auto _ : state) {
    sim.jacobian_pass();
    TDS_NET_BUILD_BLOCKS();
    int row = 0, bus = 0, status = 0;
    TDS_FACTORIZE(0, TDS.SS, 0.01, row, bus, status);
    TDS_EVAL_LINEAR_PART(TDS.F, TDS_YN());
    for (int k = 1; k <= TDS.nb; ++k) TDS.HR[k] = TDS.HI[k] = 0.001 * k;
    TDS_BLOCK_SOLVE();
    benchmark::DoNotOptimize(TDS.DY[n]);
  }
  state.counters["buses"] = TDS_NET.n;
  state.counters["machines"] = sim.machines;
  state.counters["variables"] = n;
  state.counters["lu_entries"] = TDS.POINTAL[n + 1] - 1;
  state.SetComplexityN(TDS_NET.n);
}

void BM_TdsBlockSolve(benchmark::State& state) {
  setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (int i = 1; i <= TDS_VAR_COUNT(); ++i) TDS.F[i] = 1.0;
    for (int k = 1; k <= TDS.nb; ++k) TDS.HR[k] = TDS.HI[k] = 0.001 * k;
    TDS_BLOCK_SOLVE();
    benchmark::DoNotOptimize(TDS.DV[1]);
  }
  state.SetComplexityN(TDS_NET.n);
}

}  // namespace

BENCHMARK(BM_TdsCorrectorIteration)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_TdsBlockSolve)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
