#pragma once
// Dynamic model registry: the curve-definition table, the registries of the
// dynamic models, and the start values of the contingency-analysis settings.

#include "core/extnum.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/trends/trend_store.h"

namespace kelvora {

// Static-contingency-analysis start-up state: the options the parameter file
// does not hold and the sizes of the contingency and event tables.
void PFCTG_DEFAULTS();
// The current DC pole record back to the state the pole-table allocation
// gives every record. Nothing when no record is designated.
void DCPOLE_RESET_CURRENT();
// Replaces old by new in the bus fields of the tap-changer model instance
// attached to branch i (nothing when the branch carries none).
void ULTC_RESOLVE_BRANCH(int i, const EXTNUM& old_bus, const EXTNUM& new_bus);

}  // namespace kelvora
