#pragma once
// Topology processing of the case in memory: every set of nodes that the
// breakers keep together becomes one bus, the switch branches go, pseudo-
// breaker branches join the new buses wherever breakers tie them in the base
// case or in a contingency, and the contingencies are rewritten onto them.

namespace kelvora {

namespace status {
// A node group holds more buses than the work lists do: nothing converted.
inline constexpr int TOPO_GROUP_TOO_LARGE = 2;
}  // namespace status

// Status: 0, 9000 when the work tables cannot be allocated, 2 when a node
// group is too large (nothing converted), or the release status at the end.
void TOPO_PROCESS(int& status);

// Counts of the last run (for the report lines and for callers that check).
struct TopoCounts {
  int buses_initial = 0, buses_removed = 0;
  int branches_initial = 0, switches_removed = 0, pseudo_breakers = 0;
  int events_initial = 0, events_retained = 0, events_final = 0;
  int groups = 0;
};
TopoCounts TOPO_LAST_COUNTS();

}  // namespace kelvora
