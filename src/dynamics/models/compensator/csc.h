#pragma once
// The controlled series compensator table: one record per series compensator
// model instance (types 41 to 44), naming its controlled branch and the one
// or two monitored branches whose power drives it, with the branch search,
// the resolution of records against split buses after the dynamic data are
// read, the renumbering of buses when branches move, the out-of-service words
// of the generator test bench and the lookups of the plot catalogue and the
// variable-owner search.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

inline constexpr int CSC_CAPACITY = 20;
inline constexpr int CSC_PARAMS = 68;

struct CSC_REC {
  std::array<double, CSC_PARAMS + 1> P{};  // P[1..68], laid out by the model type
  std::int32_t type = 0;
  std::int32_t first = 0;   // first variable, set at initialisation
  std::int32_t states = 0;
  std::int32_t din = 0;     // registry entry
  std::int32_t from_index = 0, to_index = 0;
  std::int32_t m1_from_index = 0, m1_to_index = 0;
  std::int32_t m2_from_index = 0, m2_to_index = 0;
  std::int32_t branch = 0;   // controlled branch
  std::int32_t mbranch1 = 0, mbranch2 = 0;
  std::array<std::int32_t, 21> flag{};  // flag[1..20], the model types' discrete logic
  LOGICAL closed = L_FALSE;
  LOGICAL active = L_FALSE;
  EXTNUM from, to;           // controlled branch
  EXTNUM m1_from, m1_to;     // monitored branch 1, measured at m1_from
  EXTNUM m2_from, m2_to;     // monitored branch 2, measured at m2_from
  FText<2> ckt = "  ", ckt2 = "  ", ckt3 = "  ";
};

// The parameters the table itself sets.
inline constexpr int CSC_P_X0 = 3;   // base series reactance of the controlled branch
inline constexpr int CSC_P_G1 = 36;  // series conductance of monitored branch 1
inline constexpr int CSC_P_B1 = 37;  // series susceptance of monitored branch 1

// CSC(i) for records 1..TCSC_COUNT().
CSC_REC& CSC(int i);
extern CSC_REC CSC_TEMP;  // the work record of reading and editing
extern CSC_REC* CSC_CUR;  // the record being worked on

// Finds the three branches of the current record and stores their data;
// false (with warnings under detail output) when one is missing.
bool TCSC_FIND_BRANCHES(int& branch);
// Appends CSC_TEMP as the next record and registers it; capacity message and
// status 9500 when the table is full, the bus-not-found warning when a
// branch is missing.
void TCSC_APPEND(std::string_view model_name);
// After the dynamic data are read: records whose branches are gone follow
// their buses onto split sub-buses.
void TCSC_LINK_AFTER_READ();
// The compensator on branch i follows a bus renumbering old -> new.
void TCSC_RENUMBER_BUS(int i, const EXTNUM& old_bus, const EXTNUM& new_bus);
void TCSC_SET_ALL_OFF(LOGICAL v);
void TCSC_SET_OFF(int i, LOGICAL v);
void TCSC_PLOT_LABEL(int i, std::string& text);
EXTNUM TCSC_FROM_BUS(int i);
EXTNUM TCSC_TO_BUS(int i);
bool TCSC_BUS_IS_TERMINAL(const EXTNUM& bus);
void TCSC_CLEAR();
int TCSC_COUNT();

// Registry clear, the copy an all-or-nothing read puts back, and the entry
// indices that follow a registry removal.
void TCSC_TABLE_CLEAR();
void TCSC_TABLE_SAVE();
void TCSC_TABLE_RESTORE();
void TCSC_TABLE_DROP_SAVED();
void TCSC_DIN_REMOVED(int entry);

// The models.
void CSC01_MODEL(int mode, int i, int& arg, int entry);
void CSC01_LINEAR(int mode, int i, double& value);
// Plot variable k (1 dX, 2 SC1, 3 SC2, 4 SC3, 5 SC4, 6 SC5, 7 |Pr|) of record i.
double CSC01_PLOT_VALUE(int i, int k);
void CSC02_MODEL(int mode, int i, int& arg, int entry);
void CSC02_LINEAR(int mode, int i, double& value);
// Plot variable k (1 dX, 2 Pt, 3 Xin, 4 Xref0, 5 Rs3, 6 Is3, 7 Pr) of record i.
double CSC02_PLOT_VALUE(int i, int k);
// The estimator's values in the record: mean, sine and cosine amplitudes,
// the power lag and the switch gain, and the reactance order.
inline constexpr int CSC02_P_MEAN = 40;
inline constexpr int CSC02_P_IS3 = 41;
inline constexpr int CSC02_P_RS3 = 42;
inline constexpr int CSC02_P_LAGGED = 46;
inline constexpr int CSC02_P_GAIN = 48;
inline constexpr int CSC02_P_XIN = 49;
void CSC04_MODEL(int mode, int i, int& arg, int entry);
void CSC04_LINEAR(int mode, int i, double& value);
// Plot variable k (1 total reactance, 2 Pr, 3 ZP1, 4 Zlop, 5 Zop, 6 TSR,
// 7 Reset, 8 POD) of record i.
double CSC04_PLOT_VALUE(int i, int k);
// The discrete pass's deviation timer and the reactance order it leaves.
inline constexpr int CSC04_P_DEV_TIMER = 47;
inline constexpr int CSC04_P_XORD = 59;
void CSC03_MODEL(int mode, int i, int& arg, int entry);
void CSC03_LINEAR(int mode, int i, double& value);
// Plot variable k (1 total reactance, 2 SC1 .. 6 SC5, 7 Pr in MW, 8 Xbias,
// 9 Xref0) of record i.
double CSC03_PLOT_VALUE(int i, int k);
// The discrete values of CSC03 in the record (bias, lags, flags, target).
inline constexpr int CSC03_P_XBIAS = 56;
inline constexpr int CSC03_P_XT = 62;
inline constexpr int CSC03_P_IF = 48;

}  // namespace kelvora
