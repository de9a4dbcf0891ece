// The external-number index NE2NI, the same-number chains and the bus lookups.

#include <algorithm>
#include <cmath>

#include "network/bus/bus.h"

namespace kelvora {

// Head of each same-number chain, by main number: 0 when no bus uses the number, otherwise the
// internal index of the bus with its lowest sub-number. NEXTNUM in the records carries the chain
// on in ascending order.
std::array<std::int32_t, static_cast<std::size_t>(BUS_MAIN_NUMBER_MAX) + 1> NE2NI{};

namespace {
// Largest number given a head since the index was last cleared: a clear then
// touches only the part of the index a case has used.
int g_highest_indexed = 0;
}  // namespace

bool BUS_NUMBER_IS_VALID(int main_number) { return main_number >= 1 && main_number <= BUS_MAIN_NUMBER_MAX; }
int BUS_MAX_NUMBER() { return BUS_MAIN_NUMBER_MAX; }

// Numbers outside 1..999999 have no slot in NE2NI and are never used as an index.
int BUS_FIND_INDEX(const EXTNUM& num) {
  if (!BUS_NUMBER_IS_VALID(num.main)) return 0;
  int p = NE2NI[static_cast<std::size_t>(num.main)];
  // An entry beyond the buses in use is stale (a table released or restored
  // under the index): it names no bus.
  while (p > 0 && p <= BUS.count()) {
    if (BUS[p].NUM.sub == num.sub) return p;
    p = BUS[p].NEXTNUM;
  }
  return 0;
}

int BUS_FIND_INDEX_ALT(const EXTNUM& num) { return BUS_FIND_INDEX(num); }
bool BUS_EXISTS(const EXTNUM& num) { return BUS_FIND_INDEX_ALT(num) != 0; }
bool BUS_NUMBER_EXISTS(const EXTNUM& num) { return BUS_NUMBER_IS_VALID(num.main) && BUS_EXISTS(num); }

int BUS_MAX_MAIN_NUMBER() {
  int m = 0;
  for (int i = 1; i <= BUS.count(); ++i) m = std::max(m, BUS[i].NUM.main);
  return m;
}

// An unknown number gives -1, so it can be told from a bus; the shunt lookup below gives 0
// instead, the same as for a bus without shunt.
double BUS_BASE_KV_BY_NUMBER(const EXTNUM& num) {
  const int i = BUS_FIND_INDEX(num);
  return i > 0 ? BUS[i].KV : -1.0;
}

double BUS_GET_SHUNT_B_BY_NUMBER(const EXTNUM& num) {
  const int i = BUS_FIND_INDEX(num);
  return i > 0 ? BUS[i].BC : 0.0;
}

void BUS_LIST_BY_NUMBER(int m, int main_number, int& count, EXTNUM* list) {
  count = 0;
  if (!BUS_NUMBER_IS_VALID(main_number)) return;
  for (int p = NE2NI[static_cast<std::size_t>(main_number)]; p != 0; p = BUS[p].NEXTNUM) {
    ++count;
    // The count runs on past m, so a caller learns the full size: a chain of 5 with m = 3 fills
    // three places and returns 5. A null list only counts.
    if (count <= m && list != nullptr) list[count - 1] = BUS[p].NUM;
  }
}

// Takes the internal index of a chain head, not a bus number. Sub-numbers 0, 1 and 4 give 5; an
// empty chain gives 0.
int BUS_NEXT_SUBNUMBER(int i) {
  if (i <= 0) return 0;
  int m = 0;
  for (int p = i; p != 0; p = BUS[p].NEXTNUM) m = std::max(m, BUS[p].NUM.sub);
  return m + 1;
}

// Links bus i into its chain and writes its number. Returns 0 when done, 1 for a main number out
// of range and 2 for a sub-number already taken; in both refusals the record of bus i stays as it
// was. A negative sub asks for the next one after the highest in use.
int NE2NI_INSERT(int i, int main_number, int sub) {
  if (!BUS_NUMBER_IS_VALID(main_number)) return 1;
  std::int32_t& head = NE2NI[static_cast<std::size_t>(main_number)];
  g_highest_indexed = std::max(g_highest_indexed, main_number);
  BusRecord& bus = BUS[i];
  if (head == 0) {
    head = i;
    bus.NUM = EXTNUM{main_number, sub >= 0 ? sub : 0};
    bus.NEXTNUM = 0;
    return 0;
  }
  if (sub >= 0) {
    if (sub < BUS[head].NUM.sub) {
      bus.NEXTNUM = head;
      head = i;
    } else {
      int p = head;
      for (;;) {
        if (BUS[p].NUM.sub == sub) return 2;
        const int q = BUS[p].NEXTNUM;
        if (q == 0) {
          BUS[p].NEXTNUM = i;
          bus.NEXTNUM = 0;
          break;
        }
        // The first larger successor marks the place: sub 3 going into 0, 2, 5 stops at p = 2 and
        // q = 5 and is linked between them.
        if (BUS[q].NUM.sub > sub) {
          bus.NEXTNUM = q;
          BUS[p].NEXTNUM = i;
          break;
        }
        p = q;
      }
    }
    bus.NUM = EXTNUM{main_number, sub};
    return 0;
  }
  // One walk finds both the highest sub-number and the tail, where the new bus keeps the order
  // because it gets the highest plus one.
  int m = 0;
  int p = head;
  for (;;) {
    m = std::max(m, BUS[p].NUM.sub);
    if (BUS[p].NEXTNUM == 0) break;
    p = BUS[p].NEXTNUM;
  }
  BUS[p].NEXTNUM = i;
  bus.NEXTNUM = 0;
  bus.NUM = EXTNUM{main_number, m + 1};
  return 0;
}

void NE2NI_CLEAR_INDEX() {
  // Whatever sets a head must also raise g_highest_indexed, or this clear would leave that head
  // behind.
  std::fill_n(NE2NI.begin(), static_cast<std::size_t>(g_highest_indexed) + 1, 0);
  g_highest_indexed = 0;
}

void NE2NI_CLEAR() {
  NE2NI_CLEAR_INDEX();
  for (int i = 1; i <= BUS.capacity(); ++i) BUS[i].NEXTNUM = 0;
}

void NE2NI_REBUILD() {
  NE2NI_CLEAR();
  for (int j = 1; j <= BUS.count(); ++j) {
    const int n = BUS[j].NUM.main;
    if (!BUS_NUMBER_IS_VALID(n)) continue;
    std::int32_t& head = NE2NI[static_cast<std::size_t>(n)];
    g_highest_indexed = std::max(g_highest_indexed, n);
    const int s = BUS[j].NUM.sub;
    if (head == 0) {
      head = j;
    } else if (s < BUS[head].NUM.sub) {
      BUS[j].NEXTNUM = head;
      head = j;
    } else {
      int p = head;
      while (BUS[p].NEXTNUM != 0 && BUS[BUS[p].NEXTNUM].NUM.sub <= s) p = BUS[p].NEXTNUM;
      // Equal sub-numbers are passed over before linking, so duplicates stay in table order and a
      // lookup finds the one with the lower index.
      BUS[j].NEXTNUM = BUS[p].NEXTNUM;
      BUS[p].NEXTNUM = j;
    }
  }
}

void NE2NI_REBUILD_INSERT() {
  NE2NI_CLEAR();
  // Unlike NE2NI_REBUILD, this takes negative sub-numbers as 0 and leaves a later duplicate out of
  // the chain, since the insert refuses it.
  for (int j = 1; j <= BUS.count(); ++j) NE2NI_INSERT(j, BUS[j].NUM.main, std::max(BUS[j].NUM.sub, 0));
}

// Returns the index of the only bus with this name, 0 when there is none and -1 when several share
// it.
int BUS_FIND_BY_NAME(std::string_view name) {
  const FText<12> key(name);
  int found = 0;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].NAME == key) {
      if (found != 0) return -1;
      found = i;
    }
  }
  return found;
}

