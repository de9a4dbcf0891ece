#pragma once
// Switched shunt devices: banks of up to eight sets of identical reactor or
// capacitor units at a bus (at most one device per bus), the per-bus index
// SHT, eight operating-point slots per device, the staged work record, data
// checks, edits on bus changes and the switched-shunt voltage control of the
// power flows. Susceptances are per unit on the system base, positive for
// capacitive; files and dialogs give them in Mvar at 1 pu voltage.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

inline constexpr int SHUNT_SETS = 8;  // block sets per device
inline constexpr int SHUNT_LIST_MAX = 5;  // devices listed by the two list lookups

// Control modes (MODE).
inline constexpr int SHUNT_MODE_FIXED = 0;
inline constexpr int SHUNT_MODE_DISCRETE = 1;
inline constexpr int SHUNT_MODE_CONTINUOUS = 2;

// Local result of SHUNT_ADD_FROM_TEMP: the staged device names no bus of the table.
inline constexpr int SHUNT_BUS_NOT_FOUND = 4301;

// Results of SHUNT_MERGE_SETS.
inline constexpr int SHUNT_MERGED = 0;
inline constexpr int SHUNT_MERGED_AGGREGATED = 1;
inline constexpr int SHUNT_NOT_MERGED = 2;

// One device. Sets in use occupy positions 1 upward, reactor sets (B < 0)
// before capacitor sets; element j-1 is set j.
struct SHUNT_REC {
  double VMAX = 1.0;    // upper voltage limit of the regulated bus (pu); mode 2: equal to VMIN after the checks
  double VMIN = 0.0;    // lower voltage limit (mode 1) or set point (mode 2) of the regulated bus (pu)
  double BO = 0.0;      // present susceptance (pu)
  double BOINIT = 0.0;  // susceptance as entered; set when added and at each control set-up
  double BMAX = 0.0;    // largest reachable susceptance: sum of NB*B over sets with B >= 0
  double BMIN = 0.0;    // smallest reachable susceptance: sum of NB*B over sets with B < 0
  std::array<double, SHUNT_SETS> B{};         // susceptance of one unit of each set (pu)
  std::int32_t MODE = 0;                      // 0 fixed, 1 discrete, 2 continuous
  std::int32_t MODEINIT = 0;                  // the mode as entered (written to the network file)
  std::array<std::int32_t, SHUNT_SETS> NB{};  // units of each set; 0 for a set not in use
  LOGICAL DISCR = L_TRUE;   // true: represented by BO; false: controlling, output carried as the bus's QG
  LOGICAL STATUS = L_TRUE;  // in service
  EXTNUM SHTBUS;            // bus of the device; main number 0 marks a deleted record
  EXTNUM CTRLBUS;           // bus whose voltage the device regulates
  FText<2> SHTID;           // identifier
};

// Eight operating-point slots of one device; element k-1 is slot k.
struct SHUNTST_REC {
  std::array<double, 8> BO{};
  std::array<LOGICAL, 8> DISCR{};
  std::array<LOGICAL, 8> STATUS{};
};

// ------------------------------------------------------------ module state
extern Table<SHUNT_REC> SHUNT;
extern Table<SHUNTST_REC> SHUNTST;
extern Table<std::int32_t> SHT;  // per internal bus: device index, 0 none
extern Table<SHUNT_REC> SHUNTT;       // backup copies
extern Table<SHUNTST_REC> SHUNTTST;
extern Table<std::int32_t> SHTT;
extern int SHUNT_COUNT;        // devices in use
extern int SHUNT_CAPACITY;     // records allocated in SHUNT and SHUNTST
extern int SHUNT_COUNT_SAVED;  // SHUNT_COUNT at the last SHUNT_BACKUP
extern SHUNT_REC SHUNT_TEMP;  // the staged work record

