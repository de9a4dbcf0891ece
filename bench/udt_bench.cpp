// Case recording into user-defined tables: one table of 500 columns, rows
// recorded one at a time from an empty matrix of 300 rows (so the rows grow
// by 20 at a time as a long run makes them). Values arrive as a received
// case, so the time is that of recording alone. Two row counts show whether
// the cost per row stays flat as the matrix grows.

#include <benchmark/benchmark.h>

#include <string>

#include "core/messages.h"
#include "reports/udt.h"

namespace {

using namespace kelvora;

constexpr int kColumns = 500;

void define_table() {
  int status = 0;
  UDT_RESET_ALL();
  UDT_FREE_TABLES(status);
  UDT_SET_COUNTS(0, 0, 0, 0);
  UDT_REC t;
  UDT_PARSE_TABLE_CARD("UDT BIG PFLOW", t, true);
  for (int c = 1; c <= kColumns; ++c) {
    UDTCOL_REC col;
    UDT_PARSE_COLUMN_CARD(t.TYPE, col, true, std::to_string(c) + " " + std::to_string(c + 1) + " 1 1.0 -50 50");
  }
  for (int c = 1; c <= UDTCOL_COUNT; ++c) {
    UDT_COL_SET_VALUE(c, static_cast<double>(c % 120) - 60.0);
    UDT_COL_SET_FLAG(c, UDT_CELL_RECORDED);
  }
}

void BM_UdtRecordRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  MSG_OUTPUT_SUPPRESS();
  define_table();
  for (auto _ : state) {
    state.PauseTiming();
    int status = 0;
    UDT_MATRIX_FREE(status);
    UDT_ROW_CAPACITY = 300;
    UDT_MATRIX_RESET(status);
    UDT_RESET_CASE_STATE();
    state.ResumeTiming();
    for (int r = 0; r < rows; ++r) {
      int row = 0;
      FText<10> name;
      UDT_RECORD_CASE(UDT_KIND_RECEIVED, row, true, name);
    }
    benchmark::DoNotOptimize(UDTMATRIX.cells.data());
  }
  // Microseconds per recorded row.
  state.counters["us_per_row"] = benchmark::Counter(static_cast<double>(rows) * 1e-6,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
  state.counters["row_capacity"] = UDT_ROW_CAPACITY;
  int status = 0;
  UDT_MATRIX_FREE(status);
  MSG_OUTPUT_RESUME();
}
BENCHMARK(BM_UdtRecordRows)->Arg(2500)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
