#pragma once
// Static contingency analysis: the options and the contingency list as the
// start-up and the clearing of a case touch them.
//
// The contingency list does not exist yet: clearing it has nothing to do.

#include <cstdint>

#include "core/ftext.h"

namespace kelvora {

// "Restore Base Case": the base case is restored after each contingency.
inline LOGICAL PFCTG_RESTORE_OPTION = L_TRUE;

// Execution options and table sizes; PFCTG_DEFAULTS gives their start-up values.
inline double YFR0 = 50.0;                      // initial Y reduction factor, %
inline LOGICAL PFCTG_YRED_ON = L_FALSE;         // "Enable Y Reduction"
inline LOGICAL PFCTG_RESULTS_TO_UDT = L_FALSE;  // "Add Results to UDT"
inline LOGICAL PFCTG_USE_DCPF = L_FALSE;        // "Use DC Power Flow"
inline std::int32_t PFCTG_NUMBER = 0;           // static contingencies in use
inline std::int32_t PFCTG_SIZE = 0;             // PFCTG records allocated
inline std::int32_t PFEVT_SIZE = 0;             // PFEVT records allocated

// Sets the number of static contingencies to 0.
inline void PFCTG_LIST_CLEAR() {}

}  // namespace kelvora
