/*
 * Simulates a wind turbine generator with fourteen states: grid current, voltage and power
 * control, pitch, and a two-mass shaft. WGEN01_MODEL dispatches on the mode: a read parses two
 * lines into WGEN_TEMP and WGEN_ADD appends and registers the record, while the run modes work on
 * the table entry. Initialization must come before the other run modes, because it places the
 * states, starts them from the solved power flow and finds the wind speed or pitch that supplies
 * that power. The residual and Jacobian passes then share one helper for the derived quantities.
 * The wind solvers take their record through WGEN_CUR, so it must point at the right one before
 * they are called.
 */
#include "dynamics/models/compensator/wgen.h"

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "platform/rt/rt.h"

namespace kelvora {

// Records are used from index 1 to count; ensure_table allocates the storage on first use.
Table<WGEN_REC> WGEN;
WGEN_REC WGEN_TEMP;
// The record that the defaults and the wind solvers work on. It is aimed at a table record during
// initialization and briefly at a local one while reading, so it must be set back before that
// local goes out of scope.
WGEN_REC* WGEN_CUR = &WGEN_TEMP;

namespace {

constexpr const char* kTag = "WGEN01 ";
// Power coefficient: ALF[i][j] multiplies theta^i lambda^j.
constexpr double ALF[5][5] = {
    {-0.41909, 0.21808, -0.012406, -0.00013365, 1.1524e-05},
    {-0.067606, 0.060405, -0.013934, 0.0010683, -2.3895e-05},
    {0.015727, -0.010996, 0.0021495, -0.00014855, 2.7937e-06},
    {-0.00086018, 0.00057051, -0.00010479, 5.9924e-06, -8.9194e-08},
    {1.4787e-05, -9.4839e-06, 1.6167e-06, -7.1535e-08, 4.9686e-10},
};
constexpr int kNewtonIterations = 60;
constexpr double kNewtonTol = 1e-6;
constexpr double kMaxNewtonStep = 2.0;
// The speed reference's ceiling, pu.
constexpr double kMaxSpeedRef = 1.2;

// The parameter line in file order; the editor shows each value under its own title.
struct Param {
  const char* title;
  double WGEN_REC::*field;
};
// One list drives parsing, writing, editor titles and defaults. Changing its order changes the
// data format, since values are matched by position alone.
constexpr Param kParams[] = {
    {"Base", &WGEN_REC::Base},   {"Pnom", &WGEN_REC::Pnom},   {"Xll", &WGEN_REC::Xll},
    {"Tc", &WGEN_REC::Tc},       {"Kvi", &WGEN_REC::Kvi},     {"XQmax", &WGEN_REC::XQmax},
    {"XQmin", &WGEN_REC::XQmin}, {"Kqi", &WGEN_REC::Kqi},     {"Ipmx", &WGEN_REC::Ipmx},
    {"T5", &WGEN_REC::T5},       {"Tpc", &WGEN_REC::Tpc},     {"Pmax", &WGEN_REC::Pmax},
    {"Pmin", &WGEN_REC::Pmin},   {"dPmax", &WGEN_REC::dPmax}, {"dPmin", &WGEN_REC::dPmin},
    {"Kpt", &WGEN_REC::Kpt},     {"Kit", &WGEN_REC::Kit},     {"Kpc", &WGEN_REC::Kpc},
    {"Kic", &WGEN_REC::Kic},     {"Kpp", &WGEN_REC::Kpp},     {"Kip", &WGEN_REC::Kip},
    {"Tp", &WGEN_REC::Tp},       {"Tmax", &WGEN_REC::Tmax},   {"Tmin", &WGEN_REC::Tmin},
    {"dTmax", &WGEN_REC::dTmax}, {"dTmin", &WGEN_REC::dTmin}, {"Ht", &WGEN_REC::Ht},
    {"Hg", &WGEN_REC::Hg},       {"Dtg", &WGEN_REC::Dtg},     {"Ktg", &WGEN_REC::Ktg},
    {"Wbase", &WGEN_REC::Wbase}, {"Kar", &WGEN_REC::Kar},     {"Kb", &WGEN_REC::Kb},
    {"Vw", &WGEN_REC::Vw},
};
constexpr const char* kIdTitles[] = {"Bus", "ID", "BusName"};
// The order is tied to plot_value, whose case numbers are these positions counted from 1: "Wt(pu)"
// is the seventh title and case 7.
constexpr const char* kPlots[] = {"Pele(pu)", "Qele(pu)", "Ellqcmd", "Pord(pu)", "Wref(pu)", "Teta",
                                  "Wt(pu)",   "Wg(pu)",   "Delta",   "Lambda",   "Vref(pu)"};

Table<WGEN_REC> saved;
bool saved_held = false;
// Has to stay equal to WGEN.count(); adding, clearing and restoring update both.
int count = 0;

void ensure_table() {
  if (!WGEN.allocated()) WGEN.allocate(WGEN_CAPACITY);
}

bool valid(int i) { return i >= 1 && i <= count; }

// Gives 1 for n = 0 even when x is 0, which the polynomial sums need: at theta = 0 the whole first
// row of ALF still counts.
double power(double x, int n) {
  double r = 1.0;
  for (int k = 0; k < n; ++k) r *= x;
  return r;
}

// The speed reference as a function of the electrical power.
double speed_ref(double p) { return std::min((-0.67 * p + 1.42) * p + 0.51, kMaxSpeedRef); }
// The slope must be zero wherever speed_ref sits on its ceiling, or the Jacobian would no longer
// match the residual.
double speed_ref_slope(double p) { return (-0.67 * p + 1.42) * p + 0.51 < kMaxSpeedRef ? 1.42 - 1.34 * p : 0.0; }

// The identification line into rec; false (status 7000) when it does not read.
bool parse_id(WGEN_REC& rec, std::string_view text) {
  // The targets start from the record's present values, so an item the line leaves out keeps what
  // the record had.
  FText<9> bus = EXTNUM_TO_TEXT(rec.bus);
  FText<12> name = " ";
  std::int32_t id = rec.ID;
  const rt::Target t[] = {rt::Target::of(bus), rt::Target::of(id), rt::Target::of(name)};
  if (rt::LIST_READ(text, t) != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    return false;
  }
  // Leading blanks are stripped so that a right-aligned bus number reads the same as a
  // left-aligned one.
  std::string_view b = bus.view();
  while (!b.empty() && b.front() == ' ') b.remove_prefix(1);
  rec.bus = EXTNUM_FROM_TEXT(b);
  rec.ID = id;
  rec.states = WGEN01_STATES;
  rec.type = WGEN01_TYPE;
  BUS_RESOLVE_REF(rec.bus, name.view());
  return true;
}

// The parameter line into rec (values after a "/" keep theirs); false with
// status 7000 and the message when it does not read or ends early.
bool parse_params(WGEN_REC& rec, std::string_view text) {
  std::vector<rt::Target> t;
  for (const Param& p : kParams) t.push_back(rt::Target::of(rec.*p.field));
  const int ios = rt::LIST_READ_FINITE(text, t);
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, rec.bus, kTag);
    return false;
  }
  if (!CHECK_LINE_VALUES(MODEL_PLACE(kTag, rec.bus), t, "Record refused.")) return false;
  // Xll multiplies the current in the first two equations and divides in the starting value of the
  // power order. At zero those rows would lose their own diagonal term and the start would become
  // 0/0.
  if (rec.Xll == 0.0) rec.Xll = 0.001;
  rec.bus_index = BUS_FIND_INDEX(rec.bus);
  CHECK_INERTIA_SMALL(kTag, rec.bus, rec.Ht);
  CHECK_INERTIA_SMALL(kTag, rec.bus, rec.Hg);
  return true;
}

