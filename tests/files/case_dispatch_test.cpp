// Opening and saving by kind: the file-kind table, the open dispatcher and
// its working file sets, the save dispatcher's refusals, the overwrite
// question, and what a network read leaves when its build stops.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "core/messages.h"
#include "core/params.h"
#include "core/paths.h"
#include "core/status.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "services/clear_case.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "files_test_support.h"
#include "ieee14_case.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/topology/island.h"
#include "platform/rt/rt.h"
#include "platform/ui/headless.h"
#include "platform/ui/window_services.h"
#include "script/script.h"
#include "services/prm_file.h"
#include "services/ftp/ftp.h"
#include "services/script_text.h"
#include "steady/pfctg.h"
#include "../fixtures/file_size_limit.h"
#include "../fixtures/pipe_guard.h"

namespace kelvora::filestest {
namespace {

// A case of three buses in which bus 3 has no branch: its build stops at
// the island check.
constexpr const char* kIsolated = R"( 1
 01/01/01        100.0
Isolated bus
     1, 'ONE', 138.0, 3, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     2, 'TWO', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     3, 'THREE', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
 0
 0
     1, '1', 10.0, 0.0, 99.0, -99.0, 1.0, 1, 100.0, 0.0, 0.0, 1.0, 1, 100.0, 500.0, 0.0, 1
 0
 0
     1, 2, '1', 0.01, 0.1, 0.0
 0
 0
 0
 0
 0
 0
 0
 0
)";

TEST(FileKinds, KindIsTheUpperCasedFirstThreeLettersOfTheExtension) {
  struct Case {
    const char* path;
    const char* kind;
  };
  const Case cases[] = {{"case.ntw", "NTW"},        {"CASE.Ntw", "NTW"},           {"dir/x.r27", "R27"},
                        {"C:\\data\\net.sav", "SAV"}, {"noextension", "   "},        {"notes.txt", "TXT"},
                        {"a.dir/name", "   "},       {"long.extension", "   "},      {"set.wfs   ", "WFS"}};
  for (const Case& c : cases) EXPECT_EQ(FILE_EXTENSION_CODE(c.path).str(), std::string(c.kind)) << c.path;
}

TEST(FileKinds, PathSplitsIntoDriveDirectoryNameAndExtension) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"D:\\cases\\north.ntw", "D:", "\\cases\\", "north.ntw", ".ntw"},
      {"/home/u/case.sav   ", "C:", "/home/u/", "case.sav", ".sav"},
      {"plain", "C:", "", "plain", ""},
      {"dir/name.long", "C:", "dir/", "name.long", ""},
      {"dir/", "C:", "dir/", "", ""},
  };
  for (const Case& c : cases) {
    std::string drive, dir, name, ext;
    PATH_SPLIT(c.path, drive, dir, name, ext);
    EXPECT_EQ(drive, c.drive) << c.path;
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
  FILE_KINDS_CLEAR();
  FILE_KIND_REMEMBER("PFD", "/data/sets/north.ntw");
  EXPECT_EQ(NETWORK_FILE_BASENAME(), "north.ntw");
  FILE_KIND_REMEMBER("DYN", "/data/models.dyn");
  std::string full, second;
  FILE_KIND_PATH_AND_NAME("DYN", full, second);
  EXPECT_EQ(full, "/data/models.dyn");
  EXPECT_EQ(second, "/data/models.dyn.dyn");  // the name keeps its extension, which is added again
}

TEST(FileKinds, NetworkCodesShareOneRecordAndTheBinaryCaseKeepsItsName) {
  FILE_KINDS_CLEAR();
  FILE_KIND_REMEMBER("NTW", "  /tmp/a.ntw  ");
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), "/tmp/a.ntw");
  EXPECT_EQ(FILE_KIND_NAME("RAW").trimmed(), "/tmp/a.ntw");
  FILE_KIND_REMEMBER("SAV", "/tmp/b.sav");
  EXPECT_EQ(FILE_KIND_NAME("SAV").trimmed(), "/tmp/b.sav");
  EXPECT_FALSE(FILE_KIND_LOADED("PFD"));
  FILE_KIND_SET_LOADED("SAV");  // sets the power-flow data flag
  EXPECT_TRUE(FILE_KIND_LOADED("PFD"));
  EXPECT_FALSE(FILE_KIND_LOADED("NTW"));  // only "PFD" reads the network flag
  EXPECT_TRUE(FILE_IS_PF_DATA("x.stm"));
  EXPECT_FALSE(FILE_IS_PF_DATA("x.dyn"));
  FILE_KIND_REMEMBER("SPT", "run.spt");
  FILE_KINDS_CLEAR();
  EXPECT_TRUE(FILE_KIND_NAME("PFD").blank());
  EXPECT_EQ(FILE_KIND_NAME("SPT").trimmed(), "run.spt");
  EXPECT_EQ(FILE_KIND_NAME("SAV").trimmed(), "/tmp/b.sav");
}

class CaseDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    FILE_KINDS_CLEAR();
    ui::HEADLESS_ANSWERS_CLEAR();
    ui::BOXES_SHOWN_CLEAR();
    int s = 0;
    build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    good_ = temp_path("dispatch14.ntw");
    CASE_FILE_SAVE(s, good_.string());
    ASSERT_EQ(s, 0);
    ui::MSGWIN_CLEAR();
  }
  std::filesystem::path good_;
};

