// The swing list and the checks that make bus types agree with generation.

#include <gtest/gtest.h>

#include "bus_fixture.h"

namespace kelvora {
namespace {

using bustest::add_bus;
using bustest::give_unit;
using bustest::message_seen;
using bustest::new_network;

TEST(SwingList, BuildAndComplete) {
  new_network();
  int s = -1;
  for (int m = 1; m <= 6; ++m) ASSERT_EQ(add_bus(m, 0, (m % 2 == 0) ? 3 : 0), 0);
  GEN[4].PG = 1.25;
  SWINGLIST_BUILD(s);
  EXPECT_EQ(s, 0);
  ASSERT_EQ(SWINGLIST_COUNT(), 3);
  EXPECT_EQ(SWINGLIST[1].BUS, 2);
  EXPECT_EQ(SWINGLIST[2].BUS, 4);
  EXPECT_EQ(SWINGLIST[3].BUS, 6);
  EXPECT_EQ(SWINGLIST[2].TYPE, 3);
  EXPECT_DOUBLE_EQ(SWINGLIST[2].PG, 1.25);
  SWINGLIST_BUILD(s);
  EXPECT_EQ(SWINGLIST_COUNT(), 3);
  // A listed bus changed to type 2 keeps its entry; a new swing is appended.
  BUS[2].TB = 2;
  BUS[5].TB = 3;
  SWINGLIST_BUILD(s);
  ASSERT_EQ(SWINGLIST_COUNT(), 4);
  EXPECT_EQ(SWINGLIST[1].BUS, 2);
  EXPECT_EQ(SWINGLIST[4].BUS, 5);

  new_network();
  ASSERT_EQ(add_bus(1, 0), 0);
  SWINGLIST_BUILD(s);
  EXPECT_EQ(SWINGLIST_COUNT(), 0);
  EXPECT_EQ(SWINGLIST_FIND(3), 0);
}

// The build after an edit drops the entries of the case's swing buses that
// are swing buses no longer (made PV or PQ); the other entries keep their
// order, among them those the island check chose (entry type other than 3),
// which the island check itself turns back.
TEST(SwingList, FormerSwingsLeaveTheListInOrder) {
  new_network();
  for (int m = 1; m <= 6; ++m) ASSERT_EQ(add_bus(m, 0, 3), 0);
  // bus: entry type, present bus type.
  const int entry_types[] = {3, 3, 2, 3, 0, 3};
  const int bus_types[] = {0, 3, 3, 2, 2, 3};
  SWINGLIST_CLEAR();
  for (int m = 1; m <= 6; ++m) {
    ASSERT_TRUE(SWINGLIST_APPEND(m, entry_types[m - 1], 0.1 * m));
    BUS[m].TB = bus_types[m - 1];
  }
  SWINGLIST_DROP_FORMER_SWINGS();
  ASSERT_EQ(SWINGLIST_COUNT(), 4);
  const int kept[] = {2, 3, 5, 6};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(SWINGLIST[k].BUS, kept[k - 1]);
    EXPECT_EQ(SWINGLIST[k].TYPE, entry_types[kept[k - 1] - 1]);
    EXPECT_DOUBLE_EQ(SWINGLIST[k].PG, 0.1 * kept[k - 1]);
  }
  // Completing the list afterwards adds nothing: every swing bus is listed.
  int s = -1;
  SWINGLIST_BUILD(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(SWINGLIST_COUNT(), 4);
}

TEST(SwingList, FullListKeepsTheFirstTenThousand) {
  const int n = SWINGLIST_CAPACITY + 1;
  new_network(n + 10, 10);
  for (int m = 1; m <= n; ++m) ASSERT_EQ(add_bus(m, 0, 3), 0);
  const bool log = PRM_CONTROL_LOG;
  PRM_CONTROL_LOG = true;
  int s = 0;
  SWINGLIST_BUILD(s);
  PRM_CONTROL_LOG = log;
  EXPECT_EQ(s, status::SWINGLIST_FULL);
  EXPECT_EQ(SWINGLIST_COUNT(), SWINGLIST_CAPACITY);
  EXPECT_EQ(SWINGLIST[SWINGLIST_CAPACITY].BUS, SWINGLIST_CAPACITY);
  EXPECT_TRUE(message_seen("Error(Bus): Maximum Number of Swing/Isolated Buses (10000) exceeded."));
}

TEST(SwingChecks, DemoteAndPromoteByReactiveRange) {
  new_network();
  // 1: type 2, no unit -> 0.  2: type 3, no unit -> keeps 3.
  // 3: type 2, range exactly 0.001 -> 0.  4: type 3, range 0.001 -> keeps 3.
  // 5: type 0, unit controlling bus 6 (a load bus) -> 2 regulating 6.
  // 6: load bus.  7: type 0, unit controlling swing bus 2 -> 2 regulating itself.
  // 8: type 0, unit naming no bus -> 2 regulating itself, unit fixed.  9: type 1 with range -> stays 1.
  const int types[] = {2, 3, 2, 3, 0, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) ASSERT_EQ(add_bus(k + 1, 0, types[k]), 0);
  give_unit(3, 0.001, 0.0);
  give_unit(4, 0.001, 0.0);
  const int u5 = give_unit(5, 1.0, -1.0);
  GENUNIT[u5].CTRLBUS = EXTNUM{6, 0};
  const int u7 = give_unit(7, 1.0, -1.0);
  GENUNIT[u7].CTRLBUS = EXTNUM{2, 0};
  const int u8 = give_unit(8, 1.0, -1.0);
  GENUNIT[u8].CTRLBUS = EXTNUM{555, 0};
  give_unit(9, 1.0, -1.0);

  BUS_DEMOTE_PV_WITHOUT_GEN();
  EXPECT_EQ(BUS[1].TB, 0);
  EXPECT_EQ(BUS[1].TIPO, 0);
  EXPECT_EQ(BUS[2].TB, 0);
  BUS[2].TB = 3;

  SWING_CHECK_GEN();
  const int expected[] = {0, 3, 0, 3, 2, 0, 2, 2, 1};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(BUS[k + 1].TB, expected[k]) << "bus " << k + 1;
  EXPECT_EQ(BUS[5].REGBUS, 6);
  EXPECT_EQ(BUS[5].CNTRB, (EXTNUM{6, 0}));
  EXPECT_EQ(BUS[7].REGBUS, 7);
  EXPECT_EQ(BUS[7].CNTRB, (EXTNUM{7, 0}));
  EXPECT_EQ(BUS[8].REGBUS, 8);
  EXPECT_EQ(GENUNIT[u8].CTRLBUS, (EXTNUM{8, 0}));
}

}  // namespace
}  // namespace kelvora
