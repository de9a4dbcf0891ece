#pragma once
// Conversion of a state-estimator (EMS) case into a planning case. The
// planning knowledge base ("PlanningKB.dat", written from a planning case by
// Build Knowledge Base) records every planning bus with its branch ends; the
// conversion maps each EMS bus onto a planning bus (EMS table, EMS knowledge
// base, complete match by number, neighbourhood heuristics), then gives the
// EMS case the planning numbers and names and merges the generator buses that
// now share a number. It runs inside the readers of ".stm" and ".sge" files.
//
// Every table is 1-based (element 0 unused) and lives for one conversion; an
// empty vector is a table that is not allocated. The files live in the
// program directory (settings::APP_DIRECTORY).

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

// ------------------------------------------------------------ file names
inline constexpr const char* PLANNING_KB_FILE = "PlanningKB.dat";
inline constexpr const char* EMS_TABLE_FILE = "EMSTable.DAT";
inline constexpr const char* EMS_KB_FILE = "EMSKB.DAT";
std::filesystem::path CONV_FILE_PATH(const char* name);

// ------------------------------------------------------------ planning knowledge base
inline constexpr int KB_MAX_BRANCH_ENDS = 50;  // branch ends kept per planning bus
inline constexpr int KB_MAX_MAPPED = 150;      // EMS buses recorded per planning bus

struct PLAN_KB_REC {
  EXTNUM BUSID;            // planning bus number and sub-number
  FText<12> BUSNAME;
  std::int32_t BUSTYPE = 0;  // 0 load, 2 voltage-controlled, 3 swing
  double VBASE = 0.0;      // kV
  double PGEN = 0.0;       // MW
  double PMAX = 0.0;       // largest unit Pmax, MW
  std::int32_t BUSAREA = 0;
  std::int32_t NNBR = 0;   // branch ends kept
  std::array<EXTNUM, KB_MAX_BRANCH_ENDS> BNBR{};  // bus at the other end
  std::int32_t NAGR = 0;   // EMS buses mapped onto this bus so far
  std::array<std::int32_t, KB_MAX_MAPPED> AGRBUS{};  // their main numbers, in mapping order
  std::array<std::int32_t, KB_MAX_MAPPED> BINT{};    // their internal indices
  std::array<double, KB_MAX_BRANCH_ENDS> IMP{};      // impedance magnitude, % on the system base
  std::array<std::int32_t, KB_MAX_BRANCH_ENDS> BRANCHTYPE{};  // planning branch kind code
};

extern std::vector<PLAN_KB_REC> PLAN2EMS;   // records 1..PLANNING_KB_COUNT
extern std::vector<std::int32_t> PLANKBE2I; // main number 1..PLANNING_KB_MAX_NUMBER -> record, 0 none
extern int PLANNING_KB_COUNT;
extern int PLANNING_KB_MAX_NUMBER;

// Writes "PlanningKB.dat" from the case in memory (Build Knowledge Base).
// Status: 0, or 7100 when the file cannot be written (with a message).
void PLANNING_KB_WRITE(int& status);
void PLANNING_KB_WRITE_TO(const std::filesystem::path& file, int& status);
// Reads "PlanningKB.dat". A missing, unopenable or damaged file gives a
// message (a damaged one names its line) and leaves the tables as they were;
// status changes only on an allocation failure (9000).
void PLANNING_KB_READ(int& status);
void PLANNING_KB_ALLOC(int highest_number, int count, int& status);
// The record of planning main number n, nullptr when n is not in the base.
PLAN_KB_REC* KB_RECORD(int n);

// ------------------------------------------------------------ EMS table and EMS knowledge base
struct EMS_TABLE_ROW {
  std::int32_t NUMBER = 0;  // planning main bus number
  FText<12> NAME;           // EMS bus name
};
extern std::vector<EMS_TABLE_ROW> EMSTABLE;  // rows 1..EMSTABLE_COUNT
extern int EMSTABLE_COUNT;

// One row of "EMSKB.DAT" as read: only the number takes part in the mapping,
// the rest is kept so that the file can be written back.
struct EMS_KB_ROW {
  FText<12> NAME;
  std::int32_t NUMBER = 0;
  double VALUE = 0.0;
  std::int32_t CODE = 0;
};
extern std::vector<std::int32_t> EMSKBE2I;  // EMS number 1..EMS_KB_MAX_NUMBER -> row kept, 0 none
extern std::vector<EMS_KB_ROW> EMSKB_ROWS;  // every readable row, 1-based, in file order
extern int EMS_KB_MAX_NUMBER;

void EMS_TABLE_READ(int& status);
void EMS_TABLE_ALLOC(int rows, int& status);
void EMS_TABLE_WRITE(int& status);  // "EMSTable.DAT" from EMSTABLE
void EMS_KB_READ(int& status);
void EMS_KB_WRITE(int& status);     // "EMSKB.DAT" from EMSKB_ROWS