void format_lines(const WGEN_REC& r, std::string& id_line, std::string& par_line) {
  // The name column is filled with a fixed placeholder, so the bus number is what identifies the
  // unit when the line is read back.
  id_line = " " + EXTNUM_TO_TEXT(r.bus).str() + " " + rt::FMT("(I3)", {r.ID}) + " " + "         xx ";
  // F15.7 and a blank each, wider only where F15.7 would not read back.
  par_line.clear();
  for (const Param& p : kParams) par_line += DYN_F15_7_FIELD(r.*p.field) + " ";
  par_line.erase(par_line.find_last_not_of(' ') + 1);
  // The slash ends the list, so a reader stops there.
  par_line += " /";
}

// The titles are stored from index 1 and closed by "void", so each title array needs one slot more
// than the number of fields.
void to_exchange(const WGEN_REC& r) {
  std::string a, b;
  format_lines(r, a, b);
  DYN_SET_LINE(DYN_EDIT_LINE, a);
  DYN_SET_LINE(DBF1[1], b);
  for (std::size_t k = 0; k < std::size(kIdTitles); ++k) TITL0[k + 1] = kIdTitles[k];
  TITL0[std::size(kIdTitles) + 1] = "void";
  for (std::size_t k = 0; k < std::size(kParams); ++k) TITL1[k + 1] = kParams[k].title;
  TITL1[std::size(kParams) + 1] = "void";
  DYN_EDIT_NF0 = static_cast<int>(std::size(kIdTitles));
  DYN_EDIT_NF1 = static_cast<int>(std::size(kParams));
  DYN_EDIT_NL1 = 1;
}

