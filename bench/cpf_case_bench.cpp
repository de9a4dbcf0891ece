// The continuation with reactive limits on a real case, traced to the nose:
// the public synthetic 10,000-bus grid with its published reactive ranges
// (ACTIVSg10k_qlim, PSS/E revision 30), found through KELVORA_CPF_CASE (a
// file) or in the shared data folder beside the source tree; registered only
// when the file is there.
//
// The base point is the power flow with reactive limits (solved without
// them first, then with them, from the file's voltages); taps, shifters and
// switched shunts held; every load grows at constant power factor and the
// swing takes the increase (maximum loadability). At every converged point each unit is
// checked: under control at its set voltage with its output within limits,
// or at a limit with its voltage on the side the limit explains.
// Counters: the nose (the load scale) and the nose of a bisection of power
// flows with limits (to 1e-5) with their difference, the steps, the units
// at a limit in the base point, the unit checks that failed (0 when every
// point holds), and the seconds of the run and of the bisection.
// KELVORA_CPF_TRACE=1 writes the run's messages, the first unit checks that
// fail and the bisection's solves.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/case_file.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/params.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/eq_codes.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/cpf.h"
#include "steady/op_copy.h"
#include "steady/pf_newton.h"
#include "steady/pfest.h"
#include "tests/fixtures/unit_limits.h"

namespace {

using namespace kelvora;

std::string case_file() { return bench::CASE_BENCH_FILE("KELVORA_CPF_CASE", "ACTIVSg10k_qlim.r30"); }

int g_checks = 0, g_faults = 0;

void check_units(const FText<10>&) {
  // The power flow's own hysteresis at a limit is 1e-4 (pu of output and of voltage).
  constexpr double tol = 1.1e-4;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (BUS[i].TB != 2 || GEN[i].LIST <= 0 || !IS_TRUE(BUS[i].STATUS)) continue;
    const testunits::UnitStand u = testunits::UNIT_STAND(i, tol);
    const GEN_REC& g = GEN[i];
    ++g_checks;
    if (u.fault() && ++g_faults <= 12 && std::getenv("KELVORA_CPF_TRACE"))
      std::fprintf(stderr, "fault bus %d code %d v %.5f set %.5f q %.5f [%.5f %.5f] reg %d\n", BUS[i].NUM.main,
                   BUS[i].TIPO, u.v, u.vs, u.q, g.QMIN, g.QMAX, BUS[u.reg].NUM.main);
  }
}

// A power flow with reactive limits as users of this case solve it: without
// the limits first, then with them from that solution.
bool solve_with_limits() {
  PF_SETTINGS_SET& normal = PF_SETTINGS[PF_SET_NORMAL];
  const int qlim = normal.ITER_GEN_QLIM;
  normal.ITER_GEN_QLIM = normal.MAX_ITER + 1;
  int s = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  normal.ITER_GEN_QLIM = qlim;
  if (PF_RESULT_CODE != 0) return false;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  return PF_RESULT_CODE == 0;
}

