// Generating units following their buses when the network editor splits a
// bus or merges two buses, and the marking of parallel step-up transformers
// whose impedance the units already carry.

#include <cmath>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/models/machines/machine_services.h"
#include "network/branch.h"
#include "network/bus.h"
#include "network/gen.h"
#include "network/gen_internal.h"
#include "network/netadj.h"

namespace kelvora {

using gen_detail::walk_chain;

namespace {

// True when the units of bus i carry one common step-up impedance: the first
// unit's RT or XT is non-zero and every other unit lies within 0.0001 of it.
bool same_stepup(int i) {
  const int first = GEN[i].LIST;
  if (first < 1) return false;
  const GENUNIT_REC& f = GENUNIT[first];
  if (f.RT == 0.0 && f.XT == 0.0) return false;
  bool same = true;
  walk_chain(i, [&](int u) {
    if (std::abs(GENUNIT[u].RT - f.RT) > 0.0001 || std::abs(GENUNIT[u].XT - f.XT) > 0.0001) {
      same = false;
      return false;
    }
    return true;
  });
  return same;
}

bool is_stepup_kind(int kind) { return kind == 1 || kind == 2 || kind == 5; }

// The largest unit id of bus i that reads as one free-format integer; 0 when none.
int largest_numeric_id(int i) {
  int j = 0;
  walk_chain(i, [&](int u) {
    int st = 0;
    const int v = STR8_TO_INT(GENUNIT[u].ID.view(), st);
    if (st == 0 && v > j) j = v;
    return true;
  });
  return j;
}

}  // namespace

void GEN_SPLIT_MOVE_UNITS(const EXTNUM& old_bus, const EXTNUM& new_bus, const int* list, int n_list,
                          bool no_branch, int& status) {
  status = status::OK;
  const int io = BUS_FIND_INDEX(old_bus);
  const int in = BUS_FIND_INDEX(new_bus);
  if (io < 1 || in < 1) return;

  const int c = GEN_UNITS_IN_SERVICE(io);
  std::vector<int> old_chain;
  walk_chain(io, [&](int u) {
    old_chain.push_back(u);
    return true;
  });

  // ---- move the listed units
  int k = 0;
  int m = 0;
  std::vector<int> moved;
  for (int e = 0; e < n_list; ++e) {
    const int u = list[e];
    if (u < 1 || u > GENUNIT_COUNT) continue;
    ++k;
    moved.push_back(u);
    GENUNIT_REC& g = GENUNIT[u];
    g.BUS = new_bus;
    if (EXTNUM_EQUAL(g.CTRLBUS, old_bus)) g.CTRLBUS = new_bus;
    if (EXTNUM_EQUAL(g.COMPBUS, new_bus)) g.COMPBUS = EXTNUM{};
    if (IS_TRUE(g.STAT)) ++m;
    MACH_COPY_TO_BUS(old_bus, g.GROUP, new_bus, g.CTRLBUS);
  }
  if (k == 0) return;

  // ---- divide the committed-unit minimum in proportion to the units moved in
  // service; with none in service before the move there is nothing to divide by.
  if (!old_chain.empty() && c > 0) {
    const int mmin = GENUNIT[old_chain.front()].MINUNITS;
    if (mmin >= 1) {
      const int n = static_cast<int>(std::round(static_cast<double>(mmin) / c * m));
      for (int u : old_chain) GENUNIT[u].MINUNITS = mmin - n;
      for (int u : moved) GENUNIT[u].MINUNITS = n;
    }
  }

  GEN_RELINK_ALL();
  GEN_SUM_UNITS(io);

  // ---- the new bus gets its own copy of the old bus's single step-up branch
  if (NET_BUS_ELEMENT_COUNT(io) == 1 && !no_branch && same_stepup(io)) {
    const int b = NET_BUS_NTH_BRANCH(io, 1);
    if (b >= 1 && b <= BRANCH.capacity()) {
      const BRANCH_REC& br = BRANCH[b];
      const bool from_is_old = EXTNUM_EQUAL(br.FROMBUS, old_bus);
      const EXTNUM from = from_is_old ? new_bus : br.FROMBUS;
      const EXTNUM to = from_is_old ? br.TOBUS : new_bus;
      const FText<2> ckt = br.CKT;
      BRANCH_APPEND_COPY(b, from, to, ckt, status);
    }
  }
}

void GEN_RECONNECT_BUS(const EXTNUM& target, const EXTNUM& source, bool warn) {
  const int it = BUS_FIND_INDEX(target);
  const int is = BUS_FIND_INDEX(source);
  // A bus merged into itself has nothing to move; renaming its ids would be wrong.
  if (it < 1 || is < 1 || it == is) return;

  // ---- ids that clash with the target's get the next free number
  int j = largest_numeric_id(it);
  walk_chain(is, [&](int s) {
    bool clash = false;
    walk_chain(it, [&](int t) {
      if (GENUNIT[t].ID == GENUNIT[s].ID) {
        clash = true;
        return false;
      }
      return true;
    });
    if (!clash) return true;
    ++j;
    if (warn)
      MSG_FORMAT_LINE("('Warning(Gen):Unit Id ',A2,' changed to ',I2,' at bus: ',A9)",
                      {GENUNIT[s].ID, j, EXTNUM_TO_TEXT(target)});
    GENUNIT[s].ID = ID2_FROM_INT(j);
    return true;
  });

  // ---- move the source's units with the joint committed-unit minimum
  int total = 0;
  if (GEN[is].LIST >= 1) total += GENUNIT[GEN[is].LIST].MINUNITS;
  if (GEN[it].LIST >= 1) total += GENUNIT[GEN[it].LIST].MINUNITS;
  int moved = 0;
  walk_chain(is, [&](int s) {
    MACH_DELETE(GENUNIT[s].BUS, GENUNIT[s].GROUP);
    GENUNIT[s].BUS = target;
    GENUNIT[s].MINUNITS = total;
    ++moved;
    return true;
  });
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    if (EXTNUM_EQUAL(GENUNIT[u].CTRLBUS, source)) GENUNIT[u].CTRLBUS = target;
    if (EXTNUM_EQUAL(GENUNIT[u].COMPBUS, target)) GENUNIT[u].COMPBUS = EXTNUM{};
  }
  if (moved > 0) {
    GEN_RELINK_ALL();
    GEN_SUM_UNITS(is);
  }
}

