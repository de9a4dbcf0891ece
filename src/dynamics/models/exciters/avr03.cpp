// AVR03: a static exciter fed from the terminal voltage with two lead-lags.
// The error Vref - Vc + Vs, clamped to [Lmin, Lmax], passes (1 + s Tc)/(1 +
// s Tb), (1 + s Tc1)/(1 + s Tb1) and the regulator lag Ka/(1 + s Ta) whose
// output VA is held in [Vmin, Vmax]; VA passes the limiter gates, and the
// gated signal, clamped to [Efdmin Vt, Efdmax Vt - Kc Ifd], is Efd.
//
// The cascade is written in states whose steady state is unit gain:
// Ta dVA/dt = Ka x2 + K1 x3 + K2 Vi - VA, Tb1 dx2/dt = K3 x3 + K4 Vi - x2,
// Tb dx3/dt = K5 Vi - x3.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/exciters/exciter_gates.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {

enum { KA = 1, TA, TC, TB, TC1, TB1, LMIN, LMAX, VMIN, VMAX, EFDMIN, EFDMAX, KC };
// WorkB: [1] Vt, then the cascade's constants.
enum { K1 = 2, K2, K3, K4, K5 };

// Ka and Ta are checked after the lead-lag pairs.
constexpr CtrlParam kParams[] = {
    {"Ka", "Ka  ", "pu", "regulator gain", 200.0, CtrlCheck::POSITIVE_ELSE_ONE},
    {"Ta(s)>0", "Ta  ", "s", "regulator time constant", 0.02, CtrlCheck::PARAM_OR_DEFAULT},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the first lead-lag", 1.0},
    {"Tb(s)", "Tb  ", "s", "lag time constant of the first lead-lag", 4.0},
    {"Tc1(s)", "Tc1 ", "s", "lead time constant of the second lead-lag", 1.0},
    {"Tb1(s)", "Tb1 ", "s", "lag time constant of the second lead-lag", 1.0},
    {"Lmin", "Lmin", "pu", "lower bound of the error window", -1.0},
    {"Lmax", "Lmax", "pu", "upper bound of the error window", 1.0},
    {"Vmin", "Vmin", "pu", "lower bound of VA", -5.0},
    {"Vmax", "Vmax", "pu", "upper bound of VA", 5.0},
    {"Efdmin", "Efdn", "pu", "lower output bound per unit of terminal voltage", -5.0},
    {"Efdmax", "Efdx", "pu", "upper output bound per unit of terminal voltage", 5.0},
    {"Kc", "Kc  ", "pu", "rectifier loading factor", 0.038},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "Vc", "Ve"};

void derive(REGT_REC& r) {
  r.WorkB[K1] = r.P[KA] * r.P[TC1] / r.P[TB1];
  r.WorkB[K2] = r.WorkB[K1] * r.P[TC] / r.P[TB];
  r.WorkB[K3] = LEAD_LAG(r.P[TC1], r.P[TB1]).to_state();
  r.WorkB[K4] = r.WorkB[K3] * r.P[TC] / r.P[TB];
  r.WorkB[K5] = LEAD_LAG(r.P[TC], r.P[TB]).to_state();
}

// The lead-lag pairs come before the single values.
void check_first(REGT_REC& r, const EXTNUM& bus) {
  CHECK_LEADLAG_TCONSTS("AVR03", "Tc  ", "Tb  ", bus, r.P[TC], r.P[TB]);
  CHECK_LEADLAG_TCONSTS("AVR03", "Tc1 ", "Tb1 ", bus, r.P[TC1], r.P[TB1]);
}

void check(REGT_REC& r, const EXTNUM& bus) {
  CHECK_INTEGRATOR_LIMITS("AVR03", bus, r.P[LMIN], r.P[LMAX]);
  CHECK_INTEGRATOR_LIMITS("AVR03", bus, r.P[VMIN], r.P[VMAX]);
  CHECK_INTEGRATOR_LIMITS("AVR03", bus, r.P[EFDMIN], r.P[EFDMAX]);
  derive(r);
}

double error_signal(const REGT_REC& r) { return r.Vref - r.Vc + r.Vs; }

void init(int slot, REGT_REC& r, const MAQ_REC& m) {
  const int f = r.FirstState;
  derive(r);
  EXC_GATES_INIT(r, true);
  EXC_STATIC_WINDOW(slot, r, r.P[EFDMIN], r.P[EFDMAX], r.P[KC]);
  double va = CLAMP_INIT_WARN(m.Efd, r.P[EXC_STATIC_ELO], r.P[EXC_STATIC_EHI], 1, "AVR03", m.Bus);
  TDS_YN()[f] = va;
  va = TDS_YN()[f] = TDS_LIMIT_STATE(f, r.P[VMIN], r.P[VMAX]);
  r.Vref = va / r.P[KA] + r.Vc;
  TDS_SET_TIME_CONSTANT(f, r.P[TA]);
  TDS_YN()[f + 1] = va * r.WorkB[K3] / r.P[KA];
  TDS_SET_TIME_CONSTANT(f + 1, r.P[TB1]);
  TDS_YN()[f + 2] = va * r.WorkB[K5] / r.P[KA];
  TDS_SET_TIME_CONSTANT(f + 2, r.P[TB]);
}

void rows(int slot, REGT_REC& r) {
  const int f = r.FirstState;
  EXC_REFRESH_SIGNALS(slot);
  const double sigma = INSIDE_LIMITS_FLAG(error_signal(r), r.P[LMIN], r.P[LMAX]);
  const double c1 = TDS_STATE_FREE_COEF(f);
  // Each row's dependence on the windowed error: Vc with -k, Vs with k.
  auto error_entries = [&](double k) {
    EXC_VC_ENTRIES(slot, -k);
    EXC_VS_ENTRIES(slot, k);
  };
  // VA
  error_entries(r.WorkB[K2] * sigma * c1);
  TDS_JAC_PUT(f, 0, -c1);
  TDS_JAC_PUT(f + 1, 0, r.P[KA] * c1);
  TDS_JAC_PUT(f + 2, 0, r.WorkB[K1] * c1);
  TDS_JAC_END_ROW();
  // x2
  error_entries(r.WorkB[K4] * sigma);
  TDS_JAC_PUT(f + 1, -1, -1.0);
  TDS_JAC_PUT(f + 2, -1, r.WorkB[K3]);
  TDS_JAC_END_ROW();
  // x3
  error_entries(r.WorkB[K5] * sigma);
  TDS_JAC_PUT(f + 2, -1, -1.0);
  TDS_JAC_END_ROW();
  REGT.point_at(slot);
}

void residual(int, REGT_REC& r) {
  const int f = r.FirstState;
  const double vi = CLAMP_TO_LIMITS(error_signal(r), r.P[LMIN], r.P[LMAX]);
  const auto& y = TDS_YN();
  TDS.F[f] = TDS_LIMITED_DERIVATIVE(f, r.P[KA] * y[f + 1] + r.WorkB[K1] * y[f + 2] + r.WorkB[K2] * vi - y[f]);
  TDS.F[f + 1] += r.WorkB[K4] * vi;
  TDS.F[f + 2] += r.WorkB[K5] * vi;
}

void limits(int slot, REGT_REC& r, int& changed) {
  EXC_STATIC_LIMITS(slot, r, r.P[EFDMIN], r.P[EFDMAX], r.P[KC], changed);
}

double plot_value(int slot, const REGT_REC& r, int k) {
  switch (k) {
    case 1: return r.Vref;
    case 2: return MAQ[slot].Efd;
    case 3: return TDS_YN()[r.FirstState];
    case 4: return r.Vc;
    default: return error_signal(r);
  }
}

}  // namespace

const ExcModel AVR03_DEF = {3,    "AVR03", "ST1Ab",  3,      kParams,  kPlot,
                            check, init,    rows,     residual, limits, EXC_STATIC_OUTPUT_ENTRIES,
                            EXC_STATIC_OUTPUT, plot_value, check_first};

}  // namespace kelvora
