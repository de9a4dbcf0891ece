// Whole optimal power flow runs: two generators with linear costs on a
// lossless 3-bus case (the cheaper one at its maximum, by hand), the IEEE
// 30-bus case under each objective (first-order conditions checked from the
// case itself, objective no worse than the base power flow's), and runs that
// fail, which leave the case at the operating point they found.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "opf_fixture.h"
#include "steady/dclink.h"

namespace kelvora {
namespace {

using namespace opftest;

// Swing 1 and generator 2 feeding load bus 3 over three lines of reactance
// 0.1 and resistance r; swing pmax, generator 2's output and the load apart.
CaseTables triangle(double r, double pmax1, double pg2, double pl, double ql) {
  CaseTables c;
  c.buses = {{1, 3}, {2, 2}, {3, 0}};
  c.branches = {{1, 2, r, 0.10}, {1, 3, r, 0.10}, {2, 3, r, 0.10}};
  c.gens = {{1, 0.5, -2.0, 2.0, pmax1}, {2, pg2, -2.0, 2.0, 1.5}};
  c.loads = {{3, pl, ql}};
  return c;
}

// Swing 1 and generator 2 both feed a 1.5 pu load at bus 3 over lossless
// lines; generator 1 costs 1 per pu, generator 2 costs 2. `more` adds buses
// and branches of its own (three at most) before the network is built.
void three_bus_case(const std::function<void()>& more = {}) {
  CaseTables c = triangle(0.0, 1.0, 1.0, 1.5, 0.4);
  c.capacity = 6;
  build_tables(c);
  if (more) more();
  finish();
  voltage_limits(0.95, 1.05);
  pg_limits(1, 0.1, 1.0);
  pg_limits(2, 0.1, 1.5);
  set_objective(OPF_TYPE_MWDISP, {{1, 1.0}, {2, 2.0}});
}

// The optimum of the three-bus case by hand. Lossless: the cheaper unit runs
// at its maximum, 1.0, and the dearer one takes the rest of the load, 0.5.
void expect_hand_optimum() {
  EXPECT_NEAR(GEN[1].PG, 1.0, 1e-5);
  EXPECT_NEAR(GEN[2].PG, 0.5, 1e-5);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(PF_BUS_P_MISMATCH(i), 0.0, 1e-8);
    EXPECT_NEAR(PF_BUS_Q_MISMATCH(i), 0.0, 1e-8);
  }
}

TEST(OpfRun, CheaperOfTwoGeneratorsRunsAtItsMaximum) {
  three_bus_case();
  PRM_MISMATCH_TOL = 1e-8;
  int s = 0;
  OPF_RUN(s);
  ASSERT_EQ(s, 0);
  expect_hand_optimum();
  EXPECT_FALSE(OPF_ALLOCATED);
}

// Buses switched off (here an island of two with a load, joined by a closed
// line) and a bus alone in its island (as a bus reached only through a DC
// link that is not solved) take no part in the optimum: the three other
// buses give the hand result of the case above, and those buses keep their
// voltages and angles. Their empty rows used to make the Newton system
// singular, so that no case with an island switched off could be optimised.
TEST(OpfRun, BusesSwitchedOffOrAloneTakeNoPart) {
  three_bus_case([] {
    add_bus(4, 0, 0.98);
    add_bus(5, 0, 0.97);
    add_bus(6, 3, 1.01);
    add_branch(4, 5, 0.01, 0.10, 0.02);
    add_load(4, 0.3, 0.1);
    BUS[4].STATUS = L_FALSE;
    BUS[5].STATUS = L_FALSE;
    BUS[5].UA = 0.1;
    BUS[6].UA = -0.2;
  });
  ASSERT_TRUE(IS_TRUE(BUS[6].STATUS));
  PRM_MISMATCH_TOL = 1e-8;
  int s = 0;
  OPF_RUN(s);
  ASSERT_EQ(s, 0);
  expect_hand_optimum();
  EXPECT_EQ(BUS[4].UM, 0.98);
  EXPECT_EQ(BUS[5].UM, 0.97);
  EXPECT_EQ(BUS[4].UA, 0.0);
  EXPECT_EQ(BUS[5].UA, 0.1);
  EXPECT_EQ(BUS[6].UM, 1.01);
  EXPECT_EQ(BUS[6].UA, -0.2);
}

// The units carry the optimum after the run: their outputs add up to the
// optimal totals (by hand, 1.0 and 0.5 pu) and their set voltages are the
// optimal voltages. The case built again from its units alone, as a reader
// builds a saved case, is then already solved: its mismatch is that of the
// optimum, and a power flow of it stays there.
TEST(OpfRun, UnitsTakeTheOptimumSoTheCaseSolvesWhereItIs) {
  three_bus_case();
  PRM_MISMATCH_TOL = 1e-8;
  int s = 0;
  OPF_RUN(s);
  ASSERT_EQ(s, 0);
  std::vector<double> v, a;
  for (int i = 1; i <= 3; ++i) {
    v.push_back(BUS[i].UM);
    a.push_back(BUS[i].UA);
  }
  const double optimum[] = {1.0, 0.5};
  for (int i : {1, 2}) {
    double p = 0.0;
    for (int u = GEN[i].LIST; u > 0; u = GENUNIT[u].NEXT) {
      p += GENUNIT[u].PGEN;
      EXPECT_DOUBLE_EQ(GENUNIT[u].VSET, BUS[i].UM) << "bus " << i;
    }
    EXPECT_NEAR(p, optimum[i - 1], 1e-5) << "bus " << i;
  }
  for (int i : {1, 2}) {
    GEN_SUM_UNITS(i);
    BUS[i].VSPEC = GENUNIT[GEN[i].LIST].VSET;
  }
  BRANCH_FLOWS_COMPUTE(L_FALSE);
  for (int i = 2; i <= 3; ++i) EXPECT_NEAR(PF_BUS_P_MISMATCH(i), 0.0, 1e-7) << "bus " << i;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  EXPECT_LE(PF_RESULT_ITERATIONS, 1);
  EXPECT_NEAR(GEN[1].PG, 1.0, 1e-5);
  EXPECT_NEAR(GEN[2].PG, 0.5, 1e-5);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(BUS[i].UM, v[static_cast<std::size_t>(i - 1)], 1e-7) << "bus " << i;
    EXPECT_NEAR(BUS[i].UA, a[static_cast<std::size_t>(i - 1)], 1e-7) << "bus " << i;
  }
}

