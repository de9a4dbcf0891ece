// Studies on the public PSS/E sample beyond the power flow itself. Its
// reading switches off five buses in islands without generation and leaves
// two generator buses alone in their islands (reached only through the
// multi-terminal DC system, which is kept, not solved): such buses have no
// equations a linearised network can hold, and must not stop a study.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "../steady/opf_fixture.h"
#include "../steady/sens_fixture.h"
#include "core/messages.h"
#include "core/params.h"
#include "files/case_slots.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "steady/cpf.h"
#include "steady/dclink.h"
#include "services/dispatch/case_files.h"

namespace kelvora {
namespace {

using namespace senstest;

class PsseSampleStudies : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    // As reading the parameter file leaves it: the working set is the normal one.
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    RUN_STOP_FLAG.store(L_FALSE);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30", network, true), 0);
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
  // Generators hold their voltages and taps and shunts stay where they
  // are, so that small steps keep the equations of the linearisation.
  static void solve_without_discrete_controls() {
    PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
    n.ITER_GEN_QLIM = n.MAX_ITER + 1;
    n.BLOCK_TAP = L_TRUE;
    n.BLOCK_SHUNT = L_TRUE;
    PF_SETTINGS[PF_SET_WORKING] = n;
    ASSERT_NO_FATAL_FAILURE(solve_tight());
  }
  void TearDown() override {
    SENS_DATA_CLEAR();
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
  }
  // Bus 154's load grows by percent of itself per unit of the parameter and
  // unit 101 takes all of it up; the run goes by load level (or mode), stops
  // only at its own limits and plots nothing.
  static void grow_154_from_101(double percent, int mode) {
    int s = 0;
    CPF_GROWTH_TABLE_CLEAR();
    CPF_GROWTH_DEFINE(EXTNUM{154, 0}, 'B', percent, percent, 0.0, s);
    ASSERT_EQ(s, 0);
    CPF_GROWTH_DEFINE(EXTNUM{101, 0}, 'B', 0.0, 0.0, 100.0, s);
    ASSERT_EQ(s, 0);
    CPF_MODE = mode;
    CPF_NCRIT = 6;
    CPF_VSTOP = CPF_MWSTOP = L_FALSE;
    CPF_AXIS_LAMBDA = L_TRUE;
    CPF_NPLOT = 0;
    PRM_MISMATCH_TOL = 0.001;  // the continuation's corrector works to the usual tolerance
  }
  static int branch_named(int from, int to, const char* ckt) {
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      if (BRANCH[b].FROMBUS == EXTNUM{from, 0} && BRANCH[b].TOBUS == EXTNUM{to, 0} && BRANCH[b].CKT.trimmed() == ckt) {
        return b;
      }
    }
    return 0;
  }
};

TEST_F(PsseSampleStudies, TheCaseHasBusesAloneInTheirIslands) {
  // The premise of the studies below.
  int alone = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (IS_TRUE(BUS[i].STATUS) && !NET_BUS_JOINED_IN_SERVICE(i)) ++alone;
  }
  EXPECT_GE(alone, 1);
}

// Flows per generation against central finite differences of Newton solves.
TEST_F(PsseSampleStudies, FlowPerGenerationMatchesFiniteDifferences) {
  ASSERT_NO_FATAL_FAILURE(solve_without_discrete_controls());
  CaseCopy base;
  base.take();
  start_study(1);
  for (int n : {101, 206}) add_control_bus(n, 1.0);
  const std::vector<int> branches = {branch_named(204, 205, "T8"), branch_named(152, 202, "1"),
                                     branch_named(201, 207, "C1")};
  for (int b : branches) {
    ASSERT_GT(b, 0);
    add_function_branch(BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT.str().c_str());
  }
  int s = 0;
  SENS_RUN_KEEPING_TABLES(s);
  ASSERT_EQ(s, 0);
  ASSERT_EQ(SENS_CNTRL_COUNT, 2);
  ASSERT_EQ(SENS_FUN_COUNT, 3);
  base.put();
  const double h = 0.01;
  for (int i = 1; i <= SENS_CNTRL_COUNT; ++i) {
    const int k = SENS_CNTRL[i].ELEM;
    for (int j = 1; j <= SENS_FUN_COUNT; ++j) {
      const int b = SENS_FUN[j].ELEM;
      const double d = SENS_FUN[j].DIR;
      const double fd = central_difference(base, [k](double x) { GEN[k].PG += x; }, [b, d] { return flow_pu(b, d); }, h);
      const double got = SENS_M(i, j) * SYSTEM_MVA_BASE / SENS_CNTRL[i].DELTA;
      EXPECT_NEAR(got, fd, std::max(0.01 * std::fabs(fd), 1e-4))
          << "generator " << BUS[k].NUM.main << " branch " << BRANCH[b].FROMBUS.main << "-" << BRANCH[b].TOBUS.main;
    }
  }
}

