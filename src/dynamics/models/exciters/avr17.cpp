// AVR17: a field-controlled alternator-rectifier exciter with an exciter
// field-current limiter. The error less a rate feedback of the exciter field
// voltage VFE passes a lead-lag (Tc, Tb) and a regulator (Ka, Ta) whose
// output VA is held between VAmin and VAmax. The exciter field signal VR is
// Kb times the regulator branch VA - KH VFE or, through a low-value gate
// while the machine has an over-excitation limiter, the limiter branch
// KL (Vlr - VFE); VR is clamped to VRmin..VRmax. The alternator Te dVE/dt =
// VR - VFE, VFE = (KE + SE(VE)) VE + KD Ifd, VE held between 1e-7 and 1e10;
// Efd = FEX(KC Ifd / VE) VE behind the rectifier.
//
// Variables: x1 the lead-lag state, VA, x3 the rate feedback state, VE and
// the field current (algebraic).

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum {
  TB = 1, TC, KA, TA, VAMAX, VAMIN, KB, VRMAX, VRMIN, TE, KL, KH, KF, TF, KC, KD, KE, VLR,
  E1, SE1, E2, SE2, ASAT, BSAT
};
// WorkA: the gate weights of the regulator and limiter branches.
enum { WR = 1, WL };
// WorkB: derived constants.
enum { RATIO = 1, ONE_MINUS_RATIO, KF_TF, RATIO_KA };

constexpr const char* kModel = "AVR17";

constexpr CtrlParam kParams[] = {
    {"Tb(s)", "Tb  ", "s", "lag time constant of the lead-lag", 1.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the lead-lag", 1.0},
    {"Ka", "Ka  ", "pu", "regulator gain", 200.0},
    {"Ta(s)>0", "Ta", "s", "regulator time constant", 0.02, CtrlCheck::PARAM_OR_DEFAULT},
    {"VAmax", "VAmx", "pu", "upper limit of the regulator output VA", 8.0},
    {"VAmin", "VAmn", "pu", "lower limit of VA", -8.0},
    {"Kb", "Kb  ", "pu", "second-stage gain to the exciter field", 25.0},
    {"VRmax", "VRmx", "pu", "upper clamp of the field signal VR", 100.0},
    {"VRmin", "VRmn", "pu", "lower clamp of VR", -100.0},
    {"Te(s)>0", "Te", "s", "exciter time constant", 0.6, CtrlCheck::PARAM_OR_DEFAULT},
    {"KL", "KL  ", "pu", "gain of the limiter branch", 20.0},
    {"KH", "KH  ", "pu", "exciter field-voltage feedback gain of the regulator branch", 1.0},
    {"Kf", "Kf  ", "pu", "rate feedback gain", 0.03},
    {"Tf(s)", "Tf  ", "s", "rate feedback time constant", 1.0},
    {"KC", "KC  ", "pu", "rectifier loading factor", 0.28},
    {"KD", "KD  ", "pu", "demagnetising factor", 0.35},
    {"KE", "KE  ", "pu", "exciter field constant", 1.0},
    {"Vlr", "Vlr ", "pu", "exciter field-voltage level of the limiter branch", 4.4},
    {"E1", "E1  ", "pu", "first saturation voltage", 4.4},
    {"S(E1)", "SE1 ", "", "saturation output at E1", 0.037},
    {"E2", "E2  ", "pu", "second saturation voltage", 3.3},
    {"S(E2)", "SE2 ", "", "saturation output at E2", 0.012},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2", "X3", "X4", "X5"};

void derive(REGT_REC& r) {
  auto& w = r.WorkB;
  if (r.P[KA] == 0.0) r.P[KA] = 1e-10;
  if (r.P[KB] == 0.0) r.P[KB] = 1e-10;
  const LeadLag ll = LEAD_LAG(r.P[TC], r.P[TB]);
  w[RATIO] = ll.to_output();
  w[ONE_MINUS_RATIO] = ll.to_state();
  w[KF_TF] = r.P[TF] == 0.0 ? 0.0 : r.P[KF] / r.P[TF];
  w[RATIO_KA] = w[RATIO] * r.P[KA];
}

void check_first(REGT_REC& r, const EXTNUM& bus) {
  EXC_SAT_QUAD_COEFFS(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[ASAT], r.P[BSAT], bus);
  CHECK_LEADLAG_TCONSTS(kModel, "Tc", "Tb", bus, r.P[TC], r.P[TB]);
}

void check(REGT_REC& r, const EXTNUM& bus) {
  if (r.P[KF] != 0.0) CHECK_PARAM_OR_DEFAULT(kModel, "Tf", bus, r.P[TF]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VAMIN], r.P[VAMAX]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VRMIN], r.P[VRMAX]);
  derive(r);
}

