// The Report Tables window on the offscreen platform: choosing "Bus" on the
// 10,000-bus synthetic grid builds the table, resets the list and draws its
// first screen; a list of 100,000 rows scrolled to its end.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>

#include "bench/pf_grid.h"
#include "gui/report_tables.h"
#include "reports/report_build.h"

namespace kelvora::bench {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "kelvora_gui_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

void BM_ReportWindowOpensBusTable(benchmark::State& state) {
  app();
  build_grid(static_cast<int>(state.range(0)));
  flat();
  REPORT_NAMES_INIT();
  gui::ReportTablesWindow window;
  window.resize(1200, 800);
  window.show();
  QApplication::processEvents();
  bool first = true;
  for (auto _ : state) {
    // Another report between two openings, so each one builds anew.
    window.choose(first ? "Bus" : "Voltages");
    window.choose("Bus");
    first = false;
    // Drawing the visible rows asks for their cells.
    benchmark::DoNotOptimize(window.list()->grab());
  }
  state.counters["rows"] = window.list()->model()->rowCount();
}

void BM_ReportWindowScrollsLongList(benchmark::State& state) {
  app();
  const int rows = static_cast<int>(state.range(0));
  build_grid(rows);
  flat();
  REPORT_NAMES_INIT();
  gui::ReportTablesWindow window;
  window.resize(1200, 800);
  window.show();
  window.choose("Bus");
  QApplication::processEvents();
  for (auto _ : state) {
    QScrollBar* bar = window.list()->verticalScrollBar();
    bar->setValue(bar->value() == bar->maximum() ? 0 : bar->maximum());
    benchmark::DoNotOptimize(window.list()->grab());
  }
  state.counters["rows"] = window.list()->model()->rowCount();
}

}  // namespace

BENCHMARK(BM_ReportWindowOpensBusTable)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportWindowScrollsLongList)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace kelvora::bench
