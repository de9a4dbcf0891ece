#pragma once
// The two dialogs of the continuation power flow.
//
// Execution controls (resource 127): the mode, the stop criteria, the
// corrector controls and load models of the continuation option set, the
// buses whose voltages are plotted and the number of critical buses to
// report. A mode button stores the mode at once; Run stores the rest, records
// the base case in the user-defined tables when asked, and sets
// RUN_PERMIT_FLAG; Cancel stores nothing else.
//
// Data (resource 152): a list of growth rows (system, area, zone or bus with
// three percentages) built one element at a time or by expanding a transfer
// group. The load-growth table changes only on Apply; Save writes the table.

#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/dialog.h"

namespace kelvora {

inline constexpr int CPF_CTRL_DIALOG_ID = 127;
inline constexpr int CPF_DATA_DIALOG_ID = 152;

namespace cpfdlg {
// Execution controls.
inline constexpr int MODE[3] = {1240, 1241, 1242};  // Load Level, Maximum Loadability, Nose Curve
inline constexpr int LOSSES_SHARED = 1194;
inline constexpr int TARGET_MID_RANGE = 2259;
inline constexpr int VOLTAGE_STOP = 1309;
inline constexpr int MW_STOP = 1311;
inline constexpr int AXIS_LAMBDA = 1310;
inline constexpr int CRITICAL_BUSES = 1264;
inline constexpr int PLOT[5] = {1249, 1251, 1250, 1252, 1253};  // Plot 1 .. Plot 5
inline constexpr int BLOCK_TAP = 1479;
inline constexpr int BLOCK_SHIFT = 2084;
inline constexpr int TAP_ITER = 1544;
inline constexpr int QLIMIT_ITER = 2146;
inline constexpr int BLOCK_SHUNT = 1478;
inline constexpr int SHUNT_ITER = 2145;
inline constexpr int MW_MODEL[4] = {1987, 1988, 2147, 2148};
inline constexpr int MVAR_MODEL[4] = {2149, 2150, 2151, 2152};
inline constexpr int ADD_TO_UDT = 2128;
inline constexpr int RUN = 1317;
// Data.
inline constexpr int CONVENTIONAL = 1505;
inline constexpr int BY_GROUP = 1506;
inline constexpr int TYPE_SYSTEM = 1220;
inline constexpr int TYPE_AREA = 1221;
inline constexpr int TYPE_ZONE = 1485;
inline constexpr int TYPE_BUS = 1222;
inline constexpr int ELEMENT_CAPTION = 1216;
inline constexpr int ELEMENT = 1239;
inline constexpr int PLR = 1211;
inline constexpr int QLR = 1212;
inline constexpr int PGR = 1213;
inline constexpr int ADD = 1214;
inline constexpr int ROWS = 1215;
inline constexpr int REMOVE = 1223;
inline constexpr int APPLY = 1325;
inline constexpr int SAVE = 2051;
}  // namespace cpfdlg

// ------------------------------------------------------------ execution controls
ui::DialogTemplate CPF_CTRL_DIALOG_TEMPLATE();
void CPF_CONTROL_DIALOG_OPEN();
void CPF_CTRL_DLG_OPEN();
// The mode buttons and Run; any other control does nothing.
void CPF_CTRL_DLG_PROC(ui::Dialog& dlg, int control_id, ui::DlgEvent event);

// ------------------------------------------------------------ data
ui::DialogTemplate CPF_DATA_DIALOG_TEMPLATE();
void CPF_DATA_DIALOG_OPEN();
void CPF_DATA_DLG_OPEN();
// The row text of load-growth row k: (A9,1X,A1,3(1X,F7.3)); a percentage too
// wide for its field is written in full so that Apply reads it back.
std::string CPF_DATA_DLG_FILL(int row);
void CPF_DATA_DLG_PROC(ui::Dialog& dlg, int control_id, ui::DlgEvent event);
// Apply: the load-growth table from the rows of the list.
void CPF_DATA_DLG_CHECK(ui::Dialog& dlg);

// The Save File dialog of the frame (proposal in, chosen name out; false when
// the user chose none). Installed by the shell; while empty nothing is saved.
extern std::function<bool(std::string_view proposal, std::string& chosen)> CPF_SAVE_FILE_DIALOG;

}  // namespace kelvora
