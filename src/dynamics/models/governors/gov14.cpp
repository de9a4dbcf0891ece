// Proportional-integral speed governor with droop on the measured electrical
// power: the error Wref - K1 w - R2 x4 (x4 the power through a lag Tp) feeds
// a non-windup integrator held within Pmin..Pmax and, with it, two lags; the
// output is clamped to Pmin..Pmax. Lmin and Lmax are kept with the line but
// take no part in the equations.
//
//   T1 dx1/dt = x2 - x1
//   T2 dx2/dt = Kp e + x3 - x2
//   dx3/dt = Ki e                       x3 in [Pmin, Pmax], non-windup
//   Tp dx4/dt = r Pe - x4
//   y = clamp(x1, Pmin, Pmax)

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/registry/checks.h"

namespace kelvora {

namespace {

enum { K1 = 1, R2, TP, KP, KI, T1, T2, LMIN, LMAX, PMIN, PMAX };
constexpr const char* kTag = "Gov14   ";

constexpr CtrlParam kParams[] = {
    {"K1", "K1  ", "", "weight of the machine speed in the error", 1.0},
    {"R2", "R2  ", "pu", "droop: weight of the measured electrical power in the error", 0.05},
    {"Tp(s)", "Tp  ", "s", "time constant of the electrical-power measure x4", 2.0},
    {"Kp", "Kp  ", "pu", "proportional gain", 0.5},
    {"Ki", "Ki  ", "1/s", "integral gain", 0.1},
    {"T1(s)", "T1  ", "s", "time constant of the output lag x1", 0.1},
    {"T2(s)", "T2  ", "s", "time constant of the lag x2 after the sum of the two parts", 0.6},
    {"Lmin", "Lmin", "pu", "lower limit of a pair that is checked, not used", -0.5},
    {"Lmax", "Lmax", "pu", "upper limit of a pair that is checked, not used", 1.15},
    {"Pmin", "Pmin", "pu", "lower limit of the integrator x3 and of the output", 0.0},
    {"Pmax", "Pmax", "pu", "upper limit of the integrator x3 and of the output", 1.0},
};
constexpr const char* kPlots[] = {"Wref(pu)", "Pm(pu)", "Integral(pu)", "Porport(pu)"};


void check(REGV_REC& r, const EXTNUM& bus) {
  CHECK_LIMITS_ORDER(kTag, bus, r.P[LMIN], r.P[LMAX]);
  CHECK_LIMITS_ORDER(kTag, bus, r.P[PMIN], r.P[PMAX]);
}

double error(const REGV_REC& r, int n, double w) { return r.Ref - r.P[K1] * w - r.P[R2] * TDS_YN()[n + 3]; }

void init(REGV_REC& r, int n, double p0) {
  Table<double>& y = TDS_YN();
  y[n] = p0;
  TDS_SET_TIME_CONSTANT(n, r.P[T1], 0);
  y[n + 1] = p0;
  TDS_SET_TIME_CONSTANT(n + 1, r.P[T2], 0);
  y[n + 2] = p0;
  TDS_SET_TIME_CONSTANT(n + 2, 1.0, 0);
  y[n + 2] = TDS_LIMIT_STATE(n + 2, r.P[PMIN], r.P[PMAX]);
  y[n + 3] = GOV_PE();
  TDS_SET_TIME_CONSTANT(n + 3, r.P[TP], 0);
  r.Ref = r.P[R2] * y[n + 3] + r.P[K1];
}

void jacobian(REGV_REC& r, int n, int speed) {
  TDS_JAC_PUT(n, -1, -1.0);
  TDS_JAC_PUT(n + 1, -1, 1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(speed, -1, -r.P[KP] * r.P[K1]);
  TDS_JAC_PUT(n + 1, -1, -1.0);
  TDS_JAC_PUT(n + 2, -1, 1.0);
  TDS_JAC_PUT(n + 3, -1, -r.P[KP] * r.P[R2]);
  TDS_JAC_END_ROW();
  const double c = TDS_STATE_FREE_COEF(n + 2);
  TDS_JAC_PUT(speed, 0, -r.P[K1] * c * r.P[KI]);
  TDS_JAC_PUT(n + 2, 0, 0.0);
  TDS_JAC_PUT(n + 3, 0, -r.P[R2] * c * r.P[KI]);
  TDS_JAC_END_ROW();
  GOV_PE_ENTRIES();
  TDS_JAC_PUT(n + 3, -1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(REGV_REC& r, int n, double w) {
  TDS.F[n + 1] += r.P[KP] * r.Ref;
  TDS.F[n + 2] = TDS_LIMITED_DERIVATIVE(n + 2, r.P[KI] * error(r, n, w));
  TDS.F[n + 3] += GOV_PE();
}

double output(const REGV_REC& r, int n) { return CLAMP_TO_LIMITS(TDS_YN()[n], r.P[PMIN], r.P[PMAX]); }

void output_entries(const REGV_REC& r, int n, double k) {
  TDS_JAC_PUT(n, 0, k * INSIDE_LIMITS_FLAG(TDS_YN()[n], r.P[PMIN], r.P[PMAX]));
}

double plot_value(const REGV_REC& r, int n, int k, double pm) {
  switch (k) {
    case 1: return r.Ref;
    case 2: return pm;
    case 3: return TDS_YN()[n + 2];
    case 4: return error(r, n, GOV_SPEED());
    default: return 0.0;
  }
}

}  // namespace

extern const GovModel GOV14_MODEL;
const GovModel GOV14_MODEL = {.keyword = "GOV14", .tag = kTag, .nstates = 4, .params = kParams, .plot_names = kPlots,
                              .check = check, .init = init, .jacobian = jacobian, .residual = residual,
                              .output = output, .output_entries = output_entries, .plot_value = plot_value};

}  // namespace kelvora
