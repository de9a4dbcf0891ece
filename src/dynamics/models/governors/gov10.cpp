// Speed governor with a droop gain and a lag, its output clamped to
// Pmin..Pmax where the first of three cascaded stages reads it; the power is
// the weighted sum of the stage outputs. The governor state itself is not
// held: it can wind beyond the band while the stage sees the limit.
//
//   Tg dx1/dt = Kg Pref - Kg Kr w - x1
//   T1 dx2/dt = clamp(x1, Pmin, Pmax) - x2
//   T2 dx3/dt = x2 - x3
//   T3 dx4/dt = x3 - x4
//   y = K1 x2 + K2 x3 + K3 x4

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/registry/checks.h"

namespace kelvora {

namespace {

enum { KG = 1, TG, KR, K1, T1, K2, T2, K3, T3, PMIN, PMAX };
enum { SPEED_GAIN = 1 };
constexpr const char* kTag = "Gov10   ";

constexpr CtrlParam kParams[] = {
    {"Kg", "Kg  ", "pu", "governor gain", 20.0},
    {"Tg(s)", "Tg  ", "s", "time constant of the governor lag", 0.5},
    {"Kr", "Kr  ", "", "weight of the speed in the governor input", 1.0},
    {"K1", "K1  ", "", "weight of stage 1 in the mechanical power", 0.25},
    {"T1(s)", "T1  ", "s", "time constant of stage 1", 0.4},
    {"K2", "K2  ", "", "weight of stage 2 in the mechanical power", 0.5},
    {"T2(s)", "T2  ", "s", "time constant of stage 2", 4.0},
    {"K3", "K3  ", "", "weight of stage 3 in the mechanical power", 0.25},
    {"T3(s)", "T3  ", "s", "time constant of stage 3", 0.7},
    {"Pmin(pu)", "Pmin", "pu", "lower limit of the governor output", 0.0},
    {"Pmax(pu)", "Pmax", "pu", "upper limit of the governor output", 1.0},
};
constexpr const char* kPlots[] = {"Pref(pu)", "Pm(pu)", "x1(pu)", "x2(pu)", "x3(pu)", "x4(pu)"};


void check(REGV_REC& r, const EXTNUM& bus) {
  CHECK_LIMITS_ORDER(kTag, bus, r.P[PMIN], r.P[PMAX]);
}

void derive(REGV_REC& r) { r.WorkA[SPEED_GAIN] = r.P[KG] * r.P[KR]; }

void init(REGV_REC& r, int n, double p0) {
  Table<double>& y = TDS_YN();
  const double t[] = {r.P[TG], r.P[T1], r.P[T2], r.P[T3]};
  for (int k = 3; k >= 0; --k) {
    y[n + k] = p0;
    TDS_SET_TIME_CONSTANT(n + k, t[k]);
  }
  const double kg = GOV_INIT_REFUSED(kTag, r.P[KG] == 0.0, "Kg = 0") ? 1.0 : r.P[KG];
  r.Ref = p0 / kg + r.P[KR];
}

void jacobian(REGV_REC& r, int n, int speed) {
  const Table<double>& y = TDS_YN();
  TDS_JAC_PUT(speed, -1, -r.WorkA[SPEED_GAIN]);
  TDS_JAC_PUT(n, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 1, -1, -1.0);
  TDS_JAC_PUT(n, 0, INSIDE_LIMITS_FLAG(y[n], r.P[PMIN], r.P[PMAX]));
  TDS_JAC_END_ROW();
  for (int k = 2; k <= 3; ++k) {
    TDS_JAC_PUT(n + k - 1, -1, 1.0);
    TDS_JAC_PUT(n + k, -1, -1.0);
    TDS_JAC_END_ROW();
  }
}

void residual(REGV_REC& r, int n, double) {
  TDS.F[n] += r.P[KG] * r.Ref;
  TDS.F[n + 1] += CLAMP_TO_LIMITS(TDS_YN()[n], r.P[PMIN], r.P[PMAX]);
}

double output(const REGV_REC& r, int n) {
  const Table<double>& y = TDS_YN();
  return r.P[K1] * y[n + 1] + r.P[K2] * y[n + 2] + r.P[K3] * y[n + 3];
}

void output_entries(const REGV_REC& r, int n, double k) {
  TDS_JAC_PUT(n + 1, 0, k * r.P[K1]);
  TDS_JAC_PUT(n + 2, 0, k * r.P[K2]);
  TDS_JAC_PUT(n + 3, 0, k * r.P[K3]);
}

double plot_value(const REGV_REC& r, int n, int k, double pm) {
  return GOV_PLOT_REF_PM_STATES(r, n, k, pm, {0, 1, 2, 3});
}

}  // namespace

extern const GovModel GOV10_MODEL;
const GovModel GOV10_MODEL = {.keyword = "GOV10", .tag = kTag, .nstates = 4, .params = kParams, .plot_names = kPlots,
                              .check = check, .derive = derive, .init = init, .jacobian = jacobian, .residual = residual,
                              .output = output, .output_entries = output_entries, .plot_value = plot_value};

}  // namespace kelvora
