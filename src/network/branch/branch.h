#pragma once
// Branch table: lines, fixed-tap and tap-changing transformers, phase
// shifters, series capacitors and jumpers, with their companions (operating
// point slots, admittance sets, flow terms), the staged work record, lookups,
// conversion to internal form, validation, edits, flows and monitoring flags.
//
// Records are 1-based and addressed by internal branch index from every
// analysis. Entered form (what readers and dialogs store) holds R, X, the
// turns ratio and angles in degrees (sign reversed by the reader); the
// internal form (after BRANCH_TO_INTERNAL) holds series G and B, the
// reciprocal tap and radians.
//
// The branch count and capacity are the module values BRANCH_COUNT and
// BRANCH_CAPACITY below, not the tables' own counters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

struct BranchTerms;

// Local results of branch validation.
inline constexpr int BRANCH_NO_FROM_BUS = 4201;  // the from bus does not exist
inline constexpr int BRANCH_NO_TO_BUS = 4202;    // the to bus does not exist
inline constexpr int BRANCH_SAME_BUS = 4203;     // from bus and to bus are the same bus
// Local result of the edits that name an existing branch by index.
inline constexpr int BRANCH_INDEX_INVALID = 4204; // the index names no branch in use

// Kind codes (KIND).
inline constexpr int BRANCH_KIND_LINE = 0;
inline constexpr int BRANCH_KIND_FIXED_TAP = 1;
inline constexpr int BRANCH_KIND_TAP_CHANGER = 2;
inline constexpr int BRANCH_KIND_PHASE_SHIFTER = 4;
inline constexpr int BRANCH_KIND_SERIES_CAP = 8;
inline constexpr int BRANCH_KIND_JUMPER = 9;

// Control states (TIPO).
inline constexpr int BRANCH_CTL_RELEASED = 1;
inline constexpr int BRANCH_CTL_TAP = 2;
inline constexpr int BRANCH_CTL_SHIFT = 4;

inline constexpr double BRANCH_NO_RATING = 99999.0;  // MVA: no rating
inline constexpr double BRANCH_TAP_UNLIMITED = 10000000000.0;
// Degree to radian factor with pi taken as 3.14159265359.
inline constexpr double DEG_TO_RAD = 0.017453292519944444;

