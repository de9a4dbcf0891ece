// Case recording into the user-defined tables, the column evaluations on the
// power-flow and simulation states, and the column accessors.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>

#include "core/messages.h"
#include "dynamics/engine/tdscore.h"
#include "network/bus/bus.h"
#include "reports/udt.h"
#include "reports/udt_internal.h"
#include "reports/udv.h"
#include "reports/udv_internal.h"

namespace kelvora {

namespace {

using udv_detail::Quantity;

// Degrees per radian of the reported power-flow angles.
constexpr double kDegreesPerRadian = 57.29577951307855;

constexpr int kRowGrowth = 20;

// The matrix must have a cell for every column record in use; a recording
// that arrives before the caller rebuilt it after adding columns widens it
// here, keeping the recorded rows.
bool matrix_fit_columns() {
  const int need = std::min(UDTCOL_COUNT, UDTCOL.capacity());
  if (UDTMATRIX.allocated && UDTMATRIX.columns >= need) return true;
  if (!UDTMATRIX.allocated) {
    int status = 0;
    UDT_MATRIX_RESET(status);
    return status == 0 && UDTMATRIX.columns >= need;
  }
  UDT_MATRIX_STORE wider;
  wider.rows = UDTMATRIX.rows;
  wider.columns = std::max(need, std::min(UDTCOL_CAPACITY, need + udt_detail::kMatrixColumnSlack));
  wider.allocated = true;
  try {
    wider.cells.assign(static_cast<std::size_t>(wider.rows) * static_cast<std::size_t>(wider.columns), UDT_CELL{});
  } catch (const std::exception&) {
    return false;
  }
  for (int r = 1; r <= UDTMATRIX.rows; ++r)
    for (int c = 1; c <= UDTMATRIX.columns; ++c) wider(r, c) = UDTMATRIX(r, c);
  UDTMATRIX = std::move(wider);
  return true;
}

// Generated name of a new row: BCase and the row in three digits; rows past
// 999 keep all their digits (BCase1000), and when those no longer fit the
// name the shorter B prefix is used, so that no two rows share a name.
std::string generated_name(int row, int length) {
  char buf[32];
  if (row <= 999)
    std::snprintf(buf, sizeof buf, "BCase%03d", row);
  else
    std::snprintf(buf, sizeof buf, "BCase%d", row);
  if (static_cast<int>(std::strlen(buf)) > std::min(length, 10)) std::snprintf(buf, sizeof buf, "B%d", row);
  return buf;
}

void mark_cell(UDT_CELL& cell, const UDTCOL_REC& col) {
  cell.MARK = 0;
  if (std::isnan(cell.VALUE)) return;
  // A limit of 0 is no limit: a column with only a lower limit must not
  // mark every positive value as above its (absent) upper limit.
  if (col.VMAX != 0.0 && cell.VALUE > col.VMAX)
    cell.MARK = 1;
  else if (col.VMIN != 0.0 && col.VMIN > cell.VALUE)
    cell.MARK = -1;
}

// Quantities of the bus columns from PG on, and of the branch columns.
constexpr Quantity kBusQuantity[] = {Quantity::PG, Quantity::QG, Quantity::SG, Quantity::PL,
                                     Quantity::QL, Quantity::SL, Quantity::QSHT};
constexpr Quantity kBranchQuantity[] = {Quantity::PFLOW, Quantity::QFLOW, Quantity::SFLOW, Quantity::IPU};

// Evaluates one column on the power-flow state or, with `dynamic`, on the
// simulation state. A column whose element is missing is not found and
// keeps its previous value.
void eval_column(UDTCOL_REC& col, bool dynamic) {
  const double f = col.FACTOR;
  col.STATUS = UDT_CELL_NOT_FOUND;
  const int q = col.QTY;
  if (q == UDT_QTY_UDV) {
    // The variable was evaluated on the same state.
    const int i = UDV_FIND_BY_NAME(col.VARNAME);
    if (i < 1) return;
    UDV_REC v;
    UDV_GET(i, v);
    col.STATUS = v.STATUS;
    col.VALUE = v.VALUE * f;
    return;
  }
  if (q >= UDT_QTY_VPU && q <= UDT_QTY_QSHT) {
    const int b = BUS_FIND_INDEX(col.BUS1);
    if (b < 1 || BUS_IS_INACTIVE(b)) return;
    col.STATUS = UDT_CELL_RECORDED;
    if (q == UDT_QTY_VPU) {
      col.VALUE = (dynamic ? BUS_VOLTAGE_MAGNITUDE(b) : BUS_GET_VOLTAGE(b)) * f;
    } else if (q == UDT_QTY_VANG) {
      // Degrees on the power-flow state, radians on the simulation state.
      col.VALUE = dynamic ? BUS_VOLTAGE_ANGLE(b) * f : BUS_GET_ANGLE(b) * f * kDegreesPerRadian;
    } else if (!dynamic) {
      col.VALUE = udv_detail::static_bus_term(kBusQuantity[q - UDT_QTY_PG], b, col.BUS1) * f;
    } else if (q > UDT_QTY_SG || BUS_IS_PV_OR_SWING(b)) {
      // Machines are simulated at generator buses only; elsewhere a
      // generation column keeps its previous value.
      col.VALUE = udv_detail::dynamic_bus_term(kBusQuantity[q - UDT_QTY_PG], b) * f;
    }
    return;
  }
  if (q >= UDT_QTY_PFLOW && q <= UDT_QTY_IPU) {
    const int k = udv_detail::branch_by_key(col.BUS1, col.BUS2, col.CKT);
    if (k < 1) return;
    col.STATUS = UDT_CELL_RECORDED;
    const Quantity quantity = kBranchQuantity[q - UDT_QTY_PFLOW];
    double v = 0.0;
    if (dynamic)
      col.VALUE = udv_detail::dynamic_branch_term(quantity, k, col.BUS1) * f;
    else if (udv_detail::static_branch_term(quantity, col.BUS1, col.BUS2, col.CKT, v))
      col.VALUE = v * f;
  }
}

template <class Visit>
void for_each_column_of_all(Visit visit) {
  for (int t = 1; t <= std::min(UDT_COUNT, UDT.capacity()); ++t)
    udt_detail::for_each_column(t, [&](int c) {
      visit(c);
      return true;
    });
}

}  // namespace

// ------------------------------------------------------------------ evaluation

void UDT_EVAL_STATIC() {
  for_each_column_of_all([](int c) { eval_column(UDTCOL[c], false); });
}

void UDT_EVAL_DYNAMIC() {
  if (UDT_COUNT < 1) return;
  if (!udv_detail::simulation_state_available()) {
    // Without a simulated state nothing can be evaluated; the previous
    // values stay, as for any column not found.
    udv_detail::report_no_simulation("UDT");
    for_each_column_of_all([](int c) { UDTCOL[c].STATUS = UDT_CELL_NOT_FOUND; });
    return;
  }
  for_each_column_of_all([](int c) { eval_column(UDTCOL[c], true); });
}

int UDT_COL_GET_FLAG(int i) { return i >= 1 && i <= UDTCOL.capacity() ? UDTCOL[i].STATUS : UDT_CELL_NOT_FOUND; }
double UDT_COL_GET_VALUE(int i) { return i >= 1 && i <= UDTCOL.capacity() ? UDTCOL[i].VALUE : 0.0; }
void UDT_COL_SET_FLAG(int i, int status) {
  if (i >= 1 && i <= UDTCOL.capacity()) UDTCOL[i].STATUS = status;
}
void UDT_COL_SET_VALUE(int i, double value) {
  if (i >= 1 && i <= UDTCOL.capacity()) UDTCOL[i].VALUE = value;
}

// ------------------------------------------------------------------ recording

void UDT_RECORD_CASE(int kind, int& row, bool record_values, char* name, int name_length) {
  if (UDT_COUNT < 1) return;
  if (!matrix_fit_columns()) return;
  const int length = std::max(0, name_length);
  // A row word that no longer names a recorded row (rows deleted since, or
  // a stale word) would write where no report looks: record a new row.
  if (row < 0 || row > UDT_ROW_COUNT) row = 0;
  if (row == 0) {
    const int r = UDT_ROW_COUNT + 1;
    if (r > UDT_ROW_CAPACITY || r > UDTMATRIX.rows) {
      int status = 0;
      if (r > UDT_ROW_CAPACITY) UDT_MATRIX_GROW(kRowGrowth, status);
      if (status == 0 && r > UDTMATRIX.rows && !udt_detail::matrix_grow_rows(r)) status = status::ALLOC_FAILED;
      if (status != 0) return;
    }
    row = r;
    const bool blank = name == nullptr || std::all_of(name, name + length, [](char c) { return c == ' '; });
    if (blank && name != nullptr) {
      const std::string g = generated_name(r, length);
      std::memset(name, ' ', static_cast<std::size_t>(length));
      std::memcpy(name, g.data(), std::min(g.size(), static_cast<std::size_t>(length)));
    }
    UDT_CASENAME[r] = name != nullptr ? std::string_view(name, static_cast<std::size_t>(std::min(length, 10))) : "";
    if (kind == UDT_KIND_BASE) UDT_BASE_ROW = r;
    UDT_ROW_COUNT = r;
  }

  // Without a simulated state a dynamic case has no values to record: its
  // cells say "Not Checked" rather than claim the elements are missing.
  if (record_values && kind == UDT_KIND_DYNAMIC && !udv_detail::simulation_state_available()) {
    udv_detail::report_no_simulation("UDT");
    record_values = false;
  }
  if (record_values) {
    if (kind == UDT_KIND_BASE || kind == UDT_KIND_STATIC) {
      UDV_EVAL_STATIC();
      UDT_EVAL_STATIC();
    } else if (kind == UDT_KIND_DYNAMIC) {
      UDV_EVAL_DYNAMIC();
      UDT_EVAL_DYNAMIC();
    }
    for_each_column_of_all([&](int c) {
      const UDTCOL_REC& col = UDTCOL[c];
      UDT_CELL& cell = UDTMATRIX(row, c);
      cell.VALUE = col.VALUE;
      cell.STATE = col.STATUS;
      mark_cell(cell, col);
    });
  } else {
    for_each_column_of_all([&](int c) { UDTMATRIX(row, c).STATE = UDT_CELL_NOT_CHECKED; });
  }
}

void UDT_RECORD_BASE_CASE() { UDT_RECORD_CASE(UDT_KIND_BASE, UDT_RUN_ROW, true, UDT_RUN_CASENAME); }

void UDT_RECORD_CTG_CASE(int solution_status, int& row, char* name, int name_length) {
  UDT_RECORD_CASE(UDT_KIND_STATIC, row, solution_status == 0, name, name_length);
}

}  // namespace kelvora
