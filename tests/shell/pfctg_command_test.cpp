// Run > Contingency Analysis from the frame and the script command PFCTG run
// the same loaded list on the same case and must give the same results.

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "core/messages.h"
#include "files/file_kinds.h"
#include "core/extnum.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "script/script.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"
#include "shell/run.h"
#include "shell_test_support.h"
#include "steady/pfctg.h"

namespace kelvora {
namespace {

using shelltest::box_shown;
using shelltest::line_shown;
using shelltest::wait_for_run_end;

struct Result {
  std::int32_t state, nvlow, ndv, nloading;
  double dv, loading;
  EXTNUM busdv;
};

std::vector<Result> results() {
  std::vector<Result> r;
  for (int k = 1; k <= PFCTG_COUNT(); ++k) {
    const PFCTG_REC& c = PFCTG[k];
    r.push_back({c.SOLSTATE, c.NVLOW, c.NDV, c.NLOADING, c.REP[0].DV, c.REP[0].LOADING, c.REP[0].BUSDV});
  }
  return r;
}

class PfctgCommand : public shelltest::ShellTest {
 protected:
  void open(const std::string& file) {
    INPUT_FILE_SET(file);
    ASSERT_NE(FILE_INPUT_START(), 0);
    wait_for_run_end();
  }
  void open_case_and_list() {
    open(shelltest::ieee14_network_file());
    const auto ctg = shelltest::scratch_dir() / "list.ctg";
    std::ofstream(ctg) << "L2_3\n BRANCH 2 3 1\n END\n"
                          "L4_5\n BRANCH 4 5 1\n END\n"
                          "G2\n GEN 2 -20\n LOAD 3 20 0\n END\n"
                          "BAD\n BRANCH 4 5 1\n SHUNT 99 10\n END\n"
                          "L7_8\n BRANCH 7 8 1\n END\n";
    open(ctg.string());
    ASSERT_TRUE(FILE_KIND_LOADED("CTG"));
    ASSERT_EQ(PFCTG_COUNT(), 5);
  }
};

TEST_F(PfctgCommand, MenuNeedsASolvedBaseCase) {
  open_case_and_list();
  MENU_STATES_BY_DATA();
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_CONTINGENCY));
  FRAME_COMMAND(cmd::RUN_CONTINGENCY);
  wait_for_run_end();
  EXPECT_TRUE(box_shown("Load Flow", "Can not run static contingency analysis because load flow is not converged."));
  EXPECT_EQ(PFCTG[1].SOLSTATE, PFCTG_NOT_SOLVED);
}

// Tools > Restore Initial PF State puts back the operating point as read
// and nothing more: no line of its own, and the runs that need a solved
// base case still start.
TEST_F(PfctgCommand, RestoringTheInitialStateLeavesTheRunsOpen) {
  open_case_and_list();
  const double read = BUS[BUS_FIND_INDEX(EXTNUM{14, 0})].UM;
  FRAME_COMMAND(cmd::RUN_NEWTON);
  wait_for_run_end();
  ASSERT_TRUE(line_shown("Case converged!"));
  ASSERT_NE(BUS[BUS_FIND_INDEX(EXTNUM{14, 0})].UM, read);
  const std::size_t before = ui::MSGWIN_LINES_SNAPSHOT().size();
  FRAME_COMMAND(cmd::TOOLS_RESTORE_PF_STATE);
  EXPECT_EQ(BUS[BUS_FIND_INDEX(EXTNUM{14, 0})].UM, read);
  EXPECT_EQ(ui::MSGWIN_LINES_SNAPSHOT().size(), before);
  ui::BOXES_SHOWN_CLEAR();
  FRAME_COMMAND(cmd::RUN_CONTINGENCY);
  wait_for_run_end();
  EXPECT_FALSE(box_shown("Load Flow", "Can not run static contingency analysis because load flow is not converged."));
  EXPECT_TRUE(line_shown("Running contingency L2_3"));
}

