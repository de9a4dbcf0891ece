// The control steps one at a time, on the state they receive: tap and shift
// limits, the resume of a phase shifter, the reactive-limit step with its
// first-iteration guard, shunt absorption and release, and the switched
// shunt step.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/ui/ui.h"
#include "pf_case_fixture.h"

namespace kelvora {
namespace {

using namespace pftest;

void three_bus() {
  new_case(10, 10);
  add_bus(1, 3, 1.0);
  add_bus(2, 2, 1.02);
  add_bus(3, 0, 0.98, -5.0);
  add_branch(1, 2, 0.0, 0.1, 0.0, 1.0);
  add_branch(2, 3, 0.0, 0.1, 0.0, 1.0, 2.0);
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  add_gen(2, 0.3, 0.0, -1.0, 2.0);
  add_load(3, 0.5, 0.2);
  finish();
  int st = 0;
  BUS_INIT_EQ_CODES(st, L_FALSE, 0);
  BRANCH_FLOWS_COMPUTE(L_TRUE);
}

void done() {
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

bool logged(const std::string& part) {
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

void log_on() {
  PRM_CONTROL_LOG = true;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
}

TEST(NewtonControlSteps, TapLimits) {
  struct T { double tap; double expect; int tipo; const char* text; };
  const T cases[] = {
      {1.1, 1.1, BRANCH_CTL_TAP, nullptr},          // on the bound
      {1.1000005, 1.1000005, BRANCH_CTL_TAP, nullptr},  // within 1e-6
      {1.2, 1.1, BRANCH_CTL_RELEASED, "with tap fixed in lower lmt"},
      {0.8, 0.9, BRANCH_CTL_RELEASED, "with tap fixed in upper lmt"},
  };
  for (const T& c : cases) {
    three_bus();
    BRANCH_REC& r = BRANCH[1];
    r.KIND = BRANCH_KIND_TAP_CHANGER;
    r.ACTIVE = 1;
    r.TIPO = BRANCH_CTL_TAP;
    r.TAPMIN = 0.9;
    r.TAPMAX = 1.1;
    r.TAP = c.tap;
    r.CTLBUSIDX = 2;
    log_on();
    PF_OLTC_LIMITS(3);
    EXPECT_DOUBLE_EQ(r.TAP, c.expect) << c.tap;
    EXPECT_EQ(r.TIPO, c.tipo) << c.tap;
    EXPECT_EQ(r.CHGMODE, c.text ? 1 : 0) << c.tap;
    if (c.text) {
      EXPECT_TRUE(logged(std::string("Warning(Flow): Iter.:  3 transf: ")) && logged(c.text)) << c.tap;
    }
    PRM_CONTROL_LOG = false;
    done();
  }
}

TEST(NewtonControlSteps, PhaseShifterLimitsAndResume) {
  struct S { int tipo; double def; double pmin, pmax; int chg; double def_after; int tipo_after; };
  // Branch 2 carries about 0.5 pu from bus 2 to bus 3 (the angle of bus 3
  // is set for that whatever the shift).
  const S cases[] = {
      {BRANCH_CTL_SHIFT, 0.3001, 0.4, 0.6, 0, 0.3, BRANCH_CTL_RELEASED},   // past the upper bound
      {BRANCH_CTL_SHIFT, 0.3000005, 0.4, 0.6, 0, 0.3000005, BRANCH_CTL_SHIFT},
      {BRANCH_CTL_SHIFT, -0.31, 0.4, 0.6, 0, -0.3, BRANCH_CTL_RELEASED},
      {BRANCH_CTL_RELEASED, 0.0, 0.1, 0.2, 0, 0.0, BRANCH_CTL_SHIFT},      // flow above its band
      {BRANCH_CTL_RELEASED, -0.3, 0.1, 0.2, 0, -0.3, BRANCH_CTL_RELEASED}, // but the shift is at its lower bound
      {BRANCH_CTL_RELEASED, 0.3, 0.1, 0.2, 0, 0.3, BRANCH_CTL_SHIFT},      // at its upper bound it can go down
      {BRANCH_CTL_RELEASED, 0.0, 0.45, 1.0, 0, 0.0, BRANCH_CTL_RELEASED},  // inside the band widened by 0.01
      {BRANCH_CTL_RELEASED, 0.0, 0.1, 0.2, 6, 0.0, BRANCH_CTL_RELEASED},   // bounced too often
  };
  for (const S& c : cases) {
    three_bus();
    BRANCH_REC& r = BRANCH[2];
    r.KIND = BRANCH_KIND_PHASE_SHIFTER;
    r.ACTIVE = 1;
    r.TIPO = c.tipo;
    r.DEF = c.def;
    r.DEFMIN = -0.3;
    r.DEFMAX = 0.3;
    r.VMIN = c.pmin;
    r.VMAX = c.pmax;
    r.CHGMODE = c.chg;
    BUS[3].UA = c.def - 0.05;
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    PF_PHSHIFT_CTRL(2);
    EXPECT_DOUBLE_EQ(r.DEF, c.def_after) << c.def << " " << c.pmin;
    EXPECT_EQ(r.TIPO, c.tipo_after) << c.def << " " << c.pmin;
    if (c.tipo == BRANCH_CTL_RELEASED && c.tipo_after == BRANCH_CTL_SHIFT) {
      EXPECT_NEAR(r.PTARGET, c.pmin + 0.1 * (c.pmax - c.pmin), 1e-12);
    }
    done();
  }
}

TEST(NewtonControlSteps, ReactiveLimitFirstIterationGuard) {
  struct Q { int k; double qg; int code; };
  for (const Q& c : {Q{0, 4.5, 2}, Q{1, 4.5, 10}, Q{0, 2.5, 10}, Q{0, -1.5, 10}, Q{0, 1.9, 2}}) {
    three_bus();
    GEN[2].QG = c.qg;
    LOGICAL more = L_FALSE;
    PF_GEN_QLIMIT_CTRL(c.k, more, 1.0);
    EXPECT_EQ(BUS[2].TIPO, c.code) << c.k << " " << c.qg;
    if (c.code == 10) {
      EXPECT_DOUBLE_EQ(GEN[2].QG, c.qg > 0 ? 2.0 : -1.0);
      EXPECT_EQ(BUS[2].BOUNCE, 1);
    }
    EXPECT_FALSE(IS_TRUE(more));
    done();
  }
}

TEST(NewtonControlSteps, ReactiveLimitReleasedWhenVoltageAllows) {
  struct R { double qg; double v; bool released; };
  // At the upper limit: released once the held voltage reaches the set point + 0.0001.
  for (const R& c : {R{2.0, 1.0202, true}, R{2.0, 1.0200, false}, R{-1.0, 1.0198, true}, R{-1.0, 1.02, false}}) {
    three_bus();
    BUS[2].TIPO = 10;
    GEN[2].QG = c.qg;
    BUS[2].UM = c.v;
    BUS[2].U2 = c.v * c.v;
    LOGICAL more = L_FALSE;
    PF_GEN_QLIMIT_CTRL(2, more, 1.0);
    EXPECT_EQ(BUS[2].TIPO, c.released ? 2 : 10) << c.qg << " " << c.v;
    if (c.released) {
      EXPECT_DOUBLE_EQ(BUS[2].UM, 1.02);
    }
    done();
  }
}

// A unit held at a limit with its voltage where the release test would
// release it (a bounce count past the limit keeps it there) is found; one
// whose voltage the limit explains, or whose range is too narrow to
// release, is not.
TEST(NewtonControlSteps, UnitsHeldAtALimitTheirVoltageDoesNotExplain) {
  struct W { double qg, v, qmin; bool wrong; };
  for (const W& c : {W{2.0, 1.0202, -1.0, true}, W{2.0, 1.0, -1.0, false}, W{-1.0, 1.0198, -1.0, true},
                     W{-1.0, 1.03, -1.0, false}, W{2.0, 1.0202, 1.9995, false}}) {
    SCOPED_TRACE(testing::Message() << "QG " << c.qg << " V " << c.v << " Qmin " << c.qmin);
    three_bus();
    BUS[2].TIPO = 10;
    BUS[2].BOUNCE = 6;
    GEN[2].QG = c.qg;
    GEN[2].QMIN = c.qmin;
    BUS[2].UM = c.v;
    BUS[2].U2 = c.v * c.v;
    EXPECT_EQ(PF_GEN_QLIMIT_ANY_WRONG_SIDE(), c.wrong);
    BUS[2].TIPO = 2;  // holding its voltage: never found
    EXPECT_FALSE(PF_GEN_QLIMIT_ANY_WRONG_SIDE());
    done();
  }
}

// A violation covered by switching blocks of a discrete shunt at the bus
// leaves the generator alone; with shunts blocked the generator goes to its limit.
TEST(NewtonControlSteps, ReactiveViolationAbsorbedByShuntBlocks) {
  for (bool blocked : {false, true}) {
    three_bus();
    SHUNT_REC& d = only_shunt_at(2, SHUNT_MODE_DISCRETE);
    d.B[0] = 0.2;
    d.NB[0] = 3;
    d.BMAX = 0.6;
    d.BO = 0.0;
    PF_SETTINGS[PF_SET_WORKING].BLOCK_SHUNT = TO_LOGICAL(blocked);
    GEN[2].QG = 2.3;  // 0.3 above Qmax
    LOGICAL more = L_FALSE;
    PF_GEN_QLIMIT_CTRL(1, more, 1.0);
    if (blocked) {
      EXPECT_EQ(BUS[2].TIPO, 10);
      EXPECT_EQ(d.BO, 0.0);
    } else {
      EXPECT_EQ(BUS[2].TIPO, 2);
      EXPECT_EQ(BUS[2].BOUNCE, 0);
      EXPECT_DOUBLE_EQ(GEN[2].QG, 2.3);
      EXPECT_NEAR(d.BO, 0.4, 1e-12);  // two units cover 0.3 at V² = 1.0404
      EXPECT_DOUBLE_EQ(BUS[2].BSHT, d.BO);
    }
    done();
  }
}

// The only voltage reference of its island stays at its set point.
TEST(NewtonControlSteps, LoneSwingKeepsItsVoltage) {
  three_bus();
  BUS[2].TIPO = 0;  // no other controlling bus in the island
  GEN[1].QG = 9.0;
  BUS[1].UM = 1.04;
  LOGICAL more = L_FALSE;
  PF_GEN_QLIMIT_CTRL(3, more, 1.0);
  EXPECT_EQ(BUS[1].TIPO, 3);
  EXPECT_EQ(BUS[1].BOUNCE, 0);
  EXPECT_DOUBLE_EQ(BUS[1].UM, BUS[1].VSPEC);
  done();
}

TEST(NewtonControlSteps, ShuntLimitsWithoutTolerance) {
  struct S { double qg; int code; double bo; };
  // Device of Bmax 0.4, Bmin -0.2 at bus 3 (V² = 0.9604), holding its own bus.
  const double v2 = 0.98 * 0.98;
  for (const S& c : {S{0.4 * v2, 11, 0.0}, S{0.4 * v2 + 1e-9, 0, 0.4}, S{-0.2 * v2 - 1e-9, 0, -0.2}}) {
    three_bus();
    SHUNT_REC& d = only_shunt_at(3, SHUNT_MODE_CONTINUOUS);
    d.B[0] = -0.1;
    d.NB[0] = 2;
    d.B[1] = 0.2;
    d.NB[1] = 2;
    d.BMAX = 0.4;
    d.BMIN = -0.2;
    d.DISCR = L_FALSE;
    BUS[3].TIPO = 11;
    GEN[3].QG = c.qg;
    LOGICAL more = L_FALSE;
    PF_SHUNT_CTRL(2, more, L_FALSE);
    EXPECT_EQ(BUS[3].TIPO, c.code) << c.qg;
    EXPECT_EQ(IS_TRUE(more), c.code == 0) << c.qg;
    if (c.code == 0) {
      EXPECT_DOUBLE_EQ(d.BO, c.bo);
      EXPECT_TRUE(IS_TRUE(d.DISCR));
      EXPECT_EQ(BUS[3].BOUNCE, 1);
    }
    done();
  }
}

}  // namespace
}  // namespace kelvora