TEST_F(CaseDispatch, ExtensionsThatNameNoReadableKindReadNothingAndSaySo) {
  const struct {
    const char* name;
    const char* said;
  } cases[] = {
      {"case.txt", "Unknown file type .txt"},
      {"picture.PNG", "Unknown file type .PNG"},
      {"points.xyz", "Unknown file type .xyz"},
      {"caseWithoutExtension", "has no extension; the kind of file is not known"},
  };
  for (const auto& c : cases) {
    const auto p = temp_path(c.name);
    spill(p, "anything\n");
    ui::MSGWIN_CLEAR();
    bool network = true;
    EXPECT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network, false), status::CASE_KIND_UNKNOWN) << c.name;
    EXPECT_FALSE(network);
    const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(p.string()), std::string::npos) << lines[0];
    EXPECT_EQ(ui::STATUS_BAR_TEXT(1), "Reading Completed");
  }
  EXPECT_EQ(BUS_COUNT(), 14);
}

TEST_F(CaseDispatch, MixedCaseExtensionIsReadAndQuietLeavesTheStatusBar) {
  const auto p = temp_path("Mixed14.Ntw");
  std::filesystem::copy_file(good_, p, std::filesystem::copy_options::overwrite_existing);
  ui::STATUS_BAR_SET_TEXT(1, "untouched");
  bool network = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network, true), 0);
  EXPECT_TRUE(network);
  EXPECT_EQ(ui::STATUS_BAR_TEXT(1), "untouched");
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network, false), 0);
  // Part 2 holds the label and 75 characters of the name, blanks included.
  EXPECT_EQ(ui::STATUS_BAR_TEXT(2).substr(0, 4 + p.string().size()), "NTW:" + p.string());
}

TEST_F(CaseDispatch, AFileHeldOpenIsRefused) {
  ASSERT_EQ(rt::UNIT_OPEN(31, good_, rt::OpenMode::READ), 0);
  bool network = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(good_.string(), network, true), status::OPEN_ERROR);
  rt::UNIT_CLOSE(31);
  EXPECT_TRUE(any_line_contains("is already open"));
}

// A case set names files and loads none: the case stays, a missing file is named.
TEST_F(CaseDispatch, ACaseSetLeavesTheCaseAndNamesWhatIsMissing) {
  const auto p = temp_path("case.dsa");
  spill(p, "TITU\n");
  bool network = true;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network, true), status::FILE_NOT_FOUND);
  EXPECT_FALSE(network);
  EXPECT_EQ(BUS_COUNT(), 14);
  EXPECT_TRUE(any_line_contains("Following file not found"));
}

TEST_F(CaseDispatch, DamagedAnaredeDeckLeavesTheCase) {
  const auto p = temp_path("case.pwf");
  spill(p, "TITU\n");
  bool network = true;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network, true), status::READ_ERROR);
  EXPECT_FALSE(network);
  EXPECT_EQ(BUS_COUNT(), 14);
  EXPECT_TRUE(any_line_contains("Error(File): Error reading line      2"));
}

TEST_F(CaseDispatch, WorkingSetReadsItsMembersAndStopsAtAMissingOne) {
  const auto set = temp_path("members.wfs");
  spill(set, good_.string() + "\n" + temp_path("skipped.dsa").string() + "\n" + "/nowhere/models.dyn\n");
  spill(temp_path("skipped.dsa"), "x\n");
  bool network = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(set.string(), network, true), status::FILE_NOT_FOUND);
  EXPECT_TRUE(network);
  EXPECT_TRUE(any_line_contains("Error(Input): File *.DYN not found"));
  EXPECT_EQ(INPUT_FILE_NAME.trimmed(), set.string());
}

// A line refused for a word where a number stands gets its reader's own
// message only; the line is named when a value is no finite number (the
// events reader: EvtFile.AWordForAValueGetsTheReadersMessageOnly).
TEST_F(CaseDispatch, AuxiliaryReadersNameOnlyALineRefusedForANonFiniteNumber) {
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(good_.string(), network, true), 0);
  struct Kind {
    const char* ext;
    std::string text;  // "@" is the value under test, on line `line`
    const char* own;   // the reader's own message
  };
  const Kind kinds[] = {
      {"sen", "DV/DPL\n CONTROL SET\n BUS 4 @\n END\n SENSITIVITY FUNCTIONS\n BUS 14\n END\n", "Error(Sensitivity)"},
      {"cpf", "  14 B @ 5 2\n", "Error(Continuation): Invalid continuation data"},
      {"def", " GROUP 1 NORTH\n     BUS 1\n     END\n END\n MONITOR\n AREA 1 @ 500 BOTH\n END /\n",
       "Error(Monitor): Unable to read monitoring data"},
  };
  for (const Kind& k : kinds) {
    for (const char* value : {"abc", "nan"}) {
      SCOPED_TRACE(std::string(k.ext) + " " + value);
      std::string text = k.text;
      text.replace(text.find('@'), 1, value);
      const auto in = temp_path(std::string("word.") + k.ext);
      spill(in, text);
      ui::MSGWIN_CLEAR();
      CASE_FILE_OPEN_NAMED(in.string(), network, true);
      EXPECT_TRUE(any_line_contains(k.own));
      EXPECT_EQ(any_line_contains("Error(File): Error reading line"), std::string(value) == "nan");
    }
  }
}