TEST_F(PfctgCommand, MenuAndScriptGiveTheSameResults) {
  open_case_and_list();
  // The script solves the base case again first: both solutions must be
  // tight for the two runs to start from the same point.
  PRM_MISMATCH_TOL = 1e-11;
  FRAME_COMMAND(cmd::RUN_NEWTON);
  wait_for_run_end();
  ASSERT_TRUE(line_shown("Case converged!"));
  ui::MSGWIN_CLEAR();
  FRAME_COMMAND(cmd::RUN_CONTINGENCY);
  wait_for_run_end();
  EXPECT_TRUE(line_shown("Running contingency L2_3"));
  EXPECT_TRUE(line_shown("Error(PFCtg): Invalid event. Contingency:BAD"));
  EXPECT_TRUE(line_shown("Pre-contingency state reestablished."));
  const std::vector<Result> menu = results();
  EXPECT_EQ(menu[0].state, PFCTG_CONVERGED);
  EXPECT_EQ(menu[2].state, PFCTG_CONVERGED);
  EXPECT_EQ(menu[3].state, PFCTG_EVENTS_FAILED);
  EXPECT_GT(menu[0].ndv, 0);
  for (int b = 1; b <= BRANCH_COUNT; ++b) EXPECT_TRUE(branch_ends_closed(BRANCH[b])) << b;

  for (int k = 1; k <= PFCTG_COUNT(); ++k) PFCTG_CLEAR_COUNTS(k);
  ui::MSGWIN_CLEAR();
  SCRIPT_TEXT_SET("PFCTG\nEND\n");
  int status = 0;
  SCRIPT_RUN_LINES(status);
  EXPECT_TRUE(line_shown("Running contingency L2_3"));
  EXPECT_FALSE(line_shown("not available"));
  const std::vector<Result> script = results();
  ASSERT_EQ(script.size(), menu.size());
  for (std::size_t k = 0; k < menu.size(); ++k) {
    EXPECT_EQ(script[k].state, menu[k].state) << k;
    EXPECT_EQ(script[k].nvlow, menu[k].nvlow) << k;
    EXPECT_EQ(script[k].ndv, menu[k].ndv) << k;
    EXPECT_EQ(script[k].nloading, menu[k].nloading) << k;
    EXPECT_EQ(script[k].busdv, menu[k].busdv) << k;
    EXPECT_NEAR(script[k].dv, menu[k].dv, 1e-8) << k;
    EXPECT_NEAR(script[k].loading, menu[k].loading, 1e-6) << k;
  }
}