TEST(OpfRun, ReportStartsWithTheHeadingAndEndsConverged) {
  three_bus_case();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  int s = 0;
  const std::vector<std::string> lines = testing_core::slave_lines([&] { OPF_RUN(s); });
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  ASSERT_EQ(s, 0);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Beginning iteractive process...");
  EXPECT_EQ(lines[1], " It   Barrier      Gap      GlbMismat Cd   PFMismat    Bus      AlphaP     AlphaD      Cost");
  // Iteration 0: barrier 5, gap 10 per bounded entry (2 P, 2 Q controls and
  // 3 buses: 10 entries), no step yet; two generation columns in MW.
  EXPECT_EQ(lines[2].substr(0, 26), "   0  0.500E+01  0.100E+03");
  EXPECT_EQ(lines[2].size(), 94u + 14u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "OPF Converged..."), lines.end());
}

// The IEEE 30-bus case solved by the Newton power flow, generation limits
// set around its dispatch, voltage limits 0.95 .. 1.10.
struct Ieee30 {
  std::vector<double> pg0, qg0;
};

Ieee30 ieee30_base() {
  CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee30cdf.iee");
  build_cdf(c, true);
  int s = 0;
  PRM_MISMATCH_TOL = 1e-10;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  GEN_OUTPUT_FROM_SOLUTION();
  voltage_limits(0.95, 1.10);
  const int gens[] = {1, 2, 5, 8, 11, 13};
  for (int n : gens) {
    const int i = BUS_FIND_INDEX(EXTNUM{n, 0});
    pg_limits(i, 0.0, n == 1 ? 3.0 : 0.8);
  }
  Ieee30 b;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    b.pg0.push_back(GEN[i].PG);
    b.qg0.push_back(GEN[i].QG);
  }
  return b;
}

// The objective from the entries and the case, independently of the run.
double objective_of(int type, const std::vector<std::pair<int, double>>& entries) {
  double f = 0.0;
  // The reactive allocation prices the swing's active generation (the losses).
  if (type == OPF_TYPE_MVARALLOC) return GEN[BUS_FIND_INDEX(EXTNUM{1, 0})].PG;
  for (const auto& [n, coef] : entries) {
    const int i = BUS_FIND_INDEX(EXTNUM{n, 0});
    if (type == OPF_TYPE_MWDISP || type == OPF_TYPE_SWINGDISP) f += coef * GEN[i].PG;
    if (type == OPF_TYPE_MVARDISP) f += coef * GEN[i].QG;
  }
  return f;
}

struct Ieee30Case {
  const char* name;
  int type;
  std::vector<std::pair<int, double>> entries;
};

// Each objective over the IEEE 30-bus generators.
std::vector<Ieee30Case> ieee30_objectives() {
  return {
      {"SWINGDISP", OPF_TYPE_SWINGDISP, {{1, 10.0}}},
      {"MWDISP", OPF_TYPE_MWDISP, {{1, 1.0}, {2, 1.2}, {5, 1.5}, {8, 1.3}, {11, 1.1}, {13, 1.4}}},
      {"MVARDISP", OPF_TYPE_MVARDISP, {{2, 1.0}, {5, 1.0}, {8, 0.5}}},
      {"MVARALLOC", OPF_TYPE_MVARALLOC, {}},
  };
}

