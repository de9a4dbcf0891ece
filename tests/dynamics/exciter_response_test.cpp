// Exciters with a rotating DC exciter answering a small reference step,
// followed over time. The regulator measures a remote bus held by a very
// small source reactance, so its input is the step alone; the expected
// field voltage is the block diagram of the type (regulator, lead-lags,
// rate feedback, exciter with its saturation), written out in the test and
// integrated separately with a fixed-step Runge-Kutta.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "core/params.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/machines/mach_frame.h"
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
  double vrmin = -1e10, vrmax = 1e10;  // the regulator output's bounds (state 0, held without windup)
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
                   d.vrmin = -5;
                   d.vrmax = 5;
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
                   d.vrmin = -5;
                   d.vrmax = 5;
                   d.f = [=](const State& x) {
                     const double va = clamp(x[0], -4.0, 4.0);     // the exciter's input
                     const double washout = kf / tf1 * (va - x[3]);  // s Kf/(1 + s Tf1) of VA
                     const double e = u - x[4];
                     return State{(ka * lead_lag_out(e, x[2], tc, tb) - x[0]) / ta,
                                  (va - (ke + se(x[1])) * x[1]) / te, (e - x[2]) / tb, (va - x[3]) / tf1,
                                  (washout - x[4]) / tf2};
                   };
                   return d;
                 }});
  // DC1A: two lead-lags, Ka/(1 + s Ta), exciter with exponential saturation,
  // feedback Kf s Tf/(1 + s Tf) from Efd; AVR27 is the same structure on the same line.
  for (const int type : {4, 27}) {
    out.push_back({type == 4 ? "AVR04" : "AVR27", type, "  50 0.06 1 0.5 1 2 0.05 1 -5 5 4.75 0.1 6.24 1.14 0.5 1 /", [](double efd0, double step) {
                     const double ka = 50, ta = 0.06, ke = 1, te = 0.5, tc = 1, tb = 2, kf = 0.05, tf = 1, tc1 = 0.5,
                                  tb1 = 1;
                     const auto se = exponential_saturation(4.75, 0.1, 6.24, 1.14);
                     const double vr0 = (ke + se(efd0)) * efd0, u = vr0 / ka + step;
                     Diagram d;
                     // VR, Efd, the lag of the feedback's input, the two lead-lags' lags.
                     d.y0 = {vr0, efd0, efd0, vr0 / ka, vr0 / ka};
                     d.efd = 1;
                     d.vr0 = vr0;
                     d.vrmin = -5;
                     d.vrmax = 5;
                     d.f = [=](const State& x) {
                       const double e = u - kf * (x[1] - x[2]);
                       const double y1 = lead_lag_out(e, x[3], tc, tb), y2 = lead_lag_out(y1, x[4], tc1, tb1);
                       return State{(ka * y2 - x[0]) / ta, (x[0] - (ke + se(x[1])) * x[1]) / te, (x[1] - x[2]) / tf,
                                    (e - x[3]) / tb, (y1 - x[4]) / tb1};
                     };
                     return d;
                   }});
  }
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
    const rk4test::Curve ref(d.f, d.y0, kEnd, 1e-4, {{0, d.vrmin, d.vrmax}});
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

// A step large enough to drive the regulator output to its upper bound,
// held for a second, then taken back: the output is held at the bound
// without winding up and leaves it as the diagram does.
TEST_F(ExcSmib, DcExcitersHoldTheirRegulatorBoundWithoutWindup) {
  PRM_TDS_REMOTE_CONTROL = true;
  constexpr double kUp = 1.0, kDown = 3.0, kStep = 0.2;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    SetUp();
    read(machine_line(c.type, 0, 101), std::string(c.line) + "\n", 1e-6);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    ASSERT_FALSE(HasFatalFailure());
    const double efd0 = MAQ[1].Efd;
    const Diagram up = c.diagram(efd0, kStep), back = c.diagram(efd0, 0.0);
    if (up.vrmax > 1e9) continue;  // bounds that follow the bus voltage
    const std::vector<rk4test::Held> held{{0, up.vrmin, up.vrmax}};
    const rk4test::Curve rise(up.f, up.y0, kUp, 1e-4, held);
    const rk4test::Curve fall(back.f, rise.last(), kDown, 1e-4, held);
    const auto efd = [&](const State& x) { return x[static_cast<std::size_t>(up.efd)]; };
    const auto vr = [](const State& x) { return x[0]; };
    double top = -1e10;  // the bound is reached and held
    for (double t = 0.0; t <= kUp; t += 1e-3) top = std::max(top, rise.at(t, [](const State& x) { return x[0]; }));
    ASSERT_NEAR(top, up.vrmax, 1e-12);
    const int first = REGT.at(1).FirstState;
    const int vr_at = c.type == 12 ? first : (c.type == 13 ? first + 3 : first + 1);
    TDS_INTEG.hmax = 0.005;
    double worst = 0.0, worst_t = 0.0, largest = 0.0, worst_vr = 0.0, model_top = -1e10;
    const auto follow = [&](const rk4test::Curve& curve, double offset) {
      return [&, offset](double t) {
        const double expected = curve.at(t, efd);
        largest = std::max(largest, std::abs(expected - efd0));
        if (std::abs(MAQ[1].Efd - expected) > worst) {
          worst = std::abs(MAQ[1].Efd - expected);
          worst_t = offset + t;
        }
        worst_vr = std::max(worst_vr, std::abs(TDS_YN()[vr_at] - curve.at(t, vr)));
        model_top = std::max(model_top, TDS_YN()[vr_at]);
      };
    };
    AVR_VREF_STEP_ALL(2, kStep);
    EXPECT_NEAR(passtest::run(kUp, follow(rise, 0.0)).t, kUp, 1e-9);
    EXPECT_NEAR(model_top, up.vrmax, 1e-9);
    AVR_VREF_STEP_ALL(2, -kStep);
    EXPECT_NEAR(passtest::run(kDown, follow(fall, kUp)).t, kDown, 1e-9);
    EXPECT_LT(worst, 1e-2 * largest) << "at t = " << worst_t;
    EXPECT_LT(worst_vr, 2e-2 * (up.vrmax - up.vr0));
    passtest::stop();
  }
}

// The rectifier's loading characteristic: Efd = FEX(Kc Ifd / Ve) Ve.
double fex(double in) {
  if (in <= 0.0) return 1.0;
  if (in <= 0.433) return 1.0 - 0.577 * in;
  if (in < 0.75) return std::sqrt(0.75 - in * in);
  if (in < 1.0) return 1.732 * (1.0 - in);
  return 0.0;
}

// Samples of a run, read linearly between them.
struct Samples {
  std::vector<double> t, v;
  double at(double x) const {
    if (x <= t.front()) return v.front();
    const auto it = std::upper_bound(t.begin(), t.end(), x);
    if (it == t.end()) return v.back();
    const std::size_t k = static_cast<std::size_t>(it - t.begin());
    const double w = (x - t[k - 1]) / (t[k] - t[k - 1]);
    return (1.0 - w) * v[k - 1] + w * v[k];
  }
};

// Alternator-rectifier exciters: lead-lag, regulator VA with held limits,
// the signal to the exciter field clamped to VRmin..VRmax (AC1A: VA itself;
// AC2A: Kb (VA - Kh VFE)), the exciter alternator with saturation and
// demagnetisation by the machine's field current, rate feedback from its
// field voltage VFE, and the rectifier. The machine's field current and the
// measured voltage (held within a few 1e-4 by the remote bus) are taken from
// the run; the reference is stepped. AVR21 and AVR22 take the rate feedback
// through a further lead-lag, of VFE or of VA. AC3A instead drives the exciter field
// with Kr Efd VA and feeds back s g(Efd)/(1 + s Tf) after the lead-lag, g of
// slope Kf up to Efdn and Kn above.
struct AcCase {
  const char* name;
  int type;
  const char* line;
  double tb, tc, ka, ta, vamin, vamax, kb, kh, vrmin, vrmax, te, kf, tf, kc, kd, ke, e1, s1, e2, s2;
  double kr = 0.0, kn = 0.0, efdn = 0.0, vemin = 1e-7;  // AC3A
  double tf1 = 1.0, tf2 = 1.0;  // AVR21: a lead-lag (1 + s Tf1)/(1 + s Tf2) on VFE ahead of the rate feedback
  bool feedback_of_va = false;  // AVR22: the same, on the amplifier output VA
};

