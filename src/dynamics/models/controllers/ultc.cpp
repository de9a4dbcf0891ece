/*
 * Keeps the table of tap-changer models and ties each record to its transformer branch and its DIN
 * entry. A model fills ULTC_TEMP and calls ULTC_APPEND, which copies the branch data in, registers
 * the model and stores the record, leaving ULTC_CUR on the stored copy. Later calls repair
 * terminal buses that no longer match a branch, follow a bus renumbering and keep the DIN indices
 * right when an entry is removed. Valid records are 1 to count, without gaps, and a record beyond
 * count is not reached by the loops.
 */
#include "dynamics/models/controllers/ultc.h"

#include <algorithm>
#include <vector>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/models/registry.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora {

ULTC_REC ULTC_TEMP;
ULTC_REC* ULTC_CUR = nullptr;
std::int32_t ULTC_CUR_FIRST = 0;

namespace {

constexpr int kListSize = 99;

// Entry 0 is never used; 1..count are.
std::vector<ULTC_REC>& table() {
  static std::vector<ULTC_REC> t(ULTC_CAPACITY + 1);
  return t;
}
int count = 0;

std::vector<ULTC_REC> saved;
int saved_count = 0;
bool saved_held = false;

bool valid(int i) { return i >= 1 && i <= count; }

bool detail() { return IS_TRUE(MSG_DETAIL_FLAG.load()); }

// The branch of the current record; false when there is none, it is not a
// tap-changing transformer or it shifts the phase (phase_shift tells which).
bool link(bool& found, bool& phase_shift) {
  ULTC_REC& r = *ULTC_CUR;
  int index = 0, open = 0, kind = 0, reversed = 0;
  BRANCH_FIND(r.FromBus, r.ToBus, r.Id, index, open, kind, reversed);
  found = index != 0;
  phase_shift = false;
  if (index == 0 || kind != BRANCH_KIND_TAP_CHANGER) return false;
  const BRANCH_REC& b = BRANCH[index];
  if (b.DEF != 0.0) {
    phase_shift = true;
    return false;
  }
  // Take the branch's own direction before Side is worked out below, since that compares the
  // controlled bus with ToBus.
  if (reversed != 0) {
    r.FromBus = b.FROMBUS;
    r.ToBus = b.TOBUS;
  }
  r.BranchIndex = index;
  r.SeriesG = b.G;
  r.SeriesB = b.B;
  r.Tap0 = b.TAP;
  // Both limits are distances from the present tap: TAP = 1.0 with limits 0.9 and 1.1 gives -0.1
  // and 0.1.
  r.TapRoomDown = b.TAPMIN - r.Tap0;
  r.TapRoomUp = b.TAPMAX - r.Tap0;
  r.TapCtrlAux = b.TAPSTEP;
  r.Id = b.CKT;
  r.CtrlBusIndex = BUS_FIND_INDEX(b.BC);
  r.CtrlBus = b.BC;
  r.Vmax = b.VMAX;
  r.Vmin = b.VMIN;
  // Stays 0 when the controlled bus is not in the network.
  r.Vsched = r.CtrlBusIndex > 0 ? BUS_GET_VSPEC(r.CtrlBusIndex) : 0.0;
  r.Side = (b.SIDE == 2 || EXTNUM_EQUAL(r.CtrlBus, r.ToBus)) ? 1.0 : -1.0;
  r.BothClosed = open == 0 ? L_TRUE : L_FALSE;
  return true;
}

// A branch between the two buses with the id that no tap-changer model holds yet.
bool free_branch(const EXTNUM& from, const EXTNUM& to, const FText<2>& id) {
  int index = 0, open = 0, kind = 0, reversed = 0;
  BRANCH_FIND(from, to, id, index, open, kind, reversed);
  if (index == 0) return false;
  int entry = 0;
  return !DIN_FIND_LINK(from, to, DYN_CAT_OLTC, id.view(), entry);
}

}  // namespace

// Bounded by the capacity, not by count; an index outside it gives the unused entry 0.
ULTC_REC& ULTC(int i) { return table()[static_cast<std::size_t>(i >= 1 && i <= ULTC_CAPACITY ? i : 0)]; }

bool ULTC_LINK_BRANCH(bool& found) {
  if (ULTC_CUR == nullptr) return found = false;
  // Cleared first, so a failed link does not leave the index of an earlier branch behind.
  ULTC_CUR->BranchIndex = 0;
  bool shift = false;
  return link(found, shift);
}