// A blank line of a set is a member whose name is not there: the set ends
// with it, and the member after it is not read.
TEST_F(CaseDispatch, WorkingSetEndsAtABlankLine) {
  const auto set = temp_path("blank.wfs");
  spill(temp_path("after.ctg"), "L1_2\n BRANCH 1 2 1\n END\n END\n");
  spill(set, good_.string() + "\n\n" + temp_path("after.ctg").string() + "\n");
  bool network = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(set.string(), network, true), status::FILE_NOT_FOUND);
  EXPECT_TRUE(network);
  EXPECT_TRUE(any_line_contains("Error(Input): File *.    not found"));
  EXPECT_FALSE(FILE_KIND_LOADED("CTG"));
}

// Files saved by an editor that puts a UTF-8 byte-order mark before the
// first line read as the same files without it: before, the contingency list
// took the mark into its first name, and the others refused the file.
TEST_F(CaseDispatch, AuxiliaryFilesWithAByteOrderMarkReadAsWithout) {
  struct Kind {
    const char* ext;
    const char* text;
  };
  const Kind kinds[] = {
      {"dyn", "SM01\n     2 0 1 xx /\n  0.25 0.003 250.0 0.05 4.1 0.0 /\n -999 /\n -999 /\n"
              " T 0.8 0.08 13.8 T 1.2 0.2 138.0 T 0.6 13.8 T 1.3 13.8 T 0.1 13.8 T T 0.35 F 80.0 140.0 0 0 0\n"
              " -999 /\n"},
      {"ctg", "'O''BRIEN 2-4'\n BRANCH 2 4 1\n END /\n END /\n"},
      {"cpf", "  14 B 10 5 2\n"},
      {"opf", "MWDISP\n BUS 2 1.5\n END\n"},
      {"sen", "DV/DPL\n CONTROL SET\n BUS 4 10\n END\n SENSITIVITY FUNCTIONS\n BUS 14\n END\n"},
      {"def", " GROUP 1 NORTH\n     BUS 1\n     END\n END\n MONITOR\n BUS 14 BOTH\n END /\n"},
      {"evt", "   15.000 /\n   1 'TRIP' /\n   7  2  1  1  0.0  0.0  0.2 'x' 'y' 0.0 /\n -99 /\n -999 /\n"},
  };
  const std::string bom = "\xEF\xBB\xBF";
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.ext);
    std::string saved[2];
    int read[2] = {-1, -1};
    for (int with_mark = 0; with_mark < 2; ++with_mark) {
      const auto in = temp_path(std::string("mark") + std::to_string(with_mark) + "." + k.ext);
      spill(in, (with_mark != 0 ? bom : std::string()) + k.text);
      bool network = false;
      ui::MSGWIN_CLEAR();
      read[with_mark] = CASE_FILE_OPEN_NAMED(in.string(), network, true);
      ASSERT_FALSE(MSG_IS_ERROR(read[with_mark])) << read[with_mark];
      const auto out = temp_path(std::string("saved") + std::to_string(with_mark) + "." + k.ext);
      int s = 0;
      CASE_FILE_SAVE(s, out.string());
      ASSERT_EQ(s, 0);
      saved[with_mark] = slurp(out);
    }
    EXPECT_EQ(read[1], read[0]);
    EXPECT_EQ(saved[1], saved[0]);
    EXPECT_EQ(saved[1].find(bom), std::string::npos);
  }
  // A working file set that begins with the mark names its first member whole.
  const auto set = temp_path("marked.wfs");
  spill(set, bom + good_.string() + "\n" + temp_path("mark0.ctg").string() + "\n");
  bool network = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(set.string(), network, true), 0);
  EXPECT_TRUE(network);
}

TEST_F(CaseDispatch, ScriptFilesGoToTheScriptEditorAndBack) {
  const auto in = temp_path("run.spt");
  spill(in, "TITLE one\nTITLE two\n");
  bool network = true;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(in.string(), network, true), 0);
  EXPECT_FALSE(network);
  EXPECT_EQ(SCRIPT_TEXT_LINE_COUNT(), 2);
  int s = 0;
  const auto out = temp_path("saved.spt");
  CASE_FILE_SAVE(s, out.string());
  EXPECT_EQ(s, 0);
  EXPECT_NE(slurp(out).find("TITLE two"), std::string::npos);
}

TEST_F(CaseDispatch, ReopenTakesTheRememberedNetworkByItsSharedKind) {
  bool network = false;
  EXPECT_EQ(CASE_FILE_REOPEN_KIND("NTW", network, true), status::CASE_REOPEN_KIND_UNKNOWN);
  EXPECT_EQ(CASE_FILE_REOPEN_KIND("PFD", network, true), 0);
  EXPECT_TRUE(network);
}