TEST_F(ExcSmib, AlternatorRectifierExcitersFollowTheirBlockDiagramAfterAReferenceStep) {
  PRM_TDS_REMOTE_CONTROL = true;
  constexpr double kEnd = 6.0, kStep = 0.02;
  const AcCase cases[] = {
      {"AVR08 (AC1A)", 8, "  1 0.5 200 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 4.18 0.1 3.14 0.03 4.5 -5 /", 1, 0.5, 200,
       0.02, -15, 15, 1, 0, -5, 4.5, 0.8, 0.03, 1, 0.2, 0.38, 1, 4.18, 0.1, 3.14, 0.03},
      {"AVR09 (AC2A)", 9, "  1 0.5 200 0.02 8 -8 25 12 -12 0.6 10 1 0.03 1 0.28 0.35 1 4.4 0.037 3.3 0.012 /", 1, 0.5,
       200, 0.02, -8, 8, 25, 1, -12, 12, 0.6, 0.03, 1, 0.28, 0.35, 1, 4.4, 0.037, 3.3, 0.012},
      {"AVR21 (AC1A, feedback through a lead-lag)", 21,
       "  1 0.5 200 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 4.18 0.1 3.14 0.03 4.5 -5 0.5 2 /", 1, 0.5, 200, 0.02, -15, 15,
       1, 0, -5, 4.5, 0.8, 0.03, 1, 0.2, 0.38, 1, 4.18, 0.1, 3.14, 0.03, 0, 0, 0, 1e-7, 0.5, 2},
      {"AVR22 (AC1A, feedback of VA through a lead-lag)", 22,
       "  1 0.5 200 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 4.18 0.1 3.14 0.03 4.5 -5 0.5 2 /", 1, 0.5, 200, 0.02, -15, 15,
       1, 0, -5, 4.5, 0.8, 0.03, 1, 0.2, 0.38, 1, 4.18, 0.1, 3.14, 0.03, 0, 0, 0, 1e-7, 0.5, 2, true},
      {"AVR10 (AC3A)", 10,
       "  1 0.5 45.6 0.013 1 -0.95 1.17 0.1 3.77 0.143 1 0.05 2.3 0.104 0.499 1 16 6.24 1.143 4.68 0.1 /", 1, 0.5,
       45.6, 0.013, -0.95, 1, 0, 0, -1e10, 1e10, 1.17, 0.143, 1, 0.104, 0.499, 1, 6.24, 1.143, 4.68, 0.1, 3.77, 0.05,
       2.3, 0.1},
  };
  for (const AcCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    read(machine_line(c.type, 0, 101), std::string(c.line) + "\n", 1e-6);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_LT(passtest::largest_residual(), 1e-9);
    const double efd0 = MAQ[1].Efd, ifd0 = MAQ[1].Ifd, vc0 = REGT.at(1).Vc;
    ASSERT_GT(ifd0, 0.5);
    const auto se = quadratic_saturation(c.e1, c.s1, c.e2, c.s2);
    // The alternator voltage at rest: Ve FEX(Kc Ifd / Ve) = Efd, by bisection.
    double lo = efd0, hi = 3.0 * efd0;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (mid * fex(c.kc * ifd0 / mid) < efd0 ? lo : hi) = mid;
    }
    const double ve0 = 0.5 * (lo + hi), vfe0 = (c.ke + se(ve0)) * ve0 + c.kd * ifd0;
    const bool ac3 = c.kr > 0.0;
    const auto g = [&](double efd) { return efd <= c.efdn ? c.kf * efd : c.kf * c.efdn + c.kn * (efd - c.efdn); };
    const double va0 = ac3 ? vfe0 / (c.kr * efd0) : vfe0 / c.kb + c.kh * vfe0, u0 = va0 / c.ka;
    EXPECT_NEAR(REGT.at(1).Vref, u0 + vc0, 1e-6);
    AVR_VREF_STEP_ALL(2, kStep);
    Samples ifd, efd, vc;
    TDS_INTEG.hmax = 0.005;
    double vc_moved = 0.0;
    const auto run = passtest::run(kEnd, [&](double t) {
      ifd.t.push_back(t);
      ifd.v.push_back(MAQ[1].Ifd);
      efd.t.push_back(t);
      efd.v.push_back(MAQ[1].Efd);
      vc.t.push_back(t);
      vc.v.push_back(REGT.at(1).Vc);
      vc_moved = std::max(vc_moved, std::abs(REGT.at(1).Vc - vc0));
    });
    EXPECT_NEAR(run.t, kEnd, 1e-9);
    EXPECT_LT(vc_moved, 3e-4);
    const auto vfe_of = [&](const State& x) { return (c.ke + se(x[3])) * x[3] + c.kd * ifd.at(x[4]); };
    const auto efd_of = [&](const State& x) { return fex(c.kc * ifd.at(x[4]) / x[3]) * x[3]; };
    const auto vr_of = [&](const State& x) { return ac3 ? c.kr * efd_of(x) * x[1] : c.kb * (x[1] - c.kh * vfe_of(x)); };
    // The lead-lag's lag, VA, the lag of the feedback's input, Ve, and the time.
    const auto f = [&](const State& x) {
      const double vfe = vfe_of(x), e = u0 + vc0 + kStep - vc.at(x[4]);
      if (ac3) {
        const double gx = g(efd_of(x)), y = c.tc / c.tb * e + (1.0 - c.tc / c.tb) * x[0];
        return State{(e - x[0]) / c.tb, (c.ka * (y - (gx - x[2]) / c.tf) - x[1]) / c.ta, (gx - x[2]) / c.tf,
                     (vr_of(x) - vfe) / c.te, 1.0, 0.0};
      }
      const double fed = c.feedback_of_va ? x[1] : vfe;
      const double w = c.tf1 / c.tf2 * fed + (1.0 - c.tf1 / c.tf2) * x[5];
      const double u = e - c.kf / c.tf * (w - x[2]);
      const double y = c.tc / c.tb * u + (1.0 - c.tc / c.tb) * x[0];
      return State{(u - x[0]) / c.tb, (c.ka * y - x[1]) / c.ta, (w - x[2]) / c.tf,
                   (clamp(vr_of(x), c.vrmin, c.vrmax) - vfe) / c.te, 1.0, (fed - x[5]) / c.tf2};
    };
    // The last state is the lag of the feedback's lead-lag.
    const rk4test::Curve ref(f, State{u0, va0, ac3 ? g(efd0) : vfe0, ve0, 0.0, vfe0}, kEnd, 1e-4,
                             {{1, c.vamin, c.vamax}, {3, c.vemin, 1e10}});
    double worst = 0.0, worst_t = 0.0, largest = 0.0, clamped = 0.0;
    for (std::size_t k = 0; k < efd.t.size(); ++k) {
      const double t = efd.t[k];
      const double expected = ref.at(t, [&](const State& x) { return fex(c.kc * ifd.at(x[4]) / x[3]) * x[3]; });
      largest = std::max(largest, std::abs(expected - efd0));
      clamped = std::max(clamped, ref.at(t, vr_of));
      if (std::abs(efd.v[k] - expected) > worst) {
        worst = std::abs(efd.v[k] - expected);
        worst_t = t;
      }
    }
    EXPECT_GT(largest, 0.05);
    if (!ac3) { EXPECT_GT(clamped, c.vrmax); }  // the signal to the exciter field passes its clamp for a while
    EXPECT_LT(worst, 5e-3 * largest) << "at t = " << worst_t;
    passtest::stop();
  }
}

