// Parameter checks, the shared control blocks and the exciter functions,
// against hand calculations and the closed forms of the rectifier and
// saturation curves.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/models/controllers/ctrl_param.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {
namespace {

using bustest::messages;

class Checks : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::MSGWIN_CLEAR();
    DYN_STATUS = 0;
    // Other suites of the process may have silenced the message lines.
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    MSG_DETAIL_FLAG = L_TRUE;
  }
  void TearDown() override { MSG_DETAIL_FLAG = L_TRUE; }
  const EXTNUM bus{1001, 0};
};

TEST_F(Checks, ParamOrDefaultWarnsOnSmallAndCorrectsNegative) {
  double x = 0.0;
  CHECK_PARAM_OR_DEFAULT("GOV01", "T1  ", bus, x);
  EXPECT_EQ(x, 0.001);
  EXPECT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Warning(GOV01): T1   very small at Bus   1001   . Default value assumed.");
  x = -0.5;
  CHECK_PARAM_OR_DEFAULT("GOV01", "T1  ", bus, x);
  EXPECT_EQ(x, 0.001);
  EXPECT_EQ(DYN_STATUS, status::PARAM_DEFAULTED);
  EXPECT_EQ(messages()[1], "Error(GOV01): T1   invalid at Bus  1001   . Changed to default");
  // Without detail the value and the status change all the same, silently.
  MSG_DETAIL_FLAG = L_FALSE;
  ui::MSGWIN_CLEAR();
  DYN_STATUS = 0;
  x = -0.5;
  CHECK_PARAM_OR_DEFAULT("GOV01", "T1  ", bus, x);
  EXPECT_EQ(x, 0.001);
  EXPECT_EQ(DYN_STATUS, status::PARAM_DEFAULTED);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Checks, ReplacementTable) {
  struct Case {
    void (*check)(std::string_view, std::string_view, const EXTNUM&, double&);
    double in, out;
    bool flagged;
  } cases[] = {
      {CHECK_MIN_ELSE_DEFAULT, 0.0001, 0.0001, false}, {CHECK_MIN_ELSE_DEFAULT, 0.00005, 0.0001, true},
      {CHECK_NONNEG_ELSE_ZERO, -1.0, 0.0, true},       {CHECK_NONNEG_ELSE_ZERO, 0.0, 0.0, false},
      {CHECK_NONNEG_ELSE_ZERO_ALT, -2.0, 0.0, true},   {CHECK_POSITIVE_ELSE_ONE, 0.0, 1.0, true},
      {CHECK_POSITIVE_ELSE_ONE, 0.2, 0.2, false},      {CHECK_NONNEG_ELSE_DEFAULT, -3.0, 0.001, true},
      {CHECK_NONNEG_ELSE_DEFAULT, 0.0, 0.0, false},
  };
  for (const Case& k : cases) {
    DYN_STATUS = 0;
    double x = k.in;
    k.check("AVR", "KA  ", bus, x);
    EXPECT_EQ(x, k.out) << k.in;
    EXPECT_EQ(DYN_STATUS, k.flagged ? status::PARAM_DEFAULTED : 0) << k.in;
  }
}

