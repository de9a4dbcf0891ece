// A severe failure (here the swing redistribution's work array, failing
// inside the first contingency's power flow) ends a contingency run with its
// status at once: no later contingency is solved and the base case is not
// put back, whatever the restore option says. The case then holds the
// failed contingency's state and says so: a save as network data refuses it.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_globals.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"

namespace kelvora::filestest {
namespace {

int g_redistributions = 0;
void failing_redistribution(int& status) {
  ++g_redistributions;
  status = status::ALLOC_FAILED;
}

int branch_between(int from, int to) {
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    if (BRANCH[b].FROMBUS == EXTNUM{from, 0} && BRANCH[b].TOBUS == EXTNUM{to, 0}) return b;
  }
  return 0;
}

class SevereContingencyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ctg_settings_ = PF_SETTINGS[PF_SET_CONTINGENCY];
    redistribute_ = PF_SWING_MW_REDISTRIBUTE_ENTRY;
    suppress_ = MSG_SUPPRESS_FLAG.load();
  }
  // The case read and solved afresh, with two contingencies selected, and
  // the redistribution of the contingency settings bound to fail.
  void open_case() {
    PF_SWING_MW_REDISTRIBUTE_ENTRY = redistribute_;
    PF_SETTINGS[PF_SET_CONTINGENCY] = ctg_settings_;
    std::string path;
    ASSERT_TRUE(open_sample_case("ieee14cdf.iee", "severe_", path));
    solve_base_case_on_a_new_store();
    PFCTG_RESET_COUNT();
    int s = 0;
    for (const auto& [name, from, to] : {std::tuple{"OUT 1-2", 1, 2}, std::tuple{"OUT 2-3", 2, 3}}) {
      const int b = branch_between(from, to);
      ASSERT_GT(b, 0) << name;
      const int k = PFCTG_APPEND(name, s);
      ASSERT_EQ(s, 0);
      PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT, 0.0, 0.0, s);
      ASSERT_EQ(s, 0);
      PFCTG[k].SELECTED = L_TRUE;
    }
    out_ = branch_between(1, 2);
    PFCTG_DCPF_FLAG = L_FALSE;
    PF_SETTINGS[PF_SET_CONTINGENCY].DISTRIBUTED_SLACK = L_TRUE;
    PF_SWING_MW_REDISTRIBUTE_ENTRY = failing_redistribution;
    g_redistributions = 0;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    PF_SWING_MW_REDISTRIBUTE_ENTRY = redistribute_;
    PF_SETTINGS[PF_SET_CONTINGENCY] = ctg_settings_;
    PFCTG_SETTINGS_RESET();
    PFCTG_RESET_COUNT();
    PFCTG_POST_CONTINGENCY_STATE = false;
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    MSG_SUPPRESS_FLAG.store(suppress_);
  }
  PF_SETTINGS_SET ctg_settings_{};
  PfSwingRedistributeFn redistribute_ = nullptr;
  LOGICAL suppress_ = L_FALSE;
  int out_ = 0;
};

TEST_F(SevereContingencyRun, EndsWithItsStatusAndLeavesTheFailedContingency) {
  for (const LOGICAL restore : {L_FALSE, L_TRUE}) {
    SCOPED_TRACE(IS_TRUE(restore) ? "restore option on" : "restore option off");
    open_case();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(IS_TRUE(BRANCH[out_].BRKF) && IS_TRUE(BRANCH[out_].BRKT));
    ASSERT_FALSE(PFCTG_POST_CONTINGENCY_STATE);
    PFCTG_RESTORE_FLAG = restore;
    int status = 0;
    PFCTG_RUN_SELECTED(false, 2, status);
    EXPECT_EQ(status, status::ALLOC_FAILED);
    EXPECT_GE(g_redistributions, 1);
    EXPECT_TRUE(any_line_contains("Running contingency OUT 1-2"));
    // The run ended inside the first contingency: the second was not solved.
    EXPECT_EQ(PFCTG[2].SOLSTATE, PFCTG_NOT_SOLVED);
    EXPECT_FALSE(any_line_contains("Running contingency OUT 2-3"));
    // Nothing was put back: the first contingency's branch is still open.
    EXPECT_FALSE(IS_TRUE(BRANCH[out_].BRKF));
    EXPECT_FALSE(IS_TRUE(BRANCH[out_].BRKT));
    EXPECT_FALSE(any_line_contains("Pre-contingency state reestablished."));
    // The case says it is not the solved base case.
    EXPECT_TRUE(PFCTG_POST_CONTINGENCY_STATE);
    EXPECT_FALSE(IS_TRUE(PF_CONVERGED));
    int saved = 0;
    CASE_FILE_SAVE(saved, temp_path("after_severe.iee").string());
    EXPECT_EQ(saved, status::CASE_POST_CONTINGENCY);
  }
}

}  // namespace
}  // namespace kelvora::filestest
