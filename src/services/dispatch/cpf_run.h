#pragma once
// The continuation run as the menu and the script start it: the run on its
// own Jacobian store, every converged point recorded in the user-defined
// tables, and the case back at the operating point it started from.

namespace kelvora {

// Status: 0 when the run ended in one of its ways (its outcome is
// PF_LAST_RESULT), otherwise the severe status that stopped it or
// CPF_NOT_AVAILABLE.
// The case's converged flag is then that of the point put back.
void CPF_RUN_AND_RECORD(int& status);

// The last run ended with status 0 and a converged outcome.
extern bool CPF_LAST_RUN_SUCCEEDED;

}  // namespace kelvora
