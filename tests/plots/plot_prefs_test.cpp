// The plot colours: the built-in table, the preference file read over it up
// to its first bad line, written back one number a line, and the copy rule
// that gives the drawing its colours.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/settings/settings.h"
#include "plots/plot_prefs.h"

namespace kelvora {
namespace {

// The defaults as the preference file holds them (decimal, 0x00BBGGRR).
constexpr std::int32_t kDefaults[PLOT_COLOR_COUNT] = {
    12632256, 16777215, 12632256, 0,        0,        16711680, 255,      65280,    16711935, 16744448, 65535,
    16776960, 12632256, 8421504,  8421376,  8388736,  8421631,  0,        16777215, 16711680, 255,      65280,
    16711935, 16744448, 65535,    16776960, 12632256, 8421504,  8421376,  8388736,  8421631,  16744703, 16776960};

class PlotPrefs : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() / ("kelvora_plotpref_" + std::to_string(::getpid()) + ".prm");
    std::filesystem::remove(file_);
    PLOT_PREFS_FILE_SET(file_);
    PLOT_COLOR_DEFAULTS();
  }
  void TearDown() override {
    std::filesystem::remove(file_);
    PLOT_PREFS_FILE_SET({});
    PLOT_COLOR_DEFAULTS();
    PLOT_PREFS_APPLY();
  }
  void spill(const std::string& text) const { std::ofstream(file_) << text; }
  std::filesystem::path file_;
};

TEST_F(PlotPrefs, DefaultsAndTheCopyRule) {
  for (int k = 1; k <= PLOT_COLOR_COUNT; ++k) EXPECT_EQ(PLOT_COLOR[k], kDefaults[k - 1]) << k;
  // Every entry its own value, so that each slot shows where it came from.
  for (int k = 1; k <= PLOT_COLOR_COUNT; ++k) PLOT_COLOR[k] = 1000 + k;
  PLOT_PREFS_APPLY();
  const PlotDrawColors& c = PLOT_DRAW_COLORS;
  EXPECT_EQ(c.WINDOW_BACKGROUND, 1001);
  EXPECT_EQ(c.AREA_BACKGROUND, 1002);
  EXPECT_EQ(c.GRID_COLOR, 1003);
  EXPECT_EQ(c.TEXT_COLOR, 1004);
  for (int s = 1; s <= 12; ++s) EXPECT_EQ(c.PALETTE[static_cast<std::size_t>(s)], 1005 + s) << s;
  // The title and the templates are not drawn.
  for (int s = 13; s <= 33; ++s) EXPECT_EQ(c.PALETTE[static_cast<std::size_t>(s)], 0) << s;
}

TEST_F(PlotPrefs, FileReadsOverTheTableUpToItsFirstBadLine) {
  struct Case {
    const char* name;
    std::string text;
    int read;  // entries taken from the file
  };
  const Case cases[] = {
      {"all 33", [] {
         std::string t;
         for (int k = 1; k <= 33; ++k) t += std::to_string(2000 + k) + "\n";
         return t;
       }(), 33},
      {"cut after 5", "2001\n2002\n2003\n2004\n2005\n", 5},
      {"bad third line", "2001\n2002\nblue\n2004\n", 2},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PLOT_COLOR_DEFAULTS();
    spill(c.text);
    PLOT_PREFS_READ();
    for (int k = 1; k <= PLOT_COLOR_COUNT; ++k)
      EXPECT_EQ(PLOT_COLOR[k], k <= c.read ? 2000 + k : kDefaults[k - 1]) << k;
    // The drawing follows what was read.
    EXPECT_EQ(PLOT_DRAW_COLORS.WINDOW_BACKGROUND, PLOT_COLOR[1]);
  }
  // No file: the table stays.
  std::filesystem::remove(file_);
  PLOT_COLOR[7] = 42;
  PLOT_PREFS_READ();
  EXPECT_EQ(PLOT_COLOR[7], 42);
}

// A hand-edited file is read as free-format reads read it: a blank line
// does not end the read, the value is taken from the next line; a "/" or an
// empty item "," leaves its entry as it was; a read takes one value and
// goes on at the next line.
TEST_F(PlotPrefs, HandEditedFileReadsFreeFormat) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<int, std::int32_t>> read;  // entries given a value; the rest keep theirs
  };
  const Case cases[] = {
      {"blank line between", "2001\n\n2002\n", {{1, 2001}, {2, 2002}}},
      {"blank lines first", "  \n\n2001\n2002\n", {{1, 2001}, {2, 2002}}},
      {"slash keeps entry 2", "2001\n/\n2003\n", {{1, 2001}, {3, 2003}}},
      {"comma keeps entry 2", "2001\n,\n2003\n", {{1, 2001}, {3, 2003}}},
      {"blank, slash and comma", "2001\n\n/\n,\n\n2005\n", {{1, 2001}, {4, 2005}}},
      {"value before a slash", "2001 /\n2002\n", {{1, 2001}, {2, 2002}}},
      {"second value on a line", "2001 2099\n2002\n", {{1, 2001}, {2, 2002}}},
      {"blank lines at the end", "2001\n\n\n", {{1, 2001}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every entry its own value, not black: a "/" read as 0 would show.
    for (int k = 1; k <= PLOT_COLOR_COUNT; ++k) PLOT_COLOR[k] = 1000 + k;
    spill(c.text);
    PLOT_PREFS_READ();
    for (int k = 1; k <= PLOT_COLOR_COUNT; ++k) {
      std::int32_t expected = 1000 + k;
      for (const auto& [entry, value] : c.read)
        if (entry == k) expected = value;
      EXPECT_EQ(PLOT_COLOR[k], expected) << k;
    }
  }
}

TEST_F(PlotPrefs, WrittenOneNumberALineAndReadBack) {
  for (int k = 1; k <= PLOT_COLOR_COUNT; ++k) PLOT_COLOR[k] = 3000 * k;
  ASSERT_TRUE(PLOT_PREFS_WRITE());
  std::ifstream in(file_);
  std::string line;
  int k = 0;
  while (std::getline(in, line)) {
    ++k;
    EXPECT_EQ(std::stol(line), 3000L * k) << line;
  }
  EXPECT_EQ(k, PLOT_COLOR_COUNT);
  PLOT_COLOR_DEFAULTS();
  PLOT_PREFS_READ();
  for (int j = 1; j <= PLOT_COLOR_COUNT; ++j) EXPECT_EQ(PLOT_COLOR[j], 3000 * j);
  // By default the file is the program directory's.
  PLOT_PREFS_FILE_SET({});
  EXPECT_EQ(PLOT_PREFS_FILE(), settings::APP_DIRECTORY() / "PlotPref.Prm");
  // A folder that does not exist cannot take the file.
  PLOT_PREFS_FILE_SET(file_.parent_path() / "no such folder" / "PlotPref.Prm");
  EXPECT_FALSE(PLOT_PREFS_WRITE());
}

}  // namespace
}  // namespace kelvora
