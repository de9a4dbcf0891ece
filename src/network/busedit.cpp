// Bus edits that change the table as a whole or a bus's identity, carrying
// every element attached to the bus along: check, store into a bus, the
// one-bus case, removal, compaction, renumbering, resequencing, split and merge.

#include <algorithm>
#include <array>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "files/case_network.h"
#include "network/area.h"
#include "network/branch.h"
#include "network/bus.h"
#include "network/bus_internal.h"
#include "network/gen.h"
#include "network/load.h"
#include "network/netadj.h"
#include "network/shunt.h"
#include "network/swing.h"
#include "network/tapctrl.h"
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

// Zero entries in the caller's lists are empty places and are dropped before the lists are passed
// on.
std::vector<int> listed(const std::vector<int>& v) {
  std::vector<int> out;
  for (int x : v) {
    if (x != 0) out.push_back(x);
  }
  return out;
}

}  // namespace

void BUS_CHECK_ALL() {
  for (int i = 1; i <= BUS.count(); ++i) netimpl::bus_check_record(BUS[i]);
}

// Stores the staged record as bus i. BUS_WORK holds its angle in degrees and the table holds
// radians, so the conversion happens here, in BUS_WORK itself; a second call without staging
// afresh would convert twice. A bus that ends up with type 0 gets its units switched off.
void BUS_SET_DATA(int i) {
  BUS_WORK.UA *= netimpl::DEG_TO_RAD;
  netimpl::bus_check_record(BUS_WORK);
  BUS[i] = BUS_WORK;
  if (BUS[i].TB == 0) GEN_UNITS_ALL_OFF(i);
}

void BUS_NEW_CASE(int& status) {
  status = 0;
  BUS_DEFAULT_STAGED();
  BusRecord& w = BUS_WORK;
  w.NUM = EXTNUM{1, 0};
  w.NAME = std::string_view("Bus 1");
  w.UM = 1.0;
  w.U2 = 1.0;
  w.UA = 0.0;
  w.KV = 1.0;
  w.VSPEC = 1.0;
  w.GC = w.BC = 0.0;
  w.BSHT = 0.0;
  w.PSCHED = w.QSCHED = 0.0;
  w.AREA = 1;
  w.ZONE = 0;
  w.STATUS = L_TRUE;
  w.SBT = 1;
  w.TB = 3;
  w.TIPO = eq::SWING;
  w.REGBUS = 1;
  w.CNTRB = EXTNUM{1, 0};
  // The table is emptied before the add so that the new bus becomes index 1, which REGBUS and the
  // swing entry below already name.
  BUS.set_count(0);
  BUS_TABLE_ADD(status);
  if (MSG_IS_SEVERE(status)) return;
  SWINGLIST.set_count(0);
  SWINGLIST_APPEND(1, 3, 0.0);
  GEN_NEW_CASE_UNIT(1, status);
  if (MSG_IS_SEVERE(status)) return;
  LOADUNIT_ADD_DEFAULT(EXTNUM{1, 0}, status);
}

// Marks the bus and detaches its elements, but the record keeps its place and its number can still
// be found until BUS_COMPACT_TABLE closes the gap.
void BUS_REMOVE(const EXTNUM& num) {
  const int i = BUS_FIND_INDEX(num);
  if (i == 0) return;
  BUS[i].DELETED = L_TRUE;
  netimpl::msg("('Warning(Bus): Bus ',A9,' removed.')", {EXTNUM_TO_TEXT(num)});
  SHUNT_DELETE_AT_BUS(num);
  GEN_DETACH_BUS_UNITS(num);
  LOADUNIT_DETACH_BUS(num);
  OLTC_CLEAR_AT_BUS(i);
  BUS_MARK_BRANCHES(i);
  AREA_CLEAR_SWING_IF(BUS[i].AREA, num);
}

// Closes the gaps left by removed buses. The bus, its saved slots and its generator and load
// records share one index and must move together. With bus 2 of 4 deleted, 3 moves to 2, 4 moves
// to 3, and the count becomes 3.
void BUS_COMPACT_TABLE(int& status) {
  status = 0;
  const int former = BUS.count();
  BUS.set_count(0);
  // The swing entries hold internal indices, which the move makes wrong; the list is built again
  // at the end.
  SWINGLIST_CLEAR();
  int k = 0;
  for (int i = 1; i <= former; ++i) {
    if (IS_TRUE(BUS[i].DELETED)) continue;
    ++k;
    if (k != i) {
      BUS[k] = BUS[i];
      BUSST[k] = BUSST[i];
      GEN_MOVE_BUS_RECORD(k, i);
      LOAD_MOVE_BUS_RECORD(k, i);
    }
  }
  BUS.set_count(k);
  // The heads and NEXTNUM still name the former positions, so the index is rebuilt before anything
  // looks up a number again.
  NE2NI_REBUILD();
  LOADUNIT_COMPACT(status);
  if (MSG_IS_SEVERE(status)) return;
  GENUNIT_COMPACT(status);
  if (MSG_IS_SEVERE(status)) return;
  SHUNT_COMPACT(status);
  if (MSG_IS_SEVERE(status)) return;
  // Units may have gone in the compaction, so types are corrected before the swing list is built
  // from them.
  BUS_DEMOTE_PV_WITHOUT_GEN();
  SWINGLIST_BUILD(status);
}

// The old number must name a bus and the new main number lie in 1..999999;
// anything else changes nothing.
void BUS_RENUMBER(const EXTNUM& old_num, EXTNUM& new_num) {
  const int i = BUS_FIND_INDEX(old_num);
  if (i == 0 || !BUS_NUMBER_IS_VALID(new_num.main)) return;
  // The caller may pass a reference to the number in the bus record itself, which is overwritten
  // below; the elements still need the old value.
  const EXTNUM old_copy = old_num;
  // The caller's sub-number is replaced: if 20 is held by subs 0 and 1, the bus becomes sub 2; if
  // 20 is unused, it becomes sub 0.
  new_num.sub = BUS_NEXT_SUBNUMBER(NE2NI[static_cast<std::size_t>(new_num.main)]);
  if (NE2NI[static_cast<std::size_t>(new_num.main)] == 0) new_num.sub = 0;
  BUS[i].NUM = new_num;
  NE2NI_REBUILD();
  renumber_elements(old_copy, new_num);
}

// Closes the gaps in each chain, so subs 0, 2, 5 become 0, 1, 2. Starting only from chain heads
// handles each chain once. Going upward, a bus takes a number at or below its own that the earlier
// ones have already left, and since the order stays the same the index needs no rebuild.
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

// Creates a new bus as a copy of the old one and moves the listed elements to it. Nothing happens
// when the old bus is unknown or the new number is taken. A negative sub-number asks for the next
// one under the same main number and is returned in new_num.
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
  // The staged record carries degrees, so the radians copied from the table are turned back first.
  BUS_WORK.UA *= netimpl::RAD_TO_DEG;
  BUS_WORK.NUM = new_copy;
  // The old bus keeps its shunt values; copying them as well would count them twice.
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
  GEN_SPLIT_MOVE_UNITS(old_copy, new_copy, unit_list.data(), static_cast<int>(unit_list.size()), branch_count == 0,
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

// Moves everything from the removed bus to the kept one. Without rebuild only the tables are
// changed and saved, and the removed bus stays marked in its place.
void BUS_MERGE(const EXTNUM& kept, const EXTNUM& removed, LOGICAL rebuild, int& status) {
  status = 0;
  const int k = BUS_FIND_INDEX(kept);
  const int r = BUS_FIND_INDEX(removed);
  if (k == 0 || r == 0 || k == r) return;
  // This pass only checks, so a refusal leaves the case untouched; the marking of the switches
  // waits for the second pass.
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
  // The stronger type survives: swing over PV, PV over the rest. A kept PV bus merged with a swing
  // bus becomes the swing.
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
    // The marking works on the network just rebuilt, and the second check and build run with its
    // result.
    GEN_MARK_PARALLEL_STEPUP(kept_copy);
    CASE_DATA_CHECK(status);
    if (MSG_IS_SEVERE(status)) return;
    NETWORK_BUILD_AFTER_READ(status);
    if (MSG_IS_SEVERE(status)) return;
  }
  CASE_STATE_SAVE(1);
}

}  // namespace kelvora
