// Report buffers, the report tree, the text and CSV writers and the list
// commands, on small tables made here; then the tables of the solved IEEE
// 14-bus case against values computed here from the solved voltages and the
// file's own data.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/params.h"
#include "core/run_flags.h"
#include "network/case_globals.h"
#include "dynamics/models/machines/maq.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "platform/rt/rt.h"
#include "platform/ui/headless.h"
#include "reports/report_build.h"
#include "reports/report_view.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "udt_test_support.h"
#include "../fixtures/cdf_cards.h"
#include "../fixtures/dc_pole_2_14.h"
#include "../fixtures/file_size_limit.h"
#include "../fixtures/newton_solve.h"

namespace kelvora::reportstest {
namespace {

// A spreadsheet's reading of CSV text: fields split at commas, a field that
// starts with a quote runs to its closing quote ("" inside stands for one),
// line breaks inside quotes belong to the field.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, in_quotes = false, field_started = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quotes) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        in_quotes = false;
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"' && !field_started) {
      quoted = in_quotes = field_started = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
      quoted = field_started = false;
    } else if (c == '\n') {
      rows.back().push_back(field);
      field.clear();
      quoted = field_started = false;
      rows.emplace_back();
    } else {
      EXPECT_FALSE(quoted) << "text after a closing quote";
      field += c;
      field_started = true;
    }
  }
  if (field_started || !rows.back().empty()) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> file_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string scratch(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("kelvora_rep_" + std::to_string(getpid()) + "_" + name)).string();
}

// The field as the writers place it: from the first character, blanks to 15.
std::string cell15(const std::string& s) { return (s + std::string(15, ' ')).substr(0, 15); }

// Buffer 1 made by hand: `columns` list columns, the given rows of key and cells.
void fill_buffer(int columns, const std::vector<std::vector<std::string>>& rows, std::vector<int> mode = {}) {
  ReportBuffer& b = REPORT_BUFFER(1);
  for (int k = 1; k <= columns; ++k) b.head.COLNAME(k) = REPORT_TITLE_OF("Col" + std::to_string(k));
  for (int k = 1; k < columns; ++k)
    b.head.MODE[static_cast<std::size_t>(k)] = k - 1 < static_cast<int>(mode.size()) ? mode[static_cast<std::size_t>(k - 1)] : 0;
  int status = -1;
  ASSERT_TRUE(REPORT_BUFFER_SELECT(1, static_cast<int>(rows.size()), columns, 0, status));
  ASSERT_EQ(status, -1);  // a successful selection leaves the status alone
  for (std::size_t r = 0; r < rows.size(); ++r) {
    REPORT_ROW& row = b.row_for_build(static_cast<int>(r + 1));
    row.ROWKEY = rows[r][0];
    for (std::size_t k = 1; k < rows[r].size(); ++k) row.SUBITEM(static_cast<int>(k)) = rows[r][k];
  }
}

class ReportTables : public UserDefined {
 protected:
  void SetUp() override {
    UserDefined::SetUp();
    REPORT_NAMES_INIT();
    ui::BOXES_SHOWN_CLEAR();
  }
};

// ------------------------------------------------------------------ tree and buffers

TEST_F(ReportTables, NamesAreFoundByAllTwentyCharacters) {
  struct Case {
    std::string name;
    int group, item;
  } cases[] = {
      {"Data-PF", 1, 0},       {"Bus", 1, 1},           {"HVDC", 1, 7},         {"SGEN", 2, 1},
      {"Voltages", 3, 6},      {"Swings", 3, 7},        {"Loads", 3, 15},       {"Vlimit ", 4, 8},
      {"Vlimit", 0, 0},        {"Static Contingency", 5, 0}, {"Thermal Viol(PFCtg)", 5, 5},
      {"Sensitivity", 6, 0},   {"Security Region", 7, 0}, {"User Defined Tables", 8, 0},
      {"voltages", 0, 0},      {"Voltages ", 0, 0},     {"", 0, 0},
  };
  for (const Case& c : cases) {
    int g = -1, i = -1;
    REPORT_NAME_LOOKUP(REPORT_NAME_OF(c.name), g, i);
    EXPECT_EQ(g, c.group) << "'" << c.name << "'";
    EXPECT_EQ(i, c.item) << "'" << c.name << "'";
  }
  // A blank-padded name without the NUL is another name.
  int g = -1, i = -1;
  REPORT_NAME_LOOKUP(REPORT_NAME("Voltages"), g, i);
  EXPECT_EQ(g, 0);
}

TEST_F(ReportTables, UserTablesAreNamedByNumberAndLongNamesAreCut) {
  feed_table_cards({"UDT Voltages VPU", "1 1.0", "END", "UDT Second VPU", "2 1.0", "END"});
  UDT[2].NAME = "ANameOfTwentyChars";
  REPORT_NAMES_INIT();
  const REPORT_GROUP& g = TVNAMES[repgroup::USER_TABLES];
  ASSERT_EQ(g.ITEMCOUNT, 2);
  EXPECT_EQ(g.SUBNAME(1), REPORT_NAME_OF("UDT01:VOLTAGES"));
  EXPECT_EQ(g.SUBNAME(1).view().substr(14, 1), std::string_view("\0", 1));
  EXPECT_EQ(g.SUBNAME(2).view(), "UDT02:ANameOfTwentyC");
  int grp = 0, item = 0;
  REPORT_NAME_LOOKUP(g.SUBNAME(2), grp, item);
  EXPECT_EQ(grp, 8);
  EXPECT_EQ(item, 2);
}

TEST_F(ReportTables, SelectionSizesOnlyTheChosenBuffer) {
  int status = 0;
  fill_buffer(3, {{"k1", "a", "b"}, {"k2", "c", "d"}});
  const auto rows1 = REPORT_BUFFER(1).rows;
  // 51 columns: refused, nothing changes.
  EXPECT_FALSE(REPORT_BUFFER_SELECT(1, 5, 51, 0, status));
  EXPECT_EQ(REPORT_BUFFER(1).rows, rows1);
  EXPECT_EQ(REPORT_BUFFER(1).head.COLCOUNT, 3);
  // Buffer numbers other than 1 select buffer 2.
  for (int n : {0, 2, -1}) {
    EXPECT_TRUE(REPORT_BUFFER_SELECT(n, 0, 50, 0, status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(REPORT_BUFFER(2).head.ROWCOUNT, 0);
    ASSERT_TRUE(REPORT_BUFFER(2).has_rows());
    EXPECT_EQ(REPORT_BUFFER(2).rows->size(), 1u);  // 0 rows still get one blank row
    EXPECT_TRUE(REPORT_BUFFER(2).row(1).ROWKEY.blank());
  }
  EXPECT_EQ(REPORT_BUFFER(1).rows, rows1);
  EXPECT_EQ(REPORT_BUFFER(1).row(2).ROWKEY.trimmed(), "k2");
}

// A case report writing its table into buffer 2 leaves the window's rows
// alive and unchanged, even when buffer 1 is rebuilt meanwhile.
TEST_F(ReportTables, TheShownTableKeepsItsRowsWhateverIsBuiltAfterwards) {
  fill_buffer(3, {{"k1", "a", "b"}, {"k2", "c", "d"}});
  ReportView view;
  view.show(REPORT_BUFFER(1));
  int status = 0;
  REPORT_BUILD(REPORT_NAME_OF("Static Contingency"), 2, status);
  REPORT_ROWS_FREE(status);
  REPORT_BUILD(REPORT_NAME_OF("Voltages"), 1, status);
  REPORT_ROWS_FREE_ALL(status);
  ASSERT_EQ(view.row_count(), 2);
  EXPECT_EQ(view.cell(2, 0), "k2");
  EXPECT_EQ(view.cell(2, 2), "d");
}

// ------------------------------------------------------------------ text pages

TEST_F(ReportTables, TextPagesHoldFourColumnsUnderTheRepeatedKey) {
  struct Case {
    int columns;
    std::vector<int> page_widths;  // cell columns of each page
  } cases[] = {{4, {3}}, {5, {4}}, {6, {4, 1}}, {9, {4, 4}}, {1, {}}};
  for (const Case& c : cases) {
    std::vector<std::string> r1{"KEY1"}, r2{"TWENTY CHARACTERS OK"};
    for (int k = 1; k < c.columns; ++k) {
      r1.push_back("v" + std::to_string(k));
      r2.push_back("w" + std::to_string(k));
    }
    fill_buffer(c.columns, {r1, r2});
    const auto lines = REPORT_TABLE_LINES(REPORT_BUFFER(1));
    ASSERT_EQ(lines.size(), c.page_widths.size() * 6) << c.columns;
    int first = 1;
    for (std::size_t p = 0; p < c.page_widths.size(); ++p) {
      const int m = c.page_widths[p];
      const std::string* page = &lines[p * 6];
      EXPECT_EQ(page[0], std::string(124, '_'));
      EXPECT_EQ(page[2], std::string(124, '_'));
      EXPECT_EQ(page[5], std::string(124, '_'));
      // Title line (A24,m(1X,A24)); the NUL after each title shows as a blank.
      std::string title = "Col1" + std::string(20, ' ');
      for (int k = first; k < first + m; ++k) {
        const std::string t = "Col" + std::to_string(k + 1);
        title += " " + t + std::string(24 - t.size(), ' ');
      }
      EXPECT_EQ(page[1], title) << c.columns << " page " << p;
      // Row lines (A24,m(5X,A15,5X)): the key right-justified in 24.
      std::string row = "    TWENTY CHARACTERS OK";
      for (int k = first; k < first + m; ++k) row += "     " + cell15("w" + std::to_string(k)) + "     ";
      EXPECT_EQ(page[4], row) << c.columns << " page " << p;
      EXPECT_EQ(page[4].size(), static_cast<std::size_t>(24 + 25 * m));
      first += m;
    }
  }
}

// ------------------------------------------------------------------ CSV

TEST_F(ReportTables, CsvKeepsTheLayoutAndReadsBackEveryCell) {
  const std::vector<std::vector<std::string>> rows = {
      {"     1", "BUS ONE", "  1", "  1.060", "   0.000"},
      {"    14", "NORTH, EAST", " 12", "  1.036", " -16.033"},
      {"     2", "Say \"hi\"", "  3", "  0.940 -", "  -4.98"},
      {"     3", "=1+2", "@SUM(A1)", "+CMD", "-SOUTH"},
      {"     4", "two\nlines", "-1234.5", "  50.00-", "  1.062 +"},
      {"=HACK\"", "plain", "x", "y", "z"},
  };
  fill_buffer(5, rows, {0, -1, -1, -1});
  ReportView view;
  view.show(REPORT_BUFFER(1));
  const std::string path = scratch("t.csv");
  int status = -1;
  view.save(path, status);
  EXPECT_EQ(status, 0);
  const std::string text = file_text(path);
  std::filesystem::remove(path);
  // Ordinary rows keep the layout ('"',A24,'"',n(', ',A15)) character for character.
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "\"Col1                    \", Col2                    , Col3                    , Col4                    , "
                  "Col5                    ");
  std::getline(in, line);
  EXPECT_EQ(line, "\"         1              \", " + cell15("BUS ONE") + ", " + cell15("  1") + ", " + cell15("  1.060") +
                      ", " + cell15("   0.000"));
  const auto read = read_csv(text);
  ASSERT_EQ(read.size(), rows.size() + 1);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(read[r + 1].size(), 5u) << r;
    const std::string key = rows[r][0];
    // Inside the quotes: four blanks and the 20-character key field.
    const std::string expected_key = "    " + (key + std::string(20, ' ')).substr(0, 20);
    // A formula-looking key or cell reads back as text: an apostrophe before it.
    if (key[0] == '=') {
      EXPECT_EQ(read[r + 1][0], "    '" + (key + std::string(20, ' ')).substr(0, 20)) << r;
    } else {
      EXPECT_EQ(read[r + 1][0], expected_key) << r;
    }
    for (std::size_t k = 1; k < 5; ++k) {
      const std::string cell = cell15(rows[r][k]);
      const char first = rows[r][k][0];
      const bool formula = (first == '=' || first == '@' || first == '+' || first == '-') && rows[r][k] != "-1234.5";
      EXPECT_EQ(read[r + 1][k], formula ? " '" + cell : " " + cell) << r << "," << k;
    }
  }
}