// A parameter table's checks run on the values in table order: the silent
// corrections at and either side of their thresholds, and the checks that
// report, naming the type and the value's name from the table.
TEST_F(Checks, ParameterTableChecksEachValueInOrder) {
  constexpr CtrlParam table[] = {
      {"A", "A   ", "", "", 0.0, CtrlCheck::AT_LEAST, 0.001},
      {"B", "B   ", "", "", 0.0, CtrlCheck::AT_LEAST, 0.001},
      {"C", "C   ", "", "", 0.0, CtrlCheck::NONNEG_ELSE, 0.005},
      {"D", "D   ", "", "", 0.0, CtrlCheck::NONNEG_ELSE, 0.005},
      {"E", "E   ", "", "", 0.0, CtrlCheck::POSITIVE_ELSE, 0.02},
      {"F", "F   ", "", "", 0.0, CtrlCheck::POSITIVE_ELSE, 0.02},
      {"G", "G   ", "", "", 0.0},
      {"Tx(s)>0", "Tx  ", "", "", 0.0, CtrlCheck::PARAM_OR_DEFAULT},
      {"K", "K   ", "", "", 0.0, CtrlCheck::POSITIVE_ELSE_ONE},
      {"L", "L   ", "", "", 0.0, CtrlCheck::NONZERO_ELSE, 1e-10},
      {"M", "M   ", "", "", 0.0, CtrlCheck::NONZERO_ELSE, 1e-10},
  };
  double p[] = {0.0009, 0.001, -1e-9, 0.0, 0.0, 1e-9, -7.0, -0.5, -2.0, 0.0, -3.0};
  const double want[] = {0.001, 0.001, 0.005, 0.0, 0.02, 1e-9, -7.0, 0.001, 1.0, 1e-10, -3.0};
  CTRL_PARAM_CHECKS("Gov99   ", table, bus, p);
  for (std::size_t j = 0; j < std::size(p); ++j) EXPECT_EQ(p[j], want[j]) << table[j].title;
  EXPECT_EQ(DYN_STATUS, status::PARAM_DEFAULTED);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[0], "Error(Gov99): Tx   invalid at Bus  1001   . Changed to default");
  EXPECT_NE(messages()[1].find("Error(Gov99): K    "), std::string::npos) << messages()[1];
}

TEST_F(Checks, LeadLagTimeConstants) {
  double t1 = 0.0, t2 = 0.0;
  CHECK_LEADLAG_TCONSTS("PSS", "T1  ", "T2  ", bus, t1, t2);
  EXPECT_EQ(t1, 1.0);
  EXPECT_EQ(t2, 1.0);
  EXPECT_TRUE(messages().empty());
  t1 = 0.0005;
  t2 = 0.2;
  CHECK_LEADLAG_TCONSTS("PSS", "T1  ", "T2  ", bus, t1, t2);
  EXPECT_EQ(t1, 0.001);
  EXPECT_EQ(t2, 0.2);
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_EQ(DYN_STATUS, 0);
  t1 = 0.1;
  t2 = -0.2;
  CHECK_LEADLAG_TCONSTS("PSS", "T1  ", "T2  ", bus, t1, t2);
  EXPECT_EQ(t1, 0.1);
  EXPECT_EQ(t2, 0.001);
  EXPECT_EQ(DYN_STATUS, status::PARAM_DEFAULTED);
  EXPECT_EQ(messages().back(), "Error(PSS): T2   invalid at Bus  1001   . Changed to default");
}

TEST_F(Checks, IntegratorLimitsMakeBothTests) {
  double lo = 0.0, hi = -1.0;
  CHECK_INTEGRATOR_LIMITS("GOV", bus, lo, hi);
  EXPECT_EQ(messages().size(), 2u);
  EXPECT_EQ(DYN_STATUS, status::PARAM_DEFAULTED);
}

