// Generating units: adding from the staged record, the per-bus chains,
// re-totalling a bus, lookups, removal, compaction and relinking.

#include <algorithm>
#include <cmath>

#include "core/params.h"
#include "core/status.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_internal.h"

namespace kelvora {

using gen_detail::bus_ok;
using gen_detail::walk_chain;

namespace {

// Appends the staged record as unit GENUNIT_COUNT + 1, growing the table when
// the new count reaches the capacity. A failed growth leaves the count as it
// was, so no index names a record that does not exist.
void append_staged(int& status) {
  status = status::OK;
  const int n = GENUNIT_COUNT + 1;
  if (n >= GENUNIT.capacity() || n >= GENUNIT_CAPACITY) {
    // Starts from the larger of the two capacities in case they differ. With GENUNIT_CAPACITY 50,
    // a table of 200 and n = 60 the loop does not run, and only the counter is brought up to 200.
    int capacity = std::max(GENUNIT_CAPACITY, GENUNIT.capacity());
    while (n >= capacity) {
      GENUNIT_GROW(capacity, status);
      if (status != status::OK) return;
    }
    GENUNIT_CAPACITY = capacity;
  }
  GENUNIT_COUNT = n;
  GENUNIT[n] = GENUNIT_STAGED;
  // A unit added after an operating point was saved has no values of its own
  // in that slot: it keeps what it was added with instead of whatever the
  // staged record carried.
  GENUNIT_REC& g = GENUNIT[n];
  g.STB.fill(g.STAT);
  g.PGB.fill(g.PGEN);
  g.QGB.fill(g.QGEN);
  // A unit whose bus is not found still counts in the table but hangs on no chain, and the next
  // GENUNIT_COMPACT drops it.
  const int i = BUS_FIND_INDEX(GENUNIT[n].BUS);
  if (i > 0) {
    GEN_LINK_UNIT(i, n);
    GEN_SUM_UNITS(i);
  }
}

// Heads are cleared first so that every chain is built anew in ascending unit order. Totals are
// refreshed only for buses that receive a unit; a bus left without units keeps its old totals
// here.
void relink_all() {
  for (int i = 1; i <= GEN.capacity(); ++i) GEN[i].LIST = 0;
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    const int i = BUS_FIND_INDEX(GENUNIT[u].BUS);
    if (i > 0 && bus_ok(i)) {
      GEN_LINK_UNIT(i, u);
      GEN_SUM_UNITS(i);
    }
  }
}

}  // namespace

namespace gen_detail {
// Leaves the bus totals alone, unlike relink_all: GEN_STATE_RESTORE has just put back the saved PG
// and QG, and summing the units would overwrite them.
void relink_chains_only() {
  for (int i = 1; i <= GEN.capacity(); ++i) GEN[i].LIST = 0;
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    const int i = BUS_FIND_INDEX(GENUNIT[u].BUS);
    if (i > 0 && bus_ok(i)) GEN_LINK_UNIT(i, u);
  }
}
}  // namespace gen_detail

void GENUNIT_ADD_FROM_TEMP(int& status) { append_staged(status); }

void GEN_LINK_UNIT(int i, int u) {
  if (!bus_ok(i) || u < 1 || u > GENUNIT.capacity()) return;
  // The record may carry a link from an earlier chain or from the staged record. As the new tail
  // it must end the chain, so the link is cleared before the walk.
  GENUNIT[u].NEXT = 0;
  if (GEN[i].LIST == 0) {
    GEN[i].LIST = u;
    return;
  }
  int last = 0;
  walk_chain(i, [&](int v) {
    last = v;
    return true;
  });
  // If u was already on the chain, clearing its NEXT made it the tail, and this test keeps it from
  // pointing at itself.
  if (last > 0 && last != u) GENUNIT[last].NEXT = u;
}