TEST_F(ReportTables, CsvOfAnotherExtensionIsRefusedWithTheMessage) {
  fill_buffer(2, {{"k", "v"}});
  ReportView view;
  view.show(REPORT_BUFFER(1));
  const std::string path = scratch("t.txt");
  int status = -1;
  view.save(path, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(any_line("Error(Plot): Need a *.rep file extension to save plot data"));
  // .rep writes the pages, rows in row order.
  const std::string rep = scratch("t.rep");
  view.save(rep, status);
  const auto lines = file_lines(rep);
  std::filesystem::remove(rep);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "    k                        " + cell15("v") + "     ");
}

// A table saved over an earlier file on a disk that fills part way: the
// message window says the file was not written and the earlier file stays.
TEST_F(ReportTables, SaveThatFailsPartWayKeepsTheEarlierFileAndSaysSo) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 1; r <= 40; ++r) rows.push_back({std::to_string(r), "BUS " + std::to_string(r), "1.000"});
  fill_buffer(3, rows);
  ReportView view;
  view.show(REPORT_BUFFER(1));
  for (const char* name : {"kept.csv", "kept.rep"}) {
    const std::string path = scratch(name);
    {
      std::ofstream(path) << "earlier table\n";
    }
    ui::MSGWIN_CLEAR();
    int status = -1;
    {
      const testfix::FileSizeLimit full(512);
      ASSERT_TRUE(full.ok());
      view.save(path, status);
    }
    EXPECT_TRUE(any_line("Error(File): Unable to write file " + path)) << name;
    EXPECT_EQ(file_text(path), "earlier table\n") << name;
    // With room the table replaces it.
    view.save(path, status);
    EXPECT_EQ(status, 0) << name;
    EXPECT_GT(file_text(path).size(), 512u) << name;
    std::filesystem::remove(path);
  }
}

// ------------------------------------------------------------------ sort, find, copy

TEST_F(ReportTables, SortTogglesAndKeepsNumbersApartFromText) {
  fill_buffer(3, {{"b", "  10.5", "x"}, {"a", "   2.0", "z"}, {"c", "-100.0", "y"}, {"d", "Not Converged", "w"}},
              {-1, 0});
  ReportView view;
  view.show(REPORT_BUFFER(1));
  auto keys = [&] {
    std::string k;
    for (int p = 1; p <= view.row_count(); ++p) k += view.cell(p, 0);
    return k;
  };
  int status = -1;
  // A new table starts with no sort memory: the key column's first click is descending.
  view.sort(0, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(keys(), "dcba");
  view.sort(1, status);  // numbers by value; a cell without one first
  EXPECT_EQ(keys(), "dcab");
  view.sort(1, status);  // the same column again: descending
  EXPECT_EQ(keys(), "bacd");
  EXPECT_EQ(view.last_sort_column(), -1);
  view.sort(1, status);  // and ascending again
  EXPECT_EQ(keys(), "dcab");
  view.sort(2, status);  // text by character codes
  EXPECT_EQ(keys(), "dbca");
  for (int p = 1; p <= view.row_count(); ++p) EXPECT_EQ(view.position_of(view.row_at(p)), p);
}

// A numeric column is read list-directed, one real per cell, as a Fortran
// READ(cell,*) reads it (values checked with gfortran): a D or a bare signed
// exponent, and a repeat count, belong to the number; a null value ("12*")
// and a cell that is no number at all ("150abc", words, blanks) sort below
// every number. Each cell is sorted against -1E+300 and 100.
TEST_F(ReportTables, NumericColumnsReadEachCellListDirected) {
  const struct {
    const char* cell;
    const char* ascending;  // keys in ascending order
  } cases[] = {
      {"1.5D+02", "lo mid x"},         // 150
      {"1.5+02", "lo mid x"},          // 150
      {"2*350", "lo mid x"},           // 350
      {"12*", "x lo mid"},             // twelve null values: no number
      {"150abc", "x lo mid"},          // not a number
      {"1.5E+02", "lo mid x"},         // 150
      {"150,4", "lo mid x"},           // 150, the comma ends it
      {"    150 kV", "lo mid x"},      // 150, the blank ends it
      {"  -50", "lo x mid"},           // -50
      {"Not Converged", "x lo mid"},
      {"", "x lo mid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    fill_buffer(2, {{"lo", "-1.0E+300"}, {"x", c.cell}, {"mid", "  100"}}, {-1});
    ReportView view;
    view.show(REPORT_BUFFER(1));
    int status = -1;
    view.sort(1, status);
    EXPECT_EQ(status, 0);
    std::string keys;
    for (int p = 1; p <= view.row_count(); ++p) keys += (p > 1 ? " " : "") + view.cell(p, 0);
    EXPECT_EQ(keys, c.ascending);
  }
}

// Equal cells do not keep their row order: the index sort's partitioning
// moves them. Eight equal items, traced by hand through the median of three
// and one partition, come out as rows 1 6 7 4 5 2 3 8; the second click
// reverses that permutation. Numbers and texts go through the same sort.
TEST_F(ReportTables, EqualCellsTakeTheIndexSortsOrderAndItsReverse) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 1; r <= 8; ++r) rows.push_back({"r" + std::to_string(r), "  1.5", "Ok"});
  fill_buffer(3, rows, {-1, 0});
  ReportView view;
  view.show(REPORT_BUFFER(1));
  auto keys = [&] {
    std::string k;
    for (int p = 1; p <= view.row_count(); ++p) k += view.cell(p, 0).substr(1);
    return k;
  };
  for (int column : {1, 2}) {
    SCOPED_TRACE(column);
    int status = -1;
    view.sort(column, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(keys(), "16745238");
    view.sort(column, status);
    EXPECT_EQ(keys(), "83254761");
    for (int p = 1; p <= view.row_count(); ++p) EXPECT_EQ(view.position_of(view.row_at(p)), p);
  }
}

TEST_F(ReportTables, WholeWordFindWrapsAndSaysWhenNothingMatches) {
  fill_buffer(3, {{"r1", "123", "x"}, {"r2", " 12 ", "x"}, {"r3", "x", " 12"}, {"r4", "112", " 12 "}});
  ReportView view;
  view.show(REPORT_BUFFER(1));
  EXPECT_EQ(view.find("12", true, true), 2);
  EXPECT_EQ(view.find("12", true, true), 3);  // " 12" then blanks to the end of the cell
  EXPECT_EQ(view.find("12", true, true), 4);
  // A match on the last row goes on from the top: else every Find Next would
  // stop on that row again and never reach the matches above it.
  EXPECT_EQ(view.find("12", true, true), 2);
  EXPECT_EQ(view.find("12", true, false), 4);  // up from the top wraps to the last row
  EXPECT_EQ(view.find("12", true, false), 3);
  EXPECT_EQ(view.find("123", false, true), 1);  // wraps to the top
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());
  EXPECT_EQ(view.find("1234", false, true), 0);
  ASSERT_EQ(ui::BOXES_SHOWN().size(), 1u);
  EXPECT_EQ(ui::BOXES_SHOWN()[0].caption, "Find Text");
  EXPECT_EQ(ui::BOXES_SHOWN()[0].text, "No match found");
  EXPECT_EQ(view.find_position(), 0);
  EXPECT_EQ(view.find("r1", true, true), 0);  // the key begins its field: no blank before it
  // A text of blanks alone is an empty pattern, held by every row: Find
  // steps to the next row.
  const std::size_t boxes = ui::BOXES_SHOWN().size();
  EXPECT_EQ(view.find("   ", false, true), 1);
  EXPECT_EQ(view.find("   ", false, true), 2);
  EXPECT_EQ(ui::BOXES_SHOWN().size(), boxes);
}