TEST(ControlBlocks, ImplicitLagTakesSubStepsOfAtMostHalfT) {
  EXPECT_EQ(LAG_IMPLICIT_SUBSTEPS(0.1, 0.04), 1);
  EXPECT_EQ(LAG_IMPLICIT_SUBSTEPS(0.1, 0.2), 4);
  // One backward-Euler step, by hand.
  EXPECT_NEAR(LAG_IMPLICIT_STEP(0.0, 1.0, 0.0, 0.1, 0.04), 0.4 / 1.4, 1e-15);
  // Four sub-steps of 0.05 with the input ramped 0 -> 1: y_i = (y + 0.5 u_i) / 1.5.
  double y = 0.0;
  for (int i = 1; i <= 4; ++i) y = (y + 0.5 * (i / 4.0)) / 1.5;
  EXPECT_NEAR(LAG_IMPLICIT_STEP(0.0, 1.0, 0.0, 0.1, 0.2), y, 1e-15);
  // At rest it stays at rest; a zero step leaves the state.
  EXPECT_NEAR(LAG_IMPLICIT_STEP(0.7, 0.7, 0.7, 0.1, 0.04), 0.7, 1e-15);
  EXPECT_NEAR(LAG_IMPLICIT_STEP(0.7, 0.7, 0.7, 0.1, 0.2), 0.7, 1e-15);
  EXPECT_EQ(LAG_IMPLICIT_STEP(0.0, 5.0, 0.3, 0.1, 0.0), 0.3);
  // Two time constants: the sign picks the rise or the fall.
  EXPECT_EQ(LAG_IMPLICIT_STEP_2T(1.0, 0, 1, 0, 0.1, 1.0, 0.04), LAG_IMPLICIT_STEP(0, 1, 0, 0.1, 0.04));
  EXPECT_EQ(LAG_IMPLICIT_STEP_2T(-1.0, 0, 1, 0, 0.1, 1.0, 0.04), LAG_IMPLICIT_STEP(0, 1, 0, 1.0, 0.04));
  // Without a time constant, 0 or negative, the lag passes its input (a zero
  // step included) and takes no sub-step.
  for (double t : {0.0, -0.0, -1e-300, -0.5}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(LAG_IMPLICIT_SUBSTEPS(t, 0.01), 1);
    EXPECT_EQ(LAG_IMPLICIT_STEP(0.0, 5.0, 0.3, t, 0.01), 5.0);
    EXPECT_EQ(LAG_IMPLICIT_STEP(0.0, 5.0, 0.3, t, 0.0), 5.0);
    EXPECT_EQ(LAG_IMPLICIT_STEP_2T(-1.0, 1.0, -2.0, 0.3, 0.1, t, 0.01), -2.0);
  }
}

TEST(ControlBlocks, ImplicitLagSubStepsStayCountableForATinyTimeConstant) {
  // Halving 0.01 s until it is at most T/2 would need 2^35 sub-steps for
  // T = 1e-12 and about 2^1000 for T = 1e-300: more than an int counts.
  // The count stops at 2^30, so the step ends with a usable number.
  EXPECT_EQ(LAG_IMPLICIT_SUBSTEPS(1e-12, 0.01), 1 << 30);
  EXPECT_EQ(LAG_IMPLICIT_SUBSTEPS(1e-300, 0.01), 1 << 30);
  // Below the cap the count is the smallest power of two that reaches T/2.
  EXPECT_EQ(LAG_IMPLICIT_SUBSTEPS(1e-9, 0.01), 1 << 25);  // 0.01 / 2^25 = 2.98e-10 <= 5e-10
}

