// A solved case solved again. A tap changer whose controlled bus lies inside
// its band holds whatever voltage the bus has when it takes control, so a
// solution of a case with band controls is one of many; a second solution
// that starts at the first and changes none of the set points must accept it
// as its own: every voltage, angle, tap and shift stays where it is.
//
// The public PSS/E sample has a load-tap changer (204-205 'T8', band 0.98 to
// 1.00 pu at bus 205, 16 positions), further tap changers on steps and
// generators that hold a remote bus from their reactive limits. The second
// solution runs without the voltage reset: that option puts every bus held
// by remote generators back at its set point before the iterations, even
// when the generators could not hold it, and so starts away from the first
// solution on purpose.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"

namespace kelvora {
namespace {

struct SolvedPoint {
  std::vector<double> um, ua, tap, def;
  static SolvedPoint take() {
    SolvedPoint p;
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      p.um.push_back(BUS[i].UM);
      p.ua.push_back(BUS[i].UA);
    }
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      p.tap.push_back(BRANCH[b].TAP);
      p.def.push_back(BRANCH[b].DEF);
    }
    return p;
  }
};

class PsseSampleSolvedAgain : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    RUN_STOP_FLAG.store(L_FALSE);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30", network, true), 0);
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    ASSERT_EQ(s, 0);
    // Tight, so that what a second solution may still move is far below
    // what the test compares.
    PRM_MISMATCH_TOL = 1e-10;
  }
  void TearDown() override {
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
  }
  static void newton() {
    int s = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    ASSERT_EQ(s, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0) << "mismatch " << PF_RESULT_MISMATCH;
  }
  static int branch_named(int from, int to, const char* ckt) {
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      const BRANCH_REC& r = BRANCH[b];
      if (r.FROMBUS == EXTNUM{from, 0} && r.TOBUS == EXTNUM{to, 0} && r.CKT.trimmed() == ckt) return b;
    }
    return 0;
  }
};

TEST_F(PsseSampleSolvedAgain, WithoutTheVoltageResetEveryVoltageAndTapStays) {
  ASSERT_NO_FATAL_FAILURE(newton());
  // The first solution is one the band control accepts: the transformer's
  // bus inside its band, its ratio within range and on one of its positions
  // (0.95 + n 0.1/16 pu).
  const int t8 = branch_named(204, 205, "T8");
  ASSERT_GT(t8, 0);
  const int b205 = BUS_FIND_INDEX(EXTNUM{205, 0});
  ASSERT_GT(b205, 0);
  EXPECT_GE(BUS[b205].UM, 0.98 - 1e-9);
  EXPECT_LE(BUS[b205].UM, 1.00 + 1e-9);
  const double ratio = 1.0 / BRANCH[t8].TAP;
  EXPECT_GE(ratio, 0.95 - 1e-9);
  EXPECT_LE(ratio, 1.05 + 1e-9);
  const double position = (ratio - 0.95) / (0.1 / 16.0);
  EXPECT_NEAR(position, std::round(position), 1e-6);

  const SolvedPoint first = SolvedPoint::take();
  PF_SETTINGS[PF_SET_NORMAL].RESET_VOLTAGES = L_FALSE;
  for (int again = 1; again <= 2; ++again) {
    SCOPED_TRACE(again);
    ASSERT_NO_FATAL_FAILURE(newton());
    const SolvedPoint p = SolvedPoint::take();
    ASSERT_EQ(p.um.size(), first.um.size());
    ASSERT_EQ(p.tap.size(), first.tap.size());
    for (std::size_t i = 0; i < p.um.size(); ++i) {
      const std::string bus = std::string(EXTNUM_TO_TEXT(BUS[static_cast<int>(i) + 1].NUM).view());
      EXPECT_NEAR(p.um[i], first.um[i], 1e-8) << "voltage of bus " << bus;
      EXPECT_NEAR(p.ua[i], first.ua[i], 1e-8) << "angle of bus " << bus;
    }
    for (std::size_t b = 0; b < p.tap.size(); ++b) {
      EXPECT_NEAR(p.tap[b], first.tap[b], 1e-8) << "tap of branch " << b + 1;
      EXPECT_NEAR(p.def[b], first.def[b], 1e-8) << "shift of branch " << b + 1;
    }
  }
}

}  // namespace
}  // namespace kelvora