// The last match stays when another, shorter table is shown; the next
// search goes on from that table's last row instead of reading past it.
TEST_F(ReportTables, FindAfterAShorterTableGoesOnFromItsLastRow) {
  fill_buffer(3, {{"r1", "a", "x"}, {"r2", "b", "x"}, {"r3", "c", "x"}, {"r4", "d", "x"}});
  ReportView view;
  view.show(REPORT_BUFFER(1));
  ASSERT_EQ(view.find("d", false, true), 4);
  fill_buffer(3, {{"s1", "a", "y"}, {"s2", "b", "y"}});
  view.clear();
  view.show(REPORT_BUFFER(1));
  EXPECT_EQ(view.find_position(), 4);
  EXPECT_EQ(view.find("y", false, true), 2);  // from the last row, as at the end of a table
  EXPECT_EQ(view.find("a", false, true), 1);   // then wrapping
  view.clear();
  view.show(REPORT_BUFFER(1));
  EXPECT_EQ(view.find_position(), 1);
  fill_buffer(3, {{"t1", "a", "z"}});
  view.show(REPORT_BUFFER(1));
  EXPECT_EQ(view.find("s", false, false), 0);  // upwards, nothing: the box
  EXPECT_EQ(view.find_position(), 0);
}

TEST_F(ReportTables, CopyGivesTheTitleAndTheSelectedRowsAsShown) {
  fill_buffer(3, {{"1", "  1.0", "a"}, {"2", "  2.0", "b"}, {"3", "  3.0", "c"}, {"4", "  4.0", "d"}}, {-1, 0});
  ReportView view;
  view.show(REPORT_BUFFER(1));
  int status = 0;
  view.sort(1, status);
  view.sort(1, status);  // descending: 4 3 2 1
  std::string text;
  ASSERT_TRUE(view.copy_text({1, 2, 4}, text));
  const std::string title = "Col1" + std::string(20, ' ') + ",Col2" + std::string(20, ' ') + ",Col3";
  auto row = [](const char* k, const char* v, const char* c) {
    std::string line = "    " + cell15(k) + "     ,    " + cell15(v) + "     ,    " + cell15(c);
    while (line.back() == ' ') line.pop_back();
    return line;
  };
  EXPECT_EQ(text, title + "\r" + row("4", "  4.0", "d") + "\r" + row("3", "  3.0", "c") + "\r" + row("1", "  1.0", "a") +
                      "\r");
  // Nothing selected: nothing copied.
  EXPECT_FALSE(view.copy_text({}, text));
}

// A clipboard text that would pass 79,998 characters ends the rows with an
// error box; the rows collected so far stay in the text.
TEST_F(ReportTables, CopyStopsAtTheClipboardLimitWithAnErrorBox) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 1; r <= 2000; ++r) rows.push_back({std::to_string(r), "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"});
  fill_buffer(3, rows);
  ReportView view;
  view.show(REPORT_BUFFER(1));
  std::vector<int> all;
  for (int p = 1; p <= 2000; ++p) all.push_back(p);
  std::string text;
  ASSERT_TRUE(view.copy_text(all, text));
  EXPECT_LE(text.size(), 79998U);
  EXPECT_GT(text.size(), 79000U);
  const std::vector<ui::BoxRecord> boxes = ui::BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].text, "Buffer size exceeded. Try copy in small pieces.");
  EXPECT_EQ(boxes[0].kind, ui::BoxKind::ERROR);
}

TEST_F(ReportTables, EditNamesTheElementOfTheRow) {
  ReportBuffer& b = REPORT_BUFFER(1);
  struct Case {
    int kind, linkcol;
    std::vector<std::string> row;
    std::string text;
    int note;
  } cases[] = {
      {elemkind::BUS, -1, {"  1234.5 ", "NAME"}, "BU 1234.5", REPTAB_NOTIFY_EDIT_ELEMENT},
      {elemkind::GEN_UNIT, 3, {"    12   ", "NAME", "G1"}, "GU 12        G1", REPTAB_NOTIFY_EDIT_ELEMENT},
      {elemkind::BRANCH, 3, {"     4   ", "A", "     7    # 2"}, "C 4       7        2", REPTAB_NOTIFY_EDIT_ELEMENT},
      {elemkind::DC_LINK, 5, {"   101   ", "A", "  202", "B", "1 "}, "   101     1", REPTAB_NOTIFY_EDIT_DCLINK},
  };
  for (const Case& c : cases) {
    fill_buffer(6, {c.row});
    b.head.ELEMKIND = c.kind;
    b.head.LINKCOL = c.linkcol;
    ReportView view;
    view.show(b);
    std::string text;
    int note = 0;
    ASSERT_TRUE(view.element_id(1, text, note)) << c.kind;
    EXPECT_EQ(text, (c.text + std::string(20, ' ')).substr(0, 20)) << c.kind;
    EXPECT_EQ(note, c.note);
  }
  b.head.ELEMKIND = elemkind::NO_ELEMENT;
  ReportView view;
  view.show(b);
  std::string text;
  int note = 0;
  EXPECT_FALSE(view.element_id(1, text, note));
  EXPECT_FALSE(view.double_click_text(1, 0, text));
}

// ------------------------------------------------------------------ sections and dump

TEST_F(ReportTables, SectionKeywordsSwitchOnOneOrAll) {
  REPORT_SECTIONS_SET("NONE");
  REPORT_SECTIONS_SET("GEN");
  REPORT_SECTIONS_SET("bus");
  REPORT_SECTIONS_SET("PFCTG   ");
  EXPECT_TRUE(RPT_GEN);
  EXPECT_TRUE(RPT_PFCTG);
  EXPECT_FALSE(RPT_BUS);
  EXPECT_FALSE(RPT_UDT);
  REPORT_SECTIONS_SET("ALL");
  REPORT_SECTIONS_SET("NONE");
  for (bool f : {RPT_BUS, RPT_FLOW, RPT_BRANCH, RPT_AREA, RPT_DCLINK, RPT_GEN, RPT_OVERV, RPT_UNDERV, RPT_UDT,
                 RPT_PFCTG, RPT_TDSCTG})
    EXPECT_FALSE(f);
  REPORT_SECTIONS_SET("ALL");
  EXPECT_TRUE(RPT_TDSCTG && RPT_BUS);
  REPORT_SECTIONS_SET("NONE");
  RPT_BUS = RPT_FLOW = true;
}

TEST_F(ReportTables, UserTableDumpPagesByFourWithMarks) {
  std::vector<std::string> cards = {"UDT T VPU"};
  for (int k = 1; k <= 5; ++k) cards.push_back(std::to_string(k) + " 1.0");
  cards.push_back("END");
  feed_table_cards(cards);
  int status = 0;
  UDT_MATRIX_RESET(status);
  ASSERT_EQ(status, 0);
  UDT_MATRIX_GROW(2, status);
  UDT_ROW_COUNT = 2;
  UDT_CASENAME[1] = "CASE1";
  UDT_CASENAME[2] = "CASE2";
  UDTMATRIX(1, 1) = UDT_CELL{1.0624, 1, 0};
  UDTMATRIX(2, 1) = UDT_CELL{0.5, -1, 3};
  UDTMATRIX(1, 5) = UDT_CELL{0.0, 0, 1};
  const auto lines = REPORT_UDT_DUMP_LINES();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Dumping User Defined Tables into file...");
  EXPECT_EQ(lines[3], "          USER DEFINED TABLE #01: T");
  EXPECT_EQ(lines.back(), "User Defined Tables dump finished.");
  // Cases as rows: a group of four columns and a group of one.
  int groups = 0;
  for (const auto& l : lines) groups += l.rfind(" Case Id  ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(groups, 2);
  // (A10,4(3X,A15,3X)): the value, its limit mark, then "?" for a partly evaluated one.
  const std::string case1 = "CASE1        " + cell15("       1.062+ ") + "      " + cell15("       0.000  ");
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(case1, 0) == 0; }),
            lines.end());
  bool incomplete = false, not_checked = false;
  for (const auto& l : lines) {
    incomplete = incomplete || l.find("0.500-?") != std::string::npos;
    not_checked = not_checked || l.find("Not Checked") != std::string::npos;
  }
  EXPECT_TRUE(incomplete);
  EXPECT_TRUE(not_checked);
}

// A user-defined table through the tree's name, and Delete of its rows.
TEST_F(ReportTables, UserTablesShowTheirCasesAndDeleteRowsEverywhere) {
  feed_table_cards({"UDT Volts VPU", "1 1.0", "2 1.0", "END"});
  int status = 0;
  UDT_MATRIX_RESET(status);
  UDT_MATRIX_GROW(3, status);
  ASSERT_EQ(status, 0);
  UDT_ROW_COUNT = 3;
  const char* cases[] = {"BASE", "CTG1", "CTG2"};
  for (int r = 1; r <= 3; ++r) {
    UDT_CASENAME[r] = cases[r - 1];
    UDTMATRIX(r, 1) = UDT_CELL{1.0 + r / 100.0, 0, 0};
  }
  REPORT_NAMES_INIT();
  const REPORT_NAME name = TVNAMES[repgroup::USER_TABLES].SUBNAME(1);
  REPORT_BUILD(name, 1, status);
  ASSERT_EQ(status, 0);
  const ReportBuffer& b = REPORT_BUFFER(1);
  EXPECT_EQ(b.head.UDTNUM, 1);
  EXPECT_EQ(b.head.COLCOUNT, 3);
  ASSERT_EQ(b.head.ROWCOUNT, 3);
  EXPECT_EQ(b.row(2).ROWKEY.trimmed(), "CTG1");
  EXPECT_EQ(b.row(2).SUBITEM(1).trimmed(), "       1.020");
  // The group name itself: an empty table.
  REPORT_BUILD(REPORT_NAME_OF("User Defined Tables"), 1, status);
  EXPECT_EQ(REPORT_BUFFER(1).head.COLCOUNT, 0);
  EXPECT_EQ(REPORT_BUFFER(1).head.ROWCOUNT, 0);

  REPORT_BUILD(name, 1, status);
  ReportView view;
  view.show(REPORT_BUFFER(1));
  int s2 = 0;
  view.sort(0, s2);  // descending keys: CTG2 CTG1 BASE
  EXPECT_TRUE(view.delete_user_rows({1, 3}));
  ASSERT_EQ(UDT_ROW_COUNT, 1);
  EXPECT_EQ(UDT_CASENAME[1].trimmed(), "CTG1");
  std::string text;
  EXPECT_FALSE(view.double_click_text(1, 0, text));  // no element in a user-defined table
}

