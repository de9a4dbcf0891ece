#pragma once
// The dialogs of the user-defined variables and tables and of the report
// filter (Edit > Definition Data):
//   "User Defined Variable Specification" (171) edits copies of the
//   variables and writes them back whole on Add/Update/Remove UDV;
//   "User Defined Report Data" (172) does the same for the tables and their
//   columns and sets the orientation of their reports;
//   "Report Filter Data Editing" (170) edits the monitored regions in place.
// Each saves the definitions file (Save uses the loaded one, Save as asks).

namespace kelvora {

inline constexpr int REPFILTER_DIALOG_RESOURCE = 170;
inline constexpr int UDV_DIALOG_RESOURCE = 171;
inline constexpr int UDT_DIALOG_RESOURCE = 172;

namespace udvdlg {
inline constexpr int NAME = 2046, TYPE = 2102, BUS1 = 2103, BUS2 = 2104, FACTOR = 2105, ADD_COMPONENT = 2106;
inline constexpr int COMPONENTS = 2107, REMOVE_COMPONENT = 2108, ADD_UDV = 2053, UDV_LIST = 2109, REMOVE_UDV = 2051;
inline constexpr int SAVE = 2110, SAVE_AS = 2177;
}  // namespace udvdlg

namespace udtdlg {
inline constexpr int NAME = 2111, TYPE = 2112, ITEM_TYPE = 2125, ELEMENT = 2113, BRANCH_BOX = 2114;
inline constexpr int LOWER = 2124, UPPER = 2123, FACTOR = 2115, ADD_ITEM = 2116, ITEMS = 2117, REMOVE_ITEM = 2118;
inline constexpr int ADD_UDT = 2119, UDT_LIST = 2120, REMOVE_UDT = 2121, COLUMNS = 1987, ROWS = 1988;
inline constexpr int SAVE = 2176, SAVE_AS = 2122;
}  // namespace udtdlg

namespace repfilterdlg {
inline constexpr int SYSTEM = 2098, AREA = 2093, ZONE = 1486, BUS = 2094, ELEMENT_LABEL = 1216, ELEMENT = 2095;
inline constexpr int VMIN = 2097, VMAX = 2102, BOTH_SIDES = 2191, ADD = 2096, FILTERS = 2100, REMOVE = 2101;
inline constexpr int SAVE = 2099, SAVE_AS = 2194;
}  // namespace repfilterdlg

// Each runs its dialog to the end (modal). Statuses 0, 9000 when the copies
// cannot be had, 9001 when they cannot be released.
void UDV_DIALOG_OPEN(int& status);
void UDT_DIALOG_OPEN(int& status);
void REPFILTER_DIALOG_OPEN();

}  // namespace kelvora
