// Hydro governor: the speed deviation through a gain K and a lag T1 passes a
// lead-lag (1 + s T2)/(1 + s T3); the reference less that output is the gate,
// held within Pmin..Pmax, which drives the classical water column
// (1 - s Tw)/(1 + 0.5 s Tw). At a gate limit the lead-lag follows the limited
// output, so it does not wind up.
//
//   g = clamp(ref - x2 - (T2/T3) x1, Pmin, Pmax)
//   T1 dx1/dt = K (w - 1) - x1
//   T3 dx2/dt = x1 - ref + g
//   0.5 Tw dx3/dt = 3 g - x3
//   y = x3 - 2 g

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { K = 1, T1, T2, T3, PMAX, PMIN, TW };
enum { LEAD_RATIO = 1 };
constexpr const char* kTag = "Gov07   ";

// T3 follows the machine's 2H.
constexpr CtrlParam kParams[] = {
    {"K", "K   ", "pu", "gain on the speed deviation", 20.0},
    {"T1(s)", "T1  ", "s", "time constant of the speed-signal lag", 0.5},
    {"T2(s)", "T2  ", "s", "lead time constant", GOV_TW_RESET},
    {"T3(s)>0", "T3  ", "s", "lag time constant", 0.0},
    {"Pmax(pu)", "Pmax", "pu", "upper gate limit", 1.0},
    {"Pmin(pu)", "Pmin", "pu", "lower gate limit", 0.0},
    {"Tw(s)", "Tw  ", "s", "water time constant", 2.8, CtrlCheck::POSITIVE_ELSE, 0.005},
};
constexpr const char* kPlots[] = {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)"};

void scale_defaults(REGV_REC& r, double two_h) { r.P[T3] = GOV_TW_DROOP / two_h * GOV_TW_RESET * 20.0; }

void check(REGV_REC& r, const EXTNUM& bus) {
  CHECK_LEADLAG_TCONSTS(kTag, "T2  ", "T3  ", bus, r.P[T2], r.P[T3]);
  CHECK_LIMITS_ORDER(kTag, bus, r.P[PMIN], r.P[PMAX]);
}

void derive(REGV_REC& r) { r.WorkA[LEAD_RATIO] = LEAD_LAG(r.P[T2], r.P[T3]).to_output(); }

double gate_input(const REGV_REC& r, int n) {
  const Table<double>& y = TDS_YN();
  return r.Ref - y[n + 1] - r.WorkA[LEAD_RATIO] * y[n];
}
double gate(const REGV_REC& r, int n) { return CLAMP_TO_LIMITS(gate_input(r, n), r.P[PMIN], r.P[PMAX]); }
double gate_flag(const REGV_REC& r, int n) { return INSIDE_LIMITS_FLAG(gate_input(r, n), r.P[PMIN], r.P[PMAX]); }

void init(REGV_REC& r, int n, double p0) {
  Table<double>& y = TDS_YN();
  const double g0 = CLAMP_TO_LIMITS(p0, r.P[PMIN], r.P[PMAX]);
  r.Ref = g0;
  y[n + 2] = 3.0 * g0;
  TDS_SET_TIME_CONSTANT(n + 2, 0.5 * r.P[TW]);
  y[n + 1] = 0.0;
  TDS_SET_TIME_CONSTANT(n + 1, r.P[T3]);
  y[n] = 0.0;
  TDS_SET_TIME_CONSTANT(n, r.P[T1]);
}

void jacobian(REGV_REC& r, int n, int speed) {
  const double f = gate_flag(r, n), a = r.WorkA[LEAD_RATIO];
  TDS_JAC_PUT(speed, -1, r.P[K]);
  TDS_JAC_PUT(n, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n, 0, 1.0 - f * a);
  TDS_JAC_PUT(n + 1, 0, -f);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n, 0, -3.0 * f * a);
  TDS_JAC_PUT(n + 1, 0, -3.0 * f);
  TDS_JAC_PUT(n + 2, -1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(REGV_REC& r, int n, double) {
  const double g = gate(r, n);
  TDS.F[n] -= r.P[K];
  TDS.F[n + 1] = TDS_YN()[n] - r.Ref + g;
  TDS.F[n + 2] += 3.0 * g;
}

double output(const REGV_REC& r, int n) { return TDS_YN()[n + 2] - 2.0 * gate(r, n); }

void output_entries(const REGV_REC& r, int n, double k) {
  const double f = gate_flag(r, n);
  TDS_JAC_PUT(n, 0, 2.0 * k * f * r.WorkA[LEAD_RATIO]);
  TDS_JAC_PUT(n + 1, 0, 2.0 * k * f);
  TDS_JAC_PUT(n + 2, 0, k);
}

double plot_value(const REGV_REC& r, int n, int k, double pm) {
  switch (k) {
    case 1: return r.Ref;
    case 2: return pm;
    case 3: return gate(r, n);
    default: return 0.0;  // "Servo(pu)": this type has no servo state
  }
}

}  // namespace

extern const GovModel GOV07_MODEL;
const GovModel GOV07_MODEL = {.keyword = "GOV07", .tag = kTag, .nstates = 3, .params = kParams, .plot_names = kPlots,
                              .scale_defaults = scale_defaults, .check = check, .derive = derive, .init = init, .jacobian = jacobian,
                              .residual = residual, .output = output, .output_entries = output_entries,
                              .plot_value = plot_value};

}  // namespace kelvora
