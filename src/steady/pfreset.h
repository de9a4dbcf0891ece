#pragma once
// Empties the network held in memory without releasing any table, so that a
// new network can be entered into the same tables through their add
// routines (the case comparison and the controller test bench use it).

namespace kelvora {

// Counts of buses, load units, generating units, branches, DC poles and
// shunt devices to 0; the chain heads, bus load totals, the per-bus shunt
// index, the bus-number index and the same-number links of every allocated
// record cleared. Record contents beyond these stay but are unreachable.
void NETWORK_RESET_COUNTS();

}  // namespace kelvora
