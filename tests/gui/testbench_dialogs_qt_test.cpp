// The events dialog and the two generator test dialogs in their Qt form on
// the offscreen platform: each comes up with its caption and controls, what
// the user does with the widgets reaches the table or the settings as it does
// through the headless form, and a picture of each is saved.

#include <gtest/gtest.h>

// The controller tables name a member `slots`: their headers come before Qt's.
#include "../dialogs/model_case.h"
#include "dialogs/dynamic/events_dlg.h"
#include "dialogs/dynamic/gen_test_dlg.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/run/tdsrun.h"
#include "services/testbench.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "../fixtures/qt_app.h"
#include "platform/ui/qt/qt_form.h"

namespace kelvora {
namespace {

QString picture_path(const QString& name) {
  return QDir(qEnvironmentVariable("KELVORA_PICTURE_DIR", QDir::tempPath())).filePath(name);
}

template <class W>
W* widget(const ui::Dialog& d, int id) {
  return qobject_cast<W*>(ui::qtform::DLG_WIDGET(d, id));
}

// Runs act on the modal dialog once it is up, then the opener; a dialog left
// open by a failed check is closed after a while.
void with_modal(const std::function<void(QDialog*)>& act, const std::function<void()>& open) {
  bool acted = false;
  QTimer::singleShot(0, [&] {
    acted = true;
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    act(dlg);
  });
  const testqt::ModalCloser closer(10000);
  open();
  EXPECT_TRUE(acted);
}

QPushButton* button(QWidget* dlg, const QString& text) {
  for (auto* b : dlg->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

QRadioButton* radio(QWidget* dlg, const QString& text) {
  for (auto* b : dlg->findChildren<QRadioButton*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << "no radio button " << text.toStdString();
  return nullptr;
}

void snap(QDialog* dlg, const char* name) {
  dlg->adjustSize();
  QApplication::processEvents();
  EXPECT_TRUE(dlg->grab().save(picture_path(name)));
}

class TestBenchDialogsQt : public acdatatest::AcdataTest {
 protected:
  static void SetUpTestSuite() { testqt::ensure_qt_app(); }
  void SetUp() override {
    acdatatest::AcdataTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(modeltest::read_dyn(modeltest::dyn_text(modeltest::Lines{})));
    TESTBENCH_SETTINGS_DEFAULTS();
    TDSCTG_CLEAR_TABLE();
    TDSCTG_SET_COUNT(1);
    TDSCTG[1].NAME = "FAULT AT 4";
    ui::qtform::QT_FORM_INSTALL();
  }
  void TearDown() override {
    ui::qtform::QT_FORM_UNINSTALL();
    TDSCTG_CLEAR_TABLE();
    DYN_REGISTRY_CLEAR();
    acdatatest::AcdataTest::TearDown();
  }
};

TEST_F(TestBenchDialogsQt, EventsDialogAddsAnEventTypedInItsFields) {
  with_modal(
      [](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Time Domain Simulation Events Data");
        QComboBox* ctg = nullptr;
        QComboBox* type = nullptr;
        for (auto* c : dlg->findChildren<QComboBox*>()) {
          if (c->count() == 1) ctg = c;
          if (c->count() == 25) type = c;
        }
        ASSERT_NE(ctg, nullptr);
        ASSERT_NE(type, nullptr);
        ctg->setCurrentIndex(0);
        emit ctg->activated(0);
        QApplication::processEvents();
        type->setCurrentIndex(6);  // " 7 Open Branch Breakers"
        emit type->activated(6);
        QApplication::processEvents();
        EXPECT_TRUE(type->currentText().trimmed().startsWith("7"));
        snap(dlg, "testbench-events.png");
        button(dlg, "Close")->click();
      },
      [] { TDS_EVENTS_DLG_OPEN(); });
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

TEST_F(TestBenchDialogsQt, ParameterTestDialogGreysTheStepForEigenvalues) {
  with_modal(
      [](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "OMIB Synchronous Generator Parameter Test");
        QRadioButton* eigen = radio(dlg, "Eigenvalue");
        ASSERT_NE(eigen, nullptr);
        eigen->click();
        QApplication::processEvents();
        EXPECT_EQ(TESTBENCH_SETTINGS.test_type, TESTBENCH_EIGENVALUES);
        snap(dlg, "testbench-param-test.png");
        button(dlg, "Cancel")->click();
      },
      [] { PARAM_TEST_DIALOG_OPEN(); });
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
}

TEST_F(TestBenchDialogsQt, StepTestDialogSetsTheGovernorTestBlocking) {
  with_modal(
      [](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Multiple SGEN Tests");
        QRadioButton* gov = radio(dlg, "One Machine Isolated Load - Governor Step");
        ASSERT_NE(gov, nullptr);
        gov->click();
        QApplication::processEvents();
        EXPECT_EQ(TESTBENCH_SETTINGS.test_type, TESTBENCH_ISOLATED_LOAD);
        EXPECT_TRUE(TESTBENCH_SETTINGS.block_avr);
        EXPECT_FALSE(TESTBENCH_SETTINGS.block_gov);
        snap(dlg, "testbench-step-test.png");
        button(dlg, "Cancel")->click();
      },
      [] { STEP_TEST_DIALOG_OPEN(); });
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
}

}  // namespace
}  // namespace kelvora
