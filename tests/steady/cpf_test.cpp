// Continuation power flow: the load-growth table, the nose of a two-bus case
// against its closed form, the three conventional modes, and the nose of the
// IEEE 14-bus case against repeated Newton solutions with bisection on the
// load scale.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/run_flags.h"
#include "network/branch/branch.h"
#include "network/bus/eq_codes.h"
#include "network/load/gf_table.h"
#include "network/groups/zone.h"
#include "../fixtures/unit_limits.h"
#include "pf_case_fixture.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "steady/cpf.h"

namespace kelvora {
namespace {

using namespace pftest;

constexpr double kX = 0.5;     // line reactance of the two-bus case
constexpr double kP0 = 1e-4;   // its base load, pu: the growth starts from (almost) nothing

// Upper-branch voltage of a unity-power-factor load p fed through reactance x
// from a 1 pu source: V^4 - V^2 + (p x)^2 = 0.
double upper_voltage(double p, double x) {
  return std::sqrt((1.0 + std::sqrt(1.0 - 4.0 * p * p * x * x)) / 2.0);
}

void reset_run_options(int mode) {
  CPF_MODE = mode;
  CPF_NCRIT = 6;
  CPF_VSTOP = CPF_MWSTOP = L_FALSE;
  CPF_AXIS_LAMBDA = L_TRUE;
  CPF_NPLOT = 0;
  CPF_UDT_RECORD_ENTRY = nullptr;
}

// Swing bus 1 at 1 pu, load bus 2 behind a lossless line; the load of p0 pu
// grows by `growth` pu per unit of the parameter at unity power factor and
// the swing alone takes it up, up to its pmax.
void two_bus_case(double growth, double p0 = kP0, double pmax = 10.0) {
  new_case(5, 5);
  add_bus(1, 3, 1.0);
  add_bus(2, 0, 1.0);
  add_branch(1, 2, 0.0, kX, 0.0);
  add_gen(1, 0.0, 0.0, -99.0, 99.0, pmax);
  add_load(2, p0, 0.0);
  finish();
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  CPF_GROWTH_TABLE_CLEAR();
  CPF_GROWTH_DEFINE(EXTNUM{}, 'S', growth / p0 * 100.0, 0.0, 0.0, status);
  ASSERT_EQ(status, 0);
  CPF_GROWTH_DEFINE(EXTNUM{1, 0}, 'B', 0.0, 0.0, 100.0, status);
  ASSERT_EQ(status, 0);
}

int bus(int number) { return BUS_FIND_INDEX(EXTNUM{number, 0}); }

// A run; with curve, under detailed messages, which record a curve sample
// at every converged step.
void run(int& status, bool curve = false) {
  status = -1;
  const LOGICAL detail = MSG_DETAIL_FLAG.load();
  if (curve) MSG_DETAIL_FLAG.store(L_TRUE);
  CPF_PREDICTOR_CORRECTOR(status);
  MSG_DETAIL_FLAG.store(detail);
}

// ------------------------------------------------------------ the load-growth table

TEST(CpfGrowthTable, DefinitionChecksAndStatuses) {
  two_bus_case(1.0);
  struct Case {
    char kind;
    EXTNUM element;
    int status;
    bool appended;
  };
  const Case cases[] = {
      {'S', EXTNUM{77, 3}, 0, true},  // the system row ignores its element
      {'a', EXTNUM{1, 0}, 0, true},
      {'A', EXTNUM{1001, 0}, CPF_AREA_INVALID, false},
      {'A', EXTNUM{0, 0}, CPF_AREA_INVALID, false},
      {'A', EXTNUM{1000, 0}, CPF_AREA_MISSING, false},  // valid number, no buses
      {'z', EXTNUM{1, 0}, 0, true},
      {'Z', EXTNUM{0, 0}, CPF_ZONE_INVALID, false},
      {'Z', EXTNUM{9, 0}, CPF_ZONE_MISSING, false},
      {'b', EXTNUM{2, 0}, 0, true},
      {'B', EXTNUM{3, 0}, CPF_BUS_MISSING, false},
      {'B', EXTNUM{1000000, 0}, CPF_BUS_INVALID, false},
      {'Q', EXTNUM{2, 0}, 0, false},  // not a kind: nothing happens
  };
  for (const Case& c : cases) {
    CPF_GROWTH_TABLE_CLEAR();
    int status = -1;
    CPF_GROWTH_DEFINE(c.element, c.kind, 10.0, 5.0, 0.0, status);
    EXPECT_EQ(status, c.status) << c.kind << c.element.main;
    EXPECT_EQ(CPF_GROWTH_COUNT(), c.appended ? 1 : 0) << c.kind << c.element.main;
  }
  CPF_GROWTH_TABLE_CLEAR();
  int status = 0;
  CPF_GROWTH_DEFINE(EXTNUM{77, 3}, 's', 1.0, 0.0, 0.0, status);
  EXPECT_EQ(GF[1].SCOPE, CPF_KIND_SYSTEM);
  EXPECT_EQ(GF[1].ELEMENT, EXTNUM{});
  EXPECT_FALSE(std::string(CPF_GROWTH_ERROR_TEXT(CPF_BUS_INVALID)).empty());
}

TEST(CpfGrowthTable, FullTableRefusesTheNextRow) {
  two_bus_case(1.0);
  CPF_GROWTH_TABLE_CLEAR();
  int status = 0;
  for (int k = 0; k < GF_CAPACITY; ++k) CPF_GROWTH_DEFINE(EXTNUM{2, 0}, 'B', 1.0, 0.0, 0.0, status);
  ASSERT_EQ(CPF_GROWTH_COUNT(), GF_CAPACITY);
  CPF_GROWTH_DEFINE(EXTNUM{2, 0}, 'B', 1.0, 0.0, 0.0, status);
  EXPECT_EQ(status, CPF_TABLE_FULL);
  EXPECT_EQ(CPF_GROWTH_COUNT(), GF_CAPACITY);
}

TEST(CpfGrowthTable, DefinedOnlyWithSomeGrowth) {
  two_bus_case(1.0);
  CPF_GROWTH_TABLE_CLEAR();
  EXPECT_FALSE(CPF_GROWTH_DEFINED());
  int status = 0;
  CPF_GROWTH_DEFINE(EXTNUM{2, 0}, 'B', 0.0, 0.0, 0.0, status);
  EXPECT_FALSE(CPF_GROWTH_DEFINED());
  CPF_GROWTH_DEFINE(EXTNUM{2, 0}, 'B', 0.0, 0.0, -5.0, status);
  EXPECT_TRUE(CPF_GROWTH_DEFINED());
}

// A bus reached by a system row and then by a bus row takes the bus row's
// percentages; the generation pick-up is balanced against the load growth.
TEST(CpfGrowthTable, LaterRowsReplaceAndGenerationBalancesTheLoad) {
  new_case(6, 6);
  add_bus(1, 3, 1.0);
  add_bus(2, 2, 1.0);
  add_bus(3, 0, 1.0);
  add_bus(4, 0, 1.0);
  add_branch(1, 2, 0.0, 0.1, 0.0);
  add_branch(2, 3, 0.0, 0.1, 0.0);
  add_branch(3, 4, 0.0, 0.1, 0.0);
  add_gen(1, 0.5, 0.0, -9.0, 9.0, 2.5);  // margin 2.0
  add_gen(2, 0.5, 0.0, -9.0, 9.0, 1.5);  // margin 1.0
  add_load(3, 0.4, 0.2);
  add_load(4, 0.6, 0.3);
  finish();
  CPF_GROWTH_TABLE_CLEAR();
  int status = 0;
  CPF_GROWTH_DEFINE(EXTNUM{}, 'S', 50.0, 50.0, 100.0, status);
  CPF_GROWTH_DEFINE(EXTNUM{4, 0}, 'B', 100.0, 0.0, 0.0, status);
  CPF_GROWTH_DIRECTIONS(status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(LOAD[bus(3)].KPC, 0.2, 1e-12);
  EXPECT_NEAR(LOAD[bus(3)].KQC, 0.1, 1e-12);
  EXPECT_NEAR(LOAD[bus(4)].KPC, 0.6, 1e-12);
  EXPECT_NEAR(LOAD[bus(4)].KQC, 0.0, 1e-12);
  // 0.8 pu of load growth shared 2:1 by the margins.
  EXPECT_NEAR(GEN[bus(1)].KPG, 0.8 * 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(GEN[bus(2)].KPG, 0.8 / 3.0, 1e-12);
}

// ------------------------------------------------------------ two buses

TEST(CpfTwoBus, MaximumLoadabilityStopsAtTheNose) {
  two_bus_case(1.0);
  reset_run_options(CPF_MODE_MAX_LOADABILITY);
  int status = 0;
  run(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
  EXPECT_TRUE(IS_TRUE(CPF_NOSEREACHED));
  // Nose of V^4 - V^2 + (p x)^2 = 0: p = 1 / (2 x) = 1 pu at V = 1/sqrt(2).
  const double p_nose = 1.0 / (2.0 * kX);
  EXPECT_NEAR(CPF_LAMBDA + kP0, p_nose, 0.01);
  EXPECT_NEAR(BUS[bus(2)].UM, 1.0 / std::sqrt(2.0), 0.005);
  // The case is left at that point: the grown load is in the bus and its units.
  EXPECT_NEAR(LOAD[bus(2)].PC, kP0 + CPF_LAMBDA, 1e-9);
  EXPECT_NEAR(LOADUNIT[1].PL, kP0 + CPF_LAMBDA, 1e-9);
}

// The recorded curve climbs the upper branch to the nose; the step that
// passed it is recorded as it came, and the run ends at the point before it.
// Samples of the steps are recorded under detailed messages only: without
// them the curve holds the base point alone. The user tables get a row of
// every converged step, the last one that of the point the run ends at, once
// more.
std::vector<std::string> g_case_names;
void keep_case_name(const FText<10>& name) { g_case_names.emplace_back(name.view()); }
TEST(CpfTwoBus, MaximumLoadabilityCurveRisesToTheNose) {
  two_bus_case(1.0);
  reset_run_options(CPF_MODE_MAX_LOADABILITY);
  CPF_NPLOT = 1;
  BIDCV[0] = EXTNUM{2, 0};
  int status = 0;
  const LOGICAL detail = MSG_DETAIL_FLAG.load();
  MSG_DETAIL_FLAG.store(L_FALSE);
  run(status);
  MSG_DETAIL_FLAG.store(detail);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(IS_TRUE(CPF_NOSEREACHED));
  ASSERT_EQ(CPF_CURVES.rows.size(), 1u);
  EXPECT_EQ(CPF_CURVES.rows[0][0], 0.0);
  two_bus_case(1.0);
  g_case_names.clear();
  CPF_UDT_RECORD_ENTRY = keep_case_name;
  run(status, true);
  CPF_UDT_RECORD_ENTRY = nullptr;
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(IS_TRUE(CPF_NOSEREACHED));
  const std::vector<std::vector<double>>& rows = CPF_CURVES.rows;
  // One row per converged step (the curve begins with the base point).
  ASSERT_EQ(g_case_names.size() + 1, rows.size());
  EXPECT_EQ(g_case_names.back(), "L=" + rt::FMT("(F8.3)", {CPF_LAMBDA}));
  EXPECT_EQ(g_case_names[g_case_names.size() - 2], g_case_names.back());
  ASSERT_GE(rows.size(), 4u);
  const std::size_t last = rows.size() - 1;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), 2u);
    const double p = kP0 + rows[k][0], v = rows[k][1];
    EXPECT_NEAR(p, std::sqrt(v * v - v * v * v * v) / kX, 2e-3) << "V " << v;
    if (k == 0 || k == last) continue;
    EXPECT_GT(rows[k][0], rows[k - 1][0]) << "V " << v;
    EXPECT_GE(v, 1.0 / std::sqrt(2.0) - 0.005);
  }
  EXPECT_LT(rows[last][0], rows[last - 1][0]);
  EXPECT_DOUBLE_EQ(rows[last - 1][0], CPF_LAMBDA);
  EXPECT_DOUBLE_EQ(rows[last - 1][1], BUS[bus(2)].UM);
}

// The step doubles after every three fast corrections, also once the
// predictor has cut it short of the nose: with the load growing by 0.05 pu
// per unit of the parameter the doubled steps pass the nose (1 pu, parameter
// near 20) and are cut by quarters; the cut step is taken three times with
// fast corrections and then doubles, which passes the nose again and ends
// the run there. The step table (detail on) gives the step of every
// converged point.
TEST(CpfTwoBus, StepGrowsAgainAfterTheCutAtTheNose) {
  two_bus_case(0.05);
  reset_run_options(CPF_MODE_MAX_LOADABILITY);
  ui::MSGWIN_CLEAR();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  int status = 0;
  run(status, true);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(IS_TRUE(CPF_NOSEREACHED));
  EXPECT_NEAR(kP0 + 0.05 * CPF_LAMBDA, 1.0 / (2.0 * kX), 0.001);
  std::vector<double> steps;
  for (const std::string& line : ui::MSGWIN_LINES_SNAPSHOT())
    if (line.size() > 57 && line.substr(55, 2) == " |") steps.push_back(std::atof(line.substr(0, 7).c_str()));
  ASSERT_GE(steps.size(), 5u);
  const std::size_t n = steps.size();
  EXPECT_GT(steps[n - 5], steps[n - 4]);  // cut at the nose
  EXPECT_EQ(steps[n - 3], steps[n - 4]);
  EXPECT_EQ(steps[n - 2], steps[n - 4]);
  EXPECT_NEAR(steps[n - 1], 2.0 * steps[n - 2], 0.001);
}

TEST(CpfTwoBus, LoadLevelEndsOnTheTargetOnTheUpperBranch) {
  // Target 1.0 of the parameter: 0.75 pu of load.
  two_bus_case(0.75 - kP0);
  reset_run_options(CPF_MODE_LOAD_LEVEL);
  int status = 0;
  run(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
  EXPECT_FALSE(IS_TRUE(CPF_NOSEREACHED));
  EXPECT_NEAR(CPF_LAMBDA, 1.0, 0.001);
  EXPECT_NEAR(upper_voltage(0.75, kX), 0.9114, 5e-5);
  EXPECT_NEAR(BUS[bus(2)].UM, upper_voltage(kP0 + CPF_LAMBDA * (0.75 - kP0), kX), 1e-3);
  EXPECT_NEAR(BUS[bus(2)].UM, 0.9114, 0.002);
}

// A swing that reaches its Pmax before the nose ends the run there in every
// mode: the lossless line carries the swing's 0.6 pu to the load, at the
// upper-branch voltage of 0.6 pu. Before, modes 1 and 2 went on with steps of
// length 0 whose nominal length doubled for ever. With the swing in transfer
// group 1 (capacity 60 MW) the group's total reaches its capacity at that
// same step and the run ends with "MW gen limit reached" instead.
int g_cpf_steps = 0;
void count_step(const FText<10>&) {
  if (++g_cpf_steps == 500) RUN_STOP_FLAG.store(L_TRUE);  // ends a run that would not end
}

TEST(CpfTwoBus, GenerationAtItsLimitEndsTheRunInEveryMode) {
  struct Row {
    int group;
    const char* message;
    bool gen_limit;
  };
  const Row rows[] = {
      {0, "Maximum Generation Capacity", false},
      {1, "MW gen limit reached", true},
  };
  for (const Row& row : rows) {
    for (const int mode : {CPF_MODE_LOAD_LEVEL, CPF_MODE_MAX_LOADABILITY, CPF_MODE_NOSE_CURVE}) {
      SCOPED_TRACE(std::string(row.message) + " mode " + std::to_string(mode));
      two_bus_case(1.0, kP0, 0.6);
      BUS_SET_GROUP(bus(1), row.group);
      reset_run_options(mode);
      g_cpf_steps = 0;
      CPF_UDT_RECORD_ENTRY = count_step;
      ui::MSGWIN_CLEAR();
      MSG_SUPPRESS_FLAG.store(L_FALSE);
      int status = 0;
      run(status);
      CPF_UDT_RECORD_ENTRY = nullptr;
      RUN_STOP_FLAG.store(L_FALSE);
      BUS_SET_GROUP(bus(1), 0);
      ASSERT_EQ(status, 0);
      EXPECT_LT(g_cpf_steps, 100);
      EXPECT_FALSE(IS_TRUE(CPF_STOPPED));
      EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
      EXPECT_FALSE(IS_TRUE(CPF_NOSEREACHED));
      EXPECT_EQ(IS_TRUE(CPF_GENLIMITREACHED), row.gen_limit);
      EXPECT_NEAR(CPF_LAMBDA + kP0, 0.6, 1e-6);
      EXPECT_NEAR(BUS[bus(2)].UM, upper_voltage(0.6, kX), 1e-6);
      bool said = false;
      for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) said = said || l == row.message;
      EXPECT_TRUE(said);
    }
  }
}

// The generation the growth moved stays in the case the run leaves: bus 2's
// unit takes up the 0.5 pu of load growth of bus 3 (to 0.8 pu by hand), its
// unit holds it, and a Newton solution from the point left needs no step and
// keeps the swing's output. Before, the unit check put bus 2 back at 0.3 pu
// while the network carried 0.8, and the next solution moved 0.5 pu onto the
// swing.
TEST(CpfThreeBus, GrownGenerationStaysInTheUnitsOfTheCaseLeft) {
  new_case(5, 5);
  add_bus(1, 3, 1.0);
  add_bus(2, 2, 1.02);
  add_bus(3, 0, 1.0);
  add_branch(1, 3, 0.01, 0.1, 0.0);
  add_branch(2, 3, 0.01, 0.1, 0.0);
  add_gen(1, 0.0, 0.0, -9.0, 9.0, 10.0);
  add_gen(2, 0.3, 0.0, -9.0, 9.0, 2.0);
  add_load(3, 0.5, 0.1);
  finish();
  GEN_SET_STATE_ALL();  // units in fixed mode, as every case reader leaves them
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  CPF_GROWTH_TABLE_CLEAR();
  CPF_GROWTH_DEFINE(EXTNUM{3, 0}, 'B', 100.0, 0.0, 0.0, status);
  ASSERT_EQ(status, 0);
  CPF_GROWTH_DEFINE(EXTNUM{2, 0}, 'B', 0.0, 0.0, 100.0, status);
  ASSERT_EQ(status, 0);
  reset_run_options(CPF_MODE_LOAD_LEVEL);
  run(status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
  ASSERT_NEAR(CPF_LAMBDA, 1.0, 0.001);
  const int b1 = bus(1), b2 = bus(2);
  const double grown = 0.3 + 0.5 * CPF_LAMBDA;
  EXPECT_NEAR(GEN[b2].PG, grown, 1e-9);
  double units = 0.0;
  for (int u = GEN[b2].LIST; u > 0; u = GENUNIT[u].NEXT) units += GENUNIT[u].PGEN;
  EXPECT_NEAR(units, grown, 1e-9);
  const double swing = GEN[b1].PG;
  PRM_MISMATCH_TOL = 1e-6;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  PRM_MISMATCH_TOL = 0.001;
  ASSERT_EQ(PF_RESULT_CODE, 0);
  EXPECT_LE(PF_RESULT_ITERATIONS, 2);
  EXPECT_NEAR(GEN[b1].PG, swing, 1e-4);
  EXPECT_NEAR(GEN[b2].PG, grown, 1e-9);
}

// Mode 3 passes the nose and comes down the lower branch until the
// parameter is negative; every recorded point lies on the curve
// p = sqrt(V^2 - V^4) / x, on one branch or the other.
TEST(CpfTwoBus, NoseCurvePassesTheNoseAndComesDown) {
  // 0.5 pu growing by 0.5 pu: the nose at 1.0 of the parameter, and the
  // lower branch back at the base load at V = 0.2588.
  const double p0 = 0.5;
  two_bus_case(0.5, p0);
  reset_run_options(CPF_MODE_NOSE_CURVE);
  CPF_NPLOT = 1;
  BIDCV[0] = EXTNUM{2, 0};
  int status = 0;
  run(status, true);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
  EXPECT_LT(CPF_LAMBDA, 0.0);
  EXPECT_EQ(CPF_E_K, -1.0);
  ASSERT_EQ(CPF_CURVES.titles.size(), 2u);
  EXPECT_EQ(CPF_CURVES.titles[0], "Lambda");
  EXPECT_EQ(CPF_CURVES.titles[1], EXTNUM_TO_TEXT(EXTNUM{2, 0}).view());
  EXPECT_EQ(CPF_CURVES.plot_title, "S x V Curve");
  ASSERT_GE(CPF_CURVES.rows.size(), 4u);
  double top = 0.0;
  bool lower_branch = false;
  for (const std::vector<double>& row : CPF_CURVES.rows) {
    ASSERT_EQ(row.size(), 2u);
    const double p = p0 + 0.5 * row[0], v = row[1];
    top = std::max(top, row[0]);
    if (v < 1.0 / std::sqrt(2.0) - 0.01) lower_branch = true;
    EXPECT_NEAR(p, std::sqrt(v * v - v * v * v * v) / kX, 2e-3) << "V " << v;
  }
  EXPECT_TRUE(lower_branch);
  EXPECT_GT(top, 0.5);
  EXPECT_LE(top, 1.0 + 2e-3);
  // Below the base load again: under the lower-branch voltage of 0.5 pu.
  EXPECT_LT(BUS[bus(2)].UM, std::sqrt((1.0 - std::sqrt(1.0 - 4.0 * 0.25 * 0.25)) / 2.0));
}

// A lower branch that never returns to the base load ends where it reaches
// the voltage floor instead of stepping for ever: the floor of the state
// update (the voltage would have to vanish), or the voltage below which the
// option set turns the loads into impedances, whose load grows again as the
// voltage falls (the parameter rose without end, to 7.8 after 500 steps).
TEST(CpfTwoBus, NoseCurveEndsAtTheVoltageFloor) {
  struct Row {
    double threshold;  // constant-power voltage threshold of the option set
    double lo, hi;     // where the voltage ends
    double lambda;     // the parameter ends below it
  };
  const double kept = PF_SETTINGS[PF_SET_CONTINUATION].VCONST_P;
  for (const Row& r : {Row{0.01, 0.01 - 1e-9, 0.01 + 1e-9, 0.05}, Row{0.5, 0.4, 0.5 + 1e-12, 0.9}}) {
    SCOPED_TRACE(r.threshold);
    two_bus_case(1.0);
    reset_run_options(CPF_MODE_NOSE_CURVE);
    PF_SETTINGS[PF_SET_CONTINUATION].VCONST_P = r.threshold;
    g_cpf_steps = 0;
    CPF_UDT_RECORD_ENTRY = count_step;
    int status = 0;
    run(status);
    PF_SETTINGS[PF_SET_CONTINUATION].VCONST_P = kept;
    RUN_STOP_FLAG.store(L_FALSE);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
    EXPECT_LT(CPF_STEP_COUNT, 100);
    EXPECT_GE(BUS[bus(2)].UM, r.lo);
    EXPECT_LE(BUS[bus(2)].UM, r.hi);
    // Past the nose (1 at V = 0.7071; at V = 0.5 the curve is at 0.866).
    EXPECT_LT(CPF_LAMBDA, r.lambda);
  }
}

TEST(CpfTwoBus, NoGrowthIsRefused) {
  two_bus_case(1.0);
  reset_run_options(CPF_MODE_MAX_LOADABILITY);
  // Load growth without any generation to take it up.
  CPF_GROWTH_TABLE_CLEAR();
  int status = 0;
  CPF_GROWTH_DEFINE(EXTNUM{}, 'S', 100.0, 0.0, 0.0, status);
  run(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_FAILED);
  EXPECT_EQ(CPF_STEP_COUNT, 0);
}

// The closing lines of a run, by the way it ended. A run that ends on a
// converged point gives its step count before its result: a Stop after the
// first step says at once that the point reached converged, and again after
// the count; a run that ends at the nose or on its target says it once. A run
// that a failed correction ends, or that is refused before its first step,
// ends with that message alone: no step count, no "Case converged!".
TEST(CpfTwoBus, ClosingLinesSayHowTheRunEnded) {
  enum class Setup { Plain, NoCorrectionConverges, NoGrowthData };
  struct Row {
    const char* what;
    int mode;
    Setup setup;
    bool stop;
    int result;
    std::vector<std::string> tail;  // the last lines, "Number of steps" filled in below
    int counts;                     // "Number of steps" lines
    int converged;                  // "Case converged!" lines
    int steps;                      // -1: more than one
    bool mwstop = false;            // "Decreasing MW stopping criterion"
  };
  const Row rows[] = {
      {"stopped after the first step", CPF_MODE_MAX_LOADABILITY, Setup::Plain, true, CPF_RESULT_CONVERGED,
       {"User requested termination", "Case converged!", "Number of steps =    1", "Case converged!"}, 1, 2, 1},
      {"ended at the nose", CPF_MODE_MAX_LOADABILITY, Setup::Plain, false, CPF_RESULT_CONVERGED,
       {"Nose point reached.", "Number of steps = ", "Case converged!"}, 1, 1, -1},
      // The constant-power load rises all the way to the nose: the run
      // ends there with the MW stop as without it. The point it ends at is
      // the one before the step that passed the nose, so the load did not
      // fall.
      {"ended at the nose with the MW stop", CPF_MODE_MAX_LOADABILITY, Setup::Plain, false, CPF_RESULT_CONVERGED,
       {"Nose point reached.", "Number of steps = ", "Case converged!"}, 1, 1, -1, true},
      // A correction that never meets the tolerance is tried again from the
      // base point with a quarter of the step: steps 1, 1/4, 1/16 and 1/64
      // fail, and 1/256, below the minimum of 0.005, ends the run.
      {"no correction converges", CPF_MODE_MAX_LOADABILITY, Setup::NoCorrectionConverges, false,
       CPF_RESULT_NO_CONVERGENCE,
       {"Beginning Predictor/Corrector process...", "Lack of convergence for the power flow!"}, 0, 0, 0},
      {"reached its target load level", CPF_MODE_LOAD_LEVEL, Setup::Plain, false, CPF_RESULT_CONVERGED,
       {"Load level completed", "Number of steps = ", "Case converged!"}, 1, 1, -1},
      {"refused without growth data", CPF_MODE_MAX_LOADABILITY, Setup::NoGrowthData, false, CPF_RESULT_FAILED,
       {"Beginning Predictor/Corrector process...",
        "Error(Continuation): Insufficient growing factor data specification"},
       0, 0, 0},
  };
  const double tolerance = PRM_MISMATCH_TOL;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Mode 1 ends on the parameter 1.0, on the upper branch: 0.75 pu of load.
    two_bus_case(r.mode == CPF_MODE_LOAD_LEVEL ? 0.75 - kP0 : 1.0);
    reset_run_options(r.mode);
    CPF_MWSTOP = r.mwstop ? L_TRUE : L_FALSE;
    if (r.setup == Setup::NoGrowthData) {
      // Load growth without any generation to take it up.
      CPF_GROWTH_TABLE_CLEAR();
      int st = 0;
      CPF_GROWTH_DEFINE(EXTNUM{}, 'S', 100.0, 0.0, 0.0, st);
    }
    // A tolerance no mismatch can meet.
    if (r.setup == Setup::NoCorrectionConverges) PRM_MISMATCH_TOL = -1.0;
    RUN_STOP_FLAG.store(r.stop ? L_TRUE : L_FALSE);
    ui::MSGWIN_CLEAR();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    int status = 0;
    run(status);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    RUN_STOP_FLAG.store(L_FALSE);
    PRM_MISMATCH_TOL = tolerance;
    ASSERT_EQ(status, 0);
    EXPECT_EQ(PF_LAST_RESULT, r.result);
    EXPECT_EQ(IS_TRUE(CPF_STOPPED), r.stop);
    if (r.steps >= 0) {
      EXPECT_EQ(CPF_STEP_COUNT, r.steps);
    } else {
      EXPECT_GT(CPF_STEP_COUNT, 1);
    }
    std::vector<std::string> tail = r.tail;
    for (std::string& l : tail) {
      // The step count in four columns.
      if (l == "Number of steps = ") l += rt::FMT("(I4)", {CPF_STEP_COUNT});
    }
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    ASSERT_GE(lines.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(tail.size()), lines.end()), tail);
    const auto counts = std::count_if(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.rfind("Number of steps", 0) == 0; });
    EXPECT_EQ(counts, r.counts);
    const auto said = std::count(lines.begin(), lines.end(), std::string("Case converged!"));
    EXPECT_EQ(said, r.converged);
  }
}

