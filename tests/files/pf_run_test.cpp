// The power-flow run wrappers: result lines, the converged flag and
// the quiet run's yes/no status.

#include <gtest/gtest.h>

#include "core/params.h"
#include "core/run_flags.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "services/dispatch/case_files.h"
#include "files_test_support.h"
#include "../reports/udt_test_support.h"
#include "../fixtures/dc_pole_2_14.h"
#include "ieee14_case.h"
#include "network/bus/bus.h"
#include "reports/udt.h"
#include "services/prm_file.h"
#include "steady/dclink.h"

namespace kelvora::filestest {
namespace {

class PfRun : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    int s = 0;
    build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    ASSERT_EQ(s, 0);
    ui::MSGWIN_CLEAR();
  }
};

TEST_F(PfRun, StopRequestedEndsTheRunAsTerminatedAndClearsTheFlag) {
  PF_CONVERGED = L_TRUE;
  RUN_STOP_FLAG.store(L_TRUE);
  int s = 0;
  PF_RUN_AND_REPORT(s);
  RUN_STOP_FLAG.store(L_FALSE);
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(any_line_contains("Elapsed Time ="));
  EXPECT_TRUE(any_line_contains("Calculation terminated by user."));
  EXPECT_FALSE(any_line_contains("Case converged!"));
  EXPECT_FALSE(IS_TRUE(PF_CONVERGED));
}

// Every interactive run is a row of the user-defined tables, converged or not.
TEST_F(PfRun, EachInteractiveRunIsRecordedAsATableRow) {
  int s = 0;
  const int rows = reportstest::one_voltage_table("14");
  RUN_STOP_FLAG.store(L_TRUE);
  PF_RUN_AND_REPORT(s);
  RUN_STOP_FLAG.store(L_FALSE);
  EXPECT_EQ(UDT_ROW_COUNT, rows + 1);
  UDT_RUN_ROW = 0;
  PF_RUN_AND_REPORT(s);
  EXPECT_EQ(UDT_ROW_COUNT, rows + 2);
  // The table goes again, so that later tests see a session without one.
  UDT_RESET_ALL();
  UDT_RESET_CASE_STATE();
}

TEST_F(PfRun, QuietRunSaysOnlyYesOrNo) {
  PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = 1;
  int s = 0;
  PF_RUN_QUIET(s);
  EXPECT_EQ(s, 1);
  EXPECT_FALSE(any_line_contains("No convergence."));
  PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = 30;
  PF_RUN_QUIET(s);
  EXPECT_EQ(s, 0);
  EXPECT_FALSE(any_line_contains("Case converged!"));
}

// The 20 MW pole from bus 2 to bus 14 beside the IEEE 14 case.
int add_link_2_14() {
  int s = 0;
  testdclink::ADD_POLE_2_14(s);
  EXPECT_EQ(s, 0);
  return DCPOLE_COUNT();
}

// A pole that the solution blocks (its rectifier tap held so low that the
// inverter, within 20 degrees of extinction angle, cannot follow its DC
// voltage) carries nothing: the run says so beside its result line. A pole
// carrying its order, and a case without poles, say nothing of the kind.
TEST_F(PfRun, APoleTheSolutionBlocksIsNamedInAWarning) {
  auto run = [] {
    ui::MSGWIN_CLEAR();
    int s = 0;
    PF_RUN_AND_REPORT(s);
    EXPECT_EQ(s, 0);
    EXPECT_TRUE(any_line_contains("Case converged!"));
  };
  run();
  EXPECT_FALSE(any_line_contains("Warning(HVDC)"));
  const int k = add_link_2_14();
  run();
  EXPECT_FALSE(any_line_contains("blocked"));
  EXPECT_NEAR(P1[k].PINV, -0.2, 1e-3);  // the order, drawn as a negative load at the inverter
  P1[k].GAMAMAX = 20.0 * 3.141592653589793 / 180.0;
  P1[k].TAPMINR = P1[k].TAPRMAXR = 0.7;
  run();
  EXPECT_EQ(P1[k].IDC, 0.0);
  EXPECT_TRUE(any_line_contains("Warning(HVDC): Pole      2   -    14   #1 blocked"));
  int st = 0;
  DCPOLE_FREE(st);
}

}  // namespace
}  // namespace kelvora::filestest
