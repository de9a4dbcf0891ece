#pragma once
// The help window: the user's guide shown by the program itself. Contents,
// Index and Search tabs beside a text browser that shows one page at a time.
// Pages are local files; a link to anything else is not followed.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <filesystem>

#include "platform/ui/help_book.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTabWidget;
class QTextBrowser;

namespace kelvora::gui {

class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  // Tabs of the left pane.
  enum Tab { CONTENTS = 0, INDEX = 1, SEARCH = 2 };

  explicit HelpWindow(ui::HelpBook book, QWidget* parent = nullptr);

  // Shows the tab a help request asks for (1 contents, 2 search, 3 index),
  // the contents page for the contents.
  void show_request(int request);
  // Shows a page of the book (an anchor within it when given).
  void show_page(const std::filesystem::path& file, const QString& anchor = {});

  // What the window shows, for its users and tests.
  int current_tab() const;
  std::filesystem::path current_page() const;
  QString current_title() const;
  QStringList contents_titles() const;
  QStringList index_terms() const;
  // Runs a search as the Search tab's button does; returns the titles found, best first.
  QStringList search(const QString& query);
  QTextBrowser* browser() const { return browser_; }
  const ui::HelpBook& book() const { return book_; }

 private:
  void fill_index(const QString& filter);
  void open_item(QListWidgetItem* item);

  ui::HelpBook book_;
  std::vector<ui::HelpIndexEntry> index_;
  QTabWidget* tabs_ = nullptr;
  QListWidget* contents_ = nullptr;
  QLineEdit* index_filter_ = nullptr;
  QListWidget* index_list_ = nullptr;
  QLineEdit* query_ = nullptr;
  QListWidget* hits_ = nullptr;
  QTextBrowser* browser_ = nullptr;
  std::filesystem::path page_;
};

// Opens the help window on the help file (HELP_FILE_PATH) at a request:
// 1 contents, 2 search, 3 index. One window serves every request; the help
// file is read again when the window is opened anew. False, with nothing
// shown, when the help file cannot be read.
bool HELP_WINDOW_OPEN(QWidget* parent, int request);
// The open help window, nullptr when there is none.
HelpWindow* HELP_WINDOW();

}  // namespace kelvora::gui
