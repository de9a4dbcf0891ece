#pragma once
// The Optimal Power Flow Execution Controls dialog: shows the objective
// type, lets the user set the interior point's and the transformer and shunt
// options and the case name of the user-defined tables, and permits the run.
// Run stores and sets RUN_PERMIT_FLAG; Cancel and the close box store nothing.

#include "platform/ui/dialog.h"

namespace kelvora {

inline constexpr int OPF_DIALOG_ID = 177;

namespace opfdlg {
inline constexpr int OBJECTIVE = 2191;
inline constexpr int CENTER = 2182;
inline constexpr int UPDATE_BARRIER = 2183;
inline constexpr int EQUAL_STEPS = 2192;
inline constexpr int BLOCK_TAP = 2185;
inline constexpr int DISCRETE_TAP = 2186;
inline constexpr int BLOCK_SHIFT = 2187;
inline constexpr int BLOCK_SHUNT = 2188;
inline constexpr int ADD_TO_UDT = 2190;
inline constexpr int UDT_CASE_NAME = 2189;
}  // namespace opfdlg

ui::DialogTemplate OPF_DIALOG_TEMPLATE();
// Shows the dialog modally; returns when it has closed.
void OPF_DIALOG_OPEN();
// The callback of the Run button; does nothing for any other control.
void OPF_DIALOG_APPLY(ui::Dialog& dlg, int control_id, ui::DlgEvent event);

}  // namespace kelvora
