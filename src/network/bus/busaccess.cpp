// Bus accessors, small bus operations, injections, shunt susceptance and
// bus predicates.

#include <cmath>
#include <cstdlib>

#include "network/case_base.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/bus/bus_wrap.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/bus/swing.h"
#include "network/groups/zone.h"

namespace kelvora {

// Reads and changes single fields of the bus records, and runs short walks over the bus table that
// mark, group, wrap or clear. Most functions take the internal bus index, which starts at 1, and
// use it without a check, so the caller must pass an existing bus. Those given an external number
// look it up first and do nothing when it is not found. Values are kept in shared tables, so a
// getter's answer is as fresh as the last routine that wrote the field.
double BUS_GET_VOLTAGE(int i) { return BUS[i].UM; }
double BUS_GET_ANGLE(int i) { return BUS[i].UA; }
double BUS_GET_BASE_KV(int i) { return BUS[i].KV; }
double BUS_GET_VSPEC(int i) { return BUS[i].VSPEC; }
double BUS_GET_VLIMIT_LOW(int i) { return BUS[i].VMIN; }
double BUS_GET_VLIMIT_HIGH(int i) { return BUS[i].VMAX; }
double BUS_GET_SHUNT_B_ACTIVE(int i) { return BUS[i].BS; }
double BUS_GET_P_INJ(int i) { return BUS[i].PCALC; }
double BUS_GET_Q_INJ(int i) { return BUS[i].QCALC; }
double BUS_GET_P_SCHED(int i) { return BUS[i].PSCHED; }
double BUS_GET_Q_SCHED(int i) { return BUS[i].QSCHED; }
double BUS_GET_GZ_LOAD(int i) { return BUS[i].GZ; }
double BUS_GET_BZ_LOAD(int i) { return BUS[i].BZ; }
double BUS_GET_FREQ(int i) { return BUS[i].FREQ; }
int BUS_GET_TYPE(int i) { return BUS[i].TB; }
int BUS_GET_EQ_CODE(int i) { return BUS[i].TIPO; }
int BUS_GET_AREA_NUMBER(int i) { return BUS[i].AREA; }
int BUS_GET_ZONE_NUMBER(int i) { return BUS[i].ZONE; }
int BUS_GET_SUBSTATION(int i) { return BUS[i].SBT; }
int BUS_GET_NODE_GROUP(int i) { return BUS[i].NODEGRP; }
int BUS_GET_GROUP(int i) { return BUS[i].GROUP; }
int BUS_GET_FIRST_DYN_DEVICE(int i) { return BUS[i].DYNHEAD; }
int BUS_GET_NEXT_SAME_NUMBER(int i) { return BUS[i].NEXTNUM; }
FText<12> BUS_GET_NAME(int i) { return BUS[i].NAME; }
EXTNUM BUS_GET_EXTNUM(int i, EXTNUM& out) {
  out = BUS[i].NUM;
  return out;
}
EXTNUM BUS_GET_EXTNUM_ALT(int i, EXTNUM& out) { return BUS_GET_EXTNUM(i, out); }
// The return value is the main number alone, so buses that differ only in the sub part return the
// same value; out carries both parts.
int BUS_COPY_EXTNUM(int i, EXTNUM& out) {
  out = BUS[i].NUM;
  return out.main;
}
// k counts the slots from 1, the array from 0.
double BUSST_GET_SLOT_V(int i, int k) { return BUSST[i].SLOT[static_cast<std::size_t>(k - 1)].UM; }

void BUS_SET_VSPEC(int i, double v) { BUS[i].VSPEC = v; }
void BUS_SET_GROUP(int i, int group) { BUS[i].GROUP = group; }
bool BUS_IS_INACTIVE(int i) { return !IS_TRUE(BUS[i].STATUS); }
bool BUS_IS_MONITORED(int i) {
  if (i < 1 || i > BUS.count()) return false;
  return IS_TRUE(BUS[i].MONITOR);
}
void BUS_SET_MONITORED_ALL(LOGICAL flag) {
  for (int i = 1; i <= BUS.count(); ++i) BUS[i].MONITOR = flag;
}

// The three susceptances share one V squared, read from U2, so a caller that has changed UM must
// refresh U2 first. With 0.10 + 0.05 + 0 and U2 = 1.21 the result is 0.1815.
double BUS_SHUNT_Q_TOTAL(int i) { return (BUS[i].BS + BUS[i].BSHT + LOAD_GET_EXTRA_B(i)) * BUS[i].U2; }

// Changes the type alone; the equation code is derived from it when BUS_INIT_EQ_CODES next runs.
// BUS_MAKE_SWING sets both at once.
void BUS_SET_TYPE_PV(int i) { BUS[i].TB = 2; }
void BUS_MAKE_SWING(int i) {
  BUS[i].TB = 3;
  BUS[i].TIPO = eq::SWING;
}
void BUS_RESET_EQ_CODE(int i) {
  if (IS_TRUE(BUS[i].STATUS)) BUS[i].TIPO = eq::LOAD;
}
void BUS_SET_CODE4(int i) {
  // Only a plain load bus in service becomes tap held; a bus that a generator or shunt already
  // holds keeps its code.
  if (BUS[i].TIPO == eq::LOAD && IS_TRUE(BUS[i].STATUS)) BUS[i].TIPO = eq::TAP_HELD;
}

// The band becomes the union of the bands of every device regulating the
// bus; an edge of 0 means no device has set it yet.
void BUS_WIDEN_VOLT_BAND(int i, double low, double high) {
  // Bands of 0.98 to 1.02 and 1.00 to 1.05 leave 0.98 to 1.05, in whichever order they arrive.
  BusRecord& b = BUS[i];
  if (b.VCLO == 0.0 || b.VCLO > low) b.VCLO = low;
  if (b.VCHI == 0.0 || high > b.VCHI) b.VCHI = high;
}

namespace {
// Limits of 0.500 and 0.495 leave a range of 0.005, too small to count as voltage control.
bool has_q_range(int i) { return GEN[i].LIST > 0 && GEN[i].QMAX - GEN[i].QMIN > 0.01; }
}  // namespace

void BUS_PV_CHECK_Q_RANGE(const EXTNUM& num) {
  const int i = BUS_FIND_INDEX(num);
  if (i == 0) return;
  // Only type 2 falls back to 0; a swing bus stays a swing bus even without a range.
  if (BUS[i].TB == 2 && !has_q_range(i)) BUS[i].TB = 0;
}

void BUS_SET_PV_IF_Q_RANGE(const EXTNUM& num) {
  const int i = BUS_FIND_INDEX(num);
  if (i == 0) return;
  if (BUS[i].TB != 2 && has_q_range(i)) BUS[i].TB = 2;
}

bool ANY_PV_WITH_PARTICIPATION() {
  for (int i = 1; i <= BUS.count(); ++i) {
    if ((BUS[i].TB == 2 || BUS[i].TB == 3) && std::abs(GEN_MVAR_RANGE(i)) > 1e-6) return true;
  }
  return false;
}

// The change since the output kept in GENST, turned from per unit into MVAr: from 0.30 to 0.45 on
// a base of 100 gives 15.
double BUS_GEN_Q_CHANGE(int i) { return (GEN[i].QG - GENST[i].QG[1]) * SYSTEM_MVA_BASE; }

void BUS_ASSIGN_GROUPS() {
  for (int i = 1; i <= BUS.count(); ++i) {
    BusRecord& b = BUS[i];
    if (b.GROUP != 0) continue;
    if (b.AREA > 0 && b.AREA <= AREA_CAPACITY && AREA_GET_GROUP(b.AREA) > 0) b.GROUP = AREA_GET_GROUP(b.AREA);
    // The zone comes after the area, so its group wins when both have one. A bus for which neither
    // has a group stays at 0 and is tried again on the next call.
    const int z = ZONE_INDEX_OF(b.ZONE);
    if (z > 0 && ZONE_GET_GROUP(z) > 0) b.GROUP = ZONE_GET_GROUP(z);
  }
}

namespace {
bool kv_in_range(double kv, double low, double high) {
  // An upper limit of 0 means no limit given, and 99999 takes its place. Both ends belong to the
  // range.
  const double top = high == 0.0 ? 99999.0 : high;
  return low <= kv && kv <= top;
}
}  // namespace

void MONREG_MARK_BUS(double kv_low, double kv_high, const EXTNUM& num) {
  const int i = BUS_FIND_INDEX(num);
  if (i == 0) return;
  // The marking routines only switch flags on, so successive selections add up;
  // BUS_SET_MONITORED_ALL with a false flag clears them.
  if (kv_in_range(BUS[i].KV, kv_low, kv_high)) BUS[i].MONITOR = L_TRUE;
}

// True means that some bus matched, even if it was marked before.
bool MONREG_MARK_ZONE_BUSES(double kv_low, double kv_high, int zone) {
  bool any = false;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].ZONE == zone && kv_in_range(BUS[i].KV, kv_low, kv_high)) {
      BUS[i].MONITOR = L_TRUE;
      any = true;
    }
  }
  return any;
}

