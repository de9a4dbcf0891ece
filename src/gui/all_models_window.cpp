#include "gui/all_models_window.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/messages.h"
#include "dialogs/dynamic/ef_store.h"
#include "gui/mdi_child.h"
#include "gui/printing.h"
#include "gui/table_list.h"
#include "platform/ui/ui.h"
#include "reports/report_view.h"
#include "shell/menu_ids.h"

namespace kelvora::gui {

namespace {

QPointer<AllModelsWindow> g_window;

QString latin(const std::string& s) { return TABLE_TEXT(s); }

}  // namespace

// The list: every cell is fetched from the store when Qt draws it.
class AllModelsModel : public QAbstractTableModel {
 public:
  AllModelsModel(EfView& view, QObject* parent) : QAbstractTableModel(parent), view_(view) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : view_.row_count(); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : view_.column_count(); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return latin(view_.cell(index.row() + 1, index.column()));
    if (role == Qt::ForegroundRole && index.row() + 1 == view_.find_position()) return QColor(0, 0, 127);
    return {};
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::EditRole || !view_.cell_editable(index.column())) return false;
    view_.set_cell(index.row() + 1, index.column(), value.toString().toLatin1().toStdString());
    emit dataChanged(index, index);
    return true;
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && view_.cell_editable(index.column())) f |= Qt::ItemIsEditable;
    return f;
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
  EfView& view_;
};

// The editor of a cell typed in place. Losing the focus does not end the
// edit: the window ends it, storing the text (Enter, a second click)
// or dropping it (a right click, a column click, a size change, a scroll,
// closing the window).
class CellEditing : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    editor_ = editor;
    return editor;
  }
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    if (editor == editor_) editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
  }
  bool active() const { return editor_ != nullptr; }
  void end(bool store) {
    QWidget* editor = editor_;
    if (editor == nullptr) return;
    if (store) emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) return false;
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  mutable QPointer<QWidget> editor_;
};

namespace {

// The window's table, typed in as every table list is (a double click
// opens nothing here). A left click while a cell is typed in place stores
// it and does nothing else; otherwise a click on a cell that takes a value
// opens its editor. A right click drops the typed text.
class AllModelsList : public TableList {
 public:
  AllModelsList(CellEditing* editing, QWidget* parent) : TableList(parent), editing_(editing) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = QModelIndex();
    if (event->button() == Qt::LeftButton) {
      if (editing_->active()) {
        editing_->end(true);
      } else {
        pressed_ = indexAt(event->pos());
      }
    }
    if (event->button() == Qt::RightButton) editing_->end(false);
    TableList::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    TableList::mouseReleaseEvent(event);
    const QModelIndex cell = pressed_;
    pressed_ = QModelIndex();
    if (event->button() != Qt::LeftButton || !cell.isValid() || indexAt(event->pos()) != cell) return;
    // The key column is never typed into.
    if (cell.column() < 1 || !(model()->flags(cell) & Qt::ItemIsEditable)) return;
    edit(cell);
    if (auto* editor = qobject_cast<QLineEdit*>(indexWidget(cell))) editor->selectAll();
  }

 private:
  CellEditing* editing_;
  QPersistentModelIndex pressed_;
};

}  // namespace

QPixmap EF_TREE_BITMAP(int resource) {
  // A closed folder beside each kind; the chosen kind's folder stands open.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(128, 96, 0));
  p.setBrush(QColor(255, 208, 64));
  p.drawRect(1, 3, 5, 2);  // the tab
  if (resource == EF_TREE_BITMAP_CHOSEN) {
    p.drawRect(1, 4, 12, 10);
    p.setBrush(QColor(255, 236, 160));
    const QPoint front[] = {{3, 7}, {15, 7}, {13, 14}, {1, 14}};
    p.drawPolygon(front, 4);
  } else {
    p.drawRect(1, 5, 13, 9);
  }
  return pixmap;
}

