// The bus split and merge, case comparison, DC link and group dialogs in
// their Qt form on the offscreen platform: each window comes up with its
// caption and controls, and what a user does with the widgets reaches the
// case as it does through the headless form.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <string>

#include "../../fixtures/qt_app.h"
#include "../dialogs_test_support.h"
#include "dialogs/network/bus_split.h"
#include "dialogs/network/case_compare.h"
#include "dialogs/network/dclink_dlg.h"
#include "dialogs/network/group_dlg.h"
#include "platform/ui/qt/qt_form.h"

namespace kelvora::dlgtest {
namespace {

template <class W>
W* widget(const ui::Dialog& d, int id) {
  return qobject_cast<W*>(ui::qtform::DLG_WIDGET(d, id));
}

// Clicks a button and lets the queued refreshes of the widgets run.
void press(QWidget* dlg, const QString& text) {
  // The whole caption must match, and the first match wins. Clicking a disabled QPushButton does
  // nothing, so callers check the effect of the click and not only that press returned.
  for (auto* b : dlg->findChildren<QPushButton*>()) {
    if (b->text() != text) continue;
    b->click();
    QApplication::processEvents();
    // Leaves the loop at once: the click may have closed the dialog, so the remaining pointers in
    // the list are not touched again.
    return;
  }
  ADD_FAILURE() << "no button " << text.toStdString();
}

// Runs act on the modal dialog once it is up, then the opener; a dialog left
// open by a failed check is closed after a while.
void with_modal(const std::function<void(QDialog*)>& act, const std::function<void()>& open) {
  bool acted = false;
  // A zero timer fires only when an event loop runs, here the modal loop started inside open(). It
  // must be queued before open(), which does not return until the dialog is closed.
  QTimer::singleShot(0, [&] {
    acted = true;
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // A failed ASSERT returns from this callback only, so with_modal goes on.
    ASSERT_NE(dlg, nullptr);
    act(dlg);
  });
  const testqt::ModalCloser closer(10000);
  open();
  // acted is set before any check, so this proves that the callback ran, not that act succeeded.
  EXPECT_TRUE(acted);
}

void choose(QComboBox* combo, const QString& prefix) {
  // Callers pass the result of a search that may have found nothing; the null pointer is reported
  // here.
  ASSERT_NE(combo, nullptr);
  for (int k = 0; k < combo->count(); ++k) {
    if (!combo->itemText(k).startsWith(prefix)) continue;
    combo->setCurrentIndex(k);
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the signal
    // is sent by hand for handlers connected to it.
    emit combo->activated(k);
    QApplication::processEvents();  // the widgets show the engine's values once queued refreshes ran
    return;
  }
  ADD_FAILURE() << "no item " << prefix.toStdString();
}

class NetworkDialogsQt : public DialogTest {
 protected:
  // Runs once before the first test of the suite, since Qt needs its application object before any
  // widget is built.
  static void SetUpTestSuite() { testqt::ensure_qt_app(); }
  void SetUp() override {
    DialogTest::SetUp();
    ui::qtform::QT_FORM_INSTALL();
    // A fatal failure here skips the test body, but TearDown still runs and uninstalls the form.
    ASSERT_EQ(open_split_case(), 0);
  }
  void TearDown() override { ui::qtform::QT_FORM_UNINSTALL(); }
};

TEST_F(NetworkDialogsQt, BusSplitMovesWhatTheUserChose) {
  const CaseTotals before = case_totals();
  with_modal(
      [](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Bus Split Dialog Box");
        QComboBox* bus = nullptr;
        for (auto* c : dlg->findChildren<QComboBox*>()) bus = c;
        // Five blanks before the 2 keep the prefix from matching a right-aligned 12, which has one
        // blank fewer.
        choose(bus, "     2");
        // The source list is recognised by having items, so the search must come after the bus is
        // chosen.
        QListWidget* original = nullptr;
        for (auto* l : dlg->findChildren<QListWidget*>())
          if (l->count() > 0) original = l;
        ASSERT_NE(original, nullptr);
        EXPECT_EQ(original->count(), 11);
        for (int k = 0; k < original->count(); ++k)
          if (original->item(k)->text().startsWith("LOAD ID 2")) original->item(k)->setSelected(true);
        QApplication::processEvents();
        press(dlg, "Move -->");
        // Going from 11 to 10 shows that exactly one item left the list.
        EXPECT_EQ(original->count(), 10);
        press(dlg, "Apply");
        press(dlg, "Close");
      },
      [] { BUSSPLIT_DIALOG_OPEN(); });
  // The split-off part is looked up as main number 2 with sub-number 1. It must hold one element,
  // the moved load, while the case totals stay as they were.
  const int n = BUS_FIND_INDEX(EXTNUM{2, 1});
  ASSERT_GT(n, 0);
  EXPECT_EQ(BUSSPLIT_ELEMENT_ENTRIES(n).size(), 1u);
  EXPECT_EQ(case_totals(), before);
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

TEST_F(NetworkDialogsQt, BusMergeShowsItsTwoLists) {
  with_modal(
      [](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Bus Merge Dialog Box");
        const auto combos = dlg->findChildren<QComboBox*>();
        // Fatal, because the next lines index both combos.
        ASSERT_EQ(combos.size(), 2);
        EXPECT_EQ(combos[0]->count(), 4);
        EXPECT_EQ(combos[1]->count(), 4);
        press(dlg, "Close");
      },
      [] { BUSMERGE_DIALOG_OPEN(); });
}

TEST_F(NetworkDialogsQt, CompareOptionsShowTheDefaults) {
  // The options are global, so they are reset first and earlier tests cannot change the expected
  // texts.
  COMPARE_CASES_DEFAULTS();
  with_modal(
      [](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Power Flow Comparison");
        QStringList texts;
        for (auto* e : dlg->findChildren<QLineEdit*>()) texts << e->text();
        // contains compares whole strings, so the leading blank is part of the expected text.
        EXPECT_TRUE(texts.contains(" 0.0050"));
        EXPECT_TRUE(texts.contains(" 1.0000"));
        EXPECT_TRUE(texts.contains(" 0.5000"));
        press(dlg, "OK");
      },
      [] { PF_COMPARE_DIALOG(); });
  EXPECT_TRUE(IS_TRUE(COMPARE_OK_FLAG));
  EXPECT_TRUE(IS_TRUE(COMPARE_OPTIONS.replace));
}

TEST_F(NetworkDialogsQt, DcDataOpensInNewLinkModeAndTheReportListLists) {
  with_modal(
      [](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "DC Data");
        bool value_label = false;
        for (auto* l : dlg->findChildren<QLabel*>()) value_label = value_label || l->text() == "Value";
        EXPECT_TRUE(value_label);
        // Stays false when no button has this caption, so a missing button fails the check as well
        // as an unchecked one.
        bool current_rec = false;
        for (auto* r : dlg->findChildren<QRadioButton*>())
          if (r->text() == "Current / Rectifier") current_rec = r->isChecked();
        EXPECT_TRUE(current_rec);
        press(dlg, "Close");
      },
      [] {
        DclinkRequest menu;
        DCLINK_DIALOG_OPEN(menu);
      });
  with_modal(
      [](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "DC Link Report Selection List");
        const auto combos = dlg->findChildren<QComboBox*>();
        ASSERT_EQ(combos.size(), 1);
        EXPECT_EQ(combos[0]->count(), 1);
        press(dlg, "Cancel");
      },
      [] { DCLINK_REPORT_DIALOG_OPEN(); });
}

TEST_F(NetworkDialogsQt, GroupDefinitionAddsAnAreaAndApplies) {
  int status = 0;
  // Groups are global too; starting from none makes the new one number 1, as checked below.
  GROUP_CLEAR_ALL(status);
  with_modal(
      [](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Group Definition Data");
        for (auto* r : dlg->findChildren<QRadioButton*>())
          if (r->text() == "Area") r->click();
        QApplication::processEvents();
        // The element combo is known by its content: a single item for area 1. That holds only
        // after the Area click has been processed.
        QComboBox* element = nullptr;
        for (auto* c : dlg->findChildren<QComboBox*>())
          if (c->count() == 1 && c->itemText(0).startsWith("    1/")) element = c;
        choose(element, "    1/");
        // Spelled as on the button, since press compares the full caption.
        press(dlg, "Add to Elements List Bellow");
        press(dlg, "Apply");
        press(dlg, "Close");
      },
      [&status] { GROUP_DIALOG_OPEN(status); });
  // GROUP is indexed from 1, its LISTA from 0.
  EXPECT_EQ(GROUP[1].NLISTA, 1);
  EXPECT_EQ(GROUP[1].LISTA[0], 1);
  // Only the area was added, so bus 3 gets its group through area 1.
  EXPECT_EQ(BUS_GET_GROUP(BUS_FIND_INDEX(EXTNUM{3, 0})), 1);
  GROUP_CLEAR_ALL(status);
}

}  // namespace
}  // namespace kelvora::dlgtest
