// Set-up and step rules of the optimal power flow worked by hand: which
// generations become controls, the centred start with its slacks and
// multipliers, the ratio tests with their margin, the lines that name the
// limiting variables, and the barrier update.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "opf_fixture.h"

namespace kelvora {
namespace {

using namespace opftest;

TEST(OpfSetup, ControlsAndCentredStartFollowTheLimits) {
  // Bus 1 swing, 2 and 3 generators, 4 a load.
  new_case(8, 8);
  add_bus(1, 3, 1.0);
  add_bus(2, 2, 1.0);
  add_bus(3, 2, 1.0);
  add_bus(4, 0, 1.0);
  add_branch(1, 2, 0.01, 0.1, 0.0);
  add_branch(2, 3, 0.01, 0.1, 0.0);
  add_branch(3, 4, 0.01, 0.1, 0.0);
  add_gen(1, 0.5, 0.0, -1.0, 1.0, 2.0);
  add_gen(2, 0.5, 0.3, 0.3, 0.3, 2.0);   // no reactive range: no reactive control
  add_gen(3, 0.5, 0.0, -1.0, 1.0, 2.0);
  add_load(4, 1.0, 0.2);
  finish();
  voltage_limits(0.9, 1.1);
  BUS[3].VMIN = 1.02;
  BUS[3].VMAX = 1.08;
  pg_limits(1, 0.2, 1.0);
  pg_limits(2, 0.0, 0.02);    // exactly twice the margin: no control
  pg_limits(3, 0.0, 0.0201);  // just above: a control
  set_objective(OPF_TYPE_MWDISP, {{1, 1.0}, {2, 1.0}, {3, 1.0}});
  int s = 0;
  OPF_INITIALISE(s);
  ASSERT_EQ(s, 0);
  ASSERT_EQ(OPF_PG_CONTROL_COUNT, 2);
  ASSERT_EQ(OPF_CONTROL_COUNT, 4);  // P of 1 and 3, Q of 1 and 3
  const int kinds[4][3] = {{OPF_CTRL_PG, 1, 1}, {OPF_CTRL_PG, 3, 3}, {OPF_CTRL_QG, 1, 0}, {OPF_CTRL_QG, 3, 0}};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(OPF.LB[k].KIND, kinds[k - 1][0]) << k;
    EXPECT_EQ(OPF.LB[k].ELEM, kinds[k - 1][1]) << k;
    EXPECT_EQ(OPF.LB[k].OBJ, kinds[k - 1][2]) << k;
  }
  // Limits 0.2 .. 1.0: the middle, 0.4 either side, multipliers 5 / 0.4.
  EXPECT_DOUBLE_EQ(GEN[1].PG, 0.6);
  EXPECT_DOUBLE_EQ(OPF.SL[1], 0.4);
  EXPECT_DOUBLE_EQ(OPF.SU[1], 0.4);
  EXPECT_DOUBLE_EQ(OPF.LL[1], 12.5);
  EXPECT_DOUBLE_EQ(OPF.LU[1], -12.5);
  EXPECT_DOUBLE_EQ(GEN[2].QG, 0.3);  // not a control: untouched
  // Voltages: 1.0 inside 0.9 .. 1.1; the middle of 1.02 .. 1.08 otherwise.
  EXPECT_DOUBLE_EQ(BUS[1].UM, 1.0);
  EXPECT_DOUBLE_EQ(BUS[3].UM, 1.05);
  EXPECT_EQ(OPF_INEQ_COUNT, 4 + 2 * 4);
  EXPECT_NEAR(OPF_GAP, 10.0 * OPF_INEQ_COUNT, 1e-9);
}

TEST(OpfSetup, ReactiveControlsTakeTheLastEntryNamingTheirBus) {
  // Under MVARDISP: bus 3 named by entries 1 and 3, bus 1 by entry 2, entry
  // 4 names no bus of the case; bus 2 has no reactive range.
  new_case(8, 8);
  add_bus(1, 3, 1.0);
  add_bus(2, 2, 1.0);
  add_bus(3, 2, 1.0);
  add_bus(4, 0, 1.0);
  add_branch(1, 2, 0.01, 0.1, 0.0);
  add_branch(2, 3, 0.01, 0.1, 0.0);
  add_branch(3, 4, 0.01, 0.1, 0.0);
  add_gen(1, 0.5, 0.0, -1.0, 1.0, 2.0);
  add_gen(2, 0.5, 0.3, 0.3, 0.3, 2.0);
  add_gen(3, 0.5, 0.0, -1.0, 1.0, 2.0);
  add_load(4, 1.0, 0.2);
  finish();
  voltage_limits(0.9, 1.1);
  pg_limits(1, 0.0, 2.0);
  set_objective(OPF_TYPE_MVARDISP, {{3, 1.0}, {1, 2.0}, {3, 3.0}, {99, 4.0}});
  int s = 0;
  OPF_INITIALISE(s);
  ASSERT_EQ(s, 0);
  ASSERT_EQ(OPF_CONTROL_COUNT, 3);  // P of the swing, Q of 1 and 3
  const int kinds[3][3] = {{OPF_CTRL_PG, 1, 0}, {OPF_CTRL_QG, 1, 2}, {OPF_CTRL_QG, 3, 3}};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(OPF.LB[k].KIND, kinds[k - 1][0]) << k;
    EXPECT_EQ(OPF.LB[k].ELEM, kinds[k - 1][1]) << k;
    EXPECT_EQ(OPF.LB[k].OBJ, kinds[k - 1][2]) << k;
  }
  EXPECT_DOUBLE_EQ(OPF_OBJ_GRAD_QG(3), 3.0);
}