// A network file whose reader leaves a record out (here a branch to a bus
// the file does not have) still replaces the case in memory: the read counts
// as a network read, so the old case's contingency results go with it.
TEST_F(PfctgCommand, ACaseReadWithARecordLeftOutTakesTheResultsOfTheOldCaseAway) {
  open_case_and_list();
  FRAME_COMMAND(cmd::RUN_NEWTON);
  wait_for_run_end();
  FRAME_COMMAND(cmd::RUN_CONTINGENCY);
  wait_for_run_end();
  ASSERT_EQ(PFCTG[1].SOLSTATE, PFCTG_CONVERGED);

  std::ifstream in(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  std::string text, line;
  while (std::getline(in, line)) {
    text += line + "\n";
    if (line.rfind("   4    7 ", 0) == 0) text += line.replace(5, 4, "  99") + "\n";
  }
  const auto iee = shelltest::scratch_dir() / "ieee14_stray_branch.iee";
  std::ofstream(iee) << text;
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  ui::MSGWIN_CLEAR();
  open(iee.string());
  ASSERT_TRUE(line_shown("records of the IEEE file left out"));
  ASSERT_EQ(BUS_COUNT(), 14);
  ASSERT_EQ(PFCTG_COUNT(), 5);
  for (int k = 1; k <= PFCTG_COUNT(); ++k) EXPECT_EQ(PFCTG[k].SOLSTATE, PFCTG_NOT_SOLVED) << k;
}

// The analysis hands back the outcome of its last contingency. One whose
// events fail is a result of the analysis, told by its own line: the PFCTG
// line's status is 0, not a runner code (1 would read "Unrecognized
// operation" and stop the script), and the script runs to its END.
TEST_F(PfctgCommand, ALastContingencyThatFailsLeavesTheScriptGoingOn) {
  open(shelltest::ieee14_network_file());
  const auto ctg = shelltest::scratch_dir() / "last_bad.ctg";
  std::ofstream(ctg) << "L2_3\n BRANCH 2 3 1\n END\n"
                        "BAD\n BRANCH 4 5 1\n SHUNT 99 10\n END\n";
  open(ctg.string());
  ASSERT_EQ(PFCTG_COUNT(), 2);
  ui::MSGWIN_CLEAR();
  CASE_TITLE = "";
  SCRIPT_TEXT_SET("PFCTG\nTITU\nafter\nEND\n");
  int status = 0;
  SCRIPT_RUN_LINES(status);
  EXPECT_TRUE(line_shown("Error(PFCtg): Invalid event. Contingency:BAD"));
  EXPECT_FALSE(line_shown("Unrecognized operation"));
  EXPECT_EQ(status, 3);
  EXPECT_EQ(CASE_TITLE.trimmed(), "after");
}

// Stop during the run, honoured inside a contingency's power flow or between
// two contingencies, ends the run there without a line of its own (only a
// stop inside the admittance reduction writes one): the stopped power flow
// has said its outcome, and the status bar keeps the text of the last power
// flow, as at the end of any run.
TEST_F(PfctgCommand, StopEndsTheRunWithoutALineOfItsOwn) {
  open_case_and_list();
  struct Case {
    const char* name;
    const char* stop_at;      // the line on which Stop is pressed; nullptr: never
    const char* status_text;  // part 1 of the status bar after the run
  };
  const Case cases[] = {
      {"inside the second contingency's power flow", "Running contingency L4_5", "Power flow not converged"},
      {"after the first contingency converged", "Case converged!", "Power flow converged"},
      {"not stopped", nullptr, "Power flow converged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FRAME_COMMAND(cmd::RUN_NEWTON);
    wait_for_run_end();
    ASSERT_TRUE(line_shown("Case converged!"));
    ui::MSGWIN_CLEAR();
    const char* stop_at = c.stop_at;
    const int token = ui::MSGWIN_OBSERVE([stop_at](ui::MsgwinEvent, const std::string& line) {
      if (stop_at != nullptr && line.find(stop_at) != std::string::npos) FRAME_COMMAND(cmd::RUN_STOP);
    });
    FRAME_COMMAND(cmd::RUN_CONTINGENCY);
    wait_for_run_end();
    ui::MSGWIN_UNOBSERVE(token);
    const bool stopped = c.stop_at != nullptr;
    EXPECT_FALSE(line_shown("User requested termination"));
    EXPECT_FALSE(line_shown("Stopped by User"));
    // The 40-character field of the power flow's end.
    std::string want(c.status_text);
    want.resize(40, ' ');
    EXPECT_EQ(ui::STATUS_BAR_TEXT(1), want);
    // The last contingency of the list runs only when nothing stopped the run.
    EXPECT_EQ(line_shown("Running contingency L7_8"), !stopped);
    EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
  }
}

// Left in its post-contingency state, the case is no base case: it is not
// saved as network data and the next analysis needs a new power flow.
TEST_F(PfctgCommand, PostContingencyStateIsNotSavedAsTheBaseCase) {
  open_case_and_list();
  FRAME_COMMAND(cmd::RUN_NEWTON);
  wait_for_run_end();
  PFCTG_RESTORE_FLAG = L_FALSE;
  FRAME_COMMAND(cmd::RUN_CONTINGENCY);
  wait_for_run_end();
  PFCTG_RESTORE_FLAG = L_TRUE;
  EXPECT_TRUE(PFCTG_POST_CONTINGENCY_STATE);
  EXPECT_FALSE(branch_ends_closed(BRANCH[BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(EXTNUM{7, 0}),
                                                                BUS_FIND_INDEX(EXTNUM{8, 0}), FText<2>("1 "))]));
  const auto saved = shelltest::scratch_dir() / "post.ntw";
  std::filesystem::remove(saved);
  int status = 0;
  CASE_FILE_SAVE(status, saved.string());
  EXPECT_NE(status, 0);
  EXPECT_FALSE(std::filesystem::exists(saved));
  ui::BOXES_SHOWN_CLEAR();
  FRAME_COMMAND(cmd::RUN_CONTINGENCY);
  wait_for_run_end();
  EXPECT_TRUE(box_shown("Load Flow", "Can not run static contingency analysis because load flow is not converged."));
}

// IEEE 118: outage 9-10 leaves generator bus 10 alone in an island, where
// the solution re-totals its limits from nothing. The contingency run next
// (4-11, bus 10 back in the main network and regulating) must equal the
// same contingency run alone on a freshly opened case, and its rebuild must
// not find bus 10 without reactive margin.
TEST_F(PfctgCommand, ContingencyAfterALoneGeneratorIslandEqualsItRunAlone) {
  const std::string c9 = "'C009 9-10'\n BRANCH 9 10 1\n END /\n";
  const std::string c10 = "'C010 4-11'\n BRANCH 4 11 1\n END /\n";
  const auto run_last_state = [this](const std::string& list, std::vector<double>& v, std::vector<double>& a) {
    // Opened afresh over what the run before left (the overwrite question answered Yes).
    const bool over = BUS_COUNT() > 0;
    if (over) ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
    ui::BOXES_SHOWN_CLEAR();
    open(std::string(KELVORA_TEST_DATA) + "/ieee118cdf.iee");
    ASSERT_EQ(box_shown("Confirm Data Overwrite", "Current data will be lost"), over);
    for (int b = 1; b <= BRANCH_COUNT; ++b) ASSERT_TRUE(branch_ends_closed(BRANCH[b])) << b;
    const auto ctg = shelltest::scratch_dir() / "island118.ctg";
    std::ofstream(ctg) << list;
    open(ctg.string());
    ASSERT_TRUE(FILE_KIND_LOADED("CTG"));
    FRAME_COMMAND(cmd::RUN_NEWTON);
    wait_for_run_end();
    ui::MSGWIN_CLEAR();
    PFCTG_RESTORE_FLAG = L_FALSE;
    FRAME_COMMAND(cmd::RUN_CONTINGENCY);
    wait_for_run_end();
    PFCTG_RESTORE_FLAG = L_TRUE;
    ASSERT_EQ(PFCTG[PFCTG_COUNT()].SOLSTATE, PFCTG_CONVERGED);
    v.clear();
    a.clear();
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      v.push_back(BUS_GET_VOLTAGE(i));
      a.push_back(BUS_GET_ANGLE(i));
    }
  };
  std::vector<double> v_after, a_after, v_alone, a_alone;
  ASSERT_NO_FATAL_FAILURE(run_last_state(c9 + c10, v_after, a_after));
  EXPECT_FALSE(line_shown("chosen as swing bus"));
  EXPECT_FALSE(line_shown("Insuficient MVAR margin at swing bus"));
  ASSERT_NO_FATAL_FAILURE(run_last_state(c10, v_alone, a_alone));
  ASSERT_EQ(v_after.size(), v_alone.size());
  // Both start from the same base case and take the same Newton steps, so
  // they agree to round-off, not only to the mismatch tolerance.
  for (std::size_t i = 0; i < v_after.size(); ++i) {
    EXPECT_NEAR(v_after[i], v_alone[i], 1e-10) << "bus index " << i + 1;
    EXPECT_NEAR(a_after[i], a_alone[i], 1e-10) << "bus index " << i + 1;
  }
}

}  // namespace
}  // namespace kelvora
