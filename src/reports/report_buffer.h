#pragma once
// Report tables: the report buffers every table is built into, the report
// tree that names every table, and the text writers of a table (pages of four
// columns, CSV), the case-report section switches and the dump of the
// user-defined tables.
//
// A report table is a grid of fixed-width text: a 20-character row key and
// up to 49 cells of 15 characters per row, under up to 50 titles. List
// column 0 shows ROWKEY under COLNAME(1); list column k shows SUBITEM(k)
// under COLNAME(k + 1).
//
// There are two buffers, each its own object: buffer 1 is the one the Report
// Tables window shows, buffer 2 the one the case report writes from. Their
// row tables are shared, never edited in place once built: a rebuild makes a
// new row table, so whoever still shows the old one (the window) keeps valid
// rows, whatever thread builds into the other buffer.
//
// Status words: 0 success, 9000 allocation failed, 9001 release failed.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ftext.h"

namespace kelvora {

inline constexpr int REPORT_MAX_COLUMNS = 50;
inline constexpr int REPORT_GROUP_COUNT = 8;
inline constexpr int REPORT_GROUP_ITEMS = 50;

// Element kinds of a table's rows (what Edit and double-click open).
namespace elemkind {
inline constexpr int NONE = 0;
inline constexpr int BUS = 1;
inline constexpr int GENERATOR = 2;
inline constexpr int GEN_UNIT = 3;
inline constexpr int LOAD = 4;
inline constexpr int LOAD_UNIT = 5;
inline constexpr int SHUNT = 6;
inline constexpr int BRANCH = 7;
inline constexpr int NO_ELEMENT = 8;
inline constexpr int DC_LINK = 9;
inline constexpr int MACHINE = 11;
}  // namespace elemkind

// Report groups of the tree.
namespace repgroup {
inline constexpr int DATA_PF = 1;
inline constexpr int DATA_DYN = 2;
inline constexpr int POWER_FLOW = 3;
inline constexpr int TIME_DOMAIN = 4;
inline constexpr int STATIC_CTG = 5;
inline constexpr int SENSITIVITY = 6;
inline constexpr int SECURITY_REGION = 7;
inline constexpr int USER_TABLES = 8;
}  // namespace repgroup

using REPORT_NAME = FText<20>;

// One row: a 20-character key and 50 cells of 15 characters (770 characters).
struct REPORT_ROW {
  FText<20> ROWKEY;
  std::array<FText<15>, REPORT_MAX_COLUMNS> cells;
  FText<15>& SUBITEM(int k) { return cells[static_cast<std::size_t>(k - 1)]; }
  const FText<15>& SUBITEM(int k) const { return cells[static_cast<std::size_t>(k - 1)]; }
};
static_assert(sizeof(REPORT_ROW) == 770, "a row is 770 characters");

using REPORT_ROWS = std::vector<REPORT_ROW>;

struct REPORT_HEADER {
  std::int32_t ROWCOUNT = 0;
  std::int32_t COLCOUNT = 0;   // list columns, the key column included; 0..50
  std::int32_t LINKCOL = -1;   // column (counted as COLNAME) completing the element's identity
  std::int32_t UDTNUM = 0;     // user-defined table shown, 0 for every other table
  std::int32_t ELEMKIND = 0;   // elemkind::*
  std::array<std::int32_t, REPORT_MAX_COLUMNS + 1> MODE{};  // MODE(k): -1 number, 0 text; MODE(0) the key
  std::array<FText<24>, REPORT_MAX_COLUMNS + 1> COLNAME_{};   // 1-based, element 0 unused
  std::array<FText<60>, REPORT_MAX_COLUMNS + 1> COLTIP_{};
  FText<24>& COLNAME(int k) { return COLNAME_[static_cast<std::size_t>(k)]; }
  const FText<24>& COLNAME(int k) const { return COLNAME_[static_cast<std::size_t>(k)]; }
  FText<60>& COLTIP(int k) { return COLTIP_[static_cast<std::size_t>(k)]; }
  const FText<60>& COLTIP(int k) const { return COLTIP_[static_cast<std::size_t>(k)]; }
};

// One report buffer: its header and its row table (rows 1..ROWCOUNT; at
// least one row once allocated). rows is null before the first allocation
// and after a release.
struct ReportBuffer {
  REPORT_HEADER head;
  std::shared_ptr<const REPORT_ROWS> rows;

