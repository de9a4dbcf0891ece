// The message window.

#include "gui/message_window.h"
#include "gui/report_font.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "gui/printing.h"
#include "gui/scroll_bars.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/qt/qt_form.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "shell/menu_ids.h"

namespace kelvora::gui {

namespace {

// A sub-window that the user cannot close: the window stays while the frame lives.
class FixedSubWindow : public QMdiSubWindow {
 public:
  using QMdiSubWindow::QMdiSubWindow;
  bool closing_allowed = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (closing_allowed) {
      QMdiSubWindow::closeEvent(event);
    } else {
      event->ignore();
    }
  }
};

// The marks, the follow flag and the count of appends last shown belong to
// the program, not to one window: a window created again (Window > Close
// All) shows the marks and follows (or not) as the last one did.
struct SharedState {
  bool marked = false;
  std::uint64_t mark_first = 0, mark_last = 0;
  bool follow = true;
  std::uint64_t seen = 0;
};

SharedState& shared() {
  static SharedState state;
  return state;
}

}  // namespace

MessageWindow::MessageWindow(QWidget* parent)
    : QPlainTextEdit(parent),
      marked_(shared().marked),
      mark_first_(shared().mark_first),
      mark_last_(shared().mark_last),
      follow_(shared().follow),
      pending_(std::make_shared<std::atomic<bool>>(false)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
  setFont(REPORT_FONT());
  // The horizontal arrows move one column.
  horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
  // Rows from the top edge, one line high each, so that a view of h pixels
  // holds h / line height whole rows. Each line is shown after one blank
  // column, where the caret stands.
  document()->setDocumentMargin(0);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // The horizontal bar moves the text where its thumb is released, and
  // answers its arrows and page areas; its menu's "Left edge" and "Right
  // edge" leave it where it is. The vertical bar answers all of its own.
  horizontalScrollBar()->setTracking(false);
  SCROLL_BY_BARS_ONLY(this);
  // The engine appends from any thread; the window catches up on the GUI thread.
  auto pending = pending_;
  auto alive = alive_;
  QPointer<MessageWindow> self(this);
  connect(this, &QPlainTextEdit::selectionChanged, this, [this] { mark_selection(); });
  // A scroll moves the drawn caret with the text; the strip it can be in is
  // drawn again so that it stands at its row afterwards.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { viewport()->update(QRect(0, 0, caret_rect().right() + 2, viewport()->height())); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { viewport()->update(); });
  // The editor sets the range from its 1000 rows at every layout; it is set
  // again to whole rows each time.
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fit_scroll_range(); });
  token_ = ui::MSGWIN_OBSERVE([pending, alive, self](ui::MsgwinEvent, const std::string&) {
    if (pending->exchange(true)) return;
    ui::GUI_POST([pending, alive, self] {
      pending->store(false);
      if (alive->load() && self) self->resync();
    });
  });
  reset_rows();
  resync();
  fit_scroll_range();
}

MessageWindow::~MessageWindow() {
  // The text going with the window changes no mark the program holds.
  placing_caret_ = true;
  alive_->store(false);
  ui::MSGWIN_UNOBSERVE(token_);
}

void MessageWindow::reset_rows() {
  // 1000 blank rows: the display has its 1000 rows whatever the line count.
  placing_caret_ = true;
  setPlainText(QString(ui::MSGWIN_LINES - 1, '\n'));
  placing_caret_ = false;
  held_ = 0;
  fit_scroll_range();
}

int MessageWindow::page_rows() const {
  // By the line's own height: a rounded one would miscount a page of lines
  // of a fractional height.
  // (The first of the 1000 rows is never the last block, whose box would
  // hold the document's margin too; the layout lays it out when it must.)
  const double height = document()->documentLayout()->blockBoundingRect(document()->firstBlock()).height();
  const double pitch = height > 0.0 ? height : fontMetrics().height();
  return std::max(1, static_cast<int>(std::floor(viewport()->height() / pitch)));
}

