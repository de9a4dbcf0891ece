// Run > Optimal Power Flow through the frame's command dispatch: enabled once
// objective data is read, runs on the run thread when its dialog permits it,
// and leaves the case converged at the optimum.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/messages.h"
#include "core/run_flags.h"
#include "files/case_slots.h"
#include "files/file_kinds.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"
#include "shell/run.h"
#include "shell_test_support.h"
#include "steady/opf.h"
#include "steady/pf_newton.h"

namespace kelvora {
namespace {

using shelltest::line_shown;
using shelltest::wait_for_run_end;

class OpfCommand : public shelltest::ShellTest {
 protected:
  void open(const std::string& file) {
    INPUT_FILE_SET(file);
    ASSERT_NE(FILE_INPUT_START(), 0);
    wait_for_run_end();
  }
  void TearDown() override {
    OPF_OBJECTIVE_TYPE = 0;
    shelltest::ShellTest::TearDown();
  }
};

TEST_F(OpfCommand, ReadObjectiveEnablesTheRunWhichEndsConverged) {
  open(shelltest::ieee14_network_file());
  EXPECT_FALSE(MENU_ITEM_ENABLED(cmd::RUN_OPF));
  const auto opf = std::filesystem::temp_directory_path() / ("kelvora_opf_cmd_" + std::to_string(::getpid()) + ".opf");
  {
    std::ofstream out(opf);
    out << "MVARDISP\n BUS 2 1.0\n BUS 3 1.0\n END\n";
  }
  open(opf.string());
  EXPECT_TRUE(line_shown("OPF data is ok."));
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_OPF));
  // The swing's active range, which the network file leaves open.
  const int swing = BUS_FIND_INDEX(EXTNUM{1, 0});
  GEN[swing].PMIN = 0.0;
  GEN[swing].PMAX = 4.0;

  // A cancelled dialog runs nothing.
  int dialogs = 0;
  FrameHooks hooks;
  hooks.opf_control_dialog = [&dialogs] { ++dialogs; };
  FRAME_HOOKS_SET(hooks);
  FRAME_COMMAND(cmd::RUN_OPF);
  wait_for_run_end();
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(line_shown("Beginning iteractive process..."));

  hooks.opf_control_dialog = [] { RUN_PERMIT_SET(); };
  FRAME_HOOKS_SET(hooks);
  FRAME_COMMAND(cmd::RUN_OPF);
  wait_for_run_end();
  EXPECT_TRUE(line_shown("Beginning iteractive process..."));
  EXPECT_TRUE(line_shown("OPF Converged..."));
  EXPECT_TRUE(IS_TRUE(PF_CONVERGED_FLAG()));
  for (int i = 1; i <= BUS_COUNT(); ++i) EXPECT_LE(std::fabs(PF_BUS_P_MISMATCH(i)), 1e-3) << i;
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_OPF));
  std::filesystem::remove(opf);
}

}  // namespace
}  // namespace kelvora
