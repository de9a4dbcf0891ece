// Speed governor with a turbine lead-lag: the droop R drives a first-order
// valve servo (T1), whose position, held within Pmin..Pmax without windup,
// passes through (1 + s T2)/(1 + s T3) to give the mechanical power on the
// machine's base.
//
//   T1 dx1/dt = (ref - w)/R - x1      x1 in [Pmin, Pmax], non-windup
//   T3 dx2/dt = (1 - T2/T3) x1 - x2
//   y = (T2/T3) x1 + x2

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { R = 1, T1 = 2, PMAX = 3, PMIN = 4, T2 = 5, T3 = 6 };
enum { LEAD_RATIO = 1, LAG_GAIN = 2, INV_R = 3 };

constexpr const char* kTag = "Gov09   ";

constexpr CtrlParam kParams[] = {
    {"R>0", "R   ", "pu", "permanent droop", 0.05, CtrlCheck::POSITIVE_ELSE, 0.001},
    {"T1(s)>0", "T1  ", "s", "valve servo time constant", 0.5, CtrlCheck::PARAM_OR_DEFAULT},
    {"Pmax(pu)", "Pmax", "pu", "upper limit of the valve position", 1.0},
    {"Pmin(pu)", "Pmin", "pu", "lower limit of the valve position", 0.0},
    {"T2(s)", "T2  ", "s", "turbine lead time constant", 2.0},
    {"T3(s)>0", "T3  ", "s", "turbine lag time constant", 6.0},
};
constexpr const char* kPlots[] = {"Pref(pu)", "Pm(pu)", "Gate(pu)"};

// The lead-lag pair is checked ahead of the single values.
void check_first(REGV_REC& r, const EXTNUM& bus) { CHECK_LEADLAG_TCONSTS(kTag, "T2  ", "T3  ", bus, r.P[T2], r.P[T3]); }

void check(REGV_REC& r, const EXTNUM& bus) {
  CHECK_LIMITS_ORDER(kTag, bus, r.P[PMIN], r.P[PMAX]);
}

void derive(REGV_REC& r) {
  const LeadLag turbine = LEAD_LAG(r.P[T2], r.P[T3]);
  r.WorkA[LEAD_RATIO] = turbine.to_output();
  r.WorkA[LAG_GAIN] = turbine.to_state();
  r.WorkA[INV_R] = 1.0 / r.P[R];
}

void init(REGV_REC& r, int n, double p0) {
  Table<double>& y = TDS_YN();
  r.Ref = r.P[R] * p0 + 1.0;
  y[n] = p0;
  TDS_SET_TIME_CONSTANT(n, r.P[T1]);
  y[n] = TDS_LIMIT_STATE(n, r.P[PMIN], r.P[PMAX]);
  // The lag starts from the unclamped power: a start beyond a limit shows.
  y[n + 1] = LeadLag{r.WorkA[LEAD_RATIO]}.rest_state(p0);
  TDS_SET_TIME_CONSTANT(n + 1, r.P[T3]);
}

void jacobian(REGV_REC& r, int n, int speed) {
  const double c = TDS_STATE_FREE_COEF(n);
  TDS_JAC_PUT(speed, 0, -c * r.WorkA[INV_R]);
  TDS_JAC_PUT(n, 0, -c);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n, -1, r.WorkA[LAG_GAIN]);
  TDS_JAC_PUT(n + 1, -1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(REGV_REC& r, int n, double w) {
  const double x1 = TDS_YN()[n];
  TDS.F[n] = TDS_LIMITED_DERIVATIVE(n, (r.Ref - w) * r.WorkA[INV_R] - x1);
}

double output(const REGV_REC& r, int n) {
  return LeadLag{r.WorkA[LEAD_RATIO]}.output(TDS_YN()[n], TDS_YN()[n + 1]).value;
}

void output_entries(const REGV_REC& r, int n, double k) {
  TDS_JAC_PUT(n, 0, k * r.WorkA[LEAD_RATIO]);
  TDS_JAC_PUT(n + 1, 0, k);
}

double plot_value(const REGV_REC& r, int n, int k, double pm) {
  return GOV_PLOT_REF_PM_STATES(r, n, k, pm, {0});
}

}  // namespace

extern const GovModel GOV09_MODEL;
const GovModel GOV09_MODEL = {.keyword = "GOV09", .tag = kTag, .nstates = 2, .params = kParams, .plot_names = kPlots,
                              .check_first = check_first, .check = check, .derive = derive, .init = init, .jacobian = jacobian,
                              .residual = residual, .output = output, .output_entries = output_entries,
                              .plot_value = plot_value};

}  // namespace kelvora
