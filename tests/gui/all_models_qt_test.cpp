// The all-models window in its Qt form on the offscreen platform: Edit >
// Dynamic Data > All Models opens one window; choosing SGEN lists the
// fixture's machines; Edit on an exciter cell shows its Name/Value rows, a
// value typed in place and applied is stored, and Back shows the summary.

#include <gtest/gtest.h>

// The controller tables name a member `slots`: their headers come before Qt's.
#include "../dialogs/model_case.h"
#include "dialogs/dynamic/ef_store.h"

#include <QAbstractButton>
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
#include "platform/ui/qt/qt_form.h"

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
  struct Box {
    const char* text;
    bool checked;
    bool enabled;
  };
  const Box boxes[] = {{"Match &whole word only", true, true}, {"Match &case", false, false}, {"&Down", true, true},
                       {"&Up", false, true}};
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.text);
    QAbstractButton* found = nullptr;
    for (QDialog* d : w->findChildren<QDialog*>())
      for (QAbstractButton* button : d->findChildren<QAbstractButton*>())
        if (button->text() == b.text) found = button;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->isChecked(), b.checked);
    EXPECT_EQ(found->isEnabled(), b.enabled);
  }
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

}  // namespace
}  // namespace kelvora