// The optimum with the swing generation as objective. The case's two
// cogeneration units (642 MW) reach the network only through the
// multi-terminal DC system, which is not solved, so the swing carries them
// too: its upper limit is raised to keep the problem feasible. The
// interior point must find the optimum (the switched shunts keep their
// settings: 3021's 497 Mvar once went missing, which pinned its voltage at
// the lower bound and ended in a singular pivot there), below the swing
// generation of the power flow, and the point it leaves must solve the
// network: a Newton solution from there with every control held needs at
// most one step and keeps the swing generation.
TEST_F(PsseSampleStudies, SwingDispatchOptimumSolvesTheNetwork) {
  ASSERT_NO_FATAL_FAILURE(solve_tight());
  std::vector<int> swings;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (BUS[i].TB == 3 && NET_BUS_JOINED_IN_SERVICE(i)) swings.push_back(i);
  }
  ASSERT_EQ(swings.size(), 1u);
  const int sw = swings[0];
  const double before = GEN[sw].PG;
  GEN[sw].PMAX = 30.0;
  opftest::set_objective(OPF_TYPE_SWINGDISP, {{BUS[sw].NUM.main, 1.0}});
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  int s = 0;
  const std::vector<std::string> lines = testing_core::slave_lines([&] { OPF_RUN(s); });
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  ASSERT_EQ(s, 0) << (lines.empty() ? std::string() : lines.back());
  const double pg = GEN[sw].PG;
  EXPECT_LT(pg, before - 1.0);
  // Every bus that takes part balances at the point left.
  HVDC_DC_NETWORK_SOLVE(0);
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!NET_BUS_JOINED_IN_SERVICE(i)) continue;
    EXPECT_NEAR(PF_BUS_P_MISMATCH(i), 0.0, 1e-3) << "bus " << BUS[i].NUM.main;
    if (BUS[i].TB == 0) EXPECT_NEAR(PF_BUS_Q_MISMATCH(i), 0.0, 1e-3) << "bus " << BUS[i].NUM.main;
  }
  // The Newton power flow of the same model: the taps at the optimum's
  // values, no phase-shifter or shunt switching (the optimum has none), the
  // reactive limits in force. The optimum balances every bus to the
  // tolerance (1e-11 pu), so the swing may move by no more than a few times
  // that; 1e-8 pu leaves room for round-off. The continuous shunts at 3021
  // and 3022 once kept their old set points (1.0 pu, where the optimum has
  // 0.93): the power flow put them back there and the swing moved 16 MW.
  PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
  n.BLOCK_TAP = L_TRUE;
  n.BLOCK_SHIFT = L_TRUE;
  n.BLOCK_SHUNT = L_TRUE;
  int it = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, it);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  EXPECT_LE(PF_RESULT_ITERATIONS, 1);
  EXPECT_NEAR(GEN[sw].PG, pg, 1e-8);
}

// The same objective with the swing's own limit (1400 MW), while the power
// flow needs 2016 MW of it: the other generation is fixed, and the swing
// optimum above, with the limit raised, still needs over 1800 MW even with
// the voltages low. The run must say that the limits leave no feasible
// point (it once ended at a bare singular pivot), claim no success, and
// leave the case at its power-flow solution. The limits are named only after
// the power-flow point, tried when the centred start stalls, fails too.
TEST_F(PsseSampleStudies, SwingOptimumWithTheSwingsOwnLimitIsReportedInfeasible) {
  ASSERT_NO_FATAL_FAILURE(solve_tight());
  int sw = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (BUS[i].TB == 3 && NET_BUS_JOINED_IN_SERVICE(i)) sw = i;
  }
  ASSERT_GT(sw, 0);
  const double before = GEN[sw].PG;
  ASSERT_GT(before, GEN[sw].PMAX + 1.0);
  opftest::set_objective(OPF_TYPE_SWINGDISP, {{BUS[sw].NUM.main, 1.0}});
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  int s = 0;
  const std::vector<std::string> lines = testing_core::slave_lines([&] { OPF_RUN(s); });
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  EXPECT_EQ(s, status::OPF_INFEASIBLE);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Error(OPF) No feasible operating point within the limits", 0), 0u) << lines.back();
  for (const std::string& l : lines) EXPECT_EQ(l.find("Converged"), std::string::npos) << l;
  const auto retry = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("OPF: no progress from the centred start", 0) == 0;
  });
  ASSERT_NE(retry, lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Beginning iteractive process..."), 2);
  EXPECT_EQ(GEN[sw].PG, before);
}