// One branch. Quantities are per unit on the system base unless stated.
// Laid out by use: the fields a branch's flow term comes from (which every
// contingency's build compares with the kept packing) fill the first two
// lines, with the state the Jacobian's build checks and the fields of an
// operating point; the tap and shift limits of the controls the third; the
// record starts on a line.
struct alignas(64) BRANCH_REC {
  double G = 0.0;        // series conductance; holds the entered resistance R until the conversion
  double B = 0.0;        // series susceptance; holds the entered reactance X until the conversion
  double TAP = 0.0;      // entered: off-nominal turns ratio; internal: its reciprocal (1 for lines and jumpers)
  double DEF = 0.0;      // phase shift, sign reversed by readers; degrees entered, radians internal
  double GFROM = 0.0;    // total from-end shunt conductance (set by validation)
  double BFROM = 0.0;    // total from-end shunt susceptance: BSH/2 plus the in-service from-end shunt
  double GTO = 0.0;      // total to-end shunt conductance
  double BTO = 0.0;      // total to-end shunt susceptance
  std::int32_t FROMIDX = 0;   // internal index of the from bus, cached before each solution
  std::int32_t TOIDX = 0;     // internal index of the to bus, cached with FROMIDX
  std::int32_t KIND = 0;      // kind code, BRANCH_KIND_*
  std::int32_t TIPO = 0;      // control state, BRANCH_CTL_*
  LOGICAL BRKF = L_FALSE;     // from end closed
  LOGICAL BRKT = L_FALSE;     // to end closed
  EXTNUM FROMBUS;             // from bus
  std::int32_t CTLBUSIDX = 0; // internal index of the controlled bus while tap control is engaged
  std::int32_t ACTIVE = 0;    // tap or phase control enabled while > 0 (validation sets 1)
  LOGICAL MONITOR = L_TRUE;   // flow watched by contingency analysis and loading checks
  LOGICAL SHTFST = L_FALSE;   // from-end line shunt in service
  LOGICAL SHTTST = L_FALSE;   // to-end line shunt in service
  std::int32_t CHGMODE = 0;   // control mode changes at a limit during the present solution
  double CTLSIGN = 1.0;  // tap control sense: 1 lines, jumpers and to-side control; -1 otherwise
  double DEFMIN = 0.0;   // lower limit of the stored angle (the negated entered upper limit)
  double DEFMAX = 0.0;   // upper limit of the stored angle (the negated entered lower limit)
  double TAPMIN = 0.0;   // lower tap limit; internal: 1 / entered upper limit
  double TAPMAX = 0.0;   // upper tap limit; internal: 1 / entered lower limit (1e10 when that was 0)
  double TAPSTEP = 0.0;  // tap step in entered-ratio units; 0 = continuous
  double VMIN = 0.0;     // tap changer: controlled voltage low (pu); phase shifter: flow low (pu on the base)
  double VMAX = 0.0;     // upper limit of the same quantity
  double PTARGET = 0.0;  // phase shifter flow target (pu); validation starts it at the band middle
  double BSH = 0.0;      // total line charging susceptance
  double GSHTFR = 0.0;   // conductance of the from-end line shunt
  double BSHTFR = 0.0;   // susceptance of the from-end line shunt
  double GSHTTO = 0.0;   // conductance of the to-end line shunt
  double BSHTTO = 0.0;   // susceptance of the to-end line shunt
  double SDPFDIR = 0.0;  // tap sense for the synthetic dynamic power flow: 1 controlled bus on the to side, else -1
  double DEFREF = 0.0;   // reference phase angle (radians); validation copies DEF for kinds 1..4
  double LENGTH = 0.0;   // line length as entered; not used in calculations
  double SIMTAP = 0.0;   // tap during a time-domain simulation
  double NORMAL = 0.0;   // normal rating, MVA (99999 = none; validation turns 0 into 99999)
  double OVERL = 0.0;    // overload rating, MVA
  double EMERG = 0.0;    // emergency rating, MVA
  LOGICAL MARK = L_FALSE;     // work mark: left out of the adjacency and removed by the next compaction
  LOGICAL SIMBRKF = L_FALSE;  // from end closed during a simulation
  LOGICAL SIMBRKT = L_FALSE;  // to end closed during a simulation
  std::int32_t RAWCODE = 1;   // transformer code carried for the PSS/E raw writer
  std::int32_t WINDING = 0;   // winding 1..3 of a three-winding transformer, 0 otherwise
  std::int32_t STARREF = 0;   // non-zero for a branch of a three-winding transformer
  std::int32_t CSCREF = 0;    // controlled series compensator model acting on the branch, 0 none
  std::int32_t CTLNEXT = 0;   // next tap changer controlling the same bus, 0 ends
  std::int32_t SIDE = 0;      // side of the controlled bus: 1 from, 2 to
  std::int32_t CIRCNUM = 0;   // the circuit id as a number (I2), 0 when not numeric
  std::int32_t BRAREA = 0;    // area number (validation turns 0 into 100)
  std::int32_t BRZONE = 0;    // zone number
  std::int32_t OWNER = 0;     // owner number
  EXTNUM TOBUS;               // to bus
  EXTNUM BC;                  // bus controlled by a tap changer
  FText<2> CKT = "0 ";        // circuit id
  FText<12> NAME;             // branch name
};
static_assert(sizeof(BRANCH_REC) == 384);
static_assert(CACHE_LINE_OF(offsetof(BRANCH_REC, G)) == 0 && CACHE_LINE_OF(offsetof(BRANCH_REC, B)) == 0 &&
              CACHE_LINE_OF(offsetof(BRANCH_REC, TAP)) == 0 && CACHE_LINE_OF(offsetof(BRANCH_REC, DEF)) == 0 &&
              CACHE_LINE_OF(offsetof(BRANCH_REC, GFROM)) == 0 && CACHE_LINE_OF(offsetof(BRANCH_REC, BFROM)) == 0 &&
              CACHE_LINE_OF(offsetof(BRANCH_REC, GTO)) == 0 && CACHE_LINE_OF(offsetof(BRANCH_REC, BTO)) == 0,
              "a flow term's admittances share the first line");
