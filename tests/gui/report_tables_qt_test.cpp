// The Report Tables window on the offscreen platform: the tree, a report
// chosen by name, the list fed from the report rows, the copy to the
// clipboard and the refresh after a run.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <fstream>
#include <thread>
#include <optional>
#include <atomic>

#include "../shell/shell_test_support.h"
#include "assessment/secreg/secreg_report.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/relays/relay.h"
#include "core/messages.h"
#include "core/params.h"
#include "gui/frame.h"
#include "gui/report_tables.h"
#include "network/bus/bus.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/ui.h"
#include "platform/ui/qt/qt_form.h"
#include "shell/commands.h"
#include "steady/pfctg.h"
#include "shell/menu_ids.h"
#include "../fixtures/qt_app.h"
#include "../fixtures/definitions.h"
#include "reports/udt.h"
#include "../dialogs/dialogs_test_support.h"
#include "reports/report_view.h"
#include "steady/dclink.h"
#include "services/dsa_methods.h"
#include "shell/dsa_process.h"
#include "find_box_check.h"

namespace kelvora::gui {
namespace {

void settle(int ms = 30) {
  ui::GUI_WAIT_WHILE([] { return false; });
  QApplication::processEvents();
  QTimer t;
  t.setSingleShot(true);
  bool done = false;
  QObject::connect(&t, &QTimer::timeout, [&done] { done = true; });
  t.start(ms);
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void wait_for_run() {
  ui::GUI_WAIT_WHILE([] { return threads::RUN_SLOT_BUSY(); });
  threads::RUN_SLOT_JOIN();
  settle();
}

class ReportTablesQt : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    testqt::ensure_qt_app();
    if (!ui::qtform::QT_FORM_INSTALLED()) ui::qtform::QT_FORM_INSTALL();
    ShellTest::SetUp();
    ui::MDI_CLOSE_ALL();
  }
  void TearDown() override {
    wait_for_run();
    ShellTest::TearDown();
  }

  // The frame shown with the split case (one DC link) read through File > Open
  // from a scratch file of the given name.
  static void open_split_case(Frame& frame, const char* scratch_name) {
    frame.resize(1200, 800);
    frame.show();
    settle();
    const auto file = dlgtest::scratch(scratch_name);
    dlgtest::spill(file, dlgtest::kSplitCase);
    FRAME_HOOKS().file_open_dialog = [file](std::string_view, std::string& name) {
      name = file.string();
      return true;
    };
    frame.menu_action(cmd::FILE_OPEN)->trigger();
    wait_for_run();
  }
  // Opens the public IEEE 14-bus file through File > Open and solves it.
  static void open_and_solve(Frame& frame) {
    const std::string iee = std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee";
    FRAME_HOOKS().file_open_dialog = [iee](std::string_view, std::string& name) {
      name = iee;
      return true;
    };
    frame.menu_action(cmd::FILE_OPEN)->trigger();
    wait_for_run();
    ASSERT_EQ(BUS_COUNT(), 14);
    // The run starts without its execution dialog.
    FRAME_HOOKS().pf_control_dialog = nullptr;
    FRAME_COMMAND(cmd::RUN_NEWTON);
    wait_for_run();
  }
  // The frame shown with the public IEEE 14-bus case solved, and the Report
  // Tables window open over it.
  static void show_tables_of_solved_case(Frame& frame, ReportTablesWindow*& w) {
    frame.resize(1200, 800);
    frame.show();
    settle();
    ASSERT_NO_FATAL_FAILURE(open_and_solve(frame));
    FRAME_COMMAND(cmd::VIEW_REPORT_TABLES);
    settle();
    w = REPORT_TABLES_WINDOW();
    ASSERT_NE(w, nullptr);
  }
  // The same, showing the voltages of the 14 buses.
  static void show_voltages_of_solved_case(Frame& frame, ReportTablesWindow*& w) {
    ASSERT_NO_FATAL_FAILURE(show_tables_of_solved_case(frame, w));
    ASSERT_TRUE(w->choose("Voltages"));
    settle();
    ASSERT_EQ(w->list()->model()->rowCount(), 14);
  }
};

// A run holds the slot while this lives: the case tables are its own.
struct RunSlotTaken {
  RunSlotTaken() { RUN_THREAD_HANDLE.store(1); }
  ~RunSlotTaken() { RUN_THREAD_HANDLE.store(0); }
};

// The tree keeps the left quarter of the width at every resize (integer
// division, as 801 / 4 = 200); a bar placed near an edge stays 50 pixels
// from it.
TEST_F(ReportTablesQt, TreeKeepsAQuarterOfTheWidthAndTheBarStaysOffTheEdges) {
  ReportTablesWindow w;
  w.resize(800, 400);
  w.show();
  settle();
  EXPECT_EQ(w.tree()->width(), 200);
  w.resize(1201, 400);
  settle();
  EXPECT_EQ(w.tree()->width(), 300);
  w.place_bar(10);
  settle();
  EXPECT_EQ(w.tree()->width(), 50);
  w.place_bar(1190);
  settle();
  EXPECT_EQ(w.tree()->width(), 1201 - 50);
  w.resize(801, 400);
  settle();
  EXPECT_EQ(w.tree()->width(), 200);
}

// Closing the window releases the rows it showed (buffer 1); the rows of
// buffer 2 belong to a case report, which may be writing its table on the
// run thread at that moment, and stay until that report releases them.
TEST_F(ReportTablesQt, ClosingReleasesTheShownRowsAndLeavesTheCaseReportsRows) {
  int status = 0;
  ASSERT_TRUE(REPORT_BUFFER_SELECT(1, 3, 2, 0, status));
  ASSERT_TRUE(REPORT_BUFFER_SELECT(2, 4, 2, 0, status));
  ASSERT_EQ(status, 0);
  REPORT_BUFFER(2).row_for_build(4).ROWKEY = "written";
  {
    ReportTablesWindow w;
    w.show();
    settle();
  }
  EXPECT_EQ(REPORT_BUFFER(1).rows, nullptr);
  ASSERT_NE(REPORT_BUFFER(2).rows, nullptr);
  EXPECT_EQ(REPORT_BUFFER(2).row(4).ROWKEY.trimmed(), "written");
  REPORT_ROWS_FREE(status);
  EXPECT_EQ(REPORT_BUFFER(2).rows, nullptr);
}

TEST_F(ReportTablesQt, VoltagesShowOneRowPerBusAndCopyPutsTheRowsOnTheClipboard) {
  Frame frame;
  frame.resize(1200, 800);
  frame.show();
  settle();
  FRAME_COMMAND(cmd::VIEW_REPORT_TABLES);
  settle();
  ReportTablesWindow* w = REPORT_TABLES_WINDOW();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ui::MDI_CHILDREN("LVClass").size(), 1u);
  // The tree: eight groups in their order, report names sorted within a group.
  ASSERT_EQ(w->tree()->topLevelItemCount(), 8);
  EXPECT_EQ(w->tree()->topLevelItem(0)->text(0), "Data-PF");
  EXPECT_EQ(w->tree()->topLevelItem(7)->text(0), "User Defined Tables");
  QStringList data;
  for (int j = 0; j < w->tree()->topLevelItem(0)->childCount(); ++j) data << w->tree()->topLevelItem(0)->child(j)->text(0);
  EXPECT_EQ(data, QStringList({"Bus", "Gen. Unit", "HVDC", "Load Unit", "Shunt", "Transformer", "Transm. Line"}));
  // Groups and reports carry their images: a group's, and a report's, which
  // a selected group shows too.
  const QTreeWidgetItem* group = w->tree()->topLevelItem(0);
  EXPECT_FALSE(group->icon(0).isNull());
  EXPECT_FALSE(group->child(0)->icon(0).isNull());
  EXPECT_EQ(group->icon(0).pixmap(16, 16, QIcon::Selected).toImage(),
            group->child(0)->icon(0).pixmap(16, 16).toImage());
  EXPECT_NE(group->icon(0).pixmap(16, 16).toImage(), group->child(0)->icon(0).pixmap(16, 16).toImage());
  // Just opened: an empty list without columns.
  EXPECT_EQ(w->list()->model()->rowCount(), 0);
  EXPECT_EQ(w->list()->model()->columnCount(), 0);
  // A second View > Report Tables opens no second window, and leaves the
  // one open where it is: the window the user works in stays active.
  FRAME_COMMAND(cmd::VIEW_SCRIPT_EDITOR);
  settle();
  QMdiSubWindow* active = frame.mdi_area()->activeSubWindow();
  ASSERT_NE(active, nullptr);
  ASSERT_NE(active->widget(), w);
  FRAME_COMMAND(cmd::VIEW_REPORT_TABLES);
  settle();
  EXPECT_EQ(REPORT_TABLES_WINDOW(), w);
  EXPECT_EQ(ui::MDI_CHILDREN("LVClass").size(), 1u);
  EXPECT_EQ(frame.mdi_area()->activeSubWindow(), active);

