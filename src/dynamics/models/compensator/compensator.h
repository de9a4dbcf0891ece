#pragma once
// Static var compensator and controlled series compensator records as the
// branch and shunt edits see them: when a bus is renumbered, split or merged,
// the models follow it.
//
// The series compensator table is not built yet, so no model is attached to
// any branch: its operation finds nothing to change, which is exactly its
// effect on a case without such models.

#include "core/extnum.h"

namespace kelvora {

// Replaces old by new in the six bus fields of the controlled series
// compensator model attached to branch i (found by the branch's present ends
// and circuit id). Nothing when the branch has none.
inline void TCSC_RENUMBER_BUS(int i, const EXTNUM& old_bus, const EXTNUM& new_bus) {
  (void)i, (void)old_bus, (void)new_bus;
}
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
