#pragma once
// The table store of the all-models window: rows of a key and up to 18
// cells, the titles and flags of the list columns, up to three blocks of
// rows shown as tabs, and the kind, column and instance on display. It holds
// either the summary of one model kind (one row per instance) or the record
// of one model laid out as Name/Value rows from the model's editor lines.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ftext.h"

namespace kelvora {

inline constexpr int EF_CELLS = 18;
inline constexpr int EF_KINDS = 10;

struct EFRM_REC {
  FText<22> key;
  std::array<FText<15>, EF_CELLS + 1> V{};  // V[1..18]
};

// Kinds of the tree, in this order.
namespace efkind {
inline constexpr int SGEN = 1, SVC = 2, DC_LINK = 3, TCSC = 4, OLTC = 5, INFINITE_BUS = 6, PROTECTION = 7,
                     INDUCTION_MOTOR = 8, WIND_TURBINE = 9, AGC = 10;
}  // namespace efkind

struct EfStore {
  std::vector<EFRM_REC> rows;  // rows[0] unused: rows 1..N
  std::array<std::int32_t, 4> SZREP{}, NREP{}, NBAS{};  // [1..3]
  std::int32_t NBLK = 0;
  std::int32_t NCOL = 0;
  std::int32_t EFKIND = 0;
  std::int32_t EFCAT = 0;
  std::int32_t EFINST = 0;
  std::array<std::int32_t, EF_CELLS + 1> EDT{};  // [1..18]
  std::array<bool, EF_CELLS + 1> MODE{};         // [1..18]: true sorts numerically
  std::array<FText<24>, EF_CELLS + 1> COLNAME{}; // [1..18]: the title of list column j - 1
  std::array<FText<12>, 4> NAMES{};              // [1..3]: the tab captions

  int row_count() const { return static_cast<int>(rows.size()) - 1; }
  EFRM_REC& row(int i) { return rows[static_cast<std::size_t>(i)]; }
  const EFRM_REC& row(int i) const { return rows[static_cast<std::size_t>(i)]; }
};
extern EfStore EF;

// A new all-models window starts with no table: no rows on any tab, no
// columns (their first titles blank), no record open.
void EF_WINDOW_RESET();

// A column title as the store keeps it, without its NUL and blanks.
std::string EF_COLUMN_TITLE(int j);
void EF_SET_COLUMN(int j, std::string_view title, int edt, bool numeric);

// Replaces the table by n blank rows (1 when n is 0 or less); 9000 when it cannot.
void EFRM_ALLOC(int n, int& status);
// Sets the shape and reallocates the table; false when ncol > 18 or the table cannot be made.
bool EFRM_SHAPE_SET(int ncol, const std::array<int, 3>& nrows, int nblk, const std::array<int, 3>& nrep, int& status,
                    const std::array<std::string, 3>& names);
// The kind of a tree text (1..10), 0 when it names none.
int EF_KIND_LOOKUP(std::string_view text);
// The name of kind k as the tree shows it.
std::string EF_KIND_NAME(int kind);

// Opens the model behind the cell (row, list column) of a summary of `kind`
// in the Name/Value layout. Status non-zero when the row's identification
// cannot be read (nothing changes then).
void EF_MODEL_OPEN(int kind, int row, int column, int& status);
// Spreads the editor lines of one record over the rows.
int EF_EDIT_LAYOUT(int kind, int column, int instance, int blocks);
// The editor lines again from the value cells.
void EF_EDIT_LINES_BUILD();
// Stores the record in the Name/Value layout back into its model; status
// the model's own (0, 6400 a value defaulted, 7000 a line it cannot read).
void EF_MODEL_STORE(int kind, int column, int instance, int& status);

// The summary of the kind named by the 20-character text (a tree item):
// one row per instance. Status 9000 when the table cannot be made.
void DYN_TABLE_COLUMNS(std::string_view kind_name, int& status);

}  // namespace kelvora