// With the items as rows no case can be deleted: Delete says so and removes
// nothing, not even a case that happens to be named like a marked row.
TEST_F(ReportTables, DeleteWithItemsInRowsRemovesNoCase) {
  feed_table_cards({"UDT Volts VPU", "1 1.0", "2 1.0", "END"});
  UDT_SET_LAYOUT(false);
  int status = 0;
  UDT_MATRIX_RESET(status);
  UDT_MATRIX_GROW(3, status);
  ASSERT_EQ(status, 0);
  UDT_ROW_COUNT = 3;
  const char* cases[] = {"BASE", "DeleteRow", "CTG2"};
  for (int r = 1; r <= 3; ++r) {
    UDT_CASENAME[r] = cases[r - 1];
    UDTMATRIX(r, 1) = UDT_CELL{1.0 + r / 100.0, 0, 0};
  }
  REPORT_NAMES_INIT();
  REPORT_BUILD(TVNAMES[repgroup::USER_TABLES].SUBNAME(1), 1, status);
  ASSERT_EQ(status, 0);
  ReportView view;
  view.show(REPORT_BUFFER(1));
  ASSERT_EQ(view.row_count(), 2);  // the two items
  // Positions were visited, so the window is refreshed, refused or not.
  EXPECT_TRUE(view.delete_user_rows({1, 2}));
  EXPECT_TRUE(any_line("Cases can be deleted only when they are in UDT rows."));
  ASSERT_EQ(UDT_ROW_COUNT, 3);
  EXPECT_EQ(UDT_CASENAME[2].trimmed(), "DeleteRow");
  EXPECT_EQ(UDT_CASENAME[3].trimmed(), "CTG2");
  // No position in the list: nothing visited, nothing to refresh.
  EXPECT_FALSE(view.delete_user_rows({3}));
  EXPECT_FALSE(view.delete_user_rows({}));
  EXPECT_EQ(UDT_ROW_COUNT, 3);
}

