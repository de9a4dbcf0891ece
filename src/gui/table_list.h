#pragma once
// What the table windows (Report Tables, All Models) share: the look of
// their list, the busy cursor of a long action, Latin-1 texts, and the
// modeless Find dialog.

#include <QDialog>
#include <QModelIndex>
#include <QString>
#include <QTableView>
#include <QTreeWidget>

#include <functional>
#include <string>

namespace kelvora::gui {

QString TABLE_TEXT(const std::string& s);

// Waits with the busy cursor while it lives.
struct BusyCursor {
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// The tree of names a table window chooses from. Qt makes the first item
// current when a tree without one takes the focus, which would choose (and
// build) a table nobody asked for: while a run owns the case tables, a window
// opened by the run's own request would then warn that a run is under way.
// The tree takes the focus without choosing; the first choice fills the list.
class ChoiceTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  void focusInEvent(QFocusEvent* event) override;
};

// The list of a table window. Typing in it goes to the first row whatever
// the letters: that row becomes the current and only selected one, scrolled
// into view; a list that shows nothing stays as it is. Only a double click of
// the left button counts: `on_double_click`, when set, gets its cell, and
// another button's double click does nothing more than its press.
class TableList : public QTableView {
 public:
  explicit TableList(QWidget* parent = nullptr);
  void keyboardSearch(const QString& search) override;
  std::function<void(const QModelIndex&)> on_double_click;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  Qt::MouseButton double_click_button_ = Qt::NoButton;
};

// Rows selected whole (several at a time), a grid, no wrapping, fixed row
// heights so that a long list is as quick as a short one, 80-pixel columns
// left-aligned that can be moved and clicked, the popup menu by the owner.
void TABLE_LIST_SETUP(QTableView* list);

// The modeless Find dialog: a text of up to 20 characters, whole word and
// downwards to start with, case always matched. `next` gets the text, the
// whole-word flag and the direction (true down); `closed` runs when it closes.
class TableFindDialog : public QDialog {
 public:
  using Next = std::function<void(const QString& text, bool whole_word, bool down)>;
  TableFindDialog(QWidget* owner, Next next, std::function<void()> closed);
};

}  // namespace kelvora::gui
