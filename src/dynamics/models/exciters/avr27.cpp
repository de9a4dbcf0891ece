// AVR27: excitation system with a direct-current exciter of the DC1A kind.
// The voltage error, with the stabiliser and OEL outputs added and a rate
// feedback Kf Efd less its lag Tf subtracted, passes two lead-lags in
// series; their output and the UEL output meet at a high-value gate that
// drives the amplifier Ka / (1 + s Ta), limited without windup. The exciter
// is a lag Te with the constant Ke and saturation A e^(B Efd) through two
// points; its state is the field voltage.
//
// Variables: Efd, X1 amplifier output Vr, X2 first lead-lag, X3 rate
// feedback lag, X4 second lead-lag.


#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum {
  KA = 1, TA, KE, TE, TC, TB, KF, TF, VMIN, VMAX, E1, SE1, E2, SE2, TC1, TB1,
  SAT_A, SAT_B, VR_HI, VR_LO  // fitted saturation; limits of Vr in effect
};
enum { EFD = 0, X1, X2, X3, X4 };

// Tb, Vmin and Vmax have no default of their own in the data: a lead-lag
// that passes its input and the amplifier limits of +-1.
constexpr CtrlParam kParams[] = {
    {"Ka", "Ka  ", "pu", "amplifier gain", 50.0, CtrlCheck::POSITIVE_ELSE_ONE},
    {"Ta(s)>0", "Ta  ", "s", "amplifier time constant", 0.06, CtrlCheck::PARAM_OR_DEFAULT},
    {"Ke", "Ke  ", "pu", "exciter constant", 0.0},
    {"Te(s)", "Te  ", "s", "exciter time constant", 0.5, CtrlCheck::PARAM_OR_DEFAULT},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the first lead-lag", 1.0},
    {"Tb(s)>0", "Tb  ", "s", "lag time constant of the first lead-lag", 1.0},
    {"Kf", "Kf  ", "pu", "rate feedback gain", 0.1},
    {"Tf(s)", "Tf  ", "s", "rate feedback time constant", 1.0, CtrlCheck::PARAM_OR_DEFAULT},
    {"Vmin", "Vmin", "pu", "lower limit of the amplifier output Vr", -1.0},
    {"Vmax", "Vmax", "pu", "upper limit of Vr", 1.0},
    {"E1", "E1  ", "pu", "first saturation point, field voltage", 4.75},
    {"S(E1)", "SE1 ", "", "saturation at E1", 0.1},
    {"E2", "E2  ", "pu", "second saturation point, field voltage", 6.24},
    {"S(E2)", "SE2 ", "", "saturation at E2", 1.14},
    {"Tc1(s)", "Tc1 ", "s", "lead time constant of the second lead-lag", 1.0},
    {"Tb1(s)", "Tb1 ", "s", "lag time constant of the second lead-lag", 1.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2", "X3", "X4"};

void check_first(REGT_REC& r, const EXTNUM& bus) {
  auto& p = r.P;
  EXC_SAT_EXP_COEFFS(p[E1], p[SE1], p[E2], p[SE2], p[SAT_A], p[SAT_B], bus);
}

void check(REGT_REC& r, const EXTNUM& bus) {
  auto& p = r.P;
  CHECK_INTEGRATOR_LIMITS("AVR27", bus, p[VMIN], p[VMAX]);
}

LeadLag first_lead_lag(const REGT_REC& r) { return LEAD_LAG_OR_NONE(r.P[TC], r.P[TB]); }
LeadLag second_lead_lag(const REGT_REC& r) { return LEAD_LAG_OR_NONE(r.P[TC1], r.P[TB1]); }
double r1(const REGT_REC& r) { return first_lead_lag(r).a; }
double r2(const REGT_REC& r) { return second_lead_lag(r).a; }

// SE(Efd) with the exponent capped at 15.
double se(const REGT_REC& r, double efd) { return EXC_SAT_EXP(r.P[SAT_A], r.P[SAT_B], efd); }

// The voltage error ahead of the rate feedback: Vref - Vc + Vs + Voel.
double error(const REGT_REC& r) { return r.Vref - r.Vc + r.Vs + r.Voel; }

// The regulator signal after both lead-lags.
double ll2(const REGT_REC& r) {
  const auto& yn = TDS_YN();
  const int n = r.FirstState;
  const double w = error(r) - r.P[KF] * yn[n + EFD] + yn[n + X3];
  const double y1 = first_lead_lag(r).output(w, yn[n + X2]).value;
  return second_lead_lag(r).output(y1, yn[n + X4]).value;
}

void init(int, REGT_REC& r, const MAQ_REC& m) {
  EXC_SAT_EXP_FIT(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[SAT_A], r.P[SAT_B]);
  auto& p = r.P;
  auto& yn = TDS_YN();
  const int n = r.FirstState;
  const double a = r1(r), b = r2(r);
  EXC_WORD(r, 43) = a;
  EXC_WORD(r, 39) = b;
  const double sa = first_lead_lag(r).to_state(), sb = second_lead_lag(r).to_state();
  EXC_WORD(r, 46) = sa;
  EXC_WORD(r, 47) = p[KF] * sa;
  EXC_WORD(r, 40) = sb;
  EXC_WORD(r, 41) = a * sb;
  EXC_WORD(r, 42) = p[KF] * a * sb;
  EXC_WORD(r, 44) = p[KA] * a * b;
  EXC_WORD(r, 45) = p[KA] * a * b * p[KF];
  EXC_GATES_INIT(r, false);
  yn[n + EFD] = m.Efd;
  TDS_SET_TIME_CONSTANT(n + EFD, p[TE]);
  const double vr0 = (p[KE] + se(r, m.Efd)) * m.Efd;
  // Vmax 0: the limits of Vr from the operating point.
  p[VR_HI] = p[VMAX];
  p[VR_LO] = p[VMIN];
  if (p[VR_HI] == 0.0) {
    p[VR_HI] = vr0;
    p[VR_LO] = -vr0;
  }
  yn[n + X1] = vr0;
  yn[n + X1] = TDS_LIMIT_STATE(n + X1, p[VR_LO], p[VR_HI]);
  TDS_SET_TIME_CONSTANT(n + X1, p[TA], 1);
  const double vr = yn[n + X1];
  r.Vref = vr / p[KA] + r.Vc;
  yn[n + X2] = vr * sa / p[KA];
  TDS_SET_TIME_CONSTANT(n + X2, p[TB]);
  yn[n + X3] = p[KF] * m.Efd;
  TDS_SET_TIME_CONSTANT(n + X3, p[TF], 1);
  yn[n + X4] = vr * sb / p[KA];
  TDS_SET_TIME_CONSTANT(n + X4, p[TB1]);
  r.Vs = 0.0;
}

// The entries of c times the error's inputs that reach the lead-lags.
void error_entries(int slot, double c) {
  EXC_VC_ENTRIES(slot, -c);
  EXC_VS_ENTRIES(slot, c);
  EXC_VOEL_ENTRIES(slot, c);
}

void rows(int slot, REGT_REC& r) {
  const auto& p = r.P;
  const auto& yn = TDS_YN();
  const int n = r.FirstState;
  auto w = [&r](int k) { return EXC_WORD(r, k); };
  // Efd
  TDS_JAC_PUT(n + EFD, 0, -(p[KE] + EXC_SAT_EXP_SLOPE(p[SAT_A], p[SAT_B], yn[n + EFD])));
  TDS_JAC_PUT(n + X1, -1, 1.0);
  TDS_JAC_END_ROW();
  // X1 (Vr): the same columns held, on the UEL or on the regulator
  const bool free = TDS_STATE_FREE_COEF(n + X1) != 0.0;
  const bool reg = r.WorkA[1] != 0.0;
  const double c = free && reg ? 1.0 : 0.0;
  EXC_VC_ENTRIES(slot, -c * w(44));
  TDS_JAC_PUT(n + EFD, 0, -c * w(45));
  TDS_JAC_PUT(n + X1, 0, free ? -1.0 : 0.0);
  TDS_JAC_PUT(n + X2, 0, c * p[KA] * r2(r));
  TDS_JAC_PUT(n + X3, 0, c * w(44));
  TDS_JAC_PUT(n + X4, 0, c * p[KA]);
  EXC_VS_ENTRIES(slot, c * w(44));
  EXC_VUEL_ENTRIES(slot, free && !reg ? p[KA] : 0.0);
  EXC_VOEL_ENTRIES(slot, c * w(44));
  TDS_JAC_END_ROW();
  // X2
  TDS_JAC_PUT(n + EFD, -1, -w(47));
  TDS_JAC_PUT(n + X2, -1, -1.0);
  TDS_JAC_PUT(n + X3, -1, w(46));
  error_entries(slot, w(46));
  TDS_JAC_END_ROW();
  // X3
  TDS_JAC_PUT(n + EFD, -1, p[KF]);
  TDS_JAC_PUT(n + X3, -1, -1.0);
  TDS_JAC_END_ROW();
  // X4
  TDS_JAC_PUT(n + EFD, -1, -w(42));
  TDS_JAC_PUT(n + X2, -1, w(40));
  TDS_JAC_PUT(n + X3, -1, w(41));
  TDS_JAC_PUT(n + X4, -1, -1.0);
  error_entries(slot, w(41));
  TDS_JAC_END_ROW();
}

void residual(int, REGT_REC& r) {
  const auto& p = r.P;
  const auto& yn = TDS_YN();
  auto& f = TDS.F;
  const int n = r.FirstState;
  const double u = error(r);
  f[n + EFD] -= (p[KE] + se(r, yn[n + EFD])) * yn[n + EFD];
  const double g = r.WorkA[1] != 0.0 ? ll2(r) : r.Vuel;
  f[n + X1] = TDS_LIMITED_DERIVATIVE(n + X1, p[KA] * g - yn[n + X1]);
  f[n + X2] += EXC_WORD(r, 46) * u;
  f[n + X4] += EXC_WORD(r, 41) * u;
}

void limits(int slot, REGT_REC& r, int& changed) {
  if (UEL_SLOT_TYPE(slot) == 0) return;
  // The gate weighs the limiters' outputs against the regulator signal of
  // the voltage the last residual pass measured.
  EXC_REFRESH_CONTROLLER_SIGNALS(slot);
  EXC_GATES_DECIDE(slot, r, ll2(r), false, changed);
}

void output_entries(int, REGT_REC& r, double value) { TDS_JAC_PUT(r.FirstState + EFD, 0, value); }

double output(int, REGT_REC& r) { return TDS_YN()[r.FirstState + EFD]; }

double plot_value(int, const REGT_REC& r, int k) { return k == 1 ? r.Vref : TDS_YN()[r.FirstState + k - 2]; }

}  // namespace

const ExcModel AVR27_DEF = {27,   "AVR27",  "DC1A", 5,       kParams,        kPlot,  check,     init,
                            rows, residual, limits, output_entries, output, plot_value, check_first};

}  // namespace kelvora
