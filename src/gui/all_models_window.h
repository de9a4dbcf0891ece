#pragma once
// The all-models window: an MDI child with the ten model kinds in a tree on
// the left and, on the right, the summary of the chosen kind (one row per
// model) or the record of one model as Name/Value rows on one tab per block.
// Edit on a model cell opens its record, Apply stores it, Back returns to the
// summary. The table lives in the engine's store; this window only draws it.

#include <QModelIndex>
#include <QWidget>

#include <string>
#include <vector>

#include "dialogs/dynamic/ef_view.h"

class QCloseEvent;
class QMdiArea;
class QPixmap;
class QPushButton;
class QResizeEvent;
class QTabBar;
class QTableView;
class QTreeWidget;

namespace kelvora::gui {

class AllModelsModel;
class CellEditing;

class AllModelsWindow : public QWidget {
 public:
  explicit AllModelsWindow(QWidget* parent = nullptr);
  ~AllModelsWindow() override;

  QTreeWidget* tree() const { return tree_; }
  QTableView* list() const { return list_; }
  QTabBar* tabs() const { return tabs_; }
  const EfView& view() const { return view_; }

  // Chooses a kind by its tree text; false when the tree has none.
  bool choose(const QString& kind);
  // Edit on the cell (0-based row and column of the list shown).
  void edit(int row, int column);
  void apply();
  void back();
  void copy();
  void print();
  // The lines Print prints: the header, then the selected rows in row order,
  // or every row of the tab shown when no row is selected.
  std::vector<std::string> print_lines() const;
  void sort(int column);
  bool find_next(const QString& text, bool whole_word, bool down);
  void open_find();
  // Menu commands passed on by the frame; true when it was one of ours.
  bool command(int id);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Ends a cell typed in place, if one is open; store puts its text into
  // the cell, otherwise the cell keeps its value.
  void end_edit(bool store);
  void kind_chosen(const QString& kind);
  void refill();
  void popup(const QPoint& global, const QModelIndex& index);
  std::vector<int> selected_positions() const;

  QTreeWidget* tree_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QTableView* list_ = nullptr;
  QPushButton* back_ = nullptr;
  AllModelsModel* model_ = nullptr;
  CellEditing* editing_ = nullptr;
  QWidget* find_ = nullptr;
  EfView view_;
  QModelIndex clicked_;
  int top_before_edit_ = 0;
};

// The 16 x 16 pictures of the kinds' tree: 132 beside a kind, 131 beside the
// kind chosen.
inline constexpr int EF_TREE_BITMAP_KIND = 132, EF_TREE_BITMAP_CHOSEN = 131;
QPixmap EF_TREE_BITMAP(int resource);

// The open window, or nullptr.
AllModelsWindow* ALL_MODELS_WINDOW();
// Opens the window as a child of the MDI area when it is not open (one at a
// time), tiles the children, and returns it.
AllModelsWindow* ALL_MODELS_OPEN_WINDOW(QMdiArea* area);

}  // namespace kelvora::gui