// Once a write fails the remaining lines are skipped, and the code of that first failure is
// returned.
int write_lines(const WGEN_REC& r) {
  std::string a, b;
  format_lines(r, a, b);
  const rt::Value kw[] = {"WGEN01"};
  int ios = DYN_WRITE_DATA_LINE(rt::LIST_WRITE(kw));
  for (std::string* s : {&a, &b}) {
    while (!s->empty() && s->back() == ' ') s->pop_back();
    if (ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(*s);
  }
  return ios;
}

// ---------------------------------------------------------------- dynamics

struct Net {
  double vr = 0, vi = 0, vm = 0;
};

// The voltage vector holds real and imaginary parts in pairs counted from 1: bus 3 has its real
// part at 5 and its imaginary part at 6.
Net bus_voltage(int b) {
  Net n;
  n.vr = TDS_VN()[2 * b - 1];
  n.vi = TDS_VN()[2 * b];
  n.vm = std::sqrt(n.vr * n.vr + n.vi * n.vi);
  return n;
}

// Sets each state so that its derivative is zero at the power flow solution, provided no limit is
// hit. The order matters, since later states are computed from earlier ones after limiting. A bus
// outside the network switches the registry entry off and takes no state numbers.
void init(WGEN_REC& r, int& arg, int entry) {
  const int b = BUS_FIND_INDEX(r.bus);
  if (b <= 0 || b > TDS.nb) {
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  r.bus_index = b;
  const int f = arg;
  r.first = f;
  // Listed in state order. The two currents have zero and are therefore algebraic, plain
  // integrators have 1, and the two speeds have twice their inertia constant.
  const double tc[WGEN01_STATES] = {0.0, 0.0, r.Tc, 1.0, r.Tc, r.Tpc, r.T5, 1.0, 1.0, 1.0, r.Tp, 2.0 * r.Ht,
                                    2.0 * r.Hg, 1.0};
  for (int k = 0; k < WGEN01_STATES; ++k) TDS_SET_TIME_CONSTANT(f + k, tc[k], 0);
  const Net v = bus_voltage(b);
  const double sb = SYSTEM_MVA_BASE;
  // Converts from the system base to the machine base: 0.4 on 100 MVA becomes 0.8 for a Base of
  // 50. The residual applies the inverse ratio to the injected current.
  const double p = GEN_GET_P(b) * sb / r.Base, q = GEN_GET_Q(b) * sb / r.Base;
  r.Vref = v.vm;
  Table<double>& y = TDS_YN();
  const double vm2 = v.vm * v.vm;
  // The current is the conjugate of power over voltage, so the products in now() give back exactly
  // p and q.
  y[f] = (p * v.vr + q * v.vi) / vm2;
  y[f + 1] = (p * v.vi - q * v.vr) / vm2;
  y[f + 2] = r.Xll * q / v.vm;
  y[f + 3] = r.Xll * q / v.vm;
  // The unlimited value is stored first because the call is given only the state's number and the
  // limits, not the value.
  y[f + 3] = TDS_LIMIT_STATE(f + 3, r.XQmin, r.XQmax);
  y[f + 4] = p * r.Xll / v.vm;
  y[f + 5] = y[f + 4] * v.vm / r.Xll;
  y[f + 5] = TDS_LIMIT_STATE(f + 5, r.Pmin, r.Pmax);
  // Taken after limiting, so the pitch compensation, which acts on the order minus Pref, starts at
  // zero.
  r.Pref = y[f + 5];
  const double w0 = speed_ref(p);
  y[f + 6] = w0;
  // With the generator speed equal to its reference, the power command is speed times this torque.
  // Dividing the limited order by w0 therefore makes the command equal the order.
  y[f + 7] = y[f + 5] / w0;
  y[f + 8] = 0.0;
  // WGEN_INIT_WIND_SPEED and the pitch solver read and write through WGEN_CUR, so it has to point
  // here before the call.
  WGEN_CUR = &r;
  WGEN_INIT_WIND_SPEED(p, w0, r.Pnom / r.Base);
  // The whole starting pitch goes into the compensation integrator, while the speed integrator
  // starts at zero; their sum is the pitch command.
  y[f + 9] = r.Teta0;
  y[f + 10] = r.Teta0;
  y[f + 10] = TDS_LIMIT_STATE(f + 10, r.Tmin, r.Tmax);
  // Speeds are kept as deviations from 1 pu, so users of these states add 1 back.
  y[f + 11] = w0 - 1.0;
  y[f + 12] = w0 - 1.0;
  // The shaft torque must balance the electrical torque p / w0. The twist is generator angle minus
  // turbine angle, hence negative while generating.
  y[f + 13] = -p / (w0 * r.Ktg);
  // Moves the caller's counter past this unit's block, so the next model starts on a free state.
  arg = f + WGEN01_STATES;
  TDS_MODEL_LIST_ADD(f, f + WGEN01_STATES - 1);
}

// The power order's rate limit, dP/dt within dPmin/Tpc..dPmax/Tpc: without a
// time constant the order is algebraic and follows its command at once (a
// clamped residual would leave its row empty whenever the command is away).
double order_rate(const WGEN_REC& r, double d) { return r.Tpc != 0.0 ? CLAMP_TO_LIMITS(d, r.dPmin, r.dPmax) : d; }
double order_rate_slope(const WGEN_REC& r, double d) {
  return r.Tpc != 0.0 ? INSIDE_LIMITS_FLAG(d, r.dPmin, r.dPmax) : 1.0;
}

// The values every pass needs.
struct Now {
  Net v;
  double pe = 0, qe = 0, wt = 0, wg = 0, pcmd = 0, tcmd = 0;
};

// Both passes take these values from here, so the Jacobian is evaluated at the same point as the
// residual. Powers are on the machine base; the two commands are still unlimited.
Now now(const WGEN_REC& r) {
  const Table<double>& y = TDS_YN();
  const int f = r.first;
  Now n;
  n.v = bus_voltage(r.bus_index);
  n.pe = n.v.vr * y[f] + n.v.vi * y[f + 1];
  n.qe = n.v.vi * y[f] - n.v.vr * y[f + 1];
  n.wt = 1.0 + y[f + 11];
  n.wg = 1.0 + y[f + 12];
  n.pcmd = n.wg * ((n.wg - y[f + 6]) * r.Kpt + y[f + 7]);
  n.tcmd = y[f + 8] + y[f + 9] + (y[f + 5] - r.Pref) * r.Kpc + (n.wg - y[f + 6]) * r.Kpp;
  return n;
}

// Fills F with the right-hand side of T dy/dt = F for each state, zero at rest. A change to an
// equation here needs the matching change in jacobian().
void residual(WGEN_REC& r) {
  const Table<double>& y = TDS_YN();
  const int f = r.first;
  const Now n = now(r);
  const double vr = n.v.vr, vi = n.v.vi, vm = n.v.vm;
  r.Pele = n.pe;
  r.Qele = n.qe;
  const double scale = r.Base / SYSTEM_MVA_BASE;
  // The network works on the system base: with Base 50 and a 100 MVA system, a machine current of
  // 1.0 is injected as 0.5.
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, r.bus_index, y[f] * scale, y[f + 1] * scale);
  auto& F = TDS.F;
  F[f] = (y[f + 4] * vr + y[f + 2] * vi) / vm - r.Xll * y[f];
  F[f + 1] = (y[f + 4] * vi - y[f + 2] * vr) / vm - r.Xll * y[f + 1];
  F[f + 2] = y[f + 3] - y[f + 2];
  F[f + 3] = TDS_LIMITED_DERIVATIVE(f + 3, (r.Vref - vm) * r.Kvi);
  F[f + 4] = r.Xll * CLAMP_TO_LIMITS(y[f + 5] / vm, -1000.0, r.Ipmx) - y[f + 4];
  F[f + 5] = TDS_LIMITED_DERIVATIVE(f + 5, order_rate(r, n.pcmd - y[f + 5]));
  F[f + 6] = speed_ref(n.pe) - y[f + 6];
  // The torque and pitch integrators see the same speed error and differ only in gain.
  F[f + 7] = (n.wg - y[f + 6]) * r.Kit;
  F[f + 8] = (n.wg - y[f + 6]) * r.Kip;
  F[f + 9] = (y[f + 5] - r.Pref) * r.Kic;
  F[f + 10] = TDS_LIMITED_DERIVATIVE(f + 10, CLAMP_TO_LIMITS(n.tcmd, r.dTmin, r.dTmax) - y[f + 10]);
  r.Lambda = n.wt * r.Kb / r.Vw;
  // Damping and spring torque of the shaft. It is added to the turbine equation and subtracted
  // from the generator's, so it only passes torque between the masses.
  const double twist = (y[f + 12] - y[f + 11]) * r.Dtg + r.Ktg * y[f + 13];
  // Aerodynamic power grows with the cube of the wind speed; dividing by turbine speed turns it
  // into torque.
  F[f + 11] = r.Kar * r.Vw * r.Vw * r.Vw * WGEN_CP(y[f + 10], r.Lambda) / n.wt + twist;
  F[f + 12] = -n.pe / n.wg - twist;
  F[f + 13] = (y[f + 12] - y[f + 11]) * r.Wbase;
}

// Writes the derivatives of residual() row by row. TDS_JAC_END_ROW carries no row number, so the
// rows must follow the order of F. Derivatives by the bus voltage go in separately with an
// explicit row, after the row is closed.
void jacobian(const WGEN_REC& r) {
  const Table<double>& y = TDS_YN();
  const int f = r.first, b = r.bus_index;
  const Now n = now(r);
  const double vr = n.v.vr, vi = n.v.vi, vm = n.v.vm, vm3 = vm * vm * vm;
  const int cr = 2 * b - 1, ci = 2 * b;
  // kLin marks entries built from constants and parameters alone, kVar those that change with the
  // operating point or a limiter. An entry that starts to depend on a state must change its flag.
  constexpr int kLin = -1, kVar = 0;
  auto put = [](int col, int flag, double v) { TDS_JAC_PUT(col, flag, v); };
  // Injected current.
  const double y2 = y[f + 2], y4 = y[f + 4];
  put(f, kLin, -r.Xll);
  put(f + 2, kVar, vi / vm);
  put(f + 4, kVar, vr / vm);
  TDS_JAC_END_ROW();
  // The voltage entries take the projected terms from the row's own
  // equation (Xll y0 for them): exact once the row is solved.
  const double vm2 = vm * vm;
  TDS_JAC_ADD_B((y4 * vm - r.Xll * vr * y[f]) / vm2, f, cr);
  TDS_JAC_ADD_B((y2 * vm - r.Xll * vi * y[f]) / vm2, f, ci);
  put(f + 1, kLin, -r.Xll);
  put(f + 2, kVar, -vr / vm);
  put(f + 4, kVar, vi / vm);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B((-y2 * vm - r.Xll * vr * y[f + 1]) / vm2, f + 1, cr);
  TDS_JAC_ADD_B((y4 * vm - r.Xll * vi * y[f + 1]) / vm2, f + 1, ci);
  // E''q lag and its command.
  put(f + 2, kLin, -1.0);
  put(f + 3, kLin, 1.0);
  TDS_JAC_END_ROW();
  const double s3 = TDS_STATE_FREE_COEF(f + 3);
  put(f + 3, kVar, 0.0);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(-s3 * r.Kvi * vr / vm, f + 3, cr);
  TDS_JAC_ADD_B(-s3 * r.Kvi * vi / vm, f + 3, ci);
  // Active current.
  const double g4 = INSIDE_LIMITS_FLAG(y[f + 5] / vm, -1000.0, r.Ipmx);
  put(f + 4, kLin, -1.0);
  put(f + 5, kVar, r.Xll * g4 / vm);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(-r.Xll * y[f + 5] * g4 * vr / vm3, f + 4, cr);
  TDS_JAC_ADD_B(-r.Xll * y[f + 5] * g4 * vi / vm3, f + 4, ci);
  // Power order.
  const double s5g5 = TDS_STATE_FREE_COEF(f + 5) * order_rate_slope(r, n.pcmd - y[f + 5]);
  put(f + 5, kVar, -s5g5);
  put(f + 6, kVar, -r.Kpt * n.wg * s5g5);
  put(f + 7, kVar, n.wg * s5g5);
  // The command is wg * ((wg - y6) * Kpt + y7), quadratic in generator speed, which gives the
  // factor 2 on Kpt * wg.
  put(f + 12, kVar, s5g5 * (y[f + 7] - r.Kpt * y[f + 6] + 2.0 * r.Kpt * n.wg));
  TDS_JAC_END_ROW();
  // Speed reference of the electrical power (its slope depends on the point).
  const double d = speed_ref_slope(n.pe);
  put(f, kVar, d * vr);
  put(f + 1, kVar, d * vi);
  put(f + 6, kLin, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(d * y[f], f + 6, cr);
  TDS_JAC_ADD_B(d * y[f + 1], f + 6, ci);
  // Integrators of the torque and pitch controllers and of the compensation.
  put(f + 6, kLin, -r.Kit);
  put(f + 7, kLin, 0.0);
  put(f + 12, kLin, r.Kit);
  TDS_JAC_END_ROW();
  put(f + 6, kLin, -r.Kip);
  put(f + 8, kLin, 0.0);
  put(f + 12, kLin, r.Kip);
  TDS_JAC_END_ROW();
  put(f + 5, kLin, r.Kic);
  put(f + 9, kLin, 0.0);
  TDS_JAC_END_ROW();
  // Pitch (its entries depend on the limiter's state).
  const double s10 = TDS_STATE_FREE_COEF(f + 10);
  const double g10 = INSIDE_LIMITS_FLAG(n.tcmd, r.dTmin, r.dTmax) * s10;
  put(f + 5, kVar, r.Kpc * g10);
  put(f + 6, kVar, -r.Kpp * g10);
  put(f + 8, kVar, g10);
  put(f + 9, kVar, g10);
  put(f + 10, kVar, -s10);
  put(f + 12, kVar, r.Kpp * g10);
  TDS_JAC_END_ROW();
  // Turbine, generator and shaft.
  const double w = n.wt < 1e-7 ? 1e-7 : n.wt;
  const double lambda = n.wt * r.Kb / r.Vw;
  const double vw2 = r.Vw * r.Vw, vw3 = vw2 * r.Vw;
  put(f + 10, kVar, r.Kar * vw3 * WGEN_CP_DTHETA(y[f + 10], lambda) / w);
  // Turbine speed acts in three ways: through shaft damping, through the division of power by
  // speed, and through lambda. In the last, d(lambda)/d(wt) = Kb / Vw cancels one power of the
  // wind speed.
  put(f + 11, kVar,
      -r.Dtg - r.Kar * vw3 * WGEN_CP(y[f + 10], lambda) / (w * w) +
          r.Kar * vw2 * r.Kb * WGEN_CP_DLAMBDA(y[f + 10], lambda) / w);
  put(f + 12, kLin, r.Dtg);
  put(f + 13, kLin, r.Ktg);
  TDS_JAC_END_ROW();
  put(f, kVar, -vr / n.wg);
  put(f + 1, kVar, -vi / n.wg);
  put(f + 11, kLin, r.Dtg);
  put(f + 12, kVar, n.pe / (n.wg * n.wg) - r.Dtg);
  put(f + 13, kLin, -r.Ktg);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(-y[f] / n.wg, f + 12, cr);
  TDS_JAC_ADD_B(-y[f + 1] / n.wg, f + 12, ci);
  put(f + 11, kLin, -r.Wbase);
  put(f + 12, kLin, r.Wbase);
  put(f + 13, kLin, 0.0);
  TDS_JAC_END_ROW();
  const double scale = r.Base / SYSTEM_MVA_BASE;
  // These couple the bus's two network rows to the current states, with the sign opposite to the
  // injection added in residual().
  TDS_JAC_ADD_C(-scale, cr, f);
  TDS_JAC_ADD_C(-scale, ci, f + 1);
}

// Power and lambda come from the latest residual pass, the rest straight from the states. A record
// without a state block plots zero.
double plot_value(const WGEN_REC& r, int k) {
  if (r.first < 1) return 0.0;
  const Table<double>& y = TDS_YN();
  const int f = r.first;
  switch (k) {
    case 1: return r.Pele;
    case 2: return r.Qele;
    case 3: return y[f + 3];
    case 4: return y[f + 5];
    case 5: return y[f + 6];
    case 6: return y[f + 10];
    case 7: return 1.0 + y[f + 11];
    case 8: return 1.0 + y[f + 12];
    case 9: return y[f + 13];
    case 10: return r.Lambda;
    case 11: return r.Vref;
    default: return 0.0;
  }
}

// One Newton solution of Cp/lambda^3 = q in x (lambda or theta); `slope`
// gives the residual's derivative, `next` applies the step's floor.
template <class Residual, class Slope, class Next>
int newton(double& x, Residual residual, Slope slope, Next next) {
  for (int k = 1;; ++k) {
    const double res = residual(x);
    double d = slope(x);
    if (d == 0.0) d = 1e-14;
    double m = res / d;
    if (std::abs(m) > kMaxNewtonStep) m = m >= 0.0 ? kMaxNewtonStep : -kMaxNewtonStep;
    x = next(x - m);
    if (k > kNewtonIterations) return -1;
    if (std::abs(res) <= kNewtonTol) return 0;
  }
}

}  // namespace

int WGEN_COUNT() { return count; }

// Resets only the listed parameters and Teta0 of the current record; bus, ID and registry data
// stay, so it can follow parse_id.
void WGEN01_DEFAULTS() {
  const WGEN_REC d;
  WGEN_REC& r = *WGEN_CUR;
  for (const Param& p : kParams) r.*p.field = d.*p.field;
  r.Teta0 = d.Teta0;
}

// Appends WGEN_TEMP. The count grows only after the registry has accepted the entry, so a refusal
// leaves the table unchanged. An unknown bus gives a warning without setting the status here.
void WGEN_ADD(int states) {
  ensure_table();
  if (count >= WGEN_CAPACITY) {
    MSG_WRITE_CAPACITY("WGEN");
    DYN_STATUS = status::CAPACITY;
    return;
  }
  if (BUS_FIND_INDEX(WGEN_TEMP.bus) <= 0) {
    DYN_WARN_BUS_NOT_FOUND("WGEN", WGEN_TEMP.bus);
    return;
  }
  int id = WGEN_TEMP.ID, st = 0;
  DIN_REGISTER_BUS_MODEL(DYN_CAT_WGEN, count + 1, "WGEN", WGEN_TEMP.bus, EXTNUM{}, states, id, WGEN01_TYPE, st);
  if (st != 0) {
    DYN_STATUS = st;
    return;
  }
  ++count;
  WGEN.set_count(count);
  WGEN[count] = WGEN_TEMP;
  // Relies on registration having appended its entry last.
  WGEN[count].din = DIN_COUNT();
}

void WGEN_PLOT_LABEL(int i, std::string& text) {
  if (!valid(i)) {
    BUS_UNIT_LABEL_TEXT(0, "  ", text);
    return;
  }
  BUS_UNIT_LABEL_TEXT(BUS_FIND_INDEX(WGEN[i].bus), rt::FMT("(I2)", {WGEN[i].ID}), text);
}

EXTNUM WGEN_GET_BUS(int i) { return valid(i) ? WGEN[i].bus : EXTNUM{}; }

void WGEN_SET_ALL_OFF(LOGICAL v) {
  for (int i = 1; i <= count; ++i) WGEN_SET_OFF(i, v);
}

// The service state lives in the registry entry, not in the record, so the entry number is
// range-checked before use.
void WGEN_SET_OFF(int i, LOGICAL v) {
  if (!valid(i)) return;
  const int e = WGEN[i].din;
  if (e >= 1 && e <= DIN_COUNT()) DIN[e].out_of_service = v;
}

void WGEN_IDS_AT_BUS(int bus_index, int& n, std::vector<int>& ids) {
  n = 0;
  ids.clear();
  for (int i = 1; i <= count; ++i) {
    // Compares network positions looked up now, not the index stored in the record.
    if (BUS_FIND_INDEX(WGEN[i].bus) != bus_index) continue;
    ++n;
    ids.push_back(WGEN[i].ID);
  }
}

bool WGEN_AT_BUS(const EXTNUM& bus) {
  if (BUS_FIND_INDEX(bus) <= 0) return false;
  for (int i = 1; i <= count; ++i)
    if (EXTNUM_EQUAL(WGEN[i].bus, bus)) return true;
  return false;
}

double WGEN_CP(double theta, double lambda) {
  double s = 0.0;
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j) s += ALF[i][j] * power(theta, i) * power(lambda, j);
  return s;
}

