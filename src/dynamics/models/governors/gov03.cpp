// Hydro governors with a transient-droop compensator: a derivative term on
// the speed, a lead-lag filter and a proportional-integral stage of gain 1/Rt
// and reset Tr give the gate demand, limited in rate (Lmin..Lmax per second)
// and in position (Vmin..Vmax, non-windup); a gate servo (Tg) and a
// non-elastic water column give the power. GOV03 feeds the permanent droop Rp
// back from the gate demand and damps the power by (Dt G + D)(w - 1); GOV13
// feeds it back from the electrical power measured through a lag Tp and
// damps by Dt (w - 1).
//
//   e = Wref - (1 + Kd/Td) w + x0 - Rp s     s = x2 (GOV03), x5 (GOV13)
//   u = (Tr/Tf) e + x1
//   Td dx0/dt = (Kd/Td) w - x0
//   Tf dx1/dt = (1 - Tr/Tf) e - x1
//   Rt Tr dx2/dt = clamp(u, Lmin Rt Tr, Lmax Rt Tr)   x2 in [Vmin, Vmax]
//   Tg dx3/dt = x2 - x3                              (the gate G)
//   Tw dx4/dt = 1 - (x4/x3)^2                        (the flow q)
//
// The rate limits stay on the record as entered; the equation takes them
// times Rt Tr.

#include <array>
#include <iterator>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/governors/hydro.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { AT = 1, TG, TW, RT, TR, RP, TF, LMIN, LMAX, VMIN, VMAX, QNL, KD, TD, P15, P16 };
// GOV03: P15 = Dt, P16 = D; GOV13: P15 = Tp, P16 = Dt.
enum { LEAD = 1, LAG_GAIN, DERIV_PLUS1, LEAD_RP, DERIV, LAG_DERIV, LAG_RP, LEAD_DERIV };

// The values both types share, then their last two. Rt follows the
// machine's 2H.
constexpr CtrlParam kShared[] = {
    {"At", "At  ", "pu", "turbine gain", 1.0},
    {"Tg(s)", "Tg  ", "s", "time constant of the gate servo", 0.5, CtrlCheck::AT_LEAST, 0.0},
    {"Tw(s)", "Tw  ", "s", "water starting time", 2.8},
    {"Rt>0", "Rt  ", "pu", "temporary (transient) droop", 0.0, CtrlCheck::AT_LEAST, 0.001},
    {"Tr(s)>0", "Tr  ", "s", "reset time of the transient droop", GOV_TW_RESET, CtrlCheck::PARAM_OR_DEFAULT},
    {"Rp", "Rp  ", "pu", "permanent droop", 0.05},
    {"Tf(s)", "Tf  ", "s", "time constant of the filter", 0.2},
    {"Lmin", "Lmin", "pu/s", "lower limit of the gate-demand rate (closing)", -0.15},
    {"Lmax", "Lmax", "pu/s", "upper limit of the gate-demand rate (opening)", 0.15},
    {"Vmin", "Vmin", "pu", "lower limit of the gate demand", 0.01, CtrlCheck::AT_LEAST, 0.001},
    {"Vmax", "Vmax", "pu", "upper limit of the gate demand", 1.0},
    {"qnl", "qnl ", "pu", "no-load flow", 0.05},
    {"Kd", "Kd  ", "pu", "gain of the derivative term", 0.0},
    {"Td(s)", "Td  ", "s", "time constant of the derivative term", 1.0},
};
constexpr std::size_t kSharedCount = std::size(kShared);

constexpr std::array<CtrlParam, kSharedCount + 2> with_last(CtrlParam p15, CtrlParam p16) {
  std::array<CtrlParam, kSharedCount + 2> t{};
  for (std::size_t i = 0; i < kSharedCount; ++i) t[i] = kShared[i];
  t[kSharedCount] = p15;
  t[kSharedCount + 1] = p16;
  return t;
}
constexpr auto kParams03 = with_last({"Dt", "Dt  ", "pu", "turbine damping in proportion to the gate opening", 0.0},
                                     {"D", "D   ", "pu", "turbine damping independent of the gate opening", 0.0});
constexpr auto kParams13 = with_last({"Tp(s)", "Tp  ", "s", "time constant of the electrical-power measure", 1.0},
                                     {"Dt", "Dt  ", "pu", "turbine damping independent of the gate opening", 0.0});
constexpr const char* kPlots03[] = {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)"};
constexpr const char* kPlots13[] = {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)", "Pe(pu)"};

void scale_defaults(REGV_REC& r, double two_h) { r.P[RT] = GOV_TW_DROOP / two_h; }

