// Island detection from the swing buses, with the automatic choice of swing
// buses for islands without one, and the island counters of the continuation
// power flow.

#include "network/topology/island.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_internal.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/bus/swing.h"

namespace kelvora {

namespace {

// The search queue: every bus enters it at most once per search, so the bus
// count bounds it (no fixed width limit on one island).
std::vector<std::int32_t> queue;

// Searches from every swing-list entry in turn; a swing bus already reached
// from an earlier entry is reported.
void search_from_swings(int& status) {
  for (int k = 1; k <= SWINGLIST.count(); ++k) {
    const int s = SWINGLIST[k].BUS;
    if (s < 1 || s > BUS.count()) continue;
    if (BUS[s].ISLAND == 1) {
      ISLAND_BFS_MARK(s, 3 * k - 2);
    } else {
      netimpl::msg("('Error(network): Area of swing ',A9,' has already one swing bus')", {BUS_LABEL_TEXT(s)});
      status = status::ISLAND_SWING_SHARED;
    }
  }
}

void set_all_unreached() {
  for (int i = 1; i <= BUS.count(); ++i) BUS[i].ISLAND = 1;
}

}  // namespace

int ISLAND_BFS_MARK(int start, int c) {
  queue.resize(static_cast<std::size_t>(BUS.count()) + 2);
  std::size_t head = 0;
  std::size_t tail = 0;
  queue[tail++] = start;
  BUS[start].ISLAND = c + 1;
  while (head != tail) {
    const int b = queue[head];
    for (int e = NET_BUS_FIRST_ENTRY(b); e != 0; e = NET[e].NEXT) {
      const int o = NET[e].OTHER;
      if (BUS[o].ISLAND != 1 || !branch_ends_closed(BRANCH[NET[e].BRANCH])) continue;
      BUS[o].ISLAND = c + 1;
      queue[tail++] = o;
      if (!IS_TRUE(BUS[o].STATUS)) {
        // Back in service: its load, cleared when the bus was switched off,
        // is evaluated again.
        BUS[o].STATUS = L_TRUE;
        if (o <= LOAD.capacity()) LOAD_EVAL_AT_VOLTAGE(o);
      }
    }
    ++head;
    BUS[b].ISLAND = c + 2;
  }
  return static_cast<int>(tail);
}

namespace {

// Whether the codes a caller holds can stand for the searches from the
// swing entries: a list of entries of type 3 only, none of which an earlier
// check chose.
bool marks_apply() {
  if (SWINGLIST.count() == 0) return false;
  for (int k = 1; k <= SWINGLIST.count(); ++k) {
    if (SWINGLIST[k].TYPE != 3) return false;
  }
  return true;
}

void island_check(const std::function<void()>* mark, int& status) {
  status = 0;
  if (mark != nullptr && !marks_apply()) mark = nullptr;
  // Swings chosen by an earlier check go back to generator buses.
  int kept = 0;
  for (int k = 1; k <= SWINGLIST.count(); ++k) {
    const SwingEntry e = SWINGLIST[k];
    if (e.TYPE == 3) {
      SWINGLIST[++kept] = e;
    } else if (e.BUS >= 1 && e.BUS <= BUS.count()) {
      BUS_SET_TYPE_PV(e.BUS);
    }
  }
  SWINGLIST.set_count(kept);
  SWING_AUTO_COUNT = 0;
  // The searches from the swing entries, or the codes they would give.
  const auto search = [mark](int& st) {
    if (mark != nullptr) {
      (*mark)();
    } else {
      search_from_swings(st);
    }
  };
  if (mark == nullptr) set_all_unreached();

  const bool auto_swing = IS_TRUE(PF_SETTINGS[PF_SET_WORKING].AUTO_SWING);
  if (!auto_swing) {
    if (SWINGLIST.count() == 0) {
      MSG_LINE("Error(network): Swing bus missing.");
      status = status::ISLAND_SWING_MISSING;
      return;
    }
    search(status);
    if (status != 0) return;
    for (int i = 1; i <= BUS.count(); ++i) {
      if (BUS[i].ISLAND != 1) continue;
      netimpl::msg("('Error(network): Bus ',A9,' is isolated')", {BUS_LABEL_TEXT(i)});
      status = status::ISLAND_BUS_ISOLATED;
    }
    return;
  }

  if (SWINGLIST.count() == 0) {
    LOGICAL found = L_FALSE;
    SWING_PICK_FOR_ISLAND(found);
    if (!IS_TRUE(found)) {
      MSG_LINE("Error(network): No candidate for swing bus found.");
      return;
    }
  }
  search(status);
  if (status != 0) return;
  // Each island still without a swing gets the unreached bus of widest range
  // and only that island is searched: the islands already marked keep their
  // codes, so many islands cost one pass over the network, not one each.
  int unreached = 0;
  for (int i = 1; i <= BUS.count(); ++i) unreached += BUS[i].ISLAND == 1 ? 1 : 0;
  if (unreached == 0) return;
  const std::vector<int> candidates = SWING_CANDIDATES_BY_RANGE();
  std::size_t next = 0;
  while (unreached > 0) {
    while (next < candidates.size() && BUS[candidates[next]].ISLAND != 1) ++next;
    LOGICAL found = L_FALSE;
    if (next < candidates.size()) SWING_TAKE_FOR_ISLAND(candidates[next], found);
    if (!IS_TRUE(found)) {
      ISLAND_SWITCH_OFF_UNREACHED();
      return;
    }
    unreached -= ISLAND_BFS_MARK(candidates[next], 3 * SWINGLIST.count() - 2);
  }
}

}  // namespace

void NETWORK_ISLAND_CHECK(int& status) { island_check(nullptr, status); }

void NETWORK_ISLAND_CHECK_MARKED(const std::function<void()>& mark, int& status) { island_check(&mark, status); }

std::vector<int> ISLAND_SMALLER_SIDE(int b) {
  std::vector<int> none;
  if (b < 1 || b > BRANCH_COUNT) return none;
  const int n = std::min(BUS.count(), NET_POINT.capacity());
  const int ends[2] = {BUS_FIND_INDEX(BRANCH[b].FROMBUS), BUS_FIND_INDEX(BRANCH[b].TOBUS)};
  if (ends[0] < 1 || ends[0] > n || ends[1] < 1 || ends[1] > n || ends[0] == ends[1]) return none;
  // Side of each bus reached (1 or 2), 0 elsewhere: cleared again where set,
  // so that a search costs what it walks.
  static std::vector<std::uint8_t> side;
  if (side.size() != static_cast<std::size_t>(n) + 1) side.assign(static_cast<std::size_t>(n) + 1, 0);
  std::vector<int> reached[2];
  std::size_t head[2] = {0, 0};
  for (int s = 0; s < 2; ++s) {
    side[static_cast<std::size_t>(ends[s])] = static_cast<std::uint8_t>(s + 1);
    reached[s].push_back(ends[s]);
  }
  int done = -1;
  bool met = false;
  // One bus of each search in turn: the search that runs out of buses first
  // has walked its side whole, and the other at most as many buses.
  while (done < 0 && !met) {
    for (int s = 0; s < 2 && done < 0 && !met; ++s) {
      if (head[s] == reached[s].size()) {
        done = s;
        break;
      }
      const int bus = reached[s][head[s]++];
      for (int e = NET_BUS_FIRST_ENTRY(bus); e != 0; e = NET[e].NEXT) {
        const int o = NET[e].OTHER;
        const int via = NET[e].BRANCH;
        if (via == b || o < 1 || o > n || !branch_ends_closed(BRANCH[via])) continue;
        const std::uint8_t at = side[static_cast<std::size_t>(o)];
        if (at == s + 1) continue;
        if (at != 0) {
          met = true;
          break;
        }
        side[static_cast<std::size_t>(o)] = static_cast<std::uint8_t>(s + 1);
        reached[s].push_back(o);
      }
    }
  }
  for (int s = 0; s < 2; ++s) {
    for (const int i : reached[s]) side[static_cast<std::size_t>(i)] = 0;
  }
  if (met) return none;
  return std::move(reached[done]);
}

void ISLAND_SWITCH_OFF_UNREACHED() {
  // The buses of islands without generation are dead: their load is not
  // served (nothing of it stays in the results), and the user is told how
  // much was dropped.
  int dead = 0;
  double p = 0.0, q = 0.0;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].ISLAND != 1) continue;
    BUS[i].STATUS = L_FALSE;
    ++dead;
    if (i <= LOAD.capacity()) {
      p += LOAD[i].PC;
      q += LOAD[i].QC;
      LOAD[i].PCV = LOAD[i].QCV = 0.0;
    }
  }
  if (dead == 0) return;
  char text[200];
  std::snprintf(text, sizeof text,
                "Warning(network): %d bus%s in islands without generation switched off; "
                "%.2f MW and %.2f Mvar of load not served",
                dead, dead == 1 ? "" : "es", p * SYSTEM_MVA_BASE, q * SYSTEM_MVA_BASE);
  MSG_LINE(text);
}