bool ULTC_LINK_BRANCH_REPORT(bool& found) {
  if (ULTC_CUR == nullptr) return found = false;
  bool shift = false;
  const bool ok = link(found, shift);
  if (!ok && detail()) {
    const ULTC_REC& r = *ULTC_CUR;
    if (shift) {
      MSG_FORMAT_LINE(
          "('Warning(OLTC   ): Trafo ',A9,'-',A9,'#',A2,' has phase shifiting (not supported by the model)')",
          {EXTNUM_TO_TEXT(r.FromBus), EXTNUM_TO_TEXT(r.ToBus), r.Id});
    } else {
      MSG_FORMAT_LINE("('Warning(OLTC   ): OLTC: ',A9,'-',A9,'#',A2,' does not exist.')",
                      {EXTNUM_TO_TEXT(r.FromBus), EXTNUM_TO_TEXT(r.ToBus), r.Id});
    }
  }
  return ok;
}

bool ULTC_APPEND(int type, std::string_view model_name, int states) {
  if (count >= ULTC_CAPACITY) {
    MSG_WRITE_CAPACITY("OLTC");
    DYN_STATUS = status::CAPACITY;
    return false;
  }
  ULTC_CUR = &ULTC_TEMP;
  bool found = false;
  // A branch that cannot be linked makes the append fail without setting DYN_STATUS here, unlike a
  // full table or a failed registration.
  if (!ULTC_LINK_BRANCH_REPORT(found)) return false;
  FText<2> id = ULTC_TEMP.Id;
  int st = 0;
  // The entry is registered under count + 1 before the count grows, so a refusal leaves the table
  // unchanged.
  DIN_REGISTER_LINK_MODEL(DYN_CAT_OLTC, count + 1, model_name, ULTC_TEMP.FromBus, ULTC_TEMP.ToBus, states, id,
                          type, st);
  if (st != 0) {
    DYN_STATUS = st;
    return false;
  }
  ++count;
  ULTC(count) = ULTC_TEMP;
  // Relies on the entry just registered being the last one of DIN.
  ULTC(count).DinIndex = DIN_COUNT();
  ULTC_CUR = &ULTC(count);
  return true;
}

void ULTC_RESOLVE_LISTS() {
  EXTNUM list1[kListSize], list2[kListSize];
  for (int i = 1; i <= count; ++i) {
    ULTC_REC& r = ULTC(i);
    ULTC_CUR = &r;
    if (IS_TRUE(r.Linked)) continue;
    int index = 0, open = 0, kind = 0, reversed = 0;
    BRANCH_FIND(r.FromBus, r.ToBus, r.Id, index, open, kind, reversed);
    // A record whose buses and id match a branch needs no search; Linked also keeps later calls
    // from looking at it again.
    if (index != 0) {
      r.Linked = L_TRUE;
      continue;
    }
    int n1 = 0, n2 = 0;
    BUS_LIST_BY_NUMBER(kListSize, r.FromBus.main, n1, list1);
    BUS_LIST_BY_NUMBER(kListSize, r.ToBus.main, n2, list2);
    // Keeps the loops inside the arrays if the reported count exceeds their size.
    n1 = std::min(n1, kListSize);
    n2 = std::min(n2, kListSize);
    if (n1 == 0 || n2 == 0) continue;
    // Tries buses that share the terminals' main numbers and takes the first pair that free_branch
    // accepts. With p1-g1 in the record and the lists p1, p2 and g1, g2, the order is p1-g2,
    // p2-g1, p2-g2.
    for (int a = 0; a < n1 && !IS_TRUE(r.Linked); ++a) {
      const EXTNUM p = list1[a];
      if (!EXTNUM_EQUAL(p, r.FromBus) && free_branch(p, r.ToBus, r.Id)) {
        // The controlled bus moves with its terminal, and must be compared before FromBus is
        // overwritten.
        if (EXTNUM_EQUAL(r.CtrlBus, r.FromBus)) r.CtrlBus = p;
        r.FromBus = p;
        r.Linked = L_TRUE;
        break;
      }
      for (int b = 0; b < n2; ++b) {
        const EXTNUM g = list2[b];
        if (EXTNUM_EQUAL(g, r.ToBus) || !free_branch(p, g, r.Id)) continue;
        if (EXTNUM_EQUAL(r.CtrlBus, r.FromBus)) {
          r.CtrlBus = p;
        } else if (EXTNUM_EQUAL(r.CtrlBus, r.ToBus)) {
          r.CtrlBus = g;
        }
        r.FromBus = p;
        r.ToBus = g;
        r.Linked = L_TRUE;
        break;
      }
    }
  }
  ULTC_CUR = nullptr;
}

