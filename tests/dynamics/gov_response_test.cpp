// Governors and turbines answering a small reference step, followed over
// time: a machine of very large inertia against the infinite bus holds the
// speed at 1, so each governor answers with its own blocks alone. The
// expected curve is the block diagram of the type, written out in the test
// and integrated separately with a fixed-step fourth-order Runge-Kutta.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm01.h"
#include "dynamics/models/machines/sm_models.h"
#include "dynamics/models/registry/dispatch.h"
#include "pass_run.h"
#include "rk4_curve.h"
#include "smib_fixture.h"

namespace kelvora {
namespace {

using rk4test::clamp;
using rk4test::State;

struct Diagram {
  State y0;                                   // the states after the step, at t = 0
  std::function<State(const State&)> f;       // their derivatives at speed 1
  std::function<double(const State&)> power;  // the mechanical power (machine base)
};

struct Case {
  const char* name;
  int type;
  const char* line;
  double step;  // of the governor's reference
  // The block diagram from the power-flow power p0 and the reference after the step.
  std::function<Diagram(double p0, double ref)> diagram;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  // Hydro with a dashpot and a linear water column.
  out.push_back({"GOV01", 1, "  1.2 0.5 2.8 0.3 2 0.05 0.2 0.05 -0.15 0.15 0.01 3 /", 0.002, [](double p0, double ref) {
                   const double kg = 1.2, tg = 0.5, tw = 2.8, rt = 0.3, tr = 2, rp = 0.05, ts = 0.2, tf = 0.05;
                   Diagram d;
                   d.y0 = {0.0, p0 / kg, rt * p0 / kg, p0, 3.0 * p0};
                   d.f = [=](const State& x) {
                     return State{(ref - 1.0 - x[0] - (rt + rp) * x[1] + x[2]) / tf, clamp(x[0], -0.15, 0.15) / ts,
                                  (rt * x[1] - x[2]) / tr, (kg * x[1] - x[3]) / tg, (3.0 * x[3] - x[4]) / (0.5 * tw)};
                   };
                   d.power = [](const State& x) { return x[4] - 2.0 * x[3]; };
                   return d;
                 }});
  // Hydro with a dashpot and a nonlinear water column: Tw q' = 1 - (q/g)^2.
  out.push_back({"GOV02", 2, "  1.1 0.5 2.0 0.3 2 0.05 0.2 0.05 -0.15 0.15 0.01 1 0.05 /", 0.002,
                 [](double p0, double ref) {
                   const double at = 1.1, tg = 0.5, tw = 2.0, rt = 0.3, tr = 2, rp = 0.05, ts = 0.2, tf = 0.05,
                                qnl = 0.05, q0 = p0 / at + qnl;
                   Diagram d;
                   d.y0 = {0.0, q0, rt * q0, q0, q0};
                   d.f = [=](const State& x) {
                     const double h = (x[4] / x[3]) * (x[4] / x[3]);
                     return State{(ref - 1.0 - x[0] - (rt + rp) * x[1] + x[2]) / tf,
                                  clamp(x[0] / ts, -0.15, 0.15), (rt * x[1] - x[2]) / tr, (x[1] - x[3]) / tg,
                                  (1.0 - h) / tw};
                   };
                   d.power = [=](const State& x) { return at * (x[4] / x[3]) * (x[4] / x[3]) * (x[4] - qnl); };
                   return d;
                 }});
  // Hydro with a transient-droop compensator (1 + s Tr)/(s Rt Tr (1 + s Tf)).
  out.push_back({"GOV03", 3, "  1.1 0.5 2.0 0.3 2 0.05 0.3 -0.15 0.15 0.01 1 0.05 0 1 0 0 /", 0.002,
                 [](double p0, double ref) {
                   const double at = 1.1, tg = 0.5, tw = 2.0, rt = 0.3, tr = 2, rp = 0.05, tf = 0.3, qnl = 0.05,
                                q0 = p0 / at + qnl;
                   Diagram d;
                   // The lead-lag's state, the gate demand, the servo, the flow.
                   d.y0 = {0.0, q0, q0, q0};
                   d.f = [=](const State& x) {
                     const double e = ref - 1.0 - rp * x[1], u = tr / tf * e + x[0];
                     return State{((1.0 - tr / tf) * e - x[0]) / tf, clamp(u / (rt * tr), -0.15, 0.15),
                                  (x[1] - x[2]) / tg, (1.0 - (x[3] / x[2]) * (x[3] / x[2])) / tw};
                   };
                   d.power = [=](const State& x) { return at * (x[3] / x[2]) * (x[3] / x[2]) * (x[3] - qnl); };
                   return d;
                 }});
  // GOV03 with the droop on the lagged electrical power, which the machine
  // held at speed 1 keeps where it was: the gate demand ramps.
  out.push_back({"GOV13", 13, "  1.1 0.5 2.0 0.3 2 0.05 0.3 -0.15 0.15 0.01 1 0.05 0 1 1.0 0 /", 0.002,
                 [](double p0, double ref) {
                   const double at = 1.1, tg = 0.5, tw = 2.0, rt = 0.3, tr = 2, rp = 0.05, tf = 0.3, qnl = 0.05,
                                q0 = p0 / at + qnl;
                   Diagram d;
                   d.y0 = {0.0, q0, q0, q0};
                   d.f = [=](const State& x) {
                     const double e = ref - 1.0 - rp * p0, u = tr / tf * e + x[0];
                     return State{((1.0 - tr / tf) * e - x[0]) / tf, clamp(u / (rt * tr), -0.15, 0.15),
                                  (x[1] - x[2]) / tg, (1.0 - (x[3] / x[2]) * (x[3] / x[2])) / tw};
                   };
                   d.power = [=](const State& x) { return at * (x[3] / x[2]) * (x[3] / x[2]) * (x[3] - qnl); };
                   return d;
                 }});
  // Hydro PID with the droop on its own output, two lags, a servo of
  // second order and the nonlinear water column.
  out.push_back({"GOV04", 4, "  0.05 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 /", 0.002,
                 [](double p0, double ref) {
                   const double rp = 0.05, kp = 1.2, ki = 0.1, kd = 0.1, td = 0.5, tp1 = 0.2, tp2 = 0.1, tv = 0.2,
                                tq = 1.0, tw = 2.0, at = 1.1, qnl = 0.05, q0 = p0 / at + qnl;
                   Diagram d;
                   // xI, xD, xP, gate, servo velocity, servo, flow.
                   d.y0 = {q0, 0.0, q0, q0, 0.0, q0, q0};
                   d.f = [=](const State& x) {
                     const double u = ((kp + kd / td) * (ref - 1.0) + x[0] - x[1]) / (1.0 + rp * (kp + kd / td));
                     const double e = ref - 1.0 - rp * u;
                     return State{ki * e,
                                  (kd / td * e - x[1]) / td,
                                  (u - x[2]) / tp1,
                                  (x[2] - x[3]) / tp2,
                                  (x[3] - x[4] - x[5]) / tv,
                                  x[4] / tq,
                                  (1.0 - (x[6] / x[5]) * (x[6] / x[5])) / tw};
                   };
                   d.power = [=](const State& x) { return at * (x[6] / x[5]) * (x[6] / x[5]) * (x[6] - qnl); };
                   return d;
                 }});
  // GOV04 with the droop fed back from the servo position, no controller output variable.
  out.push_back({"GOV05", 5, "  0.05 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 /", 0.002,
                 [](double p0, double ref) {
                   const double rp = 0.05, kp = 1.2, ki = 0.1, kd = 0.1, td = 0.5, tp1 = 0.2, tp2 = 0.1, tv = 0.2,
                                tq = 1.0, tw = 2.0, at = 1.1, qnl = 0.05, q0 = p0 / at + qnl;
                   Diagram d;
                   d.y0 = {q0, 0.0, q0, q0, 0.0, q0, q0};
                   d.f = [=](const State& x) {
                     const double e = ref - 1.0 - rp * x[5];
                     const double u = kp * e + x[0] + kd / td * e - x[1];
                     return State{ki * e,
                                  (kd / td * e - x[1]) / td,
                                  (u - x[2]) / tp1,
                                  (x[2] - x[3]) / tp2,
                                  (x[3] - x[4] - x[5]) / tv,
                                  x[4] / tq,
                                  (1.0 - (x[6] / x[5]) * (x[6] / x[5])) / tw};
                   };
                   d.power = [=](const State& x) { return at * (x[6] / x[5]) * (x[6] / x[5]) * (x[6] - qnl); };
                   return d;
                 }});
  // GOV04's structure with the droop on the filtered electrical power, which
  // the machine held at speed 1 keeps where it was: the integral ramps.
  out.push_back({"GOV06", 6, "  0.05 0.5 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 0.5 /", 0.002,
                 [](double p0, double ref) {
                   const double rp = 0.05, kp = 1.2, ki = 0.1, kd = 0.1, td = 0.5, tp1 = 0.2, tp2 = 0.1, tv = 0.2,
                                tq = 1.0, tw = 2.0, at = 1.1, qnl = 0.05, q0 = p0 / at + qnl;
                   Diagram d;
                   // xI, xD, xP, pilot, servo velocity, gate, flow.
                   d.y0 = {q0, 0.0, q0, q0, 0.0, q0, q0};
                   d.f = [=](const State& x) {
                     const double e = ref - 1.0 - rp * p0;
                     const double u = kp * e + x[0] + kd / td * e - x[1];
                     return State{ki * e,
                                  (kd / td * e - x[1]) / td,
                                  (u - x[2]) / tp1,
                                  (x[2] - x[3]) / tp2,
                                  (x[3] - x[4] - x[5]) / tv,
                                  x[4] / tq,
                                  (1.0 - (x[6] / x[5]) * (x[6] / x[5])) / tw};
                   };
                   d.power = [=](const State& x) { return at * (x[6] / x[5]) * (x[6] / x[5]) * (x[6] - qnl); };
                   return d;
                 }});
  // PI on the speed with droop on the measured electrical power, which the
  // machine held at speed 1 keeps where it was: the integral ramps at Ki d.
  out.push_back({"GOV14", 14, "  1 0.05 2 0.5 0.1 0.1 0.6 -0.5 1.15 0 1 /", 0.002, [](double p0, double ref) {
                   const double k1 = 1, r2 = 0.05, tp = 2, kp = 0.5, ki = 0.1, t1 = 0.1, t2 = 0.6;
                   Diagram d;
                   d.y0 = {p0, p0, p0, p0};
                   d.f = [=](const State& x) {
                     const double e = ref - k1 - r2 * x[3];
                     return State{(x[1] - x[0]) / t1, (kp * e + x[2] - x[1]) / t2, ki * e, (p0 - x[3]) / tp};
                   };
                   d.power = [](const State& x) { return clamp(x[0], 0.0, 1.0); };
                   return d;
                 }});
  // Steam: the gate follows the load reference, three turbine stages
  // hand on the shares K2 and K3 (GOV15 differs only at the gate's limits).
  for (const int type : {8, 15}) {
    out.push_back({type == 8 ? "GOV08" : "GOV15", type, "  0.2 0.1 0.3 0.4 4 0.7 20 0.25 0.5 1 0 /", 0.01, [](double p0, double ref) {
                     const double t3 = 0.3, t4 = 0.4, t5 = 4, t6 = 0.7, k2 = 0.25, k3 = 0.5;
                     Diagram d;
                     d.y0 = {0.0, p0, k2 * p0, k2 * k3 * p0};  // x2, then the three stages
                     d.f = [=](const State& x) {
                       const double g = clamp(ref - x[0], 0.0, 1.0);
                       return State{(-ref + g) / t3, (g - x[1]) / t4, (k2 * x[1] - x[2]) / t5, (k3 * x[2] - x[3]) / t6};
                     };
                     d.power = [=](const State& x) { return (1 - k2) * x[1] + (1 - k3) * x[2] + x[3]; };
                     return d;
                   }});
  }
  // Steam: a droop lag feeding three stages in cascade, the power their weighted sum.
  out.push_back({"GOV10", 10, "  20 0.5 1 0.25 0.4 0.5 4 0.25 0.7 0 1 /", 0.002, [](double p0, double ref) {
                   const double kg = 20, tg = 0.5, kr = 1, k1 = 0.25, t1 = 0.4, k2 = 0.5, t2 = 4, k3 = 0.25, t3 = 0.7;
                   Diagram d;
                   d.y0 = {p0, p0, p0, p0};
                   d.f = [=](const State& x) {
                     return State{(kg * ref - kg * kr - x[0]) / tg, (clamp(x[0], 0.0, 1.0) - x[1]) / t1,
                                  (x[1] - x[2]) / t2, (x[2] - x[3]) / t3};
                   };
                   d.power = [=](const State& x) { return k1 * x[1] + k2 * x[2] + k3 * x[3]; };
                   return d;
                 }});
  // Steam: droop demand through the valve and turbine lags (the load limiter far off).
  out.push_back({"GOV11", 11, "  0.05 0.5 2 10 1 50 1 0 /", 0.002, [](double p0, double ref) {
                   const double r = 0.05, t1 = 0.5, t2 = 2, t3 = 10;
                   Diagram d;
                   d.y0 = {p0, p0, p0};
                   d.f = [=](const State& x) {
                     return State{((ref - 1.0) / r - x[0]) / t1, (x[0] - x[1]) / t2, (x[1] - x[2]) / t3};
                   };
                   d.power = [](const State& x) { return x[1]; };
                   return d;
                 }});
  return out;
}

class GovResponse : public smibtest::SmibFixture {};

TEST_F(GovResponse, AReferenceStepFollowsTheBlockDiagramOverTime) {
  constexpr double kEnd = 20.0, kH = 1e-3;
  // On the system base, and on a unit of 200 MVA (0.4 pu of its own base):
  // the governor works on the machine base, the machine on the system base.
  for (const double base : {0.0, 200.0}) {
    const double r = base == 0.0 ? 1.0 : 100.0 / base;
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.name) + " base " + std::to_string(base));
      DYN_REGISTRY_CLEAR();
      read_infinite_bus();
      // A classical machine of very large inertia: the speed stays at 1.
      passtest::read_record(SM01_TYPE, "  102 " + std::to_string(c.type) + " 1 'GEN' /\n  0.25 0 " +
                                           std::to_string(base) + " 0.05 1e9 2.0 /\n" + c.line + "\n");
      ASSERT_EQ(DYN_STATUS, 0);
      ASSERT_EQ(MACH_COUNT(), 1);
      start(MAQ[1].NStates + REGV(1).NStates + 2);
      ASSERT_FALSE(HasFatalFailure());
      const double p0 = s2.real() * r;  // machine base
      ASSERT_NEAR(MAQ[1].Pm, s2.real(), 1e-10);
      REGV(1).Ref += c.step;
      const Diagram d = c.diagram(p0, REGV(1).Ref);
      ASSERT_NEAR(d.power(d.y0), p0, 1e-12);
      const rk4test::Curve ref(d.f, d.y0, kEnd, kH);
      TDS_INTEG.hmax = 0.01;
      double worst = 0.0, worst_t = 0.0, largest = 0.0;
      const auto run = passtest::run(kEnd, [&](double t) {
        const double expected = ref.at(t, d.power);
        largest = std::max(largest, std::abs(expected - p0));
        if (std::abs(MAQ[1].Pm * r - expected) > worst) {
          worst = std::abs(MAQ[1].Pm * r - expected);
          worst_t = t;
        }
      });
      EXPECT_NEAR(run.t, kEnd, 1e-9);
      EXPECT_NEAR(TDS_YN()[MAQ[1].FirstState], 1.0, 1e-6);  // the speed held
      // The response is a real one, and the run follows it within 0.1 % of its size.
      EXPECT_GT(largest, 0.5 * std::abs(c.step));
      EXPECT_LT(worst, 1e-3 * largest) << "at t = " << worst_t;
      passtest::stop();
    }
  }
}

