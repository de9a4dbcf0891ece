// Tools > Build Knowledge Base writes the planning knowledge base of the case
// in memory into the program directory, on the run thread.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/file_kinds.h"
#include "network/bus/bus.h"
#include "platform/settings/settings.h"
#include "shell/commands.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"
#include "shell/run.h"
#include "shell_test_support.h"

namespace kelvora {
namespace {

class KnowledgeBaseCommand : public shelltest::ShellTest {};

TEST_F(KnowledgeBaseCommand, WritesEveryBusAndBranchEndOfTheCase) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvora_kb_command_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  settings::SET_APP_DIRECTORY_FOR_RUN(dir);
  INPUT_FILE_SET(shelltest::ieee14_network_file());
  ASSERT_NE(FILE_INPUT_START(), 0);
  shelltest::wait_for_run_end();
  ASSERT_EQ(BUS_COUNT(), 14);

  ASSERT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));
  FRAME_COMMAND(cmd::TOOLS_KNOWLEDGE_BASE);
  // The run menu stays as it was while the knowledge base is written.
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));
  shelltest::wait_for_run_end();
  settings::SET_APP_DIRECTORY_FOR_RUN({});
  EXPECT_TRUE(shelltest::line_shown("Planning KB file ready"));
  // 14 bus lines and two branch ends for each of the 20 branches.
  std::ifstream in(dir / "PlanningKB.dat");
  int lines = 0;
  for (std::string l; std::getline(in, l);) ++lines;
  EXPECT_EQ(lines, 14 + 2 * 20);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvora
