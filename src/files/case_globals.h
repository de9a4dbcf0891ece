#pragma once
// Case-wide state beside the MVA base (files/case_base.h): the outcome of the
// last power flow and the case date.
//
// DRAWING_CLEAR stands here until the one-line diagram exists: while there is
// no diagram there is no symbol to delete, so it does nothing and succeeds.

#include "core/ftext.h"
#include "network/case_base.h"

namespace kelvora {

inline LOGICAL PF_CONVERGED = L_FALSE;  // the last power flow converged
inline FText<8> CASE_DATE;              // date text written by the case writers

// Deletes every element symbol of the one-line diagram.
inline void DRAWING_CLEAR(int& status) { status = 0; }

}  // namespace kelvora
