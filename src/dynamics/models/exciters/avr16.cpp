// AVR16: a static exciter fed from the terminal voltage, with two lead-lags
// and a rate feedback. The error less the rate feedback is clamped to
// VImin..VImax, passes the lead-lags (Tc, Tb) and (Tc1, Tb1) and a regulator
// lag Ka/(1 + s Ta) whose output VA is held between Vmin and Vmax without
// windup; the rate feedback is s Kf/(1 + s Tf) on VA. Efd is VA clamped to
// VRmin Vt .. VRmax Vt - Kc Ifd, from the bus voltage and field current of
// the moment.
//
// States: x1 and x2 of the lead-lags, x3 of the rate feedback, VA.

#include <algorithm>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { VIMAX = 1, VIMIN, TC, TB, TC1, TB1, KA, TA, VMAX, VMIN, VRMAX, VRMIN, KC, KF, TF };
// WorkB: the derived constants and the bus voltage.
enum { A1 = 1, B1, K, A2, A3, A4, A5, VT };

constexpr const char* kModel = "AVR16";

constexpr CtrlParam kParams[] = {
    {"VImax", "VImx", "pu", "upper bound of the error window", 10.0},
    {"VImin", "VImn", "pu", "lower bound of the error window", -10.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the first lead-lag", 1.0},
    {"Tb(s)", "Tb  ", "s", "lag time constant of the first lead-lag", 1.0},
    {"Tc1(s)", "Tc1 ", "s", "lead time constant of the second lead-lag", 1.0},
    {"Tb1(s)", "Tb1 ", "s", "lag time constant of the second lead-lag", 1.0},
    {"Ka", "Ka  ", "pu", "regulator gain", 200.0},
    {"Ta(s)>0", "Ta", "s", "regulator time constant", 0.02, CtrlCheck::PARAM_OR_DEFAULT},
    {"Vmax", "Vmax", "pu", "upper bound of VA", 6.0},
    {"Vmin", "Vmin", "pu", "lower bound of VA", -5.0},
    {"VRmax", "VRmx", "pu", "upper output bound per unit of terminal voltage", 6.0},
    {"VRmin", "VRmn", "pu", "lower output bound per unit of terminal voltage", -5.0},
    {"Kc", "Kc  ", "pu", "rectifier loading factor", 0.038},
    {"Kf", "Kf  ", "pu", "rate-feedback gain", 0.0},
    {"Tf(s)", "Tf  ", "s", "rate-feedback time constant", 1.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2", "X3", "X4"};

void derive(REGT_REC& r) {
  auto& w = r.WorkB;
  if (r.P[KA] == 0.0) r.P[KA] = 1e-10;
  const LeadLag ll = LEAD_LAG(r.P[TC], r.P[TB]), ll1 = LEAD_LAG(r.P[TC1], r.P[TB1]);
  const double ratio = ll.to_output(), ratio1 = ll1.to_output();
  w[A1] = ll.to_state();
  w[B1] = ll1.to_state();
  // Tf 0 comes only with Kf 0: no rate feedback.
  w[K] = r.P[TF] == 0.0 ? 0.0 : r.P[KF] / r.P[TF];
  w[A2] = w[B1] * ratio;
  w[A3] = r.P[KA] * ratio1;
  w[A4] = w[A3] * ratio;
  w[A5] = w[A4] * w[K];
}

void check_first(REGT_REC& r, const EXTNUM& bus) {
  CHECK_LEADLAG_TCONSTS(kModel, "Tc", "Tb", bus, r.P[TC], r.P[TB]);
  CHECK_LEADLAG_TCONSTS(kModel, "Tc1", "Tb1", bus, r.P[TC1], r.P[TB1]);
}

void check(REGT_REC& r, const EXTNUM& bus) {
  if (r.P[KF] != 0.0) CHECK_PARAM_OR_DEFAULT(kModel, "Tf", bus, r.P[TF]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VIMIN], r.P[VIMAX]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VMIN], r.P[VMAX]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VRMIN], r.P[VRMAX]);
  derive(r);
}

// The output window from the bus voltage and field current now.
void window(int slot, REGT_REC& r, double& lo, double& hi) {
  const MAQ_REC& m = MAQ[slot];
  r.WorkB[VT] = std::max(BUS_VOLTAGE_MAGNITUDE(m.BusIndex), 1e-5);
  lo = r.P[VRMIN] * r.WorkB[VT];
  hi = r.P[VRMAX] * r.WorkB[VT] - r.P[KC] * m.Ifd;
}