// Any fall of the total load over a step is a decrease, however small; an
// unchanged or larger load is not.
TEST(CpfLoadDecrease, AnyFallOfTheTotalLoadCounts) {
  struct Row {
    double load, last_load;
    bool decrease;
  };
  const Row rows[] = {
      {1.0 - 1e-9, 1.0, true}, {0.5, 1.0, true},     {-0.2, 0.3, true},
      {1.0, 1.0, false},       {1.0 + 1e-9, 1.0, false}, {1.5, 1.0, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(LOAD_MW_DECREASE_CHECK(r.load, r.last_load), r.decrease) << r.load << " after " << r.last_load;
}

// Swing bus 1 at 1 pu feeding bus 2 through the line of reactance kX, and
// bus 3 just behind bus 2: a constant-power load at bus 2 of 0.1 pu that
// grows by 1 pu per unit of the parameter, a constant-impedance load at bus
// 3 of 0.5 pu at 1 pu voltage that does not grow. The run keeps each load's
// own model.
void z_load_case() {
  new_case(5, 5);
  add_bus(1, 3, 1.0);
  add_bus(2, 0, 1.0);
  add_bus(3, 0, 1.0);
  add_branch(1, 2, 0.0, kX, 0.0);
  add_branch(2, 3, 0.0, 0.01, 0.0);
  add_gen(1, 0.0, 0.0, -99.0, 99.0, 10.0);
  add_load(2, 0.1, 0.0);
  add_load(3, 0.5, 0.0, 0.0, 1.0);
  finish();
  PF_SETTINGS[PF_SET_CONTINUATION].LOAD_MODEL_P = 0;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  CPF_GROWTH_TABLE_CLEAR();
  CPF_GROWTH_DEFINE(EXTNUM{2, 0}, 'B', 1000.0, 0.0, 0.0, status);
  ASSERT_EQ(status, 0);
  CPF_GROWTH_DEFINE(EXTNUM{1, 0}, 'B', 0.0, 0.0, 100.0, status);
  ASSERT_EQ(status, 0);
}

// The lossless line delivers P = sqrt(V^2 - V^4) / x at the voltage V of bus
// 2, at most 1 / (2 x) = 1 pu at V = 1/sqrt(2); below that voltage the total
// load falls while the growing load still rises, since the impedance load
// (0.5 V^2, bus 3 being at about the voltage of bus 2) falls faster. The
// parameter turns where dP/dV = 2 (0.5) V, at V = 0.616 and a growing load
// of 0.781 pu (parameter 0.681), by hand. With the MW stop the run ends at
// the first point past the maximum and stays there; without it the same case
// goes on to the nose of the parameter.
TEST(CpfThreeBus, MaximumLoadabilityEndsWhereTheTotalLoadFalls) {
  struct Row {
    const char* what;
    bool mwstop;
  };
  const Row rows[] = {{"with the MW stop", true}, {"without it", false}};
  const double v_max_power = 1.0 / std::sqrt(2.0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    z_load_case();
    reset_run_options(CPF_MODE_MAX_LOADABILITY);
    CPF_MWSTOP = row.mwstop ? L_TRUE : L_FALSE;
    CPF_AXIS_LAMBDA = L_FALSE;
    CPF_NPLOT = 1;
    BIDCV[0] = EXTNUM{2, 0};
    ui::MSGWIN_CLEAR();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    int status = 0;
    run(status, true);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    const bool said_decrease =
        std::find(lines.begin(), lines.end(), std::string("MW Load decrease detected")) != lines.end();
    const double v = BUS[bus(2)].UM;
    const double total = LOAD[bus(2)].PCV + LOAD[bus(3)].PCV;
    EXPECT_NEAR(total, std::sqrt(v * v - v * v * v * v) / kX, 2e-3);
    if (row.mwstop) {
      EXPECT_FALSE(IS_TRUE(CPF_NOSEREACHED));
      ASSERT_GE(lines.size(), 3u);
      const std::vector<std::string> tail = {"MW Load decrease detected",
                                             "Number of steps = " + rt::FMT("(I4)", {CPF_STEP_COUNT}),
                                             "Case converged!"};
      EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), tail);
      // One voltage step past the maximum, well before the parameter turns.
      EXPECT_LT(v, v_max_power);
      EXPECT_GT(v, v_max_power - 0.03);
      EXPECT_LT(CPF_LAMBDA, 0.681 - 0.01);
      // The point stays: the last sample is the point the run ends at, with
      // less load than the one before it.
      const std::vector<std::vector<double>>& c = CPF_CURVES.rows;
      ASSERT_GE(c.size(), 3u);
      EXPECT_DOUBLE_EQ(c.back()[1], v);
      EXPECT_LT(c.back()[0], c[c.size() - 2][0]);
    } else {
      EXPECT_FALSE(said_decrease);
      EXPECT_TRUE(IS_TRUE(CPF_NOSEREACHED));
      EXPECT_NEAR(v, 0.616, 0.005);
      EXPECT_NEAR(CPF_LAMBDA, 0.681, 0.005);
    }
  }
}

