#pragma once
// Two-terminal DC links: the pole operations that bus edits call so that the
// links follow a renumbered, split or merged bus.
//
// The DC-pole table is not read by any case reader yet, so it holds no pole
// and these operations have nothing to move.

#include <vector>

#include "core/extnum.h"

namespace kelvora {

// Number of DC poles in the case.
int DCPOLE_COUNT();
// Every pole whose rectifier bus (otherwise inverter bus) is old_bus takes new_bus there.
void DCPOLE_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus);
// Every pole whose rectifier bus (otherwise inverter bus) is the removed bus takes the kept bus.
void DCPOLE_RECONNECT_BUS(const EXTNUM& kept, const EXTNUM& removed);
// Poles k = 1, 2, ... flagged in flags (stopping at the first 0) move from old_bus to new_bus.
void HVDC_LIST_AT_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus, const std::vector<int>& flags);

}  // namespace kelvora
