// The definition dialogs in their Qt form on the offscreen platform: what a
// user does with the widgets reaches the tables, and the widgets show them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <string>

#include "../files/ieee14_case.h"
#include "core/run_flags.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "network/groups/monitreg.h"
#include "platform/ui/headless.h"
#include "platform/ui/qt/qt_form.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "shell/ud_dialogs.h"
#include "../fixtures/definitions.h"
#include "../fixtures/qt_app.h"

namespace kelvora {
namespace {

// Searches the whole subtree under parent and takes the first control of type W whose text is
// exactly the one given. A miss adds a non-fatal failure and gives null. A null parent gives null
// at once, so a failed group lookup passed in here is reported a single time.
template <class W>
W* child(QWidget* parent, const QString& text) {
  if (parent == nullptr) return nullptr;
  for (auto* w : parent->findChildren<W*>())
    if (w->text() == text) return w;
  ADD_FAILURE() << "no control " << text.toStdString();
  return nullptr;
}

// The same search by box title. Narrowing to one group first matters where controls are picked by
// type alone, as the combo boxes are.
QGroupBox* group(QWidget* dlg, const QString& title) {
  for (auto* g : dlg->findChildren<QGroupBox*>())
    if (g->title() == title) return g;
  ADD_FAILURE() << "no group " << title.toStdString();
  return nullptr;
}

// Widgets follow the dialog's values once the queued refresh has run.
void settle() { QApplication::processEvents(); }

// Chooses the first item of a combo that starts with prefix, as a user does.
void choose(QComboBox* combo, const QString& prefix) {
  ASSERT_NE(combo, nullptr);
  for (int i = 0; i < combo->count(); ++i) {
    // The prefix is compared with its leading blanks, so "     2" does not match an item that
    // begins "    12".
    if (combo->itemText(i).startsWith(prefix)) {
      combo->setCurrentIndex(i);
      // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
      // the signal is raised by hand.
      emit combo->activated(i);
      settle();
      return;
    }
  }
  ADD_FAILURE() << "no item " << prefix.toStdString();
}

// Gives each test the IEEE 14-bus case and installs the Qt forms for as long as the test runs.
// Definitions are reset in both SetUp and TearDown, so they neither come in from an earlier test
// nor go on to a later one.
class DefinitionDialogsQt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testqt::ensure_qt_app(); }
  void SetUp() override {
    ui::qtform::QT_FORM_INSTALL();
    ui::BOXES_SHOWN_CLEAR();
    DIALOG_OPEN_FLAG.store(L_FALSE);
    int s = 0;
    filestest::build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    FILE_KIND_SET_LOADED("PFD");
    reset();
  }
  void TearDown() override {
    ui::qtform::QT_FORM_UNINSTALL();
    reset();
  }
  static void reset() { testdefs::reset_definitions(); }
  // Runs `act` on the dialog once it is shown; a failed check must not leave it waiting.
  static bool shown(const std::function<void(QDialog*)>& act, const std::function<void()>& open) {
    bool acted = false;
    // Queued before open(), because open() blocks in the modal dialog's own event loop and the
    // timer fires inside that loop.
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dlg == nullptr) return;
      // Set before act runs: true means that the dialog came up, not that act got to its end,
      // since a failed ASSERT returns from act alone.
      acted = true;
      act(dlg);
    });
    const testqt::ModalCloser closer(10000);
    open();
    return acted;
  }
};