// The group modes move generation between transfer groups: a case without
// them runs no step.
TEST(CpfTwoBus, GroupModesRefuseACaseWithoutTransferGroups) {
  two_bus_case(1.0);
  for (int mode : {4, 5, 7}) {
    reset_run_options(mode);
    int status = 0;
    run(status);
    EXPECT_EQ(status, 0) << mode;
    EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_FAILED) << mode;
    EXPECT_EQ(CPF_STEP_COUNT, 0) << mode;
  }
  reset_run_options(6);
  int status = 0;
  run(status);
  EXPECT_EQ(status, CPF_NOT_AVAILABLE);
}

// ------------------------------------------------------------ IEEE 14 buses

struct Ieee14 {
  CdfCase base;
  double total_load = 0.0;  // pu
};

Ieee14 public_case(const char* file, bool reactive_limits) {
  Ieee14 c;
  c.base = read_cdf(std::string(KELVORA_TEST_DATA) + "/" + file);
  for (CdfBus& b : c.base.buses) {
    // No reactive limits (0 and 0: not limited, as for the swing in the file).
    if (!reactive_limits) b.qmax = b.qmin = 0.0;
    c.total_load += b.pl / c.base.base;
  }
  return c;
}
Ieee14 ieee14() { return public_case("ieee14cdf.iee", false); }

