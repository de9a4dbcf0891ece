// The plot-sample file (.plt) and the plot-definition file (.plv): layouts,
// round trips, renumbering and the messages of a damaged file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/messages.h"
#include "dynamics/models/trends/catalogue.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "plot_fixture.h"
#include "plots/plot_def_file.h"
#include "plots/plot_file.h"

namespace kelvora {
namespace {

using plottest::make_set;

std::string scratch(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
}

std::vector<std::string> lines_of(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

void write_file(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

TEST(PlotSampleFile, LayoutAndEverySampleBackBitForBit) {
  // Values with no short decimal form: a write-read cycle must keep every bit.
  make_set(3, 100, [](int r, int c) { return c == 0 ? 0.01F * r : static_cast<float>(std::sin(r * 0.37 + c)) / 3.0F; });
  TRNDDEF(2).title = "Title longer than fifteen";
  const std::string file = scratch("samples.plt");
  int status = -1;
  PLOT_DATA_SAVE(file, status);
  ASSERT_EQ(status, 0);
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 105U);
  EXPECT_EQ(lines[0], "  4");
  EXPECT_EQ(lines[1], "Tempo - segundos");
  EXPECT_EQ(lines[3], "Title longer th");

  std::vector<float> saved(TRNDS.column(0), TRNDS.column(0) + 4 * TRNDS.capacity);
  const int cap = TRNDS.capacity;
  ASSERT_TRUE(PLOT_EXT_DATA_READ(true, file, status));
  EXPECT_EQ(status, 0);
  ASSERT_EQ(TRNDDEFE_COUNT(), 3);
  ASSERT_EQ(TRNDSE_ROWS, 100);
  EXPECT_EQ(TRNDDEFE(0).title.trimmed(), "Tempo - segundos");
  EXPECT_EQ(TRNDDEFE(2).title.trimmed(), "Title longer th");
  for (int c = 0; c <= 3; ++c)
    for (int r = 0; r < 100; ++r)
      ASSERT_EQ(std::memcmp(&TRNDSE.column(c)[r], &saved[static_cast<std::size_t>(c * cap + r)], sizeof(float)), 0)
          << c << ' ' << r;
  // Titles only: the samples are not read.
  int e = 0;
  TRNDDEFE_FREE(true, e);
  ASSERT_TRUE(PLOT_EXT_DATA_READ(false, file, status));
  EXPECT_EQ(TRNDDEFE_COUNT(), 3);
  EXPECT_EQ(TRNDSE_ROWS, 0);
  std::filesystem::remove(file);
}

// The external table holds rows 1 to 2000: before a row would go into row
// 2000, rows 1, 3, ..., 1999 become rows 1 to 1000 and reading goes on with
// row 1001. Line r of the file holds r, 2r and -r.
TEST(PlotSampleFile, LongFilesAreThinnedAsTheyAreRead) {
  const std::string file = scratch("long.plt");
  struct Case {
    int lines;
    int rows;   // rows kept
    int first;  // line in row 1001 (0: no halving)
  };
  for (const Case& c : {Case{1999, 1999, 0}, Case{2000, 1001, 2000}, Case{2500, 1501, 2000}, Case{2998, 1999, 2000},
                        Case{2999, 1001, 2999}}) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines");
    {
      std::ofstream out(file);
      out << "3\ntime\na\nb\n";
      for (int r = 1; r <= c.lines; ++r) out << r << ' ' << 2 * r << ' ' << -r << '\n';
    }
    int status = 0;
    EXPECT_TRUE(PLOT_EXT_DATA_READ(true, file, status));
    EXPECT_EQ(status, 0);
    ASSERT_EQ(TRNDSE_ROWS, c.rows);
    // The line each row holds, from the rule above.
    std::vector<int> line(static_cast<std::size_t>(c.rows) + 1);
    for (int r = 1; r <= c.rows; ++r) line[static_cast<std::size_t>(r)] = r;
    if (c.first == 2000) {
      for (int j = 1; j <= 1000; ++j) line[static_cast<std::size_t>(j)] = 2 * j - 1;
      for (int r = 1001; r <= c.rows; ++r) line[static_cast<std::size_t>(r)] = r + 999;
    } else if (c.first == 2999) {
      // Second halving: rows 1 to 500 held lines 1, 5, ..., rows 501 to 1000
      // lines 2000, 2002, ..., 2998.
      for (int j = 1; j <= 1000; ++j) line[static_cast<std::size_t>(j)] = j <= 500 ? 4 * j - 3 : 2 * j + 998;
      line[1001] = 2999;
    }
    for (int r = 1; r <= c.rows; ++r) {
      const float l = static_cast<float>(line[static_cast<std::size_t>(r)]);
      ASSERT_EQ(TRNDSE.column(0)[r - 1], l) << r;
      ASSERT_EQ(TRNDSE.column(1)[r - 1], 2.0F * l) << r;
      ASSERT_EQ(TRNDSE.column(2)[r - 1], -l) << r;
    }
  }
  std::filesystem::remove(file);
}

TEST(PlotSampleFile, ADamagedRowEndsTheRead) {
  const std::string file = scratch("long.plt");
  {
    std::ofstream out(file);
    out << "3\ntime\na\nb\n";
    for (int r = 1; r <= 2500; ++r) out << r << ' ' << 2 * r << ' ' << -r << '\n';
    out << "2501 x 3\n2502 1 1\n";
  }
  int status = 0;
  EXPECT_FALSE(PLOT_EXT_DATA_READ(true, file, status));
  EXPECT_NE(status, 0);
  // Every row before the damaged one, thinned once at line 2000: rows 1 to
  // 1000 hold lines 1, 3, ..., 1999 and rows 1001 to 1501 lines 2000 to 2500.
  ASSERT_EQ(TRNDSE_ROWS, 1501);
  EXPECT_EQ(TRNDSE.column(0)[999], 1999.0F);
  EXPECT_EQ(TRNDSE.column(0)[1000], 2000.0F);
  EXPECT_EQ(TRNDSE.column(1)[1500], 5000.0F);
  // A count the title lines do not back up, and a missing file.
  write_file(file, "1000000000\ntime\n");
  EXPECT_FALSE(PLOT_EXT_DATA_READ(true, file, status));
  std::filesystem::remove(file);
  EXPECT_FALSE(PLOT_EXT_DATA_READ(true, file, status));
}

// A column count below 1 names a set of no curves, and each line after it is
// a row of no values: the read goes to the end of the file and succeeds.
TEST(PlotSampleFile, ARowOfNoColumnsIsALineOfNoValues) {
  const std::string file = scratch("no_columns.plt");
  struct Case {
    const char* text;
    int rows;
  };
  for (const Case& c : {Case{"0\n", 0}, Case{"0\n1 2 3\n\n4\n", 3}, Case{"-2\nx\ny\n", 2}}) {
    write_file(file, c.text);
    int status = -1;
    EXPECT_TRUE(PLOT_EXT_DATA_READ(true, file, status)) << c.text;
    EXPECT_EQ(status, 0) << c.text;
    EXPECT_EQ(TRNDDEFE_COUNT(), 0) << c.text;
    EXPECT_EQ(TRNDSE_ROWS, c.rows) << c.text;
  }
  std::filesystem::remove(file);
}

TEST(PlotSampleFile, OnlyPltNamesAreWritten) {
  make_set(1, 2, [](int r, int) { return static_cast<float>(r); });
  ui::MSGWIN_CLEAR();
  const std::string wrong = scratch("samples.txt");
  int status = -1;
  PLOT_DATA_SAVE(wrong, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(wrong));
  EXPECT_EQ(ui::MSGWIN_LINES_SNAPSHOT().back(), "Error(Plot): Need a *.plt file extension to save plot data");
  PLOT_DATA_SAVE(scratch("no/such/folder/x.plt"), status);
  EXPECT_EQ(status, 7100);
}

// ---- Plot-definition file ----

class PlotDefFile : public ::testing::Test {
 protected:
  void SetUp() override {
    make_set(0, 0, [](int, int) { return 0.0F; }, 10);
    ui::MSGWIN_CLEAR();
  }
  int read(const std::string& text) {
    write_file(file_, text);
    EXPECT_EQ(rt::UNIT_OPEN(2, file_, rt::OpenMode::READ), rt::IOSTAT_OK);
    int status = -1;
    PLOT_DEF_READ(2, status);
    rt::UNIT_CLOSE(2);
    return status;
  }
  std::vector<std::string> write() {
    EXPECT_EQ(rt::UNIT_OPEN(8, file_, rt::OpenMode::WRITE), rt::IOSTAT_OK);
    PLOT_DEF_WRITE(8);
    rt::UNIT_CLOSE(8);
    return lines_of(file_);
  }
  bool said(const std::string& text) {
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT())
      if (l == text) return true;
    return false;
  }
  void TearDown() override { std::filesystem::remove(file_); }
  std::string file_ = scratch("defs.plv");
};

// Integration-method curves resolve without a network.
const char* kThreeCurves =
    "   5 INT   1         0 0          0 0      0.00000 '   ' '   ' /\n"
    "   9 INT   2         0 0          0 0      2.50000 '   ' '   ' /\n"
    "  12 INT   3         0 0          0 0      1.00000 '   ' '   ' /\n"
    " -9 /\n"
    "   '' /\n";

TEST_F(PlotDefFile, CurvesAreRenumberedInOrderAndTheGraphsFollow) {
  const int status = read(std::string(kThreeCurves) +
                          " 'Steps' 0.0 0.0 12 0 'y' /\n     9  0 /\n     9  0 /\n    12  0 /\n -9 /\n"
                          " 'Other' 1.5 -1.5 0 0 'Q' /\n     5  0 /\n -9 /\n"
                          " 'None' 0.0 0.0 0 0 'n' /\n -9 /\n"
                          " '-99' /\n");
  EXPECT_EQ(status, 0);
  ASSERT_EQ(TRENDDEF_COUNT(), 3);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(TRNDDEF(k).curve, k);
  EXPECT_FLOAT_EQ(TRNDDEF(1).scale, 1.0F);  // 0 reads as 1
  EXPECT_FLOAT_EQ(TRNDDEF(2).scale, 2.5F);
  EXPECT_EQ(TRNDDEF(2).title.trimmed(), "Order");  // variable 2 of the integrator
  ASSERT_EQ(NPLT, 3);
  ASSERT_EQ(PLT(1).NVARID, 2);  // 9 listed twice: once
  EXPECT_EQ(PLT(1).VARID[1], 2);
  EXPECT_EQ(PLT(1).VARID[2], 3);
  EXPECT_EQ(PLT(1).XREF, 3);
  EXPECT_EQ(PLT(1).GRID_X, 0);
  EXPECT_NE(PLT(1).GRID_Y, 0);
  EXPECT_NE(PLT(2).GRID_X & PLT(2).GRID_Y, 0);  // "Q": both
  EXPECT_FLOAT_EQ(PLT(2).YMIN, -1.5F);
  EXPECT_EQ(PLT(3).GRID_X | PLT(3).GRID_Y, 0);

  // Written again: curve lines 1, 2, 3, the graph refers to 2 and 3, grid
  // codes as read, and the same file once more after reading it back.
  const auto lines = write();
  ASSERT_GE(lines.size(), 5U);
  EXPECT_EQ(lines[0].substr(0, 14), "   1 INT   1  ");
  EXPECT_EQ(lines[1].substr(0, 4), "   2");
  EXPECT_EQ(lines[2].substr(0, 4), "   3");
  EXPECT_EQ(lines[3], " -9 /");
  EXPECT_EQ(lines[4].size(), 100U);
  EXPECT_EQ(lines[4].substr(96), "'' /");
  EXPECT_EQ(lines[5], " 'Steps                 '    0.00000    0.00000    3    0 'Y' /");
  EXPECT_EQ(lines[6], "        2  0 /");
  EXPECT_EQ(lines.back(), " -99 /");
  EXPECT_EQ(read(std::string(lines[0]) + "\n" + lines[1] + "\n" + lines[2] + "\n" + [&] {
              std::string rest;
              for (std::size_t i = 3; i < lines.size(); ++i) rest += lines[i] + "\n";
              return rest;
            }()),
            0);
  EXPECT_EQ(write(), lines);
}

// The grid code is one letter: X, Y or N in either case. A code of more than
// that letter, or one with a blank before it, is none of them and keeps both
// grids, whatever its first letter.
TEST_F(PlotDefFile, GridCodeIsOneLetterOrBothGrids) {
  struct Case {
    const char* code;
    bool x, y;
  } cases[] = {
      {"x", true, false},  {"X", true, false},  {"y", false, true},   {"Y", false, true},
      {"n", false, false}, {"N", false, false}, {" ", true, true},    {"Q", true, true},
      {"No", true, true},  {"Yes", true, true}, {"XY", true, true},   {" X", true, true},
      {"None", true, true},
  };
  for (const Case& c : cases) {
    const int status =
        read(std::string(kThreeCurves) + " 'G' 0 0 0 0 '" + c.code + "' /\n -9 /\n '-99' /\n");
    EXPECT_EQ(status, 0) << c.code;
    ASSERT_EQ(NPLT, 1) << c.code;
    EXPECT_EQ(PLT(1).GRID_X != 0, c.x) << c.code;
    EXPECT_EQ(PLT(1).GRID_Y != 0, c.y) << c.code;
  }
}

// The values are read from the file itself: a curve or graph line whose
// values go on over the next line reads as the same line, and a blank line
// before the sample-file name is passed over as a free-format read does.
TEST_F(PlotDefFile, ValuesGoOnOverLineEnds) {
  const int status = read(
      "   5 INT   1         0 0\n          0 0      2.50000 '   ' '   ' /\n"
      " -9 /\n"
      "\n"
      "   '' /\n"
      " 'Split' 1.5\n -1.5 0 0 'n' /\n     5\n  0 /\n -9 /\n"
      " '-99' /\n");
  EXPECT_EQ(status, 0);
  ASSERT_EQ(TRENDDEF_COUNT(), 1);
  EXPECT_FLOAT_EQ(TRNDDEF(1).scale, 2.5F);
  ASSERT_EQ(NPLT, 1);
  EXPECT_FLOAT_EQ(PLT(1).YMAX, 1.5F);
  EXPECT_FLOAT_EQ(PLT(1).YMIN, -1.5F);
  EXPECT_EQ(PLT(1).GRID_X | PLT(1).GRID_Y, 0);
  ASSERT_EQ(PLT(1).NVARID, 1);
  EXPECT_EQ(PLT(1).VARID[1], 1);
}

TEST_F(PlotDefFile, DamagedOrIncompleteFilesSaySo) {
  struct Case {
    const char* name;
    std::string text;
    int status;
    const char* message;
  } cases[] = {
      {"ends before -99", std::string(kThreeCurves) + " 'G' 0 0 0 0 ' ' /\n     5  0 /\n", 7000,
       "Error(Plot): Reading plotting data."},
      {"curve number 0", "   0 INT   1 /\n -9 /\n '' /\n '-99' /\n", 6500,
       "Warning(Plot): Invalid plot identification number."},
      {"unreadable curve line", "  x1 INT 1 /\n", 7000, "Error(Plot): Reading plotting data."},
      {"external curve without a file", std::string(kThreeCurves) + " 'G' 0 0 0 0 ' ' /\n     2  1 /\n -9 /\n '-99' /\n",
       0, "Error(Plot): External variable:   2in graph: G and no external file given."},
      {"unknown internal curve", std::string(kThreeCurves) + " 'G' 0 0 0 0 ' ' /\n     7  0 /\n -9 /\n '-99' /\n", 0,
       "Warning(Plot): Invalid internal curve:   7 in graph: G"},
      {"x reference unknown", std::string(kThreeCurves) + " 'G' 0 0 8 0 ' ' /\n -9 /\n '-99' /\n", 0,
       "Warning(Plot): Plotting reference not found."},
      {"missing sample file", "   1 INT 1 /\n -9 /\n '/no/such/file.plt' /\n '-99' /\n", 7200, nullptr},
      // A folder exists: the sample reader tries it and its open fails.
      {"a folder as sample file",
       "   1 INT 1 /\n -9 /\n '" + std::filesystem::path(scratch("f.plt")).parent_path().string() + "' /\n '-99' /\n",
       rt::IOSTAT_OPEN_FAILED, nullptr},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read(c.text), c.status) << c.name;
    if (c.message != nullptr) {
      EXPECT_TRUE(said(c.message)) << c.name;
    }
  }
}

