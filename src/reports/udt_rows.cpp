// Deleting recorded rows, and making room for the rows of a contingency run.

#include <algorithm>
#include <vector>

#include "core/messages.h"
#include "reports/udt.h"
#include "reports/udt_internal.h"

namespace kelvora {

namespace {

constexpr std::string_view kDeleteMark = "DeleteRow";
constexpr std::string_view kOnlyInRows = "Cases can be deleted only when they are in UDT rows.";

// Rows 1..UDT_ROW_COUNT held by a contingency of the kind (held[r] != 0).
bool reserve_rows(int n, int extra, const std::vector<char>& held_rows) {
  int held = 0;
  for (int r = 1; r <= UDT_ROW_COUNT; ++r)
    if (held_rows[static_cast<std::size_t>(r)] != 0) ++held;
  const int free_rows = UDT_ROW_CAPACITY - UDT_ROW_COUNT + held;
  if (free_rows < n) {
    int status = 0;
    UDT_MATRIX_GROW(n - free_rows + extra, status);
    if (status != 0) return false;
  }
  for (int r = 1; r <= UDT_ROW_COUNT; ++r) {
    if (held_rows[static_cast<std::size_t>(r)] == 0) continue;
    if (UDT_ITEMS_IN_COLUMNS)
      UDT_CASENAME[r] = kDeleteMark;
    else
      MSG_LINE(kOnlyInRows);
  }
  UDT_DELETE_MARKED_ROWS();
  return true;
}

}  // namespace

bool UDT_MARK_ROW_DELETE(int i) {
  if (!UDT_ITEMS_IN_COLUMNS) {
    MSG_LINE(kOnlyInRows);
    return false;
  }
  if (i >= 1 && i <= UDT_ROW_COUNT && i <= UDT_CASENAME.capacity()) UDT_CASENAME[i] = kDeleteMark;
  return true;
}

void UDT_DELETE_MARKED_ROWS() {
  const int count = std::min(UDT_ROW_COUNT, std::min(UDT_CASENAME.capacity(), UDTMATRIX.rows));
  int kept = 0;
  int base = UDT_BASE_ROW;
  bool base_gone = false;
  int run = UDT_RUN_ROW;
  bool run_gone = false;
  const int columns = UDTMATRIX.columns;
  // The first static contingency holding each row, taken once: rows only
  // move down (to kept <= r), so when row r comes its holders are those it
  // had before the pass, and a list of thousands of contingencies is not
  // walked once per row.
  const std::vector<int> first = udt_detail::static_ctg_first_holders(count);
  for (int r = 1; r <= count; ++r) {
    if (UDT_CASENAME[r] == kDeleteMark) {
      if (r < UDT_BASE_ROW) --base;
      if (r == UDT_BASE_ROW) {
        base_gone = true;
        UDT_RUN_CASENAME = FText<10>();
      }
      // The next run is recorded under the row its name now has.
      if (r < UDT_RUN_ROW) --run;
      if (r == UDT_RUN_ROW) run_gone = true;
      udt_detail::static_ctg_set_row(first[static_cast<std::size_t>(r)], 0);
      udt_detail::dynamic_ctg_clear_row(r);
      continue;
    }
    ++kept;
    if (kept == r) continue;
    UDT_CASENAME[kept] = UDT_CASENAME[r];
    // Every cell of the row moves: the rows are shared by all tables.
    for (int c = 1; c <= columns; ++c) UDTMATRIX(kept, c) = UDTMATRIX(r, c);
    udt_detail::static_ctg_set_row(first[static_cast<std::size_t>(r)], kept);
    udt_detail::dynamic_ctg_move_row(r, kept);
  }
  UDT_ROW_COUNT = kept;
  UDT_BASE_ROW = base_gone ? 0 : base;
  UDT_RUN_ROW = run_gone ? 0 : run;
}

bool UDT_RESERVE_CTG_ROWS(int n) {
  const std::vector<int> first = udt_detail::static_ctg_first_holders(UDT_ROW_COUNT);
  std::vector<char> held(first.size(), 0);
  for (std::size_t r = 1; r < first.size(); ++r) held[r] = first[r] != 0 ? 1 : 0;
  return reserve_rows(n, 1, held);
}

bool UDT_RESERVE_DYN_CTG_ROWS(int n) {
  std::vector<char> held(static_cast<std::size_t>(std::max(UDT_ROW_COUNT, 0)) + 1, 0);
  for (int r = 1; r <= UDT_ROW_COUNT; ++r) held[static_cast<std::size_t>(r)] = udt_detail::dynamic_ctg_holds_row(r) ? 1 : 0;
  return reserve_rows(n, 0, held);
}

}  // namespace kelvora