namespace {
// The number wins when it names a bus; the name is tried only after that, and the first match in
// table order is taken. num is rewritten only on a name match, and a base voltage of 0 switches
// the voltage test off.
bool resolve(EXTNUM& num, std::string_view name, double base_kv, bool use_kv) {
  if (!(num.main == 0 && num.sub == 0) && BUS_FIND_INDEX(num) != 0) return true;
  const FText<12> key(name);
  if (key.blank()) return false;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (!(BUS[i].NAME == key)) continue;
    if (use_kv && base_kv != 0.0 && !(std::abs(BUS[i].KV - base_kv) < 0.001)) continue;
    num = BUS[i].NUM;
    return true;
  }
  return false;
}
}  // namespace

bool BUS_RESOLVE_REF(EXTNUM& num, std::string_view name) { return resolve(num, name, 0.0, false); }
bool BUS_RESOLVE_REF_TOL(EXTNUM& num, std::string_view name, double base_kv) {
  return resolve(num, name, base_kv, true);
}

// The counter is left on the number returned, not past it, so the same number comes back until a
// bus takes it.
int BUS_NEXT_FREE_NUMBER(int& counter) {
  int n = counter;
  while (BUS_FIND_INDEX_ALT(EXTNUM{n, 0}) != 0) ++n;
  counter = n;
  return n;
}

EXTNUM BUS_FREE_SUBNUMBER_FOR(const EXTNUM& num) {
  if (BUS_FIND_INDEX_ALT(num) == 0) return num;
  int s = 1;
  while (BUS_FIND_INDEX_ALT(EXTNUM{num.main, s}) != 0) ++s;
  return EXTNUM{num.main, s};
}

EXTNUM BUS_FIRST_FREE_NUMBER() {
  int n = 1;
  while (BUS_FIND_INDEX_ALT(EXTNUM{n, 0}) != 0) ++n;
  return EXTNUM{n, 0};
}

}  // namespace kelvora
