// Report tables on the 10,000-bus synthetic grid: building the bus data and
// voltage tables and showing them, sorting and saving a 100,000-row table.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/pf_grid.h"
#include "reports/report_build.h"
#include "reports/report_view.h"

namespace kelvora::bench {
namespace {

void grid_once(int buses) {
  static int built = 0;
  if (built == buses) return;
  build_grid(buses);
  flat();
  REPORT_NAMES_INIT();
  built = buses;
}

// What opening a table costs the window: the build into buffer 1, the view
// over its rows, and the cells of one screen of the list (40 rows).
void open_table(benchmark::State& state, const char* name) {
  grid_once(static_cast<int>(state.range(0)));
  ReportView view;
  std::size_t chars = 0;
  for (auto _ : state) {
    int status = 0;
    REPORT_BUILD(REPORT_NAME_OF(name), 1, status);
    view.show(REPORT_BUFFER(1));
    for (int p = 1; p <= std::min(40, view.row_count()); ++p)
      for (int c = 0; c < view.column_count(); ++c) chars += view.cell(p, c).size();
    benchmark::DoNotOptimize(chars);
  }
  state.counters["rows"] = view.row_count();
}

void BM_ReportBusTableOpen(benchmark::State& state) { open_table(state, "Bus"); }
void BM_ReportVoltagesOpen(benchmark::State& state) { open_table(state, "Voltages"); }
void BM_ReportBranchLoadingOpen(benchmark::State& state) { open_table(state, "Branch Loading"); }

// A 100,000-row table of 10 columns made here: numeric sort twice (ascending
// then reversed) and the CSV save.
void big_table(int rows) {
  ReportBuffer& b = REPORT_BUFFER(1);
  for (int k = 1; k <= 10; ++k) b.head.COLNAME(k) = REPORT_TITLE_OF("C" + std::to_string(k));
  for (int k = 1; k < 10; ++k) b.head.MODE[static_cast<std::size_t>(k)] = -1;
  int status = 0;
  REPORT_BUFFER_SELECT(1, rows, 10, 0, status);
  std::mt19937 rng(5);
  for (int r = 1; r <= rows; ++r) {
    REPORT_ROW& row = b.row_for_build(r);
    row.ROWKEY = std::to_string(r);
    for (int k = 1; k < 10; ++k) row.SUBITEM(k) = std::to_string(static_cast<int>(rng() % 100000)) + ".25";
  }
}

void BM_ReportSortNumeric(benchmark::State& state) {
  big_table(static_cast<int>(state.range(0)));
  ReportView view;
  view.show(REPORT_BUFFER(1));
  for (auto _ : state) {
    int status = 0;
    view.sort(3, status);
    benchmark::DoNotOptimize(view.row_at(1));
  }
}

void BM_ReportSaveCsv(benchmark::State& state) {
  big_table(static_cast<int>(state.range(0)));
  ReportView view;
  view.show(REPORT_BUFFER(1));
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kelvora_bench_" + std::to_string(getpid()) + ".csv")).string();
  for (auto _ : state) {
    int status = 0;
    view.save(path, status);
  }
  std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_ReportBusTableOpen)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportVoltagesOpen)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportBranchLoadingOpen)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportSortNumeric)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportSaveCsv)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace kelvora::bench
