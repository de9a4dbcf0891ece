// Branches, shunts, generating units and load units following their buses
// when a bus is split or two buses are merged, with their dynamic models.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/models/compensator/compensator.h"
#include "dynamics/models/machines/machine_services.h"
#include "dynamics/models/registry.h"
#include "files/case_edit/case_edit.h"
#include "network/branch/branch.h"
#include "network/branch/branch_internal.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_internal.h"
#include "network/load/load.h"
#include "network/load/load_internal.h"
#include "network/topology/netadj.h"
#include "network/shunt/shunt.h"
#include "network/shunt/shunt_internal.h"

namespace kelvora {

using gen_detail::same_stepup;
using gen_detail::walk_chain;

namespace {

// The largest of a bus's unit ids that reads as an integer.
int largest_numeric_id(int i) {
  // Each id goes to f as a text view, and the value f returns goes back to walk_chain, which uses
  // it to decide whether to go on to the next unit.
  return ID_LARGEST_NUMERIC([&](auto&& f) { walk_chain(i, [&](int u) { return f(GENUNIT[u].ID.view()); }); });
}

}  // namespace

// ---------------------------------------------------------------- branches

void BRANCH_SPLIT_MOVE(const EXTNUM& old_bus, const EXTNUM& new_bus, bool add_jumper, int area,
                       int zone, std::span<const int> branches, int& status) {
  // Set before the tests, so a bus that does not exist, or a split onto the same bus, ends as a
  // no-op with status OK.
  status = status::OK;
  const int o = BUS_FIND_INDEX(old_bus);
  const int n = BUS_FIND_INDEX(new_bus);
  if (o == 0 || n == 0 || o == n) return;
  for (const int b : branches) {
    if (!branch_valid_index(b)) continue;
    // Both calls run while the branch record still carries old_bus; the ends are rewritten only
    // after them.
    TCSC_RENUMBER_BUS(b, old_bus, new_bus);
    ULTC_RESOLVE_BRANCH(b, old_bus, new_bus);
    BRANCH_REC& r = BRANCH[b];
    if (r.FROMBUS == old_bus) r.FROMBUS = new_bus;
    if (r.TOBUS == old_bus) r.TOBUS = new_bus;
  }
  // This pass covers the whole branch table, not just the listed branches, because a branch
  // elsewhere can hold the old number in BC.
  for (int k = 1; k <= branch_used(); ++k) {
    if (BRANCH[k].BC == old_bus) BRANCH[k].BC = new_bus;
  }
  if (add_jumper) {
    // The pair 0 and -1/PRM_ZMIN is the admittance of a pure reactance of PRM_ZMIN, since 1/(jx) =
    // -j/x; a minimum of 0.0001 would give -10000. A failed append is reported through status.
    BRANCH_ADD_FROM_DATA(old_bus, new_bus, 0.0, -1.0 / PRM_ZMIN, 1, BRANCH_KIND_JUMPER, area, zone, 1,
                         status);
  }
}

// Works in three passes: circuit identifiers while the two adjacency lists are still separate,
// then the bus numbers in the records, then the joining of the lists.
void BRANCH_RECONNECT_BUS(const EXTNUM& keep, const EXTNUM& remove, bool report) {
  const int r = BUS_FIND_INDEX(remove);
  const int k = BUS_FIND_INDEX(keep);
  // With r equal to k, each branch would clash with itself and the join at the end would link the
  // list's tail to its own head, an endless loop.
  if (r == 0 || k == 0 || r == k) return;

  // Circuit clashes with the branches the kept bus already has.
  for (int e = branch_first_entry(r); e > 0; e = NET_ENTRY_NEXT(e)) {
    const int b = NET_ENTRY_BRANCH(e);
    const int o = NET_ENTRY_OTHER_BUS(e);
    bool clash = false;
    int m = 0;
    for (int f = branch_first_entry(k); f > 0; f = NET_ENTRY_NEXT(f)) {
      // Circuit identifiers only have to differ between branches joining the same two buses, so
      // entries leading to another bus are passed over.
      if (NET_ENTRY_OTHER_BUS(f) != o) continue;
      const int b2 = NET_ENTRY_BRANCH(f);
      if (BRANCH[b2].CKT == BRANCH[b].CKT) {
        clash = true;
        m = std::max(m, ID2_TO_INT(BRANCH[b2].CKT.view()));
      }
    }
    if (!clash) continue;
    const FText<2> old_id = BRANCH[b].CKT;
    const FText<2> new_id = branch_ckt_from_int(m + 1);
    if (report) {
      // The record still names the removed bus here, so the message puts the kept number in its
      // place and leaves the from-to order as it is.
      const bool removed_is_to = BRANCH[b].TOBUS == remove;
      const EXTNUM a = removed_is_to ? BRANCH[b].FROMBUS : keep;
      const EXTNUM c = removed_is_to ? keep : BRANCH[b].TOBUS;
      MSG_FORMAT_LINE("('Warning(Branch): Circ.# ',A2,' changed to ',A2,' at branch: ',A9,' - ',A9)",
                      {old_id, new_id, EXTNUM_TO_TEXT(a), EXTNUM_TO_TEXT(c)});
    }
    BRANCH[b].CKT = new_id;
  }

  for (int e = branch_first_entry(r); e > 0; e = NET_ENTRY_NEXT(e)) {
    const int b = NET_ENTRY_BRANCH(e);
    TCSC_RENUMBER_BUS(b, remove, keep);
    ULTC_RESOLVE_BRANCH(b, remove, keep);
    if (BRANCH[b].FROMBUS == remove) BRANCH[b].FROMBUS = keep;
    if (BRANCH[b].TOBUS == remove) BRANCH[b].TOBUS = keep;
  }
  for (int j = 1; j <= branch_used(); ++j) {
    if (BRANCH[j].BC == remove) BRANCH[j].BC = keep;
  }

  // The removed bus's list goes after the kept bus's last entry.
  const int head_r = branch_first_entry(r);
  // With entries 3, 8 at the kept bus and 5, 6 at the removed one, entry 8 is linked to 5 and the
  // list reads 3, 8, 5, 6. A kept bus without entries just takes over the head.
  if (head_r != 0 && k <= NET_POINT.capacity()) {
    int last = NET_POINT[k];
    if (last == 0) {
      NET_POINT[k] = head_r;
    } else {
      while (NET[last].NEXT != 0) last = NET[last].NEXT;
      NET[last].NEXT = head_r;
    }
    // Clearing the head leaves the entries reachable from one bus only; otherwise both buses would
    // walk the same tail.
    NET_POINT[r] = 0;
  }
}

// ---------------------------------------------------------------- shunts

void SHUNT_SPLIT_TO_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus,
                        std::span<const LOGICAL, SHUNT_SETS> listshunt, int& status) {
  status = status::OK;
  const int o = BUS_FIND_INDEX(old_bus);
  const int n = BUS_FIND_INDEX(new_bus);
  if (o == 0 || n == 0 || n > SHT.capacity()) return;
  // SHUNT_TEMP is shared staging storage that SHUNT_ADD_FROM_TEMP reads later. It is reset even
  // when the old bus turns out to have no shunt.
  SHUNT_RECORD_DEFAULT(SHUNT_TEMP);
  const int e = shunt_at_bus_index(o);
  if (e == 0) return;
  SHUNT_REC& dev = SHUNT[e];
  SHUNT_TEMP.SHTBUS = new_bus;
  // A shunt controlling its own bus goes on doing so at the new bus; one controlling a remote bus
  // keeps that bus.
  SHUNT_TEMP.CTRLBUS = dev.CTRLBUS == dev.SHTBUS ? new_bus : dev.CTRLBUS;
  SHUNT_TEMP.MODE = dev.MODE;
  SHUNT_TEMP.VMAX = dev.VMAX;
  SHUNT_TEMP.VMIN = dev.VMIN;

  int moved = 0;
  int kept = 0;
  // Starts zeroed, so the slots behind the kept sets end up empty. With sets 10, 20, 30 and the
  // first and third flagged, SHUNT_TEMP gets 10, 30 and keep gets 20, 0, 0.
  struct {
    decltype(SHUNT_REC::B) B{};
    decltype(SHUNT_REC::NB) NB{};
  } keep;
  for (std::size_t j = 0; j < SHUNT_SETS; ++j) {
    if (IS_TRUE(listshunt[j])) {
      if (dev.NB[j] > 0 && dev.B[j] != 0.0) {
        SHUNT_TEMP.B[static_cast<std::size_t>(moved)] = dev.B[j];
        SHUNT_TEMP.NB[static_cast<std::size_t>(moved)] = dev.NB[j];
        ++moved;
      }
    } else {
      keep.B[static_cast<std::size_t>(kept)] = dev.B[j];
      keep.NB[static_cast<std::size_t>(kept)] = dev.NB[j];
      ++kept;
    }
  }
  // Nothing has been written to the old record yet, so a selection of empty sets leaves the shunt
  // as it was.
  if (moved == 0) return;
  dev.B = keep.B;
  dev.NB = keep.NB;
  int left = 0;
  for (std::size_t j = 0; j < SHUNT_SETS; ++j) {
    if (dev.NB[j] > 0 && dev.B[j] != 0.0) ++left;
  }
  // With no usable set left behind, the record itself changes bus instead of a second one being
  // added. Its sets come back from SHUNT_TEMP, because dev was already overwritten with the
  // remainder.
  if (left == 0) {
    dev.B = SHUNT_TEMP.B;
    dev.NB = SHUNT_TEMP.NB;
    if (dev.CTRLBUS == old_bus) dev.CTRLBUS = new_bus;
    dev.SHTBUS = new_bus;
    SHT[o] = 0;
    SHT[n] = e;
    SVC_RENUMBER_BUS(old_bus, new_bus);
    return;
  }
  // The old record now has fewer sets than its BO was set for, so the limits are checked again.
  SHUNT_CHECK_BO_LIMITS(o);
  SHT[n] = 0;
  SHUNT_ADD_FROM_TEMP(status);
  if (status == status::OK) SVC_COPY_TO_BUS(old_bus, new_bus);
}

