// Series compensator with a power-oscillation damping controller: the power
// of two monitored branches passes a transducer lag, two washouts and a lag,
// is scaled by a gain scheduled on the power level and drives two lead-lags.
// After every step a discrete pass decides whether the damping acts (after a
// lasting power deviation, or always), runs the signal through discrete
// lead-lags that are reset at the reactance limits, switches to a fixed
// reactance in thyristor-switched-reactor mode and bounds the order below by
// a limit that follows the line current. The reactance follows the order
// with a 10 ms lag and acts on the network as a pair of currents at the
// controlled branch's buses.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/compensator/csc.h"
#include "dynamics/models/compensator/csc_line.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/netquant.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

constexpr int kType = 44;
constexpr int kStates = 12;
constexpr const char* kTag = "TCSC04";
constexpr double kPodScale = 0.404;     // POD input of the continuous filters
constexpr double kResetScale = 0.454;   // POD input of the discrete filters
constexpr double kLagX9 = 0.2;          // lag of the second lead-lag's output, s
constexpr double kLagDx = 0.01;         // lag of the reactance, s
constexpr double kPodDecay = 0.002;     // fall of the POD output once off, pu/s

// Record positions: the parameters, then the discrete values.
enum : int {
  T1 = 4, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11, T12, T13, T14, TW1, TW2, K1, K2, K3, K4, K5, K6, K7, K8, XMIN,
  XMAX, XREF, C, B, D, A, PODON,
  // 36 and 37 hold the first monitored branch's series admittance.
  DPDTON = 38, AWON, AWTMPON, TSRON,
  I_LAG, I_LAG_IN, ILIM_LAG, ILIM_LAG_IN, XLO, DEV_TIMER = CSC04_P_DEV_TIMER, WIN_TIMER, DIST_TIMER, HOLD_TIMER,
  ZL, POD_IN, Z1, Z2, Y1, Y2, POD_OUT, REQUEST, XORD = CSC04_P_XORD
};
static_assert(PODON == 35 && XORD == 59, "record positions");
// Flags.
enum : int {
  F_POD_ON = 1, F_DPDT_ON, F_AW_ON, F_AWTMP_ON, F_TSR_ON, F_HIGH_I, F_I_ENABLE, F_DEV, F_DEV_DELAY, F_WINDOW,
  F_DIST, F_POD, F_TSR, F_AW_TMP, F_AW, F_RESET
};

constexpr CscParam kParams[] = {
    {"T1(s)", T1},     {"T2(s)", T2},     {"T3(s)", T3},       {"T4(s)>0", T4},  {"T5(s)", T5},
    {"T6(s)>0", T6},   {"T7(s)", T7},     {"T8(s)", T8},       {"T9(s)", T9},    {"T10(s)", T10},
    {"T11(s)", T11},   {"T12(s)", T12},   {"T13(s)", T13},     {"T14(s)", T14},  {"Tw1(s)", TW1},
    {"Tw2(s)", TW2},   {"K1(s)", K1},     {"K2", K2},          {"K3", K3},       {"K4", K4},
    {"K5", K5},        {"K6", K6},        {"K7", K7},          {"K8", K8},       {"Xmin", XMIN},
    {"Xmax", XMAX},    {"Xref", XREF},    {"c", C},            {"b", B},         {"d", D},
    {"a", A},          {"PODon", PODON},  {"DPDTon", DPDTON},  {"AWon", AWON},   {"AWTMPon", AWTMPON},
    {"TSRon", TSRON},
};
constexpr const char* kPlots[] = {"dXcsc", "|Pr|", "ZP1", "Zlop", "Zop", "TSR", "Reset", "POD"};

bool flag(const CSC_REC& r, int k) { return r.flag[static_cast<std::size_t>(k)] != 0; }
void set_flag(CSC_REC& r, int k, bool v) { r.flag[static_cast<std::size_t>(k)] = v ? L_TRUE : L_FALSE; }

bool parse(CSC_REC& r) {
  if (!CSC_PARSE_ID_LINE(DYN_EXCHANGE_LINE(0), r, true)) return false;
  r.type = kType;
  r.states = kStates;
  if (!CSC_READ_PARAM_LINE(kParams, r, kTag)) return false;
  CHECK_POSITIVE_ELSE_ONE(kTag, "K1  ", r.from, r.P[K1]);
  CHECK_PARAM_OR_DEFAULT(kTag, "T4  ", r.from, r.P[T4]);
  CHECK_PARAM_OR_DEFAULT(kTag, "T6  ", r.from, r.P[T6]);
  CHECK_LIMITS_ORDER(kTag, r.from, r.P[XMIN], r.P[XMAX]);
  return true;
}