void ULTC_RESOLVE_BRANCH(int branch, const EXTNUM& old_bus, const EXTNUM& new_bus) {
  if (branch < 1 || branch > BRANCH_COUNT) return;
  const BRANCH_REC& b = BRANCH[branch];
  int entry = 0;
  // The entry is looked up by the buses the branch has now, so DIN must still agree with the
  // branch when this is called.
  if (!DIN_FIND_LINK(b.FROMBUS, b.TOBUS, DYN_CAT_OLTC, b.CKT.view(), entry)) return;
  const int i = DIN[entry].instance;
  if (!valid(i)) return;
  ULTC_REC& r = ULTC(i);
  if (EXTNUM_EQUAL(r.FromBus, old_bus)) r.FromBus = new_bus;
  if (EXTNUM_EQUAL(r.ToBus, old_bus)) r.ToBus = new_bus;
  if (EXTNUM_EQUAL(r.CtrlBus, old_bus)) r.CtrlBus = new_bus;
}

void ULTC_DATA_TEXT(int i, std::string& text) {
  text.clear();
  if (!valid(i)) return;
  const ULTC_REC& r = ULTC(i);
  BRANCH_LABEL_FROM_BUSES(BUS_FIND_INDEX(r.FromBus), BUS_FIND_INDEX(r.ToBus), r.Id.view(), text);
}

EXTNUM ULTC_GET_FIELD_A(int i) { return valid(i) ? ULTC(i).ToBus : EXTNUM{}; }
EXTNUM ULTC_GET_FIELD_B(int i) { return valid(i) ? ULTC(i).FromBus : EXTNUM{}; }

void ULTC_SET_ALL(LOGICAL v) {
  for (int i = 1; i <= count; ++i) ULTC_SET_OUT_OF_SERVICE(i, v);
}

void ULTC_SET_OUT_OF_SERVICE(int i, LOGICAL v) {
  if (!valid(i)) return;
  const int d = ULTC(i).DinIndex;
  // The service flag lives in DIN; a record with index 0, whose entry was removed, is passed over.
  if (d >= 1 && d <= DIN_COUNT()) DIN[d].out_of_service = v;
}

bool ULTC_BUS_IS_TERMINAL(const EXTNUM& bus) {
  if (BUS_FIND_INDEX(bus) == 0) return false;
  for (int i = 1; i <= count; ++i) {
    if (EXTNUM_EQUAL(ULTC(i).FromBus, bus) || EXTNUM_EQUAL(ULTC(i).ToBus, bus)) return true;
  }
  return false;
}

// The records themselves stay in place, but valid refuses them from here on.
void ULTC_RESET_COUNT() { count = 0; }
int ULTC_COUNT() { return count; }

void ULTC_TABLE_CLEAR() {
  for (ULTC_REC& r : table()) r = ULTC_REC{};
  ULTC_TEMP = ULTC_REC{};
  ULTC_CUR = nullptr;
  count = 0;
}

void ULTC_TABLE_SAVE() {
  // Copies the unused entry 0 along with the live ones, so saved has the table's indices: a count
  // of 3 gives 4 elements.
  saved.assign(table().begin(), table().begin() + count + 1);
  saved_count = count;
  saved_held = true;
}

void ULTC_TABLE_RESTORE() {
  if (!saved_held) return;
  // Entries above the saved count are blanked, so records appended since the save disappear.
  for (int i = 0; i <= ULTC_CAPACITY; ++i)
    table()[static_cast<std::size_t>(i)] = i <= saved_count ? saved[static_cast<std::size_t>(i)] : ULTC_REC{};
  count = saved_count;
  ULTC_CUR = nullptr;
}

void ULTC_TABLE_DROP_SAVED() {
  saved.clear();
  saved.shrink_to_fit();
  saved_held = false;
}

void ULTC_DIN_REMOVED(int entry) {
  for (int i = 1; i <= count; ++i) {
    ULTC_REC& r = ULTC(i);
    // Removing entry 5 turns an index of 5 into 0 and 7 into 6, and leaves 3 alone, matching a DIN
    // table that has closed the gap.
    if (r.DinIndex == entry) {
      r.DinIndex = 0;
    } else if (r.DinIndex > entry) {
      --r.DinIndex;
    }
  }
}

}  // namespace kelvora
