/*
 * Simulates voltage sources behind a reactance, using two algebraic current unknowns per source.
 * Data lines are parsed into BINF_TEMP, then matched to a bus and entered in the DIN registry
 * before the record joins the table. At the start of a run, init derives the internal voltage from
 * the power-flow state and reserves the unknowns; the Jacobian and residual routines rely on the
 * indices it stores, so it must run first. Table and registry are tied by the din index in the
 * records, which has to follow removals on either side. Generation shares are rescaled in place
 * and can be reset from the entered values.
 */
#include "dynamics/models/machines/binf.h"

#include <algorithm>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/omib/omib.h"
#include "network/case_base.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "platform/rt/rt.h"

namespace kelvora {

// Records are numbered from 1. BINF_TEMP is a shared work record that parsing, editing and adding
// a default all overwrite.
Table<BINF_REC> BINF;
BINF_REC BINF_TEMP;

namespace {

// These positions index the values of a DynValues, so their order must match kFields.
enum Field { F_BUS, F_NAME, F_FP, F_FQ, F_X, F_BASE };

constexpr DynField kFields[] = {
    {0, "Bus", DynFieldKind::BUS, 0.0},
    {0, "Bus Name", DynFieldKind::NAME, 0.0},
    {0, "Fp(%)", DynFieldKind::REAL, 0.0, DynCheck::PERCENT_OR_ALL},
    {0, "Fq(%)", DynFieldKind::REAL, 0.0, DynCheck::PERCENT_OR_ALL},
    {1, "X(pu)", DynFieldKind::REAL, 0.0},
    {1, "Base", DynFieldKind::REAL, 0.0},
};
// Entry 0 is the keyword; the titles after it follow the numbering in BINF_PLOT_VALUE.
constexpr const char* kPlots[] = {"BINF", "Pe(pu)", "Qe(pu)", "Ir(pu)", "Ii(pu)"};
const DynLayout kLayout{"BINF", "BInf", 2, {false, false, false, false}, kFields, kPlots, "(1X,F11.4)"};

Table<BINF_REC> saved;
bool saved_held = false;

void ensure_table() {
  if (!BINF.allocated()) BINF.allocate(BINF_CAPACITY);
}

// Reads the two exchange lines into the temporary record; false (status
// 7000 and the message) when either does not read.
bool parse_lines(BINF_REC& rec) {
  DynValues& in = rec.entered;
  DYN_LAYOUT_DEFAULTS(kLayout, in);
  for (int l = 0; l < kLayout.lines; ++l) {
    const int ios = DYN_LAYOUT_PARSE_LINE(kLayout, l, DYN_EXCHANGE_LINE(l), in);
    if (ios != rt::IOSTAT_OK) {
      DYN_STATUS = status::READ_ERROR;
      MSG_WRITE_BAD_PARAMS(ios, in.bus, "BInf");
      return false;
    }
  }
  if (!DYN_LAYOUT_USABLE(kLayout, in)) return false;
  DYN_LAYOUT_CHECK(kLayout, 0, in);
  const double base = in.v[F_BASE];
  // r converts from the source's base to the system base: 100 MVA over a base of 500 gives 0.2, so
  // an entered X of 0.2 becomes 0.04. A base of 0 means the system base.
  rec.r = base != 0.0 ? SYSTEM_MVA_BASE / base : 1.0;
  // The minimum keeps the current coefficients in the Jacobian away from zero.
  rec.X = std::max(in.v[F_X] * rec.r, 0.0001);
  rec.Fp = in.v[F_FP] / 100.0;
  rec.Fq = in.v[F_FQ] / 100.0;
  rec.FpEntered = rec.Fp;
  rec.FqEntered = rec.Fq;
  rec.id = 1;
  rec.bus = in.bus;
  // What is written back is what is used: the raised X, the base it is on.
  in.v[F_X] = rec.X / rec.r;
  in.v[F_BASE] = SYSTEM_MVA_BASE / rec.r;
  in.id = 1;
  return true;
}

bool full() {
  ensure_table();
  if (BINF.count() < BINF_CAPACITY) return false;
  MSG_WRITE_CAPACITY("B.Infini");
  DYN_STATUS = status::CAPACITY;
  return true;
}

void append_temp();

// Resolution works on a copy of the bus reference, so the warning can still show what was entered.
// An unresolved bus leaves the table and registry as they were.
void register_temp() {
  if (full()) return;
  EXTNUM bus = BINF_TEMP.bus;
  if (!BUS_RESOLVE_REF(bus, BINF_TEMP.entered.name.view())) {
    DYN_WARN_BUS_NOT_FOUND("B.Infin.", BINF_TEMP.bus);
    return;
  }
  BINF_TEMP.bus = bus;
  BINF_TEMP.entered.bus = bus;
  append_temp();
}

void append_temp() {
  int id = BINF_TEMP.id;
  int st = 0;
  // Registration uses the number the record is about to get, and the count rises after it
  // succeeds. A refusal therefore leaves no half-added record.
  DIN_REGISTER_BUS_MODEL(DYN_CAT_IBUS, BINF.count() + 1, "B.Infin.", BINF_TEMP.bus, EXTNUM{}, 2, id, BINF_TYPE, st);
  if (st != 0) {
    DYN_STATUS = st;
    return;
  }
  const int n = BINF.count() + 1;
  BINF.set_count(n);
  BINF[n] = BINF_TEMP;
  // The entry just registered is the last one in the registry.
  BINF[n].din = DIN.count();
}

bool valid(int i) { return i >= 1 && i <= BINF_COUNT(); }

// The source takes over its shares of the bus generation at the power-flow
// voltage and keeps the internal voltage that gives it: E = V + jX I.
void init(BINF_REC& b, int& arg, int entry) {
  const int k = BUS_FIND_INDEX(b.bus);
  if (k <= 0) {
    // Without its bus the source takes no unknowns: arg stays where it is, so the next model
    // starts at the same position.
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  b.bus_index = k;
  const double vr = TDS_VN()[2 * k - 1];
  const double vi = TDS_VN()[2 * k];
  const double p = b.Fp * GEN_GET_P(k);
  const double q = b.Fq * GEN_GET_Q(k);
  const double v2 = vr * vr + vi * vi;
  // The current is the conjugate of (P + jQ)/V. For V = 1 + j0, p = 0.8, q = 0.2 and X = 0.1 this
  // gives 0.8 - j0.2, and the internal voltage below becomes 1.02 + j0.08.
  const double ir = (p * vr + q * vi) / v2;
  const double ii = (p * vi - q * vr) / v2;
  b.first = arg;
  b.Ei = vi + b.X * ir;
  b.Er = vr - b.X * ii;
  TDS_YN()[b.first] = ir;
  TDS_YN()[b.first + 1] = ii;
  // The zero time constants mark both equations as algebraic; the residual has no rate of change
  // in it.
  TDS_SET_TIME_CONSTANT(b.first, 0.0);
  TDS_SET_TIME_CONSTANT(b.first + 1, 0.0);
  // Two positions are used up, and the next model continues behind them.
  arg = b.first + 2;
  TDS_MODEL_LIST_ADD(b.first, b.first + 1);
}

// Must stay in step with residual, whose derivatives these are: row ir depends on the imaginary
// bus voltage and row ii on the real one, because the reactance turns the current by 90 degrees.
void jacobian(const BINF_REC& b) {
  const int k = b.bus_index;
  const int ir = b.first;
  const int ii = b.first + 1;
  TDS_JAC_PUT(ir, 0, -b.X);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(ii, 0, b.X);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_C(-1.0, 2 * k - 1, ir);
  TDS_JAC_ADD_C(-1.0, 2 * k, ii);
  TDS_JAC_ADD_B(-1.0, ir, 2 * k);
  TDS_JAC_ADD_B(-1.0, ii, 2 * k - 1);
}

void residual(const BINF_REC& b) {
  const int k = b.bus_index;
  const double vr = TDS_VN()[2 * k - 1];
  const double vi = TDS_VN()[2 * k];
  const double ir = TDS_YN()[b.first];
  const double ii = TDS_YN()[b.first + 1];
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, k, ir, ii);
  // Imaginary and real parts of E - V - jX I. Both are zero at the values init stores, so the
  // source starts at rest.
  TDS.F[b.first] += b.Ei - vi - b.X * ir;
  TDS.F[b.first + 1] += b.Er - vr + b.X * ii;
}

}  // namespace

const DynLayout& BINF_LAYOUT() { return kLayout; }

// There is no range check here or in BINF_SCALE_PQ, so the caller must pass an existing instance.
void BINF_SUM_PQ(double& sp, double& sq, int i) {
  sp += BINF[i].Fp;
  sq += BINF[i].Fq;
}

void BINF_SCALE_PQ(double sp, double sq, int i) {
  // A bus total of 0 leaves the share as it is rather than dividing by it.
  if (sp != 0.0) BINF[i].Fp /= sp;
  if (sq != 0.0) BINF[i].Fq /= sq;
}

void BINF_SUM_ENTERED(double& sp, double& sq, int i) {
  if (!valid(i)) return;
  sp += BINF[i].FpEntered;
  sq += BINF[i].FqEntered;
}

void BINF_RESTORE_SHARES(int i) {
  if (!valid(i)) return;
  BINF[i].Fp = BINF[i].FpEntered;
  BINF[i].Fq = BINF[i].FqEntered;
}

void BINF_BUS_TEXT(int i, std::string& text) {
  BUS_FORMAT_NUMBER_NAME(valid(i) ? BUS_FIND_INDEX(BINF[i].bus) : 0, text);
}

void BINF_SET_ALL_STATUS(LOGICAL v) {
  for (int i = 1; i <= BINF_COUNT(); ++i) BINF_SET_STATUS(i, v);
}

void BINF_SET_STATUS(int i, LOGICAL v) {
  if (valid(i) && BINF[i].din >= 1 && BINF[i].din <= DIN_COUNT()) DIN[BINF[i].din].out_of_service = v;
}

void BINF_VOLTAGE_STEP(int kind, double x, int entry) {
  const int i = DIN_INSTANCE_OF(entry);
  if (!valid(i)) return;
  BINF_REC& b = BINF[i];
  if (kind == 1) {
    // Scaling both parts alike changes the magnitude and keeps the angle: x = -5 multiplies each
    // by 0.95. The other kind adds x to the real and the imaginary part, which in general turns
    // the angle too.
    b.Er *= (100.0 + x) / 100.0;
    b.Ei *= (100.0 + x) / 100.0;
  } else {
    b.Er += x;
    b.Ei += x;
  }
}

void BINF_REMOVE(int i) {
  if (!valid(i)) return;
  int st = 0;
  // The registry's removal moves the stored entry indices of the later
  // instances down with the entries (BINF_DIN_REMOVED).
  DIN_REMOVE(BINF[i].din, st);
  // A failed registry removal ends here with the table unchanged, so record and entry stay paired.
  if (st != 0) return;
  const int n = BINF.count();
  for (int k = i; k < n; ++k) BINF[k] = BINF[k + 1];
  // After the shift the last slot still holds a duplicate, which is wiped before the count drops.
  BINF[n] = BINF_REC{};
  BINF.set_count(n - 1);
}

void BINF_REMOVE_AT_BUS(const EXTNUM& bus) {
  int entry = 0;
  if (!DIN_FIND_ON_BUS(bus, DYN_CAT_IBUS, 1, entry)) return;
  BINF_REMOVE(DIN_INSTANCE_OF(entry));
}

// Takes the bus number as given, without the lookup register_temp makes. The reactance is set
// directly and so lies below the 0.0001 minimum that parse_lines applies.
void BINF_ADD_DEFAULT(const EXTNUM& bus) {
  if (full()) return;
  BINF_TEMP = BINF_REC{};
  BINF_TEMP.X = 0.00001;
  BINF_TEMP.r = 1.0;
  BINF_TEMP.Fp = BINF_TEMP.Fq = 1.0;
  BINF_TEMP.FpEntered = BINF_TEMP.FqEntered = 1.0;
  BINF_TEMP.id = 1;
  BINF_TEMP.bus = bus;
  // What the writer shows of it.
  DynValues& in = BINF_TEMP.entered;
  DYN_LAYOUT_DEFAULTS(kLayout, in);
  in.bus = bus;
  in.id = 1;
  in.v[F_FP] = in.v[F_FQ] = 100.0;
  in.v[F_X] = BINF_TEMP.X;
  in.v[F_BASE] = SYSTEM_MVA_BASE;
  append_temp();
}

void BINF_SET_ISLANDS() {
  // An island holding an active infinite bus runs at synchronous speed.
  ISLAND_CLEAR_INFBUS_FLAGS();
  for (int i = 1; i <= BINF_COUNT(); ++i) {
    BINF_REC& b = BINF[i];
    // Sources without a valid registry entry, or out of service, do not mark their island.
    if (b.din < 1 || b.din > DIN_COUNT() || IS_TRUE(DIN[b.din].out_of_service)) continue;
    const int k = BUS_FIND_INDEX(b.bus);
    if (k > 0) b.island = TDS_BUS_ISLAND_COLOR(k);
    ISLAND_SET_INFBUS_FLAG(b.island);
  }
}

double BINF_PLOT_VALUE(int i, int k) {
  // Before init has placed the source there are no unknowns to read, and the value is 0.
  if (!valid(i) || BINF[i].first < 1 || BINF[i].bus_index < 1) return 0.0;
  const BINF_REC& b = BINF[i];
  const double vr = TDS_VN()[2 * b.bus_index - 1], vi = TDS_VN()[2 * b.bus_index];
  const double ir = TDS_YN()[b.first], ii = TDS_YN()[b.first + 1];
  switch (k) {
    // Real part of V times the conjugate current; the next case is the imaginary part. For V = 1 +
    // j0 and a current of 0.8 - j0.2 they give 0.8 and 0.2.
    case 1: return vr * ir + vi * ii;
    case 2: return vi * ir - vr * ii;
    case 3: return ir;
    default: return ii;
  }
}

// Entries behind the removed one move up by one place: after entry 5 goes, a stored 7 becomes 6,
// while a stored 4 stays.
void BINF_DIN_REMOVED(int entry) {
  for (int i = 1; i <= BINF_COUNT(); ++i)
    if (BINF[i].din > entry) --BINF[i].din;
}

namespace {

void fresh() { BINF_TEMP = BINF_REC{}; }
bool parse_temp() { return parse_lines(BINF_TEMP); }

// Parsing works on a copy, so lines that fail to read leave the instance untouched. Starting from
// the stored record also keeps its registry index, unknown positions and internal voltage.
void edit(int i) {
  BINF_TEMP = BINF[i];
  if (!parse_lines(BINF_TEMP)) return;
  // The instance stays on the bus it is registered on.
  BINF_TEMP.bus = BINF[i].bus;
  BINF_TEMP.entered.bus = BINF[i].bus;
  BINF[i] = BINF_TEMP;
}

const DynValues& entered(int i) { return BINF[i].entered; }
void init_at(int i, int& arg, int entry) { init(BINF[i], arg, entry); }
void jacobian_at(int i) { jacobian(BINF[i]); }
void residual_at(int i) { residual(BINF[i]); }

// The entries are positional: the shared layout code reaches this model's parsing, editing and
// solution steps through them.
const DynLayoutModel kModel{&kLayout, BINF_COUNT, fresh,          parse_temp, register_temp, edit, entered, 0,
                            false,    BINF_PLOT_VALUE, init_at, jacobian_at, residual_at};

}  // namespace

void BINF_MODEL(int mode, int i, int& arg, int entry) { DYN_LAYOUT_MODEL_CALL(kModel, mode, i, arg, entry); }

int BINF_COUNT() { return BINF.allocated() ? BINF.count() : 0; }

// Changes the count, held between 0 and the capacity, but resets no records; raising it exposes
// whatever the slots contain.
void BINF_SET_COUNT(int n) {
  ensure_table();
  BINF.set_count(std::clamp(n, 0, BINF_CAPACITY));
}

EXTNUM BINF_BUS_NUMBER(int i) { return i >= 1 && i <= BINF_COUNT() ? BINF[i].bus : EXTNUM{}; }

bool BINF_FIND_AT_BUS(const EXTNUM& bus) {
  // A bus absent from the network gives false even if a record still names it.
  if (BUS_FIND_INDEX(bus) <= 0) return false;
  for (int i = 1; i <= BINF_COUNT(); ++i) {
    if (EXTNUM_EQUAL(BINF[i].bus, bus)) return true;
  }
  return false;
}

void BINF_TABLE_CLEAR() {
  ensure_table();
  // The loop needs the old count, so the count is zeroed afterwards.
  for (int i = 1; i <= BINF.count(); ++i) BINF[i] = BINF_REC{};
  BINF.set_count(0);
}

void BINF_TABLE_SAVE() {
  ensure_table();
  // The flag takes the result of the copy, so after a failed save a restore does nothing.
  saved_held = saved.copy_from(BINF);
}

// The copy stays held, so it can be restored again. Registry indices return as they were saved,
// and the registry must then hold the matching entries.
void BINF_TABLE_RESTORE() {
  if (saved_held) BINF.copy_from(saved);
}

void BINF_TABLE_DROP_SAVED() {
  saved.release();
  saved_held = false;
}

}  // namespace kelvora