static_assert(CACHE_LINE_OF(offsetof(BRANCH_REC, FROMIDX)) == 1 && CACHE_LINE_OF(offsetof(BRANCH_REC, TOIDX)) == 1 &&
              CACHE_LINE_OF(offsetof(BRANCH_REC, KIND)) == 1 && CACHE_LINE_OF(offsetof(BRANCH_REC, TIPO)) == 1 &&
              CACHE_LINE_OF(offsetof(BRANCH_REC, BRKF)) == 1 && CACHE_LINE_OF(offsetof(BRANCH_REC, BRKT)) == 1 &&
              CACHE_LINE_OF(offsetof(BRANCH_REC, FROMBUS) + sizeof(EXTNUM) - 1) == 1 &&
              CACHE_LINE_OF(offsetof(BRANCH_REC, CTLBUSIDX)) == 1 && CACHE_LINE_OF(offsetof(BRANCH_REC, CTLSIGN)) == 1 &&
              CACHE_LINE_OF(offsetof(BRANCH_REC, MONITOR)) == 1 && CACHE_LINE_OF(offsetof(BRANCH_REC, ACTIVE)) == 1 &&
              CACHE_LINE_OF(offsetof(BRANCH_REC, SHTFST)) == 1 && CACHE_LINE_OF(offsetof(BRANCH_REC, SHTTST)) == 1 &&
              CACHE_LINE_OF(offsetof(BRANCH_REC, CHGMODE)) == 1,
              "a flow term's ends and the states of a point share the second line");
static_assert(CACHE_LINE_OF(offsetof(BRANCH_REC, DEFMIN)) == 2 && CACHE_LINE_OF(offsetof(BRANCH_REC, PTARGET)) == 2,
              "the control limits share the third line");

// One operating point of a branch.
struct BranchSlot {
  double TAP = 0.0;           // TAP
  double DEF = 0.0;           // DEF
  LOGICAL CONDF = 0;          // BRKF
  LOGICAL CONDT = 0;          // BRKT
  LOGICAL SHTFST = 0;         // SHTFST
  LOGICAL SHTTST = 0;         // SHTTST
  std::int32_t ACTIVE = 0;    // ACTIVE
  std::int32_t TIPO = 0;      // TIPO
  std::int32_t CHGMODE = 0;   // CHGMODE
};

// Eight operating-point slots of one branch; element k-1 is slot k. A
// point's values lie side by side, so that saving or restoring one point
// touches one or two cache lines of a branch.
struct BRANCHST_REC {
  std::array<double, 8> MWFLOW{};        // active flow at the from end, MW (not saved from BRANCH)
  std::array<BranchSlot, 8> SLOT{};
};

// Two admittance sets of one branch; element 0 is set 1. During a simulation
// set 1 is the working set (G_, B_ replace the series admittance, the end
// arrays add to the end totals); for static contingency events both sets are
// save slots of G, B, BSH, BFROM, BTO, GFROM, GTO.
struct BRANCHD_REC {
  std::array<double, 2> G_{};    // series conductance
  std::array<double, 2> B_{};    // series susceptance
  std::array<double, 2> BSH_{};  // charging susceptance
  std::array<double, 2> BSF_{};  // from-end shunt susceptance
  std::array<double, 2> BST_{};  // to-end shunt susceptance
  std::array<double, 2> GSF_{};  // from-end shunt conductance
  std::array<double, 2> GST_{};  // to-end shunt conductance
};

