#pragma once
// Dynamic model registry: the curve-definition table, the registries of the
// dynamic models, and the start values of the contingency-analysis settings.
//
// The curve-definition table and the tap-changer table do not exist yet:
// allocating, resetting and resolving them has nothing to act on.

#include "core/extnum.h"
#include "dynamics/models/registry/din.h"

namespace kelvora {

// Allocates the curve-definition table for records 0..n (status 0, 9000, 9001).
inline void TRENDDEF_ALLOC(int n, int& status) {
  (void)n;
  status = 0;
}
// Curve 0 becomes the time axis ("Time (s)") and the count of curves 0.
inline void TRENDDEF_RESET() {}
// Static-contingency-analysis start-up state: the options the parameter file
// does not hold and the sizes of the contingency and event tables.
void PFCTG_DEFAULTS();
// The current DC pole record back to the state the pole-table allocation
// gives every record. Nothing when no record is designated.
void DCPOLE_RESET_CURRENT();
// Replaces old by new in the bus fields of the tap-changer model instance
// attached to branch i; no model instance exists yet, so there is none to change.
inline void ULTC_RESOLVE_BRANCH(int i, const EXTNUM& old_bus, const EXTNUM& new_bus) {
  (void)i, (void)old_bus, (void)new_bus;
}

}  // namespace kelvora
