#pragma once
// Simulation time, generator test-bench settings and the dynamic-contingency
// table, as start-up and the clearing of a case touch them.
//
// The test-bench settings record does not exist yet: setting its defaults has
// nothing to do.

#include "dynamics/events/tdsctg.h"

namespace kelvora {

inline double TDS_SIM_TIME = 15.0;  // simulation time of a time-domain run (s)

// Sets the test-bench settings to their defaults.
inline void GENTEST_SETTINGS_DEFAULT() {}

}  // namespace kelvora
