// The all-models window in its Qt form on the offscreen platform: Edit >
// Dynamic Data > All Models opens one window; choosing SGEN lists the
// fixture's machines; Edit on an exciter cell shows its Name/Value rows, a
// value typed in place and applied is stored, and Back shows the summary.

#include <gtest/gtest.h>

// The controller tables name a member `slots`: their headers come before Qt's.
#include "../dialogs/model_case.h"
#include "dialogs/dynamic/ef_store.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QAbstractItemModel>
#include <QDialog>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>
#ifdef KELVORA_HAVE_QTTEST
#include <QTest>
#endif

#include "../fixtures/qt_app.h"
#include "gui/all_models_window.h"
#include "platform/ui/headless.h"
#include "platform/ui/qt/qt_form.h"

#include <algorithm>
#include <functional>
#include <string>
#include "find_box_check.h"

namespace kelvora {
namespace {

QString picture_path(const QString& name) {
  return QDir(qEnvironmentVariable("KELVORA_PICTURE_DIR", QDir::tempPath())).filePath(name);
}

class AllModelsQt : public acdatatest::AcdataTest {
 protected:
  // The window opened in `area`, shown at 1000 x 600 and, when `active`, the
  // active window (a window opened so takes the keyboard focus).
  static gui::AllModelsWindow* open_in(QMdiArea& area, bool active = true) {
    area.resize(1000, 600);
    area.show();
    if (active) {
      area.activateWindow();
      QApplication::processEvents();
    }
    return gui::ALL_MODELS_OPEN_WINDOW(&area);
  }
  // A summary of `n` rows keyed K10001, K10002, ..., each filled by `fill`.
  static void summary_rows(int n, const std::function<void(EFRM_REC&)>& fill) {
    int status = 0;
    EFRM_ALLOC(n, status);
    ASSERT_EQ(status, 0);
    EF.SZREP[1] = n;
    for (int r = 1; r <= n; ++r) {
      EF.row(r).key = "K" + std::to_string(10000 + r);
      fill(EF.row(r));
    }
  }
  static void SetUpTestSuite() { testqt::ensure_qt_app(); }
  void SetUp() override {
    acdatatest::AcdataTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(modeltest::read_dyn(modeltest::dyn_text(modeltest::Lines{})));
    ui::qtform::QT_FORM_INSTALL();
  }
  void TearDown() override {
    ui::qtform::QT_FORM_UNINSTALL();
    DYN_REGISTRY_CLEAR();
    acdatatest::AcdataTest::TearDown();
  }
};

// The Find box opens searching down for whole words, with "Match case"
// unticked and greyed.
TEST_F(AllModelsQt, FindBoxOpensDownWholeWordWithMatchCaseOffAndGrey) {
  QMdiArea area;
  gui::AllModelsWindow* w = open_in(area, false);
  ASSERT_NE(w, nullptr);
  w->open_find();
  QApplication::processEvents();
  testing_gui::EXPECT_FIND_BOX_AS_REQUESTED(w);
  for (QDialog* d : w->findChildren<QDialog*>()) d->close();
  QApplication::processEvents();
}

TEST_F(AllModelsQt, SummaryEditApplyAndBack) {
  QMdiArea area;
  gui::AllModelsWindow* w = open_in(area, false);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(gui::ALL_MODELS_OPEN_WINDOW(&area), w) << "one window at a time";
  EXPECT_EQ(area.subWindowList().size(), 1);
  ASSERT_EQ(w->tree()->topLevelItemCount(), 10);
  EXPECT_EQ(w->tree()->topLevelItem(0)->text(0), "SGEN");
  EXPECT_EQ(w->tree()->topLevelItem(9)->text(0), "AGC");
  // Each kind with the 16 x 16 picture 132, and 131 while it is the one chosen.
  EXPECT_EQ(w->tree()->iconSize(), QSize(16, 16));
  const QImage kind = gui::EF_TREE_BITMAP(gui::EF_TREE_BITMAP_KIND).toImage();
  const QImage chosen = gui::EF_TREE_BITMAP(gui::EF_TREE_BITMAP_CHOSEN).toImage();
  EXPECT_EQ(kind.size(), QSize(16, 16));
  EXPECT_EQ(chosen.size(), QSize(16, 16));
  EXPECT_NE(kind, chosen);
  for (int k = 0; k < 10; ++k) {
    const QIcon icon = w->tree()->topLevelItem(k)->icon(0);
    ASSERT_FALSE(icon.isNull()) << k;
    EXPECT_EQ(icon.pixmap(QSize(16, 16), QIcon::Normal).toImage().convertToFormat(kind.format()), kind) << k;
    EXPECT_EQ(icon.pixmap(QSize(16, 16), QIcon::Selected).toImage().convertToFormat(chosen.format()), chosen) << k;
  }
  ASSERT_TRUE(w->choose("SGEN"));
  QApplication::processEvents();
  QAbstractItemModel* m = w->list()->model();
  ASSERT_EQ(m->rowCount(), 3);
  ASSERT_EQ(m->columnCount(), 13);
  EXPECT_EQ(m->headerData(4, Qt::Horizontal).toString(), "AVR");
  EXPECT_EQ(m->index(0, 4).data().toString(), "AVR01");
  EXPECT_EQ(m->index(2, 3).data().toString(), "SGEN1");
  EXPECT_TRUE(area.grab().save(picture_path("all_models_sgen.png")));

  w->edit(0, 4);
  QApplication::processEvents();
  ASSERT_EQ(m->rowCount(), 4);
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Value");
  EXPECT_EQ(m->index(3, 1).data().toString(), "5.0000000");
  EXPECT_TRUE(m->setData(m->index(3, 1), "6.5", Qt::EditRole));
  EXPECT_FALSE(m->setData(m->index(3, 0), "x", Qt::EditRole)) << "titles are not edited";
  EXPECT_TRUE(area.grab().save(picture_path("all_models_avr_record.png")));
  w->apply();
  EXPECT_DOUBLE_EQ(REGT.at(modeltest::slot_of(1)).Entered[4], 6.5);

  // The machine model: its parameters on a second tab.
  w->back();
  QApplication::processEvents();
  EXPECT_EQ(m->rowCount(), 3);
  w->edit(0, 3);
  QApplication::processEvents();
  ASSERT_EQ(w->tabs()->count(), 2);
  EXPECT_EQ(w->tabs()->tabText(1), "SGen #2");
  w->tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  EXPECT_EQ(m->rowCount(), 12);
  EXPECT_TRUE(area.grab().save(picture_path("all_models_sm_tab2.png")));
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());
}

// Copy stops before the clipboard text would pass 79,998 characters and says
// so. 400 rows of 13 columns, each cell 15 letters: a row line is the key
// right-aligned in 24, eleven cells of 4 + 15 + 5 and the last without its
// blanks, 24 + 275 + 20 = 319 characters and its carriage return.
TEST_F(AllModelsQt, CopyStopsAtTheClipboardLimitWithItsMessage) {
  QMdiArea area;
  gui::AllModelsWindow* w = open_in(area, false);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->choose("SGEN"));
  QApplication::processEvents();
  ASSERT_EQ(EF.NCOL, 13);
  constexpr int kRows = 400;
  ASSERT_NO_FATAL_FAILURE(summary_rows(kRows, [](EFRM_REC& row) {
    for (int j = 1; j <= 12; ++j) row.V[static_cast<std::size_t>(j)] = "ABCDEFGHIJKLMNO";
  }));
  w->sort(0);  // the list takes the new rows
  QApplication::processEvents();
  ASSERT_EQ(w->list()->model()->rowCount(), kRows);
  w->list()->selectAll();
  // The box is recorded, not waited on.
  ui::qtform::QT_FORM_UNINSTALL();
  ui::BOXES_SHOWN_CLEAR();
  w->copy();
  ui::qtform::QT_FORM_INSTALL();
  const std::string text = QApplication::clipboard()->text().toStdString();
  const std::size_t header = text.find('\r') + 1;
  ASSERT_GT(header, 1U);
  const std::size_t rows = (79998 - header) / 320;
  EXPECT_LT(rows, static_cast<std::size_t>(kRows));
  EXPECT_EQ(text.size(), header + rows * 320);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), static_cast<long>(rows + 1));
  std::string first = "  K10001" + std::string(16, ' ');
  for (int j = 1; j <= 11; ++j) first += ",    ABCDEFGHIJKLMNO     ";
  first += ",    ABCDEFGHIJKLMNO\r";
  ASSERT_EQ(first.size(), 320U);
  EXPECT_EQ(text.substr(header, 320), first);
  const std::vector<ui::BoxRecord> boxes = ui::BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes.front().text, "Buffer size exceeded. Try copy in small pieces.");
  EXPECT_EQ(boxes.front().kind, ui::BoxKind::ERROR);
}


