// Case recording without a network (received values), generated row names,
// row growth, deletion with the base and run rows following, the room made
// for contingency runs, and the report texts in both layouts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dynamics/events/tdsctg.h"
#include "reports/udt.h"
#include "steady/pfctg.h"
#include "udt_test_support.h"

namespace kelvora::reportstest {
namespace {

class UdtRows : public UserDefined {
 protected:
  // One table of n PG columns (buses 1..n), matrix ready.
  static void table_of(int n, const char* name = "T", const char* type = "PG") {
    UDT_REC t;
    ASSERT_EQ(UDT_PARSE_TABLE_CARD(std::string("UDT ") + name + " " + type, t, true), 0);
    for (int i = 1; i <= n; ++i) {
      UDTCOL_REC c;
      ASSERT_EQ(UDT_PARSE_COLUMN_CARD(t.TYPE, c, true, std::to_string(i)), 1);
    }
    int status = 0;
    UDT_MATRIX_RESET(status);
    ASSERT_EQ(status, 0);
  }

  // Records a received case whose column c holds base + c.
  static int record_values(double base, const char* name = "") {
    for (int c = 1; c <= UDTCOL_COUNT; ++c) {
      UDT_COL_SET_VALUE(c, base + c);
      UDT_COL_SET_FLAG(c, UDT_CELL_RECORDED);
    }
    int row = 0;
    FText<10> n(name);
    UDT_RECORD_CASE(UDT_KIND_RECEIVED, row, true, n);
    return row;
  }
};

TEST_F(UdtRows, WithoutTablesNothingIsRecorded) {
  UDT_RUN_CASENAME = "KEEP";
  UDT_RECORD_BASE_CASE();
  EXPECT_EQ(UDT_RUN_ROW, 0);
  EXPECT_EQ(UDT_RUN_CASENAME, "KEEP");
  EXPECT_EQ(UDT_ROW_COUNT, 0);
}

TEST_F(UdtRows, BaseCaseGetsAGeneratedNameAndIsOverwrittenUnderIt) {
  table_of(2);
  UDT_COL_SET_VALUE(1, 5.0);
  UDT_RECORD_CASE(UDT_KIND_RECEIVED, UDT_RUN_ROW, true, UDT_RUN_CASENAME);
  EXPECT_EQ(UDT_RUN_ROW, 1);
  EXPECT_EQ(UDT_RUN_CASENAME, "BCase001");
  EXPECT_EQ(UDT_CASENAME[1], "BCase001");
  EXPECT_EQ(UDT_ROW_COUNT, 1);
  EXPECT_EQ(UDT_BASE_ROW, 0);  // only a base-case kind sets it
  UDT_COL_SET_VALUE(1, 6.0);
  UDT_RECORD_CASE(UDT_KIND_RECEIVED, UDT_RUN_ROW, true, UDT_RUN_CASENAME);
  EXPECT_EQ(UDT_ROW_COUNT, 1);
  EXPECT_DOUBLE_EQ(UDTMATRIX(1, 1).VALUE, 6.0);

  // A run that was not solved records "Not Checked" and keeps the values.
  UDT_RECORD_CASE(UDT_KIND_BASE, UDT_RUN_ROW, false, UDT_RUN_CASENAME);
  EXPECT_EQ(UDTMATRIX(1, 1).STATE, UDT_CELL_NOT_CHECKED);
  EXPECT_DOUBLE_EQ(UDTMATRIX(1, 1).VALUE, 6.0);
  EXPECT_EQ(UDT_CELL_TEXT(1, 1).trimmed(), "Not Checked");
}

TEST_F(UdtRows, ContingencyNamesAreCutAndBlankOnesGenerated) {
  table_of(1);
  int row = 0;
  FText<30> name("A CONTINGENCY NAME OF THIRTY C");
  UDT_RECORD_CTG_CASE(0, row, name.data(), 30);
  EXPECT_EQ(UDT_CASENAME[row], "A CONTINGE");
  int row2 = 0;
  FText<20> blank;
  UDT_RECORD_CTG_CASE(1, row2, blank.data(), 20);
  EXPECT_EQ(blank, "BCase002");
  EXPECT_EQ(UDTMATRIX(row2, 1).STATE, UDT_CELL_NOT_CHECKED);
}

TEST_F(UdtRows, GeneratedNamesPast999KeepEveryDigit) {
  table_of(1);
  struct Case {
    int row;
    int length;
    const char* name;
  };
  const Case cases[] = {{7, 10, "BCase007"}, {999, 10, "BCase999"}, {1000, 10, "BCase1000"},
                        {12345, 10, "BCase12345"}, {123456, 10, "B123456"}, {1000, 30, "BCase1000"}};
  for (const Case& c : cases) {
    UDT_ROW_COUNT = c.row - 1;
    int row = 0;
    std::vector<char> name(static_cast<std::size_t>(c.length), ' ');
    UDT_RECORD_CASE(UDT_KIND_RECEIVED, row, true, name.data(), c.length);
    ASSERT_EQ(row, c.row);
    EXPECT_EQ(std::string(name.data(), name.size()).substr(0, std::string(c.name).size()), c.name);
    EXPECT_EQ(UDT_CASENAME[row], c.name);
  }
}

TEST_F(UdtRows, Row301GrowsTheRowsBy20AndKeepsTheRecordedOnes) {
  table_of(2);
  for (int r = 1; r <= 300; ++r) record_values(r * 10.0);
  UDTMATRIX(300, 2).MARK = 1;
  EXPECT_EQ(UDT_ROW_CAPACITY, 300);
  const int row = record_values(3010.0, "NEXT");
  EXPECT_EQ(row, 301);
  EXPECT_EQ(UDT_ROW_CAPACITY, 320);
  for (int r = 1; r <= 300; ++r) {
    ASSERT_DOUBLE_EQ(UDTMATRIX(r, 1).VALUE, r * 10.0 + 1);
    ASSERT_DOUBLE_EQ(UDTMATRIX(r, 2).VALUE, r * 10.0 + 2);
  }
  EXPECT_EQ(UDTMATRIX(300, 2).MARK, 1);
  EXPECT_EQ(UDT_CASENAME[300], "BCase300");
  EXPECT_EQ(UDT_CASENAME[301], "NEXT");
  for (int r = 302; r <= 320; ++r) {
    ASSERT_TRUE(UDT_CASENAME[r].blank());
    ASSERT_DOUBLE_EQ(UDTMATRIX(r, 1).VALUE, 0.0);
    ASSERT_EQ(UDTMATRIX(r, 1).STATE, 0);
  }
}

// A reset empties every cell that was recorded, whether the matrix is large
// (storage of its own) or small, and recording starts again at row 1.
TEST_F(UdtRows, MatrixResetEmptiesEveryRecordedCell) {
  struct Case {
    int row_capacity, columns;
  };
  for (const Case c : {Case{300, 40}, Case{2, 1}}) {
    SCOPED_TRACE(c.row_capacity);
    UDT_ROW_CAPACITY = c.row_capacity;
    table_of(c.columns);
    for (int r = 1; r <= c.row_capacity; ++r) record_values(r * 10.0);
    UDTMATRIX(c.row_capacity, 1).MARK = -1;
    int status = -1;
    UDT_MATRIX_RESET(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(UDTMATRIX.rows, c.row_capacity);
    for (int r = 1; r <= UDTMATRIX.rows; ++r) {
      ASSERT_TRUE(UDT_CASENAME[r].blank());
      for (int k = 1; k <= UDTMATRIX.columns; ++k) {
        const UDT_CELL& cell = UDTMATRIX(r, k);
        ASSERT_EQ(cell.VALUE, 0.0) << r << " " << k;
        ASSERT_EQ(cell.MARK, 0);
        ASSERT_EQ(cell.STATE, 0);
      }
    }
    UDT_RESET_CASE_STATE();
    EXPECT_EQ(record_values(1000.0), 1);
    EXPECT_DOUBLE_EQ(UDTMATRIX(1, c.columns).VALUE, 1000.0 + c.columns);
    EXPECT_EQ(UDTMATRIX(2, 1).STATE, 0);
    reset_user_tables();
  }
}

TEST_F(UdtRows, MatrixResetWithoutColumnsHoldsNamesOnly) {
  UDTCOL_CAPACITY = 0;
  int status = -1;
  UDT_MATRIX_RESET(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(UDT_CASENAME.capacity(), 300);
  EXPECT_EQ(UDTMATRIX.columns, 0);
}

// A case file can claim a column capacity far above the columns it holds;
// the cells follow the columns in use, and recording widens them later.
TEST_F(UdtRows, MatrixCellsFollowTheColumnsInUseNotAClaimedCapacity) {
  table_of(2);
  UDTCOL_CAPACITY = 100000;
  int status = -1;
  UDT_MATRIX_RESET(status);
  ASSERT_EQ(status, 0);
  EXPECT_GE(UDTMATRIX.columns, 2);
  EXPECT_LE(UDTMATRIX.columns, 100);
  EXPECT_LE(UDTMATRIX.cells.size(), static_cast<std::size_t>(300) * 100);
  EXPECT_EQ(record_values(0.0), 1);
  EXPECT_DOUBLE_EQ(UDTMATRIX(1, 2).VALUE, 2.0);
}

TEST_F(UdtRows, ColumnsAddedWithoutAMatrixResetAreStillRecorded) {
  table_of(1);
  UDTCOL_REC c;
  for (int i = 2; i <= 150; ++i) ASSERT_EQ(UDT_PARSE_COLUMN_CARD(UDT_QTY_PG, c, true, std::to_string(i)), 1);
  ASSERT_GT(UDTCOL_COUNT, UDTMATRIX.columns);
  const int row = record_values(0.0);
  EXPECT_EQ(row, 1);
  EXPECT_DOUBLE_EQ(UDTMATRIX(1, 150).VALUE, 150.0);
}

TEST_F(UdtRows, DeletingARowMovesTheLaterOnesUp) {
  table_of(2);
  for (int r = 1; r <= 5; ++r) record_values(r * 100.0);
  UDTMATRIX(5, 2).MARK = -1;
  UDTMATRIX(5, 2).STATE = UDT_CELL_INCOMPLETE;
  ASSERT_TRUE(UDT_MARK_ROW_DELETE(3));
  UDT_DELETE_MARKED_ROWS();
  EXPECT_EQ(UDT_ROW_COUNT, 4);
  EXPECT_EQ(UDT_CASENAME[3], "BCase004");
  EXPECT_EQ(UDT_CASENAME[4], "BCase005");
  EXPECT_DOUBLE_EQ(UDTMATRIX(3, 1).VALUE, 401.0);
  EXPECT_DOUBLE_EQ(UDTMATRIX(4, 2).VALUE, 502.0);
  EXPECT_EQ(UDTMATRIX(4, 2).MARK, -1);
  EXPECT_EQ(UDTMATRIX(4, 2).STATE, UDT_CELL_INCOMPLETE);
  EXPECT_DOUBLE_EQ(UDTMATRIX(2, 2).VALUE, 202.0);
}

TEST_F(UdtRows, BaseAndRunRowsFollowDeletions) {
  table_of(1);
  record_values(0.0);
  record_values(0.0);
  UDT_RUN_CASENAME = "RUN";
  UDT_RUN_ROW = 0;
  UDT_RECORD_BASE_CASE();  // row 3, the base row and the run row
  ASSERT_EQ(UDT_RUN_ROW, 3);
  ASSERT_EQ(UDT_BASE_ROW, 3);
  record_values(0.0);

  // A row before them moves both down with the run's own row.
  UDT_MARK_ROW_DELETE(1);
  UDT_DELETE_MARKED_ROWS();
  EXPECT_EQ(UDT_BASE_ROW, 2);
  EXPECT_EQ(UDT_RUN_ROW, 2);
  EXPECT_EQ(UDT_CASENAME[UDT_RUN_ROW], "RUN");
  // The next run under the same name overwrites its own row.
  UDT_COL_SET_VALUE(1, 77.0);
  UDT_RECORD_CASE(UDT_KIND_RECEIVED, UDT_RUN_ROW, true, UDT_RUN_CASENAME);
  EXPECT_EQ(UDT_ROW_COUNT, 3);
  EXPECT_DOUBLE_EQ(UDTMATRIX(2, 1).VALUE, 77.0);

  // Deleting the base row itself forgets it and the run's name; the next
  // run appends a row.
  UDT_MARK_ROW_DELETE(2);
  UDT_DELETE_MARKED_ROWS();
  EXPECT_EQ(UDT_BASE_ROW, 0);
  EXPECT_EQ(UDT_RUN_ROW, 0);
  EXPECT_TRUE(UDT_RUN_CASENAME.blank());
  UDT_RECORD_BASE_CASE();
  EXPECT_EQ(UDT_RUN_ROW, 3);
  EXPECT_EQ(UDT_ROW_COUNT, 3);
}

TEST_F(UdtRows, StaleRowWordAppendsInsteadOfWritingBeyondTheRows) {
  table_of(1);
  record_values(0.0);
  int row = 5000;  // beyond the rows and the capacity
  FText<10> name("CTG");
  UDT_COL_SET_VALUE(1, 3.0);
  UDT_RECORD_CASE(UDT_KIND_RECEIVED, row, true, name);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(UDT_CASENAME[2], "CTG");
}

TEST_F(UdtRows, ItemsInRowsRefuseDeletion) {
  table_of(1);
  record_values(0.0);
  UDT_SET_LAYOUT(false);
  EXPECT_FALSE(UDT_MARK_ROW_DELETE(1));
  EXPECT_TRUE(any_line("Cases can be deleted only when they are in UDT rows."));
  UDT_DELETE_MARKED_ROWS();
  EXPECT_EQ(UDT_ROW_COUNT, 1);
}

TEST_F(UdtRows, ContingencyRunsMakeRoomForTheirRows) {
  struct Case {
    bool dynamic;
    int capacity_after;
  };
  const Case cases[] = {{true, 310}, {false, 311}};
  for (const Case& c : cases) {
    reset_user_defined_state();
    table_of(1);
    for (int r = 1; r <= 290; ++r) record_values(r);
    const bool ok = c.dynamic ? UDT_RESERVE_DYN_CTG_ROWS(20) : UDT_RESERVE_CTG_ROWS(20);
    EXPECT_TRUE(ok);
    EXPECT_EQ(UDT_ROW_CAPACITY, c.capacity_after);
    EXPECT_EQ(UDT_ROW_COUNT, 290);
    EXPECT_DOUBLE_EQ(UDTMATRIX(290, 1).VALUE, 291.0);
  }
}

// The row words of dynamic contingencies follow the rows: a deleted row
// frees its contingency, later rows take their contingencies along, and a
// run of the contingencies first removes the rows they hold.
TEST_F(UdtRows, DynamicContingenciesKeepTheirRowsThroughDeletions) {
  table_of(1);
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(3);
  for (int r = 1; r <= 5; ++r) record_values(r * 100.0);
  TDSCTG[1].UDTID = 2;
  TDSCTG[2].UDTID = 3;
  TDSCTG[3].UDTID = 5;
  ASSERT_TRUE(UDT_MARK_ROW_DELETE(3));
  UDT_DELETE_MARKED_ROWS();
  EXPECT_EQ(TDSCTG[1].UDTID, 2);
  EXPECT_EQ(TDSCTG[2].UDTID, 0);
  EXPECT_EQ(TDSCTG[3].UDTID, 4);
  EXPECT_EQ(UDT_CASENAME[4], "BCase005");

  ASSERT_TRUE(UDT_RESERVE_DYN_CTG_ROWS(3));
  EXPECT_EQ(UDT_ROW_COUNT, 2);
  EXPECT_EQ(UDT_CASENAME[1], "BCase001");
  EXPECT_EQ(UDT_CASENAME[2], "BCase004");
  EXPECT_DOUBLE_EQ(UDTMATRIX(2, 1).VALUE, 401.0);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(TDSCTG[k].UDTID, 0) << k;

  // A contingency recorded again appends its row and keeps it; forgetting
  // the rows frees every contingency.
  FText<30> name("LINE TRIP 12");
  int row = TDSCTG[2].UDTID;
  UDT_RECORD_CASE(UDT_KIND_DYNAMIC, row, false, name);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(UDT_CASENAME[3], "LINE TRIP ");
  TDSCTG[2].UDTID = row;
  UDT_RESET_CASE_STATE();
  EXPECT_EQ(TDSCTG[2].UDTID, 0);
  TDSCTG_CLEAR_TABLE();
}

// The row words of static contingencies follow the rows the same way; when
// two contingencies hold one row, only the first (lowest index) moves with
// it or is freed, and a second run removes the rows of the first holders.
TEST_F(UdtRows, StaticContingenciesKeepTheirRowsThroughDeletions) {
  table_of(1);
  int s = 0;
  PFCTG_RESET();
  PFCTG_FREE(s);
  PFCTG_CAPACITY = 0;
  for (const char* name : {"A", "B", "C", "D", "E"}) PFCTG_APPEND(name, s);
  for (int r = 1; r <= 6; ++r) record_values(r * 100.0);
  const int held[] = {2, 4, 4, 6, 3};  // contingencies A..E
  for (int k = 1; k <= 5; ++k) PFCTG[k].UDTROW = held[k - 1];
  ASSERT_TRUE(UDT_MARK_ROW_DELETE(3));
  ASSERT_TRUE(UDT_MARK_ROW_DELETE(5));
  UDT_DELETE_MARKED_ROWS();
  // Rows 1, 2, 4, 6 remain as rows 1..4.
  EXPECT_EQ(UDT_ROW_COUNT, 4);
  EXPECT_EQ(UDT_CASENAME[3], "BCase004");
  EXPECT_DOUBLE_EQ(UDTMATRIX(4, 1).VALUE, 601.0);
  const int after[] = {2, 3, 4, 4, 0};  // C kept the old row 4, now another row's number
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(PFCTG[k].UDTROW, after[k - 1]) << k;

  // Room for a run of the five: the rows held (2, 3, 4) go, row 1 stays.
  ASSERT_TRUE(UDT_RESERVE_CTG_ROWS(5));
  EXPECT_EQ(UDT_ROW_COUNT, 1);
  EXPECT_EQ(UDT_CASENAME[1], "BCase001");
  const int freed[] = {0, 0, 0, 4, 0};  // the second holder of row 4 keeps its word
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(PFCTG[k].UDTROW, freed[k - 1]) << k;
  PFCTG_RESET();
  PFCTG_FREE(s);
}

TEST_F(UdtRows, DynamicCaseWithoutASimulationIsNotChecked) {
  table_of(1);
  int row = 0;
  FText<30> name("TRIP");
  UDT_RECORD_CASE(UDT_KIND_DYNAMIC, row, true, name);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(UDTMATRIX(1, 1).STATE, UDT_CELL_NOT_CHECKED);
  EXPECT_TRUE(any_line("Warning(UDT): No simulation has run"));
}

// ------------------------------------------------------------------ report texts

TEST_F(UdtRows, ReportInBothLayouts) {
  table_of(3, "T", "VPU");
  record_values(0.0, "FIRST");
  record_values(10.0, "SECOND");
  int rows = 0, cols = 0;
  std::vector<UDT_TEXT24> titles;
  FText<20> key;
  std::vector<UDT_TEXT24> cells;

  UDT_REPORT_SIZE(1, rows, cols);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 4);
  UDT_HEADER_TEXTS(1, titles);
  ASSERT_EQ(titles.size(), 4u);
  EXPECT_EQ(std::string(titles[0].data(), 8), std::string("Case ID\0", 8));
  EXPECT_EQ(std::string(titles[1].data(), 21), std::string("V_1                 \0", 21));
  UDT_ROW_TEXTS(1, 1, 50, false, key, cells);
  EXPECT_EQ(key, "FIRST");
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[2].trimmed(), "       3.000");

  UDT_SET_LAYOUT(false);
  UDT_REPORT_SIZE(1, rows, cols);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cols, 3);
  UDT_HEADER_TEXTS(1, titles);
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(std::string(titles[0].data(), 10), std::string("Variables\0", 10));
  EXPECT_EQ(std::string(titles[2].data(), 11), std::string("SECOND    \0", 11));
  UDT_ROW_TEXTS(1, 2, 50, false, key, cells);
  EXPECT_EQ(key, "V_2");
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[1].trimmed(), "      12.000");
  UDT_ROW_TEXTS(1, 4, 50, false, key, cells);  // beyond the items: nothing
  EXPECT_TRUE(cells.empty());
  EXPECT_TRUE(key.blank());
}

