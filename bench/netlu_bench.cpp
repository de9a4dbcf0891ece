// Network block LU against the bus count on meshed grid-shaped networks:
// ordering (symbolic), assembly with full factorisation, refactorisation and
// one solve, each timed separately; the factor size is reported.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "../tests/numerics/order_fill.h"
#include "core/table.h"
#include "numerics/netmatrix.h"

namespace {

using kelvora::Table;

// Lines along the graph's edges, a shunt at every bus.
void build_network(const kelvora::ordertest::Graph& g) {
  int status = 0;
  kelvora::TDS_NET_ALLOC(g.n, g.nnz() / 2, status);
  int next = 1;
  for (int i = 1; i <= g.n; ++i) {
    for (int p = g.xadj[i]; p < g.xadj[i + 1]; ++p) {
      const int j = g.adjncy[p];
      const double gs = 1.0 + 0.01 * ((i + j) % 5), bs = -10.0 - ((i * j) % 7);
      kelvora::TDS_NET_ADD_SHUNT(i, gs, bs);
      kelvora::TDS_NET_ADD_OFFDIAG(i, j, gs, bs, next);
    }
    kelvora::TDS_NET_ADD_SHUNT(i, 0.3, -0.1);
  }
}

// Square grids: the hardest sparse shape (factor time grows as n^1.5).
void build_grid_network(int side) { build_network(kelvora::ordertest::grid(side, side)); }

// Meshed networks of the mean degree of real transmission systems.
void build_power_network(int buses) {
  build_network(kelvora::ordertest::random_grid_network(buses, 7u, 60));
}

// Ordering, assembly, full factorisation and one solve, as the power flow's
// one-call solve runs them, on power-network shapes of growing size.
void BM_NetOneShotPowerShape(benchmark::State& state) {
  build_power_network(static_cast<int>(state.range(0)));
  const int n = kelvora::TDS_NET.n;
  Table<double> re, im, x;
  re.allocate(n, 1.0);
  im.allocate(n, 0.5);
  x.allocate(2 * n);
  for (auto _ : state) {
    int bus = 0, status = 0;
    kelvora::TDS_NET_SOLVE_ONE_SHOT(re, im, x, bus, status);
  }
  state.counters["buses"] = n;
  state.counters["factor_blocks"] = kelvora::TDS_NET.POINTYL[n + 1] - 1;
  state.SetComplexityN(n);
}

void BM_NetSymbolic(benchmark::State& state) {
  build_grid_network(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int status = 0;
    kelvora::TDS_NET_SYMBOLIC(status);
  }
  state.counters["buses"] = kelvora::TDS_NET.n;
  state.SetComplexityN(kelvora::TDS_NET.n);
}

void BM_NetFactorFull(benchmark::State& state) {
  build_grid_network(static_cast<int>(state.range(0)));
  int status = 0;
  kelvora::TDS_NET_SYMBOLIC(status);
  for (auto _ : state) {
    int bus = 0;
    kelvora::TDS_NET_BUILD_BLOCKS();
    kelvora::TDS_NET_LU_FULL(bus);
  }
  state.counters["buses"] = kelvora::TDS_NET.n;
  state.counters["factor_blocks"] = kelvora::TDS_NET.POINTYL[kelvora::TDS_NET.n + 1] - 1;
  state.SetComplexityN(kelvora::TDS_NET.n);
}

void BM_NetRefactor(benchmark::State& state) {
  build_grid_network(static_cast<int>(state.range(0)));
  int status = 0, bus = 0;
  kelvora::TDS_NET_SYMBOLIC(status);
  kelvora::TDS_NET_BUILD_BLOCKS();
  kelvora::TDS_NET_LU_FULL(bus);
  for (auto _ : state) kelvora::TDS_NET_LU_REFACTOR();
  state.counters["buses"] = kelvora::TDS_NET.n;
  state.SetComplexityN(kelvora::TDS_NET.n);
}

void BM_NetSolve(benchmark::State& state) {
  build_grid_network(static_cast<int>(state.range(0)));
  const int n = kelvora::TDS_NET.n;
  int status = 0, bus = 0;
  kelvora::TDS_NET_SYMBOLIC(status);
  kelvora::TDS_NET_BUILD_BLOCKS();
  kelvora::TDS_NET_LU_FULL(bus);
  Table<double> re, im, x;
  re.allocate(n, 1.0);
  im.allocate(n, 0.5);
  x.allocate(2 * n);
  for (auto _ : state) kelvora::TDS_NET_BLOCK_SOLVE(re, im, x);
  state.counters["buses"] = n;
  state.SetComplexityN(n);
}

}  // namespace

#define NET_SIZES Arg(32)->Arg(71)->Arg(100)->Arg(158)->Arg(224)
BENCHMARK(BM_NetSymbolic)->NET_SIZES->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_NetFactorFull)->NET_SIZES->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_NetRefactor)->NET_SIZES->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_NetSolve)->NET_SIZES->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_NetOneShotPowerShape)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