// The sum starts at j = 1 because the constant term has no derivative; this also keeps the
// exponent j - 1 from going negative.
double WGEN_CP_DLAMBDA(double theta, double lambda) {
  double s = 0.0;
  for (int i = 0; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) s += j * ALF[i][j] * power(theta, i) * power(lambda, j - 1);
  return s;
}

double WGEN_CP_DTHETA(double theta, double lambda) {
  double s = 0.0;
  for (int i = 1; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j) s += i * ALF[i][j] * power(theta, i - 1) * power(lambda, j);
  return s;
}

// Starts from 15, and the start decides which root is found if there are several. The floor of
// 0.001 keeps the divisions by powers of lambda away from zero.
int WGEN_SOLVE_LAMBDA(double q, double theta, double& lambda) {
  lambda = 15.0;
  return newton(
      lambda, [&](double l) { return WGEN_CP(theta, l) / power(l, 3) - q; },
      [&](double l) { return WGEN_CP_DLAMBDA(theta, l) / power(l, 3) - 3.0 * WGEN_CP(theta, l) / power(l, 4); },
      [](double l) { return l > 0.0 ? l : 0.001; });
}

// Here lambda is fixed and the pitch is sought, starting from 20 and never going below Tmin of the
// record in WGEN_CUR.
int WGEN_SOLVE_PITCH(double q, double& theta, double lambda) {
  theta = 20.0;
  const double tmin = WGEN_CUR->Tmin;
  const double l3 = power(lambda, 3);
  return newton(
      theta, [&](double t) { return WGEN_CP(t, lambda) / l3 - q; },
      [&](double t) { return WGEN_CP_DTHETA(t, lambda) / l3; }, [&](double t) { return t > tmin ? t : tmin; });
}

