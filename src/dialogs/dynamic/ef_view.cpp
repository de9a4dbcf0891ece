// The all-models window's view of the table store: order, tabs, in-place
// edits, find and the text of copy and print.

#include "dialogs/dynamic/ef_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/sort.h"
#include "core/status.h"
#include "dialogs/dynamic/dyn_fields.h"
#include "dialogs/dynamic/ef_store.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

std::string padded(std::string_view text, std::size_t n) {
  std::string s(text.substr(0, std::min(text.size(), n)));
  s.resize(n, ' ');
  return s;
}

std::string without_nul(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\0', ' ');
  return s;
}

std::string right_trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void EfView::reset_order() {
  order_.resize(static_cast<std::size_t>(std::max(row_count(), 0)));
  std::iota(order_.begin(), order_.end(), 1);
}

void EfView::show_kind(int& status) {
  DYN_TABLE_COLUMNS(kind_name_, status);
  tab_ = 1;
  reset_order();
}

void EfView::choose_kind(std::string_view kind_name, int& status) {
  kind_name_ = std::string(kind_name.substr(0, std::min<std::size_t>(kind_name.size(), 20)));
  // Only a kind chosen in the tree forgets the column sorted last; the last
  // match stays until Find closes or a search finds nothing.
  last_sorted_ = -1;
  show_kind(status);
}

void EfView::back(int& status) { show_kind(status); }

bool EfView::record_open() const { return EF.EFINST > 0; }

bool EfView::can_edit(int p, int c) const {
  return EF.EFKIND > 0 && EF.EFINST == 0 && c >= 1 && c < EF.NCOL && c <= EF_CELLS && p >= 1 && p <= row_count() &&
         EF.EDT[static_cast<std::size_t>(c)] == 2;
}

void EfView::edit(int p, int c, int& status) {
  status = 0;
  if (!can_edit(p, c)) return;
  const int row = row_of(p);
  // The summary's columns go first: an open that cannot read the row, or
  // that finds nothing to open, leaves the list without columns.
  EF.NCOL = 0;
  EF_MODEL_OPEN(EF.EFKIND, row, c, status);
  tab_ = 1;
  reset_order();
}

void EfView::apply(int& status) {
  status = 0;
  if (!record_open()) return;
  EF_MODEL_STORE(EF.EFKIND, EF.EFCAT, EF.EFINST, status);
}

int EfView::tab_count() const { return record_open() && EF.NBLK >= 1 ? EF.NBLK + 1 : 1; }

std::string EfView::tab_title(int t) const {
  if (t < 1 || t > 3) return {};
  return dynfields::trim(EF.NAMES[static_cast<std::size_t>(t)].view());
}

void EfView::set_tab(int t) {
  if (t < 1 || t > tab_count() || t == tab_) return;
  // Leaving tab 1 parks its names in a 15-character cell: they come back
  // cut to their first 15 characters. Only the list shows these names; a
  // record is stored from its values.
  if (tab_ == 1) {
    for (int row = 1; row <= std::min(EF.SZREP[1], EF.row_count()); ++row) {
      EFRM_REC& r = EF.row(row);
      r.key = std::string(r.key.view().substr(0, 15));
    }
  }
  tab_ = t;
  // Each tab starts in row order: the order sorted on another tab names
  // rows of that tab. The column sorted last and the last match stay.
  reset_order();
}

int EfView::row_count() const {
  if (EF.rows.empty()) return 0;
  return std::min(EF.SZREP[static_cast<std::size_t>(tab_)], EF.row_count());
}

int EfView::column_count() const { return std::clamp(EF.NCOL, 0, EF_CELLS); }

std::string EfView::title(int c) const { return EF_COLUMN_TITLE(c + 1); }

int EfView::row_of(int p) const {
  return p >= 1 && p <= static_cast<int>(order_.size()) ? order_[static_cast<std::size_t>(p - 1)] : p;
}

std::string EfView::cell(int p, int c) const {
  // The list shows at most 19 characters of a key (a link's key loses its
  // circuit); the row keeps the key whole for Edit, Find and Copy.
  if (c == 0) {
    const std::string key = key_text(p);
    return key.substr(0, std::min<std::size_t>(key.size(), 19));
  }
  return cell_text(p, c);
}

std::string EfView::key_text(int p) const { return cell_text(p, 0); }

std::string EfView::cell_text(int p, int c) const {
  if (p < 1 || p > row_count() || c < 0 || c >= column_count()) return {};
  const EFRM_REC& r = EF.row(row_of(p));
  // Tab t of a record shows its block in V(2t - 2) and V(2t - 1).
  if (tab_ >= 2) {
    const auto first = static_cast<std::size_t>(2 * tab_ - 2);
    if (c > 1) return {};
    return right_trimmed(std::string(r.V[first + static_cast<std::size_t>(c)].view()));
  }
  if (c == 0) return right_trimmed(std::string(r.key.view()));
  return right_trimmed(std::string(r.V[static_cast<std::size_t>(c)].view()));
}

bool EfView::cell_editable(int c) const {
  return c >= 1 && c < column_count() && EF.EDT[static_cast<std::size_t>(c)] == 1;
}