  bool has_rows() const { return rows != nullptr; }
  const REPORT_ROW& row(int r) const { return (*rows)[static_cast<std::size_t>(r - 1)]; }
  // Only the builder of the table writes rows, before anyone else sees them.
  REPORT_ROW& row_for_build(int r) { return const_cast<REPORT_ROWS&>(*rows)[static_cast<std::size_t>(r - 1)]; }
};

// Buffer 1 for n == 1, buffer 2 for any other n.
ReportBuffer& REPORT_BUFFER(int n);
// The header shown while the window has just opened: no rows, no columns.
const ReportBuffer& EMPTY_REPORT();

// The name form of the tree: the text, a NUL when shorter, blanks to 20.
REPORT_NAME REPORT_NAME_OF(std::string_view text);
// The same form for a column title of 24 characters.
FText<24> REPORT_TITLE_OF(std::string_view text);
// A name or title as shown: up to the NUL, trailing blanks removed.
std::string REPORT_TEXT_SHOWN(std::string_view field);

// ------------------------------------------------------------------ rows
// Replaces the buffer's rows by n blank rows (1 when n is 0, none when n is
// negative). Status 9000 when the allocation fails; the buffer then has no rows.
void REPORT_ROWS_ALLOC(ReportBuffer& b, int n, int& status);
void REPORT_ROWS_ALLOC_1(int n, int& status);
void REPORT_ROWS_ALLOC_2(int n, int& status);
// Releases buffer 2's rows (after each case-report table).
void REPORT_ROWS_FREE(int& status);
// Releases both buffers' rows (the window's close).
void REPORT_ROWS_FREE_ALL(int& status);

// Sizes buffer b for a report: false when columns exceed 50 (nothing
// changes). Otherwise allocates the rows; on a failed allocation true with
// the status set and the header untouched; else sets ROWCOUNT, MODE(0) and
// COLCOUNT and returns true.
bool REPORT_BUFFER_SELECT(ReportBuffer& b, int rows, int columns, int key_mode, int& status);
bool REPORT_BUFFER_SELECT(int buffer, int rows, int columns, int key_mode, int& status);

// ------------------------------------------------------------------ tree
struct REPORT_GROUP {
  std::int32_t TREEITEM = 0;
  REPORT_NAME GROUPNAME;
  std::int32_t ITEMCOUNT = 0;
  std::array<REPORT_NAME, REPORT_GROUP_ITEMS> SUBNAME_{};
  REPORT_NAME& SUBNAME(int j) { return SUBNAME_[static_cast<std::size_t>(j - 1)]; }
  const REPORT_NAME& SUBNAME(int j) const { return SUBNAME_[static_cast<std::size_t>(j - 1)]; }
};
// Groups 1..8 at [1..8]; element 0 unused.
extern std::array<REPORT_GROUP, REPORT_GROUP_COUNT + 1> TVNAMES;

// Fills the tree: groups 1 to 7 are constant, group 8 names the user-defined
// tables ("UDT", two digits, ":", the name). TREEITEM is kept.
void REPORT_NAMES_INIT();
// (group, item) of a name: (g, 0) for a group name, (g, j) for item j,
// (0, 0) when found nowhere. All 20 characters are compared.
void REPORT_NAME_LOOKUP(const REPORT_NAME& name, int& group, int& item);

// ------------------------------------------------------------------ text writers
// The table as text pages of at most four cell columns, rows in row order.
void REPORT_TABLE_WRITE(int unit, const ReportBuffer& b);
// The page lines of REPORT_TABLE_WRITE.
std::vector<std::string> REPORT_TABLE_LINES(const ReportBuffer& b);

// One cell of a CSV line as written: ordinary cells as they are; a cell
// holding a comma, a quote or a line break between quotes with its quotes
// doubled; a cell whose first visible character is "=", "+", "-" or "@" and
// that is not a number gets an apostrophe before that character (so a
// spreadsheet takes it as text) and is quoted.
std::string REPORT_CSV_CELL(std::string_view text, bool always_quote = false);

// Every user-defined table as text into the case report.
void REPORT_UDT_DUMP(int unit);
std::vector<std::string> REPORT_UDT_DUMP_LINES();

// Case-report section switches by keyword: BUS, FLOW, BRANCH, AREA, DC,
// GEN, OVERV, UNDERV, UDT, PFCTG, TDCTG set one; NONE clears all; ALL sets
// all. Trailing blanks are ignored; anything else changes nothing.
void REPORT_SECTIONS_SET(std::string_view keyword);

}  // namespace kelvora
