// Exciters with a rotating DC exciter answering a small reference step,
// followed over time. The regulator measures a remote bus held by a very
// small source reactance, so its input is the step alone; the expected
// field voltage is the block diagram of the type (regulator, lead-lags,
// rate feedback, exciter with its saturation), written out in the test and
// integrated separately with a fixed-step Runge-Kutta.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/params.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/machines/maq.h"
#include "exc_smib.h"
#include "pass_run.h"
#include "rk4_curve.h"

namespace kelvora {
namespace {

using exctest::ExcSmib;
using exctest::machine_line;
using rk4test::clamp;
using rk4test::State;

// Saturation through two points, quadratic: SE(E) E = B (E - A)^2 above A,
// the curve B (E - A)^2 passing through (E1, S1) and (E2, S2).
std::function<double(double)> quadratic_saturation(double e1, double s1, double e2, double s2) {
  const double c = std::sqrt(s1 / s2), a = (e1 - c * e2) / (1.0 - c), b = s1 / ((e1 - a) * (e1 - a));
  return [a, b](double e) { return e > a ? b * (e - a) * (e - a) / e : 0.0; };
}
// Saturation through two points, exponential: SE(E) = A exp(B E).
std::function<double(double)> exponential_saturation(double e1, double s1, double e2, double s2) {
  const double b = std::log(s2 / s1) / (e2 - e1), a = s2 / std::exp(b * e2);
  return [a, b](double e) { return a * std::exp(b * e); };
}

// A lead-lag (1 + s tc)/(1 + s tb) as a lag state p: output r x + (1 - r) p, p' = (x - p)/tb.
double lead_lag_out(double x, double p, double tc, double tb) { return tc / tb * x + (1.0 - tc / tb) * p; }

struct Diagram {
  State y0;  // at rest, before the step
  std::function<State(const State&)> f;
  int efd;   // the field voltage in the state vector
  double vr0;  // the regulator output at rest
};

struct Case {
  const char* name;
  int type;
  const char* line;
  // From the field voltage at rest and the step of the reference.
  std::function<Diagram(double efd0, double step)> diagram;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  // IEEE type 1: Ka/(1 + s Ta), exciter 1/(Ke + SE + s Te), feedback s Kf/(1 + s Tf) from Efd.
  out.push_back({"AVR12", 12, "  50 0.06 5 -5 1 0.5 0.05 1 3.1 0.33 2.3 0.1 /", [](double efd0, double step) {
                   const double ka = 50, ta = 0.06, ke = 1, te = 0.5, kf = 0.05, tf = 1;
                   const auto se = quadratic_saturation(3.1, 0.33, 2.3, 0.1);
                   const double vr0 = (ke + se(efd0)) * efd0, u = vr0 / ka + step;
                   Diagram d;
                   d.y0 = {vr0, efd0, efd0};  // VR, Efd, the lag of the feedback's input
                   d.efd = 1;
                   d.vr0 = vr0;
                   d.f = [=](const State& x) {
                     const double vf = kf / tf * (x[1] - x[2]);
                     return State{(ka * (u - vf) - x[0]) / ta, (x[0] - (ke + se(x[1])) * x[1]) / te,
                                  (x[1] - x[2]) / tf};
                   };
                   return d;
                 }});
  // IEEE type 2: lead-lag, Ka/(1 + s Ta), feedback s Kf/((1 + s Tf1)(1 + s Tf2)) from
  // the regulator output, exciter 1/(Ke + SE + s Te).
  out.push_back({"AVR13", 13, "  50 0.05 2 1 5 -5 1 0.5 0.05 0.6 1.2 2.3 0.1 3.1 0.33 4 -4 /",
                 [](double efd0, double step) {
                   const double ka = 50, ta = 0.05, tb = 2, tc = 1, ke = 1, te = 0.5, kf = 0.05, tf1 = 0.6,
                                tf2 = 1.2;
                   const auto se = quadratic_saturation(2.3, 0.1, 3.1, 0.33);
                   const double vr0 = (ke + se(efd0)) * efd0, u = vr0 / ka + step;
                   Diagram d;
                   // VR, Efd, the lead-lag's lag, the feedback's two lags (of VR, then of its washout).
                   d.y0 = {vr0, efd0, vr0 / ka, vr0, 0.0};
                   d.efd = 1;
                   d.vr0 = vr0;
                   d.f = [=](const State& x) {
                     const double washout = kf / tf1 * (x[0] - x[3]);  // s Kf/(1 + s Tf1) of VR
                     const double e = u - x[4];
                     return State{(ka * lead_lag_out(e, x[2], tc, tb) - x[0]) / ta,
                                  (x[0] - (ke + se(x[1])) * x[1]) / te, (e - x[2]) / tb, (x[0] - x[3]) / tf1,
                                  (washout - x[4]) / tf2};
                   };
                   return d;
                 }});
  // DC1A: two lead-lags, Ka/(1 + s Ta), exciter with exponential saturation,
  // feedback Kf s Tf/(1 + s Tf) from Efd.
  out.push_back({"AVR04", 4, "  50 0.06 1 0.5 1 2 0.05 1 -5 5 4.75 0.1 6.24 1.14 0.5 1 /", [](double efd0, double step) {
                   const double ka = 50, ta = 0.06, ke = 1, te = 0.5, tc = 1, tb = 2, kf = 0.05, tf = 1, tc1 = 0.5,
                                tb1 = 1;
                   const auto se = exponential_saturation(4.75, 0.1, 6.24, 1.14);
                   const double vr0 = (ke + se(efd0)) * efd0, u = vr0 / ka + step;
                   Diagram d;
                   // VR, Efd, the lag of the feedback's input, the two lead-lags' lags.
                   d.y0 = {vr0, efd0, efd0, vr0 / ka, vr0 / ka};
                   d.efd = 1;
                   d.vr0 = vr0;
                   d.f = [=](const State& x) {
                     const double e = u - kf * (x[1] - x[2]);
                     const double y1 = lead_lag_out(e, x[3], tc, tb), y2 = lead_lag_out(y1, x[4], tc1, tb1);
                     return State{(ka * y2 - x[0]) / ta, (x[0] - (ke + se(x[1])) * x[1]) / te, (x[1] - x[2]) / tf,
                                  (e - x[3]) / tb, (y1 - x[4]) / tb1};
                   };
                   return d;
                 }});
  // DC2A: one lead-lag, saturation A exp(B E) given directly.
  out.push_back({"AVR05", 5, "  50 0.06 1 0.5 1 2 0.05 1 0.012 1 -5 5 /", [](double efd0, double step) {
                   const double ka = 50, ta = 0.06, ke = 1, te = 0.5, tc = 1, tb = 2, kf = 0.05, tf = 1;
                   const auto se = [](double e) { return 0.012 * std::exp(e); };
                   const double vr0 = (ke + se(efd0)) * efd0, u = vr0 / ka + step;
                   Diagram d;
                   d.y0 = {vr0, efd0, efd0, vr0 / ka};
                   d.efd = 1;
                   d.vr0 = vr0;
                   d.f = [=](const State& x) {
                     const double e = u - kf * (x[1] - x[2]);
                     return State{(ka * lead_lag_out(e, x[3], tc, tb) - x[0]) / ta,
                                  (x[0] - (ke + se(x[1])) * x[1]) / te, (x[1] - x[2]) / tf, (e - x[3]) / tb};
                   };
                   return d;
                 }});
  return out;
}

TEST_F(ExcSmib, DcExcitersFollowTheirBlockDiagramAfterAReferenceStep) {
  PRM_TDS_REMOTE_CONTROL = true;
  constexpr double kEnd = 6.0, kStep = 0.005;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    SetUp();
    read(machine_line(c.type, 0, 101), std::string(c.line) + "\n", 1e-6);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_LT(passtest::largest_residual(), 1e-9);
    const double efd0 = MAQ[1].Efd, vc0 = REGT.at(1).Vc;
    const Diagram d = c.diagram(efd0, kStep);
    // The regulator output at rest and the reference it gives.
    EXPECT_NEAR(REGT.at(1).Vref, d.vr0 / 50.0 + vc0, 1e-9);
    AVR_VREF_STEP_ALL(2, kStep);
    const rk4test::Curve ref(d.f, d.y0, kEnd, 1e-4);
    const auto efd = [&](const State& x) { return x[static_cast<std::size_t>(d.efd)]; };
    TDS_INTEG.hmax = 0.005;
    double worst = 0.0, worst_t = 0.0, largest = 0.0, vc_moved = 0.0;
    const auto run = passtest::run(kEnd, [&](double t) {
      const double expected = ref.at(t, efd);
      largest = std::max(largest, std::abs(expected - efd0));
      if (std::abs(MAQ[1].Efd - expected) > worst) {
        worst = std::abs(MAQ[1].Efd - expected);
        worst_t = t;
      }
      vc_moved = std::max(vc_moved, std::abs(REGT.at(1).Vc - vc0));
    });
    EXPECT_NEAR(run.t, kEnd, 1e-9);
    EXPECT_LT(vc_moved, 3e-5);
    EXPECT_GT(largest, 0.02);
    EXPECT_LT(worst, 5e-3 * largest) << "at t = " << worst_t;
    passtest::stop();
  }
}

}  // namespace
}  // namespace kelvora
