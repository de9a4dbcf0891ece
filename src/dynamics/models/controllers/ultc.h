#pragma once
// The tap-changer table: one record per on-load tap-changer model instance,
// tying it to its transformer branch (terminal buses, circuit id, branch
// index, the branch's tap, tap room and voltage-control data taken when the
// entry is linked, the controlled bus and its scheduled voltage), with the
// linking of an entry to its branch, the resolution of entries against split
// buses after the dynamic data are read, and the renumbering of buses when
// branches move to another bus.

#include <array>
#include <cstdint>
#include <string>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

inline constexpr int ULTC_CAPACITY = 1200;

struct ULTC_REC {
  double TapRoomDown = 0.0;  // lower internal tap limit - Tap0
  double TapRoomUp = 0.0;    // upper internal tap limit - Tap0
  double Tap0 = 0.0;         // internal tap (inverted ratio) at linking
  double TapCtrlAux = 0.0;   // the branch's tap step
  double SeriesG = 0.0, SeriesB = 0.0;
  double Vsched = 0.0;                 // scheduled voltage of the controlled bus
  // The continuous model's gain and time constants (lead Tb, lag Tc).
  double Ka = 0.0, Ta = 0.0, Tb = 0.0, Tc = 0.0;
  // The stepping model's delay, time per tap step, tap command (0 hold, +1
  // raise the tap variable, -1 lower it), voltage error outside the band and
  // time spent outside it.
  double Td = 0.0, Tstep = 0.0, Command = 0.0, VError = 0.0, Timer = 0.0;
  double Side = -1.0;                  // +1 controlled bus on the to side, else -1
  double Vmax = 0.0, Vmin = 0.0;
  EXTNUM FromBus, ToBus, CtrlBus;
  std::int32_t FromIndex = 0, ToIndex = 0;
  std::int32_t CtrlBusIndex = 0;
  std::int32_t Type = 0, First = 0, States = 0;
  std::int32_t BranchIndex = 0;          // 0 while none
  std::int32_t DinIndex = 0;
  LOGICAL BothClosed = L_FALSE;
  LOGICAL Linked = L_FALSE;
  LOGICAL Active = L_FALSE;
  FText<2> Id = "  ";
};

// ULTC(i) for entries 1..ULTC_COUNT().
ULTC_REC& ULTC(int i);
extern ULTC_REC ULTC_TEMP;
extern ULTC_REC* ULTC_CUR;
extern std::int32_t ULTC_CUR_FIRST;

// Links the current record to its tap-changing transformer; true when linked.
// The reporting form writes a warning (detail output only) when there is no
// such transformer or when it shifts the phase.
bool ULTC_LINK_BRANCH(bool& found);
bool ULTC_LINK_BRANCH_REPORT(bool& found);
// Appends ULTC_TEMP (linked with the report) as the next entry and registers
// it as a link model of the tap-changer category; false when the table is
// full (capacity message, status 9500) or the branch is not linked.
bool ULTC_APPEND(int type, std::string_view model_name, int states);
// After the dynamic data are read: entries whose branch is gone follow their
// buses onto split sub-buses.
void ULTC_RESOLVE_LISTS();
// The branch's model entry follows a bus renumbering old -> new.
void ULTC_RESOLVE_BRANCH(int branch, const EXTNUM& old_bus, const EXTNUM& new_bus);
void ULTC_DATA_TEXT(int i, std::string& text);
EXTNUM ULTC_GET_FIELD_A(int i);
EXTNUM ULTC_GET_FIELD_B(int i);
void ULTC_SET_ALL(LOGICAL v);
void ULTC_SET_OUT_OF_SERVICE(int i, LOGICAL v);
bool ULTC_BUS_IS_TERMINAL(const EXTNUM& bus);
void ULTC_RESET_COUNT();
int ULTC_COUNT();

// Registry clear, the copy an all-or-nothing read puts back, and the entry
// indices that follow a registry removal.
void ULTC_TABLE_CLEAR();
void ULTC_TABLE_SAVE();
void ULTC_TABLE_RESTORE();
void ULTC_TABLE_DROP_SAVED();
void ULTC_DIN_REMOVED(int entry);

}  // namespace kelvora
