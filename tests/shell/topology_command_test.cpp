// Tools > Topology Processing runs the conversion on the run thread, shows no
// status box and ends with its completion line.

#include <gtest/gtest.h>

#include <fstream>

#include "core/messages.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/ui/ui.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"
#include "shell/run.h"
#include "shell_test_support.h"

namespace kelvora {
namespace {

using shelltest::line_shown;
using shelltest::wait_for_run_end;

class TopologyCommand : public shelltest::ShellTest {};

TEST_F(TopologyCommand, MenuConvertsTheLoadedCase) {
  // Two buses joined by two closed breakers through a bare node, and a line.
  const auto ntw = shelltest::scratch_dir() / "nodes.ntw";
  std::ofstream(ntw) << " 2\n 01/01/01\nNodes\n"
                        "  1, 'A', 138.0, 3, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0\n"
                        "  2, 'B', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0\n"
                        "  3, 'C', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0\n"
                        "  4, 'D', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0\n"
                        " 0\n  4, '1', 1, 1, 1, 20.0, 5.0, 0.0, 0.0, 0.0, 0.0, 1\n 0\n"
                        "  1, '1', 20.0, 0.0 /\n 0\n 0\n"
                        "  1, 2, '1', 0.01, 0.1, 0.0 /\n"
                        "  2, 3, '1', 0.0, 0.0, 0.0, 0, 0, 0, 0, 0.0, 0.0, 0, 0.0, 0.0, 1, 1, 0.0, 1, 1, 1, 1\n"
                        "  3, 4, '1', 0.0, 0.0, 0.0, 0, 0, 0, 0, 0.0, 0.0, 0, 0.0, 0.0, 1, 1, 0.0, 1, 1, 1, 1\n"
                        " 0\n 0\n 0\n 0\n 0\n     1, 'Z1'\n\n     1, 'OWNER1'\n 0\n 0\n";
  INPUT_FILE_SET(ntw.string());
  ASSERT_NE(FILE_INPUT_START(), 0);
  wait_for_run_end();
  ASSERT_EQ(BUS_COUNT(), 4);
  ui::MSGWIN_CLEAR();
  FRAME_COMMAND(cmd::TOOLS_TOPOLOGY);
  wait_for_run_end();
  EXPECT_TRUE(line_shown("Begin of model conversion..."));
  EXPECT_TRUE(line_shown("Topology processing completed"));
  EXPECT_FALSE(line_shown("not available"));
  // Bus 2 (the line's end) is kept; the bare node 3 and the load bus 4 join it.
  ASSERT_EQ(BUS_COUNT(), 2);
  EXPECT_EQ(BUS[2].NUM.main, 2);
  ASSERT_EQ(BRANCH_COUNT, 1);
  EXPECT_EQ(BRANCH[1].TOBUS.main, 2);
}

}  // namespace
}  // namespace kelvora
