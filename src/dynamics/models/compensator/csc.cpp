/*
 * Keeps the table of series compensator records and ties each one to its controlled and monitored
 * branches and to its registry entry. A new record is filled in CSC_TEMP; TCSC_APPEND resolves its
 * branches through CSC_CUR, registers it, and only then copies it into the table. After a read,
 * TCSC_LINK_AFTER_READ moves records onto split buses. The count, the table and the din indices
 * must stay in step with the registry, so clear, save, restore and entry removal each have their
 * own routine here.
 */
#include "dynamics/models/compensator/csc.h"

#include <algorithm>
#include <vector>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora {

CSC_REC CSC_TEMP;
// Points at CSC_TEMP while a record is appended and at the table record once that succeeds.
// TCSC_FIND_BRANCHES works on whatever it points at, so set it first.
CSC_REC* CSC_CUR = nullptr;

namespace {

constexpr int kListSize = 99;

// Record 0 is never used; 1..count are.
std::vector<CSC_REC>& table() {
  // Sized once and never resized, so references from CSC(i) and the CSC_CUR pointer stay valid as
  // records are added.
  static std::vector<CSC_REC> t(CSC_CAPACITY + 1);
  return t;
}
int count = 0;

std::vector<CSC_REC> saved;
int saved_count = 0;
bool saved_held = false;

bool valid(int i) { return i >= 1 && i <= count; }

bool detail() { return IS_TRUE(MSG_DETAIL_FLAG.load()); }

int find(const EXTNUM& from, const EXTNUM& to, const FText<2>& ckt, int& open) {
  int index = 0, kind = 0, reversed = 0;
  open = 0;
  BRANCH_FIND(from, to, ckt, index, open, kind, reversed);
  return index;
}

int find(const EXTNUM& from, const EXTNUM& to, const FText<2>& ckt) {
  int open = 0;
  return find(from, to, ckt, open);
}

// A controlled branch between the two buses that no series compensator holds yet.
bool free_branch(const EXTNUM& from, const EXTNUM& to, const FText<2>& ckt) {
  if (find(from, to, ckt) == 0) return false;
  int entry = 0;
  return !DIN_FIND_LINK(from, to, DYN_CAT_TCSC, ckt.view(), entry);
}

// Re-resolves one monitored branch by the buses sharing its main numbers.
bool resolve_monitored(EXTNUM& from, EXTNUM& to, const FText<2>& ckt) {
  EXTNUM list1[kListSize], list2[kListSize];
  int n1 = 0, n2 = 0;
  BUS_LIST_BY_NUMBER(kListSize, from.main, n1, list1);
  BUS_LIST_BY_NUMBER(kListSize, to.main, n2, list2);
  // Keeps the loops inside the local arrays should the reported number of buses exceed kListSize.
  n1 = std::min(n1, kListSize);
  n2 = std::min(n2, kListSize);
  if (n1 == 0 || n2 == 0) return false;
  for (int a = 0; a < n1; ++a) {
    const EXTNUM p = list1[a];
    // Moving the from end alone is tried before both ends, so the to bus is kept where possible.
    if (!EXTNUM_EQUAL(p, from) && find(p, to, ckt) != 0) {
      from = p;
      return true;
    }
    for (int b = 0; b < n2; ++b) {
      const EXTNUM g = list2[b];
      if (EXTNUM_EQUAL(g, to) || find(p, g, ckt) == 0) continue;
      from = p;
      to = g;
      return true;
    }
  }
  return false;
}

// The controlled branch of r onto split buses; false when no pair is found.
bool resolve_controlled(CSC_REC& r) {
  if (find(r.from, r.to, r.ckt) != 0) return true;
  EXTNUM list1[kListSize], list2[kListSize];
  int n1 = 0, n2 = 0;
  BUS_LIST_BY_NUMBER(kListSize, r.from.main, n1, list1);
  BUS_LIST_BY_NUMBER(kListSize, r.to.main, n2, list2);
  n1 = std::min(n1, kListSize);
  n2 = std::min(n2, kListSize);
  if (n1 == 0 || n2 == 0) return false;
  // Monitored ends that sit on a bus of the controlled branch move with it, so both keep naming
  // the same bus.
  EXTNUM* monitored[] = {&r.m1_from, &r.m1_to, &r.m2_from, &r.m2_to};
  for (int a = 0; a < n1; ++a) {
    const EXTNUM p = list1[a];
    if (!EXTNUM_EQUAL(p, r.from) && free_branch(p, r.to, r.ckt)) {
      for (EXTNUM* m : monitored)
        if (EXTNUM_EQUAL(*m, r.from)) *m = p;
      r.from = p;
      return true;
    }
    for (int b = 0; b < n2; ++b) {
      const EXTNUM g = list2[b];
      if (EXTNUM_EQUAL(g, r.to) || !free_branch(p, g, r.ckt)) continue;
      for (EXTNUM* m : monitored) {
        if (EXTNUM_EQUAL(*m, r.from)) {
          *m = p;
        } else if (EXTNUM_EQUAL(*m, r.to)) {
          *m = g;
        }
      }
      r.from = p;
      r.to = g;
      return true;
    }
  }
  return false;
}

void branch_warning(const char* what, const EXTNUM& a, const EXTNUM& b, const FText<2>& ckt) {
  MSG_FORMAT_LINE(std::string("('Warning(TCSC   ): ") + what + ": ',A9,'-',A9,'#',A2,' does not exist.')",
                  {EXTNUM_TO_TEXT(a), EXTNUM_TO_TEXT(b), ckt});
}

}  // namespace