TEST_F(CaseDispatch, SaveRefusesWhatItCannotWriteAndNeverSaysSaved) {
  int s = 0;
  // No kind, and the kinds that are read but never written.
  for (const char* name : {"out.xyz", "out.sps", "out.stm", "out.r27", "out.dsa"}) {
    SCOPED_TRACE(name);
    ui::MSGWIN_CLEAR();
    CASE_FILE_SAVE(s, temp_path(name).string());
    EXPECT_EQ(s, status::CASE_KIND_NOT_WRITABLE);
    EXPECT_TRUE(any_line_contains("Error(File): Invalid Output File Name Extension"));
    EXPECT_FALSE(std::filesystem::exists(temp_path(name)));
  }

  // A read-only file, and a folder in the file's place (which no rights
  // make writable as a file), are refused and kept: the text kinds, the
  // binary case and the passwords, whose writers make their own files.
  for (const char* ext : {"ntw", "sav", "psw"}) {
    SCOPED_TRACE(ext);
    const auto locked = temp_path(std::string("locked.") + ext);
    spill(locked, "keep me\n");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
    const bool root = ::access(locked.c_str(), W_OK) == 0;
    ui::MSGWIN_CLEAR();
    CASE_FILE_SAVE(s, locked.string());
    if (!root) {
      EXPECT_EQ(s, status::CASE_FILE_WRITE_PROTECTED);
      EXPECT_TRUE(any_line_contains("File is write protected!"));
      EXPECT_TRUE(any_line_contains("Data Not Saved"));
      EXPECT_FALSE(any_line_contains("Data Saved"));
      EXPECT_EQ(slurp(locked), "keep me\n");
    }
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);

    const auto folder = temp_path(std::string("folder.") + ext);
    std::filesystem::create_directories(folder);
    ui::MSGWIN_CLEAR();
    CASE_FILE_SAVE(s, folder.string());
    EXPECT_EQ(s, status::CASE_FILE_WRITE_PROTECTED);
    EXPECT_TRUE(any_line_contains("File is write protected!"));
    EXPECT_TRUE(any_line_contains("Error(File): Unable to write file " + folder.string() + ": a folder, not a file"));
    EXPECT_TRUE(any_line_contains("Data Not Saved"));
    EXPECT_FALSE(any_line_contains("Data Saved"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
  }

  // A directory that does not exist cannot take the file.
  ui::MSGWIN_CLEAR();
  CASE_FILE_SAVE(s, (temp_path("no_such_dir") / "x.ntw").string());
  EXPECT_EQ(s, status::CASE_FILE_WRITE_PROTECTED);
  EXPECT_TRUE(any_line_contains("File is write protected!"));

  // A full disk, as a file-size limit of 2000 bytes: the save fails part
  // way, says so, and the file saved before keeps its content.
  const auto kept = temp_path("kept.ntw");
  spill(kept, "previous content\n");
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 2000;
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ui::MSGWIN_CLEAR();
  CASE_FILE_SAVE(s, kept.string());
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_NE(s, 0);
  EXPECT_TRUE(any_line_contains("Data Not Saved"));
  EXPECT_FALSE(any_line_contains("Data Saved"));
  EXPECT_NE(FILE_KIND_NAME("PFD").trimmed(), kept.string());
  EXPECT_EQ(slurp(kept), "previous content\n");
  EXPECT_FALSE(std::filesystem::exists(kept.string() + ".saving"));
}

// The FTP passwords are no network data: they are saved while the network
// holds the state a contingency run left, and saving them leaves the
// network's unsaved changes to be asked about.
TEST_F(CaseDispatch, PasswordsAreSavedApartFromTheNetwork) {
  FTP[1].PASSWORD = "first-pw";
  FTP[2].PASSWORD = "second-pw";
  for (const bool after_contingency : {false, true}) {
    SCOPED_TRACE(after_contingency ? "after a contingency run" : "base case");
    const auto file = temp_path("passwords.psw");
    std::filesystem::remove(file);
    PFCTG_POST_CONTINGENCY_STATE = after_contingency;
    FILE_KIND_MARK_EDITED("PFD");
    ui::MSGWIN_CLEAR();
    int s = -1;
    CASE_FILE_SAVE(s, file.string());
    PFCTG_POST_CONTINGENCY_STATE = false;
    EXPECT_EQ(s, 0);
    EXPECT_TRUE(any_line_contains("Data Saved"));
    EXPECT_FALSE(any_line_contains("Data Not Saved"));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(FILE_KIND_EDITED("PFD"));
    std::filesystem::remove(file);
  }
  FTP_SETTINGS_INIT();
  FILE_KIND_CLEAR_EDITED("PFD");
}

// Every kind the dispatcher writes, over a file saved before, on a disk that
// fills after 16 bytes: the save says it failed, the file keeps its bytes and
// no work file stays beside it. The script and plot-sample files included,
// which the other kinds' writers do not share.
TEST_F(CaseDispatch, EveryKindKeepsTheFileSavedBeforeWhenTheDiskFills) {
  SCRIPT_TEXT_SET("OPEN ieee14cdf.iee\r\nNEWTON\r\nSAVE solved.ntw\r\nEND\r\n");
  const std::filesystem::path dir = temp_path("full_disk");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const char* ext : {"ntw", "raw", "r30", "iee", "pwf", "sav", "wfs", "dyn", "plv", "def", "rep", "spt", "plt"}) {
    const std::filesystem::path file = dir / (std::string("case.") + ext);
    const std::string before = std::string("saved before as .") + ext + "\n";
    spill(file, before);
    ui::MSGWIN_CLEAR();
    int s = 0;
    {
      const testfix::FileSizeLimit full(16);
      ASSERT_TRUE(full.ok());
      CASE_FILE_SAVE(s, file.string());
    }
    EXPECT_NE(s, 0) << ext;
    EXPECT_TRUE(any_line_contains("Data Not Saved")) << ext;
    EXPECT_FALSE(any_line_contains("Data Saved")) << ext;
    EXPECT_EQ(slurp(file), before) << ext;
    int others = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) others += e.path().extension() != file.extension();
    EXPECT_EQ(others, 0) << ext << ": a work file was left beside the file";
    std::filesystem::remove(file);
  }
  // With room on the disk the script is saved, through the CR after its
  // last word.
  int s = 0;
  CASE_FILE_SAVE(s, (dir / "case.spt").string());
  EXPECT_EQ(s, 0);
  EXPECT_EQ(slurp(dir / "case.spt"), "OPEN ieee14cdf.iee\r\nNEWTON\r\nSAVE solved.ntw\r\nEND\r");
  std::filesystem::remove_all(dir);
}

