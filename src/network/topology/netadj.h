#pragma once
// Per-bus adjacency lists: two entries per linked branch, one in the list of
// each end bus, each list kept in ascending order of the bus at the other end.
// Every walk from a bus to its neighbours goes through these lists.

#include <cstdint>

#include "core/table.h"

namespace kelvora {

struct NetEntry {
  std::int32_t NEXT = 0;    // next entry of the same bus's list, 0 ends
  std::int32_t OTHER = 0;   // internal index of the bus at the other end
  std::int32_t BRANCH = 0;  // branch index in BRANCH
};

extern Table<NetEntry> NET;           // twice the branch capacity
extern Table<std::int32_t> NET_POINT; // one head per bus slot, 0 = no branch
// Distinct neighbours of one bus, filled by NET_BUS_NEIGHBOURS (1-based,
// sized by the bus's degree rather than a fixed 100).
extern Table<std::int32_t> BNUM;

// The lists of buses first .. first + count - 1 (count at most
// kNetListsSideBySide) walked side by side, a step of every list per round,
// ask(branch) called for each entry's branch. The entries of a list are
// found one through the other and lie in branch order all over the table:
// walked so, the lists' entries are fetched together rather than one after
// the other. For walks in bus order that ask for what their branches' entries
// read some way ahead (prefetches); a list longer than 64 entries is left to
// its own walk.
inline constexpr int kNetListsSideBySide = 16;
template <class Ask>
inline void NET_LISTS_SIDE_BY_SIDE(int first, int count, Ask ask) {
  const int heads = NET_POINT.capacity();
  const int entries = NET.capacity();
  if (first < 1 || entries < 1) return;
  const NetEntry* const net = NET.begin() - 1;
  int at[kNetListsSideBySide];
  int lists = 0;
  for (int k = first; lists < kNetListsSideBySide && lists < count && k <= heads; ++k) at[lists++] = NET_POINT[k];
  for (int round = 0; round < 64; ++round) {
    bool more = false;
    for (int l = 0; l < lists; ++l) {
      const int e = at[l];
      if (e < 1 || e > entries) continue;
      ask(net[e].BRANCH);
      at[l] = net[e].NEXT;
      more = true;
    }
    if (!more) break;
  }
}

void NET_ALLOC(int& status, int n);
void NET_POINT_ALLOC(int& status, int n);
void NET_RESIZE(int new_branch_capacity, int old_branch_capacity, int& status);
void NET_POINT_GROW(int new_bus_capacity, int old_bus_capacity, int& status);
void NET_FREE(int& status);
void NET_POINT_FREE(int& status);
// The scratch copies of growth no longer exist; these release nothing.
void NETT_FREE(int& status);
void NET_POINTT_FREE(int& status);
void NET_CLEAR_ALL();
void NET_ADD_BRANCH(int k, int i, int j, int& next_free);
void NET_INSERT_ENTRY(int bus, int entry, int key);
int NET_BUS_FIRST_ENTRY(int i);
int NET_ENTRY_NEXT(int e);
int NET_ENTRY_OTHER_BUS(int e);
int NET_ENTRY_BRANCH(int e);
int NET_BUS_ELEMENT_COUNT(int i);
int NET_BUS_NTH_BRANCH(int i, int n);
int NET_BUS_NEIGHBOURS(int i);
// True when bus i is in service and joined by a branch closed at both ends
// to another bus in service. Any other bus (switched off, or alone in its
// island, such as a bus reached only through a DC link that is not solved)
// has no equations a linearised network can hold: its rows would be empty.
bool NET_BUS_JOINED_IN_SERVICE(int i);
// Gives every bus in service that is not so joined the equation code of a
// bus switched off, so that a linearised network leaves it out.
void NET_LONE_BUSES_TAKE_NO_PART();
void BUS_MARK_BRANCHES(int i);
void BUS_CLOSE_BRANCHES(int i);
void BUS_OPEN_BRANCHES(int i);

}  // namespace kelvora
