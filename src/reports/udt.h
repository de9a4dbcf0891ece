#pragma once
// User-defined tables: reports that fill themselves as analyses run. Each
// table (UDT) has a name, a quantity type and a chain of columns (UDTCOL);
// every analysed case adds one row, shared by all tables, whose cells
// (UDTMATRIX) hold each column's value with its limit mark and state, and
// whose case name is kept in UDT_CASENAME.
//
// Cards (definitions file and script blocks):
//   UDT <name> <type keyword>
//   <items of the column> [factor [lower limit [upper limit]]]
//   END /
//
// Status words: 0 success, 9000 allocation failed, 9001 release failed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

// Quantity codes (1..15) of tables and columns.
inline constexpr int UDT_QTY_MIX = 1;
inline constexpr int UDT_QTY_UDV = 2;
inline constexpr int UDT_QTY_VPU = 3;
inline constexpr int UDT_QTY_VANG = 4;
inline constexpr int UDT_QTY_PG = 5;
inline constexpr int UDT_QTY_QG = 6;
inline constexpr int UDT_QTY_SG = 7;
inline constexpr int UDT_QTY_PL = 8;
inline constexpr int UDT_QTY_QL = 9;
inline constexpr int UDT_QTY_SL = 10;
inline constexpr int UDT_QTY_QSHT = 11;
inline constexpr int UDT_QTY_PFLOW = 12;
inline constexpr int UDT_QTY_QFLOW = 13;
inline constexpr int UDT_QTY_SFLOW = 14;
inline constexpr int UDT_QTY_IPU = 15;
inline constexpr int UDT_QTY_COUNT = 15;

// Cell states.
inline constexpr int UDT_CELL_RECORDED = 0;
inline constexpr int UDT_CELL_NOT_CHECKED = 1;  // recorded without values: "Not Checked"
inline constexpr int UDT_CELL_NOT_FOUND = 2;    // element or variable missing: "Not found"
inline constexpr int UDT_CELL_INCOMPLETE = 3;   // from a partly evaluated variable: mark "?"

// Case kinds of UDT_RECORD_CASE.
inline constexpr int UDT_KIND_BASE = 0;      // power-flow state; the row becomes UDT_BASE_ROW
inline constexpr int UDT_KIND_STATIC = 1;    // power-flow state (static contingency)
inline constexpr int UDT_KIND_DYNAMIC = 2;   // simulation state
inline constexpr int UDT_KIND_RECEIVED = 3;  // values already in the column records

struct UDT_REC {
  FText<20> NAME;           // blank-padded; blanks = empty record
  std::int32_t TYPE = 0;    // quantity code; 1 (MIX) = each column has its own
  std::int32_t FIRST = 0;   // first column in UDTCOL, 0 = none
};

struct UDTCOL_REC {
  FText<20> TITLE;          // column heading, unique within its table
  FText<10> VARNAME;        // variable of a UDV column, blanks otherwise
  EXTNUM BUS1;              // bus, or from-bus of a branch quantity
  EXTNUM BUS2;              // to-bus of a branch quantity
  FText<2> CKT;             // circuit, left-justified
  std::int32_t QTY = 0;     // quantity code 2..15
  std::int32_t STATUS = 0;  // last evaluation: 0 evaluated, 2 not found, 3 partly
  double VALUE = 0.0;       // last value in report units, factor applied
  double VMIN = 0.0;        // lower limit, 0 = none
  double VMAX = 0.0;        // upper limit, 0 = none
  double FACTOR = 0.0;      // multiplies the quantity; never 0 in use
  std::int32_t NEXT = 0;    // next column of the same table, 0 ends
};

struct UDT_CELL {
  double VALUE = 0.0;       // the column's value when the case was recorded
  std::int32_t MARK = 0;    // +1 above the upper limit, -1 below the lower, 0 otherwise
  std::int32_t STATE = 0;   // UDT_CELL_*
};

// The recorded cells: rows 1..row capacity by columns 1..the column extent
// (UDTCOL_CAPACITY when last allocated). Rows are stored one after the
// other, so adding rows never moves the cells of a row apart, and the store
// keeps spare room so that rows added a few at a time cost amortised
// constant time. A large store comes as zeroed pages, which are empty cells:
// rows never recorded take no memory.
struct UDT_MATRIX_STORE {
  tabledetail::TableStorage<UDT_CELL> cells;
  int rows = 0;
  int columns = 0;
  bool allocated = false;
  UDT_CELL& operator()(int r, int c) {
    return cells[static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c - 1)];
  }
  const UDT_CELL& operator()(int r, int c) const {
    return cells[static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c - 1)];
  }
};

extern Table<UDT_REC> UDT;
extern Table<UDTCOL_REC> UDTCOL;
extern UDT_MATRIX_STORE UDTMATRIX;
extern Table<FText<10>> UDT_CASENAME;

extern int UDT_COUNT;
extern int UDTCOL_COUNT;
extern int UDT_CAPACITY;
extern int UDTCOL_CAPACITY;
extern int UDT_ROW_COUNT;
extern int UDT_ROW_CAPACITY;
extern int UDT_BASE_ROW;
extern int UDT_CURRENT_TABLE;
extern bool UDT_ITEMS_IN_COLUMNS;
// Case name and row of the next power flow; the run dialogs show and set
// the name and set the row to 0 when the name changes.
extern FText<10> UDT_RUN_CASENAME;
extern int UDT_RUN_ROW;