// Rebuilds the bus record from its chain in two passes, since the shares need the finished totals.
// Call it after any change to a unit's output, limits, status or chain, or the bus values go
// stale.
void GEN_SUM_UNITS(int i) {
  if (!bus_ok(i)) return;
  double pg = 0, qg = 0, qmax = 0, qmin = 0, pmax = 0, pmin = 0, partic = 0, avail = 0;
  int n = 0;
  walk_chain(i, [&](int u) {
    const GENUNIT_REC& g = GENUNIT[u];
    if (IS_TRUE(g.STAT)) {
      pg += g.PGEN;
      qg += g.QGEN;
      qmax += g.QMAX;
      qmin += g.QMIN;
      pmax += g.PMAX;
      pmin += g.PMIN;
      partic += g.PARTIC;
      ++n;
    }
    // Availability ignores STAT: a unit that is out of service still counts its PMAX unless BLCK
    // is set. The sum is not held to GEN_LIMIT_CAP as PMAX is.
    if (!IS_TRUE(g.BLCK)) avail += g.PMAX;
    return true;
  });
  GEN_REC& r = GEN[i];
  r.PG = pg;
  r.PMIN = gen_detail::honour_unit_pmin() ? pmin : 0.0;
  r.PMAX = std::min(pmax, GEN_LIMIT_CAP);
  r.QG = qg;
  r.QMIN = qmin;
  r.QMAX = std::min(qmax, GEN_LIMIT_CAP);
  // PARTIC is in percent, so a single unit with 100 gives a VCPART of 1.0.
  r.VCPART = partic * 0.01;
  r.PAVAIL = avail;
  walk_chain(i, [&](int u) {
    GENUNIT_REC& g = GENUNIT[u];
    if (n == 0) {
      g.PSHARE = 0.0;
      g.QSHARE = 0.0;
    } else if (IS_TRUE(g.STAT)) {
      // Units at 30 and 10 get shares of 0.75 and 0.25. A total of zero or less cannot serve as a
      // divisor, so the n units in service then share equally. Units out of service keep their
      // former share as long as another unit runs.
      g.PSHARE = pg > 0 ? g.PGEN / pg : 1.0 / n;
      g.QSHARE = qg > 0 ? g.QGEN / qg : 1.0 / n;
    }
    return true;
  });
}

int GEN_UNITS_IN_SERVICE(int i) {
  int n = 0;
  walk_chain(i, [&](int u) {
    if (IS_TRUE(GENUNIT[u].STAT)) ++n;
    return true;
  });
  return n;
}

int GEN_UNIT_COUNT(int i) {
  int n = 0;
  walk_chain(i, [&](int) {
    ++n;
    return true;
  });
  return n;
}

int GEN_FIND_UNIT(const EXTNUM& bus, const FText<2>& id) {
  const int i = BUS_FIND_INDEX(bus);
  int found = 0;
  walk_chain(i, [&](int u) {
    if (GENUNIT[u].ID == id) {
      found = u;
      return false;
    }
    return true;
  });
  return found;
}

// Returns 1 for a blank identifier, 2 when the bus already has a unit with it and 0 when no such
// unit is found.
int GEN_UNIT_ID_STATUS(const EXTNUM& bus, const FText<2>& id) {
  if (id.blank()) return 1;
  return GEN_FIND_UNIT(bus, id) > 0 ? 2 : 0;
}

void GENUNIT_BUS_AND_ID(int u, EXTNUM& bus, FText<2>& id) {
  if (u < 1 || u > GENUNIT.capacity()) return;
  bus = GENUNIT[u].BUS;
  id = GENUNIT[u].ID;
}

// Looks at the head of the chain alone; a unit of group g further down does not make this true.
bool GEN_FIRST_UNIT_IN_GROUP(int i, int g) {
  if (!bus_ok(i)) return false;
  const int u = GEN[i].LIST;
  return u >= 1 && u <= GENUNIT.capacity() && GENUNIT[u].GROUP == g;
}

void GEN_SPREAD_Q_BY_QMAX(int i, GenUnitTable& units, double q) {
  double s = 0.0;
  walk_chain(i, units, [&](int u) {
    if (IS_TRUE(units[u].STAT)) s += units[u].QMAX;
    return true;
  });
  // With QMAX 60 and 20 and q = 40 the units get 30 and 10. When the QMAX sum is practically zero
  // there is no basis for sharing, and QGEN becomes 0 on the whole chain, units out of service
  // included.
  const bool share = std::abs(s) > 1e-7;
  walk_chain(i, units, [&](int u) {
    if (!share) {
      units[u].QGEN = 0.0;
    } else if (IS_TRUE(units[u].STAT)) {
      units[u].QGEN = q * units[u].QMAX / s;
    }
    return true;
  });
}