  ASSERT_NO_FATAL_FAILURE(open_and_solve(frame));
  ASSERT_TRUE(w->choose("Voltages"));
  settle();
  QAbstractItemModel* m = w->list()->model();
  ASSERT_EQ(m->rowCount(), BUS_COUNT());
  ASSERT_EQ(m->columnCount(), 9);
  EXPECT_EQ(m->headerData(5, Qt::Horizontal).toString(), "Volt(pu)");
  // Every column starts 80 pixels wide, whatever its title.
  auto titles_fit = [w](const char* table) {
    const QHeaderView* h = w->list()->horizontalHeader();
    QAbstractItemModel* model = w->list()->model();
    for (int c = 0; c < model->columnCount(); ++c) EXPECT_EQ(h->sectionSize(c), 80) << table << ": column " << c;
  };
  titles_fit("Voltages");
  ASSERT_TRUE(w->choose("Transm. Line"));
  settle();
  ASSERT_GT(w->list()->model()->columnCount(), 4);
  EXPECT_EQ(w->list()->model()->headerData(2, Qt::Horizontal).toString().trimmed(), "Bus To Circ#");
  titles_fit("Transm. Line");
  ASSERT_TRUE(w->choose("Voltages"));
  settle();
  for (int r = 0; r < 14; ++r) EXPECT_EQ(m->data(m->index(r, 0)).toString().trimmed().toInt(), r + 1);
  EXPECT_EQ(m->data(m->index(13, 5)).toString().trimmed(), "1.036");  // the published solution

