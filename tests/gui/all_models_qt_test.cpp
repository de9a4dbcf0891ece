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
#include <QMdiArea>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>

#include "../fixtures/qt_app.h"
#include "gui/all_models_window.h"
#include "platform/ui/headless.h"
#include "platform/ui/qt/qt_form.h"

#include <algorithm>
#include <string>
#include "find_box_check.h"

namespace kelvora {
namespace {

QString picture_path(const QString& name) {
  return QDir(qEnvironmentVariable("KELVORA_PICTURE_DIR", QDir::tempPath())).filePath(name);
}

class AllModelsQt : public acdatatest::AcdataTest {
 protected:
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
  area.resize(1000, 600);
  area.show();
  gui::AllModelsWindow* w = gui::ALL_MODELS_OPEN_WINDOW(&area);
  ASSERT_NE(w, nullptr);
  w->open_find();
  QApplication::processEvents();
  testing_gui::EXPECT_FIND_BOX_AS_REQUESTED(w);
  for (QDialog* d : w->findChildren<QDialog*>()) d->close();
  QApplication::processEvents();
}

TEST_F(AllModelsQt, SummaryEditApplyAndBack) {
  QMdiArea area;
  area.resize(1000, 600);
  area.show();
  gui::AllModelsWindow* w = gui::ALL_MODELS_OPEN_WINDOW(&area);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(gui::ALL_MODELS_OPEN_WINDOW(&area), w) << "one window at a time";
  EXPECT_EQ(area.subWindowList().size(), 1);
  ASSERT_EQ(w->tree()->topLevelItemCount(), 10);
  EXPECT_EQ(w->tree()->topLevelItem(0)->text(0), "SGEN");
  EXPECT_EQ(w->tree()->topLevelItem(9)->text(0), "AGC");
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
  area.resize(1000, 600);
  area.show();
  gui::AllModelsWindow* w = gui::ALL_MODELS_OPEN_WINDOW(&area);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->choose("SGEN"));
  QApplication::processEvents();
  ASSERT_EQ(EF.NCOL, 13);
  constexpr int kRows = 400;
  int status = 0;
  EFRM_ALLOC(kRows, status);
  ASSERT_EQ(status, 0);
  EF.SZREP[1] = kRows;
  for (int r = 1; r <= kRows; ++r) {
    EF.row(r).key = "K" + std::to_string(10000 + r);
    for (int j = 1; j <= 12; ++j) EF.row(r).V[static_cast<std::size_t>(j)] = "ABCDEFGHIJKLMNO";
  }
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
}

}  // namespace
}  // namespace kelvora
