// Series compensator that damps an oscillation of known frequency: after
// every step an estimator fits the measured power of two monitored branches
// with a mean and a sine and cosine part at that frequency; the oscillating
// part, shifted in phase, scaled by an on/off gain on its amplitude and by a
// gain scheduled on the power level, orders the reactance added in series
// with the controlled branch. The reactance follows the order through a lag
// within its limits and acts on the network as a pair of currents at the
// controlled branch's buses.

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
#include "dynamics/run/tdsrun.h"
#include "numerics/dense_lu.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

constexpr int kType = 42;
constexpr int kStates = 4;
constexpr const char* kTag = "TCSC02";
constexpr const char* kReadTag = "Tcsc02";
constexpr double kTwoPi = 6.28318530718;

// Record positions: the parameters, then the estimator's discrete values.
enum : int {
  T1 = 4, T2 = 5, T3 = 6, T4 = 7, XMIN = 8, XMAX = 9, XCAP = 10, X1 = 11, Y1 = 12, X2 = 13, Y2 = 14, T5 = 15,
  K6 = 16, PN = 17, PX = 18, GN = 19, GX = 20, K2 = 21, REF1 = 22, REF2 = 23, FO = 24, ALFA = 25,
  MEAN = CSC02_P_MEAN, IS3 = CSC02_P_IS3, RS3 = CSC02_P_RS3, OSC = 43, QUAD = 44, SHIFTED = 45,
  LAGGED = CSC02_P_LAGGED, LAG_IN = 47, GAIN = CSC02_P_GAIN, XIN = CSC02_P_XIN
};

constexpr CscParam kParams[] = {
    {"T1(s)", T1}, {"T2(s)", T2}, {"T3(s)>0", T3}, {"T4(s)", T4}, {"Xmin", XMIN}, {"Xmax", XMAX},
    {"Xcap", XCAP}, {"x1", X1},   {"y1", Y1},       {"x2", X2},    {"y2", Y2},     {"T5(s)", T5},
    {"K6", K6},    {"pn", PN},    {"px", PX},       {"gn", GN},    {"gx", GX},     {"K2", K2},
    {"Ref1", REF1}, {"Ref2", REF2}, {"fo", FO},      {"alfa", ALFA},
};
constexpr const char* kPlots[] = {"dXcsc", "Pt", "Xin", "Xref0", "Rs3", "Is3", "Pr"};

bool parse(CSC_REC& r) {
  if (!CSC_PARSE_ID_LINE(DYN_EXCHANGE_LINE(0), r, true)) return false;
  r.type = kType;
  r.states = kStates;
  if (!CSC_READ_PARAM_LINE(kParams, r, kReadTag)) return false;
  CHECK_PARAM_OR_DEFAULT(kTag, "T3  ", r.from, r.P[T3]);
  CHECK_INTEGRATOR_LIMITS("TCSC", r.from, r.P[XMIN], r.P[XMAX]);
  return true;
}

double added_susceptance(const CSC_REC& r) { return CSC_ADDED_SUSCEPTANCE(r, 3); }

void init(CSC_REC& r, int& arg, int entry) {
  if (!CSC_INIT_BRANCHES(r, entry, true)) return;
  auto& P = r.P;
  const int p = arg;
  r.first = p;
  const double pr = CSC_MONITORED_SUM(r, 0.0);
  Table<double>& y = TDS_YN();
  const double values[kStates] = {0.0, 0.0, pr, 0.0};
  const double tc[kStates] = {0.0, 0.0, P[T4], P[T3]};
  for (int k = 0; k < kStates; ++k) {
    y[p + k] = values[k];
    TDS_SET_TIME_CONSTANT(p + k, tc[k]);
  }
  const double x0 = P[CSC_P_X0];
  y[p + 3] = TDS_LIMIT_STATE(p + 3, P[XMIN] - x0, P[XMAX] - x0);
  P[MEAN] = P[LAGGED] = P[LAG_IN] = pr;
  P[GAIN] = P[Y1];
  P[IS3] = P[RS3] = P[OSC] = P[QUAD] = P[SHIFTED] = P[XIN] = 0.0;
  arg = p + kStates;
  TDS_MODEL_LIST_ADD(p, p + kStates - 1);
}

void jacobian(CSC_REC& r) {
  const int p = r.first;
  CSC_UPDATE_CLOSED(r);
  const double dx = TDS_YN()[p + 3];
  const double db = added_susceptance(r);
  const double dbp = TDS_STATE_FREE_COEF(p + 3) * CSC_SUSCEPTANCE_SLOPE(r.P[CSC_P_X0], dx);
  CSC_CURRENT_ROWS(r, p + 3, dbp);
  CSC_POWER_ROW(r, p + 2, p + 3, db, dbp);
  TDS_JAC_PUT(p + 3, -1, -1.0);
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
  TDS.F[p + 2] += CSC_MONITORED_SUM(r, db);
  TDS.F[p + 3] = TDS_LIMITED_DERIVATIVE(p + 3, TDS.F[p + 3] + r.P[XIN]);
  CSC_INJECT(r);
}

