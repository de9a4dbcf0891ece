// Operations on the per-bus generation: swing-bus checks, accessors,
// operating-point slots, participation factors and generation from the bus
// balance. Expected values are hand calculations.

#include "gen_test_support.h"
#include "network/generator/gen_groups.h"

namespace kelvora {
namespace {

using namespace gentest;

// Checks operations on the bus generation records against results worked out by hand. Each test
// builds a small case with add_bus, add_unit and add_load, writes the GEN, BUS or LOAD fields it
// needs, calls the operation and compares what it left in the tables. Those tables are global, so
// reset_case runs before each test. Units go in before GEN fields are set by hand, because adding
// a unit totals its bus again and would overwrite PG or the limits.
class GenOps : public ::testing::Test {
 protected:
  void SetUp() override { reset_case(); }
};

// Class 0 means no limit broken, 1 MW only, 2 Mvar only and 3 both, even when the two occur on
// different buses. A limit is widened by 5 % of its size plus 10 per unit, so PMAX 5 allows 15.25,
// and the lower MW bound sits at -10.
TEST_F(GenOps, SwingLimitClassTable) {
  const int s1 = add_bus(1, 3);
  const int s2 = add_bus(2, 3);
  add_bus(3, 2);
  struct Case {
    double pg1, qg1, pg2, qg2;
    int expected;
  } cases[] = {
      {15.2, 0.0, 0.0, 0.0, 0},   // limit 5 + 0.25 + 10 = 15.25
      {15.3, 0.0, 0.0, 0.0, 1},
      {-9.9, 0.0, 0.0, 0.0, 0},
      {-10.1, 0.0, 0.0, 0.0, 1},
      {0.0, 12.2, 0.0, 0.0, 2},   // QMAX 2: 2 + 0.1 + 10 = 12.1
      {0.0, -13.0, 0.0, 0.0, 2},  // QMIN -2: -2 - 0.1 - 10 = -12.1
      {16.0, 0.0, 0.0, 20.0, 3},  // MW on one bus, Mvar on another
      {16.0, 20.0, 0.0, 0.0, 3},
  };
  for (const Case& c : cases) {
    for (int i : {s1, s2}) {
      GEN[i].PMAX = 5.0;
      GEN[i].QMAX = 2.0;
      GEN[i].QMIN = -2.0;
    }
    GEN[s1].PG = c.pg1;
    GEN[s1].QG = c.qg1;
    GEN[s2].PG = c.pg2;
    GEN[s2].QG = c.qg2;
    // The third bus added has index 3. If it were checked, its MW would turn the rows expecting 0
    // into 1 and those expecting 2 into 3.
    GEN[3].PG = 1000.0;  // not a swing bus
    int cls = -1;
    SWING_GEN_LIMIT_CHECK(cls);
    EXPECT_EQ(cls, c.expected) << c.pg1 << " " << c.qg1 << " " << c.pg2 << " " << c.qg2;
  }
}

TEST_F(GenOps, SwingMarginWarning) {
  const int s1 = add_bus(1, 3);
  const int s2 = add_bus(2, 3);
  SWINGLIST_APPEND(s1, 3, 0.0);
  SWINGLIST_APPEND(s2, 3, 0.0);
  GEN[s1].QMAX = 0.01;
  GEN[s1].QMIN = 0.0;
  GEN[s2].QMAX = 0.0099;
  // messages_of clears the message window first, so just the lines of this call are compared. A
  // QMAX of 0.01 (1 Mvar on the 100 MVA base) is still enough; 0.0099 is not.
  const auto lines = messages_of([] { SWING_MVAR_MARGIN(); });
  EXPECT_EQ(lines, std::vector<std::string>{"Warning(Gen): Insuficient MVAR margin at swing bus      2"});
}

TEST_F(GenOps, ViolationCounters) {
  const int a = add_bus(1, 2);
  const int b = add_bus(2, 3);
  const int c = add_bus(3, 0);
  GEN[a].PG = -0.1;   // below PMIN 0 by more than 0.001
  GEN[a].QG = 5.0;
  GEN[a].QMAX = 1.0;  // 4 above: not counted (threshold 1000)
  GEN[b].PG = 1002.0;
  GEN[b].PMAX = 1.0;
  GEN[b].QG = -0.5;
  GEN[b].QMIN = -0.4;
  GEN[c].PG = -50.0;  // a PQ bus is not counted
  // Starting from 9 shows that the counters are set afresh, not added to. The three ones come from
  // bus a, 0.1 below PMIN, and bus b, 1001 above PMAX and 0.1 below QMIN.
  std::array<int, 6> n{9, 9, 9, 9, 9, 9};
  GEN_LIMIT_VIOLATION_COUNTS(n);
  EXPECT_EQ(n, (std::array<int, 6>{1, 1, 1, 0, 0, 0}));
}

TEST_F(GenOps, SwingChoiceForAnUnreachedIsland) {
  const int a = add_bus(1, 2);
  const int b = add_bus(2, 2);
  const int c = add_bus(3, 0);
  add_unit(1, {.pmin = 0.5, .pmax = 2.5});
  add_unit(2, {.pmin = 0.0, .pmax = 2.0});
  GEN[c].PMAX = 9.0;  // no units: never picked
  for (int i : {a, b, c}) BUS[i].ISLAND = 1;
  LOGICAL found = L_FALSE;
  SWING_PICK_FOR_ISLAND(found);
  EXPECT_EQ(found, L_TRUE);
  // Equal MW ranges: the lower index wins.
  EXPECT_EQ(BUS[a].TB, 3);
  EXPECT_EQ(BUS[b].TB, 2);
  ASSERT_EQ(SWINGLIST.count(), 1);
  EXPECT_EQ(SWINGLIST[1].BUS, a);
  EXPECT_EQ(SWINGLIST[1].TYPE, 2);
  EXPECT_EQ(SWING_AUTO_COUNT, 1);

  // Now nothing qualifies: b has no MW range, a has left island 1 and c has no units. found must
  // be written back to L_FALSE, not left as the first call set it.
  GEN[b].PMIN = GEN[b].PMAX;
  BUS[a].ISLAND = 3;
  SWING_PICK_FOR_ISLAND(found);
  EXPECT_EQ(found, L_FALSE);
}

TEST_F(GenOps, SwingChoiceWithAFullList) {
  const int a = add_bus(1, 2);
  add_unit(1, {.pmax = 2.0});
  BUS[a].ISLAND = 1;
  // The same bus may be appended repeatedly; only the count matters here. With no room for a new
  // entry the pick must fail before it changes the bus type, or a would be a swing bus missing
  // from the list.
  for (int k = 0; k < SWINGLIST_CAPACITY; ++k) SWINGLIST_APPEND(a, 3, 0.0);
  LOGICAL found = L_TRUE;
  SWING_PICK_FOR_ISLAND(found);
  EXPECT_EQ(found, L_FALSE);
  EXPECT_EQ(BUS[a].TB, 2);
  EXPECT_EQ(SWINGLIST.count(), SWINGLIST_CAPACITY);
}

// Output is divided by the limit on its own side: 0.5 / 0.25 = 2 and -0.2 / -0.4 = 0.5. Large
// ratios are capped at 9.99, as for 30 / 1 and -50 / -0.4. A zero limit gives 9.99 for positive
// output and -9.99 for negative.
TEST_F(GenOps, ReactiveLoadingTable) {
  const int b = add_bus(1, 2);
  struct Case {
    double qg, qmax, qmin, expected;
  } cases[] = {
      {0.5, 0.25, -1, 2.0}, {30, 1, -1, 9.99}, {-0.2, 1, -0.4, 0.5}, {-0.2, 1, 0, -9.99},
      {0.3, 0, -1, 9.99},   {0, 1, -1, 0.0},   {-50, 1, -0.4, 9.99},
  };
  for (const Case& c : cases) {
    GEN[b].QG = c.qg;
    GEN[b].QMAX = c.qmax;
    GEN[b].QMIN = c.qmin;
    EXPECT_NEAR(GEN_MVAR_LOADING(b), c.expected, 1e-12) << c.qg << " " << c.qmax << " " << c.qmin;
  }
}

TEST_F(GenOps, AccessorsAndConversions) {
  const int b = add_bus(1, 2);
  GEN[b].QG = 0.5;
  GEN[b].QMAX = 0.5;
  GEN[b].QMIN = -0.3;
  GEN_Q_TO_LIMIT(b);
  EXPECT_EQ(GEN[b].QG, -0.3);  // exactly at QMAX counts as not above it
  EXPECT_NEAR(GEN_MVAR_RANGE(b), 0.8, 1e-12);
  // Both margins start from the QG of -0.3 that GEN_Q_TO_LIMIT left: 0.5 + 0.3 = 0.8 upwards and
  // -0.3 + 0.3 = 0 downwards.
  EXPECT_NEAR(GEN_MVAR_MARGIN_UP(b, 1.0), 0.8, 1e-12);
  EXPECT_NEAR(GEN_MVAR_MARGIN_DOWN(b), 0.0, 1e-12);

  double p = 0, pmax = 0, pmin = 0;
  GEN_CAPACITY_MW(b, p, pmax, pmin);
  EXPECT_EQ(p, 0.0);  // no units
  add_unit(1, {.pgen = 1.5, .pmin = 0.2, .pmax = 0.0});
  GEN_CAPACITY_MW(b, p, pmax, pmin);
  EXPECT_NEAR(p, 150.0, 1e-9);
  // The unit's PMAX of 0 lies below its output, so the output of 1.5 per unit is reported as the
  // maximum.
  EXPECT_NEAR(pmax, 150.0, 1e-9);
  EXPECT_NEAR(pmin, 20.0, 1e-9);

  std::string text;
  GEN_OUTPUT_TEXT(EXTNUM{1, 0}, 1, text);
  EXPECT_EQ(text, "       150.0 MW");
  GEN_OUTPUT_TEXT(EXTNUM{1, 0}, 3, text);
  EXPECT_EQ(text, " Invalid");
  GEN_OUTPUT_TEXT(EXTNUM{4, 0}, 1, text);
  EXPECT_EQ(text, " Invalid");

  GEN_SET_STATE_ALL();
  EXPECT_EQ(GEN[b].MODE, genmode::FIX);
}

TEST_F(GenOps, GroupSharesForMachineModels) {
  const int b = add_bus(1, 2);
  add_unit(1, {.id = "1 ", .pgen = 1.0, .qgen = 0.2, .group = 1});
  add_unit(1, {.id = "2 ", .pgen = 3.0, .qgen = 0.6, .group = 2});
  add_unit(1, {.id = "3 ", .pgen = 9.0, .qgen = 9.0, .pmax = 7.0, .group = 1, .stat = false});
  double ps = 0, qs = 0;
  // Unit 3 is in group 1 but out of service, so it enters neither the count nor the sums. Group 1
  // has 1.0 / (1.0 + 3.0) of the MW and 0.2 / (0.2 + 0.6) of the Mvar. The largest PMAX below does
  // include unit 3.
  EXPECT_EQ(GEN_SUM_GROUP_PQ(b, 1, ps, qs), 1);
  EXPECT_NEAR(ps, 0.25, 1e-12);
  EXPECT_NEAR(qs, 0.25, 1e-12);
  EXPECT_EQ(GEN_MAX_UNIT_PMAX(b), 7.0);
  GENUNIT[2].VSET = 1.05;
  GEN_EQUALISE_UNIT_VSET(b);
  EXPECT_EQ(GENUNIT[1].VSET, 1.05);
  EXPECT_EQ(GENUNIT[3].VSET, 1.05);
}

TEST_F(GenOps, SlotsRestoreValuesAndKeepChainsConsistent) {
  const int b = add_bus(1, 2);
  const int other = add_bus(2, 2);
  add_unit(1, {.id = "1 ", .pgen = 0.4});
  add_unit(2, {.id = "1 ", .pgen = 0.1});
  add_unit(1, {.id = "2 ", .pgen = 0.6});
  GEN[b].KPG = 0.3;
  GEN_STATE_SAVE(3);
  GEN_STATE_SAVE(5);
  GEN[b].PG = 9.0;
  GEN[b].KPG = 0.0;
  GENUNIT[3].STAT = L_FALSE;
  // Slots are numbered from 1 but stored from 0, so slot 5 is element 4. Restoring slot 3 must
  // leave it alone.
  GENST[b].PG[4] = 7.0;  // slot 5 written after the save

  GEN_STATE_RESTORE(3);
  EXPECT_NEAR(GEN[b].PG, 1.0, 1e-12);
  EXPECT_EQ(GEN[b].KPG, 0.3);
  EXPECT_EQ(GENUNIT[3].STAT, L_TRUE);
  EXPECT_EQ(GENST[b].PG[4], 7.0);

  // Units removed and added after the save: the chain heads of the slot
  // would name the wrong units; the chains follow the units as they are.
  int st = 0;
  GEN_UNIT_REMOVE(EXTNUM{1, 0}, id2("1 "), st);  // unit indices shift down
  add_unit(2, {.id = "2 ", .pgen = 0.2});
  GEN_STATE_RESTORE(3);
  // The removal moved old unit 2 to index 1 and old unit 3 to index 2, and the added unit became
  // 3. Bus 1 therefore keeps unit 2, while bus 2 has units 1 and 3.
  EXPECT_EQ(gen_chain(b), (std::vector<int>{2}));
  EXPECT_EQ(gen_chain(other), (std::vector<int>{1, 3}));
  EXPECT_NEAR(GENUNIT[2].PGEN, 0.6, 1e-12);  // the unit that moved down keeps its own slot
  EXPECT_NEAR(GENUNIT[3].PGEN, 0.2, 1e-12);  // added after the save: as it was added
  EXPECT_EQ(GENUNIT[3].STAT, L_TRUE);
  // Each unit must sit in exactly one chain; a stale chain head would lose a unit or list it
  // twice.
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    int found = 0;
    for (int i : {b, other})
      for (int v : gen_chain(i)) found += v == u;
    EXPECT_EQ(found, 1) << "unit " << u;
  }
}

TEST_F(GenOps, MovingABusRecordCopiesAllSlots) {
  add_bus(1, 2);
  add_bus(2, 2);
  GEN[2].PG = 4.0;
  for (int k = 0; k < GEN_SLOT_COUNT; ++k) GENST[2].QG[k] = k + 0.5;
  // The destination comes first: record 2 is copied over record 1. Each slot holds its own value,
  // so a skipped or swapped slot would show.
  GEN_MOVE_BUS_RECORD(1, 2);
  EXPECT_EQ(GEN[1].PG, 4.0);
  EXPECT_EQ(GENST[1].QG[7], 7.5);
}

// ------------------------------------------------------------ participation factors
TEST_F(GenOps, FactorsFromMargins) {
  const int b = add_bus(1, 2);
  const int pq = add_bus(2, 0);
  add_unit(1, {.pgen = 2.0, .pmin = 1.0, .pmax = 4.0});
  add_unit(2, {.pgen = 2.0, .pmax = 4.0});
  // The factor is p percent of the room left in the direction of p. With limits 1 to 4 and PG 2,
  // 50 gives 0.5 * (4 - 2) = 1.0 and -50 gives -0.5 * (2 - 1) = -0.5. With the flag off PMIN is
  // ignored and the room down is the whole 2.0. Negative output gets no factor.
  struct Case {
    double p;
    LOGICAL flag;
    double pg, expected;
  } cases[] = {
      {50, L_TRUE, 2.0, 1.0}, {-50, L_TRUE, 2.0, -0.5}, {-50, L_FALSE, 2.0, -1.0},
      {-50, L_TRUE, 1.0, 0.0}, {0, L_TRUE, 2.0, 0.0},   {50, L_TRUE, -0.1, 0.0},
  };
  for (const Case& c : cases) {
    GEN[b].PG = c.pg;
    GEN_SET_KPG_FROM_MARGIN(b, c.p, c.flag);
    EXPECT_NEAR(GEN[b].KPG, c.expected, 1e-12) << c.p << " " << c.pg;
  }
  GEN_SET_KPG_ALL_FROM_MARGIN(50, L_TRUE);
  EXPECT_EQ(GEN[pq].KPG, 0.0);
  // Standing exactly on a limit counts as outside. With the flag off the lower limit is not PMIN,
  // so PG 1.0 is inside.
  GEN[b].PG = 4.0;
  EXPECT_EQ(GEN_P_INSIDE_RANGE(b, L_TRUE), L_FALSE);
  GEN[b].PG = 1.0;
  EXPECT_EQ(GEN_P_INSIDE_RANGE(b, L_TRUE), L_FALSE);
  EXPECT_EQ(GEN_P_INSIDE_RANGE(b, L_FALSE), L_TRUE);
  const int bare = add_bus(3, 2);
  EXPECT_EQ(GEN_P_INSIDE_RANGE(bare, L_FALSE), L_FALSE);
}

TEST_F(GenOps, IslandBalancing) {
  const int g1 = add_bus(1, 3);
  const int g2 = add_bus(2, 2);
  const int g3 = add_bus(3, 2);
  const int l4 = add_bus(4, 0);
  add_load(4, {.pl = 4.0});
  for (int i : {g1, g2, g3, l4}) BUS[i].ISLAND = 3;
  SWINGLIST_APPEND(g1, 3, 0.0);

  // Load increment 2, positive factors 1.0 + 0.5, negative 0.5.
  LOAD[l4].KPC = 2.0;
  // The positive factors must cover the load growth and the negative factor: 2.0 + 0.5 = 2.5. They
  // add up to 1.5, so each is scaled by 2.5 / 1.5 and the negative one stays as it is.
  GEN[g1].KPG = 1.0;
  GEN[g2].KPG = 0.5;
  GEN[g3].KPG = -0.5;
  int st = -1;
  GEN_BALANCE_KPG_BY_ISLAND(st);
  EXPECT_EQ(st, 0);
  EXPECT_NEAR(GEN[g1].KPG, 1.0 * 2.5 / 1.5, 1e-12);
  EXPECT_NEAR(GEN[g2].KPG, 0.5 * 2.5 / 1.5, 1e-12);
  EXPECT_NEAR(GEN[g3].KPG, -0.5, 1e-12);
  EXPECT_NEAR(GEN[g1].KPG + GEN[g2].KPG + GEN[g3].KPG, 2.0, 1e-12);

  // Only negative factors against a growing load: the island is cleared.
  LOAD[l4].KPC = 1.0;
  LOAD[l4].KQC = 0.3;
  GEN[g1].KPG = 0.0;
  GEN[g2].KPG = -0.2;
  GEN[g3].KPG = -0.5;
  GEN_BALANCE_KPG_BY_ISLAND(st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(GEN[g2].KPG, 0.0);
  EXPECT_EQ(LOAD[l4].KPC, 0.0);
  EXPECT_EQ(LOAD[l4].KQC, 0.0);

  // No load change: the two sides cancel.
  GEN[g1].KPG = 0.6;
  // The load factors were cleared by the previous call, so the positive side only has to offset
  // -0.2 and g1 drops from 0.6 to 0.2.
  GEN[g3].KPG = -0.2;
  GEN_BALANCE_KPG_BY_ISLAND(st);
  EXPECT_EQ(st, 0);
  EXPECT_NEAR(GEN[g1].KPG + GEN[g3].KPG, 0.0, 1e-12);
  EXPECT_NEAR(GEN[g3].KPG, -0.2, 1e-12);

  // Without an entry in the swing list the balancing reports failure, although the factors
  // themselves still cancel.
  SWINGLIST_CLEAR();
  GEN_BALANCE_KPG_BY_ISLAND(st);
  EXPECT_EQ(st, 1);
}

TEST_F(GenOps, ContinuationStepClipsAtLimits) {
  const int s = add_bus(1, 3);
  const int g = add_bus(2, 2);
  const int h = add_bus(3, 2);
  add_unit(2, {.pmin = 0.5, .pmax = 4.0});
  add_unit(3, {.pmin = 0.5, .pmax = 4.0});
  GEN[g].PG = 3.9;
  GEN[g].KPG = 0.3;
  GEN[h].PG = 0.6;
  GEN[h].KPG = -0.25;
  add_load(1, {.pl = 1.2});
  LOAD[s].PEQ = 0.2;
  BUS[s].PCALC = 3.0;
  double clip = -1;
  // Bus g would reach 3.9 + 0.3 = 4.2 and stops at 4.0, h would reach 0.35 and stops at 0.5. clip
  // returns the 0.2 cut from g; the 0.15 at h is not added to it.
  GEN_CPF_ADVANCE(clip, 1.0, L_TRUE);
  EXPECT_EQ(GEN[g].PMAX, 4.0);
  EXPECT_NEAR(GEN[g].PG, 4.0, 1e-12);
  EXPECT_NEAR(GEN[h].PG, 0.5, 1e-12);
  EXPECT_NEAR(clip, 0.2, 1e-12);
  EXPECT_NEAR(GEN[s].PG, 1.2 - 0.2 + 3.0, 1e-12);
}

TEST_F(GenOps, GenerationFromTheBalance) {
  const int s = add_bus(1, 3);
  const int off = add_bus(2, 3, 1.0, false);
  add_load(1, {.pl = 1.2, .ql = 0.4});
  LOAD[s].PEQ = 0.2;
  LOAD[s].QEQ = 0.1;
  BUS[s].PCALC = 3.0;
  BUS[s].QCALC = 0.5;
  BUS[s].QSCHED = 0.05;
  GEN[off].PG = 7.0;
  // Generation is the calculated injection plus the load less PEQ or QEQ, with QSCHED added on the
  // reactive side: 3.0 + 1.2 - 0.2 = 4.0 MW per unit. The swing bus out of service keeps its
  // value.
  GEN_SWING_FROM_BALANCE();
  EXPECT_NEAR(GEN[s].PG, 4.0, 1e-12);
  EXPECT_NEAR(GEN[s].QG, 0.5 + 0.05 + 0.4 - 0.1, 1e-12);
  EXPECT_EQ(GEN[off].PG, 7.0);
}

TEST_F(GenOps, ReactiveBalanceSkipsLoadBusesAndBusesOutOfService) {
  const int pq = add_bus(1, 0);
  const int off = add_bus(2, 2, 1.0, false);
  BUS[pq].TIPO = 0;
  // This bus has a generator type, so being out of service is the one thing that keeps its QG from
  // being rewritten.
  BUS[off].TIPO = 2;
  GEN[pq].QG = 0.3;
  GEN[off].QG = 0.4;
  GEN_Q_FROM_BALANCE();
  GEN_Q_FROM_BALANCE_CPF(1.0);
  EXPECT_EQ(GEN[pq].QG, 0.3);
  EXPECT_EQ(GEN[off].QG, 0.4);
}

TEST_F(GenOps, CappedSetPoint) {
  const int b = add_bus(1, 2);
  const int bare = add_bus(2, 2);
  add_unit(1, {.id = "1 ", .pmax = 3.0});
  add_unit(1, {.id = "2 ", .pmax = 1.5, .stat = false});
  GEN[b].MODE = genmode::MAX;
  int st = -1;
  // The cap is 3.0 + 1.5 = 4.5: the unit out of service counts too, and the units' outputs must
  // add up to the capped value.
  GEN_SET_P_CAPPED(b, 5.0, st);
  EXPECT_EQ(st, 0);
  EXPECT_NEAR(GEN[b].PG, 4.5, 1e-12);
  EXPECT_NEAR(GENUNIT[1].PGEN + GENUNIT[2].PGEN, 4.5, 1e-12);
  // Only the upper side is capped; -1.0 is taken although both units have PMIN 0.
  GEN_SET_P_CAPPED(b, -1.0, st);
  EXPECT_NEAR(GEN[b].PG, -1.0, 1e-12);
  GEN[bare].PG = 0.7;
  // A bus without units is refused with its own status, and its PG stays unchanged.
  GEN_SET_P_CAPPED(bare, 1.0, st);
  EXPECT_EQ(st, GEN_STATUS_NO_UNITS);
  EXPECT_EQ(GEN[bare].PG, 0.7);
}

}  // namespace
}  // namespace kelvora