// The alternator-rectifier exciter of AC1A behind a proportional-integral
// regulator (AVR24: lead-lag, then Ka (1 + 1/(s Ta)) with the integral part
// held without windup) or a PID regulator (AVR25: Kp + Ki/s + KD s Td/(1 + s Td),
// the integral part held), the regulator output clamped to VRmin..VRmax.
// The voltage error is zero at rest; the reference is stepped, the field
// current and the measured voltage come from the run.
TEST_F(ExcSmib, PiAndPidRegulatedExcitersFollowTheirBlockDiagramAfterAReferenceStep) {
  PRM_TDS_REMOTE_CONTROL = true;
  constexpr double kEnd = 6.0, kStep = 0.01;
  struct Case {
    const char* name;
    int type;
    const char* line;
    bool pid;
    double a, b, c, d;  // AVR24: Tb, Tc, Ka, Ta; AVR25: KD, Td, Ki, Kp
  };
  const Case cases[] = {
      {"AVR24", 24, "  1 0.5 20 1 15 -15 0.8 0.2 0.38 1 4.18 0.1 3.14 0.03 6 -5 /", false, 1, 0.5, 20, 1},
      {"AVR25", 25, "  0.003 0.1 2 42 15 -15 0.8 0.2 0.38 1 4.18 0.1 3.14 0.03 6 -5 /", true, 0.003, 0.1, 2, 42},
  };
  const double te = 0.8, kc = 0.2, kd = 0.38, ke = 1, vrmax = 6, vrmin = -5, vmax = 15, vmin = -15;
  const auto se = quadratic_saturation(4.18, 0.1, 3.14, 0.03);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    read(machine_line(c.type, 0, 101), std::string(c.line) + "\n", 1e-6);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_LT(passtest::largest_residual(), 1e-9);
    const double efd0 = MAQ[1].Efd, ifd0 = MAQ[1].Ifd, vc0 = REGT.at(1).Vc;
    double lo = efd0, hi = 3.0 * efd0;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (mid * fex(kc * ifd0 / mid) < efd0 ? lo : hi) = mid;
    }
    const double ve0 = 0.5 * (lo + hi), vfe0 = (ke + se(ve0)) * ve0 + kd * ifd0;
    EXPECT_NEAR(REGT.at(1).Vref, vc0, 1e-9);  // no error at rest
    AVR_VREF_STEP_ALL(2, kStep);
    Samples ifd, efd, vc;
    TDS_INTEG.hmax = 0.005;
    const auto run = passtest::run(kEnd, [&](double t) {
      for (auto* s : {&ifd, &efd, &vc}) s->t.push_back(t);
      ifd.v.push_back(MAQ[1].Ifd);
      efd.v.push_back(MAQ[1].Efd);
      vc.v.push_back(REGT.at(1).Vc);
    });
    EXPECT_NEAR(run.t, kEnd, 1e-9);
    // The regulator's filter state, its integral part, Ve and the time.
    const auto vr_of = [&](const State& x) {
      const double vg = kStep + vc0 - vc.at(x[3]);
      return c.pid ? c.d * vg + x[1] + c.a * vg - x[0] : c.c * (x[0] + c.b / c.a * vg) + x[1];
    };
    const auto f = [&](const State& x) {
      const double vg = kStep + vc0 - vc.at(x[3]);
      const double vfe = (ke + se(x[2])) * x[2] + kd * ifd.at(x[3]);
      const State reg = c.pid ? State{(c.a * vg - x[0]) / c.b, c.c * vg}
                              : State{((1.0 - c.b / c.a) * vg - x[0]) / c.a, c.c * (x[0] + c.b / c.a * vg) / c.d};
      return State{reg[0], reg[1], (clamp(vr_of(x), vrmin, vrmax) - vfe) / te, 1.0};
    };
    const rk4test::Curve ref(f, State{0.0, vfe0, ve0, 0.0}, kEnd, 1e-4, {{1, vmin, vmax}, {2, 1e-7, 1e10}});
    double worst = 0.0, worst_t = 0.0, largest = 0.0;
    for (std::size_t k = 0; k < efd.t.size(); ++k) {
      const double t = efd.t[k];
      const double expected = ref.at(t, [&](const State& x) { return fex(kc * ifd.at(x[3]) / x[2]) * x[2]; });
      largest = std::max(largest, std::abs(expected - efd0));
      if (std::abs(efd.v[k] - expected) > worst) {
        worst = std::abs(efd.v[k] - expected);
        worst_t = t;
      }
    }
    EXPECT_GT(largest, 0.05);
    EXPECT_LT(worst, 5e-3 * largest) << "at t = " << worst_t;
    passtest::stop();
  }
}

