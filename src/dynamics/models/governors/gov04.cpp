// Hydro units with a PID speed controller, two lags, a gate servo of three
// limited stages (gate demand, servo velocity, servo position, each held
// without windup) and a non-elastic water column. The permanent droop Rp is
// fed back from the controller output u (GOV04), from the servo position
// (GOV05) or from the electrical power through a lag Te (GOV06, which also
// damps the power by Dt (w - 1)).
//
//   e = Wref - w - Rp s                 s = u, Servo or Pf
//   dxI/dt = Ki e
//   Td dxD/dt = (Kd/Td) e - xD
//   GOV04:  0 = (Kp + Kd/Td)(Wref - w) + xI - xD - (1 + Rp (Kp + Kd/Td)) u
//           Tp1 dxP/dt = u - xP
//   GOV05/06: Tp1 dxP/dt = (Kp + Kd/Td) e + xI - xD - xP
//   Tp2 dGate/dt = xP - Gate            Gate in [G1min, G1max]
//   Tv dv/dt = Gate - v - Servo         v in [G2min, G2max]
//   Tq dServo/dt = v                    Servo in [G3min, G3max]
//   Tw dq/dt = 1 - (q/Servo)^2
//   y = At (q/Servo)^2 (q - qnl)  [- Dt (ws - 1)]
//
// (GOV06 names the gate demand "Pilot" and the servo position "Gate".)

#include <array>
#include <iterator>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/governors/hydro.h"
#include "dynamics/models/registry/checks.h"

namespace kelvora {

namespace {

enum Kind { U_DROOP, SERVO_DROOP, POWER_DROOP };

// Parameter numbers; GOV06 has Te after Rp, which moves the rest by one.
struct Idx {
  int rp, te, kp, ki, kd, td, tp1, tp2, g1min, g1max, tv, g2min, g2max, tq, g3min, g3max, tw, at, qnl, dt;
};
constexpr Idx idx_of(Kind k) {
  const int o = k == POWER_DROOP ? 1 : 0;
  return {1,      k == POWER_DROOP ? 2 : 0, 2 + o,  3 + o,  4 + o,  5 + o,  6 + o,
          7 + o,  8 + o,  9 + o,  10 + o, 11 + o, 12 + o, 13 + o, 14 + o, 15 + o,
          16 + o, 17 + o, 18 + o, k == POWER_DROOP ? 20 : 0};
}

// Variables: xI, xD, xP, gate demand, velocity, servo, flow, then u (GOV04)
// or Pf and the speed copy (GOV06).
enum { XI = 0, XD, XP, GATE, VEL, SERVO, FLOW, EXTRA };
enum { DERIV = 1, PID };  // Kd/Td, Kp + Kd/Td

// GOV05's line; Kp and Ki follow the machine's 2H. GOV05 and GOV06 may run
// without a proportional part, GOV04 keeps one.
constexpr CtrlParam kParams05[] = {
    {"Rp", "Rp  ", "pu", "permanent droop", 0.05, CtrlCheck::AT_LEAST, 0.0},
    {"Kp", "Kp  ", "pu", "proportional gain", 0.0, CtrlCheck::AT_LEAST, 0.0},
    {"Ki", "Ki  ", "1/s", "integral gain", 0.0, CtrlCheck::POSITIVE_ELSE, 0.001},
    {"Kd", "Kd  ", "s", "derivative gain", 0.0, CtrlCheck::AT_LEAST, 0.0},
    {"Td(s)", "Td  ", "s", "time constant of the derivative filter", 0.5, CtrlCheck::POSITIVE_ELSE, 0.005},
    {"Tp1(s)", "Tp1 ", "s", "time constant of the first lag", 0.2},
    {"Tp2(s)>0", "Tp2 ", "s", "time constant of the second lag (gate demand)", 0.1, CtrlCheck::PARAM_OR_DEFAULT},
    {"G1min", "G1mn", "pu", "lower limit of the gate demand", -1.0},
    {"G1max", "G1mx", "pu", "upper limit of the gate demand", 1.0},
    {"Tv(s)>0", "Tv  ", "s", "time constant of the servo velocity", 0.2, CtrlCheck::PARAM_OR_DEFAULT},
    {"G2min", "G2mn", "pu", "lower limit of the servo velocity (closing)", -0.2},
    {"G2max", "G2mx", "pu", "upper limit of the servo velocity (opening)", 0.2},
    {"Tq(s)>0", "Tq  ", "s", "time constant of the servo integrator", 1.0, CtrlCheck::PARAM_OR_DEFAULT},
    {"G3min", "G3mn", "pu", "lower limit of the servo position (gate opening)", 0.001, CtrlCheck::AT_LEAST, 0.001},
    {"G3max", "G3mx", "pu", "upper limit of the servo position", 1.0},
    {"Tw(s)", "Tw  ", "s", "water time constant", 2.8},
    {"At", "At  ", "pu", "turbine gain", 1.1},
    {"qnl", "qnl ", "pu", "no-load flow", 0.05},
};
constexpr std::size_t kCount05 = std::size(kParams05);

constexpr std::array<CtrlParam, kCount05> gov04_params() {
  std::array<CtrlParam, kCount05> t{};
  for (std::size_t j = 0; j < kCount05; ++j) t[j] = kParams05[j];
  t[1].check = CtrlCheck::POSITIVE_ELSE;
  t[1].fix = 0.001;
  return t;
}
// GOV06: Te after Rp, Dt at the end.
constexpr std::array<CtrlParam, kCount05 + 2> gov06_params() {
  std::array<CtrlParam, kCount05 + 2> t{};
  t[0] = kParams05[0];
  t[1] = {"Te(s)", "Te  ", "s", "time constant of the electrical-power filter", 1.0};
  for (std::size_t j = 1; j < kCount05; ++j) t[j + 1] = kParams05[j];
  t[kCount05 + 1] = {"Dt", "Dt  ", "pu", "turbine damping on the speed deviation", 0.0};
  return t;
}
constexpr auto kParams04 = gov04_params();
constexpr auto kParams06 = gov06_params();
constexpr const char* kPlots45[] = {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)"};
constexpr const char* kPlots06[] = {"Wref(pu)", "Pm(pu)", "Pilot(pu)", "Gate(pu)"};

const char* tag_of(Kind k) { return k == U_DROOP ? "Gov04   " : k == SERVO_DROOP ? "Gov05   " : "Gov06   "; }

void scale_defaults(REGV_REC& r, double two_h, Kind kind) {
  const Idx i = idx_of(kind);
  const double x = GOV_TW_DROOP / two_h;
  r.P[i.kp] = 1.0 / x;
  r.P[i.ki] = 1.0 / (x * GOV_TW_RESET);
}
void scale_defaults04(REGV_REC& r, double two_h) { scale_defaults(r, two_h, U_DROOP); }
void scale_defaults05(REGV_REC& r, double two_h) { scale_defaults(r, two_h, SERVO_DROOP); }
void scale_defaults06(REGV_REC& r, double two_h) { scale_defaults(r, two_h, POWER_DROOP); }

void check(REGV_REC& r, const EXTNUM& bus, Kind kind) {
  const Idx i = idx_of(kind);
  const char* tag = tag_of(kind);
  CHECK_LIMITS_ORDER(tag, bus, r.P[i.g1min], r.P[i.g1max]);
  CHECK_LIMITS_ORDER(tag, bus, r.P[i.g2min], r.P[i.g2max]);
  CHECK_LIMITS_ORDER(tag, bus, r.P[i.g3min], r.P[i.g3max]);
  GOV_CHECK_LIMIT_SIGNS(tag, bus, "G2min", r.P[i.g2min], "G2max", r.P[i.g2max]);
}
void derive(REGV_REC& r, Kind kind) {
  const Idx i = idx_of(kind);
  r.WorkA[DERIV] = r.P[i.kd] / r.P[i.td];
  r.WorkA[PID] = r.P[i.kp] + r.WorkA[DERIV];
}
void derive04(REGV_REC& r) { derive(r, U_DROOP); }
void derive05(REGV_REC& r) { derive(r, SERVO_DROOP); }
void derive06(REGV_REC& r) { derive(r, POWER_DROOP); }
void check04(REGV_REC& r, const EXTNUM& bus) { check(r, bus, U_DROOP); }
void check05(REGV_REC& r, const EXTNUM& bus) { check(r, bus, SERVO_DROOP); }
void check06(REGV_REC& r, const EXTNUM& bus) { check(r, bus, POWER_DROOP); }

// The variable the permanent droop reads.
int droop_var(int n, Kind kind) { return kind == SERVO_DROOP ? n + SERVO : n + EXTRA; }

void init(REGV_REC& r, int n, double p0, Kind kind) {
  const Idx i = idx_of(kind);
  Table<double>& y = TDS_YN();
  const double q0 = GOV_HYDRO_FLOW0(tag_of(kind), r.P[i.at], r.P[i.qnl], p0, false);
  double droop0 = q0;
  if (kind == U_DROOP) {
    y[n + EXTRA] = q0;
    TDS_SET_TIME_CONSTANT(n + EXTRA, 0.0, 0);
  } else if (kind == POWER_DROOP) {
    droop0 = GOV_PE();
    y[n + EXTRA] = droop0;
    TDS_SET_TIME_CONSTANT(n + EXTRA, r.P[i.te], 0);
  }
  y[n + FLOW] = q0;
  TDS_SET_TIME_CONSTANT(n + FLOW, r.P[i.tw], 0);
  y[n + SERVO] = q0;
  TDS_SET_TIME_CONSTANT(n + SERVO, r.P[i.tq], 0);
  y[n + SERVO] = TDS_LIMIT_STATE(n + SERVO, r.P[i.g3min], r.P[i.g3max]);
  y[n + VEL] = 0.0;
  TDS_SET_TIME_CONSTANT(n + VEL, r.P[i.tv], 0);
  y[n + VEL] = TDS_LIMIT_STATE(n + VEL, r.P[i.g2min], r.P[i.g2max]);
  y[n + GATE] = q0;
  TDS_SET_TIME_CONSTANT(n + GATE, r.P[i.tp2], 0);
  y[n + GATE] = TDS_LIMIT_STATE(n + GATE, r.P[i.g1min], r.P[i.g1max]);
  y[n + XP] = q0;
  TDS_SET_TIME_CONSTANT(n + XP, r.P[i.tp1], 0);
  r.Ref = 1.0 + r.P[i.rp] * droop0;
  y[n + XD] = 0.0;
  TDS_SET_TIME_CONSTANT(n + XD, r.P[i.td], 0);
  y[n + XI] = q0;
  TDS_SET_TIME_CONSTANT(n + XI, 1.0, 0);
  if (kind == POWER_DROOP) {
    y[n + EXTRA + 1] = 1.0;
    TDS_SET_TIME_CONSTANT(n + EXTRA + 1, 0.0, 0);
  }
}
void init04(REGV_REC& r, int n, double p0) { init(r, n, p0, U_DROOP); }
void init05(REGV_REC& r, int n, double p0) { init(r, n, p0, SERVO_DROOP); }
void init06(REGV_REC& r, int n, double p0) { init(r, n, p0, POWER_DROOP); }

void jacobian(REGV_REC& r, int n, int speed, Kind kind) {
  const Idx i = idx_of(kind);
  const Table<double>& y = TDS_YN();
  const double rp = r.P[i.rp], ki = r.P[i.ki], deriv = r.WorkA[DERIV], pid = r.WorkA[PID];
  const int s = droop_var(n, kind);
  TDS_JAC_PUT(speed, -1, -ki);
  TDS_JAC_PUT(n + XI, -1, 0.0);
  TDS_JAC_PUT(s, -1, -ki * rp);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(speed, -1, -deriv);
  TDS_JAC_PUT(n + XD, -1, -1.0);
  TDS_JAC_PUT(s, -1, -rp * deriv);
  TDS_JAC_END_ROW();
  if (kind == U_DROOP) {
    TDS_JAC_PUT(n + XP, -1, -1.0);
    TDS_JAC_PUT(n + EXTRA, -1, 1.0);
  } else {
    TDS_JAC_PUT(speed, -1, -pid);
    TDS_JAC_PUT(n + XI, -1, 1.0);
    TDS_JAC_PUT(n + XD, -1, -1.0);
    TDS_JAC_PUT(n + XP, -1, -1.0);
    TDS_JAC_PUT(s, -1, -rp * pid);
  }
  TDS_JAC_END_ROW();
  // The three held stages: no entries while a limit holds them.
  double c = TDS_STATE_FREE_COEF(n + GATE);
  TDS_JAC_PUT(n + XP, 0, c);
  TDS_JAC_PUT(n + GATE, 0, -c);
  TDS_JAC_END_ROW();
  c = TDS_STATE_FREE_COEF(n + VEL);
  TDS_JAC_PUT(n + GATE, 0, c);
  TDS_JAC_PUT(n + VEL, 0, -c);
  TDS_JAC_PUT(n + SERVO, 0, -c);
  TDS_JAC_END_ROW();
  c = TDS_STATE_FREE_COEF(n + SERVO);
  TDS_JAC_PUT(n + VEL, 0, c);
  TDS_JAC_PUT(n + SERVO, 0, 0.0);
  TDS_JAC_END_ROW();
  GOV_WATER_ENTRIES(y[n + FLOW], y[n + SERVO], n + SERVO, n + FLOW);
  TDS_JAC_END_ROW();
  if (kind == U_DROOP) {
    TDS_JAC_PUT(speed, -1, -pid);
    TDS_JAC_PUT(n + XI, -1, 1.0);
    TDS_JAC_PUT(n + XD, -1, -1.0);
    TDS_JAC_PUT(n + EXTRA, -1, -(1.0 + rp * pid));
    TDS_JAC_END_ROW();
  } else if (kind == POWER_DROOP) {
    GOV_PE_ENTRIES();
    TDS_JAC_PUT(n + EXTRA, -1, -1.0);
    TDS_JAC_END_ROW();
    TDS_JAC_PUT(speed, -1, 1.0);
    TDS_JAC_PUT(n + EXTRA + 1, -1, -1.0);
    TDS_JAC_END_ROW();
  }
}
void jacobian04(REGV_REC& r, int n, int speed) { jacobian(r, n, speed, U_DROOP); }
void jacobian05(REGV_REC& r, int n, int speed) { jacobian(r, n, speed, SERVO_DROOP); }
void jacobian06(REGV_REC& r, int n, int speed) { jacobian(r, n, speed, POWER_DROOP); }

void residual(REGV_REC& r, int n, Kind kind) {
  const Idx i = idx_of(kind);
  const Table<double>& y = TDS_YN();
  Table<double>& F = TDS.F;
  F[n + XI] += r.P[i.ki] * r.Ref;
  F[n + XD] += r.WorkA[DERIV] * r.Ref;
  if (kind != U_DROOP) F[n + XP] += r.WorkA[PID] * r.Ref;
  F[n + GATE] = TDS_LIMITED_DERIVATIVE(n + GATE, y[n + XP] - y[n + GATE]);
  F[n + VEL] = TDS_LIMITED_DERIVATIVE(n + VEL, y[n + GATE] - y[n + VEL] - y[n + SERVO]);
  F[n + SERVO] = TDS_LIMITED_DERIVATIVE(n + SERVO, y[n + VEL]);
  F[n + FLOW] = GOV_WATER_F(y[n + FLOW], y[n + SERVO]);
  if (kind == U_DROOP) F[n + EXTRA] += r.WorkA[PID] * r.Ref;
  if (kind == POWER_DROOP) F[n + EXTRA] += GOV_PE();
}
void residual04(REGV_REC& r, int n, double) { residual(r, n, U_DROOP); }
void residual05(REGV_REC& r, int n, double) { residual(r, n, SERVO_DROOP); }
void residual06(REGV_REC& r, int n, double) { residual(r, n, POWER_DROOP); }

double output(const REGV_REC& r, int n, Kind kind) {
  const Idx i = idx_of(kind);
  const Table<double>& y = TDS_YN();
  double p = GOV_TURBINE_POWER(r.P[i.at], y[n + FLOW], y[n + SERVO], r.P[i.qnl]);
  if (kind == POWER_DROOP) p -= r.P[i.dt] * (y[n + EXTRA + 1] - 1.0);
  return p;
}
double output04(const REGV_REC& r, int n) { return output(r, n, U_DROOP); }
double output05(const REGV_REC& r, int n) { return output(r, n, SERVO_DROOP); }
double output06(const REGV_REC& r, int n) { return output(r, n, POWER_DROOP); }

void output_entries(const REGV_REC& r, int n, double k, Kind kind) {
  const Idx i = idx_of(kind);
  const Table<double>& y = TDS_YN();
  GOV_TURBINE_ENTRIES(k, r.P[i.at], y[n + FLOW], y[n + SERVO], r.P[i.qnl], n + SERVO, n + FLOW);
  if (kind == POWER_DROOP) TDS_JAC_PUT(n + EXTRA + 1, 0, -k * r.P[i.dt]);
}
void output_entries04(const REGV_REC& r, int n, double k) { output_entries(r, n, k, U_DROOP); }
void output_entries05(const REGV_REC& r, int n, double k) { output_entries(r, n, k, SERVO_DROOP); }
void output_entries06(const REGV_REC& r, int n, double k) { output_entries(r, n, k, POWER_DROOP); }

double plot_value(const REGV_REC& r, int n, int k, double pm) {
  return GOV_PLOT_REF_PM_STATES(r, n, k, pm, {GATE, SERVO});
}

}  // namespace

extern const GovModel GOV04_MODEL;
const GovModel GOV04_MODEL = {.keyword = "GOV04", .tag = "Gov04   ", .nstates = 8, .params = kParams04,
                              .plot_names = kPlots45, .scale_defaults = scale_defaults04, .check = check04, .derive = derive04,
                              .init = init04, .jacobian = jacobian04, .residual = residual04, .output = output04,
                              .output_entries = output_entries04, .plot_value = plot_value};
extern const GovModel GOV05_MODEL;
const GovModel GOV05_MODEL = {.keyword = "GOV05", .tag = "Gov05   ", .nstates = 7, .params = kParams05,
                              .plot_names = kPlots45, .scale_defaults = scale_defaults05, .check = check05, .derive = derive05,
                              .init = init05, .jacobian = jacobian05, .residual = residual05, .output = output05,
                              .output_entries = output_entries05, .plot_value = plot_value};
extern const GovModel GOV06_MODEL;
const GovModel GOV06_MODEL = {.keyword = "GOV06", .tag = "Gov06   ", .nstates = 9, .params = kParams06,
                              .plot_names = kPlots06, .scale_defaults = scale_defaults06, .check = check06, .derive = derive06,
                              .init = init06, .jacobian = jacobian06, .residual = residual06, .output = output06,
                              .output_entries = output_entries06, .plot_value = plot_value};

}  // namespace kelvora