// Outage of 3003-3005 circuit 2. With the wind unit at 9154 held at its
// +-2.2 Mvar and the swing's reactive limit lowered in steps, a point exists
// beyond the swing's limits. From the base case as a run solves it, the
// iteration on the scheduled injections does not reach it within its limit;
// the solution then starts again from the same point on the exact Jacobian,
// which reaches it, without a null pivot or a singular step on the way
// (buses alone in their islands have no reactive range and start at their
// limits). From the base case at the file's taps and shifts the first
// iteration reaches it on its own: the outage has a solution either way.
TEST_F(PsseSampleStudies, OutageTheFirstIterationMissesIsSolvedOnTheExactJacobian) {
  const int b = branch_named(3003, 3005, "2");
  ASSERT_GT(b, 0);
  for (const bool files_taps : {false, true}) {
    SCOPED_TRACE(files_taps ? "base at the file's taps" : "base as solved");
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30", network, true), 0);
    int s = 0;
    PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
    const PF_SETTINGS_SET kept = n;
    n.BLOCK_TAP = TO_LOGICAL(files_taps);
    n.BLOCK_SHIFT = TO_LOGICAL(files_taps);
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    n = kept;
    ASSERT_EQ(PF_RESULT_CODE, 0);
    BRANCH[b].BRKF = L_FALSE;
    BRANCH[b].BRKT = L_FALSE;
    const LOGICAL detail = MSG_DETAIL_FLAG.load();
    MSG_DETAIL_FLAG.store(L_TRUE);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    const std::vector<std::string> lines =
        testing_core::slave_lines([&] { PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s); });
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    MSG_DETAIL_FLAG.store(detail);
    auto shown = [&](const char* text) {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(shown("Not converged: again from the start on the exact Jacobian"), !files_taps);
    EXPECT_FALSE(shown("Null pivot"));
    EXPECT_FALSE(shown("Singular Jacobian"));
    EXPECT_FALSE(shown("may have no solution"));
    EXPECT_EQ(PF_RESULT_CODE, 0);
    EXPECT_LE(PF_RESULT_MISMATCH, PRM_MISMATCH_TOL);
    EXPECT_TRUE(shown("Warning(GenUnit): MVAR at bus   3011    > maximum allowed."));
  }
}

