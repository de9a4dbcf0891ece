// AVR18: a static exciter of the BBSEX1 structure. A lead-lag (T3, T4) on
// the error gives X2; the regulator K (1 + s T2)/(1 + s T1) gives VR =
// K T2/T1 (X2 + X3), clamped to VRmin..VRmax, whose lag state X3 is driven
// by the clamped value so that it does not wind up. Efd is VR clamped to
// limits proportional to the bus voltage. The stabiliser and limiter
// signals enter the error (Switch not 0) or are added to VR in front of the
// field-voltage clamp (Switch 0).
//
// Variables: X1 the lead-lag state, X2 its output (algebraic), X3 the
// regulator's lag state.

#include <algorithm>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { K = 1, T1, T2, T3, T4, VRMAX, VRMIN, EFDMAX, EFDMIN, SWITCH };
// WorkB: derived constants, the bus voltage and the switch weights.
enum { GAIN = 1, Q, RATIO, ONE_MINUS_RATIO, VT, SW, SW_BYPASS };

constexpr const char* kModel = "AVR18";

constexpr CtrlParam kParams[] = {
    {"K", "K   ", "pu", "regulator gain", 100.0},
    {"T1(s)", "T1  ", "s", "lag time constant of the regulator", 1.0, CtrlCheck::PARAM_OR_DEFAULT},
    {"T2(s)", "T2  ", "s", "lead time constant of the regulator", 1.0, CtrlCheck::PARAM_OR_DEFAULT},
    {"T3(s)", "T3  ", "s", "lead time constant of the input lead-lag", 1.0},
    {"T4(s)", "T4  ", "s", "lag time constant of the input lead-lag", 1.0},
    {"VRmax", "VRmx", "pu", "upper limit of the regulator output VR", 6.0},
    {"VRmin", "VRmn", "pu", "lower limit of VR", -6.0},
    {"Efdmax", "Efdx", "pu", "upper limit of Efd, per unit of the bus voltage VT", 6.0},
    {"Efdmin", "Efdn", "pu", "lower limit of Efd, per unit of VT", -6.0},
    {"Switch", "Swit", "", "entry of the supplementary signals: not 0 the error, 0 the regulator output", 1.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2", "X3"};

void derive(REGT_REC& r) {
  auto& w = r.WorkB;
  w[GAIN] = r.P[K] * r.P[T2] / r.P[T1];
  w[Q] = r.P[K] == 0.0 ? 1e10 : (r.P[T1] / r.P[T2] - 1.0) / r.P[K];
  const LeadLag ll = LEAD_LAG(r.P[T3], r.P[T4]);
  w[RATIO] = ll.to_output();
  w[ONE_MINUS_RATIO] = ll.to_state();
}

// The lead-lag pair comes before the single values.
void check_first(REGT_REC& r, const EXTNUM& bus) { CHECK_LEADLAG_TCONSTS(kModel, "T3", "T4", bus, r.P[T3], r.P[T4]); }

void check(REGT_REC& r, const EXTNUM& bus) {
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VRMIN], r.P[VRMAX]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[EFDMIN], r.P[EFDMAX]);
  derive(r);
}

double signals(const REGT_REC& r) { return r.Vs + r.Vuel + r.Voel; }

// c times the entries of the stabiliser and limiter signals.
void signal_entries(int slot, double c) {
  EXC_VS_ENTRIES(slot, c);
  EXC_VUEL_ENTRIES(slot, c);
  EXC_VOEL_ENTRIES(slot, c);
}

// The regulator output before its limits.
double reg_output(const REGT_REC& r) {
  const int f = r.FirstState;
  return r.WorkB[GAIN] * (TDS_YN()[f + 1] + TDS_YN()[f + 2]);
}

double bus_voltage(int slot, REGT_REC& r) {
  r.WorkB[VT] = std::max(BUS_VOLTAGE_MAGNITUDE(MAQ[slot].BusIndex), 1e-5);
  return r.WorkB[VT];
}