void MessageWindow::fit_scroll_range() {
  if (fitting_range_) return;
  const int page = page_rows();
  const int top = std::max(0, ui::MSGWIN_LINES - page);
  QScrollBar* bar = verticalScrollBar();
  if (bar->minimum() == 0 && bar->maximum() == top && bar->pageStep() == page) return;
  fitting_range_ = true;
  bar->setRange(0, top);
  bar->setPageStep(page);
  fitting_range_ = false;
}

void MessageWindow::follow_into_view() {
  if (!follow_) return;
  fit_scroll_range();
  QScrollBar* bar = verticalScrollBar();
  const int after = std::min(held_, ui::MSGWIN_LINES - 1);
  const int page = page_rows();
  const int top = bar->value();
  if (after < top) {
    bar->setValue(std::max(0, after - 1));
  } else if (after >= top + page) {
    bar->setValue(std::min(after - page + 1, bar->maximum()));
  }
}

void MessageWindow::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  // A window made smaller (the frame tiles its children after a run) keeps
  // the newest line in view while it follows new lines.
  follow_into_view();
}

void MessageWindow::resync() {
  const ui::MsgwinView view = ui::MSGWIN_VIEW();
  const auto held = static_cast<std::uint64_t>(view.lines.size());
  // The view's top row before the new lines (moving the text cursor below
  // would scroll).
  const int top_before = verticalScrollBar()->value();
  if (view.appended < shown_ || held == 0) {
    // Cleared (or a fresh ring): start again from what is held.
    marked_ = false;
    reset_rows();
    shown_ = view.appended - held;
  }
  std::uint64_t missing = view.appended - shown_;
  if (missing == 0) return;
  if (missing > held) {
    reset_rows();
    missing = held;
  }
  const int held_before = held_;
  // The lines dropped at the top move a selection the user is making; it is
  // taken once the count of lines shown is right again.
  placing_caret_ = true;
  bool dropped = false;
  // Lines no window has shown yet are new: their slots lose their marks.
  const std::uint64_t seen_before = shared().seen;
  QTextCursor at(document());
  at.beginEditBlock();
  for (std::uint64_t k = held - missing; k < held; ++k) {
    // A line is shown after one blank column, where the caret stands.
    const QString text = ' ' + QString::fromStdString(view.lines[static_cast<std::size_t>(k)]);
    // The slot that takes the new line loses its mark; a marked run that
    // went on past it keeps the rows before it (the run Copy takes).
    const std::uint64_t number = view.appended - held + k;
    if (marked_ && number >= seen_before && number >= mark_first_ && number <= mark_last_) {
      if (number == mark_first_) {
        ++mark_first_;
        if (mark_first_ > mark_last_) marked_ = false;
      } else {
        mark_last_ = number - 1;
      }
    }
    if (held_ < ui::MSGWIN_LINES) {
      // The first blank row takes the line.
      at.setPosition(document()->findBlockByNumber(held_).position());
      at.insertText(text);
      ++held_;
    } else {
      // The oldest line leaves row 0 and every row moves up one.
      at.movePosition(QTextCursor::Start);
      at.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
      at.removeSelectedText();
      at.movePosition(QTextCursor::End);
      at.insertBlock();
      at.insertText(text);
      dropped = true;
    }
  }
  at.endEditBlock();
  shown_ = view.appended;
  placing_caret_ = false;
  // Lines the program appended since any window showed them (not the lines
  // a window created again takes over) set the follow flag and move the
  // view and the caret.
  const bool appended = view.appended != shared().seen;
  shared().seen = view.appended;
  if (appended) follow_ = true;
  if (textCursor().hasSelection()) mark_selection();
  if (!appended) {
    show_marks();
    return;
  }
  // Every new line is shown: the view moves only when the row after the
  // newest line is out of it, and then just so far that the row is its last
  // (the newest line its top row when the row lies above the view); with
  // the oldest line dropped it goes to the bottom. The marked lines stay.
  // Lines taken together move the view as they would one at a time.
  const int after = std::min(held_, ui::MSGWIN_LINES - 1);
  placing_caret_ = true;
  QTextCursor caret_at(document()->findBlockByNumber(after));
  setTextCursor(caret_at);
  placing_caret_ = false;
  show_marks();
  fit_scroll_range();
  QScrollBar* bar = verticalScrollBar();
  const int page = page_rows();
  int top = top_before;
  if (dropped) {
    top = bar->maximum();
  } else {
    for (int rows = held_before + 1; rows <= held_; ++rows) {
      if (rows < top) {
        top = std::max(0, rows - 1);
      } else if (rows >= top + page) {
        top = std::min(rows - page + 1, bar->maximum());
      }
    }
  }
  bar->setValue(std::min(top, bar->maximum()));
  // The current line becomes the row after the newest line.
  current_line_ = after;
  caret_row_ = current_line_ - first_row();
  place_caret();
  // Every line starts at the left edge: a wide line, or a look to the right,
  // must not hide the start of the lines that follow it.
  horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}

