#pragma once
// What the all-models window shows of the table store: the kind chosen in
// its tree, the list in the order of its last sort, the tab of a record in
// the Name/Value layout, the cell edited in place, the last match of Find,
// and the text Copy and Print take. The window draws; this decides.

#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

class EfView {
 public:
  // The kind of a tree text: its summary table, sorted by nothing, tab 1.
  // Status as DYN_TABLE_COLUMNS gives it.
  void choose_kind(std::string_view kind_name, int& status);
  // The summary of the kind chosen last, again (Back).
  void back(int& status);
  // Edit on cell (position p, list column c): the model of the cell in the
  // Name/Value layout. False when the cell opens no model.
  bool can_edit(int p, int c) const;
  void edit(int p, int c, int& status);
  // Apply: the record in the Name/Value layout back into its model. Status
  // the model's (0 stored, 6400 a value defaulted, 7000 not read), or 7500
  // for an empty cell.
  void apply(int& status);
  bool record_open() const;

  // Tabs: 1 when the table has one block, else one per block.
  int tab_count() const;
  std::string tab_title(int t) const;
  int tab() const { return tab_; }
  void set_tab(int t);

  // The list of the tab shown: rows, columns, titles and cells (c = 0 the
  // key, at most its first 19 characters).
  int row_count() const;
  int column_count() const;
  std::string title(int c) const;
  std::string cell(int p, int c) const;
  // Cells the user edits in place: the value column of a record, and the
  // columns a summary marks so; at most 14 characters are kept.
  bool cell_editable(int c) const;
  void set_cell(int p, int c, std::string_view text);

  // Sort on column c: ascending, on the same column again descending.
  void sort(int c, int& status);
  // Find next from the last match (0 none): the position found, 0 after
  // "No match found".
  int find_next(std::string_view text, bool whole_word, bool down);
  int find_position() const { return found_; }
  // The Find dialog closed: the next search starts from the first row.
  void find_reset() { found_ = 0; }
  // The header line and the lines of the rows at the positions (all rows
  // of the tab when empty), as Copy and Print write them.
  std::vector<std::string> lines(const std::vector<int>& positions) const;

 private:
  int row_of(int p) const;
  // The text of a cell of the tab shown without its trailing blanks, the
  // key whole.
  std::string cell_text(int p, int c) const;
  std::string key_text(int p) const;
  // The store's cell behind (row, list column) of the tab shown.
  std::string& cell_ref(int row, int c) const;
  void reset_order();
  // The summary of the kind kept, tab 1, rows in row order.
  void show_kind(int& status);

  std::string kind_name_;
  int tab_ = 1;
  int last_sorted_ = -1;
  int found_ = 0;
  std::vector<int> order_;  // position p (1-based) shows row order_[p - 1]
};

}  // namespace kelvora