// ------------------------------------------------------------ tables
void UDT_ALLOC_TABLES(int& status);
void UDT_FREE_TABLES(int& status);
void UDT_TABLES_GROW(int& status);
void UDT_CLEAR_RECORDS();
void UDTCOL_CLEAR_RECORDS();
void UDT_RESET_ALL();
void UDT_MATRIX_RESET(int& status);
void UDT_MATRIX_RESET_ON_LOAD(int& status);
// Adds n rows to the row capacity, keeping every recorded row.
void UDT_MATRIX_GROW(int n, int& status);
void UDT_MATRIX_FREE(int& status);
void UDT_RESET_CASE_STATE();
void UDT_GET_COUNTS(int& ntab, int& ncol, int& tab_capacity, int& col_capacity);
void UDT_SET_COUNTS(int ntab, int ncol, int tab_capacity, int col_capacity);
int UDT_GET_TABLE_COUNT();
void UDT_GET(int i, UDT_REC& rec);
void UDT_PUT(int i, const UDT_REC& rec);
void UDTCOL_GET(int i, UDTCOL_REC& rec);
void UDTCOL_PUT(int i, const UDTCOL_REC& rec);
FText<20> UDT_GET_NAME(int i);
void UDT_SET_LAYOUT(bool items_in_columns);
bool UDT_GET_LAYOUT();

// ------------------------------------------------------------ quantity keywords
int UDT_QTY_CODE(std::span<char> text);  // upper-cases in place; -1 when unknown
int UDT_QTY_CODE(std::string_view text);
void UDT_QTY_KEYWORD(FText<10>& text, int code);
void UDT_QTY_KEYWORD_LIST(std::string& text);
int UDT_QTY_CLASS(int code);

// ------------------------------------------------------------ cards
// Results: 0 comment, other card or table accepted; -1 bad type; -2 blank
// name; -3 unreadable; 1 the name exists with another type; 9000/9001.
int UDT_PARSE_TABLE_CARD(std::string_view card, UDT_REC& rec, bool add);
// Results: 0 comment, 1 column parsed (and added), 2 "END", -1 not a column
// quantity, -3 unreadable, 9000/9001.
int UDT_PARSE_COLUMN_CARD(int table_type, UDTCOL_REC& rec, bool add, std::string_view card);
void UDT_ADD_TABLE(const UDT_REC& rec, int& status);
void UDT_ADD_COLUMN(int table, const UDTCOL_REC& rec, int& status);

// Card texts as the definitions file holds them (no trailing blanks); they
// read back to the same records.
std::string UDT_FORMAT_TABLE_CARD(const UDT_REC& rec);
std::string UDT_FORMAT_COLUMN_CARD(int table_type, const UDTCOL_REC& rec);
std::string UDT_FORMAT_END_CARD();

// ------------------------------------------------------------ recording
// Records the current case as a row of every table: a new row when row is
// 0 (its number is written back, and a blank name gets a generated one),
// otherwise over that row. name is the caller's text of name_length
// characters.
void UDT_RECORD_CASE(int kind, int& row, bool record_values, char* name, int name_length);
template <std::size_t N>
void UDT_RECORD_CASE(int kind, int& row, bool record_values, FText<N>& name) {
  UDT_RECORD_CASE(kind, row, record_values, name.data(), static_cast<int>(N));
}
void UDT_RECORD_BASE_CASE();
void UDT_RECORD_CTG_CASE(int solution_status, int& row, char* name, int name_length);

// ------------------------------------------------------------ evaluation and accessors
void UDT_EVAL_STATIC();
// On the simulation state (the bus voltages of the run in progress or just
// ended). Without one every column is left not found and one line says so.
void UDT_EVAL_DYNAMIC();
int UDT_COL_GET_FLAG(int i);
double UDT_COL_GET_VALUE(int i);
void UDT_COL_SET_FLAG(int i, int status);
void UDT_COL_SET_VALUE(int i, double value);

// ------------------------------------------------------------ report texts
using UDT_TEXT24 = FText<24>;
void UDT_REPORT_SIZE(int t, int& rows, int& columns);
void UDT_HEADER_TEXTS(int t, std::vector<UDT_TEXT24>& colname);
void UDT_ROW_TEXTS(int t, int i, int m, bool limit, FText<20>& key, std::vector<UDT_TEXT24>& value);
int UDT_TABLE_FROM_REPORT_NAME(std::string_view name);
void UDT_REPORT_SETUP(std::string_view name, int& t, int m, int& rows, int& columns,
                      std::vector<UDT_TEXT24>& colname, std::vector<int>& repmode,
                      std::vector<FText<60>>& notes);
// The text of one cell (24 characters).
UDT_TEXT24 UDT_CELL_TEXT(int row, int column);

// ------------------------------------------------------------ row deletion
bool UDT_MARK_ROW_DELETE(int i);
void UDT_DELETE_MARKED_ROWS();
bool UDT_RESERVE_CTG_ROWS(int n);
bool UDT_RESERVE_DYN_CTG_ROWS(int n);

}  // namespace kelvora