void check(REGV_REC& r, const EXTNUM& bus, const char* tag) {
  if (r.P[TD] <= 0.0) {
    r.P[TD] = 1.0;
    r.P[KD] = 0.0;
  }
  CHECK_LEADLAG_TCONSTS(tag, "Tr  ", "Tf  ", bus, r.P[TR], r.P[TF]);
  CHECK_LIMITS_ORDER(tag, bus, r.P[LMIN], r.P[LMAX]);
  CHECK_LIMITS_ORDER(tag, bus, r.P[VMIN], r.P[VMAX]);
  GOV_CHECK_LIMIT_SIGNS(tag, bus, "G2min", r.P[LMIN], "G2max", r.P[LMAX]);
}

void derive(REGV_REC& r) {
  // The filter (1 + s Tr)/(1 + s Tf) and the derivative term.
  const LeadLag filter = LEAD_LAG(r.P[TR], r.P[TF]);
  const double lead = filter.to_output(), lag = filter.to_state(), deriv = r.P[KD] / r.P[TD];
  r.WorkA[LEAD] = lead;
  r.WorkA[LAG_GAIN] = lag;
  r.WorkA[DERIV_PLUS1] = 1.0 + deriv;
  r.WorkA[LEAD_RP] = r.P[RP] * lead;
  r.WorkA[DERIV] = deriv;
  r.WorkA[LAG_DERIV] = lag * (1.0 + deriv);
  r.WorkA[LAG_RP] = lag * r.P[RP];
  r.WorkA[LEAD_DERIV] = lead * (1.0 + deriv);
}
void check03(REGV_REC& r, const EXTNUM& bus) { check(r, bus, "Gov03   "); }
void check13(REGV_REC& r, const EXTNUM& bus) { check(r, bus, "Gov13   "); }

// The variable the permanent droop reads.
int droop_var(int n, bool gov13) { return gov13 ? n + 5 : n + 2; }

double rate_scale(const REGV_REC& r) { return r.P[RT] * r.P[TR]; }

// The filter output u.
double filter_out(const REGV_REC& r, int n, double w, bool gov13) {
  const Table<double>& y = TDS_YN();
  const double e = r.Ref - r.WorkA[DERIV_PLUS1] * w + y[n] - r.P[RP] * y[droop_var(n, gov13)];
  return r.WorkA[LEAD] * e + y[n + 1];
}

void init(REGV_REC& r, int n, double p0, bool gov13, const char* tag) {
  Table<double>& y = TDS_YN();
  const double q0 = GOV_HYDRO_FLOW0(tag, r.P[AT], r.P[QNL], p0, true);
  y[n + 4] = q0;
  TDS_SET_TIME_CONSTANT(n + 4, r.P[TW]);
  y[n + 3] = q0;
  TDS_SET_TIME_CONSTANT(n + 3, r.P[TG]);
  y[n + 2] = q0;
  TDS_SET_TIME_CONSTANT(n + 2, rate_scale(r));
  y[n + 2] = TDS_LIMIT_STATE(n + 2, r.P[VMIN], r.P[VMAX]);
  const double pe = gov13 ? GOV_PE() : 0.0;
  r.Ref = 1.0 + r.P[RP] * (gov13 ? pe : y[n + 2]);
  y[n + 1] = 0.0;
  TDS_SET_TIME_CONSTANT(n + 1, r.P[TF]);
  y[n] = r.WorkA[DERIV];
  TDS_SET_TIME_CONSTANT(n, r.P[TD]);
  if (gov13) {
    y[n + 5] = pe;
    TDS_SET_TIME_CONSTANT(n + 5, r.P[P15]);
  }
  const int ws = gov13 ? n + 6 : n + 5;
  y[ws] = 1.0;
  TDS_SET_TIME_CONSTANT(ws, 0.0);
}
void init03(REGV_REC& r, int n, double p0) { init(r, n, p0, false, "Gov03   "); }
void init13(REGV_REC& r, int n, double p0) { init(r, n, p0, true, "Gov13   "); }

