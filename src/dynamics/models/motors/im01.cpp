/*
 * Simulates induction motors in a dynamics run with five variables each: the real and imaginary
 * transient EMF, the slip, and the real and imaginary stator current. Data lines are parsed into
 * the shared IMOTOR_TEMP, converted to the system base and appended to the 1-based IMOTOR table
 * along with an entry in DIN. init has to run before jacobian and residual, because it sets the
 * bus index, first slot and torque coefficients they read. Those two express the same five
 * equations, so a change to one needs its counterpart in the other. IM01_MODEL routes engine calls
 * through kModel.
 */
#include "dynamics/models/motors/im01.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/case_base.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "platform/threads/run_flags.h"

namespace kelvora {

Table<IMOTOR_REC> IMOTOR;
IMOTOR_REC IMOTOR_TEMP;

namespace {

// These values index DynValues::v, so their order must match the rows of kFields; a new field goes
// into both at the same position.
enum Field { F_BUS, F_ID, F_NAME, F_FP, F_R, F_X, F_XL, F_TL, F_H, F_D, F_BASE };

constexpr DynField kFields[] = {
    {0, "Bus No", DynFieldKind::BUS, 0.0},
    {0, "ID", DynFieldKind::ID, 0.0},
    {0, "BusName", DynFieldKind::NAME, 0.0},
    {0, "Fp(%)", DynFieldKind::REAL, 0.0, DynCheck::PERCENT_OR_ALL, "", 0, true},  // (...,A12,F11.4)
    {1, "R", DynFieldKind::REAL, 0.013},
    {1, "X", DynFieldKind::REAL, 3.867, DynCheck::NONNEG_ELSE_ZERO, "X   "},
    {1, "Xl", DynFieldKind::REAL, 0.23, DynCheck::NONNEG_ELSE_ZERO, "Xl  "},
    {1, "Tl", DynFieldKind::REAL, 1.17, DynCheck::PARAM_OR_DEFAULT, "Tl  ", 1},
    {1, "H", DynFieldKind::REAL, 1.5, DynCheck::INERTIA_SMALL},
    {1, "D", DynFieldKind::REAL, 2.0},
    {1, "Base", DynFieldKind::REAL, 10.0},
};
// Entry 0 is the model name, so kPlots[k] names plot variable k, while kCurves, which has no such
// entry, holds it at k - 1. Both follow the case order in IM01_PLOT_VALUE.
constexpr const char* kPlots[] = {"IM01", "Tm(pu)", "P(pu)", "Q(pu)", "s(pu)", "Elr(pu)", "Eli(pu)", "Ir", "Ii"};
// The curves carry fuller names than the list offers.
constexpr const char* kCurves[] = {"Tm(pu)", "P(pu)", "Q(pu)", "Slip(pu)", "Elr(pu)", "Eli(pu)", "Ir(pu)", "Ii(pu)"};
const DynLayout kLayout{"IM01", "IndMotor", 2, {false, true, false, false}, kFields, kPlots, "(1X,F11.4)"};

// Snapshot for IMOTOR_TABLE_RESTORE; saved_held records whether the last copy succeeded.
Table<IMOTOR_REC> saved;
bool saved_held = false;

void ensure_table() {
  if (!IMOTOR.allocated()) IMOTOR.allocate(IMOTOR_CAPACITY);
}

// Reads the exchange lines into rec; false when line 2 does not read.
bool parse_lines(IMOTOR_REC& rec) {
  DynValues& in = rec.entered;
  DYN_LAYOUT_DEFAULTS(kLayout, in);
  if (DYN_LAYOUT_PARSE_LINE(kLayout, 0, DYN_EXCHANGE_LINE(0), in) != rt::IOSTAT_OK) {
    // Reading goes on: the registration then reports bus 0 as not found.
    DYN_STATUS = status::READ_ERROR;
    in.bus = EXTNUM{};
  }
  // The reference is resolved on a copy, so one that cannot be resolved leaves in.bus as it was
  // read.
  EXTNUM bus = in.bus;
  if (BUS_RESOLVE_REF(bus, in.name.view())) in.bus = bus;
  const int ios = DYN_LAYOUT_PARSE_LINE(kLayout, 1, DYN_EXCHANGE_LINE(1), in);
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, in.bus, "IndMotor");
    return false;
  }
  if (!DYN_LAYOUT_USABLE(kLayout, in)) return false;
  // Line 2's checks run on the values as entered, Tl's after the conversion.
  DYN_LAYOUT_CHECK(kLayout, 0, in);
  const double base = in.v[F_BASE];
  // Impedances scale by r and inertia by 1/r. With a 100 MVA system base and a 10 MVA motor, r =
  // 10: X = 3.867 becomes 38.67 and H = 1.5 gives M = 2 * 1.5 / 10 = 0.3. A base of 0 means the
  // data is already on the system base.
  rec.r = base != 0.0 ? SYSTEM_MVA_BASE / base : 1.0;
  rec.X = in.v[F_X] * rec.r;
  rec.Xl = in.v[F_XL] * rec.r;
  rec.R = in.v[F_R] * rec.r;
  rec.M = 2.0 * in.v[F_H] / rec.r;
  DYN_LAYOUT_CHECK(kLayout, 1, in);
  rec.Tl = in.v[F_TL];
  rec.D = in.v[F_D];
  rec.DTm0 = rec.D;
  rec.XlmX = rec.Xl - rec.X;
  rec.Fp = in.v[F_FP] / 100.0;
  rec.type = IM01_TYPE;
  rec.bus = in.bus;
  rec.id = in.id;
  // Gives back the entered base, except that an entered 0 (r = 1) becomes the system base.
  in.v[F_BASE] = SYSTEM_MVA_BASE / rec.r;
  return true;
}

