// The external-number index, same-number chains, lookups by number and name,
// free numbers and the plain numbers of the foreign writers.

#include <gtest/gtest.h>

#include <tuple>

#include "bus_fixture.h"

namespace kelvora {
namespace {

using bustest::add_bus;
using bustest::new_network;

std::vector<int> chain_subs(int main_number) {
  std::vector<int> subs;
  for (int p = NE2NI[static_cast<std::size_t>(main_number)]; p != 0; p = BUS[p].NEXTNUM) subs.push_back(BUS[p].NUM.sub);
  return subs;
}

TEST(BusIndex, SubNumberChainsStayOrdered) {
  new_network();
  ASSERT_EQ(add_bus(7, 0), 0);
  ASSERT_EQ(add_bus(7, 2), 0);
  ASSERT_EQ(add_bus(7, 1), 0);
  EXPECT_EQ(chain_subs(7), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(BUS_NEXT_SUBNUMBER(NE2NI[7]), 3);
  EXPECT_EQ(BUS_NEXT_SUBNUMBER(0), 0);
  // The chain from its second bus on.
  EXPECT_EQ(BUS_NEXT_SUBNUMBER(BUS_FIND_INDEX(EXTNUM{7, 1})), 3);

  // A used sub-number is refused and nothing changes.
  BUS.set_count(4);
  EXPECT_EQ(NE2NI_INSERT(4, 7, 1), 2);
  EXPECT_EQ(chain_subs(7), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(NE2NI_INSERT(4, 0, 0), 1);
  EXPECT_EQ(NE2NI_INSERT(4, 1000000, 0), 1);
  BUS.set_count(3);

  int count = 0;
  EXTNUM list[2];
  BUS_LIST_BY_NUMBER(2, 7, count, list);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(list[0], (EXTNUM{7, 0}));
  EXPECT_EQ(list[1], (EXTNUM{7, 1}));
}

TEST(BusIndex, StoreWithoutSubNumber) {
  new_network();
  ASSERT_EQ(add_bus(8, -1), 0);
  ASSERT_EQ(add_bus(8, -1), 0);
  EXPECT_EQ(BUS[1].NUM, (EXTNUM{8, 0}));
  EXPECT_EQ(BUS[2].NUM, (EXTNUM{8, 1}));
  // A smaller sub-number given later becomes the head of the chain.
  ASSERT_EQ(add_bus(9, 4), 0);
  ASSERT_EQ(add_bus(9, 2), 0);
  EXPECT_EQ(chain_subs(9), (std::vector<int>{2, 4}));
}

TEST(BusIndex, FindsAndMisses) {
  new_network();
  ASSERT_EQ(add_bus(5, 0, 0, 1, 1, 230.0), 0);
  BUS[1].BC = -0.25;
  struct {
    EXTNUM num;
    int index;
    double kv;
    double shunt_b;
    bool number_exists;
  } cases[] = {
      {{5, 0}, 1, 230.0, -0.25, true},  {{5, 1}, 0, -1.0, 0.0, false},   {{0, 0}, 0, -1.0, 0.0, false},
      {{-3, 0}, 0, -1.0, 0.0, false},   {{1000000, 0}, 0, -1.0, 0.0, false}, {{6, 0}, 0, -1.0, 0.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.num.main);
    EXPECT_EQ(BUS_FIND_INDEX(c.num), c.index);
    EXPECT_EQ(BUS_FIND_INDEX_ALT(c.num), c.index);
    EXPECT_DOUBLE_EQ(BUS_BASE_KV_BY_NUMBER(c.num), c.kv);
    EXPECT_DOUBLE_EQ(BUS_GET_SHUNT_B_BY_NUMBER(c.num), c.shunt_b);
    EXPECT_EQ(BUS_NUMBER_EXISTS(c.num), c.number_exists);
    EXPECT_EQ(BUS_EXISTS(c.num), c.index != 0);
  }
  EXPECT_EQ(BUS_MAX_NUMBER(), 999999);
  EXPECT_EQ(BUS_MAX_MAIN_NUMBER(), 5);
  EXPECT_TRUE(BUS_NUMBER_IS_VALID(999999));
  EXPECT_FALSE(BUS_NUMBER_IS_VALID(1000000));
  EXPECT_FALSE(BUS_NUMBER_IS_VALID(0));
}

TEST(BusIndex, RebuildKeepsDuplicatesInIndexOrder) {
  new_network();
  ASSERT_EQ(add_bus(3, 1), 0);
  ASSERT_EQ(add_bus(4, 0), 0);
  ASSERT_EQ(add_bus(3, 0), 0);
  // A foreign writer of the table gave bus 2 the number of bus 1.
  BUS[2].NUM = EXTNUM{3, 1};
  NE2NI_REBUILD();
  EXPECT_EQ(chain_subs(3), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{3, 1}), 1);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{4, 0}), 0);
  // Through the insert the duplicate is left out of the chain.
  NE2NI_REBUILD_INSERT();
  EXPECT_EQ(chain_subs(3), (std::vector<int>{0, 1}));
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{3, 1}), 1);
}

