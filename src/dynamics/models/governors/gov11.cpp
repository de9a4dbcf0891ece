// Droop speed governor behind a low-value gate against a load limiter: the
// speed demand (Wref - w)/R and the limiter's signal (1 + Ka) Plim - Ka x3,
// x3 a slow measure of the power, meet in the gate, which is switched once
// per accepted step and held through the iterations; the valve (T1) is held
// within Pmin..Pmax without windup and the turbine lag (T2) gives the power.
//
//   T1 dx1/dt = u - x1      u = the demand or the limiter's signal
//   T2 dx2/dt = x1 - x2
//   T3 dx3/dt = x2 - x3
//   y = x2

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/registry/checks.h"

namespace kelvora {

namespace {

enum { R = 1, T1, T2, T3, PLIM, KA, PMAX, PMIN };
enum { SELECT = 1 };  // +1 the speed demand passes, -1 the load limiter
constexpr const char* kTag = "Gov11   ";

constexpr CtrlParam kParams[] = {
    {"R>0", "R   ", "pu", "permanent droop", 0.05, CtrlCheck::POSITIVE_ELSE, 0.001},
    {"T1(s)>0", "T1  ", "s", "valve time constant", 0.5, CtrlCheck::PARAM_OR_DEFAULT},
    {"T2(s)", "T2  ", "s", "turbine time constant", 2.0},
    {"T3(s)", "T3  ", "s", "time constant of the power measure of the load limiter", 10.0},
    {"Plim", "Plim", "pu", "load limit", 1.0},
    {"Ka", "Ka  ", "pu", "gain of the load limiter", 50.0},
    {"Pmax(pu)", "Pmax", "pu", "upper limit of the valve state x1", 1.0},
    {"Pmin(pu)", "Pmin", "pu", "lower limit of x1", 0.0},
};
constexpr const char* kPlots[] = {"Wref(pu)", "Pm(pu)", "x1(pu)", "x2(pu)", "x3(pu)"};


void check(REGV_REC& r, const EXTNUM& bus) {
  CHECK_LIMITS_ORDER(kTag, bus, r.P[PMIN], r.P[PMAX]);
}

double demand(const REGV_REC& r, double w) { return (r.Ref - w) / r.P[R]; }
double limiter(const REGV_REC& r, int n) { return (1.0 + r.P[KA]) * r.P[PLIM] - r.P[KA] * TDS_YN()[n + 2]; }

void init(REGV_REC& r, int n, double p0) {
  Table<double>& y = TDS_YN();
  y[n + 2] = p0;
  TDS_SET_TIME_CONSTANT(n + 2, r.P[T3]);
  y[n + 1] = p0;
  TDS_SET_TIME_CONSTANT(n + 1, r.P[T2]);
  y[n] = p0;
  TDS_SET_TIME_CONSTANT(n, r.P[T1]);
  y[n] = TDS_LIMIT_STATE(n, r.P[PMIN], r.P[PMAX]);
  r.WorkA[SELECT] = 1.0;
  r.Ref = 1.0 + r.P[R] * p0;
}

void jacobian(REGV_REC& r, int n, int speed) {
  const double c = TDS_STATE_FREE_COEF(n);
  const bool speed_demand = r.WorkA[SELECT] > 0.0;
  TDS_JAC_PUT(speed, 0, speed_demand ? -c / r.P[R] : 0.0);
  TDS_JAC_PUT(n, 0, -c);
  TDS_JAC_PUT(n + 2, 0, speed_demand ? 0.0 : -c * r.P[KA]);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n, -1, 1.0);
  TDS_JAC_PUT(n + 1, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 1, -1, 1.0);
  TDS_JAC_PUT(n + 2, -1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(REGV_REC& r, int n, double w) {
  const double u = r.WorkA[SELECT] > 0.0 ? demand(r, w) : limiter(r, n);
  TDS.F[n] = TDS_LIMITED_DERIVATIVE(n, u - TDS_YN()[n]);
}

// The gate: the limiter takes over once its signal falls below the demand
// (a tie keeps the demand).
void discrete(REGV_REC& r, int n, int&) {
  r.WorkA[SELECT] = limiter(r, n) >= demand(r, GOV_SPEED()) ? 1.0 : -1.0;
}

double output(const REGV_REC&, int n) { return TDS_YN()[n + 1]; }

void output_entries(const REGV_REC&, int n, double k) { TDS_JAC_PUT(n + 1, 0, k); }

double plot_value(const REGV_REC& r, int n, int k, double pm) {
  return GOV_PLOT_REF_PM_STATES(r, n, k, pm, {0, 1, 2});
}

}  // namespace

extern const GovModel GOV11_MODEL;
const GovModel GOV11_MODEL = {.keyword = "GOV11", .tag = kTag, .nstates = 3, .params = kParams, .plot_names = kPlots,
                              .check = check, .init = init, .jacobian = jacobian, .residual = residual,
                              .output = output, .output_entries = output_entries, .plot_value = plot_value,
                              .discrete = discrete};

}  // namespace kelvora
