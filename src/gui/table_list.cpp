/*
 * Supplies the behaviour that table windows add to Qt's views: first-row keyboard search,
 * left-button double clicks, a tree that takes the focus without choosing, and a Find dialog. The
 * dialog does no searching itself; it hands its settings to the owner's callback at each Find
 * Next.
 */
#include "gui/table_list.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora::gui {

QString TABLE_TEXT(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// Qt stacks override cursors, so nested objects each undo only their own.
BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

TableList::TableList(QWidget* parent) : QTableView(parent) {
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    // Runs inside the base call of mouseDoubleClickEvent, while the button is still stored.
    if (double_click_button_ == Qt::LeftButton && on_double_click) on_double_click(index);
  });
}

void TableList::keyboardSearch(const QString& search) {
  if (search.isEmpty() || model() == nullptr || model()->rowCount() == 0) return;
  // With no current cell the column is -1, and max turns it into 0.
  const QModelIndex first = model()->index(0, std::max(currentIndex().column(), 0));
  if (!first.isValid()) return;
  selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(first);
}

void TableList::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt reports a double click of any button; the button is known only here.
  double_click_button_ = event->button();
  QTableView::mouseDoubleClickEvent(event);
  // Cleared so that a doubleClicked signal from elsewhere is not taken for a left-button one.
  double_click_button_ = Qt::NoButton;
}

void TABLE_LIST_SETUP(QTableView* list) {
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setShowGrid(true);
  list->setWordWrap(false);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->verticalHeader()->hide();
  list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Uses the font at the time of the call, so set the font first: a font 16 pixels high gives
  // 20-pixel rows.
  list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 4);
  list->horizontalHeader()->setDefaultSectionSize(80);
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->horizontalHeader()->setSectionsMovable(true);
  list->horizontalHeader()->setSectionsClickable(true);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
}

TableFindDialog::TableFindDialog(QWidget* owner, Next next_match, std::function<void()> closed) : QDialog(owner) {
  setWindowTitle("Find");
  auto* text_label = new QLabel("Fi&nd what:");
  auto* text = new QLineEdit;
  text->setMaxLength(20);
  text_label->setBuddy(text);
  auto* whole = new QCheckBox("Match &whole word only");
  whole->setChecked(true);
  // Down, whole word, no match case; the case box cannot be changed.
  auto* match_case = new QCheckBox("Match &case");
  match_case->setChecked(false);
  match_case->setEnabled(false);
  auto* up = new QRadioButton("&Up");
  auto* down = new QRadioButton("&Down");
  down->setChecked(true);
  auto* next = new QPushButton("&Find Next");
  next->setDefault(true);
  auto* cancel = new QPushButton("Cancel");
  auto* row = new QHBoxLayout;
  row->addWidget(text_label);
  row->addWidget(text);
  row->addWidget(next);
  auto* options = new QHBoxLayout;
  options->addWidget(whole);
  options->addWidget(match_case);
  options->addWidget(up);
  options->addWidget(down);
  options->addWidget(cancel);
  // The widgets were made without a parent; the layout set on the dialog makes them its children,
  // deleted with it.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(options);
  connect(next, &QPushButton::clicked, this, [next_match, text, whole, up] {
    // Up and Down exclude each other as siblings, so reading Up alone gives the direction.
    if (next_match) next_match(text->text(), whole->isChecked(), !up->isChecked());
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Cancel, Escape and the window's close button all end in finished, so closed is called for
  // each.
  connect(this, &QDialog::finished, this, [closed] {
    if (closed) closed();
  });
}

void ChoiceTree::focusInEvent(QFocusEvent* event) {
  if (currentItem() != nullptr) {
    QTreeWidget::focusInEvent(event);
    return;
  }
  // Skips the item view's own handler, which would make the first item current, and so has to ask
  // for the repaint itself.
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

}  // namespace kelvora::gui
