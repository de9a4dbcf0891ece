#pragma once
// Case-wide backup and restore of the network tables, the backup of the
// working power-flow option set, the five run options of scripts, and the
// converged flag. The eight operating-point slots live in steady.

#include "core/ftext.h"
#include "steady/op_slots.h"

namespace kelvora {

// Whole copies of the network tables into their T copies and back, in a
// fixed order, and of the load-model records of the dynamic data; each
// stops at the first non-zero status (9000, 9001). The adjacency lists,
// remote-control chains and area and substation records are not copied:
// rebuild the adjacency (BRANCH_LINK_ALL) after a restore.
void CASE_BACKUP_ALL(int& status);
void CASE_RESTORE_ALL(int& status);

// The working option set into the backup set and back.
void PF_SETTINGS_SAVE();
void PF_SETTINGS_RESTORE();

// Words 10 to 14 of the normal option set as scripts see them: TAP = not
// block taps, TDSCR = discrete taps, SHUNT = not block shunts, INCHG = area
// interchange, SHIFT = not block phase shifters.
void RUN_OPTIONS_GET(LOGICAL& tap, LOGICAL& tdscr, LOGICAL& shunt, LOGICAL& inchg, LOGICAL& shift);
void RUN_OPTIONS_SET(LOGICAL tap, LOGICAL tdscr, LOGICAL shunt, LOGICAL inchg, LOGICAL shift);

// Run settings that a network file sets for its own case: an Anarede file's
// DOPC and DCTE records (tap-changer control, mismatch tolerance, voltage
// threshold of the loads, smallest impedance) and a binary case's tolerance.
// They govern that case: while a file is read (between READ_BEGIN and
// READ_END) a setting is stored through CASE_RUN_SETTING_SET, which keeps the
// value it replaces; when another network is read, every setting the earlier
// case file set and the new one does not goes back to that value, unless the
// user has changed it since. A read that fails puts back what it set. Outside
// a read, CASE_RUN_SETTING_SET only stores (a script's inline DOPC card).
enum class CaseRunSetting { MISMATCH_TOL, VCONST_P, ZMIN, TAP };
void CASE_RUN_SETTINGS_READ_BEGIN();
void CASE_RUN_SETTINGS_READ_END(bool network_read);
void CASE_RUN_SETTING_SET(CaseRunSetting which, double value);

// The last power flow on the current case converged.
LOGICAL PF_CONVERGED_FLAG();

}  // namespace kelvora
