// The user-defined variables and tables of a definitions file over a large
// case: one variable summing the load of every bus and one table of every
// bus voltage, read from the file's lines (n components and n columns). The
// time per card should not grow with the size of the variable or table.

#include <benchmark/benchmark.h>

#include <string>

#include "core/messages.h"
#include "reports/def_file.h"
#include "reports/udt.h"
#include "reports/udv.h"

namespace {

using namespace kelvora;

DEF_LINES definitions(int n) {
  DEF_LINES lines;
  lines.push_back(" UDV LOADS      PL");
  for (int b = 1; b <= n; ++b) lines.push_back("   " + std::to_string(b) + "  1.00");
  lines.push_back("     END /");
  lines.push_back("UDT VOLTS      VPU");
  for (int b = 1; b <= n; ++b) lines.push_back("   " + std::to_string(b) + " 1.0 0.95 1.05");
  lines.push_back("END /");
  return lines;
}

void BM_DefinitionsRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const DEF_LINES lines = definitions(n);
  MSG_OUTPUT_SUPPRESS();
  for (auto _ : state) {
    int status = 0;
    UDV_DATA_READ(lines, status);
    if (status == 0) UDT_DATA_READ(lines, status);
    if (status != 0 || UDVCP_COUNT != n || UDTCOL_COUNT != n) state.SkipWithError("the definitions were not read");
  }
  MSG_OUTPUT_RESUME();
  state.SetItemsProcessed(state.iterations() * 2 * n);
  int status = 0;
  UDT_MATRIX_FREE(status);
  UDT_FREE_TABLES(status);
  UDV_FREE_TABLES(status);
  UDT_SET_COUNTS(0, 0, 0, 0);
  UDV_COUNT = UDVCP_COUNT = 0;
}
BENCHMARK(BM_DefinitionsRead)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