// Synchronous speed (60 Hz) in rad/s.
constexpr double kOmegaS = 376.9911184308;

// The motor takes its share of the bus's run load and starts at the slip at
// which its equivalent circuit draws that P at the power-flow voltage.
void init(IMOTOR_REC& m, int& arg, int entry) {
  const int k = BUS_FIND_INDEX(m.bus);
  // A motor whose bus is outside the network claims no slots: arg stays where it was and the
  // entry's flags are cleared.
  if (k <= 0 || k > TDS.nb) {
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  m.bus_index = k;
  // Voltages are stored in pairs: the real part of bus k at 2k - 1, the imaginary part at 2k.
  const double vr = TDS_VN()[2 * k - 1], vi = TDS_VN()[2 * k];
  const double p = LOADM_TAKE_SHARE_P(k, m.Fp);
  const double v = BUS_VOLTAGE_MAGNITUDE(k);
  const double v2 = v * v;
  // Eliminating the slip from the steady-state circuit leaves a*Q² - b*Q + c = 0 for the reactive
  // power that goes with P at this voltage. A negative discriminant means the motor cannot draw
  // that P at any slip.
  const double a = m.R * m.R + m.X * m.Xl;
  const double b = v2 * (m.X + m.Xl);
  const double c = v2 * v2 - 2.0 * m.R * p * v2 + a * p * p;
  const double disc = b * b - 4.0 * a * c;
  // A circuit with R = 0 and X·X' = 0, or a bus at 0 V, has no finite
  // starting point either (Q and the currents divide by a and V²).
  if (disc < 0.0 || a == 0.0 || v2 == 0.0) {
    if (IS_TRUE(MSG_DETAIL_FLAG.load()))
      MSG_FORMAT_LINE("('Error(IndMotor): At bus ',A9,'. Initialization problem')", {EXTNUM_TO_TEXT(m.bus)});
    DYN_STATUS = status::INVALID_ITEM;
    return;
  }
  // The smaller root is the running point with the lower current. With V = 1, R = 0, P = 0, X = 4
  // and X' = 0.2: a = 0.8, b = 4.2, c = 1, the root of the discriminant is 3.8 and Q = 0.4 / 1.6 =
  // 0.25, the magnetising 1/X; the other root would be 5 = 1/X'.
  const double q = (b - std::sqrt(disc)) / (2.0 * a);
  LOADM_SUBTRACT_Q(k, q);
  // The current is the conjugate of (P + jQ)/V, and the EMF is V - (R + jX')I.
  const double ir = (p * vr + q * vi) / v2;
  const double ii = (p * vi - q * vr) / v2;
  const double er = vr - m.R * ir + m.Xl * ii;
  const double ei = vi - m.R * ii - m.Xl * ir;
  const double kk = kOmegaS * m.Tl;
  // Either EMF equation at rest yields the slip; the one divided by the larger EMF component is
  // used, so a component near zero never becomes the divisor.
  const double slip = std::abs(ei) < std::abs(er) ? ((m.X - m.Xl) * ir - ei) / (kk * er)
                                                  : ((m.X - m.Xl) * ii + er) / (kk * ei);
  // Claims five consecutive slots from arg and hands the next free one back. The order EMF, slip,
  // current is relied on by jacobian, residual and IM01_PLOT_VALUE. The zero time constants mark
  // the two stator equations as algebraic.
  m.first = arg;
  const int f = m.first;
  TDS_YN()[f] = er;
  TDS_YN()[f + 1] = ei;
  TDS_YN()[f + 2] = slip;
  TDS_YN()[f + 3] = ir;
  TDS_YN()[f + 4] = ii;
  TDS_SET_TIME_CONSTANT(f, m.Tl);
  TDS_SET_TIME_CONSTANT(f + 1, m.Tl);
  TDS_SET_TIME_CONSTANT(f + 2, m.M);
  TDS_SET_TIME_CONSTANT(f + 3, 0.0);
  TDS_SET_TIME_CONSTANT(f + 4, 0.0);
  // The torque coefficient makes the load equal the air-gap power, P less the stator loss, at the
  // starting slip, so the motor starts without acceleration.
  m.Tm0 = (p - m.R * (ir * ir + ii * ii)) / std::pow(1.0 - slip, m.D);
  m.DTm0 = m.D * m.Tm0;
  arg = f + 5;
  TDS_MODEL_LIST_ADD(f, f + 4);
}

// Rows are written in slot order, each closed by TDS_JAC_END_ROW. Entries with constant
// coefficients are put with -1, those that depend on the state with 0.
void jacobian(const IMOTOR_REC& m) {
  const int f = m.first, k = m.bus_index;
  const int er = f, ei = f + 1, s = f + 2, ir = f + 3, ii = f + 4;
  const double kk = kOmegaS * m.Tl;
  const Table<double>& y = TDS_YN();
  TDS_JAC_PUT(er, -1, -1.0);
  TDS_JAC_PUT(ei, 0, y[s] * kk);
  TDS_JAC_PUT(s, 0, y[ei] * kk);
  TDS_JAC_PUT(ii, -1, m.XlmX);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(er, 0, -y[s] * kk);
  TDS_JAC_PUT(ei, -1, -1.0);
  TDS_JAC_PUT(s, 0, -kk * y[er]);
  TDS_JAC_PUT(ir, -1, -m.XlmX);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(er, 0, -y[ir]);
  TDS_JAC_PUT(ei, 0, -y[ii]);
  // Derivative of Tm0 * (1 - s)^D by slip. For Tm0 = 0.8, D = 2 and s = 0.02 it is -1.6 * 0.98 =
  // -1.568.
  TDS_JAC_PUT(s, 0, -m.DTm0 * std::pow(1.0 - y[s], m.D - 1.0));
  TDS_JAC_PUT(ir, 0, -y[er]);
  TDS_JAC_PUT(ii, 0, -y[ei]);
  TDS_JAC_END_ROW();
  // Row ir holds the imaginary stator equation and row ii the real one, which keeps X' on the
  // diagonal even when R = 0. The couplings in TDS_JAC_ADD_B are therefore crossed: ir with 2k, ii
  // with 2k - 1.
  TDS_JAC_PUT(ei, -1, -1.0);
  TDS_JAC_PUT(ir, -1, -m.Xl);
  TDS_JAC_PUT(ii, -1, -m.R);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(er, -1, -1.0);
  TDS_JAC_PUT(ir, -1, -m.R);
  TDS_JAC_PUT(ii, -1, m.Xl);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_C(1.0, 2 * k - 1, ir);
  TDS_JAC_ADD_C(1.0, 2 * k, ii);
  TDS_JAC_ADD_B(1.0, ir, 2 * k);
  TDS_JAC_ADD_B(1.0, ii, 2 * k - 1);
}

// Four rows only add slip products or bus voltage to what F already holds; their linear terms are
// the -1 entries of jacobian. The slip row has no such entry and is assigned whole: load torque
// minus electrical torque, so excess load raises the slip. The injection is negative because the
// motor draws current.
void residual(const IMOTOR_REC& m) {
  const int f = m.first, k = m.bus_index;
  const Table<double>& y = TDS_YN();
  const double kk = kOmegaS * m.Tl;
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, k, -y[f + 3], -y[f + 4]);
  TDS.F[f] += y[f + 2] * kk * y[f + 1];
  TDS.F[f + 1] -= y[f + 2] * kk * y[f];
  TDS.F[f + 2] = m.Tm0 * std::pow(1.0 - y[f + 2], m.D) - (y[f] * y[f + 3] + y[f + 1] * y[f + 4]);
  TDS.F[f + 3] += TDS_VN()[2 * k];
  TDS.F[f + 4] += TDS_VN()[2 * k - 1];
}

}  // namespace

