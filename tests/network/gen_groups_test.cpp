// Capability groups (Minimize / Maximize spreading), regrouping of imported
// units and the commitment of imported plants. Expected unit outputs are
// worked out by hand from the group limits.

#include <cmath>

#include "gen_test_support.h"
#include "network/generator/gen_groups.h"

namespace kelvora {
namespace {

using namespace gentest;

struct UnitOut {
  double pgen, qgen;
  bool stat;
};

class GenGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_case(10, 60);
    bus = add_bus(1, 2);
  }
  std::vector<UnitOut> outputs() {
    std::vector<UnitOut> out;
    for (int u : gen_chain(bus)) out.push_back({GENUNIT[u].PGEN, GENUNIT[u].QGEN, IS_TRUE(GENUNIT[u].STAT)});
    return out;
  }
  void expect_outputs(const std::vector<UnitOut>& expected, const std::string& what) {
    const auto got = outputs();
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k].pgen, expected[k].pgen, 1e-12) << what << " unit " << k + 1;
      EXPECT_NEAR(got[k].qgen, expected[k].qgen, 1e-12) << what << " unit " << k + 1;
      EXPECT_EQ(got[k].stat, expected[k].stat) << what << " unit " << k + 1;
    }
  }
  int bus = 0;
};

// One group of three identical units, PMAX 1.0, QMAX 0.5.
TEST_F(GenGroups, MinimizeOneGroupTable) {
  struct Case {
    const char* what;
    int minunits;
    double p, q;
    std::vector<UnitOut> expected;
    std::vector<std::string> lines;
  } cases[] = {
      {"P needs two, Q one", 0, 1.5, 0.2, {{0.75, 0.1, true}, {0.75, 0.1, true}, {0, 0, false}}, {}},
      {"Q needs three", 0, 0.5, 1.2, {{0.5 / 3, 0.4, true}, {0.5 / 3, 0.4, true}, {0.5 / 3, 0.4, true}}, {}},
      {"P above every unit", 0, 3.5, 0.0, {{1, 0, true}, {1, 0, true}, {1, 0, true}},
       {"Warning(GenUnit): MW at bus      1    > maximum allowed. MW reset."}},
      {"zero totals keep MINUNITS", 2, 0.0, 0.0, {{0, 0, true}, {0, 0, true}, {0, 0, false}}, {}},
      {"zero totals, no minimum", 0, 0.0, 0.0, {{0, 0, false}, {0, 0, false}, {0, 0, false}}, {}},
      {"Q above every unit", 0, 0.5, 2.0, {{0.5 / 3, 0.5, true}, {0.5 / 3, 0.5, true}, {0.5 / 3, 0.5, true}},
       {"Warning(GenUnit): MVAR at bus      1    > maximum allowed. MVAR reset."}},
      {"Q below every unit: minimum units carry it", 0, 0.3, -2.0, {{0.3, -2.0, true}, {0, 0, false}, {0, 0, false}},
       {"Warning(GenUnit): MVAR at bus      1    < minimum allowed. MVAR reset."}},
      {"negative Q inside", 0, 0.0, -0.7, {{0, -0.35, true}, {0, -0.35, true}, {0, 0, false}}, {}},
  };
  for (const Case& c : cases) {
    reset_case(10, 60);
    bus = add_bus(1, 2);
    for (const char* id : {"1 ", "2 ", "3 "})
      add_unit(1, {.id = id, .pmax = 1.0, .qmin = -0.5, .qmax = 0.5, .minunits = c.minunits, .stat = false});
    const auto lines = messages_of([&] { GEN_GROUPS_CHECK_RESET(bus, c.p, c.q, GENUNIT); });
    expect_outputs(c.expected, c.what);
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

TEST_F(GenGroups, MinimizeGroupWithoutActiveCapabilityCommitsOneUnit) {
  add_unit(1, {.id = "1 ", .pmax = 1.0, .group = 1});
  add_unit(1, {.id = "2 ", .pmax = 1.0, .group = 1});
  add_unit(1, {.id = "C ", .pmax = 0.0, .qmin = -0.5, .qmax = 0.5, .group = 2});  // condenser
  add_unit(1, {.id = "D ", .pmax = 0.0, .qmin = -0.5, .qmax = 0.5, .group = 2});
  GEN_GROUPS_CHECK_RESET(bus, 1.5, 0.0, GENUNIT);
  expect_outputs({{0.75, 0, true}, {0.75, 0, true}, {0, 0, true}, {0, 0, false}}, "condenser group");
}

TEST_F(GenGroups, MaximizeSharesByUnitLimits) {
  add_unit(1, {.id = "A1", .pmax = 1.0, .qmin = -0.2, .qmax = 0.3, .group = 1, .stat = false});
  add_unit(1, {.id = "A2", .pmax = 1.0, .qmin = -0.2, .qmax = 0.3, .group = 1, .stat = false});
  add_unit(1, {.id = "B ", .pmax = 2.0, .qmin = -0.6, .qmax = 0.4, .group = 2, .stat = false});
  GEN_GROUPS_CHECK_WARN(bus, 2.0, 0.5, GENUNIT);
  // SPmax = 4, SQmax = 1.0: A units 2*1/4 and 0.5*0.3/1, B 2*2/4 and 0.5*0.4/1.
  expect_outputs({{0.5, 0.15, true}, {0.5, 0.15, true}, {1.0, 0.2, true}}, "max P 2.0");
  GEN_GROUPS_CHECK_WARN(bus, 1.0, -0.5, GENUNIT);
  // SQmin = -1.0: A units -0.5*-0.2/-1.0 = -0.1, B -0.3.
  expect_outputs({{0.25, -0.1, true}, {0.25, -0.1, true}, {0.5, -0.3, true}}, "max negative Q");
}

TEST_F(GenGroups, MaximizeLimitMessages) {
  add_unit(1, {.id = "1 ", .pmin = 0.2, .pmax = 1.0, .qmin = -0.2, .qmax = 0.3});
  add_unit(1, {.id = "2 ", .pmin = 0.2, .pmax = 1.0, .qmin = -0.2, .qmax = 0.3});
  auto lines = messages_of([&] { GEN_GROUPS_CHECK_WARN(bus, 3.0, 1.0, GENUNIT); });
  // P is reset to the maxima; Q keeps its shares beyond the limits.
  expect_outputs({{1.0, 0.5, true}, {1.0, 0.5, true}}, "above");
  EXPECT_EQ(lines, (std::vector<std::string>{"Warning(GenUnit): MW at bus      1    > maximum allowed. MW reset.",
                                             "Warning(GenUnit): MVAR at bus      1    > maximum allowed."}));
  lines = messages_of([&] { GEN_GROUPS_CHECK_WARN(bus, 0.1, -1.0, GENUNIT); });
  EXPECT_EQ(lines, (std::vector<std::string>{"Warning(GenUnit): MW at bus      1    < minimum allowed.",
                                             "Warning(GenUnit): MVAR at bus      1    < minimum allowed."}));
  PRM_GENUNIT_MODE = 0;
  lines = messages_of([&] { GEN_GROUPS_CHECK_WARN(bus, 0.1, -1.0, GENUNIT); });
  EXPECT_TRUE(lines.empty());
}

// A unit out of service or on a PQ bus keeps inverted limits (the data check
// exchanges them only for in-service units and on PV or swing buses), so the
// group's minimum sums can lie above its maximum sums. The "below the
// minimum" and "above the maximum" tests are then both failed and both act:
// P = 0.3 against SPmin 0.5 / SPmax 0.1 is reset to PMAX, and Q = 0.3
// against SQmin 0.4 / SQmax 0.1 still draws its "> maximum" line.
TEST_F(GenGroups, MaximizeLimitTestsAreIndependentOfEachOther) {
  const std::string mw_low = "Warning(GenUnit): MW at bus      1    < minimum allowed.";
  const std::string mw_high = "Warning(GenUnit): MW at bus      1    > maximum allowed. MW reset.";
  const std::string mvar_low = "Warning(GenUnit): MVAR at bus      1    < minimum allowed.";
  const std::string mvar_high = "Warning(GenUnit): MVAR at bus      1    > maximum allowed.";
  struct Case {
    const char* what;
    int unit_pmin_switch;
    std::vector<std::string> lines;
  } cases[] = {
      {"minimum warnings on", 1, {mw_low, mw_high, mvar_low, mvar_high}},
      {"minimum warnings off", 0, {mw_high, mvar_high}},
  };
  for (const Case& c : cases) {
    reset_case(10, 60);
    bus = add_bus(1, 0);
    add_unit(1, {.id = "1 ", .pmin = 0.5, .pmax = 0.1, .qmin = 0.4, .qmax = 0.1, .stat = false});
    PRM_GENUNIT_MODE = c.unit_pmin_switch;
    const auto lines = messages_of([&] { GEN_GROUPS_CHECK_WARN(bus, 0.3, 0.3, GENUNIT); });
    // P at the group maximum 0.1; Q keeps its share 0.3 * 0.1 / 0.1.
    expect_outputs({{0.1, 0.3, true}}, c.what);
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

TEST_F(GenGroups, BlockedUnitsAreNeverChangedButABlockedFirstUnitOpensTheGroup) {
  add_unit(1, {.id = "1 ", .pgen = 0.3, .qgen = 0.1, .pmax = 2.0, .qmax = 1.0, .group = 5, .stat = false, .blck = true});
  add_unit(1, {.id = "2 ", .pmax = 1.0, .qmax = 0.5, .group = 5, .stat = false});
  add_unit(1, {.id = "3 ", .pmax = 1.0, .qmax = 0.5, .group = 5, .stat = false});
  // The group takes the blocked first unit's limits: PMAX 2.0, UX 3.
  GEN_GROUPS_CHECK_RESET(bus, 1.5, 0.0, GENUNIT);
  expect_outputs({{0.3, 0.1, false}, {1.5, 0.0, true}, {0, 0, false}}, "blocked first");
  GEN_GROUPS_CHECK_WARN(bus, 3.0, 0.0, GENUNIT);
  expect_outputs({{0.3, 0.1, false}, {1.0, 0.0, true}, {1.0, 0.0, true}}, "blocked first, maximize");
}

TEST_F(GenGroups, FortyOneGroupsOnlyReportAnError) {
  for (int g = 1; g <= 41; ++g) add_unit(1, {.id = "1 ", .pgen = 0.01, .pmax = 1.0, .group = g});
  const auto before = outputs();
  const auto lines = messages_of([&] { GEN_GROUPS_CHECK_RESET(bus, 5.0, 1.0, GENUNIT); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Error(Gen): Number of groups > allowed at bus      1");
  const auto after = outputs();
  for (std::size_t k = 0; k < after.size(); ++k) EXPECT_EQ(after[k].pgen, before[k].pgen);
}

TEST_F(GenGroups, BusWithoutUnitsOnlyWarns) {
  const auto lines = messages_of([&] { GEN_GROUPS_CHECK_RESET(bus, 0.5, 0.0, GENUNIT); });
  EXPECT_EQ(lines, (std::vector<std::string>{"Warning(GenUnit): MW at bus      1    > maximum allowed. MW reset."}));
}

TEST_F(GenGroups, CompanionBusWarning) {
  const int c = add_bus(2, 2);
  add_unit(2, {.id = "1 ", .pmax = 1.0});
  add_unit(2, {.id = "2 ", .pmax = 1.0});
  int u = add_unit(1, {.id = "1 ", .pmax = 1.0});
  GENUNIT[u].COMPBUS = EXTNUM{2, 0};
  u = add_unit(1, {.id = "2 ", .pmax = 1.0});
  (void)c;
  // Two units here plus two at the companion exceed max(2, 2).
  const auto lines = messages_of([&] { GEN_GROUPS_CHECK_RESET(bus, 1.5, 0.0, GENUNIT); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Warning(Gen): Number of units at bus      1    and its companion exceed maximuma allowed"}));
}

TEST_F(GenGroups, SpreadByModeAndCheckBeforeARun) {
  add_unit(1, {.id = "1 ", .pgen = 0.5, .qgen = 0.0, .pmax = 1.0, .qmax = 2.0});
  add_unit(1, {.id = "2 ", .pgen = 0.5, .qgen = 0.0, .pmax = 1.0, .qmax = 1.0, .stat = false});
  GEN[bus].PG = 1.6;
  GEN[bus].QG = 0.9;
  GEN[bus].MODE = genmode::FIX;
  GEN_SPREAD_TO_UNITS(bus, false);
  // Fixed: statuses kept, Q by QMAX of the in-service units, P untouched.
  expect_outputs({{0.5, 0.9, true}, {0.5, 0.0, false}}, "fixed");
  GEN_SET_MAXIMIZE(bus);
  EXPECT_EQ(GEN[bus].MODE, genmode::MAX);
  // Re-totalled from the in-service unit (0.5, 0.9), then shared by every
  // unit with the group's limits, which are those of its first unit.
  expect_outputs({{0.25, 0.45, true}, {0.25, 0.45, true}}, "maximize");
  EXPECT_NEAR(GEN[bus].PG, 0.5, 1e-12);
  EXPECT_NEAR(GEN[bus].QG, 0.9, 1e-12);
}

TEST_F(GenGroups, CapabilityCheckOfSwingBusesDoesNotReTotal) {
  const int swing = add_bus(3, 3);
  add_unit(3, {.id = "1 ", .pgen = 0.2, .pmax = 1.0});
  add_unit(3, {.id = "2 ", .pgen = 0.2, .pmax = 1.0});
  GEN[swing].PG = 1.5;  // what the solution left
  GEN[swing].MODE = genmode::FIX;
  GEN_CHECK_UNITS(false);
  EXPECT_NEAR(GENUNIT[1].PGEN, 0.75, 1e-12);
  EXPECT_NEAR(GENUNIT[2].PGEN, 0.75, 1e-12);
  EXPECT_NEAR(GEN[swing].PG, 1.5, 1e-12);
}

// Bus totals shared to the units and summed back, over and over: no drift,
// in every mode, as long as the totals lie within the units' limits.
TEST_F(GenGroups, SpreadAndReTotalWithoutDrift) {
  add_unit(1, {.id = "1 ", .pmin = 0.1, .pmax = 1.3, .qmin = -0.4, .qmax = 0.7, .group = 1, .minunits = 1});
  add_unit(1, {.id = "2 ", .pmin = 0.1, .pmax = 1.3, .qmin = -0.4, .qmax = 0.7, .group = 1, .minunits = 1});
  add_unit(1, {.id = "3 ", .pmin = 0.2, .pmax = 2.9, .qmin = -1.1, .qmax = 1.7, .group = 2});
  add_unit(1, {.id = "4 ", .pmin = 0.0, .pmax = 0.0, .qmin = -0.3, .qmax = 0.3, .group = 3});
  const double totals[][2] = {{3.7, 0.9}, {0.4, -0.6}, {5.1, 2.2}, {1.0, 0.0}, {2.2, -1.5}};
  for (int mode : {genmode::MAX, genmode::MIN, genmode::FIX}) {
    GEN[bus].MODE = mode;
    for (int run = 0; run < 100; ++run) {
      const double p = totals[run % 5][0];
      const double q = totals[run % 5][1];
      GEN[bus].PG = p;
      GEN[bus].QG = q;
      GEN_SPREAD_TO_UNITS(bus, mode != genmode::FIX || run % 2 == 0);
      GEN_SUM_UNITS(bus);
      if (mode != genmode::FIX || run % 2 == 0) {
        EXPECT_NEAR(GEN[bus].PG, p, 1e-12) << "mode " << mode << " run " << run;
      }
      EXPECT_NEAR(GEN[bus].QG, q, 1e-12) << "mode " << mode << " run " << run;
    }
  }
}

// ------------------------------------------------------------ regrouping
TEST(GenRegroup, GroupsEndWithEqualLimitsTable) {
  struct Case {
    const char* what;
    std::vector<int> groups;
    std::vector<double> pmax;
    std::vector<int> expected;
  } cases[] = {
      {"equal limits keep their group", {3, 3, 3}, {1.0, 1.0, 1.0}, {3, 3, 3}},
      {"one unit", {7}, {2.0}, {7}},
      {"exact test, then tolerance for followers", {1, 1, 1}, {1.0, 1.0000005, 1.0}, {1, 2, 3}},
      {"different group numbers", {10, 12, 10}, {1.0, 1.0, 2.0}, {10, 12, 13}},
      {"alternating limits", {1, 1, 1, 1, 1, 1}, {1, 2, 1, 2, 1, 2}, {1, 2, 5, 6, 8, 9}},
  };
  for (const Case& c : cases) {
    reset_case(10, 60);
    add_bus(1, 2);
    add_bus(2, 2);
    for (std::size_t k = 0; k < c.groups.size(); ++k)
      add_unit(1, {.id = "1 ", .pmax = c.pmax[k], .group = c.groups[k]});
    GEN_REGROUP_UNITS();
    std::vector<int> got;
    for (int u : gen_chain(1)) got.push_back(GENUNIT[u].GROUP);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// ------------------------------------------------------------ plant commitment
TEST(GenCommit, OneGroupTable) {
  reset_case();
  struct Case {
    int un, ux;
    double p, q, pmin, pmax, qmin, qmax;
    int nu;
    double pu, qu;
    std::vector<std::string> lines;
  } cases[] = {
      {0, 4, 1.2, 0.0, 0.0, 0.5, -0.2, 0.2, 3, 0.4, 0.0, {}},
      {0, 4, 2.5, 0.0, 0.0, 0.5, -0.2, 0.2, 4, 0.5, 0.0,
       {"Warning(GenUnit):    250.0 MW at bus     7 > maximum allowed (   200.0). MW reset."}},
      {2, 4, 0.0, 0.0, 0.0, 0.5, -0.2, 0.2, 2, 0.0, 0.0, {}},
      {0, 4, 0.4, 0.5, 0.0, 0.5, -0.2, 0.2, 3, 0.4 / 3, 0.5 / 3, {}},
      {3, 4, 0.3, 0.0, 0.2, 0.5, -0.2, 0.2, 3, 0.1, 0.0,
       {"Warning(GenUnit):     30.0 MW at bus     7 < minimum allowed (    60.0). MW reset."}},
      {0, 2, 0.2, -1.0, 0.0, 0.5, -0.2, 0.2, 1, 0.2, -0.4,
       {"Warning(GenUnit): MVAR at bus     7 < minimum allowed. MVAR reset."}},
  };
  for (const Case& c : cases) {
    int nu = 0;
    double pu = 0, qu = 0;
    const auto lines =
        messages_of([&] { GEN_COMMIT_ONE_GROUP(7, c.un, c.ux, c.p, c.q, c.pmin, c.pmax, c.qmin, c.qmax, nu, pu, qu); });
    EXPECT_EQ(nu, c.nu) << "P " << c.p << " Q " << c.q;
    EXPECT_NEAR(pu, c.pu, 1e-12) << "P " << c.p;
    EXPECT_NEAR(qu, c.qu, 1e-12) << "P " << c.p;
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(GenCommit, ByGroups) {
  reset_case();
  const int un[2] = {0, 0}, ux[2] = {2, 1};
  const double pmin[2] = {0, 0}, pmax[2] = {1.0, 2.0}, qmin[2] = {-0.5, -0.5}, qmax[2] = {0.5, 1.0};
  int ui[2];
  double pgi[2], qgi[2];
  int st = -1;
  GEN_COMMIT_BY_GROUPS(9, un, ux, 3.0, 0.0, pmin, pmax, qmin, qmax, 2, ui, pgi, qgi, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ui[0], 2);
  EXPECT_NEAR(pgi[0], 0.75, 1e-12);
  EXPECT_EQ(ui[1], 1);
  EXPECT_NEAR(pgi[1], 1.5, 1e-12);
  EXPECT_EQ(qgi[0], 0.0);

  // Both totals zero: no unit of any group, status untouched.
  st = 55;
  GEN_COMMIT_BY_GROUPS(9, un, ux, 0.0, 0.0, pmin, pmax, qmin, qmax, 2, ui, pgi, qgi, st);
  EXPECT_EQ(st, 55);
  EXPECT_EQ(ui[0], 0);
  EXPECT_EQ(ui[1], 0);

  // Above every unit: every unit at its maximum.
  const auto lines =
      messages_of([&] { GEN_COMMIT_BY_GROUPS(9, un, ux, 5.0, 1.8, pmin, pmax, qmin, qmax, 2, ui, pgi, qgi, st); });
  EXPECT_EQ(ui[0], 2);
  EXPECT_EQ(pgi[0], 1.0);
  EXPECT_EQ(pgi[1], 2.0);
  // Q 1.8 shared 1.0/2.0 and 1.0/2.0 (weights 1.0 and 1.0): 0.9 each group.
  EXPECT_NEAR(qgi[0], 0.45, 1e-12);
  EXPECT_NEAR(qgi[1], 0.9, 1e-12);
  // Both groups take the above-maximum branch: one line each.
  EXPECT_EQ(lines, (std::vector<std::string>{"Warning(GenUnit): MW at bus     9 > maximum allowed. MW reset.",
                                             "Warning(GenUnit): MW at bus     9 > maximum allowed. MW reset."}));
}

// A plant of three groups: the totals are tested against the plant's limits,
// so a total beyond them puts every group on that branch and each group
// writes its line, MW lines first, then MVAR lines.
// Limits: SPmin = 1*0.1 + 1*0.2 + 2*0.1 = 0.5, SPmax = 2*1.0 + 1*2.0 + 3*0.5 = 5.5,
// SQmin = -2.6, SQmax = 2.6.
TEST(GenCommit, ByGroupsWritesOneLinePerGroupBeyondTheLimits) {
  reset_case();
  const int un[3] = {0, 1, 2}, ux[3] = {2, 1, 3};
  const double pmin[3] = {0.1, 0.2, 0.1}, pmax[3] = {1.0, 2.0, 0.5};
  const double qmin[3] = {-0.5, -1.0, -0.2}, qmax[3] = {0.5, 1.0, 0.2};
  const std::string mw = "Warning(GenUnit): MW at bus    12 > maximum allowed. MW reset.";
  const std::string q_above = "Warning(GenUnit): MVAR at bus    12 > maximum allowed. MVAR reset.";
  const std::string q_below = "Warning(GenUnit): MVAR at bus    12 < minimum allowed. MVAR reset.";
  struct Case {
    const char* what;
    double p, q;
    std::vector<int> ui;
    std::vector<std::string> lines;
  } cases[] = {
      {"P above the plant's maximum", 6.0, 0.0, {2, 1, 3}, {mw, mw, mw}},
      {"Q above the plant's maximum", 0.0, 3.0, {2, 1, 3}, {q_above, q_above, q_above}},
      {"Q below the plant's minimum", 0.0, -3.0, {1, 1, 2}, {q_below, q_below, q_below}},
      {"both above", 6.0, 3.0, {2, 1, 3}, {mw, mw, mw, q_above, q_above, q_above}},
      {"P below the plant's minimum: no line", 0.3, 0.0, {1, 1, 2}, {}},
      {"both inside: no line", 1.1, 0.26, {1, 1, 1}, {}},
  };
  for (const Case& c : cases) {
    int ui[3] = {-1, -1, -1};
    double pgi[3], qgi[3];
    int st = -1;
    const auto lines =
        messages_of([&] { GEN_COMMIT_BY_GROUPS(12, un, ux, c.p, c.q, pmin, pmax, qmin, qmax, 3, ui, pgi, qgi, st); });
    EXPECT_EQ(st, 0) << c.what;
    EXPECT_EQ(std::vector<int>(ui, ui + 3), c.ui) << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

}  // namespace
}  // namespace kelvora
