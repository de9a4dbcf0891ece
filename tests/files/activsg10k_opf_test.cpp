// The optimal power flow on the public 10,000-bus synthetic grid: problems
// with a solution that the centred start cannot reach.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../core/message_capture.h"
#include "../steady/opf_fixture.h"
#include "core/messages.h"
#include "core/params.h"
#include "network/topology/netadj.h"
#include "services/dispatch/case_files.h"
#include "files_test_support.h"
#include "steady/pf_newton.h"
#include "network/generator/gen.h"
#include "network/bus/bus.h"

namespace kelvora {
namespace {

// Default parameters, messages held back, and the public case opened.
void open_case() {
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  RUN_STOP_FLAG.store(L_FALSE);
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ACTIVSg10k.r30", network, true), 0);
}

// The OPF run with its messages seen: converged, and no line says that no
// feasible point exists.
void expect_opf_converges(int& s) {
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  const std::vector<std::string> lines = testing_core::slave_lines([&] { OPF_RUN(s); });
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  EXPECT_EQ(s, 0);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "OPF Converged..."), lines.end());
  for (const std::string& l : lines) EXPECT_EQ(l.find("No feasible"), std::string::npos) << l;
}

// A power flow of the case with every control held: from an operating point
// it starts at its solution, so it takes at most one step.
void expect_held_power_flow_starts_solved(int& s) {
  PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
  n.BLOCK_TAP = L_TRUE;
  n.BLOCK_SHIFT = L_TRUE;
  n.BLOCK_SHUNT = L_TRUE;
  PF_SETTINGS[PF_SET_WORKING] = n;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  EXPECT_LE(PF_RESULT_ITERATIONS, 1);
}

// The swing's generation minimised with its maximum opened to 2000 MW (the
// power flow puts it at 1504 MW over its 1403 MW). From the centred start
// (angles 0, voltages 1.0) the iteration stalls at once with the barrier at
// its ceiling, the signature of limits without a feasible point, and the
// run once ended "No feasible operating point within the limits: a mismatch
// of 60241.1 MW ..." on a problem whose solution is found from the
// power-flow point. Independent check that the result is an operating
// point: a power flow of the case with every control held starts at its
// solution (the optimum balances every bus to the tolerance), so it takes
// at most one step and leaves the swing where the optimum put it.
TEST(Activsg10kOpf, SwingOptimumFromTheCentredStartIsFoundNotReportedInfeasible) {
  ASSERT_NO_FATAL_FAILURE(open_case());
  ASSERT_NO_FATAL_FAILURE(filestest::solve_base_case_on_a_new_store());
  int s = 0;
  int sw = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (BUS[i].TB == 3 && NET_BUS_JOINED_IN_SERVICE(i)) sw = i;
  }
  ASSERT_GT(sw, 0);
  GEN[sw].PMAX = 2000.0 / SYSTEM_MVA_BASE;
  opftest::set_objective(OPF_TYPE_SWINGDISP, {{BUS[sw].NUM.main, 1.0}});
  ASSERT_TRUE(IS_TRUE(OPF_CENTER_VARIABLES));
  expect_opf_converges(s);
  const double pg = GEN[sw].PG;
  EXPECT_LT(pg, GEN[sw].PMAX);

  expect_held_power_flow_starts_solved(s);
  EXPECT_NEAR(GEN[sw].PG * SYSTEM_MVA_BASE, pg * SYSTEM_MVA_BASE, 1.0);
  PFJ_FREE(s, L_TRUE);
  MSG_SUPPRESS_FLAG.store(L_FALSE);
}

// The generation of every generating bus dispatched at a linear cost of
// its own (1.0 to 1.6 per pu), each unit free from 0 to 1.3 times its output
// plus 20 MW. The file's reactive ranges of +-9999 Mvar per unit sum to
// hundreds of pu at buses with several units, so their multipliers start
// below the step's margin; the dual step once turned negative there, the
// multipliers grew without bound and the run ended "No feasible operating
// point within the limits" although the power-flow solution it started from
// meets every limit. Independent checks: that starting point balances every
// bus and keeps every limit (so the problem has a feasible point); the
// optimum costs less than it, keeps every limit, and a power flow with every
// control held starts at its solution.
TEST(Activsg10kOpf, GenerationDispatchOfEveryUnitConvergesFromAFeasibleStart) {
  ASSERT_NO_FATAL_FAILURE(open_case());
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    GENUNIT[u].PMIN = 0.0;
    GENUNIT[u].PMAX = std::max(GENUNIT[u].PMAX, GENUNIT[u].PGEN) * 1.3 + 0.2;
  }
  for (int i = 1; i <= BUS_COUNT(); ++i) GEN_SUM_UNITS(i);
  ASSERT_NO_FATAL_FAILURE(filestest::solve_base_case_on_a_new_store());
  GEN_OUTPUT_FROM_SOLUTION();
  int s = 0;

  std::vector<std::pair<int, double>> entries;
  double start_cost = 0.0, widest_q = 0.0;
  auto within_limits = [](int i) {
    if (!IS_TRUE(BUS[i].STATUS)) return true;
    if (BUS[i].UM < BUS[i].VMIN || BUS[i].UM > BUS[i].VMAX) return false;
    if (!BUS_IS_PV_OR_SWING(i)) return true;
    const GEN_REC& g = GEN[i];
    return g.PG >= g.PMIN - 1e-9 && g.PG <= g.PMAX + 1e-9 && g.QG >= g.QMIN && g.QG <= g.QMAX;
  };
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    ASSERT_TRUE(within_limits(i)) << "start, bus " << BUS[i].NUM.main;
    if (!BUS_IS_PV_OR_SWING(i) || !IS_TRUE(BUS[i].STATUS)) continue;
    const double c = 1.0 + (BUS[i].NUM.main % 7) / 10.0;
    entries.emplace_back(BUS[i].NUM.main, c);
    start_cost += c * GEN[i].PG;
    widest_q = std::max(widest_q, GEN[i].QMAX - GEN[i].QMIN);
  }
  ASSERT_GT(entries.size(), 1000u);
  // Wider than 2 mu / margin = 2 x 5 / 0.01 pu: the multipliers start inside the margin.
  ASSERT_GT(widest_q, 1000.0);
  opftest::set_objective(OPF_TYPE_MWDISP, entries);
  expect_opf_converges(s);
  double cost = 0.0;
  for (const auto& [number, c] : entries) cost += c * GEN[BUS_FIND_INDEX(EXTNUM{number, 0})].PG;
  EXPECT_LT(cost, start_cost - 1.0);
  for (int i = 1; i <= BUS_COUNT(); ++i) EXPECT_TRUE(within_limits(i)) << "optimum, bus " << BUS[i].NUM.main;

  expect_held_power_flow_starts_solved(s);
  PFJ_FREE(s, L_TRUE);
  MSG_SUPPRESS_FLAG.store(L_FALSE);
}

}  // namespace
}  // namespace kelvora
