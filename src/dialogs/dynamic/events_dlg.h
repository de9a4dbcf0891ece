#pragma once
// The "Time Domain Simulation Events Data" dialog: the dynamic contingencies
// and their timed events edited in place in the contingency table, the total
// simulation time, and the table saved as an events file. The left half
// lists contingencies and events; the right half ("Event Definition") shows
// one event, its fields set up for its type by the event catalogue, and reads
// a new or changed event back, validated, before it enters the table.

#include <functional>
#include <string>
#include <string_view>

namespace kelvora {

inline constexpr int TDS_EVENTS_DIALOG = 139;
// Events one contingency may receive through the dialog (a file may bring more).
inline constexpr int TDS_EVENTS_DLG_MAX_EVENTS = 30;

// Control ids.
namespace evdlg {
inline constexpr int CTG = 1610, ADD_CTG = 1613, REMOVE_CTG = 1614, EVENTS = 1543, REMOVE_EVENT = 1611;
inline constexpr int TOTAL_TIME = 1953, SAVE_AS = 1615, SAVE = 2134, CLOSE = 2;
inline constexpr int TYPE = 1599, BUS1_LABEL = 1601, BUS1 = 1600, BUS2_LABEL = 1603, BUS2 = 1602;
inline constexpr int MODE_LABEL = 1605, MODE = 1604, V1_LABEL = 1606, V1 = 1544, V2_LABEL = 1607, V2 = 1545;
inline constexpr int TIME_LABEL = 1608, TIME = 1546, V3_LABEL = 1997, V3 = 1998;
inline constexpr int UPDATE_EVENT = 1612, ADD_EVENT = 1609;
}  // namespace evdlg

void TDS_EVENTS_DLG_OPEN();
// The Save File dialog of Save As (and of Save before a file is known): the
// proposed name in, the chosen one out; false when cancelled.
extern std::function<bool(std::string_view, std::string&)> TDS_EVENTS_SAVE_FILE_DIALOG;

}  // namespace kelvora