double IM01_PLOT_VALUE(int i, int k) {
  // first stays 0 until init has given the motor its slots, so an uninitialised motor plots as
  // 0.0.
  if (i < 1 || i > IMOTOR_COUNT() || IMOTOR[i].first < 1) return 0.0;
  const IMOTOR_REC& m = IMOTOR[i];
  const Table<double>& y = TDS_YN();
  const int f = m.first, b = m.bus_index;
  const double vr = TDS_VN()[2 * b - 1], vi = TDS_VN()[2 * b];
  switch (k) {
    case 1: return m.Tm0 * std::pow(1.0 - y[f + 2], m.D);
    case 2: return vr * y[f + 3] + vi * y[f + 4];
    case 3: return vi * y[f + 3] - vr * y[f + 4];
    case 4: return y[f + 2];
    case 5: return y[f];
    case 6: return y[f + 1];
    case 7: return y[f + 3];
    case 8: return y[f + 4];
    default: return 0.0;
  }
}

const DynLayout& IM01_LAYOUT() { return kLayout; }

// Appends IMOTOR_TEMP. The count is raised only after the capacity, bus and registry steps
// succeed, so a refused motor leaves the table unchanged. din takes DIN.count() because the new
// registry entry is the last one.
void IMOTOR_REGISTER(int nstates) {
  ensure_table();
  if (IMOTOR.count() >= IMOTOR_CAPACITY) {
    MSG_WRITE_CAPACITY("IndMotor");
    DYN_STATUS = status::CAPACITY;
    return;
  }
  if (BUS_FIND_INDEX(IMOTOR_TEMP.bus) <= 0) {
    DYN_WARN_BUS_NOT_FOUND("IndMotor", IMOTOR_TEMP.bus);
    return;
  }
  int id = IMOTOR_TEMP.id;
  int st = 0;
  DIN_REGISTER_BUS_MODEL(DYN_CAT_IMOT, IMOTOR.count() + 1, "IndMotor", IMOTOR_TEMP.bus, EXTNUM{}, nstates, id,
                         IMOTOR_TEMP.type, st);
  if (st != 0) {
    DYN_STATUS = st;
    return;
  }
  const int n = IMOTOR.count() + 1;
  IMOTOR.set_count(n);
  IMOTOR[n] = IMOTOR_TEMP;
  IMOTOR[n].din = DIN.count();
}

