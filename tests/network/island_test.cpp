// Islands: codes from the swing-list searches, shared and missing swings,
// isolated buses, automatic swing choice and the main island.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "bus_fixture.h"
#include "network/case_base.h"
#include "network/topology/island.h"

namespace kelvora {
namespace {

using bustest::add_branch;
using bustest::add_bus;
using bustest::give_unit;
using bustest::link_all;
using bustest::message_seen;
using bustest::new_network;

// Buses 1..n; branches as pairs of main numbers, the last one optionally open.
void build(int n, const std::vector<std::pair<int, int>>& branches, const std::vector<int>& swings) {
  new_network();
  for (int m = 1; m <= n; ++m) {
    bool swing = false;
    for (int s : swings) swing = swing || s == m;
    ASSERT_EQ(add_bus(m, 0, swing ? 3 : 0), 0);
  }
  for (auto [f, t] : branches) add_branch({f, 0}, {t, 0});
  link_all();
  int s = 0;
  SWINGLIST_BUILD(s);
}

std::vector<int> codes(int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(BUS[i].ISLAND);
  return v;
}

void set_auto(bool on) { PF_SETTINGS[PF_SET_WORKING].AUTO_SWING = TO_LOGICAL(on); }

TEST(Islands, CodesFromTheSwingList) {
  set_auto(false);
  struct {
    const char* what;
    int n;
    std::vector<std::pair<int, int>> branches;
    std::vector<int> swings;
    int status;
    std::vector<int> codes;
    int islands;
  } cases[] = {
      {"connected, one swing", 4, {{1, 2}, {2, 3}, {3, 4}}, {2}, 0, {3, 3, 3, 3}, 1},
      {"two swings in one island", 3, {{1, 2}, {2, 3}}, {1, 3}, 4701, {3, 3, 3}, 1},
      {"two islands", 4, {{1, 2}, {3, 4}}, {1, 4}, 0, {3, 3, 6, 6}, 2},
      {"no swing", 2, {{1, 2}}, {}, 4702, {1, 1}, 0},
      {"isolated bus", 3, {{1, 2}}, {1}, 4703, {3, 3, 1}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    build(c.n, c.branches, c.swings);
    int s = -1;
    NETWORK_ISLAND_CHECK(s);
    EXPECT_EQ(s, c.status);
    EXPECT_EQ(codes(c.n), c.codes);
    EXPECT_EQ(ISLAND_COUNT(), c.islands);
  }
}

TEST(Islands, MessagesNameTheBus) {
  set_auto(false);
  build(3, {{1, 2}, {2, 3}}, {1, 3});
  int s = 0;
  NETWORK_ISLAND_CHECK(s);
  EXPECT_TRUE(message_seen("Error(network): Area of swing      3    has already one swing bus"));
  build(3, {{1, 2}}, {1});
  NETWORK_ISLAND_CHECK(s);
  EXPECT_TRUE(message_seen("Error(network): Bus      3    is isolated"));
  build(2, {{1, 2}}, {});
  NETWORK_ISLAND_CHECK(s);
  EXPECT_TRUE(message_seen("Error(network): Swing bus missing."));
}

TEST(Islands, BranchOpenAtOneEndSeparates) {
  set_auto(false);
  build(3, {{1, 2}}, {1});
  add_branch({2, 0}, {3, 0}, 0, 1.0, -10.0, /*closed=*/false);
  link_all();
  int s = 0;
  NETWORK_ISLAND_CHECK(s);
  EXPECT_EQ(s, status::ISLAND_BUS_ISOLATED);
  EXPECT_EQ(BUS[3].ISLAND, 1);
}

TEST(Islands, ReachedBusesComeBackInService) {
  set_auto(false);
  build(3, {{1, 2}, {2, 3}}, {1});
  BUS[3].STATUS = L_FALSE;
  int s = 0;
  NETWORK_ISLAND_CHECK(s);
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(IS_TRUE(BUS[3].STATUS));
  EXPECT_EQ(BUS[3].ISLAND, 3);
}

// Branches whose opening splits an island: by hand on small networks
// (parallel branches, an open branch, two separate islands, a branch from a
// bus to itself).
TEST(Islands, BridgesByHand) {
  struct {
    const char* what;
    int n;
    std::vector<std::pair<int, int>> branches;
    std::vector<int> open;     // branches (from 1) left out
    std::vector<int> bridges;  // branches (from 1)
  } cases[] = {
      {"path", 3, {{1, 2}, {2, 3}}, {}, {1, 2}},
      {"triangle with a pendant bus", 4, {{1, 2}, {2, 3}, {3, 1}, {3, 4}}, {}, {4}},
      {"parallel pair then a single branch", 3, {{1, 2}, {2, 1}, {2, 3}}, {}, {3}},
      {"two triangles joined by one branch", 6, {{1, 2}, {2, 3}, {3, 1}, {4, 5}, {5, 6}, {6, 4}, {3, 4}}, {}, {7}},
      {"triangle with one branch open", 3, {{1, 2}, {2, 3}, {3, 1}}, {2}, {1, 3}},
      {"two islands", 4, {{1, 2}, {3, 4}}, {}, {1, 2}},
      {"branch from a bus to itself", 2, {{1, 2}, {2, 2}}, {}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    build(c.n, c.branches, {1});
    std::vector<char> closed(static_cast<std::size_t>(BRANCH_COUNT) + 1, 1);
    closed[0] = 0;
    for (int b : c.open) closed[static_cast<std::size_t>(b)] = 0;
    const std::vector<char> bridge = ISLAND_BRIDGES(closed);
    std::vector<int> found;
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      if (bridge[static_cast<std::size_t>(b)]) found.push_back(b);
    }
    EXPECT_EQ(found, c.bridges);
  }
}

// A larger meshed network with radial spurs: a random tree of n buses, bus 1
// the swing, and 30 more branches that mesh some of it and repeat some
// branches; the ends of its branches in table order.
std::vector<std::pair<int, int>> spurred_mesh(int n) {
  new_network(n + 5, 120);
  for (int m = 1; m <= n; ++m) EXPECT_EQ(add_bus(m, 0, m == 1 ? 3 : 0), 0);
  std::vector<std::pair<int, int>> ends;
  unsigned x = 12345;
  const auto next = [&x](int m) {
    x = x * 1103515245U + 12345U;
    return static_cast<int>((x >> 16) % static_cast<unsigned>(m));
  };
  for (int m = 2; m <= n; ++m) ends.emplace_back(1 + next(m - 1), m);  // a tree
  for (int extra = 0; extra < 30; ++extra) {
    const int a = 1 + next(n), b = 1 + next(n);
    if (a != b) ends.emplace_back(a, b);  // meshes some of it, repeats some branches
  }
  for (auto [f, t] : ends) add_branch({f, 0}, {t, 0});
  link_all();
  return ends;
}

// The island roots of buses 1..n with branch `out` (from 1; 0 none) left
// out, by merging the ends of the other branches.
std::vector<int> roots_without(int n, const std::vector<std::pair<int, int>>& ends, int out) {
  std::vector<int> root(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) root[static_cast<std::size_t>(i)] = i;
  const auto find = [&root](int i) {
    while (root[static_cast<std::size_t>(i)] != i) i = root[static_cast<std::size_t>(i)];
    return i;
  };
  for (std::size_t b = 0; b < ends.size(); ++b) {
    if (static_cast<int>(b) + 1 == out) continue;
    const int a = find(ends[b].first), c = find(ends[b].second);
    if (a != c) root[static_cast<std::size_t>(a)] = c;
  }
  for (int i = 1; i <= n; ++i) root[static_cast<std::size_t>(i)] = find(i);
  return root;
}

int islands_of(int n, const std::vector<int>& root) {
  int count = 0;
  for (int i = 1; i <= n; ++i) count += root[static_cast<std::size_t>(i)] == i ? 1 : 0;
  return count;
}

// Every branch is a bridge exactly when leaving it out raises the number of
// islands.
TEST(Islands, BridgesAreTheBranchesWhoseOpeningSplitsAnIsland) {
  const int n = 60;
  const std::vector<std::pair<int, int>> ends = spurred_mesh(n);
  std::vector<char> closed(ends.size() + 1, 1);
  closed[0] = 0;
  const std::vector<char> bridge = ISLAND_BRIDGES(closed);
  const int whole = islands_of(n, roots_without(n, ends, 0));
  int bridges = 0;
  for (int b = 1; b <= static_cast<int>(ends.size()); ++b) {
    EXPECT_EQ(bridge[static_cast<std::size_t>(b)] != 0, islands_of(n, roots_without(n, ends, b)) > whole)
        << "branch " << b;
    bridges += bridge[static_cast<std::size_t>(b)];
  }
  EXPECT_GT(bridges, 5);
  EXPECT_LT(bridges, n - 1);
}

// The side a branch cuts off: nothing where its ends stay connected without
// it (meshes, repeated branches); otherwise the whole island of one end
// without it, no larger than the other end's by more than a bus.
TEST(Islands, SideCutOffByABranchIsTheIslandOfOneOfItsEnds) {
  const int n = 60;
  const std::vector<std::pair<int, int>> ends = spurred_mesh(n);
  const int whole = islands_of(n, roots_without(n, ends, 0));
  int sides = 0;
  for (int b = 1; b <= static_cast<int>(ends.size()); ++b) {
    SCOPED_TRACE(b);
    const std::vector<int> root = roots_without(n, ends, b);
    const std::vector<int> side = ISLAND_SMALLER_SIDE(b);
    if (islands_of(n, root) == whole) {
      EXPECT_TRUE(side.empty());
      continue;
    }
    ASSERT_FALSE(side.empty());
    ++sides;
    const auto [f, t] = ends[static_cast<std::size_t>(b - 1)];
    const int mine = root[static_cast<std::size_t>(side.front())];
    const int other = mine == root[static_cast<std::size_t>(f)] ? root[static_cast<std::size_t>(t)] : root[static_cast<std::size_t>(f)];
    EXPECT_TRUE(mine == root[static_cast<std::size_t>(f)] || mine == root[static_cast<std::size_t>(t)]);
    int size = 0, other_size = 0;
    for (int i = 1; i <= n; ++i) {
      size += root[static_cast<std::size_t>(i)] == mine ? 1 : 0;
      other_size += root[static_cast<std::size_t>(i)] == other ? 1 : 0;
    }
    std::vector<int> sorted = side;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(static_cast<int>(side.size()), size);
    for (int i : side) EXPECT_EQ(root[static_cast<std::size_t>(i)], mine) << "bus " << i;
    EXPECT_LE(size, other_size + 1);
  }
  EXPECT_GT(sides, 5);
  // Open branches are not crossed: on the chain 1-2-3-4-5 branch 3-4 cuts
  // off 4 and 5, and only 4 while 4-5 is open.
  build(5, {{1, 2}, {2, 3}, {3, 4}, {4, 5}}, {1});
  EXPECT_EQ(ISLAND_SMALLER_SIDE(3), (std::vector<int>{4, 5}));
  BRANCH_OPEN(4);
  EXPECT_EQ(ISLAND_SMALLER_SIDE(3), (std::vector<int>{4}));
  EXPECT_TRUE(ISLAND_SMALLER_SIDE(0).empty());
}

TEST(Islands, AutomaticSwingForAnIslandWithGeneration) {
  set_auto(true);
  build(5, {{1, 2}, {3, 4}, {4, 5}}, {1});
  give_unit(4, 1.0, -1.0, 2.0);
  give_unit(5, 1.0, -1.0, 1.0);
  BUS[4].TB = 2;
  BUS[5].TB = 2;
  int s = -1;
  NETWORK_ISLAND_CHECK(s);
  EXPECT_EQ(s, 0);
  // The unit with the larger P range (bus 4) becomes swing, appended as entry 2.
  EXPECT_EQ(BUS[4].TB, 3);
  EXPECT_EQ(BUS[4].TIPO, 3);
  EXPECT_EQ(SWINGLIST_COUNT(), 2);
  EXPECT_EQ(SWINGLIST[2].BUS, 4);
  EXPECT_EQ(SWINGLIST[2].TYPE, 2);
  EXPECT_EQ(SWING_AUTO_COUNT, 1);
  // The choice is made without a message line.
  EXPECT_FALSE(message_seen("chosen as swing bus"));
  EXPECT_EQ(codes(5), (std::vector<int>{3, 3, 6, 6, 6}));
  EXPECT_EQ(SWINGLIST_FIND(6), 4);
  EXPECT_EQ(SWINGLIST_FIND(9), 0);

  // The next check turns the automatic swing back into a generator bus first.
  add_branch({2, 0}, {3, 0});
  link_all();
  NETWORK_ISLAND_CHECK(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(BUS[4].TB, 2);
  EXPECT_EQ(SWINGLIST_COUNT(), 1);
  EXPECT_EQ(SWING_AUTO_COUNT, 0);
  EXPECT_EQ(codes(5), (std::vector<int>{3, 3, 3, 3, 3}));
  set_auto(false);
}

// Several islands without a swing: the widest range among the buses still
// unreached is chosen first (the lower index among equals), an island gets one
// swing however many units it has, and an island without units is switched off.
TEST(Islands, AutomaticSwingsForManyIslandsWidestRangeFirst) {
  set_auto(true);
  build(8, {{1, 2}, {3, 4}, {4, 5}, {6, 7}}, {1});
  give_unit(3, 1.0, -1.0, 2.0);
  give_unit(5, 1.0, -1.0, 5.0);
  give_unit(6, 1.0, -1.0, 5.0);
  give_unit(7, 1.0, -1.0, 1.0);
  for (int i : {3, 5, 6, 7}) BUS[i].TB = 2;
  int s = -1;
  NETWORK_ISLAND_CHECK(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(SWINGLIST_COUNT(), 3);
  EXPECT_EQ(SWINGLIST[2].BUS, 5);
  EXPECT_EQ(SWINGLIST[3].BUS, 6);
  EXPECT_EQ(SWING_AUTO_COUNT, 2);
  for (int i : {3, 7}) EXPECT_EQ(BUS[i].TB, 2) << i;
  EXPECT_EQ(codes(8), (std::vector<int>{3, 3, 6, 6, 6, 9, 9, 1}));
  EXPECT_FALSE(IS_TRUE(BUS[8].STATUS));
  EXPECT_FALSE(message_seen("chosen as swing bus"));
  EXPECT_EQ(ISLAND_COUNT(), 3);
  set_auto(false);
}

TEST(Islands, AutomaticChoiceWithoutGenerationSwitchesTheIslandOff) {
  set_auto(true);
  build(4, {{1, 2}, {3, 4}}, {1});
  // Loads in the island that has no generation, and one where it has.
  SYSTEM_MVA_BASE = 100.0;
  const double p[] = {0.0, 0.5, 0.2, 0.1}, q[] = {0.0, 0.3, 0.05, 0.02};
  for (int i = 2; i <= 4; ++i) {
    LOAD[i].PC = LOAD[i].PCV = p[i - 1];
    LOAD[i].QC = LOAD[i].QCV = q[i - 1];
  }
  int s = -1;
  NETWORK_ISLAND_CHECK(s);
  EXPECT_EQ(s, 0);
  EXPECT_FALSE(IS_TRUE(BUS[3].STATUS));
  EXPECT_FALSE(IS_TRUE(BUS[4].STATUS));
  EXPECT_TRUE(IS_TRUE(BUS[2].STATUS));
  EXPECT_EQ(ISLAND_COUNT(), 1);
  // The load dropped is said (20 + 10 MW, 5 + 2 Mvar), and none of it is served.
  EXPECT_TRUE(message_seen(
      "Warning(network): 2 buses in islands without generation switched off; 30.00 MW and 7.00 Mvar of load not "
      "served"));
  for (int i : {3, 4}) {
    EXPECT_EQ(LOAD[i].PCV, 0.0) << i;
    EXPECT_EQ(LOAD[i].QCV, 0.0) << i;
  }
  EXPECT_EQ(LOAD[2].PCV, 0.5);
  for (int i = 2; i <= 4; ++i) LOAD[i] = LOAD_REC{};

  build(2, {{1, 2}}, {});
  NETWORK_ISLAND_CHECK(s);
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(message_seen("Error(network): No candidate for swing bus found."));
  EXPECT_EQ(codes(2), (std::vector<int>{1, 1}));
  set_auto(false);
}

TEST(Islands, MainIslandTiesGoToTheLowerNumber) {
  set_auto(false);
  build(10, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {6, 7}, {7, 8}, {8, 9}, {9, 10}}, {1, 6});
  int s = 0;
  NETWORK_ISLAND_CHECK(s);
  ASSERT_EQ(s, 0);
  for (int i = 1; i <= 10; ++i) LOAD[i].KPC = 0.1;
  EXPECT_EQ(ISLAND_FIND_MAIN(), 1);
  LOAD[1].KPC = 0.0;
  EXPECT_EQ(ISLAND_FIND_MAIN(), 2);
  GEN[7].KPG = 0.5;
  EXPECT_EQ(ISLAND_DROP_OUTSIDE_MAIN(), 2);
  EXPECT_DOUBLE_EQ(LOAD[2].KPC, 0.0);
  EXPECT_DOUBLE_EQ(LOAD[6].KPC, 0.1);
  EXPECT_DOUBLE_EQ(GEN[7].KPG, 0.5);
  EXPECT_EQ(BUS_GET_ISLAND_CODE(7), 6);
  ISLAND_SWITCH_OFF_UNREACHED();
  EXPECT_TRUE(IS_TRUE(BUS[1].STATUS));
}

}  // namespace
}  // namespace kelvora
