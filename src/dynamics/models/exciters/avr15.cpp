// AVR15: an exciter whose field voltage is the regulator output times the
// rectified compound source. The error, clamped to VImin..VImax, passes a
// lead-lag with gain Kj (Tc, Tb); an amplifier Ka/(1 + s Ta), held between
// Vmin and Vmax, takes that less the field-voltage feedback VG = Kg Efd
// (Efd within 0..Efdmax, VG within 0..VGmax). Efd = Vr VB, handed to the
// machine within 0..Efdmax.
//
// Variables: Efd (algebraic), Vr, X3 the lead-lag state, then VB, VE, FEX
// and the field current (algebraic).

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/exciters/exciter_source.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { VIMAX = 1, VIMIN, KJ, TC, TB, KA, TA, VMAX, VMIN, KG, KP, KI, EFDMAX, KC, VGMAX };
enum { RATIO = 1, LAG_GAIN, FORWARD_GAIN, FEEDBACK_GAIN };  // WorkB

constexpr const char* kModel = "AVR15";

constexpr CtrlParam kParams[] = {
    {"VImax", "VImx", "pu", "upper limit of the voltage error", 0.2},
    {"VImin", "VImn", "pu", "lower limit of the voltage error", -0.2},
    {"Kj", "Kj  ", "pu", "regulator gain", 200.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant", 1.0},
    {"Tb(s)", "Tb  ", "s", "lag time constant", 10.0},
    {"Ka", "Ka", "pu", "amplifier gain", 8.0, CtrlCheck::POSITIVE_ELSE_ONE},
    {"Ta(s)>0", "Ta", "s", "amplifier time constant", 0.4, CtrlCheck::PARAM_OR_DEFAULT},
    {"Vmax", "Vmax", "pu", "upper limit of the amplifier output", 1.0},
    {"Vmin", "Vmin", "pu", "lower limit of the amplifier output", 0.0},
    {"Kg", "Kg  ", "pu", "field-voltage feedback gain", 1.0},
    {"Kp", "Kp  ", "pu", "potential (voltage) gain of the compound source", 6.0},
    {"Ki", "Ki  ", "pu", "current gain of the compound source", 1.0},
    {"Efdmax", "Efdx", "pu", "upper limit of the field voltage", 7.0},
    {"Kc", "Kc  ", "pu", "rectifier loading factor", 0.2},
    {"VGmax", "VGmx", "pu", "upper limit of the feedback VG", 6.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "Vr", "X3", "Vb", "Vex", "Fex", "Ifd"};

ExcSource source(const REGT_REC& r) { return {r.P[KP], r.P[KI], r.P[KC]}; }

void derive(REGT_REC& r) {
  auto& w = r.WorkB;
  const LeadLag ll = LEAD_LAG(r.P[TC], r.P[TB]);
  w[RATIO] = ll.to_output();
  w[LAG_GAIN] = ll.to_state() * r.P[KJ];
  w[FORWARD_GAIN] = r.P[KA] * r.P[KJ] * w[RATIO];
  w[FEEDBACK_GAIN] = r.P[KA] * r.P[KG];
}

void check_first(REGT_REC& r, const EXTNUM& bus) { CHECK_LEADLAG_TCONSTS(kModel, "Tc", "Tb", bus, r.P[TC], r.P[TB]); }

void check(REGT_REC& r, const EXTNUM& bus) {
  CHECK_POSITIVE_ELSE_ONE(kModel, "Kj", bus, r.P[KJ]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VIMIN], r.P[VIMAX]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VMIN], r.P[VMAX]);
  double zero = 0.0;
  CHECK_INTEGRATOR_LIMITS(kModel, bus, zero, r.P[EFDMAX]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, zero, r.P[VGMAX]);
  derive(r);
}

double error_now(const REGT_REC& r) { return EXC_ERROR(r); }

// The field-voltage feedback from the field-voltage variable.
double feedback(const REGT_REC& r) {
  const double efd = CLAMP_TO_LIMITS(TDS_YN()[r.FirstState], 0.0, r.P[EFDMAX]);
  return CLAMP_TO_LIMITS(r.P[KG] * efd, 0.0, r.P[VGMAX]);
}