double added_susceptance(const CSC_REC& r) { return CSC_ADDED_SUSCEPTANCE(r, 11); }

double schedule(const CSC_REC& r, double x) { return INTERP_LINEAR_SEG(x, r.P[C], r.P[B], r.P[D], r.P[A]); }

// Output of the continuous lead-lags with unit input gain (channel "Zlop").
double lead_lag_output(const CSC_REC& r) {
  const Table<double>& y = TDS_YN();
  const auto& P = r.P;
  const int p = r.first;
  const double l1 = P[T3] / P[T4], l2 = P[T5] / P[T6];
  return l1 * l2 * P[K1] * y[p + 5] * schedule(r, y[p + 6]) + l2 * y[p + 7] + y[p + 8];
}

// The lower reactance limit that the line current i sets, -i/K8; without K8
// there is none (the lag keeps 0 and the limit is Xmin).
double current_limit(const CSC_REC& r, double i) { return r.P[K8] != 0.0 ? -i / r.P[K8] : 0.0; }

double line_current(const CSC_REC& r, double db) {
  double ir = 0.0, ii = 0.0;
  TCSC_I_AT_FROM_END(r.branch, 0.0, db, ir, ii);
  return std::hypot(ir, ii);
}

void init(CSC_REC& r, int& arg, int entry) {
  if (!CSC_INIT_BRANCHES(r, entry, true)) return;
  auto& P = r.P;
  const int p = arg;
  r.first = p;
  const double pr = CSC_MONITORED_SUM(r, 0.0);
  const double values[kStates] = {0.0, 0.0, pr, pr, 0.0, 0.0, pr, 0.0, 0.0, 0.0, pr, 0.0};
  const double tc[kStates] = {0.0, 0.0, P[T1], P[TW1], P[TW2], P[T2], P[T7], P[T4], P[T6], kLagX9, P[T8], kLagDx};
  for (int k = 0; k < kStates; ++k) {
    TDS_YN()[p + k] = values[k];
    TDS_SET_TIME_CONSTANT(p + k, tc[k]);
  }
  arg = p + kStates;
  TDS_MODEL_LIST_ADD(p, p + kStates - 1);
  // The switches, and the discrete values from the power-flow current.
  set_flag(r, F_POD_ON, P[PODON] > 0.0);
  set_flag(r, F_DPDT_ON, P[DPDTON] > 0.0);
  set_flag(r, F_AW_ON, P[AWON] > 0.0);
  set_flag(r, F_AWTMP_ON, P[AWTMPON] > 0.0);
  set_flag(r, F_TSR_ON, P[TSRON] > 0.0);
  const double i = line_current(r, 0.0);
  P[I_LAG] = P[I_LAG_IN] = i;
  P[ILIM_LAG] = P[ILIM_LAG_IN] = current_limit(r, i);
  // Every run starts as a newly read instance does.
  for (int f : {F_HIGH_I, F_I_ENABLE, F_DEV, F_DEV_DELAY, F_WINDOW, F_RESET}) set_flag(r, f, false);
  set_flag(r, F_AW_TMP, true);
  P[POD_IN] = 0.0;
  P[DEV_TIMER] = P[WIN_TIMER] = P[DIST_TIMER] = P[HOLD_TIMER] = 0.0;
  P[Z1] = P[Z2] = P[POD_OUT] = 0.0;
  P[REQUEST] = P[XORD] = P[CSC_P_X0];
}