void init(int slot, REGT_REC& r, const MAQ_REC& m) {
  derive(r);
  auto& w = r.WorkB;
  w[SW] = r.P[SWITCH] != 0.0 ? 1.0 : 0.0;
  w[SW_BYPASS] = 1.0 - w[SW];
  const int f = r.FirstState;
  auto& y = TDS_YN();
  const double vt = bus_voltage(slot, r);
  // The field voltage within its window, then the regulator output within
  // its limits; the states follow from the value that can be held.
  double efd = CLAMP_INIT_WARN(m.Efd, r.P[EFDMIN] * vt, r.P[EFDMAX] * vt, 1, "AVR", m.Bus);
  efd = CLAMP_INIT_WARN(efd, r.P[VRMIN], r.P[VRMAX], 1, "AVR", m.Bus);
  // A gain of 0 holds the regulator output at 0 whatever its input.
  const double vr = w[GAIN] == 0.0 ? 0.0 : efd;
  y[f + 2] = w[Q] * vr;
  TDS_SET_TIME_CONSTANT(f + 2, r.P[T2]);
  y[f + 1] = w[GAIN] == 0.0 ? 0.0 : vr / w[GAIN] - y[f + 2];
  TDS_SET_TIME_CONSTANT(f + 1, 0.0);
  y[f] = w[ONE_MINUS_RATIO] * y[f + 1];
  TDS_SET_TIME_CONSTANT(f, r.P[T4]);
  r.Vref = y[f + 1] + r.Vc;
}

void rows(int slot, REGT_REC& r) {
  EXC_REFRESH_SIGNALS(slot);
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  // X1
  TDS_JAC_PUT(f, -1, -1.0);
  EXC_VC_ENTRIES(slot, -w[ONE_MINUS_RATIO]);
  signal_entries(slot, w[SW] * w[ONE_MINUS_RATIO]);
  TDS_JAC_END_ROW();
  // X2
  TDS_JAC_PUT(f, -1, 1.0);
  TDS_JAC_PUT(f + 1, -1, -1.0);
  EXC_VC_ENTRIES(slot, -w[RATIO]);
  signal_entries(slot, w[SW] * w[RATIO]);
  TDS_JAC_END_ROW();
  // X3
  const double gq = INSIDE_LIMITS_FLAG(reg_output(r), r.P[VRMIN], r.P[VRMAX]) * w[Q] * w[GAIN];
  TDS_JAC_PUT(f + 1, 0, gq);
  TDS_JAC_PUT(f + 2, 0, gq - 1.0);
  TDS_JAC_END_ROW();
}

void residual(int, REGT_REC& r) {
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  const double e = r.Vref - r.Vc + w[SW] * signals(r);
  TDS.F[f] += w[ONE_MINUS_RATIO] * e;
  TDS.F[f + 1] += w[RATIO] * e;
  TDS.F[f + 2] = w[Q] * CLAMP_TO_LIMITS(reg_output(r), r.P[VRMIN], r.P[VRMAX]) - TDS_YN()[f + 2];
}

void output_entries(int slot, REGT_REC& r, double value) {
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  const double x = reg_output(r);
  const double out = CLAMP_TO_LIMITS(x, r.P[VRMIN], r.P[VRMAX]) + w[SW_BYPASS] * signals(r);
  const double vt = bus_voltage(slot, r);
  const double g2 = INSIDE_LIMITS_FLAG(out, r.P[EFDMIN] * vt, r.P[EFDMAX] * vt);
  const double k = INSIDE_LIMITS_FLAG(x, r.P[VRMIN], r.P[VRMAX]) * w[GAIN] * g2 * value;
  TDS_JAC_PUT(f + 1, 0, k);
  TDS_JAC_PUT(f + 2, 0, k);
  signal_entries(slot, g2 * w[SW_BYPASS] * value);
}

double output(int slot, REGT_REC& r) {
  const auto& w = r.WorkB;
  // Signals added in front of the clamp: as the last Jacobian or residual
  // pass stored them.
  const double out = CLAMP_TO_LIMITS(reg_output(r), r.P[VRMIN], r.P[VRMAX]) + w[SW_BYPASS] * signals(r);
  const double vt = bus_voltage(slot, r);
  return CLAMP_TO_LIMITS(out, r.P[EFDMIN] * vt, r.P[EFDMAX] * vt);
}

}  // namespace

const ExcModel AVR18_DEF = {18,   "AVR18",  "BBSEX1", 3,       kParams,        kPlot,  check, init,
                            rows, residual, nullptr,  output_entries, output, EXC_PLOT_REF_EFD_STATES,
                            check_first};

}  // namespace kelvora