void MessageWindow::mark_selection() {
  if (placing_caret_) return;
  const QTextCursor cursor = textCursor();
  if (!cursor.hasSelection()) {
    // A plain click (or Clear) takes every mark away.
    if (marked_) {
      marked_ = false;
      show_marks();
    }
    return;
  }
  const std::uint64_t first_line = shown_ - static_cast<std::uint64_t>(held_);
  mark_first_ = first_line + static_cast<std::uint64_t>(document()->findBlock(cursor.selectionStart()).blockNumber());
  mark_last_ = first_line + static_cast<std::uint64_t>(document()->findBlock(cursor.selectionEnd()).blockNumber());
  marked_ = true;
  show_marks();
}

std::pair<int, int> MessageWindow::marked_blocks() const {
  if (!marked_) return {1, 0};
  const std::uint64_t first_line = shown_ - static_cast<std::uint64_t>(held_);
  if (mark_last_ < first_line) return {1, 0};
  const auto first = mark_first_ < first_line ? 0 : static_cast<int>(mark_first_ - first_line);
  const int last = std::min(static_cast<int>(mark_last_ - first_line), blockCount() - 1);
  return {first, last};
}

void MessageWindow::show_marks() {
  marks_redrawn_ = true;
  QList<QTextEdit::ExtraSelection> marks;
  const auto [first, last] = marked_blocks();
  for (int b = first; b <= last; ++b) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(document()->findBlockByNumber(b));
    mark.format.setBackground(Qt::black);
    mark.format.setForeground(Qt::white);
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    marks.append(mark);
  }
  setExtraSelections(marks);
}

