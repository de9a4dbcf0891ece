// Series compensator that damps power oscillations: the magnitude of the
// active power at one end of a monitored branch passes a transducer lag, two
// washouts and a lag, is scaled by a gain scheduled on the filtered power
// level, goes through two lead-lags and an output lag and, limited, becomes
// the reactance added in series with the controlled branch. The network sees
// it as a pair of currents at the controlled branch's buses.

#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/compensator/csc.h"
#include "dynamics/models/compensator/csc_line.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/netquant.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

constexpr int kType = 41;
constexpr int kStates = 10;
constexpr const char* kTag = "TCSC01";

// Parameter positions in the record.
enum : int {
  XMIN = 1, XMAX = 2, K1 = 4, T1 = 16, T2 = 17, T3 = 18, T4 = 19, T5 = 20, T6 = 21, T7 = 22, T8 = 23,
  TW1 = 30, TW2 = 31, C = 32, B = 33, D = 34, A = 35
};

// The parameter line in file order, and where each value lives in the record.
constexpr DynField kFields[] = {
    {1, "T1(s)", DynFieldKind::REAL, 0.0},
    {1, "T2(s)", DynFieldKind::REAL, 0.0},
    {1, "T3(s)", DynFieldKind::REAL, 0.0},
    {1, "T4(s)>0", DynFieldKind::REAL, 0.0, DynCheck::PARAM_OR_DEFAULT, "T4  ", 1},
    {1, "T5(s)", DynFieldKind::REAL, 0.0},
    {1, "T6(s)>0", DynFieldKind::REAL, 0.0, DynCheck::PARAM_OR_DEFAULT, "T6  ", 1},
    {1, "T7(s)", DynFieldKind::REAL, 0.0},
    {1, "T8(s)", DynFieldKind::REAL, 0.0},
    {1, "Tw1(s)", DynFieldKind::REAL, 0.0},
    {1, "Tw2(s)", DynFieldKind::REAL, 0.0},
    {1, "K1", DynFieldKind::REAL, 0.0, DynCheck::POSITIVE_ELSE_ONE, "K1  ", 0},
    {1, "Xmin", DynFieldKind::REAL, 0.0},
    {1, "Xmax", DynFieldKind::REAL, 0.0},
    {1, "c", DynFieldKind::REAL, 0.0},
    {1, "b", DynFieldKind::REAL, 0.0},
    {1, "d", DynFieldKind::REAL, 0.0},
    {1, "a", DynFieldKind::REAL, 0.0},
};
constexpr int kSlots[] = {T1, T2, T3, T4, T5, T6, T7, T8, TW1, TW2, K1, XMIN, XMAX, C, B, D, A};
constexpr const char* kPlots[] = {"CSC01", "dXcsc", "SC1", "SC2", "SC3", "SC4", "SC5", "|Pr|"};
const DynLayout kLayout{"CSC01", kTag, 2, {false, false, false, false}, kFields, kPlots, "(1X,F10.3)"};

bool parse(CSC_REC& r) {
  if (!CSC_PARSE_ID_LINE(DYN_EXCHANGE_LINE(0), r)) return false;
  // The single monitored branch is looked up as both monitored branches.
  r.m2_from = r.m1_from;
  r.m2_to = r.m1_to;
  r.ckt3 = r.ckt2;
  r.type = kType;
  r.states = kStates;
  if (!CSC_PARSE_PARAMS(kLayout, kSlots, r)) return false;
  CHECK_INTEGRATOR_LIMITS(kTag, r.from, r.P[XMIN], r.P[XMAX]);
  return true;
}

// The instance's quantities at the present values.
struct Now {
  double dx = 0, db = 0, dbp = 0;  // added reactance, susceptance and d(dB)/dy9
  double pr = 0, s = 1;             // monitored power and its sign
  double g = 0, gp = 0, u = 0;      // scheduled gain, its slope, gained signal
};

Now now(const CSC_REC& r) {
  const Table<double>& y = TDS_YN();
  const int p = r.first;
  const auto& P = r.P;
  Now n;
  const double y9 = y[p + 9];
  const double x0 = P[CSC_P_X0];
  n.dx = CLAMP_TO_LIMITS(y9, P[XMIN], P[XMAX]);
  n.db = CSC_SUSCEPTANCE_STEP(x0, n.dx);
  n.dbp = CSC_SUSCEPTANCE_SLOPE(x0, y9) * INSIDE_LIMITS_FLAG(y9, P[XMIN], P[XMAX]);
  n.pr = CSC_MONITORED_POWER(r, r.mbranch1, r.m1_from, n.db);
  n.s = n.pr >= 0.0 ? 1.0 : -1.0;
  n.g = INTERP_LINEAR_SEG(y[p + 6], P[C], P[B], P[D], P[A]);
  n.gp = INTERP_SLOPE_SEG(y[p + 6], P[C], P[B], P[D], P[A]);
  n.u = P[K1] * y[p + 5] * n.g;
  return n;
}