TEST(OpfRun, Ieee30OptimumMeetsTheFirstOrderConditionsForEachObjective) {
  const std::vector<Ieee30Case> cases = ieee30_objectives();
  for (const Ieee30Case& c : cases) {
    SCOPED_TRACE(c.name);
    ieee30_base();
    const double base = objective_of(c.type, c.entries);
    set_objective(c.type, c.entries);
    PRM_MISMATCH_TOL = 1e-6;
    const int swing = BUS_FIND_INDEX(EXTNUM{1, 0});
    const double reference = BUS[swing].UA;
    int s = 0;
    OPF_RUN(s);
    ASSERT_EQ(s, 0) << "iterations " << OPF_ITERATION;
    // The swing bus keeps the reference angle of the case; the balance
    // below shows that every other angle moved with it.
    EXPECT_NEAR(BUS[swing].UA, reference, 1e-12);
    // Power balance from the flows of the final point.
    BRANCH_FLOWS_COMPUTE(L_FALSE);
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      EXPECT_LE(std::fabs(PF_BUS_P_MISMATCH(i)), 1e-6) << "bus " << i;
      EXPECT_LE(std::fabs(PF_BUS_Q_MISMATCH(i)), 1e-6) << "bus " << i;
    }
    // Every bound respected (generation within a balance tolerance: the
    // completion recomputes the outputs from the injections).
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      EXPECT_GE(BUS[i].UM, BUS[i].VMIN) << "bus " << i;
      EXPECT_LE(BUS[i].UM, BUS[i].VMAX) << "bus " << i;
      if (BUS[i].TB == 0) continue;
      EXPECT_GE(GEN[i].PG, GEN[i].PMIN - 1e-6) << "bus " << i;
      EXPECT_LE(GEN[i].PG, GEN[i].PMAX + 1e-6) << "bus " << i;
      EXPECT_GE(GEN[i].QG, GEN[i].QMIN - 1e-6) << "bus " << i;
      EXPECT_LE(GEN[i].QG, GEN[i].QMAX + 1e-6) << "bus " << i;
    }
    EXPECT_LT(OPF_COMPLEMENTARITY, 1e-6);
    // Relative to the objective's coefficients (up to 10).
    EXPECT_LT(OPF_DUAL_MISMATCH, 1e-4) << OPF_ITERATION;
    EXPECT_LE(objective_of(c.type, c.entries), base + 1e-6);
  }
}

// The bus order of the factorisation is the program's own choice: minimum
// degree with exact external degrees kept while the pattern holds, or the
// quotient minimum degree computed again at every iteration. Both give the
// same run: status, iterations, every message line, and the optimum.
TEST(OpfRun, TheOrderOfTheFactorisationChangesNothingOfARun) {
  struct Run {
    int status = 0, iterations = 0;
    std::vector<std::string> lines;
    std::vector<double> v, a, pg, qg;
  };
  const auto run = [](const Ieee30Case& c, bool qmd) {
    ieee30_base();
    set_objective(c.type, c.entries);
    PRM_MISMATCH_TOL = 1e-6;
    OPF_KKT_QMD_EVERY_ITERATION = qmd;
    Run r;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    r.lines = testing_core::slave_lines([&r] { OPF_RUN(r.status); });
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    OPF_KKT_QMD_EVERY_ITERATION = false;
    r.iterations = OPF_ITERATION;
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      r.v.push_back(BUS[i].UM);
      r.a.push_back(BUS[i].UA);
      r.pg.push_back(GEN[i].PG);
      r.qg.push_back(GEN[i].QG);
    }
    return r;
  };
  const std::vector<Ieee30Case> cases = ieee30_objectives();
  for (const Ieee30Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run kept = run(c, false);
    const Run qmd = run(c, true);
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(qmd.status, kept.status);
    EXPECT_EQ(qmd.iterations, kept.iterations);
    EXPECT_EQ(qmd.lines, kept.lines);
    ASSERT_EQ(qmd.v.size(), kept.v.size());
    for (std::size_t i = 0; i < kept.v.size(); ++i) {
      EXPECT_NEAR(qmd.v[i], kept.v[i], 1e-9) << "bus " << i + 1;
      EXPECT_NEAR(qmd.a[i], kept.a[i], 1e-9) << "bus " << i + 1;
      EXPECT_NEAR(qmd.pg[i], kept.pg[i], 1e-9) << "bus " << i + 1;
      EXPECT_NEAR(qmd.qg[i], kept.qg[i], 1e-9) << "bus " << i + 1;
    }
  }
}