bool MONREG_MARK_AREA_BUSES(double kv_low, double kv_high, int area) {
  bool any = false;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].AREA == area && kv_in_range(BUS[i].KV, kv_low, kv_high)) {
      BUS[i].MONITOR = L_TRUE;
      any = true;
    }
  }
  return any;
}

// An angle of 7.0 becomes about 0.717 and 5.0 about -1.283, while 4.0 stays, since only angles
// beyond three quarters of a turn are moved.
void BUS_WRAP_ANGLES() {
  // Both steps in one walk: each takes a bus's own angle alone.
  for (int i = 1; i <= BUS.count(); ++i) BUS_WRAP_ANGLE(BUS[i].UA);
}

// ------------------------------------------------------------- injections

void BUS_ADD_P_SCHED(int i, double value) { BUS[i].PSCHED += value; }
void BUS_ADD_Q_SCHED(int i, double value) { BUS[i].QSCHED += value; }
void BUS_CLEAR_SCHED_PAIR(int i, int j) {
  BUS[i].PSCHED = 0.0;
  BUS[i].QSCHED = 0.0;
  BUS[j].PSCHED = 0.0;
  BUS[j].QSCHED = 0.0;
}

void BUS_SET_SHUNT_B(int i, double b) {
  BUS[i].BC = b;
  BUS[i].BS = b;
  // A value of 0.001 or less in size, of either sign, counts as no shunt. With the flag off,
  // bus_shunt_in_effect later sets BS to 0.
  BUS[i].SS = TO_LOGICAL(std::abs(b) > 0.001);
}

