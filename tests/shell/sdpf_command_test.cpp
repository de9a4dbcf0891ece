// Run > Synthetic Dynamic Power Flow through the frame's command dispatch:
// the power-flow execution controls open in their SDPF form, a cancelled
// dialog runs nothing, a permitted run settles on the run thread and leaves
// the case converged.

#include <gtest/gtest.h>

#include <vector>

#include "core/messages.h"
#include "core/run_flags.h"
#include "files/case_slots.h"
#include "files/file_kinds.h"
#include "shell/menu_ids.h"
#include "shell/run.h"
#include "shell_test_support.h"

namespace kelvora {
namespace {

using shelltest::line_shown;
using shelltest::wait_for_run_end;

using SdpfCommand = shelltest::ShellTest;

TEST_F(SdpfCommand, DialogInItsSdpfFormThenTheRun) {
  INPUT_FILE_SET(shelltest::ieee14_network_file());
  ASSERT_NE(FILE_INPUT_START(), 0);
  wait_for_run_end();

  std::vector<int> modes;
  FrameHooks hooks;
  hooks.pf_control_dialog = [&modes](int mode) { modes.push_back(mode); };
  FRAME_HOOKS_SET(hooks);
  FRAME_COMMAND(cmd::RUN_SYNTHETIC_DYNAMIC_PF);
  wait_for_run_end();
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0], 1);
  EXPECT_FALSE(line_shown("Executing Controlled Power Flow..."));
  EXPECT_FALSE(line_shown("not available"));

  hooks.pf_control_dialog = [&modes](int mode) {
    modes.push_back(mode);
    RUN_PERMIT_SET();
  };
  FRAME_HOOKS_SET(hooks);
  FRAME_COMMAND(cmd::RUN_SYNTHETIC_DYNAMIC_PF);
  wait_for_run_end();
  EXPECT_TRUE(line_shown("Executing Controlled Power Flow..."));
  EXPECT_TRUE(line_shown("Info(SDPF): Converged."));
  EXPECT_TRUE(IS_TRUE(PF_CONVERGED_FLAG()));
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
}

}  // namespace
}  // namespace kelvora