// The optimum checked from outside the method: from the IEEE 30-bus optimum
// of the swing generation, each generator's voltage set point is moved a
// little either way and the case solved by the Newton power flow. Every
// point so reached that keeps all voltages and reactive outputs within their
// limits needs at least as much swing generation as the optimum.
TEST(OpfRun, Ieee30SwingOptimumIsNotBeatenByMovingAnyVoltageSetPoint) {
  ieee30_base();
  set_objective(OPF_TYPE_SWINGDISP, {{1, 10.0}});
  PRM_MISMATCH_TOL = 1e-10;
  int s = 0;
  OPF_RUN(s);
  ASSERT_EQ(s, 0);
  const int swing = BUS_FIND_INDEX(EXTNUM{1, 0});
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  const double optimum = GEN[swing].PG;
  std::vector<double> set_points;
  for (int i = 1; i <= BUS_COUNT(); ++i) set_points.push_back(BUS[i].VSPEC);
  const auto restore = [&] {
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      BUS[i].VSPEC = set_points[static_cast<std::size_t>(i - 1)];
      for (int u = GEN[i].LIST; u > 0; u = GENUNIT[u].NEXT) GENUNIT[u].VSET = BUS[i].VSPEC;
    }
  };
  int feasible = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!BUS_IS_PV_OR_SWING(i)) continue;
    for (const double step : {-0.002, 0.002}) {
      SCOPED_TRACE(testing::Message() << "bus " << BUS[i].NUM.main << " step " << step);
      restore();
      BUS[i].VSPEC += step;
      for (int u = GEN[i].LIST; u > 0; u = GENUNIT[u].NEXT) GENUNIT[u].VSET = BUS[i].VSPEC;
      PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
      ASSERT_EQ(PF_RESULT_CODE, 0);
      bool within = true;
      for (int k = 1; k <= BUS_COUNT(); ++k) {
        within = within && BUS[k].UM <= BUS[k].VMAX + 1e-9 && BUS[k].UM >= BUS[k].VMIN - 1e-9;
        if (BUS_IS_PV_OR_SWING(k) && k != swing)
          within = within && GEN[k].QG <= GEN[k].QMAX + 1e-9 && GEN[k].QG >= GEN[k].QMIN - 1e-9;
      }
      if (!within) continue;
      ++feasible;
      EXPECT_GE(GEN[swing].PG, optimum - 1e-7);
    }
  }
  EXPECT_GT(feasible, 4);
  restore();
}

// The cost of load at the optimum checked from outside the method. The
// swing (bus 1, cost 1.0), the cheapest unit, is a marginal unit, so the
// optimal cost changes with a bus's load as the swing cost times the change
// of swing generation that the load causes with every other control held
// where the optimum put it, a unit at a reactive limit holding its output
// there (first-order optimality: moving the optimised controls gains nothing
// to first order). Central differences of whole runs of the case that
// `base` builds against central differences of Newton solutions; the step
// is small enough that no reactive limit of the Newton solutions changes.
// `at_optimum` looks at the case at the optimum before the Newton solutions.
struct CostOfLoad {
  double by_opf = 0.0, by_newton = 0.0;
};

CostOfLoad cost_of_load(const std::function<void()>& base, const std::vector<std::pair<int, double>>& costs, int n,
                        double h, const std::function<void()>& at_optimum = {}) {
  const PF_SETTINGS_SET normal = PF_SETTINGS[PF_SET_NORMAL];
  auto optimum_cost = [&](double dl) {
    base();
    if (dl != 0.0) add_load(BUS_FIND_INDEX(EXTNUM{n, 0}), dl, 0.0);
    set_objective(OPF_TYPE_MWDISP, costs);
    PRM_MISMATCH_TOL = 1e-9;
    int s = 0;
    OPF_RUN(s);
    EXPECT_EQ(s, 0);
    return objective_of(OPF_TYPE_MWDISP, costs);
  };
  CostOfLoad c;
  c.by_opf = (optimum_cost(h) - optimum_cost(-h)) / (2.0 * h);
  optimum_cost(0.0);
  if (at_optimum) at_optimum();
  const int swing = BUS_FIND_INDEX(EXTNUM{1, 0});
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (BUS[i].TB == 0 || i == swing) continue;
    if (GEN[i].QG > GEN[i].QMAX - 1e-5) GEN[i].QMIN = GEN[i].QMAX;
    if (GEN[i].QG < GEN[i].QMIN + 1e-5) GEN[i].QMAX = GEN[i].QMIN;
  }
  PF_SETTINGS_SET& set = PF_SETTINGS[PF_SET_NORMAL];
  set.BLOCK_TAP = set.BLOCK_SHUNT = set.BLOCK_SHIFT = L_TRUE;
  PRM_MISMATCH_TOL = 1e-11;
  double pg[2];
  for (int side = 0; side < 2; ++side) {
    const double dl = side == 0 ? h : -h;
    add_load(BUS_FIND_INDEX(EXTNUM{n, 0}), dl, 0.0);
    int s = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    EXPECT_EQ(PF_RESULT_CODE, 0);
    pg[side] = GEN[swing].PG;
    add_load(BUS_FIND_INDEX(EXTNUM{n, 0}), -dl, 0.0);
  }
  PF_SETTINGS[PF_SET_NORMAL] = normal;
  c.by_newton = 1.0 * (pg[0] - pg[1]) / (2.0 * h);
  return c;
}

TEST(OpfRun, Ieee30CostOfLoadIsTheSwingCostTimesItsPenaltyFactor) {
  const std::vector<std::pair<int, double>> costs = {{1, 1.0}, {2, 1.2}, {5, 1.5}, {8, 1.3}, {11, 1.1}, {13, 1.4}};
  for (const int n : {30, 7, 21}) {
    SCOPED_TRACE(testing::Message() << "load at bus " << n);
    const CostOfLoad c = cost_of_load([] { ieee30_base(); }, costs, n, 0.002);
    EXPECT_GT(c.by_newton, 1.05);  // the losses grow with the load of these buses
    EXPECT_NEAR(c.by_opf, c.by_newton, 1e-5 * c.by_newton);
  }
}

