#pragma once
// The optimal power flow run of Run > Optimal Power Flow.

namespace kelvora {

// Runs the optimal power flow on the case in memory. After a converged run
// the case holds a solution of its balances and counts as converged; a run
// that fails leaves the case, and its converged flag, as they were.
void OPF_RUN_AND_RECORD(int& status);

}  // namespace kelvora
