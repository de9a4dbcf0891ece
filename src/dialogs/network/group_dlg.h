#pragma once
// The Group Definition Data dialog (resource 153): the members (areas, zones,
// buses) and names of the generation groups G1, G2 and G3 of the transfer
// groups. The dialog edits a copy of the three groups; Apply makes the groups
// equal to it (group 4 emptied) and marks the members of the case, so that
// the continuation power flow and the security regions work on them. Close
// without Apply drops the changes, after a question when there are any.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/dialog.h"
#include "steady/cpf_group.h"

namespace kelvora {

inline constexpr int GROUP_DIALOG_ID = 153;

namespace groupdlg {
inline constexpr int GROUP_NUMBER = 2092;         // group number 1..3
inline constexpr int NAME = 1544;           // group name (10 characters)
inline constexpr int KIND_AREA = 1494;
inline constexpr int KIND_ZONE = 1495;
inline constexpr int KIND_BUS = 1496;
inline constexpr int ELEMENT_LABEL = 1497;
inline constexpr int ELEMENT = 1498;
inline constexpr int ADD = 1499;
inline constexpr int MEMBERS = 1505;        // the current group's members
inline constexpr int REMOVE = 1503;
inline constexpr int ALL_GROUPS = 1502;     // the three groups with their members
inline constexpr int SAVE_FILE = 2086;
}  // namespace groupdlg

// The save-file dialog of the frame: (proposed name, chosen name) -> chosen.
extern std::function<bool(std::string_view, std::string&)> GROUP_SAVE_FILE_DIALOG;

// Runs the dialog; status 0 when it has run.
void GROUP_DIALOG_OPEN(int& status);
// The menu command: the dialog, then its status through MSG_BOX_STATUS.
void GROUP_DIALOG_MENU();
ui::DialogTemplate GROUP_DIALOG_TEMPLATE();

// Groups 1..3 of GROUP := the records given (factor arrays included), group 4
// emptied, and the group numbers of every area, zone and bus of the case set
// from the lists again. Status of GROUP_CLEAR_ALL.
void GROUP_COMMIT_RECORDS(const std::array<GROUP_REC, 4>& groups, int& status);

}  // namespace kelvora
