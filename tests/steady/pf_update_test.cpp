// State update of a Newton step, the tap step guard and the null-pivot
// recovery, on a small case whose corrections are set by hand.

#include <gtest/gtest.h>

#include <cmath>

#include "network/branch/tapctrl.h"
#include "pf_case_fixture.h"

namespace kelvora {
namespace {

using namespace pftest;

// Forty buses in a line, a tap changer 2-3 and a phase shifter 3-4 (whose
// Newton row is 41).
void small_case() {
  new_case(50, 50);
  add_bus(1, 3, 1.0, 0.0);
  add_bus(2, 0, 1.0, 10.0);
  add_bus(3, 0, 1.0, -10.0);
  for (int b = 4; b <= 40; ++b) add_bus(b, 0, 1.0, 0.0);
  add_branch(1, 2, 0.01, 0.1, 0.0);
  add_branch(2, 3, 0.0, 0.1, 0.0, 1.02);
  add_branch(3, 4, 0.0, 0.1, 0.0, 1.0, 5.0);
  for (int b = 4; b < 40; ++b) add_branch(b, b + 1, 0.01, 0.1, 0.0);
  add_gen(1, 0.0, 0.0, -1.0, 1.0);
  finish();
  BRANCH[2].KIND = BRANCH_KIND_TAP_CHANGER;
  BRANCH[2].TIPO = BRANCH_CTL_TAP;
  BRANCH[2].CTLBUSIDX = 3;
  BRANCH[2].CTLSIGN = 1.0;
  BUS[3].TAPCNTRL = 2;
  BRANCH[3].KIND = BRANCH_KIND_PHASE_SHIFTER;
  BRANCH[3].TIPO = BRANCH_CTL_SHIFT;
  BRANCH[3].DEFMIN = -0.2;
  BRANCH[3].DEFMAX = 0.2;
}

struct UpdateCase {
  const char* name;
  int code;
  double v0, a0, x1, x2, alpha;
  double v, a;  // expected
};

TEST(NewtonStateUpdate, VoltageRuleAndCodes) {
  const UpdateCase cases[] = {
      {"load bus", 0, 1.0, 0.1, 0.05, 0.02, 1.0, 1.02, 0.15},
      {"scaled step", 0, 1.0, 0.0, 0.5, 0.5, 0.4, 1.2, 0.2},
      {"negative voltage, angle >= 0", 0, 1.0, 0.3, 0.0, -1.3, 1.0, 0.3, 0.3 - 3.14159265359},
      {"negative voltage, angle < 0", 5, 1.0, -0.3, 0.0, -1.3, 1.0, 0.3, -0.3 + 3.14159265359},
      {"voltage floor", 10, 1.0, 0.0, 0.0, -0.996, 1.0, 0.01, 0.0},
      {"generator bus: angle only", 2, 1.0, 0.0, 0.1, 0.5, 1.0, 1.0, 0.1},
      {"swing at limit: voltage, no rule", 7, 1.0, 0.0, 0.1, -1.5, 1.0, -0.5, 0.0},
      {"swing: nothing", 3, 1.0, 0.2, 0.1, 0.1, 1.0, 1.0, 0.2},
      {"damaged code: nothing", 19, 1.0, 0.2, 0.1, 0.1, 1.0, 1.0, 0.2},
      {"code beyond every code: nothing", 70, 1.0, 0.2, 0.1, 0.1, 1.0, 1.0, 0.2},
      {"negative code: nothing", -1, 1.0, 0.2, 0.1, 0.1, 1.0, 1.0, 0.2},
      {"generator bus, step through zero: angle only", 2, 1.0, 0.3, 0.1, -1.3, 1.0, 1.0, 0.4},
      {"generator bus, step below the floor: angle only", 2, 1.0, 0.3, 0.1, -0.996, 1.0, 1.0, 0.4},
      {"area swing: angle only", 8, 1.0, 0.0, 0.1, 0.5, 1.0, 1.0, 0.1},
      {"own shunt holds: angle only", 11, 1.0, 0.0, 0.1, 0.5, 1.0, 1.0, 0.1},
      {"remote generators hold: angle only", 6, 1.0, 0.0, 0.1, 0.5, 1.0, 1.0, 0.1},
      {"remote shunts hold: angle only", 14, 1.0, 0.0, 0.1, 0.5, 1.0, 1.0, 0.1},
      {"generator at limit, held: angle only", 16, 1.0, 0.0, 0.1, 0.5, 1.0, 1.0, 0.1},
      {"area swing at limit, held: angle only", 18, 1.0, 0.0, 0.1, 0.5, 1.0, 1.0, 0.1},
      {"area swing at limit: both", 9, 1.0, 0.0, 0.1, 0.5, 0.5, 1.25, 0.05},
      {"shunt holds another bus: both", 12, 1.0, 0.0, 0.1, 0.5, 0.5, 1.25, 0.05},
      {"area swing holding another bus: both", 13, 1.0, 0.0, 0.1, 0.5, 0.5, 1.25, 0.05},
      {"swing holding another bus: voltage, no rule", 15, 1.0, 0.0, 0.1, -1.5, 1.0, -0.5, 0.0},
      {"swing at limit, held: nothing", 17, 1.0, 0.2, 0.1, 0.1, 1.0, 1.0, 0.2},
  };
  for (const UpdateCase& c : cases) {
    small_case();
    BRANCH[2].TIPO = BRANCH_CTL_RELEASED;
    BRANCH[3].TIPO = BRANCH_CTL_RELEASED;
    for (int i = 1; i <= 40; ++i) {
      BUS[i].TIPO = 3;
      PF_CORRECTION_SET(i, 0.0, 0.0);
    }
    BUS[2].TIPO = c.code;
    BUS[2].UM = c.v0;
    BUS[2].U2 = c.v0 * c.v0;
    BUS[2].UA = c.a0;
    PF_CORRECTION_SET(2, c.x1, c.x2);
    PF_STATE_UPDATE(c.alpha);
    EXPECT_NEAR(BUS[2].UM, c.v, 1e-12) << c.name;
    EXPECT_NEAR(BUS[2].U2, c.v * c.v, 1e-12) << c.name;
    EXPECT_NEAR(BUS[2].UA, c.a, 1e-12) << c.name;
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

TEST(NewtonStateUpdate, TapsAndShiftsMove) {
  small_case();
  for (int i = 1; i <= 40; ++i) BUS[i].TIPO = 0;
  BUS[1].TIPO = 3;
  BUS[3].TIPO = 4;
  for (int i = 1; i <= 41; ++i) PF_CORRECTION_SET(i, 0.0, 0.0);
  const double t0 = BRANCH[2].TAP;
  BRANCH[2].CTLSIGN = -1.0;
  PF_CORRECTION_SET(3, 0.0, 0.1);
  PF_CORRECTION_SET(41, 0.5, 0.0);  // the phase shifter's row after the 40 buses
  BRANCH[3].DEF = 0.1;
  PF_STATE_UPDATE(0.5);
  EXPECT_NEAR(BRANCH[2].TAP, t0 * (1.0 - 0.05), 1e-14);
  EXPECT_NEAR(BRANCH[3].DEF, 0.2 + 0.001, 1e-14);  // 0.35 ran past 0.2
  EXPECT_EQ(BUS[3].UM, 1.0);                       // a tap-held bus keeps its voltage
  // A transformer of the chain that is not controlling keeps its tap.
  BRANCH[2].TIPO = BRANCH_CTL_RELEASED;
  const double t1 = BRANCH[2].TAP;
  PF_STATE_UPDATE(1.0);
  EXPECT_EQ(BRANCH[2].TAP, t1);
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

TEST(NewtonStateUpdate, TapStepGuard) {
  struct G { double x2, alpha; bool kept; };
  for (const G& g : {G{8.0, 0.025, false}, G{-8.0, 0.025, false}, G{4.0, 0.05, true}, G{8.0, 0.01, true}}) {
    small_case();
    BUS[3].TIPO = 4;
    for (int i = 1; i <= 40; ++i) PF_CORRECTION_SET(i, 0.0, 0.0);
    PF_CORRECTION_SET(3, 0.0, g.x2);
    LOGICAL kept = L_TRUE;
    PF_TAP_STEP_GUARD(g.alpha, kept, 0.2);
    EXPECT_EQ(IS_TRUE(kept), g.kept) << g.x2 << " " << g.alpha;
    if (!g.kept) {
      EXPECT_EQ(BRANCH[2].TIPO, BRANCH_CTL_RELEASED);
      EXPECT_EQ(BRANCH[2].CHGMODE, PF_SETTINGS[PF_SET_WORKING].BOUNCE_LIMIT + 1);
      EXPECT_EQ(BUS[3].TIPO, 0);
    } else {
      EXPECT_EQ(BRANCH[2].TIPO, BRANCH_CTL_TAP);
    }
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

// Outliers of the correction point at the control to take out: a phase
// shifter row in X1 first, then a tap-held bus in X2; nothing when the
// largest components stay within 0.2, or when the largest is no outlier.
TEST(NewtonNullPivot, RecoveryTakesOutTheOutlyingControl) {
  struct R {
    const char* name;
    double x1_shift, x2_bus3, x1_bus2;
    int shifter_tipo, bus3_code;
    bool unresolved;
  };
  const R cases[] = {
      {"phase shifter row stands out", 50.0, 40.0, 0.0, BRANCH_CTL_RELEASED, 4, false},
      {"tap-held bus stands out", 0.0, 40.0, 0.0, BRANCH_CTL_SHIFT, 0, false},
      {"small corrections: nothing", 0.15, 0.18, 0.0, BRANCH_CTL_SHIFT, 4, true},
      {"outlier at a bus row of X1: nothing", 0.0, 0.0, 60.0, BRANCH_CTL_SHIFT, 4, true},
  };
  for (const R& c : cases) {
    small_case();
    BUS[3].TIPO = 4;
    for (int i = 1; i <= 41; ++i) PF_CORRECTION_SET(i, 0.001 * i, -0.001 * i);
    PF_CORRECTION_SET(41, c.x1_shift, 0.0);
    PF_CORRECTION_SET(3, 0.0, c.x2_bus3);
    if (c.x1_bus2 != 0.0) PF_CORRECTION_SET(2, c.x1_bus2, 0.0);
    // Many small rows make the outliers stand out of three deviations (with
    // ten values no single value can).
    LOGICAL unresolved = L_FALSE;
    PF_NULL_PIVOT_RECOVER(41, unresolved);
    EXPECT_EQ(IS_TRUE(unresolved), c.unresolved) << c.name;
    EXPECT_EQ(BRANCH[3].TIPO, c.shifter_tipo) << c.name;
    EXPECT_EQ(BUS[3].TIPO, c.bus3_code) << c.name;
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

}  // namespace
}  // namespace kelvora