TEST_F(PlotDefFile, FullCurveTableDropsTheRestWithItsWarning) {
  std::string text;
  for (int k = 1; k <= 12; ++k) text += std::to_string(k) + " INT 1 /\n";
  EXPECT_EQ(read(text + " -9 /\n '' /\n '-99' /\n"), 9500);
  EXPECT_EQ(TRENDDEF_COUNT(), 10);
  EXPECT_TRUE(said("Warning(Plot): Plot 11 neglected. Max number of plot reached."));
}

TEST_F(PlotDefFile, ExternalCurvesNeedTheirFileAndANumberItHolds) {
  const std::string samples = scratch("ext_defs.plt");
  write_file(samples, "3\ntime\nold one\nold two\n0 1 2\n1 2 3\n");
  const int status = read(std::string("   1 INT 1 /\n -9 /\n '") + samples +
                          "' /\n 'G' 0 0 0 2 ' ' /\n     2  1 /\n     5  1 /\n     1  0 /\n -9 /\n '-99' /\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(EXT_PLOT_FILE.trimmed(), samples);
  ASSERT_EQ(PLT(1).NVARID2, 1);
  EXPECT_EQ(PLT(1).VARID2[1], 2);
  EXPECT_EQ(PLT(1).NVARID, 1);
  EXPECT_EQ(PLT(1).XREF2, 2);
  EXPECT_TRUE(said("Warning(Plot): External variable not found."));
  // Written again: external curves after the recorded ones, flagged 1.
  const auto lines = write();
  EXPECT_NE(lines[2].find("'" + samples + "' /"), std::string::npos);
  EXPECT_EQ(lines[4], "        1  0 /");
  EXPECT_EQ(lines[5], "        2  1 /");
  std::filesystem::remove(samples);
}

// Only a number past the sample file's columns is refused: 0 (its time column)
// and a number below it stay in the graph and are written back.
TEST_F(PlotDefFile, ExternalCurveNumbersUpToTheFilesColumnsAreTaken) {
  const std::string samples = scratch("ext_zero.plt");
  write_file(samples, "3\ntime\nold one\nold two\n0 1 2\n");
  const int status = read(std::string("   1 INT 1 /\n -9 /\n '") + samples +
                          "' /\n 'G' 0 0 0 0 ' ' /\n     0  1 /\n    -3  1 /\n     3  1 /\n -9 /\n '-99' /\n");
  EXPECT_EQ(status, 0);
  ASSERT_EQ(PLT(1).NVARID2, 2);
  EXPECT_EQ(PLT(1).VARID2[1], 0);
  EXPECT_EQ(PLT(1).VARID2[2], -3);
  EXPECT_TRUE(said("Warning(Plot): External variable not found."));
  const auto lines = write();
  ASSERT_GE(lines.size(), 7U);
  EXPECT_EQ(lines[4], "        0  1 /");
  EXPECT_EQ(lines[5], "       -3  1 /");
  std::filesystem::remove(samples);
}

// A plot-sample file whose column count is below 1 names a set of no curves:
// its name stays, and a graph's external curve is one the file does not hold.
TEST_F(PlotDefFile, ASampleFileOfNoColumnsIsASetOfNoCurves) {
  const std::string samples = scratch("ext_none.plt");
  for (const char* count : {"0", "-2"}) {
    write_file(samples, std::string(count) + "\n");
    ui::MSGWIN_CLEAR();
    const int status = read(std::string("   1 INT 1 /\n -9 /\n '") + samples +
                            "' /\n 'G' 0 0 0 0 ' ' /\n     1  1 /\n -9 /\n '-99' /\n");
    EXPECT_EQ(status, 0) << count;
    EXPECT_EQ(EXT_PLOT_FILE.trimmed(), samples) << count;
    EXPECT_EQ(TRNDDEFE_COUNT(), 0) << count;
    EXPECT_EQ(PLT(1).NVARID2, 0) << count;
    EXPECT_TRUE(said("Warning(Plot): External variable not found.")) << count;
  }
  std::filesystem::remove(samples);
}

TEST_F(PlotDefFile, TitlesAndNamesWithApostrophesComeBackWhole) {
  read(std::string(kThreeCurves) + " '-99' /\n");
  TRNDDEF(1).name1 = "O'HARE 138";
  PLT_REC g;
  g.TITLE = "Rotor's angle";
  PLT_APPEND_GRAPH(g);
  PLT_ADD_INTERNAL(1, 1);
  const auto lines = write();
  read([&] {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }());
  ASSERT_EQ(NPLT, 1);
  EXPECT_EQ(PLT(1).TITLE.trimmed(), "Rotor's angle");
  EXPECT_EQ(TRNDDEF(1).name1.trimmed(), "O'HARE 138");
}

// A curve line whose model-kind keyword names no kind is left out with a
// warning. Kept, such a curve records nothing, and it would be written back
// with a blank keyword, which a free-format read passes over: the line's
// later fields would shift and the written file would not read back.
TEST_F(PlotDefFile, CurveOfNoModelKindIsLeftOutWithAWarning) {
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(read("   4 ZZZZ   1         0 0          0 0      1.00000 '   ' '   ' /\n" +
                 std::string(kThreeCurves).substr(std::string(kThreeCurves).find("   9 INT"))
                 + " '-99' /\n"), 6500);
  EXPECT_TRUE(said("Warning(Plot): Curve    4 has an unknown model kind ZZZZ"));
  EXPECT_EQ(TRENDDEF_COUNT(), 2);

  // What a kept curve of no kind would give on a save and a reopen.
  TRNDDEF(1).category = 0;
  const auto lines = write();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].substr(0, 9), "   1     ") << lines[0];
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(read(all), 7000);
  EXPECT_TRUE(said("Error(Plot): Reading plotting data."));
}

