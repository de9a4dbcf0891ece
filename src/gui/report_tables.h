#pragma once
// The Report Tables window: an MDI child with the tree of report names on the
// left and the chosen table on the right. The list holds no data of its own:
// every cell is fetched from the report rows when Qt draws it, so a table of
// 100,000 rows opens as fast as one of ten. Choosing a name builds that
// report into buffer 1; sort, find, copy, print, save, edit and delete act on
// the table shown.

#include <QWidget>

#include "reports/report_buffer.h"
#include "reports/report_view.h"

class QMdiArea;
class QSplitter;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvora::gui {

class ReportListModel;
class TableFindDialog;

class ReportTablesWindow : public QWidget {
 public:
  explicit ReportTablesWindow(QWidget* parent = nullptr);
  ~ReportTablesWindow() override;

  QTreeWidget* tree() const { return tree_; }
  QTableView* list() const { return list_; }
  const ReportView& view() const { return view_; }

  // Chooses the report shown as `name` in the tree (builds and shows it);
  // false when the tree has no such item.
  bool choose(const QString& name);
  // The group's own report, its item expanded.
  void select_root(int group);
  // Lists the user-defined tables as they now stand and builds the report
  // last chosen again from the present data.
  void refresh();

  // List commands on the selected rows.
  void copy();
  void sort(int column);
  // Find next from the last match; false after "No match found".
  bool find_next(const QString& text, bool whole_word, bool down);
  void open_find();
  void save(bool csv);
  void edit();
  void delete_rows();
  void print();
  // The lines Print sends: the title and the selected rows, or every row in
  // row order when none is selected.
  std::vector<std::string> print_lines() const;
  // Menu commands passed on by the frame; true when it was one of ours.
  bool command(int id);
  // The popup menu of the list at a screen point, its items greyed as the
  // table allows.
  void popup(const QPoint& global);
  // The Find dialog closed: no row is marked any more.
  void refresh_find_closed();
  // Puts the splitter bar at x, kept 50 pixels from either edge: the tree
  // takes the width to its left.
  void place_bar(int x);

 protected:
  // The tree keeps the left quarter of the width.
  void resizeEvent(QResizeEvent* e) override;

 private:
  void fill_tree();
  // The user-defined tables of the tree as the case has them now.
  void list_user_tables();
  // x kept 50 pixels from either edge.
  int bar_within_edges(int x) const;
  // The splitter bar at x: the tree takes the width to its left.
  void split_at(int x);
  void item_chosen(QTreeWidgetItem* item);
  void build_and_show(const REPORT_NAME& name);
  std::vector<int> selected_positions() const;

  QSplitter* splitter_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QTableView* list_ = nullptr;
  ReportListModel* model_ = nullptr;
  TableFindDialog* find_ = nullptr;
  ReportView view_;
  REPORT_NAME chosen_;
  // Above 0 while a refresh or a group choice (never the user's click)
  // builds the table: while a run owns the case tables those build nothing.
  int asked_by_run_ = 0;
  struct RunAsks {
    explicit RunAsks(int& n) : n_(n) { ++n_; }
    ~RunAsks() { --n_; }
    RunAsks(const RunAsks&) = delete;
    RunAsks& operator=(const RunAsks&) = delete;
    int& n_;
  };
};

// The open window, or nullptr.
ReportTablesWindow* REPORT_TABLES_WINDOW();
// The builder the window calls for a chosen name (REPORT_BUILD_ENTRY unless
// a test puts another in its place).
using ReportBuildEntry = void (*)(const REPORT_NAME& name, int length, int buffer, int& status);
ReportBuildEntry& REPTAB_BUILD_ENTRY();
// Opens the window as a child of the MDI area when it is not open, tiles the
// children, and returns it (the open one when there is one).
ReportTablesWindow* REPTAB_OPEN_WINDOW(QMdiArea* area);

}  // namespace kelvora::gui