TEST_F(UdtRows, CellTextsByStateQuantityAndMarks) {
  table_of(1, "V", "VPU");
  table_of(0, "P", "PFLOW");
  UDTCOL_REC c;
  ASSERT_EQ(UDT_PARSE_COLUMN_CARD(UDT_QTY_PFLOW, c, true, "1 2 1"), 1);
  int status = 0;
  UDT_MATRIX_RESET(status);
  record_values(0.0);
  struct Case {
    int column;
    double value;
    int mark;
    int state;
    const char* text;
  };
  const Case cases[] = {
      {1, 1.0234, 1, UDT_CELL_RECORDED, "       1.023+           "},
      {2, -123.456, 0, UDT_CELL_RECORDED, "      -123.5            "},
      {1, 0.9, -1, UDT_CELL_INCOMPLETE, "       0.900-?          "},
      {2, 5.0, 0, UDT_CELL_INCOMPLETE, "         5.0 ?          "},
      {2, 1e12, 0, UDT_CELL_RECORDED, "  **********            "},
      {1, 0.0, 0, UDT_CELL_NOT_CHECKED, "Not Checked             "},
      {1, 0.0, 0, UDT_CELL_NOT_FOUND, "Not found               "},
      {1, 0.0, 0, 7, "                        "},
  };
  for (const Case& k : cases) {
    UDTMATRIX(1, k.column) = UDT_CELL{k.value, k.mark, k.state};
    EXPECT_EQ(UDT_CELL_TEXT(1, k.column).view(), k.text) << k.value;
  }
}

