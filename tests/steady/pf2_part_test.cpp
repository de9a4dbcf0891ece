// Participation factors, MW placement within generator margins, the
// distributed-slack step, unit switching and the network reset, on small
// cases whose results follow by hand from the rules.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pf_case_fixture.h"
#include "platform/ui/window_services.h"
#include "steady/pfest.h"
#include "steady/pfpart.h"
#include "steady/pfreset.h"
#include "steady/pfunits.h"

namespace kelvora {
namespace {

using namespace pftest;

// Message lines written while body runs.
std::vector<std::string> messages(const std::function<void()>& body) {
  std::vector<std::string> lines;
  const int token = ui::MSGWIN_OBSERVE([&](ui::MsgwinEvent e, const std::string& l) {
    if (e == ui::MsgwinEvent::APPENDED) lines.push_back(l);
  });
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  body();
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  ui::MSGWIN_UNOBSERVE(token);
  return lines;
}

// A swing bus and n PV buses, all generating, in one island; returns the PV buses.
std::vector<int> generators(int n, int area_of_last = 1) {
  new_case();
  const int s = add_bus(1, 3);
  add_gen(s, 0.0, 0.0, -9.0, 9.0, 0.0);
  std::vector<int> g;
  for (int k = 0; k < n; ++k) {
    const int i = add_bus(10 + k, 2, 1.0, 0.0, k == n - 1 ? area_of_last : 1);
    add_gen(i, 0.5, 0.0, -9.0, 9.0, 1.0);
    add_branch(s, i, 0.0, 0.1, 0.0);
    g.push_back(i);
  }
  finish();
  return g;
}

void set_gen(int i, double pg, double pmax, double kpg, int group = 1, double pmin = 0.0) {
  GEN[i].PG = pg;
  GEN[i].PMAX = pmax;
  GEN[i].PMIN = pmin;
  GEN[i].KPG = kpg;
  BUS[i].GROUP = group;
}

// ------------------------------------------------------------ participation factors

TEST(ParticipationFactors, RedefineHandsTheCutToTheFreeGenerator) {
  const std::vector<int> g = generators(2);
  set_gen(g[0], 0.9, 1.0, 0.5);
  set_gen(g[1], 0.2, 5.0, 0.5);
  LOGICAL changed = L_FALSE;
  KPG_REDEFINE(1.0, changed, L_FALSE);
  EXPECT_TRUE(IS_TRUE(changed));
  EXPECT_NEAR(GEN[g[0]].KPG, 0.1, 1e-12);  // PG + 0.1 = Pmax
  EXPECT_NEAR(kpg::RES[0], 0.4, 1e-12);
  EXPECT_NEAR(kpg::TOTKPG[0], 0.5, 1e-12);
  EXPECT_NEAR(GEN[g[1]].KPG, 0.9, 1e-12);  // 0.5 + 0.4 x 0.5 / 0.5
  EXPECT_EQ(GEN[g[0]].PG, 0.9);            // a generator above 1e-6 of factor stays where it is
}

TEST(ParticipationFactors, RedefineEdgeCases) {
  // Lambda too small: nothing at all.
  std::vector<int> g = generators(2);
  set_gen(g[0], 0.9, 1.0, 0.5);
  set_gen(g[1], 0.2, 5.0, 0.5);
  LOGICAL changed = L_TRUE;
  auto lines = messages([&] { KPG_REDEFINE(5e-9, changed, L_FALSE); });
  EXPECT_FALSE(IS_TRUE(changed));
  EXPECT_EQ(GEN[g[0]].KPG, 0.5);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Info(Gen): Lambda too small in redefining KPgs");

  // Already at Pmax: factor 0 and PG put exactly on Pmax; a zero factor and
  // a bus of group 4 never change.
  g = generators(4);
  set_gen(g[0], 1.0 - 1e-9, 1.0, 0.3);
  set_gen(g[1], 0.2, 5.0, 0.7);
  set_gen(g[2], 0.2, 5.0, 0.0);
  set_gen(g[3], 4.99, 5.0, 0.6, 4);
  KPG_REDEFINE(1.0, changed, L_FALSE);
  EXPECT_TRUE(IS_TRUE(changed));
  EXPECT_EQ(GEN[g[0]].KPG, 0.0);
  EXPECT_EQ(GEN[g[0]].PG, 1.0);
  EXPECT_NEAR(GEN[g[1]].KPG, 1.0, 1e-9);
  EXPECT_EQ(GEN[g[2]].KPG, 0.0);
  EXPECT_EQ(GEN[g[3]].KPG, 0.6);
  EXPECT_EQ(GEN[g[3]].PG, 4.99);

  // Every generator of the group at a limit.
  g = generators(2);
  set_gen(g[0], 1.0, 1.0, 0.5);
  set_gen(g[1], 2.0, 2.0, 0.5);
  lines = messages([&] { KPG_REDEFINE(1.0, changed, L_FALSE); });
  EXPECT_FALSE(IS_TRUE(changed));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Error(Gen): Lack of partic. factor in redefining KPgs");

  // A falling step: 0.3 - 0.1 would cross Pmin 0.25, so the first takes
  // (0.25 - 0.3) / -0.2 = 0.25 and the other the 0.25 cut off; the factors
  // still sum to 1 (a generator at its lower limit is not free on the way down).
  g = generators(2);
  set_gen(g[0], 0.3, 1.0, 0.5, 1, 0.25);
  set_gen(g[1], 0.9, 1.0, 0.5);
  KPG_REDEFINE(-0.2, changed, L_TRUE);
  EXPECT_TRUE(IS_TRUE(changed));
  EXPECT_NEAR(GEN[g[0]].KPG, 0.25, 1e-12);
  EXPECT_NEAR(GEN[g[1]].KPG, 0.75, 1e-12);
  EXPECT_NEAR(GEN[g[0]].KPG + GEN[g[1]].KPG, 1.0, 1e-12);
  // Without the Pmin flag the lower limit is 0 and nothing is cut.
  set_gen(g[0], 0.3, 1.0, 0.5, 1, 0.25);
  set_gen(g[1], 0.9, 1.0, 0.5);
  KPG_REDEFINE(-0.2, changed, L_FALSE);
  EXPECT_FALSE(IS_TRUE(changed));
  EXPECT_EQ(GEN[g[0]].KPG, 0.5);
}

TEST(ParticipationFactors, PredictLimitsLeavesGenerationAlone) {
  const std::vector<int> g = generators(2);
  set_gen(g[0], 0.9, 1.0, 0.5);
  set_gen(g[1], 0.2, 5.0, 0.5);
  LOGICAL changed = L_FALSE;
  KPG_PREDICT_LIMITS(1, 1.0, changed, L_FALSE);
  EXPECT_TRUE(IS_TRUE(changed));
  // The capped generator keeps getting a share and giving it back: 0.4, then
  // 0.08, then 0.08/9 reach the free one before the cut falls below 0.001.
  EXPECT_NEAR(GEN[g[0]].KPG, 0.1, 1e-12);
  EXPECT_NEAR(GEN[g[1]].KPG, 0.5 + 0.4 + 0.08 + 0.08 / 9.0, 1e-12);
  EXPECT_EQ(GEN[g[0]].PG, 0.9);
  EXPECT_EQ(GEN[g[1]].PG, 0.2);
}

TEST(ParticipationFactors, MaxStepFraction) {
  struct Case {
    double pg1, pmax1, pg2, pmax2, dp, pmin;
    bool use_pmin;
    double fraction;
  };
  const Case cases[] = {
      {0.9, 1.0, 0.8, 1.0, 0.6, 0.0, false, 0.5},    // room 0.3 for 0.6
      {0.5, 1.0, 0.5, 1.0, 0.6, 0.0, false, 1.0},    // room 1.0
      {1.2, 1.0, 0.9, 1.0, 0.6, 0.0, false, 0.0},    // negative room
      {0.5, 1.0, 0.5, 1.0, -2.0, 0.0, false, 0.5},   // down: PG sum 1.0 for 2.0
      {0.5, 1.0, 0.5, 1.0, -2.0, 0.25, true, 0.25},  // down to Pmin: 0.5 for 2.0
      {0.5, 1.0, 0.5, 1.0, 0.0, 0.0, false, 1.0},
  };
  for (const Case& c : cases) {
    const std::vector<int> g = generators(2);
    set_gen(g[0], c.pg1, c.pmax1, 0.5, 1, c.pmin);
    set_gen(g[1], c.pg2, c.pmax2, 0.5, 1, c.pmin);
    EXPECT_NEAR(KPG_MAX_STEP_FRACTION(1, c.dp, TO_LOGICAL(c.use_pmin)), c.fraction, 1e-12) << c.dp;
  }
}

// ------------------------------------------------------------ MW placement

TEST(GenerationMargin, SharesByPmaxUntilLessThanAThousandthRemains) {
  const std::vector<int> g = generators(2);
  set_gen(g[0], 0.8, 1.0, 0.0);
  set_gen(g[1], 0.4, 1.0, 0.0);
  double change = 0.5;
  int status = -1;
  GEN_MW_MARGIN(g[0], change, 2, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(GEN[g[0]].PG, 1.0);
  // 0.25, then 0.025, 0.0125, ... until 0.00078125 is left and dropped.
  EXPECT_NEAR(GEN[g[1]].PG, 0.4 + 0.25 + 0.05 - 0.00078125, 1e-12);
  EXPECT_EQ(change, 0.0);
}

TEST(GenerationMargin, Cases) {
  struct Case {
    const char* what;
    double pg1, pmax1, pmin1, pg2, pmax2;
    int mode;
    int area2;           // area of the second generator
    double change;
    double pg1_after, pg2_after, left;
    int status;
  };
  const Case cases[] = {
      {"beyond the total margin", 0.8, 1.0, 0.0, 0.4, 1.0, 2, 1, 1.0, 1.0, 1.0, 0.2, 0},
      {"down beyond: to Pmin", 0.5, 1.0, 0.3, 0.2, 1.0, 2, 1, -0.8, 0.3, 0.0, -0.1, 0},
      {"mode 1 keeps other areas", 0.5, 1.0, 0.0, 0.5, 1.0, 1, 2, 0.2, 0.7, 0.5, 0.0, 0},
      {"bad mode", 0.5, 1.0, 0.0, 0.5, 1.0, 3, 1, 0.2, 0.5, 0.5, 0.2, 1},
      {"zero change", 0.5, 1.0, 0.0, 0.5, 1.0, 2, 1, 0.0, 0.5, 0.5, 0.0, 0},
      {"no Pmax to share by", 0.5, 0.0, 0.0, 0.5, 0.0, 2, 1, -0.1, 0.5, 0.5, -0.1, 0},
  };
  for (const Case& c : cases) {
    const std::vector<int> g = generators(2, c.area2);
    set_gen(g[0], c.pg1, c.pmax1, 0.0, 1, c.pmin1);
    set_gen(g[1], c.pg2, c.pmax2, 0.0);
    double change = c.change;
    int status = -1;
    GEN_MW_MARGIN_ENTRY(g[0], change, c.mode, status);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_NEAR(GEN[g[0]].PG, c.pg1_after, 1e-12) << c.what;
    EXPECT_NEAR(GEN[g[1]].PG, c.pg2_after, 1e-12) << c.what;
    EXPECT_NEAR(change, c.left, 1e-12) << c.what;
  }
}

TEST(GenerationMargin, NonParticipantsNeverMove) {
  const std::vector<int> g = generators(3);
  set_gen(g[0], 0.5, 2.0, 0.0);
  set_gen(g[1], 0.0, 2.0, 0.0);  // PG 0
  set_gen(g[2], 0.5, 2.0, 0.0);
  BUS[g[2]].TB = 0;              // a PQ bus
  const int bare = add_bus(99, 2);  // no units
  GEN[bare].PG = 0.5;
  GEN[bare].PMAX = 2.0;
  BUS[bare].ISLAND = BUS[g[0]].ISLAND;
  double change = 0.3;
  int status = 0;
  GEN_MW_MARGIN(g[0], change, 2, status);
  EXPECT_NEAR(GEN[g[0]].PG, 0.8, 1e-12);
  EXPECT_EQ(GEN[g[1]].PG, 0.0);
  EXPECT_EQ(GEN[g[2]].PG, 0.5);
  EXPECT_EQ(GEN[bare].PG, 0.5);
  EXPECT_EQ(change, 0.0);
}

TEST(DistributedSlack, SwingExcessSpreadOverItsIsland) {
  const std::vector<int> g = generators(1);
  const int s = 1;
  GEN[s].PMAX = 5.0;
  set_gen(g[0], 1.0, 5.0, 0.0);
  ASSERT_EQ(SWINGLIST.count(), 1);
  SWINGLIST[1].PG = 1.0;
  // The swing's balance now asks for 2.0 pu: 1.0 more than recorded. The
  // other buses are served (no mismatch left).
  BUS[s].PCALC = 1.5;
  BUS[s].PSCHED = 0.0;
  LOAD[s].PCV = 0.6;
  LOAD[s].PEQ = 0.1;
  const auto serve_others = [s] {
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      if (i != s) BUS[i].PCALC += PF_BUS_P_MISMATCH(i);
    }
  };
  serve_others();
  int status = -5;
  PF_SWING_MW_REDISTRIBUTE(status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(GEN[s].PG, 2.5, 1e-12);     // 2.0 plus half the spread
  EXPECT_NEAR(GEN[g[0]].PG, 1.5, 1e-12);
  // Within 0.1 pu the swing keeps it all and no placement runs.
  BUS[s].PCALC = 0.55;  // balance 1.05: within 0.1 of the recorded 1.0
  serve_others();
  status = -5;
  PF_SWING_MW_REDISTRIBUTE(status);
  EXPECT_EQ(status, -5);
  EXPECT_NEAR(GEN[s].PG, 1.05, 1e-12);
  EXPECT_NEAR(GEN[g[0]].PG, 1.5, 1e-12);
  // A bus still waiting for 1.0 pu of its load: the swing will have to
  // deliver that too, so 1.05 + 1.0 - 1.0 = 1.05 more is spread.
  GEN[g[0]].PG = 1.0;
  serve_others();
  BUS[g[0]].PCALC += 1.0;
  status = -5;
  PF_SWING_MW_REDISTRIBUTE(status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(GEN[g[0]].PG, 1.0 + 0.525, 1e-12);
  EXPECT_NEAR(GEN[s].PG, 2.05 + 0.525, 1e-12);
}

TEST(DistributedSlack, NewtonSharesAnAddedLoadOnIeee14) {
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  // From the printed solution, so that the step (taken once the mismatch is
  // below 1 pu) sees the swing carrying the added load.
  build_cdf(c, false);
  PF_STEADY_SERVICES_INSTALL();
  PF_SETTINGS[PF_SET_NORMAL].DISTRIBUTED_SLACK = L_TRUE;
  // 50 MW more at bus 14: the swing would take it all without the step.
  const int b14 = BUS_FIND_INDEX(EXTNUM{14, 0});
  LOAD[b14].PC += 0.5;
  LOAD_EVAL_ALL_BUSES();
  const int b1 = BUS_FIND_INDEX(EXTNUM{1, 0}), b2 = BUS_FIND_INDEX(EXTNUM{2, 0});
  const double pg2 = GEN[b2].PG;
  PRM_MISMATCH_TOL = 1e-9;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  PRM_MISMATCH_TOL = 0.001;
  PF_SETTINGS[PF_SET_NORMAL].DISTRIBUTED_SLACK = L_FALSE;
  PF_START_ESTIMATE_ENTRY = nullptr;
  PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  // Buses 1 and 2 are the only generators with MW output; equal Pmax, so bus
  // 2 takes half of the swing's excess at the step: the added load and the
  // losses it adds, as the state after the first Newton step shows them
  // (between 0.5 and 0.7 pu).
  const double taken = GEN[b2].PG - pg2;
  EXPECT_GT(taken, 0.25);
  EXPECT_LT(taken, 0.35);
  // The solution balances: generation equals load plus the branch losses.
  double gen = 0.0, load = 0.0, loss = 0.0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    gen += GEN[i].PG;
    load += LOAD[i].PCV - LOAD[i].PEQ + BUS[i].GS * BUS[i].U2;
  }
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    double pf = 0, qf = 0, pt = 0, qt = 0;
    BRANCH_FLOW_AT_END(k, BRANCH[k].FROMIDX, pf, qf);
    BRANCH_FLOW_AT_END(k, BRANCH[k].TOIDX, pt, qt);
    loss += (pf + pt) / SYSTEM_MVA_BASE;
  }
  EXPECT_NEAR(gen, load + loss, 1e-6);
  EXPECT_LT(GEN[b1].PG, 2.324 + 0.35);  // without the step it would carry all of it
}

// From a flat start the swing's own balance, the first time the mismatch
// drops below 1 pu, is far from what it will carry: the other buses still
// wait for most of the added load. The step must still move generation
// towards the balance: with equal Pmax, bus 2 takes about half of what the
// two generators add between them.
TEST(DistributedSlack, FlatStartWithALargeAddedLoadMovesGenerationTowardsTheBalance) {
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  struct Case {
    const char* what;
    int bus;
    double added;  // pu
  } cases[] = {{"60 MW at bus 14", 14, 0.6}, {"120 MW at bus 9", 9, 1.2}, {"80 MW at bus 4", 4, 0.8}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    build_cdf(c, true);
    PF_STEADY_SERVICES_INSTALL();
    PF_SETTINGS[PF_SET_NORMAL].DISTRIBUTED_SLACK = L_TRUE;
    const int b = BUS_FIND_INDEX(EXTNUM{k.bus, 0});
    LOAD[b].PC += k.added;
    LOAD_EVAL_ALL_BUSES();
    const int b1 = BUS_FIND_INDEX(EXTNUM{1, 0}), b2 = BUS_FIND_INDEX(EXTNUM{2, 0});
    const double pg1 = 2.324, pg2 = GEN[b2].PG;  // the swing's output in the file's solution
    PRM_MISMATCH_TOL = 1e-9;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    PRM_MISMATCH_TOL = 0.001;
    PF_SETTINGS[PF_SET_NORMAL].DISTRIBUTED_SLACK = L_FALSE;
    PF_START_ESTIMATE_ENTRY = nullptr;
    PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
    ASSERT_EQ(status, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    const double up2 = GEN[b2].PG - pg2, up1 = GEN[b1].PG - pg1;
    EXPECT_GT(up2, 0.0);  // towards the balance
    EXPECT_NEAR(up2, 0.5 * (up1 + up2), 0.15 * (up1 + up2));
  }
}

// ------------------------------------------------------------ unit switching

// Bus with three units "1", "2", "3" of distinct outputs and limits.
int three_units() {
  new_case();
  const int s = add_bus(1, 3);
  add_gen(s, 0.0, 0.0, -9.0, 9.0);
  const int b = add_bus(2, 2);
  for (int k = 1; k <= 3; ++k) {
    add_gen(b, 0.1 * k, 0.01 * k, -0.2 * k, 0.3 * k, 1.0 * k);
    GENUNIT[GEN[b].LIST].ID = FText<2>(std::to_string(k));
    GENUNIT[GEN[b].LIST].PMIN = 0.05 * k;
  }
  add_branch(s, b, 0.0, 0.1, 0.0);
  finish();
  BUS[b].TIPO = 2;
  return b;
}

TEST(UnitSwitching, TripAndSwitchOn) {
  int b = three_units();
  int status = -1;
  GEN_TRIP_UNITS(b, FText<2>(""), status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(GEN[b].PG, 0.0);
  EXPECT_EQ(GEN[b].QMAX, 0.0);
  EXPECT_EQ(BUS[b].TIPO, 0);
  for (int u = GEN[b].LIST; u > 0; u = GENUNIT[u].NEXT) {
    EXPECT_EQ(GENUNIT[u].STAT, L_FALSE);
    EXPECT_EQ(GENUNIT[u].PGEN, 0.0);
  }

  // One of three by its id: totals of the other two, code kept.
  b = three_units();
  GEN_TRIP_UNITS(b, FText<2>("2"), status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(GEN[b].PG, 0.1 + 0.3, 1e-12);
  EXPECT_NEAR(GEN[b].QG, 0.01 + 0.03, 1e-12);
  EXPECT_NEAR(GEN[b].PMAX, 1.0 + 3.0, 1e-12);
  EXPECT_NEAR(GEN[b].PMIN, 0.05 + 0.15, 1e-12);
  EXPECT_NEAR(GEN[b].QMIN, -0.2 - 0.6, 1e-12);
  EXPECT_EQ(BUS[b].TIPO, 2);

  // Back on at 0.8 pu with no reactive output.
  GEN_UNIT_SWITCH_ON(b, FText<2>("2 "), 0.8, status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(GEN[b].PG, 0.4 + 0.8, 1e-12);
  EXPECT_NEAR(GEN[b].QG, 0.04, 1e-12);

  // The last unit in service: load bus.
  GEN_TRIP_UNITS(b, FText<2>("1"), status);
  GEN_TRIP_UNITS(b, FText<2>("2"), status);
  EXPECT_EQ(BUS[b].TIPO, 2);
  GEN_TRIP_UNITS(b, FText<2>("3"), status);
  EXPECT_EQ(BUS[b].TIPO, 0);
  EXPECT_EQ(GEN[b].PG, 0.0);

  // An unknown id repairs totals that drifted from the units.
  b = three_units();
  GEN[b].PG = 7.0;
  GEN_TRIP_UNITS(b, FText<2>("9"), status);
  EXPECT_NEAR(GEN[b].PG, 0.6, 1e-12);
  GEN[b].PMAX = 0.0;
  GEN_UNIT_SWITCH_ON(b, FText<2>("X"), 1.0, status);
  EXPECT_NEAR(GEN[b].PMAX, 6.0, 1e-12);

  // A bus without units.
  const int load_bus = add_bus(5, 0);
  GEN_TRIP_UNITS(load_bus, FText<2>(""), status);
  EXPECT_EQ(status, GEN_SWITCH_NO_UNITS);
  GEN_UNIT_SWITCH_ON(load_bus, FText<2>("1"), 0.5, status);
  EXPECT_EQ(status, GEN_SWITCH_NO_UNITS);
  GEN_TRIP_UNITS(0, FText<2>(""), status);
  EXPECT_EQ(status, GEN_SWITCH_NO_UNITS);
}

// ------------------------------------------------------------ network reset

TEST(NetworkReset, EmptiesEveryCountAndKeepsTheTables) {
  const std::vector<int> g = generators(3);
  add_load(g[0], 0.5, 0.1);
  LOAD[g[0]].PEQ = 0.2;
  SHT[g[1]] = 1;
  SHUNT_COUNT = 1;
  const int bus_cap = BUS.capacity(), branch_cap = BRANCH.capacity(), unit_cap = GENUNIT.capacity();
  NETWORK_RESET_COUNTS();
  EXPECT_EQ(BUS_COUNT(), 0);
  EXPECT_EQ(BRANCH_COUNT, 0);
  EXPECT_EQ(GENUNIT_COUNT, 0);
  EXPECT_EQ(LOADUNIT_COUNT, 0);
  EXPECT_EQ(SHUNT_COUNT, 0);
  EXPECT_EQ(P1.count(), 0);
  for (int n : {1, 10, 11, 12})
    for (int sub : {0, 1}) EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{n, sub}), 0) << n;
  for (int i = 1; i <= GEN.capacity(); ++i) EXPECT_EQ(GEN[i].LIST, 0);
  for (int i = 1; i <= LOAD.capacity(); ++i) {
    EXPECT_EQ(LOAD[i].LIST, 0);
    EXPECT_EQ(LOAD[i].PC, 0.0);
    EXPECT_EQ(LOAD[i].PEQ, 0.0);
  }
  for (int i = 1; i <= SHT.capacity(); ++i) EXPECT_EQ(SHT[i], 0);
  for (int i = 1; i <= BUS.capacity(); ++i) EXPECT_EQ(BUS[i].NEXTNUM, 0);
  EXPECT_EQ(BUS.capacity(), bus_cap);
  EXPECT_EQ(BRANCH.capacity(), branch_cap);
  EXPECT_EQ(GENUNIT.capacity(), unit_cap);
  // The tables take a new network from index 1.
  const int b = add_bus(7, 3);
  EXPECT_EQ(b, 1);
}

}  // namespace
}  // namespace kelvora