// Turbine power is Kar * Vw^3 * Cp and Vw = Kb * w0 / lambda, so matching it to p means Cp /
// lambda^3 = q, with the wind speed eliminated. The solution is first sought at minimum pitch.
void WGEN_INIT_WIND_SPEED(double p, double w0, double rated) {
  WGEN_REC& r = *WGEN_CUR;
  const double q = p / (r.Kar * power(r.Kb * w0, 3));
  double lambda = 0.0;
  int result = WGEN_SOLVE_LAMBDA(q, r.Tmin, lambda);
  r.Teta0 = r.Tmin;
  const double vw_min = r.Kb * w0 / lambda;
  // Below rated power, or with too little wind given, the wind speed is replaced by the one that
  // just yields p. The record keeps it, so a later write shows the solved value. Otherwise the
  // given wind stays: with Kb * w0 = 60 and lambda = 8 the minimum is 7.5, and a given 12 yields a
  // Lambda of 5 with the pitch raised.
  if (p < rated - 0.0001 || r.Vw <= vw_min) {
    r.Lambda = lambda;
    r.Vw = vw_min;
  } else {
    // More wind than the minimum pitch needs: the pitch takes the excess.
    r.Lambda = r.Kb * w0 / r.Vw;
    double theta = r.Tmin;
    result = WGEN_SOLVE_PITCH(q, theta, r.Lambda);
    r.Teta0 = theta;
  }
  // A failed solution is only reported; the last iterate stays in the record and the status is not
  // changed.
  if (result != 0) MSG_LINE("Error(WGEN): Initialization of Vw failed.");
}

