#pragma once
// Case-wide state beside the MVA base (network/case_base.h): the outcome of the
// last power flow and the case date.

#include "core/ftext.h"
#include "network/case_base.h"

namespace kelvora {

inline LOGICAL PF_CONVERGED = L_FALSE;  // the last power flow converged
// The case holds the angles, flows and swing outputs of the DC power flow run
// last from its command: a solution, but no AC one (PF_CONVERGED is false).
// Anything that solves, rebuilds or puts back the case clears it.
inline bool PF_DC_SOLVED = false;
inline FText<8> CASE_DATE;              // date text written by the case writers

}  // namespace kelvora
