// AVR06: the error Vref - Vc + Vs + Voel, clamped to [Lmin, Lmax], passes a
// lead-lag (1 + s Tc)/(1 + s Tb) and meets the UEL signal in a high-value
// gate that drives the regulator lag Ka/(1 + s Ta); its output VA is held
// between Vmin Vt and Vmax Vt - Kc Ifd. A field-discharge path gives
// x3 = -(rc/rfd) Ifd, which is Efd while it is positive and above VA.

#include <algorithm>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/exciters/exciter_gates.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {

enum { KA = 1, TA, TC, TB, LMIN, LMAX, VMIN, VMAX, KC, RCRFD };
enum { VT = 1, K1, K2 };  // WorkB

constexpr CtrlParam kParams[] = {
    {"Ka", "Ka  ", "pu", "regulator gain", 200.0, CtrlCheck::POSITIVE_ELSE_ONE},
    {"Ta(s)>0", "Ta  ", "s", "regulator time constant", 0.015, CtrlCheck::PARAM_OR_DEFAULT},
    {"Tc(s)", "Tc  ", "s", "lead time constant", 1.0},
    {"Tb(s)", "Tb  ", "s", "lag time constant", 10.0},
    {"Lmin", "Lmin", "pu", "lower bound of the error window", -2.0},
    {"Lmax", "Lmax", "pu", "upper bound of the error window", 2.0},
    {"Vmin", "Vmin", "pu", "lower bound of VA per unit of terminal voltage", -5.0},
    {"Vmax", "Vmax", "pu", "upper bound of VA per unit of terminal voltage", 6.0},
    {"Kc", "Kc  ", "pu", "rectifier loading factor", 0.02},
    {"rc/rfd", "rcrf", "", "field-discharge resistance over field resistance", 0.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "VI", "Vf"};

void derive(REGT_REC& r) {
  r.WorkB[K1] = r.P[KA] * r.P[TC] / r.P[TB];
  r.WorkB[K2] = LEAD_LAG(r.P[TC], r.P[TB]).to_state();
}

// The lead-lag pair comes before the single values.
void check_first(REGT_REC& r, const EXTNUM& bus) {
  CHECK_LEADLAG_TCONSTS("AVR06", "Tc  ", "Tb  ", bus, r.P[TC], r.P[TB]);
}

void check(REGT_REC& r, const EXTNUM& bus) {
  CHECK_INTEGRATOR_LIMITS("AVR06", bus, r.P[LMIN], r.P[LMAX]);
  CHECK_INTEGRATOR_LIMITS("AVR06", bus, r.P[VMIN], r.P[VMAX]);
  derive(r);
}

double error_signal(const REGT_REC& r) { return r.Vref - r.Vc + r.Vs + r.Voel; }
double windowed(const REGT_REC& r) { return CLAMP_TO_LIMITS(error_signal(r), r.P[LMIN], r.P[LMAX]); }
// The lead-lag output.
double lead_lag(const REGT_REC& r) { return r.P[TC] * windowed(r) / r.P[TB] + TDS_YN()[r.FirstState + 1]; }
bool uel_passes(const REGT_REC& r) { return r.WorkA[EXC_GATE_WA] == 0.0; }  // the gate passes Vuel

// The bounds of VA at the present bus voltage and field current.
void bounds(int slot, REGT_REC& r, double& lower, double& upper) {
  const double vt = r.WorkB[VT] = std::max(1e-5, BUS_VOLTAGE_MAGNITUDE(MAQ[slot].BusIndex));
  lower = r.P[VMIN] * vt;
  upper = r.P[VMAX] * vt - r.P[KC] * MAQ[slot].Ifd;
}

// The discharge path carries the field while it is positive and above VA.
bool discharging(const REGT_REC& r) {
  const double x3 = TDS_YN()[r.FirstState + 2];
  return x3 > 0.0 && x3 > TDS_YN()[r.FirstState];
}

void init(int slot, REGT_REC& r, const MAQ_REC& m) {
  const int f = r.FirstState;
  auto& y = TDS_YN();
  derive(r);
  EXC_GATES_INIT(r, false);
  double lower = 0.0, upper = 0.0;
  bounds(slot, r, lower, upper);
  y[f] = m.Efd;
  const double va = y[f] = TDS_LIMIT_STATE(f, lower, upper);
  r.Vref = va / r.P[KA] + r.Vc;
  TDS_SET_TIME_CONSTANT(f, r.P[TA]);
  y[f + 1] = r.WorkB[K2] * va / r.P[KA];
  TDS_SET_TIME_CONSTANT(f + 1, r.P[TB]);
  y[f + 2] = -r.P[RCRFD] * m.Ifd;
  TDS_SET_TIME_CONSTANT(f + 2, 0.0);
}

void rows(int slot, REGT_REC& r) {
  const int f = r.FirstState;
  EXC_REFRESH_SIGNALS(slot);
  const double sigma = INSIDE_LIMITS_FLAG(error_signal(r), r.P[LMIN], r.P[LMAX]);
  const double c1 = TDS_STATE_FREE_COEF(f);
  const double v = c1 != 0.0 && !uel_passes(r) ? 1.0 : 0.0;  // the lead-lag drives VA
  const double w = c1 != 0.0 && uel_passes(r) ? 1.0 : 0.0;   // the UEL signal drives VA
  // Entries of k Ve: Vc with -k, the stabiliser and the OEL with k.
  auto error_entries = [&](double k) {
    EXC_VC_ENTRIES(slot, -k);
    EXC_VS_ENTRIES(slot, k);
    EXC_VOEL_ENTRIES(slot, k);
    REGT.point_at(slot);
  };
  // VA
  const double k1 = v * r.WorkB[K1] * sigma;
  error_entries(k1);
  EXC_VUEL_ENTRIES(slot, w * r.P[KA]);
  TDS_JAC_PUT(f, 0, -c1);
  TDS_JAC_PUT(f + 1, 0, v * r.P[KA]);
  TDS_JAC_END_ROW();
  // x2
  error_entries(r.WorkB[K2] * sigma);
  TDS_JAC_PUT(f + 1, -1, -1.0);
  TDS_JAC_END_ROW();
  // x3
  MACH_IFD_JAC_ENTRIES(-r.P[RCRFD]);
  TDS_JAC_PUT(f + 2, -1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(int slot, REGT_REC& r) {
  // Vuel is current: the frame refreshes every signal before the residuals.
  const int f = r.FirstState;
  const auto& y = TDS_YN();
  const double vi = windowed(r);
  const double d = uel_passes(r) ? r.P[KA] * r.Vuel - y[f] : r.P[KA] * y[f + 1] + r.WorkB[K1] * vi - y[f];
  TDS.F[f] = TDS_LIMITED_DERIVATIVE(f, d);
  TDS.F[f + 1] += r.WorkB[K2] * vi;
  TDS.F[f + 2] -= r.P[RCRFD] * MAQ[slot].Ifd;
}

void limits(int slot, REGT_REC& r, int& changed) {
  EXC_REFRESH_SIGNALS(slot);
  EXC_GATES_DECIDE(slot, r, lead_lag(r), false, changed);
  REGT.point_at(slot);
  double lower = 0.0, upper = 0.0;
  bounds(slot, r, lower, upper);
  TDS_SET_LOWER_LIMIT(r.FirstState, lower);
  TDS_SET_UPPER_LIMIT(r.FirstState, upper);
}

void output_entries(int, REGT_REC& r, double value) {
  TDS_JAC_PUT(discharging(r) ? r.FirstState + 2 : r.FirstState, 0, value);
}

double output(int, REGT_REC& r) {
  return discharging(r) ? TDS_YN()[r.FirstState + 2] : TDS_YN()[r.FirstState];
}

double plot_value(int slot, const REGT_REC& r, int k) {
  switch (k) {
    case 1: return r.Vref;
    case 2: return MAQ[slot].Efd;
    case 3: return lead_lag(r);
    case 4: return TDS_YN()[r.FirstState + 2];
    default: return TDS_YN()[r.FirstState];
  }
}

}  // namespace

const ExcModel AVR06_DEF = {6,    "AVR06", "AC4A",   3,      kParams,        kPlot,  check,
                            init, rows,    residual, limits, output_entries, output, plot_value, check_first};

}  // namespace kelvora