TEST(ControlBlocks, GatesClampsAndSegments) {
  double out = 0, sa = 0.0, sb = 1.0;
  int changed = 0;
  HV_GATE_SWITCH(2.0, 2.0, out, sa, sb, changed);
  EXPECT_EQ(out, 2.0);
  EXPECT_EQ(sa, 1.0);
  EXPECT_EQ(sb, 0.0);
  EXPECT_EQ(changed, 1);
  changed = 0;
  HV_GATE_SWITCH(3.0, 1.0, out, sa, sb, changed);
  EXPECT_EQ(changed, 0);
  LV_GATE_SWITCH(3.0, 1.0, out, sa, sb, changed);
  EXPECT_EQ(out, 1.0);
  EXPECT_EQ(sb, 1.0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(INSIDE_LIMITS_FLAG(1.0, 1.0, 2.0), 0.0);
  EXPECT_EQ(INSIDE_LIMITS_FLAG(1.5, 1.0, 2.0), 1.0);
  EXPECT_EQ(CLAMP_TO_LIMITS(3.0, 1.0, 2.0), 2.0);
  EXPECT_EQ(CLAMP_TO_LIMITS(0.0, 1.0, 2.0), 1.0);
  double x = 20.0;
  EXPECT_EQ(EXP_CAPPED_15(x), std::exp(15.0));
  EXPECT_EQ(x, 15.0);
  EXPECT_EQ(INTERP_SLOPE_SEG(1.0, 1.0, 0.0, 3.0, 4.0), 0.0);
  EXPECT_EQ(INTERP_SLOPE_SEG(3.0, 1.0, 0.0, 3.0, 4.0), 0.0);
  EXPECT_EQ(INTERP_SLOPE_SEG(2.0, 1.0, 0.0, 3.0, 4.0), 2.0);
  EXPECT_EQ(INTERP_LINEAR_SEG(1.0, 1.0, 0.0, 3.0, 4.0), 0.0);
  EXPECT_EQ(INTERP_LINEAR_SEG(3.0, 1.0, 0.0, 3.0, 4.0), 4.0);
  EXPECT_EQ(INTERP_LINEAR_SEG(2.5, 1.0, 0.0, 3.0, 4.0), 3.0);
}

TEST(ExciterFunctions, RectifierLoadingFactorMatchesTheStandardCurve) {
  // FEX of IEEE Std 421.5 at the four regions' sample points.
  EXPECT_NEAR(EXC_RECT_LOADING_FEX(0.2), 0.8846, 5e-5);
  EXPECT_NEAR(EXC_RECT_LOADING_FEX(0.6), 0.6245, 5e-5);
  EXPECT_NEAR(EXC_RECT_LOADING_FEX(0.9), 0.1732, 5e-5);
  EXPECT_EQ(EXC_RECT_LOADING_FEX(1.1), 0.0);
  EXPECT_EQ(EXC_RECT_LOADING_FEX(-0.5), 1.0);
  EXPECT_EQ(EXC_RECT_LOADING_FEX(0.433), 1.0 - 0.577 * 0.433);
  EXPECT_EQ(EXC_RECT_LOADING_FEX(0.75), 1.732 * 0.25);
  EXPECT_EQ(EXC_RECT_LOADING_FEX(1.0), 0.0);
  EXPECT_EQ(EXC_RECT_LOADING_DFEX(0.433), -0.577);
  EXPECT_EQ(EXC_RECT_LOADING_DFEX(1.0), 0.0);
  // Inside each smooth region the derivative is the slope of the curve.
  for (double in : {0.2, 0.6, 0.9}) {
    const double h = 1e-6;
    const double fd = (EXC_RECT_LOADING_FEX(in + h) - EXC_RECT_LOADING_FEX(in - h)) / (2 * h);
    EXPECT_NEAR(EXC_RECT_LOADING_DFEX(in), fd, 1e-6) << in;
  }
  EXPECT_EQ(REG_SAFE_RATIO(2.0, 0.0), 1.00001);
  EXPECT_EQ(REG_SAFE_RATIO(2.0, 1e-7), 2e7);
}

TEST(ExciterFunctions, SaturationFitsPassThroughBothPoints) {
  const EXTNUM bus{7, 0};
  double a = 0, b = 0;
  EXC_SAT_QUAD_COEFFS(3.1, 0.33, 2.3, 0.1, a, b, bus);
  EXPECT_NEAR(b * (3.1 - a) * (3.1 - a), 0.33, 1e-12);
  EXPECT_NEAR(b * (2.3 - a) * (2.3 - a), 0.1, 1e-12);
  // c = sqrt(3.3) gives A by hand.
  const double c = std::sqrt(3.3);
  EXPECT_NEAR(a, (3.1 - c * 2.3) / (1 - c), 1e-12);
  double a2 = 0, b2 = 0;
  EXC_SAT_QUAD_COEFFS(2.3, 0.1, 3.1, 0.33, a2, b2, bus);
  EXPECT_NEAR(a2, a, 1e-12);
  EXPECT_NEAR(b2, b, 1e-12);
  EXPECT_NEAR(REG_CURVE_QUAD2(3.1, a, b) * 3.1, 0.33, 1e-12);
  EXPECT_EQ(REG_CURVE_QUAD2(a, a, b), 0.0);
  EXPECT_EQ(REG_CURVE_QUAD1(a - 1, a, b), 0.0);
  const double h = 1e-6;
  EXPECT_NEAR(REG_CURVE_QUAD1(3.0, a, b), (REG_CURVE_QUAD2(3.0 + h, a, b) - REG_CURVE_QUAD2(3.0 - h, a, b)) / (2 * h),
              1e-6);
  EXC_SAT_EXP_COEFFS(4.5, 1.5, 3.38, 0.5, a, b, bus);
  EXPECT_NEAR(a * std::exp(b * 4.5), 1.5, 1e-12);
  EXPECT_NEAR(a * std::exp(b * 3.38), 0.5, 1e-12);
  EXC_SAT_EXP_COEFFS(4.5, 0.0, 3.38, 0.5, a, b, bus);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.0);
  // The same output at two voltages fits no curve B (E - A)^2: no
  // saturation, whichever voltage comes first, and the curve stays 0.
  for (const auto& [e1, e2] : {std::pair{2.3, 3.1}, std::pair{3.1, 2.3}}) {
    a = b = 1.0;
    EXC_SAT_QUAD_COEFFS(e1, 0.2, e2, 0.2, a, b, bus);
    EXPECT_EQ(a, 0.0) << e1;
    EXPECT_EQ(b, 0.0) << e1;
    for (double v : {0.5, 2.7, 4.0}) {
      EXPECT_EQ(REG_CURVE_QUAD2(v, a, b), 0.0) << e1 << " " << v;
      EXPECT_EQ(REG_CURVE_QUAD1(v, a, b), 0.0) << e1 << " " << v;
    }
  }
  // Outputs of opposite signs give a negative S1/S2, whose root or logarithm
  // is no number; a ratio that overflows or underflows fits no curve either.
  // Both forms then leave the exciter without saturation.
  struct Points {
    double e1, s1, e2, s2;
  };
  for (const Points& p : {Points{3.1, -0.33, 2.3, 0.1}, Points{3.1, 0.33, 2.3, -0.1}, Points{4.5, 1.5, 3.38, -0.5},
                          Points{4.5, -1.5, 3.38, 0.5}, Points{3.1, 1e300, 2.3, 1e-300},
                          Points{3.1, 1e-300, 2.3, 1e300}}) {
    a = b = 1.0;
    EXC_SAT_QUAD_COEFFS(p.e1, p.s1, p.e2, p.s2, a, b, bus);
    EXPECT_EQ(a, 0.0) << p.s1 << " " << p.s2;
    EXPECT_EQ(b, 0.0) << p.s1 << " " << p.s2;
    for (double v : {0.5, 2.7, 4.0}) EXPECT_EQ(REG_CURVE_QUAD2(v, a, b), 0.0) << p.s1 << " " << v;
    a = b = 1.0;
    EXC_SAT_EXP_COEFFS(p.e1, p.s1, p.e2, p.s2, a, b, bus);
    EXPECT_EQ(a, 0.0) << p.s1 << " " << p.s2;
    EXPECT_EQ(b, 0.0) << p.s1 << " " << p.s2;
    EXPECT_EQ(EXC_SAT_EXP_SLOPE(a, b, 4.0), 0.0) << p.s1 << " " << p.s2;
  }
  // Two negative outputs have a positive ratio: both curves still pass
  // through the points.
  EXC_SAT_QUAD_COEFFS(3.1, -0.33, 2.3, -0.1, a, b, bus);
  EXPECT_NEAR(b * (3.1 - a) * (3.1 - a), -0.33, 1e-12);
  EXPECT_NEAR(b * (2.3 - a) * (2.3 - a), -0.1, 1e-12);
  EXC_SAT_EXP_COEFFS(4.5, -1.5, 3.38, -0.5, a, b, bus);
  EXPECT_NEAR(a * std::exp(b * 4.5), -1.5, 1e-12);
  EXPECT_NEAR(a * std::exp(b * 3.38), -0.5, 1e-12);
}