// A step up far enough to drive a limited state to its bound, held there
// for a while, then the step taken back: the state must leave its bound at
// once (no windup), and the run must follow the block diagram both ways.
struct LimitedDiagram {
  State y0;
  double ref0;  // the reference at rest
  std::function<State(const State&, double ref)> f;
  std::function<double(const State&)> power;
  std::vector<rk4test::Held> held;
  std::size_t limited;  // the state driven to its upper bound
  double upper;
};

struct LimitCase {
  const char* name;
  int type;
  const char* line;
  double step;
  std::function<LimitedDiagram(double p0)> diagram;
};

std::vector<LimitCase> limit_cases() {
  std::vector<LimitCase> out;
  // GOV01 with the pilot servo's upper bound at 0.7 (it rests at 0.8/1.2).
  out.push_back({"GOV01", 1, "  1.2 0.5 2.8 0.3 2 0.05 0.2 0.05 -0.15 0.15 0.01 0.7 /", 0.01, [](double p0) {
                   const double kg = 1.2, tg = 0.5, tw = 2.8, rt = 0.3, tr = 2, rp = 0.05, ts = 0.2, tf = 0.05;
                   LimitedDiagram d;
                   d.y0 = {0.0, p0 / kg, rt * p0 / kg, p0, 3.0 * p0};
                   d.ref0 = 1.0 + rp * p0 / kg;
                   d.f = [=](const State& x, double ref) {
                     return State{(ref - 1.0 - x[0] - (rt + rp) * x[1] + x[2]) / tf, clamp(x[0], -0.15, 0.15) / ts,
                                  (rt * x[1] - x[2]) / tr, (kg * x[1] - x[3]) / tg, (3.0 * x[3] - x[4]) / (0.5 * tw)};
                   };
                   d.power = [](const State& x) { return x[4] - 2.0 * x[3]; };
                   d.held = {{1, 0.01, 0.7}};
                   d.limited = 1;
                   d.upper = 0.7;
                   return d;
                 }});
  // GOV02 with the pilot servo's upper bound at 0.8 (it rests at 0.8/1.1 + 0.05).
  out.push_back({"GOV02", 2, "  1.1 0.5 2.0 0.3 2 0.05 0.2 0.05 -0.15 0.15 0.01 0.8 0.05 /", 0.005, [](double p0) {
                   const double at = 1.1, tg = 0.5, tw = 2.0, rt = 0.3, tr = 2, rp = 0.05, ts = 0.2, tf = 0.05,
                                qnl = 0.05, q0 = p0 / at + qnl;
                   LimitedDiagram d;
                   d.y0 = {0.0, q0, rt * q0, q0, q0};
                   d.ref0 = 1.0 + rp * q0;
                   d.f = [=](const State& x, double ref) {
                     return State{(ref - 1.0 - x[0] - (rt + rp) * x[1] + x[2]) / tf, clamp(x[0] / ts, -0.15, 0.15),
                                  (rt * x[1] - x[2]) / tr, (x[1] - x[3]) / tg,
                                  (1.0 - (x[4] / x[3]) * (x[4] / x[3])) / tw};
                   };
                   d.power = [=](const State& x) { return at * (x[4] / x[3]) * (x[4] / x[3]) * (x[4] - qnl); };
                   d.held = {{1, 0.01, 0.8}};
                   d.limited = 1;
                   d.upper = 0.8;
                   return d;
                 }});
  // GOV04 with the gate demand's upper bound at 0.8 (it rests at 0.8/1.1 + 0.05).
  out.push_back({"GOV04", 4, "  0.05 1.2 0.5 0.1 0.5 0.2 0.1 -1 0.8 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 /", 0.005,
                 [](double p0) {
                   const double rp = 0.05, kp = 1.2, ki = 0.5, kd = 0.1, td = 0.5, tp1 = 0.2, tp2 = 0.1, tv = 0.2,
                                tq = 1.0, tw = 2.0, at = 1.1, qnl = 0.05, q0 = p0 / at + qnl;
                   LimitedDiagram d;
                   d.y0 = {q0, 0.0, q0, q0, 0.0, q0, q0};
                   d.ref0 = 1.0 + rp * q0;
                   d.f = [=](const State& x, double ref) {
                     const double u = ((kp + kd / td) * (ref - 1.0) + x[0] - x[1]) / (1.0 + rp * (kp + kd / td));
                     const double e = ref - 1.0 - rp * u;
                     return State{ki * e,          (kd / td * e - x[1]) / td,
                                  (u - x[2]) / tp1, (x[2] - x[3]) / tp2,
                                  (x[3] - x[4] - x[5]) / tv, x[4] / tq,
                                  (1.0 - (x[6] / x[5]) * (x[6] / x[5])) / tw};
                   };
                   d.power = [=](const State& x) { return at * (x[6] / x[5]) * (x[6] / x[5]) * (x[6] - qnl); };
                   d.held = {{3, -1.0, 0.8}, {4, -0.2, 0.2}, {5, 0.001, 1.0}};
                   d.limited = 3;
                   d.upper = 0.8;
                   return d;
                 }});
  // GOV11 with the valve's upper bound at 0.85.
  out.push_back({"GOV11", 11, "  0.05 0.5 2 10 1 50 0.85 0 /", 0.01, [](double p0) {
                   const double r = 0.05, t1 = 0.5, t2 = 2, t3 = 10;
                   LimitedDiagram d;
                   d.y0 = {p0, p0, p0};
                   d.ref0 = 1.0 + r * p0;
                   d.f = [=](const State& x, double ref) {
                     return State{((ref - 1.0) / r - x[0]) / t1, (x[0] - x[1]) / t2, (x[1] - x[2]) / t3};
                   };
                   d.power = [](const State& x) { return x[1]; };
                   d.held = {{0, 0.0, 0.85}};
                   d.limited = 0;
                   d.upper = 0.85;
                   return d;
                 }});
  return out;
}