TEST(OpfSetup, StartOutsideTheLimitsKeepsTheMargin) {
  new_case(4, 4);
  add_bus(1, 3, 1.0);
  add_bus(2, 0, 1.0);
  add_branch(1, 2, 0.01, 0.1, 0.0);
  add_gen(1, 1.0, 0.0, -1.0, 1.0, 1.0);
  add_load(2, 0.5, 0.1);
  finish();
  voltage_limits(0.9, 1.1);
  BUS[2].UA = 3.5;
  pg_limits(1, 0.2, 1.0);
  set_objective(OPF_TYPE_SWINGDISP, {{1, 10.0}});
  OPF_CENTER_VARIABLES = L_FALSE;
  int s = 0;
  OPF_INITIALISE(s);
  ASSERT_EQ(s, 0);
  // PG at its maximum moves the margin inside.
  EXPECT_DOUBLE_EQ(GEN[1].PG, 0.99);
  EXPECT_NEAR(OPF.SU[1], 0.01, 1e-15);
  // An angle beyond pi comes back to pi - 0.01.
  const int e = OPF_ANGLE_ENTRY(2);
  EXPECT_DOUBLE_EQ(BUS[2].UA, 3.141592653589793 - 0.01);
  EXPECT_DOUBLE_EQ(OPF.SU[e], 0.01);
  EXPECT_DOUBLE_EQ(OPF.SL[e], 2 * 3.141592653589793 - 0.01);
}

// A power flow leaves units exactly at a reactive limit, or a little inside
// it. On the limit the value starts a margin inside (by hand: Qmax 1.0,
// margin 0.01 -> 0.99, SU 0.01, LU -5 / 0.01); inside it, however little,
// it starts where it is with its own slack (LU = -5 / SU).
TEST(OpfSetup, StartOnALimitKeepsTheMarginAndInsideItStaysPut) {
  for (const double off : {0.0, 1e-12, 0.004}) {
    SCOPED_TRACE(testing::Message() << "below Qmax by " << off);
    new_case(4, 4);
    add_bus(1, 3, 1.0);
    add_bus(2, 0, 1.0);
    add_branch(1, 2, 0.01, 0.1, 0.0);
    add_gen(1, 0.5, 1.0 - off, -1.0, 1.0, 1.0);
    add_load(2, 0.5, 0.1);
    finish();
    voltage_limits(0.9, 1.1);
    BUS[1].UM = 1.1 - off;  // the voltage likewise at its maximum
    GEN[1].QG = 1.0 - off;
    pg_limits(1, 0.2, 1.0);
    set_objective(OPF_TYPE_MVARDISP, {{1, 1.0}});
    OPF_CENTER_VARIABLES = L_FALSE;
    int s = 0;
    OPF_INITIALISE(s);
    ASSERT_EQ(s, 0);
    int q = 0;
    for (int k = 1; k <= OPF_CONTROL_COUNT; ++k) q = OPF.LB[k].KIND == OPF_CTRL_QG ? k : q;
    ASSERT_GT(q, 0);
    const double su = off > 0.0 ? off : 0.01;
    EXPECT_DOUBLE_EQ(GEN[1].QG, 1.0 - su);
    EXPECT_NEAR(OPF.SU[q], su, 1e-15);
    EXPECT_NEAR(OPF.LU[q] * su, -5.0, 1e-3);
    const int ev = OPF_VOLT_ENTRY(1);
    EXPECT_DOUBLE_EQ(BUS[1].UM, 1.1 - su);
    EXPECT_NEAR(OPF.SU[ev], su, 1e-15);
    EXPECT_NEAR(OPF.LU[ev] * su, -5.0, 1e-3);
  }
  OPF_CENTER_VARIABLES = L_TRUE;
}

