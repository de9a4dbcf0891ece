// The element lists of the plot-variable catalogue that the plot definition
// dialog walks, on the IEEE 14-bus case with classical machines at its five
// generator buses: counts and headers per category, every entry read back
// into the element it shows, the branch ends of a bus, the generation
// groups, the preselection of a record's element, and refused entries.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../steady/pf_case_fixture.h"
#include "core/run_flags.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/sm01.h"
#include "dynamics/models/motors/im01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "pass_run.h"

namespace kelvora {
namespace {

constexpr int kMachineBuses[] = {1, 2, 3, 6, 8};

class CatalogueLists : public ::testing::Test {
 protected:
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    pftest::build_cdf(pftest::read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee"), false);
    DYN_REGISTRY_CLEAR();
    for (int b : kMachineBuses) {
      passtest::read_record(SM01_TYPE, "  " + std::to_string(b) + " 0 10 'G' /\n  0.2 0 0 0 5.0 2.0 /\n");
      ASSERT_EQ(DYN_STATUS, 0) << b;
    }
  }
  void TearDown() override {
    DYN_REGISTRY_CLEAR();
    MSG_SUPPRESS_FLAG.store(suppress_);
  }
  LOGICAL suppress_ = L_FALSE;

  // The staged record of a category, current for the catalogue.
  static TRNDDEF_REC& record(int category, EXTNUM element1 = {}) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.category = category;
    TRNDDEF_STAGED.element1 = element1;
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    return TRNDDEF_STAGED;
  }
  static int call(int mode, int argument, int& status) {
    status = -1;
    PLOT_VAR_CATALOGUE(mode, argument, status);
    return argument;
  }
  // Walks a list (mode 20 or 24) from its start to its end.
  static std::vector<std::string> walk(int mode) {
    std::vector<std::string> entries;
    int status = 0, position = 0;
    while ((position = call(mode, position, status)) != 0) {
      entries.push_back(PLOT_CATALOGUE_TEXT.trimmed());
      if (entries.size() > 100) break;
    }
    return entries;
  }
  // Parses an entry text into the record (mode 22 or 23); the status.
  static int parse(int mode, const std::string& text) {
    PLOT_CATALOGUE_TEXT = text;
    int status = 0;
    call(mode, 0, status);
    return status;
  }
};

TEST_F(CatalogueLists, CountsAndHeadersFollowTheCategory) {
  struct Case {
    int category;
    int first;
    const char* header1;
    int second;
    const char* header2;
  };
  const Case cases[] = {
      {PLOT_CAT_SM, 5, "Bus Number & Name", 0, ""},
      {PLOT_CAT_GOV, 5, "Bus Number & Name", 0, ""},
      {PLOT_CAT_BUS, 14, "Bus Number & Name", 0, ""},
      {PLOT_CAT_EN, 14, "Bus Number and Name", 0, ""},
      {PLOT_CAT_AA, 14, "Bus 1 Number & Name", 14, "Bus 2 Number & Name"},
      {PLOT_CAT_RR, 5, "Bus 1 Number & Name", 5, "Bus 2 Number & Name"},
      {PLOT_CAT_ENGR, 6, "Generation group", 0, ""},
      {PLOT_CAT_INF, 0, "Bus Number & Name", 0, ""},  // no infinite bus in the case
      {PLOT_CAT_IM, 0, "Bus Number & Name", 0, ""},
      {PLOT_CAT_INT, 0, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    record(c.category);
    int status = 0;
    EXPECT_EQ(call(PLOT_MODE_LIST_COUNT, 1, status), c.first);
    EXPECT_EQ(PLOT_CATALOGUE_TEXT.trimmed(), c.header1);
    EXPECT_EQ(call(PLOT_MODE_LIST_COUNT, 2, status), c.second);
    EXPECT_EQ(PLOT_CATALOGUE_TEXT.trimmed(), c.header2);
    EXPECT_EQ(walk(PLOT_MODE_LIST_NEXT).size(), static_cast<std::size_t>(c.first));
  }
}

TEST_F(CatalogueLists, EveryEntryReadsBackIntoTheElementItShows) {
  // Machines: the bus of each machine in table order and its group as the id.
  TRNDDEF_REC& m = record(PLOT_CAT_SM);
  const std::vector<std::string> machines = walk(PLOT_MODE_LIST_NEXT);
  ASSERT_EQ(machines.size(), 5u);
  for (std::size_t i = 0; i < machines.size(); ++i) {
    SCOPED_TRACE(machines[i]);
    m.element1 = EXTNUM{};
    EXPECT_EQ(parse(PLOT_MODE_PARSE1, machines[i]), 0);
    EXPECT_EQ(m.element1, (EXTNUM{kMachineBuses[i], 0}));
    EXPECT_EQ(m.id1.trimmed(), "10");
    // The bus name of the case is part of the entry.
    EXPECT_NE(machines[i].find(BUS_GET_NAME(BUS_FIND_INDEX(m.element1)).trimmed()), std::string::npos);
  }
  // Buses: every bus of the case once, in table order.
  TRNDDEF_REC& b = record(PLOT_CAT_BUS);
  const std::vector<std::string> buses = walk(PLOT_MODE_LIST_NEXT);
  ASSERT_EQ(buses.size(), 14u);
  for (int i = 1; i <= 14; ++i) {
    EXPECT_EQ(parse(PLOT_MODE_PARSE1, buses[i - 1]), 0);
    EXPECT_EQ(b.element1, BUS[i].NUM);
    // The curve keeps the bus by its number; the name shown in the entry is
    // not stored (nor written to the plot-definition file).
    EXPECT_TRUE(b.name1.blank()) << buses[i - 1];
  }
  // Angle differences: the second list is the bus list again, into element 2.
  TRNDDEF_REC& a = record(PLOT_CAT_AA);
  const std::vector<std::string> second = walk(PLOT_MODE_LIST2_NEXT);
  ASSERT_EQ(second.size(), 14u);
  EXPECT_EQ(parse(PLOT_MODE_PARSE2, second[8]), 0);
  EXPECT_EQ(a.element2, (EXTNUM{9, 0}));
  EXPECT_EQ(a.element1, (EXTNUM{}));
}

TEST_F(CatalogueLists, BranchEndsAreTheNeighboursOfTheFirstBus) {
  // Bus 4 of the case: lines to 2, 3 and 5, transformers to 7 and 9.
  TRNDDEF_REC& r = record(PLOT_CAT_BRA, EXTNUM{4, 0});
  int status = 0;
  EXPECT_EQ(call(PLOT_MODE_LIST_COUNT, 2, status), 5);
  EXPECT_EQ(PLOT_CATALOGUE_TEXT.str().substr(0, 26), "Bus 2 Number & Name, # ID ");
  std::set<int> others;
  for (const std::string& entry : walk(PLOT_MODE_LIST2_NEXT)) {
    SCOPED_TRACE(entry);
    r.element2 = EXTNUM{};
    EXPECT_EQ(parse(PLOT_MODE_PARSE2, entry), 0);
    // The circuit of the branch between the two buses.
    int branch = 0;
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      const EXTNUM a = BRANCH[k].FROMBUS, b = BRANCH[k].TOBUS;
      if ((a == r.element1 && b == r.element2) || (b == r.element1 && a == r.element2)) branch = k;
    }
    ASSERT_GT(branch, 0);
    EXPECT_EQ(r.id2.trimmed(), BRANCH[branch].CKT.trimmed());
    EXPECT_TRUE(r.name2.blank());
    others.insert(r.element2.main);
  }
  EXPECT_EQ(others, (std::set<int>{2, 3, 5, 7, 9}));
  // A first bus that is not in the case has no ends.
  record(PLOT_CAT_BRA, EXTNUM{99, 0});
  EXPECT_EQ(call(PLOT_MODE_LIST_COUNT, 2, status), 0);
}

TEST_F(CatalogueLists, GenerationGroupsAndTheirPairs) {
  TRNDDEF_REC& r = record(PLOT_CAT_ENGR);
  const std::vector<std::string> groups = walk(PLOT_MODE_LIST_NEXT);
  ASSERT_EQ(groups.size(), 6u);
  EXPECT_EQ(groups[3], "  4 G1 + G2");
  EXPECT_EQ(groups[4], "  5 G1 + G3");
  EXPECT_EQ(groups[5], "  6 G2 + G3");
  for (int g = 1; g <= 6; ++g) {
    EXPECT_EQ(parse(PLOT_MODE_PARSE1, "  " + std::to_string(g) + " anything"), 0);
    EXPECT_EQ(r.element1.main, g);
  }
  EXPECT_EQ(parse(PLOT_MODE_PARSE1, "  0 none"), 1);
  EXPECT_EQ(parse(PLOT_MODE_PARSE1, "group"), 1);
}

TEST_F(CatalogueLists, PreselectionFindsTheRecordsElementAndRefusalsSayStatusOne) {
  int status = 0;
  // The machine at bus 6 is the fourth of the machine list.
  record(PLOT_CAT_SM, EXTNUM{6, 0}).id1 = "10";
  EXPECT_EQ(call(PLOT_MODE_PRESELECT, 1, status), 4);
  EXPECT_EQ(PLOT_CATALOGUE_TEXT.str().substr(0, 9), EXTNUM_TO_TEXT(EXTNUM{6, 0}).str());
  // Every device list is preselected by the device's place in its own list,
  // never by its bus's index in the bus table: motors at buses 9 and 14 and
  // an infinite bus at bus 14 are entries 1, 2 and 1 of their lists.
  passtest::read_record(IM01_TYPE, "  9 1 xx 50 /\n  0.013 3.867 0.23 1.17 1.5 2.0 10.0 /\n");
  passtest::read_record(IM01_TYPE, "  14 1 xx 50 /\n  0.013 3.867 0.23 1.17 1.5 2.0 10.0 /\n");
  passtest::read_record(BINF_TYPE, "  14 xx 100 100\n  0.1 100\n");
  ASSERT_EQ(DYN_STATUS, 0);
  struct Device {
    int category, bus, position;
  };
  for (const Device& d : {Device{PLOT_CAT_IM, 9, 1}, Device{PLOT_CAT_IM, 14, 2}, Device{PLOT_CAT_INF, 14, 1}}) {
    SCOPED_TRACE(std::to_string(d.category) + " at bus " + std::to_string(d.bus));
    record(d.category, EXTNUM{d.bus, 0}).id1 = " 1";
    EXPECT_EQ(call(PLOT_MODE_PRESELECT, 1, status), d.position);
    EXPECT_EQ(PLOT_CATALOGUE_TEXT.str().substr(0, 9), EXTNUM_TO_TEXT(EXTNUM{d.bus, 0}).str());
  }
  // A record without an element preselects nothing.
  record(PLOT_CAT_SM);
  EXPECT_EQ(call(PLOT_MODE_PRESELECT, 1, status), 0);
  EXPECT_TRUE(PLOT_CATALOGUE_TEXT.blank());
  // A bus entry of a bus that is not in the case, and unreadable texts.
  record(PLOT_CAT_BUS);
  EXPECT_EQ(parse(PLOT_MODE_PARSE1, "      99    NOWHERE"), 1);
  record(PLOT_CAT_SM);
  EXPECT_EQ(parse(PLOT_MODE_PARSE1, ""), 1);
  // Categories without a table in this build list nothing and parse nothing.
  record(PLOT_CAT_SVC);
  EXPECT_EQ(call(PLOT_MODE_LIST_COUNT, 1, status), 0);
  EXPECT_TRUE(walk(PLOT_MODE_LIST_NEXT).empty());
}

}  // namespace
}  // namespace kelvora
