#pragma once
// The bus table: one fixed-layout record per bus of the case, its eight
// operating-point slots, the staged work record every bus enters through,
// the external-number index, accessors, label texts, equation codes, voltage
// set points, generation output from a solution, bus edits and the slots.
//
// Buses are addressed by internal index (1-based position in BUS) inside the
// program and by extended number or 12-character name from outside.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"
#include "network/bus/eq_codes.h"

namespace kelvora {

// Local status results of the bus routines.
namespace status {
inline constexpr int BUS_NUMBER_INVALID = 1;   // main number outside 1..999999 (reader store)
inline constexpr int BUS_ALREADY_EXISTS = 4101;       // the extended number exists already
inline constexpr int BUS_INDEX_REFUSED = 4102; // the external-number index refused the bus
inline constexpr int SWINGLIST_FULL = 4103;    // the swing list holds 10000 entries
}  // namespace status

inline constexpr int BUS_MAIN_NUMBER_MAX = 999999;
inline constexpr int BUS_GROWTH_STEP = 40;

// ------------------------------------------------------------------ records
// Fields are laid out by use, not by their numbers (which name them): a
// Newton pass walks every bus and reads a few fields of each, so the fields
// read together share a cache line and the record starts on one.
struct alignas(64) BusRecord {
  // Line 1: what the flow evaluation reads and writes, the Jacobian's self
  // terms and the voltage update.
  double UM = 0.0;          // 1  voltage magnitude, pu
  double U2 = 0.0;          // 2  voltage magnitude squared, pu (set at store)
  double UA = 0.0;          // 3  voltage angle, rad (entered in degrees, converted at store)
  double GS = 0.0;          // 8  in-service shunt G, pu (GC when SS is on, else 0)
  double BS = 0.0;          // 9  in-service shunt B, pu (BC when SS is on, else 0)
  double BSHT = 0.0;        // 16 switched-shunt susceptance, pu
  double GZ = 0.0;          // 14 active load term multiplied by V^2 in the Newton equations, pu
  double BZ = 0.0;          // 15 reactive load term, pu
  // Line 2: the mismatch, the equation codes, the solution checks, and the
  // number a contingency's build compares.
  double PCALC = 0.0;       // 10 calculated active injection, pu
  double QCALC = 0.0;       // 11 calculated reactive injection, pu
  double PSCHED = 0.0;      // 12 scheduled active injection (generation, DC converters), pu
  double QSCHED = 0.0;      // 13 scheduled reactive injection, pu
  std::int32_t TIPO = 0;      // 40 equation code (see BUS_INIT_EQ_CODES)
  LOGICAL STATUS = L_FALSE; // 24 bus in service
  std::int32_t TB = 0;        // 35 bus type: 0 load, 2 generator, 3 swing (1 handled as load)
  std::int32_t ISLAND = 0;    // 42 island code: 1 not reached, 3k reached from swing entry k
  std::int32_t REGBUS = 0;    // 36 internal index of the bus this bus's generation regulates, 0 none
  std::int32_t BOUNCE = 0;    // 41 times a control of this bus bounced at a limit
  EXTNUM NUM;                 // 46 extended number: the bus's identity
  // Line 3: what an operating point restores and the rankings read.
  double VMIN = 0.0;        // 17 lower voltage limit, pu
  double VMAX = 2.0;        // 18 upper voltage limit, pu
  double GC = 0.0;          // 6  fixed shunt G, pu on system base, as entered
  double BC = 0.0;          // 7  fixed shunt B, pu on system base, as entered
  double VSPEC = 1.0;       // 5  scheduled voltage (control set point), pu
  EXTNUM CNTRB;               // 47 extended number of the regulated bus (field 36)
  LOGICAL SS = L_FALSE;     // 23 fixed shunt in service
  std::int32_t TAPCNTRL = 0;  // 39 first branch of the tap changers regulating this bus
  LOGICAL MONITOR = L_TRUE;   // 26 lies in a monitored region
  std::int32_t AREA = 0;      // 29 area number, 1..999 after store
  // Read outside the Newton passes.
  double KV = 0.0;          // 4  base voltage, kV (not above 0 -> 1.0 at store)
  double VCLO = 0.0;        // 19 control band low, pu (0 = not set)
  double VCHI = 0.0;        // 20 control band high, pu (0 = not set)
  double FREQ = 0.0;        // 21 bus frequency kept by the time-domain network solution
  double VLOAD = 1.0;       // 22 voltage at which the load values were given, pu
  LOGICAL DELETED = L_FALSE;  // 25 removed; dropped by the next compaction
  LOGICAL STARPT = L_FALSE;   // 27 star point of a three-winding transformer
  std::int32_t NEXTNUM = 0;   // 28 next bus with the same main number, 0 ends
  std::int32_t ZONE = 0;      // 30 zone number, 1..1000 after store
  std::int32_t GROUP = 0;     // 31 transfer group, 0 none
  std::int32_t OWNER = 1;     // 32 owner number
  std::int32_t SBT = 0;       // 33 substation number, 0 none
  std::int32_t NODEGRP = 0;   // 34 switch-connected node group, 0 not grouped
  std::int32_t RMTGEN = 0;    // 37 first RMTGENCNTRL entry of the generators regulating this bus
  std::int32_t RMTSHT = 0;    // 38 first RMTSHTCNTRL entry of the shunts regulating this bus
  std::int32_t DYNHEAD = 0;   // 43 head of the bus's chain of dynamic model instances
  std::int32_t SDPF1 = 0;     // 44 synthetic dynamic power-flow state word 1
  std::int32_t SDPF2 = 0;     // 45 synthetic dynamic power-flow state word 2
  FText<12> NAME;             // 48 bus name, blank-padded
};
static_assert(sizeof(BusRecord) == 320);
static_assert(CACHE_LINE_OF(offsetof(BusRecord, UM)) == 0 && CACHE_LINE_OF(offsetof(BusRecord, U2)) == 0 &&
              CACHE_LINE_OF(offsetof(BusRecord, UA)) == 0 && CACHE_LINE_OF(offsetof(BusRecord, GS)) == 0 &&
              CACHE_LINE_OF(offsetof(BusRecord, BS)) == 0 && CACHE_LINE_OF(offsetof(BusRecord, BSHT)) == 0 &&
              CACHE_LINE_OF(offsetof(BusRecord, GZ)) == 0 && CACHE_LINE_OF(offsetof(BusRecord, BZ)) == 0,
              "the flow evaluation's bus fields share the first line");
static_assert(CACHE_LINE_OF(offsetof(BusRecord, PCALC)) == 1 && CACHE_LINE_OF(offsetof(BusRecord, QCALC)) == 1 &&
              CACHE_LINE_OF(offsetof(BusRecord, PSCHED)) == 1 && CACHE_LINE_OF(offsetof(BusRecord, QSCHED)) == 1 &&
              CACHE_LINE_OF(offsetof(BusRecord, TIPO)) == 1 && CACHE_LINE_OF(offsetof(BusRecord, STATUS)) == 1 &&
              CACHE_LINE_OF(offsetof(BusRecord, TB)) == 1 && CACHE_LINE_OF(offsetof(BusRecord, ISLAND)) == 1 &&
              CACHE_LINE_OF(offsetof(BusRecord, REGBUS)) == 1 && CACHE_LINE_OF(offsetof(BusRecord, BOUNCE)) == 1 &&
              CACHE_LINE_OF(offsetof(BusRecord, NUM) + sizeof(EXTNUM) - 1) == 1,
              "the mismatch's bus fields share the second line");
static_assert(CACHE_LINE_OF(offsetof(BusRecord, VMIN)) == 2 && CACHE_LINE_OF(offsetof(BusRecord, VMAX)) == 2 &&
              CACHE_LINE_OF(offsetof(BusRecord, GC)) == 2 && CACHE_LINE_OF(offsetof(BusRecord, BC)) == 2 &&
              CACHE_LINE_OF(offsetof(BusRecord, VSPEC)) == 2 && CACHE_LINE_OF(offsetof(BusRecord, CNTRB) + sizeof(EXTNUM) - 1) == 2 &&
              CACHE_LINE_OF(offsetof(BusRecord, SS)) == 2 && CACHE_LINE_OF(offsetof(BusRecord, TAPCNTRL)) == 2 &&
              CACHE_LINE_OF(offsetof(BusRecord, MONITOR)) == 2 && CACHE_LINE_OF(offsetof(BusRecord, AREA)) == 2,
              "an operating point's bus fields share the third line");

// One operating point of a bus.
struct BusSlot {
  double UM = 0.0;            // voltage magnitude
  double UA = 0.0;            // voltage angle
  double BSHT = 0.0;          // switched-shunt susceptance
  double BS = 0.0;            // in-service shunt B
  double BC = 0.0;            // fixed shunt B
  double GS = 0.0;            // in-service shunt G
  double GC = 0.0;            // fixed shunt G
  EXTNUM CNTRB;               // regulated bus number
  LOGICAL SS = 0;             // shunt status
  LOGICAL STATUS = 0;         // bus status
  std::int32_t TAPCNTRL = 0;  // tap-control chain head
  std::int32_t TIPO = 0;      // equation code
  std::int32_t TB = 0;        // bus type
};

// The eight operating-point slots of one bus (slot k at index k-1). A
// point's values lie side by side: saving or restoring one point of a bus
// touches two cache lines, not one per value.
struct BusSlots {
  std::array<BusSlot, 8> SLOT{};
};

// ------------------------------------------------------------ module state
extern Table<BusRecord> BUS;     // records 1..count are buses
extern Table<BusSlots> BUSST;    // same capacity as BUS
extern BusRecord BUS_WORK;       // the staged bus work record
extern Table<BusRecord> BUST;    // whole-case backup copy of BUS
extern Table<BusSlots> BUSTST;   // whole-case backup copy of BUSST
// NE2NI[n]: first bus with main number n (n = 1..999999), 0 when none.
// Zero-initialised static storage: pages of numbers never used are never touched.
extern std::array<std::int32_t, static_cast<std::size_t>(BUS_MAIN_NUMBER_MAX) + 1> NE2NI;
extern std::int32_t SWING_AUTO_COUNT;
// BUSNO[i]: the plain bus number a foreign writer writes for bus i.
extern Table<std::int32_t> BUSNO;

// ---------------------------------------------------------- table storage
int BUS_COUNT();
int BUS_CAPACITY();
// i names a bus in use (1..bus count).
inline bool bus_in_use(int i) { return i >= 1 && i <= BUS.count(); }
// A walk over the bus records in index order, at bus i, asks for the line
// of `field` of the record a few places on: the records' stride outruns the
// processor's own guess. write: the walk writes the field.
template <class T>
inline void BUS_WALK_PREFETCH(int i, T BusRecord::*field, bool write = false) {
  constexpr int ahead = 12;
  if (i + ahead > BUS.count()) return;
  const T* p = &(BUS[i + ahead].*field);
  if (write) {
    __builtin_prefetch(p, 1);
  } else {
    __builtin_prefetch(p, 0);
  }
}
void BUS_ALLOC(int n, int& status);
void BUS_FREE(int& status);
// Enlarges BUS and BUSST by 40 records; the backup copies are not touched.
void BUS_GROW(int old_capacity, int& new_capacity, int& status);
void BUS_BACKUP(int& capacity, int& status);
void BUS_RESTORE_BACKUP(int& status);
void BUS_DEFAULT_STAGED();
// Statuses: 0, 4101, 4102, 9000, 9001.
void BUS_TABLE_ADD(int& status);
void BUS_STORE_STAGED(int& status);
// Statuses: 0, 1 (number outside 1..999999), 4101, 4102, 9000, 9001.
void BUS_READ_RECORD(const EXTNUM& num, std::string_view name, double vm, double angle_deg, int type, int area,
                     int zone, LOGICAL star_point, LOGICAL bus_status, int& status);

// ------------------------------------------------------ external numbers
int BUS_FIND_INDEX(const EXTNUM& num);
int BUS_FIND_INDEX_ALT(const EXTNUM& num);
// BUS_FIND_INDEX with the index a record already holds: that index when
// its bus has the number (numbers are unique), else the lookup.
inline int BUS_FIND_INDEX_FROM(int hint, const EXTNUM& num) {
  if (hint >= 1 && hint <= BUS.count() && BUS[hint].NUM == num) return hint;
  return BUS_FIND_INDEX(num);
}
bool BUS_EXISTS(const EXTNUM& num);
bool BUS_NUMBER_EXISTS(const EXTNUM& num);
bool BUS_NUMBER_IS_VALID(int main_number);
int BUS_MAX_NUMBER();
int BUS_MAX_MAIN_NUMBER();
double BUS_BASE_KV_BY_NUMBER(const EXTNUM& num);
double BUS_GET_SHUNT_B_BY_NUMBER(const EXTNUM& num);
// list must hold m entries (LIST[0..m-1]); buses beyond m are counted but not stored.
void BUS_LIST_BY_NUMBER(int m, int main_number, int& count, EXTNUM* list);
int BUS_NEXT_SUBNUMBER(int i);
// sub < 0 means "none": the next free sub-number is given. Returns 0, 1 or 2.
int NE2NI_INSERT(int i, int main_number, int sub);
inline constexpr int NE2NI_NO_SUB = -1;
void NE2NI_REBUILD();
void NE2NI_REBUILD_INSERT();
void NE2NI_CLEAR();
// The index alone, for a table whose records are about to be replaced.
void NE2NI_CLEAR_INDEX();
int BUS_FIND_BY_NAME(std::string_view name);
bool BUS_RESOLVE_REF(EXTNUM& num, std::string_view name);
bool BUS_RESOLVE_REF_TOL(EXTNUM& num, std::string_view name, double base_kv);
int BUS_NEXT_FREE_NUMBER(int& counter);
EXTNUM BUS_FREE_SUBNUMBER_FOR(const EXTNUM& num);
EXTNUM BUS_FIRST_FREE_NUMBER();

// ---------------------------------------------------------- accessors
double BUS_GET_VOLTAGE(int i);
double BUS_GET_ANGLE(int i);
double BUS_GET_BASE_KV(int i);
double BUS_GET_VSPEC(int i);
double BUS_GET_VLIMIT_LOW(int i);
double BUS_GET_VLIMIT_HIGH(int i);
double BUS_GET_SHUNT_B_ACTIVE(int i);
double BUS_GET_P_INJ(int i);
double BUS_GET_Q_INJ(int i);
double BUS_GET_P_SCHED(int i);
double BUS_GET_Q_SCHED(int i);
double BUS_GET_GZ_LOAD(int i);
double BUS_GET_BZ_LOAD(int i);
double BUS_GET_FREQ(int i);
int BUS_GET_TYPE(int i);
int BUS_GET_EQ_CODE(int i);
int BUS_GET_AREA_NUMBER(int i);
int BUS_GET_ZONE_NUMBER(int i);
int BUS_GET_SUBSTATION(int i);
int BUS_GET_NODE_GROUP(int i);
int BUS_GET_GROUP(int i);
int BUS_GET_FIRST_DYN_DEVICE(int i);
int BUS_GET_NEXT_SAME_NUMBER(int i);
FText<12> BUS_GET_NAME(int i);
EXTNUM BUS_GET_EXTNUM(int i, EXTNUM& out);
EXTNUM BUS_GET_EXTNUM_ALT(int i, EXTNUM& out);
int BUS_COPY_EXTNUM(int i, EXTNUM& out);
double BUSST_GET_SLOT_V(int i, int k);

void BUS_SET_VSPEC(int i, double v);
void BUS_SET_GROUP(int i, int group);
bool BUS_IS_INACTIVE(int i);
bool BUS_IS_MONITORED(int i);
void BUS_SET_MONITORED_ALL(LOGICAL flag);
double BUS_SHUNT_Q_TOTAL(int i);
void BUS_SET_TYPE_PV(int i);
void BUS_MAKE_SWING(int i);
void BUS_RESET_EQ_CODE(int i);
void BUS_SET_CODE4(int i);
void BUS_WIDEN_VOLT_BAND(int i, double low, double high);
void BUS_PV_CHECK_Q_RANGE(const EXTNUM& num);
void BUS_SET_PV_IF_Q_RANGE(const EXTNUM& num);
bool ANY_PV_WITH_PARTICIPATION();
double BUS_GEN_Q_CHANGE(int i);
void BUS_ASSIGN_GROUPS();
void MONREG_MARK_BUS(double kv_low, double kv_high, const EXTNUM& num);
bool MONREG_MARK_ZONE_BUSES(double kv_low, double kv_high, int zone);
bool MONREG_MARK_AREA_BUSES(double kv_low, double kv_high, int area);
void BUS_WRAP_ANGLES();

// ------------------------------------------------------------ label texts
FText<9> BUS_LABEL_TEXT(int i);
// Texts are written blank-padded into the caller's text (resized to at least
// the layout's width when shorter).
void BUS_FORMAT_NUMBER_NAME(int i, std::string& text);
void BUS_UNIT_LABEL_TEXT(int i, std::string_view id, std::string& text);
void BRANCH_LABEL_FROM_BUSES(int from, int to, std::string_view ckt, std::string& text);
void BUS_UNIT_TEXT_PARSE(std::string_view text, EXTNUM& num, FText<12>& name, FText<2>& id);
void BRANCH_LABEL_PARSE(std::string_view text, EXTNUM& from, EXTNUM& to, FText<12>& from_name,
                        FText<12>& to_name, FText<2>& ckt);
// Leaves text unchanged for a type other than 0, 2, 3.
void BUS_TYPE_TEXT(int type, FText<3>& text);
void BUS_INFO_TEXT(const EXTNUM& num, int item, std::string& text);

// ------------------------------------------ plain numbers for foreign formats
void BUSNO_BUILD(int n, int& status);
int BUSNO_ASSIGN(int i, int& counter);
int BUSNO_GET(int i);
void BUSNO_FREE(int& status);

// ---------------------------------------------------------- equation codes
// Statuses: 0, 9000, 9001 (remote chain growth).
void BUS_INIT_EQ_CODES(int& status, LOGICAL interchange, int first_qlim_iteration);
void AREA_SWING_EQ_CODES();
int BUS_VOLT_CTRL_KIND(int i);

// -------------------------------------------- voltage set points and bands
void BUS_VOLT_INTO_BAND(int i, LOGICAL move_into_band, double& change);
void PF_BUSES_VOLT_INTO_BAND();
void BUS_UPDATE_VSQUARED();
void BUS_VOLTAGE_BAND_COUNTS(std::int32_t counts[6]);

// ------------------------------------ generation output and bounce warnings
void GEN_OUTPUT_FROM_SOLUTION();
void GEN_OUTPUT_FROM_SOLUTION_SDPF();
void GEN_Q_AT_PV_BUSES(double lambda);
void BUS_BOUNCE_WARNINGS(LOGICAL& any_reported);
void BUS_CLEAR_BOUNCE_COUNTS();
bool BUS_ANY_VOLT_VIOLATION();

// ----------------------------------------- injections, shunts, predicates
void BUS_ADD_P_SCHED(int i, double value);
void BUS_ADD_Q_SCHED(int i, double value);
void BUS_CLEAR_SCHED_PAIR(int i, int j);
void BUS_SET_SHUNT_B(int i, double b);
double BUS_SHUNT_P(int i);
double BUS_VOLT_CHANGE_SINCE_SLOT(int i, int k);
int BUS_FIRST_CHAIN_BRANCH(int i);
void BUS_CLEAR_TAP_CHAINS();
void BUS_CLEAR_DYN_CHAINS();
void BUS_CLEAR_FREQUENCY();
bool BUS_IS_PV_OR_SWING(int i);
bool BUS_HAS_GEN(int i);
bool BUS_ANY_IN_GROUP();
bool STAGED_BUS_HAS_GEN();
bool STAGED_LOAD_IS_NONZERO();
// The field is left-justified in place, as the caller's field is.
EXTNUM PFCTG_PARSE_BUS_FIELD(FText<12>& field);

// ---------------------------------------------------------------- bus edits
void BUS_CHECK_ALL();
void BUS_SET_DATA(int i);
void BUS_NEW_CASE(int& status);
void BUS_REMOVE(const EXTNUM& num);
void BUS_COMPACT_TABLE(int& status);
// Renumbering, split and merge carry the elements along: files/case_edit/case_edit.h.

// ------------------------------------------------- operating-point slots
void BUS_STATE_SAVE(int k);
void BUS_STATE_RESTORE(int k);

}  // namespace kelvora
