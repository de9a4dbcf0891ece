// AVR02: a static exciter fed from the terminal voltage with a rate
// feedback. The error Vref - Vc + Vs - VF, clamped to [Lmin, Lmax], drives
// the regulator lag Ka/(1 + s Ta) whose output VA is held in [Vmin, Vmax];
// VA passes the limiter gates, and the gated signal, clamped to
// [Efdmin Vt, Efdmax Vt - Kc Ifd], is Efd. The feedback VF = s Kf/(1 + s Tf)
// is taken from the gated signal before that clamp.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/exciters/exciter_gates.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {

enum { KA = 1, TA, KF, TF, LMIN, LMAX, VMIN, VMAX, EFDMIN, EFDMAX, KC };

constexpr CtrlParam kParams[] = {
    {"Ka", "Ka  ", "pu", "regulator gain", 200.0, CtrlCheck::POSITIVE_ELSE_ONE},
    {"Ta(s)>0", "Ta  ", "s", "regulator time constant", 0.02, CtrlCheck::PARAM_OR_DEFAULT},
    {"Kf", "Kf  ", "pu", "rate-feedback gain", 0.015},
    {"Tf(s)", "Tf  ", "s", "rate-feedback time constant", 1.0, CtrlCheck::NONNEG_ELSE_DEFAULT},
    {"Lmin", "Lmin", "pu", "lower bound of the error window", -1.0},
    {"Lmax", "Lmax", "pu", "upper bound of the error window", 1.0},
    {"Vmin", "Vmin", "pu", "lower bound of VA", -5.0},
    {"Vmax", "Vmax", "pu", "upper bound of VA", 5.0},
    {"Efdmin", "Efdn", "pu", "lower output bound per unit of terminal voltage", -5.0},
    {"Efdmax", "Efdx", "pu", "upper output bound per unit of terminal voltage", 5.0},
    {"Kc", "Kc  ", "pu", "rectifier loading factor", 0.038},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2"};

void check(REGT_REC& r, const EXTNUM& bus) {
  CHECK_INTEGRATOR_LIMITS("AVR02", bus, r.P[LMIN], r.P[LMAX]);
  CHECK_INTEGRATOR_LIMITS("AVR02", bus, r.P[EFDMIN], r.P[EFDMAX]);
  CHECK_INTEGRATOR_LIMITS("AVR02", bus, r.P[VMIN], r.P[VMAX]);
}

// The rate-feedback signal VF = Kf u - x2.
double feedback(const REGT_REC& r) {
  const int f = r.FirstState;
  return r.P[KF] * EXC_GATED(r, TDS_YN()[f]) - TDS_YN()[f + 1];
}

// The regulator input before the window.
double error_signal(const REGT_REC& r) { return r.Vref - r.Vc + r.Vs - feedback(r); }

void init(int slot, REGT_REC& r, const MAQ_REC& m) {
  const int f = r.FirstState;
  EXC_GATES_INIT(r, true);
  EXC_STATIC_WINDOW(slot, r, r.P[EFDMIN], r.P[EFDMAX], r.P[KC]);
  TDS_YN()[f] = m.Efd;
  TDS_YN()[f] = TDS_LIMIT_STATE(f, r.P[VMIN], r.P[VMAX]);
  r.Vref = TDS_YN()[f] / r.P[KA] + r.Vc;
  TDS_SET_TIME_CONSTANT(f, r.P[TA]);
  TDS_YN()[f + 1] = r.P[KF] * TDS_YN()[f];
  TDS_SET_TIME_CONSTANT(f + 1, r.P[TF]);
}

void rows(int slot, REGT_REC& r) {
  const int f = r.FirstState;
  EXC_REFRESH_SIGNALS(slot);
  const double wa = r.WorkA[EXC_GATE_WA], wu = r.WorkA[EXC_GATE_WU];
  const double wh = r.WorkA[EXC_GATE_WH], wo = r.WorkA[EXC_GATE_WO];
  const double kf = r.P[KF];
  const double sigma = INSIDE_LIMITS_FLAG(error_signal(r), r.P[LMIN], r.P[LMAX]);
  const double c1 = TDS_STATE_FREE_COEF(f);
  const double v = c1 * r.P[KA] * sigma;
  // VA
  EXC_VC_ENTRIES(slot, -v);
  TDS_JAC_PUT(f, 0, -c1 - v * kf * wh * wa);
  TDS_JAC_PUT(f + 1, 0, v);
  EXC_VS_ENTRIES(slot, v);
  EXC_VUEL_ENTRIES(slot, -v * kf * wh * wu);
  EXC_VOEL_ENTRIES(slot, -v * kf * wo);
  TDS_JAC_END_ROW();
  // x2
  TDS_JAC_PUT(f, 0, kf * wh * wa);
  TDS_JAC_PUT(f + 1, -1, -1.0);
  EXC_VUEL_ENTRIES(slot, kf * wh * wu);
  EXC_VOEL_ENTRIES(slot, kf * wo);
  TDS_JAC_END_ROW();
  REGT.point_at(slot);
}

void residual(int, REGT_REC& r) {
  const int f = r.FirstState;
  const double vi = CLAMP_TO_LIMITS(error_signal(r), r.P[LMIN], r.P[LMAX]);
  TDS.F[f] = TDS_LIMITED_DERIVATIVE(f, r.P[KA] * vi - TDS_YN()[f]);
  TDS.F[f + 1] += r.P[KF] * EXC_GATED(r, TDS_YN()[f]);
}

void limits(int slot, REGT_REC& r, int& changed) {
  EXC_STATIC_LIMITS(slot, r, r.P[EFDMIN], r.P[EFDMAX], r.P[KC], changed);
}

double plot_value(int slot, const REGT_REC& r, int k) {
  switch (k) {
    case 1: return r.Vref;
    case 2: return MAQ[slot].Efd;
    case 3: return TDS_YN()[r.FirstState];
    default: return feedback(r);
  }
}

}  // namespace

const ExcModel AVR02_DEF = {2,    "AVR02", "ST1Aa",  2,      kParams,  kPlot,
                            check, init,    rows,     residual, limits, EXC_STATIC_OUTPUT_ENTRIES,
                            EXC_STATIC_OUTPUT, plot_value};

}  // namespace kelvora