std::string trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

QPushButton* button(QWidget* w, const QString& text) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Every deleteLater of a closed window or editor done.
void settle() {
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

// Print with rows selected prints the header and those rows only, in row
// order; with none selected it prints every row of the table.
TEST_F(AllModelsQt, PrintTakesTheSelectedRowsOrEveryRow) {
  QMdiArea area;
  gui::AllModelsWindow* w = open_in(area, false);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->choose("SGEN"));
  QApplication::processEvents();
  ASSERT_NO_FATAL_FAILURE(summary_rows(5, [](EFRM_REC& row) { row.V[1] = "Name"; }));
  w->sort(0);  // the list takes the new rows
  QApplication::processEvents();
  QAbstractItemModel* m = w->list()->model();
  ASSERT_EQ(m->rowCount(), 5);
  const std::vector<std::string> all = w->view().lines({});
  ASSERT_EQ(all.size(), 6U);
  const struct {
    std::vector<int> selected;  // 0-based list rows
    std::vector<std::string> printed;
  } cases[] = {
      {{3, 1}, {all[0], all[2], all[4]}},
      {{}, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected.size());
    w->list()->clearSelection();
    for (int r : c.selected)
      w->list()->selectionModel()->select(m->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(w->print_lines(), c.printed);
  }
  EXPECT_EQ(trimmed(all[2].substr(0, 24)), "  K10002");
  EXPECT_EQ(trimmed(all[4].substr(0, 24)), "  K10004");
}

// A machine whose Group ID cell is blanked has no group to look up: Edit
// leaves the list without columns and Back disabled, and shows no box.
TEST_F(AllModelsQt, EditWithABlankGroupIdOpensNothing) {
  QMdiArea area;
  gui::AllModelsWindow* w = open_in(area, false);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->choose("SGEN"));
  QApplication::processEvents();
  QAbstractItemModel* m = w->list()->model();
  ASSERT_EQ(m->headerData(2, Qt::Horizontal).toString(), "Group ID");
  QPushButton* back = button(w, "Back");
  ASSERT_NE(back, nullptr);
  ASSERT_FALSE(back->isEnabled());
  ASSERT_TRUE(m->setData(m->index(0, 2), "", Qt::EditRole));
  w->edit(0, 4);
  QApplication::processEvents();
  EXPECT_EQ(m->columnCount(), 0);
  EXPECT_FALSE(back->isEnabled());
  EXPECT_FALSE(w->view().record_open());
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());
}

