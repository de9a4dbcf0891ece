// The centres of inertia of the electrical islands, as the machines read
// them: hand-set machines in three islands of a network without branches.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../network/bus_fixture.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/omib/omib.h"
#include "network/bus/bus.h"
#include "numerics/prony.h"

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
    bustest::new_network();
    for (int b : {1, 2, 3}) bustest::add_bus(b, 0, 1);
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

// The frequency of a bus from the turn of its voltage over a step of 10 ms:
// sin(turn) for a voltage of constant magnitude, plus the turn of its
// island's frame, through the 0.05 s lag.
TEST_F(IslandFrame, BusFrequencyFollowsTheTurnOfItsVoltageAndOfItsIslandFrame) {
  ISLAND_COI_SPEED_SAMPLE();
  const double h = 0.01, lag = 0.05, w0 = 2.0 * M_PI * 60.0, turn = 0.001;
  auto set = [](int b, double m, double a, double m1, double a1) {
    TDS_VN()[2 * b - 1] = m * std::cos(a);
    TDS_VN()[2 * b] = m * std::sin(a);
    TDS_VN_1()[2 * b - 1] = m1 * std::cos(a1);
    TDS_VN_1()[2 * b] = m1 * std::sin(a1);
  };
  set(1, 1.02, 0.3 + turn, 1.02, 0.3);  // turning, in island 1
  set(2, 0.98, -0.2, 0.98, -0.2);       // standing still, frequency held before
  set(3, 0.005, 0.1, 1.0, 0.1);         // dead
  BUS[2].FREQ = 0.01;
  BUS[3].FREQ = 0.02;
  ISLAND(1).RefAnglePrev = 0.5;
  ISLAND(1).RefAngle = 0.5 + 0.002;  // the island frame turned too
  BUS_FREQUENCY_STEP(0.0);
  EXPECT_EQ(BUS[2].FREQ, 0.01) << "a zero step keeps every frequency";
  EXPECT_EQ(BUS[3].FREQ, 0.02);
  BUS_FREQUENCY_STEP(h);
  EXPECT_NEAR(BUS[1].FREQ, (std::sin(turn) + 0.002) / w0 / (h + lag), 1e-13);
  EXPECT_NEAR(BUS[2].FREQ, 0.01 * lag / (h + lag), 1e-15);
  EXPECT_EQ(BUS[3].FREQ, 0.0);
}

