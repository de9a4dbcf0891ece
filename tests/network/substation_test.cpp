// Substations: automatic grouping, names and chains; node groups of
// topology processing.

#include <gtest/gtest.h>

#include <cmath>

#include "bus_fixture.h"
#include "network/topology/nodegroup.h"

namespace kelvora {
namespace {

using bustest::add_branch;
using bustest::add_bus;
using bustest::link_all;
using bustest::message_seen;
using bustest::new_network;

// Reads the substation numbers of buses 1 to n by internal index; element 0 of the result is bus
// 1.
std::vector<int> subst_of_buses(int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(BUS[i].SBT);
  return v;
}

// Buses 1 and 2 are joined by a transformer in every case; the branch from 1 to 3 decides whether
// bus 3 joins them. A line needs a large B: at -50 it separates and at -2000 it joins, while at
// -500 the names decide, ALPH against ALPH or ALPS.
TEST(Substations, GroupingRules) {
  struct {
    const char* what;
    int kind;
    double b;
    const char* far_name;
    std::vector<int> groups;
  } cases[] = {
      {"line B -50 keeps apart", 0, -50.0, "ALPHA-2", {1, 1, 2}},
      {"line B -2000 joins", 0, -2000.0, "OTHER", {1, 1, 1}},
      {"line B -500, same first four characters", 0, -500.0, "ALPHA-2", {1, 1, 1}},
      {"line B -500, other first four characters", 0, -500.0, "ALPS", {1, 1, 2}},
      {"line with positive B joins", 0, 0.5, "OTHER", {1, 1, 1}},
      {"series capacitor joins", 8, -5.0, "OTHER", {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    new_network();
    ASSERT_EQ(add_bus(1, 0, 0, 1, 1, 138.0, "ALPHA-1"), 0);
    ASSERT_EQ(add_bus(2, 0, 0, 1, 1, 500.0, "ALPHA-T"), 0);
    ASSERT_EQ(add_bus(3, 0, 0, 1, 1, 138.0, c.far_name), 0);
    add_branch({1, 0}, {2, 0}, 1, 0.0, -50.0);  // a transformer
    // The branch is open on purpose: grouping goes by what a branch is, not by whether it is
    // closed.
    add_branch({1, 0}, {3, 0}, c.kind, 0.0, c.b, /*closed=*/false);
    link_all();
    SUBST_NUMBER_BY_BFS();
    EXPECT_EQ(subst_of_buses(3), c.groups);
    // Bus 3 is the last one numbered, so its group number is also the number of substations.
    EXPECT_EQ(SUBST_COUNT, c.groups.back());
    // The first substation takes the name of its highest-voltage bus.
    EXPECT_EQ(SBT[1].NAME, std::string_view("ALPHA-T"));
    EXPECT_EQ(SBT[1].NUMBER, 1);
    EXPECT_EQ(SBT[1].NBUS, c.groups.back() == 1 ? 3 : 2);
  }
}

TEST(Substations, ExistingNumbersAreKept) {
  new_network();
  for (int m = 1; m <= 4; ++m) ASSERT_EQ(add_bus(m, 0), 0);
  // Bus 2 sits between two transformers with a number already given. The search does not pass
  // through it, so buses 1 and 3 end up in different substations.
  BUS[2].SBT = 9;
  add_branch({1, 0}, {2, 0}, 1);
  add_branch({2, 0}, {3, 0}, 1);
  link_all();
  SUBST_NUMBER_BY_BFS();
  EXPECT_EQ(subst_of_buses(4), (std::vector<int>{1, 9, 2, 3}));
  // The count covers the numbers handed out here, 1 to 3, and not the 9 set beforehand.
  EXPECT_EQ(SUBST_COUNT, 3);
}

// Buses beyond the 40000 substations of the table keep none; the grouping
// says so in one line, whatever their number.
TEST(Substations, BusesBeyondTheTableAreToldInOneLine) {
  // No branches are added, so each bus would need a substation of its own and the table runs out
  // at bus 40001. One leftover bus and several have different texts: 40250 - 40000 = 250.
  struct {
    int buses;
    const char* message;
  } cases[] = {
      {40001, "Warning(SBT): More than 40000 substations; bus  40001    left without one."},
      {40250, "Warning(SBT): More than 40000 substations; 250 buses left without one, the first bus  40001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buses);
    new_network(c.buses + 10, 10);
    for (int m = 1; m <= c.buses; ++m) ASSERT_EQ(add_bus(m, 0), 0);
    link_all();
    // Cleared so that the count of messages below covers the grouping alone.
    ui::MSGWIN_CLEAR();
    SUBST_NUMBER_BY_BFS();
    EXPECT_EQ(SUBST_COUNT, 40000);
    EXPECT_EQ(BUS[40000].SBT, 40000);
    // An assertion stops at the first wrong bus instead of reporting hundreds.
    for (int i = 40001; i <= c.buses; ++i) ASSERT_EQ(BUS[i].SBT, 0);
    EXPECT_EQ(bustest::count_messages("More than 40000 substations"), 1);
    EXPECT_TRUE(message_seen(c.message));
  }
}

TEST(Substations, NamesAndChains) {
  new_network();
  int s = 0;
  SUBST_SET_NAME(s, "NOWHERE");
  // A number that is not valid is turned into the last place of the table, through the caller's
  // own variable, and the name is not stored there.
  EXPECT_EQ(s, 40000);
  EXPECT_TRUE(message_seen("Warning(SBT): SBT no. (  0) is not valid (1-****)."));
  EXPECT_TRUE(SBT[40000].NAME.blank());
  int n = 12;
  SUBST_SET_NAME(n, "FIRST");
  EXPECT_FALSE(message_seen("Duplicate"));
  SUBST_SET_NAME(n, "SECOND");
  // Naming the same substation twice gives a warning, but the later name wins.
  EXPECT_TRUE(message_seen("Warning(SBT): Duplicate name for the Substation  12"));
  // Names are padded with blanks to 30 characters, so a comparison with the bare text needs
  // trimmed().
  EXPECT_EQ(SUBST_GET_NAME(12).str(), "SECOND" + std::string(24, ' '));
  EXPECT_TRUE(SUBST_GET_NAME(0).blank());

  // Buses 1 and 3 share substation 12, 2 and 4 share 3, and bus 5 is alone in 7. Branches 1 and 3
  // are then ties between substations, while branch 2 stays inside 12.
  const int subs[] = {12, 3, 12, 3, 7};
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(add_bus(k + 1, 0), 0);
    BUS[k + 1].SBT = subs[k];
  }
  add_branch({1, 0}, {2, 0});
  add_branch({1, 0}, {3, 0});
  add_branch({4, 0}, {5, 0});
  SUBST_REBUILD_LINKS();
  // Counts the substations that have buses, not the highest number in use.
  EXPECT_EQ(SUBST_COUNT, 3);
  std::vector<int> chain;
  for (int i = SUBST_FIRST_BUS(12); i != 0; i = LINKSBTBUS_NEXT(i)) chain.push_back(i);
  EXPECT_EQ(chain, (std::vector<int>{1, 3}));
  std::vector<int> ties;
  for (int e = SBT[3].NETHEAD; e != 0; e = SBTNET[e].NEXT) ties.push_back(SBTNET[e].BRIDX);
  EXPECT_EQ(ties, (std::vector<int>{1, 3}));
  EXPECT_TRUE(SUBST_HAS_BUSES(7));
  EXPECT_FALSE(SUBST_HAS_BUSES(8));
  EXPECT_FALSE(SUBST_HAS_BUSES(0));
  EXPECT_EQ(SUBST_FIRST_BUS(0), 0);
  // Asking for the successor of 0 gives 0, so a walk over an empty chain ends by itself.
  EXPECT_EQ(LINKSBTBUS_NEXT(0), 0);

  // Names and numbers survive the growth of the bus table.
  for (int m = 6; m <= 60; ++m) ASSERT_EQ(add_bus(m, 0), 0);
  EXPECT_EQ(SUBST_GET_NAME(12).trimmed(), "SECOND");
  EXPECT_EQ(BUS[3].SBT, 12);
}

// A bus left without a substation (0, as the grouping leaves buses past the
// table) or carrying a number past the table is in no chain, and a branch
// to it is no tie between substations; lookups past the table find nothing.
TEST(Substations, NumbersOutsideTheTableBelongToNoChain) {
  new_network();
  // Three branches touch a bus whose number is 0 or past the table, and the fourth joins two buses
  // of substation 5, so no tie may appear.
  const int subs[] = {5, 0, 40001, 5};
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(add_bus(k + 1, 0), 0);
    BUS[k + 1].SBT = subs[k];
  }
  add_branch({1, 0}, {2, 0});
  add_branch({2, 0}, {3, 0});
  add_branch({3, 0}, {4, 0});
  add_branch({1, 0}, {4, 0});
  SUBST_REBUILD_LINKS();
  EXPECT_EQ(SUBST_COUNT, 1);
  std::vector<int> chain;
  for (int i = SUBST_FIRST_BUS(5); i != 0; i = LINKSBTBUS_NEXT(i)) chain.push_back(i);
  EXPECT_EQ(chain, (std::vector<int>{1, 4}));
  EXPECT_EQ(SBT[5].NETHEAD, 0);
  // Goes through the whole tie table, since an entry could be stored without being linked to
  // substation 5.
  for (int e = 1; e <= SBTNET.capacity(); ++e) EXPECT_EQ(SBTNET[e].BRIDX, 0) << e;
  EXPECT_EQ(SUBST_FIRST_BUS(40001), 0);
  EXPECT_TRUE(SUBST_GET_NAME(40001).blank());
}

TEST(NodeGroups, GroupsJoinedBySwitches) {
  new_network();
  for (int m = 1; m <= 7; ++m) ASSERT_EQ(add_bus(m, 0), 0);
  add_branch({1, 0}, {2, 0}, 9);
  // Bus 3 stays in the first group through this open switch.
  add_branch({2, 0}, {3, 0}, 9, 0, 0, /*closed=*/false);  // open switches join too
  add_branch({3, 0}, {4, 0}, 0);                         // a line to bus 4
  add_branch({5, 0}, {6, 0}, 9);
  add_branch({5, 0}, {6, 0}, 9);                         // parallel switches
  const int marked = add_branch({6, 0}, {7, 0}, 9);      // marked for removal
  // A marked switch no longer joins its buses, so bus 7 gets a group of its own.
  BRANCH[marked].MARK = L_TRUE;
  link_all();
  int s = -1;
  // Needs the branch links made just before, and builds the switch lists that the grouping walks.
  TOPO_SWITCH_NETS_UPDATE(BUS_COUNT(), BRANCH_COUNT, s);
  ASSERT_EQ(s, 0);
  TOPO_NODE_GROUPS();
  EXPECT_EQ(NODE_GROUP_COUNT, 4);
  const int group[] = {1, 1, 1, 2, 3, 3, 4};
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(BUS[i].NODEGRP, group[i - 1]) << i;
  EXPECT_EQ(SND[1].NBUS, 3);
  EXPECT_EQ(SND[2].NBUS, 1);
  std::vector<int> buses;
  for (int i = SND[1].BUSHEAD; i != 0; i = SNDBUS[i].NEXT) buses.push_back(i);
  EXPECT_EQ(buses, (std::vector<int>{1, 2, 3}));
  std::vector<int> switches;
  for (int e = SND[1].NETHEAD; e != 0; e = SNDNET[e].NEXT) switches.push_back(SNDNET[e].BRIDX);
  EXPECT_EQ(switches, (std::vector<int>{1, 2}));
  switches.clear();
  for (int e = SND[3].NETHEAD; e != 0; e = SNDNET[e].NEXT) switches.push_back(SNDNET[e].BRIDX);
  // Parallel switches are both listed, although one is enough to join the buses.
  EXPECT_EQ(switches, (std::vector<int>{4, 5}));
  EXPECT_EQ(SND[2].NETHEAD, 0);
  // A bus is external when something other than an active switch reaches it: the line for buses 3
  // and 4, the marked switch for 6 and 7.
  const int external[] = {0, 0, 1, 1, 0, 1, 1};
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(SNDBUS[i].EXTERNAL, external[i - 1]) << i;
  TOPO_FREE_SWITCH_NETS(s);
  EXPECT_FALSE(SND.allocated());
}

TEST(MonitoredRegions, LinesAndRows) {
  // Keywords are accepted in either case, with blanks or commas between the fields. A line that
  // ends too early is an error unless a slash closes it; the fields left out then keep their
  // defaults, such as BOTH. An unknown keyword is not an error but gives kind 0.
  struct {
    const char* line;
    int status;
    int kind;
    const char* code;
    double kvmin, kvmax;
    const char* rule;
  } cases[] = {
      {"SYSTEM 100 0 BOTH", 0, 1, "         ", 100, 0, "BOTH"},
      {"area 7, 69.0, 230.0, one", 0, 2, "7        ", 69, 230, "one "},
      {"bus 1234.1 one", 0, 4, "1234.1   ", 0, 0, "one "},
      {"BUS 1234.1", 7000, 4, "1234.1   ", 0, 0, "BOTH"},
      {"BUS 1234.1 /", 0, 4, "1234.1   ", 0, 0, "BOTH"},
      {"REGION 5", 0, 0, "         ", 0, 0, "BOTH"},
      // A voltage that cannot be read gives no region: the read stops there,
      // and a region made of what was read would take 0 for the voltages it
      // did not get, that is every voltage of the area.
      {"AREA 7 abc 500 BOTH", 7000, 0, "         ", 0, 0, "BOTH"},
      {"SYSTEM 100 x ONE", 7000, 0, "         ", 0, 0, "BOTH"},
      {"ZONE 3 nan 500 ONE", 7000, 0, "         ", 0, 0, "BOTH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int kind = -1, s = -1;
    FText<9> code;
    FText<4> rule;
    // The start values differ from the expected results, so a value the parser forgot to set is
    // noticed.
    double lo = -1, hi = -1;
    MONREG_PARSE_LINE(c.line, kind, code, lo, hi, rule, s);
    EXPECT_EQ(s, c.status);
    EXPECT_EQ(kind, c.kind);
    // What remains of a failed read must not be accepted as a region.
    if (s != 0 && c.kind == 0) EXPECT_FALSE(MONREG_READ_ROW(kind, code, lo, hi, rule));
    if (s == 0) {
      EXPECT_EQ(code.str(), c.code);
      EXPECT_DOUBLE_EQ(lo, c.kvmin);
      EXPECT_DOUBLE_EQ(hi, c.kvmax);
      EXPECT_EQ(rule.str(), c.rule);
    }
  }
  new_network();
  int s = 7000;
  MONREG_READ_ERROR(s);
  EXPECT_TRUE(message_seen("Error(Monitor): Unable to read monitoring data"));

  MONITREG_ALLOC(s);
  EXPECT_TRUE(MONREG_READ_ROW(1, FText<9>(), 0.0, 500.0, FText<4>(std::string_view("BOTH"))));
  EXPECT_TRUE(MONREG_READ_ROW(4, FText<9>(std::string_view("1234.1")), 0, 0, FText<4>(std::string_view("one"))));
  // ABC is no area number, so the row is refused and the count stays at two.
  EXPECT_FALSE(MONREG_READ_ROW(2, FText<9>(std::string_view("ABC")), 0, 0, FText<4>()));
  EXPECT_EQ(MONITREG_COUNT(), 2);
  EXPECT_EQ(MONITREG[2].CODE, (EXTNUM{1234, 1}));
  EXPECT_FALSE(IS_TRUE(MONITREG[2].BOTH));
  EXPECT_EQ(MONREG_ROW_TEXT(1).str(), " SYSTEM            0.0 500.0 BOTH" + std::string(7, ' '));
  EXPECT_EQ(MONREG_ROW_TEXT(2).str(), " BUS      1234.1              ONE " + std::string(6, ' '));
  EXPECT_EQ(MONREG_FIND(1, FText<9>(), 0.0, 500.0, FText<4>(std::string_view("BOTH"))), 1);
  // The search compares the rule as written in capitals, although reading a row accepts small
  // letters: the row entered with one is found as ONE.
  EXPECT_EQ(MONREG_FIND(1, FText<9>(), 0.0, 500.0, FText<4>(std::string_view("both"))), 0);
  // Voltages are compared exactly; the next larger double is already another region.
  EXPECT_EQ(MONREG_FIND(1, FText<9>(), 0.0, std::nextafter(500.0, 1000.0), FText<4>(std::string_view("BOTH"))), 0);
  EXPECT_EQ(MONREG_FIND(4, FText<9>(std::string_view("1234.1")), 0, 0, FText<4>(std::string_view("ONE"))), 2);
  EXPECT_FALSE(MONREG_DELETE(0));
  EXPECT_FALSE(MONREG_DELETE(3));
  EXPECT_TRUE(MONREG_DELETE(1));
  EXPECT_EQ(MONITREG_COUNT(), 1);
  // Deleting closes the gap, so the bus region moves from row 2 to row 1.
  EXPECT_EQ(MONITREG[1].KIND, 4);
  EXPECT_EQ(MONREG_KIND_CODE("zone"), 3);
  // The whole word has to match, not just its beginning.
  EXPECT_EQ(MONREG_KIND_CODE("ZONES"), 0);
  EXPECT_TRUE(MONREG_KIND_WORD(5).blank());
}

TEST(MonitoredRegions, MarkBusesAndBranches) {
  new_network();
  const double kv[] = {138, 230, 69, 230};
  const int areas[] = {1, 1, 2, 7};
  for (int k = 0; k < 4; ++k) ASSERT_EQ(add_bus(k + 1, 0, 0, areas[k], 1, kv[k]), 0);
  add_branch({1, 0}, {2, 0});
  add_branch({2, 0}, {3, 0});
  add_branch({3, 0}, {4, 0});
  AREA_REBUILD_LINKS();
  int s = 0;
  // Freeing and allocating leaves an empty list of regions, and without regions everything is
  // monitored.
  MONITREG_FREE(s);
  MONITREG_ALLOC(s);
  MONREG_MARK_ELEMENTS();
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(BUS_IS_MONITORED(i));
  for (int b = 1; b <= 3; ++b) EXPECT_TRUE(IS_TRUE(BRANCH[b].MONITOR));

  struct {
    const char* rule;
    std::vector<bool> buses;
    std::vector<bool> branches;
  } cases[] = {
      {"BOTH", {true, true, false, true}, {true, false, false}},
      {"ONE", {true, true, false, true}, {true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    MONITREG_FREE(s);
    MONITREG_ALLOC(s);
    ASSERT_TRUE(MONREG_READ_ROW(1, FText<9>(), 100.0, 0.0, FText<4>(std::string_view(c.rule))));
    MONREG_MARK_ELEMENTS();
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(BUS_IS_MONITORED(i), c.buses[static_cast<std::size_t>(i - 1)]) << i;
    for (int b = 1; b <= 3; ++b) EXPECT_EQ(IS_TRUE(BRANCH[b].MONITOR), c.branches[static_cast<std::size_t>(b - 1)]) << b;
  }
  // The argument is an area number and not a bus: area 1 has monitored buses, and the only bus of
  // area 2 is the 69 kV one.
  EXPECT_TRUE(MONREG_BUS_IN_REGION(1));
  EXPECT_FALSE(MONREG_BUS_IN_REGION(2));

  MONITREG_FREE(s);
  MONITREG_ALLOC(s);
  // No bus belongs to area 9. The region still counts as a restriction, so nothing is monitored
  // instead of everything.
  ASSERT_TRUE(MONREG_READ_ROW(2, FText<9>(std::string_view("9")), 0.0, 0.0, FText<4>(std::string_view("BOTH"))));
  ui::MSGWIN_CLEAR();
  MONREG_MARK_ELEMENTS();
  EXPECT_TRUE(message_seen("Warning(Monitor): No bus found to be monitored in area:   9"));
  EXPECT_TRUE(message_seen("Warning(Monitor): No branch found to be monitored in area:   9"));
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(BUS_IS_MONITORED(i));
  // True although no bus was marked, so this answer does not prove that the area has a monitored
  // bus.
  EXPECT_TRUE(MONREG_BUS_IN_REGION(9));
}

// A damaged area chain (a loop, or a link past the buses in use) ends the
// walk instead of looping or reading past the bus table.
TEST(MonitoredRegions, AreaQueryStopsOnDamagedChain) {
  new_network();
  for (int k = 1; k <= 3; ++k) ASSERT_EQ(add_bus(k, 0, 0, 1, 1, 138.0), 0);
  AREA_REBUILD_LINKS();
  int s = 0;
  MONITREG_FREE(s);
  MONITREG_ALLOC(s);
  // With no bus marked, the query cannot stop early on a hit and has to walk into the damaged
  // link.
  for (int i = 1; i <= 3; ++i) BUS[i].MONITOR = L_FALSE;
  ASSERT_EQ(AREA_FIRST_BUS(1), 1);
  LINKAREABUS[2] = 1;  // 1 -> 2 -> 1 -> ...
  EXPECT_FALSE(MONREG_BUS_IN_REGION(1));
  EXPECT_FALSE(MONREG_AREA_MONITORED(1));
  BUS[2].MONITOR = L_TRUE;
  // Bus 2 lies inside the loop, so it is still found before the walk is cut off.
  EXPECT_TRUE(MONREG_AREA_MONITORED(1));
  BUS[2].MONITOR = L_FALSE;
  LINKAREABUS[2] = LINKAREABUS.capacity() + 5;  // past every table
  EXPECT_FALSE(MONREG_BUS_IN_REGION(1));
  // The links are global, so the chain is repaired for whatever runs next.
  AREA_REBUILD_LINKS();
}

}  // namespace
}  // namespace kelvora