// A Y range or a scale factor too large for its column (F10.5 holds 9999.99999
// and down to -999.99999, F12.5 999999.99999) is written in full: the file
// reads back to the same graph and curve instead of stopping at asterisks, and
// the user is told once, with the first such line.
TEST_F(PlotDefFile, ValuesTooLargeForTheirColumnsComeBackWhole) {
  struct Case {
    const char* scale;
    const char* ymax;
    const char* ymin;
    int first_wide_line;  // 0: everything fits
  };
  const Case cases[] = {
      {"2.5", "9999.99999", "-999.99999", 0},
      {"2.5", "1500", "-1000", 5},
      {"2.5", "15000", "0", 5},
      {"1234567", "1", "-1", 2},
      {"-123456", "1e6", "-1e6", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scale) + " " + c.ymax + " " + c.ymin);
    ui::MSGWIN_CLEAR();
    const std::string text = std::string("   5 INT   1         0 0          0 0      1.00000 '   ' '   ' /\n") +
                             "   9 INT   2         0 0          0 0 " + c.scale + " '   ' '   ' /\n" +
                             " -9 /\n   '' /\n 'MW' " + c.ymax + " " + c.ymin + " 0 0 'X' /\n     9  0 /\n -9 /\n" +
                             " '-99' /\n";
    ASSERT_EQ(read(text), 0);
    const auto lines = write();
    std::string all;
    for (const std::string& l : lines) {
      EXPECT_EQ(l.find('*'), std::string::npos) << l;
      all += l + "\n";
    }
    EXPECT_EQ(said("Warning(File): Values too large for their fields are written in full, first in line" +
                   rt::FMT("(I7)", {c.first_wide_line})),
              c.first_wide_line != 0);
    ASSERT_EQ(read(all), 0) << all;
    ASSERT_EQ(TRENDDEF_COUNT(), 2);
    EXPECT_EQ(TRNDDEF(2).scale, std::stof(c.scale));
    ASSERT_EQ(NPLT, 1);
    EXPECT_EQ(PLT(1).YMAX, std::stof(c.ymax));
    EXPECT_EQ(PLT(1).YMIN, std::stof(c.ymin));
    EXPECT_EQ(PLT(1).NVARID, 1);
    EXPECT_EQ(PLT(1).GRID_X & 1, 1);
    EXPECT_EQ(PLT(1).GRID_Y & 1, 0);
    EXPECT_EQ(write(), lines);
  }
}