int ISLAND_COUNT() {
  int m = 0;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (IS_TRUE(BUS[i].STATUS)) m = std::max(m, BUS[i].ISLAND / 3);
  }
  return m;
}

int ISLAND_FIND_MAIN() {
  std::vector<int> counts;
  for (int i = 1; i <= BUS.count(); ++i) {
    const bool takes_part = GEN[i].KPG != 0.0 || LOAD[i].KPC != 0.0 || LOAD[i].KQC != 0.0;
    const int island = BUS[i].ISLAND / 3;
    if (!takes_part || island < 1) continue;
    if (static_cast<std::size_t>(island) >= counts.size()) counts.resize(static_cast<std::size_t>(island) + 1, 0);
    ++counts[static_cast<std::size_t>(island)];
  }
  int best = 0;
  int best_count = 0;
  for (std::size_t k = 1; k < counts.size(); ++k) {
    if (counts[k] > best_count) {
      best_count = counts[k];
      best = static_cast<int>(k);
    }
  }
  return best;
}

int ISLAND_DROP_OUTSIDE_MAIN() {
  const int main_island = ISLAND_FIND_MAIN();
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].ISLAND == 3 * main_island) continue;
    GEN[i].KPG = 0.0;
    LOAD[i].KPC = 0.0;
    LOAD[i].KQC = 0.0;
  }
  return main_island;
}

int BUS_GET_ISLAND_CODE(int i) { return BUS[i].ISLAND; }

// Depth-first search without recursion (an island can be thousands of buses
// deep): a branch to a bus first reached through it is a bridge when nothing
// below that bus reaches back above it by another branch.
std::vector<char> ISLAND_BRIDGES(const std::vector<char>& closed) {
  const int n = std::min(BUS.count(), NET_POINT.capacity());
  std::vector<char> bridge(closed.size(), 0);
  const auto present = [&closed](int b) {
    return b >= 0 && static_cast<std::size_t>(b) < closed.size() && closed[static_cast<std::size_t>(b)] != 0;
  };
  std::vector<int> order(static_cast<std::size_t>(n) + 1, 0), low(order.size(), 0);
  struct Frame {
    int bus, via, entry;
  };
  std::vector<Frame> stack;
  int time = 0;
  for (int root = 1; root <= n; ++root) {
    if (order[static_cast<std::size_t>(root)] != 0) continue;
    order[static_cast<std::size_t>(root)] = low[static_cast<std::size_t>(root)] = ++time;
    stack.push_back({root, 0, NET_POINT[root]});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.entry != 0) {
        const NetEntry e = NET[f.entry];
        f.entry = e.NEXT;
        if (e.BRANCH == f.via || !present(e.BRANCH) || e.OTHER < 1 || e.OTHER > n) continue;
        const auto w = static_cast<std::size_t>(e.OTHER);
        if (order[w] == 0) {
          order[w] = low[w] = ++time;
          stack.push_back({e.OTHER, e.BRANCH, NET_POINT[e.OTHER]});
        } else {
          low[static_cast<std::size_t>(f.bus)] = std::min(low[static_cast<std::size_t>(f.bus)], order[w]);
        }
        continue;
      }
      const Frame done = f;
      stack.pop_back();
      if (stack.empty()) break;
      const auto parent = static_cast<std::size_t>(stack.back().bus);
      const auto child = static_cast<std::size_t>(done.bus);
      low[parent] = std::min(low[parent], low[child]);
      if (low[child] > order[parent]) bridge[static_cast<std::size_t>(done.via)] = 1;
    }
  }
  return bridge;
}

}  // namespace kelvora