// The same check with a DC link: IEEE 14 with a 20 MW pole from bus 4 to
// bus 14 whose converter taps are fixed, so that its converters' reactive
// powers move with the AC voltages at both ends. The optimum must account
// for that as the Newton solutions with the controls held do, where the pole
// is solved again at every iteration.
TEST(OpfRun, Ieee14WithADcLinkCostOfLoadIsTheSwingCostTimesItsPenaltyFactor) {
  const std::vector<std::pair<int, double>> costs = {{1, 1.0}, {2, 1.2}, {3, 1.5}, {6, 1.3}, {8, 1.1}};
  auto base = [] {
    CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
    build_cdf(c, true);
    const int k = add_pole(BUS_FIND_INDEX(EXTNUM{4, 0}), BUS_FIND_INDEX(EXTNUM{14, 0}), 0.2);
    DCPOLE_REC& p = P1[k];
    p.TAPMINR = p.TAPRMAXR = p.TAPMINI = p.TAPRMAXI = 1.0;
    int s = 0;
    PRM_MISMATCH_TOL = 1e-10;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(PF_RESULT_CODE, 0);
    GEN_OUTPUT_FROM_SOLUTION();
    voltage_limits(0.95, 1.10);
    for (const int n : {1, 2, 3, 6, 8}) pg_limits(BUS_FIND_INDEX(EXTNUM{n, 0}), 0.0, n == 1 ? 3.0 : 0.8);
  };
  // The link carries its order, and its reactive powers depend on both
  // converter voltages.
  auto link_runs = [] {
    EXPECT_GT(P1[1].IDC, 0.0);
    EXPECT_GT(std::fabs(DSDV[1].d[1]), 0.1);
    EXPECT_GT(std::fabs(DSDV[1].d[5]), 0.1);
  };
  for (const int n : {14, 4, 9}) {
    SCOPED_TRACE(testing::Message() << "load at bus " << n);
    const CostOfLoad c = cost_of_load(base, costs, n, 0.002, link_runs);
    EXPECT_GT(c.by_newton, 1.05);
    EXPECT_NEAR(c.by_opf, c.by_newton, 1e-6 * c.by_newton) << std::setprecision(9) << c.by_opf << " " << c.by_newton;
  }
  P1.set_count(0);
  HVDC_DC_NETWORK_SOLVE(0);
}

// Units whose reactive range is 0.02 pu or less are no reactive controls:
// the optimum holds their output. After a power flow without reactive
// limits that output lies outside their narrow ranges (by hand from the
// published IEEE 30-bus solution: 16.1 Mvar at bus 11, 10.6 at 13, 37.1 at
// 8); the optimum must hold each at the nearest of its limits, never outside
// them, and the case must report the output the optimum balanced with: the
// units sum to the bus total, each within its own limits, and every bus
// balances with the outputs reported.
TEST(OpfRun, HeldReactiveOutputsStayWithinTheirLimitsAndAreTheOnesReported) {
  struct Narrow {
    int bus;
    double qmin, qmax;
  };
  const Narrow narrow[] = {{11, -0.005, 0.01}, {13, 0.0, 0.02}, {8, 0.05, 0.06}};
  ieee30_base();
  for (const Narrow& n : narrow) {
    const int i = BUS_FIND_INDEX(EXTNUM{n.bus, 0});
    for (int u = GEN[i].LIST; u > 0; u = GENUNIT[u].NEXT) {
      GENUNIT[u].QMIN = n.qmin;
      GENUNIT[u].QMAX = n.qmax;
    }
    GEN_SUM_UNITS(i);
  }
  PF_SETTINGS_SET& set = PF_SETTINGS[PF_SET_NORMAL];
  const PF_SETTINGS_SET normal = set;
  set.ITER_GEN_QLIM = set.MAX_ITER + 1;
  int s = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  PF_SETTINGS[PF_SET_NORMAL] = normal;
  GEN_OUTPUT_FROM_SOLUTION();
  for (const Narrow& n : narrow) {
    const int i = BUS_FIND_INDEX(EXTNUM{n.bus, 0});
    ASSERT_GT(GEN[i].QG, n.qmax + 0.05) << "bus " << n.bus << ": the flow without limits leaves it above";
  }
  set_objective(OPF_TYPE_SWINGDISP, {{1, 1.0}});
  PRM_MISMATCH_TOL = 1e-8;
  OPF_RUN(s);
  ASSERT_EQ(s, 0);
  for (const Narrow& n : narrow) {
    const int i = BUS_FIND_INDEX(EXTNUM{n.bus, 0});
    EXPECT_NEAR(GEN[i].QG, n.qmax, 1e-9) << "bus " << n.bus;
  }
  BRANCH_FLOWS_COMPUTE(L_FALSE);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    // The outputs reported balance every bus at the optimum's voltages.
    EXPECT_NEAR(PF_BUS_Q_MISMATCH(i), 0.0, 1e-7) << "bus " << BUS[i].NUM.main;
    EXPECT_NEAR(PF_BUS_P_MISMATCH(i), 0.0, 1e-7) << "bus " << BUS[i].NUM.main;
    if (!BUS_IS_PV_OR_SWING(i) || i == BUS_FIND_INDEX(EXTNUM{1, 0})) continue;
    EXPECT_GE(GEN[i].QG, GEN[i].QMIN - 1e-9) << "bus " << BUS[i].NUM.main;
    EXPECT_LE(GEN[i].QG, GEN[i].QMAX + 1e-9) << "bus " << BUS[i].NUM.main;
    double q = 0.0;
    for (int u = GEN[i].LIST; u > 0; u = GENUNIT[u].NEXT) {
      q += GENUNIT[u].QGEN;
      EXPECT_GE(GENUNIT[u].QGEN, GENUNIT[u].QMIN - 1e-9) << "bus " << BUS[i].NUM.main;
      EXPECT_LE(GENUNIT[u].QGEN, GENUNIT[u].QMAX + 1e-9) << "bus " << BUS[i].NUM.main;
    }
    EXPECT_NEAR(q, GEN[i].QG, 1e-9) << "bus " << BUS[i].NUM.main;
  }
}