std::vector<std::string> MessageWindow::selected_lines() const {
  std::vector<std::string> lines;
  const auto [first, last] = marked_blocks();
  for (int b = first; b <= last; ++b) {
    std::string text = shown_line(b).toStdString();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

void MessageWindow::copy_lines() {
  const std::vector<std::string> lines = selected_lines();
  QClipboard* clipboard = QApplication::clipboard();
  if (lines.empty()) {
    clipboard->clear();
    return;
  }
  std::string text;
  for (const std::string& line : lines) text += line + '\r';
  clipboard->setText(QString::fromStdString(text));
}

void MessageWindow::print_lines() {
  std::vector<std::string> all = ui::MSGWIN_LINES_SNAPSHOT();
  if (all.empty()) return;
  const std::vector<std::string> selection = selected_lines();
  PRINT_TEXT_LINES(this, all, selection);
}

void MessageWindow::clear_lines() {
  ui::MSGWIN_CLEAR();
  marked_ = false;
  reset_rows();
  shown_ = ui::MSGWIN_VIEW().appended;
  show_marks();
  caret_row_ = 0;
  current_line_ = 1;
  viewport()->update();
  place_caret();
}

bool MessageWindow::command(int id) {
  switch (id) {
    case cmd::MSGWND_COPY:
    case cmd::TB_COPY:
    case cmd::ACCEL_COPY:
      copy_lines();
      return true;
    case cmd::MSGWND_PRINT:
    case cmd::FILE_PRINT:
    case cmd::TB_PRINT:
      print_lines();
      return true;
    case cmd::MSGWND_CLEAR:
      clear_lines();
      return true;
    default:
      return false;
  }
}

void MessageWindow::mark_rows(int from, int to) {
  // The rows between the two, both included and in either order, become the
  // marked rows; every other mark goes. Rows past the lines are blank rows.
  const std::uint64_t first_line = shown_ - static_cast<std::uint64_t>(held_);
  mark_first_ = first_line + static_cast<std::uint64_t>(std::min(from, to));
  mark_last_ = first_line + static_cast<std::uint64_t>(std::max(from, to));
  marked_ = true;
  show_marks();
}

void MessageWindow::mousePressEvent(QMouseEvent* event) {
  // The window's own steps: the editor's selection (and its drag of the
  // selected text) takes no part.
  if (event->button() != Qt::LeftButton) {
    QPlainTextEdit::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  event->accept();
  // With Shift the press changes nothing; the release marks the rows.
  if (event->modifiers() & Qt::ShiftModifier) return;
  // A plain press takes every mark away; the user looks at a line, so new
  // lines no longer take the caret away.
  if (marked_) {
    marked_ = false;
    show_marks();
  }
  follow_ = false;
  current_line_ = row_at(event->position().toPoint().y());
  caret_row_ = current_line_ - first_row();
  place_caret();
}

void MessageWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  // A second press like the first (the window takes no double clicks).
  mousePressEvent(event);
}

void MessageWindow::mouseMoveEvent(QMouseEvent* event) {
  // With the left button alone down, the rows from the current line to the
  // row under the mouse are the marked rows; the window sees no move outside
  // its view.
  if (viewport()->rect().contains(event->position().toPoint()) && event->buttons() == Qt::LeftButton && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
    mark_rows(current_line_, row_at(event->position().toPoint().y()));
  event->accept();
}

void MessageWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QPlainTextEdit::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  const int under = row_at(event->position().toPoint().y());
  int line = under + 1;
  if (event->modifiers() & Qt::ShiftModifier) {
    mark_rows(current_line_, under);
    current_line_ = line;
    return;
  }
  // Not past the row after the newest line while the ring has room.
  const int count = line_count();
  if (count < ui::MSGWIN_LINES) line = std::min(line, count);
  current_line_ = line;
  caret_row_ = current_line_ - first_row();
  place_caret();
}

bool MessageWindow::event(QEvent* event) {
  // The frame's keys (Ctrl+C, Ctrl+P, ...) come before the window's own:
  // the editor would otherwise claim the copy key for a copy of its own.
  if (event->type() == QEvent::ShortcutOverride) {
    event->ignore();
    return true;
  }
  return QPlainTextEdit::event(event);
}

void MessageWindow::keyPressEvent(QKeyEvent* event) {
  // The arrows move the caret alone; no key scrolls the view or goes further.
  if (event->key() == Qt::Key_Up) {
    caret_row_ = std::max(0, caret_row_ - 1);
    current_line_ = std::max(1, current_line_ - 1);
  } else if (event->key() == Qt::Key_Down) {
    caret_row_ = std::min(ui::MSGWIN_LINES - 1, caret_row_ + 1);
    current_line_ = std::min(ui::MSGWIN_LINES, current_line_ + 1);
  }
  place_caret();
  event->accept();
}

void MessageWindow::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  place_caret();
}

void MessageWindow::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  place_caret();
}

int MessageWindow::line_height() const {
  // The height of a line of text (a block's box also holds the document's
  // margin when it is the last block).
  const QTextLayout* layout = document()->firstBlock().layout();
  const int height = layout != nullptr && layout->lineCount() > 0 ? static_cast<int>(std::lround(layout->lineAt(0).height())) : 0;
  return height > 0 ? height : fontMetrics().height();
}

int MessageWindow::first_row() const { return firstVisibleBlock().blockNumber(); }

int MessageWindow::row_top(int view_row) const {
  const int top = static_cast<int>(std::lround(blockBoundingGeometry(firstVisibleBlock()).translated(contentOffset()).top()));
  return top + view_row * line_height();
}

int MessageWindow::row_at(int y) const {
  const int offset = y - row_top(0);
  const int row = first_row() + (offset < 0 ? -1 : offset / line_height());
  return std::clamp(row, 0, ui::MSGWIN_LINES - 1);
}