// The four mutual flow terms of one branch from the last all-branch flow
// computation, per unit. With t = TAP, phi = DEF, theta = angle(from) -
// angle(to) + phi and W = t * V(from) * V(to):
struct BRANCHF_REC {
  double QTO = 0.0;    // to-end reactive mutual term:   W (G sin theta + B cos theta)
  double PFROM = 0.0;  // from-end active mutual term:   W (G cos theta + B sin theta)
  double QFROM = 0.0;  // from-end reactive mutual term: W (B cos theta - G sin theta)
  double PTO = 0.0;    // to-end active mutual term:     W (G cos theta - B sin theta)
};

// ------------------------------------------------------------ module state
extern Table<BRANCH_REC> BRANCH;
extern Table<BRANCHST_REC> BRANCHST;
extern Table<BRANCHD_REC> BRANCHD;
extern Table<BRANCHF_REC> BRANCHF;
// Whole copies: the case-wide backup and the scratch of growth.
extern Table<BRANCH_REC> BRANCHT;
extern Table<BRANCHST_REC> BRANCHTST;
extern Table<BRANCHD_REC> BRANCHTD;
extern Table<BRANCHF_REC> BRANCHTF;

extern int BRANCH_COUNT;        // records 1..BRANCH_COUNT are branches
extern int BRANCH_CAPACITY;     // records allocated; BRANCH_COUNT < BRANCH_CAPACITY after every append
extern int BRANCH_COUNT_SAVED;  // BRANCH_COUNT at the last BRANCH_BACKUP
extern BRANCH_REC BRANCH_TEMP;  // the staged work record

// The record that conversion, validation and labels work on: the work record
// or one record of BRANCH. An index below 1 selects the work record.
BRANCH_REC& BRANCH_CURRENT();
void BRANCH_SELECT(int i);
// The default record (every field at its default).
BRANCH_REC BRANCH_DEFAULT_RECORD();

// ------------------------------------------------------------ storage
// Status words: 0, 9000 allocation failed, 9001 release failed.
void BRANCH_ALLOC(int n, int& status);
void BRANCH_GROW(int& status, int old_capacity, int& new_capacity);
void BRANCH_FREE(int& status);
void BRANCHT_ALLOC(int n, int& status);
void BRANCH_BACKUP(int& capacity, int& status);
void BRANCH_RESTORE(int& status);

// ------------------------------------------------------------ lookups and accessors
// Branch between internal buses i and j with circuit id ckt; 0 when none.
int BRANCH_FIND_BY_INDICES(int i, int j, const FText<2>& ckt);
// Open state: 0 both simulation ends closed, 1 only to end open, 2 only from
// end open, 3 both open. reversed 1 when found as (to, from).
void BRANCH_FIND(const EXTNUM& from_bus, const EXTNUM& to_bus, const FText<2>& ckt, int& index,
                 int& open_state, int& kind, int& reversed);
// selector -1 the current record, 0 the work record, otherwise a branch index.
FText<22> BRANCH_LABEL_TEXT(int selector);
// quantity 1 MW at from, 2 Mvar at from, 3 MW at to, 4 Mvar at to.
void BRANCH_FLOW_TEXT(const EXTNUM& from_bus, const EXTNUM& to_bus, std::string_view circuit_text,
                      int quantity, std::string& text, int& length);

EXTNUM BRANCH_GET_FROM_BUSNO(int i);
EXTNUM BRANCH_GET_TO_BUSNO(int i);
FText<2> BRANCH_GET_CIRCUIT_ID(int i);
int BRANCH_GET_AREA(int i);
bool BRANCH_IS_TRANSFORMER(int i);
bool BRANCH_IS_CLOSED(int i);  // both simulation end statuses closed
// Both end statuses of the case closed: the branch carries flow in a solution.
inline bool branch_ends_closed(const BRANCH_REC& r) { return IS_TRUE(r.BRKF) && IS_TRUE(r.BRKT); }
LOGICAL BRANCH_SIM_FROM_CLOSED(int i);
LOGICAL BRANCH_SIM_TO_CLOSED(int i);
void BRANCH_CLOSE(int i);
void BRANCH_OPEN(int i);
void BRANCH_MARK(int i);
double BRANCHD_GET_SERIES_B(int i);