double BUS_SHUNT_P(int i) { return BUS[i].GS * BUS[i].U2; }
double BUS_VOLT_CHANGE_SINCE_SLOT(int i, int k) { return BUS[i].UM - BUSST[i].SLOT[static_cast<std::size_t>(k - 1)].UM; }
int BUS_FIRST_CHAIN_BRANCH(int i) { return BUS[i].TAPCNTRL; }
void BUS_CLEAR_TAP_CHAINS() {
  // Runs to the capacity, not the count, so records past the last bus hold no old chain head
  // either.
  for (int i = 1; i <= BUS.capacity(); ++i) {
    BUS_WALK_PREFETCH(i, &BusRecord::TAPCNTRL, true);
    BUS[i].TAPCNTRL = 0;
  }
}
void BUS_CLEAR_DYN_CHAINS() {
  for (int i = 1; i <= BUS.count(); ++i) BUS[i].DYNHEAD = 0;
}
void BUS_CLEAR_FREQUENCY() {
  for (int i = 1; i <= BUS.count(); ++i) BUS[i].FREQ = 0.0;
}

bool BUS_IS_PV_OR_SWING(int i) { return BUS[i].TB == 2 || BUS[i].TB == 3; }
// The type alone is enough, so a swing bus without units answers true.
bool BUS_HAS_GEN(int i) { return BUS_IS_PV_OR_SWING(i) || GEN[i].LIST > 0; }
bool BUS_ANY_IN_GROUP() {
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].GROUP != 0) return true;
  }
  return false;
}
bool STAGED_BUS_HAS_GEN() {
  return BUS_WORK.TB == 3 || BUS_WORK.TB == 2 || GENUNIT_STAGED.PGEN != 0.0 || GENUNIT_STAGED.QGEN != 0.0;
}
bool STAGED_LOAD_IS_NONZERO() { return LOADUNIT_TEMP.PL != 0.0 || LOADUNIT_TEMP.QL != 0.0; }

EXTNUM PFCTG_PARSE_BUS_FIELD(FText<12>& field) {
  if (field.blank()) return EXTNUM{};
  std::string text = field.str();
  const std::size_t first = text.find_first_not_of(' ');
  // Leading blanks would spoil the name comparison below. The blank test above guarantees that a
  // first character exists. The caller's field stays left-justified afterwards.
  field = std::string_view(text).substr(first);
  const std::string justified = field.trimmed();
  // Up to 8 characters of digits, dots and blanks are read as a number, which is not looked up
  // here. A longer one such as 123456789 is compared with the bus names instead, where the first
  // match in internal order wins.
  const bool numeric = justified.find_first_not_of("01234567890. ") == std::string::npos;
  if (numeric && justified.size() <= 8) {
    std::string nine = field.str().substr(0, 8) + " ";
    return EXTNUM_FROM_TEXT(nine);
  }
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].NAME == field) return BUS[i].NUM;
  }
  return EXTNUM{};
}

}  // namespace kelvora
