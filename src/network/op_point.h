#pragma once
// The operating point of the network tables (voltages and equation codes,
// generation, shunts, loads, branch switching and control states) in one of
// the eight slots and back.

namespace kelvora {

// k from 1 to 8; other values do nothing.
void NETWORK_POINT_SAVE(int k);
void NETWORK_POINT_RESTORE(int k);

}  // namespace kelvora
