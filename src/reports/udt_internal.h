#pragma once
// Helpers shared by the files of the user-defined tables.

#include <vector>

#include "reports/udt.h"

namespace kelvora::udt_detail {

// The table's column chain, bounded: stops at a link outside the records in
// use or after as many steps as there are columns, so that records put from
// outside can never make a walk run forever or out of the table.
template <class Visit>
void for_each_column(int t, Visit visit) {
  if (t < 1 || t > UDT_COUNT || t > UDT.capacity()) return;
  const int n = std::min(UDTCOL_COUNT, UDTCOL.capacity());
  int steps = 0;
  for (int c = UDT[t].FIRST; c >= 1 && c <= n && steps < n; c = UDTCOL[c].NEXT, ++steps) {
    if (!visit(c)) return;
  }
}

// Columns of cells kept beyond those in use when the matrix is made or
// widened (never beyond the column capacity).
inline constexpr int kMatrixColumnSlack = 64;

// Number of columns of table t.
int column_count(int t);

// True when the matrix has a cell for every column record in use and rows
// up to r.
bool matrix_covers(int r);

// Grows the row store to hold at least `rows` rows.
bool matrix_grow_rows(int rows);

// The row words of the dynamic contingency records: whether some record
// holds a row, and the first holder's word cleared or moved.
bool dynamic_ctg_holds_row(int row);
void dynamic_ctg_clear_row(int row);
void dynamic_ctg_move_row(int from, int to);
// The rows' first holders among the static contingencies, taken once before a
// pass over many rows (rows 1..rows; 0 none), and a holder given a row word.
std::vector<int> static_ctg_first_holders(int rows);
void static_ctg_set_row(int k, int row);
void ctg_clear_all_rows();

// Forgets the recorded rows (the definitions changed).
void discard_rows();

// Between these two calls only the cards of one definitions file add tables
// and columns: the duplicate test of a column uses an index of the table's
// titles, and the recorded rows are discarded once, at the first column.
void column_batch_begin();
void column_batch_end();

}  // namespace kelvora::udt_detail
