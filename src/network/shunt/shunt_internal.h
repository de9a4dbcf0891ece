#pragma once
// Helpers shared by the shunt sources; not part of the public interface.

#include "network/shunt/shunt.h"

namespace kelvora {

// i names a device in use (1..SHUNT_COUNT).
bool shunt_valid_index(int i);
// The device of internal bus b, 0 when b is outside the index or has none.
int shunt_at_bus_index(int b);
// BMAX and BMIN of the device from its sets, without any message.
void shunt_range(SHUNT_REC& r);

}  // namespace kelvora