// One step of the estimator with the input Pt + offset; returns the total
// reactance requested, within [Xmin, Xcap].
double estimate(CSC_REC& r, double offset) {
  auto& P = r.P;
  const double h = TDS_GET_STEP();
  const double theta = (TDS_TIME + h) * kTwoPi * P[FO];
  const double sn = std::sin(theta), cs = std::cos(theta);
  const double y = TDS_YN()[r.first + 2] + offset;
  if (h > 0.0) {
    // Backward Euler of T1 dM/dt = e, (T2/2) dIs3/dt = -sin e, (T2/2) dRs3/dt = cos e,
    // e = y - M + Is3 sin - Rs3 cos; a singular system keeps the estimates.
    const double a1 = P[T1] / h, a2 = P[T2] / (2.0 * h);
    double m[9] = {a1 + 1.0, -sn, cs, -sn, a2 + sn * sn, -sn * cs, cs, -sn * cs, a2 + cs * cs};
    double b[3] = {y + a1 * P[MEAN], a2 * P[IS3] - y * sn, a2 * P[RS3] + y * cs};
    int indx[3] = {};
    double parity = 0.0, singular = 0.0;
    DENSE_LU_DECOMP(m, 3, 3, indx, parity, singular);
    if (singular == DENSE_LU_OK) {
      DENSE_LU_SOLVE(m, 3, 3, indx, b);
      P[MEAN] = b[0];
      P[IS3] = b[1];
      P[RS3] = b[2];
    }
  }
  P[OSC] = P[RS3] * cs - P[IS3] * sn;
  P[QUAD] = P[IS3] * cs + P[RS3] * sn;
  P[SHIFTED] = P[OSC] * std::sin(P[ALFA]) + P[QUAD] * std::cos(P[ALFA]);
  const double u = std::hypot(P[IS3], P[RS3]);
  if (u <= P[X2]) {
    P[GAIN] = P[Y1];
  } else if (u >= P[X1]) {
    P[GAIN] = P[Y2];
  }
  // Without a time constant the lag passes its input even at a zero step,
  // which otherwise keeps it.
  if (P[T5] <= 0.0 || h > 0.0) P[LAGGED] = LAG_IMPLICIT_STEP(P[LAG_IN], y, P[LAGGED], P[T5], h);
  const double w = INTERP_LINEAR_SEG(std::abs(P[LAGGED]), P[PN], P[GX], P[PX], P[GN]);
  const double sigma = y >= 0.0 ? 1.0 : -1.0;
  const double x = P[CSC_P_X0] + sigma * P[GAIN] * P[K6] * w * P[SHIFTED];
  P[LAG_IN] = y;
  return CLAMP_TO_LIMITS(x, P[XMIN], P[XCAP]);
}

void order(CSC_REC& r) {
  auto& P = r.P;
  double xtot = estimate(r, 0.0);
  if (P[REF1] - xtot <= 0.0) xtot = P[K2];
  double ir = 0.0, ii = 0.0;
  TCSC_I_AT_FROM_END(r.branch, 0.0, added_susceptance(r), ir, ii);
  const double i = std::hypot(ir, ii);
  if (-P[REF2] - i > 0.0) xtot = -P[REF2] * i;
  P[XIN] = xtot - P[CSC_P_X0];
}

double plot_value(const CSC_REC& r, int k) {
  if (r.first < 1) return 0.0;
  const Table<double>& y = TDS_YN();
  const int p = r.first;
  switch (k) {
    case 1: return y[p + 3];
    case 2: return y[p + 2];
    case 3: return r.P[XIN];
    case 4: return r.P[SHIFTED];
    case 5: return r.P[RS3];
    case 6: return r.P[IS3];
    case 7: return CSC_MONITORED_SUM(r, added_susceptance(r));
    default: return 0.0;
  }
}

bool valid(int i) { return i >= 1 && i <= TCSC_COUNT(); }

const CscModel kModel{"CSC02", kTag, kReadTag, kParams, true, kPlots, parse, init, jacobian, residual, order,
                      plot_value};

}  // namespace

void CSC02_MODEL(int mode, int i, int& arg, int entry) { CSC_MODEL_CALL(kModel, mode, i, arg, entry); }

void CSC02_LINEAR(int mode, int i, double& value) {
  if (mode != DYN_MODE_COMPANION || !valid(i) || CSC(i).first < 1) return;
  value = added_susceptance(CSC(i));
}

double CSC02_PLOT_VALUE(int i, int k) { return valid(i) ? plot_value(CSC(i), k) : 0.0; }

}  // namespace kelvora