namespace {

void fresh() { IMOTOR_TEMP = IMOTOR_REC{}; }
bool parse_temp() { return parse_lines(IMOTOR_TEMP); }
// The 5 must equal the number of slots init claims.
void append() { IMOTOR_REGISTER(5); }

void edit(int i) {
  // Starting from the stored record keeps what parsing does not set, such as din and first. If
  // parsing fails, the table entry remains untouched.
  IMOTOR_TEMP = IMOTOR[i];
  if (!parse_lines(IMOTOR_TEMP)) return;
  // The motor stays on the bus and id it is registered with.
  IMOTOR_TEMP.bus = IMOTOR[i].bus;
  IMOTOR_TEMP.id = IMOTOR[i].id;
  IMOTOR_TEMP.entered.bus = IMOTOR[i].bus;
  IMOTOR_TEMP.entered.id = IMOTOR[i].id;
  IMOTOR[i] = IMOTOR_TEMP;
}

const DynValues& entered(int i) { return IMOTOR[i].entered; }
void init_at(int i, int& arg, int entry) { init(IMOTOR[i], arg, entry); }
void jacobian_at(int i) { jacobian(IMOTOR[i]); }
void residual_at(int i) { residual(IMOTOR[i]); }

const DynLayoutModel kModel{&kLayout, IMOTOR_COUNT, fresh,          parse_temp, append,  edit, entered, 1,
                            true,     IM01_PLOT_VALUE, init_at, jacobian_at, residual_at};

}  // namespace

