#pragma once
// Dynamic model registry: the curve-definition table, the registries of the
// dynamic models, and the start values of the contingency-analysis settings.
//
// None of these tables exists yet. Until they do, allocating, resetting and
// clearing them has nothing to act on: the routines do nothing and succeed.

#include "core/extnum.h"

namespace kelvora {

// Allocates the curve-definition table for records 0..n (status 0, 9000, 9001).
inline void TRENDDEF_ALLOC(int n, int& status) {
  (void)n;
  status = 0;
}
// Curve 0 becomes the time axis ("Time (s)") and the count of curves 0.
inline void TRENDDEF_RESET() {}
// Static-contingency-analysis settings to their start values.
inline void PFCTG_SETTINGS_RESET() {}
// Clears every dynamic-model registry and the instance counts.
inline void DYN_REGISTRY_CLEAR() {}
// Replaces old by new in the bus fields of the tap-changer model instance
// attached to branch i; no model instance exists yet, so there is none to change.
inline void ULTC_RESOLVE_BRANCH(int i, const EXTNUM& old_bus, const EXTNUM& new_bus) {
  (void)i, (void)old_bus, (void)new_bus;
}

}  // namespace kelvora