  // Copy of rows 2, 3 and 14: the title line and the rows as the list shows them.
  auto* sel = w->list()->selectionModel();
  for (int r : {1, 2, 13}) sel->select(m->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  w->copy();
  QString expected;
  auto pad = [](const QString& s, int n) { return s.leftJustified(n, ' ', true); };
  QString title;
  for (int c = 0; c < 9; ++c) title += (c ? "," : "") + pad(m->headerData(c, Qt::Horizontal).toString(), 24);
  while (title.endsWith(' ')) title.chop(1);
  expected += title + "\r";
  for (int r : {1, 2, 13}) {
    QString line = "    " + pad(m->data(m->index(r, 0)).toString(), 20);
    for (int c = 1; c < 9; ++c) line += ",    " + pad(m->data(m->index(r, c)).toString(), 15) + "     ";
    while (line.endsWith(' ')) line.chop(1);
    expected += line + "\r";
  }
  EXPECT_EQ(QApplication::clipboard()->text(), expected);
  // Print sends the same lines: the selected rows only while rows are
  // selected, every row in row order when none is.
  const QStringList copied = expected.split('\r', Qt::SkipEmptyParts);
  auto printed = [w] {
    QStringList lines;
    for (const std::string& l : w->print_lines()) lines << QString::fromStdString(l);
    return lines;
  };
  EXPECT_EQ(printed(), copied);
  sel->clearSelection();
  const QStringList all = printed();
  ASSERT_EQ(all.size(), 15);
  EXPECT_EQ(all.front(), copied.front());
  for (int r = 0; r < 14; ++r) EXPECT_EQ(all[r + 1].left(24).trimmed().toInt(), r + 1);

  // Sorting by voltage twice: the highest voltage on top.
  w->sort(5);
  w->sort(5);
  EXPECT_EQ(m->data(m->index(0, 5)).toString().trimmed(), "1.090");
  EXPECT_EQ(m->data(m->index(0, 0)).toString().trimmed(), "8");

  // A new run rebuilds the table shown.
  FRAME_COMMAND(cmd::RUN_NEWTON);
  wait_for_run();
  EXPECT_EQ(m->rowCount(), 14);
  EXPECT_EQ(m->data(m->index(0, 0)).toString().trimmed(), "1");

  // A group name without a table of its own shows nothing.
  ASSERT_TRUE(w->choose("Power Flow"));
  EXPECT_EQ(m->columnCount(), 0);
}


// The column sorted last is remembered over a refresh (a run rebuilds the
// table in row order), so the next click on it goes on from there; only a
// name chosen in the tree forgets it. IEEE 14-bus voltages: lowest 1.010 at
// bus 3, highest 1.090 at bus 8.
TEST_F(ReportTablesQt, SortMemoryOutlivesARefreshAndGoesWithANewChoice) {
  Frame frame;
  ReportTablesWindow* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_voltages_of_solved_case(frame, w));
  QAbstractItemModel* m = w->list()->model();
  const auto top_bus = [m] { return m->data(m->index(0, 0)).toString().trimmed().toInt(); };
  const auto rerun = [] {
    FRAME_COMMAND(cmd::RUN_NEWTON);
    wait_for_run();
  };
  w->sort(5);  // ascending
  EXPECT_EQ(top_bus(), 3);
  rerun();
  EXPECT_EQ(top_bus(), 1);  // rebuilt in row order
  w->sort(5);  // the same column again: descending
  EXPECT_EQ(top_bus(), 8);
  // After a descending sort no column counts as the last: the key column's
  // next click after a refresh is ascending.
  w->sort(0);
  w->sort(0);
  EXPECT_NE(top_bus(), 1);
  rerun();
  EXPECT_EQ(top_bus(), 1);
  w->sort(0);
  EXPECT_EQ(top_bus(), 1);
  EXPECT_EQ(w->view().last_sort_column(), 0);
  // A name chosen anew starts without sort memory.
  w->sort(5);
  ASSERT_TRUE(w->choose("Transm. Line"));
  settle();
  ASSERT_TRUE(w->choose("Voltages"));
  settle();
  w->sort(5);
  EXPECT_EQ(top_bus(), 3);
}

// A user-defined table made while the window is open is listed at the next
// refresh (after a run, or after the table dialog), as one deleted goes.
TEST_F(ReportTablesQt, AUserTableMadeWhileTheWindowIsOpenIsListed) {
  testdefs::clear_user_tables();
  Frame frame;
  ReportTablesWindow* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_tables_of_solved_case(frame, w));
  QTreeWidgetItem* tables = w->tree()->topLevelItem(7);
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(tables->childCount(), 0);
  int status = 0;
  UDT_ALLOC_TABLES(status);
  ASSERT_EQ(status, 0);
  UDT_REC rec;
  rec.NAME = "MY TABLE";
  rec.TYPE = 2;
  UDT_ADD_TABLE(rec, status);
  ASSERT_EQ(status, 0);
  FRAME_COMMAND(cmd::RUN_NEWTON);
  wait_for_run();
  ASSERT_EQ(tables->childCount(), 1);
  EXPECT_EQ(tables->child(0)->text(0).trimmed(), "UDT01:MY TABLE");
  EXPECT_FALSE(tables->child(0)->icon(0).isNull());  // a report's image, as every listed report
  testdefs::clear_user_tables();
  ui::MDI_REFRESH_ALL("LVClass");
  settle();
  EXPECT_EQ(tables->childCount(), 0);
}