void GEN_SPREAD_P_CHANGE_BY_PMAX(int i, GenUnitTable& units, double p) {
  double sum = 0.0, s = 0.0;
  int n = 0;
  walk_chain(i, units, [&](int u) {
    if (IS_TRUE(units[u].STAT)) {
      sum += units[u].PGEN;
      s += units[u].PMAX;
      ++n;
    }
    return true;
  });
  // Only the difference is spread, so the units keep their present pattern. Outputs 50 and 30 with
  // PMAX 100 and 60 and p = 100 leave 20 to spread as 12.5 and 7.5, giving 62.5 and 37.5. The
  // results are not held to the unit limits.
  const double change = p - sum;
  if (n == 0 || change == 0.0) return;
  const bool by_pmax = std::abs(s) > 1e-7;
  walk_chain(i, units, [&](int u) {
    if (IS_TRUE(units[u].STAT)) units[u].PGEN += change * (by_pmax ? units[u].PMAX / s : 1.0 / n);
    return true;
  });
}

void GEN_UNITS_ALL_OFF(int i) {
  walk_chain(i, [&](int u) {
    GENUNIT[u].STAT = L_FALSE;
    return true;
  });
}

void GEN_UNIT_REMOVE(const EXTNUM& bus, const FText<2>& id, int& status) {
  status = status::OK;
  const int u = GEN_FIND_UNIT(bus, id);
  // Bus number 0 marks the unit for removal, because compaction keeps only units whose bus is
  // found. Compaction renumbers the units, so indices held by a caller no longer apply afterwards.
  if (u > 0) GENUNIT[u].BUS = EXTNUM_FROM_INT(0);
  GENUNIT_COMPACT(status);
  if (status != status::OK) return;
  // Relinking sums only buses that still have units. This pass brings the totals of a bus that
  // lost its last unit to zero.
  for (int i = 1; i <= BUS_COUNT(); ++i) GEN_SUM_UNITS(i);
}

// Only marks the units and empties the chain. The records stay in the table until GENUNIT_COMPACT
// runs, and the bus totals stay until the bus is summed again.
void GEN_DETACH_BUS_UNITS(const EXTNUM& bus) {
  const int i = BUS_FIND_INDEX(bus);
  if (!bus_ok(i)) return;
  walk_chain(i, [&](int u) {
    GENUNIT[u].BUS = EXTNUM_FROM_INT(0);
    return true;
  });
  GEN[i].LIST = 0;
}

// Compaction keeps its transfer copy local: GENUNITT may hold a backup.
void GENUNIT_COMPACT(int& status) {
  status = status::OK;
  GenUnitTable kept;
  if (!kept.allocate(std::max(GENUNIT.capacity(), 0), GENUNIT_REC{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  int k = 0;
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    if (BUS_FIND_INDEX(GENUNIT[u].BUS) > 0) kept[++k] = GENUNIT[u];
  }
  // Copies the full capacity and not just k records, so that the slots above the new count become
  // blank records.
  for (int u = 1; u <= GENUNIT.capacity(); ++u) GENUNIT[u] = kept[u];
  GENUNIT_COUNT = k;
  // The kept records still hold NEXT values that use the old numbering, so the chains must be
  // rebuilt before anyone walks them.
  relink_all();
}

void GEN_RELINK_ALL() { relink_all(); }

void GENUNIT_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus) {
  bool changed = false;
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    GENUNIT_REC& g = GENUNIT[u];
    if (EXTNUM_EQUAL(g.BUS, old_bus)) {
      g.BUS = new_bus;
      changed = true;
    }
    if (EXTNUM_EQUAL(g.CTRLBUS, old_bus)) {
      g.CTRLBUS = new_bus;
      changed = true;
    }
  }
  // A unit's chain follows from its BUS number, so new numbers call for new chains. Without a
  // match the tables stay untouched.
  if (changed) relink_all();
}

void GEN_NEW_CASE_UNIT(int n, int& status) {
  GENUNIT_REC& s = GENUNIT_STAGED;
  s.BUS = EXTNUM{n, 0};
  s.ID = FText<2>("1 ");
  s.QMAX = 88.88;
  s.QMIN = -88.88;
  s.PARTIC = 100.0;
  s.PMAX = 99.99;
  s.VSET = 1.0;
  s.TAP = 1.0;
  s.PGEN = s.QGEN = s.PMIN = s.RT = s.XT = 0.0;
  s.STAT = L_TRUE;
  s.CTRLBUS = EXTNUM{n, 0};
  s.BLCK = L_FALSE;
  s.COMPBUS = EXTNUM{};
  // The unit is linked and summed only if bus n is already in the bus table. If it is alone there,
  // its PGEN of 0 gives it a PSHARE of 1.0 through the equal split.
  append_staged(status);
}

}  // namespace kelvora