// The energy functions as plot variables: the island's by a bus of it, a
// group's by its number; elements that do not exist give the error outputs.
TEST_F(IslandFrame, EnergyVariablesReadTheIslandAndGroupRecords) {
  ISLAND_COI_SPEED_SAMPLE();
  BUS[1].ISLAND = 3;  // island 1 of the power-flow search
  ISLAND(1).Vke = 0.25;
  ISLAND(1).Vpe = 0.5;
  ISLAND(1).DotF = -0.125;
  OMIB_ENSURE_RECORDS(MACH_COUNT() + OMIB_GROUPS);
  OMIB_REC& g2 = OMIB(MACH_COUNT() + 2);
  g2.DT[1] = 0.7;
  g2.W[1] = 0.01;
  g2.PM[1] = 1.5;
  g2.PE[1] = 1.25;
  g2.Vke = 2.0;
  g2.Vpe = 3.0;
  g2.Vpef = 0.5;
  struct Case {
    int category, variable;
    EXTNUM element;
    double value;
  };
  const Case cases[] = {
      {PLOT_CAT_EN, 1, {1, 0}, 0.5},    {PLOT_CAT_EN, 2, {1, 0}, 0.75},   {PLOT_CAT_EN, 3, {1, 0}, 0.25},
      {PLOT_CAT_EN, 4, {1, 0}, -0.125}, {PLOT_CAT_ENGR, 1, {2, 0}, 0.7},  {PLOT_CAT_ENGR, 2, {2, 0}, 0.01},
      {PLOT_CAT_ENGR, 3, {2, 0}, 1.5},  {PLOT_CAT_ENGR, 4, {2, 0}, 1.25}, {PLOT_CAT_ENGR, 5, {2, 0}, 2.0},
      {PLOT_CAT_ENGR, 6, {2, 0}, 3.0},  {PLOT_CAT_ENGR, 7, {2, 0}, 4.5},
      {PLOT_CAT_ENGR, 2, {7, 0}, 0.0},  // no such group
  };
  int status = -1;
  TRENDDEF_ALLOC(20, status);
  ASSERT_EQ(status, 0);
  int n = 0;
  for (const Case& c : cases) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = ++n;
    TRNDDEF_STAGED.category = c.category;
    TRNDDEF_STAGED.variable = c.variable;
    TRNDDEF_STAGED.element1 = c.element;
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = c.variable;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
    ASSERT_EQ(status, 0) << n;
    TRNDDEF_APPEND_STAGED();
  }
  TREND_ALLOC(1, status);
  ASSERT_EQ(status, 0);
  TREND_RECORD_STEP(0.0);
  ASSERT_EQ(TREND_ROW_COUNT(), 1);
  for (int c = 1; c <= n; ++c) EXPECT_FLOAT_EQ(TREND_SAMPLE(1, c), static_cast<float>(cases[c - 1].value)) << c;
  // Before the first sample of a run nothing is recorded.
  OMIB_SAMPLE = 0;
  TREND_RECORD_STEP(0.1);
  EXPECT_EQ(TREND_SAMPLE(2, 3), 0.0F);
  int st = 0;
  TREND_FREE(st);
  int count = 0;
  ENERGY_PLOT_VARS(DYN_MODE_PLOT_LIST, EXTNUM{0, 0}, count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(TITL0[4].trimmed(), "Dotpr(pu)");
  ENERGY_PLOT_VARS(DYN_MODE_PLOT_LIST, EXTNUM{1, 0}, count);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(TITL0[1].trimmed(), "Tgr(pu)");
  EXPECT_EQ(TITL0[7].trimmed(), "Vtgr(pu)");
}