// Tables are numbered by their order, and a name is built by its number:
// once a table is deleted the next one takes its number. The tree lists the
// tables as they stand after every refresh, so that no name it shows builds
// another table's rows under it.
TEST_F(ReportTablesQt, NoListedUserTableShowsAnotherTablesRowsAfterADelete) {
  testdefs::clear_user_tables();
  struct Clean {
    ~Clean() { testdefs::clear_user_tables(); }
  } clean;
  for (const char* card : {"UDT FIRST MIX", "UDT SECOND MIX"}) {
    UDT_REC table;
    ASSERT_EQ(UDT_PARSE_TABLE_CARD(card, table, true), 0);
    UDTCOL_REC column;
    ASSERT_EQ(UDT_PARSE_COLUMN_CARD(table.TYPE, column, true, table.NAME == "FIRST" ? "VPU 2" : "VPU 3"), 1);
  }
  int status = -1;
  UDT_MATRIX_RESET(status);
  ASSERT_EQ(status, 0);
  Frame frame;
  ReportTablesWindow* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_tables_of_solved_case(frame, w));
  QTreeWidgetItem* tables = w->tree()->topLevelItem(repgroup::USER_TABLES - 1);
  QAbstractItemModel* m = w->list()->model();
  // The first column's title of the table of that name, as defined.
  const auto defined_title = [](const QString& name) -> QString {
    for (int t = 1; t <= UDT_GET_TABLE_COUNT(); ++t) {
      UDT_REC rec;
      UDT_GET(t, rec);
      if (QString::fromStdString(rec.NAME.trimmed()) != name) continue;
      UDTCOL_REC col;
      UDTCOL_GET(rec.FIRST, col);
      return QString::fromStdString(col.TITLE.trimmed());
    }
    return "(no such table)";
  };
  const auto every_listed_table_shows_its_own_columns = [&](const char* when) {
    for (int j = 0; j < tables->childCount(); ++j) {
      const QString listed = tables->child(j)->text(0).trimmed();
      ASSERT_TRUE(w->choose(listed)) << when;
      settle();
      ASSERT_GE(m->columnCount(), 2) << when << ": " << listed.toStdString();
      EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString().trimmed().toStdString(),
                defined_title(listed.section(':', 1)).toStdString())
          << when << ": " << listed.toStdString();
    }
  };
  ASSERT_EQ(tables->childCount(), 2);
  ASSERT_NE(defined_title("FIRST"), defined_title("SECOND"));
  every_listed_table_shows_its_own_columns("both defined");
  ASSERT_TRUE(w->choose("UDT01:FIRST"));
  settle();
  // FIRST deleted as the table dialog does it: SECOND moves up to number 1.
  UDT_REC second;
  UDT_GET(2, second);
  UDT_PUT(1, second);
  int ntab = 0, ncol = 0, tab_room = 0, col_room = 0;
  UDT_GET_COUNTS(ntab, ncol, tab_room, col_room);
  UDT_SET_COUNTS(1, ncol, tab_room, col_room);
  UDT_MATRIX_RESET(status);
  ASSERT_EQ(status, 0);
  ui::MDI_REFRESH_ALL("LVClass");
  settle();
  // The table shown was deleted: SECOND's columns do not appear under its name.
  EXPECT_EQ(m->columnCount(), 0);
  every_listed_table_shows_its_own_columns("FIRST deleted");
  ASSERT_EQ(tables->childCount(), 1);
  EXPECT_EQ(tables->child(0)->text(0).trimmed(), "UDT01:SECOND");
}

// The Find dialog and the row it found stay over every refresh (after each
// run) and over the choice of another report, until the dialog closes.
TEST_F(ReportTablesQt, FindDialogAndTheFoundRowStayOverRefreshesAndAnotherReport) {
  Frame frame;
  ReportTablesWindow* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_tables_of_solved_case(frame, w));
  ASSERT_TRUE(w->choose("Voltages"));
  settle();
  w->open_find();
  settle();
  const auto find_shown = [w] {
    for (QDialog* d : w->findChildren<QDialog*>())
      if (d->isVisible()) return true;
    return false;
  };
  ASSERT_TRUE(find_shown());
  ASSERT_TRUE(w->find_next("1.036", false, true));  // bus 14, the last row
  const int found = w->view().find_position();
  ASSERT_EQ(found, 14);
  QAbstractItemModel* m = w->list()->model();
  const auto marked = [m](int position) {
    return m->data(m->index(position - 1, 0), Qt::ForegroundRole).value<QColor>() == QColor(0, 0, 127);
  };
  EXPECT_TRUE(marked(found));
  FRAME_COMMAND(cmd::RUN_NEWTON);
  wait_for_run();
  EXPECT_TRUE(find_shown());
  EXPECT_EQ(w->view().find_position(), found);
  EXPECT_TRUE(marked(found));
  ASSERT_TRUE(w->choose("Transm. Line"));
  settle();
  EXPECT_TRUE(find_shown());
  EXPECT_EQ(w->view().find_position(), found);
  // The dialog closed: no row is marked any more.
  for (QDialog* d : w->findChildren<QDialog*>()) d->close();
  settle();
  EXPECT_EQ(w->view().find_position(), 0);
}

// The Find box opens searching down for whole words, with "Match case"
// unticked and greyed.
TEST_F(ReportTablesQt, FindBoxOpensDownWholeWordWithMatchCaseOffAndGrey) {
  Frame frame;
  ReportTablesWindow* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_tables_of_solved_case(frame, w));
  w->open_find();
  settle();
  testing_gui::EXPECT_FIND_BOX_AS_REQUESTED(w);
  for (QDialog* d : w->findChildren<QDialog*>()) d->close();
  settle();
}

// Boxes shown while it lives, closed as they come so that none can hold a test.
// A question is answered Yes.
class BoxWatch {
 public:
  QStringList texts;
  BoxWatch() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box == nullptr || !box->isVisible()) continue;
        texts << box->text();
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
          yes->click();
        } else {
          box->close();
        }
      }
    });
    timer_.start();
  }

 private:
  QTimer timer_;
};

