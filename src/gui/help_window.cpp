/*
 * Shows the user's guide in a window of its own: three lists on the left choose a page and a text
 * browser on the right shows it. The items of all three lists carry their target as item data, so
 * one slot opens them all, and list choices, followed links and requests meet in show_page, which
 * records the page. The book is loaded before the window is built and stays with it for its whole
 * life. A single guarded pointer holds the current window, and a request either reuses that window
 * or builds a new one.
 */
#include "gui/help_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/process.h"

namespace kelvora::gui {
namespace {

namespace fs = std::filesystem;

// Only index items set the anchor. For the others the missing data reads as an empty string, which
// show_page takes as the top of the page.
constexpr int kFileRole = Qt::UserRole;
constexpr int kAnchorRole = Qt::UserRole + 1;

QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// The pointer clears itself when the window is deleted, which WA_DeleteOnClose brings about, so it
// never dangles.
QPointer<HelpWindow>& window_slot() {
  static QPointer<HelpWindow> w;
  return w;
}

// A link is followed only to a page of this book's folder (or below).
bool inside(const fs::path& folder, const fs::path& file) {
  // Works on the path text alone. With folder /book, /book/a/b.html gives a/b.html and passes,
  // while /other/x.html gives ../other/x.html and is refused. An empty result means that no
  // relative path exists.
  const fs::path rel = file.lexically_normal().lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

HelpWindow::HelpWindow(ui::HelpBook book, QWidget* parent) : QWidget(parent, Qt::Window), book_(std::move(book)) {
  setWindowTitle("Kelvora Help");
  setAttribute(Qt::WA_DeleteOnClose);
  resize(1000, 700);

  tabs_ = new QTabWidget;
  contents_ = new QListWidget;
  contents_->setObjectName("help_contents");
  for (const ui::HelpPage& page : book_.pages) {
    auto* item = new QListWidgetItem(q(page.title), contents_);
    item->setData(kFileRole, q(page.file));
  }
  // The tabs must be inserted in the order of the Tab values, since setCurrentIndex and
  // current_tab use those values as positions.
  tabs_->insertTab(CONTENTS, contents_, "Contents");

  auto* index_pane = new QWidget;
  auto* index_layout = new QVBoxLayout(index_pane);
  index_layout->addWidget(new QLabel("Type in the keyword to find:"));
  index_filter_ = new QLineEdit;
  index_filter_->setObjectName("help_index_filter");
  index_layout->addWidget(index_filter_);
  index_list_ = new QListWidget;
  index_list_->setObjectName("help_index");
  index_layout->addWidget(index_list_);
  tabs_->insertTab(INDEX, index_pane, "Index");

  auto* search_pane = new QWidget;
  auto* search_layout = new QVBoxLayout(search_pane);
  search_layout->addWidget(new QLabel("Type in the word(s) to search for:"));
  query_ = new QLineEdit;
  query_->setObjectName("help_query");
  query_->setMaxLength(100);
  search_layout->addWidget(query_);
  auto* list_topics = new QPushButton("&List Topics");
  search_layout->addWidget(list_topics);
  hits_ = new QListWidget;
  hits_->setObjectName("help_hits");
  search_layout->addWidget(hits_);
  tabs_->insertTab(SEARCH, search_pane, "Search");

  browser_ = new QTextBrowser;
  browser_->setObjectName("help_page");
  // Links are followed here, never by another program.
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);

  auto* split = new QSplitter;
  split->addWidget(tabs_);
  split->addWidget(browser_);
  split->setStretchFactor(1, 3);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);

  // The index must be built before the list is filled from it; the empty filter lets every line
  // through.
  index_ = ui::HELP_INDEX(book_);
  fill_index({});

  connect(contents_, &QListWidget::itemActivated, this, &HelpWindow::open_item);
  connect(contents_, &QListWidget::itemClicked, this, &HelpWindow::open_item);
  connect(index_list_, &QListWidget::itemActivated, this, &HelpWindow::open_item);
  connect(index_list_, &QListWidget::itemClicked, this, &HelpWindow::open_item);
  connect(hits_, &QListWidget::itemActivated, this, &HelpWindow::open_item);
  connect(hits_, &QListWidget::itemClicked, this, &HelpWindow::open_item);
  connect(index_filter_, &QLineEdit::textChanged, this, &HelpWindow::fill_index);
  connect(index_filter_, &QLineEdit::returnPressed, this, [this] {
    if (index_list_->count() > 0) open_item(index_list_->item(0));
  });
  connect(list_topics, &QPushButton::clicked, this, [this] { search(query_->text()); });
  connect(query_, &QLineEdit::returnPressed, this, [this] { search(query_->text()); });
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    // A link with only a fragment stays on the page shown, so it just scrolls.
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
      browser_->scrollToAnchor(url.fragment());
      return;
    }
    const QUrl resolved = browser_->source().resolved(url);
    if (!resolved.isLocalFile()) return;  // no network, no other program
    const fs::path file = fs::path(resolved.toLocalFile().toStdString()).lexically_normal();
    if (!inside(book_.contents.parent_path(), file)) return;
    show_page(file, resolved.fragment());
  });
}

