// AVR04: a DC commutator exciter with two lead-lags on the voltage error, a
// regulator held between working limits, an exciter whose exponential
// saturation is fitted through two points and a rate feedback from Efd.
// A Ke given as 0 or less is chosen at each start so that the regulator
// starts at 0; a Vmax of 0 makes the working limits +-(Ke + SE0) Efd0 of
// the starting point.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/exciters/exciter_dc.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { KA = 1, TA, KE, TE, TC, TB, KF, TF, VMIN, VMAX, E1, SE1, E2, SE2, TC1, TB1 };
// WorkB: saturation coefficients, working limits and Ke, lead/lag ratios.
enum { SAT_A = 1, SAT_B, VRMIN, VRMAX, KE_NOW, R1, R2 };

constexpr CtrlParam kParams[] = {
    {"Ka", "Ka  ", "pu", "regulator gain", 50.0, CtrlCheck::POSITIVE_ELSE_ONE},
    {"Ta(s)>0", "Ta  ", "s", "regulator time constant", 0.06, CtrlCheck::PARAM_OR_DEFAULT},
    {"Ke", "Ke  ", "pu", "exciter constant", 0.0},
    {"Te(s)", "Te  ", "s", "exciter time constant", 0.5, CtrlCheck::PARAM_OR_DEFAULT},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the first lead-lag", 1.0},
    {"Tb(s)>0", "Tb  ", "s", "lag time constant of the first lead-lag", 1.0},
    {"Kf", "Kf  ", "pu", "rate-feedback gain", 0.1},
    {"Tf(s)", "Tf  ", "s", "rate-feedback time constant", 1.0, CtrlCheck::PARAM_OR_DEFAULT},
    {"Vmin", "Vmin", "pu", "lower limit of the regulator output X1", -1.0},
    {"Vmax", "Vmax", "pu", "upper limit of X1", 1.0},
    {"E1", "E1  ", "pu", "field voltage of the first saturation point", 4.75},
    {"S(E1)", "SE1 ", "", "saturation factor at E1", 0.1},
    {"E2", "E2  ", "pu", "field voltage of the second saturation point", 6.24},
    {"S(E2)", "SE2 ", "", "saturation factor at E2", 1.14},
    {"Tc1(s)", "Tc1 ", "s", "lead time constant of the second lead-lag", 1.0},
    {"Tb1(s)", "Tb1 ", "s", "lag time constant of the second lead-lag", 1.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2", "X3", "X4"};

// The working values as the line gives them.
void working(REGT_REC& r) {
  r.WorkB[VRMIN] = r.P[VMIN];
  r.WorkB[VRMAX] = r.P[VMAX];
  r.WorkB[KE_NOW] = r.P[KE];
  r.WorkB[R1] = LEAD_LAG_OR_NONE(r.P[TC], r.P[TB]).a;
  r.WorkB[R2] = LEAD_LAG_OR_NONE(r.P[TC1], r.P[TB1]).a;
}

// The saturation curve is fitted before the single values are checked.
void check_first(REGT_REC& r, const EXTNUM& bus) {
  EXC_SAT_EXP_COEFFS(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.WorkB[SAT_A], r.WorkB[SAT_B], bus);
}

void check(REGT_REC& r, const EXTNUM& bus) {
  CHECK_INTEGRATOR_LIMITS("AVR04", bus, r.P[VMIN], r.P[VMAX]);
  // A negative lag would make the block unstable by itself: 0 bypasses it.
  CHECK_NONNEG_ELSE_ZERO("AVR04", "Tb  ", bus, r.P[TB]);
  CHECK_NONNEG_ELSE_ZERO("AVR04", "Tb1 ", bus, r.P[TB1]);
  working(r);
}

ExcDcBlock block(const REGT_REC& r) {
  ExcDcBlock b;
  b.ka = r.P[KA];
  b.kf = r.P[KF];
  b.ke = r.WorkB[KE_NOW];
  b.sat_a = r.WorkB[SAT_A];
  b.sat_b = r.WorkB[SAT_B];
  b.r1 = r.WorkB[R1];
  b.r2 = r.WorkB[R2];
  b.second_leadlag = true;
  return b;
}

void init(int, REGT_REC& r, const MAQ_REC& m) {
  EXC_SAT_EXP_FIT(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.WorkB[SAT_A], r.WorkB[SAT_B]);
  const int f = r.FirstState;
  // The automatic settings follow the operating point of this start.
  working(r);
  ExcDcBlock b = block(r);
  const double efd0 = m.Efd;
  const double se0 = EXC_DC_SE(b, efd0);
  if (r.WorkB[VRMAX] == 0.0) {
    r.WorkB[VRMAX] = (r.P[KE] > 0.0 ? r.P[KE] + se0 : se0) * efd0;
    r.WorkB[VRMIN] = -r.WorkB[VRMAX];
  }
  if (r.P[KE] <= 0.0) b.ke = r.WorkB[KE_NOW] = -se0;
  TDS_YN()[f + 1] = (b.ke + se0) * efd0;
  const double x1 = TDS_LIMIT_STATE(f + 1, r.WorkB[VRMIN], r.WorkB[VRMAX]);
  EXC_DC_INIT(r, b, efd0, x1, r.P[TE], r.P[TA], r.P[TB], r.P[TF], r.P[TB1], true);
}

void rows(int slot, REGT_REC& r) { EXC_DC_ROWS(slot, r, block(r)); }
void residual(int, REGT_REC& r) { EXC_DC_RESIDUAL(r, block(r)); }
void limits(int slot, REGT_REC& r, int& changed) { EXC_DC_GATE(slot, r, block(r), changed); }
void output_entries(int, REGT_REC& r, double value) { TDS_JAC_PUT(r.FirstState, 0, value); }
double output(int, REGT_REC& r) { return TDS_YN()[r.FirstState]; }

double plot_value(int, const REGT_REC& r, int k) {
  return k == 1 ? r.Vref : TDS_YN()[r.FirstState + k - 2];
}

}  // namespace

const ExcModel AVR04_DEF = {4,    "AVR04", "DC1A",   5,      kParams,        kPlot,  check,
                            init, rows,    residual, limits, output_entries, output, plot_value, check_first};

}  // namespace kelvora