// Island 1 after a swing: machine 1 (inertia 2, angle + pi/2 = 1.0, speed
// 1.01) ahead of machine 2 (inertia 6, 0.5, 0.99). The lighter side ahead is
// the critical group; its equivalent against the rest is the difference of
// the two groups' angles and speeds, of inertia 2 x 6 / 8.
TEST_F(IslandFrame, CriticalGroupOfAnIslandIsItsLighterSide) {
  ISLAND_COI_SPEED_SAMPLE();
  const int nm = MACH_COUNT();
  OMIB_ENSURE_RECORDS(nm + OMIB_GROUPS + 3);
  ISLAND_REC& isl = ISLAND(1);
  isl.COI[1] = (2.0 * 1.0 + 6.0 * 0.5) / 8.0;
  isl.StepFlag = L_TRUE;
  // Each machine's own equivalent against the rest of the island.
  OMIB(1).DT[1] = 1.0 - 0.5;
  OMIB(1).W[1] = 1.01 - 0.99;
  OMIB(2).DT[1] = 0.5 - 1.0 * 2.0 / 2.0;
  OMIB(2).W[1] = 0.99 - (8.0 * 0.995 - 6.0 * 0.99) / 2.0;
  OMIB(1).PE[1] = 0.3;
  OMIB(1).PM[1] = 0.4;
  OMIB(1).EI[1] = 1.7;
  OMIB_REC& e = OMIB(nm + OMIB_GROUPS + 1);
  const int start = OMIB_START_SAMPLE;
  // Before the monitoring starts nothing is published, even when the run
  // has just been found unstable.
  for (const bool unstable : {false, true}) {
    OMIB_START_SAMPLE = 0;
    OMIB_UNSTABLE = unstable;
    ISLAND_CRITICAL_EQUIVALENT();
    EXPECT_DOUBLE_EQ(isl.Mc, 0.0) << unstable;
    EXPECT_DOUBLE_EQ(e.DT[1], 0.0) << unstable;
    EXPECT_DOUBLE_EQ(e.M, 0.0) << unstable;
    EXPECT_FALSE(IS_TRUE(OMIB(1).Critical)) << unstable;
  }
  OMIB_UNSTABLE = false;
  OMIB_START_SAMPLE = 1;
  ISLAND_CRITICAL_EQUIVALENT();
  EXPECT_DOUBLE_EQ(isl.Mc, 2.0);
  EXPECT_EQ(isl.Mode, 0);
  EXPECT_DOUBLE_EQ(e.M, 1.5);
  EXPECT_NEAR(e.DT[1], 0.5, 1e-14);
  EXPECT_NEAR(e.W[1], 0.02, 1e-14);
  EXPECT_DOUBLE_EQ(e.PE[1], 0.3);
  EXPECT_DOUBLE_EQ(e.PM[1], 0.4);
  EXPECT_DOUBLE_EQ(e.EI[1], 1.7);
  EXPECT_TRUE(IS_TRUE(OMIB(1).Critical));
  EXPECT_FALSE(IS_TRUE(OMIB(2).Critical));
  // Rebuilt after the run from the published critical group: the same.
  e.DT[1] = 9.0;
  OMIB_ISLAND_EQUIVALENTS();
  EXPECT_NEAR(e.DT[1], 0.5, 1e-14);
  EXPECT_NEAR(e.W[1], 0.02, 1e-14);
  EXPECT_DOUBLE_EQ(e.PE[1], 0.3);
  // Equal inertias on both sides: the side at or behind the centre is critical.
  MAQ[2].TwoH = 2.0;
  ISLAND_COI_SPEED_SAMPLE();
  isl.COI[1] = 0.75;
  OMIB(2).DT[1] = -0.5;
  ISLAND_CRITICAL_EQUIVALENT();
  EXPECT_EQ(isl.Mode, 1);
  EXPECT_DOUBLE_EQ(isl.Mc, 2.0);
  EXPECT_TRUE(IS_TRUE(OMIB(2).Critical));
  EXPECT_NEAR(e.DT[1], -0.5, 1e-14) << "the new minimum publishes the equivalent";
  OMIB_START_SAMPLE = start;
}

// The apparent impedance seen by machine 1: |dV| / (|dI| x base ratio), its
// current taken into the network frame by each step's own rotor angle.
TEST_F(IslandFrame, ApparentImpedanceKeepsTheMeanAndVarianceOfItsEstimates) {
  MAQ_REC& m = MAQ[1];
  m.BusIndex = 1;
  m.CurrentPos = 3;
  m.Scale = 0.5;
  auto step = [&](double di_imag, double dv_imag) {
    TDS_YN_1()[m.AnglePos] = 0.0;  // the current before, (1, 0) in both frames
    TDS_YN_1()[3] = 1.0;
    TDS_YN_1()[4] = 0.0;
    TDS_YN()[m.AnglePos] = M_PI / 2.0;  // now (1, di) in the network frame
    TDS_YN()[3] = di_imag;
    TDS_YN()[4] = -1.0;
    TDS_VN_1()[1] = TDS_VN()[1] = 1.0;
    TDS_VN_1()[2] = 0.0;
    TDS_VN()[2] = dv_imag;
    OMIB_Z_UPDATE(1);
  };
  OMIB_ENSURE_RECORDS(1);
  const OMIB_REC& r = OMIB(1);
  step(0.01, 0.02);  // the current hardly changed: no estimate
  EXPECT_EQ(r.ZCount, 0);
  step(0.1, 0.0);  // nor without a voltage change
  EXPECT_EQ(r.ZCount, 0);
  step(0.1, 0.02);
  EXPECT_EQ(r.ZCount, 1);
  EXPECT_NEAR(r.Z, 0.4, 1e-12);
  EXPECT_EQ(r.SigZ2, 0.0);
  step(0.1, 0.03);
  EXPECT_EQ(r.ZCount, 2);
  EXPECT_NEAR(r.Z, 0.5, 1e-12);
  EXPECT_NEAR(r.SigZ2, (0.4 * 0.4 + 0.6 * 0.6) / 2.0 - 0.25, 1e-12);
  EXPECT_NEAR(OMIB_MACHINE_CHANNEL(1, 28), 0.1, 1e-9);  // "SigZ(pu)"
  EXPECT_NEAR(OMIB_MACHINE_CHANNEL(1, 29), 0.5, 1e-12);  // "Z(pu)"
}