void jacobian(REGV_REC& r, int n, int speed, bool gov13) {
  const Table<double>& y = TDS_YN();
  const int s = droop_var(n, gov13);
  TDS_JAC_PUT(speed, -1, r.WorkA[DERIV]);
  TDS_JAC_PUT(n, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(speed, -1, -r.WorkA[LAG_DERIV]);
  TDS_JAC_PUT(n, -1, r.WorkA[LAG_GAIN]);
  TDS_JAC_PUT(n + 1, -1, -1.0);
  TDS_JAC_PUT(s, -1, -r.WorkA[LAG_RP]);
  TDS_JAC_END_ROW();
  // Gate demand: nothing moves it at a rate limit or while it is held.
  const double k = rate_scale(r);
  const double on = INSIDE_LIMITS_FLAG(filter_out(r, n, y[speed], gov13), r.P[LMIN] * k, r.P[LMAX] * k) *
                    TDS_STATE_FREE_COEF(n + 2);
  TDS_JAC_PUT(speed, 0, -on * r.WorkA[LEAD_DERIV]);
  TDS_JAC_PUT(n, 0, on * r.WorkA[LEAD]);
  TDS_JAC_PUT(n + 1, 0, on);
  if (gov13) {
    TDS_JAC_PUT(n + 2, 0, 0.0);
    TDS_JAC_PUT(s, 0, -on * r.WorkA[LEAD_RP]);
  } else {
    TDS_JAC_PUT(n + 2, 0, -on * r.WorkA[LEAD_RP]);
  }
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 2, -1, 1.0);
  TDS_JAC_PUT(n + 3, -1, -1.0);
  TDS_JAC_END_ROW();
  GOV_WATER_ENTRIES(y[n + 4], y[n + 3], n + 3, n + 4);
  TDS_JAC_END_ROW();
  if (gov13) {
    GOV_PE_ENTRIES();
    TDS_JAC_PUT(n + 5, -1, -1.0);
    TDS_JAC_END_ROW();
  }
  const int ws = gov13 ? n + 6 : n + 5;
  TDS_JAC_PUT(speed, -1, 1.0);
  TDS_JAC_PUT(ws, -1, -1.0);
  TDS_JAC_END_ROW();
}
void jacobian03(REGV_REC& r, int n, int speed) { jacobian(r, n, speed, false); }
void jacobian13(REGV_REC& r, int n, int speed) { jacobian(r, n, speed, true); }

void residual(REGV_REC& r, int n, double w, bool gov13) {
  const Table<double>& y = TDS_YN();
  const double k = rate_scale(r);
  TDS.F[n + 1] += r.WorkA[LAG_GAIN] * r.Ref;
  TDS.F[n + 2] =
      TDS_LIMITED_DERIVATIVE(n + 2, CLAMP_TO_LIMITS(filter_out(r, n, w, gov13), r.P[LMIN] * k, r.P[LMAX] * k));
  TDS.F[n + 4] = GOV_WATER_F(y[n + 4], y[n + 3]);
  if (gov13) TDS.F[n + 5] += GOV_PE();
}
void residual03(REGV_REC& r, int n, double w) { residual(r, n, w, false); }
void residual13(REGV_REC& r, int n, double w) { residual(r, n, w, true); }

double output03(const REGV_REC& r, int n) {
  const Table<double>& y = TDS_YN();
  const double g = y[n + 3];
  return GOV_TURBINE_POWER(r.P[AT], y[n + 4], g, r.P[QNL]) - (y[n + 5] - 1.0) * (r.P[P15] * g + r.P[P16]);
}
void output_entries03(const REGV_REC& r, int n, double k) {
  const Table<double>& y = TDS_YN();
  const double g = y[n + 3];
  GOV_TURBINE_ENTRIES(k, r.P[AT], y[n + 4], g, r.P[QNL], n + 3, n + 4);
  TDS_JAC_PUT(n + 3, 0, -k * r.P[P15] * (y[n + 5] - 1.0));
  TDS_JAC_PUT(n + 5, 0, -k * (r.P[P15] * g + r.P[P16]));
}

double output13(const REGV_REC& r, int n) {
  const Table<double>& y = TDS_YN();
  return GOV_TURBINE_POWER(r.P[AT], y[n + 4], y[n + 3], r.P[QNL]) - r.P[P16] * (y[n + 6] - 1.0);
}
void output_entries13(const REGV_REC& r, int n, double k) {
  const Table<double>& y = TDS_YN();
  GOV_TURBINE_ENTRIES(k, r.P[AT], y[n + 4], y[n + 3], r.P[QNL], n + 3, n + 4);
  TDS_JAC_PUT(n + 6, 0, -k * r.P[P16]);
}

// GOV13 adds the measured electrical power.
double plot_value(const REGV_REC& r, int n, int k, double pm) {
  if (r.Type == 13) return GOV_PLOT_REF_PM_STATES(r, n, k, pm, {2, 3, 5});
  return GOV_PLOT_REF_PM_STATES(r, n, k, pm, {2, 3});
}

}  // namespace

extern const GovModel GOV03_MODEL;
const GovModel GOV03_MODEL = {.keyword = "GOV03", .tag = "Gov03   ", .nstates = 6, .params = kParams03,
                              .plot_names = kPlots03, .scale_defaults = scale_defaults, .check = check03, .derive = derive,
                              .init = init03, .jacobian = jacobian03, .residual = residual03, .output = output03,
                              .output_entries = output_entries03, .plot_value = plot_value};
extern const GovModel GOV13_MODEL;
const GovModel GOV13_MODEL = {.keyword = "GOV13", .tag = "Gov13   ", .nstates = 7, .params = kParams13,
                              .plot_names = kPlots13, .scale_defaults = scale_defaults, .check = check13, .derive = derive,
                              .init = init13, .jacobian = jacobian13, .residual = residual13, .output = output13,
                              .output_entries = output_entries13, .plot_value = plot_value};

}  // namespace kelvora