// Voltage magnitudes and angles of a solution, by bus number.
struct Point {
  std::map<int, std::pair<double, double>> va;
};

// The case with every load at (1 + lam) times its base at constant power
// factor, each generator's output raised by lam times its pick-up (pu), the
// swing taking the rest; solved by the Newton power flow from `start`.
bool newton_solves(const Ieee14& c, double lam, const std::map<int, double>& pickup, Point& start) {
  CdfCase k = c.base;
  for (CdfBus& b : k.buses) {
    b.pl *= 1.0 + lam;
    b.ql *= 1.0 + lam;
    const auto it = pickup.find(b.number);
    if (it != pickup.end() && b.type == 2) b.pg += lam * it->second * k.base;
    const auto s = start.va.find(b.number);
    if (s != start.va.end()) {
      b.v = s->second.first;
      b.angle_deg = s->second.second;
    }
  }
  build_cdf(k, false);
  PRM_MISMATCH_TOL = 1e-6;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  PRM_MISMATCH_TOL = 0.001;
  if (status != 0 || PF_RESULT_CODE != 0) return false;
  for (const CdfBus& b : k.buses) {
    const int i = bus(b.number);
    start.va[b.number] = {BUS[i].UM, BUS[i].UA * 180.0 / M_PI};
  }
  return true;
}

