// Filters, names and error texts of the file dialogs.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/file_kinds.h"
#include "shell/file_dialogs.h"

namespace kelvora {
namespace {

TEST(FileDialogs, SaveFilterFollowsTheProposal) {
  const struct {
    const char* proposal;
    std::size_t lines;
    const char* first_label;
    const char* first_patterns;
  } cases[] = {
      {"cases/list.ctg", 1, "Static Contingencies Data Files (*.ctg)", "*.ctg"},
      {"out.CSV", 1, "Comma Separeted Value Files (*.csv)", "*.csv"},
      {"run.spt", 1, "Script Files (*.spt)", "*.spt"},
      {"", 20, "Kelvora Binary Data Files (*.sav)", "*.sav"},
      {"case.ntw", 20, "Kelvora Binary Data Files (*.sav)", "*.sav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proposal);
    const std::vector<FileFilter> f = FILE_FILTER_PARSE(FILE_SAVE_FILTER_TEXT(c.proposal));
    ASSERT_EQ(f.size(), c.lines);
    EXPECT_EQ(f[0].label, c.first_label);
    EXPECT_EQ(f[0].patterns, c.first_patterns);
  }
  const std::vector<FileFilter> all = FILE_FILTER_PARSE(FILE_SAVE_FILTER_TEXT("x"));
  EXPECT_EQ(all[7].label, "IEEE Format (*.iee)");
  EXPECT_EQ(all[19].patterns, "*.spt");
}

TEST(FileDialogs, OpenFilterAndInitialName) {
  const std::vector<FileFilter> any = FILE_FILTER_PARSE(FILE_OPEN_FILTER_TEXT(""));
  ASSERT_EQ(any.size(), 18u);
  EXPECT_EQ(any[1].patterns, "*.ntw;*.stm");
  EXPECT_EQ(any[3].patterns, "*.raw;*.r28;*.r29;*.r30");
  EXPECT_EQ(any[4].patterns, "*.iee");
  EXPECT_EQ(FILE_FILTER_PARSE(FILE_OPEN_FILTER_TEXT("a.plt")).size(), 1u);
  EXPECT_EQ(FILE_OPEN_INITIAL_NAME("a.plt"), "*.plt");
  EXPECT_EQ(FILE_OPEN_INITIAL_NAME("a.spt"), "*.spt");
  EXPECT_EQ(FILE_OPEN_INITIAL_NAME(""), "*.sav");
}

TEST(FileDialogs, DialogsStartInTheCurrentFolderWhateverCaseIsLoaded) {
  namespace fs = std::filesystem;
  const fs::path here = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("kelvora_start_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path network = dir / "grid.ntw";
  std::ofstream(network) << "the case\n";
  ASSERT_NE(fs::canonical(dir), fs::canonical(here));
  // No case, a case loaded from another folder, a remembered name not loaded.
  FILE_KINDS_CLEAR();
  EXPECT_EQ(FILE_DIALOG_START_DIR(), here.string());
  FILE_KIND_REMEMBER("PFD", network.string());
  FILE_KIND_SET_LOADED("PFD");
  EXPECT_EQ(FILE_DIALOG_START_DIR(), here.string());
  FILE_KINDS_CLEAR();
  FILE_KIND_REMEMBER("PFD", network.string());
  EXPECT_EQ(FILE_DIALOG_START_DIR(), here.string());
  FILE_KINDS_CLEAR();
  fs::remove_all(dir);
}

TEST(FileDialogs, ChosenNameIsCutAfterThreeExtensionCharacters) {
  const struct {
    const char* chosen;
    const char* result;
  } cases[] = {
      {"/tmp/case.ntw", "/tmp/case.ntw"},
      {"/tmp/case.ntwx", "/tmp/case.ntw"},
      {"/tmp/case.r2", "/tmp/case.r2"},
      {"/tmp/dir.d/case", "/tmp/dir.d/case"},
      {"case", "case"},
  };
  for (const auto& c : cases) EXPECT_EQ(FILE_DIALOG_RESULT_NAME(c.chosen), c.result) << c.chosen;
}

// A name typed without an extension takes the proposal's kind code as its
// extension, the code as the kind table writes it (upper case); one typed
// with an extension keeps it, and is still cut.
TEST(FileDialogs, SaveAppliesTheProposalsDefaultExtension) {
  const struct {
    const char* proposal;
    const char* chosen;
    const char* result;
  } cases[] = {
      {"*.ctg", "/tmp/case1", "/tmp/case1.CTG"},
      {"/work/list.CTG", "/tmp/case1", "/tmp/case1.CTG"},
      {"*.csv", "out", "out.CSV"},
      {"*.plt", "/tmp/dir.d/curves", "/tmp/dir.d/curves.PLT"},
      {"*.ctg", "/tmp/case1.txt", "/tmp/case1.txt"},
      {"*.ctg", "/tmp/case1.ctgx", "/tmp/case1.ctg"},
      {"case.ntw", "/tmp/other", "/tmp/other.NTW"},
      {"case.r2", "/tmp/other", "/tmp/other.R2"},
      // No kind in the proposal: no default extension.
      {"", "/tmp/case1", "/tmp/case1"},
      {"", "/tmp/case1.sav", "/tmp/case1.sav"},
      {"*.ctg", "/tmp/dir/", "/tmp/dir/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.proposal) + " " + c.chosen);
    EXPECT_EQ(FILE_SAVE_RESULT_NAME(c.chosen, c.proposal), c.result);
  }
  EXPECT_EQ(FILE_SAVE_DEFAULT_EXTENSION("a.Sen"), "SEN");
  EXPECT_EQ(FILE_SAVE_DEFAULT_EXTENSION("a"), "");
}

TEST(FileDialogs, CommonDialogErrorTexts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{0, ""},
               {65535, "Creation of CD failed on call to DialogBox()"},
               {2, "Failure initializing CD.  Possibly\n\r due to insufficient memory."},
               {4104, "No default printer was found"},
               {8193, "No fonts exist"},
               {12291, "Buffer passed to CD too small to accomodate string"},
               {12, "Unknown error."},
               {-1, "Unknown error."}};
  for (const auto& c : cases) EXPECT_EQ(COMDLG_ERROR_TEXT(c.code), c.text) << c.code;
}

TEST(FileDialogs, DatedCopyNameKeepsHoursAndMinutesAndTheExtensionTwice) {
  const struct {
    const char* file;
    const char* copy;
  } cases[] = {
      {"/data/case.ntw", "/data/case.ntw_13-Dec-26_10-42.ntw"},
      {"C:\\cases\\big.sav", "C:\\cases\\big.sav_13-Dec-26_10-42.sav"},
      {"plain", "plain_13-Dec-26_10-42"},
  };
  for (const auto& c : cases) EXPECT_EQ(DATED_COPY_NAME(c.file, "13-Dec-26", "10:42:07"), c.copy) << c.file;
}

// The network file lies in a folder every user may write to, and the name of
// its dated copy is known to the minute: another user planted it as a link to
// a file of ours. The copy is not made through the link (the file stays
// whole, and the user is told); with the name free the copy is made.
TEST(DatedCopy, ALinkPlantedUnderTheCopysNameIsNotWrittenThrough) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kelvora_dated_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "shared");
  fs::create_directories(dir / "home");
  ::chmod((dir / "shared").c_str(), 01777);
  const fs::path network = dir / "shared" / "grid.ntw";
  std::ofstream(network) << "the case\n";
  const fs::path victim = dir / "home" / "thesis.txt";
  std::ofstream(victim) << "mine\n";
  FILE_KIND_REMEMBER("PFD", network.string());
  // This minute's name and the next one's: the copy may fall in either.
  std::vector<fs::path> planted;
  for (int ahead : {0, 60}) {
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::time(nullptr) + ahead;
    std::tm local{};
    localtime_r(&t, &local);
    char date[16], time[16];
    std::snprintf(date, sizeof(date), "%02d-%s-%02d", local.tm_mday, kMonths[local.tm_mon], local.tm_year % 100);
    std::snprintf(time, sizeof(time), "%02d:%02d:00", local.tm_hour, local.tm_min);
    planted.emplace_back(DATED_COPY_NAME(network.string(), date, time));
    fs::create_symlink(victim, planted.back());
  }
  EXPECT_EQ(NETWORK_FILE_DATED_COPY(), "");
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "mine\n");
  for (const fs::path& p : planted) {
    EXPECT_TRUE(fs::is_symlink(p));
    fs::remove(p);
  }
  const std::string copy = NETWORK_FILE_DATED_COPY();
  ASSERT_FALSE(copy.empty());
  std::ifstream made(copy);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(made), std::istreambuf_iterator<char>()), "the case\n");
  FILE_KIND_REMEMBER("PFD", "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvora
