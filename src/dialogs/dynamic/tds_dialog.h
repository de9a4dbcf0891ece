#pragma once
// The Time Domain Simulation Execution Controls dialog (resource 126): on
// Run it stores the options and sets RUN_PERMIT_FLAG.

namespace kelvora {

inline constexpr int TDS_RUN_DIALOG = 126;
void TDS_RUN_DIALOG_OPEN();

}  // namespace kelvora
