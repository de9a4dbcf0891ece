// Report texts of the user-defined tables: size, column titles and the
// texts of each report row, in either layout (items as columns or as rows).

#include <cstring>

#include "platform/rt/rt.h"
#include "reports/udt.h"
#include "reports/udt_internal.h"

namespace kelvora {

namespace {

// Title entry: the text, a NUL right after it, blanks to 24.
UDT_TEXT24 title_entry(std::string_view text) {
  UDT_TEXT24 e;
  // A 30-character title keeps its first 23 characters, so the NUL still fits at index 23 of the
  // 24-character entry.
  const std::size_t n = std::min<std::size_t>(text.size(), 23);
  std::memcpy(e.data(), text.data(), n);
  e.data()[n] = '\0';
  return e;
}

// The i-th column of table t (1-based in chain order), 0 when the chain is shorter.
int nth_column(int t, int i) {
  int k = 0;
  int found = 0;
  // The callback's return value steers the walk: false stops it. With a chain of columns 5, 9, 12
  // and i = 3, k reaches 3 at column 12 and the walk ends there.
  udt_detail::for_each_column(t, [&](int c) {
    if (++k == i) {
      found = c;
      return false;
    }
    return true;
  });
  return found;
}

// The count alone is not enough: the capacity test keeps UDT[t] within the table as it is
// allocated.
bool valid_table(int t) { return t >= 1 && t <= UDT_COUNT && t <= UDT.capacity(); }

}  // namespace

UDT_TEXT24 UDT_CELL_TEXT(int row, int column) {
  UDT_TEXT24 text;
  // These tests must come before the matrix and UDTCOL are indexed. The column is an index into
  // UDTCOL shared by all tables, not a position within one table. A cell outside the matrix gives
  // the default text.
  if (!udt_detail::matrix_covers(row) || column < 1 || column > UDTMATRIX.columns || column > UDTCOL.capacity())
    return text;
  const UDT_CELL& cell = UDTMATRIX(row, column);
  switch (cell.STATE) {
    case UDT_CELL_RECORDED:
    case UDT_CELL_INCOMPLETE: {
      const int q = UDTCOL[column].QTY;
      // Per-unit quantities get three decimals, others one. A recorded 1.0234 with MARK 1 prints
      // as 1.023 followed by "+" and a blank; an incomplete cell has "?" in that last place.
      const char* format = (q == UDT_QTY_VPU || q == UDT_QTY_IPU) ? "(2X,F10.3,2A1)" : "(2X,F10.1,2A1)";
      const char* mark = cell.MARK >= 1 ? "+" : (cell.MARK < 0 ? "-" : " ");
      const char* incomplete = cell.STATE == UDT_CELL_INCOMPLETE ? "?" : " ";
      text = rt::FMT(format, {cell.VALUE, mark, incomplete});
      break;
    }
    case UDT_CELL_NOT_CHECKED: text = "Not Checked"; break;
    case UDT_CELL_NOT_FOUND: text = "Not found"; break;
    default: break;
  }
  return text;
}

void UDT_REPORT_SIZE(int t, int& rows, int& columns) {
  rows = 0;
  columns = 0;
  if (!valid_table(t)) return;
  const int n = udt_detail::column_count(t);
  // The extra column holds the row keys. With 4 table columns and 10 recorded rows the size is 10
  // by 5 with items in columns, and 4 by 11 otherwise.
  if (UDT_ITEMS_IN_COLUMNS) {
    rows = UDT_ROW_COUNT;
    columns = n + 1;
  } else {
    rows = n;
    columns = UDT_ROW_COUNT + 1;
  }
}

void UDT_HEADER_TEXTS(int t, std::vector<UDT_TEXT24>& colname) {
  colname.clear();
  // An invalid table still yields one default entry, so the caller never gets an empty title list.
  if (t <= 0 || !valid_table(t)) {
    colname.emplace_back();
    return;
  }
  if (UDT_ITEMS_IN_COLUMNS) {
    colname.push_back(title_entry("Case ID"));
    udt_detail::for_each_column(t, [&](int c) {
      colname.push_back(title_entry(UDTCOL[c].TITLE.view()));
      return true;
    });
  } else {
    colname.push_back(title_entry("Variables"));
    // Both bounds are needed, since the row count may exceed the number of names that the name
    // table can hold.
    for (int r = 1; r <= std::min(UDT_ROW_COUNT, UDT_CASENAME.capacity()); ++r)
      colname.push_back(title_entry(UDT_CASENAME[r].view()));
  }
}

void UDT_ROW_TEXTS(int t, int i, int m, bool limit, FText<20>& key, std::vector<UDT_TEXT24>& value) {
  key = FText<20>();
  value.clear();
  if (t <= 0 || !valid_table(t)) {
    value.emplace_back();
    return;
  }
  // With the limit, the cells match the titles of the report setup: the
  // key column and m - 1 more.
  const int max_cells = limit ? std::max(0, m - 1) : -1;
  if (UDT_ITEMS_IN_COLUMNS) {
    // A bad row leaves the key at its default and the value list empty, unlike a bad table, which
    // gives one default entry.
    if (i < 1 || i > UDT_ROW_COUNT || !udt_detail::matrix_covers(i)) return;
    key = UDT_CASENAME[i].view();
    udt_detail::for_each_column(t, [&](int c) {
      // The test comes before the push, so a limit of 0 cells adds none; -1 means no limit.
      if (max_cells >= 0 && static_cast<int>(value.size()) >= max_cells) return false;
      value.push_back(UDT_CELL_TEXT(i, c));
      return true;
    });
  } else {
    // In this layout a report row is a table column: i picks the column by its place in the chain,
    // and j then runs over the recorded rows.
    const int c = i >= 1 ? nth_column(t, i) : 0;
    if (c == 0) return;
    key = UDTCOL[c].TITLE.view();
    int n = UDT_ROW_COUNT;
    if (max_cells >= 0) n = std::min(n, max_cells);
    for (int j = 1; j <= n; ++j) value.push_back(UDT_CELL_TEXT(j, c));
  }
}

int UDT_TABLE_FROM_REPORT_NAME(std::string_view name) {
  std::int32_t t = 0;
  // The number is read from characters 4 and 5 of the name: three characters, then 07, give table
  // 7. An unreadable or out-of-range number gives 0, which callers take as no table.
  if (rt::FORMAT_READ(name, "(3X,I2)", std::array{rt::Target::of(t)}) != rt::IOSTAT_OK) return 0;
  if (t < 1 || t > UDT_COUNT) return 0;
  return t;
}

void UDT_REPORT_SETUP(std::string_view name, int& t, int m, int& rows, int& columns,
                      std::vector<UDT_TEXT24>& colname, std::vector<int>& repmode,
                      std::vector<FText<60>>& notes) {
  t = UDT_TABLE_FROM_REPORT_NAME(name);
  colname.clear();
  repmode.clear();
  notes.clear();
  if (t < 1) {
    rows = 0;
    columns = 0;
    colname.emplace_back();
    repmode.push_back(0);
    notes.emplace_back();
    return;
  }
  // The size is that of the whole table; it is not reduced when m cuts the titles below.
  UDT_REPORT_SIZE(t, rows, columns);
  colname.push_back(title_entry(UDT_ITEMS_IN_COLUMNS ? "Case ID" : "Variables"));
  notes.emplace_back();
  auto add = [&](std::string_view title) {
    // The key title is already in the list and counts towards m, so m = 3 leaves room for two more
    // titles. Returning false also ends the chain walk or the loop that calls this.
    if (static_cast<int>(colname.size()) >= m) return false;
    colname.push_back(title_entry(title));
    repmode.push_back(-1);
    notes.emplace_back();
    return true;
  };
  if (UDT_ITEMS_IN_COLUMNS) {
    udt_detail::for_each_column(t, [&](int c) { return add(UDTCOL[c].TITLE.view()); });
  } else {
    for (int r = 1; r <= std::min(UDT_ROW_COUNT, UDT_CASENAME.capacity()); ++r)
      if (!add(UDT_CASENAME[r].view())) break;
  }
}

}  // namespace kelvora
