// Speed governors with a droop gain and lag on the speed deviation, a
// lead-lag stage, a gate held within Pmin..Pmax and three cascaded turbine
// stages, each delivering a share of its output and passing the rest on.
// GOV08 drives its lead-lag state with the limited gate, so at a limit the
// state is driven by the speed signal against that limit; GOV15 keeps the
// lead-lag free and limits only the gate.
//
//   G = clamp(Pref - x2 - (T2/T3) x1, Pmin, Pmax)
//   T1 dx1/dt = K1 (w - 1) - x1
//   T3 dx2/dt = x1 - Pref + G               (GOV08)
//   T3 dx2/dt = (1 - T2/T3) x1 - x2         (GOV15)
//   T4 dx3/dt = G - x3
//   T5 dx4/dt = K2 x3 - x4
//   T6 dx5/dt = K3 x4 - x5
//   y = (1 - K2) x3 + (1 - K3) x4 + x5

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { T1 = 1, T2, T3, T4, T5, T6, K1, K2, K3, PMAX, PMIN };
enum { LEAD_RATIO = 1, SHARE1, SHARE2 };
// Both types report under the same tag.
constexpr const char* kTag = "Gov08   ";

// Stage shares below 0 become 0.005; above 1 they pass.
constexpr CtrlParam kParams[] = {
    {"T1(s)", "T1  ", "s", "time constant of the lag on the speed deviation (x1)", 0.2},
    {"T2(s)", "T2  ", "s", "lead time constant of the lead-lag stage", 0.0},
    {"T3(s)>0", "T3  ", "s", "lag time constant of the lead-lag stage (x2)", 0.3},
    {"T4(s)", "T4  ", "s", "time constant of turbine stage 1 (x3)", 0.4},
    {"T5(s)", "T5  ", "s", "time constant of turbine stage 2 (x4)", 4.0},
    {"T6(s)", "T6  ", "s", "time constant of turbine stage 3 (x5)", 0.7},
    {"K1", "K1  ", "pu", "governor gain", 20.0},
    {"K2", "K2  ", "", "share of stage 1's output passed on to stage 2", 0.25, CtrlCheck::NONNEG_ELSE, 0.005},
    {"K3", "K3  ", "", "share of stage 2's output passed on to stage 3", 0.5, CtrlCheck::NONNEG_ELSE, 0.005},
    {"Pmax(pu)", "Pmax", "pu", "upper limit of the gate", 1.0},
    {"Pmin(pu)", "Pmin", "pu", "lower limit of the gate", 0.0},
};
constexpr const char* kPlots[] = {"Pref(pu)", "Pm(pu)", "Gate(pu)", "Turbine1(pu)", "Turbine2(pu)", "Turbine3(pu)"};


void check(REGV_REC& r, const EXTNUM& bus) {
  CHECK_LEADLAG_TCONSTS(kTag, "T2  ", "T3  ", bus, r.P[T2], r.P[T3]);
  CHECK_LIMITS_ORDER(kTag, bus, r.P[PMIN], r.P[PMAX]);
}

void derive(REGV_REC& r) {
  r.WorkA[LEAD_RATIO] = LEAD_LAG(r.P[T2], r.P[T3]).to_output();
  r.WorkA[SHARE1] = 1.0 - r.P[K2];
  r.WorkA[SHARE2] = 1.0 - r.P[K3];
}

double gate_input(const REGV_REC& r, int n) {
  const Table<double>& y = TDS_YN();
  return r.Ref - y[n + 1] - r.WorkA[LEAD_RATIO] * y[n];
}
double gate(const REGV_REC& r, int n) { return CLAMP_TO_LIMITS(gate_input(r, n), r.P[PMIN], r.P[PMAX]); }

