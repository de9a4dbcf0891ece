#pragma once
// The dialogs of static contingency analysis: the data dialog in which
// contingencies and their events are edited (changes go into the contingency
// tables at once), the execution controls shown before a run, and the
// builder of a branch-outage list.

#include <functional>
#include <string>

#include "platform/ui/dialog.h"

namespace kelvora {

inline constexpr int PFCTG_DATA_DIALOG_ID = 151;
inline constexpr int PFCTG_OPTIONS_DIALOG_ID = 132;
inline constexpr int PFCTG_BUILDER_DIALOG_ID = 176;

// Controls of the data dialog.
namespace pfctgdlg {
inline constexpr int CONTINGENCY = 2035;
inline constexpr int ADD_CONTINGENCY = 1270;
inline constexpr int REMOVE_CONTINGENCY = 2081;
inline constexpr int TYPE = 1274;
inline constexpr int BUS1 = 1268;
inline constexpr int BUS2 = 1269;
inline constexpr int MW = 1545;
inline constexpr int MVAR = 1546;
inline constexpr int ADD_ELEMENT = 2033;
inline constexpr int UPDATE_ELEMENT = 2036;
inline constexpr int EVENTS = 1543;
inline constexpr int REMOVE_ELEMENT = 2034;
inline constexpr int SAVE = 1986;
inline constexpr int SAVE_AS = 1987;
}  // namespace pfctgdlg

// Controls of the execution controls dialog.
namespace pfctgopt {
inline constexpr int LIST = 1543;
inline constexpr int EVENTS = 1544;
inline constexpr int SELECT_ALL = 1987;
inline constexpr int CLEAN_ALL = 1988;
inline constexpr int YRED = 1476;
inline constexpr int YRED_FACTOR = 1147;
inline constexpr int RESTORE = 1149;
inline constexpr int ADD_TO_UDT = 1150;
inline constexpr int FLAT_START = 1989;
inline constexpr int RESET_VOLTAGES = 1990;
inline constexpr int BLOCK_TAP = 1991;
inline constexpr int BLOCK_SHIFT = 2083;
inline constexpr int DISCRETE_TAP = 1992;
inline constexpr int TAP_ITER = 1993;
inline constexpr int QLIMIT_ITER = 1994;
inline constexpr int SHUNT_ITER = 2154;
inline constexpr int DISTRIBUTED_SLACK = 2255;
inline constexpr int BLOCK_SHUNT = 1996;
inline constexpr int INTERCHANGE = 1995;
inline constexpr int MW_MODEL[4] = {2155, 2156, 2157, 2158};
inline constexpr int MVAR_MODEL[4] = {2159, 2160, 2161, 2162};
inline constexpr int USE_DCPF = 2256;
inline constexpr int TARGET_MID_RANGE = 2260;
inline constexpr int RUN = 1318;
}  // namespace pfctgopt

// Controls of the builder.
namespace pfctgbld {
inline constexpr int MONITORED = 2192;
inline constexpr int KV_MIN = 2169;
inline constexpr int KV_MAX = 2170;
inline constexpr int AREA = 2171;
}  // namespace pfctgbld

// "Static Contingency Analysis Data": returns when the dialog is closed.
void PFCTG_CONTROL_OPEN();
// "Static Contingency Analysis Execution Controls": Run stores the options
// and sets RUN_PERMIT_FLAG; Cancel stores nothing (selection changes stay).
void PFCTG_PF_OPTIONS_OPEN();
// "Build List of PF Contingencies": OK writes the builder's file.
void PFCTG_BUILDER_OPEN();

// The contingency being edited in the data dialog, shared with the
// execution controls (0 none).
extern int PFCTG_DLG_CURRENT;

// Asks the user for the name of a file to save (the shell installs its Save
// File dialog here); false when no name was chosen. Unset: nothing is asked
// and "Save As" saves nothing.
extern std::function<bool(const std::string& proposal, std::string& chosen)> PFCTG_SAVE_NAME_ASK;

}  // namespace kelvora
