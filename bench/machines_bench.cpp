// Ten seconds of simulation of a synthetic 2,000-bus grid with 200 two-axis
// machines (SM03, with saturation) and an infinite bus at the swing bus,
// from the converged power flow, through the run driver: wall time per
// accepted step and per simulated second, and how far the undisturbed
// machines moved; with the largest step as the parameter file gives it and
// capped at 10 ms. Every run records the rotor angle of each machine and the
// voltage of every tenth bus: accepted steps per second of the run loop and
// the share of its time spent recording.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/messages.h"
#include "core/run_flags.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/tds_settings.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "files/dyn/dyn_file.h"
#include "files/file_kinds.h"
#include "pf_grid.h"
#include "platform/rt/rt.h"
#include "services/dispatch/tds_run.h"

namespace kelvora {
namespace {

constexpr int kBuses = 2000;

// The models of the grid: an infinite bus at bus 1, an SM03 at every tenth
// bus (unit group 10, the units' group); the bus loads take the default load model.
std::filesystem::path write_models() {
  const auto path = std::filesystem::temp_directory_path() / "kelvora_machines_bench.dyn";
  std::ofstream out(path);
  out << "BINF\n     1 xx 100 100\n  0.01 100\n";
  for (int i = 10; i <= kBuses; i += 10) {
    out << "SM03\n  " << i << " 0 0 0 " << i << " 0 0 0 0 0 10 xx xx\n"
        << "  1.8 0.3 1.7 0.55 0.003 100 0.15 0.1 6.0 0.5 3.5 1.0 0.02 6.0 /\n";
  }
  out << " -999 /\n -999 /\n F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n";
  return path;
}

// The curves of the runs: rotor angles of the machines, voltages of every
// tenth bus (half-way between the machine buses).
int define_curves() {
  int status = 0;
  TRENDDEF_ALLOC(500, status);
  int n = 0;
  auto add = [&](int category, int variable, int bus, const char* id) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = n + 1;
    TRNDDEF_STAGED.category = category;
    TRNDDEF_STAGED.variable = variable;
    TRNDDEF_STAGED.element1 = EXTNUM{bus, 0};
    TRNDDEF_STAGED.id1 = id;
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = variable, st = 0;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, st);
    if (st == 0) {
      TRNDDEF_APPEND_STAGED();
      ++n;
    }
  };
  for (int i = 10; i <= kBuses; i += 10) add(PLOT_CAT_SM, 4, i, "10");
  for (int i = 5; i <= kBuses; i += 10) add(PLOT_CAT_BUS, 1, i, "0 ");
  return n;
}

bool load_models(const std::filesystem::path& path) {
  if (rt::UNIT_OPEN(DYN_READ_UNIT, path, rt::OpenMode::READ) != rt::IOSTAT_OK) return false;
  int status = 0;
  DYN_DATA_READ_ENTRY(status);
  rt::UNIT_CLOSE(DYN_READ_UNIT);
  if (status != 0) return false;
  FILE_KIND_MARK_LOADED("DYN");
  return true;
}

void BM_MachinesTenSeconds(benchmark::State& state) {
  bench::build_grid(kBuses);
  bench::flat();
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  if (status != 0 || PF_RESULT_CODE != 0) {
    state.SkipWithError("the power flow of the grid did not converge");
    return;
  }
  if (!load_models(write_models()) || MACH_COUNT() != kBuses / 10) {
    state.SkipWithError("the machine models did not read");
    return;
  }
  // Argument: the largest step in ms (0: the parameter file's). An
  // undisturbed case runs on long steps; a short cap gives the cost of the
  // steps a swing would take.
  const double hmax = PRM_TDS_STEP_MAX;
  if (state.range(0) > 0) PRM_TDS_STEP_MAX = 1e-3 * static_cast<double>(state.range(0));
  TDS_SIM_TIME = 10.0;
  TDS_TIME_BUDGET = 0.0;
  TDS_RUN_TIMING = true;
  const int curves = define_curves();
  int steps = 0;
  double loop = 0.0, recording = 0.0, drift = 0.0;
  for (auto _ : state) {
    int st = 0;
    TDS_RUN_SELECTED(st);
    if (st != 0 || TDS_TERM_CODE != 0) {
      state.SkipWithError("the run did not reach its end");
      break;
    }
    steps += TDS_RUN_SUMMARY.steps;
    loop += TDS_RUN_TIMES.loop;
    recording += TDS_RUN_TIMES.recording;
  }
  TDS_RUN_TIMING = false;
  PRM_TDS_STEP_MAX = hmax;
  // How far the undisturbed machines moved: their power balance at the end.
  for (int s = 1; s <= MACH_COUNT(); ++s) drift = std::max(drift, std::abs(MAQ[s].Pe - MAQ[s].Pm));
  const double runs = static_cast<double>(state.iterations());
  state.counters["steps"] = steps / runs;
  state.counters["ms_per_step"] = steps > 0 ? 1e3 * loop / steps : 0.0;
  state.counters["s_per_sim_s"] = loop / runs / 10.0;
  state.counters["max_Pm_minus_Pe"] = drift;
  state.counters["machines"] = MACH_COUNT();
  state.counters["curves"] = curves;
  state.counters["steps_per_second"] = loop > 0.0 ? steps / loop : 0.0;
  state.counters["recording_share"] = loop > 0.0 ? recording / loop : 0.0;
}
BENCHMARK(BM_MachinesTenSeconds)->Unit(benchmark::kSecond)->Iterations(2)->Arg(0)->Arg(10);

}  // namespace
}  // namespace kelvora
