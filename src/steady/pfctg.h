#pragma once
// Static contingency analysis: the contingency and event tables, the sixteen
// event routines behind one dispatcher, the ranking of the results and the
// contingency text files. The run itself (which needs the operating-point
// slots and the user-defined tables) lives with the run wrappers.
//
// Contingency k owns the events FIRSTEVT(k) .. FIRSTEVT(k+1) - 1; the record
// after the last contingency is the end marker (FIRSTEVT = NEVT + 1), so the
// contingency table always holds at least count + 1 records.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"
#include "platform/rt/rt.h"

namespace kelvora {

// ------------------------------------------------------------ records
struct PFCTG_REP {
  double VHIGH = 0.0;    // voltage of the j-th over-voltage bus, pu
  double VLOW = 0.0;     // voltage of the j-th under-voltage bus, pu
  double DV = 0.0;       // j-th largest voltage change, pu
  double LOADING = 0.0;  // j-th largest branch loading, percent
  double DQG = 0.0;      // j-th largest reactive-generation change, MVAR
  EXTNUM BUSVHIGH, BUSVLOW;
  EXTNUM SPARE1, SPARE2;  // nothing sets them
  EXTNUM BUSDV, BUSFROM, BUSTO, BUSDQG;
  FText<2> CKT = "0 ";
};

inline constexpr int PFCTG_REP_COUNT = 10;

struct PFCTG_REC {
  std::int32_t FIRSTEVT = 1;
  // -2 not solved (also a record never run: it shows "Not Checked"), -1 events
  // not applied, 0 converged, 1 not converged.
  std::int32_t SOLSTATE = -2;
  std::int32_t NVHIGH = 0;
  std::int32_t NVLOW = 0;
  std::int32_t NDV = 0;
  std::int32_t NDQG = 0;
  std::int32_t NLOADING = 0;
  std::int32_t UDTROW = 0;
  LOGICAL SELECTED = L_FALSE;
  std::array<PFCTG_REP, PFCTG_REP_COUNT> REP{};
  FText<30> NAME;
};

// The event record as it is held and as the binary case file carries it.
struct PFEVT_REC {
  double VAL1 = 0.0;
  double VAL2 = 0.0;
  std::int32_t TYPE = 0;
  LOGICAL VALID = L_FALSE;
  EXTNUM BUS1;
  EXTNUM BUS2;
  FText<2> ID;
  std::array<char, 6> RESERVED{};  // travels with the record, no meaning
};
static_assert(sizeof(PFEVT_REC) == 48, "the 48-byte event image of the binary case file");

// Event type codes.
enum PfEventType : std::int32_t {
  PFEVT_T_BRANCH = 1,
  PFEVT_T_GEN = 2,
  PFEVT_T_GENOFF = 3,
  PFEVT_T_LOAD = 4,
  PFEVT_T_LOADOFF = 5,
  PFEVT_T_SHUNT = 6,
  PFEVT_T_SHUNTSHD = 7,
  PFEVT_T_GENID = 8,
  PFEVT_T_GENIDOFF = 9,
  PFEVT_T_LOADSYS = 10,
  PFEVT_T_BRANCHIN = 11,
  PFEVT_T_SHUNTON = 12,
  PFEVT_T_SHUNTOFF = 13,
  PFEVT_T_GENIDON = 14,
  PFEVT_T_LOADIDOFF = 15,
  PFEVT_T_LOADIDON = 16,
};
inline constexpr int PFEVT_TYPE_COUNT = 16;

// Mode codes of the event routines.
enum PfEventMode : int {
  PFEVT_MODE_TEMPLATE = 1,
  PFEVT_MODE_FIELDS = 2,
  PFEVT_MODE_FORMAT = 3,
  PFEVT_MODE_PARSE = 4,
  PFEVT_MODE_APPLY = 5,
  PFEVT_MODE_KEYWORD = 6,
  PFEVT_MODE_FORMAT_WORK = -3,
  PFEVT_MODE_PARSE_WORK = -4,
};

// The line of a stop honoured inside the admittance reduction.
inline constexpr const char* PFCTG_STOPPED_TEXT = "Info(PFCtg): User requested termination";

// Statuses of the event routines and of a contingency's solution.
namespace status {
inline constexpr int PFCTG_NOT_FOUND = 1;
inline constexpr int PFCTG_CORRUPTED = 3;
inline constexpr int PFCTG_INVALID_EVENT = 4;
inline constexpr int PFCTG_UNKNOWN_MODE = 5;
inline constexpr int PFCTG_MW_IMBALANCE = 6;
inline constexpr int PFCTG_NEEDS_NETWORK = 3000;  // a contingency file without network data
}  // namespace status

// SOLSTATE values.
inline constexpr std::int32_t PFCTG_NOT_SOLVED = -2;
inline constexpr std::int32_t PFCTG_EVENTS_FAILED = -1;
inline constexpr std::int32_t PFCTG_CONVERGED = 0;
inline constexpr std::int32_t PFCTG_NOT_CONVERGED = 1;

// ------------------------------------------------------------ module state
extern Table<PFCTG_REC> PFCTG;
extern Table<PFEVT_REC> PFEVT;
inline std::int32_t PFCTG_NUMBER = 0;    // contingencies in use
inline std::int32_t NEVT = 0;            // events in use
inline std::int32_t PFCTG_CAPACITY = 0;  // set by whoever allocates, before PFCTG_ALLOC
inline std::int32_t PFEVT_CAPACITY = 0;  // set before PFEVT_ALLOC

// Run options (execution dialog, script, binary case file). The restore
// option is the one the start-up defaults set (PFCTG_RESTORE_OPTION).
inline LOGICAL PFCTG_UDT_FLAG = L_FALSE;   // "Add Results to UDT"
inline LOGICAL PFCTG_DCPF_FLAG = L_FALSE;  // "Use DC Power Flow"
inline LOGICAL PFCTG_YRED_FLAG = L_FALSE;  // "Enable Y Reduction"
inline double YFR0 = 50.0;                 // initial Y reduction factor, %
inline LOGICAL PFCTG_RESTORE_OPTION = L_TRUE;  // "Restore Base Case"
inline LOGICAL& PFCTG_RESTORE_FLAG = PFCTG_RESTORE_OPTION;
// The names the start-up defaults (PFCTG_DEFAULTS) use for the same words.
inline LOGICAL& PFCTG_YRED_ON = PFCTG_YRED_FLAG;
inline LOGICAL& PFCTG_RESULTS_TO_UDT = PFCTG_UDT_FLAG;
inline LOGICAL& PFCTG_USE_DCPF = PFCTG_DCPF_FLAG;
inline std::int32_t& PFCTG_SIZE = PFCTG_CAPACITY;
inline std::int32_t& PFEVT_SIZE = PFEVT_CAPACITY;

// MW imbalance per island code (1..10000), pu; index 0 unused.
inline constexpr int PFCTG_MWBALANCE_SIZE = 10000;
extern std::array<double, PFCTG_MWBALANCE_SIZE + 1> PFCTG_MWBALANCE;
// The balance entry of island code m, or nullptr when m has none (an island
// numbered above 3333, or a bus no island search reached).
double* PFCTG_BALANCE_ENTRY(int island_code);

// Set while the case holds the post-contingency state that a run left
// behind (restore option off): such a case is not the base case and is not
// saved as one.
extern bool PFCTG_POST_CONTINGENCY_STATE;

// ------------------------------------------------------------ tables
void PFCTG_ALLOC(int& status);
void PFEVT_ALLOC(int& status);
void PFCTG_FREE(int& status);
void PFEVT_FREE(int& status);
void PFCTG_RESET();
void PFCTG_RESET_COUNT();
// Sets the number of static contingencies to 0 (clearing all case data).
inline void PFCTG_LIST_CLEAR() { PFCTG_RESET_COUNT(); }
// Start values of the analysis settings (program start).
void PFCTG_SETTINGS_RESET();
int PFCTG_APPEND(std::string_view name, int& status);
void PFEVT_INSERT(int k, LOGICAL valid, int type, const EXTNUM& bus1, const EXTNUM& bus2, const FText<2>& id,
                  double val1, double val2, int& status);
void PFEVT_DELETE(int k, int j);
void PFCTG_CLEAR_EVENTS(int k);
void PFCTG_DELETE(int k);
bool PFCTG_IS_SELECTED(int k);
FText<30> PFCTG_GET_NAME(int k);
int PFCTG_COUNT();
int PFCTG_CURRENT_INDEX();
void PFCTG_SET_CURRENT_INDEX(int k);
bool PFCTG_HAS_BRANCH_EVENT(int k);
void PFCTG_SET_UDT_FLAG(LOGICAL flag);
bool PFCTG_STATE_IN_USE(int r);
void PFCTG_UDT_ROW_CLEAR(int r);
void PFCTG_UDT_ROW_RENUMBER(int r, int r2);
// For every row 1..rows, the first contingency (lowest index) holding it, 0
// when none: one walk of the list for a pass over many rows.
std::vector<int> PFCTG_FIRST_ROW_HOLDERS(int rows);
void PFCTG_CLEAR_RESULTS();
// The run results of contingency k back to "not solved".
void PFCTG_CLEAR_COUNTS(int k);

// A whole copy of the two tables and their counts, used to keep the loaded
// list when a contingency file turns out to be damaged.
struct PfctgTablesCopy {
  Table<PFCTG_REC> ctg;
  Table<PFEVT_REC> evt;
  int number = 0, nevt = 0, ctg_capacity = 0, evt_capacity = 0;
};
bool PFCTG_TABLES_COPY(PfctgTablesCopy& copy);
void PFCTG_TABLES_PUT_BACK(PfctgTablesCopy& copy);

// ------------------------------------------------------------ events
extern FText<128> PFCTG_EVENT_LINE;
extern PFEVT_REC PFEVT_WORK;
extern std::array<FText<10>, PFEVT_TYPE_COUNT + 1> PFCTG_EVTNAME;  // index 1..16
extern LOGICAL PFEVT_FIELD_BUS1, PFEVT_FIELD_BUS2, PFEVT_FIELD_MW, PFEVT_FIELD_MVAR;

void PFCTG_APPLY_EVENT(int mode, int k, int event, int& type, int& status);
// The format and the values of an event's line (the line PFEVT_MODE_FORMAT
// writes), handed to `write` while they live: the contingency file writes
// them again in full when an amount does not fit its column.
using PfctgEventWriter = std::function<void(std::string_view format, std::span<const rt::Value> items)>;
void PFCTG_EVENT_WRITE(int type, const PFEVT_REC& e, const PfctgEventWriter& write);
// The type code of a keyword (upper-cased in place), 0 when none.
int PFCTG_EVENT_NAME(FText<10>& keyword);
// The text of a status, blank-padded or cut to length.
std::string PFCTG_ERROR_TEXT(int status, int length);

void PFEVT_BRANCH(int mode, int k, int event, int& status);
void PFEVT_GEN(int mode, int k, int event, int& status);
void PFEVT_GENOFF(int mode, int k, int event, int& status);
void PFEVT_LOAD(int mode, int k, int event, int& status);
void PFEVT_LOADOFF(int mode, int k, int event, int& status);
void PFEVT_SHUNT(int mode, int k, int event, int& status);
void PFEVT_SHUNTSHD(int mode, int k, int event, int& status);
void PFEVT_GENID(int mode, int k, int event, int& status);
void PFEVT_GENIDOFF(int mode, int k, int event, int& status);
void PFEVT_LOADSYS(int mode, int k, int event, int& status);
void PFEVT_BRANCHIN(int mode, int k, int event, int& status);
void PFEVT_SHUNTON(int mode, int k, int event, int& status);
void PFEVT_SHUNTOFF(int mode, int k, int event, int& status);
void PFEVT_GENIDON(int mode, int k, int event, int& status);
void PFEVT_LOADIDOFF(int mode, int k, int event, int& status);
void PFEVT_LOADIDON(int mode, int k, int event, int& status);

// Zeroes the balance table and applies the events of k in order; the first
// non-zero status ends it.
int PFCTG_APPLY_EVENTS(int k);
// The branch of a branch event, 0 when a bus or the branch is missing.
int PFEVT_FIND_BRANCH(const PFEVT_REC& e);

// ------------------------------------------------------------ ranking
// Ranks contingency k against operating-point slot 2 (the pre-contingency
// state). Outputs: the largest monitored loading (percent) and its branch,
// the under-voltage margin (pu) and its bus (0, 0 when no bus is monitored).
void PFCTG_RANK_RESULTS(int k, double& loading, int& branch, double& margin, int& bus);

}  // namespace kelvora