// The largest load scale with a Newton solution: a march up in steps of 0.25
// from warm starts, then bisection to 1e-4 from the last solved point.
double bisection_nose(const Ieee14& c, const std::map<int, double>& pickup) {
  Point lo_point;
  double lo = 0.0;
  if (!newton_solves(c, lo, pickup, lo_point)) return -1.0;
  double hi = lo;
  for (;;) {
    Point p = lo_point;
    hi = lo + 0.25;
    if (!newton_solves(c, hi, pickup, p)) break;
    lo = hi;
    lo_point = p;
    if (lo > 20.0) return -1.0;
  }
  while (hi - lo > 1e-4) {
    const double mid = 0.5 * (lo + hi);
    Point p = lo_point;
    if (newton_solves(c, mid, pickup, p)) {
      lo = mid;
      lo_point = p;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The continuation from the solved base case with all loads growing 100 %
// per unit of the parameter; gen_rows add the generation pick-up.
double cpf_nose(const Ieee14& c, const std::vector<std::pair<EXTNUM, double>>& gen_rows, bool outputs_in_proportion) {
  build_cdf(c.base, true);
  if (outputs_in_proportion) {
    // A Pmax of ten times the output: each margin, and so each pick-up, is
    // proportional to the output.
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      if (GEN[i].LIST == 0) continue;
      for (int u = GEN[i].LIST; u > 0; u = GENUNIT[u].NEXT) GENUNIT[u].PMAX = 10.0 * GENUNIT[u].PGEN;
      GEN_SUM_UNITS(i);
    }
  }
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  CPF_GROWTH_TABLE_CLEAR();
  CPF_GROWTH_DEFINE(EXTNUM{}, 'S', 100.0, 100.0, 0.0, status);
  for (const auto& [element, pgr] : gen_rows) CPF_GROWTH_DEFINE(element, element.main == 0 ? 'S' : 'B', 100.0, 100.0, pgr, status);
  reset_run_options(CPF_MODE_MAX_LOADABILITY);
  run(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
  EXPECT_TRUE(IS_TRUE(CPF_NOSEREACHED));
  return CPF_LAMBDA;
}

// The IEEE 14-bus case solved, with an empty load-growth table.
void solved_ieee14() {
  build_cdf(ieee14().base, true);
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  CPF_GROWTH_TABLE_CLEAR();
}

// The step table written with detail on: after the bar, the numbers of the
// first six critical buses in 9 columns each, closed up; the others on
// lines of 61 blanks, each number after a blank. Every number is one of the
// case's load buses, and none comes twice in a step.
TEST(CpfIeee14, StepTableListsTheCriticalBusesInTheirColumns) {
  ASSERT_NO_FATAL_FAILURE(solved_ieee14());
  int status = 0;
  CPF_GROWTH_DEFINE(EXTNUM{}, 'S', 100.0, 100.0, 0.0, status);
  CPF_GROWTH_DEFINE(EXTNUM{1, 0}, 'B', 100.0, 100.0, 100.0, status);  // the swing takes the growth
  reset_run_options(CPF_MODE_MAX_LOADABILITY);
  CPF_NCRIT = 9;
  ui::MSGWIN_CLEAR();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  const LOGICAL detail = MSG_DETAIL_FLAG.load();
  MSG_DETAIL_FLAG.store(L_TRUE);
  run(status);
  MSG_DETAIL_FLAG.store(detail);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  CPF_NCRIT = 6;
  ASSERT_EQ(status, 0);
  const std::set<int> load_buses = {4, 5, 7, 9, 10, 11, 12, 13, 14};
  // A 9-column extended number: the bus number right-justified in 6, then 3 blanks.
  auto bus_of = [](const std::string& field) {
    EXPECT_EQ(field.size(), 9u);
    EXPECT_EQ(field.substr(6), "   ") << '"' << field << '"';
    return std::atoi(field.substr(0, 6).c_str());
  };
  struct Layout {
    const char* what;
    std::size_t start;  // column of the first number
    std::size_t pitch;  // columns from one number to the next
    std::size_t blank;  // blanks before each number
  };
  const Layout first{"step line", 57, 9, 0}, further{"continuation line", 61, 10, 1};
  int steps = 0, continued = 0;
  std::set<int> seen;
  // A message line goes out without its trailing blanks: those of the last
  // number are put back.
  auto read_numbers = [&](std::string line, const Layout& l) {
    SCOPED_TRACE(l.what);
    ASSERT_EQ((line.size() + 3 - l.start) % l.pitch, 0u) << '"' << line << '"';
    line += "   ";
    const std::size_t n = (line.size() - l.start) / l.pitch;
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 6u);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t at = l.start + k * l.pitch;
      EXPECT_EQ(line.substr(at, l.blank), std::string(l.blank, ' '));
      const int b = bus_of(line.substr(at + l.blank, 9));
      EXPECT_EQ(load_buses.count(b), 1u) << b;
      EXPECT_TRUE(seen.insert(b).second) << b;
    }
  };
  std::size_t last_count = 0;
  for (const std::string& line : ui::MSGWIN_LINES_SNAPSHOT()) {
    if (line.size() > 57 && line.substr(55, 2) == " |") {
      ++steps;
      seen.clear();
      read_numbers(line, first);
      last_count = (line.size() + 3 - 57) / 9;
    } else if (line.size() > 61 && line.substr(0, 61) == std::string(61, ' ')) {
      ++continued;
      EXPECT_EQ(last_count, 6u) << "a continuation follows a full line";
      read_numbers(line, further);
    }
  }
  EXPECT_GE(steps, 3);
  EXPECT_GE(continued, 1);
}

TEST(CpfIeee14, NoseWithGenerationGrowingInProportion) {
  const Ieee14 c = ieee14();
  // Pick-up of the one generator besides the swing with output (bus 2): its
  // share of the total output, times the load growth.
  double out = 0.0;
  for (const CdfBus& b : c.base.buses) out += b.type >= 2 ? b.pg : 0.0;
  std::map<int, double> pickup;
  for (const CdfBus& b : c.base.buses) {
    if (b.type == 2 && b.pg > 0.0) pickup[b.number] = b.pg / out * c.total_load;
  }
  ASSERT_EQ(pickup.size(), 1u);
  const double expected = bisection_nose(c, pickup);
  ASSERT_GT(expected, 0.5);
  const double got = cpf_nose(c, {{EXTNUM{}, 100.0}}, true);
  EXPECT_NEAR(got, expected, 0.005 * expected) << "bisection " << expected;
}

TEST(CpfIeee14, NoseWithTheSwingTakingTheGrowth) {
  const Ieee14 c = ieee14();
  const double expected = bisection_nose(c, {});
  ASSERT_GT(expected, 0.5);
  const double got = cpf_nose(c, {{EXTNUM{1, 0}, 100.0}}, false);
  EXPECT_NEAR(got, expected, 0.005 * expected) << "bisection " << expected;
}

// The swing takes the whole growth of IEEE 14 (its factor: the 2.59 pu of
// load growth per unit of the parameter). At every converged step its
// output is what its bus sends into the branches (it has no load), losses
// included: the flows leaving bus 1 summed by hand. The swing's angle is
// the reference and its active row no equation, so the corrector does not
// hold its output; moved by its factor alone it would fall short of the
// flows by the growth of the losses, 6.3 pu at the nose (parameter 3.0).
std::vector<double> g_swing_gaps;
double g_swing_loss_growth = 0.0;
double g_swing_pg0 = 0.0;
void check_swing(const FText<10>&) {
  const int sw = bus(1);
  double out = 0.0;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    if (!(BRANCH[b].FROMBUS == EXTNUM{1, 0} || BRANCH[b].TOBUS == EXTNUM{1, 0})) continue;
    double mw = 0.0, mvar = 0.0;
    BRANCH_FLOW_AT_END(b, sw, mw, mvar);
    out += mw / SYSTEM_MVA_BASE;
  }
  g_swing_gaps.push_back(GEN[sw].PG - out);
  g_swing_loss_growth = GEN[sw].PG - (g_swing_pg0 + CPF_LAMBDA * GEN[sw].KPG);
}