// One bus and one control, the steps set by hand.
void one_control_state() {
  new_case(4, 4);
  add_bus(1, 3, 1.0);
  add_bus(2, 0, 1.0);
  add_branch(1, 2, 0.01, 0.1, 0.0);
  add_gen(1, 0.5, 0.0, -1.0, 1.0, 1.0);
  add_load(2, 0.5, 0.1);
  finish();
  voltage_limits(0.9, 1.1);
  pg_limits(1, 0.0, 2.0);
  set_objective(OPF_TYPE_SWINGDISP, {{1, 10.0}});
  int s = 0;
  OPF_INITIALISE(s);
  ASSERT_EQ(s, 0);
  for (int b = 1; b <= 2; ++b) OPF.X1[b] = OPF.X2[b] = OPF.X3[b] = OPF.X4[b] = 0.0;
  for (int k = 1; k <= OPF_CONTROL_COUNT; ++k) OPF.XLB[k] = 0.0;
}

TEST(OpfStep, RatioTestsWithTheMargin) {
  struct Case {
    double sl, su, step, alpha;
  };
  const Case cases[] = {{0.5, 1.0, -1.0, 0.49}, {0.5, 1.0, 2.0, 0.495}, {0.5, 1.0, 0.1, 1.0}, {0.5, 1.0, 0.0, 1.0}};
  for (const Case& c : cases) {
    one_control_state();
    OPF.SL[1] = c.sl;
    OPF.SU[1] = c.su;
    OPF.XLB[1] = c.step;
    OPF_STEP_LENGTHS();
    EXPECT_NEAR(OPF_ALPHA_P, c.alpha, 1e-15) << c.step;
  }
}

