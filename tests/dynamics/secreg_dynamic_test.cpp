// The dynamic security edge: the IEEE 14-bus case with classical machines,
// generation moved from the swing (G3) to bus 2 (G1), and a fault at bus 2
// cleared after a fixed time. The search's stability crossing must match a
// bisection of time-domain runs of the same fault from the moved operating
// points: stable below, unstable above.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../files/ieee14_case.h"
#include "../fixtures/dynamic_run.h"
#include "../fixtures/ieee14_machines.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "ctg_fixture.h"
#include "run_curves.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "files/case_network.h"
#include "files/case_slots.h"
#include "files/file_kinds.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "network/generator/gen_groups.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/cpf_tasks.h"
#include "services/dispatch/tds_run.h"
#include "services/prm_file.h"
#include "steady/cpf.h"
#include "steady/cpf_group.h"
#include "steady/cpf_secreg.h"
#include "steady/pf_newton.h"

namespace kelvora {
namespace {

constexpr double kTol = 20.0;  // edge resolution of the search, MW
constexpr double kClearing = 0.25;  // s after the fault

class DynamicRegion : public dyntest::DynamicRunTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DynamicRunTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(build_ieee14());
    ASSERT_NO_FATAL_FAILURE(solve(1e-8));
    ASSERT_NO_FATAL_FAILURE(open_text(".dyn", testdata::kIeee14ClassicalMachines));
    int status = 0;
    TRENDDEF_ALLOC(20, status);
    TDSCTG_CLEAR_TABLE();
    TDSCTG_SET_COUNT(1);
    ctgtest::bus_fault(1, "F2", EXTNUM{2, 0}, 1e-4, 0.1, 0.1 + kClearing);
    TDS_TOTAL_TIME = 3.0;
    GROUP_CLEAR_ALL(status);
    const int groups[][2] = {{2, 1}, {3, 2}, {1, 3}};
    for (const auto& g : groups) {
      BUS_SET_GROUP(BUS_FIND_INDEX(EXTNUM{g[0], 0}), g[1]);
      GROUP[g[1]].NLISTB = 1;
    }
    SECREG_SET_NDIRECTIONS(4);
    SECREG_BUILD_DIRECTIONS(status);
    ASSERT_EQ(status, 0);
    // Direction 1 moves G1 alone, against G3.
    ANG[0] = 90.0;
    GROUP[1].KPG0[0] = 1.0;
    GROUP[2].KPG0[0] = 0.0;
    GROUP[3].KPG0[0] = -1.0;
    CASE_STATE_SAVE(3);
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, L_TRUE);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    int st = 0;
    PFJ_FREE(st, L_TRUE);
    GROUP_CLEAR_ALL(st);
    SECREG_SET_NDIRECTIONS(0);
    SECREG_HOOKS = SecregHooks{};
    SECREG_TASK = SecregTaskInputs{};
    CPF_MODE = CPF_MODE_LOAD_LEVEL;
    DynamicRunTest::TearDown();
  }
};

// The fault simulated from the operating point with bus 2 generating t MW
// more (the swing taking it up): true when the run passes.
bool stable_at(double t) {
  CASE_STATE_RESTORE(3);
  GEN[BUS_FIND_INDEX(EXTNUM{2, 0})].PG += t / SYSTEM_MVA_BASE;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  if (status != 0 || PF_RESULT_CODE != 0) return false;
  SHUNT_FROM_GEN_Q();
  GEN_OUTPUT_FROM_SOLUTION();
  LOAD_SPREAD_TO_UNITS_ALL();
  GEN_CHECK_UNITS(false);
  int result = 1, branch = 0, bus = 0;
  double loading = 0.0, shortfall = 0.0;
  TDS_RUN_FOR_SEARCH(result, 1, loading, branch, shortfall, bus, status);
  CASE_STATE_RESTORE(3);
  return status == 0 && result == 0;
}

TEST_F(DynamicRegion, StabilityCrossingMatchesBisectionOfSimulations) {
  ASSERT_TRUE(stable_at(0.0));
  std::vector<std::pair<int, double>> edges;
  SECREG_CHECKS_INSTALL();
  SECREG_HOOKS.exchange = [&edges](int, bool& stop, int& status) {
    stop = false;
    status = 0;
    if (SECREG_STATE.REPORT > 0) edges.emplace_back(SECREG_STATE.REPORT, CPF_DIST);
  };
  SECREG_TASK = SecregTaskInputs{};
  SECREG_TASK.ctg = 1;
  SECREG_TASK.direction = 1;
  CPF_MODE = CPF_MODE_DYNAMIC_EDGE;
  CPF_NPLOT = 0;
  int status = 0;
  CPF_PREDICTOR_CORRECTOR(status);
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(edges.empty());
  EXPECT_EQ(edges.front().first, 1);
  ASSERT_EQ(edges.back().first, 2);
  ASSERT_EQ(SECREG_STATE.LIMIT, SECREG_LIMIT_SECURITY);
  const double out = edges.back().second;
  ASSERT_FALSE(stable_at(out));
  const double lo = std::max(0.0, out - 4.0 * kTol);
  ASSERT_TRUE(stable_at(lo));
  double a = lo, b = out;
  while (b - a > 0.5) {
    const double mid = 0.5 * (a + b);
    (stable_at(mid) ? a : b) = mid;
  }
  // The crossing is the first unstable point the search met: at or beyond
  // the boundary, within the resolution.
  EXPECT_GE(out, a - 0.5);
  EXPECT_LE(out - b, kTol);
}

// The check simulates the point the search stands at: the loads that the
// continuation grew, in the bus records as its step leaves them (their units
// keep the case's values), are the loads the simulation draws. From that
// point, solved, a run without events stays where it starts: every machine
// keeps its rotor angle. Summing the units back into the buses would hand
// the simulation the base case's loads under a network solved for the
// grown ones, and the machines would speed away from their angles.
TEST_F(DynamicRegion, TheCheckSimulatesThePointWithTheLoadsTheSearchGrew) {
  dyntest::select_one_contingency_without_events();
  TDS_TOTAL_TIME = 2.0;
  int n = 0;
  for (int b : {1, 2, 3, 6, 8}) runcurves::add(++n, PLOT_CAT_SM, 4, b, 0, "10");
  const int b3 = BUS_FIND_INDEX(EXTNUM{3, 0});
  const int unit = LOAD[b3].LIST;
  ASSERT_GE(unit, 1);
  const double unit_load = LOADUNIT[unit].PL;
  LOAD[b3].PC += 0.3;  // 30 MW more, the swing taking it up
  LOAD_EVAL_AT_VOLTAGE(b3);
  int status = -1;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  LOADUNIT[unit].PL = unit_load;
  const double grown = LOAD[b3].PC;
  SECREG_CHECKS_INSTALL();
  bool secure = false;
  double thrm = 0.0, volt = 0.0;
  int tidx = 0, vidx = 0;
  SECREG_HOOKS.check(CPF_MODE_DYNAMIC_EDGE, 1, false, secure, thrm, tidx, volt, vidx, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(LOAD[b3].PC, grown);  // the point is left as it was found
  ASSERT_GT(TREND_ROW_COUNT(), 10);
  EXPECT_GE(TREND_SAMPLE(TREND_ROW_COUNT(), 0), 2.0F);
  for (int c = 1; c <= n; ++c) {
    const float first = TREND_SAMPLE(1, c);
    for (int r = 2; r <= TREND_ROW_COUNT(); ++r)
      ASSERT_NEAR(TREND_SAMPLE(r, c), first, 0.01) << "machine " << c << ", row " << r;
  }
}

}  // namespace
}  // namespace kelvora