TEST_F(GovResponse, LimitedStatesHoldTheirBoundAndLeaveItAtOnceWhenTheStepIsTakenBack) {
  constexpr double kUp = 10.0, kDown = 15.0, kH = 1e-3;
  for (const LimitCase& c : limit_cases()) {
    SCOPED_TRACE(c.name);
    DYN_REGISTRY_CLEAR();
    read_infinite_bus();
    passtest::read_record(SM01_TYPE, "  102 " + std::to_string(c.type) + " 1 'GEN' /\n  0.25 0 0 0.05 1e9 2.0 /\n" +
                                         c.line + "\n");
    ASSERT_EQ(DYN_STATUS, 0);
    start(MAQ[1].NStates + REGV(1).NStates + 2);
    ASSERT_FALSE(HasFatalFailure());
    const double p0 = s2.real();
    const LimitedDiagram d = c.diagram(p0);
    ASSERT_NEAR(REGV(1).Ref, d.ref0, 1e-12);
    const int limited = REGV(1).FirstState + static_cast<int>(d.limited);
    ASSERT_NEAR(TDS_YN()[limited], d.y0[d.limited], 1e-12);
    const double up = d.ref0 + c.step;
    const rk4test::Curve rise([&](const State& x) { return d.f(x, up); }, d.y0, kUp, kH, d.held);
    const rk4test::Curve fall([&](const State& x) { return d.f(x, d.ref0); }, rise.last(), kDown, kH, d.held);
    // The bound is reached and held, then left.
    ASSERT_NEAR(rise.last()[d.limited], d.upper, 1e-12);
    double expected_left = -1.0;
    for (double t = 0.0; t < kDown && expected_left < 0.0; t += kH)
      if (fall.at(t, [&](const State& x) { return x[d.limited]; }) < d.upper - 1e-4) expected_left = t;
    ASSERT_GT(expected_left, 0.0);
    ASSERT_LT(expected_left, 0.5);
    TDS_INTEG.hmax = 0.01;
    double worst = 0.0, worst_t = 0.0, largest = 0.0, held_at = 0.0;
    const auto follow = [&](const rk4test::Curve& curve, double offset) {
      return [&, offset](double t) {
        const double expected = curve.at(t, d.power);
        largest = std::max(largest, std::abs(expected - p0));
        if (std::abs(MAQ[1].Pm - expected) > worst) {
          worst = std::abs(MAQ[1].Pm - expected);
          worst_t = offset + t;
        }
      };
    };
    REGV(1).Ref = up;
    EXPECT_NEAR(passtest::run(kUp, follow(rise, 0.0)).t, kUp, 1e-9);
    held_at = TDS_YN()[limited];
    REGV(1).Ref = d.ref0;
    double left_after = -1.0;
    const auto down = follow(fall, kUp);
    EXPECT_NEAR(passtest::run(kDown, [&](double t) {
                  down(t);
                  if (left_after < 0.0 && TDS_YN()[limited] < d.upper - 1e-4) left_after = t;
                }).t,
                kDown, 1e-9);
    EXPECT_NEAR(held_at, d.upper, 1e-9);
    // Off the bound when the diagram leaves it.
    EXPECT_NEAR(left_after, expected_left, 0.02);
    EXPECT_LT(worst, 2e-3 * largest) << "at t = " << worst_t;
    passtest::stop();
  }
}

}  // namespace
}  // namespace kelvora