AllModelsWindow::AllModelsWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Report Tables ");
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  tree_ = new ChoiceTree(splitter);
  tree_->setHeaderHidden(true);
  tree_->setIconSize(QSize(16, 16));
  QIcon kind_icon;
  kind_icon.addPixmap(EF_TREE_BITMAP(EF_TREE_BITMAP_KIND), QIcon::Normal);
  kind_icon.addPixmap(EF_TREE_BITMAP(EF_TREE_BITMAP_CHOSEN), QIcon::Selected);
  for (int k = 1; k <= EF_KINDS; ++k) {
    auto* item = new QTreeWidgetItem(tree_, QStringList(latin(EF_KIND_NAME(k))));
    item->setIcon(0, kind_icon);
  }
  auto* right = new QWidget(splitter);
  tabs_ = new QTabBar(right);
  tabs_->setVisible(false);
  editing_ = new CellEditing(this);
  list_ = new AllModelsList(editing_, right);
  model_ = new AllModelsModel(view_, this);
  list_->setModel(model_);
  list_->setItemDelegate(editing_);
  TABLE_LIST_SETUP(list_);
  // Titles stay as they are; values and the cells a summary marks are typed
  // in place, each opened by a click on it (the list opens none by itself).
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  right_layout->setSpacing(0);
  right_layout->addWidget(tabs_);
  right_layout->addWidget(list_);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);
  splitter->setChildrenCollapsible(false);

  auto* apply = new QPushButton("Apply");
  auto* close = new QPushButton("Close");
  back_ = new QPushButton("Back");
  back_->setEnabled(false);
  // At least the old 80 x 22, and as large as the font in use needs.
  for (QPushButton* b : {apply, close, back_}) b->setFixedSize(b->sizeHint().expandedTo(QSize(80, 22)));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(apply);
  buttons->addWidget(close);
  buttons->addWidget(back_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 5);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);

  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
    if (item != nullptr) kind_chosen(item->text(0));
  });
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    view_.set_tab(index + 1);
    model_->reset();
  });
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { sort(c); });
  // Scrolling the list drops a cell typed in place.
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { end_edit(false); });
  connect(list_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { end_edit(false); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    popup(list_->viewport()->mapToGlobal(pos), list_->indexAt(pos));
  });
  connect(apply, &QPushButton::clicked, this, [this] { this->apply(); });
  connect(close, &QPushButton::clicked, this, [this] {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
      sub->close();
    } else {
      QWidget::close();
    }
  });
  connect(back_, &QPushButton::clicked, this, [this] { back(); });
  auto* copy_key = new QShortcut(QKeySequence::Copy, list_);
  connect(copy_key, &QShortcut::activated, this, [this] { copy(); });
  auto* find_key = new QShortcut(QKeySequence::Find, list_);
  connect(find_key, &QShortcut::activated, this, [this] { open_find(); });
}

AllModelsWindow::~AllModelsWindow() = default;

void AllModelsWindow::end_edit(bool store) { editing_->end(store); }

void AllModelsWindow::resizeEvent(QResizeEvent* event) {
  end_edit(false);
  QWidget::resizeEvent(event);
}

void AllModelsWindow::closeEvent(QCloseEvent* event) {
  end_edit(false);
  QWidget::closeEvent(event);
}

bool AllModelsWindow::choose(const QString& kind) {
  const QList<QTreeWidgetItem*> items = tree_->findItems(kind, Qt::MatchExactly);
  if (items.isEmpty()) return false;
  if (tree_->currentItem() == items.front()) {
    kind_chosen(kind);
  } else {
    tree_->setCurrentItem(items.front());
  }
  return true;
}

void AllModelsWindow::kind_chosen(const QString& kind) {
  end_edit(false);
  int status = 0;
  {
    BusyCursor busy;
    view_.choose_kind(kind.toLatin1().toStdString(), status);
  }
  back_->setEnabled(false);
  if (status != 0 && MSG_BOX_STATUS(status)) return;
  refill();
}

// The tabs of the table shown and its list from the first row.
void AllModelsWindow::refill() {
  const QSignalBlocker block(tabs_);
  while (tabs_->count() > 0) tabs_->removeTab(0);
  if (view_.tab_count() > 1)
    for (int t = 1; t <= view_.tab_count(); ++t) tabs_->addTab(latin(view_.tab_title(t)));
  tabs_->setVisible(view_.tab_count() > 1);
  model_->reset();
}

void AllModelsWindow::edit(int row, int column) {
  if (!view_.can_edit(row + 1, column)) return;
  // Back shows the rows that were on top before Edit again.
  top_before_edit_ = std::max(list_->rowAt(0), 0);
  int status = 0;
  view_.edit(row + 1, column, status);
  // A row whose identification cannot be read leaves the list empty; Back
  // keeps its state.
  if (status != 0) {
    refill();
    return;
  }
  refill();
  back_->setEnabled(true);
}

void AllModelsWindow::apply() {
  if (!view_.record_open()) return;
  // The values of the table as they stand: a cell still open in its editor
  // keeps it, and its text reaches the table on Enter or a second click.
  int status = 0;
  view_.apply(status);
  // A value the model replaced by its default is stored as such: no box.
  if (status != 0 && status != 6400) MSG_BOX_STATUS(status);
}

void AllModelsWindow::back() {
  back_->setEnabled(false);
  int status = 0;
  view_.back(status);
  if (status != 0 && MSG_BOX_STATUS(status)) return;
  refill();
  if (top_before_edit_ < view_.row_count())
    list_->scrollTo(model_->index(top_before_edit_, 0), QAbstractItemView::PositionAtTop);
}

