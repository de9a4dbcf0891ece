#pragma once
// Area generation control: one record per controlled area and, per record, a
// list of participating generators whose governor load references the
// controller moves. Three model types share the tables: AGC01 (201, acts in
// every derivative pass), AGC02 (202) and AGC03 (203), discrete controllers
// that act in the limits pass after a solved step. All three commit their
// values once per accepted step (mode 13). None adds simulation variables.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <span>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"
#include "platform/rt/rt.h"

namespace kelvora {

inline constexpr int AGC_CAPACITY = 1000;
inline constexpr int AGC_TIE_MAX = 50;
inline constexpr int AGC_PARAM_SLOTS = 19;
inline constexpr int AGC01_TYPE = 201, AGC02_TYPE = 202, AGC03_TYPE = 203;
// Mode of the accepted-step pass (the others are the registry's DYN_MODE_*).
inline constexpr int AGC_MODE_STEP = 13;

struct AGC_REC {
  std::int32_t type = 0;  // 201..203, 0 free
  std::int32_t area = 0;
  EXTNUM fbus;                  // frequency bus
  std::int32_t fbus_index = 0;  // set at initialisation
  std::array<double, AGC_PARAM_SLOTS + 1> P{};  // slots 1..19
  std::array<double, AGC_TIE_MAX + 1> DRCTN{};
  std::array<EXTNUM, AGC_TIE_MAX + 1> BF{}, BT{};
  std::array<FText<2>, AGC_TIE_MAX + 1> CRCID{};
  std::array<std::int32_t, AGC_TIE_MAX + 1> tie_branch{};
  std::int32_t ties = 0;
  std::int32_t head = 0;  // first AGCLINK record, 0 none
  double F = 0.0, F_acc = 0.0;        // measured (filtered) frequency deviation
  double fref = 0.0;                  // reference frequency
  double P0 = 0.0;                    // interchange at initialisation
  double Pint = 0.0, Pint_acc = 0.0;  // present (filtered) interchange
  double ACE = 0.0;
  double out = 0.0;                   // AGC01 output signal
  double prop = 0.0, intg = 0.0;      // proportional and integral signals
  double D = 0.0, D_acc = 0.0;        // effective dead band
  double I = 0.0, I_acc = 0.0;        // ACE integral
  LOGICAL out_of_service = L_FALSE;   // bit 0: the dispatcher skips the record
  bool pe0_pending = false;           // participants' Pe0 still to be taken
};

struct AGCLINK_REC {
  EXTNUM bus;
  std::int32_t id = 0;    // unit-group id of the machine on the bus
  std::int32_t next = 0;  // next participant of the same AGC, 0 ends
  std::int32_t din = 0;   // machine's registry entry, 0 not found
  LOGICAL status = L_FALSE;  // AGC01: takes part
  double gain = 0.0, K1 = 0.0, K2 = 0.0, K3 = 0.0, T1 = 0.0, T2 = 0.0, T3 = 0.0;
  double Lmin = 0.0, Lmax = 0.0, Pmax = 0.0, Pmin = 0.0;
  double y1 = 0.0, y1_acc = 0.0, y2 = 0.0, y2_acc = 0.0;
  double ref = 0.0;      // applied reference
  double ref_acc = 0.0;  // reference at the last accepted step (AGC03: at initialisation)
  double pe0 = 0.0;      // electrical power at initialisation
};

extern Table<AGC_REC> AGC;
extern Table<AGCLINK_REC> AGCLINK;
extern std::int32_t AGCLINK_COUNT;
extern AGC_REC AGC_STAGED;
extern AGCLINK_REC AGCLINK_STAGED;
extern AGC_REC* AGC_CURRENT;

// Records in use (the registry's AGC count).
int AGC_COUNT();
void AGC_ALLOC(int& status);
void AGC_FREE(int& status);
void AGC_INIT();
// Adds AGCLINK_STAGED to AGC_CURRENT: count is the running participant index;
// mode 1 appends to the list, mode -2 rewrites record count in place.
void AGC_ADD_LINK(int mode, int& count, std::string_view bus_name);
void AGC_LINK_APPEND(int n);
// Edit mode: the participant lines lines[1..n] rewrite, in place, the
// participants record k already has (lines beyond them have no record to go
// to). parse gives -1 for a line that does not read, 0 for the end of the
// list and 1 for a participant, whose bus name it leaves in name. False when
// a line did not read: the caller keeps the stored record.
bool AGC_EDIT_PARTICIPANTS(int k, std::span<const std::string> lines,
                           const std::function<int(const std::string& line, FText<12>& name)>& parse);
// The dispatcher: mode 1 takes the type code in k; modes 8, 9 and 20 take an
// area number and replace it by the area's AGC number.
void AGC_MODEL_RUN(int mode, int& k, int& arg);
// Every record in use through the dispatcher in one mode (the run's passes).
void AGC_RUN_ALL(int mode);
void AGC_LIST_LABEL(int k, std::string& text);
void AGC_READ_INT(int& value, std::string_view text);
void AGC_SET_ALL_FLAGS(LOGICAL value);

void AGC01_MODEL(int mode, int k, int& arg);
void AGC02_MODEL(int mode, int k, int& arg);
void AGC03_MODEL(int mode, int k, int& arg);

// The tables in the registry's clear / all-or-nothing read.
void AGC_TABLES_CLEAR();
void AGC_TABLES_SAVE();
void AGC_TABLES_RESTORE();
void AGC_TABLES_DROP_SAVED();

// Shared by the three models.
namespace agcdetail {
bool detail();
std::string area_text(int area);  // the area right-justified in 5 columns
std::string real11(double x);     // one blank and the value in 11 columns, 4 decimals
// The value in width columns with the given decimals, or with all its digits
// when those decimals would round it.
std::string fixed_or_full(double x, int width, int decimals);
std::string rtrim(std::string s);
// Reads the next line of the data file into `line`; false (status 7000 and
// the end-of-file message naming `name`) at the end of the file.
bool read_line(std::string& line, std::string_view name);
void bad_params(int ios, int element, std::string_view name);
int machine_slot(const AGCLINK_REC& p);
void plot_titles(const char* const* titles, int n, int& arg);
}  // namespace agcdetail

}  // namespace kelvora