void GEN_MARK_PARALLEL_STEPUP(const EXTNUM& bus) {
  const int i = BUS_FIND_INDEX(bus);
  if (i < 1 || !gen_detail::bus_ok(i) || GEN[i].LIST < 1) return;
  const int entries = NET_BUS_ELEMENT_COUNT(i);
  if (entries < 2 || !same_stepup(i)) return;

  const int b1 = NET_BUS_NTH_BRANCH(i, 1);
  if (b1 < 1 || b1 > BRANCH.capacity() || !is_stepup_kind(BRANCH[b1].KIND)) return;
  const EXTNUM far = EXTNUM_EQUAL(BRANCH[b1].FROMBUS, bus) ? BRANCH[b1].TOBUS : BRANCH[b1].FROMBUS;
  for (int e = 2; e <= entries; ++e) {
    const int b = NET_BUS_NTH_BRANCH(i, e);
    if (b < 1 || b > BRANCH.capacity() || !is_stepup_kind(BRANCH[b].KIND)) return;
    if (!EXTNUM_EQUAL(BRANCH[b].FROMBUS, far) && !EXTNUM_EQUAL(BRANCH[b].TOBUS, far)) return;
  }
  for (int e = 2; e <= entries; ++e) BRANCH_MARK(NET_BUS_NTH_BRANCH(i, e));
}

void GEN_MARK_PARALLEL_STEPUPS_ALL() {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!gen_detail::bus_ok(i) || GEN[i].LIST < 1) continue;
    GEN_MARK_PARALLEL_STEPUP(BUS[i].NUM);
  }
}

}  // namespace kelvora