// A case that holds a value that is not a finite number (a branch rating
// made NaN, a voltage made infinite) is saved in no format that is read
// back: each writer would put there a value its reader refuses. The save
// fails and says why, and the file saved before stays. A report, which is
// only read by people, still shows the value.
TEST_F(CaseDispatch, AValueThatIsNotAFiniteNumberIsNeverSavedWhereItIsReadBack) {
  const std::filesystem::path dir = temp_path("not_finite");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const struct {
    const char* what;
    std::function<void()> spoil;
  } values[] = {
      {"a branch rating that is NaN", [] { BRANCH[3].NORMAL = std::numeric_limits<double>::quiet_NaN(); }},
      {"a voltage that is infinite", [] { BUS[5].UM = std::numeric_limits<double>::infinity(); }},
  };
  for (const auto& v : values) {
    int s = 0;
    build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    ASSERT_EQ(s, 0);
    v.spoil();
    for (const char* ext : {"ntw", "iee", "raw", "r30", "pwf", "sge", "sav"}) {
      SCOPED_TRACE(std::string(v.what) + ", ." + ext);
      const std::filesystem::path file = dir / (std::string("case.") + ext);
      spill(file, "saved before\n");
      ui::MSGWIN_CLEAR();
      CASE_FILE_SAVE(s, file.string());
      EXPECT_NE(s, 0);
      EXPECT_TRUE(any_line_contains("Error(File): " + file.string() + " not saved:"));
      EXPECT_TRUE(any_line_contains("value that is not a finite number (NaN or infinite) in record"));
      EXPECT_TRUE(any_line_contains("Data Not Saved"));
      EXPECT_FALSE(any_line_contains("Data Saved"));
      EXPECT_EQ(slurp(file), "saved before\n");
      int files = 0;
      for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.path() != file;
      EXPECT_EQ(files, 0) << "a work file was left beside the file";
      std::filesystem::remove(file);
    }
    const std::filesystem::path report = dir / "case.rep";
    CASE_FILE_SAVE(s, report.string());
    EXPECT_EQ(s, 0) << v.what;
    std::filesystem::remove(report);
  }
  std::filesystem::remove_all(dir);
}

// A save replaces the file by a new one: that file keeps the permissions of
// the one it replaces, so a case readable by its owner only stays private.
TEST_F(CaseDispatch, ASavedFileKeepsThePermissionsOfTheFileItReplaces) {
  namespace fs = std::filesystem;
  SCRIPT_TEXT_SET("NEWTON\r\nEND\r\n");
  for (const char* ext : {"ntw", "sav", "iee", "spt", "rep"}) {
    const fs::path file = temp_path(std::string("private.") + ext);
    spill(file, "private\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    int s = 0;
    CASE_FILE_SAVE(s, file.string());
    ASSERT_EQ(s, 0) << ext;
    EXPECT_NE(slurp(file), "private\n") << ext;
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write) << ext;
    fs::remove(file);
  }
}

