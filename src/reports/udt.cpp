// User-defined tables: the definition tables, the recorded cells and case
// names, their allocation and growth, and the quantity keywords.

#include "reports/udt.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "core/status.h"
#include "core/strings.h"
#include "dynamics/events/tdsctg.h"
#include "platform/rt/rt.h"
#include "reports/udt_internal.h"
#include "reports/udv_internal.h"
#include "steady/pfctg.h"

namespace kelvora {

Table<UDT_REC> UDT;
Table<UDTCOL_REC> UDTCOL;
UDT_MATRIX_STORE UDTMATRIX;
Table<FText<10>> UDT_CASENAME;

int UDT_COUNT = 0;
int UDTCOL_COUNT = 0;
int UDT_CAPACITY = 0;
int UDTCOL_CAPACITY = 0;
int UDT_ROW_COUNT = 0;
int UDT_ROW_CAPACITY = 300;
int UDT_BASE_ROW = 0;
int UDT_CURRENT_TABLE = 0;
bool UDT_ITEMS_IN_COLUMNS = true;
FText<10> UDT_RUN_CASENAME;
int UDT_RUN_ROW = 0;

namespace {

constexpr int kGrowTables = 50;
constexpr int kGrowColumns = 100;

constexpr std::array<std::string_view, UDT_QTY_COUNT> kKeywords = {
    "MIX", "UDV", "VPU", "VANG", "PG", "QG", "SG", "PL", "QL", "SL", "QSHT", "PFLOW", "QFLOW", "SFLOW", "IPU"};
constexpr std::array<int, UDT_QTY_COUNT> kClass = {0, 1, 3, 3, 2, 2, 2, 3, 3, 3, 4, 5, 5, 5, 5};

}  // namespace

namespace udt_detail {

int column_count(int t) {
  int n = 0;
  for_each_column(t, [&](int) {
    ++n;
    return true;
  });
  return n;
}

bool matrix_covers(int r) {
  return UDTMATRIX.allocated && r >= 1 && r <= UDTMATRIX.rows && r <= UDT_CASENAME.capacity() &&
         UDTMATRIX.columns >= std::min(UDTCOL_COUNT, UDTCOL.capacity());
}

bool matrix_grow_rows(int rows) {
  if (rows <= UDTMATRIX.rows) return true;
  const std::size_t need = static_cast<std::size_t>(rows) * static_cast<std::size_t>(UDTMATRIX.columns);
  try {
    // Spare room grows geometrically, so that long runs adding a few rows
    // at a time do not copy the whole matrix at every step.
    if (need > UDTMATRIX.cells.capacity())
      UDTMATRIX.cells.reserve(std::max(need, UDTMATRIX.cells.capacity() + UDTMATRIX.cells.capacity() / 2));
    UDTMATRIX.cells.resize(need, UDT_CELL{});
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  if (!UDT_CASENAME.grow_to(std::max(rows, UDT_CASENAME.capacity()), FText<10>())) return false;
  UDTMATRIX.rows = rows;
  return true;
}

bool dynamic_ctg_holds_row(int row) { return TDSCTG_ID_IN_USE(row); }
void dynamic_ctg_clear_row(int row) { TDSCTG_CLEAR_BY_ID(row); }
std::vector<int> static_ctg_first_holders(int rows) { return PFCTG_FIRST_ROW_HOLDERS(rows); }
void static_ctg_set_row(int k, int row) {
  if (k >= 1 && k <= PFCTG_COUNT()) PFCTG[k].UDTROW = row;
}
void dynamic_ctg_move_row(int from, int to) { TDSCTG_CHANGE_ID(from, to); }
void ctg_clear_all_rows() {
  PFCTG_CLEAR_RESULTS();
  TDSCTG_CLEAR_ALL();
}

void discard_rows() {
  UDT_ROW_COUNT = 0;
  UDT_BASE_ROW = 0;
  UDT_RUN_ROW = 0;
  UDT_RUN_CASENAME = FText<10>();
  ctg_clear_all_rows();
}

}  // namespace udt_detail

// ------------------------------------------------------------------ definition tables

void UDT_ALLOC_TABLES(int& status) {
  status = 0;
  UDT.release();
  UDTCOL.release();
  if (!UDT.allocate(std::max(0, UDT_CAPACITY), UDT_REC{}) || !UDTCOL.allocate(std::max(0, UDTCOL_CAPACITY), UDTCOL_REC{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  UDT_CLEAR_RECORDS();
  UDTCOL_CLEAR_RECORDS();
}

void UDT_FREE_TABLES(int& status) {
  status = 0;
  UDT.release();
  UDTCOL.release();
}

void UDT_TABLES_GROW(int& status) {
  status = 0;
  // Counts set from outside may exceed the capacities; never grow below them.
  const int nt = std::max(UDT_CAPACITY + kGrowTables, UDT_COUNT + 1);
  const int nc = std::max(UDTCOL_CAPACITY + kGrowColumns, UDTCOL_COUNT + 1);
  // Growing in place keeps records 1..count and leaves both tables as they
  // were when an allocation fails.
  if (!UDT.grow_to(std::max(nt, UDT.capacity()), UDT_REC{}) ||
      !UDTCOL.grow_to(std::max(nc, UDTCOL.capacity()), UDTCOL_REC{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  UDT_CAPACITY = nt;
  UDTCOL_CAPACITY = nc;
  for (int i = UDT_COUNT + 1; i <= UDT.capacity(); ++i) UDT[i] = UDT_REC{};
  for (int i = UDTCOL_COUNT + 1; i <= UDTCOL.capacity(); ++i) UDTCOL[i] = UDTCOL_REC{};
}

void UDT_CLEAR_RECORDS() {
  for (int i = 1; i <= UDT.capacity(); ++i) UDT[i] = UDT_REC{};
}

void UDTCOL_CLEAR_RECORDS() {
  for (int i = 1; i <= UDTCOL.capacity(); ++i) UDTCOL[i] = UDTCOL_REC{};
}

void UDT_RESET_ALL() {
  UDT_COUNT = 0;
  UDTCOL_COUNT = 0;
  UDT_CURRENT_TABLE = 0;
  UDT_CLEAR_RECORDS();
  UDTCOL_CLEAR_RECORDS();
}

// ------------------------------------------------------------------ recorded cells

void UDT_MATRIX_RESET(int& status) {
  status = 0;
  UDTMATRIX = UDT_MATRIX_STORE{};
  UDT_CASENAME.release();
  const int rows = std::max(0, UDT_ROW_CAPACITY);
  // Cells for the columns in use and a few more, not for the whole column
  // capacity: a capacity comes from a case file, where a few bytes can ask
  // for 100,000 spare columns (hundreds of megabytes of cells). Recording
  // widens the matrix when more columns come into use.
  const int cols = std::min(std::max(0, UDTCOL_CAPACITY), std::max(0, UDTCOL_COUNT) + udt_detail::kMatrixColumnSlack);
  try {
    // Every cell starts empty (value 0.0, mark 0, state 0: all zero bytes).
    // The matrix is made for 300 rows or more while a case records a few:
    // fresh zeroed storage leaves the pages of rows never recorded untouched
    // (a table of every bus of a 70,000-bus case holds 400 MB of cells).
    static_assert(std::is_trivially_copyable_v<UDT_CELL>);
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    if (n * sizeof(UDT_CELL) >= tabledetail::kZeroedStorageBytes)
      UDTMATRIX.cells.resize(n);
    else
      UDTMATRIX.cells.assign(n, UDT_CELL{});
  } catch (const std::bad_alloc&) {
    UDTMATRIX = UDT_MATRIX_STORE{};
    status = status::ALLOC_FAILED;
    return;
  } catch (const std::length_error&) {
    UDTMATRIX = UDT_MATRIX_STORE{};
    status = status::ALLOC_FAILED;
    return;
  }
  if (!UDT_CASENAME.allocate(rows, FText<10>())) {
    UDTMATRIX = UDT_MATRIX_STORE{};
    status = status::ALLOC_FAILED;
    return;
  }
  UDTMATRIX.rows = rows;
  UDTMATRIX.columns = cols;
  UDTMATRIX.allocated = true;
}

void UDT_MATRIX_RESET_ON_LOAD(int& status) { UDT_MATRIX_RESET(status); }

void UDT_MATRIX_GROW(int n, int& status) {
  status = 0;
  if (n <= 0) return;
  if (!UDTMATRIX.allocated) {
    UDT_ROW_CAPACITY += n;
    UDT_MATRIX_RESET(status);
    return;
  }
  if (!udt_detail::matrix_grow_rows(UDT_ROW_CAPACITY + n)) {
    status = status::ALLOC_FAILED;
    return;
  }
  UDT_ROW_CAPACITY += n;
}

void UDT_MATRIX_FREE(int& status) {
  status = 0;
  UDTMATRIX = UDT_MATRIX_STORE{};
  UDT_CASENAME.release();
}

void UDT_RESET_CASE_STATE() { udt_detail::discard_rows(); }

// ------------------------------------------------------------------ accessors

void UDT_GET_COUNTS(int& ntab, int& ncol, int& tab_capacity, int& col_capacity) {
  ntab = UDT_COUNT;
  ncol = UDTCOL_COUNT;
  tab_capacity = UDT_CAPACITY;
  col_capacity = UDTCOL_CAPACITY;
}

void UDT_SET_COUNTS(int ntab, int ncol, int tab_capacity, int col_capacity) {
  UDT_COUNT = std::max(0, ntab);
  UDTCOL_COUNT = std::max(0, ncol);
  UDT_CAPACITY = std::max(0, tab_capacity);
  UDTCOL_CAPACITY = std::max(0, col_capacity);
}

int UDT_GET_TABLE_COUNT() { return UDT_COUNT; }

void UDT_GET(int i, UDT_REC& rec) {
  if (i >= 1 && i <= UDT.capacity()) rec = UDT[i];
}
void UDT_PUT(int i, const UDT_REC& rec) {
  if (i >= 1 && i <= UDT.capacity()) UDT[i] = rec;
}
void UDTCOL_GET(int i, UDTCOL_REC& rec) {
  if (i >= 1 && i <= UDTCOL.capacity()) rec = UDTCOL[i];
}
void UDTCOL_PUT(int i, const UDTCOL_REC& rec) {
  if (i >= 1 && i <= UDTCOL.capacity()) UDTCOL[i] = rec;
}

FText<20> UDT_GET_NAME(int i) {
  if (i >= 1 && i <= UDT.capacity()) return UDT[i].NAME;
  return FText<20>();
}

void UDT_SET_LAYOUT(bool items_in_columns) { UDT_ITEMS_IN_COLUMNS = items_in_columns; }
bool UDT_GET_LAYOUT() { return UDT_ITEMS_IN_COLUMNS; }

// ------------------------------------------------------------------ keywords

int UDT_QTY_CODE(std::span<char> text) {
  STR_UPPERCASE(text);
  const std::string t = udv_detail::item_trimmed(std::string_view(text.data(), text.size()));
  // Left-adjusted in place, blank-padded to its length.
  std::fill(text.begin(), text.end(), ' ');
  std::copy_n(t.begin(), std::min(t.size(), text.size()), text.begin());
  for (int k = 0; k < UDT_QTY_COUNT; ++k)
    if (t == kKeywords[static_cast<std::size_t>(k)]) return k + 1;
  return -1;
}

int UDT_QTY_CODE(std::string_view text) {
  std::string t(text);
  return UDT_QTY_CODE(std::span<char>(t.data(), t.size()));
}

void UDT_QTY_KEYWORD(FText<10>& text, int code) {
  if (code < 1 || code > UDT_QTY_COUNT) return;
  text = kKeywords[static_cast<std::size_t>(code - 1)];
}

void UDT_QTY_KEYWORD_LIST(std::string& text) {
  std::vector<rt::Value> items;
  items.emplace_back(UDT_QTY_COUNT);
  for (int k = 0; k < UDT_QTY_COUNT; ++k) items.emplace_back(kKeywords[static_cast<std::size_t>(k)]);
  std::vector<std::string> records;
  rt::FORMAT_WRITE("(I2,15(A10,1X))", items, records);
  text = records.empty() ? std::string() : records.front();
}

int UDT_QTY_CLASS(int code) {
  if (code < 1 || code > UDT_QTY_COUNT) return -1;
  return kClass[static_cast<std::size_t>(code - 1)];
}

}  // namespace kelvora
