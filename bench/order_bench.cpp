// Ordering time and fill of the two minimum degree orderings on square grid
// graphs against their size; the fill (entries of the Cholesky factor below
// the diagonal) is reported as a counter.

#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/numerics/order_fill.h"
#include "core/table.h"
#include "numerics/order.h"

namespace {

using kelvora::Table;
using kelvora::ordertest::Graph;

// Copies entries 1 to n of a 1-based vector, whose element 0 is unused, so v1 must hold at least n
// + 1 elements. With n = 0 the table still gets one entry.
void fill_table(Table<int>& t, const std::vector<int>& v1, int n) {
  t.allocate(std::max(n, 1));
  for (int i = 1; i <= n; ++i) t[i] = v1[static_cast<std::size_t>(i)];
}

void BM_OrderQmdGrid(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const Graph g = kelvora::ordertest::grid(side, side);
  Table<int> xadj, adj, perm, invp;
  perm.allocate(g.n);
  invp.allocate(g.n);
  fill_table(xadj, g.xadj, g.n + 1);
  for (auto _ : state) {
    state.PauseTiming();
    // Refilled outside the timed part so that each pass orders the same lists; xadj is filled only
    // once, which relies on the ordering leaving it unchanged.
    fill_table(adj, g.adjncy, g.nnz());
    state.ResumeTiming();
    int status = 0;
    kelvora::numerics::ORDER_QMD(g.n, 2 * g.nnz(), xadj, adj, perm, invp, status);
  }
  // The dummy element 0 keeps the order 1-based like the graph. The fill is counted after the
  // loop, from the last pass, so it costs no measured time.
  std::vector<int> p(1, 0);
  for (int k = 1; k <= g.n; ++k) p.push_back(perm[k]);
  state.counters["nodes"] = g.n;
  state.counters["fill"] = static_cast<double>(kelvora::ordertest::cholesky_fill(g, p));
  state.SetComplexityN(g.n);
}

void BM_OrderExactMdGrid(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const Graph g = kelvora::ordertest::grid(side, side);
  std::vector<int> pe(static_cast<std::size_t>(g.n) + 1), len(static_cast<std::size_t>(g.n) + 1);
  // Turns row pointers into a start and a length per node: xadj[i] = 1 and xadj[i + 1] = 3 give
  // pe[i] = 1 and len[i] = 2.
  for (int i = 1; i <= g.n; ++i) pe[i] = g.xadj[i], len[i] = g.xadj[i + 1] - g.xadj[i];
  Table<int> PE, LEN, IW, LAST, ELEN;
  LAST.allocate(g.n);
  ELEN.allocate(g.n);
  for (auto _ : state) {
    state.PauseTiming();
    fill_table(PE, pe, g.n);
    fill_table(LEN, len, g.n);
    fill_table(IW, g.adjncy, g.nnz());
    state.ResumeTiming();
    // The lists fill IW exactly, so the first free position lies one past its end.
    int first_free = g.nnz() + 1;
    int status = 0;
    kelvora::numerics::ORDER_EXACT_MD(g.n, PE, IW, g.n + 1, LEN, g.nnz(), first_free, LAST, ELEN, status);
  }
  std::vector<int> p(1, 0);
  for (int k = 1; k <= g.n; ++k) p.push_back(LAST[k]);
  state.counters["nodes"] = g.n;
  state.counters["fill"] = static_cast<double>(kelvora::ordertest::cholesky_fill(g, p));
  state.SetComplexityN(g.n);
}

}  // namespace

// The arguments are grid sides, while the complexity is fitted to nodes: 32 means 1,024 nodes and
// 316 means 99,856.
BENCHMARK(BM_OrderQmdGrid)->Arg(32)->Arg(100)->Arg(224)->Arg(316)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_OrderExactMdGrid)->Arg(32)->Arg(100)->Arg(224)->Arg(316)->Unit(benchmark::kMillisecond)->Complexity();
