// Speed governor of a cross-compound unit: a lead-lag K (1 + s T2)/(1 + s T1)
// on the speed, a valve whose rate is limited to Uc..Uo and whose position is
// held within Pmin..Pmax without windup, and four cascaded turbine stages.
// Each stage gives a share of its output to the high-pressure shaft (this
// machine) and a share to the low-pressure shaft (the machine in the next
// slot, which takes it through the companion's modes 61 and 71).
//
//   u = Wref - x1 - x2 - (K T2/T1) w
//   T1 dx1/dt = (K - K T2/T1) w - x1
//   T3 dx2/dt = clamp(u, Uc, Uo)          x2 in [Pmin, Pmax], non-windup
//   T4..T7: x3 .. x6 follow x2 stage by stage
//   Php = K1 x3 + K3 x4 + K5 x5 + K7 x6,  Plp = K2 x3 + K4 x4 + K6 x5 + K8 x6
//
// Shares that do not sum to 1 are scaled at each start; the record keeps
// them as entered.

#include <cmath>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {

enum { K = 1, T1, T2, T3, UO, UC, PMAX, PMIN, T4, K1, K2, T5, K3, K4, T6, K5, K6, T7, K7, K8 };
enum { LEAD_GAIN = 1, LAG_GAIN, RATIO, SPEED_SEEN, SHARE_SCALE };
constexpr const char* kTag = "Gov12   ";
constexpr int kHp[] = {K1, K3, K5, K7};
constexpr int kLp[] = {K2, K4, K6, K8};

constexpr CtrlParam kParams[] = {
    {"K", "K   ", "pu", "governor gain (the inverse of the droop)", 20.0},
    {"T1(s)", "T1  ", "s", "lag time constant of the speed lead-lag (x1)", 1.0},
    {"T2(s)", "T2  ", "s", "lead time constant of the speed lead-lag", 1.0},
    {"T3(s)>0", "T3  ", "s", "time constant of the valve position (x2)", 0.1, CtrlCheck::PARAM_OR_DEFAULT},
    {"Uo>0", "Uo  ", "pu", "upper limit of the valve rate signal (opening)", 0.1},
    {"Uc<0", "Uc  ", "pu", "lower limit of the valve rate signal (closing)", -0.1},
    {"Pmax(pu)", "Pmax", "pu", "upper limit of the valve position", 1.0},
    {"Pmin(pu)", "Pmin", "pu", "lower limit of the valve position", 0.0},
    {"T4(s)", "T4  ", "s", "time constant of stage 1 (x3)", 0.25},
    {"K1", "K1  ", "", "share of stage 1 in the high-pressure power", 0.22},
    {"K2", "K2  ", "", "share of stage 1 in the low-pressure power", 0.0},
    {"T5(s)", "T5  ", "s", "time constant of stage 2 (x4)", 5.0},
    {"K3", "K3  ", "", "share of stage 2 in the high-pressure power", 0.0},
    {"K4", "K4  ", "", "share of stage 2 in the low-pressure power", 0.22},
    {"T6(s)", "T6  ", "s", "time constant of stage 3 (x5)", 5.0},
    {"K5", "K5  ", "", "share of stage 3 in the high-pressure power", 0.14},
    {"K6", "K6  ", "", "share of stage 3 in the low-pressure power", 0.14},
    {"T7(s)", "T7  ", "s", "time constant of stage 4 (x6)", 0.4},
    {"K7", "K7  ", "", "share of stage 4 in the high-pressure power", 0.14},
    {"K8", "K8  ", "", "share of stage 4 in the low-pressure power", 0.14},
};
constexpr const char* kPlots[] = {"Wref(pu)", "Pm-hp(pu)", "Pm-lp(pu)", "x1(pu)", "x2(pu)",
                                  "x3(pu)",   "x4(pu)",    "x5(pu)",    "x6(pu)"};


void derive(REGV_REC& r) {
  r.WorkA[LEAD_GAIN] = r.P[K] * r.P[T2] / r.P[T1];
  r.WorkA[LAG_GAIN] = r.P[K] - r.WorkA[LEAD_GAIN];
}

void check(REGV_REC& r, const EXTNUM& bus) {
  CHECK_LEADLAG_TCONSTS(kTag, "T2  ", "T1  ", bus, r.P[T2], r.P[T1]);
  CHECK_LIMITS_ORDER(kTag, bus, r.P[UC], r.P[UO]);
  CHECK_LIMITS_ORDER(kTag, bus, r.P[PMIN], r.P[PMAX]);
  GOV_CHECK_LIMIT_SIGNS(kTag, bus, "G2min", r.P[UC], "G2max", r.P[UO]);
  r.WorkA[RATIO] = 1.0;  // the machine's, from the start of a run
  r.WorkA[SHARE_SCALE] = 1.0;
}

double shaft(const REGV_REC& r, int n, const int (&k)[4]) {
  const Table<double>& y = TDS_YN();
  double p = 0.0;
  for (int s = 0; s < 4; ++s) p += r.P[k[s]] * y[n + 2 + s];
  return p * r.WorkA[SHARE_SCALE];
}
void shaft_entries(const REGV_REC& r, int n, double c, const int (&k)[4]) {
  for (int s = 0; s < 4; ++s) TDS_JAC_PUT(n + 2 + s, 0, c * r.P[k[s]] * r.WorkA[SHARE_SCALE]);
}