// An index outside 1..CSC_CAPACITY lands on the unused record 0 instead of outside the vector. The
// check is against the capacity, not the count, so callers test valid() themselves.
CSC_REC& CSC(int i) { return table()[static_cast<std::size_t>(i >= 1 && i <= CSC_CAPACITY ? i : 0)]; }

bool TCSC_FIND_BRANCHES(int& branch) {
  branch = 0;
  if (CSC_CUR == nullptr) return false;
  CSC_REC& r = *CSC_CUR;
  int open = 0;
  const int k = find(r.from, r.to, r.ckt, open);
  // Set before the monitored branches are looked up, so the caller gets the controlled branch even
  // when the result is false. The record itself is written only once all three are found.
  branch = k;
  if (k == 0) {
    if (detail()) branch_warning("Series capacitor", r.from, r.to, r.ckt);
    return false;
  }
  const int k1 = find(r.m1_from, r.m1_to, r.ckt2);
  const int k2 = find(r.m2_from, r.m2_to, r.ckt3);
  if (k1 == 0 || k2 == 0) {
    if (detail()) {
      if (k1 == 0) branch_warning("Branch", r.m1_from, r.m1_to, r.ckt2);
      if (k2 == 0) branch_warning("Branch", r.m2_from, r.m2_to, r.ckt3);
    }
    return false;
  }
  r.branch = k;
  // A branch without series susceptance has no reactance to compensate:
  // X0 stays 0 and the models add nothing.
  const double b = BRANCH[k].B;
  // With B = -20, X0 becomes 0.05.
  r.P[CSC_P_X0] = b != 0.0 ? -1.0 / b : 0.0;
  r.mbranch1 = k1;
  r.mbranch2 = k2;
  r.P[CSC_P_G1] = BRANCH[k1].G;
  r.P[CSC_P_B1] = BRANCH[k1].B;
  r.closed = open == 0 ? L_TRUE : L_FALSE;
  return true;
}

void TCSC_APPEND(std::string_view model_name) {
  if (count >= CSC_CAPACITY) {
    MSG_WRITE_CAPACITY(model_name);
    DYN_STATUS = status::CAPACITY;
    return;
  }
  CSC_CUR = &CSC_TEMP;
  int branch = 0;
  if (!TCSC_FIND_BRANCHES(branch)) {
    DYN_WARN_BUS_NOT_FOUND(model_name, CSC_TEMP.from);
    return;
  }
  FText<2> id = CSC_TEMP.ckt;
  int st = 0;
  // The record is registered under the number it will have, count + 1, while count itself still
  // stands. A failed registration therefore leaves the table as it was.
  DIN_REGISTER_LINK_MODEL(DYN_CAT_TCSC, count + 1, model_name, CSC_TEMP.from, CSC_TEMP.to, CSC_TEMP.states, id,
                          CSC_TEMP.type, st);
  if (st != 0) {
    DYN_STATUS = st;
    return;
  }
  ++count;
  CSC(count) = CSC_TEMP;
  // Takes the last registry entry as this record's own, so nothing else may be registered between
  // the two steps.
  CSC(count).din = DIN_COUNT();
  CSC_CUR = &CSC(count);
}

void TCSC_LINK_AFTER_READ() {
  for (int i = 1; i <= count; ++i) {
    CSC_REC& r = CSC(i);
    CSC_CUR = &r;
    if (IS_TRUE(r.active)) continue;
    // A record whose controlled branch cannot be placed stays inactive, with its monitored ends
    // untouched.
    if (!resolve_controlled(r)) continue;
    const bool found1 = resolve_monitored(r.m1_from, r.m1_to, r.ckt2);
    const bool found2 = resolve_monitored(r.m2_from, r.m2_to, r.ckt3);
    if (found1 && found2) r.active = L_TRUE;
  }
  CSC_CUR = nullptr;
}

