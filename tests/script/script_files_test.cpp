// File and directory commands, the record commands, and the script text:
// loading and saving .spt files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/status.h"
#include "files/file_kinds.h"
#include "network/bus/bus.h"
#include "services/dispatch/case_files.h"
#include "script_case.h"
#include "../fixtures/file_size_limit.h"

namespace kelvora::scripttest {
namespace {

namespace fs = std::filesystem;

class ScriptFiles : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    old_dir_ = fs::current_path();
    dir_ = temp_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::current_path(old_dir_); }
  fs::path old_dir_, dir_;
};

TEST_F(ScriptFiles, ChdirChangesTheRunsDirectoryOrSaysWhy) {
  EXPECT_EQ(exec("CHDIR '" + dir_.string() + "'").status, 0);
  EXPECT_EQ(fs::current_path(), dir_);
  spill(dir_ / "plain.txt", "x");
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(exec("CHDIR no_such_dir", 4).status, 0);
  EXPECT_TRUE(saw("Error(Script): Directory does not exist, line:    4"));
  EXPECT_EQ(exec("CHDIR plain.txt", 5).status, 0);
  EXPECT_TRUE(saw("Error(Script): No directory name at line:    5"));
  EXPECT_EQ(fs::current_path(), dir_);
}

// Two folders hold a case of the same name. After CHDIR to the second, the
// network file the program remembers is still the one read from the first:
// reading it again (as an assessment's master does) gives that case, and a
// working set saved there names it.
TEST_F(ScriptFiles, ChdirKeepsTheRememberedFilesOfTheOldFolder) {
  const std::string ieee14 = slurp(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  fs::create_directories(dir_ / "A");
  fs::create_directories(dir_ / "B");
  spill(dir_ / "A" / "case.iee", ieee14);
  spill(dir_ / "B" / "case.iee", slurp(std::string(KELVORA_TEST_DATA) + "/ieee30cdf.iee"));
  fs::current_path(dir_ / "A");
  ASSERT_EQ(exec("OPEN case.iee").status, 0);
  ASSERT_EQ(BUS_COUNT(), 14);
  ASSERT_EQ(exec("CHDIR ../B", 2).status, 0);
  EXPECT_EQ(fs::current_path(), dir_ / "B");
  std::error_code ec;
  EXPECT_TRUE(fs::equivalent(FILE_KIND_NAME("PFD").trimmed(), dir_ / "A" / "case.iee", ec));
  bool network = false;
  ASSERT_EQ(CASE_FILE_REOPEN_KIND("PFD", network, true), 0);
  EXPECT_TRUE(network);
  EXPECT_EQ(BUS_COUNT(), 14);
  EXPECT_EQ(exec("SAVE set.wfs", 3).status, 0);
  EXPECT_EQ(slurp(dir_ / "B" / "set.wfs"), (dir_ / "A" / "case.iee").string() + "\n");
  // Names given whole stay as they were; a failed CHDIR changes nothing.
  ASSERT_EQ(exec("OPEN " + (dir_ / "B" / "case.iee").string(), 4).status, 0);
  EXPECT_EQ(exec("CHDIR no_such_dir", 5).status, 0);
  EXPECT_EQ(exec("CHDIR ..", 6).status, 0);
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), (dir_ / "B" / "case.iee").string());
  EXPECT_EQ(BUS_COUNT(), 30);
}