void init(int slot, REGT_REC& r, const MAQ_REC& m) {
  derive(r);
  const int f = r.FirstState;
  auto& y = TDS_YN();
  const double vb = EXC_SOURCE_INIT(slot, f + 3, source(r), m.Ifd);
  y[f] = m.Efd;
  TDS_SET_TIME_CONSTANT(f, 0.0);
  // No source voltage: the amplifier goes to the bound on the side needed.
  y[f + 1] = vb != 0.0 ? m.Efd / vb : (m.Efd > 0.0 ? r.P[VMAX] : (m.Efd < 0.0 ? r.P[VMIN] : 0.0));
  y[f + 1] = TDS_LIMIT_STATE(f + 1, r.P[VMIN], r.P[VMAX]);
  const double x0 = y[f + 1] / r.P[KA] + r.P[KG] * m.Efd;
  r.Vref = x0 / r.P[KJ] + r.Vc;
  TDS_SET_TIME_CONSTANT(f + 1, r.P[TA]);
  y[f + 2] = (1.0 - r.WorkB[RATIO]) * x0;
  TDS_SET_TIME_CONSTANT(f + 2, r.P[TB]);
}

void rows(int slot, REGT_REC& r) {
  EXC_REFRESH_SIGNALS(slot);
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  const auto& y = TDS_YN();
  const double fe = INSIDE_LIMITS_FLAG(error_now(r), r.P[VIMIN], r.P[VIMAX]);
  // Efd = Vr VB
  TDS_JAC_PUT(f, -1, -1.0);
  TDS_JAC_PUT(f + 1, 0, y[f + 3]);
  TDS_JAC_PUT(f + 3, 0, y[f + 1]);
  TDS_JAC_END_ROW();
  // Vr, empty while held at a bound
  const double c = TDS_STATE_FREE_COEF(f + 1);
  const double fb_inside =
      INSIDE_LIMITS_FLAG(y[f], 0.0, r.P[EFDMAX]) * INSIDE_LIMITS_FLAG(r.P[KG] * y[f], 0.0, r.P[VGMAX]);
  TDS_JAC_PUT(f, 0, -c * w[FEEDBACK_GAIN] * fb_inside);
  TDS_JAC_PUT(f + 1, 0, -c);
  TDS_JAC_PUT(f + 2, 0, c * r.P[KA]);
  EXC_ERROR_ENTRIES(slot, c * fe * w[FORWARD_GAIN]);
  TDS_JAC_END_ROW();
  // X3
  TDS_JAC_PUT(f + 2, -1, -1.0);
  EXC_ERROR_ENTRIES(slot, fe * w[LAG_GAIN]);
  TDS_JAC_END_ROW();
  EXC_SOURCE_ROWS(slot, f + 3, source(r));
}

void residual(int slot, REGT_REC& r) {
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  const auto& y = TDS_YN();
  const double el = CLAMP_TO_LIMITS(error_now(r), r.P[VIMIN], r.P[VIMAX]);
  TDS.F[f] += y[f + 3] * y[f + 1];
  TDS.F[f + 1] =
      TDS_LIMITED_DERIVATIVE(f + 1, w[FORWARD_GAIN] * el + r.P[KA] * (y[f + 2] - feedback(r)) - y[f + 1]);
  TDS.F[f + 2] += w[LAG_GAIN] * el;
  EXC_SOURCE_RESIDUAL(slot, f + 3, source(r));
}

void output_entries(int, REGT_REC& r, double value) {
  const int f = r.FirstState;
  TDS_JAC_PUT(f, 0, value * INSIDE_LIMITS_FLAG(TDS_YN()[f], 0.0, r.P[EFDMAX]));
}

double output(int, REGT_REC& r) { return CLAMP_TO_LIMITS(TDS_YN()[r.FirstState], 0.0, r.P[EFDMAX]); }

}  // namespace

const ExcModel AVR15_DEF = {15,   "AVR15",  "AVR15",  7,       kParams,        kPlot,  check, init,
                            rows, residual, nullptr,  output_entries, output, EXC_PLOT_REF_STATES,
                            check_first};

}  // namespace kelvora