int MessageWindow::line_count() const { return held_; }

QString MessageWindow::shown_line(int row) const { return document()->findBlockByNumber(row).text().mid(1); }

QRect MessageWindow::caret_rect() const { return QRect(1, row_top(caret_row_), 2, line_height()); }

void MessageWindow::place_caret() {
  const QRect at = hasFocus() ? caret_rect() : QRect();
  if (at == caret_drawn_) return;
  QRegion moved(at);
  moved += caret_drawn_;
  caret_moves_ += moved;
  viewport()->update(moved);
}

void MessageWindow::paintEvent(QPaintEvent* event) {
  // A paint that only moves the caret leaves it at its row; any other puts
  // it at the current line again (after the newest line while following).
  // Marks drawn again leave the current line too (they are drawn without
  // a paint of the window's own).
  const bool caret_only = !caret_moves_.isEmpty() && (event->region() - caret_moves_).isEmpty();
  const bool keep_line = caret_only || marks_redrawn_;
  caret_moves_ = QRegion();
  marks_redrawn_ = false;
  QPlainTextEdit::paintEvent(event);
  if (!keep_line) {
    if (follow_) current_line_ = std::min(line_count(), ui::MSGWIN_LINES - 1);
    caret_row_ = current_line_ - first_row();
  }
  const QRect at = hasFocus() ? caret_rect() : QRect();
  if (!at.isNull()) {
    // Drawn in the text colour, white on a marked (black) line.
    const int row = first_row() + caret_row_;
    const auto [first, last] = marked_blocks();
    QPainter painter(viewport());
    painter.fillRect(at, row >= first && row <= last ? QColor(Qt::white) : palette().color(QPalette::Text));
  }
  if (at != caret_drawn_) {
    // Drawn where this paint did not reach, and gone from where it was.
    QRegion moved(at);
    moved += caret_drawn_;
    caret_moves_ += moved;
    viewport()->update(moved);
  }
  caret_drawn_ = at;
}

bool MessageWindow::focusNextPrevChild(bool) {
  // Tab is a key like any other here: it only puts the caret back.
  return false;
}

void MessageWindow::contextMenuEvent(QContextMenuEvent* event) {
  // The menu comes with the right button only.
  if (event->reason() != QContextMenuEvent::Mouse) return;
  QMenu menu(this);
  QAction* copy = menu.addAction("Copy");
  menu.addSeparator();
  QAction* print = menu.addAction("Print");
  menu.addSeparator();
  QAction* clear_action = menu.addAction("Clear");
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == copy) command(cmd::MSGWND_COPY);
  if (chosen == print) command(cmd::MSGWND_PRINT);
  if (chosen == clear_action) command(cmd::MSGWND_CLEAR);
}

int MSGWIN_CREATE(QMdiArea* area) {
  for (ui::WindowId id : ui::MDI_CHILDREN("MDITxt")) return id;  // one message window per process
  auto* window = new MessageWindow();
  auto* sub = new FixedSubWindow();
  sub->setWidget(window);
  sub->setAttribute(Qt::WA_DeleteOnClose, true);
  area->addSubWindow(sub);
  sub->setWindowTitle("Message Window");
  QPointer<MessageWindow> guard(window);
  QPointer<FixedSubWindow> sub_guard(sub);
  auto registered = std::make_shared<ui::WindowId>(0);
  ui::MdiChildHooks hooks;
  hooks.command = [guard](int id) { return guard && guard->command(id); };
  hooks.close = [sub_guard, registered] {
    // Gone from the registry at once, so Close All can create the window anew
    // while this one is still being deleted.
    ui::MDI_CHILD_REMOVE(*registered);
    if (!sub_guard) return;
    sub_guard->closing_allowed = true;
    sub_guard->close();
  };
  const ui::WindowId id = ui::MDI_CHILD_ADD("MDITxt", "Message Window", std::move(hooks));
  *registered = id;
  sub->setProperty("kelvora_window", id);
  QObject::connect(sub, &QObject::destroyed, [id] { ui::MDI_CHILD_REMOVE(id); });
  sub->showMaximized();
  return id;
}

}  // namespace kelvora::gui
