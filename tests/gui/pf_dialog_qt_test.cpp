// The execution-controls dialog in its Qt form on the offscreen platform:
// the widgets show the normal option set, and what a user does with them
// (typing, ticking, choosing, pressing Run) is what Run stores.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <string>

#include "core/params.h"
#include "core/run_flags.h"
#include "network/groups/area.h"
#include "platform/ui/headless.h"
#include "platform/ui/qt/qt_form.h"
#include "reports/udt.h"
#include "dialogs/steady/pfdlg.h"
#include "../fixtures/qt_app.h"

namespace kelvora {
namespace {

// Tests a modal dialog from within its own event loop. Each test sets fields of PF_SETTINGS,
// queues a zero-delay timer and then calls PF_CTRL_DIALOG_OPEN; the timer's lambda finds the
// active modal dialog, works its widgets and ends it with Run or a plain close. Checks after the
// call returns read the same globals to see what was stored. The fixture resets the shared flags
// before each test and puts the settings back afterwards.
void ensure_app() { testqt::ensure_qt_app(); }

QGroupBox* group(QWidget* dlg, const QString& title) {
  for (auto* g : dlg->findChildren<QGroupBox*>())
    if (g->title() == title) return g;
  ADD_FAILURE() << "no group " << title.toStdString();
  return nullptr;
}

template <class W>
W* child(QWidget* parent, const QString& text) {
  // A null parent stays silent because group() has already recorded the failure, so
  // child(group(...), ...) reports a missing group once.
  if (parent == nullptr) return nullptr;
  for (auto* w : parent->findChildren<W*>())
    if (w->text() == text) return w;
  ADD_FAILURE() << "no control " << text.toStdString();
  return nullptr;
}

// Replaces the text of a field as a user does: select all, then type.
void type(QLineEdit* e, const QString& text) {
  ASSERT_NE(e, nullptr);
  e->setFocus();
  e->selectAll();
  // Key code 0 leaves the field only the event's text to insert, one character at a time: "2.9"
  // arrives as three presses. The first replaces the selection.
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(e, &press);
  }
}

class PfControlsDialogQt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_app(); }
  void SetUp() override {
    ui::qtform::QT_FORM_INSTALL();
    ui::BOXES_SHOWN_CLEAR();
    // Copies all the sets before a test edits them, so TearDown can restore the whole table.
    saved_ = PF_SETTINGS;
    RUN_PERMIT_FLAG.store(L_FALSE);
    DIALOG_OPEN_FLAG.store(L_FALSE);
    AREA_SET_INTERCHANGE_FLAG(L_FALSE);
    UDT_COUNT = 0;
  }
  void TearDown() override {
    ui::qtform::QT_FORM_UNINSTALL();
    PF_SETTINGS = saved_;
  }
  PF_SETTINGS_SETS saved_{};
};

TEST_F(PfControlsDialogQt, WidgetsShowTheSetAndRunStoresWhatTheUserDid) {
  // A reference into the global table, so the checks at the end read what Run stored.
  PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
  n.ITER_TAP = 1000;
  n.ITER_GEN_QLIM = 2;
  n.FLAT_START = L_FALSE;
  n.DISCRETE_TAP = L_TRUE;
  n.LOAD_MODEL_P = 0;
  n.INTERCHANGE = L_TRUE;
  bool acted = false;
  // Must be queued before the open call, which returns only when the dialog ends. The captured
  // locals outlive the lambda for the same reason.
  QTimer::singleShot(0, [&] {
    acted = true;
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // A failed ASSERT leaves only this lambda; the dialog stays open until the closer ends it.
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Power Flow Execution Controls (Newton)");
    QGroupBox* transformer = group(dlg, "Transformer Control");
    QGroupBox* generator = group(dlg, "Generator Control");
    ASSERT_NE(transformer, nullptr);
    ASSERT_NE(generator, nullptr);
    const auto tap_fields = transformer->findChildren<QLineEdit*>();
    const auto qlim_fields = generator->findChildren<QLineEdit*>();
    ASSERT_EQ(tap_fields.size(), 1);
    ASSERT_EQ(qlim_fields.size(), 1);
    EXPECT_EQ(tap_fields[0]->text(), "***");
    EXPECT_EQ(qlim_fields[0]->text(), "2");
    auto* discrete = child<QCheckBox>(transformer, "Discrete Tap Control");
    ASSERT_NE(discrete, nullptr);
    EXPECT_TRUE(discrete->isChecked());
    auto* interchange = child<QCheckBox>(group(dlg, "Interchange Control"), "Interchange Control");
    ASSERT_NE(interchange, nullptr);
    // SetUp cleared the area interchange flag, so the box is disabled and unticked although the
    // set holds L_TRUE.
    EXPECT_FALSE(interchange->isEnabled());
    EXPECT_FALSE(interchange->isChecked());
    auto* original = child<QRadioButton>(group(dlg, "MW Load Model"), "Original");
    ASSERT_NE(original, nullptr);
    EXPECT_TRUE(original->isChecked());
    // What the user does.
    type(tap_fields[0], "2.9");
    auto* flat = child<QCheckBox>(group(dlg, "Initiallization"), "Flat Start");
    ASSERT_NE(flat, nullptr);
    flat->click();
    auto* constant_i = child<QRadioButton>(group(dlg, "MW Load Model"), "Constant I");
    ASSERT_NE(constant_i, nullptr);
    constant_i->click();
    auto* run = child<QPushButton>(dlg, "Run");
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->isDefault());
    run->click();
  });
  // A failed check must not leave the dialog waiting.
  const testqt::ModalCloser closer(10000);
  PF_CTRL_DIALOG_OPEN(0);
  EXPECT_TRUE(acted);
  EXPECT_TRUE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  // The typed 2.9 loses its fraction; rounding would have given 3.
  EXPECT_EQ(n.ITER_TAP, 2);
  EXPECT_EQ(n.ITER_GEN_QLIM, 2);
  EXPECT_EQ(n.FLAT_START, L_TRUE);
  EXPECT_EQ(n.LOAD_MODEL_P, 2);
  EXPECT_EQ(n.DISCRETE_TAP, L_TRUE);
  // The disabled box showed unticked, yet Run must not write that over the stored L_TRUE.
  EXPECT_EQ(n.INTERCHANGE, L_TRUE);
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

TEST_F(PfControlsDialogQt, ClosingTheWindowStoresNothing) {
  PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
  n.FLAT_START = L_FALSE;
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Power Flow Execution Controls (SDPF)");
    auto* flat = child<QCheckBox>(group(dlg, "Initiallization"), "Flat Start");
    ASSERT_NE(flat, nullptr);
    // Makes an edit that closing has to discard; without it the L_FALSE check below would prove
    // nothing.
    flat->click();
    dlg->close();
  });
  const testqt::ModalCloser closer(10000);
  PF_CTRL_DIALOG_OPEN(1);
  EXPECT_EQ(n.FLAT_START, L_FALSE);
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
}

}  // namespace
}  // namespace kelvora
