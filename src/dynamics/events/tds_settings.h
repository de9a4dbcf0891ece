#pragma once
// Simulation time, generator test-bench settings and the dynamic-contingency
// table, as start-up and the clearing of a case touch them.
//
// The test-bench settings record and the dynamic-contingency table do not
// exist yet: setting their defaults and clearing them has nothing to do.

namespace kelvora {

inline double TDS_SIM_TIME = 15.0;  // simulation time of a time-domain run (s)

// Sets the test-bench settings to their defaults.
inline void GENTEST_SETTINGS_DEFAULT() {}
// Sets the dynamic-contingency count to 0 and blanks all 200 records.
inline void TDSCTG_CLEAR_TABLE() {}

}  // namespace kelvora
