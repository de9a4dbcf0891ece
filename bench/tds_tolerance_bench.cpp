// Cost of accuracy: the WSCC 9-bus case with classical machines, faulted at
// bus 8 and cleared after 0.083 s by opening the line 8-9, run for 3 s
// through the run driver at tolerances 1e-3 to 1e-7 (the argument is the
// exponent). Counters: accepted and rejected steps, factorisations and the
// largest error of the relative rotor angles (degrees) against the system
// integrated on a fine grid by the tests' reference.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/dynamics/wscc9_reference.h"
#include "../tests/dynamics/wscc9_run.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/run/tdsrun.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/tds_run.h"
#include "services/prm_file.h"

namespace kelvora {
namespace {

constexpr double kFaultAt = 0.1, kClearAt = 0.183, kEnd = 3.0, kFaultB = -1.0e4;

bool open_text(const std::string& extension, const std::string& text) {
  const auto path =
      std::filesystem::temp_directory_path() / ("kelvora_tolbench_" + std::to_string(::getpid()) + "." + extension);
  std::ofstream(path) << text;
  bool network = false;
  const int opened = CASE_FILE_OPEN_NAMED(path.string(), network, true);
  std::filesystem::remove(path);
  return opened == 0;
}

// The case, its machines and the fault, once; the reference trajectory.
const wscc9::Trajectory* setup() {
  static wscc9::Trajectory reference;
  static bool ready = false;
  if (ready) return &reference;
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  bool network = false;
  if (CASE_FILE_OPEN_NAMED(std::string(KELVORA_BENCH_FIXTURES) + "/raw/wscc9.r30", network, true) != 0) return nullptr;
  PRM_MISMATCH_TOL = 1e-10;
  int status = -1;
  PF_RUN_QUIET(status);
  if (status != 0) return nullptr;
  std::string dyn;
  for (const wscc9::Machine& m : wscc9::kMachines) {
    char text[160];
    std::snprintf(text, sizeof text, "SM01\n  %d 0 1 'x' /\n  %.4f 0 0 0 %.2f 0 /\n", m.bus, m.xd, m.h);
    dyn += text;
  }
  dyn += " -999 /\n -999 /\n"
         " T 0.75 0.09 13.8 T 1.15 0.25 138.0 F 0.55 13.8 T 1.35 13.8 T 0.1 13.8 T T 0.3 T 70.0 130.0 1 2 3\n"
         " -999 /\n";
  if (!open_text("dyn", dyn)) return nullptr;
  char evt[512];
  std::snprintf(evt, sizeof evt,
                "  %.3f /\n 1 'FAULT AT BUS 8' /\n"
                "   3      8         0     1     0.000 %.3f   %.3f 'x' 'y'   0.000 /\n"
                "   5      8         0     1     0.000 %.3f   %.3f 'x' 'y'   0.000 /\n"
                "   7      8         9     1     0.000   0.000   %.3f 'x' 'y'   0.000 /\n -99 /\n -999 /\n",
                kEnd, kFaultB, kFaultAt, kFaultB, kClearAt, kClearAt);
  if (!open_text("evt", evt)) return nullptr;
  std::array<wscc9::cplx, 3> v{}, s{};
  for (int g = 0; g < 3; ++g) {
    const int k = BUS_FIND_INDEX(EXTNUM{wscc9::kMachines[g].bus, 0});
    v[static_cast<std::size_t>(g)] = std::polar(BUS[k].UM, BUS[k].UA);
    s[static_cast<std::size_t>(g)] = wscc9::cplx(GEN[k].PG, GEN[k].QG);
  }
  // Past the end: the run's last step may end beyond it.
  reference =
      wscc9::integrate(wscc9::start_from(v, s), 0.001, 8, kFaultB, kFaultAt, kClearAt, 8, 9, kEnd + 0.5, 1e-4);
  ready = true;
  return &reference;
}

void BM_FaultRunByTolerance(benchmark::State& state) {
  const wscc9::Trajectory* reference = setup();
  if (reference == nullptr) {
    state.SkipWithError("the case did not open or solve");
    return;
  }
  const double tol = std::pow(10.0, -static_cast<double>(state.range(0)));
  PRM_TDS_RTOL = PRM_TDS_ATOL = tol;
  int status = 0;
  const int ids[3] = {1, 1, 1};
  for (auto _ : state) {
    wscc9::angle_curves(ids);
    TDS_RUN_SELECTED(status);
  }
  if (status != 0 || TDS_TERM_CODE != TDS_END_TIME) {
    state.SkipWithError("the run did not reach its end");
    return;
  }
  state.counters["steps"] = TDS_RUN_SUMMARY.steps;
  state.counters["rejected"] = TDS_RUN_SUMMARY.rejected;
  state.counters["factorisations"] = TDS_RUN_SUMMARY.factorisations;
  state.counters["max_err_deg"] = wscc9::largest_angle_error(*reference);
}
BENCHMARK(BM_FaultRunByTolerance)->DenseRange(3, 7)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvora
