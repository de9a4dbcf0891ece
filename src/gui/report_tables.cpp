// The Report Tables window (Qt form).

#include "gui/report_tables.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QIcon>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/messages.h"
#include "gui/mdi_child.h"
#include "gui/printing.h"
#include "gui/table_list.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "reports/report_build.h"
#include "reports/udt.h"
#include "shell/commands.h"
#include "shell/menu_ids.h"

namespace kelvora::gui {

namespace {

QPointer<ReportTablesWindow> g_window;

QString latin(const std::string& s) { return TABLE_TEXT(s); }

// A table a run leaves readable while it works: the security region report
// is read from its own guarded store, never from the case tables.
bool built_apart_from_case(const REPORT_NAME& name) {
  int group = 0, item = 0;
  REPORT_NAME_LOOKUP(name, group, item);
  return group == repgroup::SECURITY_REGION;
}

}  // namespace

// Every cell comes from the view when Qt asks for it.
class ReportListModel : public QAbstractTableModel {
 public:
  explicit ReportListModel(const ReportView& view, QObject* parent) : QAbstractTableModel(parent), view_(view) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : view_.row_count(); }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : std::max(view_.column_count(), 0);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return latin(view_.cell(index.row() + 1, index.column()));
    // The row of the last match stands out in dark blue.
    if (role == Qt::ForegroundRole && index.row() + 1 == view_.find_position()) return QColor(0, 0, 127);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return latin(view_.title(section));
    return {};
  }
  void reset() {
    beginResetModel();
    endResetModel();
  }
  void rows_changed(int first, int last) {
    if (first > last) return;
    emit dataChanged(index(first, 0), index(last, std::max(columnCount({}) - 1, 0)));
  }

 private:
  const ReportView& view_;
};

ReportTablesWindow::ReportTablesWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Report Tables ");
  splitter_ = new QSplitter(Qt::Horizontal, this);
  tree_ = new ChoiceTree(splitter_);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  auto* list = new TableList(splitter_);
  list_ = list;
  model_ = new ReportListModel(view_, this);
  list_->setModel(model_);
  TABLE_LIST_SETUP(list_);
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { popup(list_->viewport()->mapToGlobal(pos)); });
  splitter_->setChildrenCollapsible(false);
  // The bar's own rule keeps both panes 50 pixels wide at least.
  tree_->setMinimumWidth(1);
  list_->setMinimumWidth(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_);
  fill_tree();
  // The tree takes a quarter of the width (set again at every resize); a
  // dragged bar stays 50 pixels from either edge.
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 3);
  connect(splitter_, &QSplitter::splitterMoved, this, [this](int pos, int) {
    const int x = bar_within_edges(pos);
    if (x != pos) split_at(x);
  });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
    if (item != nullptr) item_chosen(item);
  });
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { sort(c); });
  list->on_double_click = [this](const QModelIndex& index) {
    std::string text;
    if (view_.double_click_text(index.row() + 1, index.column(), text))
      REPTAB_NOTIFY_ELEMENT(REPTAB_NOTIFY_SHOW_ELEMENT, text);
  };
  auto* copy_key = new QShortcut(QKeySequence::Copy, list_);
  copy_key->setContext(Qt::WidgetShortcut);
  connect(copy_key, &QShortcut::activated, this, [this] { copy(); });
  auto* find_key = new QShortcut(QKeySequence::Find, this);
  find_key->setContext(Qt::WidgetWithChildrenShortcut);
  connect(find_key, &QShortcut::activated, this, [this] { open_find(); });
  view_.clear();
}

namespace {
constexpr int kColumnWidth = 80;  // pixels, every column of a report

// A report's image, which its items show and a group shows while selected.
QIcon report_icon(const QWidget* w) { return w->style()->standardIcon(QStyle::SP_FileIcon); }

// Item j of a group under its root: the name as shown, the name as the tree
// stores it ("Vlimit " with its blank) and the report's image.
QTreeWidgetItem* add_report_item(QTreeWidgetItem* root, const REPORT_GROUP& grp, int j, const QIcon& icon) {
  auto* item = new QTreeWidgetItem(root, QStringList(latin(REPORT_TEXT_SHOWN(grp.SUBNAME(j).view()))));
  item->setData(0, Qt::UserRole, QByteArray(grp.SUBNAME(j).data(), 20));
  item->setIcon(0, icon);
  return item;
}
}  // namespace

int ReportTablesWindow::bar_within_edges(int x) const { return std::clamp(x, 50, std::max(50, width() - 50)); }

void ReportTablesWindow::split_at(int x) {
  splitter_->setSizes({x, std::max(0, width() - x - splitter_->handleWidth())});
}

void ReportTablesWindow::place_bar(int x) { split_at(bar_within_edges(x)); }

void ReportTablesWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  split_at(width() / 4);
}

ReportTablesWindow::~ReportTablesWindow() {
  // Closing the window releases the rows it showed; buffer 2 belongs to a
  // case report that may be under way on the run thread, and releases its
  // own rows after each table.
  REPORT_BUFFER(1).rows.reset();
}

void ReportTablesWindow::refresh_find_closed() {
  view_.find_closed();
  model_->reset();
}

void ReportTablesWindow::fill_tree() {
  tree_->clear();
  // Two 16 x 16 images: a report's, which a group shows while it is selected
  // and its items show always, and a group's.
  const QIcon report = report_icon(this);
  const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
  QIcon group;
  group.addPixmap(folder.pixmap(16, 16), QIcon::Normal);
  group.addPixmap(report.pixmap(16, 16), QIcon::Selected);
  tree_->setIconSize(QSize(16, 16));
  for (int g = 1; g <= REPORT_GROUP_COUNT; ++g) {
    REPORT_GROUP& grp = TVNAMES[static_cast<std::size_t>(g)];
    auto* root = new QTreeWidgetItem(tree_, QStringList(latin(REPORT_TEXT_SHOWN(grp.GROUPNAME.view()))));
    root->setIcon(0, group);
    root->setData(0, Qt::UserRole, QByteArray(grp.GROUPNAME.data(), 20));
    grp.TREEITEM = g;
    for (int j = 1; j <= std::min(grp.ITEMCOUNT, REPORT_GROUP_ITEMS); ++j) add_report_item(root, grp, j, report);
    root->sortChildren(0, Qt::AscendingOrder);
  }
}

namespace {

REPORT_NAME item_name(const QTreeWidgetItem* item) {
  const QByteArray raw = item->data(0, Qt::UserRole).toByteArray();
  REPORT_NAME name;
  std::copy_n(raw.constData(), std::min<qsizetype>(raw.size(), 20), name.data());
  return name;
}

}  // namespace

void ReportTablesWindow::item_chosen(QTreeWidgetItem* item) {
  // A choice starts the sort memory afresh; a refresh keeps it.
  view_.forget_sort();
  build_and_show(item_name(item));
}

void ReportTablesWindow::build_and_show(const REPORT_NAME& name) {
  // The case tables belong to a run while one is under way, unless it waits
  // for this very call (its own request to show its table); the security
  // region table lives in a store of its own that a run publishes whole.
  const bool owned = threads::RUN_OWNS_CASE_TABLES() && !built_apart_from_case(name);
  if (owned && asked_by_run_ > 0) {
    // The run itself asks (a refresh, the group it chose): nothing waits on
    // the user. The rows of the same table stay until the run's end
    // refreshes the window; another table's would mislead, so they go.
    if (!(name == chosen_)) {
      chosen_ = name;
      view_.clear();
      model_->reset();
    }
    return;
  }
  // The Find dialog and its last match stay for the table shown next.
  chosen_ = name;
  view_.clear();
  model_->reset();
  if (owned && RUN_REFUSES_CASE_ACCESS("Report Tables")) return;
  BusyCursor busy;
  // A name that builds nothing leaves no columns.
  REPORT_BUFFER(1).head.COLCOUNT = 0;
  int status = 0;
  REPTAB_BUILD_ENTRY()(name, 20, 1, status);
  // A run that asked for its table waits until the box is answered.
  if (status != 0 && MSG_BOX_STATUS(status)) return;
  view_.show(REPORT_BUFFER(1));
  model_->reset();
  for (int k = 0; k < model_->columnCount(QModelIndex()); ++k) list_->setColumnWidth(k, kColumnWidth);
}

bool ReportTablesWindow::choose(const QString& name) {
  const QList<QTreeWidgetItem*> items = tree_->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
  if (items.isEmpty()) return false;
  if (tree_->currentItem() == items.front()) {
    item_chosen(items.front());
  } else {
    tree_->setCurrentItem(items.front());
  }
  return true;
}

void ReportTablesWindow::select_root(int group) {
  if (group < 1 || group > tree_->topLevelItemCount()) return;
  const RunAsks asks(asked_by_run_);
  QTreeWidgetItem* root = tree_->topLevelItem(group - 1);
  root->setExpanded(true);
  // The root already chosen is no new choice: its table is built again and
  // the column sorted last stays remembered.
  if (tree_->currentItem() == root) {
    build_and_show(item_name(root));
  } else {
    tree_->setCurrentItem(root);
  }
}

void ReportTablesWindow::list_user_tables() {
  // The names are read from the case's tables, which a run owns while it lasts.
  if (!threads::RUN_OWNS_CASE_TABLES()) REPORT_NAMES_INIT();
  const REPORT_GROUP& grp = TVNAMES[repgroup::USER_TABLES];
  QTreeWidgetItem* root = tree_->topLevelItem(repgroup::USER_TABLES - 1);
  if (root == nullptr) return;
  QList<QByteArray> listed, now;
  for (int j = 0; j < root->childCount(); ++j) listed << root->child(j)->data(0, Qt::UserRole).toByteArray();
  for (int j = 1; j <= std::min(grp.ITEMCOUNT, REPORT_GROUP_ITEMS); ++j) now << QByteArray(grp.SUBNAME(j).data(), 20);
  std::sort(listed.begin(), listed.end());
  std::sort(now.begin(), now.end());
  if (listed == now) return;
  // The tables as they stand, the chosen one kept chosen without a rebuild.
  const QSignalBlocker quiet(tree_);
  const QByteArray current = tree_->currentItem() != nullptr ? tree_->currentItem()->data(0, Qt::UserRole).toByteArray()
                                                             : QByteArray();
  qDeleteAll(root->takeChildren());
  const QIcon report = report_icon(this);
  for (int j = 1; j <= std::min(grp.ITEMCOUNT, REPORT_GROUP_ITEMS); ++j) {
    QTreeWidgetItem* item = add_report_item(root, grp, j, report);
    if (item->data(0, Qt::UserRole).toByteArray() == current) tree_->setCurrentItem(item);
  }
  root->sortChildren(0, Qt::AscendingOrder);
}

void ReportTablesWindow::refresh() {
  // A user table made or deleted while the window is open is listed at once:
  // a table is built by its number, which a deletion hands to the next one,
  // so a name kept from before would show another table's rows.
  list_user_tables();
  if (chosen_.blank()) return;
  const RunAsks asks(asked_by_run_);
  build_and_show(chosen_);
}

std::vector<int> ReportTablesWindow::selected_positions() const {
  std::vector<int> positions;
  for (const QModelIndex& i : list_->selectionModel()->selectedRows()) positions.push_back(i.row() + 1);
  std::sort(positions.begin(), positions.end());
  return positions;
}

void ReportTablesWindow::copy() {
  const std::vector<int> positions = selected_positions();
  if (positions.empty()) return;
  std::string text;
  if (!view_.copy_text(positions, text)) return;
  QApplication::clipboard()->setText(latin(text));
}

void ReportTablesWindow::sort(int column) {
  if (view_.row_count() <= 1) return;
  const int top = std::max(list_->rowAt(0), 0);
  int status = 0;
  {
    BusyCursor busy;
    view_.sort(column, status);
  }
  if (status != 0 && MSG_BOX_STATUS(status)) return;
  model_->reset();
  list_->scrollTo(model_->index(top, 0), QAbstractItemView::PositionAtTop);
}

bool ReportTablesWindow::find_next(const QString& text, bool whole_word, bool down) {
  const int before = view_.find_position();
  const int p = view_.find(text.toLatin1().toStdString(), whole_word, down);
  model_->rows_changed(std::max(before - 1, 0), std::max(before - 1, 0));
  if (p == 0) return false;
  const QModelIndex index = model_->index(p - 1, 0);
  list_->scrollTo(index);
  list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  model_->rows_changed(std::max(p - 101, 0), std::min(view_.row_count(), p + 99) - 1);
  return true;
}

void ReportTablesWindow::open_find() {
  if (find_ == nullptr)
    find_ = new TableFindDialog(
        this, [this](const QString& text, bool whole, bool down) { find_next(text, whole, down); },
        [this] { refresh_find_closed(); });
  find_->show();
  find_->raise();
}

void ReportTablesWindow::save(bool csv) {
  if (view_.column_count() <= 1) return;
  std::string chosen;
  const FrameHooks& hooks = FRAME_HOOKS();
  if (!hooks.file_save_dialog || !hooks.file_save_dialog(csv ? "*.csv" : "*.rep", chosen)) return;
  int status = 0;
  {
    BusyCursor busy;
    view_.save(chosen, status);
  }
  MSG_BOX_STATUS(status);
}

void ReportTablesWindow::edit() {
  const std::vector<int> positions = selected_positions();
  if (positions.size() != 1) return;
  std::string text;
  int note = 0;
  if (view_.element_id(positions.front(), text, note)) REPTAB_NOTIFY_ELEMENT(note, text);
}

void ReportTablesWindow::delete_rows() {
  if (view_.head().UDTNUM < 1) return;
  const std::vector<int> positions = selected_positions();
  if (positions.empty()) return;
  if (ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, "UDT Delete Row Confirmation",
                      "Delete rows in all user defined tables?") != ui::BoxAnswer::YES)
    return;
  if (view_.delete_user_rows(positions)) refresh();
}

std::vector<std::string> ReportTablesWindow::print_lines() const { return view_.print_lines(selected_positions()); }

void ReportTablesWindow::print() { PRINT_TEXT_LINES(this, print_lines(), {}); }

bool ReportTablesWindow::command(int id) {
  switch (id) {
    case cmd::REPLIST_COPY:
    case cmd::ACCEL_COPY:
    case cmd::TB_COPY: copy(); return true;
    case cmd::FILE_PRINT:
    case cmd::TB_PRINT: print(); return true;
    case cmd::REPLIST_DELETE: delete_rows(); return true;
    case cmd::REPLIST_EDIT: edit(); return true;
    case cmd::REPLIST_SAVE_REPORT: save(false); return true;
    case cmd::REPLIST_SAVE_CSV: save(true); return true;
    case cmd::REPLIST_FIND: open_find(); return true;
    default: return false;
  }
}

void ReportTablesWindow::popup(const QPoint& global) {
  const REPORT_HEADER& h = view_.head();
  const int selected = static_cast<int>(selected_positions().size());
  QMenu menu(this);
  QAction* edit_action = menu.addAction("Edit");
  QAction* find_action = menu.addAction("&Find...\tCtrl+F");
  menu.addSeparator();
  QAction* save_rep = menu.addAction("Save Report");
  QAction* save_csv = menu.addAction("Save  .CSV");
  menu.addSeparator();
  QAction* copy_action = menu.addAction("Copy");
  menu.addSeparator();
  QAction* delete_action = menu.addAction("Delete");
  const bool no_element = h.ELEMKIND == elemkind::NO_ELEMENT;
  edit_action->setEnabled(!no_element && h.UDTNUM < 1 && selected == 1);
  delete_action->setEnabled(!no_element && h.UDTNUM > 0);
  save_rep->setEnabled(h.COLCOUNT > 1);
  save_csv->setEnabled(h.COLCOUNT > 1);
  QAction* chosen = menu.exec(global);
  if (chosen == edit_action) command(cmd::REPLIST_EDIT);
  if (chosen == find_action) command(cmd::REPLIST_FIND);
  if (chosen == save_rep) command(cmd::REPLIST_SAVE_REPORT);
  if (chosen == save_csv) command(cmd::REPLIST_SAVE_CSV);
  if (chosen == copy_action) command(cmd::REPLIST_COPY);
  if (chosen == delete_action) command(cmd::REPLIST_DELETE);
}

ReportTablesWindow* REPORT_TABLES_WINDOW() { return g_window.data(); }

ReportBuildEntry& REPTAB_BUILD_ENTRY() {
  static ReportBuildEntry entry = &REPORT_BUILD_ENTRY;
  return entry;
}

ReportTablesWindow* REPTAB_OPEN_WINDOW(QMdiArea* area) {
  // One window at most: a window already open is left where it is.
  if (g_window) return g_window.data();
  auto* window = new ReportTablesWindow();
  g_window = window;
  if (area == nullptr) {
    window->resize(900, 500);
    window->show();
    return window;
  }
  QPointer<ReportTablesWindow> guard(window);
  QMdiSubWindow* sub = MDI_CHILD_ATTACH(
      area, window, "LVClass", "Report Tables ",
      [guard] {
        if (guard) guard->refresh();
      },
      [guard](int id) { return guard && guard->command(id); });
  sub->resize(900, 500);
  sub->show();
  MDI_ARRANGE(area, ui::MdiArrangement::TILE_HORIZONTAL);
  return window;
}

}  // namespace kelvora::gui