void EfView::set_cell(int p, int c, std::string_view text) {
  if (p < 1 || p > row_count() || !cell_editable(c)) return;
  EFRM_REC& r = EF.row(row_of(p));
  const std::size_t j = tab_ >= 2 ? static_cast<std::size_t>(2 * tab_ - 1) : static_cast<std::size_t>(c);
  r.V[j] = std::string(text.substr(0, std::min<std::size_t>(text.size(), 14)));
}

void EfView::sort(int c, int& status) {
  status = 0;
  const int n = row_count();
  if (n <= 1 || c < 0 || c >= column_count()) return;
  const bool numeric = c >= 1 && tab_ == 1 && EF.MODE[static_cast<std::size_t>(c)];
  std::vector<int> rows(static_cast<std::size_t>(n));
  const bool descending = c == last_sorted_;
  if (numeric) {
    // A cell that does not read as a number ("???") sorts before every number.
    std::vector<double> values(static_cast<std::size_t>(n));
    for (int row = 1; row <= n; ++row) {
      double x = 0.0;
      const rt::Target t[] = {rt::Target::of(x)};
      const int ios = rt::LIST_READ(EF.row(row).V[static_cast<std::size_t>(c)].view(), t);
      values[static_cast<std::size_t>(row - 1)] =
          ios == rt::IOSTAT_OK || ios == rt::IOSTAT_END ? x : -std::numeric_limits<double>::infinity();
    }
    LIST_COLUMN_ORDER(values, descending, rows);
  } else {
    // Keys cut to 20 characters, cells blank-padded to 20.
    std::vector<FText<20>> texts(static_cast<std::size_t>(n));
    for (int row = 1; row <= n; ++row) {
      const EFRM_REC& r = EF.row(row);
      texts[static_cast<std::size_t>(row - 1)] =
          tab_ >= 2 ? r.V[static_cast<std::size_t>(2 * tab_ - 2 + c)].view()
                    : (c == 0 ? r.key.view() : r.V[static_cast<std::size_t>(c)].view());
    }
    LIST_COLUMN_ORDER(texts, descending, rows);
  }
  last_sorted_ = descending ? -1 : c;
  order_ = std::move(rows);
}

int EfView::find_next(std::string_view text, bool whole_word, bool down) {
  const int n = row_count();
  std::string pattern = right_trimmed(std::string(text.substr(0, std::min<std::size_t>(text.size(), 20))));
  if (whole_word) pattern = " " + pattern + " ";
  const int last = found_;
  std::vector<int> positions;
  if (down) {
    // From the last match + 1, at most n. A match on the last row itself goes
    // on from the top (else every Find Next would stop on that row again).
    const int first = last < n ? last + 1 : (last > n ? n : n + 1);
    for (int p = first; p <= n; ++p) positions.push_back(p);
    for (int p = 1; p <= last && p <= n; ++p) positions.push_back(p);
  } else {
    for (int p = last - 1; p >= 1; --p) positions.push_back(p);
    for (int p = n; p >= std::max(last, 1); --p) positions.push_back(p);
  }
  for (int p : positions) {
    // A match kept from a longer list lies beyond this one.
    if (p > n) continue;
    const EFRM_REC& r = EF.row(row_of(p));
    bool hit = false;
    if (tab_ >= 2) {
      // The tab's block: its names and values, as the list shows them.
      for (int j = 0; j < std::min(column_count(), 2) && !hit; ++j)
        hit = std::string(r.V[static_cast<std::size_t>(2 * tab_ - 2 + j)].view()).find(pattern) != std::string::npos;
    } else {
      hit = std::string(r.key.view()).find(pattern) != std::string::npos;
      for (int j = 1; j < column_count() && !hit; ++j)
        hit = std::string(r.V[static_cast<std::size_t>(j)].view()).find(pattern) != std::string::npos;
    }
    if (hit) {
      found_ = p;
      return p;
    }
  }
  found_ = 0;
  return 0;
}

std::vector<std::string> EfView::lines(const std::vector<int>& positions) const {
  std::vector<std::string> out;
  const int ncol = column_count();
  std::string head;
  for (int j = 1; j <= ncol; ++j) {
    if (j > 1) head += ',';
    head += padded(without_nul(EF.COLNAME[static_cast<std::size_t>(j)].view()), 24);
  }
  out.push_back(right_trimmed(head));
  // Rows in row order, whatever the list's sort.
  std::vector<int> rows = positions;
  if (rows.empty())
    for (int p = 1; p <= row_count(); ++p) rows.push_back(p);
  std::sort(rows.begin(), rows.end(), [&](int a, int b) { return row_of(a) < row_of(b); });
  for (int p : rows) {
    if (p < 1 || p > row_count()) continue;
    // The key right-aligned in 24 columns; each cell as ",    " + 15 characters + 5 blanks.
    std::string line = std::string(24 - std::min<std::size_t>(24, 22), ' ') + padded(key_text(p), 22);
    for (int j = 1; j < ncol; ++j) line += ",    " + padded(cell_text(p, j), 15) + "     ";
    out.push_back(right_trimmed(without_nul(line)));
  }
  return out;
}

}  // namespace kelvora