TEST_F(DefinitionDialogsQt, VariableDefinedWithTheWidgets) {
  const bool acted = shown(
      [](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "User Defined Variable Specification");
        QGroupBox* spec = group(dlg, "UDV Specification");
        ASSERT_NE(spec, nullptr);
        // The name field: the Type box's own text field is not one.
        QList<QLineEdit*> fields;
        for (auto* e : spec->findChildren<QLineEdit*>())
          if (qobject_cast<QComboBox*>(e->parentWidget()) == nullptr) fields.push_back(e);
        ASSERT_EQ(fields.size(), 1);
        fields[0]->setText("gen");
        // setText emits textChanged but not textEdited, so the signal for typing is sent by hand.
        emit fields[0]->textEdited("gen");
        settle();
        choose(spec->findChild<QComboBox*>(), "PG");
        QGroupBox* comp = group(dlg, "Component Specification");
        ASSERT_NE(comp, nullptr);
        QComboBox* buses = nullptr;
        for (auto* c : comp->findChildren<QComboBox*>())
          if (c->count() > 0) buses = c;
        ASSERT_NE(buses, nullptr);
        choose(buses, "     2");
        // The text must match exactly, so "Bellow" follows the button's own spelling.
        auto* add_component = child<QPushButton>(comp, "Add Component to List Bellow");
        ASSERT_NE(add_component, nullptr);
        add_component->click();
        settle();
        auto* add_udv = child<QPushButton>(dlg, "Add New UDV");
        ASSERT_NE(add_udv, nullptr);
        add_udv->click();
        settle();
        auto* list = group(dlg, "UDV List")->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 1);
        // The name typed as "gen" is listed in capitals, and the trailing blanks are part of the
        // compared text.
        EXPECT_EQ(list->item(0)->text(), "GEN        PG        ");
        child<QPushButton>(dlg, "Close")->click();
      },
      [] {
        int s = 0;
        UDV_DIALOG_OPEN(s);
      });
  EXPECT_TRUE(acted);
  ASSERT_EQ(UDV_COUNT, 1);
  EXPECT_EQ(UDVCP[UDV[1].FIRST].BUS1, (EXTNUM{2, 0}));
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());
}

TEST_F(DefinitionDialogsQt, TableDialogShowsItsTypesAndCloses) {
  const bool acted = shown(
      [](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "User Defined Report Data");
        QGroupBox* spec = group(dlg, "UDR Specification");
        ASSERT_NE(spec, nullptr);
        const auto combos = spec->findChildren<QComboBox*>();
        ASSERT_GE(combos.size(), 2);
        EXPECT_EQ(combos[0]->count(), 15);
        EXPECT_FALSE(combos[0]->isEnabled());
        EXPECT_TRUE(child<QRadioButton>(dlg, "Columns")->isChecked());
        EXPECT_FALSE(child<QPushButton>(dlg, "Save")->isEnabled());
        child<QRadioButton>(dlg, "Rows")->click();
        settle();
        child<QPushButton>(dlg, "Close")->click();
      },
      [] {
        int s = 0;
        UDT_DIALOG_OPEN(s);
      });
  EXPECT_TRUE(acted);
  // Clicking Rows and then Close, without Save, is enough to change the layout; false stands for
  // Rows.
  EXPECT_FALSE(UDT_GET_LAYOUT());
  // The layout outlives the dialog, so it is set back to Columns for the tests that follow.
  UDT_SET_LAYOUT(true);
}

TEST_F(DefinitionDialogsQt, FilterAddedWithTheWidgets) {
  const bool acted = shown(
      [](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Report Filter Data Editing");
        auto* add = child<QPushButton>(dlg, "Add to List ->");
        ASSERT_NE(add, nullptr);
        EXPECT_FALSE(add->isEnabled());
        // Choosing System enables the Add button by itself; no further item has to be picked.
        child<QRadioButton>(dlg, "System")->click();
        settle();
        EXPECT_TRUE(add->isEnabled());
        add->click();
        settle();
        auto* list = group(dlg, "List of Active Filters")->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 1);
        child<QPushButton>(dlg, "Close")->click();
      },
      [] { REPFILTER_DIALOG_OPEN(); });
  EXPECT_TRUE(acted);
  EXPECT_EQ(MONITREG_COUNT(), 1);
}

}  // namespace
}  // namespace kelvora
