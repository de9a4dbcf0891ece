#pragma once
// Case-wide values that the case readers set and every subsystem reads.

namespace kelvora {

// System MVA base of the case in memory, MVA: the per-unit base of every
// power value. 100 unless the case read sets another.
extern double SYSTEM_MVA_BASE;
// The same value under the name the case-file layouts give it.
inline double& SYSTEM_BASE_MVA = SYSTEM_MVA_BASE;

}  // namespace kelvora