void init(REGV_REC& r, int n, double p0) {
  Table<double>& y = TDS_YN();
  const double p = CLAMP_TO_LIMITS(p0, r.P[PMIN], r.P[PMAX]);
  r.Ref = p;
  // No state is fast, however short its time constant.
  y[n + 4] = r.P[K2] * r.P[K3] * p;
  TDS_SET_TIME_CONSTANT(n + 4, r.P[T6], 0);
  y[n + 3] = r.P[K2] * p;
  TDS_SET_TIME_CONSTANT(n + 3, r.P[T5], 0);
  y[n + 2] = p;
  TDS_SET_TIME_CONSTANT(n + 2, r.P[T4], 0);
  y[n + 1] = 0.0;
  TDS_SET_TIME_CONSTANT(n + 1, r.P[T3], 0);
  y[n] = 0.0;
  TDS_SET_TIME_CONSTANT(n, r.P[T1], 0);
}

void jacobian(REGV_REC& r, int n, int speed, bool tied) {
  const double s = INSIDE_LIMITS_FLAG(gate_input(r, n), r.P[PMIN], r.P[PMAX]), a = r.WorkA[LEAD_RATIO];
  TDS_JAC_PUT(speed, -1, r.P[K1]);
  TDS_JAC_PUT(n, -1, -1.0);
  TDS_JAC_END_ROW();
  if (tied) {
    TDS_JAC_PUT(n, 0, 1.0 - s * a);
    TDS_JAC_PUT(n + 1, 0, -s);
  } else {
    TDS_JAC_PUT(n, -1, 1.0 - a);
    TDS_JAC_PUT(n + 1, -1, -1.0);
  }
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n, 0, -s * a);
  TDS_JAC_PUT(n + 1, 0, -s);
  TDS_JAC_PUT(n + 2, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 2, -1, r.P[K2]);
  TDS_JAC_PUT(n + 3, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 3, -1, r.P[K3]);
  TDS_JAC_PUT(n + 4, -1, -1.0);
  TDS_JAC_END_ROW();
}
void jacobian08(REGV_REC& r, int n, int speed) { jacobian(r, n, speed, true); }
void jacobian15(REGV_REC& r, int n, int speed) { jacobian(r, n, speed, false); }

void residual(REGV_REC& r, int n, bool tied) {
  const double g = gate(r, n);
  TDS.F[n] -= r.P[K1];
  if (tied) TDS.F[n + 1] = TDS_YN()[n] - r.Ref + g;
  TDS.F[n + 2] += g;
}
void residual08(REGV_REC& r, int n, double) { residual(r, n, true); }
void residual15(REGV_REC& r, int n, double) { residual(r, n, false); }

double output(const REGV_REC& r, int n) {
  const Table<double>& y = TDS_YN();
  return r.WorkA[SHARE1] * y[n + 2] + r.WorkA[SHARE2] * y[n + 3] + y[n + 4];
}

void output_entries(const REGV_REC& r, int n, double k) {
  TDS_JAC_PUT(n + 2, 0, k * r.WorkA[SHARE1]);
  TDS_JAC_PUT(n + 3, 0, k * r.WorkA[SHARE2]);
  TDS_JAC_PUT(n + 4, 0, k);
}

double plot_value(const REGV_REC& r, int n, int k, double pm) {
  const Table<double>& y = TDS_YN();
  switch (k) {
    case 1: return r.Ref;
    case 2: return pm;
    case 3: return gate(r, n);
    case 4: return r.WorkA[SHARE1] * y[n + 2];
    case 5: return r.WorkA[SHARE2] * y[n + 3];
    case 6: return y[n + 4];
    default: return 0.0;
  }
}

}  // namespace

extern const GovModel GOV08_MODEL;
const GovModel GOV08_MODEL = {.keyword = "GOV08", .tag = kTag, .nstates = 5, .params = kParams, .plot_names = kPlots,
                              .check = check, .derive = derive, .init = init, .jacobian = jacobian08, .residual = residual08,
                              .output = output, .output_entries = output_entries, .plot_value = plot_value};
extern const GovModel GOV15_MODEL;
const GovModel GOV15_MODEL = {.keyword = "GOV15", .tag = kTag, .nstates = 5, .params = kParams, .plot_names = kPlots,
                              .check = check, .derive = derive, .init = init, .jacobian = jacobian15, .residual = residual15,
                              .output = output, .output_entries = output_entries, .plot_value = plot_value};

}  // namespace kelvora
