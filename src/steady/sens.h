#pragma once
// Sensitivity analysis data.
//
// The sensitivity tables and their work file do not exist yet: clearing them
// has nothing to do.

namespace kelvora {

// Sets the counts of the sensitivity data to 0 and closes the work file (unit 12).
inline void SENS_DATA_CLEAR() {}

}  // namespace kelvora
