#pragma once
// Static contingency analysis: the options and the contingency list as the
// start-up and the clearing of a case touch them.
//
// The contingency list does not exist yet: clearing it has nothing to do.

#include "core/ftext.h"

namespace kelvora {

// "Restore Base Case": the base case is restored after each contingency.
inline LOGICAL PFCTG_RESTORE_OPTION = L_TRUE;

// Sets the number of static contingencies to 0.
inline void PFCTG_LIST_CLEAR() {}

}  // namespace kelvora
