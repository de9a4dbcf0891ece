// Transfer groups: totals and capacity, a transfer direction with G1 and G2
// normalised and G3 balancing, the step fraction at a group bound, the
// re-total with its limit flag, the distances in the G1-G2 plane, and the
// fan of search directions round the box, all against hand calculation.

#include <gtest/gtest.h>

#include <cmath>

#include "network/generator/gen.h"
#include "network/load/load.h"
#include "pf_case_fixture.h"
#include "steady/cpf_group.h"

namespace kelvora {
namespace {

using namespace pftest;

// G1: bus 2 (40 of 100 MW), G2: bus 3 (20 of 80 MW), G3: bus 4 (50 of
// 150 MW) and bus 5 (load, no generation); the swing bus 1 in no group.
void grouped_case() {
  new_case(10, 10);
  add_bus(1, 3);
  add_bus(2, 2);
  add_bus(3, 2);
  add_bus(4, 2);
  add_bus(5, 0);
  add_gen(1, 1.0, 0.0, -9.0, 9.0, 5.0);
  add_gen(2, 0.4, 0.0, -9.0, 9.0, 1.0);
  add_gen(3, 0.2, 0.0, -9.0, 9.0, 0.8);
  add_gen(4, 0.5, 0.0, -9.0, 9.0, 1.5);
  add_load(5, 0.9, 0.3);
  for (int b = 2; b <= 5; ++b) add_branch(1, b, 0.0, 0.1, 0.0);
  finish();
  int s = 0;
  GROUP_CLEAR_ALL(s);
  const int groups[] = {0, 0, 1, 2, 3, 3};
  for (int b = 1; b <= 5; ++b) BUS_SET_GROUP(BUS_FIND_INDEX(EXTNUM{b, 0}), groups[b]);
  GROUP[1].NLISTB = GROUP[2].NLISTB = 1;
  GROUP[3].NLISTB = 2;
}

class TransferGroups : public ::testing::Test {
 protected:
  void SetUp() override { grouped_case(); }
  void TearDown() override {
    int s = 0;
    GROUP_CLEAR_ALL(s);
    SECREG_SET_NDIRECTIONS(0);
    GROUP_ALLOC_FACTORS(s);
  }
};

TEST_F(TransferGroups, TotalsAndCapacityComeFromTheGroupedBuses) {
  GROUP_TOTAL_CAPACITY();
  const double pmax[] = {100.0, 80.0, 150.0}, pg[] = {40.0, 20.0, 50.0};
  for (int g = 1; g <= 3; ++g) {
    EXPECT_NEAR(GROUP[g].PGMAX, pmax[g - 1], 1e-9) << g;
    EXPECT_NEAR(GROUP[g].PGREF, pg[g - 1], 1e-9) << g;
    EXPECT_EQ(GROUP[g].PG, GROUP[g].PGREF) << g;
    EXPECT_EQ(GROUP[g].PGPREV, GROUP[g].PGREF) << g;
    EXPECT_EQ(GROUP[g].PGMIN, 0.0) << g;
  }
  EXPECT_NEAR(GROUP_GET_GEN_P(2), 20.0, 1e-9);
  GROUP[4].PG = 7.0;
  EXPECT_EQ(GROUP_GET_GEN_P(4), 0.0);
}

// The fan of 20 directions: the box is [0, 100] x [0, 80] MW (both lower
// bounds below 0 by the 95 % rule), origin (40, 20); five points a side from
// the lower right corner round, angle = atan2(dG1, dG2) in whole degrees.
TEST_F(TransferGroups, TwentyDirectionsGoRoundTheBox) {
  SECREG_SET_NDIRECTIONS(20);
  int s = -1;
  SECREG_BUILD_DIRECTIONS(s);
  ASSERT_EQ(s, 0);
  const double expected[] = {108, 94, 79, 65, 54, 45, 34, 18, 0, -18, -34, -42, -55, -73, -96, -117, -135, 180, 135, 117};
  ASSERT_EQ(ANG.size(), 20u);
  for (std::size_t k = 0; k < 20; ++k) {
    EXPECT_EQ(ANG[k], expected[k]) << "direction " << k + 1;
    const double t = expected[k] * M_PI / 180.0;
    const double f1 = std::fabs(std::sin(t)) < 0.001 ? 0.0 : std::sin(t);
    const double f2 = std::fabs(std::cos(t)) < 0.001 ? 0.0 : std::cos(t);
    EXPECT_NEAR(GROUP[1].KPG0[k], f1, 1e-12) << k + 1;
    EXPECT_NEAR(GROUP[2].KPG0[k], f2, 1e-12) << k + 1;
    EXPECT_NEAR(GROUP[3].KPG0[k], -(f1 + f2), 1e-12) << k + 1;
    EXPECT_EQ(GROUP[4].KPG0[k], 0.0);
    EXPECT_EQ(GROUP[1].KPC0[k], 0.0);
    EXPECT_EQ(GROUP[3].KQC0[k], 0.0);
  }
  // Angle 180 (direction 18): G1 exactly 0, G2 -1, G3 +1.
  EXPECT_EQ(GROUP[1].KPG0[17], 0.0);
  EXPECT_EQ(GROUP[2].KPG0[17], -1.0);
  EXPECT_EQ(GROUP[3].KPG0[17], 1.0);
  EXPECT_NEAR(SECREG_DIST_TOL, std::sqrt(100.0 * 100.0 + 80.0 * 80.0) / 50.0, 1e-12);
  for (int g = 1; g <= 4; ++g) EXPECT_EQ(GROUP[g].NDIR, 20);

  // 22 directions: still five a side; the last two keep angle 0, i.e. (0, 1, -1).
  SECREG_SET_NDIRECTIONS(22);
  SECREG_BUILD_DIRECTIONS(s);
  ASSERT_EQ(s, 0);
  for (std::size_t k = 20; k < 22; ++k) {
    EXPECT_EQ(ANG[k], 0.0);
    EXPECT_EQ(GROUP[1].KPG0[k], 0.0);
    EXPECT_EQ(GROUP[2].KPG0[k], 1.0);
    EXPECT_EQ(GROUP[3].KPG0[k], -1.0);
  }
  // Fewer than four directions: no side at all.
  SECREG_SET_NDIRECTIONS(3);
  SECREG_BUILD_DIRECTIONS(s);
  for (double a : ANG) EXPECT_EQ(a, 0.0);
}

// Direction 45 degrees: every generator's factor is 0.7071 % of its margin
// (G3 -1.414 % of its output); the equal sums of G1 and G2 become 0.5 each,
// G3 -1. The first limit is G3 running to 0 at alpha = 50, so the distance
// is hypot(25, 25), well inside the capacity diagonal hypot(100, 80).
TEST_F(TransferGroups, DirectionNormalisesGroupsAndStopsAtTheFirstLimit) {
  SECREG_SET_NDIRECTIONS(1);
  int s = 0;
  GROUP_ALLOC_FACTORS(s);
  const double f = std::sqrt(0.5);
  GROUP[1].KPG0[0] = f;
  GROUP[2].KPG0[0] = f;
  GROUP[3].KPG0[0] = -2.0 * f;
  GROUP[3].KPC0[0] = 10.0;
  GROUP[3].KQC0[0] = 20.0;
  double step = -1.0;
  LOGICAL use_pmin = L_TRUE;
  GROUP_SETUP_DIRECTION(1, step, use_pmin);
  EXPECT_EQ(use_pmin, L_FALSE);
  EXPECT_NEAR(GROUP[1].DKPG, 0.5, 1e-12);
  EXPECT_NEAR(GROUP[2].DKPG, 0.5, 1e-12);
  EXPECT_NEAR(GROUP[3].DKPG, -1.0, 1e-12);
  EXPECT_NEAR(GEN[BUS_FIND_INDEX(EXTNUM{4, 0})].KPG, -1.0, 1e-12);
  EXPECT_NEAR(step, std::hypot(25.0, 25.0), 1e-9);
  // The load bus of G3 grows by 10 % / 20 % of its load.
  const int b5 = BUS_FIND_INDEX(EXTNUM{5, 0});
  EXPECT_NEAR(LOAD[b5].KPC, 0.09, 1e-12);
  EXPECT_NEAR(LOAD[b5].KQC, 0.06, 1e-12);

  // Step fractions: 0.4 keeps all inside (exactly 1); 1.0 would take G3 by
  // -100 MW from 50, so half of it.
  EXPECT_EQ(GROUP_MAX_STEP_FRACTION(0.4), 1.0);
  EXPECT_NEAR(GROUP_MAX_STEP_FRACTION(1.0), 0.5, 1e-12);
  EXPECT_NEAR(GRPDELTPG1[0], 50.0, 1e-9);
  EXPECT_NEAR(GRPDELTPG1[2], -100.0, 1e-9);

  // Distances: none yet; 0.5 of the parameter reaches hypot(25, 25).
  EXPECT_EQ(SECREG_DIST_EDGE(), 0.0);
  EXPECT_NEAR(SECREG_STEP_TO_EDGE(step), 0.5, 1e-12);
  EXPECT_EQ(SECREG_STEP_TO_EDGE(0.0), 0.0);
}

TEST_F(TransferGroups, BothSumsZeroScaleNothingAndGiveNoDistance) {
  SECREG_SET_NDIRECTIONS(1);
  int s = 0;
  GROUP_ALLOC_FACTORS(s);
  GROUP[3].KPG0[0] = 50.0;
  double step = -1.0;
  LOGICAL use_pmin = L_TRUE;
  GROUP_SETUP_DIRECTION(1, step, use_pmin);
  EXPECT_EQ(step, 0.0);
  EXPECT_EQ(GROUP[1].DKPG, 0.0);
  EXPECT_EQ(GROUP[3].DKPG, 0.0);  // G3 balances nothing: its factors times 0
  EXPECT_EQ(GEN[BUS_FIND_INDEX(EXTNUM{4, 0})].KPG, 0.0);
  EXPECT_EQ(GROUP_MAX_STEP_FRACTION(5.0), 1.0);
  // Remaining distance times 1000 when nothing moves in the plane.
  EXPECT_NEAR(SECREG_STEP_TO_EDGE(3.0), 3000.0, 1e-9);
}

TEST_F(TransferGroups, RetotalFlagsAGroupReachingABoundInItsDirection) {
  GROUP_TOTAL_CAPACITY();
  const int b2 = BUS_FIND_INDEX(EXTNUM{2, 0}), b3 = BUS_FIND_INDEX(EXTNUM{3, 0});
  struct Case {
    double pg2, pg3;  // pu after the step
    bool flag;
  } cases[] = {
      {0.5, 0.2, false},          // rising, far from 100 MW
      {1.0 - 5e-7, 0.2, true},    // rising to within 0.00005 MW of Pmax
      {0.5, 0.2, false},          // falling, far from 0
      {0.5, 0.2, false},          // unchanged never flags
      {0.5, 5e-7, true},          // G2 falling to within 0.00005 MW of 0
  };
  for (const Case& c : cases) {
    GEN[b2].PG = c.pg2;
    GEN[b3].PG = c.pg3;
    LOGICAL flag = L_FALSE;
    GROUP_RETOTAL_CHECK(flag);
    EXPECT_EQ(flag != L_FALSE, c.flag) << c.pg2 << " " << c.pg3;
    EXPECT_NEAR(GROUP[1].PG, c.pg2 * 100.0, 1e-9);
  }
  // Last step moved G2 by -20 MW, G1 not at all; from the reference G1 +10, G2 -20.
  EXPECT_NEAR(DPG[1], 5e-5 - 20.0, 1e-9);
  EXPECT_NEAR(SECREG_LAST_STEP_DIST(), 20.0 - 5e-5, 1e-9);
  EXPECT_NEAR(SECREG_DIST_EDGE(), std::hypot(10.0, 20.0 - 5e-5), 1e-9);
}

TEST_F(TransferGroups, ListedMembersAreWrittenIntoTheirRecordsLaterGroupsWinning) {
  for (int b = 1; b <= 5; ++b) BUS_SET_GROUP(BUS_FIND_INDEX(EXTNUM{b, 0}), 0);
  GROUP[1].NLISTA = 1;
  GROUP[1].LISTA[0] = 1;
  GROUP[1].NLISTB = 1;
  GROUP[1].LISTB[0] = EXTNUM{2, 0};
  GROUP[2].NLISTB = 2;
  GROUP[2].LISTB[0] = EXTNUM{2, 0};
  GROUP[2].LISTB[1] = EXTNUM{77, 0};  // no such bus
  GROUP[3].NLISTB = 0;
  GROUP[4].NLISTB = 1;
  GROUP[4].LISTB[0] = EXTNUM{3, 0};  // group 4 is never applied
  GROUP_REBUILD_LISTS();
  EXPECT_EQ(BUS_GET_GROUP(BUS_FIND_INDEX(EXTNUM{2, 0})), 2);
  EXPECT_EQ(BUS_GET_GROUP(BUS_FIND_INDEX(EXTNUM{3, 0})), 0);
  EXPECT_EQ(AREA_GET_GROUP(1), 1);
  EXPECT_TRUE(GROUP_ANY_MEMBERS());
  AREA_SET_GROUP(1, 0);
}

}  // namespace
}  // namespace kelvora
