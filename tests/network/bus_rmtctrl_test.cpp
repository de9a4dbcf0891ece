// Remote voltage-control chains: order, growth, and the codes of regulated buses.

#include <gtest/gtest.h>

#include "bus_fixture.h"

namespace kelvora {
namespace {

using bustest::add_bus;
using bustest::new_network;

// Points controlling buses at a regulated bus through REGBUS and checks the linked lists that
// result. A list starts at the regulated bus, in RMTGEN or RMTSHT, and follows NEXT to a zero
// entry, ordered by CBUS. TIPO and REGBUS must be set before RMTGEN_CHAINS_BUILD reads them; other
// tests insert entries by hand or check the capacity after growth.
std::vector<int> chain(int r) {
  std::vector<int> v;
  for (int e = BUS[r].RMTGEN; e != 0; e = RMTGENCNTRL[e].NEXT) v.push_back(RMTGENCNTRL[e].CBUS);
  return v;
}

TEST(RemoteChains, OrderedByControllingBus) {
  new_network();
  for (int m = 1; m <= 9; ++m) ASSERT_EQ(add_bus(m, 0), 0);
  for (int c : {3, 5, 7}) {
    BUS[c].TIPO = 5;
    BUS[c].REGBUS = 9;
  }
  int s = -1;
  RMTGEN_CHAINS_BUILD(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(chain(9), (std::vector<int>{3, 5, 7}));
  EXPECT_EQ(RMTGENCNTRL[1].CBUS, 3);
  EXPECT_EQ(RMTGENCNTRL[3].CBUS, 7);
  EXPECT_TRUE(IS_TRUE(RMTGENCNTRL[2].ENGAGED));
  EXPECT_EQ(BUS[9].TIPO, 6);

  // Inserting keys 7, 3, 5 by hand gives the same order.
  BUS[8].RMTGEN = 0;
  // Entries 1 to 3 belong to the chain of bus 9, so these start at 4. Key 7 becomes the head, 3
  // goes before it and 5 between them: the walk visits entries 5, 6, 4.
  int k = 4;
  for (int key : {7, 3, 5}) {
    RMTGENCNTRL[k].CBUS = key;
    RMTGEN_CHAIN_INSERT(8, key, k);
    ++k;
  }
  EXPECT_EQ(chain(8), (std::vector<int>{3, 5, 7}));
}

TEST(RemoteChains, GeneratorRegulatedBusKeepsItsCode) {
  new_network();
  for (int m = 1; m <= 4; ++m) ASSERT_EQ(add_bus(m, 0), 0);
  const int codes[] = {2, 3, 8};
  for (int k = 0; k < 3; ++k) {
    BUS[4].TIPO = codes[k];
    BUS[1].TIPO = 15;
    BUS[1].REGBUS = 4;
    int s = 0;
    RMTGEN_CHAINS_BUILD(s);
    EXPECT_EQ(BUS[4].TIPO, codes[k]);
    // The same network is built three times, so a single entry here also shows that a build starts
    // the chain afresh instead of appending.
    EXPECT_EQ(chain(4), (std::vector<int>{1}));
  }
}

TEST(RemoteChains, GrowByHalf) {
  // Growth adds half the capacity, rounded down: 10 to 15, then 15 + 7 = 22. Fifteen controllers
  // already take the second step, so a table they would fill exactly still grows.
  struct {
    int controllers;
    int capacity;
  } cases[] = {{9, 10}, {12, 15}, {15, 22}, {0, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.controllers);
    new_network(40, 10);
    for (int m = 1; m <= c.controllers + 1; ++m) ASSERT_EQ(add_bus(m, 0), 0);
    const int r = c.controllers + 1;
    for (int i = 1; i <= c.controllers; ++i) {
      BUS[i].TIPO = 13;
      BUS[i].REGBUS = r;
    }
    int s = -1;
    RMTGEN_CHAINS_BUILD(s);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(RMTGENCNTRL.capacity(), c.capacity);
    EXPECT_EQ(static_cast<int>(chain(r).size()), c.controllers);
    if (c.controllers == 0) {
      for (int i = 1; i <= r; ++i) EXPECT_EQ(BUS[i].RMTGEN, 0);
    }
  }
}

TEST(RemoteChains, TinyTablesStillGrow) {
  new_network();
  for (int m = 1; m <= 3; ++m) ASSERT_EQ(add_bus(m, 0), 0);
  int s = 0;
  // Half of 0 or of 1 is 0 in whole numbers, so growth by half alone would never leave this size.
  RMTGENCNTRL_ALLOC(0, s);
  BUS[1].TIPO = 5;
  BUS[1].REGBUS = 3;
  BUS[2].TIPO = 5;
  BUS[2].REGBUS = 3;
  RMTGEN_CHAINS_BUILD(s);
  EXPECT_EQ(s, 0);
  EXPECT_GE(RMTGENCNTRL.capacity(), 3);
  EXPECT_EQ(chain(3), (std::vector<int>{1, 2}));
}

TEST(RemoteChains, ShuntChainInsert) {
  new_network();
  for (int m = 1; m <= 4; ++m) ASSERT_EQ(add_bus(m, 0), 0);
  int s = 0;
  RMTSHTCNTRL_ALLOC(5, s);
  int k = 1;
  for (int key : {3, 1, 2}) {
    RMTSHTCNTRL[k].CBUS = key;
    RMTSHT_CHAIN_INSERT(4, key, k);
    ++k;
  }
  std::vector<int> v;
  for (int e = BUS[4].RMTSHT; e != 0; e = RMTSHTCNTRL[e].NEXT) v.push_back(RMTSHTCNTRL[e].CBUS);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3}));
  RMTSHTCNTRL_GROW(s);
  EXPECT_EQ(RMTSHTCNTRL.capacity(), 7);
  EXPECT_EQ(RMTSHTCNTRL[2].CBUS, 1);
}

}  // namespace
}  // namespace kelvora
