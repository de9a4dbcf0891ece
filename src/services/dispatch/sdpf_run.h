#pragma once
// The synthetic dynamic power flow as the menu and the script start it: the
// run, the case's converged flag from its outcome, its trajectories as the
// "Trajectories" plot of the second curve set, and the final case as a row
// of the user-defined tables.

namespace kelvora {

// Status: 0, or the first failing code of the run (its outcome is the
// result line and the case's converged flag).
void SDPF_RUN_AND_RECORD(int& status);

}  // namespace kelvora