// A continuation with the load of bus 154 growing by 1 % (10 MW) per unit of
// the parameter and unit 101 taking the growth up. The buses alone in their
// islands once stopped its first prediction with a null pivot (a swing there
// turned into a bus at its reactive limit, whose row a linearised network
// cannot fill). The run now reaches its load level: 154 draws 10 MW more and
// 101 gives them (its Pmax is 50 MW away).
TEST_F(PsseSampleStudies, ContinuationGoesPastBusesAloneInTheirIslands) {
  ASSERT_NO_FATAL_FAILURE(solve_tight());
  const int b101 = BUS_FIND_INDEX(EXTNUM{101, 0}), b154 = BUS_FIND_INDEX(EXTNUM{154, 0});
  ASSERT_GT(b101, 0);
  ASSERT_GT(b154, 0);
  const double pg0 = GEN[b101].PG, pl0 = LOAD[b154].PC;
  ASSERT_NEAR(pl0, 10.0, 1e-9);
  ASSERT_GT(GEN[b101].PMAX - pg0, 0.1);
  ASSERT_NO_FATAL_FAILURE(grow_154_from_101(1.0, CPF_MODE_LOAD_LEVEL));
  int s = 0;
  int st = 0;
  PFJ_FREE(st, L_TRUE);
  CPF_RUN_SV_CURVE(s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
  EXPECT_GE(CPF_STEP_COUNT, 1);
  EXPECT_NEAR(CPF_LAMBDA, 1.0, 0.001);
  EXPECT_NEAR(LOAD[b154].PC, pl0 + 0.1 * CPF_LAMBDA, 1e-6);
  EXPECT_NEAR(GEN[b101].PG, pg0 + 0.1 * CPF_LAMBDA, 1e-6);
  CPF_GROWTH_TABLE_CLEAR();
}

// All of bus 154's load growth (100 % of its 1000 MW per unit of the
// parameter) taken by unit 101, 50 MW below its Pmax: the unit reaches its
// limit at lambda 0.05 by hand, and every mode must end there at the
// generation limit. The first correction puts the wind unit at 9154 on its
// reactive limit and hands 154's voltage to a tap changer, after which a
// load bus beside the tap rises as the load grows while the bus whose
// voltage fell fastest still falls; the path was turned on that rise, taken
// for a nose, and every mode ended "Nose point reached." at lambda 0.000.
// From the base as the power flow solves it (tap 3002-99918 and both shunts
// at 3021 and 3022 elsewhere than the file has them) the tap changer's
// taking over changes the equations between two tangents; comparing the
// tangents of two different sets of equations turned the path at every
// point after the base, and the runs ended there again (the nose curve at
// lambda -0.051).
TEST_F(PsseSampleStudies, ContinuationEndsAtTheGenerationLimitNotAtAFalseNose) {
  const std::string file = std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30";
  const double lambda_limit = 0.5 / 10.0;  // (Pmax - PG) / growth per unit, pu
  // The independent check: plain Newton solutions from the base, each from
  // the one before, with the continuation's controls (taps and shunts free,
  // reactive limits from the start, no voltage reset) and the load and the
  // unit moved as the growth moves them, solve every point up to the limit
  // in steps of 0.0025 on one branch: no voltage moves by 0.01 pu between
  // neighbours (they move by a thousandth or so; a point past a nose would
  // lie on the lower branch, tenths away).
  {
    ASSERT_NO_FATAL_FAILURE(solve_tight());
    const int b101 = BUS_FIND_INDEX(EXTNUM{101, 0}), b154 = BUS_FIND_INDEX(EXTNUM{154, 0});
    ASSERT_NEAR(GEN[b101].PMAX - GEN[b101].PG, 0.5, 1e-9);
    PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
    const PF_SETTINGS_SET kept = n;
    n = PF_SETTINGS[PF_SET_CONTINUATION];
    n.MAX_ITER = kept.MAX_ITER;
    const double p0 = LOAD[b154].PC, q0 = LOAD[b154].QC, g0 = GEN[b101].PG;
    std::vector<double> v(static_cast<std::size_t>(BUS_COUNT()) + 1);
    for (int i = 1; i <= BUS_COUNT(); ++i) v[static_cast<std::size_t>(i)] = BUS[i].UM;
    for (int k = 1; k <= 20; ++k) {
      const double lambda = lambda_limit * k / 20.0;
      SCOPED_TRACE(lambda);
      LOAD[b154].PC = p0 * (1.0 + lambda);
      LOAD[b154].QC = q0 * (1.0 + lambda);
      LOAD_SPREAD_TO_UNITS_ALL();
      GEN[b101].PG = g0 + 10.0 * lambda;
      GEN_SPREAD_P_CHANGE_BY_PMAX(b101, GENUNIT, GEN[b101].PG);
      PRM_MISMATCH_TOL = 1e-8;
      int s = 0;
      PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
      ASSERT_EQ(s, 0);
      ASSERT_EQ(PF_RESULT_CODE, 0);
      double moved = 0.0;
      for (int i = 1; i <= BUS_COUNT(); ++i) {
        if (!IS_TRUE(BUS[i].STATUS)) continue;
        moved = std::max(moved, std::fabs(BUS[i].UM - v[static_cast<std::size_t>(i)]));
        v[static_cast<std::size_t>(i)] = BUS[i].UM;
      }
      EXPECT_LT(moved, 0.01);
    }
    n = kept;
    PF_SETTINGS[PF_SET_WORKING] = n;
  }
  for (const int mode : {CPF_MODE_LOAD_LEVEL, CPF_MODE_MAX_LOADABILITY, CPF_MODE_NOSE_CURVE}) {
    SCOPED_TRACE(mode);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(file, network, true), 0);
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    ASSERT_NO_FATAL_FAILURE(solve_tight());
    const int b101 = BUS_FIND_INDEX(EXTNUM{101, 0}), b154 = BUS_FIND_INDEX(EXTNUM{154, 0});
    const double pl0 = LOAD[b154].PC;
    ASSERT_NO_FATAL_FAILURE(grow_154_from_101(100.0, mode));
    PFJ_FREE(s, L_TRUE);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    const std::vector<std::string> lines = testing_core::slave_lines([&] { CPF_RUN_SV_CURVE(s); });
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    auto shown = [&](const char* text) {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    ASSERT_EQ(s, 0);
    EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
    EXPECT_TRUE(shown("Maximum Generation Capacity"));
    EXPECT_FALSE(shown("Nose point reached."));
    EXPECT_FALSE(IS_TRUE(CPF_NOSEREACHED));
    EXPECT_NEAR(CPF_LAMBDA, lambda_limit, 1e-6);
    EXPECT_NEAR(LOAD[b154].PC, pl0 * (1.0 + lambda_limit), 1e-6);
    EXPECT_NEAR(GEN[b101].PG, GEN[b101].PMAX, 1e-6);
    CPF_GROWTH_TABLE_CLEAR();
  }
}

// A solved case solved again. A tap changer whose controlled bus lies inside
// its band holds whatever voltage the bus has when it takes control, so a
// solution of a case with band controls is one of many; a second solution
// that starts at the first and changes none of the set points must accept it
// as its own: every voltage, angle, tap and shift stays where it is. The
// sample's load-tap changer 204-205 'T8' holds bus 205 in 0.98 to 1.00 pu on
// 16 positions. The second solution runs without the voltage reset: that
// option puts every bus held by remote generators back at its set point
// before the iterations, even when the generators could not hold it, and so
// starts away from the first solution on purpose.
TEST_F(PsseSampleStudies, SolvedAgainWithoutTheVoltageResetEveryVoltageAndTapStays) {
  ASSERT_NO_FATAL_FAILURE(solve_tight());
  // The first solution is one the band control accepts: the transformer's
  // bus inside its band, its ratio within range and on one of its positions
  // (0.95 + n 0.1/16 pu).
  const int t8 = branch_named(204, 205, "T8");
  ASSERT_GT(t8, 0);
  const int b205 = BUS_FIND_INDEX(EXTNUM{205, 0});
  ASSERT_GT(b205, 0);
  EXPECT_GE(BUS[b205].UM, 0.98 - 1e-9);
  EXPECT_LE(BUS[b205].UM, 1.00 + 1e-9);
  const double ratio = 1.0 / BRANCH[t8].TAP;
  EXPECT_GE(ratio, 0.95 - 1e-9);
  EXPECT_LE(ratio, 1.05 + 1e-9);
  const double position = (ratio - 0.95) / (0.1 / 16.0);
  EXPECT_NEAR(position, std::round(position), 1e-6);

  struct Point {
    std::vector<double> um, ua, tap, def;
  };
  const auto take = [] {
    Point p;
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      p.um.push_back(BUS[i].UM);
      p.ua.push_back(BUS[i].UA);
    }
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      p.tap.push_back(BRANCH[b].TAP);
      p.def.push_back(BRANCH[b].DEF);
    }
    return p;
  };
  const Point first = take();
  PF_SETTINGS[PF_SET_NORMAL].RESET_VOLTAGES = L_FALSE;
  for (int again = 1; again <= 2; ++again) {
    SCOPED_TRACE(again);
    int s = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    ASSERT_EQ(s, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0) << "mismatch " << PF_RESULT_MISMATCH;
    const Point p = take();
    for (std::size_t i = 0; i < p.um.size(); ++i) {
      const std::string bus = std::string(EXTNUM_TO_TEXT(BUS[static_cast<int>(i) + 1].NUM).view());
      EXPECT_NEAR(p.um[i], first.um[i], 1e-8) << "voltage of bus " << bus;
      EXPECT_NEAR(p.ua[i], first.ua[i], 1e-8) << "angle of bus " << bus;
    }
    for (std::size_t b = 0; b < p.tap.size(); ++b) {
      EXPECT_NEAR(p.tap[b], first.tap[b], 1e-8) << "tap of branch " << b + 1;
      EXPECT_NEAR(p.def[b], first.def[b], 1e-8) << "shift of branch " << b + 1;
    }
  }
}

}  // namespace
}  // namespace kelvora
