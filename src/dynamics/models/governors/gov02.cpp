// Hydro governor with a dashpot (temporary droop), rate limits on the pilot
// servo's speed, and a nonlinear turbine: the gate g sets the flow q through
// Tw dq/dt = 1 - (q/g)^2, and the power is At (q/g)^2 (q - qnl).
//
//   Tf dx1/dt = ref - w - x1 - (Rt + Rp) x2 + x3
//   dx2/dt = clamp(x1/Ts, Lmin, Lmax)            x2 in [Vmin, Vmax], non-windup
//   Tr dx3/dt = Rt x2 - x3
//   Tg dx4/dt = x2 - x4                          (the gate g)
//   Tw dx5/dt = 1 - (x5/x4)^2                    (the flow q)
//   0 = w - x6
//   y = At (x5/x4)^2 (x5 - qnl) - D (x6 - 1)

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/governors/hydro.h"
#include "dynamics/models/registry/checks.h"

namespace kelvora {

namespace {

enum { AT = 1, TG, TW, RT, TR, RP, TS, TF, LMIN, LMAX, VMIN, VMAX, QNL, D };
enum { DROOPS = 1 };
constexpr const char* kTag = "Gov02   ";

// Rt follows the machine's 2H. The pilot servo, and with it the gate,
// never closes completely.
constexpr CtrlParam kParams[] = {
    {"At", "At  ", "pu", "turbine gain", 1.0},
    {"Tg(s)", "Tg  ", "s", "gate servo time constant", 0.5},
    {"Tw(s)", "Tw  ", "s", "water time constant", 2.8},
    {"Rt", "Rt  ", "pu", "temporary (transient) droop", 0.0},
    {"Tr(s)", "Tr  ", "s", "reset time of the temporary droop", GOV_TW_RESET},
    {"Rp", "Rp  ", "pu", "permanent droop", 0.05},
    {"Ts(s)>0", "Ts  ", "s", "pilot servo time constant", 0.2, CtrlCheck::PARAM_OR_DEFAULT},
    {"Tf(s)", "Tf  ", "s", "filter time constant", 0.05},
    {"Lmin", "Lmin", "pu/s", "lower limit of the pilot servo speed", -0.15},
    {"Lmax", "Lmax", "pu/s", "upper limit of the pilot servo speed", 0.15},
    {"Vmin", "Vmin", "pu", "lower limit of the pilot servo position", 0.01, CtrlCheck::AT_LEAST, 1e-7},
    {"Vmax", "Vmax", "pu", "upper limit of the pilot servo position", 1.0},
    {"qnl", "qnl ", "pu", "no-load water flow", 0.05},
    {"D", "D   ", "pu", "damping on the speed deviation", 0.0},
};
constexpr const char* kPlots[] = {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)"};

void scale_defaults(REGV_REC& r, double two_h) { r.P[RT] = GOV_TW_DROOP / two_h; }

void check(REGV_REC& r, const EXTNUM& bus) {
  CHECK_LIMITS_ORDER(kTag, bus, r.P[LMIN], r.P[LMAX]);
  CHECK_LIMITS_ORDER(kTag, bus, r.P[VMIN], r.P[VMAX]);
  GOV_CHECK_LIMIT_SIGNS(kTag, bus, "L1min", r.P[LMIN], "L1max", r.P[LMAX]);
}

void derive(REGV_REC& r) { r.WorkA[DROOPS] = r.P[RT] + r.P[RP]; }

void init(REGV_REC& r, int n, double p0) {
  Table<double>& y = TDS_YN();
  const double q0 = GOV_HYDRO_FLOW0(kTag, r.P[AT], r.P[QNL], p0, true);
  y[n + 4] = q0;
  TDS_SET_TIME_CONSTANT(n + 4, r.P[TW]);
  y[n + 3] = q0;
  TDS_SET_TIME_CONSTANT(n + 3, r.P[TG]);
  y[n + 2] = r.P[RT] * q0;
  TDS_SET_TIME_CONSTANT(n + 2, r.P[TR]);
  y[n + 1] = q0;
  TDS_SET_TIME_CONSTANT(n + 1, 1.0);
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
  TDS_JAC_PUT(n + 1, -1, -r.WorkA[DROOPS]);
  TDS_JAC_PUT(n + 2, -1, 1.0);
  TDS_JAC_END_ROW();
  const double f = INSIDE_LIMITS_FLAG(y[n] / r.P[TS], r.P[LMIN], r.P[LMAX]);
  TDS_JAC_PUT(n, 0, f * TDS_STATE_FREE_COEF(n + 1) / r.P[TS]);
  TDS_JAC_PUT(n + 1, -1, 0.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 1, -1, r.P[RT]);
  TDS_JAC_PUT(n + 2, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 1, -1, 1.0);
  TDS_JAC_PUT(n + 3, -1, -1.0);
  TDS_JAC_END_ROW();
  GOV_WATER_ENTRIES(y[n + 4], y[n + 3], n + 3, n + 4);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(speed, -1, 1.0);
  TDS_JAC_PUT(n + 5, -1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(REGV_REC& r, int n, double) {
  const Table<double>& y = TDS_YN();
  TDS.F[n] += r.Ref;
  TDS.F[n + 1] = TDS_LIMITED_DERIVATIVE(n + 1, CLAMP_TO_LIMITS(y[n] / r.P[TS], r.P[LMIN], r.P[LMAX]));
  TDS.F[n + 4] = GOV_WATER_F(y[n + 4], y[n + 3]);
}

double output(const REGV_REC& r, int n) {
  const Table<double>& y = TDS_YN();
  return GOV_TURBINE_POWER(r.P[AT], y[n + 4], y[n + 3], r.P[QNL]) - r.P[D] * (y[n + 5] - 1.0);
}

void output_entries(const REGV_REC& r, int n, double k) {
  const Table<double>& y = TDS_YN();
  GOV_TURBINE_ENTRIES(k, r.P[AT], y[n + 4], y[n + 3], r.P[QNL], n + 3, n + 4);
  TDS_JAC_PUT(n + 5, 0, -r.P[D] * k);
}

double plot_value(const REGV_REC& r, int n, int k, double pm) {
  return GOV_PLOT_REF_PM_STATES(r, n, k, pm, {1, 3});
}

}  // namespace

extern const GovModel GOV02_MODEL;
const GovModel GOV02_MODEL = {.keyword = "GOV02", .tag = kTag, .nstates = 6, .params = kParams, .plot_names = kPlots,
                              .scale_defaults = scale_defaults, .check = check, .derive = derive, .init = init, .jacobian = jacobian,
                              .residual = residual, .output = output, .output_entries = output_entries,
                              .plot_value = plot_value};

}  // namespace kelvora