// With shunts at both buses the sets are merged into the kept bus's record; with one only at the
// given-up bus, that record is re-pointed. Control references are updated in either case, even
// when neither bus has a shunt.
void SHUNT_AGGREGATE_BUSES(const EXTNUM& kept, const EXTNUM& given_up) {
  const int a = BUS_FIND_INDEX(kept);
  const int b = BUS_FIND_INDEX(given_up);
  if (a == 0 || b == 0 || a > SHT.capacity() || b > SHT.capacity()) return;
  const int da = shunt_at_bus_index(a);
  const int db = shunt_at_bus_index(b);
  if (da != 0 && db != 0) {
    SVC_REMOVE_AT_BUS(given_up);
    SHUNT_TEMP = SHUNT[db];
    int result = 0;
    SHUNT_MERGE_SETS(da, result);
    if (!BUS_IS_INACTIVE(a) && !BUS_IS_INACTIVE(b)) SHUNT[da].BO += SHUNT[db].BO;
    if (result == SHUNT_NOT_MERGED) {
      MSG_FORMAT_LINE("('Error(Shunt): Unable to aggregate shunts of buses:',A9,' and ',A9)",
                      {EXTNUM_TO_TEXT(kept), EXTNUM_TO_TEXT(given_up)});
    }
    SHUNT_RECORD_DEFAULT(SHUNT[db]);
    SHT[b] = 0;
  } else if (db != 0) {
    SVC_RENUMBER_BUS(given_up, kept);
    SHT[a] = db;
    SHT[b] = 0;
    SHUNT[db].SHTBUS = kept;
  }
  // Shunts at any bus may control the given-up one, so the whole table is searched.
  for (int i = 1; i <= std::min(SHUNT_COUNT, SHUNT.capacity()); ++i) {
    if (SHUNT[i].CTRLBUS == given_up) SHUNT[i].CTRLBUS = kept;
  }
}