// The loss minimum of the IEEE 118-bus case with the features of real
// cases that once stalled the method near the optimum: taps held, a third
// of the generating buses with a reactive range of 0.02 pu or less (held),
// the others with ranges that the power flow with limits leaves several at.
// At 1e-6, 1e-7 and 1e-8 pu, from the centred start and from the power-flow
// point: converged, every bus balanced to the tolerance by the case's own
// flows, every limit kept, the bound multipliers' complementarity and the
// first-order residual small, and the swing's generation the same at every
// tolerance to the tolerance's share.
TEST(OpfRun, Ieee118LossMinimumReachesTightTolerancesWithNarrowUnitsAndTapsHeld) {
  struct Row {
    const char* name;
    LOGICAL centred;
  };
  const Row rows[] = {{"centred start", L_TRUE}, {"power-flow start", L_FALSE}};
  for (const Row& row : rows) {
    double first = 0.0;
    for (const double tol : {1e-6, 1e-7, 1e-8}) {
      SCOPED_TRACE(testing::Message() << row.name << ", tolerance " << tol);
      CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee118cdf.iee");
      build_cdf(c, true);
      int s = 0;
      PRM_MISMATCH_TOL = 1e-10;
      PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
      ASSERT_EQ(PF_RESULT_CODE, 0);
      GEN_OUTPUT_FROM_SOLUTION();
      // Every third generating bus narrowed to 0.015 pu around its output.
      int held = 0, k = 0;
      for (int i = 1; i <= BUS_COUNT(); ++i) {
        if (GEN[i].LIST <= 0 || BUS[i].TB == 3 || ++k % 3 != 0) continue;
        const double q = GEN[i].QG / GEN_UNITS_IN_SERVICE(i);
        for (int u = GEN[i].LIST; u > 0; u = GENUNIT[u].NEXT) {
          GENUNIT[u].QMIN = q - 0.005;
          GENUNIT[u].QMAX = q + 0.01;
        }
        GEN_SUM_UNITS(i);
        GEN[i].QG = q * GEN_UNITS_IN_SERVICE(i);
        ++held;
      }
      ASSERT_GT(held, 15);
      voltage_limits(0.9, 1.1);
      const int swing = BUS_FIND_INDEX(EXTNUM{69, 0});
      ASSERT_GT(swing, 0);
      ASSERT_EQ(BUS[swing].TB, 3);
      pg_limits(swing, 0.0, 99.0);
      set_objective(OPF_TYPE_SWINGDISP, {{69, 1.0}});
      OPF_BLOCK_TAPS = L_TRUE;
      OPF_CENTER_VARIABLES = row.centred;
      PRM_MISMATCH_TOL = tol;
      OPF_RUN(s);
      ASSERT_EQ(s, 0) << "iterations " << OPF_ITERATION;
      int checked = 0;
      ASSERT_NO_FATAL_FAILURE(expect_optimum_within_limits(swing, tol, checked));
      EXPECT_EQ(checked, BUS_COUNT());  // every bus of the case is in service
      const double pg = GEN[swing].PG;
      if (tol == 1e-6) {
        first = pg;
      } else {
        // The optimum does not move with the tolerance beyond its share
        // (the balance of 118 buses at 1e-6 pu each).
        EXPECT_NEAR(pg, first, 118 * 1e-6);
      }
    }
  }
  OPF_BLOCK_TAPS = L_FALSE;
  OPF_CENTER_VARIABLES = L_TRUE;
}