TEST(CpfIeee14, SwingOutputAtEveryStepIsWhatItsBusSends) {
  ASSERT_NO_FATAL_FAILURE(solved_ieee14());
  const int sw = bus(1);
  ASSERT_EQ(BUS_GET_TYPE(sw), 3);
  g_swing_pg0 = GEN[sw].PG;
  int status = 0;
  CPF_GROWTH_DEFINE(EXTNUM{}, 'S', 100.0, 100.0, 0.0, status);
  CPF_GROWTH_DEFINE(EXTNUM{1, 0}, 'B', 100.0, 100.0, 100.0, status);
  reset_run_options(CPF_MODE_MAX_LOADABILITY);
  g_swing_gaps.clear();
  g_swing_loss_growth = 0.0;
  CPF_UDT_RECORD_ENTRY = check_swing;
  run(status);
  CPF_UDT_RECORD_ENTRY = nullptr;
  ASSERT_EQ(status, 0);
  EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
  ASSERT_GE(g_swing_gaps.size(), 5u);
  for (const double gap : g_swing_gaps) EXPECT_NEAR(gap, 0.0, 1e-6);
  // The check can tell: the losses near the nose are far above the tolerance.
  EXPECT_GT(g_swing_loss_growth, 0.1);
}

// With the generators' reactive limits of the files (four units of IEEE 14
// and five of IEEE 30 reach theirs, and the nose falls to a third of the
// nose without limits): the nose of the continuation (every generator taking up
// the growth by its margin) is where Newton solutions of the same loads and
// outputs, marched up from the base case with the limits in force, stop.
TEST(CpfIeee14, NoseWithReactiveLimitsIsWhereNewtonStopsConverging) {
  for (const char* file : {"ieee14cdf.iee", "ieee30cdf.iee"}) {
    SCOPED_TRACE(file);
    const Ieee14 c = public_case(file, true);
    const double got = cpf_nose(c, {{EXTNUM{}, 100.0}}, false);
    // Each unit (the swing too) takes the load growth in proportion to its
    // margin below Pmax, 99 pu for every unit of these builds.
    double margins = 0.0;
    for (const CdfBus& b : c.base.buses) margins += b.type >= 2 ? 99.0 - b.pg / c.base.base : 0.0;
    std::map<int, double> pickup;
    for (const CdfBus& b : c.base.buses) {
      if (b.type == 2) pickup[b.number] = c.total_load * (99.0 - b.pg / c.base.base) / margins;
    }
    ASSERT_FALSE(pickup.empty());
    const double expected = bisection_nose(c, pickup);
    ASSERT_GT(expected, 0.5);
    EXPECT_NEAR(got, expected, 0.005 * expected) << "bisection " << expected;
  }
}