// With the cases laid out as columns the list rows are the table's items, and
// no case can be deleted: Delete asks, says so, removes nothing and still
// rebuilds the window, so a sort of the list gives way to the row order.
TEST_F(ReportTablesQt, ARefusedDeleteRemovesNoCaseAndRefreshesTheList) {
  testdefs::clear_user_tables();
  struct Clean {
    ~Clean() {
      testdefs::clear_user_tables();
      UDT_SET_LAYOUT(true);
    }
  } clean;
  UDT_REC table;
  ASSERT_EQ(UDT_PARSE_TABLE_CARD("UDT FIRST MIX", table, true), 0);
  for (const char* item : {"VPU 2", "VPU 3"}) {
    UDTCOL_REC column;
    ASSERT_EQ(UDT_PARSE_COLUMN_CARD(table.TYPE, column, true, item), 1);
  }
  int status = -1;
  UDT_MATRIX_RESET(status);
  ASSERT_EQ(status, 0);
  UDT_SET_LAYOUT(false);
  Frame frame;
  ReportTablesWindow* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_tables_of_solved_case(frame, w));
  ASSERT_TRUE(w->choose("UDT01:FIRST"));
  settle();
  QAbstractItemModel* m = w->list()->model();
  ASSERT_EQ(m->rowCount(), 2);
  const auto key = [m](int row) { return m->data(m->index(row, 0)).toString().toStdString(); };
  const std::string first = key(0), second = key(1);
  ASSERT_NE(first, second);
  w->sort(0);  // the first click on the key column: descending
  ASSERT_EQ(key(0), second);
  const int cases = UDT_ROW_COUNT;
  w->list()->selectAll();
  BoxWatch boxes;
  w->delete_rows();
  settle();
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts.front().toStdString(), "Delete rows in all user defined tables?");
  EXPECT_EQ(UDT_ROW_COUNT, cases);
  ASSERT_EQ(m->rowCount(), 2);
  EXPECT_EQ(key(0), first);
  EXPECT_EQ(key(1), second);
}

TEST_F(ReportTablesQt, ARunRefreshingTheWindowMeetsNoBoxOnlyTheUsersChoiceIsRefused) {
  Frame frame;
  ReportTablesWindow* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_voltages_of_solved_case(frame, w));
  QAbstractItemModel* m = w->list()->model();
  BoxWatch boxes;
  std::optional<RunSlotTaken> run(std::in_place);
  // Refreshed by the run: no box, the rows shown stay as they were.
  w->refresh();
  settle();
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
  EXPECT_EQ(m->rowCount(), 14);
  // A group the run chose that it cannot show yet: no box, no rows of another table.
  w->select_root(repgroup::STATIC_CTG);
  settle();
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
  EXPECT_EQ(m->rowCount(), 0);
  // The region report is kept apart from the case: the run's refresh builds it.
  w->select_root(repgroup::SECURITY_REGION);
  settle();
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
  // The user's own choice of a case table is refused, and says so.
  ASSERT_TRUE(w->choose("Voltages"));
  settle(100);
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts.front().toStdString(), RUN_BUSY_TEXT);
  EXPECT_EQ(m->rowCount(), 0);
  // Once the run has ended its refresh brings the table back.
  run.reset();
  w->refresh();
  settle();
  EXPECT_EQ(m->rowCount(), 14);
  EXPECT_EQ(boxes.texts.size(), 1);
}


// The assessment's own request of a group, made from a run thread as the
// installed hooks make it; returns once the window has answered it.
void request_root_from_a_run(int group) {
  DSA_REPORT_HOOKS_INSTALL();
  std::atomic<bool> returned{false};
  std::thread run([&returned, group] {
    DSA_REPORT_HOOKS.select_root(group);
    returned = true;
  });
  ui::GUI_WAIT_WHILE([&returned] { return !returned.load(); });
  run.join();
}

// The assessment shows its group's table at the start of its run and waits
// while the window builds it: nothing writes the case tables meanwhile, so
// the table is there at once, without a box. The run owns the tables again
// as soon as the call returns.
TEST_F(ReportTablesQt, AnAssessmentsOwnRequestBuildsItsTableWhileTheRunWaits) {
  Frame frame;
  ReportTablesWindow* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_voltages_of_solved_case(frame, w));
  QAbstractItemModel* m = w->list()->model();
  BoxWatch boxes;
  struct HooksKept {
    DsaReportHooks hooks = DSA_REPORT_HOOKS;
    ~HooksKept() { DSA_REPORT_HOOKS = hooks; }
  } kept;
  const RunSlotTaken taken;
  request_root_from_a_run(repgroup::STATIC_CTG);
  EXPECT_TRUE(threads::RUN_OWNS_CASE_TABLES());
  settle();
  QTreeWidgetItem* root = w->tree()->topLevelItem(repgroup::STATIC_CTG - 1);
  EXPECT_EQ(w->tree()->currentItem(), root);
  EXPECT_TRUE(root->isExpanded());
  // The contingency summary: its four titles, one row per contingency.
  ASSERT_EQ(m->columnCount(), 4);
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString().trimmed(), "Ctg ID");
  EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString().trimmed(), "Overload");
  EXPECT_EQ(m->rowCount(), PFCTG_COUNT());
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
}

