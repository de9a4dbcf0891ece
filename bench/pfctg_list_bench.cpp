// The static contingency list built one contingency at a time, as the
// contingency file reader and the contingency builder build it: an outage
// list of every branch of a large case holds tens of thousands of
// contingencies. Time per contingency should not grow with the list.

#include <benchmark/benchmark.h>

#include <string>

#include "steady/pfctg.h"

namespace {

using namespace kelvora;

void BM_ContingencyListBuild(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int status = 0;
    PFCTG_RESET();
    PFCTG_FREE(status);
    PFEVT_FREE(status);
    PFCTG_CAPACITY = 100;
    PFEVT_CAPACITY = 600;
    PFCTG_ALLOC(status);
    PFEVT_ALLOC(status);
    for (int j = 1; j <= n && status == 0; ++j) {
      const int k = PFCTG_APPEND("OUT" + std::to_string(j), status);
      PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, EXTNUM{j, 0}, EXTNUM{j + 1, 0}, FText<2>("1 "), 0.0, 0.0, status);
    }
    if (status != 0) state.SkipWithError("the list could not be built");
  }
  state.SetItemsProcessed(state.iterations() * n);
  int s = 0;
  PFCTG_RESET();
  PFCTG_FREE(s);
  PFEVT_FREE(s);
}
BENCHMARK(BM_ContingencyListBuild)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
