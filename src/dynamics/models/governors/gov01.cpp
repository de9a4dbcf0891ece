// Hydro governor with a dashpot (temporary droop) and the classical water
// column: the speed error less both droops is filtered (Tf), limited in rate
// and drives the pilot servo (Ts), held within Vmin..Vmax without windup; the
// gate servo (Kg, Tg) follows it and drives (1 - s Tw)/(1 + 0.5 s Tw).
//
//   Tf dx1/dt = ref - w - x1 - (Rt + Rp) x2 + x3
//   Ts dx2/dt = clamp(x1, Lmin, Lmax)          x2 in [Vmin, Vmax], non-windup
//   Tr dx3/dt = Rt x2 - x3
//   Tg dx4/dt = Kg x2 - x4
//   0.5 Tw dx5/dt = 3 x4 - x5
//   0 = w - x6
//   y = x5 - 2 x4 - D (x6 - 1)

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/registry/checks.h"

namespace kelvora {

namespace {

enum { KG = 1, TG, TW, RT, TR, RP, TS, TF, LMIN, LMAX, VMIN, VMAX, D };
constexpr const char* kTag = "Gov01   ";

// The damping D is the thirteenth value of the line; the editor shows twelve.
// Rt follows the machine's 2H.
constexpr CtrlParam kParams[] = {
    {"Kg", "Kg  ", "pu", "gain of the gate servo", 1.0},
    {"Tg(s)", "Tg  ", "s", "gate servo time constant", 0.5},
    {"Tw(s)", "Tw  ", "s", "water time constant", 2.8},
    {"Rt", "Rt  ", "pu", "temporary (transient) droop", 0.0},
    {"Tr(s)", "Tr  ", "s", "reset time of the temporary droop", GOV_TW_RESET},
    {"Rp", "Rp  ", "pu", "permanent droop", 0.05},
    {"Ts(s)>0", "Ts  ", "s", "pilot servo time constant", 0.2, CtrlCheck::PARAM_OR_DEFAULT},
    {"Tf(s)", "Tf  ", "s", "filter time constant", 0.05},
    {"Lmin", "Lmin", "pu", "lower limit of the pilot servo input (closing rate)", -0.15},
    {"Lmax", "Lmax", "pu", "upper limit of the pilot servo input (opening rate)", 0.15},
    {"Vmin", "Vmin", "pu", "lower limit of the pilot servo position", 0.01},
    {"Vmax", "Vmax", "pu", "upper limit of the pilot servo position", 3.0},
    {"D", "D   ", "pu", "damping on the speed deviation", 0.0},
};
constexpr const char* kPlots[] = {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)"};

void scale_defaults(REGV_REC& r, double two_h) { r.P[RT] = GOV_TW_DROOP / two_h; }

void check(REGV_REC& r, const EXTNUM& bus) {
  CHECK_LIMITS_ORDER(kTag, bus, r.P[LMIN], r.P[LMAX]);
  CHECK_LIMITS_ORDER(kTag, bus, r.P[VMIN], r.P[VMAX]);
  GOV_CHECK_LIMIT_SIGNS(kTag, bus, "G2min", r.P[LMIN], "G2max", r.P[LMAX]);
}

void init(REGV_REC& r, int n, double p0) {
  Table<double>& y = TDS_YN();
  const double kg = GOV_INIT_REFUSED(kTag, r.P[KG] == 0.0, "Kg = 0") ? 1.0 : r.P[KG];
  y[n + 4] = 3.0 * p0;
  TDS_SET_TIME_CONSTANT(n + 4, 0.5 * r.P[TW]);
  y[n + 3] = p0;
  TDS_SET_TIME_CONSTANT(n + 3, r.P[TG]);
  y[n + 2] = r.P[RT] * p0 / kg;
  TDS_SET_TIME_CONSTANT(n + 2, r.P[TR]);
  y[n + 1] = p0 / kg;
  TDS_SET_TIME_CONSTANT(n + 1, r.P[TS]);
  y[n + 1] = TDS_LIMIT_STATE(n + 1, r.P[VMIN], r.P[VMAX]);
  r.Ref = r.P[RP] * y[n + 1] + 1.0;
  y[n] = 0.0;
  TDS_SET_TIME_CONSTANT(n, r.P[TF]);
  y[n + 5] = 1.0;
  TDS_SET_TIME_CONSTANT(n + 5, 0.0);
}

void jacobian(REGV_REC& r, int n, int speed) {
  const Table<double>& y = TDS_YN();
  TDS_JAC_PUT(speed, -1, -1.0);
  TDS_JAC_PUT(n, -1, -1.0);
  TDS_JAC_PUT(n + 1, -1, -(r.P[RT] + r.P[RP]));
  TDS_JAC_PUT(n + 2, -1, 1.0);
  TDS_JAC_END_ROW();
  const double f = INSIDE_LIMITS_FLAG(y[n], r.P[LMIN], r.P[LMAX]);
  TDS_JAC_PUT(n, 0, f * TDS_STATE_FREE_COEF(n + 1));
  TDS_JAC_PUT(n + 1, 0, 0.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 1, -1, r.P[RT]);
  TDS_JAC_PUT(n + 2, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 1, -1, r.P[KG]);
  TDS_JAC_PUT(n + 3, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 3, -1, 3.0);
  TDS_JAC_PUT(n + 4, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(speed, -1, 1.0);
  TDS_JAC_PUT(n + 5, -1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(REGV_REC& r, int n, double) {
  const Table<double>& y = TDS_YN();
  TDS.F[n] += r.Ref;
  TDS.F[n + 1] = TDS_LIMITED_DERIVATIVE(n + 1, CLAMP_TO_LIMITS(y[n], r.P[LMIN], r.P[LMAX]));
}

double output(const REGV_REC& r, int n) {
  const Table<double>& y = TDS_YN();
  return y[n + 4] - 2.0 * y[n + 3] - r.P[D] * (y[n + 5] - 1.0);
}

void output_entries(const REGV_REC& r, int n, double k) {
  TDS_JAC_PUT(n + 3, 0, -2.0 * k);
  TDS_JAC_PUT(n + 4, 0, k);
  TDS_JAC_PUT(n + 5, 0, -r.P[D] * k);
}

double plot_value(const REGV_REC& r, int n, int k, double pm) {
  return GOV_PLOT_REF_PM_STATES(r, n, k, pm, {1, 3});
}

}  // namespace

extern const GovModel GOV01_MODEL;
const GovModel GOV01_MODEL = {.keyword = "GOV01", .tag = kTag, .nstates = 6, .params = kParams, .plot_names = kPlots,
                              .scale_defaults = scale_defaults, .check = check, .init = init, .jacobian = jacobian,
                              .residual = residual, .output = output, .output_entries = output_entries,
                              .plot_value = plot_value, .editor_columns = 12};

}  // namespace kelvora