// A run that asks again for the group already shown makes no new choice: the
// column sorted last is still remembered, so the next click on it sorts
// descending. Three contingencies, one of each unsolved state: "Overvolt"
// reads "Not Checked" (B), "Invalid Event(s" (C, cut to 15) and "Not
// Converged" (A), ascending C B A by character codes.
TEST_F(ReportTablesQt, ARunAskingAgainForTheShownGroupKeepsTheSortMemory) {
  Frame frame;
  ReportTablesWindow* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_voltages_of_solved_case(frame, w));
  QAbstractItemModel* m = w->list()->model();
  struct Kept {
    DsaReportHooks hooks = DSA_REPORT_HOOKS;
    ~Kept() {
      DSA_REPORT_HOOKS = hooks;
      PFCTG_RESET_COUNT();
    }
  } kept;
  PFCTG_RESET_COUNT();
  int status = 0;
  for (const char* name : {"CTG B", "CTG C", "CTG A"}) PFCTG_APPEND(name, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PFCTG_COUNT(), 3);
  PFCTG[1].SOLSTATE = PFCTG_NOT_SOLVED;
  PFCTG[2].SOLSTATE = PFCTG_EVENTS_FAILED;
  PFCTG[3].SOLSTATE = PFCTG_NOT_CONVERGED;
  const auto run_asks = [] {
    const RunSlotTaken taken;
    request_root_from_a_run(repgroup::STATIC_CTG);
  };
  const auto top = [m] { return m->data(m->index(0, 0)).toString().trimmed().toStdString(); };
  run_asks();
  settle();
  ASSERT_EQ(m->rowCount(), 3);
  ASSERT_EQ(m->headerData(1, Qt::Horizontal).toString().trimmed(), "Overvolt");
  w->sort(1);
  EXPECT_EQ(top(), "CTG C");
  run_asks();
  settle();
  ASSERT_EQ(m->rowCount(), 3);
  EXPECT_EQ(top(), "CTG B");  // built again, in row order
  EXPECT_EQ(w->view().last_sort_column(), 1);
  w->sort(1);
  EXPECT_EQ(top(), "CTG A");
}

// A build that fails on the assessment's own request shows its status box
// while the run waits, as on a choice of the user; the list stays empty.
TEST_F(ReportTablesQt, AFailedBuildOnARunsOwnRequestShowsTheStatusBox) {
  Frame frame;
  ReportTablesWindow* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_voltages_of_solved_case(frame, w));
  QAbstractItemModel* m = w->list()->model();
  struct Kept {
    DsaReportHooks hooks = DSA_REPORT_HOOKS;
    ReportBuildEntry entry = REPTAB_BUILD_ENTRY();
    ~Kept() {
      DSA_REPORT_HOOKS = hooks;
      REPTAB_BUILD_ENTRY() = entry;
    }
  } kept;
  REPTAB_BUILD_ENTRY() = [](const REPORT_NAME&, int, int, int& s) { s = status::ALLOC_FAILED; };
  BoxWatch boxes;
  const RunSlotTaken taken;
  request_root_from_a_run(repgroup::STATIC_CTG);
  settle();
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts.front().toStdString(), "Memory allocation error. It is recommended to terminate the program");
  EXPECT_EQ(m->rowCount(), 0);
  EXPECT_EQ(m->columnCount(), 0);
}

