// Bus renumbering, resequencing, split and merge, carrying every element
// attached to the bus along, and the removal of jumpers by merging their buses.

#include <algorithm>
#include <array>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "files/case_edit/case_edit.h"
#include "files/case_network.h"
#include "files/case_slots.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/branch/branch_internal.h"
#include "network/bus/bus.h"
#include "network/bus/bus_internal.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/shunt/shunt.h"
#include "network/bus/swing.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

// The six replacements of an old bus number by a new one, in their fixed order.
void renumber_elements(const EXTNUM& old_num, const EXTNUM& new_num) {
  LOAD_RENUMBER_BUS(old_num, new_num);
  GENUNIT_RENUMBER_BUS(old_num, new_num);
  SHUNT_REINDEX(old_num, new_num);
  BRANCH_RENUMBER_BUS(old_num, new_num);
  DCPOLE_RENUMBER_BUS(old_num, new_num);
  AREA_RENAME_SWING_BUS(old_num, new_num);
}

std::vector<int> listed(const std::vector<int>& v) {
  std::vector<int> out;
  for (int x : v) {
    if (x != 0) out.push_back(x);
  }
  return out;
}

}  // namespace

// The old number must name a bus and the new main number lie in 1..999999;
// anything else changes nothing.
void BUS_RENUMBER(const EXTNUM& old_num, EXTNUM& new_num) {
  const int i = BUS_FIND_INDEX(old_num);
  if (i == 0 || !BUS_NUMBER_IS_VALID(new_num.main)) return;
  const EXTNUM old_copy = old_num;
  new_num.sub = BUS_NEXT_SUBNUMBER(NE2NI[static_cast<std::size_t>(new_num.main)]);
  if (NE2NI[static_cast<std::size_t>(new_num.main)] == 0) new_num.sub = 0;
  BUS[i].NUM = new_num;
  NE2NI_REBUILD();
  renumber_elements(old_copy, new_num);
}

void BUS_RESEQUENCE_SUBNUMBERS() {
  for (int i = 1; i <= BUS.count(); ++i) {
    const int main_number = BUS[i].NUM.main;
    if (!BUS_NUMBER_IS_VALID(main_number) || NE2NI[static_cast<std::size_t>(main_number)] != i) continue;
    int c = 0;
    for (int p = i; p != 0; p = BUS[p].NEXTNUM, ++c) {
      if (BUS[p].NUM.sub == c) continue;
      const EXTNUM old_num = BUS[p].NUM;
      const EXTNUM new_num{main_number, c};
      BUS[p].NUM = new_num;
      renumber_elements(old_num, new_num);
    }
  }
}

void BUS_SPLIT_NEW(const EXTNUM& old_num, EXTNUM& new_num, const std::vector<int>& units,
                   const std::vector<int>& loads, const LOGICAL list_shunt[8], const std::vector<int>& branches,
                   const std::vector<int>& dclinks, int branch_count, LOGICAL add_jumper, int& status) {
  status = 0;
  const int o = BUS_FIND_INDEX(old_num);
  if (o == 0 || BUS_FIND_INDEX(new_num) != 0) return;
  if (new_num.sub < 0) {
    if (new_num.main != old_num.main) return;
    new_num.sub = BUS_NEXT_SUBNUMBER(NE2NI[static_cast<std::size_t>(old_num.main)]);
  }
  const EXTNUM old_copy = old_num;
  const EXTNUM new_copy = new_num;

  BUS_WORK = BUS[o];
  BUS_WORK.UA *= netimpl::RAD_TO_DEG;
  BUS_WORK.NUM = new_copy;
  BUS_WORK.BSHT = 0.0;
  BUS_WORK.GC = 0.0;
  BUS_WORK.BC = 0.0;
  BUS_WORK.DYNHEAD = 0;
  BUS_TABLE_ADD(status);
  if (MSG_IS_SEVERE(status) || status != 0) return;
  const int n = BUS_FIND_INDEX(new_copy);

  const std::vector<int> load_list = listed(loads);
  LOADUNIT_MOVE_TO_BUS(old_copy, new_copy, load_list.data(), static_cast<int>(load_list.size()));
  const std::vector<int> unit_list = listed(units);
  // Branches listed to move: the new bus gets no copy of the old bus's
  // step-up branch.
  GEN_SPLIT_MOVE_UNITS(old_copy, new_copy, unit_list.data(), static_cast<int>(unit_list.size()), branch_count != 0,
                       status);
  if (MSG_IS_SEVERE(status)) return;
  std::array<LOGICAL, SHUNT_SETS> sets{};
  for (int k = 0; k < SHUNT_SETS && k < 8; ++k) sets[static_cast<std::size_t>(k)] = list_shunt[k];
  SHUNT_SPLIT_TO_BUS(old_copy, new_copy, sets, status);
  if (MSG_IS_SEVERE(status)) return;
  const std::vector<int> branch_list = listed(branches);
  BRANCH_SPLIT_MOVE(old_copy, new_copy, IS_TRUE(add_jumper), BUS[n].AREA, BUS[n].ZONE, branch_list, status);
  if (MSG_IS_SEVERE(status)) return;
  HVDC_LIST_AT_BUS(old_copy, new_copy, dclinks);
  AREA_SWING_MOVE(old_copy, new_copy);

  // The new bus is a copy of the old one, swing type included, and the build
  // demotes whichever of the two is left without units; the swing list is
  // built again from the types, or it would keep the demoted bus as a second
  // swing of the island.
  SWINGLIST_CLEAR();
  NETWORK_BUILD_AFTER_READ(status);
  if (!MSG_IS_SEVERE(status)) CASE_STATE_SAVE(1);
}

