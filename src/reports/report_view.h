#pragma once
// What the Report Tables window shows of a report and the commands on it:
// the displayed order of the rows, sort by a column, find, copy, print lines,
// save as .rep or .csv, and the element a row names. The window's Qt form
// holds one of these; the view keeps its own reference to the rows it shows,
// so a rebuild of either buffer never pulls rows from under it.

#include <memory>
#include <string>
#include <functional>
#include <string_view>
#include <vector>

#include "reports/report_buffer.h"

namespace kelvora {

// Clipboard text of the table windows: the line without NULs and trailing
// blanks, ended by a carriage return, goes in while the text then holds at
// most 79,998 characters; otherwise nothing is added and false comes back.
bool CLIP_APPEND(std::string& text, std::string_view line);
// The same for a row line; a full text also shows "Buffer size exceeded. Try
// copy in small pieces.".
bool CLIP_APPEND_ROW(std::string& text, std::string_view line);

// Notifications from the window to the frame.
inline constexpr int REPTAB_NOTIFY_BUILD = 1501;
inline constexpr int REPTAB_NOTIFY_SHOW_ELEMENT = 1502;
inline constexpr int REPTAB_NOTIFY_EDIT_ELEMENT = 1503;
inline constexpr int REPTAB_NOTIFY_EDIT_DCLINK = 1504;

class ReportView {
 public:
  // Shows the buffer's table in row order. The sort memory stays, so that
  // a rebuild of the same table (a refresh) answers the next click as
  // before it; only a new choice forgets it. The last match of Find stays
  // (a refresh, another table), until its dialog closes or a search finds
  // nothing.
  void show(const ReportBuffer& b);
  // No columns, no rows (a refresh, a new choice, or the window's opening).
  void clear();
  // A name chosen in the tree: no column was sorted last.
  void forget_sort() { last_sort_ = 0; }

  const REPORT_HEADER& head() const { return head_; }
  int row_count() const { return static_cast<int>(repidx_.size()); }
  int column_count() const { return head_.COLCOUNT; }
  // Title of list column c (0 the key column), as shown.
  std::string title(int c) const;
  // Text of list column c at list position p (1-based), trailing blanks removed.
  std::string cell(int p, int c) const;
  // The raw field of list column c at row r (20 characters for the key).
  std::string_view field(int r, int c) const;
  // Row shown at list position p (1-based).
  int row_at(int p) const { return repidx_[static_cast<std::size_t>(p - 1)]; }
  int position_of(int r) const { return invidx_[static_cast<std::size_t>(r - 1)]; }

  // Sort by list column a: numbers by value, text by character codes; the
  // same column twice in a row reverses the order.
  void sort(int a, int& status);
  int last_sort_column() const { return last_sort_; }

  // Case-sensitive search of the key and cells from the last match on;
  // whole_word puts a blank on each side of the text. The position found
  // (1-based), or 0 after the box "No match found".
  int find(std::string_view text, bool whole_word, bool down);
  int find_position() const { return find_pos_; }
  void find_closed() { find_pos_ = 0; }

  // Title line and one line per given position (ascending list positions),
  // each ended by a carriage return. Gives false, and writes nothing, when the
  // title line is wider than 512 characters; a row line too wide or a text
  // beyond 79,999 characters stops the collection with its message box.
  bool copy_text(const std::vector<int>& positions, std::string& text) const;
  // Title and row lines for printing: the given positions, or every row in
  // row order when none is given.
  std::vector<std::string> print_lines(const std::vector<int>& positions) const;

  // Save Report / Save .CSV by the file's extension.
  void save(std::string_view file, int& status) const;
  // The CSV lines of the table in displayed order.
  std::vector<std::string> csv_lines() const;

  // Edit: the element identity of the row at position p and the
  // notification that carries it; false when the table names no element.
  bool element_id(int p, std::string& text, int& notification) const;
  // Delete of user-defined table rows: marks the case of each position
  // (ascending) in every table, stopping at the first refusal, and removes
  // the marked rows. True when a position was visited, refused or not: the
  // window is then refreshed.
  bool delete_user_rows(const std::vector<int>& positions) const;

  // Double-click on list column c at position p: the bus text for the
  // branch-flow report; false when the click does nothing.
  bool double_click_text(int p, int c, std::string& text) const;

 private:
  REPORT_HEADER head_;
  std::shared_ptr<const REPORT_ROWS> rows_;
  std::vector<int> repidx_;
  std::vector<int> invidx_;
  int last_sort_ = 0;
  int find_pos_ = 0;
};

// The frame's handling of a notification that is not a build: 1502 writes the
// branch-flow report of the bus to the message window; 1503 and 1504 go to the
// data dialogs' handler, and without one (or for an element it does not edit)
// say that the data dialog is not available.
void REPTAB_NOTIFY_ELEMENT(int code, std::string_view text);
// The data dialogs live above this layer: the frame registers their opener,
// which returns true when it took the element text of 1503 or 1504.
using ReptabEditHandler = std::function<bool(int code, std::string_view text)>;
void REPTAB_SET_EDIT_HANDLER(ReptabEditHandler handler);

}  // namespace kelvora
