// The drawing file: layout, the zoom level of its coordinates, and files
// whose counts do not fit what follows, refused whole.

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "diagram_fixture.h"

namespace kelvora::diagramtest {
namespace {

std::string counts(std::initializer_list<std::int32_t> n) {
  std::string s;
  for (std::int32_t v : n) s.append(reinterpret_cast<const char*>(&v), 4);
  return s;
}

TEST_F(DiagramTest, AnEmptyDrawingIsFortyZeroBytes) {
  DRW_TABLES_INIT();
  const std::string bytes = DRW_SAVE_ALL();
  EXPECT_EQ(bytes, std::string(40, '\0'));
  int opened = 0;
  DRW_WINDOW_HOOKS.open_window = [&] { ++opened; };
  int status = -1;
  DRW_LOAD_ALL(bytes, "", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(opened, 1);
}

TEST_F(DiagramTest, CoordinatesAreStoredAtLevelFourAndComeBackAtTheLevelInUse) {
  DRW_TABLES_INIT();
  struct Case {
    int zoom, x, stored, back;
  } cases[] = {{6, 600, 400, 600}, {3, 301, 401, 300}, {4, 123, 123, 123}};
  for (const Case& c : cases) {
    DRW_ZOOM = DRW_ZOOM_PREV = c.zoom;
    BUSD.set_count(1);
    BUSD[1] = BUSD_REC{};
    BUSD[1].X1 = BUSD[1].X2 = c.x;
    BUSD[1].Y1 = 0;
    BUSD[1].Y2 = 40;
    const std::string bytes = DRW_SAVE_ALL();
    std::int32_t stored = 0;
    std::memcpy(&stored, bytes.data() + 4, 4);
    EXPECT_EQ(stored, c.stored) << c.zoom;
    // Memory goes to level 4 and back by truncation as well.
    EXPECT_EQ(BUSD[1].X1, c.back) << c.zoom;
    int status = -1;
    DRW_LOAD_ALL(bytes, "", status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(BUSD[1].X1, c.back) << c.zoom;
    EXPECT_EQ(DRW_ZOOM, c.zoom);
  }
}

// A file whose counts promise more than the tables hold or than the file
// carries is refused with its line, and the drawing in memory stays.
TEST_F(DiagramTest, DamagedFilesAreRefusedAndTheDrawingKept) {
  DRW_TABLES_INIT();
  BUSD.set_count(2);
  BUSD[1] = BUSD_REC{};
  BUSD[2] = BUSD_REC{};
  BUSD[2].X1 = 44;
  std::string one_line(80, '\0');
  const std::int16_t seven = 7;
  std::memcpy(one_line.data() + 48, &seven, 2);
  struct Case {
    const char* what;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"count above the table", counts({1001}), "1001 bus symbols (at most 1000)"},
      {"negative count", counts({0, -1}), "-1 transformer symbols"},
      {"records missing", counts({0, 0, 3}) + std::string(44 * 2, '\0'), "ends inside the generator symbols"},
      {"huge count", counts({0, 0, 0, 2000000000}), "2000000000 transmission-line symbols"},
      {"file ends before a count", counts({0, 0, 0, 0, 0, 0}), "ends before the count of variable-shunt symbols"},
      {"a bar far off the document", counts({1}) + std::string(4, '\0') + counts({2000000000}) + std::string(56, '\0') +
                                         counts({0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "record 1 of the bus symbols is not a symbol"},
      {"a line of seven points", counts({0, 0, 0, 1}) + one_line + counts({0, 0, 0, 0, 0, 0}),
       "record 1 of the transmission-line symbols is not a symbol"},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    int status = 0;
    DRW_LOAD_ALL(c.bytes, "", status);
    EXPECT_EQ(status, 7000) << c.what;
    EXPECT_TRUE(any_line_contains(c.line)) << c.what;
    EXPECT_EQ(BUSD.count(), 2) << c.what;
    EXPECT_EQ(BUSD[2].X1, 44) << c.what;
  }
}

TEST_F(DiagramTest, PreferenceFileSetsTheEntriesBeforeItsFirstBadLine) {
  DRW_STATE_RESET();
  {
    std::ofstream out(scratch("DrwPref.Prm"));
    for (int i = 1; i <= 41; ++i) out << "  " << 100 + i << "\n";
    out << "x\n";
  }
  EXPECT_TRUE(DRW_PREFS_READ());
  EXPECT_EQ(COLOR[1], 101);
  EXPECT_EQ(COLOR[41], 141);
  EXPECT_EQ(COLOR[42], 0);          // the template keeps its defaults
  EXPECT_EQ(COLOR[43], 16777215);
  COLOR[57] = 123456;
  ASSERT_TRUE(DRW_PREFS_WRITE());
  DRW_COLOR_DEFAULTS();
  EXPECT_TRUE(DRW_PREFS_READ());
  EXPECT_EQ(COLOR[57], 123456);
  EXPECT_EQ(COLOR[2], 102);
  std::filesystem::remove(scratch("DrwPref.Prm"));
  EXPECT_FALSE(DRW_PREFS_READ());
}

// A hand-edited preference file is read as free-format reads read it: a
// blank line does not end the read, a "/" or an empty item "," leaves its
// colour as it was, a read takes one value and goes on at the next line.
TEST_F(DiagramTest, HandEditedPreferenceFileReadsFreeFormat) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<int, std::int32_t>> read;  // colours given a value; the rest keep theirs
  };
  const Case cases[] = {
      {"blank line between", "2001\n\n2002\n", {{1, 2001}, {2, 2002}}},
      {"slash keeps colour 2", "2001\n/\n2003\n", {{1, 2001}, {3, 2003}}},
      {"comma keeps colour 2", "2001\n,\n2003\n", {{1, 2001}, {3, 2003}}},
      {"second value on a line", "2001 2099\n2002\n", {{1, 2001}, {2, 2002}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every colour its own value, not black: a "/" read as 0 would show.
    for (int k = 1; k <= 57; ++k) COLOR[k] = 1000 + k;
    {
      std::ofstream out(scratch("DrwPref.Prm"));
      out << c.text;
    }
    EXPECT_TRUE(DRW_PREFS_READ());
    for (int k = 1; k <= 57; ++k) {
      std::int32_t expected = 1000 + k;
      for (const auto& [entry, value] : c.read)
        if (entry == k) expected = value;
      EXPECT_EQ(COLOR[k], expected) << k;
    }
  }
  std::filesystem::remove(scratch("DrwPref.Prm"));
}

}  // namespace
}  // namespace kelvora::diagramtest
