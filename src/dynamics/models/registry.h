#pragma once
// Dynamic model registry: the curve-definition table, the registries of the
// dynamic models, and the start values of the contingency-analysis settings.
//
// None of these tables exists yet. Until they do, allocating, resetting and
// clearing them has nothing to act on: the routines do nothing and succeed.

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

}  // namespace kelvora