// ------------------------------------------------------------ internal form and admittances
void BRANCH_TO_INTERNAL(int i);
void BRANCHES_TO_INTERNAL();
void TAP_TO_INTERNAL(double& tap, double& tap_min, double& tap_max);
void DEG_TO_RAD3(double& a, double& b, double& c);
void BRANCH_LINK_ALL();
// Two-port terms of branch i seen from internal bus p (mutual terms without
// the minus sign of the nodal matrix).
void BRANCH_ADMITTANCES(int i, bool use_working_set, int p, double& gpp, double& bpp, double& gqq,
                        double& bqq, double& gpq, double& bpq, double& gqp, double& bqp);
// End values of the current branch seen from internal bus p.
void BRANCH_END_VALUES(int p, double& tap, double& tap_factor, double& g_near, double& b_near,
                       double& g_far, double& b_far, double& angle);
// Admittance into branch i from bus p with the far bus isolated (simulation
// working set), and the far-end voltage ratio.
void BRANCH_FLOWS_FROM_STATE(int p, int i, double& g, double& b, double& ratio);
void BRANCH_FLOWS_TO_SLOT(int k);

// ------------------------------------------------------------ validation
// Statuses: 0 (valid, possibly repaired with warnings), 4201, 4202, 4203.
void BRANCH_VALIDATE(int i, int& status);
// The end totals the solutions read (half the charging plus the line shunt in
// service at each end) from the record's charging and line-shunt fields; the
// validation sets them, and so must an edit of those fields in place.
void BRANCH_END_TOTALS(BRANCH_REC& r);
void BRANCH_VALIDATE_EACH();

// ------------------------------------------------------------ add, store, copy, compaction
// Validates the work record and appends it; the tables grow by 40 when the
// append fills them. Statuses: 0, 4201..4203 (nothing appended), 9000, 9001.
void BRANCH_APPEND_CURRENT(int& status);
// Statuses: 0, 4201..4203, 4204 (i names no branch).
void BRANCH_STORE_CURRENT(int i, int& status);
// Builds the work record from the values (starting from the default record)
// and appends it without validation; g and b are the internal series
// admittance; end_status 1 closes both ends. A missing bus gives a warning
// and no branch. Statuses: 0, 9000, 9001.
void BRANCH_ADD_FROM_DATA(const EXTNUM& from_bus, const EXTNUM& to_bus, double g, double b,
                          int circuit_number, int kind, int area, int zone, int end_status,
                          int& status);
// Statuses: 0, 4204, 9000, 9001.
void BRANCH_APPEND_COPY(int i, const EXTNUM& from_bus, const EXTNUM& to_bus, const FText<2>& ckt,
                        int& status);
void BRANCH_COMPACT();

// ------------------------------------------------------------ bus changes, circuit ids
// (Jumper removal and the branch moves of a bus split or merge are case edits:
// files/case_edit/case_edit.h.)
void BRANCH_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus);
void BRANCH_FIX_DUPLICATE_CIRCUITS(int n);
void BRANCH_SET_CIRCUIT_NUMBER(int i);
void BRANCH_RENUMBER_CIRCUITS();

// ------------------------------------------------------------ operating-point slots
void BRANCH_STATE_SAVE(int k);
void BRANCH_STATE_RESTORE(int k);
void BRANCH_STATUS_RESTORE(int i, int k);
void BRANCHD_SAVE_SLOT(int i, int k);
void BRANCHD_RESTORE_SLOT(int i, int k);
void BRANCH_ADMITTANCE_REDUCE(int i, double percent);
bool OLTC_CAN_CONTROL(int i);
void OLTC_ENGAGE(int i, bool move_into_band, bool force);