std::vector<int> AllModelsWindow::selected_positions() const {
  std::vector<int> positions;
  for (const QModelIndex& i : list_->selectionModel()->selectedRows()) positions.push_back(i.row() + 1);
  std::sort(positions.begin(), positions.end());
  return positions;
}

void AllModelsWindow::copy() {
  const std::vector<int> positions = selected_positions();
  if (positions.empty()) return;
  std::string text;
  // Each line ends with a carriage return only; a full text ends the rows.
  const std::vector<std::string> lines = view_.lines(positions);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (i == 0 ? !CLIP_APPEND(text, lines[i]) : !CLIP_APPEND_ROW(text, lines[i])) break;
  QApplication::clipboard()->setText(latin(text));
}

std::vector<std::string> AllModelsWindow::print_lines() const { return view_.lines(selected_positions()); }

// The header and the selected rows, or every row when none is selected.
void AllModelsWindow::print() { PRINT_TEXT_LINES(this, print_lines(), {}); }

void AllModelsWindow::sort(int column) {
  end_edit(false);
  if (view_.row_count() <= 1 || EF.EFKIND <= 0) return;
  int status = 0;
  {
    BusyCursor busy;
    view_.sort(column, status);
  }
  if (status != 0 && MSG_BOX_STATUS(status)) return;
  model_->reset();
}

bool AllModelsWindow::find_next(const QString& text, bool whole_word, bool down) {
  const int before = view_.find_position();
  const int p = view_.find_next(text.toLatin1().toStdString(), whole_word, down);
  model_->rows_changed(std::max(before - 1, 0), std::max(before - 1, 0));
  if (p == 0) return false;
  const QModelIndex index = model_->index(p - 1, 0);
  list_->scrollTo(index);
  list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  model_->rows_changed(std::max(p - 101, 0), std::min(view_.row_count(), p + 99) - 1);
  return true;
}

void AllModelsWindow::open_find() {
  if (find_ == nullptr)
    find_ = new TableFindDialog(
        this,
        [this](const QString& text, bool whole, bool down) {
          if (!find_next(text, whole, down)) ui::MESSAGE_BOX(ui::BoxKind::INFORMATION, "Find Text", "No match found");
        },
        [this] {
          const int before = view_.find_position();
          view_.find_reset();
          model_->rows_changed(std::max(before - 1, 0), std::max(before - 1, 0));
        });
  find_->show();
  find_->raise();
}

bool AllModelsWindow::command(int id) {
  switch (id) {
    case cmd::REPLIST_COPY:
    case cmd::ACCEL_COPY:
    case cmd::TB_COPY: copy(); return true;
    case cmd::FILE_PRINT:
    case cmd::TB_PRINT: print(); return true;
    case cmd::REPLIST_FIND: open_find(); return true;
    case cmd::REPLIST_EDIT: edit(clicked_.row(), clicked_.column()); return true;
    default: return false;
  }
}

void AllModelsWindow::popup(const QPoint& global, const QModelIndex& index) {
  end_edit(false);
  clicked_ = index;
  QMenu menu(this);
  QAction* edit_action = menu.addAction("Edit");
  QAction* find_action = menu.addAction("&Find...\tCtrl+F");
  menu.addSeparator();
  QAction* copy_action = menu.addAction("Copy");
  edit_action->setEnabled(index.isValid() && selected_positions().size() == 1 &&
                          view_.can_edit(index.row() + 1, index.column()));
  QAction* chosen = menu.exec(global);
  if (chosen == edit_action) command(cmd::REPLIST_EDIT);
  if (chosen == find_action) command(cmd::REPLIST_FIND);
  if (chosen == copy_action) command(cmd::REPLIST_COPY);
}

AllModelsWindow* ALL_MODELS_WINDOW() { return g_window.data(); }

AllModelsWindow* ALL_MODELS_OPEN_WINDOW(QMdiArea* area) {
  // One window at a time: a second request creates nothing.
  if (g_window) return g_window.data();
  // The table store outlives a window: a new one shows no table and has no
  // record to apply until a kind is chosen.
  EF_WINDOW_RESET();
  auto* window = new AllModelsWindow();
  g_window = window;
  if (area == nullptr) {
    window->resize(900, 500);
    window->show();
    return window;
  }
  QPointer<AllModelsWindow> guard(window);
  QMdiSubWindow* sub = MDI_CHILD_ATTACH(
      area, window, "EFClass", "Report Tables ", [] {}, [guard](int id) { return guard && guard->command(id); });
  sub->resize(900, 500);
  sub->show();
  MDI_ARRANGE(area, ui::MdiArrangement::TILE_HORIZONTAL);
  return window;
}

}  // namespace kelvora::gui
