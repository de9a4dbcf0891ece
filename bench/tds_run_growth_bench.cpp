// A whole simulation run against the system size: the meshed lattice of the
// power-flow benchmarks (bench/pf_grid.h) with its generation scaled to its
// load, a classical machine at every generator bus sized to its output, and
// a three-phase fault of 0.001 pu at a meshed bus near the middle at 0.2 s,
// removed at 0.3 s with one of the bus's lines opened; 10 s through the run
// driver at the default tolerance. Counters: steps, factorisations and the
// time per accepted step. A lattice's own factor work per bus grows like the
// square root of its size, and so does the Newton power flow on it
// (--benchmark_filter=NewtonPhaseGrowth); the time per step is expected to
// grow the same way and not faster.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/machine_grid.h"
#include "bench/pf_grid.h"
#include "core/messages.h"
#include "core/params.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/run/tdsrun.h"
#include "files/file_kinds.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/tds_run.h"

namespace kelvora {
namespace {

bool open_text(const std::string& extension, const std::string& text) {
  const auto path =
      std::filesystem::temp_directory_path() / ("kelvora_runbench_" + std::to_string(::getpid()) + "." + extension);
  std::ofstream(path) << text;
  bool network = false;
  const int opened = CASE_FILE_OPEN_NAMED(path.string(), network, true);
  std::filesystem::remove(path);
  return opened == 0;
}

// The case, its machines and the fault; false when a step of it failed.
bool setup(int buses) {
  if (!bench::solved_machine_grid(buses)) return false;
  const std::string dyn = bench::machine_grid_dyn();
  if (!open_text("dyn", dyn)) return false;
  char text[200];
  // The first line from a bus in the second half that has four or more.
  int bus = 0, line = 0;
  for (int b = 1; b <= BRANCH_COUNT && bus == 0; ++b) {
    const int f = BRANCH[b].FROMBUS.main;
    if (f < buses / 2) continue;
    int degree = 0;
    for (int c = 1; c <= BRANCH_COUNT; ++c) degree += BRANCH[c].FROMBUS.main == f || BRANCH[c].TOBUS.main == f ? 1 : 0;
    if (degree >= 4) {
      bus = f;
      line = b;
    }
  }
  if (bus == 0) return false;
  std::string evt = "   10.000 /\n   1 'FAULT' /\n";
  std::snprintf(text, sizeof text, "   4 %6d            0    0    0.0000   0.0010    0.200 'x' 'y'    0.000 /\n", bus);
  evt += text;
  std::snprintf(text, sizeof text, "   6 %6d            0    0    0.0000   0.0010    0.300 'x' 'y'    0.000 /\n", bus);
  evt += text;
  std::snprintf(text, sizeof text, "   7 %6d       %6d    %s    0.0000   0.0000    0.300 'x' 'y'    0.000 /\n", bus,
                BRANCH[line].TOBUS.main, BRANCH[line].CKT.trimmed().c_str());
  evt += text;
  evt += " -99 /\n -999 /\n";
  if (!open_text("evt", evt)) return false;
  TDSCTG_SET_CURRENT_INDEX(1);
  return true;
}

void BM_SimulationRunGrowth(benchmark::State& state) {
  if (!setup(static_cast<int>(state.range(0)))) {
    state.SkipWithError("the case did not solve or its dynamic data did not open");
    return;
  }
  int status = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TDS_RUN_SELECTED(status);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  if (status != 0 || TDS_TERM_CODE != TDS_END_TIME) {
    state.SkipWithError("the run did not reach its end");
    return;
  }
  state.counters["buses"] = BUS_COUNT();
  state.counters["steps"] = TDS_RUN_SUMMARY.steps;
  state.counters["factorisations"] = TDS_RUN_SUMMARY.factorisations;
  state.counters["ms_per_step"] =
      1e3 * seconds / static_cast<double>(state.iterations()) / std::max(1, static_cast<int>(TDS_RUN_SUMMARY.steps));
}
BENCHMARK(BM_SimulationRunGrowth)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kelvora