#ifdef KELVORA_HAVE_QTTEST
// How an edit typed in place ends. Enter and a second (left) click in the
// list store the typed text; a right click, a column click, a size
// change or scrolling of the list, and closing the window drop it, and the
// cell keeps its value. Either way the editor is gone. Apply ends no edit
// and stores what the table holds: the exciter's KA stays 5.0 until a
// stored edit is applied.
TEST_F(AllModelsQt, AnEditInPlaceEndsStoringOrNotAsItsActionSays) {
  enum class Layout { RECORD, LONG_SUMMARY };
  struct Case {
    const char* action;
    Layout layout;
    bool stored;
    double model_ka;
    std::function<void(gui::AllModelsWindow*, QMdiSubWindow*, QLineEdit*)> act;
  };
  const auto cell_centre = [](gui::AllModelsWindow* w, int row, int column) {
    return w->list()->visualRect(w->list()->model()->index(row, column)).center();
  };
  const std::vector<Case> cases = {
      {"Enter", Layout::RECORD, true, 5.0,
       [](gui::AllModelsWindow*, QMdiSubWindow*, QLineEdit* e) { QTest::keyClick(e, Qt::Key_Return); }},
      {"second click in the list", Layout::RECORD, true, 5.0,
       [&](gui::AllModelsWindow* w, QMdiSubWindow*, QLineEdit*) {
         QTest::mouseClick(w->list()->viewport(), Qt::LeftButton, {}, cell_centre(w, 1, 1));
       }},
      {"right click in the list", Layout::RECORD, false, 5.0,
       [&](gui::AllModelsWindow* w, QMdiSubWindow*, QLineEdit*) {
         QTest::mouseClick(w->list()->viewport(), Qt::RightButton, {}, cell_centre(w, 1, 1));
       }},
      {"column click", Layout::RECORD, false, 5.0,
       [](gui::AllModelsWindow* w, QMdiSubWindow*, QLineEdit*) {
         QHeaderView* h = w->list()->horizontalHeader();
         QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                           QPoint(h->sectionViewportPosition(0) + 10, h->height() / 2));
       }},
      {"window resized", Layout::RECORD, false, 5.0,
       [](gui::AllModelsWindow*, QMdiSubWindow* sub, QLineEdit*) { sub->resize(sub->size() - QSize(60, 40)); }},
      {"list scrolled sideways", Layout::RECORD, false, 5.0,
       [](gui::AllModelsWindow* w, QMdiSubWindow*, QLineEdit*) {
         w->list()->setColumnWidth(1, 4000);
         QApplication::processEvents();
         w->list()->horizontalScrollBar()->setValue(40);
       }},
      {"list scrolled down", Layout::LONG_SUMMARY, false, 5.0,
       [](gui::AllModelsWindow* w, QMdiSubWindow*, QLineEdit*) { w->list()->verticalScrollBar()->setValue(10); }},
      {"Close button", Layout::RECORD, false, 5.0,
       [](gui::AllModelsWindow* w, QMdiSubWindow*, QLineEdit*) {
         QTest::mouseClick(button(w, "Close"), Qt::LeftButton);
       }},
      {"window closed from its title bar", Layout::RECORD, false, 5.0,
       [](gui::AllModelsWindow*, QMdiSubWindow* sub, QLineEdit*) { sub->close(); }},
      // Last: it changes the model the other cases start from. Apply stores
      // the table as it stands and leaves the editor open; Enter puts the
      // text into the table and a second Apply into the model.
      {"Apply, Enter, Apply", Layout::RECORD, true, 9.25,
       [](gui::AllModelsWindow* w, QMdiSubWindow*, QLineEdit* e) {
         QPointer<QLineEdit> editor = e;
         QTest::mouseClick(button(w, "Apply"), Qt::LeftButton);
         settle();
         ASSERT_NE(editor, nullptr) << "Apply ends no edit";
         EXPECT_EQ(editor->text(), "9.25");
         EXPECT_EQ(trimmed(EF.row(4).V[1].view()), "5.0000000");
         EXPECT_DOUBLE_EQ(REGT.at(modeltest::slot_of(1)).Entered[4], 5.0);
         QTest::keyClick(editor, Qt::Key_Return);
         settle();
         EXPECT_DOUBLE_EQ(REGT.at(modeltest::slot_of(1)).Entered[4], 5.0);
         QTest::mouseClick(button(w, "Apply"), Qt::LeftButton);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    QMdiArea area;
    gui::AllModelsWindow* w = open_in(area);
    ASSERT_NE(w, nullptr);
    QMdiSubWindow* sub = area.subWindowList().front();
    ASSERT_TRUE(w->choose("SGEN"));
    QApplication::processEvents();
    // The cell typed into: KA, the last row of the first machine's exciter
    // record; or the Group ID of the first of 400 summary rows.
    int row = 4, j = 1;
    std::string before = "5.0000000";
    if (c.layout == Layout::RECORD) {
      w->edit(0, 4);
    } else {
      ASSERT_NO_FATAL_FAILURE(summary_rows(400, [](EFRM_REC& row) { row.V[2] = "10"; }));
      w->sort(0);  // the list takes the new rows
      row = 1;
      j = 2;
      before = "10";
    }
    QApplication::processEvents();
    ASSERT_EQ(trimmed(EF.row(row).V[static_cast<std::size_t>(j)].view()), before);
    const QModelIndex cell = w->list()->model()->index(row - 1, j);
    w->list()->setFocus();
    w->list()->setCurrentIndex(cell);
    w->list()->edit(cell);
    QApplication::processEvents();
    QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(w->list()->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    editor->setText("9.25");
    QApplication::processEvents();
    ASSERT_TRUE(editor->hasFocus());

    c.act(w, sub, editor);
    settle();
    EXPECT_EQ(editor, nullptr) << "the edit ended";
    EXPECT_EQ(trimmed(EF.row(row).V[static_cast<std::size_t>(j)].view()), c.stored ? "9.25" : before);
    EXPECT_DOUBLE_EQ(REGT.at(modeltest::slot_of(1)).Entered[4], c.model_ka);
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
  }
}

// One click on a cell that takes a value opens its editor, holding the value
// without its trailing blanks, all of it selected; the key column opens none.
// A click while an editor is open stores its text and opens no other.
TEST_F(AllModelsQt, OneClickOpensACellEditorAndTheNextStoresIt) {
  QMdiArea area;
  gui::AllModelsWindow* w = open_in(area);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->choose("SGEN"));
  QApplication::processEvents();
  w->edit(0, 4);
  QApplication::processEvents();
  QTableView* list = w->list();
  QAbstractItemModel* m = list->model();
  ASSERT_EQ(m->rowCount(), 4);
  const auto centre = [list, m](int row, int column) { return list->visualRect(m->index(row, column)).center(); };
  const auto open_editor = [list]() -> QLineEdit* {
    for (QLineEdit* e : list->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) return e;
    return nullptr;
  };
  list->clearSelection();
  // The key column: no editor.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(3, 0));
  settle();
  EXPECT_EQ(open_editor(), nullptr);
  // KA, in a row the click has only now selected.
  list->clearSelection();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(3, 1));
  settle();
  QLineEdit* e = open_editor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text(), "5.0000000");
  EXPECT_EQ(e->selectedText(), e->text());
  e->setText("6.5");
  // A click on another cell stores the text and opens nothing else.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(2, 1));
  settle();
  EXPECT_EQ(open_editor(), nullptr);
  EXPECT_EQ(trimmed(EF.row(4).V[1].view()), "6.5");
  // F2 opens no editor: only a click does.
  list->setCurrentIndex(m->index(2, 1));
  QTest::keyClick(list, Qt::Key_F2);
  settle();
  EXPECT_EQ(open_editor(), nullptr);
}

