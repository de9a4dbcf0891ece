#pragma once
// Generation of the case: per-bus totals (GEN), their operating-point slots
// (GENST) and the generating units (GENUNIT) chained per bus.
//
// GEN and GENST are indexed by internal bus index and have the extent of the
// bus table's capacity; GENUNIT is indexed 1..GENUNIT_COUNT with
// GENUNIT_CAPACITY records allocated, every free record holding the default
// unit. All powers are per unit on the system MVA base unless a comment says
// MW or Mvar. Slot arrays are indexed by slot k = 1..8 at [k - 1].
//
// Status words: 0 success, 9000 allocation failed, 9001 release failed
// (both severe), 4 (GEN_SET_P_CAPPED) bus without units.

#include <array>
#include <vector>
#include <cstdint>
#include <string>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

inline constexpr int GEN_SLOT_COUNT = 8;
inline constexpr double GEN_LIMIT_CAP = 99999.0;  // ceiling of the summed PMAX / QMAX
inline constexpr int GEN_UNIT_GROW_STEP = 40;
inline constexpr int GEN_STATUS_NO_UNITS = 4;     // GEN_SET_P_CAPPED on a bus without units

// Joint control modes of a bus's units (GEN_REC::MODE).
namespace genmode {
inline constexpr int MAX = 0;  // "Maximize": every unblocked unit in service
inline constexpr int MIN = 1;  // "Minimize": fewest units per capability group
inline constexpr int FIX = 2;  // "Fixed": statuses kept, Q spread by QMAX
}  // namespace genmode

// Per-bus generation totals.
struct GEN_REC {
  double PG = 0.0;      // active generation of the bus, pu
  double QG = 0.0;      // reactive generation of the bus, pu
  double QMAX = 0.0;    // sum of in-service unit QMAX, capped at 99999, pu
  double QMIN = 0.0;    // sum of in-service unit QMIN, pu
  double PMAX = 0.0;    // sum of in-service unit PMAX, capped at 99999, pu
  double PMIN = 0.0;    // sum of in-service unit PMIN (0 when UNIT_PMIN_SWITCH <= 0), pu
  double VCPART = 0.0;  // voltage-control participation, fraction (sum of PARTIC * 0.01)
  double KPG = 0.0;     // participation factor in distributed slack / continuation, pu per unit lambda
  double PAVAIL = 0.0;  // sum of PMAX over unblocked units, in service or not, pu
  std::int32_t LIST = 0;  // first unit of the bus's chain in GENUNIT, 0 = none
  std::int32_t MODE = 0;  // joint control mode: genmode::MAX, MIN or FIX
};

// Per-bus generation operating points, slot k at [k - 1].
struct GENST_REC {
  std::array<double, GEN_SLOT_COUNT> PG{};         // PG at each operating point, pu
  std::array<double, GEN_SLOT_COUNT> QG{};         // QG at each operating point, pu
  std::array<double, GEN_SLOT_COUNT> KPG{};        // KPG at each operating point
  std::array<std::int32_t, GEN_SLOT_COUNT> LIST{}; // chain head at each operating point
};

// One generating unit. The member initialisers are the default unit record.
struct GENUNIT_REC {
  EXTNUM BUS{};              // bus of the unit; (0,0) = detached, dropped at next compaction
  EXTNUM CTRLBUS{};          // bus whose voltage the unit controls
  EXTNUM COMPBUS{};          // companion bus (capability-group check)
  std::int32_t GROUP = 10;   // unit group: capability group and machine-model key
  std::int32_t NEXT = 0;     // next unit of the same bus, 0 ends the chain
  std::int32_t MINUNITS = 0; // minimum committed units of the group (read from its first unit)
  LOGICAL BLCK = L_FALSE;    // blocked: left out of PAVAIL and of the group logic
  LOGICAL STAT = L_FALSE;    // in service
  double VSET = 1.0;         // set voltage of the controlled bus, pu
  double PGEN = 0.0;         // active output, pu
  double QGEN = 0.0;         // reactive output, pu
  double QMAX = 88.88;       // reactive upper limit, pu
  double QMIN = -88.88;      // reactive lower limit, pu
  double PARTIC = 0.0;       // participation in the voltage control of CTRLBUS, percent
  double PSHARE = 0.0;       // share of the bus's PG, kept by GEN_SUM_UNITS
  double QSHARE = 0.0;       // share of the bus's QG, kept by GEN_SUM_UNITS
  double PMAX = 0.0;         // active upper limit, pu
  double PMIN = 0.0;         // active lower limit, pu
  double MVABASE = 1.0;      // unit MVA base, MVA
  double RSRC = 0.0;         // source resistance of the machine, pu on MVABASE
  double XSRC = 0.0001;      // source reactance of the machine, pu on MVABASE
  double RT = 0.0;           // step-up transformer resistance, pu
  double XT = 0.0;           // step-up transformer reactance, pu
  double TAP = 1.0;          // step-up transformer tap ratio
  std::array<double, 4> OWNFRAC{1.0, 1.0, 1.0, 1.0};  // ownership fractions of owners 1..4
  std::array<std::int32_t, 4> OWNER{1, 1, 1, 1};      // owner numbers 1..4
  FText<2> ID;               // unit identifier within its bus, blank-padded
  std::array<std::int32_t, GEN_SLOT_COUNT> STB{};     // STAT at operating points 1..8
  std::array<double, GEN_SLOT_COUNT> PGB{};           // PGEN at operating points 1..8, pu
  std::array<double, GEN_SLOT_COUNT> QGB{};           // QGEN at operating points 1..8, pu
};