// A new case starts from an empty index whatever numbers the last one used,
// the highest of all included, by the store and by a rebuild alike.
TEST(BusIndex, NewCaseForgetsEveryNumberOfTheLast) {
  for (const bool rebuilt : {false, true}) {
    new_network();
    for (int n : {5, 500000, 7}) ASSERT_EQ(add_bus(n, 0), 0);
    if (rebuilt) {
      BUS[3].NUM = EXTNUM{999999, 0};  // reaches the index through the rebuild only
      NE2NI_REBUILD();
    } else {
      ASSERT_EQ(add_bus(999999, 0), 0);
    }
    ASSERT_NE(NE2NI[999999], 0);
    new_network();
    for (int n : {5, 7, 500000, 999999}) EXPECT_EQ(NE2NI[static_cast<std::size_t>(n)], 0) << n;
    ASSERT_EQ(add_bus(999999, 0), 0);
    EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{999999, 0}), 1);
    EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{500000, 0}), 0);
  }
}

TEST(BusNames, FindAndResolve) {
  new_network();
  ASSERT_EQ(add_bus(1, 0, 0, 1, 1, 230.0, "ALPHA"), 0);
  ASSERT_EQ(add_bus(2, 0, 0, 1, 1, 138.0, "ALPHA"), 0);
  ASSERT_EQ(add_bus(3, 0, 0, 1, 1, 138.0, "BETA"), 0);
  ASSERT_EQ(add_bus(4, 0, 0, 1, 1, 138.0, "BETA"), 0);
  ASSERT_EQ(add_bus(5, 0, 0, 1, 1, 138.0, "BETA"), 0);
  EXPECT_EQ(BUS_FIND_BY_NAME("ALPHA"), -1);
  EXPECT_EQ(BUS_FIND_BY_NAME("BETA"), -1);
  EXPECT_EQ(BUS_FIND_BY_NAME("GAMMA"), 0);

  EXTNUM n{};
  EXPECT_FALSE(BUS_RESOLVE_REF(n, ""));
  EXPECT_TRUE(BUS_RESOLVE_REF(n, "ALPHA"));
  EXPECT_EQ(n, (EXTNUM{1, 0}));
  n = EXTNUM{4, 0};
  EXPECT_TRUE(BUS_RESOLVE_REF(n, "ALPHA"));
  EXPECT_EQ(n, (EXTNUM{4, 0}));
  n = EXTNUM{9, 0};
  EXPECT_FALSE(BUS_RESOLVE_REF(n, "DELTA"));

  n = EXTNUM{};
  EXPECT_TRUE(BUS_RESOLVE_REF_TOL(n, "ALPHA", 0.0));
  EXPECT_EQ(n, (EXTNUM{1, 0}));
  n = EXTNUM{};
  EXPECT_TRUE(BUS_RESOLVE_REF_TOL(n, "ALPHA", 138.0));
  EXPECT_EQ(n, (EXTNUM{2, 0}));
  n = EXTNUM{};
  EXPECT_FALSE(BUS_RESOLVE_REF_TOL(n, "ALPHA", 500.0));
}

