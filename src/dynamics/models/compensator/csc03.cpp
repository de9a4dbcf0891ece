// Thyristor-controlled series compensator with power oscillation damping:
// the total series reactance follows an order in units of the capacitor
// reactance, a ramped bias plus a modulation (the power of two monitored
// branches through a second-order high-pass filter and three lead-lags,
// scaled by a gain scheduled on the power level and by the oscillation's
// size), limited by the line current and replaced by a bypass reactance at
// low current or low bias. The discrete pass after each step moves the bias,
// the current lags and flags and sets the target; the reactance follows it
// with a 5 ms lag and acts on the network as a pair of currents at the
// controlled branch's buses.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/compensator/csc.h"
#include "dynamics/models/compensator/csc_line.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/netquant.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

// Splits the compensator into 15 solver states and a discrete controller that meet in one value.
// The states hold the network currents (0, 1), measured power (2), high-pass filter (3 to 5),
// lead-lags (6 to 11), two smoothed signals (12, 13) and the reactance increment (14). `discrete`
// reads them and leaves the target in P[XT], which `residual` then holds constant until the next
// pass. `init` must run first, since it sets r.first, the base of every state index.
constexpr int kType = 43;
constexpr int kStates = 15;
constexpr const char* kTag = "TCSC03";
constexpr const char* kReadTag = "Tcsc03";
constexpr double kReactanceLag = 0.005;

// Record positions.
enum : int {
  XBYPASS = 1, IXMAX = 2, KD = 4, KMIN = 5, DPKMIN = 6, DPKNOM = 7, RDOWN = 8, RUP = 9, XBP1 = 10, XBP2 = 11,
  IBLK = 12, IBLKH = 13, INBP = 14, INBPH = 15, T1 = 16, T2 = 17, T3 = 18, T4 = 19, T5 = 20, T6 = 21, T7 = 22,
  T8 = 23, T9 = 24, T10 = 25, T11 = 26, T12 = 27, C = 32, B = 33, D = 34, A = 35, ZW = 38, WN = 39, IBASE = 40,
  XMAX0 = 41, E1 = 43, E1_IN = 44, E2 = 45, E2_IN = 46, GAIN = 47, IF = 48, IF_IN = 49, XMAXI = 50, XMINI = 51,
  XMAX1 = 52, XMAX1_IN = 53, XMAX2 = 54, XMAX2_IN = 55, XBIAS = 56, XORD = 57, XLIM = 58, XT = 62, XM = 63,
  XCAP = 64, CY = 65, CT = 66, CX = 67, CS = 68
};
// Indices into r.flag. The first three are latches with hysteresis that keep their value between
// thresholds; the last two are recomputed from them in each pass.
enum : int { LOW_CURRENT = 1, BELOW_INBP = 2, BYPASS_REQUEST = 3, CURRENT_HIGH = 4, BYPASS = 5 };

// The parameter line: heading title and record position, in file order.
constexpr CscParam kParams[] = {
    {"T1(s)", T1},     {"T2(s)>0", T2},   {"T3(s)", T3},       {"T4(s)>0", T4},   {"T5(s)", T5},
    {"T6(s)>0", T6},   {"T7(s)", T7},     {"T8(s)", T8},       {"T9(s)", T9},     {"T10(s)", T10},
    {"T11(s)", T11},   {"T12(s)", T12},   {"Zw", ZW},          {"Wn>0", WN},      {"c", C},
    {"b", B},          {"d", D},          {"a", A},            {"Kd", KD},        {"Kmin", KMIN},
    {"dPKmin", DPKMIN}, {"dPKnom", DPKNOM}, {"Rdown", RDOWN},   {"Rup", RUP},      {"Xbypass", XBYPASS},
    {"IXmax", IXMAX},  {"Xcap", XCAP},    {"Xbp1", XBP1},      {"Xbp2", XBP2},    {"Iblk", IBLK},
    {"Iblkh", IBLKH},  {"Inbp", INBP},    {"Inbph", INBPH},    {"y", CY},         {"t", CT},
    {"x", CX},         {"s", CS},         {"Ibase", IBASE},    {"Xmax0", XMAX0},
};
// Channel k in plot_value is entry k-1 here, so the titles and the switch cases must stay in step.
constexpr const char* kPlots[] = {"dXcsc", "SC1", "SC2", "SC3", "SC4", "SC5", "|Pr|", "Xbias", "Xref0"};