void jacobian(CSC_REC& r) {
  const int p = r.first;
  const auto& P = r.P;
  CSC_UPDATE_CLOSED(r);
  const Table<double>& y = TDS_YN();
  const double db = added_susceptance(r);
  const double dbp = CSC_SUSCEPTANCE_SLOPE(P[CSC_P_X0], y[p + 11]);
  CSC_CURRENT_ROWS(r, p + 11, dbp);
  CSC_POWER_ROW(r, p + 2, p + 11, db, dbp);
  // Washouts, filter, power level and the lead-lags of u = 0.404 K1 x5 w(x6).
  const double l1 = P[T3] / P[T4], l2 = P[T5] / P[T6];
  const double du5 = kPodScale * P[K1] * schedule(r, y[p + 6]);
  const double du6 = kPodScale * P[K1] * y[p + 5] * INTERP_SLOPE_SEG(y[p + 6], P[C], P[B], P[D], P[A]);
  CSC_POD_ROWS(p, l1, l2, du5, du6);
  TDS_JAC_PUT(p + 2, -1, 1.0);
  TDS_JAC_PUT(p + 10, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(p + 11, -1, -1.0);
  TDS_JAC_END_ROW();
  CSC_CURRENT_COUPLING(r, db);
}

void residual(const CSC_REC& r) {
  const int p = r.first;
  if (!IS_TRUE(r.closed)) {
    CSC_HOLD_AT_ZERO(r);
    return;
  }
  const auto& P = r.P;
  const Table<double>& y = TDS_YN();
  const double db = added_susceptance(r);
  CSC_CURRENT_RESIDUALS(r, db);
  const double l1 = P[T3] / P[T4], l2 = P[T5] / P[T6];
  const double u = kPodScale * P[K1] * y[p + 5] * schedule(r, y[p + 6]);
  TDS.F[p + 2] += CSC_MONITORED_SUM(r, db);
  CSC_POD_RESIDUALS(p, l1, l2, u);
  TDS.F[p + 11] += P[XORD] - P[CSC_P_X0];
  CSC_INJECT(r);
}

// Hysteresis: cleared at or below `off`, else set at or above `on`.
void hysteresis(CSC_REC& r, int f, double x, double on, double off) {
  if (x <= off) {
    set_flag(r, f, false);
  } else if (x >= on) {
    set_flag(r, f, true);
  }
}

// The discrete pass after a step: leaves the reactance order Xord.
void order(CSC_REC& r) {
  auto& P = r.P;
  const Table<double>& y = TDS_YN();
  const int p = r.first;
  const double h = TDS_GET_STEP();
  const double x0 = P[CSC_P_X0];
  const bool step = h > 0.0;
  // 1. Current lags and the lower limit that follows the current.
  const double i = line_current(r, added_susceptance(r));
  const double ilim = current_limit(r, i);
  if (step) {
    P[I_LAG] = LAG_IMPLICIT_STEP(P[I_LAG_IN], i, P[I_LAG], P[T13], h);
    P[ILIM_LAG] = LAG_IMPLICIT_STEP(P[ILIM_LAG_IN], ilim, P[ILIM_LAG], P[T14], h);
  }
  // A zero step (after an event) moves no lag, but the next step's input
  // starts from the current it saw.
  P[I_LAG_IN] = i;
  P[ILIM_LAG_IN] = ilim;
  P[XLO] = P[K8] != 0.0 ? std::max(P[ILIM_LAG], P[XMIN]) : P[XMIN];
  // 2. Current flags.
  hysteresis(r, F_HIGH_I, P[I_LAG], P[K4], P[K5]);
  hysteresis(r, F_I_ENABLE, P[I_LAG], P[K6], P[K7]);
  // 3-5. Deviation, its delay and the disturbance window.
  hysteresis(r, F_DEV, std::abs(y[p + 2] - y[p + 10]), P[K2], P[K3]);
  P[DEV_TIMER] = flag(r, F_DEV) ? P[DEV_TIMER] + h : 0.0;
  if (P[DEV_TIMER] > P[T9]) set_flag(r, F_DEV_DELAY, true);
  if (flag(r, F_DEV_DELAY)) {
    P[WIN_TIMER] += h;
    if (P[WIN_TIMER] > P[T10]) {
      P[WIN_TIMER] = 0.0;
      set_flag(r, F_WINDOW, false);
      set_flag(r, F_DEV_DELAY, false);
    } else {
      set_flag(r, F_WINDOW, true);
    }
  }
  const bool window = flag(r, F_DEV_DELAY) || flag(r, F_WINDOW);
  set_flag(r, F_DIST, window);
  // 6-7. POD and TSR.
  const bool pod = flag(r, F_POD_ON) && (!flag(r, F_DPDT_ON) || window);
  set_flag(r, F_POD, pod);
  P[ZL] = lead_lag_output(r);
  set_flag(r, F_TSR, pod && flag(r, F_HIGH_I) && window && flag(r, F_TSR_ON) && P[ZL] + P[XREF] + x0 < 0.0);
  // 8. Anti-windup.
  if (window) {
    P[DIST_TIMER] += h;
    set_flag(r, F_AW_TMP, P[DIST_TIMER] < P[T11]);
  }
  const bool aw = flag(r, F_AW_ON) && (!flag(r, F_AWTMP_ON) || flag(r, F_AW_TMP));
  set_flag(r, F_AW, aw);
  // 9. The input of the discrete filters.
  const double e = P[ZL] - y[p + 9];
  if (P[REQUEST] >= P[XMAX] && e >= 0.0 && aw) {
    P[HOLD_TIMER] += h;
    if (P[HOLD_TIMER] >= P[T12]) {
      P[POD_IN] = P[XMAX] + 0.00001 - x0;
      set_flag(r, F_RESET, true);
    }
  } else if (P[REQUEST] <= P[XMIN] && e < 0.0 && aw) {
    P[POD_IN] = P[XMIN] - x0;
    set_flag(r, F_RESET, true);
    P[HOLD_TIMER] = 0.0;
  } else {
    P[POD_IN] = kResetScale * P[K1] * y[p + 5] * schedule(r, y[p + 6]);
    set_flag(r, F_RESET, false);
    P[HOLD_TIMER] = 0.0;
  }
  // 10. Two discrete lead-lags, put in steady state on a reset.
  const double l1 = P[T3] / P[T4], l2 = P[T5] / P[T6];
  const double in = P[POD_IN];
  if (flag(r, F_RESET) && aw) {
    P[Z1] = (1.0 - l1) * in;
    P[Z2] = (1.0 - l2) * in;
    P[Y1] = P[Y2] = in;
  } else {
    if (step) P[Z1] = (P[T4] * P[Z1] + h * (1.0 - l1) * in) / (P[T4] + h);
    P[Y1] = P[Z1] + l1 * in;
    if (step) P[Z2] = (P[T6] * P[Z2] + h * (1.0 - l2) * P[Y1]) / (P[T6] + h);
    P[Y2] = P[Z2] + l2 * P[Y1];
  }
  // 11. The POD output; once off it falls towards 0.
  if (pod) {
    P[POD_OUT] = P[Y2];
  } else {
    const double m = std::abs(P[POD_OUT]) - kPodDecay * h;
    P[POD_OUT] = m <= 0.0 ? 0.0 : std::copysign(m, P[POD_OUT]);
  }
  // 12-13. Request and order.
  P[REQUEST] = x0 + P[POD_OUT];
  if (!flag(r, F_I_ENABLE)) {
    P[XORD] = P[XMAX];
  } else if (flag(r, F_TSR)) {
    P[XORD] = P[XREF];
  } else {
    P[XORD] = CLAMP_TO_LIMITS(P[REQUEST], P[XLO], P[XMAX]);
  }
}

double plot_value(const CSC_REC& r, int k) {
  if (r.first < 1) return 0.0;
  const Table<double>& y = TDS_YN();
  const auto& P = r.P;
  const int p = r.first;
  switch (k) {
    case 1: return P[CSC_P_X0] + y[p + 11];
    case 2: return CSC_MONITORED_SUM(r, added_susceptance(r));
    case 3: return P[K1] * y[p + 5] * schedule(r, y[p + 6]);
    case 4: return lead_lag_output(r);
    case 5: return P[Y2];
    case 6: return flag(r, F_TSR) ? 1.0 : 0.0;
    case 7: return flag(r, F_RESET) ? 1.0 : 0.0;
    case 8: return flag(r, F_POD) ? 1.0 : 0.0;
    default: return 0.0;
  }
}

bool valid(int i) { return i >= 1 && i <= TCSC_COUNT(); }

const CscModel kModel{"CSC04", kTag, kTag, kParams, false, kPlots, parse, init, jacobian, residual, order,
                      plot_value};

}  // namespace

void CSC04_MODEL(int mode, int i, int& arg, int entry) { CSC_MODEL_CALL(kModel, mode, i, arg, entry); }

void CSC04_LINEAR(int mode, int i, double& value) {
  if (mode != DYN_MODE_COMPANION || !valid(i) || CSC(i).first < 1) return;
  value = added_susceptance(CSC(i));
}

double CSC04_PLOT_VALUE(int i, int k) { return valid(i) ? plot_value(CSC(i), k) : 0.0; }

}  // namespace kelvora