// The critical group's share of its island's power, its inertia Mc found
// back from the equivalent's M = Mc (Mt - Mc) / Mt, the smaller root.
// Island of inertia 8 with Pm 2.0 and Pe 1.6 at sample 3; the share is added
// to 0.25.
TEST_F(IslandFrame, GroupPowerShareFollowsTheCriticalInertia) {
  OMIB_ENSURE_RECORDS(1);
  ISLAND_REC& isl = ISLAND(1);
  const double mt = isl.Mt;
  isl.PM[3] = 2.0;
  isl.PE[3] = 1.6;
  struct Case {
    double island_mt, m;
    bool mechanical;
    double expected;
  };
  const Case cases[] = {
      {8.0, 2.0, true, 0.25 + 2.0 * 4.0 / 8.0},   // M = Mt / 4: Mc = Mt / 2
      {8.0, 1.5, false, 0.25 + 1.6 * 2.0 / 8.0},  // Mc = 2 of 8
      {8.0, 1.5, true, 0.25 + 2.0 * 2.0 / 8.0},
      {8.0, 3.0, true, 0.25 + 2.0 * 4.0 / 8.0},   // M above Mt / 4: the root is taken as 0
      {8.0, 0.0, true, 0.25},                     // no equivalent inertia, no share
      {0.0, 0.0, true, 0.25},                     // an island without inertia
  };
  for (const Case& c : cases) {
    isl.Mt = c.island_mt;
    OMIB(1).M = c.m;
    double acc = 0.25;
    OMIB_GROUP_POWER_SHARE(1, 3, 1, c.mechanical, acc);
    EXPECT_NEAR(acc, c.expected, 1e-15) << c.island_mt << " " << c.m << " " << c.mechanical;
  }
  isl.Mt = mt;
}