bool flag(const CSC_REC& r, int k) { return r.flag[static_cast<std::size_t>(k)] != 0; }
void set_flag(CSC_REC& r, int k, bool v) { r.flag[static_cast<std::size_t>(k)] = v ? L_TRUE : L_FALSE; }

bool parse(CSC_REC& r) {
  if (!CSC_PARSE_ID_LINE(DYN_EXCHANGE_LINE(0), r, true)) return false;
  r.type = kType;
  r.states = kStates;
  if (!CSC_READ_PARAM_LINE(kParams, r, kReadTag)) return false;
  // T2, T4 and T6 divide in the lead-lag ratios of the Jacobian, so they are checked once the line
  // has been read.
  CHECK_PARAM_OR_DEFAULT(kTag, "T2  ", r.from, r.P[T2]);
  CHECK_PARAM_OR_DEFAULT(kTag, "T4  ", r.from, r.P[T4]);
  CHECK_PARAM_OR_DEFAULT(kTag, "T6  ", r.from, r.P[T6]);
  CHECK_PARAM_OR_DEFAULT(kTag, "Wn  ", r.from, r.P[WN]);
  return true;
}

// State 14 is an increment on the power-flow reactance, so zero means no change. It is not clamped
// here; the limits act on the order before it becomes P[XT].
double added_susceptance(const CSC_REC& r) {
  return CSC_SUSCEPTANCE_STEP(r.P[CSC_P_X0], TDS_YN()[r.first + 14]);
}

// Pr in MW: the two monitored powers, with the compensator's own increment
// where a monitored branch is the controlled one.
double monitored_mw(const CSC_REC& r, double db) {
  return SYSTEM_MVA_BASE *
         (CSC_MONITORED_POWER(r, r.mbranch1, r.m1_from, db) + CSC_MONITORED_POWER(r, r.mbranch2, r.m2_from, db));
}

// Scaling by IBASE puts the current in the unit of IXMAX, IBLK and INBP, with which `discrete`
// compares it.
double line_current(const CSC_REC& r, double db) {
  double ir = 0.0, ii = 0.0;
  TCSC_I_AT_FROM_END(r.branch, 0.0, db, ir, ii);
  return std::sqrt(ir * ir + ii * ii) * r.P[IBASE];
}

// On entry arg is the first free state index and on success it moves past this instance's 15
// states; if the branches cannot be set up it stays unchanged.
void init(CSC_REC& r, int& arg, int entry) {
  if (!CSC_INIT_BRANCHES(r, entry, true)) return;
  auto& P = r.P;
  const int p = arg;
  r.first = p;
  const double pr = SYSTEM_MVA_BASE * (CSC_MONITORED_POWER_PLAIN(r, r.mbranch1, r.m1_from) +
                                       CSC_MONITORED_POWER_PLAIN(r, r.mbranch2, r.m2_from));
  const double wn2 = P[WN] * P[WN];
  double values[kStates] = {};
  values[2] = pr;
  // Filter equilibrium: with states 3 and 5 at zero, row 5 reduces to pr = Wn² · y4. For pr = 200
  // and Wn = 2, y4 starts at 50.
  values[4] = wn2 != 0.0 ? pr / wn2 : 0.0;
  values[12] = pr;
  // A zero marks an algebraic row: the filter output (5) and the lead-lag outputs (7, 9, 11) have
  // no derivative of their own.
  const double tc[kStates] = {0.0, 0.0, P[T7], 1.0, 1.0, 0.0, P[T2], 0.0, P[T4], 0.0, P[T6], 0.0, P[T9], P[T8],
                              kReactanceLag};
  for (int k = 0; k < kStates; ++k) {
    TDS_YN()[p + k] = values[k];
    TDS_SET_TIME_CONSTANT(p + k, tc[k]);
  }
  arg = p + kStates;
  TDS_MODEL_LIST_ADD(p, p + kStates - 1);
  P[E1] = P[E1_IN] = P[E2] = P[E2_IN] = 0.0;
  const double i0 = line_current(r, 0.0);
  P[IF] = P[IF_IN] = i0;
  const double m = std::max(i0, P[IXMAX]);
  P[XMAXI] = m != 0.0 ? 3.0 * P[IXMAX] / m : 3.0;
  P[XMAX1] = P[XMAX1_IN] = P[XMAX2] = P[XMAX2_IN] = P[XMAXI];
  // The bias starts at the power-flow reactance in units of XCAP, so bias times XCAP gives X0 back
  // and, without modulation, the target increment is zero.
  P[XBIAS] = P[XCAP] != 0.0 ? P[CSC_P_X0] / P[XCAP] : 0.0;
  // Every run starts alike: nothing of the previous run's discrete state is
  // carried into the target the first residual sees.
  P[XT] = P[XM] = P[XORD] = P[XLIM] = P[GAIN] = P[XMINI] = 0.0;
  set_flag(r, LOW_CURRENT, true);
  for (int k : {BELOW_INBP, BYPASS_REQUEST, CURRENT_HIGH, BYPASS}) set_flag(r, k, false);
}