// The largest scale lam of every load (constant power factor, the swing
// taking the increase) with a Newton solution with reactive limits, marched
// up from the base point in warm starts and bisected to 1e-5.
double bisection_nose() {
  OperatingPointCopy base;
  base.take();
  std::vector<double> pl(static_cast<std::size_t>(LOADUNIT_COUNT) + 1), ql(pl.size());
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    pl[static_cast<std::size_t>(u)] = LOADUNIT[u].PL;
    ql[static_cast<std::size_t>(u)] = LOADUNIT[u].QL;
  }
  OperatingPointCopy last = base;
  const auto solves = [&](double lam) {
    last.give_back();
    for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
      LOADUNIT[u].PL = (1.0 + lam) * pl[static_cast<std::size_t>(u)];
      LOADUNIT[u].QL = (1.0 + lam) * ql[static_cast<std::size_t>(u)];
    }
    for (int i = 1; i <= BUS_COUNT(); ++i) LOAD_SUM_UNITS(i);
    bool ok = solve_with_limits();
    if (std::getenv("KELVORA_CPF_TRACE")) std::fprintf(stderr, "lam %.6f result %d iterations %d mismatch %g\n", lam, PF_RESULT_CODE, PF_RESULT_ITERATIONS, PF_RESULT_MISMATCH);
    if (ok) last.take();
    return ok;
  };
  double lo = 0.0, hi = 0.0;
  for (;;) {
    hi = lo + 0.002;
    if (!solves(hi) || hi > 1.0) break;
    lo = hi;
  }
  while (hi - lo > 1e-5) {
    const double mid = 0.5 * (lo + hi);
    if (solves(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  base.give_back();
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    LOADUNIT[u].PL = pl[static_cast<std::size_t>(u)];
    LOADUNIT[u].QL = ql[static_cast<std::size_t>(u)];
  }
  for (int i = 1; i <= BUS_COUNT(); ++i) LOAD_SUM_UNITS(i);
  return lo;
}

void BM_CpfNoseWithReactiveLimits(benchmark::State& state, std::string file) {
  if (!bench::CASE_BENCH_OPEN(file)) {
    state.SkipWithError("case not read");
    return;
  }
  int s = 0;
  PFJ_FREE(s, L_TRUE);
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
  PRM_MISMATCH_TOL = 1e-6;
  // Taps, phase shifters and switched shunts held in the run and in the
  // bisection alike.
  for (const int k : {PF_SET_NORMAL, PF_SET_CONTINUATION}) {
    PF_SETTINGS[k].BLOCK_TAP = PF_SETTINGS[k].BLOCK_SHIFT = PF_SETTINGS[k].BLOCK_SHUNT = L_TRUE;
  }
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  // From the file's voltages at once the solve with limits settles on a
  // solution at 0.07 pu somewhere.
  solve_with_limits();
  if (PF_RESULT_CODE != 0) {
    state.SkipWithError("base power flow not solved");
    return;
  }
  int at_limit = 0, swing = 0;
  double lowest = 9.0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const int c = BUS[i].TIPO;
    at_limit += c == eq::PV_LIMIT || c == eq::SWING_LIMIT ? 1 : 0;
    if (BUS[i].TB == 3 && NET_BUS_JOINED_IN_SERVICE(i)) swing = i;
    if (IS_TRUE(BUS[i].STATUS)) lowest = std::min(lowest, BUS[i].UM);
  }
  // The swing takes the whole increase: its active range opened (the file
  // puts its output above its maximum).
  for (int u = GEN[swing].LIST; u > 0; u = GENUNIT[u].NEXT) GENUNIT[u].PMAX = 500.0;
  GEN_SUM_UNITS(swing);
  const double t_bisection = CLOCK_MONOTONIC_SECONDS();
  const double expected = bisection_nose();
  const double bisection_seconds = CLOCK_MONOTONIC_SECONDS() - t_bisection;
  CPF_GROWTH_TABLE_CLEAR();
  CPF_GROWTH_DEFINE(EXTNUM{}, 'S', 100.0, 100.0, 0.0, s);
  CPF_GROWTH_DEFINE(BUS[swing].NUM, 'B', 100.0, 100.0, 100.0, s);
  CPF_MODE = CPF_MODE_MAX_LOADABILITY;
  CPF_NCRIT = 6;
  CPF_VSTOP = CPF_MWSTOP = L_FALSE;
  CPF_AXIS_LAMBDA = L_TRUE;
  CPF_NPLOT = 0;
  g_checks = g_faults = 0;
  CPF_UDT_RECORD_ENTRY = check_units;
  double seconds = 0.0;
  if (std::getenv("KELVORA_CPF_TRACE")) {
    MSG_SET_PROCESS_MASTER(false);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    MSG_DETAIL_FLAG.store(L_TRUE);
  }
  for (auto _ : state) {
    const double t0 = CLOCK_MONOTONIC_SECONDS();
    CPF_PREDICTOR_CORRECTOR(s);
    seconds = CLOCK_MONOTONIC_SECONDS() - t0;
  }
  CPF_UDT_RECORD_ENTRY = nullptr;
  state.counters["status"] = s;
  state.counters["result"] = PF_LAST_RESULT;
  state.counters["nose_reached"] = IS_TRUE(CPF_NOSEREACHED) ? 1 : 0;
  state.counters["lambda"] = CPF_LAMBDA;
  state.counters["steps"] = CPF_STEP_COUNT;
  state.counters["base_units_at_limit"] = at_limit;
  state.counters["base_lowest_voltage"] = lowest;
  state.counters["unit_checks"] = g_checks;
  state.counters["unit_faults"] = g_faults;
  state.counters["seconds"] = seconds;
  state.counters["bisection_nose"] = expected;
  state.counters["nose_difference"] = CPF_LAMBDA - expected;
  state.counters["bisection_seconds"] = bisection_seconds;
  PFJ_FREE(s, L_TRUE);
}

const bool registered = [] {
  const std::string file = case_file();
  if (file.empty()) return false;
  benchmark::RegisterBenchmark("BM_CpfNoseWithReactiveLimits", BM_CpfNoseWithReactiveLimits, file)
      ->Unit(benchmark::kSecond)
      ->Iterations(1);
  return true;
}();

}  // namespace
