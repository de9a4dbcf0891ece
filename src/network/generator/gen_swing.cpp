// Swing-bus generation checks and the choice of a swing bus for an island
// that the island search left without one.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/messages.h"
#include "network/case_base.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_internal.h"
#include "network/bus/swing.h"

namespace kelvora {

using gen_detail::bus_ok;

// Gives one class for the whole case: 0 nothing, 1 MW only, 2 Mvar only, 3 both. The class builds
// up over the type 3 buses, so a 3 may come from an MW violation at one bus and an Mvar violation
// at another.
void SWING_GEN_LIMIT_CHECK(int& violation_class) {
  violation_class = 0;
  // With a base of 100, t is 10. A PMAX of 200 is then exceeded above 200 + 10 + 10 = 220, while
  // the low MW side is tested against -10 and not against PMIN.
  const double t = 0.1 * SYSTEM_MVA_BASE;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!bus_ok(i) || BUS_GET_TYPE(i) != 3) continue;
    const GEN_REC& r = GEN[i];
    // Comparisons with NaN are false, so an undefined value is no violation.
    const bool mw = r.PG > r.PMAX + 0.05 * std::abs(r.PMAX) + t || r.PG < -t;
    const bool mvar = r.QG > r.QMAX + 0.05 * std::abs(r.QMAX) + t || r.QG < r.QMIN - 0.05 * std::abs(r.QMIN) - t;
    if (mw) violation_class = violation_class == 0 ? 1 : (violation_class == 2 ? 3 : violation_class);
    if (mvar) violation_class = violation_class == 0 ? 2 : (violation_class == 1 ? 3 : violation_class);
  }
}

void SWING_MVAR_MARGIN() {
  for (int k = 1; k <= SWINGLIST.count(); ++k) {
    const int i = SWINGLIST[k].BUS;
    if (!bus_ok(i)) continue;
    if (GEN[i].QMAX - GEN[i].QMIN < 0.01) {
      EXTNUM n;
      BUS_GET_EXTNUM(i, n);
      MSG_FORMAT_LINE("('Warning(Gen): Insuficient MVAR margin at swing bus ',A9)", {EXTNUM_TO_TEXT(n)});
    }
  }
}

void GEN_LIMIT_VIOLATION_COUNTS(std::array<int, 6>& counters) {
  counters.fill(0);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!bus_ok(i)) continue;
    const int type = BUS_GET_TYPE(i);
    if (type != 2 && type != 3) continue;
    const GEN_REC& r = GEN[i];
    if (r.PG < r.PMIN - 0.001) {
      ++counters[0];
    } else if (r.PG > r.PMAX + 1000.0) {
      ++counters[1];
    }
    if (r.QG < r.QMIN - 0.001) {
      ++counters[2];
    } else if (r.QG > r.QMAX + 1000.0) {
      ++counters[3];
    }
  }
}

void SWING_PICK_FOR_ISLAND(LOGICAL& found) {
  found = L_FALSE;
  if (BUS_COUNT() < 1) return;
  double best = 0.0;
  int pick = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!bus_ok(i) || BUS[i].ISLAND != 1) continue;
    const double range = GEN[i].PMAX - GEN[i].PMIN;
    // The strict comparison against a start of 0.0 leaves out buses without a positive range and
    // lets the lowest index win a tie.
    if (range > best && GEN[i].LIST > 0) {
      best = range;
      pick = i;
    }
  }
  if (pick == 0) return;
  SWING_TAKE_FOR_ISLAND(pick, found);
}

std::vector<int> SWING_CANDIDATES_BY_RANGE() {
  std::vector<int> order;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (bus_ok(i) && GEN[i].LIST > 0 && GEN[i].PMAX - GEN[i].PMIN > 0.0) order.push_back(i);
  }
  // The stable sort keeps buses of equal range in index order, the same tie rule as in
  // SWING_PICK_FOR_ISLAND.
  std::stable_sort(order.begin(), order.end(),
                   [](int a, int b) { return GEN[a].PMAX - GEN[a].PMIN > GEN[b].PMAX - GEN[b].PMIN; });
  return order;
}

void SWING_TAKE_FOR_ISLAND(int i, LOGICAL& found) {
  found = L_FALSE;
  // The append comes first because it takes the bus type and PG as they stand before
  // BUS_MAKE_SWING. If it is refused, neither the bus nor SWING_AUTO_COUNT is touched and found
  // stays false.
  if (!SWINGLIST_APPEND(i, BUS_GET_TYPE(i), GEN[i].PG)) return;
  ++SWING_AUTO_COUNT;
  BUS_MAKE_SWING(i);
  found = L_TRUE;
}

}  // namespace kelvora