void TCSC_RENUMBER_BUS(int i, const EXTNUM& old_bus, const EXTNUM& new_bus) {
  if (i < 1 || i > BRANCH_COUNT) return;
  const BRANCH_REC& b = BRANCH[i];
  int entry = 0;
  // The search uses the bus numbers the branch holds at this moment, so branch and registry must
  // agree on them when this is called.
  if (!DIN_FIND_LINK(b.FROMBUS, b.TOBUS, DYN_CAT_TCSC, b.CKT.view(), entry)) return;
  const int n = DIN[entry].instance;
  if (!valid(n)) return;
  CSC_REC& r = CSC(n);
  for (EXTNUM* f : {&r.from, &r.to, &r.m1_from, &r.m1_to, &r.m2_from, &r.m2_to})
    if (EXTNUM_EQUAL(*f, old_bus)) *f = new_bus;
}

void TCSC_SET_ALL_OFF(LOGICAL v) {
  for (int i = 1; i <= count; ++i) TCSC_SET_OFF(i, v);
}

void TCSC_SET_OFF(int i, LOGICAL v) {
  if (!valid(i)) return;
  const int d = CSC(i).din;
  // The flag lives in the registry entry, not in the record. A record whose din is 0 has no entry
  // and is passed over.
  if (d >= 1 && d <= DIN_COUNT()) DIN[d].out_of_service = v;
}

void TCSC_PLOT_LABEL(int i, std::string& text) {
  // An invalid record number gives an empty text, a missing from bus gives INVALID.
  text.clear();
  if (!valid(i)) return;
  const CSC_REC& r = CSC(i);
  const int f = BUS_FIND_INDEX(r.from);
  if (f == 0) {
    text = "INVALID";
    return;
  }
  BRANCH_LABEL_FROM_BUSES(f, BUS_FIND_INDEX(r.to), r.ckt.view(), text);
}

EXTNUM TCSC_FROM_BUS(int i) { return valid(i) ? CSC(i).from : EXTNUM{}; }
EXTNUM TCSC_TO_BUS(int i) { return valid(i) ? CSC(i).to : EXTNUM{}; }

// Only the ends of controlled branches count; a bus that is merely monitored gives false.
bool TCSC_BUS_IS_TERMINAL(const EXTNUM& bus) {
  if (BUS_FIND_INDEX(bus) == 0) return false;
  for (int i = 1; i <= count; ++i)
    if (EXTNUM_EQUAL(CSC(i).from, bus) || EXTNUM_EQUAL(CSC(i).to, bus)) return true;
  return false;
}

// Drops the count alone: record contents, CSC_CUR and the branches' references stay.
// TCSC_TABLE_CLEAR resets those too.
void TCSC_CLEAR() { count = 0; }
int TCSC_COUNT() { return count; }

void TCSC_TABLE_CLEAR() {
  // A branch must not keep naming a registry entry that is gone.
  for (int i = 1; i <= count; ++i) {
    const int k = CSC(i).branch;
    // The reference is cleared only if it still names this record's entry. This must come before
    // the records are reset, since it reads their branch and din.
    if (k >= 1 && k <= BRANCH_COUNT && BRANCH[k].CSCREF == CSC(i).din) BRANCH[k].CSCREF = 0;
  }
  for (CSC_REC& r : table()) r = CSC_REC{};
  CSC_TEMP = CSC_REC{};
  CSC_CUR = nullptr;
  count = 0;
}

void TCSC_TABLE_SAVE() {
  // Record 0 is copied as well so that saved indices match table indices: with count 3, records 0
  // to 3 are kept.
  saved.assign(table().begin(), table().begin() + count + 1);
  saved_count = count;
  saved_held = true;
}

void TCSC_TABLE_RESTORE() {
  if (!saved_held) return;
  // Records beyond the saved count are blanked, so nothing appended since the save survives. The
  // copy is kept, and can be restored again until TCSC_TABLE_DROP_SAVED.
  for (int i = 0; i <= CSC_CAPACITY; ++i)
    table()[static_cast<std::size_t>(i)] = i <= saved_count ? saved[static_cast<std::size_t>(i)] : CSC_REC{};
  count = saved_count;
  CSC_CUR = nullptr;
}

void TCSC_TABLE_DROP_SAVED() {
  saved.clear();
  saved.shrink_to_fit();
  saved_held = false;
}

// Follows the registry closing the gap: when entry 5 goes, din 5 becomes 0, din 7 becomes 6 and
// din 3 stays. Call it once for each removed entry, or the indices drift.
void TCSC_DIN_REMOVED(int entry) {
  for (int i = 1; i <= count; ++i) {
    CSC_REC& r = CSC(i);
    if (r.din == entry) {
      r.din = 0;
    } else if (r.din > entry) {
      --r.din;
    }
  }
}

}  // namespace kelvora