void HelpWindow::fill_index(const QString& filter) {
  index_list_->clear();
  const QString f = filter.trimmed();
  for (const ui::HelpIndexLine& line : ui::HELP_INDEX_LINES(index_)) {
    // Matches the start of the term, not the shown text, so a line whose text differs from its
    // term is still found by the term.
    if (!f.isEmpty() && !q(line.term).startsWith(f, Qt::CaseInsensitive)) continue;
    // A term's pages stand indented under it, as in a book's index.
    auto* item = new QListWidgetItem(QString(line.level * 4, ' ') + q(line.text), index_list_);
    item->setData(kFileRole, q(line.file));
    item->setData(kAnchorRole, q(line.anchor));
  }
}

void HelpWindow::open_item(QListWidgetItem* item) {
  if (item == nullptr) return;
  show_page(fs::path(item->data(kFileRole).toString().toStdString()), item->data(kAnchorRole).toString());
}

void HelpWindow::show_page(const fs::path& file, const QString& anchor) {
  QUrl url = QUrl::fromLocalFile(q(file));
  if (!anchor.isEmpty()) url.setFragment(anchor);
  page_ = file;
  browser_->setSource(url);
  if (!anchor.isEmpty()) browser_->scrollToAnchor(anchor);
}

// Search and index requests leave the page already shown in place. Any value other than those two
// is taken as a request for the contents.
void HelpWindow::show_request(int request) {
  switch (request) {
    case ui::HELP_REQUEST_SEARCH:
      tabs_->setCurrentIndex(SEARCH);
      query_->setFocus();
      break;
    case ui::HELP_REQUEST_INDEX:
      tabs_->setCurrentIndex(INDEX);
      index_filter_->setFocus();
      break;
    default:
      tabs_->setCurrentIndex(CONTENTS);
      show_page(ui::HELP_TOPIC_PAGE(book_, ui::HELP_CONTEXT_CONTENTS));
      break;
  }
  // True in a new window opened at Search or Index, where no page has been chosen yet; the browser
  // would otherwise stand empty.
  if (page_.empty()) show_page(book_.contents);
  show();
  raise();
  activateWindow();
}

int HelpWindow::current_tab() const { return tabs_->currentIndex(); }
fs::path HelpWindow::current_page() const { return page_; }
QString HelpWindow::current_title() const { return browser_->documentTitle(); }

QStringList HelpWindow::contents_titles() const {
  QStringList out;
  for (int i = 0; i < contents_->count(); ++i) out << contents_->item(i)->text();
  return out;
}

// Gives the terms of the whole index, whatever the filter has left in the list.
QStringList HelpWindow::index_terms() const {
  QStringList out;
  for (const ui::HelpIndexEntry& e : index_) out << q(e.term);
  return out;
}

QStringList HelpWindow::search(const QString& query) {
  tabs_->setCurrentIndex(SEARCH);
  // The button and Enter pass the field's own text; setting it again would needlessly move the
  // cursor.
  if (query_->text() != query) query_->setText(query);
  hits_->clear();
  QStringList titles;
  for (const ui::HelpHit& h : ui::HELP_SEARCH(book_, query.toStdString())) {
    // A hit names its page by position in book_.pages, so that list must keep its order while the
    // window lives.
    const ui::HelpPage& page = book_.pages[h.page];
    auto* item = new QListWidgetItem(q(page.title), hits_);
    item->setData(kFileRole, q(page.file));
    titles << q(page.title);
  }
  return titles;
}

bool HELP_WINDOW_OPEN(QWidget* parent, int request) {
  QPointer<HelpWindow>& w = window_slot();
  // A window the user closed is made anew: the help file is read again.
  if (!w.isNull() && !w->isVisible()) delete w.data();
  if (w.isNull()) {
    ui::HelpBook book;
    const std::string file = HELP_FILE_PATH.trimmed();
    // Loading comes before the window is made, so a failure leaves the slot empty and a later
    // request tries again.
    if (file.empty() || !ui::HELP_BOOK_LOAD(fs::path(file), book)) return false;
    w = new HelpWindow(std::move(book), parent);
  }
  w->show_request(request);
  return true;
}

HelpWindow* HELP_WINDOW() { return window_slot().data(); }

}  // namespace kelvora::gui
