#pragma once
// The continuation run as the menu and the script start it: the run on its
// own Jacobian store, every converged point recorded in the user-defined
// tables, the case's converged flag from the outcome.

namespace kelvora {

// Status: 0 when the run ended in one of its ways (its outcome is
// PF_LAST_RESULT), otherwise the severe status that stopped it or
// CPF_NOT_AVAILABLE.
void CPF_RUN_AND_RECORD(int& status);

}  // namespace kelvora
