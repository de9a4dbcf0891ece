// Filters, names and error texts of the file dialogs.

#include <gtest/gtest.h>

#include <string>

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
// extension; one typed with an extension keeps it, and is still cut.
TEST(FileDialogs, SaveAppliesTheProposalsDefaultExtension) {
  const struct {
    const char* proposal;
    const char* chosen;
    const char* result;
  } cases[] = {
      {"*.ctg", "/tmp/case1", "/tmp/case1.ctg"},
      {"/work/list.CTG", "/tmp/case1", "/tmp/case1.ctg"},
      {"*.csv", "out", "out.csv"},
      {"*.plt", "/tmp/dir.d/curves", "/tmp/dir.d/curves.plt"},
      {"*.ctg", "/tmp/case1.txt", "/tmp/case1.txt"},
      {"*.ctg", "/tmp/case1.ctgx", "/tmp/case1.ctg"},
      {"case.ntw", "/tmp/other", "/tmp/other.ntw"},
      {"case.r2", "/tmp/other", "/tmp/other.r2"},
      // No kind in the proposal: no default extension.
      {"", "/tmp/case1", "/tmp/case1"},
      {"", "/tmp/case1.sav", "/tmp/case1.sav"},
      {"*.ctg", "/tmp/dir/", "/tmp/dir/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.proposal) + " " + c.chosen);
    EXPECT_EQ(FILE_SAVE_RESULT_NAME(c.chosen, c.proposal), c.result);
  }
  EXPECT_EQ(FILE_SAVE_DEFAULT_EXTENSION("a.Sen"), "sen");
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

}  // namespace
}  // namespace kelvora