// A working set saved by a script that opened its files by relative names,
// then opened from another folder that holds a case of the same name: the
// set brings back the files it was saved with.
TEST_F(ScriptFiles, WorkingSetOpenedFromAnotherFolderTakesItsOwnFiles) {
  fs::create_directories(dir_ / "proj");
  fs::create_directories(dir_ / "other");
  spill(dir_ / "proj" / "case.iee", slurp(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee"));
  spill(dir_ / "other" / "case.iee", slurp(std::string(KELVORA_TEST_DATA) + "/ieee30cdf.iee"));
  fs::current_path(dir_ / "proj");
  ASSERT_EQ(exec("OPEN case.iee").status, 0);
  ASSERT_EQ(exec("SAVE set.wfs", 2).status, 0);
  EXPECT_EQ(slurp(dir_ / "proj" / "set.wfs"), (dir_ / "proj" / "case.iee").string() + "\n");
  fs::current_path(dir_ / "other");
  ASSERT_EQ(exec("OPEN ../proj/set.wfs", 3).status, 0);
  EXPECT_EQ(BUS_COUNT(), 14);
}

TEST_F(ScriptFiles, CopyAndDeleteWithoutAShell) {
  fs::current_path(dir_);
  spill("a.dat", "alpha");
  EXPECT_EQ(exec("COPY a.dat\tb.dat").status, 0);
  EXPECT_EQ(slurp("b.dat"), "alpha");
  fs::create_directories("sub dir");
  EXPECT_EQ(exec("COPY a.dat 'sub dir'").status, 0);
  EXPECT_EQ(slurp(fs::path("sub dir") / "a.dat"), "alpha");
  // Names that would mean something to a shell are only names here.
  EXPECT_EQ(exec("COPY a.dat \"c & d.dat\"").status, 0);
  EXPECT_TRUE(fs::exists("c & d.dat"));

  EXPECT_EQ(exec("DEL b.dat").status, 0);
  EXPECT_FALSE(fs::exists("b.dat"));
  EXPECT_EQ(exec("DEL b.dat").status, 0);  // already gone: nothing to do
  spill("r1.rep", "1");
  spill("r2.rep", "2");
  EXPECT_EQ(exec("DEL r?.rep").status, 0);
  EXPECT_FALSE(fs::exists("r1.rep"));
  EXPECT_FALSE(fs::exists("r2.rep"));
  EXPECT_TRUE(fs::exists("a.dat"));
}

TEST_F(ScriptFiles, FailedCopyStopsTheScript) {
  fs::current_path(dir_);
  EXPECT_EQ(exec("COPY missing.dat b.dat", 3).status, script_status::STOP);
  EXPECT_TRUE(saw("Error(Script): Unable to copy file at line:    3"));
  EXPECT_EQ(exec("COPY only_one.dat").status, script_status::STOP);
}

// A copy over a file on a disk that fills part way stops the script and
// leaves the file that was there whole, with no work file beside it.
TEST_F(ScriptFiles, CopyOverAFileOnAFullDiskKeepsIt) {
  fs::current_path(dir_);
  spill("big.dat", std::string(4000, 'b'));
  spill("kept.dat", "the user's file\n");
  {
    const testfix::FileSizeLimit full(1000);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(exec("COPY big.dat kept.dat", 7).status, script_status::STOP);
  }
  EXPECT_TRUE(saw("Error(Script): Unable to copy file at line:    7"));
  EXPECT_EQ(slurp("kept.dat"), "the user's file\n");
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 2);
  // With room, the copy replaces it.
  EXPECT_EQ(exec("COPY big.dat kept.dat").status, 0);
  EXPECT_EQ(slurp("kept.dat"), std::string(4000, 'b'));
}

TEST_F(ScriptFiles, PathsWithSlashesAndQuotedBlanks) {
  spill(dir_ / "x y.dat", "q");
  EXPECT_EQ(exec("COPY '" + (dir_ / "x y.dat").string() + "' " + (dir_ / "z.dat").string()).status, 0);
  EXPECT_EQ(slurp(dir_ / "z.dat"), "q");
  // Unquoted, a name ends at the first blank.
  EXPECT_EQ(exec("DEL " + (dir_ / "x y.dat").string()).status, 0);
  EXPECT_TRUE(fs::exists(dir_ / "x y.dat"));
}

TEST_F(ScriptFiles, OpenOfAMissingFileStopsTheScript) {
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(exec("OPEN " + (dir_ / "none.ntw").string()).status, script_status::STOP);
  EXPECT_FALSE(lines().empty());
  EXPECT_EQ(exec("OPEN").status, script_status::STOP);
}

TEST_F(ScriptFiles, RecordCommandsAcceptTheirWords) {
  EXPECT_EQ(exec("PSSE BRANCH").status, 0);
  EXPECT_EQ(exec("PSSE bus").status, 0);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(exec("PSSE XYZ", 21).status, 0);
  EXPECT_TRUE(saw("Error(Script): PSSE command not recognized at line   21"));
  EXPECT_EQ(exec("KEL", 22).status, 0);
  EXPECT_TRUE(saw("Error(Script): Kelvora command not recognized at line   22"));
  EXPECT_EQ(exec("KEL BUS2").status, script_status::UNRECOGNIZED_OPERATION);
  // A word refused goes on to the next line, as a failed run; accepted ones
  // leave the run whole.
  const struct {
    const char* line;
    bool succeeded;
  } runs[] = {{"PSSE XYZ", false}, {"KEL", false}, {"PSSE BRANCH", true}, {"KEL LOAD", true}};
  for (const auto& r : runs) {
    CASE_TITLE = "";
    EXPECT_EQ(run_script(std::string(r.line) + "\nTITU\nafter\nEND\n"), script_status::STOP) << r.line;
    EXPECT_EQ(CASE_TITLE.trimmed(), "after") << r.line;
    EXPECT_EQ(SCRIPT_LAST_RUN_SUCCEEDED(), r.succeeded) << r.line;
  }
}

TEST_F(ScriptFiles, ScriptTextLoadDropsTrailingBlanksAndRefusesLargeFiles) {
  spill(dir_ / "a.spt", "NEWTON\r\nEND\r\n\r\n  \r\n");
  int s = 1;
  SCRIPT_TEXT_LOAD((dir_ / "a.spt").string(), s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(SCRIPT_TEXT_LINE_COUNT(), 2);
  EXPECT_EQ(SCRIPT_TEXT_GET(), "NEWTON\r\nEND");

  spill(dir_ / "max.spt", std::string(255999, 'x') + "Y");
  SCRIPT_TEXT_LOAD((dir_ / "max.spt").string(), s);
  EXPECT_EQ(s, 0);
  ui::BOXES_SHOWN_CLEAR();
  spill(dir_ / "big.spt", std::string(256001, 'x'));
  SCRIPT_TEXT_LOAD((dir_ / "big.spt").string(), s);
  EXPECT_EQ(s, 1);
  ASSERT_FALSE(ui::BOXES_SHOWN().empty());
  EXPECT_EQ(ui::BOXES_SHOWN().back().text, "File to large for edit control");
  // Captioned with the file name, with the question icon.
  EXPECT_EQ(ui::BOXES_SHOWN().back().kind, ui::BoxKind::QUESTION_OK);
  EXPECT_EQ(ui::BOXES_SHOWN().back().caption, (dir_ / "big.spt").string());

  SCRIPT_TEXT_LOAD((dir_ / "none.spt").string(), s);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(ui::BOXES_SHOWN().back().text, "Unable to open script file");
}

// A script saved as UTF-8 with a byte-order mark: the mark joined the first
// word, so the first line (usually the OPEN of the case) was an unrecognized
// command and the next line stopped the script for want of a case.
TEST_F(ScriptFiles, ScriptTextLoadDropsAByteOrderMark) {
  spill(dir_ / "bom.spt", "\xEF\xBB\xBFREP NONE\r\nEND\r\n");
  int s = 1;
  SCRIPT_TEXT_LOAD((dir_ / "bom.spt").string(), s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(SCRIPT_TEXT_GET(), "REP NONE\r\nEND");
  int status = 0;
  SCRIPT_RUN_LINES(status);
  EXPECT_FALSE(saw("Unrecognized command")) << ::testing::PrintToString(lines());
  EXPECT_TRUE(SCRIPT_LAST_RUN_SUCCEEDED());
}

// A saved script is its text through the character after its last
// character above code 32: the CR of a line end that follows, a blank, or
// the text's terminating NUL; read back, it is the same text.
TEST_F(ScriptFiles, ScriptSaveWritesItsTextThroughTheCharacterAfterIt) {
  using namespace std::string_literals;
  const struct {
    const char* held;
    std::string file;
  } cases[] = {
      {"NEWTON\nEND\n\n", "NEWTON\r\nEND\r"s},
      {"NEWTON\nEND", "NEWTON\r\nEND\0"s},
      {"END\r", "END\r"s},
      {"END  \t \n \n", "END "s},
      {"", "\0"s},
  };
  int saved = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.held)));
    SCRIPT_TEXT_SET(c.held);
    SCRIPT_SAVE_FILE((dir_ / "out.spt").string(), saved);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(slurp(dir_ / "out.spt"), c.file);
    int s = 1;
    SCRIPT_TEXT_LOAD((dir_ / "out.spt").string(), s);
    EXPECT_EQ(s, 0);
    std::string want = c.file;
    while (!want.empty() && static_cast<unsigned char>(want.back()) <= 32) want.pop_back();
    EXPECT_EQ(SCRIPT_TEXT_GET(), want);
  }
  EXPECT_EQ(FILE_KIND_NAME("SPT").trimmed(), (dir_ / "out.spt").string());
  ui::BOXES_SHOWN_CLEAR();
  SCRIPT_SAVE_FILE((dir_ / "x.txt").string(), saved);
  EXPECT_EQ(saved, SCRIPT_SAVE_REFUSED);
  ASSERT_FALSE(ui::BOXES_SHOWN().empty());
  EXPECT_EQ(ui::BOXES_SHOWN().back().text, "Unable to save script file");
  EXPECT_FALSE(fs::exists(dir_ / "x.txt"));

  // A file that cannot be created is reported, not passed off as saved.
  SCRIPT_SAVE_FILE((dir_ / "no such dir" / "y.spt").string(), saved);
  EXPECT_EQ(saved, status::OPEN_ERROR);
}


