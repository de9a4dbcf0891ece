// AVR14 and AVR20: compound-source rectifier exciters of the ST2A
// structure. A lead-lag (Tc, Tb) on the error less the rate feedback
// Kf Efd - X3 feeds a regulator (Ka, Ta) whose output VR is held between
// Vmin and Vmax; the exciter Te dEfd/dt = (input) - Ke Efd, Efd held between
// 0 and Efdmax, takes VR VB (AVR14) or VR + VB (AVR20), VB being the
// rectified compound source. The two types differ in nothing else but the
// defaults of Vmax and Vmin.
//
// States: Efd, X1 = VR, X2 the lead-lag state, X3 the rate feedback state,
// then VB, VE, FEX and the field current (algebraic).

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/exciters/exciter_source.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { KA = 1, TA, VMAX, VMIN, KE, TE, KF, TF, KP, KI, KC, EFDMAX, TC, TB };
enum { RATIO = 1, ONE_MINUS_RATIO, KA_RATIO, KA_RATIO_KF, ONE_MINUS_RATIO_KF };  // WorkB

constexpr CtrlParam kParams14[] = {
    {"Ka", "Ka", "pu", "regulator gain", 120.0, CtrlCheck::POSITIVE_ELSE_ONE},
    {"Ta(s)>0", "Ta", "s", "regulator time constant", 0.15, CtrlCheck::PARAM_OR_DEFAULT},
    {"Vmax", "Vmax", "pu", "upper limit of the regulator output X1", 1.0},
    {"Vmin", "Vmin", "pu", "lower limit of X1", 0.0},
    {"Ke", "Ke  ", "pu", "exciter constant", 1.0},
    {"Te(s)>0", "Te  ", "s", "exciter time constant", 0.5},
    {"Kf", "Kf  ", "pu", "rate-feedback gain", 0.05},
    {"Tf(s)", "Tf  ", "s", "rate-feedback time constant", 1.0},
    {"Kp", "Kp  ", "pu", "potential-source gain of VE", 4.88},
    {"Ki", "Ki  ", "pu", "current-source gain of VE", 8.0},
    {"Kc", "Kc  ", "pu", "rectifier loading factor", 1.82},
    {"Efdmax", "Efdx", "pu", "upper limit of Efd", 3.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant", 1.0},
    {"Tb(s)", "Tb  ", "s", "lag time constant", 1.0},
};
constexpr auto kParams20 =
    CTRL_PARAMS_REPLACE(kParams14, {{VMAX, {"Vmax", "Vmax", "pu", "upper limit of the regulator output X1", 3.0}},
                                    {VMIN, {"Vmin", "Vmin", "pu", "lower limit of X1", -3.0}}});
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2", "X3", "X4", "X5", "X6", "X7"};

ExcSource source(const REGT_REC& r) { return {r.P[KP], r.P[KI], r.P[KC]}; }

void derive(REGT_REC& r) {
  auto& w = r.WorkB;
  const LeadLag ll = LEAD_LAG(r.P[TC], r.P[TB]);
  w[RATIO] = ll.to_output();
  w[ONE_MINUS_RATIO] = ll.to_state();
  w[KA_RATIO] = r.P[KA] * w[RATIO];
  w[KA_RATIO_KF] = w[KA_RATIO] * r.P[KF];
  w[ONE_MINUS_RATIO_KF] = w[ONE_MINUS_RATIO] * r.P[KF];
}

void check_with(const char* model, REGT_REC& r, const EXTNUM& bus) {
  CHECK_NONNEG_ELSE_DEFAULT(model, "Tf", bus, r.P[TF]);
  CHECK_NONNEG_ELSE_DEFAULT(model, "Te", bus, r.P[TE]);
  CHECK_INTEGRATOR_LIMITS(model, bus, r.P[VMIN], r.P[VMAX]);
  derive(r);
}

void check14(REGT_REC& r, const EXTNUM& bus) { check_with("AVR14", r, bus); }
void check20(REGT_REC& r, const EXTNUM& bus) { check_with("AVR20", r, bus); }
void check_first14(REGT_REC& r, const EXTNUM& bus) {
  CHECK_LEADLAG_TCONSTS("AVR14", "Tc", "Tb", bus, r.P[TC], r.P[TB]);
}
void check_first20(REGT_REC& r, const EXTNUM& bus) {
  CHECK_LEADLAG_TCONSTS("AVR20", "Tc", "Tb", bus, r.P[TC], r.P[TB]);
}

// The regulator output that holds Efd0 against the source voltage vb.
double vr_product(const REGT_REC& r, double efd0, double vb) {
  const double need = efd0 * r.P[KE];
  if (vb != 0.0) return need / vb;
  // No source voltage: the regulator goes to the bound on the side needed.
  return need > 0.0 ? r.P[VMAX] : (need < 0.0 ? r.P[VMIN] : 0.0);
}
double vr_sum(const REGT_REC& r, double efd0, double vb) { return efd0 * r.P[KE] - vb; }

void init_with(bool product, int slot, REGT_REC& r, const MAQ_REC& m) {
  derive(r);
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  auto& y = TDS_YN();
  const double vb = EXC_SOURCE_INIT(slot, f + 4, source(r), m.Ifd);
  y[f] = m.Efd;
  TDS_SET_TIME_CONSTANT(f, r.P[TE]);
  y[f] = TDS_LIMIT_STATE(f, 0.0, r.P[EFDMAX]);
  y[f + 1] = product ? vr_product(r, m.Efd, vb) : vr_sum(r, m.Efd, vb);
  y[f + 1] = TDS_LIMIT_STATE(f + 1, r.P[VMIN], r.P[VMAX]);
  r.Vref = y[f + 1] / r.P[KA] + r.Vc;
  TDS_SET_TIME_CONSTANT(f + 1, r.P[TA]);
  y[f + 2] = w[ONE_MINUS_RATIO] * y[f + 1] / r.P[KA];
  TDS_SET_TIME_CONSTANT(f + 2, r.P[TB]);
  y[f + 3] = r.P[KF] * m.Efd;
  TDS_SET_TIME_CONSTANT(f + 3, r.P[TF]);
}

void init14(int slot, REGT_REC& r, const MAQ_REC& m) { init_with(true, slot, r, m); }
void init20(int slot, REGT_REC& r, const MAQ_REC& m) { init_with(false, slot, r, m); }

void rows_with(bool product, int slot, REGT_REC& r) {
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  const auto& y = TDS_YN();
  // Efd, empty while held at a bound
  const double c0 = TDS_STATE_FREE_COEF(f);
  TDS_JAC_PUT(f, 0, -c0 * r.P[KE]);
  TDS_JAC_PUT(f + 1, 0, c0 * (product ? y[f + 4] : 1.0));
  TDS_JAC_PUT(f + 4, 0, c0 * (product ? y[f + 1] : 1.0));
  TDS_JAC_END_ROW();
  // X1, empty while held at a bound
  const double c1 = TDS_STATE_FREE_COEF(f + 1);
  TDS_JAC_PUT(f, 0, -c1 * w[KA_RATIO_KF]);
  TDS_JAC_PUT(f + 1, 0, -c1);
  TDS_JAC_PUT(f + 2, 0, c1 * r.P[KA]);
  TDS_JAC_PUT(f + 3, 0, c1 * w[KA_RATIO]);
  EXC_ERROR_ENTRIES(slot, c1 * w[KA_RATIO]);
  TDS_JAC_END_ROW();
  // X2
  TDS_JAC_PUT(f, -1, -w[ONE_MINUS_RATIO_KF]);
  TDS_JAC_PUT(f + 2, -1, -1.0);
  TDS_JAC_PUT(f + 3, -1, w[ONE_MINUS_RATIO]);
  EXC_ERROR_ENTRIES(slot, w[ONE_MINUS_RATIO]);
  TDS_JAC_END_ROW();
  // X3
  TDS_JAC_PUT(f, -1, r.P[KF]);
  TDS_JAC_PUT(f + 3, -1, -1.0);
  TDS_JAC_END_ROW();
  EXC_SOURCE_ROWS(slot, f + 4, source(r));
}

void rows14(int slot, REGT_REC& r) { rows_with(true, slot, r); }
void rows20(int slot, REGT_REC& r) { rows_with(false, slot, r); }

void residual_with(bool product, int slot, REGT_REC& r) {
  const int f = r.FirstState;
  const auto& w = r.WorkB;
  const auto& y = TDS_YN();
  const double u = EXC_ERROR(r);
  const double input = product ? y[f + 1] * y[f + 4] : y[f + 1] + y[f + 4];
  TDS.F[f] = TDS_LIMITED_DERIVATIVE(f, input - r.P[KE] * y[f]);
  const double lead = (u - r.P[KF] * y[f] + y[f + 3]) * w[RATIO] + y[f + 2];
  TDS.F[f + 1] = TDS_LIMITED_DERIVATIVE(f + 1, lead * r.P[KA] - y[f + 1]);
  TDS.F[f + 2] += w[ONE_MINUS_RATIO] * u;
  EXC_SOURCE_RESIDUAL(slot, f + 4, source(r));
}

void residual14(int slot, REGT_REC& r) { residual_with(true, slot, r); }
void residual20(int slot, REGT_REC& r) { residual_with(false, slot, r); }

void output_entries(int, REGT_REC& r, double value) { TDS_JAC_PUT(r.FirstState, 0, value); }

double output(int, REGT_REC& r) { return TDS_YN()[r.FirstState]; }

}  // namespace

const ExcModel AVR14_DEF = {14,     "AVR14",    "ST2A",  8,       kParams14,      kPlot,  check14, init14,
                            rows14, residual14, nullptr, output_entries, output, EXC_PLOT_REF_STATES,
                            check_first14};
const ExcModel AVR20_DEF = {20,     "AVR20",    "ST2A",  8,       kParams20,      kPlot,  check20, init20,
                            rows20, residual20, nullptr, output_entries, output, EXC_PLOT_REF_STATES,
                            check_first20};

}  // namespace kelvora