void BUS_MERGE(const EXTNUM& kept, const EXTNUM& removed, LOGICAL rebuild, int& status) {
  status = 0;
  const int k = BUS_FIND_INDEX(kept);
  const int r = BUS_FIND_INDEX(removed);
  if (k == 0 || r == 0 || k == r) return;
  for (int e = NET_BUS_FIRST_ENTRY(k); e != 0; e = NET[e].NEXT) {
    if (NET[e].OTHER == r && BRANCH[NET[e].BRANCH].KIND != 9) {
      netimpl::msg("('Error(Merge): Buses ',A9,' and ',A9,' have connections other than Switch')",
                   {EXTNUM_TO_TEXT(kept), EXTNUM_TO_TEXT(removed)});
      return;
    }
  }
  for (int e = NET_BUS_FIRST_ENTRY(k); e != 0; e = NET[e].NEXT) {
    if (NET[e].OTHER == r) BRANCH[NET[e].BRANCH].MARK = L_TRUE;
  }
  BusRecord& bk = BUS[k];
  const BusRecord& br = BUS[r];
  if (bk.TB != br.TB) {
    if (br.TB == 3) {
      bk.TB = 3;
      bk.TIPO = eq::SWING;
    } else if (br.TB == 2 && bk.TB != 3) {
      bk.TB = 2;
      bk.TIPO = eq::PV;
    }
  }
  bk.GS += br.GS;
  bk.BS += br.BS;

  const EXTNUM kept_copy = kept;
  const EXTNUM removed_copy = removed;
  SHUNT_AGGREGATE_BUSES(kept_copy, removed_copy);
  GEN_RECONNECT_BUS(kept_copy, removed_copy, true);
  LOADUNIT_FIX_IDS(kept_copy, removed_copy, true);
  BRANCH_RECONNECT_BUS(kept_copy, removed_copy, true);
  DCPOLE_RECONNECT_BUS(kept_copy, removed_copy);
  AREA_RENAME_SWING_BUS(removed_copy, kept_copy);
  BUS[r].DELETED = L_TRUE;

  if (IS_TRUE(rebuild)) {
    CASE_DATA_CHECK(status);
    if (MSG_IS_SEVERE(status)) return;
    NETWORK_BUILD_AFTER_READ(status);
    if (MSG_IS_SEVERE(status)) return;
    GEN_MARK_PARALLEL_STEPUP(kept_copy);
    CASE_DATA_CHECK(status);
    if (MSG_IS_SEVERE(status)) return;
    NETWORK_BUILD_AFTER_READ(status);
    if (MSG_IS_SEVERE(status)) return;
  }
  CASE_STATE_SAVE(1);
}

namespace {

// The check and the build must have run for the merged case to be usable:
// besides severe statuses, a missing case-file service ends the run too,
// rather than reporting the jumpers as removed.
bool must_stop(int status) {
  return MSG_IS_SEVERE(status) || status == status::CASE_SERVICE_NOT_AVAILABLE;
}

}  // namespace

// A jumper whose buses cannot be merged (they are also joined by a branch
// other than a switch) is kept, with a warning, so that the two buses stay
// connected; only jumpers whose buses were merged are marked for removal.
void BRANCH_REMOVE_JUMPERS(int& status) {
  status = status::OK;
  MSG_BLANK_LINE();
  MSG_LINE("Removing Jumpers");
  for (int i = 1; i <= branch_used(); ++i) {
    const BRANCH_REC& r = BRANCH[i];
    if (r.KIND != BRANCH_KIND_JUMPER || !IS_TRUE(r.BRKF) || !IS_TRUE(r.BRKT) || IS_TRUE(r.MARK)) continue;
    const EXTNUM from = r.FROMBUS;
    const EXTNUM to = r.TOBUS;
    const bool keep_from = from.main < to.main || (from.main == to.main && from.sub < to.sub);
    const EXTNUM survivor = keep_from ? from : to;
    const EXTNUM removed = keep_from ? to : from;
    const int s_idx = BUS_FIND_INDEX(survivor);
    const int r_idx = BUS_FIND_INDEX(removed);
    if (s_idx != 0 && s_idx == r_idx) {
      // Both ends already became one bus through earlier merges.
      BRANCH_MARK(i);
      continue;
    }
    BUS_MERGE(survivor, removed, L_FALSE, status);
    if (MSG_IS_SEVERE(status)) return;
    if (r_idx != 0 && s_idx != 0 && !IS_TRUE(BUS[r_idx].DELETED)) {
      MSG_FORMAT_LINE("('Warning(Branch): Jumper ',A20,' kept, its buses cannot be merged')",
                      {BRANCH_LABEL_TEXT(i)});
      continue;
    }
    BRANCH_MARK(i);
  }
  status = status::OK;
  CASE_DATA_CHECK(status);
  if (must_stop(status)) return;
  status = status::OK;
  NETWORK_BUILD_AFTER_READ(status);
  if (must_stop(status)) return;
  status = status::OK;
  MSG_LINE("Jumpers Removed");
  MSG_BLANK_LINE();
}

}  // namespace kelvora
