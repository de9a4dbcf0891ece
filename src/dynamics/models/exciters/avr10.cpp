// AVR10: a field-controlled alternator-rectifier exciter whose field drive
// is Kr Efd VA. The error Vref + Vs + Voel - Vc passes a lead-lag, meets the
// UEL signal in a high-value gate and, less a washout of a piecewise-linear
// function of Efd, drives the regulator lag (VA held in [Vmin, Vmax]). The
// exciter alternator's output Ve is held in [VEmin, VEmax], VEmax keeping
// its field voltage at Vfemax. Efd = FEX(Kc Ifd / Ve) Ve.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/exciters/exciter_ac.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/exciters/exciter_gates.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {

// One-based indexes into P. The first 21 follow the order of kParams, so an entry must be added or
// moved in both places; SAT_A and SAT_B come after them and hold the fitted saturation
// coefficients, which are not read in.
enum { TB = 1, TC, KA, TA, VMAX, VMIN, TE, VEMIN, KR, KF, TF, KN, EFDN, KC, KD, KE, VFEMAX, E1, SE1, E2, SE2,
       SAT_A, SAT_B };
enum { X1 = 0, VA = 1, X3 = 2, VE = 3, IFD = 4 };  // offsets from the first variable
// Weights kept in WorkA for the two inputs of the high-value gate: WI multiplies the lead-lag
// output, WU the UEL signal.
enum { WI = EXC_GATE_WA, WU = EXC_GATE_WU };