using GenUnitTable = Table<GENUNIT_REC>;

// ------------------------------------------------------------------ tables
extern Table<GEN_REC> GEN;
extern Table<GENST_REC> GENST;
extern GenUnitTable GENUNIT;
extern Table<GEN_REC> GENT;        // copy of GEN between backup and restore
extern Table<GENST_REC> GENTST;    // copy of GENST
extern GenUnitTable GENUNITT;      // copy of GENUNIT; also the transfer table of growth/compaction
extern GENUNIT_REC GENUNIT_STAGED; // staged unit of readers, dialogs and scripts (MW/Mvar until checked)
extern int GENUNIT_COUNT;          // units in use
extern int GENUNIT_CAPACITY;       // records allocated
extern int GENUNIT_COUNT_SAVED;    // count kept by GENUNIT_BACKUP

// ---------------------------------------------------- allocation and copies
void GEN_ALLOC(int n, int& status);
void GEN_GROW(int n_keep, int n_new, int& status);
void GEN_BACKUP(int n, int& status);
void GEN_RESTORE_BACKUP(int& status);
void GENUNIT_ALLOC(int n, int& status);
void GENUNIT_GROW(int& capacity, int& status);
void GENUNIT_BACKUP(int& status);
void GENUNIT_RESTORE_BACKUP(int& status);
void GENUNITT_ALLOC(int n, int& status);
void GENUNITT_FREE(int& status);

// ------------------------------------------------------------------- units
void GENUNIT_ADD_FROM_TEMP(int& status);
void GEN_LINK_UNIT(int i, int u);
void GEN_SUM_UNITS(int i);
int GEN_UNITS_IN_SERVICE(int i);
int GEN_UNIT_COUNT(int i);
int GEN_FIND_UNIT(const EXTNUM& bus, const FText<2>& id);
int GEN_UNIT_ID_STATUS(const EXTNUM& bus, const FText<2>& id);
void GENUNIT_BUS_AND_ID(int u, EXTNUM& bus, FText<2>& id);
bool GEN_FIRST_UNIT_IN_GROUP(int i, int g);
void GEN_SPREAD_Q_BY_QMAX(int i, GenUnitTable& units, double q);
// Gives the in-service units of bus i the change from their active total to
// p, in proportion to their PMAX (in equal parts when those sum to zero);
// statuses and the units' present split are kept.
void GEN_SPREAD_P_CHANGE_BY_PMAX(int i, GenUnitTable& units, double p);
void GEN_UNITS_ALL_OFF(int i);
void GEN_UNIT_REMOVE(const EXTNUM& bus, const FText<2>& id, int& status);
void GEN_DETACH_BUS_UNITS(const EXTNUM& bus);
void GENUNIT_COMPACT(int& status);
void GEN_RELINK_ALL();
void GENUNIT_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus);
void GEN_NEW_CASE_UNIT(int n, int& status);

// ------------------------------------------------- checks and voltage control
void GEN_CHECK_LIMITS(int bus_type, int& status);
void GENUNIT_ADD_CHECKED(const EXTNUM& bus, int group, double vset, double mvabase, double p_mw,
                         double pmin_mw, double pmax_mw, double q_mvar, double qmin_mvar,
                         double qmax_mvar, int in_service, int& status);