// ---------------------------------------------------------- generating units

void GEN_SPLIT_MOVE_UNITS(const EXTNUM& old_bus, const EXTNUM& new_bus, const int* list, int n_list,
                          bool no_branch, int& status) {
  status = status::OK;
  const int io = BUS_FIND_INDEX(old_bus);
  const int in = BUS_FIND_INDEX(new_bus);
  if (io < 1 || in < 1) return;

  // The count and the chain are taken before any unit moves: the count is the divisor for the
  // minimum below, and the chain must still include the units about to leave.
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
    // Every valid index is moved and counted without checking its bus, so the caller should list
    // each unit once and only units at old_bus.
    if (u < 1 || u > GENUNIT_COUNT) continue;
    ++k;
    moved.push_back(u);
    GENUNIT_REC& g = GENUNIT[u];
    g.BUS = new_bus;
    if (EXTNUM_EQUAL(g.CTRLBUS, old_bus)) g.CTRLBUS = new_bus;
    if (EXTNUM_EQUAL(g.COMPBUS, new_bus)) g.COMPBUS = EXTNUM{};
    if (IS_TRUE(g.STAT)) ++m;
    // CTRLBUS is passed after its update above, so the copied machine data gets the new controlled
    // bus.
    MACH_COPY_TO_BUS(old_bus, g.GROUP, new_bus, g.CTRLBUS);
  }
  if (k == 0) return;

  // ---- divide the committed-unit minimum in proportion to the units moved in
  // service; with none in service before the move there is nothing to divide by.
  if (!old_chain.empty() && c > 0) {
    // The first unit's minimum stands for the bus. With a minimum of 3, four units in service and
    // two of them moved, 3 / 4 * 2 = 1.5 rounds to 2: the new bus gets 2 and the old keeps 1. The
    // old chain still includes the moved units, so their value must be written second.
    const int mmin = GENUNIT[old_chain.front()].MINUNITS;
    if (mmin >= 1) {
      const int n = static_cast<int>(std::round(static_cast<double>(mmin) / c * m));
      for (int u : old_chain) GENUNIT[u].MINUNITS = mmin - n;
      for (int u : moved) GENUNIT[u].MINUNITS = n;
    }
  }

  // The chains must be rebuilt from the changed BUS fields before the sum, or the old bus would
  // still count the units that left.
  GEN_RELINK_ALL();
  GEN_SUM_UNITS(io);

  // ---- the new bus gets its own copy of the old bus's single step-up branch
  if (NET_BUS_ELEMENT_COUNT(io) == 1 && !no_branch && same_stepup(io)) {
    const int b = NET_BUS_NTH_BRANCH(io, 1);
    if (b >= 1 && b <= BRANCH.capacity()) {
      const BRANCH_REC& br = BRANCH[b];
      // Only the end at the old bus is replaced, so the copy keeps the original's direction. The
      // circuit identifier can stay because the new end makes it a different bus pair.
      const bool from_is_old = EXTNUM_EQUAL(br.FROMBUS, old_bus);
      const EXTNUM from = from_is_old ? new_bus : br.FROMBUS;
      const EXTNUM to = from_is_old ? br.TOBUS : new_bus;
      const FText<2> ckt = br.CKT;
      BRANCH_APPEND_COPY(b, from, to, ckt, status);
    }
  }
}

