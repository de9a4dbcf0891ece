// Areas: definition, interchange data, bus and tie-branch chains, swing-bus
// references; zones and owners.

#include <gtest/gtest.h>

#include <array>

#include "bus_fixture.h"
#include "network/case_base.h"

namespace kelvora {
namespace {

using bustest::add_branch;
using bustest::add_bus;
using bustest::give_unit;
using bustest::message_seen;
using bustest::new_network;

// Follows the chain from the area's first bus until the 0 that ends it. The values are bus
// indexes, not external numbers, and a change of a bus's area shows here after AREA_REBUILD_LINKS
// has run.
std::vector<int> area_buses(int a) {
  std::vector<int> v;
  for (int i = AREA_FIRST_BUS(a); i != 0; i = LINKAREABUS_NEXT(i)) v.push_back(i);
  return v;
}

// Walks the area's AREANET entries from TIEHEAD and collects the branch index of each, not the
// entry number. A tie has one entry in each of its two areas, so the same branch comes up in both
// lists.
std::vector<int> area_ties(int a) {
  std::vector<int> v;
  for (int e = AREA[a].TIEHEAD; e != 0; e = AREANET[e].NEXT) v.push_back(AREANET[e].BRIDX);
  return v;
}

TEST(Areas, Definition) {
  new_network();
  ASSERT_EQ(add_bus(1, 0, 2), 0);
  ASSERT_EQ(add_bus(2, 0, 0), 0);
  EXPECT_FALSE(AREA_INTERCHANGE_FLAG());

  // Variables, not literals: AREA_ADD takes the number and the swing bus by reference and may
  // change them, to 1000 for a bad number and to an empty EXTNUM for a dropped swing bus.
  int a = 5;
  EXTNUM sw{1, 0};
  AREA_ADD(a, sw, 150.0, 10.0, "", "FIVE");
  EXPECT_EQ(sw, (EXTNUM{1, 0}));
  EXPECT_TRUE(AREA_INTERCHANGE_FLAG());
  // 150 MW and 10 MW on the case's MVA base.
  EXPECT_DOUBLE_EQ(AREA_GET_PDES(5), 150.0 / SYSTEM_MVA_BASE);
  EXPECT_DOUBLE_EQ(AREA[5].PTOL, 10.0 / SYSTEM_MVA_BASE);
  // A blank code is filled from the number: 5 right-aligned in three columns, then blanks up to
  // six.
  EXPECT_EQ(AREA_GET_CODE(5).str(), "  5   ");
  EXPECT_EQ(AREA_GET_SWING_BUS(5), (EXTNUM{1, 0}));
  EXPECT_FALSE(message_seen("Duplicate name"));

  // Adding the same number again warns, but still replaces the name and the code.
  AREA_ADD(a, sw, 0.0, 0.0, "AR5", "FIVE AGAIN");
  EXPECT_TRUE(message_seen("Warning(Area): Duplicate name for the Area   5"));
  EXPECT_EQ(AREA_GET_NAME(5), std::string_view("FIVE AGAIN"));
  EXPECT_EQ(AREA_GET_CODE(5).str(), "AR5   ");

  // A swing bus without generation is dropped with a warning; a missing one silently.
  AREA_RESET_ALL();
  a = 7;
  EXTNUM pq{2, 0};
  AREA_ADD(a, pq, 0.0, 0.0, "", "SEVEN");
  EXPECT_TRUE(message_seen("Warning(Area): Swing bus for Area (  7) does not have a generator"));
  EXPECT_EQ(pq, (EXTNUM{}));
  EXPECT_EQ(AREA[7].SWING, (EXTNUM{}));
  EXPECT_FALSE(AREA_INTERCHANGE_FLAG());
  EXTNUM missing{99, 0};
  AREA_ADD(a, missing, 0.0, 0.0, "", "SEVEN");
  EXPECT_EQ(missing, (EXTNUM{}));
  EXPECT_EQ(AREA_GET_CODE(7).str(), "  7   ");
}

// 0 and 1001 lie just outside either end of 1-1000. The add warns, hands back 1000 as the number
// and stores the interchange and swing bus there. The name already in that entry is kept, while
// its blank code becomes "***" and not the "XX" passed in.
TEST(Areas, NumbersOutsideTheTableGoToArea1000) {
  for (int bad : {0, 1001}) {
    SCOPED_TRACE(bad);
    new_network();
    ASSERT_EQ(add_bus(1, 0, 3), 0);
    AREA[1000].NAME = std::string_view("KEPT NAME");
    AREA[1000].CODE = std::string_view("");
    int a = bad;
    EXTNUM sw{1, 0};
    AREA_ADD(a, sw, 20.0, 1.0, "XX", "NEW NAME");
    EXPECT_EQ(a, 1000);
    EXPECT_TRUE(message_seen("Warning(Area): Area no. ("));
    EXPECT_TRUE(message_seen(") is not valid (1-1000)."));
    EXPECT_EQ(AREA_GET_NAME(1000), std::string_view("KEPT NAME"));
    EXPECT_DOUBLE_EQ(AREA_GET_PDES(1000), 20.0 / SYSTEM_MVA_BASE);
    EXPECT_EQ(AREA[1000].SWING, (EXTNUM{1, 0}));
    EXPECT_EQ(AREA_GET_CODE(1000).str(), "***   ");
  }
  // The last pass used 1001, too wide for the three-column number field, which is then filled with
  // stars. The checks in the loop leave the number out so that they fit both passes.
  EXPECT_TRUE(message_seen("Warning(Area): Area no. (***) is not valid (1-1000)."));
}

TEST(Areas, ChainsOfBusesAndTies) {
  new_network();
  const int areas[] = {1, 2, 1, 3, 2};
  for (int k = 0; k < 5; ++k) ASSERT_EQ(add_bus(k + 1, 0, 0, areas[k]), 0);
  add_branch({1, 0}, {2, 0});  // 1-2 tie
  add_branch({1, 0}, {3, 0});  // inside area 1
  add_branch({3, 0}, {4, 0}, 0, 1.0, -10.0, false);  // 1-3 tie, open: still a tie
  add_branch({5, 0}, {4, 0});  // 2-3 tie
  AREA_REBUILD_LINKS();
  EXPECT_EQ(area_buses(1), (std::vector<int>{1, 3}));
  EXPECT_EQ(area_buses(2), (std::vector<int>{2, 5}));
  EXPECT_EQ(area_buses(3), (std::vector<int>{4}));
  EXPECT_EQ(area_buses(4), (std::vector<int>{}));
  EXPECT_EQ(AREAS_WITH_BUSES, 3);
  EXPECT_EQ(area_ties(1), (std::vector<int>{1, 3}));
  EXPECT_EQ(area_ties(2), (std::vector<int>{1, 4}));
  EXPECT_EQ(area_ties(3), (std::vector<int>{3, 4}));
  // Entries are numbered in branch order, from bus's area first.
  EXPECT_EQ(AREA[1].TIEHEAD, 1);
  // Branch 1 takes entry 1 for area 1 and entry 2 for area 2. Branch 2 lies inside area 1 and
  // takes none, so branch 3 goes on with entry 3.
  EXPECT_EQ(AREA[2].TIEHEAD, 2);
  EXPECT_TRUE(AREA_HAS_BUSES(3));
  EXPECT_FALSE(AREA_HAS_BUSES(4));
  EXPECT_FALSE(AREA_HAS_BUSES(0));
  EXPECT_EQ(AREA_FIRST_BUS(0), 0);
  EXPECT_EQ(LINKAREABUS_NEXT(0), 0);

  // A rebuild after a change of areas starts afresh.
  BUS[3].AREA = 3;
  AREA_REBUILD_LINKS();
  EXPECT_EQ(area_buses(1), (std::vector<int>{1}));
  EXPECT_EQ(area_buses(3), (std::vector<int>{3, 4}));
  // With bus 3 in area 3, branch 2 (1-3) has become a tie and branch 3 (3-4) lies inside area 3,
  // so area 1 has ties 1 and 2 in place of 1 and 3.
  EXPECT_EQ(area_ties(1), (std::vector<int>{1, 2}));
}

TEST(Areas, EveryBranchATie) {
  new_network(20, 20);
  for (int m = 1; m <= 6; ++m) ASSERT_EQ(add_bus(m, 0, 0, m), 0);
  for (int m = 1; m <= 5; ++m) add_branch({m, 0}, {m + 1, 0});
  add_branch({6, 0}, {1, 0});
  AREA_REBUILD_LINKS();
  int entries = 0;
  for (int a = 1; a <= 6; ++a) entries += static_cast<int>(area_ties(a).size());
  // Six branches in a ring of six areas, two entries for each branch.
  EXPECT_EQ(entries, 12);
  EXPECT_EQ(area_ties(1), (std::vector<int>{1, 6}));
}

TEST(Areas, InterchangeOfAnAreaWithoutTies) {
  new_network();
  ASSERT_EQ(add_bus(1, 0, 0, 4), 0);
  AREA_REBUILD_LINKS();
  std::array<double, AREA_CAPACITY + 1> p{};
  std::array<double, AREA_CAPACITY + 1> q{};
  // Filled with non-zero values to see that the totals and the whole arrays, entry 0 included, are
  // zeroed even when there is no tie to add up.
  p.fill(3.0);
  q.fill(3.0);
  double tp = 9.0, tq = 9.0;
  AREA_INTERCHANGE_SUM(4, tp, tq, p, q);
  EXPECT_EQ(tp, 0.0);
  EXPECT_EQ(tq, 0.0);
  for (double v : p) EXPECT_EQ(v, 0.0);
  for (double v : q) EXPECT_EQ(v, 0.0);
}

TEST(Areas, SwingReferencesFollowBusEdits) {
  new_network();
  ASSERT_EQ(add_bus(1, 0, 2), 0);
  ASSERT_EQ(add_bus(1, 1, 0), 0);
  ASSERT_EQ(add_bus(2, 0, 2), 0);
  // Units are given by bus index: (1,0) is 1, (1,1) is 2 and (2,0) is 3, so (1,1) stays without a
  // unit.
  give_unit(1, 1.0, -1.0);
  give_unit(3, 1.0, -1.0);
  // Two areas name the same swing bus, so the rename has to go past the first match.
  for (int a : {1, 2}) {
    int n = a;
    EXTNUM sw{1, 0};
    AREA_ADD(n, sw, 0.0, 0.0, "", "A");
  }
  AREA_RENAME_SWING_BUS(EXTNUM{1, 0}, EXTNUM{2, 0});
  EXPECT_EQ(AREA[1].SWING, (EXTNUM{2, 0}));
  EXPECT_EQ(AREA[2].SWING, (EXTNUM{2, 0}));
  AREA_CLEAR_SWING_IF(2, EXTNUM{1, 0});
  EXPECT_EQ(AREA[2].SWING, (EXTNUM{2, 0}));
  AREA_CLEAR_SWING_IF(2, EXTNUM{2, 0});
  EXPECT_EQ(AREA[2].SWING, (EXTNUM{}));

  // Split hand-over: only when the old bus has no unit left.
  AREA[1].SWING = EXTNUM{1, 0};
  AREA_SWING_MOVE(EXTNUM{1, 0}, EXTNUM{1, 1});
  EXPECT_EQ(AREA[1].SWING, (EXTNUM{1, 0}));
  GEN[1].LIST = 0;
  // (1,0) has no unit left, but (1,1) has none either, so the reference is cleared instead of
  // moved. Below, (2,0) has a unit and takes it over.
  AREA_SWING_MOVE(EXTNUM{1, 0}, EXTNUM{1, 1});
  EXPECT_EQ(AREA[1].SWING, (EXTNUM{}));
  AREA[1].SWING = EXTNUM{1, 0};
  AREA_SWING_MOVE(EXTNUM{1, 0}, EXTNUM{2, 0});
  EXPECT_EQ(AREA[1].SWING, (EXTNUM{2, 0}));
}

TEST(Areas, AccessorsOutsideTheTable) {
  new_network();
  EXPECT_EQ(AREA_GET_NAME(0).str(), std::string(30, ' '));
  EXPECT_EQ(AREA_GET_CODE(0).str(), std::string(6, ' '));
  EXPECT_EQ(AREA_GET_GROUP(0), 0);
  AREA_SET_GROUP(0, 4);
  AREA_SET_GROUP(1001, 4);
  AREA_SET_GROUP(9, 4);
  EXPECT_EQ(AREA_GET_GROUP(9), 4);
  AREA_SET_AGC_LINK(9, 17);
  EXPECT_EQ(AREA_GET_AGC_LINK(9), 17);
  // The reset (a new case) clears groups, codes, tolerances and links too:
  // nothing of one case may survive into the next.
  AREA[9].CODE = std::string_view("OLD");
  AREA[9].PTOL = 0.5;
  AREA_RESET_ALL();
  EXPECT_EQ(AREA_GET_GROUP(9), 0);
  EXPECT_EQ(AREA_GET_AGC_LINK(9), 0);
  EXPECT_EQ(AREA_GET_CODE(9).str(), std::string(6, ' '));
  EXPECT_EQ(AREA[9].PTOL, 0.0);
  EXPECT_EQ(AREA_GET_NAME(9), std::string_view("No Name"));
  AREA_SET_GROUP(9, 0);
}

TEST(Areas, ListsSurviveBackupAndRestore) {
  new_network(10, 10);
  for (int m = 1; m <= 3; ++m) ASSERT_EQ(add_bus(m, 0, 0, m), 0);
  add_branch({1, 0}, {2, 0});
  AREA_REBUILD_LINKS();
  int s = 0;
  LINKAREABUS_BACKUP(BUS_CAPACITY(), s);
  AREANET_BACKUP(10, s);
  ASSERT_EQ(s, 0);
  // Wiped so that the entries checked below must come from the backup. The heads in AREA are left
  // alone, so the restored entries need their old numbers for area_ties to reach them.
  for (int e = 1; e <= AREANET.capacity(); ++e) AREANET[e] = AreaNetEntry{};
  AREAS_WITH_BUSES = 0;
  AREANET_RESIZE(10, 30, s);
  EXPECT_EQ(AREANET.capacity(), 60);
  AREANET_RESTORE(s);
  LINKAREABUS_RESTORE(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(AREAS_WITH_BUSES, 3);
  // The restore puts the old contents into the grown table, two entries for each of 30 branches,
  // and does not shrink it.
  EXPECT_EQ(AREANET.capacity(), 60);
  EXPECT_EQ(area_ties(1), (std::vector<int>{1}));
}

TEST(Zones, FindAddRenameGrow) {
  new_network();
  int s = 0;
  ZONE_FIND_OR_ADD(12, s);
  EXPECT_EQ(ZONE_COUNT(), 1);
  EXPECT_EQ(ZONE_NAME(1), std::string_view("No Name "));
  ZONE_ADD(12, "HARBOUR", s);
  EXPECT_EQ(ZONE_COUNT(), 1);
  EXPECT_EQ(ZONE_NAME(ZONE_INDEX_OF(12)), std::string_view("HARBOUR"));
  ZONE_FIND_OR_ADD(0, s);
  ZONE_FIND_OR_ADD(-2, s);
  EXPECT_EQ(ZONE_COUNT(), 1);
  // Unlike ZONE_FIND_OR_ADD, ZONE_ADD makes a new entry each time it gets 0, so the count goes
  // from 1 to 3, yet a lookup of 0 still answers 0.
  ZONE_ADD(0, "ZERO", s);
  ZONE_ADD(0, "ZERO", s);
  EXPECT_EQ(ZONE_COUNT(), 3);
  EXPECT_EQ(ZONE_INDEX_OF(0), 0);

  new_network();
  for (int z = 1; z <= 1001; ++z) ZONE_FIND_OR_ADD(z, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(ZONE_COUNT(), 1001);
  EXPECT_EQ(ZONE.capacity(), 1100);
  EXPECT_EQ(ZONE_INDEX_OF(1001), 1001);
  EXPECT_EQ(ZONE_NUMBER(500), 500);

  ASSERT_EQ(add_bus(1, 0, 0, 1, 7), 0);
  EXPECT_TRUE(ZONE_HAS_BUSES(7));
  EXPECT_FALSE(ZONE_HAS_BUSES(8));
  ZONE_SET_GROUP(7, 3);
  EXPECT_EQ(ZONE_GET_GROUP(7), 3);

  ZONE_BACKUP(s);
  ZONE_ADD(5000, "LATE", s);
  ZONE_RESTORE(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(ZONE_COUNT(), 1001);
  EXPECT_EQ(ZONE_INDEX_OF(5000), 0);
}

TEST(Zones, BackupSurvivesGrowth) {
  new_network();
  int s = 0;
  // A table of 5 makes the adds after the backup outgrow it: 3 zones and 10 more are 13, and it
  // grows by 100 to 105. The restore then has to fit a small backup into a larger table.
  ZONE_FREE(s);
  ZONE_ALLOC(5, s);
  for (int z : {11, 12, 13}) ZONE_ADD(z, "KEEP", s);
  ZONE_BACKUP(s);
  for (int z = 100; z < 110; ++z) ZONE_ADD(z, "LATE", s);
  EXPECT_EQ(ZONE.capacity(), 105);
  ZONE[1].NAME = std::string_view("CHANGED");
  ZONE_RESTORE(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(ZONE_COUNT(), 3);
  EXPECT_EQ(ZONE_NAME(1), std::string_view("KEEP"));
  EXPECT_EQ(ZONE_INDEX_OF(105), 0);
  EXPECT_EQ(ZONE_INDEX_OF(13), 3);
}

TEST(Areas, BusChainBackupSurvivesBusGrowth) {
  new_network(11, 10);
  // 1 + m % 2 puts buses 1 and 3 in area 2, and 2 and 4 in area 1.
  for (int m = 1; m <= 4; ++m) ASSERT_EQ(add_bus(m, 0, 0, 1 + m % 2), 0);
  AREA_REBUILD_LINKS();
  int s = 0;
  LINKAREABUS_BACKUP(BUS_CAPACITY(), s);
  LINKSBTBUS_BACKUP(BUS_CAPACITY(), s);
  for (int m = 5; m <= 20; ++m) ASSERT_EQ(add_bus(m, 0, 0, 3), 0);
  AREA_REBUILD_LINKS();
  EXPECT_EQ(LINKAREABUS.capacity(), 51);
  LINKAREABUS_RESTORE(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(LINKAREABUS.capacity(), 51);
  // The chains as they were at the backup: 2 -> 4 in area 1, 1 -> 3 in area 2.
  EXPECT_EQ(LINKAREABUS[2], 4);
  EXPECT_EQ(LINKAREABUS[1], 3);
  // Bus 5 was added after the backup, so its link goes back to 0 although the second rebuild had
  // chained it in area 3.
  EXPECT_EQ(LINKAREABUS[5], 0);
  LINKSBTBUS_RESTORE(s);
  EXPECT_EQ(s, 0);
}

TEST(Owners, StoreInOrderOfFirstAppearance) {
  int s = 0;
  OWN_FREE(s);
  OWN_ALLOC(200, s);
  OWN_STORE(3, "THREE", s);
  OWN_STORE(7, "SEVEN", s);
  // A known number keeps its place in the table and takes the new name.
  OWN_STORE(3, "TROIS", s);
  EXPECT_EQ(OWN_COUNT(), 2);
  EXPECT_EQ(OWN[1].NAME, std::string_view("TROIS"));
  EXPECT_EQ(OWN_INDEX_OF(7), 2);
  EXPECT_EQ(OWN_INDEX_OF(0), 0);
  // Numbers 100 to 298 are 199 owners, which with the two stored before make 201. That is one more
  // than the 200 allocated, so the table grows to 300 and owner 298 comes last.
  for (int n = 100; n < 299; ++n) OWN_STORE(n, "X", s);
  EXPECT_EQ(OWN_COUNT(), 201);
  EXPECT_EQ(OWN.capacity(), 300);
  EXPECT_EQ(OWN[1].NUMBER, 3);
  EXPECT_EQ(OWN[201].NUMBER, 298);
  OWN_BACKUP(s);
  OWN_STORE(999, "LATE", s);
  OWN_RESTORE(s);
  EXPECT_EQ(OWN_COUNT(), 201);
  EXPECT_EQ(OWN_INDEX_OF(999), 0);
}

}  // namespace
}  // namespace kelvora
