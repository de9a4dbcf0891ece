// The AC Data dialog in its Qt form on the offscreen platform: every page is
// shown on the tab control with the bus's values, and what a user types on
// the Bus and Branch pages is what Apply stores.

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <string>

#include "../dialogs/acdata_case.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/ui/qt/qt_form.h"
#include "../fixtures/qt_app.h"

namespace kelvora {
namespace {

QLineEdit* field_showing(QWidget* w, const QString& text) {
  for (auto* e : w->findChildren<QLineEdit*>())
    if (e->isVisible() && e->text() == text && qobject_cast<QComboBox*>(e->parentWidget()) == nullptr) return e;
  ADD_FAILURE() << "no field showing " << text.toStdString();
  return nullptr;
}

QPushButton* button(QWidget* w, const QString& text) {
  for (auto* b : w->findChildren<QPushButton*>())
    if (b->isVisible() && b->text() == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// Replaces the text of a field as a user does: select all, then type.
void type(QLineEdit* e, const QString& text) {
  ASSERT_NE(e, nullptr);
  e->setFocus();
  e->selectAll();
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(e, &press);
  }
}

// Where the pictures go: KELVORA_PICTURE_DIR when set, else the temporary folder.
QString picture_path(const QString& name) {
  const QString dir = qEnvironmentVariable("KELVORA_PICTURE_DIR", QDir::tempPath());
  return QDir(dir).filePath(name);
}

class AcdataDialogQt : public acdatatest::AcdataTest {
 protected:
  static void SetUpTestSuite() { testqt::ensure_qt_app(); }
  void SetUp() override {
    acdatatest::AcdataTest::SetUp();
    ui::qtform::QT_FORM_INSTALL();
  }
  void TearDown() override {
    ui::qtform::QT_FORM_UNINSTALL();
    acdatatest::AcdataTest::TearDown();
  }
};

TEST_F(AcdataDialogQt, PagesShowTheBusAndApplyStoresWhatWasTyped) {
  bool acted = false;
  QTimer::singleShot(0, [&] {
    acted = true;
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "AC Data");
    dlg->resize(980, 620);
    auto* tabs = dlg->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 7);
    EXPECT_EQ(tabs->tabText(0), "Bus");
    EXPECT_EQ(tabs->tabText(4), "Branch");
    // Each page as the user sees it.
    const char* names[7] = {"bus", "gen", "load", "shunt", "branch", "area", "substation"};
    for (int k = 0; k < 7; ++k) {
      tabs->setCurrentIndex(k);
      QApplication::processEvents();
      EXPECT_TRUE(dlg->grab().save(picture_path(QString("acdata_%1.png").arg(names[k]))));
    }
    tabs->setCurrentIndex(0);
    QApplication::processEvents();
    // Bus 9: flat start, 19 Mvar of fixed shunt.
    QLineEdit* voltage = field_showing(dlg, "1.000 pu");
    field_showing(dlg, "19.000 MVAR");
    ASSERT_NE(voltage, nullptr);
    type(voltage, "1.015");
    QPushButton* apply = button(dlg, "Apply");
    ASSERT_NE(apply, nullptr);
    EXPECT_TRUE(apply->isEnabled());
    apply->click();
    QApplication::processEvents();
    EXPECT_EQ(voltage->text(), "1.015 pu");

    // Branch 9-14 chosen from the page's list of the bus's branches.
    tabs->setCurrentIndex(4);
    QApplication::processEvents();
    EXPECT_FALSE(apply->isEnabled());
    QComboBox* bus2 = nullptr;
    for (auto* c : tabs->currentWidget()->findChildren<QComboBox*>())
      if (c->isEditable()) bus2 = c;
    ASSERT_NE(bus2, nullptr);
    int row = -1;
    for (int i = 0; i < bus2->count(); ++i)
      if (bus2->itemText(i).startsWith("    14")) row = i;
    ASSERT_GE(row, 0);
    bus2->setCurrentIndex(row);
    emit bus2->activated(row);
    QApplication::processEvents();
    QLineEdit* x = field_showing(tabs->currentWidget(), "0.27038");
    ASSERT_NE(x, nullptr);
    type(x, "0.3");
    EXPECT_TRUE(dlg->grab().save(picture_path("acdata_branch_9_14.png")));
    QPushButton* branch_apply = button(tabs->currentWidget(), "Apply");
    ASSERT_NE(branch_apply, nullptr);
    branch_apply->click();
    QApplication::processEvents();
    // Bus 2 chosen in the bus box: its generating unit on the Gen page.
    QComboBox* bus_box = nullptr;
    for (auto* c : dlg->findChildren<QComboBox*>())
      if (c->isEditable() && c->isVisible() && !tabs->isAncestorOf(c)) bus_box = c;
    ASSERT_NE(bus_box, nullptr);
    int bus2_row = -1;
    for (int i = 0; i < bus_box->count(); ++i)
      if (bus_box->itemText(i).startsWith("     2 ")) bus2_row = i;
    ASSERT_GE(bus2_row, 0);
    bus_box->setCurrentIndex(bus2_row);
    emit bus_box->activated(bus2_row);
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
    field_showing(tabs->currentWidget(), "40.00 MW");
    EXPECT_TRUE(dlg->grab().save(picture_path("acdata_gen_bus2.png")));
    tabs->setCurrentIndex(2);
    QApplication::processEvents();
    field_showing(tabs->currentWidget(), "21.70 MW");
    EXPECT_TRUE(dlg->grab().save(picture_path("acdata_load_bus2.png")));
    QPushButton* close = button(dlg, "Close");
    ASSERT_NE(close, nullptr);
    close->click();
  });
  const testqt::ModalCloser closer(20000);
  DATA_DIALOG_REQUEST request = acdatatest::on_bus(9, ACDATA_PAGE_BUS);
  ACDATA_DIALOG_OPEN(request);
  EXPECT_TRUE(acted);
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
  const int i = BUS_FIND_INDEX(EXTNUM{9, 0});
  ASSERT_NE(i, 0);
  EXPECT_DOUBLE_EQ(BUS[i].UM, 1.015);
  const int k = BRANCH_FIND_BY_INDICES(i, BUS_FIND_INDEX(EXTNUM{14, 0}), FText<2>("1 "));
  ASSERT_NE(k, 0);
  // X 0.3 with R 0.12711: B = -0.3 / (0.12711^2 + 0.3^2).
  EXPECT_NEAR(BRANCH[k].B, -0.3 / (0.12711 * 0.12711 + 0.09), 1e-9);
  EXPECT_TRUE(ui::BOXES_SHOWN().empty()) << ui::BOXES_SHOWN().front().text;
}


// The bus box shows every bus line whole, in the box and in its list, as
// the tool bar's bus list does: IEEE 14's longest names ("Bus 1     HV")
// with their numbers.
TEST_F(AcdataDialogQt, TheBusBoxShowsWholeLines) {
  bool acted = false;
  QTimer::singleShot(0, [&] {
    acted = true;
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    QApplication::processEvents();
    auto* tabs = dlg->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    QComboBox* bus_box = nullptr;
    for (auto* c : dlg->findChildren<QComboBox*>())
      if (c->isEditable() && c->isVisible() && !tabs->isAncestorOf(c)) bus_box = c;
    ASSERT_NE(bus_box, nullptr);
    for (int k = 0; k < 100 && bus_box->count() == 0; ++k) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(bus_box->count(), 14);
    const QFontMetrics m(bus_box->font());
    const QFontMetrics mv(bus_box->view()->font());
    const int room = bus_box->lineEdit()->width() - 4;  // the line edit's own text margins
    for (int i = 0; i < bus_box->count(); ++i) {
      const QString item = bus_box->itemText(i);
      EXPECT_LE(m.horizontalAdvance(item), room) << item.toStdString();
      EXPECT_LE(mv.horizontalAdvance(item), bus_box->view()->viewport()->width()) << item.toStdString();
    }
    EXPECT_TRUE(dlg->grab().save(picture_path("acdata_bus_box.png")));
    QPushButton* close = button(dlg, "Close");
    ASSERT_NE(close, nullptr);
    close->click();
  });
  const testqt::ModalCloser closer(20000);
  DATA_DIALOG_REQUEST request = acdatatest::on_bus(1, ACDATA_PAGE_BUS);
  ACDATA_DIALOG_OPEN(request);
  EXPECT_TRUE(acted);
}

}  // namespace
}  // namespace kelvora