// A user-defined table wider than the list (50 columns in all) is saved as
// CSV whole from the table, in either layout: the report's own columns,
// key included, decide it, so no item and no case past the list's 50 is left
// out of the file.
TEST_F(ReportTables, WideUserTablesAreSavedWholeInEitherLayout) {
  struct Case {
    const char* name;
    bool items_in_columns;
    int items, cases;
    int lines, fields;  // title line plus rows; fields in every line
  };
  const Case cases[] = {
      {"50 items as columns", true, 50, 2, 3, 51},
      {"60 cases as columns", false, 3, 60, 4, 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_user_defined_state();
    std::vector<std::string> cards = {"UDT Wide VPU"};
    for (int k = 1; k <= c.items; ++k) cards.push_back(std::to_string(k) + " 1.0");
    cards.push_back("END");
    feed_table_cards(cards);
    UDT_SET_LAYOUT(c.items_in_columns);
    int status = 0;
    UDT_MATRIX_RESET(status);
    UDT_MATRIX_GROW(c.cases, status);
    ASSERT_EQ(status, 0);
    UDT_ROW_COUNT = c.cases;
    for (int r = 1; r <= c.cases; ++r) {
      UDT_CASENAME[r] = "C" + std::to_string(r);
      for (int k = 1; k <= c.items; ++k) UDTMATRIX(r, k) = UDT_CELL{k + r / 1000.0, 0, 0};
    }
    REPORT_NAMES_INIT();
    REPORT_BUILD(TVNAMES[repgroup::USER_TABLES].SUBNAME(1), 1, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(REPORT_BUFFER(1).head.COLCOUNT, 50);  // the list holds 50 columns
    ReportView view;
    view.show(REPORT_BUFFER(1));
    const std::string path = scratch("wide.csv");
    view.save(path, status);
    EXPECT_EQ(status, 0);
    const auto read = read_csv(file_text(path));
    std::filesystem::remove(path);
    ASSERT_GE(read.size(), static_cast<std::size_t>(c.lines));
    for (int l = 0; l < c.lines; ++l) EXPECT_EQ(read[static_cast<std::size_t>(l)].size(), static_cast<std::size_t>(c.fields)) << l;
    // The last title is the 50th item or the 60th case; the far corner holds
    // the last item of the last case, (2X,F10.3,2A1) cut to 15 between 4 and 5 blanks.
    EXPECT_EQ(read[0].back(), c.items_in_columns ? "V_50                    " : "C60                     ");
    char corner[32];
    std::snprintf(corner, sizeof corner, "      %10.3f        ", c.items + c.cases / 1000.0);
    EXPECT_EQ(read[static_cast<std::size_t>(c.lines - 1)].back(), corner);
  }
}

// ------------------------------------------------------------------ IEEE 14

class ReportIeee14 : public ReportTables {
 protected:
  void SetUp() override {
    ReportTables::SetUp();
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    MSG_DETAIL_FLAG.store(L_FALSE);
    RUN_STOP_FLAG.store(L_FALSE);
    RUN_HOLD_FLAG.store(L_FALSE);
    PF_START_ESTIMATE_ENTRY = nullptr;
    PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
    const int unit = rt::UNIT_FREE(20);
    ASSERT_EQ(rt::UNIT_OPEN(unit, std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", rt::OpenMode::READ), rt::IOSTAT_OK);
    int status = -1;
    IEEE_CDF_READ(unit, status);
    rt::UNIT_CLOSE(unit);
    ASSERT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(testsolve::build_and_solve_newton(1e-10));
    ASSERT_EQ(PF_RESULT_CODE, 0);
    PF_CONVERGED = L_TRUE;
    cards_ = testcdf::read_data_cards("ieee14cdf.iee");
    ui::MSGWIN_CLEAR();
  }

  static const ReportBuffer& build(const char* name, int buffer = 1) {
    int status = -1;
    REPORT_BUILD(REPORT_NAME_OF(name), buffer, status);
    EXPECT_EQ(status, 0) << name;
    return REPORT_BUFFER(buffer);
  }

  static int bus(int n) { return BUS_FIND_INDEX(EXTNUM{n, 0}); }
  static std::complex<double> voltage(int n) { return std::polar(BUS[bus(n)].UM, BUS[bus(n)].UA); }

  // Power injected at each bus (MW, Mvar) from the solved voltages and the
  // file's own branch and shunt data: S = V conj(Y V).
  std::map<int, std::complex<double>> injections() const {
    std::map<int, std::complex<double>> current;
    for (const auto& br : cards_.branches) {
      const std::complex<double> y = 1.0 / std::complex<double>(br.r, br.x);
      const double t = br.ratio != 0.0 ? br.ratio : 1.0;
      const std::complex<double> half(0.0, br.b / 2.0);
      const auto vf = voltage(br.from), vt = voltage(br.to);
      current[br.from] += (y + half) / (t * t) * vf - y / t * vt;
      current[br.to] += (y + half) * vt - y / t * vf;
    }
    std::map<int, std::complex<double>> s;
    for (const auto& b : cards_.buses) {
      const auto v = voltage(b.number);
      const std::complex<double> i = current[b.number] + std::complex<double>(b.g, b.b) * v;
      s[b.number] = v * std::conj(i) * cards_.base;
    }
    return s;
  }

  static std::string fmti(const char* f, int v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
  }
  static std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
  }

  testcdf::FileCards cards_;
};

TEST_F(ReportIeee14, VoltagesShowEveryBusWithItsMarksAndAngle) {
  const ReportBuffer& b = build("Voltages");
  EXPECT_EQ(b.head.COLCOUNT, 9);
  EXPECT_EQ(b.head.ELEMKIND, elemkind::BUS);
  ASSERT_EQ(b.head.ROWCOUNT, 14);
  const char* titles[] = {"Bus", "Bus Name", "Area", "Zone", "VBase(kV)", "Volt(pu)", "Ang(deg)", "VMin(pu)", "VMax(pu)"};
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(REPORT_TEXT_SHOWN(b.head.COLNAME(k).view()), titles[k - 1]);
  int r = 0;
  for (const auto& fb : cards_.buses) {
    const REPORT_ROW& row = b.row(++r);
    const int i = bus(fb.number);
    EXPECT_EQ(row.ROWKEY.view(), fmti("%6d", fb.number) + std::string(14, ' '));
    EXPECT_EQ(row.SUBITEM(1).view().substr(0, 12), fb.card.substr(5, 12));
    EXPECT_EQ(row.SUBITEM(2).trimmed(), fmti("%3d", fb.area));
    const double v = BUS[i].UM;
    const std::string mark = v > BUS[i].VMAX ? " +" : (v < BUS[i].VMIN ? " -" : "");
    EXPECT_EQ(row.SUBITEM(5).trimmed(), fmt("%7.3f", v) + mark) << fb.number;
    EXPECT_EQ(row.SUBITEM(6).trimmed(), fmt("%9.3f", BUS[i].UA * 180.0 / 3.14159265359)) << fb.number;
  }
  // The published solution: bus 14 at 1.036 pu, -16.04 degrees.
  EXPECT_NEAR(std::stod(b.row(14).SUBITEM(5).str()), 1.036, 0.0015);
  EXPECT_NEAR(std::stod(b.row(14).SUBITEM(6).str()), -16.04, 0.02);
}

TEST_F(ReportIeee14, SwingAndAreaSummaryAgreeWithTheNetworkEquations) {
  const auto s = injections();
  double pl1 = 0.0, loss = 0.0, gen = 0.0, load = 0.0;
  for (const auto& fb : cards_.buses) {
    if (fb.number == 1) pl1 = fb.pl;
    loss += s.at(fb.number).real();
    load += fb.pl;
  }
  gen = loss + load;
  const double slack = s.at(1).real() + pl1;
  EXPECT_NEAR(slack, 232.4, 0.05);
  EXPECT_NEAR(loss, 13.4, 0.05);

  const ReportBuffer& sw = build("Swings");
  ASSERT_EQ(sw.head.ROWCOUNT, 1);
  EXPECT_EQ(sw.row(1).ROWKEY.trimmed(), "     1");
  EXPECT_NEAR(std::stod(sw.row(1).SUBITEM(5).str()), slack, 0.006);
  EXPECT_EQ(sw.row(1).SUBITEM(5).view().substr(10), std::string(5, ' '));  // F10.2 from the first character

  const ReportBuffer& area = build("Area Summary");
  ASSERT_EQ(area.head.ROWCOUNT, 1);
  EXPECT_EQ(area.head.ELEMKIND, elemkind::NO_ELEMENT);
  EXPECT_EQ(area.row(1).ROWKEY.trimmed(), "  1");
  EXPECT_NEAR(std::stod(area.row(1).SUBITEM(2).str()), gen, 0.006);
  EXPECT_NEAR(std::stod(area.row(1).SUBITEM(4).str()), load, 0.006);
  EXPECT_NEAR(std::stod(area.row(1).SUBITEM(7).str()), 0.0, 1e-9);  // no tie branch
  EXPECT_NEAR(std::stod(area.row(1).SUBITEM(9).str()), loss, 0.006);
}

TEST_F(ReportIeee14, TransformersShowTheFileTapsAndLinesTheRest) {
  const ReportBuffer& t = build("Transformer");
  std::vector<testcdf::FileBranch> trafos, lines;
  for (const auto& br : cards_.branches) (br.ratio != 0.0 ? trafos : lines).push_back(br);
  ASSERT_EQ(t.head.ROWCOUNT, static_cast<int>(trafos.size()));
  EXPECT_EQ(t.head.LINKCOL, 3);
  for (int r = 1; r <= t.head.ROWCOUNT; ++r) {
    const auto& br = trafos[static_cast<std::size_t>(r - 1)];
    const REPORT_ROW& row = t.row(r);
    EXPECT_EQ(row.ROWKEY.trimmed(), fmti("%6d", br.from));
    EXPECT_EQ(row.SUBITEM(2).str(), fmti("%6d", br.to) + "    # 1  ");
    EXPECT_EQ(row.SUBITEM(13).trimmed(), fmt("%9.5f", br.ratio)) << r;
    EXPECT_EQ(row.SUBITEM(9).trimmed(), fmt("%9.5f", br.x)) << r;
    EXPECT_EQ(row.SUBITEM(7).trimmed(), "Trafo");
  }
  const ReportBuffer& l = build("Transm. Line");
  ASSERT_EQ(l.head.ROWCOUNT, static_cast<int>(lines.size()));
  for (int r = 1; r <= l.head.ROWCOUNT; ++r) {
    const auto& br = lines[static_cast<std::size_t>(r - 1)];
    EXPECT_EQ(l.row(r).SUBITEM(7).trimmed(), fmt("%9.5f", br.r)) << r;
    EXPECT_EQ(l.row(r).SUBITEM(8).trimmed(), fmt("%9.5f", br.x)) << r;
    EXPECT_EQ(l.row(r).SUBITEM(9).trimmed(), fmt("%9.5f", br.b)) << r;
  }
}

TEST_F(ReportIeee14, EveryPowerFlowAndDataTableFitsItsHeader) {
  const char* names[] = {"Bus", "Load Unit", "Gen. Unit", "Shunt", "Transm. Line", "Transformer", "HVDC",
                         "Branch Loading", "Undervoltage", "Overvoltage", "Gen MW Margin", "Gen MVAR Margin",
                         "Voltages", "Swings", "DC Links", "Shunts", "Line Shunt", "Area Summary", "OLTC", "Islands",
                         "Phase Shift", "Loads"};
  const int expected_rows[] = {14, 11, 5, 0, 17, 3, 0, 20, -1, -1, 5, 5, 14, 1, 0, 0, 0, 1, 0, 14, 0, 11};
  int k = 0;
  for (const char* name : names) {
    const ReportBuffer& b = build(name);
    const int want = expected_rows[k++];
    if (want >= 0) { EXPECT_EQ(b.head.ROWCOUNT, want) << name; }
    EXPECT_GT(b.head.COLCOUNT, 1) << name;
    for (int c = 1; c <= b.head.COLCOUNT; ++c) EXPECT_NE(b.head.COLNAME(c).view()[0], ' ') << name << c;
    for (int r = 1; r <= b.head.ROWCOUNT; ++r) EXPECT_FALSE(b.row(r).ROWKEY.blank()) << name << r;
  }
  // The islands of one island with one swing bus.
  const ReportBuffer& isl = build("Islands");
  for (int r = 1; r <= 14; ++r) {
    EXPECT_EQ(isl.row(r).SUBITEM(4).trimmed(), "  1");
    EXPECT_EQ(isl.row(r).SUBITEM(5).trimmed(), "     1");
  }
  // Branch loading: the flow of each branch against the larger end of S from the network equations.
  for (const LOGICAL by_current : {L_FALSE, L_TRUE}) {
    PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT = by_current;
    const ReportBuffer& bl = build("Branch Loading");
    EXPECT_EQ(REPORT_TEXT_SHOWN(bl.head.COLNAME(8).view()), by_current ? "% Limit/V" : "% Limit");
  }
  // Names without a table of their own build nothing.
  for (const char* group : {"Data-PF", "Power Flow"}) {
    REPORT_BUFFER(1).head.COLCOUNT = 0;
    int status = -1;
    REPORT_BUILD(REPORT_NAME_OF(group), 1, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(REPORT_BUFFER(1).head.COLCOUNT, 0) << group;
  }
  // The time-domain tables without dynamic contingencies: their titles and no row.
  REPORT_BUFFER(1).head.COLCOUNT = 5;
  build("Margin");
  EXPECT_EQ(REPORT_BUFFER(1).head.COLCOUNT, 8);
  EXPECT_EQ(REPORT_BUFFER(1).head.ROWCOUNT, 0);
  EXPECT_FALSE(any_line("Report table \"Margin\" is not available in this build."));
}

// Every branch is a row in table order; its flow is the larger end of S
// (or S/V) from the solved voltages and the file's own branch data, and the
// percent cell is F7.2 of 100 flow / rating, 999 at or past 9.99 times the
// rating and for a rating of 0.
TEST_F(ReportIeee14, BranchLoadingIsTheLargerEndAgainstTheSelectedRating) {
  const int b12 = BRANCH_FIND_BY_INDICES(bus(1), bus(2), FText<2>("1 "));
  ASSERT_GT(b12, 0);
  // S leaving each end of a file branch, MVA (tap on the from side).
  const auto end_flows = [this](const testcdf::FileBranch& br, double& sf, double& st) {
    const std::complex<double> y = 1.0 / std::complex<double>(br.r, br.x);
    const double t = br.ratio != 0.0 ? br.ratio : 1.0;
    const std::complex<double> half(0.0, br.b / 2.0);
    const auto vf = voltage(br.from), vt = voltage(br.to);
    sf = std::abs(vf * std::conj((y + half) / (t * t) * vf - y / t * vt)) * cards_.base;
    st = std::abs(vt * std::conj((y + half) * vt - y / t * vf)) * cards_.base;
    if (IS_TRUE(PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT)) {
      sf /= std::abs(vf);
      st /= std::abs(vt);
    }
  };
  struct Case {
    int selector;
    double normal, overload, emergency;
    LOGICAL by_current;
    double rating_of_1_2;  // the rating the selector takes
  };
  const Case cases[] = {
      {1, 100.0, 200.0, 0.0, L_FALSE, 100.0},     // about 158 %
      {2, 100.0, 200.0, 0.0, L_FALSE, 200.0},     // overload rating
      {3, 100.0, 200.0, 0.0, L_TRUE, 0.0},        // emergency 0: 999.00, limit 0.00
      {1, 99999.0, 0.0, 0.0, L_FALSE, 99999.0},   // no rating: a small percentage
      {0, 10.0, 0.0, 0.0, L_TRUE, 10.0},          // past 9.99 times: capped, the flow itself shown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector * 1000 + static_cast<int>(c.rating_of_1_2));
    PF_SETTINGS[PF_SET_WORKING].RATING_SET = c.selector;
    PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT = c.by_current;
    BRANCH[b12].NORMAL = c.normal;
    BRANCH[b12].OVERL = c.overload;
    BRANCH[b12].EMERG = c.emergency;
    const ReportBuffer& bl = build("Branch Loading");
    EXPECT_EQ(bl.head.ELEMKIND, elemkind::BRANCH);
    EXPECT_EQ(bl.head.LINKCOL, 3);
    ASSERT_EQ(bl.head.ROWCOUNT, static_cast<int>(cards_.branches.size()));
    for (int r = 1; r <= bl.head.ROWCOUNT; ++r) {
      const auto& br = cards_.branches[static_cast<std::size_t>(r - 1)];
      const REPORT_ROW& row = bl.row(r);
      EXPECT_EQ(row.ROWKEY.trimmed(), fmti("%6d", br.from));
      EXPECT_EQ(row.SUBITEM(2).str(), fmti("%6d", br.to) + "    # 1  ");
      double sf = 0.0, st = 0.0;
      end_flows(br, sf, st);
      const double flow = std::max(sf, st);
      const BRANCH_REC& rec = BRANCH[r];
      const double rating =
          r == b12 ? c.rating_of_1_2 : (c.selector == 2 ? rec.OVERL : (c.selector == 3 ? rec.EMERG : rec.NORMAL));
      const std::string percent = row.SUBITEM(7).str().substr(0, 7);
      if (rating > 0.0 && 100.0 * flow / rating < 999.0) {
        EXPECT_NEAR(std::stod(row.SUBITEM(6).str()), flow, 0.006) << r;
        EXPECT_EQ(percent, fmt("%7.2f", 100.0 * flow / rating)) << r;
      } else {
        EXPECT_EQ(percent, " 999.00") << r;
        if (rating > 0.0) { EXPECT_NEAR(std::stod(row.SUBITEM(6).str()), flow, 0.006) << r; }
      }
      EXPECT_EQ(row.SUBITEM(8).str().substr(0, 9), fmt("%9.2f", rating)) << r;
    }
  }
}

// The branch 4-7 of the case turned into a tap changer and 4-9 into a phase
// shifter, in their stored (internal) form.
TEST_F(ReportIeee14, TapsAndPhaseShiftsShowTheirEnteredMeaning) {
  const int oltc = BRANCH_FIND_BY_INDICES(bus(4), bus(7), FText<2>("1 "));
  const int ps = BRANCH_FIND_BY_INDICES(bus(4), bus(9), FText<2>("1 "));
  ASSERT_GT(oltc, 0);
  ASSERT_GT(ps, 0);
  BRANCH_REC& t = BRANCH[oltc];
  t.KIND = BRANCH_KIND_TAP_CHANGER;
  t.TAP = 1.0 / 1.05;
  t.TAPMIN = 1.0 / 1.1;  // the lower stored limit is 1 / the entered maximum
  t.TAPMAX = 1.0 / 0.9;
  t.VMIN = 0.95;
  t.VMAX = 1.05;
  t.BC = EXTNUM{7, 0};
  t.ACTIVE = 1;
  BRANCH_REC& p = BRANCH[ps];
  p.KIND = BRANCH_KIND_PHASE_SHIFTER;
  const double rad = 3.14159265359 / 180.0;
  p.DEF = -10.0 * rad;
  p.DEFMIN = -30.0 * rad;  // minus the entered maximum
  p.DEFMAX = 30.0 * rad;
  p.VMIN = -1.5;
  p.VMAX = 2.0;

  const ReportBuffer& o = build("OLTC");
  ASSERT_EQ(o.head.ROWCOUNT, 1);
  EXPECT_EQ(o.row(1).SUBITEM(6).trimmed(), "  1.050");
  EXPECT_EQ(o.row(1).SUBITEM(7).trimmed(), "  1.100");
  EXPECT_EQ(o.row(1).SUBITEM(8).trimmed(), "  0.900");
  EXPECT_EQ(o.row(1).SUBITEM(14).trimmed(), "ACTIVE");
  // The controlled voltage against the band, 0.00005 pu of tolerance.
  const struct {
    double v;
    const char* cell;
  } bands[] = {{1.05004, "   1.050  "}, {1.0506, "   1.051 +"}, {0.94, "   0.940 -"}, {0.94996, "   0.950  "}};
  for (const auto& c : bands) {
    BUS[bus(7)].UM = c.v;
    EXPECT_EQ(build("OLTC").row(1).SUBITEM(11).view().substr(0, 10), c.cell) << c.v;
  }
  t.ACTIVE = 0;
  EXPECT_EQ(build("OLTC").row(1).SUBITEM(14).trimmed(), "FIXED");

  const ReportBuffer& ph = build("Phase Shift");
  ASSERT_EQ(ph.head.ROWCOUNT, 1);
  const char* shifts[] = {"    10.00", "    30.00", "   -30.00", "   200.00", "  -150.00"};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(ph.row(1).SUBITEM(6 + k).trimmed(), shifts[k]) << k;

  const ReportBuffer& tr = build("Transformer");
  int row_oltc = 0, row_ps = 0;
  for (int r = 1; r <= tr.head.ROWCOUNT; ++r) {
    if (tr.row(r).SUBITEM(7).trimmed() == "OLTC(OFF)") row_oltc = r;
    if (tr.row(r).SUBITEM(7).trimmed() == "PShft") row_ps = r;
  }
  ASSERT_GT(row_oltc, 0);
  ASSERT_GT(row_ps, 0);
  EXPECT_EQ(tr.row(row_oltc).SUBITEM(13).trimmed(), "  1.05000");
  EXPECT_EQ(tr.row(row_oltc).SUBITEM(17).trimmed(), "  0.900 pu");
  EXPECT_EQ(tr.row(row_oltc).SUBITEM(18).trimmed(), "  1.100 pu");
  EXPECT_EQ(tr.row(row_oltc).SUBITEM(15).trimmed(), "     7");
  EXPECT_EQ(tr.row(row_ps).SUBITEM(14).trimmed(), " 10.00000");
  EXPECT_EQ(tr.row(row_ps).SUBITEM(17).trimmed(), " -30.00 deg");
  EXPECT_EQ(tr.row(row_ps).SUBITEM(18).trimmed(), "  30.00 deg");
  EXPECT_EQ(tr.row(row_ps).SUBITEM(19).trimmed(), "  200.0 MW");
  EXPECT_EQ(tr.row(row_ps).SUBITEM(20).trimmed(), " -150.0 MW");
}

// A stored tap or tap limit of 0 has no reciprocal (a limit of 0 is how the
// readers keep "no limit"): its cell stays blank, in the tap changer table
// and in the transformer data table alike, where the quotient would write an
// infinity into the table. The other two cells keep their values.
TEST_F(ReportIeee14, TapCellsOfAStoredZeroStayBlank) {
  const int oltc = BRANCH_FIND_BY_INDICES(bus(4), bus(7), FText<2>("1 "));
  ASSERT_GT(oltc, 0);
  BRANCH_REC& t = BRANCH[oltc];
  t.KIND = BRANCH_KIND_TAP_CHANGER;
  t.BC = EXTNUM{7, 0};
  const struct {
    double tap, tapmin, tapmax;
    const char *shown_tap, *shown_tmax, *shown_tmin;     // tap changer table
    const char *data_tap, *data_min, *data_max;             // transformer data table
  } cases[] = {
      {0.0, 1.0 / 1.1, 1.0 / 0.9, "", "  1.100", "  0.900", "", "  0.900 pu", "  1.100 pu"},
      {1.0 / 1.05, 0.0, 1.0 / 0.9, "  1.050", "", "  0.900", "  1.05000", "  0.900 pu", ""},
      {1.0 / 1.05, 1.0 / 1.1, 0.0, "  1.050", "  1.100", "", "  1.05000", "", "  1.100 pu"},
  };
  for (const auto& c : cases) {
    t.TAP = c.tap;
    t.TAPMIN = c.tapmin;
    t.TAPMAX = c.tapmax;
    const ReportBuffer& o = build("OLTC");
    ASSERT_EQ(o.head.ROWCOUNT, 1);
    EXPECT_EQ(o.row(1).SUBITEM(6).trimmed(), c.shown_tap) << c.tap;
    EXPECT_EQ(o.row(1).SUBITEM(7).trimmed(), c.shown_tmax) << c.tapmin;
    EXPECT_EQ(o.row(1).SUBITEM(8).trimmed(), c.shown_tmin) << c.tapmax;
    for (int k = 6; k <= 8; ++k) EXPECT_EQ(o.row(1).SUBITEM(k).view().find("Inf"), std::string_view::npos) << k;
    const ReportBuffer& tr = build("Transformer");
    int row = 0;
    for (int r = 1; r <= tr.head.ROWCOUNT; ++r)
      if (tr.row(r).SUBITEM(7).view().substr(0, 4) == "OLTC") row = r;
    ASSERT_GT(row, 0);
    EXPECT_EQ(tr.row(row).SUBITEM(13).trimmed(), c.data_tap) << c.tap;
    EXPECT_EQ(tr.row(row).SUBITEM(17).trimmed(), c.data_min) << c.tapmax;
    EXPECT_EQ(tr.row(row).SUBITEM(18).trimmed(), c.data_max) << c.tapmin;
  }
}

// The same for the converter transformers of the DC link data table: a stored
// tap or tap limit of 0 leaves its cell blank, the other five keep theirs.
TEST_F(ReportIeee14, DcLinkTapCellsOfAStoredZeroStayBlank) {
  int status = -1;
  testdclink::ADD_POLE_2_14(status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(DCPOLE_COUNT(), 1);
  // Entered taps 1.0 between 0.8 and 1.2 at both ends.
  const char* entered[] = {"   1.0000", "   0.8000", "   1.2000", "   1.0000", "   0.8000", "   1.2000"};
  const int cells[] = {21, 22, 23, 32, 33, 34};
  double DCPOLE_REC::*const stored[] = {&DCPOLE_REC::TAPR, &DCPOLE_REC::TAPRMAXR, &DCPOLE_REC::TAPMINR,
                                        &DCPOLE_REC::TAPI, &DCPOLE_REC::TAPRMAXI, &DCPOLE_REC::TAPMINI};
  for (int z = 0; z < 6; ++z) {
    const double kept = P1[1].*stored[z];
    P1[1].*stored[z] = 0.0;
    const ReportBuffer& h = build("HVDC");
    ASSERT_EQ(h.head.ROWCOUNT, 1);
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(h.row(1).SUBITEM(cells[k]).trimmed(), k == z ? "" : entered[k]) << "zero in " << z << ", cell " << cells[k];
    P1[1].*stored[z] = kept;
  }
}

TEST_F(ReportIeee14, MarginsLoadsIslandsAndLineShuntsFollowTheirRules) {
  // Generator margins at bus 2: (Pg, Pmin, Pmax) in pu and the cell.
  const int b2 = bus(2);
  const struct {
    double pg, pmin, pmax;
    const char* use;
  } mw[] = {{1.1, 0.0, 1.0, "    110.00+"}, {1.0, 0.0, 1.0, "    100.00"}, {0.2, 0.5, 1.0, "     20.00-"},
            {0.2, 0.5, 0.0, "      0.00-"}};
  for (const auto& c : mw) {
    GEN[b2].PG = c.pg;
    GEN[b2].PMIN = c.pmin;
    GEN[b2].PMAX = c.pmax;
    const ReportBuffer& m = build("Gen MW Margin");
    ASSERT_EQ(m.row(2).ROWKEY.trimmed(), "     2");
    EXPECT_EQ(m.row(2).SUBITEM(4).trimmed(), c.use) << c.pg;
  }
  const struct {
    double qg, qmin, qmax;
    const char *pos, *neg;
  } mvar[] = {{0.5, -0.4, 0.0, "    999.00+", "      0.00"},
              {-0.2, -0.4, 0.5, "      0.00", "     50.00"},
              {-0.2, 0.0, 0.5, "      0.00", "   -999.00"},
              {0.25, -0.4, 0.5, "     50.00", "      0.00"}};
  for (const auto& c : mvar) {
    GEN[b2].QG = c.qg;
    GEN[b2].QMIN = c.qmin;
    GEN[b2].QMAX = c.qmax;
    const ReportBuffer& m = build("Gen MVAR Margin");
    EXPECT_EQ(m.row(2).SUBITEM(4).trimmed(), c.pos) << c.qg;
    EXPECT_EQ(m.row(2).SUBITEM(5).trimmed(), c.neg) << c.qg;
  }

  // A load unit split into its parts: 50 MW, one half constant current and a
  // fifth constant impedance.
  const int u = LOAD[b2].LIST;
  ASSERT_GT(u, 0);
  LOADUNIT[u].PL = 0.5;
  LOADUNIT[u].FIP = 0.3;
  LOADUNIT[u].FZP = 0.2;
  LOADUNIT[u].QL = 0.1;
  LOADUNIT[u].FIQ = 0.0;
  LOADUNIT[u].FZQ = 1.0;
  const ReportBuffer& lu = build("Load Unit");
  EXPECT_EQ(lu.head.LINKCOL, 3);
  int r2 = 0;
  for (int r = 1; r <= lu.head.ROWCOUNT; ++r)
    if (lu.row(r).ROWKEY.trimmed() == "     2") r2 = r;
  ASSERT_GT(r2, 0);
  const char* parts[] = {"   25.0", "    0.0", "   15.0", "    0.0", "   10.0", "   10.0"};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(lu.row(r2).SUBITEM(7 + k).trimmed(), parts[k]) << k;

  // An out-of-service bus is isolated whatever its island code.
  BUS[bus(5)].STATUS = L_FALSE;
  const ReportBuffer& isl = build("Islands");
  EXPECT_EQ(isl.row(5).SUBITEM(4).trimmed(), "  0");
  EXPECT_EQ(isl.row(5).SUBITEM(5).view().substr(0, 6), "     0");
  EXPECT_EQ(isl.row(5).SUBITEM(6).trimmed(), "Isolated Bus");
  BUS[bus(5)].STATUS = L_TRUE;

  // End shunts: listed by their susceptance, counted only when switched on.
  const int br = BRANCH_FIND_BY_INDICES(bus(2), bus(3), FText<2>("1 "));
  BRANCH[br].BSHTFR = 0.1;
  BRANCH[br].SHTFST = L_FALSE;
  const ReportBuffer& ls = build("Line Shunt");
  ASSERT_EQ(ls.head.ROWCOUNT, 1);
  EXPECT_EQ(ls.row(1).SUBITEM(7).trimmed(), "     0.00");
  BRANCH[br].SHTFST = L_TRUE;
  const double v2 = BUS[b2].UM;
  EXPECT_EQ(build("Line Shunt").row(1).SUBITEM(7).trimmed(), fmt("%9.2f", 100.0 * 0.1 * v2 * v2));
}

// A dead bus (switched off: an island without generation) keeps whatever
// magnitude its record held before. The voltage tables show it at 0 pu, so
// it is under its lower limit alike in "Voltages", "Undervoltage" and
// "Loads", and never over its upper limit.
TEST_F(ReportIeee14, ADeadBusIsUnderItsLimitInEveryVoltageTableAlike) {
  auto strip = [](const std::string& t) {
    const auto a = t.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : t.substr(a, t.find_last_not_of(' ') - a + 1);
  };
  // Rows of a table as (key, voltage cell without its mark).
  using Rows = std::vector<std::pair<std::string, std::string>>;
  auto marked = [strip](const ReportBuffer& b, const char* mark) {
    Rows rows;
    for (int r = 1; r <= b.head.ROWCOUNT; ++r) {
      const std::string v = strip(b.row(r).SUBITEM(5).str());
      if (v.size() > 2 && v.substr(v.size() - 2) == mark)
        rows.emplace_back(strip(b.row(r).ROWKEY.str()), v.substr(0, v.size() - 2));
    }
    return rows;
  };
  auto listed = [strip](const ReportBuffer& b) {
    Rows rows;
    for (int r = 1; r <= b.head.ROWCOUNT; ++r)
      rows.emplace_back(strip(b.row(r).ROWKEY.str()), strip(b.row(r).SUBITEM(5).str()));
    return rows;
  };
  const int b4 = bus(4), b5 = bus(5);
  // Bus 4 stays live, solved at 1.018 pu (the published solution gives
  // 1.0177; the card's start value is 1.019), now under a lower limit of 1.05.
  BUS[b4].VMIN = 1.05;
  BUS[b4].VMAX = 1.10;
  const Rows under_expected = {{"4", "1.018"}, {"5", "0.000"}};
  const struct {
    double stale;  // magnitude left in the dead bus's record
    const char* why;
  } cases[] = {{1.25, "stale value above the upper limit"},
               {0.50, "stale value below the lower limit"},
               {1.00, "stale value within the limits"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    BUS[b5].STATUS = L_FALSE;
    BUS[b5].UM = c.stale;
    BUS[b5].VMIN = 0.95;
    BUS[b5].VMAX = 1.05;

    const Rows under = listed(build("Undervoltage"));
    const Rows over = listed(build("Overvoltage"));
    const ReportBuffer& volts = build("Voltages");
    EXPECT_EQ(strip(volts.row(5).SUBITEM(5).str()), "0.000 -");
    EXPECT_EQ(strip(volts.row(5).SUBITEM(6).str()), "0.000");
    EXPECT_EQ(marked(volts, " -"), under);
    EXPECT_EQ(marked(volts, " +"), over);
    // Every other IEEE 14 voltage lies within 0.9 .. 1.1 pu (the highest is
    // 1.090 at bus 8), so these are the only violations.
    EXPECT_EQ(under, under_expected);
    EXPECT_TRUE(over.empty());

    const ReportBuffer& loads = build("Loads");
    int r5 = 0;
    for (int r = 1; r <= loads.head.ROWCOUNT; ++r)
      if (strip(loads.row(r).ROWKEY.str()) == "5") r5 = r;
    ASSERT_GT(r5, 0);
    EXPECT_EQ(strip(loads.row(r5).SUBITEM(5).str()), "0.000");
    EXPECT_EQ(strip(loads.row(r5).SUBITEM(6).str()), "0.00");
  }
}

// Two machine slots, one at a bus the case does not have.
TEST_F(ReportIeee14, MachineModelsNameTheirControllers) {
  const MachCtrlOps saved_avr = MACH_CTRL(MACH_CTRL_AVR);
  const MachCtrlOps saved_pss = MACH_CTRL(MACH_CTRL_PSS);
  MachCtrlOps avr = saved_avr, pss = saved_pss;
  avr.slot_type = [](int slot) { return slot == 1 ? 12 : 0; };
  pss.slot_type = [](int slot) { return slot == 1 ? 1 : 0; };
  MACH_CTRL_INSTALL(MACH_CTRL_AVR, avr);
  MACH_CTRL_INSTALL(MACH_CTRL_PSS, pss);
  MACH_SET_COUNT(2);
  MAQ[1] = MAQ_REC{};
  MAQ[1].Bus = EXTNUM{2, 0};
  MAQ[1].CtrlBus = EXTNUM{2, 0};
  MAQ[1].SmType = 5;
  MAQ[1].GovType = 3;
  MAQ[1].LineXc = 0.05;
  MAQ[2] = MAQ_REC{};
  MAQ[2].Bus = EXTNUM{99, 1};
  MAQ[2].SmType = 1;
  const ReportBuffer& b = build("SGEN");
  MACH_CTRL_INSTALL(MACH_CTRL_AVR, saved_avr);
  MACH_CTRL_INSTALL(MACH_CTRL_PSS, saved_pss);
  MACH_SET_COUNT(0);
  EXPECT_EQ(b.head.ELEMKIND, elemkind::MACHINE);
  ASSERT_EQ(b.head.ROWCOUNT, 2);
  const char* first[] = {"SGEN5", "AVR12", " 0.0000", " 0.0500", " 0.0000", "     2", "PSS01", "--", "--", "GOV03"};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(b.row(1).SUBITEM(5 + k).trimmed(), first[k]) << k;
  EXPECT_EQ(b.row(1).ROWKEY.trimmed(), "     2");
  EXPECT_EQ(b.row(1).SUBITEM(10).view().substr(0, 9), b.row(1).ROWKEY.view().substr(0, 9));
  EXPECT_EQ(b.row(2).ROWKEY.view().substr(0, 9), "    99.1 ");
  EXPECT_EQ(b.row(2).SUBITEM(1).trimmed(), "         ???");
  EXPECT_EQ(b.row(2).SUBITEM(2).trimmed(), "???");
  EXPECT_EQ(b.row(2).SUBITEM(6).trimmed(), "--");
}

// ------------------------------------------------------------------ contingencies

TEST_F(ReportIeee14, ContingencySummaryTellsOutcomesAndVerdicts) {
  PFCTG_RESET();
  int status = 0;
  PFCTG_CAPACITY = 10;
  PFEVT_CAPACITY = 10;
  PFCTG_ALLOC(status);
  PFEVT_ALLOC(status);
  ASSERT_EQ(status, 0);
  const char* names[] = {"NEVER RUN", "DIVERGED", "BAD EVENT", "CLEAN", "OVERLOADED A VERY LONG NAME", "HIGH V"};
  for (const char* n : names) PFCTG_APPEND(n, status);
  ASSERT_EQ(PFCTG_COUNT(), 6);
  PFCTG[2].SOLSTATE = PFCTG_NOT_CONVERGED;
  PFCTG[3].SOLSTATE = PFCTG_EVENTS_FAILED;
  for (int k = 4; k <= 6; ++k) PFCTG[k].SOLSTATE = PFCTG_CONVERGED;
  // A thermal list exists for every solved contingency; only above 100 % is an overload.
  PFCTG[4].NLOADING = 1;
  PFCTG[4].REP[0].LOADING = 100.0;
  PFCTG[4].REP[0].BUSFROM = EXTNUM{1, 0};
  PFCTG[4].REP[0].BUSTO = EXTNUM{2, 0};
  PFCTG[5].NLOADING = 2;
  PFCTG[5].REP[0].LOADING = 130.0;
  PFCTG[5].REP[0].BUSFROM = EXTNUM{1, 0};
  PFCTG[5].REP[0].BUSTO = EXTNUM{2, 0};
  PFCTG[5].REP[0].CKT = "1 ";
  PFCTG[5].REP[1].LOADING = 100.01;
  PFCTG[5].REP[1].BUSFROM = EXTNUM{2, 0};
  PFCTG[5].REP[1].BUSTO = EXTNUM{3, 0};
  PFCTG[5].REP[1].CKT = "1 ";
  PFCTG[6].NVHIGH = 1;
  PFCTG[6].REP[0].BUSVHIGH = EXTNUM{14, 0};
  PFCTG[6].REP[0].VHIGH = 1.2;
  BUS[bus(14)].VMAX = 1.1;

  // Records read from a case file start as never run too.
  EXPECT_EQ(PFCTG[PFCTG_CAPACITY].SOLSTATE, PFCTG_NOT_SOLVED);
  const ReportBuffer& s = build("Static Contingency");
  ASSERT_EQ(s.head.ROWCOUNT, 6);
  const char* expected[][3] = {{"Not Checked", "Not Checked", "Not Checked"},
                               {"Not Converged", "Not Converged", "Not Converged"},
                               {"Invalid Event(s", "Invalid Event(s", "Invalid Event(s"},
                               {"Ok", "Ok", "Ok"},
                               {"Ok", "Ok", "Not Ok"},
                               {"Not Ok", "Ok", "Ok"}};
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(s.row(r).SUBITEM(c).trimmed(), expected[r - 1][c - 1]) << r << "," << c;
  EXPECT_EQ(s.row(5).ROWKEY.view(), "OVERLOADED A VERY LO");

  // The overvoltage verdict follows the bus's present limit.
  BUS[bus(14)].VMAX = 1.2;
  EXPECT_EQ(build("Static Contingency").row(6).SUBITEM(1).trimmed(), "Ok");
  EXPECT_EQ(build("Overvoltage(PFCtg)").head.ROWCOUNT, 0);
  BUS[bus(14)].VMAX = 1.1;
  const ReportBuffer& ov = build("Overvoltage(PFCtg)");
  ASSERT_EQ(ov.head.ROWCOUNT, 1);
  EXPECT_EQ(ov.row(1).SUBITEM(6).trimmed(), "  1.200");

  const int br12 = BRANCH_FIND_BY_INDICES(bus(1), bus(2), FText<2>("1 "));
  BRANCH[br12].NORMAL = BRANCH[br12].OVERL = BRANCH[br12].EMERG = 150.0;
  PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT = L_FALSE;
  const ReportBuffer& th = build("Thermal Viol(PFCtg)");
  EXPECT_EQ(REPORT_TEXT_SHOWN(th.head.COLNAME(6).view()), "MVA");
  ASSERT_EQ(th.head.ROWCOUNT, 2);
  const double rating = 150.0;
  EXPECT_EQ(th.row(1).SUBITEM(6).trimmed(), " 130.00");
  EXPECT_EQ(th.row(1).SUBITEM(5).trimmed(), fmt("%7.2f", rating * 1.3));
  EXPECT_EQ(th.row(2).SUBITEM(3).str(), fmti("%6d", 3) + "    #1 " + std::string(2, ' '));

  // The row names the branch as it stands: each bus name belongs to the bus
  // number before it, whichever way round the run recorded the entry.
  const std::string name2 = BUS[bus(2)].NAME.str(), name3 = BUS[bus(3)].NAME.str();
  ASSERT_NE(name2, name3);
  const int recorded[][2] = {{2, 3}, {3, 2}};
  for (const auto& ends : recorded) {
    PFCTG[5].REP[1].BUSFROM = EXTNUM{ends[0], 0};
    PFCTG[5].REP[1].BUSTO = EXTNUM{ends[1], 0};
    const ReportBuffer& t = build("Thermal Viol(PFCtg)");
    ASSERT_EQ(t.head.ROWCOUNT, 2) << ends[0];
    EXPECT_EQ(t.row(2).SUBITEM(1).trimmed(), fmti("%6d", 2)) << ends[0];
    EXPECT_EQ(t.row(2).SUBITEM(2).str(), cell15(name2)) << ends[0];
    EXPECT_EQ(t.row(2).SUBITEM(3).trimmed(), fmti("%6d", 3) + "    #1") << ends[0];
    EXPECT_EQ(t.row(2).SUBITEM(4).str(), cell15(name3)) << ends[0];
    EXPECT_EQ(t.row(2).SUBITEM(6).trimmed(), " 100.01") << ends[0];
  }
  PFCTG_RESET();
}

TEST_F(ReportIeee14, CaseReportWritesItsSectionsWithoutTouchingTheShownTable) {
  const ReportBuffer& shown = build("Voltages");
  ReportView view;
  view.show(shown);
  const auto rows_before = shown.rows;
  RPT_BUS = false;
  RPT_FLOW = false;
  RPT_AREA = true;
  RPT_PFCTG = true;
  RPT_TDSCTG = false;
  RPT_UDT = false;
  const std::string path = scratch("case.rep");
  int status = -1;
  CASE_FILE_SAVE(status, path);
  EXPECT_EQ(status, 0);
  const auto lines = file_lines(path);
  std::filesystem::remove(path);
  ASSERT_GT(lines.size(), 8u);
  EXPECT_EQ(lines[0], " Load Flow Result");
  EXPECT_EQ(lines[2].rfind(" Date: ", 0), 0u);
  EXPECT_EQ(lines[4], " Base:   100.0 MVA");
  EXPECT_EQ(lines[6].rfind("Flow converged in ", 0), 0u);
  const std::string rule = " " + std::string(78, '-');
  EXPECT_NE(std::find(lines.begin(), lines.end(), " Area Report"), lines.end());
  // The static contingency summary: one page, the four titles.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Ctg ID", 0) == 0; }),
            lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), rule), 2);  // area, then the system summary
  EXPECT_FALSE(REPORT_BUFFER(2).has_rows());
  EXPECT_EQ(REPORT_BUFFER(1).rows, rows_before);
  EXPECT_EQ(REPORT_BUFFER(1).head.COLCOUNT, 9);
  EXPECT_EQ(view.row_count(), 14);
  RPT_BUS = RPT_FLOW = true;
  RPT_AREA = RPT_PFCTG = false;
}

// The header's convergence record follows the outcome the last power flow
// left, whatever the converged word of the case says: a rebuild clears that
// word, a binary case file brings the outcome back.
TEST_F(ReportIeee14, CaseReportConvergenceLineFollowsTheStoredOutcome) {
  const std::int32_t code = PF_RESULT_CODE, iterations = PF_RESULT_ITERATIONS;
  const LOGICAL converged = PF_CONVERGED;
  const double mismatch = PF_RESULT_MISMATCH;
  RPT_BUS = RPT_FLOW = false;
  struct Case {
    std::int32_t code;
    std::int32_t iterations;
    LOGICAL converged;
    const char* line;  // nullptr: no convergence record
  };
  const Case cases[] = {
      {0, 3, L_TRUE, "Flow converged in  3 iterations"},
      {0, 3, L_FALSE, "Flow converged in  3 iterations"},
      {1, 30, L_FALSE, "Flow did not converge in 30 iterations"},
      {1, 30, L_TRUE, "Flow did not converge in 30 iterations"},
      {2, 7, L_FALSE, nullptr},
      {-1, 4, L_FALSE, nullptr},
      {PF_RESULT_NOT_RUN, 0, L_FALSE, nullptr},
  };
  const std::string path = scratch("outcome.rep");
  for (const Case& c : cases) {
    PF_RESULT_CODE = c.code;
    PF_RESULT_ITERATIONS = c.iterations;
    PF_RESULT_MISMATCH = 0.25;
    PF_CONVERGED = c.converged;
    int status = -1;
    CASE_FILE_SAVE(status, path);
    EXPECT_EQ(status, 0);
    const auto lines = file_lines(path);
    ASSERT_GT(lines.size(), 9u) << c.code;
    EXPECT_EQ(lines[4], " Base:   100.0 MVA") << c.code;
    const std::size_t at = c.line == nullptr ? 5 : 8;
    if (c.line != nullptr) {
      EXPECT_EQ(lines[5], "") << c.code;
      EXPECT_EQ(lines[6], c.line) << c.code << " " << c.converged;
      EXPECT_EQ(lines[7], "") << c.code;
    }
    EXPECT_EQ(lines[at], "Largest Mismatch =    0.25000 p.u.") << c.code << " " << c.converged;
  }

  // A solved case saved as a binary case file and opened again: the network
  // build clears the converged word, the file gives the outcome back.
  PF_RESULT_CODE = code;
  PF_RESULT_ITERATIONS = iterations;
  PF_RESULT_MISMATCH = mismatch;
  PF_CONVERGED = L_TRUE;
  const std::string sav = scratch("solved.sav");
  int status = -1;
  CASE_FILE_SAVE(status, sav);
  ASSERT_EQ(status, 0);
  PF_RESULT_CODE = PF_RESULT_NOT_RUN;
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(sav, network, true), 0);
  ASSERT_TRUE(network);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  CASE_FILE_SAVE(status, path);
  EXPECT_EQ(status, 0);
  const auto lines = file_lines(path);
  std::filesystem::remove(path);
  std::filesystem::remove(sav);
  ASSERT_GT(lines.size(), 6u);
  EXPECT_EQ(lines[6], "Flow converged in " + fmti("%2d", iterations) + " iterations");

  // The same network opened from its text file has not been solved: the
  // outcome of the run before it is not its own.
  PF_RESULT_CODE = 0;
  network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
  ASSERT_TRUE(network);
  EXPECT_EQ(PF_RESULT_CODE, PF_RESULT_NOT_RUN);
  CASE_FILE_SAVE(status, path);
  EXPECT_EQ(status, 0);
  const auto fresh = file_lines(path);
  std::filesystem::remove(path);
  ASSERT_GT(fresh.size(), 5u);
  for (const std::string& l : fresh) {
    EXPECT_EQ(l.find("Flow converged"), std::string::npos) << l;
    EXPECT_EQ(l.find("Flow did not converge"), std::string::npos) << l;
  }
  PF_RESULT_CODE = code;
  PF_RESULT_ITERATIONS = iterations;
  PF_RESULT_MISMATCH = mismatch;
  PF_CONVERGED = converged;
  RPT_BUS = RPT_FLOW = true;
}

}  // namespace
}  // namespace kelvora::reportstest