TEST(OpfRun, NotConvergedGivesTheCaseBackWithItsFlows) {
  three_bus_case();
  int s = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  ASSERT_EQ(s, 0);
  GEN_OUTPUT_FROM_SOLUTION();
  std::vector<double> v, a, pg;
  for (int i = 1; i <= 3; ++i) {
    v.push_back(BUS[i].UM);
    a.push_back(BUS[i].UA);
    pg.push_back(GEN[i].PG);
  }
  PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = 1;
  OPF_RUN(s);
  EXPECT_EQ(s, status::OPF_NOT_CONVERGED);
  EXPECT_EQ(OPF_ITERATION, 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(BUS[i].UM, v[static_cast<std::size_t>(i - 1)]);
    EXPECT_EQ(BUS[i].UA, a[static_cast<std::size_t>(i - 1)]);
    EXPECT_EQ(GEN[i].PG, pg[static_cast<std::size_t>(i - 1)]);
    EXPECT_NEAR(PF_BUS_P_MISMATCH(i), 0.0, 1e-3);
  }
}


// The four-bus case of the Newton-system tests with its tap changer engaged
// through the case's own tap-control set-up.
struct TapCase {
  const char* what;
  LOGICAL block_taps;
};

TEST(OpfRun, TapChangersAreControlsUnlessBlocked) {
  const TapCase cases[] = {{"taps as controls", L_FALSE}, {"taps blocked", L_TRUE}};
  for (const TapCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int t = four_bus_case();
    int s = 0;
    BUS_INIT_EQ_CODES(s, L_FALSE, 0);
    ASSERT_EQ(s, 0);
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    const double tap0 = BRANCH[t].TAP;
    set_objective(OPF_TYPE_MWDISP, {{1, 1.0}, {2, 1.5}});
    OPF_BLOCK_TAPS = c.block_taps;
    PRM_MISMATCH_TOL = 1e-7;
    OPF_RUN(s);
    ASSERT_EQ(s, 0);
    EXPECT_EQ(OPF_CONTROL_COUNT, IS_TRUE(c.block_taps) ? 4 : 5);
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      EXPECT_NEAR(PF_BUS_P_MISMATCH(i), 0.0, 1e-7);
      EXPECT_NEAR(PF_BUS_Q_MISMATCH(i), 0.0, 1e-7);
      EXPECT_GE(BUS[i].UM, BUS[i].VMIN);
      EXPECT_LE(BUS[i].UM, BUS[i].VMAX);
    }
    EXPECT_GE(BRANCH[t].TAP, BRANCH[t].TAPMIN);
    EXPECT_LE(BRANCH[t].TAP, BRANCH[t].TAPMAX);
    if (IS_TRUE(c.block_taps)) {
      // Blocked: the tap stays, and the tap changer is left in fixed-tap operation.
      EXPECT_EQ(BRANCH[t].TAP, tap0);
      EXPECT_NE(BRANCH[t].TIPO, BRANCH_CTL_TAP);
    }
  }
}

TEST(OpfRun, SingularBusPivotIsNamedAndTheCaseKept) {
  // A bus in service whose one branch carries nothing (no admittance), with
  // no load or generator: its balances do not depend on anything, so its
  // block of the Newton system is singular.
  CaseTables c;
  c.buses = {{1, 3}, {2, 0}, {3, 0}};
  c.branches = {{1, 2, 0.01, 0.10}, {2, 3, 0.01, 0.10}};
  c.gens = {{1, 0.5, -2.0, 2.0, 2.0}};
  c.loads = {{2, 0.5, 0.1}};
  c.capacity = 6;
  const int empty = build_tables(c)[1];
  finish();
  BRANCH[empty].G = 0.0;
  BRANCH[empty].B = 0.0;
  ASSERT_TRUE(IS_TRUE(BUS[3].STATUS));
  voltage_limits(0.9, 1.1);
  set_objective(OPF_TYPE_SWINGDISP, {{1, 10.0}});
  const double v3 = BUS[3].UM, pg1 = GEN[1].PG;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  int s = 0;
  const std::vector<std::string> lines = testing_core::slave_lines([&] { OPF_RUN(s); });
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  EXPECT_EQ(s, status::OPF_PIVOT_SINGULAR);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "Error(OPF) Singularity at bus:      3");
  // The case is feasible (bus 3 just has no equations): the method is named
  // as the cause, not the limits.
  EXPECT_EQ(lines[lines.size() - 2],
            "Error(OPF) The method failed: its Newton system is singular (the limits were not found infeasible)");
  EXPECT_EQ(BUS[3].UM, v3);
  EXPECT_EQ(GEN[1].PG, pg1);
  EXPECT_FALSE(OPF_ALLOCATED);
}