// Ka, Kr and Tf carry checks against unusable values because init divides by all three, and the
// feedback terms divide by Tf at each evaluation.
constexpr CtrlParam kParams[] = {
    {"Tb(s)", "Tb  ", "s", "lag time constant of the lead-lag", 1.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the lead-lag", 1.0},
    {"Ka", "Ka  ", "pu", "regulator gain", 50.0, CtrlCheck::NONZERO_ELSE, 1.0e-10},
    {"Ta(s)>0", "Ta  ", "s", "regulator time constant", 0.02, CtrlCheck::PARAM_OR_DEFAULT},
    {"Vmax", "Vmax", "pu", "upper limit of the regulator output VA", 1.0},
    {"Vmin", "Vmin", "pu", "lower limit of VA", -1.0},
    {"Te(s)>0", "Te  ", "s", "exciter time constant", 1.2, CtrlCheck::PARAM_OR_DEFAULT},
    {"VEmin", "VEmn", "pu", "lower limit of the exciter output voltage Ve", 0.8},
    {"Kr", "Kr  ", "pu", "gain of the exciter field drive Kr Efd VA", 3.77, CtrlCheck::NONZERO_ELSE, 1.0e-10},
    {"Kf", "Kf  ", "pu", "rate feedback slope up to Efdn", 0.14},
    {"Tf(s)", "Tf  ", "s", "rate feedback time constant", 1.0, CtrlCheck::PARAM_OR_DEFAULT},
    {"Kn", "Kn  ", "pu", "rate feedback slope above Efdn", 0.05},
    {"Efdn", "Efdn", "pu", "field voltage at which the slope changes", 2.36},
    {"Kc", "Kc  ", "pu", "rectifier loading factor", 0.1},
    {"Kd", "Kd  ", "pu", "demagnetising factor", 0.5},
    {"Ke", "Ke  ", "pu", "exciter field constant", 1.0},
    {"Vfemax", "Vfem", "pu", "upper limit of the exciter field voltage VFE", 16.0},
    {"E1", "E1  ", "pu", "first saturation voltage", 6.24},
    {"S(E1)", "SE1 ", "", "saturation output at E1", 1.14},
    {"E2", "E2  ", "pu", "second saturation voltage", 4.68},
    {"S(E2)", "SE2 ", "", "saturation output at E2", 0.1},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2", "X3", "X4", "X5"};

void check_first(REGT_REC& r, const EXTNUM& bus) {
  EXC_SAT_QUAD_COEFFS(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[SAT_A], r.P[SAT_B], bus);
  CHECK_LEADLAG_TCONSTS("AVR10", "Tc  ", "Tb  ", bus, r.P[TC], r.P[TB]);
}

void check(REGT_REC& r, const EXTNUM& bus) { CHECK_INTEGRATOR_LIMITS("AVR10", bus, r.P[VMIN], r.P[VMAX]); }

// Ke goes in as given: there is no automatic choice for a Ke of 0 here, unlike in AVR08 and AVR09.
ExcAcExciter exciter(const REGT_REC& r) {
  return {r.P[KE], r.P[KD], r.P[KC], r.P[SAT_A], r.P[SAT_B]};
}

LeadLag lead_lag_block(const REGT_REC& r) { return LEAD_LAG(r.P[TC], r.P[TB]); }
double error_signal(const REGT_REC& r) { return r.Vref + r.Vs + r.Voel - r.Vc; }
// The rate feedback's function of the field voltage: slope Kf up to Efdn,
// Kn above.
double feedback_curve(const REGT_REC& r, double efd) {
  // The second branch starts from the value reached at Efdn, so the curve has a corner there but
  // no jump. With the default parameters, Efd = 3 gives 0.14 * 2.36 + 0.05 * 0.64 = 0.3624.
  return efd <= r.P[EFDN] ? r.P[KF] * efd : r.P[KF] * r.P[EFDN] + r.P[KN] * (efd - r.P[EFDN]);
}
// Already divided by Tf, while feedback_curve is not and its callers divide. At exactly Efdn both
// functions take the Kf branch, which keeps the Jacobian in step with the residual.
double feedback_slope(const REGT_REC& r, double efd) { return (efd > r.P[EFDN] ? r.P[KN] : r.P[KF]) / r.P[TF]; }
double lead_lag(const REGT_REC& r) { return lead_lag_block(r).output(error_signal(r), TDS_YN()[r.FirstState + X1]).value; }

// Works backwards from the field voltage: Ve, then the VA that sustains it, then the lead-lag
// input, then the Vref that makes the error equal that input. Each step reads the one before, so
// the order matters.
void init(int, REGT_REC& r, const MAQ_REC& m) {
  EXC_SAT_QUAD_FIT(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[SAT_A], r.P[SAT_B]);
  const int n = r.FirstState;
  auto& y = TDS_YN();
  const ExcAcExciter x = exciter(r);
  EXC_GATES_INIT(r, false);
  EXC_AC_START_EXCITER(r, x, m, "AVR10", true, r.P[VFEMAX], r.P[VEMIN]);
  TDS_SET_TIME_CONSTANT(n + VE, r.P[TE]);
  // The washout starts at rest: x3 equals the curve over Tf, so x3 - g in the VA equation is 0 at
  // this field voltage.
  y[n + X3] = feedback_curve(r, m.Efd) / r.P[TF];
  TDS_SET_TIME_CONSTANT(n + X3, r.P[TF]);
  // At rest the drive Kr Efd VA equals VFE, which gives VA by division. With Kr = 3.77, Efd = 2
  // and VFE = 7.54, VA starts at 1.0.
  const double vfe = EXC_AC_VFE(x, y[n + VE], m.Ifd);
  // Without a field voltage the drive Kr Efd VA is 0 whatever VA: start at 0.
  y[n + VA] = m.Efd != 0.0 ? vfe / (r.P[KR] * m.Efd) : 0.0;
  y[n + VA] = TDS_LIMIT_STATE(n + VA, r.P[VMIN], r.P[VMAX]);
  TDS_SET_TIME_CONSTANT(n + VA, r.P[TA]);
  // Taken after VA has been limited, so Vref and x1 agree with the VA actually held.
  const double u0 = y[n + VA] / r.P[KA];
  y[n + X1] = lead_lag_block(r).rest_state(u0);
  TDS_SET_TIME_CONSTANT(n + X1, r.P[TB]);
  r.Vref = u0 + r.Vc;
}

// Derivatives of residual, row by row in the order of the variable offsets. Entries put with -1
// are linear terms that residual leaves out, such as -x1; those put with 0 belong to terms it
// writes out. A change to one function needs the matching change in the other.
void rows(int slot, REGT_REC& r) {
  const int n = r.FirstState;
  const auto& y = TDS_YN();
  EXC_REFRESH_SIGNALS(slot);
  const ExcAcExciter x = exciter(r);
  const LeadLag ll = lead_lag_block(r);
  const double rr = ll.to_output(), ka = r.P[KA], kr = r.P[KR];
  const double wi = r.WorkA[WI], wu = r.WorkA[WU];
  const double efd = EXC_RECT_EFD(r, x.kc);
  double ev = 0.0, ei = 0.0;
  // Slopes of Efd to Ve (ev) and to Ifd (ei). Efd is not a variable of its own, so each term
  // containing it spreads over these two columns.
  EXC_AC_FIELD_SLOPES(r, x.kc, ev, ei);
  const double s = feedback_slope(r, efd);
  const double q = EXC_AC_VFE_SLOPE(x, y[n + VE]);
  // Entries of k e (Vc with -k, the stabiliser and the OEL with k) and of
  // kuel Vuel.
  auto signal_entries = [&](double k, double kuel) {
    EXC_VC_ENTRIES(slot, -k);
    EXC_VS_ENTRIES(slot, k);
    EXC_VUEL_ENTRIES(slot, kuel);
    EXC_VOEL_ENTRIES(slot, k);
    REGT.point_at(slot);
  };
  // x1
  signal_entries(ll.to_state(), 0.0);
  TDS_JAC_PUT(n + X1, -1, -1.0);
  TDS_JAC_END_ROW();
  // VA
  const double c2 = TDS_STATE_FREE_COEF(n + VA);
  // The UEL joins after the lead-lag, so it enters this row but not that of x1. Every entry
  // carries c2, the counterpart of TDS_LIMITED_DERIVATIVE in residual.
  signal_entries(c2 * wi * rr * ka, c2 * ka * wu);
  TDS_JAC_PUT(n + X1, 0, c2 * ka * wi);
  TDS_JAC_PUT(n + VA, 0, -c2);
  TDS_JAC_PUT(n + X3, 0, c2 * ka);
  TDS_JAC_PUT(n + VE, 0, -c2 * s * ka * ev);
  TDS_JAC_PUT(n + IFD, 0, -c2 * s * ka * ei);
  TDS_JAC_END_ROW();
  // x3
  TDS_JAC_PUT(n + X3, -1, -1.0);
  TDS_JAC_PUT(n + VE, 0, s * ev);
  TDS_JAC_PUT(n + IFD, 0, s * ei);
  TDS_JAC_END_ROW();
  // Ve
  const double c4 = TDS_STATE_FREE_COEF(n + VE);
  const double va = y[n + VA];
  TDS_JAC_PUT(n + VA, 0, c4 * kr * efd);
  // Product rule: Ve acts on the drive through Efd at fixed VA, and on VFE through its own slope
  // q.
  TDS_JAC_PUT(n + VE, 0, c4 * (kr * va * ev - q));
  TDS_JAC_PUT(n + IFD, 0, c4 * (kr * va * ei - x.kd));
  TDS_JAC_END_ROW();
  EXC_IFD_ROW(n + IFD);
}

void residual(int slot, REGT_REC& r) {
  const int n = r.FirstState;
  const auto& y = TDS_YN();
  const ExcAcExciter x = exciter(r);
  const LeadLag ll = lead_lag_block(r);
  const double e = error_signal(r), rr = ll.to_output(), ka = r.P[KA];
  const double wi = r.WorkA[WI], wu = r.WorkA[WU];
  const double efd = EXC_RECT_EFD(r, x.kc);
  const double g = feedback_curve(r, efd) / r.P[TF];
  TDS.F[n + X1] += ll.to_state() * e;
  // Ka times (gated signal + x3 - g) - VA, multiplied out. The lead-lag output is x1 + rr e, hence
  // the separate e term. The gate weights are read as limits left them, not decided again here.
  const double d = ka * (wi * y[n + X1] + wu * r.Vuel + y[n + X3] - g) + rr * ka * wi * e - y[n + VA];
  TDS.F[n + VA] = TDS_LIMITED_DERIVATIVE(n + VA, d);
  TDS.F[n + X3] += g;
  const double vfe = EXC_AC_VFE(x, y[n + VE], y[n + IFD]);
  TDS.F[n + VE] = TDS_LIMITED_DERIVATIVE(n + VE, r.P[KR] * efd * y[n + VA] - vfe);
  EXC_IFD_RESIDUAL(n + IFD, MAQ[slot]);
}

// Decides the gate from the present lead-lag output, then renews the upper bound of Ve. That bound
// moves with Ifd because VFE contains Kd Ifd: at Kd = 0.5, one more unit of Ifd takes 0.5 of the
// room below Vfemax.
void limits(int slot, REGT_REC& r, int& changed) {
  EXC_GATES_DECIDE(slot, r, lead_lag(r), false, changed);
  REGT.point_at(slot);
  const int n = r.FirstState;
  TDS_SET_UPPER_LIMIT(n + VE, EXC_AC_VE_UPPER(exciter(r), r.P[VFEMAX], TDS_YN()[n + VE], TDS_YN()[n + IFD],
                                              r.P[VEMIN]));
}

// Must remain the derivative of output, scaled by value.
void output_entries(int, REGT_REC& r, double value) { EXC_RECT_EFD_ENTRIES(r, r.P[KC], value); }
double output(int, REGT_REC& r) { return EXC_RECT_EFD(r, r.P[KC]); }

}  // namespace

// The initialiser is positional. The 5 counts the four states and the field current, matching
// offsets X1 to IFD.
const ExcModel AVR10_DEF = {10,   "AVR10", "AC3A",   5,      kParams,        kPlot,  check,
                            init, rows,    residual, limits, output_entries, output, EXC_AC_PLOT_VALUE,
                            check_first};

}  // namespace kelvora