// The sensitivity and security-region tables describe the case that their
// runs worked on: once another network is opened they are gone, in the
// window and when chosen again.
TEST_F(ReportTablesQt, TablesOfTheCaseBeforeGoWhenAnotherNetworkOpens) {
  Frame frame;
  frame.resize(1200, 800);
  frame.show();
  settle();
  BoxWatch boxes;  // "Current data will be lost" is answered Yes
  ASSERT_NO_FATAL_FAILURE(open_and_solve(frame));
  const auto sen = std::filesystem::temp_directory_path() / ("kelvora_reptab_" + std::to_string(::getpid()) + ".sen");
  std::ofstream(sen) << "DPF/DPG\n CONTROL SET\n BUS 2 10\n END\n SENSITIVITY FUNCTIONS\n BRANCH 1 2 1\n BRANCH 2 3 1\n"
                        " END\n";
  FRAME_HOOKS().file_open_dialog = [&sen](std::string_view, std::string& name) {
    name = sen.string();
    return true;
  };
  frame.menu_action(cmd::FILE_OPEN)->trigger();
  wait_for_run();
  FRAME_HOOKS().sens_exec_dialog = [] { RUN_PERMIT_SET(); };
  FRAME_COMMAND(cmd::RUN_SENSITIVITY);
  wait_for_run();
  // A contingency run of two outages.
  const auto ctg = std::filesystem::temp_directory_path() / ("kelvora_reptab_" + std::to_string(::getpid()) + ".ctg");
  std::ofstream(ctg) << "L2_3\n BRANCH 2 3 1\n END\nL4_5\n BRANCH 4 5 1\n END\n";
  FRAME_HOOKS().file_open_dialog = [&ctg](std::string_view, std::string& name) {
    name = ctg.string();
    return true;
  };
  frame.menu_action(cmd::FILE_OPEN)->trigger();
  wait_for_run();
  FRAME_HOOKS().pfctg_options_dialog = [] { RUN_PERMIT_SET(); };
  FRAME_COMMAND(cmd::RUN_CONTINGENCY);
  wait_for_run();
  ASSERT_EQ(PFCTG_COUNT(), 2);
  ASSERT_EQ(PFCTG[1].SOLSTATE, PFCTG_CONVERGED);
  // A region report as a region run leaves it: its three fixed rows.
  SECREG_REPORT_OPEN();
  SECREG_REPORT_HEAD(3, 8);
  SECREG_REPORT_FIXED_ROWS(8, 10.0, 20.0, 30.0);
  // Two dynamic contingencies as their simulations and assessment leave
  // them: margins, damping, a sag, an overload, trips, angles; and the trip
  // log of the last run.
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(2);
  TDSCTG[1].NAME = "FAULT AT 4";
  TDSCTG[2].NAME = "FAULT AT 5";
  for (int c = 1; c <= 2; ++c) {
    TDSCTG_REC& r = TDSCTG[c];
    r.NEV = 1;
    r.ASSESS_DONE = r.ASSESS_MARGIN_OK = r.ASSESS_DAMP_OK = r.CONVERGED = L_TRUE;
    r.NMBUS = 1;
    r.MBUS[0] = EXTNUM{4, 0};
    r.MARGIN[0] = r.MARGIN_[0] = 0.5;
    r.GMARGIN.fill(999.0);
    r.GMARGIN_.fill(999.0);
    r.NDBUS = 1;
    r.DBUS[0] = EXTNUM{5, 0};
    r.FREQ1[0] = 1.1;
    r.NILBUS = 1;
    r.ILBUS[0] = EXTNUM{14, 0};
    r.NTHRM = 1;
    r.THRMF[0] = EXTNUM{2, 0};
    r.THRMT[0] = EXTNUM{3, 0};
    r.THRMC[0] = "1 ";
    r.THRMV[0] = 120.0;
    r.NPROT = 1;
    r.PROTID[0] = "12 ZONE 1 TRIP";
    r.PROTTM[0] = 0.25;
    r.RESERVED = {0.5, 10.0, 20.0, 30.0};
    r.ASSESS_ANGLE1 = r.ASSESS_ANGLE2 = r.ASSESS_ANGLE3 = 45.0;
  }
  PROTLOG_APPEND(12, 0.25, "ZONE 1 TRIP");
  const std::vector<std::pair<const char*, int>> kTimeDomain{
      {"Margin", 2},   {"Damping", 2},           {"VsagInst", 2},        {"Thermal Viol(TDS)", 2},
      {"Protection Events", 2}, {"Max Trans Angle", 2}, {"Max Steady Angle", 2}};
  FRAME_COMMAND(cmd::VIEW_REPORT_TABLES);
  settle();
  ReportTablesWindow* w = REPORT_TABLES_WINDOW();
  ASSERT_NE(w, nullptr);
  QAbstractItemModel* m = w->list()->model();
  ASSERT_TRUE(w->choose("Security Region"));
  settle();
  EXPECT_EQ(m->rowCount(), 3);
  for (const auto& [table, rows] : kTimeDomain) {
    ASSERT_TRUE(w->choose(table));
    settle();
    EXPECT_EQ(m->rowCount(), rows) << table;
  }
  ASSERT_TRUE(w->choose("Sensitivity"));
  settle();
  ASSERT_GT(m->rowCount(), 0);

  // Another network, through File > Open: the table shown goes at once.
  const std::string ieee30 = std::string(KELVORA_TEST_DATA) + "/ieee30cdf.iee";
  FRAME_HOOKS().file_open_dialog = [&ieee30](std::string_view, std::string& name) {
    name = ieee30;
    return true;
  };
  frame.menu_action(cmd::FILE_OPEN)->trigger();
  wait_for_run();
  ASSERT_EQ(BUS_COUNT(), 30);
  EXPECT_EQ(m->rowCount(), 0);
  for (const char* table : {"Security Region", "Sensitivity"}) {
    ASSERT_TRUE(w->choose(table));
    settle();
    EXPECT_EQ(m->rowCount(), 0) << table;
  }
  // The contingency list stays, its results of the case before do not.
  ASSERT_EQ(PFCTG_COUNT(), 2);
  for (int k = 1; k <= 2; ++k) EXPECT_EQ(PFCTG[k].SOLSTATE, PFCTG_NOT_SOLVED) << k;
  std::filesystem::remove(ctg);
  // So with the dynamic contingencies: their events stay, their results go,
  // and the summary names each one as not checked.
  for (const auto& [table, rows] : kTimeDomain) {
    ASSERT_TRUE(w->choose(table));
    settle();
    EXPECT_EQ(m->rowCount(), 0) << table;
  }
  ASSERT_EQ(TDSCTG_COUNT(), 2);
  EXPECT_EQ(TDSCTG[1].NAME.trimmed(), "FAULT AT 4");
  EXPECT_EQ(TDSCTG[2].NEV, 1);
  EXPECT_EQ(PROTLOG_COUNT, 0);
  ASSERT_TRUE(w->choose("Time Domain"));
  settle();
  ASSERT_EQ(m->rowCount(), 2);
  for (int r = 0; r < 2; ++r)
    for (int c = 1; c < m->columnCount(); ++c)
      EXPECT_EQ(m->index(r, c).data().toString().trimmed().toStdString(), "Not Checked") << r << ' ' << c;
  TDSCTG_CLEAR_TABLE();
  // The case's own tables are those of the case now in memory.
  ASSERT_TRUE(w->choose("Bus"));
  settle();
  EXPECT_EQ(m->rowCount(), 30);
  std::filesystem::remove(sen);
}

// Typing in the list asks for the first row, whatever the letters: it
// becomes the current and only selected row, scrolled into view. A list
// that shows nothing stays as it is. (IEEE 14-bus voltages: the key column
// holds the bus numbers 1 to 14 in bus order.)
TEST_F(ReportTablesQt, TypingInTheListGoesToTheFirstRow) {
  const auto type = [](QTableView* into, const QString& text) {
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(into, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(into, &release);
    }
  };
  const auto stays_empty = [&type](QTableView* empty) {
    empty->setFocus();
    type(empty, "1");
    settle();
    EXPECT_FALSE(empty->currentIndex().isValid());
    EXPECT_TRUE(empty->selectionModel()->selectedIndexes().isEmpty());
  };
  {
    SCOPED_TRACE("a window just opened: no rows");
    ReportTablesWindow fresh;
    fresh.resize(600, 300);
    fresh.show();
    settle();
    ASSERT_EQ(fresh.list()->model()->rowCount(), 0);
    stays_empty(fresh.list());
  }
  Frame frame;
  ReportTablesWindow* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_voltages_of_solved_case(frame, w));
  // A window low enough that the list scrolls.
  QWidget* sub = w->parentWidget();
  ASSERT_NE(sub, nullptr);
  sub->resize(700, 180);
  settle();
  QTableView* list = w->list();
  QAbstractItemModel* m = list->model();
  ASSERT_GT(list->verticalScrollBar()->maximum(), 0);
  const struct {
    const char* typed;
    int from_row;
  } cases[] = {
      {"12", 13},  // a row holds exactly this
      {"7", 3},    // further down
      {"Z", 9},    // no row starts with it
      {"1", 0},    // from the first row itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    list->setFocus();
    list->setCurrentIndex(m->index(c.from_row, 0));
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
    type(list, c.typed);
    settle();
    EXPECT_EQ(list->currentIndex().row(), 0);
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 0);
    // Brought back from below: the first row on top.
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(list->rowAt(0), 0);
  }
  {
    SCOPED_TRACE("a group name without a table of its own: no columns");
    ASSERT_TRUE(w->choose("Power Flow"));
    settle();
    ASSERT_EQ(m->columnCount(), 0);
    stays_empty(list);
  }
}

