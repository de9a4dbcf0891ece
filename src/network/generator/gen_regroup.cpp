// Regrouping of imported units: afterwards every group of every bus holds
// units with identical PMIN, PMAX, QMIN and QMAX, because the capability-group
// logic takes a group's limits from its first unit.

#include <algorithm>
#include <array>
#include <cmath>

#include "network/bus/bus.h"
#include "network/generator/gen_groups.h"
#include "network/generator/gen_internal.h"

namespace kelvora {

using gen_detail::walk_chain;

namespace {

struct Limits {
  double pmin, pmax, qmin, qmax;
};

Limits limits_of(const GENUNIT_REC& g) { return {g.PMIN, g.PMAX, g.QMIN, g.QMAX}; }

bool equal_exactly(const Limits& a, const Limits& b) {
  return a.pmin == b.pmin && a.pmax == b.pmax && a.qmin == b.qmin && a.qmax == b.qmax;
}

bool within(const Limits& a, const Limits& b) {
  constexpr double tol = 0.000001;
  return std::abs(a.pmin - b.pmin) <= tol && std::abs(a.pmax - b.pmax) <= tol &&
         std::abs(a.qmin - b.qmin) <= tol && std::abs(a.qmax - b.qmax) <= tol;
}

// Regroups one bus. When the bus would need more group numbers than GLIST
// holds, the bus is left with the groups made so far (each still valid as
// far as it was processed).
void regroup_bus(int i) {
  std::array<int, GEN_REGROUP_MAX_GROUPS + 1> glist{};
  int n = 0;
  walk_chain(i, [&](int u) {
    const int g = GENUNIT[u].GROUP;
    if (std::find(glist.begin() + 1, glist.begin() + 1 + n, g) != glist.begin() + 1 + n) return true;
    if (n >= GEN_REGROUP_MAX_GROUPS) return false;
    glist[++n] = g;
    return true;
  });
  int maxg = 0;
  for (int j = 1; j <= n; ++j) maxg = std::max(maxg, glist[j]);

  for (int j = 1; j <= n; ++j) {
    const int g = glist[j];
    bool have_ref = false;
    Limits ref{};
    bool full = false;
    walk_chain(i, [&](int u) {
      GENUNIT_REC& unit = GENUNIT[u];
      if (unit.GROUP != g) return true;
      if (!have_ref) {
        ref = limits_of(unit);
        have_ref = true;
        return true;
      }
      if (equal_exactly(limits_of(unit), ref)) return true;
      if (n >= GEN_REGROUP_MAX_GROUPS) {
        full = true;
        return false;
      }
      ++maxg;
      glist[++n] = maxg;
      unit.GROUP = maxg;
      // Later units equal to the reference go with it, whatever their group;
      // they are separated again when the new group is processed.
      int v = unit.NEXT;
      for (int steps = 0; gen_detail::unit_ok(GENUNIT, v) && steps < GENUNIT.capacity(); ++steps) {
        if (within(limits_of(GENUNIT[v]), ref)) GENUNIT[v].GROUP = maxg;
        v = GENUNIT[v].NEXT;
      }
      return true;
    });
    if (full) return;
  }
}

}  // namespace

void GEN_REGROUP_UNITS() {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!gen_detail::bus_ok(i) || GEN[i].LIST == 0) continue;
    regroup_bus(i);
  }
}

}  // namespace kelvora