// Typing in the list asks for the first row, whatever the letters: it
// becomes the current and only selected row. An empty list stays empty.
TEST_F(AllModelsQt, TypingInTheListGoesToTheFirstRow) {
  QMdiArea area;
  gui::AllModelsWindow* w = open_in(area);
  ASSERT_NE(w, nullptr);
  QTableView* list = w->list();
  ASSERT_TRUE(w->choose("SGEN"));
  QApplication::processEvents();
  QAbstractItemModel* m = list->model();
  ASSERT_EQ(m->rowCount(), 3);
  // Column 3 holds the machine models; the third row's is "SGEN1".
  ASSERT_EQ(m->index(2, 3).data().toString(), "SGEN1");
  const struct {
    const char* typed;
    int from_row;
  } cases[] = {
      {"S", 1},     // the third row starts with it too
      {"SGEN1", 2}, // the row that holds exactly this
      {"Z", 1},     // no row starts with it
      {"A", 0},     // from the first row itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    list->setFocus();
    list->setCurrentIndex(m->index(c.from_row, 3));
    QApplication::processEvents();
    QTest::keyClicks(list, c.typed);
    QApplication::processEvents();
    EXPECT_EQ(list->currentIndex().row(), 0);
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 0);
  }
  // A kind without models: nothing to go to.
  ASSERT_TRUE(w->choose("AGC"));
  QApplication::processEvents();
  ASSERT_EQ(m->rowCount(), 0);
  list->setFocus();
  QTest::keyClicks(list, "S");
  QApplication::processEvents();
  EXPECT_FALSE(list->currentIndex().isValid());
}
#endif

