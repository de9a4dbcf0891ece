#pragma once
// Helpers shared by the generation sources: bus-index guards and the walk of
// a bus's unit chain. A walk stops after as many steps as the table has
// records, so a damaged chain cannot loop for ever.

#include "core/params.h"
#include "network/generator/gen.h"

namespace kelvora::gen_detail {

// The unit minimum-MW switch of the run parameters: when it is 0 or less the
// units' minimum MW limits are not honoured (no PMIN total, no lower-limit
// warnings).
inline bool honour_unit_pmin() { return PRM_GENUNIT_MODE > 0; }

inline bool bus_ok(int i) { return i >= 1 && i <= GEN.capacity(); }

inline bool unit_ok(const GenUnitTable& units, int u) { return u >= 1 && u <= units.capacity(); }

// Calls f(u) for every unit on bus i's chain in chain order; f returns false to stop.
template <class F>
void walk_chain(int i, const GenUnitTable& units, F&& f) {
  if (!bus_ok(i)) return;
  int u = GEN[i].LIST;
  for (int steps = 0; unit_ok(units, u) && steps < units.capacity(); ++steps) {
    const int next = units[u].NEXT;
    if (!f(u)) return;
    u = next;
  }
}

template <class F>
void walk_chain(int i, F&& f) {
  walk_chain(i, GENUNIT, static_cast<F&&>(f));
}

// True when the units of bus i carry one common step-up impedance.
bool same_stepup(int i);

// Counts units 1, 2, ... adding step per count until share is covered
// (share <= sum + 1e-6 for a positive direction, share >= sum - 1e-6 for a
// negative one) or ux units are counted.
inline int count_units(double share, double step, int ux, bool upward) {
  int n = 1;
  double sum = step;
  while (n < ux) {
    if (upward ? share <= sum + 0.000001 : share >= sum - 0.000001) break;
    ++n;
    sum += step;
  }
  return n;
}

// Rebuilds every chain from the units' BUS fields in table order, without
// re-totalling the buses.
void relink_chains_only();

}  // namespace kelvora::gen_detail