TEST(ExciterFunctions, ExciterConstantsAndTheLoadedRectifier) {
  const EXTNUM bus{7, 0};
  constexpr int kKe = 5;
  REGT_REC r;
  r.P[kKe] = r.Entered[kKe] = 0.5;
  DYN_STATUS = 0;
  EXC_KE_AUTO_INIT("AVR     ", bus, 10.0, 0.0, 0.1, 0.2, r, kKe);
  EXPECT_EQ(r.P[kKe], 0.5);
  EXPECT_EQ(DYN_STATUS, 0);
  r.P[kKe] = r.Entered[kKe] = 0.0;
  EXC_KE_AUTO_INIT("AVR     ", bus, 10.0, 0.0, 0.1, 0.2, r, kKe);
  EXPECT_EQ(DYN_STATUS, status::MODEL_INIT_FAILED);
  EXPECT_EQ(r.Entered[kKe], 0.0);
  EXC_KE_AUTO_INIT("AVR     ", bus, 10.0, 2.0, 1.0, 0.2, r, kKe);
  // (Ke + SE) Efd is a tenth of the limit; the record keeps the derived Ke
  // as entered.
  EXPECT_NEAR((r.P[kKe] + REG_CURVE_QUAD2(2.0, 1.0, 0.2)) * 2.0, 1.0, 1e-12);
  EXPECT_EQ(r.Entered[kKe], r.P[kKe]);
  double up = 0.0, lo = 0.0;
  REG_BLOCK_INIT_PAIR(2.0, 3.0, 1.0, up, lo);
  EXPECT_EQ(up, 9.0);
  EXPECT_EQ(lo, -9.0);
  int st = -1;
  EXPECT_EQ(REG_SOLVE_ITERATIVE(2.0, 0.0, st), 2.0);
  EXPECT_EQ(st, 0);
  const double x = REG_SOLVE_ITERATIVE(2.0, 0.5, st);
  EXPECT_EQ(st, 0);
  EXPECT_NEAR(x * EXC_RECT_LOADING_FEX(0.5 / x), 2.0, 1e-3);
  EXPECT_EQ(REG_SOLVE_ITERATIVE(1.0, 1.5, st), 0.0);
  EXPECT_EQ(st, 2);
}

