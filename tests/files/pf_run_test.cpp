// The power-flow run wrappers: result lines, the converged flag and
// the quiet run's yes/no status.

#include <gtest/gtest.h>

#include "core/params.h"
#include "core/run_flags.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "services/dispatch/case_files.h"
#include "files_test_support.h"
#include "ieee14_case.h"
#include "network/bus/bus.h"
#include "reports/udt.h"
#include "services/prm_file.h"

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
  UDT_ALLOC_TABLES(s);
  UDT_REC table;
  ASSERT_EQ(UDT_PARSE_TABLE_CARD("UDT VOLTS VPU", table, true), 0);
  UDTCOL_REC column;
  ASSERT_EQ(UDT_PARSE_COLUMN_CARD(UDT_QTY_VPU, column, true, "14"), 1);
  const int rows = UDT_ROW_COUNT;
  UDT_RUN_ROW = 0;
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

}  // namespace
}  // namespace kelvora::filestest