// ------------------------------------------------------------ conversion state
extern std::vector<std::int32_t> EMSBUSMAPPED;  // per EMS bus (internal index): 1 mapped
extern std::vector<std::int32_t> EMS2PLAN;      // per EMS main number: planning main number, 0 none
extern std::vector<std::int32_t> EMSFIRST;      // per EMS bus: first bus of its group
extern std::vector<std::int32_t> EMSLINK;       // per EMS bus: next bus of its group, 0 ends
extern int EMS_MAX_BUS_NUMBER;

extern bool CONV_LOG_FLAG;
extern int CONV_MAPPED_COUNT;
extern int CONV_ROUNDS_LEFT;
extern int CONV_PASS_NUMBER;
extern int CONV_PASS_MAPPED;

void CONVERSION_TABLES_ALLOC(int bus_count, int highest_number, int& status);
void CONVERSION_TABLES_RELEASE(int& status);

// Stage codes of the mapping.
namespace conv_stage {
inline constexpr int DIRECT = 1;        // EMS knowledge base
inline constexpr int RESTRICTIVE = 2;   // complete match by number
inline constexpr int RELAXED = 3;
inline constexpr int GENERATORS = 4;
inline constexpr int ZERO_IMP = 5;      // further member of a group
inline constexpr int SECOND_XF = 6;     // second neighbourhood through transformers
inline constexpr int SECOND_SMALL = 7;  // second neighbourhood, small impedance
inline constexpr int TABLE = 8;         // EMS table
}  // namespace conv_stage
const char* CONV_STAGE_LABEL(int code);

// EMS main number of internal bus i, and the mapped planning number of the bus
// at internal index i (0 when none).
int EMS_PLAN_OF_BUS(int i);

// ------------------------------------------------------------ similarity tests
bool KB_KIND_ALLOWED(int i, int c);
bool KB_GENERATION_MATCH(int i, int c);
bool KB_CAPACITY_MATCH(int i, int c);
bool KB_BASE_KV_MATCH(int i, bool accept_999, int c);
bool KB_PMAX_MATCH(int i, int c);
int KB_SIMILARITY(int i, int c);
bool KB_BRANCH_TYPE_MATCH(int p, int b, int j);
bool KB_IMPEDANCE_MATCH(int p, int b, int j);
bool KB_CANDIDATE_PREFER(int i, int a, int c);

// ------------------------------------------------------------ heuristics and mapping
int MAP_BY_NEIGHBOURHOOD(int i, bool impedance_test_off, bool kind_test_off);
int NEIGHBOURHOOD_SCORE(int i, int c);
int MAP_BY_SECOND_NEIGHBOURHOOD(int i, bool transformer_mode);
void EMS_BUS_MAP(int code, int i, int p);
void MAP_BY_EMS_TABLE();
void MAP_BY_EMS_KB();
void MAP_BY_NUMBER_COMPLETE();
bool EMS_NEIGHBOUR_IN_KB(int i, int n);

// ------------------------------------------------------------ renumbering and merging
void BUS_IDS_REDEFINE(int& status);
void MAPPED_GENERATORS_MERGE(int& status);
void BUS_NAME_UNIT_COUNT_SET(int i, int m, bool replace);

// ------------------------------------------------------------ logs
void CONVERSION_LOGS_START();
void AREA_LOG_LINE(int i, int n, bool mapped);
void MAPPING_LOG_LINE(int code, int d, int t);
void EMS_TOPOLOGY_LOG_WRITE();
void PLANNING_TOPOLOGY_LOG_WRITE();
void EMS_MAPPING_LOG_WRITE();
void FAILED_EMS_MAPPING_LOG_WRITE();
void PLANNING_MAPPING_LOG_WRITE();
void FAILED_PLANNING_MAPPING_LOG_WRITE();

// ------------------------------------------------------------ driver and flags
void SE_CONVERT_FLAG_SET(bool on);
bool SE_CONVERT_FLAG_GET();
void SE_CONVERT_ASK_SET(bool on);
bool SE_CONVERT_ASK_GET();
// Asks "Convert state estimator case into Planning planning case?" when asking is on.
void SE_CONVERT_ASK();
void EMS_TO_PLANNING_CONVERT(bool log_flag, int& status);
// What the readers of the two state-estimator kinds do after a whole file was
// read: state_estimator_kind tells whether the file's extension is "STM"
// (respectively "SGE"). Returns the read's status; converted is set when the
// conversion ran without an error.
int SE_CONVERT_AFTER_READ(bool state_estimator_kind, bool& converted);

}  // namespace kelvora