// A save onto a named pipe, or onto a symbolic link to nothing, is refused
// with its reason: the pipe (no program reading it) would keep the save
// waiting for ever, and the link would be replaced by a plain file. Both are
// left as they were.
TEST_F(CaseDispatch, ASaveOntoANamedPipeOrADanglingLinkIsRefused) {
  namespace fs = std::filesystem;
  const auto pipe = temp_path("piped.rep");
  const auto link = temp_path("dangling.ntw");
  fs::remove(pipe);
  fs::remove(link);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink(temp_path("no_such_case.ntw"), link);
  const struct {
    fs::path target;
    const char* why;
  } cases[] = {
      {pipe, "not a regular file"},
      {link, "a symbolic link to nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    // The lines whole, as a process without a window writes them: the
    // window keeps 120 characters and the folder's name may be long.
    int s = 0;
    const bool was_master = MSG_PROCESS_IS_MASTER();
    MSG_SET_PROCESS_MASTER(false);
    ::testing::internal::CaptureStdout();
    CASE_FILE_SAVE(s, c.target.string());
    const std::string said = ::testing::internal::GetCapturedStdout();
    MSG_SET_PROCESS_MASTER(was_master);
    EXPECT_NE(s, 0);
    EXPECT_NE(said.find("Error(File): Unable to write file " + c.target.string() + ": " + c.why + "\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Data Saved"), std::string::npos) << said;
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(temp_path("no_such_case.ntw")));
  fs::remove(pipe);
  fs::remove(link);
}

// An open of a named pipe nobody writes, of any kind, ends at once with
// "not a regular file" and leaves the case as it was; so does a folder
// given the name of a file, and a re-read of a remembered file that a pipe
// has since replaced (the assessment's re-read of its dynamic data).
TEST_F(CaseDispatch, APipeOrAFolderIsNeverOpenedAsACase) {
  namespace fs = std::filesystem;
  const char* kinds[] = {"ntw", "iee", "raw", "r30", "pwf", "sav", "dyn", "def", "ctg",
                         "opf", "cpf", "sen", "drw", "wfs", "spt", "dsa", "psw"};
  std::vector<fs::path> pipes;
  for (const char* ext : kinds) {
    pipes.push_back(temp_path(std::string("piped.") + ext));
    fs::remove(pipes.back());
    ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0) << ext;
  }
  const fs::path folder_ntw = temp_path("folder.ntw");
  const fs::path folder_dyn = temp_path("folder.dyn");
  fs::create_directories(folder_ntw);
  fs::create_directories(folder_dyn);
  testing_support::PipeGuard guard(pipes);
  std::vector<std::pair<fs::path, const char*>> cases;
  for (const fs::path& p : pipes) cases.emplace_back(p, "not a regular file");
  cases.emplace_back(folder_ntw, "a folder, not a regular file");
  cases.emplace_back(folder_dyn, "a folder, not a regular file");
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name.string());
    ui::MSGWIN_CLEAR();
    bool network = false;
    // A quiet open passes a drawing over unread.
    const bool quiet = name.extension() != ".drw";
    EXPECT_NE(CASE_FILE_OPEN_NAMED(name.string(), network, quiet), 0);
    EXPECT_TRUE(any_line_contains(name.string() + ": " + why));
    EXPECT_EQ(BUS_COUNT(), 14);
  }
  // The dynamic data remembered, then replaced by a pipe before the re-read.
  const fs::path dyn = temp_path("models_then_pipe.dyn");
  fs::remove(dyn);
  ASSERT_EQ(::mkfifo(dyn.c_str(), 0600), 0);
  FILE_KIND_REMEMBER("DYN", dyn.string());
  ui::MSGWIN_CLEAR();
  bool network = false;
  EXPECT_NE(CASE_FILE_REOPEN_KIND("DYN", network, true), 0);
  EXPECT_TRUE(any_line_contains(dyn.string() + ": not a regular file"));
  EXPECT_FALSE(guard.fired()) << "an open waited on a pipe";
  for (const fs::path& p : pipes) fs::remove(p);
  fs::remove(dyn);
  fs::remove(folder_ntw);
  fs::remove(folder_dyn);
}

TEST_F(CaseDispatch, WorkingSetSavedNamesTheLoadedNetwork) {
  int s = 0;
  const auto set = temp_path("saved.wfs");
  CASE_FILE_SAVE(s, set.string());
  ASSERT_EQ(s, 0);
  EXPECT_EQ(slurp(set), good_.string() + "\n");
}

TEST_F(CaseDispatch, OverwriteQuestionOnlyOverALoadedNetworkAndHeadlessSaysNo) {
  EXPECT_TRUE(CASE_FILE_CONFIRM_OVERWRITE("models.dyn"));
  EXPECT_FALSE(CASE_FILE_CONFIRM_OVERWRITE("other.ntw"));
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  EXPECT_TRUE(CASE_FILE_CONFIRM_OVERWRITE("other.ntw"));
  const auto boxes = ui::BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Confirm Data Overwrite");
  // Written with a leading 1X: the box shows the blank.
  EXPECT_EQ(boxes[0].text.rfind(" Current data will be lost. Do you want to continue?  Current data File: ", 0), 0u)
      << boxes[0].text;
}