TEST(BusNumbers, FreeNumbers) {
  new_network();
  for (int m : {1, 2, 4}) ASSERT_EQ(add_bus(m, 0), 0);
  ASSERT_EQ(add_bus(4, 1), 0);
  int counter = 1;
  EXPECT_EQ(BUS_NEXT_FREE_NUMBER(counter), 3);
  EXPECT_EQ(counter, 3);
  counter = 4;
  EXPECT_EQ(BUS_NEXT_FREE_NUMBER(counter), 5);
  EXPECT_EQ(BUS_FREE_SUBNUMBER_FOR(EXTNUM{4, 0}), (EXTNUM{4, 2}));
  EXPECT_EQ(BUS_FREE_SUBNUMBER_FOR(EXTNUM{9, 3}), (EXTNUM{9, 3}));
  EXPECT_EQ(BUS_FIRST_FREE_NUMBER(), (EXTNUM{3, 0}));
}

TEST(BusPlainNumbers, SubNumberedBusesGetFreeNumbers) {
  new_network();
  ASSERT_EQ(add_bus(10, 0), 0);
  ASSERT_EQ(add_bus(10, 1), 0);
  ASSERT_EQ(add_bus(10, 2), 0);
  int s = 0;
  BUSNO_BUILD(BUS_COUNT(), s);
  ASSERT_EQ(s, 0);
  int counter = 99998;
  EXPECT_EQ(BUSNO_ASSIGN(1, counter), 10);
  EXPECT_EQ(BUSNO_ASSIGN(2, counter), 99998);
  EXPECT_EQ(BUSNO_ASSIGN(3, counter), 99999);
  EXPECT_EQ(BUSNO_GET(3), 99999);
  EXPECT_EQ(BUSNO_GET(1), 10);
  EXPECT_EQ(BUSNO_GET(0), 0);
  BUSNO_FREE(s);

  ASSERT_EQ(add_bus(99998, 0), 0);
  BUSNO_BUILD(BUS_COUNT(), s);
  counter = 99998;
  EXPECT_EQ(BUSNO_ASSIGN(2, counter), 99999);
  EXPECT_EQ(counter, 100000);
  BUSNO_FREE(s);
}


// The preparation of a solution finds each branch end by its number, from a
// stale index too: buses that share a main number told apart by their
// sub-numbers, an end whose number names no bus left without one.
TEST(BusIndex, SolutionPreparationFindsEndsBySubNumber) {
  new_network();
  ASSERT_EQ(add_bus(7, 0), 0);
  ASSERT_EQ(add_bus(7, 2), 0);
  ASSERT_EQ(add_bus(7, 1), 0);
  ASSERT_EQ(add_bus(9, 0), 0);
  const int a = bustest::add_branch({7, 1}, {9, 0});
  const int b = bustest::add_branch({7, 2}, {7, 0});
  const int c = bustest::add_branch({9, 0}, {7, 1});
  const int d = bustest::add_branch({9, 0}, {7, 5});  // no bus 7-5
  const struct {
    int branch, from, to;  // stale indices
  } stale[] = {{a, 4, 1}, {b, 0, 3}, {c, 2, 2}, {d, 1, 3}};
  for (const auto& x : stale) {
    BRANCH[x.branch].FROMIDX = x.from;
    BRANCH[x.branch].TOIDX = x.to;
  }
  BRANCH_PREPARE_SOLUTION();
  for (const auto& [br, from, to] : {std::tuple{a, EXTNUM{7, 1}, EXTNUM{9, 0}}, std::tuple{b, EXTNUM{7, 2}, EXTNUM{7, 0}},
                                     std::tuple{c, EXTNUM{9, 0}, EXTNUM{7, 1}}}) {
    const BRANCH_REC& r = BRANCH[br];
    ASSERT_GT(r.FROMIDX, 0);
    ASSERT_GT(r.TOIDX, 0);
    EXPECT_TRUE(BUS[r.FROMIDX].NUM == from) << "branch " << br;
    EXPECT_TRUE(BUS[r.TOIDX].NUM == to) << "branch " << br;
  }
  EXPECT_TRUE(BUS[BRANCH[d].FROMIDX].NUM == (EXTNUM{9, 0}));
  EXPECT_EQ(BRANCH[d].TOIDX, 0);
}

}  // namespace
}  // namespace kelvora
