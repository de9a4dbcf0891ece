// Process roles: log names, the start-up of one process, and a run under the
// MPI launcher with a master and two slaves.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/run_flags.h"
#include "shell/process.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"
#include "platform/rt/rt.h"
#include "platform/rt/sanitizers.h"

extern char** environ;

namespace kelvora {
namespace {

std::filesystem::path fresh_dir(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvora_process_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(ProcessRoles, EveryRankHasALogOfItsOwn) {
  const struct {
    int rank;
    const char* name;
  } cases[] = {{0, "master.log"}, {1, "slave.log"}, {2, "slave2.log"}, {17, "slave17.log"}};
  for (const auto& c : cases) EXPECT_EQ(PROCESS_LOG_NAME(c.rank), c.name);
}

// A message-passing thread that could not be created is told in a box
// captioned "DSA" once boxes can be shown, and only once.
TEST(ProcessRoles, AThreadThatCannotBeCreatedIsToldInABox) {
  ui::BOXES_SHOWN_CLEAR();
  SHELL_PROCESS_NOTE_THREAD_FAILURE(11);
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());
  SHELL_PROCESS_SHOW_START_BOX();
  SHELL_PROCESS_SHOW_START_BOX();
  const std::vector<ui::BoxRecord> boxes = ui::BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "DSA");
  EXPECT_EQ(boxes[0].text, "Error in creating DSA thread:    11");
  EXPECT_FALSE(ui::BOX_IS_QUESTION(boxes[0].kind));
  ui::BOXES_SHOWN_CLEAR();
}

TEST(ProcessRoles, DirectoryChangeCodes) {
  const auto dir = fresh_dir("chdir");
  const auto before = std::filesystem::current_path();
  std::ofstream(dir / "plain.txt") << "x";
  EXPECT_EQ(DIRECTORY_CHANGE((dir / "nothing").string()), 1);
  EXPECT_EQ(DIRECTORY_CHANGE((dir / "plain.txt").string()), 2);
  EXPECT_EQ(DIRECTORY_CHANGE("   " + dir.string() + "   "), 0);
  EXPECT_EQ(std::filesystem::current_path(), dir);
  std::filesystem::current_path(before);
  std::string field;
  COMPUTER_NAME_GET(field, 40);
  EXPECT_EQ(field.size(), 40u);
}

// One process: the master, the command-line file kept, "master.log" made in
// the current directory, the message-passing thread ended with the work.
TEST(ProcessRoles, OneProcessIsTheMasterAndKeepsTheCommandLineFile) {
  const auto dir = fresh_dir("single");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  int exit_code = -1;
  ASSERT_TRUE(SHELL_PROCESS_BEGIN(exit_code, "case.ntw"));
  EXPECT_TRUE(MPI_IS_MASTER());
  EXPECT_EQ(MPI_PROCESS_COUNT(), 1);
  EXPECT_TRUE(COMMAND_LINE_FILE_GIVEN);
  EXPECT_EQ(COMMAND_LINE_FILE.trimmed(), "case.ntw");
  EXPECT_FALSE(IS_TRUE(RUN_HOLD_FLAG.load()));
  EXPECT_EQ(DSA_COMMAND.load(), -1);
  // The help file is the guide's contents page in the program directory.
  EXPECT_EQ(std::filesystem::path(HELP_FILE_PATH.trimmed()),
            std::filesystem::path(APP_DIRECTORY.trimmed()) / "help" / "Kelproj.html");
  SHELL_PROCESS_END();
  EXPECT_TRUE(std::filesystem::exists(dir / "master.log"));
  EXPECT_FALSE(std::filesystem::exists(dir / "slave.log"));
  std::filesystem::current_path(before);
}

// The current directory is one every user may write to, and another user
// planted "master.log" there as a link to a file of ours and "slave.log" as
// a link to nothing: the log is not written through either link.
TEST(ProcessRoles, ALogNamePlantedAsALinkIsNotWrittenThrough) {
  const auto dir = fresh_dir("planted");
  const auto victim = fresh_dir("planted_home") / "notes.txt";
  std::ofstream(victim) << "mine\n";
  ::chmod(dir.c_str(), 01777);
  std::filesystem::create_symlink(victim, dir / "master.log");
  std::filesystem::create_symlink(victim.parent_path() / "planted.log", dir / "slave.log");
  for (const char* name : {"master.log", "slave.log"}) {
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    LOG_FILE_OPEN(name);
    EXPECT_FALSE(rt::UNIT_IS_OPEN(PROCESS_LOG_UNIT));
    rt::UNIT_CLOSE(PROCESS_LOG_UNIT);
    std::filesystem::current_path(before);
  }
  std::ifstream in(victim);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "mine\n");
  EXPECT_FALSE(std::filesystem::exists(victim.parent_path() / "planted.log"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "master.log"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "slave.log"));
}

// Run by the test below under the launcher: every rank starts, the master
// works a moment and ends, the slaves end with it.
TEST(ProcessRoles, RoleUnderLauncher) {
  if (std::getenv("KELVORA_ROLE_CHILD") == nullptr) GTEST_SKIP() << "run under the MPI launcher only";
  int exit_code = -1;
  if (!SHELL_PROCESS_BEGIN(exit_code, "ignored.ntw")) {
    std::ofstream("slave_ended_" + std::to_string(MPI_GET_RANK())) << "ended";
    return;
  }
  EXPECT_EQ(MPI_PROCESS_COUNT(), 3);
  EXPECT_FALSE(COMMAND_LINE_FILE_GIVEN);  // several processes: no command-line file
  std::ofstream("master_ran") << "ran";
  SHELL_PROCESS_END();
}

TEST(ProcessRoles, MasterAndTwoSlavesUnderTheLauncherAllEnd) {
  const auto dir = fresh_dir("mpi");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The launcher of the MPI the program is built with: `mpiexec` may belong to another MPI.
  const std::string launcher = KELVORA_MPIEXEC;
  if (launcher.empty()) GTEST_SKIP() << "no MPI launcher was found at configuration";
#if defined(KELVORA_UNDER_TSAN)
  // Three instrumented processes on a small machine can take longer than the
  // 10 s a run's shutdown is given before it is ended, as the other runs
  // under the launcher do.
  GTEST_SKIP() << "whole runs of several processes are beyond the thread sanitizer's pace";
#endif
  std::vector<std::string> args = {launcher, "-n", "3", self, "--gtest_filter=ProcessRoles.RoleUnderLauncher"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.emplace_back("KELVORA_ROLE_CHILD=1");
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  // The ranks' own test output goes to a file beside their logs.
  const std::string out = (dir / "launcher.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::current_path(before);
  ASSERT_EQ(spawned, 0) << launcher;
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "master_ran"));
  EXPECT_TRUE(std::filesystem::exists(dir / "slave_ended_1"));
  EXPECT_TRUE(std::filesystem::exists(dir / "slave_ended_2"));
  // One log per rank. The parameter file (there or not) reports itself on
  // the console only: no rank's log speaks of it.
  for (const char* log : {"master.log", "slave.log", "slave2.log"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / log)) << log;
    std::ifstream in(dir / log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("Kelvora.prm"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace kelvora