// A case read whole whose build stops at the island check: the tables hold
// it, no solved case is claimed; the raw file is named as the case at once
// (the status bar then names the case shown), a network file only once built.
TEST_F(CaseDispatch, BuildThatStopsAtTheIslandsClaimsNoSolvedCaseAndOnlyTheRawFileIsRemembered) {
  std::string raw_text = slurp(std::filesystem::path(KELVORA_TEST_FIXTURES) / "raw/wscc9.r30");
  const std::string bus9 = "    9,'BUS 9   ', 230.0000,1,     0.000,     0.000,   1,   1,1.03235,   1.9667,   1\n";
  const auto at = raw_text.find(bus9);
  ASSERT_NE(at, std::string::npos);
  raw_text.insert(at + bus9.size(),
                  "   10,'ALONE   ', 230.0000,1,     0.000,     0.000,   1,   1,1.00000,   0.0000,   1\n");
  const struct {
    const char* name;
    std::string text;
    int buses;
    bool remembered;
  } cases[] = {
      {"isolated.ntw", kIsolated, 3, false},
      {"isolated.r30", raw_text, 10, true},
  };
  for (const auto& c : cases) {
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(good_.string(), network, false), 0);
    const std::string before = FILE_KIND_NAME("PFD").trimmed();
    ASSERT_EQ(before, good_.string());
    PF_CONVERGED = L_TRUE;
    PF_SETTINGS[PF_SET_WORKING].AUTO_SWING = L_FALSE;  // no automatic repair of islands
    const auto p = temp_path(c.name);
    spill(p, c.text);
    EXPECT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network, false), status::ISLAND_BUS_ISOLATED) << c.name;
    EXPECT_FALSE(network);
    EXPECT_FALSE(IS_TRUE(PF_CONVERGED));
    EXPECT_EQ(BUS_COUNT(), c.buses) << c.name;  // the tables hold the case as read
    const std::string named = c.remembered ? p.string() : before;
    EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), named) << c.name;
    EXPECT_EQ(ui::STATUS_BAR_TEXT(2).substr(0, 4 + named.size()), "NTW:" + named) << c.name;
  }
}

// A binary case file that fails its check leaves the case. Its reader names
// the fault; an input error is not a severe end, so the dispatcher adds no
// "not completed" line.
TEST_F(CaseDispatch, DamagedBinaryCaseLeavesTheCaseAndAddsNoCompletionLine) {
  const auto sav = temp_path("damaged.sav");
  int s = 0;
  CASE_FILE_SAVE(s, sav.string());
  ASSERT_EQ(s, 0);
  std::string bytes = slurp(sav);
  bytes.resize(bytes.size() / 2);
  spill(sav, bytes);
  ui::MSGWIN_CLEAR();
  bool network = true;
  const int status = CASE_FILE_OPEN_NAMED(sav.string(), network, false);
  EXPECT_TRUE(MSG_IS_ERROR(status));
  EXPECT_FALSE(MSG_IS_SEVERE(status));
  EXPECT_FALSE(network);
  EXPECT_EQ(BUS_COUNT(), 14);
  int said = 0;
  for (const std::string& line : ui::MSGWIN_LINES_SNAPSHOT())
    said += line.find("Error(file): Data input not completed!") != std::string::npos ? 1 : 0;
  EXPECT_EQ(said, 0);
  EXPECT_TRUE(any_line_contains("Error(File): Damaged binary case file: " + sav.string()));
}

// The public file through the dispatcher: read by its format's reader,
// built, remembered, and then carried through the network file unchanged.
TEST_F(CaseDispatch, CommonFormatCaseIsOpenedBuiltAndKeptThroughTheNetworkFile) {
  const std::string iee = std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee";
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(iee, network, true), 0);
  EXPECT_TRUE(network);
  EXPECT_EQ(BUS_COUNT(), 14);
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), iee);
  int s = 0;
  const auto ntw = temp_path("from_iee.ntw");
  CASE_FILE_SAVE(s, ntw.string());
  ASSERT_EQ(s, 0);
  const int branches = BRANCH_COUNT;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(ntw.string(), network, true), 0);
  EXPECT_EQ(BUS_COUNT(), 14);
  EXPECT_EQ(BRANCH_COUNT, branches);
  PRM_MISMATCH_TOL = 1e-7;
  PF_RUN_AND_REPORT(s);
  PRM_MISMATCH_TOL = 0.001;
  ASSERT_EQ(s, 0);
  EXPECT_TRUE(IS_TRUE(PF_CONVERGED));
  // Printed solution of the public file at two buses far from the swing.
  EXPECT_NEAR(BUS[BUS_FIND_INDEX(EXTNUM{14, 0})].UM, 1.036, 0.002);
  EXPECT_NEAR(BUS[BUS_FIND_INDEX(EXTNUM{14, 0})].UA * 57.29577951308232, -16.04, 0.02);
  EXPECT_NEAR(BUS[BUS_FIND_INDEX(EXTNUM{12, 0})].UM, 1.055, 0.002);
}

// The binary case file through both dispatchers: saved, remembered in the
// network entry and its own, and read again by kind for a run on it.
TEST_F(CaseDispatch, BinaryCaseSavedIsReadAgainByItsKindForARun) {
  int s = 0;
  const auto sav = temp_path("dispatch14.sav");
  CASE_FILE_SAVE(s, sav.string());
  ASSERT_EQ(s, 0);
  EXPECT_EQ(FILE_KIND_NAME("SAV").trimmed(), sav.string());
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), sav.string());
  CASE_NEW_DEFAULT(s);
  ASSERT_EQ(BUS_COUNT(), 1);
  ui::MSGWIN_CLEAR();
  PF_RUN_LOADED_CASE(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(BUS_COUNT(), 14);
  EXPECT_FALSE(any_line_contains("Case converged!"));  // no report lines from this run
}