// Every unit of the point the continuation stands at (checked at each
// converged step): under voltage control at its set point with its output
// within its limits, or at a limit with its voltage on the side that limit
// explains (below the set point at the upper limit, above it at the lower).
int g_units_checked = 0, g_units_at_limit = 0;
std::vector<std::string> g_unit_faults;
void check_units(const FText<10>&) {
  constexpr double tol = 1e-6;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (BUS[i].TB != 2 || GEN[i].LIST <= 0) continue;
    const testunits::UnitStand u = testunits::UNIT_STAND(i, tol);
    const GEN_REC& g = GEN[i];
    ++g_units_checked;
    if (u.at_limit) ++g_units_at_limit;
    if (u.fault()) {
      g_unit_faults.push_back("lambda " + std::to_string(CPF_LAMBDA) + " bus " + std::to_string(BUS[i].NUM.main) +
                              " v " + std::to_string(u.v) + " set " + std::to_string(u.vs) + " q " +
                              std::to_string(u.q) + " limits " + std::to_string(g.QMIN) + " " + std::to_string(g.QMAX));
    }
  }
}

// The swing takes the whole growth of every load (constant power factor)
// with the reactive limits of the files on; the base power flow leaves units
// at their limits (IEEE 14: buses 3, 6 and 8 at their upper limits; IEEE 30
// several). At every converged point each unit is under control at its set
// voltage or at a limit on the side it explains, and the nose is where Newton
// solutions with limits of the same loads, marched up from the base case,
// stop (bisection to 1e-4). Units at a limit once took, at the start of the
// run, the voltage the limit had left them at as a set point, held it with an
// output inside their limits, and carried the nose past the case's.
TEST(CpfIeee14, SwingTakingTheGrowthWithLimitsKeepsUnitsAtTheirLimitsAndFindsTheNose) {
  constexpr double kGrowth = 5.0;
  struct Row {
    const char* file;
    bool codes_again;  // the equation codes set up again before the run, as in a case read back
  };
  for (const Row& row : {Row{"ieee14cdf.iee", false}, Row{"ieee30cdf.iee", false}, Row{"ieee14cdf.iee", true}}) {
    const char* file = row.file;
    SCOPED_TRACE(testing::Message() << file << (row.codes_again ? ", codes set up again" : ""));
    Ieee14 c = public_case(file, true);
    {
      // Limits that the base flow meets: for the units giving more than
      // 5 Mvar in the flow without limits, in turn an upper limit at 70 % of
      // that output and a lower limit at 130 % of it (the unit then gives
      // more than it needs and its voltage rises above its set point; as
      // the load grows it must come back down to the set point before the
      // unit takes control again).
      build_cdf(public_case(file, false).base, true);
      int s = 0;
      PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
      ASSERT_EQ(PF_RESULT_CODE, 0);
      int k = 0;
      for (CdfBus& b : c.base.buses) {
        const double q = GEN[bus(b.number)].QG * c.base.base;
        if (b.type != 2 || q <= 5.0) continue;
        if (k++ % 2 == 0) {
          b.qmax = 0.7 * q;
        } else {
          b.qmin = 1.3 * q;
          b.qmax = std::max(b.qmax, 2.0 * q);
        }
      }
    }
    const double expected = bisection_nose(c, {});
    ASSERT_GT(expected, 0.1);

    build_cdf(c.base, true);
    int status = 0;
    PRM_MISMATCH_TOL = 1e-8;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    int at_limit = 0;
    for (int i = 1; i <= BUS_COUNT(); ++i) at_limit += BUS[i].TIPO == eq::PV_LIMIT ? 1 : 0;
    ASSERT_GE(at_limit, 2) << "the base flow leaves units at their limits";
    if (row.codes_again) {
      BUS_INIT_EQ_CODES(status, L_FALSE, PF_SETTINGS[PF_SET_NORMAL].MAX_ITER + 1);
      ASSERT_EQ(status, 0);
      for (int i = 1; i <= BUS_COUNT(); ++i) ASSERT_NE(BUS[i].TIPO, eq::PV_LIMIT);
    }
    CPF_GROWTH_TABLE_CLEAR();
    // Slow growth (5 % of the load per unit of the parameter): short steps,
    // so that the points checked come before units leave their limits.
    CPF_GROWTH_DEFINE(EXTNUM{}, 'S', kGrowth, kGrowth, 0.0, status);
    int swing = 0;
    for (int i = 1; i <= BUS_COUNT(); ++i) swing = BUS[i].TB == 3 ? i : swing;
    CPF_GROWTH_DEFINE(BUS[swing].NUM, 'B', kGrowth, kGrowth, 100.0, status);
    reset_run_options(CPF_MODE_MAX_LOADABILITY);
    g_units_checked = g_units_at_limit = 0;
    g_unit_faults.clear();
    CPF_UDT_RECORD_ENTRY = check_units;
    PRM_MISMATCH_TOL = 1e-8;
    run(status);
    CPF_UDT_RECORD_ENTRY = nullptr;
    PRM_MISMATCH_TOL = 0.001;
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(IS_TRUE(CPF_NOSEREACHED));
    EXPECT_GT(g_units_checked, 20);
    EXPECT_GT(g_units_at_limit, 10);
    for (std::size_t k = 0; k < std::min<std::size_t>(g_unit_faults.size(), 10); ++k) ADD_FAILURE() << g_unit_faults[k];
    EXPECT_NEAR(CPF_LAMBDA * kGrowth / 100.0, expected, 1e-4) << "bisection " << expected;
  }
}