double valve_signal(const REGV_REC& r, int n, double w) {
  const Table<double>& y = TDS_YN();
  return r.Ref - y[n] - y[n + 1] - r.WorkA[LEAD_GAIN] * w;
}

void init(REGV_REC& r, int n, double p0) {
  Table<double>& y = TDS_YN();
  const EXTNUM bus = MAQ[GOV_SLOT()].Bus;
  const bool detail = IS_TRUE(MSG_DETAIL_FLAG.load());
  r.WorkA[RATIO] = GOV_RATIO();
  double sum = 0.0;
  for (int j = 0; j < 4; ++j) sum += r.P[kHp[j]] + r.P[kLp[j]];
  double x0 = p0;
  r.WorkA[SHARE_SCALE] = 1.0;
  if (std::abs(sum - 1.0) > 0.00001 && sum > 0.0) {
    r.WorkA[SHARE_SCALE] = 1.0 / sum;
    if (detail) {
      MSG_FORMAT_LINE("('Warning(Gov12  ): Normalization of power factors required for gov. at Bus',A9)",
                      {EXTNUM_TO_TEXT(bus)});
    }
  } else if (!(sum > 0.0)) {
    if (detail) MSG_FORMAT_LINE("('Error(Gov12   ): Power factors invalid for gov. at Bus',A9)", {EXTNUM_TO_TEXT(bus)});
    DYN_STATUS = status::INVALID_ITEM;
  }
  if (sum > 0.0) {
    double hp = 0.0;
    for (int j = 0; j < 4; ++j) hp += r.P[kHp[j]] * r.WorkA[SHARE_SCALE];
    // Without a high-pressure share the governor cannot carry its machine.
    if (!GOV_INIT_REFUSED(kTag, hp == 0.0, "High pressure power factors = 0")) x0 = p0 / hp;
  }
  const double t[] = {r.P[T4], r.P[T5], r.P[T6], r.P[T7]};
  for (int s = 3; s >= 0; --s) {
    y[n + 2 + s] = x0;
    TDS_SET_TIME_CONSTANT(n + 2 + s, t[s], 0);
  }
  y[n + 1] = x0;
  TDS_SET_TIME_CONSTANT(n + 1, r.P[T3], 0);
  y[n + 1] = TDS_LIMIT_STATE(n + 1, r.P[PMIN], r.P[PMAX]);
  r.Ref = x0 + r.P[K];
  y[n] = r.WorkA[LAG_GAIN];
  TDS_SET_TIME_CONSTANT(n, r.P[T1], 0);
  r.WorkA[SPEED_SEEN] = 1.0;
}

void jacobian(REGV_REC& r, int n, int speed) {
  TDS_JAC_PUT(speed, -1, r.WorkA[LAG_GAIN]);
  TDS_JAC_PUT(n, -1, -1.0);
  TDS_JAC_END_ROW();
  const double on = TDS_STATE_FREE_COEF(n + 1) *
                    INSIDE_LIMITS_FLAG(valve_signal(r, n, TDS_YN()[speed]), r.P[UC], r.P[UO]);
  TDS_JAC_PUT(speed, 0, -r.WorkA[LEAD_GAIN] * on);
  TDS_JAC_PUT(n, 0, -on);
  TDS_JAC_PUT(n + 1, 0, -on);
  TDS_JAC_END_ROW();
  for (int s = 2; s <= 5; ++s) {
    TDS_JAC_PUT(n + s - 1, -1, 1.0);
    TDS_JAC_PUT(n + s, -1, -1.0);
    TDS_JAC_END_ROW();
  }
}

void residual(REGV_REC& r, int n, double w) {
  TDS.F[n + 1] = TDS_LIMITED_DERIVATIVE(n + 1, CLAMP_TO_LIMITS(valve_signal(r, n, w), r.P[UC], r.P[UO]));
}

void discrete(REGV_REC& r, int, int&) { r.WorkA[SPEED_SEEN] = GOV_SPEED(); }

double output(const REGV_REC& r, int n) { return shaft(r, n, kHp); }
void output_entries(const REGV_REC& r, int n, double k) { shaft_entries(r, n, k, kHp); }
double lp_output(const REGV_REC& r, int n) { return shaft(r, n, kLp); }
void lp_entries(const REGV_REC& r, int n, double k) { shaft_entries(r, n, k, kLp); }

double plot_value(const REGV_REC& r, int n, int k, double) {
  const Table<double>& y = TDS_YN();
  switch (k) {
    case 1: return r.Ref;
    case 2: return shaft(r, n, kHp) / r.WorkA[RATIO];
    case 3: return shaft(r, n, kLp) / r.WorkA[RATIO];
    case 4: return y[n] + r.WorkA[LEAD_GAIN] * r.WorkA[SPEED_SEEN];
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: return y[n + k - 4];
    default: return 0.0;
  }
}

}  // namespace

extern const GovModel GOV12_MODEL;
const GovModel GOV12_MODEL = {.keyword = "GOV12", .tag = kTag, .nstates = 6, .params = kParams, .plot_names = kPlots,
                              .check = check, .derive = derive, .init = init, .jacobian = jacobian, .residual = residual,
                              .output = output, .output_entries = output_entries, .plot_value = plot_value,
                              .discrete = discrete, .lp_output = lp_output, .lp_entries = lp_entries};

}  // namespace kelvora
