// Changes no file holds yet: which edits count, what a read or a save does
// to them, and the question File > Exit asks before they would be lost.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/network/acdata.h"
#include "files/file_kinds.h"
#include "network/bus/bus.h"
#include "network/load/load.h"
#include "script/script.h"
#include "services/script_text.h"
#include "shell/menu_ids.h"
#include "shell/unsaved.h"
#include "shell_test_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

constexpr int kBusBox = 1003;            // the AC Data frame's bus box
constexpr int kLoadP = 1355, kLoadApply = 1100;  // the Load page's MW field and Apply

std::string data_file(const char* name) { return std::string(KELVORA_TEST_DATA) + "/" + name; }

std::vector<std::string> kinds() {
  std::vector<std::string> out;
  for (const UnsavedChange& c : UNSAVED_CHANGES()) out.push_back(c.kind);
  return out;
}

// Edit > AC Components as a user works it: bus 9 chosen in the bus box, its
// load's MW typed on the Load page and applied (or nothing typed at all).
void ac_data(const char* megawatts) {
  ui::HEADLESS_DIALOG_SCRIPT(acdata_res::FRAME, [megawatts](ui::Dialog& frame) {
    int s = 0;
    const int n = ui::DLG_LIST_COUNT(frame, kBusBox, s);
    for (int i = 1; i <= n; ++i) {
      std::string item;
      ui::DLG_LIST_GET_ITEM(frame, kBusBox, i, item, s);
      int number = 0;
      if (std::sscanf(item.c_str(), "%d", &number) == 1 && number == 9) {
        ui::DLG_USER_SELECT(frame, kBusBox, i, s);
        break;
      }
    }
    if (megawatts == nullptr) return;
    ui::Dialog& load = ACDATA_DIALOG(acdata_res::LOAD);
    ui::DLG_USER_EDIT(load, kLoadP, megawatts, s);
    ui::DLG_USER_CLICK(load, kLoadApply, s);
  });
  FRAME_COMMAND(cmd::EDIT_AC_COMPONENTS);
}

double bus9_load_mw() { return LOAD[BUS_FIND_INDEX(EXTNUM{9, 0})].PC * 100.0; }

class Unsaved : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(fresh_case());
  }
  // The IEEE 14-bus case read anew (over a loaded one, as File > Open does),
  // with no script text.
  void fresh_case() {
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    SCRIPT_TEXT_RESET();
    if (BUS_COUNT() > 0) ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
    ASSERT_NO_FATAL_FAILURE(shelltest::open_file(data_file("ieee14cdf.iee")));
    ASSERT_EQ(BUS_COUNT(), 14);
    ui::BOXES_SHOWN_CLEAR();
  }
  void TearDown() override {
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    ui::HEADLESS_ANSWERS_CLEAR();
    SCRIPT_TEXT_RESET();
    ShellTest::TearDown();
  }
};

// Edit > Sensitivity Data takes the stamp of the data through a file in the
// temporary folder. Another user planted a link to a file of ours under the
// name the program once used there: it is not written through, and the
// program's own file is gone afterwards.
TEST_F(Unsaved, TheSensitivityStampNeverWritesThroughALinkInTheTemporaryFolder) {
  namespace fs = std::filesystem;
  const fs::path tmp = fs::temp_directory_path() / ("kelvora_tmpdir_" + std::to_string(::getpid()));
  fs::remove_all(tmp);
  fs::create_directories(tmp / "shared");
  fs::create_directories(tmp / "home");
  ::chmod((tmp / "shared").c_str(), 01777);
  const fs::path victim = tmp / "home" / "notes.txt";
  std::ofstream(victim) << "mine\n";
  const fs::path planted = tmp / "shared" / ("kelvora-stamp-" + std::to_string(::getpid()) + ".tmp");
  fs::create_symlink(victim, planted);
  const char* kept = std::getenv("TMPDIR");
  const std::string kept_text = kept != nullptr ? kept : "";
  ::setenv("TMPDIR", (tmp / "shared").c_str(), 1);
  const std::uint64_t first = EDIT_DATA_STAMP("SEN");
  const std::uint64_t second = EDIT_DATA_STAMP("SEN");
  if (kept != nullptr) {
    ::setenv("TMPDIR", kept_text.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(first, second);
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "mine\n");
  EXPECT_TRUE(fs::is_symlink(planted));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp / "shared")) ++entries;
  EXPECT_EQ(entries, 1);
  fs::remove_all(tmp);
}