// The exciter field voltage and its derivative with respect to VE.
struct Field {
  double vx, vfe, q;
};

Field field(const REGT_REC& r) {
  const int n = r.FirstState;
  const double ve = TDS_YN()[n + 3];
  Field x;
  x.vx = EXC_QUAD_VX(ve, r.P[KE], r.P[ASAT], r.P[BSAT]);
  x.vfe = x.vx + r.P[KD] * TDS_YN()[n + 4];
  x.q = EXC_QUAD_VX_SLOPE(ve, r.P[KE], r.P[ASAT], r.P[BSAT]);
  return x;
}

// The field signal before its clamp.
double vr_unlimited(const REGT_REC& r, double vfe) {
  const double va = TDS_YN()[r.FirstState + 1];
  return r.P[KB] * (r.WorkA[WR] * (va - r.P[KH] * vfe) + r.WorkA[WL] * r.P[KL] * (r.P[VLR] - vfe));
}

void init(int, REGT_REC& r, const MAQ_REC& m) {
  EXC_SAT_QUAD_FIT(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[ASAT], r.P[BSAT]);
  derive(r);
  r.WorkA[WR] = 1.0;
  r.WorkA[WL] = 0.0;
  const int n = r.FirstState;
  const auto& w = r.WorkB;
  auto& y = TDS_YN();
  EXC_IFD_INIT(n + 4, m);
  EXC_RECT_VE_INIT(n + 3, kModel, m, r.P[KC], m.Ifd);
  TDS_SET_TIME_CONSTANT(n + 3, r.P[TE]);
  const double vfe = field(r).vfe;
  y[n + 2] = w[KF_TF] * vfe;
  TDS_SET_TIME_CONSTANT(n + 2, r.P[TF]);
  y[n + 1] = (1.0 / r.P[KB] + r.P[KH]) * vfe;
  y[n + 1] = TDS_LIMIT_STATE(n + 1, r.P[VAMIN], r.P[VAMAX]);
  TDS_SET_TIME_CONSTANT(n + 1, r.P[TA]);
  const double u0 = y[n + 1] / r.P[KA];
  y[n] = w[ONE_MINUS_RATIO] * u0;
  TDS_SET_TIME_CONSTANT(n, r.P[TB]);
  r.Vref = u0 + r.Vc;
}

void rows(int slot, REGT_REC& r) {
  EXC_REFRESH_SIGNALS(slot);
  const int n = r.FirstState;
  const auto& w = r.WorkB;
  const Field x = field(r);
  const double kd = r.P[KD];
  // x1
  const double a = w[ONE_MINUS_RATIO];
  TDS_JAC_PUT(n, -1, -1.0);
  TDS_JAC_PUT(n + 2, -1, a);
  TDS_JAC_PUT(n + 3, 0, -a * w[KF_TF] * x.q);
  TDS_JAC_PUT(n + 4, -1, -a * w[KF_TF] * kd);
  EXC_ERROR_ENTRIES(slot, a);
  TDS_JAC_END_ROW();
  // VA, empty while held at a bound
  const double c = TDS_STATE_FREE_COEF(n + 1);
  const double b = c * w[RATIO_KA];
  TDS_JAC_PUT(n, 0, c * r.P[KA]);
  TDS_JAC_PUT(n + 1, 0, -c);
  TDS_JAC_PUT(n + 2, 0, b);
  TDS_JAC_PUT(n + 3, 0, -b * w[KF_TF] * x.q);
  TDS_JAC_PUT(n + 4, 0, -b * w[KF_TF] * kd);
  EXC_ERROR_ENTRIES(slot, b);
  TDS_JAC_END_ROW();
  // x3
  TDS_JAC_PUT(n + 2, -1, -1.0);
  TDS_JAC_PUT(n + 3, 0, w[KF_TF] * x.q);
  TDS_JAC_PUT(n + 4, -1, w[KF_TF] * kd);
  TDS_JAC_END_ROW();
  // VE, empty while held at a bound
  const double ce = TDS_STATE_FREE_COEF(n + 3);
  const double g = INSIDE_LIMITS_FLAG(vr_unlimited(r, x.vfe), r.P[VRMIN], r.P[VRMAX]);
  const double gr = g * r.P[KB] * r.WorkA[WR], gl = g * r.P[KB] * r.P[KL] * r.WorkA[WL];
  const double through = 1.0 + r.P[KH] * gr + gl;
  TDS_JAC_PUT(n + 1, 0, ce * gr);
  TDS_JAC_PUT(n + 3, 0, -ce * x.q * through);
  TDS_JAC_PUT(n + 4, 0, -ce * kd * through);
  TDS_JAC_END_ROW();
  EXC_IFD_ROW(n + 4);
}

void residual(int slot, REGT_REC& r) {
  const int n = r.FirstState;
  const auto& w = r.WorkB;
  const auto& y = TDS_YN();
  const Field x = field(r);
  const double e = EXC_ERROR(r);
  TDS.F[n] += w[ONE_MINUS_RATIO] * (e - w[KF_TF] * x.vx);
  TDS.F[n + 1] = TDS_LIMITED_DERIVATIVE(
      n + 1, r.P[KA] * y[n] + w[RATIO_KA] * (e + y[n + 2]) - w[RATIO_KA] * w[KF_TF] * x.vfe - y[n + 1]);
  TDS.F[n + 2] += w[KF_TF] * x.vx;
  const double vr = CLAMP_TO_LIMITS(vr_unlimited(r, x.vfe), r.P[VRMIN], r.P[VRMAX]);
  TDS.F[n + 3] = TDS_LIMITED_DERIVATIVE(n + 3, vr - x.vfe);
  EXC_IFD_RESIDUAL(n + 4, MAQ[slot]);
}

void limits(int slot, REGT_REC& r, int& changed) {
  if (OEL_SLOT_TYPE(slot) == 0) return;
  double zero = 0.0;
  OEL_MODEL_EQUATIONS(7, slot, zero);
  const double vfe = field(r).vfe;
  const double h = TDS_YN()[r.FirstState + 1] - r.P[KH] * vfe;
  const double l = r.P[KL] * (r.P[VLR] - vfe);
  double out = 0.0;
  LV_GATE_SWITCH(h, l, out, r.WorkA[WR], r.WorkA[WL], changed);
}

// VE and the field current are variables 3 and 4, as the shared rectifier
// pieces take them.
void output_entries(int, REGT_REC& r, double value) { EXC_RECT_EFD_ENTRIES(r, r.P[KC], value); }

double output(int, REGT_REC& r) { return EXC_RECT_EFD(r, r.P[KC]); }

}  // namespace

const ExcModel AVR17_DEF = {17,   "AVR17",  "AC2",  5,       kParams,        kPlot,  check, init,
                            rows, residual, limits, output_entries, output, EXC_PLOT_REF_EFD_STATES,
                            check_first};

}  // namespace kelvora
