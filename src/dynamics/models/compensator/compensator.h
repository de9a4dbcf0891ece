#pragma once
// Static var compensator and controlled series compensator records as the
// branch and shunt edits see them: when a bus is renumbered, split or merged,
// the models follow it.
//
// The static var compensators follow their buses through their table; the
// series compensators through TCSC_RENUMBER_BUS of theirs.

#include "core/extnum.h"
#include "dynamics/models/compensator/csc.h"  // TCSC_RENUMBER_BUS

namespace kelvora {

// The first static var compensator at old_bus moves to new_bus (and its
// control bus when that was old_bus). Nothing when there is none.
void SVC_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus);
// Removes the first static var compensator at the bus and its registry
// entry. Nothing when there is none.
void SVC_REMOVE_AT_BUS(const EXTNUM& bus);
// Appends a copy of the first static var compensator of old_bus at new_bus.
// Nothing when old_bus has none.
void SVC_COPY_TO_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus);

}  // namespace kelvora
