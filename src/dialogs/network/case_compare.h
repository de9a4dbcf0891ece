#pragma once
// Compare Cases: the case in memory against a power-flow case file. The case
// in memory is copied into the backup tables, the file is read into the live
// tables, the differences are written to the message window class by class
// (buses, generating units, load units, shunt devices, branches), and then
// the case in memory is put back, unless the options ask to keep the file's
// case in its place.

#include <functional>
#include <string_view>

#include "core/ftext.h"
#include "platform/ui/dialog.h"

namespace kelvora {

inline constexpr int PF_COMPARE_DIALOG_ID = 182;

namespace pfcompare {
inline constexpr int BUS_DATA = 2206;
inline constexpr int GEN_DATA = 2207;
inline constexpr int LOAD_DATA = 2208;
inline constexpr int SHUNT_DATA = 2209;
inline constexpr int BRANCH_DATA = 2210;
inline constexpr int REPLACE = 2213;
inline constexpr int VOLTAGE_THRESHOLD = 1544;
inline constexpr int ANGLE_THRESHOLD = 2211;
inline constexpr int MVA_THRESHOLD = 2212;
}  // namespace pfcompare

struct CompareOptions {
  LOGICAL bus = L_TRUE;
  LOGICAL generation = L_TRUE;
  LOGICAL load = L_TRUE;
  LOGICAL shunt = L_TRUE;
  LOGICAL branch = L_TRUE;
  // Keep the file's case loaded after the comparison (the dialog shows the
  // box checked; unchecked, the case in memory is put back).
  LOGICAL replace = L_TRUE;
  double voltage_threshold = 0.005;  // pu
  double angle_threshold = 1.0;      // degrees
  double mva_threshold = 0.5;        // MW and Mvar
};

extern CompareOptions COMPARE_OPTIONS;
// Set by OK of the options dialog; the command goes on only when it is set.
extern LOGICAL COMPARE_OK_FLAG;

void COMPARE_CASES_DEFAULTS();
// The modal options dialog (resource 182).
void PF_COMPARE_DIALOG();
ui::DialogTemplate PF_COMPARE_DIALOG_TEMPLATE();

// The case in memory into the backup tables; on success the live network is
// emptied. Status 0 or the backup's allocation status.
void COMPARE_CASES_LOAD(int& status);
// The report over the live tables (current case, read from the file) and the
// backup tables (previous case), then keep or restore. Status 0 or that of
// the restore and rebuild.
void COMPARE_CASES_REPORT(int& status);

// Everything after the options dialog and the choice of a file: the kind
// check, the header, the backup, the read, the report, the restore and the
// closing line. read_ok is called with the name when the read had status 0
// (the recent-file list). Returns true when the file's case stays loaded.
bool COMPARE_CASES_WITH_FILE(std::string_view name, const std::function<void(std::string_view)>& read_ok);

}  // namespace kelvora