// A swing feeding a constant-power load over a lossless line. Limits that
// cannot meet the load are infeasible by hand: the line consumes no active
// and a non-negative reactive power (X > 0, no charging), so the swing must
// give at least the load. Such a run ends with the limits named as the cause
// and the case kept; the same case with room in its limits converges. With
// a fixed generator at bus 2 exporting pg2 the swing must take in exactly
// pg2 - load: a swing range below zero that allows it converges there, one
// that does not is infeasible.
TEST(OpfRun, LimitsThatCannotMeetTheLoadAreReportedInfeasible) {
  struct Row {
    const char* name;
    double pmax, qmax, pl, ql;
    bool feasible;
    double pmin = 0.1, pg2 = 0.0;
  };
  const Row rows[] = {
      {"active short", 1.0, 2.0, 2.0, 0.2, false},   // 1.0 < 2.0
      {"reactive short", 3.0, 0.5, 0.5, 1.0, false},  // 0.5 < 1.0
      {"room in both", 3.0, 2.0, 2.0, 0.2, true},
      {"swing takes in an export", 3.0, 2.0, 0.1, 0.0, true, -1.0, 0.6},  // -0.5 >= -1.0
      {"swing cannot take it in", 3.0, 2.0, 0.1, 0.0, false, -0.4, 0.6},  // -0.5 < -0.4
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CaseTables c;
    c.buses = {{1, 3}, {2, 0}};
    c.branches = {{1, 2, 0.0, 0.10}};
    c.gens = {{1, 0.5, -r.qmax, r.qmax, r.pmax}};
    if (r.pg2 > 0.0) {
      c.buses[1].type = 2;
      c.gens.push_back({2, r.pg2, -2.0, 2.0, 1.0});
    }
    c.loads = {{2, r.pl, r.ql}};
    c.capacity = 4;
    build_tables(c);
    finish();
    voltage_limits(0.9, 1.1);
    pg_limits(1, r.pmin, r.pmax);
    set_objective(OPF_TYPE_SWINGDISP, {{1, 1.0}});
    const double pg = GEN[1].PG, v2 = BUS[2].UM;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    int s = 0;
    const std::vector<std::string> lines = testing_core::slave_lines([&] { OPF_RUN(s); });
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    ASSERT_FALSE(lines.empty());
    const bool converged = std::find(lines.begin(), lines.end(), "OPF Converged...") != lines.end();
    if (r.feasible) {
      EXPECT_EQ(s, 0);
      EXPECT_TRUE(converged);
      EXPECT_NEAR(GEN[1].PG, r.pl - r.pg2, 1e-5);
      continue;
    }
    EXPECT_EQ(s, status::OPF_INFEASIBLE) << lines.back();
    EXPECT_FALSE(converged);
    EXPECT_EQ(lines.back().rfind("Error(OPF) No feasible operating point within the limits: a mismatch of ", 0), 0u)
        << lines.back();
    EXPECT_EQ(GEN[1].PG, pg);
    EXPECT_EQ(BUS[2].UM, v2);
    EXPECT_FALSE(OPF_ALLOCATED);
  }
}

// A continuous switched shunt holds load bus 3 at 1.0 pu. The optimum of the
// swing generation (the losses here) raises the voltages, bus 3's too, and
// holds the shunt at its susceptance. A power flow of the case afterwards
// must stay at the optimum: the optimum balances every bus within the
// tolerance (1e-9 pu), so the power flow has nothing to correct and takes
// no step, and the swing keeps its generation to that tolerance. It once
// put bus 3 back at the old set point and settled elsewhere.
TEST(OpfRun, PowerFlowAfterTheOptimumStaysThereWithAContinuousShunt) {
  build_tables(triangle(0.02, 3.0, 0.6, 1.2, 0.6));
  SHUNT_REC& d = only_shunt_at(3, SHUNT_MODE_CONTINUOUS);
  d.B[0] = 0.1;
  d.NB[0] = 10;
  d.BMAX = 1.0;
  d.BMIN = 0.0;
  d.BO = 0.3;
  d.VMIN = d.VMAX = 1.0;
  BUS[3].VSPEC = 1.0;
  BUS[3].BSHT = d.BO;
  finish();
  voltage_limits(0.95, 1.05);
  pg_limits(1, 0.1, 3.0);
  PRM_MISMATCH_TOL = 1e-9;
  int s = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  ASSERT_NEAR(BUS[3].UM, 1.0, 1e-9);
  ASSERT_GT(d.BO, d.BMIN);
  ASSERT_LT(d.BO, d.BMAX);
  set_objective(OPF_TYPE_SWINGDISP, {{1, 1.0}});
  OPF_RUN(s);
  ASSERT_EQ(s, 0);
  ASSERT_GT(BUS[3].UM, 1.01);  // away from the old set point
  const double pg = GEN[1].PG, bo = d.BO;
  std::vector<double> v, a;
  for (int i = 1; i <= 3; ++i) {
    v.push_back(BUS[i].UM);
    a.push_back(BUS[i].UA);
  }
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  EXPECT_LE(PF_RESULT_ITERATIONS, 1);
  EXPECT_NEAR(GEN[1].PG, pg, 1e-7);
  EXPECT_NEAR(d.BO, bo, 1e-6);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(BUS[i].UM, v[static_cast<std::size_t>(i - 1)], 1e-7) << "bus " << i;
    EXPECT_NEAR(BUS[i].UA, a[static_cast<std::size_t>(i - 1)], 1e-7) << "bus " << i;
  }
}

}  // namespace
}  // namespace kelvora