TEST_F(ScriptFiles, SaveFailuresAreToldByTheDispatcherAndTheScriptGoesOn) {
  ui::MSGWIN_CLEAR();
  const int status = run_script("SAVE " + (dir_ / "case.xyz").string() + "\nSAVE " +
                                (dir_ / "no_dir" / "case.ntw").string() + "\nTITU\nafter\nEND\n");
  EXPECT_EQ(status, script_status::STOP);
  EXPECT_FALSE(saw("Bus not found"));
  EXPECT_TRUE(saw("Error(File): Invalid Output File Name Extension"));
  EXPECT_EQ(CASE_TITLE.trimmed(), "after");
  // The script went on, but the files were not saved: the run has failed.
  EXPECT_FALSE(SCRIPT_LAST_RUN_SUCCEEDED());
  EXPECT_EQ(exec("SAVE " + (dir_ / "ok.ntw").string()).status, 0);
  EXPECT_TRUE(fs::exists(dir_ / "ok.ntw"));
}

// REP chooses the sections of the case report that SAVE writes as .rep.
TEST_F(ScriptFiles, RepSectionsChooseWhatTheCaseReportHolds) {
  ASSERT_EQ(exec("REP NONE PFCTG UDT").status, 0);
  ASSERT_EQ(exec("SAVE " + (dir_ / "case.rep").string()).status, 0);
  std::ifstream in(dir_ / "case.rep");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), " Load Flow Result");
  auto has = [&](const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  EXPECT_FALSE(has(" Bus Report"));
  EXPECT_TRUE(has("Ctg ID"));  // the static contingency summary, even without contingencies
  EXPECT_TRUE(has("Dumping User Defined Tables into file..."));
  EXPECT_EQ(lines.back(), "User Defined Tables dump finished.");
  PRM_SET_DEFAULTS();
}

}  // namespace
}  // namespace kelvora::scripttest
