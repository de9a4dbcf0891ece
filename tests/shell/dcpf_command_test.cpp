// Run > DC Power Flow after a user's edits. At a converged AC solution the
// DC power flow is linearised at its own point and gives the AC angles back
// (to the tolerance of that solution); it must do so after an edit that
// opened a line and closed it again, even when the opening left a loaded
// island dead in between.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/params.h"
#include "services/dispatch/case_files.h"
#include "network/bus/bus.h"
#include "script/script.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"
#include "shell_test_support.h"

namespace kelvora {
namespace {

using shelltest::line_shown;
using shelltest::wait_for_run_end;

class DcpfCommand : public shelltest::ShellTest {};

// psse_sample: 205-214 #2 is the only path to buses 213 and 214 (500 MW of
// load at 214): opening it switches them off, closing it brings them back.
TEST_F(DcpfCommand, AfterALineOpenedAndClosedAgainGivesTheAcAnglesBack) {
  ASSERT_NO_FATAL_FAILURE(shelltest::open_file(std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30"));
  PRM_MISMATCH_TOL = 1e-10;
  FRAME_COMMAND(cmd::RUN_NEWTON);
  wait_for_run_end();
  ASSERT_TRUE(line_shown("Case converged!"));
  std::vector<double> ac;
  for (int i = 1; i <= BUS_COUNT(); ++i) ac.push_back(BUS[i].UA);
  ui::MSGWIN_CLEAR();
  SCRIPT_TEXT_SET("BRANCH 205 214 2 BRKF=F BRKT=F\nBRANCH 205 214 2 BRKF=T BRKT=T\nEND\n");
  int status = 0;
  SCRIPT_RUN_LINES(status);
  EXPECT_TRUE(line_shown("switched off"));
  const int b214 = BUS_FIND_INDEX(EXTNUM{214, 0});
  ASSERT_TRUE(IS_TRUE(BUS[b214].STATUS));
  FRAME_COMMAND(cmd::RUN_DC_POWER_FLOW);
  wait_for_run_end();
  ASSERT_TRUE(line_shown("DC Power Flow completed"));
  int compared = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!IS_TRUE(BUS[i].STATUS)) continue;
    EXPECT_NEAR(BUS[i].UA, ac[static_cast<std::size_t>(i - 1)], 1e-7) << "bus " << BUS[i].NUM.main;
    ++compared;
  }
  EXPECT_GT(compared, 35);
}

bool summary_has(const std::string& needle) {
  ui::MSGWIN_CLEAR();
  FRAME_COMMAND(cmd::VIEW_SYSTEM_SUMMARY);
  return line_shown(needle);
}

// The MW of the summary's "Losses:" line; -1 without one.
double summary_losses_mw() {
  ui::MSGWIN_CLEAR();
  FRAME_COMMAND(cmd::VIEW_SYSTEM_SUMMARY);
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    const std::size_t at = l.find("Losses:");
    if (at != std::string::npos) return std::stod(l.substr(at + 7));
  }
  return -1.0;
}

// The status bar, the summary's heading and its totals say the same about
// the case: after the DC power flow it holds the DC solution, which on the
// converged IEEE 14-bus case gives that case's published losses (13.39 MW)
// back; a Newton power flow, or the state read put back, ends it. The state
// read put back after either run is no solution of it, as before any run.
TEST_F(DcpfCommand, StatusBarAndReportsSayTheCaseHoldsTheDcSolution) {
  ASSERT_NO_FATAL_FAILURE(shelltest::open_file(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee"));
  enum Heading { NONE, UNSOLVED, DC };
  struct Step {
    const char* name;
    std::vector<int> commands;  // of the frame, in turn
    const char* status_bar;     // the start of part 1, or nullptr when not checked
    Heading heading;
    bool published_losses;      // the summary's losses are the published solution's
  };
  const Step steps[] = {
      {"read, never solved", {}, nullptr, UNSOLVED, false},
      {"Newton", {cmd::RUN_NEWTON}, "Power flow converged", NONE, true},
      // Restore puts back the operating point read and leaves the flags of
      // the last run as they were; the heading follows the point.
      {"Newton, then the state read put back", {cmd::TOOLS_RESTORE_PF_STATE}, nullptr, UNSOLVED, false},
      {"Newton after the state read", {cmd::RUN_NEWTON}, "Power flow converged", NONE, true},
      {"DC power flow at the AC solution", {cmd::RUN_DC_POWER_FLOW}, "DC Power Flow completed", DC, true},
      {"Newton again", {cmd::RUN_NEWTON}, "Power flow converged", NONE, true},
      {"DC power flow, then the state read put back", {cmd::RUN_DC_POWER_FLOW, cmd::TOOLS_RESTORE_PF_STATE}, nullptr,
       UNSOLVED, false},
      {"DC power flow of the state read", {cmd::RUN_DC_POWER_FLOW}, "DC Power Flow completed", DC, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    for (int command : s.commands) {
      FRAME_COMMAND(command);
      wait_for_run_end();
    }
    if (s.status_bar != nullptr) {
      EXPECT_EQ(ui::STATUS_BAR_TEXT(1).rfind(s.status_bar, 0), 0u) << ui::STATUS_BAR_TEXT(1);
    }
    EXPECT_EQ(summary_has(UNSOLVED_CASE_TEXT), s.heading == UNSOLVED);
    EXPECT_EQ(summary_has(DC_SOLUTION_TEXT), s.heading == DC);
    if (s.published_losses) {
      EXPECT_NEAR(summary_losses_mw(), 13.39, 0.005);
    }
  }
}

}  // namespace
}  // namespace kelvora
