// The centres of inertia of the electrical islands, as the machines read
// them: hand-set machines in three islands of a network without branches.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/omib/omib.h"

namespace kelvora {
namespace {

struct Machine {
  int island;
  double two_h, speed;
  bool on;
};

class IslandFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = -1;
    TDS_NET_ALLOC(3, 1, status);
    ASSERT_EQ(status, 0);
    int count = 0;
    TDS_FIND_ISLANDS(3, count);
    ASSERT_EQ(count, 3);
    TDS_ALLOC_ALL(2 * static_cast<int>(kMachines.size()), 3, 7, 4, status);
    ASSERT_EQ(status, 0);
    TDS_SWAP_STEP_BUFFERS();
    OMIB_ALLOC(400, 1500, 20, 10, status);
    ASSERT_EQ(status, 0);
    MACH_SET_COUNT(static_cast<int>(kMachines.size()));
    for (std::size_t i = 0; i < kMachines.size(); ++i) {
      MAQ_REC& m = MAQ[static_cast<int>(i) + 1];
      m.Island = kMachines[i].island;
      m.TwoH = kMachines[i].two_h;
      m.InService = kMachines[i].on ? L_TRUE : L_FALSE;
      m.AnglePos = 2 * static_cast<int>(i) + 2;
      TDS_YN()[m.AnglePos - 1] = kMachines[i].speed;
      TDS_YN()[m.AnglePos] = 0.1 * static_cast<double>(i);
    }
    ISLAND_CLEAR_INFBUS_FLAGS();
    ISLAND_SET_INFBUS_FLAG(2);
    OMIB_RUN_RESET();
    OMIB_SAMPLE_ADVANCE();
  }
  void TearDown() override {
    int st = 0;
    MACH_SET_COUNT(0);
    TDS_FREE_ALL(st);
    TDS_NET_FREE(st);
    OMIB_ALLOC(400, 1500, 20, 10, st);
  }

  // Island 1: inertias 2 and 6 at 1.01 and 0.99 pu, and one out of service;
  // island 2 holds an infinite bus; island 3 only a machine out of service.
  const std::vector<Machine> kMachines = {
      {1, 2.0, 1.01, true}, {1, 6.0, 0.99, true}, {1, 10.0, 2.0, false},
      {2, 3.0, 1.05, true}, {2, 5.0, 0.90, true}, {3, 4.0, 1.2, false},
  };
};

TEST_F(IslandFrame, SpeedIsTheInertiaWeightedMeanUnlessAnInfiniteBusHoldsIt) {
  ISLAND_COI_SPEED_SAMPLE();
  struct Case {
    int island;
    double speed, inertia;
  };
  const Case cases[] = {
      {1, (2.0 * 1.01 + 6.0 * 0.99) / 8.0, 8.0},
      {2, 1.0, 10000.0 + 8.0},
      {3, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.island);
    EXPECT_NEAR(ISLAND(c.island).WCI[1], c.speed, 1e-15);
    EXPECT_DOUBLE_EQ(ISLAND(c.island).Mt, c.inertia);
    // What the machine models see, in rad/s for the angle equations.
    EXPECT_NEAR(ISLAND_GET_SPEED(c.island), c.speed, 1e-15);
  }
  // An island without a record runs at synchronous speed.
  EXPECT_EQ(ISLAND_GET_SPEED(9), 1.0);
}

TEST_F(IslandFrame, FrameAngleIntegratesTheSpeedDeviationByTrapezoids) {
  const double w1 = 0.995, w0 = 2.0 * M_PI * 60.0;
  ISLAND_COI_SPEED_SAMPLE();
  ISLAND_UPDATE(0.01);
  // The first sample pairs the speed with itself.
  double expected = 0.01 * w0 * (w1 - 1.0);
  EXPECT_NEAR(ISLAND(1).RefAngle, expected, 1e-12);
  EXPECT_NEAR(ISLAND(1).RefAngle, -0.018850, 1e-6);
  EXPECT_EQ(ISLAND(2).RefAngle, 0.0);
  // Both machines back at synchronous speed: the mean of 1 and 0.995.
  OMIB_SAMPLE_ADVANCE();
  TDS_YN()[1] = TDS_YN()[3] = 1.0;
  ISLAND_COI_SPEED_SAMPLE();
  ISLAND_UPDATE(0.02);
  expected += 0.02 * w0 * ((1.0 + w1) / 2.0 - 1.0);
  EXPECT_NEAR(ISLAND(1).RefAngle, expected, 1e-12);
  // A zero-length step keeps the angle and records it as the previous one.
  ISLAND_UPDATE(0.0);
  EXPECT_EQ(ISLAND(1).RefAnglePrev, ISLAND(1).RefAngle);
  EXPECT_NEAR(ISLAND(1).RefAngle, expected, 1e-12);
}

TEST_F(IslandFrame, RetriedAttemptsGiveTheirSampleBack) {
  // Two failed attempts and an accepted one leave one sample more.
  const int before = OMIB_SAMPLE;
  for (int attempt = 0; attempt < 2; ++attempt) {
    OMIB_SAMPLE_ADVANCE();
    OMIB_SAMPLE_RETREAT();
  }
  OMIB_SAMPLE_ADVANCE();
  EXPECT_EQ(OMIB_SAMPLE, before + 1);
  // A fresh case reads synchronous speed everywhere.
  int status = -1;
  OMIB_ALLOC(400, 1500, 20, 10, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ISLAND_GET_SPEED(1), 1.0);
}

}  // namespace
}  // namespace kelvora
