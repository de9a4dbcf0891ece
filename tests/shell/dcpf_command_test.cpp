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

}  // namespace
}  // namespace kelvora
