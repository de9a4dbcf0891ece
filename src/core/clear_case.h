#pragma once
// Forgetting everything of the old case beside the network tables: file
// names, curve and plot definitions, contingency lists, dynamic registries,
// load growth, sensitivity data and the one-line diagram.

namespace kelvora {

// Calls the clearing routine of each owning subsystem in a fixed order.
void CLEAR_ALL_DATA();

}  // namespace kelvora