void GEN_CHECK_VOLTAGE_CONTROL();
void GEN_CHECK_VSET(int u);
void GEN_CHECK_UNIT_VCONTROL(int u);
void GEN_UNIT_SET(const EXTNUM& bus, const FText<2>& id);
void GEN_SET_UNITS_VCONTROL(int i, double v, const EXTNUM& ctrl);
void GEN_VSET_FROM_VOLTAGES();

// ------------------------------------------------- bus split and merge
// (The unit moves of a split or merge are case edits: files/case_edit/case_edit.h.)
void GEN_MARK_PARALLEL_STEPUP(const EXTNUM& bus);
void GEN_MARK_PARALLEL_STEPUPS_ALL();

// ------------------------------------------------- swing-bus checks
void SWING_GEN_LIMIT_CHECK(int& violation_class);  // 0 none, 1 MW, 2 Mvar, 3 both
void SWING_MVAR_MARGIN();
void GEN_LIMIT_VIOLATION_COUNTS(std::array<int, 6>& counters);
void SWING_PICK_FOR_ISLAND(LOGICAL& found);
// The buses SWING_PICK_FOR_ISLAND may choose, in the order it chooses them
// (widest active-power range first, the lower index among equals), so that a
// network of many islands is given its swings in one pass.
std::vector<int> SWING_CANDIDATES_BY_RANGE();
// Makes bus i the swing of its island (appended to the swing list) and says
// so; found is false when the swing list is full.
void SWING_TAKE_FOR_ISLAND(int i, LOGICAL& found);

// ------------------------------------------------- accessors and Q limits
double GEN_GET_P(int i);
double GEN_GET_Q(int i);
double GEN_GET_QMAX(int i);
double GEN_GET_QMIN(int i);
double GEN_GET_PMAX(int i);
double GEN_GET_PMIN(int i);
double GEN_MVAR_RANGE(int i);
double GEN_MVAR_MARGIN_DOWN(int i);
double GEN_MVAR_MARGIN_UP(int i, double f);
double GEN_MW_MARGIN_UP(int i);
double GEN_MW_MARGIN_DOWN(int i);
void GEN_Q_TO_LIMIT(int i);
double GEN_MVAR_LOADING(int i);
void GEN_SET_STATE_ALL();
void GEN_CAPACITY_MW(int i, double& p_mw, double& pmax_mw, double& pmin_mw);
void GEN_OUTPUT_TEXT(const EXTNUM& bus, int kind, std::string& text);
int GEN_SUM_GROUP_PQ(int i, int g, double& p_share, double& q_share);
double GEN_MAX_UNIT_PMAX(int i);
void GEN_EQUALISE_UNIT_VSET(int i);

// ------------------------------------------------- operating-point slots (k = 1..8)
void GEN_STATE_SAVE(int k);
void GEN_STATE_RESTORE(int k);
void GEN_MOVE_BUS_RECORD(int a, int d);

// ------------------------------------------------- participation factors
void GEN_CLEAR_KPG();
void GEN_SET_KPG_FROM_MARGIN(int i, double p, LOGICAL use_pmin);
void GEN_SET_KPG_ALL_FROM_MARGIN(double p, LOGICAL use_pmin);
void GEN_SCALE_KPG_GROUP(int g, double f);
void GEN_BALANCE_KPG_BY_ISLAND(int& status);
LOGICAL GEN_P_INSIDE_RANGE(int i, LOGICAL use_pmin);
void GEN_CPF_ADVANCE(double& largest_clip, double dlambda, LOGICAL use_pmin);
void GEN_RESPREAD_GROUP_BUSES();

// ------------------------------------------------- generation from the bus balance
void GEN_SET_P_BALANCE(int i, double x);
void GEN_SWING_FROM_BALANCE();
// flows_current: the caller has just evaluated the flows (or found their
// last evaluation current) and changed nothing since, so that the check of
// every bus's inputs against that evaluation can be left out.
void GEN_Q_FROM_BALANCE(bool flows_current = false);
void GEN_Q_FROM_BALANCE_CPF(double lambda);
void GEN_SET_P_CAPPED(int i, double p, int& status);
void GEN_SET_REMOTE_CONTROL(int i, double v, const EXTNUM& ctrl);

}  // namespace kelvora
