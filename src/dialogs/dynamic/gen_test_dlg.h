#pragma once
// The two generator test dialogs: "OMIB Synchronous Generator Parameter
// Test" (one machine, one controller parameter swept) and "Multiple SGEN
// Tests" (step or eigenvalue tests of all or chosen machines). Each fills the
// test-bench settings and the machines' test flags and, on OK or Run, sets
// RUN_PERMIT_FLAG; the run thread of the command reads them afterwards.

namespace kelvora {

inline constexpr int PARAM_TEST_DIALOG = 185;
inline constexpr int STEP_TEST_DIALOG = 129;

void PARAM_TEST_DIALOG_OPEN();
void STEP_TEST_DIALOG_OPEN();

}  // namespace kelvora