// The error less the rate feedback k VA - x3.
double error_signal(const REGT_REC& r) {
  const int f = r.FirstState;
  return EXC_ERROR(r) + TDS_YN()[f + 2] - r.WorkB[K] * TDS_YN()[f + 3];
}

void init(int slot, REGT_REC& r, const MAQ_REC& m) {
  derive(r);
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  auto& y = TDS_YN();
  double lo = 0.0, hi = 0.0;
  window(slot, r, lo, hi);
  y[f + 3] = CLAMP_INIT_WARN(m.Efd, lo, hi, 1, "AVR", m.Bus);
  y[f + 3] = TDS_LIMIT_STATE(f + 3, r.P[VMIN], r.P[VMAX]);
  TDS_SET_TIME_CONSTANT(f + 3, r.P[TA]);
  y[f + 2] = w[K] * y[f + 3];
  TDS_SET_TIME_CONSTANT(f + 2, r.P[TF]);
  const double u = y[f + 3] / r.P[KA];
  y[f + 1] = w[B1] * u;
  TDS_SET_TIME_CONSTANT(f + 1, r.P[TB1]);
  y[f] = w[A1] * u;
  TDS_SET_TIME_CONSTANT(f, r.P[TB]);
  r.Vref = u + r.Vc;
  // The starting error against its window: a warning only.
  CLAMP_INIT_WARN(u, r.P[VIMIN], r.P[VIMAX], 1, "AVR", m.Bus);
}

void rows(int slot, REGT_REC& r) {
  EXC_REFRESH_SIGNALS(slot);
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  const double s = INSIDE_LIMITS_FLAG(error_signal(r), r.P[VIMIN], r.P[VIMAX]);
  // x1
  TDS_JAC_PUT(f, -1, -1.0);
  TDS_JAC_PUT(f + 2, 0, w[A1] * s);
  TDS_JAC_PUT(f + 3, 0, -w[A1] * s * w[K]);
  EXC_ERROR_ENTRIES(slot, w[A1] * s);
  TDS_JAC_END_ROW();
  // x2
  TDS_JAC_PUT(f, -1, w[B1]);
  TDS_JAC_PUT(f + 1, -1, -1.0);
  TDS_JAC_PUT(f + 2, 0, w[A2] * s);
  TDS_JAC_PUT(f + 3, 0, -w[A2] * s * w[K]);
  EXC_ERROR_ENTRIES(slot, w[A2] * s);
  TDS_JAC_END_ROW();
  // x3
  TDS_JAC_PUT(f + 2, -1, -1.0);
  TDS_JAC_PUT(f + 3, -1, w[K]);
  TDS_JAC_END_ROW();
  // VA, empty while held at a bound
  const double c = TDS_STATE_FREE_COEF(f + 3);
  TDS_JAC_PUT(f, 0, c * w[A3]);
  TDS_JAC_PUT(f + 1, 0, c * r.P[KA]);
  TDS_JAC_PUT(f + 2, 0, c * w[A4] * s);
  TDS_JAC_PUT(f + 3, 0, c * (-w[A5] * s - 1.0));
  EXC_ERROR_ENTRIES(slot, c * w[A4] * s);
  TDS_JAC_END_ROW();
}

void residual(int, REGT_REC& r) {
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  const auto& y = TDS_YN();
  const double vi = CLAMP_TO_LIMITS(error_signal(r), r.P[VIMIN], r.P[VIMAX]);
  TDS.F[f] += w[A1] * vi;
  TDS.F[f + 1] += w[A2] * vi;
  TDS.F[f + 3] = TDS_LIMITED_DERIVATIVE(f + 3, r.P[KA] * y[f + 1] + w[A3] * y[f] + w[A4] * vi - y[f + 3]);
}

void output_entries(int slot, REGT_REC& r, double value) {
  double lo = 0.0, hi = 0.0;
  window(slot, r, lo, hi);
  const int f = r.FirstState;
  TDS_JAC_PUT(f + 3, 0, value * INSIDE_LIMITS_FLAG(TDS_YN()[f + 3], lo, hi));
}

double output(int slot, REGT_REC& r) {
  double lo = 0.0, hi = 0.0;
  window(slot, r, lo, hi);
  return CLAMP_TO_LIMITS(TDS_YN()[r.FirstState + 3], lo, hi);
}

}  // namespace

const ExcModel AVR16_DEF = {16,   "AVR16",  "ST1Ac",  4,       kParams,        kPlot,  check, init,
                            rows, residual, nullptr,  output_entries, output, EXC_PLOT_REF_EFD_STATES,
                            check_first};

}  // namespace kelvora
