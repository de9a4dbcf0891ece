#pragma once
// Simulation time, generator test-bench settings and the dynamic-contingency
// table, as start-up and the clearing of a case touch them.
//
// The test-bench settings record does not exist yet: setting its defaults has
// nothing to do.

#include <cmath>

#include "dynamics/events/tdsctg.h"

namespace kelvora {

inline double TDS_SIM_TIME = 15.0;  // simulation time of a time-domain run (s)

// The longest simulation time accepted (s): the largest the time field of
// the run's lines (the status bar's "Time=" and the "Mismatch(" lines, ten
// columns with four decimals) can show. Beyond it those lines would all read
// asterisks, and at the smallest step allowed (1e-5 s) it already takes 1e10
// steps.
inline constexpr double TDS_SIM_TIME_MAX = 99999.9999;

// True for an end time a run can reach: a finite number up to
// TDS_SIM_TIME_MAX (what a negative one means is the caller's).
inline bool TDS_SIM_TIME_VALID(double t) { return std::isfinite(t) && t <= TDS_SIM_TIME_MAX; }

// Sets the test-bench settings to their defaults.
inline void GENTEST_SETTINGS_DEFAULT() {}

}  // namespace kelvora