// The two points of a forward swing that the post-run margin fits its sine
// through: the largest electrical power and the first sample after it where
// the mechanical power is larger again (Pm = 1 throughout). The peak can be
// stored one sample before the monitoring start, as an island's is; past the
// current sample nothing is read.
TEST_F(IslandFrame, SwingPointsScanFromTheStoredPeak) {
  OMIB_ENSURE_RECORDS(1);
  OMIB_REC& r = OMIB(1);
  const double pe[] = {0.5, 0.6, 0.8, 1.2, 1.5, 1.3, 1.1, 0.9, 0.8, 0.7};
  const double dt[] = {0.0, 0.2, 0.4, 0.6, 0.7, 0.75, 0.78, 0.8, 0.79, 0.77};
  for (std::size_t t = 1; t <= 10; ++t) {
    r.PE[t] = pe[t - 1];
    r.PM[t] = 1.0;
    r.DT[t] = dt[t - 1];
  }
  struct Case {
    int k0, m, n;
    bool found;
    int ext, cross;  // samples; 0 when the points are not written
  };
  const Case cases[] = {
      {5, 4, 10, true, 5, 8},   // peak stored before the start: the later scan finds the power peak
      {5, 5, 10, true, 5, 5},   // the earlier scan is empty and keeps its start points
      {3, 4, 10, true, 5, 8},   // the earlier scan crosses at 3, but the later one has the larger peak
      {0, 4, 10, false, 0, 0},  // monitoring never started
      {5, 9, 8, false, 0, 0},   // peak past the current sample
  };
  const int k0 = OMIB_START_SAMPLE, n = OMIB_SAMPLE;
  for (const Case& c : cases) {
    OMIB_START_SAMPLE = c.k0;
    OMIB_SAMPLE = c.n;
    r.MaxSample = c.m;
    SwingPoint ext, cross;
    EXPECT_EQ(OMIB_SWING_POINTS(1, false, ext, cross), c.found) << c.k0 << " " << c.m;
    EXPECT_EQ(ext.s, c.ext) << c.k0 << " " << c.m;
    EXPECT_EQ(cross.s, c.cross) << c.k0 << " " << c.m;
    if (c.ext > 0) {
      EXPECT_DOUBLE_EQ(ext.p, pe[c.ext - 1]);
      EXPECT_DOUBLE_EQ(ext.a, dt[c.ext - 1]);
      EXPECT_DOUBLE_EQ(cross.a, dt[c.cross - 1]);
    }
  }
  OMIB_START_SAMPLE = k0;
  OMIB_SAMPLE = n;
}

// The swing of machine 1 over 12 s after an event at t = 0: a 1 Hz mode
// decaying at 0.5 1/s and a 0.02 Hz drift outside the band. The fit keeps the
// mode with its frequency and decay rate.
TEST_F(IslandFrame, PronyFitOfAMachineSwingKeepsTheModesOfTheBand) {
  OMIB_ENSURE_RECORDS(1);
  PAREV_CTG_COUNT = 0;
  const int n = 1201;
  for (int i = 1; i <= n; ++i) {
    const double t = 0.01 * (i - 1);
    TMOMIB[static_cast<std::size_t>(i)] = t;
    OMIB(1).DT[static_cast<std::size_t>(i)] =
        0.4 + 0.3 * std::exp(-0.5 * t) * std::cos(2.0 * M_PI * t + 0.2) + 0.05 * std::cos(2.0 * M_PI * 0.02 * t);
  }
  OMIB_SAMPLE = n;
  OMIB_START_SAMPLE = 2;
  DAMP_REC& d = DAMP(1);
  d = DAMP_REC{};
  int status = -1;
  OMIB_PRONY_FIT(1, 1, status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(d.FREQ[0], 1.0, 0.01);
  EXPECT_NEAR(d.DAMP[0], 0.5, 0.02);
  EXPECT_GT(d.AMPL[0], 0.0);
  EXPECT_LE(d.AMPL[0], 1.0);
  for (double f : d.FREQ) EXPECT_TRUE(f == 0.0 || (f >= 0.1 && f <= 3.0)) << f;
  // 8 s after the event or less: no fit, the record untouched.
  d = DAMP_REC{};
  OMIB_SAMPLE = 801;
  OMIB_PRONY_FIT(1, 1, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(d.FREQ[0], 0.0);
  // A machine that does not swing over a long run: the analysis finds no
  // window, which the assessment reports; the record untouched.
  for (int i = 1; i <= 2001; ++i) {
    TMOMIB[static_cast<std::size_t>(i)] = 0.01 * (i - 1);
    OMIB(1).DT[static_cast<std::size_t>(i)] = 0.4;
  }
  OMIB_SAMPLE = std::min(2001, OMIB_SERIES_LENGTH);
  d = DAMP_REC{};
  status = -1;
  OMIB_PRONY_FIT(1, 1, status);
  EXPECT_EQ(status, PRONY_SHORT_WINDOW);
  EXPECT_EQ(d.FREQ[0], 0.0);
}


// The instability margins and swing extremes of one equivalent, worked by
// hand on short series. Record 1 only; the margin scale is 2 and M = 0.5, so
// a crossing at speed 0.1 and 0.6 rad from the first angle gives
// -188.49555 * 0.5 * 0.01 * 2 / 0.6 = -188.49555 / 60.
class OmibSwing : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = -1;
    OMIB_ALLOC(400, 1500, 20, 10, status);
    ASSERT_EQ(status, 0);
    OMIB_ENSURE_RECORDS(1);
  }
  void TearDown() override {
    OMIB_SAMPLE = 0;
    OMIB_START_SAMPLE = 0;
    int st = 0;
    OMIB_ALLOC(400, 1500, 20, 10, st);
  }
  // Samples 1..n of the angle and of the accelerating power PM - PE (PE 1).
  static void load(const std::vector<double>& dt, const std::vector<double>& acc, const std::vector<double>& w) {
    OMIB_REC& r = OMIB(1);
    for (std::size_t i = 0; i < dt.size(); ++i) {
      r.DT[i + 1] = dt[i];
      r.PE[i + 1] = 1.0;
      r.PM[i + 1] = 1.0 + acc[i];
      r.W[i + 1] = w[i];
    }
  }
};