void IM01_MODEL(int mode, int i, int& arg, int entry) {
  // Curve titles are answered here because the layout would supply the shorter names of kPlots.
  if (mode == DYN_MODE_PLOT_TITLE) {
    DYN_NAMES_PLOT_TITLE(kCurves, arg);
    return;
  }
  DYN_LAYOUT_MODEL_CALL(kModel, mode, i, arg, entry);
}

// Returns 0 before the table is allocated, so loops and range checks elsewhere need no separate
// test.
int IMOTOR_COUNT() { return IMOTOR.allocated() ? IMOTOR.count() : 0; }

void IMOTOR_SET_COUNT_ZERO() { IMOTOR_TABLE_CLEAR(); }

EXTNUM IMOTOR_BUS_NUMBER(int i) { return i >= 1 && i <= IMOTOR_COUNT() ? IMOTOR[i].bus : EXTNUM{}; }

bool IMOTOR_EXISTS_AT_BUS(const EXTNUM& bus) {
  if (BUS_FIND_INDEX(bus) <= 0) return false;
  for (int i = 1; i <= IMOTOR_COUNT(); ++i) {
    if (EXTNUM_EQUAL(IMOTOR[i].bus, bus)) return true;
  }
  return false;
}

void IMOTOR_SET_ALL_STATUS(LOGICAL v) {
  for (int i = 1; i <= IMOTOR_COUNT(); ++i) IMOTOR_SET_STATUS(i, v);
}

void IMOTOR_SET_STATUS(int i, LOGICAL v) {
  if (i < 1 || i > IMOTOR_COUNT()) return;
  const int e = IMOTOR[i].din;
  if (e >= 1 && e <= DIN_COUNT()) DIN[e].out_of_service = v;
}

void IMOTOR_LIST_AT_BUS(int k, int& n, std::vector<int>& ids) {
  n = 0;
  ids.clear();
  for (int i = 1; i <= IMOTOR_COUNT(); ++i) {
    // The bus is looked up anew because bus_index is filled only by init. The test on k keeps
    // motors whose bus is not found from matching a k of 0.
    if (BUS_FIND_INDEX(IMOTOR[i].bus) != k || k <= 0) continue;
    ++n;
    ids.push_back(IMOTOR[i].id);
  }
}

void IMOTOR_LIST_TEXT(int i, std::string& text) {
  if (i < 1 || i > IMOTOR_COUNT()) {
    BUS_UNIT_LABEL_TEXT(0, "  ", text);
    return;
  }
  BUS_UNIT_LABEL_TEXT(BUS_FIND_INDEX(IMOTOR[i].bus), rt::FMT("(I2)", {IMOTOR[i].id}), text);
}

// If entry 4 goes, a stored index of 7 becomes 6 and one of 3 stays.
void IMOTOR_DIN_REMOVED(int entry) {
  for (int i = 1; i <= IMOTOR_COUNT(); ++i)
    if (IMOTOR[i].din > entry) --IMOTOR[i].din;
}

void IMOTOR_TABLE_CLEAR() {
  ensure_table();
  for (int i = 1; i <= IMOTOR.count(); ++i) IMOTOR[i] = IMOTOR_REC{};
  IMOTOR.set_count(0);
}

void IMOTOR_TABLE_SAVE() {
  ensure_table();
  saved_held = saved.copy_from(IMOTOR);
}

// Does nothing without a held snapshot. The snapshot survives the restore, so it can be restored
// again until IMOTOR_TABLE_DROP_SAVED releases it.
void IMOTOR_TABLE_RESTORE() {
  if (saved_held) IMOTOR.copy_from(saved);
}

void IMOTOR_TABLE_DROP_SAVED() {
  saved.release();
  saved_held = false;
}

}  // namespace kelvora