// The dual ratio keeps a multiplier the step lowers a margin short of zero.
// One already inside the margin is kept short of zero itself: the start
// gives every multiplier mu / slack, which the summed reactive range of many
// units (600 pu below) puts under the 0.01 margin, and a ratio measured from
// the margin would then be negative, a step backwards along the whole dual
// direction. Ratios by hand; every one leaves the multiplier positive.
TEST(OpfStep, DualRatioStopsShortOfZeroAlsoInsideTheMargin) {
  struct Case {
    const char* what;
    double sl, ll, su, lu, mu, step, alpha;
  };
  const Case cases[] = {
      // XLL = (0.05 - 2 x 0.1) / 1 = -0.15: (0.1 - 0.01) / 0.15.
      {"lower, above the margin", 1.0, 0.1, 1.0, -1.0, 0.05, 1.0, 0.6},
      // XLL = (0.001 - 2 x 0.005) / 1 = -0.009: 0.005 / 0.009.
      {"lower, inside the margin", 1.0, 0.005, 1.0, -1.0, 0.001, 1.0, 5.0 / 9.0},
      // XLU = ((-1 - 1) x -0.1 - 0.05) / 1 = 0.15: (0.1 - 0.01) / 0.15.
      {"upper, above the margin", 1.0, 1.0, 1.0, -0.1, 0.05, -1.0, 0.6},
      // XLU = ((-1 - 1) x -0.005 - 0.001) / 1 = 0.009: 0.005 / 0.009.
      {"upper, inside the margin", 1.0, 1.0, 1.0, -0.005, 0.001, -1.0, 5.0 / 9.0},
      // The start of a 1200 pu range at its middle: LL = 5 / 600 = 1/120,
      // XLL = (5 - 1600 / 120) / 600 = -1/72: (1/120) / (1/72).
      {"start of a wide range", 600.0, 5.0 / 600.0, 600.0, -5.0 / 600.0, 5.0, 1000.0, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    one_control_state();
    ASSERT_DOUBLE_EQ(OPF_BOUND_MARGIN, 0.01);
    OPF.SL[1] = c.sl;
    OPF.LL[1] = c.ll;
    OPF.SU[1] = c.su;
    OPF.LU[1] = c.lu;
    OPF_BARRIER = c.mu;
    OPF_ALPHA_D = 1.0;
    EXPECT_TRUE(OPF_DUAL_RATIO(c.step, 1));
    EXPECT_NEAR(OPF_ALPHA_D, c.alpha, 1e-12);
    EXPECT_GT(OPF.LL[1] + OPF_STEP_FACTOR * OPF_ALPHA_D * OPF.XLL[1], 0.0);
    EXPECT_LT(OPF.LU[1] + OPF_STEP_FACTOR * OPF_ALPHA_D * OPF.XLU[1], 0.0);
  }
}

TEST(OpfStep, LimitingVariablesAreNamed) {
  struct Case {
    const char* what;
    double pg_step, v2_step;
    const char* primal;
    const char* dual;
  };
  const Case cases[] = {
      // PG of bus 1 in 0 .. 2 at 1.0: primal (1 - 0.01) / 5, dual (5 - 0.01) / 25.
      {"generation", 5.0, 0.0, " Primal limited due to Pg at bus:     1", " Dual limited due to Pg at bus:     1"},
      // Voltage of bus 2 in 0.9 .. 1.1 at 1.0: the bus is named, with its voltage.
      {"voltage", 0.0, 1.0, " Primal limited due to voltage at Bus:   2 v=   1.000",
       " Dual limited due to voltage Bus:   2 v=   1.000"},
  };
  for (const Case& c : cases) {
    one_control_state();
    OPF.XLB[1] = c.pg_step;
    OPF.X2[2] = c.v2_step;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    const std::vector<std::string> lines = testing_core::slave_lines([] { OPF_STEP_LENGTHS(); });
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    ASSERT_EQ(lines.size(), 2u) << c.what;
    EXPECT_EQ(lines[0], c.primal);
    EXPECT_EQ(lines[1], c.dual);
  }
  one_control_state();
  OPF.XLB[1] = 5.0;
  OPF_EQUAL_STEPS = L_TRUE;
  OPF_STEP_LENGTHS();
  EXPECT_NEAR(OPF_ALPHA_P, 0.99 / 5.0, 1e-15);
  EXPECT_EQ(OPF_ALPHA_D, OPF_ALPHA_P);
}

TEST(OpfStep, BarrierFollowsTheStepLengths) {
  struct Case {
    bool update;
    double alpha_p, alpha_d, sigma;
  };
  const Case cases[] = {{false, 1.0, 1.0, 0.1}, {false, 0.4, 1.0, 0.5}, {true, 1.0, 0.6, 0.1}};
  for (const Case& c : cases) {
    one_control_state();
    OPF_UPDATE_BARRIER = TO_LOGICAL(c.update);
    const double mu = OPF_BARRIER, margin = OPF_BOUND_MARGIN;
    OPF_ALPHA_P = c.alpha_p;
    OPF_ALPHA_D = c.alpha_d;
    for (int e = 1; e <= OPF_INEQ_COUNT; ++e) OPF.XLL[e] = OPF.XLU[e] = 0.0;
    OPF_UPDATE_VARIABLES();
    EXPECT_DOUBLE_EQ(OPF_CENTERING, c.sigma);
    EXPECT_DOUBLE_EQ(OPF_BOUND_MARGIN, c.sigma * margin);
    // Nothing moved: the gap is 2 mu per entry, its half average is mu.
    EXPECT_NEAR(OPF_GAP, 2.0 * mu * OPF_INEQ_COUNT, 1e-9);
    EXPECT_NEAR(OPF_BARRIER, c.sigma * mu, 1e-12);
  }
}

}  // namespace
}  // namespace kelvora
