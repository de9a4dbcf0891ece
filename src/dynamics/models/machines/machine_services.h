#pragma once
// Services of the machine and dynamic-load models that the network tables
// call when units move between buses.

#include "core/extnum.h"

namespace kelvora {

// Copies the machine model of (source, group) with its controller records to
// the target bus (controlled bus ctrl) when the target has none for that group.
void MACH_COPY_TO_BUS(const EXTNUM& source, int group, const EXTNUM& target, const EXTNUM& ctrl);
// Deletes the machine model of (bus, group) with its controller records.
void MACH_DELETE(const EXTNUM& bus, int group);
// Appends, for every bus-kind dynamic-load input record of old_bus, a copy for new_bus.
void LOADIN_COPY_TO_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus);

}  // namespace kelvora