// A scale factor or a Y limit of NaN or infinity reads as a number but cannot
// be drawn: the line is unreadable and the read stops there.
TEST_F(PlotDefFile, ValuesThatAreNoNumberAreRefused) {
  const std::string curve = "   5 INT   1         0 0          0 0      1.00000 '   ' '   ' /\n";
  const std::string tail = " -9 /\n   '' /\n";
  const std::string texts[] = {
      "   9 INT   2         0 0          0 0 nan '   ' '   ' /\n" + tail + " '-99' /\n",
      "   9 INT   2         0 0          0 0 -inf '   ' '   ' /\n" + tail + " '-99' /\n",
      tail + " 'MW' Infinity 0 0 0 ' ' /\n     5  0 /\n -9 /\n '-99' /\n",
      tail + " 'MW' 10 nan 0 0 ' ' /\n     5  0 /\n -9 /\n '-99' /\n",
      tail + " 'MW' 1e99 0 0 0 ' ' /\n     5  0 /\n -9 /\n '-99' /\n",
  };
  for (const std::string& rest : texts) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read(curve + rest), 7000) << rest;
    EXPECT_TRUE(said("Error(Plot): Reading plotting data.")) << rest;
    EXPECT_EQ(NPLT, 0) << rest;
  }
}

}  // namespace
}  // namespace kelvora