void WGEN01_MODEL(int mode, int i, int& arg, int entry) {
  ensure_table();
  switch (mode) {
    case DYN_MODE_READ: {
      WGEN_CUR = &WGEN_TEMP;
      // Both lines are taken whatever they hold; a file that ends early
      // leaves them empty and the parse decides: no identification, no
      // message; no parameters, the end-of-file message under the bus just
      // read.
      std::string a, b;
      DYN_READ_DATA_LINE(a);
      DYN_READ_DATA_LINE(b);
      // A line that fails leaves the work record as it was.
      WGEN_REC rec = WGEN_TEMP;
      if (!parse_id(rec, a)) return;
      WGEN_CUR = &rec;
      // Defaults go in between the two parses, so parameters left out of the second line get
      // default values, not those of the unit read before.
      WGEN01_DEFAULTS();
      WGEN_CUR = &WGEN_TEMP;
      if (!parse_params(rec, b)) return;
      arg = 0;
      WGEN_TEMP = rec;
      WGEN_ADD(rec.states);
      break;
    }
    case DYN_MODE_EDIT_PARSE: {
      arg = 0;
      if (!valid(i)) return;
      // Starting from a copy of the instance lets omitted values keep their present setting and
      // leaves the table untouched if either line fails.
      WGEN_REC rec = WGEN[i];
      WGEN_CUR = &WGEN_TEMP;
      if (!parse_id(rec, DYN_EDIT_LINE) || !parse_params(rec, DBF1[1])) return;
      // The instance keeps its registry entry, and with it the bus and unit
      // it is registered under: the shunt conversion and the bus's unit list
      // go by the entry, the injection by the record.
      rec.din = WGEN[i].din;
      rec.bus = WGEN[i].bus;
      rec.bus_index = WGEN[i].bus_index;
      rec.ID = WGEN[i].ID;
      WGEN_TEMP = rec;
      WGEN[i] = rec;
      break;
    }
    case DYN_MODE_EDIT_FORMAT:
      if (!valid(i)) return;
      to_exchange(WGEN[i]);
      arg = 1;
      break;
    case DYN_MODE_WRITE:
      if (!valid(i)) return;
      if (write_lines(WGEN[i]) != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
      arg = 1;
      break;
    case DYN_MODE_INIT:
      if (valid(i)) init(WGEN[i], arg, entry);
      break;
    case DYN_MODE_JACOBIAN:
      // A record whose first state number is below 1 owns no states, and the passes would index
      // outside its block.
      if (valid(i) && WGEN[i].first >= 1) jacobian(WGEN[i]);
      break;
    case DYN_MODE_RESIDUAL:
      if (valid(i) && WGEN[i].first >= 1) residual(WGEN[i]);
      break;
    case DYN_MODE_PLOT_LIST:
      arg = DYN_NAMES_PLOT_LIST("WGEN01", kPlots);
      TITL0[std::size(kPlots) + 1] = "void";
      break;
    case DYN_MODE_PLOT_TITLE:
      DYN_NAMES_PLOT_TITLE(kPlots, arg, DYN_PLOT_TITLE_ERROR);
      break;
    case DYN_MODE_PLOT_VALUE:
      // An unknown unit still delivers a value, zero.
      TREND_PUT_VALUE(valid(i) ? plot_value(WGEN[i], arg) : 0.0);
      break;
    default:
      break;
  }
}

// Resets the used records before the count is zeroed, since the loop needs it. WGEN_CUR goes back
// to the work record because initialization may have left it on a table entry. The saved copy is
// not touched.
void WGEN_TABLE_CLEAR() {
  ensure_table();
  for (int i = 1; i <= WGEN.count(); ++i) WGEN[i] = WGEN_REC{};
  count = 0;
  WGEN.set_count(0);
  WGEN_CUR = &WGEN_TEMP;
}

void WGEN_TABLE_SAVE() {
  ensure_table();
  saved_held = saved.copy_from(WGEN);
}

// Does nothing without a successful save. The saved copy remains, so the same state can be
// restored again until it is dropped.
void WGEN_TABLE_RESTORE() {
  if (!saved_held) return;
  WGEN.copy_from(saved);
  count = WGEN.count();
}

void WGEN_TABLE_DROP_SAVED() {
  saved.release();
  saved_held = false;
}

// Follows the registry closing the gap: after entry 4 is removed, a unit on entry 7 moves to 6 and
// one on entry 3 stays.
void WGEN_DIN_REMOVED(int entry) {
  for (int i = 1; i <= count; ++i)
    if (WGEN[i].din > entry) --WGEN[i].din;
}

}  // namespace kelvora
