// Step and order control, the Newton convergence test and whole
// integrations of test equations with known closed forms.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dynamics/engine/tdscore.h"
#include "tds_harness.h"

namespace kelvora {
namespace {

// A core of n variables in one instance and nb buses, integrator defaults.
void small_core(int n, int nb = 0) {
  int status = -1;
  TDS_ALLOC_ALL(n, nb, nb + 4, 4, status);
  ASSERT_EQ(status, 0);
  TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
  TDS_JAC_CLEAR_ALL();
  TDS_SWAP_STEP_BUFFERS();
  TDS_MODEL_LIST_ADD(1, n);
}

struct Decision {
  bool changed = false;
  bool accepted = true;
};

Decision decide(int q, double h, double err_q, double err_0, double err_1, double err_2) {
  auto& g = TDS_INTEG;
  g.q = q;
  g.h = h;
  g.err_q = err_q;
  g.err_0 = err_0;
  g.err_1 = err_1;
  g.err_2 = err_2;
  Decision d;
  TDS_STEP_ORDER_CONTROL(d.changed, d.accepted);
  return d;
}

TEST(TdsStepControl, SmallErrorDoublesTheStepAfterSteadyDecisions) {
  small_core(1);
  TDS_INTEG.steady = 0;
  // Error norms that do not call for order 2 (err_1 >= err_0).
  for (int call = 1; call <= 2; ++call) {
    const Decision d = decide(1, 0.01, 0.01, 0.01, 0.01, 0.01);
    EXPECT_FALSE(d.changed) << call;
    EXPECT_TRUE(d.accepted) << call;
    EXPECT_DOUBLE_EQ(TDS_INTEG.hnext, 0.01) << call;
  }
  // r = 0.03^(-1/2) = 5.77: factor 1.5 + 0.3·4.27 = 2.78, capped at 2.
  const Decision d = decide(1, 0.01, 0.01, 0.01, 0.01, 0.01);
  EXPECT_TRUE(d.changed);
  EXPECT_TRUE(d.accepted);
  EXPECT_DOUBLE_EQ(TDS_INTEG.hnext, 0.02);
  EXPECT_EQ(TDS_INTEG.steady, 0);
  EXPECT_EQ(TDS_INTEG.q, 1);
}

TEST(TdsStepControl, ModerateErrorKeepsTheStepAndRestartsTheSteadyCount) {
  small_core(1);
  TDS_INTEG.steady = 2;
  const Decision d = decide(1, 0.01, 0.2, 0.2, 0.2, 0.2);  // r = 0.6^(-1/2) = 1.29
  EXPECT_FALSE(d.changed);
  EXPECT_TRUE(d.accepted);
  EXPECT_DOUBLE_EQ(TDS_INTEG.hnext, 0.01);
  EXPECT_EQ(TDS_INTEG.steady, 0);
}

TEST(TdsStepControl, LargeErrorRejectsTheStep) {
  small_core(1);
  const Decision d = decide(1, 0.01, 2.0, 2.0, 2.0, 2.0);
  EXPECT_FALSE(d.accepted);
  EXPECT_TRUE(d.changed);
  EXPECT_NEAR(TDS_INTEG.hnext, 0.01 / std::sqrt(6.0), 1e-15);
  EXPECT_NEAR(TDS_INTEG.hnext, 0.00408, 1e-5);

  // At the smallest step the error is accepted and the step kept.
  const Decision at_min = decide(1, 1e-5, 2.0, 2.0, 2.0, 2.0);
  EXPECT_TRUE(at_min.accepted);
  EXPECT_FALSE(at_min.changed);
  EXPECT_DOUBLE_EQ(TDS_INTEG.hnext, 1e-5);
}

TEST(TdsStepControl, OrderChanges) {
  small_core(1);
  // Order 2 with err_2 >= err_1 drops to order 1 at once; err_1 decides.
  Decision d = decide(2, 0.01, 0.001, 0.5, 0.1, 0.2);
  EXPECT_EQ(TDS_INTEG.q, 1);
  EXPECT_TRUE(d.accepted);
  EXPECT_DOUBLE_EQ(TDS_INTEG.k1, 1.0);
  // err_q = err_1 = 0.1: r = 0.3^(-1/2) = 1.83, the step stays.
  EXPECT_DOUBLE_EQ(TDS_INTEG.hnext, 0.01);
  d = decide(2, 0.01, 0.001, 0.5, 3.0, 4.0);
  EXPECT_FALSE(d.accepted);
  EXPECT_EQ(TDS_INTEG.q, 1);

  // Order 1 with falling norms rises to 2 once the step is revised.
  TDS_INTEG.steady = 2;
  d = decide(1, 0.01, 0.001, 0.5, 0.05, 0.001);
  EXPECT_EQ(TDS_INTEG.q, 2);
  EXPECT_DOUBLE_EQ(TDS_INTEG.c, 0.5);
  EXPECT_DOUBLE_EQ(TDS_INTEG.err_q, 1.34 * 0.001);
  EXPECT_DOUBLE_EQ(TDS_INTEG.hnext, 0.02);

  // A zero error grows by the cap.
  TDS_INTEG.steady = 2;
  d = decide(1, 0.2, 0.0, 0.0, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(TDS_INTEG.hnext, 0.4);
}

// A moderate error at order 1 revises no step, yet order 2 would take a
// longer one: once the second-derivative history is real (from the third
// tested step after a restart) and two steps ran at this step and order, the
// order rises and the step with it, without waiting for a revision.
TEST(TdsStepControl, OrderRisesWhenOrderTwoAllowsALongerStep) {
  small_core(1);
  TDS_SET_TIME_CONSTANT(1, 1.0);
  auto& g = TDS_INTEG;
  g.h = 0.01;
  TDS_ERROR_WEIGHTS(1e-4, 1e-4);  // histories at zero: every weight 1e4
  TDS_FN()[1] = 0.0100;
  TDS_FN_1()[1] = 0.00996;
  TDS_DFN_1()[1] = 1.9e-5;
  // err_0 = 100, err_1 = 0.2 (r = 0.6^(-1/2) = 1.29 at order 1: no
  // revision), err_2 = 1e-6 x 1e4 / 3 = 0.0033 (r = 4.2 at order 2).
  bool changed = false, accepted = true;
  for (int tested = 1; tested <= 2; ++tested) {
    TDS_ERROR_NORMS(changed, accepted);
    EXPECT_NEAR(g.err_0, 100.0, 1e-9);
    EXPECT_NEAR(g.err_1, 0.2, 1e-9);
    EXPECT_NEAR(g.err_2, 1.0 / 300.0, 1e-9);
    EXPECT_EQ(g.q, 1) << tested;
    EXPECT_FALSE(changed) << tested;
    EXPECT_DOUBLE_EQ(g.hnext, 0.01) << tested;
  }
  TDS_ERROR_NORMS(changed, accepted);
  EXPECT_EQ(g.q, 2);
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(changed);
  EXPECT_DOUBLE_EQ(g.c, 0.5);
  // r = (3 x 1.34 x 0.0033)^(-1/3) = 4.2: factor 1.5 + 0.3 x 2.7, capped at 2.
  EXPECT_DOUBLE_EQ(g.hnext, 0.02);

  // After a restart, or at a step that changed, the count starts again.
  TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
  g.h = 0.01;
  for (int tested = 1; tested <= 2; ++tested) TDS_ERROR_NORMS(changed, accepted);
  g.h = 0.008;
  changed = false;
  TDS_ERROR_NORMS(changed, accepted);
  EXPECT_EQ(g.q, 1);
  EXPECT_FALSE(changed);
  TDS_ERROR_NORMS(changed, accepted);
  EXPECT_EQ(g.q, 2);

  // Where order 2 would reach no longer step (here hmax) the order stays.
  TDS_INTEG_INIT(1e-5, 0.01, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
  g.h = 0.01;
  changed = false;
  for (int tested = 1; tested <= 4; ++tested) TDS_ERROR_NORMS(changed, accepted);
  EXPECT_EQ(g.q, 1);
  EXPECT_FALSE(changed);
}

// Order 2 gives way to order 1 when order 1 would take the longer step, and
// only then: at the same step (hmax, or no growth for either) it stays.
TEST(TdsStepControl, OrderFallsOnlyForALongerStep) {
  small_core(1);
  struct Case {
    double hmax, err_q, err_1;
    int q;
    double hnext;
  };
  // err_0 = 1 and err_2 = 1e-4 throughout: the derivatives fall.
  const Case cases[] = {
      // Order 2: r = 0.06^(-1/3) = 2.55, factor 1.5 + 0.3 x 1.05 = 1.82;
      // order 1: r = 0.003^(-1/2) = 18.3, the factor capped at 2.
      {100.0, 0.02, 0.001, 1, 0.02},
      // Both capped by hmax.
      {0.01, 0.02, 0.001, 2, 0.01},
      // Order 1 (r = 0.6^(-1/2) = 1.29) would not grow either: no revision.
      {100.0, 0.2, 0.2, 2, 0.01},
      // Order 2 cannot grow (r = 0.6^(-1/3) = 1.19), order 1 can.
      {100.0, 0.2, 0.001, 1, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hmax " << c.hmax << " err_q " << c.err_q << " err_1 " << c.err_1);
    TDS_INTEG.hmax = c.hmax;
    TDS_INTEG.steady = 0;
    const Decision d = decide(2, 0.01, c.err_q, 1.0, c.err_1, 1e-4);
    EXPECT_EQ(TDS_INTEG.q, c.q);
    EXPECT_TRUE(d.accepted);
    EXPECT_DOUBLE_EQ(TDS_INTEG.hnext, c.hnext);
    EXPECT_EQ(d.changed, c.hnext != 0.01);
  }
}

TEST(TdsStepControl, MethodCoefficientsFollowTheStep) {
  small_core(2);
  TDS_SET_TIME_CONSTANT(1, 1.0);
  TDS_SET_TIME_CONSTANT(2, 0.0);  // algebraic, so fast
  EXPECT_EQ(TDS.Y[2].fast, -1);
  struct Row {
    double h;
    double c, cf, e;
  };
  for (const Row& r : {Row{0.049, 0.5, 2.0 / 3.0, 0.5}, Row{0.05, 2.0 / 3.0, 2.0 / 3.0, 1.34}}) {
    TDS_INTEG.h = r.h;
    TDS_ITER_COEFFS(2, TDS.SS);
    EXPECT_EQ(TDS_INTEG.q, 2);
    EXPECT_DOUBLE_EQ(TDS_INTEG.c, r.c) << r.h;
    EXPECT_DOUBLE_EQ(TDS_INTEG.cf, r.cf) << r.h;
    EXPECT_DOUBLE_EQ(TDS_INTEG.e, r.e) << r.h;
    EXPECT_DOUBLE_EQ(TDS.SS[1], 1.0 / (r.h * r.c)) << r.h;
    EXPECT_DOUBLE_EQ(TDS.SS[2], 1.0 / (r.h * r.cf)) << r.h;
  }
  // A full refactorisation's order argument returns to order 1.
  TDS_ITER_COEFFS(1, TDS.SS);
  EXPECT_EQ(TDS_INTEG.q, 1);
  EXPECT_DOUBLE_EQ(TDS.SS[1], 1.0 / 0.05);
  TDS_INTEG.h = 0.0;
  TDS_ITER_COEFFS(0, TDS.SS);
  EXPECT_EQ(TDS.SS[1], 0.0);
}

TEST(TdsStepControl, StepEndsOnTheNextEventAndHistoriesFollowTheRatio) {
  small_core(1, 1);
  auto& g = TDS_INTEG;
  g.h = 0.04;
  g.hnext = 0.1;
  TDS_FN()[1] = 2.0;
  TDS_DFN()[1] = 1.0;
  TDS_FVN()[1] = 4.0;
  TDS_DFVN()[2] = 3.0;
  TDS_FN_1()[1] = 7.0;
  bool changed = false;
  TDS_STEP_TO_NEXT_EVENT(true, changed, 0.9, 1.0);
  EXPECT_TRUE(changed);
  EXPECT_NEAR(g.hnext, 0.06, 1e-15);
  EXPECT_NEAR(TDS_FN()[1], 3.0, 1e-14);
  EXPECT_NEAR(TDS_DFN()[1], 2.25, 1e-14);
  EXPECT_NEAR(TDS_FVN()[1], 6.0, 1e-14);
  EXPECT_NEAR(TDS_DFVN()[2], 6.75, 1e-14);
  EXPECT_EQ(TDS_FN_1()[1], 7.0);

  // After a zero step the next one is h0, and the zeroed histories stay finite.
  g.h = 0.0;
  TDS_FN()[1] = 0.0;
  changed = false;
  TDS_STEP_TO_NEXT_EVENT(true, changed, 0.0, 1.0);
  EXPECT_TRUE(changed);
  EXPECT_DOUBLE_EQ(g.hnext, 0.001);
  EXPECT_EQ(TDS_FN()[1], 0.0);

  // A divergence quarters the step and rescales the previous-step history.
  g.h = 0.04;
  TDS_FN_1()[1] = 8.0;
  EXPECT_FALSE(TDS_STEP_AFTER_DIVERGENCE());
  EXPECT_DOUBLE_EQ(g.hnext, 0.01);
  EXPECT_DOUBLE_EQ(TDS_FN_1()[1], 2.0);
  g.h = 1e-5;
  EXPECT_TRUE(TDS_STEP_AFTER_DIVERGENCE());
  g.h = 0.0;
  EXPECT_TRUE(TDS_STEP_AFTER_DIVERGENCE());
}

// ---- Newton convergence test ----

// Runs the test on norm e for iteration m (one variable, unit weight).
int conv(double e, int m, int bound = 10000) {
  TDS.DY[1] = e;
  TDS.WGHT1[1] = 1.0;
  TDS_INTEG.iterations = m;
  int status = bound, index = 0;
  return TDS_NEWTON_CONV_TEST(status, index);
}

TEST(TdsNewtonTest, ContractionRateSequences) {
  small_core(1);
  auto& g = TDS_INTEG;
  g.h = 0.01;
  g.hmin = 1e-5;
  const auto attempt = [&] {
    g.refresh = 3;
    g.iteration_limit = 6;
  };
  attempt();
  EXPECT_EQ(conv(1.0, 1), TDS_NEWTON_CONTINUE);
  EXPECT_EQ(conv(0.3, 2), TDS_NEWTON_CONVERGED);  // 0.3 < 0.33·0.7/0.3
  EXPECT_DOUBLE_EQ(g.convergence, 0.3);

  attempt();
  EXPECT_EQ(conv(1.0, 1), TDS_NEWTON_CONTINUE);
  EXPECT_EQ(conv(0.9, 2), TDS_NEWTON_REFACTOR);  // slow: the refresh rule refactorises
  EXPECT_EQ(g.refresh, 0);

  attempt();
  EXPECT_EQ(conv(1.0, 1), TDS_NEWTON_CONTINUE);
  EXPECT_EQ(conv(1.2, 2), TDS_NEWTON_REFACTOR);
  EXPECT_EQ(conv(1.5, 3), TDS_NEWTON_DIVERGED);  // rate 1.22 from the third iteration
  EXPECT_NEAR(g.convergence, std::sqrt(1.5), 1e-15);

  // Slow iterations alternate: refactorise, keep, refactorise.
  attempt();
  EXPECT_EQ(conv(1.0, 1), TDS_NEWTON_CONTINUE);
  EXPECT_EQ(conv(0.9, 2), TDS_NEWTON_REFACTOR);
  EXPECT_EQ(conv(0.85, 3), TDS_NEWTON_CONTINUE);
  EXPECT_EQ(conv(0.8, 4), TDS_NEWTON_REFACTOR);
  EXPECT_EQ(conv(0.75, 5), TDS_NEWTON_CONTINUE);
  EXPECT_EQ(conv(0.7, 6), TDS_NEWTON_REFACTOR);
  EXPECT_EQ(conv(0.65, 7), TDS_NEWTON_DIVERGED);  // above the iteration limit

  // Fast contraction keeps the factorisation.
  attempt();
  EXPECT_EQ(conv(1.0, 1), TDS_NEWTON_CONTINUE);
  EXPECT_EQ(conv(0.55, 2), TDS_NEWTON_CONTINUE);
}

TEST(TdsNewtonTest, FirstIteration) {
  small_core(1);
  auto& g = TDS_INTEG;
  g.h = 0.01;
  EXPECT_EQ(conv(5e-6, 1), TDS_NEWTON_CONVERGED);
  EXPECT_EQ(conv(20000.0, 1, 10000), TDS_NEWTON_DIVERGED);
  g.h = 0.0;
  EXPECT_EQ(conv(20000.0, 1, 100000), TDS_NEWTON_CONTINUE);
  // A zero step never keeps a slow factorisation.
  EXPECT_EQ(conv(1.0, 1, 100000), TDS_NEWTON_CONTINUE);
  EXPECT_EQ(conv(0.9, 2, 100000), TDS_NEWTON_REFACTOR);
}

TEST(TdsNewtonTest, NanInTheCorrectionsIsReported) {
  small_core(2, 8);
  TDS_INTEG.iterations = 1;
  TDS.WGHT1[1] = TDS.WGHT1[2] = 1.0;
  for (int j = 1; j <= 16; ++j) TDS.WGHT2[j] = 1.0;
  TDS.DY[1] = TDS.DY[2] = 0.0;
  TDS.DV[14] = std::numeric_limits<double>::quiet_NaN();
  int status = 10000, index = 0;
  TDS_NEWTON_CONV_TEST(status, index);
  EXPECT_EQ(status, TDS_NAN_IN_DV);
  EXPECT_EQ(index, 7);
  TDS.DY[2] = std::numeric_limits<double>::quiet_NaN();
  status = 10000;
  TDS_NEWTON_CONV_TEST(status, index);
  EXPECT_EQ(status, TDS_NAN_IN_DY);
  EXPECT_EQ(index, 2);
}

TEST(TdsNewtonTest, BoundsHoldTheCorrectedValue) {
  small_core(1);
  auto& g = TDS_INTEG;
  TDS_SET_UPPER_LIMIT(1, 1.0);
  TDS_SET_LOWER_LIMIT(1, -1.0);
  // Passing the bound at h != 0 holds the variable there.
  g.h = 0.01;
  g.q = 1;
  TDS_YN()[1] = 0.5;
  TDS_FN()[1] = 0.3;
  TDS.DY[1] = -0.7;
  int status = 10000, index = 0;
  TDS_INTEG.iterations = 1;
  TDS_NEWTON_CORRECT(status, index);
  EXPECT_EQ(TDS_YN()[1], 1.0);
  EXPECT_EQ(TDS.Y[1].coef, 0.0);
  EXPECT_EQ(TDS_FN()[1], 0.0);
  // Reaching it exactly holds it only at h = 0.
  for (double h : {0.01, 0.0}) {
    TDS.Y[1].coef = 1.0;
    g.h = h;
    TDS_YN()[1] = 0.5;
    TDS.DY[1] = -0.5;
    status = 10000;
    TDS_NEWTON_CORRECT(status, index);
    EXPECT_EQ(TDS_YN()[1], 1.0) << h;
    EXPECT_EQ(TDS.Y[1].coef, h == 0.0 ? 0.0 : 1.0) << h;
  }
  // A free variable carries the correction into its history with k1.
  TDS.Y[1].coef = 1.0;
  g.h = 0.01;
  TDS_YN()[1] = 0.0;
  TDS_FN()[1] = 0.0;
  TDS.DY[1] = 0.1;
  status = 10000;
  TDS_NEWTON_CORRECT(status, index);
  EXPECT_DOUBLE_EQ(TDS_YN()[1], -0.1);
  EXPECT_DOUBLE_EQ(TDS_FN()[1], -0.1);
}

TEST(TdsNewtonTest, ResidualNanNeedsTheFlag) {
  small_core(2);
  TDS.F[1] = 1.0;
  volatile double zero = 0.0;
  TDS.F[2] = zero / zero;  // raises the invalid-operation flag
  int status = 0, row = 0;
  TDS_CHECK_RESIDUAL_NAN(status, row);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(row, 2);
  // Flags cleared: the same NaN is no longer reported.
  row = 0;
  TDS_CHECK_RESIDUAL_NAN(status, row);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(row, 0);
  // A division by zero without a NaN leaves status 0 and clears the flag.
  TDS.F[2] = 1.0 / zero;
  TDS_CHECK_RESIDUAL_NAN(status, row);
  EXPECT_EQ(status, 0);
  int word = -1;
  FP_STATUS_READ(word);
  EXPECT_EQ(word, 0);
}

// ---- Whole integrations ----

using tdstest::Model;

Model decay(double t_const, double y0) {
  Model m;
  m.count = 1;
  m.start = [=](int first) {
    TDS_YN()[first] = y0;
    TDS_SET_TIME_CONSTANT(first, t_const);
  };
  m.jacobian = tdstest::linear_rows({{-1.0}});
  return m;
}

TEST(TdsIntegration, DecayFollowsTheClosedForm) {
  for (double t_const : {0.5, 1.0, 2.0}) {
    tdstest::one_bus_network();
    std::vector<Model> models{decay(t_const, 1.0)};
    tdstest::setup(models);
    const tdstest::RunResult r = tdstest::run(models, 5.0);
    ASSERT_EQ(r.status, 0) << t_const;
    ASSERT_NEAR(r.times.back(), 5.0, 1e-12) << t_const;
    double worst = 0.0;
    for (std::size_t k = 0; k < r.times.size(); ++k)
      worst = std::max(worst, std::abs(r.values[k][0] - std::exp(-r.times[k] / t_const)));
    EXPECT_LT(worst, 1e-3) << t_const;
    // The step grows well beyond h0 but the run stays short.
    EXPECT_GT(r.hmax_seen, 0.05) << t_const;
    EXPECT_LT(r.steps, 400) << t_const;
    EXPECT_EQ(r.divergences, 0) << t_const;
  }
}

TEST(TdsIntegration, StiffPairStaysStableWithLongSteps) {
  // 1e-4·y1' = y2 - y1, y2' = -y2: y1 follows y2 within 1e-4 s.
  const double tf = 1e-4;
  tdstest::one_bus_network();
  Model m;
  m.count = 2;
  m.start = [=](int first) {
    TDS_YN()[first] = 1.0;
    TDS_YN()[first + 1] = 1.0;
    TDS_SET_TIME_CONSTANT(first, tf);
    TDS_SET_TIME_CONSTANT(first + 1, 1.0);
  };
  m.jacobian = tdstest::linear_rows({{-1.0, 1.0}, {0.0, -1.0}});
  std::vector<Model> models{m};
  tdstest::setup(models);
  const tdstest::RunResult r = tdstest::run(models, 5.0);
  ASSERT_EQ(r.status, 0);
  ASSERT_NEAR(r.times.back(), 5.0, 1e-12);
  const double a = 1.0 / (1.0 - tf);
  double worst = 0.0;
  for (std::size_t k = 0; k < r.times.size(); ++k) {
    const double t = r.times[k];
    const double y1 = a * std::exp(-t) + (1.0 - a) * std::exp(-t / tf);
    worst = std::max({worst, std::abs(r.values[k][0] - y1), std::abs(r.values[k][1] - std::exp(-t))});
    ASSERT_LE(std::abs(r.values[k][0]), 1.0 + 1e-9) << t;
  }
  EXPECT_LT(worst, 1e-3);
  EXPECT_GT(r.hmax_seen, 0.05);  // far above the fast time constant
  EXPECT_LT(r.steps, 400);
}

}  // namespace
}  // namespace kelvora