TEST_F(UdtRows, ReportSetupNamesTheTableAndCapsTheColumns) {
  table_of(60);
  record_values(0.0);
  int t = -1, rows = 0, cols = 0;
  std::vector<UDT_TEXT24> titles;
  std::vector<int> modes;
  std::vector<FText<60>> notes;
  UDT_REPORT_SETUP("UDT01:T", t, 50, rows, cols, titles, modes, notes);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 61);
  ASSERT_EQ(titles.size(), 50u);  // "Case ID" and the first 49 items
  EXPECT_EQ(std::string(titles[49].data(), 4), "PG_4");
  EXPECT_EQ(modes.size(), 49u);
  EXPECT_EQ(modes[0], -1);
  FText<20> key;
  std::vector<UDT_TEXT24> cells;
  UDT_ROW_TEXTS(1, 1, 50, true, key, cells);
  EXPECT_EQ(cells.size(), 49u);  // one cell per title after the key

  const char* names[] = {"UDT02:GONE", "UDTxx:", "UD", "UDT00:"};
  for (const char* n : names) {
    UDT_REPORT_SETUP(n, t, 50, rows, cols, titles, modes, notes);
    EXPECT_EQ(t, 0) << n;
    EXPECT_EQ(rows, 0) << n;
    EXPECT_EQ(cols, 0) << n;
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_TRUE(titles[0].blank());
  }
}

}  // namespace
}  // namespace kelvora::reportstest
