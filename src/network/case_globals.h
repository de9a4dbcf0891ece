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
// Tools > Restore Initial PF State put the point read back after a run: the
// flags above stay as that run set them, but the case holds no solution of
// it, and the report headings say so. A run that leaves a solution, and
// anything that reads or clears the case, ends it.
inline bool PF_READ_POINT_RESTORED = false;
inline FText<8> CASE_DATE;              // date text written by the case writers

}  // namespace kelvora
