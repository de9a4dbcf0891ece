#pragma once
// The two dialogs of sensitivity analysis. Execution Options: the study type,
// the report layout (controls or dependent variables in the rows; indices or
// estimated new values); Run stores the layout and sets RUN_PERMIT_FLAG.
// Data: the study type with its controls and dependent variables, one
// element at a time.

#include <cstdint>

namespace kelvora {

void SENS_EXEC_DLG_OPEN();
void SENS_DATA_DLG_OPEN();
// Save (false) and Save As (true) of the data dialog: the remembered file
// name and the file dialog belong to the shell, which installs the entry.
// While none is installed the dialog saves nothing.
using SensDataSaveFn = void (*)(bool ask_name);
extern SensDataSaveFn SENS_DATA_SAVE_ENTRY;
// State of the data dialog, kept from one opening to the next.
extern std::int32_t SENS_DLG_TYPE;
extern std::int32_t SENS_DLG_CTRL_KIND;
extern std::int32_t SENS_DLG_FUN_KIND;
extern std::int32_t SENS_DLG_CTRL_ITEM;
extern std::int32_t SENS_DLG_FUN_ITEM;

}  // namespace kelvora