// ------------------------------------------------------------ flows, loading, ratings
// MW and Mvar leaving branch i at its end at internal bus p; makes i current.
void BRANCH_FLOW_AT_END(int i, int p, double& p_mw, double& q_mvar);
void BRANCH_OPEN_END_IMPEDANCE(int p, int i, double& g, double& b, double& ratio);
void BRANCH_END_SHUNT_MVAR(int i, int p, double& near_mvar, double& far_mvar);
void BRANCH_FLOW_BY_KEY(const EXTNUM& from_bus, const EXTNUM& to_bus, const FText<2>& ckt,
                        int ignored, double& p_mw, double& q_mvar);
// ptemp and qtemp are indexed by area number 1..1000 (element 0 unused).
void AREA_TIE_FLOW_ADD(int i, int area, std::span<double> ptemp, std::span<double> qtemp);
double BRANCH_RATING(int i);
void BRANCH_LOADING(int i, double& loading, double& flow, double& rating);
// BRANCH_LOADING of a branch with a rating above 0 whose end buses f, t
// (indices) and rating the caller already knows: a contingency run ranks
// every monitored branch after every outage, on the same ends and ratings.
void BRANCH_LOADING_KNOWN(int i, int f, int t, double rating, double& loading, double& flow);
// A branch whose loading is asked for, with its end buses (indices) and its
// rating (0 or below loads it at 999%).
struct BranchLoadingAsk {
  int branch = 0, from = 0, to = 0;
  double rating = 0.0;
};
// BRANCH_LOADING_KNOWN of every ask into loading (same length), bit for bit,
// without selecting a branch. Branches closed at both ends are taken from
// terms, which must be the packed copy the last flow evaluation ran over
// (nullptr: every branch from its record).
void BRANCH_LOADINGS_KNOWN(const BranchTerms* terms, std::span<const BranchLoadingAsk> asks,
                           std::span<double> loading);
// BRANCH_FLOWS_TO_SLOT(k) and, in the same walk, BRANCH_LOADINGS_KNOWN of the
// asks (best in increasing branch order) over the packed terms in use.
void BRANCH_FLOWS_TO_SLOT_WITH_LOADINGS(int k, std::span<const BranchLoadingAsk> asks, std::span<double> loading);
// Where the loadings of such a walk go, in the order of the asks: take(j, v)
// gets the loading of ask j and gives back the floor, at or below which no
// later loading is of use.
class BranchLoadingSink {
 public:
  virtual double take(std::size_t j, double loading) = 0;

 protected:
  ~BranchLoadingSink() = default;
};
// The same walk with its loadings to sink, from floor on: on the power basis
// an ask whose loading is certainly at or below the floor (a floor above 0)
// is left out without its square root and division; the others, bit for bit
// BRANCH_LOADINGS_KNOWN's.
void BRANCH_FLOWS_TO_SLOT_WITH_LOADINGS(int k, std::span<const BranchLoadingAsk> asks, BranchLoadingSink& sink,
                                        double floor);
void BRANCH_PREPARE_SOLUTION();
// The same, with the number and status of every bus in use side by side
// (entry i - 1 for bus i, n = BUS.count()), taken by a caller that walks the
// buses anyway: the walk looks both ends of every branch up, and the bus
// records lie far apart.
void BRANCH_PREPARE_SOLUTION(const EXTNUM* num, const LOGICAL* status, int n);

// ------------------------------------------------------------ monitoring flags
bool BRANCH_IS_MONITORED(int i);
void BRANCH_SET_MONITORED_ALL(bool value);
void BRANCH_MONITOR_BY_BUSES(bool both);
void BRANCH_MONITOR_AT_BUS(const EXTNUM& bus, bool both);
bool BRANCH_MONITOR_BY_ZONE(double kv_low, double kv_high, int zone, bool both);
bool BRANCH_MONITOR_BY_AREA(double kv_low, double kv_high, int area, bool both);

}  // namespace kelvora
