// AVR13: a DC exciter of the IEEE type 2 structure. The error less the rate
// feedback passes a lead-lag (Tc, Tb) and a regulator (Ka, Ta) held between
// VRmin and VRmax without windup; VA, the regulator output clamped to
// VAmin..VAmax, drives the exciter 1/(Ke + SE(Efd) + s Te) and a rate
// feedback s Kf/((1 + s Tf1)(1 + s Tf2)) taken from VA.
//
// States: x1 the lead-lag state, x2 the rate feedback VF, x3 the first
// feedback lag, x4 the regulator output VR, x5 Efd.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { KA = 1, TA, TB, TC, VRMAX, VRMIN, KE, TE, KF, TF1, TF2, E1, SE1, E2, SE2, VAMAX, VAMIN, ASAT, BSAT };
enum { RATIO = 1, ONE_MINUS_RATIO, KF_TF1, KA_RATIO };  // WorkB

constexpr const char* kModel = "AVR13";

constexpr CtrlParam kParams[] = {
    {"Ka", "Ka  ", "pu", "regulator gain", 100.0},
    {"Ta(s)>0", "Ta", "s", "regulator time constant", 0.02, CtrlCheck::PARAM_OR_DEFAULT},
    {"Tb(s)", "Tb  ", "s", "lag time constant of the lead-lag", 1.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the lead-lag", 1.0},
    {"VRmax", "VRmx", "pu", "upper limit of the regulator output X4", 14.0},
    {"VRmin", "VRmn", "pu", "lower limit of X4", -14.0},
    {"Ke", "Ke  ", "pu", "exciter constant", 1.0},
    {"Te(s)", "Te  ", "s", "exciter time constant", 1.3},
    {"Kf", "Kf  ", "pu", "rate-feedback gain", 0.02},
    {"Tf1(s)", "Tf1 ", "s", "first rate-feedback time constant", 0.6},
    {"Tf2(s)", "Tf2 ", "s", "second rate-feedback time constant", 1.2},
    {"E1", "E1  ", "pu", "field voltage of the first saturation point", 2.3},
    {"S(E1)", "SE1 ", "", "saturation value at E1", 0.1},
    {"E2", "E2  ", "pu", "field voltage of the second saturation point", 3.1},
    {"S(E2)", "SE2 ", "", "saturation value at E2", 0.33},
    {"VAmax", "VAmx", "pu", "upper bound of VA", 10000.0},
    {"VAmin", "VAmn", "pu", "lower bound of VA", -10000.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2", "X3", "X4", "X5"};

void derive(REGT_REC& r) {
  auto& w = r.WorkB;
  if (r.P[KA] == 0.0) r.P[KA] = 1e-10;
  const LeadLag ll = LEAD_LAG_OR_NONE(r.P[TC], r.P[TB]);
  w[RATIO] = ll.to_output();
  w[ONE_MINUS_RATIO] = ll.to_state();
  w[KF_TF1] = r.P[TF1] == 0.0 ? 0.0 : r.P[KF] / r.P[TF1];
  w[KA_RATIO] = r.P[KA] * w[RATIO];
}

void check_first(REGT_REC& r, const EXTNUM& bus) {
  EXC_SAT_QUAD_COEFFS(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[ASAT], r.P[BSAT], bus);
}

void check(REGT_REC& r, const EXTNUM& bus) {
  if (r.P[KF] != 0.0) CHECK_PARAM_OR_DEFAULT(kModel, "Tf1", bus, r.P[TF1]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VRMIN], r.P[VRMAX]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VAMIN], r.P[VAMAX]);
  derive(r);
}

// The exciter's saturated term (Ke + SE(Efd)) Efd and its slope.
double vx(const REGT_REC& r, double efd) { return EXC_QUAD_VX(efd, r.P[KE], r.P[ASAT], r.P[BSAT]); }
double vx_slope(const REGT_REC& r, double efd) { return EXC_QUAD_VX_SLOPE(efd, r.P[KE], r.P[ASAT], r.P[BSAT]); }

double va(const REGT_REC& r) { return CLAMP_TO_LIMITS(TDS_YN()[r.FirstState + 3], r.P[VAMIN], r.P[VAMAX]); }

void init(int, REGT_REC& r, const MAQ_REC& m) {
  EXC_SAT_QUAD_FIT(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[ASAT], r.P[BSAT]);
  derive(r);
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  auto& y = TDS_YN();
  y[f + 4] = m.Efd;
  TDS_SET_TIME_CONSTANT(f + 4, r.P[TE]);
  y[f + 3] = vx(r, y[f + 4]);
  y[f + 3] = TDS_LIMIT_STATE(f + 3, r.P[VRMIN], r.P[VRMAX]);
  TDS_SET_TIME_CONSTANT(f + 3, r.P[TA]);
  y[f + 2] = w[KF_TF1] * y[f + 3];
  TDS_SET_TIME_CONSTANT(f + 2, r.P[TF1]);
  y[f + 1] = 0.0;
  TDS_SET_TIME_CONSTANT(f + 1, r.P[TF2]);
  const double u0 = y[f + 3] / r.P[KA];
  y[f] = w[ONE_MINUS_RATIO] * u0;
  TDS_SET_TIME_CONSTANT(f, r.P[TB]);
  r.Vref = u0 + r.Vc;
}

void rows(int slot, REGT_REC& r) {
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  // x1
  TDS_JAC_PUT(f, -1, -1.0);
  TDS_JAC_PUT(f + 1, -1, -w[ONE_MINUS_RATIO]);
  EXC_ERROR_ENTRIES(slot, w[ONE_MINUS_RATIO]);
  TDS_JAC_END_ROW();
  const double g = INSIDE_LIMITS_FLAG(TDS_YN()[f + 3], r.P[VAMIN], r.P[VAMAX]);
  // x2
  TDS_JAC_PUT(f + 1, -1, -1.0);
  TDS_JAC_PUT(f + 2, -1, -1.0);
  TDS_JAC_PUT(f + 3, 0, w[KF_TF1] * g);
  TDS_JAC_END_ROW();
  // x3
  TDS_JAC_PUT(f + 2, -1, -1.0);
  TDS_JAC_PUT(f + 3, 0, w[KF_TF1] * g);
  TDS_JAC_END_ROW();
  // x4, empty while held at a bound
  const double c = TDS_STATE_FREE_COEF(f + 3);
  TDS_JAC_PUT(f, 0, c * r.P[KA]);
  TDS_JAC_PUT(f + 1, 0, -c * w[KA_RATIO]);
  TDS_JAC_PUT(f + 3, 0, -c);
  EXC_ERROR_ENTRIES(slot, c * w[KA_RATIO]);
  TDS_JAC_END_ROW();
  // x5
  const double efd = TDS_YN()[f + 4];
  TDS_JAC_PUT(f + 3, 0, g);
  TDS_JAC_PUT(f + 4, 0,
              -vx_slope(r, efd));
  TDS_JAC_END_ROW();
}

void residual(int, REGT_REC& r) {
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  const auto& y = TDS_YN();
  const double u = EXC_ERROR(r);
  TDS.F[f] += w[ONE_MINUS_RATIO] * u;
  const double a = va(r);
  TDS.F[f + 1] += w[KF_TF1] * a;
  TDS.F[f + 2] += w[KF_TF1] * a;
  TDS.F[f + 3] = TDS_LIMITED_DERIVATIVE(f + 3, r.P[KA] * y[f] + w[KA_RATIO] * (u - y[f + 1]) - y[f + 3]);
  TDS.F[f + 4] = a - vx(r, y[f + 4]);
}

void output_entries(int, REGT_REC& r, double value) { TDS_JAC_PUT(r.FirstState + 4, 0, value); }

double output(int, REGT_REC& r) { return TDS_YN()[r.FirstState + 4]; }

}  // namespace

const ExcModel AVR13_DEF = {13,   "AVR13",  "IEEEX2", 5,       kParams,        kPlot,  check, init,
                            rows, residual, nullptr,  output_entries, output, EXC_PLOT_REF_EFD_STATES,
                            check_first};

}  // namespace kelvora
