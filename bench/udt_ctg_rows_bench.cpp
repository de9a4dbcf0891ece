// A second static contingency run recording into the user-defined tables:
// the n rows the first run left are held by its n contingencies and are
// removed before the new rows are recorded (the room made for the run). The
// time per contingency should not grow with the list.

#include <benchmark/benchmark.h>

#include <string>

#include "core/messages.h"
#include "reports/udt.h"
#include "steady/pfctg.h"

namespace {

using namespace kelvora;

void BM_UdtReserveRowsOfASecondContingencyRun(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MSG_OUTPUT_SUPPRESS();
  int status = 0;
  UDT_RESET_ALL();
  UDT_FREE_TABLES(status);
  UDT_SET_COUNTS(0, 0, 0, 0);
  UDT_REC t;
  UDT_PARSE_TABLE_CARD("UDT ONE PG", t, true);
  UDTCOL_REC col;
  UDT_PARSE_COLUMN_CARD(t.TYPE, col, true, "1");
  UDT_ROW_CAPACITY = 300;
  UDT_MATRIX_RESET(status);
  PFCTG_RESET();
  PFCTG_FREE(status);
  PFCTG_CAPACITY = 100;
  PFCTG_ALLOC(status);
  for (int k = 1; k <= n; ++k) PFCTG_APPEND("C" + std::to_string(k), status);
  for (auto _ : state) {
    state.PauseTiming();
    // The first run's rows: a base case in row 1, contingency k in row k + 1.
    UDT_RESET_CASE_STATE();
    int row = 0;
    FText<10> name("BASE");
    UDT_RECORD_CASE(UDT_KIND_RECEIVED, row, false, name);
    for (int k = 1; k <= n; ++k) {
      int r = 0;
      FText<10> c("C");
      UDT_RECORD_CASE(UDT_KIND_RECEIVED, r, false, c);
      PFCTG[k].UDTROW = r;
    }
    state.ResumeTiming();
    if (!UDT_RESERVE_CTG_ROWS(n) || UDT_ROW_COUNT != 1) state.SkipWithError("the rows were not made");
  }
  state.SetItemsProcessed(state.iterations() * n);
  UDT_MATRIX_FREE(status);
  UDT_FREE_TABLES(status);
  UDT_SET_COUNTS(0, 0, 0, 0);
  PFCTG_RESET();
  PFCTG_FREE(status);
  MSG_OUTPUT_RESUME();
}
BENCHMARK(BM_UdtReserveRowsOfASecondContingencyRun)->Arg(2000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