TEST(ExciterFunctions, CompoundSourceVoltageAndItsDerivatives) {
  EXPECT_EQ(EXC_COMP_VOLTAGE_AT(1.0, 0.2, 0.3, 0.0, 0.0, 0.0, 1.0, 1.0), 1e-7);
  const double vr = 0.98, vi = 0.21, delta = 0.7, id = 0.4, iq = 0.8, kp = 1.19, ki = 0.9, s = 1.1;
  // By hand: the current in the network frame, then |KP V + j KI s I|.
  const double ir = id * std::cos(delta) - iq * std::sin(delta);
  const double ii = id * std::sin(delta) + iq * std::cos(delta);
  EXPECT_NEAR(EXC_COMP_VOLTAGE_AT(vr, vi, delta, id, iq, kp, ki, s),
              std::hypot(kp * vr - ki * s * ii, kp * vi + ki * s * ir), 1e-14);
  double dd, diq, did, dvi, dvr;
  EXC_COMP_VOLTAGE_LIN_AT(vr, vi, delta, id, iq, kp, ki, s, dd, diq, did, dvi, dvr);
  const double h = 1e-7;
  auto f = [&](double a, double b, double c, double d, double e) { return EXC_COMP_VOLTAGE_AT(a, b, c, d, e, kp, ki, s); };
  EXPECT_NEAR(dd, (f(vr, vi, delta + h, id, iq) - f(vr, vi, delta - h, id, iq)) / (2 * h), 1e-6);
  EXPECT_NEAR(diq, (f(vr, vi, delta, id, iq + h) - f(vr, vi, delta, id, iq - h)) / (2 * h), 1e-6);
  EXPECT_NEAR(did, (f(vr, vi, delta, id + h, iq) - f(vr, vi, delta, id - h, iq)) / (2 * h), 1e-6);
  EXPECT_NEAR(dvi, (f(vr, vi + h, delta, id, iq) - f(vr, vi - h, delta, id, iq)) / (2 * h), 1e-6);
  EXPECT_NEAR(dvr, (f(vr + h, vi, delta, id, iq) - f(vr - h, vi, delta, id, iq)) / (2 * h), 1e-6);
}

}  // namespace
}  // namespace kelvora
