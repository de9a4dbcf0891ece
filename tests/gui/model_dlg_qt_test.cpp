// The Dynamic Models Data dialog in its Qt form on the offscreen platform:
// the six pages show the machine of bus 1 with the titles of its models,
// and a value typed on the exciter page and applied is what the slot holds.

#include <gtest/gtest.h>

// The controller tables name a member `slots`: their headers come before Qt's.
#include "../dialogs/model_case.h"
#include "dialogs/dynamic/model_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "../fixtures/qt_app.h"
#include "platform/ui/qt/qt_form.h"

namespace kelvora {
namespace {

// Pictures fall back to the temporary folder, so a run without KELVORA_PICTURE_DIR can still save
// them.
QString picture_path(const QString& name) {
  return QDir(qEnvironmentVariable("KELVORA_PICTURE_DIR", QDir::tempPath())).filePath(name);
}

// The match is on the exact text, so "50" does not find a field showing "50.0000000". The edit
// inside an editable combo box is skipped by its parent. A miss records a test failure and returns
// null, so a bare call already serves as a check.
QLineEdit* field_showing(QWidget* w, const QString& text) {
  for (auto* e : w->findChildren<QLineEdit*>())
    if (e->isVisible() && e->isEnabled() && e->text() == text && qobject_cast<QComboBox*>(e->parentWidget()) == nullptr)
      return e;
  ADD_FAILURE() << "no field showing " << text.toStdString();
  return nullptr;
}

// Unlike field_showing, a miss is silent here, so the caller has to test the result.
bool label_showing(QWidget* w, const QString& text) {
  for (auto* l : w->findChildren<QLabel*>())
    if (l->isVisible() && l->text().trimmed() == text) return true;
  return false;
}

// Sends one key press per character, so the field takes the text as user input, which setText
// would not do. The selection makes the first character replace the old value. The assertion on
// null leaves only this helper, not the calling test.
void type(QLineEdit* e, const QString& text) {
  ASSERT_NE(e, nullptr);
  e->setFocus();
  e->selectAll();
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(e, &press);
  }
}

class ModelDialogQt : public acdatatest::AcdataTest {
 protected:
  static void SetUpTestSuite() { testqt::ensure_qt_app(); }
  void SetUp() override {
    acdatatest::AcdataTest::SetUp();
    // A fatal failure inside a helper returns only from that helper; this wrapper also ends SetUp,
    // before the Qt form is installed.
    ASSERT_NO_FATAL_FAILURE(modeltest::read_dyn(modeltest::dyn_text(modeltest::Lines{})));
    ui::qtform::QT_FORM_INSTALL();
  }
  void TearDown() override {
    ui::qtform::QT_FORM_UNINSTALL();
    DYN_REGISTRY_CLEAR();
    acdatatest::AcdataTest::TearDown();
  }
};

TEST_F(ModelDialogQt, PagesShowTheModelsAndApplyStoresTheTypedValue) {
  bool acted = false;
  // Queued before the dialog opens, because MODEL_DIALOG_OPEN does not return until the dialog
  // closes; the timer fires inside its event loop.
  QTimer::singleShot(0, [&] {
    acted = true;
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Dynamic Models Data");
    dlg->resize(1000, 560);
    auto* tabs = dlg->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 6);
    const char* titles[6] = {"Sync. Mach.", "AVR", "PSS", "OEL", "UEL", "Governor"};
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(tabs->tabText(k), titles[k]);
      tabs->setCurrentIndex(k);
      QApplication::processEvents();
      EXPECT_TRUE(dlg->grab().save(picture_path(QString("model_dlg_%1.png").arg(k + 1))));
    }
    // The loop ended on the Governor page. Widgets on a hidden page are not visible, so
    // field_showing needs the AVR page in front.
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
    QWidget* avr = tabs->currentWidget();
    QLineEdit* gain = field_showing(avr, "50.0000000");
    // The page shows the model's titles and values, no tooltips.
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->toolTip(), QString());
    field_showing(avr, "0.0500000");
    type(gain, "80");
    QApplication::processEvents();
    EXPECT_TRUE(label_showing(dlg, "Press apply to save AVR model changes."));
    EXPECT_TRUE(dlg->grab().save(picture_path("model_dlg_avr_typed.png")));
    QPushButton* apply = nullptr;
    for (auto* b : dlg->findChildren<QPushButton*>())
      if (b->text() == "Apply") apply = b;
    ASSERT_NE(apply, nullptr);
    EXPECT_TRUE(apply->isEnabled());
    apply->click();
    QApplication::processEvents();
    // The typed "80" comes back with seven decimals once applied.
    EXPECT_NE(field_showing(avr, "80.0000000"), nullptr);
    for (auto* b : dlg->findChildren<QPushButton*>())
      if (b->text() == "Close") b->click();
  });
  const testqt::ModalCloser closer(20000);
  DATA_DIALOG_REQUEST request;
  request.bus = EXTNUM{1, 0};
  request.origin = DLG_ORIGIN_ELEMENT;
  MODEL_DIALOG_OPEN(request);
  // Catches a callback that never ran, whose checks would otherwise be skipped unnoticed.
  EXPECT_TRUE(acted);
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
  // Reads the stored model data itself, not the text of the field.
  EXPECT_DOUBLE_EQ(REGT.at(modeltest::slot_of(1)).Entered[1], 80.0);
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());
}

}  // namespace
}  // namespace kelvora
