#pragma once
// The Power Flow Execution Controls dialog: the modal dialog in which the
// user confirms a Newton or a synthetic dynamic power flow and sets the
// options of the normal power-flow set, and the case name under which the
// user-defined tables record the run. Run stores and sets RUN_PERMIT_FLAG;
// Cancel and the close box store nothing.

#include <cstdint>
#include <vector>

#include "platform/ui/dialog.h"

namespace kelvora {

inline constexpr int PF_CTRL_DIALOG_ID = 162;

// Controls of the dialog (ids of its template).
namespace pfdlg {
inline constexpr int FLAT_START = 1148;
inline constexpr int RESET_VOLTAGES = 1190;
inline constexpr int INTERCHANGE = 1027;
inline constexpr int ADD_TO_UDT = 2123;
inline constexpr int UDT_CASE_NAME = 1544;
inline constexpr int MW_MODEL[4] = {1987, 1988, 2139, 2140};    // Original, Constant Z, I, P
inline constexpr int MVAR_MODEL[4] = {2141, 2142, 2143, 2144};  // the same for Mvar
inline constexpr int BLOCK_TAP = 1474;
inline constexpr int DISCRETE_TAP = 1475;
inline constexpr int BLOCK_SHIFT = 2082;
inline constexpr int TAP_ITER = 1145;
inline constexpr int QLIMIT_ITER = 1146;
inline constexpr int DISTRIBUTED_SLACK = 2254;
inline constexpr int BLOCK_SHUNT = 1473;
inline constexpr int SHUNT_ITER = 2138;
inline constexpr int TARGET_MID_RANGE = 2255;
inline constexpr int RUN = 1318;
}  // namespace pfdlg

// The case-name fields that every run dialog shares: a check box "Add Result
// to UDT" and the name field. Fill: enabled with the current case name (or
// "BCase001" while no row has one) when user-defined tables exist, else
// disabled with one blank. Store: when the box is checked, the first 10
// characters become the case name, and a new name starts a new row. False
// when the field cannot be read (nothing stored).
void RUN_DLG_UDT_FILL(ui::Dialog& d, int check_id, int name_id);
bool RUN_DLG_UDT_STORE(const ui::Dialog& d, int check_id, int name_id);

// Fields the run dialogs share: a check box as a logical; an iteration count
// shown as I3 ("***" when it does not fit) and read back as a real with the
// fraction dropped (a value no 32-bit word holds warns with the field's name
// and reads as 0); the four load-model radio buttons (Original, Constant Z,
// I, P = codes 0..3) of one group, shown from a code (none checked outside
// 0..3) and stored as the first checked (the code unchanged when none is).
bool RUN_DLG_CHECKED(const ui::Dialog& d, int id);
void RUN_DLG_SHOW_COUNT(ui::Dialog& d, int id, std::int32_t value);
std::int32_t RUN_DLG_READ_COUNT(const ui::Dialog& d, int id, const char* field_name);
void RUN_DLG_SHOW_LOAD_MODEL(ui::Dialog& d, const int (&ids)[4], std::int32_t code);
void RUN_DLG_STORE_LOAD_MODEL(const ui::Dialog& d, const int (&ids)[4], std::int32_t& code);
void RUN_DLG_ADD_LOAD_MODEL_BUTTONS(std::vector<ui::ControlTemplate>& controls, const int (&ids)[4], int group);

// The template of the dialog (resource 162, its template caption).
ui::DialogTemplate PF_CTRL_DIALOG_TEMPLATE();

// Mode 0 titles the dialog "Power Flow Execution Controls (Newton)", any
// other "Power Flow Execution Controls (SDPF)". Shows it modally and returns
// when it has closed; the outcome is RUN_PERMIT_FLAG and the normal set.
void PF_CTRL_DIALOG_OPEN(int mode);
// The callback of the Run button; does nothing for any other control.
void PF_CTRL_DLG_PROC(ui::Dialog& dlg, int control_id, ui::DlgEvent event);

}  // namespace kelvora
