// Deleting recorded rows, and making room for the rows of a contingency run.

#include "core/messages.h"
#include "reports/udt.h"
#include "reports/udt_internal.h"

namespace kelvora {

namespace {

constexpr std::string_view kDeleteMark = "DeleteRow";
constexpr std::string_view kOnlyInRows = "Cases can be deleted only when they are in UDT rows.";

template <class Holds>
bool reserve_rows(int n, int extra, Holds holds) {
  int held = 0;
  for (int r = 1; r <= UDT_ROW_COUNT; ++r)
    if (holds(r)) ++held;
  const int free_rows = UDT_ROW_CAPACITY - UDT_ROW_COUNT + held;
  if (free_rows < n) {
    int status = 0;
    UDT_MATRIX_GROW(n - free_rows + extra, status);
    if (status != 0) return false;
  }
  for (int r = 1; r <= UDT_ROW_COUNT; ++r) {
    if (!holds(r)) continue;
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
      udt_detail::static_ctg_clear_row(r);
      udt_detail::dynamic_ctg_clear_row(r);
      continue;
    }
    ++kept;
    if (kept == r) continue;
    UDT_CASENAME[kept] = UDT_CASENAME[r];
    // Every cell of the row moves: the rows are shared by all tables.
    for (int c = 1; c <= columns; ++c) UDTMATRIX(kept, c) = UDTMATRIX(r, c);
    udt_detail::static_ctg_move_row(r, kept);
    udt_detail::dynamic_ctg_move_row(r, kept);
  }
  UDT_ROW_COUNT = kept;
  UDT_BASE_ROW = base_gone ? 0 : base;
  UDT_RUN_ROW = run_gone ? 0 : run;
}

bool UDT_RESERVE_CTG_ROWS(int n) { return reserve_rows(n, 1, udt_detail::static_ctg_holds_row); }

bool UDT_RESERVE_DYN_CTG_ROWS(int n) { return reserve_rows(n, 0, udt_detail::dynamic_ctg_holds_row); }

}  // namespace kelvora