// A window opened with the focus chooses no kind by itself: its tree takes
// the focus, and the list stays without columns until a kind is selected.
TEST_F(AllModelsQt, AWindowOpenedWithTheFocusChoosesNoKind) {
  QMdiArea area;
  gui::AllModelsWindow* w = open_in(area);
  ASSERT_NE(w, nullptr);
  w->tree()->setFocus();
  QApplication::processEvents();
  QAbstractItemModel* m = w->list()->model();
  EXPECT_TRUE(w->tree()->selectedItems().isEmpty());
  EXPECT_EQ(m->columnCount(), 0);
  EXPECT_EQ(m->rowCount(), 0);
  // Selecting a kind still builds its table.
  ASSERT_TRUE(w->choose("SGEN"));
  QApplication::processEvents();
  EXPECT_EQ(m->rowCount(), 3);
}

// A window opened after one was closed on a model's record starts with no
// kind's table: no rows, no columns, and Apply stores nothing of the old
// record (its typed value included). It opens here while another window is
// active, so that its tree, which has no focus, chooses no kind by itself.
TEST_F(AllModelsQt, AReopenedWindowStartsWithNoRecordOpen) {
  QMdiArea area;
  gui::AllModelsWindow* w = open_in(area, false);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->choose("SGEN"));
  QApplication::processEvents();
  w->edit(0, 4);
  QApplication::processEvents();
  QAbstractItemModel* m = w->list()->model();
  ASSERT_EQ(m->rowCount(), 4);
  ASSERT_TRUE(m->setData(m->index(3, 1), "7.5", Qt::EditRole));
  area.subWindowList().front()->close();
  settle();
  ASSERT_EQ(gui::ALL_MODELS_WINDOW(), nullptr);

  QWidget other;
  other.show();
  other.activateWindow();
  QApplication::processEvents();
  ASSERT_FALSE(area.isActiveWindow());
  w = gui::ALL_MODELS_OPEN_WINDOW(&area);
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  ASSERT_EQ(w->tree()->currentItem(), nullptr);
  m = w->list()->model();
  EXPECT_EQ(m->rowCount(), 0);
  EXPECT_EQ(m->columnCount(), 0);
  EXPECT_FALSE(w->view().record_open());
  EXPECT_EQ(EF.EFINST, 0);
  EXPECT_EQ(EF.NCOL, 0);
  EXPECT_EQ(EF.SZREP[1] + EF.SZREP[2] + EF.SZREP[3], 0);
  w->apply();
  EXPECT_DOUBLE_EQ(REGT.at(modeltest::slot_of(1)).Entered[4], 5.0);
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());
}

}  // namespace
}  // namespace kelvora
