// Operating-point slots, the case-wide backup, the run options of scripts,
// and the checks the auxiliary openers make before they open anything.

#include <gtest/gtest.h>

#include <string>

#include "core/params.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "files/case_slots.h"
#include "services/clear_case.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "files_test_support.h"
#include "ieee14_case.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "services/prm_file.h"

namespace kelvora::filestest {
namespace {

class CaseSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    FILE_KINDS_CLEAR();
    int s = 0;
    build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    const auto path = temp_path("slots14.ntw");
    CASE_FILE_SAVE(s, path.string());
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0);
    ui::MSGWIN_CLEAR();
  }
};

TEST_F(CaseSlots, SlotOneBringsBackTheCaseAsReadAfterASolve) {
  const int b = BUS_FIND_INDEX(EXTNUM{12, 0});
  const double v_read = BUS[b].UM;
  const double a_read = BUS[b].UA;
  int s = 0;
  PF_RUN_AND_REPORT(s);
  ASSERT_EQ(s, 0);
  ASSERT_NE(BUS[b].UM, v_read);
  BRANCH[1].BRKF = L_FALSE;
  CASE_STATE_RESTORE(1);
  EXPECT_EQ(BUS[b].UM, v_read);
  EXPECT_EQ(BUS[b].UA, a_read);
  EXPECT_TRUE(IS_TRUE(BRANCH[1].BRKF));
}

TEST_F(CaseSlots, BackupSurvivesAnotherCaseAndRestoresTheTables) {
  int s = 0;
  CASE_BACKUP_ALL(s);
  ASSERT_EQ(s, 0);
  const int branches = BRANCH_COUNT;
  const double v = BUS[5].UM;
  CASE_NEW_DEFAULT(s);
  ASSERT_EQ(BUS_COUNT(), 1);
  CASE_RESTORE_ALL(s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(BUS_COUNT(), 14);
  EXPECT_EQ(BRANCH_COUNT, branches);
  EXPECT_EQ(BUS[5].UM, v);
}

// After an edit removed a bus, the check compacts the tables and the build
// that follows sees a consistent case.
TEST_F(CaseSlots, CheckAfterEditDropsTheRemovedBusAndItsBranches) {
  BUS_REMOVE(EXTNUM{14, 0});
  int s = 0;
  CASE_DATA_CHECK(s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(BUS_COUNT(), 13);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{14, 0}), 0);
  EXPECT_EQ(BRANCH_COUNT, 18);  // 9-14 and 13-14 are gone
  NETWORK_BUILD_AFTER_READ(s);
  EXPECT_EQ(s, 0);
}

TEST(RunOptions, ScriptSwitchesMapOntoTheNormalSetInvertedWhereTheyBlock) {
  PRM_SET_DEFAULTS();
  RUN_OPTIONS_SET(L_TRUE, L_TRUE, L_FALSE, L_TRUE, L_TRUE);
  const PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
  EXPECT_EQ(n.BLOCK_TAP, L_FALSE);
  EXPECT_EQ(n.DISCRETE_TAP, L_TRUE);
  EXPECT_EQ(n.BLOCK_SHUNT, L_TRUE);
  EXPECT_EQ(n.INTERCHANGE, L_TRUE);
  EXPECT_EQ(n.BLOCK_SHIFT, L_FALSE);
  LOGICAL tap = 0, tdscr = 0, shunt = 0, inchg = 0, shift = 0;
  RUN_OPTIONS_GET(tap, tdscr, shunt, inchg, shift);
  EXPECT_EQ(tap, L_TRUE);
  EXPECT_EQ(tdscr, L_TRUE);
  EXPECT_EQ(shunt, L_FALSE);
  EXPECT_EQ(inchg, L_TRUE);
  EXPECT_EQ(shift, L_TRUE);

  PF_SETTINGS[PF_SET_WORKING].MAX_ITER = 7;
  PF_SETTINGS_SAVE();
  PF_SETTINGS[PF_SET_WORKING].MAX_ITER = 99;
  PF_SETTINGS_RESTORE();
  EXPECT_EQ(PF_SETTINGS[PF_SET_WORKING].MAX_ITER, 7);
}

TEST(AuxOpeners, EachChecksTheDataItNeedsBeforeOpeningAnything) {
  struct Case {
    const char* name;
    bool network, dynamics;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"a.ctg", false, false, 3000, "Error(File): PF Contingencies data requires network data"},
      {"a.dyn", false, false, 5002, "Error(File): Dynamic models require network data"},
      {"a.evt", true, false, 1, "Events require network and dynamic data"},
      {"a.plv", true, false, 1, "Error(File): Plotting data require network and dynamic data"},
      {"a.drw", false, false, 1, "Error(File): Drawings require network data"},
      {"missing.sen", true, false, 7100, "Error(File): Unable to Open Sensitivity data file."},
  };
  for (const Case& c : cases) {
    FILE_KINDS_CLEAR();
    if (c.network) FILE_KIND_SET_LOADED("PFD");
    if (c.dynamics) FILE_KIND_MARK_LOADED("DYN");
    ui::MSGWIN_CLEAR();
    bool network = true;
    EXPECT_EQ(CASE_FILE_OPEN_NAMED(temp_path(c.name).string(), network, true), c.status) << c.name;
    EXPECT_TRUE(any_line_contains(c.message)) << c.name;
  }
  // A drawing read quietly is passed over.
  FILE_KIND_SET_LOADED("PFD");
  bool network = true;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(temp_path("a.drw").string(), network, true), 0);
}

}  // namespace
}  // namespace kelvora::filestest
