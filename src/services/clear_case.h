#pragma once
// Forgetting everything of the old case beside the network tables: file
// names, curve and plot definitions, contingency lists, dynamic registries,
// load growth, sensitivity data and the one-line diagram.

namespace kelvora {

// The tables that runs on the old case left apart from its tables (the
// sensitivity and security-region reports, the static and dynamic
// contingency results, the trip log):
// they describe a case no longer in memory once another network is read.
void CASE_RESULTS_CLEAR();

// Calls the clearing routine of each owning subsystem in a fixed order.
void CLEAR_ALL_DATA();

// The empty case of File > New: everything cleared, then bus 1, swing,
// area 1, substation 1.
void CASE_NEW_DEFAULT(int& status);

}  // namespace kelvora