// The parameter of a P-V curve's points rises step by step to the nose and
// falls after it, never back and forth. Returns the position of the nose.
std::size_t expect_rise_then_fall(const std::vector<std::vector<double>>& rows) {
  std::size_t top = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k][0] > rows[top][0]) top = k;
  }
  for (std::size_t k = 1; k < rows.size(); ++k) {
    if (k <= top) {
      EXPECT_GT(rows[k][0], rows[k - 1][0]) << "point " << k << " before the nose";
    } else {
      EXPECT_LT(rows[k][0], rows[k - 1][0]) << "point " << k << " after the nose";
    }
  }
  return top;
}

// The default P-V curve of IEEE 14 (the system's loads and generation
// growing 100 % per unit of the parameter): its parameter rises step by step
// to the nose and falls after it, never back and forth, and the points come
// close together where the curve bends, so that its shape there shows.
TEST(CpfIeee14, NoseCurveShowsItsShapeAtTheNose) {
  ASSERT_NO_FATAL_FAILURE(solved_ieee14());
  int status = 0;
  CPF_GROWTH_DEFINE(EXTNUM{}, 'S', 100.0, 100.0, 100.0, status);
  reset_run_options(CPF_MODE_NOSE_CURVE);
  CPF_NPLOT = 1;
  BIDCV[0] = EXTNUM{14, 0};
  run(status, true);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
  const auto& rows = CPF_CURVES.rows;
  ASSERT_GE(rows.size(), 3u);
  const double nose = rows[expect_rise_then_fall(rows)][0];
  ASSERT_GT(nose, 1.0);
  // Around the nose (within 5 % of its parameter) the voltage changes
  // fastest: the points there follow each other closely in voltage.
  int near = 0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    if (rows[k][0] < 0.95 * nose) continue;
    ++near;
    EXPECT_LT(std::fabs(rows[k][1] - rows[k - 1][1]), 0.05) << "point " << k;
  }
  EXPECT_GE(near, 5);
}

// The P-V curve of case c (solved at tolerance tol from a flat start) with
// its loads and generation growing `growth` % per unit of the parameter.
std::vector<std::vector<double>> nose_curve(const CdfCase& c, double growth, double tol = 0.001) {
  build_cdf(c, true);
  PRM_MISMATCH_TOL = tol;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  CPF_GROWTH_TABLE_CLEAR();
  CPF_GROWTH_DEFINE(EXTNUM{}, 'S', growth, growth, growth, status);
  reset_run_options(CPF_MODE_NOSE_CURVE);
  run(status, true);
  PRM_MISMATCH_TOL = 0.001;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);
  return CPF_CURVES.rows;
}

// A slow growth (5 % per unit of the parameter) takes the curve past the
// nose with few points where it turns sharply: the path must go on down the
// lower branch, never back up the curve to the point it came from (it went
// back and forth between two points for ever), and the nose is that of the
// default growth.
TEST(CpfIeee14, SlowGrowthPassesTheNoseOnce) {
  const Ieee14 c = ieee14();
  const auto fast = nose_curve(c.base, 100.0);
  ASSERT_GE(fast.size(), 3u);
  const double reference = fast[expect_rise_then_fall(fast)][0];
  const auto slow = nose_curve(c.base, 5.0);
  ASSERT_GE(slow.size(), 3u);
  const double top = slow[expect_rise_then_fall(slow)][0];
  EXPECT_NEAR(top * 0.05, reference, 5e-3 * reference);
  EXPECT_LT(slow.back()[0], 0.5 * top);
}

// IEEE 30 with its generators' reactive limits, loads and generation growing
// slowly (10, 25 and 50 % per unit of the parameter) at the default
// tolerance: near the nose a state with the parameter held a little beyond
// it still has a mismatch within the tolerance. No such state may pass for
// a point of the curve (the curve would step back after it), and the nose
// is the same whatever the growth rate: the load at the nose, against a
// curve corrected to a thousandth of the tolerance.
TEST(CpfIeee30, NoseCurveWithLimitsNeverStepsBack) {
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee30cdf.iee");
  auto nose_load = [&](double growth, double tol) {
    const auto rows = nose_curve(c, growth, tol);
    if (rows.size() < 3) {
      ADD_FAILURE() << "growth " << growth;
      return 0.0;
    }
    SCOPED_TRACE(testing::Message() << "growth " << growth << " tolerance " << tol);
    return rows[expect_rise_then_fall(rows)][0] * growth / 100.0;
  };
  const double reference = nose_load(100.0, 1e-6);
  ASSERT_GT(reference, 0.5);
  for (double growth : {10.0, 25.0, 50.0}) {
    EXPECT_NEAR(nose_load(growth, 0.001), reference, 2e-3 * reference) << "growth " << growth;
  }
}

}  // namespace
}  // namespace kelvora