// Each way the data change, and what the question names afterwards; a
// dialog closed without a change, and a run, change nothing a file holds.
TEST_F(Unsaved, EditsOfEachKindAreNamedAndNothingElse) {
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> kinds;
  };
  const std::vector<Case> cases = {
      {"nothing done", [] {}, {}},
      {"AC Data closed without a change", [] { ac_data(nullptr); }, {}},
      {"a power flow run",
       [] {
         FRAME_COMMAND(cmd::RUN_NEWTON);
         shelltest::wait_for_run_end();
       },
       {}},
      {"bus 9's load typed and applied in AC Data", [] { ac_data("55.5"); }, {"PFD"}},
      {"a script's data line",
       [] {
         SCRIPT_TEXT_SET("LOADUNIT 9 ID=1 PL=40\nEND\n");
         int status = 0;
         SCRIPT_RUN_LINES(status);
       },
       {"PFD", "SPT"}},
      {"script text typed", [] { SCRIPT_TEXT_SET("NEWTON\nEND"); }, {"SPT"}},
      {"blanks typed in an empty script", [] { SCRIPT_TEXT_SET("  \r\n "); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(fresh_case());
    ASSERT_TRUE(kinds().empty());
    c.act();
    EXPECT_EQ(kinds(), c.kinds);
  }
}

// A save of the kind, or a read of it, puts the file level with the data.
TEST_F(Unsaved, ASaveOrAReadOfTheKindClearsIt) {
  ac_data("55.5");
  ASSERT_EQ(kinds(), std::vector<std::string>{"PFD"});
  int status = 0;
  // Another kind's file keeps the network's change.
  CASE_FILE_SAVE(status, (shelltest::scratch_dir() / "unsaved.ctg").string());
  EXPECT_EQ(kinds(), std::vector<std::string>{"PFD"});
  CASE_FILE_SAVE(status, (shelltest::scratch_dir() / "unsaved.ntw").string());
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(kinds().empty());

  ac_data("60");
  ASSERT_EQ(kinds(), std::vector<std::string>{"PFD"});
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);  // Confirm Data Overwrite
  ASSERT_NO_FATAL_FAILURE(shelltest::open_file((shelltest::scratch_dir() / "unsaved.ntw").string()));
  EXPECT_TRUE(kinds().empty());
  EXPECT_NEAR(bus9_load_mw(), 55.5, 1e-9);

  SCRIPT_TEXT_SET("NEWTON\nEND");
  const std::string spt = (shelltest::scratch_dir() / "unsaved.spt").string();
  SCRIPT_SAVE_FILE(spt, status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(kinds().empty());
  SCRIPT_TEXT_SET("NEWTON\nTDS\nEND");
  EXPECT_EQ(kinds(), std::vector<std::string>{"SPT"});
  SCRIPT_TEXT_LOAD(spt, status);
  EXPECT_TRUE(kinds().empty());
}

// File > Exit: nothing changed ends without a word; otherwise the question
// names the changes, No ends without saving, Cancel stays, and Yes saves
// through the Save File dialog (its cancel stays too).
TEST_F(Unsaved, ExitAsksOnlyWhenSomethingChanged) {
  EXPECT_TRUE(EXIT_CONFIRM());
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());

  ac_data("55.5");
  ASSERT_NEAR(bus9_load_mw(), 55.5, 1e-9);
  const fs::path saved = shelltest::scratch_dir() / "exit_saved.ntw";
  fs::remove(saved);
  std::vector<std::string> proposals;
  bool choose = true;
  FrameHooks hooks;
  hooks.file_save_dialog = [&](std::string_view proposal, std::string& chosen) {
    proposals.emplace_back(proposal);
    chosen = saved.string();
    return choose;
  };
  FRAME_HOOKS_SET(hooks);

  struct Case {
    const char* name;
    ui::BoxAnswer answer;
    bool chooses;
    bool exits;
    bool written;
  };
  const Case cases[] = {
      {"Cancel", ui::BoxAnswer::CANCEL, true, false, false},
      {"Yes, then the Save File dialog cancelled", ui::BoxAnswer::YES, false, false, false},
      {"No", ui::BoxAnswer::NO, true, true, false},
      {"Yes", ui::BoxAnswer::YES, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::BOXES_SHOWN_CLEAR();
    proposals.clear();
    choose = c.chooses;
    ui::HEADLESS_ANSWER_PUSH(c.answer);
    EXPECT_EQ(EXIT_CONFIRM(), c.exits);
    const std::vector<ui::BoxRecord> boxes = ui::BOXES_SHOWN();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ui::BoxKind::QUESTION_YESNOCANCEL);
    EXPECT_EQ(boxes[0].text, "Changes to network data have not been saved. Save them before exiting?");
    EXPECT_EQ(fs::exists(saved), c.written);
    if (c.answer == ui::BoxAnswer::YES) {
      ASSERT_EQ(proposals.size(), 1u);
      // The network file read is proposed.
      EXPECT_EQ(fs::path(proposals[0]).filename(), "ieee14cdf.iee");
    }
  }
  // What Yes wrote is the edited case.
  EXPECT_TRUE(kinds().empty());
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  ASSERT_NO_FATAL_FAILURE(shelltest::open_file(data_file("ieee14cdf.iee")));
  ASSERT_NEAR(bus9_load_mw(), 29.5, 1e-9);
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  ASSERT_NO_FATAL_FAILURE(shelltest::open_file(saved.string()));
  EXPECT_NEAR(bus9_load_mw(), 55.5, 1e-9);
}

// Several kinds changed are named together, and Yes offers a dialog for each.
TEST_F(Unsaved, TheQuestionNamesEveryKindAndYesSavesEach) {
  ac_data("55.5");
  SCRIPT_TEXT_SET("NEWTON\nEND");
  const std::vector<UnsavedChange> changes = UNSAVED_CHANGES();
  EXPECT_EQ(UNSAVED_QUESTION(changes),
            "Changes to network data and the script text have not been saved. Save them before exiting?");
  std::vector<std::string> proposals;
  FrameHooks hooks;
  hooks.file_save_dialog = [&](std::string_view proposal, std::string& chosen) {
    proposals.emplace_back(proposal);
    chosen = (shelltest::scratch_dir() / (proposals.size() == 1 ? "each.ntw" : "each.spt")).string();
    return true;
  };
  FRAME_HOOKS_SET(hooks);
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  EXPECT_TRUE(EXIT_CONFIRM());
  ASSERT_EQ(proposals.size(), 2u);
  // The script's own kind is proposed (its file when one was saved, else "*.spt").
  EXPECT_EQ(fs::path(proposals[1]).extension(), ".spt");
  EXPECT_TRUE(kinds().empty());
}

}  // namespace
}  // namespace kelvora