TEST_F(OmibSwing, MarginIsTheEnergyLeftAtTheLastTurnOfTheAcceleratingPower) {
  struct Case {
    const char* name;
    std::vector<double> dt, acc;
    double w4;        // speed at sample 4 (every other sample 0.3)
    double m;         // inertia of the equivalent
    int k0;           // start of monitoring
    double before;    // margin word on entry
    double forward;   // expected forward word; the backward word takes the
                      // mirror image with its own sentinel
  };
  const double found = -188.49555 / 60.0;
  const std::vector<double> swing = {0.0, 0.2, 0.4, 0.6, 0.8};
  const std::vector<double> turn = {1.0, -1.0, -1.0, 1.0, 1.0};
  const std::vector<Case> cases = {
      {"turn at sample 4", swing, turn, 0.1, 0.5, 1, 1000.0, found},
      {"turn found before monitoring", swing, turn, 0.1, 0.5, 0, 1000.0, found},
      {"accelerating throughout", swing, {1, 1, 1, 1, 1}, 0.1, 0.5, 1, 1000.0, -100.0},
      {"turn before the start of monitoring", swing, turn, 0.1, 0.5, 4, 1000.0, -100.0},
      {"run-away at the start sample: empty scan", swing, turn, 0.1, 0.5, 5, 1000.0, -100.0},
      {"excursion of exactly 0.5 rad", {0.0, 0.2, 0.3, 0.4, 0.5}, turn, 0.1, 0.5, 1, 1000.0, 1000.0},
      {"angle not increasing", {0.0, 0.2, 0.4, 0.8, 0.8}, turn, 0.1, 0.5, 1, 1000.0, 1000.0},
      {"decelerating at the sample", swing, {1, -1, -1, 1, -1}, 0.1, 0.5, 1, 1000.0, 1000.0},
      {"margin already set", swing, turn, 0.1, 0.5, 1, -2.0, -2.0},
      {"zero speed at the turn", swing, turn, 0.0, 0.5, 1, 1000.0, 0.0},
      {"negative inertia", swing, turn, 0.1, -0.5, 1, 1000.0, -100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool back : {false, true}) {
      std::vector<double> dt = c.dt, acc = c.acc;
      if (back) {
        for (double& v : dt) v = -v;
        for (double& v : acc) v = -v;
      }
      load(dt, acc, {0.3, 0.3, 0.3, c.w4, 0.3});
      OMIB_REC& r = OMIB(1);
      r.M = c.m;
      r.MarginForward = r.MarginBack = c.before;
      OMIB_SAMPLE = 5;
      OMIB_START_SAMPLE = c.k0;
      if (back) {
        OMIB_MARGIN_BACKWARD(1, 2.0);
        const double want = c.forward == -100.0 ? -99.9 : c.forward;
        EXPECT_NEAR(r.MarginBack, want, 1e-12) << "backward";
        EXPECT_EQ(r.MarginForward, c.before) << "backward";
      } else {
        OMIB_MARGIN_FORWARD(1, 2.0);
        EXPECT_NEAR(r.MarginForward, c.forward, 1e-12) << "forward";
        EXPECT_EQ(r.MarginBack, c.before) << "forward";
      }
    }
  }
}

TEST_F(OmibSwing, PeaksAreIndexedOnceConfirmedFarEnoughFromTheFirstAngle) {
  struct Case {
    const char* name;
    std::vector<double> dt;  // samples 1..n; monitoring starts at sample 1 (k0 = 2)
    double max, min;
    int max_sample, min_sample;
  };
  const std::vector<Case> cases = {
      {"peak at sample 5, confirmed at 6", {0.0, 0.1, 0.3, 0.6, 0.9, 0.8, 0.7}, 0.9, 0.0, 5, 0},
      {"trough at sample 5, confirmed at 6", {0.0, -0.1, -0.3, -0.6, -0.9, -0.8, -0.7}, 0.0, -0.9, 0, 5},
      {"peak before k0 + 3 not indexed", {0.0, 0.4, 0.8, 0.7, 0.6}, 0.8, 0.0, 0, 0},
      {"peak confirmed at exactly k0 + 3 not indexed", {0.0, 0.3, 0.6, 0.9, 0.8, 0.7}, 0.9, 0.0, 0, 0},
      {"confirming angle exactly 0.3 rad up", {0.0, 0.1, 0.2, 0.4, 0.5, 0.3}, 0.5, 0.0, 0, 0},
      {"flat top indexed at its last sample", {0.0, 0.2, 0.5, 0.8, 1.0, 1.0, 1.0, 0.9}, 1.0, 0.0, 7, 0},
      {"swing up then down", {0.0, 0.1, 0.2, 0.5, 0.9, 0.6, 0.1, -0.4, -0.5, -0.45}, 0.9, -0.5, 5, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> zero(c.dt.size(), 0.0);
    load(c.dt, zero, zero);
    OMIB_REC& r = OMIB(1);
    // As the per-step evaluation leaves the record when it starts monitoring
    // at sample 1.
    r.AngleMax = r.AngleMin = c.dt[0];
    r.MaxSample = r.MinSample = 0;
    OMIB_START_SAMPLE = 2;
    for (int s = 2; s <= static_cast<int>(c.dt.size()); ++s) {
      OMIB_SAMPLE = s;
      OMIB_TRACK_EXTREMES(1);
    }
    EXPECT_EQ(r.AngleMax, c.max);
    EXPECT_EQ(r.AngleMin, c.min);
    EXPECT_EQ(r.MaxSample, c.max_sample);
    EXPECT_EQ(r.MinSample, c.min_sample);
  }
}

TEST_F(OmibSwing, BackSwingSideGovernsWhenItsMarginIsNotLarger) {
  struct Case {
    double forward, back;
    LOGICAL side;
  };
  // Both sentinels: the back-swing word (-99.9) is the larger, so the
  // forward side governs.
  const std::vector<Case> cases = {
      {-100.0, -99.9, L_FALSE}, {1000.0, 1000.0, L_TRUE}, {-1.0, -2.0, L_TRUE},
      {-2.0, -1.0, L_FALSE},    {1000.0, -3.0, L_TRUE},   {-3.0, 1000.0, L_FALSE},
  };
  for (const Case& c : cases) {
    OMIB_REC& r = OMIB(1);
    r.MarginForward = c.forward;
    r.MarginBack = c.back;
    OMIB_PICK_MARGIN_SIDE(1);
    EXPECT_EQ(r.BackSide, c.side) << c.forward << " " << c.back;
  }
}

}  // namespace
}  // namespace kelvora