void jacobian(CSC_REC& r) {
  const int p = r.first;
  const auto& P = r.P;
  CSC_UPDATE_CLOSED(r);
  const double db = added_susceptance(r);
  const double dbp = CSC_SUSCEPTANCE_SLOPE(P[CSC_P_X0], TDS_YN()[p + 14]);
  CSC_CURRENT_ROWS(r, p + 14, dbp);
  double d1 = 0.0, d2 = 0.0;
  CscColumns cols;
  // Both branches' partials go into one column set that is written once; d1 and d2 keep the
  // sensitivity to the compensator's own susceptance, chained through dbp to state 14.
  CSC_POWER_PARTIALS(r, r.mbranch1, r.m1_from, db, SYSTEM_MVA_BASE, cols, d1);
  CSC_POWER_PARTIALS(r, r.mbranch2, r.m2_from, db, SYSTEM_MVA_BASE, cols, d2);
  CSC_PUT_B(cols, p + 2);
  TDS_JAC_PUT(p + 2, -1, -1.0);
  TDS_JAC_PUT(p + 14, 0, SYSTEM_MVA_BASE * dbp * (d1 + d2));
  TDS_JAC_END_ROW();
  // Rows 3 to 5 form the high-pass: y3' = y5, y4' = y3 and 0 = y2 - 2 Zw Wn y3 - Wn² y4 - y5. A
  // constant power therefore gives y5 = 0.
  TDS_JAC_PUT(p + 3, -1, 0.0);
  TDS_JAC_PUT(p + 5, -1, 1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(p + 3, -1, 1.0);
  TDS_JAC_PUT(p + 4, -1, 0.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(p + 2, -1, 1.0);
  TDS_JAC_PUT(p + 3, -1, -2.0 * P[ZW] * P[WN]);
  TDS_JAC_PUT(p + 4, -1, -P[WN] * P[WN]);
  TDS_JAC_PUT(p + 5, -1, -1.0);
  TDS_JAC_END_ROW();
  // The three lead-lags: state row, then output row.
  const double ratio[] = {P[T1] / P[T2], P[T3] / P[T4], P[T5] / P[T6]};
  // Each output is the next stage's input: k = 1 uses states 7, 8 and 9. The state row is T y' =
  // in - out and the output row is out = ratio · in + state, which together give (1 + s T1)/(1 + s
  // T2) for the first stage.
  for (int k = 0; k < 3; ++k) {
    const int in = p + 5 + 2 * k, state = in + 1, out = in + 2;
    TDS_JAC_PUT(in, -1, 1.0);
    TDS_JAC_PUT(state, -1, 0.0);
    TDS_JAC_PUT(out, -1, -1.0);
    TDS_JAC_END_ROW();
    TDS_JAC_PUT(in, -1, ratio[k]);
    TDS_JAC_PUT(state, -1, 1.0);
    TDS_JAC_PUT(out, -1, -1.0);
    TDS_JAC_END_ROW();
  }
  TDS_JAC_PUT(p + 2, -1, 1.0);
  TDS_JAC_PUT(p + 12, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(p + 5, -1, 1.0);
  TDS_JAC_PUT(p + 13, -1, -1.0);
  TDS_JAC_END_ROW();
  // P[XT] has no column because it does not change while the step is being solved.
  TDS_JAC_PUT(p + 14, -1, -1.0);
  TDS_JAC_END_ROW();
  CSC_CURRENT_COUPLING(r, db);
}

void residual(const CSC_REC& r) {
  const int p = r.first;
  if (!IS_TRUE(r.closed)) {
    CSC_HOLD_AT_ZERO(r);
    return;
  }
  const double db = added_susceptance(r);
  CSC_CURRENT_RESIDUALS(r, db);
  // Only the power and the target are added here; the filter and lead-lag rows are purely linear
  // and get no term of their own.
  TDS.F[p + 2] += monitored_mw(r, db);
  TDS.F[p + 14] += r.P[XT];
  CSC_INJECT(r);
}

// The order of the steps matters: gain and modulation first, then current and its limits, then the
// bias that needs both, and last the flags that choose the target.
void discrete(CSC_REC& r) {
  auto& P = r.P;
  const Table<double>& y = TDS_YN();
  const int p = r.first;
  const double h = TDS_GET_STEP();
  // Each lag keeps its previous input beside its output, because the implicit step uses the input
  // at both ends of the interval.
  auto lag = [h](double& out, double& in_prev, double in, double t) {
    out = LAG_IMPLICIT_STEP(in_prev, in, out, t, h);
    in_prev = in;
  };
  // The schedule sees the size of the smoothed power and the sign follows its direction, so the
  // modulation reverses when the flow does.
  const double g = -INTERP_LINEAR_SEG(std::abs(y[p + 12]), P[C], P[B], P[D], P[A]) * (y[p + 12] >= 0.0 ? 1.0 : -1.0);
  const double e = P[KD] * std::abs(y[p + 13]);
  lag(P[E1], P[E1_IN], e, P[T10]);
  lag(P[E2], P[E2_IN], P[E1], P[T10]);
  double k = 1.0;
  // The gain factor rises linearly from KMIN to 1 with the oscillation's size. With KMIN = 0.2,
  // DPKMIN = 10 and DPKNOM = 50, E2 = 30 gives 0.2 + 20 · 0.8 / 40 = 0.6. The division is reached
  // only when DPKNOM exceeds DPKMIN, so equal values cannot divide by zero.
  if (P[E2] <= P[DPKMIN]) {
    k = P[KMIN];
  } else if (P[E2] < P[DPKNOM]) {
    k = P[KMIN] + (P[E2] - P[DPKMIN]) * (1.0 - P[KMIN]) / (P[DPKNOM] - P[DPKMIN]);
  }
  P[GAIN] = k * g;
  P[XM] = P[GAIN] * y[p + 11];
  lag(P[IF], P[IF_IN], line_current(r, added_susceptance(r)), P[T12]);
  // Up to IXMAX the limit stays at XMAX0, then falls inversely with current: XMAX0 = 3, IXMAX = 2
  // and IF = 2.5 give 2.4.
  const double m = std::max(P[IF], P[IXMAX]);
  P[XMAXI] = m != 0.0 ? P[XMAX0] * P[IXMAX] / m : P[XMAX0];
  P[XMINI] = INTERP_LINEAR_SEG(P[IF], P[CY], P[CT], P[CX], P[CS]);
  // Between the thresholds the flag keeps its state, which prevents chatter. With IBLK = 0.2 and
  // IBLKH = 0.05 it clears above 0.2 and sets at 0.15 or less.
  if (P[IF] > P[IBLK]) {
    set_flag(r, LOW_CURRENT, false);
  } else if (P[IF] <= P[IBLK] - P[IBLKH]) {
    set_flag(r, LOW_CURRENT, true);
  }
  if (P[IF] > P[INBP]) {
    set_flag(r, BELOW_INBP, false);
  } else if (P[IF] <= P[INBP] - P[INBPH]) {
    set_flag(r, BELOW_INBP, true);
  }
  lag(P[XMAX1], P[XMAX1_IN], P[XMAXI], P[T11]);
  lag(P[XMAX2], P[XMAX2_IN], P[XMAX1], P[T11]);
  // The bias ceiling lies halfway between 1 and the twice-lagged limit, so XMAX2 = 3 allows a bias
  // of 2.
  const double upper = 0.5 * P[XMAX2] + 0.5;
  const double lower = std::max(0.2 + P[XMINI], P[XCAP] != 0.0 ? P[CSC_P_X0] / P[XCAP] : 0.0);
  // The bias ramps towards |XM| + 1 at a fixed rate. RDOWN is added with its own sign, so it has
  // to be negative to lower the bias.
  P[XBIAS] += h * ((std::abs(P[XM]) + 1.0) - P[XBIAS] > 0.0 ? P[RUP] : P[RDOWN]);
  P[XBIAS] = P[XBIAS] > upper ? upper : std::max(P[XBIAS], lower);
  P[XORD] = P[XM] + P[XBIAS];
  if (P[XBIAS] > P[XBP2]) {
    set_flag(r, BYPASS_REQUEST, false);
  } else if (P[XBIAS] <= P[XBP1]) {
    set_flag(r, BYPASS_REQUEST, true);
  }
  set_flag(r, CURRENT_HIGH, !flag(r, LOW_CURRENT) && !flag(r, BELOW_INBP));
  // A low bias leads to bypass only while the current is above both low-current latches; low
  // current selects the bypass reactance by itself below.
  set_flag(r, BYPASS, flag(r, BYPASS_REQUEST) && flag(r, CURRENT_HIGH));
  // The order is cut by the unlagged XMAXI, so it reacts to a current rise sooner than the bias
  // ceiling does.
  P[XLIM] = P[XORD] > P[XMAXI] ? P[XMAXI] : std::max(P[XORD], P[XMINI]);
  const double order = flag(r, LOW_CURRENT) || flag(r, BYPASS) ? P[XBYPASS] : P[XLIM];
  // Converts from units of XCAP to an increment on X0: order 2, XCAP = -0.02 and X0 = -0.03 give
  // -0.01.
  P[XT] = order * P[XCAP] - P[CSC_P_X0];
}

double plot_value(const CSC_REC& r, int k) {
  // An instance that was never initialised has no states to read, so it plots as zero.
  if (r.first < 1) return 0.0;
  const Table<double>& y = TDS_YN();
  const int p = r.first;
  switch (k) {
    case 1: return r.P[CSC_P_X0] + y[p + 14];
    case 2: return y[p + 2];
    case 3: return y[p + 5];
    case 4: return y[p + 7];
    case 5: return y[p + 9];
    case 6: return y[p + 11];
    case 7: return monitored_mw(r, added_susceptance(r));
    case 8: return r.P[XBIAS];
    case 9: return r.P[XM];
    default: return 0.0;
  }
}

const CscModel kModel{"CSC03", kTag, kReadTag, kParams, true, kPlots, parse, init, jacobian, residual, discrete,
                      plot_value};

}  // namespace

double CSC03_PLOT_VALUE(int i, int k) { return i >= 1 && i <= TCSC_COUNT() ? plot_value(CSC(i), k) : 0.0; }

void CSC03_MODEL(int mode, int i, int& arg, int entry) { CSC_MODEL_CALL(kModel, mode, i, arg, entry); }

// Leaves value untouched for other modes, an index out of range or an instance without states, so
// the caller's number stands.
void CSC03_LINEAR(int mode, int i, double& value) {
  if (mode != DYN_MODE_COMPANION || i < 1 || i > TCSC_COUNT() || CSC(i).first < 1) return;
  value = added_susceptance(CSC(i));
}

}  // namespace kelvora