// Only the left button's double click on a bus cell writes that bus's
// branch flows to the message window; another button's double click on the
// same cell writes nothing. (Bus 1 of the 14-bus case: one "Bus:" line.)
TEST_F(ReportTablesQt, OnlyTheLeftButtonsDoubleClickShowsTheBus) {
  Frame frame;
  ReportTablesWindow* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_voltages_of_solved_case(frame, w));
  QTableView* list = w->list();
  const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
  ASSERT_TRUE(list->viewport()->rect().contains(at));
  const auto double_click = [list, at](Qt::MouseButton button) {
    QWidget* vp = list->viewport();
    const QPointF global(vp->mapToGlobal(at));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
      const bool down = type != QEvent::MouseButtonRelease;
      QMouseEvent e(type, QPointF(at), global, button, down ? Qt::MouseButtons(button) : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(vp, &e);
    }
  };
  const struct {
    const char* name;
    Qt::MouseButton button;
    int bus_lines;
  } cases[] = {
      {"left", Qt::LeftButton, 1},
      {"middle", Qt::MiddleButton, 0},
      {"back", Qt::BackButton, 0},
      {"forward", Qt::ForwardButton, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::MSGWIN_CLEAR();
    settle();
    double_click(c.button);
    settle();
    int buses = 0;
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT())
      if (l.rfind("Bus:", 0) == 0) ++buses;
    EXPECT_EQ(buses, c.bus_lines);
  }
}

// Edit on a row of the HVDC data table opens the DC Data dialog on that
// link; a notification naming a link that does not exist opens nothing and
// says nothing.
TEST_F(ReportTablesQt, EditOnADcLinkRowOpensTheDcDataDialogOnThatLink) {
  Frame frame;
  ASSERT_NO_FATAL_FAILURE(open_split_case(frame, "report_tables_dc.ntw"));
  ASSERT_EQ(DCPOLE_COUNT(), 1);
  FRAME_COMMAND(cmd::VIEW_REPORT_TABLES);
  settle();
  ReportTablesWindow* w = REPORT_TABLES_WINDOW();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->choose("HVDC"));
  settle();
  QAbstractItemModel* m = w->list()->model();
  ASSERT_EQ(m->rowCount(), 1);
  w->list()->selectionModel()->select(m->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

  bool shown = false;
  QString title, chosen;
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr) return;
    shown = true;
    title = dlg->windowTitle();
    // The list of links shows the chosen one: rectifier 3, inverter 2.
    for (auto* list : dlg->findChildren<QListWidget*>())
      if (list->currentItem() != nullptr) chosen = list->currentItem()->text();
    for (auto* box : dlg->findChildren<QComboBox*>())
      if (chosen.isEmpty() && box->currentText().contains("THREE")) chosen = box->currentText();
    dlg->close();
  });
  testqt::ModalCloser closer(5000);
  w->edit();
  settle();
  EXPECT_TRUE(shown);
  EXPECT_EQ(title, "DC Data");
  EXPECT_TRUE(chosen.contains("THREE")) << chosen.toStdString();
  EXPECT_TRUE(chosen.contains("TWO")) << chosen.toStdString();
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));

  // No such bus, no such pole: nothing opens, no box.
  for (const char* row : {"   999     1        ", "     3     7        ", "                    "}) {
    SCOPED_TRACE(row);
    bool modal = false;
    QTimer::singleShot(0, [&] {
      if (QWidget* up = QApplication::activeModalWidget()) {
        modal = true;
        up->close();
      }
    });
    REPTAB_NOTIFY_ELEMENT(REPTAB_NOTIFY_EDIT_DCLINK, row);
    settle();
    EXPECT_FALSE(modal);
  }
}

// An element row that names nothing the data dialogs can open (a blank bus
// cell, an unknown element code) is ignored: no dialog, no box.
TEST_F(ReportTablesQt, EditOnAnElementRowThatNamesNothingIsIgnored) {
  Frame frame;
  ASSERT_NO_FATAL_FAILURE(open_split_case(frame, "report_tables_none.ntw"));
  ASSERT_GT(BUS_COUNT(), 0);
  for (const char* row : {"BU                  ", "GE                  ", "LO                  ",
                          "SG                  ", "ZZ 1                "}) {
    SCOPED_TRACE(row);
    bool modal = false;
    QString what;
    QTimer::singleShot(0, [&] {
      if (QWidget* up = QApplication::activeModalWidget()) {
        modal = true;
        what = up->windowTitle();
        up->close();
      }
    });
    REPTAB_NOTIFY_ELEMENT(REPTAB_NOTIFY_EDIT_ELEMENT, row);
    settle();
    EXPECT_FALSE(modal) << what.toStdString();
    EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
  }
}

}  // namespace
}  // namespace kelvora::gui
