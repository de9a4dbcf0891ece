#pragma once
// The message window: an MDI child that shows the newest 1000 message lines
// in a fixed-pitch font, follows new lines, copies and prints whole selected
// lines and clears itself. The lines live in the engine's ring; the window
// only shows them, so a window created again shows what was already held.
// The user cannot close it.

#include <QPlainTextEdit>
#include <QRect>
#include <QRegion>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QMdiArea;

namespace kelvora::gui {

class MessageWindow : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit MessageWindow(QWidget* parent = nullptr);
  ~MessageWindow() override;

  // The selected lines (whole lines), oldest first; empty when none. A line
  // stays selected while newer lines push it up, until a plain click or
  // Clear.
  std::vector<std::string> selected_lines() const;
  // Copy: the selected lines, each followed by a carriage return; with no
  // selection the clipboard is emptied.
  void copy_lines();
  void print_lines();
  void clear_lines();
  // The lines held, in the first of the window's 1000 rows (the others are
  // blank).
  int line_count() const;
  // The line shown at a row (0 the top of the text), as held.
  QString shown_line(int row) const;
  // Handles the commands passed on by the frame; true when it was one of ours.
  bool command(int id);

 protected:
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // Rows are numbered from 0 at the first line held, also past the newest
  // line; every row is one line high.
  int line_height() const;
  int page_rows() const;                // whole rows in the view (at least 1)
  // The vertical bar scrolls over all 1000 rows whatever the line count,
  // the blank rows below the text included, a page of whole rows at a time:
  // at its end row 999 is the view's last.
  void fit_scroll_range();
  // While following, the row after the newest line stays in the view.
  void follow_into_view();
  int first_row() const;                // the row at the top of the view
  int row_top(int view_row) const;      // y of a row counted from the top of the view
  int row_at(int y) const;              // the row under y, 0..999
  QRect caret_rect() const;
  // Moves the caret to the caret row without redrawing anything else.
  void place_caret();
  void reset_rows();
  void mark_rows(int from, int to);
  void resync();
  // The user's selection (from the text cursor) becomes the marked lines.
  void mark_selection();
  // Shows the marked lines white on black, and returns their block range
  // (first > last when none is marked among the lines held).
  std::pair<int, int> marked_blocks() const;
  void show_marks();
  std::uint64_t shown_ = 0;   // lines appended to the ring that the window has shown
  int held_ = 0;              // lines the window holds in its first rows (of 1000, the rest blank)
  // The marked lines by their number in the ring's count of appends (the
  // first line ever appended is 0): the mark belongs to the line. Held for
  // the program, so a window created again shows them.
  bool& marked_;
  std::uint64_t& mark_first_;
  std::uint64_t& mark_last_;
  bool marks_redrawn_ = false;   // a paint to come draws the marks again
  bool placing_caret_ = false;   // the caret moves without a user's selection
  bool fitting_range_ = false;   // the bar's range is being set from here
  // The caret: a bar 2 pixels wide and one line high at x = 1, drawn while
  // the window has the focus. The current line is the row it belongs to and
  // the anchor of mouse selections; the caret row is its place in the view.
  // While the window follows new lines (until a plain click), every paint
  // puts the current line after the newest line.
  int current_line_ = 1;
  int caret_row_ = 0;
  bool& follow_;   // held for the program, like the marks
  QRect caret_drawn_;     // where the caret was last drawn (null: not drawn)
  QRegion caret_moves_;   // invalidated only to move the caret
  int token_ = 0;
  std::shared_ptr<std::atomic<bool>> pending_;
  std::shared_ptr<std::atomic<bool>> alive_;
};

// Creates the message window as an MDI child of class "MDITxt" titled
// "Message Window", maximised; returns its registry id.
int MSGWIN_CREATE(QMdiArea* area);

}  // namespace kelvora::gui
