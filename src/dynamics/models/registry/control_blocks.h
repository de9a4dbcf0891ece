#pragma once
// Control blocks as pure functions of their input and state: each gives its
// value with the partial derivatives a Jacobian row needs, so that a model's
// residual and its row read from one definition. Dynamic blocks are in the
// form T dx/dt = rate; an output is an algebraic value. The block library
// (blocks.h) and the models' own rows are built on them.

namespace kelvora {

// A block's value and its partial derivatives by the input u and by the
// block's own state x.
struct BlockTerm {
  double value = 0.0;
  double du = 0.0;
  double dx = 0.0;
};

// Lead-lag (1 + s Ta) / (1 + s Tb) as a lag state x and an output:
//   Tb dx/dt = (1 - a) u - x,   y = x + a u,   a = Ta / Tb.
// A cascade multiplies the gains: the second state's rate takes
// to_state() of the second times to_output() of the first, and so on.
struct LeadLag {
  double a = 0.0;
  double to_state() const { return 1.0 - a; }
  double to_output() const { return a; }
  BlockTerm rate(double u, double x) const { return {to_state() * u - x, to_state(), -1.0}; }
  BlockTerm output(double u, double x) const { return {x + a * u, a, 1.0}; }
  // The state at rest under a constant input u (the output is then u).
  double rest_state(double u) const { return to_state() * u; }
};
inline LeadLag LEAD_LAG(double ta, double tb) { return {ta / tb}; }
// A lead-lag whose lag time may be 0, the block left out: its ratio is 0.
inline LeadLag LEAD_LAG_OR_NONE(double ta, double tb) { return {tb != 0.0 ? ta / tb : 0.0}; }

// Washout s T / (1 + s T): T dx/dt = u - x and y = u - x; at rest x = u
// and y = 0.
inline BlockTerm WASHOUT_RATE(double u, double x) { return {u - x, 1.0, -1.0}; }
inline BlockTerm WASHOUT_OUTPUT(double u, double x) { return {u - x, 1.0, -1.0}; }

// Lag K / (1 + s T) with anti-windup limits, T dx/dt = K u - x, and the
// limited integrator dx/dt = K u. While held at a bound the rate and its
// slopes are 0.
inline BlockTerm LIMITED_LAG_RATE(double k, double u, double x, bool held) {
  return held ? BlockTerm{} : BlockTerm{k * u - x, k, -1.0};
}
inline BlockTerm LIMITED_INTEGRATOR_RATE(double k, double u, bool held) {
  return held ? BlockTerm{} : BlockTerm{k * u, k, 0.0};
}
// Whether a state at a bound stays held there: it is driven outward.
inline bool WINDUP_HELD(double x, double lower, double upper, double rate) {
  return (x >= upper && rate > 0.0) || (x <= lower && rate < 0.0);
}

// A gate's choice between signals a and b: the value and its slopes by a
// and b. Ties choose a.
struct GateChoice {
  double value = 0.0;
  double da = 0.0;
  double db = 0.0;
  bool picks_a() const { return da == 1.0; }
};
inline GateChoice HIGH_VALUE_GATE(double a, double b) {
  return a >= b ? GateChoice{a, 1.0, 0.0} : GateChoice{b, 0.0, 1.0};
}
inline GateChoice LOW_VALUE_GATE(double a, double b) {
  return a <= b ? GateChoice{a, 1.0, 0.0} : GateChoice{b, 0.0, 1.0};
}

}  // namespace kelvora