void init(CSC_REC& r, int& arg, int entry) {
  if (!CSC_INIT_BRANCHES(r, entry, true)) return;
  const int p = arg;
  r.first = p;
  const auto& P = r.P;
  const double pr = std::abs(CSC_MONITORED_POWER_PLAIN(r, r.mbranch1, r.m1_from));
  const double values[kStates] = {0.0, 0.0, pr, pr, 0.0, 0.0, pr, 0.0, 0.0, 0.0};
  const double tc[kStates] = {0.0, 0.0, P[T1], P[TW1], P[TW2], P[T2], P[T7], P[T4], P[T6], P[T8]};
  for (int k = 0; k < kStates; ++k) {
    TDS_YN()[p + k] = values[k];
    TDS_SET_TIME_CONSTANT(p + k, tc[k]);
  }
  arg = p + kStates;
  TDS_MODEL_LIST_ADD(p, p + kStates - 1);
}

void jacobian(CSC_REC& r) {
  const int p = r.first;
  const auto& P = r.P;
  CSC_UPDATE_CLOSED(r);
  const Now n = now(r);
  const Table<double>& y = TDS_YN();
  const double l1 = P[T3] / P[T4], l2 = P[T5] / P[T6];
  const double k = P[K1] * n.g, kp = P[K1] * y[p + 5] * n.gp;
  CSC_CURRENT_ROWS(r, p + 9, n.dbp);
  // Measured power: its dependence on the own reactance order when the
  // monitored branch is the controlled one.
  double dpr_db = 0.0;
  CSC_POWER_COUPLING(r, r.mbranch1, r.m1_from, n.db, n.s, p + 2, dpr_db);
  TDS_JAC_PUT(p + 2, -1, -1.0);
  TDS_JAC_PUT(p + 9, 0, n.s * dpr_db * n.dbp);
  TDS_JAC_END_ROW();
  CSC_POD_ROWS(p, l1, l2, k, kp);
  CSC_CURRENT_COUPLING(r, n.db);
}

void residual(const CSC_REC& r) {
  const int p = r.first;
  if (!IS_TRUE(r.closed)) {
    CSC_HOLD_AT_ZERO(r);
    return;
  }
  const auto& P = r.P;
  const Now n = now(r);
  const double l1 = P[T3] / P[T4], l2 = P[T5] / P[T6];
  CSC_CURRENT_RESIDUALS(r, n.db);
  TDS.F[p + 2] += std::abs(n.pr);
  CSC_POD_RESIDUALS(p, l1, l2, n.u);
  CSC_INJECT(r);
}

double plot_value(const CSC_REC& r, int k) {
  if (r.first < 1) return 0.0;
  const Table<double>& y = TDS_YN();
  const int p = r.first;
  const Now n = now(r);
  switch (k) {
    case 1: return n.dx;
    case 2: return y[p + 2];
    case 3: return y[p + 2] - y[p + 3];
    case 4: return y[p + 5];
    case 5: return y[p + 6];
    case 6: return n.u;
    case 7: return std::abs(n.pr);
    default: return 0.0;
  }
}

const CscModel kModel{"CSC01", kTag, kTag, {}, false, kPlots, parse, init, jacobian, residual, nullptr,
                      plot_value, &kLayout, kSlots};

}  // namespace

double CSC01_PLOT_VALUE(int i, int k) { return i >= 1 && i <= TCSC_COUNT() ? plot_value(CSC(i), k) : 0.0; }

void CSC01_MODEL(int mode, int i, int& arg, int entry) { CSC_MODEL_CALL(kModel, mode, i, arg, entry); }

void CSC01_LINEAR(int mode, int i, double& value) {
  if (mode != DYN_MODE_COMPANION || i < 1 || i > TCSC_COUNT()) return;
  const CSC_REC& r = CSC(i);
  if (r.first < 1) return;
  const double dx = CLAMP_TO_LIMITS(TDS_YN()[r.first + 9], r.P[XMIN], r.P[XMAX]);
  value = CSC_SUSCEPTANCE_STEP(r.P[CSC_P_X0], dx);
}

}  // namespace kelvora
