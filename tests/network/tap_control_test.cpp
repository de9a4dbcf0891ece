// Tap-changer and phase-shifter control steps, the control-data checks of
// the network build and the bounded breadth-first search.

#include <gtest/gtest.h>

#include <vector>

#include "branch_fixture.h"
#include "network/branch/tapctrl.h"

namespace kelvora {
namespace {

using branch_test::add_line;
using branch_test::BusSpec;
using branch_test::commit;
using branch_test::count_containing;
using branch_test::lines_of;
using branch_test::make_network;
using branch_test::N;
using branch_test::stage;

// A tap changer entered with ratio limits lo..hi, step s, controlling bc.
int add_tap_changer(int from, int to, int bc, int side = 0, double lo = 0.9, double hi = 1.1,
                    double step = 0.0125, const char* ckt = "1 ") {
  stage(N(from), N(to), 0.0, 0.1, BRANCH_KIND_TAP_CHANGER, ckt);
  BRANCH_TEMP.BC = N(bc);
  BRANCH_TEMP.SIDE = side;
  BRANCH_TEMP.TAPMIN = lo;
  BRANCH_TEMP.TAPMAX = hi;
  BRANCH_TEMP.TAPSTEP = step;
  BRANCH_TEMP.VMIN = 0.98;
  BRANCH_TEMP.VMAX = 1.02;
  int index = 0;
  lines_of([&] { index = commit(); });
  return index;
}

class TapControl : public ::testing::Test {
 protected:
  void SetUp() override { make_network(branch_test::plain_buses({1, 2, 3, 4, 5, 6, 10, 20, 30, 40})); }
};

// Entered limits 0.9..1.1, step 0.0125: steps count from the ratio 0.9.
TEST_F(TapControl, RoundingToTheNearestStepOfTheEnteredRatio) {
  struct Case {
    double solved_ratio, rounded_ratio;
  } cases[] = {
      {1.03, 1.025},    // n = 10.4 -> 10
      {1.035, 1.0375},  // n = 10.8 -> 11
      {0.89, 0.9},      // n = -1 gives 0.8875, clamped to the limit
      {1.10625, 1.1},   // n = 16.5 rounds away from zero to 1.1125, clamped to the limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.solved_ratio);
    BRANCH_COUNT = 0;
    const int t = add_tap_changer(1, 2, 2);
    BRANCH[t].TAP = 1.0 / c.solved_ratio;
    BRANCH[t].TIPO = BRANCH_CTL_TAP;
    OLTC_ROUND_TAPS();
    EXPECT_NEAR(1.0 / BRANCH[t].TAP, c.rounded_ratio, 1e-12);
    EXPECT_EQ(BRANCH[t].TIPO, BRANCH_CTL_RELEASED);
  }
  BRANCH_COUNT = 0;
  const int t = add_tap_changer(1, 2, 2, 0, 0.9, 1.1, 0.0);
  BRANCH[t].TAP = 1.0 / 1.03;
  BRANCH[t].TIPO = BRANCH_CTL_TAP;
  OLTC_ROUND_TAPS();
  EXPECT_NEAR(1.0 / BRANCH[t].TAP, 1.03, 1e-15);  // continuous taps keep their value
  EXPECT_EQ(BRANCH[t].TIPO, BRANCH_CTL_TAP);
  EXPECT_FALSE(BRANCH_ANY_TAP_STEP());
}

TEST_F(TapControl, ReleasingTheLastControllerResetsTheControlledBus) {
  const int a = add_tap_changer(1, 3, 3);
  const int b = add_tap_changer(2, 3, 3);
  for (int i = 1; i <= BUS_COUNT(); ++i) BUS[i].ISLAND = 3;
  BRANCH_PREPARE_SOLUTION();
  BRANCH[a].TIPO = BRANCH[b].TIPO = BRANCH_CTL_TAP;
  BRANCH[a].CTLBUSIDX = BRANCH[b].CTLBUSIDX = 3;
  BUS[3].TIPO = 4;
  OLTC_RELEASE(a);
  EXPECT_EQ(BUS[3].TIPO, 4);
  OLTC_RELEASE(b);
  EXPECT_EQ(BUS[3].TIPO, 0);

  // An open tap changer is neither released nor engaged.
  BRANCH[a].TIPO = BRANCH_CTL_TAP;
  BRANCH[a].BRKT = L_FALSE;
  OLTC_RELEASE(a);
  EXPECT_EQ(BRANCH[a].TIPO, BRANCH_CTL_TAP);
  BRANCH[a].TIPO = BRANCH_CTL_RELEASED;
  OLTC_ENGAGE(a, false, true);
  EXPECT_EQ(BRANCH[a].TIPO, BRANCH_CTL_RELEASED);
}

TEST_F(TapControl, DroppingAndClearingTheChainOfABus) {
  const int a = add_tap_changer(1, 3, 3);
  const int b = add_tap_changer(2, 3, 3);
  for (int i = 1; i <= BUS_COUNT(); ++i) BUS[i].ISLAND = 3;
  BRANCH_PREPARE_SOLUTION();
  BRANCH[a].CTLBUSIDX = BRANCH[b].CTLBUSIDX = 3;
  BUS[3].TIPO = 4;
  OLTC_CLEAR_AT_BUS(3);
  EXPECT_EQ(BUS[3].TIPO, 0);
  for (int k : {a, b}) {
    EXPECT_EQ(BRANCH[k].ACTIVE, 0);
    EXPECT_EQ(BRANCH[k].CTLBUSIDX, 0);
    EXPECT_TRUE(BRANCH[k].BC == EXTNUM{});
  }
}

TEST_F(TapControl, EngagingAndReleasingEveryChain) {
  const int a = add_tap_changer(1, 3, 3);
  const int b = add_tap_changer(2, 3, 3);
  for (int i = 1; i <= BUS_COUNT(); ++i) BUS[i].ISLAND = 3;
  for (int k : {a, b}) {
    BRANCH[k].ACTIVE = 1;
    BRANCHF[k].PFROM = -0.5;  // 50 MW leaving the from end: above the flow threshold
  }
  BUS[3].VCLO = 0.98;
  BUS[3].VCHI = 1.02;
  BRANCH_PREPARE_SOLUTION();
  OLTC_ENGAGE_ALL();
  EXPECT_EQ(BRANCH[a].TIPO, BRANCH_CTL_TAP);
  EXPECT_EQ(BRANCH[b].TIPO, BRANCH_CTL_TAP);
  EXPECT_EQ(BUS[3].TIPO, 4);
  OLTC_RELEASE_ALL();
  EXPECT_EQ(BRANCH[a].TIPO, BRANCH_CTL_RELEASED);
  EXPECT_EQ(BRANCH[b].TIPO, BRANCH_CTL_RELEASED);
  EXPECT_EQ(BUS[3].TIPO, 0);
}

// What a solution's preparation leaves in the branch and bus records.
struct Prepared {
  std::vector<int> branch;  // per branch: TIPO, CTLNEXT, ACTIVE, BRKF, BRKT, FROMIDX, TOIDX, CTLBUSIDX
  std::vector<int> chain;   // per bus: TAPCNTRL
  bool operator==(const Prepared&) const = default;
};

Prepared prepared() {
  Prepared p;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const BRANCH_REC& r = BRANCH[b];
    p.branch.insert(p.branch.end(), {r.TIPO, r.CTLNEXT, r.ACTIVE, r.BRKF, r.BRKT, r.FROMIDX, r.TOIDX, r.CTLBUSIDX});
  }
  for (int i = 1; i <= BUS_COUNT(); ++i) p.chain.push_back(BUS[i].TAPCNTRL);
  return p;
}

// Within a run with a control list, a preparation that visits the listed
// branches alone leaves the records as a walk over every branch does after
// the same steps, whatever the run's controls changed on the listed
// branches; with a bus out of service, or before a first walk over every
// branch, it walks them all.
TEST_F(TapControl, PreparationWithAControlListEqualsAWalkOverEveryBranch) {
  const int a = add_tap_changer(1, 3, 3);
  add_line(1, 2, 0.0, 0.1);
  const int b = add_tap_changer(2, 3, 3);
  add_line(3, 4, 0.0, 0.1);
  const int c = add_tap_changer(4, 5, 5);
  stage(N(5), N(6), 0.0, 0.1, BRANCH_KIND_PHASE_SHIFTER);
  const int s = commit();
  const int far = add_line(6, 10, 0.0, 0.1);
  add_line(10, 20, 0.0, 0.1);
  for (int i = 1; i <= BUS_COUNT(); ++i) BUS[i].ISLAND = 3;
  for (int k : {a, b, c}) BRANCH[k].ACTIVE = 1;
  const std::vector<int> list{a, b, c, s};
  struct Case {
    const char* what;
    void (*change)(int a, int b, int c, int s, int far);
    bool every_branch;  // the second preparation walks every branch
  } cases[] = {
      {"controls engaged and released", [](int a, int b, int, int s, int) {
         BRANCH[a].TIPO = BRANCH_CTL_TAP;
         BRANCH[b].CTLNEXT = 0;
         BRANCH[s].TIPO = BRANCH_CTL_SHIFT;
       }, false},
      {"a tap changer's controlled bus in another island", [](int, int, int, int, int) { BUS[5].ISLAND = 5; }, false},
      {"a tap changer open at one end", [](int a, int, int, int, int) { BRANCH[a].BRKT = L_FALSE; }, false},
      {"a bus out of service", [](int, int, int, int, int far) {
         BUS[10].STATUS = L_FALSE;
         BRANCH[far].TIPO = BRANCH_CTL_TAP;
       }, true},
  };
  Table<BRANCH_REC> branches;
  Table<BusRecord> buses;
  ASSERT_TRUE(branches.copy_from(BRANCH) && buses.copy_from(BUS));
  for (const Case& x : cases) {
    SCOPED_TRACE(x.what);
    // Every branch walked each time.
    BRANCH.copy_from(branches);
    BUS.copy_from(buses);
    BRANCH_PREPARE_SOLUTION();
    x.change(a, b, c, s, far);
    BRANCH_PREPARE_SOLUTION();
    const Prepared whole = prepared();
    // The same tables in a run whose first walk prepared every branch.
    BRANCH.copy_from(branches);
    BUS.copy_from(buses);
    BRANCH_CONTROL_LIST_SET(list);
    BRANCH_PREPARE_SOLUTION();
    x.change(a, b, c, s, far);
    BRANCH_PREPARE_SOLUTION();
    EXPECT_TRUE(prepared() == whole);
    // Off the list, a control state that no run writes stays as it is
    // unless every branch is walked.
    BRANCH[far].TIPO = BRANCH_CTL_TAP;
    BRANCH_PREPARE_SOLUTION();
    EXPECT_EQ(BRANCH[far].TIPO, x.every_branch ? BRANCH_CTL_RELEASED : BRANCH_CTL_TAP);
    BRANCH_CONTROL_LIST_CLEAR();
  }
  // A list set anew is not trusted before a walk over every branch.
  BRANCH.copy_from(branches);
  BUS.copy_from(buses);
  BRANCH_CONTROL_LIST_SET(list);
  BRANCH[far].TIPO = BRANCH_CTL_TAP;
  BRANCH_PREPARE_SOLUTION();
  EXPECT_EQ(BRANCH[far].TIPO, BRANCH_CTL_RELEASED);
  BRANCH_CONTROL_LIST_CLEAR();
}

struct ShiftCase {
  const char* what;
  double vmin, vmax, flow_pu;
  int tipo;
  double target;
};

TEST_F(TapControl, PhaseShifterFlowCheck) {
  const ShiftCase cases[] = {
      {"just above the band", 0.5, 1.0, 1.005, BRANCH_CTL_RELEASED, 0.75},
      {"well above the band", 0.5, 1.0, 1.02, BRANCH_CTL_SHIFT, 0.55},
      {"below a narrow band", 0.8, 0.805, 0.78, BRANCH_CTL_SHIFT, 0.8},
      {"inside the band", 0.5, 1.0, 0.7, BRANCH_CTL_RELEASED, 0.75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BRANCH_COUNT = 0;
    stage(N(1), N(2), 0.0, 0.1, BRANCH_KIND_PHASE_SHIFTER);
    BRANCH_TEMP.DEFMIN = -30.0;
    BRANCH_TEMP.DEFMAX = 30.0;
    BRANCH_TEMP.VMIN = c.vmin;
    BRANCH_TEMP.VMAX = c.vmax;
    const int p = commit();
    // From-end P = -S * PFROM for G = 0 and no shunts.
    BRANCHF[p].PFROM = -c.flow_pu;
    PHSHIFT_MW_CHECK(p);
    EXPECT_EQ(BRANCH[p].TIPO, c.tipo);
    if (c.tipo == BRANCH_CTL_SHIFT) {
      EXPECT_NEAR(BRANCH[p].PTARGET, c.target, 1e-12);
    } else {
      EXPECT_NEAR(BRANCH[p].PTARGET, (c.vmin + c.vmax) / 2, 1e-12);  // left as validation set it
    }
  }
}

TEST_F(TapControl, DroppingTheNthPhaseShiftControl) {
  for (int k = 0; k < 3; ++k) add_line(1, 2, 0.0, 0.1);
  BRANCH[1].TIPO = BRANCH_CTL_SHIFT;
  BRANCH[3].TIPO = BRANCH_CTL_SHIFT;
  PHSHIFT_DROP_NTH_CONTROL(3);
  EXPECT_EQ(BRANCH[3].TIPO, BRANCH_CTL_SHIFT);
  PHSHIFT_DROP_NTH_CONTROL(2);
  EXPECT_EQ(BRANCH[3].TIPO, BRANCH_CTL_RELEASED);
  EXPECT_EQ(BRANCH[3].ACTIVE, 0);
  EXPECT_EQ(BRANCH[1].TIPO, BRANCH_CTL_SHIFT);
}

TEST_F(TapControl, BounceReportAboveTheLimitOnly) {
  PF_SETTINGS[PF_SET_WORKING].BOUNCE_LIMIT = 5;
  add_line(1, 2, 0.0, 0.1);
  add_line(2, 3, 0.0, 0.1);
  add_line(3, 4, 0.0, 0.1);
  BRANCH[1].CHGMODE = 5;
  BRANCH[2].CHGMODE = 6;
  BRANCH[3].CHGMODE = 120;
  const auto lines = lines_of([] { OLTC_BOUNCE_REPORT(); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Warning(Branch): Transf:      2   -     3   # bouncings at limit: 6");
  EXPECT_EQ(lines[1], "Warning(Branch): Transf:      3   -     4   # bouncings at limit:**");
  BRANCH_RESET_TAP_BOUNCES();
  EXPECT_EQ(BRANCH[3].CHGMODE, 0);
}

// ------------------------------------------------------------ search

TEST_F(TapControl, BoundedSearchDistances) {
  // Chain 1-2-3-4-5, bus 6 hanging on an open branch from 5, bus 10 alone.
  // Earlier layers are not excluded, so a search that can go on never runs
  // dry: it ends at the depth limit.
  for (int k = 1; k <= 4; ++k) add_line(k, k + 1, 0.0, 0.1);
  const int open = add_line(5, 6, 0.0, 0.1);
  BRANCH[open].BRKT = L_FALSE;
  BRANCH_LINK_ALL();
  struct Case {
    int a, b, depth;
    bool all;
    int expected;
  } cases[] = {
      {1, 1, 3, true, 0},    {1, 2, 3, true, 1},    {1, 4, 3, true, 3},
      {1, 5, 3, true, 1000}, {5, 6, 3, true, 1},    {6, 5, 3, false, -2},
      {10, 1, 3, true, -2},  {4, 1, 3, false, 3},   {1, 6, 3, false, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NET_BFS_DEPTH(BUS_FIND_INDEX(N(c.a)), BUS_FIND_INDEX(N(c.b)), c.depth, c.all), c.expected)
        << c.a << " -> " << c.b;
  }
  EXPECT_DOUBLE_EQ(NET_SERIES_B_BETWEEN(1, 2), -10.0);
}

TEST_F(TapControl, BoundedSearchRefusesALayerOfMoreThanFiveHundredBuses) {
  std::vector<BusSpec> buses;
  for (int k = 1; k <= 503; ++k) buses.push_back(BusSpec{N(k)});
  make_network(buses);
  for (int k = 2; k <= 502; ++k) add_line(1, k, 0.0, 0.1);
  add_line(502, 503, 0.0, 0.1);
  BRANCH_LINK_ALL();
  EXPECT_EQ(NET_BFS_DEPTH(1, 2, 3, true), 1);
  EXPECT_EQ(NET_BFS_DEPTH(1, 503, 3, true), -3);
}

// ------------------------------------------------------------ control checks

TEST_F(TapControl, ParallelTransformersHoldingDifferentBusesAreBothDisabled) {
  const int a = add_tap_changer(10, 20, 30, 2, 0.9, 1.1, 0.0, "1 ");
  const int b = add_tap_changer(20, 10, 40, 1, 0.9, 1.1, 0.0, "2 ");
  add_line(20, 30, 0.0, 0.1);
  add_line(20, 40, 0.0, 0.1);
  BRANCH_LINK_ALL();
  const auto lines = lines_of([] { OLTC_CHECK_CONTROLS(); });
  EXPECT_EQ(count_containing(lines, "Parallel OLTCs between buses     10   -    20   # controlling different buses"), 1);
  EXPECT_EQ(BRANCH[a].ACTIVE, 0);
  EXPECT_EQ(BRANCH[b].ACTIVE, 0);
}

TEST_F(TapControl, ParallelTransformersHoldingOneBusPass) {
  add_line(1, 10, 0.0, 0.1);
  const int a = add_tap_changer(10, 20, 20, 2, 0.9, 1.1, 0.0, "1 ");
  const int b = add_tap_changer(10, 20, 20, 2, 0.9, 1.1, 0.0, "2 ");
  add_line(20, 30, 0.0, 0.1);
  BRANCH_LINK_ALL();
  EXPECT_TRUE(lines_of([] { OLTC_CHECK_CONTROLS(); }).empty());
  EXPECT_EQ(BRANCH[a].ACTIVE, 1);
  EXPECT_EQ(BRANCH[b].ACTIVE, 1);
}

TEST_F(TapControl, TransformersPullingOneBusTowardsDifferentBusesAreInconsistent) {
  // Both hold their from side, bus 10, towards buses 1 and 2.
  add_line(1, 10, 0.0, 0.1);
  add_line(2, 10, 0.0, 0.1);
  const int a = add_tap_changer(10, 20, 1, 1, 0.9, 1.1, 0.0);
  const int b = add_tap_changer(10, 30, 2, 1, 0.9, 1.1, 0.0);
  add_line(20, 40, 0.0, 0.1);
  add_line(30, 40, 0.0, 0.1);
  BRANCH_LINK_ALL();
  const auto lines = lines_of([] { OLTC_CHECK_CONTROLS(); });
  EXPECT_EQ(count_containing(lines, "Inconsistent controls for branches"), 1);
  EXPECT_EQ(BRANCH[a].ACTIVE, 0);
  EXPECT_EQ(BRANCH[b].ACTIVE, 0);
}

struct ReachCase {
  const char* what;
  int bc, side;
  bool open_link;
  const char* message;  // nullptr: passes
};

TEST_F(TapControl, ReachAndSideOfTheControlledBus) {
  // 1 - 10 -T- 20 - 2 - 3 - 4 - 40; 5 hangs on 20 (open or closed); 6 alone.
  const ReachCase cases[] = {
      {"controls its from bus from the to side", 10, 2, false, "is wrong"},
      {"controls its from bus from the from side", 10, 1, false, nullptr},
      {"three branches away", 3, 2, false, nullptr},
      {"four branches from both terminals", 40, 2, false, "is very remote from Branch"},
      // The closed network around the terminals never runs dry, so an
      // unreachable bus ends at the depth limit.
      {"reachable only through an open branch", 5, 2, true, "is temporarily very remote from Branch"},
      {"not connected, while the terminals have branches", 6, 2, false, "is very remote from Branch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BRANCH_COUNT = 0;
    add_line(1, 10, 0.0, 0.1);
    const int t = add_tap_changer(10, 20, c.bc, c.side, 0.9, 1.1, 0.0);
    BRANCH[t].SIDE = c.side;
    BRANCH[t].ACTIVE = 1;
    add_line(20, 2, 0.0, 0.1);
    add_line(2, 3, 0.0, 0.1);
    add_line(3, 4, 0.0, 0.1);
    add_line(4, 40, 0.0, 0.1);
    const int o = add_line(20, 5, 0.0, 0.1);
    BRANCH[o].BRKT = TO_LOGICAL(!c.open_link);
    BRANCH_LINK_ALL();
    const auto lines = lines_of([] { OLTC_CHECK_CONTROLS(); });
    if (c.message == nullptr) {
      EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
      EXPECT_EQ(BRANCH[t].ACTIVE, 1);
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
      EXPECT_EQ(BRANCH[t].ACTIVE, 0);
    }
  }
}

TEST_F(TapControl, SideOfAThirdBusIsJudgedBySusceptance) {
  // Bus 30 next to both terminals: 10-30 with x = 0.1 (b = 10), 20-30 with x = 0.05 (b = 20).
  add_line(10, 30, 0.0, 0.1);
  add_line(20, 30, 0.0, 0.05);
  const int t = add_tap_changer(10, 20, 30, 1, 0.9, 1.1, 0.0);
  BRANCH[t].SIDE = 1;
  BRANCH[t].ACTIVE = 1;
  BRANCH_LINK_ALL();
  // bT = 20 > 1.8 * bF = 18: the stated from side is wrong.
  EXPECT_EQ(count_containing(lines_of([] { OLTC_CHECK_CONTROLS(); }), "is wrong"), 1);
  EXPECT_EQ(BRANCH[t].ACTIVE, 0);
}

TEST_F(TapControl, RadialGeneratorTakesOverTheRemoteControl) {
  int st = 0;
  GENUNIT_ALLOC(5, st);
  add_line(20, 30, 0.0, 0.1);
  const int t = add_tap_changer(10, 20, 20, 2, 0.9, 1.1, 0.0);
  BRANCH[t].VMIN = 1.0;
  BRANCH[t].VMAX = 1.04;
  BRANCH_LINK_ALL();
  const int g = BUS_FIND_INDEX(N(10));
  GEN[g].LIST = 1;
  GENUNIT[1].BUS = N(10);
  GENUNIT[1].NEXT = 0;
  EXPECT_TRUE(lines_of([] { OLTC_CHECK_CONTROLS(); }).empty());
  EXPECT_EQ(BRANCH[t].ACTIVE, 1);
  EXPECT_TRUE(BRANCH[t].BC == N(10));
  EXPECT_DOUBLE_EQ(BRANCH[t].VMIN, 1.02);
  EXPECT_DOUBLE_EQ(BRANCH[t].VMAX, 1.02);
  EXPECT_EQ(BUS[g].REGBUS, BUS_FIND_INDEX(N(20)));
  EXPECT_DOUBLE_EQ(BUS[g].VSPEC, 1.02);
  EXPECT_TRUE(GENUNIT[1].CTRLBUS == N(20));
}

TEST_F(TapControl, RadialBusWithoutGenerationOrShuntCannotControl) {
  add_line(20, 30, 0.0, 0.1);
  const int t = add_tap_changer(10, 20, 20, 2, 0.9, 1.1, 0.0);
  BRANCH_LINK_ALL();
  const auto lines = lines_of([] { OLTC_CHECK_CONTROLS(); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Warning(OLTC):Branch     10   -    20   # cannot control");
  EXPECT_EQ(BRANCH[t].ACTIVE, 0);
}

}  // namespace
}  // namespace kelvora