// The compound-source exciter of ST2A (AVR14): the available voltage
// VB = VE FEX(Kc Ifd / VE), VE = |Kp V + j Ki I| from the machine's terminal
// voltage and current, multiplies the regulator output into the exciter
// 1/(Ke + s Te); lead-lag, regulator with held limits, rate feedback
// Kf s Tf/(1 + s Tf) of Efd. V, I, Ifd and the measured voltage come from the
// run, VE is worked from them here; the reference is stepped.
TEST_F(ExcSmib, CompoundSourceExciterFollowsItsBlockDiagramAfterAReferenceStep) {
  PRM_TDS_REMOTE_CONTROL = true;
  constexpr double kEnd = 6.0, kStep = 0.001;
  const double ka = 120, ta = 0.15, vmax = 1, vmin = 0, ke = 1, te = 0.5, kf = 0.05, tf = 1, kp = 4.88, ki = 8,
               kc = 1.82, efdmax = 3, tc = 1, tb = 2;
  for (const double base : {0.0, 200.0}) {
    SCOPED_TRACE(base);
    SetUp();
    PRM_TDS_REMOTE_CONTROL = true;
    const double scale = base == 0.0 ? 1.0 : 100.0 / base;
    const std::string sm02 = "  1.8 0.3 1.7 0.003 " + std::to_string(base) + " 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /";
    read(machine_line(14, 0, 101), "  120 0.15 1 0 1 0.5 0.05 1 4.88 8 1.82 3 1 2 /\n", 1e-6, sm02.c_str());
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_LT(passtest::largest_residual(), 1e-9);
    const auto ve_now = [&] {
      const exctest::cplx v(TDS_VN()[3], TDS_VN()[4]);
      const exctest::cplx i = scale * std::conj(exctest::cplx(MACH_P_NOW(1), MACH_Q_NOW(1)) / v);
      return std::abs(kp * v + exctest::cplx(0.0, ki) * i);
    };
    const double efd0 = MAQ[1].Efd, ifd0 = MAQ[1].Ifd, vc0 = REGT.at(1).Vc, ve0 = ve_now();
    const double vb0 = ve0 * fex(kc * ifd0 / ve0), x10 = efd0 * ke / vb0;
    ASSERT_GT(x10, vmin);
    ASSERT_LT(x10, vmax);
    EXPECT_NEAR(REGT.at(1).Vref, x10 / ka + vc0, 1e-9);
    AVR_VREF_STEP_ALL(2, kStep);
    Samples vb, efd, vc;
    vb.t.push_back(0.0);
    vb.v.push_back(vb0);
    TDS_INTEG.hmax = 0.005;
    passtest::run(kEnd, [&](double t) {
      const double ve = ve_now();
      for (auto* s : {&vb, &efd, &vc}) s->t.push_back(t);
      vb.v.push_back(ve * fex(kc * MAQ[1].Ifd / ve));
      efd.v.push_back(MAQ[1].Efd);
      vc.v.push_back(REGT.at(1).Vc);
    });
    // Efd, X1, the lead-lag's lag, the lag of the feedback's input and the time.
    const auto f = [&](const State& x) {
      const double u = x10 / ka + kStep + vc0 - vc.at(x[4]) - kf * (x[0] - x[3]);
      const double y = tc / tb * u + (1.0 - tc / tb) * x[2];
      return State{(x[1] * vb.at(x[4]) - ke * x[0]) / te, (ka * y - x[1]) / ta, (u - x[2]) / tb, (x[0] - x[3]) / tf,
                   1.0};
    };
    const rk4test::Curve ref(f, State{efd0, x10, x10 / ka, efd0, 0.0}, kEnd, 1e-4,
                             {{0, 0.0, efdmax}, {1, vmin, vmax}});
    double worst = 0.0, worst_t = 0.0, largest = 0.0;
    for (std::size_t k = 0; k < efd.t.size(); ++k) {
      const double expected = ref.at(efd.t[k], [](const State& x) { return x[0]; });
      largest = std::max(largest, std::abs(expected - efd0));
      if (std::abs(efd.v[k] - expected) > worst) {
        worst = std::abs(efd.v[k] - expected);
        worst_t = efd.t[k];
      }
    }
    EXPECT_GT(largest, 0.05);
    EXPECT_LT(worst, 5e-3 * largest) << "at t = " << worst_t;
    passtest::stop();
  }
}

}  // namespace
}  // namespace kelvora
