// Run > Sensitivity Analysis through the frame's command dispatch: enabled
// once a study is read, runs on the run thread when its dialog permits it,
// leaves its table in the report file and shows the Sensitivity group of the
// Report Tables after the run, also after one that failed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/messages.h"
#include "core/run_flags.h"
#include "files/file_kinds.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/threads/threads.h"
#include "platform/ui/headless.h"
#include "reports/report_buffer.h"
#include "shell/commands.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"
#include "shell/run.h"
#include "shell_test_support.h"
#include "steady/sens.h"

namespace kelvora {
namespace {

using shelltest::line_shown;
using shelltest::wait_for_run_end;

class SensCommand : public shelltest::ShellTest {
 protected:
  void open(const std::string& file) {
    INPUT_FILE_SET(file);
    ASSERT_NE(FILE_INPUT_START(), 0);
    wait_for_run_end();
  }
  void TearDown() override {
    SENS_DATA_CLEAR();
    shelltest::ShellTest::TearDown();
  }
};

TEST_F(SensCommand, ReadStudyEnablesTheRunWhichWritesTheTable) {
  open(shelltest::ieee14_network_file());
  FRAME_COMMAND(4115);
  wait_for_run_end();
  ASSERT_TRUE(line_shown("Case converged!"));
  EXPECT_FALSE(MENU_ITEM_ENABLED(cmd::RUN_SENSITIVITY));
  const auto sen = std::filesystem::temp_directory_path() / ("kelvora_sens_cmd_" + std::to_string(::getpid()) + ".sen");
  {
    std::ofstream out(sen);
    out << "DPF/DPG\n CONTROL SET\n BUS 2 10\n END\n SENSITIVITY FUNCTIONS\n BRANCH 1 2 1\n BRANCH 2 3 1\n END\n";
  }
  open(sen.string());
  EXPECT_TRUE(line_shown("Sensitivity data is ok."));
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_SENSITIVITY));

  // A cancelled dialog runs nothing.
  int dialogs = 0;
  FrameHooks hooks;
  hooks.sens_exec_dialog = [&dialogs] { ++dialogs; };
  FRAME_HOOKS_SET(hooks);
  FRAME_COMMAND(cmd::RUN_SENSITIVITY);
  wait_for_run_end();
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(SENS_REPORT_IS_OPEN());

  // The run's table is shown in the Report Tables window once the run has
  // ended, so the window is not refused as during a run.
  int shown_group = 0;
  bool busy_when_shown = true;
  hooks.sens_exec_dialog = [] { RUN_PERMIT_SET(); };
  hooks.report_tables_open = [] {};
  hooks.report_tables_select_root = [&](int group) {
    shown_group = group;
    busy_when_shown = threads::RUN_SLOT_BUSY();
  };
  FRAME_HOOKS_SET(hooks);
  ui::BOXES_SHOWN_CLEAR();
  FRAME_COMMAND(cmd::RUN_SENSITIVITY);
  wait_for_run_end();
  EXPECT_EQ(shown_group, repgroup::SENSITIVITY);
  EXPECT_FALSE(busy_when_shown);
  for (const ui::BoxRecord& b : ui::BOXES_SHOWN()) EXPECT_EQ(b.text.find(RUN_BUSY_TEXT), std::string::npos) << b.text;
  SensReportTable t;
  ASSERT_TRUE(SENS_REPORT_READ(t));
  EXPECT_EQ(t.rows, 1);
  EXPECT_EQ(t.columns, 6);
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_SENSITIVITY));
  std::filesystem::remove(sen);

  // A run that fails shows the group as well, without a table: bus 8 hangs
  // on line 7-8 alone, and without that line's admittance nothing ties its
  // angle to the rest, so the Jacobian is singular.
  const int line78 = BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(EXTNUM{7, 0}), BUS_FIND_INDEX(EXTNUM{8, 0}), FText<2>("1"));
  ASSERT_GT(line78, 0);
  BRANCH[line78].G = 0.0;
  BRANCH[line78].B = 0.0;
  shown_group = 0;
  busy_when_shown = true;
  ui::MSGWIN_CLEAR();
  FRAME_COMMAND(cmd::RUN_SENSITIVITY);
  wait_for_run_end();
  EXPECT_TRUE(line_shown("Error (Sensitivity): Jacobian could not be factorised; no sensitivities computed."));
  EXPECT_FALSE(SENS_REPORT_IS_OPEN());
  EXPECT_EQ(shown_group, repgroup::SENSITIVITY);
  EXPECT_FALSE(busy_when_shown);
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
}

}  // namespace
}  // namespace kelvora