// Ids are compared while the two chains are still separate; only then do the units change bus and
// the chains get rebuilt.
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
    // The machine data is found by bus and group, so it must be deleted before BUS changes;
    // afterwards the same key would point at the target's machines.
    MACH_DELETE(GENUNIT[s].BUS, GENUNIT[s].GROUP);
    GENUNIT[s].BUS = target;
    GENUNIT[s].MINUNITS = total;
    ++moved;
    return true;
  });
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    // Units at other buses may control the source bus too, hence the loop over all units and not
    // just the moved ones.
    if (EXTNUM_EQUAL(GENUNIT[u].CTRLBUS, source)) GENUNIT[u].CTRLBUS = target;
    if (EXTNUM_EQUAL(GENUNIT[u].COMPBUS, target)) GENUNIT[u].COMPBUS = EXTNUM{};
  }
  if (moved > 0) {
    GEN_RELINK_ALL();
    GEN_SUM_UNITS(is);
  }
}

// ---------------------------------------------------------------- load units

void LOADUNIT_MOVE_TO_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus, const int* list, int n_list) {
  const int io = BUS_FIND_INDEX(old_bus);
  // There is no status argument, so an unknown bus simply leaves everything unchanged.
  if (io < 1 || !BUS_EXISTS(new_bus)) return;
  bool moved = false;
  for (int e = 0; e < n_list; ++e) {
    const int u = list[e];
    if (u < 1 || u > LOADUNIT_COUNT) continue;
    LOADUNIT[u].BUS = new_bus;
    moved = true;
  }
  // When every entry was skipped, the dynamic-load data must not be copied to a bus that received
  // no unit.
  if (!moved) return;
  // One copy of the old bus's dynamic-load data serves every moved unit.
  LOADIN_COPY_TO_BUS(old_bus, new_bus);
  // Relinking takes the moved units out of the old bus's chain, so the sum after it covers only
  // those that stayed.
  load_detail::relink_all();
  LOAD_SUM_UNITS(io);
}

}  // namespace kelvora
