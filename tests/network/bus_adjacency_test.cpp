// Per-bus adjacency lists: order by the other bus, counts, neighbours and
// the walks that mark, open and close the branches of a bus.

#include <gtest/gtest.h>

#include "bus_fixture.h"

namespace kelvora {
namespace {

using bustest::add_branch;
using bustest::add_bus;
using bustest::link_all;
using bustest::new_network;

std::vector<std::pair<int, int>> list_of(int i) {
  std::vector<std::pair<int, int>> v;
  for (int e = NET_BUS_FIRST_ENTRY(i); e != 0; e = NET_ENTRY_NEXT(e)) v.emplace_back(NET_ENTRY_OTHER_BUS(e), NET_ENTRY_BRANCH(e));
  return v;
}

TEST(BusAdjacency, ListsAreOrderedByTheOtherBus) {
  new_network();
  for (int m = 1; m <= 9; ++m) ASSERT_EQ(add_bus(m, 0), 0);
  add_branch({5, 0}, {9, 0});
  add_branch({5, 0}, {3, 0});
  add_branch({5, 0}, {9, 0});
  link_all();
  EXPECT_EQ(list_of(5), (std::vector<std::pair<int, int>>{{3, 2}, {9, 3}, {9, 1}}));
  // An entry whose key equals the head's goes right after the head.
  EXPECT_EQ(list_of(9), (std::vector<std::pair<int, int>>{{5, 1}, {5, 3}}));
  EXPECT_EQ(NET_BUS_ELEMENT_COUNT(5), 3);
  EXPECT_EQ(NET_BUS_NEIGHBOURS(5), 2);
  EXPECT_EQ(BNUM[1], 3);
  EXPECT_EQ(BNUM[2], 9);
  EXPECT_EQ(NET_BUS_NTH_BRANCH(5, 4), 0);
  EXPECT_EQ(NET_BUS_NTH_BRANCH(5, 1), 2);
  EXPECT_EQ(NET_BUS_FIRST_ENTRY(0), 0);
  EXPECT_EQ(NET_BUS_ELEMENT_COUNT(0), 0);
  EXPECT_EQ(NET_BUS_NEIGHBOURS(0), 0);
  EXPECT_EQ(NET_BUS_NEIGHBOURS(1), 0);
  EXPECT_EQ(NET_ENTRY_NEXT(0), 0);
  EXPECT_EQ(NET_ENTRY_OTHER_BUS(-1), 0);
  EXPECT_EQ(NET_ENTRY_BRANCH(0), 0);
}

TEST(BusAdjacency, MarkedBranchesAreLeftOutAndBusWalks) {
  new_network();
  for (int m = 1; m <= 4; ++m) ASSERT_EQ(add_bus(m, 0), 0);
  add_branch({1, 0}, {2, 0});
  add_branch({2, 0}, {3, 0});
  add_branch({2, 0}, {4, 0});
  link_all();
  BUS_OPEN_BRANCHES(2);
  for (int b = 1; b <= 3; ++b) {
    EXPECT_FALSE(IS_TRUE(BRANCH[b].BRKF));
    EXPECT_FALSE(IS_TRUE(BRANCH[b].BRKT));
  }
  BUS_CLOSE_BRANCHES(3);
  EXPECT_TRUE(IS_TRUE(BRANCH[2].BRKF) && IS_TRUE(BRANCH[2].BRKT));
  EXPECT_FALSE(IS_TRUE(BRANCH[1].BRKF));
  BUS_MARK_BRANCHES(4);
  EXPECT_TRUE(IS_TRUE(BRANCH[3].MARK));
  link_all();
  EXPECT_EQ(NET_BUS_ELEMENT_COUNT(4), 0);
  EXPECT_EQ(list_of(2), (std::vector<std::pair<int, int>>{{1, 1}, {3, 2}}));
}

TEST(BusAdjacency, GrowsWithTheTables) {
  new_network(5, 2);
  int s = 0;
  NET_RESIZE(6, 2, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(NET.capacity(), 12);
  NET_POINT_GROW(45, 5, s);
  EXPECT_EQ(NET_POINT.capacity(), 45);
  EXPECT_EQ(NET_POINT[45], 0);
}

}  // namespace

// The side-by-side walk visits every entry of each list it is given, in
// list order within each list, and no list outside them; a range that runs
// past the last head stops there.
TEST(BusAdjacency, SideBySideWalkVisitsEveryEntryOfTheGivenLists) {
  new_network();
  for (int m = 1; m <= 6; ++m) ASSERT_EQ(add_bus(m, 0), 0);
  add_branch({1, 0}, {2, 0});  // 1
  add_branch({2, 0}, {3, 0});  // 2
  add_branch({2, 0}, {4, 0});  // 3
  add_branch({2, 0}, {5, 0});  // 4
  add_branch({3, 0}, {4, 0});  // 5
  add_branch({5, 0}, {6, 0});  // 6
  link_all();
  struct Case {
    int first, count;
  };
  for (const Case c : {Case{1, 6}, Case{2, 2}, Case{4, 16}, Case{6, 1}, Case{3, 0}, Case{7, 4}}) {
    std::vector<int> seen;
    NET_LISTS_SIDE_BY_SIDE(c.first, c.count, [&](int br) { seen.push_back(br); });
    std::vector<int> want;
    std::vector<std::vector<int>> lists;
    for (int k = c.first; k < c.first + c.count && k <= BUS.count(); ++k) {
      lists.emplace_back();
      for (const auto& [other, br] : list_of(k)) lists.back().push_back(br);
    }
    // Round by round: the j-th entry of every list that has one.
    for (std::size_t j = 0; j < 6; ++j) {
      for (const auto& l : lists) {
        if (j < l.size()) want.push_back(l[j]);
      }
    }
    EXPECT_EQ(seen, want) << "buses " << c.first << " and " << c.count - 1 << " after";
  }
}

}  // namespace kelvora