// A case file's run settings belong to its case: an Anarede deck whose DCTE
// sets TEPA 0. (the IEEE 14 deck of the reader corpus) gets the smallest
// tolerance double precision meets, with a warning naming the file and line,
// and the next network read puts back the session's tolerance, voltage
// threshold and smallest impedance, so its power flow converges. Before, the
// zero stayed and no later power flow converged.
TEST_F(CaseDispatch, ACaseFilesToleranceIsFlooredAndLeavesWithItsCase) {
  const auto pwf = temp_path("tepa0.pwf");
  std::filesystem::copy_file(std::filesystem::path(KELVORA_TEST_FIXTURES) / "../fuzz/corpus/pwf/ieee14.pwf", pwf,
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_NE(slurp(pwf).find("TEPA 0."), std::string::npos);
  const double vconst = PF_SETTINGS[PF_SET_NORMAL].VCONST_P;
  const double zmin = PRM_ZMIN;
  ASSERT_EQ(PRM_MISMATCH_TOL, 0.001);
  bool network = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(pwf.string(), network, true), 0);
  ASSERT_TRUE(network);
  EXPECT_EQ(PRM_MISMATCH_TOL, 1e-12);
  EXPECT_TRUE(any_line_contains("Warning(PRM): tepa0.pwf"
                                " line 5, DCTE TEPA: mismatch tolerance 0 is below the smallest value allowed; "
                                "1e-12 used"));
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].VCONST_P, 0.1);  // VFLD 10.
  EXPECT_EQ(PRM_ZMIN, 0.00001);

  const std::filesystem::path iee = std::filesystem::path(KELVORA_TEST_DATA) / "ieee14cdf.iee";
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(iee.string(), network, true), 0);
  EXPECT_EQ(PRM_MISMATCH_TOL, 0.001);
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].VCONST_P, vconst);
  EXPECT_EQ(PRM_ZMIN, zmin);
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  int s = 0;
  PF_RUN_AND_REPORT(s);
  EXPECT_TRUE(IS_TRUE(PF_CONVERGED));

  // A value the user set after the deck was read is the user's: it stays.
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(pwf.string(), network, true), 0);
  PRM_MISMATCH_TOL = 1e-5;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(iee.string(), network, true), 0);
  EXPECT_EQ(PRM_MISMATCH_TOL, 1e-5);
  EXPECT_EQ(PRM_ZMIN, zmin);

  // The tap-changer option of a DOPC record goes the same way.
  const auto dopc = temp_path("ctap.pwf");
  std::string deck = slurp(pwf);
  deck.insert(deck.find("DBAR"), "DOPC\nCTAP L\n9999\n");
  spill(dopc, deck);
  PF_SETTINGS[PF_SET_NORMAL].BLOCK_TAP = L_TRUE;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(dopc.string(), network, true), 0);
  EXPECT_FALSE(IS_TRUE(PF_SETTINGS[PF_SET_NORMAL].BLOCK_TAP));
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(iee.string(), network, true), 0);
  EXPECT_TRUE(IS_TRUE(PF_SETTINGS[PF_SET_NORMAL].BLOCK_TAP));
  PF_SETTINGS[PF_SET_NORMAL].BLOCK_TAP = L_FALSE;

  // A read that fails leaves the case and its settings as they were.
  PRM_MISMATCH_TOL = 0.001;
  const auto bad = temp_path("tepa0_damaged.pwf");
  spill(bad, "TITU\n");
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(bad.string(), network, true), status::READ_ERROR);
  EXPECT_EQ(PRM_MISMATCH_TOL, 0.001);
}

// The binary case carries its tolerance too: one of 0 is raised, said, and
// leaves with its case.
TEST_F(CaseDispatch, ABinaryCasesZeroToleranceIsFlooredAndLeavesWithItsCase) {
  const auto sav = temp_path("tol0.sav");
  PRM_MISMATCH_TOL = 0.0;
  int s = 0;
  CASE_FILE_SAVE(s, sav.string());
  ASSERT_EQ(s, 0);
  PRM_MISMATCH_TOL = 0.001;
  ui::MSGWIN_CLEAR();
  bool network = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(sav.string(), network, true), 0);
  EXPECT_EQ(PRM_MISMATCH_TOL, 1e-12);
  EXPECT_TRUE(any_line_contains("Warning(PRM): tol0.sav"
                                " header: mismatch tolerance 0 is below the smallest value allowed; 1e-12 used"));
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(good_.string(), network, true), 0);
  EXPECT_EQ(PRM_MISMATCH_TOL, 0.001);
}

TEST(CaseNew, DefaultCaseIsOneSwingBusAndNoBranch) {
  int s = 0;
  PF_CONVERGED = L_TRUE;
  CASE_NEW_DEFAULT(s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(BUS_COUNT(), 1);
  EXPECT_EQ(BUS[1].NUM.main, 1);
  EXPECT_EQ(BUS[1].NAME.trimmed(), "Bus 1");
  EXPECT_EQ(BUS[1].TB, 3);
  EXPECT_EQ(BRANCH_COUNT, 0);
  EXPECT_EQ(BUS_CAPACITY(), 11);
  EXPECT_EQ(BRANCH_CAPACITY, 21);
  EXPECT_FALSE(IS_TRUE(PF_CONVERGED));
}

}  // namespace
}  // namespace kelvora::filestest
