#pragma once
// The event catalogue: every kind of discrete change a simulation run can
// undergo, one routine per type serving five modes, and the dispatcher that
// picks the routine by type code. Every routine works on EVENT_CURRENT.

#include <functional>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

// Smallest R and X of a bus or fault impedance: smaller ones (zero too) are
// raised to it when the event is checked.
inline constexpr double EVENT_MIN_IMPEDANCE = 1e-7;

inline constexpr int EVENT_MODE_VALIDATE = 1;
inline constexpr int EVENT_MODE_APPLY = 2;
inline constexpr int EVENT_MODE_DESCRIBE = 3;
inline constexpr int EVENT_MODE_NAME = 4;
inline constexpr int EVENT_MODE_SECOND_BUS = 5;

inline constexpr int EVENT_INVALID = 6500;  // status of a refused event

// Type codes.
inline constexpr int EVENT_TYPE_SET_Z = 1;
inline constexpr int EVENT_TYPE_ADD_Z = 2;
inline constexpr int EVENT_TYPE_ADD_BUS_Y = 3;
inline constexpr int EVENT_TYPE_ADD_BUS_Z = 4;
inline constexpr int EVENT_TYPE_REMOVE_BUS_Y = 5;
inline constexpr int EVENT_TYPE_REMOVE_BUS_Z = 6;
inline constexpr int EVENT_TYPE_OPEN_BRANCH = 7;
inline constexpr int EVENT_TYPE_CLOSE_BRANCH = 8;
inline constexpr int EVENT_TYPE_OPEN_TO_END = 9;
inline constexpr int EVENT_TYPE_OPEN_FROM_END = 10;
inline constexpr int EVENT_TYPE_CLOSE_GAP = 11;
inline constexpr int EVENT_TYPE_OPEN_GAP = 12;
inline constexpr int EVENT_TYPE_LINE_FAULT = 13;
inline constexpr int EVENT_TYPE_CLEAR_LINE_FAULT = 14;
inline constexpr int EVENT_TYPE_GOV_STEP = 15;
inline constexpr int EVENT_TYPE_AVR_STEP = 16;
inline constexpr int EVENT_TYPE_LOAD_SHED = 17;
inline constexpr int EVENT_TYPE_GEN_SHED = 18;
inline constexpr int EVENT_TYPE_LOAD_RAMP = 19;
inline constexpr int EVENT_TYPE_BLOCK_POLE = 20;
inline constexpr int EVENT_TYPE_DC_CURRENT_STEP = 21;
inline constexpr int EVENT_TYPE_OPEN_BUS = 22;
inline constexpr int EVENT_TYPE_INF_BUS_STEP = 23;
inline constexpr int EVENT_TYPE_LOAD_RESTORE = 24;
inline constexpr int EVENT_TYPE_LOAD_STEP = 25;
inline constexpr int EVENT_TYPE_GOV_ALL = 98;
inline constexpr int EVENT_TYPE_AVR_ALL = 99;

// What the events dialog offers for a type (mode 3).
struct EVENT_FIELD_DESC_REC {
  int bus1_list = 1;  // 1 every bus, 2 generator buses, 3 infinite buses, 4 location types, 8 DC rectifier buses
  int bus2_list = 5;  // 5 branches at bus 1, 6 unit groups, 7 areas/zones/buses, 9 DC poles, 0 none
  bool use_v1 = false, use_v2 = false, use_time = true, use_v3 = false;
  bool use_bus1 = false, use_bus2 = false, use_mode = false;
  FText<35> label_v1, label_v2, label_v3, label_bus1, label_bus2, label_mode;
};
extern EVENT_FIELD_DESC_REC EVENT_FIELD_DESC;
// The answer of modes 4 and 5.
extern FText<40> EVENT_TEXT;

// Runs the routine of `type` (or, when type is 0, of EVENT_CURRENT's type).
void TDS_EVENT_DISPATCH(int mode, int& status, bool& changed, int type = 0);
// Checks EVENT_CURRENT: time, type, then the type's own checks.
void TDS_EVENT_VALIDATE(int& status);
// Mode 5 on EVENT_CURRENT: the first 12 characters of the second bus's name.
FText<12> TDS_EVENT_TYPE_INFO();
// Name of EVENT_CURRENT's first bus; blanks when it does not exist.
FText<12> TDS_EVENT_BUS_NAME();
// The branch an event names (either orientation), with its switching state
// in the simulation (0 closed, 1 from end only, 2 to end only, 3 open) and
// its kind; 0 with a message when a bus or the branch is missing.
int TDS_EVENT_CHECK_BRANCH(EXTNUM& b1, std::string_view b1_name, EXTNUM& b2, std::string_view b2_name,
                           const FText<2>& circuit, int& state, int& kind);

// Branch switching of the simulation network (operation codes below); status
// 0 done, 1 branch not found, 2 invalid in this state, 3 branch not closed.
inline constexpr int BRANCH_OP_CLOSE = 0;
inline constexpr int BRANCH_OP_KEEP_FIRST = 1;
inline constexpr int BRANCH_OP_KEEP_SECOND = 2;
inline constexpr int BRANCH_OP_OPEN = 3;
inline constexpr int BRANCH_OP_GAP_CLOSE = 4;
inline constexpr int BRANCH_OP_GAP_OPEN = 5;
inline constexpr int BRANCH_OP_FAULT = 6;
inline constexpr int BRANCH_OP_FAULT_CLEAR = 7;
inline constexpr int BRANCH_OP_ADD_Z = 8;
inline constexpr int BRANCH_OP_SET_Z = 9;
void EVENT_BRANCH_SWITCH(int op, const EXTNUM& b1, const EXTNUM& b2, const FText<2>& circuit, double v1, double v2,
                         double v3, int& status);

// The member routines (network switching; controllers, loads, DC links).
void EVENT_NETWORK_TYPE(int type, int mode, int& status, bool& changed);
void EVENT_CONTROL_TYPE(int type, int mode, int& status, bool& changed);

}  // namespace kelvora