// ------------------------------------------------------------ storage
// Status words: 0, 9000 allocation failed, 9001 release failed.
void SHUNT_ALLOC(int n, int& status);
void SHUNT_GROW(int& status);
void SHUNT_FREE(int& status);
void SHUNT_BACKUP(int& status);
void SHUNT_RESTORE(int& status);
void SHUNT_COMPACT(int& status);
// Writes the default record; BOINIT, BMAX and BMIN are left as they are.
void SHUNT_RECORD_DEFAULT(SHUNT_REC& r);
void SHT_ALLOC(int n, int& status);
void SHT_GROW(int old_size, int new_size, int& status);
void SHT_FREE(int& status);
void SHT_BACKUP(int n, int& status);
void SHT_RESTORE(int& status);

// ------------------------------------------------------------ slots
void SHUNT_STATE_SAVE(int k);
void SHUNT_STATE_RESTORE(int k);

// ------------------------------------------------------------ index and lookups
void SHUNT_CLEAR_INDEX();
int SHT_GET(int bus);
int SHUNT_INDEX_AT_BUS(const EXTNUM& bus);
EXTNUM SHUNT_GET_LIMITS(int i);
double SHUNT_B_AT_BUS(const EXTNUM& bus);
void SHUNT_AT_BUS(const EXTNUM& bus, bool in_service);
void SHUNT_MVAR_TEXT(const EXTNUM& bus, int item, std::string& text, int& length);
// isht receives at most SHUNT_LIST_MAX device indexes.
void SHUNT_FIND_BY_BUS_ID(int p, const EXTNUM& c, int& count, std::span<int, SHUNT_LIST_MAX> isht);
void SHUNT_LIST_SAME_CTRL(int p, int& count, std::span<int, SHUNT_LIST_MAX> isht);

// ------------------------------------------------------------ back to fixed representation
void SHUNT_SET_BMIN_RELEASE(int b);
void SHUNT_SET_BMAX_RELEASE(int b);
void SHUNT_FREEZE_ALL();

// ------------------------------------------------------------ data checks
void SHUNT_CHECK_BO_LIMITS(int b);
void SHUNT_VALIDATE(const EXTNUM& bus);
void SHUNT_VALIDATE_ALL();
void SHUNT_CHECK_REMOTE();

// ------------------------------------------------------------ add, merge, split, renumber, removal
void SHUNT_TEMP_TO_PU();
// Commits SHUNT_TEMP as the device of its bus; a second device for a bus is
// merged (PRM_SHUNT_MERGE) or ignored, with a warning and status 0.
// Statuses: 0, 4301 (the staged bus is not a bus of the table), 9000, 9001.
void SHUNT_ADD_FROM_TEMP(int& status);
// result: SHUNT_MERGED, SHUNT_MERGED_AGGREGATED, or SHUNT_NOT_MERGED when the
// merged list would exceed eight sets (nothing changes then).
void SHUNT_MERGE_SETS(int d, int& result);
void SHUNT_REPLACE_FROM_TEMP(const EXTNUM& bus);
void SHUNT_REINDEX(const EXTNUM& old_bus, const EXTNUM& new_bus);
void SHUNT_DELETE_AT_BUS(const EXTNUM& bus);
void SHUNT_REMOVE_AT_BUS(const EXTNUM& bus, int& status);

// ------------------------------------------------------------ voltage control
// Statuses: 0, 9000, 9001 (growth of the remote-shunt chains).
void SHUNT_REMOTE_SETUP(int& status);
bool SHUNT_CAN_CONTROL(int i, bool range_only);
void SHUNT_ENGAGE_CONTROL(int i, int m);
void SHUNT_RELEASE_CONTROL(int i);
void SHUNT_CONTROL_ENTRY(int i);  // the same operation as SHUNT_RELEASE_CONTROL
void SHUNT_ENGAGE_DISCRETE_ALL();
bool SHUNT_ANY_DISCRETE();
void SHUNT_CONTINUOUS_TO_B();
void SHUNT_FROM_GEN_Q();
void SHUNT_BLOCK_DISCRETE();
double SHUNT_Q_AT_BUS_VOLTAGE(int b);
double SHUNT_QMAX_AT_BUS_VOLTAGE(int b);
double SHUNT_BLOCKS_FOR_Q(int i, double q, double f);
double SHUNT_BLOCKS_NEAREST(int i, double f, double q);

}  // namespace kelvora
